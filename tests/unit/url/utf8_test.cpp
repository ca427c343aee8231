/*
 * Checks is_valid_utf8 on a table of byte strings at the bounds of each sequence length. Each case
 * carries a name so that a failure says which one.
 */
#include "common/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The edges of each sequence length: overlong forms, surrogates, the last code point and past it,
// cut-off and stray continuation bytes.
TEST(Utf8, IsValidAtTheEdges) {
  struct {
    const char* name;
    // A std::string rather than a C string, so the embedded NUL in the second case is kept.
    std::string bytes;
    bool valid;
  } cases[] = {
      {"empty", "", true},
      {"ascii with NUL", std::string("a\0b", 3), true},
      {"two bytes", "\xc2\x80\xdf\xbf", true},
      {"overlong two bytes", "\xc1\xbf", false},
      {"overlong NUL", "\xc0\x80", false},
      {"three bytes", "\xe0\xa0\x80\xef\xbf\xbf", true},
      {"overlong three bytes", "\xe0\x9f\xbf", false},
      {"surrogate", "\xed\xa0\x80", false},
      {"before surrogates", "\xed\x9f\xbf", true},
      {"after surrogates", "\xee\x80\x80", true},
      {"four bytes", "\xf0\x90\x80\x80\xf4\x8f\xbf\xbf", true},
      {"overlong four bytes", "\xf0\x8f\xbf\xbf", false},
      {"above U+10FFFF", "\xf4\x90\x80\x80", false},
      {"lead byte F5", "\xf5\x80\x80\x80", false},
      {"lead byte FF", "\xff", false},
      {"cut off", "\xe2\x82", false},
      {"continuation alone", "\x80", false},
      {"ASCII where a continuation belongs", "\xc3(", false},
      {"Latin-1", "caf\xe9", false},
  };
  // A single bad sequence rejects the whole string, even when only its last byte is wrong, as in
  // the Latin-1 case.
  for (const auto& c : cases) EXPECT_EQ(common::is_valid_utf8(c.bytes), c.valid) << c.name;
}

}  // namespace
