#include "webshell/app.h"
#include "webshell/plugins/plugins.h"

namespace webshell {

namespace {

// Check, download and install of signed update packages; the work runs on the task runtime.
class UpdaterPlugin : public Plugin {
 public:
  std::string name() const override { return "updater"; }
  bool invoke(App&, const std::string& command, Invoke& call) override {
    if (command == "check" || command == "download" || command == "install" || command == "download_and_install") {
      call.responder->reject("the updater is not available in this build");
      return true;
    }
    return false;
  }
};

}  // namespace

std::unique_ptr<Plugin> make_updater_plugin() { return std::make_unique<UpdaterPlugin>(); }

}  // namespace webshell
