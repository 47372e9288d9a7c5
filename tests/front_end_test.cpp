// The front end's frame over an App without a window: real Dear ImGui frames
// with the game's style and font, driven through ImGui's input queue at the
// positions the screens lay their buttons out at.
// test labels: threads
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cfloat>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/app.h"
#include "core/game_rule_cvars.h"
#include "core/placeholder_commands.h"
#include "core/platform.h"
#include "imgui.h"
#include "imgui_internal.h"
#include "online/update_view.h"
#include "tests/log_catch.h"
#include "tests/updater_folder.h"

namespace qm::front_end_test {
namespace {

constexpr float W = 1280.0f;
constexpr float H = 720.0f;

class FrontEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    app_ = std::make_unique<App>();
    App& app = *app_;
    command_system_init(app.commands);
    app.cvars = register_client_cvars(app.commands);
    register_game_rule_cvars(app.commands.cvars);
    binds_register_commands(app.commands, app.binds);
    buttons_register_commands(app.commands, app.buttons);
    register_placeholder_commands(app.commands);
    register_app_commands(app);
    context_ = ImGui::CreateContext();
    ui_apply_style(resource_dir() + "ui/fonts/NotoSansMono-Regular.ttf");
    ImGuiIO& io = ImGui::GetIO();
    io.BackendFlags |= ImGuiBackendFlags_RendererHasTextures;
    io.DisplaySize = ImVec2(W, H);
    io.DeltaTime = 1.0f / 60.0f;
  }
  void TearDown() override {
    portraits_free(app_->portraits);
    ui_image_free(app_->menu_background);
    ui_image_free(app_->menu_logo);
    ImGui::DestroyContext(context_);
  }

  void frame() {
    ImGui::NewFrame();
    draw_ui(*app_);
    ImGui::Render();
  }
  // Move, press, release: a button reports its click on the release frame.
  void click(float x, float y) {
    ImGuiIO& io = ImGui::GetIO();
    io.AddMousePosEvent(x, y);
    frame();
    io.AddMouseButtonEvent(0, true);
    frame();
    io.AddMouseButtonEvent(0, false);
    frame();
  }
  void run(const std::string& line) { command_execute(app_->commands, line); }
  int cvar(const char* name) { return static_cast<int>(cvar_find(app_->commands.cvars, name)->value); }
  bool drawn(const char* window) {
    const ImGuiWindow* w = ImGui::FindWindowByName(window);
    return w && w->LastFrameActive == ImGui::GetFrameCount();
  }

  // The main menu's button `row` (0 New Game .. 3 Exit).
  void click_main(int row) { click(W * 0.5f, main_menu_button_y(H, row) + MAIN_MENU_BUTTON_H * 0.5f); }

  // New Game's layout at 1280 x 720 with short titles: 170-wide cells.
  static constexpr float CELL = 170.0f;
  static constexpr float LEFT = (W - 180.0f - (CELL * 3.0f + 16.0f)) * 0.5f;
  static constexpr float COLUMN = LEFT + 180.0f;
  float top() const {
    const int rows = static_cast<int>((app_->maps.size() + 2) / 3);
    const float content = static_cast<float>(std::max(rows, 1) + 3) * 60.4f + 80.0f + 30.0f + 140.0f;
    return std::max((H - content) * 0.5f, 0.0f);
  }
  // The centre of the button row `line` (0 the first map line) of New Game.
  float row_y(int line) const { return top() + 44.0f + 12.0f + 24.0f + 12.0f + 60.4f * line + 23.2f; }
  int map_lines() const { return std::max(static_cast<int>((app_->maps.size() + 2) / 3), 1); }
  void click_map(int i) { click(COLUMN + (i % 3) * (CELL + 8.0f) + CELL * 0.5f, row_y(i / 3)); }
  void click_side(int side) { click(COLUMN + (side - 1) * (CELL + 8.0f) + CELL * 0.5f, row_y(map_lines())); }
  // `plus` false: "-"; bots 0 the troll bots, 1 the hunter bots.
  void click_stepper(int bots, bool plus) {
    click(COLUMN + (plus ? 46.4f + 64.0f : 0.0f) + 23.2f, row_y(map_lines() + 1 + bots));
  }
  float start_y() const { return row_y(map_lines() + 2) - 23.2f + 46.4f + 14.0f + 30.0f + 12.0f + 29.0f; }
  void click_start() { click(W * 0.5f, start_y()); }
  void click_back() { click(W * 0.5f, start_y() + 58.0f + 12.0f); }

