#include "webshell/shell.h"

#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "webshell/asset_protocol.h"
#include "webshell/bridge_message.h"
#include "webshell/download_names.h"
#include "webshell/runtime.h"
#include "webshell/services/core_services.h"
#include "webshell/window.h"

namespace webshell {

namespace {

constexpr const char* kHandlerName = "webshell";
constexpr const char* kRelayWorld = "webshell-relay";
// The relay's own message for a download link clicked in a window whose downloads the shell decides.
constexpr const char* kDownloadLinkCall = "__webshell_download__";

std::string random_key() {
  unsigned char raw[24];
  randombytes_buf(raw, sizeof raw);
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (unsigned char c : raw) {
    out.push_back(hex[c >> 4]);
    out.push_back(hex[c & 15]);
  }
  return out;
}

void replace_all(std::string& text, std::string_view token, std::string_view with) {
  for (size_t at = text.find(token); at != std::string::npos; at = text.find(token, at + with.size())) {
    text.replace(at, token.size(), with);
  }
}

std::vector<std::string> read_cmdline() {
  std::vector<std::string> args;
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string arg;
  while (std::getline(in, arg, '\0')) args.push_back(arg);
  return args;
}

bool is_asset_url(const common::Url& url) {
  return url.scheme == kAssetScheme && url.host && *url.host == "localhost";
}

}  // namespace

bool is_valid_window_label(const std::string& label) {
  if (label.empty()) return false;
  const gchar* p = label.c_str();
  const gchar* end = p + label.size();
  if (!g_utf8_validate(p, static_cast<gssize>(label.size()), nullptr)) return false;
  while (p < end) {
    gunichar c = g_utf8_get_char(p);
    if (!(g_unichar_isalnum(c) || c == '-' || c == '/' || c == ':' || c == '_')) return false;
    p = g_utf8_next_char(p);
  }
  return true;
}

common::Result<std::string> resolve_window_address(const std::string& url) {
  if (url.size() >= 4 && url.compare(0, 4, "http") == 0) {
    auto parsed = common::parse_url(url);
    if (!parsed) return common::make_error(parsed.error());
    return parsed->href();
  }
  static const auto base = common::parse_url(std::string(kAssetOrigin) + "/");
  auto resolved = common::parse_url(url, &base.value());
  if (resolved && is_asset_url(resolved.value()) && !resolved->query && !resolved->fragment) {
    return resolved->href();
  }
  // Anything with its own scheme, host, query or fragment still stays among the assets.
  std::string path = url;
  while (!path.empty() && path.front() == '/') path.erase(0, 1);
  gchar* escaped = g_uri_escape_string(path.c_str(), "/", FALSE);
  std::string out = std::string(kAssetOrigin) + "/" + escaped;
  g_free(escaped);
  return out;
}

std::optional<std::uint32_t> channel_id(const Json& value) {
  if (!value.is_string()) return std::nullopt;
  const std::string& s = value.get_ref<const std::string&>();
  constexpr std::string_view prefix = "__CHANNEL__:";
  if (s.compare(0, prefix.size(), prefix) != 0) return std::nullopt;
  std::string digits = s.substr(prefix.size());
  if (digits.empty() || digits.size() > 9) return std::nullopt;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  return static_cast<std::uint32_t>(std::stoul(digits));
}

class ShellApp;

// Carries the one answer of a page call back through WebKit, on the main thread.
class ReplyResponder : public Responder {
 public:
  // `context` is the one of the message answered: the reply's value is made there (see deliver).
  ReplyResponder(ShellApp* app, WebKitScriptMessageReply* reply, std::int64_t id,
                 JSCContext* context)
      : app_(app),
        reply_(webkit_script_message_reply_ref(reply)),
        context_(JSC_CONTEXT(g_object_ref(context))),
        id_(id) {}
  ~ReplyResponder() override;
  void resolve(Json value) override {
    if (answered_.exchange(true)) return;
    deliver(encode_reply_ok(id_, value));
  }
  void reject(std::string error) override {
    if (answered_.exchange(true)) return;
    deliver(encode_reply_error(id_, error));
  }
  void resolve_json_text(std::string text) override {
    if (answered_.exchange(true)) return;
    deliver("{\"id\":" + std::to_string(id_) + ",\"ok\":true,\"value\":" + text + "}");
  }
  void drop() {
    if (answered_.exchange(true)) return;
    deliver(encode_reply_drop());
  }

