#pragma once
// Path operations and the well-known directories, as text: nothing here touches the file system.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace webshell::services {

// "." and ".." resolved, repeated and trailing "/" dropped; "" gives ".". A ".." above the root of
// an absolute path stays at the root; above a relative path it is kept.
std::string normalize_path(std::string_view path);
// The non-empty parts joined with "/" and normalized; "." when nothing is left.
std::string join_paths(const std::vector<std::string>& parts);
// From cwd, each part in turn: an absolute part starts over, a relative one is appended.
std::string resolve_paths(const std::vector<std::string>& parts, const std::string& cwd);
std::string path_dirname(std::string_view path);
// The last part; `ext` is removed from its end when it matches and is not the whole name.
std::string path_basename(std::string_view path, const std::optional<std::string>& ext);
// The extension without its dot; "" when there is none (".profile" has none).
std::string path_extname(std::string_view path);
bool path_is_absolute(std::string_view path);

// The user directories of xdg-user-dirs.
enum class UserDir {
  Desktop,
  Documents,
  Download,
  Music,
  Pictures,
  PublicShare,
  Templates,
  Videos
};

// Where resolve_directory reads the system from; the service fills it from the process.
struct DirEnvironment {
  std::function<std::optional<std::string>(const std::string&)> var;  // environment variables
  std::function<std::optional<std::string>(UserDir)> user_dir;        // nothing when not configured
  std::string home;
  std::string identifier;    // the application identifier, for the App* directories
  std::string resource_dir;  // the application's own files
};

// Numbers as the page sends them: 1 Audio ... 23 Template.
common::Result<std::string> base_directory(int directory, const DirEnvironment& env);

}  // namespace webshell::services