  std::vector<MapEntry> maps(std::vector<const char*> names) {
    std::vector<MapEntry> out;
    for (const char* n : names) out.push_back(MapEntry{n, n, std::string("/nowhere/") + n + ".map"});
    return out;
  }

  std::unique_ptr<App> app_;
  ImGuiContext* context_ = nullptr;
};

TEST_F(FrontEnd, TheMainMenuOpensNewGameWithTheInstalledMapsAndExitStillDrawsTheConsole) {
  frame();
  EXPECT_TRUE(drawn("##main_menu"));
  click_main(0);
  EXPECT_EQ(app_->screen, SCREEN_NEW_GAME);
  ASSERT_FALSE(app_->maps.empty());
  EXPECT_EQ(app_->maps.front().name, "jungle_village");
  frame();
  EXPECT_EQ(app_->new_game_map, "jungle_village");  // nothing picked yet: the first
  click_back();
  EXPECT_EQ(app_->screen, SCREEN_MAIN_MENU);

  app_->console.open = true;
  click_main(3);
  EXPECT_FALSE(app_->running);
  EXPECT_TRUE(drawn("##console"));  // the Exit frame still ends with the console
}

// A line that changes the screen under the console (disconnect goes back to
// the main menu, whose window appears under it): the console stays as a
// line leaves it, empty, with the keyboard and the log at its newest line.
TEST_F(FrontEnd, ALineThatChangesTheScreenLeavesTheConsoleReadyForTheNext) {
  struct Case {
    const char* what;
    int32_t screen;
    bool settings;
  };
  const Case cases[] = {
      {"New Game", SCREEN_NEW_GAME, false},
      {"Ranked & PvP", SCREEN_RANKED, false},
      {"Settings", SCREEN_MAIN_MENU, true},
  };
  ImGuiIO& io = ImGui::GetIO();
  auto enter = [&] {
    io.AddKeyEvent(ImGuiKey_Enter, true);
    frame();
    io.AddKeyEvent(ImGuiKey_Enter, false);
    frame();
  };
  // More lines than the log shows: a view that stops following shows it.
  for (int i = 0; i < 40; ++i) console_print(app_->commands, "line " + std::to_string(i));
  for (const Case& c : cases) {
    app_->console = ConsoleUi{};
    app_->screen = c.screen;
    if (c.settings) open_settings(*app_);
    frame();
    run("toggleconsole");
    frame();
    frame();
    io.AddInputCharactersUTF8("disconnect");
    frame();
    enter();
    ASSERT_EQ(app_->screen, SCREEN_MAIN_MENU) << c.what;
    ASSERT_FALSE(app_->settings_open) << c.what;
    EXPECT_STREQ(app_->console.input, "") << c.what;
    io.AddInputCharactersUTF8("echo next");
    frame();
    EXPECT_STREQ(app_->console.input, "echo next") << c.what;
    enter();
    EXPECT_EQ(app_->commands.log.back(), "next") << c.what;
    frame();
    const ImGuiWindow* log = nullptr;
    for (const ImGuiWindow* w : ImGui::GetCurrentContext()->Windows) {
      if (std::strstr(w->Name, "##console_log") != nullptr) log = w;
    }
    ASSERT_NE(log, nullptr);
    EXPECT_GT(log->ScrollMax.y, 0.0f) << c.what;
    EXPECT_EQ(log->Scroll.y, log->ScrollMax.y) << c.what;
  }
  // A click on the screen's own buttons still takes the keyboard from it.
  click_main(2);
  ASSERT_TRUE(app_->settings_open);
  io.AddInputCharactersUTF8("x");
  frame();
  EXPECT_STREQ(app_->console.input, "");
}

