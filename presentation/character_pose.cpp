/*
 * Turns clips into poses and poses into skinning matrices. character_sample interpolates one
 * clip's keys between two neighbouring frames, and character_blend cross-fades two poses joint by
 * joint; both go through blend_key. character_palette walks the joints parent first from the
 * placement, adds the animator's look turn to each head-chain joint, optionally lowers the whole
 * body by pelvis_drop and bends both legs back onto their feet, then multiplies each world
 * transform by its inverse bind. Transforms are 3x4 row-major PropInstance values with the
 * translation in m[3], m[7] and m[11].
 */
#include "presentation/character_pose.h"

#include <algorithm>
#include <cmath>

#include "presentation/character_animator.h"
#include "core/draw_math.h"

namespace qm {

namespace {


// Quaternions and directions this short have no usable direction.
constexpr float kMinLength = 1e-12f;

// Leg geometry below these sizes is left as lowered rather than solved.
constexpr float kMinBone = 0.001f;
// Below this the knee sits too close to the hip-foot line to tell which way it bends.
constexpr float kMinBend = 1e-4f;
// Keeps the solved reach strictly inside |l1 - l2| .. l1 + l2, so the knee's sideways offset stays
// real.
constexpr float kReachMargin = 0.01f;
// Under this, |u x v| is too small to normalise into an axis.
constexpr float kMinTurnSine = 1e-6f;

struct V3 {
  float x = 0.0f, y = 0.0f, z = 0.0f;
};

V3 operator+(V3 a, V3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
V3 operator-(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
V3 operator*(V3 a, float k) { return {a.x * k, a.y * k, a.z * k}; }
float v3_dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
V3 v3_cross(V3 a, V3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
float v3_length(V3 a) { return std::sqrt(v3_dot(a, a)); }

V3 translation_of(const PropInstance& m) { return {m.m[3], m.m[7], m.m[11]}; }

void set_translation(PropInstance* m, V3 t) {
  m->m[3] = t.x;
  m->m[7] = t.y;
  m->m[11] = t.z;
}

// A 3x3 rotation kept in a PropInstance with no translation.
PropInstance rotation_about(V3 axis, float angle) {
  // Rodrigues' matrix with k = 1 - cos; the axis must be unit length. For axis z and 90 degrees, c
  // = 0 and s = 1, so m[1] = -1 and m[4] = 1: x maps onto y.
  const float c = std::cos(angle), s = std::sin(angle), k = 1.0f - c;
  const float x = axis.x, y = axis.y, z = axis.z;
  PropInstance r;
  r.m[0] = c + x * x * k;
  r.m[1] = x * y * k - z * s;
  r.m[2] = x * z * k + y * s;
  r.m[4] = y * x * k + z * s;
  r.m[5] = c + y * y * k;
  r.m[6] = y * z * k - x * s;
  r.m[8] = z * x * k - y * s;
  r.m[9] = z * y * k + x * s;
  r.m[10] = c + z * z * k;
  return r;
}

// The rotation taking unit direction u onto unit direction v (Rodrigues).
PropInstance rotation_onto(V3 u, V3 v) {
  const V3 axis = v3_cross(u, v);
  const float sine = v3_length(axis);
  if (sine < kMinTurnSine) return PropInstance{};
  // For unit inputs the cross length is the sine and the dot the cosine, so atan2 gives the angle
  // in 0..pi without acos losing precision near 0.
  return rotation_about(axis * (1.0f / sine), std::atan2(sine, v3_dot(u, v)));
}

V3 rotate(const PropInstance& r, V3 v) {
  return {r.m[0] * v.x + r.m[1] * v.y + r.m[2] * v.z, r.m[4] * v.x + r.m[5] * v.y + r.m[6] * v.z,
          r.m[8] * v.x + r.m[9] * v.y + r.m[10] * v.z};
}

// r x (rotation of m); m's translation stays.
void turn_rotation(const PropInstance& r, PropInstance* m) {
  // m's rotation is overwritten while it is still being read, so the old rotation is kept aside.
  const PropInstance before = *m;
  for (int row = 0; row < 3; ++row) {
    for (int col = 0; col < 3; ++col) {
      m->m[row * 4 + col] = r.m[row * 4 + 0] * before.m[0 + col] + r.m[row * 4 + 1] * before.m[4 + col] +
                            r.m[row * 4 + 2] * before.m[8 + col];
    }
  }
}

void identity_keys(uint32_t n, CharacterPose* out) {
  for (uint32_t j = 0; j < n; ++j) out->keys[j] = CharacterKey{};
}

struct LookShares {
  float spine_yaw = 0.0f, spine_pitch = 0.0f;  // radians per joint
  float neck_yaw = 0.0f, neck_pitch = 0.0f;
  V3 pitch_axis;
};

// Pitch about the view's sideways axis after yaw about z: the turn one chain
// joint adds.
PropInstance look_turn(const LookShares& s, bool spine) {
  // Yaw is applied first, then pitch about the view's sideways axis. turn_rotation puts the result
  // in front of the joint's world rotation.
  return affine_multiply(rotation_about(s.pitch_axis, spine ? s.spine_pitch : s.neck_pitch),
                         rotation_about({0, 0, 1}, spine ? s.spine_yaw : s.neck_yaw));
}

// Spreads the weighted look over the n chain joints, the first s counting as spine. With neck_yaw
// 20, look_yaw 60, weight 1, n 4 and s 2, each spine joint turns 20 degrees and each neck joint
// 10, which adds up to 60 down the chain. Otherwise the whole turn is shared evenly over s, or
// over n when s is 0.
LookShares look_shares(const CharacterAnimator& a, uint32_t n, uint32_t s) {
  const float w = a.look_weight;
  const float yaw = a.look_yaw * w * kRad;
  const float pitch = a.look_pitch * w * kRad;
  LookShares out;
  if (s > 0 && s < n) {
    const float neck_yaw = a.neck_yaw * w * kRad;
    const float limit = std::max(a.neck_pitch_limit, 0.0f) * w * kRad;
    // The neck takes the pitch only up to its limit; the rest goes to the spine joints.
    const float neck_pitch = std::clamp(pitch, -limit, limit);
    out.spine_yaw = (yaw - neck_yaw) / static_cast<float>(s);
    out.neck_yaw = neck_yaw / static_cast<float>(n - s);
    out.spine_pitch = (pitch - neck_pitch) / static_cast<float>(s);
    out.neck_pitch = neck_pitch / static_cast<float>(n - s);
  } else {
    const float d = static_cast<float>(s > 0 ? s : n);
    out.spine_yaw = out.neck_yaw = yaw / d;
    out.spine_pitch = out.neck_pitch = pitch / d;
  }
  const float v = a.view_yaw * kRad;
  // The horizontal axis square to the view's yaw: yaw 0 gives (0, 1, 0), so pitch bends the body
  // forward and back along the view.
  out.pitch_axis = {-std::sin(v), std::cos(v), 0.0f};
  return out;
}

// Bends one leg so the lowered hip still reaches the foot the clip placed.
// Returns false when the geometry is too degenerate to solve; the leg then
// stays as lowered.
bool leg_solve(PropInstance* world, uint32_t hip, uint32_t knee, uint32_t foot, V3 h0, V3 k0, V3 f0,
               const PropInstance& foot_saved, float drop) {
  // The hip drops by `drop` while the bone lengths l1 and l2 and the foot f0 stay as the clip
  // placed them.
  const V3 h = {h0.x, h0.y, h0.z - drop};
  const float l1 = v3_length(k0 - h0);
  const float l2 = v3_length(f0 - k0);
  const V3 d = f0 - h;
  const float dl = v3_length(d);
  if (l1 < kMinBone || l2 < kMinBone || dl < kMinBone) return false;
  const V3 dn = d * (1.0f / dl);
  const float d0 = std::max(v3_length(f0 - h0), kMinBone);
  // Which way the knee points: the clip's knee off its hip-foot line, then
  // made square to the new line.
  V3 e = (k0 - h0) - (f0 - h0) * (v3_dot(k0 - h0, f0 - h0) / (d0 * d0));
  e = e - dn * v3_dot(dn, e);
  const float el = v3_length(e);
  if (el < kMinBend) return false;
  float reach = dl;
  const float shortest = std::fabs(l1 - l2) + kReachMargin;
  const float longest = l1 + l2 - kReachMargin;
  // A foot now out of reach, or too close, is clamped so the triangle can be built; the shin then
  // no longer exactly meets the foot.
  if (reach < shortest) reach = shortest;
  if (reach > longest) reach = longest;
  // Law of cosines: the knee's distance along dn and its distance off the line. With l1 = l2 = 20
  // and reach 30, along = 15 and out = sqrt(175), about 13.2.
  const float along = (l1 * l1 - l2 * l2 + reach * reach) / (2.0f * reach);
  const float out = std::sqrt(std::max(0.0f, l1 * l1 - along * along));
  const V3 k = h + dn * along + e * (out / el);

  // r1 turns the thigh from its clip direction onto the solved one, and the hip takes the lowered
  // position h.
  const PropInstance r1 = rotation_onto((k0 - h0) * (1.0f / l1), (k - h) * (1.0f / l1));
  turn_rotation(r1, &world[hip]);
  set_translation(&world[hip], h);

  const V3 shin = f0 - k;
  // The knee's world rotation still carries the hip's old turn, so the shin direction is first
  // rotated by r1 and then turned onto the new shin, and the knee gets r2 x r1.
  const PropInstance r2 =
      rotation_onto(rotate(r1, (f0 - k0) * (1.0f / l2)), shin * (1.0f / std::max(v3_length(shin), kMinBend)));
  turn_rotation(affine_multiply(r2, r1), &world[knee]);
  set_translation(&world[knee], k);

  // The foot gets back its world matrix from before the drop, so it stays planted.
  world[foot] = foot_saved;
  return true;
}

}  // namespace

// Lerps the translations and normalised-lerps the quaternions. b is negated when the dot is
// negative because q and -q are the same rotation, and this takes the shorter arc. A near-zero
// result falls back to (0, 0, 0, 1).
void blend_key(const CharacterKey& a, const CharacterKey& b, float w, CharacterKey* out) {
  const Vec3 t = {a.translation.x + (b.translation.x - a.translation.x) * w,
                  a.translation.y + (b.translation.y - a.translation.y) * w,
                  a.translation.z + (b.translation.z - a.translation.z) * w};
  const float d =
      a.rotation[0] * b.rotation[0] + a.rotation[1] * b.rotation[1] + a.rotation[2] * b.rotation[2] + a.rotation[3] * b.rotation[3];
  const float sign = d < 0.0f ? -1.0f : 1.0f;
  float q[4];
  for (int k = 0; k < 4; ++k) q[k] = a.rotation[k] + (b.rotation[k] * sign - a.rotation[k]) * w;
  const float len = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
  out->translation = t;
  if (len > kMinLength) {
    for (int k = 0; k < 4; ++k) out->rotation[k] = q[k] / len;
  } else {
    out->rotation = {0.0f, 0.0f, 0.0f, 1.0f};
  }
}

// Keys are frame-major: frame f's joints start at f x joints. A clip with too few keys, no frames
// or no joints writes default keys instead.
void character_sample(const CharacterModel& model, const CharacterClip& clip, float t, CharacterPose* out) {
  const size_t joints = model.joints.size();
  const uint32_t n = static_cast<uint32_t>(std::min<size_t>(joints, kPoseMaxJoints));
  out->count = n;
  if (clip.frame_count <= 0 || clip.keys.size() / std::max<size_t>(joints, 1) < static_cast<size_t>(clip.frame_count) ||
      joints == 0) {
    identity_keys(n, out);
    return;
  }
  if (clip.frame_count == 1) {
    for (uint32_t j = 0; j < n; ++j) out->keys[j] = clip.keys[j];
    return;
  }
  // rate x t overflows for huge times; a frame index from infinity or NaN
  // would be undefined, so those sample the first frame.
  float f = clip.rate * t;
  if (!std::isfinite(f)) f = 0.0f;
  const float last = static_cast<float>(clip.frame_count - 1);
  // Bit 0 loops by wrapping over frame_count - 1. With 10 frames, rate 20 and t 0.5, f = 10 wraps
  // to 1; a clip that doesn't loop clamps to 9.
  if (clip.flags & 1u) {
    f = std::fmod(f, last);
    if (f < 0.0f) f += last;
  } else {
    f = std::clamp(f, 0.0f, last);
  }
  int32_t i = static_cast<int32_t>(f);
  // Keeps b = a + joints inside the clip; at f = 9 of 10 frames, i becomes 8 with frac 1, which
  // gives the last frame exactly.
  i = std::clamp(i, 0, clip.frame_count - 2);
  const float frac = f - static_cast<float>(i);
  const CharacterKey* a = clip.keys.data() + static_cast<size_t>(i) * joints;
  const CharacterKey* b = a + joints;
  for (uint32_t j = 0; j < n; ++j) blend_key(a[j], b[j], frac, &out->keys[j]);
}

void character_blend(const CharacterPose& a, const CharacterPose& b, float w, CharacterPose* out) {
  // Only joints present in both poses are blended; the result takes the smaller count.
  const uint32_t count = std::min({a.count, b.count, kPoseMaxJoints});
  for (uint32_t j = 0; j < count; ++j) blend_key(a.keys[j], b.keys[j], w, &out->keys[j]);
  out->count = count;
}

float length3(const float* v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

void character_palette(const CharacterModel& model, const CharacterPose& pose, const PropInstance& placement,
                       PropInstance* out, const CharacterAnimator* animator) {
  const uint32_t count =
      static_cast<uint32_t>(std::min<size_t>({pose.count, model.joints.size(), size_t{kPoseMaxJoints}}));

  const bool look = animator != nullptr && animator->head_chain_count > 0 && animator->look_weight > 0.0f;
  const uint32_t chain_n = look ? std::min<uint32_t>(animator->head_chain_count, kHeadChainMax) : 0;
  const uint32_t spine_n = look ? animator->spine_count : 0;
  PropInstance spine_turn, neck_turn;
  if (look) {
    const LookShares shares = look_shares(*animator, chain_n, spine_n);
    spine_turn = look_turn(shares, true);
    neck_turn = look_turn(shares, false);
  }

  PropInstance world[kPoseMaxJoints];
  for (uint32_t i = 0; i < count; ++i) {
    const int32_t parent = model.joints[i].parent;
    const PropInstance local = character_key_matrix(pose.keys[i]);
    // A parent that isn't an earlier joint can't have been placed yet: such a
    // joint hangs from the placement like a root.
    world[i] = affine_multiply(parent >= 0 && static_cast<uint32_t>(parent) < i ? world[parent] : placement, local);
    for (uint32_t k = 0; k < chain_n; ++k) {
      if (animator->head_chain[k] != i) continue;
      // Entries past spine_count use the neck turn. Each joint's world matrix feeds its children,
      // so the turns add up down the chain.
      turn_rotation(spine_n == 0 || k < spine_n ? spine_turn : neck_turn, &world[i]);
      break;
    }
  }

  if (animator != nullptr && animator->pelvis_drop > 0.0f) {
    const std::array<uint8_t, 6>& legs = animator->legs;
    bool ready = true;
    // The leg fix runs only when all six leg bones were found and lie within the posed joints.
    for (uint8_t b : legs) ready = ready && b != kNoBone && b < count;
    if (ready) {
      const float drop = animator->pelvis_drop;
      V3 at[6];
      for (int b = 0; b < 6; ++b) at[b] = translation_of(world[legs[b]]);
      const PropInstance left_foot = world[legs[LEG_LEFT_FOOT]];
      const PropInstance right_foot = world[legs[LEG_RIGHT_FOOT]];
      // The whole body sinks by `drop`, feet included; the legs are solved afterwards from the
      // positions taken before the drop.
      for (uint32_t i = 0; i < count; ++i) world[i].m[11] -= drop;
      bool corrected[kPoseMaxJoints] = {};
      for (int side = 0; side < 2; ++side) {
        const int base = side * 3;
        const uint32_t hip = legs[base], knee = legs[base + 1], foot = legs[base + 2];
        if (leg_solve(world, hip, knee, foot, at[base], at[base + 1], at[base + 2], side == 0 ? left_foot : right_foot,
                      drop)) {
          corrected[hip] = corrected[knee] = corrected[foot] = true;
        }
      }
      // Whatever hangs from a corrected joint follows it (toes from the foot);
      // nothing else moves.
      bool remade[kPoseMaxJoints] = {};
      // This is one forward pass, and it works because a parent always comes before its joint.
      // Descendants of a solved joint are rebuilt from their pose keys, so toes follow the
      // restored foot.
      for (uint32_t i = 0; i < count; ++i) {
        const int32_t parent = model.joints[i].parent;
        if (corrected[i] || parent < 0 || static_cast<uint32_t>(parent) >= i) continue;
        if (!corrected[parent] && !remade[parent]) continue;
        world[i] = affine_multiply(world[parent], character_key_matrix(pose.keys[i]));
        remade[i] = true;
      }
    }
  }

  for (uint32_t i = 0; i < count; ++i) {
    PropInstance inverse_bind;
    std::copy(model.joints[i].inverse_bind.begin(), model.joints[i].inverse_bind.end(), inverse_bind.m);
    // World times inverse bind takes a vertex from bind space to its posed place.
    out[i] = affine_multiply(world[i], inverse_bind);
  }
}

// Both matrices are taken as affine, with an implied bottom row of 0 0 0 1, so the result's
// translation is a's rotation applied to b's translation plus a's translation.
PropInstance affine_multiply(const PropInstance& a, const PropInstance& b) {
  PropInstance out;
  for (int row = 0; row < 3; ++row) {
    const float* r = a.m + row * 4;
    for (int col = 0; col < 4; ++col) {
      out.m[row * 4 + col] = r[0] * b.m[col] + r[1] * b.m[4 + col] + r[2] * b.m[8 + col];
    }
    out.m[row * 4 + 3] += r[3];
  }
  return out;
}

// Expects a unit quaternion stored x, y, z, w; the keys blend_key writes are normalised.
PropInstance character_key_matrix(const CharacterKey& key) {
  const float x = key.rotation[0], y = key.rotation[1], z = key.rotation[2], w = key.rotation[3];
  PropInstance m;
  m.m[0] = 1.0f - 2.0f * (y * y + z * z);
  m.m[1] = 2.0f * (x * y - z * w);
  m.m[2] = 2.0f * (x * z + y * w);
  m.m[3] = key.translation.x;
  m.m[4] = 2.0f * (x * y + z * w);
  m.m[5] = 1.0f - 2.0f * (x * x + z * z);
  m.m[6] = 2.0f * (y * z - x * w);
  m.m[7] = key.translation.y;
  m.m[8] = 2.0f * (x * z - y * w);
  m.m[9] = 2.0f * (y * z + x * w);
  m.m[10] = 1.0f - 2.0f * (x * x + y * y);
  m.m[11] = key.translation.z;
  return m;
}

// Each branch divides by the largest of 4w², 4x², 4y² and 4z², chosen by the trace or the biggest
// diagonal entry, so s is kept far from zero for any valid rotation.
void matrix_quat(const PropInstance& m, float q[4]) {
  const float r00 = m.m[0], r01 = m.m[1], r02 = m.m[2];
  const float r10 = m.m[4], r11 = m.m[5], r12 = m.m[6];
  const float r20 = m.m[8], r21 = m.m[9], r22 = m.m[10];
  const float trace = r00 + r11 + r22;
  float x, y, z, w;
  if (trace > 0.0f) {
    const float s = 2.0f * std::sqrt(trace + 1.0f);
    const float k = 1.0f / s;
    w = s * 0.25f;
    x = (r21 - r12) * k;
    y = (r02 - r20) * k;
    z = (r10 - r01) * k;
  } else if (r00 > r11 && r00 > r22) {
    const float s = 2.0f * std::sqrt(1.0f + r00 - r11 - r22);
    const float k = 1.0f / s;
    x = s * 0.25f;
    w = (r21 - r12) * k;
    y = (r01 + r10) * k;
    z = (r02 + r20) * k;
  } else if (r11 > r22) {
    const float s = 2.0f * std::sqrt(1.0f + r11 - r00 - r22);
    const float k = 1.0f / s;
    y = s * 0.25f;
    w = (r02 - r20) * k;
    x = (r01 + r10) * k;
    z = (r12 + r21) * k;
  } else {
    const float s = 2.0f * std::sqrt(1.0f + r22 - r00 - r11);
    const float k = 1.0f / s;
    z = s * 0.25f;
    w = (r10 - r01) * k;
    x = (r02 + r20) * k;
    y = (r12 + r21) * k;
  }
  const float len = std::sqrt(x * x + y * y + z * z + w * w);
  // A broken matrix can divide by a zero s above; that must not leak out.
  if (!(len > kMinLength) || !std::isfinite(len)) {
    q[0] = q[1] = q[2] = 0.0f;
    q[3] = 1.0f;
    return;
  }
  const float k = 1.0f / len;
  q[0] = x * k;
  q[1] = y * k;
  q[2] = z * k;
  q[3] = w * k;
}

}  // namespace qm
