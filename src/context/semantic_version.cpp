/*
 * Checks text against SemVer 2.0.0 by peeling parts off the end. First goes the build part after
 * the first '+', then the pre-release part after the first '-' of what is left. What remains must
 * be three numeric core parts.
 */
#include "context/semantic_version.h"

#include <cstddef>

namespace context {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_ident_char(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

bool numeric(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (!is_digit(c)) return false;
  }
  // A lone "0" counts, but "01" does not: a numeric part of more than one digit may not start with
  // zero.
  return s.size() == 1 || s[0] != '0';
}

// Dot-separated identifiers; pre-release numeric identifiers may not have leading zeros.
bool identifiers(std::string_view s, bool prerelease) {
  if (s.empty()) return false;
  std::size_t start = 0;
  while (true) {
    std::size_t dot = s.find('.', start);
    std::string_view id = s.substr(start, dot == std::string_view::npos ? std::string_view::npos
                                                                         : dot - start);
    if (id.empty()) return false;
    bool all_digits = true;
    for (char c : id) {
      if (!is_ident_char(c)) return false;
      all_digits = all_digits && is_digit(c);
    }
    // Only pre-release identifiers made of digits alone must lack leading zeros. A build
    // identifier such as "001" passes, and "0a" passes in both parts because it holds a letter.
    if (prerelease && all_digits && !numeric(id)) return false;
    if (dot == std::string_view::npos) return true;
    start = dot + 1;
  }
}

}  // namespace

bool is_semantic_version(std::string_view text) {
  std::string_view build, pre;
  std::size_t plus = text.find('+');
  if (plus != std::string_view::npos) {
    build = text.substr(plus + 1);
    text = text.substr(0, plus);
    if (!identifiers(build, false)) return false;
  }
  std::size_t dash = text.find('-');
  if (dash != std::string_view::npos) {
    pre = text.substr(dash + 1);
    text = text.substr(0, dash);
    if (!identifiers(pre, true)) return false;
  }
  std::size_t first = text.find('.');
  if (first == std::string_view::npos) return false;
  std::size_t second = text.find('.', first + 1);
  if (second == std::string_view::npos) return false;
  return numeric(text.substr(0, first)) && numeric(text.substr(first + 1, second - first - 1)) &&
         numeric(text.substr(second + 1));
}

}  // namespace context
