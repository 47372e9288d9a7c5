// The jump statistics display: the console and announcement texts, the
// per-tick intake, the tier colours, the godlike flash and the drawing on the
// background draw list of a real Dear ImGui frame.
#include "session/jumpstats_hud.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "imgui.h"
#include "render/gpu_context.h"
#include "render/renderer.h"
#include "tests/gpu_fixture.h"
#include "tests/screen_box.h"

namespace qm::jumpstats_hud_test {
namespace {

// Packs a colour with red in the lowest byte and alpha in the highest, the order the draw-list
// vertex colours are compared in below; for example rgba(255, 80, 80) is 0xFF5050FF.
constexpr uint32_t rgba(uint32_t r, uint32_t g, uint32_t b, uint32_t a = 255) {
  return r | g << 8 | b << 16 | a << 24;
}
// Nanoseconds in a millisecond: every time handed to the display is in nanoseconds, so 1000 * MS
// is one second.
constexpr uint64_t MS = 1'000'000;

// A shown long jump whose values expose the formats' rounding: the distance 250.1234 prints as
// 250.123, and the pre-strafe 275.5 prints as 275.5 on the console line but 275.50 on the panel;
// ground_ticks 3 is what the panel later prints as FOG 3.
JumpResult long_jump() {
  JumpResult r;
  r.type = JUMP_LONG;
  r.shown = 1;
  r.distance = 250.1234f;
  r.prestrafe = 275.5f;
  r.chain_speed = 240.25f;
  r.ground_ticks = 3;
  r.duck_count = 1;
  r.max_speed = 301.0f;
  r.max_height = 56.5f;
  r.strafe_count = 5;
  r.sync = 80;
  r.gain_total = 25.5f;
  return r;
}

// Each row sets every flag, so the expected texts fix the word order. Ladder, Up and Drop come
// before the type name, then the direction tag [BW], [SW] or [BW-SW], then the block rounded to a
// whole number (245.6 gives 246), then FAIL for a bugged jump, with (touch) added only when wall
// is also set. The announcement keeps the prefixes and the tag but drops the block and FAIL.
TEST(JumpstatsTexts, ConsoleLinesAndAnnouncements) {
  struct Case {
    uint8_t type, ladder, up, drop, backwards, sideways, bugged, wall;
    float block;
    const char* line;
    const char* announcement;
  };
  const Case cases[] = {
      {JUMP_LONG, 0, 0, 0, 0, 0, 0, 0, 0.0f, "[Jump] LongJump 250.123 [pre 275.5 str 5 sync 80%]",
       "Ada jumped 250.123 with LongJump"},
      {JUMP_BHOP, 1, 1, 1, 1, 1, 1, 1, 230.0f,
       "[Jump] Ladder Up Drop BunnyHop 250.123 [pre 275.5 str 5 sync 80%] [BW-SW] (block 230) FAIL (touch)",
       "Ada jumped 250.123 with Ladder Up Drop BunnyHop [BW-SW]"},
      {JUMP_HIGH, 0, 1, 0, 1, 0, 1, 0, 0.0f, "[Jump] Up HighJump 250.123 [pre 275.5 str 5 sync 80%] [BW] FAIL",
       "Ada jumped 250.123 with Up HighJump [BW]"},
      {JUMP_LADDER, 0, 0, 1, 0, 1, 0, 1, 245.6f,
       "[Jump] Drop LadderJump 250.123 [pre 275.5 str 5 sync 80%] [SW] (block 246)",
       "Ada jumped 250.123 with Drop LadderJump [SW]"},
  };
  for (const Case& c : cases) {
    JumpResult r = long_jump();
    r.type = c.type;
    r.ladder = c.ladder;
    r.up = c.up;
    r.drop = c.drop;
    r.backwards = c.backwards;
    r.sideways = c.sideways;
    r.bugged = c.bugged;
    r.wall = c.wall;
    r.block = c.block;
    char text[200];
    const std::string type(jump_type_name(c.type));
    std::string want_line = c.line;
    std::string want_announce = c.announcement;
    // The type names are the simulation's; the tests name the bunny hop by its text.
    if (c.type == JUMP_BHOP) {
      want_line.replace(want_line.find("BunnyHop"), 8, type);
      want_announce.replace(want_announce.find("BunnyHop"), 8, type);
    }
    // Both writers return the length of the whole text, checked here against the expected string's
    // size.
    EXPECT_EQ(jumpstats_format_line(r, text, sizeof text), static_cast<int>(want_line.size()));
    EXPECT_EQ(std::string(text), want_line);
    EXPECT_EQ(jumpstats_announcement(Localizer(), r, "Ada", text, sizeof text), static_cast<int>(want_announce.size()));
    EXPECT_EQ(std::string(text), want_announce);
  }
  // A short buffer is cut and still gives the whole length.
  char small[10];
  // 50 is the full length of the long jump's console line; the 10-byte buffer keeps its first 9
  // characters and the terminator.
  EXPECT_EQ(jumpstats_format_line(long_jump(), small, sizeof small), 50);
  EXPECT_STREQ(small, "[Jump] Lo");
}

// Each test gets a fresh command system with the client cvars registered, so cvar changes made by
// one test never reach another.
class JumpstatsHudTest : public ::testing::Test {
 protected:
  void SetUp() override {
    command_system_init(commands_);
    cvars_ = register_client_cvars(commands_);
  }
  // Sets through cvar_set with empty options, so the cvar's own checks apply; tests that need
  // values those checks would refuse write the Cvar fields directly instead.
  void set(const char* name, const char* text) { cvar_set(commands_.cvars, name, text, {}); }
  // Wraps a result as a tick output that carries a result and no takeoff; `sound` is passed
  // through for the godlike flash tests.
  JumpTickOutput shown(const JumpResult& r, uint8_t sound = 255) {
    JumpTickOutput out;
    out.has_result = 1;
    out.result = r;
    out.sound = sound;
    return out;
  }

