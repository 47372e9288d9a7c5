// Requests to the game's HTTPS service: one builder for every call, and the
// address rule that keeps sign-in tokens off plain HTTP.
//
//   HttpRequest req;   // accept and max_bytes keep their defaults
//   std::string err;
//   if (api_request(cvars, "POST", "/v1/auth/login", json_login_body(l, p), "", &req, &err)) {
//     call = http_start(std::move(req));
//   }  // else err is "cl_api_url isn't https", already logged as QM-ACC-07
#pragma once

#include <string>
#include <string_view>

#include "online/http.h"

namespace qm {

struct ClientCvars;

// "Quellmar/" and the game's version, then the platform built for ("Linux" here).
const char* api_user_agent();

// "https://..." with anything after it; or plain "http://" to 127.0.0.1 or
// localhost, followed by nothing, '/', '?' or '#', optionally after ':' and
// a port of 1 to 5 digits. Case matters. Anything else is refused, so no
// look-alike host ("http://localhost.evil.example") gets a token in clear text.
bool api_url_allowed(std::string_view url);

// Fills *out from cl_api_url (trailing '/' removed) + path, the body, the
// bearer token, the User-Agent and cl_api_timeout in whole milliseconds;
// never touches out->accept or out->max_bytes. A refused address logs
// QM-ACC-07, sets *err to "cl_api_url isn't https", leaves *out untouched
// and returns false.
bool api_request(const ClientCvars& cvars, const char* method, const std::string& path, std::string body,
                 std::string bearer, HttpRequest* out, std::string* err);

}  // namespace qm
