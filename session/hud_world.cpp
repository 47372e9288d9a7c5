// The HUD layers that stand on points of the world: fireworks in the sky,
// the dust and chips of stick hits, the developer marks with their distances,
// the name over the head under the crosshair and the teleport pad's label.
// A point less than 4 units in front of the eye is never drawn.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

#include "core/draw_math.h"
#include "server/match_flow.h"
#include "session/cameras.h"
#include "session/frame_particles.h"
#include "session/game_session.h"
#include "session/hud_frame.h"
#include "sim/brush.h"
#include "sim/collision.h"
#include "sim/item_world.h"

namespace qm {

namespace {

// The farthest forward-ray distance at which a pad is picked; a pad box met beyond 1200 units gets
// no label.
constexpr float PAD_LABEL_RANGE = 1200.0f;

// The five burst colours; each firework takes two of them by its seed.
constexpr std::array<std::array<int, 3>, 5> COLOURS = {
    {{255, 210, 80}, {255, 80, 70}, {120, 255, 120}, {110, 180, 255}, {230, 120, 255}}};

// False means the point gives no usable screen position, and every caller then skips what it would
// have drawn there.
bool project(const HudFrame& f, Vec3 p, ScreenPoint* out) { return to_screen(f.view_proj, f.viewport, p, out); }

// A straight line from the eye reaches the point, or the eye is inside a
// solid (where every test would fail and nothing would show).
bool eye_sees(const GameSession& s, const HudFrame& f, Vec3 p) {
  // A zero-size box makes this a line test against solid contents only.
  const TraceResult t = trace_box(s.server.world.solid, f.eye, p, Vec3{}, CONTENTS_SOLID);
  return t.fraction == 1.0f || t.startsolid != 0;
}

uint32_t colour_of(const std::array<int, 3>& rgb, int alpha) { return hud_rgba(rgb[0], rgb[1], rgb[2], alpha); }

// Age is the ticks since the burst scaled by 0.01, in the same unit as life, so fade runs linearly
// from 1 at the burst to 0 at life.
void burst(const HudFrame& f, const Firework& fw, float t, float life) {
  const float age = (t - static_cast<float>(fw.burst_tick)) * 0.01f;
  const float fade = std::clamp(1.0f - age / life, 0.0f, 1.0f);
  // The radius approaches its full size quickly and then slows; at age 0.5, spread is 1 - e^-1.5,
  // about 0.78.
  const float spread = 1.0f - std::exp(-3.0f * age);
  // Two palette entries picked from the seed; for seed 12 they are 12 % 5 = 2 and (1 + 2) % 5 = 3.
  const std::array<int, 3>& c1 = COLOURS[fw.seed % 5];
  const std::array<int, 3>& c2 = COLOURS[(fw.seed / 7 + 2) % 5];
  ScreenPoint p;
  // A white flash during the first 0.15 of age: alpha falls from 200 to 0 (100 at age 0.075), and
  // the radius is 60 world units in pixels, never under 6.
  if (age < 0.15f && project(f, fw.burst, &p)) {
    const int alpha = static_cast<int>((1.0f - age / 0.15f) * 200.0f);
    f.list->AddCircleFilled(ImVec2(p.x, p.y), std::max(p.pixels_per_unit * 60.0f, 6.0f), hud_rgba(255, 245, 220, alpha),
                            24);
  }
  // A rotation from the seed's hash, so each firework's spark pattern is turned by its own angle.
  const float turn = 2.0f * kPi * unit_hash(fw.seed);
  // The whole burst sinks with the square of age: 40 units at age 1, 160 at age 2.
  const float drop = 40.0f * age * age;
  // The fade is squared, so the sparks dim faster late; fade 0.5 gives alpha 63.
  const int alpha = static_cast<int>(fade * fade * 255.0f);
  for (int i = 0; i < 44; ++i) {
    // Points spread evenly over a sphere, turned by the seed.
    const float z = 1.0f - static_cast<float>(2 * i + 1) / 44.0f;
    const float r = std::sqrt(std::max(1.0f - z * z, 0.0f));
    const float angle = static_cast<float>(i) * 2.3999631f + turn;
    const Vec3 dir{r * std::cos(angle), r * std::sin(angle), z};
    // Each spark is a streak from 0.82 to 1.0 of the radius 150 * spread; at spread 0.5 it runs
    // from 61.5 to 75 units out, with both ends lowered by drop.
    const Vec3 outer = vec3_sub(vec3_add(fw.burst, vec3_scale(dir, 150.0f * spread)), Vec3{0.0f, 0.0f, drop});
    const Vec3 inner = vec3_sub(vec3_add(fw.burst, vec3_scale(dir, 150.0f * spread * 0.82f)), Vec3{0.0f, 0.0f, drop});
    ScreenPoint a;
    ScreenPoint b;
    // A streak is skipped unless both of its ends project.
    if (!project(f, inner, &a) || !project(f, outer, &b)) continue;
    // Even sparks take the second colour and odd sparks the first, so the two colours alternate
    // around the sphere.
    const uint32_t colour = colour_of(i % 2 == 0 ? c2 : c1, alpha);
    f.list->AddLine(ImVec2(a.x, a.y), ImVec2(b.x, b.y), colour, 2.0f);
    f.list->AddCircleFilled(ImVec2(b.x, b.y), 2.5f, colour, 8);
  }
}

}  // namespace

// Life is floored at 0.1 so fade never divides by zero, with 3 passed as the fallback. The count
// is capped at the array size so a larger firework_count never reads past it.
void draw_fireworks(const GameSession& s, const HudFrame& f) {
  const ItemWorld& items = s.server.items;
  const float life = std::max(hud_cvar_number(s.mp_firework_time, 3.0f), 0.1f);
  const float t = f.t_ticks;
  const uint32_t count = std::min<uint32_t>(items.firework_count, static_cast<uint32_t>(items.fireworks.size()));
  for (uint32_t n = 0; n < count; ++n) {
    const Firework& fw = items.fireworks[n];
    // A firework whose launch tick has not come yet draws nothing.
    if (t < static_cast<float>(fw.launch_tick)) continue;
    if (t < static_cast<float>(fw.burst_tick)) {
      // k is the fraction of the flight flown, from 0 at launch toward 1 at the burst. This branch
      // needs launch_tick <= t < burst_tick, so the divisor here is never zero.
      const float k = (t - static_cast<float>(fw.launch_tick)) / static_cast<float>(fw.burst_tick - fw.launch_tick);
      const Vec3 path = vec3_sub(fw.burst, fw.spot);
      const Vec3 head = vec3_add(fw.spot, vec3_scale(path, k));
      // The tail trails the head by at most a quarter of the path. Early in the flight min(k,
      // 0.25) equals k, so the tail stays at the launch spot; at k = 0.6 it sits at 0.35.
      const Vec3 tail = vec3_sub(head, vec3_scale(path, std::min(k, 0.25f)));
      ScreenPoint h;
      ScreenPoint tl;
      if (!project(f, head, &h) || !project(f, tail, &tl)) continue;
      f.list->AddLine(ImVec2(tl.x, tl.y), ImVec2(h.x, h.y), hud_rgba(255, 170, 60, 150), 3.0f);
      f.list->AddCircleFilled(ImVec2(h.x, h.y), 4.0f, hud_rgba(255, 230, 150, 230), 12);
      continue;
    }
    // Only the burst is hidden behind walls; the rising rocket above has no sight test.
    if (!eye_sees(s, f, fw.burst)) continue;
    burst(f, fw, t, life);
  }
}

// Takes new hits from the item world and advances every effect by the time since the stored stamp,
// then draws each live particle.
void hud_hit_effects(GameSession& s, const HudFrame& f) {
  HitEffects& fx = s.hit_effects;
  hit_effects_take(fx, s.server.items);
  hit_effects_update(fx, hud_seconds_since(s.hud.hit_effects_ns, f.now_ns));
  // Sight is traced once per flash rather than once per particle; each particle then uses its own
  // flash's result through its burst index.
  std::array<bool, HIT_FLASHES> visible{};
  for (uint32_t i = 0; i < HIT_FLASHES; ++i) {
    visible[i] = fx.flashes[i].active && eye_sees(s, f, fx.flashes[i].position);
  }
  const uint32_t count = std::min<uint32_t>(fx.count, HIT_PARTICLES_MAX);
  for (uint32_t i = 0; i < count; ++i) {
    const HitParticle& e = fx.particles[i];
    // A particle whose burst index is out of range, or whose flash is hidden, is skipped.
    if (e.burst >= HIT_FLASHES || !visible[e.burst]) continue;
    ScreenPoint p;
    if (!project(f, e.position, &p)) continue;
    const float u = p.pixels_per_unit;
    // t is the remaining share of life, 1 down to 0; the lifetime floor of 0.01 avoids a zero
    // divisor.
    const float t = std::clamp(1.0f - e.age / std::max(e.lifetime, 0.01f), 0.0f, 1.0f);
    const float shade = static_cast<float>(e.shade) / 255.0f;
    // Non-dust particles are chips: a short line turned by their angle and tinted brown by shade.
    // Alpha holds at 240 until the last third of life and then fades, so t = 0.2 gives 144.
    if (e.kind != HIT_DUST) {
      const int alpha = static_cast<int>(std::min(3.0f * t, 1.0f) * 240.0f);
      // The half-length is half the size in pixels, so a chip is never shorter than 3 pixels.
      const float half = std::max(u * e.size * 0.5f, 1.5f);
      const ImVec2 d(std::cos(e.angle) * half, std::sin(e.angle) * half);
      const uint32_t colour = hud_rgba(static_cast<int>(120.0f + 70.0f * shade), static_cast<int>(80.0f + 60.0f * shade),
                                       static_cast<int>(45.0f + 45.0f * shade), alpha);
      f.list->AddLine(ImVec2(p.x - d.x, p.y - d.y), ImVec2(p.x + d.x, p.y + d.y), colour,
                      std::clamp(u * 0.7f, 1.2f, 4.0f));
      continue;
    }
    // Dust is blue, brighter as shade rises toward 255.
    const int r = static_cast<int>(20.0f + 40.0f * shade);
    const int g = static_cast<int>(60.0f + 70.0f * shade);
    const int b = static_cast<int>(190.0f + 65.0f * shade);
    // The radius follows the size in pixels but stays between 1 and 14.
    const float radius = std::clamp(u * e.size, 1.0f, 14.0f);
    // Dust that has landed is flattened into an ellipse 1.6 radii wide and 0.7 high and fades with
    // t; dust still in the air keeps alpha 235.
    if (e.landed) {
      f.list->AddEllipseFilled(ImVec2(p.x, p.y), ImVec2(1.6f * radius, 0.7f * radius),
                               hud_rgba(r, g, b, static_cast<int>(t * 235.0f)), 0.0f, 10);
    } else {
      f.list->AddCircleFilled(ImVec2(p.x, p.y), radius, hud_rgba(r, g, b, 235), 8);
    }
  }
}

void hud_marks(const GameSession& s, const HudFrame& f) {
  if (s.marks.empty()) return;
  // t2 is the seconds within a repeating 2-second window of now_ns.
  const float t2 = static_cast<float>(static_cast<double>(f.now_ns % 2'000'000'000ull) * 1e-9);
  // sin(2π t2) completes one cycle per second, so the diamond's half-size pulses between 7.5 and
  // 12 pixels.
  const float r = 3.0f + 9.0f * (0.75f + 0.25f * std::sin(2.0f * kPi * t2));
  for (const ProbeMark& mark : s.marks) {
    std::array<int, 3> rgb = {240, 90, 220};
    // rfind(prefix, 0) == 0 is a starts-with test: marks named "me..." are blue, "aim..." orange,
    // and all others magenta.
    if (mark.name.rfind("me", 0) == 0) {
      rgb = {90, 200, 255};
    } else if (mark.name.rfind("aim", 0) == 0) {
      rgb = {255, 170, 40};
    }
    const uint32_t full = colour_of(rgb, 255);
    const Vec3 d = vec3_sub(mark.position, f.eye);
    char label[128];
    // The label adds the straight distance from the eye, in whole units.
    std::snprintf(label, sizeof label, "%s  %.0f u", mark.name.c_str(), std::sqrt(vec3_dot(d, d)));
    ScreenPoint p;
    // A mark counts as on screen only if it projects strictly inside the frame's rectangle from
    // pos to pos + size.
    const bool inside = project(f, mark.position, &p) && p.x > f.pos.x && p.x < f.pos.x + f.size.x &&
                        p.y > f.pos.y && p.y < f.pos.y + f.size.y;
    if (inside) {
      ScreenPoint top;
      // A translucent post runs 200 units straight up from the mark, drawn only when its top also
      // projects.
      if (project(f, vec3_add(mark.position, Vec3{0.0f, 0.0f, 200.0f}), &top)) {
        f.list->AddLine(ImVec2(p.x, p.y), ImVec2(top.x, top.y), colour_of(rgb, 120), 3.0f);
      }
      const ImVec2 diamond[4] = {ImVec2(p.x, p.y - r), ImVec2(p.x + r, p.y), ImVec2(p.x, p.y + r), ImVec2(p.x - r, p.y)};
      f.list->AddConvexPolyFilled(diamond, 4, colour_of(rgb, 120));
      f.list->AddPolyline(diamond, 4, full, ImDrawFlags_Closed, 2.0f);
      hud_text(f, 18.0f, ImVec2(p.x + r + 6.0f, p.y - 9.0f), full, label, 1.0f, 200);
      continue;
    }
    // Behind the eye or off the screen: an arrow on a ring round the centre
    // points the way.
    const float a = std::atan2(vec3_dot(d, f.right), vec3_dot(d, f.forward));
    const ImVec2 dir(std::sin(a), -std::cos(a));
    const ImVec2 across(std::cos(a), std::sin(a));
    // The ring's radius is 0.36 of the shorter side; the arrow tip is 11 pixels outward, its base
    // 11 inward and 9.9 to each side, and the label is centred 34 pixels inward.
    const float ring = 0.36f * std::min(f.size.x, f.size.y);
    const ImVec2 at(f.centre.x + dir.x * ring, f.centre.y + dir.y * ring);
    const ImVec2 tip(at.x + 11.0f * dir.x, at.y + 11.0f * dir.y);
    const ImVec2 b1(at.x - 11.0f * dir.x + 9.9f * across.x, at.y - 11.0f * dir.y + 9.9f * across.y);
    const ImVec2 b2(at.x - 11.0f * dir.x - 9.9f * across.x, at.y - 11.0f * dir.y - 9.9f * across.y);
    f.list->AddTriangleFilled(tip, b1, b2, full);
    f.list->AddTriangle(tip, b1, b2, hud_rgba(0, 0, 0, 200), 1.5f);
    const ImVec2 size = hud_text_size(f, 18.0f, label);
    const ImVec2 centre(at.x - 34.0f * dir.x, at.y - 34.0f * dir.y);
    hud_text(f, 18.0f, ImVec2(centre.x - 0.5f * size.x, centre.y - 0.5f * size.y), full, label, 1.0f, 200);
  }
}

void hud_name_over_head(const GameSession& s, const HudFrame& f) {
  const LocalServer& sv = s.server;
  // Names are off when the cvar is missing or 0, and while the local player is dead.
  if (!f.cvars->hud_names || f.cvars->hud_names->value == 0.0f || sv.player_vitals.dead != 0) return;
  // best starts at the range (2048 is the fallback), so only a body that the forward ray meets
  // closer than that can be chosen, and the nearest hit wins.
  float best = hud_cvar_number(f.cvars->hud_names_range, 2048.0f);
  const ServerBot* chosen = nullptr;
  Vec3 anchor;
  const int32_t first_person = hud_first_person_body(s);
  // Bots and bodies are paired by index, so only the shorter list's length is walked.
  const size_t n = std::min(sv.bots.size(), s.bodies.size());
  for (size_t i = 0; i < n; ++i) {
    const ServerBot& bot = sv.bots[i];
    // Dead bots, the body the camera is in, and hidden bots are passed over.
    if (bot.vitals.dead != 0 || static_cast<int64_t>(s.bodies[i].id) == first_person ||
        local_server_bot_hidden(sv, bot)) {
      continue;
    }
    const BodyRecord& rec = s.bodies[i];
    // The body is placed between its previous and current origins by frac. Its box is 32 units
    // square and 2h tall around that point.
    const Vec3 p = vec3_add(rec.previous.origin, vec3_scale(vec3_sub(rec.current.origin, rec.previous.origin), f.frac));
    const float h = hull_half_between(rec.previous, rec.current, f.frac);
    const float t =
        ray_box(f.eye, f.forward, Vec3{p.x - 16.0f, p.y - 16.0f, p.z - h}, Vec3{p.x + 16.0f, p.y + 16.0f, p.z + h});
    if (t >= 0.0f && t < best) {
      best = t;
      chosen = &bot;
      // The name sits 14 units above the top of the box.
      anchor = Vec3{p.x, p.y, p.z + h + 14.0f};
    }
  }
  if (!chosen) return;
  // Walls, leaves and smoke between the eye and the player hide the name.
  const Vec3 aim = vec3_add(f.eye, vec3_scale(f.forward, best));
  if (trace_box(sv.world.solid, f.eye, aim, Vec3{}, CONTENTS_SOLID).fraction < 1.0f) return;
  const TraceResult leaves = trace_box(sv.world.leaves, f.eye, aim, Vec3{}, CONTENTS_SOLID);
  if (leaves.fraction < 1.0f && leaves.startsolid == 0) return;
  if (item_world_smoke_hides(sv.items, f.eye, aim, sv.tick)) return;
  ScreenPoint p;
  if (!project(f, anchor, &p)) return;
  // The name is centred over the anchor, with its bottom edge on the anchor, in the bot's team
  // colour.
  const ImVec2 size = hud_text_size(f, 20.0f, chosen->name.c_str());
  hud_text(f, 20.0f, ImVec2(p.x - 0.5f * size.x, p.y - size.y), hud_team_colour(f, chosen->team, 245),
           chosen->name.c_str(), 1.0f, 200);
}

// Labels the nearest pad box the forward ray meets within PAD_LABEL_RANGE; there is no sight test.
// Both the format and the pad's text go through the frame's localizer, and the label is centred 28
// pixels below the screen centre.
void hud_pad_label(const GameSession& s, const HudFrame& f) {
  const PadLabel* nearest = nullptr;
  float best = PAD_LABEL_RANGE;
  for (const PadLabel& pad : s.pad_labels) {
    const float t = ray_box(f.eye, f.forward, pad.mins, pad.maxs);
    if (t >= 0.0f && t < best) {
      best = t;
      nearest = &pad;
    }
  }
  if (!nearest) return;
  char text[256];
  std::snprintf(text, sizeof text, f.loc("pad: %s"), f.loc(nearest->text.c_str()));
  const ImVec2 size = hud_text_size(f, 22.0f, text);
  hud_text(f, 22.0f, ImVec2(f.centre.x - 0.5f * size.x, f.centre.y + 28.0f), hud_rgba(120, 235, 255, 255), text, 1.0f,
           180);
}

}  // namespace qm
