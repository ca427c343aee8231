#include "webshell/opener.h"

#include <gio/gio.h>

namespace webshell {

namespace {

bool has_uri_scheme(const std::string& s) {
  // "scheme:" with a scheme of two or more characters (a one-letter scheme would be a drive letter).
  gchar* scheme = g_uri_parse_scheme(s.c_str());
  bool yes = scheme != nullptr && std::string(scheme).size() > 1;
  g_free(scheme);
  return yes;
}

}  // namespace

common::Result<void> open_with_default_app(const std::string& target) {
  std::string uri;
  if (has_uri_scheme(target)) {
    uri = target;
  } else {
    GFile* file = g_file_new_for_path(target.c_str());
    gchar* u = g_file_get_uri(file);
    uri = u;
    g_free(u);
    g_object_unref(file);
  }
  GError* err = nullptr;
  if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &err)) {
    std::string msg = err ? err->message : "could not start the default application";
    if (err) g_error_free(err);
    return common::make_error(msg);
  }
  return {};
}

}  // namespace webshell
