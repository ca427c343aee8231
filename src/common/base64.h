#pragma once
// Standard Base64 (RFC 4648 section 4, "=" fill), over libsodium's codec.
#include <string>
#include <string_view>

#include "common/result.h"

namespace common {

std::string encode_base64(std::string_view bytes);

// Strict: the whole text is Base64, nothing ignored (no white space, no line breaks), and no
// bits set past the last byte.
Result<std::string> decode_base64(std::string_view text);

}  // namespace common
