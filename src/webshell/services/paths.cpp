/*
 * Works on paths purely as text. split breaks a path into its non-empty parts, and normalize_path
 * rebuilds them with "." and ".." resolved; join_paths, resolve_paths and the dirname, basename
 * and extname helpers all rely on that. base_directory maps the page's numbers 1 to 23 to folders.
 * It reads environment variables, xdg-user-dirs entries, home, identifier and resource folder only
 * through the DirEnvironment it is given. A missing input is an error result unless a fallback
 * under home or /tmp is defined.
 */
#include "webshell/services/paths.h"

namespace webshell::services {

namespace {

// Empty parts are dropped, so "/a//b/" gives {"a", "b"}; the views point into the caller's text,
// which must outlive them.
std::vector<std::string_view> split(std::string_view path) {
  std::vector<std::string_view> out;
  size_t at = 0;
  while (at <= path.size()) {
    size_t next = path.find('/', at);
    if (next == std::string_view::npos) next = path.size();
    if (next > at) out.push_back(path.substr(at, next - at));
    at = next + 1;
  }
  return out;
}

std::string_view strip_trailing_slashes(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  return path;
}

// XDG variables count only when they hold an absolute path.
std::optional<std::string> xdg(const DirEnvironment& env, const char* name) {
  if (!env.var) return std::nullopt;
  auto v = env.var(name);
  // No lookup function, an unset or empty value and a relative one all count as unset, so
  // XDG_CACHE_HOME="cache" falls back like an absent variable.
  if (!v || v->empty() || (*v)[0] != '/') return std::nullopt;
  return normalize_path(*v);
}

std::string xdg_or(const DirEnvironment& env, const char* name, const char* below_home) {
  if (auto v = xdg(env, name)) return *v;
  return join_paths({env.home, below_home});
}

// A missing lookup, an unconfigured entry and an empty one give the same error, named by `what`,
// e.g. "the audio directory is not known on this system".
common::Result<std::string> user_dir(const DirEnvironment& env, UserDir which, const char* what) {
  std::optional<std::string> d = env.user_dir ? env.user_dir(which) : std::nullopt;
  if (!d || d->empty())
    return common::make_error(std::string("the ") + what +
                              " directory is not known on this system");
  return normalize_path(*d);
}

common::Result<std::string> under_app(const DirEnvironment& env, const std::string& base) {
  if (env.identifier.empty()) return common::make_error("the application has no identifier");
  return join_paths({base, env.identifier});
}

}  // namespace

std::string normalize_path(std::string_view path) {
  if (path.empty()) return ".";
  bool absolute = path.front() == '/';
  std::vector<std::string_view> parts;
  for (std::string_view seg : split(path)) {
    if (seg == ".") continue;
    // A ".." removes the previous part unless there is none or it is a kept ".."; "a/../../b"
    // gives "../b" and "/../x" gives "/x".
    if (seg == "..") {
      if (!parts.empty() && parts.back() != "..")
        parts.pop_back();
      else if (!absolute)
        parts.push_back(seg);
      continue;
    }
    parts.push_back(seg);
  }
  std::string out = absolute ? "/" : "";
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += '/';
    out.append(parts[i]);
  }
  // Only a relative path with nothing left is empty here: "./" gives "." while "/." gives "/".
  if (out.empty()) return ".";
  return out;
}

// Parts are concatenated, not resolved: {"a", "/b"} gives "a//b", normalized to "a/b", unlike
// resolve_paths where "/b" would start over.
std::string join_paths(const std::vector<std::string>& parts) {
  std::string joined;
  for (const auto& p : parts) {
    if (p.empty()) continue;
    if (!joined.empty()) joined += '/';
    joined += p;
  }
  return normalize_path(joined);
}

std::string resolve_paths(const std::vector<std::string>& parts, const std::string& cwd) {
  std::string at = cwd;
  for (const auto& p : parts) {
    if (p.empty()) continue;
    if (p.front() == '/')
      at = p;
    else
      at += "/" + p;
  }
  return normalize_path(at);
}

