#pragma once
// RFC 3339 date-times, as the manifest's publication date gives them.
#include <cstdint>
#include <string>
#include <string_view>

#include "common/result.h"

namespace updater {

struct DateTime {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  std::string fraction;    // digits after ".", trailing zeros removed; empty when zero
  int offset_minutes = 0;  // east of UTC
};

common::Result<DateTime> parse_rfc3339(std::string_view text);

// "YYYY-MM-DDTHH:MM:SS[.fraction](Z|+HH:MM|-HH:MM)"; fails with "Failed to format date".
common::Result<std::string> format_rfc3339(const DateTime& dt);

}  // namespace updater
