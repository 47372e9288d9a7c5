// The address rule is what keeps sign-in tokens off plain HTTP to another
// host. Whatever it lets through over plain HTTP, curl (which makes the
// request) must read as this machine, with no user name in front of it,
// before and after a path is joined on.
#include <curl/curl.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "online/api_request.h"

namespace {

void check_loopback(const std::string& url) {
  CURLU* handle = curl_url();
  if (handle == nullptr) return;
  // A text curl can't read fails as "not a URL" and sends nothing.
  if (curl_url_set(handle, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
    char* host = nullptr;
    char* user = nullptr;
    if (curl_url_get(handle, CURLUPART_HOST, &host, 0) != CURLUE_OK || host == nullptr) std::abort();
    const std::string h = host;
    if (h != "127.0.0.1" && h != "localhost") std::abort();
    if (curl_url_get(handle, CURLUPART_USER, &user, 0) != CURLUE_NO_USER) std::abort();
    curl_free(host);
    curl_free(user);
  }
  curl_url_cleanup(handle);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  if (!qm::api_url_allowed(text) || text.rfind("http://", 0) != 0) return 0;
  if (text.find('\0') != std::string::npos) return 0;  // the transport refuses these itself
  check_loopback(text);
  check_loopback(text + "/v1/me");
  return 0;
}
