#include "common/text.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace {

TEST(PercentDecode, Cases) {
  struct {
    std::string in, out;
  } cases[] = {
      // An escape at the very end, cut short, not hex, and bytes above ASCII (no digits).
      {"a%41b", "aAb"},       {"%41", "A"},
      {"%4", "%4"},           {"%", "%"},
      {"%g1%1g", "%g1%1g"},   {"%2f%2F", "//"},
      {"%%41", "%A"},         {"%00", std::string(1, '\0')},
      {"%c3%a4", "\xc3\xa4"}, {"%\xc3\xa4", "%\xc3\xa4"},
  };
  for (const auto& c : cases) EXPECT_EQ(common::percent_decode(c.in), c.out) << c.in;
}

TEST(AsciiLower, ChangesAsciiLettersOnly) {
  EXPECT_EQ(common::ascii_lower("CmdOrCtrl+F12"), "cmdorctrl+f12");
  EXPECT_EQ(common::ascii_lower("\xc3\x84@[Z]`"), "\xc3\x84@[z]`");
  EXPECT_EQ(common::ascii_lower('Q'), 'q');
}

TEST(HexDigitValue, Cases) {
  // The neighbours of each digit range, end of input (-1) and a byte above ASCII.
  const std::pair<int, int> cases[] = {{'0', 0},  {'9', 9},  {'a', 10}, {'f', 15},   {'A', 10},
                                       {'F', 15}, {'/', -1}, {':', -1}, {'`', -1},   {'g', -1},
                                       {'@', -1}, {'G', -1}, {-1, -1},  {'\xc3', -1}};
  for (const auto& [c, value] : cases) EXPECT_EQ(common::hex_digit_value(c), value) << c;
  EXPECT_TRUE(common::is_hex_digit('b'));
  EXPECT_FALSE(common::is_hex_digit('x'));
}

}  // namespace
