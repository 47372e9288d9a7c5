/*
 * Runs a scripted HTTP/1.1 server on a loopback port for tests. http_service_start binds a port
 * the system chooses and starts an accept thread, and each accepted connection gets its own
 * thread. That thread reads one request and records it, then picks an answer: the handler first,
 * then an exact route, the route without its query, a folder file, and finally a JSON 404. The
 * answer is written with Connection: close. Routes, folders, records, counters and the stopping
 * flag share one mutex, and the condition variable wakes delayed or withheld answers when
 * http_service_stop sets stopping.
 */
#include "tests/http_service.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace qm {

// A head that grows past this before its blank line ends the connection without an answer.
constexpr size_t HEAD_MAX = 65536;
constexpr int POLL_MS = 20;  // how often a waiting thread looks at `stopping`

namespace {

bool service_stopping(HttpService& s) {
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.stopping;
}

// Sleeps up to `ms`; false when the service began to stop meanwhile.
bool service_wait(HttpService& s, int ms) {
  std::unique_lock<std::mutex> lock(s.mutex);
  // wait_for with a predicate returns true when stopping became true, so the result is negated.
  return !s.wake.wait_for(lock, std::chrono::milliseconds(ms), [&s] { return s.stopping; });
}

// Reads what is there, waiting while the service runs; 0 at the end or on stop.
ssize_t read_some(HttpService& s, int fd, char* buffer, size_t size) {
  while (!service_stopping(s)) {
    pollfd p{fd, POLLIN, 0};
    const int ready = poll(&p, 1, POLL_MS);
    // A poll error other than EINTR is treated as the end of the stream.
    if (ready < 0 && errno != EINTR) return 0;
    if (ready <= 0) continue;
    const ssize_t n = recv(fd, buffer, size, 0);
    if (n < 0 && errno == EINTR) continue;
    // Any recv error other than EINTR also reads as 0.
    return n < 0 ? 0 : n;
  }
  return 0;
}

bool send_all(int fd, const char* data, size_t size, uint64_t* sent) {
  while (size > 0) {
    // MSG_NOSIGNAL makes a send to a closed peer fail with an error instead of raising SIGPIPE.
    const ssize_t n = send(fd, data, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    // On 0 or an error the send stops; sent has counted only the bytes accepted so far.
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
    *sent += static_cast<uint64_t>(n);
  }
  return true;
}

// Lowercases ASCII only, so header names can be found in any case while offsets stay unchanged.
std::string lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// Reads one request; false when the client went away first.
bool read_request(HttpService& s, int fd, HttpRecord* record) {
  std::string data;
  char buffer[4096];
  size_t head_end = std::string::npos;
  // Reads until the blank line that ends the head; any bytes read past it start the body.
  while ((head_end = data.find("\r\n\r\n")) == std::string::npos) {
    if (data.size() > HEAD_MAX) return false;
    const ssize_t n = read_some(s, fd, buffer, sizeof buffer);
    if (n <= 0) return false;
    data.append(buffer, static_cast<size_t>(n));
  }
  record->head = data.substr(0, head_end + 4);
  std::istringstream line(record->head.substr(0, record->head.find("\r\n")));
  line >> record->method >> record->target;
  size_t length = 0;
  const std::string head = lower(record->head);
  const size_t at = head.find("\r\ncontent-length:");
  // 17 is the length of "\r\ncontent-length:", and strtoull skips spaces after it. Without the
  // header, the length is 0 and the body is whatever arrived with the head.
  if (at != std::string::npos) length = std::strtoull(head.c_str() + at + 17, nullptr, 10);
  record->body = data.substr(head_end + 4);
  // Reads until the declared length is reached; extra bytes stay in the body.
  while (record->body.size() < length) {
    const ssize_t n = read_some(s, fd, buffer, sizeof buffer);
    if (n <= 0) return false;
    record->body.append(buffer, static_cast<size_t>(n));
  }
  return true;
}

// Always fills route and returns true, since a miss becomes the 404 answer.
bool find_answer(HttpService& s, const std::string& target, HttpRoute* route) {
  std::lock_guard<std::mutex> lock(s.mutex);
  auto it = s.routes.find(target);
  if (it == s.routes.end()) it = s.routes.find(target.substr(0, target.find('?')));
  if (it != s.routes.end()) {
    *route = it->second;
    return true;
  }
  const std::string path = target.substr(0, target.find('?'));
  for (const auto& [prefix, folder] : s.folders) {
    if (path.compare(0, prefix.size(), prefix) != 0) continue;
    const std::string rest = path.substr(prefix.size());
    // An empty remainder or one containing ".." is skipped, and the next folder is tried.
    if (rest.empty() || rest.find("..") != std::string::npos) continue;
    std::ifstream file(folder + "/" + rest, std::ios::binary);
    if (!file) continue;
    std::ostringstream bytes;
    bytes << file.rdbuf();
    *route = HttpRoute{};
    route->body = bytes.str();
    route->headers.push_back("Content-Type: application/octet-stream");
    return true;
  }
  *route = HttpRoute{};
  route->status = 404;
  route->body = R"({"error":"not_found"})";
  return true;
}

void answer(HttpService& s, int fd, const HttpRoute& route) {
  // A delay cut short by stop sends nothing.
  if (route.delay_ms > 0 && !service_wait(s, route.delay_ms)) return;
  if (route.close_without_answer) return;
  if (route.no_answer) {
    std::unique_lock<std::mutex> lock(s.mutex);
    // no_answer holds the connection open until the service stops.
    s.wake.wait(lock, [&s] { return s.stopping; });
    return;
  }
  // A sized body is sent from one block of 'x' rather than built whole: the
  // endless-answer case asks for 256 MB, and making that string first (slow
  // under ThreadSanitizer on a busy machine) once kept the client waiting past
  // its time limit with nothing received.
  static const std::string filler(16384, 'x');
  // body_bytes > 0 sends that many 'x' bytes from the filler block and ignores route.body.
  const bool sized = route.body_bytes > 0;
  const uint64_t size = sized ? route.body_bytes : route.body.size();
  // For a sized body the offset is ignored, since every byte is 'x'.
  const auto bytes_at = [&](uint64_t at) { return sized ? filler.data() : route.body.data() + at; };
  std::string head = "HTTP/1.1 " + std::to_string(route.status) + " Scripted\r\nConnection: close\r\n";
  if (!route.no_length) head += "Content-Length: " + std::to_string(size) + "\r\n";
  for (const std::string& line : route.headers) head += line + "\r\n";
  head += "\r\n";
  uint64_t sent = 0;
  bool whole = send_all(fd, head.data(), head.size(), &sent);
  // Only body bytes go into body_bytes_sent; the head's count is discarded.
  sent = 0;
  if (whole && route.trickle_ms > 0) {
    for (uint64_t i = 0; whole && i < size; ++i) {
      // trickle_ms waits before each single byte, and a stop during the wait cuts the answer.
      whole = service_wait(s, route.trickle_ms) && send_all(fd, bytes_at(i), 1, &sent);
    }
  } else if (whole) {
    // In slices, so a client that stops reading is noticed before the end.
    for (uint64_t at = 0; whole && at < size; at += filler.size()) {
      whole = send_all(fd, bytes_at(at), static_cast<size_t>(std::min<uint64_t>(filler.size(), size - at)), &sent);
    }
  }
  std::lock_guard<std::mutex> lock(s.mutex);
  s.body_bytes_sent += sent;
  // answers_cut counts answers whose head or body did not fully go out.
  if (!whole) ++s.answers_cut;
}

void serve_connection(HttpService* s, int fd) {
  HttpRecord record;
  if (read_request(*s, fd, &record)) {
    {
      std::lock_guard<std::mutex> lock(s->mutex);
      s->requests.push_back(record);
    }
    HttpRoute route;
    // A handler that returns false, or no handler at all, falls back to routes and folders.
    if (!s->handler || !s->handler(record, &route)) find_answer(*s, record.target, &route);
    answer(*s, fd, route);
  }
  // Shutting down the write side marks the end of the answer before the socket is closed.
  shutdown(fd, SHUT_WR);
  close(fd);
}

void accept_loop(HttpService* s) {
  while (!service_stopping(*s)) {
    pollfd p{s->listen_fd, POLLIN, 0};
    if (poll(&p, 1, POLL_MS) <= 0) continue;
    const int fd = accept(s->listen_fd, nullptr, nullptr);
    if (fd < 0) continue;
    // Answers go out in pieces (head, then slices or single bytes); none may
    // wait for the client's delayed acknowledgement.
    const int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    std::lock_guard<std::mutex> lock(s->mutex);
    // The thread is kept until stop joins it, so the list grows by one for each connection.
    s->connections.emplace_back(serve_connection, s, fd);
  }
}

}  // namespace

// Destruction stops the service and joins all its threads.
HttpService::~HttpService() { http_service_stop(*this); }

bool http_service_start(HttpService& service, std::string* err) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) {
    *err = "no socket";
    return false;
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;  // the system picks a free port
  socklen_t size = sizeof address;
  // getsockname reads back the port the system picked.
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd, 128) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    close(fd);
    *err = "can't listen on 127.0.0.1";
    return false;
  }
  service.listen_fd = fd;
  service.port = ntohs(address.sin_port);
  service.stopping = false;
  service.acceptor = std::thread(accept_loop, &service);
  return true;
}

