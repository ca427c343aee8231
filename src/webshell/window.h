#pragma once
// A native window with one web view, owned by the shell and found by its label. No GTK here: the
// product reaches its windows through these methods; the shell's own code reaches the widgets
// through native_window.h.
#include <cstdint>
#include <memory>
#include <string>

#include "webshell/app.h"
#include "webshell/context.h"

namespace webshell {

struct NativeWidgets;

class Window {
 public:
  Window(std::uint64_t id, std::string label, WindowConfig config, WindowHooks hooks);
  ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  // Unique for the life of the process: a later window with the same label has another id.
  std::uint64_t id() const { return id_; }
  const std::string& label() const { return label_; }
  const std::string& webview_label() const { return label_; }
  const WindowConfig& config() const { return config_; }
  const WindowHooks& hooks() const { return hooks_; }
  std::uint64_t page_id() const { return page_id_; }

  // Un-minimises the window (one that is not minimised stays as it is), then gives it the focus,
  // which brings it to the front. Main thread.
  void present();

  // The widgets, for the shell's own code (see native_window.h).
  const NativeWidgets& native() const { return *native_; }

 private:
  friend class ShellApp;
  std::uint64_t id_;
  std::string label_;
  WindowConfig config_;
  WindowHooks hooks_;
  std::unique_ptr<NativeWidgets> native_;
  std::uint64_t page_id_ = 0;
};

// The label rule: letters and digits of any script, "-", "/", ":" and "_"; not empty.
bool is_valid_window_label(const std::string& label);

// Where the shell serves the embedded assets.
constexpr const char* kAssetScheme = "webshell";
constexpr const char* kAssetOrigin = "webshell://localhost";

// The address a window loads: "http"-prefixed texts are web addresses (parsed, normal form),
// anything else a path of the embedded assets.
common::Result<std::string> resolve_window_address(const std::string& url);

}  // namespace webshell
