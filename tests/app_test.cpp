// test labels: threads
// The game program's shell: mode dispatch, the "+" line, the log file, key
// routing, the console commands, installed maps and, on a real window under
// the test's X server, start-up, window modes and the backend chosen.
#include "app/app.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/config_files.h"
#include "core/game_rule_cvars.h"
#include "core/placeholder_commands.h"
#include "core/platform.h"
#include "tests/app_window.h"
#include "tests/log_catch.h"

namespace qm::app_test {
namespace {

using namespace test::app;

TEST(AppModes, OnlyWholeArgumentsChooseADiagnosticMode) {
  struct Case {
    std::vector<std::string> args;
    const char* mode;  // null: the game
  };
  const Case cases[] = {
      {{"quellmar"}, nullptr},
      {{"quellmar", "--selftest"}, "--selftest"},
      {{"quellmar", "--gpubench", "--selftest"}, "--gpubench"},
      {{"quellmar", "+map", "x", "--selftest"}, "--selftest"},
      {{"quellmar", "--selftest=1"}, nullptr},
      {{"quellmar", "--selftests"}, nullptr},
      {{"quellmar", "-selftest"}, nullptr},
      {{"quellmar", "--windowed"}, nullptr},
  };
  for (const Case& c : cases) {
    Args a(c.args);
    const char* mode = app_mode_argument(a.argc(), a.data());
    EXPECT_STREQ(mode ? mode : "game", c.mode ? c.mode : "game") << a.words.back();
  }
}

TEST(AppStartLine, PlusArgumentsBecomeOneConsoleLine) {
  struct Case {
    std::vector<std::string> args;
    const char* line;
  };
  const Case cases[] = {
      {{}, ""},
      {{"--windowed", "+map", "jungle_village", "+sensitivity", "3"}, "map \"jungle_village\";sensitivity \"3\""},
      {{"jungle_village", "+map", "jungle_village"}, "map \"jungle_village\""},
      {{"+sensitivity", "-1"}, "sensitivity"},
      {{"+map", "jungle_village", "+bot_add_seeker", "2"}, "map \"jungle_village\";bot_add_seeker \"2\""},
      {{"+echo", ""}, "echo \"\""},
      {{"", "+echo"}, "echo"},
      {{"+echo", "a\"b"}, "echo \"a\"b\""},
      {{"++forward"}, "+forward"},
      {{"+quit", "--windowed", "x"}, "quit \"x\""},
  };
  for (const Case& c : cases) {
    std::vector<std::string> words = {"quellmar"};
    words.insert(words.end(), c.args.begin(), c.args.end());
    Args a(words);
    EXPECT_EQ(build_plus_line(a.argc(), a.data()), c.line);
  }
}

TEST(AppLogFile, EveryLineIsFlushedChainedAndLeavesTheErrorText) {
  clear_user_dir();
  std::vector<std::string> seen;
  SDL_LogOutputFunction saved_fn = nullptr;
  void* saved_data = nullptr;
  SDL_GetLogOutputFunction(&saved_fn, &saved_data);
  SDL_SetLogOutputFunction(
      [](void* data, int, SDL_LogPriority, const char* message) {
        static_cast<std::vector<std::string>*>(data)->push_back(message);
      },
      &seen);
  {
    std::ofstream old(user_dir() + "quellmar.log");
    old << "a line of the previous start\n";
  }
  LogFile log;
  log_file_open(log);
  ASSERT_GE(log.file, 0);
  SDL_SetError("the caller's error");
  SDL_Log("Window: %d x %d pixels%s", 1600, 900, " (windowed)");
  EXPECT_STREQ(SDL_GetError(), "the caller's error");
  // Readable while the file is still open: each line is flushed, after
  // the copy's process id; the hook before gets the line as logged.
  const std::string mark = "[" + std::to_string(::getpid()) + "] ";
  EXPECT_EQ(read_all(user_dir() + "quellmar.log"), mark + "Window: 1600 x 900 pixels (windowed)\n");
  log_file_close(log);
  SDL_Log("after the close");
  EXPECT_EQ(seen, (std::vector<std::string>{"Window: 1600 x 900 pixels (windowed)", "after the close"}));
  EXPECT_EQ(read_all(user_dir() + "quellmar.log"), mark + "Window: 1600 x 900 pixels (windowed)\n");
  SDL_SetLogOutputFunction(saved_fn, saved_data);
}

TEST(AppLogFile, AnUnwritableFolderStillReachesThePreviousHook) {
  std::vector<std::string> seen;
  SDL_LogOutputFunction saved_fn = nullptr;
  void* saved_data = nullptr;
  SDL_GetLogOutputFunction(&saved_fn, &saved_data);
  SDL_SetLogOutputFunction(
      [](void* data, int, SDL_LogPriority, const char* message) {
        static_cast<std::vector<std::string>*>(data)->push_back(message);
      },
      &seen);
  LogFile log;
  log.previous = nullptr;
  SDL_GetLogOutputFunction(&log.previous, &log.previous_data);
  SDL_SetLogOutputFunction(log_to_file, &log);  // as log_file_open leaves it when the file won't open
  SDL_SetError("kept");
  SDL_Log("QM-BOOT-04 couldn't open %squellmar.log: %s", "/nowhere/", "denied");
  EXPECT_STREQ(SDL_GetError(), "kept");
  log_file_close(log);
  SDL_SetLogOutputFunction(saved_fn, saved_data);
  EXPECT_EQ(seen, std::vector<std::string>{"QM-BOOT-04 couldn't open /nowhere/quellmar.log: denied"});
}

// A log hook that keeps what reaches it, installed for a test's time.
struct SeenLines {
  std::vector<std::string> lines;
  SDL_LogOutputFunction saved_fn = nullptr;
  void* saved_data = nullptr;
  SeenLines() {
    SDL_GetLogOutputFunction(&saved_fn, &saved_data);
    SDL_SetLogOutputFunction(
        [](void* data, int, SDL_LogPriority, const char* message) {
          static_cast<std::vector<std::string>*>(data)->push_back(message);
        },
        &lines);
  }
  ~SeenLines() { SDL_SetLogOutputFunction(saved_fn, saved_data); }
};

// Another copy of the game that runs and writes to the log: it holds it
// shared, as log_file_open leaves it, and adds its lines at the end.
struct RunningCopy {
  int fd = -1;
  RunningCopy() {
    fd = ::open((user_dir() + "quellmar.log").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd >= 0 && ::flock(fd, LOCK_SH) != 0) {
      ::close(fd);
      fd = -1;
    }
  }
  ~RunningCopy() { quit(); }
  void quit() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
  void line(const std::string& text) {
    const std::string bytes = text + "\n";
    ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
};

// Copies of the game running at once share one log: a start beside a
// running copy adds to what it wrote, their lines whole one after another,
// each after its copy's process id, and the first start with no copy running
// begins the log anew. A start anew after a put-back goes on with the log of
// the start before it.
TEST(AppLogFile, CopiesRunningAtOnceShareTheLogWhole) {
  clear_user_dir();
  const std::string mark = "[" + std::to_string(::getpid()) + "] ";
  SeenLines seen;
  const std::string path = user_dir() + "quellmar.log";
  // Whether a start now would find a copy running.
  const auto held = [&] {
    const int probe = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    const bool taken = probe >= 0 && ::flock(probe, LOCK_EX | LOCK_NB) != 0;
    if (probe >= 0) ::close(probe);
    return taken;
  };
  RunningCopy first;
  ASSERT_GE(first.fd, 0);
  first.line("[1] the first copy's start");
  LogFile log;
  log_file_open(log);
  ASSERT_GE(log.file, 0);
  SDL_Log("the second copy's start");
  first.line("[1] the first copy, later");
  first.quit();
  EXPECT_TRUE(held()) << "the second copy runs, and a start beside it would begin the log anew";
  SDL_Log("the second copy, after the first quit");
  log_file_close(log);
  EXPECT_FALSE(held());
  EXPECT_EQ(read_all(path), "[1] the first copy's start\n" + mark + "the second copy's start\n" +
                                "[1] the first copy, later\n" + mark + "the second copy, after the first quit\n");

  // No copy runs any more: the next start's log is its own.
  log_file_open(log);
  ASSERT_GE(log.file, 0);
  SDL_Log("the third start");
  log_file_close(log);
  EXPECT_EQ(read_all(path), mark + "the third start\n");

  ASSERT_EQ(::setenv(UPDATE_RESTART_VARIABLE, "1", 1), 0);
  log_file_open(log);
  ::unsetenv(UPDATE_RESTART_VARIABLE);
  SDL_Log("started anew");
  log_file_close(log);
  EXPECT_EQ(read_all(path), mark + "the third start\n" + mark + "started anew\n");
  EXPECT_TRUE(std::find(seen.lines.begin(), seen.lines.end(), "started anew") != seen.lines.end());
}

// What stands at the log's name and isn't a regular file is neither written
// through, created, nor waited on: one QM-BOOT-04 line, and the game plays on
// without a log file.
TEST(AppLogFile, WhatIsntAFileIsNeitherFollowedNorWaitedOn) {
  const std::string path = user_dir() + "quellmar.log";
  const std::string elsewhere = user_dir() + "elsewhere.txt";
  const std::string failed = "QM-BOOT-04 couldn't open " + user_dir() + "quellmar.log: not a regular file";
  struct Case {
    const char* what;
    std::function<void()> make;
  };
  int reader = -1;
  const Case cases[] = {
      {"a link to a file", [&] { fs::create_symlink(elsewhere, path); }},
      {"a link to nothing", [&] {
         fs::remove(elsewhere);
         fs::create_symlink(elsewhere, path);
       }},
      {"a folder", [&] { fs::create_directory(path); }},
      {"a fifo that is read", [&] {
         ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0);
         reader = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
         ASSERT_GE(reader, 0);
       }},
      {"a fifo nobody reads", [&] { ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0); }},
  };
  for (const Case& c : cases) {
    clear_user_dir();
    { std::ofstream(elsewhere) << "the player's"; }
    c.make();
    SeenLines seen;
    LogFile log;
    log_file_open(log);
    SDL_Log("a line of the game");
    const bool opened = log.file >= 0;
    log_file_close(log);
    EXPECT_FALSE(opened) << c.what;
    EXPECT_EQ(seen.lines, (std::vector<std::string>{failed, "a line of the game"})) << c.what;
    if (std::string(c.what) == "a link to nothing") {
      EXPECT_FALSE(fs::exists(elsewhere)) << c.what;
    } else {
      EXPECT_EQ(read_all(elsewhere), "the player's") << c.what;
    }
    if (reader >= 0) {
      char byte = 0;
      EXPECT_LT(::read(reader, &byte, 1), 1) << c.what << ": written into";
      ::close(reader);
      reader = -1;
    }
  }
  clear_user_dir();
}

// The shell without a window: the command system with everything start-up
// registers, for the key and command tables.
class AppShell : public ::testing::Test {
 protected:
  void SetUp() override {
    command_system_init(app_.commands);
    app_.cvars = register_client_cvars(app_.commands);
    register_game_rule_cvars(app_.commands.cvars);
    app_.mp_thirdperson = cvar_find(app_.commands.cvars, "mp_thirdperson");
    binds_register_commands(app_.commands, app_.binds);
    buttons_register_commands(app_.commands, app_.buttons);
    register_placeholder_commands(app_.commands);
    register_app_commands(app_);
    run("bind w +forward; bind ESCAPE togglemenu; bind ` toggleconsole; bind m chooseteam; bind x \"togglemenu; echo hi\"");
    app_.commands.log.clear();
  }
  void run(const std::string& line) { command_execute(app_.commands, line); }
  bool forward_down() const { return app_.buttons.buttons[BUTTON_FORWARD].down != 0; }

