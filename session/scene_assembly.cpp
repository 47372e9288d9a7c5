#include "session/scene_assembly.h"

#include <algorithm>
#include <string>

#include "presentation/corpses.h"
#include "session/animated_body.h"
#include "session/cameras.h"
#include "session/game_session.h"

namespace qm {

namespace {

// Room the pool and the lists take on the first frame, so that later frames
// never grow them.
constexpr uint32_t CORPSES_MAX = 32;
constexpr size_t CHARACTER_DRAW_SPARE = 34;
constexpr size_t HELD_DRAW_RESERVE = 450;

Vec3 lerp(Vec3 a, Vec3 b, float t) {
  return Vec3{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t};
}

float seconds_since(uint32_t now_tick, uint32_t then_tick, float alpha) {
  if (now_tick < then_tick) return 0.0f;
  return (static_cast<float>(now_tick - then_tick) + alpha) * 0.01f;
}

// A body without a character model has no death to play: its grey box
// stands only as long as a skinned body's death would take to play out.
bool grey_box_shown(const Vitals& vitals, float dead_seconds, const CharacterAnimSettings& anim) {
  if (!vitals.dead) return true;
  return dead_seconds < anim.death_fall + anim.death_hold + anim.death_sink;
}

}  // namespace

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

void scene_list_bodies(GameSession& s, float alpha, float dt, const CharacterAnimSettings& anim) {
  s.body_draws.clear();
  s.character_draws.clear();
  s.held_draws.clear();
  const std::vector<ServerBot>& bots = s.server.bots;
  if (s.corpses.records.empty()) {
    corpses_init(&s.corpses, CORPSES_MAX);
    s.body_draws.reserve(bots.size());
    s.character_draws.reserve(bots.size() + CHARACTER_DRAW_SPARE);
    s.held_draws.reserve(bots.size() + HELD_DRAW_RESERVE);
  }
  const CollisionWorld& world = s.server.world.solid;
  const uint32_t tick = s.server.tick;
  const size_t n = std::min(bots.size(), s.bodies.size());
  for (size_t i = 0; i < n; ++i) {
    const ServerBot& bot = bots[i];
    BodyRecord& record = s.bodies[i];
    if (bot.team == TEAM_NONE) continue;
    const Vec3 origin = lerp(record.previous.origin, record.current.origin, alpha);
    const float dead_seconds = bot.vitals.dead ? seconds_since(tick, bot.vitals.death_tick, alpha) : -1.0f;
    const std::string_view body_name = team_body(bot.team, bot.looks);
    const int32_t character =
        body_name.empty() ? -1 : world_renderer_find_character(s.world, std::string(body_name));
    if (character < 0) {
      if (!grey_box_shown(bot.vitals, dead_seconds, anim)) continue;
      const float half = hull_half_between(record.previous, record.current, alpha);
      s.body_draws.push_back(BodyDraw{Vec3{origin.x, origin.y, origin.z - half}, record.current.yaw,
                                      static_cast<uint8_t>(record.current.ducked ? 1 : 0)});
      continue;
    }
    const BodyItems items = body_items(record.body, bot.hands, bot.inventory, bot.vitals, bot.team, bot.looks,
                                       bot.dance_count);
    const uint8_t flags = static_cast<uint8_t>((bot.vitals.death_variant & 3) | ((bot.id & 1) << 2));
    animate_body(record.body, s.world, world, character, record.previous, record.current, alpha, origin, bot.view,
                 anim, dt, dead_seconds, flags, &s.corpses, items);
    if (bot.vitals.dead) {
      if (death_gone(dead_seconds - record.body.death_offset, record.body.floor_depth, anim)) continue;
    } else {
      const float since = bot.hands.use_count > 0 ? seconds_since(tick, bot.hands.use_tick, alpha) : 1e9f;
      add_held(s, record.body, bot.hands, bot.inventory, since, body_items_left_handed(items));
    }
    const uint32_t joints = static_cast<uint32_t>(s.world.characters[character].model.joints.size());
    s.character_draws.push_back(CharacterDraw{static_cast<uint32_t>(character), record.body.joints.data(),
                                              std::min<uint32_t>(joints, kPoseMaxJoints)});
  }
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

}  // namespace qm
