#include "session/jumpstats_hud.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "imgui.h"
#include "session/hud_blocks.h"

namespace qm {
namespace {

constexpr uint64_t JUMP_SECOND_NS = 1'000'000'000;
constexpr uint64_t FADE_NS = 400'000'000;
constexpr size_t JUMP_TITLE_SIZE = 96;
constexpr size_t LINE_SIZE = 192;

constexpr uint32_t jump_rgba(uint32_t r, uint32_t g, uint32_t b, uint32_t a = 255) {
  return r | (g << 8) | (b << 16) | (a << 24);
}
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
  std::snprintf(out, sizeof out, "%s%s%s%.*s%s", r.ladder != 0 ? "Ladder " : "", r.up != 0 ? "Up " : "",
                r.drop != 0 ? "Drop " : "", static_cast<int>(type.size()), type.data(),
                with_tag ? direction_tag(r) : "");
}

bool switch_on(const Cvar* cvar) { return cvar != nullptr && cvar->value != 0.0f; }

bool count_jump(int type) { return type >= JUMP_COUNT && type <= JUMP_MULTI_STANDUP_COUNT; }

bool block_line_shown(const JumpResult& r) {
  return (r.block > 0.0f && r.land_edge >= 0.0f) || r.edge >= 0.0f;
}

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

}  // namespace

uint32_t jumpstats_colour(const Cvar* cvar, uint32_t fallback) {
  int rgb[3] = {0, 0, 0};
  if (cvar == nullptr || std::sscanf(cvar->text.c_str(), "%d %d %d", &rgb[0], &rgb[1], &rgb[2]) != 3) return fallback;
  for (int& c : rgb) c = std::clamp(c, 0, 255);
  return jump_rgba(static_cast<uint32_t>(rgb[0]), static_cast<uint32_t>(rgb[1]), static_cast<uint32_t>(rgb[2]));
}

uint32_t jumpstats_tier_colour(const CvarRegistry& cvars, int tier) {
  if (tier == 2) return jumpstats_colour(cvar_find(cvars, "hud_js_color_tier_pro"), jump_rgba(100, 225, 100));
  if (tier == 3) return jumpstats_colour(cvar_find(cvars, "hud_js_color_tier_leet"), jump_rgba(255, 80, 80));
  return jumpstats_colour(cvar_find(cvars, "hud_js_color_tier_good"), jump_rgba(175, 175, 175));
}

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
  return std::snprintf(out, size, loc("%s jumped %.3f with %s"), name != nullptr ? name : "",
                       static_cast<double>(r.distance), title);
}

void jumpstats_hud_add(JumpstatsHud& hud, const JumpTickOutput& out, CommandSystem& commands, uint64_t now_ns) {
  if (out.has_takeoff != 0) {
    hud.plain_takeoff = out.takeoff_kind == TAKEOFF_JUMP;
    hud.takeoff_kind = out.takeoff_kind;
    hud.takeoff_prestrafe = out.takeoff_prestrafe;
    hud.takeoff_edge = out.takeoff_edge;
    hud.prestrafe_until_ns = now_ns + JUMP_SECOND_NS;
  }
  if (out.has_result == 0 || out.result.shown == 0) return;
  hud.has_result = true;
  hud.result = out.result;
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
  if (chat != nullptr && chat->value == 0.0f) return;
  char line[200];
  jumpstats_format_line(out.result, line, sizeof line);
  console_print(commands, line);
}

float jumpstats_godlike_flash(const JumpstatsHud& hud, uint64_t now_ns) {
  if (now_ns >= hud.godlike_until_ns) return 0.0f;
  return static_cast<float>(static_cast<double>(hud.godlike_until_ns - now_ns) / static_cast<double>(FADE_NS));
}

