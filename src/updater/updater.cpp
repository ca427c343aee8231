/*
 * Runs the update check, download and install. check merges and validates the caller's headers,
 * parses the running version and tries each endpoint in turn. Each endpoint fills in its
 * placeholders, fetches the manifest through a size-capped sink, parses it as JSON, compares
 * versions and picks the package for the target. The resulting FoundUpdate carries the package
 * URL, its signature and the merged headers on to download, which streams the body through a sink
 * that emits progress events and enforces a byte limit. download_verified adds the signature
 * check, and download_and_install checks the target before downloading anything.
 */
#include "updater/updater.h"

#include "common/text.h"
#include "common/url.h"
#include "updater/manifest.h"
#include "updater/minisign.h"
#include "updater/version.h"

namespace updater {
namespace {

// Header names are compared case-insensitively, so a caller's "accept" suppresses the default
// Accept.
bool has_header(const Headers& headers, std::string_view name) {
  for (const auto& h : headers)
    if (common::ascii_iequals(h.first, name)) return true;
  return false;
}

// Takes a copy and appends each default only when the caller did not set that header.
Headers with_defaults(Headers headers, const char* accept, const std::string& version) {
  if (!has_header(headers, "Accept")) headers.emplace_back("Accept", accept);
  if (!has_header(headers, "User-Agent")) headers.emplace_back("User-Agent", user_agent(version));
  return headers;
}

// Percent-encodes control bytes and '+', which form-style query parsers read as a space:
// "1.0.0+build" becomes "1.0.0%2Bbuild" ('+' is 0x2B, so u >> 4 is 2 and u & 15 is B). Bytes at
// 0x80 and above pass through unchanged.
std::string encode_version(const std::string& v) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  for (char c : v) {
    unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7f || c == '+') {
      out.push_back('%');
      out.push_back(hex[u >> 4]);
      out.push_back(hex[u & 15]);
    } else {
      out.push_back(c);
    }
  }
  return out;
}

bool is_success(long status) { return status >= 200 && status <= 299; }

struct Fetched {
  long status = 0;
  std::string body;
};

// The body is read only for a 2xx status other than 204; for any other status only the status is
// recorded.
common::Result<Fetched> fetch_manifest(HttpClient& http, Request request) {
  Fetched f;
  ResponseSink sink;
  sink.on_head = [&](const Response& r) -> common::Result<BodyAction> {
    f.status = r.status;
    return is_success(r.status) && r.status != 204 ? BodyAction::read : BodyAction::skip;
  };
  sink.on_chunk = [&](std::string_view chunk) -> common::Result<void> {
    // The size is checked before appending, so `body` never holds more than kMaxManifestBytes.
    if (f.body.size() + chunk.size() > kMaxManifestBytes)
      return common::make_error("The release JSON is larger than the limit of " +
                                std::to_string(kMaxManifestBytes) + " bytes");
    f.body.append(chunk);
    return {};
  };
  auto r = http.get(request, sink);
  if (!r) return common::make_error(r.error());
  // The status in get's result replaces the one recorded in on_head.
  f.status = r.value().status;
  return f;
}

common::Result<std::optional<FoundUpdate>> check_endpoint(
    const std::string& endpoint, const Settings& settings, const CheckOptions& options,
    const Version& running, const Headers& caller_headers, HttpClient& http,
    const std::string& bundle_path) {
  // Placeholders are filled before parsing, so the URL that is parsed already carries the
  // substituted values.
  auto url = parse_absolute_url(fill_placeholders(endpoint, settings));
  if (!url) return common::make_error(url.error());

  Request request;
  request.url = url.value();
  request.headers = with_defaults(caller_headers, "application/json", settings.current_version);
  request.timeout_ms = options.timeout_ms;
  request.proxy = options.proxy;
  request.https_only = true;
  auto fetched = fetch_manifest(http, request);
  if (!fetched) return common::make_error(fetched.error());
  // 204 means nothing newer. The empty optional counts as a success, which ends check's search
  // through the endpoints.
  if (fetched.value().status == 204) return std::optional<FoundUpdate>();
  if (!is_success(fetched.value().status))
    return common::make_error("Could not fetch a valid release JSON from the remote");

  // ordered_json keeps the manifest's key order, so raw_json echoes the manifest in the order it
  // was received.
  nlohmann::ordered_json doc;
  try {
    doc = nlohmann::ordered_json::parse(fetched.value().body);
  } catch (const nlohmann::json::exception& e) {
    return common::make_error(std::string("error decoding response body: ") + e.what());
  }
  auto manifest = read_manifest(doc);
  if (!manifest) return common::make_error(manifest.error());
  const Manifest& m = manifest.value();
  // When the offered version is not newer, the result is empty and no package is looked up.
  if (!should_update(running, m.version, options.allow_downgrades))
    return std::optional<FoundUpdate>();

  // options.target, when set, replaces Settings::target(), which defaults to "linux-x86_64".
  auto package = choose_package(m, options.target ? *options.target : settings.target());
  if (!package) return common::make_error(package.error());

  FoundUpdate found;
  if (m.pub_date) {
    // The publication date is rewritten rather than copied: a fraction ".500" becomes ".5", and an
    // offset "+00:00" becomes "Z".
    auto date = format_rfc3339(*m.pub_date);
    if (!date) return common::make_error(date.error());
    found.date = date.value();
  }
  found.current_version = settings.current_version;
  found.version = m.version.to_string();
  found.body = m.notes;
  found.raw_json = std::move(doc);
  found.download_url = package.value().url;
  found.signature = package.value().signature;
  // Only the caller's merged headers are stored, without the defaults, so download adds its own
  // Accept header.
  found.request_headers = caller_headers;
  found.bundle_path = bundle_path;
  return std::optional<FoundUpdate>(std::move(found));
}

}  // namespace

