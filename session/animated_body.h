// Every player shown as a skinned character has an AnimatedBody: its
// animator, pose and joint matrices, and the small memories that turn the
// simulation's facts (an item used, a hit taken, a hard landing, a dance, a
// death) into one-shot animations. Once a frame per shown body:
//
//   BodyItems items = body_items(body, bot.hands, bot.inventory, bot.vitals, bot.team, bot.looks, bot.dance_count);
//   animate_body(body, session.world, collision, character, prev, cur, alpha, origin, view, anim, dt,
//                dead_seconds, flags, &corpses, items);
//   add_held(session, body, bot.hands, bot.inventory, since_action, left_handed);
//
// A body's joints then draw as a CharacterDraw {body.character, body.joints}.
#pragma once

#include <array>
#include <cstdint>

#include "core/angles.h"
#include "core/vec3.h"
#include "presentation/character_animator.h"
#include "presentation/character_pose.h"
#include "presentation/corpses.h"
#include "render/prop_instance.h"
#include "render/world_renderer.h"
#include "sim/collision.h"
#include "sim/items.h"
#include "sim/move_state.h"
#include "sim/team.h"
#include "sim/vitals.h"

namespace qm {

struct GameSession;

struct AnimatedBody {
  int32_t character = -1;  // the world renderer's character it is bound to; -1 none
  bool dead = false;       // from the first dead frame to the first alive one
  // Facts of the last dead frame, handed to the corpse pool at a respawn.
  Vec3 death_origin;  // feet
  float death_yaw = 0.0f;
  uint8_t death_flags = 0;  // topple variant bits 0..1, side bit 2
  float death_time = 0.0f;  // seconds since death
  float floor_depth = kDeathSinkDepth;
  int32_t death_clip = -1;  // -1: it topples instead
  float death_offset = 0.0f;
  CharacterAnimator animator{};
  CharacterPose pose;
  std::array<PropInstance, kPoseMaxJoints> joints{};
  HurtTracker hurt;
  uint8_t action_role = ROLE_NONE;  // item or hurt role playing once
  uint16_t action_count = 0;        // +1 whenever an action role starts
  uint16_t item_sequence_mark = 0;
  bool item_mark_valid = false;
  uint16_t fall_hit_mark = 0;
  uint16_t landing_count = 0;  // +1 whenever a landing role starts
  uint16_t dance_mark = 0;
  uint8_t one_shot_role = ROLE_NONE;  // landing or dance role
  uint8_t limp_role = ROLE_NONE;
  float limp_timer = 0.0f;  // seconds of limping left
};

// A body's item facts packed in two words. Word 0: bits 0..7 the action role
// (14..17 an item action, 30..33 a hurt, 48 none), 16..31 the action count,
// bit 32 holding an item, 40..47 the dance role, 48..63 the dance count.
// Word 1: bits 0..15 the fall-hit count, bit 16 left-handed.
struct BodyItems {
  uint64_t word[2] = {0, 0};
};

uint8_t body_items_action_role(const BodyItems& items);
uint16_t body_items_action_count(const BodyItems& items);
bool body_items_holding(const BodyItems& items);
uint8_t body_items_dance_role(const BodyItems& items);
uint16_t body_items_dance_count(const BodyItems& items);
uint16_t body_items_fall_hits(const BodyItems& items);
bool body_items_left_handed(const BodyItems& items);

// The facts of a body that has none to tell: no action, no dance, counts 0,
// only the left hand of its looks.
BodyItems body_items_none(uint8_t looks);

// Takes this frame's item action and hurt into the body and packs its facts.
// The first call only marks the item action sequence (no role starts then).
// `dance_count` is the player's, kept beside its ItemHands.
BodyItems body_items(AnimatedBody& body, const ItemHands& hands, const Inventory& inventory, const Vitals& vitals,
                     Team team, uint8_t looks, uint16_t dance_count);

// What the body hands its animator this frame: the current movement state's
// facts, the view, the item facts and the body's one-shot roles; on a ladder
// the rungs it faces (the view's yaw elsewhere) and whether it is at the top.
CharacterMotion body_motion(const AnimatedBody& body, const CollisionWorld& world, const MoveState& cur, ViewAngles view,
                            BodyItems items);

// One frame of a body: binds it to `character` (a valid index of the
// renderer's characters), turns the facts into animator motion, plays its
// death while dead_seconds is 0 or more (the corpse goes to `corpses`, which
// may be null, when it respawns before the death played out) and writes its
// pose and joint matrices. `origin` is the interpolated hull centre; `flags`
// the death's topple variant (bits 0..1) and side (bit 2).
void animate_body(AnimatedBody& body, const WorldRenderer& renderer, const CollisionWorld& world, int32_t character,
                  const MoveState& prev, const MoveState& cur, float alpha, Vec3 origin, ViewAngles view,
                  const CharacterAnimSettings& anim, float dt, float dead_seconds, uint8_t flags, Corpses* corpses,
                  BodyItems items);

// Appends the item in the body's hand to the session's held draws: none for
// empty hands or an unbound body. since_action: seconds since the current
// item action began, 1e9 when none runs.
void add_held(GameSession& session, const AnimatedBody& body, const ItemHands& hands, const Inventory& inventory,
              float since_action, bool left_handed);

}  // namespace qm
