#include "online/http.h"

#include <curl/curl.h>
#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <utility>

namespace qm {

constexpr const char* TOO_LARGE = "answer larger than the game accepts";
constexpr const char* NO_ANSWER_IN_TIME = "no answer in time";
constexpr int64_t OVERALL_GRACE_MS = 5000;  // past the request's own limit

namespace {

// What one transfer gathers; only the worker's thread touches it.
struct Transfer {
  std::string body;
  uint64_t max_bytes = 0;
  bool too_large = false;
  std::chrono::steady_clock::time_point deadline;
  bool past_deadline = false;
};

size_t on_body(char* data, size_t size, size_t count, void* user) {
  Transfer& t = *static_cast<Transfer*>(user);
  const size_t n = size * count;
  // Stop as soon as the cap is passed, so a broken server can't make a
  // worker hold more than the cap.
  if (n > t.max_bytes - t.body.size()) {
    t.too_large = true;
    return 0;
  }
  t.body.append(data, n);
  return n;
}

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  Transfer& t = *static_cast<Transfer*>(user);
  if (std::chrono::steady_clock::now() < t.deadline) return 0;
  t.past_deadline = true;
  return 1;
}

HttpResponse failure(std::string error) {
  HttpResponse r;
  r.error = std::move(error);
  return r;
}

bool url_parses(const std::string& url) {
  if (url.find('\0') != std::string::npos) return false;
  CURLU* handle = curl_url();
  if (handle == nullptr) return false;
  const bool ok = curl_url_set(handle, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK;
  curl_url_cleanup(handle);
  return ok;
}

// False when the list could not grow; the list given stays whole then.
bool add_header(curl_slist** list, const std::string& line) {
  curl_slist* grown = curl_slist_append(*list, line.c_str());
  if (grown == nullptr) return false;
  *list = grown;
  return true;
}

struct Worker {
  HttpRequest request;
  HttpCall state;
};

void* worker_main(void* arg) {
  std::unique_ptr<Worker> worker(static_cast<Worker*>(arg));
  HttpResponse response = http_send_blocking(worker->request);
  worker->state->response = std::move(response);
  worker->state->done.store(true, std::memory_order_release);
  return nullptr;  // the request and the worker's share go with `worker`
}

// curl's process-wide set-up, once, before the first worker starts.
bool curl_ready() {
  static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  return ready;
}

}  // namespace

HttpCall http_start(HttpRequest request) {
  HttpCall call = std::make_shared<HttpCallState>();
  if (!curl_ready()) {
    call->response = failure("request failed");
    call->done.store(true, std::memory_order_release);
    return call;
  }
  auto* worker = new Worker{std::move(request), call};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  pthread_t thread;
  const int started = pthread_create(&thread, &attr, worker_main, worker);
  pthread_attr_destroy(&attr);
  if (started != 0) {
    // The caller always gets a call to poll; this one is answered at once.
    delete worker;
    call->response = failure("request failed: no thread for it");
    call->done.store(true, std::memory_order_release);
  }
  return call;
}

bool http_poll(HttpCall& call, HttpResponse* out) {
  if (!call || !call->done.load(std::memory_order_acquire)) return false;
  *out = std::move(call->response);
  call.reset();
  return true;
}

bool http_running(const HttpCall& call) { return call != nullptr; }

HttpResponse http_send_blocking(const HttpRequest& request) {
  if (!url_parses(request.url)) return failure("not a URL: " + request.url);
  CURL* curl = curl_easy_init();
  if (curl == nullptr) return failure("request failed");

  // curl reads a limit of 0 as none; a request always has one.
  const int32_t limit_ms = request.timeout_ms > 0 ? request.timeout_ms : 1;
  Transfer transfer;
  transfer.max_bytes = request.max_bytes;
  const std::chrono::milliseconds bound(int64_t{limit_ms} + OVERALL_GRACE_MS);
  transfer.deadline = std::chrono::steady_clock::now() + bound;

  // Exactly these headers: curl's own Content-Type on a bodiless POST and its
  // "Expect:" are switched off, and "Accept;" sends an empty Accept.
  curl_slist* headers = nullptr;
  bool headers_ok = add_header(&headers, request.accept.empty() ? "Accept;" : "Accept: " + request.accept);
  if (!request.user_agent.empty()) {
    headers_ok = headers_ok && add_header(&headers, "User-Agent: " + request.user_agent);
  }
  if (!request.bearer.empty()) {
    headers_ok = headers_ok && add_header(&headers, "Authorization: Bearer " + request.bearer);
  }
  const char* content_type = request.body.empty() ? "Content-Type:" : "Content-Type: application/json";
  headers_ok = headers_ok && add_header(&headers, content_type) && add_header(&headers, "Expect:");
  if (!headers_ok) {
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    return failure("request failed");
  }

  char error_text[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_text);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
  // The local test service is never reached through a proxy.
  curl_easy_setopt(curl, CURLOPT_NOPROXY, "localhost,127.0.0.1");
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(limit_ms));
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  // A Content-Length past the cap is refused before any of the body comes.
  const uint64_t cap = std::min<uint64_t>(request.max_bytes, INT64_MAX);
  curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(cap));
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, on_progress);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);
  // A body rides on curl's POST; any other method with it keeps its own name.
  const bool sends_body = request.method == "POST" || !request.body.empty();
  if (sends_body) {
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.c_str());
  }
  if (request.method != (sends_body ? "POST" : "GET")) {
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }

  const CURLcode code = curl_easy_perform(curl);
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  curl_easy_cleanup(curl);
  curl_slist_free_all(headers);

  if (transfer.too_large || code == CURLE_FILESIZE_EXCEEDED) return failure(TOO_LARGE);
  if (transfer.past_deadline) return failure(NO_ANSWER_IN_TIME);
  if (code != CURLE_OK) {
    if (error_text[0] != '\0') return failure(error_text);
    const char* text = curl_easy_strerror(code);
    return failure(text != nullptr && text[0] != '\0' ? text : "request failed");
  }
  if (status <= 0) return failure("request failed");
  HttpResponse r;
  r.status = static_cast<int32_t>(status);
  r.body = std::move(transfer.body);
  return r;
}

}  // namespace qm
