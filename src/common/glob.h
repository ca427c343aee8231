#pragma once
// Wildcard patterns for window labels and opener address scopes.
#include <string_view>

namespace common {

// Whole-string match: "*" matches any run of characters (including "/" and none), "?" exactly one
// character (a UTF-8 sequence counts as one), everything else itself, case included.
bool glob_match(std::string_view pattern, std::string_view text);

}  // namespace common
