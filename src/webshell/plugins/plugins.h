#pragma once
#include <memory>

#include "webshell/plugin.h"

namespace webshell {

std::unique_ptr<Plugin> make_os_plugin();       // "os": facts in every page, and the os calls
std::unique_ptr<Plugin> make_dialog_plugin();   // "dialog": message, ask, confirm, open, save
std::unique_ptr<Plugin> make_process_plugin();  // "process": restart, exit
std::unique_ptr<Plugin> make_updater_plugin();  // "updater": check, download, install
std::unique_ptr<Plugin> make_opener_plugin();   // "opener": open_url, open_path, reveal_item_in_dir

}  // namespace webshell
