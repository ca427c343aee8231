#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "common/result.h"
#include "webshell/invoke.h"

namespace webshell {

class App;

// A module of the shell reachable as "plugin:<name>|<command>". Core services and plugins alike.
class Plugin {
 public:
  virtual ~Plugin() = default;
  virtual std::string name() const = 0;
  // Scripts for the page's own world, injected at document start in every page (after the bridge).
  virtual std::vector<std::string> page_scripts(const App&) const { return {}; }
  virtual common::Result<void> setup(App&) { return {}; }
  // Runs one admitted call. Returns false when the module has no such command.
  virtual bool invoke(App& app, const std::string& command, Invoke& call) = 0;
  // A page load has gone (its window navigated or closed): what the module keeps for it can go.
  // Main thread.
  virtual void page_gone(App&, std::uint64_t /*page_id*/) {}
};

}  // namespace webshell
