/*
 * Parses and prints Semantic Versioning strings by hand, with one position index passed by
 * reference through the helpers. parse_semantic_version reads three dot-separated numbers with
 * read_number, then an optional "-" pre-release list and an optional "+" build list with
 * read_identifiers, and fails if anything is left. Each error names the part being parsed and the
 * offending character as shown by describe. to_string rebuilds the same layout from the fields.
 */
#include "common/semantic_version.h"

#include <algorithm>
#include <utility>

namespace common {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_ident_char(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}
bool all_digits(const std::string& s) { return std::all_of(s.begin(), s.end(), is_digit); }

std::string describe(char c) {
  // Control and non-ASCII bytes are shown in hex, never raw: a tab gives "byte 0x09".
  if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7f) {
    static const char hex[] = "0123456789abcdef";
    unsigned char u = static_cast<unsigned char>(c);
    return std::string("byte 0x") + hex[u >> 4] + hex[u & 15];
  }
  return std::string("character '") + c + "'";
}

Result<uint64_t> read_number(std::string_view text, size_t& pos, const char* what) {
  if (pos >= text.size())
    return make_error(std::string("unexpected end of input while parsing ") + what);
  if (!is_digit(text[pos]))
    return make_error("unexpected " + describe(text[pos]) + " while parsing " + what);
  // Only a "0" followed by another digit is refused: "01" fails, "0" reads as zero.
  if (text[pos] == '0' && pos + 1 < text.size() && is_digit(text[pos + 1]))
    return make_error(std::string("invalid leading zero in ") + what);
  uint64_t value = 0;
  while (pos < text.size() && is_digit(text[pos])) {
    uint64_t digit = static_cast<uint64_t>(text[pos] - '0');
    // Checked before multiplying, so nothing wraps: 18446744073709551615 is accepted,
    // 18446744073709551616 fails.
    if (value > (UINT64_MAX - digit) / 10)
      return make_error(std::string("value of ") + what + " is too large");
    value = value * 10 + digit;
    ++pos;
  }
  return value;
}

// Dot-separated identifiers up to "+" (pre-release) or the end (build metadata).
Result<std::vector<std::string>> read_identifiers(std::string_view text, size_t& pos,
                                                  bool pre_release) {
  const char* what = pre_release ? "pre-release identifier" : "build metadata";
  std::vector<std::string> ids;
  std::string current;
  for (;;) {
    // The NUL is only a placeholder past the end; at_end decides the case.
    char c = pos < text.size() ? text[pos] : '\0';
    // Inside a pre-release list "+" ends it so build metadata can follow; inside build metadata
    // "+" is rejected as a character.
    bool at_end = pos >= text.size() || (pre_release && c == '+');
    if (at_end || c == '.') {
      // "1.0.0-a..b", "1.0.0-" and "1.0.0-a." all end here.
      if (current.empty()) return make_error(std::string("empty identifier segment in ") + what);
      // The rule applies to numeric pre-release identifiers only: "-01" fails, while "-01a" and
      // "+01" pass.
      if (pre_release && current.size() > 1 && current[0] == '0' && all_digits(current))
        return make_error("invalid leading zero in pre-release identifier");
      ids.push_back(std::move(current));
      current.clear();
      if (at_end) return ids;
      ++pos;
      continue;
    }
    if (!is_ident_char(c)) return make_error("unexpected " + describe(c) + " in " + what);
    current.push_back(c);
    ++pos;
  }
}

std::string join(const std::vector<std::string>& ids) {
  std::string out;
  for (size_t i = 0; i < ids.size(); ++i) {
    if (i) out.push_back('.');
    out += ids[i];
  }
  return out;
}

}  // namespace

std::string SemanticVersion::to_string() const {
  std::string out =
      std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  if (!pre.empty()) out += "-" + join(pre);
  if (!build.empty()) out += "+" + join(build);
  return out;
}

Result<SemanticVersion> parse_semantic_version(std::string_view text) {
  if (text.empty()) return make_error("empty string, expected a semver version");
  size_t pos = 0;
  SemanticVersion v;
  const char* parts[] = {"major version number", "minor version number", "patch version number"};
  uint64_t* fields[] = {&v.major, &v.minor, &v.patch};
  for (int i = 0; i < 3; ++i) {
    auto n = read_number(text, pos, parts[i]);
    if (!n) return make_error(n.error());
    *fields[i] = n.value();
    if (i < 2) {
      // "1.2" fails here with "unexpected end of input while parsing patch version number".
      if (pos >= text.size())
        return make_error(std::string("unexpected end of input while parsing ") + parts[i + 1]);
      if (text[pos] != '.')
        return make_error("unexpected " + describe(text[pos]) + " after " + parts[i]);
      ++pos;
    }
  }
  if (pos < text.size() && text[pos] == '-') {
    ++pos;
    auto ids = read_identifiers(text, pos, true);
    if (!ids) return make_error(ids.error());
    v.pre = std::move(ids.value());
  }
  if (pos < text.size() && text[pos] == '+') {
    ++pos;
    auto ids = read_identifiers(text, pos, false);
    if (!ids) return make_error(ids.error());
    v.build = std::move(ids.value());
  }
  // "1.2.3 x" fails with "unexpected character ' ' after patch version number".
  if (pos < text.size())
    return make_error("unexpected " + describe(text[pos]) + " after patch version number");
  return v;
}

}  // namespace common