// The console's line holds on to the keyboard only against the screen the
// game opens under it: the player's click on another window's empty
// background takes it away.
TEST_F(FrontEnd, AClickOnAnotherWindowsBackgroundTakesTheKeyboardFromTheConsole) {
  ImGuiIO& io = ImGui::GetIO();
  for (const bool settings : {false, true}) {
    app_->console = ConsoleUi{};
    app_->screen = SCREEN_MAIN_MENU;
    if (settings) open_settings(*app_);
    frame();
    run("toggleconsole");
    frame();
    frame();
    io.AddInputCharactersUTF8("ab");
    frame();
    ASSERT_STREQ(app_->console.input, "ab") << settings;
    click(12.0f, H - 12.0f);  // below the console, beside every widget
    io.AddInputCharactersUTF8("cd");
    frame();
    frame();
    EXPECT_STREQ(app_->console.input, "ab") << settings;
    EXPECT_FALSE(io.WantTextInput) << settings;
    EXPECT_EQ(app_->settings_open, settings);
    app_->settings_open = false;
  }
}

TEST_F(FrontEnd, SettingsFromTheMainMenuCoverItOpaqueUntilBack) {
  frame();
  click_main(2);
  EXPECT_TRUE(app_->settings_open);
  frame();
  EXPECT_TRUE(drawn("##settings"));
  EXPECT_FALSE(drawn("##main_menu")) << "the settings stand in for the screen";
  const ImGuiWindow* w = ImGui::FindWindowByName("##settings");
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->Size.x, W);
  EXPECT_EQ(w->Size.y, H);
  // Back at the content box's lower right: (W - min(W - 48, 1040)) / 2 from
  // each side, 58 high.
  const float box_w = std::min(W - 48.0f, 1040.0f);
  const float box_h = std::min(H - 48.0f, 640.0f);
  const float right = (W + box_w) * 0.5f;
  const float sidebar_bottom = (H - box_h) * 0.5f + 44.0f * 1.2f + (box_h - 132.0f);
  for (float y = sidebar_bottom; y < H && app_->settings_open; y += 6.0f) click(right - 102.0f, y);
  EXPECT_FALSE(app_->settings_open);
  frame();
  EXPECT_TRUE(drawn("##main_menu"));
}

TEST_F(FrontEnd, NewGameAndRankedAreDroppedWhilePlayIsBlocked) {
  app_->updater.stage = UPDATER_CHECKING;
  frame();
  click_main(0);
  click_main(1);
  EXPECT_EQ(app_->screen, SCREEN_MAIN_MENU);
  EXPECT_TRUE(app_->maps.empty());
  app_->updater.stage = UPDATER_UP_TO_DATE;
  click_main(0);
  EXPECT_EQ(app_->screen, SCREEN_NEW_GAME);
}

// The update button over a download that can't reach its service: enough to
// see the updater's stages follow the presses.
TEST_F(FrontEnd, TheUpdateButtonDownloadsCancelsAndTriesAgain) {
  namespace fs = std::filesystem;
  const fs::path base = fs::temp_directory_path() / ("qm_front_end_update_" + std::to_string(::getpid()));
  fs::create_directories(base / "root");
  Updater& u = app_->updater;
  u.setup.update_url = "http://127.0.0.1:9";
  u.setup.app_root = (base / "root").string();
  u.setup.work_dir = (base / "work").string();
  u.installed.build = 100;
  u.release.version = "1.2";
  u.stage = UPDATER_READY;
  u.plan.puts.push_back({"data/a.bin", 10, std::string(128, 'a'), false});
  u.plan.bytes = 10;
  const float update_y = main_menu_button_y(H, 0) - 22.0f - MAIN_MENU_BUTTON_H * 0.5f;

  frame();
  click(W * 0.5f, update_y);
  EXPECT_EQ(u.stage, UPDATER_DOWNLOADING);
  EXPECT_EQ(u.fetches.size(), 1u);
  click(W * 0.5f, update_y);  // now "Cancel"
  EXPECT_EQ(u.stage, UPDATER_READY);
  EXPECT_TRUE(u.fetches.empty());

  u.stage = UPDATER_FAILED;
  u.error = true;
  u.message = "QM-UPD-02 data/a.bin didn't download: HTTP 500";
  u.cause = UPDATE_CAUSE_DOWNLOAD;
  click(W * 0.5f, update_y);  // "Try again"
  EXPECT_EQ(u.stage, UPDATER_CHECKING);
  EXPECT_TRUE(u.check);
  EXPECT_EQ(app_->screen, SCREEN_MAIN_MENU);
  fs::remove_all(base);
}

