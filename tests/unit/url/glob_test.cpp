/*
 * Pins common::glob_match: '*' matches any run, including an empty one, and '?' matches exactly
 * one UTF-8 character. Matching covers the whole text and is case-sensitive, and '[' has no
 * special meaning. A second test checks that many stars over long text stay fast.
 */
#include "common/glob.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct GlobCase {
  const char* pattern;
  const char* text;
  bool match;
};

TEST(Glob, Cases) {
  const GlobCase cases[] = {
      {"*", "", true},
      {"*", "main", true},
      {"*", "https://a.com/x/y", true},
      {"https://*", "https://a.com/x?y#z", true},
      {"https://*", "http://a.com/", false},
      {"https://*", "xhttps://a.com/", false},
      {"mailto:*", "mailto:", true},
      {"mailto:*", "MAILTO:a@b", false},
      {"*.example.com", "x.example.com", true},
      {"*.example.com", "example.com", false},
      {"*.example.com", "x.example.com.evil", false},
      {"a*b*c", "aXbYc", true},
      {"a*b*c", "abc", true},
      {"a*b*c", "aXbY", false},
      {"a*c", "acbc", true},
      {"**", "x", true},
      {"a?c", "abc", true},
      {"a?c", "ac", false},
      {"a?c", "abbc", false},
      {"?", "\xc3\xa9", true},  // one character, two bytes
      {"??", "\xc3\xa9", false},
      {"", "", true},
      {"", "a", false},
      {"abc", "abcd", false},
      {"abc", "ab", false},
      {"A*", "abc", false},
      {"[a]", "[a]", true},
      {"[a]", "a", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(common::glob_match(c.pattern, c.text), c.match)
        << "pattern \"" << c.pattern << "\" text \"" << c.text << "\"";
}

// A backtracking matcher takes exponential time here; the test's time limit catches it.
TEST(Glob, ManyStarsStayFast) {
  // 20 "a*" pairs over 20000 'a's: ending in "b" must fail and ending in "a" must match, both
  // within the test's time limit.
  const std::string text(20000, 'a');
  std::string pattern;
  for (int i = 0; i < 20; ++i) pattern += "a*";
  EXPECT_FALSE(common::glob_match(pattern + "b", text));
  EXPECT_TRUE(common::glob_match(pattern + "a", text));
}

}  // namespace
