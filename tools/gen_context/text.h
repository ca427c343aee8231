#pragma once
// Small helpers of the generator: files, C++ literals, digests.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace gen {

common::Result<std::string> read_file(const std::filesystem::path& path);
// Writes only through a temporary file and a rename, so a failed run leaves no half source behind.
common::Result<void> write_file(const std::filesystem::path& path, const std::string& text);

// A C++ string literal (adjacent pieces, one per line) holding exactly these bytes.
std::string cpp_literal(std::string_view bytes);
// "std::string_view(<literal>, <size>)": keeps embedded NUL bytes.
std::string cpp_string_view(std::string_view bytes);

// "'sha256-" + Base64 of the SHA-256 of the bytes + "'", as a content-security-policy source.
std::string csp_sha256(std::string_view bytes);

}  // namespace gen
