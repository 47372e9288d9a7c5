// The four skinned characters: characters/<name>/<name>.qmchar with a PNG
// atlas, and characters/characters_index.txt listing them.
//
// Each is a low-poly humanoid about 72 units tall, feet on z = 0, facing +x,
// on one skeleton of 20 joints (some names in mixed case, as exported
// skeletons come):
//   Hips > spine > Spine1 > spine2 > Neck > head
//   spine2 > Left/RightShoulder > arm > ForeArm > Hand
//   Hips > Left/RightUpLeg > Leg > Foot
// Clips cover every animation role the animator looks up by name. Gaits place
// their feet with a two-bone solve on foot paths that move at exactly the
// ground speed the clip claims, so a walk played at its own speed doesn't
// slide.
#include <algorithm>
#include <cmath>
#include <functional>

#include "render/character_model.h"
#include "tools/asset_gen/art.h"
#include "tools/asset_gen/asset_gen.h"

namespace qm {

namespace {

// Builds the four skinned characters from their looks and writes each as a model file with its
// atlas, plus an index of names. body_of scales the shared bind skeleton for a look; build_mesh
// then adds low-poly parts through add_part, which gives every vertex a skin record from a
// weighting function of its bind position. clip_specs describes each clip as a pose function of
// phase 0..1, and make_clip samples it into per-frame joint keys through pose_keys, which also
// solves the legs. The Joint order of kSkeleton is the joint index everywhere: in skin records, in
// keys and in the model's joint list.
constexpr float kPi = 3.14159265f;
constexpr float kDeg = kPi / 180.0f;
// Frames a second of the full clips; the fuzzers' sketch samples at 5 instead.
constexpr float kRate = 30.0f;

// Must list the joints in the same order as the rows of kSkeleton, since each value indexes that
// table, Body::pos and Pose::r; kJoints (20) is the count. Skin records keep these indices as
// uint8_t.
enum Joint : int {
  kHips, kSpine, kSpine1, kSpine2, kNeck, kHead,
  kLShoulder, kLArm, kLForeArm, kLHand,
  kRShoulder, kRArm, kRForeArm, kRHand,
  kLUpLeg, kLLeg, kLFoot, kRUpLeg, kRLeg, kRFoot,
  kJoints
};

// Each row's parent index is lower than its own, so parents come first in kSkeleton; the root has
// -1.
struct JointDef {
  const char* name;
  int parent;
  Vec3 pos;  // bind position of a 72-unit body of width 1
};

// Bind positions use x forward, y to the character's left (left joints have positive y) and z up.
// The up leg, leg and foot of each side share x and y, so each leg hangs straight down at bind,
// which solve_leg relies on when it aims the bones with pitch and roll alone.
const JointDef kSkeleton[kJoints] = {
    {"Hips", -1, {0, 0, 37}},          {"spine", kHips, {0, 0, 41}},
    {"Spine1", kSpine, {0, 0, 47}},    {"spine2", kSpine1, {0, 0, 53}},
    {"Neck", kSpine2, {0, 0, 59}},     {"head", kNeck, {0.5f, 0, 62.5f}},
    {"LeftShoulder", kSpine2, {0, 3, 57}}, {"leftarm", kLShoulder, {0, 9, 57}},
    {"LeftForeArm", kLArm, {0.5f, 10.5f, 46}}, {"LeftHand", kLForeArm, {1.5f, 11.5f, 36}},
    {"RightShoulder", kSpine2, {0, -3, 57}}, {"RightArm", kRShoulder, {0, -9, 57}},
    {"rightforearm", kRArm, {0.5f, -10.5f, 46}}, {"RightHand", kRForeArm, {1.5f, -11.5f, 36}},
    {"LeftUpLeg", kHips, {0, 5, 35}},  {"LeftLeg", kLUpLeg, {0, 5, 19}},
    {"LeftFoot", kLLeg, {0, 5, 3.5f}}, {"rightupleg", kHips, {0, -5, 35}},
    {"RightLeg", kRUpLeg, {0, -5, 19}}, {"RightFoot", kRLeg, {0, -5, 3.5f}},
};

// Swatches of a character's atlas.
enum Swatch : int {
  // Each value indexes both a look's swatch list and art_cell, so the 14 entries of every list in
  // looks() must follow this order.
  kSkin, kSkinShade, kCloth, kCloth2, kHair, kAccent, kLeather, kEyeWhite,
  kPupil, kBone, kHat, kMetal, kLips, kMoss,
};

// One character's proportions and colours; body_of and build_mesh read the scale fields, and the
// swatches paint its atlas.
struct Look {
  const char* name;
  bool troll;
  bool male;
  float height;  // scales z
  float width;   // scales y (and girth)
  float girth;   // torso and limb thickness
  std::vector<ArtSwatch> swatches;
};

// The skeleton scaled for one look, in model space.
struct Body {
  Vec3 pos[kJoints];
  // Measured on the left leg only; the right leg mirrors it in y, so its lengths are the same.
  float thigh = 0, shin = 0;  // leg bone lengths
};

// Scales x by girth, y by width and z by height. For male_troll (height 0.93, width 1.22) the left
// up leg moves from (0, 5, 35) to (0, 6.1, 32.55) and the knee to (0, 6.1, 17.67), so the thigh is
// 14.88 units long.
Body body_of(const Look& look) {
  Body b;
  for (int j = 0; j < kJoints; ++j) {
    const Vec3 p = kSkeleton[j].pos;
    b.pos[j] = {p.x * look.girth, p.y * look.width, p.z * look.height};
  }
  b.thigh = vec3_distance(b.pos[kLUpLeg], b.pos[kLLeg]);
  b.shin = vec3_distance(b.pos[kLLeg], b.pos[kLFoot]);
  return b;
}

// --- skinned mesh building ------------------------------------------------------------

struct Influence {
  // One joint's raw, unnormalized pull on a vertex.
  int joint;
  float weight;
};

// skin holds exactly one record per vertex of mesh, in the same order; add_part keeps both growing
// together.
struct SkinBuild {
  ArtMesh mesh;
  std::vector<PropSkinVertex> skin;
};

// Keeps the four strongest influences and turns them into bytes that always sum to 255. Ties in
// weight go to the lower joint index, so the result does not depend on the order the weighting
// function returned.
PropSkinVertex skin_record(std::vector<Influence> in) {
  std::sort(in.begin(), in.end(), [](const Influence& a, const Influence& b) {
    return a.weight != b.weight ? a.weight > b.weight : a.joint < b.joint;
  });
  // Anything past four is dropped before normalizing, so the kept four share all of the weight.
  if (in.size() > 4) in.resize(4);
  float total = 0;
  for (const Influence& i : in) total += i.weight;
  PropSkinVertex s;
  int sum = 0;
  // Unused slots repeat the first joint with zero weight.
  for (size_t k = 0; k < 4; ++k) {
    if (k < in.size()) {
      s.joints[k] = static_cast<uint8_t>(in[k].joint);
      // Floor can only round down, so the sum is at most 255. For weights 0.75 and 0.25 this gives
      // 191 and 63, a sum of 254.
      s.weights[k] = static_cast<uint8_t>(std::floor(in[k].weight / total * 255.0f));
    } else {
      s.joints[k] = s.joints[0];
      s.weights[k] = 0;
    }
    sum += s.weights[k];
  }
  // The shortfall goes to the strongest influence: in the 0.75 / 0.25 case the first weight
  // becomes 192, making 255.
  s.weights[0] = static_cast<uint8_t>(s.weights[0] + (255 - sum));
  return s;
}

// Adds the vertices of `part` with skin records from `weigh` (by bind position).
void add_part(SkinBuild* build, const ArtMesh& part, const std::function<std::vector<Influence>(Vec3)>& weigh) {
  const auto base = static_cast<uint32_t>(build->mesh.vertices.size());
  for (const PropVertex& v : part.vertices) {
    build->mesh.vertices.push_back(v);
    std::vector<Influence> in = weigh(v.position);
    // Drop influences too small to matter.
    in.erase(std::remove_if(in.begin(), in.end(), [](const Influence& i) { return i.weight < 0.02f; }), in.end());
    build->skin.push_back(skin_record(in));
  }
  for (uint32_t index : part.indices) build->mesh.indices.push_back(base + index);
}

// Every vertex gets full weight on `joint`, wherever it lies.
auto rigid(int joint) {
  return [joint](Vec3) { return std::vector<Influence>{{joint, 1.0f}}; };
}

// A limb from joint a to its child b: full weight on a along most of it,
// shared half and half with the parent at the top and with b at the bottom,
// so neighbouring segments meet with the same weights and bend smoothly.
auto limb(const Body& body, int a, int b) {
  // The joint positions are copied into the closure, so the weighting function does not depend on
  // `body` outliving it.
  const Vec3 pa = body.pos[a];
  const Vec3 pb = body.pos[b];
  const int parent = kSkeleton[a].parent;
  return [pa, pb, a, b, parent](Vec3 p) {
    const Vec3 d = art_sub(pb, pa);
    // t is the vertex's projection onto the bone, 0 at a and 1 at b, clamped so points past either
    // end weigh as the end does.
    float t = art_dot(art_sub(p, pa), d) / art_dot(d, d);
    t = std::clamp(t, 0.0f, 1.0f);
    std::vector<Influence> in;
    // Rises from 0 at t = 0.7 to 0.5 at t = 1; at t = 0.85 b gets 0.25 and a keeps 0.75.
    const float wb = t > 0.7f ? 0.5f * (t - 0.7f) / 0.3f : 0.0f;
    // Falls from 0.5 at t = 0 to 0 at t = 0.25. The parent >= 0 test leaves a root joint's limb
    // without a parent share.
    const float wp = (t < 0.25f && parent >= 0) ? 0.5f * (0.25f - t) / 0.25f : 0.0f;
    // Whatever b and the parent do not take stays on a, so the raw weights sum to 1.
    in.push_back({a, 1.0f - wb - wp});
    if (wb > 0) in.push_back({b, wb});
    if (wp > 0) in.push_back({parent, wp});
    return in;
  };
}

// The trunk: weights shared between the spine joints by height.
auto trunk(const Body& body) {
  // The spine joints from bottom to top; their heights are copied so the closure owns them.
  const int chain[] = {kHips, kSpine, kSpine1, kSpine2, kNeck};
  float z[5];
  for (int k = 0; k < 5; ++k) z[k] = body.pos[chain[k]].z;
  return [chain, z](Vec3 p) {
    std::vector<Influence> in;
    // Anything at or below the hips follows the hips alone.
    if (p.z <= z[0]) return std::vector<Influence>{{kHips, 1.0f}};
    for (int k = 0; k < 4; ++k) {
      if (p.z <= z[k + 1]) {
        // Linear blend between the two chain joints that bracket the height. With the unscaled
        // heights 41 and 47, a vertex at z = 44 gets half spine and half Spine1.
        const float t = (p.z - z[k]) / (z[k + 1] - z[k]);
        return std::vector<Influence>{{chain[k], 1.0f - t}, {chain[k + 1], t}};
      }
    }
    // Above the neck joint the weight is split evenly between spine2 and Neck.
    return std::vector<Influence>{{kSpine2, 0.5f}, {kNeck, 0.5f}};
  };
}

// tube, ball and box each build a part in its own empty mesh, which is what add_part expects.
ArtMesh tube(Vec3 a, Vec3 b, float ra, float rb, int sides, int swatch) {
  ArtMesh m;
  art_tube(&m, a, b, ra, rb, sides, art_cell(swatch));
  return m;
}
ArtMesh ball(Vec3 c, Vec3 r, int slices, int stacks, int swatch) {
  ArtMesh m;
  art_ball(&m, c, r, slices, stacks, art_cell(swatch));
  return m;
}
ArtMesh box(Vec3 lo, Vec3 hi, int swatch) {
  ArtMesh m;
  art_box(&m, lo, hi, art_cell(swatch));
  return m;
}

// Adds every body part in bind pose to `out`. Sizes are scaled by girth g and width w where given;
// offsets written as plain numbers stay fixed for every look.
void build_mesh(const Look& look, const Body& b, SkinBuild* out) {
  const float g = look.girth;
  const float w = look.width;
  const bool troll = look.troll;
  const bool male = look.male;
  const auto& P = b.pos;

  // Trunk: pelvis, belly and chest, clothed.
  add_part(out, ball({0, 0, P[kHips].z + 1}, {7.5f * g, 8.5f * w, 6.5f}, 12, 7, troll ? kCloth : kCloth2), trunk(b));
  // Male trolls get the largest belly, female trolls a smaller one, hunters none; the belly ball
  // also moves forward with it.
  const float belly = troll && male ? 1.3f : (troll ? 1.1f : 1.0f);
  add_part(out, ball({0.8f * belly, 0, P[kSpine1].z - 1}, {7.5f * g * belly, 9.0f * w * belly, 8.5f}, 14, 8,
                     troll ? kSkin : kCloth),
           trunk(b));
  add_part(out, ball({0, 0, P[kSpine2].z + 0.5f}, {6.8f * g, (male ? 10.5f : 9.0f) * w, 6.5f}, 14, 7,
                     troll ? kSkinShade : kCloth),
           trunk(b));
  // Only female bodies get these two chest balls, one on each side, moving rigidly with spine2.
  if (!male) {
    add_part(out, ball({4.5f * g, 3.4f * w, P[kSpine2].z - 1.5f}, {3.0f, 3.0f, 2.8f}, 6, 4, troll ? kCloth : kCloth),
             rigid(kSpine2));
    add_part(out, ball({4.5f * g, -3.4f * w, P[kSpine2].z - 1.5f}, {3.0f, 3.0f, 2.8f}, 6, 4, troll ? kCloth : kCloth),
             rigid(kSpine2));
  }
  // Belt or loincloth.
  add_part(out, tube({0, 0, P[kHips].z - 2}, {0, 0, P[kHips].z + 2.5f}, 8.3f * g, 8.6f * g, 10,
                     troll ? kLeather : kLeather),
           rigid(kHips));
  // Flaps are built at x = +7.8 and -7.8, front and back, and drawn from both sides.
  if (troll) {
    // A ragged loincloth front and back, weighted with the thighs so it swings.
    for (float side : {1.0f, -1.0f}) {
      ArtMesh flap;
      art_card(&flap, {side * 7.8f, -5, P[kHips].z - 1}, {side * 7.8f, 5, P[kHips].z - 1}, {side * 8.5f, 4, 22},
               {side * 8.5f, -4, 22}, art_cell(kCloth));
      add_part(out, flap, [&](Vec3 p) {
        // t runs from 0 at hip height to 1 twelve units below, so the flap's bottom edge keeps 0.4
        // on the hips and gets 0.3 on each thigh.
        const float t = std::clamp((P[kHips].z - p.z) / 12.0f, 0.0f, 1.0f);
        return std::vector<Influence>{{kHips, 1.0f - 0.6f * t}, {kLUpLeg, 0.3f * t}, {kRUpLeg, 0.3f * t}};
      });
    }
    // Moss on one shoulder.
    add_part(out, ball({0, P[kLArm].y - 1, P[kLArm].z + 2}, {5, 5, 3}, 7, 4, kMoss), rigid(kLShoulder));
  } else {
    // Jacket skirt, belt buckle and the strap across the chest.
    add_part(out, tube({0, 0, P[kHips].z - 1}, {0, 0, 27}, 8.5f * g, 9.2f * g, 10, kCloth), [&](Vec3 p) {
      // The same blend as the troll loincloth, reaching full thigh share ten units below the hips.
      const float t = std::clamp((P[kHips].z - p.z) / 10.0f, 0.0f, 1.0f);
      return std::vector<Influence>{{kHips, 1.0f - 0.6f * t}, {kLUpLeg, 0.3f * t}, {kRUpLeg, 0.3f * t}};
    });
    // The buckle sits just in front of the belt, at the front of the hips.
    add_part(out, box({8.2f * g, -1.8f, P[kHips].z - 1}, {9.4f * g, 1.8f, P[kHips].z + 2}, kMetal), rigid(kHips));
    ArtMesh strap;
    // A bar 24 units long, centred on the origin so the rotation turns it about its own middle.
    art_box(&strap, {-1.2f, -1.4f, -12}, {1.2f, 1.4f, 12}, art_cell(kLeather));
    // art_mul applies its second argument first: the bar is tilted 42 degrees about x, then lifted
    // to three units above Spine1.
    art_transform(&strap, 0, art_mul(art_translate({0, 0, P[kSpine1].z + 3}), art_rotate_x(42.0f)));
    // Stretch the strap's front and back faces onto the chest surface.
    for (PropVertex& v : strap.vertices) v.position.x = (v.position.x > 0 ? 8.2f : -7.4f) * g;
    add_part(out, strap, trunk(b));
    // Scarf.
    add_part(out, tube({0, 0, P[kNeck].z - 2.5f}, {0, 0, P[kNeck].z + 1}, 5.2f, 4.6f, 8, kAccent), rigid(kSpine2));
  }

  // Neck and head.
  add_part(out, tube(P[kNeck], P[kHead], 3.0f * g, 2.9f * g, 7, troll ? kSkinShade : kSkin), limb(b, kNeck, kHead));
  // The head ball's centre sits forward of and above the head joint; the face features below are
  // placed from it.
  const Vec3 hc = {P[kHead].x + 0.8f, 0, P[kHead].z + 4.2f};
  const float hr = troll ? 6.6f : 5.9f;
  // Trolls get a slightly longer, flatter head; hunters a slightly taller one.
  add_part(out, ball(hc, {hr * (troll ? 1.05f : 1.0f), hr * 0.95f, hr * (troll ? 0.95f : 1.05f)}, 14, 10, kSkin),
           rigid(kHead));
  // Eyes, nose and brow.
  for (float side : {1.0f, -1.0f}) {
    // Eyes sit 82% of the head radius forward, with pupils 0.8 units further out.
    add_part(out, ball({hc.x + hr * 0.82f, side * 2.2f, hc.z + 0.8f}, {1.1f, 1.2f, 1.2f}, 6, 4, kEyeWhite),
             rigid(kHead));
    add_part(out, ball({hc.x + hr * 0.82f + 0.8f, side * 2.2f, hc.z + 0.8f}, {0.5f, 0.6f, 0.6f}, 5, 3, kPupil),
             rigid(kHead));
  }
  // The nose runs forward and a little down from the face; trolls' is longer and thicker and uses
  // the shaded skin swatch.
  add_part(out, tube({hc.x + hr * 0.85f, 0, hc.z}, {hc.x + hr + (troll ? 3.2f : 1.8f), 0, hc.z - 1.5f},
                     troll ? 1.6f : 0.9f, troll ? 1.0f : 0.5f, 5, troll ? kSkinShade : kLips),
           rigid(kHead));
  // A thin box across the forehead serves as the brow.
  add_part(out, box({hc.x + hr * 0.5f, -3.5f, hc.z + 2.2f}, {hc.x + hr * 0.95f, 3.5f, hc.z + 3.0f},
                    troll ? kSkinShade : kHair),
           rigid(kHead));
  if (troll) {
    // Big pointed ears and two tusks from the lower jaw.
    for (float side : {1.0f, -1.0f}) {
      // A cone from the side of the head out to hr + 8.5 units, rising toward its point.
      add_part(out, tube({hc.x - 1, side * hr * 0.85f, hc.z + 1}, {hc.x - 4, side * (hr + 8.5f), hc.z + 4.5f}, 2.6f,
                         0.0f, 5, kSkinShade),
               rigid(kHead));
      // Tusks point up above the head centre for males and end lower for females.
      add_part(out, tube({hc.x + hr * 0.75f, side * 2.3f, hc.z - 3.2f},
                         {hc.x + hr * 0.95f + 1.0f, side * 2.8f, hc.z + (male ? 0.8f : -0.6f)}, 0.9f, 0.0f, 5, kBone),
               rigid(kHead));
    }
    if (male) {
      add_part(out, tube({hc.x - 2, 0, hc.z + hr * 0.85f}, {hc.x - 3.5f, 0, hc.z + hr + 4}, 2.2f, 0.6f, 6, kHair),
               rigid(kHead));
    } else {
      // Two thick braids down the back.
      for (float side : {1.0f, -1.0f}) {
        // Each braid hangs 14 units down the back of the head.
        add_part(out, tube({hc.x - hr * 0.7f, side * 3.0f, hc.z + 2}, {hc.x - hr * 0.9f, side * 4.0f, hc.z - 14},
                           1.8f, 1.0f, 6, kHair),
                 [&](Vec3 p) {
                   // The tip ends half on the head and half on the neck, so it trails a little
                   // when the head turns.
                   const float t = std::clamp((hc.z - p.z) / 14.0f, 0.0f, 1.0f);
                   return std::vector<Influence>{{kHead, 1.0f - 0.5f * t}, {kNeck, 0.5f * t}};
                 });
      }
      add_part(out, ball({hc.x - 1, 0, hc.z + hr * 0.7f}, {hr * 0.95f, hr * 0.95f, hr * 0.5f}, 10, 4, kHair),
               rigid(kHead));
    }
  } else {
    for (float side : {1.0f, -1.0f}) {
      // Small shaded balls on each side serve as the hunters' ears.
      add_part(out, ball({hc.x - 0.5f, side * hr * 0.95f, hc.z + 0.5f}, {1.2f, 1.0f, 2.0f}, 5, 3, kSkinShade),
               rigid(kHead));
    }
    if (male) {
      // Wide-brimmed hat with a band.
      add_part(out, tube({hc.x - 0.5f, 0, hc.z + hr * 0.3f}, {hc.x - 0.5f, 0, hc.z + hr * 0.3f + 1.0f}, 11.5f,
                         11.0f, 12, kHat),
               rigid(kHead));
      // The crown narrows from radius 6.3 to 5.0 as it rises.
      add_part(out, tube({hc.x - 0.5f, 0, hc.z + hr * 0.3f + 1.0f}, {hc.x - 0.8f, 0, hc.z + hr + 2.0f}, 6.3f, 5.0f,
                         10, kHat),
               rigid(kHead));
      // The band starts at radius 6.45, just outside the crown's 6.3, so it shows over the crown's
      // lower edge.
      add_part(out, tube({hc.x - 0.5f, 0, hc.z + hr * 0.3f + 1.0f}, {hc.x - 0.55f, 0, hc.z + hr * 0.3f + 2.6f},
                         6.45f, 6.3f, 10, kAccent),
               rigid(kHead));
    } else {
      // Hood over the back of the head and a ponytail out of it.
      add_part(out, ball({hc.x - 1.6f, 0, hc.z + 0.8f}, {hr * 1.05f, hr * 1.12f, hr * 1.12f}, 12, 8, kAccent),
               rigid(kHead));
      add_part(out, tube({hc.x - hr - 0.5f, 0, hc.z - 1}, {hc.x - hr - 3.5f, 0, hc.z - 13}, 1.8f, 0.7f, 6, kHair),
               [&](Vec3 p) {
                 // The same head-to-neck trail as the troll braids, over 13 units.
                 const float t = std::clamp((hc.z - p.z) / 13.0f, 0.0f, 1.0f);
                 return std::vector<Influence>{{kHead, 1.0f - 0.5f * t}, {kNeck, 0.5f * t}};
               });
    }
  }

  // Arms: shoulder balls, upper arms, forearms and hands.
  const int arms[2][4] = {{kLShoulder, kLArm, kLForeArm, kLHand}, {kRShoulder, kRArm, kRForeArm, kRHand}};
  for (const auto& arm : arms) {
    // Left joints have positive y, so side is +1 for the left arm and -1 for the right.
    const float side = P[arm[1]].y > 0 ? 1.0f : -1.0f;
    const int sleeve = troll ? kSkin : kCloth;
    // A round cap over the arm joint so the shoulder bend shows no seam.
    add_part(out, ball(P[arm[1]], {4.2f * g, 4.2f * g, 4.0f * g}, 8, 5, troll ? kSkinShade : kCloth), rigid(arm[1]));
    add_part(out, tube(P[arm[1]], P[arm[2]], 3.4f * g, 2.9f * g, 10, sleeve), limb(b, arm[1], arm[2]));
    add_part(out, tube(P[arm[2]], P[arm[3]], 2.9f * g, 2.3f * g, 10, troll ? kSkin : kSkin), limb(b, arm[2], arm[3]));
    if (!troll) {
      // A leather cuff 6.5 to 9.5 units below the elbow, weighted like the forearm so it follows
      // the same bend.
      add_part(out, tube(art_add(P[arm[2]], {0, 0, -6.5f}), art_add(P[arm[2]], {0, 0, -9.5f}), 3.0f * g, 2.9f * g, 8,
                         kLeather),
               limb(b, arm[2], arm[3]));
    }
    // The hand: a palm box and a thumb, entirely on the hand joint.
    const Vec3 h = P[arm[3]];
    // Subtracting side * 1.1 from y moves the palm toward the body on either side.
    add_part(out, box({h.x - 1.6f, h.y - side * 1.1f - 1.1f, h.z - 6.5f}, {h.x + 1.9f, h.y - side * 1.1f + 1.1f, h.z},
                      troll ? kSkinShade : kLeather),
             rigid(arm[3]));
    // The thumb points forward and down from the front of the hand.
    add_part(out, tube({h.x + 1.5f, h.y - side * 0.5f, h.z - 1.5f}, {h.x + 3.4f, h.y - side * 0.8f, h.z - 4.5f}, 0.8f,
                       0.6f, 5, troll ? kSkinShade : kLeather),
             rigid(arm[3]));
  }

  // Legs and feet.
  const int legs[2][3] = {{kLUpLeg, kLLeg, kLFoot}, {kRUpLeg, kRLeg, kRFoot}};
  // Per side: up leg, leg, foot.
  for (const auto& leg : legs) {
    const float thick = troll ? 1.15f : 1.0f;
    add_part(out, tube(P[leg[0]], P[leg[1]], 4.4f * g * thick, 3.4f * g * thick, 10, troll ? kSkin : kCloth2),
             limb(b, leg[0], leg[1]));
    // The shin's lower radius leaves out the troll thickening so it meets the foot at the same
    // size as a hunter's.
    add_part(out, tube(P[leg[1]], P[leg[2]], 3.4f * g * thick, 2.6f * g, 10, troll ? kSkin : kLeather),
             limb(b, leg[1], leg[2]));
    const Vec3 f = P[leg[2]];
    if (troll) {
      // Feet stand on z = 0 whatever the height scale, with toes reaching forward along +x.
      add_part(out, box({f.x - 3, f.y - 3, 0}, {f.x + 6.5f, f.y + 3, 3.8f}, kSkinShade), rigid(leg[2]));
      for (int t = -1; t <= 1; ++t) {
        add_part(out, ball({f.x + 7, f.y + t * 1.9f, 1.2f}, {1.3f, 0.9f, 1.1f}, 5, 3, kSkin), rigid(leg[2]));
      }
    } else {
      add_part(out, box({f.x - 3.2f, f.y - 2.7f, 0}, {f.x + 7.0f, f.y + 2.7f, 3.6f}, kLeather), rigid(leg[2]));
      add_part(out, tube({f.x, f.y, 1}, {f.x, f.y, 9}, 3.2f, 3.1f, 8, kLeather), rigid(leg[2]));
      // The boot's top ring uses the leg-to-foot limb weights so it follows the ankle bend with
      // the shin.
      add_part(out, tube({f.x, f.y, 8.5f}, {f.x, f.y, 10}, 3.5f, 3.5f, 8, kAccent), limb(b, leg[1], leg[2]));
    }
  }
}

// --- poses and clips ---------------------------------------------------------------

struct Euler {
  // quat_of builds yaw * roll * pitch, so a vector is pitched about y first, then rolled about x,
  // then yawed about z.
  float roll = 0, pitch = 0, yaw = 0;  // degrees; applied pitch, then roll, then yaw
};

// One frame's pose. Rotations are local to each joint's parent; when legs_solved is set, solve_leg
// replaces the rotations of the six leg joints.
struct Pose {
  Vec3 hips;  // offset of the hips from their bind place
  Euler r[kJoints];
  bool legs_solved = true;  // feet from `foot` targets; else leg angles as given
  // Index 0 is the left foot and 1 the right, as in pose_keys.
  Vec3 foot[2];             // ankle offsets from their bind places, model space
  float toe[2] = {0, 0};    // extra foot pitch
};

// Hamilton product of quaternions stored as (x, y, z, w), w last.
std::array<float, 4> quat_mul(const std::array<float, 4>& a, const std::array<float, 4>& b) {
  return {a[3] * b[0] + a[0] * b[3] + a[1] * b[2] - a[2] * b[1], a[3] * b[1] - a[0] * b[2] + a[1] * b[3] + a[2] * b[0],
          a[3] * b[2] + a[0] * b[1] - a[1] * b[0] + a[2] * b[3], a[3] * b[3] - a[0] * b[0] - a[1] * b[1] - a[2] * b[2]};
}

// Half angles are used because a quaternion turns by twice its angle.
std::array<float, 4> quat_of(const Euler& e) {
  const float p = e.pitch * kDeg * 0.5f, r = e.roll * kDeg * 0.5f, y = e.yaw * kDeg * 0.5f;
  const std::array<float, 4> qy = {0, std::sin(p), 0, std::cos(p)};
  const std::array<float, 4> qx = {std::sin(r), 0, 0, std::cos(r)};
  const std::array<float, 4> qz = {0, 0, std::sin(y), std::cos(y)};
  std::array<float, 4> q = quat_mul(qz, quat_mul(qx, qy));
  const float len = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
  // The product of unit quaternions is already unit length; normalizing only removes rounding
  // drift.
  for (float& c : q) c /= len;
  return q;
}

std::array<float, 4> quat_conj(const std::array<float, 4>& q) { return {-q[0], -q[1], -q[2], q[3]}; }

// Rotates v as q v q*, with v as a pure quaternion.
Vec3 quat_apply(const std::array<float, 4>& q, Vec3 v) {
  const std::array<float, 4> p = quat_mul(quat_mul(q, {v.x, v.y, v.z, 0}), quat_conj(q));
  return {p[0], p[1], p[2]};
}

// Leg rotations reaching an ankle target, exact under any turn of the hips:
// in the model's frame the thigh rolls out to the target's side and bends
// forward, the knee bends back, and the foot stays level (or tilted by toe).
void solve_leg(const Body& b, const Pose& pose, int upleg, Vec3 target, float toe, std::array<float, 4>* hip,
               std::array<float, 4>* knee, std::array<float, 4>* foot) {
  const std::array<float, 4> hips = quat_of(pose.r[kHips]);
  // The hip socket where it is in this pose: the hips moved by the pose's offset, and the socket's
  // bind offset turned by the hips.
  const Vec3 h = art_add(art_add(b.pos[kHips], pose.hips), quat_apply(hips, art_sub(b.pos[upleg], b.pos[kHips])));
  const float dx = target.x - h.x;
  const float dy = target.y - h.y;
  // A target at or above the socket is treated as half a unit below it, which keeps the roll angle
  // and the leg plane defined.
  const float drop = std::max(h.z - target.z, 0.5f);
  const float roll = std::atan2(dy, drop);
  // Once rolled toward the target's side, the plane holds the rest of the offset: plane_drop down
  // it and dx forward.
  const float plane_drop = std::sqrt(drop * drop + dy * dy);
  const float alpha = std::atan2(dx, plane_drop);
  float d = std::sqrt(dx * dx + plane_drop * plane_drop);
  // Clamped into the reachable range, a little short of full length and a little more than the two
  // bones' difference, so the acos arguments stay valid and the knee keeps a bend direction.
  d = std::clamp(d, std::fabs(b.thigh - b.shin) + 0.05f, b.thigh + b.shin - 0.01f);
  // Law of cosines: a1 is the angle at the hip between the thigh and the hip-to-ankle line, a2 the
  // angle at the ankle between the shin and that line.
  const float a1 = std::acos(std::clamp((b.thigh * b.thigh + d * d - b.shin * b.shin) / (2 * b.thigh * d), -1.f, 1.f));
  const float a2 = std::acos(std::clamp((b.shin * b.shin + d * d - b.thigh * b.thigh) / (2 * b.shin * d), -1.f, 1.f));
  // A negative pitch swings a down-pointing bone toward +x. With thigh = shin = 16, d = 16 and the
  // target straight below, a1 = a2 = 60: the thigh pitches -60 (forward), the knee +120, and the
  // shin ends at +60 (back).
  const float thigh_pitch = -(alpha + a1) / kDeg;
  const float knee_pitch = (a1 + a2) / kDeg;
  const std::array<float, 4> thigh_world = quat_of({roll / kDeg, thigh_pitch, 0});
  const std::array<float, 4> shin_world = quat_of({roll / kDeg, thigh_pitch + knee_pitch, 0});
  *hip = quat_mul(quat_conj(hips), thigh_world);
  *knee = quat_of({0, knee_pitch, 0});
  *foot = quat_mul(quat_conj(shin_world), quat_of({0, toe, 0}));
}

// Frame keys of a pose: bind offsets (the hips moved) with the pose's turns.
void pose_keys(const Body& b, const Pose& pose, std::vector<CharacterKey>* keys) {
  std::array<std::array<float, 4>, kJoints> turn;
  for (int j = 0; j < kJoints; ++j) turn[j] = quat_of(pose.r[j]);
  // Solved legs overwrite whatever Euler angles the pose gave the hip, knee and foot joints.
  if (pose.legs_solved) {
    const int legs[2][3] = {{kLUpLeg, kLLeg, kLFoot}, {kRUpLeg, kRLeg, kRFoot}};
    for (int s = 0; s < 2; ++s) {
      const Vec3 target = art_add(b.pos[legs[s][2]], pose.foot[s]);
      solve_leg(b, pose, legs[s][0], target, pose.toe[s], &turn[legs[s][0]], &turn[legs[s][1]], &turn[legs[s][2]]);
    }
  }
  for (int j = 0; j < kJoints; ++j) {
    CharacterKey key;
    const int parent = kSkeleton[j].parent;
    // Only the root carries the pose's hips offset, on top of its bind place; every other joint
    // keeps its bind offset from its parent, so bones never stretch.
    key.translation = parent < 0 ? art_add(b.pos[j], pose.hips) : art_sub(b.pos[j], b.pos[parent]);
    key.rotation = turn[j];
    keys->push_back(key);
  }
}

// A sine of the phase: `cycles` periods over 0..1, shifted by `offset` periods. wave(0.25) is 1
// and wave(0.25, 2) is 0.
float wave(float p, float cycles = 1.0f, float offset = 0.0f) { return std::sin(2.0f * kPi * (p * cycles + offset)); }
// Smoothstep clamped to [0, 1]: zero slope at both ends, with ease(0.5) = 0.5.
float ease(float t) {
  t = std::clamp(t, 0.0f, 1.0f);
  return t * t * (3.0f - 2.0f * t);
}
// Up over [a, b], held, down over [c, d]: an envelope for one-shot motions.
float env(float p, float a, float b, float c, float d) { return ease((p - a) / (b - a)) * (1.0f - ease((p - c) / (d - c))); }

// Arms hang a little out from the body at rest.
void rest_arms(Pose* pose, float out = 8.0f) {
  pose->r[kLArm].roll += out;
  pose->r[kRArm].roll -= out;
  pose->r[kLForeArm].pitch -= 12.0f;
  pose->r[kRForeArm].pitch -= 12.0f;
}

// A gait: each foot planted for `stance` of the cycle and carried back
// through the air for the rest. While planted a foot moves against the body
// at `speed` along `dir` (x forward, y left), so its stride is speed x
// stance x cycle.
struct Gait {
  float cycle;   // seconds
  float stance;  // share of the cycle on the ground
  float speed;   // units a second
  Vec3 dir;      // unit, in the model's ground plane
  float lift;    // foot height in the swing
  float drop;    // hips lowered by
  float bob;     // up-and-down of the hips
  float arms;    // arm swing, degrees
  float lean;    // forward lean of the spine, degrees
};

// The gait's ground speed from the legs: the longest stride they reach from
// the hips' lowest height (with a margin for the hips' sway), at most `cap`
// ahead of and behind the hips.
Gait fitted(const Body& b, Gait g, float cap) {
  const float reach = b.thigh + b.shin;
  const float v = (b.pos[kLUpLeg].z - g.drop - g.bob) - b.pos[kLFoot].z;
  const float half = std::min(v < reach ? 0.9f * std::sqrt(reach * reach - v * v) : 0.0f, cap);
  // A planted foot covers 2 * half during stance, so this is the ground speed. For the hunters'
  // walk: thigh 16, shin 15.5, v = 35 - 3 - 1.5 - 3.5 = 27, half = 0.9 * sqrt(31.5² - 27²) ≈ 14.6,
  // and speed ≈ 29.2 / (0.58 * 0.8) ≈ 62.9 units a second.
  g.speed = 2.0f * half / (g.stance * g.cycle);
  return g;
}

// Gives the pose at phase p of one cycle; the two feet are half a cycle apart.
Pose gait_pose(const Gait& g, float p) {
  Pose pose;
  // The stride length, 2 * half from fitted.
  const float travel = g.speed * g.stance * g.cycle;
  for (int s = 0; s < 2; ++s) {
    float q = p + (s == 0 ? 0.0f : 0.5f);
    q -= std::floor(q);
    float along, up;
    if (q < g.stance) {
      // Planted: the foot moves linearly from travel / 2 ahead to travel / 2 behind, so it moves
      // back at exactly the gait's speed and does not slide.
      along = travel * (0.5f - q / g.stance);
      up = 0;
    } else {
      // Swing: u runs 0..1 and the foot returns from behind to ahead; at u = 0 and u = 1 it
      // matches the stance's ends, so the path has no jump.
      const float u = (q - g.stance) / (1.0f - g.stance);
      along = travel * (ease(u) - 0.5f);
      up = g.lift * std::sin(kPi * u);
    }
    pose.foot[s] = {g.dir.x * along, g.dir.y * along, up};
    // The foot tips by up to 12 degrees mid-swing and lies flat while planted.
    pose.toe[s] = (q >= g.stance) ? -12.0f * std::sin(kPi * (q - g.stance) / (1.0f - g.stance)) : 0.0f;
  }
  // Hips lowest at each footfall, twice a cycle.
  pose.hips = {0, 0, -g.drop - g.bob * 0.5f * (1.0f + std::cos(4.0f * kPi * p))};
  pose.hips.y = 0.6f * wave(p);
  // Gaits that go mostly sideways turn the hips at 30% of the usual amount.
  pose.r[kHips].yaw = 6.0f * wave(p) * (std::fabs(g.dir.x) > 0.5f ? 1.0f : 0.3f);
  pose.r[kSpine].yaw = -5.0f * wave(p);
  pose.r[kSpine].pitch = g.lean;
  rest_arms(&pose);
  // The sign flips for backward gaits, so the arms swing against the legs either way.
  const float swing = g.arms * wave(p) * (g.dir.x >= 0 ? 1.0f : -1.0f);
  pose.r[kLArm].pitch = swing;
  pose.r[kRArm].pitch = -swing;
  pose.r[kLForeArm].pitch -= 10.0f + 0.5f * std::fabs(g.arms);
  pose.r[kRForeArm].pitch -= 10.0f + 0.5f * std::fabs(g.arms);
  return pose;
}

// speed is the ground speed the clip claims, 0 for clips that stand still; seconds and loops set
// the frame count and the looping flag in make_clip.
struct ClipSpec {
  const char* name;
  float seconds;
  bool loops;
  float speed;
  std::function<Pose(float)> pose;  // over the clip, 0..1
};

// A crouch held in place, with the hips 15 + extra units down and one back; the feet stay near
// their bind places and the legs are solved to reach them.
Pose crouched(float extra) {
  Pose pose;
  pose.hips = {-1.0f, 0, -15.0f - extra};
  pose.r[kSpine].pitch = 18.0f;
  pose.r[kSpine1].pitch = 6.0f;
  pose.r[kNeck].pitch = -14.0f;
  pose.foot[0] = {2, 0.5f, 0};
  pose.foot[1] = {2, -0.5f, 0};
  rest_arms(&pose, 12.0f);
  pose.r[kLArm].pitch = -20.0f;
  pose.r[kRArm].pitch = -20.0f;
  pose.r[kLForeArm].pitch = -40.0f;
  pose.r[kRForeArm].pitch = -40.0f;
  return pose;
}

// drop 15 matches the crouched hips, so fitted measures the stride from the lowered hips.
Gait crouch_gait(const Body& b, Vec3 dir) { return fitted(b, {0.9f, 0.6f, 0, dir, 4.0f, 15.0f, 0.6f, 12.0f, 22.0f}, 12.0f); }

// Adds the crouch's spine, neck and arm bends to the gait pose. The spine's pitch is not added,
// since the gait's lean of 22 degrees already sets it.
Pose crouch_pose(const Gait& g, float p) {
  Pose pose = gait_pose(g, p);
  const Pose base = crouched(0);
  pose.hips.x = base.hips.x;
  for (int j : {kSpine1, kNeck, kLArm, kRArm, kLForeArm, kRForeArm}) pose.r[j].pitch += base.r[j].pitch;
  return pose;
}

// Death: the body topples along `dir` (pitch for forward and back, roll for
// the sides) and comes to rest lying on the ground.
Pose death_pose(float p, int kind) {
  Pose pose;
  pose.legs_solved = false;
  // The fall ends at p = 0.75 and the body then stays down.
  const float t = ease(p / 0.75f);
  // The knees bend to 40 degrees by p = 0.25, hold until 0.5 and straighten by 0.9.
  const float knees = 40.0f * env(p, 0.0f, 0.25f, 0.5f, 0.9f);
  const float angle = 86.0f * t;
  pose.hips.z = -31.0f * t - 4.0f * knees / 40.0f;
  switch (kind) {
    case 0:  // forward
      pose.r[kHips].pitch = angle;
      pose.hips.x = 18.0f * t;
      pose.r[kLArm].pitch = -120.0f * t;
      pose.r[kRArm].pitch = -100.0f * t;
      break;
    case 1:  // backward
      pose.r[kHips].pitch = -angle;
      pose.hips.x = -18.0f * t;
      pose.r[kLArm].roll = 60.0f * t;
      pose.r[kRArm].roll = -70.0f * t;
      pose.r[kNeck].pitch = 20.0f * t;
      break;
    case 2:  // onto the left side
      pose.r[kHips].roll = -angle;
      pose.hips.y = 18.0f * t;
      pose.r[kRArm].roll = -50.0f * t;
      pose.r[kLArm].pitch = -60.0f * t;
      break;
    default:  // a twist and onto the right side
      pose.r[kHips].roll = angle;
      pose.r[kHips].yaw = 40.0f * t;
      pose.hips.y = -18.0f * t;
      pose.r[kLArm].roll = 50.0f * t;
      pose.r[kRArm].pitch = -60.0f * t;
      break;
  }
  pose.r[kLUpLeg].pitch = -knees;
  pose.r[kRUpLeg].pitch = -knees * 0.5f;
  pose.r[kLLeg].pitch = 2.0f * knees;
  pose.r[kRLeg].pitch = knees;
  pose.r[kHead].pitch = 10.0f * t;
  return pose;
}

// Limp: one leg stiff (short step, no bend) and the body dipping on the other.
Gait limp_gait(const Body& b, int kind, bool back) {
  const Vec3 dir = back ? Vec3{-1, 0, 0} : Vec3{1, 0, 0};
  // kind 3 drags a foot.
  return fitted(b, {1.1f, 0.62f, 0, dir, kind == 3 ? 1.0f : 3.0f, 1.0f, 1.5f, 10.0f, back ? -4.0f : 8.0f}, 10.0f);
}

Pose limp_pose(const Gait& g, float p, int kind) {
  Pose pose = gait_pose(g, p);
  const int stiff = (kind == 1) ? 1 : 0;
  // The stiff leg, the right one for kind 1 and the left otherwise, lifts its foot only 30% as
  // high in the swing.
  pose.foot[stiff].z *= 0.3f;
  // The hips dip only during the positive half of the wave, shifted half a cycle when the stiff
  // leg is the right one.
  pose.hips.z -= 1.5f * std::max(0.0f, wave(p, 1.0f, stiff ? 0.5f : 0.0f));
  pose.r[kSpine].roll = (stiff ? -6.0f : 6.0f) * std::max(0.0f, wave(p));
  if (kind == 2) {  // holding the side
    pose.r[kLArm].pitch = -30.0f;
    pose.r[kLArm].roll = 5.0f;
    pose.r[kLForeArm].pitch = -90.0f;
    pose.r[kSpine].pitch += 14.0f;
  }
  if (kind == 4) pose.hips.z -= 2.0f * std::fabs(wave(p));  // a hop on the good leg
  return pose;
}

// Order matters: make_character's sketch keeps only the first two clips, idle and walk. Every gait
// clip takes its seconds and speed from its fitted gait.
std::vector<ClipSpec> clip_specs(const Look& look, const Body& body) {
  const bool troll = look.troll;
  std::vector<ClipSpec> c;
  const Gait walk = fitted(body, {0.8f, 0.58f, 0, {1, 0, 0}, 5.0f, 3.0f, 1.5f, 26.0f, 5.0f}, 16.0f);
  const Gait run = fitted(body, {0.6f, 0.3f, 0, {1, 0, 0}, 12.0f, 4.5f, 2.5f, 50.0f, 16.0f}, 20.0f);
  const Gait back = fitted(body, {0.9f, 0.6f, 0, {-1, 0, 0}, 4.0f, 3.0f, 1.0f, 16.0f, -3.0f}, 12.0f);
  // The plain idle pose, held as a lambda so idle_2 to idle_4 can start from it.
  auto idle = [](float p) {
    Pose pose;
    rest_arms(&pose);
    pose.hips.z = -0.4f - 0.4f * wave(p);
    pose.r[kSpine1].pitch = 1.5f * wave(p);
    pose.r[kHead].pitch = -1.0f * wave(p);
    pose.foot[0] = {0, 1, 0};
    pose.foot[1] = {0, -1, 0};
    return pose;
  };
  c.push_back({"idle", 3.0f, true, 0, idle});
  c.push_back({"walk", walk.cycle, true, walk.speed, [walk](float p) { return gait_pose(walk, p); }});
  c.push_back({"run", run.cycle, true, run.speed, [run](float p) { return gait_pose(run, p); }});
  c.push_back({"walk_back", back.cycle, true, back.speed, [back](float p) { return gait_pose(back, p); }});
  const struct {
    const char* name;
    Vec3 dir;
  } crouches[] = {{"crouch_forward", {1, 0, 0}}, {"crouch_back", {-1, 0, 0}}, {"crouch_left", {0, 1, 0}},
                  {"crouch_right", {0, -1, 0}}};
  for (const auto& crouch : crouches) {
    const Gait g = crouch_gait(body, crouch.dir);
    c.push_back({crouch.name, g.cycle, true, g.speed, [g](float p) { return crouch_pose(g, p); }});
  }
  // push falls from 1 to 0 over the first 15% of the clip; tuck draws the feet up from p = 0.15 to
  // 0.45 and lets them down from 0.6 to 1.
  c.push_back({"jump", 0.7f, false, 0, [](float p) {
                 Pose pose;
                 const float push = 1.0f - ease(p / 0.15f);
                 const float tuck = env(p, 0.15f, 0.45f, 0.6f, 1.0f);
                 pose.hips.z = -5.0f * push;
                 pose.foot[0] = {-2.0f * tuck, 1, 10.0f * tuck};
                 pose.foot[1] = {3.0f * tuck, -1, 7.0f * tuck};
                 pose.r[kSpine].pitch = 8.0f * push - 4.0f * tuck;
                 rest_arms(&pose, 20.0f);
                 pose.r[kLArm].pitch = -50.0f * tuck;
                 pose.r[kRArm].pitch = -40.0f * tuck;
                 return pose;
               }});
  c.push_back({"fall", 1.2f, true, 0, [](float p) {
                 Pose pose;
                 pose.foot[0] = {2, 2, 6.0f + 3.0f * wave(p)};
                 pose.foot[1] = {-2, -2, 6.0f - 3.0f * wave(p)};
                 rest_arms(&pose, 45.0f + 10.0f * wave(p, 1.0f, 0.25f));
                 pose.r[kLArm].pitch = -30.0f + 15.0f * wave(p);
                 pose.r[kRArm].pitch = -30.0f - 15.0f * wave(p);
                 pose.r[kSpine].pitch = -6.0f;
                 return pose;
               }});
  // Climbing: hands reach up a rung in turn, feet step up two rungs (32
  // units) each cycle.
  c.push_back({"ladder", 0.8f, true, 40.0f, [](float p) {
                 Pose pose;
                 pose.hips.x = -4.0f;
                 for (int s = 0; s < 2; ++s) {
                   const float w = wave(p, 1.0f, s * 0.5f);
                   pose.foot[s] = {5.0f, s == 0 ? 0.5f : -0.5f, 8.0f + 8.0f * w};
                 }
                 pose.r[kLArm].pitch = -150.0f - 15.0f * wave(p, 1.0f, 0.5f);
                 pose.r[kRArm].pitch = -150.0f - 15.0f * wave(p);
                 pose.r[kLForeArm].pitch = -20.0f + 15.0f * wave(p);
                 pose.r[kRForeArm].pitch = -20.0f + 15.0f * wave(p, 1.0f, 0.5f);
                 pose.r[kNeck].pitch = -10.0f;
                 return pose;
               }});
  c.push_back({"swim_idle", 2.0f, true, 0, [](float p) {
                 Pose pose;
                 pose.hips.z = 0;
                 pose.foot[0] = {4.0f * wave(p), 3, 6.0f + 3.0f * wave(p)};
                 pose.foot[1] = {-4.0f * wave(p), -3, 6.0f - 3.0f * wave(p)};
                 pose.r[kLArm].roll = 55.0f + 12.0f * wave(p, 2.0f);
                 pose.r[kRArm].roll = -55.0f - 12.0f * wave(p, 2.0f);
                 pose.r[kLArm].pitch = -20.0f;
                 pose.r[kRArm].pitch = -20.0f;
                 pose.r[kLForeArm].yaw = 25.0f * wave(p, 2.0f);
                 pose.r[kRForeArm].yaw = -25.0f * wave(p, 2.0f);
                 return pose;
               }});
  // Legs are posed by angle, since a swimmer's feet follow no ground target.
  c.push_back({"swim", 1.2f, true, 60.0f, [](float p) {
                 Pose pose;
                 pose.legs_solved = false;
                 pose.hips.z = -12.0f;
                 pose.r[kHips].pitch = 65.0f;
                 pose.r[kNeck].pitch = -40.0f;
                 pose.r[kHead].pitch = -20.0f;
                 const float stroke = wave(p);
                 pose.r[kLArm].pitch = -150.0f + 40.0f * stroke;
                 pose.r[kRArm].pitch = -150.0f + 40.0f * stroke;
                 pose.r[kLArm].roll = 30.0f + 40.0f * std::max(0.0f, stroke);
                 pose.r[kRArm].roll = -30.0f - 40.0f * std::max(0.0f, stroke);
                 pose.r[kLForeArm].pitch = -30.0f * std::max(0.0f, -stroke);
                 pose.r[kRForeArm].pitch = -30.0f * std::max(0.0f, -stroke);
                 pose.r[kLUpLeg].pitch = 15.0f * wave(p, 2.0f);
                 pose.r[kRUpLeg].pitch = -15.0f * wave(p, 2.0f);
                 pose.r[kLLeg].pitch = 20.0f + 15.0f * wave(p, 2.0f, 0.25f);
                 pose.r[kRLeg].pitch = 20.0f - 15.0f * wave(p, 2.0f, 0.25f);
                 pose.r[kLFoot].pitch = 40.0f;
                 pose.r[kRFoot].pitch = 40.0f;
                 return pose;
               }});
  c.push_back({"air_duck", 0.8f, true, 0, [](float p) {
                 Pose pose;
                 pose.foot[0] = {3, 1.5f, 17.0f + wave(p)};
                 pose.foot[1] = {3, -1.5f, 17.0f - wave(p)};
                 pose.r[kSpine].pitch = 20.0f;
                 rest_arms(&pose, 18.0f);
                 pose.r[kLArm].pitch = -35.0f;
                 pose.r[kRArm].pitch = -35.0f;
                 pose.r[kLForeArm].pitch = -50.0f;
                 pose.r[kRForeArm].pitch = -50.0f;
                 return pose;
               }});
  // Item actions, on the right arm and the upper body.
  c.push_back({"swing", 0.5f, false, 0, [](float p) {
                 Pose pose = Pose{};
                 rest_arms(&pose);
                 const float wind = env(p, 0.0f, 0.3f, 0.3f, 0.55f);
                 const float strike = env(p, 0.3f, 0.55f, 0.7f, 1.0f);
                 pose.r[kRArm].pitch = -130.0f * wind - 60.0f * strike;
                 pose.r[kRArm].roll = -30.0f * wind;
                 pose.r[kRForeArm].pitch = -70.0f * wind - 10.0f * strike;
                 pose.r[kSpine1].yaw = -25.0f * wind + 25.0f * strike;
                 pose.r[kSpine1].pitch = 12.0f * strike;
                 return pose;
               }});
  c.push_back({"throw", 0.7f, false, 0, [](float p) {
                 Pose pose;
                 rest_arms(&pose);
                 const float back = env(p, 0.0f, 0.35f, 0.35f, 0.55f);
                 const float out = env(p, 0.35f, 0.55f, 0.7f, 1.0f);
                 pose.r[kRArm].pitch = -150.0f * back - 100.0f * out;
                 pose.r[kRArm].roll = -40.0f * back;
                 pose.r[kRForeArm].pitch = -100.0f * back;
                 pose.r[kSpine1].yaw = -30.0f * back + 20.0f * out;
                 pose.r[kSpine].pitch = -8.0f * back + 12.0f * out;
                 pose.r[kLArm].pitch = -60.0f * back;
                 return pose;
               }});
  c.push_back({"drink", 1.6f, false, 0, [](float p) {
                 Pose pose;
                 rest_arms(&pose);
                 const float lift = env(p, 0.0f, 0.3f, 0.75f, 1.0f);
                 const float tip = env(p, 0.3f, 0.45f, 0.65f, 0.8f);
                 pose.r[kRArm].pitch = -55.0f * lift;
                 pose.r[kRArm].roll = 10.0f * lift;
                 pose.r[kRArm].yaw = 30.0f * lift;
                 pose.r[kRForeArm].pitch = -125.0f * lift;
                 pose.r[kRHand].pitch = -30.0f * tip;
                 pose.r[kNeck].pitch = -18.0f * tip;
                 pose.r[kHead].pitch = -12.0f * tip;
                 return pose;
               }});
  c.push_back({"launch", 1.0f, false, 0, [](float p) {
                 Pose pose;
                 rest_arms(&pose);
                 const float up = env(p, 0.0f, 0.35f, 0.7f, 1.0f);
                 pose.r[kRArm].pitch = -160.0f * up;
                 pose.r[kRArm].roll = -10.0f * up;
                 pose.r[kRForeArm].pitch = -10.0f * up;
                 pose.r[kSpine1].pitch = -10.0f * up;
                 pose.r[kNeck].pitch = -25.0f * up;
                 pose.r[kLArm].roll = 20.0f * up;
                 return pose;
               }});
  c.push_back({"inspect", 2.5f, false, 0, [](float p) {
                 Pose pose;
                 rest_arms(&pose);
                 const float hold = env(p, 0.0f, 0.2f, 0.8f, 1.0f);
                 pose.r[kRArm].pitch = -45.0f * hold;
                 pose.r[kRArm].yaw = 20.0f * hold;
                 pose.r[kRForeArm].pitch = -70.0f * hold;
                 pose.r[kRHand].roll = 50.0f * hold * wave(p, 1.5f);
                 pose.r[kNeck].pitch = 20.0f * hold;
                 pose.r[kHead].yaw = -15.0f * hold;
                 return pose;
               }});
  // idle is copied into the closure, so the clip does not depend on the local that this function
  // returns past.
  c.push_back({"idle_2", 4.0f, false, 0, [idle](float p) {  // looks about
                 Pose pose = idle(p);
                 // Looks one way from p = 0.1 to 0.5, then the other from 0.5 to 0.95.
                 pose.r[kNeck].yaw = 35.0f * env(p, 0.1f, 0.3f, 0.35f, 0.5f) - 35.0f * env(p, 0.5f, 0.7f, 0.75f, 0.95f);
                 pose.r[kSpine2].yaw = 0.3f * pose.r[kNeck].yaw;
                 return pose;
               }});
  c.push_back({"idle_3", 3.0f, false, 0, [idle](float p) {  // stretches
                 Pose pose = idle(p);
                 const float s = env(p, 0.1f, 0.4f, 0.6f, 0.9f);
                 pose.r[kLArm].pitch = -165.0f * s;
                 pose.r[kRArm].pitch = -165.0f * s;
                 pose.r[kSpine1].pitch = -10.0f * s;
                 pose.r[kNeck].pitch = -15.0f * s;
                 return pose;
               }});
  c.push_back({"idle_4", 3.0f, false, 0, [idle, troll](float p) {  // scratches the head or sets the hat
                 Pose pose = idle(p);
                 const float s = env(p, 0.1f, 0.3f, 0.7f, 0.9f);
                 pose.r[kRArm].pitch = -110.0f * s;
                 pose.r[kRArm].roll = -50.0f * s;
                 pose.r[kRForeArm].pitch = -110.0f * s;
                 pose.r[kRHand].pitch = (troll ? 15.0f * wave(p, 6.0f) : 0.0f) * s;
                 pose.r[kHead].roll = 10.0f * s;
                 return pose;
               }});
  for (int k = 0; k < 4; ++k) {
    static const char* names[] = {"death_1", "death_2", "death_3", "death_4"};
    // k is copied into each closure, so each clip keeps its own kind.
    c.push_back({names[k], 1.3f, false, 0, [k](float p) { return death_pose(p, k); }});
  }
  c.push_back({"dance_1", 2.0f, true, 0, [](float p) {  // arm waves
                 Pose pose;
                 pose.hips.z = -2.0f - 2.0f * std::fabs(wave(p, 2.0f));
                 pose.hips.y = 2.0f * wave(p);
                 pose.foot[0] = {0, 3, 0};
                 pose.foot[1] = {0, -3, 0};
                 pose.r[kLArm].roll = 90.0f + 40.0f * wave(p, 2.0f);
                 pose.r[kRArm].roll = -90.0f + 40.0f * wave(p, 2.0f);
                 pose.r[kSpine].roll = 6.0f * wave(p);
                 pose.r[kHead].roll = -8.0f * wave(p);
                 return pose;
               }});
  c.push_back({"dance_2", 2.0f, true, 0, [](float p) {  // jumping jacks
                 Pose pose;
                 // o goes from 0 to 1 and back twice a cycle, opening feet and arms together.
                 const float o = 0.5f - 0.5f * std::cos(4.0f * kPi * p);
                 pose.hips.z = 4.0f * std::sin(2.0f * kPi * p * 2.0f) * 0.5f;
                 pose.foot[0] = {0, 8.0f * o, 0};
                 pose.foot[1] = {0, -8.0f * o, 0};
                 pose.r[kLArm].roll = 10.0f + 150.0f * o;
                 pose.r[kRArm].roll = -10.0f - 150.0f * o;
                 return pose;
               }});
  c.push_back({"dance_3", 2.0f, true, 0, [](float p) {  // a spin on the spot
                 Pose pose;
                 // Turns the hips through a full circle over the clip.
                 pose.r[kHips].yaw = 360.0f * ease(p);
                 pose.hips.z = -3.0f;
                 pose.foot[0] = {0, 2, 0};
                 pose.foot[1] = {0, -2, 0};
                 pose.r[kLArm].roll = 70.0f;
                 pose.r[kRArm].roll = -70.0f;
                 pose.r[kLForeArm].pitch = -60.0f;
                 pose.r[kRForeArm].pitch = -60.0f;
                 return pose;
               }});
  c.push_back({"dance_4", 2.0f, true, 0, [](float p) {  // stomping and clapping
                 Pose pose;
                 pose.hips.z = -3.0f;
                 pose.foot[0] = {2, 3, 6.0f * std::max(0.0f, wave(p))};
                 pose.foot[1] = {2, -3, 6.0f * std::max(0.0f, -wave(p))};
                 const float clap = 0.5f + 0.5f * wave(p, 4.0f);
                 pose.r[kLArm].pitch = -70.0f;
                 pose.r[kRArm].pitch = -70.0f;
                 pose.r[kLArm].yaw = -30.0f * clap;
                 pose.r[kRArm].yaw = 30.0f * clap;
                 pose.r[kLForeArm].pitch = -40.0f;
                 pose.r[kRForeArm].pitch = -40.0f;
                 pose.r[kSpine].pitch = 8.0f;
                 return pose;
               }});
  for (int k = 0; k < 4; ++k) {
    static const char* names[] = {"hurt_1", "hurt_2", "hurt_3", "hurt_4"};
    c.push_back({names[k], 0.5f, false, 0, [k](float p) {
                   Pose pose;
                   rest_arms(&pose);
                   const float hit = env(p, 0.0f, 0.15f, 0.3f, 1.0f);
                   pose.hips.z = -2.0f * hit;
                   switch (k) {
                     case 0: pose.r[kSpine1].pitch = -15.0f * hit; pose.r[kNeck].pitch = -20.0f * hit; break;
                     case 1: pose.r[kSpine1].pitch = 20.0f * hit; pose.r[kLArm].pitch = -40.0f * hit; break;
                     case 2: pose.r[kSpine1].roll = 18.0f * hit; pose.r[kHead].roll = 15.0f * hit; break;
                     default: pose.r[kSpine1].roll = -18.0f * hit; pose.r[kSpine1].yaw = 20.0f * hit; break;
                   }
                   return pose;
                 }});
  }
  // A single held pose; the phase is not used.
  c.push_back({"ladder_top", 0.5f, false, 0, [](float) {
                 Pose pose;
                 pose.hips.x = 2.0f;
                 pose.foot[0] = {6, 0.5f, 18};
                 pose.foot[1] = {-2, -0.5f, 0};
                 pose.r[kSpine].pitch = 30.0f;
                 pose.r[kLArm].pitch = -70.0f;
                 pose.r[kRArm].pitch = -70.0f;
                 pose.r[kLForeArm].pitch = -20.0f;
                 pose.r[kRForeArm].pitch = -20.0f;
                 return pose;
               }});
  for (int k = 0; k < 4; ++k) {  // hard landings: a deep squat, hands down, and up again
    static const char* names[] = {"drop_1", "drop_2", "drop_3", "drop_4"};
    c.push_back({names[k], 1.1f, false, 0, [k](float p) {
                   const float squat = env(p, 0.0f, 0.12f, 0.45f, 1.0f);
                   // Deeper for each later kind: the crouch adds 2, 4, 6 and 8 units.
                   Pose pose = crouched(2.0f + 2.0f * k);
                   pose.hips.z *= squat;
                   pose.hips.x *= squat;
                   // Scales the crouch's pitch and roll by the envelope, so the squat grows from
                   // standing and returns to it.
                   for (Euler& e : pose.r) {
                     e.pitch *= squat;
                     e.roll *= squat;
                   }
                   // Arm angles added again after scaling, so the arms keep their rest spread
                   // while the crouch's share fades.
                   rest_arms(&pose);
                   const int arm = (k % 2) ? kRArm : kLArm;
                   pose.r[arm].pitch = -60.0f * squat;
                   if (k >= 2) pose.r[kSpine1].pitch += 15.0f * squat;
                   pose.foot[0] = {2.0f * squat, 1.0f + k * 0.5f, 0};
                   pose.foot[1] = {2.0f * squat, -1.0f - k * 0.5f, 0};
                   return pose;
                 }});
  }
  for (int k = 0; k < 3; ++k) {  // light landings: a quick give in the knees
    static const char* names[] = {"land_1", "land_2", "land_3"};
    c.push_back({names[k], 0.4f, false, 0, [k](float p) {
                   Pose pose;
                   rest_arms(&pose);
                   const float give = env(p, 0.0f, 0.25f, 0.35f, 1.0f);
                   pose.hips.z = -(4.0f + 2.0f * k) * give;
                   pose.r[kSpine].pitch = 8.0f * give;
                   pose.foot[0] = {0, 1.0f + k, 0};
                   pose.foot[1] = {0, -1.0f - k, 0};
                   return pose;
                 }});
  }
  for (int k = 0; k < 5; ++k) {
    static const char* names[] = {"limp_1", "limp_2", "limp_3", "limp_4", "limp_5"};
    const Gait g = limp_gait(body, k, false);
    c.push_back({names[k], g.cycle, true, g.speed, [g, k](float p) { return limp_pose(g, p, k); }});
  }
  const Gait limp_back = limp_gait(body, 0, true);
  // The backward limp uses kind 0, the left leg stiff.
  c.push_back({"limp_back", limp_back.cycle, true, limp_back.speed, [limp_back](float p) { return limp_pose(limp_back, p, 0); }});
  return c;
}

// Samples the pose function at evenly spaced phases, so each clip holds frame_count frames of
// kJoints keys.
CharacterClip make_clip(const Body& body, const ClipSpec& spec, float rate) {
  CharacterClip clip;
  clip.name = spec.name;
  clip.rate = rate;
  // One more frame than intervals so both ends are sampled: a 0.8-second walk at 30 a second gives
  // 24 intervals and 25 frames, at phases 0, 1/24 .. 1.
  clip.frame_count = static_cast<int32_t>(std::lround(spec.seconds * rate)) + 1;
  // Bit 1 marks a looping clip.
  clip.flags = spec.loops ? 1 : 0;
  clip.speed = spec.speed;
  for (int f = 0; f < clip.frame_count; ++f) {
    // A loop's last frame is its first moment again.
    const float p = static_cast<float>(f) / static_cast<float>(clip.frame_count - 1);
    // Using phase 0 for a loop's last frame makes it equal the first frame exactly, not just
    // nearly, where the pose functions round.
    pose_keys(body, spec.pose(spec.loops && f == clip.frame_count - 1 ? 0.0f : p), &clip.keys);
  }
  return clip;
}

// `small` makes a sketch of the character for the fuzzers' seeds: a box on
// every joint and only the idle and the walk, at a low frame rate.
CharacterModel make_character(const Look& look, bool small) {
  // `small` keeps the full skeleton and bind, so the sketch's joints and inverse binds match the
  // full model; only the mesh and the clips shrink.
  const Body body = body_of(look);
  CharacterModel model;
  model.texture = std::string(look.name) + ".png";
  SkinBuild build;
  if (small) {
    for (int j = 0; j < kJoints; ++j) {
      // A 2-unit cube on each joint, weighted wholly to it.
      add_part(&build, box(art_sub(body.pos[j], {1, 1, 1}), art_add(body.pos[j], {1, 1, 1}), kSkin), rigid(j));
    }
  } else {
    build_mesh(look, body, &build);
  }
  model.vertices = build.mesh.vertices;
  model.indices = build.mesh.indices;
  model.skin = build.skin;
  // Bounds cover the bind-pose vertices.
  art_bounds(build.mesh, 0, build.mesh.vertices.size(), &model.bounds_min, &model.bounds_max);
  for (int j = 0; j < kJoints; ++j) {
    CharacterJoint joint;
    joint.name = kSkeleton[j].name;
    joint.parent = kSkeleton[j].parent;
    const Vec3 p = body.pos[j];
    // The bind pose has no rotation, so each inverse bind is the 3x4 matrix that translates by
    // minus the joint's model position.
    joint.inverse_bind = {1, 0, 0, -p.x, 0, 1, 0, -p.y, 0, 0, 1, -p.z};
    model.joints.push_back(joint);
  }
  for (const ClipSpec& spec : clip_specs(look, body)) {
    // The sketch stops after the first two specs, idle and walk.
    if (small && model.clips.size() == 2) break;
    model.clips.push_back(make_clip(body, spec, small ? 5.0f : kRate));
  }
  return model;
}

// Order sets the output order and the atlas seeds; the first entry is the one
// asset_gen_small_character sketches. Fields run name, troll, male, height, width, girth,
// swatches.
std::vector<Look> looks() {
  using P = ArtPattern;
  // Trolls: earthy and mossy greens and browns. Hunters: ochre, orange, red.
  const std::vector<ArtSwatch> troll = {
      {{104, 136, 76}, P::kSpeckle}, {{78, 106, 58}, P::kSpeckle}, {{118, 86, 52}, P::kCloth},
      {{92, 70, 44}, P::kCloth},     {{58, 50, 34}, P::kStreaks},  {{86, 112, 46}, P::kSpeckle},
      {{84, 58, 36}, P::kGrain},     {{236, 226, 196}, P::kFlat},  {{24, 20, 16}, P::kFlat},
      {{226, 214, 180}, P::kFlat},   {{70, 90, 40}, P::kCloth},    {{110, 100, 80}, P::kSpeckle},
      {{120, 80, 70}, P::kFlat},     {{76, 104, 40}, P::kSpeckle},
  };
  // 14 swatches in Swatch order, like the troll list above.
  const std::vector<ArtSwatch> hunter = {
      {{220, 170, 126}, P::kFlat},   {{190, 140, 100}, P::kFlat},  {{206, 146, 46}, P::kCloth},
      {{120, 76, 40}, P::kCloth},    {{74, 44, 26}, P::kStreaks},  {{196, 60, 36}, P::kCloth},
      {{86, 52, 30}, P::kGrain},     {{240, 236, 226}, P::kFlat},  {{30, 26, 22}, P::kFlat},
      {{230, 220, 200}, P::kFlat},   {{178, 52, 34}, P::kCloth},   {{200, 180, 110}, P::kFlat},
      {{176, 96, 80}, P::kFlat},     {{110, 120, 60}, P::kFlat},
  };
  // The female variants copy a base list and change single entries by Swatch index.
  std::vector<ArtSwatch> female_hunter = hunter;
  female_hunter[kSkin] = {{200, 146, 104}, P::kFlat};
  female_hunter[kSkinShade] = {{170, 120, 84}, P::kFlat};
  female_hunter[kHair] = {{140, 70, 30}, P::kStreaks};
  std::vector<ArtSwatch> female_troll = troll;
  female_troll[kSkin] = {{112, 140, 84}, P::kSpeckle};
  female_troll[kHair] = {{64, 84, 40}, P::kStreaks};
  return {
      {"male_troll", true, true, 0.93f, 1.22f, 1.22f, troll},
      {"female_troll", true, false, 0.92f, 1.08f, 1.1f, female_troll},
      {"male_hunter", false, true, 1.0f, 1.0f, 1.0f, hunter},
      {"female_hunter", false, false, 0.99f, 0.92f, 0.92f, female_hunter},
  };
}

}  // namespace

// The first look, male_troll, as a sketch.
CharacterModel asset_gen_small_character() { return make_character(looks()[0], true); }

// Writes one folder per character holding its atlas and model file, then the index. On an error it
// returns at once and keeps any files already written.
bool asset_gen_characters(const std::string& root, std::string* err) {
  const std::string folder = root + "characters/";
  if (!art_make_folder(folder, err)) return false;
  std::string index = "# The characters the game ships, one name a line.\n";
  // Each look's atlas gets its own seed in looks() order: 500 for male_troll, up to 503 for
  // female_hunter.
  uint32_t seed = 500;
  for (const Look& look : looks()) {
    const CharacterModel model = make_character(look, false);
    const std::vector<uint8_t> bytes = character_model_encode(model);
    CharacterModel check;
    // Decoding the encoded bytes before writing means a model the reader rejects is never written;
    // the reader's message is prefixed with the look's name.
    if (!character_model_decode(bytes.data(), bytes.size(), &check, err)) {
      *err = std::string(look.name) + ": " + *err;
      return false;
    }
    const std::string dir = folder + look.name + "/";
    if (!art_make_folder(dir, err)) return false;
    // 256 is a multiple of 8, as art_atlas needs, so each of the 8 x 8 swatches is 32 pixels
    // square.
    if (!art_write_png(dir + model.texture, art_atlas(look.swatches, 256, seed++), err)) return false;
    if (!art_write_bytes(dir + look.name + ".qmchar", bytes, err)) return false;
    index += std::string(look.name) + "\n";
  }
  // The index is written last, after every character's files, as a comment line then one name a
  // line.
  return art_write_bytes(folder + "characters_index.txt", std::vector<uint8_t>(index.begin(), index.end()), err);
}

}  // namespace qm