 private:
  void deliver(std::string text);
  ShellApp* app_;
  WebKitScriptMessageReply* reply_;
  JSCContext* context_;
  std::int64_t id_;
  std::atomic<bool> answered_{false};
};

class ShellApp : public App, public Shell {
 public:
  ShellApp(Context context, std::vector<std::unique_ptr<Plugin>> plugins, CommandHandler handler)
      : context_(std::move(context)), handler_(std::move(handler)), runtime_(4),
        main_thread_(std::this_thread::get_id()), bridge_key_(random_key()) {
    for (auto& p : core_services()) add_plugin(std::move(p));
    for (auto& p : plugins) add_plugin(std::move(p));
    std::error_code ec;
    exe_path_ = std::filesystem::read_symlink("/proc/self/exe", ec).string();
    args_ = read_cmdline();
  }

  ~ShellApp() override { runtime_.shutdown(); }

  void set_dmabuf_renderer(bool on) { dmabuf_renderer_ = on; }

  common::Result<void> setup() {
    if (!gtk_init_check(nullptr, nullptr)) return common::make_error("cannot open the display");
    web_context_ = make_web_context();
    if (context_.default_icon.rgba != nullptr) {
      GdkPixbuf* icon = gdk_pixbuf_new_from_data(
          context_.default_icon.rgba, GDK_COLORSPACE_RGB, TRUE, 8,
          static_cast<int>(context_.default_icon.width), static_cast<int>(context_.default_icon.height),
          static_cast<int>(context_.default_icon.width * 4), nullptr, nullptr);
      gtk_window_set_default_icon(icon);
      g_object_unref(icon);
    }
    if (context_.assets) context_.assets->setup();
    for (auto& p : plugins_) {
      auto r = p->setup(*this);
      if (!r) return common::make_error("plugin " + p->name() + ": " + r.error());
    }
    return {};
  }

  // ---- Shell ----
  int run() override {
    running_ = true;
    g_idle_add(
        [](gpointer self) -> gboolean {
          static_cast<ShellApp*>(self)->create_configured_windows();
          return G_SOURCE_REMOVE;
        },
        this);
    gtk_main();
    running_ = false;
    runtime_.shutdown();
    if (setup_failed_) std::exit(101);
    if (restart_) {
      std::vector<char*> argv;
      for (auto& a : args_) argv.push_back(a.data());
      argv.push_back(nullptr);
      if (!exe_path_.empty()) execv(exe_path_.c_str(), argv.data());
      std::fprintf(stderr, "webshell: restart failed: %s\n", g_strerror(errno));
    }
    return exit_code_;
  }
  App& app() override { return *this; }

  // ---- App ----
  const Context& context() const override { return context_; }
  bool is_main_thread() const override { return std::this_thread::get_id() == main_thread_; }
  bool running() const override { return running_; }

