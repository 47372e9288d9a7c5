// The animator every drawn body owns: the 48 action roles that the animator,
// the body code and the sound cues share, binding those roles to one model's
// clips and bones, and the pickers that choose among variant clips.
//
//   CharacterAnimator anim{};                       // zeroed, unbound
//   if (!anim.bound) character_animator_bind(&anim, model);
//   int32_t swing = anim.clip[ROLE_SWING];          // -1 when the model has none
//   character_animate(&anim, model, motion, settings, dt, &pose);  // once a frame
//
// A model provides a role by holding a clip of exactly the role's name, and
// its left-handed version under that name followed by "_mirror". Missing
// clips and bones are normal: an absent role reads -1, an absent bone 255, an
// absent head leaves the look off.
#pragma once

#include <array>
#include <cstdint>

#include "core/vec3.h"
#include "presentation/character_pose.h"
#include "render/character_model.h"

namespace qm {

enum CharacterRole : uint8_t {
  ROLE_IDLE = 0,
  ROLE_WALK = 1,
  ROLE_RUN = 2,
  ROLE_WALK_BACK = 3,
  ROLE_CROUCH_FORWARD = 4,
  ROLE_CROUCH_BACK = 5,
  ROLE_CROUCH_LEFT = 6,
  ROLE_CROUCH_RIGHT = 7,
  ROLE_JUMP = 8,
  ROLE_FALL = 9,
  ROLE_LADDER = 10,
  ROLE_SWIM_IDLE = 11,
  ROLE_SWIM = 12,
  ROLE_AIR_DUCK = 13,
  ROLE_SWING = 14,  // 14..17: the item actions
  ROLE_THROW = 15,
  ROLE_DRINK = 16,
  ROLE_LAUNCH = 17,
  ROLE_INSPECT = 18,
  ROLE_IDLE_2 = 19,
  ROLE_IDLE_3 = 20,
  ROLE_IDLE_4 = 21,
  ROLE_DEATH_1 = 22,
  ROLE_DEATH_2 = 23,
  ROLE_DEATH_3 = 24,
  ROLE_DEATH_4 = 25,
  ROLE_DANCE_1 = 26,
  ROLE_DANCE_2 = 27,
  ROLE_DANCE_3 = 28,
  ROLE_DANCE_4 = 29,
  ROLE_HURT_1 = 30,
  ROLE_HURT_2 = 31,
  ROLE_HURT_3 = 32,
  ROLE_HURT_4 = 33,
  ROLE_LADDER_TOP = 34,
  ROLE_DROP_1 = 35,  // 35..38: hard landings
  ROLE_DROP_2 = 36,
  ROLE_DROP_3 = 37,
  ROLE_DROP_4 = 38,
  ROLE_LAND_1 = 39,  // 39..41: light landings
  ROLE_LAND_2 = 40,
  ROLE_LAND_3 = 41,
  ROLE_LIMP_1 = 42,  // 42..47: limping gaits
  ROLE_LIMP_2 = 43,
  ROLE_LIMP_3 = 44,
  ROLE_LIMP_4 = 45,
  ROLE_LIMP_5 = 46,
  ROLE_LIMP_BACK = 47,
  ROLE_NONE = 48,
};
constexpr uint32_t kRoleCount = 48;

// The clip name of each role: the contract with the model files.
inline constexpr std::array<const char*, kRoleCount> ROLE_NAMES = {
    "idle",        "walk",      "run",        "walk_back", "crouch_forward", "crouch_back", "crouch_left",
    "crouch_right", "jump",     "fall",       "ladder",    "swim_idle",      "swim",        "air_duck",
    "swing",       "throw",     "drink",      "launch",    "inspect",        "idle_2",      "idle_3",
    "idle_4",      "death_1",   "death_2",    "death_3",   "death_4",        "dance_1",     "dance_2",
    "dance_3",     "dance_4",   "hurt_1",     "hurt_2",    "hurt_3",         "hurt_4",      "ladder_top",
    "drop_1",      "drop_2",    "drop_3",     "drop_4",    "land_1",         "land_2",      "land_3",
    "limp_1",      "limp_2",    "limp_3",     "limp_4",    "limp_5",         "limp_back"};

constexpr uint8_t kNoBone = 255;
constexpr uint32_t kHeadChainMax = 8;

// Indices into CharacterAnimator::legs.
enum LegBone : uint8_t {
  LEG_LEFT_UP = 0,
  LEG_LEFT = 1,
  LEG_LEFT_FOOT = 2,
  LEG_RIGHT_UP = 3,
  LEG_RIGHT = 4,
  LEG_RIGHT_FOOT = 5,
};

// Per body; a plain value that starts zeroed (value-initialise it). Angles in
// degrees, times in seconds.
struct CharacterAnimator {
  std::array<int32_t, kRoleCount> clip{};         // clip index per role, -1 when absent
  std::array<int32_t, kRoleCount> mirror_clip{};  // its "_mirror" companion, -1 when absent
  uint8_t left_handed = 0;  // from the motion each frame: mirror_clip first
  uint8_t bound = 0;        // 1 once bound to the current model
  uint8_t state = 0;        // locomotion state 1..8; 0 = none yet
  uint8_t variant = 0;      // crouch direction, ladder top, swim moving
  float state_time = 0.0f;
  float idle_time = 0.0f;
  float phase = 0.0f;  // walk/run cycle position 0..1
  float fade_left = 0.0f;
  float fade_time = 0.0f;
  float crouch_hold = 0.0f;
  float duck_held_time = 0.0f;
  float ducked_time = 0.0f;
  float pelvis_drop = 0.0f;  // units the palette lowers the hips by
  // Left upper leg, leg, foot, right upper leg, leg, foot (LegBone order); 255 = not found.
  std::array<uint8_t, 6> legs{};
  float tuck = 0.0f;  // ladder tuck blend 0..1
  uint8_t dip_kind = 0;  // 0 crouch, 1 tuck, 2 skip, 3 twist
  uint8_t dip_side = 0;  // 0 left foot leads, 1 right
  float dip_time = 0.0f;
  float dip = 0.0f;
  float body_yaw = 0.0f;  // where the legs face
  uint8_t body_yaw_set = 0;
  uint8_t role = 0;  // the role reported as playing
  float look_yaw = 0.0f;          // upper-body turn towards the view
  float neck_yaw = 0.0f;          // the neck and head's share of look_yaw
  float look_pitch = 0.0f;        // upper-body bend with the view's pitch
  float neck_pitch_limit = 0.0f;  // most of that pitch the neck and head take
  float view_yaw = 0.0f;          // sets the axis of the pitch bend
  float look_weight = 0.0f;       // 0..1
  // Joints from the spine up to the head, farthest first; count 0 = no look.
  std::array<uint8_t, kHeadChainMax> head_chain{};
  uint8_t head_chain_count = 0;
  uint8_t spine_count = 0;  // leading head_chain entries that count as spine
  uint8_t was_on_ground = 0;
  float last_vz = 0.0f;
  uint64_t upper_body = 0;  // bit per joint 0..63 that upper-body actions override
  uint16_t action_seen = 0;
  uint8_t action = 0;  // upper-body action role playing, 255 = none
  float action_time = 0.0f;
  float inspect_time = 0.0f;
  uint16_t reaction_seen = 0;
  uint8_t reaction = 0;  // full-body reaction role playing, 255 = none
  float reaction_time = 0.0f;
  uint8_t idle_variant = 0;  // 0, 19, 20 or 21
  uint32_t rng = 0;          // x = x * 1664525 + 1013904223, seeded by the owner
  uint8_t limp = 0;
  CharacterPose snapshot;   // where a cross-fade starts
  CharacterPose last_pose;  // before the action overlay; count 0 = none yet
};

// What a body is doing this frame, filled by the body code from its movement
// state, held item, health and landing history. Velocities in units a second,
// angles in degrees; the flags are 0 or 1.
struct CharacterMotion {
  Vec3 velocity;
  uint8_t on_ground = 0;
  uint8_t ducked = 0;       // the movement hull is ducked
  uint8_t ducking = 0;      // 1: a duck has begun and the hull is still going down
  uint8_t on_ladder = 0;
  uint8_t ladder_top = 0;   // on a ladder at or above the top of its brush
  uint8_t duck_held = 0;    // the duck button
  uint8_t water_level = 0;  // 0 dry .. 3 under water
  float yaw = 0.0f;         // view
  float pitch = 0.0f;       // view, positive looks down
  float ladder_yaw = 0.0f;  // facing the rungs
  uint8_t action = ROLE_NONE;  // upper-body role to play once (item use)
  uint16_t action_count = 0;   // bump to start the action
  uint8_t inspect_ok = 0;      // holds an item, not bare hands
  uint8_t reaction = ROLE_NONE;  // whole-body role to play once (landings, hurts)
  uint16_t reaction_count = 0;   // bump to start the reaction
  uint8_t limp = ROLE_NONE;      // limp gait while the body limps
  uint8_t left_handed = 0;       // play "_mirror" clips where the model has them
};

// The client's animation settings (cl_anim_*), copied once a frame; the
// defaults are the settings' defaults. Seconds, degrees and units; the
// animator clamps each where it reads it, so any float is safe.
struct CharacterAnimSettings {
  float blend = 0.15f;        // every cross-fade and the look fade; 0 cuts
  float turn = 540.0f;        // degrees a second the legs turn
  float max_rate = 2.5f;      // fastest playback rate of speed-driven clips
  float twist = 90.0f;        // furthest the upper body turns from the legs
  float ladder_twist = 70.0f; // on a ladder, from the rungs; 0 = no look there
  float aim = 0.9f;           // share of the view pitch the upper body bends with
  float head_pitch = 50.0f;   // of that bend, the most the neck and head take
  float duck_hold = 0.3f;     // a crouch, once begun, is held this long
  float crouch_drop = 13.0f;  // hips sink in a held ground crouch
  float duck_tap = 0.03f;     // duck held this long before an airborne body tucks
  float ladder_tuck = 5.0f;   // a ducking climber sinks 18 plus this
  float dip_lift = 12.0f;     // feet come up in a tuck or skip dip; 0 = neither
  float dip_twist = 25.0f;    // hips swing in a twist dip; 0 = no twist
  float death_fall = 0.7f;    // the death timeline (corpses.h)
  float death_hold = 0.0f;
  float death_sink = 10.0f;
  float inspect = 8.0f;       // standing still with an item before inspecting; 0 = never
  float limp = 1.5f;          // how long a body limps (the body code's)
};

// Per body: spots the frames in which it got hurt.
struct HurtTracker {
  float last_health = -1.0f;  // negative: no frame seen yet
  uint16_t reactions = 0;     // hurt reactions started; picks the next hurt clip
  uint16_t falls = 0;         // hits that were falls
};

// The role's clip name; "" above 47.
const char* character_role_name(CharacterRole role);

// Resolves every role's clip and "_mirror" companion, the head chain and the
// six leg bones of `model`; sets bound = 1 and state = 0, and clears the
// action, reaction and limp (a zeroed animator would otherwise read role 0,
// idle, as playing in each). The owner resets the animator when the body's
// model changes.
void character_animator_bind(CharacterAnimator* animator, const CharacterModel& model);

// idle for a variant of 0 or less, else idle_2..idle_4 for 1..3.
CharacterRole idle_role(int variant);

// The next idle: plain idle when bit 0 of r is clear, else one of idle_2..4
// that has a clip (has[1..3]; has[0] is not read) and isn't `current`.
CharacterRole idle_pick(const bool* has, CharacterRole current, uint32_t r);

// One of death_1..4 that has a clip (has[0..3]), ROLE_NONE when none does.
CharacterRole death_pick(const bool* has, uint32_t r);

// Called once a frame per body. Returns a hurt role when this frame's hit
// (health down by more than 0.01) was a stick hit on a living body that may
// react, else ROLE_NONE; counts falls.
CharacterRole hurt_reaction(HurtTracker* tracker, float health, bool dead, bool stick_hit, bool may_react, bool fall);

// Reactions to a landing that hurt, from an animator's clip table: bits 0..7 a
// light landing (only when `still`), bits 8..15 a hurt or hard landing,
// bits 16..23 a limp; each ROLE_NONE when absent.
uint32_t drop_reaction(const int32_t* clips, bool still, uint32_t r);

// One frame of one body: advances the animator by dt seconds (negative or
// not finite counts as 0, more than 0.25 as 0.25) and writes its pose
// (count = min(joints, 64)). Binds first when the animator is unbound. The
// palette that follows takes the same animator for the look and the hips.
void character_animate(CharacterAnimator* animator, const CharacterModel& model, const CharacterMotion& motion,
                       const CharacterAnimSettings& settings, float dt, CharacterPose* out);

// Whether the body is drawn with its feet at the ducked height.
bool character_feet_ducked(const CharacterAnimator& animator, const CharacterMotion& motion);

// Units below the body's origin its feet are, between the two movement states
// the body code interpolates (f 0 gives m0, 1 gives m1): the standing or
// ducked hull's half height, and on a ladder the tuck between them.
float character_feet_below(const CharacterAnimator& animator, const CharacterMotion& m0, const CharacterMotion& m1,
                           float f);

}  // namespace qm
