// The account state machine: every action on every screen with and without a
// call pending, the forms' checks in their order, each call's answers, and the
// refusal sentences built from translated fragments.
#include "online/account.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace qm::account_test {
namespace {

// TOKEN is 46 characters and ends in '-' and '_' after its letters, and it is the token Open
// adopts from the file. OLD_TOKEN has the same length, ends in a digit and '_', and stands for a
// token the state already holds.
const std::string TOKEN = "qm_" + std::string(40, 'A') + "b-_";
const std::string OLD_TOKEN = "qm_" + std::string(40, 'Z') + "0_9";
// A session answer whose token text equals TOKEN, so accepting it leaves state.token equal to
// TOKEN, as the answer cases check. It has no code_sent member.
const char* const SESSION = R"({"token":"qm_AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAb-_","user":{"nickname":"Ada"},)"
                            R"("email_verified":false})";

// Fills a fixed char buffer of the form from a string.
template <size_t N>
void put(char (&buffer)[N], const std::string& text) {
  std::memset(buffer, 0, N);
  // The buffer is zero-filled first and at most N-1 bytes are copied, so it always ends in a NUL
  // and longer text is cut. For example, an 8-byte buffer given "correct horse" holds "correct".
  std::memcpy(buffer, text.data(), text.size() < N ? text.size() : N - 1);
}

// Compares only the three secret buffers with a default AccountForm, byte for byte. Login,
// nickname and e-mail are not looked at.
bool secrets_clear(const AccountForm& f) {
  const AccountForm zero;
  return std::memcmp(f.password, zero.password, sizeof f.password) == 0 &&
         std::memcmp(f.password2, zero.password2, sizeof f.password2) == 0 &&
         std::memcmp(f.code, zero.code, sizeof f.code) == 0;
}

// A form every check passes, and a signed-in state whose Terms are loaded.
struct Machine {
  AccountState state;
  AccountForm form;

