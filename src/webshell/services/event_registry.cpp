/*
 * Keeps event listeners in two indexes under one mutex: by_event_ maps each name to its listeners
 * ordered by id, and by_page_ maps each page to its listener ids and names. listen adds to both,
 * and unlisten, drop_page and prune remove from both, keeping size_ equal to the total. emit
 * collects matching listeners of live pages under the lock, drops the dead pages it met, then
 * sends outside the lock.
 */
#include "webshell/services/event_registry.h"

#include <unordered_map>
#include <vector>

#include "webshell/arguments.h"

namespace webshell::services {

namespace {

bool names_label(TargetKind k) {
  return k == TargetKind::AnyLabel || k == TargetKind::Window || k == TargetKind::Webview ||
         k == TargetKind::WebviewWindow;
}

// Whether a label kind that an event is sent to covers a listener's label kind.
bool covers(TargetKind emitted, TargetKind listener) {
  if (emitted == TargetKind::AnyLabel || listener == TargetKind::AnyLabel) return true;
  if (emitted == listener) return true;
  // A web-view window is both kinds, so it covers Window and Webview listeners, and a
  // WebviewWindow listener is covered by either emitted kind.
  if (emitted == TargetKind::WebviewWindow || listener == TargetKind::WebviewWindow) return true;
  return false;  // Window and Webview are apart
}

}  // namespace

common::Result<EventTarget> parse_event_target(const Json& value) {
  if (!value.is_object())
    return common::make_error("invalid type: expected an event target object");
  auto kind = value.find("kind");
  if (kind == value.end()) return common::make_error(missing_field("kind"));
  if (!kind->is_string())
    return common::make_error("invalid type: expected the target kind as a string");
  const std::string& k = kind->get_ref<const std::string&>();
  EventTarget t;
  if (k == "Any")
    t.kind = TargetKind::Any;
  else if (k == "App")
    t.kind = TargetKind::App;
  else if (k == "AnyLabel")
    t.kind = TargetKind::AnyLabel;
  else if (k == "Window")
    t.kind = TargetKind::Window;
  else if (k == "Webview")
    t.kind = TargetKind::Webview;
  else if (k == "WebviewWindow")
    t.kind = TargetKind::WebviewWindow;
  else {
    return common::make_error(unknown_variant(
        k, "one of `Any`, `AnyLabel`, `App`, `Window`, `Webview`, `WebviewWindow`"));
  }
  // Only the four label kinds read "label"; for Any and App a label field is ignored and t.label
  // stays empty.
  if (names_label(t.kind)) {
    auto label = value.find("label");
    if (label == value.end()) return common::make_error(missing_field("label"));
    if (!label->is_string())
      return common::make_error("invalid type: expected the target label as a string");
    t.label = label->get<std::string>();
  }
  return t;
}

bool target_matches(const EventTarget& listener, const EventTarget& emitted) {
  // Any on either side matches before labels are compared, even against App.
  if (listener.kind == TargetKind::Any || emitted.kind == TargetKind::Any) return true;
  // App matches only App: a listener for App with an emitted Window is false, and App with App is
  // true.
  if (listener.kind == TargetKind::App || emitted.kind == TargetKind::App)
    return listener.kind == emitted.kind;
  // Both are label kinds here: a listener for Webview "main" with an emitted WebviewWindow "main"
  // matches, but with an emitted Window "main" it does not.
  return listener.label == emitted.label && covers(emitted.kind, listener.kind);
}

bool is_valid_event_name(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '-' || c == '/' || c == ':' || c == '_';
    if (!ok) return false;
  }
  return true;
}

common::Result<std::uint32_t> EventRegistry::listen(std::string event, EventTarget target,
                                                    std::uint64_t page_id, std::uint32_t callback) {
  std::lock_guard<std::mutex> lock(mu_);
  // Creates the page's entry on first use; the cap counts only this page's listeners.
  auto& mine = by_page_[page_id];
  if (mine.size() >= kMaxListenersPerPage) {
    return common::make_error("too many event listeners: a page may hold at most " +
                              std::to_string(kMaxListenersPerPage));
  }
  std::uint32_t id = next_id_++;
  // The name is stored in by_page_ first because the next line moves it into by_event_.
  mine.emplace(id, event);
  by_event_[std::move(event)].emplace(id, Entry{std::move(target), page_id, callback});
  ++size_;
  return id;
}

