/*
 * Builds each creature species' CharacterModel and its texture in code, without a file.
 * creature_model clears the model and passes it to one builder per species. Each builder first
 * adds its joints, each a plain translation, and then appends geometry through helpers:
 * add_ellipsoid and add_body for rounded parts, add_flat and add_panel for flat fins, wings and
 * ears. Every vertex goes through push, which keeps vertices and skin records one for one. Indices
 * are taken from the vertex count at the moment of adding, so parts must be appended in sequence.
 * Afterwards the bounds are measured from the vertices, and creature_texture paints a 64×64 image
 * whose regions the builders' UVs address.
 */
#include "render/creature_model.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <string>
#include <utility>

#include "core/draw_math.h"

namespace qm {

namespace {

// creature_texture also divides by a literal 64 when it computes u and v, so these two must agree.
constexpr uint32_t kCreatureTextureSide = 64;

// A negative v in a UvMap: v wraps round the ellipsoid instead.
constexpr float kWrap = -1.0f;

// Each creature's texture colours: c0 body top, c1 body bottom, c2 and c3
// the ends of the parts' gradient, c4 the flat part colour.
constexpr uint8_t kColours[kCreatureSpeciesCount][5][3] = {
    {{46, 74, 98}, {222, 226, 230}, {128, 146, 164}, {78, 96, 118}, {20, 20, 22}},
    {{232, 104, 18}, {250, 206, 132}, {244, 150, 60}, {252, 232, 208}, {20, 20, 22}},
    {{38, 36, 40}, {88, 82, 78}, {30, 30, 34}, {70, 68, 72}, {70, 66, 60}},
    {{196, 28, 30}, {210, 40, 36}, {244, 196, 36}, {34, 74, 196}, {234, 226, 206}},
    {{126, 102, 80}, {214, 200, 182}, {212, 158, 150}, {118, 94, 74}, {238, 234, 228}},
    {{76, 84, 44}, {196, 176, 104}, {108, 114, 82}, {72, 78, 56}, {40, 40, 32}},
    {{168, 82, 38}, {236, 220, 196}, {186, 98, 50}, {116, 54, 26}, {30, 24, 20}},
    {{70, 128, 56}, {178, 198, 112}, {150, 184, 82}, {222, 146, 52}, {30, 30, 20}},
    {{24, 26, 40}, {40, 40, 56}, {40, 126, 236}, {14, 20, 40}, {20, 20, 28}},
    {{30, 24, 20}, {44, 36, 30}, {238, 132, 26}, {22, 18, 16}, {24, 20, 18}},
    {{92, 84, 78}, {168, 158, 148}, {206, 160, 156}, {150, 112, 108}, {22, 20, 20}},
    {{36, 30, 28}, {58, 46, 38}, {44, 36, 30}, {112, 52, 26}, {196, 36, 28}},
    {{48, 40, 38}, {78, 64, 56}, {58, 46, 44}, {30, 24, 24}, {20, 18, 18}},
    {{176, 204, 226}, {214, 232, 244}, {196, 220, 238}, {176, 204, 226}, {214, 232, 244}},
    {{16, 16, 18}, {20, 20, 22}, {24, 24, 28}, {12, 12, 14}, {244, 150, 28}},
    {{36, 150, 160}, {242, 184, 48}, {28, 96, 150}, {18, 36, 64}, {44, 40, 38}},
};

// The two perching birds. Entries: 0 body height; 1..3 body radii; 4 body
// pitch; 5, 6 head centre x, z; 7..9 head radii; 10, 11 beak centre x, z;
// 12..14 beak radii; 15 beak pitch; 16, 17 tail root x, z; 18 tail root
// half-width; 19, 20 tail end x, z; 21 tail end half-width; 22..33 the four
// wing corners; 34..36 wing joint; 37..39 foot joint; 40 foot size; 41..43
// head joint.
constexpr float kToucan[44] = {7,    4.6f, 3,    3.5f, -0.5f, 4,     11,   2.5f, 2.2f, 2.3f, 9.6f,
                               10.6f, 3.8f, 0.95f, 1.45f, 0.22f, -3.5f, 5.6f, 0.9f, -10.5f, 1.8f, 1.6f,
                               2.4f, 2.95f, 9,    1.4f, 3.25f, 5.6f, -6.6f, 2,    4.2f, -4.8f, 2.3f,
                               7.4f, 2,    2.6f, 8.6f, 0.3f, 1.2f, 3.9f, 0.35f, 3.4f, 0,    9.8f};
// Uses the same entry layout as kToucan. build_perching_bird reads both tables by position, so
// every entry must keep its place.
constexpr float kTanager[44] = {4.6f, 3,     2,    2.3f, -0.45f, 2.7f, 7.3f, 1.75f, 1.5f, 1.55f, 4.65f,
                                7.1f, 0.75f, 0.42f, 0.38f, 0.15f, -2.2f, 3.6f, 0.55f, -6.2f, 1.9f, 1,
                                1.6f, 1.95f, 5.9f, 0.9f, 2.15f, 3.8f, -4.2f, 1.35f, 2.9f, -3,   1.55f,
                                4.9f, 1.3f,  1.7f, 5.6f, 0.2f, 0.75f, 2.6f, 0.22f, 2.3f, 0,    6.4f};

// Joint indices of the critter skeleton (rabbit, turtle, squirrel, iguana,
// rat, spider and the perching birds).
enum : uint8_t { kBody = 0, kHead = 1, kTail = 2, kLegFL = 3, kLegFR = 4, kLegBL = 5, kLegBR = 6 };
// The flyers' skeletons: birds have wing tips, butterflies and bats do not.
enum : uint8_t { kBirdWingL = 1, kBirdWingLTip = 2, kBirdWingR = 3, kBirdWingRTip = 4 };
// Butterflies and bats have only body, wing_l and wing_r, added in that order, which gives these
// indices.
enum : uint8_t { kWingL = 1, kWingR = 2 };
// The fish bend in three pieces.
enum : uint8_t { kFishMid = 1, kFishTail = 2 };

// add_body takes rings ordered front to back. ry and rz must not be zero, because ring normals
// divide by them.
struct Ring {
  float x, ry, rz, zc;  // station along x, half-width, half-height, centre height
};

// u runs along the part's own x axis, from u0 at -radii.x to u1 at +radii.x, whatever the pitch.
struct UvMap {
  float u0, u1;  // u at the back end and at the front end
  float v;       // fixed v, or kWrap
};

// Every vertex hangs on the one joint. stacks and slices must both be at least 1.
struct Ellipsoid {
  Vec3 centre;
  Vec3 radii;
  float pitch;  // radians about y
  int stacks, slices;
  uint8_t joint;
  UvMap uv;
};

// The left side is +y; mirroring negates y only.
Vec3 mirrored(Vec3 p) { return {p.x, -p.y, p.z}; }

// Sets only slot 0's joint; all other fields keep PropSkinVertex's defaults.
PropSkinVertex on_joint(uint8_t joint) {
  PropSkinVertex s;
  s.joints[0] = joint;
  return s;
}

// Callers pass weights that sum to 255, as body_skin (255 - wb) and the fish's dorsal fin do.
PropSkinVertex on_two(uint8_t a, uint8_t wa, uint8_t b, uint8_t wb) {
  PropSkinVertex s;
  s.joints[0] = a;
  s.joints[1] = b;
  s.weights[0] = wa;
  s.weights[1] = wb;
  return s;
}

// The index the next pushed vertex will get, which the builders record before pushing.
uint32_t vertex_count(const CharacterModel& m) { return static_cast<uint32_t>(m.vertices.size()); }

void triangle(CharacterModel* m, uint32_t a, uint32_t b, uint32_t c) {
  m->indices.push_back(a);
  m->indices.push_back(b);
  m->indices.push_back(c);
}

// Normalises the normal and leaves a zero-length one as it is. It pushes the vertex and its skin
// record together so the two arrays stay the same length.
void push(CharacterModel* m, const PropSkinVertex& skin, Vec3 position, Vec3 normal, float u, float v) {
  const float len = std::sqrt(normal.x * normal.x + normal.y * normal.y + normal.z * normal.z);
  if (len > 0.0f) normal = {normal.x / len, normal.y / len, normal.z / len};
  m->vertices.push_back({position, normal, {u, v}});
  m->skin.push_back(skin);
}

// A flat polygon: one normal for all its corners, a fan from the first.
void add_flat(CharacterModel* m, const Vec3* points, const float (*uvs)[2], int count, const PropSkinVertex* skins) {
  const uint32_t base = vertex_count(*m);
  const Vec3 normal = vec3_cross(vec3_sub(points[1], points[0]), vec3_sub(points[2], points[0]));
  for (int i = 0; i < count; ++i) push(m, skins[i], points[i], normal, uvs[i][0], uvs[i][1]);
  for (int i = 1; i + 1 < count; ++i) triangle(m, base, base + i, base + i + 1);
}

// A flat polygon on one joint, all its corners at one v; `mirror` puts it on
// the right side (y negated).
void add_panel(CharacterModel* m, std::initializer_list<Vec3> points, std::initializer_list<float> us, float v,
               uint8_t joint, bool mirror = false) {
  Vec3 p[8];
  float uv[8][2];
  PropSkinVertex skins[8];
  int n = 0;
  auto u = us.begin();
  for (const Vec3& point : points) {
    p[n] = mirror ? mirrored(point) : point;
    uv[n][0] = *u++;
    uv[n][1] = v;
    skins[n] = on_joint(joint);
    ++n;
  }
  add_flat(m, p, uv, n, skins);
}

// Builds `stacks` rings of slices + 1 vertices; the last vertex of each ring repeats the first at
// φ = 2π so the texture seam can differ. Each ring sits at θ = iπ/(stacks + 1), which leaves out
// both ends of x, and two pole vertices close the ends. Example: 4 stacks and 8 slices give 36 + 2
// = 38 vertices, and 3·8·2 + 2·8 = 64 triangles.
void add_ellipsoid(CharacterModel* m, const Ellipsoid& e) {
  // Pitch rotates about y: x' = cos·x + sin·z and z' = -sin·x + cos·z, applied alike to positions,
  // normals and the tips.
  const float cc = std::cos(e.pitch), sc = std::sin(e.pitch);
  const PropSkinVertex skin = on_joint(e.joint);
  const uint32_t first = vertex_count(*m);
  const uint32_t row = static_cast<uint32_t>(e.slices) + 1;
  for (int i = 1; i <= e.stacks; ++i) {
    const float theta = static_cast<float>(i) * kPi / static_cast<float>(e.stacks + 1);
    const float ct = std::cos(theta), st = std::sin(theta);
    for (int j = 0; j <= e.slices; ++j) {
      const float phi = static_cast<float>(j) * 2.0f * kPi / static_cast<float>(e.slices);
      const float sp = std::sin(phi), cp = std::cos(phi);
      const Vec3 p = {e.radii.x * ct, e.radii.y * st * sp, e.radii.z * st * cp};
      // The ellipsoid's gradient p/r², which push then normalises into the surface normal.
      const Vec3 n = {p.x / (e.radii.x * e.radii.x), p.y / (e.radii.y * e.radii.y), p.z / (e.radii.z * e.radii.z)};
      const Vec3 position = {e.centre.x + (cc * p.x + sc * p.z), e.centre.y + p.y, e.centre.z + (-sc * p.x + cc * p.z)};
      const Vec3 normal = {cc * n.x + sc * n.z, n.y, -sc * n.x + cc * n.z};
      const float u = e.uv.u0 + (e.uv.u1 - e.uv.u0) * (p.x + e.radii.x) / (2.0f * e.radii.x);
      // With p.z = r·sinθ·cosφ, φ = 0 is the top, so a wrapped v runs from 0 on the back to 1 on
      // the belly, matching the texture's top-to-belly gradient.
      const float v = e.uv.v < 0.0f ? (1.0f - cp) / 2.0f : e.uv.v;
      push(m, skin, position, normal, u, v);
    }
  }
  const Vec3 tip = {cc * e.radii.x, 0.0f, -sc * e.radii.x};
  // A wrapped pole takes v = 0.5, halfway between back and belly.
  const float pole_v = e.uv.v < 0.0f ? 0.5f : e.uv.v;
  const uint32_t front = vertex_count(*m);
  push(m, skin, {e.centre.x + tip.x, e.centre.y, e.centre.z + tip.z}, {cc, 0.0f, -sc}, e.uv.u1, pole_v);
  const uint32_t back = vertex_count(*m);
  push(m, skin, {e.centre.x - tip.x, e.centre.y, e.centre.z - tip.z}, {-cc, 0.0f, sc}, e.uv.u0, pole_v);
  // Wound counter-clockwise seen from outside.
  for (int i = 0; i + 1 < e.stacks; ++i) {
    for (int j = 0; j < e.slices; ++j) {
      const uint32_t a = first + static_cast<uint32_t>(i) * row + static_cast<uint32_t>(j);
      triangle(m, a, a + 1, a + row);
      triangle(m, a + 1, a + row + 1, a + row);
    }
  }
  // The first ring is nearest +x and closes onto the front pole; the last ring closes onto the
  // back pole, wound the other way.
  const uint32_t last = first + static_cast<uint32_t>(e.stacks - 1) * row;
  for (int j = 0; j < e.slices; ++j) {
    triangle(m, front, first + static_cast<uint32_t>(j) + 1, first + static_cast<uint32_t>(j));
    triangle(m, back, last + static_cast<uint32_t>(j), last + static_cast<uint32_t>(j) + 1);
  }
}

// Weights along x: at or in front of the first cut all on its joint, between
// two cuts shared by their joints, behind the last cut all on the last joint.
PropSkinVertex body_skin(float x, const float* cuts, const uint8_t* joints, int count) {
  if (x >= cuts[0]) return on_joint(joints[0]);
  for (int k = 0; k + 1 < count; ++k) {
    if (x >= cuts[k + 1]) {
      const float w = std::round((cuts[k] - x) / (cuts[k] - cuts[k + 1]) * 255.0f);
      const uint8_t wb = static_cast<uint8_t>(w);
      return on_two(joints[k], static_cast<uint8_t>(255 - wb), joints[k + 1], wb);
    }
  }
  return on_joint(joints[count - 1]);
}

// A lathe body: rings of 9 vertices (the ninth closes the seam) from front to
// back, closed by a nose tip and a tail tip.
void add_body(CharacterModel* m, const Ring* rings, int ring_count, float front, float back, const float* cuts,
              const uint8_t* cut_joints, int cut_count) {
  const uint32_t first = vertex_count(*m);
  for (int r = 0; r < ring_count; ++r) {
    const Ring& ring = rings[r];
    const float u = (ring.x - back) * 0.46f / (front - back) + 0.02f;
    const PropSkinVertex skin = body_skin(ring.x, cuts, cut_joints, cut_count);
    for (int j = 0; j <= 8; ++j) {
      const float phi = static_cast<float>(j) * 2.0f * kPi / 8.0f;
      const float sp = std::sin(phi), cp = std::cos(phi);
      // The normal is the gradient of the ring's ellipse and has no x part, so it ignores how the
      // radius changes from ring to ring.
      push(m, skin, {ring.x, sp * ring.ry, ring.zc + cp * ring.rz}, {0.0f, sp / ring.ry, cp / ring.rz}, u,
           (1.0f - cp) / 2.0f);
    }
    // Rings are 9 vertices apart, so l + 9 is the same corner on the next ring.
    if (r > 0) {
      for (uint32_t j = 0; j < 8; ++j) {
        const uint32_t l = first + static_cast<uint32_t>(r - 1) * 9 + j;
        triangle(m, l, l + 9, l + 10);
        triangle(m, l, l + 10, l + 1);
      }
    }
  }
  const uint32_t nose = vertex_count(*m);
  // The nose and tail tips sit at their nearest ring's centre height, with u 0.48 and 0.02,
  // matching the ends of the ring u range.
  push(m, body_skin(front, cuts, cut_joints, cut_count), {front, 0.0f, rings[0].zc}, {1, 0, 0}, 0.48f, 0.5f);
  const uint32_t tail = vertex_count(*m);
  push(m, body_skin(back, cuts, cut_joints, cut_count), {back, 0.0f, rings[ring_count - 1].zc}, {-1, 0, 0}, 0.02f,
       0.5f);
  const uint32_t last = first + static_cast<uint32_t>(ring_count - 1) * 9;
  for (uint32_t j = 0; j < 8; ++j) {
    triangle(m, nose, first + j + 1, first + j);
    triangle(m, tail, last + j, last + j + 1);
  }
}

// The critters' and birds' bodies hang on the body joint alone.
void add_plain_body(CharacterModel* m, const Ring* rings, int ring_count, float front, float back) {
  const float cut = 0.0f;
  const uint8_t joint = kBody;
  add_body(m, rings, ring_count, front, back, &cut, &joint, 1);
}

// The inverse bind is a translation by -at, so in bind pose the joint sits at `at` with no
// rotation. Parents must be added before their children to pass the decoder's parent rule.
void add_joint(CharacterModel* m, const char* name, int32_t parent, Vec3 at) {
  CharacterJoint joint;
  joint.name = name;
  joint.parent = parent;
  joint.inverse_bind = {1, 0, 0, -at.x, 0, 1, 0, -at.y, 0, 0, 1, -at.z};
  m->joints.push_back(joint);
}

// Added in the enum order kBody..kLegBR, so at[i] belongs to the joint with index i.
void critter_joints(CharacterModel* m, const Vec3 (&at)[7]) {
  add_joint(m, "body", -1, at[0]);
  const char* const names[6] = {"head", "tail", "leg_fl", "leg_fr", "leg_bl", "leg_br"};
  for (int i = 0; i < 6; ++i) add_joint(m, names[i], kBody, at[i + 1]);
}

// An ellipsoid on the left (+y) at `centre` and its twin on the right.
void add_pair(CharacterModel* m, Vec3 centre, Vec3 radii, float pitch, int stacks, int slices, uint8_t left,
              uint8_t right, UvMap uv) {
  add_ellipsoid(m, {centre, radii, pitch, stacks, slices, left, uv});
  add_ellipsoid(m, {mirrored(centre), radii, pitch, stacks, slices, right, uv});
}

void build_fish(CharacterModel* m) {
  add_joint(m, "body", -1, {2, 0, 0});
  add_joint(m, "mid", kBody, {-1, 0, 0});
  add_joint(m, "tail", kFishMid, {-3.5f, 0, 0});
  const Ring rings[6] = {{5, 0.7f, 1, 0},         {3.5f, 1.2f, 1.9f, 0}, {1.5f, 1.5f, 2.4f, 0.1f},
                         {-0.5f, 1.3f, 2.1f, 0.1f}, {-2.5f, 0.8f, 1.3f, 0}, {-4, 0.35f, 0.6f, 0}};
  // The cuts sit at the x of body, mid and tail, so each joint fully owns the mesh at its own
  // station.
  const float cuts[3] = {2, -1, -3.5f};
  const uint8_t cut_joints[3] = {kBody, kFishMid, kFishTail};
  add_body(m, rings, 6, 6, -4.4f, cuts, cut_joints, 3);

  // The fin's u of 0.65..0.95 with v under 0.5 lies in the texture's parts gradient.
  const Vec3 tail_fin[5] = {{-3.8f, 0, 0.5f}, {-7.2f, 0, 2.8f}, {-6, 0, 0}, {-7.2f, 0, -2.8f}, {-3.8f, 0, -0.5f}};
  const float tail_uv[5][2] = {{0.65f, 0.25f}, {0.95f, 0.05f}, {0.85f, 0.25f}, {0.95f, 0.45f}, {0.65f, 0.25f}};
  const PropSkinVertex tail_skin[5] = {on_joint(kFishTail), on_joint(kFishTail), on_joint(kFishTail),
                                       on_joint(kFishTail), on_joint(kFishTail)};
  add_flat(m, tail_fin, tail_uv, 5, tail_skin);

  // The dorsal fin straddles the cuts, so it bends with the body under it.
  const Vec3 dorsal[3] = {{1.5f, 0, 2.3f}, {-1.5f, 0, 2}, {0.6f, 0, 3.9f}};
  const float fin_uv[3][2] = {{0.65f, 0.25f}, {0.75f, 0.25f}, {0.9f, 0.1f}};
  // These are body_skin's weights at each point's x. At x = 1.5, round(0.5/3·255) = 43 gives
  // 212/43. At -1.5, 0.2·255 = 51 gives 204/51. At 0.6, round(1.4/3·255) = 119 gives 136/119.
  const PropSkinVertex dorsal_skin[3] = {on_two(kBody, 212, kFishMid, 43), on_two(kFishMid, 204, kFishTail, 51),
                                         on_two(kBody, 136, kFishMid, 119)};
  add_flat(m, dorsal, fin_uv, 3, dorsal_skin);

  const float side_uv[3][2] = {{0.65f, 0.25f}, {0.75f, 0.25f}, {0.9f, 0.4f}};
  const PropSkinVertex side_skin[3] = {on_joint(kBody), on_joint(kBody), on_joint(kBody)};
  // One pectoral fin on each side; s flips y.
  for (float s : {1.0f, -1.0f}) {
    const Vec3 side[3] = {{2.6f, 1.3f * s, -0.8f}, {1, 1.3f * s, -1}, {0.6f, 3.1f * s, -1.9f}};
    add_flat(m, side, side_uv, 3, side_skin);
  }
}

void build_bird(CharacterModel* m) {
  add_joint(m, "body", -1, {0, 0, 0});
  add_joint(m, "wing_l", kBody, {0, 1.2f, 0.6f});
  add_joint(m, "wing_l_tip", kBirdWingL, {0, 6.5f, 0.6f});
  add_joint(m, "wing_r", kBody, {0, -1.2f, 0.6f});
  add_joint(m, "wing_r_tip", kBirdWingR, {0, -6.5f, 0.6f});
  const Ring rings[8] = {{5, 0.35f, 0.35f, 0.4f}, {4.6f, 0.9f, 0.9f, 0.6f}, {3.6f, 1.1f, 1.1f, 0.6f},
                         {2.4f, 0.9f, 1, 0.3f},   {1, 1.5f, 1.5f, 0},       {-1.5f, 1.6f, 1.4f, 0},
                         {-4, 1, 0.9f, 0.1f},     {-5.5f, 0.4f, 0.4f, 0.2f}};
  add_plain_body(m, rings, 8, 6.2f, -6);
  // The beak takes the flat part colour.
  for (PropVertex& v : m->vertices) {
    if (v.position.x > 4.8f) v.uv[0] = v.uv[1] = 0.75f;
  }
  add_panel(m, {{-5, 0.4f, 0.2f}, {-9.5f, 2.2f, 0}, {-9, -2.2f, 0}, {-5, -0.4f, 0.2f}}, {0.6f, 0.95f, 0.95f, 0.6f},
            0.25f, kBody);
  // The inner panel hangs on the wing joint and the outer panel on the tip joint. They meet at y =
  // 6.5 but do not share vertices.
  for (bool right : {false, true}) {
    add_panel(m, {{1.6f, 1.2f, 0.6f}, {-1.8f, 1.2f, 0.6f}, {-1.6f, 6.5f, 0.6f}, {1.2f, 6.5f, 0.6f}},
              {0.55f, 0.55f, 0.75f, 0.75f}, 0.25f, right ? kBirdWingR : kBirdWingL, right);
    add_panel(m, {{1.2f, 6.5f, 0.6f}, {-1.6f, 6.5f, 0.6f}, {-4, 12, 0.6f}, {-0.6f, 12.2f, 0.6f}},
              {0.75f, 0.75f, 0.97f, 0.97f}, 0.25f, right ? kBirdWingRTip : kBirdWingLTip, right);
  }
}

void build_rabbit(CharacterModel* m) {
  critter_joints(m, {{0, 0, 6.5f}, {6.5f, 0, 8.6f}, {-7, 0, 7.2f}, {4.6f, 1.9f, 4.6f}, {4.6f, -1.9f, 4.6f},
                     {-2.6f, 2.9f, 5.4f}, {-2.6f, -2.9f, 5.4f}});
  const Ring rings[6] = {{6, 2.2f, 2.6f, 7},         {4, 3, 3.4f, 6.6f},      {1, 3.4f, 3.8f, 6.6f},
                         {-2, 3.8f, 4.4f, 6.4f},     {-5, 3.4f, 4, 6.2f},     {-6.6f, 2, 2.4f, 6.2f}};
  add_plain_body(m, rings, 6, 7.2f, -7.4f);
  // Wrapped UVs in u 0.36..0.46 put the head over the painted eye band, which sits near v 0.42 and
  // u 0.43.
  add_ellipsoid(m, {{8, 0, 9.6f}, {3.2f, 2.5f, 2.6f}, 0.25f, 4, 8, kHead, {0.36f, 0.46f, kWrap}});
  for (bool right : {false, true}) {
    add_panel(m, {{8.4f, 1, 11.6f}, {6.8f, 1.4f, 11.8f}, {4.6f, 2.2f, 18}, {5.8f, 1.9f, 18.4f}},
              {0.6f, 0.6f, 0.95f, 0.95f}, 0.25f, kHead, right);
  }
  add_ellipsoid(m, {{-7.8f, 0, 7.4f}, {1.8f, 1.8f, 1.8f}, 0, 3, 6, kTail, {0.75f, 0.75f, 0.75f}});
  // u 0.12 and v 0.85 fall in the body half at t = clamp((0.85 - 0.25)·2) = 1, so the front legs
  // take the belly colour entirely.
  add_pair(m, {4.6f, 1.9f, 2.6f}, {1.1f, 1, 2.6f}, 0, 3, 6, kLegFL, kLegFR, {0.12f, 0.12f, 0.85f});
  add_pair(m, {-3.4f, 2.9f, 3.4f}, {4.2f, 1.5f, 3.2f}, 0.2f, 3, 6, kLegBL, kLegBR, {0.02f, 0.36f, kWrap});
}

void build_turtle(CharacterModel* m) {
  critter_joints(m, {{0, 0, 4}, {7.6f, 0, 3.8f}, {-7.6f, 0, 3.4f}, {5, 4.2f, 3}, {5, -4.2f, 3}, {-5, 4, 3},
                     {-5, -4, 3}});
  const Ring rings[5] = {{7, 3.6f, 1.6f, 4.4f}, {4, 5.8f, 2.6f, 4.6f}, {0, 6.6f, 3, 4.6f}, {-4, 5.8f, 2.6f, 4.4f},
                         {-7, 3.4f, 1.6f, 4.2f}};
  add_plain_body(m, rings, 5, 8.2f, -8);
  // UVs (0.6, 0.25) land in the parts gradient at t = (0.6 - 0.55)/0.4 = 0.125.
  const UvMap skin = {0.6f, 0.6f, 0.25f};
  add_ellipsoid(m, {{10.2f, 0, 3.8f}, {2.8f, 1.5f, 1.4f}, 0.1f, 4, 8, kHead, skin});
  add_ellipsoid(m, {{-8.8f, 0, 3}, {1.6f, 0.8f, 0.6f}, 0, 3, 6, kTail, skin});
  add_pair(m, {5, 5, 1.6f}, {2, 1.7f, 1.6f}, 0, 3, 6, kLegFL, kLegFR, skin);
  add_pair(m, {-5, 4.8f, 1.5f}, {1.8f, 1.7f, 1.5f}, 0, 3, 6, kLegBL, kLegBR, skin);
}

void build_squirrel(CharacterModel* m) {
  critter_joints(m, {{0, 0, 4.8f}, {4.2f, 0, 5.6f}, {-4.2f, 0, 5.4f}, {2.6f, 1.4f, 3.4f}, {2.6f, -1.4f, 3.4f},
                     {-2.4f, 1.8f, 4}, {-2.4f, -1.8f, 4}});
  const Ring rings[5] = {{3.5f, 1.6f, 1.8f, 4.6f}, {1.5f, 2, 2.3f, 4.6f}, {-1, 2.2f, 2.6f, 4.8f},
                         {-3, 1.8f, 2.2f, 5},       {-4.2f, 1, 1.2f, 5.2f}};
  add_plain_body(m, rings, 5, 4.4f, -4.6f);
  add_ellipsoid(m, {{5.6f, 0, 6.2f}, {2.2f, 1.6f, 1.7f}, 0.15f, 4, 8, kHead, {0.36f, 0.46f, kWrap}});
  for (bool right : {false, true}) {
    add_panel(m, {{5.6f, 0.9f, 7.6f}, {4.6f, 1, 7.4f}, {4.8f, 1.3f, 9.4f}}, {0.6f, 0.6f, 0.95f}, 0.25f, kHead, right);
  }
  // Raised over the back.
  add_ellipsoid(m, {{-7, 0, 9}, {6, 2.2f, 2.6f}, -1.15f, 5, 8, kTail, {0.65f, 0.95f, kWrap}});
  add_pair(m, {2.6f, 1.4f, 1.8f}, {0.8f, 0.7f, 1.8f}, 0, 3, 6, kLegFL, kLegFR, {0.12f, 0.12f, 0.85f});
  add_pair(m, {-2.6f, 1.8f, 2.6f}, {2.2f, 1, 2.2f}, 0.2f, 3, 6, kLegBL, kLegBR, {0.02f, 0.36f, kWrap});
}

void build_iguana(CharacterModel* m) {
  critter_joints(m, {{0, 0, 2.6f}, {8, 0, 2.6f}, {-7, 0, 2.2f}, {4.5f, 2.2f, 1.8f}, {4.5f, -2.2f, 1.8f},
                     {-4.5f, 2.2f, 1.8f}, {-4.5f, -2.2f, 1.8f}});
  const Ring rings[5] = {{7, 1.6f, 1.6f, 2.4f}, {4, 2.6f, 2, 2.6f}, {0, 2.8f, 2.1f, 2.6f}, {-4, 2.3f, 1.8f, 2.4f},
                         {-6.5f, 1.5f, 1.3f, 2.2f}};
  add_plain_body(m, rings, 5, 8, -7.2f);
  add_ellipsoid(m, {{10.6f, 0, 2.8f}, {3.2f, 1.6f, 1.5f}, 0, 4, 8, kHead, {0.36f, 0.46f, kWrap}});
  add_panel(m, {{11.6f, 0, 1.8f}, {8.6f, 0, 1.8f}, {9.8f, 0, 0.2f}}, {0.95f, 0.95f, 0.95f}, 0.25f, kHead);
  // Six spine panels, 2.2 units apart, all on the body joint.
  for (float a : {6.0f, 3.8f, 1.6f, -0.6f, -2.8f, -5.0f}) {
    add_panel(m, {{a, 0, 4.2f}, {a - 2, 0, 4}, {a - 0.6f, 0, 5.6f}}, {0.6f, 0.6f, 0.75f}, 0.25f, kBody);
  }
  add_ellipsoid(m, {{-16, 0, 2}, {9.5f, 1.1f, 1}, 0.02f, 5, 6, kTail, {0.02f, 0.36f, kWrap}});
  add_pair(m, {4.5f, 3.8f, 1}, {1, 2.2f, 0.8f}, 0, 3, 6, kLegFL, kLegFR, {0.12f, 0.12f, 0.85f});
  add_pair(m, {-4.5f, 3.8f, 1}, {1.2f, 2.4f, 0.9f}, 0, 3, 6, kLegBL, kLegBR, {0.12f, 0.12f, 0.85f});
}

void build_butterfly(CharacterModel* m) {
  add_joint(m, "body", -1, {0, 0, 0});
  add_joint(m, "wing_l", kBody, {0, 0.4f, 0});
  add_joint(m, "wing_r", kBody, {0, -0.4f, 0});
  add_ellipsoid(m, {{0, 0, 0}, {2.2f, 0.45f, 0.45f}, 0, 3, 6, kBody, {0.75f, 0.75f, 0.75f}});
  for (bool right : {false, true}) {
    const uint8_t wing = right ? kWingR : kWingL;
    add_panel(m, {{1.2f, 0.4f, 0}, {2.6f, 3, 0.2f}, {1.4f, 5.6f, 0.3f}, {-0.6f, 4.6f, 0.2f}, {-0.4f, 0.4f, 0}},
              {0.55f, 0.75f, 0.97f, 0.85f, 0.55f}, 0.25f, wing, right);
    add_panel(m, {{-0.2f, 0.4f, 0}, {-0.6f, 3.6f, 0.1f}, {-2.6f, 3.4f, 0.1f}, {-2.2f, 0.8f, 0}},
              {0.55f, 0.9f, 0.97f, 0.65f}, 0.25f, wing, right);
  }
}

void build_rat(CharacterModel* m) {
  critter_joints(m, {{0, 0, 3.2f}, {4.8f, 0, 3.6f}, {-4.4f, 0, 2.8f}, {2.6f, 1.4f, 2.2f}, {2.6f, -1.4f, 2.2f},
                     {-2.6f, 1.8f, 2.6f}, {-2.6f, -1.8f, 2.6f}});
  const Ring rings[5] = {{3.6f, 1.4f, 1.5f, 3.4f}, {1.6f, 2, 2.1f, 3.3f}, {-0.8f, 2.3f, 2.4f, 3.2f},
                         {-3, 2, 2.1f, 3.1f},      {-4.4f, 1.2f, 1.3f, 3}};
  add_plain_body(m, rings, 5, 4.4f, -4.8f);
  add_ellipsoid(m, {{5.8f, 0, 3.6f}, {2.4f, 1.3f, 1.3f}, 0.25f, 4, 8, kHead, {0.36f, 0.46f, kWrap}});
  for (bool right : {false, true}) {
    add_panel(m, {{5.4f, 0.9f, 4.6f}, {4.6f, 1, 4.6f}, {4.4f, 1.6f, 5.8f}, {5.2f, 1.6f, 5.9f}},
              {0.6f, 0.6f, 0.75f, 0.75f}, 0.25f, kHead, right);
  }
  add_ellipsoid(m, {{-8.6f, 0, 1.9f}, {4.4f, 0.35f, 0.35f}, 0.18f, 5, 6, kTail, {0.6f, 0.6f, 0.25f}});
  add_pair(m, {2.6f, 1.4f, 1.1f}, {0.8f, 0.6f, 1.1f}, 0, 3, 6, kLegFL, kLegFR, {0.12f, 0.12f, 0.85f});
  add_pair(m, {-2.6f, 1.8f, 1.3f}, {1.4f, 0.8f, 1.3f}, 0.2f, 3, 6, kLegBL, kLegBR, {0.02f, 0.36f, kWrap});
}

void build_spider(CharacterModel* m) {
  critter_joints(m, {{1.6f, 0, 2.2f}, {4, 0, 2.4f}, {-1, 0, 2.6f}, {2.6f, 1.4f, 2.2f}, {2.6f, -1.4f, 2.2f},
                     {1, 1.4f, 2.2f}, {1, -1.4f, 2.2f}});
  add_ellipsoid(m, {{2, 0, 2.2f}, {2.2f, 1.8f, 1.3f}, 0, 4, 8, kBody, {0.02f, 0.36f, kWrap}});
  add_ellipsoid(m, {{4.3f, 0, 2.4f}, {0.9f, 1, 0.8f}, 0, 3, 6, kHead, {0.75f, 0.75f, 0.75f}});
  add_ellipsoid(m, {{-2.6f, 0, 2.8f}, {3.2f, 2.6f, 2.2f}, -0.1f, 5, 8, kTail, {0.02f, 0.36f, kWrap}});
  // The root is where each leg leaves the body along x; the reach shifts the knee forward
  // (positive) or back (negative), and the foot by one and a half times as much.
  const float roots[4] = {3, 2.2f, 1.4f, 0.6f};
  const float reaches[4] = {2.4f, 0.9f, -0.9f, -2.4f};
  for (float s : {1.0f, -1.0f}) {
    for (int k = 0; k < 4; ++k) {
      const float r = roots[k], d = reaches[k];
      // The first two legs on each side hang on the front leg joints and the last two on the back
      // ones; s > 0 is the left side.
      const uint8_t joint = k < 2 ? (s > 0 ? kLegFL : kLegFR) : (s > 0 ? kLegBL : kLegBR);
      // y is negated through s instead of add_panel's mirror, so both sides keep the same point
      // order.
      add_panel(m, {{r + 0.35f, 1.4f * s, 2.2f}, {r - 0.35f, 1.4f * s, 2.2f}, {r + d - 0.35f, 4.2f * s, 4},
                    {r + d + 0.35f, 4.2f * s, 4}},
                {0.65f, 0.65f, 0.8f, 0.8f}, 0.25f, joint);
      add_panel(m, {{r + d + 0.25f, 4.2f * s, 4}, {r + d - 0.25f, 4.2f * s, 4}, {r + 1.5f * d - 0.25f, 6.6f * s, 0},
                    {r + 1.5f * d + 0.25f, 6.6f * s, 0}},
                {0.65f, 0.65f, 0.97f, 0.97f}, 0.25f, joint);
    }
  }
}

void build_bat(CharacterModel* m) {
  add_joint(m, "body", -1, {0, 0, 0});
  add_joint(m, "wing_l", kBody, {0, 1, 0.2f});
  add_joint(m, "wing_r", kBody, {0, -1, 0.2f});
  add_ellipsoid(m, {{0, 0, 0}, {2.6f, 1.3f, 1.2f}, 0, 4, 8, kBody, {0.02f, 0.36f, kWrap}});
  // The head has no joint of its own; it rides on the body joint.
  add_ellipsoid(m, {{2.8f, 0, 0.3f}, {1.2f, 1, 1}, 0, 3, 6, kBody, {0.36f, 0.46f, kWrap}});
  for (bool right : {false, true}) {
    add_panel(m, {{3, 0.5f, 1}, {2.4f, 0.6f, 1}, {2.6f, 0.9f, 2.4f}}, {0.75f, 0.75f, 0.95f}, 0.25f, kBody, right);
  }
  for (bool right : {false, true}) {
    // Eight points, the most add_panel holds.
    add_panel(m,
              {{0.8f, 1, 0.2f}, {1.4f, 5.6f, 0.6f}, {-0.4f, 11, 0.3f}, {-1.8f, 8.2f, 0.1f}, {-3.6f, 9.4f, 0.1f},
               {-3, 5.6f, 0.1f}, {-4.2f, 3.8f, 0}, {-2, 1, 0}},
              {0.55f, 0.75f, 0.97f, 0.87f, 0.97f, 0.85f, 0.9f, 0.55f}, 0.25f, right ? kWingR : kWingL, right);
  }
}

void build_drop(CharacterModel* m) {
  add_joint(m, "drop", -1, {0, 0, 0});
  // Pitched a quarter turn so the long axis stands vertical.
  add_ellipsoid(m, {{0, 0, 0}, {1.6f, 0.8f, 0.8f}, kPi / 2.0f, 4, 6, 0, {0.02f, 0.36f, kWrap}});
}

// A foot: a vertical leg panel from the foot joint down to the ground and a
// toe panel just above the ground, both facing outward on either side.
void add_foot(CharacterModel* m, const float* t, bool right) {
  const float x = t[37], y = t[38], top = t[39], size = t[40];
  const float s = right ? -1.0f : 1.0f;
  const uint8_t joint = right ? kLegBR : kLegBL;
  Vec3 leg[4] = {{x + size, y, 0}, {x - size, y, 0}, {x - size, y, top}, {x + size, y, top}};
  Vec3 toe[4] = {{x - 2 * size, y - 1.5f * size, 0.05f}, {x + 3 * size, y - 1.5f * size, 0.05f},
                 {x + 3 * size, y + 1.5f * size, 0.05f}, {x - 2 * size, y + 1.5f * size, 0.05f}};
  if (right) {
    // Mirrored, and wound the other way so the panels still face outward.
    for (Vec3* panel : {leg, toe}) {
      for (int i = 0; i < 4; ++i) panel[i].y *= s;
      // Swapping corners 1 and 3 reverses the point order, which flips the normal that add_flat
      // derives from it.
      std::swap(panel[1], panel[3]);
    }
  }
  // A single texel colour: u 0.97 in the parts gradient gives t = 1, the gradient's far end.
  const float uv[4][2] = {{0.97f, 0.25f}, {0.97f, 0.25f}, {0.97f, 0.25f}, {0.97f, 0.25f}};
  const PropSkinVertex skin[4] = {on_joint(joint), on_joint(joint), on_joint(joint), on_joint(joint)};
  add_flat(m, leg, uv, 4, skin);
  add_flat(m, toe, uv, 4, skin);
}

void build_perching_bird(CharacterModel* m, const float* t, bool toucan) {
  // The table's wing joint takes the leg_fl/leg_fr slots (joints 3 and 4) and its foot joint takes
  // leg_bl/leg_br, so the wings and feet below hang on those.
  critter_joints(m, {{0, 0, t[0]}, {t[41], t[42], t[43]}, {t[16], 0, t[17]}, {t[34], t[35], t[36]},
                     {t[34], -t[35], t[36]}, {t[37], t[38], t[39]}, {t[37], -t[38], t[39]}});
  add_ellipsoid(m, {{0, 0, t[0]}, {t[1], t[2], t[3]}, t[4], 5, 8, kBody, {0.02f, 0.36f, kWrap}});
  add_ellipsoid(m, {{t[5], 0, t[6]}, {t[7], t[8], t[9]}, 0, 4, 8, kHead, {0.36f, 0.46f, kWrap}});
  add_ellipsoid(m, {{t[10], 0, t[11]}, {t[12], t[13], t[14]}, t[15], 3, 6, kHead, {0.75f, 0.75f, 0.75f}});
  if (toucan) {
    add_ellipsoid(m, {{12.625282f, 0, 9.923489f}, {0.9f, 0.75f, 0.95f}, 0.22f, 3, 6, kHead, {0.6f, 0.6f, 0.25f}});
  }
  add_panel(m, {{t[16], t[18], t[17]}, {t[16], -t[18], t[17]}, {t[19], -t[21], t[20]}, {t[19], t[21], t[20]}},
            {0.65f, 0.65f, 0.95f, 0.95f}, 0.25f, kTail);
  for (bool right : {false, true}) {
    add_panel(m, {{t[22], t[23], t[24]}, {t[25], t[26], t[27]}, {t[28], t[29], t[30]}, {t[31], t[32], t[33]}},
              {0.55f, 0.65f, 0.97f, 0.85f}, 0.25f, right ? kLegFR : kLegFL, right);
  }
  add_foot(m, t, false);
  add_foot(m, t, true);
}

float clamp01(float x) { return std::min(std::max(x, 0.0f), 1.0f); }

void creature_texture(CreatureSpecies species, PropImage* image) {
  const uint8_t(*c)[3] = kColours[species];
  image->width = kCreatureTextureSide;
  image->height = kCreatureTextureSide;
  image->pixels.assign(kCreatureTextureSide * kCreatureTextureSide * 4, 255);
  // Every pixel starts at 255, so alpha stays opaque; only RGB is painted below.
  image->levels = {0};
  const float eye_u = (species == CREATURE_SILVER_FISH || species == CREATURE_ORANGE_FISH) ? 0.4f : 0.43f;
  for (uint32_t row = 0; row < kCreatureTextureSide; ++row) {
    for (uint32_t col = 0; col < kCreatureTextureSide; ++col) {
      // Samples at texel centres, from 0.5/64 to 63.5/64.
      const float u = (static_cast<float>(col) + 0.5f) / 64.0f;
      const float v = (static_cast<float>(row) + 0.5f) / 64.0f;
      float rgb[3];
      auto set = [&rgb](float r, float g, float b) {
        rgb[0] = r;
        rgb[1] = g;
        rgb[2] = b;
      };
      if (u < 0.5f) {
        // Back to belly.
        const float t = clamp01((v - 0.25f) * 2.0f);
        for (int k = 0; k < 3; ++k) rgb[k] = c[0][k] + (static_cast<float>(c[1][k]) - c[0][k]) * t;
        // The eye is a box spanning v 0.37..0.47 and within 0.025 of eye_u.
        const bool eye = std::fabs(v - 0.42f) < 0.05f && std::fabs(u - eye_u) < 0.025f;
        if (eye) set(16, 16, 16);
        switch (species) {
          case CREATURE_ORANGE_FISH:
            if (std::sin(23.0f * v) * std::sin(41.0f * u) > 0.55f) set(250, 246, 238);
            break;
          case CREATURE_SILVER_FISH:
            if (v > 0.3f && v < 0.36f) set(170, 186, 200);  // the lateral line
            break;
          case CREATURE_IGUANA:
            if (std::sin(90.0f * u) > 0.7f) {
              for (float& x : rgb) x *= 0.7f;
            }
            break;
          case CREATURE_TOUCAN:
            if (v > 0.55f && u > 0.27f) set(250, 222, 110);
            if (v > 0.6f && u < 0.08f) set(206, 28, 30);
            // A patch around the eye that excludes the eye itself, so the eye keeps its dark
            // colour.
            if (std::fabs(v - 0.42f) < 0.09f && std::fabs(u - 0.43f) < 0.04f && !eye) set(206, 150, 110);
            break;
          case CREATURE_TANAGER:
            if (v < 0.22f && u > 0.36f) set(22, 96, 112);  // the cap
            break;
          case CREATURE_TURTLE:
            if (v < 0.45f && std::fabs(std::sin(40.0f * v) * std::sin(70.0f * u)) < 0.12f) {
              for (float& x : rgb) x *= 0.55f;  // the shell's seams
            }
            break;
          default:
            break;
        }
      } else if (v >= 0.5f) {
        set(c[4][0], c[4][1], c[4][2]);
      } else {
        // The parts gradient runs along u, from 0.55 to 0.95.
        const float t = clamp01((u - 0.55f) / 0.4f);
        for (int k = 0; k < 3; ++k) rgb[k] = c[2][k] + (static_cast<float>(c[3][k]) - c[2][k]) * t;
      }
      uint8_t* p = &image->pixels[(row * kCreatureTextureSide + col) * 4];
      // Clamped to 0..255 before the cast; the fraction is truncated.
      for (int k = 0; k < 3; ++k) p[k] = static_cast<uint8_t>(std::min(std::max(rgb[k], 0.0f), 255.0f));
    }
  }
}

}  // namespace

void creature_model(CreatureSpecies species, CharacterModel* model, PropImage* image) {
  *model = CharacterModel();
  CharacterModel* m = model;
  m->texture = "builtin-creature.png";
  switch (species) {
    case CREATURE_SILVER_FISH:
    case CREATURE_ORANGE_FISH:
      build_fish(m);
      break;
    case CREATURE_DARK_BIRD:
    case CREATURE_MACAW:
      build_bird(m);
      break;
    case CREATURE_RABBIT:
      build_rabbit(m);
      break;
    case CREATURE_TURTLE:
      build_turtle(m);
      break;
    case CREATURE_SQUIRREL:
      build_squirrel(m);
      break;
    case CREATURE_IGUANA:
      build_iguana(m);
      break;
    case CREATURE_BUTTERFLY:
    case CREATURE_BUTTERFLY_2:
      build_butterfly(m);
      break;
    case CREATURE_RAT:
      build_rat(m);
      break;
    case CREATURE_SPIDER:
      build_spider(m);
      break;
    case CREATURE_BAT:
      build_bat(m);
      break;
    case CREATURE_DROP:
      build_drop(m);
      break;
    case CREATURE_TOUCAN:
      build_perching_bird(m, kToucan, true);
      break;
    case CREATURE_TANAGER:
      build_perching_bird(m, kTanager, false);
      break;
  }
  // Seeded far outside any vertex so the first vertex sets both corners.
  Vec3 lo = {1e9f, 1e9f, 1e9f}, hi = {-1e9f, -1e9f, -1e9f};
  for (const PropVertex& v : m->vertices) {
    lo = {std::min(lo.x, v.position.x), std::min(lo.y, v.position.y), std::min(lo.z, v.position.z)};
    hi = {std::max(hi.x, v.position.x), std::max(hi.y, v.position.y), std::max(hi.z, v.position.z)};
  }
  m->bounds_min = lo;
  m->bounds_max = hi;
  // The image depends only on the species, not on the built mesh.
  creature_texture(species, image);
}

}  // namespace qm
