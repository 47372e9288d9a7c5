// test labels: threads
#include "online/http.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/http_service.h"
#include "tests/test_paths.h"

namespace qm::http_test {
namespace {

// Builds a route with only status, body and an optional delay in milliseconds; every other field
// keeps its default, so the answer carries a Content-Length and no extra headers.
HttpRoute answer(int32_t status, std::string body, int32_t delay_ms = 0) {
  HttpRoute r;
  r.status = status;
  r.body = std::move(body);
  r.delay_ms = delay_ms;
  return r;
}

// Route whose body is `bytes` generated bytes in place of a literal; the status stays at the
// default 200, and the trickle case below expects those bytes to read as 'x'.
HttpRoute sized(uint64_t bytes) {
  HttpRoute r;
  r.body_bytes = bytes;
  return r;
}

// Polls as the frame loop would until the answer is there.
HttpResponse wait_answer(HttpCall& call) {
  // The loop has no limit of its own: it sleeps 1 ms between polls until http_poll fills res, so a
  // call that never finishes hangs the test instead of failing it.
  HttpResponse res;
  while (!http_poll(call, &res)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return res;
}

HttpResponse fetch(HttpRequest req) {
  HttpCall call = http_start(std::move(req));
  return wait_answer(call);
}

// The header lines of a recorded request, without the request line.
std::vector<std::string> header_lines(const std::string& head) {
  std::vector<std::string> lines;
  // Skips the request line; the loop then collects one header per CRLF and stops at the empty line
  // ending the head, where end equals at. For "GET / HTTP/1.1\r\nHost: a\r\n\r\n", at starts at
  // 16, "Host: a" ends at 23, at becomes 25, the next CRLF is also at 25, so only "Host: a" is
  // returned.
  size_t at = head.find("\r\n") + 2;
  for (size_t end; (end = head.find("\r\n", at)) != std::string::npos && end > at; at = end + 2) {
    lines.push_back(head.substr(at, end - at));
  }
  return lines;
}

class Http : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string err;
    // A failed start stops the test here with the service's error text, before any request is sent
    // to a port that is not listening.
    ASSERT_TRUE(http_service_start(service_, &err)) << err;
  }
  HttpRequest request(const std::string& path) {
    HttpRequest req;
    req.url = http_service_url(service_) + path;
    return req;
  }
  // Destroyed after each test, which stops the service and joins its threads.
  HttpService service_;
};

// Statuses other than 2xx are not failures: each case expects its status and body back exactly
// with an empty error, 204 with no body included.
TEST_F(Http, StatusAndBodyAsAnswered) {
  http_service_route(service_, "/ok", answer(200, R"({"a":1})"));
  http_service_route(service_, "/missing", answer(404, R"({"error":"not_found"})"));
  http_service_route(service_, "/broken", answer(500, "oops"));
  http_service_route(service_, "/empty", answer(204, ""));
  struct Case { const char* path; int32_t status; const char* body; };
  const Case cases[] = {{"/ok", 200, R"({"a":1})"}, {"/missing", 404, R"({"error":"not_found"})"},
                        {"/broken", 500, "oops"},  {"/empty", 204, ""}};
  for (const Case& c : cases) {
    const HttpResponse res = fetch(request(c.path));
    EXPECT_EQ(res.status, c.status) << c.path;
    EXPECT_EQ(res.body, c.body) << c.path;
    EXPECT_EQ(res.error, "") << c.path;
  }
}

// Checks the complete header set of each request: both sides are sorted so order does not matter,
// but any extra header, such as Expect, fails the comparison.
TEST_F(Http, SendsExactlyItsHeaders) {
  http_service_route(service_, "/h", answer(200, ""));
  HttpRequest get = request("/h?x=1");
  get.user_agent = "Quellmar/test";
  HttpRequest post = request("/h");
  post.method = "POST";
  post.body = R"({"code":"123456"})";
  post.bearer = "qm_token";
  HttpRequest bare_post = request("/h");
  bare_post.method = "POST";
  bare_post.bearer = "qm_token";
  HttpRequest no_accept = request("/h");
  // An empty accept is still sent, as a bare "Accept:" line with no value, per the case below.
  no_accept.accept = "";
  // A body past a kilobyte is where curl would otherwise ask for "Expect: 100-continue".
  HttpRequest big_post = request("/h");
  big_post.method = "POST";
  // 4000 'b's plus the two quotes make 4002 bytes, matching the expected Content-Length; the case
  // lists no Expect header.
  big_post.body = "\"" + std::string(4000, 'b') + "\"";

  const std::string host = "Host: 127.0.0.1:" + std::to_string(service_.port);
  struct Case { HttpRequest req; const char* line; std::vector<std::string> headers; std::string body; };
  // Across the cases a GET has neither Content-Type nor Content-Length, a POST with an empty body
  // sends Content-Length: 0 without Content-Type, Authorization appears only with a bearer, and
  // User-Agent only when set.
  const std::vector<Case> cases = {
      {get, "GET /h?x=1 HTTP/1.1", {host, "Accept: application/json", "User-Agent: Quellmar/test"}, ""},
      {post,
       "POST /h HTTP/1.1",
       {host, "Accept: application/json", "Authorization: Bearer qm_token", "Content-Type: application/json",
        "Content-Length: 17"},
       R"({"code":"123456"})"},
      {bare_post, "POST /h HTTP/1.1", {host, "Accept: application/json", "Authorization: Bearer qm_token",
                                       "Content-Length: 0"}, ""},
      {no_accept, "GET /h HTTP/1.1", {host, "Accept:"}, ""},
      {big_post, "POST /h HTTP/1.1", {host, "Accept: application/json", "Content-Type: application/json",
                                      "Content-Length: 4002"}, big_post.body},
  };
  for (const Case& c : cases) {
    // Counting before each fetch lets the case take its own record as the last one; since each
    // connection carries one request, exactly one record must be added.
    const size_t before = http_service_requests(service_).size();
    EXPECT_EQ(fetch(c.req).status, 200) << c.line;
    const std::vector<HttpRecord> seen = http_service_requests(service_);
    ASSERT_EQ(seen.size(), before + 1) << c.line;
    const HttpRecord& r = seen.back();
    EXPECT_EQ(r.head.substr(0, r.head.find("\r\n")), c.line);
    std::vector<std::string> lines = header_lines(r.head);
    std::vector<std::string> want = c.headers;
    std::sort(lines.begin(), lines.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(lines, want) << r.head;
    EXPECT_EQ(r.body, c.body) << c.line;
  }
}

TEST_F(Http, AnswerCap) {
  http_service_route(service_, "/exact", sized(1000));
  http_service_route(service_, "/over", sized(1001));
  HttpRoute unsized = sized(1001);
  unsized.no_length = true;
  http_service_route(service_, "/over_unsized", unsized);
  HttpRoute trickle = sized(12);  // past a cap of 10, a byte at a time
  trickle.no_length = true;
  trickle.trickle_ms = 1;
  http_service_route(service_, "/trickle_over", trickle);
  HttpRequest exact = request("/exact");
  exact.max_bytes = 1000;
  const HttpResponse res = fetch(exact);
  EXPECT_EQ(res.status, 200);
  EXPECT_EQ(res.body.size(), 1000u);
  const HttpResponse slow = fetch(request("/trickle_over"));  // under the usual cap it all arrives
  EXPECT_EQ(slow.status, 200);
  EXPECT_EQ(slow.body, std::string(12, 'x'));
  struct Over { const char* path; uint64_t cap; };
  // One byte over the cap fails whether the size is announced by Content-Length, known only when
  // the connection closes, or arrives a byte at a time; each case expects status 0, no body and
  // the same error text.
  for (const Over& o : {Over{"/over", 1000}, Over{"/over_unsized", 1000}, Over{"/trickle_over", 10}}) {
    const char* path = o.path;
    HttpRequest over = request(path);
    over.max_bytes = o.cap;
    const HttpResponse r = fetch(over);
    EXPECT_EQ(r.status, 0) << path;
    EXPECT_EQ(r.body, "") << path;
    EXPECT_EQ(r.error, "answer larger than the game accepts") << path;
  }
}

// A server that streams without end is cut off once the cap is passed, not
// after the whole answer: the worker never holds more than the cap.
TEST_F(Http, EndlessAnswerCutAtTheCap) {
  // 256 << 20 is 268435456 bytes; with no_length the size is learned only by reading, so the cap
  // has to apply while the body streams in.
  constexpr uint64_t ENDLESS = uint64_t{256} << 20;
  HttpRoute endless = sized(ENDLESS);
  endless.no_length = true;
  http_service_route(service_, "/endless", endless);
  HttpRequest req = request("/endless");
  req.max_bytes = 4096;
  const HttpResponse r = fetch(req);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.error, "answer larger than the game accepts");
  // Stopping first joins every connection thread, so the two counters read below are final.
  http_service_stop(service_);
  EXPECT_EQ(http_service_answers_cut(service_), 1u);
  // Fewer bytes sent than the full size show the connection was dropped before the whole body went
  // out.
  EXPECT_LT(http_service_body_bytes_sent(service_), ENDLESS);
}

// Each failure kind must come back as status 0, no body and a one-line error: a server silent past
// the 150 ms timeout, one that hangs up, a non-HTTP scheme and a port with no listener.
TEST_F(Http, FailuresAreStatusZeroWithAReason) {
  HttpRoute silent_route;
  silent_route.no_answer = true;
  http_service_route(service_, "/silent", silent_route);
  HttpRoute hangup_route;
  hangup_route.close_without_answer = true;
  http_service_route(service_, "/hangup", hangup_route);
  HttpRequest silent = request("/silent");
  silent.timeout_ms = 150;
  HttpRequest hangup = request("/hangup");
  HttpRequest not_url;
  not_url.url = "no url at all";
  HttpRequest other_scheme;
  other_scheme.url = "ftp://127.0.0.1:" + std::to_string(service_.port) + "/x";
  HttpRequest closed_port;
  {
    // A port nobody listens on: take a free one and let it go.
    HttpService gone;
    std::string err;
    ASSERT_TRUE(http_service_start(gone, &err));
    // The URL is taken while gone still listens; leaving the block destroys gone, which stops it,
    // so nothing listens on that port any more.
    closed_port.url = http_service_url(gone) + "/x";
  }
  // not_url stays out of the loop because its exact error text is checked below.
  for (const HttpRequest& req : {silent, hangup, other_scheme, closed_port}) {
    const HttpResponse r = fetch(req);
    EXPECT_EQ(r.status, 0) << req.url;
    EXPECT_EQ(r.body, "") << req.url;
    EXPECT_FALSE(r.error.empty()) << req.url;
    EXPECT_EQ(r.error.find('\n'), std::string::npos) << req.url;
    EXPECT_NE(r.error, "no answer in time") << req.url;  // curl's own limit comes first
  }
  EXPECT_EQ(fetch(not_url).error, "not a URL: no url at all");
}

// A default HttpCall holds nothing: polling it returns false and leaves out untouched (status 7
// stays), and it does not count as running.
TEST_F(Http, PollHandsOutEachAnswerOnce) {
  http_service_route(service_, "/slow", answer(200, "late", 50));
  HttpCall empty;
  HttpResponse out;
  out.status = 7;
  EXPECT_FALSE(http_poll(empty, &out));
  EXPECT_EQ(out.status, 7);
  EXPECT_FALSE(http_running(empty));

  HttpCall call = http_start(request("/slow"));
  EXPECT_TRUE(http_running(call));
  while (!call->done.load(std::memory_order_acquire)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_TRUE(http_running(call));  // there, but not collected yet
  EXPECT_TRUE(http_poll(call, &out));
  EXPECT_EQ(out.body, "late");
  EXPECT_FALSE(http_running(call));
  // A second poll returns false and does not overwrite out, so the earlier body stays.
  EXPECT_FALSE(http_poll(call, &out));
  EXPECT_EQ(out.body, "late");
}

TEST_F(Http, ReplacedCallIsAbandoned) {
  http_service_route(service_, "/old", answer(200, "old", 100));
  http_service_route(service_, "/new", answer(200, "new"));
  HttpCall call = http_start(request("/old"));
  // Only a weak reference is kept, so the next assignment drops the last HttpCall owning the old
  // state while its worker still waits out the 100 ms delay.
  const std::weak_ptr<HttpCallState> old_state = call;
  call = http_start(request("/new"));
  EXPECT_EQ(wait_answer(call).body, "new");
  // The old worker finishes into state no one else holds, which then goes.
  while (!old_state.expired()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  HttpResponse out;
  // The new call's answer was already collected, and nothing of the old call arrives through it.
  EXPECT_FALSE(http_poll(call, &out));
  // Two records show the abandoned request still reached the server; only its answer is dropped.
  EXPECT_EQ(http_service_requests(service_).size(), 2u);
}

// 64 calls run at once, each held 20 ms by the server; they are polled round-robin and each answer
// must carry its own index as body, so answers never cross between calls.
TEST_F(Http, ManyCallsAtOnce) {
  constexpr int CALLS = 64;
  for (int i = 0; i < CALLS; ++i) {
    http_service_route(service_, "/n/" + std::to_string(i), answer(200, std::to_string(i), 20));
  }
  std::vector<HttpCall> calls;
  for (int i = 0; i < CALLS; ++i) calls.push_back(http_start(request("/n/" + std::to_string(i))));
  std::vector<HttpResponse> answers(CALLS);
  for (int left = CALLS; left > 0;) {
    for (int i = 0; i < CALLS; ++i) {
      // http_poll returns true only once per call, so left drops by exactly one per call and the
      // loop ends when all have answered.
      if (http_poll(calls[static_cast<size_t>(i)], &answers[static_cast<size_t>(i)])) --left;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  for (int i = 0; i < CALLS; ++i) {
    EXPECT_EQ(answers[static_cast<size_t>(i)].status, 200) << i;
    EXPECT_EQ(answers[static_cast<size_t>(i)].body, std::to_string(i)) << i;
  }
  EXPECT_EQ(http_service_requests(service_).size(), static_cast<size_t>(CALLS));
}

// The redirect points at a plain http URL on the same service; the call must fail with status 0
// and the server must record only the first request, so the redirect was not followed.
TEST_F(Http, RedirectsOnlyOntoHttps) {
  http_service_route(service_, "/target", answer(200, "moved here"));
  HttpRoute moved = answer(302, "");
  moved.headers.push_back("Location: " + http_service_url(service_) + "/target");
  http_service_route(service_, "/to_http", moved);
  const HttpResponse r = fetch(request("/to_http"));
  EXPECT_EQ(r.status, 0);
  EXPECT_FALSE(r.error.empty());
  EXPECT_EQ(http_service_requests(service_).size(), 1u);
}

// A file under the prefix is served with its content, while a path climbing out with ".." must get
// 404.
TEST_F(Http, ServesAFolder) {
  http_service_folder(service_, "/files/", test_source_dir() + "/fuzz/corpus/api_answers");
  const HttpResponse r = fetch(request("/files/tos.json"));
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, R"({"version":"2026-01"})");
  EXPECT_EQ(fetch(request("/files/../CMakeLists.txt")).status, 404);
}

}  // namespace
}  // namespace qm::http_test
