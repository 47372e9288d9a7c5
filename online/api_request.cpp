#include "online/api_request.h"

#include "core/client_cvars.h"
#include "core/cvar_read.h"
#include "core/platform.h"

namespace qm {

#if defined(__APPLE__)
#define QM_PLATFORM_NAME "macOS"
#elif defined(_WIN32)
#define QM_PLATFORM_NAME "Windows"
#else
#define QM_PLATFORM_NAME "Linux"
#endif

namespace {

// After a loopback host: the end, or a path, query or fragment, optionally
// after a port; nothing that could turn the host into a user name or the
// start of a longer name.
bool loopback_rest_allowed(std::string_view rest) {
  if (!rest.empty() && rest[0] == ':') {
    size_t digits = 1;
    while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9') ++digits;
    if (digits == 1 || digits > 6) return false;
    rest.remove_prefix(digits);
  }
  return rest.empty() || rest[0] == '/' || rest[0] == '?' || rest[0] == '#';
}

}  // namespace

const char* api_user_agent() { return "Quellmar/" QM_GAME_VERSION " " QM_PLATFORM_NAME; }

bool api_url_allowed(std::string_view url) {
  if (url.rfind("https://", 0) == 0) return true;
  for (const std::string_view prefix : {std::string_view("http://127.0.0.1"), std::string_view("http://localhost")}) {
    if (url.rfind(prefix, 0) == 0) return loopback_rest_allowed(url.substr(prefix.size()));
  }
  return false;
}

bool api_request(const ClientCvars& cvars, const char* method, const std::string& path, std::string body,
                 std::string bearer, HttpRequest* out, std::string* err) {
  std::string base = cvars.cl_api_url != nullptr ? cvars.cl_api_url->text : std::string();
  while (!base.empty() && base.back() == '/') base.pop_back();
  if (!api_url_allowed(base)) {
    platform_log("QM-ACC-07 cl_api_url \"" + base + "\" refused: the sign-in goes only to an https:// address");
    *err = "cl_api_url isn't https";
    return false;
  }
  const float seconds = cvars.cl_api_timeout != nullptr ? cvars.cl_api_timeout->value : 15.0f;
  out->method = method;
  out->url = base + path;
  out->body = std::move(body);
  out->bearer = std::move(bearer);
  out->user_agent = api_user_agent();
  // Single precision and a cut toward zero, as every timeout setting is read.
  out->timeout_ms = truncate_i32(seconds * 1000.0f);
  return true;
}

}  // namespace qm
