/*
 * Checks the URL parser against a JSON table of cases read from URL_CASES_FILE, then against
 * hand-written inputs for ill-formed UTF-8, embedded NUL bytes, serialised origins, Origin
 * comparison and default ports. The table test parses an optional base first and passes it by
 * pointer. It then compares each part the case lists and re-parses every href. Helpers load the
 * table, label each case by its input and base for failure messages, and compare optional parts,
 * where JSON null means the part is absent.
 */
#include "common/url.h"

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

namespace {

using common::parse_url;
using common::Url;
using nlohmann::json;

// json::parse throws on an unreadable or malformed file, and at() throws when there is no "cases"
// member, so either ends the test as an error instead of running with no cases.
json load_cases() {
  std::ifstream in(URL_CASES_FILE);
  return json::parse(in).at("cases");
}

std::string describe(const json& c) {
  std::string d = "input " + c.at("input").dump();
  if (c.contains("base")) d += " base " + c.at("base").dump();
  return d;
}

void expect_optional(const json& c, const char* key, const std::optional<std::string>& got) {
  if (!c.contains(key)) return;
  if (c.at(key).is_null()) {
    EXPECT_FALSE(got.has_value()) << key << " of " << describe(c);
  } else {
    EXPECT_EQ(got.value_or("<none>"), c.at(key).get<std::string>()) << key << " of " << describe(c);
  }
}

// Every case of the table: the parse result, and for a success the parts given and a second parse
// of the href giving the same href (a normal form must be stable). A wrong case does not stop the
// run, so that one run names every disagreement.
TEST(UrlParse, CaseTable) {
  const json cases = load_cases();
  // Guards against an empty table, which would otherwise pass without checking anything.
  ASSERT_GT(cases.size(), 0u);
  for (const auto& c : cases) {
    std::optional<Url> base;
    if (c.contains("base")) {
      auto b = parse_url(c.at("base").get<std::string>());
      // A base that fails to parse is a fault of the table itself, so ASSERT stops the whole test.
      ASSERT_TRUE(b.ok()) << "base of " << describe(c) << ": " << b.error();
      base = b.value();
    }
    // A null base pointer makes the input parse as an absolute URL.
    auto r = parse_url(c.at("input").get<std::string>(), base ? &*base : nullptr);
    if (c.contains("failure")) {
      if (r.ok()) {
        ADD_FAILURE() << describe(c) << " parsed as " << r->href();
        continue;
      }
      // A failure case needs both the common "invalid URL: " prefix and the table's failure text
      // somewhere in the error.
      EXPECT_NE(r.error().find("invalid URL: "), std::string::npos) << r.error();
      EXPECT_NE(r.error().find(c.at("failure").get<std::string>()), std::string::npos)
          << describe(c) << ": " << r.error();
      continue;
    }
    if (!r.ok()) {
      ADD_FAILURE() << describe(c) << ": " << r.error();
      continue;
    }
    const Url& u = r.value();
    EXPECT_EQ(u.href(), c.at("href").get<std::string>()) << describe(c);
    if (c.contains("username")) {
      EXPECT_EQ(u.username, c.at("username").get<std::string>()) << describe(c);
    }
    if (c.contains("password")) {
      EXPECT_EQ(u.password, c.at("password").get<std::string>()) << describe(c);
    }
    if (c.contains("path")) {
      EXPECT_EQ(u.path, c.at("path").get<std::string>()) << describe(c);
    }
    if (c.contains("opaque")) {
      EXPECT_EQ(u.opaque_path, c.at("opaque").get<bool>()) << describe(c);
    }
    if (c.contains("origin")) {
      EXPECT_EQ(u.origin(), c.at("origin").get<std::string>()) << describe(c);
    }
    expect_optional(c, "host", u.host);
    expect_optional(c, "query", u.query);
    expect_optional(c, "fragment", u.fragment);
    if (c.contains("port")) {
      if (c.at("port").is_null()) {
        EXPECT_FALSE(u.port.has_value()) << describe(c);
      } else {
        // value_or(0) shows a missing port as 0 in the message instead of throwing.
        EXPECT_EQ(u.port.value_or(0), c.at("port").get<int>()) << describe(c);
      }
    }
    // Re-parsed without the base, so the href must stand on its own as an absolute URL.
    auto again = parse_url(u.href());
    ASSERT_TRUE(again.ok()) << "re-parse of " << u.href() << ": " << again.error();
    EXPECT_EQ(again->href(), u.href());
  }
}

// Bytes that are not UTF-8 are read as U+FFFD, never passed on raw.
TEST(UrlParse, IllFormedUtf8BecomesReplacementCharacter) {
  // The literal is split after \xff because a following "b" would otherwise be read as part of the
  // hex escape. Each bad sequence becomes one U+FFFD, which percent-encodes as %EF%BF%BD in the
  // path, query and fragment alike.
  auto r = parse_url(
      "http://h/a\xff"
      "b?\xc3#\xe2\x82");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->href(), "http://h/a%EF%BF%BDb?%EF%BF%BD#%EF%BF%BD");
  auto overlong = parse_url("sc:\xc0\xaf");  // an over-long "/" must not turn into a slash
  ASSERT_TRUE(overlong.ok());
  // Each of the two bytes is replaced on its own, giving two replacement characters.
  EXPECT_EQ(overlong->href(), "sc:%EF%BF%BD%EF%BF%BD");
}

