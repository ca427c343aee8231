#pragma once
// The GTK widgets behind a Window, for the shell's own code only (the product includes window.h).
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "webshell/window.h"

namespace webshell {

struct NativeWidgets {
  GtkWindow* window = nullptr;
  WebKitWebView* view = nullptr;
  // One per window: a script message carries no web view, so its manager tells the window.
  WebKitUserContentManager* ucm = nullptr;
};

inline GtkWindow* gtk_window_of(const Window* w) { return w->native().window; }
inline WebKitWebView* web_view_of(const Window* w) { return w->native().view; }

}  // namespace webshell