void jumpstats_hud_draw(const JumpstatsHud& hud, const ClientCvars& cvars, const MoveState& state, uint64_t now_ns) {
  const ImGuiViewport* v = ImGui::GetMainViewport();
  TextPen pen{ImGui::GetBackgroundDrawList(), ImGui::GetFont(), 0, jump_rgba(0, 0, 0, 170)};
  const float s = hud_screen_size(cvars, cvars.hud_jumpstats_scale, v->Size.x, v->Size.y);
  const float cx = v->Pos.x + v->Size.x / 2.0f;
  const float l = 22.0f * s;
  const Localizer loc(cvars.cl_language != nullptr ? std::string_view(cvars.cl_language->text) : std::string_view("en"));
  const uint32_t good = jumpstats_colour(cvars.hud_js_color_good, jump_rgba(64, 224, 208));
  const uint32_t fail = jumpstats_colour(cvars.hud_js_color_fail, jump_rgba(255, 90, 140));
  char text[LINE_SIZE];

  const float y0 = v->Pos.y + v->Size.y - 45.0f * s - l / 2.0f;
  if (switch_on(cvars.hud_speedometer)) {
    const Vec3 u = state.velocity;
    float speed = 0.0f;
    if (state.move_type == MOVE_TYPE_LADDER || state.water_level >= 2) {
      speed = std::sqrt(u.x * u.x + u.y * u.y + u.z * u.z);
      pen.colour = jump_rgba(170, 210, 255);
    } else {
      speed = std::sqrt(u.x * u.x + u.y * u.y);
      pen.colour = speed > 300.0f ? jump_rgba(255, 140, 60) : speed > 250.5f ? jump_rgba(110, 240, 110) : jump_rgba(240, 240, 240);
    }
    std::snprintf(text, sizeof text, "%.0f u/s", static_cast<double>(speed));
    pen.centred(cx, y0, l, text);
  }

  const float y1 = y0 - 6.0f * s - l;
  if (switch_on(cvars.hud_prespeed) && hud.plain_takeoff && now_ns < hud.prestrafe_until_ns) {
    int n = std::snprintf(text, sizeof text, "%s  %.2f", loc("pre-strafe"), static_cast<double>(hud.takeoff_prestrafe));
    if (hud.takeoff_edge >= 0.0f && n >= 0 && static_cast<size_t>(n) < sizeof text) {
      std::snprintf(text + n, sizeof text - static_cast<size_t>(n), "  jof %.1f", static_cast<double>(hud.takeoff_edge));
    }
    pen.colour = jump_rgba(225, 225, 225);
    pen.centred(cx, y1, l, text);
  }

  if (!hud.has_result || now_ns >= hud.panel_until_ns) return;
  const JumpResult& r = hud.result;
  const uint64_t left = hud.panel_until_ns - now_ns;
  const uint32_t alpha = left < FADE_NS ? static_cast<uint32_t>(left * 255 / FADE_NS) : 255;
  pen.colour = jump_with_alpha(r.bugged != 0 ? fail : good, alpha);
  pen.shadow = jump_rgba(0, 0, 0, alpha * 170 / 255);

  if (switch_on(cvars.hud_jumpstats)) {
    const float w = 21.0f * s;
    const float e = 24.0f * s;
    const bool block = block_line_shown(r);
    const float lines = block ? 5.0f : 4.0f;
    float y = y1 - 10.0f * s - (w + 1.2f * e + lines * e);
    char title[JUMP_TITLE_SIZE];
    jump_title(r, true, title);
    const char* failed = r.bugged == 0 ? "" : r.wall != 0 ? loc("  FAIL (touch)") : loc("  FAIL");
    std::snprintf(text, sizeof text, "%s%s", title, failed);
    pen.centred(cx, y, 1.15f * w, text);
    y += 1.2f * e;

    const auto line = [&](const char* t) {
      pen.centred(cx, y, w, t);
      y += e;
    };
    std::snprintf(text, sizeof text, loc("Distance: %.3f"), static_cast<double>(r.distance));
    line(text);
    if (count_jump(r.type)) {
      if (r.duck_count >= 2) {
        std::snprintf(text, sizeof text, loc("Pre: %.2f (duck) -> %.2f (jump, FOG %d)  %d ducks"),
                      static_cast<double>(r.chain_speed), static_cast<double>(r.prestrafe), r.ground_ticks,
                      r.duck_count);
      } else {
        std::snprintf(text, sizeof text, loc("Pre: %.2f (duck) -> %.2f (jump, FOG %d)"),
                      static_cast<double>(r.chain_speed), static_cast<double>(r.prestrafe), r.ground_ticks);
      }
    } else if (r.type == JUMP_LONG || r.type == JUMP_HIGH || r.type == JUMP_LADDER) {
      std::snprintf(text, sizeof text, loc("Pre: %.2f"), static_cast<double>(r.prestrafe));
    } else {
      std::snprintf(text, sizeof text, loc("Pre: %.2f (FOG %d)"), static_cast<double>(r.prestrafe), r.ground_ticks);
    }
    line(text);
    std::snprintf(text, sizeof text, loc("Max speed: %.2f (+%.2f)"), static_cast<double>(r.max_speed),
                  static_cast<double>(r.max_speed - r.prestrafe));
    line(text);
    std::snprintf(text, sizeof text, loc("Strafes: %d   Sync: %d%%"), r.strafe_count, r.sync);
    line(text);
    if (block) {
      if (r.block > 0.0f && r.land_edge >= 0.0f) {
        std::snprintf(text, sizeof text, loc("Block: %.0f   Jumpoff: %.1f   Landing: %.1f"),
                      static_cast<double>(r.block), static_cast<double>(r.edge), static_cast<double>(r.land_edge));
      } else if (r.block > 0.0f) {
        std::snprintf(text, sizeof text, loc("Block: %.0f   Jumpoff: %.1f"), static_cast<double>(r.block),
                      static_cast<double>(r.edge));
      } else {
        std::snprintf(text, sizeof text, loc("Jumpoff: %.1f"), static_cast<double>(r.edge));
      }
      line(text);
    }
    std::snprintf(text, sizeof text, loc("Height: %.2f"), static_cast<double>(r.max_height));
    line(text);
  }

  if (switch_on(cvars.hud_strafestats) && r.strafe_count >= 1) {
    const float tx = v->Pos.x + 0.7f * v->Size.x;
    float y = v->Pos.y + 0.35f * v->Size.y;
    const float size = 19.0f * s;
    pen.left(tx, y, size, loc(" #  key  sync    gain    loss   speed"));
    const int count = std::min(r.strafe_count, JUMP_MAX_STRAFES);
    for (int i = 0; i < count; ++i) {
      const JumpStrafe& st = r.strafes[static_cast<size_t>(i)];
      const int ticks = st.good_ticks + st.bad_ticks;
      const int sync = ticks < 1 ? 0 : st.good_ticks * 100 / ticks;
      y += l;
      std::snprintf(text, sizeof text, "%2d   %c   %3d%%  %6.2f  %6.2f  %6.1f", i + 1, static_cast<char>(st.key),
                    sync, static_cast<double>(st.gain), static_cast<double>(st.loss),
                    static_cast<double>(st.end_speed));
      pen.left(tx, y, size, text);
    }
    y += l;
    std::snprintf(text, sizeof text, loc("total    %3d%%  %6.2f"), r.sync, static_cast<double>(r.gain_total));
    pen.left(tx, y, size, text);
  }
}

}  // namespace qm
