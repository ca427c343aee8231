/*
 * Answers the page's "app" plugin commands: fixed facts from the app config, the package kind from
 * the linked marker, and the shell version. It also keeps life-cycle listener registrations per
 * page id until they are removed or the page goes. An unknown command returns false and is left
 * unanswered here.
 */
#include <algorithm>
#include <string>
#include <unordered_map>
#include <vector>

#include "webshell/app.h"
#include "webshell/services/bundle_type.h"
#include "webshell/services/service_args.h"
#include "webshell/services/service_util.h"
#include "webshell/services/services.h"

// Written by the packaging step into the executable; weak so that a shell linked without a
// product context (the shell's own tests) still links and answers "app".
extern "C" __attribute__((weak)) const webshell::PackageTypeMarker WEBSHELL_PACKAGE_TYPE;

namespace webshell::services {

namespace {

class AppService : public Plugin {
 public:
  std::string name() const override { return "app"; }
  bool invoke(App& app, const std::string& command, Invoke& call) override {
    const AppConfig& config = app.context().config;
    if (command == "name") return done(call, config.product_name);
    if (command == "version") return done(call, config.version);
    if (command == "identifier") return done(call, config.identifier);
    // When no packaging step supplied the weak marker, its address is null, which bundle_type_of
    // answers with "app".
    if (command == "bundle_type") return done(call, bundle_type_of(&WEBSHELL_PACKAGE_TYPE));
    if (command == "webshell_version") return done(call, kShellVersion);
    if (command == "register_listener") return register_listener(app, call);
    if (command == "remove_listener") return remove_listener(call);
    return false;
  }
  // Erasing on page_gone keeps the map from holding the listeners of ended pages.
  void page_gone(App&, std::uint64_t page_id) override { listeners_.erase(page_id); }

 private:
  // Life-cycle listeners ("back-button"): kept per page, never fired on desktop.
  struct Listener {
    std::string event;
    std::uint32_t channel;
  };
  static constexpr size_t kMaxListenersPerPage = 10000;

  bool register_listener(App&, Invoke& call) {
    auto event = arg_string(call, "event");
    if (!event) return fail(call, event.error());
    auto handler = arg_required(call, "handler");
    if (!handler) return fail(call, handler.error());
    // The handler must be a channel value; channel_id yields its number, and anything else is
    // reported as a type mismatch on "handler".
    auto channel = channel_id(*handler.value());
    if (!channel)
      return fail(call,
                  invalid_args(call.cmd, "handler", type_mismatch(*handler.value(), "a channel")));
    // operator[] creates the page's vector on its first registration, and the cap is checked
    // before the push, so a page holds at most 10000.
    auto& mine = listeners_[call.page_id];
    if (mine.size() >= kMaxListenersPerPage) {
      return fail(call, "too many listeners: a page may hold at most " +
                            std::to_string(kMaxListenersPerPage));
    }
    // The same event and channel registered twice are kept as two entries.
    mine.push_back({event.value(), *channel});
    return done(call);
  }

  bool remove_listener(Invoke& call) {
    auto event = arg_string(call, "event");
    if (!event) return fail(call, event.error());
    auto channel = arg_u32(call, "channelId");
    if (!channel) return fail(call, channel.error());
    auto page = listeners_.find(call.page_id);
    // Removing from a page with no listeners still succeeds, as does removing a pair that was
    // never registered.
    if (page == listeners_.end()) return done(call);
    auto& mine = page->second;
    mine.erase(std::remove_if(mine.begin(), mine.end(),
                              [&](const Listener& l) {
                                return l.event == event.value() && l.channel == channel.value();
                              }),
               mine.end());
    // An emptied page is erased, so the map holds only pages that still have listeners.
    if (mine.empty()) listeners_.erase(page);
    return done(call);
  }

  std::unordered_map<std::uint64_t, std::vector<Listener>> listeners_;  // main thread only
};

}  // namespace

std::unique_ptr<Plugin> make_app_service() { return std::make_unique<AppService>(); }

}  // namespace webshell::services
