/*
 * Routes page commands by name: get_args, get_tauri_key and get_current_profile are answered on
 * the calling thread, while open_window, spawn_new_instance and open_default_brower are moved into
 * a task on the app, and that task answers the call itself. Any other name returns false so that
 * another handler may take it.
 */
#include "app/dispatcher.h"

#include "app/commands.h"
#include "app/installation_key.h"
#include "app/profile.h"

namespace app {

namespace {
std::vector<std::string>& args_store() {
  // Allocated and never deleted, so the reference that process_args() returns stays valid even
  // while static objects are destroyed at exit.
  static auto* args = new std::vector<std::string>();
  return *args;
}
}  // namespace

void set_process_args(std::vector<std::string> args) { args_store() = std::move(args); }
const std::vector<std::string>& process_args() { return args_store(); }

bool dispatch(webshell::App& app, webshell::Invoke& call) {
  const std::string& name = call.cmd;
  if (name == "get_args") {
    call.responder->resolve(webshell::Json(process_args()));
    return true;
  }
  if (name == "get_tauri_key") {
    const auto& key = installation_key();
    if (key)
      call.responder->resolve(key.value());
    else
      call.responder->reject(key.error());
    return true;
  }
  if (name == "get_current_profile") {
    call.responder->resolve(get_profile_name());
    return true;
  }
  using Body = void (*)(webshell::App&, webshell::Invoke&);
  Body body = name == "open_window"           ? &open_window
              : name == "spawn_new_instance"  ? &spawn_new_instance
              : name == "open_default_brower" ? &open_default_brower
                                              : nullptr;
  // For an unknown name no task is started and the call is not moved, so the caller still holds
  // it.
  if (body == nullptr) return false;
  // The task owns the call; the dispatcher neither waits for it nor keeps it.
  app.spawn([&app, body, call = std::move(call)]() mutable { body(app, call); });
  return true;
}

}  // namespace app
