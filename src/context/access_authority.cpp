/*
 * Decides page calls and URL opens from a fixed grant table and a per-window origin record.
 * admit_call returns nullopt when a call is admitted or when the name is not a page call at all,
 * and refusal text otherwise. A deny entry for a key outranks any allow entry. Window-origin
 * entries compare the caller's origin with the origin recorded for its window, which
 * record_window_origin and forget_window_origin maintain under a mutex. check_open_url consults
 * the opener module scope, checking deny values before allow values.
 */
#include "context/access_authority.h"

#include "common/glob.h"

namespace context {
namespace {

constexpr std::string_view kPageCommands[] = {
    "get_args",    "get_tauri_key",      "get_current_profile",
    "open_window", "spawn_new_instance", "open_default_brower"};

bool any_match(const std::vector<std::string>& patterns, std::string_view label) {
  for (const std::string& p : patterns) {
    if (common::glob_match(p, label)) return true;
  }
  return false;
}

std::string refusal(std::string_view key) {
  return "Command " + std::string(key) + " not allowed by ACL";
}

// An opener scope value: {"url": pattern}, optionally with {"app": name}. An allow value fits an
// address opened with exactly its application (none for values without "app"); a deny value
// without "app" refuses the address whatever the application.
bool scope_matches(const webshell::Json& value, std::string_view url,
                   const std::optional<std::string>& with, bool deny) {
  if (!value.is_object()) return false;
  auto pattern = value.find("url");
  if (pattern == value.end() || !pattern->is_string()) return false;
  auto app = value.find("app");
  std::optional<std::string> value_app;
  if (app != value.end() && app->is_string()) value_app = app->get<std::string>();
  // Example: with with == "x", an allow value without "app" fails because nullopt differs from
  // "x", while a deny value without "app" still fits.
  bool app_fits = value_app == with || (deny && !value_app);
  return app_fits && common::glob_match(pattern->get<std::string>(), url);
}

}  // namespace

bool is_page_command(std::string_view key) {
  for (std::string_view c : kPageCommands) {
    if (key == c) return true;
  }
  return false;
}

std::optional<std::string> AccessAuthority::admit_call(std::string_view key,
                                                       std::string_view window_label,
                                                       std::string_view webview_label,
                                                       const webshell::Caller& caller) const {
  // Not a service call and not a page command: the dispatcher answers "not found".
  if (key.substr(0, 7) != "plugin:" && !is_page_command(key)) return std::nullopt;
  // Any deny entry for the key refuses the call, whatever its windows, web views or context. A key
  // with no allow entries is refused too.
  if (table_.denied.count(key)) return refusal(key);
  auto entries = table_.allowed.find(key);
  if (entries == table_.allowed.end()) return refusal(key);

  // The recorded origin is read lazily, at most once per call, and only when a window-origin entry
  // meets a remote caller that has an origin.
  std::optional<common::Origin> recorded;
  bool recorded_read = false;
  for (const GrantEntry& e : entries->second) {
    bool fits;
    if (e.context == GrantEntry::Kind::local) {
      fits = caller.local;
    } else {
      // A local caller, or one without an origin, can never fit a window-origin entry.
      if (caller.local || !caller.origin) continue;
      if (!recorded_read) {
        recorded = recorded_origin(window_label);
        recorded_read = true;
      }
      // A window that has no recorded origin, whether never recorded, forgotten or opaque, fits no
      // window-origin entry.
      fits = recorded && *recorded == *caller.origin;
    }
    // An entry fits when its web-view patterns match the web-view label or its window patterns
    // match the window label. The first fitting entry admits the call.
    if (fits && (any_match(e.webviews, webview_label) || any_match(e.windows, window_label))) {
      return std::nullopt;
    }
  }
  return refusal(key);
}

std::optional<common::Origin> AccessAuthority::recorded_origin(
    std::string_view window_label) const {
  // The lock is needed because the record changes while calls are being admitted. The origin is
  // returned by value, so nothing refers into the map once the lock is released.
  std::lock_guard<std::mutex> lock(origins_mu_);
  auto it = origins_.find(window_label);
  if (it == origins_.end()) return std::nullopt;
  return it->second;
}

void AccessAuthority::record_window_origin(const std::string& window_label,
                                           const common::Url& url) {
  // The origin is derived before the lock is taken, so the mutex is held only for the map update.
  std::optional<common::Origin> origin = common::origin_of(url);
  std::lock_guard<std::mutex> lock(origins_mu_);
  // An opaque origin equals no page's origin: such a window admits nothing by origin.
  if (origin)
    origins_[window_label] = std::move(*origin);
  else
    origins_.erase(window_label);
}

void AccessAuthority::forget_window_origin(const std::string& window_label) {
  std::lock_guard<std::mutex> lock(origins_mu_);
  origins_.erase(window_label);
}

common::Result<void> AccessAuthority::check_open_url(std::string_view url,
                                                     const std::optional<std::string>& with) const {
  auto refuse = [&]() {
    std::string text = "Not allowed to open url " + std::string(url);
    if (with) text += " with " + *with;
    return common::make_error(std::move(text));
  };
  auto scope = table_.module_scopes.find("opener");
  // Without an opener module scope, every URL is refused.
  if (scope == table_.module_scopes.end()) return refuse();
  for (const webshell::Json& v : scope->second.deny) {
    if (scope_matches(v, url, with, true)) return refuse();
  }
  // The first matching allow value admits the URL; if no value matches, the URL is refused.
  for (const webshell::Json& v : scope->second.allow) {
    if (scope_matches(v, url, with, false)) return {};
  }
  return refuse();
}

}  // namespace context
