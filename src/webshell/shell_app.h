#pragma once
// The shell's one application object. Its parts live in files named after what they do:
//   shell.cpp          building, the event loop, threads and the application's life
//   window.cpp         windows: creation, their signals, closing
//   web_context.cpp    the web context and its per-profile data directories
//   asset_scheme.cpp   answers of the asset scheme
//   bridge.cpp         page calls: decoding, admission, routing; the relay, page scripts, pushes
//   replies.cpp        the answer of one call (ReplyResponder)
//   main_loop.cpp      posting work to the main thread
//   pages.cpp          page loads and their resource tables
//   downloads.cpp      downloads: asking the window's hooks, where files go
//   navigation_policy.cpp  which navigations go ahead (pure rules)
//   webkit_quirks.cpp  every work-around of WebKitGTK habits, with its reason
#include <webkit2/webkit2.h>

#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "webshell/main_loop.h"
#include "webshell/native_window.h"
#include "webshell/runtime.h"
#include "webshell/shell.h"

namespace webshell {

class ShellApp : public App, public Shell {
 public:
  ShellApp(Context context, std::vector<std::unique_ptr<Plugin>> plugins, CommandHandler handler);
  ~ShellApp() override;

  void set_dmabuf_renderer(bool on) { dmabuf_renderer_ = on; }
  common::Result<void> setup();

  // ---- Shell ----
  int run() override;
  App& app() override { return *this; }

  // ---- App ----
  const Context& context() const override { return context_; }
  bool is_main_thread() const override { return loop_->is_main_thread(); }
  bool running() const override { return loop_->running(); }
  bool post(std::function<void()> fn) override { return loop_->post(std::move(fn)); }
  void spawn(std::function<void()> task) override { runtime_.spawn(std::move(task)); }
  Window* window(const std::string& label) override;
  std::vector<Window*> windows() override;
  common::Result<Window*> create_window(const WindowConfig& config, WindowHooks hooks) override;
  std::shared_ptr<ResourceTable> resources(std::uint64_t page_id) override;
  void send_to_page(std::uint64_t page_id, std::uint32_t callback_id, Json message) override;
  void exit(int code) override;
  void restart() override;
  Plugin* plugin(const std::string& name) override;

 private:
  void add_plugin(std::unique_ptr<Plugin> p);
  static gboolean on_loop_started(gpointer self);
  void create_configured_windows();
  Window* window_for_view(WebKitWebView* view);
  Window* window_by_id(std::uint64_t id);
  Window* window_for_content_manager(WebKitUserContentManager* ucm);

  // window.cpp
  static void on_window_destroy(GtkWidget* widget, gpointer self);
  static void on_view_close(WebKitWebView* view, gpointer self);
  static gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer self);
  void window_destroyed(const std::string& label);

  // web_context.cpp
  WebKitWebContext* make_web_context();

  // asset_scheme.cpp
  void register_asset_scheme(WebKitWebContext* ctx);
  static void on_asset_request(WebKitURISchemeRequest* request, gpointer self);
  void serve_asset_request(WebKitURISchemeRequest* request);

  // bridge.cpp
  WebKitUserContentManager* make_content_manager(const Window& w);
  std::string page_world_scripts(const Window& w) const;
  static gboolean on_script_message_received(WebKitUserContentManager* ucm, JSCValue* value,
                                             WebKitScriptMessageReply* reply, gpointer self);
  void handle_script_message(Window* w, JSCValue* value, WebKitScriptMessageReply* reply);
  Caller caller_for(Window* w, const std::string& href) const;
  void route(Invoke& call);

  // pages.cpp
  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
  std::uint64_t new_page();
  void drop_page(std::uint64_t page_id);

  // downloads.cpp
  void connect_downloads(WebKitWebContext* ctx);
  static void on_download_started(WebKitWebContext* ctx, WebKitDownload* d, gpointer self);
  static gboolean on_decide_destination(WebKitDownload* d, gchar* suggested, gpointer self);
  static void on_download_failed(WebKitDownload* d, GError* error, gpointer self);
  static void on_download_finished(WebKitDownload* d, gpointer self);
  Window* download_window(WebKitDownload* d);
  void download_link(Window* w, const Payload& payload);

  Context context_;
  std::vector<std::unique_ptr<Plugin>> plugins_;
  std::map<std::string, Plugin*> by_name_;
  CommandHandler handler_;
  TaskRuntime runtime_;
  MainLoopPtr loop_;
  std::string bridge_key_;
  WebKitWebContext* web_context_ = nullptr;
  std::map<std::string, std::unique_ptr<Window>> windows_;
  std::uint64_t next_window_id_ = 1;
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

}  // namespace webshell
