#include "webshell/webkit_quirks.h"

#include <libsoup/soup.h>

namespace webshell {

void disable_dmabuf_renderer_by_default() {
  g_setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", FALSE);
}

void apply_web_view_settings(WebKitSettings* settings, const WindowConfig& config) {
  // The policy is set for every window, whatever its config asks.
  webkit_settings_set_hardware_acceleration_policy(settings,
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  // The user agent is optional; when the config has none, the engine's default agent stays in
  // place.
  if (config.user_agent) webkit_settings_set_user_agent(settings, config.user_agent->c_str());
}

void register_bridge_handler(WebKitUserContentManager* ucm, const char* name, const char* world) {
  webkit_user_content_manager_register_script_message_handler_with_reply(ucm, name, world);
}

void add_relay_script(WebKitUserContentManager* ucm, const std::string& source, const char* world) {
  // Injected at document start so the relay runs before the page's own scripts; the two null lists
  // put no URL limits on it.
  WebKitUserScript* script = webkit_user_script_new_for_world(
      source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world, nullptr, nullptr);
  webkit_user_content_manager_add_script(ucm, script);
  // The content manager keeps its own reference, so this one is released at once.
  webkit_user_script_unref(script);
}

void return_reply_text(WebKitScriptMessageReply* reply, JSCContext* message_context,
                       const std::string& text) {
  // The string is built in the message's own context, passed in by the caller, and this reference
  // is dropped once the reply holds the value.
  JSCValue* v = jsc_value_new_string(message_context, text.c_str());
  webkit_script_message_reply_return_value(reply, v);
  g_object_unref(v);
}

void set_scheme_response_headers(WebKitURISchemeResponse* response,
                                 const std::vector<std::pair<std::string, std::string>>& headers,
                                 const std::string& mime) {
  // Appending keeps repeated header names, so two entries with the same name both reach the
  // response.
  SoupMessageHeaders* out = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : headers) {
    soup_message_headers_append(out, name.c_str(), value.c_str());
  }
  // The response takes over the header object, which is why it is not freed here.
  webkit_uri_scheme_response_set_http_headers(response, out);
  webkit_uri_scheme_response_set_content_type(response, mime.c_str());
}

std::string download_destination_path(WebKitDownload* download) {
  const char* dest = webkit_download_get_destination(download);
  // A null or empty destination gives an empty string.
  if (dest == nullptr || *dest == '\0') return {};
  // Anything not starting with "file:" is returned unchanged, so a value that is already a path,
  // such as "/tmp/a.zip", passes straight through.
  if (!g_str_has_prefix(dest, "file:")) return dest;
  gchar* path = g_filename_from_uri(dest, nullptr, nullptr);
  std::string out = path ? path : "";
  g_free(path);
  return out;
}

}  // namespace webshell
