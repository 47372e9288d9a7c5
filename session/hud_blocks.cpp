#include "session/hud_blocks.h"

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "core/line_breaks.h"
#include "imgui.h"
#include "net/demo_format.h"
#include "server/match_flow.h"
#include "server/spectate.h"
#include "session/game_session.h"
#include "session/hud_frame.h"

namespace qm {
namespace {

uint32_t block_rgba(uint32_t r, uint32_t g, uint32_t b, uint32_t a = 0) { return r | (g << 8) | (b << 16) | (a << 24); }

float number_or_one(const Cvar* cvar) { return cvar != nullptr && cvar->has_number ? cvar->value : 1.0f; }

bool blank(char c) { return c == ' ' || c == '\t'; }

// A line may also break, as Dear ImGui's wrap does, after ". , ; ! ?" that a
// letter follows without a blank ("word,word"); never after a quote mark,
// which would leave it alone, nor inside a path ("/home/me/.local/share"),
// whose dots belong to its names: a path breaks only after a "/", and only
// where it is wider than a line.
bool breaks_inside(std::string_view text, size_t at) {
  // Asked of every byte a wrap passes: most follow no such mark.
  const char c = text[at - 1];
  if (c != '.' && c != ',' && c != ';' && c != '!' && c != '?') return false;
  const unsigned char next = static_cast<unsigned char>(text[at]);
  // Outside ASCII a letter, not a closing guillemet (U+00BB) or another of
  // the punctuation marks U+2000 to U+203F ("…", "”", "—").
  const unsigned char second = at + 1 < text.size() ? static_cast<unsigned char>(text[at + 1]) : 0;
  const bool mark = (next == 0xC2 && second == 0xBB) || (next == 0xE2 && second == 0x80);
  const bool letter = (next >= 'a' && next <= 'z') || (next >= 'A' && next <= 'Z') || (next >= 0x80 && !mark);
  return letter && !line_break_in_path(text, at);
}

size_t char_end(std::string_view text, size_t at) {
  ++at;
  while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) ++at;
  return at;
}

}  // namespace

uint32_t team_rgb(Team team, int mode) {
  static constexpr uint32_t TABLE[3][2][3] = {
      {{110, 180, 255}, {255, 72, 64}},
      {{60, 140, 255}, {255, 160, 30}},
      {{60, 215, 200}, {255, 80, 160}},
  };
  if (team != TEAM_TROLLS && team != TEAM_HUNTERS) return block_rgba(230, 230, 230);
  const uint32_t (&rgb)[3] = TABLE[mode >= 0 && mode <= 2 ? mode : 0][team == TEAM_TROLLS ? 0 : 1];
  return block_rgba(rgb[0], rgb[1], rgb[2]);
}

float hud_size(const ClientCvars& cvars, const Cvar* element) {
  return number_or_one(cvars.hud_scale) * number_or_one(element);
}

float hud_screen_size(const ClientCvars& cvars, const Cvar* element, float width, float height) {
  const float overall = number_or_one(cvars.hud_scale);
  const float most = std::max(1.0f, 2.0f * std::min(width / 1280.0f, height / 720.0f));
  return std::min(overall, most) * number_or_one(element);
}

CrosshairStyle crosshair_style(const ClientCvars& cvars) {
  CrosshairStyle style;
  style.size = cvar_number_or(cvars.crosshair_size, 5.0f);
  style.gap = cvar_number_or(cvars.crosshair_gap, 2.0f);
  style.thickness = cvar_number_or(cvars.crosshair_thickness, 2.0f);
  unsigned char rgb[3] = {60, 250, 60};
  if (cvars.crosshair_color != nullptr) crosshair_parse_color(cvars.crosshair_color->text.c_str(), rgb);
  style.r = rgb[0];
  style.g = rgb[1];
  style.b = rgb[2];
  return style;
}

