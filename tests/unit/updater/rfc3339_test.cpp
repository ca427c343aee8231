/*
 * Round-trips timestamps through parse_rfc3339 and format_rfc3339 to pin the normal form. Also
 * lists strings the parser must refuse, and checks that formatting refuses a five-digit year.
 */
#include "updater/rfc3339.h"

#include <gtest/gtest.h>

namespace updater {
namespace {

struct Rewrite {
  const char* in;
  const char* out;
};

TEST(PubDate, IsWrittenAgainInNormalForm) {
  // Normal form: upper-case T and Z, and a zero offset of either sign written as Z. Trailing zeros
  // of the fraction are dropped (.500 becomes .5, .000 disappears). Other offsets and long
  // fractions are kept as given. Second 60 is accepted at 23:59 UTC, including 18:59:60-05:00.
  const Rewrite cases[] = {
      {"2024-01-02T03:04:05+08:00", "2024-01-02T03:04:05+08:00"},
      {"2024-01-02T03:04:05.500Z", "2024-01-02T03:04:05.5Z"},
      {"2024-01-02T03:04:05.000Z", "2024-01-02T03:04:05Z"},
      {"2024-01-02t03:04:05z", "2024-01-02T03:04:05Z"},
      {"2024-01-02T03:04:05+00:00", "2024-01-02T03:04:05Z"},
      {"2024-01-02T03:04:05-00:00", "2024-01-02T03:04:05Z"},
      {"2024-01-02T03:04:05.123456789123-05:30", "2024-01-02T03:04:05.123456789123-05:30"},
      {"2024-02-29T00:00:00Z", "2024-02-29T00:00:00Z"},
      {"0001-01-01T00:00:00Z", "0001-01-01T00:00:00Z"},
      {"2016-12-31T23:59:60Z", "2016-12-31T23:59:60Z"},
      {"2016-12-31T18:59:60-05:00", "2016-12-31T18:59:60-05:00"},
  };
  for (const auto& c : cases) {
    auto dt = parse_rfc3339(c.in);
    ASSERT_TRUE(dt.ok()) << c.in << ": " << dt.error();
    auto text = format_rfc3339(dt.value());
    ASSERT_TRUE(text.ok());
    EXPECT_EQ(text.value(), c.out) << c.in;
  }
}

TEST(PubDate, RefusesWhatIsNotADateTime) {
  // Refused: a missing time or offset, a space separator, month 13, Feb 29 in a non-leap year,
  // hour 24, minute 60, second 60 outside 23:59 UTC, an empty fraction, an offset without a colon
  // or of 24 hours, trailing text, a two-digit year and empty input.
  const char* bad[] = {"2024-01-02",
                       "2024-01-02T03:04:05",
                       "2024-01-02 03:04:05Z",
                       "2024-13-02T03:04:05Z",
                       "2023-02-29T00:00:00Z",
                       "2024-01-02T24:00:00Z",
                       "2024-01-02T03:60:00Z",
                       "2024-01-02T03:04:60Z",
                       "2024-01-02T03:04:05.Z",
                       "2024-01-02T03:04:05+0800",
                       "2024-01-02T03:04:05+24:00",
                       "2024-01-02T03:04:05Zjunk",
                       "24-01-02T03:04:05Z",
                       ""};
  for (const char* text : bad) {
    auto dt = parse_rfc3339(text);
    EXPECT_FALSE(dt.ok()) << '"' << text << '"';
  }
}

TEST(PubDate, OutOfRangeFieldsCannotBeFormatted) {
  DateTime dt;
  // Year 10000 needs five digits, while the four-digit years above are the only form written.
  dt.year = 10000;
  dt.month = 1;
  dt.day = 1;
  auto text = format_rfc3339(dt);
  ASSERT_FALSE(text.ok());
  EXPECT_EQ(text.error(), "Failed to format date");
}

}  // namespace
}  // namespace updater
