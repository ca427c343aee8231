#pragma once
// The product's handler of page commands: every admitted call that is no plugin's.
#include <string>
#include <vector>

#include "webshell/app.h"

namespace app {

// The process arguments as the program entry received them, for get_args.
void set_process_args(std::vector<std::string> args);
const std::vector<std::string>& process_args();

// Answers get_args, get_tauri_key and get_current_profile at once; starts open_window,
// spawn_new_instance and open_default_brower as tasks. False for any other name.
bool dispatch(webshell::App& app, webshell::Invoke& call);

}  // namespace app