// Endpoints are parsed with their placeholders still in them, and the first bad endpoint ends the
// check with its error.
common::Result<void> validate_settings(const Settings& settings) {
  if (settings.endpoints.empty())
    return common::make_error("Updater does not have any endpoints set.");
  for (const auto& endpoint : settings.endpoints) {
    auto url = common::parse_url(endpoint);
    if (!url) return common::make_error(url.error());
    if (url.value().scheme != "https")
      return common::make_error(
          "The configured updater endpoint must use a secure protocol like `https`.");
  }
  return {};
}

// The merge is quadratic in the number of headers. Each pair is validated before merging, and any
// invalid pair fails the whole merge. [("A","1"), ("b","2"), ("a","3")] gives [("a","3"),
// ("b","2")]: the later pair takes the earlier one's place and brings its own spelling of the
// name.
common::Result<Headers> merge_headers(const Headers& headers) {
  Headers out;
  for (const auto& [name, value] : headers) {
    if (auto v = validate_header(name, value); !v) return common::make_error(v.error());
    bool replaced = false;
    for (auto& h : out) {
      if (common::ascii_iequals(h.first, name)) {
        h = {name, value};
        replaced = true;
        break;
      }
    }
    if (!replaced) out.emplace_back(name, value);
  }
  return out;
}

std::string fill_placeholders(const std::string& endpoint, const Settings& settings) {
  std::string out = endpoint;
  // Only current_version is encoded; os and arch are inserted verbatim.
  const std::pair<const char*, std::string> fills[] = {
      {"current_version", encode_version(settings.current_version)},
      {"target", settings.os},
      {"arch", settings.arch}};
  for (const auto& [name, value] : fills) {
    common::replace_all(out, std::string("{{") + name + "}}", value);
    // The percent-encoded form "%7B%7Bname%7D%7D" is filled as well, so an endpoint whose braces
    // were already URL-encoded still gets its values.
    common::replace_all(out, std::string("%7B%7B") + name + "%7D%7D", value);
  }
  return out;
}

nlohmann::ordered_json check_result_json(const FoundUpdate& update, uint64_t rid) {
  nlohmann::ordered_json out;
  out["rid"] = rid;
  out["currentVersion"] = update.current_version;
  out["version"] = update.version;
  // Absent date and body become JSON null, so all six keys are always present.
  out["date"] =
      update.date ? nlohmann::ordered_json(*update.date) : nlohmann::ordered_json(nullptr);
  out["body"] =
      update.body ? nlohmann::ordered_json(*update.body) : nlohmann::ordered_json(nullptr);
  out["rawJson"] = update.raw_json;
  return out;
}

common::Result<std::optional<FoundUpdate>> check(const Settings& settings,
                                                 const CheckOptions& options, HttpClient& http,
                                                 const common::Result<std::string>& bundle_path) {
  // A failed bundle path fails the check before any endpoint is contacted.
  if (!bundle_path) return common::make_error(bundle_path.error());
  // An empty list fails here, so the loop below can never end with an empty last_error.
  if (settings.endpoints.empty())
    return common::make_error("Updater does not have any endpoints set.");
  auto headers = merge_headers(options.headers);
  if (!headers) return common::make_error(headers.error());
  auto running = parse_version(settings.current_version);
  if (!running) return common::make_error(running.error());

  std::string last_error;
  for (const auto& endpoint : settings.endpoints) {
    auto r = check_endpoint(endpoint, settings, options, running.value(), headers.value(), http,
                            bundle_path.value());
    // Any success, including "nothing newer", stops the search; only a failure moves on to the
    // next endpoint.
    if (r) return r;
    last_error = r.error();
  }
  // Only the last endpoint's message is kept; earlier failures are dropped.
  return common::make_error(last_error);
}

