/*
 * Checks api_request, which fills an HttpRequest for the sign-in API from the cl_api_url and
 * cl_api_timeout cvars, and api_url_allowed, the address check it applies. The fixture runs a real
 * command system with the client cvars registered and catches the platform log, so each test can
 * read the exact lines logged.
 */
#include "online/api_request.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/client_cvars.h"
#include "core/command.h"
#include "core/cvar.h"
#include "log_catch.h"

namespace qm::api_request_test {
namespace {

TEST(ApiUrl, Allowed) {
  struct Case { const char* url; bool ok; };
  const Case cases[] = {
      {"https://api.example", true},
      {"https://api.example:8443/base", true},
      {"https://", true},
      {"http://127.0.0.1", true},
      {"http://127.0.0.1:8080", true},
      {"http://127.0.0.1:8080/v1", true},
      {"http://localhost/", true},
      {"http://localhost?x", true},
      {"http://localhost#x", true},
      {"http://localhost:65535", true},
      {"http://localhost.evil.example/", false},
      {"http://127.0.0.1.evil.example/", false},
      {"http://localhost:1@evil.example/", false},
      {"http://localhost@evil.example/", false},
      {"http://127.0.0.10/", false},
      {"http://localhost:/", false},
      {"http://localhost:123456/", false},
      {"http://localhost:80x/", false},
      {"http://localhost\\@evil.example/", false},
      {"http://192.168.1.10/", false},
      {"http://[::1]:8080/", false},
      {"https://127.0.0.1:8443/v1", true},
      {"http://example.org/", false},
      {"HTTPS://api.example", false},
      {"Http://localhost", false},
      {"ftp://localhost/", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(api_url_allowed(c.url), c.ok) << c.url;
}

// A real command system with the client's cvars, and the platform log caught.
class ApiRequest : public ::testing::Test {
 protected:
  // Cvars must exist before set() can change them, so the command system is built and the client
  // cvars registered before the log catch starts.
  void SetUp() override {
    command_system_init(cs_);
    cvars_ = register_client_cvars(cs_);
    log_catch_start(log_);
  }
  void TearDown() override { log_catch_stop(log_); }
  void set(const char* name, const char* value) {
    cvar_set(cs_.cvars, name, value, CvarSetOptions{});
  }

  CommandSystem cs_;
  ClientCvars cvars_;
  LogCatch log_;
};

TEST_F(ApiRequest, FillsTheRequest) {
  struct Case { const char* base; const char* timeout; const char* url; int32_t timeout_ms; };
  // Trailing slashes on the base collapse before the path is joined. The timeout in seconds
  // becomes whole milliseconds: 3.5 gives 3500, and 3.0007 gives 3000 because the extra 0.7 ms is
  // dropped.
  const Case cases[] = {
      {"https://api.example/", "15", "https://api.example/v1/me", 15000},
      {"https://api.example//", "3.5", "https://api.example/v1/me", 3500},
      {"http://127.0.0.1:8080/", "60", "http://127.0.0.1:8080/v1/me", 60000},
      {"https://api.example/base", "3.0007", "https://api.example/base/v1/me", 3000},
  };
  for (const Case& c : cases) {
    set("cl_api_url", c.base);
    set("cl_api_timeout", c.timeout);
    HttpRequest req;
    // Preset so the test shows api_request leaves accept and max_bytes to the caller.
    req.accept = "text/plain";
    req.max_bytes = 99;
    std::string err;
    ASSERT_TRUE(api_request(cvars_, "POST", "/v1/me", "{}", "qm_token", &req, &err)) << c.base;
    EXPECT_EQ(req.method, "POST");
    EXPECT_EQ(req.url, c.url);
    EXPECT_EQ(req.body, "{}");
    EXPECT_EQ(req.bearer, "qm_token");
    EXPECT_EQ(req.user_agent, "Quellmar/0.1.0 (Milestone 1) Linux");
    EXPECT_EQ(req.timeout_ms, c.timeout_ms) << c.timeout;
    EXPECT_EQ(req.accept, "text/plain");  // the caller's to choose
    EXPECT_EQ(req.max_bytes, 99u);
    EXPECT_TRUE(err.empty());
  }
  // A successful fill logs nothing.
  EXPECT_TRUE(log_.lines.empty());
}

TEST_F(ApiRequest, RefusedAddressLeavesTheRequest) {
  for (const char* base : {"http://192.168.0.2/", "HTTPS://api.example", "http://localhost.evil.example/"}) {
    set("cl_api_url", base);
    // Cleared on each pass so the size check counts only this address's line.
    log_.lines.clear();
    HttpRequest req;
    std::string err;
    EXPECT_FALSE(api_request(cvars_, "GET", "/v1/me", "body", "token", &req, &err)) << base;
    EXPECT_EQ(err, "cl_api_url isn't https");
    EXPECT_EQ(req.method, "GET");
    EXPECT_EQ(req.url, "");
    EXPECT_EQ(req.body, "");
    // On refusal only the method is filled; url and body stay empty and timeout_ms keeps 15000.
    EXPECT_EQ(req.timeout_ms, 15000);
    std::string trimmed = base;
    while (trimmed.back() == '/') trimmed.pop_back();
    ASSERT_EQ(log_.lines.size(), 1u);
    // The single QM-ACC-07 line quotes the base with its trailing slashes stripped.
    EXPECT_EQ(log_.lines[0],
              "QM-ACC-07 cl_api_url \"" + trimmed + "\" refused: the sign-in goes only to an https:// address");
  }
}

}  // namespace
}  // namespace qm::api_request_test
