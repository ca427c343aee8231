// The one web context of all windows: its data directories, the asset scheme and downloads.
#include <cstdlib>
#include <string>

#include "webshell/shell_app.h"
#include "webshell/webkit_quirks.h"

namespace webshell {

WebKitWebContext* ShellApp::make_web_context() {
  if (!dmabuf_renderer_) disable_dmabuf_renderer_by_default();
  WebKitWebContext* ctx = nullptr;
  // Each profile gets web-view data of its own (cookies, storage) when the product names a folder.
  const char* dir = std::getenv("WEBSHELL_WEBVIEW_DATA_DIR");
  if (dir != nullptr && *dir != '\0') {
    std::string data = std::string(dir) + "/data";
    std::string cache = std::string(dir) + "/cache";
    WebKitWebsiteDataManager* mgr = webkit_website_data_manager_new(
        "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
    ctx = webkit_web_context_new_with_website_data_manager(mgr);
    g_object_unref(mgr);
  } else {
    ctx = webkit_web_context_new();
  }
  register_asset_scheme(ctx);
  connect_downloads(ctx);
  return ctx;
}

}  // namespace webshell
