#include "updater/version.h"

#include <algorithm>

namespace updater {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_ident_char(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}
bool all_digits(const std::string& s) { return std::all_of(s.begin(), s.end(), is_digit); }

std::string describe(char c) {
  if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7f) {
    static const char hex[] = "0123456789abcdef";
    unsigned char u = static_cast<unsigned char>(c);
    return std::string("byte 0x") + hex[u >> 4] + hex[u & 15];
  }
  return std::string("character '") + c + "'";
}

common::Result<uint64_t> read_number(std::string_view text, size_t& pos, const char* what) {
  if (pos >= text.size())
    return common::make_error(std::string("unexpected end of input while parsing ") + what);
  if (!is_digit(text[pos]))
    return common::make_error("unexpected " + describe(text[pos]) + " while parsing " + what);
  if (text[pos] == '0' && pos + 1 < text.size() && is_digit(text[pos + 1]))
    return common::make_error(std::string("invalid leading zero in ") + what);
  uint64_t value = 0;
  while (pos < text.size() && is_digit(text[pos])) {
    uint64_t digit = static_cast<uint64_t>(text[pos] - '0');
    if (value > (UINT64_MAX - digit) / 10)
      return common::make_error(std::string("value of ") + what + " is too large");
    value = value * 10 + digit;
    ++pos;
  }
  return value;
}

// Dot-separated identifiers up to "+" (pre-release) or the end (build metadata).
common::Result<std::vector<std::string>> read_identifiers(std::string_view text, size_t& pos,
                                                          bool pre_release) {
  const char* what = pre_release ? "pre-release identifier" : "build metadata";
  std::vector<std::string> ids;
  std::string current;
  for (;;) {
    char c = pos < text.size() ? text[pos] : '\0';
    bool at_end = pos >= text.size() || (pre_release && c == '+');
    if (at_end || c == '.') {
      if (current.empty())
        return common::make_error(std::string("empty identifier segment in ") + what);
      if (pre_release && current.size() > 1 && current[0] == '0' && all_digits(current))
        return common::make_error("invalid leading zero in pre-release identifier");
      ids.push_back(std::move(current));
      current.clear();
      if (at_end) return ids;
      ++pos;
      continue;
    }
    if (!is_ident_char(c)) return common::make_error("unexpected " + describe(c) + " in " + what);
    current.push_back(c);
    ++pos;
  }
}

int compare_numeric_text(const std::string& a, const std::string& b) {
  size_t za = a.find_first_not_of('0'), zb = b.find_first_not_of('0');
  std::string_view va =
      za == std::string::npos ? std::string_view() : std::string_view(a).substr(za);
  std::string_view vb =
      zb == std::string::npos ? std::string_view() : std::string_view(b).substr(zb);
  if (va.size() != vb.size()) return va.size() < vb.size() ? -1 : 1;
  int c = va.compare(vb);
  if (c != 0) return c < 0 ? -1 : 1;
  // Same value: more leading zeros sorts after.
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  return 0;
}

int compare_bytes(const std::string& a, const std::string& b) {
  int c = a.compare(b);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// Numeric identifiers before alphanumeric ones; a shorter list first when one is a prefix.
int compare_identifiers(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
    bool na = all_digits(a[i]), nb = all_digits(b[i]);
    int c;
    if (na && nb)
      c = compare_numeric_text(a[i], b[i]);
    else if (na != nb)
      c = na ? -1 : 1;
    else
      c = compare_bytes(a[i], b[i]);
    if (c != 0) return c;
  }
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  return 0;
}

int compare_u64(uint64_t a, uint64_t b) { return a < b ? -1 : (a > b ? 1 : 0); }

std::string join(const std::vector<std::string>& ids) {
  std::string out;
  for (size_t i = 0; i < ids.size(); ++i) {
    if (i) out.push_back('.');
    out += ids[i];
  }
  return out;
}

}  // namespace

std::string Version::to_string() const {
  std::string out =
      std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  if (!pre.empty()) out += "-" + join(pre);
  if (!build.empty()) out += "+" + join(build);
  return out;
}

common::Result<Version> parse_version(std::string_view text) {
  size_t pos = 0;
  while (pos < text.size() && text[pos] == 'v') ++pos;
  if (pos >= text.size()) return common::make_error("empty string, expected a semver version");

  Version v;
  const char* parts[] = {"major version number", "minor version number", "patch version number"};
  uint64_t* fields[] = {&v.major, &v.minor, &v.patch};
  for (int i = 0; i < 3; ++i) {
    auto n = read_number(text, pos, parts[i]);
    if (!n) return common::make_error(n.error());
    *fields[i] = n.value();
    if (i < 2) {
      if (pos >= text.size())
        return common::make_error(std::string("unexpected end of input while parsing ") +
                                  parts[i + 1]);
      if (text[pos] != '.')
        return common::make_error("unexpected " + describe(text[pos]) + " after " + parts[i]);
      ++pos;
    }
  }
  if (pos < text.size() && text[pos] == '-') {
    ++pos;
    auto ids = read_identifiers(text, pos, true);
    if (!ids) return common::make_error(ids.error());
    v.pre = std::move(ids.value());
  }
  if (pos < text.size() && text[pos] == '+') {
    ++pos;
    auto ids = read_identifiers(text, pos, false);
    if (!ids) return common::make_error(ids.error());
    v.build = std::move(ids.value());
  }
  if (pos < text.size())
    return common::make_error("unexpected " + describe(text[pos]) + " after patch version number");
  return v;
}

int compare(const Version& a, const Version& b) {
  if (int c = compare_u64(a.major, b.major)) return c;
  if (int c = compare_u64(a.minor, b.minor)) return c;
  if (int c = compare_u64(a.patch, b.patch)) return c;
  // A pre-release sorts before its release.
  if (a.pre.empty() != b.pre.empty()) return a.pre.empty() ? 1 : -1;
  if (int c = compare_identifiers(a.pre, b.pre)) return c;
  if (a.build.empty() != b.build.empty()) return a.build.empty() ? -1 : 1;
  return compare_identifiers(a.build, b.build);
}

bool should_update(const Version& running, const Version& offered, bool allow_downgrades) {
  int c = compare(offered, running);
  return allow_downgrades ? c != 0 : c > 0;
}

}  // namespace updater