  CommandSystem commands_;
  ClientCvars cvars_;
  JumpstatsHud hud_;
};

// A result with shown 0 is dropped entirely: nothing is held and nothing is printed.
TEST_F(JumpstatsHudTest, ShownJumpsAreHeldAndPrinted) {
  JumpResult hidden = long_jump();
  hidden.shown = 0;
  commands_.log.clear();
  jumpstats_hud_add(hud_, shown(hidden), commands_, 1000 * MS);
  EXPECT_FALSE(hud_.has_result);
  EXPECT_TRUE(commands_.log.empty());

  // The default display time is 5 s, so a jump added at 1000 ms holds the panel until 6000 ms, and
  // its console line goes to the command log.
  jumpstats_hud_add(hud_, shown(long_jump()), commands_, 1000 * MS);
  EXPECT_TRUE(hud_.has_result);
  EXPECT_EQ(hud_.panel_until_ns, 6000 * MS);
  ASSERT_EQ(commands_.log.size(), 1u);
  EXPECT_EQ(commands_.log.back(), "[Jump] LongJump 250.123 [pre 275.5 str 5 sync 80%]");

  set("hud_jumpchat", "0");
  set("hud_jumpstats_time", "2");
  JumpResult next = long_jump();
  next.distance = 260.0f;
  // With hud_jumpchat 0 nothing more is logged, yet the panel still takes the new result, and
  // hud_jumpstats_time 2 gives 2000 + 2000 = 4000 ms.
  jumpstats_hud_add(hud_, shown(next), commands_, 2000 * MS);
  EXPECT_EQ(commands_.log.size(), 1u);  // silenced, but the panel shows the new jump
  EXPECT_EQ(hud_.result.distance, 260.0f);
  EXPECT_EQ(hud_.panel_until_ns, 4000 * MS);

  // Values the cvar's own checks would never let through still give a sane time.
  Cvar* time = cvar_find(commands_.cvars, "hud_jumpstats_time");
  // Each row writes text, value and has_number straight into the cvar, skipping cvar_set, and
  // re-adds the jump at 3000 ms. The -3 row ends at the add time itself, the "soon" row at 8000
  // ms, and the 0.0015 row 1,500,000 ns after 3000 ms.
  struct Case {
    const char* text;
    float value;
    bool number;
    uint64_t until_ns;
  };
  // Whole nanoseconds, rounded down; a negative time is 0; no number is 5 s.
  const Case cases[] = {
      {"-3", -3.0f, true, 3000 * MS}, {"soon", 0.0f, false, 8000 * MS}, {"0.0015", 0.0015f, true, 3000 * MS + 1'500'000}};
  for (const Case& c : cases) {
    time->text = c.text;
    time->value = c.value;
    time->has_number = c.number;
    jumpstats_hud_add(hud_, shown(next), commands_, 3000 * MS);
    EXPECT_EQ(hud_.panel_until_ns, c.until_ns) << c.text;
  }
  // A command system with no client cvars registered has no hud_jumpstats_time to find, so the add
  // at time 0 falls back to 5 s.
  CommandSystem bare;
  command_system_init(bare);
  jumpstats_hud_add(hud_, shown(next), bare, 0);
  EXPECT_EQ(hud_.panel_until_ns, 5000 * MS);  // no cvar: 5 s
}

// A plain jump takeoff marks plain_takeoff and holds its pre-strafe for one second (100 ms + 1000
// ms = 1100 ms); a bunny hop takeoff then clears plain_takeoff.
TEST_F(JumpstatsHudTest, TakeOffsAndTheGodlikeFlash) {
  JumpTickOutput takeoff;
  takeoff.has_takeoff = 1;
  takeoff.takeoff_kind = TAKEOFF_JUMP;
  takeoff.takeoff_prestrafe = 270.0f;
  takeoff.takeoff_edge = 1.5f;
  jumpstats_hud_add(hud_, takeoff, commands_, 100 * MS);
  EXPECT_TRUE(hud_.plain_takeoff);
  EXPECT_EQ(hud_.prestrafe_until_ns, 1100 * MS);
  EXPECT_EQ(hud_.takeoff_prestrafe, 270.0f);
  takeoff.takeoff_kind = TAKEOFF_BHOP;
  jumpstats_hud_add(hud_, takeoff, commands_, 200 * MS);
  EXPECT_FALSE(hud_.plain_takeoff);

  // With no result added yet the flash is 0.
  EXPECT_EQ(jumpstats_godlike_flash(hud_, 0), 0.0f);
  // Sound 15 gives no flash, while 16 does. It starts at 1.0 at the add time and falls linearly to
  // 0 over 400 ms: 0.5 after 200 ms, and 0 from 400 ms on.
  jumpstats_hud_add(hud_, shown(long_jump(), 15), commands_, 1000 * MS);
  EXPECT_EQ(jumpstats_godlike_flash(hud_, 1000 * MS), 0.0f);
  jumpstats_hud_add(hud_, shown(long_jump(), 16), commands_, 1000 * MS);
  EXPECT_FLOAT_EQ(jumpstats_godlike_flash(hud_, 1000 * MS), 1.0f);
  EXPECT_FLOAT_EQ(jumpstats_godlike_flash(hud_, 1200 * MS), 0.5f);
  EXPECT_EQ(jumpstats_godlike_flash(hud_, 1400 * MS), 0.0f);
  EXPECT_EQ(jumpstats_godlike_flash(hud_, 9000 * MS), 0.0f);
}

// The three defaults are grey, green and red for tiers 1 to 3; tiers outside 1 to 3 take tier 1's
// grey.
TEST_F(JumpstatsHudTest, TierColoursFromTheirCvars) {
  EXPECT_EQ(jumpstats_tier_colour(commands_.cvars, 1), rgba(175, 175, 175));
  EXPECT_EQ(jumpstats_tier_colour(commands_.cvars, 2), rgba(100, 225, 100));
  EXPECT_EQ(jumpstats_tier_colour(commands_.cvars, 3), rgba(255, 80, 80));
  EXPECT_EQ(jumpstats_tier_colour(commands_.cvars, 0), rgba(175, 175, 175));
  EXPECT_EQ(jumpstats_tier_colour(commands_.cvars, 9), rgba(175, 175, 175));
  Cvar* leet = cvar_find(commands_.cvars, "hud_js_color_tier_leet");
  struct Case {
    const char* text;
    uint32_t colour;
  };
  // Only exactly three numbers, each within 0 to 255, are taken. Trailing text, an out-of-range
  // part, too few parts, a word or an empty text all fall back to the leet tier's default red.
  const Case cases[] = {
      {"1 2 3", rgba(1, 2, 3)},        {"1 2 3 junk", rgba(255, 80, 80)},  {"300 -5 7", rgba(255, 80, 80)},
      {"1 2", rgba(255, 80, 80)},      {"red", rgba(255, 80, 80)},     {"", rgba(255, 80, 80)},
  };
  for (const Case& c : cases) {
    leet->text = c.text;
    EXPECT_EQ(jumpstats_tier_colour(commands_.cvars, 3), c.colour) << c.text;
  }
  // An empty registry has none of the colour cvars, so each tier returns its default.
  CvarRegistry none;
  EXPECT_EQ(jumpstats_tier_colour(none, 2), rgba(100, 225, 100));
}

// A Dear ImGui frame of 1000 x 800. Each expected text is drawn into the
// foreground list exactly as the display must draw it into the background
// list (shadow, then text), so the two lists' vertices must match.
class JumpstatsDraw : public JumpstatsHudTest {
 protected:
  // The font atlas is built so text can be measured and drawn, and a frame is opened so both the
  // foreground and background draw lists take commands; no ini file is written.
  void SetUp() override {
    JumpstatsHudTest::SetUp();
    context_ = ImGui::CreateContext();
    ImGui::GetIO().IniFilename = nullptr;
    ImGui::GetIO().DisplaySize = ImVec2(1000.0f, 800.0f);
    ImGui::GetIO().Fonts->Build();
    ImGui::NewFrame();
  }
  // Ends the open frame before the context is destroyed.
  void TearDown() override {
    ImGui::Render();
    ImGui::DestroyContext(context_);
  }

