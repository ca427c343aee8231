#pragma once
// One page call as the shell hands it to a plugin, a core service or the product's command handler.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "webshell/context.h"

namespace webshell {

// The answer channel of one call: exactly one answer goes back; later ones are ignored.
// Safe to use from any thread: the answer is carried to the main thread.
class Responder {
 public:
  virtual ~Responder() = default;
  virtual void resolve(Json value) = 0;
  virtual void reject(std::string error) = 0;
  // Answers with a value already written as JSON text (keeps its members' order).
  virtual void resolve_json_text(std::string text) { resolve(Json::parse(text, nullptr, false)); }
  void answer(common::Result<Json> result) {
    if (result.ok()) resolve(std::move(result).value());
    else reject(result.error());
  }
};
using ResponderPtr = std::shared_ptr<Responder>;

struct Payload {
  bool is_bytes = false;
  Json json = Json::object();  // when not bytes
  std::string bytes;           // when bytes
};

struct Invoke {
  std::string cmd;  // the call key exactly as the page sent it
  Payload payload;
  std::string window_label;
  std::string webview_label;
  Caller caller;
  std::uint64_t page_id = 0;  // one page load of one web view: resources and channels belong to it
  ResponderPtr responder;
};

// The bridge's argument rules, shared by every command that takes arguments.
// A present JSON string is the value; anything else is the "invalid args" error text.
common::Result<std::string> arg_string(const Invoke& call, std::string_view key);
// An optional string argument: absent or null is nothing; any other non-string is the error text.
common::Result<std::optional<std::string>> arg_opt_string(const Invoke& call, std::string_view key);
// The raw JSON value of an argument; nothing when the key is absent (or the payload is not an object).
const Json* arg_value(const Invoke& call, std::string_view key);
// "invalid args `key` for command `cmd`: reason"
std::string invalid_args(std::string_view cmd, std::string_view key, std::string_view reason);
// The decoder's text for a JSON value of the wrong type, e.g. "invalid type: null, expected a string".
std::string type_mismatch(const Json& found, std::string_view expected);

}  // namespace webshell
