// HTTP calls on worker threads: the main thread fills a request, starts it,
// keeps the handle and polls it once a frame; nothing ever blocks the frame.
//
//   HttpRequest req;
//   req.url = "https://api.example/v1/regions";
//   HttpCall call = http_start(std::move(req));
//   // each frame:
//   HttpResponse res;
//   if (http_poll(call, &res)) { /* res.status 0: no answer, res.error says why */ }
//
// One detached thread per call, no queue and no cancellation: dropping or
// replacing a handle abandons that answer, and the worker finishes into state
// only it still holds. A worker ends at the latest timeout_ms + 5 s after its
// start.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace qm {

constexpr uint64_t HTTP_API_ANSWER_MAX = 262144;

struct HttpRequest {
  std::string method = "GET";
  std::string url;
  std::string body;        // empty: no body and no Content-Type
  std::string bearer;      // empty: no Authorization header
  std::string user_agent;  // empty: no User-Agent header
  int32_t timeout_ms = 15000;
  uint64_t max_bytes = HTTP_API_ANSWER_MAX;  // largest answer body accepted
  std::string accept = "application/json";   // always sent, even when empty
};

struct HttpResponse {
  int32_t status = 0;  // 0: no usable HTTP answer
  std::string body;
  std::string error;   // empty whenever status is not 0
};

// Shared by the caller's handle and the worker; the worker writes `response`
// whole and then publishes it by a release store of `done`.
struct HttpCallState {
  std::atomic<bool> done{false};
  HttpResponse response;
};

using HttpCall = std::shared_ptr<HttpCallState>;

// Starts the request on a thread of its own; never blocks. When the system
// will not start a thread, the call is returned already answered (status 0).
HttpCall http_start(HttpRequest request);

// True once per call: moves the answer into *out and empties the handle.
// False (with *out untouched) for an empty handle or an answer not yet there.
bool http_poll(HttpCall& call, HttpResponse* out);

// From http_start until the poll that collects the answer.
bool http_running(const HttpCall& call);

// The blocking transport the workers run. Failures are status 0 with one of
// "not a URL: <url>", the transport's own description (or "request failed"),
// "answer larger than the game accepts" or "no answer in time".
HttpResponse http_send_blocking(const HttpRequest& request);

}  // namespace qm
