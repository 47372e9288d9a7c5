#include "presentation/character_animator.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "presentation/character_mirror.h"
#include "tests/skeleton_fixture.h"

namespace qm {
namespace {

CharacterJoint joint(const char* name, int32_t parent) {
  CharacterJoint j;
  j.name = name;
  j.parent = parent;
  return j;
}

TEST(CharacterAnimatorBind, FindsTheHeadChainLegsAndUpperBody) {
  const CharacterModel m = fixture_skeleton();
  CharacterAnimator a{};
  a.state = 4;
  character_animator_bind(&a, m);
  EXPECT_EQ(a.bound, 1);
  EXPECT_EQ(a.state, 0);
  ASSERT_EQ(a.head_chain_count, 5);
  const uint8_t chain[5] = {FX_SPINE, FX_SPINE1, FX_SPINE2, FX_NECK, FX_HEAD};
  for (int k = 0; k < 5; ++k) EXPECT_EQ(a.head_chain[k], chain[k]) << k;
  EXPECT_EQ(a.spine_count, 3);
  uint64_t upper = 0;
  for (int32_t j : {FX_SPINE, FX_SPINE1, FX_SPINE2, FX_NECK, FX_HEAD, FX_L_HAND, FX_R_HAND}) upper |= uint64_t{1} << j;
  EXPECT_EQ(a.upper_body, upper);
  const uint8_t legs[6] = {FX_L_UPLEG, FX_L_LEG, FX_L_FOOT, FX_R_UPLEG, FX_R_LEG, FX_R_FOOT};
  for (int b = 0; b < 6; ++b) EXPECT_EQ(a.legs[b], legs[b]) << b;
}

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
    ASSERT_EQ(a.head_chain_count, c.chain.size()) << c.what;
    for (size_t k = 0; k < c.chain.size(); ++k) EXPECT_EQ(a.head_chain[k], c.chain[k]) << c.what << " " << k;
    EXPECT_EQ(a.spine_count, c.spine_count) << c.what;
    if (c.chain.empty()) {
      EXPECT_EQ(a.upper_body, 0u) << c.what;
    }
  }
}

TEST(CharacterAnimatorBind, UpperBodyMaskStopsAtJoint63) {
  // 64 joints of a first skeleton, then a second whose spine is joint 65: it
  // has no bit, so the mask stays empty instead of shifting by 65.
  CharacterModel m;
  for (int32_t j = 0; j < 64; ++j) m.joints.push_back(joint(("bone" + std::to_string(j)).c_str(), j - 1));
  m.joints.push_back(joint("hips", -1));
  m.joints.push_back(joint("spine", 64));
  m.joints.push_back(joint("neck", 65));
  m.joints.push_back(joint("head", 66));
  m.joints.push_back(joint("LeftFoot", 64));
  CharacterAnimator a{};
  character_animator_bind(&a, m);
  ASSERT_EQ(a.head_chain_count, 3);
  EXPECT_EQ(a.head_chain[0], 65);
  EXPECT_EQ(a.upper_body, 0u);
  EXPECT_EQ(a.legs[LEG_LEFT_FOOT], kNoBone);  // only the first 64 joints are searched
}

TEST(CharacterAnimatorBind, RolesFindTheirClipsAndLeftHandedCompanions) {
  CharacterModel m = fixture_skeleton();
  for (const char* name : {"idle", "crouch_left", "crouch_right", "swing", "walk"}) m.clips.push_back(fixture_clip(m, name, 2, true));
  CharacterAnimator a{};
  character_animator_bind(&a, m);
  EXPECT_EQ(a.clip[ROLE_IDLE], 0);
  EXPECT_EQ(a.clip[ROLE_SWING], 3);
  EXPECT_EQ(a.clip[ROLE_RUN], -1);
  for (uint32_t r = 0; r < kRoleCount; ++r) EXPECT_EQ(a.mirror_clip[r], -1) << ROLE_NAMES[r];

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
  EXPECT_EQ(idle_role(-2), ROLE_IDLE);
  EXPECT_EQ(idle_role(0), ROLE_IDLE);
  EXPECT_EQ(idle_role(1), ROLE_IDLE_2);
  EXPECT_EQ(idle_role(3), ROLE_IDLE_4);
}

TEST(CharacterRoles, IdlePick) {
  struct Case {
    bool has[4];
    CharacterRole current;
    uint32_t r;
    CharacterRole want;
  };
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

TEST(CharacterRoles, DeathPick) {
  struct Case {
    bool has[4];
    uint32_t r;
    CharacterRole want;
  };
  const Case cases[] = {
      {{false, false, false, false}, 3, ROLE_NONE},     {{true, true, true, true}, 0, ROLE_DEATH_1},
      {{true, true, true, true}, 6, ROLE_DEATH_3},      {{false, true, false, true}, 0, ROLE_DEATH_2},
      {{false, true, false, true}, 3, ROLE_DEATH_4},    {{false, false, true, false}, 0xFFFFFFFFu, ROLE_DEATH_3},
  };
  for (const Case& c : cases) EXPECT_EQ(death_pick(c.has, c.r), c.want) << "r " << c.r;
}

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
  HurtTracker t;
  for (const Frame& f : frames) {
    EXPECT_EQ(hurt_reaction(&t, f.health, f.dead, f.stick_hit, f.may_react, f.fall), f.want) << f.what;
    EXPECT_EQ(t.reactions, f.reactions) << f.what;
    EXPECT_EQ(t.falls, f.falls) << f.what;
    EXPECT_EQ(t.last_health, f.health) << f.what;
  }
}

TEST(CharacterRoles, DropReaction) {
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

}  // namespace
}  // namespace qm
