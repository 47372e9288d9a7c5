/*
 * Turns a built Wildlife into draw data each frame. wildlife_collect visits fish, birds, walkers,
 * fliers, drips and peekers in that order, culls each creature by distance and view, poses its
 * joints and writes a palette into w.joints. It does this through a Collector whose single slot
 * cursor advances by each group's stride. Each emitted creature's species and first slot go to
 * drawn_species and drawn_first, counted by w.drawn. Fireflies are not drawn as creatures:
 * wildlife_firefly_motes lists them as points at night, with firefly_glow giving their brightness.
 */
#include "presentation/wildlife_draw.h"

#include <algorithm>
#include <cmath>

#include "core/draw_math.h"
#include "render/prop_instance.h"

namespace qm {

namespace {

// Joint slots per creature of each group.
constexpr uint32_t kFishStride = 3;
constexpr uint32_t kBirdStride = 5;
constexpr uint32_t kWalkerStride = 7;
constexpr uint32_t kFlierStride = 3;
constexpr uint32_t kDripStride = 1;
constexpr uint32_t kPeekerStride = 7;

// Distance limits, units.
constexpr float kFishLimit = 2000.0f;
constexpr float kWalkerLimit = 1600.0f;
constexpr float kBatLimit = 1200.0f;
constexpr float kButterflyLimit = 800.0f;
constexpr float kDripLimit = 700.0f;
constexpr float kPeekerLimit = 1600.0f;
// Squared, because the firefly test compares squared distances directly.
constexpr float kFireflyLimitSq = 3200.0f * 3200.0f;


// Walker joints by index: the creature models' contract.
enum WalkerJoint : uint32_t { J_BODY = 0, J_HEAD, J_TAIL, J_LEG_FL, J_LEG_FR, J_LEG_BL, J_LEG_BR };

const Vec3 X_AXIS = {1, 0, 0}, Y_AXIS = {0, 1, 0}, Z_AXIS = {0, 0, 1};

float dist_sq(Vec3 a, Vec3 b) {
  const float x = a.x - b.x, y = a.y - b.y, z = a.z - b.z;
  return x * x + y * y + z * z;
}

// Within the limit (exactly at it counts) and in view.
bool visible(const PropFrustum& frustum, Vec3 eye, Vec3 measured, float limit, Vec3 centre, float radius) {
  // measured is the point for the distance test, while centre and radius give the sphere for the
  // view test; the two differ for walkers and drips.
  return dist_sq(measured, eye) <= limit * limit && prop_frustum_sees(frustum, centre, radius);
}

// A turn of a radians about a model axis; the key's translation stays.
void rot(CharacterPose* p, uint32_t j, Vec3 axis, float a) {
  // Joints past the pose's count are ignored, so a model with fewer joints simply loses that
  // motion.
  if (j >= p->count) return;
  const float s = std::sin(0.5f * a);
  // Replaces the key's rotation instead of composing with it.
  p->keys[j].rotation = {axis.x * s, axis.y * s, axis.z * s, std::cos(0.5f * a)};
}

std::array<float, 4> quat_mul(const std::array<float, 4>& a, const std::array<float, 4>& b) {
  // Hamilton product with components stored x, y, z, w; the result applies b first, then a.
  return {a[3] * b[0] + a[0] * b[3] + a[1] * b[2] - a[2] * b[1], a[3] * b[1] - a[0] * b[2] + a[1] * b[3] + a[2] * b[0],
          a[3] * b[2] + a[0] * b[1] - a[1] * b[0] + a[2] * b[3], a[3] * b[3] - a[0] * b[0] - a[1] * b[1] - a[2] * b[2]};
}

std::array<float, 4> quat_about(Vec3 axis, float a) {
  const float s = std::sin(0.5f * a);
  return {axis.x * s, axis.y * s, axis.z * s, std::cos(0.5f * a)};
}

// The held random turn of a perching head: at each whole t it swings to
// the next one within 0.12 of a unit of t.
float head_noise(float t, float seed, float amplitude) {
  auto noise = [seed, amplitude](float i) {
    // The sine's fractional part is mapped to −amplitude..amplitude.
    const float v = std::sin(12.9898f * i + 78.233f * seed) * 43758.5469f;
    return (2.0f * (v - std::floor(v)) - 1.0f) * amplitude;
  };
  const float n = std::floor(t);
  // Blends from noise(n − 1) to noise(n) over the first 0.12 of each unit, then holds. Example: t
  // = 3.06 gives f = 0.5, halfway from noise(2) to noise(3).
  const float f = clamp_range((t - n) / 0.12f, 0.0f, 1.0f);
  const float a = noise(n - 1.0f);
  return a + (noise(n) - a) * ease_smooth(f);
}

// Rest pose cut to the group's stride: a model with more joints must not
// write into the next creature's slots.
void rest_pose(const CharacterModel& m, uint32_t stride, CharacterPose* p) {
  creature_rest_pose(m, p);
  p->count = std::min(p->count, stride);
}

void perching_head(const WildlifeWalker& wk, CharacterPose* p) {
  const float c = wk.clock, g = wk.gait;
  const float k = wk.species == CREATURE_TOUCAN ? 0.9f : 1.6f;
  float z = head_noise(k * c + 5.0f * g, g, 1.1f);
  // A brief nod only while the sine exceeds 0.6, peaking at 0.875 × 0.4 = 0.35 rad.
  float x = 0.875f * std::max(std::sin(11.0f * g + 0.9f * c) - 0.6f, 0.0f);
  float y = 0.0f, w = 0.0f;
  if (wk.pose == 6 && c < 2.6f) {
    // A long look round over the shoulder, then a shake.
    const float e = std::min(4.0f * c, 1.0f) * std::min(4.0f * (2.6f - c), 1.0f);
    // gait picks which shoulder it looks over.
    z = g < 0.5f ? 2.2f * e : -2.2f * e;
    y = (0.45f + 0.08f * std::sin(26.0f * c)) * e;
    if (c > 2.1f) x = 0.3f * std::sin(60.0f * c);
  } else if (wk.pose == 7 && c < 0.9f) {
    // In its first 0.9 s, pose 7 swings the two front-leg joints in opposite senses.
    w = 0.7f * std::max(std::sin(22.0f * c), 0.0f);
  }
  if (J_HEAD < p->count) {
    // Yaw, pitch and roll are composed into a single key, because rot would overwrite rather than
    // combine them.
    p->keys[J_HEAD].rotation = quat_mul(quat_mul(quat_about(Z_AXIS, z), quat_about(X_AXIS, x)), quat_about(Y_AXIS, y));
  }
  rot(p, J_LEG_FL, X_AXIS, w);
  rot(p, J_LEG_FR, X_AXIS, -w);
  // Raising the clipped sine to the eighth power leaves only short tail flicks.
  rot(p, J_TAIL, Y_AXIS, -0.3f * std::pow(std::max(std::sin(9.0f * g + 2.3f * c), 0.0f), 8.0f));
}

// Poses a moving walker; returns its lift (units) and pitch (degrees).
void walker_moving(const WildlifeWalker& wk, CharacterPose* p, float* lift, float* pitch) {
  // g is the gait phase in radians; m keeps only the upper half-wave, for motions that lift.
  const float g = kTwoPi * wk.gait, sg = std::sin(g), m = std::max(sg, 0.0f);
  *lift = 0.0f;
  *pitch = 0.0f;
  switch (wk.species) {
    case CREATURE_TURTLE:
      // Diagonal legs swing together in a walking trot.
      rot(p, J_LEG_FL, Y_AXIS, 0.45f * sg);
      rot(p, J_LEG_BR, Y_AXIS, 0.45f * sg);
      rot(p, J_LEG_FR, Y_AXIS, -0.45f * sg);
      rot(p, J_LEG_BL, Y_AXIS, -0.45f * sg);
      rot(p, J_HEAD, Y_AXIS, 0.08f * std::sin(2.0f * g));
      break;
    case CREATURE_SQUIRREL:
      *lift = 2.5f * m;
      *pitch = -8.0f * sg;
      rot(p, J_LEG_BL, Y_AXIS, 0.7f * sg);
      rot(p, J_LEG_BR, Y_AXIS, 0.7f * sg);
      rot(p, J_LEG_FL, Y_AXIS, -0.6f * sg);
      rot(p, J_LEG_FR, Y_AXIS, -0.6f * sg);
      rot(p, J_TAIL, Y_AXIS, 0.3f * std::sin(g + 1.0f));
      break;
    case CREATURE_IGUANA:
      rot(p, J_BODY, Z_AXIS, 0.12f * sg);
      rot(p, J_TAIL, Z_AXIS, -0.3f * sg);
      rot(p, J_LEG_FL, Z_AXIS, 0.5f * sg);
      rot(p, J_LEG_BR, Z_AXIS, 0.5f * sg);
      rot(p, J_LEG_FR, Z_AXIS, -0.5f * sg);
      rot(p, J_LEG_BL, Z_AXIS, -0.5f * sg);
      break;
    case CREATURE_RAT:
      *lift = 0.6f * std::fabs(sg);
      rot(p, J_LEG_FL, Y_AXIS, 0.6f * sg);
      rot(p, J_LEG_BR, Y_AXIS, 0.6f * sg);
      rot(p, J_LEG_FR, Y_AXIS, -0.6f * sg);
      rot(p, J_LEG_BL, Y_AXIS, -0.6f * sg);
      rot(p, J_TAIL, Z_AXIS, 0.35f * std::sin(0.5f * g));
      break;
    case CREATURE_SPIDER:
      rot(p, J_LEG_FL, Z_AXIS, 0.4f * sg);
      rot(p, J_LEG_BR, Z_AXIS, 0.4f * sg);
      rot(p, J_LEG_FR, Z_AXIS, -0.4f * sg);
      rot(p, J_LEG_BL, Z_AXIS, -0.4f * sg);
      rot(p, J_TAIL, Z_AXIS, -0.1f * sg);
      break;
    case CREATURE_TOUCAN:
    case CREATURE_TANAGER:
      *lift = 2.2f * m;
      rot(p, J_LEG_BL, Y_AXIS, -0.35f * m);
      rot(p, J_LEG_BR, Y_AXIS, -0.35f * m);
      rot(p, J_LEG_FL, X_AXIS, 0.25f * m);
      rot(p, J_LEG_FR, X_AXIS, -0.25f * m);
      rot(p, J_TAIL, Y_AXIS, -0.2f);
      break;
    // Also catches any species not listed above.
    default:  // the rabbit's hop
      *lift = 5.0f * m;
      *pitch = -12.0f * sg;
      rot(p, J_LEG_BL, Y_AXIS, 0.8f * sg);
      rot(p, J_LEG_BR, Y_AXIS, 0.8f * sg);
      rot(p, J_LEG_FL, Y_AXIS, -0.7f * sg);
      rot(p, J_LEG_FR, Y_AXIS, -0.7f * sg);
      break;
  }
}

void walker_resting(const WildlifeWalker& wk, CharacterPose* p) {
  const float c = wk.clock;
  switch (wk.species) {
    case CREATURE_TURTLE:
      // Variant 2 pulls its head in.
      if (wk.pose == 2 && J_HEAD < p->count) p->keys[J_HEAD].translation.x -= 3.0f * std::min(2.0f * c, 1.0f);
      break;
    case CREATURE_SQUIRREL:
      if (wk.pose == 3) {
        // Up on its hind legs.
        const float r = std::min(3.0f * c, 1.0f);
        rot(p, J_BODY, Y_AXIS, -0.8f * r);
        if (J_BODY < p->count) p->keys[J_BODY].translation.z += 1.5f * r;
        rot(p, J_LEG_FL, Y_AXIS, -0.9f * r);
        rot(p, J_LEG_FR, Y_AXIS, -0.9f * r);
        rot(p, J_LEG_BL, Y_AXIS, 0.8f * r);
        rot(p, J_LEG_BR, Y_AXIS, 0.8f * r);
        rot(p, J_TAIL, Y_AXIS, 0.6f * r + 0.15f * std::sin(9.0f * c));
      } else {
        rot(p, J_HEAD, Z_AXIS, 0.4f * std::sin(1.7f * c));
      }
      break;
    case CREATURE_IGUANA:
      if (wk.pose == 4 && c < 2.0f) rot(p, J_HEAD, Y_AXIS, 0.25f * std::max(std::sin(9.0f * c), 0.0f));
      break;
    case CREATURE_RAT:
      if (wk.pose == 0) {
        rot(p, J_HEAD, Y_AXIS, 0.3f + 0.1f * std::sin(14.0f * c));
      } else {
        rot(p, J_HEAD, Z_AXIS, 0.5f * std::sin(2.3f * c));
        rot(p, J_TAIL, Z_AXIS, 0.2f * std::sin(1.1f * c));
      }
      break;
    case CREATURE_SPIDER:
      break;
    case CREATURE_TOUCAN:
    case CREATURE_TANAGER:
      perching_head(wk, p);
      break;
    default:
      rot(p, J_HEAD, Y_AXIS, wk.pose == 0 ? 0.45f + 0.12f * std::sin(11.0f * c) : -0.25f);
      break;
  }
}

// A climber's placement: its x along its heading within the wall's plane,
// z out of the wall.
PropInstance climber_place(const WildlifeWalker& wk) {
  const Vec3 n = wk.normal;
  Vec3 t = {1, 0, 0}, u = {0, 1, 0};
  // When the normal is mostly up, the heading basis is world x and y. Otherwise t is the level
  // direction along the wall and u is up.
  if (n.z <= 0.9f) {
    t = {-n.y, n.x, 0.0f};
    u = {0, 0, 1};
  }
  // The yaw is converted to radians; f is the heading in the wall plane, and l = n × f.
  const float a = wk.yaw / kDeg, ca = std::cos(a), sa = std::sin(a);
  const Vec3 f = {t.x * ca + u.x * sa, t.y * ca + u.y * sa, t.z * ca + u.z * sa};
  const Vec3 l = {n.y * f.z - n.z * f.y, n.z * f.x - n.x * f.z, n.x * f.y - n.y * f.x};
  const float s = wk.scale;
  PropInstance m;
  const Vec3 cols[3] = {f, l, n};
  const float at[3] = {wk.pos.x, wk.pos.y, wk.pos.z};
  for (int row = 0; row < 3; ++row) {
    for (int col = 0; col < 3; ++col) {
      const Vec3& v = cols[col];
      // Builds a 3×4 row-major matrix: the columns are f, l and n scaled by the walker's scale,
      // and the fourth column is the position.
      m.m[row * 4 + col] = (row == 0 ? v.x : row == 1 ? v.y : v.z) * s;
    }
    m.m[row * 4 + 3] = at[row];
  }
  return m;
}

// Holds the cursor `first`, shared across all group passes; pose is scratch, reused for each
// creature.
struct Collector {
  Collector(Wildlife& wildlife, const CharacterModel* creature_models) : w(wildlife), models(creature_models) {}
  Wildlife& w;
  const CharacterModel* models;
  uint32_t first = 0;
  CharacterPose pose;

