#include "app/commands.h"

#include <glib.h>

#include <cstdio>
#include <filesystem>

#include "app/downloads.h"
#include "app/profile.h"
#include "common/url.h"
#include "webshell/arguments.h"
#include "webshell/opener.h"
#include "webshell/window.h"

namespace app {

std::optional<common::Url> parse_web_address(const std::string& url) {
  auto parsed = common::parse_url(url);
  if (!parsed || (parsed->scheme != "http" && parsed->scheme != "https")) return std::nullopt;
  return std::move(parsed).value();
}

bool is_web_address(const std::string& url) { return parse_web_address(url).has_value(); }

void open_window(webshell::App& app, webshell::Invoke& call) {
  auto args = webshell::arg_strings(call, {"label", "url", "title"});
  if (!args) return call.responder->reject(args.error());
  const std::string& label = args.value()[0];
  const std::string& url = args.value()[1];
  const std::string& title = args.value()[2];
  // Look-up and creation happen in one step on the main thread, so two overlapping calls with one
  // label cannot both create, and the record always holds the origin of the window that exists.
  auto done = app.call_on_main([&]() -> common::Result<void> {
    if (webshell::Window* w = app.window(label)) {
      w->present();
      std::fprintf(stdout, "窗口已经打开 %s\n", label.c_str());
      std::fflush(stdout);
      return {};
    }
    webshell::WindowConfig cfg;
    cfg.label = label;
    cfg.title = title;
    cfg.width = 1200.0;
    cfg.height = 800.0;
    cfg.drag_drop_enabled = false;
    cfg.devtools = true;
    std::optional<common::Url> external;
    if (url.size() >= 4 && url.compare(0, 4, "http") == 0) {
      auto parsed = common::parse_url(url);
      if (!parsed) return common::make_error("cannot open `" + url + "`: " + parsed.error());
      cfg.url = parsed->href();
      external = std::move(parsed).value();
    } else {
      cfg.url = url;
    }
    const auto& authority = app.context().authority;
    if (external && authority) authority->record_window_origin(label, *external);
    auto created = app.create_window(cfg, download_hooks());
    if (!created) {
      if (external && authority) authority->forget_window_origin(label);
      return common::make_error(created.error());
    }
    return {};
  });
  if (!done) {
    call.responder->reject("the shell can no longer open windows");
  } else if (!done->ok()) {
    call.responder->reject(done->error());
  } else {
    call.responder->resolve(nullptr);
  }
}

void spawn_new_instance(webshell::App&, webshell::Invoke& call) {
  auto args = webshell::arg_string(call, "profile");
  if (!args) return call.responder->reject(args.error());
  const std::string& profile = args.value();
  if (!is_safe_profile_name(profile)) {
    call.responder->reject("invalid profile name `" + profile +
                           "`: it must be one path component (not empty, not . or .., no / or \\)");
    return;
  }
  std::error_code ec;
  std::string exe = std::filesystem::read_symlink("/proc/self/exe", ec).string();
  if (ec) {
    call.responder->reject("failed to spawn new instance: " + ec.message());
    return;
  }
  // Without G_SPAWN_DO_NOT_REAP_CHILD GLib starts the child through an intermediate process, so it
  // is never left as a zombie and runs on by itself. Environment, directory, standard output and
  // error are inherited as they are; standard input only when asked for.
  gchar* argv[] = {exe.data(), const_cast<gchar*>("--profile"), const_cast<gchar*>(profile.c_str()),
                   nullptr};
  GError* err = nullptr;
  if (!g_spawn_async(nullptr, argv, nullptr, G_SPAWN_CHILD_INHERITS_STDIN, nullptr, nullptr,
                     nullptr, &err)) {
    std::string msg = err ? err->message : "unknown error";
    if (err) g_error_free(err);
    call.responder->reject("failed to spawn new instance: " + msg);
    return;
  }
  call.responder->resolve(nullptr);
}

void open_default_brower(webshell::App&, webshell::Invoke& call) {
  auto args = webshell::arg_string(call, "url");
  if (!args) return call.responder->reject(args.error());
  const std::string& url = args.value();
  // The browser gets the address that was checked, not the page's text: the parser drops blanks,
  // tabs and line feeds that would make the text a path for the opener.
  auto address = parse_web_address(url);
  if (!address) {
    call.responder->reject("not a web address (http or https): " + url);
    return;
  }
  auto opened = webshell::open_address(*address);
  if (!opened) {
    call.responder->reject("failed to open the default browser: " + opened.error());
    return;
  }
  call.responder->resolve(nullptr);
}

}  // namespace app