  bool post(std::function<void()> fn) override {
    if (!running_) return false;
    auto* boxed = new std::function<void()>(std::move(fn));
    g_main_context_invoke_full(
        nullptr, G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          auto* f = static_cast<std::function<void()>*>(data);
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

  void spawn(std::function<void()> task) override { runtime_.spawn(std::move(task)); }

  Window* window(const std::string& label) override {
    auto it = windows_.find(label);
    return it == windows_.end() ? nullptr : it->second.get();
  }

  std::vector<Window*> windows() override {
    std::vector<Window*> out;
    for (auto& [label, w] : windows_) out.push_back(w.get());
    return out;
  }

  common::Result<Window*> create_window(const WindowConfig& config, WindowHooks hooks) override;

  std::shared_ptr<ResourceTable> resources(std::uint64_t page_id) override {
    std::lock_guard<std::mutex> lock(pages_mu_);
    // A page that has gone gets a table of its own that nobody keeps: what is added to it goes at once.
    if (!live_pages_.count(page_id)) return std::make_shared<ResourceTable>();
    auto& slot = pages_[page_id];
    if (!slot) slot = std::make_shared<ResourceTable>();
    return slot;
  }

  void send_to_page(std::uint64_t page_id, std::uint32_t callback_id, Json message) override {
    Json push = {{"callback", callback_id}, {"payload", std::move(message)}};
    std::string text = push.dump(-1, ' ', false, Json::error_handler_t::replace);
    auto deliver = [this, page_id, text = std::move(text)] {
      for (auto& [label, w] : windows_) {
        if (w->page_id_ != page_id) continue;
        std::string script = "window.__webshellRelayPush(" + Json(text).dump() + ")";
        webkit_web_view_evaluate_javascript(w->view_, script.c_str(), -1, kRelayWorld, nullptr,
                                            nullptr, nullptr, nullptr);
      }
    };
    if (is_main_thread()) deliver();
    else post(std::move(deliver));
  }

  void exit(int code) override {
    post([this, code] {
      exit_code_ = code;
      gtk_main_quit();
    });
  }

  void restart() override {
    post([this] {
      restart_ = true;
      gtk_main_quit();
    });
  }

  Plugin* plugin(const std::string& name) override {
    auto it = by_name_.find(name);
    return it == by_name_.end() ? nullptr : it->second;
  }

  // ---- internals used by callbacks ----
  void on_script_message(Window* w, JSCValue* value, WebKitScriptMessageReply* reply);
  void on_load_committed(Window* w) {
    std::uint64_t old = w->page_id_;
    w->page_id_ = new_page();
    drop_page(old);
  }
  std::uint64_t new_page() {
    std::lock_guard<std::mutex> lock(pages_mu_);
    std::uint64_t id = next_page_id_++;
    live_pages_.insert(id);
    return id;
  }
  void on_window_destroyed(const std::string& label) {
    auto it = windows_.find(label);
    if (it == windows_.end()) return;
    std::uint64_t page = it->second->page_id_;
    if (it->second->ucm_) g_object_unref(it->second->ucm_);
    windows_.erase(it);
    drop_page(page);
    if (context_.authority) context_.authority->forget_window_origin(label);
    if (windows_.empty() && running_) gtk_main_quit();
  }
  Window* window_for_view(WebKitWebView* view) {
    for (auto& [label, w] : windows_) {
      if (w->view_ == view) return w.get();
    }
    return nullptr;
  }
  void serve_scheme_request(WebKitURISchemeRequest* request);

 private:
  void add_plugin(std::unique_ptr<Plugin> p) {
    by_name_[p->name()] = p.get();
    plugins_.push_back(std::move(p));
  }

  void drop_page(std::uint64_t page_id) {
    std::shared_ptr<ResourceTable> gone;
    {
      std::lock_guard<std::mutex> lock(pages_mu_);
      live_pages_.erase(page_id);
      auto it = pages_.find(page_id);
      if (it != pages_.end()) {
        gone = std::move(it->second);
        pages_.erase(it);
      }
    }
    if (gone) gone->clear();
    // What the modules keep per page (listeners and the like) goes with the page, not on later calls.
    for (auto& p : plugins_) p->page_gone(*this, page_id);
  }

  WebKitWebContext* make_web_context();
  void create_configured_windows() {
    for (const auto& cfg : context_.config.windows) {
      if (!cfg.create) continue;
      auto r = create_window(cfg, {});
      if (!r) {
        std::fprintf(stderr, "error while setting up application: %s\n", r.error().c_str());
        setup_failed_ = true;
        gtk_main_quit();
        return;
      }
    }
  }
  Caller caller_for(Window* w, const std::string& href) const;
  void download_link(Window* w, const Payload& payload);
  void route(Invoke& call);
  std::string page_world_scripts(const Window& w) const;

  Context context_;
  std::vector<std::unique_ptr<Plugin>> plugins_;
  std::map<std::string, Plugin*> by_name_;
  CommandHandler handler_;
  TaskRuntime runtime_;
  std::thread::id main_thread_;
  std::string bridge_key_;
  std::atomic<bool> running_{false};
  WebKitWebContext* web_context_ = nullptr;
  std::map<std::string, std::unique_ptr<Window>> windows_;
  std::mutex pages_mu_;
  std::map<std::uint64_t, std::shared_ptr<ResourceTable>> pages_;
  std::set<std::uint64_t> live_pages_;
  std::uint64_t next_page_id_ = 1;
  std::string exe_path_;
  std::vector<std::string> args_;
  int exit_code_ = 0;
  bool restart_ = false;
  bool setup_failed_ = false;
  bool dmabuf_renderer_ = true;
};

ReplyResponder::~ReplyResponder() {
  // Every call is answered; one that a service forgot gets an error rather than hanging.
  if (!answered_.exchange(true)) deliver(encode_reply_error(id_, "the call ended without an answer"));
  WebKitScriptMessageReply* reply = reply_;
  JSCContext* context = context_;
  if (app_->is_main_thread()) {
    webkit_script_message_reply_unref(reply);
    g_object_unref(context);
  } else {
    // Once the loop has ended both go with the process.
    app_->post([reply, context] {
      webkit_script_message_reply_unref(reply);
      g_object_unref(context);
    });
  }
}

void ReplyResponder::deliver(std::string text) {
  // The value is made in the context WebKit gave the message, never in one of the shell's own: each
  // JavaScript context has a virtual machine with its own table of atom strings, and a reply
  // converted in a second machine on this thread leaves strings that are freed against the other
  // table (seen as crashes in StringImpl::destroy and allocator panics when pages go).
  WebKitScriptMessageReply* reply = webkit_script_message_reply_ref(reply_);
  JSCContext* context = JSC_CONTEXT(g_object_ref(context_));
  auto send = [reply, context, text = std::move(text)] {
    JSCValue* v = jsc_value_new_string(context, text.c_str());
    webkit_script_message_reply_return_value(reply, v);
    g_object_unref(v);
    webkit_script_message_reply_unref(reply);
    g_object_unref(context);
  };
  if (app_->is_main_thread()) {
    send();
  } else if (!app_->post(std::move(send))) {
    // The loop has ended: the context stays with the process rather than go on a wrong thread.
    webkit_script_message_reply_unref(reply);
  }
}

WebKitWebContext* ShellApp::make_web_context() {
  // Read by the engine when the first web context is made; the user's own value stays.
  if (!dmabuf_renderer_) g_setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", FALSE);
  WebKitWebContext* ctx = nullptr;
  const char* dir = std::getenv("WEBSHELL_WEBVIEW_DATA_DIR");
  if (dir != nullptr && *dir != '\0') {
    std::string data = std::string(dir) + "/data";
    std::string cache = std::string(dir) + "/cache";
    WebKitWebsiteDataManager* mgr = webkit_website_data_manager_new(
        "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
    ctx = webkit_web_context_new_with_website_data_manager(mgr);
    g_object_unref(mgr);
  } else {
    ctx = webkit_web_context_new();
  }
  webkit_web_context_register_uri_scheme(
      ctx, kAssetScheme,
      [](WebKitURISchemeRequest* request, gpointer self) {
        static_cast<ShellApp*>(self)->serve_scheme_request(request);
      },
      this, nullptr);
  WebKitSecurityManager* sec = webkit_web_context_get_security_manager(ctx);
  webkit_security_manager_register_uri_scheme_as_secure(sec, kAssetScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(sec, kAssetScheme);

  g_signal_connect(ctx, "download-started", G_CALLBACK(+[](WebKitWebContext*, WebKitDownload* d, gpointer self) {
    auto* app = static_cast<ShellApp*>(self);
    WebKitWebView* view = webkit_download_get_web_view(d);
    Window* w = view ? app->window_for_view(view) : nullptr;
    if (w == nullptr || !w->hooks().on_download_request) return;
    std::string label = w->label();
    g_object_set_data_full(G_OBJECT(d), "webshell-window", g_strdup(label.c_str()), g_free);
    g_signal_connect(d, "decide-destination", G_CALLBACK(+[](WebKitDownload* d, gchar* suggested, gpointer self) -> gboolean {
      auto* app = static_cast<ShellApp*>(self);
      const char* label = static_cast<const char*>(g_object_get_data(G_OBJECT(d), "webshell-window"));
      Window* w = label ? app->window(label) : nullptr;
      WebKitURIRequest* req = webkit_download_get_request(d);
      DownloadRequest r;
      r.url = req ? webkit_uri_request_get_uri(req) : "";
      const char* dl = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
      gchar* cwd = dl ? nullptr : g_get_current_dir();
      std::string folder = dl ? dl : cwd;
      g_free(cwd);
      const char* asked = static_cast<const char*>(g_object_get_data(G_OBJECT(d), "webshell-name"));
      std::string name = download_file_name(asked ? asked : suggested ? suggested : "");
      r.destination = free_download_path(folder, name);
      bool allow = w == nullptr || !w->hooks().on_download_request ? true : w->hooks().on_download_request(*app, r);
      if (!allow) {
        webkit_download_cancel(d);
        return TRUE;
      }
      // The name is taken now, so that downloads that start together never share a file; the web
      // view then writes into the empty file reserved for it.
      auto reserved = reserve_download_path(folder, name);
      if (!reserved) {
        std::fprintf(stderr, "webshell: download not saved: %s\n", reserved.error().c_str());
        webkit_download_cancel(d);
        return TRUE;
      }
      g_object_set_data_full(G_OBJECT(d), "webshell-reserved", g_strdup(reserved.value().c_str()),
                             g_free);
      webkit_download_set_allow_overwrite(d, TRUE);
      webkit_download_set_destination(d, reserved.value().c_str());
      return TRUE;
    }), app);
    g_signal_connect(d, "failed", G_CALLBACK(+[](WebKitDownload* d, GError*, gpointer) {
      g_object_set_data(G_OBJECT(d), "webshell-failed", GINT_TO_POINTER(1));
      // A reservation the download never wrote into is not left behind.
      const char* reserved =
          static_cast<const char*>(g_object_get_data(G_OBJECT(d), "webshell-reserved"));
      struct stat st;
      if (reserved && lstat(reserved, &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0)
        unlink(reserved);
    }), nullptr);
    g_signal_connect(d, "finished", G_CALLBACK(+[](WebKitDownload* d, gpointer self) {
      auto* app = static_cast<ShellApp*>(self);
      const char* label = static_cast<const char*>(g_object_get_data(G_OBJECT(d), "webshell-window"));
      Window* w = label ? app->window(label) : nullptr;
      if (w == nullptr || !w->hooks().on_download_finish) return;
      DownloadFinish f;
      WebKitURIRequest* req = webkit_download_get_request(d);
      f.url = req ? webkit_uri_request_get_uri(req) : "";
      f.success = g_object_get_data(G_OBJECT(d), "webshell-failed") == nullptr;
      const char* dest = webkit_download_get_destination(d);
      if (dest != nullptr && *dest != '\0') {
        if (g_str_has_prefix(dest, "file:")) {
          gchar* path = g_filename_from_uri(dest, nullptr, nullptr);
          if (path) f.path = std::string(path);
          g_free(path);
        } else {
          f.path = std::string(dest);
        }
      }
      w->hooks().on_download_finish(*app, f);
    }), app);
  }), this);
  return ctx;
}

void ShellApp::serve_scheme_request(WebKitURISchemeRequest* request) {
  // Pages of other origins can reach the scheme; only our own pages get answers. The view's page is
  // the one the request belongs to: a frame or an element of a remote page has that page there, and
  // a navigation into the assets has its own asset address there only when the navigation policy
  // let it through as one of ours.
  WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
  const char* shown = view ? webkit_web_view_get_uri(view) : nullptr;
  auto page = common::parse_url(shown ? shown : "");
  if (!page || !is_asset_url(page.value())) {
    GError* err = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED, "forbidden");
    webkit_uri_scheme_request_finish_error(request, err);
    g_error_free(err);
    return;
  }
  SoupMessageHeaders* in = webkit_uri_scheme_request_get_http_headers(request);
  const char* origin = in ? soup_message_headers_get_one(in, "Origin") : nullptr;
  if (origin != nullptr && std::string_view(origin) != kAssetOrigin) {
    GError* err = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED, "forbidden");
    webkit_uri_scheme_request_finish_error(request, err);
    g_error_free(err);
    return;
  }
  const char* referer = in ? soup_message_headers_get_one(in, "Referer") : nullptr;
  if (referer != nullptr && *referer != '\0') {
    auto ref = common::parse_url(referer);
    if (!ref || !is_asset_url(ref.value())) {
      GError* err = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED, "forbidden");
      webkit_uri_scheme_request_finish_error(request, err);
      g_error_free(err);
      return;
    }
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
  auto* body = new std::string(std::move(res.body));
  GInputStream* stream = g_memory_input_stream_new_from_data(
      body->data(), static_cast<gssize>(body->size()), [](gpointer) {});
  g_object_set_data_full(G_OBJECT(stream), "webshell-body", body,
                         [](gpointer p) { delete static_cast<std::string*>(p); });
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(body->size()));
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(res.status), nullptr);
  SoupMessageHeaders* out = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : res.headers) soup_message_headers_append(out, name.c_str(), value.c_str());
  webkit_uri_scheme_response_set_http_headers(response, out);
  webkit_uri_scheme_response_set_content_type(response, res.mime.c_str());
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

std::string ShellApp::page_world_scripts(const Window& w) const {
  Json meta = {{"currentWindow", {{"label", w.label()}}},
               {"currentWebview", {{"windowLabel", w.label()}, {"label", w.webview_label()}}}};
  std::string bridge(embedded_script("bridge_page.js"));
  replace_all(bridge, "__WEBSHELL_METADATA__", meta.dump());
  std::string out = bridge;
  out += "\n;\n";
  for (const auto& p : plugins_) {
    for (const auto& s : p->page_scripts(*this)) {
      out += s;
      out += "\n;\n";
    }
  }
  if (context_.config.global_page_api) {
    for (auto s : context_.page_scripts) {
      out.append(s);
      out += "\n;\n";
    }
  }
  return out;
}

common::Result<Window*> ShellApp::create_window(const WindowConfig& config, WindowHooks hooks) {
  if (!is_main_thread()) return common::make_error("windows are created on the main thread");
  if (!running_) return common::make_error("the event loop has ended");
  if (!is_valid_window_label(config.label)) {
    return common::make_error("invalid window label `" + config.label +
                              "`: only letters, digits, `-`, `/`, `:` and `_` are allowed");
  }
  if (windows_.count(config.label)) {
    return common::make_error("a window with the label `" + config.label + "` already exists");
  }
  auto address = resolve_window_address(config.url);
  if (!address) return common::make_error(address.error());

  auto owned = std::make_unique<Window>(config.label, config, std::move(hooks));
  Window* w = owned.get();

  w->ucm_ = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler_with_reply(w->ucm_, kHandlerName, kRelayWorld);
  g_signal_connect(w->ucm_, "script-message-with-reply-received::webshell",
                   G_CALLBACK(+[](WebKitUserContentManager* ucm, JSCValue* value, WebKitScriptMessageReply* reply,
                                  gpointer self) -> gboolean {
                     auto* app = static_cast<ShellApp*>(self);
                     for (auto* win : app->windows()) {
                       if (win->content_manager() == ucm) {
                         app->on_script_message(win, value, reply);
                         return TRUE;
                       }
                     }
                     return FALSE;
                   }),
                   this);
  std::string relay(embedded_script("bridge_relay.js"));
  replace_all(relay, "\"__WEBSHELL_BRIDGE_KEY__\"", Json(bridge_key_).dump());
  if (w->hooks().on_download_request) replace_all(relay, "__WEBSHELL_DOWNLOADS__", "shell");
  WebKitUserScript* relay_script = webkit_user_script_new_for_world(
      relay.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
      kRelayWorld, nullptr, nullptr);
  webkit_user_content_manager_add_script(w->ucm_, relay_script);
  webkit_user_script_unref(relay_script);
  std::string page = page_world_scripts(*w);
  WebKitUserScript* page_script = webkit_user_script_new(
      page.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
      nullptr, nullptr);
  webkit_user_content_manager_add_script(w->ucm_, page_script);
  webkit_user_script_unref(page_script);

  w->view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_,
                                          "user-content-manager", w->ucm_, nullptr));
  WebKitSettings* settings = webkit_web_view_get_settings(w->view_);
  webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  if (config.user_agent) webkit_settings_set_user_agent(settings, config.user_agent->c_str());

