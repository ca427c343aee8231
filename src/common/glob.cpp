#include "common/glob.h"

#include <cstddef>

namespace common {
namespace {

// Length of the UTF-8 sequence starting at i; a stray byte counts as one character.
size_t char_len(std::string_view s, size_t i) {
  size_t n = 1;
  while (i + n < s.size() && (static_cast<unsigned char>(s[i + n]) & 0xC0) == 0x80 &&
         (static_cast<unsigned char>(s[i]) & 0xC0) == 0xC0 && n < 4)
    ++n;
  return n;
}

}  // namespace

bool glob_match(std::string_view pattern, std::string_view text) {
  // Greedy matching that only ever retries from the latest "*": a later star can absorb whatever
  // an earlier one would have, so O(pattern * text) at worst, never exponential.
  size_t p = 0, t = 0;
  size_t star = std::string_view::npos, star_text = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = ++p;
      star_text = t;
    } else if (p < pattern.size() && pattern[p] == '?') {
      ++p;
      t += char_len(text, t);
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      p = star;
      star_text += char_len(text, star_text);
      t = star_text;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

}  // namespace common