  // Palette into the next slots; false when the joint array has no room
  // left for the stride (a Wildlife that was not built for these lists).
  bool emit(uint32_t species, uint32_t stride, const PropInstance& placement) {
    if (w.drawn >= w.drawn_species.size() || w.drawn >= w.drawn_first.size() ||
        static_cast<size_t>(first) + stride > w.joints.size()) {
      return false;
    }
    // Clamped again so a pose built for a longer model cannot spill into the next creature's
    // slots.
    pose.count = std::min(pose.count, stride);
    character_palette(models[species], pose, placement, &w.joints[first], nullptr);
    w.drawn_species[w.drawn] = species;
    w.drawn_first[w.drawn] = first;
    ++w.drawn;
    first += stride;
    return true;
  }
};

void collect_fish(Collector& c, const PropFrustum& frustum, Vec3 eye) {
  for (const WildlifeFish& f : c.w.fish) {
    if (!visible(frustum, eye, f.pos, kFishLimit, f.pos, 8.0f * f.size)) continue;
    // r is speed as a fraction of cruise, with cruise floored at 1 so zero cannot divide. The tail
    // amplitude grows from 0.15 to 0.4 at cruise speed; a negative r keeps 0.15.
    const float r = f.speed / std::max(f.cruise, 1.0f);
    const float amp = r < 0.0f ? 0.15f : 0.15f + 0.25f * std::min(r, 1.0f);
    CharacterPose& p = c.pose;
    // Fish poses are built by hand rather than from the model: a body and two tail joints, each
    // set back along x.
    p.count = 3;
    p.keys[0] = CharacterKey{};
    p.keys[0].translation = {2, 0, 0};
    p.keys[1] = CharacterKey{};
    p.keys[1].translation = {-3, 0, 0};
    p.keys[2] = CharacterKey{};
    p.keys[2].translation = {-2.5f, 0, 0};
    rot(&p, 1, Z_AXIS, 0.5f * amp * std::sin(f.tail));
    rot(&p, 2, Z_AXIS, amp * std::sin(f.tail - 1.1f));
    // Once the joint array is full, the rest of this group is skipped.
    if (!c.emit(f.species, kFishStride, prop_instance(f.pos, f.pitch, f.yaw, 0.0f, f.size))) return;
  }
}

void collect_birds(Collector& c, const PropFrustum& frustum) {
  for (const WildlifeBird& b : c.w.birds) {
    // An out-of-range flock index falls back to a default flock at the origin.
    const WildlifeFlock flock = b.flock < c.w.flocks.size() ? c.w.flocks[b.flock] : WildlifeFlock{};
    const Vec3 at = {flock.centre.x + b.radius * std::cos(b.angle), flock.centre.y + b.radius * std::sin(b.angle),
                     flock.centre.z + b.height + 6.0f * std::sin(0.7f * c.w.clock + b.flap)};
    // Birds have no distance limit, only the view test.
    if (!prop_frustum_sees(frustum, at, 14.0f * b.size)) continue;
    float a1 = 0.12f, a2 = -0.05f;  // gliding
    if (b.flap_timer > 0.0f) {
      a1 = 0.75f * std::sin(b.flap) + 0.15f;
      a2 = 0.35f * std::sin(b.flap - 0.7f);
    }
    CharacterPose& p = c.pose;
    p.count = 5;
    const Vec3 offsets[5] = {{0, 0, 0}, {0, 1.2f, 0.6f}, {0, 5.3f, 0}, {0, -1.2f, 0.6f}, {0, -5.3f, 0}};
    for (uint32_t j = 0; j < 5; ++j) {
      p.keys[j] = CharacterKey{};
      p.keys[j].translation = offsets[j];
    }
    rot(&p, 1, X_AXIS, a1);
    rot(&p, 2, X_AXIS, a2);
    rot(&p, 3, X_AXIS, -a1);
    rot(&p, 4, X_AXIS, -a2);
    // Facing along its circle, banked 22 degrees towards the centre.
    const float d = flock.direction;
    // Yaw is the circle angle plus 90 degrees in the flock's sense, which points along the circle.
    if (!c.emit(b.species, kBirdStride, prop_instance(at, 0.0f, b.angle * kDeg + 90.0f * d, -22.0f * d, b.size))) {
      return;
    }
  }
}

void collect_walkers(Collector& c, const PropFrustum& frustum, Vec3 eye) {
  for (const WildlifeWalker& wk : c.w.walkers) {
    const Vec3 centre = {wk.pos.x, wk.pos.y, wk.pos.z + 6.0f * wk.scale};
    if (!visible(frustum, eye, wk.pos, kWalkerLimit, centre, 18.0f * wk.scale)) continue;
    // Each walker starts from its model's rest pose, cut to seven joints.
    rest_pose(c.models[wk.species], kWalkerStride, &c.pose);
    float lift = 0.0f, pitch = 0.0f;
    if (wk.rest <= 0.0f) {
      walker_moving(wk, &c.pose, &lift, &pitch);
    } else {
      walker_resting(wk, &c.pose);
    }
    // Climbers take the wall basis and ignore lift and pitch.
    const bool climber = wk.species == CREATURE_IGUANA || wk.species == CREATURE_SPIDER;
    const PropInstance at =
        climber ? climber_place(wk)
                : prop_instance({wk.pos.x, wk.pos.y, wk.pos.z + lift * wk.scale}, pitch, wk.yaw, 0.0f, wk.scale);
    if (!c.emit(wk.species, kWalkerStride, at)) return;
  }
}

void collect_fliers(Collector& c, const PropFrustum& frustum, Vec3 eye) {
  for (const WildlifeButterfly& f : c.w.fliers) {
    const bool bat = f.species == CREATURE_BAT;
    const float k = bat ? 4.0f : 2.0f, b = f.bob;
    // The bob is 4 units for bats and 2 for butterflies, on three different frequencies.
    const Vec3 at = {f.pos.x + k * std::sin(1.3f * b), f.pos.y + k * std::sin(0.9f * b), f.pos.z + k * std::sin(2.1f * b)};
    if (!visible(frustum, eye, at, bat ? kBatLimit : kButterflyLimit, at, (bat ? 14.0f : 8.0f) * f.size)) continue;
    rest_pose(c.models[f.species], kFlierStride, &c.pose);
    const float s = std::sin(f.wing);
    // A glide holds the wings at 0.15. Otherwise bats flap with the full sine, and butterflies
    // with 0.9 of it, raised by 0.2.
    const float a = f.glide > 0.0f ? 0.15f : (bat ? s + 0.1f : 0.9f * s + 0.2f);
    rot(&c.pose, 1, X_AXIS, a);
    rot(&c.pose, 2, X_AXIS, -a);
    if (!c.emit(f.species, kFlierStride, prop_instance(at, bat ? 0.0f : -10.0f, f.heading, 0.0f, f.size))) return;
  }
}

void collect_drips(Collector& c, const PropFrustum& frustum, Vec3 eye) {
  for (const WildlifeDrip& d : c.w.drips) {
    if (d.wait > 0.0f) continue;
    const Vec3 centre = {d.x, d.y, 0.5f * (d.top + d.floor)};
    // Distance is measured from the hanging point; the sphere spans the whole fall.
    if (!visible(frustum, eye, {d.x, d.y, d.top}, kDripLimit, centre, 0.5f * (d.top - d.floor) + 4.0f)) continue;
    const float h = std::max(d.top - d.floor, 0.0f);
    // The free-fall time from top to floor. Example: h 200 gives √(400/800) ≈ 0.71 s.
    const float t_fall = std::sqrt(2.0f * h / WILDLIFE_DRIP_GRAVITY);
    float z = d.top, sx = 0.75f, sz = 1.5f;
    // Three phases by elapsed time: forming while it hangs (scale 0.25 to 1), falling under
    // gravity, then a flat splash that widens.
    if (d.fall < d.hang) {
      sx = sz = 0.25f + 0.75f * d.fall / d.hang;  // forming
    } else if (d.fall < d.hang + t_fall) {
      const float t = d.fall - d.hang;
      z = d.top - 0.5f * WILDLIFE_DRIP_GRAVITY * t * t;
    } else {
      const float p = (d.fall - d.hang - t_fall) / WILDLIFE_SPLASH;
      z = d.floor + 0.3f;
      sx = 2.6f + 1.2f * p;
      sz = 0.12f;
    }
    // Built without prop_instance: a diagonal scale with a translation.
    PropInstance at;
    at.m[0] = sx * d.size;
    at.m[5] = sx * d.size;
    at.m[10] = sz * d.size;
    at.m[3] = d.x;
    at.m[7] = d.y;
    at.m[11] = z;
    c.pose.count = 1;
    c.pose.keys[0] = CharacterKey{};
    if (!c.emit(CREATURE_DROP, kDripStride, at)) return;
  }
}

void collect_peekers(Collector& c, const PropFrustum& frustum, Vec3 eye) {
  for (const WildlifePeeker& pk : c.w.peekers) {
    // A NaN or zero `out` skips the peeker.
    if (!(pk.out > 0.0f)) continue;
    if (!visible(frustum, eye, pk.pos, kPeekerLimit, pk.pos, 12.0f * pk.scale)) continue;
    // Hidden it sits behind the hole's mark and slides out along its facing.
    const float e = ease_smooth(pk.out);
    // At out 0 the squirrel sits 3.5 + 5.6·scale behind the hole. Example: scale 1, lean 2 and out
    // 1 give d = 5.5 − 3.5 − 5.6 = −3.6.
    const float d = (pk.lean + 3.5f) * e - 3.5f - 5.6f * pk.scale;
    const Vec3 origin = {pk.pos.x + pk.facing.x * d, pk.pos.y + pk.facing.y * d,
                         pk.pos.z + pk.facing.z * d - 6.2f * pk.scale};
    rest_pose(c.models[CREATURE_SQUIRREL], kPeekerStride, &c.pose);
    // Height seeds each peeker's head noise, so neighbours look around differently.
    const float s = 0.013f * pk.pos.z;
    rot(&c.pose, J_HEAD, Z_AXIS, head_noise(1.5f * pk.shown + 5.0f * s, s, 0.7f));
    const float yaw = std::atan2(pk.facing.y, pk.facing.x) * kDeg;
    if (!c.emit(CREATURE_SQUIRREL, kPeekerStride, prop_instance(origin, 0.0f, yaw, 0.0f, pk.scale))) return;
  }
}

}  // namespace

void wildlife_collect(Wildlife& w, const CharacterModel* models, const PropFrustum& frustum, Vec3 eye) {
  // Resets the count each frame; the group order below fixes the order of the drawn list.
  w.drawn = 0;
  Collector c(w, models);
  collect_fish(c, frustum, eye);
  collect_birds(c, frustum);
  collect_walkers(c, frustum, eye);
  collect_fliers(c, frustum, eye);
  collect_drips(c, frustum, eye);
  collect_peekers(c, frustum, eye);
}

int wildlife_firefly_motes(const Wildlife& w, Vec3 eye, FireflyMote* out, int max) {
  // Returns nothing by day or when there is no room.
  if (!w.night || max <= 0) return 0;
  int n = 0;
  for (const WildlifeFirefly& f : w.fireflies) {
    const float b = f.flier.bob;
    const Vec3 p = {f.flier.pos.x + 3.0f * std::sin(1.3f * b), f.flier.pos.y + 3.0f * std::sin(0.9f * b),
                    f.flier.pos.z + 1.8f * std::sin(2.1f * b)};
    const float d2 = dist_sq(p, eye);
    // Fireflies get a distance test only, no view test.
    if (d2 > kFireflyLimitSq) continue;
    out[n].pos = p;
    out[n].glow = firefly_glow(f);
    out[n].heading = f.flier.heading;
    out[n].distance = std::sqrt(d2);
    // Motes come in firefly order, not nearest first; the list stops at max.
    if (++n == max) break;
  }
  return n;
}

float firefly_glow(const WildlifeFirefly& f) {
  // Periods under 0.1 are raised to 0.1.
  const float period = std::max(f.period, 0.1f);
  const float t = clamp_range(f.blink, 0.0f, period);
  if (f.pulse == 1) {
    // A squared raised cosine, from 0.08 up to 0.70 at mid-period.
    const float v = 0.5f - 0.5f * std::cos(kTwoPi * t / period);
    return 0.62f * v * v + 0.08f;
  }
  // The flash length is kept between 0.1 and the period.
  const float flash = f.flash < 0.1f ? 0.1f : std::min(f.flash, period);
  if (t >= flash) return 0.08f;
  const float rise = std::min(0.3f * flash, 0.12f);
  // Rises over `rise` seconds, then falls to 0 at the end of the flash. Example: flash 0.3 gives
  // rise 0.09, and t 0.195 gives x = 1 − 0.105/0.21 = 0.5.
  const float x = t < rise ? t / rise : 1.0f - (t - rise) / (flash - rise);
  return 0.08f + 0.92f * ease_smooth(x);
}

void creature_rest_pose(const CharacterModel& model, CharacterPose* out) {
  out->count = static_cast<uint32_t>(std::min<size_t>(model.joints.size(), kPoseMaxJoints));
  for (uint32_t j = 0; j < out->count; ++j) {
    const std::array<float, 12>& own = model.joints[j].inverse_bind;
    const int32_t parent = model.joints[j].parent;
    // A root takes the negated translation column of its inverse bind. A joint with an in-range
    // parent takes the parent's column minus its own; an out-of-range parent counts as a root.
    Vec3 t = {-own[3], -own[7], -own[11]};
    if (parent >= 0 && static_cast<size_t>(parent) < model.joints.size()) {
      const std::array<float, 12>& up = model.joints[static_cast<size_t>(parent)].inverse_bind;
      t = {up[3] - own[3], up[7] - own[7], up[11] - own[11]};
    }
    out->keys[j] = CharacterKey{};
    out->keys[j].translation = t;
  }
}

}  // namespace qm
