// Windows: the label and address rules, creating a window with its web view, its signals, closing.
#include <utility>

#include "webshell/navigation_policy.h"
#include "webshell/shell_app.h"
#include "webshell/webkit_quirks.h"

namespace webshell {

namespace {

// Key under which each GtkWindow stores a copy of its label, so the destroy handler can find the
// window's entry from the widget alone.
constexpr const char* kLabelKey = "webshell-label";

}  // namespace

// The native widgets start empty; create_window fills in the content manager, view and window.
Window::Window(std::uint64_t id, std::string label, WindowConfig config, WindowHooks hooks)
    : id_(id),
      label_(std::move(label)),
      config_(std::move(config)),
      hooks_(std::move(hooks)),
      native_(std::make_unique<NativeWidgets>()) {}

Window::~Window() = default;

void Window::present() {
  // Deiconifying first brings a minimized window back before it is raised and focused.
  gtk_window_deiconify(native_->window);
  gtk_window_present(native_->window);
}

// A label must be non-empty valid UTF-8 made of letters or digits in any script or one of - / : _,
// so "main" and "über-1" pass while "a b" fails at the space.
bool is_valid_window_label(const std::string& label) {
  if (label.empty()) return false;
  const gchar* p = label.c_str();
  const gchar* end = p + label.size();
  // Validity is checked first because g_utf8_get_char and g_utf8_next_char assume well-formed
  // input.
  if (!g_utf8_validate(p, static_cast<gssize>(label.size()), nullptr)) return false;
  while (p < end) {
    gunichar c = g_utf8_get_char(p);
    if (!(g_unichar_isalnum(c) || c == '-' || c == '/' || c == ':' || c == '_')) return false;
    p = g_utf8_next_char(p);
  }
  return true;
}

common::Result<std::string> resolve_window_address(const std::string& url) {
  // Any address beginning with "http" is parsed as an absolute URL and returned in normalized
  // form; a parse failure returns the parser's error.
  if (url.size() >= 4 && url.compare(0, 4, "http") == 0) {
    auto parsed = common::parse_url(url);
    if (!parsed) return common::make_error(parsed.error());
    return parsed->href();
  }
  static const auto base = common::parse_url(std::string(kAssetOrigin) + "/");
  // Relative addresses resolve against the asset origin, so "index.html" becomes "<asset
  // origin>/index.html".
  auto resolved = common::parse_url(url, &base.value());
  // The resolved form is used only if it is still an asset URL with no query or fragment.
  if (resolved && is_asset_url(resolved.value()) && !resolved->query && !resolved->fragment) {
    return resolved->href();
  }
  // Anything with its own scheme, host, query or fragment still stays among the assets.
  std::string path = url;
  while (!path.empty() && path.front() == '/') path.erase(0, 1);
  // Leading slashes are removed and everything except '/' is percent-escaped, so "/a b?x=1"
  // becomes "<asset origin>/a%20b%3Fx%3D1".
  gchar* escaped = g_uri_escape_string(path.c_str(), "/", FALSE);
  std::string out = std::string(kAssetOrigin) + "/" + escaped;
  g_free(escaped);
  return out;
}

Window* ShellApp::window(const std::string& label) {
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second.get();
}

std::vector<Window*> ShellApp::windows() {
  std::vector<Window*> out;
  // Windows come back in label order, the order of the map.
  for (auto& [label, w] : windows_) out.push_back(w.get());
  return out;
}

// A linear search over all windows; null when the view belongs to no registered window.
Window* ShellApp::window_for_view(WebKitWebView* view) {
  for (auto& [label, w] : windows_) {
    if (w->native_->view == view) return w.get();
  }
  return nullptr;
}

Window* ShellApp::window_by_id(std::uint64_t id) {
  for (auto& [label, w] : windows_) {
    if (w->id_ == id) return w.get();
  }
  return nullptr;
}

Window* ShellApp::window_for_content_manager(WebKitUserContentManager* ucm) {
  for (auto& [label, w] : windows_) {
    if (w->native_->ucm == ucm) return w.get();
  }
  return nullptr;
}

common::Result<Window*> ShellApp::create_window(const WindowConfig& config, WindowHooks hooks) {
  // All checks come before anything is built, so a rejected config creates no window, widget or
  // id.
  if (!is_main_thread()) return common::make_error("windows are created on the main thread");
  if (!running()) return common::make_error("the event loop has ended");
  if (!is_valid_window_label(config.label)) {
    return common::make_error("invalid window label `" + config.label +
                              "`: only letters, digits, `-`, `/`, `:` and `_` are allowed");
  }
  if (windows_.count(config.label)) {
    return common::make_error("a window with the label `" + config.label + "` already exists");
  }
  auto address = resolve_window_address(config.url);
  if (!address) return common::make_error(address.error());

  // Ids are taken only by windows that passed every check.
  auto owned = std::make_unique<Window>(next_window_id_++, config.label, config, std::move(hooks));
  Window* w = owned.get();
  NativeWidgets& n = *w->native_;
  // The content manager must exist before the view, since it is a construction property of the
  // view; window_destroyed later releases it.
  n.ucm = make_content_manager(*w);
  // Every view shares the one web context made in setup.
  n.view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_,
                                        "user-content-manager", n.ucm, nullptr));
  apply_web_view_settings(webkit_web_view_get_settings(n.view), config);

  n.window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(n.window, config.title.c_str());
  int width = static_cast<int>(config.width);
  int height = static_cast<int>(config.height);
  gtk_window_set_default_size(n.window, width, height);
  // A non-resizable window is held at the configured size through the view's size request.
  if (!config.resizable) gtk_widget_set_size_request(GTK_WIDGET(n.view), width, height);
  gtk_window_set_resizable(n.window, config.resizable);
  gtk_window_set_decorated(n.window, config.decorations);
  gtk_window_set_deletable(n.window, config.closable);
  gtk_window_set_keep_above(n.window, config.always_on_top);
  gtk_window_set_keep_below(n.window, config.always_on_bottom);
  gtk_window_set_skip_taskbar_hint(n.window, config.skip_taskbar);
  gtk_window_set_accept_focus(n.window, config.focusable);
  gtk_window_set_focus_on_map(n.window, config.focus);
  // Centering wins over a position; a position is applied only when both x and y are set,
  // otherwise the window manager places the window.
  if (config.center) {
    gtk_window_set_position(n.window, GTK_WIN_POS_CENTER);
  } else if (config.x && config.y) {
    gtk_window_move(n.window, static_cast<int>(*config.x), static_cast<int>(*config.y));
  }
  gtk_container_add(GTK_CONTAINER(n.window), GTK_WIDGET(n.view));

  // The window owns this copy of the label and frees it with g_free when it is destroyed.
  g_object_set_data_full(G_OBJECT(n.window), kLabelKey, g_strdup(config.label.c_str()), g_free);
  // Every handler gets the ShellApp as its user data.
  g_signal_connect(n.window, "destroy", G_CALLBACK(on_window_destroy), this);
  g_signal_connect(n.view, "load-changed", G_CALLBACK(on_load_changed), this);
  g_signal_connect(n.view, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(n.view, "close", G_CALLBACK(on_view_close), this);

  w->page_id_ = new_page();
  // The window is registered before the load starts, so lookups from the view's signals find it.
  windows_[config.label] = std::move(owned);
  webkit_web_view_load_uri(n.view, address.value().c_str());
  if (config.maximized) gtk_window_maximize(n.window);
  if (config.fullscreen) gtk_window_fullscreen(n.window);
  if (config.visible) {
    gtk_widget_show_all(GTK_WIDGET(n.window));
    if (config.focus) gtk_window_present(n.window);
  } else {
    // A hidden window still shows its view, so the content is already visible once the window
    // itself is presented.
    gtk_widget_show(GTK_WIDGET(n.view));
  }
  return w;
}

