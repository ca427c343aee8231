/*
 * Checks and repairs UTF-8 text. is_valid_utf8 decodes each sequence to a code point and rejects
 * overlong forms, surrogates and values above U+10FFFF. to_valid_utf8 copies well-formed sequences
 * unchanged and writes U+FFFD for each broken one, catching those same forms by narrowing the
 * range allowed for the first continuation byte.
 */
#include "common/utf8.h"

#include <string>

namespace common {

bool is_valid_utf8(std::string_view s) {
  size_t i = 0, n = s.size();
  while (i < n) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    // The lead byte gives the length: 110xxxxx gives 2, 1110xxxx gives 3 and 11110xxx gives 4,
    // while a lone continuation byte or 0xF8 and above gives 0 and fails.
    size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (len == 0 || i + len > n) return false;
    unsigned cp = len == 1 ? c : len == 2 ? (c & 0x1fu) : len == 3 ? (c & 0x0fu) : (c & 0x07u);
    for (size_t k = 1; k < len; ++k) {
      unsigned char cc = static_cast<unsigned char>(s[i + k]);
      if ((cc >> 6) != 2) return false;
      cp = (cp << 6) | (cc & 0x3fu);
    }
    // Example: C0 80 decodes to 0 with length 2, which is below 0x80, so it is an overlong form
    // and is rejected.
    if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) ||
        cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) {
      return false;
    }
    i += len;
  }
  return true;
}

// Replaces every ill-formed sequence by U+FFFD, the way a decoder would before parsing, so that
// the rest of the parser only ever sees well-formed text.
std::string to_valid_utf8(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  static const char kReplacement[] = "\xEF\xBF\xBD";
  size_t i = 0;
  while (i < in.size()) {
    auto b = static_cast<unsigned char>(in[i]);
    if (b < 0x80) {
      out += in[i++];
      continue;
    }
    size_t need = 0;
    unsigned char lo = 0x80, hi = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) {
      need = 1;
    } else if (b >= 0xE0 && b <= 0xEF) {
      need = 2;
      // The narrowed ranges for the first continuation byte exclude overlong forms (E0 80..9F, F0
      // 80..8F), surrogates (ED A0..BF) and values above U+10FFFF (F4 90..BF).
      if (b == 0xE0) lo = 0xA0;
      if (b == 0xED) hi = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      need = 3;
      if (b == 0xF0) lo = 0x90;
      if (b == 0xF4) hi = 0x8F;
    } else {
      // C0, C1, F5..FF and stray continuation bytes start no sequence, so each one becomes one
      // U+FFFD.
      out += kReplacement;
      ++i;
      continue;
    }
    size_t j = i + 1;
    size_t seen = 0;
    while (seen < need && j < in.size()) {
      auto cb = static_cast<unsigned char>(in[j]);
      if (cb < lo || cb > hi) break;
      // Only the first continuation byte has a narrowed range; any later one may be 80..BF.
      lo = 0x80;
      hi = 0xBF;
      ++j;
      ++seen;
    }
    // Example: for E2 82 41, the scan stops at 41 with seen 1, so one U+FFFD is written and i
    // moves to 41, which is then copied as ASCII.
    if (seen == need) {
      out.append(in.substr(i, j - i));
    } else {
      out += kReplacement;  // the bytes that broke the sequence are looked at again
    }
    i = j;
  }
  return out;
}

}  // namespace common