  // One expected text: `centred` makes x the horizontal centre, otherwise x is the left edge; y is
  // the top and size the font size.
  struct Text {
    std::string text;
    bool centred;
    float x, y, size;
    uint32_t colour, shadow;
  };
  // `on_shade`: the texts are the speed lines, which stand on a box as dark
  // as the shadows, 4 sizes wider all round.
  void expect_drawn(const std::vector<Text>& texts, bool on_shade = false) {
    // The expected drawing goes into the foreground list and is compared with the background list,
    // which is where the display draws.
    ImDrawList* want = ImGui::GetForegroundDrawList();
    ImFont* font = ImGui::GetFont();
    // The box spans all the texts' extents. At size 22 the pad is 4, and the pad is also the
    // corner rounding, so both lists must produce the same rounded-rectangle vertices.
    if (on_shade && !texts.empty()) {
      ImVec2 min(1e30f, 1e30f), max(-1e30f, -1e30f);
      for (const Text& t : texts) {
        const ImVec2 extent = font->CalcTextSizeA(t.size, 1e30f, 0.0f, t.text.c_str());
        const float x = t.centred ? t.x - 0.5f * extent.x : t.x;
        min = ImVec2(std::min(min.x, x), std::min(min.y, t.y));
        max = ImVec2(std::max(max.x, x + extent.x), std::max(max.y, t.y + extent.y));
      }
      const float pad = 4.0f * texts.front().size / 22.0f;
      want->AddRectFilled(ImVec2(min.x - pad, min.y - pad), ImVec2(max.x + pad, max.y + pad), rgba(0, 0, 0, 170), pad);
    }
    for (const Text& t : texts) {
      const float width = font->CalcTextSizeA(t.size, 1e30f, 0.0f, t.text.c_str()).x;
      const float x = t.centred ? t.x - 0.5f * width : t.x;
      // The shadow comes first, offset one unit right and down, then the text over it; the display
      // must keep the same order or the vertex comparison fails.
      want->AddText(font, t.size, ImVec2(x + 1.0f, t.y + 1.0f), t.shadow, t.text.c_str());
      want->AddText(font, t.size, ImVec2(x, t.y), t.colour, t.text.c_str());
    }
    const ImDrawList* got = ImGui::GetBackgroundDrawList();
    // Vertices are compared by count, then by position and colour one by one; the first mismatch
    // stops the test and reports its index.
    ASSERT_EQ(got->VtxBuffer.Size, want->VtxBuffer.Size);
    for (int i = 0; i < got->VtxBuffer.Size; ++i) {
      ASSERT_FLOAT_EQ(got->VtxBuffer[i].pos.x, want->VtxBuffer[i].pos.x) << i;
      ASSERT_FLOAT_EQ(got->VtxBuffer[i].pos.y, want->VtxBuffer[i].pos.y) << i;
      ASSERT_EQ(got->VtxBuffer[i].col, want->VtxBuffer[i].col) << i;
    }
  }
  // Empties the background list and starts a new frame, so the next expect_drawn sees only the
  // next draw.
  void reset_lists() {
    const_cast<ImDrawList*>(ImGui::GetBackgroundDrawList())->_ResetForNewFrame();
    ImGui::Render();
    ImGui::NewFrame();
  }
  // Turns on the one named display part and turns the other three off.
  void only(const char* on) {
    for (const char* name : {"hud_speedometer", "hud_prespeed", "hud_jumpstats", "hud_strafestats"}) {
      set(name, std::string(name) == on ? "1" : "0");
    }
  }

