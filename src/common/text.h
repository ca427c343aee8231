#pragma once
// Byte-wise text helpers for protocol text (schemes, hosts, key names, escapes): ASCII rules only,
// never the locale, so that the same input means the same thing on every machine.
#include <string>
#include <string_view>

namespace common {

// "A"-"Z" to "a"-"z"; every other byte as it is.
char ascii_lower(char c);
std::string ascii_lower(std::string_view s);
// Equal but for the case of ASCII letters.
bool ascii_iequals(std::string_view a, std::string_view b);

// 0-15 for an ASCII hexadecimal digit (either case), -1 for anything else.
int hex_digit_value(int c);
inline bool is_hex_digit(int c) { return hex_digit_value(c) >= 0; }

// "%XX" to its byte; a "%" not followed by two hexadecimal digits stays as it is.
std::string percent_decode(std::string_view s);

// Every `token` in `text` replaced by `with`, left to right; replacements are not searched again.
void replace_all(std::string& text, std::string_view token, std::string_view with);

}  // namespace common
