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

TEST(AsciiIequals, Cases) {
  EXPECT_TRUE(common::ascii_iequals("Content-TYPE", "content-type"));
  EXPECT_TRUE(common::ascii_iequals("", ""));
  EXPECT_FALSE(common::ascii_iequals("accept", "accepts"));
  EXPECT_FALSE(common::ascii_iequals("[", "{"));  // 0x5B and 0x7B differ in the case bit only
  EXPECT_FALSE(common::ascii_iequals("\xc3\x84", "\xc3\xa4"));
}

TEST(ReplaceAll, Cases) {
  struct {
    std::string text, token, with, out;
  } cases[] = {
      {"a{{v}}b{{v}}", "{{v}}", "1.0", "a1.0b1.0"},
      {"x", "x", "xx", "xx"},  // the replacement is not searched again
      {"aaa", "aa", "b", "ba"},
      {"abc", "z", "y", "abc"},
      {"", "a", "b", ""},
  };
  for (auto c : cases) {
    common::replace_all(c.text, c.token, c.with);
    EXPECT_EQ(c.text, c.out) << c.token;
  }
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