bool EventRegistry::unlisten(const std::string& event, std::uint32_t id, std::uint64_t page_id) {
  std::lock_guard<std::mutex> lock(mu_);
  auto page = by_page_.find(page_id);
  if (page == by_page_.end()) return false;
  auto mine = page->second.find(id);
  // The id must belong to this page and to the named event, so a page cannot remove another page's
  // listener.
  if (mine == page->second.end() || mine->second != event) return false;
  page->second.erase(mine);
  if (page->second.empty()) by_page_.erase(page);
  auto listeners = by_event_.find(event);
  listeners->second.erase(id);
  if (listeners->second.empty()) by_event_.erase(listeners);
  --size_;
  return true;
}

size_t EventRegistry::emit(const std::string& event, const EventTarget& target, const Json& payload,
                           const std::function<bool(std::uint64_t)>& alive,
                           const std::function<void(std::uint64_t, std::uint32_t, Json)>& send) {
  struct Reached {
    std::uint32_t id;
    std::uint64_t page_id;
    std::uint32_t callback;
  };
  std::vector<Reached> reached;
  {
    std::lock_guard<std::mutex> lock(mu_);
    auto listeners = by_event_.find(event);
    if (listeners == by_event_.end()) return 0;
    // Asked once per page, not per listener: one page may hold very many of them.
    std::unordered_map<std::uint64_t, bool> live;
    for (const auto& [id, l] : listeners->second) {
      if (!target_matches(l.target, target)) continue;
      auto known = live.find(l.page_id);
      if (known == live.end()) known = live.emplace(l.page_id, alive(l.page_id)).first;
      if (known->second) reached.push_back({id, l.page_id, l.callback});
    }
    // Dead pages are dropped after the loop, since dropping erases from the map being iterated.
    for (const auto& [page, is_live] : live) {
      if (!is_live) drop_page_locked(page);
    }
  }
  // Sent outside the lock: a page may answer at once with calls of its own.
  for (const auto& r : reached) {
    // The payload is copied into each message, and the id sent is the listener's id from listen.
    send(r.page_id, r.callback, Json{{"event", event}, {"id", r.id}, {"payload", payload}});
  }
  return reached.size();
}

void EventRegistry::drop_page_locked(std::uint64_t page_id) {
  auto page = by_page_.find(page_id);
  if (page == by_page_.end()) return;
  // Each listener is erased from its event's map, and an emptied event entry is removed, so
  // by_event_ holds only names that have listeners.
  for (const auto& [id, event] : page->second) {
    auto listeners = by_event_.find(event);
    if (listeners == by_event_.end()) continue;
    listeners->second.erase(id);
    if (listeners->second.empty()) by_event_.erase(listeners);
  }
  // The page's listener count is subtracted before its entry is erased, keeping size_ equal to the
  // total across pages.
  size_ -= page->second.size();
  by_page_.erase(page);
}

void EventRegistry::drop_page(std::uint64_t page_id) {
  std::lock_guard<std::mutex> lock(mu_);
  drop_page_locked(page_id);
}

void EventRegistry::prune(const std::function<bool(std::uint64_t)>& alive) {
  std::lock_guard<std::mutex> lock(mu_);
  std::vector<std::uint64_t> gone;
  // alive runs with mu_ held, so it must not call back into this registry.
  for (const auto& [page, listeners] : by_page_) {
    if (!alive(page)) gone.push_back(page);
  }
  // Dead pages are gathered first and dropped after the scan, since dropping erases from by_page_.
  for (std::uint64_t page : gone) drop_page_locked(page);
}

size_t EventRegistry::size() const {
  std::lock_guard<std::mutex> lock(mu_);
  return size_;
}

}  // namespace webshell::services
