/*
 * Builds the error texts for page-call arguments and reads named arguments out of a call's JSON
 * payload. arg_value is the shared lookup. It returns a pointer into the payload's object, or null
 * when the payload is bytes, is not an object or lacks the key. arg_string and arg_opt_string
 * build on it. The first treats a bytes payload or a missing key as an error. The second treats an
 * absent key and a null value alike as no value. Type errors are built by type_mismatch and then
 * wrapped by invalid_args with the key and the command.
 */
#include "webshell/invoke.h"

#include <string>

namespace webshell {

std::string invalid_args(std::string_view cmd, std::string_view key, std::string_view reason) {
  std::string out = "invalid args `";
  out.append(key).append("` for command `").append(cmd).append("`: ").append(reason);
  return out;
}

// Strings are shown through dump, so they keep their JSON quotes and escapes: a found "abc" gives
// `invalid type: string "abc", expected a string`.
std::string type_mismatch(const Json& found, std::string_view expected) {
  std::string what;
  switch (found.type()) {
    case Json::value_t::null: what = "null"; break;
    case Json::value_t::boolean: what = std::string("boolean `") + (found.get<bool>() ? "true" : "false") + "`"; break;
    case Json::value_t::number_integer: what = "integer `" + found.dump() + "`"; break;
    case Json::value_t::number_unsigned: what = "integer `" + found.dump() + "`"; break;
    case Json::value_t::number_float: what = "floating point `" + found.dump() + "`"; break;
    case Json::value_t::string: what = "string " + found.dump(); break;
    case Json::value_t::array: what = "sequence"; break;
    case Json::value_t::object: what = "map"; break;
    default: what = "value"; break;
  }
  std::string out = "invalid type: " + what + ", expected ";
  out.append(expected);
  return out;
}

const Json* arg_value(const Invoke& call, std::string_view key) {
  // The pointer returned points into call.payload.json, so it stays valid only while that payload
  // is unchanged.
  if (call.payload.is_bytes || !call.payload.json.is_object()) return nullptr;
  auto it = call.payload.json.find(std::string(key));
  if (it == call.payload.json.end()) return nullptr;
  return &*it;
}

common::Result<std::string> arg_string(const Invoke& call, std::string_view key) {
  if (call.payload.is_bytes) {
    return common::make_error(invalid_args(
        call.cmd, key,
        "command " + call.cmd + " expected a value for key " + std::string(key) +
            " but the IPC call used a bytes payload"));
  }
  const Json* v = arg_value(call, key);
  if (v == nullptr) {
    return common::make_error(
        invalid_args(call.cmd, key, "command " + call.cmd + " missing required key " + std::string(key)));
  }
  if (!v->is_string()) return common::make_error(invalid_args(call.cmd, key, type_mismatch(*v, "a string")));
  return v->get<std::string>();
}

common::Result<std::optional<std::string>> arg_opt_string(const Invoke& call, std::string_view key) {
  const Json* v = arg_value(call, key);
  if (v == nullptr || v->is_null()) return std::optional<std::string>();
  if (!v->is_string()) return common::make_error(invalid_args(call.cmd, key, type_mismatch(*v, "a string")));
  return std::optional<std::string>(v->get<std::string>());
}

}  // namespace webshell
