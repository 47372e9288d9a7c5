/*
 * Exercises the per-frame character glue. body_items packs a player's item use, hurts, dances,
 * fall hits and looks into two 64-bit words. animate_body binds an AnimatedBody to a generated
 * character, turns movement and those words into animator roles, and places the joints in the
 * world. Dead frames pick a death clip, track the floor and hand unfinished deaths to a corpse
 * pool, while add_held adds third-person item draws. Marks stored in the body let each new count
 * play once, so tests feed counts across ordered frames.
 */
#include "session/animated_body.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "session/game_session.h"
#include "session/held_items.h"
#include "tests/box_world.h"
#include "tests/held_fixtures.h"
#include "tests/session_fixture.h"

namespace qm::animated_body_test {
namespace {

constexpr uint8_t kAnimatorNoRole = 255;  // the animator's "nothing playing"

// The generated characters in a world renderer that was never on a GPU; a
// floor under the origin and a ladder of its own entity.
struct Bodies {
  // A renderer holding generated characters that was never uploaded, so poses and palettes are
  // computed without a GPU.
  WorldRenderer renderer;
  // A floor box spanning ±512 with its top at z = 0, and a ladder box from x 200 to 208, y ±16, up
  // to z 160, with ladder contents.
  CollisionWorld world = test::world_of({{{-512, -512, -64}, {512, 512, 0}},
                                         {{200, -16, 0}, {208, 16, 160}, CONTENTS_LADDER, 1}});
  CharacterAnimSettings anim;
  // Loads the generated characters so that character indices 0 and 1 can be bound.
  Bodies() { renderer.characters = test::generated_characters(); }
  // Shortcut to character i's model.
  const CharacterModel& model(int i) const { return renderer.characters[static_cast<size_t>(i)].model; }
};

// A player standing on the floor (hull centre 36 over it).
MoveState standing(Vec3 at = {0, 0, 36}) {
  MoveState m;
  m.origin = at;
  m.ground_entity = 0;
  return m;
}

// Wraps animate_body. It passes the same MoveState as both previous and current with a fraction of
// 1, and puts the view at the origin with pitch 0 and the move's yaw. A dead_seconds below 0 means
// alive, and flags go through as the death flags later stored in death_flags.
void frame(Bodies& b, AnimatedBody& body, int character, const MoveState& m, BodyItems items, float dt = 0.05f,
           float dead_seconds = -1.0f, Corpses* corpses = nullptr, uint8_t flags = 0) {
  animate_body(body, b.renderer, b.world, character, m, m, 1.0f, m.origin, ViewAngles{0, m.yaw}, b.anim, dt,
               dead_seconds, flags, corpses, items);
}

// body_items compares hands.use_count with the body's mark. The first call only records it (7).
// Each later increase yields one action whose role comes from use_motion: 1 to 4 map to swing,
// throw, drink and launch, while 0 and 5 map to ROLE_NONE. Every increase bumps the packed action
// count, even when the role is none.
TEST(AnimatedBody, ItemActionsHurtsAndPacking) {
  AnimatedBody body;
  ItemHands hands;
  Inventory inventory;
  Vitals vitals{100, 100};
  hands.use_count = 7;
  hands.use_motion = ITEM_ACTION_SWING;
  BodyItems items = body_items(body, hands, inventory, vitals, TEAM_HUNTERS, 0, 0);
  EXPECT_EQ(body_items_action_role(items), ROLE_NONE) << "the first call only takes the mark";
  EXPECT_EQ(body_items_action_count(items), 0);
  EXPECT_EQ(body.item_sequence_mark, 7);

  const struct {
    uint8_t kind;
    uint8_t role;
  } kinds[] = {{1, ROLE_SWING}, {2, ROLE_THROW}, {3, ROLE_DRINK}, {4, ROLE_LAUNCH}, {0, ROLE_NONE}, {5, ROLE_NONE}};
  uint16_t count = 0;
  for (const auto& k : kinds) {
    ++hands.use_count;
    hands.use_motion = k.kind;
    items = body_items(body, hands, inventory, vitals, TEAM_HUNTERS, 0, 0);
    EXPECT_EQ(body_items_action_role(items), k.role) << int(k.kind);
    EXPECT_EQ(body_items_action_count(items), ++count) << int(k.kind);
  }
  items = body_items(body, hands, inventory, vitals, TEAM_HUNTERS, 0, 0);
  EXPECT_EQ(body_items_action_count(items), count) << "no new action";

  // Stick hits on a Troll play hurt_1.. in turn; a fall counts as a fall hit only.
  AnimatedBody troll;
  vitals.hp = 100;
  // Primes the Troll body at full health before the hits.
  body_items(troll, hands, inventory, vitals, TEAM_TROLLS, 0, 0);
  vitals.cause = DAMAGE_STICK;
  vitals.hp = 80;
  // A stick hit of 20 gives the first hurt role, and the next hit of 20 gives ROLE_HURT_2. The
  // hurt roles go in turn.
  items = body_items(troll, hands, inventory, vitals, TEAM_TROLLS, 0, 0);
  EXPECT_EQ(body_items_action_role(items), ROLE_HURT_1);
  EXPECT_EQ(body_items_action_count(items), 1);
  vitals.hp = 60;
  items = body_items(troll, hands, inventory, vitals, TEAM_TROLLS, 0, 0);
  EXPECT_EQ(body_items_action_role(items), ROLE_HURT_2);
  EXPECT_EQ(body_items_action_count(items), 2);
  // A fall hit adds to the packed fall-hit count instead of the action count, which stays at 2.
  vitals.cause = DAMAGE_FALL;
  vitals.hp = 50;
  items = body_items(troll, hands, inventory, vitals, TEAM_TROLLS, 0, 0);
  EXPECT_EQ(body_items_action_count(items), 2) << "a fall plays no hurt";
  EXPECT_EQ(body_items_fall_hits(items), 1);
  AnimatedBody hunter;
  body_items(hunter, hands, inventory, Vitals{100, 100}, TEAM_HUNTERS, 0, 0);
  Vitals hit{70, 100};
  hit.cause = DAMAGE_STICK;
  EXPECT_EQ(body_items_action_count(body_items(hunter, hands, inventory, hit, TEAM_HUNTERS, 0, 0)), 0)
      << "Hunters don't flinch";

  // The packed words.
  inventory.selected = ITEM_MEDICINE;
  hands.dance_move = 6;
  items = body_items(troll, hands, inventory, vitals, TEAM_TROLLS, LOOKS_LEFT_HAND, 513);
  // word[0] holds the action role in its low 16 bits, the action count from bit 16, a holding flag
  // at bit 32, the dance role from bit 40 and the count passed as the last argument (513) from bit
  // 48. dance_move 6 packs as ROLE_DANCE_4. word[1] holds the fall hits (1) and the left-hand look
  // at bit 16.
  EXPECT_EQ(items.word[0], uint64_t{ROLE_HURT_2} | uint64_t{2} << 16 | uint64_t{1} << 32 |
                               uint64_t{ROLE_DANCE_4} << 40 | uint64_t{513} << 48);
  EXPECT_EQ(items.word[1], uint64_t{1} | uint64_t{1} << 16);
  EXPECT_TRUE(body_items_holding(items));
  EXPECT_TRUE(body_items_left_handed(items));
  hands.dance_move = 1;
  EXPECT_EQ(body_items_dance_role(body_items(troll, hands, inventory, vitals, TEAM_TROLLS, 0, 0)), ROLE_DANCE_2);

  // With no item facts, both roles are ROLE_NONE and the counts are zero. Of the looks, only the
  // left-hand one shows in the words, at bit 16 of word[1]; the female-troll look adds nothing.
  const BodyItems none = body_items_none(LOOKS_LEFT_HAND | LOOKS_FEMALE_TROLL);
  EXPECT_EQ(none.word[0], uint64_t{ROLE_NONE} | uint64_t{ROLE_NONE} << 40);
  EXPECT_EQ(none.word[1], uint64_t{1} << 16);
  EXPECT_EQ(body_items_none(0).word[1], 0u);
}

// Item facts with an action `count` of `role`, holding an item.
BodyItems acting(uint8_t role, uint16_t count, uint16_t dance_count = 0, uint16_t fall_hits = 0) {
  BodyItems items;
  // Packed in the same layout as body_items: role, count at bit 16, holding at bit 32,
  // ROLE_DANCE_3 at bit 40 and the dance count at bit 48. The fall hits alone fill word[1], with
  // no left-hand bit.
  items.word[0] = uint64_t{role} | uint64_t{count} << 16 | uint64_t{1} << 32 | uint64_t{ROLE_DANCE_3} << 40 |
                  uint64_t{dance_count} << 48;
  items.word[1] = fall_hits;
  return items;
}

// On its first frame the body binds to character 0 and copies the current action, dance and
// fall-hit counts into its marks, so counts made before it was seen start nothing. Only the next
// increase, 5 → 6, plays. Rebinding to character 1 clears the playing action and marks the current
// count 6 as already seen.
TEST(AnimatedBody, BindingCarriesTheCountsSoNothingOldStarts) {
  Bodies b;
  ASSERT_GE(b.renderer.characters.size(), 2u);
  AnimatedBody body;
  frame(b, body, 0, standing(), acting(ROLE_SWING, 5, 3, 2));
  EXPECT_EQ(body.character, 0);
  EXPECT_TRUE(body.animator.bound);
  EXPECT_EQ(body.animator.action, kAnimatorNoRole) << "the swing counted before the binding is not played";
  EXPECT_EQ(body.animator.reaction, kAnimatorNoRole);
  EXPECT_EQ(body.fall_hit_mark, 2);
  EXPECT_EQ(body.dance_mark, 3);
  EXPECT_EQ(body.limp_timer, 0.0f);

  frame(b, body, 0, standing(), acting(ROLE_SWING, 6, 3, 2));
  EXPECT_EQ(body.animator.action, ROLE_SWING) << "a new swing plays";

  // Rebound to another character mid-swing: fresh, and the swing isn't restarted.
  frame(b, body, 1, standing(), acting(ROLE_SWING, 6, 3, 2));
  EXPECT_EQ(body.character, 1);
  EXPECT_EQ(body.animator.action, kAnimatorNoRole);
  EXPECT_EQ(body.animator.action_seen, 6);
}

// A dance count rising from 4 to 5 plays the packed ROLE_DANCE_3 as a one-shot and stores 5 as the
// mark.
TEST(AnimatedBody, DanceAndLimp) {
  Bodies b;
  AnimatedBody body;
  frame(b, body, 0, standing(), acting(ROLE_NONE, 0, 4));
  frame(b, body, 0, standing(), acting(ROLE_NONE, 0, 5));
  EXPECT_EQ(body.one_shot_role, ROLE_DANCE_3);
  EXPECT_EQ(body.dance_mark, 5);
  EXPECT_EQ(body.animator.reaction, ROLE_DANCE_3) << "the dance plays as a whole-body reaction";

  // A fall hit: a hard landing, a limp for cl_anim_limp seconds.
  b.anim.limp = 0.12f;
  AnimatedBody fell;
  frame(b, fell, 0, standing(), acting(ROLE_NONE, 0));
  // The fall-hit count rising to 1 starts a limp of 0.12 s, less this 0.05 s frame, giving 0.07.
  // Standing still, it also plays a light landing one-shot.
  frame(b, fell, 0, standing(), acting(ROLE_NONE, 0, 0, 1), 0.05f);
  EXPECT_EQ(fell.fall_hit_mark, 1);
  EXPECT_GE(fell.limp_role, ROLE_LIMP_1);
  EXPECT_LE(fell.limp_role, ROLE_LIMP_5);
  EXPECT_FLOAT_EQ(fell.limp_timer, 0.07f);
  EXPECT_EQ(fell.landing_count, 1) << "standing still: a light landing plays";
  EXPECT_GE(fell.one_shot_role, ROLE_LAND_1);
  EXPECT_LE(fell.one_shot_role, ROLE_LAND_3);
  EXPECT_EQ(fell.action_count, 0);
  // body_motion reports the limp role while the limp timer runs, and ROLE_NONE once it has run
  // out.
  EXPECT_EQ(body_motion(fell, b.world, standing(), {}, acting(ROLE_NONE, 0, 0, 1)).limp, fell.limp_role);
  // A 0.1 s frame takes the remaining 0.07 past zero; the timer clamps at 0.
  frame(b, fell, 0, standing(), acting(ROLE_NONE, 0, 0, 1), 0.1f);
  EXPECT_EQ(fell.limp_timer, 0.0f) << "never below 0";
  EXPECT_EQ(body_motion(fell, b.world, standing(), {}, acting(ROLE_NONE, 0, 0, 1)).limp, ROLE_NONE);
  // Landing on the run: a hurt or hard landing over the upper body instead.
  MoveState running = standing();
  running.velocity = {150, 0, 0};
  // Fall hit 2 arrives while running at 150. landing_count stays 1 and the action count rises to 1
  // with a hurt or drop role on the upper body, and the limp restarts: 0.12 − 0.05 = 0.07.
  frame(b, fell, 0, running, acting(ROLE_NONE, 0, 0, 2), 0.05f);
  EXPECT_EQ(fell.landing_count, 1);
  EXPECT_EQ(fell.action_count, 1);
  EXPECT_TRUE((fell.action_role >= ROLE_HURT_1 && fell.action_role <= ROLE_HURT_4) ||
              (fell.action_role >= ROLE_DROP_1 && fell.action_role <= ROLE_DROP_4))
      << int(fell.action_role);
  EXPECT_FLOAT_EQ(fell.limp_timer, 0.07f);
}

// On a ladder, body_motion faces the body at the rungs whatever the 135° view yaw. At x 184 it
// faces +x (yaw 0), and at y −32 it faces +y (yaw 90). It reports the top at z 160 and copies
// IN_DUCK from old_buttons into duck_held, while pitch and yaw still follow the view.
TEST(AnimatedBody, MotionOnAnAuthoredLadder) {
  Bodies b;
  AnimatedBody body;
  MoveState climbing = standing({184, 0, 60});  // touching the ladder's -x face
  climbing.move_type = MOVE_TYPE_LADDER;
  climbing.ground_entity = -1;
  climbing.velocity = {0, 0, 120};
  climbing.old_buttons = IN_DUCK;
  CharacterMotion m = body_motion(body, b.world, climbing, ViewAngles{10, 135}, acting(ROLE_NONE, 0));
  EXPECT_EQ(m.on_ladder, 1);
  EXPECT_NEAR(m.ladder_yaw, 0.0f, 1e-4f) << "facing the rungs along +x";
  EXPECT_EQ(m.ladder_top, 0);
  EXPECT_EQ(m.duck_held, 1);
  EXPECT_EQ(m.yaw, 135.0f);
  EXPECT_EQ(m.pitch, 10.0f);
  EXPECT_EQ(m.on_ground, 0);

  climbing.origin = {204, -32, 100};  // on the -y side
  m = body_motion(body, b.world, climbing, ViewAngles{0, 135}, acting(ROLE_NONE, 0));
  EXPECT_NEAR(m.ladder_yaw, 90.0f, 1e-4f);
  climbing.origin.z = 160;  // at the top
  EXPECT_EQ(body_motion(body, b.world, climbing, ViewAngles{0, 135}, acting(ROLE_NONE, 0)).ladder_top, 1);
  // In walk mode the same spot reports no ladder: ladder_yaw falls back to the view yaw and
  // ladder_top to 0.
  climbing.move_type = MOVE_TYPE_WALK;
  m = body_motion(body, b.world, climbing, ViewAngles{0, 135}, acting(ROLE_NONE, 0));
  EXPECT_EQ(m.ladder_yaw, 135.0f) << "off the ladder the view's yaw";
  EXPECT_EQ(m.ladder_top, 0);
}

// The generated character without its death clips.
Bodies clipless() {
  Bodies b;
  CharacterModel& m = b.renderer.characters[0].model;
  // Drops every clip whose name starts with death_, so deaths must play without a clip (death_clip
  // stays −1).
  std::erase_if(m.clips, [](const CharacterClip& c) { return c.name.rfind("death_", 0) == 0; });
  return b;
}

// Flags 6 on the first dead frame (dead_seconds 0) choose a death_ clip. The body starts it at its
// length minus 0.7, floored at 0, so the clip ends at the right moment.
TEST(AnimatedBody, DeathClipOffsetAndTheFactsOfEveryDeadFrame) {
  {
    Bodies b;
    AnimatedBody body;
    frame(b, body, 0, standing({40, 50, 36}), acting(ROLE_NONE, 0));
    frame(b, body, 0, standing({40, 50, 36}), acting(ROLE_NONE, 0), 0.05f, 0.0f, nullptr, 6);
    ASSERT_GE(body.death_clip, 0);
    const std::string name = b.model(0).clips[static_cast<size_t>(body.death_clip)].name;
    EXPECT_EQ(name.rfind("death_", 0), 0u) << name;
    const float length = character_clip_duration(b.model(0).clips[static_cast<size_t>(body.death_clip)]);
    EXPECT_NEAR(body.death_offset, std::max(0.0f, length - 0.7f), 1e-5f);
    EXPECT_TRUE(body.dead);
    const int32_t clip = body.death_clip;
    // Later dead frames keep that clip and record the time, flags and animator body yaw. The
    // origin is at the feet, z 0, which is 36 below the hull centre, and the floor depth is the
    // deep-ground kDeathSinkDepth.
    for (float t : {0.4f, 0.9f, 3.0f}) {
      frame(b, body, 0, standing({40, 50, 36}), acting(ROLE_NONE, 0), 0.05f, t, nullptr, 6);
      EXPECT_EQ(body.death_clip, clip) << "kept from the first dead frame";
      EXPECT_EQ(body.death_time, t);
      EXPECT_EQ(body.death_flags, 6);
      EXPECT_EQ(body.death_yaw, body.animator.body_yaw);
      EXPECT_EQ(body.death_origin.z, 0.0f) << "the feet";
      EXPECT_EQ(body.floor_depth, kDeathSinkDepth) << "deep ground under it";
    }
    // A long fall makes the clip shorter than fall and hold: no offset.
    b.anim.death_fall = 3.0f;
    AnimatedBody slow;
    frame(b, slow, 0, standing(), acting(ROLE_NONE, 0), 0.05f, 0.0f);
    EXPECT_EQ(slow.death_offset, 0.0f);
  }
  {
    // Without a clip the body falls by posing alone. The pose at 0.75 s must equal the pose at 1.5
    // s, and the joints must equal the pose placed by death_place, bit for bit.
    Bodies b = clipless();
    AnimatedBody body;
    frame(b, body, 0, standing(), acting(ROLE_NONE, 0));
    frame(b, body, 0, standing(), acting(ROLE_NONE, 0), 0.05f, 0.0f);
    EXPECT_EQ(body.death_clip, -1);
    EXPECT_EQ(body.death_offset, 0.0f);
    frame(b, body, 0, standing(), acting(ROLE_NONE, 0), 0.05f, 0.75f);
    const CharacterPose after_fall = body.pose;
    frame(b, body, 0, standing(), acting(ROLE_NONE, 0), 0.05f, 1.5f);
    EXPECT_EQ(std::memcmp(&after_fall, &body.pose, sizeof after_fall), 0) << "the pose stays after the fall";
    // Toppled forward by 85 degrees: the root's x axis points down.
    const PropInstance want = death_place({0, 0, 0}, body.death_yaw, 1.5f, 0, b.anim, true);
    PropInstance joints[kPoseMaxJoints];
    character_palette(b.model(0), body.pose, want, joints, nullptr);
    EXPECT_EQ(std::memcmp(joints, body.joints.data(), sizeof(PropInstance) * b.model(0).joints.size()), 0);
  }
}

// The floor under a dead body is its own death's, even when the body is
// first animated while it already sinks (a seek, a late snapshot): deep
// ground west of x = 0, an 8-unit plank east of it.
TEST(AnimatedBody, TheFloorDepthIsThisDeaths) {
  struct Frame {
    float x;
    float dead_seconds;  // below 0 alive
  };
  struct Case {
    const char* what;
    std::vector<Frame> frames;
    float floor;
  };
  const float sinking = 5.0f;
  const Case cases[] = {
      {"first seen sinking on the plank", {{100, sinking}}, 7.0f},
      {"first seen sinking on deep ground", {{-100, sinking}}, kDeathSinkDepth},
      {"on deep ground after a death on the plank", {{100, 0.0f}, {100, 1.0f}, {-100, -1.0f}, {-100, sinking}},
       kDeathSinkDepth},
      {"on the plank after a death on deep ground", {{-100, 0.0f}, {-100, 6.0f}, {100, -1.0f}, {100, sinking}}, 7.0f},
      {"gone back in time to an earlier death on the plank", {{-100, 0.0f}, {-100, 8.0f}, {100, sinking}}, 7.0f},
  };
  for (const Case& c : cases) {
    Bodies b;
    // Deep ground west of x = 0 (its top at 0, 64 deep) and a plank from z −8 to 0 east of it.
    b.world = test::world_of({{{-512, -512, -64}, {0, 512, 0}}, {{0, -512, -8}, {512, 512, 0}}});
    AnimatedBody body;
    // A living first frame at the case's first x binds the character before the case's frames run.
    frame(b, body, 0, standing({c.frames[0].x, 0, 36}), acting(ROLE_NONE, 0));
    for (const Frame& f : c.frames) {
      frame(b, body, 0, standing({f.x, 0, 36}), acting(ROLE_NONE, 0), 0.05f, f.dead_seconds);
    }
    // Guards that every case ends while the body is already sinking, where the floor depth decides
    // how far it sinks.
    ASSERT_GT(death_sink_depth(sinking - body.death_offset, b.anim), 0.0f) << c.what << ": sinking already";
    EXPECT_EQ(body.floor_depth, c.floor) << c.what;
  }
}

// A clipless death runs for frames at 0 to 1.75 s, then a living frame appears at x 500. The
// unfinished death becomes a corpse with the feet origin, topple flags 5, age 1.75, no clip, the
// deep floor and the last dead pose. The body itself is reset to alive.
TEST(AnimatedBody, RespawnHandsAnUnfinishedDeathToTheCorpses) {
  Bodies b = clipless();
  Corpses pool;
  corpses_init(&pool, 32);
  AnimatedBody body;
  const MoveState here = standing({64, -32, 36});
  frame(b, body, 0, here, acting(ROLE_NONE, 0));
  for (float t = 0.0f; t < 2.0f; t += 0.25f) frame(b, body, 0, here, acting(ROLE_NONE, 0), 0.25f, t, &pool, 5);
  const CharacterPose dead_pose = body.pose;
  frame(b, body, 0, standing({500, 0, 36}), acting(ROLE_NONE, 0), 0.25f, -1.0f, &pool);
  ASSERT_EQ(pool.count, 1u);
  const Corpse& c = pool.records[0];
  EXPECT_EQ(c.character, 0);
  EXPECT_EQ(c.origin.x, 64.0f);
  EXPECT_EQ(c.origin.z, 0.0f);
  EXPECT_EQ(c.topple, 5);
  EXPECT_EQ(c.age, 1.75f);
  EXPECT_EQ(c.has_clip, 0);
  EXPECT_EQ(c.offset, 0.0f);
  EXPECT_EQ(c.floor, kDeathSinkDepth);
  EXPECT_EQ(std::memcmp(&c.pose, &dead_pose, sizeof dead_pose), 0);
  EXPECT_FALSE(body.dead);
  EXPECT_EQ(body.death_clip, -1);
  EXPECT_EQ(body.animator.action_seen, 0) << "a respawn restarts the animator from nothing";
  // The corpse sinks on and is gone 10.7 s after the death.
  float age = c.age;
  // Steps the corpse 0.05 s at a time until the pool drops it; it must vanish about 10.7 s after
  // the death, within one step. The age < 20 bound stops the loop if the corpse never goes.
  while (pool.count > 0 && age < 20.0f) {
    corpses_update(&pool, 0.05f, b.anim);
    age += 0.05f;
  }
  EXPECT_NEAR(age, 10.7f, 0.06f);

  // A body whose death has played out leaves nothing behind.
  AnimatedBody late;
  // A death already 10.7 s old when the body comes back to life adds no corpse to the pool.
  frame(b, late, 0, here, acting(ROLE_NONE, 0));
  frame(b, late, 0, here, acting(ROLE_NONE, 0), 0.25f, 0.0f, &pool);
  frame(b, late, 0, here, acting(ROLE_NONE, 0), 0.25f, 10.7f, &pool);
  frame(b, late, 0, here, acting(ROLE_NONE, 0), 0.25f, -1.0f, &pool);
  EXPECT_EQ(pool.count, 0u);
  EXPECT_FALSE(late.dead);
}

// A blend of 0 lets ten frames settle each pose. A standing body's joints must equal its pose
// placed at the feet (z 36 − 36 = 0) with the animator's body yaw.
TEST(AnimatedBody, LivingPlacementSwimmingLiftAndPoses) {
  Bodies b;
  b.anim.blend = 0.0f;
  const CharacterModel& model = b.model(0);
  AnimatedBody still;
  MoveState at = standing({10, 20, 36});
  at.yaw = 30;
  for (int i = 0; i < 10; ++i) frame(b, still, 0, at, acting(ROLE_NONE, 0));
  PropInstance want[kPoseMaxJoints];
  character_palette(model, still.pose, prop_instance({10, 20, 0}, 0, still.animator.body_yaw, 0, 1), want,
                    &still.animator);
  EXPECT_EQ(std::memcmp(want, still.joints.data(), sizeof(PropInstance) * model.joints.size()), 0)
      << "standing: the feet 36 under the hull centre";

  AnimatedBody running;
  MoveState run = at;
  run.velocity = {250, 0, 0};
  for (int i = 0; i < 10; ++i) frame(b, running, 0, run, acting(ROLE_NONE, 0));
  // The largest change in any of the 12 matrix entries of any joint; running must move some entry
  // by more than 1.
  float moved = 0.0f;
  for (size_t j = 0; j < model.joints.size(); ++j) {
    for (int k = 0; k < 12; ++k) moved = std::max(moved, std::fabs(running.joints[j].m[k] - still.joints[j].m[k]));
  }
  EXPECT_GT(moved, 1.0f) << "a running body is posed unlike a standing one";

  AnimatedBody swimmer;
  MoveState swim = at;
  swim.ground_entity = -1;
  swim.water_level = 3;
  for (int i = 0; i < 10; ++i) frame(b, swimmer, 0, swim, acting(ROLE_NONE, 0));
  ASSERT_TRUE(swimmer.animator.role == ROLE_SWIM_IDLE || swimmer.animator.role == ROLE_SWIM);
  ASSERT_EQ(model.joints[0].parent, -1);
  // How far the root key sits below 36, floored at 0, is added to the usual hull-centre-minus-feet
  // height. A root at z 30 lifts the swimmer by 6.
  const float lift = std::max(0.0f, 36.0f - swimmer.pose.keys[0].translation.z);
  const float feet = character_feet_below(swimmer.animator, body_motion(swimmer, b.world, swim, {}, {}),
                                          body_motion(swimmer, b.world, swim, {}, {}), 1.0f);
  character_palette(model, swimmer.pose,
                    prop_instance({10, 20, 36 - feet + lift}, 0, swimmer.animator.body_yaw, 0, 1), want,
                    &swimmer.animator);
  EXPECT_EQ(std::memcmp(want, swimmer.joints.data(), sizeof(PropInstance) * model.joints.size()), 0);
}

// add_held adds nothing before the body is bound and nothing for empty hands. A stick then gives
// one draw equal to held_item_third_person on the body's joints.
TEST(AnimatedBody, HeldDrawOnlyForABoundBodyWithAnItem) {
  auto session = std::make_unique<GameSession>();
  session->world.characters = test::generated_characters();
  session->world.held_models = test::generated_held_models();
  Bodies b;
  b.renderer.characters = session->world.characters;
  AnimatedBody body;
  ItemHands hands;
  Inventory inventory;
  inventory.selected = ITEM_STICK;
  add_held(*session, body, hands, inventory, 1e9f, false);
  EXPECT_TRUE(session->held_draws.empty()) << "not bound yet";

  frame(b, body, 0, standing(), acting(ROLE_NONE, 0));
  inventory.selected = ITEM_HANDS;
  add_held(*session, body, hands, inventory, 1e9f, false);
  EXPECT_TRUE(session->held_draws.empty()) << "empty hands";

  inventory.selected = ITEM_STICK;
  add_held(*session, body, hands, inventory, 1e9f, false);
  ASSERT_EQ(session->held_draws.size(), 1u);
  HeldDraw want;
  ASSERT_TRUE(held_item_third_person(session->world.held_models, session->world.characters[0], body.joints.data(),
                                     ITEM_STICK, false, &want, false));
  EXPECT_EQ(std::memcmp(&want, &session->held_draws[0], sizeof want), 0);

  // Drinking the medicine moves it to the other hand; a launching firework stands upright.
  hands.use_motion = ITEM_ACTION_DRINK;
  hands.used_item = ITEM_MEDICINE;
  inventory.selected = ITEM_HANDS;
  // During a drink, the used medicine is drawn with the other-hand flag, even though empty hands
  // are selected.
  add_held(*session, body, hands, inventory, 1.0f, false);
  ASSERT_EQ(session->held_draws.size(), 2u);
  ASSERT_TRUE(held_item_third_person(session->world.held_models, session->world.characters[0], body.joints.data(),
                                     ITEM_MEDICINE, true, &want, false));
  EXPECT_EQ(std::memcmp(&want, &session->held_draws[1], sizeof want), 0);
  hands.use_motion = ITEM_ACTION_LAUNCH;
  hands.used_item = ITEM_FIREWORK;
  // A launching firework is drawn upright when 0.1 is passed, but no draw is added when 0.4 is
  // passed.
  add_held(*session, body, hands, inventory, 0.1f, true);
  ASSERT_EQ(session->held_draws.size(), 3u);
  ASSERT_TRUE(held_item_third_person(session->world.held_models, session->world.characters[0], body.joints.data(),
                                     ITEM_FIREWORK, true, &want, true));
  EXPECT_EQ(std::memcmp(&want, &session->held_draws[2], sizeof want), 0);
  add_held(*session, body, hands, inventory, 0.4f, true);
  EXPECT_EQ(session->held_draws.size(), 3u) << "the rocket has left the hand";
}

class AnimatedBodySession : public test::SessionFixture {};

// Share of pixels that differ clearly between two pictures of one size.
float changed_share(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  // Empty or mismatched pictures give 0, so the caller's EXPECT_GT fails instead of reading past
  // either buffer.
  if (a.empty() || a.size() != b.size()) return 0.0f;
  size_t n = 0;
  // Steps one 4-byte pixel at a time. The bytes promote to int before subtracting, and a pixel
  // counts when its first three channels' differences sum above 24: a difference of 10 in each
  // sums to 30 and counts. The fourth byte is ignored.
  for (size_t i = 0; i + 3 < a.size(); i += 4) {
    n += std::abs(a[i] - b[i]) + std::abs(a[i + 1] - b[i + 1]) + std::abs(a[i + 2] - b[i + 2]) > 24;
  }
  // Divides by the total number of pixels, so the result is a share between 0 and 1.
  return static_cast<float>(n) / static_cast<float>(a.size() / 4);
}

// Needs a working renderer and skips itself when the fixture is not ready. The body stands at
// (200, 0) seen side-on from 70 units away. Twelve 0.05 s frames with blend 0 settle its pose
// before a 160 × 120 offscreen draw.
TEST_F(AnimatedBodySession, ARunningBodyLooksUnlikeAStandingOne) {
  if (!ready()) GTEST_SKIP() << skip_reason();
  ASSERT_TRUE(start(test_map("open_field.map")));
  WorldRenderer& world = session_->world;
  ASSERT_FALSE(world.characters.empty());
  const CollisionWorld& collision = session_->server.world.solid;
  CharacterAnimSettings anim;
  anim.blend = 0.0f;
  // A side view of a body at (200, 0) on the field, seen from 70 units off.
  CameraView view;
  view.eye = {200, -70, 36};
  view.yaw = 90;
  view.aspect = 4.0f / 3.0f;
  const auto picture = [&](Vec3 velocity) {
    AnimatedBody body;
    MoveState m = standing({200, 0, 36});
    m.velocity = velocity;
    for (int i = 0; i < 12; ++i) {
      animate_body(body, world, collision, 0, m, m, 1.0f, m.origin, ViewAngles{0, 0}, anim, 0.05f, -1.0f, 0, nullptr,
                   body_items_none(0));
    }
    const CharacterDraw draw{0, body.joints.data(), static_cast<uint32_t>(world.characters[0].model.joints.size())};
    PropOptions options;
    options.character_draws = std::span<const CharacterDraw>(&draw, 1);
    std::vector<uint8_t> pixels;
    EXPECT_TRUE(world_renderer_draw_offscreen(world, view, 160, 120, &pixels, options));
    return pixels;
  };
  std::vector<uint8_t> empty;
  // A picture with no character is the baseline. The standing body must change over 4 % of its
  // pixels, and running must change over 3 % relative to standing.
  ASSERT_TRUE(world_renderer_draw_offscreen(world, view, 160, 120, &empty, PropOptions{}));
  const std::vector<uint8_t> still = picture({0, 0, 0});
  const std::vector<uint8_t> running = picture({250, 0, 0});
  EXPECT_GT(changed_share(still, empty), 0.04f) << "the body is in view";
  EXPECT_GT(changed_share(running, still), 0.03f) << "running poses it otherwise";
}

}  // namespace
}  // namespace qm::animated_body_test
