/*
 * Decides whether a web view navigation goes ahead. Unparsable and non-asset addresses pass,
 * "file:" follows the file-drop setting, and asset addresses need a local shown page and no
 * redirect.
 */
#include "webshell/navigation_policy.h"

#include "webshell/window.h"

namespace webshell {

bool is_asset_url(const common::Url& url) {
  return url.scheme == kAssetScheme && url.host && *url.host == "localhost";
}

bool navigation_allowed(const Navigation& n) {
  auto to = common::parse_url(n.target);
  if (!to) return true;
  if (to->scheme == "file") return n.file_drops;
  if (to->scheme != kAssetScheme) return true;
  bool from_local = n.shown.empty();
  if (!from_local) {
    auto page = common::parse_url(n.shown);
    from_local = page && is_asset_url(page.value());
  }
  return from_local && !n.redirect;
}

}  // namespace webshell
