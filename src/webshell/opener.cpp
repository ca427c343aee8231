/*
 * Starts the user's default application for a URI through GIO. open_path first turns the path into
 * a file URI, so both entry points end in launch, whose GError message becomes the error.
 */
#include "webshell/opener.h"

#include <gio/gio.h>

namespace webshell {

namespace {

common::Result<void> launch(const std::string& uri) {
  GError* err = nullptr;
  if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &err)) {
    std::string msg = err ? err->message : "could not start the default application";
    if (err) g_error_free(err);
    return common::make_error(msg);
  }
  return {};
}

}  // namespace

common::Result<void> open_address(const common::Url& url) { return launch(url.href()); }

common::Result<void> open_path(const std::string& path) {
  // Only a leading slash counts as absolute: "~/x" or "a/b" is refused.
  if (path.empty() || path.front() != '/')
    return common::make_error("`" + path + "` is not an absolute path");
  GFile* file = g_file_new_for_path(path.c_str());
  gchar* uri = g_file_get_uri(file);
  std::string text = uri;
  g_free(uri);
  g_object_unref(file);
  return launch(text);
}

}  // namespace webshell
