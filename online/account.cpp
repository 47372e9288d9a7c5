/*
 * Runs the account screens as a state machine over AccountState and AccountForm without doing any
 * input or output itself. account_act checks the form for a player action and, when the service
 * must be called, records the call in state.pending through ask and returns it as a request in
 * AccountEffects. account_answer later takes that pending call, clears it and routes the status
 * and body to answer_success, session_gone, special_refusal or refused. Lines for the player are
 * built as AccountMessage pieces so account_message_text can translate them when drawn. Screen
 * changes made through go_to also clear the message, the failed flag and the secret buffers.
 */
#include "online/account.h"

#include <cstdio>
#include <cstring>
#include <utility>

#include "core/nickname.h"
#include "online/api_answers.h"
#include "online/json_body.h"

namespace qm {

constexpr size_t PASSWORD_MIN_CHARS = 8;
constexpr size_t PASSWORD_MAX_CHARS = 128;
constexpr size_t EMAIL_MAX_BYTES = 254;

namespace {

// The drawing code keeps the buffers terminated; a full one still reads safely.
template <size_t N>
std::string_view buffer_text(const char (&buffer)[N]) {
  // strnlen stops at N, so a buffer with no terminator yields its N bytes rather than reading past
  // it.
  return std::string_view(buffer, strnlen(buffer, N));
}

template <size_t N>
void buffer_set(char (&buffer)[N], std::string_view text) {
  // Zeroing first keeps the buffer terminated; at most N-1 bytes are copied, so a ten-character
  // text in a 7-byte buffer keeps its first six.
  std::memset(buffer, 0, N);
  std::memcpy(buffer, text.data(), text.size() < N ? text.size() : N - 1);
}

std::string_view trim(std::string_view text) {
  const char* blanks = " \t\n\r";
  const size_t first = text.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  // "  a b \n" becomes "a b"; an empty or all-blank text becomes empty.
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

bool six_digits(std::string_view text) {
  if (text.size() != 6) return false;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// UTF-8 code points: every byte that does not continue a sequence.
size_t char_count(std::string_view text) {
  size_t n = 0;
  for (const char c : text) {
    const auto b = static_cast<unsigned char>(c);
    // Continuation bytes 0x80..0xBF are not counted, so the two bytes of "é" count once.
    if (b < 0x80 || b > 0xBF) ++n;
  }
  return n;
}

// Only A to Z change, so the password-versus-nickname check ignores case for ASCII letters alone.
std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

void clear_secrets(AccountForm& form) {
  std::memset(form.password, 0, sizeof form.password);
  std::memset(form.password2, 0, sizeof form.password2);
  std::memset(form.code, 0, sizeof form.code);
}

// Drops the old message and the failed flag and zeroes password, password2 and code.
void go_to(AccountState& state, AccountForm& form, int32_t screen) {
  state.screen = screen;
  state.message.clear();
  state.failed = false;
  clear_secrets(form);
}

AccountWords key(const char* english) { return AccountWords{english}; }
AccountWords as_is(std::string words) { return AccountWords{std::move(words), true}; }

// Replaces the whole message with one translatable piece.
void show(AccountState& state, const char* english, bool error) {
  state.message = {key(english)};
  state.message_is_error = error;
}

// A body the writer refused (text that isn't UTF-8) is never sent empty.
AccountEffects cant_send(AccountState& state) {
  show(state, "Some of those characters can't be sent.", true);
  return {};
}

AccountEffects ask(AccountState& state, AccountCall call, const char* method, std::string path, std::string body,
                   std::string bearer) {
  // Recording the call is what lets account_answer know which answer arrived; while it is set,
  // account_act ignores every action but Open, Terms and Back.
  state.pending = call;
  AccountEffects fx;
  fx.request = AccountRequest{method, std::move(path), std::move(body), std::move(bearer)};
  return fx;
}

AccountEffects ask_me(AccountState& state) {
  // Sets the screen directly, not through go_to, so the message and secrets stay; the callers
  // clear what they need first.
  state.screen = ACCOUNT_CHECKING;
  return ask(state, CALL_ME, "GET", "/v1/me", "", state.token);
}

AccountEffects ask_tos(AccountState& state) { return ask(state, CALL_TOS, "GET", "/v1/tos/current", "", ""); }

AccountEffects ask_forgot(AccountState& state, std::string body) {
  return ask(state, CALL_FORGOT, "POST", "/v1/auth/password/forgot", std::move(body), "");
}

// The sign-in check with the token the state holds.
AccountEffects check_sign_in(AccountState& state, AccountForm& form) {
  go_to(state, form, ACCOUNT_CHECKING);
  return ask_me(state);
}

const char* nickname_problem(std::string_view typed, std::string* cleaned) {
  // When nickname_clean returns null, only the cleaned length matters: two bytes or fewer gives
  // the length sentence, otherwise null means no problem. Any other return gives the characters
  // sentence at the first byte nickname_char_allowed refuses, else the length sentence.
  if (nickname_clean(typed, cleaned) == nullptr) {
    return cleaned->size() <= 2 ? "Nicknames are 3 to 25 characters." : nullptr;
  }
  for (const char c : typed) {
    if (!nickname_char_allowed(static_cast<unsigned char>(c))) return "Nicknames use English letters, digits and spaces.";
  }
  return "Nicknames are 3 to 25 characters.";
}

bool password_length_ok(std::string_view password) {
  const size_t n = char_count(password);
  return n >= PASSWORD_MIN_CHARS && n <= PASSWORD_MAX_CHARS;
}

// Checks run in order and only the first failure is shown; the password is compared with the
// cleaned nickname, not the typed one.
AccountEffects create_account(AccountState& state, AccountForm& form) {
  std::string nickname;
  if (const char* problem = nickname_problem(buffer_text(form.nickname), &nickname)) {
    show(state, problem, true);
    return {};
  }
  const std::string_view email = trim(buffer_text(form.email));
  const std::string_view password = buffer_text(form.password);
  const char* error = nullptr;
  if (!email_looks_right(email)) {
    error = "That e-mail address doesn't look right.";
  } else if (!password_length_ok(password)) {
    error = "Passwords are 8 to 128 characters.";
  } else if (ascii_lower(password) == ascii_lower(nickname)) {
    error = "Your password can't be your nickname.";
  } else if (password != buffer_text(form.password2)) {
    error = "The two passwords are different.";
  } else if (!form.accept_tos) {
    error = "Tick the box to accept the Terms of Service.";
  }
  if (error != nullptr) {
    show(state, error, true);
    return {};
  }
  // With no Terms version yet nothing is sent: the Terms are fetched and the note is not an error,
  // so the CALL_TOS answer in answer_success clears it and the player presses again.
  if (state.tos_version.empty()) {
    show(state, "Loading the Terms of Service: try again in a moment.", false);
    return ask_tos(state);
  }
  std::string body = json_register_body(nickname, email, password, state.tos_version, form.newsletter);
  if (body.empty()) return cant_send(state);
  state.message.clear();
  // Kept so the send-code and forgot answers can name where the code went.
  state.email = std::string(email);
  return ask(state, CALL_REGISTER, "POST", "/v1/auth/register", std::move(body), "");
}

AccountEffects set_new_password(AccountState& state, AccountForm& form) {
  const std::string_view code = buffer_text(form.code);
  const std::string_view password = buffer_text(form.password);
  const char* error = nullptr;
  std::string body;
  if (!six_digits(code)) {
    error = "Type the 6-digit code from the e-mail.";
  } else if (!password_length_ok(password)) {
    error = "Passwords are 8 to 128 characters.";
  } else if (password != buffer_text(form.password2)) {
    error = "The two passwords are different.";
  } else if ((body = json_reset_body(state.email, code, password)).empty()) {
    error = "Some of those characters can't be sent.";
  }
  if (error != nullptr) {
    show(state, error, true);
    return {};
  }
  state.message.clear();
  return ask(state, CALL_RESET, "POST", "/v1/auth/password/reset", std::move(body), "");
}

AccountEffects log_in(AccountState& state, AccountForm& form) {
  const std::string_view login = trim(buffer_text(form.login));
  const std::string_view password = buffer_text(form.password);
  // Only emptiness is checked here; the service judges the login and password.
  if (login.empty() || password.empty()) {
    show(state, "Type your nickname or e-mail, and your password.", true);
    return {};
  }
  std::string body = json_login_body(login, password);
  if (body.empty()) return cant_send(state);
  state.message.clear();
  return ask(state, CALL_LOGIN, "POST", "/v1/auth/login", std::move(body), "");
}

// ---- answers ----

void session_gone(AccountState& state, AccountForm& form, AccountEffects& fx) {
  // Used for a 401 on a call made with the token: the token is dropped in memory and forget_token
  // has the shell delete the file. show follows go_to because go_to clears the message.
  state.token.clear();
  state.email_verified = false;
  fx.forget_token = true;
  go_to(state, form, ACCOUNT_LOG_IN_SCREEN);
  show(state, "Please log in again.", false);
}

void unreadable(AccountState& state, AccountCall call, int32_t status, AccountEffects& fx) {
  fx.log = std::string("QM-ACC-02 unreadable answer from the Quellmar API (") + call_name(call) + ", HTTP " +
           std::to_string(status) + ")";
  show(state, "Something went wrong. Try again.", true);
}

AccountMessage rate_limited_words(int32_t retry_after_s) {
  // retry_after_s 30 reads "Too many tries. Try again in 30 seconds."; 1 takes the singular, and 0
  // or less the minute sentence.
  if (retry_after_s < 1) return {key("Too many tries. "), key("Try again in a minute.")};
  return {key("Too many tries. "), key("Try again in "), as_is(std::to_string(retry_after_s)),
          key(retry_after_s == 1 ? " second." : " seconds.")};
}

AccountMessage banned_words(const ApiRefusal& r) {
  AccountMessage line = {key("This account is banned")};
  if (!r.reason_text.empty()) {
    line.push_back(key(": "));
    line.push_back(as_is(r.reason_text));
  }
  // Only the first ten characters of expires_at are shown, and a shorter value gives no date at
  // all.
  if (r.expires_at.size() < 10) {
    line.push_back(key("."));
  } else {
    line.push_back(key(" (until "));
    line.push_back(as_is(r.expires_at.substr(0, 10)));
    line.push_back(key(")."));
  }
  return line;
}

AccountMessage code_invalid_words(AccountCall call, int32_t tries_left) {
  // A reset code gets one sentence whatever tries_left says; for verification, 2 becomes "That
  // code is wrong. 2 tries left." once account_message_text fills the format.
  if (call == CALL_RESET) return {key("That code is wrong or has expired. Send a new one.")};
  if (tries_left < 1) return {key("That code is wrong. Send a new code.")};
  AccountWords words = key(tries_left == 1 ? "That code is wrong. %d try left." : "That code is wrong. %d tries left.");
  words.counted = true;
  words.count = tries_left;
  return {words};
}

// The one sentence for a refusal the service named, or null for a name the
// game does not know.
const char* refusal_sentence(const std::string& error) {
  static const struct {
    const char* error;
    const char* sentence;
  } table[] = {
      {"invalid_credentials", "Wrong nickname, e-mail or password."},
      {"nickname_taken", "That nickname is taken."},
      {"email_taken", "An account already uses that e-mail. Log in, or reset its password."},
      {"nickname_characters", "Nicknames use English letters, digits and spaces."},
      {"nickname_length", "Nicknames are 3 to 25 characters."},
      {"nickname_reserved", "That nickname can't be used."},
      {"email_invalid", "That e-mail address doesn't look right."},
      {"password_length", "Passwords are 8 to 128 characters."},
      {"password_is_nickname", "Your password can't be your nickname."},
      {"tos_not_published", "Sign-ups aren't open yet."},
      {"code_expired", "That code has expired. Send a new code."},
  };
  // Names are compared exactly; an unknown one returns null so refused logs it and shows it as it
  // is.
  for (const auto& row : table) {
    if (error == row.error) return row.sentence;
  }
  return nullptr;
}

void refused(AccountState& state, AccountCall call, int32_t status, std::string_view body, AccountEffects& fx) {
  const ApiRefusal r = decode_refusal(body);
  const std::string what = std::string(call_name(call)) + ", HTTP " + std::to_string(status) + ", ";
  // Server errors are handled before the body is checked, so a 5xx with an unreadable body still
  // gets the server-problem sentence.
  if (status >= 500) {
    fx.log = "QM-ACC-05 the Quellmar API refused (" + what + (r.ok ? r.error : "no error name") + ")";
    show(state,
         r.ok && r.error == "mail_unavailable" ? "We can't send e-mails right now. Try again later."
                                               : "The Quellmar servers have a problem. Try again later.",
         true);
    return;
  }
  if (!r.ok) {
    unreadable(state, call, status, fx);
    return;
  }
  // Every readable refusal below is shown as an error; only names missing from the table are
  // logged.
  state.message_is_error = true;
  if (r.error == "rate_limited") {
    state.message = rate_limited_words(r.retry_after_s);
  } else if (r.error == "banned") {
    state.message = banned_words(r);
  } else if (r.error == "code_invalid") {
    state.message = code_invalid_words(call, r.tries_left);
  } else if (const char* sentence = refusal_sentence(r.error)) {
    state.message = {key(sentence)};
  } else {
    fx.log = "QM-ACC-05 the Quellmar API refused (" + what + r.error + ")";
    state.message = {key("Something went wrong ("), as_is(r.error), key(").")};
  }
}

// A refusal the machine turns into a step of its own, before the general one.
bool special_refusal(AccountState& state, AccountForm& form, AccountCall call, int32_t status, std::string_view body) {
  // Only a 409 on register or send-code can be special; anything else goes on to refused.
  if (status != 409 || (call != CALL_REGISTER && call != CALL_SEND_CODE)) return false;
  const ApiRefusal r = decode_refusal(body);
  if (!r.ok) return false;
  // The newer Terms version replaces the stored one and the box is unticked, so the player must
  // accept again before register is sent.
  if (call == CALL_REGISTER && r.error == "tos_outdated" && !r.current_version.empty()) {
    state.tos_version = r.current_version;
    form.accept_tos = false;
    show(state, "The Terms of Service changed. Read them and tick the box again.", true);
    return true;
  }
  // already_verified is taken as success and lands the player on the signed-in screen.
  if (call == CALL_SEND_CODE && r.error == "already_verified") {
    state.email_verified = true;
    go_to(state, form, ACCOUNT_SIGNED_IN);
    return true;
  }
  return false;
}

AccountEffects answer_success(AccountState& state, AccountForm& form, AccountCall call, int32_t status,
                              std::string_view body) {
  AccountEffects fx;
  switch (call) {
    case CALL_ME: {
      const ApiMe me = decode_me(body);
      if (!me.ok) {
        unreadable(state, call, status, fx);
        // failed stays true so the checking screen offers Try again.
        state.failed = true;
        break;
      }
      state.nickname = me.nickname;
      state.email = me.email;
      state.email_verified = me.email_verified;
      state.screen = me.email_verified ? ACCOUNT_SIGNED_IN : ACCOUNT_VERIFY_EMAIL;
      state.failed = false;
      break;
    }
    case CALL_TOS: {
      const ApiTos tos = decode_tos(body);
      if (!tos.ok) {
        unreadable(state, call, status, fx);
        break;
      }
      state.tos_version = tos.version;
      // An error line, such as a refusal on the create form, survives the Terms arriving; the
      // loading note does not.
      if (!state.message_is_error) state.message.clear();
      break;
    }
    case CALL_LOGIN:
    case CALL_RESET:
    case CALL_REGISTER: {
      const ApiSession s = decode_session(body);
      if (!s.ok) {
        unreadable(state, call, status, fx);
        break;
      }
      state.token = s.token;
      state.nickname = s.nickname;
      state.email_verified = s.email_verified;
      if (call == CALL_REGISTER) {
        go_to(state, form, ACCOUNT_VERIFY_EMAIL);
        // go_to runs first because it clears the message; the token is saved whether or not the
        // code went out.
        if (!s.code_sent) show(state, "We couldn't send the code. Press Send a new code.", true);
      } else {
        clear_secrets(form);
        // fx is replaced by the follow-up CALL_ME request, so save_token is set after this
        // assignment to survive it.
        fx = ask_me(state);
      }
      fx.save_token = true;
      break;
    }
    case CALL_SEND_CODE:
      state.message = {key("We sent a new code to "), as_is(state.email), key(".")};
      state.message_is_error = false;
      break;
    case CALL_VERIFY:
      state.email_verified = true;
      go_to(state, form, ACCOUNT_SIGNED_IN);
      show(state, "Your e-mail is verified.", false);
      break;
    case CALL_FORGOT:
      // From the forgot screen the player moves on to type the code; a resend from the
      // new-password screen stays there.
      if (state.screen == ACCOUNT_FORGOT_PASSWORD) go_to(state, form, ACCOUNT_NEW_PASSWORD);
      state.message = {key("If an account uses "), as_is(state.email), key(", a code is on its way.")};
      state.message_is_error = false;
      break;
    default:
      break;
  }
  return fx;
}

}  // namespace

std::string account_message_text(const AccountMessage& message, Localizer loc) {
  std::string line;
  for (const AccountWords& words : message) {
    if (words.as_is) {
      line += words.text;
    } else if (words.counted) {
      // The catalogue keeps a format's conversions in every language.
      char counted[256];
      // The translated text is the format; snprintf cuts a result longer than 255 bytes.
      std::snprintf(counted, sizeof counted, loc(words.text.c_str()), words.count);
      line += counted;
    } else {
      line += loc(words.text.c_str());
    }
  }
  return line;
}

const char* call_name(AccountCall call) {
  static const char* const names[] = {"none",     "me",     "tos",    "login", "register",
                                      "send-code", "verify", "forgot", "reset", "logout"};
  // names has ten entries indexed by the values 0..9, so anything outside maps to "none" instead
  // of reading past the array.
  return call >= CALL_NONE && call <= CALL_LOGOUT ? names[call] : "none";
}

bool email_looks_right(std::string_view email) {
  if (email.size() < 3 || email.size() > EMAIL_MAX_BYTES) return false;
  const size_t at = email.find('@');
  if (at == std::string_view::npos || at == 0 || email.find('@', at + 1) != std::string_view::npos) return false;
  const std::string_view domain = email.substr(at + 1);
  if (domain.empty() || domain.find('.') == std::string_view::npos || domain.front() == '.' ||
      domain.back() == '.') {
    return false;
  }
  // The explicit length makes the view cover exactly the thirteen listed characters.
  return email.find_first_of(std::string_view(" \t<>()[],;:\\\"", 13)) == std::string_view::npos;
}

AccountEffects account_act(AccountState& state, AccountForm& form, AccountAction action, std::string_view token_text) {
  // Open drops a pending call, Back leaves whatever runs and the Terms page
  // may open at any time; everything else waits for the pending answer.
  if (action == ACCOUNT_OPEN) {
    state.pending = CALL_NONE;
    // The file's token is taken only when the state holds none and token_well_formed accepts it;
    // with no token the log-in screen opens and nothing is asked.
    if (state.token.empty() && token_well_formed(token_text)) state.token = std::string(token_text);
    if (state.token.empty()) {
      go_to(state, form, ACCOUNT_LOG_IN_SCREEN);
      return {};
    }
    return check_sign_in(state, form);
  }
  if (action == ACCOUNT_OPEN_TERMS) {
    AccountEffects fx;
    fx.open_terms = true;
    return fx;
  }
  if (action == ACCOUNT_BACK) {
    const bool sub_form = state.screen == ACCOUNT_CREATE_SCREEN || state.screen == ACCOUNT_FORGOT_PASSWORD ||
                          state.screen == ACCOUNT_NEW_PASSWORD;
    // On a sub-form with nothing pending, Back returns to the log-in screen; otherwise it drops
    // the pending call, so a late answer changes nothing, and leaves the menu.
    if (state.pending == CALL_NONE && sub_form) {
      go_to(state, form, ACCOUNT_LOG_IN_SCREEN);
      return {};
    }
    state.pending = CALL_NONE;
    clear_secrets(form);
    AccountEffects fx;
    fx.leave = true;
    return fx;
  }
  if (state.pending != CALL_NONE) return {};

  switch (action) {
    case ACCOUNT_TRY_AGAIN:
      // Try again does nothing without a token.
      if (state.token.empty()) return {};
      return check_sign_in(state, form);
    case ACCOUNT_SHOW_LOG_IN:
      go_to(state, form, ACCOUNT_LOG_IN_SCREEN);
      return {};
    case ACCOUNT_SHOW_CREATE_ACCOUNT:
      go_to(state, form, ACCOUNT_CREATE_SCREEN);
      return state.tos_version.empty() ? ask_tos(state) : AccountEffects{};
    case ACCOUNT_SHOW_FORGOT_PASSWORD: {
      go_to(state, form, ACCOUNT_FORGOT_PASSWORD);
      const std::string_view login = buffer_text(form.login);
      // A login containing '@' is copied, trimmed, into the reset form's e-mail field.
      if (login.find('@') != std::string_view::npos) buffer_set(form.email, trim(login));
      return {};
    }
    case ACCOUNT_SHOW_NEW_PASSWORD:
      go_to(state, form, ACCOUNT_NEW_PASSWORD);
      return {};
    case ACCOUNT_LOG_IN:
      return log_in(state, form);
    case ACCOUNT_CREATE_ACCOUNT:
      return create_account(state, form);
    case ACCOUNT_VERIFY_CODE: {
      const std::string_view code = buffer_text(form.code);
      if (!six_digits(code)) {
        show(state, "Type the 6-digit code from the e-mail.", true);
        return {};
      }
      std::string body = json_code_body(code);
      if (body.empty()) return cant_send(state);
      state.message.clear();
      return ask(state, CALL_VERIFY, "POST", "/v1/me/email/verify", std::move(body), state.token);
    }
    case ACCOUNT_SEND_NEW_CODE:
      // A resend on the new-password screen repeats the password-reset request, on the verify
      // screen it asks for a new verification code, and elsewhere it asks for nothing.
      if (state.screen == ACCOUNT_NEW_PASSWORD) {
        std::string body = json_forgot_body(state.email);
        if (body.empty()) return cant_send(state);
        return ask_forgot(state, std::move(body));
      }
      if (state.screen == ACCOUNT_VERIFY_EMAIL) {
        return ask(state, CALL_SEND_CODE, "POST", "/v1/me/email/send-code", "", state.token);
      }
      return {};
    case ACCOUNT_SEND_RESET_CODE: {
      const std::string_view email = trim(buffer_text(form.email));
      if (!email_looks_right(email)) {
        show(state, "That e-mail address doesn't look right.", true);
        return {};
      }
      // An address that can't be sent is not kept as where a code went.
      std::string body = json_forgot_body(email);
      if (body.empty()) return cant_send(state);
      state.email = std::string(email);
      state.message.clear();
      return ask_forgot(state, std::move(body));
    }
    case ACCOUNT_SET_NEW_PASSWORD:
      return set_new_password(state, form);
    case ACCOUNT_LOG_OUT: {
      // The moved-from token is cleared because a moved-from std::string's value is unspecified;
      // the old token still goes out as the logout call's bearer.
      const std::string given_up = std::move(state.token);
      state.token.clear();
      state.nickname.clear();
      state.email.clear();
      state.email_verified = false;
      go_to(state, form, ACCOUNT_LOG_IN_SCREEN);
      AccountEffects fx = ask(state, CALL_LOGOUT, "POST", "/v1/auth/logout", "", given_up);
      fx.forget_token = true;
      return fx;
    }
    default:
      return {};
  }
}

AccountEffects account_answer(AccountState& state, AccountForm& form, int32_t status, std::string_view body,
                              std::string_view error) {
  const AccountCall call = state.pending;
  // pending is cleared first, so a CALL_ME follow-up set in answer_success becomes the new pending
  // call; answers with nothing pending and logout answers are dropped.
  state.pending = CALL_NONE;
  if (call == CALL_NONE || call == CALL_LOGOUT) return {};
  AccountEffects fx;
  if (status == 0) {
    fx.log = std::string("QM-ACC-01 no answer from the Quellmar API (") + call_name(call) + "): " + std::string(error);
    show(state, "Can't reach the Quellmar servers. Check your connection and try again.", true);
    // Only a failed sign-in check sets failed, which offers Try again.
    state.failed = call == CALL_ME;
    return fx;
  }
  if (status >= 200 && status <= 299) return answer_success(state, form, call, status, body);
  const bool session_call = call == CALL_ME || call == CALL_SEND_CODE || call == CALL_VERIFY;
  // A 401 on a token call means the session ended; on log-in, register or reset a 401 is an
  // ordinary refusal.
  if (status == 401 && session_call) {
    session_gone(state, form, fx);
    return fx;
  }
  if (special_refusal(state, form, call, status, body)) return fx;
  refused(state, call, status, body, fx);
  if (call == CALL_ME) state.failed = true;
  return fx;
}

}  // namespace qm
