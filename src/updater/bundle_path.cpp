/*
 * Maps an executable path to the folder an update replaces, and refuses folders shared with other
 * programs. components splits an absolute path and rejects dot segments, and join rebuilds a
 * prefix of it. find_bundle_path tries a macOS bundle layout first, then a Linux "<dir>/bin"
 * layout. installation_of adds the executable's path inside that folder and, outside macOS
 * bundles, the marker that check_installation looks for.
 */
#include "updater/bundle_path.h"

#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace updater {
namespace {

const char kNoBundle[] = "Failed to determine updater package extract path.";

// Components of an absolute path; none for a relative one or one with "." or "..".
std::optional<std::vector<std::string>> components(const std::string& path) {
  if (path.empty() || path[0] != '/') return std::nullopt;
  std::vector<std::string> out;
  // Starts after the leading slash. The "<=" lets a trailing empty component end the loop, and
  // empty components from "//" or a final "/" are dropped.
  size_t start = 1;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    std::string c = path.substr(start, end - start);
    if (c == "." || c == "..") return std::nullopt;
    if (!c.empty()) out.push_back(c);
    start = end + 1;
  }
  return out;
}

std::string join(const std::vector<std::string>& parts, size_t count) {
  std::string out;
  for (size_t i = 0; i < count; ++i) out += "/" + parts[i];
  // Zero components give the root "/".
  return out.empty() ? "/" : out;
}

bool is_shared_prefix(const std::string& dir, const std::optional<std::string>& home) {
  static const char* const shared[] = {"/",    "/usr", "/usr/local", "/opt",  "/home",     "/root",
                                       "/var", "/srv", "/tmp",       "/snap", "/usr/share"};
  for (const char* s : shared)
    if (dir == s) return true;
  if (home) {
    auto h = components(*home);
    // The home folder itself and its ".local" are shared; both are compared after normalising
    // $HOME through components and join.
    if (h && (dir == join(*h, h->size()) || dir == join(*h, h->size()) + "/.local")) return true;
  }
  auto c = components(dir);
  // Any folder whose last name is ".local" or "local" counts as shared, e.g. "/opt/x/local".
  return c && !c->empty() && (c->back() == ".local" || c->back() == "local");
}

}  // namespace

common::Result<std::string> current_executable() {
  std::string buf(4096, '\0');
  ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size());
  // A length equal to the buffer size may be a cut-off path, so it fails as well.
  if (n <= 0 || static_cast<size_t>(n) >= buf.size()) return common::make_error(kNoBundle);
  buf.resize(static_cast<size_t>(n));
  return buf;
}

common::Result<std::string> find_bundle_path(const std::string& executable,
                                             const std::optional<std::string>& home) {
  auto parts = components(executable);
  if (!parts || parts->size() < 2) return common::make_error(kNoBundle);
  size_t dir_len = parts->size() - 1;  // the executable's folder

  for (size_t i = 0; i + 1 < dir_len; ++i) {
    // The first "Contents/MacOS" pair wins. For /Applications/X.app/Contents/MacOS/x, dir_len is
    // 4, and the bundle is the join of the first 2 parts, "/Applications/X.app".
    if ((*parts)[i] == "Contents" && (*parts)[i + 1] == "MacOS") {
      // Two levels above the executable's folder.
      if (dir_len < 3) return common::make_error(kNoBundle);
      std::string bundle = join(*parts, dir_len - 2);
      if (bundle == "/") return common::make_error(kNoBundle);
      return bundle;
    }
  }

  // For example, /opt/app/bin/app gives "/opt/app", while /usr/bin/app gives "/usr", a shared
  // prefix, so it fails.
  if ((*parts)[dir_len - 1] == "bin" && dir_len >= 2) {
    std::string install_dir = join(*parts, dir_len - 1);
    if (!is_shared_prefix(install_dir, home)) return install_dir;
  }
  return common::make_error(kNoBundle);
}

common::Result<std::string> find_bundle_path(const std::string& executable) {
  const char* home = std::getenv("HOME");
  return find_bundle_path(executable,
                          home && *home ? std::optional<std::string>(home) : std::nullopt);
}

common::Result<std::string> running_bundle_path() {
  auto exe = current_executable();
  if (!exe) return common::make_error(exe.error());
  return find_bundle_path(exe.value());
}

std::string installation_marker(const std::string& identifier) {
  return "share/" + identifier + "/installation";
}

common::Result<Installation> installation_of(const std::string& executable,
                                             const std::string& identifier) {
  auto bundle = find_bundle_path(executable);
  if (!bundle) return common::make_error(bundle.error());
  Installation out;
  out.bundle_path = bundle.value();
  // The relative path is what follows "<bundle>/"; an executable spelling that does not start with
  // that prefix fails.
  if (executable.rfind(out.bundle_path + "/", 0) != 0) return common::make_error(kNoBundle);
  out.executable = executable.substr(out.bundle_path.size() + 1);
  // A macOS bundle gets no marker, so check_installation passes it without looking.
  if (out.executable.rfind("Contents/MacOS/", 0) != 0) out.marker = installation_marker(identifier);
  return out;
}

common::Result<Installation> running_installation(const std::string& identifier) {
  auto exe = current_executable();
  if (!exe) return common::make_error(exe.error());
  return installation_of(exe.value(), identifier);
}

}  // namespace updater
