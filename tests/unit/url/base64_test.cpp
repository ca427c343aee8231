/*
 * Checks common::encode_base64 and decode_base64. The standard vectors and all 256 byte values
 * must round-trip. The decoder must refuse whitespace, the URL-safe symbols, incomplete groups and
 * non-canonical trailing bits, with the exact error text.
 */
#include "common/base64.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace {

// The test vectors of RFC 4648, and every byte value.
TEST(Base64, EncodesAndDecodesTheStandardVectors) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {"\xfb\xff", "+/8="},
  };
  for (const auto& [bytes, text] : cases) {
    EXPECT_EQ(common::encode_base64(bytes), text) << text;
    auto decoded = common::decode_base64(text);
    ASSERT_TRUE(decoded.ok()) << text << ": " << decoded.error();
    EXPECT_EQ(decoded.value(), bytes) << text;
  }
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  auto back = common::decode_base64(common::encode_base64(all));
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(back.value(), all);
}

TEST(Base64, DecodingIsStrict) {
  // Offsets count from 0 in the text: in "Zm 9v" the space is at 2, and in "Zm9v-_" the '-' is at
  // 4. Incomplete groups, with or without partial padding, get the group message instead of an
  // offset.
  const std::pair<std::string, std::string> cases[] = {
      {"Zm9v\n", "Invalid Base64: unexpected symbol at offset 4"},
      {" Zg==", "Invalid Base64: unexpected symbol at offset 0"},
      {"Zm 9v", "Invalid Base64: unexpected symbol at offset 2"},
      {"Zm9v-_", "Invalid Base64: unexpected symbol at offset 4"},
      {"Zg", "Invalid Base64: the text ends in the middle of a group"},
      {"Zg=", "Invalid Base64: the text ends in the middle of a group"},
      {"Z", "Invalid Base64: the text ends in the middle of a group"},
      // Bits set past the last byte: not the canonical form of any bytes.
      {"QR==", "Invalid Base64: unexpected symbol at offset 2"},
  };
  for (const auto& [text, error] : cases) {
    auto r = common::decode_base64(text);
    ASSERT_FALSE(r.ok()) << text;
    EXPECT_EQ(r.error(), error) << text;
  }
}

}  // namespace