void ShellApp::on_window_destroy(GtkWidget* widget, gpointer self) {
  const char* label = static_cast<const char*>(g_object_get_data(G_OBJECT(widget), kLabelKey));
  // A window without a stored label gets no cleanup here.
  if (label) static_cast<ShellApp*>(self)->window_destroyed(label);
}

void ShellApp::window_destroyed(const std::string& label) {
  auto it = windows_.find(label);
  // An unknown label, as on a second destroy signal, does nothing.
  if (it == windows_.end()) return;
  // The page id is read before erasing, because erasing destroys the Window.
  std::uint64_t page = it->second->page_id_;
  if (it->second->native_->ucm) g_object_unref(it->second->native_->ucm);
  windows_.erase(it);
  drop_page(page);
  if (context_.authority) context_.authority->forget_window_origin(label);
  // Closing the last window while the loop runs ends gtk_main, so run returns.
  if (windows_.empty() && running()) gtk_main_quit();
}

// A page's window.close(): the view asks, the window goes.
void ShellApp::on_view_close(WebKitWebView* view, gpointer) {
  GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view));
  // Destroying the toplevel fires the destroy signal, which runs the window cleanup above.
  if (GTK_IS_WINDOW(top)) gtk_widget_destroy(top);
}

gboolean ShellApp::on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                    WebKitPolicyDecisionType type, gpointer self) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    // Other decisions, such as responses, are left to WebKit's default handling.
    return FALSE;
  }
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  WebKitURIRequest* req = webkit_navigation_action_get_request(action);
  const char* target = req ? webkit_uri_request_get_uri(req) : nullptr;
  const char* shown = webkit_web_view_get_uri(view);
  Window* w = static_cast<ShellApp*>(self)->window_for_view(view);
  Navigation n;
  n.target = target ? target : "";
  n.shown = shown ? shown : "";
  n.redirect = webkit_navigation_action_is_redirect(action);
  // Drops count as allowed when the view has no registered window.
  n.file_drops = w == nullptr || w->config().drag_drop_enabled;
  // An allowed navigation returns FALSE so WebKit proceeds; a refused one is ignored and TRUE
  // stops further handling.
  if (navigation_allowed(n)) return FALSE;
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

}  // namespace webshell
