#pragma once
// What a product hands the shell at start: configuration, assets, grants and page scripts.
// The shell reads it; it never knows which product built it.
#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/result.h"
#include "common/url.h"

namespace webshell {

using Json = nlohmann::json;

struct WindowConfig {
  std::string label = "main";
  bool create = true;
  std::string url = "index.html";
  std::string title = "webshell";
  double width = 800.0;
  double height = 600.0;
  std::optional<double> x, y;
  std::optional<double> min_width, min_height, max_width, max_height;
  bool center = false;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool visible = true;
  bool focus = true;
  bool focusable = true;
  bool decorations = true;
  // Off: the web view never opens a file dropped on it as a page; the drop still reaches the
  // page's own drag-and-drop handlers.
  bool drag_drop_enabled = true;
  // A request only: the shell is built without its web inspector, so developer tools stay off
  // whatever is asked (see apply_web_view_settings in webkit_quirks.h).
  std::optional<bool> devtools;
  bool fullscreen = false;
  bool maximized = false;
  bool transparent = false;
  bool always_on_top = false;
  bool always_on_bottom = false;
  bool visible_on_all_workspaces = false;
  bool content_protected = false;
  bool skip_taskbar = false;
  bool shadow = true;
  bool zoom_hotkeys_enabled = false;
  std::optional<std::string> theme;  // "light", "dark" or unset (follow the system)
  std::optional<std::string> user_agent;
};

struct SecurityConfig {
  std::optional<std::string> csp;
  std::optional<std::string> dev_csp;
  bool freeze_prototype = false;
  bool allow_script_additions = true;  // nonces and digests appended to script-src
  bool allow_style_additions = true;   // ... and to style-src
};

struct AppConfig {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::vector<WindowConfig> windows;
  bool global_page_api = true;
  SecurityConfig security;
  std::string dev_url;
  std::string frontend_dist;
  std::vector<std::string> icons;
  Json plugins = Json::object();  // per-plugin settings, e.g. plugins["updater"]
};

struct PackageInfo {
  std::string name;
  std::string version;
  std::string authors;
  std::string description;
  std::string package_name;
};

struct Icon {
  const std::uint8_t* rgba = nullptr;  // rows from the top, 8 bits per channel
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// The embedded assets: exact-key lookup of Brotli-compressed bytes, decompressed per call.
class AssetSource {
 public:
  virtual ~AssetSource() = default;
  virtual void setup() {}
  // Plain bytes of the asset, or nothing (also when it does not decompress). A key without a
  // leading
  // "/" is made absolute first.
  virtual std::optional<std::string> get(std::string_view key) const = 0;
  virtual std::vector<std::pair<std::string_view, std::string_view>> iter() const = 0;
  // Script digests for every page first, then the page's own.
  virtual std::vector<std::string> csp_hashes(std::string_view html_key) const = 0;
};

// Who is calling: a page of the embedded assets, or a page of some web origin.
struct Caller {
  bool local = false;
  std::optional<common::Origin> origin;  // set when not local and the origin is a tuple origin
};

// Decides every page call. Implemented by the product's context.
class Authority {
 public:
  virtual ~Authority() = default;
  // Nothing when admitted, else the refusal text for the page.
  virtual std::optional<std::string> admit_call(std::string_view key, std::string_view window_label,
                                                std::string_view webview_label,
                                                const Caller& caller) const = 0;
  virtual void record_window_origin(const std::string& window_label, const common::Url& url) = 0;
  virtual void forget_window_origin(const std::string& window_label) = 0;
  // The opener scope for pages: ok, or the error text for the page.
  virtual common::Result<void> check_open_url(std::string_view url,
                                              const std::optional<std::string>& with) const = 0;
};

struct Context {
  AppConfig config;
  std::unique_ptr<AssetSource> assets;
  Icon default_icon;
  std::optional<Icon> app_icon;
  PackageInfo package;
  bool direct_message_path = true;
  std::shared_ptr<Authority> authority;
  std::vector<std::string_view> page_scripts;  // in injection order
};

// The package-type marker of the executable: address and length of a three-letter text that a
// packaging step may rewrite in place. Defined by the product's generated context ("UNK" until
// then).
struct PackageTypeMarker {
  const char* text;
  std::uint64_t length;
};

}  // namespace webshell
