/*
 * Builds every creature species with creature_model and compares the result with expected data.
 * The checks cover joint names, parents and inverse binds, exact bounds and unit normals, an
 * encode-decode-encode round trip, the 64 by 64 opaque texture with its colours and marks, and the
 * skin weights of the fish and the rabbit. build wraps the call for one species, and pixel reads a
 * texel by column and row.
 */
#include "render/creature_model.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace qm::creature_model_test {
namespace {

// Holds both outputs of one creature_model call.
struct Built {
  CharacterModel model;
  PropImage image;
};

// Casts a plain index to the species enum so tests can loop from 0 to kCreatureSpeciesCount.
Built build(uint32_t species) {
  Built b;
  creature_model(static_cast<CreatureSpecies>(species), &b.model, &b.image);
  return b;
}

// One expected joint: its name, its parent's index (-1 for the root) and its bind position.
struct JointRow {
  const char* name;
  int32_t parent;
  Vec3 at;
};

// The seven-joint four-legged layout: body is the root at index 0, with head, tail and the four
// legs in that order, all hanging from body. Only the positions differ between species.
std::vector<JointRow> critter(const Vec3 (&at)[7]) {
  return {{"body", -1, at[0]},  {"head", 0, at[1]},   {"tail", 0, at[2]}, {"leg_fl", 0, at[3]},
          {"leg_fr", 0, at[4]}, {"leg_bl", 0, at[5]}, {"leg_br", 0, at[6]}};
}

// Each creature's skeleton, as the wildlife poses it.
std::vector<JointRow> skeleton(uint32_t species) {
  // The fish is a chain: mid hangs from body and tail from mid, so tail is index 2 with parent 1.
  const std::vector<JointRow> fish = {{"body", -1, {2, 0, 0}}, {"mid", 0, {-1, 0, 0}}, {"tail", 1, {-3.5f, 0, 0}}};
  // Each wing has an inner joint on the body and a tip joint hanging from that inner joint.
  const std::vector<JointRow> bird = {{"body", -1, {0, 0, 0}},
                                      {"wing_l", 0, {0, 1.2f, 0.6f}},
                                      {"wing_l_tip", 1, {0, 6.5f, 0.6f}},
                                      {"wing_r", 0, {0, -1.2f, 0.6f}},
                                      {"wing_r_tip", 3, {0, -6.5f, 0.6f}}};
  const std::vector<JointRow> butterfly = {{"body", -1, {0, 0, 0}}, {"wing_l", 0, {0, 0.4f, 0}}, {"wing_r", 0, {0, -0.4f, 0}}};
  // Indices 0 and 1 share the fish skeleton, 2 and 3 the bird, and 8 and 9 the butterfly. Index 13
  // has a single root joint, and any index not listed takes the default four-legged layout.
  switch (species) {
    case 0:
    case 1:
      return fish;
    case 2:
    case 3:
      return bird;
    case 4:
      return critter({{0, 0, 6.5f}, {6.5f, 0, 8.6f}, {-7, 0, 7.2f}, {4.6f, 1.9f, 4.6f}, {4.6f, -1.9f, 4.6f},
                      {-2.6f, 2.9f, 5.4f}, {-2.6f, -2.9f, 5.4f}});
    case 5:
      return critter({{0, 0, 4}, {7.6f, 0, 3.8f}, {-7.6f, 0, 3.4f}, {5, 4.2f, 3}, {5, -4.2f, 3}, {-5, 4, 3}, {-5, -4, 3}});
    case 6:
      return critter({{0, 0, 4.8f}, {4.2f, 0, 5.6f}, {-4.2f, 0, 5.4f}, {2.6f, 1.4f, 3.4f}, {2.6f, -1.4f, 3.4f},
                      {-2.4f, 1.8f, 4}, {-2.4f, -1.8f, 4}});
    case 7:
      return critter({{0, 0, 2.6f}, {8, 0, 2.6f}, {-7, 0, 2.2f}, {4.5f, 2.2f, 1.8f}, {4.5f, -2.2f, 1.8f},
                      {-4.5f, 2.2f, 1.8f}, {-4.5f, -2.2f, 1.8f}});
    case 8:
    case 9:
      return butterfly;
    case 10:
      return critter({{0, 0, 3.2f}, {4.8f, 0, 3.6f}, {-4.4f, 0, 2.8f}, {2.6f, 1.4f, 2.2f}, {2.6f, -1.4f, 2.2f},
                      {-2.6f, 1.8f, 2.6f}, {-2.6f, -1.8f, 2.6f}});
    case 11:
      return critter({{1.6f, 0, 2.2f}, {4, 0, 2.4f}, {-1, 0, 2.6f}, {2.6f, 1.4f, 2.2f}, {2.6f, -1.4f, 2.2f},
                      {1, 1.4f, 2.2f}, {1, -1.4f, 2.2f}});
    case 12:
      return {{"body", -1, {0, 0, 0}}, {"wing_l", 0, {0, 1, 0.2f}}, {"wing_r", 0, {0, -1, 0.2f}}};
    case 13:
      return {{"drop", -1, {0, 0, 0}}};
    case 14:
      return critter({{0, 0, 7}, {3.4f, 0, 9.8f}, {-3.5f, 0, 5.6f}, {2, 2.6f, 8.6f}, {2, -2.6f, 8.6f},
                      {0.3f, 1.2f, 3.9f}, {0.3f, -1.2f, 3.9f}});
    default:
      return critter({{0, 0, 4.6f}, {2.3f, 0, 6.4f}, {-2.2f, 0, 3.6f}, {1.3f, 1.7f, 5.6f}, {1.3f, -1.7f, 5.6f},
                      {0.2f, 0.75f, 2.6f}, {0.2f, -0.75f, 2.6f}});
  }
}

TEST(CreatureModel, SkeletonsOfEverySpecies) {
  for (uint32_t s = 0; s < kCreatureSpeciesCount; ++s) {
    const Built b = build(s);
    const std::vector<JointRow> want = skeleton(s);
    ASSERT_EQ(b.model.joints.size(), want.size()) << "species " << s;
    for (size_t j = 0; j < want.size(); ++j) {
      const CharacterJoint& got = b.model.joints[j];
      EXPECT_EQ(got.name, want[j].name) << "species " << s << " joint " << j;
      EXPECT_EQ(got.parent, want[j].parent) << "species " << s << " joint " << j;
      // The expected inverse bind is the identity rotation with the negated bind position as
      // translation, stored in elements 3, 7 and 11. For example, the fish body at (2, 0, 0) gives
      // -2 in element 3. The comparison is exact, with no tolerance.
      const float ib[12] = {1, 0, 0, -want[j].at.x, 0, 1, 0, -want[j].at.y, 0, 0, 1, -want[j].at.z};
      for (int k = 0; k < 12; ++k) EXPECT_EQ(got.inverse_bind[k], ib[k]) << "species " << s << " joint " << j;
    }
  }
}

TEST(CreatureModel, EverySpeciesPassesTheFileReaderUnchanged) {
  for (uint32_t s = 0; s < kCreatureSpeciesCount; ++s) {
    Built b;
    // Whatever the outputs held before is replaced.
    b.model.vertices.resize(3);
    b.model.clips.resize(1);
    b.image.width = 7;
    b.image.pixels.resize(11);
    creature_model(static_cast<CreatureSpecies>(s), &b.model, &b.image);
    const CharacterModel& m = b.model;
    // Every species names the same texture and carries no animation clips.
    EXPECT_EQ(m.texture, "builtin-creature.png") << s;
    EXPECT_TRUE(m.clips.empty()) << s;
    ASSERT_FALSE(m.vertices.empty()) << s;
    ASSERT_EQ(m.skin.size(), m.vertices.size()) << s;
    Vec3 lo = m.vertices[0].position, hi = lo;
    for (const PropVertex& v : m.vertices) {
      lo = {std::fmin(lo.x, v.position.x), std::fmin(lo.y, v.position.y), std::fmin(lo.z, v.position.z)};
      hi = {std::fmax(hi.x, v.position.x), std::fmax(hi.y, v.position.y), std::fmax(hi.z, v.position.z)};
      EXPECT_NEAR(std::sqrt(v.normal.x * v.normal.x + v.normal.y * v.normal.y + v.normal.z * v.normal.z), 1.0f,
                  1e-5f)
          << s;
    }
    // The bounds must be the exact per-axis minimum and maximum of the vertex positions, with no
    // padding.
    EXPECT_EQ(m.bounds_min.x, lo.x) << s;
    EXPECT_EQ(m.bounds_min.y, lo.y) << s;
    EXPECT_EQ(m.bounds_min.z, lo.z) << s;
    EXPECT_EQ(m.bounds_max.x, hi.x) << s;
    EXPECT_EQ(m.bounds_max.y, hi.y) << s;
    EXPECT_EQ(m.bounds_max.z, hi.z) << s;

    // Encoding, decoding and encoding again must give identical bytes, so everything the builder
    // sets survives the file format.
    const std::vector<uint8_t> bytes = character_model_encode(m);
    CharacterModel back;
    std::string err;
    ASSERT_TRUE(character_model_decode(bytes.data(), bytes.size(), &back, &err)) << "species " << s << ": " << err;
    EXPECT_EQ(character_model_encode(back), bytes) << s;
    ASSERT_EQ(back.vertices.size(), m.vertices.size()) << s;
    EXPECT_EQ(back.indices, m.indices) << s;

    ASSERT_EQ(b.image.width, 64u) << s;
    ASSERT_EQ(b.image.height, 64u) << s;
    ASSERT_EQ(b.image.pixels.size(), 64u * 64u * 4u) << s;
    // Alpha is every fourth byte from index 3, and each texel must be fully opaque.
    for (size_t i = 3; i < b.image.pixels.size(); i += 4) ASSERT_EQ(b.image.pixels[i], 255) << s;
  }
}

// Rings of 9 vertices front to back, then the nose and the tail tip.
TEST(CreatureModel, FishBendAcrossItsCuts) {
  const Built b = build(CREATURE_SILVER_FISH);
  struct Ring {
    float x;
    uint8_t j0, w0, j1, w1;
  };
  // Each row gives a ring's x and up to two joint and weight pairs. The two front rings are all
  // body, then weight shifts back along the chain: at x 1.5 it splits 212 body and 43 mid, and at
  // x -2.5 it splits 102 mid and 153 tail.
  const Ring rings[6] = {{5, 0, 255, 0, 0},   {3.5f, 0, 255, 0, 0},  {1.5f, 0, 212, 1, 43},
                         {-0.5f, 0, 42, 1, 213}, {-2.5f, 1, 102, 2, 153}, {-4, 2, 255, 0, 0}};
  for (int r = 0; r < 6; ++r) {
    for (int k = 0; k < 9; ++k) {
      const size_t i = static_cast<size_t>(r * 9 + k);
      const PropSkinVertex& s = b.model.skin[i];
      EXPECT_EQ(b.model.vertices[i].position.x, rings[r].x) << "ring " << r;
      const int sum = s.weights[0] + s.weights[1] + s.weights[2] + s.weights[3];
      EXPECT_EQ(sum, 255) << "ring " << r;
      // The weight each joint gets, whichever slot holds it.
      int weight[3] = {0, 0, 0};
      // Summing per joint index makes the check independent of which slot holds which joint.
      for (int slot = 0; slot < 4; ++slot) weight[s.joints[slot]] += s.weights[slot];
      int want[3] = {0, 0, 0};
      want[rings[r].j0] += rings[r].w0;
      want[rings[r].j1] += rings[r].w1;
      for (int j = 0; j < 3; ++j) EXPECT_EQ(weight[j], want[j]) << "ring " << r << " joint " << j;
    }
  }
  // Vertex 54 sits at x 6 wholly on joint 0, and vertex 55 at x -4.4 wholly on joint 2.
  EXPECT_EQ(b.model.vertices[54].position.x, 6.0f);
  EXPECT_EQ(b.model.skin[54].weights[0], 255);
  EXPECT_EQ(b.model.skin[54].joints[0], 0);
  EXPECT_EQ(b.model.vertices[55].position.x, -4.4f);
  EXPECT_EQ(b.model.skin[55].weights[0], 255);
  EXPECT_EQ(b.model.skin[55].joints[0], 2);
}

// Each pair must encode to identical model bytes yet differ in its texture pixels.
TEST(CreatureModel, TwinSpeciesDifferOnlyInTheirTextures) {
  for (auto [a, b] : {std::pair{CREATURE_DARK_BIRD, CREATURE_MACAW}, std::pair{CREATURE_BUTTERFLY, CREATURE_BUTTERFLY_2}}) {
    const Built x = build(a), y = build(b);
    EXPECT_EQ(character_model_encode(x.model), character_model_encode(y.model)) << int(a);
    EXPECT_NE(x.image.pixels, y.image.pixels) << int(a);
  }
}

// The drop spans ±1.6 in z while its x and y extents lie between 0.6 and 0.8.
TEST(CreatureModel, DropStandsUpright) {
  const Built b = build(CREATURE_DROP);
  EXPECT_NEAR(b.model.bounds_max.z, 1.6f, 1e-4f);
  EXPECT_NEAR(b.model.bounds_min.z, -1.6f, 1e-4f);
  for (float v : {b.model.bounds_max.x, b.model.bounds_max.y, -b.model.bounds_min.x, -b.model.bounds_min.y}) {
    EXPECT_LE(v, 0.8f + 1e-4f);
    EXPECT_GE(v, 0.6f);
  }
}

struct Rgb {
  int r, g, b;
};

// Reads red, green and blue at a column and row of the 64-wide RGBA image stored row by row,
// skipping alpha.
Rgb pixel(const PropImage& image, int col, int row) {
  const uint8_t* p = &image.pixels[static_cast<size_t>((row * 64 + col) * 4)];
  return {p[0], p[1], p[2]};
}

TEST(CreatureModel, TextureGradientsAndFlatColour) {
  struct Spot {
    const char* what;
    int col, row, colour;
  };
  // Colour slot 0 is read at the top left and slot 1 at the bottom. Slots 2 and 3 are the ends of
  // a gradient from (32, 0) to (63, 31), and slot 4 is the flat colour checked at (40, 40) and
  // (63, 63).
  const Spot spots[] = {
      {"top left: body top", 0, 0, 0},        {"bottom left: belly", 12, 63, 1},
      {"gradient start", 32, 0, 2},           {"gradient end", 63, 31, 3},
      {"flat part colour", 40, 40, 4},        {"flat part colour, last pixel", 63, 63, 4},
  };
  // c0, c1, c2, c3, c4 of the first and the last species: where each colour
  // lands, and that each species gets its own.
  struct Palette {
    uint32_t species;
    Rgb colours[5];
  };
  const Palette palettes[] = {
      {CREATURE_SILVER_FISH, {{46, 74, 98}, {222, 226, 230}, {128, 146, 164}, {78, 96, 118}, {20, 20, 22}}},
      {CREATURE_TANAGER, {{36, 150, 160}, {242, 184, 48}, {28, 96, 150}, {18, 36, 64}, {44, 40, 38}}},
  };
  for (const Palette& p : palettes) {
    const Built b = build(p.species);
    for (const Spot& spot : spots) {
      const Rgb got = pixel(b.image, spot.col, spot.row);
      const Rgb want = p.colours[spot.colour];
      EXPECT_EQ(got.r, want.r) << "species " << p.species << " " << spot.what;
      EXPECT_EQ(got.g, want.g) << "species " << p.species << " " << spot.what;
      EXPECT_EQ(got.b, want.b) << "species " << p.species << " " << spot.what;
    }
  }
  // For indices 0 to 15, the flat region must read one colour at both corners, and the gradient
  // point at (16, 31) must match a blend of that species' own top and belly texels.
  for (uint32_t s = 0; s < 16; ++s) {
    const Built b = build(s);
    const Rgb flat = pixel(b.image, 40, 40), last = pixel(b.image, 63, 63);
    EXPECT_EQ(flat.r, last.r) << "species " << s;
    EXPECT_EQ(flat.g, last.g) << "species " << s;
    EXPECT_EQ(flat.b, last.b) << "species " << s;
    // Halfway down the body: c0 + (c1 - c0) x 0.5, truncated (row 31 has v 0.4921875,
    // t = 0.484375), with c0 and c1 as the texture's top and belly show them.
    const Rgb mid = pixel(b.image, 16, 31);
    const Rgb c0 = pixel(b.image, 0, 0), c1 = pixel(b.image, 12, 63);
    // Only the red channel is compared, and the iguana, orange fish and turtle are left out.
    if (s != CREATURE_IGUANA && s != CREATURE_ORANGE_FISH && s != CREATURE_TURTLE) {
      EXPECT_EQ(mid.r, static_cast<int>(c0.r + (c1.r - c0.r) * 0.484375f)) << "species " << s;
    }
  }
}

TEST(CreatureModel, TextureMarks) {
  struct Mark {
    const char* what;
    uint32_t species;
    int col, row;
    Rgb want;
  };
  const Mark marks[] = {
      {"fish eye sits further back", CREATURE_SILVER_FISH, 25, 26, {16, 16, 16}},
      {"no fish eye where others have it", CREATURE_SILVER_FISH, 28, 26, {0, 0, 0}},
      {"rabbit eye", CREATURE_RABBIT, 27, 26, {16, 16, 16}},
      {"silver fish lateral line", CREATURE_SILVER_FISH, 5, 20, {170, 186, 200}},
      {"orange fish patch", CREATURE_ORANGE_FISH, 2, 4, {250, 246, 238}},
      {"iguana band", CREATURE_IGUANA, 1, 0, {49, 89, 39}},
      {"toucan beak", CREATURE_TOUCAN, 20, 40, {250, 222, 110}},
      {"toucan red under the tail", CREATURE_TOUCAN, 2, 50, {206, 28, 30}},
      {"toucan eye ring", CREATURE_TOUCAN, 27, 22, {206, 150, 110}},
      {"toucan eye inside its ring", CREATURE_TOUCAN, 27, 27, {16, 16, 16}},
      {"tanager cap", CREATURE_TANAGER, 25, 5, {22, 96, 112}},
      {"turtle shell seam", CREATURE_TURTLE, 11, 0, {41, 46, 24}},
  };
  for (const Mark& m : marks) {
    const Built b = build(m.species);
    const Rgb got = pixel(b.image, m.col, m.row);
    // A want with red 0 means only that the texel's red is not 16, the eye colour in these rows,
    // as at (28, 26) on the silver fish.
    if (m.want.r == 0) {
      EXPECT_NE(got.r, 16) << m.what;
      continue;
    }
    EXPECT_EQ(got.r, m.want.r) << m.what;
    EXPECT_EQ(got.g, m.want.g) << m.what;
    EXPECT_EQ(got.b, m.want.b) << m.what;
  }
}

TEST(CreatureModel, CrittersHangTheirPartsOnTheirJoints) {
  // The rabbit's head ellipsoid and ears move with the head, its legs with
  // their own joints: every vertex near a joint's part is weighted to it alone.
  const Built b = build(CREATURE_RABBIT);
  int per_joint[7] = {};
  for (size_t i = 0; i < b.model.skin.size(); ++i) {
    const PropSkinVertex& s = b.model.skin[i];
    // Every rabbit vertex sits on one joint with the full weight in slot 0.
    ASSERT_EQ(s.weights[0], 255) << i;
    ++per_joint[s.joints[0]];
    const Vec3 p = b.model.vertices[i].position;
    // Joint 1 is the head, joints 3 and 5 lie at positive y and 4 and 6 at negative y; body and
    // tail vertices get no position check.
    if (s.joints[0] == 1) {
      EXPECT_GT(p.z, 6.9f) << "head vertex " << i;
    } else if (s.joints[0] == 3 || s.joints[0] == 5) {
      EXPECT_GT(p.y, 0.0f) << "left leg vertex " << i;
    } else if (s.joints[0] == 4 || s.joints[0] == 6) {
      EXPECT_LT(p.y, 0.0f) << "right leg vertex " << i;
    }
  }
  // Each of the seven joints must own at least one vertex.
  for (int j = 0; j < 7; ++j) EXPECT_GT(per_joint[j], 0) << j;
}

}  // namespace
}  // namespace qm::creature_model_test
