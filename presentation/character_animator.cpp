/*
 * Drives a skinned character's pose one frame at a time from its movement, reading and writing a
 * single CharacterAnimator that persists between frames. character_animator_bind matches roles to
 * clips by name and finds the head chain, the six leg joints and an upper-body mask.
 * character_animate then picks a movement state and samples its clip, lets a reaction replace the
 * pose, and cross-fades from a snapshot of the previous frame. It then bends the legs or hips for
 * a crouch dip, saves the result as last_pose, and only afterwards layers an action on the upper
 * body and turns the body, head and eyes. The free pickers below choose idle, death, hurt, landing
 * and limp roles from a caller's random bits, and the feet helpers report how far the feet sit
 * below the origin.
 */
#include "presentation/character_animator.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/draw_math.h"
#include "core/text.h"
#include "sim/move_state.h"

namespace qm {

namespace {

// Clip index for "no clip"; resolve returns it only when the model has no clips at all.
constexpr int32_t kNoClip = -1;
// An action or reaction slot with nothing playing.
constexpr uint8_t kNoRole = 255;
// Walking up from the head never collects more than this many joints.
constexpr uint32_t kChainWalkMax = 64;
// Only this many joints have a bit in the upper-body mask and can be legs.
constexpr uint32_t kMaskJoints = 64;

// Order matters: legs[b] takes the joint named kLegNames[b], and the dip code reads each side as
// upper leg, knee, foot at side * 3 + 0, 1, 2.
const char* const kLegNames[6] = {"leftupleg", "leftleg", "leftfoot", "rightupleg", "rightleg", "rightfoot"};

// A parent that isn't an earlier joint counts as none: walks stay finite and
// in range on any model.
int32_t parent_of(const CharacterModel& model, size_t j) {
  const int32_t p = model.joints[j].parent;
  return p >= 0 && static_cast<size_t>(p) < j ? p : -1;
}

// Names arrive lowercased from character_animator_bind. An exact "head" wins. Otherwise the first
// joint that contains "head" and has a child is used, so an end joint such as a head tip is passed
// over. Returns -1 when neither exists.
int32_t find_head(const CharacterModel& model, const std::vector<std::string>& names) {
  for (size_t j = 0; j < names.size(); ++j) {
    if (names[j] == "head") return static_cast<int32_t>(j);
  }
  // Children are found through parent_of, so a parent listed after its child marks nothing.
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

// Fills head_chain from the topmost collected ancestor down to the head, and sets spine_count. A
// head without a parent leaves both counts at zero.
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
  // The walk stops at the first joint whose parent is none, so the root never enters the chain.
  // Its top entry is then a direct child of the root, unless the chain was cut short.
  for (int32_t j = head; j >= 0 && parent_of(model, static_cast<size_t>(j)) >= 0 && collected < kChainWalkMax;
       j = parent_of(model, static_cast<size_t>(j))) {
    // Only the kHeadChainMax joints nearest the head are stored; collected keeps counting past
    // them.
    if (collected < kHeadChainMax) nearest[collected] = static_cast<uint8_t>(j);
    ++collected;
  }
  const uint32_t kept = collected < kHeadChainMax ? collected : kHeadChainMax;
  // Reversed so index 0 is the joint farthest from the head. Example: root 0, spine 1, neck 2,
  // head 3 collects {3, 2, 1} and stores {1, 2, 3}.
  for (uint32_t k = 0; k < kept; ++k) a->head_chain[k] = nearest[kept - 1 - k];
  a->head_chain_count = static_cast<uint8_t>(kept);
  // spine_count is one past the last entry whose name is shorter than four characters or contains
  // neither "neck" nor "head". In the example above "spine" at index 0 gives a count of 1.
  for (uint32_t k = 0; k < kept; ++k) {
    const std::string& name = names[a->head_chain[k]];
    if (name.size() < 4 || (name.find("neck") == std::string::npos && name.find("head") == std::string::npos)) {
      a->spine_count = static_cast<uint8_t>(k + 1);
    }
  }
}

// Joints at 64 and above get no bit, so they can never join the upper-body mask.
uint64_t joint_bit(uint32_t j) { return j < kMaskJoints ? uint64_t{1} << j : 0; }

// Wraps the index, e.g. n = 3 and index 7 gives roles[1]; an empty list gives ROLE_NONE.
CharacterRole pick_from(const CharacterRole* roles, uint32_t n, uint32_t index) {
  return n == 0 ? ROLE_NONE : roles[index % n];
}

// ---- the per-frame animator ----

// One ulp above 180 / kPi (kDeg): kept, so the move yaw stays bit for bit.
constexpr float kDegPerRad = 57.29578f;
// dt is cut to this, so a long stall advances every timer by at most a quarter second.
constexpr float kAnimatorLongestFrame = 0.25f;  // seconds; a hitch plays as this
constexpr float kMovingSpeed = 10.0f;   // units a second
constexpr float kStillSpeed = 1.0f;     // below it the idle variants rotate
constexpr float kReactionSpeed = 20.0f;  // a landing reaction stops above it
constexpr float kTuckTime = 0.15f;      // seconds of the ladder tuck and the hip drop
// Added to s.ladder_tuck to give the pelvis drop at full ladder tuck.
constexpr float kLadderTuckBase = 18.0f;
// A dip falls from 1 to 0 in this many seconds once it is no longer driven.
constexpr float kDipDecayTime = 0.04f;
constexpr float kDipRise = 0.05f;  // seconds up, the held top, and down of a dip
constexpr float kDipTop = 0.1f;
constexpr float kDipFall = 0.08f;
constexpr float kDuckedDropTime = 0.1f;  // ducked this long and the hips sink
// An interrupted inspect jumps to this many seconds before its end and plays out from there.
constexpr float kInspectWindDown = 0.25f;
constexpr float kJumpKick = 100.0f;  // units a second of vz that count as a new jump

// Stored in a->state. ST_NONE only follows a bind, and a change away from it never starts a fade.
enum AnimState : uint8_t {
  ST_NONE = 0,
  ST_GROUND = 1,
  ST_BACK = 2,
  ST_CROUCH = 3,
  ST_JUMP = 4,
  ST_FALL = 5,
  ST_LADDER = 6,
  ST_SWIM = 7,
  ST_AIR_DUCK = 8,
};

// Feet of a crouch dip, in units of the lift: leading foot up and forward,
// then the other foot's.
constexpr float DIP_FEET[4][2][2] = {
    {{0.0f, 0.0f}, {0.0f, 0.0f}},     // crouch
    {{1.0f, 0.0f}, {1.0f, 0.0f}},     // tuck
    {{1.35f, 0.4f}, {0.45f, -0.9f}},  // skip
    {{0.5f, 0.0f}, {0.5f, 0.0f}},     // twist
};

float clamp01(float x) { return x < 0.0f ? 0.0f : (x > 1.0f ? 1.0f : x); }

// Maps any angle into (-180, 180]. std::fmod keeps the sign of x, so 270 gives -90 and -190 gives
// 170.
float angle_wrap180(float x) {
  float r = std::fmod(x, 360.0f);
  if (r > 180.0f) {
    r -= 360.0f;
  } else if (r <= -180.0f) {
    r += 360.0f;
  }
  return r;
}

// A 32-bit linear congruential step; the callers read bits 8 and up, whose cycles are longer than
// those of the low bits.
void rng_step(CharacterAnimator* a) { a->rng = a->rng * 1664525u + 1013904223u; }

uint32_t pose_joints(const CharacterModel& m) {
  return static_cast<uint32_t>(std::min<size_t>(m.joints.size(), kPoseMaxJoints));
}

// The clip a role plays: its left-handed companion, its own, idle, the
// model's first clip, or none (-1).
int32_t resolve(const CharacterAnimator& a, const CharacterModel& m, uint32_t role) {
  // Any role outside the table goes straight to the idle fallback. The mirror clip is chosen only
  // while the motion says left-handed.
  if (role < kRoleCount) {
    if (a.left_handed && a.mirror_clip[role] >= 0) return a.mirror_clip[role];
    if (a.clip[role] >= 0) return a.clip[role];
  }
  if (a.clip[ROLE_IDLE] >= 0) return a.clip[ROLE_IDLE];
  return m.clips.empty() ? kNoClip : 0;
}

// Zero when there is no clip. It is used where a zero length must end something at once: the jump
// state and reactions.
float raw_duration(const CharacterModel& m, int32_t clip) {
  return clip < 0 ? 0.0f : character_clip_duration(m.clips[static_cast<size_t>(clip)]);
}

// Durations that divide: a clip without one lasts a second.
float dur(const CharacterModel& m, int32_t clip) {
  const float d = raw_duration(m, clip);
  return d > 0.0f ? d : 1.0f;
}

// Zero for no clip, and callers treat any value that is not positive as "the clip has no speed of
// its own".
float clip_speed(const CharacterModel& m, int32_t clip) {
  return clip < 0 ? 0.0f : m.clips[static_cast<size_t>(clip)].speed;
}

// With no clip the pose gets default keys for up to kPoseMaxJoints joints, so callers always
// receive a pose with a count.
void sample(const CharacterModel& m, int32_t clip, float t, CharacterPose* out) {
  if (clip >= 0) {
    character_sample(m, m.clips[static_cast<size_t>(clip)], t, out);
    return;
  }
  out->count = pose_joints(m);
  for (uint32_t j = 0; j < out->count; ++j) out->keys[j] = CharacterKey{};
}

// The snapshot is last_pose, which is the previous frame's output before the action layer.
// fade_time keeps the full length, so the blend can be measured as a fraction of it.
void fade_start(CharacterAnimator* a, const CharacterAnimSettings& s) {
  a->snapshot = a->last_pose;
  a->fade_left = s.blend;
  a->fade_time = s.blend;
}

// The legs a dip may lift: all six bones, each foot under its leg and each
// leg under its upper leg.
bool dip_legs_ok(const CharacterAnimator& a, const CharacterModel& m) {
  for (uint8_t b : a.legs) {
    if (b == kNoBone) return false;
  }
  const size_t n = m.joints.size();
  // Both feet are checked against the joint count before their parents are read; the knee and
  // upper-leg indices are then taken as parent values and checked by equality.
  if (a.legs[LEG_LEFT_FOOT] >= n || a.legs[LEG_RIGHT_FOOT] >= n) return false;
  for (int side = 0; side < 2; ++side) {
    const int base = side * 3;
    if (m.joints[a.legs[base + 2]].parent != a.legs[base + 1]) return false;
    if (m.joints[a.legs[base + 1]].parent != a.legs[base]) return false;
  }
  return true;
}

// The pelvis a twist dip swings, -1 when the skeleton has none fit for it:
// both upper legs and the first spine joint hang from it.
int32_t dip_pelvis(const CharacterAnimator& a, const CharacterModel& m) {
  if (!dip_legs_ok(a, m) || a.head_chain_count == 0) return -1;
  const int32_t pelvis = m.joints[a.legs[LEG_LEFT_UP]].parent;
  if (pelvis < 0 || m.joints[a.legs[LEG_RIGHT_UP]].parent != pelvis) return -1;
  // The top of the head chain must hang from the same joint as both upper legs, which is what lets
  // dip_twist write its key relative to the pelvis.
  if (a.head_chain[0] >= m.joints.size() || m.joints[a.head_chain[0]].parent != pelvis) return -1;
  return pelvis;
}

// Kind 0, the plain crouch, is always a candidate. A positive lift with usable legs adds kinds 1
// and 2, and a positive twist with a usable pelvis adds kind 3. With only kind 0 available the
// generator is not stepped and dip_kind stays as the caller set it. Example: lift and twist both
// usable gives n = 4, and (rng >> 8) % 4 picks the kind.
void dip_draw(CharacterAnimator* a, const CharacterModel& m, const CharacterAnimSettings& s) {
  uint8_t candidates[4] = {0};
  uint32_t n = 1;
  if (s.dip_lift > 0.0f && dip_legs_ok(*a, m)) {
    candidates[n++] = 1;
    candidates[n++] = 2;
  }
  if (s.dip_twist > 0.0f && dip_pelvis(*a, m) >= 0) candidates[n++] = 3;
  if (n < 2) return;
  rng_step(a);
  a->dip_kind = candidates[(a->rng >> 8) % n];
  // Bit 20 chooses which foot leads, and the sign of a twist.
  a->dip_side = static_cast<uint8_t>((a->rng >> 20) & 1u);
}

// ---- rotations in model space, as the 3x3 part of a PropInstance ----

PropInstance rot_z(float degrees) {
  // Rotations are written into the 3x3 of a row-major 4-wide matrix (index row * 4 + col); other
  // entries keep a default PropInstance, which this code uses as the identity.
  const float r = degrees * kRad, c = std::cos(r), s = std::sin(r);
  PropInstance m;
  m.m[0] = c;
  m.m[1] = -s;
  m.m[4] = s;
  m.m[5] = c;
  return m;
}

PropInstance rot_x(float degrees) {
  const float r = degrees * kRad, c = std::cos(r), s = std::sin(r);
  PropInstance m;
  m.m[5] = c;
  m.m[6] = -s;
  m.m[9] = s;
  m.m[10] = c;
  return m;
}

// Rotation only: the inverse of an orthonormal 3x3 is its transpose.
PropInstance rot_inverse(const PropInstance& r) {
  // Only the 3x3 block is transposed; translation stays at its default.
  PropInstance t;
  for (int row = 0; row < 3; ++row) {
    for (int col = 0; col < 3; ++col) t.m[row * 4 + col] = r.m[col * 4 + row];
  }
  return t;
}

// Zeroing the translation column lets products of these matrices compose orientation alone.
PropInstance rot_only(const PropInstance& m) {
  PropInstance r = m;
  r.m[3] = r.m[7] = r.m[11] = 0.0f;
  return r;
}

// Only the rotation of the key changes; its translation and any other fields are left as sampled.
void set_key_rotation(const PropInstance& r, CharacterKey* key) {
  float q[4];
  matrix_quat(r, q);
  key->rotation = {q[0], q[1], q[2], q[3]};
}

// Plain 3-vector used by the leg solve.
struct P3 {
  float x = 0.0f, y = 0.0f, z = 0.0f;
};
P3 operator+(P3 a, P3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
P3 operator-(P3 a, P3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
P3 operator*(P3 a, float k) { return {a.x * k, a.y * k, a.z * k}; }
float p3_dot(P3 a, P3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
P3 p3_cross(P3 a, P3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
float p3_length(P3 a) { return std::sqrt(p3_dot(a, a)); }
// Translation sits in the last column of each of the first three rows.
P3 position(const PropInstance& m) { return {m.m[3], m.m[7], m.m[11]}; }
// Multiplies by the 3x3 only, ignoring translation.
P3 apply(const PropInstance& r, P3 v) {
  return {r.m[0] * v.x + r.m[1] * v.y + r.m[2] * v.z, r.m[4] * v.x + r.m[5] * v.y + r.m[6] * v.z,
          r.m[8] * v.x + r.m[9] * v.y + r.m[10] * v.z};
}

// Turning unit u onto unit v about u x v (Rodrigues); the identity when they
// are (nearly) parallel.
PropInstance turn_onto(P3 u, P3 v) {
  // For unit u and v the cross product's length is the sine of the angle, and atan2 with the dot
  // product gives the angle in [0, pi] without an acos near the ends. The matrix is cI + t kk^T +
  // s[k]x. Opposite vectors also have a near-zero cross product and get the identity.
  const P3 axis = p3_cross(u, v);
  const float sine = p3_length(axis);
  if (sine < 1e-6f) return PropInstance{};
  const P3 k = axis * (1.0f / sine);
  const float angle = std::atan2(sine, p3_dot(u, v));
  const float c = std::cos(angle), s = std::sin(angle), t = 1.0f - c;
  PropInstance r;
  r.m[0] = c + k.x * k.x * t;
  r.m[1] = k.x * k.y * t - k.z * s;
  r.m[2] = k.x * k.z * t + k.y * s;
  r.m[4] = k.y * k.x * t + k.z * s;
  r.m[5] = c + k.y * k.y * t;
  r.m[6] = k.y * k.z * t - k.x * s;
  r.m[8] = k.z * k.x * t - k.y * s;
  r.m[9] = k.z * k.y * t + k.x * s;
  r.m[10] = c + k.z * k.z * t;
  return r;
}

// Model-space matrices of the pose's joints (no placement).
void model_space(const CharacterModel& m, const CharacterPose& pose, PropInstance* world) {
  // Parents must come before children. A parent index that is not earlier is treated as none, as
  // in parent_of. Only pose.count entries are written.
  for (uint32_t i = 0; i < pose.count; ++i) {
    const int32_t p = m.joints[i].parent;
    const PropInstance local = character_key_matrix(pose.keys[i]);
    world[i] = p >= 0 && static_cast<uint32_t>(p) < i ? affine_multiply(world[p], local) : local;
  }
}

// Identity for a root. Used to turn a model-space rotation back into a local key: local =
// inverse(parent) * model.
PropInstance parent_rotation(const CharacterModel& m, const PropInstance* world, uint32_t j) {
  const int32_t p = m.joints[j].parent;
  return p >= 0 && static_cast<uint32_t>(p) < j ? rot_only(world[p]) : PropInstance{};
}

// The hips swing by theta and the chest turns back to 0.3 theta with a
// slight roll; translations stay.
void dip_twist(const CharacterAnimator& a, const CharacterModel& m, uint32_t pelvis, float theta,
               CharacterPose* pose) {
  PropInstance world[kPoseMaxJoints];
  model_space(m, *pose, world);
  const uint32_t chest = a.head_chain[0];
  // The pelvis spins about model z by theta. The chest is given model yaw 0.3 theta plus a roll of
  // -theta/4 about x, so relative to the pelvis it turns back by 0.7 theta. Example: theta 20
  // gives pelvis 20, chest 6 and roll -5 degrees.
  const PropInstance pelvis_rot = affine_multiply(rot_z(theta), rot_only(world[pelvis]));
  const PropInstance chest_rot =
      affine_multiply(affine_multiply(rot_x(-theta * 0.25f), rot_z(0.3f * theta)), rot_only(world[chest]));
  set_key_rotation(affine_multiply(rot_inverse(parent_rotation(m, world, pelvis)), pelvis_rot), &pose->keys[pelvis]);
  // The chest's parent is the pelvis (dip_pelvis checked it), so its local key is relative to the
  // new pelvis rotation.
  set_key_rotation(affine_multiply(rot_inverse(pelvis_rot), chest_rot), &pose->keys[chest]);
}

// Lifts one foot by `offset` (model space) and bends its leg to reach it;
// the foot keeps its orientation. Degenerate legs stay as they are.
void dip_leg(const CharacterModel& m, uint32_t hip, uint32_t knee, uint32_t foot, P3 offset, CharacterPose* pose) {
  PropInstance world[kPoseMaxJoints];
  model_space(m, *pose, world);
  const P3 h = position(world[hip]), k0 = position(world[knee]), f0 = position(world[foot]);
  const P3 target = f0 + offset;
  // Thigh and shin lengths come from the current pose, so the bent leg keeps its bone lengths.
  const float l1 = p3_length(k0 - h), l2 = p3_length(f0 - k0);
  const P3 d = target - h;
  const float dl = p3_length(d);
  if (l1 < 0.001f || l2 < 0.001f || dl < 0.001f) return;
  const P3 dn = d * (1.0f / dl);
  const float d0 = std::max(p3_length(f0 - h), 0.001f);
  // e is the knee's offset at right angles to the hip-to-foot line: the way the knee already
  // bends.
  P3 e = (k0 - h) - (f0 - h) * (p3_dot(k0 - h, f0 - h) / (d0 * d0));
  // A straight leg has no bend of its own: knees go forward.
  if (p3_length(e) < 0.001f) e = {1.0f, 0.0f, 0.0f};
  // Made perpendicular to the new hip-to-target direction so the knee moves out from the new line.
  e = e - dn * p3_dot(dn, e);
  const float el = p3_length(e);
  if (el < 1e-4f) return;
  // Clamped so a triangle with sides l1, l2 and reach always exists; an out-of-reach target is met
  // only as far as the leg allows.
  const float reach = clamp_range(dl, std::fabs(l1 - l2) + 0.01f, l1 + l2 - 0.01f);
  // Law of cosines: along is how far down the hip-to-target line the knee projects, and out is its
  // height off that line. Example l1 = l2 = 10, reach 16: along = 256 / 32 = 8, out = sqrt(100 -
  // 64) = 6.
  const float along = (l1 * l1 - l2 * l2 + reach * reach) / (2.0f * reach);
  const float out = std::sqrt(std::max(0.0f, l1 * l1 - along * along));
  const P3 k = h + dn * along + e * (out / el);
  const P3 reached = h + dn * reach;

  // r1 swings the thigh onto the new knee. r2 then swings the already swung shin onto the new
  // knee-to-foot direction.
  const PropInstance r1 = turn_onto((k0 - h) * (1.0f / l1), (k - h) * (1.0f / l1));
  const P3 shin = reached - k;
  const PropInstance r2 =
      turn_onto(apply(r1, (f0 - k0) * (1.0f / l2)), shin * (1.0f / std::max(p3_length(shin), 1e-4f)));
  const PropInstance hip_rot = affine_multiply(r1, rot_only(world[hip]));
  const PropInstance knee_rot = affine_multiply(affine_multiply(r2, r1), rot_only(world[knee]));
  set_key_rotation(affine_multiply(rot_inverse(parent_rotation(m, world, hip)), hip_rot), &pose->keys[hip]);
  set_key_rotation(affine_multiply(rot_inverse(hip_rot), knee_rot), &pose->keys[knee]);
  // The foot's local key is rebuilt against the new knee, so its model-space orientation is
  // unchanged. The hip, knee and foot keys are local only because dip_legs_ok checked that each
  // hangs from the one before.
  set_key_rotation(affine_multiply(rot_inverse(knee_rot), rot_only(world[foot])), &pose->keys[foot]);
}

void dip_pose(const CharacterAnimator& a, const CharacterModel& m, const CharacterAnimSettings& s,
              CharacterPose* pose) {
  if (a.dip_kind == 3) {
    const int32_t pelvis = dip_pelvis(a, m);
    // The pelvis and chest must lie inside the pose, since model_space only filled that many
    // entries.
    if (pelvis >= 0 && static_cast<uint32_t>(pelvis) < pose->count && a.head_chain[0] < pose->count) {
      const float theta = a.dip * std::max(s.dip_twist, 0.0f) * (a.dip_side == 1 ? -1.0f : 1.0f);
      dip_twist(a, m, static_cast<uint32_t>(pelvis), theta, pose);
    }
  }
  // Kind 3 also lifts both feet by half the lift after twisting, per its DIP_FEET row.
  const float lift = a.dip * std::max(s.dip_lift, 0.0f);
  const float* lead = DIP_FEET[a.dip_kind][0];
  const float* other = DIP_FEET[a.dip_kind][1];
  for (int side = 0; side < 2; ++side) {
    // The left leg takes the lead row when dip_side is 0, the right one when it is 1.
    const float* row = (side == 0) == (a.dip_side == 0) ? lead : other;
    // Row index 0 is the rise (z) and index 1 the forward shift (x). Example: skip with lift 10 at
    // dip 1 moves the lead foot by (4, 0, 13.5) and the other by (-9, 0, 4.5).
    const P3 offset = {row[1] * lift, 0.0f, row[0] * lift};
    if (offset.x == 0.0f && offset.z == 0.0f) continue;
    const uint8_t hip = a.legs[side * 3], knee = a.legs[side * 3 + 1], foot = a.legs[side * 3 + 2];
    if (hip >= pose->count || knee >= pose->count || foot >= pose->count) continue;
    dip_leg(m, hip, knee, foot, offset, pose);
  }
}

// Speed-driven playback: the clip's own speed, or the body's when it has none.
float playback(float speed, float clip_k, float maxrate) {
  // Rate is body speed over clip speed, capped at maxrate. Example: clip 100, body 150, cap 2
  // gives 1.5. A clip without speed plays at 1 (still capped), and at zero body speed it stops.
  const float k = clip_k > 0.0f ? clip_k : (speed > 0.0f ? speed : 1.0f);
  return std::min(maxrate, speed / k);
}

// Per-frame inputs derived once in character_animate; yaws are in degrees.
struct FrameIn {
  float dt = 0.0f;
  float speed = 0.0f;
  float maxrate = 1.0f;
  bool moving = false;
  float move_yaw = 0.0f;
  bool limping = false;
};

// The walk/run/idle mix of the ground state into *out.
void sample_ground(CharacterAnimator* a, const CharacterModel& m, const CharacterAnimSettings& s, const FrameIn& in,
                   CharacterPose* out) {
  // When still and the current idle has played through, a new idle variant is drawn. A change
  // fades from the last frame.
  if (in.speed < kStillSpeed && a->idle_time >= dur(m, resolve(*a, m, a->idle_variant))) {
    rng_step(a);
    // The base idle is always available; variants 1 to 3 only if their clips exist.
    bool has[4] = {true, false, false, false};
    for (int k = 1; k <= 3; ++k) has[k] = a->clip[idle_role(k)] >= 0;
    const CharacterRole next =
        idle_pick(has, static_cast<CharacterRole>(a->idle_variant), a->rng >> 8);
    if (next != a->idle_variant) fade_start(a, s);
    a->idle_variant = next;
    a->idle_time = 0.0f;
  }
  const uint32_t walk_role = in.limping ? uint32_t{a->limp} : uint32_t{ROLE_WALK};
  const uint32_t run_role = in.limping ? uint32_t{a->limp} : uint32_t{ROLE_RUN};
  const int32_t w = resolve(*a, m, walk_role);
  const int32_t r = resolve(*a, m, run_role);
  const float ws = clip_speed(m, w), rs = clip_speed(m, r);
  // Walk and run speeds fall back to 1 and run is never slower than walk. When limping both roles
  // are the limp clip, so b stays 0.
  const float vw = ws > 0.0f ? ws : 1.0f;
  const float vr = rs > 0.0f ? std::max(rs, vw) : vw;
  // b is how far the speed sits between walk and run speed. Example: walk 100, run 250, speed 175
  // gives b = 0.5.
  const float b = vr > vw ? clamp01((in.speed - vw) / (vr - vw)) : 0.0f;
  const float v = vw + (vr - vw) * b;
  const float dw = dur(m, w), dr = dur(m, r);
  // The blended cycle length, so at any speed between the two clips one phase step is one stride
  // of the mix.
  const float cycle = dw + b * (dr - dw);
  a->phase += in.dt * std::min(in.maxrate, in.speed / v) / cycle;
  // phase never goes negative, so trunc wraps it into [0, 1).
  a->phase = a->phase - std::trunc(a->phase);
  a->idle_time += in.dt;

  CharacterPose moving;
  // Walk and run are sampled at the same phase, so their feet stay in step when blended.
  sample(m, w, a->phase * dw, &moving);
  if (b > 0.0f) {
    CharacterPose run;
    sample(m, r, a->phase * dr, &run);
    character_blend(moving, run, b, &moving);
  }
  sample(m, resolve(*a, m, a->idle_variant), a->idle_time, out);
  // The idle gives way to movement as speed nears walk speed; at half walk speed the mix is half
  // idle.
  const float mw = clamp01(in.speed / vw);
  character_blend(*out, moving, mw, out);
  if (mw < 0.5f) {
    a->role = ROLE_IDLE;
  } else if (in.limping) {
    a->role = a->limp;
  } else {
    a->role = b < 0.5f ? ROLE_WALK : ROLE_RUN;
  }
}

// A clip timed by the body's speed over the clip's.
void sample_paced(CharacterAnimator* a, const CharacterModel& m, const FrameIn& in, uint32_t role,
                  CharacterPose* out) {
  // state_time is not wrapped here; sample is handed the running time.
  const int32_t c = resolve(*a, m, role);
  a->state_time += in.dt * playback(in.speed, clip_speed(m, c), in.maxrate);
  sample(m, c, a->state_time, out);
  a->role = static_cast<uint8_t>(role);
}

void sample_timed(CharacterAnimator* a, const CharacterModel& m, const FrameIn& in, uint32_t role,
                  CharacterPose* out) {
  a->state_time += in.dt;
  sample(m, resolve(*a, m, role), a->state_time, out);
  a->role = static_cast<uint8_t>(role);
}

void sample_state(CharacterAnimator* a, const CharacterModel& m, const CharacterMotion& mo,
                  const CharacterAnimSettings& s, const FrameIn& in, CharacterPose* out) {
  switch (a->state) {
    case ST_GROUND:
      sample_ground(a, m, s, in, out);
      break;
    case ST_BACK:
      // The limp's backward clip is used only when it exists; otherwise the normal back walk plays
      // even while limping.
      sample_paced(a, m, in, in.limping && a->clip[ROLE_LIMP_BACK] >= 0 ? ROLE_LIMP_BACK : ROLE_WALK_BACK, out);
      break;
    case ST_CROUCH:
      // The crouch variant from choose_state offsets the role from ROLE_CROUCH_FORWARD.
      sample_paced(a, m, in, ROLE_CROUCH_FORWARD + a->variant, out);
      break;
    case ST_JUMP:
      sample_timed(a, m, in, ROLE_JUMP, out);
      break;
    case ST_FALL:
      sample_timed(a, m, in, ROLE_FALL, out);
      break;
    case ST_LADDER:
      if (a->variant == 1) {
        // The ladder top is held as a still frame at time 0.
        sample(m, resolve(*a, m, ROLE_LADDER_TOP), 0.0f, out);
        a->role = ROLE_LADDER_TOP;
      } else {
        const int32_t c = resolve(*a, m, ROLE_LADDER);
        const float ks = clip_speed(m, c);
        // Climbing down plays the climb backwards.
        a->state_time += in.dt * clamp_range(mo.velocity.z / (ks > 0.0f ? ks : 1.0f), -in.maxrate, in.maxrate);
        sample(m, c, a->state_time, out);
        a->role = ROLE_LADDER;
      }
      break;
    case ST_SWIM:
      if (a->variant == 1) {
        sample_paced(a, m, in, ROLE_SWIM, out);
      } else {
        sample_timed(a, m, in, ROLE_SWIM_IDLE, out);
      }
      break;
    // Serves the air-duck state.
    default:
      sample_timed(a, m, in, ROLE_AIR_DUCK, out);
      break;
  }
}

// Picks this frame's state and variant; returns whether the crouch was just
// entered.
bool choose_state(CharacterAnimator* a, const CharacterModel& m, const CharacterMotion& mo,
                  const CharacterAnimSettings& s, const FrameIn& in, bool jump_start, bool held_long, float d,
                  uint8_t* state, uint8_t* variant) {
  // Priority runs ladder, deep water (level 2 and up), airborne, crouch, and then ground or
  // backward on the ground.
  const uint8_t old = a->state;
  *variant = 0;
  if (mo.on_ladder) {
    *state = ST_LADDER;
    *variant = mo.ladder_top && a->clip[ROLE_LADDER_TOP] >= 0 ? 1 : 0;
  } else if (mo.water_level >= 2) {
    *state = ST_SWIM;
    *variant = in.moving ? 1 : 0;
  } else if (!mo.on_ground) {
    // A jump lasts while jump_start holds or until the jump clip's length has passed; with no jump
    // clip that length is zero and the next frame falls.
    if (mo.ducked && held_long) {
      *state = ST_AIR_DUCK;
    } else if (jump_start ||
               (old == ST_JUMP && a->state_time < raw_duration(m, resolve(*a, m, ROLE_JUMP)))) {
      *state = ST_JUMP;
    } else {
      *state = ST_FALL;
    }
  } else if (mo.ducked || mo.ducking == 1) {
    *state = ST_CROUCH;
    // Standing still in a crouch keeps the last direction, so stopping does not snap to the
    // forward step.
    if (!in.moving) {
      *variant = old == ST_CROUCH ? a->variant : 0;
    } else if (d > -45.0f && d <= 45.0f) {
      *variant = 0;
    } else if (d > 45.0f && d <= 135.0f) {
      *variant = 2;
    } else if (d > -135.0f && d <= -45.0f) {
      *variant = 3;
    } else {
      *variant = 1;
    }
    // Entering from anything but a crouch or an air duck resets the hold and the dip and draws a
    // new dip kind. Returning true keeps the hold from ticking down on this same frame.
    if (old != ST_CROUCH && old != ST_AIR_DUCK) {
      a->crouch_hold = std::max(s.duck_hold, 0.0f);
      a->dip_kind = 0;
      a->dip_time = 0.0f;
      a->dip = 0.0f;
      dip_draw(a, m, s);
      return true;
    }
  } else if (!in.moving) {
    *state = ST_GROUND;
  } else {
    // Hysteresis: backward starts beyond 110 degrees but holds until below 90. Example: d = 100
    // stays backward if already so, else ground.
    const float ad = std::fabs(d);
    *state = ad > 110.0f || (ad > 90.0f && old == ST_BACK) ? ST_BACK : ST_GROUND;
  }
  return false;
}

void crouch_values(CharacterAnimator* a, const CharacterMotion& mo, const CharacterAnimSettings& s, float dt,
                   bool held_long) {
  if (a->state == ST_CROUCH) {
    // The crouch state is chosen only on the ground, so the envelope below runs only while
    // crouch_hold keeps it after the body has left the ground.
    if (a->dip_kind == 0 || held_long || mo.on_ground) {
      a->dip = std::max(a->dip - dt / kDipDecayTime, 0.0f);
    } else {
      // A crouch that left the ground: the feet come up, hold, and come down.
      a->dip_time += dt;
      // g rises over kDipRise, stays at 1 until kDipTop, then falls over kDipFall. The min caps
      // the rise at 30 per second, so dip may lag the envelope but never exceeds it.
      const float g = a->dip_time < kDipTop ? ease_smooth(clamp01(a->dip_time / kDipRise))
                                            : 1.0f - ease_smooth(clamp01((a->dip_time - kDipTop) / kDipFall));
      a->dip = std::min(a->dip + dt * 1.5f / kDipRise, g);
    }
  } else {
    a->dip = 0.0f;
  }
  a->ducked_time = mo.ducked ? a->ducked_time + dt : 0.0f;

  bool legs = true;
  for (uint8_t b : a->legs) legs = legs && b != kNoBone;
  // Full ladder tuck needs a long duck hold and all six leg joints found. It ramps in or out over
  // kTuckTime.
  if (a->state == ST_LADDER && mo.ducked && held_long && legs) {
    a->tuck = std::min(a->tuck + dt / kTuckTime, 1.0f);
  } else {
    a->tuck = std::max(a->tuck - dt / kTuckTime, 0.0f);
  }

  if (a->state == ST_LADDER) {
    a->pelvis_drop = a->tuck * (std::max(s.ladder_tuck, 0.0f) + kLadderTuckBase);
  } else {
    const bool sink = a->state == ST_CROUCH && mo.on_ground && (held_long || a->ducked_time >= kDuckedDropTime);
    const float target = sink ? std::max(s.crouch_drop, 0.0f) : 0.0f;
    // At least 1 / kTuckTime per second, so any drop completes in about 0.15 s. Example:
    // crouch_drop 6 and dt 0.05 moves 2 per frame, reaching 6 in three frames.
    const float step = dt * std::max(s.crouch_drop, 1.0f) / kTuckTime;
    if (a->pelvis_drop < target) {
      a->pelvis_drop = std::min(a->pelvis_drop + step, target);
    } else {
      a->pelvis_drop = std::max(a->pelvis_drop - step, target);
    }
  }
}

void play_reaction(CharacterAnimator* a, const CharacterModel& m, const CharacterMotion& mo,
                   const CharacterAnimSettings& s, const FrameIn& in, CharacterPose* pose) {
  // A changed counter marks a new reaction, so the same role twice still retriggers. One without a
  // clip is marked seen and ignored.
  if (mo.reaction_count != a->reaction_seen) {
    a->reaction_seen = mo.reaction_count;
    if (mo.reaction < kRoleCount && a->clip[mo.reaction] >= 0) {
      a->reaction = mo.reaction;
      a->reaction_time = 0.0f;
      fade_start(a, s);
    }
  }
  if (a->reaction == kNoRole) return;
  const int32_t c = resolve(*a, m, a->reaction);
  // The reaction replaces the whole pose while standing on the ground below kReactionSpeed, not
  // ducked, and within the clip's length; anything else ends it with a fade.
  if (a->state == ST_GROUND && mo.on_ground && in.speed < kReactionSpeed && !mo.ducked && c >= 0 &&
      a->reaction_time < raw_duration(m, c)) {
    a->reaction_time += in.dt;
    sample(m, c, a->reaction_time, pose);
    a->role = a->reaction;
  } else {
    a->reaction = kNoRole;
    fade_start(a, s);
  }
}

void play_action(CharacterAnimator* a, const CharacterModel& m, const CharacterMotion& mo,
                 const CharacterAnimSettings& s, const FrameIn& in, CharacterPose* pose) {
  if (mo.action_count != a->action_seen) {
    a->action_seen = mo.action_count;
    // A new action without a clip clears any action already playing.
    a->action = mo.action < kRoleCount && a->clip[mo.action] >= 0 ? mo.action : kNoRole;
    a->action_time = 0.0f;
    a->inspect_time = 0.0f;
  }
  bool inspect_started = false;
  if (a->action == kNoRole) {
    if (a->state == ST_GROUND && mo.inspect_ok && !in.moving) {
      a->inspect_time += in.dt;
      // Standing still on the ground with inspect allowed for longer than s.inspect seconds starts
      // the inspect action.
      if (s.inspect > 0.0f && a->inspect_time > s.inspect && a->clip[ROLE_INSPECT] >= 0) {
        a->action = ROLE_INSPECT;
        a->action_time = 0.0f;
        a->inspect_time = 0.0f;
        inspect_started = true;
      }
    } else {
      a->inspect_time = 0.0f;
    }
  }
  if (a->action == kNoRole) return;
  // A just-started inspect is not advanced, so it begins at time 0.
  if (!inspect_started) a->action_time += in.dt;
  const int32_t c = resolve(*a, m, a->action);
  const float d = dur(m, c);
  // Looking at the item winds down instead of stopping dead.
  if (a->action == ROLE_INSPECT && (in.moving || a->state != ST_GROUND)) {
    // max never rewinds an inspect already inside its last quarter second.
    a->action_time = std::max(a->action_time, d - kInspectWindDown);
  }
  if (a->action_time >= d) {
    a->action = kNoRole;
    return;
  }
  CharacterPose act;
  sample(m, c, a->action_time, &act);
  // Weight ramps in over 0.03 s for a swing or any role after ROLE_DANCE_4, else over 0.12 s, and
  // ramps out over the last 0.25 s. Example: d 2, time 1.9, 0.12 ramp gives w = 1 * 0.4.
  const float attack = a->action == ROLE_SWING || a->action > ROLE_DANCE_4 ? 0.03f : 0.12f;
  const float w = std::min(a->action_time / attack, 1.0f) * clamp01(4.0f * (d - a->action_time));
  const uint32_t n = std::min(pose->count, act.count);
  // Only joints in the upper-body mask take the action; the legs keep the state pose.
  for (uint32_t j = 0; j < n; ++j) {
    if (a->upper_body & (uint64_t{1} << j)) blend_key(pose->keys[j], act.keys[j], w, &pose->keys[j]);
  }
}

void legs_and_look(CharacterAnimator* a, const CharacterMotion& mo, const CharacterAnimSettings& s,
                   const FrameIn& in) {
  float target = mo.yaw;
  // Walking backward aims the body opposite the travel direction; the ladder faces its own yaw;
  // other states face the view.
  if (a->state == ST_GROUND || a->state == ST_SWIM) {
    target = in.moving ? in.move_yaw : mo.yaw;
  } else if (a->state == ST_BACK) {
    target = in.move_yaw + 180.0f;
  } else if (a->state == ST_LADDER) {
    target = mo.ladder_yaw;
  }
  const bool was_set = a->body_yaw_set != 0;
  // The first frame snaps to the target; after that the body turns at most s.turn degrees a second
  // the short way round. Example: body 170, target -170 wraps to +20, not -340.
  if (!was_set) {
    a->body_yaw = angle_wrap180(target);
    a->body_yaw_set = 1;
  } else {
    const float most = in.dt * std::max(s.turn, 0.0f);
    a->body_yaw = angle_wrap180(a->body_yaw + clamp_range(angle_wrap180(target - a->body_yaw), -most, most));
  }

  // Looking is off on a ladder with no ladder twist, while swimming forward, and during a
  // reaction. Its weight fades over s.blend, and while off the previous look angles are left as
  // they were.
  const bool on = (a->state != ST_LADDER || s.ladder_twist > 0.0f) && !(a->state == ST_SWIM && a->variant == 1) &&
                  a->reaction == kNoRole;
  if (was_set && s.blend > 0.0f) {
    a->look_weight = clamp01(a->look_weight + (on ? 1.0f : -1.0f) * in.dt / s.blend);
  } else {
    a->look_weight = on ? 1.0f : 0.0f;
  }
  if (!on) return;

  float t = angle_wrap180(mo.yaw - a->body_yaw);
  // Off the ladder the head turns at most s.twist degrees from the body. Example: limit 60, view
  // 100, body 0 gives look 60 and body 40.
  if (a->state != ST_LADDER) {
    a->neck_yaw = 0.0f;
    const float limit = clamp_range(s.twist, 0.0f, 180.0f);
    if (std::fabs(t) > limit) {
      // The legs are dragged round with the view.
      t = t > 0.0f ? limit : -limit;
      a->body_yaw = angle_wrap180(mo.yaw - t);
    }
    a->look_yaw = t;
  } else {
    const float limit = clamp_range(s.ladder_twist, 0.0f, 120.0f);
    // Past the shoulder the head keeps its side instead of flipping over.
    if (std::fabs(t) > 135.0f && a->look_yaw != 0.0f && (a->look_yaw > 0.0f) != (t > 0.0f)) {
      t = a->look_yaw > 0.0f ? limit : -limit;
    }
    a->look_yaw = clamp_range(t, -limit, limit);
    // On the ladder the neck takes 60 percent of the look.
    a->neck_yaw = 0.6f * a->look_yaw;
  }
  // Pitch is scaled by s.aim, clamped to 0 to 1.
  a->look_pitch = clamp_range(mo.pitch, -89.0f, 89.0f) * clamp_range(s.aim, 0.0f, 1.0f);
  a->neck_pitch_limit = clamp_range(s.head_pitch, 0.0f, 89.0f);
  a->view_yaw = mo.yaw;
}

// Feet below the origin for one movement state.
float feet_of(const CharacterAnimator& a, const CharacterMotion& mo) {
  const float standing = HULL_HALF[HULL_STAND].z, ducked = HULL_HALF[HULL_DUCK].z;
  // Hanging on a ladder, the feet move between standing and ducked height with the tuck; tuck 0.5
  // gives the midpoint.
  if (mo.on_ladder && !mo.on_ground) return standing - (standing - ducked) * a.tuck;
  return character_feet_ducked(a, mo) ? ducked : standing;
}

}  // namespace

// An empty string for roles outside the table.
const char* character_role_name(CharacterRole role) { return role < kRoleCount ? ROLE_NAMES[role] : ""; }

void character_animator_bind(CharacterAnimator* a, const CharacterModel& model) {
  for (uint32_t r = 0; r < kRoleCount; ++r) {
    // Each role's clip is looked up by its name; a second pass adds "<name>_mirror" companions
    // used by resolve for left-handed motion.
    a->clip[r] = character_find_clip(model, ROLE_NAMES[r]);
    a->mirror_clip[r] = kNoClip;
  }
  for (uint32_t r = 0; r < kRoleCount; ++r) {
    // A mirrored right step is a left step.
    uint32_t source = r;
    // The crouch left and right mirrors are looked up under each other's names.
    if (r == ROLE_CROUCH_LEFT) source = ROLE_CROUCH_RIGHT;
    if (r == ROLE_CROUCH_RIGHT) source = ROLE_CROUCH_LEFT;
    a->mirror_clip[r] = character_find_clip(model, std::string(ROLE_NAMES[source]) + "_mirror");
  }

  std::vector<std::string> names(model.joints.size());
  for (size_t j = 0; j < names.size(); ++j) names[j] = to_lower(model.joints[j].name);
  bind_head_chain(a, model, names);

  // Legs are matched only among the first 64 joints, so their indices fit a byte and have mask
  // bits. If names repeat, the last match wins.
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
    // One pass in joint order marks a child when its parent is already marked, which relies on
    // parents coming before children.
    for (uint32_t j = 0; j < masked; ++j) {
      const int32_t p = model.joints[j].parent;
      if (p >= 0 && static_cast<uint32_t>(p) < kMaskJoints && (a->upper_body & joint_bit(static_cast<uint32_t>(p)))) {
        a->upper_body |= joint_bit(j);
      }
    }
  }

  // The state is cleared to ST_NONE, so the first animated frame starts without a fade.
  a->action = kNoRole;
  a->reaction = kNoRole;
  a->limp = ROLE_NONE;
  a->bound = 1;
  a->state = 0;
}

CharacterRole idle_role(int variant) {
  // Variant 0 is the base idle; variants 1 to 3 map to consecutive roles from ROLE_IDLE_2.
  return variant <= 0 ? ROLE_IDLE : static_cast<CharacterRole>(ROLE_IDLE_2 + (variant - 1));
}

CharacterRole idle_pick(const bool* has, CharacterRole current, uint32_t r) {
  // An even draw returns the base idle, so about half of all draws go back to it.
  if ((r & 1u) == 0) return ROLE_IDLE;
  CharacterRole candidates[3];
  uint32_t n = 0;
  for (uint32_t k = 1; k <= 3; ++k) {
    const CharacterRole role = static_cast<CharacterRole>(ROLE_IDLE_2 + (k - 1));
    // Only variants with clips count, and never the one now playing. Example: has {t, t, f, t},
    // current ROLE_IDLE_2, r = 5 leaves one candidate, the fourth idle.
    if (has[k] && role != current) candidates[n++] = role;
  }
  return n == 0 ? ROLE_IDLE : candidates[(r >> 1) % n];
}

// Picks among the death roles whose has[] flag is set, by r modulo their count; none gives
// ROLE_NONE.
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
  // A hit is a fall of more than 0.01 below the last health. A negative last_health means none was
  // seen yet, so the first call never counts a hit.
  const bool hit = t->last_health >= 0.0f && health < t->last_health - 0.01f;
  if (hit && !dead) {
    if (fall) ++t->falls;
    if (stick_hit && may_react) {
      // Hurt roles cycle through the four in order, advancing only when a reaction is given. Falls
      // are counted on every hit, even without a reaction.
      result = static_cast<CharacterRole>(ROLE_HURT_1 + t->reactions % 4);
      ++t->reactions;
    }
  }
  t->last_health = health;
  return result;
}

// Packs three roles into one value: a light landing in bits 0 to 7 (only when still), a hard
// reaction in bits 8 to 15 (only without a light one), and a limp in bits 16 to 23. Each draws on
// different bits of r, and ROLE_NONE fills a slot with no candidate.
uint32_t drop_reaction(const int32_t* clips, bool still, uint32_t r) {
  auto gather = [clips](CharacterRole first, CharacterRole last, CharacterRole* into, uint32_t n) {
    // Role ranges are inclusive; only roles that have clips are appended after the first n
    // entries.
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

void character_animate(CharacterAnimator* a, const CharacterModel& m, const CharacterMotion& mo,
                       const CharacterAnimSettings& s, float dt, CharacterPose* out) {
  if (!a->bound) character_animator_bind(a, m);
  a->left_handed = mo.left_handed;

  FrameIn in;
  // Negative, NaN or infinite dt plays as no time, and a long one is cut to kAnimatorLongestFrame.
  in.dt = dt >= 0.0f && std::isfinite(dt) ? std::min(dt, kAnimatorLongestFrame) : 0.0f;
  in.maxrate = std::max(s.max_rate, 0.1f);
  const Vec3 v = mo.velocity;
  in.speed = std::sqrt(v.x * v.x + v.y * v.y);
  in.moving = in.speed > kMovingSpeed;
  // Standing still uses the view yaw, so d is 0.
  in.move_yaw = in.moving ? std::atan2(v.y, v.x) * kDegPerRad : mo.yaw;
  const float d = angle_wrap180(in.move_yaw - mo.yaw);
  dt = in.dt;

  // A jump starts when rising off the ground just after standing on it, or when vertical speed
  // grows by more than kJumpKick in one frame while airborne.
  const bool jump_start = !mo.on_ground && v.z > 0.0f && (a->was_on_ground || v.z > a->last_vz + kJumpKick);
  const float held_before = a->duck_held_time;
  a->duck_held_time = mo.duck_held ? held_before + dt : 0.0f;
  // With duck_tap at or below zero any held duck counts as long.
  const bool held_long = mo.duck_held && held_before + dt >= std::max(s.duck_tap, 0.0f);

  uint8_t state = 0, variant = 0;
  const bool crouch_entry = choose_state(a, m, mo, s, in, jump_start, held_long, d, &state, &variant);

  // A crouch, once begun, is held a moment: a tap still shows.
  if (!crouch_entry && a->crouch_hold > 0.0f) {
    a->crouch_hold -= dt;
    // Ladder, water, a long hold or a fresh jump cancel the hold. Otherwise a state change out of
    // a crouch or air duck is refused until the hold runs out.
    if (state == ST_LADDER || state == ST_SWIM || held_long || (jump_start && state == ST_JUMP)) {
      a->crouch_hold = 0.0f;
    } else if ((a->state == ST_CROUCH || a->state == ST_AIR_DUCK) && a->state != state) {
      state = a->state;
      variant = a->variant;
    }
  }

  if (state != a->state || variant != a->variant || (jump_start && state == ST_JUMP)) {
    // Without a previous state or pose, or with no blend time, the switch is instant.
    if (a->state != ST_NONE && a->last_pose.count != 0 && s.blend > 0.0f) {
      fade_start(a, s);
    } else {
      a->fade_left = 0.0f;
    }
    if (a->state == ST_CROUCH && state == ST_CROUCH) {
      // A new crouch direction goes on at the same point of its step.
      a->state_time = a->state_time / dur(m, resolve(*a, m, ROLE_CROUCH_FORWARD + a->variant)) *
                      dur(m, resolve(*a, m, ROLE_CROUCH_FORWARD + variant));
    } else if (!((a->state == ST_GROUND || a->state == ST_BACK) && (state == ST_GROUND || state == ST_BACK))) {
      // Ground and backward share state_time, so switching between them keeps it; other changes
      // restart at 0.
      a->state_time = 0.0f;
    }
    a->state = state;
    a->variant = variant;
  }

  crouch_values(a, mo, s, dt, held_long);

  // A limp role counts only if its clip exists; a change of limp fades like a state change.
  const uint8_t limp = mo.limp < kRoleCount && a->clip[mo.limp] >= 0 ? mo.limp : static_cast<uint8_t>(ROLE_NONE);
  if (limp != a->limp) {
    a->limp = limp;
    if (s.blend > 0.0f && a->last_pose.count != 0) fade_start(a, s);
  }
  in.limping = a->limp != ROLE_NONE;

  CharacterPose pose;
  sample_state(a, m, mo, s, in, &pose);
  play_reaction(a, m, mo, s, in, &pose);

  // The fade runs only while the snapshot has the same joint count as the new pose, easing from
  // snapshot to pose as fade_left runs down.
  if (a->fade_left > 0.0f && a->fade_time > 0.0f && a->snapshot.count == pose.count) {
    a->fade_left -= dt;
    character_blend(a->snapshot, pose, ease_smooth(clamp01(1.0f - a->fade_left / a->fade_time)), out);
  } else {
    a->fade_left = 0.0f;
    *out = pose;
  }

  if (a->state == ST_CROUCH && a->dip > 0.0f && a->dip_kind <= 3) dip_pose(*a, m, s, out);

  // Saved before the action layer and look, so later fades start from the state pose.
  a->last_pose = *out;
  a->was_on_ground = mo.on_ground;
  a->last_vz = v.z;

  play_action(a, m, mo, s, in, out);
  legs_and_look(a, mo, s, in);
}

bool character_feet_ducked(const CharacterAnimator& a, const CharacterMotion& mo) {
  // On a ladder but off the ground the feet count as ducked only at full tuck.
  if (mo.on_ladder) return mo.on_ground ? mo.ducked != 0 : a.tuck >= 1.0f;
  if (mo.on_ground || mo.water_level > 1) return mo.ducked != 0;
  // Airborne feet are ducked only while ducked and while the last role played was the air duck.
  return mo.ducked != 0 && a.role == ROLE_AIR_DUCK;
}

float character_feet_below(const CharacterAnimator& a, const CharacterMotion& m0, const CharacterMotion& m1,
                           float f) {
  // f interpolates between the two motions: 0 gives m0's feet, 1 gives m1's. Both use the
  // animator's current tuck and role.
  const float f0 = feet_of(a, m0);
  return f0 + (feet_of(a, m1) - f0) * f;
}

}  // namespace qm
