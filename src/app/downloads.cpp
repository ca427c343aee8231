/*
 * Hooks the web-application windows into downloads: http and https requests are handed to the
 * default browser and the hook returns false, while other schemes return true. A successful finish
 * with a path opens a two-button dialog whose answer opens the file or its folder. The path given
 * to the opener goes through a lossy UTF-8 conversion, and the dialog shows the file name only
 * when that name is valid UTF-8.
 */
#include "app/downloads.h"

#include <filesystem>

#include "common/url.h"
#include "common/utf8.h"
#include "webshell/dialogs.h"
#include "webshell/opener.h"

namespace app {

namespace {

std::string lossy_text(const std::string& path) { return common::to_valid_utf8(path); }

void open_downloaded_item(const std::string& path, std::optional<int> answer) {
  (void)webshell::open_path(downloaded_item_target(path, answer));
}

void show_completion_dialog(webshell::App& app, std::string path) {
  webshell::MessageDialog d;
  d.title = "下载完成";
  d.message = "导出完成\n" + completion_file_name(path);
  d.kind = webshell::DialogKind::Info;
  d.buttons = {"打开附件", "打开下载目录"};
  webshell::show_message_dialog(
      app, std::move(d),
      [path = std::move(path)](std::optional<int> answer) { open_downloaded_item(path, answer); });
}

}  // namespace

std::string completion_file_name(const std::string& path) {
  std::filesystem::path p(path);
  std::string name = p.filename().string();
  // A name that is empty, a dot entry or invalid UTF-8 is shown as a generic word instead; for
  // example, "/tmp/" has an empty filename() and falls into this case.
  if (name.empty() || name == "." || name == ".." || !common::is_valid_utf8(name)) {
    return "文件";
  }
  return name;
}

std::string downloaded_item_target(const std::string& path, std::optional<int> answer) {
  // Answer 0 is the first button and opens the file; any other answer, or none when the dialog is
  // closed, opens the folder.
  if (answer && *answer == 0) return lossy_text(path);
  std::filesystem::path p(path);
  std::filesystem::path parent = p.parent_path();
  // A root has no parent of its own: hand over the path itself.
  if (parent.empty() || parent == p) return lossy_text(path);
  return lossy_text(parent.string());
}

bool handle_download_request(webshell::App&, const webshell::DownloadRequest& request) {
  std::string scheme = request.url.substr(0, request.url.find(':'));
  if (scheme == "http" || scheme == "https") {
    // The browser gets the parsed address; a text that does not parse opens nothing.
    auto parsed = common::parse_url(request.url);
    if (parsed) (void)webshell::open_address(parsed.value());
    return false;
  }
  return true;
}

void handle_download_finish(webshell::App& app, const webshell::DownloadFinish& finish) {
  if (finish.success && finish.path) show_completion_dialog(app, *finish.path);
}

webshell::WindowHooks download_hooks() {
  webshell::WindowHooks hooks;
  hooks.on_download_request = handle_download_request;
  hooks.on_download_finish = handle_download_finish;
  return hooks;
}

}  // namespace app
