// test labels: threads
// The menus over a running local game with bots, through the front end's
// frame: the escape key's pause menu and the character menu's key, what their
// buttons and cards do, which of them leave the HUD without its crosshair,
// and offscreen pictures of the menus over the HUD and of the REC mark in
// both phases of its blink.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/app.h"
#include "core/game_rule_cvars.h"
#include "core/placeholder_commands.h"
#include "core/platform.h"
#include "imgui.h"
#include "imgui_internal.h"
#include "sim/rounds.h"
#include "tests/screen_box.h"
#include "tests/session_fixture.h"

namespace qm::in_game_menus_test {
namespace {

constexpr float W = 1280.0f;
constexpr float H = 720.0f;

struct Rgb {
  int r, g, b;
};

class InGame : public test::SessionFixture {
 protected:
  void SetUp() override {
    SessionFixture::SetUp();
    if (!ready()) GTEST_SKIP() << skip_reason();
    app_ = std::make_unique<App>();
    App& a = *app_;
    command_system_init(a.commands);
    a.cvars = register_client_cvars(a.commands);
    register_game_rule_cvars(a.commands.cvars);
    binds_register_commands(a.commands, a.binds);
    buttons_register_commands(a.commands, a.buttons);
    register_placeholder_commands(a.commands);
    register_app_commands(a);
    run("bind ESCAPE togglemenu; bind m chooseteam");
    a.portraits.loaded = true;  // no portraits: the cards are the dark ones the tests find
    // The game's style and font, as start-up sets them.
    ui_apply_style(resource_dir() + "ui/fonts/NotoSansMono-Regular.ttf");
    open();
  }
  void TearDown() override {
    if (app_) {
      app_->session.reset();
      app_.reset();
    }
    SessionFixture::TearDown();
  }

  // A local game with a bot on each side, as New Game's Start opens it; the
  // bodies without their character models, which no case here looks at and
  // whose decoding was most of each start under the sanitizers.
  void open() {
    props_.characters_dir.clear();
    MapEntry entry{"bot_yard", "Bot Yard", test_map("bot_yard.map")};
    std::string reason;
    app_->session = session_start(entry, app_->commands, renderer(), props_, now_ns_, &reason);
    ASSERT_TRUE(app_->session) << reason;
    app_->screen = SCREEN_GAME;
    run("bot_add_seeker 1; bot_add_runner 1; jointeam 1");
  }

  void run(const std::string& line) { command_execute(app_->commands, line); }
  void key(const char* name) {
    handle_key(*app_, key_from_name(name), true);
    handle_key(*app_, key_from_name(name), false);
  }
  // One front-end frame without the GPU; keeps the text it wrote.
  void ui_frame() {
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(W, H);
    io.DeltaTime = 1.0f / 60.0f;
    ImGui::NewFrame();
    ImGui::LogToBuffer();
    draw_ui(*app_);
    text_ = GImGui->LogBuffer.c_str();
    ImGui::LogFinish();
    ImGui::Render();
  }
  void click(float x, float y) {
    ImGuiIO& io = ImGui::GetIO();
    io.AddMousePosEvent(x, y);
    ui_frame();
    io.AddMouseButtonEvent(0, true);
    ui_frame();
    io.AddMouseButtonEvent(0, false);
    ui_frame();
  }
  bool drawn(const char* window) {
    const ImGuiWindow* w = ImGui::FindWindowByName(window);
    return w && w->LastFrameActive == ImGui::GetFrameCount();
  }
  std::string cvar_text(const char* name) { return cvar_find(app_->commands.cvars, name)->text; }

