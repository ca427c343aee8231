#pragma once
// Argument readers shared by the core services. Each gives the value or the "invalid args" text
// of the call, in the same words as arg_string.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "webshell/invoke.h"

namespace webshell::services {

// The argument's JSON value, or the "missing required key" text (also for a bytes payload).
common::Result<const Json*> arg_required(const Invoke& call, std::string_view key);

common::Result<std::uint32_t> arg_u32(const Invoke& call, std::string_view key);
// Absent or null is nothing.
common::Result<std::optional<std::uint32_t>> arg_opt_u32(const Invoke& call, std::string_view key);
common::Result<double> arg_f64(const Invoke& call, std::string_view key);
common::Result<std::optional<double>> arg_opt_f64(const Invoke& call, std::string_view key);
common::Result<bool> arg_bool(const Invoke& call, std::string_view key);
common::Result<std::optional<bool>> arg_opt_bool(const Invoke& call, std::string_view key);
common::Result<std::vector<std::string>> arg_string_list(const Invoke& call, std::string_view key);
common::Result<std::vector<std::uint32_t>> arg_u32_list(const Invoke& call, std::string_view key);
// A list of numbers 0-255.
common::Result<std::string> arg_byte_list(const Invoke& call, std::string_view key);

// The decoders for one JSON value; the error is the reason part of the "invalid args" text.
common::Result<std::uint32_t> to_u32(const Json& v);
common::Result<double> to_f64(const Json& v);

// `{type:"Logical"|"Physical", width, height}` and `{type, x, y}`.
struct SizeArg {
  bool physical = false;
  double width = 0;
  double height = 0;
};
struct PositionArg {
  bool physical = false;
  double x = 0;
  double y = 0;
};
common::Result<SizeArg> to_size_arg(const Json& v);
common::Result<PositionArg> to_position_arg(const Json& v);
common::Result<SizeArg> arg_size(const Invoke& call, std::string_view key);
// Absent or null is nothing.
common::Result<std::optional<PositionArg>> arg_opt_position(const Invoke& call,
                                                            std::string_view key);

// A number as a page would write it: "800", "1.5".
std::string number_text(double d);

// X11 keeps window sizes and positions in 16 bits and GDK quietly cuts larger ones down: refuse
// them with an answer instead.
constexpr double kMaxWindowExtent = 32767;
// A size of 1 to kMaxWindowExtent logical pixels per side; the reason text when not.
std::optional<std::string> check_window_size(double width, double height);

}  // namespace webshell::services
