/*
 * Decodes the service's JSON answers into plain structs and checks each field's type, length and
 * characters. Each decoder parses the body into a JsonDoc local to its own call and reads fields
 * with the take_ helpers. It then runs the validators defined here. decode_refusal feeds
 * connect_refusal_words, which turns a refused connect-token call into one line of English.
 */
#include "online/api_answers.h"

#include "core/nickname.h"
#include "online/json_read.h"

namespace qm {

constexpr size_t ERROR_NAME_MAX = 64;
constexpr size_t EMAIL_MAX = 254;
constexpr size_t TOS_VERSION_MAX = 32;
constexpr size_t REASON_MAX = 500;
constexpr size_t EXPIRES_AT_MAX = 40;
constexpr uint64_t RETRY_AFTER_MAX = 2678400;  // 31 days in seconds
constexpr uint64_t TRIES_LEFT_MAX = 100;

namespace {

// Only the unpadded alphabet: an '=' pad, '+' or '/' makes all_base64url refuse the whole text.
bool base64url_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

bool all_base64url(std::string_view text) {
  for (const char c : text) {
    if (!base64url_char(c)) return false;
  }
  return true;
}

// Missing or null leaves *out; otherwise an unsigned integer up to `largest`.
bool take_optional_count(yyjson_val* obj, std::string_view key, uint64_t largest, int32_t* out) {
  if (json_absent(json_key(obj, key))) return true;
  uint64_t v = 0;
  if (!take_uint(obj, key, largest, &v)) return false;
  *out = static_cast<int32_t>(v);
  return true;
}

// The reason is shown on one line: no control byte may break it.
void reason_one_line(std::string* text) {
  for (char& c : *text) {
    const auto b = static_cast<unsigned char>(c);
    // Only ASCII control bytes change, so "a\tb" becomes "a b", and bytes 128 and up (UTF-8) stay
    // as they are.
    if (b < 32 || b == 127) c = ' ';
  }
}

bool read_refusal(yyjson_val* root, ApiRefusal* r) {
  // The chain stops at its first failure, leaving later fields at their defaults while earlier
  // ones keep what was read. The error name is checked only after every field is taken.
  return root != nullptr && take_string(root, "error", ERROR_NAME_MAX, &r->error) &&
         take_optional_count(root, "retry_after_s", RETRY_AFTER_MAX, &r->retry_after_s) &&
         take_optional_count(root, "tries_left", TRIES_LEFT_MAX, &r->tries_left) &&
         take_string(root, "current_version", TOS_VERSION_MAX, false, &r->current_version) &&
         take_string(root, "reason_text", REASON_MAX, false, &r->reason_text) &&
         take_string(root, "expires_at", EXPIRES_AT_MAX, false, &r->expires_at) && valid_error_name(r->error) &&
         text_printable(r->current_version) && text_printable(r->expires_at);
}

}  // namespace

bool token_well_formed(std::string_view token) {
  // For example, a 46-byte "qm_" + 43 base64url characters passes, while the same token with a
  // trailing newline (47 bytes) does not.
  return token.size() == SIGN_IN_TOKEN_BYTES && token.substr(0, 3) == "qm_" && all_base64url(token.substr(3));
}

bool valid_nickname(const std::string& nickname) {
  std::string cleaned;
  // nickname_clean gives nullptr when it accepts the text. The equality then refuses any nickname
  // that cleaning would have altered.
  return nickname_clean(nickname, &cleaned) == nullptr && cleaned == nickname;
}

bool valid_email(const std::string& email) {
  // The '@' may sit anywhere, so "@ab" (3 bytes) passes.
  return email.size() >= 3 && email.size() <= EMAIL_MAX && email.find('@') != std::string::npos &&
         text_printable(email);
}

bool valid_error_name(const std::string& name) {
  if (name.empty()) return false;
  for (const char c : name) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return false;
  }
  return true;
}

