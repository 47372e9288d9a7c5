/*
 * Turns one shown player's simulation state into a skinned pose each frame. body_items folds item
 * uses and hurts into counters kept on the AnimatedBody and packs them, with the dance and
 * fall-hit counts, into a BodyItems. animate_body unpacks that word, starts one-shot roles when a
 * count has changed, and then either runs the live animator or plays a death before writing the
 * joint palette. A body that respawns before its death has played out hands its pose to the corpse
 * pool. add_held reads the joints that animate_body wrote, so it comes after it in a frame.
 */
#include "session/animated_body.h"

#include <algorithm>
#include <cmath>

#include "core/draw_math.h"
#include "core/kbutton.h"
#include "session/cameras.h"
#include "session/game_session.h"
#include "session/held_items.h"

namespace qm {

namespace {

constexpr float kRadToDeg = 57.2957795130823f;

// Goes through int32 first, so a negative coordinate wraps instead of being an undefined
// float-to-unsigned conversion: -3.7 becomes -3, then 0xFFFFFFFD.
uint32_t truncated(float v) { return static_cast<uint32_t>(static_cast<int32_t>(v)); }

// The animator's random state for a body (re)born at `origin`.
uint32_t body_seed(Vec3 origin) {
  // Only the whole-unit parts of the origin count, so two bodies born within the same unit cell
  // get the same seed.
  return (truncated(origin.x) * 0x466F45Du) ^ (truncated(origin.y) * 0x127409Fu) ^
         (truncated(origin.z) * 0x4F9FFB7u) ^ 0x9E3779B9u;
}

// Which death clip a body dying at `feet` plays.
uint32_t death_seed(Vec3 feet) {
  // Depends only on the feet position, so a death at the same whole-unit spot always picks the
  // same clip from the same set of available clips.
  return ((truncated(feet.y) * 0x127409Fu ^ truncated(feet.x) * 0x466F45Du ^ truncated(feet.z) * 0x4F9FFB7u) >> 4) ^
         0x9E3779Bu;
}

// Faces a climber toward the rungs of the ladder it touches; *top when it is
// at or above the ladder's top.
void ladder_facing(const CollisionWorld& world, const MoveState& cur, float* yaw, uint8_t* top) {
  // 16 units of half-width on x and y; the height comes from the ducked or standing hull, with a
  // non-zero hull picking index 1.
  const Vec3 half{16.0f, 16.0f, HULL_HALF[cur.hull ? 1 : 0].z};
  const int32_t brush = find_touching_brush(world, CONTENTS_LADDER, cur.origin, half);
  // If no ladder is touched, yaw and top keep whatever the caller set.
  if (brush < 0) return;
  const int32_t entity = world.brushes[static_cast<size_t>(brush)].entity;
  Vec3 mins;
  Vec3 maxs;
  if (!entity_bounds(world, entity, CONTENTS_LADDER, &mins, &maxs)) return;
  const Vec3 centre{(mins.x + maxs.x) * 0.5f, (mins.y + maxs.y) * 0.5f, (mins.z + maxs.z) * 0.5f};
  // Traces from the origin toward the centre of the ladder entity's bounds. The hit normal points
  // out of the face that was hit, so negating it points into the rungs.
  const TraceResult tr = trace_entity(world, entity, CONTENTS_LADDER, cur.origin, centre, Vec3{});
  // For example, a normal of (0,1,0) gives atan2(-1,-0), which is -90 degrees. If the trace starts
  // solid or misses, the yaw is left alone, but *top is still written.
  if (!tr.startsolid && tr.fraction < 1.0f) *yaw = std::atan2(-tr.normal.y, -tr.normal.x) * kRadToDeg;
  *top = cur.origin.z >= maxs.z ? 1 : 0;
}

// Used both when the model changes and at a respawn; it starts with no role and a seed taken from
// the new origin.
CharacterAnimator fresh_animator(Vec3 origin) {
  CharacterAnimator a{};
  a.role = ROLE_NONE;
  a.rng = body_seed(origin);
  return a;
}

}  // namespace

// These readers undo the packing in body_items: each one shifts its field down and masks it. The
// dance count needs no mask because it fills the top 16 bits.
uint8_t body_items_action_role(const BodyItems& items) { return static_cast<uint8_t>(items.word[0] & 0xFF); }
uint16_t body_items_action_count(const BodyItems& items) {
  return static_cast<uint16_t>((items.word[0] >> 16) & 0xFFFF);
}
bool body_items_holding(const BodyItems& items) { return ((items.word[0] >> 32) & 1) != 0; }
uint8_t body_items_dance_role(const BodyItems& items) { return static_cast<uint8_t>((items.word[0] >> 40) & 0xFF); }
uint16_t body_items_dance_count(const BodyItems& items) { return static_cast<uint16_t>(items.word[0] >> 48); }
uint16_t body_items_fall_hits(const BodyItems& items) { return static_cast<uint16_t>(items.word[1] & 0xFFFF); }
bool body_items_left_handed(const BodyItems& items) { return ((items.word[1] >> 16) & 1) != 0; }

BodyItems body_items_none(uint8_t looks) {
  BodyItems items;
  items.word[0] = uint64_t{ROLE_NONE} | uint64_t{ROLE_NONE} << 40;
  // Bit 2 of looks becomes the left-handed flag: looks 0b100 gives word[1] = 0x10000.
  items.word[1] = uint64_t{(looks >> 2) & 1u} << 16;
  return items;
}

BodyItems body_items(AnimatedBody& body, const ItemHands& hands, const Inventory& inventory, const Vitals& vitals,
                     Team team, uint8_t looks, uint16_t dance_count) {
  // On the first call only the current use count is recorded, so a use that happened before the
  // body was shown never replays.
  if (!body.item_mark_valid) {
    body.item_sequence_mark = hands.use_count;
    body.item_mark_valid = true;
  } else if (hands.use_count != body.item_sequence_mark) {
    body.item_sequence_mark = hands.use_count;
    const uint8_t kind = hands.use_motion;
    body.action_role = kind >= 1 && kind <= 4 ? static_cast<uint8_t>(ROLE_SWING + kind - 1) : uint8_t{ROLE_NONE};
    ++body.action_count;
  }
  const CharacterRole hurt = hurt_reaction(&body.hurt, vitals.hp, vitals.dead != 0, vitals.cause == DAMAGE_STICK,
                                           team == TEAM_TROLLS, vitals.cause == DAMAGE_FALL);
  // A hurt role overrides an item role started in the same frame and counts as one more action
  // start.
  if (hurt != ROLE_NONE) {
    body.action_role = hurt;
    ++body.action_count;
  }
  // dance_move is capped at 3, so the role stays within ROLE_DANCE_1..ROLE_DANCE_1+3.
  const uint64_t dance_role = ROLE_DANCE_1 + std::min<uint32_t>(hands.dance_move, 3);
  BodyItems items;
  // Holding means any selected item other than ITEM_HANDS. The counts are 16 bits and wrap;
  // animate_body compares the marks it keeps only for inequality.
  items.word[0] = uint64_t{body.action_role} | uint64_t{body.action_count} << 16 |
                  uint64_t{inventory.selected != ITEM_HANDS ? 1u : 0u} << 32 | dance_role << 40 |
                  uint64_t{dance_count} << 48;
  items.word[1] = uint64_t{body.hurt.falls} | uint64_t{(looks >> 2) & 1u} << 16;
  return items;
}

CharacterMotion body_motion(const AnimatedBody& body, const CollisionWorld& world, const MoveState& cur, ViewAngles view,
                            BodyItems items) {
  CharacterMotion motion;
  motion.velocity = cur.velocity;
  // ground_entity -1 means airborne.
  motion.on_ground = cur.ground_entity != -1 ? 1 : 0;
  motion.ducked = cur.ducked;
  motion.ducking = cur.ducking;
  motion.on_ladder = cur.move_type == MOVE_TYPE_LADDER ? 1 : 0;
  motion.duck_held = (cur.old_buttons >> BUTTON_DUCK) & 1u;
  motion.water_level = cur.water_level;
  motion.yaw = view.yaw;
  motion.pitch = view.pitch;
  // The view's yaw stays unless ladder_facing finds the ladder brush.
  motion.ladder_yaw = view.yaw;
  if (motion.on_ladder) ladder_facing(world, cur, &motion.ladder_yaw, &motion.ladder_top);
  motion.action = body_items_action_role(items);
  motion.action_count = body_items_action_count(items);
  motion.inspect_ok = body_items_holding(items) ? 1 : 0;
  motion.reaction = body.one_shot_role;
  // A new landing and a new dance both raise this sum, so the animator sees one stream of one-shot
  // reactions, and one_shot_role says which kind it is.
  motion.reaction_count = static_cast<uint16_t>(body.landing_count + body_items_dance_count(items));
  // The limp role is reported only while the timer is above zero.
  motion.limp = body.limp_timer > 0.0f ? body.limp_role : uint8_t{ROLE_NONE};
  motion.left_handed = body_items_left_handed(items) ? 1 : 0;
  return motion;
}

void animate_body(AnimatedBody& body, const WorldRenderer& renderer, const CollisionWorld& world, int32_t character,
                  const MoveState& prev, const MoveState& cur, float alpha, Vec3 origin, ViewAngles view,
                  const CharacterAnimSettings& anim, float dt, float dead_seconds, uint8_t flags, Corpses* corpses,
                  BodyItems items) {
  // Indexed unchecked: the character must be a valid index.
  const CharacterModel& model = renderer.characters[static_cast<size_t>(character)].model;
  CharacterAnimator& animator = body.animator;

  // Binding, and the hard landings the fall hits tell of.
  const uint16_t fall_hits = body_items_fall_hits(items);
  const uint16_t dance_count = body_items_dance_count(items);
  if (body.character == character) {
    if (fall_hits != body.fall_hit_mark) {
      body.fall_hit_mark = fall_hits;
      // Binds lazily, because drop_reaction reads the animator's clip table.
      if (!animator.bound) character_animator_bind(&animator, model);
      // Still means under 20 units/s horizontally and on the ground.
      const bool still = vec3_length_xy(cur.velocity) < 20.0f && cur.ground_entity != -1;
      // Mixing in the hit count makes each hard landing roll differently. The result packs a
      // landing role in bits 0..7, a hurt role in 8..15 and a limp role in 16..23.
      const uint32_t r = drop_reaction(animator.clip.data(), still, animator.rng ^ (uint32_t{fall_hits} * 0x9E3779B1u));
      const uint8_t landing = static_cast<uint8_t>(r & 0xFF);
      const uint8_t hurt = static_cast<uint8_t>((r >> 8) & 0xFF);
      if (landing != ROLE_NONE) {
        body.one_shot_role = landing;
        ++body.landing_count;
      }
      if (hurt != ROLE_NONE) {
        body.action_role = hurt;
        ++body.action_count;
      }
      body.limp_role = static_cast<uint8_t>((r >> 16) & 0xFF);
      // Every new fall hit restarts the full limp time, even when the limp role is none; motion
      // then reports that none.
      body.limp_timer = anim.limp;
    }
  } else {
    // A new model: start clean, but as if every count so far had been played,
    // so that nothing old starts now.
    animator = fresh_animator(origin);
    character_animator_bind(&animator, model);
    animator.action_seen = body_items_action_count(items);
    animator.reaction_seen = static_cast<uint16_t>(body.landing_count + dance_count);
    body.character = character;
    body.fall_hit_mark = fall_hits;
    body.dance_mark = dance_count;
    // Clears any limp left over from the previous model.
    body.limp_timer = 0.0f;
  }
  // Runs after the fall-hit check, so a dance that changes in the same frame as a landing takes
  // over one_shot_role.
  if (dance_count != body.dance_mark) {
    body.dance_mark = dance_count;
    body.one_shot_role = body_items_dance_role(items);
  }
  // Counts down by dt and stops at zero.
  body.limp_timer = std::max(body.limp_timer - dt, 0.0f);

  const CharacterMotion motion = body_motion(body, world, cur, view, items);

  PropInstance placement;
  // Dead while dead_seconds is zero or more; a negative value means alive.
  if (dead_seconds >= 0.0f) {
    Vec3 feet = origin;
    feet.z -= hull_half_between(prev, cur, alpha);
    // A death starts here, or again after the demo went back in time. One
    // first seen late, its body sinking already (a seek, a late snapshot),
    // still lies on this death's floor: probed now, never the last death's
    // depth or the deep default.
    const bool new_death = !body.dead || dead_seconds < body.death_time;
    if (new_death) {
      bool has[4];
      int32_t clips[4];
      // Looks up the four death clips by role name. death_pick chooses only among those that
      // exist, and returns ROLE_NONE when there are none, which makes the body topple.
      for (int k = 0; k < 4; ++k) {
        clips[k] = character_find_clip(model, character_role_name(static_cast<CharacterRole>(ROLE_DEATH_1 + k)));
        has[k] = clips[k] >= 0;
      }
      const CharacterRole pick = death_pick(has, death_seed(feet));
      body.death_clip = pick == ROLE_NONE ? -1 : clips[pick - ROLE_DEATH_1];
      // Shifts the sink and placement timeline by the part of the clip that is longer than
      // death_fall plus death_hold. A 3 s clip with 0.5 and 1 gives 1.5; a 1 s clip gives 0.
      body.death_offset =
          body.death_clip < 0
              ? 0.0f
              : std::max(0.0f, character_clip_duration(model.clips[static_cast<size_t>(body.death_clip)]) -
                                   anim.death_fall - anim.death_hold);
    }
    // Refreshed on every dead frame, so a respawn hands the corpse pool the latest state.
    body.dead = true;
    body.death_origin = feet;
    body.death_yaw = animator.body_yaw;
    body.death_flags = flags;
    body.death_time = dead_seconds;
    // The floor is measured while the body still lies on it.
    if (new_death || death_sink_depth(dead_seconds - body.death_offset, anim) <= 0.0f) {
      body.floor_depth = death_floor_depth(world, feet);
    }
    if (body.death_clip >= 0) {
      const CharacterClip& clip = model.clips[static_cast<size_t>(body.death_clip)];
      // Clamped to the clip's length, so the last frame holds once the clip ends.
      character_sample(model, clip, std::min(dead_seconds, character_clip_duration(clip)), &body.pose);
    } else if (dead_seconds < anim.death_fall) {
      CharacterMotion fall = motion;
      fall.on_ground = 0;
      fall.ducked = 0;
      fall.ducking = 0;
      fall.velocity = {0.0f, 0.0f, -300.0f};
      character_animate(&animator, model, fall, anim, dt, &body.pose);
    }
    placement = death_place(feet, body.death_yaw, dead_seconds - body.death_offset, flags, anim, body.death_clip < 0);
  } else {
    if (body.dead) {
      // Respawned: a death still playing goes on in the corpse pool.
      if (corpses && !death_done(body.death_time - body.death_offset, anim)) {
        Corpse corpse;
        corpse.character = body.character;
        corpse.pose = body.pose;
        corpse.origin = body.death_origin;
        corpse.yaw = body.death_yaw;
        corpse.topple = body.death_flags;
        corpse.age = body.death_time;
        corpse.floor = body.floor_depth;
        corpse.has_clip = body.death_clip >= 0 ? 1 : 0;
        corpse.offset = body.death_offset;
        corpses_add(corpses, corpse);
      }
      animator = fresh_animator(origin);
      body.dead = false;
      body.death_clip = -1;
      body.death_offset = 0.0f;
    }
    character_animate(&animator, model, motion, anim, dt, &body.pose);
    // Built from the previous state so that character_feet_below can blend the feet height between
    // prev and cur by alpha.
    CharacterMotion before = motion;
    before.on_ground = prev.ground_entity != -1 ? 1 : 0;
    before.ducked = prev.ducked;
    before.on_ladder = prev.move_type == MOVE_TYPE_LADDER ? 1 : 0;
    before.water_level = prev.water_level;
    origin.z -= character_feet_below(animator, before, motion, alpha);
    // A swimmer's clip holds the root lower than the hull; lift it back up.
    if ((animator.role == ROLE_SWIM_IDLE || animator.role == ROLE_SWIM) && body.pose.count > 0 &&
        !model.joints.empty() && model.joints[0].parent == -1) {
      // Lifts by the hull half-height minus the root's height, and never lowers: a half-height of
      // 36 with a root at 20 lifts by 16.
      origin.z += std::max(0.0f, HULL_HALF[cur.ducked ? 1 : 0].z - body.pose.keys[0].translation.z);
    }
    placement = prop_instance(origin, 0.0f, animator.body_yaw, 0.0f, 1.0f);
  }
  // A dead body passes no animator to the palette.
  character_palette(model, body.pose, placement, body.joints.data(), body.dead ? nullptr : &animator);
}

void add_held(GameSession& session, const AnimatedBody& body, const ItemHands& hands, const Inventory& inventory,
              float since_action, bool left_handed) {
  // Picks what is drawn from the selected item, the current action and the time since it began.
  const ItemType item = item_in_hand(static_cast<ItemType>(inventory.selected), hands.use_motion,
                                     static_cast<ItemType>(hands.used_item), since_action);
  if (held_model_index(item) < 0) return;
  const std::vector<WorldCharacter>& characters = session.world.characters;
  // An unbound body (-1) or an out-of-range character draws nothing.
  if (body.character < 0 || static_cast<size_t>(body.character) >= characters.size()) return;
  // Drinking lasts the action's full duration; launching lasts only until its release time.
  const bool drinking = hands.use_motion == ITEM_ACTION_DRINK && since_action < item_action_seconds(ITEM_ACTION_DRINK);
  const bool launching =
      hands.use_motion == ITEM_ACTION_LAUNCH && since_action < item_action_release(ITEM_ACTION_LAUNCH);
  HeldDraw draw;
  if (held_item_third_person(session.world.held_models, characters[static_cast<size_t>(body.character)],
                             body.joints.data(), item, drinking != left_handed, &draw, launching)) {
    session.held_draws.push_back(draw);
  }
}

}  // namespace qm
