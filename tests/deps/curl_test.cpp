// libcurl fetches from a tiny HTTP server that the test runs on 127.0.0.1.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>

namespace qm {
namespace {

// Answers exactly one request with a fixed JSON body and records what it got.
// Every wait is bounded so a client that never comes cannot hang the test.
struct OneShotServer {
  // -1 means no socket is open; server_stop restores it.
  int listen_fd = -1;
  // The kernel chooses the port; it is read back after bind.
  uint16_t port = 0;
  // Raw bytes received, up to the blank line ending the headers; only the server thread writes it,
  // so read it after server_stop.
  std::string request;
  std::thread thread;
};

// Returns false without starting a thread if any socket step fails. The thread keeps the raw
// pointer s, so the server must outlive it until server_stop.
bool server_start(OneShotServer* s, const std::string& body) {
  s->listen_fd = socket(AF_INET, SOCK_STREAM, 0);
  if (s->listen_fd < 0) return false;
  sockaddr_in addr = {};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;  // any free port
  // getsockname is the only way to learn which free port bind picked for port 0.
  socklen_t len = sizeof addr;
  if (bind(s->listen_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      listen(s->listen_fd, 1) != 0 ||
      getsockname(s->listen_fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    close(s->listen_fd);
    return false;
  }
  s->port = ntohs(addr.sin_port);
  s->thread = std::thread([s, body] {
    pollfd pl = {s->listen_fd, POLLIN, 0};
    // With no client within 10 s the thread exits without accepting, leaving request empty.
    if (poll(&pl, 1, 10000) != 1) return;
    const int fd = accept(s->listen_fd, nullptr, nullptr);
    if (fd < 0) return;
    char buf[4096];
    // A GET carries no body, so the blank line after the headers ends the request; the 64 KiB cap
    // stops an endless stream.
    while (s->request.find("\r\n\r\n") == std::string::npos && s->request.size() < 65536) {
      pollfd pc = {fd, POLLIN, 0};
      if (poll(&pc, 1, 10000) != 1) break;
      const ssize_t n = recv(fd, buf, sizeof buf, 0);
      if (n <= 0) break;
      s->request.append(buf, static_cast<size_t>(n));
    }
    // Content-Length tells curl where the body ends: the test body {"status":"ok"} gives
    // "Content-Length: 15".
    const std::string answer = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                               std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    size_t sent = 0;
    while (sent < answer.size()) {
      // MSG_NOSIGNAL makes a send to a closed client fail with an error instead of raising SIGPIPE
      // and killing the test process.
      const ssize_t n = send(fd, answer.data() + sent, answer.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) break;
      sent += static_cast<size_t>(n);
    }
    close(fd);
  });
  return true;
}

// Joining first ensures the thread has finished with listen_fd and request; a second call finds
// nothing joinable and fd -1.
void server_stop(OneShotServer* s) {
  if (s->thread.joinable()) s->thread.join();
  if (s->listen_fd >= 0) close(s->listen_fd);
  s->listen_fd = -1;
}

// libcurl aborts the transfer with an error unless the callback reports every byte as taken.
size_t body_append(char* data, size_t size, size_t count, void* userdata) {
  static_cast<std::string*>(userdata)->append(data, size * count);
  return size * count;
}

TEST(Curl, FetchesFromALoopbackServer) {
  ASSERT_EQ(curl_global_init(CURL_GLOBAL_DEFAULT), CURLE_OK);
  CURL* curl = curl_easy_init();
  ASSERT_NE(curl, nullptr);
  const std::string body = R"({"status":"ok"})";
  OneShotServer server;
  // FAIL returns from the test, so the handle is freed before it.
  if (!server_start(&server, body)) {
    curl_easy_cleanup(curl);
    FAIL() << "no loopback listening socket";
  }
  std::string got;
  // The path and query must match the request-line check below.
  const std::string url = "http://127.0.0.1:" + std::to_string(server.port) + "/v1/regions?x=1";
  curl_slist* headers = curl_slist_append(nullptr, "Accept: application/json");
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");  // a proxy in the environment must not see loopback
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, 10000L);
  // Keeps libcurl from using signals for its timeout, which the server thread makes unsafe.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, body_append);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &got);
  const CURLcode rc = curl_easy_perform(curl);
  long status = 0;
  // Read before curl_easy_cleanup frees the handle.
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  // Must come before any read of server.request, since the join orders the thread's writes before
  // it.
  server_stop(&server);

  ASSERT_EQ(rc, CURLE_OK) << curl_easy_strerror(rc);
  EXPECT_EQ(status, 200);
  EXPECT_EQ(got, body);
  // rfind with position 0 succeeds only when the request starts with this request line.
  EXPECT_EQ(server.request.rfind("GET /v1/regions?x=1 HTTP/1.1\r\n", 0), 0u) << server.request;
  EXPECT_NE(server.request.find("\r\nAccept: application/json\r\n"), std::string::npos) << server.request;
  curl_global_cleanup();
}

}  // namespace
}  // namespace qm
