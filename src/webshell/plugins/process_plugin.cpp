/*
 * Serves the process module. restart and exit answer the call with null before asking the app to
 * restart or exit, so the answer is sent first.
 */
#include "webshell/app.h"
#include "webshell/arguments.h"
#include "webshell/plugins/plugins.h"

namespace webshell {

namespace {

class ProcessPlugin : public Plugin {
 public:
  std::string name() const override { return "process"; }
  bool invoke(App& app, const std::string& command, Invoke& call) override {
    if (command == "restart") {
      call.responder->resolve(nullptr);
      app.restart();
      return true;
    }
    if (command == "exit") {
      int code = 0;
      // Only an absent code is 0: a null one is refused like any other non-number.
      if (arg_value(call, "code") != nullptr) {
        // A code that is not a 32-bit integer rejects the call, and the app is not asked to exit.
        auto c = arg<std::int32_t>(call, "code", to_i32);
        if (!c) {
          call.responder->reject(c.error());
          return true;
        }
        code = c.value();
      }
      call.responder->resolve(nullptr);
      app.exit(code);
      return true;
    }
    return false;
  }
};

}  // namespace

std::unique_ptr<Plugin> make_process_plugin() { return std::make_unique<ProcessPlugin>(); }

}  // namespace webshell
