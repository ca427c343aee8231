#pragma once
// The one answer of a page call, carried back through WebKit on the main thread.
#include <webkit2/webkit2.h>

#include <atomic>
#include <cstdint>
#include <string>

#include "webshell/invoke.h"
#include "webshell/main_loop.h"

namespace webshell {

class ReplyResponder : public Responder {
 public:
  // `context` is the one of the message answered: the reply's value is made there. `loop` is
  // shared, so a responder that a detached thread frees after the shell has gone is still safe.
  ReplyResponder(MainLoopPtr loop, WebKitScriptMessageReply* reply, std::int64_t id,
                 JSCContext* context);
  ~ReplyResponder() override;
  void resolve(Json value) override;
  void reject(std::string error) override;
  void resolve_json_text(std::string text) override;
  // Answers so that the relay drops the call: the page hears nothing.
  void drop();

 private:
  void deliver(std::string text);
  MainLoopPtr loop_;
  WebKitScriptMessageReply* reply_;
  JSCContext* context_;
  std::int64_t id_;
  std::atomic<bool> answered_{false};
};

}  // namespace webshell
