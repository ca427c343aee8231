/*
 * Runs one HTTP GET through a libcurl easy handle and streams the answer to a ResponseSink.
 * libcurl's header, write and progress callbacks share a Transfer on get's stack. Headers of the
 * last answer are collected, the head goes to the sink once before the first body byte, and chunks
 * follow. A sink error, a skip or a slow verdict from SpeedFloor is recorded there, and get checks
 * those flags before curl's own result code.
 */
#include "updater/curl_http.h"

#include <curl/curl.h>

#include <chrono>
#include <cstdlib>
#include <deque>
#include <memory>
#include <mutex>

namespace updater {
namespace {

using Clock = std::chrono::steady_clock;

// Bytes received over a sliding window: too slow when less than floor * window arrived in the
// last window.
class SpeedFloor {
 public:
  SpeedFloor(long bytes_per_second, long seconds)
      : floor_(bytes_per_second), window_(std::chrono::seconds(seconds)) {}

  // False once the transfer has been too slow for a whole window.
  bool keep_going(Clock::time_point now, curl_off_t received) {
    // A floor or window of zero or less turns the check off.
    if (floor_ <= 0 || window_.count() <= 0) return true;
    // A sample is taken at most every 250 ms, so a 60 s window keeps about 240 of them.
    if (samples_.empty() || now - samples_.back().first >= std::chrono::milliseconds(250))
      samples_.emplace_back(now, received);
    // The oldest sample kept is the latest one at least a window old.
    while (samples_.size() > 1 && now - samples_[1].first >= window_) samples_.pop_front();
    const auto& [at, then] = samples_.front();
    // Until the oldest sample is a full window old, e.g. during the first 60 s, the transfer is
    // never judged.
    if (now - at < window_) return true;
    double seconds = std::chrono::duration<double>(now - at).count();
    // With a floor of 1024, a front sample 60.2 s old requires about 61645 bytes received since
    // that sample.
    return static_cast<double>(received - then) >= static_cast<double>(floor_) * seconds;
  }

 private:
  long floor_;
  Clock::duration window_;
  std::deque<std::pair<Clock::time_point, curl_off_t>> samples_;
};

struct Transfer {
  CURL* curl = nullptr;
  SpeedFloor* speed = nullptr;
  bool too_slow = false;
  const ResponseSink* sink = nullptr;
  Response response;
  bool head_delivered = false;
  bool skipped = false;
  std::optional<std::string> sink_error;

  // Hands the head on once; false stops the transfer.
  bool deliver_head() {
    // Called from both on_write and get, so the flag keeps the sink's on_head to a single call.
    if (head_delivered) return true;
    head_delivered = true;
    long code = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code);
    response.status = code;
    if (!sink->on_head) return true;
    auto action = sink->on_head(response);
    if (!action) {
      sink_error = action.error();
      return false;
    }
    if (action.value() == BodyAction::skip) {
      skipped = true;
      // A skip returns false so that curl stops reading, but get then treats the transfer as a
      // success and returns the head.
      return false;
    }
    return true;
  }
};

std::string trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() &&
         (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return std::string(s);
}

size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  size_t n = size * count;
  std::string_view line(data, n);
  if (line.substr(0, 5) == "HTTP/") {
    // Every answer on the way (redirects, 1xx) starts afresh: only the last one counts.
    t->response.headers.clear();
    return n;
  }
  // Lines without a colon, such as the blank line that ends a head, are not stored, and neither is
  // a line with an empty name.
  size_t colon = line.find(':');
  if (colon != std::string_view::npos && colon > 0)
    t->response.headers.emplace_back(std::string(line.substr(0, colon)),
                                     trim(line.substr(colon + 1)));
  return n;
}

size_t on_write(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  size_t n = size * count;
  // Returning fewer bytes than given makes curl abort with a write error, which get then replaces
  // by the sink's own text.
  if (!t->deliver_head()) return 0;
  if (n == 0 || !t->sink->on_chunk) return n;
  auto r = t->sink->on_chunk(std::string_view(data, n));
  if (!r) {
    t->sink_error = r.error();
    return 0;
  }
  return n;
}