// Update pressed while another copy of the game runs from the install, and
// while another copy holds the work folder's lock: in every language the
// line drawn under the button says that cause, never its code's generic
// line, which would send the player to check the connection or to try again
// with the other copy still running.
TEST_F(FrontEnd, UpdateBesideAnotherCopySaysSoInEveryLanguage) {
  namespace fs = std::filesystem;
  const fs::path base = fs::temp_directory_path() / ("qm_front_end_copy_" + std::to_string(::getpid()));
  fs::remove_all(base);
  fs::create_directories(base / "root");
  fs::create_directories(base / "work");
  Updater& u = app_->updater;
  u.setup.update_url = "http://127.0.0.1:9";
  u.setup.app_root = (base / "root").string();
  u.setup.work_dir = (base / "work").string();
  u.setup.lock_wait_ms = 0;
  u.installed.build = 100;
  u.release.version = "1.2";
  u.plan.puts.push_back({"data/a.bin", 10, std::string(128, 'a'), false});
  u.plan.bytes = 10;
  const float update_y = main_menu_button_y(H, 0) - 22.0f - MAIN_MENU_BUTTON_H * 0.5f;
  // The frame's text as its log has it, each wrapped line whole.
  const auto drawn_text = [&] {
    ImGui::NewFrame();
    ImGui::LogToBuffer();
    draw_ui(*app_);
    const std::string text = GImGui->LogBuffer.c_str();
    ImGui::LogFinish();
    ImGui::Render();
    return text;
  };
  struct Case {
    const char* cause;
    std::string code;   // the code the line keeps
    const char* said;   // its line's English text
    std::string other;  // a message of the code's own, for its generic line
    UpdateCause other_cause;
  };
  const Case cases[] = {
      {"another copy running from the install", "QM-UPD-04 ",
       "Another copy of Quellmar is running from this folder. Quit it, then update.",
       "QM-UPD-04 the update couldn't be handed over: the plan wasn't written", UPDATE_CAUSE_INSTALL},
      {"update/lock held by another copy", "QM-UPD-02 ",
       "Another copy of Quellmar is keeping the update folder busy. Let it finish or quit it, then try again.",
       "QM-UPD-02 data/a.bin didn't download: HTTP 500", UPDATE_CAUSE_DOWNLOAD},
  };
  const char* const languages[] = {"tr", "ru", "de", "fr", "it", "es-ES", "pt-PT", "es-MX", "pl", "ro", "pt-BR"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cause);
    // The other copy is a process of its own, started as the game starts
    // (the tests' driver): the game's own hold never stands in its way. One
    // running from the install runs until it is let go; one of another
    // install sharing the user folder is stopped in its start's clean-up of
    // a download left there, for which it holds the update folder's lock.
    test::updater_folder::RunningCopy running;
    test::updater_folder::ProcessesEnded cleaning;
    if (c.code == "QM-UPD-04 ") {
      ASSERT_TRUE(running.start(base / "root", base / "work", base / "running.fifo"));
    } else {
      test::put_file(base / "other/release.json",
                     "{\"channel\":\"live\",\"version\":\"1.0\",\"build\":100,\"platform\":\"" +
                         std::string(test::updater_folder::PLATFORM) + "\",\"paths\":[\"release.json\"]}\n");
      test::put_file(base / "work/files/left.download", "half a file");
      test::ChildFaults env;
      env.env.push_back({"LD_PRELOAD", resource_dir() + "libqm_kill_at_change.so"});
      env.env.push_back({"QM_TEST_STOP_AT_CHANGE_OF", "left.download"});
      cleaning.child = test::program_start(resource_dir() + "qm_update_driver",
                                           {"--running", (base / "other").string(), u.setup.work_dir,
                                            (base / "cleaning.fifo").string()},
                                           env);
      int status = 0;
      const bool stopped = cleaning.child > 0 && ::waitpid(cleaning.child, &status, WUNTRACED) == cleaning.child &&
                           WIFSTOPPED(status);
      if (!stopped) cleaning.child = -1;  // gone
      ASSERT_TRUE(stopped) << "the other copy's start never came to its clean-up: " << status;
    }
    for (const char* language : languages) {
      SCOPED_TRACE(language);
      run(std::string("cl_language ") + language);
      const Localizer loc(language);
      ASSERT_NE(std::string(loc(c.said)), c.said) << "not translated";
      u.stage = UPDATER_READY;
      u.message.clear();
      u.error = false;
      frame();
      click(W * 0.5f, update_y);
      EXPECT_TRUE(u.error);
      const std::string text = drawn_text();
      EXPECT_NE(text.find(c.code + loc(c.said)), std::string::npos) << text;
      u.message = c.other;
      u.cause = c.other_cause;
      const std::string generic = update_view(u, loc).text;
      EXPECT_EQ(text.find(generic), std::string::npos) << generic;
    }
    running.quit();
  }
  fs::remove_all(base);
}

