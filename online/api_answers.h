// Decoders of the service's answers to the account calls and the connect
// token, its refusals, and the line a refused connect shows.
//
//   const ApiSession s = decode_session(response.body);
//   if (!s.ok) { /* unreadable answer: log QM-ACC-02 with the call's name */ }
//
// Each decoder is a pure function of the body. The first fault anywhere
// (type, length, range, character set) makes the whole answer unreadable:
// `ok` false and every other field at its default, except that a refusal
// keeps what it read (with its reason made one line).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qm {

constexpr size_t SIGN_IN_TOKEN_BYTES = 46;      // "qm_" and 43 base64url characters
constexpr size_t CONNECT_TOKEN_TEXT_MAX = 298;  // the unpadded base64url of the largest token

struct ApiSession {
  bool ok = false;
  std::string token;
  std::string nickname;
  bool email_verified = false;
  bool code_sent = true;  // only an explicit false says no code went out
};

struct ApiMe {
  bool ok = false;
  std::string nickname;
  std::string email;  // empty when the account has none
  bool email_verified = false;
};

struct ApiTos {
  bool ok = false;
  std::string version;
};

struct ApiRefusal {
  bool ok = false;
  std::string error;         // the error name
  int32_t retry_after_s = -1;  // -1 when not given
  int32_t tries_left = -1;     // -1 when not given
  std::string current_version;
  std::string reason_text;   // control bytes already turned into spaces
  std::string expires_at;
};

struct ApiConnectToken {
  bool ok = false;
  std::string token;  // base64url, unpadded
};

ApiSession decode_session(std::string_view body);
ApiMe decode_me(std::string_view body);
ApiTos decode_tos(std::string_view body);
ApiRefusal decode_refusal(std::string_view body);
ApiConnectToken decode_connect_token(std::string_view body);

// The English line the connection screen shows for a connect-token request
// that did not give a token: `status` 0 means no answer, with the
// transport's `error`.
std::string connect_refusal_words(int32_t status, std::string_view body, std::string_view error);

// "qm_" and 43 of A-Z, a-z, 0-9, '_', '-'.
bool token_well_formed(std::string_view token);
// Cleaning the nickname changes nothing, so leading, trailing or doubled
// blanks are refused.
bool valid_nickname(const std::string& nickname);
// 3 to 254 printable bytes holding an '@' (answers only; the form is stricter).
bool valid_email(const std::string& email);
// Not empty; a-z, 0-9 and '_' only.
bool valid_error_name(const std::string& name);

}  // namespace qm
