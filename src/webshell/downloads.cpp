// Downloads in windows that carry download hooks: each download belongs to the window object it
// started in (a later window with the same label is another window), asks that window's hooks,
// and is saved under a name reserved for it in the user's download folder.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "webshell/download_names.h"
#include "webshell/shell_app.h"
#include "webshell/webkit_quirks.h"

namespace webshell {

namespace {

constexpr const char* kWindowKey = "webshell-window";      // id of the window it started in
constexpr const char* kNameKey = "webshell-name";          // the name a download link asked for
constexpr const char* kReservedKey = "webshell-reserved";  // the file reserved for it
constexpr const char* kFailedKey = "webshell-failed";

std::string request_url(WebKitDownload* d) {
  WebKitURIRequest* req = webkit_download_get_request(d);
  const char* uri = req ? webkit_uri_request_get_uri(req) : nullptr;
  return uri ? uri : "";
}

std::string download_folder() {
  const char* dl = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  if (dl) return dl;
  gchar* cwd = g_get_current_dir();
  std::string folder = cwd;
  g_free(cwd);
  return folder;
}

}  // namespace

void ShellApp::connect_downloads(WebKitWebContext* ctx) {
  g_signal_connect(ctx, "download-started", G_CALLBACK(on_download_started), this);
}

Window* ShellApp::download_window(WebKitDownload* d) {
  auto* id = static_cast<std::uint64_t*>(g_object_get_data(G_OBJECT(d), kWindowKey));
  return id ? window_by_id(*id) : nullptr;
}

void ShellApp::on_download_started(WebKitWebContext*, WebKitDownload* d, gpointer self) {
  auto* app = static_cast<ShellApp*>(self);
  WebKitWebView* view = webkit_download_get_web_view(d);
  Window* w = view ? app->window_for_view(view) : nullptr;
  if (w == nullptr || !w->hooks().on_download_request) return;
  g_object_set_data_full(G_OBJECT(d), kWindowKey, new std::uint64_t(w->id()),
                         [](gpointer p) { delete static_cast<std::uint64_t*>(p); });
  g_signal_connect(d, "decide-destination", G_CALLBACK(on_decide_destination), app);
  g_signal_connect(d, "failed", G_CALLBACK(on_download_failed), app);
  g_signal_connect(d, "finished", G_CALLBACK(on_download_finished), app);
}

gboolean ShellApp::on_decide_destination(WebKitDownload* d, gchar* suggested, gpointer self) {
  auto* app = static_cast<ShellApp*>(self);
  Window* w = app->download_window(d);
  DownloadRequest r;
  r.url = request_url(d);
  std::string folder = download_folder();
  const char* asked = static_cast<const char*>(g_object_get_data(G_OBJECT(d), kNameKey));
  std::string name = download_file_name(asked ? asked : suggested ? suggested : "");
  r.destination = free_download_path(folder, name);
  bool allow = w == nullptr || !w->hooks().on_download_request
                   ? true
                   : w->hooks().on_download_request(*app, r);
  if (!allow) {
    webkit_download_cancel(d);
    return TRUE;
  }
  // The name is taken now, so that downloads that start together never share a file; the web
  // view then writes into the empty file reserved for it.
  auto reserved = reserve_download_path(folder, name);
  if (!reserved) {
    std::fprintf(stderr, "webshell: download not saved: %s\n", reserved.error().c_str());
    webkit_download_cancel(d);
    return TRUE;
  }
  g_object_set_data_full(G_OBJECT(d), kReservedKey, g_strdup(reserved.value().c_str()), g_free);
  webkit_download_set_allow_overwrite(d, TRUE);
  webkit_download_set_destination(d, reserved.value().c_str());
  return TRUE;
}

void ShellApp::on_download_failed(WebKitDownload* d, GError*, gpointer) {
  g_object_set_data(G_OBJECT(d), kFailedKey, GINT_TO_POINTER(1));
  // A reservation the download never wrote into is not left behind.
  const char* reserved = static_cast<const char*>(g_object_get_data(G_OBJECT(d), kReservedKey));
  struct stat st;
  if (reserved && lstat(reserved, &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0) {
    unlink(reserved);
  }
}

// Also after "failed". A download whose window has gone tells no one.
void ShellApp::on_download_finished(WebKitDownload* d, gpointer self) {
  auto* app = static_cast<ShellApp*>(self);
  Window* w = app->download_window(d);
  if (w == nullptr || !w->hooks().on_download_finish) return;
  DownloadFinish f;
  f.url = request_url(d);
  f.success = g_object_get_data(G_OBJECT(d), kFailedKey) == nullptr;
  std::string path = download_destination_path(d);
  if (!path.empty()) f.path = path;
  w->hooks().on_download_finish(*app, f);
}

// A download link the relay handed over (see webkit_quirks.h): only allowed ones start, so a
// refused web address is never requested.
void ShellApp::download_link(Window* w, const Payload& payload) {
  if (!w->hooks().on_download_request || payload.is_bytes || !payload.json.is_object()) return;
  auto url = payload.json.find("url");
  if (url == payload.json.end() || !url->is_string()) return;
  auto parsed = common::parse_url(url->get<std::string>());
  if (!parsed) return;
  const std::string& scheme = parsed->scheme;
  if (scheme != "http" && scheme != "https" && scheme != "data") return;
  DownloadRequest request;
  request.url = parsed->href();
  if (!w->hooks().on_download_request(*this, request)) return;
  // Allowed: the web view fetches it as any other download, under the name the link asked for.
  WebKitDownload* d = webkit_web_view_download_uri(w->native_->view, request.url.c_str());
  auto name = payload.json.find("name");
  if (d != nullptr && name != payload.json.end() && name->is_string() &&
      !name->get<std::string>().empty()) {
    g_object_set_data_full(G_OBJECT(d), kNameKey, g_strdup(name->get<std::string>().c_str()),
                           g_free);
  }
  if (d != nullptr) g_object_unref(d);
}

}  // namespace webshell
