#pragma once
// The argument decoder of page calls. Plugins, core services and the product's commands all read
// their arguments here, so that every argument error is worded alike:
// "invalid args `key` for command `cmd`: reason".
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/result.h"
#include "webshell/invoke.h"

namespace webshell {

// The error texts; each one is built here and nowhere else.

// "invalid args `key` for command `cmd`: reason"
std::string invalid_args(std::string_view cmd, std::string_view key, std::string_view reason);
// The reason when the key is absent, or the payload is JSON but not an object.
std::string missing_key(std::string_view cmd, std::string_view key);
// The reason when the call carries raw bytes where a value was expected.
std::string bytes_payload(std::string_view cmd, std::string_view key);
// The reason for a value of the wrong type, e.g. "invalid type: null, expected a string".
std::string type_mismatch(const Json& found, std::string_view expected);
// The reason for a number out of range, e.g. "invalid value: integer `256`, expected u8".
std::string invalid_value(const Json& found, std::string_view expected);
// The reason when a field of an argument object is absent: "missing field `height`".
std::string missing_field(std::string_view field);
// The reason for a name that is none of the known ones: "unknown variant `X`, expected ...".
std::string unknown_variant(std::string_view found, std::string_view expected);

// Decoders of one JSON value: the value, or the reason part of the error.

common::Result<std::string> to_text(const Json& v);
common::Result<bool> to_bool(const Json& v);
common::Result<std::uint32_t> to_u32(const Json& v);
common::Result<std::int32_t> to_i32(const Json& v);
// A finite number.
common::Result<double> to_f64(const Json& v);
// A list of numbers 0-255, as the bytes they stand for.
common::Result<std::string> to_bytes(const Json& v);
// "__CHANNEL__:<id>" as a page's channel argument; nothing for any other value.
std::optional<std::uint32_t> channel_id(const Json& value);
// channel_id as a decoder.
common::Result<std::uint32_t> to_channel(const Json& value);
// A list whose every item `decode` accepts; the first refused item is the reason.
template <typename T, typename Decode>
common::Result<std::vector<T>> to_list(const Json& v, Decode decode) {
  if (!v.is_array()) return common::make_error(type_mismatch(v, "a sequence"));
  std::vector<T> out;
  out.reserve(v.size());
  for (const auto& item : v) {
    auto d = decode(item);
    if (!d) return common::make_error(d.error());
    out.push_back(std::move(d).value());
  }
  return out;
}

// The arguments of a call.

// The raw JSON value; nothing when the key is absent, or the payload is bytes or not an object.
const Json* arg_value(const Invoke& call, std::string_view key);
// The present value, or the "invalid args" text for a bytes payload or an absent key.
common::Result<const Json*> arg_required(const Invoke& call, std::string_view key);

// A required argument that `decode` reads; its refusal becomes the "invalid args" text.
template <typename T, typename Decode>
common::Result<T> arg(const Invoke& call, std::string_view key, Decode decode) {
  auto v = arg_required(call, key);
  if (!v) return common::make_error(v.error());
  auto out = decode(*v.value());
  if (!out) return common::make_error(invalid_args(call.cmd, key, out.error()));
  return std::move(out).value();
}

// An optional argument: absent or null is nothing.
template <typename T, typename Decode>
common::Result<std::optional<T>> arg_opt(const Invoke& call, std::string_view key, Decode decode) {
  const Json* v = arg_value(call, key);
  if (v == nullptr || v->is_null()) return std::optional<T>();
  auto out = decode(*v);
  if (!out) return common::make_error(invalid_args(call.cmd, key, out.error()));
  return std::optional<T>(std::move(out).value());
}

common::Result<std::string> arg_string(const Invoke& call, std::string_view key);
common::Result<std::optional<std::string>> arg_opt_string(const Invoke& call, std::string_view key);
// Required strings in the order given; the first that fails is the error.
common::Result<std::vector<std::string>> arg_strings(const Invoke& call,
                                                     std::initializer_list<std::string_view> keys);
common::Result<std::uint32_t> arg_u32(const Invoke& call, std::string_view key);
common::Result<std::optional<std::uint32_t>> arg_opt_u32(const Invoke& call, std::string_view key);
common::Result<double> arg_f64(const Invoke& call, std::string_view key);
common::Result<std::optional<double>> arg_opt_f64(const Invoke& call, std::string_view key);
common::Result<bool> arg_bool(const Invoke& call, std::string_view key);
common::Result<std::optional<bool>> arg_opt_bool(const Invoke& call, std::string_view key);
common::Result<std::vector<std::string>> arg_string_list(const Invoke& call, std::string_view key);
common::Result<std::vector<std::uint32_t>> arg_u32_list(const Invoke& call, std::string_view key);
common::Result<std::string> arg_byte_list(const Invoke& call, std::string_view key);

}  // namespace webshell
