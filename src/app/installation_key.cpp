/*
 * Finds, reads and caches the installation key. The path comes from a folder set for tests or,
 * when that folder is empty, from two levels above the executable's location. The first call to
 * installation_key() reads and checks the file once. The folder and the cached result share one
 * mutex-guarded state, and changing the folder drops the cache so the next call reads the file
 * again.
 */
#include "app/installation_key.h"

#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>

#include "app/profile.h"

namespace app {
namespace {

struct KeyState {
  std::mutex mutex;
  std::string folder;  // empty: the executable's installation
  std::optional<common::Result<std::string>> key;
};

KeyState& state() {
  static auto* s = new KeyState();
  return *s;
}

// <folder>/share/<app>/installation-key; an empty folder is the executable's installation.
std::string key_path_in(const std::string& folder) {
  std::filesystem::path root = folder;
  if (root.empty()) {
    std::error_code ec;
    // On failure read_symlink sets ec and yields an empty path, so root stays empty and the result
    // is the relative path share/<app>/installation-key.
    root = std::filesystem::read_symlink("/proc/self/exe", ec).parent_path().parent_path();
  }
  return (root / "share" / kAppDataDirName / "installation-key").string();
}

}  // namespace

std::string installation_key_path() {
  std::string folder;
  {
    std::lock_guard<std::mutex> lock(state().mutex);
    folder = state().folder;
  }
  return key_path_in(folder);
}

common::Result<std::string> read_installation_key(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in)
    return common::make_error("the installation key is not provisioned (" + path + " is missing)");
  std::stringstream ss;
  ss << in.rdbuf();
  std::string key = ss.str();
  // Only one trailing line feed is dropped; a CRLF ending leaves a carriage return, which makes
  // the length 33 and fails the check.
  if (!key.empty() && key.back() == '\n') key.pop_back();
  bool ok = key.size() == 32;
  for (char c : key) ok = ok && ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'));
  if (!ok) return common::make_error("the installation key in " + path + " is malformed");
  return key;
}

const common::Result<std::string>& installation_key() {
  std::lock_guard<std::mutex> lock(state().mutex);
  if (!state().key) state().key = read_installation_key(key_path_in(state().folder));
  return *state().key;
}

void set_installation_folder_for_testing(const std::string& folder) {
  std::lock_guard<std::mutex> lock(state().mutex);
  state().folder = folder;
  state().key.reset();
}

}  // namespace app
