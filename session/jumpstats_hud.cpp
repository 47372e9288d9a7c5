/*
 * Builds and draws the jump statistics display: a speedometer and pre-strafe line near the bottom
 * of the main viewport, a result panel above them and a per-strafe table to the right.
 * jumpstats_hud_add stores each tick's takeoff and shown result in JumpstatsHud along with
 * deadlines in nanoseconds (one second for the pre-strafe line, hud_jumpstats_time seconds for the
 * panel, five by default), and may print a console line. jumpstats_texts formats the panel and
 * table lines. The *_wanted and *_at functions turn those lines and a size factor into screen
 * rectangles. jumpstats_hud_draw takes precomputed places and texts, or builds them itself when
 * given null, and everything fades or stops by comparing now_ns with the stored deadlines.
 */
#include "session/jumpstats_hud.h"

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "core/text.h"
#include "imgui.h"
#include "session/hud_blocks.h"

namespace qm {
namespace {

// One second, and the 0.4-second fade used both for the panel's last moments and for the godlike
// flash.
constexpr uint64_t JUMP_SECOND_NS = 1'000'000'000;
constexpr uint64_t FADE_NS = 400'000'000;
constexpr size_t JUMP_TITLE_SIZE = 96;
constexpr size_t LINE_SIZE = JUMPSTATS_LINE_SIZE;

// Packs red into the low byte and alpha into the high byte, as ImGui draw lists expect; each input
// must be 0 to 255, or it spills into the next byte.
constexpr uint32_t jump_rgba(uint32_t r, uint32_t g, uint32_t b, uint32_t a = 255) {
  return r | (g << 8) | (b << 16) | (a << 24);
}
// Replaces only the alpha byte of a packed colour.
constexpr uint32_t jump_with_alpha(uint32_t colour, uint32_t a) { return (colour & 0x00FFFFFFu) | (a << 24); }

const char* direction_tag(const JumpResult& r) {
  if (r.backwards != 0 && r.sideways != 0) return " [BW-SW]";
  if (r.backwards != 0) return " [BW]";
  if (r.sideways != 0) return " [SW]";
  return "";
}

// "Ladder Up Drop <type>" and, for the long title, the direction tag.
void jump_title(const JumpResult& r, bool with_tag, char (&out)[JUMP_TITLE_SIZE]) {
  const std::string_view type = jump_type_name(r.type);
  // The type is printed with %.*s because a string_view need not end in NUL; the whole title is
  // cut off at 95 characters.
  std::snprintf(out, sizeof out, "%s%s%s%.*s%s", r.ladder != 0 ? "Ladder " : "", r.up != 0 ? "Up " : "",
                r.drop != 0 ? "Drop " : "", static_cast<int>(type.size()), type.data(),
                with_tag ? direction_tag(r) : "");
}

// A missing cvar counts as off.
bool switch_on(const Cvar* cvar) { return cvar != nullptr && cvar->value != 0.0f; }

// Count jumps are the types from JUMP_COUNT through JUMP_MULTI_STANDUP_COUNT, so this depends on
// their order in the enum.
bool count_jump(int type) { return type >= JUMP_COUNT && type <= JUMP_MULTI_STANDUP_COUNT; }

// A negative edge is treated as unmeasured. The line shows for a block that has a landing edge, or
// whenever a jump-off edge is known.
bool block_line_shown(const JumpResult& r) {
  return (r.block > 0.0f && r.land_edge >= 0.0f) || r.edge >= 0.0f;
}

// Holds the draw list, font and colours shared by every text; jumpstats_hud_draw changes colour
// and shadow between calls.
struct TextPen {
  ImDrawList* list;
  ImFont* font;
  uint32_t colour;
  uint32_t shadow;