int on_progress(void* user, curl_off_t, curl_off_t received, curl_off_t, curl_off_t) {
  auto* t = static_cast<Transfer*>(user);
  // A nonzero return makes curl abort the transfer; too_slow tells get why it stopped.
  if (t->speed->keep_going(Clock::now(), received)) return 0;
  t->too_slow = true;
  return 1;
}

struct CurlDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct SlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

}  // namespace

CurlLimits CurlLimits::from_environment() {
  CurlLimits limits;
  if (const char* w = std::getenv("ORLIVO_UPDATER_TEST_SPEED_WINDOW")) {
    // A non-number, zero or a negative value leaves the 60 s default.
    long seconds = std::strtol(w, nullptr, 10);
    if (seconds > 0) limits.low_speed_seconds = seconds;
  }
  return limits;
}

CurlHttpClient::CurlHttpClient(CurlLimits limits) : limits_(limits) {
  static std::once_flag once;
  // curl_global_init is not thread-safe and must run once per process, hence call_once.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

common::Result<Response> CurlHttpClient::get(const Request& request, const ResponseSink& sink) {
  for (const auto& [name, value] : request.headers)
    if (auto v = validate_header(name, value); !v) return common::make_error(v.error());

  std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
  if (!curl) return common::make_error("could not create an HTTP client");
  CURL* c = curl.get();

  std::unique_ptr<curl_slist, SlistDeleter> header_list;
  for (const auto& [name, value] : request.headers) {
    // "Name;" is curl's way to send a header with an empty value.
    std::string line = value.empty() ? name + ";" : name + ": " + value;
    curl_slist* next = curl_slist_append(header_list.get(), line.c_str());
    if (!next) return common::make_error("out of memory while building the request");
    // curl_slist_append returns the list head, so ownership moves to that pointer. On failure the
    // old list is still owned and is freed on return.
    header_list.release();
    header_list.reset(next);
  }

  SpeedFloor speed(limits_.low_speed_bytes_per_second, limits_.low_speed_seconds);
  Transfer t;
  t.curl = c;
  t.sink = &sink;
  t.speed = &speed;
  char error_buffer[CURL_ERROR_SIZE] = {0};
  // The same list limits redirects, so an https_only request cannot be redirected to plain HTTP.
  const char* protocols = request.https_only ? "https" : "http,https";

  curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, protocols);
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, protocols);
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, limits_.max_redirects);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  // NOSIGNAL keeps curl from using signals for its timeouts, which matters in a multi-threaded
  // process.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, limits_.connect_timeout_ms);
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, on_progress);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, &t);
  curl_easy_setopt(c, CURLOPT_BUFFERSIZE, 64L * 1024);
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, header_list.get());
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error_buffer);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_write);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
  if (request.timeout_ms)
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(*request.timeout_ms));
  if (request.proxy) curl_easy_setopt(c, CURLOPT_PROXY, request.proxy->c_str());

  CURLcode rc = curl_easy_perform(c);
  // These checks come before rc, because a sink error or a slow verdict ends curl with an error
  // code that would hide the real reason.
  if (t.sink_error) return common::make_error(*t.sink_error);
  if (t.too_slow)
    return common::make_error("The download is too slow: less than " +
                              std::to_string(limits_.low_speed_bytes_per_second) +
                              " bytes/s arrived over the last " +
                              std::to_string(limits_.low_speed_seconds) +
                              " s. Check the network connection and try again.");
  if (t.skipped) return t.response;
  if (rc != CURLE_OK) {
    std::string text = curl_easy_strerror(rc);
    std::string detail = trim(error_buffer);
    if (!detail.empty() && detail != text) text += ": " + detail;
    return common::make_error(text);
  }
  // An answer without a body byte still has a head.
  if (!t.deliver_head()) {
    // A skip here still falls through and returns the head.
    if (t.sink_error) return common::make_error(*t.sink_error);
  }
  return t.response;
}

}  // namespace updater
