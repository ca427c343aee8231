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
    if (result.ok())
      resolve(std::move(result).value());
    else
      reject(result.error());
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

}  // namespace webshell
