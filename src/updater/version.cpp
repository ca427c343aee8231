/*
 * Orders semantic versions to decide whether an update is offered. compare works through major,
 * minor and patch, then the pre-release identifiers, then the build metadata, so two versions that
 * differ in any part never compare equal. Identifiers made only of digits are compared by value as
 * text, without conversion to integers, so digit strings of any length work. should_update applies
 * compare in one direction, or in both when downgrades are allowed.
 */
#include "updater/version.h"

#include <algorithm>

namespace updater {
namespace {

// An empty string counts as all digits, because all_of holds on an empty range.
bool all_digits(const std::string& s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Strips leading zeros, then compares lengths and then text: "10" > "9". "000" leaves an empty
// view, which is the value zero. "007" and "7" have the same value, and the longer one sorts
// after.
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
  // When one list is a prefix of the other, the shorter sorts first: [alpha] < [alpha, 1].
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  return 0;
}

int compare_u64(uint64_t a, uint64_t b) { return a < b ? -1 : (a > b ? 1 : 0); }

}  // namespace

common::Result<Version> parse_version(std::string_view text) {
  while (!text.empty() && text.front() == 'v') text.remove_prefix(1);
  return common::parse_semantic_version(text);
}

int compare(const Version& a, const Version& b) {
  if (int c = compare_u64(a.major, b.major)) return c;
  if (int c = compare_u64(a.minor, b.minor)) return c;
  if (int c = compare_u64(a.patch, b.patch)) return c;
  // A pre-release sorts before its release.
  if (a.pre.empty() != b.pre.empty()) return a.pre.empty() ? 1 : -1;
  if (int c = compare_identifiers(a.pre, b.pre)) return c;
  // A version without build metadata sorts first: 1.0.0 < 1.0.0+x.
  if (a.build.empty() != b.build.empty()) return a.build.empty() ? -1 : 1;
  return compare_identifiers(a.build, b.build);
}

bool should_update(const Version& running, const Version& offered, bool allow_downgrades) {
  int c = compare(offered, running);
  // Without downgrades the offered version must be strictly greater. With them, any difference
  // counts, including one in build metadata alone.
  return allow_downgrades ? c != 0 : c > 0;
}

}  // namespace updater
