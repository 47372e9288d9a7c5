// test labels: threads
// The account screens in the program against a fake account API on this
// machine: what the shell sends, saves, forgets and shows once the state
// machine has spoken, frame by frame through the per-frame poll.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/app.h"
#include "core/platform.h"
#include "online/token_file.h"
#include "tests/account_service.h"
#include "tests/log_catch.h"
#include "tests/test_support.h"
#include "tests/wait_for.h"

namespace qm::account_effects_test {
namespace {

namespace fs = std::filesystem;

// Fills a fixed char field the way typed input would: the field is zeroed first and then gets at
// most N-1 bytes, so the last byte stays a terminator and longer text is cut.
template <size_t N>
void put(char (&buffer)[N], const std::string& text) {
  std::memset(buffer, 0, N);
  std::memcpy(buffer, text.data(), text.size() < N ? text.size() : N - 1);
}

// Reads the whole file as raw bytes. A missing file reads as an empty string, which the browser
// test polls on.
std::string file_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Each test gets a fresh App with commands, client cvars and app commands registered. It also gets
// a local account API holding a verified Ada and an unverified Bob, and a capture of log lines.
// The token file is removed before and after each test so that no sign-in carries over between
// tests.
class AccountEffectsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::remove_all(token_path());
    command_system_init(app_.commands);
    app_.cvars = register_client_cvars(app_.commands);
    register_app_commands(app_);
    std::string err;
    // The service must be running before cl_api_url can point at its own address.
    ASSERT_TRUE(account_service_start(api_, &err)) << err;
    set("cl_api_url", http_service_url(api_.http) + "/");
    account_service_add(api_, {"Ada", "ada@b.c", "correct horse", true});
    account_service_add(api_, {"Bob", "bob@b.c", "battery staple", false});
    // Capture starts last, so nothing that setup logs ends up among the lines the tests count.
    log_catch_start(log_);
  }
  void TearDown() override {
    log_catch_stop(log_);
    fs::remove_all(token_path());
  }

  void set(const char* name, const std::string& value) { cvar_set(app_.commands.cvars, name, value, CvarSetOptions{}); }
  static std::string token_path() { return user_dir() + "account.token"; }

  // What opening the Ranked & PvP menu does.
  void open_menu() {
    app_.screen = SCREEN_RANKED;
    app_.account_call.reset();
    // Dropping the call first means no earlier answer can land. The token from the file decides
    // whether the state machine starts a check.
    apply_account_effects(app_, account_act(app_.account, app_.account_form, ACCOUNT_OPEN, token_load(user_dir()).token));
  }
  // Frames until the account call's answer has been handled (the call may
  // start a next one); false after the tests' deadline.
  bool frames_until_answered() {
    // The call is a handle compared by identity. The wait ends once the shell has replaced or
    // cleared it, or at once if nothing was running.
    const HttpCall waited = app_.account_call;
    return test::wait_for(
        test::WAIT_SECONDS, [&] { account_poll(app_); }, [&] { return app_.account_call != waited || !waited; });
  }
  bool frames_until_idle() {
    // At most 10 answers are waited for, so a chain of calls that never settles fails the test
    // instead of hanging it.
    for (int i = 0; i < 10 && app_.account.pending != CALL_NONE; ++i) {
      if (!frames_until_answered()) return false;
    }
    return app_.account.pending == CALL_NONE;
  }
  std::vector<HttpRecord> requests() { return http_service_requests(api_.http); }
  // The line under the form as a frame in that language draws it.
  std::string said(Localizer loc = Localizer()) { return account_message_text(app_.account.message, loc); }
  bool logged(const std::string& start) {
    for (const std::string& line : log_.lines) {
      if (line.rfind(start, 0) == 0) return true;
    }
    return false;
  }
  static std::string bearer(const HttpRecord& r) {
    const size_t at = r.head.find("Authorization: Bearer ");
    // 22 is the length of the header prefix, and 46 is the length of a token such as the stale one
    // below: "qm_" plus 43 characters.
    return at == std::string::npos ? "" : r.head.substr(at + 22, 46);
  }

  AccountService api_;
  App app_;
  LogCatch log_;
};

