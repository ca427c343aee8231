#pragma once
// The asset server's answer to one request of the shell's own scheme. Pure: no GTK, no I/O.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "webshell/context.h"

namespace webshell {

struct AssetResponse {
  int status = 200;
  std::string mime;
  // "Content-Type" always, "Content-Security-Policy" for HTML pages. WebKit ignores a separate
  // content type once headers are set, so the type is here too.
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
};

// Tokens a served page may carry; each occurrence becomes a fresh nonce listed in the policy.
inline constexpr std::string_view kScriptNonceToken = "__WEBSHELL_SCRIPT_NONCE__";
inline constexpr std::string_view kStyleNonceToken = "__WEBSHELL_STYLE_NONCE__";

// request_path: the path of the request URI as sent (percent-escapes included), without query
// or fragment. A path without an asset is answered with the launcher document.
AssetResponse serve_asset(const AssetSource& assets, const SecurityConfig& security,
                          std::string_view request_path);

}  // namespace webshell
