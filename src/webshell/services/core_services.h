#pragma once
#include <memory>
#include <vector>

#include "webshell/plugin.h"

namespace webshell {

// The shell's own services for pages: window, webview, app, event, path, menu, image, resources.
std::vector<std::unique_ptr<Plugin>> core_services();

}  // namespace webshell