// The whole log-in path. The login is typed with spaces and sent trimmed. The token is saved in
// the same frame that sends the me check. A cleared state then signs in from the file alone.
TEST_F(AccountEffectsTest, ALogInSavesTheTokenAndAsksWhoInTheSameFrame) {
  open_menu();
  EXPECT_EQ(app_.account.screen, ACCOUNT_LOG_IN_SCREEN);
  EXPECT_FALSE(app_.account_call);
  put(app_.account_form.login, " ada@b.c ");
  put(app_.account_form.password, "correct horse");
  account_do(app_, ACCOUNT_LOG_IN);
  ASSERT_TRUE(http_running(app_.account_call));

  ASSERT_TRUE(frames_until_answered());
  // The frame that took the log-in answer saved it and already sent the check.
  const std::string token = app_.account.token;
  EXPECT_EQ(file_text(token_path()), token);
  EXPECT_EQ(app_.account.pending, CALL_ME);
  EXPECT_TRUE(http_running(app_.account_call));
  EXPECT_EQ(app_.account.screen, ACCOUNT_CHECKING);

  ASSERT_TRUE(frames_until_idle());
  EXPECT_EQ(app_.account.screen, ACCOUNT_SIGNED_IN);
  EXPECT_EQ(app_.account.nickname, "Ada");
  const std::vector<HttpRecord> seen = requests();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].method + " " + seen[0].target, "POST /v1/auth/login");
  EXPECT_EQ(seen[0].body, R"({"login":"ada@b.c","password":"correct horse","client":"game"})");
  EXPECT_EQ(seen[1].method + " " + seen[1].target, "GET /v1/me");
  EXPECT_EQ(bearer(seen[1]), token);
  EXPECT_TRUE(log_.lines.empty());

  // The next start finds the sign-in in the file.
  app_.account = AccountState{};
  open_menu();
  ASSERT_TRUE(frames_until_idle());
  EXPECT_EQ(app_.account.screen, ACCOUNT_SIGNED_IN);
  EXPECT_EQ(bearer(requests().back()), token);
}

// Bob starts unverified, so a correct log-in ends on the verify screen. A wrong code leaves 2
// tries and keeps the screen; the mailed code signs in and marks the account verified on the
// service.
TEST_F(AccountEffectsTest, AnUnverifiedAccountVerifiesItsEmailThenIsSignedIn) {
  open_menu();
  put(app_.account_form.login, "Bob");
  put(app_.account_form.password, "battery staple");
  account_do(app_, ACCOUNT_LOG_IN);
  ASSERT_TRUE(frames_until_idle());
  EXPECT_EQ(app_.account.screen, ACCOUNT_VERIFY_EMAIL);

  account_do(app_, ACCOUNT_SEND_NEW_CODE);
  ASSERT_TRUE(frames_until_idle());
  EXPECT_EQ(said(), "We sent a new code to bob@b.c.");
  put(app_.account_form.code, "000000");
  account_do(app_, ACCOUNT_VERIFY_CODE);
  ASSERT_TRUE(frames_until_idle());
  EXPECT_EQ(said(), "That code is wrong. 2 tries left.");
  EXPECT_EQ(app_.account.screen, ACCOUNT_VERIFY_EMAIL);

  put(app_.account_form.code, account_service_code(api_, "bob@b.c"));
  account_do(app_, ACCOUNT_VERIFY_CODE);
  ASSERT_TRUE(frames_until_idle());
  EXPECT_EQ(app_.account.screen, ACCOUNT_SIGNED_IN);
  EXPECT_EQ(said(), "Your e-mail is verified.");
  EXPECT_TRUE(account_service_account(api_, "bob@b.c").verified);
}

// The service's terms version changes between loading the form and sending it. The first create is
// refused and saves no token; the second, sent after ticking the box again, registers the account.
TEST_F(AccountEffectsTest, ANewAccountLoadsTheTermsRegistersAndVerifies) {
  open_menu();
  account_do(app_, ACCOUNT_SHOW_CREATE_ACCOUNT);
  ASSERT_TRUE(frames_until_idle());
  EXPECT_EQ(app_.account.tos_version, "2026-11");
  put(app_.account_form.nickname, "Cleo");
  put(app_.account_form.email, "cleo@b.c");
  put(app_.account_form.password, "a long secret");
  put(app_.account_form.password2, "a long secret");
  app_.account_form.accept_tos = true;
  {
    // The service answers on its own thread, so its fields change only under its mutex.
    std::lock_guard<std::mutex> lock(api_.mutex);
    api_.tos_version = "2026-12";  // published while the form was open
  }
  account_do(app_, ACCOUNT_CREATE_ACCOUNT);
  ASSERT_TRUE(frames_until_idle());
  EXPECT_EQ(said(), "The Terms of Service changed. Read them and tick the box again.");
  EXPECT_FALSE(fs::exists(token_path()));
  // The secrets stay while the screen does.
  app_.account_form.accept_tos = true;
  account_do(app_, ACCOUNT_CREATE_ACCOUNT);
  ASSERT_TRUE(frames_until_idle());
  EXPECT_EQ(app_.account.screen, ACCOUNT_VERIFY_EMAIL);
  EXPECT_EQ(file_text(token_path()), app_.account.token);
  put(app_.account_form.code, account_service_code(api_, "cleo@b.c"));
  account_do(app_, ACCOUNT_VERIFY_CODE);
  ASSERT_TRUE(frames_until_idle());
  EXPECT_EQ(app_.account.screen, ACCOUNT_SIGNED_IN);
}