ApiSession decode_session(std::string_view body) {
  JsonDoc doc;
  yyjson_val* root = read_object(body, &doc);
  yyjson_val* user = json_key(root, "user");
  ApiSession s;
  if (!yyjson_is_obj(user) || !take_string(root, "token", SIGN_IN_TOKEN_BYTES, &s.token) ||
      !take_string(user, "nickname", NICKNAME_MAX, &s.nickname) ||
      !take_bool(root, "email_verified", true, &s.email_verified) ||
      !take_bool(root, "code_sent", false, &s.code_sent) || !token_well_formed(s.token) ||
      !valid_nickname(s.nickname)) {
    // A fresh default struct drops anything read before the failure, so ok is false and code_sent
    // is back to true.
    return {};
  }
  s.ok = true;
  return s;
}

ApiMe decode_me(std::string_view body) {
  JsonDoc doc;
  yyjson_val* root = read_object(body, &doc);
  ApiMe me;
  // "email" must be there even when the account has none (then it is null).
  if (json_key(root, "email") == nullptr || !take_string(root, "nickname", NICKNAME_MAX, &me.nickname) ||
      !take_string(root, "email", EMAIL_MAX, false, &me.email) ||
      !take_bool(root, "email_verified", true, &me.email_verified) || !valid_nickname(me.nickname) ||
      (!me.email.empty() && !valid_email(me.email))) {
    return {};
  }
  me.ok = true;
  return me;
}

ApiTos decode_tos(std::string_view body) {
  JsonDoc doc;
  yyjson_val* root = read_object(body, &doc);
  ApiTos tos;
  // A present but empty version string is refused, as is any non-printable byte.
  if (!take_string(root, "version", TOS_VERSION_MAX, &tos.version) || tos.version.empty() ||
      !text_printable(tos.version)) {
    return {};
  }
  tos.ok = true;
  return tos;
}

ApiRefusal decode_refusal(std::string_view body) {
  JsonDoc doc;
  ApiRefusal r;
  // ok reflects the whole read, but r keeps whatever fields were taken before a failure.
  r.ok = read_refusal(read_object(body, &doc), &r);
  // This runs even when ok is false, so a partly read reason is still one line.
  reason_one_line(&r.reason_text);
  return r;
}

ApiConnectToken decode_connect_token(std::string_view body) {
  JsonDoc doc;
  yyjson_val* root = read_object(body, &doc);
  ApiConnectToken t;
  // The explicit empty test is needed because all_base64url accepts empty text.
  if (!take_string(root, "token", CONNECT_TOKEN_TEXT_MAX, &t.token) || t.token.empty() || !all_base64url(t.token)) {
    return {};
  }
  t.ok = true;
  return t;
}

std::string connect_refusal_words(int32_t status, std::string_view body, std::string_view error) {
  // An expired sign-in is reported from the status alone, before the body is read.
  if (status == 401) return "your sign-in has expired: sign in again (Ranked & PvP in the main menu)";
  // Status 0 means the transport got no HTTP answer, so only its error text is shown.
  if (status == 0) return "the API didn't answer (" + std::string(error) + ")";
  const ApiRefusal r = decode_refusal(body);
  if (!r.ok) return "the API's answer wasn't readable (HTTP " + std::to_string(status) + ")";
  if (r.error == "banned") {
    std::string line = "this account is banned";
    if (!r.reason_text.empty()) line += ": " + r.reason_text;
    line += r.expires_at.empty() ? " (for good)" : " (until " + r.expires_at + ")";
    return line;
  }
  if (r.error == "server_not_found") return "no registered server there (API-47)";
  if (r.error == "server_not_ready") {
    return "that server can't take connects yet (it has no token key: its admin's to fix)";
  }
  if (r.error == "tos_not_accepted") return "accept the new Terms of Service first (Ranked & PvP in the main menu)";
  if (r.error == "email_not_verified") {
    return "verify your e-mail first (Ranked & PvP in the main menu): online play needs it (API-43)";
  }
  // This is reached only by an error name not matched above. Any retry_after_s of 0 or more (-1
  // means absent) reads as rate limiting, for example 30 gives "try again in 30 s".
  if (r.retry_after_s >= 0) return "too many connects: try again in " + std::to_string(r.retry_after_s) + " s";
  return "the API refused: " + r.error + " (HTTP " + std::to_string(status) + ")";
}

}  // namespace qm
