/*
 * Assembles the application context from generated build data: configuration, embedded assets,
 * icons, package information, the access authority and page scripts. Each piece is checked as it
 * is loaded, and any inconsistency ends the process through fatal with exit code 101 rather than
 * returning an error. grant_table converts the generated allowed and denied key lists, and the
 * scopes JSON, into the GrantTable that the AccessAuthority keeps fixed.
 */
#include "context/build_context.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "common/semantic_version.h"
#include "common/url.h"
#include "context/access_authority.h"
#include "context/embedded_assets.h"
#include "context/generated.h"

namespace {

[[noreturn]] void fatal(const std::string& message) {
  std::fprintf(stderr, "application context: %s\n", message.c_str());
  std::fflush(stderr);
  // std::_Exit skips atexit handlers and static destructors, so stderr is flushed first to keep
  // the message from being lost.
  std::_Exit(101);
}

std::vector<std::string> strings(context::generated::Span<std::string_view> list) {
  return std::vector<std::string>(list.begin(), list.end());
}

std::map<std::string, std::vector<context::GrantEntry>, std::less<>> grant_map(
    context::generated::Span<context::generated::GrantKey> keys) {
  std::map<std::string, std::vector<context::GrantEntry>, std::less<>> out;
  for (const auto& k : keys) {
    std::vector<context::GrantEntry> entries;
    for (const auto& e : k.entries) {
      context::GrantEntry entry;
      entry.context =
          e.local ? context::GrantEntry::Kind::local : context::GrantEntry::Kind::window_origin;
      entry.windows = strings(e.windows);
      entry.webviews = strings(e.webviews);
      // An empty generated scope string means the entry has no scope reference.
      if (!e.scope.empty()) entry.scope = std::string(e.scope);
      entries.push_back(std::move(entry));
    }
    // A hint at the end keeps insertion cheap when keys arrive in ascending order. For a duplicate
    // key, emplace_hint inserts nothing, so the first entry list is kept.
    out.emplace_hint(out.end(), std::string(k.key), std::move(entries));
  }
  return out;
}

context::GrantTable grant_table() try {
  namespace gen = context::generated;
  context::GrantTable table;
  table.allowed = grant_map(gen::kAllowedCalls);
  table.denied = grant_map(gen::kDeniedCalls);
  // Bad text gives a value that is_discarded reports, rather than a throw; that value is checked
  // on the next line.
  auto scopes = webshell::Json::parse(gen::kScopesJson, nullptr, false);
  if (scopes.is_discarded() || !scopes.is_object()) fatal("the grant scopes do not parse");
  // A missing "calls" or "modules" section defaults to an empty object, which yields no scopes.
  const webshell::Json calls = scopes.value("calls", webshell::Json::object());
  const webshell::Json modules = scopes.value("modules", webshell::Json::object());
  for (auto it = calls.begin(); it != calls.end(); ++it) {
    // get throws when a call's scopes are not an array, and the handler below turns that throw
    // into a fatal exit.
    table.call_scopes[it.key()] = it->get<std::vector<webshell::Json>>();
  }
  for (auto it = modules.begin(); it != modules.end(); ++it) {
    context::ModuleScope m;
    // A module without "allow" or "deny" gets an empty list, so check_open_url refuses every URL
    // for a module that has no allow values.
    m.allow = it->value("allow", webshell::Json::array()).get<std::vector<webshell::Json>>();
    m.deny = it->value("deny", webshell::Json::array()).get<std::vector<webshell::Json>>();
    table.module_scopes[it.key()] = std::move(m);
  }
  return table;
} catch (const std::exception& e) {
  fatal(std::string("the grant scopes are malformed: ") + e.what());
}

}  // namespace

webshell::Context build_context() {
  namespace gen = context::generated;
  webshell::Context c;

  c.config = gen::config_record();
  if (c.config.plugins.is_discarded()) fatal("the plugin settings do not parse");
  // The development address only has to parse; the parsed URL itself is discarded.
  if (auto dev = common::parse_url(c.config.dev_url); !dev) {
    fatal("development server address \"" + c.config.dev_url + "\": " + dev.error());
  }

  c.assets = std::make_unique<context::EmbeddedAssets>(gen::kAssets, gen::kScriptDigests,
                                                       gen::kPageDigests);
  // The icon data is taken as 32 by 32 RGBA pixels, which is 32 × 32 × 4 = 4096 bytes.
  c.default_icon = webshell::Icon{gen::kDefaultIconRgba, 32, 32};
  c.app_icon = std::nullopt;

  c.package = gen::package_info();
  if (!common::parse_semantic_version(c.package.version).ok()) {
    fatal("package version \"" + c.package.version + "\" is not a semantic version");
  }

  c.direct_message_path = true;
  // grant_table may end the process. The authority takes the table by value and never changes it.
  c.authority = std::make_shared<context::AccessAuthority>(grant_table());
  c.page_scripts.assign(gen::kPageScripts.begin(), gen::kPageScripts.end());

  // Keeps the package-type marker linked in with the context.
  if (gen::kPackageTypeMarker->length == 0) fatal("the package-type marker is empty");
  return c;
}