  w->window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(w->window_, config.title.c_str());
  int width = static_cast<int>(config.width);
  int height = static_cast<int>(config.height);
  gtk_window_set_default_size(w->window_, width, height);
  if (!config.resizable) gtk_widget_set_size_request(GTK_WIDGET(w->view_), width, height);
  gtk_window_set_resizable(w->window_, config.resizable);
  gtk_window_set_decorated(w->window_, config.decorations);
  gtk_window_set_deletable(w->window_, config.closable);
  gtk_window_set_keep_above(w->window_, config.always_on_top);
  gtk_window_set_keep_below(w->window_, config.always_on_bottom);
  gtk_window_set_skip_taskbar_hint(w->window_, config.skip_taskbar);
  gtk_window_set_accept_focus(w->window_, config.focusable);
  gtk_window_set_focus_on_map(w->window_, config.focus);
  if (config.center) gtk_window_set_position(w->window_, GTK_WIN_POS_CENTER);
  else if (config.x && config.y) gtk_window_move(w->window_, static_cast<int>(*config.x), static_cast<int>(*config.y));
  gtk_container_add(GTK_CONTAINER(w->window_), GTK_WIDGET(w->view_));

  std::string label = config.label;
  g_object_set_data_full(G_OBJECT(w->window_), "webshell-label", g_strdup(label.c_str()), g_free);
  g_signal_connect(w->window_, "destroy", G_CALLBACK(+[](GtkWidget* widget, gpointer self) {
    const char* label = static_cast<const char*>(g_object_get_data(G_OBJECT(widget), "webshell-label"));
    if (label) static_cast<ShellApp*>(self)->on_window_destroyed(label);
  }), this);
  g_signal_connect(w->view_, "load-changed", G_CALLBACK(+[](WebKitWebView* view, WebKitLoadEvent ev, gpointer self) {
    if (ev != WEBKIT_LOAD_COMMITTED) return;
    auto* app = static_cast<ShellApp*>(self);
    if (Window* w = app->window_for_view(view)) app->on_load_committed(w);
  }), this);
  // Only the shell's own pages enter the assets: its own loads (the view shows the address it was
  // asked to load, or nothing yet) and local pages; never a remote page, nor a redirect.
  g_signal_connect(w->view_, "decide-policy",
                   G_CALLBACK(+[](WebKitWebView* view, WebKitPolicyDecision* decision,
                                  WebKitPolicyDecisionType type, gpointer) -> gboolean {
                     if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
                         type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
                       return FALSE;
                     }
                     WebKitNavigationAction* action =
                         webkit_navigation_policy_decision_get_navigation_action(
                             WEBKIT_NAVIGATION_POLICY_DECISION(decision));
                     WebKitURIRequest* req = webkit_navigation_action_get_request(action);
                     const char* target = req ? webkit_uri_request_get_uri(req) : nullptr;
                     auto to = common::parse_url(target ? target : "");
                     if (!to || to->scheme != kAssetScheme) return FALSE;
                     const char* shown = webkit_web_view_get_uri(view);
                     bool from_local = shown == nullptr || *shown == '\0';
                     if (!from_local) {
                       auto page = common::parse_url(shown);
                       from_local = page && is_asset_url(page.value());
                     }
                     if (from_local && !webkit_navigation_action_is_redirect(action)) return FALSE;
                     webkit_policy_decision_ignore(decision);
                     return TRUE;
                   }),
                   nullptr);
  g_signal_connect(w->view_, "close", G_CALLBACK(+[](WebKitWebView* view, gpointer) {
    GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view));
    if (GTK_IS_WINDOW(top)) gtk_widget_destroy(top);
  }), nullptr);

  w->page_id_ = new_page();
  windows_[label] = std::move(owned);
  webkit_web_view_load_uri(w->view_, address.value().c_str());
  if (config.maximized) gtk_window_maximize(w->window_);
  if (config.fullscreen) gtk_window_fullscreen(w->window_);
  if (config.visible) {
    gtk_widget_show_all(GTK_WIDGET(w->window_));
    if (config.focus) gtk_window_present(w->window_);
  } else {
    gtk_widget_show(GTK_WIDGET(w->view_));
  }
  return w;
}

