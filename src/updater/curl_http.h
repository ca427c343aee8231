#pragma once
// HTTPS over libcurl: certificate and host name always verified against the system's CA
// bundle, at most 10 redirects, no content decoding (no Accept-Encoding is sent).
//
// Time limits: 30 s to connect, and a transfer that moves less than 1 byte/s for 60 s fails,
// so a stalled server cannot leave a call pending forever. There is no limit on the whole
// request unless the caller gives Request::timeout_ms: large packages on slow links must
// still finish.
#include "updater/http.h"

namespace updater {

struct CurlLimits {
  long connect_timeout_ms = 30000;
  long low_speed_bytes_per_second = 1;
  long low_speed_seconds = 60;
  long max_redirects = 10;
};

class CurlHttpClient : public HttpClient {
 public:
  explicit CurlHttpClient(CurlLimits limits = {});
  common::Result<Response> get(const Request& request, const ResponseSink& sink) override;

 private:
  CurlLimits limits_;
};

}  // namespace updater
