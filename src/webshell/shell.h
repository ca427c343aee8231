#pragma once
#include <memory>
#include <vector>

#include "common/result.h"
#include "webshell/app.h"
#include "webshell/context.h"
#include "webshell/plugin.h"

namespace webshell {

class Shell {
 public:
  virtual ~Shell() = default;
  // Runs the event loop on the main thread until the application exits; creates the configured
  // windows when the loop starts. Returns the exit code.
  virtual int run() = 0;
  virtual App& app() = 0;
};

class Builder {
 public:
  Builder& plugin(std::unique_ptr<Plugin> plugin);
  Builder& invoke_handler(CommandHandler handler);
  // Whether the web views may use the engine's DMABUF renderer (on by default). Off sets
  // WEBKIT_DISABLE_DMABUF_RENDERER=1 for the process before the web context exists, unless the
  // environment already sets that variable: without hardware acceleration the renderer's EGL set-up
  // only costs start-up time.
  Builder& dmabuf_renderer(bool on);
  // Creates the runtime, registers the core services and sets up the plugins in registration order.
  common::Result<std::unique_ptr<Shell>> build(Context context);

 private:
  std::vector<std::unique_ptr<Plugin>> plugins_;
  CommandHandler handler_;
  bool dmabuf_renderer_ = true;
};

// The shell's own scripts (bridge, relay), embedded at build time.
std::string_view embedded_script(std::string_view name);

}  // namespace webshell
