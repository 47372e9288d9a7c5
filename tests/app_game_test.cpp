// test labels: threads
// The game program on a real window under the test's X server with a map
// open: maps opened and left, renderer restarts, the chat line, commands in a
// game and the overlays over the HUD.
#include "app/app.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "imgui.h"
#include "server/buying.h"
#include "server/freeze_time.h"
#include "session/hud_frame.h"
#include "tests/app_window.h"
#include "tests/screen_box.h"
#include "tests/settings_frames.h"
#include "ui/settings_screen.h"

namespace qm::app_game_test {
namespace {

using namespace test::app;

TEST_F(AppWindow, VidRestartRebuildsTheRunningMap) {
  start();
  ASSERT_TRUE(open_map(*app_, test_map("open_field")));
  frames(2);
  // The player's own size of the window survives the restart.
  SDL_SetWindowSize(app_->window, 1000, 700);
  SDL_SyncWindow(app_->window);
  SDL_Window* before = app_->window;
  clear_lines();
  run("vid_restart");
  frames(2);
  EXPECT_EQ(lines_starting("Window: 1000 x 700 pixels (windowed)"), 1) << all_lines();
  ASSERT_NE(app_->session, nullptr);
  EXPECT_EQ(app_->screen, SCREEN_GAME);
  EXPECT_EQ(app_->session->renderer, &app_->renderer);
  EXPECT_EQ(app_->session->world.renderer, &app_->renderer);
  EXPECT_NE(app_->session->world.world_vertices, nullptr);
  EXPECT_NE(app_->session->world.world_opaque, nullptr);
  EXPECT_GT(app_->session->world.opaque_count, 0u);
  EXPECT_NE(app_->window, nullptr);
  (void)before;  // a restart makes a new window; SDL may reuse the address
  EXPECT_TRUE(log_has(app_->commands, "vid_restart: Vulkan on " + app_->renderer.gpu_name));
}

// Every picture Dear ImGui holds (the font atlas, the menu's wallpaper and
// logo, the portraits) is on the GPU again after a restart, wherever the
// restart came from and whichever screen shows next.
TEST_F(AppWindow, RendererRestartsKeepTheMenusPicturesAndFont) {
  const auto on_gpu = [](const char* when) {
    const ImVector<ImTextureData*>& textures = ImGui::GetPlatformIO().Textures;
    EXPECT_FALSE(textures.empty()) << when;
    for (const ImTextureData* tex : textures) {
      EXPECT_EQ(tex->Status, ImTextureStatus_OK) << when << ": a " << tex->Width << "x" << tex->Height << " texture";
      EXPECT_NE(tex->GetTexID(), ImTextureID_Invalid) << when << ": a " << tex->Width << "x" << tex->Height << " texture";
    }
  };
  const auto restart_and_draw = [&](const char* when, const std::function<void()>& ask) {
    ask();
    ASSERT_TRUE(app_->renderer_restart) << when;
    frames(2);
    ASSERT_TRUE(app_->running) << when;
    ASSERT_FALSE(app_->renderer_restart) << when;
    on_gpu(when);
  };
  const auto vid_restart = [&] { run("vid_restart"); };
  start();
  frames(2);
  ASSERT_NE(app_->menu_background, nullptr);
  ASSERT_NE(app_->menu_logo, nullptr);
  restart_and_draw("vid_restart in the main menu", vid_restart);
  restart_and_draw("vid_restart again", vid_restart);

  // Settings > Graphics changes that restart the renderer, then back to the menu.
  open_settings(*app_);
  frames(1);
  restart_and_draw("anti-aliasing changed in the settings", [&] {
    MenuResult msaa;
    msaa.action = SETTINGS_SET;
    msaa.text = "r_msaa";
    msaa.text2 = "2";
    msaa.restart = true;
    settings_do(*app_, msaa);
  });
  restart_and_draw("the backend applied in the settings", [&] {
    app_->settings.selected_backend = 0;
    MenuResult apply;
    apply.action = SETTINGS_APPLY_BACKEND;
    settings_do(*app_, apply);
  });
  EXPECT_TRUE(app_->settings_open);
  MenuResult back;
  back.action = SETTINGS_BACK;
  settings_do(*app_, back);
  frames(2);
  on_gpu("the main menu after the settings");

  // In a game with the portraits showing, then left for the menu.
  ASSERT_TRUE(open_map(*app_, test_map("open_field")));
  app_->character_menu = true;
  frames(2);
  ASSERT_NE(app_->portraits.textures[0], nullptr);
  restart_and_draw("vid_restart in a game's character menu", vid_restart);
  app_->character_menu = false;
  restart_and_draw("vid_restart in a game", vid_restart);
  leave_map(*app_);
  frames(2);
  on_gpu("the main menu after the game");
  restart_and_draw("vid_restart in the main menu after the game", vid_restart);
}

TEST_F(AppWindow, OpeningAndLeavingMaps) {
  app_->load_sounds = true;
  start();
  app_->console.open = true;
  // A map that isn't one: the console says why and opens; nothing else moves.
  const fs::path bad = fs::path(user_dir()) / "broken.map";
  std::ofstream(bad) << "{ \"classname\" ";
  app_->view = ViewAngles{10.0f, 20.0f};
  EXPECT_FALSE(open_map(*app_, MapEntry{"broken", "Broken", bad.string()}));
  EXPECT_EQ(app_->session, nullptr);
  EXPECT_EQ(app_->screen, SCREEN_MAIN_MENU);
  EXPECT_EQ(app_->view.yaw, 20.0f);
  ASSERT_FALSE(app_->commands.log.empty());
  EXPECT_EQ(app_->commands.log.back().rfind("QM-MAP-01 couldn't start broken: ", 0), 0u) << app_->commands.log.back();
  EXPECT_FALSE(open_map(*app_, MapEntry{"gone", "Gone", "/nowhere/gone.map"}));
  EXPECT_EQ(app_->commands.log.back(), "QM-MAP-01 couldn't start gone: couldn't read /nowhere/gone.map");
  EXPECT_TRUE(app_->console.open);
  EXPECT_TRUE(app_->console.focus_input);

  // A local game: the bots (whole numbers of them) and the side.
  run("bot_seekers 2.9; bot_runners 1; cl_team 2");
  app_->pause_menu = true;
  kbutton_down(app_->buttons.buttons[BUTTON_JUMP], 44);
  start_map(*app_, test_map("open_field"));
  ASSERT_NE(app_->session, nullptr);
  EXPECT_EQ(app_->screen, SCREEN_GAME);
  EXPECT_FALSE(app_->pause_menu);
  EXPECT_FALSE(app_->console.open);
  EXPECT_EQ(app_->view.pitch, 0.0f);
  EXPECT_FALSE(app_->buttons.buttons[BUTTON_JUMP].down);
  const LocalServer& server = app_->session->server;
  EXPECT_EQ(server.bots.size(), 3u);
  EXPECT_EQ(std::count_if(server.bots.begin(), server.bots.end(), [](const ServerBot& b) { return b.initial_role == BOT_ROLE_SEEKER; }), 2);
  EXPECT_EQ(server.player_team, TEAM_HUNTERS);
  ASSERT_NE(app_->sounds.mixer.stream, nullptr) << "no audio device";
  ASSERT_GE(app_->sounds.clip_of[1], 0);
  ASSERT_GE(app_->sounds.clip_of[2], 0);
  SDL_PauseAudioStreamDevice(app_->sounds.mixer.stream);
  frames(3);
  EXPECT_EQ(lines_starting("Frame stats: "), 0);
  // The pause menu sounds 1 as it opens in a game and 2 as it closes.
  struct Pause {
    const char* what;
    bool open;
    int sound;
  };
  const Pause pauses[] = {{"playing", false, 0},
                          {"the menu opens", true, 1},
                          {"it stays open", true, 0},
                          {"it closes", false, 2}};
  for (const Pause& p : pauses) {
    app_->pause_menu = p.open;
    frames(1);
    EXPECT_EQ(menu_sound_started(), p.sound) << p.what;
  }

  // Another map replaces it: the old one reports its frames first.
  start_map(*app_, test_map("bot_yard"));
  EXPECT_EQ(lines_starting("Frame stats: Vulkan "), 1) << all_lines();
  ASSERT_NE(app_->session, nullptr);
  EXPECT_EQ(session_map_name(*app_->session), "bot_yard");

  app_->pause_menu = true;
  frames(1);
  EXPECT_EQ(menu_sound_started(), 1);
  app_->character_menu = true;
  leave_map(*app_);
  EXPECT_EQ(app_->session, nullptr);
  EXPECT_EQ(app_->screen, SCREEN_MAIN_MENU);
  EXPECT_FALSE(app_->character_menu);
  EXPECT_FALSE(app_->pause_menu);
  // Leaving with the pause menu open sounds neither, and the menus forget it
  // was open: the next game must not start with a closing sound.
  frames(1);
  EXPECT_EQ(menu_sound_started(), 0);
  EXPECT_FALSE(app_->pause_sound_state);
  EXPECT_EQ(lines_starting("Frame stats: Vulkan "), 2) << all_lines();
  leave_map(*app_);  // in the menus: nothing more to end
  EXPECT_EQ(lines_starting("Frame stats: Vulkan "), 2);

  // A map that fails to start while a game runs: the old game is gone, so
  // the player is on the main menu with the console saying why, and Escape
  // opens no pause menu over nothing.
  start_map(*app_, test_map("open_field"));
  ASSERT_NE(app_->session, nullptr);
  app_->pause_menu = true;
  EXPECT_FALSE(open_map(*app_, MapEntry{"broken", "Broken", bad.string()}));
  EXPECT_EQ(app_->session, nullptr);
  EXPECT_EQ(app_->screen, SCREEN_MAIN_MENU);
  EXPECT_FALSE(app_->pause_menu);
  EXPECT_TRUE(app_->console.open);
  EXPECT_EQ(app_->commands.log.back().rfind("QM-MAP-01 couldn't start broken: ", 0), 0u) << app_->commands.log.back();
  app_->console.open = false;
  key(SDL_SCANCODE_ESCAPE, true);
  key(SDL_SCANCODE_ESCAPE, false);
  frames(2);
  EXPECT_FALSE(app_->pause_menu);
  EXPECT_EQ(app_->screen, SCREEN_MAIN_MENU);
}

// The chat line on a running map, typed through Dear ImGui's input queue.
TEST_F(AppWindow, TheChatLineSendsWholeLinesNeverBlanksAndSaysWhenTooFast) {
  start();
  start_map(*app_, test_map("open_field"));
  ASSERT_NE(app_->session, nullptr);
  ImGuiIO& io = ImGui::GetIO();
  auto say = [&](const std::string& text) {
    run("messagemode");
    frames(2);  // the focus asked for is taken on the next frame
    io.AddInputCharactersUTF8(text.c_str());
    frames(1);
    io.AddKeyEvent(ImGuiKey_Enter, true);
    frames(1);
    io.AddKeyEvent(ImGuiKey_Enter, false);
    frames(1);
  };
  auto sent = [&] {
    std::array<ChatMessage, 16> slots{};
    const int n = chat_link_fetch(app_->session.get(), 0, slots);
    std::vector<std::string> out;
    for (int i = 0; i < n; ++i) out.emplace_back(slots[i].text);
    return out;
  };

  say(std::string(127, 'x') + "yz");  // the 128th character can't be typed
  EXPECT_FALSE(app_->chat_open);
  ASSERT_EQ(sent().size(), 1u);
  EXPECT_EQ(sent()[0], std::string(127, 'x'));

  say(" \t  ");
  EXPECT_FALSE(app_->chat_open);  // closed, and nothing sent
  EXPECT_EQ(sent().size(), 1u);

  run("sv_chat_burst 1; sv_chat_interval 60");
  say("one");
  say("two");
  EXPECT_EQ(app_->session->toast, "You're sending chat lines too fast");
}

TEST_F(AppWindow, CommandsInAGame) {
  start();
  run("cl_team 2");
  start_map(*app_, test_map("open_field"));
  ASSERT_NE(app_->session, nullptr);
  record("buy");
  record("use");
  app_->commands.log.clear();

  run("buymenu");
  EXPECT_TRUE(app_->buy_menu);
  run("slot3");  // buys the shop's third row and closes the menu
  EXPECT_FALSE(app_->buy_menu);
  run("buymenu; slot10");
  EXPECT_FALSE(app_->buy_menu);
  Inventory& inventory = app_->session->server.player_inventory;
  run("lastinv");  // no slot before: no command at all
  run("slot2");    // no firework in hand: the hands
  inventory.selected = ITEM_HANDS;  // as the server answers it
  run("invnext");  // a Hunter's free stick on the third slot
  inventory.count[ITEM_STICK] = 0;
  run("invprev");  // nothing held but the hands, already on their box: no command
  EXPECT_EQ(recorded_, (std::vector<std::string>{"buy stick", "use hands", "use stick"}));

  run("messagemode2");
  EXPECT_TRUE(app_->chat_open);
  EXPECT_TRUE(app_->chat_team);
  EXPECT_TRUE(app_->chat_focus);
  app_->chat_open = false;
  run("chooseteam");
  EXPECT_TRUE(app_->character_menu);
  run("chooseteam");
  EXPECT_FALSE(app_->character_menu);

  app_->commands.log.clear();
  run("mark 10 20 30 the old well; marks");
  EXPECT_EQ(std::vector<std::string>(app_->commands.log.begin(), app_->commands.log.end()),
            (std::vector<std::string>{"marked 1 place (mark clear to remove)", "1 the old well (10 20 30)"}));
  run("mark clear");
  EXPECT_EQ(app_->commands.log.back(), "marks cleared");
  app_->commands.log.clear();
  run("getpos");
  ASSERT_FALSE(app_->commands.log.empty());
  EXPECT_EQ(app_->commands.log.front().rfind(session_map_name(*app_->session) + " | me ", 0), 0u)
      << log_text(app_->commands);
  // Spectating, the camera key steps through the spectator cameras and
  // saves the choice at once; playing, it only switches the person.
  run("cl_spec_mode 3; firstperson");
  run("thirdperson_toggle");
  EXPECT_EQ(app_->cvars.cl_thirdperson->text, "1");
  EXPECT_FALSE(fs::exists(user_dir() + "config.cfg"));
  // Dead in a running match with someone to watch.
  LocalServer& sv = app_->session->server;
  const uint8_t phase = sv.rounds.phase;
  const int32_t target = sv.spectate_target;
  sv.rounds.phase = ROUND_PHASE_CHASE;
  sv.spectate_target = 0;
  sv.player_vitals.dead = 1;
  run("thirdperson_toggle");
  EXPECT_EQ(app_->cvars.cl_spec_mode->text, "0");
  EXPECT_EQ(app_->cvars.cl_thirdperson->text, "1");
  EXPECT_NE(read_all(user_dir() + "config.cfg").find("cl_spec_mode \"0\""), std::string::npos);
  EXPECT_EQ(app_->session->toast, "Camera: Free look");
  sv.player_vitals.dead = 0;
  sv.rounds.phase = phase;
  sv.spectate_target = target;

  // The line a getpos gave marks the same place.
  const std::string where = app_->commands.log.front();
  run("mark " + where);
  EXPECT_EQ(app_->session->marks.size(), where.find(" | aim sky") == std::string::npos ? 2u : 1u) << where;
}

// Whether the last rendered frame holds a vertex in the crosshair's colour
// (the default green at the crosshair's alpha).
bool crosshair_drawn() {
  const ImDrawData* data = ImGui::GetDrawData();
  if (!data) return false;
  for (const ImDrawList* list : data->CmdLists) {
    for (const ImDrawVert& v : list->VtxBuffer) {
      if (v.col == IM_COL32(60, 250, 60, 235)) return true;
    }
  }
  return false;
}

TEST_F(AppWindow, TheBuyMenuLeavesTheHudItsInputButTheOtherOverlaysTakeIt) {
  start();
  start_map(*app_, test_map("open_field"));
  ASSERT_NE(app_->session, nullptr);
  frames(3);
  ASSERT_TRUE(crosshair_drawn()) << "in play";
  run("buymenu");
  ASSERT_TRUE(app_->buy_menu);
  frames(1);
  EXPECT_TRUE(crosshair_drawn()) << "the buy menu open";
  run("buymenu");
  struct Case {
    const char* what;
    bool App::*flag;
  };
  const Case cases[] = {{"pause menu", &App::pause_menu},
                        {"character menu", &App::character_menu},
                        {"settings", &App::settings_open},
                        {"chat line", &App::chat_open}};
  for (const Case& c : cases) {
    app_.get()->*c.flag = true;
    frames(1);
    EXPECT_FALSE(crosshair_drawn()) << c.what;
    app_.get()->*c.flag = false;
    frames(1);
    EXPECT_TRUE(crosshair_drawn()) << "after the " << c.what;
  }
}

// What the HUD put on the screen in the last frame in this colour, read
// from its glyphs; empty while a glyph is new to the font's atlas.
std::u32string hud_reads(uint32_t colour) {
  int unknown = 0;
  std::u32string letters;
  for (const test::DrawnGlyph& g : test::drawn_glyphs(*ImGui::GetBackgroundDrawList(), &unknown)) {
    if (g.colour == colour) letters += g.code;
  }
  return unknown == 0 ? letters : std::u32string();
}

// The buy time line and the freeze card name the key that opens the buy
// menu: B while B does, the key Settings > Keyboard moved it to (named as
// that page names it), and none once no key opens it; in the player's
// language, on the game's frames.
TEST_F(AppWindow, TheBuyTextsNameTheKeyThatOpensTheBuyMenu) {
  start();
  run("mp_freezetime_hunters 600; mp_buytime 600; cl_team 2; bot_seekers 0; bot_runners 0");
  start_map(*app_, test_map("open_field"));
  ASSERT_NE(app_->session, nullptr);
  const int b = key_from_name("b");
  const int n = key_from_name("n");
  const auto settings = [&](int action, int key, int key2) {
    MenuResult r;
    r.action = action;
    r.text = "buymenu";
    r.key = key;
    r.key2 = key2;
    settings_do(*app_, r);
  };
  struct Case {
    const char* what;
    std::function<void()> change;
    const char* language;
    const char* card;
    const char* line;  // with the buy time's seconds
  };
  const Case cases[] = {
      {"the shipped keys", [] {}, "es-ES", "Compra ya: B", "B comprar  %d"},
      {"the shipped keys", [] {}, "pl", "Kup teraz: B", "B zakupy  %d"},
      {"moved to N", [&] { settings(SETTINGS_BIND, n, b); }, "es-ES", "Compra ya: N", "N comprar  %d"},
      {"moved to N", [] {}, "pl", "Kup teraz: N", "N zakupy  %d"},
      {"moved to N", [] {}, "en", "Buy now: N", "N buy  %d"},
      {"on N and F3", [&] { run("bind f3 buymenu"); }, "en", "Buy now: N", "N buy  %d"},
      {"on F3 alone", [&] { settings(SETTINGS_UNBIND, n, -1); }, "pl", "Kup teraz: F3", "F3 zakupy  %d"},
      {"on no key", [&] { run("unbind f3"); }, "es-ES", "Compra ya", "Comprar  %d"},
      {"on no key", [] {}, "pl", "Kup teraz", "Zakupy  %d"},
      {"back on B beside A", [&] { run("bind b buymenu; bind a buymenu"); }, "es-ES", "Compra ya: B", "B comprar  %d"},
      // A mouse button and the wheel in the words Settings > Keyboard shows.
      {"on mouse 4", [&] { run("unbind b; unbind a; bind mouse4 buymenu"); }, "es-ES", "Compra ya: Ratón 4",
       "Ratón 4 comprar  %d"},
      {"on the wheel", [&] { run("unbind mouse4; bind mwheelup buymenu"); }, "pl", "Kup teraz: Kółko w górę",
       "Kółko w górę zakupy  %d"},
  };
  for (const Case& c : cases) {
    const std::string what = std::string(c.what) + " in " + c.language;
    c.change();
    run(std::string("cl_language ") + c.language);
    std::u32string card;
    std::u32string line;
    for (int i = 0; i < 4 && (card.empty() || line.empty()); ++i) {
      frames(1);
      card = hud_reads(hud_rgba(235, 235, 235, 230));
      line = hud_reads(hud_rgba(255, 220, 120, 220));
    }
    const LocalServer& sv = app_->session->server;
    ASSERT_GT(local_server_freeze_left(sv, sv.player_team, sv.player_spawn_tick), 0.0f) << what;
    char expected[64];
    std::snprintf(expected, sizeof expected, c.line,
                  static_cast<int>(std::ceil(local_server_buy_left(sv, sv.player_spawn_tick))));
    EXPECT_EQ(card, test::drawn_form(c.card)) << what;
    EXPECT_EQ(line, test::drawn_form(expected)) << what << ": " << expected;
  }
}

}  // namespace
}  // namespace qm::app_game_test
