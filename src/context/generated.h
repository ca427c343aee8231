#pragma once
// Data that tools/gen_context writes into the build tree at build time. Everything here is constant
// and statically initialised: start-up reads it in place and indexes nothing.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "webshell/context.h"

namespace context::generated {

template <typename T>
struct Span {
  const T* data = nullptr;
  std::size_t size = 0;
  const T* begin() const { return data; }
  const T* end() const { return data + size; }
};

struct Asset {
  std::string_view key;     // absolute path, e.g. "/assets/index-x.js"
  std::string_view brotli;  // the file compressed with Brotli
  std::size_t plain_size;   // bytes after decompression
};

struct PageDigests {
  std::string_view key;  // an HTML asset
  Span<std::string_view> digests;
};

struct GrantEntry {
  bool local;  // false: window origin
  Span<std::string_view> windows;
  Span<std::string_view> webviews;
  std::string_view scope;  // reference into the call scopes; empty for none
};

struct GrantKey {
  std::string_view key;
  Span<GrantEntry> entries;
};

// Assets sorted by key (byte order), for binary search.
extern const Span<Asset> kAssets;
// Script digests that every HTML page gets, then the pages' own (sorted by key).
extern const Span<std::string_view> kScriptDigests;
extern const Span<PageDigests> kPageDigests;
// 32 x 32 RGBA, rows from the top.
extern const std::uint8_t kDefaultIconRgba[32 * 32 * 4];
// core, dialog, notification, opener, os, process, updater.
extern const Span<std::string_view> kPageScripts;
// Call keys sorted in byte order.
extern const Span<GrantKey> kAllowedCalls;
extern const Span<GrantKey> kDeniedCalls;
// {"calls": {ref: [values]}, "modules": {name: {"allow": [...], "deny": [...]}}}
extern const std::string_view kScopesJson;

// The executable's package-type marker ("UNK" until a packaging step rewrites it).
extern const webshell::PackageTypeMarker* const kPackageTypeMarker;

webshell::AppConfig config_record();
webshell::PackageInfo package_info();

}  // namespace context::generated
