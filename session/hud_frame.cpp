#include "session/hud_frame.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <string_view>

#include "core/angles.h"
#include "render/world_camera.h"
#include "server/match_flow.h"
#include "server/spectate.h"
#include "session/game_session.h"
#include "session/hud_blocks.h"

namespace qm {

namespace {

// The player whose drowning and Hex state the HUD shows: the local player
// while it plays on a side and lives, else the teammate the spectator camera
// watches, else nobody.
HudViewed viewed_player(const LocalServer& sv) {
  HudViewed v;
  if (sv.player_team != TEAM_NONE && sv.player_vitals.dead == 0) {
    v.present = true;
    v.vitals = &sv.player_vitals;
    v.breath = &sv.player_breath;
    v.position = sv.player_move.origin;
  } else if (const ServerBot* bot = local_server_spectated(sv)) {
    v.present = true;
    v.vitals = &bot->vitals;
    v.breath = &bot->breath;
    v.position = bot->move.origin;
  }
  return v;
}

int32_t followed_or_spectated(const GameSession& s) {
  if (s.demo_camera.follow_id >= 0) return s.demo_camera.follow_id;
  const ServerBot* bot = local_server_spectated(s.server);
  return bot ? static_cast<int32_t>(bot->id) : -1;
}

}  // namespace

bool to_screen(const float* m, const ImGuiViewport* vp, Vec3 p, ScreenPoint* out) {
  const float w = m[3] * p.x + m[7] * p.y + m[11] * p.z + m[15];
  if (w < 4.0f) return false;
  const float nx = (m[0] * p.x + m[4] * p.y + m[8] * p.z + m[12]) / w * 0.5f;
  const float ny = (m[1] * p.x + m[5] * p.y + m[9] * p.z + m[13]) / w * 0.5f;
  out->x = vp->Pos.x + vp->Size.x * (0.5f + nx);
  out->y = vp->Pos.y + vp->Size.y * (0.5f - ny);
  out->w = w;
  out->pixels_per_unit = vp->Size.y * (std::sqrt(m[1] * m[1] + m[5] * m[5] + m[9] * m[9]) / w) * 0.5f;
  return true;
}

int32_t hud_watched_id(const GameSession& s) {
  // As the game said whom the dead player watched from the moment of death.
  if (const ServerBot* theirs = session_demo_recorder_watched(s)) return static_cast<int32_t>(theirs->id);
  return followed_or_spectated(s);
}

int32_t hud_body_id(const GameSession& s) {
  const ServerBot* theirs = session_demo_recorder_watched(s);
  if (theirs && s.spectate.watched == static_cast<int32_t>(theirs->id)) return s.spectate.watched;
  return followed_or_spectated(s);
}

int32_t hud_first_person_body(const GameSession& s) { return s.spectate.first_person_body; }

void hud_text(const HudFrame& f, float size, ImVec2 at, uint32_t colour, const char* text, float shadow,
              int shadow_alpha) {
  if (shadow != 0.0f) {
    f.list->AddText(f.font, size, ImVec2(at.x + shadow, at.y + shadow), hud_rgba(0, 0, 0, shadow_alpha), text);
  }
  f.list->AddText(f.font, size, at, colour, text);
}

void hud_shade(const HudFrame& f, ImVec2 min, ImVec2 max) {
  f.list->AddRectFilled(ImVec2(min.x - HUD_SHADE_PAD, min.y - HUD_SHADE_PAD),
                        ImVec2(max.x + HUD_SHADE_PAD, max.y + HUD_SHADE_PAD), hud_rgba(0, 0, 0, 150), 8.0f);
}

ImVec2 hud_text_size(const HudFrame& f, float size, const char* text) {
  return f.font->CalcTextSizeA(size, 1e30f, 0.0f, text);
}

void hud_text_centred(const HudFrame& f, float size, float x, float y, uint32_t colour, const char* text, float shadow,
                      int shadow_alpha) {
  const float width = hud_text_size(f, size, text).x;
  hud_text(f, size, ImVec2(x - 0.5f * width, y), colour, text, shadow, shadow_alpha);
}

float hud_line_room(const HudFrame& f) { return std::max(f.size.x - 32.0f, 0.0f); }

HudRows hud_rows(const HudFrame& f, float size, const char* text) {
  HudRows out;
  out.count = hud_wrap_lines(f.font, size, text, hud_line_room(f), out.rows);
  out.step = 1.2f * size;
  for (size_t i = 0; i < out.count; ++i) {
    const ImVec2 extent = f.font->CalcTextSizeA(size, FLT_MAX, 0.0f, out.rows[i].begin, out.rows[i].end);
    out.widths[i] = extent.x;
    out.widest = std::max(out.widest, extent.x);
    out.height = static_cast<float>(i) * out.step + extent.y;
  }
  if (out.count == 0) out.height = hud_text_size(f, size, "").y;
  return out;
}

void hud_rows_draw(const HudFrame& f, const HudRows& rows, float size, float top, uint32_t colour, float shadow,
                   int shadow_alpha) {
  for (size_t i = 0; i < rows.count; ++i) {
    const ImVec2 at(f.centre.x - 0.5f * rows.widths[i], top + static_cast<float>(i) * rows.step);
    const HudTextLine& row = rows.rows[i];
    if (shadow != 0.0f) {
      f.list->AddText(f.font, size, ImVec2(at.x + shadow, at.y + shadow), hud_rgba(0, 0, 0, shadow_alpha), row.begin,
                      row.end);
    }
    f.list->AddText(f.font, size, at, colour, row.begin, row.end);
  }
}

uint32_t hud_team_colour(const HudFrame& f, int team, int alpha) {
  return team_rgb(static_cast<Team>(team), f.colour_mode) | static_cast<uint32_t>(alpha) << 24;
}

float hud_seconds_since(uint64_t& last_ns, uint64_t now_ns) {
  float dt = 0.0f;
  if (last_ns != 0 && now_ns > last_ns) dt = static_cast<float>(static_cast<double>(now_ns - last_ns) * 1e-9);
  last_ns = now_ns;
  return dt;
}

float hud_frame_size(const HudFrame& f, const Cvar* element) {
  return hud_screen_size(*f.cvars, element, f.size.x, f.size.y);
}

namespace {

// Moves the part off each box it meets, past the box's bottom (down) or its
// top (up), until it meets none. It only moves one way, each time past a
// box's edge, so as many passes as there are boxes settle it.
float clear_of(std::span<const HudBox> boxes, float left, float right, float top, float height, float gap, bool down) {
  // Moving up or down never brings it across a box beside its columns: the
  // passes go over the heights of those across them only, in their order.
  // The layout calls this many times a frame in a small window.
  struct Across {
    float min;
    float max;
  };
  std::array<Across, HUD_CLEAR_MOST> across;  // boxes past the capacity: see hud_clear_top
  size_t count = 0;
  for (const HudBox& b : boxes.first(std::min(boxes.size(), across.size()))) {
    if (b.shown && left < b.max.x + gap && right > b.min.x - gap) across[count++] = Across{b.min.y, b.max.y};
  }
  for (size_t pass = 0; pass <= count; ++pass) {
    bool moved = false;
    for (size_t i = 0; i < count; ++i) {
      const Across& b = across[i];
      if (top < b.max + gap && top + height > b.min - gap) {
        top = down ? b.max + gap : b.min - gap - height;
        moved = true;
      }
    }
    if (!moved) break;
  }
  return top;
}

}  // namespace

float hud_clear_top(std::span<const HudBox> boxes, float left, float right, float top, float height, float gap) {
  return clear_of(boxes, left, right, top, height, gap, true);
}

float hud_clear_bottom(std::span<const HudBox> boxes, float left, float right, float top, float height, float gap) {
  return clear_of(boxes, left, right, top, height, gap, false);
}

bool hud_clear_at(std::span<const HudBox> boxes, float left, float right, float top, float height, float gap) {
  // A box met moves the part down past its bottom, never back to `top`.
  for (const HudBox& b : boxes.first(std::min(boxes.size(), HUD_CLEAR_MOST))) {
    if (b.shown && left < b.max.x + gap && right > b.min.x - gap && top < b.max.y + gap &&
        top + height > b.min.y - gap) {
      return false;
    }
  }
  return top == top;  // a NaN top comes back from the move, equal to nothing
}

HudLine& HudLines::add(float size, float dy, uint32_t colour, float shadow, int shadow_alpha, HudLineRole role) {
  HudLine& line = lines[static_cast<size_t>(count++)];
  line.size = size;
  line.dy = dy;
  line.colour = colour;
  line.shadow = shadow;
  line.shadow_alpha = shadow_alpha;
  line.role = role;
  return line;
}

void hud_lines_draw(const HudFrame& f, const HudLines& lines, float top) {
  float below = 0.0f;
  for (int i = 0; i < lines.count; ++i) {
    const HudLine& line = lines.lines[static_cast<size_t>(i)];
    if (!hud_line_shows(f, line.role)) continue;
    const float size = line.size * lines.scale;
    const HudRows rows = hud_rows(f, size, line.text);
    hud_rows_draw(f, rows, size, top + line.dy * lines.scale + below, line.colour, line.shadow, line.shadow_alpha);
    below += rows.height - hud_text_size(f, size, "").y;
  }
}

const char* hud_key_of(const HudFrame& f, const GameSession& s, std::string_view command, std::string_view shipped,
                       char (&name)[HUD_KEY_NAME_BYTES]) {
  name[0] = '\0';
  if (s.binds == nullptr) return name;
  const Binds& binds = *s.binds;
  const int first = key_from_name(shipped);
  int keys[2] = {KEY_NONE, KEY_NONE};
  const int key = first != KEY_NONE && binds[first] == command ? first
                  : bind_keys_for(binds, command, keys) > 0  ? keys[0]
                                                              : KEY_NONE;
  if (key == KEY_NONE) return name;
  const char* phrase = key_mouse_phrase(key);
  if (phrase == nullptr) {
    char label[KEY_LABEL_BYTES];
    key_label(key, label);
    std::memcpy(name, label, sizeof label);
    return name;
  }
  size_t n = 0;  // every translation fits whole
  for (const char* c = f.loc(phrase); *c != '\0' && n + 3 <= sizeof name; ++c) {
    if (*c == ' ') {
      name[n++] = '\xC2';
      name[n++] = '\xA0';
    } else {
      name[n++] = *c;
    }
  }
  name[n] = '\0';
  return name;
}

float hud_cvar_number(const Cvar* cvar, float fallback) {
  if (!cvar) return fallback;
  return cvar->has_number ? cvar->value : fallback;
}

HudFrame hud_frame_begin(const ClientCvars& cvars, const FrameStats* stats, Localizer loc, uint64_t now_ns,
                         bool in_play, const DemoHudPlan& plan) {
  HudFrame f;
  f.cvars = &cvars;
  f.stats = stats;
  f.loc = loc;
  f.viewport = ImGui::GetMainViewport();
  f.list = ImGui::GetBackgroundDrawList();
  f.font = ImGui::GetFont();
  f.pos = f.viewport->Pos;
  f.size = f.viewport->Size;
  f.centre = ImVec2(f.pos.x + f.size.x * 0.5f, f.pos.y + f.size.y * 0.5f);
  f.now_ns = now_ns;
  f.in_play = in_play;
  f.plan = plan;
  return f;
}

void session_draw_hud(GameSession& s, const ClientCvars& cv, const FrameStats& stats, bool in_play, uint64_t now_ns,
                      const DemoHudPlan& plan) {
  HudFrame f = hud_frame_begin(cv, &stats, Localizer(s.cl_language ? s.cl_language->text : "en"), now_ns, in_play, plan);
  hud_draw(s, f);
}

void hud_draw(GameSession& s, HudFrame& f) {
  const LocalServer& sv = s.server;
  const ClientCvars& cv = *f.cvars;
  const DemoHudPlan& plan = f.plan;
  const bool in_play = f.in_play;
  s.hud.colour_mode = cv.cl_colorblind ? static_cast<int32_t>(cv.cl_colorblind->value) : 0;
  f.colour_mode = s.hud.colour_mode;
  f.eye = s.camera.eye;
  angle_vectors(ViewAngles{s.camera.pitch, s.camera.yaw}, &f.forward, &f.right, nullptr);
  f.frac = static_cast<float>(static_cast<double>(s.accumulator_ns) / static_cast<double>(SESSION_TICK_NS));
  f.t_ticks = static_cast<float>(static_cast<double>(sv.tick) +
                                 static_cast<double>(s.accumulator_ns) / static_cast<double>(SESSION_TICK_NS));
  f.viewed = viewed_player(sv);

  hud_water_tint(s, f);
  hud_drown_vignette(s, f);
  hud_hex_vignette(s, f);
  {
    // The world-anchored layers project with the matrix the world renderer
    // used for last frame's camera; the lamps don't matter to it.
    CameraView camera = s.camera;
    camera.lamps = nullptr;
    WorldVertexUniforms vertex;
    WorldFragmentUniforms fragment;
    world_uniforms(camera, &vertex, &fragment);
    for (int i = 0; i < 16; ++i) f.view_proj[i] = vertex.view_projection.m[i];
    f.has_view_proj = true;
  }
  draw_fireworks(s, f);
  hud_hit_effects(s, f);
  hud_smoke_veil(s, f);
  hud_marks(s, f);
  if (in_play) hud_name_over_head(s, f);
  hud_firework_news(s, f);
  hud_hurt_flash(s, f);
  hud_godlike_flash(s, f);
  hud_frame_subject(s, f);
  hud_layout_fixed(s, f);
  hud_crosshair(s, f);
  // The jump statistics panel keeps clear of the parts placed after the
  // status layers have drawn, but is drawn under them: the later layers go
  // into a channel of their own, merged over it. Where it must lie over one
  // of them, it goes into a third channel over both.
  f.list->ChannelsSplit(3);
  f.list->ChannelsSetCurrent(1);
  const HudStatusPlaces status = hud_draw_status(s, f);
  f.slot_boxes = status.slot_boxes;
  f.status_rows = status.rows;
  f.speed_lines = hud_speed_lines_box(s, f);
  hud_layout_texts(s, f);
  f.list->ChannelsSetCurrent(f.jump_over ? 2 : 0);
  hud_jump_stats(s, f);
  f.list->ChannelsSetCurrent(1);
  hud_freeze_texts(s, f);
  hud_respawn_fade(s, f);
  if (plan.show_spectating) hud_spectator_texts(s, f);
  hud_chat_lines(s, f);
  hud_kill_feed(s, f);
  hud_round_panel(s, f);
  hud_hex_banner(s, f);
  hud_round_result(s, f);
  hud_ranked_panel(s, f);
  hud_frame_rate(s, f);
  hud_draw_position(s, f);
  if (in_play) hud_pad_label(s, f);
  hud_centre_lines(s, f);
  hud_toast(s, f);
  f.list->ChannelsMerge();
}

}  // namespace qm