  // The pause menu's button `row` (0 Resume .. 3 Exit).
  void click_pause(int row) { click(W * 0.5f, (H - 362.0f) * 0.5f + 80.0f + 70.0f * row + 29.0f); }
  // The centres of the character cards, read from their dark fills: runs of
  // vertices in the fill's colour or its transparent fringe.
  std::vector<ImVec2> cards() {
    std::vector<ImVec2> out;
    const ImGuiWindow* w = ImGui::FindWindowByName("##character_menu");
    if (!w) return out;
    const ImU32 dark = IM_COL32(40, 40, 46, 230);
    float x0 = 0.0f, y0 = 0.0f, x1 = 0.0f, y1 = 0.0f;
    bool in_run = false;
    const auto close_run = [&] {
      if (in_run) out.emplace_back((x0 + x1) * 0.5f, (y0 + y1) * 0.5f);
      in_run = false;
    };
    for (const ImDrawVert& v : w->DrawList->VtxBuffer) {
      if (v.col == (dark & ~IM_COL32_A_MASK)) continue;
      if (v.col != dark) {
        close_run();
        continue;
      }
      if (!in_run) {
        x0 = x1 = v.pos.x;
        y0 = y1 = v.pos.y;
        in_run = true;
      }
      x0 = std::min(x0, v.pos.x);
      x1 = std::max(x1, v.pos.x);
      y0 = std::min(y0, v.pos.y);
      y1 = std::max(y1, v.pos.y);
    }
    close_run();
    return out;
  }

  // The session steps on by `ms` as the frame loop would step it.
  void step(uint64_t ms) {
    advance_ms(ms);
    session_update(*app_->session, buttons_, view_, true, now_ns_);
  }
  // One frame of the running game at 1280 x 720 as the game draws it: the
  // front end in a Dear ImGui frame, the world, then the interface over it;
  // read back as RGBA, top row first.
  std::vector<uint8_t> picture() {
    Renderer& r = renderer();
    SDL_GPUDevice* device = r.gpu.device;
    SDL_GPUTexture* target = test::test_texture(device, r.gpu.swapchain_format, 1280, 720);
    if (!target) return {};
    renderer_imgui_new_frame(r);
    ImGui::GetIO().DisplaySize = ImVec2(W, H);
    ImGui::NewFrame();
    ui_ns_[0] = game_clock_now_ns(app_->clock);
    draw_ui(*app_);
    ui_ns_[1] = game_clock_now_ns(app_->clock);
    ImGui::Render();
    r.frame_cmd = SDL_AcquireGPUCommandBuffer(device);
    r.frame_target = target;
    r.frame_width = 1280;
    r.frame_height = 720;
    if (app_->session) session_render_world(*app_->session, 1280, 720, view_, ViewOptions{});
    renderer_draw_ui(r, ImGui::GetDrawData(), nullptr);
    renderer_end_frame(r);
    std::vector<uint8_t> rgba = test::texture_read(device, target, r.gpu.swapchain_format, 1280, 720);
    SDL_ReleaseGPUTexture(device, target);
    return rgba;
  }
  static Rgb pixel(const std::vector<uint8_t>& rgba, int x, int y) {
    const size_t i = (static_cast<size_t>(y) * 1280 + static_cast<size_t>(x)) * 4;
    return Rgb{rgba[i], rgba[i + 1], rgba[i + 2]};
  }
  // What a pixel of `under` becomes under a window background of colour
  // `over` at `alpha`.
  static Rgb blend(Rgb under, Rgb over, float alpha) {
    const auto mix = [alpha](int u, int o) {
      return static_cast<int>(static_cast<float>(u) * (1.0f - alpha) + static_cast<float>(o) * alpha + 0.5f);
    };
    return Rgb{mix(under.r, over.r), mix(under.g, over.g), mix(under.b, over.b)};
  }
  static bool near(Rgb a, Rgb b, int tolerance) {
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
  }
  static std::string show(Rgb c) {
    return std::to_string(c.r) + " " + std::to_string(c.g) + " " + std::to_string(c.b);
  }

