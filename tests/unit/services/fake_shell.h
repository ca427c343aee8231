#pragma once
// One call to a service as page 1 would send it.
#include "../support/fake_shell.h"
#include "webshell/plugin.h"
#include "webshell/services/services.h"

// Sends one call to a service as page 1 would; `handled` is false when the service has no such
// command.
struct CallResult {
  bool handled = false;
  std::shared_ptr<Answer> answer;
  bool ok() const { return answer->answered && !answer->error; }
  std::string error() const { return answer->error.value_or("<no error>"); }
  webshell::Json value() const { return answer->value; }
};

inline CallResult call(webshell::App& app, webshell::Plugin& service, const std::string& command,
                       webshell::Json args, std::uint64_t page = 1) {
  webshell::Invoke inv;
  inv.cmd = "plugin:" + service.name() + "|" + command;
  inv.payload.json = std::move(args);
  inv.window_label = "main";
  inv.webview_label = "main";
  inv.page_id = page;
  auto answer = std::make_shared<Answer>();
  inv.responder = answer;
  CallResult r;
  r.handled = service.invoke(app, command, inv);
  r.answer = answer;
  return r;
}
