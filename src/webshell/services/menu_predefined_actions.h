#pragma once
// What the predefined menu items do, in the window whose menu holds them.
#include <string>

#include "webshell/app.h"
#include "webshell/services/menu_model.h"

namespace webshell::services {

// Main thread only. A window that has gone meanwhile makes the window actions do nothing.
void run_predefined(App& app, Predefined item, const std::string& window_label);

}  // namespace webshell::services
