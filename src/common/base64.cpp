/*
 * Encodes and decodes standard padded Base64 through libsodium. Encoding sizes its buffer with
 * libsodium's length, which counts a terminating NUL that is then cut off. Decoding allocates an
 * upper bound, accepts the text only when libsodium consumed all of it, and otherwise reports the
 * offset where it stopped or a truncated final group.
 */
#include "common/base64.h"

#include <sodium.h>

#include <cstddef>

namespace common {

std::string encode_base64(std::string_view bytes) {
  const int variant = sodium_base64_VARIANT_ORIGINAL;
  std::string out(sodium_base64_encoded_len(bytes.size(), variant), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), variant);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

Result<std::string> decode_base64(std::string_view text) {
  // Eight characters give 8 / 4 * 3 + 3 = 9 bytes, room for the six they can decode to.
  std::string out(text.size() / 4 * 3 + 3, '\0');
  size_t len = 0;
  const char* end = nullptr;
  int rc = sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(),
                             text.size(), nullptr, &len, &end, sodium_base64_VARIANT_ORIGINAL);
  if (rc != 0 || end != text.data() + text.size()) {
    // A stop before the end marks the bad symbol; having read everything yet failed means the last
    // group was incomplete.
    size_t at = end ? static_cast<size_t>(end - text.data()) : 0;
    if (at < text.size())
      return make_error("Invalid Base64: unexpected symbol at offset " + std::to_string(at));
    return make_error("Invalid Base64: the text ends in the middle of a group");
  }
  out.resize(len);
  return out;
}

}  // namespace common
