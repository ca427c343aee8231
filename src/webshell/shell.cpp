// Building the shell, its event loop and the life of the application. The other parts of ShellApp
// are listed in shell_app.h.
#include "webshell/shell.h"

#include <sodium.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "webshell/services/core_services.h"
#include "webshell/shell_app.h"

namespace webshell {

namespace {

// Returns 48 lowercase hex characters from 24 bytes of libsodium randomness, high nibble first: a
// byte 0xA7 becomes "a7". Needs sodium_init to have run, which build does before constructing the
// app.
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

std::vector<std::string> read_cmdline() {
  std::vector<std::string> args;
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string arg;
  while (std::getline(in, arg, '\0')) args.push_back(arg);
  return args;
}

}  // namespace

ShellApp::ShellApp(Context context, std::vector<std::unique_ptr<Plugin>> plugins,
                   CommandHandler handler)
    : context_(std::move(context)),
      handler_(std::move(handler)),
      runtime_(4),
      loop_(std::make_shared<MainLoop>()),
      bridge_key_(random_key()) {
  // Core services are added before the caller's plugins, so setup runs them first; a later plugin
  // with the same name takes over the name lookup, while both stay in the list.
  for (auto& p : core_services()) add_plugin(std::move(p));
  for (auto& p : plugins) add_plugin(std::move(p));
  std::error_code ec;
  // On failure the error code is set and the path is empty, which makes run skip the exec on
  // restart.
  exe_path_ = std::filesystem::read_symlink("/proc/self/exe", ec).string();
  args_ = read_cmdline();
}

// Ending the loop's running flag makes later create_window calls fail instead of building windows.
ShellApp::~ShellApp() {
  loop_->set_running(false);
  runtime_.shutdown();
}

common::Result<void> ShellApp::setup() {
  // GTK must be initialised before the web context or any widget is made; failure means no
  // display.
  if (!gtk_init_check(nullptr, nullptr)) return common::make_error("cannot open the display");
  web_context_ = make_web_context();
  if (context_.default_icon.rgba != nullptr) {
    const Icon& i = context_.default_icon;
    // The pixbuf reads the icon's RGBA bytes in place, 4 bytes per pixel with rows of width*4 (a
    // 32x32 icon needs 4096 bytes), and has no function to free them, so the Context keeps owning
    // that memory.
    GdkPixbuf* icon = gdk_pixbuf_new_from_data(
        i.rgba, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(i.width), static_cast<int>(i.height),
        static_cast<int>(i.width * 4), nullptr, nullptr);
    gtk_window_set_default_icon(icon);
    // Only this function's own reference is released here.
    g_object_unref(icon);
  }
  if (context_.assets) context_.assets->setup();
  // Plugins are set up in list order; the first failure stops the loop, leaving later plugins not
  // set up, and its message is prefixed with "plugin <name>: ".
  for (auto& p : plugins_) {
    auto r = p->setup(*this);
    if (!r) return common::make_error("plugin " + p->name() + ": " + r.error());
  }
  return {};
}

int ShellApp::run() {
  // Marked running before gtk_main so the window creation queued next passes create_window's
  // running() check.
  loop_->set_running(true);
  g_idle_add(on_loop_started, this);
  gtk_main();
  loop_->set_running(false);
  runtime_.shutdown();
  // A failed window creation exits the process with 101 here rather than returning an exit code.
  if (setup_failed_) std::exit(101);
  if (restart_) {
    std::vector<char*> argv;
    // The argv pointers point into args_, which outlives the exec call; the list ends with the
    // null execv needs.
    for (auto& a : args_) argv.push_back(a.data());
    argv.push_back(nullptr);
    // A successful execv replaces the process, so the message below only prints when the exec
    // fails or no executable path was found.
    if (!exe_path_.empty()) execv(exe_path_.c_str(), argv.data());
    std::fprintf(stderr, "webshell: restart failed: %s\n", g_strerror(errno));
  }
  // Zero unless exit() set a code, or when a restart's exec did not happen.
  return exit_code_;
}

gboolean ShellApp::on_loop_started(gpointer self) {
  static_cast<ShellApp*>(self)->create_configured_windows();
  // Removing the source makes the idle callback run exactly once, on the loop's first idle moment.
  return G_SOURCE_REMOVE;
}

void ShellApp::create_configured_windows() {
  for (const auto& cfg : context_.config.windows) {
    if (!cfg.create) continue;
    // Windows made at start-up get empty hooks.
    auto r = create_window(cfg, {});
    if (!r) {
      std::fprintf(stderr, "error while setting up application: %s\n", r.error().c_str());
      // Stops at the first failing window; windows already made stay, and run then exits with 101.
      setup_failed_ = true;
      gtk_main_quit();
      return;
    }
  }
}

void ShellApp::exit(int code) {
  // Both the flag and the quit happen on the main thread through the loop's queue, so the change
  // is made where gtk_main runs. If both exit and restart are asked, a restart that succeeds wins.
  post([this, code] {
    exit_code_ = code;
    gtk_main_quit();
  });
}

void ShellApp::restart() {
  post([this] {
    restart_ = true;
    gtk_main_quit();
  });
}

Plugin* ShellApp::plugin(const std::string& name) {
  auto it = by_name_.find(name);
  return it == by_name_.end() ? nullptr : it->second;
}

void ShellApp::add_plugin(std::unique_ptr<Plugin> p) {
  // The raw pointer stays valid because moving the unique_ptr into plugins_ does not move the
  // plugin itself.
  by_name_[p->name()] = p.get();
  plugins_.push_back(std::move(p));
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
  // libsodium must be initialised before the ShellApp constructor draws the bridge key.
  if (sodium_init() < 0) return common::make_error("the random number source is not available");
  auto app =
      std::make_unique<ShellApp>(std::move(context), std::move(plugins_), std::move(handler_));
  // Set before setup, because setup makes the web context and that step reads this flag.
  app->set_dmabuf_renderer(dmabuf_renderer_);
  auto r = app->setup();
  // On a setup error the app is destroyed here and only the message is returned.
  if (!r) return common::make_error(r.error());
  return std::unique_ptr<Shell>(std::move(app));
}

}  // namespace webshell