Caller ShellApp::caller_for(Window* w, const std::string& href) const {
  Caller c;
  auto doc = common::parse_url(href);
  const char* view_uri = webkit_web_view_get_uri(w->view_);
  auto view = common::parse_url(view_uri ? view_uri : "");
  if (!doc || !view) return c;
  bool doc_local = is_asset_url(doc.value());
  bool view_local = is_asset_url(view.value());
  auto doc_origin = common::origin_of(doc.value());
  auto view_origin = common::origin_of(view.value());
  // The document that sent the call and the page the view shows must agree.
  if (doc_local != view_local) return c;
  if (doc_local) {
    c.local = true;
    return c;
  }
  if (!doc_origin || !view_origin || *doc_origin != *view_origin) return c;
  c.origin = doc_origin;
  return c;
}

void ShellApp::download_link(Window* w, const Payload& payload) {
  if (!w->hooks().on_download_request || payload.is_bytes || !payload.json.is_object()) return;
  auto url = payload.json.find("url");
  if (url == payload.json.end() || !url->is_string()) return;
  auto parsed = common::parse_url(url->get<std::string>());
  if (!parsed) return;
  const std::string& scheme = parsed->scheme;
  if (scheme != "http" && scheme != "https" && scheme != "data") return;
  DownloadRequest request;
  request.url = parsed->href();
  if (!w->hooks().on_download_request(*this, request)) return;
  // Allowed: the web view fetches it as any other download, under the name the link asked for.
  WebKitDownload* d = webkit_web_view_download_uri(w->view_, request.url.c_str());
  auto name = payload.json.find("name");
  if (d != nullptr && name != payload.json.end() && name->is_string() &&
      !name->get<std::string>().empty()) {
    g_object_set_data_full(G_OBJECT(d), "webshell-name", g_strdup(name->get<std::string>().c_str()),
                           g_free);
  }
  if (d != nullptr) g_object_unref(d);
}

