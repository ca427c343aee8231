/*
 * Decodes size and position objects from call arguments. The unit tag is read first, then each
 * numeric field in turn, and the first failure becomes the error. number_text and
 * check_window_size word size limits the way a page wrote the numbers.
 */
#include "webshell/services/service_args.h"

#include <cmath>

namespace webshell::services {

namespace {

common::Result<bool> read_physical(const Json& v) {
  auto t = v.find("type");
  if (t == v.end()) return false;  // untagged values are logical
  constexpr const char* kUnits = "`Logical` or `Physical`";
  // A present tag must be a string that is exactly one of the two names, so "logical" in lower
  // case is an unknown variant.
  if (!t->is_string()) return common::make_error(type_mismatch(*t, kUnits));
  const auto& s = t->get_ref<const std::string&>();
  if (s == "Logical") return false;
  if (s == "Physical") return true;
  return common::make_error(unknown_variant(s, kUnits));
}

common::Result<double> field_f64(const Json& v, const char* name) {
  auto f = v.find(name);
  if (f == v.end()) return common::make_error(missing_field(name));
  return to_f64(*f);
}

}  // namespace

std::string number_text(double d) {
  // Whole numbers below 1e15 fit a long long exactly and print without a fraction, so 800.0 gives
  // "800"; others go through the JSON printer, e.g. 1.5 gives "1.5".
  if (std::floor(d) == d && std::fabs(d) < 1e15) return std::to_string(static_cast<long long>(d));
  return Json(d).dump();
}

common::Result<SizeArg> to_size_arg(const Json& v) {
  if (!v.is_object()) return common::make_error(type_mismatch(v, "a size"));
  auto physical = read_physical(v);
  if (!physical) return common::make_error(physical.error());
  // Width is read before height, so an object missing both reports width.
  auto w = field_f64(v, "width");
  if (!w) return common::make_error(w.error());
  auto h = field_f64(v, "height");
  if (!h) return common::make_error(h.error());
  return SizeArg{physical.value(), w.value(), h.value()};
}

common::Result<PositionArg> to_position_arg(const Json& v) {
  if (!v.is_object()) return common::make_error(type_mismatch(v, "a position"));
  auto physical = read_physical(v);
  if (!physical) return common::make_error(physical.error());
  auto x = field_f64(v, "x");
  if (!x) return common::make_error(x.error());
  auto y = field_f64(v, "y");
  if (!y) return common::make_error(y.error());
  return PositionArg{physical.value(), x.value(), y.value()};
}

common::Result<SizeArg> arg_size(const Invoke& call, std::string_view key) {
  return arg<SizeArg>(call, key, to_size_arg);
}

common::Result<std::optional<PositionArg>> arg_opt_position(const Invoke& call,
                                                            std::string_view key) {
  return arg_opt<PositionArg>(call, key, to_position_arg);
}

std::optional<std::string> check_window_size(double width, double height) {
  // NaN fails both comparisons and is refused like 0 or 40000; the message shows both sides, e.g.
  // "not 0x600".
  auto fits = [](double d) { return d >= 1 && d <= kMaxWindowExtent; };
  if (fits(width) && fits(height)) return std::nullopt;
  return "a window size is 1 to 32767 pixels per side, not " + number_text(width) + "x" +
         number_text(height);
}

}  // namespace webshell::services