  ImGuiContext* context_ = nullptr;
  // At scale 1: l = 22, the speedometer's top 800 - 45 - 11, the pre-strafe
  // line's 6 + 22 above it.
  static constexpr float CX = 500.0f;
  static constexpr float Y0 = 744.0f;
  static constexpr float Y1 = 716.0f;
};

// The text is the speed rounded to a whole number. When walking only the horizontal speed counts:
// (300, 40) gives 302.65, shown as 303, and a -500 fall speed leaves 250.6, shown as 251. On a
// ladder or at water level 2 the full speed counts: (0, 30, 40) gives 50 and (0, 300, -400) gives
// 500, both in light blue.
TEST_F(JumpstatsDraw, SpeedometerColoursBySpeed) {
  only("hud_speedometer");
  struct Case {
    Vec3 velocity;
    uint8_t move_type, water_level;
    const char* text;
    uint32_t colour;
  };
  const Case cases[] = {
      {{300.0f, 40.0f, 0.0f}, MOVE_TYPE_WALK, 0, "303 u/s", rgba(255, 140, 60)},
      {{250.6f, 0.0f, -500.0f}, MOVE_TYPE_WALK, 0, "251 u/s", rgba(110, 240, 110)},
      {{250.5f, 0.0f, 0.0f}, MOVE_TYPE_WALK, 1, "250 u/s", rgba(240, 240, 240)},
      {{0.0f, 30.0f, 40.0f}, MOVE_TYPE_LADDER, 0, "50 u/s", rgba(170, 210, 255)},
      {{0.0f, 300.0f, -400.0f}, MOVE_TYPE_WALK, 2, "500 u/s", rgba(170, 210, 255)},
  };
  for (const Case& c : cases) {
    MoveState state;
    state.velocity = c.velocity;
    state.move_type = c.move_type;
    state.water_level = c.water_level;
    jumpstats_hud_draw(hud_, cvars_, state, 0);
    expect_drawn({{c.text, true, CX, Y0, 22.0f, c.colour, rgba(0, 0, 0, 170)}}, true);
    reset_lists();
  }
  // The size follows hud_scale and hud_jumpstats_scale; hud_scale counts up
  // to 2 x min(1000 / 1280, 800 / 720) = 1.5625 on this screen, as for the
  // rest of the HUD.
  struct Size {
    const char* scale;
    const char* own;
    float s;
  };
  // s is the scale in effect. 1.5 passes as it is, 2 is held to this screen's 1.5625, and
  // hud_scale 3 held to 1.5625 times hud_jumpstats_scale 2 gives 3.125.
  for (const Size& z : {Size{"1.5", "1", 1.5f}, Size{"2", "1", 1.5625f}, Size{"3", "2", 3.125f}}) {
    SCOPED_TRACE(std::string("hud_scale ") + z.scale + " hud_jumpstats_scale " + z.own);
    set("hud_scale", z.scale);
    set("hud_jumpstats_scale", z.own);
    jumpstats_hud_draw(hud_, cvars_, MoveState{}, 0);
    // The speedometer's top rises 56 units per scale step: at s = 1.5 it is 800 - 84 = 716, with
    // the text at size 33.
    expect_drawn({{"0 u/s", true, CX, 800.0f - 45.0f * z.s - 11.0f * z.s, 22.0f * z.s, rgba(240, 240, 240),
                   rgba(0, 0, 0, 170)}},
                 true);
    reset_lists();
  }
}

// takeoff_kind is left at its default, which counts as a plain jump here. The line shows the
// pre-strafe to two decimals (276.125 gives 276.12) and the jumpoff to one (2.54 gives 2.5).
TEST_F(JumpstatsDraw, PreStrafeLineAfterAPlainTakeOff) {
  only("hud_prespeed");
  JumpTickOutput takeoff;
  takeoff.has_takeoff = 1;
  takeoff.takeoff_prestrafe = 276.125f;
  takeoff.takeoff_edge = 2.54f;
  // Added at 100 ms, the line is due to end at 1100 ms, so 1099 ms is still inside.
  jumpstats_hud_add(hud_, takeoff, commands_, 100 * MS);
  const MoveState state;
  jumpstats_hud_draw(hud_, cvars_, state, 1099 * MS);
  expect_drawn({{"pre-strafe  276.12  jof 2.5", true, CX, Y1, 22.0f, rgba(225, 225, 225), rgba(0, 0, 0, 170)}},
               true);
  reset_lists();
  jumpstats_hud_draw(hud_, cvars_, state, 1100 * MS);  // its second is over
  expect_drawn({});
  reset_lists();
  // An edge of -1 means none was found, and the jof part is left off.
  takeoff.takeoff_edge = -1.0f;
  jumpstats_hud_add(hud_, takeoff, commands_, 2000 * MS);
  jumpstats_hud_draw(hud_, cvars_, state, 2000 * MS);
  expect_drawn({{"pre-strafe  276.12", true, CX, Y1, 22.0f, rgba(225, 225, 225), rgba(0, 0, 0, 170)}}, true);
  reset_lists();
  takeoff.takeoff_kind = TAKEOFF_DUCK;  // not a plain jump: hidden at once
  jumpstats_hud_add(hud_, takeoff, commands_, 2100 * MS);
  jumpstats_hud_draw(hud_, cvars_, state, 2100 * MS);
  expect_drawn({});
}

// Checks the panel's layout and text. At size 21 with a line step of 24, four lines under the
// title put its top at 716 - 10 - (21 + 28.8 + 96) = 560.2; a block line adds a fifth line and
// moves the title up one step.
TEST_F(JumpstatsDraw, PanelLinesByTheBlockRuleAndTheFade) {
  only("hud_jumpstats");
  const uint32_t turquoise = rgba(64, 224, 208);
  const uint32_t shadow = rgba(0, 0, 0, 170);
  // w 21, E 24: the title's top is Y1 - 10 - (21 + 28.8 + n x 24).
  const auto panel = [&](const char* title, const char* pre, const char* block, uint32_t colour, uint32_t shade) {
    const float n = block != nullptr ? 5.0f : 4.0f;
    float y = Y1 - 10.0f - (21.0f + 1.2f * 24.0f + n * 24.0f);
    std::vector<Text> texts = {{title, true, CX, y, 1.15f * 21.0f, colour, shade}};
    // The title is drawn 1.15 times larger, and the first line starts 1.2 steps below it.
    y += 1.2f * 24.0f;
    for (const char* line : {"Distance: 250.123", pre, "Max speed: 301.00 (+25.50)", "Strafes: 5   Sync: 80%", block,
                             "Height: 56.50"}) {
      // A null block line means the panel has no block row, and the lines below it move up.
      if (line == nullptr) continue;
      texts.push_back({line, true, CX, y, 21.0f, colour, shade});
      y += 24.0f;
    }
    return texts;
  };
  const MoveState state;

  JumpResult r = long_jump();
  jumpstats_hud_add(hud_, shown(r), commands_, 0);
  jumpstats_hud_draw(hud_, cvars_, state, 1000 * MS);
  expect_drawn(panel("LongJump", "Pre: 275.50", nullptr, turquoise, shadow));
  reset_lists();

  struct Case {
    float block, edge, land;
    const char* line;
  };
  // With a block, the block and jumpoff show together, and Landing is appended when land_edge is
  // not -1 (4.25 shows as 4.2). A missing jumpoff still prints as -1.0 when there is a landing.
  // Without a block only the jumpoff shows. A block with neither edge gives no line at all.
  const Case blocks[] = {
      {230.0f, 2.5f, -1.0f, "Block: 230   Jumpoff: 2.5"},
      {230.0f, 2.5f, 4.25f, "Block: 230   Jumpoff: 2.5   Landing: 4.2"},
      {230.0f, -1.0f, 4.0f, "Block: 230   Jumpoff: -1.0   Landing: 4.0"},
      {0.0f, 3.0f, 4.0f, "Jumpoff: 3.0"},
      {230.0f, -1.0f, -1.0f, nullptr},
  };
  for (const Case& c : blocks) {
    r.block = c.block;
    r.edge = c.edge;
    r.land_edge = c.land;
    jumpstats_hud_add(hud_, shown(r), commands_, 0);
    jumpstats_hud_draw(hud_, cvars_, state, 1000 * MS);
    expect_drawn(panel("LongJump", "Pre: 275.50", c.line, turquoise, shadow));
    reset_lists();
  }

  // Count jumps show both speeds, with the ducks from two on; other types the FOG.
  r = long_jump();
  // A single-duck count jump shows the duck speed 240.25 and the jump speed 275.50, with its 3
  // ground ticks as FOG 3.
  r.type = JUMP_COUNT;
  jumpstats_hud_add(hud_, shown(r), commands_, 0);
  jumpstats_hud_draw(hud_, cvars_, state, 1000 * MS);
  expect_drawn(panel("CountJump", "Pre: 240.25 (duck) -> 275.50 (jump, FOG 3)", nullptr, turquoise, shadow));
  reset_lists();
  r.duck_count = 2;
  r.type = JUMP_MULTI_STANDUP_COUNT;
  const std::string multi(jump_type_name(JUMP_MULTI_STANDUP_COUNT));
  jumpstats_hud_add(hud_, shown(r), commands_, 0);
  jumpstats_hud_draw(hud_, cvars_, state, 1000 * MS);
  expect_drawn(panel(multi.c_str(), "Pre: 240.25 (duck) -> 275.50 (jump, FOG 3)  2 ducks", nullptr, turquoise, shadow));
  reset_lists();

  // A failed jump that touched, in pink, fading: 0.2 s left of 5 gives alpha 127.
  r = long_jump();
  // The weird jump's title carries Up, [SW] and FAIL (touch), since it is bugged and touched a
  // wall; its pre line gives only the FOG.
  r.type = JUMP_WEIRD;
  r.up = 1;
  r.sideways = 1;
  r.bugged = 1;
  r.wall = 1;
  const std::string title = "Up " + std::string(jump_type_name(JUMP_WEIRD)) + " [SW]  FAIL (touch)";
  jumpstats_hud_add(hud_, shown(r), commands_, 0);
  jumpstats_hud_draw(hud_, cvars_, state, 4800 * MS);
  // The numbers fit a fade over the last 0.4 s with truncation: 255 x 0.2 / 0.4 = 127.5 gives 127,
  // and the shadow takes 170 x 127 / 255 = 84.7, giving 84.
  expect_drawn(panel(title.c_str(), "Pre: 275.50 (FOG 3)", nullptr, rgba(255, 90, 140, 127), rgba(0, 0, 0, 84)));
  reset_lists();
  jumpstats_hud_draw(hud_, cvars_, state, 4600 * MS + 1);  // 399,999,999 ns left already fades
  // Here 255 x 399,999,999 / 400,000,000 just misses 255 and truncates to 254, and the shadow 170
  // x 254 / 255 truncates to 169.
  expect_drawn(panel(title.c_str(), "Pre: 275.50 (FOG 3)", nullptr, rgba(255, 90, 140, 254), rgba(0, 0, 0, 169)));
  reset_lists();
  jumpstats_hud_draw(hud_, cvars_, state, 5000 * MS);  // over
  expect_drawn({});
}

// The table is left-aligned at x 700 from y 280, at size 19, one row every 22.
TEST_F(JumpstatsDraw, StrafeTable) {
  only("hud_strafestats");
  const MoveState state;
  JumpResult r = long_jump();
  r.strafe_count = 0;
  jumpstats_hud_add(hud_, shown(r), commands_, 0);
  jumpstats_hud_draw(hud_, cvars_, state, 0);
  expect_drawn({});  // no strafes: no table
  reset_lists();

  r.strafe_count = 2;
  r.strafes[0] = JumpStrafe{'A', 30, 20, 10, 12.5f, 1.25f, 280.45f};
  r.strafes[1] = JumpStrafe{'D', 3, 0, 0, 0.0f, 0.0f, 275.0f};
  jumpstats_hud_add(hud_, shown(r), commands_, 0);
  jumpstats_hud_draw(hud_, cvars_, state, 0);
  const uint32_t c = rgba(64, 224, 208);
  const uint32_t sh = rgba(0, 0, 0, 170);
  // Per-strafe sync is good ticks over all ticks, truncated (20 / 30 gives 66%), and 280.45 shows
  // as 280.4. The total row prints the jump's own sync and gain_total, 80% and 25.50, not sums of
  // the rows.
  expect_drawn({{" #  key  sync    gain    loss   speed", false, 700.0f, 280.0f, 19.0f, c, sh},
                {" 1   A    66%   12.50    1.25   280.4", false, 700.0f, 302.0f, 19.0f, c, sh},
                {" 2   D     0%    0.00    0.00   275.0", false, 700.0f, 324.0f, 19.0f, c, sh},
                {"total     80%   25.50", false, 700.0f, 346.0f, 19.0f, c, sh}});
}

// A block the HUD had to lay over another part sits on a box as dark as the
// shadows, 4 s wider all round and drawn before its texts; one clear of
// everything has none.
TEST_F(JumpstatsDraw, ABlockOverAnotherPartSitsOnADarkBox) {
  only("hud_strafestats");
  JumpResult r = long_jump();
  r.strafe_count = 1;
  r.strafes[0] = JumpStrafe{'A', 30, 20, 10, 12.5f, 1.25f, 280.45f};
  jumpstats_hud_add(hud_, shown(r), commands_, 0);
  // Solid shapes sample the font atlas's white pixel while glyphs sample elsewhere, which is how
  // the loop tells the box from the text.
  const ImVec2 white = ImGui::GetIO().Fonts->TexUvWhitePixel;
  for (const bool backed : {false, true}) {
    SCOPED_TRACE(backed ? "backed" : "clear");
    reset_lists();
    // The table is placed at scale 0.8 and `backed` is then forced either way, so both outcomes
    // are drawn from the same place; at that scale the box reaches 4 x 0.8 = 3.2 past each side.
    JumpPanelPlace at = jumpstats_table_at(jumpstats_texts(hud_, cvars_), 0.8f, 100.0f, 200.0f);
    at.backed = backed;
    jumpstats_hud_draw(hud_, cvars_, MoveState{}, 0, nullptr, &at);
    const ImDrawList* got = ImGui::GetBackgroundDrawList();
    test::ScreenBox box;
    int last_shape = -1;
    int first_glyph = -1;
    for (int i = 0; i < got->VtxBuffer.Size; ++i) {
      const ImDrawVert& v = got->VtxBuffer[i];
      const bool shape = v.uv.x == white.x && v.uv.y == white.y;
      if (!shape && first_glyph < 0) first_glyph = i;
      if (!shape || v.col == rgba(0, 0, 0, 0)) continue;  // the anti-aliased rim fades to nothing
      EXPECT_EQ(v.col, rgba(0, 0, 0, 170));
      box.add(v.pos);
      last_shape = i;
    }
    // Some text must have been drawn, or the ordering check below would prove nothing.
    ASSERT_GT(first_glyph, -1);
    EXPECT_EQ(box.any(), backed);
    if (!backed) continue;
    EXPECT_LT(last_shape, first_glyph);
    EXPECT_NEAR(box.x0, at.left - 3.2f, 0.6f);  // the solid part half a pixel in
    EXPECT_NEAR(box.y0, at.top - 3.2f, 0.6f);  // the solid part half a pixel in
    EXPECT_NEAR(box.x1, at.right + 3.2f, 0.6f);  // the solid part half a pixel in
    EXPECT_NEAR(box.y1, at.bottom + 3.2f, 0.6f);  // the solid part half a pixel in
  }
}

// The display as pixels: the speedometer and a held jump's panel drawn by the
// renderer's Dear ImGui pass into a texture that is read back.
class JumpstatsPixels : public test::GpuTest {
 protected:
  // The texture is read back at this size, and the renderer's window is made at the same size,
  // which the viewport check below relies on.
  static constexpr int W = 320;
  static constexpr int H = 240;
  void SetUp() override {
    GpuTest::SetUp();
    // Stops if the GPU fixture has already failed, leaving nothing to set up.
    if (HasFatalFailure()) return;
    command_system_init(commands_);
    cvars_ = register_client_cvars(commands_);
    ImGui::CreateContext();
    ImGui::GetIO().IniFilename = nullptr;
    ImGui::GetIO().LogFilename = nullptr;
  }
  void TearDown() override {
    renderer_shutdown(renderer_);
    ImGui::DestroyContext();
    if (window_) SDL_DestroyWindow(window_);
    GpuTest::TearDown();
  }

