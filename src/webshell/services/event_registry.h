#pragma once
// Who listens to which event: the pure part of the event service.
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/result.h"
#include "webshell/context.h"

namespace webshell::services {

enum class TargetKind { Any, App, AnyLabel, Window, Webview, WebviewWindow };

struct EventTarget {
  TargetKind kind = TargetKind::Any;
  std::string label;  // for the kinds that name a window or web view
};

// `{kind:"Any"}`, `{kind:"App"}` or `{kind:"AnyLabel"|"Window"|"Webview"|"WebviewWindow", label}`.
// The error is the reason part of the "invalid args" text.
common::Result<EventTarget> parse_event_target(const Json& value);

// Whether an event sent to `emitted` reaches a listener registered for `listener`. A listener for
// Any hears everything and an event for Any reaches everyone; a label reaches the listeners of
// that label whose kind covers it (a web-view window is both a window and a web view).
bool target_matches(const EventTarget& listener, const EventTarget& emitted);

// Letters, digits, "-", "/", ":" and "_"; not empty.
bool is_valid_event_name(std::string_view name);

// Listeners are kept per event name and per page, so that listening, unlistening and emitting cost
// what the event and the page involve, not what every page has registered.
class EventRegistry {
 public:
  // What one page load may hold; beyond it, listen fails.
  static constexpr size_t kMaxListenersPerPage = 100000;

  // The event id, unique for the process; an error when the page already holds the maximum.
  common::Result<std::uint32_t> listen(std::string event, EventTarget target, std::uint64_t page_id,
                                       std::uint32_t callback);
  // Only the page's own listener goes; false when it had none of that id.
  bool unlisten(const std::string& event, std::uint32_t id, std::uint64_t page_id);
  // Sends the event to every listener it reaches, in the order they were registered, as
  // `{event, id, payload}` to the listener's callback. A listener whose page `alive` no longer
  // knows is not sent to, and that page's listeners are dropped. Returns the number reached.
  size_t emit(const std::string& event, const EventTarget& target, const Json& payload,
              const std::function<bool(std::uint64_t)>& alive,
              const std::function<void(std::uint64_t, std::uint32_t, Json)>& send);
  // Drops every listener of the page; pages that go are dropped this way.
  void drop_page(std::uint64_t page_id);
  // Drops the listeners of every page that `alive` no longer knows (asks about every page).
  void prune(const std::function<bool(std::uint64_t)>& alive);
  size_t size() const;

 private:
  struct Entry {
    EventTarget target;
    std::uint64_t page_id = 0;
    std::uint32_t callback = 0;
  };
  void drop_page_locked(std::uint64_t page_id);

  mutable std::mutex mu_;
  // Per event, by id: ids grow, so this is the order of registration.
  std::unordered_map<std::string, std::map<std::uint32_t, Entry>> by_event_;
  // Per page: each listener's id and event.
  std::unordered_map<std::uint64_t, std::unordered_map<std::uint32_t, std::string>> by_page_;
  size_t size_ = 0;
  std::uint32_t next_id_ = 1;
};

}  // namespace webshell::services