  std::unique_ptr<App> app_;
  std::string text_;
  uint64_t ui_ns_[2] = {0, 0};  // the game clock just before and after the last picture's interface
};

// The pause menu's window colour: the style's window background.
const Rgb WINDOW_BG{20, 20, 23};
const Rgb BUTTON{43, 43, 48};

TEST_F(InGame, EscapeOpensThePauseMenuTitledWithTheMapAndItsButtonsAct) {
  key("ESCAPE");
  EXPECT_TRUE(app_->pause_menu);
  ui_frame();
  EXPECT_TRUE(drawn("##pause_menu"));
  EXPECT_NE(text_.find("Bot Yard"), std::string::npos) << text_;
  key("ESCAPE");
  EXPECT_FALSE(app_->pause_menu) << "the same key closes it";

  key("ESCAPE");
  ui_frame();
  click_pause(0);  // Resume
  EXPECT_FALSE(app_->pause_menu);
  EXPECT_TRUE(app_->session);
  ui_frame();
  EXPECT_FALSE(drawn("##pause_menu"));

  key("ESCAPE");
  ui_frame();
  click_pause(2);  // Main menu
  EXPECT_FALSE(app_->session);
  EXPECT_EQ(app_->screen, SCREEN_MAIN_MENU);
  EXPECT_FALSE(app_->pause_menu);

  open();
  key("ESCAPE");
  ui_frame();
  click_pause(3);  // Exit
  EXPECT_FALSE(app_->running);
}

TEST_F(InGame, SettingsFromThePauseMenuCoverTheGameAloneAndBackReturnsToThePause) {
  key("ESCAPE");
  ui_frame();
  click_pause(1);  // Settings
  EXPECT_TRUE(app_->settings_open);
  ui_frame();
  EXPECT_TRUE(drawn("##settings"));
  EXPECT_FALSE(drawn("##pause_menu")) << "nothing but the HUD under the settings";
  EXPECT_EQ(ImGui::FindWindowByName("##settings")->Size.x, W);
  EXPECT_FALSE(app_game_input(*app_));
  app_->console.open = true;
  ui_frame();
  key("ESCAPE");  // the console first
  key("ESCAPE");  // then the settings
  EXPECT_FALSE(app_->settings_open);
  EXPECT_TRUE(app_->pause_menu);
  ui_frame();
  EXPECT_TRUE(drawn("##pause_menu"));
}

TEST_F(InGame, TheCharacterKeyOpensTheMenuAndPicksStoreTheLookPerSide) {
  key("m");
  ASSERT_TRUE(app_->character_menu);
  ui_frame();
  ASSERT_TRUE(drawn("##character_menu"));
  const std::vector<ImVec2> at = cards();
  ASSERT_EQ(at.size(), 4u);
  struct Case {
    int card;
    const char* troll;
    const char* hunter;
  };
  run("cl_character_troll male_troll; cl_character_hunter male_hunter");
  for (const Case c : {Case{1, "female_troll", "male_hunter"}, Case{3, "female_troll", "female_hunter"},
                       Case{0, "male_troll", "female_hunter"}, Case{2, "male_troll", "male_hunter"}}) {
    SCOPED_TRACE(c.card);
    click(at[c.card].x, at[c.card].y);
    EXPECT_EQ(cvar_text("cl_character_troll"), c.troll);
    EXPECT_EQ(cvar_text("cl_character_hunter"), c.hunter);
    EXPECT_TRUE(app_->character_menu) << "a pick keeps the menu open";
  }
  // Close stands 26 + 22 under the cards' captions' line.
  const float card_h = 259.2f;
  click(W * 0.5f, at[0].y + card_h * 0.5f + 48.0f + 29.0f);
  EXPECT_FALSE(app_->character_menu);
  EXPECT_TRUE(app_->session);
}

// The character menu opened in a round stands below the HUD's round panel,
// which its title lay over in a short window: every letter of the menu
// lower than the panel's fill, in the windows the game is made for.
TEST_F(InGame, TheCharacterMenuStandsBelowTheRoundPanel) {
  app_->session->server.rounds.phase = ROUND_PHASE_CHASE;
  app_->session->server.rounds.phase_start = app_->session->server.tick;
  key("m");
  ASSERT_TRUE(app_->character_menu);
  for (const ImVec2 size : {ImVec2(640.0f, 360.0f), ImVec2(800.0f, 450.0f), ImVec2(1280.0f, 720.0f)}) {
    SCOPED_TRACE(std::to_string(static_cast<int>(size.x)) + "x" + std::to_string(static_cast<int>(size.y)));
    std::vector<test::DrawnGlyph> glyphs;
    test::ScreenBox panel;
    for (int i = 0; i < 3; ++i) {
      ImGuiIO& io = ImGui::GetIO();
      io.DisplaySize = size;
      io.DeltaTime = 1.0f / 60.0f;
      ImGui::NewFrame();
      draw_ui(*app_);
      ImGui::Render();
      // The panel's fill: a run of vertices in its colour (or its clear
      // fringe's) centred across the top of the screen.
      panel = test::ScreenBox{};
      test::ScreenBox run;
      const auto end_run = [&] {
        if (run.any() && std::abs(run.centre().x - size.x * 0.5f) < 2.0f && run.y0 < size.y * 0.5f) panel = run;
        run = test::ScreenBox{};
      };
      for (const ImDrawVert& v : ImGui::GetBackgroundDrawList()->VtxBuffer) {
        if (v.col == IM_COL32(0, 0, 0, 120)) {
          run.add(v.pos);
        } else if (v.col != IM_COL32(0, 0, 0, 0)) {
          end_run();
        }
      }
      end_run();
      const ImGuiWindow* menu = ImGui::FindWindowByName("##character_menu");
      ASSERT_NE(menu, nullptr);
      int unknown = 0;
      glyphs = test::drawn_glyphs(*menu->DrawList, &unknown);
      if (i > 0 && unknown == 0) break;
    }
    ASSERT_TRUE(panel.any()) << "no round panel";
    ASSERT_FALSE(glyphs.empty());
    for (const test::DrawnGlyph& g : glyphs) {
      EXPECT_GE(g.box.y0, panel.y1) << "a letter at " << test::show(g.box) << " over the round panel "
                                    << test::show(panel);
      if (g.box.y0 < panel.y1) break;
    }
  }
}

// Where a window's list stands among the frame's draw lists, from the back;
// -1 when it drew nothing this frame.
int drawn_at(const char* window) {
  const ImGuiWindow* w = ImGui::FindWindowByName(window);
  const ImDrawData* data = ImGui::GetDrawData();
  if (!w || !data) return -1;
  for (int i = 0; i < data->CmdLists.Size; ++i) {
    if (data->CmdLists[i] == w->DrawList) return i;
  }
  return -1;
}

// What the player sees at a point of the last frame: the shape drawn last
// there, the window whose list drew it (its root's name) and its colour.
struct TopShape {
  std::string window;
  ImU32 colour = 0;
};
TopShape top_at(ImVec2 p) {
  TopShape top;
  const ImDrawData* data = ImGui::GetDrawData();
  if (!data) return top;
  const auto side = [](ImVec2 a, ImVec2 b, ImVec2 c) { return (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x); };
  for (const ImDrawList* list : data->CmdLists) {
    for (const ImDrawCmd& cmd : list->CmdBuffer) {
      if (cmd.UserCallback != nullptr) continue;
      if (p.x < cmd.ClipRect.x || p.x >= cmd.ClipRect.z || p.y < cmd.ClipRect.y || p.y >= cmd.ClipRect.w) continue;
      for (unsigned int i = cmd.IdxOffset; i + 2 < cmd.IdxOffset + cmd.ElemCount; i += 3) {
        const ImDrawVert& a = list->VtxBuffer[cmd.VtxOffset + list->IdxBuffer[i]];
        const ImDrawVert& b = list->VtxBuffer[cmd.VtxOffset + list->IdxBuffer[i + 1]];
        const ImDrawVert& c = list->VtxBuffer[cmd.VtxOffset + list->IdxBuffer[i + 2]];
        // Fully transparent fringes of anti-aliased shapes show nothing.
        if ((a.col & IM_COL32_A_MASK) == 0 && (b.col & IM_COL32_A_MASK) == 0 && (c.col & IM_COL32_A_MASK) == 0) {
          continue;
        }
        const float s0 = side(a.pos, b.pos, p), s1 = side(b.pos, c.pos, p), s2 = side(c.pos, a.pos, p);
        const bool inside = (s0 >= 0 && s1 >= 0 && s2 >= 0) || (s0 <= 0 && s1 <= 0 && s2 <= 0);
        if (!inside || (s0 == 0 && s1 == 0 && s2 == 0)) continue;
        top.colour = a.col;
        top.window.clear();
        for (const ImGuiWindow* w : ImGui::GetCurrentContext()->Windows) {
          if (w->DrawList == list) top.window = w->RootWindow->Name;
        }
      }
    }
  }
  return top;
}

// The scoreboard, held on its key or up at the match's end, lies under the
// pause and character menus opened over it: they are drawn after it, and
// what their buttons do shows over it, where the board lies: the button
// under the pointer lights up on top of the board, a click acts, and a
// picked card's frame is what the player sees at its edge.
TEST_F(InGame, TheMenusOpenedOverTheScoreboardLieOverItAndAct) {
  run("bind TAB +showscores");
  const float card_h = 259.2f;
  for (const bool held : {true, false}) {
    SCOPED_TRACE(held ? "the board held" : "the board up at the match's end");
    if (held) {
      handle_key(*app_, key_from_name("TAB"), true);
    } else {
      handle_key(*app_, key_from_name("TAB"), false);
      app_->session->server.rounds.phase = ROUND_PHASE_MATCH_OVER;
    }
    ui_frame();
    ui_frame();
    ASSERT_TRUE(drawn("##scoreboard"));

    key("ESCAPE");
    ui_frame();
    ASSERT_TRUE(drawn("##pause_menu"));
    ASSERT_TRUE(drawn("##scoreboard"));
    EXPECT_GT(drawn_at("##pause_menu"), drawn_at("##scoreboard")) << "the pause menu under the board";
    // Beside the Resume label, inside its button, where the board lies.
    const ImVec2 resume(W * 0.5f - 150.0f, (H - 362.0f) * 0.5f + 80.0f + 29.0f);
    ASSERT_TRUE(ImGui::FindWindowByName("##scoreboard")->Rect().Contains(resume));
    ImGui::GetIO().AddMousePosEvent(resume.x, resume.y);
    ui_frame();
    ui_frame();
    const TopShape lit = top_at(resume);
    EXPECT_EQ(lit.window, "##pause_menu") << "the board over the hovered button";
    EXPECT_EQ(lit.colour, ImGui::GetColorU32(ImGuiCol_ButtonHovered)) << "the button under the pointer isn't lit";
    click_pause(0);  // Resume
    EXPECT_FALSE(app_->pause_menu);

    key("m");
    ui_frame();
    ASSERT_TRUE(drawn("##character_menu"));
    ASSERT_TRUE(drawn("##scoreboard"));
    EXPECT_GT(drawn_at("##character_menu"), drawn_at("##scoreboard")) << "the character menu under the board";
    const std::vector<ImVec2> at = cards();
    ASSERT_EQ(at.size(), 4u);
    run("cl_character_troll male_troll");
    click(at[1].x, at[1].y);
    EXPECT_EQ(cvar_text("cl_character_troll"), "female_troll");
    // The picked card's frame, drawn round its edge 4 px wide: seen on top of
    // the board where the board lies under the card's side.
    ui_frame();
    const ImRect board = ImGui::FindWindowByName("##scoreboard")->Rect();
    int frame_seen = 0;
    for (float x = at[1].x; x > at[1].x - 200.0f; x -= 1.0f) {
      const ImVec2 p(x, std::clamp(at[1].y, board.Min.y + 2.0f, board.Max.y - 2.0f));
      if (top_at(p).colour == IM_COL32(240, 90, 30, 255)) {
        ++frame_seen;
        EXPECT_EQ(top_at(p).window, "##character_menu");
      }
    }
    EXPECT_GE(frame_seen, 3) << "the picked card's frame isn't seen over the board";
    click(W * 0.5f, at[0].y + card_h * 0.5f + 48.0f + 29.0f);  // Close
    EXPECT_FALSE(app_->character_menu);
    ui_frame();
    EXPECT_TRUE(drawn("##scoreboard")) << "the board stays up after the menus";
  }
}

}  // namespace
}  // namespace qm::in_game_menus_test

