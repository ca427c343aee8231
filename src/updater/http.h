#pragma once
// The updater's view of HTTP: one GET with a streamed body. The real client is libcurl
// (curl_http.h); the tests use an in-memory server of their own.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/result.h"

namespace updater {

using Headers = std::vector<std::pair<std::string, std::string>>;

struct Request {
  std::string url;
  Headers headers;                     // sent as given, in order
  std::optional<uint64_t> timeout_ms;  // whole request; none when absent
  std::optional<std::string> proxy;
  bool https_only = true;  // also for every redirect
};

struct Response {
  long status = 0;
  Headers headers;  // of the final answer, after redirects

  // First value of the header `name` (case-insensitive).
  std::optional<std::string> header(std::string_view name) const;
};

enum class BodyAction { read, skip };

// Called with the final answer's head before any body byte is handed on (and also for an
// answer without a body), then with each chunk as it arrives. An error from either stops the
// transfer, and get() fails with that error's text.
struct ResponseSink {
  std::function<common::Result<BodyAction>(const Response&)> on_head;
  std::function<common::Result<void>(std::string_view chunk)> on_chunk;
};

class HttpClient {
 public:
  virtual ~HttpClient() = default;
  virtual common::Result<Response> get(const Request& request, const ResponseSink& sink) = 0;
};

// Header names must be tokens; values may hold no CR, LF or NUL nor other control bytes
// than tab.
common::Result<void> validate_header(std::string_view name, std::string_view value);

// Standard reason phrase, or "<unknown status code>".
std::string reason_phrase(long status);

// Content-Length as a number when it is decimal digits with at most one leading "+" and fits
// in 64 bits.
std::optional<uint64_t> parse_content_length(std::string_view value);

// "orlivo-updater/<version>", with the running version.
std::string user_agent(const std::string& version);

}  // namespace updater