void draw_item_icon(ImDrawList* list, ItemType item, ImVec2 centre, float size, int alpha) {
  if (list == nullptr) return;
  const uint32_t a = static_cast<uint32_t>(std::clamp(alpha, 0, 255));
  const float u = size / 32.0f;
  auto at = [&](float x, float y) { return ImVec2(centre.x + x * u, centre.y + y * u); };
  auto col = [&](uint32_t r, uint32_t g, uint32_t b) { return block_rgba(r, g, b, a); };
  const ImU32 outline = block_rgba(0, 0, 0, a * 3 / 5);
  switch (item) {
    case ITEM_STICK:
      list->AddLine(at(-9, 12), at(7, -11), col(120, 82, 48), 4.5f * u);
      list->AddLine(at(7, -11), at(12, -9), col(120, 82, 48), 4.0f * u);
      list->AddLine(at(-7, 7), at(-4, 9), col(215, 190, 140), 2.0f * u);
      break;
    case ITEM_FIREWORK:
      list->AddLine(at(-8, 13), at(-1, 2), col(200, 170, 110), 2.0f * u);
      list->AddQuadFilled(at(-4, 5), at(2, 8), at(9, -6), at(3, -10), col(215, 40, 35));
      list->AddTriangleFilled(at(3, -10), at(9, -6), at(11, -16), col(245, 200, 60));
      break;
    case ITEM_MEDICINE:
      list->AddRectFilled(at(-4, -13), at(4, -4), col(190, 225, 210), 1.5f * u);
      list->AddRectFilled(at(-3, -16), at(3, -12), col(160, 112, 64), 1.0f * u);
      list->AddCircleFilled(at(0, 4), 11.0f * u, col(70, 205, 95), 24);
      list->AddCircle(at(0, 4), 11.0f * u, outline, 24, 1.5f);
      list->AddRectFilled(at(-1.6f, -1.5f), at(1.6f, 9.5f), col(230, 40, 40));
      list->AddRectFilled(at(-5.5f, 2.4f), at(5.5f, 5.6f), col(230, 40, 40));
      break;
    case ITEM_SMOKE:
      list->AddCircleFilled(at(0, 3), 12.0f * u, col(125, 138, 112), 24);
      list->AddCircle(at(0, 3), 12.0f * u, outline, 24, 1.5f);
      list->AddLine(at(-9, 1), at(9, 6), col(92, 70, 45), 2.0f * u);
      list->AddBezierQuadratic(at(0, -9), at(3, -14), at(8, -14), col(60, 50, 40), 2.0f * u, 0);
      list->AddCircleFilled(at(9, -14), 2.6f * u, col(255, 170, 40), 10);
      break;
    default:
      break;
  }
}

void hud_fit_text(ImFont* font, float size, std::string_view text, float room, char* out, size_t out_size) {
  const auto width = [&](const char* begin, const char* end) {
    return std::floor(font->CalcTextSizeA(size, FLT_MAX, 0.0f, begin, end).x + 0.99999f);
  };
  size_t n = std::min(text.size(), out_size - 4);  // room for "..." and the end
  std::memcpy(out, text.data(), n);
  out[n] = '\0';
  if (n == text.size() && (n == 0 || width(out, out + n) <= room)) return;
  const float dots = width("...", nullptr);
  // The longest cut at a character's start before n that fits with the
  // dots, the blanks before it dropped: a cut's width grows with its
  // length, so halving the range finds it in a few measures.
  const auto continues = [&](size_t at) { return (static_cast<unsigned char>(out[at]) & 0xC0) == 0x80; };
  const auto trimmed = [&](size_t at) {
    while (at > 0 && out[at - 1] == ' ') --at;
    return at;
  };
  size_t cut = 0;
  size_t lo = 1;
  size_t hi = n > 0 ? n - 1 : 0;
  while (lo <= hi) {
    size_t at = lo + (hi - lo) / 2;
    while (at > lo && continues(at)) --at;
    if (continues(at)) {
      while (at <= hi && continues(at)) ++at;
      if (at > hi) break;
    }
    const size_t end = trimmed(at);
    if (width(out, out + end) + dots <= room) {
      cut = end;
      lo = at + 1;
    } else {
      hi = at - 1;
    }
  }
  n = cut;
  std::memcpy(out + n, "...", 4);
}

size_t hud_fitting_bytes(ImFont* font, float size, std::string_view word, float room) {
  const auto wide = [&](size_t n) { return font->CalcTextSizeA(size, FLT_MAX, 0.0f, word.data(), word.data() + n).x; };
  const char* stop = word.data() + word.size();
  font->CalcTextSizeA(size, room, 0.0f, word.data(), word.data() + word.size(), &stop);
  const size_t first = char_end(word, 0);
  size_t n = std::max(static_cast<size_t>(stop - word.data()), first);
  while (n > first && wide(n) > room) {
    do --n;
    while (n > first && (static_cast<unsigned char>(word[n]) & 0xC0) == 0x80);
  }
  while (n < word.size() && wide(char_end(word, n)) <= room) n = char_end(word, n);
  return n;
}

