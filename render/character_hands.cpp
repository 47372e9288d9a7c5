#include "render/character_hands.h"

#include <cmath>
#include <string>
#include <string_view>

#include "core/draw_math.h"

namespace qm {

namespace {

// A vertex belongs to a joint when more than half its weight (of 255) does.
constexpr uint32_t kBelongWeight = 128;

// A hand needs this many vertices for its spread to mean anything.
constexpr uint32_t kMinHandVertices = 8;

// cos 25 degrees: a fitted axis farther than this from the forearm-to-hand
// line is a fit to the fingers' spread, not to the hand's length.
constexpr float kAxisAgreement = 0.906f;

constexpr int kPowerSteps = 48;

const Vec3 kHeadPointOffset = {4.0f, 0.0f, 3.5f};

// Unit length, or `v` unchanged when it has none.
Vec3 normalised(Vec3 v) {
  const float len = std::sqrt(vec3_dot(v, v));
  return len > 0.0f ? vec3_scale(v, 1.0f / len) : v;
}

PropInstance as_instance(const std::array<float, 12>& m) {
  PropInstance out;
  for (int i = 0; i < 12; ++i) out.m[i] = m[i];
  return out;
}

int32_t find_joint(const CharacterModel& model, std::string_view lower_name) {
  for (size_t j = 0; j < model.joints.size(); ++j) {
    const std::string& name = model.joints[j].name;
    if (name.size() != lower_name.size()) continue;
    bool same = true;
    for (size_t i = 0; i < name.size() && same; ++i) {
      char c = name[i];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      same = c == lower_name[i];
    }
    if (same) return static_cast<int32_t>(j);
  }
  return -1;
}

// -(R^-1 t) of the inverse bind: the joint's origin in model space, (0, 0, 0)
// when the matrix is singular.
Vec3 bind_position(const CharacterModel& model, int32_t joint) {
  const PropInstance pose = affine_inverse(as_instance(model.joints[static_cast<size_t>(joint)].inverse_bind));
  return {pose.m[3], pose.m[7], pose.m[11]};
}

bool belongs(const PropSkinVertex& skin, int32_t joint) {
  uint32_t weight = 0;
  for (int s = 0; s < 4; ++s) {
    if (skin.joints[s] == joint) weight += skin.weights[s];
  }
  return weight >= kBelongWeight;
}

// The main direction of the joint's vertices about `centre`, measured across
// `n` (zero to measure in all directions): power iteration on their covariance.
// The sign is whatever the iteration lands on; callers fix it.
Vec3 spread_axis(const CharacterModel& model, int32_t joint, Vec3 centre, Vec3 n) {
  double xx = 0, yy = 0, zz = 0, xy = 0, xz = 0, yz = 0;
  for (size_t i = 0; i < model.vertices.size(); ++i) {
    if (!belongs(model.skin[i], joint)) continue;
    Vec3 e = vec3_sub(model.vertices[i].position, centre);
    e = vec3_sub(e, vec3_scale(n, vec3_dot(n, e)));
    xx += static_cast<double>(e.x) * e.x;
    yy += static_cast<double>(e.y) * e.y;
    zz += static_cast<double>(e.z) * e.z;
    xy += static_cast<double>(e.x) * e.y;
    xz += static_cast<double>(e.x) * e.z;
    yz += static_cast<double>(e.y) * e.z;
  }
  Vec3 v = {0.31f, 0.53f, 0.79f};
  for (int step = 0; step < kPowerSteps; ++step) {
    const double x = v.x, y = v.y, z = v.z;
    v = {static_cast<float>(xx * x + xy * y + xz * z), static_cast<float>(xy * x + yy * y + yz * z),
         static_cast<float>(xz * x + yz * y + zz * z)};
    const float len2 = vec3_dot(v, v);
    if (!(len2 > 0.0f)) return {};
    v = vec3_scale(v, 1.0f / std::sqrt(len2));
  }
  return v;
}

HandFit find_hand(const CharacterModel& model, int32_t hand, int32_t forearm) {
  HandFit fit;
  if (hand < 0 || model.vertices.empty()) return fit;
  uint32_t count = 0;
  double sx = 0, sy = 0, sz = 0;
  for (size_t i = 0; i < model.vertices.size(); ++i) {
    if (!belongs(model.skin[i], hand)) continue;
    ++count;
    sx += model.vertices[i].position.x;
    sy += model.vertices[i].position.y;
    sz += model.vertices[i].position.z;
  }
  if (count < kMinHandVertices) return fit;
  const Vec3 centre = {static_cast<float>(sx / count), static_cast<float>(sy / count),
                       static_cast<float>(sz / count)};
  const Vec3 p = bind_position(model, hand);

  Vec3 axis = spread_axis(model, hand, centre, {});
  if (vec3_dot(vec3_sub(centre, p), axis) < 0.0f) axis = vec3_scale(axis, -1.0f);
  if (forearm >= 0) {
    const Vec3 d = normalised(vec3_sub(p, bind_position(model, forearm)));
    // A forearm sitting on the hand joint gives no line to follow; the fit
    // stands then rather than a zero axis.
    if (vec3_dot(d, d) > 0.0f && vec3_dot(axis, d) < kAxisAgreement) axis = d;
  }

  Vec3 across = spread_axis(model, hand, centre, axis);
  if (across.x < 0.0f) across = vec3_scale(across, -1.0f);
  across = normalised(vec3_sub(across, vec3_scale(axis, vec3_dot(axis, across))));

  float reach = 0.0f;
  for (size_t i = 0; i < model.vertices.size(); ++i) {
    if (!belongs(model.skin[i], hand)) continue;
    const float along = vec3_dot(vec3_sub(model.vertices[i].position, p), axis);
    if (along > reach) reach = along;
  }

  fit.joint = hand;
  fit.centre = centre;
  fit.axis = axis;
  fit.across = across;
  fit.reach = reach;
  return fit;
}

}  // namespace

PropModel character_prop_model(const CharacterModel& model) {
  PropModel out;
  out.draw_distance = 16384.0f;
  PropMaterial material;
  material.texture = model.texture;
  material.flags = 0;
  material.alpha_cutoff = 0.5f;
  out.materials.push_back(material);
  const uint32_t index_count = static_cast<uint32_t>(model.indices.size());
  PropVariant variant;
  variant.name = "character";
  variant.bounds_min = model.bounds_min;
  variant.bounds_max = model.bounds_max;
  variant.first_submesh = 0;
  variant.submesh_count = 1;
  variant.triangle_count = index_count / 3;
  out.variants.push_back(variant);
  out.submeshes.push_back({0, 0, index_count});
  out.vertices = model.vertices;
  out.indices = model.indices;
  out.skin = model.skin;
  return out;
}

PropInstance character_bind_pose(const CharacterModel& model, uint32_t joint) {
  return affine_inverse(as_instance(model.joints[joint].inverse_bind));
}

HandFrame character_hands_build(const CharacterModel& model) {
  HandFrame frame;
  frame.right = find_hand(model, find_joint(model, "righthand"), find_joint(model, "rightforearm"));
  frame.left = find_hand(model, find_joint(model, "lefthand"), find_joint(model, "leftforearm"));
  frame.right_shoulder = find_joint(model, "rightshoulder");
  frame.right_arm = find_joint(model, "rightarm");
  frame.right_forearm = find_joint(model, "rightforearm");
  frame.left_arm = find_joint(model, "leftarm");
  frame.left_forearm = find_joint(model, "leftforearm");
  const int32_t head = find_joint(model, "head");
  if (head >= 0) frame.head_point = vec3_add(bind_position(model, head), kHeadPointOffset);
  frame.complete = frame.right.joint >= 0 && frame.left.joint >= 0 && frame.right_arm >= 0 &&
                   frame.right_forearm >= 0 && head >= 0;
  return frame;
}

PropInstance hand_grip(const HandFit& hand, float distance) {
  const Vec3 x = hand.axis;
  const Vec3 y = vec3_cross(hand.across, hand.axis);
  const Vec3 z = hand.across;
  const Vec3 o = vec3_sub(hand.centre, vec3_scale(hand.across, distance));
  PropInstance out;
  const float rows[12] = {x.x, y.x, z.x, o.x, x.y, y.y, z.y, o.y, x.z, y.z, z.z, o.z};
  for (int i = 0; i < 12; ++i) out.m[i] = rows[i];
  return out;
}

}  // namespace qm
