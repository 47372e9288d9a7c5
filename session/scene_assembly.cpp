/*
 * Assembles each frame's world picture for the renderer. session_render_world takes the tick
 * fraction from the session's accumulator, places the own eye and gathers lamp, firefly, lightning
 * and firework light. It then lets camera_choose settle the camera and fills the session's body,
 * character, held-model and creature draw lists, handing them with the smoke vertices to
 * world_renderer_draw. The lists live in GameSession: they are cleared each frame and reserved
 * once, on the frame the corpse pool is first set up, and the held-model additions stop at
 * capacity. The free-eye body check runs after camera_choose, because it needs the chosen eye.
 */
#include "session/scene_assembly.h"

#include <SDL3/SDL_log.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <string>

#include "core/draw_math.h"
#include "core/weather.h"
#include "presentation/corpses.h"
#include "presentation/wildlife_marks.h"
#include "presentation/wildlife_motion.h"
#include "render/night_look.h"
#include "render/prop_cull.h"
#include "render/prop_instance.h"
#include "server/match_flow.h"
#include "session/animated_body.h"
#include "session/camera_choice.h"
#include "session/cameras.h"
#include "session/game_session.h"
#include "session/held_items.h"

namespace qm {

namespace {

// Whether a body's hull, at this frame's origin, holds the point.
bool hull_holds(const BodyRecord& record, Vec3 origin, float alpha, Vec3 point) {
  // Across, only the standing hull's half width is used; the vertical half comes from
  // hull_half_between, blending the body's two recorded states at alpha.
  const float half_xy = HULL_HALF[HULL_STAND].x;
  return std::fabs(point.x - origin.x) <= half_xy && std::fabs(point.y - origin.y) <= half_xy &&
         std::fabs(point.z - origin.z) <= hull_half_between(record.previous, record.current, alpha);
}

// Room the pool and the lists take on the first frame, so that later frames
// never grow them.
constexpr uint32_t CORPSES_MAX = 32;
// Spare room above the bot count, reserved by scene_reserve_draws. Rockets, bombs, spinners and
// hex models only go into the held list while held_spare finds room left.
constexpr size_t CHARACTER_DRAW_SPARE = 34;
constexpr size_t BODY_DRAW_SPARE = 1;
constexpr size_t HELD_DRAW_SPARE = 450;

// Where a dead player's eye comes to rest: this many units above the feet, as reached in
// scene_own_eye.
constexpr float DEAD_EYE_ABOVE_FEET = 10.0f;
// A firefly lends a light only when its glow is at least 0.2 and it lies within 700 units. That
// light has a radius of 64 units, and at most 8 fireflies take lamp slots.
constexpr float FIREFLY_LIGHT_GLOW = 0.2f;
constexpr float FIREFLY_LIGHT_REACH = 700.0f;
constexpr float FIREFLY_LIGHT_RADIUS = 64.0f;
constexpr int FIREFLY_LIGHTS_MAX = 8;
constexpr float LIGHTNING_RGB[3] = {0.75f, 0.82f, 1.0f};
constexpr float FIREWORK_SECONDS = 3.0f;
// A burst's light by its launcher's id.
constexpr float FIREWORK_RGB[5][3] = {
    {1.0f, 0.824f, 0.314f}, {1.0f, 0.314f, 0.275f}, {0.471f, 1.0f, 0.471f},
    {0.431f, 0.706f, 1.0f}, {0.902f, 0.471f, 1.0f}};
// Spin shared by every flying smoke bomb; at 0.01 s a tick this comes to 700 degrees a second.
constexpr float BOMB_TURN_PER_TICK = 7.0f;  // degrees
// Hex models beyond this reach, times r_prop_distance, are skipped. At most 256 are drawn, and
// planning advances 16 cells a frame.
constexpr float HEX_PROP_REACH = 2000.0f;
constexpr size_t HEX_DRAWN_MAX = 256;
constexpr int HEX_CELLS_PER_FRAME = 16;

float ticks_seconds_since(uint32_t now_tick, uint32_t then_tick, float alpha) {
  if (now_tick < then_tick) return 0.0f;
  return (static_cast<float>(now_tick - then_tick) + alpha) * 0.01f;
}

// The weather in force as a weather set.
uint8_t world_weather_bits(const LocalServer& sv) {
  // A weather index past the known count gives the empty set 0, and scene_time_mask treats 0 like
  // every weather at once.
  return sv.weather < WEATHER_COUNT ? static_cast<uint8_t>(1u << sv.weather) : 0;
}

// The list was reserved up front, so pushing only below capacity means it never reallocates during
// a frame.
bool held_spare(const GameSession& s) { return s.held_draws.size() < s.held_draws.capacity(); }

// A held model counts as loaded only when its index is in range and its model_row is not negative.
bool held_loaded(const GameSession& s, int32_t index) {
  return index >= 0 && static_cast<size_t>(index) < s.world.held_models.size() &&
         s.world.held_models[static_cast<size_t>(index)].model_row >= 0;
}

// Map lamps, fireflies, a storm's flash and the fireworks' glow.
void gather_lights(GameSession& s, const ViewOptions& o, CameraView& camera, int motes, float t_ticks) {
  const LocalServer& sv = s.server;
  LampVars vars{o.r_lamps, o.r_lamp_brightness, o.r_lamp_reach, o.r_lamp_fade};
  // Firefly lights take slots out of vars.count before lamps_pick runs. The number is the smallest
  // of r_lamps (at least 0), r_firefly_lights and 8, and it is 0 without motes or with a negative
  // r_firefly_lights.
  int firefly_slots = 0;
  if (motes > 0 && o.r_firefly_lights >= 0) {
    firefly_slots = std::min({std::max(o.r_lamps, 0), o.r_firefly_lights, FIREFLY_LIGHTS_MAX});
  }
  vars.count -= firefly_slots;
  lamps_pick(s.lamps.data(), s.lamps.size(), world_weather_bits(sv), camera.night, camera.eye, vars, &s.lamp_frame,
             camera.clock);
  // Fireflies fill the slots kept back, after the lamps have been picked, with r_lamps as the
  // overall cap.
  scene_firefly_lights(s.lamp_frame, s.firefly_motes.data(), motes, firefly_slots, o.r_lamps);

  const uint64_t now = o.clock_ns;
  // A flash adds light only once its start time has passed. lightning_level gets the seconds since
  // then and the seed, scaled by r_lightning, and the result tints camera.flash by LIGHTNING_RGB.
  if (s.lightning_ns != 0 && now >= s.lightning_ns) {
    const float level =
        lightning_level(static_cast<float>(static_cast<double>(now - s.lightning_ns) * 1e-9), s.lightning_seed) *
        o.r_lightning;
    for (int c = 0; c < 3; ++c) camera.flash[c] += level * LIGHTNING_RGB[c];
  }

  // Written as a negated comparison so that a NaN r_firework_light also turns firework light off.
  if (!(o.r_firework_light > 0.0f)) return;
  const float duration = cvar_number_or(s.mp_firework_time, FIREWORK_SECONDS);
  const ItemWorld& items = sv.items;
  for (uint32_t i = 0; i < items.firework_count; ++i) {
    const Firework& fw = items.fireworks[i];
    // A burst's age in seconds comes from its burst tick. firework_glow takes that age with
    // mp_firework_time (3 s when the cvar has no number), and a glow that is not positive, NaN
    // included, is skipped.
    const float glow = firework_glow((t_ticks - static_cast<float>(fw.burst_tick)) * 0.01f, duration) *
                       o.r_firework_light;
    if (!(glow > 0.0f)) continue;
    // The launcher id picks one of the five colours in turn; launcher 7, for example, takes entry
    // 2.
    const float* base = FIREWORK_RGB[fw.launcher % 5];
    const float rgb[3] = {base[0] * glow, base[1] * glow, base[2] * glow};
    // A burst is given a lamp cap of r_lamps only at night and 0 by day. It adds a fifth of its
    // colour to the screen flash either way.
    lamps_add_front(&s.lamp_frame, camera.night ? o.r_lamps : 0, fw.burst, rgb, o.r_firework_light_reach);
    for (int c = 0; c < 3; ++c) camera.flash[c] += rgb[c] * 0.2f;
  }
}

// Rockets in flight, smoke bombs, the map's spinners: each only while the
// held-model list has room, so these never make it grow.
void list_held_instances(GameSession& s, const CameraView& camera, float alpha, float t_ticks) {
  const LocalServer& sv = s.server;
  const ItemWorld& items = sv.items;
  const int32_t rocket = held_model_index(ITEM_FIREWORK);
  if (held_loaded(s, rocket)) {
    const WorldHeldModel& model = s.world.held_models[static_cast<size_t>(rocket)];
    for (uint32_t i = 0; i < items.firework_count && held_spare(s); ++i) {
      Vec3 at;
      // firework_rocket_place decides whether and where a rocket shows at this time, from the
      // model bounds, the eye and the near plane; a false answer skips that rocket.
      if (!firework_rocket_place(items.fireworks[i], t_ticks, model.bounds_min, model.bounds_max, camera.eye,
                                 WORLD_NEAR, &at)) {
        continue;
      }
      s.held_draws.push_back(HeldDraw{static_cast<uint32_t>(rocket), prop_instance(at, 0.0f, 0.0f, 0.0f, 1.0f)});
    }
  }
  const int32_t bomb = held_model_index(ITEM_SMOKE);
  if (held_loaded(s, bomb)) {
    // One spin angle, wrapped to 360, serves every flying bomb; a bomb at rest is drawn unturned.
    const float spin = std::fmod(t_ticks * BOMB_TURN_PER_TICK, 360.0f);
    for (uint32_t i = 0; i < items.bomb_count && held_spare(s); ++i) {
      const SmokeBomb& b = items.bombs[i];
      // Bombs are carried forward from their last tick by velocity over alpha ticks of 0.01 s,
      // rather than blended between two states.
      const float step = alpha * 0.01f;
      const Vec3 at{b.origin.x + b.velocity.x * step, b.origin.y + b.velocity.y * step,
                    b.origin.z + b.velocity.z * step};
      s.held_draws.push_back(HeldDraw{static_cast<uint32_t>(bomb),
                                      prop_instance(at, 0.0f, b.at_rest ? 0.0f : spin, 0.0f, 1.0f)});
    }
  }
  const uint8_t weather = world_weather_bits(sv);
  const float t_sec = t_ticks * 0.01f;
  for (const MapSpinner& sp : s.spinners.spinners) {
    if (!held_spare(s)) break;
    // Spinner models sit in held_models after the SESSION_ITEM_MODELS entries, so a spinner's
    // model number is offset by that count.
    const int32_t index = static_cast<int32_t>(std::size(SESSION_ITEM_MODELS) + sp.model);
    if (!held_loaded(s, index)) continue;
    s.held_draws.push_back(
        HeldDraw{static_cast<uint32_t>(index), prop_instance(sp.origin, sp.angles.x, sp.angles.y,
                                                             map_spinner_roll(sp, weather, t_sec), sp.scale)});
  }
}

// The view-projection matrix is built from a copy of the camera with its lamps cleared, and
// prop_frustum turns that matrix into a culling frustum.
PropFrustum frustum_of(const CameraView& camera) {
  CameraView view = camera;
  view.lamps = nullptr;
  WorldVertexUniforms vu;
  WorldFragmentUniforms fu;
  world_uniforms(view, &vu, &fu);
  return prop_frustum(vu.view_projection.m);
}

// list_wildlife compares the whole set of species counts with the last frame's to decide whether
// to rebuild.
WildlifeCounts wildlife_counts(const ViewOptions& o) {
  return WildlifeCounts{{o.cl_fish, o.cl_birds, o.cl_rabbits, o.cl_turtles, o.cl_squirrels, o.cl_iguanas,
                         o.cl_butterflies, o.cl_rats, o.cl_spiders, o.cl_bats, o.cl_drips, o.cl_perched_birds,
                         o.cl_hole_squirrels, o.cl_fireflies}};
}

// The creatures in view, each posed with the model the renderer holds for
// its species; a species whose model is missing gets an empty one, so its
// creatures pose no joint and the rest live and draw as ever.
void list_wildlife(GameSession& s, const ViewOptions& o, const CameraView& camera, float dt) {
  s.creature_draws.clear();
  // The model table is set up only when its size is wrong. Every species first gets an empty
  // model, then as many as the world loaded are copied in index order, so a short world list
  // leaves the later species empty.
  if (s.creature_models.size() != kCreatureSpeciesCount) {
    s.creature_models.assign(kCreatureSpeciesCount, CharacterModel{});
    const size_t loaded = std::min<size_t>(s.world.creatures.size(), kCreatureSpeciesCount);
    for (size_t i = 0; i < loaded; ++i) s.creature_models[i] = s.world.creatures[i].model;
  }
  const WildlifeCounts counts = wildlife_counts(o);
  // Changing any count rebuilds the wildlife from the map's solid world, with a seed taken from
  // the map name. The draw list is then reserved to the size of drawn_species.
  if (counts.n != s.wildlife_counts.n) {
    wildlife_build(s.wildlife, s.server.world.solid, wildlife_seed(s.entry.name.c_str()), counts,
                   &s.wildlife_marks);
    s.wildlife_counts = counts;
    s.creature_draws.reserve(s.wildlife.drawn_species.size());
  }
  // The loop below reads drawn, drawn_species and drawn_first as they stand after this frame's
  // update and collect.
  wildlife_update(s.wildlife, dt);
  wildlife_collect(s.wildlife, s.creature_models.data(), frustum_of(camera), camera.eye);
  const size_t slots = s.wildlife.joints.size();
  for (uint32_t i = 0; i < s.wildlife.drawn; ++i) {
    const uint32_t species = s.wildlife.drawn_species[i];
    const uint32_t first = s.wildlife.drawn_first[i];
    // Never past the joint list's end, whatever a model holds.
    const size_t joints = std::min(s.creature_models[species].joints.size(), slots - std::min<size_t>(first, slots));
    s.creature_draws.push_back(
        CharacterDraw{species, s.wildlife.joints.data() + std::min<size_t>(first, slots), static_cast<uint32_t>(joints)});
  }
}

}  // namespace

// Copies the cl_anim_* view options field by field into the settings read by body animation,
// corpses and the own eye.
CharacterAnimSettings scene_anim_settings(const ViewOptions& o) {
  CharacterAnimSettings a;
  a.blend = o.cl_anim_blend;
  a.turn = o.cl_anim_turn;
  a.max_rate = o.cl_anim_max_rate;
  a.twist = o.cl_anim_twist;
  a.ladder_twist = o.cl_anim_ladder_twist;
  a.aim = o.cl_anim_aim;
  a.head_pitch = o.cl_anim_head_pitch;
  a.duck_hold = o.cl_anim_duck_hold;
  a.crouch_drop = o.cl_anim_crouch_drop;
  a.duck_tap = o.cl_anim_duck_tap;
  a.ladder_tuck = o.cl_anim_ladder_tuck;
  a.dip_lift = o.cl_anim_dip_lift;
  a.dip_twist = o.cl_anim_dip_twist;
  a.death_fall = o.cl_anim_death_fall;
  a.death_hold = o.cl_anim_death_hold;
  a.death_sink = o.cl_anim_death_sink;
  a.inspect = o.cl_anim_inspect;
  a.limp = o.cl_anim_limp;
  return a;
}

// The time mask handed to props. With no weather known or every weather set, both day and night
// show; otherwise only the current time does.
uint8_t scene_time_mask(uint8_t weather_bits, bool night) {
  if (weather_bits == 0 || weather_bits == WEATHER_SET_ALL) return TIME_DAY | TIME_NIGHT;
  return night ? TIME_NIGHT : TIME_DAY;
}

Vec3 scene_own_eye(const GameSession& s, float alpha, bool ahead, const CharacterAnimSettings& anim) {
  const MoveState& cur = s.current_move;
  const MoveState& prev = ahead ? cur : s.previous_move;
  Vec3 origin;
  float view_height;
  // Run ahead: the origin is extrapolated from the last tick by velocity over alpha ticks, using
  // that tick's view height. Otherwise the origin and the view height both blend between the last
  // two ticks.
  if (ahead) {
    const float step = alpha * 0.01f;
    origin = Vec3{cur.origin.x + cur.velocity.x * step, cur.origin.y + cur.velocity.y * step,
                  cur.origin.z + cur.velocity.z * step};
    view_height = cur.view_height;
  } else {
    origin = vec3_lerp(prev.origin, cur.origin, alpha);
    view_height = prev.view_height + (cur.view_height - prev.view_height) * alpha;
  }
  const Vitals& vitals = s.server.player_vitals;
  // A dead eye sinks along k squared, with k going from 0 to 1 over cl_anim_death_fall seconds
  // (never under 0.05). It heads toward 10 units above the feet, taken as origin minus 18 when
  // ducked and 36 otherwise. Example: standing, view height 28, k 0.5 gives 28 + 0.25 × (10 − 36 −
  // 28) = 14.5.
  if (vitals.dead) {
    const float since = ticks_seconds_since(s.server.tick, vitals.death_tick, alpha);
    const float k = std::min(1.0f, since / std::max(anim.death_fall, 0.05f));
    const float half = cur.ducked ? 18.0f : 36.0f;
    view_height += k * k * (DEAD_EYE_ABOVE_FEET - half - view_height);
  }
  return Vec3{origin.x, origin.y, origin.z + view_height};
}

int scene_firefly_lights(LampFrame& frame, const FireflyMote* motes, int count, int take, int max) {
  // At most 8 of at most 256: a few passes over the list beat sorting it.
  uint64_t used[4] = {0, 0, 0, 0};
  // The 256-bit mask marks motes already chosen, which is why count is clamped to 256. Each pass
  // picks the nearest unmarked mote.
  count = std::clamp(count, 0, 256);
  int added = 0;
  for (int k = 0; k < take; ++k) {
    int best = -1;
    for (int i = 0; i < count; ++i) {
      if ((used[i >> 6] >> (i & 63)) & 1u) continue;
      const FireflyMote& m = motes[i];
      // Negated tests, so a NaN glow or distance never qualifies.
      if (!(m.glow >= FIREFLY_LIGHT_GLOW) || !(m.distance <= FIREFLY_LIGHT_REACH)) continue;
      if (best < 0 || m.distance < motes[best].distance) best = i;
    }
    if (best < 0) break;
    used[best >> 6] |= uint64_t{1} << (best & 63);
    const float g = 0.9f * motes[best].glow;
    const float rgb[3] = {0.7f * g, g, 0.3f * g};
    // Stops at the first light the frame refuses; the returned count can therefore be less than
    // take.
    if (!lamps_add_back(&frame, max, motes[best].pos, rgb, FIREFLY_LIGHT_RADIUS)) break;
    ++added;
  }
  return added;
}

// Capacity is the bot count plus fixed spares, and the held list also gets one slot per map
// spinner.
void scene_reserve_draws(GameSession& s, size_t players) {
  s.character_draws.reserve(players + CHARACTER_DRAW_SPARE);
  s.body_draws.reserve(players + BODY_DRAW_SPARE);
  s.held_draws.reserve(players + s.spinners.spinners.size() + HELD_DRAW_SPARE);
}

void scene_list_bodies(GameSession& s, float alpha, float dt, const CharacterAnimSettings& anim, const Vec3* free_eye) {
  const std::vector<ServerBot>& bots = s.server.bots;
  // An empty corpse pool marks the first frame: the pool of 32 and the draw lists are sized once,
  // from the bot count at that moment.
  if (s.corpses.records.empty()) {
    corpses_init(&s.corpses, CORPSES_MAX);
    scene_reserve_draws(s, bots.size());
  }
  const CollisionWorld& world = s.server.world.solid;
  const uint32_t tick = s.server.tick;
  // Bots and body records pair by index, and only as many as both lists hold are walked.
  const size_t n = std::min(bots.size(), s.bodies.size());
  for (size_t i = 0; i < n; ++i) {
    const ServerBot& bot = bots[i];
    BodyRecord& record = s.bodies[i];
    // Bots on TEAM_NONE, and those the server hides, are neither animated nor drawn.
    if (bot.team == TEAM_NONE || local_server_bot_hidden(s.server, bot)) continue;
    const Vec3 origin = vec3_lerp(record.previous.origin, record.current.origin, alpha);
    const float dead_seconds = bot.vitals.dead ? ticks_seconds_since(tick, bot.vitals.death_tick, alpha) : -1.0f;
    const int32_t character = scene_character(s, bot.team, bot.looks);
    // The free camera starts at the eye it took over, and a seek can bring
    // a body round it: seen from inside, a body would fill the picture, so
    // it is left out until the camera is out of it.
    const bool round_eye = free_eye != nullptr && hull_holds(record, origin, alpha, *free_eye);
    // Without a character model the bot is drawn as a grey box. Its base is the origin lowered by
    // the blended hull half, and it carries the current ducked flag.
    if (character < 0) {
      if (round_eye || !grey_box_shown(bot.vitals.dead != 0, dead_seconds, anim)) continue;
      const float half = hull_half_between(record.previous, record.current, alpha);
      s.body_draws.push_back(BodyDraw{Vec3{origin.x, origin.y, origin.z - half}, record.current.yaw,
                                      static_cast<uint8_t>(record.current.ducked ? 1 : 0)});
      continue;
    }
    const BodyItems items = body_items(record.body, bot.hands, bot.inventory, bot.vitals, bot.team, bot.looks,
                                       bot.dance_count);
    // The flags pack the death variant's low two bits with the bot id's parity in bit 2. Example:
    // variant 5 and id 3 give 1 | 4 = 5.
    const uint8_t flags = static_cast<uint8_t>((bot.vitals.death_variant & 3) | ((bot.id & 1) << 2));
    const ViewAngles view{record.current.pitch, record.current.yaw};
    // Animation runs before the visibility checks below, so a body left undrawn this frame,
    // whether first-person or round the free eye, still has its pose updated.
    animate_body(record.body, s.world, world, character, record.previous, record.current, alpha, origin, view, anim,
                 dt, dead_seconds, flags, &s.corpses, items);
    if (static_cast<int32_t>(bot.id) == s.spectate.first_person_body || round_eye) continue;
    if (bot.vitals.dead) {
      // A dead body stops drawing once death_gone judges it gone, given its death time less its
      // own offset and its floor depth.
      if (death_gone(dead_seconds - record.body.death_offset, record.body.floor_depth, anim)) continue;
    } else {
      // The seconds since the bot's last use; 1e9 when use_count is 0.
      const float since = bot.hands.use_count > 0 ? ticks_seconds_since(tick, bot.hands.use_tick, alpha) : 1e9f;
      add_held(s, record.body, bot.hands, bot.inventory, since, body_items_left_handed(items));
    }
    // The joint count handed to the draw is capped at kPoseMaxJoints.
    const uint32_t joints = static_cast<uint32_t>(s.world.characters[character].model.joints.size());
    s.character_draws.push_back(CharacterDraw{static_cast<uint32_t>(character), record.body.joints.data(),
                                              std::min<uint32_t>(joints, kPoseMaxJoints)});
  }
  // Corpses are updated once after every bot. Each corpse whose character index is in range gets
  // its palette rebuilt and is drawn.
  corpses_update(&s.corpses, dt, anim);
  for (uint32_t c = 0; c < s.corpses.count; ++c) {
    Corpse& corpse = s.corpses.records[c];
    if (corpse.character < 0 || corpse.character >= static_cast<int32_t>(s.world.characters.size())) continue;
    const CharacterModel& model = s.world.characters[corpse.character].model;
    corpse_palette(&corpse, model, anim);
    s.character_draws.push_back(CharacterDraw{static_cast<uint32_t>(corpse.character), corpse.palette.data(),
                                              std::min<uint32_t>(static_cast<uint32_t>(model.joints.size()),
                                                                 kPoseMaxJoints)});
  }
}

void scene_hex_models(GameSession& s, const CameraView& camera, float t_ticks, const ViewOptions& o) {
  const LocalServer& sv = s.server;
  const uint32_t id = hex_sound_plan_id(sv.hex);
  const HexNow now = hex_at(sv.hex, hex_vars(sv.hex_cvars), t_ticks);
  // A new plan id restarts planning. The ground map is rebuilt, spacing and share come from the
  // cvars, every reveal time is reset to -1, and the hex's active state at that moment is noted.
  if (id != s.hex_plan.id) {
    HexPropVars vars;
    vars.spacing = cvar_number_or(s.cl_hex_prop_spacing, vars.spacing);
    vars.share = cvar_number_or(s.cl_hex_prop_share, vars.share);
    s.hex_ground = hex_ground_map(sv.world);
    hex_props_begin(s.hex_plan, id, sv.hex_bounds.data(), vars);
    s.hex_times.fill(-1.0f);
    s.hex_planned_active = now.active != 0;
    s.hex_planning = id != 0;
  }
  // Planning advances 16 cells a frame until hex_props_continue reports it done, and the placed
  // count is logged once at that point.
  if (s.hex_planning && hex_props_continue(s.hex_plan, hex_ground, &s.hex_ground, HEX_CELLS_PER_FRAME)) {
    s.hex_planning = false;
    s.hex_planned_active = false;
    SDL_Log("Hex: %d cursed models placed for this round (HEX-16)", s.hex_plan.count);
  }
  const int count = s.hex_plan.count;
  if (count <= 0) return;
  const float t = t_ticks * 0.01f;
  const float rise = cvar_number_or(s.cl_hex_prop_rise, 1.2f);
  // Each spot gets its reveal time once, when hex_prop_hexed first says it is hexed; -1 marks a
  // spot not yet reached.
  for (int j = 0; j < count; ++j) {
    if (s.hex_times[static_cast<size_t>(j)] >= 0.0f) continue;
    // A plan made while the circle already closes shows its passed models standing.
    if (hex_prop_hexed(s.hex_plan.spots[static_cast<size_t>(j)], now))
      s.hex_times[static_cast<size_t>(j)] = s.hex_planned_active ? t - rise : t;
  }
  // With props off, or cl_hex_props holding the number 0, nothing is drawn, though the reveal
  // times above keep being set.
  if (!o.r_props || (s.cl_hex_props && s.cl_hex_props->has_number && s.cl_hex_props->value == 0.0f)) return;

  const PropFrustum frustum = frustum_of(camera);
  const float reach = HEX_PROP_REACH * o.r_prop_distance;
  // Squared reach is compared with squared distance to avoid a root; for example, 2000 × 0.5 gives
  // 1000 units, or 1,000,000 squared.
  const float reach2 = reach * reach;
  size_t found = 0;
  for (int j = 0; j < count; ++j) {
    if (s.hex_times[static_cast<size_t>(j)] < 0.0f) continue;
    const HexPropSpot& spot = s.hex_plan.spots[static_cast<size_t>(j)];
    const int32_t index = s.cursed_model_base + spot.model;
    if (!held_loaded(s, index)) continue;
    const float dx = spot.position.x - camera.eye.x;
    const float dy = spot.position.y - camera.eye.y;
    const float dz = spot.position.z - camera.eye.z;
    const float d2 = dx * dx + dy * dy + dz * dz;
    if (!(d2 <= reach2)) continue;
    const WorldHeldModel& model = s.world.held_models[static_cast<size_t>(index)];
    // A bounding sphere: half the bounds' diagonal plus 4 units, centred half of bounds_max.z
    // above the spot.
    const float radius = vec3_distance(model.bounds_min, model.bounds_max) * 0.5f + 4.0f;
    const Vec3 centre{spot.position.x, spot.position.y, spot.position.z + model.bounds_max.z * 0.5f};
    if (!prop_frustum_sees(frustum, centre, radius)) continue;
    s.hex_candidates[found++] = GameSession::HexCandidate{d2, static_cast<uint16_t>(j)};
  }
  auto first = s.hex_candidates.begin();
  auto last = first + static_cast<std::ptrdiff_t>(found);
  // Past 256 candidates, nth_element moves the 256 nearest to the front, in no order, without a
  // full sort.
  if (found > HEX_DRAWN_MAX) {
    std::nth_element(first, first + HEX_DRAWN_MAX, last,
                     [](const GameSession::HexCandidate& a, const GameSession::HexCandidate& b) {
                       return a.distance2 < b.distance2;
                     });
    last = first + HEX_DRAWN_MAX;
  }
  // Equal models one after another: the world draw instances them together.
  const HexPropPlan& plan = s.hex_plan;
  // Ties on model fall back to the spot index, so the order is fixed for a given set.
  std::sort(first, last, [&plan](const GameSession::HexCandidate& a, const GameSession::HexCandidate& b) {
    const uint8_t ma = plan.spots[a.spot].model;
    const uint8_t mb = plan.spots[b.spot].model;
    return ma != mb ? ma < mb : a.spot < b.spot;
  });
  for (auto it = first; it != last && held_spare(s); ++it) {
    const HexPropSpot& spot = plan.spots[it->spot];
    const int32_t index = s.cursed_model_base + spot.model;
    const WorldHeldModel& model = s.world.held_models[static_cast<size_t>(index)];
    const float height = model.bounds_max.z - model.bounds_min.z;
    // At risen 0 a model sits its height plus 2 units below its spot, and at 1 it stands on the
    // spot. Example: height 40 and risen 0.25 put it 31.5 units down.
    const float risen = hex_prop_risen(t - s.hex_times[it->spot], rise);
    const Vec3 at{spot.position.x, spot.position.y, spot.position.z - (1.0f - risen) * (height + 2.0f)};
    s.held_draws.push_back(HeldDraw{static_cast<uint32_t>(index), prop_instance(at, 0.0f, spot.yaw, 0.0f, 1.0f)});
  }
}

void session_render_world(GameSession& s, uint32_t width, uint32_t height, ViewAngles view,
                          const ViewOptions& options) {
  // Reset before the renderer check, so a frame without a renderer never leaves third_person set.
  s.third_person = false;
  if (!s.renderer) return;
  const LocalServer& sv = s.server;
  const CharacterAnimSettings anim = scene_anim_settings(options);
  // alpha is the accumulator measured in ticks of SESSION_TICK_NS, and t_ticks adds it to the
  // server tick.
  const float alpha =
      static_cast<float>(static_cast<double>(s.accumulator_ns) / static_cast<double>(SESSION_TICK_NS));
  const float t_ticks = static_cast<float>(sv.tick) + alpha;
  const float t_sec = t_ticks * 0.01f;

  // The own eye, between the last two ticks or run ahead of the last one.
  const bool ahead = options.cl_local_render_mode == 1;
  const MoveState& current = s.current_move;
  const MoveState& previous = ahead ? current : s.previous_move;
  CameraView camera;
  camera.eye = scene_own_eye(s, alpha, ahead, anim);
  camera.pitch = view.pitch;
  camera.yaw = view.yaw;
  camera.fov = options.r_fov;
  camera.aspect = 16.0f / 9.0f;
  const float grade[4] = {options.r_gamma, options.r_brightness, options.r_contrast, options.r_saturation};
  std::copy(grade, grade + 4, camera.grade);
  camera.night = sv.night != 0;
  camera.night_look = NightLook{options.r_night_brightness, options.r_night_blue, options.r_night_sky};
  // The shader clock wraps every 1000 s, which keeps its float value small.
  camera.clock = std::fmod(t_sec, 1000.0f);

  const HexNow hex = hex_at(sv.hex, hex_vars(sv.hex_cvars), t_ticks);
  if (hex.active) {
    camera.hex_center_x = hex.current.x;
    camera.hex_center_y = hex.current.y;
    camera.hex_radius = hex.current.radius;
  }

  // Fireflies near this eye are read before gather_lights, which turns the nearest glowing ones
  // into lights.
  s.wildlife.night = camera.night ? 1 : 0;
  s.firefly_count = wildlife_firefly_motes(s.wildlife, camera.eye, s.firefly_motes.data(), FIREFLY_MOTES_MAX);
  gather_lights(s, options, camera, s.firefly_count, t_ticks);

  camera.lamps = &s.lamp_frame;
  // The aspect is taken from the viewport, falling back to 1 when height is 0.
  camera.aspect = height == 0 ? 1.0f : static_cast<float>(width) / static_cast<float>(height);
  // camera_pre keeps the camera as it stood before camera_choose may change it.
  s.camera_pre = camera;
  const uint64_t now = options.clock_ns;
  float dt = 0.0f;
  // dt is the wall time in seconds since the last rendered frame; the first frame, or a clock that
  // did not advance, gives 0.
  if (s.frame_ns != 0 && now > s.frame_ns) dt = static_cast<float>(static_cast<double>(now - s.frame_ns) * 1e-9);
  s.frame_ns = now;
  PropOptions props;
  props.props_on = options.r_props;
  props.distance_scale = options.r_prop_distance;
  props.half_size_smoke = options.r_smoke_halfres;
  props.weather_mask = world_weather_bits(sv);
  props.time_mask = scene_time_mask(props.weather_mask, camera.night);
  // The lists are emptied without being freed, so the capacity reserved on the first frame carries
  // over.
  s.body_draws.clear();
  s.character_draws.clear();
  s.held_draws.clear();

  CameraFrame frame;
  frame.alpha = alpha;
  frame.dt = dt;
  frame.view = view;
  frame.options = &options;
  frame.anim = anim;
  frame.previous = &previous;
  frame.current = &current;
  // frame.origin repeats scene_own_eye's choice between an extrapolated and a blended origin,
  // without the view height.
  if (ahead) {
    const float step = alpha * 0.01f;
    frame.origin = Vec3{current.origin.x + current.velocity.x * step, current.origin.y + current.velocity.y * step,
                        current.origin.z + current.velocity.z * step};
  } else {
    frame.origin = vec3_lerp(previous.origin, current.origin, alpha);
  }
  // camera_choose runs before bodies are listed, because the free-eye check below uses the eye it
  // settles on.
  camera_choose(s, frame, camera);

  // The eye is passed only while session_demo_flying holds; that hides any body whose hull
  // contains it.
  scene_list_bodies(s, alpha, dt, anim, session_demo_flying(s) ? &camera.eye : nullptr);
  list_held_instances(s, camera, alpha, t_ticks);
  scene_hex_models(s, camera, t_ticks, options);

  s.camera = camera;
  s.camera_eye = camera.eye;
  s.camera_view = ViewAngles{camera.pitch, camera.yaw};
  // The props get the lists only once bodies, held instances and hex models have all been added.
  props.bodies = s.body_draws;
  props.character_draws = s.character_draws;
  props.held_draws = s.held_draws;
  build_smoke_particles(s, camera, t_ticks, options.r_smoke_density);
  if (!s.smoke_vertices.empty()) {
    // The same 44 bytes a vertex: the world shader reads both layouts.
    static_assert(sizeof(SmokeVertex) == sizeof(WorldVertex), "one vertex layout");
    props.particles = reinterpret_cast<const WorldVertex*>(s.smoke_vertices.data());
    props.particle_count = static_cast<uint32_t>(s.smoke_vertices.size());
  }
  // Wildlife is listed last, against the final camera, after the smoke.
  list_wildlife(s, options, camera, dt);
  props.creature_draws = s.creature_draws;
  world_renderer_draw(s.world, camera, options.r_renderscale, props, options.r_sharpen);
}

}  // namespace qm
