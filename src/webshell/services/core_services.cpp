#include "webshell/services/core_services.h"

#include <gtk/gtk.h>

#include "webshell/app.h"
#include "webshell/window.h"

namespace webshell {

namespace {

// Window control for pages.
class WindowService : public Plugin {
 public:
  std::string name() const override { return "window"; }
  bool invoke(App& app, const std::string& command, Invoke& call) override {
    if (command == "close") {
      auto label = arg_opt_string(call, "label");
      if (!label) {
        call.responder->reject(label.error());
        return true;
      }
      std::string target = label.value().value_or(call.window_label);
      Window* w = app.window(target);
      if (w == nullptr) {
        call.responder->reject("window not found");
        return true;
      }
      call.responder->resolve(nullptr);
      gtk_widget_destroy(GTK_WIDGET(w->gtk_window()));
      return true;
    }
    return false;
  }
};

class ResourcesService : public Plugin {
 public:
  std::string name() const override { return "resources"; }
  bool invoke(App& app, const std::string& command, Invoke& call) override {
    if (command != "close") return false;
    const Json* rid = arg_value(call, "rid");
    if (rid == nullptr || !rid->is_number_unsigned()) {
      call.responder->reject(invalid_args(call.cmd, "rid", rid ? type_mismatch(*rid, "u32") : "command " + call.cmd + " missing required key rid"));
      return true;
    }
    app.resources(call.page_id)->close(rid->get<std::uint32_t>());
    call.responder->resolve(nullptr);
    return true;
  }
};

}  // namespace

std::vector<std::unique_ptr<Plugin>> core_services() {
  std::vector<std::unique_ptr<Plugin>> out;
  out.push_back(std::make_unique<WindowService>());
  out.push_back(std::make_unique<ResourcesService>());
  return out;
}

}  // namespace webshell
