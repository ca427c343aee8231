/*
 * Parses and formats RFC 3339 date-times. A small forward-only cursor reads fixed-width digit
 * fields and single separators, and each error names the field that was missing or malformed.
 * parse_rfc3339 reads every field, the optional fraction and the offset, and requires the input to
 * end there. Only then does it check ranges, so a syntax error is always reported before a range
 * error. format_rfc3339 refuses out-of-range fields, writes zero-padded fields, trims trailing
 * zeros from the fraction and writes "Z" for a zero offset.
 */
#include "updater/rfc3339.h"

namespace updater {
namespace {

// Gregorian rule: 2024 and 2000 are leap years, 1900 is not.
bool is_leap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int days_in_month(int y, int m) {
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // `m` must be 1..12; parse_rfc3339 checks the month before calling this.
  return m == 2 && is_leap(y) ? 29 : days[m - 1];
}

// Cursor over the text whose position only moves forward. peek returns '\0' at the end, so callers
// can compare characters without a bounds check first.
class Reader {
 public:
  explicit Reader(std::string_view t) : t_(t) {}
  bool at_end() const { return pos_ >= t_.size(); }
  char peek() const { return at_end() ? '\0' : t_[pos_]; }

  // Reads exactly `count` digits with no sign; `what` names the field in the error. At most four
  // digits are read, so `v` stays within 9999.
  common::Result<int> digits(int count, const char* what) {
    int v = 0;
    for (int i = 0; i < count; ++i) {
      if (at_end()) return common::make_error(std::string("input ends before the ") + what);
      char c = t_[pos_];
      if (c < '0' || c > '9')
        return common::make_error(std::string("expected a digit in the ") + what);
      v = v * 10 + (c - '0');
      ++pos_;
    }
    return v;
  }

  // Accepts either of two characters so that 'T' and 't' share one call; callers that allow only
  // one character pass it twice.
  common::Result<void> expect(char a, char b, const char* what) {
    if (at_end()) return common::make_error(std::string("input ends before ") + what);
    if (t_[pos_] != a && t_[pos_] != b) return common::make_error(std::string("expected ") + what);
    ++pos_;
    return {};
  }

  // Callers call this only after peek has returned a matching character.
  void skip() { ++pos_; }

