#pragma once
// Every place where the shell works around a habit of WebKitGTK or GTK, each with its reason, so
// that the rest of the shell reads straight. Main thread only.
#include <webkit2/webkit2.h>

#include <string>
#include <utility>
#include <vector>

#include "webshell/context.h"

namespace webshell {

// The engine reads WEBKIT_DISABLE_DMABUF_RENDERER once, when the first web context is made: set
// before that, unless the user's environment already sets it. Without a GPU the DMABUF renderer's
// EGL set-up only costs start-up time and memory.
void disable_dmabuf_renderer_by_default();

// Hardware acceleration "never": on machines without a GPU the accelerated path falls back to
// software anyway, paints later and takes more memory. Developer extras stay off whatever the
// window's `devtools` asks: the shell is built without its web inspector, so that request has no
// visible effect.
void apply_web_view_settings(WebKitSettings* settings, const WindowConfig& config);

// The handler is registered in an isolated script world and the relay injected in the top frame
// only, in that world: in the default world every subframe, also a cross-origin one, would see
// the handler and its messages would look like the top page's.
void register_bridge_handler(WebKitUserContentManager* ucm, const char* name, const char* world);
void add_relay_script(WebKitUserContentManager* ucm, const std::string& source, const char* world);

// The reply's value is made in the context WebKit gave the message, never in one of the shell's
// own: each JavaScript context has a virtual machine with its own table of atom strings, and a
// reply converted in a second machine on this thread leaves strings that are freed against the
// other table (seen as crashes in StringImpl::destroy and allocator panics when pages go).
void return_reply_text(WebKitScriptMessageReply* reply, JSCContext* message_context,
                       const std::string& text);

// Once response headers are set, WebKit ignores webkit_uri_scheme_response_set_content_type: the
// type must be among the headers too (the asset server puts it there).
void set_scheme_response_headers(WebKitURISchemeResponse* response,
                                 const std::vector<std::pair<std::string, std::string>>& headers,
                                 const std::string& mime);

// The download's destination is reported as a "file://" URI, not a path. Empty when none is known.
std::string download_destination_path(WebKitDownload* download);

// Cancelling an http(s) download once it has started is racy: the server may still get the
// request. Such downloads are decided before any request: the relay hands download links to the
// shell (downloads.cpp, download_link), and only allowed ones are started.

}  // namespace webshell
