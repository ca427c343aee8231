#include "webshell/services/core_services.h"

#include "webshell/services/services.h"

namespace webshell {

// No tray service: its calls are answered "plugin tray not found" by the router.
std::vector<std::unique_ptr<Plugin>> core_services() {
  std::vector<std::unique_ptr<Plugin>> out;
  out.push_back(services::make_window_service());
  out.push_back(services::make_webview_service());
  out.push_back(services::make_app_service());
  out.push_back(services::make_event_service());
  out.push_back(services::make_path_service());
  out.push_back(services::make_menu_service());
  out.push_back(services::make_image_service());
  out.push_back(services::make_resources_service());
  return out;
}

}  // namespace webshell