// Slashes are trimmed before and after the last part is cut: "/a/b/" gives "/a", "/a" gives "/",
// and "b" gives ".".
std::string path_dirname(std::string_view path) {
  if (path.empty()) return ".";
  path = strip_trailing_slashes(path);
  size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return ".";
  path = strip_trailing_slashes(path.substr(0, slash + 1));
  return path.empty() ? "/" : std::string(path);
}

std::string path_basename(std::string_view path, const std::optional<std::string>& ext) {
  path = strip_trailing_slashes(path);
  if (path == "/") return "";
  size_t slash = path.rfind('/');
  std::string base(slash == std::string_view::npos ? path : path.substr(slash + 1));
  // The suffix must be shorter than the name, so "index.html" with ".html" gives "index" but
  // ".html" alone stays whole.
  if (ext && !ext->empty() && base.size() > ext->size() &&
      base.compare(base.size() - ext->size(), ext->size(), *ext) == 0) {
    base.resize(base.size() - ext->size());
  }
  return base;
}

std::string path_extname(std::string_view path) {
  std::string base = path_basename(path, std::nullopt);
  // Only the last dot counts: "a.tar.gz" gives "gz" and "a." gives "".
  size_t dot = base.rfind('.');
  if (dot == std::string::npos || dot == 0) return "";
  return base.substr(dot + 1);
}

bool path_is_absolute(std::string_view path) { return !path.empty() && path.front() == '/'; }

common::Result<std::string> base_directory(int directory, const DirEnvironment& env) {
  const std::string data = xdg_or(env, "XDG_DATA_HOME", ".local/share");
  switch (directory) {
    case 1:
      return user_dir(env, UserDir::Music, "audio");
    case 2:
      return xdg_or(env, "XDG_CACHE_HOME", ".cache");
    case 3:
      return xdg_or(env, "XDG_CONFIG_HOME", ".config");
    case 4:
      return data;
    case 5:
      return data;  // no separate local data on Linux
    case 6:
      return user_dir(env, UserDir::Documents, "document");
    case 7:
      return user_dir(env, UserDir::Download, "download");
    case 8:
      return user_dir(env, UserDir::Pictures, "picture");
    case 9:
      return user_dir(env, UserDir::PublicShare, "public");
    case 10:
      return user_dir(env, UserDir::Videos, "video");
    case 11:
      if (env.resource_dir.empty())
        return common::make_error("the resource directory is not known");
      return normalize_path(env.resource_dir);
    case 12: {
      // Unlike the XDG variables, TMPDIR is taken even when relative; only unset or empty falls
      // back to "/tmp".
      std::optional<std::string> tmp = env.var ? env.var("TMPDIR") : std::nullopt;
      return normalize_path(tmp && !tmp->empty() ? *tmp : "/tmp");
    }
    case 13:
      return under_app(env, xdg_or(env, "XDG_CONFIG_HOME", ".config"));
    case 14:
      return under_app(env, data);
    case 15:
      return under_app(env, data);
    case 16:
      return under_app(env, xdg_or(env, "XDG_CACHE_HOME", ".cache"));
    case 17: {
      auto app = under_app(env, data);
      if (!app) return app;
      return join_paths({app.value(), "logs"});
    }
    case 18: {
      auto d = user_dir(env, UserDir::Desktop, "desktop");
      if (d) return d;
      // A desktop missing from xdg-user-dirs falls back to "Desktop" under home instead of
      // failing.
      return join_paths({env.home, "Desktop"});
    }
    case 19: {
      if (auto bin = xdg(env, "XDG_BIN_HOME")) return *bin;
      // The bin folder sits beside the data folder: "/home/u/.local/share" gives
      // "/home/u/.local/bin" once normalized.
      if (auto d = xdg(env, "XDG_DATA_HOME")) return join_paths({*d, "../bin"});
      return join_paths({env.home, ".local/bin"});
    }
    case 20:
      return join_paths({data, "fonts"});
    case 21:
      return normalize_path(env.home);
    case 22: {
      if (auto run = xdg(env, "XDG_RUNTIME_DIR")) return *run;
      return common::make_error(
          "the runtime directory is not known on this system (XDG_RUNTIME_DIR is not set)");
    }
    case 23:
      return user_dir(env, UserDir::Templates, "template");
    default:
      return common::make_error("unknown base directory " + std::to_string(directory) +
                                ": expected 1 to 23");
  }
}

}  // namespace webshell::services