namespace qm::in_game_menus_test {
namespace {

TEST_F(InGame, PictureThePauseMenuLiesOverTheHudAndTheGameAtA072Background) {
  step(300);
  run("hud_draw 0");
  const std::vector<uint8_t> bare = picture();
  run("hud_draw 1");
  const std::vector<uint8_t> plain = picture();
  app_->pause_menu = true;
  const std::vector<uint8_t> paused = picture();
  ASSERT_FALSE(bare.empty());
  ASSERT_FALSE(paused.empty());

  // A pixel the HUD draws: the strongest difference it makes in the lower
  // part of the picture, clear of the menu's buttons.
  int hud_x = -1, hud_y = -1, most = 0;
  for (int y = 560; y < 720; y += 2) {
    for (int x = 0; x < 1280; x += 2) {
      const Rgb a = pixel(plain, x, y), b = pixel(bare, x, y);
      const int d = std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b);
      if (d > most) most = d, hud_x = x, hud_y = y;
    }
  }
  ASSERT_GT(most, 90) << "the HUD draws nothing in the lower part";
  const Rgb hud_plain = pixel(plain, hud_x, hud_y);
  const Rgb hud_paused = pixel(paused, hud_x, hud_y);
  EXPECT_TRUE(near(hud_paused, blend(hud_plain, WINDOW_BG, 0.72f), 3))
      << "hud_under_menu at " << hud_x << "," << hud_y << ": " << show(hud_paused) << " from " << show(hud_plain);
  EXPECT_FALSE(near(hud_paused, blend(pixel(bare, hud_x, hud_y), WINDOW_BG, 0.72f), 3)) << "hud_still_seen";

