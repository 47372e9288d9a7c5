// test labels: threads
// The Ranked & PvP screen in real Dear ImGui frames over an App without a
// window, against the fake account and lobby API on this machine: signing up
// and in by typing and clicking, the lobby's calls and how their answers are
// filed, joining a loopback test server from the list, and where the header
// bar, panel and bottom bar stand.
#include <gtest/gtest.h>

#include <SDL3/SDL_timer.h>

#include <algorithm>
#include <cfloat>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "app/app.h"
#include "core/game_rule_cvars.h"
#include "core/loc_messages.h"
#include "core/nickname.h"
#include "core/placeholder_commands.h"
#include "hud_draw/rank_ladder.h"
#include "core/platform.h"
#include "imgui.h"
#include "imgui_internal.h"
#include "net/packets.h"
#include "online/token_file.h"
#include "tests/account_service.h"
#include "tests/log_catch.h"
#include "tests/net_fixtures.h"
#include "tests/settings_frames.h"
#include "tests/test_game_server.h"
#include "tests/test_paths.h"
#include "tests/ui_context.h"
#include "ui/account_screens.h"
#include "tests/wait_for.h"

namespace qm::ranked_screen_test {
namespace {

constexpr float W = 1280.0f;
constexpr float H = 720.0f;
const Localizer EN("en");

HttpRoute json(const std::string& body, int32_t status = 200, int32_t delay_ms = 0) {
  HttpRoute r;
  r.status = status;
  r.body = body;
  r.delay_ms = delay_ms;
  return r;
}

std::string server_json(int id, const std::string& name, const std::string& address) {
  return R"({"id":)" + std::to_string(id) + R"(,"name":")" + name + R"(","region":"eu","address":")" + address +
         R"(","max_players":16})";
}

std::string directory_json(const std::vector<std::string>& servers) {
  std::string out = R"({"servers":[)";
  for (size_t i = 0; i < servers.size(); ++i) out += (i ? "," : "") + servers[i];
  return out + "]}";
}

const char* const REGIONS = R"({"regions":[{"code":"eu","name":"Europe","live":true},)"
                            R"({"code":"na","name":"North America","live":true}]})";

std::string board_json(const char* region, const char* nickname) {
  return std::string(R"({"region":")") + region + R"(","season":{"name":"S1"},"entries":[{"place":1,"nickname":")" +
         nickname +
         R"(","qrp":1650,"peak_qrp":1700,"rated_rounds":12,"rank":{"tier":"Ninja","division":"II"}}]})";
}

const char* const MINE = R"({"season":{"name":"S1"},"regions":[{"region":"eu","name":"Europe","qrp":1650,)"
                         R"("peak_qrp":1700,"rated_rounds":12,"rank":{"tier":"Ninja","division":"II"}}]})";

