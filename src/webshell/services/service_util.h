#pragma once
// Small pieces that several core services share.
#include <cstdint>
#include <cstdio>
#include <exception>
#include <string>

#include "common/result.h"
#include "webshell/app.h"
#include "webshell/native_window.h"

namespace webshell::services {

// Whether a page load is still shown in some window. Main thread only.
inline bool page_alive(App& app, std::uint64_t page_id) {
  for (Window* w : app.windows()) {
    if (w->page_id() == page_id) return true;
  }
  return false;
}

inline common::Result<Window*> find_window(App& app, const std::string& label) {
  Window* w = app.window(label);
  if (w == nullptr) return common::make_error("window `" + label + "` not found");
  return w;
}

inline common::Result<Window*> find_webview(App& app, const std::string& label) {
  Window* w = app.window(label);
  if (w == nullptr) return common::make_error("webview `" + label + "` not found");
  return w;
}

// Answers the call with the error and reports that the call was handled.
inline bool fail(Invoke& call, const std::string& error) {
  call.responder->reject(error);
  return true;
}

inline bool done(Invoke& call, Json value = nullptr) {
  call.responder->resolve(std::move(value));
  return true;
}

// Runs fn from a GTK callback: nothing may be thrown through GTK.
template <typename F>
void guarded(const char* what, F&& fn) noexcept {
  try {
    fn();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "webshell: %s failed: %s\n", what, e.what());
  } catch (...) {
    std::fprintf(stderr, "webshell: %s failed\n", what);
  }
}

}  // namespace webshell::services
