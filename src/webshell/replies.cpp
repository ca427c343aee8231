#include "webshell/replies.h"

#include <utility>

#include "webshell/bridge_message.h"
#include "webshell/webkit_quirks.h"

namespace webshell {

ReplyResponder::ReplyResponder(MainLoopPtr loop, WebKitScriptMessageReply* reply, std::int64_t id,
                               JSCContext* context)
    : loop_(std::move(loop)),
      reply_(webkit_script_message_reply_ref(reply)),
      context_(JSC_CONTEXT(g_object_ref(context))),
      id_(id) {}

ReplyResponder::~ReplyResponder() {
  // Every call is answered; one that a service forgot gets an error rather than hanging.
  if (!answered_.exchange(true))
    deliver(encode_reply_error(id_, "the call ended without an answer"));
  WebKitScriptMessageReply* reply = reply_;
  JSCContext* context = context_;
  if (loop_->is_main_thread()) {
    webkit_script_message_reply_unref(reply);
    g_object_unref(context);
  } else {
    // Once the loop has ended both go with the process.
    loop_->post([reply, context] {
      webkit_script_message_reply_unref(reply);
      g_object_unref(context);
    });
  }
}

void ReplyResponder::resolve(Json value) {
  if (answered_.exchange(true)) return;
  deliver(encode_reply_ok(id_, value));
}

void ReplyResponder::reject(std::string error) {
  if (answered_.exchange(true)) return;
  deliver(encode_reply_error(id_, error));
}

void ReplyResponder::resolve_json_text(std::string text) {
  if (answered_.exchange(true)) return;
  deliver("{\"id\":" + std::to_string(id_) + ",\"ok\":true,\"value\":" + text + "}");
}

void ReplyResponder::drop() {
  if (answered_.exchange(true)) return;
  deliver(encode_reply_drop());
}

void ReplyResponder::deliver(std::string text) {
  WebKitScriptMessageReply* reply = webkit_script_message_reply_ref(reply_);
  JSCContext* context = JSC_CONTEXT(g_object_ref(context_));
  auto send = [reply, context, text = std::move(text)] {
    return_reply_text(reply, context, text);
    webkit_script_message_reply_unref(reply);
    g_object_unref(context);
  };
  if (loop_->is_main_thread()) {
    send();
  } else if (!loop_->post(std::move(send))) {
    // The loop has ended: the context stays with the process rather than go on a wrong thread.
    webkit_script_message_reply_unref(reply);
  }
}

}  // namespace webshell