  for (const auto& [x, y] : {std::pair{100, 300}, std::pair{1180, 120}, std::pair{1000, 500}}) {
    const Rgb world = pixel(plain, x, y);
    EXPECT_TRUE(near(pixel(paused, x, y), blend(world, WINDOW_BG, 0.72f), 3))
        << "world_dimmed at " << x << "," << y << ": " << show(pixel(paused, x, y)) << " from " << show(world);
  }
  // Beside the Resume label, inside its button.
  const int resume_y = static_cast<int>((H - 362.0f) * 0.5f + 80.0f + 29.0f);
  EXPECT_TRUE(near(pixel(paused, 640 - 150, resume_y), BUTTON, 2)) << "resume_fill " << show(pixel(paused, 490, resume_y));
}

// The pause menu over the scoreboard held on its key: where the board lies
// over the game, the menu's buttons show in their own colour.
TEST_F(InGame, PictureThePauseMenuLiesOverTheScoreboard) {
  step(300);
  const std::vector<uint8_t> plain = picture();
  run("+showscores");
  picture();  // the board's window sizes itself, unseen, in its first frame
  const std::vector<uint8_t> board = picture();
  app_->pause_menu = true;
  const std::vector<uint8_t> paused = picture();
  ASSERT_FALSE(paused.empty());
  // Beside the Resume label, inside its button, where the board lies.
  const int x = 640 - 150;
  const int resume_y = static_cast<int>((H - 362.0f) * 0.5f + 80.0f + 29.0f);
  const ImGuiWindow* w = ImGui::FindWindowByName("##scoreboard");
  ASSERT_NE(w, nullptr);
  ASSERT_TRUE(w->Rect().Contains(ImVec2(static_cast<float>(x), static_cast<float>(resume_y))));
  ASSERT_FALSE(near(pixel(board, x, resume_y), pixel(plain, x, resume_y), 3)) << "the board leaves the button's place";
  EXPECT_TRUE(near(pixel(paused, x, resume_y), BUTTON, 2)) << "resume_fill " << show(pixel(paused, x, resume_y));
}

}  // namespace
}  // namespace qm::in_game_menus_test