TEST_F(FrontEnd, NewGamePicksMapsInRowsOfThree) {
  struct Case {
    std::vector<const char*> names;
    int click;  // -1 none
    const char* picked;
  };
  const Case cases[] = {
      {{}, -1, ""},
      {{"a"}, 0, "a"},
      {{"a", "b", "c"}, 2, "c"},
      {{"a", "b", "c", "d"}, 3, "d"},  // the 4th opens the second line
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.names.size());
    app_->screen = SCREEN_NEW_GAME;
    app_->maps = maps(c.names);
    app_->new_game_map.clear();
    frame();
    if (c.click >= 0) click_map(c.click);
    EXPECT_EQ(app_->new_game_map, c.picked);
  }
}

TEST_F(FrontEnd, NewGameFindsTheLastPickByNameAndFallsBackToTheFirst) {
  app_->screen = SCREEN_NEW_GAME;
  app_->maps = maps({"a", "b", "c"});
  frame();
  click_map(1);
  EXPECT_EQ(app_->new_game_map, "b");
  app_->maps = maps({"c", "b", "a"});  // the list changed order
  frame();
  EXPECT_EQ(app_->new_game_map, "b");
  app_->maps = maps({"c", "a"});  // and lost the map
  frame();
  EXPECT_EQ(app_->new_game_map, "c");
}

TEST_F(FrontEnd, NewGameSidesAndBotStepperWriteTheCvarsBack) {
  app_->screen = SCREEN_NEW_GAME;
  app_->maps = maps({"a"});
  run("cl_team 1; bot_runners 0; bot_seekers 31");
  frame();
  click_side(2);
  EXPECT_EQ(cvar("cl_team"), 2);
  click_side(1);
  EXPECT_EQ(cvar("cl_team"), 1);
  click_stepper(0, false);
  EXPECT_EQ(cvar("bot_runners"), 0);  // "-" stops at 0
  click_stepper(0, true);
  EXPECT_EQ(cvar("bot_runners"), 1);
  click_stepper(1, true);
  EXPECT_EQ(cvar("bot_seekers"), 31);  // "+" stops at 31
  click_stepper(1, false);
  EXPECT_EQ(cvar("bot_seekers"), 30);
}

// Vertices of New Game's window in the picked colour inside the button of
// `side` (1 Trolls, 2 Hunters): the filled part of a picked button.
int picked_vertices_in_side(float column, float cell, float row_centre, int side) {
  const ImGuiWindow* w = ImGui::FindWindowByName("##new_game");
  if (!w) return -1;
  const ImU32 picked = ImGui::ColorConvertFloat4ToU32(UI_PICKED);
  const float x0 = column + static_cast<float>(side - 1) * (cell + 8.0f);
  int n = 0;
  for (const ImDrawVert& v : w->DrawList->VtxBuffer) {
    if (v.col == picked && v.pos.x >= x0 && v.pos.x <= x0 + cell && v.pos.y >= row_centre - 23.2f &&
        v.pos.y <= row_centre + 23.2f) {
      ++n;
    }
  }
  return n;
}

