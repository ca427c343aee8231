/*
 * Reads and writes the generator's files and turns raw bytes into C++ source text and
 * content-security-policy hashes. write_file first fills a ".tmp" sibling and then renames it over
 * the target.
 */
#include "text.h"

#include <sodium.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <system_error>

#include "common/base64.h"

namespace gen {

common::Result<std::string> read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return common::make_error("cannot read " + path.string());
  std::ostringstream out;
  out << in.rdbuf();
  // bad() catches a read that fails after the file opened.
  if (in.bad()) return common::make_error("cannot read " + path.string());
  return out.str();
}

common::Result<void> write_file(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::path tmp = path;
  tmp += ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    if (!out) return common::make_error("cannot write " + tmp.string());
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    out.close();
    if (!out) return common::make_error("cannot write " + tmp.string());
  }
  std::error_code ec;
  std::filesystem::rename(tmp, path, ec);
  if (ec) return common::make_error("cannot write " + path.string() + ": " + ec.message());
  return {};
}

std::string cpp_literal(std::string_view bytes) {
  if (bytes.empty()) return "\"\"";
  std::string out;
  out.reserve(bytes.size() * 2 + 16);
  // Counts output columns of the current piece; the check runs before each byte, so a piece can
  // reach 103 columns.
  std::size_t line = 0;
  out += '"';
  for (unsigned char c : bytes) {
    if (line >= 100) {
      out += "\"\n    \"";
      line = 0;
    }
    // Octal escapes are at most three digits, so a following digit cannot extend them.
    if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\' && c != '?') {
      out += static_cast<char>(c);
      ++line;
    } else {
      // Escapes every other byte as three octal digits: newline (0x0A) becomes \012 and counts as
      // four columns.
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\%03o", c);
      out += buf;
      line += 4;
    }
  }
  out += '"';
  return out;
}

std::string cpp_string_view(std::string_view bytes) {
  // Example: "ab" becomes std::string_view("ab", 2u).
  return "std::string_view(" + cpp_literal(bytes) + ", " + std::to_string(bytes.size()) + "u)";
}

std::string csp_sha256(std::string_view bytes) {
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  std::string_view raw(reinterpret_cast<const char*>(digest), sizeof digest);
  return "'sha256-" + common::encode_base64(raw) + "'";
}

}  // namespace gen