// The address typed for log-in carries over to the forgot screen and the reset code. Setting the
// new password then signs in directly and saves the token.
TEST_F(AccountEffectsTest, AForgottenPasswordIsResetWithTheMailedCode) {
  open_menu();
  put(app_.account_form.login, "ada@b.c");
  account_do(app_, ACCOUNT_SHOW_FORGOT_PASSWORD);
  account_do(app_, ACCOUNT_SEND_RESET_CODE);
  ASSERT_TRUE(frames_until_idle());
  EXPECT_EQ(app_.account.screen, ACCOUNT_NEW_PASSWORD);
  EXPECT_EQ(said(), "If an account uses ada@b.c, a code is on its way.");
  put(app_.account_form.code, account_service_code(api_, "ada@b.c"));
  put(app_.account_form.password, "a brand new one");
  put(app_.account_form.password2, "a brand new one");
  account_do(app_, ACCOUNT_SET_NEW_PASSWORD);
  ASSERT_TRUE(frames_until_idle());
  EXPECT_EQ(app_.account.screen, ACCOUNT_SIGNED_IN);
  EXPECT_EQ(account_service_account(api_, "ada@b.c").password, "a brand new one");
  EXPECT_EQ(file_text(token_path()), app_.account.token);
}

// An address the body writer refuses (a byte that isn't UTF-8) sends
// nothing, whether typed for a reset code or kept for sending a new one; the
// screen says why. A good address is then sent, alone.
TEST_F(AccountEffectsTest, AnAddressThatCantBeWrittenSendsNothing) {
  open_menu();
  account_do(app_, ACCOUNT_SHOW_FORGOT_PASSWORD);
  struct Case {
    int32_t screen;
    AccountAction action;
    const char* typed;
    const char* kept;
  };
  // One case types the bad address; the other keeps it in the state as the address a new code goes
  // to. Each case must leave the screen, the kept address and the pending call as they were.
  const Case cases[] = {{ACCOUNT_FORGOT_PASSWORD, ACCOUNT_SEND_RESET_CODE, "ada\xff@b.c", ""},
                        {ACCOUNT_NEW_PASSWORD, ACCOUNT_SEND_NEW_CODE, "", "ada\xff@b.c"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.action);
    app_.account.screen = c.screen;
    app_.account.email = c.kept;
    app_.account.message.clear();
    put(app_.account_form.email, c.typed);
    account_do(app_, c.action);
    EXPECT_FALSE(app_.account_call);
    EXPECT_EQ(app_.account.pending, CALL_NONE);
    EXPECT_EQ(app_.account.screen, c.screen);
    EXPECT_EQ(app_.account.email, c.kept);
    EXPECT_EQ(said(), "Some of those characters can't be sent.");
    EXPECT_TRUE(app_.account.message_is_error);
  }
  // Exactly one request below proves that the refused addresses sent nothing.
  app_.account.screen = ACCOUNT_FORGOT_PASSWORD;
  put(app_.account_form.email, "ada@b.c");
  account_do(app_, ACCOUNT_SEND_RESET_CODE);
  ASSERT_TRUE(frames_until_idle());
  const std::vector<HttpRecord> seen = requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].target, "/v1/auth/password/forgot");
  EXPECT_EQ(seen[0].body, R"({"email":"ada@b.c"})");
}

