/*
 * Posts work to the GLib default main context. The function is boxed on the heap, run once and
 * then freed by the destroy callback.
 */
#include "webshell/main_loop.h"

#include <glib.h>

#include <cstdio>
#include <exception>

namespace webshell {

bool MainLoop::post(std::function<void()> fn) {
  if (!running_) return false;
  auto* boxed = new std::function<void()>(std::move(fn));
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        auto* f = static_cast<std::function<void()>*>(data);
        // An exception is logged and swallowed, so it never unwinds through GLib's C frames.
        try {
          (*f)();
        } catch (const std::exception& e) {
          std::fprintf(stderr, "webshell: main-thread work failed: %s\n", e.what());
        }
        return G_SOURCE_REMOVE;
      },
      boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
  return true;
}

}  // namespace webshell
