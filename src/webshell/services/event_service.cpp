/*
 * Handles the page's "event" plugin commands over one EventRegistry. listen validates the name,
 * target and handler and answers the new listener id. unlisten removes the page's own listener and
 * succeeds either way. emit and emit_to pass the payload to the registry, which sends it to live
 * pages through app.send_to_page. page_gone makes the registry forget that page's listeners.
 */
#include "webshell/app.h"
#include "webshell/services/event_registry.h"
#include "webshell/services/service_args.h"
#include "webshell/services/service_util.h"
#include "webshell/services/services.h"

namespace webshell::services {

namespace {

common::Result<std::string> event_name(const Invoke& call) {
  auto name = arg_string(call, "event");
  // An error from arg_string is passed on unchanged.
  if (!name) return name;
  if (!is_valid_event_name(name.value())) {
    return common::make_error(
        invalid_args(call.cmd, "event",
                     "invalid event name `" + name.value() +
                         "`: only letters, digits, `-`, `/`, `:` and `_` are allowed"));
  }
  return name;
}

common::Result<EventTarget> target_arg(const Invoke& call) {
  auto v = arg_required(call, "target");
  if (!v) return common::make_error(v.error());
  auto t = parse_event_target(*v.value());
  // The parser's reason is wrapped into the "invalid args" text for "target".
  if (!t) return common::make_error(invalid_args(call.cmd, "target", t.error()));
  return t;
}

class EventService : public Plugin {
 public:
  std::string name() const override { return "event"; }
  bool invoke(App& app, const std::string& command, Invoke& call) override {
    if (command == "listen") {
      auto event = event_name(call);
      if (!event) return fail(call, event.error());
      auto target = target_arg(call);
      if (!target) return fail(call, target.error());
      auto handler = arg_u32(call, "handler");
      if (!handler) return fail(call, handler.error());
      // The registry's error when the page already holds the maximum number of listeners is passed
      // to the page.
      auto id = registry_.listen(event.value(), target.value(), call.page_id, handler.value());
      if (!id) return fail(call, id.error());
      return done(call, id.value());
    }
    if (command == "unlisten") {
      auto event = event_name(call);
      if (!event) return fail(call, event.error());
      auto id = arg_u32(call, "eventId");
      if (!id) return fail(call, id.error());
      // Unlistening twice is harmless: the page may race its own once().
      registry_.unlisten(event.value(), id.value(), call.page_id);
      return done(call);
    }
    if (command == "emit" || command == "emit_to") {
      auto event = event_name(call);
      if (!event) return fail(call, event.error());
      // A default EventTarget has kind Any, so a plain emit reaches every listener of the event.
      EventTarget target;
      if (command == "emit_to") {
        auto t = target_arg(call);
        if (!t) return fail(call, t.error());
        target = std::move(t).value();
      }
      // A missing payload is sent as JSON null.
      const Json* payload = arg_value(call, "payload");
      registry_.emit(
          event.value(), target, payload ? *payload : Json(nullptr),
          [&app](std::uint64_t page) { return page_alive(app, page); },
          [&app](std::uint64_t page, std::uint32_t callback, Json message) {
            app.send_to_page(page, callback, std::move(message));
          });
      // emit answers done whatever the number of listeners reached.
      return done(call);
    }
    return false;
  }
  void page_gone(App&, std::uint64_t page_id) override { registry_.drop_page(page_id); }

 private:
  EventRegistry registry_;
};

}  // namespace

std::unique_ptr<Plugin> make_event_service() { return std::make_unique<EventService>(); }

}  // namespace webshell::services