  CommandSystem commands_;
  ClientCvars cvars_;
  Renderer renderer_;
  SDL_Window* window_ = nullptr;
};

TEST_F(JumpstatsPixels, SpeedometerAndPanelReachTheScreen) {
  if (!swapchain_ready()) GTEST_SKIP() << "no swapchain on this machine's Vulkan driver";
  // The renderer asks for its window through this callback; the window is created on the first
  // call, reused after that, and destroyed in TearDown.
  const RendererWindowFn window_fn = [this](uint64_t) {
    if (!window_) window_ = SDL_CreateWindow("jump stats", W, H, 0);
    return window_;
  };
  ASSERT_TRUE(renderer_init(renderer_, RenderBackend::VULKAN, false, window_fn)) << all_lines();
  ASSERT_TRUE(renderer_imgui_init(renderer_)) << all_lines();

  cvar_set(commands_.cvars, "hud_strafestats", "0", {});  // the table would overlap the panel's columns
  JumpstatsHud hud;
  JumpTickOutput out;
  out.has_result = 1;
  out.result = long_jump();
  jumpstats_hud_add(hud, out, commands_, 0);
  MoveState state;
  state.velocity = {400.0f, 0.0f, 0.0f};

  renderer_imgui_new_frame(renderer_);
  ImGui::NewFrame();
  const ImGuiViewport* v = ImGui::GetMainViewport();
  ASSERT_EQ(v->Size.x, static_cast<float>(W));
  jumpstats_hud_draw(hud, cvars_, state, 1000 * MS);
  // Measured at size 22 so the box check below uses the speedometer text's own extent.
  const ImVec2 speed_size = ImGui::GetFont()->CalcTextSizeA(22.0f, 1e30f, 0.0f, "400 u/s");
  ImGui::Render();

  SDL_GPUDevice* device = renderer_.gpu.device;
  const SDL_GPUTextureFormat format = renderer_.gpu.swapchain_format;
  // The frame's command buffer and target are set by hand, so renderer_draw_ui draws into this
  // readable texture rather than the window.
  SDL_GPUTexture* target = test::test_texture(device, format, W, H);
  ASSERT_NE(target, nullptr) << SDL_GetError();
  // A dark blue clear colour fails both colour tests below, so only drawn pixels are counted.
  const float clear[4] = {0.0f, 0.0f, 0.5f, 1.0f};
  renderer_.frame_cmd = SDL_AcquireGPUCommandBuffer(device);
  renderer_.frame_target = target;
  renderer_draw_ui(renderer_, ImGui::GetDrawData(), clear);
  renderer_end_frame(renderer_);
  const std::vector<uint8_t> rgba = test::texture_read(device, target, format, W, H);
  SDL_ReleaseGPUTexture(device, target);
  ASSERT_EQ(rgba.size(), size_t(W * H * 4));

  // Orange only inside the speedometer's box; turquoise only above the
  // pre-strafe line's top, where the panel stands.
  const float y0 = H - 45.0f - 11.0f;
  // On this 240-high screen y0 is 184 and y1 is 156.
  const float y1 = y0 - 6.0f - 22.0f;
  const float x0 = W / 2.0f - speed_size.x / 2.0f;
  int orange_inside = 0, orange_outside = 0, turquoise_above = 0, turquoise_below = 0;
  for (uint32_t y = 0; y < uint32_t(H); ++y) {
    for (uint32_t x = 0; x < uint32_t(W); ++x) {
      const int r = test::channel_at(rgba, W, x, y, 0);
      const int g = test::channel_at(rgba, W, x, y, 1);
      const int b = test::channel_at(rgba, W, x, y, 2);
      // The colour tests are ranges so that blended glyph edges still count.
      const bool orange = r > 200 && g > 100 && g < 180 && b < 90;
      const bool turquoise = r < 110 && g > 180 && b > 170;
      // The box gets one pixel of slack on each side.
      const bool in_box = x >= x0 - 1 && x <= x0 + speed_size.x + 1 && y >= y0 - 1 && y <= y0 + speed_size.y + 1;
      if (orange) ++(in_box ? orange_inside : orange_outside);
      if (turquoise) ++(y < y1 ? turquoise_above : turquoise_below);
    }
  }
  EXPECT_GT(orange_inside, 40) << "the speedometer is missing";
  EXPECT_EQ(orange_outside, 0);
  EXPECT_GT(turquoise_above, 200) << "the panel is missing";
  EXPECT_EQ(turquoise_below, 0);
  // None of the renderer's QM-REN- message lines may have been logged.
  EXPECT_EQ(lines_starting("QM-REN-"), 0) << all_lines();
}

}  // namespace
}  // namespace qm::jumpstats_hud_test