void ShellApp::on_script_message(Window* w, JSCValue* value, WebKitScriptMessageReply* reply) {
  std::string text;
  if (jsc_value_is_string(value)) {
    gchar* s = jsc_value_to_string(value);
    text = s ? s : "";
    g_free(s);
  }
  auto decoded = decode_bridge_message(text);
  if (!decoded) {
    auto responder = std::make_shared<ReplyResponder>(this, reply, 0, jsc_value_get_context(value));
    responder->reject("invalid bridge message: " + decoded.error());
    return;
  }
  BridgeMessage msg = std::move(decoded).value();
  auto responder = std::make_shared<ReplyResponder>(this, reply, msg.id, jsc_value_get_context(value));
  if (!bridge_keys_equal(msg.key, bridge_key_)) {
    std::fprintf(stderr, "webshell: dropped a page call with a wrong bridge key (window %s)\n", w->label().c_str());
    responder->drop();
    return;
  }
  // The relay's own messages never come from the page, and the page's never reach their handling:
  // a page that sends the relay's key meets it as any unknown command.
  if (msg.own) {
    if (msg.cmd == kDownloadLinkCall && !msg.problem) download_link(w, msg.payload);
    responder->resolve(nullptr);
    return;
  }
  Invoke call;
  call.cmd = std::move(msg.cmd);
  call.payload = std::move(msg.payload);
  call.window_label = w->label();
  call.webview_label = w->webview_label();
  call.caller = caller_for(w, msg.href);
  call.page_id = w->page_id_;
  call.responder = responder;
  std::optional<std::string> refusal;
  if (context_.authority) {
    refusal = context_.authority->admit_call(call.cmd, call.window_label, call.webview_label, call.caller);
  } else if (!call.caller.local) {
    refusal = "Command " + call.cmd + " not allowed by ACL";
  }
  if (refusal) {
    responder->reject(*refusal);
    return;
  }
  if (msg.problem) {
    responder->reject(*msg.problem);
    return;
  }
  try {
    route(call);
  } catch (const std::exception& e) {
    responder->reject(std::string("internal error: ") + e.what());
  }
}

