/*
 * Tests the character animator in three layers: binding a skeleton and its clips (head chain,
 * spine count, upper-body mask, leg joints, role clips and their mirrored companions), the pure
 * role pickers for idle, death, hurt and drop reactions, and character_animate itself driven frame
 * by frame. For the last layer a role model gives every role a clip whose two marker joints encode
 * the role's tag in y and the clip's own time in x, so one pose shows which clips blend, by how
 * much and how far in. A Driver keeps the animator and pose between calls, because the animator
 * carries state such as fades, timers and the random draw from one frame to the next.
 */
#include "presentation/character_animator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "presentation/character_mirror.h"
#include "tests/skeleton_fixture.h"

namespace qm::character_animator_test {
namespace {

// Builds a joint with only a name and a parent index set; the cases use parent -1 for a root and
// otherwise the index of an earlier joint.
CharacterJoint joint(const char* name, int32_t parent) {
  CharacterJoint j;
  j.name = name;
  j.parent = parent;
  return j;
}

// Binds the shared fixture skeleton and checks everything bind derives from joint names and
// parents.
TEST(CharacterAnimatorBind, FindsTheHeadChainLegsAndUpperBody) {
  const CharacterModel m = fixture_skeleton();
  CharacterAnimator a{};
  // A nonzero state before binding shows that bind resets the state to 0 as well as setting bound.
  a.state = 4;
  character_animator_bind(&a, m);
  EXPECT_EQ(a.bound, 1);
  EXPECT_EQ(a.state, 0);
  ASSERT_EQ(a.head_chain_count, 5);
  // Expected chain order runs from the lowest spine joint up to the head.
  const uint8_t chain[5] = {FX_SPINE, FX_SPINE1, FX_SPINE2, FX_NECK, FX_HEAD};
  for (int k = 0; k < 5; ++k) EXPECT_EQ(a.head_chain[k], chain[k]) << k;
  EXPECT_EQ(a.spine_count, 3);
  uint64_t upper = 0;
  // The mask holds one bit per joint index: the head chain plus both hands.
  for (int32_t j : {FX_SPINE, FX_SPINE1, FX_SPINE2, FX_NECK, FX_HEAD, FX_L_HAND, FX_R_HAND}) upper |= uint64_t{1} << j;
  EXPECT_EQ(a.upper_body, upper);
  // Legs are stored left upper leg, leg, foot, then the same three on the right, the order the
  // LEG_ indices address.
  const uint8_t legs[6] = {FX_L_UPLEG, FX_L_LEG, FX_L_FOOT, FX_R_UPLEG, FX_R_LEG, FX_R_FOOT};
  for (int b = 0; b < 6; ++b) EXPECT_EQ(a.legs[b], legs[b]) << b;
}

// Each case binds a bare model with joints only and states the chain it expects as joint indices;
// an empty chain means no look target was found.
TEST(CharacterAnimatorBind, HeadAndChainCases) {
  struct Case {
    const char* what;
    std::vector<CharacterJoint> joints;
    std::vector<uint8_t> chain;
    uint8_t spine_count;
  };
  const Case cases[] = {
      {"the head is the root: no look", {joint("Head", -1), joint("jaw", 0)}, {}, 0},
      {"no head at all", {joint("hips", -1), joint("spine", 0)}, {}, 0},
      {"a head-named joint with a child stands in",
       {joint("hips", -1), joint("chest", 0), joint("HeadTop_End", 1), joint("headbone", 1), joint("eye", 3)},
       {1, 3},
       1},
      {"exact \"head\" wins over an earlier head-named joint",
       {joint("root", -1), joint("neck", 0), joint("headgear", 1), joint("x", 2), joint("HEAD", 1)},
       {1, 4},
       0},
      {"a short name counts as spine even past the neck",
       {joint("root", -1), joint("neck", 0), joint("nk", 1), joint("head", 2)},
       {1, 2, 3},
       2},
      {"a long chain keeps the eight nearest the head",
       {joint("root", -1), joint("s1", 0), joint("s2", 1), joint("s3", 2), joint("s4", 3), joint("s5", 4),
        joint("s6", 5), joint("s7", 6), joint("s8", 7), joint("neck", 8), joint("head", 9)},
       {3, 4, 5, 6, 7, 8, 9, 10},
       6},
  };
  for (const Case& c : cases) {
    CharacterModel m;
    m.joints = c.joints;
    CharacterAnimator a{};
    character_animator_bind(&a, m);
    // head_chain_count is compared with a size_t, so the expected chain length must match exactly
    // and not only in its first entries.
    ASSERT_EQ(a.head_chain_count, c.chain.size()) << c.what;
    for (size_t k = 0; k < c.chain.size(); ++k) EXPECT_EQ(a.head_chain[k], c.chain[k]) << c.what << " " << k;
    EXPECT_EQ(a.spine_count, c.spine_count) << c.what;
    // Without a chain the upper-body mask must be empty too.
    if (c.chain.empty()) {
      EXPECT_EQ(a.upper_body, 0u) << c.what;
    }
  }
}

TEST(CharacterAnimatorBind, UpperBodyMaskStopsAtJoint63) {
  // 64 joints of a first skeleton, then a second whose spine is joint 65: it
  // has no bit, so the mask stays empty instead of shifting by 65.
  CharacterModel m;
  // bone0..bone63 form one linear chain, each parented to the one before, filling indices 0..63 so
  // the second skeleton starts at 64.
  for (int32_t j = 0; j < 64; ++j) m.joints.push_back(joint(("bone" + std::to_string(j)).c_str(), j - 1));
  m.joints.push_back(joint("hips", -1));
  m.joints.push_back(joint("spine", 64));
  m.joints.push_back(joint("neck", 65));
  m.joints.push_back(joint("head", 66));
  m.joints.push_back(joint("LeftFoot", 64));
  CharacterAnimator a{};
  character_animator_bind(&a, m);
  // The chain is spine (65), neck (66), head (67); all of them lie above bit 63, which is why the
  // mask stays 0.
  ASSERT_EQ(a.head_chain_count, 3);
  EXPECT_EQ(a.head_chain[0], 65);
  EXPECT_EQ(a.upper_body, 0u);
  EXPECT_EQ(a.legs[LEG_LEFT_FOOT], kNoBone);  // only the first 64 joints are searched
}

// Five clips are added in order, so idle is clip 0, crouch_left 1, crouch_right 2, swing 3, walk
// 4; run has no clip and stays -1.
TEST(CharacterAnimatorBind, RolesFindTheirClipsAndLeftHandedCompanions) {
  CharacterModel m = fixture_skeleton();
  for (const char* name : {"idle", "crouch_left", "crouch_right", "swing", "walk"}) m.clips.push_back(fixture_clip(m, name, 2, true));
  CharacterAnimator a{};
  character_animator_bind(&a, m);
  EXPECT_EQ(a.clip[ROLE_IDLE], 0);
  EXPECT_EQ(a.clip[ROLE_SWING], 3);
  EXPECT_EQ(a.clip[ROLE_RUN], -1);
  // Before any mirrored clips exist, every role's mirror entry must be -1.
  for (uint32_t r = 0; r < kRoleCount; ++r) EXPECT_EQ(a.mirror_clip[r], -1) << ROLE_NAMES[r];

  // Adding left-handed clips and binding again fills mirror_clip from the new clips; the originals
  // keep indices 0..4, so any mirrored clip sits at 5 or above.
  character_add_left_handed_clips(&m);
  character_animator_bind(&a, m);
  // A mirrored right step is a left step.
  EXPECT_EQ(a.mirror_clip[ROLE_CROUCH_LEFT], character_find_clip(m, "crouch_right_mirror"));
  EXPECT_EQ(a.mirror_clip[ROLE_CROUCH_RIGHT], character_find_clip(m, "crouch_left_mirror"));
  EXPECT_EQ(a.mirror_clip[ROLE_SWING], character_find_clip(m, "swing_mirror"));
  EXPECT_GE(a.mirror_clip[ROLE_SWING], 5);
  EXPECT_EQ(a.mirror_clip[ROLE_RUN], -1);

  EXPECT_STREQ(character_role_name(ROLE_LIMP_BACK), "limp_back");
  EXPECT_STREQ(character_role_name(ROLE_CROUCH_RIGHT), "crouch_right");
  EXPECT_STREQ(character_role_name(ROLE_NONE), "");
  // idle_role maps an index to an idle role; -2 and 0 both give plain idle, 1 and 3 give idle_2
  // and idle_4.
  EXPECT_EQ(idle_role(-2), ROLE_IDLE);
  EXPECT_EQ(idle_role(0), ROLE_IDLE);
  EXPECT_EQ(idle_role(1), ROLE_IDLE_2);
  EXPECT_EQ(idle_role(3), ROLE_IDLE_4);
}

// has[] flags which idle roles have clips, in the order idle, idle_2, idle_3, idle_4; current is
// the playing one and r the random draw.
TEST(CharacterRoles, IdlePick) {
  struct Case {
    bool has[4];
    CharacterRole current;
    uint32_t r;
    CharacterRole want;
  };
  // Worked: with every clip present and plain idle playing, odd r picks by (r >> 1) % 3 among
  // idle_2..idle_4, so r=5 gives 2, which is idle_4, and r=7 gives 0, which is idle_2; when idle_2
  // plays it is skipped, so r=1 moves on to idle_3.
  const Case cases[] = {
      {{true, true, true, true}, ROLE_IDLE, 0, ROLE_IDLE},       // even r: plain idle
      {{true, true, true, true}, ROLE_IDLE, 1, ROLE_IDLE_2},     // (r >> 1) % 3 = 0
      {{true, true, true, true}, ROLE_IDLE, 3, ROLE_IDLE_3},
      {{true, true, true, true}, ROLE_IDLE, 5, ROLE_IDLE_4},
      {{true, true, true, true}, ROLE_IDLE, 7, ROLE_IDLE_2},
      {{true, true, true, true}, ROLE_IDLE_2, 1, ROLE_IDLE_3},   // the playing one is left out
      {{true, true, true, true}, ROLE_IDLE_2, 3, ROLE_IDLE_4},
      {{false, false, true, false}, ROLE_IDLE_3, 1, ROLE_IDLE},  // only idle_3, and it plays
      {{false, false, true, false}, ROLE_IDLE, 9, ROLE_IDLE_3},
      {{true, false, false, false}, ROLE_IDLE, 1, ROLE_IDLE},    // entry 0 isn't read
  };
  for (const Case& c : cases) {
    EXPECT_EQ(idle_pick(c.has, c.current, c.r), c.want) << "r " << c.r << " current " << int(c.current);
  }
}

// has[] flags death_1..death_4; r chooses among the flagged ones and no flag at all gives
// ROLE_NONE.
TEST(CharacterRoles, DeathPick) {
  struct Case {
    bool has[4];
    uint32_t r;
    CharacterRole want;
  };
  // Worked: with all four present r=6 gives index 2, death_3; with only 2 and 4 present r=3 gives
  // the second of them, death_4; a single candidate is chosen even for the largest r.
  const Case cases[] = {
      {{false, false, false, false}, 3, ROLE_NONE},     {{true, true, true, true}, 0, ROLE_DEATH_1},
      {{true, true, true, true}, 6, ROLE_DEATH_3},      {{false, true, false, true}, 0, ROLE_DEATH_2},
      {{false, true, false, true}, 3, ROLE_DEATH_4},    {{false, false, true, false}, 0xFFFFFFFFu, ROLE_DEATH_3},
  };
  for (const Case& c : cases) EXPECT_EQ(death_pick(c.has, c.r), c.want) << "r " << c.r;
}

// Rows share one tracker, so each expected count is cumulative; last_health is checked on every
// row, including healing, falls and the dead.
TEST(CharacterRoles, HurtReaction) {
  // One body's frames in order; the tracker carries over between rows.
  struct Frame {
    const char* what;
    float health;
    bool dead, stick_hit, may_react, fall;
    CharacterRole want;
    uint16_t reactions, falls;
  };
  const Frame frames[] = {
      {"first frame is never a hit", 50, false, true, true, false, ROLE_NONE, 0, 0},
      {"stick hit on a body that may react", 40, false, true, true, false, ROLE_HURT_1, 1, 0},
      {"no change", 40, false, true, true, false, ROLE_NONE, 1, 0},
      {"a drop of 0.01 is no hit", 39.995f, false, true, true, false, ROLE_NONE, 1, 0},
      {"healing is no hit", 60, false, true, true, false, ROLE_NONE, 1, 0},
      {"hit by something else", 55, false, false, true, false, ROLE_NONE, 1, 0},
      {"a body that may not react", 50, false, true, false, false, ROLE_NONE, 1, 0},
      {"a fall counts", 45, false, false, true, true, ROLE_NONE, 1, 1},
      {"next stick hit takes the next clip", 44, false, true, true, false, ROLE_HURT_2, 2, 1},
      {"a fall that is also a stick hit", 43, false, true, true, true, ROLE_HURT_3, 3, 2},
      {"the dead react to nothing", 30, true, true, true, true, ROLE_NONE, 3, 2},
      {"", 29, false, true, true, false, ROLE_HURT_4, 4, 2},
      {"the clips come round again", 28, false, true, true, false, ROLE_HURT_1, 5, 2},
  };
  // A default tracker has no last health yet, which is why the first row cannot be a hit.
  HurtTracker t;
  for (const Frame& f : frames) {
    // Arguments after the health are, in order: dead, hit by the stick, may react and fall.
    EXPECT_EQ(hurt_reaction(&t, f.health, f.dead, f.stick_hit, f.may_react, f.fall), f.want) << f.what;
    EXPECT_EQ(t.reactions, f.reactions) << f.what;
    EXPECT_EQ(t.falls, f.falls) << f.what;
    EXPECT_EQ(t.last_health, f.health) << f.what;
  }
}

// drop_reaction reads a per-role clip table and returns three roles packed into bytes: light
// landing in bits 0..7, hard reaction in 8..15, limp in 16..23.
TEST(CharacterRoles, DropReaction) {
  // Any role listed gets clip 7; the number only has to be a valid index, not -1.
  auto clips_with = [](std::vector<CharacterRole> roles) {
    std::vector<int32_t> clips(kRoleCount, -1);
    for (CharacterRole r : roles) clips[r] = 7;
    return clips;
  };
  auto packed = [](CharacterRole light, CharacterRole hard, CharacterRole limp) {
    return uint32_t{light} | uint32_t{hard} << 8 | uint32_t{limp} << 16;
  };
  const std::vector<CharacterRole> all = {ROLE_LAND_1, ROLE_LAND_2, ROLE_LAND_3, ROLE_HURT_1, ROLE_HURT_2,
                                          ROLE_DROP_3, ROLE_LIMP_1, ROLE_LIMP_2, ROLE_LIMP_5};
  struct Case {
    const char* what;
    std::vector<CharacterRole> have;
    bool still;
    uint32_t r;
    uint32_t want;
  };
  // Worked for the fifth row: r >> 4 is 513 and 513 % 3 picks the first of hurt_1, hurt_2, drop_3,
  // so hurt_1; r >> 12 is 2, which picks the third of limp_1, limp_2, limp_5, so limp_5.
  const Case cases[] = {
      {"nothing at all", {}, true, 5, packed(ROLE_NONE, ROLE_NONE, ROLE_NONE)},
      {"still: a light landing, no hard one", all, true, 4, packed(ROLE_LAND_2, ROLE_NONE, ROLE_LIMP_1)},
      {"moving: hurt and drop clips in role order", all, false, 2u << 4, packed(ROLE_NONE, ROLE_DROP_3, ROLE_LIMP_1)},
      {"moving: r >> 4 picks", all, false, 1u << 4, packed(ROLE_NONE, ROLE_HURT_2, ROLE_LIMP_1)},
      {"r >> 12 picks the limp", all, false, (2u << 12) | (1u << 4), packed(ROLE_NONE, ROLE_HURT_1, ROLE_LIMP_5)},
      {"still without land clips falls through",
       {ROLE_HURT_3, ROLE_DROP_1},
       true,
       1u << 4,
       packed(ROLE_NONE, ROLE_DROP_1, ROLE_NONE)},
      {"moving without hurt or drop clips", {ROLE_LAND_1, ROLE_LIMP_4}, false, 0, packed(ROLE_NONE, ROLE_NONE, ROLE_LIMP_4)},
  };
  for (const Case& c : cases) {
    const std::vector<int32_t> clips = clips_with(c.have);
    EXPECT_EQ(drop_reaction(clips.data(), c.still, c.r), c.want) << c.what;
  }
}


// ---- character_animate ----

// The test skeleton with two marker joints, one under the hips and one under
// the chest, and a clip for each of the 48 roles. Every clip moves both
// markers to y = its tag and x = the clip's own time in seconds, so a pose
// tells which clips show, how strongly (translations blend linearly) and how
// far into them; the chest marker is upper body, the hip marker is not.
constexpr int32_t kLowMarker = FX_JOINTS;
// The two marker joints sit right after the fixture joints, low under the hips and high under the
// chest.
constexpr int32_t kHighMarker = FX_JOINTS + 1;
// Clip speeds that the walk/run mix and playback rate are measured against.
constexpr float kWalkSpeed = 100.0f;
constexpr float kRunSpeed = 250.0f;

// Tag for a role: 10 * (role + 1), so role 0 gives 10 and no tag is 0, which keeps a marker apart
// from an untouched key.
float role_tag(uint32_t role) { return 10.0f * static_cast<float>(role + 1); }

// Keys are stored frame by frame with every joint of the model in each frame; fixture joints hold
// their bind keys and only the markers move.
CharacterClip role_clip(const CharacterModel& m, const std::string& name, float tag, int32_t frames, bool loops) {
  CharacterClip c;
  c.name = name;
  c.frame_count = frames;
  // At 10 frames a second, 11 frames span 1.0 s and 6 frames 0.5 s; frame f puts the marker at x =
  // f / 10.
  c.rate = 10.0f;
  // Flag bit 0 marks a looping clip.
  c.flags = loops ? 1u : 0u;
  for (int32_t f = 0; f < frames; ++f) {
    for (int32_t j = 0; j < static_cast<int32_t>(m.joints.size()); ++j) {
      CharacterKey k = j < FX_JOINTS ? fixture_bind_key(j) : CharacterKey{};
      if (j >= FX_JOINTS) k.translation = {static_cast<float>(f) / c.rate, tag, 0.0f};
      c.keys.push_back(k);
    }
  }
  return c;
}

// Roles listed in `leave_out` get no clip.
CharacterModel role_model(std::vector<uint32_t> leave_out = {}) {
  CharacterModel m = fixture_skeleton();
  m.joints.push_back(joint("hipmark", FX_HIPS));
  m.joints.push_back(joint("chestmark", FX_SPINE2));
  for (uint32_t r = 0; r < kRoleCount; ++r) {
    if (std::find(leave_out.begin(), leave_out.end(), r) != leave_out.end()) continue;
    // Loops: every role up to air_duck, the three extra idles, and every role from limp_1 on.
    const bool loops = r <= ROLE_AIR_DUCK || (r >= ROLE_IDLE_2 && r <= ROLE_IDLE_4) || r >= ROLE_LIMP_1;
    // Jump and run last half a second, everything else one.
    const int32_t frames = r == ROLE_JUMP || r == ROLE_RUN ? 6 : 11;
    m.clips.push_back(role_clip(m, ROLE_NAMES[r], role_tag(r), frames, loops));
    // Only walk and run carry a speed; the animator compares body speed against these.
    if (r == ROLE_WALK) m.clips.back().speed = kWalkSpeed;
    if (r == ROLE_RUN) m.clips.back().speed = kRunSpeed;
  }
  return m;
}

// A model whose single clip is idle, used to show every state falling back to it.
CharacterModel idle_only_model() {
  CharacterModel m = fixture_skeleton();
  m.joints.push_back(joint("hipmark", FX_HIPS));
  m.joints.push_back(joint("chestmark", FX_SPINE2));
  m.clips.push_back(role_clip(m, "idle", role_tag(ROLE_IDLE), 11, true));
  return m;
}

float low_tag(const CharacterPose& p) { return p.keys[kLowMarker].translation.y; }
float high_tag(const CharacterPose& p) { return p.keys[kHighMarker].translation.y; }
float low_time(const CharacterPose& p) { return p.keys[kLowMarker].translation.x; }

CharacterMotion standing() {
  CharacterMotion mo;
  mo.on_ground = 1;
  return mo;
}

// Velocity in the horizontal plane at the given angle from +x; with the default view yaw of 0 the
// angle is the angle off the view.
CharacterMotion moving(float speed, float degrees) {
  CharacterMotion mo = standing();
  const float r = degrees * 3.14159265f / 180.0f;
  mo.velocity = {speed * std::cos(r), speed * std::sin(r), 0.0f};
  return mo;
}

// Frames of one motion; the animator and pose carry over.
struct Driver {
  explicit Driver(const CharacterModel& m) : model(m) {}
  const CharacterModel& model;
  CharacterAnimSettings settings;
  CharacterAnimator anim{};
  CharacterPose pose;
  // Runs a number of frames of one motion at a fixed dt, 0.01 s by default.
  void run(const CharacterMotion& mo, int frames, float dt = 0.01f) {
    for (int f = 0; f < frames; ++f) character_animate(&anim, model, mo, settings, dt, &pose);
  }
};

// Each case runs its steps on a fresh driver, then checks state, variant and role; states are 1
// ground, 2 backwards, 3 crouch, 4 jump, 5 fall, 6 ladder, 7 swim, 8 air duck, and crouch variants
// are 0 forward, 1 back, 2 left, 3 right.
TEST(CharacterAnimate, StatesAndTheirClips) {
  const CharacterModel m = role_model();
  CharacterMotion crouch_still = standing();
  crouch_still.ducked = 1;
  auto crouch = [](float degrees) {
    CharacterMotion mo = moving(kWalkSpeed, degrees);
    mo.ducked = 1;
    return mo;
  };
  CharacterMotion air = moving(0, 0);
  air.on_ground = 0;
  CharacterMotion jump = air;
  jump.velocity.z = 200.0f;
  CharacterMotion air_duck = air;
  air_duck.ducked = 1;
  air_duck.duck_held = 1;
  CharacterMotion ladder = standing();
  ladder.on_ground = 0;
  ladder.on_ladder = 1;
  CharacterMotion ladder_top = ladder;
  ladder_top.ladder_top = 1;
  CharacterMotion swim_still = standing();
  swim_still.on_ground = 0;
  swim_still.water_level = 2;
  CharacterMotion swim = moving(kWalkSpeed, 0);
  swim.on_ground = 0;
  swim.water_level = 3;

  struct Step {
    CharacterMotion motion;
    int frames;
  };
  struct Case {
    const char* what;
    std::vector<Step> steps;  // 0.01 s frames each
    uint8_t state, variant, role;
  };
  // Worked jump timing: the jump clip lasts 0.5 s, so 1 jump frame plus 48 air frames is 0.49 s
  // and still jump, while 52 air frames reach 0.53 s and fall; an air duck needs duck held for 4
  // frames, 2 are not enough.
  const Case cases[] = {
      {"standing still", {{standing(), 40}}, 1, 0, ROLE_IDLE},
      {"walking", {{moving(kWalkSpeed, 0), 40}}, 1, 0, ROLE_WALK},
      {"running", {{moving(kRunSpeed, 30), 40}}, 1, 0, ROLE_RUN},
      {"walking backwards", {{moving(kWalkSpeed, 180), 40}}, 2, 0, ROLE_WALK_BACK},
      {"111 degrees off the view is backwards", {{moving(kWalkSpeed, -111), 40}}, 2, 0, ROLE_WALK_BACK},
      {"100 degrees off the view is forwards", {{moving(kWalkSpeed, 100), 40}}, 1, 0, ROLE_WALK},
      {"100 degrees stays backwards once there", {{moving(kWalkSpeed, 180), 5}, {moving(kWalkSpeed, 100), 40}}, 2, 0,
       ROLE_WALK_BACK},
      {"89 degrees leaves backwards", {{moving(kWalkSpeed, 180), 5}, {moving(kWalkSpeed, 89), 40}}, 1, 0, ROLE_WALK},
      {"crouching still", {{crouch_still, 40}}, 3, 0, ROLE_CROUCH_FORWARD},
      {"crouching forwards", {{crouch(30), 40}}, 3, 0, ROLE_CROUCH_FORWARD},
      {"crouching left", {{crouch(90), 40}}, 3, 2, ROLE_CROUCH_LEFT},
      {"crouching right", {{crouch(-100), 40}}, 3, 3, ROLE_CROUCH_RIGHT},
      {"crouching back", {{crouch(170), 40}}, 3, 1, ROLE_CROUCH_BACK},
      {"a still crouch keeps its direction", {{crouch(90), 5}, {crouch_still, 40}}, 3, 2, ROLE_CROUCH_LEFT},
      {"jump start", {{standing(), 5}, {jump, 1}}, 4, 0, ROLE_JUMP},
      {"jump while its clip runs", {{standing(), 5}, {jump, 1}, {air, 48}}, 4, 0, ROLE_JUMP},
      {"jump into fall when its clip runs out", {{standing(), 5}, {jump, 1}, {air, 52}}, 5, 0, ROLE_FALL},
      {"falling off a ledge", {{standing(), 5}, {air, 10}}, 5, 0, ROLE_FALL},
      {"air duck once duck is held long", {{air, 5}, {air_duck, 4}}, 8, 0, ROLE_AIR_DUCK},
      {"a shorter duck in the air is no air duck", {{air, 5}, {air_duck, 2}, {air, 10}}, 5, 0, ROLE_FALL},
      {"ladder", {{ladder, 10}}, 6, 0, ROLE_LADDER},
      {"ladder top", {{ladder_top, 10}}, 6, 1, ROLE_LADDER_TOP},
      {"swimming still", {{swim_still, 10}}, 7, 0, ROLE_SWIM_IDLE},
      {"swimming", {{swim, 10}}, 7, 1, ROLE_SWIM},
  };
  for (const Case& c : cases) {
    Driver d(m);
    for (const Step& s : c.steps) d.run(s.motion, s.frames);
    EXPECT_EQ(d.anim.state, c.state) << c.what;
    EXPECT_EQ(d.anim.variant, c.variant) << c.what;
    EXPECT_EQ(d.anim.role, c.role) << c.what;
    // Long enough for the last cross-fade: only the state's clip shows.
    d.run(c.steps.back().motion, 20);
    if (c.role != ROLE_JUMP) {
      EXPECT_NEAR(low_tag(d.pose), role_tag(c.role), 1e-3f) << c.what;
    }
  }
}

// blend 0 turns off the cross-fade so the first frame already shows the speed mix.
TEST(CharacterAnimate, WalkAndRunMixBySpeed) {
  const CharacterModel m = role_model();
  struct Case {
    float speed;
    float idle_weight, run_weight;  // of the walk
  };
  // Walk 100 and run 250: below 100 idle shows through, above it run does.
  const Case cases[] = {{50, 0.5f, 0}, {kWalkSpeed, 0, 0}, {175, 0, 0.5f}, {kRunSpeed, 0, 1}, {400, 0, 1}};
  for (const Case& c : cases) {
    Driver d(m);
    d.settings.blend = 0;
    d.run(moving(c.speed, 0), 1);
    const float walk = role_tag(ROLE_WALK);
    const float moving_tag = walk + (role_tag(ROLE_RUN) - walk) * c.run_weight;
    const float want = moving_tag + (role_tag(ROLE_IDLE) - moving_tag) * c.idle_weight;
    EXPECT_NEAR(low_tag(d.pose), want, 1e-3f) << c.speed;
  }
  // At exactly the walk clip's speed it plays at its own rate.
  Driver d(m);
  d.run(moving(kWalkSpeed, 0), 30);
  EXPECT_NEAR(d.anim.phase, 0.3f, 1e-4f);
  EXPECT_NEAR(low_time(d.pose), 0.3f, 1e-4f);
  // Twice as fast as the run clip still plays at most max_rate (2.5) times.
  Driver fast(m);
  fast.run(moving(2 * kRunSpeed, 0), 10);
  EXPECT_NEAR(fast.anim.phase, 0.1f * 2.0f / 0.5f, 1e-4f);
  Driver faster(m);
  faster.run(moving(4 * kRunSpeed, 0), 10);
  EXPECT_NEAR(faster.anim.phase, 0.1f * 2.5f / 0.5f - 0.0f, 1e-4f);
}

// After idle settles, switching to the ladder fades over 0.15 s along smoothstep; e.g. after 3
// frames x = 0.2 and w = 0.04 * 2.6 = 0.104; from frame 15 on x is clamped to 1.
TEST(CharacterAnimate, CrossFadeFollowsSmoothstep) {
  const CharacterModel m = role_model();
  Driver d(m);
  d.run(standing(), 20);
  CharacterMotion ladder = standing();
  ladder.on_ladder = 1;
  const float from = role_tag(ROLE_IDLE), to = role_tag(ROLE_LADDER);
  for (int k = 1; k <= 16; ++k) {
    d.run(ladder, 1);
    const float left = 0.15f - 0.01f * static_cast<float>(k);
    float x = 1.0f - left / 0.15f;
    x = x > 1.0f ? 1.0f : x;
    const float w = x * x * (3.0f - 2.0f * x);
    EXPECT_NEAR(low_tag(d.pose), from + (to - from) * w, 1e-3f) << "frame " << k;
  }
  // blend 0 cuts.
  Driver cut(m);
  cut.settings.blend = 0;
  cut.run(standing(), 20);
  cut.run(ladder, 1);
  EXPECT_EQ(low_tag(cut.pose), to);
}

// A duck tap with a fixed seed must consume exactly one linear congruential step, and the dip kind
// comes from bits 8 and up of that draw.
TEST(CharacterAnimate, DuckTapHoldsTheCrouchAndDrawsOneDip) {
  const CharacterModel m = role_model();
  CharacterMotion tap = standing();
  tap.ducked = 1;
  tap.duck_held = 1;
  Driver d(m);
  d.anim.rng = 12345;
  d.run(standing(), 5);
  d.run(tap, 1);
  EXPECT_EQ(d.anim.state, 3);
  EXPECT_EQ(d.anim.rng, 12345u * 1664525u + 1013904223u) << "one draw";
  EXPECT_EQ(d.anim.dip_kind, (d.anim.rng >> 8) % 4) << "all four dips fit the fixture";
  float held = 0;
  // Counts how long the crouch stays after the tap is released; it must last about 0.3 s, within a
  // frame and a half.
  for (int f = 0; f < 100 && d.anim.state == 3; ++f) {
    d.run(standing(), 1);
    if (d.anim.state == 3) held += 0.01f;
  }
  EXPECT_NEAR(held, 0.3f, 0.015f);
  EXPECT_EQ(d.anim.state, 1);
  EXPECT_EQ(d.anim.dip, 0.0f) << "on the ground the dip never shows";

  // Leaving the ground within the hold shows the dip: a foot comes up.
  const uint32_t seeds[] = {1, 2, 3, 4, 5, 6, 7, 8};
  bool lifted = false;
  for (uint32_t seed : seeds) {
    Driver e(m);
    e.anim.rng = seed;
    e.run(standing(), 5);
    e.run(tap, 1);
    CharacterMotion off = standing();
    off.on_ground = 0;
    float most = 0;
    CharacterPose plain = e.pose;
    for (int f = 0; f < 6; ++f) {
      e.run(off, 1);
      most = std::max(most, e.anim.dip);
    }
    EXPECT_EQ(e.anim.state, 3) << seed;
    if (e.anim.dip_kind == 0) {
      EXPECT_EQ(most, 0.0f) << seed;
      continue;
    }
    EXPECT_GT(most, 0.5f) << seed;
    // At least one seed across the set must turn a thigh or shin away from the pose before the
    // dip.
    for (int j : {FX_L_UPLEG, FX_L_LEG, FX_R_UPLEG, FX_R_LEG}) {
      for (int k = 0; k < 4; ++k) lifted = lifted || std::fabs(e.pose.keys[j].rotation[k] - plain.keys[j].rotation[k]) > 1e-3f;
    }
  }
  EXPECT_TRUE(lifted);
}

// Where a joint of the role model stands in model space.
Vec3 model_point(const CharacterModel& m, const CharacterPose& pose, int32_t j) {
  PropInstance out[kPoseMaxJoints];
  character_palette(m, pose, PropInstance{}, out, nullptr);
  const Vec3 b = fixture_joint(j, false).at;
  const float* r = out[j].m;
  return {r[0] * b.x + r[1] * b.y + r[2] * b.z + r[3], r[4] * b.x + r[5] * b.y + r[6] * b.z + r[7],
          r[8] * b.x + r[9] * b.y + r[10] * b.z + r[11]};
}

// Kind 1 lifts both feet fully, kind 2 sends one foot forward and up and the other back and lower,
// side swapping them, and kind 3 lifts both feet by half while twisting the hips 25 degrees, side
// choosing the sign.
TEST(CharacterAnimate, DipsLiftTheFeetAndTwistTheHips) {
  const CharacterModel m = role_model();
  struct Case {
    uint8_t kind, side;
    Vec3 left, right;  // each foot's offset in units of the lift, forward x and up z
  };
  const Case cases[] = {
      {1, 0, {0, 0, 1}, {0, 0, 1}},          {2, 0, {0.4f, 0, 1.35f}, {-0.9f, 0, 0.45f}},
      {2, 1, {-0.9f, 0, 0.45f}, {0.4f, 0, 1.35f}}, {3, 0, {0, 0, 0.5f}, {0, 0, 0.5f}},
      {3, 1, {0, 0, 0.5f}, {0, 0, 0.5f}},
  };
  CharacterMotion tap = standing();
  tap.ducked = 1;
  tap.duck_held = 1;
  CharacterMotion off = standing();
  off.on_ground = 0;
  for (const Case& c : cases) {
    // The seed whose one draw gives this dip.
    uint32_t seed = 0;
    // Searches for the smallest seed whose single step has (r >> 8) % 4 equal to the kind and bit
    // 20 equal to the side.
    for (uint32_t k = 1; k < 1000; ++k) {
      const uint32_t r = k * 1664525u + 1013904223u;
      if ((r >> 8) % 4 == c.kind && ((r >> 20) & 1u) == c.side) {
        seed = k;
        break;
      }
    }
    Driver d(m);
    d.anim.rng = seed;
    d.run(standing(), 5);
    d.run(tap, 1);
    // Eight airborne frames are enough for the dip weight to reach exactly 1.
    d.run(off, 8);
    ASSERT_EQ(d.anim.dip_kind, c.kind);
    ASSERT_EQ(d.anim.dip, 1.0f) << int(c.kind);
    // Expected foot offsets are in units of this 12-unit lift.
    const float lift = 12.0f;
    const int32_t feet[2] = {FX_L_FOOT, FX_R_FOOT};
    const Vec3 want[2] = {c.left, c.right};
    for (int f = 0; f < 2; ++f) {
      const Vec3 bind = fixture_joint(feet[f], false).at;
      Vec3 at = model_point(m, d.pose, feet[f]);
      if (c.kind == 3) {
        // The twist turns the hips (and the legs with them) about z first.
        const float th = (c.side ? -25.0f : 25.0f) * 3.14159265f / 180.0f;
        // Rotates the foot back by the hip twist so the offsets compare against the untwisted bind
        // positions.
        at = {at.x * std::cos(th) + at.y * std::sin(th), -at.x * std::sin(th) + at.y * std::cos(th), at.z};
      }
      EXPECT_NEAR(at.x, bind.x + want[f].x * lift, 1e-2f) << int(c.kind) << " foot " << f;
      EXPECT_NEAR(at.y, bind.y, 1e-2f) << int(c.kind) << " foot " << f;
      EXPECT_NEAR(at.z, bind.z + want[f].z * lift, 1e-2f) << int(c.kind) << " foot " << f;
    }
    // Yaw from a rotation about z alone: 2 * atan2(z, w), with the quaternion's z and w in entries
    // 2 and 3.
    const float hip_yaw = 2.0f * std::atan2(d.pose.keys[FX_HIPS].rotation[2], d.pose.keys[FX_HIPS].rotation[3]);
    EXPECT_NEAR(hip_yaw * 180.0f / 3.14159265f, c.kind == 3 ? (c.side ? -25.0f : 25.0f) : 0.0f, 1e-3f);
  }
}

TEST(CharacterAnimate, ActionsPlayOnceOverTheUpperBody) {
  // Throw gets no clip so the test can show an action without a clip being ignored.
  const CharacterModel m = role_model({ROLE_THROW});
  Driver d(m);
  CharacterMotion walk = moving(kWalkSpeed, 0);
  d.run(walk, 30);
  // An action starts when action_count changes; reusing the same count later must not start it
  // again.
  walk.action = ROLE_SWING;
  walk.action_count = 1;
  d.run(walk, 50);
  EXPECT_EQ(d.anim.action, ROLE_SWING);
  EXPECT_NEAR(high_tag(d.pose), role_tag(ROLE_SWING), 1e-3f);
  EXPECT_NEAR(low_tag(d.pose), role_tag(ROLE_WALK), 1e-3f) << "the legs keep walking";
  // After 50 frames the swing is 0.5 s in; 60 more take it past its 1 s end, so action returns to
  // 255.
  EXPECT_NEAR(d.pose.keys[kHighMarker].translation.x, 0.5f, 1e-3f);
  d.run(walk, 60);
  EXPECT_EQ(d.anim.action, 255) << "a second of swing is over";
  EXPECT_NEAR(high_tag(d.pose), role_tag(ROLE_WALK), 1e-3f) << "the same counter does not start it again";
  // The weight comes in over 0.03 s for the swing.
  walk.action_count = 2;
  d.run(walk, 1);
  // One frame of a new swing weighs a third because its weight comes in over 0.03 s.
  EXPECT_NEAR(high_tag(d.pose), role_tag(ROLE_WALK) + (role_tag(ROLE_SWING) - role_tag(ROLE_WALK)) / 3.0f, 1e-2f);
  // An action without a clip is ignored.
  walk.action = ROLE_THROW;
  walk.action_count = 3;
  d.run(walk, 1);
  EXPECT_EQ(d.anim.action, 255);
  // Left-handed bodies play the mirrored swing.
  CharacterModel lefty = role_model();
  lefty.clips.push_back(role_clip(lefty, "swing_mirror", 999.0f, 11, false));
  Driver l(lefty);
  CharacterMotion still = standing();
  still.left_handed = 1;
  l.run(still, 5);
  still.action = ROLE_SWING;
  still.action_count = 7;
  l.run(still, 20);
  EXPECT_NEAR(high_tag(l.pose), 999.0f, 1e-3f);
}

TEST(CharacterAnimate, InspectAfterStandingStillWithAnItem) {
  const CharacterModel m = role_model();
  Driver d(m);
  CharacterMotion still = standing();
  still.inspect_ok = 1;
  // With inspect_ok, 7.9 s of standing is not enough and 8.05 s is, so inspect starts between the
  // two.
  d.run(still, 790);
  EXPECT_EQ(d.anim.action, 255);
  d.run(still, 15);
  EXPECT_EQ(d.anim.action, ROLE_INSPECT);
  // Walking off winds it down within a quarter second.
  d.run(moving(kWalkSpeed, 0), 20);
  EXPECT_EQ(d.anim.action, ROLE_INSPECT);
  d.run(moving(kWalkSpeed, 0), 7);
  EXPECT_EQ(d.anim.action, 255);
  // Bare hands never inspect.
  Driver bare(m);
  // Ten seconds of standing without inspect_ok never starts it.
  bare.run(standing(), 1000);
  EXPECT_EQ(bare.anim.action, 255);
}

TEST(CharacterAnimate, LandingReactionEndsWhenTheBodyWalksOn) {
  const CharacterModel m = role_model();
  Driver d(m);
  d.run(standing(), 30);
  CharacterMotion land = standing();
  land.reaction = ROLE_DROP_1;
  land.reaction_count = 1;
  // A reaction with a new count takes over the role and switches the look off while it plays.
  d.run(land, 30);
  EXPECT_EQ(d.anim.reaction, ROLE_DROP_1);
  EXPECT_EQ(d.anim.role, ROLE_DROP_1);
  EXPECT_NEAR(low_tag(d.pose), role_tag(ROLE_DROP_1), 1e-3f);
  EXPECT_EQ(d.anim.look_weight, 0.0f) << "the look is off while it plays";
  // Speed 25 is above the limit of 20, so the next frame ends the reaction with a cross-fade.
  CharacterMotion walk = moving(25, 0);
  walk.reaction = ROLE_DROP_1;
  walk.reaction_count = 1;
  d.run(walk, 1);
  EXPECT_EQ(d.anim.reaction, 255);
  EXPECT_GT(d.anim.fade_left, 0.0f) << "with a cross-fade";
  // Slower than 20 it plays out to its end.
  Driver slow(m);
  slow.run(standing(), 5);
  // Below that limit the reaction runs to the end of its 1 s clip: 0.99 s in it is still on, 1.02
  // s in it is over.
  slow.run(land, 99);
  EXPECT_EQ(slow.anim.reaction, ROLE_DROP_1);
  slow.run(land, 3);
  EXPECT_EQ(slow.anim.reaction, 255);
}

TEST(CharacterAnimate, LegsTurnAndTheLookDragsThem) {
  const CharacterModel m = role_model();
  Driver d(m);
  d.run(standing(), 10);
  EXPECT_EQ(d.anim.body_yaw, 0.0f);
  d.run(moving(kWalkSpeed, 90), 10);
  // Legs turn at 540 degrees a second, so 0.1 s of moving sideways turns the body 54 and leaves
  // the look at -54 against it.
  EXPECT_NEAR(d.anim.body_yaw, 54.0f, 1e-3f) << "540 degrees a second";
  EXPECT_NEAR(d.anim.look_yaw, -54.0f, 1e-3f);

  Driver v(m);
  v.run(standing(), 10);
  CharacterMotion turned = standing();
  turned.yaw = 100.0f;
  turned.pitch = 30.0f;
  // The look reaches only 90 degrees, so a view yaw of 100 drags the body round by the remaining
  // 10; a pitch of 30 gives a look pitch of 27.
  v.run(turned, 1);
  EXPECT_NEAR(v.anim.look_yaw, 90.0f, 1e-3f);
  EXPECT_NEAR(v.anim.body_yaw, 10.0f, 1e-3f);
  EXPECT_NEAR(v.anim.look_pitch, 27.0f, 1e-3f);
  EXPECT_EQ(v.anim.view_yaw, 100.0f);
}

TEST(CharacterAnimate, FrameTimesAreSanitised) {
  const CharacterModel m = role_model();
  CharacterMotion swim = standing();
  swim.water_level = 3;
  struct Case {
    float dt;
    float advance;
  };
  // A dt of 1 s is clamped to 0.25 s; NaN, negative and infinite steps advance nothing.
  const Case cases[] = {{1.0f, 0.25f}, {0.1f, 0.1f}, {NAN, 0.0f}, {-1.0f, 0.0f}, {INFINITY, 0.0f}};
  for (const Case& c : cases) {
    Driver d(m);
    d.run(swim, 1);
    const float before = d.anim.state_time;
    d.run(swim, 1, c.dt);
    EXPECT_NEAR(d.anim.state_time - before, c.advance, 1e-6f) << c.dt;
  }
}

TEST(CharacterAnimate, OnlyIdlePlaysEverywhere) {
  const CharacterModel m = idle_only_model();
  CharacterMotion air = standing();
  air.on_ground = 0;
  CharacterMotion ladder = air;
  ladder.on_ladder = 1;
  CharacterMotion swim = moving(kWalkSpeed, 0);
  swim.water_level = 2;
  CharacterMotion crouch = moving(kWalkSpeed, 90);
  crouch.ducked = 1;
  // Every motion, from running to the ladder and swimming, must fall back to the idle clip when it
  // is the only clip.
  const CharacterMotion motions[] = {standing(), moving(kRunSpeed, 0), moving(kWalkSpeed, 180), crouch, air, ladder, swim};
  for (const CharacterMotion& mo : motions) {
    Driver d(m);
    d.run(mo, 30);
    ASSERT_EQ(d.pose.count, m.joints.size());
    EXPECT_EQ(low_tag(d.pose), role_tag(ROLE_IDLE)) << "state " << int(d.anim.state);
  }
  Driver d(m);
  d.run(standing(), 10);
  CharacterMotion turned = standing();
  turned.yaw = 60;
  d.run(turned, 5);
  EXPECT_GT(d.anim.look_weight, 0.0f);
  // Even with only idle the look turns on, and look plus body yaw reach the view yaw of 60.
  EXPECT_NEAR(d.anim.look_yaw + d.anim.body_yaw, 60.0f, 1e-3f);
  // A model with no clips at all gives the identity pose.
  CharacterModel bare = fixture_skeleton();
  Driver b(bare);
  b.run(moving(kWalkSpeed, 0), 3);
  ASSERT_EQ(b.pose.count, static_cast<uint32_t>(FX_JOINTS));
  EXPECT_EQ(b.pose.keys[FX_HEAD].translation.z, 0.0f);
}

TEST(CharacterAnimate, FeetBelowTheOrigin) {
  const CharacterModel m = role_model();
  CharacterMotion stand = standing();
  CharacterMotion duck = standing();
  duck.ducked = 1;
  CharacterMotion air_ducked = duck;
  air_ducked.on_ground = 0;
  CharacterMotion swim_ducked = air_ducked;
  swim_ducked.water_level = 2;
  CharacterMotion ladder = stand;
  ladder.on_ground = 0;
  ladder.on_ladder = 1;
  CharacterMotion ladder_ground = duck;
  ladder_ground.on_ladder = 1;
  struct Case {
    const char* what;
    CharacterMotion m0, m1;
    float tuck, f, want;
  };
  // Feet sit 36 below the origin standing and 18 ducked on the ground or in water; f mixes the two
  // motions (half way gives 27) and the ladder tuck mixes the same way.
  const Case cases[] = {
      {"standing", stand, stand, 0, 0.5f, 36},
      {"ducked", duck, duck, 0, 0, 18},
      {"ducked in the air without tucking", air_ducked, air_ducked, 0, 0, 36},
      {"ducked in water", swim_ducked, swim_ducked, 0, 0, 18},
      {"half way from standing to ducked", stand, duck, 0, 0.5f, 27},
      {"ladder, no tuck", ladder, ladder, 0, 0, 36},
      {"ladder, full tuck", ladder, ladder, 1, 0, 18},
      {"ladder, half tuck", ladder, ladder, 0.5f, 0, 27},
      {"ducked at the ladder's foot", ladder_ground, ladder_ground, 0, 0, 18},
  };
  for (const Case& c : cases) {
    CharacterAnimator a{};
    a.tuck = c.tuck;
    EXPECT_EQ(character_feet_below(a, c.m0, c.m1, c.f), c.want) << c.what;
  }
  // In the air the feet tuck up only once the air duck shows.
  Driver d(m);
  d.run(air_ducked, 5);
  EXPECT_EQ(character_feet_below(d.anim, air_ducked, air_ducked, 0), 36.0f);
  air_ducked.duck_held = 1;
  d.run(air_ducked, 5);
  EXPECT_EQ(character_feet_below(d.anim, air_ducked, air_ducked, 0), 18.0f);
}

TEST(CharacterAnimate, CrouchAndLadderLowerTheHips) {
  const CharacterModel m = role_model();
  Driver d(m);
  CharacterMotion duck = standing();
  duck.ducked = 1;
  duck.duck_held = 1;
  // Thirty frames of crouch lower the hips by 13; on the ladder with full tuck the drop is 23.
  d.run(duck, 30);
  EXPECT_EQ(d.anim.pelvis_drop, 13.0f);
  CharacterMotion ladder = duck;
  ladder.on_ground = 0;
  ladder.on_ladder = 1;
  d.run(ladder, 30);
  EXPECT_EQ(d.anim.tuck, 1.0f);
  EXPECT_EQ(d.anim.pelvis_drop, 23.0f);
}

}  // namespace
}  // namespace qm::character_animator_test
