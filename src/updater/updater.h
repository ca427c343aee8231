#pragma once
// The updater's calls as plain functions: check for a newer version, download its package with
// progress events, verify it, install it. They block; run them off the main thread.
//
// Limits: the manifest body may hold at most kMaxManifestBytes and a package at most
// kMaxPackageBytes (1 GiB, held whole in memory): a Content-Length above the limit fails
// before the body is read, and a body that grows past it is cut off. Time limits: see
// curl_http.h (connect 30 s, stalled for 60 s; a total limit only when the caller gives one).
#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "common/result.h"
#include "updater/http.h"
#include "updater/install.h"

namespace updater {

constexpr uint64_t kMaxPackageBytes = uint64_t{1} << 30;
constexpr uint64_t kMaxManifestBytes = uint64_t{8} << 20;

using Bytes = std::string;  // raw package bytes

struct Settings {
  std::vector<std::string> endpoints;
  std::string pubkey;
  std::string current_version;
  std::string os = "linux";
  std::string arch = "x86_64";

  std::string target() const { return os + "-" + arch; }
};

// Refuses an empty endpoint list and any endpoint that is not https.
common::Result<void> validate_settings(const Settings& settings);

struct CheckOptions {
  Headers headers;  // later pairs replace earlier ones of the same name
  std::optional<uint64_t> timeout_ms;
  std::optional<std::string> proxy;
  std::optional<std::string> target;  // replaces Settings::target()
  bool allow_downgrades = false;
};

struct FoundUpdate {
  std::string current_version;
  std::string version;              // offered version, normal form
  std::optional<std::string> date;  // RFC 3339, rewritten
  std::optional<std::string> body;
  nlohmann::ordered_json raw_json;  // the manifest as received
  std::string download_url;
  std::string signature;
  Headers request_headers;  // the caller's headers of the check, merged
  std::string bundle_path;
};

// {"rid", "currentVersion", "version", "date", "body", "rawJson"} in this order.
nlohmann::ordered_json check_result_json(const FoundUpdate& update, uint64_t rid);

// Nothing newer: an empty optional. `bundle_path` is find_bundle_path()'s answer; a failed one
// fails the check before any request. Several endpoints are tried in order until one answers;
// the last failure is reported.
common::Result<std::optional<FoundUpdate>> check(const Settings& settings,
                                                 const CheckOptions& options, HttpClient& http,
                                                 const common::Result<std::string>& bundle_path);

// Download events, in order: {"event":"Started","data":{"contentLength":N|null}} with the first
// chunk, {"event":"Progress","data":{"chunkLength":n}} for every chunk, {"event":"Finished"}.
using EventSink = std::function<void(const nlohmann::json&)>;

// `headers_override` replaces the check's headers when given.
common::Result<Bytes> download(const FoundUpdate& update,
                               const std::optional<Headers>& headers_override,
                               std::optional<uint64_t> timeout_ms, HttpClient& http,
                               const EventSink& on_event, uint64_t max_bytes = kMaxPackageBytes);

// download, then verify against `pubkey`: what the page's download call answers with. Nothing
// unverified leaves this function.
common::Result<Bytes> download_verified(const FoundUpdate& update, const std::string& pubkey,
                                        const std::optional<Headers>& headers_override,
                                        std::optional<uint64_t> timeout_ms, HttpClient& http,
                                        const EventSink& on_event);

// download_verified, then install into `target`. A target that is not an installation fails
// before the download.
common::Result<void> download_and_install(const FoundUpdate& update, const std::string& pubkey,
                                          const std::optional<Headers>& headers_override,
                                          std::optional<uint64_t> timeout_ms, HttpClient& http,
                                          const EventSink& on_event, Mover& mover,
                                          const Installation& target);

// The caller's headers merged case-insensitively (a later pair replaces an earlier one, keeping
// its place), each checked.
common::Result<Headers> merge_headers(const Headers& headers);

// The endpoint with {{current_version}}, {{target}} and {{arch}} (also percent-encoded) filled.
std::string fill_placeholders(const std::string& endpoint, const Settings& settings);

}  // namespace updater
