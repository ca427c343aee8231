#include "app/installation_key.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/profile.h"

namespace app {

std::string installation_key_path() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  auto share = exe.parent_path().parent_path() / "share" / kAppDataDirName / "installation-key";
  return share.string();
}

common::Result<std::string> read_installation_key(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return common::make_error("the installation key is not provisioned (" + path + " is missing)");
  std::stringstream ss;
  ss << in.rdbuf();
  std::string key = ss.str();
  if (!key.empty() && key.back() == '\n') key.pop_back();
  bool ok = key.size() == 32;
  for (char c : key) ok = ok && ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'));
  if (!ok) return common::make_error("the installation key in " + path + " is malformed");
  return key;
}

const common::Result<std::string>& installation_key() {
  static const common::Result<std::string> key = read_installation_key(installation_key_path());
  return key;
}

}  // namespace app
