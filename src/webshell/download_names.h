#pragma once
// Where a download is saved: a file name the file system takes, made unique by reserving it.
// Nothing here throws; file-system errors come back as values.
#include <cstddef>
#include <string>

#include "common/result.h"

namespace webshell {

// The longest file name (one path component) that Linux file systems take, in bytes.
constexpr std::size_t kMaxFileNameBytes = 255;

// The name to save under: the last component of the suggested name ("download" when there is none),
// shortened to `max_bytes` at a whole UTF-8 character, keeping its extension.
std::string download_file_name(const std::string& suggested,
                               std::size_t max_bytes = kMaxFileNameBytes);

// The n-th alternative of a name: the name itself for 0, else "stem (n).ext", also within
// max_bytes.
std::string numbered_file_name(const std::string& name, int n,
                               std::size_t max_bytes = kMaxFileNameBytes);

// The first of folder/name and its numbered alternatives that nothing (not even a link) occupies,
// without creating it.
std::string free_download_path(const std::string& folder, const std::string& name);

// Creates that first free path exclusively (an empty file, never through a link) and returns it, so
// that downloads chosen at the same moment can never get the same file.
common::Result<std::string> reserve_download_path(const std::string& folder,
                                                  const std::string& name);

}  // namespace webshell