TEST_F(AccountEffectsTest, AnExpiredSignInForgetsTheFile) {
  // A token of the right shape that the service doesn't know, so the check is refused.
  const std::string stale = "qm_" + std::string(43, 's');
  std::string err;
  ASSERT_TRUE(token_save(user_dir(), stale, &err));
  open_menu();
  // A saved token makes the menu start the check at once.
  ASSERT_EQ(app_.account.screen, ACCOUNT_CHECKING);
  ASSERT_TRUE(frames_until_idle());
  EXPECT_EQ(app_.account.screen, ACCOUNT_LOG_IN_SCREEN);
  EXPECT_EQ(said(), "Please log in again.");
  // An expired sign-in is shown as a plain notice, not as an error.
  EXPECT_FALSE(app_.account.message_is_error);
  EXPECT_TRUE(app_.account.token.empty());
  EXPECT_FALSE(fs::exists(token_path()));
  EXPECT_EQ(bearer(requests().back()), stale);
}

// The file goes and the screen changes at once, before the log-out call is answered. The service
// then holds the old session dead.
TEST_F(AccountEffectsTest, ALogOutDeletesTheFileAndGivesUpTheOldSignIn) {
  const std::string token = account_service_sign_in(api_, "ada@b.c");
  std::string err;
  ASSERT_TRUE(token_save(user_dir(), token, &err));
  open_menu();
  ASSERT_TRUE(frames_until_idle());
  ASSERT_EQ(app_.account.screen, ACCOUNT_SIGNED_IN);

  account_do(app_, ACCOUNT_LOG_OUT);
  EXPECT_FALSE(fs::exists(token_path()));
  EXPECT_EQ(app_.account.screen, ACCOUNT_LOG_IN_SCREEN);
  ASSERT_TRUE(frames_until_idle());
  const HttpRecord last = requests().back();
  EXPECT_EQ(last.method + " " + last.target, "POST /v1/auth/logout");
  EXPECT_EQ(bearer(last), token);
  EXPECT_FALSE(account_service_session_alive(api_, token));
}

// Bob's saved session lands on the verify screen. The verify call is made slow so that the menu
// key can be pressed while it runs.
TEST_F(AccountEffectsTest, BackWhileACallRunsDropsItsAnswer) {
  const std::string token = account_service_sign_in(api_, "bob@b.c");
  std::string err;
  ASSERT_TRUE(token_save(user_dir(), token, &err));
  open_menu();
  ASSERT_TRUE(frames_until_idle());
  ASSERT_EQ(app_.account.screen, ACCOUNT_VERIFY_EMAIL);

  HttpRoute slow;
  slow.status = 200;
  slow.body = "{}";
  slow.delay_ms = 200;
  // The verify call now answers 200 with an empty object after 200 ms.
  account_service_refuse(api_, "/v1/me/email/verify", slow);
  put(app_.account_form.code, "123456");
  account_do(app_, ACCOUNT_VERIFY_CODE);
  ASSERT_TRUE(http_running(app_.account_call));
  const HttpCall dropped = app_.account_call;
  command_execute(app_.commands, "togglemenu");  // the menu key
  EXPECT_EQ(app_.screen, SCREEN_MAIN_MENU);
  EXPECT_FALSE(app_.account_call);
  EXPECT_EQ(app_.account.pending, CALL_NONE);

  // The answer comes and is never applied, neither in the main menu nor back in Ranked & PvP.
  ASSERT_TRUE(test::wait_for(test::WAIT_SECONDS, [&] { return dropped->done.load(std::memory_order_acquire); }))
      << "the dropped call's answer never came";
  // Polling after the answer has arrived, in both screens, must leave the verify screen and the
  // message untouched.
  account_poll(app_);
  app_.screen = SCREEN_RANKED;
  account_poll(app_);
  EXPECT_EQ(app_.account.screen, ACCOUNT_VERIFY_EMAIL);
  EXPECT_EQ(said(), "");
}

// Answers are held, not dropped, while the settings are open or another screen shows. The finished
// log-in stays pending and is handled, starting the check, only once Ranked & PvP shows again.
TEST_F(AccountEffectsTest, TheAnswerWaitsWhileTheSettingsOrAnotherScreenShow) {
  open_menu();
  put(app_.account_form.login, "Ada");
  put(app_.account_form.password, "correct horse");
  account_do(app_, ACCOUNT_LOG_IN);
  const HttpCall call = app_.account_call;
  ASSERT_TRUE(test::wait_for(test::WAIT_SECONDS, [&] { return call->done.load(std::memory_order_acquire); }))
      << "the log-in call's answer never came";
  app_.settings_open = true;
  account_poll(app_);
  app_.settings_open = false;
  app_.screen = SCREEN_MAIN_MENU;
  account_poll(app_);
  EXPECT_EQ(app_.account.pending, CALL_LOGIN);
  EXPECT_EQ(app_.account_call, call);
  app_.screen = SCREEN_RANKED;
  account_poll(app_);
  EXPECT_EQ(app_.account.pending, CALL_ME);
}

