/*
 * Serves a fake account API from in-memory maps. handle() runs for each request on the HTTP
 * service's connection threads. It strips the query, then answers in a fixed order: a one-shot
 * refusal for the path, then a queued lobby answer, then the built-in auth and me routes. The
 * account_service_* helpers let a test seed accounts, mint sessions, read the codes the fake would
 * mail, and queue refusals or lobby answers. Every path that touches the shared vectors and maps
 * holds api.mutex, and the helpers in the unnamed namespace expect it already held.
 */
#include "tests/account_service.h"

#include <cstdio>

#include "online/json_read.h"

namespace qm {

namespace {

// Folds only the bytes A to Z. Every other byte passes through unchanged, including UTF-8 ones, so
// matching ignores case for English letters only.
std::string lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

std::string bearer_of(const HttpRecord& request) {
  // The marker includes the CRLF before it, so it only matches a header line after the request
  // line, spelled and cased exactly like this. With no such header the bearer is empty, and no
  // token from new_token is empty.
  const std::string marker = "\r\nAuthorization: Bearer ";
  const size_t at = request.head.find(marker);
  if (at == std::string::npos) return {};
  const size_t start = at + marker.size();
  // If this header is the last line of head with no CRLF after it, find gives npos and substr
  // takes the rest of head.
  return request.head.substr(start, request.head.find("\r\n", start) - start);
}

HttpRoute json(int32_t status, const std::string& body) {
  HttpRoute route;
  route.status = status;
  route.body = body;
  return route;
}

HttpRoute refusal(int32_t status, const std::string& error) {
  return json(status, "{\"error\":\"" + error + "\"}");
}

// Callers hold the lock.
FakeAccount* find_account(AccountService& api, const std::string& login) {
  // The login is matched, ignoring case, against both the nickname and the e-mail, and the first
  // account in insertion order wins. The returned pointer stays valid only until accounts grows.
  for (FakeAccount& a : api.accounts) {
    if (lower(a.nickname) == lower(login) || lower(a.email) == lower(login)) return &a;
  }
  return nullptr;
}

std::string new_token(AccountService& api, const std::string& email) {
  char tail[16];
  // The tail is the running count as seven zero-padded digits, so the first token ends in 0000001.
  // With the three-character prefix and 36 letters, every token is 46 characters long.
  std::snprintf(tail, sizeof tail, "%07d", ++api.tokens_made % 10000000);
  const std::string token = "qm_" + std::string(36, 'T') + tail;
  // A session maps to an e-mail, not to an account slot, so each request finds its account again
  // by that address.
  api.sessions[token] = email;
  return token;
}

std::string new_code(AccountService& api, const std::string& email) {
  char code[16];
  // Codes a test can predict: the first is (123456 + 1111) % 1000000 = 124567 and the second is
  // 125678. The %06d format keeps leading zeros.
  std::snprintf(code, sizeof code, "%06d", (123456 + 1111 * ++api.codes_made) % 1000000);
  // Only the last code for each address is kept, so a new one makes the earlier code fail.
  api.codes[email] = code;
  return code;
}

// code_sent is echoed as given, and every caller in this file passes true.
std::string session_body(const std::string& token, const FakeAccount& a, bool code_sent) {
  return "{\"token\":\"" + token +
         "\",\"user\":{\"nickname\":\"" + a.nickname + "\"},\"email_verified\":" + (a.verified ? "true" : "false") +
         ",\"code_sent\":" + (code_sent ? "true" : "false") + "}";
}

std::string field(yyjson_val* root, const char* key) {
  std::string value;
  // value starts empty, so if take_string stores nothing the field reads as an empty string.
  take_string(root, key, 4096, false, &value);
  return value;
}

// Callers hold the lock; false when the test set nothing for it.
bool lobby_answer(AccountService& api, const HttpRecord& request, const std::string& path, HttpRoute* out) {
  // The full target with its query is tried first, so an entry queued for a path plus a query wins
  // over one for the bare path.
  auto found = api.lobby.find(request.target);
  if (found == api.lobby.end()) found = api.lobby.find(path);
  if (found == api.lobby.end() || found->second.empty()) return false;
  *out = found->second.front();
  // The front answer is copied and popped only when another waits behind it, so the last queued
  // answer repeats for every later request.
  if (found->second.size() > 1) found->second.pop_front();
  return true;
}

HttpRoute handle(AccountService& api, const HttpRecord& request) {
  const std::string path = request.target.substr(0, request.target.find('?'));
  JsonDoc doc;
  // The body is parsed before the lock is taken, so parsing never holds up other connections.
  yyjson_val* body = read_object(request.body, &doc);
  std::lock_guard<std::mutex> lock(api.mutex);
  // A refusal outranks everything, including sign-in and logout. It is keyed by the path without
  // its query and erased once used, so only the next request there gets it.
  const auto refused = api.refusals.find(path);
  if (refused != api.refusals.end()) {
    const HttpRoute answer = refused->second;
    api.refusals.erase(refused);
    return answer;
  }
  const std::string bearer = bearer_of(request);
  const auto session = api.sessions.find(bearer);
  // signed_in is null when the bearer is unknown, or when no account matches the session's e-mail
  // any more.
  FakeAccount* signed_in = session == api.sessions.end() ? nullptr : find_account(api, session->second);

  HttpRoute lobby;
  // Only paths starting with "/v1/me/", trailing slash included, count as personal. "/v1/me"
  // itself does not, and it reaches the signed-in check further down.
  const bool personal = path.rfind("/v1/me/", 0) == 0;
  // Lobby answers come before the built-in routes, so an answer queued on an auth path would
  // shadow that route.
  if (!personal && lobby_answer(api, request, path, &lobby)) return lobby;
  // A personal path with no valid bearer skips its queue and falls through to the 401 below.
  if (personal && signed_in != nullptr && lobby_answer(api, request, path, &lobby)) return lobby;
  if (path == "/v1/tos/current") return json(200, "{\"version\":\"" + api.tos_version + "\"}");
  if (path == "/v1/auth/login") {
    FakeAccount* a = find_account(api, field(body, "login"));
    // An unknown login and a wrong password get the same refusal.
    if (a == nullptr || a->password != field(body, "password")) return refusal(401, "invalid_credentials");
    return json(200, session_body(new_token(api, a->email), *a, true));
  }
  if (path == "/v1/auth/register") {
    // The Terms are checked first, so an outdated version is refused even when the nickname is
    // taken. The answer names the current version.
    if (field(body, "tos_version") != api.tos_version) {
      return json(409, "{\"error\":\"tos_outdated\",\"current_version\":\"" + api.tos_version + "\"}");
    }
    // find_account matches both fields, so a nickname equal to an existing account's e-mail also
    // counts as taken.
    if (find_account(api, field(body, "nickname")) != nullptr) return refusal(409, "nickname_taken");
    if (find_account(api, field(body, "email")) != nullptr) return refusal(409, "email_taken");
    api.accounts.push_back({field(body, "nickname"), field(body, "email"), field(body, "password"), false});
    const FakeAccount a = api.accounts.back();
    // A new account starts unverified and gets a fresh code, which the test reads with
    // account_service_code.
    new_code(api, a.email);
    return json(201, session_body(new_token(api, a.email), a, true));
  }
  if (path == "/v1/auth/password/forgot") {
    // Always answers 200 with an empty object, whether or not the address has an account.
    if (FakeAccount* a = find_account(api, field(body, "email"))) new_code(api, a->email);
    return json(200, "{}");
  }
  if (path == "/v1/auth/password/reset") {
    FakeAccount* a = find_account(api, field(body, "email"));
    // operator[] inserts an empty entry for an address with no code, and the empty check then
    // refuses it, so an empty code can never match.
    if (a == nullptr || api.codes[a->email].empty() || api.codes[a->email] != field(body, "code")) {
      return refusal(400, "code_invalid");
    }
    // Each code works only once.
    api.codes.erase(a->email);
    a->password = field(body, "new_password");
    return json(200, session_body(new_token(api, a->email), *a, true));
  }
  if (path == "/v1/auth/logout") {
    // Erasing an unknown or empty bearer does nothing, and logout answers 204 either way.
    api.sessions.erase(bearer);
    return json(204, "");
  }
  // Every route below needs a session, so an unknown path gets 401 rather than 404 when no one is
  // signed in.
  if (signed_in == nullptr) return refusal(401, "unauthorized");
  if (path == "/v1/me") {
    return json(200, "{\"nickname\":\"" + signed_in->nickname + "\",\"email\":\"" + signed_in->email +
                         "\",\"email_verified\":" + (signed_in->verified ? "true" : "false") + "}");
  }
  if (path == "/v1/me/email/send-code") {
    if (signed_in->verified) return refusal(409, "already_verified");
    new_code(api, signed_in->email);
    return json(200, "{}");
  }
  if (path == "/v1/me/email/verify") {
    // tries_left is always 2 in this answer, and nothing counts the tries.
    if (api.codes[signed_in->email].empty() || api.codes[signed_in->email] != field(body, "code")) {
      return json(400, "{\"error\":\"code_invalid\",\"tries_left\":2}");
    }
    api.codes.erase(signed_in->email);
    signed_in->verified = true;
    return json(200, "{}");
  }
  return refusal(404, "not_found");
}

}  // namespace

bool account_service_start(AccountService& api, std::string* err) {
  // The handler keeps a reference to api. The AccountService destructor stops the service, so no
  // connection thread can still run handle after that.
  api.http.handler = [&api](const HttpRecord& request, HttpRoute* answer) {
    *answer = handle(api, request);
    return true;
  };
  return http_service_start(api.http, err);
}

void account_service_add(AccountService& api, const FakeAccount& account) {
  std::lock_guard<std::mutex> lock(api.mutex);
  api.accounts.push_back(account);
}

std::string account_service_sign_in(AccountService& api, const std::string& email) {
  std::lock_guard<std::mutex> lock(api.mutex);
  // Mints a session without checking that any account uses the address. With no match, that
  // session fails the signed-in check.
  return new_token(api, email);
}

std::string account_service_code(AccountService& api, const std::string& email) {
  std::lock_guard<std::mutex> lock(api.mutex);
  const auto it = api.codes.find(email);
  // Uses find rather than operator[], so asking never creates an entry.
  return it == api.codes.end() ? std::string() : it->second;
}

void account_service_refuse(AccountService& api, const std::string& path, HttpRoute answer) {
  std::lock_guard<std::mutex> lock(api.mutex);
  // Replaces any earlier refusal for the same path. The key must be the path without its query,
  // because handle looks the refusal up that way.
  api.refusals[path] = std::move(answer);
}

void account_service_lobby(AccountService& api, const std::string& target, HttpRoute answer) {
  std::lock_guard<std::mutex> lock(api.mutex);
  // Appends behind the answers already queued for that target.
  api.lobby[target].push_back(std::move(answer));
}

void account_service_lobby_clear(AccountService& api, const std::string& target) {
  std::lock_guard<std::mutex> lock(api.mutex);
  api.lobby.erase(target);
}

FakeAccount account_service_account(AccountService& api, const std::string& email) {
  std::lock_guard<std::mutex> lock(api.mutex);
  const FakeAccount* a = find_account(api, email);
  // Looks the account up by e-mail or nickname and returns a copy made under the lock, or a
  // default FakeAccount when nothing matches.
  return a != nullptr ? *a : FakeAccount{};
}

bool account_service_session_alive(AccountService& api, const std::string& token) {
  std::lock_guard<std::mutex> lock(api.mutex);
  return api.sessions.count(token) != 0;
}

}  // namespace qm