size_t hud_wrap_lines(ImFont* font, float size, std::string_view text, float wrap, std::span<HudTextLine> out) {
  const auto width = [&](std::string_view t, size_t from, size_t to) {
    return font->CalcTextSizeA(size, FLT_MAX, 0.0f, t.data() + from, t.data() + to).x;
  };
  const auto line = [](std::string_view t, size_t from, size_t to) {
    return HudTextLine{t.data() + from, t.data() + to};
  };
  // Nearly every gap between words is one space: its width is asked once,
  // not once a word (the layout wraps a text at several sizes a frame).
  float space = -1.0f;
  const auto gap_width = [&](std::string_view t, size_t from, size_t to) {
    if (to - from != 1 || t[from] != ' ') return width(t, from, to);
    if (space < 0.0f) space = width(t, from, to);
    return space;
  };
  size_t n = 0;
  size_t p = 0;
  while (n < out.size()) {
    const size_t part_end = std::min(text.find('\n', p), text.size());
    const std::string_view part = text.substr(p, part_end - p);
    if (part.empty() && part_end != text.size()) out[n++] = line(part, 0, 0);
    size_t s = 0;
    while (s < part.size() && n < out.size()) {
      // The blanks after each token in turn while the line up to them fits:
      // the last where the line may break, and the last of any kind.
      constexpr size_t NONE = std::string_view::npos;
      size_t fit_at = NONE, fit_to = NONE, any_at = NONE, any_to = NONE;
      // Only the line's last place the rule lets it break matters, and only
      // where the text goes on past the line: the places that fit are kept
      // and asked from the last back, most lines asking the rule once. A
      // line with more places than kept asks for the older ones as it goes.
      struct Blanks {
        size_t at;
        size_t to;
      };
      std::array<Blanks, 32> kept;
      size_t kept_count = 0;
      const auto ask_kept = [&] {
        for (size_t i = kept_count; i-- > 0;) {
          if (line_break_allowed(part, kept[i].at, kept[i].to)) {
            fit_at = kept[i].at;
            fit_to = kept[i].to;
            break;
          }
        }
        kept_count = 0;
      };
      size_t at = s;
      while (at < part.size() && blank(part[at])) ++at;
      float wide = 0.0f;
      bool whole = false;
      size_t first_at = NONE;
      for (size_t from = s; at < part.size();) {
        while (at < part.size() && !blank(part[at]) && !(at > from && breaks_inside(part, at))) ++at;
        size_t to = at;
        while (to < part.size() && blank(part[to])) ++to;
        if (first_at == NONE) first_at = at;
        wide += width(part, from, at);
        if (wide > wrap) break;
        if (to == part.size()) {
          whole = true;
          break;
        }
        if (kept_count == kept.size()) ask_kept();
        kept[kept_count++] = Blanks{at, to};
        any_at = at;
        any_to = to;
        wide += gap_width(part, at, to);
        from = to;
        at = to;
      }
      if (whole || first_at == NONE) {
        out[n++] = line(part, s, first_at == NONE ? s : at);
        break;
      }
      ask_kept();
      // A run of tokens the rule keeps together that is wider than the
      // line parts where it must.
      if (fit_at == NONE && any_at == NONE) {
        // A token wider than the line on its own (a long path, address or
        // name) parts inside, as the rule has it, rather than run past the
        // window's sides.
        const std::string_view word = part.substr(s, first_at - s);
        const size_t cut = s + line_break_word_cut(word, hud_fitting_bytes(font, size, word, wrap));
        out[n++] = line(part, s, cut);
        s = cut;
        continue;
      }
      const size_t cut = fit_at != NONE ? fit_at : any_at;
      const size_t next = fit_at != NONE ? fit_to : any_to;
      out[n++] = line(part, s, cut);
      s = next;
    }
    if (part_end == text.size()) break;
    p = part_end + 1;
  }
  return n;
}

OverlayPlace demo_bar_layout(const ClientCvars& cvars, Localizer loc) {
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  const ImGuiStyle& style = ImGui::GetStyle();
  ImFont* font = ImGui::GetFont();
  const auto widest = [&](float size) {
    return std::max(font->CalcTextSizeA(size, FLT_MAX, 0.0f, loc(DEMO_BAR_KEYS)).x,
                    font->CalcTextSizeA(size, FLT_MAX, 0.0f, loc(DEMO_BAR_CAMERA)).x);
  };
  OverlayPlace out;
  const float room = vp->Size.x - 20.0f - 2.0f * style.WindowPadding.x;
  // Dear ImGui draws a window's text at a whole pixel size, the nearest to
  // the one asked for: the bar's text takes one, the largest at which its
  // help lines fit the room, or its window comes out wider than reckoned
  // here (at 640x360 in Turkish it passed the screen's edges).
  float px = std::floor(20.0f * hud_screen_size(cvars, cvars.hud_chat_scale, vp->Size.x, vp->Size.y) + 1e-3f);
  const float at_one = widest(20.0f);
  if (at_one > 0.0f && at_one * px / 20.0f > room) {
    px = std::floor(20.0f * std::max(room, 0.0f) / at_one);
    while (px > 1.0f && widest(px) > room) px -= 1.0f;
  }
  out.scale = std::max(px, 1.0f) / 20.0f;
  const float s = out.scale;
  const float width = widest(20.0f * s) + 2.0f * style.WindowPadding.x;
  out.left = vp->Pos.x + (vp->Size.x - width) * 0.5f;
  out.right = out.left + width;
  out.bottom = vp->Pos.y + vp->Size.y - 10.0f * s;
  out.top = out.bottom - (2.0f * style.WindowPadding.y + 3.0f * 20.0f * s + 2.0f * style.ItemSpacing.y);
  return out;
}

