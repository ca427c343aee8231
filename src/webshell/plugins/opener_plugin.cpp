/*
 * Serves the opener module: open_url, open_path and reveal_item_in_dir hand addresses or folders
 * to the system opener. A URL must first pass the context's authority, and what is opened is the
 * parsed URL rather than the raw text. Paths must be absolute, and reveal opens each distinct
 * parent folder once. Each branch that returns true answers the call first.
 */
#include <filesystem>
#include <set>

#include "common/url.h"
#include "webshell/app.h"
#include "webshell/arguments.h"
#include "webshell/opener.h"
#include "webshell/plugins/plugins.h"
#include "webshell/shell.h"

namespace webshell {

namespace {

// Returns a pointer into the argument itself; an empty list and a value that is not a list both
// give the type error.
common::Result<const Json*> non_empty_list(const Json& v) {
  if (!v.is_array() || v.empty())
    return common::make_error(type_mismatch(v, "a non-empty sequence of paths"));
  return &v;
}

class OpenerPlugin : public Plugin {
 public:
  std::string name() const override { return "opener"; }
  std::vector<std::string> page_scripts(const App&) const override {
    return {std::string(embedded_script("opener_init.js"))};
  }
  bool invoke(App& app, const std::string& command, Invoke& call) override {
    if (command == "open_url" || command == "open_path") {
      const char* key = command == "open_url" ? "url" : "path";
      auto target = arg_string(call, key);
      auto with = arg_opt_string(call, "with");
      if (!target || !with) {
        // When both arguments are bad, the target's error is the one reported.
        call.responder->reject(!target ? target.error() : with.error());
        return true;
      }
      if (command == "open_url") {
        const auto& authority = app.context().authority;
        // With no authority in the context, every URL is refused.
        if (!authority) {
          call.responder->reject("Not allowed to open url " + target.value());
          return true;
        }
        auto allowed = authority->check_open_url(target.value(), with.value());
        if (!allowed) {
          call.responder->reject(allowed.error());
          return true;
        }
        // The scope matched the text; what is opened is that text parsed, so that nothing the
        // parser would read differently (blanks, tabs, line feeds) reaches the opener.
        auto parsed = common::parse_url(target.value());
        if (!parsed) {
          call.responder->reject("Not allowed to open url " + target.value() + ": " +
                                 parsed.error());
          return true;
        }
        auto opened = open_address(parsed.value());
        if (opened)
          call.responder->resolve(nullptr);
        else
          call.responder->reject(opened.error());
        return true;
      }
      // open_path takes no with argument: any string given is refused, while a null or absent one
      // passes.
      if (with.value()) {
        call.responder->reject("opening with a named application is not supported");
        return true;
      }
      auto opened = open_path(target.value());
      if (opened)
        call.responder->resolve(nullptr);
      else
        call.responder->reject(opened.error());
      return true;
    }
    if (command == "reveal_item_in_dir") {
      auto paths = arg<const Json*>(call, "paths", non_empty_list);
      if (!paths) {
        call.responder->reject(paths.error());
        return true;
      }
      // A set both collapses duplicates and sorts them: /a/x and /a/y both reveal /a, which is
      // opened once.
      std::set<std::string> folders;
      // Each item is read as it comes, so a path that is not absolute is reported before a later
      // item that is not a path at all.
      for (const auto& p : *paths.value()) {
        auto text = to_text(p);
        if (!text) {
          call.responder->reject(invalid_args(call.cmd, "paths", text.error()));
          return true;
        }
        std::filesystem::path path(text.value());
        if (!path.is_absolute()) {
          call.responder->reject("path `" + path.string() + "` is not absolute");
          return true;
        }
        folders.insert(path.has_parent_path() ? path.parent_path().string() : path.string());
      }
      // Folders open in sorted order and the first failure rejects the call; folders opened before
      // it stay open.
      for (const auto& f : folders) {
        auto opened = open_path(f);
        if (!opened) {
          call.responder->reject(opened.error());
          return true;
        }
      }
      call.responder->resolve(nullptr);
      return true;
    }
    return false;
  }
};

}  // namespace

std::unique_ptr<Plugin> make_opener_plugin() { return std::make_unique<OpenerPlugin>(); }

}  // namespace webshell
