#pragma once
// A native window with one web view, owned by the shell and found by its label.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <string>

#include "webshell/app.h"
#include "webshell/context.h"

namespace webshell {

class Window {
 public:
  Window(std::string label, WindowConfig config, WindowHooks hooks)
      : label_(std::move(label)), config_(std::move(config)), hooks_(std::move(hooks)) {}
  const std::string& label() const { return label_; }
  const std::string& webview_label() const { return label_; }
  const WindowConfig& config() const { return config_; }
  const WindowHooks& hooks() const { return hooks_; }
  GtkWindow* gtk_window() const { return window_; }
  WebKitWebView* web_view() const { return view_; }
  WebKitUserContentManager* content_manager() const { return ucm_; }
  std::uint64_t page_id() const { return page_id_; }

 private:
  friend class ShellApp;
  std::string label_;
  WindowConfig config_;
  WindowHooks hooks_;
  GtkWindow* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  WebKitUserContentManager* ucm_ = nullptr;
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