void ShellApp::route(Invoke& call) {
  CallKey key = split_call_key(call.cmd);
  if (key.is_plugin) {
    Plugin* p = plugin(key.module);
    if (p == nullptr) {
      call.responder->reject("plugin " + key.module + " not found");
      return;
    }
    if (!p->invoke(*this, key.command, call)) call.responder->reject("Command " + key.command + " not found");
    return;
  }
  if (!handler_ || !handler_(*this, call)) call.responder->reject("Command " + call.cmd + " not found");
}

Builder& Builder::plugin(std::unique_ptr<Plugin> plugin) {
  plugins_.push_back(std::move(plugin));
  return *this;
}

Builder& Builder::invoke_handler(CommandHandler handler) {
  handler_ = std::move(handler);
  return *this;
}

Builder& Builder::dmabuf_renderer(bool on) {
  dmabuf_renderer_ = on;
  return *this;
}

common::Result<std::unique_ptr<Shell>> Builder::build(Context context) {
  if (sodium_init() < 0) return common::make_error("the random number source is not available");
  auto app = std::make_unique<ShellApp>(std::move(context), std::move(plugins_), std::move(handler_));
  app->set_dmabuf_renderer(dmabuf_renderer_);
  auto r = app->setup();
  if (!r) return common::make_error(r.error());
  return std::unique_ptr<Shell>(std::move(app));
}

}  // namespace webshell
