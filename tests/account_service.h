// A fake of the service's account API for tests, over the test HTTP service:
// accounts in memory, the e-mail codes it "sends" handed to the test, and
// any refusal a test asks for in place of the next answer on a path.
//
//   AccountService api;
//   ASSERT_TRUE(account_service_start(api, &err));
//   account_service_add(api, {"Ada", "ada@b.c", "password1", true});
//   ... cl_api_url = http_service_url(api.http) ...
//   account_service_refuse(api, "/v1/auth/login", {.status = 429, .body = R"({"error":"rate_limited"})"});
//   const std::string code = account_service_code(api, "ada@b.c");
//
// It answers as the real service does for what the game sends: the session,
// me and Terms records, 401 for an unknown bearer, and the refusal names
// invalid_credentials, nickname_taken, email_taken, tos_outdated,
// already_verified and code_invalid. The lobby's calls (directory, regions,
// leaderboards, own ranked lines, match pages) answer what the test set:
//
//   account_service_lobby(api, "/v1/regions", {.body = R"({"regions":[]})"});
//
// the personal ones only to a signed-in bearer.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "tests/http_service.h"

namespace qm {

struct FakeAccount {
  std::string nickname;
  std::string email;
  std::string password;
  bool verified = false;
};

struct AccountService {
  HttpService http;
  std::mutex mutex;  // guards everything below
  std::vector<FakeAccount> accounts;
  std::map<std::string, std::string> sessions;  // token -> e-mail of its account
  std::map<std::string, std::string> codes;     // e-mail -> the last code sent there
  std::map<std::string, HttpRoute> refusals;    // path -> the next answer there, once
  // Path (or path and query) -> the lobby's answers there: each request takes
  // the front one while more than one waits; the last one stays.
  std::map<std::string, std::deque<HttpRoute>> lobby;
  std::string tos_version = "2026-11";
  int32_t tokens_made = 0;
  int32_t codes_made = 0;

  // The connections' threads read the accounts: they stop first.
  ~AccountService() { http_service_stop(http); }
};

bool account_service_start(AccountService& api, std::string* err);
void account_service_add(AccountService& api, const FakeAccount& account);
// A signed-in session of that account, as a log-in would give it.
std::string account_service_sign_in(AccountService& api, const std::string& email);
// The last code sent to that address; empty when none.
std::string account_service_code(AccountService& api, const std::string& email);
void account_service_refuse(AccountService& api, const std::string& path, HttpRoute answer);
// Queues an answer for a lobby path; an exact path-and-query wins over the path.
void account_service_lobby(AccountService& api, const std::string& target, HttpRoute answer);
// Forgets the queued answers of a path.
void account_service_lobby_clear(AccountService& api, const std::string& target);
FakeAccount account_service_account(AccountService& api, const std::string& email);
bool account_service_session_alive(AccountService& api, const std::string& token);

}  // namespace qm
