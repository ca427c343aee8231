/*
 * Implements an in-process HttpClient. get() checks each header, records the request and finds a
 * handler by exact URL under the mutex. It then calls that handler outside the lock and replays
 * the MemoryResponse through the ResponseSink: head first, then chunks, then an optional late
 * error. serve() is route() with a handler that always returns one fixed response.
 */
#include "memory_http.h"

namespace updater {

void MemoryHttpClient::route(const std::string& url, Handler handler) {
  std::lock_guard<std::mutex> lock(mutex_);
  routes_[url] = std::move(handler);
}

void MemoryHttpClient::serve(const std::string& url, MemoryResponse response) {
  route(url, [response](const Request&) { return response; });
}

std::vector<Request> MemoryHttpClient::requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

common::Result<Response> MemoryHttpClient::get(const Request& request, const ResponseSink& sink) {
  for (const auto& [name, value] : request.headers)
    if (auto v = validate_header(name, value); !v) return common::make_error(v.error());
  // The handler is copied out so it runs without mutex_ held; a handler can then call route() or
  // requests() without deadlocking on the non-recursive mutex.
  Handler handler;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Recorded before the route lookup, so requests to unknown URLs still show up in requests().
    // Requests refused by header validation do not.
    requests_.push_back(request);
    auto it = routes_.find(request.url);
    if (it == routes_.end())
      return common::make_error("Couldn't connect to server: " + request.url);
    handler = it->second;
  }
  MemoryResponse answer = handler(request);
  // A request_error ends the call before the sink sees the head or any chunk.
  if (answer.request_error) return common::make_error(*answer.request_error);

  Response response;
  response.status = answer.status;
  response.headers = answer.headers;
  if (sink.on_head) {
    auto action = sink.on_head(response);
    if (!action) return common::make_error(action.error());
    if (action.value() == BodyAction::skip) return response;
  }
  for (const auto& chunk : answer.chunks) {
    // Empty chunks are never passed to the sink, and a sink without on_chunk simply drops the
    // body.
    if (chunk.empty() || !sink.on_chunk) continue;
    if (auto r = sink.on_chunk(chunk); !r) return common::make_error(r.error());
  }
  if (answer.error_after_chunks) return common::make_error(*answer.error_after_chunks);
  return response;
}

}  // namespace updater