  float width(float size, const char* text) const { return font->CalcTextSizeA(size, FLT_MAX, 0.0f, text).x; }
  // Shadow one pixel right and down, then the text.
  void left(float x, float y, float size, const char* text) const {
    list->AddText(font, size, ImVec2(x + 1.0f, y + 1.0f), shadow, text);
    list->AddText(font, size, ImVec2(x, y), colour, text);
  }
  void centred(float cx, float y, float size, const char* text) const {
    left(cx - 0.5f * width(size, text), y, size, text);
  }
};

// The panel's lines: the title, then the distance, pre-strafe, maximum
// speed, strafes, the block line when there is one and the height.
void panel_texts(const JumpResult& r, Localizer loc, JumpstatsTexts* p) {
  p->panel_count = 0;
  // Each call hands out the next panel line and increments panel_count, so the panel ends up with
  // six lines, or seven with the block line.
  const auto next = [p]() -> JumpstatsTexts::Line& { return p->panel[static_cast<size_t>(p->panel_count++)]; };
  char title[JUMP_TITLE_SIZE];
  jump_title(r, true, title);
  // A bugged result gets a FAIL suffix, marked "(touch)" when the wall flag is set.
  const char* failed = r.bugged == 0 ? "" : r.wall != 0 ? loc("  FAIL (touch)") : loc("  FAIL");
  std::snprintf(next().data(), LINE_SIZE, "%s%s", title, failed);
  std::snprintf(next().data(), LINE_SIZE, loc("Distance: %.3f"), static_cast<double>(r.distance));
  char* pre = next().data();
  // Count jumps show the speed before and after the duck chain plus the ground ticks, and add the
  // duck count from two ducks up.
  if (count_jump(r.type)) {
    if (r.duck_count >= 2) {
      std::snprintf(pre, LINE_SIZE, loc("Pre: %.2f (duck) -> %.2f (jump, FOG %d)  %d ducks"),
                    static_cast<double>(r.chain_speed), static_cast<double>(r.prestrafe), r.ground_ticks,
                    r.duck_count);
    } else {
      std::snprintf(pre, LINE_SIZE, loc("Pre: %.2f (duck) -> %.2f (jump, FOG %d)"), static_cast<double>(r.chain_speed),
                    static_cast<double>(r.prestrafe), r.ground_ticks);
    }
  } else if (r.type == JUMP_LONG || r.type == JUMP_HIGH || r.type == JUMP_LADDER) {
    std::snprintf(pre, LINE_SIZE, loc("Pre: %.2f"), static_cast<double>(r.prestrafe));
  } else {
    std::snprintf(pre, LINE_SIZE, loc("Pre: %.2f (FOG %d)"), static_cast<double>(r.prestrafe), r.ground_ticks);
  }
  std::snprintf(next().data(), LINE_SIZE, loc("Max speed: %.2f (+%.2f)"), static_cast<double>(r.max_speed),
                static_cast<double>(r.max_speed - r.prestrafe));
  std::snprintf(next().data(), LINE_SIZE, loc("Strafes: %d   Sync: %d%%"), r.strafe_count, r.sync);
  if (block_line_shown(r)) {
    char* block = next().data();
    // The block line has three forms: block with both edges, block with the jump-off only, or the
    // jump-off alone.
    if (r.block > 0.0f && r.land_edge >= 0.0f) {
      std::snprintf(block, LINE_SIZE, loc("Block: %.0f   Jumpoff: %.1f   Landing: %.1f"), static_cast<double>(r.block),
                    static_cast<double>(r.edge), static_cast<double>(r.land_edge));
    } else if (r.block > 0.0f) {
      std::snprintf(block, LINE_SIZE, loc("Block: %.0f   Jumpoff: %.1f"), static_cast<double>(r.block),
                    static_cast<double>(r.edge));
    } else {
      std::snprintf(block, LINE_SIZE, loc("Jumpoff: %.1f"), static_cast<double>(r.edge));
    }
  }
  std::snprintf(next().data(), LINE_SIZE, loc("Height: %.2f"), static_cast<double>(r.max_height));
}

Localizer language_of(const ClientCvars& cvars) {
  // With no cl_language cvar the texts are localized for "en".
  return Localizer(cvars.cl_language != nullptr ? std::string_view(cvars.cl_language->text) : std::string_view("en"));
}

// The line step at size factor s is 24 s, the title 1.15 times the lines'
// 21 s, and the first line 1.2 steps below the title's top.
float panel_height(ImFont* font, float s, int count) {
  // e is the line step. The height is 1.2 steps below the title, then count - 2 steps between the
  // remaining lines, plus one line's text height ("Hg" spans ascent and descent). At s = 1 and 6
  // lines: 28.8 + 96 + the text height.
  const float e = 24.0f * s;
  return 1.2f * e + static_cast<float>(count - 2) * e + font->CalcTextSizeA(21.0f * s, FLT_MAX, 0.0f, "Hg").y;
}

JumpPanelPlace panel_place(const JumpstatsTexts& texts, float s, float centre_x, float bottom) {
  ImFont* font = ImGui::GetFont();
  // The width is the widest of the title, at 1.15 times line size, and the lines. The panel is
  // centred on centre_x and extends upward from bottom.
  float widest = font->CalcTextSizeA(1.15f * 21.0f * s, FLT_MAX, 0.0f, texts.panel[0].data()).x;
  for (int i = 1; i < texts.panel_count; ++i) {
    widest = std::max(widest, font->CalcTextSizeA(21.0f * s, FLT_MAX, 0.0f, texts.panel[static_cast<size_t>(i)].data()).x);
  }
  JumpPanelPlace p;
  p.shown = true;
  p.size = s;
  p.left = centre_x - 0.5f * widest;
  p.right = centre_x + 0.5f * widest;
  p.bottom = bottom;
  p.top = bottom - panel_height(font, s, texts.panel_count);
  return p;
}

bool panel_held(const JumpstatsHud& hud, const ClientCvars& cvars, uint64_t now_ns) {
  return hud.has_result && now_ns < hud.panel_until_ns && switch_on(cvars.hud_jumpstats);
}

// Integer percent of good ticks, rounded down: 7 good of 9 gives 77. No ticks gives 0.
int strafe_sync(const JumpStrafe& st) {
  const int ticks = st.good_ticks + st.bad_ticks;
  return ticks < 1 ? 0 : st.good_ticks * 100 / ticks;
}

// The strafe table's rows: its header, one row per strafe and the total.
int table_rows(const JumpResult& r) { return std::min(r.strafe_count, JUMP_MAX_STRAFES) + 2; }

void strafe_row(const JumpResult& r, int i, JumpstatsTexts::Line& row) {
  const JumpStrafe& st = r.strafes[static_cast<size_t>(i)];
  // The row gives the strafe number from 1, the key as a character, sync, gain, loss and the speed
  // at its end.
  std::snprintf(row.data(), row.size(), "%2d   %c   %3d%%  %6.2f  %6.2f  %6.1f", i + 1, static_cast<char>(st.key),
                strafe_sync(st), static_cast<double>(st.gain), static_cast<double>(st.loss),
                static_cast<double>(st.end_speed));
}

void strafe_total(const JumpResult& r, Localizer loc, JumpstatsTexts::Line& row) {
  std::snprintf(row.data(), row.size(), loc("total    %3d%%  %6.2f"), r.sync, static_cast<double>(r.gain_total));
}

// The widest of the table's rows at `size`: the header, each strafe's row
// and the total.
float table_width(const JumpstatsTexts& texts, float size) {
  ImFont* font = ImGui::GetFont();
  float widest = font->CalcTextSizeA(size, FLT_MAX, 0.0f, texts.table_header).x;
  for (int i = 0; i < texts.table_count; ++i) {
    widest = std::max(widest, font->CalcTextSizeA(size, FLT_MAX, 0.0f, texts.table[static_cast<size_t>(i)].data()).x);
  }
  return widest;
}

// The speedometer's and the pre-strafe line's texts, colours and tops (an
// empty text does not show), at size l.
struct SpeedLines {
  char speed[32] = "";
  uint32_t speed_colour = 0;
  char pre[LINE_SIZE] = "";
  float speed_top = 0.0f;
  float pre_top = 0.0f;
  float size = 0.0f;
  float centre_x = 0.0f;
};

// The size factor of every part of the display on the main viewport.
float display_size(const ClientCvars& cvars) {
  const ImGuiViewport* v = ImGui::GetMainViewport();
  return hud_screen_size(cvars, cvars.hud_jumpstats_scale, v->Size.x, v->Size.y);
}

// Where the speedometer and the pre-strafe line stand at size factor s,
// whether they show or not: the panel's own place is above them.
SpeedLines speed_places(float s) {
  const ImGuiViewport* v = ImGui::GetMainViewport();
  SpeedLines out;
  // Text is 22 s high. The speed line sits 45 s above the viewport bottom, less half a line, and
  // the pre-strafe line one line plus 6 s above it. With s = 1 and a 1080-high viewport at y 0:
  // 1024 and 996.
  out.size = 22.0f * s;
  out.centre_x = v->Pos.x + v->Size.x / 2.0f;
  out.speed_top = v->Pos.y + v->Size.y - 45.0f * s - out.size / 2.0f;
  out.pre_top = out.speed_top - 6.0f * s - out.size;
  return out;
}

SpeedLines speed_lines(const JumpstatsHud& hud, const ClientCvars& cvars, const MoveState& state, uint64_t now_ns) {
  SpeedLines out = speed_places(display_size(cvars));
  if (switch_on(cvars.hud_speedometer)) {
    const Vec3 u = state.velocity;
    float speed = 0.0f;
    // On a ladder or with water level 2 or more the speed is full 3D and pale blue. Otherwise it
    // is horizontal only: orange above 300, green above 250.5, white otherwise.
    if (state.move_type == MOVE_TYPE_LADDER || state.water_level >= 2) {
      speed = std::sqrt(u.x * u.x + u.y * u.y + u.z * u.z);
      out.speed_colour = jump_rgba(170, 210, 255);
    } else {
      speed = std::sqrt(u.x * u.x + u.y * u.y);
      out.speed_colour = speed > 300.0f   ? jump_rgba(255, 140, 60)
                         : speed > 250.5f ? jump_rgba(110, 240, 110)
                                          : jump_rgba(240, 240, 240);
    }
    std::snprintf(out.speed, sizeof out.speed, "%.0f u/s", static_cast<double>(speed));
  }
  // The pre-strafe line shows only after a plain jump takeoff, for one second. The jump-off is
  // appended only when it is known and the first part fit in the buffer.
  if (switch_on(cvars.hud_prespeed) && hud.plain_takeoff && now_ns < hud.prestrafe_until_ns) {
    const Localizer loc = language_of(cvars);
    int n = std::snprintf(out.pre, sizeof out.pre, "%s  %.2f", loc("pre-strafe"),
                          static_cast<double>(hud.takeoff_prestrafe));
    if (hud.takeoff_edge >= 0.0f && n >= 0 && static_cast<size_t>(n) < sizeof out.pre) {
      std::snprintf(out.pre + n, sizeof out.pre - static_cast<size_t>(n), "  jof %.1f",
                    static_cast<double>(hud.takeoff_edge));
    }
  }
  return out;
}

}  // namespace

// The cvar's text is parsed as a colour with alpha 255; a missing cvar or unparsable text gives
// the fallback.
uint32_t jumpstats_colour(const Cvar* cvar, uint32_t fallback) {
  uint8_t rgb[3] = {0, 0, 0};
  if (cvar == nullptr || !rgb_text_parse(cvar->text, rgb)) return fallback;
  return jump_rgba(rgb[0], rgb[1], rgb[2]);
}

// Tier 2 and tier 3 have their own cvars; any other tier uses the "good" colour.
uint32_t jumpstats_tier_colour(const CvarRegistry& cvars, int tier) {
  if (tier == 2) return jumpstats_colour(cvar_find(cvars, "hud_js_color_tier_pro"), jump_rgba(100, 225, 100));
  if (tier == 3) return jumpstats_colour(cvar_find(cvars, "hud_js_color_tier_leet"), jump_rgba(255, 80, 80));
  return jumpstats_colour(cvar_find(cvars, "hud_js_color_tier_good"), jump_rgba(175, 175, 175));
}

// The one-line console form uses the short title, puts the direction tag after the bracket, and
// returns snprintf's result, the length the full line would need.
int jumpstats_format_line(const JumpResult& r, char* out, size_t size) {
  char title[JUMP_TITLE_SIZE];
  jump_title(r, false, title);
  char block[48] = "";
  if (r.block > 0.0f) std::snprintf(block, sizeof block, " (block %.0f)", static_cast<double>(r.block));
  const char* fail = r.bugged == 0 ? "" : r.wall != 0 ? " FAIL (touch)" : " FAIL";
  return std::snprintf(out, size, "[Jump] %s %.3f [pre %.1f str %d sync %d%%]%s%s%s", title,
                       static_cast<double>(r.distance), static_cast<double>(r.prestrafe), r.strafe_count, r.sync,
                       direction_tag(r), block, fail);
}

int jumpstats_announcement(Localizer loc, const JumpResult& r, const char* name, char* out, size_t size) {
  char title[JUMP_TITLE_SIZE];
  jump_title(r, true, title);
  // A null name prints as an empty string.
  return std::snprintf(out, size, loc("%s jumped %.3f with %s"), name != nullptr ? name : "",
                       static_cast<double>(r.distance), title);
}

void jumpstats_hud_add(JumpstatsHud& hud, const JumpTickOutput& out, CommandSystem& commands, uint64_t now_ns) {
  // Takeoff details are replaced on every takeoff, even one with no result, and restart the
  // one-second pre-strafe window.
  if (out.has_takeoff != 0) {
    hud.plain_takeoff = out.takeoff_kind == TAKEOFF_JUMP;
    hud.takeoff_kind = out.takeoff_kind;
    hud.takeoff_prestrafe = out.takeoff_prestrafe;
    hud.takeoff_edge = out.takeoff_edge;
    hud.prestrafe_until_ns = now_ns + JUMP_SECOND_NS;
  }
  // Only a result marked shown replaces the stored one and restarts the panel timer.
  if (out.has_result == 0 || out.result.shown == 0) return;
  hud.has_result = true;
  hud.result = out.result;
  // Sound 16 starts the 0.4-second godlike flash.
  if (out.sound == 16) hud.godlike_until_ns = now_ns + FADE_NS;

  uint64_t shown_ns = 5 * JUMP_SECOND_NS;
  const Cvar* time = cvar_find(commands.cvars, "hud_jumpstats_time");
  if (time != nullptr && time->has_number) {
    // Whole nanoseconds, rounded down; a huge value stays finite.
    const double seconds = std::clamp(static_cast<double>(time->value), 0.0, 1.0e9);
    shown_ns = static_cast<uint64_t>(seconds * 1e9);
  }
  hud.panel_until_ns = now_ns + shown_ns;

  const Cvar* chat = cvar_find(commands.cvars, "hud_jumpchat");
  // The console line is printed unless hud_jumpchat exists and is 0; a missing cvar still prints.
  if (chat != nullptr && chat->value == 0.0f) return;
  char line[200];
  jumpstats_format_line(out.result, line, sizeof line);
  console_print(commands, line);
}

float jumpstats_godlike_flash(const JumpstatsHud& hud, uint64_t now_ns) {
  if (now_ns >= hud.godlike_until_ns) return 0.0f;
  // Runs from 1 down to 0 over the last 0.4 seconds; 0.1 s left gives 0.25.
  return static_cast<float>(static_cast<double>(hud.godlike_until_ns - now_ns) / static_cast<double>(FADE_NS));
}

JumpstatsTexts jumpstats_texts(const JumpstatsHud& hud, const ClientCvars& cvars) {
  JumpstatsTexts t;
  const JumpResult& r = hud.result;
  const Localizer loc = language_of(cvars);
  panel_texts(r, loc, &t);
  t.table_header = loc(" #  key  sync    gain    loss   speed");
  // Fills one row per strafe up to the cap, then the total row, so table_count is the number of
  // strafes shown plus one.
  for (; t.table_count < table_rows(r) - 2; ++t.table_count) {
    strafe_row(r, t.table_count, t.table[static_cast<size_t>(t.table_count)]);
  }
  strafe_total(r, loc, t.table[static_cast<size_t>(t.table_count++)]);
  return t;
}

JumpPanelPlace jumpstats_table_wanted(const JumpstatsHud& hud, const JumpstatsTexts& texts, const ClientCvars& cvars,
                                      uint64_t now_ns) {
  // The table needs hud_strafestats rather than hud_jumpstats, at least one strafe and the panel's
  // deadline. It stands 70% across and 35% down the viewport.
  if (!hud.has_result || now_ns >= hud.panel_until_ns || !switch_on(cvars.hud_strafestats) ||
      hud.result.strafe_count < 1) {
    return JumpPanelPlace{};
  }
  const ImGuiViewport* v = ImGui::GetMainViewport();
  return jumpstats_table_at(texts, display_size(cvars), v->Pos.x + 0.7f * v->Size.x, v->Pos.y + 0.35f * v->Size.y);
}

// The header is at top and each row is 22 s below the one before, so the bottom is table_count
// steps plus one line's text height; the width is the widest row at 19 s.
JumpPanelPlace jumpstats_table_at(const JumpstatsTexts& texts, float size, float left, float top) {
  const float line = 19.0f * size;
  JumpPanelPlace p;
  p.shown = true;
  p.size = size;
  p.left = left;
  p.top = top;
  p.right = left + table_width(texts, line);
  p.bottom = top + static_cast<float>(texts.table_count) * 22.0f * size +
             ImGui::GetFont()->CalcTextSizeA(line, FLT_MAX, 0.0f, "Hg").y;
  return p;
}

JumpPanelPlace jumpstats_panel_wanted(const JumpstatsHud& hud, const JumpstatsTexts& texts, const ClientCvars& cvars,
                                      uint64_t now_ns) {
  if (!panel_held(hud, cvars, now_ns)) return JumpPanelPlace{};
  const float s = display_size(cvars);
  const float e = 24.0f * s;
  // Counts the lines below the title, four or five, mirroring block_line_shown.
  const int lines = block_line_shown(hud.result) ? 5 : 4;
  // Its top: 10 s above the pre-strafe line's top, less the block of the
  // title and its lines.
  const SpeedLines below = speed_places(s);
  // With s = 1 and a block line, the block is 21 + 28.8 + 5 * 24 = 169.8 above a point 10 below
  // the pre-strafe line's top. The bottom passed on adds panel_height back.
  const float top = below.pre_top - 10.0f * s - (21.0f * s + 1.2f * e + static_cast<float>(lines) * e);
  return panel_place(texts, s, below.centre_x, top + panel_height(ImGui::GetFont(), s, texts.panel_count));
}

// Centres the panel horizontally on the main viewport, with its bottom at the given y.
JumpPanelPlace jumpstats_panel_at(const JumpstatsTexts& texts, float size, float bottom) {
  const ImGuiViewport* v = ImGui::GetMainViewport();
  return panel_place(texts, size, v->Pos.x + v->Size.x / 2.0f, bottom);
}

JumpPanelPlace jumpstats_speed_lines(const JumpstatsHud& hud, const ClientCvars& cvars, const MoveState& state,
                                     uint64_t now_ns) {
  // Gives the box enclosing whichever speed lines have text. It stays not shown when neither does,
  // and its size factor is recovered as the text size divided by 22.
  const SpeedLines lines = speed_lines(hud, cvars, state, now_ns);
  ImFont* font = ImGui::GetFont();
  JumpPanelPlace p;
  for (const auto& [text, top] : {std::pair<const char*, float>{lines.speed, lines.speed_top},
                                  std::pair<const char*, float>{lines.pre, lines.pre_top}}) {
    if (text[0] == '\0') continue;
    const ImVec2 extent = font->CalcTextSizeA(lines.size, FLT_MAX, 0.0f, text);
    const float left = lines.centre_x - 0.5f * extent.x;
    if (!p.shown) p = JumpPanelPlace{true, lines.size / 22.0f, left, top, left + extent.x, top + extent.y};
    p.left = std::min(p.left, left);
    p.right = std::max(p.right, left + extent.x);
    p.top = std::min(p.top, top);
    p.bottom = std::max(p.bottom, top + extent.y);
  }
  return p;
}

void jumpstats_hud_draw(const JumpstatsHud& hud, const ClientCvars& cvars, const MoveState& state, uint64_t now_ns,
                        const JumpPanelPlace* panel, const JumpPanelPlace* table, const JumpstatsTexts* lines) {
  // Everything draws to the background list, under any ImGui window; shadows are black at alpha
  // 170.
  TextPen pen{ImGui::GetBackgroundDrawList(), ImGui::GetFont(), 0, jump_rgba(0, 0, 0, 170)};
  const uint32_t good = jumpstats_colour(cvars.hud_js_color_good, jump_rgba(64, 224, 208));
  const uint32_t fail = jumpstats_colour(cvars.hud_js_color_fail, jump_rgba(255, 90, 140));

  const SpeedLines speed = speed_lines(hud, cvars, state, now_ns);
  // The speed's white was hard to read over snow: the lines stand on a box
  // as dark as the shadows, 4 s wider all round, as the blocks above do.
  const JumpPanelPlace lines_at = jumpstats_speed_lines(hud, cvars, state, now_ns);
  if (lines_at.shown) {
    const float pad = 4.0f * lines_at.size;
    pen.list->AddRectFilled(ImVec2(lines_at.left - pad, lines_at.top - pad),
                            ImVec2(lines_at.right + pad, lines_at.bottom + pad), jump_rgba(0, 0, 0, 170), pad);
  }
  if (speed.speed[0] != '\0') {
    pen.colour = speed.speed_colour;
    pen.centred(speed.centre_x, speed.speed_top, speed.size, speed.speed);
  }
  if (speed.pre[0] != '\0') {
    pen.colour = jump_rgba(225, 225, 225);
    pen.centred(speed.centre_x, speed.pre_top, speed.size, speed.pre);
  }

  // The speed lines above are drawn before this return, so they show even when no panel or table
  // does.
  if (!hud.has_result || now_ns >= hud.panel_until_ns) return;
  const JumpResult& r = hud.result;
  const uint64_t left = hud.panel_until_ns - now_ns;
  // During the last 0.4 seconds alpha falls linearly from 255; 0.2 s left gives 127. The shadow
  // fades in step.
  const uint32_t alpha = left < FADE_NS ? static_cast<uint32_t>(left * 255 / FADE_NS) : 255;
  pen.colour = jump_with_alpha(r.bugged != 0 ? fail : good, alpha);
  pen.shadow = jump_rgba(0, 0, 0, alpha * 170 / 255);
  JumpstatsTexts own;
  // Texts are built here only when the caller passed none.
  if (lines == nullptr) own = jumpstats_texts(hud, cvars);
  const JumpstatsTexts& texts = lines != nullptr ? *lines : own;

  // A block over another part sits on a box as dark as the shadows, 4 s
  // wider all round.
  const auto back = [&](const JumpPanelPlace& at) {
    // Only places whose backed flag is set get a box.
    if (!at.backed) return;
    const float pad = 4.0f * at.size;
    pen.list->AddRectFilled(ImVec2(at.left - pad, at.top - pad), ImVec2(at.right + pad, at.bottom + pad),
                            jump_rgba(0, 0, 0, alpha * 170 / 255), pad);
  };
  const JumpPanelPlace place = panel != nullptr ? *panel : jumpstats_panel_wanted(hud, texts, cvars, now_ns);
  if (place.shown) {
    back(place);
    const float w = 21.0f * place.size;
    const float e = 24.0f * place.size;
    const float middle = 0.5f * (place.left + place.right);
    float y = place.top;
    pen.centred(middle, y, 1.15f * w, texts.panel[0].data());
    y += 1.2f * e;
    for (int i = 1; i < texts.panel_count; ++i) {
      pen.centred(middle, y, w, texts.panel[static_cast<size_t>(i)].data());
      y += e;
    }
  }

  const JumpPanelPlace at = table != nullptr ? *table : jumpstats_table_wanted(hud, texts, cvars, now_ns);
  if (at.shown) {
    back(at);
    const float l = 22.0f * at.size;
    const float tx = at.left;
    float y = at.top;
    const float size = 19.0f * at.size;
    // The header is at the top and each row follows 22 s lower, matching jumpstats_table_at.
    pen.left(tx, y, size, texts.table_header);
    for (int i = 0; i < texts.table_count; ++i) {
      y += l;
      pen.left(tx, y, size, texts.table[static_cast<size_t>(i)].data());
    }
  }
}

}  // namespace qm
