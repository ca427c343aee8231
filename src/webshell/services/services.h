#pragma once
// The core services one by one (core_services() gives them all, in this order).
#include <memory>

#include "webshell/plugin.h"

namespace webshell::services {

std::unique_ptr<Plugin> make_window_service();     // "window"
std::unique_ptr<Plugin> make_webview_service();    // "webview"
std::unique_ptr<Plugin> make_app_service();        // "app"
std::unique_ptr<Plugin> make_event_service();      // "event"
std::unique_ptr<Plugin> make_path_service();       // "path"
std::unique_ptr<Plugin> make_menu_service();       // "menu"
std::unique_ptr<Plugin> make_image_service();      // "image"
std::unique_ptr<Plugin> make_resources_service();  // "resources"

}  // namespace webshell::services
