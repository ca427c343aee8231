#include "webshell/download_names.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace webshell {

namespace {

// Past this many tries the folder is not usable for this name.
constexpr int kMaxAlternatives = 10000;
// A longer "extension" is part of the name rather than a type.
constexpr std::size_t kMaxExtensionBytes = 32;

// Cuts at most `bytes` bytes off the front of text without splitting a UTF-8 character.
std::string utf8_prefix(const std::string& text, std::size_t bytes) {
  if (text.size() <= bytes) return text;
  std::size_t end = bytes;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

void split_extension(const std::string& name, std::string& stem, std::string& ext) {
  std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0 || name.size() - dot > kMaxExtensionBytes) {
    stem = name;
    ext.clear();
    return;
  }
  stem = name.substr(0, dot);
  ext = name.substr(dot);
}

std::string fitted(const std::string& name, const std::string& suffix, std::size_t max_bytes) {
  std::string stem, ext;
  split_extension(name, stem, ext);
  if (ext.size() + suffix.size() >= max_bytes) ext.clear();
  std::size_t room =
      max_bytes > ext.size() + suffix.size() ? max_bytes - ext.size() - suffix.size() : 0;
  return utf8_prefix(stem, room) + suffix + ext;
}

std::string join(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  return folder.back() == '/' ? folder + name : folder + "/" + name;
}

}  // namespace

std::string download_file_name(const std::string& suggested, std::size_t max_bytes) {
  std::string name = suggested;
  std::size_t slash = name.find_last_of('/');
  if (slash != std::string::npos) name.erase(0, slash + 1);
  if (name.empty() || name == "." || name == "..") name = "download";
  if (name.size() <= max_bytes) return name;
  return fitted(name, "", max_bytes);
}

std::string numbered_file_name(const std::string& name, int n, std::size_t max_bytes) {
  if (n == 0) return fitted(name, "", max_bytes);
  return fitted(name, " (" + std::to_string(n) + ")", max_bytes);
}

std::string free_download_path(const std::string& folder, const std::string& name) {
  for (int n = 0; n < kMaxAlternatives; ++n) {
    std::string path = join(folder, numbered_file_name(name, n));
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) return path;  // free, or not usable: the reservation tells
  }
  return join(folder, name);
}

common::Result<std::string> reserve_download_path(const std::string& folder,
                                                  const std::string& name) {
  for (int n = 0; n < kMaxAlternatives; ++n) {
    std::string path = join(folder, numbered_file_name(name, n));
    // O_EXCL fails on any existing entry, a link (even a dangling or looping one) included.
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd >= 0) {
      close(fd);
      return path;
    }
    if (errno != EEXIST)
      return common::make_error("cannot create " + path + ": " + std::strerror(errno));
  }
  return common::make_error("no free name for " + name + " in " + folder);
}

}  // namespace webshell
