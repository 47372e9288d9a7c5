// The account screens' state machine: sign-in check, log in, create account,
// e-mail verification, forgotten and new password, signed in. It is pure: it
// never draws, never sends and never touches a file. Two entry points change
// the state and the form and return what the application must do:
//
//   AccountEffects fx = account_act(state, form, ACCOUNT_LOG_IN, {});
//   // ... the shell sends fx.request, saves or forgets the token file ...
//   // when the answer to state.pending arrives:
//   fx = account_answer(state, form, response.status, response.body, response.error);
//
// At most one call is pending. An answer that finds no pending call (the menu
// was left or reopened meanwhile) changes nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/localizer.h"

namespace qm {

enum AccountScreen : int32_t {
  ACCOUNT_CHECKING = 0,  // the sign-in is being checked (or the check failed)
  ACCOUNT_LOG_IN_SCREEN = 1,
  ACCOUNT_CREATE_SCREEN = 2,
  ACCOUNT_VERIFY_EMAIL = 3,
  ACCOUNT_FORGOT_PASSWORD = 4,
  ACCOUNT_NEW_PASSWORD = 5,
  ACCOUNT_SIGNED_IN = 6,
};

// The calls to the service; call_name gives the word the log lines use.
enum AccountCall : int32_t {
  CALL_NONE = 0,
  CALL_ME = 1,         // GET /v1/me
  CALL_TOS = 2,        // GET /v1/tos/current
  CALL_LOGIN = 3,      // POST /v1/auth/login
  CALL_REGISTER = 4,   // POST /v1/auth/register
  CALL_SEND_CODE = 5,  // POST /v1/me/email/send-code
  CALL_VERIFY = 6,     // POST /v1/me/email/verify
  CALL_FORGOT = 7,     // POST /v1/auth/password/forgot
  CALL_RESET = 8,      // POST /v1/auth/password/reset
  CALL_LOGOUT = 9,     // POST /v1/auth/logout; its answer is never read
};

// What the player asked for; 0 is "nothing" and never passed in.
using AccountAction = int32_t;
enum : AccountAction {
  ACCOUNT_OPEN = 1,  // the menu opened, with the token file's text
  ACCOUNT_TRY_AGAIN = 2,
  ACCOUNT_SHOW_LOG_IN = 3,
  ACCOUNT_SHOW_CREATE_ACCOUNT = 4,
  ACCOUNT_SHOW_FORGOT_PASSWORD = 5,
  ACCOUNT_SHOW_NEW_PASSWORD = 6,
  ACCOUNT_LOG_IN = 7,
  ACCOUNT_CREATE_ACCOUNT = 8,
  ACCOUNT_VERIFY_CODE = 9,
  ACCOUNT_SEND_NEW_CODE = 10,
  ACCOUNT_SEND_RESET_CODE = 11,
  ACCOUNT_SET_NEW_PASSWORD = 12,
  ACCOUNT_LOG_OUT = 13,
  ACCOUNT_OPEN_TERMS = 14,
  ACCOUNT_BACK = 15,  // the Back button or the menu key
};

// A piece of the line under the form: an English catalogue key, put into the
// player's language when the line is drawn (so that it follows a change of
// cl_language), or words that go in as they are.
struct AccountWords {
  std::string text;
  bool as_is = false;  // a number, an e-mail address, a date, the service's own words
  bool counted = false;  // `text` is a printf format taking `count`
  int32_t count = 0;
  bool operator==(const AccountWords&) const = default;
};
// The line as what it says, in its pieces' order; empty: no line.
using AccountMessage = std::vector<AccountWords>;

struct AccountState {
  int32_t screen = ACCOUNT_CHECKING;
  AccountCall pending = CALL_NONE;
  std::string token;  // empty: not signed in
  std::string nickname;
  std::string email;  // the account's, or where a reset code was sent
  bool email_verified = false;
  std::string tos_version;  // empty until loaded
  AccountMessage message;   // the line under the form
  bool message_is_error = false;
  bool failed = false;  // the last sign-in check failed: "Try again" is offered
};

// The screens' edit buffers, NUL-terminated. password, password2 and code are
// the secrets: every change of screen zeroes them.
struct AccountForm {
  char login[256] = {};
  char nickname[26] = {};
  char email[256] = {};
  char password[130] = {};
  char password2[130] = {};
  char code[7] = {};
  bool accept_tos = false;
  bool newsletter = false;
  int32_t last_screen = 0;  // the screen drawn in the previous frame (the drawing code's)
};

struct AccountRequest {
  const char* method = "GET";
  std::string path;
  std::string body;    // empty: none
  std::string bearer;  // empty: none
};

struct AccountEffects {
  std::optional<AccountRequest> request;
  bool save_token = false;    // write the state's token to the token file
  bool forget_token = false;  // delete the token file
  bool open_terms = false;    // open the Terms of Service page in the browser
  bool leave = false;         // back to the main menu; a request beside it is not sent
  std::string log;            // one line for the log; empty: none
};

// Actions outside 1..15 ask for nothing and change nothing. `token_text` is
// the token file's text for ACCOUNT_OPEN and empty otherwise.
AccountEffects account_act(AccountState& state, AccountForm& form, AccountAction action, std::string_view token_text);

// The answer to the pending call: `status` 0 when none came, with the
// transport's `error`.
AccountEffects account_answer(AccountState& state, AccountForm& form, int32_t status, std::string_view body,
                              std::string_view error);

// The line in the language of `loc`: each key translated on its own, the
// words as they are, joined.
std::string account_message_text(const AccountMessage& message, Localizer loc);

// "me", "tos", "login", ... ; "none" for anything outside 1..9.
const char* call_name(AccountCall call);

// The create-account and reset forms' e-mail rule: 3 to 254 bytes, one '@'
// not first, a domain with a dot neither first nor last, and none of
// blank, tab, < > ( ) [ ] , ; : \ and ".
bool email_looks_right(std::string_view email);

}  // namespace qm
