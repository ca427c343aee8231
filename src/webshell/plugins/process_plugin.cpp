#include "webshell/app.h"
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
      if (const Json* c = arg_value(call, "code")) {
        if (!c->is_number_integer()) {
          call.responder->reject(invalid_args(call.cmd, "code", type_mismatch(*c, "i32")));
          return true;
        }
        code = c->get<int>();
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
