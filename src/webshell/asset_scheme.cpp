// The asset scheme: registering it and answering its requests for the shell's own pages only.
// What a path answers (types, policies) is asset_protocol.cpp.
#include <libsoup/soup.h>

#include <string>
#include <string_view>

#include "webshell/asset_protocol.h"
#include "webshell/navigation_policy.h"
#include "webshell/shell_app.h"
#include "webshell/webkit_quirks.h"

namespace webshell {

namespace {

void refuse(WebKitURISchemeRequest* request) {
  GError* err = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED, "forbidden");
  webkit_uri_scheme_request_finish_error(request, err);
  g_error_free(err);
}

// Pages of other origins can reach the scheme (CORS only blocks the answer): the handler refuses
// them itself. The view's page is the one the request belongs to: a frame or an element of a
// remote page has that page there, and a navigation into the assets has its own asset address
// there only when the navigation policy let it through as one of ours.
bool from_own_page(WebKitURISchemeRequest* request) {
  WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
  const char* shown = view ? webkit_web_view_get_uri(view) : nullptr;
  auto page = common::parse_url(shown ? shown : "");
  if (!page || !is_asset_url(page.value())) return false;
  SoupMessageHeaders* in = webkit_uri_scheme_request_get_http_headers(request);
  const char* origin = in ? soup_message_headers_get_one(in, "Origin") : nullptr;
  if (origin != nullptr && std::string_view(origin) != kAssetOrigin) return false;
  const char* referer = in ? soup_message_headers_get_one(in, "Referer") : nullptr;
  if (referer != nullptr && *referer != '\0') {
    auto ref = common::parse_url(referer);
    if (!ref || !is_asset_url(ref.value())) return false;
  }
  return true;
}

}  // namespace

void ShellApp::register_asset_scheme(WebKitWebContext* ctx) {
  webkit_web_context_register_uri_scheme(ctx, kAssetScheme, on_asset_request, this, nullptr);
  // Secure and CORS-enabled: the pages are a secure context, so storage works.
  WebKitSecurityManager* sec = webkit_web_context_get_security_manager(ctx);
  webkit_security_manager_register_uri_scheme_as_secure(sec, kAssetScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(sec, kAssetScheme);
}

void ShellApp::on_asset_request(WebKitURISchemeRequest* request, gpointer self) {
  static_cast<ShellApp*>(self)->serve_asset_request(request);
}

void ShellApp::serve_asset_request(WebKitURISchemeRequest* request) {
  if (!from_own_page(request)) {
    refuse(request);
    return;
  }
  const char* path = webkit_uri_scheme_request_get_path(request);
  AssetResponse res;
  if (context_.assets) {
    res = serve_asset(*context_.assets, context_.config.security, path ? path : "");
  } else {
    res.status = 500;
    res.mime = "text/plain";
    res.headers.emplace_back("Content-Type", "text/plain");
    res.body = "no assets";
  }
  // The stream reads the body in place; the body goes with the stream.
  auto* body = new std::string(std::move(res.body));
  GInputStream* stream = g_memory_input_stream_new_from_data(
      body->data(), static_cast<gssize>(body->size()), [](gpointer) {});
  g_object_set_data_full(G_OBJECT(stream), "webshell-body", body,
                         [](gpointer p) { delete static_cast<std::string*>(p); });
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(body->size()));
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(res.status), nullptr);
  set_scheme_response_headers(response, res.headers, res.mime);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

}  // namespace webshell
