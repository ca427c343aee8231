#include "webshell/services/service_args.h"

#include <cmath>
#include <limits>

namespace webshell::services {

namespace {

common::Error bad(const Invoke& call, std::string_view key, std::string reason) {
  return common::make_error(invalid_args(call.cmd, key, reason));
}

template <typename T, typename F>
common::Result<T> required(const Invoke& call, std::string_view key, F decode) {
  auto v = arg_required(call, key);
  if (!v) return common::make_error(v.error());
  auto out = decode(*v.value());
  if (!out) return bad(call, key, out.error());
  return std::move(out).value();
}

template <typename T, typename F>
common::Result<std::optional<T>> optional(const Invoke& call, std::string_view key, F decode) {
  const Json* v = arg_value(call, key);
  if (v == nullptr || v->is_null()) return std::optional<T>();
  auto out = decode(*v);
  if (!out) return bad(call, key, out.error());
  return std::optional<T>(std::move(out).value());
}

common::Result<bool> to_bool(const Json& v) {
  if (!v.is_boolean()) return common::make_error(type_mismatch(v, "a boolean"));
  return v.get<bool>();
}

common::Result<std::string> to_text(const Json& v) {
  if (!v.is_string()) return common::make_error(type_mismatch(v, "a string"));
  return v.get<std::string>();
}

template <typename T, typename F>
common::Result<std::vector<T>> to_list(const Json& v, F decode) {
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

common::Result<bool> read_physical(const Json& v) {
  auto t = v.find("type");
  if (t == v.end()) return false;  // untagged values are logical
  if (!t->is_string()) return common::make_error(type_mismatch(*t, "`Logical` or `Physical`"));
  const auto& s = t->get_ref<const std::string&>();
  if (s == "Logical") return false;
  if (s == "Physical") return true;
  return common::make_error("unknown variant `" + s + "`, expected `Logical` or `Physical`");
}

common::Result<double> field_f64(const Json& v, const char* name) {
  auto f = v.find(name);
  if (f == v.end()) return common::make_error(std::string("missing field `") + name + "`");
  auto d = to_f64(*f);
  if (!d) return common::make_error(d.error());
  return d.value();
}

}  // namespace

common::Result<const Json*> arg_required(const Invoke& call, std::string_view key) {
  if (call.payload.is_bytes) {
    return bad(call, key,
               "command " + call.cmd + " expected a value for key " + std::string(key) +
                   " but the IPC call used a bytes payload");
  }
  const Json* v = arg_value(call, key);
  if (v == nullptr)
    return bad(call, key, "command " + call.cmd + " missing required key " + std::string(key));
  return v;
}

common::Result<std::uint32_t> to_u32(const Json& v) {
  if (v.is_number_unsigned()) {
    auto n = v.get<std::uint64_t>();
    if (n > std::numeric_limits<std::uint32_t>::max()) {
      return common::make_error("invalid value: integer `" + v.dump() + "`, expected u32");
    }
    return static_cast<std::uint32_t>(n);
  }
  if (v.is_number_integer()) {
    auto n = v.get<std::int64_t>();
    if (n < 0 || n > static_cast<std::int64_t>(std::numeric_limits<std::uint32_t>::max())) {
      return common::make_error("invalid value: integer `" + v.dump() + "`, expected u32");
    }
    return static_cast<std::uint32_t>(n);
  }
  return common::make_error(type_mismatch(v, "u32"));
}

common::Result<double> to_f64(const Json& v) {
  if (!v.is_number()) return common::make_error(type_mismatch(v, "f64"));
  double d = v.get<double>();
  if (!std::isfinite(d)) return common::make_error("invalid value: expected a finite number");
  return d;
}

common::Result<std::uint32_t> arg_u32(const Invoke& call, std::string_view key) {
  return required<std::uint32_t>(call, key, to_u32);
}
common::Result<std::optional<std::uint32_t>> arg_opt_u32(const Invoke& call, std::string_view key) {
  return optional<std::uint32_t>(call, key, to_u32);
}
common::Result<double> arg_f64(const Invoke& call, std::string_view key) {
  return required<double>(call, key, to_f64);
}
common::Result<std::optional<double>> arg_opt_f64(const Invoke& call, std::string_view key) {
  return optional<double>(call, key, to_f64);
}
common::Result<bool> arg_bool(const Invoke& call, std::string_view key) {
  return required<bool>(call, key, to_bool);
}
common::Result<std::optional<bool>> arg_opt_bool(const Invoke& call, std::string_view key) {
  return optional<bool>(call, key, to_bool);
}

common::Result<std::vector<std::string>> arg_string_list(const Invoke& call, std::string_view key) {
  return required<std::vector<std::string>>(
      call, key, [](const Json& v) { return to_list<std::string>(v, to_text); });
}

common::Result<std::vector<std::uint32_t>> arg_u32_list(const Invoke& call, std::string_view key) {
  return required<std::vector<std::uint32_t>>(
      call, key, [](const Json& v) { return to_list<std::uint32_t>(v, to_u32); });
}

common::Result<std::string> arg_byte_list(const Invoke& call, std::string_view key) {
  return required<std::string>(call, key, [](const Json& v) -> common::Result<std::string> {
    if (!v.is_array()) return common::make_error(type_mismatch(v, "a sequence"));
    std::string out;
    out.reserve(v.size());
    for (const auto& b : v) {
      auto n = to_u32(b);
      if (!n || n.value() > 255) {
        if (b.is_number_integer())
          return common::make_error("invalid value: integer `" + b.dump() + "`, expected u8");
        return common::make_error(type_mismatch(b, "u8"));
      }
      out.push_back(static_cast<char>(n.value()));
    }
    return out;
  });
}

std::string number_text(double d) {
  if (std::floor(d) == d && std::fabs(d) < 1e15) return std::to_string(static_cast<long long>(d));
  return Json(d).dump();
}

common::Result<SizeArg> to_size_arg(const Json& v) {
  if (!v.is_object()) return common::make_error(type_mismatch(v, "a size"));
  auto physical = read_physical(v);
  if (!physical) return common::make_error(physical.error());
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
  return required<SizeArg>(call, key, to_size_arg);
}

common::Result<std::optional<PositionArg>> arg_opt_position(const Invoke& call,
                                                            std::string_view key) {
  return optional<PositionArg>(call, key, to_position_arg);
}

std::optional<std::string> check_window_size(double width, double height) {
  auto fits = [](double d) { return d >= 1 && d <= kMaxWindowExtent; };
  if (fits(width) && fits(height)) return std::nullopt;
  return "a window size is 1 to 32767 pixels per side, not " + number_text(width) + "x" +
         number_text(height);
}

}  // namespace webshell::services
