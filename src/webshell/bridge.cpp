// Page calls: the relay and page scripts of a window, then per call its decoding, the bridge key,
// admission and routing to a plugin, a core service or the product's handler.
#include <cstdio>
#include <exception>
#include <memory>
#include <optional>
#include <string>

#include "common/text.h"
#include "webshell/bridge_message.h"
#include "webshell/navigation_policy.h"
#include "webshell/replies.h"
#include "webshell/shell_app.h"
#include "webshell/webkit_quirks.h"

namespace webshell {

namespace {

constexpr const char* kHandlerName = "webshell";
constexpr const char* kRelayWorld = "webshell-relay";
// The relay's own message for a download link clicked in a window whose downloads the shell
// decides.
constexpr const char* kDownloadLinkCall = "__webshell_download__";

}  // namespace

WebKitUserContentManager* ShellApp::make_content_manager(const Window& w) {
  WebKitUserContentManager* ucm = webkit_user_content_manager_new();
  register_bridge_handler(ucm, kHandlerName, kRelayWorld);
  g_signal_connect(ucm, "script-message-with-reply-received::webshell",
                   G_CALLBACK(on_script_message_received), this);
  std::string relay(embedded_script("bridge_relay.js"));
  common::replace_all(relay, "\"__WEBSHELL_BRIDGE_KEY__\"", Json(bridge_key_).dump());
  if (w.hooks().on_download_request) common::replace_all(relay, "__WEBSHELL_DOWNLOADS__", "shell");
  add_relay_script(ucm, relay, kRelayWorld);
  std::string page = page_world_scripts(w);
  WebKitUserScript* page_script =
      webkit_user_script_new(page.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(ucm, page_script);
  webkit_user_script_unref(page_script);
  return ucm;
}

std::string ShellApp::page_world_scripts(const Window& w) const {
  Json meta = {{"currentWindow", {{"label", w.label()}}},
               {"currentWebview", {{"windowLabel", w.label()}, {"label", w.webview_label()}}}};
  std::string out(embedded_script("bridge_page.js"));
  common::replace_all(out, "__WEBSHELL_METADATA__", meta.dump());
  out += "\n;\n";
  for (const auto& p : plugins_) {
    for (const auto& s : p->page_scripts(*this)) {
      out += s;
      out += "\n;\n";
    }
  }
  if (context_.config.global_page_api) {
    for (auto s : context_.page_scripts) {
      out.append(s);
      out += "\n;\n";
    }
  }
  return out;
}

gboolean ShellApp::on_script_message_received(WebKitUserContentManager* ucm, JSCValue* value,
                                              WebKitScriptMessageReply* reply, gpointer self) {
  auto* app = static_cast<ShellApp*>(self);
  Window* w = app->window_for_content_manager(ucm);
  if (w == nullptr) return FALSE;
  app->handle_script_message(w, value, reply);
  return TRUE;
}

void ShellApp::handle_script_message(Window* w, JSCValue* value, WebKitScriptMessageReply* reply) {
  std::string text;
  if (jsc_value_is_string(value)) {
    gchar* s = jsc_value_to_string(value);
    text = s ? s : "";
    g_free(s);
  }
  JSCContext* context = jsc_value_get_context(value);
  auto decoded = decode_bridge_message(text);
  if (!decoded) {
    auto responder = std::make_shared<ReplyResponder>(loop_, reply, 0, context);
    responder->reject("invalid bridge message: " + decoded.error());
    return;
  }
  BridgeMessage msg = std::move(decoded).value();
  auto responder = std::make_shared<ReplyResponder>(loop_, reply, msg.id, context);
  if (!bridge_keys_equal(msg.key, bridge_key_)) {
    std::fprintf(stderr, "webshell: dropped a page call with a wrong bridge key (window %s)\n",
                 w->label().c_str());
    responder->drop();
    return;
  }
  // The relay's own messages never come from the page, and the page's never reach their handling:
  // a page that sends the relay's key meets it as any unknown command.
  if (msg.own) {
    if (msg.cmd == kDownloadLinkCall && !msg.problem) download_link(w, msg.payload);
    responder->resolve(nullptr);
    return;
  }
  Invoke call;
  call.cmd = std::move(msg.cmd);
  call.payload = std::move(msg.payload);
  call.window_label = w->label();
  call.webview_label = w->webview_label();
  call.caller = caller_for(w, msg.href);
  call.page_id = w->page_id_;
  call.responder = responder;
  std::optional<std::string> refusal;
  if (context_.authority) {
    refusal = context_.authority->admit_call(call.cmd, call.window_label, call.webview_label,
                                             call.caller);
  } else if (!call.caller.local) {
    refusal = "Command " + call.cmd + " not allowed by ACL";
  }
  if (refusal) {
    responder->reject(*refusal);
    return;
  }
  if (msg.problem) {
    responder->reject(*msg.problem);
    return;
  }
  try {
    route(call);
  } catch (const std::exception& e) {
    responder->reject(std::string("internal error: ") + e.what());
  }
}

// The caller's origin comes from WebKit (the relay's location and the view's committed address),
// never from data the page supplies.
Caller ShellApp::caller_for(Window* w, const std::string& href) const {
  Caller c;
  auto doc = common::parse_url(href);
  const char* view_uri = webkit_web_view_get_uri(w->native_->view);
  auto view = common::parse_url(view_uri ? view_uri : "");
  if (!doc || !view) return c;
  bool doc_local = is_asset_url(doc.value());
  bool view_local = is_asset_url(view.value());
  auto doc_origin = common::origin_of(doc.value());
  auto view_origin = common::origin_of(view.value());
  // The document that sent the call and the page the view shows must agree.
  if (doc_local != view_local) return c;
  if (doc_local) {
    c.local = true;
    return c;
  }
  if (!doc_origin || !view_origin || *doc_origin != *view_origin) return c;
  c.origin = doc_origin;
  return c;
}

void ShellApp::route(Invoke& call) {
  CallKey key = split_call_key(call.cmd);
  if (key.is_plugin) {
    Plugin* p = plugin(key.module);
    if (p == nullptr) {
      call.responder->reject("plugin " + key.module + " not found");
      return;
    }
    if (!p->invoke(*this, key.command, call)) {
      call.responder->reject("Command " + key.command + " not found");
    }
    return;
  }
  if (!handler_ || !handler_(*this, call))
    call.responder->reject("Command " + call.cmd + " not found");
}

void ShellApp::send_to_page(std::uint64_t page_id, std::uint32_t callback_id, Json message) {
  Json push = {{"callback", callback_id}, {"payload", std::move(message)}};
  std::string text = push.dump(-1, ' ', false, Json::error_handler_t::replace);
  // The relay hands pushes to the page's callback in the order they are evaluated.
  auto deliver = [this, page_id, text = std::move(text)] {
    for (auto& [label, w] : windows_) {
      if (w->page_id_ != page_id) continue;
      std::string script = "window.__webshellRelayPush(" + Json(text).dump() + ")";
      webkit_web_view_evaluate_javascript(w->native_->view, script.c_str(), -1, kRelayWorld,
                                          nullptr, nullptr, nullptr, nullptr);
    }
  };
  if (is_main_thread()) {
    deliver();
  } else {
    post(std::move(deliver));
  }
}

}  // namespace webshell
