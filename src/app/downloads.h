#pragma once
// Downloads in the web-application windows: web addresses go to the default browser; files that a
// page made itself are saved, and a finished one offers to open the file or its folder.
#include <optional>
#include <string>

#include "webshell/app.h"

namespace app {

webshell::WindowHooks download_hooks();

bool handle_download_request(webshell::App& app, const webshell::DownloadRequest& request);
void handle_download_finish(webshell::App& app, const webshell::DownloadFinish& finish);

// The name the completion dialog shows for a saved file.
std::string completion_file_name(const std::string& path);
// What the answer opens: the file for the first button, else its folder (the path itself for a
// root).
std::string downloaded_item_target(const std::string& path, std::optional<int> answer);

}  // namespace app