namespace qm::in_game_menus_test {
namespace {

TEST_F(InGame, PictureTheSettingsLieOverTheHudAndTheGameAtA072Background) {
  step(300);
  run("hud_draw 0");
  const std::vector<uint8_t> bare = picture();
  run("hud_draw 1");
  const std::vector<uint8_t> plain = picture();
  app_->settings_open = true;
  const std::vector<uint8_t> settings = picture();
  ASSERT_FALSE(settings.empty());
  // A pixel the HUD draws outside the settings' content box (1040 x 640,
  // centred): the strongest difference it makes there.
  const auto outside = [](int x, int y) { return x < 116 || x > 1164 || y < 36 || y > 684; };
  int hud_x = -1, hud_y = -1, most = 0;
  for (int y = 0; y < 720; y += 2) {
    for (int x = 0; x < 1280; x += 2) {
      if (!outside(x, y)) continue;
      const Rgb a = pixel(plain, x, y), b = pixel(bare, x, y);
      const int d = std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b);
      if (d > most) most = d, hud_x = x, hud_y = y;
    }
  }
  ASSERT_GT(most, 90) << "the HUD draws nothing outside the settings' box";
  const Rgb hud_plain = pixel(plain, hud_x, hud_y);
  const Rgb hud_under = pixel(settings, hud_x, hud_y);
  EXPECT_TRUE(near(hud_under, blend(hud_plain, WINDOW_BG, 0.72f), 3))
      << "hud_under_settings at " << hud_x << "," << hud_y << ": " << show(hud_under) << " from " << show(hud_plain);
  const Rgb world = pixel(plain, 60, 300);
  EXPECT_TRUE(near(pixel(settings, 60, 300), blend(world, WINDOW_BG, 0.72f), 3))
      << "world_dimmed: " << show(pixel(settings, 60, 300)) << " from " << show(world);
}

// The HUD's vertices near the screen's centre, where only the crosshair is
// drawn in this game, and all of the HUD's.
struct HudDrawn {
  int centre = 0;
  int all = 0;
};

HudDrawn hud_drawn() {
  HudDrawn d;
  for (const ImDrawVert& v : ImGui::GetBackgroundDrawList()->VtxBuffer) {
    ++d.all;
    d.centre += std::abs(v.pos.x - W * 0.5f) < 24.0f && std::abs(v.pos.y - H * 0.5f) < 24.0f;
  }
  return d;
}

TEST_F(InGame, WhatIsOpenOverTheGameLeavesTheHudDrawnButWithoutItsCrosshair) {
  step(300);
  ui_frame();
  const HudDrawn playing = hud_drawn();
  ASSERT_GT(playing.centre, 0) << "no crosshair while the game has the input";
  struct Case {
    const char* what;
    std::function<void(App&, bool)> set;
  };
  const Case cases[] = {
      {"pause menu", [](App& a, bool on) { a.pause_menu = on; }},
      {"character menu", [](App& a, bool on) { a.character_menu = on; }},
      {"chat line", [](App& a, bool on) { a.chat_open = on; }},
      {"console", [](App& a, bool on) { a.console.open = on; }},
      {"settings", [](App& a, bool on) { on ? open_settings(a) : void(a.settings_open = false); }},
  };
  for (const Case& c : cases) {
    c.set(*app_, true);
    ui_frame();
    const HudDrawn d = hud_drawn();
    EXPECT_GT(d.all, 0) << c.what << ": the HUD is still drawn";
    EXPECT_EQ(d.centre, 0) << c.what << ": the crosshair goes";
    c.set(*app_, false);
  }
  ui_frame();
  EXPECT_GT(hud_drawn().centre, 0) << "back in play";
}

// The chat input line the front end opens over the game: at twice the HUD's
// size it spans the screen's width, and the health and money rise above it.
TEST_F(InGame, TheHealthAndMoneyStandAboveTheChatInputLine) {
  run("hud_scale 2");
  step(300);
  const auto health_bottom = [] {
    float bottom = 0.0f;
    for (const ImDrawVert& v : ImGui::GetBackgroundDrawList()->VtxBuffer) {
      if (v.col == IM_COL32(80, 210, 90, 240)) bottom = std::max(bottom, v.pos.y);
    }
    return bottom;
  };
  ui_frame();
  const float playing = health_bottom();
  ASSERT_GT(playing, 0.0f) << "no health drawn";
  app_->chat_open = true;
  ui_frame();
  ui_frame();  // the window sizes itself in its first frame
  const ImGuiWindow* chat = ImGui::FindWindowByName("##chat_input");
  ASSERT_TRUE(chat && drawn("##chat_input"));
  ASSERT_LT(chat->Pos.y, playing) << "the chat input line and the health would meet";
  EXPECT_LE(health_bottom(), chat->Pos.y);
}

// The REC mark of a recording by hand over a running game, in the picture.
class RecMark : public InGame {
 protected:
  void SetUp() override {
    InGame::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    path_ = (std::filesystem::temp_directory_path() / ("qm_rec_mark_" + std::to_string(::getpid()) + ".qmdemo")).string();
  }
  void TearDown() override {
    if (app_ && app_->session) session_record_stop(*app_->session);
    if (!path_.empty()) std::filesystem::remove(path_);
    InGame::TearDown();
  }

