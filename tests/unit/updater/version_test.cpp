/*
 * Tests parse_version, compare, should_update and to_string against a running version of 2.0.2.
 * Covers which offered versions trigger an update with and without downgrades, the full ascending
 * order including build metadata, text written without leading 'v's, and strings refused as not
 * semver.
 */
#include "updater/version.h"

#include <gtest/gtest.h>

namespace updater {
namespace {

struct OfferCase {
  const char* offered;
  bool allow_downgrades;
  bool expected;
};

class OfferedAgainstRunning : public ::testing::TestWithParam<OfferCase> {};

TEST_P(OfferedAgainstRunning, DecidesWhetherToUpdate) {
  const auto& c = GetParam();
  auto running = parse_version("2.0.2");
  auto offered = parse_version(c.offered);
  ASSERT_TRUE(running.ok());
  ASSERT_TRUE(offered.ok()) << offered.error();
  EXPECT_EQ(should_update(running.value(), offered.value(), c.allow_downgrades), c.expected)
      << c.offered;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OfferedAgainstRunning,
    ::testing::Values(OfferCase{"2.0.2", false, false}, OfferCase{"2.0.1", false, false},
                      OfferCase{"2.0.3-beta.1", false, true}, OfferCase{"2.0.2-rc.1", false, false},
                      OfferCase{"2.0.2+1", false, true}, OfferCase{"vv2.0.3", false, true},
                      OfferCase{"2.1.0", false, true}, OfferCase{"10.0.0", false, true},
                      OfferCase{"1.99.99", false, false},
                      // Downgrades: anything that differs counts.
                      OfferCase{"2.0.1", true, true}, OfferCase{"2.0.2-rc.1", true, true},
                      OfferCase{"2.0.2", true, false}, OfferCase{"v2.0.2", true, false}),
    [](const auto& info) {
      // Test names may hold only letters, digits and underscores, so every other character is
      // replaced. For example, "2.0.2-rc.1" with downgrades becomes "2_0_2_rc_1_downgrades".
      std::string name =
          std::string(info.param.offered) + (info.param.allow_downgrades ? "_downgrades" : "");
      for (char& c : name)
        if (!isalnum(static_cast<unsigned char>(c))) c = '_';
      return name;
    });

// Each row sorts strictly before the next one.
TEST(VersionOrder, FollowsPrecedenceThenBuildMetadata) {
  // Pre-releases sort below their release. Numeric identifiers compare as numbers (beta.2 before
  // beta.11), a shorter list sorts first, and numbers come before words. Build metadata is ordered
  // after that: none first, then +1 before +1.1 before +2, with 02 after 2 though equal in value,
  // then letters. 18446744073709551615 is 2^64 − 1, and the refusal test rejects the next integer
  // up.
  const char* ascending[] = {"1.0.0-alpha",
                             "1.0.0-alpha.1",
                             "1.0.0-alpha.beta",
                             "1.0.0-beta",
                             "1.0.0-beta.2",
                             "1.0.0-beta.11",
                             "1.0.0-rc.1",
                             "1.0.0",
                             "1.0.0+1",
                             "1.0.0+1.1",
                             "1.0.0+2",
                             "1.0.0+02",
                             "1.0.0+10",
                             "1.0.0+a",
                             "1.0.0+b",
                             "1.0.0+b.1",
                             "1.0.1",
                             "1.2.0",
                             "2.0.0",
                             "18446744073709551615.0.0"};
  // Both directions are checked, so compare cannot pass by always returning the same sign.
  for (size_t i = 0; i + 1 < std::size(ascending); ++i) {
    auto a = parse_version(ascending[i]);
    auto b = parse_version(ascending[i + 1]);
    ASSERT_TRUE(a.ok() && b.ok()) << ascending[i] << " / " << ascending[i + 1];
    EXPECT_LT(compare(a.value(), b.value()), 0) << ascending[i] << " < " << ascending[i + 1];
    EXPECT_GT(compare(b.value(), a.value()), 0) << ascending[i + 1] << " > " << ascending[i];
  }
}

TEST(VersionText, IsWrittenWithoutLeadingV) {
  struct {
    const char* in;
    const char* out;
  } cases[] = {{"v1.2.3", "1.2.3"},
               {"vvv1.2.3-rc.1+build.5", "1.2.3-rc.1+build.5"},
               {"0.0.0+007", "0.0.0+007"}};
  for (const auto& c : cases) {
    auto v = parse_version(c.in);
    ASSERT_TRUE(v.ok()) << c.in << ": " << v.error();
    EXPECT_EQ(v.value().to_string(), c.out);
  }
}

TEST(VersionText, RefusesWhatIsNotSemver) {
  // Refused: upper-case V, two or four core parts, and leading zeros in the core or a numeric
  // pre-release part. Also an empty pre-release, build or identifier, a second '+', an underscore,
  // surrounding spaces, empty text or a lone 'v', a major version above 2^64 − 1, and non-digit
  // parts.
  const char* bad[] = {"V2.0.3", "2.0",       "2.0.3.4",   "02.0.3",
                       "2.0.03", "2.0.3-",    "2.0.3-01",  "2.0.3-a..b",
                       "2.0.3+", "2.0.3+a+b", "2.0.3-a_b", " 2.0.3",
                       "2.0.3 ", "",          "v",         "18446744073709551616.0.0",
                       "2.0.x"};
  for (const char* text : bad) {
    auto v = parse_version(text);
    EXPECT_FALSE(v.ok()) << '"' << text << "\" parsed as " << (v.ok() ? v.value().to_string() : "");
    if (!v.ok()) {
      EXPECT_FALSE(v.error().empty());
    }
  }
}

}  // namespace
}  // namespace updater