void http_service_stop(HttpService& service) {
  {
    std::lock_guard<std::mutex> lock(service.mutex);
    service.stopping = true;
  }
  service.wake.notify_all();
  // The acceptor is joined first, so the connection list no longer changes while it is walked.
  if (service.acceptor.joinable()) service.acceptor.join();
  // No new connection can start now that the acceptor is gone.
  for (std::thread& t : service.connections) {
    if (t.joinable()) t.join();
  }
  service.connections.clear();
  if (service.listen_fd >= 0) close(service.listen_fd);
  // Setting listen_fd to -1 makes a second stop, such as the destructor after an explicit stop,
  // skip the close.
  service.listen_fd = -1;
}

std::string http_service_url(const HttpService& service) {
  return "http://127.0.0.1:" + std::to_string(service.port);
}

void http_service_route(HttpService& service, const std::string& path, HttpRoute route) {
  std::lock_guard<std::mutex> lock(service.mutex);
  service.routes[path] = std::move(route);
}

void http_service_folder(HttpService& service, const std::string& prefix, const std::string& folder) {
  std::lock_guard<std::mutex> lock(service.mutex);
  service.folders.emplace_back(prefix, folder);
}

std::vector<HttpRecord> http_service_requests(HttpService& service) {
  std::lock_guard<std::mutex> lock(service.mutex);
  // Returns a copy taken under the lock, so it stays valid while connections keep recording.
  return service.requests;
}

uint64_t http_service_answers_cut(HttpService& service) {
  std::lock_guard<std::mutex> lock(service.mutex);
  return service.answers_cut;
}

uint64_t http_service_body_bytes_sent(HttpService& service) {
  std::lock_guard<std::mutex> lock(service.mutex);
  return service.body_bytes_sent;
}

}  // namespace qm
