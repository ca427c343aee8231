/*
 * Tests three input rules of the shell: which window labels are accepted, how a window address
 * becomes either a normalized web address or a path under the local asset scheme, and which JSON
 * values count as a channel reference.
 */
#include <gtest/gtest.h>

#include "webshell/app.h"
#include "webshell/window.h"

namespace {

TEST(WindowLabel, LettersDigitsAndFourMarks) {
  for (const char* ok : {"main", "admin_window", "a-b", "a/b", "a:b", "窗口1", "Ωmega"}) {
    EXPECT_TRUE(webshell::is_valid_window_label(ok)) << ok;
  }
  for (const char* bad : {"", "a b", "a.b", "a\tb", "a#b", "a?b", "\xff"}) {
    EXPECT_FALSE(webshell::is_valid_window_label(bad)) << bad;
  }
}

// Only lowercase http and https are taken as web addresses. Any other text, including an uppercase
// scheme, becomes an asset path with ':', '?' and '#' percent-encoded.
TEST(WindowAddress, WebAddressesAndAssetPaths) {
  struct Case {
    const char* url;
    const char* expected;
  } cases[] = {
      {"https://Example.COM", "https://example.com/"},
      {"http://example.com/a/../b?q#f", "http://example.com/b?q#f"},
      {"index.html", "webshell://localhost/index.html"},
      {"/index.html", "webshell://localhost/index.html"},
      {"", "webshell://localhost/"},
      {"HTTPS://example.com", "webshell://localhost/HTTPS%3A//example.com"},
      {"ftp://host/x", "webshell://localhost/ftp%3A//host/x"},
      {"a?b#c", "webshell://localhost/a%3Fb%23c"},
  };
  for (const auto& c : cases) {
    auto r = webshell::resolve_window_address(c.url);
    ASSERT_TRUE(r.ok()) << c.url << ": " << r.error();
    EXPECT_EQ(r.value(), c.expected) << c.url;
  }
  // These texts are refused outright instead of being turned into asset paths like the ones above.
  for (const char* bad : {"http", "http//host", "https://", "http://a b"}) {
    EXPECT_FALSE(webshell::resolve_window_address(bad).ok()) << bad;
  }
}

TEST(Channel, OnlyTheChannelFormIsAChannel) {
  // Only a string made of the prefix and a decimal number is a channel id. An empty or mixed tail,
  // a bare number, a number too large for the id, and other text all give no id.
  EXPECT_EQ(webshell::channel_id(webshell::Json("__CHANNEL__:12")), 12u);
  for (auto v :
       {webshell::Json("__CHANNEL__:"), webshell::Json("__CHANNEL__:1x"), webshell::Json(12),
        webshell::Json("__CHANNEL__:99999999999"), webshell::Json("x")}) {
    EXPECT_FALSE(webshell::channel_id(v)) << v.dump();
  }
}

}  // namespace