  // A picture whose interface was drawn wholly within one half second of the
  // game clock in which the dot is lit (or dim): waits for the start of such
  // a half second first. Empty when no attempt hit it.
  std::vector<uint8_t> picture_in_phase(bool lit) {
    constexpr uint64_t HALF = 500'000'000;
    for (int attempt = 0; attempt < 6; ++attempt) {
      const uint64_t now = game_clock_now_ns(app_->clock);
      uint64_t start = (now / HALF + 1) * HALF;
      if (((start / HALF) % 2 == 0) != lit) start += HALF;
      std::this_thread::sleep_for(std::chrono::nanoseconds(start - now + 5'000'000));
      std::vector<uint8_t> rgba = picture();
      const bool held = ui_ns_[0] / HALF == ui_ns_[1] / HALF;
      if (held && ((ui_ns_[0] / HALF) % 2 == 0) == lit) return rgba;
    }
    return {};
  }

  std::string path_;
};

TEST_F(RecMark, PictureTheDotBlinksByTheGameClockBesideItsText) {
  step(300);
  const std::vector<uint8_t> plain = picture();
  ASSERT_FALSE(plain.empty());
  std::string err;
  ASSERT_TRUE(session_record_start(*app_->session, path_, "rec mark", &err)) << err;
  ASSERT_FALSE(app_->recording_auto);
  const std::vector<uint8_t> lit = picture_in_phase(true);
  const std::vector<uint8_t> dim = picture_in_phase(false);
  ASSERT_FALSE(lit.empty()) << "no picture within a lit half second";
  ASSERT_FALSE(dim.empty()) << "no picture within a dim half second";

  // The dot: radius 6 s round corner + (7 s, 9 s), the corner 18 s in.
  const float s = hud_size(app_->cvars, app_->cvars.hud_chat_scale);
  const int dot_x = static_cast<int>(25.0f * s), dot_y = static_cast<int>(27.0f * s);
  EXPECT_TRUE(near(pixel(lit, dot_x, dot_y), Rgb{235, 50, 45}, 2)) << "dot_lit " << show(pixel(lit, dot_x, dot_y));
  EXPECT_TRUE(near(pixel(dim, dot_x, dot_y), Rgb{120, 30, 28}, 2)) << "dot_dim " << show(pixel(dim, dot_x, dot_y));
  const int edge_x = static_cast<int>(25.0f * s + 4.0f * s);
  EXPECT_TRUE(near(pixel(lit, edge_x, dot_y), Rgb{235, 50, 45}, 2)) << "dot_inside_its_radius";
  const int out_x = static_cast<int>(25.0f * s - 8.0f * s);
  EXPECT_TRUE(near(pixel(lit, out_x, dot_y), pixel(plain, out_x, dot_y), 2)) << "left_of_the_dot_unchanged";

  // "REC" from corner + (20 s, 0) at 20 s: near-white letters, the same in
  // both phases, where the plain picture has none.
  int letters = 0, same = 0;
  for (int y = static_cast<int>(18.0f * s); y < static_cast<int>(38.0f * s); ++y) {
    for (int x = static_cast<int>(38.0f * s); x < static_cast<int>(80.0f * s); ++x) {
      const Rgb a = pixel(lit, x, y);
      if (std::min({a.r, a.g, a.b}) < 200 || near(pixel(plain, x, y), a, 8)) continue;
      ++letters;
      same += near(pixel(dim, x, y), a, 2);
    }
  }
  EXPECT_GT(letters, 20) << "rec_text";
  EXPECT_EQ(same, letters) << "rec_text_steady";

  // An automatic recording shows no mark; a stopped one neither.
  app_->recording_auto = true;
  const std::vector<uint8_t> automatic = picture();
  EXPECT_TRUE(near(pixel(automatic, dot_x, dot_y), pixel(plain, dot_x, dot_y), 2)) << "automatic_no_mark";
  app_->recording_auto = false;
  session_record_stop(*app_->session);
  const std::vector<uint8_t> stopped = picture();
  EXPECT_TRUE(near(pixel(stopped, dot_x, dot_y), pixel(plain, dot_x, dot_y), 2)) << "stopped_no_mark";
}

}  // namespace
}  // namespace qm::in_game_menus_test