std::string yard_map() {
  std::ifstream in(test_source_dir() + "/tests/maps/bot_yard.map", std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class RankedScreen : public ::testing::Test {
 protected:
  void SetUp() override {
    token_forget(user_dir());
    app_ = std::make_unique<App>();
    App& app = *app_;
    command_system_init(app.commands);
    app.cvars = register_client_cvars(app.commands);
    register_game_rule_cvars(app.commands.cvars);
    nickname_register_cvar(app.commands.cvars);
    binds_register_commands(app.commands, app.binds);
    buttons_register_commands(app.commands, app.buttons);
    register_placeholder_commands(app.commands);
    register_app_commands(app);
    std::string err;
    ASSERT_TRUE(account_service_start(api_, &err)) << err;
    cvar_set(app.commands.cvars, "cl_api_url", http_service_url(api_.http), CvarSetOptions{});
    context_ = ImGui::CreateContext();
    ui_apply_style(resource_dir() + "ui/fonts/NotoSansMono-Regular.ttf");
    ImGuiIO& io = ImGui::GetIO();
    io.BackendFlags |= ImGuiBackendFlags_RendererHasTextures;
    io.DisplaySize = ImVec2(W, H);
    io.DeltaTime = 1.0f / 60.0f;
    // A game clock the test steers: it stands still where the test puts it.
    set_clock_ms(1000);
    log_catch_start(log_);
  }
  void TearDown() override {
    log_catch_stop(log_);
    close_lobby(*app_);
    if (app_->connecting) net_play_close(*app_->connecting);
    ui_image_free(app_->menu_background);
    ui_image_free(app_->menu_logo);
    ImGui::DestroyContext(context_);
    token_forget(user_dir());
  }

  void set_clock_ms(uint64_t ms) {
    ClockCorrection& c = app_->clock.correction;
    c.now_started = true;
    c.now_last_os_ns = UINT64_MAX;
    c.now_last_ns = ms * 1000000u;
  }
  uint64_t clock_ms() const { return app_->clock.correction.now_last_ns / 1000000u; }

  // One front-end frame; text_ holds every text it drew.
  void frame() {
    ImGui::NewFrame();
    ImGui::LogToBuffer();
    draw_ui(*app_);
    text_ = ImGui::GetCurrentContext()->LogBuffer.c_str();
    ImGui::LogFinish();
    ImGui::Render();
  }
  bool shows(const std::string& text) const { return text_.find(text) != std::string::npos; }
  void click(float x, float y) {
    ImGuiIO& io = ImGui::GetIO();
    io.AddMousePosEvent(x, y);
    frame();
    io.AddMouseButtonEvent(0, true);
    frame();
    io.AddMouseButtonEvent(0, false);
    frame();
  }
  void type(const char* text) {
    ImGui::GetIO().AddInputCharactersUTF8(text);
    frame();
  }
  void press(ImGuiKey key) {
    ImGui::GetIO().AddKeyEvent(key, true);
    frame();
    ImGui::GetIO().AddKeyEvent(key, false);
    frame();
  }
  ImGuiID id_in(const char* window, const std::string& label) {
    const ImGuiWindow* w = ImGui::FindWindowByName(window);
    return w ? ImHashStr(label.c_str(), 0, w->ID) : 0;
  }
  // The height at which the item stands along the line x = `x`, found by
  // hovering; -1 when it isn't there.
  float locate(const char* window, const std::string& label, float x) {
    const ImGuiID id = id_in(window, label);
    for (float y = 2.0f; y < H; y += 4.0f) {
      ImGui::GetIO().AddMousePosEvent(x, y);
      frame();
      if (ImGui::GetCurrentContext()->HoveredId == id) return y;
    }
    return -1.0f;
  }
  bool click_item(const char* window, const std::string& label, float x) {
    const float y = locate(window, label, x);
    if (y < 0.0f) return false;
    click(x, y + 4.0f);
    return true;
  }
  ImGuiID active() const { return ImGui::GetCurrentContext()->ActiveId; }

  // Frames until `done` holds; false after the tests' deadline.
  template <typename Done>
  bool frames_until(Done done) {
    return test::wait_for(test::WAIT_SECONDS, [&] { frame(); }, done);
  }
  std::vector<std::string> targets() {
    std::vector<std::string> out;
    for (const HttpRecord& r : http_service_requests(api_.http)) out.push_back(r.target);
    return out;
  }
  int asked(const std::string& target) {
    const std::vector<std::string> all = targets();
    return static_cast<int>(std::count(all.begin(), all.end(), target));
  }
  bool logged(const std::string& line) {
    return std::find(log_.lines.begin(), log_.lines.end(), line) != log_.lines.end();
  }

  // Signed in as Ada without the forms, on the Ranked & PvP screen.
  void signed_in() {
    account_service_add(api_, {"Ada", "ada@b.c", "correct horse", true});
    app_->account.token = account_service_sign_in(api_, "ada@b.c");
    app_->account.nickname = "Ada";
    app_->account.screen = ACCOUNT_SIGNED_IN;
    app_->screen = SCREEN_RANKED;
  }
  bool all_answered() {
    return !app_->directory_call && !app_->board_call && !app_->history_call && !app_->regions_call &&
           !app_->ranked_call;
  }

  static constexpr float COLUMN_X = (W - 460.0f) * 0.5f;

  AccountService api_;
  std::unique_ptr<App> app_;
  ImGuiContext* context_ = nullptr;
  std::string text_;
  LogCatch log_;
};

TEST_F(RankedScreen, ASavedSignInThatCantBeUsedIsLoggedAndTheLogInFormOpens) {
  {
    std::ofstream bad(user_dir() + "account.token", std::ios::binary);
    bad << "not a token";
  }
  frame();
  click(W * 0.5f, main_menu_button_y(H, 1) + MAIN_MENU_BUTTON_H * 0.5f);
  EXPECT_EQ(app_->screen, SCREEN_RANKED);
  EXPECT_EQ(app_->account.screen, ACCOUNT_LOG_IN_SCREEN);
  bool found = false;
  for (const std::string& line : log_.lines) found = found || line.rfind("QM-ACC-03 the saved sign-in can't be used (", 0) == 0;
  EXPECT_TRUE(found);
  // The focus asked for in the screen's first frame holds from the next.
  frame();
  frame();
  EXPECT_TRUE(shows("Ranked & PvP"));
  EXPECT_EQ(active(), id_in("##ranked", "##login"));  // the new screen's first field has the focus
}

TEST_F(RankedScreen, SigningUpVerifyingAndReachingTheLobbyByTypingAndClicking) {
  account_service_lobby(api_, "/v1/servers/directory", json(directory_json({})));
  account_service_lobby(api_, "/v1/me/ranked", json(MINE));
  frame();
  click(W * 0.5f, main_menu_button_y(H, 1) + MAIN_MENU_BUTTON_H * 0.5f);
  ASSERT_EQ(app_->account.screen, ACCOUNT_LOG_IN_SCREEN);
  frame();
  frame();

  // "Create account" is the left one of the pair under "Log in".
  frame();
  frame();
  ASSERT_TRUE(click_item("##ranked", EN.label("Create account"), COLUMN_X + 60.0f));
  ASSERT_EQ(app_->account.screen, ACCOUNT_CREATE_SCREEN);
  ASSERT_TRUE(frames_until([&] { return app_->account.pending == CALL_NONE; }));  // the Terms version
  frame();  // the focus, held back while the call ran, is taken now
  EXPECT_EQ(active(), id_in("##ranked", "##nickname"));
  type("Ada_Lovelace!");
  EXPECT_STREQ(app_->account_form.nickname, "AdaLovelace");  // '_' and '!' never reach a nickname
  ASSERT_TRUE(click_item("##ranked", "##email", W * 0.5f));
  type("ada lovelace@b.c");
  EXPECT_STREQ(app_->account_form.email, "adalovelace@b.c");  // no blanks in an address
  ASSERT_TRUE(click_item("##ranked", "##password", W * 0.5f));
  type("correct horse");
  ASSERT_TRUE(click_item("##ranked", "##password2", W * 0.5f));
  type("correct horse");
  EXPECT_FALSE(shows("correct horse"));  // hidden
  ASSERT_TRUE(click_item("##ranked", EN.label("I am 13 or older and accept the"), COLUMN_X + 14.0f));
  EXPECT_TRUE(app_->account_form.accept_tos);

  // Enter in a field submits; while the call runs the button reads "...".
  // The loopback service may answer before the next frame polls it (the
  // running call's screen is pinned with a slow answer below), so the call is
  // looked at in the frame that saw Enter, before any poll, and "..." only
  // while the call still runs.
  ASSERT_TRUE(click_item("##ranked", "##password2", W * 0.5f));
  ImGui::GetIO().AddKeyEvent(ImGuiKey_Enter, true);
  frame();
  ASSERT_EQ(app_->account.pending, CALL_REGISTER);
  ImGui::GetIO().AddKeyEvent(ImGuiKey_Enter, false);
  frame();
  if (app_->account.pending == CALL_REGISTER) {
    EXPECT_TRUE(shows("..."));
  }
  ASSERT_TRUE(frames_until([&] { return app_->account.screen == ACCOUNT_VERIFY_EMAIL && app_->account.pending == CALL_NONE; }));
  EXPECT_EQ(account_service_account(api_, "adalovelace@b.c").nickname, "AdaLovelace");

  frame();
  EXPECT_TRUE(shows("adalovelace@b.c"));
  EXPECT_EQ(active(), id_in("##ranked", "##code"));
  type("12a3-456 789");
  EXPECT_STREQ(app_->account_form.code, "123456");  // digits only, six at most
  std::string code = account_service_code(api_, "adalovelace@b.c");
  ASSERT_EQ(code.size(), 6u);
  for (int i = 0; i < 6; ++i) press(ImGuiKey_Backspace);
  EXPECT_STREQ(app_->account_form.code, "");
  type(code.c_str());
  ASSERT_TRUE(click_item("##ranked", "###ranked_main", W * 0.5f));
  ASSERT_TRUE(frames_until([&] { return app_->account.screen == ACCOUNT_SIGNED_IN; }));
  EXPECT_TRUE(account_service_account(api_, "adalovelace@b.c").verified);
  ASSERT_TRUE(frames_until([&] { return app_->lobby.opened && all_answered(); }));
  EXPECT_TRUE(app_->lobby.opened);
  EXPECT_TRUE(shows("RANKED & PVP"));
  EXPECT_TRUE(shows("AdaLovelace"));
}

// A refusal shown in one language is drawn in the next when cl_language
// changes under the form (a console line, say): the line keeps what it
// means, not the words it was first drawn in.
TEST_F(RankedScreen, ARefusalFollowsTheLanguageOfTheFrame) {
  account_service_add(api_, {"Ada", "ada@b.c", "correct horse", true});
  cvar_set(app_->commands.cvars, "cl_language", "tr", CvarSetOptions{});
  app_->screen = SCREEN_RANKED;
  app_->account.screen = ACCOUNT_CREATE_SCREEN;
  app_->account.tos_version = api_.tos_version;
  AccountForm& f = app_->account_form;
  std::snprintf(f.nickname, sizeof f.nickname, "%s", "Ada");
  std::snprintf(f.email, sizeof f.email, "%s", "another@b.c");
  std::snprintf(f.password, sizeof f.password, "%s", "battery staple");
  std::snprintf(f.password2, sizeof f.password2, "%s", "battery staple");
  f.accept_tos = true;
  account_do(*app_, ACCOUNT_CREATE_ACCOUNT);
  ASSERT_EQ(app_->account.pending, CALL_REGISTER);
  ASSERT_TRUE(frames_until([&] { return app_->account.pending == CALL_NONE; }));
  frame();
  const char* const taken = "That nickname is taken.";
  const Localizer tr("tr");
  const Localizer de("de");
  ASSERT_STRNE(tr(taken), de(taken));
  EXPECT_TRUE(shows(tr(taken))) << text_;
  command_execute(app_->commands, "cl_language de");
  frame();
  EXPECT_TRUE(shows(de(taken))) << text_;
  EXPECT_FALSE(shows(tr(taken))) << text_;
  EXPECT_TRUE(app_->account.message_is_error);
}

TEST_F(RankedScreen, ARunningCallDisablesTheFormButBackStillLeaves) {
  account_service_add(api_, {"Ada", "ada@b.c", "correct horse", true});
  frame();
  click(W * 0.5f, main_menu_button_y(H, 1) + MAIN_MENU_BUTTON_H * 0.5f);
  ASSERT_EQ(app_->account.screen, ACCOUNT_LOG_IN_SCREEN);
  frame();
  frame();
  type("Ada");
  ASSERT_TRUE(click_item("##ranked", "##password", W * 0.5f));
  type("correct horse");
  HttpRoute slow = json(R"({"error":"invalid_credentials"})", 401, 3000);
  account_service_refuse(api_, "/v1/auth/login", slow);
  press(ImGuiKey_Enter);  // Enter in the password field logs in
  ASSERT_EQ(app_->account.pending, CALL_LOGIN);
  frame();
  EXPECT_TRUE(shows("..."));
  EXPECT_FALSE(shows("Log in"));
  const float back_y = locate("##ranked", EN.label("Back"), W * 0.5f);
  ASSERT_GT(back_y, 0.0f);
  // The main button and the fields do nothing while the call runs.
  const float main_y = locate("##ranked", "###ranked_main", W * 0.5f);
  ASSERT_GT(main_y, 0.0f);
  EXPECT_TRUE(ImGui::GetCurrentContext()->HoveredIdIsDisabled);
  ASSERT_GT(locate("##ranked", "##password", W * 0.5f), 0.0f);
  EXPECT_TRUE(ImGui::GetCurrentContext()->HoveredIdIsDisabled);
  const HttpCall running = app_->account_call;
  click(W * 0.5f, main_y + 4.0f);
  EXPECT_EQ(app_->account_call, running);
  EXPECT_EQ(app_->account.pending, CALL_LOGIN);
  type("xyz");
  EXPECT_STREQ(app_->account_form.login, "Ada");
  click(W * 0.5f, back_y + 4.0f);
  EXPECT_EQ(app_->screen, SCREEN_MAIN_MENU);
  EXPECT_EQ(app_->account.pending, CALL_NONE);
}

TEST_F(RankedScreen, CheckingShowsNoMainButtonUntilItFailed) {
  app_->screen = SCREEN_RANKED;
  app_->account.screen = ACCOUNT_CHECKING;
  app_->account.pending = CALL_ME;
  frame();
  EXPECT_TRUE(shows("Signing in..."));
  EXPECT_FALSE(shows("Try again"));
  app_->account.pending = CALL_NONE;
  app_->account.failed = true;
  frame();
  EXPECT_TRUE(shows("Not signed in yet."));
  EXPECT_TRUE(shows("Try again"));
}

TEST_F(RankedScreen, OpeningAsksTheDirectoryMineAndTheTabsLoad) {
  signed_in();
  // Answers a moment late, so the opening frame sees its calls running.
  account_service_lobby(api_, "/v1/servers/directory", json(directory_json({}), 200, 300));
  account_service_lobby(api_, "/v1/regions", json(REGIONS, 200, 300));
  account_service_lobby(api_, "/v1/leaderboards/ranked", json(board_json("eu", "Ada")));
  account_service_lobby(api_, "/v1/me/ranked", json(MINE, 200, 300));
  app_->lobby.tab = LOBBY_LEADERBOARD;
  frame();
  EXPECT_TRUE(app_->lobby.opened);
  EXPECT_EQ(app_->lobby.directory_state, LOBBY_LOADING);
  EXPECT_EQ(app_->lobby.mine_state, LOBBY_LOADING);
  EXPECT_EQ(app_->lobby.regions_state, LOBBY_LOADING);  // no region chosen: the regions come first
  EXPECT_EQ(app_->lobby.board_state, LOBBY_LOADING);
  ASSERT_TRUE(frames_until([&] { return app_->lobby.board_state == LOBBY_LOADED; }));
  ASSERT_TRUE(frames_until([&] { return all_answered(); }));
  EXPECT_EQ(app_->lobby.region, "eu");
  EXPECT_EQ(app_->lobby.board_rows.size(), 1u);
  EXPECT_EQ(app_->lobby.board_season, "S1");
  EXPECT_EQ(asked("/v1/servers/directory"), 1);
  EXPECT_EQ(asked("/v1/me/ranked"), 1);
  EXPECT_EQ(asked("/v1/regions"), 1);
  EXPECT_EQ(asked("/v1/leaderboards/ranked?region=eu&limit=50"), 1);
  EXPECT_EQ(asked("/v1/me/matches?limit=10"), 0);
  // The personal call carries the sign-in, the public ones don't.
  for (const HttpRecord& r : http_service_requests(api_.http)) {
    const bool bearer = r.head.find("Authorization: Bearer " + app_->account.token) != std::string::npos;
    EXPECT_EQ(bearer, r.target.rfind("/v1/me/", 0) == 0) << r.target;
    EXPECT_NE(r.head.find("Accept: application/json"), std::string::npos);
  }
  // The header shows the home line's rank beside the nickname when the bar
  // has room for it.
  frame();
  ImGui::NewFrame();
  const LobbyBarLayout bar = lobby_bar_layout(EN, W, "Ada", "Ninja II  1650 QRP");
  ImGui::EndFrame();
  EXPECT_EQ(shows("Ninja II  1650 QRP"), bar.show_ranked_text);

  // Closing keeps only the tab and the region; the next opening reloads the rest.
  app_->lobby.utc_offset = 12345;
  close_lobby(*app_);
  EXPECT_FALSE(app_->lobby.opened);
  EXPECT_EQ(app_->lobby.tab, LOBBY_LEADERBOARD);
  EXPECT_EQ(app_->lobby.region, "eu");
  EXPECT_TRUE(app_->lobby.board_rows.empty());
  EXPECT_EQ(app_->lobby.regions_state, LOBBY_NOT_ASKED);
  EXPECT_EQ(app_->lobby.clock, 0);
  EXPECT_FALSE(app_->directory_call || app_->ranked_call || app_->board_call);
  frame();
  EXPECT_NE(app_->lobby.clock, 0);
  EXPECT_NE(app_->lobby.utc_offset, 12345);  // measured again
  ASSERT_TRUE(frames_until([&] { return all_answered(); }));
  EXPECT_EQ(asked("/v1/regions"), 2);
  EXPECT_EQ(asked("/v1/leaderboards/ranked?region=eu&limit=50"), 2);
}

TEST_F(RankedScreen, TheDirectoryIsAskedAgainEvery30SecondsOnlyOnTheServersTabAcrossAClockWrap) {
  signed_in();
  account_service_lobby(api_, "/v1/servers/directory",
                        json(directory_json({server_json(1, "One", "127.0.0.1:9")})));
  account_service_lobby(api_, "/v1/me/ranked", json(MINE));
  set_clock_ms((uint64_t{1} << 32) - 10000);  // 10 s before the millisecond clock wraps
  ASSERT_TRUE(frames_until([&] { return app_->lobby.directory_state == LOBBY_LOADED && all_answered(); }));
  EXPECT_EQ(app_->lobby.directory_asked, 0xFFFFFFFFu - 9999u);
  set_clock_ms(clock_ms() + 29999);
  frame();
  EXPECT_FALSE(app_->directory_call);
  set_clock_ms(clock_ms() + 1);
  frame();
  EXPECT_TRUE(app_->directory_call);  // 30000 ms across the wrap
  EXPECT_EQ(app_->lobby.directory_asked, 20000u);
  EXPECT_EQ(app_->lobby.directory_state, LOBBY_LOADED);  // a refresh keeps the shown state
  ASSERT_TRUE(frames_until([&] { return all_answered(); }));
  EXPECT_EQ(asked("/v1/servers/directory"), 2);

  // A failed refresh keeps the list and asks its rows again.
  account_service_lobby_clear(api_, "/v1/servers/directory");
  account_service_lobby(api_, "/v1/servers/directory", json("{}", 503));
  const uint32_t nonce = app_->lobby.browser.rows[0].nonce;
  set_clock_ms(clock_ms() + 30000);
  ASSERT_TRUE(frames_until([&] { return asked("/v1/servers/directory") == 3 && all_answered(); }));
  EXPECT_EQ(app_->lobby.directory_state, LOBBY_LOADED);
  ASSERT_EQ(app_->lobby.browser.rows.size(), 1u);
  EXPECT_NE(app_->lobby.browser.rows[0].nonce, nonce);
  EXPECT_TRUE(logged("QM-ACC-02 unreadable answer from the Quellmar API (servers/directory, HTTP 503)"));

  // Another tab stops the refresh.
  app_->lobby.tab = LOBBY_PROFILE;
  set_clock_ms(clock_ms() + 90000);
  frame();
  frame();
  EXPECT_FALSE(app_->directory_call);
  app_->lobby.tab = LOBBY_SERVERS;
  frame();
  EXPECT_TRUE(app_->directory_call);
}

TEST_F(RankedScreen, AnswersAreFiledStrictly) {
  signed_in();
  account_service_lobby(api_, "/v1/servers/directory", json("{}", 503));
  account_service_lobby(api_, "/v1/me/ranked", json(MINE));
  ASSERT_TRUE(frames_until([&] { return app_->lobby.opened && all_answered(); }));
  // The first directory failure shows its text.
  EXPECT_EQ(app_->lobby.directory_state, LOBBY_FAILED);
  const std::string failed = "The Quellmar servers can't answer right now (HTTP 503). Try again in a moment.";
  EXPECT_EQ(account_message_text(app_->lobby.directory_text, EN), failed);
  frame();
  EXPECT_TRUE(shows(failed));
  EXPECT_TRUE(shows("Try again"));
  // It says what it said in the language the screen is drawn in now.
  command_execute(app_->commands, "cl_language de");
  frame();
  const Localizer de("de");
  EXPECT_TRUE(shows(std::string(de("The Quellmar servers can't answer right now (HTTP ")) + "503" +
                    de("). Try again in a moment.")))
      << text_;
  EXPECT_FALSE(shows(failed));
  command_execute(app_->commands, "cl_language en");
  frame();

  // A call started again before its answer came: only the newer one is filed.
  account_service_lobby_clear(api_, "/v1/servers/directory");
  account_service_lobby(api_, "/v1/servers/directory",
                        json(directory_json({server_json(1, "Old", "127.0.0.1:9")}), 200, 800));
  account_service_lobby(api_, "/v1/servers/directory",
                        json(directory_json({server_json(1, "New", "127.0.0.1:9"), server_json(2, "Two", "127.0.0.1:10")})));
  lobby_do(*app_, LobbyResult{LOBBY_REFRESH_SERVERS, "", ""});
  EXPECT_EQ(app_->lobby.directory_state, LOBBY_LOADING);
  // The service answers in the order the requests reach it: the second call
  // goes once the first has taken the slow answer.
  ASSERT_TRUE(test::wait_for(20.0, [&] {
    std::lock_guard<std::mutex> lock(api_.mutex);
    return api_.lobby["/v1/servers/directory"].size() == 1;
  })) << "the first directory call never reached the service";
  lobby_do(*app_, LobbyResult{LOBBY_REFRESH_SERVERS, "", ""});
  ASSERT_TRUE(frames_until([&] { return app_->lobby.directory_state == LOBBY_LOADED; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  frame();
  ASSERT_EQ(app_->lobby.browser.rows.size(), 2u);
  EXPECT_EQ(app_->lobby.browser.rows[0].entry.name, "New");

  // A board of another region than the chosen one is unreadable and empties the board.
  app_->lobby.region = "eu";
  app_->lobby.regions_state = LOBBY_LOADED;
  app_->lobby.board_rows.resize(3);
  app_->lobby.board_season = "old";
  account_service_lobby(api_, "/v1/leaderboards/ranked", json(board_json("na", "Bob")));
  lobby_do(*app_, LobbyResult{LOBBY_ASK_BOARD, "", ""});
  EXPECT_EQ(app_->lobby.board_state, LOBBY_LOADING);
  ASSERT_TRUE(frames_until([&] { return all_answered(); }));
  EXPECT_EQ(app_->lobby.board_state, LOBBY_FAILED);
  EXPECT_EQ(account_message_text(app_->lobby.board_text, EN), "The answer couldn't be read. Try again in a moment.");
  EXPECT_TRUE(app_->lobby.board_rows.empty());
  EXPECT_TRUE(app_->lobby.board_season.empty());

  // Regions without a usable one: the board is loaded and empty.
  app_->lobby.region.clear();
  app_->lobby.mine = ApiMyRanked{};
  account_service_lobby(api_, "/v1/regions", json(R"({"regions":[]})"));
  lobby_do(*app_, LobbyResult{LOBBY_ASK_REGIONS, "", ""});
  EXPECT_EQ(app_->lobby.regions_state, LOBBY_LOADING);
  EXPECT_EQ(app_->lobby.board_state, LOBBY_LOADING);
  ASSERT_TRUE(frames_until([&] { return all_answered(); }));
  EXPECT_EQ(app_->lobby.regions_state, LOBBY_LOADED);
  EXPECT_EQ(app_->lobby.board_state, LOBBY_LOADED);
  EXPECT_EQ(app_->lobby.region, "");

  // Match pages: a first page replaces and folds, an older one appends.
  const std::string match = R"({"match_id":ID,"server_name":"S","map_name":"bot_yard",)"
                            R"("started_at":"2026-12-01T20:00:00Z","ended_at":"2026-12-01T20:30:00Z","winner":"a",)"
                            R"("teams":[{"name":"Red","wins":2},{"name":"Blue","wins":1}],)"
                            R"("you":{"team":"a","result":"win","placement":1,"players":10,"score":900,"kills":5,)"
                            R"("deaths":2,"assists":1,"hits":14,"survival_seconds":600,"rounds_played":1,)"
                            R"("rounds_won":1,"joined_late":false,"left_early":false},"rounds":[{"round_no":1,)"
                            R"("result":"troll","trolls_team":"b","duration_s":180,"qrp":null,"you":null}]})";
  auto page = [&](int id, int64_t next) {
    std::string m = match;
    m.replace(m.find("ID"), 2, std::to_string(id));
    return R"({"matches":[)" + m + R"(],"next_before":)" + (next > 0 ? std::to_string(next) : "null") + "}";
  };
  account_service_lobby(api_, "/v1/me/matches?limit=10", json(page(1, 77)));
  account_service_lobby(api_, "/v1/me/matches?limit=10&before=77", json(page(2, 0)));
  lobby_do(*app_, LobbyResult{LOBBY_ASK_HISTORY, "", ""});
  ASSERT_TRUE(frames_until([&] { return all_answered(); }));
  lobby_toggle_match(app_->lobby, 1);
  lobby_do(*app_, LobbyResult{LOBBY_ASK_OLDER, "", ""});
  EXPECT_TRUE(app_->lobby.older_loading);
  EXPECT_EQ(app_->lobby.matches_state, LOBBY_LOADED);
  lobby_do(*app_, LobbyResult{LOBBY_ASK_OLDER, "", ""});  // while one loads: nothing
  ASSERT_TRUE(frames_until([&] { return all_answered(); }));
  ASSERT_EQ(app_->lobby.matches.size(), 2u);
  EXPECT_EQ(app_->lobby.matches[1].match_id, 2);
  EXPECT_EQ(app_->lobby.next_before, 0);
  EXPECT_TRUE(lobby_match_open(app_->lobby, 1));
  lobby_do(*app_, LobbyResult{LOBBY_ASK_OLDER, "", ""});  // no older page: nothing
  EXPECT_FALSE(app_->history_call);
  EXPECT_EQ(asked("/v1/me/matches?limit=10&before=77"), 1);
  lobby_do(*app_, LobbyResult{LOBBY_ASK_HISTORY, "", ""});
  ASSERT_TRUE(frames_until([&] { return all_answered(); }));
  EXPECT_EQ(app_->lobby.matches.size(), 1u);
  EXPECT_TRUE(app_->lobby.open_matches.empty());
}

TEST_F(RankedScreen, LobbyFailureTexts) {
  struct Case {
    int32_t status;
    bool was_200;
    const char* text;
    const char* line;
  };
  const Case cases[] = {
      {0, false, "Can't reach the Quellmar servers. Check your connection and try again.",
       "QM-ACC-01 no answer from the Quellmar API (regions): no answer in time"},
      {200, true, "The answer couldn't be read. Try again in a moment.",
       "QM-ACC-02 unreadable answer from the Quellmar API (regions, HTTP 200)"},
      {503, false, "The Quellmar servers can't answer right now (HTTP 503). Try again in a moment.",
       "QM-ACC-02 unreadable answer from the Quellmar API (regions, HTTP 503)"},
  };
  for (const Case& c : cases) {
    HttpResponse r;
    r.status = c.status;
    if (c.status == 0) r.error = "no answer in time";
    EXPECT_EQ(account_message_text(lobby_failure(r, "regions", c.was_200), EN), c.text);
    EXPECT_TRUE(logged(c.line)) << c.line;
  }
  // A refused API address fails the calls at once with the "can't reach" text.
  signed_in();
  cvar_set(app_->commands.cvars, "cl_api_url", "http://example.com", CvarSetOptions{});
  frame();
  EXPECT_EQ(app_->lobby.directory_state, LOBBY_FAILED);
  EXPECT_EQ(app_->lobby.mine_state, LOBBY_FAILED);
  EXPECT_EQ(account_message_text(app_->lobby.mine_text, EN), "Can't reach the Quellmar servers. Check your connection and try again.");
}

// Two loopback test servers in the directory: one of this game's versions,
// one of another movement version.
TEST_F(RankedScreen, JoinIsOfferedOnlyForARowAnsweringWithThisGamesVersions) {
  std::string err;
  auto good = std::make_unique<TestGameServer>();
  auto other = std::make_unique<TestGameServer>();
  ASSERT_TRUE(test_server_start(*good, yard_map(), "bot_yard", test::counting_bytes<32>(0x40), &err)) << err;
  ASSERT_TRUE(test_server_start(*other, yard_map(), "bot_yard", test::counting_bytes<32>(0x41), &err)) << err;
  other->info_movement = MOVEMENT_VERSION + 1;
  good->info_name = "Loopback good";
  other->info_name = "Loopback other";
  test_server_run(*good);
  test_server_run(*other);
  struct Stop {
    TestGameServer& a;
    TestGameServer& b;
    ~Stop() {
      test_server_stop(a);
      test_server_stop(b);
    }
  } stop{*good, *other};
  signed_in();
  const std::string good_address = "127.0.0.1:" + std::to_string(good->port);
  account_service_lobby(api_, "/v1/servers/directory",
                        json(directory_json({server_json(7, "Other", "127.0.0.1:" + std::to_string(other->port)),
                                             server_json(8, "Good", good_address)})));
  account_service_lobby(api_, "/v1/me/ranked", json(MINE));
  ASSERT_TRUE(frames_until([&] {
    const auto& rows = app_->lobby.browser.rows;
    return rows.size() == 2 && rows[0].status != BROWSER_WAITING && rows[1].status != BROWSER_WAITING;
  }));
  EXPECT_EQ(app_->lobby.browser.rows[0].status, BROWSER_OTHER_VERSION);
  EXPECT_EQ(app_->lobby.browser.rows[1].status, BROWSER_ANSWERED);
  frame();
  EXPECT_TRUE(shows("1 server online"));
  EXPECT_TRUE(shows("update needed"));
  EXPECT_TRUE(shows("Loopback good"));

  const LobbyColumn col = lobby_column(W);
  const float bar_y = std::max(H - 196.0f, 200.0f) + 124.0f;
  const float join_x = col.margin + col.width - 110.0f;
  // Nothing selected: Join does nothing.
  click(join_x, bar_y + 26.0f);
  EXPECT_TRUE(app_->lobby.status.empty());
  // Pick each row in turn down the panel.
  auto select = [&](int32_t id) {
    for (float y = 130.0f; y < bar_y - 30.0f && app_->lobby.selected_server != id; y += 8.0f) click(W * 0.5f, y);
    return app_->lobby.selected_server == id;
  };
  ASSERT_TRUE(select(7));
  click(join_x, bar_y + 26.0f);
  EXPECT_TRUE(app_->lobby.status.empty());
  EXPECT_FALSE(app_->connect_in_lobby);
  ASSERT_TRUE(select(8));
  click(join_x, bar_y + 26.0f);
  EXPECT_TRUE(app_->connect_in_lobby);
  // The service has no token for this test server: the flow goes on with the
  // game's own, and its lines reach the status line.
  // The shell's frame runs the connect flow before the front end.
  ASSERT_TRUE(frames_until([&] {
    connect_poll(*app_, game_clock_now_ns(app_->clock));
    return app_->connecting != nullptr;
  })) << app_->lobby.status;
  EXPECT_EQ(app_->lobby.status, "connect: connecting to " + good_address + "...");
  EXPECT_FALSE(app_->lobby.status_failed);
  frame();
  EXPECT_TRUE(app_->lobby.busy);
  EXPECT_TRUE(shows("Joining..."));
  EXPECT_TRUE(shows("onnecting to " + good_address));
  bool asked_token = false;
  for (const HttpRecord& r : http_service_requests(api_.http)) asked_token = asked_token || r.target == "/v1/me/connect-token";
  EXPECT_TRUE(asked_token);
  net_play_close(*app_->connecting);
  app_->connecting.reset();
}

// A join that gets no answer says so in red under the server list, where
// the join began. The other tabs don't carry the line; the server list
// shows it again on the way back.
TEST_F(RankedScreen, AFailedJoinsStatusStandsUnderTheServerListAlone) {
  std::string err;
  auto server = std::make_unique<TestGameServer>();
  ASSERT_TRUE(test_server_start(*server, yard_map(), "bot_yard", test::counting_bytes<32>(0x40), &err)) << err;
  server->info_name = "Loopback quiet";
  test_server_run(*server);
  signed_in();
  const std::string address = "127.0.0.1:" + std::to_string(server->port);
  account_service_lobby(api_, "/v1/servers/directory", json(directory_json({server_json(8, "Quiet", address)})));
  account_service_lobby(api_, "/v1/me/ranked", json(MINE));
  ASSERT_TRUE(frames_until([&] {
    const auto& rows = app_->lobby.browser.rows;
    return rows.size() == 1 && rows[0].status == BROWSER_ANSWERED;
  }));
  // It answered the list's ping; from now on it answers nothing.
  test_server_stop(*server);
  const LobbyColumn col = lobby_column(W);
  const float bar_y = std::max(H - 196.0f, 200.0f) + 124.0f;
  for (float y = 130.0f; y < bar_y - 30.0f && app_->lobby.selected_server != 8; y += 8.0f) click(W * 0.5f, y);
  ASSERT_EQ(app_->lobby.selected_server, 8);
  click(col.margin + col.width - 110.0f, bar_y + 26.0f);
  ASSERT_TRUE(app_->connect_in_lobby);
  ASSERT_TRUE(frames_until([&] {
    connect_poll(*app_, game_clock_now_ns(app_->clock));
    return app_->connecting != nullptr || app_->lobby.status_failed;
  })) << app_->lobby.status;
  // The handshake's tries, each a resend later, and none answered.
  ASSERT_TRUE(frames_until([&] {
    set_clock_ms(clock_ms() + NET_HANDSHAKE_RESEND_MS);
    connect_poll(*app_, game_clock_now_ns(app_->clock));
    return app_->lobby.status_failed;
  })) << app_->lobby.status;
  const std::string said = localise_connection_message(EN, app_->lobby.status);
  // Its first words: the line wraps in the bar.
  const std::string start = said.substr(0, said.find(' ', said.find(' ') + 1));
  frame();
  ASSERT_TRUE(shows(start)) << said;

  // A tab is found under the pointer along the bar's row of tabs.
  const auto open_tab = [&](const char* label) {
    const ImGuiID id = id_in("##ranked_lobby", EN.label(label));
    for (float x = 4.0f; x < W; x += 8.0f) {
      ImGui::GetIO().AddMousePosEvent(x, 50.0f);
      frame();
      if (ImGui::GetCurrentContext()->HoveredId != id) continue;
      click(x, 50.0f);
      frame();
      return;
    }
  };
  struct Tab {
    const char* label;
    uint8_t tab;
    bool status;
  };
  const Tab tabs[] = {{"Matches", LOBBY_MATCHES, false},     {"Profile", LOBBY_PROFILE, false},
                      {"Leaderboard", LOBBY_LEADERBOARD, false}, {"Demos", LOBBY_DEMOS, false},
                      {"Servers", LOBBY_SERVERS, true},      {"Profile", LOBBY_PROFILE, false}};
  for (const Tab& t : tabs) {
    open_tab(t.label);
    ASSERT_EQ(app_->lobby.tab, t.tab) << t.label;
    EXPECT_EQ(shows(start), t.status) << t.label << ": \"" << start << "\"";
  }
}

TEST_F(RankedScreen, TheBarLayoutShrinksInItsOrder) {
  // Stages as the window narrows: 0 all at 1.00, 1 shrinking toward 0.80,
  // 2 the ranked text dropped, 3 below 0.80, 4 the badge dropped, 5 the
  // nickname cut, 6 the nickname gone, 7 the tabs closer beside the title,
  // 8 the title on a row of its own, 9 the tabs closer below it, 10 the
  // tabs' text below 0.64. The title is never cut. Dropping a part starts
  // the scales over from 1.00, so the scale may rise again; the stages never
  // go back.
  std::vector<bool> reached(11, false);
  auto sweep = [&](const char* nickname, const char* ranked) {
    frame();
    ImGui::NewFrame();
    // Whole pixels, as the bar measures.
    const auto width = [](float size, const char* text) {
      return std::ceil(ImGui::GetFont()->CalcTextSizeA(size, FLT_MAX, 0.0f, text).x);
    };
    const float least = width(23.0f, "W...");
    const float whole = width(23.0f, nickname);
    std::vector<std::pair<float, LobbyBarLayout>> seen;
    for (float w = 1500.0f; w >= 300.0f; w -= 5.0f) seen.push_back({w, lobby_bar_layout(EN, w, nickname, ranked)});
    const float title_whole_font = 24.0f;  // at 0.64, where the title gives way
    const float title_whole = width(title_whole_font, "RANKED & PVP");
    ImGui::EndFrame();
    int stage = 0;
    for (const auto& [w, l] : seen) {
      const float scale = l.tab_font / 25.0f;
      const float margin = lobby_column(w).margin;
      int now;
      if (scale < 0.64f - 1e-4f) {
        now = 10;
        EXPECT_GE(scale, 0.40f - 1e-3f) << w;
        EXPECT_GE(l.tab_padding, 8.0f - 1e-3f) << w;
        EXPECT_LE(l.tab_padding, 36.0f * scale) << w;
      } else if (l.title_above) {
        now = l.tab_padding < 36.0f * scale - 1e-3f ? 9 : 8;
        EXPECT_GE(l.tab_padding, 8.0f - 1e-3f) << w;
        EXPECT_NEAR(l.title_font, title_whole_font, 1e-3f) << w;
        EXPECT_GE(l.bar_drop, 0.0f) << w;
      } else if (l.tab_padding < 36.0f * scale - 1e-3f) {
        now = 7;
        EXPECT_GE(l.tab_padding, 8.0f - 1e-3f) << w;
        EXPECT_FALSE(l.show_nickname) << w;
      } else if (!l.show_nickname) {
        now = 6;
      } else if (l.nickname_width < whole - 0.01f) {
        now = 5;
        EXPECT_GE(l.nickname_width, std::min(least, whole) - 0.01f) << w;
        EXPECT_NEAR(scale, 0.64f, 1e-4f);
      } else if (!l.show_badge) {
        now = 4;
      } else if (!l.show_ranked_text) {
        now = scale < 0.80f - 1e-4f ? 3 : 2;
      } else {
        now = scale > 0.999f ? 0 : 1;
        EXPECT_GE(scale, 0.80f - 1e-4f) << w;
      }
      if (now < 10) {
        EXPECT_GE(scale, 0.64f - 1e-4f) << w;
        EXPECT_NEAR(l.title_font, std::min(scale / 0.8f, 1.0f) * 30.0f, 1e-3f);
      }
      if (now < 9 && now != 7) {
        EXPECT_NEAR(l.tab_padding, 36.0f * scale, 1e-3f);
      }
      if (now >= 6) {
        EXPECT_FALSE(l.show_badge || l.show_ranked_text) << w;
      }
      if (now == 6 || now == 7) {
        EXPECT_GE(l.title_right, margin + title_whole - 0.5f) << w;
      }
      EXPECT_GE(now, stage) << nickname << " " << w;
      stage = std::max(stage, now);
      reached[now] = true;
      // Tabs stand clear of the title and of the right part in every window
      // the game is made for, and in narrower ones until even the smallest
      // tabs leave no room.
      if (w >= 640.0f || scale > 0.40f + 1e-3f) {
        EXPECT_GE(l.tabs_x, (l.title_above ? margin : l.title_right + 16.0f) - 0.5f) << w;
        EXPECT_LE(l.tabs_x + l.tabs_width, l.right_x - 16.0f + 0.5f) << w;
      }
    }
    return stage;
  };
  EXPECT_EQ(sweep("W", "Q"), 10);
  EXPECT_EQ(sweep("Wilhelmina Ada", "Ninja II  1650 QRP"), 10);
  for (int i = 0; i < 11; ++i) EXPECT_TRUE(reached[i]) << "stage " << i;

  // Without a ranked text there is no badge and no text to drop.
  frame();
  ImGui::NewFrame();
  const LobbyBarLayout plain = lobby_bar_layout(EN, 1280.0f, "Ada", "");
  ImGui::EndFrame();
  EXPECT_FALSE(plain.show_badge);
  EXPECT_FALSE(plain.show_ranked_text);
  EXPECT_FLOAT_EQ(plain.tabs_x, (1280.0f - plain.tabs_width) * 0.5f);
}

// A nickname the bar has no room for is cut as every label of the screens
// is: after a letter, ended by the ellipsis, within the width the bar gives it.
TEST_F(RankedScreen, ANicknameTooWideForTheBarEndsInTheEllipsis) {
  signed_in();
  const std::string nickname = "WilhelminaAdaLovelace";
  app_->account.nickname = nickname;
  frame();
  // The widest window in whole pixels whose bar leaves the nickname a few
  // letters less than it takes.
  float width = W;
  ImGui::NewFrame();
  LobbyBarLayout bar = lobby_bar_layout(EN, width, nickname, "");
  const float whole = bar.nickname_width;
  while (width > 300.0f && bar.nickname_width > whole - 40.0f) {
    width -= 1.0f;
    bar = lobby_bar_layout(EN, width, nickname, "");
  }
  ImGui::EndFrame();
  ASSERT_LE(bar.nickname_width, whole - 40.0f) << "no window cuts it";
  ImGui::GetIO().DisplaySize = ImVec2(width, H);
  frame();
  frame();
  // The shown nickname: the log's word that begins as it does.
  const size_t at = text_.find(nickname.substr(0, 3));
  ASSERT_NE(at, std::string::npos) << text_;
  const std::string shown = text_.substr(at, text_.find_first_of(" \n", at) - at);
  ASSERT_GT(shown.size(), sizeof UI_ELLIPSIS - 1) << shown;
  const std::string kept = shown.substr(0, shown.size() - (sizeof UI_ELLIPSIS - 1));
  EXPECT_EQ(shown.substr(kept.size()), UI_ELLIPSIS) << shown;
  EXPECT_EQ(nickname.rfind(kept, 0), 0u) << shown;
  EXPECT_LE(ImGui::GetIO().Fonts->Fonts[0]->CalcTextSizeA(23.0f, FLT_MAX, 0.0f, shown.c_str()).x,
            bar.nickname_width + 0.5f)
      << shown;
}

// In the smallest windows, in every language, signed in with a ranked line
// and the longest nickname there is, the header's parts stand apart as
// drawn: the title's glyphs, each tab, the avatar, the nickname's and the
// ranked text's glyphs and "Log out".
TEST_F(RankedScreen, TheHeadersPartsNeverMeetAt800x450And640x360InEveryLanguage) {
  signed_in();
  app_->account.nickname = "WilhelminaAdaLovelaceKing";
  ASSERT_EQ(app_->account.nickname.size(), NICKNAME_MAX);
  account_service_lobby(api_, "/v1/servers/directory", json(directory_json({})));
  account_service_lobby(api_, "/v1/me/ranked", json(MINE));
  ASSERT_TRUE(frames_until([&] { return all_answered() && app_->lobby.mine_state == LOBBY_LOADED; }));
  ImGui::GetIO().AddMousePosEvent(-FLT_MAX, -FLT_MAX);
  test::Pointer pointer{[&] { frame(); }};
  const ImU32 accent = ImGui::ColorConvertFloat4ToU32(LOBBY_ACCENT);
  const ImU32 initial = IM_COL32(16, 16, 20, 255);
  const ImU32 text = ImGui::ColorConvertFloat4ToU32(LOBBY_TEXT);
  const ImU32 muted = ImGui::ColorConvertFloat4ToU32(LOBBY_MUTED);
  const char* const languages[] = {"en", "tr", "ru", "de", "fr", "it", "es-ES", "pt-PT", "es-MX", "pl", "ro", "pt-BR"};
  const char* const tabs[] = {"Servers", "Leaderboard", "Matches", "Profile", "Demos"};
  for (const char* language : languages) {
    cvar_set(app_->commands.cvars, "cl_language", language, CvarSetOptions{});
    const Localizer loc(language);
    for (const ImVec2 size : {ImVec2(800.0f, 450.0f), ImVec2(640.0f, 360.0f)}) {
      ImGui::GetIO().DisplaySize = size;
      frame();
      frame();
      ImGuiWindow* lobby = test::window_named("##ranked_lobby");
      ASSERT_NE(lobby, nullptr);
      std::vector<std::pair<std::string, test::ScreenBox>> parts;
      const ImRect log_out = pointer.rect(lobby, test::widget_id(lobby, {loc.label("Log out")}));
      test::ScreenBox log_out_box;
      log_out_box.add(log_out.Min);
      log_out_box.add(log_out.Max);
      parts.push_back({"Log out", log_out_box});
      // The navigation's cursor, which found it, is drawn in the accent.
      GImGui->NavId = 0;
      GImGui->NavWindow = nullptr;
      frame();
      // The avatar is the accent disc at the bar's height; the tab's
      // underline is lower and the title is glyphs. The bar ends in its
      // line, 84 px below its top (lower where the title has a row of its
      // own above it).
      const ImVec2 white = ImGui::GetIO().Fonts->TexUvWhitePixel;
      test::ScreenBox avatar, bar_line;
      for (const ImDrawVert& v : lobby->DrawList->VtxBuffer) {
        if (v.col == IM_COL32(255, 255, 255, 0x16)) bar_line.add(v.pos);
      }
      ASSERT_TRUE(bar_line.any()) << language;
      const float top = bar_line.y0 - 84.0f;
      for (const ImDrawVert& v : lobby->DrawList->VtxBuffer) {
        if (v.col == accent && v.uv.x == white.x && v.uv.y == white.y && v.pos.y > top + 28.0f &&
            v.pos.y < top + 72.0f) {
          avatar.add(v.pos);
        }
      }
      ASSERT_TRUE(avatar.any()) << language;
      parts.push_back({"avatar", avatar});
      // Glyphs in drawing order: the title, the tabs (whose buttons Dear
      // ImGui's navigation doesn't reach), the avatar's initial, then the
      // nickname and the ranked text.
      int unknown = 0;
      test::ScreenBox title, nickname, ranked;
      std::vector<test::ScreenBox> tab_glyphs;
      const auto grow = [](test::ScreenBox& box, const test::ScreenBox& glyph) {
        box.add(ImVec2(glyph.x0, glyph.y0));
        box.add(ImVec2(glyph.x1, glyph.y1));
      };
      bool after_initial = false;
      for (const test::DrawnGlyph& g : test::drawn_glyphs(*lobby->DrawList, &unknown)) {
        if (g.box.y1 > top + 84.0f) continue;
        after_initial = after_initial || g.colour == initial;
        if (!after_initial && g.colour == accent) grow(title, g.box);
        if (!after_initial && g.colour != accent && g.colour != initial) tab_glyphs.push_back(g.box);
        if (after_initial && g.colour == text) grow(nickname, g.box);
        if (after_initial && g.colour == muted) grow(ranked, g.box);
      }
      size_t next = 0;
      for (const char* tab : tabs) {
        test::ScreenBox box;
        for (size_t n = test::drawn_form(loc(tab)).size(); n > 0 && next < tab_glyphs.size(); --n) {
          grow(box, tab_glyphs[next++]);
        }
        ASSERT_TRUE(box.any()) << language << " " << tab;
        parts.push_back({tab, box});
      }
      EXPECT_EQ(next, tab_glyphs.size()) << language;
      for (const auto& [name, box] : {std::pair{"title", title}, {"nickname", nickname}, {"ranked text", ranked}}) {
        if (box.any()) parts.push_back({name, box});
      }
      for (size_t i = 0; i < parts.size(); ++i) {
        EXPECT_GE(parts[i].second.x0, 0.0f) << language << " " << size.x << ": " << parts[i].first;
        EXPECT_LE(parts[i].second.x1, size.x) << language << " " << size.x << ": " << parts[i].first;
        for (size_t j = i + 1; j < parts.size(); ++j) {
          EXPECT_FALSE(parts[i].second.meets(parts[j].second))
              << language << " " << size.x << "x" << size.y << ": " << parts[i].first << " "
              << test::show(parts[i].second) << " meets " << parts[j].first << " " << test::show(parts[j].second);
        }
      }
    }
  }
  ImGui::GetIO().DisplaySize = ImVec2(W, H);
}

TEST_F(RankedScreen, ThePanelAndBarsStandWhereTheyBelong) {
  signed_in();
  app_->account.nickname.clear();
  account_service_lobby(api_, "/v1/servers/directory", json(directory_json({})));
  account_service_lobby(api_, "/v1/me/ranked", json(MINE));
  ASSERT_TRUE(frames_until([&] { return all_answered(); }));
  frame();
  EXPECT_TRUE(shows("?"));  // an empty nickname's avatar
  const LobbyColumn col = lobby_column(W);
  const ImGuiWindow* lobby = ImGui::FindWindowByName("##ranked_lobby");
  ASSERT_NE(lobby, nullptr);
  EXPECT_EQ(lobby->Pos.x, 0.0f);
  EXPECT_EQ(lobby->Size.x, W);
  const ImGuiWindow* panel = nullptr;
  for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows) {
    if (w->ParentWindow == lobby && std::string(w->Name).find("##lobby_panel") != std::string::npos) panel = w;
  }
  ASSERT_NE(panel, nullptr);
  EXPECT_FLOAT_EQ(panel->Pos.x, col.margin);
  EXPECT_FLOAT_EQ(panel->Pos.y, 104.0f);
  EXPECT_FLOAT_EQ(panel->Size.x, col.width);
  EXPECT_FLOAT_EQ(panel->Size.y, H - 196.0f);
  // The bottom bar: Back at the column's left, 124 below the panel's height.
  const float bar_y = panel->Size.y + 124.0f;
  ImGui::GetIO().AddMousePosEvent(col.margin + 2.0f, bar_y + 2.0f);
  frame();
  EXPECT_EQ(ImGui::GetCurrentContext()->HoveredId, id_in("##ranked_lobby", EN.label("Back")));
  ImGui::GetIO().AddMousePosEvent(col.margin + 158.0f, bar_y + 50.0f);
  frame();
  EXPECT_EQ(ImGui::GetCurrentContext()->HoveredId, id_in("##ranked_lobby", EN.label("Back")));
  ImGui::GetIO().AddMousePosEvent(col.margin - 2.0f, bar_y + 2.0f);
  frame();
  EXPECT_NE(ImGui::GetCurrentContext()->HoveredId, id_in("##ranked_lobby", EN.label("Back")));
  // The header: "Log out" ends at the column's right edge, 31 down.
  const float log_out_y = locate("##ranked_lobby", EN.label("Log out"), col.margin + col.width - 4.0f);
  EXPECT_NEAR(log_out_y, 31.0f, 4.0f);
  EXPECT_EQ(locate("##ranked_lobby", EN.label("Log out"), col.margin + col.width + 4.0f), -1.0f);
  // "Log out" leaves the lobby for the log-in form.
  click(col.margin + col.width - 10.0f, 50.0f);
  EXPECT_EQ(app_->account.screen, ACCOUNT_LOG_IN_SCREEN);
  frame();
  EXPECT_FALSE(app_->lobby.opened);  // leaving the lobby's screen closed it
}

// On the two smallest screens the game is played on, every screen of the
// menu shows each of its labels and buttons whole, with the longest message
// line a form can carry and with each lobby tab filled. Only the create-account
// form is taller than a 720-line window; it scrolls there, and the check
// scrolls through it, since Dear ImGui leaves out what lies outside the view.
TEST_F(RankedScreen, EveryScreenShowsWholeAt1280x720And1600x900) {
  ImGui::GetStyle().AntiAliasedLinesUseTex = false;
  app_->screen = SCREEN_RANKED;
  const auto check = [&](const std::string& what, bool may_scroll_at_720) {
    for (const ImVec2 size : {ImVec2(1280.0f, 720.0f), ImVec2(1600.0f, 900.0f)}) {
      ImGui::GetIO().DisplaySize = size;
      frame();
      frame();
      ImGuiWindow* window = test::window_named("##ranked");
      ASSERT_NE(window, nullptr) << what;
      std::vector<std::string> cut;
      for (float y = 0.0f;; y += window->InnerClipRect.GetHeight() * 0.5f) {
        ImGui::SetScrollY(window, y);
        frame();
        for (std::string& line : test::cut_off("##ranked")) cut.push_back(std::move(line));
        if (y >= window->ScrollMax.y) break;
      }
      ImGui::SetScrollY(window, 0.0f);
      std::sort(cut.begin(), cut.end());
      cut.erase(std::unique(cut.begin(), cut.end()), cut.end());
      std::string lines;
      for (const std::string& line : cut) lines += "\n  " + line;
      EXPECT_TRUE(cut.empty()) << size.x << " x " << size.y << ", " << what << ":" << lines;
      if (size.y > 720.0f || !may_scroll_at_720) {
        EXPECT_EQ(window->ScrollMax.y, 0.0f) << size.x << " x " << size.y << ", " << what << " needs no scrolling";
      }
    }
    ImGui::GetIO().DisplaySize = ImVec2(W, H);
  };
  const char* const messages[] = {"", "Can't reach the Quellmar servers. Check your connection and try again."};
  for (int32_t screen = ACCOUNT_CHECKING; screen <= ACCOUNT_NEW_PASSWORD; ++screen) {
    for (const char* message : messages) {
      app_->account.screen = screen;
      app_->account.failed = true;
      app_->account.email = "wilhelmina.lovelace@example.org";
      app_->account.message.clear();
      if (*message != '\0') app_->account.message = {{message}};
      app_->account.message_is_error = true;
      check("form screen " + std::to_string(screen) + (*message ? " with a message" : ""),
            screen == ACCOUNT_CREATE_SCREEN);
    }
  }

  signed_in();
  app_->account.nickname = "Wilhelmina Ada";
  std::vector<std::string> servers;
  for (int i = 1; i <= 12; ++i) servers.push_back(server_json(i, "Server " + std::to_string(i), "127.0.0.1:9"));
  account_service_lobby(api_, "/v1/servers/directory", json(directory_json(servers)));
  account_service_lobby(api_, "/v1/regions", json(REGIONS));
  account_service_lobby(api_, "/v1/leaderboards/ranked", json(board_json("eu", "Wilhelmina Ada")));
  account_service_lobby(api_, "/v1/me/ranked", json(MINE));
  const std::string round = R"({"round_no":1,"result":"troll","trolls_team":"b","duration_s":180,"qrp":null,)"
                            R"("you":null})";
  const std::string match =
      R"({"match_id":7,"server_name":"Frankfurt 1","map_name":"bot_yard","started_at":"2026-12-01T20:00:00Z",)"
      R"("ended_at":"2026-12-01T20:30:00Z","winner":"a","teams":[{"name":"Red","wins":2},{"name":"Blue","wins":1}],)"
      R"("you":{"team":"a","result":"win","placement":1,"players":10,"score":900,"kills":5,"deaths":2,)"
      R"("assists":1,"hits":14,"survival_seconds":600,"rounds_played":3,"rounds_won":2,"joined_late":false,)"
      R"("left_early":false},"rounds":[)" + round + "]}";
  account_service_lobby(api_, "/v1/me/matches", json(R"({"matches":[)" + match + "," + match + "," + match + "]}"));
  const auto tab_loaded = [this](uint8_t tab) {
    switch (tab) {
      case LOBBY_LEADERBOARD:
        return app_->lobby.board_state == LOBBY_LOADED;
      case LOBBY_MATCHES:
        return !app_->lobby.matches.empty();
      default:
        return true;
    }
  };
  for (uint8_t tab = LOBBY_SERVERS; tab <= LOBBY_DEMOS; ++tab) {
    // Opened on the tab, the lobby asks for what the tab shows.
    close_lobby(*app_);
    app_->lobby.tab = tab;
    frame();
    ASSERT_TRUE(frames_until([&] { return all_answered() && tab_loaded(tab); }))
        << "the lobby's answers for tab " << int(tab);
    check("lobby tab " + std::to_string(tab), false);
  }
}

// In the smallest windows the game is made for, in every language, each
// form shows each of its labels and buttons whole, or, where one is too long
// for its room, ending in an ellipsis that says so: nothing cut without that
// mark, nor out of a scroll's reach. The create-account form carries the
// longest error line a form can show.
TEST_F(RankedScreen, EveryFormShowsItsLabelsWholeOrMarkedAt800x450And640x360InEveryLanguage) {
  ImGui::GetStyle().AntiAliasedLinesUseTex = false;
  app_->screen = SCREEN_RANKED;
  app_->account.failed = true;
  app_->account.email = "wilhelmina.lovelace@example.org";
  // Fields as a player leaves them filled in.
  AccountForm& f = app_->account_form;
  for (char* field : {f.login, f.nickname, f.email}) std::snprintf(field, 16, "%s", "Wilhelmina");
  for (char* field : {f.password, f.password2}) std::snprintf(field, 16, "%s", "correct horse");
  std::snprintf(f.code, sizeof f.code, "%s", "123456");
  const char* const languages[] = {"en", "tr", "ru", "de", "fr", "it", "es-ES", "pt-PT", "es-MX", "pl", "ro", "pt-BR"};
  const int32_t screens[] = {ACCOUNT_LOG_IN_SCREEN, ACCOUNT_CREATE_SCREEN, ACCOUNT_VERIFY_EMAIL,
                             ACCOUNT_FORGOT_PASSWORD, ACCOUNT_NEW_PASSWORD};
  for (const char* language : languages) {
    cvar_set(app_->commands.cvars, "cl_language", language, CvarSetOptions{});
    for (const ImVec2 size : {ImVec2(800.0f, 450.0f), ImVec2(640.0f, 360.0f)}) {
      ImGui::GetIO().DisplaySize = size;
      for (const int32_t screen : screens) {
        app_->account.screen = screen;
        app_->account.message.clear();
        if (screen == ACCOUNT_CREATE_SCREEN) {
          app_->account.message = {{"Can't reach the Quellmar servers. Check your connection and try again."}};
        }
        app_->account.message_is_error = true;
        frame();
        frame();
        // The first field takes the keyboard; its caret is no label.
        ImGui::ClearActiveID();
        ASSERT_NE(test::window_named("##ranked"), nullptr);
        std::map<std::string, bool> items;
        std::vector<std::string> cut;
        test::scroll_read("##ranked", [&] { frame(); }, [&](const std::u32string& drawn) {
          for (const std::string& item : test::logged_items(text_)) {
            const std::u32string letters = test::drawn_form(item.c_str());
            items[item] |= letters.empty() || drawn.find(letters) != std::u32string::npos;
          }
          for (std::string& line : test::cut_off("##ranked")) cut.push_back(std::move(line));
          return false;  // every scroll of the form read
        });
        for (const auto& [item, whole] : items) {
          if (!whole) cut.push_back("not shown whole: \"" + item + "\"");
        }
        std::sort(cut.begin(), cut.end());
        cut.erase(std::unique(cut.begin(), cut.end()), cut.end());
        std::string lines;
        for (const std::string& line : cut) lines += "\n  " + line;
        EXPECT_TRUE(cut.empty()) << language << ", " << size.x << " x " << size.y << ", form " << screen << ":"
                                 << lines;
      }
    }
  }
  ImGui::GetIO().DisplaySize = ImVec2(W, H);
}


// Of the texts, the one the language says at the greatest length.
size_t longest_said(const std::vector<std::string>& texts) {
  size_t longest = 0;
  int most = -1;
  for (size_t i = 0; i < texts.size(); ++i) {
    const int letters = ImTextCountCharsFromUtf8(texts[i].c_str(), nullptr);
    if (letters > most) {
      most = letters;
      longest = i;
    }
  }
  return longest;
}

// Every glyph the root's windows drew, as seen (test::box_seen); without
// looking each up in the atlas, which the walk below can't afford.
std::vector<test::ScreenBox> glyphs_seen(const ImGuiWindow* root) {
  std::vector<test::ScreenBox> out;
  const ImTextureData* atlas = ImGui::GetIO().Fonts->TexData;
  for (const ImGuiWindow* w : GImGui->Windows) {
    if (!w->Active || w->Hidden || w->RootWindow != root) continue;
    test::for_each_textured_quad(*w->DrawList, [&](const ImDrawCmd& cmd, const ImDrawVert& a, const ImDrawVert& b) {
      if (cmd.TexRef._TexData != atlas) return;
      test::ScreenBox g;
      g.add(a.pos);
      g.add(b.pos);
      g = test::box_seen(g, cmd.ClipRect);
      if (g.any()) out.push_back(g);
    });
  }
  return out;
}

// The window of the name's part: a child window's name carries its parent's
// name and a hash.
ImGuiWindow* window_called(const char* part) {
  for (ImGuiWindow* w : GImGui->Windows) {
    if (std::strstr(w->Name, part) != nullptr) return w;
  }
  return nullptr;
}

// One screen of the ranked side in the walk below.
struct FilledScreen {
  std::string name;
  const char* window;
  std::function<void(Localizer)> set;  // the state the screen is drawn from
  // The buttons, by label or "###" id, that must stand apart; one in the
  // lobby's panel rather than in the root window is written "panel|" first,
  // one in a notice, which may have a scrolling room of its own, "notice|".
  std::vector<std::string> buttons;
};

// Every screen of the ranked side filled as full as the game lets it be: the
// longest nickname there is, of wide letters; the service's names and the
// servers' own at their longest; numbers at their largest; as many rows as
// the service sends; of each line under a form or failure in a tab the
// longest the language says. In the two smallest windows the game is made
// for and two larger ones, in every language, no drawn glyph of one text lies
// over one of another; and in the two small ones no button lies over another,
// no text runs across a button's edge, and none is cut without the ellipsis
// or out of reach.
TEST(RankedScreenFilled, NoTwoTextsOrButtonsMeetNorIsATextCutFrom640x360To1280x720InEveryLanguage) {
  ImGuiContext* context = test::ui_context_create();
  ImGui::GetStyle().AntiAliasedLinesUseTex = false;
  const char* const languages[] = {"en", "tr", "ru", "de", "fr", "it", "es-ES", "pt-PT", "es-MX", "pl", "ro", "pt-BR"};
  const std::string nickname(NICKNAME_MAX, 'W');
  const std::string name64 = "Wolfsburg Wildwood Warband Weekly Winter Wars Server Number 99 W";
  ASSERT_EQ(name64.size(), 64u);

  // The lines under the forms, as the sign-in flow words them; an address
  // and an error name go in as they are.
  const auto words = [](std::initializer_list<const char*> keys) {
    AccountMessage m;
    for (const char* k : keys) m.push_back(AccountWords{k});
    return m;
  };
  const std::string address = std::string(64, 'w') + "@" + std::string(60, 'w') + ".example.org";
  std::vector<AccountMessage> form_lines = {
      words({"Some of those characters can't be sent."}),
      words({"Nicknames use English letters, digits and spaces."}),
      words({"Loading the Terms of Service: try again in a moment."}),
      words({"Type your nickname or e-mail, and your password."}),
      words({"Too many tries. ", "Try again in a minute."}),
      words({"That code is wrong or has expired. Send a new one."}),
      words({"The Terms of Service changed. Read them and tick the box again."}),
      words({"We couldn't send the code. Press Send a new code."}),
      words({"We can't send e-mails right now. Try again later."}),
      words({"The Quellmar servers have a problem. Try again later."}),
      words({"That e-mail address doesn't look right."}),
      {AccountWords{"We sent a new code to "}, AccountWords{address, true}, AccountWords{"."}},
      {AccountWords{"If an account uses "}, AccountWords{address, true}, AccountWords{", a code is on its way."}},
      {AccountWords{"Something went wrong ("}, AccountWords{std::string(64, 'w'), true}, AccountWords{")."}},
  };
  // The failures a tab shows, as the lobby words them.
  std::vector<AccountMessage> failures;
  {
    LogCatch quiet;
    log_catch_start(quiet);
    for (const int32_t status : {0, 200, 503}) {
      HttpResponse r;
      r.status = status;
      if (status == 0) r.error = "no answer in time";
      failures.push_back(lobby_failure(r, "regions", status == 200));
    }
    log_catch_stop(quiet);
  }
  form_lines.insert(form_lines.end(), failures.begin(), failures.end());
  const auto longest_of = [](const std::vector<AccountMessage>& lines, Localizer loc) {
    std::vector<std::string> said;
    for (const AccountMessage& m : lines) said.push_back(account_message_text(m, loc));
    return lines[longest_said(said)];
  };
  // A ban's reason is the service's own words, up to 500 letters.
  std::string reason;
  while (reason.size() + 10 <= 500) reason += "Wallhacks ";
  const AccountMessage banned = {AccountWords{"This account is banned"}, AccountWords{": "},
                                 AccountWords{reason, true}, AccountWords{" (until "},
                                 AccountWords{"2099-12-31", true}, AccountWords{")."}};

  AccountState account;
  account.email = address;
  account.failed = true;
  account.message_is_error = true;
  AccountForm form;
  std::snprintf(form.login, sizeof form.login, "%s", address.c_str());
  std::snprintf(form.nickname, sizeof form.nickname, "%s", nickname.c_str());
  std::snprintf(form.email, sizeof form.email, "%s", address.c_str());
  std::snprintf(form.password, sizeof form.password, "%s", std::string(128, 'W').c_str());
  std::snprintf(form.password2, sizeof form.password2, "%s", std::string(128, 'W').c_str());
  std::snprintf(form.code, sizeof form.code, "%s", "888888");

  RankedLobby lobby;
  lobby.clock = 4102444800;  // 2100-01-01
  std::vector<BrowserServer> servers;
  for (int i = 1; i <= 12; ++i) {
    BrowserServer row;
    row.entry.id = i;
    row.entry.name = name64;
    row.entry.region = "wwwwwwww";
    row.entry.address = "255.255.255.255:65535";
    row.entry.max_players = 255;
    const uint8_t states[] = {BROWSER_ANSWERED, BROWSER_WAITING, BROWSER_SILENT, BROWSER_OTHER_VERSION};
    row.status = states[i % 4];
    std::snprintf(row.info.name, sizeof row.info.name, "%s", std::string(SERVER_NAME_MAX, 'W').c_str());
    std::snprintf(row.info.map, sizeof row.info.map, "%s", std::string(MAP_NAME_MAX, 'w').c_str());
    row.info.humans = 200;
    row.info.bots = 55;
    row.info.max_players = 255;
    row.ping_ms = 999;
    servers.push_back(row);
  }
  lobby.regions_state = LOBBY_LOADED;
  for (int i = 0; i < 4; ++i) lobby.regions.push_back({"wwwwwww" + std::to_string(i), name64, i % 2 == 0});
  lobby.region = lobby.regions[0].code;
  lobby.board_season = name64;
  const int64_t most_qrp = int64_t{1} << 32;
  for (int i = 1; i <= static_cast<int>(LEADERBOARD_ENTRIES_MAX); ++i) {
    ApiRankedEntry e;
    e.place = i;
    e.nickname = nickname;
    e.qrp = e.peak_qrp = most_qrp;
    e.rated_rounds = 999999;
    e.rank = {i % RANK_TIER_COUNT, i % RANK_TIER_COUNT == RANK_TIER_COUNT - 1 ? 0 : 1 + i % 3};
    lobby.board_rows.push_back(e);
  }
  lobby.mine.season = name64;
  for (int i = 0; i < 4; ++i) {
    ApiRankedRegion line;
    line.region = "wwwwwww" + std::to_string(i);
    line.name = name64;
    line.qrp = i == 1 ? 2399 : most_qrp;
    line.peak_qrp = most_qrp;
    line.rated_rounds = 999999;
    line.rank = {i == 0 ? RANK_TIER_COUNT - 2 : RANK_TIER_COUNT - 1, i == 0 ? 3 : 0};
    lobby.mine.regions.push_back(line);
  }
  for (int i = 1; i <= static_cast<int>(HISTORY_MATCHES_MAX); ++i) {
    ApiMatch m;
    m.match_id = i;
    m.server_name = name64;
    m.map_name = std::string(64, 'w');
    m.started_at = "2099-12-31T23:59:59Z";
    m.team_a_name = std::string(32, 'W');
    m.team_b_name = std::string(32, 'W');
    m.team_a_wins = m.team_b_wins = 99;
    m.result = "wld"[i % 3];
    m.placement = m.players = 255;
    m.score = 9999999;
    m.kills = m.deaths = m.assists = 9999;
    m.joined_late = m.left_early = true;
    for (int r = 1; r <= 4; ++r) {
      ApiMatchRound round;
      round.round_no = 95 + r;
      round.has_you = r != 4;
      round.you_troll = r % 2 == 1;
      round.played = r != 3;
      round.won = r == 1;
      round.left = r == 2;
      round.survived = r == 1;
      round.kills = round.deaths = round.assists = round.hits = 999;
      round.survival_seconds = 5999;
      round.score = 99999;
      round.rated = true;
      round.qrp_before = most_qrp;
      round.qrp_after = r == 1 ? 0 : most_qrp;
      m.rounds.push_back(round);
    }
    lobby.matches.push_back(m);
  }
  lobby.next_before = 1;
  DemosMenu demos;
  std::vector<DemoRow> demo_rows;
  for (int i = 0; i < 12; ++i) {
    demo_rows.push_back({"auto_" + std::to_string(i), "31 Dec 2099 23:59   " + std::string(64, 'W') + "   " + name64,
                          name64 + ", " + nickname + "'s view, 999.9 MB", i % 2 == 0, i % 3 != 2});
  }

  // Each screen sets all of the state it is drawn from.
  const auto signed_in = [&](uint8_t tab, uint8_t state, Localizer loc) {
    account.screen = ACCOUNT_SIGNED_IN;
    account.nickname = nickname;
    lobby.tab = tab;
    lobby.browser.rows = state == LOBBY_FAILED ? std::vector<BrowserServer>{} : servers;
    lobby.selected_server = 1;
    lobby.status = "connect: asking for a connect token for " + name64 + "...";
    lobby.status_failed = true;
    lobby.busy = false;
    lobby.directory_state = lobby.board_state = lobby.matches_state = lobby.mine_state = state;
    lobby.directory_text = lobby.board_text = lobby.matches_text = lobby.mine_text = longest_of(failures, loc);
    lobby.open_matches.clear();
    // The header's ranked text and the board's first rows at their longest:
    // the rank whose name the language says at the greatest length, on the
    // home line (the first) and on the rows a small window shows.
    std::vector<std::string> names;
    std::vector<ApiRank> ranks;
    for (int32_t tier = 0; tier < RANK_TIER_COUNT; ++tier) {
      for (int32_t division = tier == RANK_TIER_COUNT - 1 ? 0 : 1; division <= (tier == RANK_TIER_COUNT - 1 ? 0 : 3);
           ++division) {
        names.push_back(rank_name(tier, division, loc));
        ranks.push_back({tier, division});
      }
    }
    lobby.mine.regions[0].rank = ranks[longest_said(names)];
    for (size_t i = 0; i < 3; ++i) lobby.board_rows[i].rank = lobby.mine.regions[0].rank;
    demos.rows = demo_rows;
    demos.selection = 0;
    demos.delete_armed = false;
  };
  std::vector<FilledScreen> screens;
  for (const int32_t screen : {ACCOUNT_CHECKING, ACCOUNT_LOG_IN_SCREEN, ACCOUNT_CREATE_SCREEN, ACCOUNT_VERIFY_EMAIL,
                               ACCOUNT_FORGOT_PASSWORD, ACCOUNT_NEW_PASSWORD}) {
    std::vector<std::string> buttons = {"###ranked_main", "Back"};
    if (screen == ACCOUNT_LOG_IN_SCREEN) buttons.insert(buttons.end(), {"Create account", "Forgot password?"});
    if (screen == ACCOUNT_CREATE_SCREEN) buttons.push_back("Terms of Service");
    if (screen == ACCOUNT_VERIFY_EMAIL) buttons.insert(buttons.end(), {"Send a new code", "Log out"});
    if (screen == ACCOUNT_NEW_PASSWORD) buttons.push_back("Send a new code");
    screens.push_back({"form " + std::to_string(screen), "##ranked",
                       [&, screen](Localizer loc) {
                         account.screen = screen;
                         account.message = longest_of(form_lines, loc);
                       },
                       buttons});
  }
  screens.push_back({"log-in form, banned", "##ranked",
                     [&](Localizer) {
                       account.screen = ACCOUNT_LOG_IN_SCREEN;
                       account.message = banned;
                     },
                     {"###ranked_main", "Back", "Create account", "Forgot password?"}});
  const auto buttons_of = [](uint8_t state) {
    return state == LOBBY_FAILED ? std::vector<std::string>{"Log out", "Back", "notice|Try again"}
                                 : std::vector<std::string>{"Log out", "Back"};
  };
  for (const uint8_t state : {LOBBY_LOADED, LOBBY_FAILED}) {
    const std::string failed = state == LOBBY_FAILED ? " failed" : "";
    screens.push_back({"servers" + failed, "##ranked_lobby",
                       [&, state](Localizer loc) { signed_in(LOBBY_SERVERS, state, loc); },
                       state == LOBBY_FAILED
                           ? std::vector<std::string>{"Log out", "Back", "###join", "panel|###refresh",
                                                      "notice|Try again"}
                           : std::vector<std::string>{"Log out", "Back", "###join", "panel|###refresh"}});
    screens.push_back({"leaderboard" + failed, "##ranked_lobby",
                       [&, state](Localizer loc) { signed_in(LOBBY_LEADERBOARD, state, loc); }, buttons_of(state)});
    screens.push_back({"matches" + failed, "##ranked_lobby",
                       [&, state](Localizer loc) { signed_in(LOBBY_MATCHES, state, loc); }, buttons_of(state)});
    screens.push_back({"profile" + failed, "##ranked_lobby",
                       [&, state](Localizer loc) {
                         signed_in(LOBBY_PROFILE, state, loc);
                         if (ImGuiWindow* page = window_called("/##profile")) {
                           ImGui::SetScrollY(page, 0.0f);
                         }
                       },
                       buttons_of(state)});
  }
  screens.push_back({"servers, joining", "##ranked_lobby",
                     [&](Localizer loc) {
                       signed_in(LOBBY_SERVERS, LOBBY_LOADED, loc);
                       lobby.busy = true;
                       lobby.status = "connect: Joining " + name64 + "...";
                       lobby.status_failed = false;
                     },
                     {"Log out", "Back", "###join", "panel|###refresh"}});
  // The profile's page scrolled to its end where it is taller than the panel.
  screens.push_back({"profile, scrolled down", "##ranked_lobby",
                     [&](Localizer loc) {
                       signed_in(LOBBY_PROFILE, LOBBY_LOADED, loc);
                       if (ImGuiWindow* page = window_called("/##profile")) {
                         ImGui::SetScrollY(page, 1e6f);
                       }
                     },
                     {"Log out", "Back"}});
  screens.push_back({"matches unfolded", "##ranked_lobby",
                     [&](Localizer loc) {
                       signed_in(LOBBY_MATCHES, LOBBY_LOADED, loc);
                       lobby.open_matches = {1, 2};
                     },
                     {"Log out", "Back"}});
  for (const bool armed : {false, true}) {
    screens.push_back({armed ? "demos, Delete armed" : "demos", "##ranked_lobby",
                       [&, armed](Localizer loc) {
                         signed_in(LOBBY_DEMOS, LOBBY_LOADED, loc);
                         demos.delete_armed = armed;
                       },
                       {"Log out", "Back", "Open folder", "###delete", "###play"}});
  }
  screens.push_back({"demos, none yet", "##ranked_lobby",
                     [&](Localizer loc) {
                       signed_in(LOBBY_DEMOS, LOBBY_LOADED, loc);
                       demos.rows.clear();
                     },
                     {"Log out", "Back", "Open folder", "###delete", "###play"}});

  test::Pointer pointer{nullptr};
  for (const ImVec2 size : {ImVec2(640.0f, 360.0f), ImVec2(800.0f, 450.0f), ImVec2(1024.0f, 576.0f),
                            ImVec2(1280.0f, 720.0f)}) {
    ImGui::GetIO().DisplaySize = size;
    for (const FilledScreen& screen : screens) {
      for (const char* language : languages) {
        const Localizer loc(language);
        SCOPED_TRACE(std::to_string(static_cast<int>(size.x)) + "x" + std::to_string(static_cast<int>(size.y)) +
                     " " + screen.name + " " + language);
        screen.set(loc);
        const auto frame = [&] {
          ImGui::NewFrame();
          LobbyResult asked;
          MenuResult menu;
          draw_ranked_menu(loc, account, form, lobby, demos, MainMenuArt{}, &asked, &menu);
          ImGui::Render();
        };
        pointer.frame = frame;
        // The pointer scrolled what it looked in.
        if (ImGuiWindow* root = ImGui::FindWindowByName(screen.window)) ImGui::SetScrollY(root, 0.0f);
        if (ImGuiWindow* panel = test::window_named("##ranked_lobby/##lobby_panel")) ImGui::SetScrollY(panel, 0.0f);
        // The third frame has the tables' columns and the scroll range
        // settled; a form's first field, which takes the keyboard, shows no
        // caret.
        frame();
        frame();
        ImGui::ClearActiveID();
        frame();
        ImGuiWindow* root = ImGui::FindWindowByName(screen.window);
        ASSERT_NE(root, nullptr);
        ASSERT_TRUE(root->Active);
        const std::vector<std::string> meeting = test::texts_meeting(root);
        EXPECT_TRUE(meeting.empty()) << meeting.size() << " glyphs meet, the first: " << meeting[0];
        // The rest where the room is least, which is where it runs out.
        if (size.x > 800.0f) continue;
        // Each text whole or ended by the ellipsis, and within reach; the
        // background under the window's scroll bar is no loss.
        std::vector<std::string> cut;
        for (std::string& line : test::cut_off(screen.window)) {
          if (line.rfind(std::string(screen.window) + ": shape", 0) != 0) cut.push_back(std::move(line));
        }
        EXPECT_TRUE(cut.empty()) << cut.size() << " cut off, the first: " << cut[0];
        // Each button as found, in the frame that found it: its edges
        // against the glyphs of that frame, and where it stands in its
        // window's content, whatever the scroll, against the others.
        std::vector<std::pair<std::string, test::ScreenBox>> frames;
        for (const std::string& button : screen.buttons) {
          const bool in_notice = button.rfind("notice|", 0) == 0;
          const bool in_panel = in_notice || button.rfind("panel|", 0) == 0;
          const std::string id = in_panel ? button.substr(button.find('|') + 1) : button;
          const char* label = id.rfind("###", 0) == 0 ? id.c_str() : loc.label(id.c_str());
          // In the panel, or in the notice's own scrolling room where it has one.
          ImGuiWindow* window = root;
          for (ImGuiWindow* w : GImGui->Windows) {
            const std::string name = w->Name;
            if (in_panel && w->Active && name.rfind("##ranked_lobby/##lobby_panel", 0) == 0 &&
                (window == root || (in_notice && name.find("##notice") != std::string::npos))) {
              window = w;
            }
          }
          // The pointer scrolls the window it looks in, not the root above it.
          if (window != root) ImGui::SetScrollY(root, 0.0f);
          const ImRect r = pointer.rect(window, test::widget_id(window, {label}));
          if (!(r.GetWidth() > 0.0f)) {
            ADD_FAILURE() << "no button " << button;
            continue;
          }
          test::ScreenBox seen;
          seen.add(r.Min);
          seen.add(r.Max);
          int across = 0;
          test::ScreenBox first;
          for (const test::ScreenBox& g : glyphs_seen(root)) {
            if (g.meets(seen) && !g.inside(seen) && across++ == 0) first = g;
          }
          EXPECT_EQ(across, 0) << across << " glyphs run across the edge of " << button << " " << test::show(seen)
                               << ", the first " << test::show(first);
          // The panel has no scroll bar: what stands in it shows unscrolled.
          if (window != root && std::string(window->Name).find("##notice") == std::string::npos) {
            EXPECT_EQ(window->Scroll.y, 0.0f) << button << " lies below the panel's edge";
          }
          test::ScreenBox box;
          box.add(ImVec2(r.Min.x + window->Scroll.x, r.Min.y + window->Scroll.y));
          box.add(ImVec2(r.Max.x + window->Scroll.x, r.Max.y + window->Scroll.y));
          frames.push_back({button, box});
        }
        // Buttons of one window, each where it stands in the window's
        // content; the panel clips what it holds from the bars around it.
        for (size_t i = 0; i < frames.size(); ++i) {
          for (size_t j = i + 1; j < frames.size(); ++j) {
            const auto window_of = [](const std::string& button) {
              const size_t bar = button.find('|');
              return bar == std::string::npos ? std::string() : button.substr(0, bar);
            };
            if (window_of(frames[i].first) != window_of(frames[j].first)) continue;
            EXPECT_FALSE(frames[i].second.meets(frames[j].second))
                << frames[i].first << " " << test::show(frames[i].second) << " lies over " << frames[j].first << " "
                << test::show(frames[j].second);
          }
        }
      }
    }
  }
  ImGui::DestroyContext(context);
}


// A lobby signed in, its profile loaded with one ranked line: the header
// draws every part it has, the panel holds the profile, and nothing in the
// root window but the header's avatar and the chosen tab's underline is
// filled in the accent.
struct SignedInLobby {
  AccountState account;
  RankedLobby lobby;
  DemosMenu demos;
};

SignedInLobby signed_in_lobby(const std::string& nickname, ApiRankedRegion line) {
  SignedInLobby m;
  m.account.screen = ACCOUNT_SIGNED_IN;
  m.account.nickname = nickname;
  m.lobby.clock = 1765000000;
  m.lobby.tab = LOBBY_PROFILE;
  m.lobby.directory_state = LOBBY_LOADED;
  m.lobby.mine_state = LOBBY_LOADED;
  m.lobby.mine.season = "S1";
  m.lobby.mine.regions.push_back(line);
  return m;
}

void lobby_frame(Localizer loc, SignedInLobby& m) {
  ImGui::NewFrame();
  LobbyResult asked;
  MenuResult menu;
  draw_ranked_lobby(loc, m.account, m.lobby, m.demos, MainMenuArt{}, &asked, &menu);
  ImGui::Render();
}

// The pen's travel over a run of drawn glyphs, from where the first glyph's
// pen stood to where the last one left it: the width a measure of the text
// gives (blanks inside included), read back from what was drawn.
float pen_width(const std::vector<test::DrawnGlyph>& run) {
  if (run.empty() || run.front().glyph == nullptr || run.back().glyph == nullptr) return -1.0f;
  const float start = run.front().box.x0 - run.front().glyph->X0;
  return run.back().box.x0 - run.back().glyph->X0 + run.back().glyph->AdvanceX - start;
}

// In a window less tall than the lobby (any below 390 px) the lobby
// scrolls: the header's avatar, its initial, the rank badge and the bar's
// line go up with the page as one, by the scroll. At 640x360 the header has
// room for no badge (the tabs leave none); at 1280x360 it has.
TEST(RankedLobbyHeader, TheAvatarItsInitialTheBadgeAndTheLineScrollWithTheLobby) {
  ImGuiContext* context = test::ui_context_create();
  ApiRankedRegion line;
  line.region = "eu";
  line.name = "Europe";
  line.qrp = 1650;
  line.peak_qrp = 1700;
  line.rated_rounds = 12;
  line.rank = {5, 2};
  ImGui::GetIO().AddMousePosEvent(-FLT_MAX, -FLT_MAX);
  const ImU32 accent = ImGui::ColorConvertFloat4ToU32(LOBBY_ACCENT);
  const ImU32 initial_colour = IM_COL32(16, 16, 20, 255);
  const ImU32 badge_colour = rank_colour(line.rank.tier, 1.0f);
  const ImU32 line_colour = IM_COL32(255, 255, 255, 0x16);
  struct Parts {
    test::ScreenBox avatar, initial, badge, line;
    ImVec2 scroll;
  };
  const auto parts = [&] {
    const ImGuiWindow* root = test::window_named("##ranked_lobby");
    Parts p;
    p.scroll = root->Scroll;
    const ImVec2 white = ImGui::GetIO().Fonts->TexUvWhitePixel;
    for (const ImDrawVert& v : root->DrawList->VtxBuffer) {
      if (v.col == line_colour) p.line.add(v.pos);
    }
    // The bar ends in its line, 84 px below its top (lower where the title
    // has a row of its own above it).
    const float top = p.line.y0 + p.scroll.y - 84.0f;
    for (const ImDrawVert& v : root->DrawList->VtxBuffer) {
      const bool plain = v.uv.x == white.x && v.uv.y == white.y;
      // The avatar is above the chosen tab's underline, which ends the tab
      // 78 px down the bar.
      if (plain && v.col == accent && v.pos.y < top + 75.0f - p.scroll.y) p.avatar.add(v.pos);
      if (plain && v.col == badge_colour) p.badge.add(v.pos);
      if (!plain && v.col == initial_colour) p.initial.add(v.pos);
    }
    return p;
  };
  for (const auto& [size, badge] : {std::pair{ImVec2(640.0f, 360.0f), false}, {ImVec2(1280.0f, 360.0f), true}}) {
    const std::string where = std::to_string(static_cast<int>(size.x)) + "x" + std::to_string(static_cast<int>(size.y));
    ImGui::GetIO().DisplaySize = size;
    SignedInLobby m = signed_in_lobby("Ada", line);
    lobby_frame(EN, m);
    ImGui::SetScrollY(test::window_named("##ranked_lobby"), 0.0f);
    lobby_frame(EN, m);
    const Parts top = parts();
    ImGui::SetScrollY(test::window_named("##ranked_lobby"), 1e6f);
    lobby_frame(EN, m);
    const Parts end = parts();
    ASSERT_EQ(top.scroll.y, 0.0f) << where;
    ASSERT_GE(end.scroll.y, 8.0f) << where << ": the lobby doesn't scroll";
    EXPECT_EQ(top.badge.any(), badge) << where;
    for (const auto& [name, was, is] :
         {std::tuple{"avatar", top.avatar, end.avatar}, {"initial", top.initial, end.initial},
          {"badge", top.badge, end.badge}, {"line", top.line, end.line}}) {
      if (!was.any() && !is.any() && std::string(name) == "badge" && !badge) continue;
      ASSERT_TRUE(was.any() && is.any()) << where << " " << name;
      // Glyphs start on a whole pixel: the initial may land a pixel off.
      EXPECT_NEAR(is.x0, was.x0 - end.scroll.x, 1.0f) << where << " " << name << " " << test::show(was) << " to "
                                                      << test::show(is) << ", scrolled by " << end.scroll.y;
      EXPECT_NEAR(is.y0, was.y0 - end.scroll.y, 1.0f) << where << " " << name << " " << test::show(was) << " to "
                                                      << test::show(is) << ", scrolled by " << end.scroll.y;
      EXPECT_NEAR(is.w(), was.w(), 0.01f) << where << " " << name;
      EXPECT_NEAR(is.h(), was.h(), 0.01f) << where << " " << name;
    }
    // Together: the initial in the circle, the badge on its line.
    EXPECT_NEAR(end.initial.centre().x, end.avatar.centre().x, 2.0f) << where;
    EXPECT_NEAR(end.initial.centre().y, end.avatar.centre().y, 2.0f) << where;
    if (badge) {
      EXPECT_NEAR(end.badge.centre().y, end.avatar.centre().y, 1.0f) << where;
    }
  }
  ImGui::DestroyContext(context);
}

// Signed in with the longest nickname there is and the longest ranked text
// of each language, at the four sizes the game is made for: what the header
// draws is as wide as what its layout measured (the title, and the tabs with
// their padding), and the title is whole: in the bar, or where the bar has
// no room for it, on a row of its own above it.
TEST(RankedLobbyHeader, DrawsTheWidthsItMeasuredAndTheTitleWholeAtEverySizeInEveryLanguage) {
  ImGuiContext* context = test::ui_context_create();
  ImGui::GetIO().AddMousePosEvent(-FLT_MAX, -FLT_MAX);
  const char* const languages[] = {"en", "tr", "ru", "de", "fr", "it", "es-ES", "pt-PT", "es-MX", "pl", "ro", "pt-BR"};
  const char* const tabs[] = {"Servers", "Leaderboard", "Matches", "Profile", "Demos"};
  const std::string nickname(NICKNAME_MAX, 'W');
  const ImU32 accent = ImGui::ColorConvertFloat4ToU32(LOBBY_ACCENT);
  const ImU32 initial = IM_COL32(16, 16, 20, 255);
  const ImU32 text = ImGui::ColorConvertFloat4ToU32(LOBBY_TEXT);
  ApiRankedRegion line;
  line.region = "eu";
  line.name = "Europe";
  line.qrp = line.peak_qrp = int64_t{1} << 32;
  line.rated_rounds = 999999;
  std::vector<std::string> stages_seen;
  for (const char* language : languages) {
    const Localizer loc(language);
    // The rank the language names at the greatest length.
    std::vector<std::string> names;
    std::vector<ApiRank> ranks;
    for (int32_t tier = 0; tier < RANK_TIER_COUNT; ++tier) {
      for (int32_t division = tier == RANK_LEGEND ? 0 : 1; division <= (tier == RANK_LEGEND ? 0 : 3); ++division) {
        names.push_back(rank_name(tier, division, loc));
        ranks.push_back({tier, division});
      }
    }
    line.rank = ranks[longest_said(names)];
    SignedInLobby m = signed_in_lobby(nickname, line);
    const std::string ranked = rank_name(line.rank.tier, line.rank.division, loc) + "  " +
                               std::to_string(line.qrp) + " QRP";
    const std::u32string title_whole = test::drawn_form(loc("RANKED & PVP"));
    for (const ImVec2 size : {ImVec2(1280.0f, 720.0f), ImVec2(1024.0f, 576.0f), ImVec2(800.0f, 450.0f),
                              ImVec2(640.0f, 360.0f)}) {
      const std::string where = std::string(language) + " " + std::to_string(static_cast<int>(size.x));
      ImGui::GetIO().DisplaySize = size;
      std::vector<test::DrawnGlyph> glyphs;
      LobbyBarLayout bar;
      float width = size.x;
      // A frame that baked new glyphs may have moved the ones drawn before
      // them in the atlas: the next one reads back whole.
      for (int tries = 0; tries < 3; ++tries) {
        ImGui::NewFrame();
        LobbyResult asked;
        MenuResult menu;
        draw_ranked_lobby(loc, m.account, m.lobby, m.demos, MainMenuArt{}, &asked, &menu);
        // The layout that frame drew, measured in the window it drew in, as
        // wide as it leaves beside its scroll bar.
        ImGui::Begin("##ranked_lobby");
        width = lobby_width();
        bar = lobby_bar_layout(loc, width, nickname, ranked);
        ImGui::End();
        ImGui::Render();
        int unknown = 0;
        glyphs = test::drawn_glyphs(*test::window_named("##ranked_lobby")->DrawList, &unknown);
        if (unknown == 0) break;
      }
      // The bar's glyphs in drawing order: the title, the tabs, the avatar's
      // initial, then the nickname.
      std::vector<test::DrawnGlyph> title, tab_glyphs, nick;
      bool after_initial = false;
      for (const test::DrawnGlyph& g : glyphs) {
        if (g.box.y1 > bar.bar_drop + 84.0f) continue;
        after_initial = after_initial || g.colour == initial;
        if (!after_initial && g.colour == accent) title.push_back(g);
        if (!after_initial && g.colour != accent && g.colour != initial) tab_glyphs.push_back(g);
        if (after_initial && g.colour == text) nick.push_back(g);
      }
      const float margin = lobby_column(width).margin;
      // The title: whole, and in the bar as wide as measured; on its row
      // above the tabs.
      std::u32string title_shown;
      test::ScreenBox title_box;
      for (const test::DrawnGlyph& g : title) {
        title_shown += g.code;
        title_box.add(ImVec2(g.box.x0, g.box.y0));
        title_box.add(ImVec2(g.box.x1, g.box.y1));
      }
      EXPECT_EQ(title_shown, title_whole) << where;
      if (!bar.title_above) {
        EXPECT_EQ(std::ceil(pen_width(title) - 1e-3f), bar.title_right - margin) << where;
      } else if (!tab_glyphs.empty()) {
        EXPECT_LE(title_box.y1, tab_glyphs.front().box.y0) << where;
        EXPECT_LE(title_box.x1, size.x) << where;
      }
      // The tabs: each label as wide as measured, the padding around them.
      float labels = 0.0f;
      size_t next = 0;
      for (const char* tab : tabs) {
        std::vector<test::DrawnGlyph> run;
        for (size_t n = test::drawn_form(loc(tab)).size(); n > 0 && next < tab_glyphs.size(); --n) {
          run.push_back(tab_glyphs[next++]);
        }
        ASSERT_FALSE(run.empty()) << where << " " << tab;
        labels += std::ceil(pen_width(run) - 1e-3f);
      }
      EXPECT_EQ(next, tab_glyphs.size()) << where;
      EXPECT_NEAR(labels + 5.0f * bar.tab_padding, bar.tabs_width, 0.01f) << where;
      const std::string stage = bar.title_above                   ? "title row"
                                : !bar.show_nickname              ? "nickname gone"
                                : bar.tab_font < 25.0f * 0.8f     ? "below 0.80"
                                : bar.tab_font < 25.0f            ? "shrunk"
                                                                  : "whole";
      if (std::find(stages_seen.begin(), stages_seen.end(), stage) == stages_seen.end()) stages_seen.push_back(stage);
    }
  }
  // The walk reaches the header's every way of giving room.
  for (const char* stage : {"shrunk", "below 0.80", "nickname gone", "title row"}) {
    EXPECT_NE(std::find(stages_seen.begin(), stages_seen.end(), stage), stages_seen.end()) << stage;
  }
  ImGui::DestroyContext(context);
}

}  // namespace
}  // namespace qm::ranked_screen_test
