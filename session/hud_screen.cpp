// The HUD's full-screen colour layers: the water tint, the drowning and Hex
// vignettes, the smoke veil, the hurt and godlike flashes and the black fade
// round a respawn.
#include <algorithm>
#include <cmath>

#include "server/match_flow.h"
#include "session/cameras.h"
#include "session/game_session.h"
#include "session/hud_frame.h"
#include "sim/brush.h"
#include "sim/collision.h"
#include "sim/hex.h"
#include "sim/item_world.h"
#include "sim/rounds.h"
#include "sim/vitals.h"
#include "core/draw_math.h"

namespace qm {

namespace {

// Where snd_heartbeat_below sits among the session's movement sound cvars.
constexpr size_t HEARTBEAT_BELOW = 9;

// Seconds since the fade's last frame (none on its first), then the level
// moves toward its target at twice that: a full fade takes half a second.
float fade(float level, uint64_t& last_ns, uint64_t now_ns, bool on) {
  float dt = 0.0f;
  if (last_ns != 0 && now_ns > last_ns) dt = static_cast<float>(static_cast<double>(now_ns - last_ns) * 1e-9);
  last_ns = now_ns;
  return std::clamp(level + (on ? 2.0f : -2.0f) * dt, 0.0f, 1.0f);
}

// Seconds of the game clock, wrapping every 1000 s so a float keeps them exact enough.
float pulse_clock(uint64_t now_ns) {
  return static_cast<float>(static_cast<double>(now_ns % 1'000'000'000'000ull) * 1e-9);
}

void whole_screen(const HudFrame& f, uint32_t colour) {
  f.list->AddRectFilled(f.pos, ImVec2(f.pos.x + f.size.x, f.pos.y + f.size.y), colour);
}

// Four bands of depth d along the screen's edges, the colour full at the
// edge and clear inward; they overlap in the corners.
void vignette(const HudFrame& f, int r, int g, int b, int alpha, float d) {
  const uint32_t full = hud_rgba(r, g, b, alpha);
  const uint32_t clear = hud_rgba(r, g, b, 0);
  const float x = f.pos.x;
  const float y = f.pos.y;
  const float w = f.size.x;
  const float h = f.size.y;
  f.list->AddRectFilledMultiColor(ImVec2(x, y), ImVec2(x + w, y + d), full, full, clear, clear);
  f.list->AddRectFilledMultiColor(ImVec2(x, y + h - d), ImVec2(x + w, y + h), clear, clear, full, full);
  f.list->AddRectFilledMultiColor(ImVec2(x, y), ImVec2(x + d, y + h), full, clear, clear, full);
  f.list->AddRectFilledMultiColor(ImVec2(x + w - d, y), ImVec2(x + w, y + h), clear, full, full, clear);
}

int alpha_of(float strength) { return static_cast<int>(std::clamp(strength, 0.0f, 1.0f) * 255.0f); }

}  // namespace

void hud_water_tint(const GameSession& s, const HudFrame& f) {
  if ((point_contents(s.server.world.solid, f.eye) & CONTENTS_WATER) != 0) whole_screen(f, hud_rgba(16, 64, 112, 96));
}

void hud_drown_vignette(GameSession& s, const HudFrame& f) {
  bool on = false;
  if (f.viewed.present && f.viewed.vitals->dead == 0) {
    const float below = hud_cvar_number(s.movement_sound_cvars[HEARTBEAT_BELOW], 0.25f);
    const Vitals& v = *f.viewed.vitals;
    on = v.hp <= v.max_hp * below && s.commands &&
         breath_drowning(*f.viewed.breath, health_vars_from_cvars(s.commands->cvars, 0.0f));
  }
  s.hud.drown_level = fade(s.hud.drown_level, s.hud.drown_ns, f.now_ns, on);
  const float strength = hud_cvar_number(f.cvars->hud_drown_vignette, 0.6f) * s.hud.drown_level;
  if (!(strength > 0.0f)) return;
  const float t = pulse_clock(f.now_ns);
  const float pulse = 0.5f + 0.5f * std::sin(2.0f * kPi * (t - std::floor(t)));
  vignette(f, 170, 0, 0, alpha_of((0.7f + 0.3f * pulse) * strength), 0.22f * std::min(f.size.x, f.size.y));
}

void hud_hex_vignette(GameSession& s, const HudFrame& f) {
  const LocalServer& sv = s.server;
  bool on = false;
  if (f.viewed.present && f.viewed.vitals->dead == 0) {
    const HexNow state = hex_at(sv.hex, hex_vars(sv.hex_cvars), f.t_ticks);
    on = state.active != 0 && hex_outside(state.current, f.viewed.position);
  }
  s.hud.hex_level = fade(s.hud.hex_level, s.hud.hex_ns, f.now_ns, on);
  const float strength = s.hud.hex_level * hud_cvar_number(f.cvars->hud_hex_vignette, 0.6f);
  if (!(strength > 0.0f)) return;
  const float pulse = 0.5f + 0.5f * std::sin(kPi * std::fmod(pulse_clock(f.now_ns), 2.0f));
  vignette(f, 46, 8, 78, alpha_of((0.8f + 0.2f * pulse) * strength), 0.22f * 1.3f * std::min(f.size.x, f.size.y));
}

void hud_smoke_veil(const GameSession& s, const HudFrame& f) {
  const LocalServer& sv = s.server;
  const float density = item_world_smoke_at(sv.items, f.eye, static_cast<uint32_t>(f.t_ticks));
  if (!(density > 0.0f)) return;
  float clear = 1.0f;
  // The Trolls may see through their own smoke, as far as the game allows.
  if (sv.player_team == TEAM_TROLLS && s.mp_smoke_troll_clear && s.mp_smoke_troll_clear->has_number) {
    clear = 1.0f - std::clamp(s.mp_smoke_troll_clear->value, 0.0f, 1.0f);
  }
  const int alpha = static_cast<int>(std::min(density * 1.15f, 1.0f) * 170.0f * clear);
  whole_screen(f, hud_rgba(128, 128, 124, alpha));
}

void hud_hurt_flash(GameSession& s, const HudFrame& f) {
  const ServerBot* body = nullptr;
  if (f.plan.of == DEMO_HUD_WATCHED) {
    const int32_t id = hud_body_id(s);
    if (id >= 0) body = local_server_find(s.server, static_cast<uint32_t>(id));
  }
  if (body) {
    // A watched demo body flashes when it loses health, as the player's own does.
    const float lost = body_health_lost(s.body_health, body->id, body->vitals.hp, body->vitals.dead != 0);
    if (lost > 0.0f) {
      s.hurt_flash = lost;
      s.hurt_flash_until_ns = f.now_ns + SESSION_HURT_FLASH_NS;
    }
  } else {
    s.body_health = BodyHealthWatch{};
  }
  if (s.hurt_flash_until_ns <= f.now_ns) return;
  const float left = static_cast<float>(static_cast<double>(s.hurt_flash_until_ns - f.now_ns) / SESSION_HURT_FLASH_NS);
  whole_screen(f, hud_rgba(170, 0, 0, static_cast<int>(left * std::min(2.0f * s.hurt_flash + 40.0f, 160.0f))));
}

void hud_godlike_flash(const GameSession& s, const HudFrame& f) {
  const float flash =
      jumpstats_godlike_flash(s.jumpstats, f.now_ns) * hud_cvar_number(f.cvars->hud_js_godlike_flash, 0.35f);
  if (flash > 0.0f) whole_screen(f, hud_rgba(170, 0, 0, static_cast<int>(flash * 160.0f)));
}

void hud_respawn_fade(const GameSession& s, const HudFrame& f) {
  const LocalServer& sv = s.server;
  const float frac = f.frac;
  float to_respawn = -1.0f;
  if (sv.rounds.phase == ROUND_PHASE_FREE_PLAY && sv.player_vitals.dead != 0) {
    const float respawn = hud_cvar_number(s.mp_respawn_time, 4.0f);
    to_respawn = respawn - (static_cast<float>(sv.tick - sv.player_vitals.death_tick) + frac) * 0.01f;
  } else if (sv.rounds.phase == ROUND_PHASE_OVER) {
    to_respawn = rounds_time_left(sv.rounds, local_server_round_vars(sv), sv.tick) - frac * 0.01f;
  }
  const float since_spawn = (static_cast<float>(sv.tick - sv.player_spawn_tick) + frac) * 0.01f;
  const float a = respawn_fade(to_respawn, since_spawn, hud_cvar_number(f.cvars->cl_respawn_fade, 0.0f));
  if (a > 0.0f) whole_screen(f, hud_rgba(0, 0, 0, static_cast<int>(a * 255.0f)));
}

}  // namespace qm