  App app_;
};

TEST_F(AppShell, KeysActOnlyInPlayAndReleaseEverywhere) {
  struct Case {
    const char* state;
    int32_t screen;
    bool pause, character, settings, console, chat;
    bool press_acts;
  };
  const Case cases[] = {
      {"playing", SCREEN_GAME, false, false, false, false, false, true},
      {"main menu", SCREEN_MAIN_MENU, false, false, false, false, false, false},
      {"new game", SCREEN_NEW_GAME, false, false, false, false, false, false},
      {"pause menu", SCREEN_GAME, true, false, false, false, false, false},
      {"character menu", SCREEN_GAME, false, true, false, false, false, false},
      {"settings", SCREEN_GAME, false, false, true, false, false, false},
      {"console", SCREEN_GAME, false, false, false, true, false, false},
      {"chat", SCREEN_GAME, false, false, false, false, true, false},
  };
  for (const Case& c : cases) {
    buttons_release_all(app_.buttons);
    app_.screen = c.screen;
    app_.pause_menu = c.pause;
    app_.character_menu = c.character;
    app_.settings_open = c.settings;
    app_.console.open = c.console;
    app_.chat_open = c.chat;
    handle_key(app_, KEY_W, true);
    EXPECT_EQ(forward_down(), c.press_acts) << c.state;
    // A hold from before the overlay opened is let go whatever the state.
    kbutton_down(app_.buttons.buttons[BUTTON_FORWARD], KEY_W);
    handle_key(app_, KEY_W, false);
    EXPECT_FALSE(forward_down()) << c.state;
  }
  handle_key(app_, -1, true);  // an unmapped key
  handle_key(app_, KEY_CODE_COUNT, true);
}

TEST_F(AppShell, ToggleKeysWorkInEveryStateAndOnlyWhenExact) {
  app_.screen = SCREEN_GAME;
  app_.console.open = true;
  handle_key(app_, KEY_GRAVE, true);
  EXPECT_FALSE(app_.console.open);
  handle_key(app_, KEY_GRAVE, false);  // a release toggles nothing
  EXPECT_FALSE(app_.console.open);

  // Escape: the pause menu opens and closes with the same key.
  handle_key(app_, KEY_ESCAPE, true);
  EXPECT_TRUE(app_.pause_menu);
  handle_key(app_, KEY_ESCAPE, true);
  EXPECT_FALSE(app_.pause_menu);

  // The character menu's own key closes it, unless the console is open.
  app_.character_menu = true;
  app_.console.open = true;
  handle_key(app_, KEY_M, true);
  EXPECT_TRUE(app_.character_menu);
  app_.console.open = false;
  handle_key(app_, KEY_M, true);
  EXPECT_FALSE(app_.character_menu);

  // A bind that holds togglemenu among other commands is an ordinary bind.
  app_.pause_menu = true;
  handle_key(app_, KEY_X, true);
  EXPECT_TRUE(app_.pause_menu);
  EXPECT_FALSE(log_has(app_.commands, "hi"));
}

TEST_F(AppShell, EscapeClosesTheTopmostThingFirst) {
  struct Step {
    const char* what;
    bool console, chat, settings, character, buy, pause;
    int32_t screen;
  };
  app_.screen = SCREEN_GAME;
  app_.console.open = true;
  app_.chat_open = true;
  app_.settings_open = true;
  app_.character_menu = true;
  app_.buy_menu = true;
  const Step steps[] = {
      {"console", false, true, true, true, true, false, SCREEN_GAME},
      {"chat", false, false, true, true, true, false, SCREEN_GAME},
      {"settings", false, false, false, true, true, false, SCREEN_GAME},
      {"character menu", false, false, false, false, true, false, SCREEN_GAME},
      {"buy menu", false, false, false, false, false, false, SCREEN_GAME},
      {"pause opens", false, false, false, false, false, true, SCREEN_GAME},
      {"pause closes", false, false, false, false, false, false, SCREEN_GAME},
  };
  for (const Step& s : steps) {
    run("togglemenu");
    EXPECT_EQ(app_.console.open, s.console) << s.what;
    EXPECT_EQ(app_.chat_open, s.chat) << s.what;
    EXPECT_EQ(app_.settings_open, s.settings) << s.what;
    EXPECT_EQ(app_.character_menu, s.character) << s.what;
    EXPECT_EQ(app_.buy_menu, s.buy) << s.what;
    EXPECT_EQ(app_.pause_menu, s.pause) << s.what;
  }
  app_.screen = SCREEN_NEW_GAME;
  run("togglemenu");
  EXPECT_EQ(app_.screen, SCREEN_MAIN_MENU);
  run("togglemenu");  // the main menu with nothing open: nothing
  EXPECT_EQ(app_.screen, SCREEN_MAIN_MENU);
  EXPECT_FALSE(app_.pause_menu);
  app_.screen = SCREEN_RANKED;
  run("togglemenu");
  EXPECT_EQ(app_.screen, SCREEN_MAIN_MENU);
}

TEST_F(AppShell, CommandsWithoutAMapAnswerAndChangeNothingElse) {
  struct Case {
    const char* line;
    std::vector<std::string> answer;
  };
  app_.maps = {{"alpha", "Alpha", "/nowhere/alpha.map"}, {"beta_ridge", "Beta ridge", "/nowhere/beta_ridge.map"}};
  const Case cases[] = {
      {"map", {"usage: map <name>"}},
      {"map Alpha", {"map: no map named Alpha"}},
      {"maps", {"alpha", "beta_ridge"}},
      {"mark 1 2 3", {"mark: no map running"}},
      {"marks", {"marks: no map running"}},
      {"getpos", {"getpos: no map running"}},
      {"slot1; slot10; lastinv; invnext; invprev; buymenu; messagemode; messagemode2", {}},
      {"firstperson", {}},
  };
  for (const Case& c : cases) {
    app_.commands.log.clear();
    run(c.line);
    EXPECT_EQ(std::vector<std::string>(app_.commands.log.begin(), app_.commands.log.end()), c.answer) << c.line;
  }
  EXPECT_FALSE(app_.buy_menu);
  EXPECT_FALSE(app_.chat_open);
  EXPECT_EQ(app_.screen, SCREEN_MAIN_MENU);
}

TEST_F(AppShell, CommandEffects) {
  run("+strafe");
  EXPECT_TRUE(app_.strafe_held);
  run("-strafe");
  EXPECT_FALSE(app_.strafe_held);
  run("+showscores");
  EXPECT_TRUE(app_.scores_held);
  run("-showscores");
  EXPECT_FALSE(app_.scores_held);
  run("vid_restart");
  EXPECT_TRUE(app_.renderer_restart);

  run("toggleconsole");
  EXPECT_TRUE(app_.console.open);
  EXPECT_TRUE(app_.console.focus_input);
  run("toggleconsole");
  EXPECT_FALSE(app_.console.open);
  EXPECT_FALSE(app_.console.focus_input);
  run("con_enable 0; toggleconsole");
  EXPECT_FALSE(app_.console.open);

  // Third person: allowed by default, refused when the server says no; the
  // first person is always allowed.
  run("thirdperson");
  EXPECT_EQ(app_.cvars.cl_thirdperson->text, "1");
  run("thirdperson_toggle");
  EXPECT_EQ(app_.cvars.cl_thirdperson->text, "0");
  run("thirdperson_toggle");
  EXPECT_EQ(app_.cvars.cl_thirdperson->text, "1");
  run("firstperson; mp_thirdperson 0");
  app_.commands.log.clear();
  run("thirdperson; thirdperson_toggle");
  EXPECT_EQ(app_.cvars.cl_thirdperson->text, "0");
  EXPECT_EQ(std::vector<std::string>(app_.commands.log.begin(), app_.commands.log.end()),
            std::vector<std::string>(2, "QM-UI-02 third person is off on this server (mp_thirdperson 0)"));

  // While an update must be installed, no map starts.
  app_.updater.stage = UPDATER_CHECKING;
  app_.commands.log.clear();
  run("map; map alpha");
  EXPECT_EQ(std::vector<std::string>(app_.commands.log.begin(), app_.commands.log.end()),
            std::vector<std::string>(2, "QM-UPD-06 update Quellmar first: the main menu has it"));
  app_.updater.stage = UPDATER_OFF;

  // disconnect with nothing running still goes back to the main menu.
  app_.screen = SCREEN_NEW_GAME;
  app_.settings_open = true;
  run("disconnect");
  EXPECT_EQ(app_.screen, SCREEN_MAIN_MENU);
  EXPECT_FALSE(app_.settings_open);

  run("quit");
  EXPECT_FALSE(app_.running);
  app_.running = true;
  run("exit");
  EXPECT_FALSE(app_.running);
}

TEST_F(AppShell, TheRegisteredCommandsAndTheirHelp) {
  struct Case {
    const char* name;
    const char* help;
  };
  const Case cases[] = {
      {"quit", "exit the game"},
      {"togglemenu", "open/close the menu (ESC)"},
      {"toggleconsole", "open/close the console (` key)"},
      {"map", "map <name> starts a map on the local server"},
      {"disconnect", "leave the current map (and the server, online)"},
      {"buymenu", "open/close the buy menu (B); then a number key buys"},
      {"slot10", "close the buy menu (0)"},
      {"lastinv", "back to the inventory slot selected before (Q)"},
      {"maps", "list installed maps"},
      {"marks", "list the marked places"},
      {"vid_restart", "restart the renderer with the current r_backend (the map keeps running)"},
      {"thirdperson_toggle", "switch between first and third person (C); spectating: the next spectator camera"},
      // ESC over a demo opens the menu, as the demo bar says.
      {"playdemo",
       "playdemo <name> watches a demo: Space pauses, Left/Right 10 s, Up/Down the speed, ESC the menu (leave there)"},
  };
  for (const Case& c : cases) {
    const auto it = app_.commands.commands.find(c.name);
    ASSERT_NE(it, app_.commands.commands.end()) << c.name;
    EXPECT_EQ(it->second.help, c.help) << c.name;
    EXPECT_FALSE(it->second.cheat) << c.name;
  }
  for (const char* name : {"exit", "chooseteam", "messagemode", "messagemode2", "+strafe", "-strafe", "+showscores",
                           "-showscores", "slot1", "slot2", "slot3", "slot4", "invnext", "invprev", "mark", "getpos",
                           "thirdperson", "firstperson"}) {
    EXPECT_NE(app_.commands.commands.find(name), app_.commands.commands.end()) << name;
  }
}

// The correction is measured twice a second: a drift too small to show in
// the line's two decimals says nothing new and is not repeated.
TEST_F(AppShell, TheTimerCorrectionLineRepeatsOnlyWhenItSaysSomethingNew) {
  ClockCorrection& c = app_.clock.correction;
  app_.clock.enabled = true;
  struct Step {
    bool active;
    double factor;
    const char* said;  // null: nothing new
  };
  const Step steps[] = {
      {true, 0.5, "QM-BOOT-06 this PC's timer runs 2.00x real time (measured against the sound card): the game "
                  "clock is corrected"},
      {true, 0.5, nullptr},
      {true, 0.501, nullptr},
      {true, 0.499, nullptr},
      {true, 0.25, "QM-BOOT-06 this PC's timer runs 4.00x real time (measured against the sound card): the game "
                   "clock is corrected"},
      {false, 1.0, "QM-BOOT-06 this PC's timer runs at real speed again: no correction"},
      {false, 1.0, nullptr},
      {true, 0.5, "QM-BOOT-06 this PC's timer runs 2.00x real time (measured against the sound card): the game "
                  "clock is corrected"},
  };
  for (const Step& step : steps) {
    app_.commands.log.clear();
    c.active = step.active;
    c.factor = step.factor;
    app_report_clock_correction(app_);
    if (step.said) {
      EXPECT_EQ(app_.commands.log, std::deque<std::string>{step.said}) << step.factor;
    } else {
      EXPECT_TRUE(app_.commands.log.empty()) << step.factor << ": " << app_.commands.log.front();
    }
  }
}

TEST(AppMaps, ListedByNameWithTitles) {
  const fs::path dir = fs::temp_directory_path() / ("qm_app_maps_" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  for (const char* file : {"b.map", "a_b.map", "a.map", "town_square.map", "9lives.map", "Big_Top.map", "notes.txt",
                           "a.map.bak"}) {
    std::ofstream(dir / file) << "{}";
  }
  const std::vector<MapEntry> maps = list_maps_in(dir.string());
  struct Want {
    const char* name;
    const char* title;
  };
  const Want want[] = {{"9lives", "9lives"}, {"Big_Top", "Big Top"}, {"a", "A"},
                       {"a_b", "A b"},       {"b", "B"},             {"town_square", "Town square"}};
  ASSERT_EQ(maps.size(), std::size(want));
  for (size_t i = 0; i < maps.size(); ++i) {
    EXPECT_EQ(maps[i].name, want[i].name);
    EXPECT_EQ(maps[i].title, want[i].title);
    EXPECT_EQ(maps[i].path, dir.string() + "/" + want[i].name + ".map");
  }
  EXPECT_TRUE(list_maps_in((dir / "missing").string()).empty());
  fs::remove_all(dir);
}

TEST_F(AppWindow, StartsIntoTheMainMenuAfterTheConfigChain) {
  {
    std::ofstream(user_dir() + "config.cfg") << "sensitivity 4\nbind h \"echo from config\"\n";
    std::ofstream(user_dir() + "autoexec.cfg") << "sensitivity 5\n";
  }
  start({"+echo", "plus line", "+sensitivity"});
  EXPECT_NE(app_->window, nullptr);
  EXPECT_EQ(app_->screen, SCREEN_MAIN_MENU);
  EXPECT_TRUE(app_->running);
  EXPECT_FALSE(app_->commands.startup);
  EXPECT_EQ(app_->binds[KEY_W], "+forward");  // the shipped defaults
  EXPECT_EQ(app_->binds[11], "echo from config");
  EXPECT_EQ(app_->cvars.sensitivity->text, "5");  // autoexec.cfg last
  EXPECT_EQ(app_->cvars.cl_cfg_version->value, 49.0f);
  EXPECT_EQ(app_->updater.stage, UPDATER_OFF);
  EXPECT_EQ(app_->version_text, "0.1.0 (Milestone 1)");
  EXPECT_EQ(lines_starting("Window: "), 1) << all_lines();  // its size: WindowsStandWhollyOnTheScreen
  EXPECT_EQ(lines_starting("Updates: off (a build from the repo)"), 1) << all_lines();
  // The banner, then the "+" line's own answers.
  const std::deque<std::string>& log = app_->commands.log;
  const auto banner = std::find(log.begin(), log.end(), "Quellmar 0.1.0 (Milestone 1) \xE2\x80\x94 ` toggles this console");
  ASSERT_NE(banner, log.end()) << log_text(app_->commands);
  ASSERT_NE(banner + 1, log.end());
  EXPECT_EQ(banner[1], "Renderer: Vulkan on " + app_->renderer.gpu_name);
  ASSERT_NE(banner + 2, log.end());
  EXPECT_EQ(banner[2], "plus line");
  frames(2);
  EXPECT_EQ(app_->frame_stats.count, 2u);
}

TEST_F(AppWindow, ABackendChangedOnTheCommandLineRestartsTheRendererAtOnce) {
  start({"+r_backend", "auto"});  // the value it has: nothing to restart
  EXPECT_FALSE(app_->renderer_restart);
  shutdown(*app_);
  renew();
  start({"+r_backend", "vulkan"});
  EXPECT_TRUE(app_->renderer_restart);
  frames(1);
  EXPECT_FALSE(app_->renderer_restart);
  EXPECT_TRUE(log_has(app_->commands, "vid_restart: Vulkan on " + app_->renderer.gpu_name)) << log_text(app_->commands);
}

TEST_F(AppWindow, ShutdownBeforeTheConfigChainKeepsThePlayersConfig) {
  const std::string mine = "sensitivity \"7\"\nbind \"w\" \"+forward\"\n";
  std::ofstream(user_dir() + "config.cfg") << mine;
  shutdown(*app_);  // as after SDL_Init failed
  app_.reset();
  EXPECT_EQ(read_all(user_dir() + "config.cfg"), mine);
  renew();
  start();
  shutdown(*app_);
  app_.reset();
  EXPECT_NE(read_all(user_dir() + "config.cfg").find("sensitivity \"7\""), std::string::npos);
  EXPECT_NE(read_all(user_dir() + "config.cfg").find("unbindall"), std::string::npos);
}

TEST_F(AppWindow, AHiddenWindowSilencesTheGameOnlyWhenAskedTo) {
  start();
  ASSERT_NE(app_->sounds.mixer.stream, nullptr) << "no audio device";
  ASSERT_NE(app_->music.stream, nullptr) << "no menu music";
  const SDL_AudioDeviceID mixer = SDL_GetAudioStreamDevice(app_->sounds.mixer.stream);
  const SDL_AudioDeviceID music = SDL_GetAudioStreamDevice(app_->music.stream);
  SDL_HideWindow(app_->window);
  SDL_SyncWindow(app_->window);
  run("snd_mute_losefocus 0");
  frames(1);
  EXPECT_EQ(SDL_GetAudioDeviceGain(mixer), 1.0f);
  EXPECT_EQ(SDL_GetAudioDeviceGain(music), 1.0f);
  run("snd_mute_losefocus 1");
  frames(1);
  EXPECT_EQ(SDL_GetAudioDeviceGain(mixer), 0.0f);
  EXPECT_EQ(SDL_GetAudioDeviceGain(music), 0.0f);
  SDL_ShowWindow(app_->window);
  SDL_RaiseWindow(app_->window);
  SDL_SyncWindow(app_->window);
  run("snd_mute_losefocus 0");  // whatever the focus is now, the sound is back
  frames(1);
  EXPECT_EQ(SDL_GetAudioDeviceGain(mixer), 1.0f);
  EXPECT_EQ(SDL_GetAudioDeviceGain(music), 1.0f);
}

TEST_F(AppWindow, TheFrameCapFollowsTheScreen) {
  start();
  struct Case {
    const char* what;
    int32_t screen;
    bool pause;
    const char* fps_max;
    const char* fps_max_menu;
    uint64_t period;
  };
  const Case cases[] = {
      {"in a game", SCREEN_GAME, false, "100", "120", 10'000'000},
      {"paused", SCREEN_GAME, true, "100", "120", 8'333'333},
      {"main menu", SCREEN_MAIN_MENU, false, "100", "60", 16'666'666},
      {"new game", SCREEN_NEW_GAME, false, "30", "10", 100'000'000},
      {"uncapped", SCREEN_GAME, false, "0", "120", 0},
      {"in a game at 333", SCREEN_GAME, false, "333", "120", 3'003'003},
      // Below one frame a second a frame would be held for minutes or days.
      {"a game capped below 1", SCREEN_GAME, false, "0.00001", "120", 1'000'000'000},
  };
  for (const Case& c : cases) {
    app_->screen = c.screen;
    app_->pause_menu = c.pause;
    run(std::string("fps_max ") + c.fps_max + "; fps_max_menu " + c.fps_max_menu);
    EXPECT_EQ(frame_cap_period_ns(*app_), c.period) << c.what;
  }
  // The cap holds the frames apart: at 20 a second, five frames take at
  // least four periods.
  app_->screen = SCREEN_MAIN_MENU;
  app_->pause_menu = false;
  run("fps_max_menu 20");
  frames(1);
  const uint64_t start_ns = SDL_GetTicksNS();
  frames(5);
  EXPECT_GE(SDL_GetTicksNS() - start_ns, 4u * 50'000'000u);
}

TEST_F(AppWindow, WindowModesFollowRMode) {
  start();
  frames(1);
  EXPECT_EQ(app_->cvars.r_mode->text, "fullscreen");  // --windowed chose the window; r_mode stays as saved
  EXPECT_EQ(app_->window_mode, "windowed");
  EXPECT_TRUE(app_->windowed);
  // So the game an update's end starts again is given it too.
  EXPECT_EQ(app_->updater.setup.relaunch_options, std::vector<std::string>{"--windowed"});
  int w = 0;
  int h = 0;
  SDL_SetWindowSize(app_->window, 800, 600);
  SDL_SyncWindow(app_->window);
  run("r_mode fullscreen_typo");  // refused: the window stays
  frames(1);
  EXPECT_TRUE(app_->windowed);
  run("r_mode windowed");
  frames(1);
  EXPECT_EQ(lines_starting("Window: windowed"), 0) << all_lines();  // already windowed
  run("r_mode fullscreen");
  frames(1);
  SDL_SyncWindow(app_->window);
  EXPECT_FALSE(app_->windowed);
  EXPECT_EQ(lines_starting("Window: fullscreen"), 1) << all_lines();
  // The test's X server has no window manager to carry the switch out: what
  // the game asked for is checked, not the window's new size.
  run("r_mode windowed");
  frames(1);
  SDL_SyncWindow(app_->window);
  EXPECT_TRUE(app_->windowed);
  EXPECT_FALSE(SDL_GetWindowFlags(app_->window) & SDL_WINDOW_FULLSCREEN);
  SDL_GetWindowSize(app_->window, &w, &h);
  const SDL_Rect place = app_windowed_place(*app_);  // nothing saved yet: the default size on this screen
  EXPECT_EQ(w, place.w);
  EXPECT_EQ(h, place.h);
  EXPECT_EQ(lines_starting("Window: windowed"), 1) << all_lines();
}

// After a --windowed start r_mode still holds "fullscreen"; setting it to
// that, whichever way, is asking for fullscreen, and nothing else is.
TEST_F(AppWindow, SettingFullscreenAfterAWindowedStartGoesFullscreen) {
  struct Case {
    const char* way;
    std::function<void()> set;
  };
  const Case cases[] = {
      {"console", [this] { run("r_mode fullscreen"); }},
      {"Settings button",
       [this] {
         MenuResult r;
         r.action = SETTINGS_SET;
         r.text = "r_mode";
         r.text2 = "fullscreen";
         settings_do(*app_, r);
       }},
      {"config",
       [this] {
         std::ofstream(user_dir() + "display.cfg") << "r_mode \"fullscreen\"\n";
         run("exec display.cfg");
       }},
  };
  for (const Case& c : cases) {
    if (started_) {
      shutdown(*app_);
      clear_user_dir();
      renew();
    }
    start();
    frames(2);
    ASSERT_TRUE(app_->windowed) << c.way;  // no set yet: the window stays as it started
    clear_lines();
    c.set();
    frames(1);
    EXPECT_FALSE(app_->windowed) << c.way;
    EXPECT_EQ(app_->window_mode, "fullscreen") << c.way;
    EXPECT_EQ(lines_starting("Window: fullscreen"), 1) << c.way << "\n" << all_lines();
  }
}

TEST(AppWindowFit, ALargerWindowShrinksWithItsShapeAndIsCentredInTheArea) {
  struct Case {
    int w, h;
    SDL_Rect area;
    SDL_Rect want;
  };
  const Case cases[] = {
      {1600, 900, {0, 0, 1280, 720}, {0, 0, 1280, 720}},          // the default on a small screen
      {1600, 900, {0, 0, 1280, 1024}, {0, 152, 1280, 720}},       // a squarer screen: the width decides
      {1600, 900, {0, 0, 1024, 768}, {0, 96, 1024, 576}},
      {3000, 1000, {0, 0, 1280, 720}, {0, 147, 1280, 426}},       // a wide saved size
      {700, 1400, {0, 0, 1280, 720}, {460, 0, 360, 720}},         // a tall one: the height decides
      {1600, 900, {0, 32, 1366, 736}, {29, 32, 1308, 736}},     // a panel above the usable area
      {1000, 700, {0, 0, 1280, 720}, {140, 10, 1000, 700}},       // a size that fits is kept
      {1280, 720, {100, 50, 1280, 720}, {100, 50, 1280, 720}},    // exactly the area, on a second screen
  };
  for (const Case& c : cases) {
    const SDL_Rect got = app_window_fit(c.w, c.h, c.area);
    const std::string at = std::to_string(c.w) + "x" + std::to_string(c.h) + " in " + std::to_string(c.area.w) + "x" +
                           std::to_string(c.area.h) + "+" + std::to_string(c.area.x) + "+" + std::to_string(c.area.y);
    EXPECT_EQ(got.x, c.want.x) << at;
    EXPECT_EQ(got.y, c.want.y) << at;
    EXPECT_EQ(got.w, c.want.w) << at;
    EXPECT_EQ(got.h, c.want.h) << at;
  }
}

// On the test's X server (1280 x 720, smaller than the default window) every
// way a windowed window comes: the first start, a vid_restart after the
// window was made larger than the screen, and a switch back from fullscreen.
TEST_F(AppWindow, WindowsStandWhollyOnTheScreen) {
  start();
  SDL_Rect area;
  ASSERT_TRUE(SDL_GetDisplayUsableBounds(SDL_GetPrimaryDisplay(), &area)) << SDL_GetError();
  const auto expect_on_screen = [&](int want_w, int want_h, const char* how) {
    SDL_SyncWindow(app_->window);
    int x = 0;
    int y = 0;
    int w = 0;
    int h = 0;
    SDL_GetWindowPosition(app_->window, &x, &y);
    SDL_GetWindowSize(app_->window, &w, &h);
    const std::string got = std::string(how) + ": " + std::to_string(w) + "x" + std::to_string(h) + " at " +
                            std::to_string(x) + "," + std::to_string(y);
    EXPECT_GE(x, area.x) << got;
    EXPECT_GE(y, area.y) << got;
    EXPECT_LE(x + w, area.x + area.w) << got;
    EXPECT_LE(y + h, area.y + area.h) << got;
    // Shrunk no more than it must: one side fills the area, the shape kept to a pixel.
    EXPECT_TRUE(w == area.w || h == area.h) << got;
    EXPECT_LE(std::abs(static_cast<long long>(w) * want_h - static_cast<long long>(h) * want_w),
              static_cast<long long>(std::max(want_w, want_h)))
        << got;
  };
  if (area.w < 1600 || area.h < 900) expect_on_screen(1600, 900, "first start");
  EXPECT_EQ(lines_starting("Window: 1600 x 900"), area.w < 1600 || area.h < 900 ? 0 : 1) << all_lines();

  SDL_SetWindowSize(app_->window, area.w * 2, area.h);
  SDL_SyncWindow(app_->window);
  run("vid_restart");
  frames(1);
  ASSERT_NE(app_->window, nullptr);
  expect_on_screen(area.w * 2, area.h, "after vid_restart");

  run("r_mode windowed");  // the window already is
  frames(1);
  run("r_mode fullscreen");
  frames(1);
  SDL_SyncWindow(app_->window);
  ASSERT_FALSE(app_->windowed);
  app_->windowed_w = area.w / 2;
  app_->windowed_h = area.h * 3;
  run("r_mode windowed");
  frames(1);
  expect_on_screen(area.w / 2, area.h * 3, "back from fullscreen");
}

TEST_F(AppWindow, AnUnknownBackendStartsAutoAndSaysSo) {
  start();
  run("r_backend vulkn");
  app_->commands.log.clear();
  run("vid_restart");
  frames(1);
  EXPECT_EQ(lines_starting("QM-REN-22 unknown r_backend \"vulkn\": using auto"), 1) << all_lines();
  EXPECT_TRUE(log_has(app_->commands,
                      "QM-REN-22 unknown r_backend \"vulkn\" (auto, d3d12, vulkan, d3d11, opengl, metal): using auto"))
      << log_text(app_->commands);
  EXPECT_TRUE(log_has(app_->commands, "vid_restart: Vulkan on " + app_->renderer.gpu_name));
  EXPECT_EQ(app_->renderer.backend, RenderBackend::VULKAN);
  EXPECT_TRUE(app_->running);
  EXPECT_NE(app_->window, nullptr);
}

}  // namespace
}  // namespace qm::app_test