 private:
  std::string_view t_;
  size_t pos_ = 0;
};

// Copies the message of a failed Result of any value type into an Error, so that int and void
// results can both end parse_rfc3339.
template <typename T>
common::Error fail(const common::Result<T>& r) {
  return common::make_error(r.error());
}

}  // namespace

common::Result<DateTime> parse_rfc3339(std::string_view text) {
  Reader r(text);
  DateTime dt;
  auto year = r.digits(4, "year");
  if (!year) return fail(year);
  if (auto s = r.expect('-', '-', "'-' after the year"); !s) return fail(s);
  auto month = r.digits(2, "month");
  if (!month) return fail(month);
  if (auto s = r.expect('-', '-', "'-' after the month"); !s) return fail(s);
  auto day = r.digits(2, "day");
  if (!day) return fail(day);
  if (auto s = r.expect('T', 't', "'T' between the date and the time of day"); !s) return fail(s);
  auto hour = r.digits(2, "hour");
  if (!hour) return fail(hour);
  if (auto s = r.expect(':', ':', "':' after the hour"); !s) return fail(s);
  auto minute = r.digits(2, "minute");
  if (!minute) return fail(minute);
  if (auto s = r.expect(':', ':', "':' after the minute"); !s) return fail(s);
  auto second = r.digits(2, "second");
  if (!second) return fail(second);

  // The values are stored unchecked here; ranges are checked only once the whole text has been
  // read.
  dt.year = year.value();
  dt.month = month.value();
  dt.day = day.value();
  dt.hour = hour.value();
  dt.minute = minute.value();
  dt.second = second.value();

  if (r.peek() == '.') {
    r.skip();
    std::string digits;
    while (r.peek() >= '0' && r.peek() <= '9') {
      digits.push_back(r.peek());
      r.skip();
    }
    if (digits.empty()) return common::make_error("expected a digit after the decimal point");
    // Trims trailing zeros: ".500" keeps "5". For ".000" find_last_not_of returns npos, npos + 1
    // wraps to 0, and the whole string is erased, leaving the empty fraction.
    digits.erase(digits.find_last_not_of('0') + 1);
    dt.fraction = digits;
  }

  // A lowercase 'z' is accepted as well.
  if (r.peek() == 'Z' || r.peek() == 'z') {
    r.skip();
  } else if (r.peek() == '+' || r.peek() == '-') {
    int sign = r.peek() == '-' ? -1 : 1;
    r.skip();
    auto oh = r.digits(2, "offset hour");
    if (!oh) return fail(oh);
    if (auto s = r.expect(':', ':', "':' in the offset"); !s) return fail(s);
    auto om = r.digits(2, "offset minute");
    if (!om) return fail(om);
    // The range checks come after both parts have been read, so syntax errors in the offset are
    // reported first.
    if (oh.value() > 23) return common::make_error("offset hour out of range");
    if (om.value() > 59) return common::make_error("offset minute out of range");
    // "-05:30" gives -(5 * 60 + 30) = -330.
    dt.offset_minutes = sign * (oh.value() * 60 + om.value());
  } else if (r.at_end()) {
    return common::make_error("input ends before the offset");
  } else {
    return common::make_error("expected 'Z' or an offset after the time of day");
  }
  if (!r.at_end()) return common::make_error("unexpected text after the offset");

  if (dt.month < 1 || dt.month > 12) return common::make_error("month out of range");
  if (dt.day < 1 || dt.day > days_in_month(dt.year, dt.month))
    return common::make_error("day out of range");
  if (dt.hour > 23) return common::make_error("hour out of range");
  if (dt.minute > 59) return common::make_error("minute out of range");
  if (dt.second > 60) return common::make_error("second out of range");
  if (dt.second == 60) {
    // Leap seconds are inserted at the end of a UTC day only.
    int utc = ((dt.hour * 60 + dt.minute - dt.offset_minutes) % 1440 + 1440) % 1440;
    // The local time is converted to the UTC minute of the day, and the added 1440 keeps the
    // remainder non-negative. 18:59:60-05:00 gives 1139 + 300 = 1439 (23:59) and is accepted;
    // 00:59:60+01:00 gives -1, which wraps to 1439 and is also accepted.
    if (utc != 23 * 60 + 59) return common::make_error("second out of range");
  }
  return dt;
}

common::Result<std::string> format_rfc3339(const DateTime& dt) {
  // Writes v as two digits and expects 0..99; the checks below keep every argument in that range.
  auto two = [](int v) {
    return std::string(1, static_cast<char>('0' + v / 10)) + static_cast<char>('0' + v % 10);
  };
  // The day is checked against 1..31 only, not against the length of its month. The offset must
  // lie strictly within ±24 hours, so off / 60 is at most 23.
  if (dt.year < 0 || dt.year > 9999 || dt.month < 1 || dt.month > 12 || dt.day < 1 || dt.day > 31 ||
      dt.hour < 0 || dt.hour > 23 || dt.minute < 0 || dt.minute > 59 || dt.second < 0 ||
      dt.second > 60 || dt.offset_minutes <= -24 * 60 || dt.offset_minutes >= 24 * 60 ||
      dt.fraction.find_first_not_of("0123456789") != std::string::npos)
    return common::make_error("Failed to format date");
  // The year is split into two pairs: 2024 gives "20" + "24", 7 gives "00" + "07".
  std::string out = two(dt.year / 100) + two(dt.year % 100) + "-" + two(dt.month) + "-" +
                    two(dt.day) + "T" + two(dt.hour) + ":" + two(dt.minute) + ":" + two(dt.second);
  std::string fraction = dt.fraction;
  // The trimming is repeated because a DateTime may not come from parse_rfc3339.
  fraction.erase(fraction.find_last_not_of('0') + 1);
  if (!fraction.empty()) out += "." + fraction;
  if (dt.offset_minutes == 0) {
    out += "Z";
  } else {
    int off = dt.offset_minutes < 0 ? -dt.offset_minutes : dt.offset_minutes;
    // An offset of -330 is written as "-05:30".
    out += (dt.offset_minutes < 0 ? "-" : "+") + two(off / 60) + ":" + two(off % 60);
  }
  return out;
}

}  // namespace updater