TEST(UrlParse, NulInsideInputIsData) {
  // The explicit length keeps the NUL and the trailing "b", where a plain C string would stop at
  // the NUL.
  auto r = parse_url(std::string_view("http://h/a\0b", 12));
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->href(), "http://h/a%00b");
  // In an ASCII host the same NUL makes the parse fail.
  EXPECT_FALSE(parse_url(std::string_view("http://h\0x/", 11)).ok());
  // A NUL in an international domain is refused, never taken as the end of the domain.
  auto idn = parse_url(std::string_view("http://\xc3\xbc\0x.com/", 16));
  // idn->href() is only streamed when the assertion fails, that is, when the parse unexpectedly
  // succeeded.
  ASSERT_FALSE(idn.ok()) << idn->href();
  EXPECT_EQ(idn.error(), "invalid URL: invalid domain character");
}

TEST(UrlOrigin, SerialisedOrigin) {
  // Special schemes with a host give a tuple origin with the default port dropped and scheme and
  // host lower-cased. File, non-special and opaque-path URLs serialise as "null".
  const std::pair<const char*, const char*> cases[] = {
      {"https://a.com", "https://a.com"},
      {"HTTP://A.com:8080/x?y", "http://a.com:8080"},
      {"https://a.com:443/", "https://a.com"},
      {"ftp://h/", "ftp://h"},
      {"ws://[::1]:81/", "ws://[::1]:81"},
      {"mailto:a@b", "null"},
      {"data:text/plain,x", "null"},
      {"file:///x", "null"},
      {"sc://h/", "null"},
  };
  for (const auto& [input, origin] : cases) {
    auto r = parse_url(input);
    ASSERT_TRUE(r.ok()) << input;
    EXPECT_EQ(r->origin(), origin) << input;
  }
}

// Returns nullopt both for a URL that fails to parse, which is also recorded as a test failure,
// and for one that has no origin.
std::optional<common::Origin> origin(const char* input) {
  auto r = parse_url(input);
  EXPECT_TRUE(r.ok()) << input;
  return r.ok() ? common::origin_of(r.value()) : std::nullopt;
}

// Unlike the string form, Origin keeps the default port filled in. So a.com and A.com:443 compare
// equal, and to_string shows :443.
TEST(UrlOrigin, OriginsCompareWithDefaultPorts) {
  EXPECT_EQ(origin("https://a.com"), origin("https://A.com:443"));
  EXPECT_EQ(origin("https://a.com/x?y#z"), origin("https://user@a.com/other"));
  EXPECT_NE(origin("http://a.com"), origin("https://a.com"));
  EXPECT_NE(origin("http://a.com"), origin("http://a.com:8080"));
  EXPECT_NE(origin("http://a.com"), origin("http://b.com"));
  EXPECT_EQ(origin("http://a.com")->port, 80);
  EXPECT_EQ(origin("https://A.com:8443")->to_string(), "https://a.com:8443");
  EXPECT_EQ(origin("https://a.com")->to_string(), "https://a.com:443");
  EXPECT_FALSE(origin("file:///etc/passwd").has_value());
  EXPECT_FALSE(origin("mailto:a@b").has_value());
  EXPECT_FALSE(origin("sc://a.com/").has_value());
  // A blob URL takes the origin of the URL it wraps, and has none when that inner URL has none.
  EXPECT_EQ(origin("blob:https://A.com:443/uuid"), origin("https://a.com"));
  EXPECT_NE(origin("blob:http://a.com/uuid"), origin("https://a.com"));
  // Hosts are compared after conversion to their xn-- form.
  EXPECT_EQ(origin("https://Bücher.example:8443/"), origin("https://xn--bcher-kva.example:8443"));
  EXPECT_FALSE(origin("blob:sc://a.com/uuid").has_value());
}

TEST(UrlOrigin, DefaultPorts) {
  EXPECT_EQ(common::default_port("http"), 80);
  EXPECT_EQ(common::default_port("https"), 443);
  EXPECT_EQ(common::default_port("ws"), 80);
  EXPECT_EQ(common::default_port("wss"), 443);
  EXPECT_EQ(common::default_port("ftp"), 21);
  EXPECT_FALSE(common::default_port("file").has_value());
  // Lookup is case-sensitive, so the scheme must already be lower-case.
  EXPECT_FALSE(common::default_port("HTTP").has_value());
}

}  // namespace