  // Blanks around the login and e-mail let the tests see trimming. The password pair and the code
  // pass every check, and the Terms version is set, so registration need not load the Terms first.
  Machine() {
    state.token = OLD_TOKEN;
    state.nickname = "Ada";
    state.email = "ada@b.c";
    state.tos_version = "2026-11";
    put(form.login, "  Ada  ");
    put(form.nickname, "Ada Lovelace");
    put(form.email, " ada@b.c ");
    put(form.password, "correct horse");
    put(form.password2, "correct horse");
    put(form.code, "123456");
    form.accept_tos = true;
  }
  // token stands for the token read from storage and handed to Open. It defaults to empty.
  AccountEffects act(AccountAction a, std::string_view token = {}) { return account_act(state, form, a, token); }
  // error stands for the transport's error text, which the QM-ACC-01 log line ends with.
  AccountEffects answer(int32_t status, std::string_view body, std::string_view error = "") {
    return account_answer(state, form, status, body, error);
  }
  // The line under the form as a frame in that language draws it.
  std::string said(Localizer loc = Localizer()) const { return account_message_text(state.message, loc); }
};

// True when the effects ask the caller for nothing: no request, no token saved or forgotten, no
// Terms opened, no leaving and no log line.
bool asks_nothing(const AccountEffects& fx) {
  return !fx.request && !fx.save_token && !fx.forget_token && !fx.open_terms && !fx.leave && fx.log.empty();
}

// ---- actions ----

TEST(AccountActions, EachActionOnEachScreenWithAndWithoutAPendingCall) {
  // Both sentinels are negative, so they can never equal a real action or screen number.
  constexpr int32_t ANY = -1;
  constexpr int32_t SAME = -2;
  // One expected outcome. call is both the pending call after the action and, when that call is
  // new, the kind of request it produced.
  struct Row {
    AccountAction action;
    int32_t from;     // ANY: every screen
    bool pending;     // a log-in call is pending
    int32_t to;       // SAME: the screen stays
    AccountCall call; // pending afterwards, and the request when it is new
    bool leave, terms, forget;
  };
  // The first row that matches counts.
  const Row rows[] = {
      {ACCOUNT_OPEN, ANY, false, ACCOUNT_CHECKING, CALL_ME, false, false, false},
      {ACCOUNT_OPEN, ANY, true, ACCOUNT_CHECKING, CALL_ME, false, false, false},
      {ACCOUNT_OPEN_TERMS, ANY, false, SAME, CALL_NONE, false, true, false},
      {ACCOUNT_OPEN_TERMS, ANY, true, SAME, CALL_LOGIN, false, true, false},
      {ACCOUNT_BACK, ACCOUNT_CREATE_SCREEN, false, ACCOUNT_LOG_IN_SCREEN, CALL_NONE, false, false, false},
      {ACCOUNT_BACK, ACCOUNT_FORGOT_PASSWORD, false, ACCOUNT_LOG_IN_SCREEN, CALL_NONE, false, false, false},
      {ACCOUNT_BACK, ACCOUNT_NEW_PASSWORD, false, ACCOUNT_LOG_IN_SCREEN, CALL_NONE, false, false, false},
      {ACCOUNT_BACK, ANY, false, SAME, CALL_NONE, true, false, false},
      {ACCOUNT_BACK, ANY, true, SAME, CALL_NONE, true, false, false},
      // While a call runs nothing else acts.
      {ANY, ANY, true, SAME, CALL_LOGIN, false, false, false},
      {ACCOUNT_TRY_AGAIN, ANY, false, ACCOUNT_CHECKING, CALL_ME, false, false, false},
      {ACCOUNT_SHOW_LOG_IN, ANY, false, ACCOUNT_LOG_IN_SCREEN, CALL_NONE, false, false, false},
      {ACCOUNT_SHOW_CREATE_ACCOUNT, ANY, false, ACCOUNT_CREATE_SCREEN, CALL_NONE, false, false, false},
      {ACCOUNT_SHOW_FORGOT_PASSWORD, ANY, false, ACCOUNT_FORGOT_PASSWORD, CALL_NONE, false, false, false},
      {ACCOUNT_SHOW_NEW_PASSWORD, ANY, false, ACCOUNT_NEW_PASSWORD, CALL_NONE, false, false, false},
      {ACCOUNT_LOG_IN, ANY, false, SAME, CALL_LOGIN, false, false, false},
      {ACCOUNT_CREATE_ACCOUNT, ANY, false, SAME, CALL_REGISTER, false, false, false},
      {ACCOUNT_VERIFY_CODE, ANY, false, SAME, CALL_VERIFY, false, false, false},
      {ACCOUNT_SEND_NEW_CODE, ACCOUNT_NEW_PASSWORD, false, SAME, CALL_FORGOT, false, false, false},
      {ACCOUNT_SEND_NEW_CODE, ACCOUNT_VERIFY_EMAIL, false, SAME, CALL_SEND_CODE, false, false, false},
      {ACCOUNT_SEND_NEW_CODE, ANY, false, SAME, CALL_NONE, false, false, false},
      {ACCOUNT_SEND_RESET_CODE, ANY, false, SAME, CALL_FORGOT, false, false, false},
      {ACCOUNT_SET_NEW_PASSWORD, ANY, false, SAME, CALL_RESET, false, false, false},
      {ACCOUNT_LOG_OUT, ANY, false, ACCOUNT_LOG_IN_SCREEN, CALL_LOGOUT, false, false, true},
  };
  // Walks every action and every screen as plain integers, so both enumerations must run without
  // gaps from ACCOUNT_OPEN to ACCOUNT_BACK and from ACCOUNT_CHECKING to ACCOUNT_SIGNED_IN.
  for (AccountAction action = ACCOUNT_OPEN; action <= ACCOUNT_BACK; ++action) {
    for (int32_t screen = ACCOUNT_CHECKING; screen <= ACCOUNT_SIGNED_IN; ++screen) {
      for (const bool pending : {false, true}) {
        const Row* row = nullptr;
        for (const Row& r : rows) {
          // pending must match exactly, while action and screen may be ANY, so row order decides.
          // For example, Back on the create screen with nothing pending takes the specific row
          // back to log-in before the catch-all row that leaves.
          if ((r.action == action || r.action == ANY) && (r.from == screen || r.from == ANY) && r.pending == pending) {
            row = &r;
            break;
          }
        }
        // Every combination of action, screen and pending flag must be covered by some row.
        ASSERT_NE(row, nullptr);
        Machine m;
        m.state.screen = screen;
        // CALL_LOGIN stands for any pending call. Open replaces it with CALL_ME, Open Terms and
        // every other action keep it, and Back leaves.
        m.state.pending = pending ? CALL_LOGIN : CALL_NONE;
        const AccountEffects fx = m.act(action, TOKEN);
        const std::string where = "action " + std::to_string(action) + " on screen " + std::to_string(screen) +
                                  (pending ? " with a call pending" : "");
        EXPECT_EQ(m.state.screen, row->to == SAME ? screen : row->to) << where;
        EXPECT_EQ(m.state.pending, row->call) << where;
        // A log-in that is kept pending is not a new request. For example, Open Terms while a
        // log-in runs opens the Terms but asks nothing new, so fx.request must be empty.
        const bool new_call = row->call != CALL_NONE && !(pending && row->call == CALL_LOGIN);
        EXPECT_EQ(fx.request.has_value(), new_call) << where;
        EXPECT_EQ(fx.leave, row->leave) << where;
        EXPECT_EQ(fx.open_terms, row->terms) << where;
        EXPECT_EQ(fx.forget_token, row->forget) << where;
        // No action saves a token; only an accepted answer does.
        EXPECT_FALSE(fx.save_token) << where;
        // Leaving the menu wipes the password pair and the code.
        if (row->leave) {
          EXPECT_TRUE(secrets_clear(m.form)) << where;
        }
        // An action that asks nothing and keeps the screen must leave the typed password alone.
        // Screen changes are left out of this check because they clear the secrets.
        if (!new_call && !row->leave && row->to == SAME) {
          EXPECT_EQ(std::string(m.form.password), "correct horse") << where;
        }
      }
    }
  }
  // Values outside the action range (0, 16 and -1) change nothing, and a fresh Machine stays on
  // ACCOUNT_CHECKING.
  for (const AccountAction outside : {0, 16, -1}) {
    Machine m;
    EXPECT_TRUE(asks_nothing(m.act(outside))) << outside;
    EXPECT_EQ(m.state.screen, ACCOUNT_CHECKING);
  }
}

// Checks each action's method, path, exact body text, and whether the request carries the state's
// token as bearer.
TEST(AccountActions, TheRequestsTheyAskFor) {
  struct Case {
    AccountAction action;
    int32_t screen;
    const char* method;
    const char* path;
    const char* body;
    bool bearer;  // the state's token
  };
  const Case cases[] = {
      {ACCOUNT_TRY_AGAIN, ACCOUNT_CHECKING, "GET", "/v1/me", "", true},
      {ACCOUNT_LOG_IN, ACCOUNT_LOG_IN_SCREEN, "POST", "/v1/auth/login",
       R"({"login":"Ada","password":"correct horse","client":"game"})", false},
      {ACCOUNT_CREATE_ACCOUNT, ACCOUNT_CREATE_SCREEN, "POST", "/v1/auth/register",
       R"({"nickname":"Ada Lovelace","email":"ada@b.c","password":"correct horse","tos_version":"2026-11",)"
       R"("newsletter":false,"client":"game"})",
       false},
      {ACCOUNT_VERIFY_CODE, ACCOUNT_VERIFY_EMAIL, "POST", "/v1/me/email/verify", R"({"code":"123456"})", true},
      {ACCOUNT_SEND_NEW_CODE, ACCOUNT_VERIFY_EMAIL, "POST", "/v1/me/email/send-code", "", true},
      {ACCOUNT_SEND_NEW_CODE, ACCOUNT_NEW_PASSWORD, "POST", "/v1/auth/password/forgot", R"({"email":"kept@b.c"})",
       false},
      {ACCOUNT_SEND_RESET_CODE, ACCOUNT_FORGOT_PASSWORD, "POST", "/v1/auth/password/forgot", R"({"email":"ada@b.c"})",
       false},
      {ACCOUNT_SET_NEW_PASSWORD, ACCOUNT_NEW_PASSWORD, "POST", "/v1/auth/password/reset",
       R"({"email":"kept@b.c","code":"123456","new_password":"correct horse","client":"game"})", false},
  };
  for (const Case& c : cases) {
    Machine m;
    m.state.screen = c.screen;
    m.state.email = "kept@b.c";  // the address a reset code went to, not the buffer's
    // Only the calls under me carry the bearer. Send new code on the new-password screen and Set
    // new password use state.email, while Send reset code uses the trimmed form e-mail.
    // Registration adds the state's Terms version and "newsletter":false.
    const AccountEffects fx = m.act(c.action);
    ASSERT_TRUE(fx.request) << c.path;
    EXPECT_STREQ(fx.request->method, c.method) << c.path;
    EXPECT_EQ(fx.request->path, c.path);
    EXPECT_EQ(fx.request->body, c.body) << c.path;
    // The bearer must be OLD_TOKEN, the state's token, and must be empty on every unauthenticated
    // call.
    EXPECT_EQ(fx.request->bearer, c.bearer ? OLD_TOKEN : "") << c.path;
  }
}

TEST(AccountActions, OpenTakesAWellFormedTokenOnlyWhenItHasNone) {
  Machine m;
  // An empty state has no token, so Open adopts the file's TOKEN, asks for /v1/me with it, and
  // clears the secrets.
  m.state = AccountState{};
  AccountEffects fx = m.act(ACCOUNT_OPEN, TOKEN);
  EXPECT_EQ(m.state.token, TOKEN);
  EXPECT_EQ(m.state.screen, ACCOUNT_CHECKING);
  ASSERT_TRUE(fx.request);
  EXPECT_EQ(fx.request->path, "/v1/me");
  EXPECT_EQ(fx.request->bearer, TOKEN);
  EXPECT_TRUE(secrets_clear(m.form));

  // The state's own token wins over the file's.
  m.state.token = OLD_TOKEN;
  fx = m.act(ACCOUNT_OPEN, TOKEN);
  // With a token already held, the file's token is ignored for the bearer.
  EXPECT_EQ(fx.request->bearer, OLD_TOKEN);

  // The bad candidates are: one character short, a trailing blank, empty, and the right length but
  // ending in '+'. None is adopted, so Open goes straight to the log-in screen, drops the old
  // message and asks nothing.
  for (const std::string& bad : {TOKEN.substr(1), TOKEN + " ", std::string(), "qm_" + std::string(42, 'a') + "+"}) {
    Machine fresh;
    fresh.state = AccountState{};
    fresh.state.message = {{"old"}};
    fx = fresh.act(ACCOUNT_OPEN, bad);
    EXPECT_EQ(fresh.state.screen, ACCOUNT_LOG_IN_SCREEN) << bad;
    EXPECT_TRUE(fresh.state.token.empty());
    EXPECT_TRUE(fresh.state.message.empty());
    EXPECT_TRUE(asks_nothing(fx));
  }

  // A log-in answer arriving after Open dropped its call changes nothing.
  Machine m2;
  // No token in the state, so the Open below has none to fall back on.
  m2.state.token.clear();
  m2.act(ACCOUNT_LOG_IN);
  ASSERT_EQ(m2.state.pending, CALL_LOGIN);
  m2.state.screen = ACCOUNT_LOG_IN_SCREEN;
  // Open with no token in either the state or the file drops the pending log-in. Its late answer
  // is then ignored, and neither the token nor the screen changes.
  m2.act(ACCOUNT_OPEN, "");
  EXPECT_EQ(m2.state.pending, CALL_NONE);
  EXPECT_TRUE(asks_nothing(m2.answer(200, SESSION)));
  EXPECT_TRUE(m2.state.token.empty());
  EXPECT_EQ(m2.state.screen, ACCOUNT_LOG_IN_SCREEN);
}

TEST(AccountActions, LogOutGivesUpTheTokenAtOnce) {
  Machine m;
  m.state.screen = ACCOUNT_SIGNED_IN;
  m.state.email_verified = true;
  // Log out clears the account fields and asks to forget the token before any answer arrives. It
  // sends the old token as bearer with an empty body.
  const AccountEffects fx = m.act(ACCOUNT_LOG_OUT);
  EXPECT_TRUE(m.state.token.empty());
  EXPECT_TRUE(m.state.nickname.empty());
  EXPECT_TRUE(m.state.email.empty());
  EXPECT_FALSE(m.state.email_verified);
  EXPECT_TRUE(fx.forget_token);
  ASSERT_TRUE(fx.request);
  EXPECT_EQ(fx.request->path, "/v1/auth/logout");
  EXPECT_EQ(fx.request->bearer, OLD_TOKEN);
  EXPECT_TRUE(fx.request->body.empty());
  // Its answer is never read.
  EXPECT_TRUE(asks_nothing(m.answer(500, "")));
  // Even a failed logout leaves the log-in screen with an empty message.
  EXPECT_EQ(m.state.screen, ACCOUNT_LOG_IN_SCREEN);
  EXPECT_TRUE(m.state.message.empty());
}

TEST(AccountActions, ScreenChangesAndPrefills) {
  Machine m;
  m.state.screen = ACCOUNT_LOG_IN_SCREEN;
  m.state.message = {{"old"}};
  m.state.failed = true;
  // A login wrapped in blanks and a tab that looks like an address: opening the forgot screen
  // copies the trimmed address into the e-mail field over the earlier one.
  put(m.form.login, "  someone@b.c\t");
  put(m.form.email, "earlier@b.c");
  m.act(ACCOUNT_SHOW_FORGOT_PASSWORD);
  // Opening the forgot screen also clears the message, the failed flag and the secrets.
  EXPECT_EQ(std::string(m.form.email), "someone@b.c");
  EXPECT_TRUE(m.state.message.empty());
  EXPECT_FALSE(m.state.failed);
  EXPECT_TRUE(secrets_clear(m.form));
  EXPECT_EQ(std::string(m.form.login), "  someone@b.c\t");  // only the secrets go

  // Back returns to the log-in screen. A login that doesn't look like an address leaves the
  // prefilled e-mail field as it was.
  m.act(ACCOUNT_BACK);
  put(m.form.login, "Ada");
  m.act(ACCOUNT_SHOW_FORGOT_PASSWORD);
  EXPECT_EQ(std::string(m.form.email), "someone@b.c");  // a nickname leaves the field alone

  // The Terms are asked for the first time the form opens.
  m.state.tos_version.clear();
  m.state.screen = ACCOUNT_LOG_IN_SCREEN;
  // With no Terms version loaded, opening the create form asks for the Terms as a GET without a
  // bearer.
  const AccountEffects fx = m.act(ACCOUNT_SHOW_CREATE_ACCOUNT);
  ASSERT_TRUE(fx.request);
  EXPECT_EQ(fx.request->path, "/v1/tos/current");
  EXPECT_EQ(std::string(fx.request->method), "GET");
  EXPECT_TRUE(fx.request->bearer.empty());
}

TEST(AccountActions, FormChecksInTheirOrder) {
  // Eight two-byte UTF-8 characters make 16 bytes, and they pass the 8-character minimum, which
  // counts characters rather than bytes.
  const std::string two_byte_8 = "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9";
  struct Case {
    const char* what;
    AccountAction action;
    std::string nickname, email, password, password2, code, login;
    bool accept, tos_loaded;
    const char* message;  // null: the call is asked
    AccountCall call;
  };
  const std::string pw = "correct horse";
  // Cases with two faults show which check wins. "ab" with a bad e-mail reports the length, blanks
  // around "ab" are trimmed before counting, and a bad e-mail beats a short password. The nickname
  // with a double space still matches the single-spaced password, ignoring case, and that check
  // beats both the mismatch and the unticked box. The mismatch beats the box, and the box beats
  // the missing Terms.
  const Case cases[] = {
      {"valid", ACCOUNT_CREATE_ACCOUNT, "Ada Lovelace", "ada@b.c", pw, pw, "", "", true, true, nullptr, CALL_REGISTER},
      {"empty nickname", ACCOUNT_CREATE_ACCOUNT, "", "", pw, pw, "", "", true, true, "Nicknames are 3 to 25 characters.",
       CALL_NONE},
      {"ab", ACCOUNT_CREATE_ACCOUNT, "ab", "bad", pw, pw, "", "", true, true, "Nicknames are 3 to 25 characters.",
       CALL_NONE},
      {"blanks round ab", ACCOUNT_CREATE_ACCOUNT, "  ab ", "ada@b.c", pw, pw, "", "", true, true,
       "Nicknames are 3 to 25 characters.", CALL_NONE},
      {"a_b", ACCOUNT_CREATE_ACCOUNT, "a_b", "bad", pw, pw, "", "", true, true,
       "Nicknames use English letters, digits and spaces.", CALL_NONE},
      {"bad e-mail before short password", ACCOUNT_CREATE_ACCOUNT, "Ada", "a@b", "short", pw, "", "", true, true,
       "That e-mail address doesn't look right.", CALL_NONE},
      {"8 two-byte characters", ACCOUNT_CREATE_ACCOUNT, "Ada", "ada@b.c", two_byte_8, two_byte_8, "", "", true, true,
       nullptr, CALL_REGISTER},
      {"7 characters", ACCOUNT_CREATE_ACCOUNT, "Ada", "ada@b.c", "1234567", "1234567", "", "", true, true,
       "Passwords are 8 to 128 characters.", CALL_NONE},
      {"128 characters", ACCOUNT_CREATE_ACCOUNT, "Ada", "ada@b.c", std::string(128, 'p'), std::string(128, 'p'), "",
       "", true, true, nullptr, CALL_REGISTER},
      {"129 characters", ACCOUNT_CREATE_ACCOUNT, "Ada", "ada@b.c", std::string(129, 'p'), std::string(129, 'p'), "",
       "", true, true, "Passwords are 8 to 128 characters.", CALL_NONE},
      {"password is the nickname but for case", ACCOUNT_CREATE_ACCOUNT, "Ada  Lovelace", "ada@b.c", "aDA lOVELACE",
       "other", "", "", false, true, "Your password can't be your nickname.", CALL_NONE},
      {"passwords differ", ACCOUNT_CREATE_ACCOUNT, "Ada", "ada@b.c", pw, pw + "!", "", "", false, true,
       "The two passwords are different.", CALL_NONE},
      {"box not ticked", ACCOUNT_CREATE_ACCOUNT, "Ada", "ada@b.c", pw, pw, "", "", false, false,
       "Tick the box to accept the Terms of Service.", CALL_NONE},
      {"Terms not loaded", ACCOUNT_CREATE_ACCOUNT, "Ada", "ada@b.c", pw, pw, "", "", true, false,
       "Loading the Terms of Service: try again in a moment.", CALL_TOS},
      {"not UTF-8", ACCOUNT_CREATE_ACCOUNT, "Ada", "ada@b.c", std::string(8, '\xff'), std::string(8, '\xff'), "", "",
       true, true, "Some of those characters can't be sent.", CALL_NONE},
      {"log in", ACCOUNT_LOG_IN, "", "", " pw ", "", "", " \tAda\r\n", true, true, nullptr, CALL_LOGIN},
      {"log in without login", ACCOUNT_LOG_IN, "", "", pw, "", "", " \t ", true, true,
       "Type your nickname or e-mail, and your password.", CALL_NONE},
      {"log in without password", ACCOUNT_LOG_IN, "", "", "", "", "", "Ada", true, true,
       "Type your nickname or e-mail, and your password.", CALL_NONE},
      {"log in not UTF-8", ACCOUNT_LOG_IN, "", "", "\xc3", "", "", "Ada", true, true,
       "Some of those characters can't be sent.", CALL_NONE},
      {"verify 5 digits", ACCOUNT_VERIFY_CODE, "", "", "", "", "12345", "", true, true,
       "Type the 6-digit code from the e-mail.", CALL_NONE},
      {"verify a letter", ACCOUNT_VERIFY_CODE, "", "", "", "", "12345a", "", true, true,
       "Type the 6-digit code from the e-mail.", CALL_NONE},
      {"reset code first", ACCOUNT_SET_NEW_PASSWORD, "", "", "short", "other", "1234", "", true, true,
       "Type the 6-digit code from the e-mail.", CALL_NONE},
      {"reset length", ACCOUNT_SET_NEW_PASSWORD, "", "", "short", "other", "123456", "", true, true,
       "Passwords are 8 to 128 characters.", CALL_NONE},
      {"reset passwords differ", ACCOUNT_SET_NEW_PASSWORD, "", "", pw, "other", "123456", "", true, true,
       "The two passwords are different.", CALL_NONE},
      {"reset not UTF-8", ACCOUNT_SET_NEW_PASSWORD, "", "", std::string(8, '\xff'), std::string(8, '\xff'), "123456",
       "", true, true, "Some of those characters can't be sent.", CALL_NONE},
      {"reset code", ACCOUNT_SEND_RESET_CODE, "", "ada@", "", "", "", "", true, true,
       "That e-mail address doesn't look right.", CALL_NONE},
      {"reset code not UTF-8", ACCOUNT_SEND_RESET_CODE, "", "ada\xff@b.c", "", "", "", "", true, true,
       "Some of those characters can't be sent.", CALL_NONE},
  };
  // Log-in checks only that the trimmed login and the password are present, so a 4-character
  // password goes through. The reset form checks its code before the length and the mismatch.
  // Missing Terms is the one failure that still asks a call, CALL_TOS.
  for (const Case& c : cases) {
    Machine m;
    put(m.form.nickname, c.nickname);
    put(m.form.email, c.email);
    put(m.form.password, c.password);
    put(m.form.password2, c.password2);
    put(m.form.code, c.code);
    put(m.form.login, c.login);
    m.form.accept_tos = c.accept;
    if (!c.tos_loaded) m.state.tos_version.clear();
    // A preset message shows what each outcome does to the line: a call asked with no sentence of
    // its own leaves it empty.
    m.state.message = {{"earlier"}};
    // Every case runs on the create screen and must stay there, whether a check fails or a call is
    // asked.
    m.state.screen = ACCOUNT_CREATE_SCREEN;
    const AccountEffects fx = m.act(c.action);
    EXPECT_EQ(m.state.pending, c.call) << c.what;
    EXPECT_EQ(fx.request.has_value(), c.call != CALL_NONE) << c.what;
    EXPECT_EQ(m.said(), c.message ? c.message : "") << c.what;
    if (c.message != nullptr) {
      // A sentence shown alongside a call, as in the missing-Terms case, is a notice rather than
      // an error.
      EXPECT_EQ(m.state.message_is_error, c.call == CALL_NONE) << c.what;
    }
    EXPECT_EQ(m.state.screen, ACCOUNT_CREATE_SCREEN) << c.what;
    EXPECT_EQ(std::string(m.form.password), c.password) << c.what;  // what was typed stays
  }

  // The log-in sends the trimmed login and the password exactly as typed.
  Machine m;
  put(m.form.login, " \tAda\r\n");
  put(m.form.password, " pw ");
  // Only the login is trimmed; the password's own blanks are sent.
  EXPECT_EQ(m.act(ACCOUNT_LOG_IN).request->body, R"({"login":"Ada","password":" pw ","client":"game"})");
  // A registration keeps the address; a reset request keeps where it went.
  Machine r;
  r.act(ACCOUNT_CREATE_ACCOUNT);
  // The registration's address stays in the state for the screens after it.
  EXPECT_EQ(r.state.email, "ada@b.c");
  Machine f;
  put(f.form.email, " new@b.c ");
  f.act(ACCOUNT_SEND_RESET_CODE);
  // The trimmed reset address replaces state.email, and the new-password screen's requests use it
  // later.
  EXPECT_EQ(f.state.email, "new@b.c");
  EXPECT_EQ(f.state.screen, ACCOUNT_CHECKING);  // the screen waits for the answer
}

TEST(AccountActions, EmailLooksRight) {
  struct Case { std::string text; bool ok; };
  const Case cases[] = {
      {"a@b.c", true},
      {"first.last+tag@sub.example.org", true},
      {"@b.c", false},
      {"a@bc", false},
      {"a@.b.c", false},
      {"a@b.c.", false},
      {"a@", false},
      {"a", false},
      {"a b@b.c", false},
      {" a@b.c", false},
      {"a@b.c ", false},
      {"a@b@c.d", false},
      {"a\t@b.c", false},
      {"<a>@b.c", false},
      {"a(b)@b.c", false},
      {"a[b]@b.c", false},
      {"a,b@b.c", false},
      {"a;b@b.c", false},
      {"a:b@b.c", false},
      {"a\\b@b.c", false},
      {"\"a\"@b.c", false},
      {"a@b." + std::string(250, 'c'), true},  // 254 bytes
      {"a@b." + std::string(251, 'c'), false},
  };
  // Accepted: one '@' with a non-empty local part, and a domain that contains a dot and neither
  // starts nor ends with one. Blanks, tabs, a second '@' and the listed punctuation all fail. 254
  // bytes pass and 255 fail.
  for (const Case& c : cases) EXPECT_EQ(email_looks_right(c.text), c.ok) << c.text;
}

// ---- answers ----

TEST(AccountAnswers, EachCallForEachKindOfAnswer) {
  const std::string me_verified = R"({"nickname":"Ada","email":"ada@b.c","email_verified":true})";
  const std::string me_unverified = R"({"nickname":"Ada","email":"ada@b.c","email_verified":false})";
  const std::string bad_session = R"({"token":"qm_short","user":{"nickname":"Ada"},"email_verified":true})";
  const std::string wrong = R"({"error":"invalid_credentials"})";
  constexpr int32_t SAME = -1;
  struct Case {
    AccountCall call;
    int32_t screen;
    int32_t status;
    std::string body;
    int32_t to;
    const char* message;
    bool is_error;
    const char* log;  // the log line's beginning; null: none
    bool token_kept;  // else the token is the session's, or gone after a 401
    bool save, forget, failed;
    AccountCall next;
  };
  // Status 0 means no answer. On me, send-code and verify a 401 means the session is gone: log-in
  // screen, token forgotten, a notice rather than an error. On other calls a 401 is read as a
  // named refusal. tos_outdated without current_version falls back to the generic sentence with a
  // QM-ACC-05 log. An answer that can't be read logs QM-ACC-02. A successful send-code never reads
  // its body.
  const Case cases[] = {
      {CALL_ME, ACCOUNT_CHECKING, 0, "", SAME,
       "Can't reach the Quellmar servers. Check your connection and try again.", true,
       "QM-ACC-01 no answer from the Quellmar API (me): timed out", true, false, false, true, CALL_NONE},
      {CALL_ME, ACCOUNT_CHECKING, 401, "", ACCOUNT_LOG_IN_SCREEN, "Please log in again.", false, nullptr, false, false,
       true, false, CALL_NONE},
      {CALL_ME, ACCOUNT_CHECKING, 403, wrong, SAME, "Wrong nickname, e-mail or password.", true, nullptr, true, false,
       false, true, CALL_NONE},
      {CALL_ME, ACCOUNT_CHECKING, 200, me_verified, ACCOUNT_SIGNED_IN, "earlier", false, nullptr, true, false, false, false,
       CALL_NONE},
      {CALL_ME, ACCOUNT_CHECKING, 200, me_unverified, ACCOUNT_VERIFY_EMAIL, "earlier", false, nullptr, true, false, false,
       false, CALL_NONE},
      {CALL_ME, ACCOUNT_CHECKING, 200, "{}", SAME, "Something went wrong. Try again.", true,
       "QM-ACC-02 unreadable answer from the Quellmar API (me, HTTP 200)", true, false, false, true, CALL_NONE},
      {CALL_TOS, ACCOUNT_CREATE_SCREEN, 0, "", SAME,
       "Can't reach the Quellmar servers. Check your connection and try again.", true, "QM-ACC-01", true, false, false,
       false, CALL_NONE},
      {CALL_TOS, ACCOUNT_CREATE_SCREEN, 401, wrong, SAME, "Wrong nickname, e-mail or password.", true, nullptr, true,
       false, false, false, CALL_NONE},
      {CALL_TOS, ACCOUNT_CREATE_SCREEN, 200, R"({"version":"2027-01"})", SAME, "", false, nullptr, true, false, false,
       false, CALL_NONE},
      {CALL_TOS, ACCOUNT_CREATE_SCREEN, 200, R"({"version":""})", SAME, "Something went wrong. Try again.", true,
       "QM-ACC-02 unreadable answer from the Quellmar API (tos, HTTP 200)", true, false, false, false, CALL_NONE},
      {CALL_LOGIN, ACCOUNT_LOG_IN_SCREEN, 0, "", SAME,
       "Can't reach the Quellmar servers. Check your connection and try again.", true,
       "QM-ACC-01 no answer from the Quellmar API (login): timed out", true, false, false, false, CALL_NONE},
      {CALL_LOGIN, ACCOUNT_LOG_IN_SCREEN, 401, wrong, SAME, "Wrong nickname, e-mail or password.", true, nullptr, true,
       false, false, false, CALL_NONE},
      {CALL_LOGIN, ACCOUNT_LOG_IN_SCREEN, 200, SESSION, ACCOUNT_CHECKING, "earlier", false, nullptr, false, true, false,
       false, CALL_ME},
      {CALL_LOGIN, ACCOUNT_LOG_IN_SCREEN, 200, bad_session, SAME, "Something went wrong. Try again.", true,
       "QM-ACC-02 unreadable answer from the Quellmar API (login, HTTP 200)", true, false, false, false, CALL_NONE},
      {CALL_RESET, ACCOUNT_NEW_PASSWORD, 200, SESSION, ACCOUNT_CHECKING, "earlier", false, nullptr, false, true, false, false,
       CALL_ME},
      {CALL_RESET, ACCOUNT_NEW_PASSWORD, 401, R"({"error":"code_invalid","tries_left":3})", SAME,
       "That code is wrong or has expired. Send a new one.", true, nullptr, true, false, false, false, CALL_NONE},
      {CALL_REGISTER, ACCOUNT_CREATE_SCREEN, 201, SESSION, ACCOUNT_VERIFY_EMAIL, "", false, nullptr, false, true,
       false, false, CALL_NONE},
      {CALL_REGISTER, ACCOUNT_CREATE_SCREEN, 201,
       R"({"token":"qm_AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAb-_","user":{"nickname":"Ada"},"email_verified":false,)"
       R"("code_sent":false})",
       ACCOUNT_VERIFY_EMAIL, "We couldn't send the code. Press Send a new code.", true, nullptr, false, true, false,
       false, CALL_NONE},
      {CALL_REGISTER, ACCOUNT_CREATE_SCREEN, 401, R"({"error":"nickname_taken"})", SAME, "That nickname is taken.",
       true, nullptr, true, false, false, false, CALL_NONE},
      {CALL_REGISTER, ACCOUNT_CREATE_SCREEN, 409, R"({"error":"tos_outdated"})", SAME,
       "Something went wrong (tos_outdated).", true,
       "QM-ACC-05 the Quellmar API refused (register, HTTP 409, tos_outdated)", true, false, false, false, CALL_NONE},
      {CALL_SEND_CODE, ACCOUNT_VERIFY_EMAIL, 200, "not even JSON", SAME, "We sent a new code to ada@b.c.", false,
       nullptr, true, false, false, false, CALL_NONE},
      {CALL_SEND_CODE, ACCOUNT_VERIFY_EMAIL, 401, "", ACCOUNT_LOG_IN_SCREEN, "Please log in again.", false, nullptr,
       false, false, true, false, CALL_NONE},
      {CALL_SEND_CODE, ACCOUNT_VERIFY_EMAIL, 409, R"({"error":"already_verified"})", ACCOUNT_SIGNED_IN, "", false,
       nullptr, true, false, false, false, CALL_NONE},
      {CALL_SEND_CODE, ACCOUNT_VERIFY_EMAIL, 409, "<html>", SAME, "Something went wrong. Try again.", true,
       "QM-ACC-02 unreadable answer from the Quellmar API (send-code, HTTP 409)", true, false, false, false,
       CALL_NONE},
      {CALL_VERIFY, ACCOUNT_VERIFY_EMAIL, 204, "", ACCOUNT_SIGNED_IN, "Your e-mail is verified.", false, nullptr, true,
       false, false, false, CALL_NONE},
      {CALL_VERIFY, ACCOUNT_VERIFY_EMAIL, 401, wrong, ACCOUNT_LOG_IN_SCREEN, "Please log in again.", false, nullptr,
       false, false, true, false, CALL_NONE},
      {CALL_VERIFY, ACCOUNT_VERIFY_EMAIL, 400, R"({"error":"code_expired"})", SAME,
       "That code has expired. Send a new code.", true, nullptr, true, false, false, false, CALL_NONE},
      {CALL_FORGOT, ACCOUNT_FORGOT_PASSWORD, 200, "", ACCOUNT_NEW_PASSWORD,
       "If an account uses ada@b.c, a code is on its way.", false, nullptr, true, false, false, false, CALL_NONE},
      {CALL_FORGOT, ACCOUNT_NEW_PASSWORD, 200, "", SAME, "If an account uses ada@b.c, a code is on its way.", false,
       nullptr, true, false, false, false, CALL_NONE},
      {CALL_FORGOT, ACCOUNT_FORGOT_PASSWORD, 401, R"({"error":"rate_limited"})", SAME,
       "Too many tries. Try again in a minute.", true, nullptr, true, false, false, false, CALL_NONE},
      {CALL_LOGOUT, ACCOUNT_LOG_IN_SCREEN, 200, "", SAME, "earlier", false, nullptr, true, false, false, false,
       CALL_NONE},
      {CALL_NONE, ACCOUNT_SIGNED_IN, 200, SESSION, SAME, "earlier", false, nullptr, true, false, false, false,
       CALL_NONE},
  };
  for (const Case& c : cases) {
    Machine m;
    m.state.screen = c.screen;
    m.state.pending = c.call;
    // The preset message and non-error flag show which answers keep the line, replace it or clear
    // it.
    m.state.message = {{"earlier"}};
    m.state.message_is_error = false;
    // failed starts true only for CALL_ME, so a good me answer visibly clears it. For the other
    // calls it starts false and must stay false.
    m.state.failed = c.call == CALL_ME;
    const std::string where = std::string(call_name(c.call)) + " " + std::to_string(c.status) + " " + c.body;
    // "timed out" plays the transport error, which the QM-ACC-01 lines end with.
    const AccountEffects fx = m.answer(c.status, c.body, "timed out");
    EXPECT_EQ(m.state.pending, c.next) << where;
    EXPECT_EQ(m.state.screen, c.to == SAME ? c.screen : c.to) << where;
    EXPECT_EQ(m.said(), c.message) << where;
    EXPECT_EQ(m.state.message_is_error, c.is_error) << where;
    if (c.log == nullptr) {
      EXPECT_EQ(fx.log, "") << where;
    } else {
      // Only the start of the log line is compared, so cases can pin just its code or its full
      // leading text.
      EXPECT_EQ(fx.log.rfind(c.log, 0), 0u) << where << ": " << fx.log;
    }
    // Expected token: kept cases keep OLD_TOKEN, a forget empties it, and every other case has
    // adopted TOKEN from SESSION.
    const std::string token = c.token_kept ? OLD_TOKEN : c.forget ? "" : TOKEN;
    EXPECT_EQ(m.state.token, token) << where;
    EXPECT_EQ(fx.save_token, c.save) << where;
    EXPECT_EQ(fx.forget_token, c.forget) << where;
    EXPECT_EQ(m.state.failed, c.failed) << where;
    EXPECT_EQ(fx.request.has_value(), c.next != CALL_NONE) << where;
    // An accepted session goes straight to checking itself with /v1/me under the new token, with
    // the secrets wiped.
    if (c.next == CALL_ME) {
      EXPECT_EQ(fx.request->path, "/v1/me") << where;
      EXPECT_EQ(fx.request->bearer, TOKEN) << where;
      EXPECT_TRUE(secrets_clear(m.form)) << where;
    }
  }
}

TEST(AccountAnswers, WhatTheyKeep) {
  Machine m;
  m.state.pending = CALL_ME;
  // A null e-mail is stored as empty, while the nickname and the verified flag are taken as given.
  m.answer(200, R"({"nickname":"Ada Byron","email":null,"email_verified":true})");
  EXPECT_EQ(m.state.nickname, "Ada Byron");
  EXPECT_EQ(m.state.email, "");
  EXPECT_TRUE(m.state.email_verified);

  // A 401 keeps the nickname and the e-mail for the log-in form.
  m.state.pending = CALL_ME;
  // A 401 on me drops the verified flag.
  m.answer(401, "");
  EXPECT_EQ(m.state.nickname, "Ada Byron");
  EXPECT_FALSE(m.state.email_verified);

  // The Terms clear a notice but not an error.
  Machine t;
  t.state.tos_version.clear();
  // With no Terms version loaded, Create account asks for the Terms instead of registering.
  t.act(ACCOUNT_CREATE_ACCOUNT);
  ASSERT_EQ(t.state.pending, CALL_TOS);
  t.answer(200, R"({"version":"2027-01"})");
  EXPECT_EQ(t.state.tos_version, "2027-01");
  EXPECT_EQ(t.said(), "");
  // The same Terms answer again, now with an error on the line: the error must stay.
  t.state.pending = CALL_TOS;
  t.state.message = {{"an error"}};
  t.state.message_is_error = true;
  t.answer(200, R"({"version":"2027-02"})");
  EXPECT_EQ(t.said(), "an error");

  // New Terms during registration untick the box; the next try sends them.
  Machine r;
  r.state.screen = ACCOUNT_CREATE_SCREEN;
  r.act(ACCOUNT_CREATE_ACCOUNT);
  ASSERT_EQ(r.state.pending, CALL_REGISTER);
  // With current_version present, tos_outdated gets its own sentence, unticks the box and stores
  // that version. Without it, the generic sentence shows, as the answer table checks.
  r.answer(409, R"({"error":"tos_outdated","current_version":"2027-03"})");
  EXPECT_EQ(r.said(), "The Terms of Service changed. Read them and tick the box again.");
  EXPECT_TRUE(r.state.message_is_error);
  EXPECT_FALSE(r.form.accept_tos);
  EXPECT_EQ(r.state.screen, ACCOUNT_CREATE_SCREEN);
  r.form.accept_tos = true;
  // Once the box is ticked again, the request carries the version stored from the refusal.
  const AccountEffects fx = r.act(ACCOUNT_CREATE_ACCOUNT);
  EXPECT_NE(fx.request->body.find(R"("tos_version":"2027-03")"), std::string::npos);
}

// One fragment of a sentence: English text to translate, or text put in as is.
struct Piece {
  bool translate;
  std::string text;
};

TEST(AccountAnswers, RefusalSentencesFromTranslatedFragments) {
  using P = std::vector<Piece>;
  // t marks a fragment looked up in the catalogue; raw marks text inserted as it stands.
  const auto t = [](const char* s) { return Piece{true, s}; };
  const auto raw = [](const std::string& s) { return Piece{false, s}; };
  struct Case {
    AccountCall call;
    int32_t status;
    const char* body;
    P sentence;
    const char* log;
  };
  // retry_after_s of 0, or none at all, means a minute, and 1 takes the singular. A ban adds its
  // reason with newlines turned into blanks, and its expiry only as the date part of a full
  // timestamp; shorter values are dropped. On reset, code_invalid never counts tries; on verify, 0
  // or none means send a new code. Any 5xx logs QM-ACC-05 and takes the server-problem sentence
  // unless the name is mail_unavailable.
  const Case cases[] = {
      {CALL_LOGIN, 429, R"({"error":"rate_limited"})", P{t("Too many tries. "), t("Try again in a minute.")}, ""},
      {CALL_LOGIN, 429, R"({"error":"rate_limited","retry_after_s":0})",
       P{t("Too many tries. "), t("Try again in a minute.")}, ""},
      {CALL_LOGIN, 429, R"({"error":"rate_limited","retry_after_s":1})",
       P{t("Too many tries. "), t("Try again in "), raw("1"), t(" second.")}, ""},
      {CALL_LOGIN, 429, R"({"error":"rate_limited","retry_after_s":30})",
       P{t("Too many tries. "), t("Try again in "), raw("30"), t(" seconds.")}, ""},
      {CALL_LOGIN, 403, R"({"error":"banned"})", P{t("This account is banned"), t(".")}, ""},
      {CALL_LOGIN, 403, R"({"error":"banned","expires_at":"2027-01-31T12:00:00Z"})",
       P{t("This account is banned"), t(" (until "), raw("2027-01-31"), t(").")}, ""},
      {CALL_LOGIN, 403, R"({"error":"banned","reason_text":"cheating\nagain","expires_at":"2027-01"})",
       P{t("This account is banned"), t(": "), raw("cheating again"), t(".")}, ""},
      {CALL_LOGIN, 403, R"({"error":"banned","reason_text":"spam","expires_at":"2027-01-31"})",
       P{t("This account is banned"), t(": "), raw("spam"), t(" (until "), raw("2027-01-31"), t(").")}, ""},
      {CALL_LOGIN, 401, R"({"error":"invalid_credentials"})", P{t("Wrong nickname, e-mail or password.")}, ""},
      {CALL_REGISTER, 409, R"({"error":"nickname_taken"})", P{t("That nickname is taken.")}, ""},
      {CALL_REGISTER, 409, R"({"error":"email_taken"})",
       P{t("An account already uses that e-mail. Log in, or reset its password.")}, ""},
      {CALL_REGISTER, 400, R"({"error":"nickname_characters"})",
       P{t("Nicknames use English letters, digits and spaces.")}, ""},
      {CALL_REGISTER, 400, R"({"error":"nickname_length"})", P{t("Nicknames are 3 to 25 characters.")}, ""},
      {CALL_REGISTER, 400, R"({"error":"nickname_reserved"})", P{t("That nickname can't be used.")}, ""},
      {CALL_REGISTER, 400, R"({"error":"email_invalid"})", P{t("That e-mail address doesn't look right.")}, ""},
      {CALL_REGISTER, 400, R"({"error":"password_length"})", P{t("Passwords are 8 to 128 characters.")}, ""},
      {CALL_REGISTER, 400, R"({"error":"password_is_nickname"})", P{t("Your password can't be your nickname.")}, ""},
      {CALL_REGISTER, 403, R"({"error":"tos_not_published"})", P{t("Sign-ups aren't open yet.")}, ""},
      {CALL_VERIFY, 400, R"({"error":"code_expired"})", P{t("That code has expired. Send a new code.")}, ""},
      {CALL_RESET, 400, R"({"error":"code_invalid","tries_left":2})",
       P{t("That code is wrong or has expired. Send a new one.")}, ""},
      {CALL_VERIFY, 400, R"({"error":"code_invalid"})", P{t("That code is wrong. Send a new code.")}, ""},
      {CALL_VERIFY, 400, R"({"error":"code_invalid","tries_left":0})", P{t("That code is wrong. Send a new code.")},
       ""},
      {CALL_VERIFY, 400, R"({"error":"code_invalid","tries_left":2})", P{t("That code is wrong. %d tries left.")}, ""},
      {CALL_VERIFY, 400, R"({"error":"code_invalid","tries_left":1})", P{t("That code is wrong. %d try left.")}, ""},
      {CALL_FORGOT, 418, R"({"error":"teapot"})", P{t("Something went wrong ("), raw("teapot"), t(").")},
       "QM-ACC-05 the Quellmar API refused (forgot, HTTP 418, teapot)"},
      {CALL_FORGOT, 503, R"({"error":"mail_unavailable"})", P{t("We can't send e-mails right now. Try again later.")},
       "QM-ACC-05 the Quellmar API refused (forgot, HTTP 503, mail_unavailable)"},
      {CALL_LOGIN, 500, R"({"error":"rate_limited","retry_after_s":3})",
       P{t("The Quellmar servers have a problem. Try again later.")},
       "QM-ACC-05 the Quellmar API refused (login, HTTP 500, rate_limited)"},
      {CALL_ME, 502, "<html>Bad gateway</html>", P{t("The Quellmar servers have a problem. Try again later.")},
       "QM-ACC-05 the Quellmar API refused (me, HTTP 502, no error name)"},
      {CALL_ME, 403, "<html>Forbidden</html>", P{t("Something went wrong. Try again.")},
       "QM-ACC-02 unreadable answer from the Quellmar API (me, HTTP 403)"},
  };
  // The expected sentence is joined per language from the same fragments, so the check holds
  // whatever the catalogue says.
  for (const char* language : {"en", "de", "fr"}) {
    const Localizer loc(language);
    for (const Case& c : cases) {
      std::string want;
      for (const Piece& p : c.sentence) want += p.translate ? loc(p.text.c_str()) : p.text;
      // The %d fragment is filled after translation. Only the tries_left 1 and 2 cases reach it,
      // told apart by ":1}" in the body.
      if (want.find("%d") != std::string::npos) {
        const std::string n = std::string(c.body).find(":1}") != std::string::npos ? "1" : "2";
        want.replace(want.find("%d"), 2, n);
      }
      Machine m;
      m.state.pending = c.call;
      const AccountEffects fx = m.answer(c.status, c.body);
      EXPECT_EQ(m.said(loc), want) << language << " " << c.body;
      // Every refusal sentence counts as an error, whether or not it also logs.
      EXPECT_TRUE(m.state.message_is_error) << c.body;
      EXPECT_EQ(fx.log, c.log) << c.body;
    }
  }
  // Each fragment really comes from the catalogue.
  Machine de;
  de.state.pending = CALL_LOGIN;
  de.answer(429, R"({"error":"rate_limited","retry_after_s":30})");
  // German spot checks show that the counts and dates sit inside translated text rather than
  // English.
  EXPECT_EQ(de.said(Localizer("de")).rfind("Zu viele Versuche. Versuche es in 30", 0), 0u) << de.said(Localizer("de"));
  de.state.pending = CALL_VERIFY;
  de.answer(400, R"({"error":"code_invalid","tries_left":2})");
  EXPECT_EQ(de.said(Localizer("de")), "Dieser Code ist falsch. Noch 2 Versuche.");
  de.state.pending = CALL_LOGIN;
  de.answer(403, R"({"error":"banned","expires_at":"2027-01-31"})");
  EXPECT_EQ(de.said(Localizer("de")).rfind("Dieses Konto ist gesperrt (bis 2027-01-31", 0), 0u) << de.said(Localizer("de"));
}

TEST(AccountAnswers, CallNames) {
  const char* names[] = {"none",      "me",     "tos",    "login", "register",
                         "send-code", "verify", "forgot", "reset", "logout"};
  // Indexes 0 to 9 give the names the log lines use; 10 and -1, outside the range, give "none".
  for (int32_t call = 0; call <= 9; ++call) EXPECT_STREQ(call_name(static_cast<AccountCall>(call)), names[call]);
  EXPECT_STREQ(call_name(static_cast<AccountCall>(10)), "none");
  EXPECT_STREQ(call_name(static_cast<AccountCall>(-1)), "none");
}

}  // namespace
}  // namespace qm::account_test
