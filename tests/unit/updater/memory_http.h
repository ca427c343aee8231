#pragma once
// An in-memory update server for the tests: answers by exact URL, records every request, and can
// break a body off after some chunks.
#include <functional>
#include <map>
#include <mutex>

#include "updater/http.h"

namespace updater {

struct MemoryResponse {
  long status = 200;
  Headers headers;
  std::vector<std::string> chunks;
  // When set, the transfer fails with this text after the chunks.
  std::optional<std::string> error_after_chunks;
  // When set, get() fails with this text before any answer (no connection, bad certificate).
  std::optional<std::string> request_error;
};

class MemoryHttpClient : public HttpClient {
 public:
  using Handler = std::function<MemoryResponse(const Request&)>;

  void route(const std::string& url, Handler handler);
  void serve(const std::string& url, MemoryResponse response);
  std::vector<Request> requests() const;

  common::Result<Response> get(const Request& request, const ResponseSink& sink) override;

 private:
  mutable std::mutex mutex_;
  std::map<std::string, Handler> routes_;
  std::vector<Request> requests_;
};

}  // namespace updater