// A public plain-http address is refused before any thread starts. The player sees the connection
// message, two lines are logged, and no request reaches the service.
TEST_F(AccountEffectsTest, APlainHttpPublicAddressSendsNothing) {
  set("cl_api_url", "http://api.quellmar.example");
  open_menu();
  put(app_.account_form.login, "Ada");
  put(app_.account_form.password, "correct horse");
  account_do(app_, ACCOUNT_LOG_IN);
  EXPECT_FALSE(app_.account_call);  // no thread started
  EXPECT_EQ(app_.account.pending, CALL_NONE);
  EXPECT_EQ(app_.account.screen, ACCOUNT_LOG_IN_SCREEN);
  EXPECT_EQ(said(), "Can't reach the Quellmar servers. Check your connection and try again.");
  ASSERT_EQ(log_.lines.size(), 2u);
  EXPECT_EQ(log_.lines[0].rfind("QM-ACC-07 ", 0), 0u);
  EXPECT_EQ(log_.lines[1], "QM-ACC-01 no answer from the Quellmar API (login): cl_api_url isn't https");
  EXPECT_TRUE(requests().empty());

  // In the language of the frame that draws it.
  const Localizer de("de");
  EXPECT_EQ(said(de), de("Can't reach the Quellmar servers. Check your connection and try again."));
  EXPECT_NE(said(de), "Can't reach the Quellmar servers. Check your connection and try again.");
}

// A directory in the way of the token file makes the save fail. The sign-in still completes for
// this run, the failure is logged, and no temporary file is left behind.
TEST_F(AccountEffectsTest, ASignInThatCannotBeSavedLastsForTheRun) {
  // The token path becomes a non-empty directory, which the save can't replace.
  fs::create_directories(token_path() + "/in the way");
  open_menu();
  put(app_.account_form.login, "Ada");
  put(app_.account_form.password, "correct horse");
  account_do(app_, ACCOUNT_LOG_IN);
  ASSERT_TRUE(frames_until_idle());
  EXPECT_EQ(app_.account.screen, ACCOUNT_SIGNED_IN);
  ASSERT_FALSE(log_.lines.empty());
  EXPECT_EQ(log_.lines[0].rfind("QM-ACC-04 the sign-in couldn't be saved (can't replace " + token_path() + ": ", 0),
            0u)
      << log_.lines[0];
  EXPECT_NE(log_.lines[0].find("): signed in until the game quits"), std::string::npos);
  EXPECT_FALSE(fs::exists(token_path() + ".tmp"));
}

// SDL opens a page through xdg-open on the PATH: a stand-in records it.
TEST_F(AccountEffectsTest, TheTermsPageOpensInTheBrowser) {
  // A script named xdg-open in a private bin writes its first argument to a file. With PATH
  // limited to that bin, opening the page must find the script.
  const fs::path bin = fs::path(user_dir()) / "bin";
  const fs::path seen = fs::path(user_dir()) / "opened.txt";
  fs::create_directories(bin);
  fs::remove(seen);
  std::ofstream(bin / "xdg-open") << "#!/bin/sh\nprintf '%s' \"$1\" > '" << seen.string() << "'\n";
  fs::permissions(bin / "xdg-open", fs::perms::owner_all);

  test::PathOnly only(bin.string());
  app_.screen = SCREEN_RANKED;
  app_.account.pending = CALL_LOGIN;  // also while a call runs
  account_do(app_, ACCOUNT_OPEN_TERMS);
  EXPECT_TRUE(test::wait_for(test::WAIT_SECONDS, [&] { return !file_text(seen.string()).empty(); }))
      << "the stand-in xdg-open never wrote what it was given";
  EXPECT_EQ(file_text(seen.string()), TERMS_URL);
  EXPECT_TRUE(log_.lines.empty());

  // Without the script, the open fails at once, logs one line and leaves the pending call alone.
  fs::remove(bin / "xdg-open");
  account_do(app_, ACCOUNT_OPEN_TERMS);
  ASSERT_EQ(log_.lines.size(), 1u);
  EXPECT_EQ(log_.lines[0], std::string("QM-ACC-06 couldn't open ") + TERMS_URL +
                              " in the browser: there is no xdg-open on this system to open it with");
  EXPECT_EQ(app_.account.pending, CALL_LOGIN);
  fs::remove_all(bin);
}

}  // namespace
}  // namespace qm::account_effects_test
