#include "presentation/character_animator.h"

#include <string>
#include <vector>

namespace qm {

namespace {

constexpr int32_t kNoClip = -1;
// Walking up from the head never collects more than this many joints.
constexpr uint32_t kChainWalkMax = 64;
// Only this many joints have a bit in the upper-body mask and can be legs.
constexpr uint32_t kMaskJoints = 64;

const char* const kLegNames[6] = {"leftupleg", "leftleg", "leftfoot", "rightupleg", "rightleg", "rightfoot"};

std::string lower(const std::string& s) {
  std::string out = s;
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// A parent that isn't an earlier joint counts as none: walks stay finite and
// in range on any model.
int32_t parent_of(const CharacterModel& model, size_t j) {
  const int32_t p = model.joints[j].parent;
  return p >= 0 && static_cast<size_t>(p) < j ? p : -1;
}

int32_t find_head(const CharacterModel& model, const std::vector<std::string>& names) {
  for (size_t j = 0; j < names.size(); ++j) {
    if (names[j] == "head") return static_cast<int32_t>(j);
  }
  std::vector<bool> has_child(names.size(), false);
  for (size_t j = 0; j < names.size(); ++j) {
    const int32_t p = parent_of(model, j);
    if (p >= 0) has_child[p] = true;
  }
  for (size_t j = 0; j < names.size(); ++j) {
    if (has_child[j] && names[j].find("head") != std::string::npos) return static_cast<int32_t>(j);
  }
  return -1;
}

void bind_head_chain(CharacterAnimator* a, const CharacterModel& model, const std::vector<std::string>& names) {
  a->head_chain = {};
  a->head_chain_count = 0;
  a->spine_count = 0;
  const int32_t head = find_head(model, names);
  // The chain is stored in bytes with 255 kept for "none"; ancestors come
  // before the head, so a head that fits means the whole chain fits.
  if (head < 0 || head >= kNoBone || parent_of(model, static_cast<size_t>(head)) < 0) return;
  uint32_t collected = 0;
  uint8_t nearest[kHeadChainMax] = {};
  for (int32_t j = head; j >= 0 && parent_of(model, static_cast<size_t>(j)) >= 0 && collected < kChainWalkMax;
       j = parent_of(model, static_cast<size_t>(j))) {
    if (collected < kHeadChainMax) nearest[collected] = static_cast<uint8_t>(j);
    ++collected;
  }
  const uint32_t kept = collected < kHeadChainMax ? collected : kHeadChainMax;
  for (uint32_t k = 0; k < kept; ++k) a->head_chain[k] = nearest[kept - 1 - k];
  a->head_chain_count = static_cast<uint8_t>(kept);
  for (uint32_t k = 0; k < kept; ++k) {
    const std::string& name = names[a->head_chain[k]];
    if (name.size() < 4 || (name.find("neck") == std::string::npos && name.find("head") == std::string::npos)) {
      a->spine_count = static_cast<uint8_t>(k + 1);
    }
  }
}

uint64_t joint_bit(uint32_t j) { return j < kMaskJoints ? uint64_t{1} << j : 0; }

CharacterRole pick_from(const CharacterRole* roles, uint32_t n, uint32_t index) {
  return n == 0 ? ROLE_NONE : roles[index % n];
}

}  // namespace

const char* character_role_name(CharacterRole role) { return role < kRoleCount ? ROLE_NAMES[role] : ""; }

void character_animator_bind(CharacterAnimator* a, const CharacterModel& model) {
  for (uint32_t r = 0; r < kRoleCount; ++r) {
    a->clip[r] = character_find_clip(model, ROLE_NAMES[r]);
    a->mirror_clip[r] = kNoClip;
  }
  for (uint32_t r = 0; r < kRoleCount; ++r) {
    // A mirrored right step is a left step.
    uint32_t source = r;
    if (r == ROLE_CROUCH_LEFT) source = ROLE_CROUCH_RIGHT;
    if (r == ROLE_CROUCH_RIGHT) source = ROLE_CROUCH_LEFT;
    a->mirror_clip[r] = character_find_clip(model, std::string(ROLE_NAMES[source]) + "_mirror");
  }

  std::vector<std::string> names(model.joints.size());
  for (size_t j = 0; j < names.size(); ++j) names[j] = lower(model.joints[j].name);
  bind_head_chain(a, model, names);

  const uint32_t masked = names.size() < kMaskJoints ? static_cast<uint32_t>(names.size()) : kMaskJoints;
  for (uint32_t b = 0; b < 6; ++b) {
    a->legs[b] = kNoBone;
    for (uint32_t j = 0; j < masked; ++j) {
      if (names[j] == kLegNames[b]) a->legs[b] = static_cast<uint8_t>(j);
    }
  }

  // The top spine joint kept and everything hanging from it. A chain start
  // beyond joint 63 has no bit, and then nothing is marked.
  a->upper_body = 0;
  if (a->head_chain_count > 0) {
    a->upper_body = joint_bit(a->head_chain[0]);
    for (uint32_t j = 0; j < masked; ++j) {
      const int32_t p = model.joints[j].parent;
      if (p >= 0 && static_cast<uint32_t>(p) < kMaskJoints && (a->upper_body & joint_bit(static_cast<uint32_t>(p)))) {
        a->upper_body |= joint_bit(j);
      }
    }
  }

  a->bound = 1;
  a->state = 0;
}

CharacterRole idle_role(int variant) {
  return variant <= 0 ? ROLE_IDLE : static_cast<CharacterRole>(ROLE_IDLE_2 + (variant - 1));
}

CharacterRole idle_pick(const bool* has, CharacterRole current, uint32_t r) {
  if ((r & 1u) == 0) return ROLE_IDLE;
  CharacterRole candidates[3];
  uint32_t n = 0;
  for (uint32_t k = 1; k <= 3; ++k) {
    const CharacterRole role = static_cast<CharacterRole>(ROLE_IDLE_2 + (k - 1));
    if (has[k] && role != current) candidates[n++] = role;
  }
  return n == 0 ? ROLE_IDLE : candidates[(r >> 1) % n];
}

CharacterRole death_pick(const bool* has, uint32_t r) {
  CharacterRole candidates[4];
  uint32_t n = 0;
  for (uint32_t k = 0; k < 4; ++k) {
    if (has[k]) candidates[n++] = static_cast<CharacterRole>(ROLE_DEATH_1 + k);
  }
  return pick_from(candidates, n, r);
}

CharacterRole hurt_reaction(HurtTracker* t, float health, bool dead, bool stick_hit, bool may_react, bool fall) {
  CharacterRole result = ROLE_NONE;
  const bool hit = t->last_health >= 0.0f && health < t->last_health - 0.01f;
  if (hit && !dead) {
    if (fall) ++t->falls;
    if (stick_hit && may_react) {
      result = static_cast<CharacterRole>(ROLE_HURT_1 + t->reactions % 4);
      ++t->reactions;
    }
  }
  t->last_health = health;
  return result;
}

uint32_t drop_reaction(const int32_t* clips, bool still, uint32_t r) {
  auto gather = [clips](CharacterRole first, CharacterRole last, CharacterRole* into, uint32_t n) {
    for (uint32_t role = first; role <= last; ++role) {
      if (clips[role] >= 0) into[n++] = static_cast<CharacterRole>(role);
    }
    return n;
  };
  CharacterRole light = ROLE_NONE, hard = ROLE_NONE;
  if (still) {
    CharacterRole lands[3];
    const uint32_t n = gather(ROLE_LAND_1, ROLE_LAND_3, lands, 0);
    light = pick_from(lands, n, r);
  }
  if (light == ROLE_NONE) {
    CharacterRole hurts[8];
    uint32_t n = gather(ROLE_HURT_1, ROLE_HURT_4, hurts, 0);
    n = gather(ROLE_DROP_1, ROLE_DROP_4, hurts, n);
    hard = pick_from(hurts, n, r >> 4);
  }
  CharacterRole limps[5];
  const uint32_t n = gather(ROLE_LIMP_1, ROLE_LIMP_5, limps, 0);
  const CharacterRole limp = pick_from(limps, n, r >> 12);
  return uint32_t{light} | uint32_t{hard} << 8 | uint32_t{limp} << 16;
}

}  // namespace qm
