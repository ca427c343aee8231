/*
 * Answers the "path" plugin's calls by reading each call's arguments and passing them to the path
 * functions. process_environment gathers what base_directory reads from the running process
 * (environment variables, XDG user directories, home, app identifier and the executable's
 * directory) into a DirEnvironment, built afresh for each call. current_dir gives resolve its
 * starting point. Unknown commands return false without touching the call.
 */
#include <glib.h>

#include <climits>
#include <cstdlib>
#include <filesystem>

#include "webshell/app.h"
#include "webshell/services/paths.h"
#include "webshell/services/service_args.h"
#include "webshell/services/service_util.h"
#include "webshell/services/services.h"

namespace webshell::services {

namespace {

// Maps the service's UserDir onto GLib's; a directory GLib reports as unset or empty comes back as
// nullopt.
std::optional<std::string> user_dir_of(UserDir which) {
  GUserDirectory d = G_USER_DIRECTORY_DESKTOP;
  switch (which) {
    case UserDir::Desktop:
      d = G_USER_DIRECTORY_DESKTOP;
      break;
    case UserDir::Documents:
      d = G_USER_DIRECTORY_DOCUMENTS;
      break;
    case UserDir::Download:
      d = G_USER_DIRECTORY_DOWNLOAD;
      break;
    case UserDir::Music:
      d = G_USER_DIRECTORY_MUSIC;
      break;
    case UserDir::Pictures:
      d = G_USER_DIRECTORY_PICTURES;
      break;
    case UserDir::PublicShare:
      d = G_USER_DIRECTORY_PUBLIC_SHARE;
      break;
    case UserDir::Templates:
      d = G_USER_DIRECTORY_TEMPLATES;
      break;
    case UserDir::Videos:
      d = G_USER_DIRECTORY_VIDEOS;
      break;
  }
  const char* path = g_get_user_special_dir(d);
  if (path == nullptr || *path == '\0') return std::nullopt;
  return std::string(path);
}

DirEnvironment process_environment(const App& app) {
  DirEnvironment env;
  // Reads the live environment on each lookup rather than a snapshot.
  env.var = [](const std::string& name) -> std::optional<std::string> {
    const char* v = std::getenv(name.c_str());
    if (v == nullptr) return std::nullopt;
    return std::string(v);
  };
  env.user_dir = user_dir_of;
  env.home = g_get_home_dir();
  env.identifier = app.context().config.identifier;
  std::error_code ec;
  // The executable's directory, read from /proc/self/exe; when the link cannot be read
  // resource_dir is left unset.
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec) env.resource_dir = exe.parent_path().string();
  return env;
}

std::string current_dir() {
  std::error_code ec;
  auto cwd = std::filesystem::current_path(ec);
  // Falls back to "/" when the working directory cannot be read.
  return ec ? std::string("/") : cwd.string();
}

class PathService : public Plugin {
 public:
  std::string name() const override { return "path"; }
  bool invoke(App& app, const std::string& command, Invoke& call) override {
    if (command == "resolve_directory") {
      auto n = arg_u32(call, "directory");
      if (!n) return fail(call, n.error());
      auto path = arg_opt_string(call, "path");
      if (!path) return fail(call, path.error());
      // Clamped so a large unsigned value, such as 4000000000, becomes INT_MAX instead of turning
      // negative; base_directory decides which numbers name a directory.
      auto base = base_directory(static_cast<int>(std::min<std::uint32_t>(n.value(), INT_MAX)),
                                 process_environment(app));
      if (!base) return fail(call, base.error());
      // An absent or empty path answers with the base directory itself; otherwise the path is
      // joined onto it.
      if (!path.value() || path.value()->empty()) return done(call, base.value());
      return done(call, join_paths({base.value(), *path.value()}));
    }
    if (command == "resolve" || command == "join") {
      auto paths = arg_string_list(call, "paths");
      if (!paths) return fail(call, paths.error());
      if (command == "join") return done(call, join_paths(paths.value()));
      // Unlike join, resolve starts from the process's current directory.
      return done(call, resolve_paths(paths.value(), current_dir()));
    }
    if (command == "normalize" || command == "dirname" || command == "extname" ||
        command == "is_absolute") {
      auto path = arg_string(call, "path");
      if (!path) return fail(call, path.error());
      const std::string& p = path.value();
      if (command == "normalize") return done(call, normalize_path(p));
      if (command == "dirname") return done(call, path_dirname(p));
      if (command == "extname") return done(call, path_extname(p));
      return done(call, path_is_absolute(p));
    }
    if (command == "basename") {
      auto path = arg_string(call, "path");
      if (!path) return fail(call, path.error());
      auto ext = arg_opt_string(call, "ext");
      if (!ext) return fail(call, ext.error());
      // The extension is optional and passed through as the call gave it.
      return done(call, path_basename(path.value(), ext.value()));
    }
    return false;
  }
};

}  // namespace

std::unique_ptr<Plugin> make_path_service() { return std::make_unique<PathService>(); }

}  // namespace webshell::services