common::Result<Bytes> download(const FoundUpdate& update,
                               const std::optional<Headers>& headers_override,
                               std::optional<uint64_t> timeout_ms, HttpClient& http,
                               const EventSink& on_event, uint64_t max_bytes) {
  // An override replaces the check's headers entirely. It did not pass through merge_headers, so
  // each pair is validated here and duplicate names are kept.
  Headers base = headers_override ? *headers_override : update.request_headers;
  for (const auto& [name, value] : base)
    if (auto v = validate_header(name, value); !v) return common::make_error(v.error());

  Request request;
  request.url = update.download_url;
  request.headers =
      with_defaults(std::move(base), "application/octet-stream", update.current_version);
  request.timeout_ms = timeout_ms;
  request.https_only = false;  // the package is signed; the manifest that names it came over https

  Bytes bytes;
  // This stays null when Content-Length is absent or cannot be parsed, and the Started event then
  // carries null.
  nlohmann::json content_length = nullptr;
  bool started = false;
  const std::string too_large =
      "The update package is larger than the limit of " + std::to_string(max_bytes) + " bytes";
  auto emit = [&](nlohmann::json event) {
    if (on_event) on_event(event);
  };

  ResponseSink sink;
  // A non-2xx status or a declared length above max_bytes fails before any body is read; a valid
  // length reserves the buffer up front.
  sink.on_head = [&](const Response& r) -> common::Result<BodyAction> {
    if (!is_success(r.status))
      return common::make_error("`Download request failed with status: " +
                                std::to_string(r.status) + " " + reason_phrase(r.status) + "`");
    if (auto value = r.header("Content-Length")) {
      if (auto n = parse_content_length(*value)) {
        if (*n > max_bytes) return common::make_error(too_large);
        content_length = *n;
        bytes.reserve(static_cast<size_t>(*n));
      }
    }
    return BodyAction::read;
  };
  sink.on_chunk = [&](std::string_view chunk) -> common::Result<void> {
    // The check is written as a subtraction so that no sum can overflow; bytes.size() never
    // exceeds max_bytes, so the subtraction cannot wrap. With max 100, 90 bytes held and an
    // 11-byte chunk, 11 > 10 fails.
    if (chunk.size() > max_bytes - bytes.size()) return common::make_error(too_large);
    // Started is emitted with the first chunk, so an empty body produces only Finished.
    if (!started) {
      started = true;
      emit({{"event", "Started"}, {"data", {{"contentLength", content_length}}}});
    }
    emit({{"event", "Progress"}, {"data", {{"chunkLength", chunk.size()}}}});
    bytes.append(chunk);
    return {};
  };
  auto r = http.get(request, sink);
  if (!r) return common::make_error(r.error());
  // Finished is emitted only after get succeeds.
  emit({{"event", "Finished"}});
  return bytes;
}

common::Result<Bytes> download_verified(const FoundUpdate& update, const std::string& pubkey,
                                        const std::optional<Headers>& headers_override,
                                        std::optional<uint64_t> timeout_ms, HttpClient& http,
                                        const EventSink& on_event) {
  // download uses its default limit, kMaxPackageBytes.
  auto bytes = download(update, headers_override, timeout_ms, http, on_event);
  if (!bytes) return common::make_error(bytes.error());
  // No failed_step is requested, so the caller sees only the refusal's message.
  if (auto v = verify(bytes.value(), update.signature, pubkey); !v)
    return common::make_error(v.error());
  return bytes;
}

common::Result<void> download_and_install(const FoundUpdate& update, const std::string& pubkey,
                                          const std::optional<Headers>& headers_override,
                                          std::optional<uint64_t> timeout_ms, HttpClient& http,
                                          const EventSink& on_event, Mover& mover,
                                          const Installation& target) {
  // The target is checked first, so a bad target causes no network traffic.
  if (auto c = check_installation(target); !c) return c;
  auto bytes = download_verified(update, pubkey, headers_override, timeout_ms, http, on_event);
  if (!bytes) return common::make_error(bytes.error());
  return install(bytes.value(), target, mover);
}

}  // namespace updater
