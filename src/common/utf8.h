#pragma once
#include <string>
#include <string_view>

namespace common {

// Well-formed UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool is_valid_utf8(std::string_view s);

// Every ill-formed sequence replaced by U+FFFD, one per maximal invalid subpart, as browsers
// decode.
std::string to_valid_utf8(std::string_view s);

}  // namespace common
