#pragma once
// The services' readers of sizes and positions, built on the shell's argument decoder (which this
// header brings along for them).
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "webshell/arguments.h"

namespace webshell::services {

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