OverlayPlace rec_mark_layout(const ClientCvars& cvars, Localizer loc) {
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  OverlayPlace out;
  const float s = hud_screen_size(cvars, cvars.hud_chat_scale, vp->Size.x, vp->Size.y);
  out.scale = s;
  out.left = vp->Pos.x + 18.0f * s;
  out.top = vp->Pos.y + 18.0f * s;
  const float word = ImGui::GetFont()->CalcTextSizeA(20.0f * s, FLT_MAX, 0.0f, loc("REC")).x;
  out.right = out.left + 20.0f * s + word;
  // The dot reaches 15 px times the size down, the word its line height.
  out.bottom = out.top + std::max(15.0f * s, ImGui::GetFont()->CalcTextSizeA(20.0f * s, FLT_MAX, 0.0f, "R").y);
  return out;
}

OverlayPlace chat_input_layout(const ClientCvars& cvars) {
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  const ImGuiStyle& style = ImGui::GetStyle();
  OverlayPlace out;
  const float s = hud_screen_size(cvars, cvars.hud_chat_scale, vp->Size.x, vp->Size.y);
  out.scale = s;
  out.left = vp->Pos.x + 12.0f * s;
  out.top = vp->Pos.y + 0.76f * vp->Size.y;
  // Its left margin grows with the scale: the right edge keeps at least the
  // margin of scale 1, or a large HUD pushes the field past the screen.
  out.right = std::min(out.left + std::min(vp->Size.x - 24.0f, 640.0f * s), vp->Pos.x + vp->Size.x - 12.0f);
  out.bottom = out.top + 2.0f * style.WindowPadding.y + 20.0f * s + 2.0f * style.FramePadding.y;
  return out;
}

DemoHudPlan session_demo_hud_plan(const GameSession& s, DemoHud hud) {
  if (!s.demo) return DemoHudPlan{};
  const LocalServer& sv = s.server;
  const bool dead = sv.player_vitals.dead != 0;
  const bool alive_in_play = !dead && !local_server_player_spectator(sv);
  // The body watched is the one in view: the one the demo camera follows
  // (or, once the camera went over to it, whom the dead recording player it
  // follows watched), else the one the mirror's spectator camera watches;
  // the player's view follows only a living one.
  const ServerBot* body = local_server_present(sv, hud_body_id(s));
  const bool watching_body = dead && body != nullptr && body->vitals.dead == 0;
  DemoHudPlan plan = demo_hud_plan(hud, alive_in_play, watching_body, s.demo_camera.free);
  // A local game's demo has its recording player among the bodies; the
  // mirror's own player only stands in for the viewer (dead, on no side) and
  // never played: its state would read as a death that never happened. What
  // would show of it is the watched body's, dead or alive, as it was.
  if ((s.demo->header.flags & DEMO_RECORDER_MOVIE) != 0 && plan.of == DEMO_HUD_OWN) {
    plan.of = body != nullptr && !s.demo_camera.free ? DEMO_HUD_WATCHED : DEMO_HUD_NEITHER;
    plan.show_panel = 0;
  }
  return plan;
}

DemoHudPlan demo_hud_plan(DemoHud mode, bool alive_in_play, bool watching_body, bool free_camera) {
  if (mode == DEMO_HUD_PLAYER) {
    DemoHudPlan plan{1, 0, 0, DEMO_HUD_OWN, 0};
    if (free_camera) {
      plan.of = DEMO_HUD_NEITHER;
    } else if (alive_in_play) {
      plan.of = DEMO_HUD_OWN;
    } else {
      plan.of = watching_body ? DEMO_HUD_WATCHED : DEMO_HUD_NEITHER;
    }
    plan.show_panel = alive_in_play && !free_camera;
    return plan;
  }
  if (mode == DEMO_HUD_NONE) return DemoHudPlan{0, 0, 1, DEMO_HUD_OWN, 1};
  return DemoHudPlan{1, 1, 1, DEMO_HUD_OWN, 1};
}

Team demo_hud_boxes_side(DemoHudOf view_source, Team local_team, Team watched_team) {
  return view_source == DEMO_HUD_WATCHED ? watched_team : local_team;
}

bool demo_body_crosshair(bool alive, bool first_person, bool third_person_mode, bool crosshair_thirdperson) {
  return alive && (first_person || (third_person_mode && crosshair_thirdperson));
}

}  // namespace qm
