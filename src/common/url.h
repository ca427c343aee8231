#pragma once
// URL parsing and serialisation in the web platform's normal form, so that the addresses the shell
// compares and loads mean exactly what the web view makes of them.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"

namespace common {

struct Url {
  std::string scheme;  // lower case, without ":"
  std::string username, password;
  // Serialised host: domain (ASCII, lower case), IPv4 dotted, "[v6]", or an opaque host.
  // Empty for "file:///x"; absent for URLs without an authority ("mailto:a@b").
  std::optional<std::string> host;
  std::optional<uint16_t> port;  // absent when default for the scheme or not given
  bool opaque_path = false;
  std::string path;                     // serialised path ("/a/b", or the opaque path text)
  std::optional<std::string> query;     // without "?"
  std::optional<std::string> fragment;  // without "#"

  std::string href() const;
  // "scheme://host[:port]" for special schemes other than file, "null" otherwise.
  std::string origin() const;
  bool is_special() const;
};

// Parses `input` as an absolute URL, or relative to `base` when one is given.
Result<Url> parse_url(std::string_view input, const Url* base = nullptr);

// http 80, https 443, ws 80, wss 443, ftp 21; none for other schemes.
std::optional<uint16_t> default_port(std::string_view scheme);

// Origin as the access grants compare it: scheme and host lower case, missing port = scheme's
// default.
struct Origin {
  std::string scheme, host;
  uint16_t port = 0;
  bool operator==(const Origin&) const;
  bool operator!=(const Origin& o) const { return !(*this == o); }
  std::string to_string() const;  // "https://host:443"
};

// None for non-special or file URLs: their origins are opaque and equal to nothing. A blob: URL
// has the origin of the http(s) URL in its path, if there is one.
std::optional<Origin> origin_of(const Url&);

}  // namespace common