TEST_F(FrontEnd, OnlyTheSideOfTheSetupIsLit) {
  app_->maps = maps({"a"});
  ImGui::GetIO().AddMousePosEvent(-FLT_MAX, -FLT_MAX);  // nothing hovered
  const std::pair<int, std::pair<bool, bool>> cases[] = {
      {0, {false, false}}, {1, {true, false}}, {2, {false, true}}, {3, {false, false}}};
  for (const auto& [side, lit] : cases) {
    SCOPED_TRACE(side);
    NewGameSetup setup;
    setup.map = 0;
    setup.side = side;
    ImGui::NewFrame();
    draw_new_game(Localizer("en"), app_->maps, setup);
    ImGui::Render();
    const float row = row_y(map_lines());
    EXPECT_EQ(picked_vertices_in_side(COLUMN, CELL, row, 1) > 0, lit.first);
    EXPECT_EQ(picked_vertices_in_side(COLUMN, CELL, row, 2) > 0, lit.second);
    EXPECT_EQ(setup.side, side);  // drawing alone changes nothing
  }
}

// Each write of the three cvars is seen by a validator that records it; the
// side's validator also moves both bot counts, as anything run by a write may,
// so that all three differ from the screen's setup in that one frame.
std::vector<std::string>* g_writes = nullptr;
Cvar* g_seekers = nullptr;
Cvar* g_runners = nullptr;
void move_cvar(Cvar* c, const char* text) {
  c->text = text;
  c->value = std::stof(text);
}
const char* record_team(std::string_view proposed, std::string* keep) {
  g_writes->push_back("cl_team " + std::string(proposed));
  move_cvar(g_seekers, "9");
  move_cvar(g_runners, "9");
  *keep = std::string(proposed);
  return nullptr;
}
const char* record_seekers(std::string_view proposed, std::string* keep) {
  g_writes->push_back("bot_seekers " + std::string(proposed));
  *keep = std::string(proposed);
  return nullptr;
}
const char* record_runners(std::string_view proposed, std::string* keep) {
  g_writes->push_back("bot_runners " + std::string(proposed));
  *keep = std::string(proposed);
  return nullptr;
}

TEST_F(FrontEnd, TheSideAndBotCountsAreWrittenBackInTheirOrderOnlyWhenChanged) {
  app_->screen = SCREEN_NEW_GAME;
  app_->maps = maps({"a"});
  run("cl_team 1; bot_seekers 3; bot_runners 4");
  std::vector<std::string> writes;
  g_writes = &writes;
  g_seekers = cvar_find(app_->commands.cvars, "bot_seekers");
  g_runners = cvar_find(app_->commands.cvars, "bot_runners");
  cvar_find(app_->commands.cvars, "cl_team")->validator = record_team;
  g_seekers->validator = record_seekers;
  g_runners->validator = record_runners;
  frame();
  frame();
  EXPECT_TRUE(writes.empty());  // nothing changed: nothing written

  click_side(2);
  const std::vector<std::string> want = {"cl_team 2", "bot_seekers 3", "bot_runners 4"};
  EXPECT_EQ(writes, want);
  EXPECT_EQ(cvar("bot_seekers"), 3);
  EXPECT_EQ(cvar("bot_runners"), 4);
  g_writes = nullptr;
}

TEST_F(FrontEnd, StartBeginsALocalGameOnThePickedMapAndIsDisabledWithoutMaps) {
  app_->screen = SCREEN_NEW_GAME;
  app_->maps.clear();
  frame();
  click_start();
  EXPECT_EQ(app_->screen, SCREEN_NEW_GAME);
  EXPECT_EQ(app_->session, nullptr);

  app_->maps = maps({"a", "b"});
  frame();
  click_map(1);
  app_->commands.log.clear();
  click_start();
  // Without a renderer the map can't open; the line names the map Start chose.
  const bool tried = std::any_of(app_->commands.log.begin(), app_->commands.log.end(), [](const std::string& l) {
    return l.rfind("QM-MAP-01 couldn't start b:", 0) == 0;
  });
  EXPECT_TRUE(tried);
}

}  // namespace
}  // namespace qm::front_end_test
