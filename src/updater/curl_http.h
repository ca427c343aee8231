#pragma once
// HTTPS over libcurl: certificate and host name always verified against the system's CA
// bundle, at most 10 redirects, no content decoding (no Accept-Encoding is sent).
//
// Time limits: 30 s to connect, and a transfer that brings less than 1 KiB/s on average over
// 60 s fails with a text of its own: a slow link still gets through, a trickle does not. There
// is no limit on the whole request unless the caller gives Request::timeout_ms: large packages
// on slow links must still finish.
#include "updater/http.h"

namespace updater {

struct CurlLimits {
  long connect_timeout_ms = 30000;
  long low_speed_bytes_per_second = 1024;
  long low_speed_seconds = 60;  // the window the speed is averaged over
  long max_redirects = 10;

  // The defaults; the test-only variable ORLIVO_UPDATER_TEST_SPEED_WINDOW (seconds) shortens the
  // speed window so that tests of a trickling server do not take minutes.
  static CurlLimits from_environment();
};

class CurlHttpClient : public HttpClient {
 public:
  explicit CurlHttpClient(CurlLimits limits = {});
  common::Result<Response> get(const Request& request, const ResponseSink& sink) override;

 private:
  CurlLimits limits_;
};

}  // namespace updater
