/*
 * Turns the JSON arguments of a page call into typed values or into error text. The arg_* readers
 * fetch a key with arg_value or arg_required and pass it to a to_* decoder. A refusal from the
 * decoder is wrapped by invalid_args, so each failure reads as "invalid args `key` for command
 * `cmd`: reason". Decoders build only the reason, through type_mismatch or invalid_value, and
 * to_list reports the first item it refuses. No state is kept between calls.
 */
#include "webshell/arguments.h"

#include <cmath>
#include <limits>

namespace webshell {

std::string invalid_args(std::string_view cmd, std::string_view key, std::string_view reason) {
  std::string out = "invalid args `";
  out.append(key).append("` for command `").append(cmd).append("`: ").append(reason);
  return out;
}

std::string missing_key(std::string_view cmd, std::string_view key) {
  std::string out = "command ";
  out.append(cmd).append(" missing required key ").append(key);
  return out;
}

std::string bytes_payload(std::string_view cmd, std::string_view key) {
  std::string out = "command ";
  out.append(cmd).append(" expected a value for key ").append(key);
  out.append(" but the IPC call used a bytes payload");
  return out;
}

// Names the JSON type that was found and, for scalars, its value. Strings go through dump, so they
// keep their JSON quotes, as in "invalid type: string "abc", expected u32". Arrays and objects are
// named without their content.
std::string type_mismatch(const Json& found, std::string_view expected) {
  std::string what;
  switch (found.type()) {
    case Json::value_t::null:
      what = "null";
      break;
    case Json::value_t::boolean:
      what = std::string("boolean `") + (found.get<bool>() ? "true" : "false") + "`";
      break;
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
      what = "integer `" + found.dump() + "`";
      break;
    case Json::value_t::number_float:
      what = "floating point `" + found.dump() + "`";
      break;
    case Json::value_t::string:
      what = "string " + found.dump();
      break;
    case Json::value_t::array:
      what = "sequence";
      break;
    case Json::value_t::object:
      what = "map";
      break;
    // Any other JSON type, such as binary, is named only as "value".
    default:
      what = "value";
      break;
  }
  std::string out = "invalid type: " + what + ", expected ";
  out.append(expected);
  return out;
}

// This is called only for integers outside a range, which is why "integer" is fixed in the text.
// For example, -1 read as u32 gives "invalid value: integer `-1`, expected u32".
std::string invalid_value(const Json& found, std::string_view expected) {
  std::string out = "invalid value: integer `" + found.dump() + "`, expected ";
  out.append(expected);
  return out;
}

std::string missing_field(std::string_view field) {
  std::string out = "missing field `";
  out.append(field).append("`");
  return out;
}

std::string unknown_variant(std::string_view found, std::string_view expected) {
  std::string out = "unknown variant `";
  out.append(found).append("`, expected ").append(expected);
  return out;
}

namespace {

// An integer within [low, high], or the refusal that names `expected`.
common::Result<std::int64_t> to_integer(const Json& v, std::int64_t low, std::int64_t high,
                                        std::string_view expected) {
  // Unsigned is tested first because the library's integer test is also true for unsigned values,
  // and a value above the int64 range would not fit. Negatives are stored as signed, so only the
  // upper bound applies here. Every caller passes a non-negative high, so the cast keeps its
  // value.
  if (v.is_number_unsigned()) {
    auto n = v.get<std::uint64_t>();
    if (n > static_cast<std::uint64_t>(high)) return common::make_error(invalid_value(v, expected));
    return static_cast<std::int64_t>(n);
  }
  if (v.is_number_integer()) {
    auto n = v.get<std::int64_t>();
    if (n < low || n > high) return common::make_error(invalid_value(v, expected));
    return n;
  }
  // Floats are refused even when they are whole: 3.0 gives "invalid type: floating point `3.0`,
  // expected u32".
  return common::make_error(type_mismatch(v, expected));
}

}  // namespace

common::Result<std::string> to_text(const Json& v) {
  if (!v.is_string()) return common::make_error(type_mismatch(v, "a string"));
  return v.get<std::string>();
}

common::Result<bool> to_bool(const Json& v) {
  if (!v.is_boolean()) return common::make_error(type_mismatch(v, "a boolean"));
  return v.get<bool>();
}

common::Result<std::uint32_t> to_u32(const Json& v) {
  // The range 0 to 4294967295 is checked in int64, so the narrowing cast below cannot truncate.
  auto n = to_integer(v, 0, std::numeric_limits<std::uint32_t>::max(), "u32");
  if (!n) return common::make_error(n.error());
  return static_cast<std::uint32_t>(n.value());
}

common::Result<std::int32_t> to_i32(const Json& v) {
  auto n = to_integer(v, std::numeric_limits<std::int32_t>::min(),
                      std::numeric_limits<std::int32_t>::max(), "i32");
  if (!n) return common::make_error(n.error());
  return static_cast<std::int32_t>(n.value());
}

// Integers are accepted here too, converted to double.
common::Result<double> to_f64(const Json& v) {
  if (!v.is_number()) return common::make_error(type_mismatch(v, "f64"));
  double d = v.get<double>();
  if (!std::isfinite(d)) return common::make_error("invalid value: expected a finite number");
  return d;
}

common::Result<std::string> to_bytes(const Json& v) {
  // Each item must be an integer from 0 to 255, and an empty array gives an empty string. The
  // value 256 stops the list with "invalid value: integer `256`, expected u8".
  auto bytes = to_list<unsigned char>(v, [](const Json& b) -> common::Result<unsigned char> {
    auto n = to_integer(b, 0, 255, "u8");
    if (!n) return common::make_error(n.error());
    return static_cast<unsigned char>(n.value());
  });
  if (!bytes) return common::make_error(bytes.error());
  return std::string(bytes.value().begin(), bytes.value().end());
}

std::optional<std::uint32_t> channel_id(const Json& value) {
  if (!value.is_string()) return std::nullopt;
  const std::string& s = value.get_ref<const std::string&>();
  constexpr std::string_view prefix = "__CHANNEL__:";
  if (s.compare(0, prefix.size(), prefix) != 0) return std::nullopt;
  std::string digits = s.substr(prefix.size());
  // Nine digits at most keeps the id below 1000000000, inside u32, so stoul cannot overflow.
  // Leading zeros are accepted. "__CHANNEL__:42" gives 42, while "__CHANNEL__:" and
  // "__CHANNEL__:4a" give nothing.
  if (digits.empty() || digits.size() > 9) return std::nullopt;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  return static_cast<std::uint32_t>(std::stoul(digits));
}

common::Result<std::uint32_t> to_channel(const Json& value) {
  auto id = channel_id(value);
  if (!id) return common::make_error(type_mismatch(value, "a channel"));
  return *id;
}

const Json* arg_value(const Invoke& call, std::string_view key) {
  // A bytes payload, or JSON that is not an object, has no keys, so every key reads as absent
  // here. A present null is still returned as a value.
  if (call.payload.is_bytes || !call.payload.json.is_object()) return nullptr;
  auto it = call.payload.json.find(std::string(key));
  if (it == call.payload.json.end()) return nullptr;
  return &*it;
}

common::Result<const Json*> arg_required(const Invoke& call, std::string_view key) {
  // Bytes are checked before the lookup so that the error names the payload kind. A JSON payload
  // that is not an object falls through and is reported as a missing key.
  if (call.payload.is_bytes) {
    return common::make_error(invalid_args(call.cmd, key, bytes_payload(call.cmd, key)));
  }
  const Json* v = arg_value(call, key);
  if (v == nullptr)
    return common::make_error(invalid_args(call.cmd, key, missing_key(call.cmd, key)));
  return v;
}

common::Result<std::string> arg_string(const Invoke& call, std::string_view key) {
  return arg<std::string>(call, key, to_text);
}
common::Result<std::optional<std::string>> arg_opt_string(const Invoke& call,
                                                          std::string_view key) {
  // arg_opt returns an empty optional, not an error, for an absent key, a null or a bytes payload.
  // A present value of the wrong type is still an error.
  return arg_opt<std::string>(call, key, to_text);
}

common::Result<std::vector<std::string>> arg_strings(const Invoke& call,
                                                     std::initializer_list<std::string_view> keys) {
  std::vector<std::string> out;
  out.reserve(keys.size());
  // The loop stops at the first failing key, so later keys are not checked and no partial list is
  // returned.
  for (std::string_view key : keys) {
    auto v = arg_string(call, key);
    if (!v) return common::make_error(v.error());
    out.push_back(std::move(v).value());
  }
  return out;
}

common::Result<std::uint32_t> arg_u32(const Invoke& call, std::string_view key) {
  return arg<std::uint32_t>(call, key, to_u32);
}
common::Result<std::optional<std::uint32_t>> arg_opt_u32(const Invoke& call, std::string_view key) {
  return arg_opt<std::uint32_t>(call, key, to_u32);
}
common::Result<double> arg_f64(const Invoke& call, std::string_view key) {
  return arg<double>(call, key, to_f64);
}
common::Result<std::optional<double>> arg_opt_f64(const Invoke& call, std::string_view key) {
  return arg_opt<double>(call, key, to_f64);
}
common::Result<bool> arg_bool(const Invoke& call, std::string_view key) {
  return arg<bool>(call, key, to_bool);
}
common::Result<std::optional<bool>> arg_opt_bool(const Invoke& call, std::string_view key) {
  return arg_opt<bool>(call, key, to_bool);
}

common::Result<std::vector<std::string>> arg_string_list(const Invoke& call, std::string_view key) {
  // The reason for a refused item is reported under the list's key, for example "invalid args
  // `names` for command `c`: invalid type: integer `1`, expected a string".
  return arg<std::vector<std::string>>(
      call, key, [](const Json& v) { return to_list<std::string>(v, to_text); });
}

common::Result<std::vector<std::uint32_t>> arg_u32_list(const Invoke& call, std::string_view key) {
  return arg<std::vector<std::uint32_t>>(
      call, key, [](const Json& v) { return to_list<std::uint32_t>(v, to_u32); });
}

common::Result<std::string> arg_byte_list(const Invoke& call, std::string_view key) {
  return arg<std::string>(call, key, to_bytes);
}

}  // namespace webshell
