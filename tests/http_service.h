// A small HTTP/1.1 service for tests, on our own sockets and threads at
// 127.0.0.1 on a free port: scripted answers by path, a folder's files, and a
// record of every request exactly as it arrived.
//
//   HttpService service;
//   ASSERT_TRUE(http_service_start(service, &err));
//   http_service_route(service, "/v1/regions", {.status = 200, .body = "{}"});
//   req.url = http_service_url(service) + "/v1/regions";
//   ...
//   const std::vector<HttpRecord> seen = http_service_requests(service);
//
// Each connection carries one request and is closed after the answer. The
// service stops (joining every thread it started) in http_service_stop or
// when it goes out of scope; connections kept silent are let go then.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qm {

struct HttpRoute {
  int32_t status = 200;
  std::string body;
  uint64_t body_bytes = 0;     // not 0: a body of that many bytes in place of `body`
  int32_t delay_ms = 0;        // wait this long before answering
  int32_t trickle_ms = 0;      // not 0: the body goes out one byte at a time, this far apart
  bool no_length = false;      // no Content-Length: the body ends when the connection closes
  bool close_without_answer = false;
  bool no_answer = false;      // keep the connection open and silent until the service stops
  std::vector<std::string> headers;  // more header lines, e.g. "Location: https://..."
};

struct HttpRecord {
  std::string method;
  std::string target;  // path and query as sent
  std::string head;    // request line and headers, up to and including the blank line
  std::string body;
};

// Answers a request itself (true) or leaves it to the routes (false). Runs on
// the connection's thread, outside the service's lock.
using HttpHandler = std::function<bool(const HttpRecord& request, HttpRoute* answer)>;

struct HttpService {
  int listen_fd = -1;
  HttpHandler handler;  // set before http_service_start; asked before the routes
  uint16_t port = 0;
  std::mutex mutex;  // guards everything below
  std::condition_variable wake;
  bool stopping = false;
  std::map<std::string, HttpRoute> routes;
  std::vector<std::pair<std::string, std::string>> folders;  // path prefix, folder
  std::vector<HttpRecord> requests;
  uint64_t body_bytes_sent = 0;  // over all answers, for caps the client must enforce
  uint64_t answers_cut = 0;      // answers whose body the client stopped reading
  std::thread acceptor;
  std::vector<std::thread> connections;

  ~HttpService();
};

bool http_service_start(HttpService& service, std::string* err);
void http_service_stop(HttpService& service);
// "http://127.0.0.1:<port>"
std::string http_service_url(const HttpService& service);
// Answers for a path (with or without its query; an exact match with the
// query wins).
void http_service_route(HttpService& service, const std::string& path, HttpRoute route);
// Files of `folder` under the path prefix `prefix` (which ends in '/').
void http_service_folder(HttpService& service, const std::string& prefix, const std::string& folder);
std::vector<HttpRecord> http_service_requests(HttpService& service);
uint64_t http_service_answers_cut(HttpService& service);
uint64_t http_service_body_bytes_sent(HttpService& service);

}  // namespace qm
