/*
 * Checks the .qmprop writer and reader and the prop name rule on a small hand-built model.
 * Encoding then decoding must give the model back field for field and re-encode to identical
 * bytes. Tables of single edits to that encoding each expect the decoder either to accept or to
 * refuse with a named reason. The offset constants locate every record so an edit can hit exactly
 * one field.
 */
#include "render/prop_model.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "model_edits.h"

namespace qm::prop_model_test {
namespace {

using Bytes = std::vector<uint8_t>;

// The small model below: M = 2, N = 2, S = 3, V = 4, I = 12.
constexpr size_t kMaterials = 32;
// Each section starts where the previous one ends plus its count times its record size. The header
// is 32 bytes, then materials of 104, variants of 84, submeshes of 12, vertices of 32 and indices
// of 4, so kSize is 32 + 208 + 168 + 36 + 128 + 48 = 620.
constexpr size_t kVariants = kMaterials + 2 * 104;
constexpr size_t kSubmeshes = kVariants + 2 * 84;
constexpr size_t kVertices = kSubmeshes + 3 * 12;
constexpr size_t kIndices = kVertices + 4 * 32;
constexpr size_t kSize = kIndices + 12 * 4;

// Two materials (one cut-out with an alpha file), two variants sharing the
// middle submesh, a quad and two more triangles over four vertices.
PropModel small_model() {
  PropModel m;
  m.draw_distance = 1500.0f;
  // Material fields are colour file, alpha file, flags, cut-off. The first material's empty alpha
  // name is accepted, while an empty colour name is refused below.
  m.materials = {{"bark.jpg", "", 0, 0.5f}, {"leaves.png", "leaves_alpha.png", 3, 0.25f}};
  // Variant a covers submeshes 0 and 1: 6 + 3 = 9 indices, 3 triangles. Variant b_2 covers 1 and
  // 2: 3 + 3 = 6 indices, 2 triangles. Its bounds are a single point, which the bounds check
  // allows since max is not below min.
  m.variants = {{"a", {-1, -2, 0}, {1, 2, 3}, 0, 2, 3}, {"b_2", {0, 0, 0}, {0, 0, 0}, 1, 2, 2}};
  m.submeshes = {{0, 0, 6}, {1, 6, 3}, {1, 9, 3}};
  m.vertices = {{{0, 0, 0}, {0, 0, 1}, {0, 0}},
                {{1, 0, 0}, {0, 0, 1}, {1, 0}},
                {{1, 1, 0}, {0, 0, 1}, {1, 1}},
                {{0, 1, 2.5f}, {0, 0.6f, 0.8f}, {0, 1}}};
  // Every submesh starts on a multiple of 3, and the highest index is 3, one less than the vertex
  // count.
  m.indices = {0, 1, 2, 0, 2, 3, 1, 2, 3, 0, 1, 3};
  return m;
}

// Refusals checked by hand below begin with this text, and the edit tables list their reasons
// without it.
const std::string kPrefix = "QM-PROP-02 malformed prop model: ";

// The cases accept lower-case letters, digits, underscore, hyphen and a dot anywhere but first, up
// to 47 characters. They refuse empty names, 48 characters, capitals, spaces, either slash, an
// embedded NUL and non-ASCII bytes.
TEST(PropName, Rule) {
  struct Case { std::string name; bool ok; };
  const Case cases[] = {
      {"a", true},           {"oak_tree-2.jpg", true}, {std::string(47, 'x'), true}, {std::string(48, 'x'), false},
      {"", false},           {".hidden", false},       {"a.", true},                 {"Oak", false},
      {"oak tree", false},   {"props/oak", false},     {"oak\\x", false},            {std::string("a\0b", 3), false},
      {"\xc3\xa9", false},
  };
  for (const Case& c : cases) EXPECT_EQ(prop_name_ok(c.name), c.ok) << c.name;
}

TEST(PropModelFile, SmallModelComesBackUnchanged) {
  const PropModel m = small_model();
  const Bytes file = prop_model_encode(m);
  ASSERT_EQ(file.size(), kSize);
  PropModel back;
  // Pre-sizing the skin shows that the decoder leaves that member untouched rather than clearing
  // it.
  back.skin.resize(2);  // the reader leaves the skin as it was
  std::string err;
  ASSERT_TRUE(prop_model_decode(file.data(), file.size(), &back, &err)) << err;
  EXPECT_EQ(back.draw_distance, m.draw_distance);
  ASSERT_EQ(back.materials.size(), m.materials.size());
  for (size_t i = 0; i < m.materials.size(); ++i) {
    EXPECT_EQ(back.materials[i].texture, m.materials[i].texture);
    EXPECT_EQ(back.materials[i].alpha_texture, m.materials[i].alpha_texture);
    EXPECT_EQ(back.materials[i].flags, m.materials[i].flags);
    EXPECT_EQ(back.materials[i].alpha_cutoff, m.materials[i].alpha_cutoff);
  }
  ASSERT_EQ(back.variants.size(), m.variants.size());
  for (size_t i = 0; i < m.variants.size(); ++i) {
    const PropVariant& a = back.variants[i];
    const PropVariant& b = m.variants[i];
    EXPECT_EQ(a.name, b.name);
    // Bounds and vertices are compared as raw bytes, so any change in a float's bit pattern counts
    // as a difference, not just a change in value.
    EXPECT_EQ(std::memcmp(&a.bounds_min, &b.bounds_min, sizeof(Vec3)), 0);
    EXPECT_EQ(std::memcmp(&a.bounds_max, &b.bounds_max, sizeof(Vec3)), 0);
    EXPECT_EQ(a.first_submesh, b.first_submesh);
    EXPECT_EQ(a.submesh_count, b.submesh_count);
    EXPECT_EQ(a.triangle_count, b.triangle_count);
  }
  ASSERT_EQ(back.submeshes.size(), m.submeshes.size());
  for (size_t i = 0; i < m.submeshes.size(); ++i) {
    EXPECT_EQ(back.submeshes[i].material, m.submeshes[i].material);
    EXPECT_EQ(back.submeshes[i].first_index, m.submeshes[i].first_index);
    EXPECT_EQ(back.submeshes[i].index_count, m.submeshes[i].index_count);
  }
  ASSERT_EQ(back.vertices.size(), m.vertices.size());
  EXPECT_EQ(std::memcmp(back.vertices.data(), m.vertices.data(), m.vertices.size() * sizeof(PropVertex)), 0);
  EXPECT_EQ(back.indices, m.indices);
  EXPECT_EQ(back.skin.size(), 2u);
  // And a file with clean name fields is written back byte for byte.
  EXPECT_EQ(prop_model_encode(back), file);
}

// A name field is 48 bytes. A 47-character name fits with its terminator. A 60-character name
// keeps the file at kSize but fills the field with no terminator, so the decoder refuses it.
TEST(PropModelFile, EncodeCutsLongNames) {
  PropModel m = small_model();
  m.materials[0].texture = std::string(47, 'a');
  Bytes file = prop_model_encode(m);
  PropModel back;
  std::string err;
  EXPECT_TRUE(prop_model_decode(file.data(), file.size(), &back, &err)) << err;
  m.materials[0].texture = std::string(60, 'a');
  file = prop_model_encode(m);
  ASSERT_EQ(file.size(), kSize);
  EXPECT_FALSE(prop_model_decode(file.data(), file.size(), &back, &err));
  EXPECT_EQ(err, kPrefix + "a material's file name isn't terminated");
}

// Gives model_edits_check one encoding of the small model, the decoder and kPrefix, along with the
// edit table.
void run_edits(const ModelEdit* edits, size_t count) {
  model_edits_check(prop_model_encode(small_model()), prop_model_decode, kPrefix, edits, count);
}

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

TEST(PropModelFile, HeaderRefusals) {
  // A size mismatch reports the real length first, then the length the header's counts imply.
  const std::string size_reason = std::to_string(kSize) + " bytes, the header says ";
  // Header layout: magic in bytes 0–3, version at 4, then V, I, M, N, S as u32 at 8–24 and draw
  // distance as f32 at 28. The counts must be non-zero and at most 1048576, 3145728, 16, 32 and
  // 128. The draw distance must lie in [64, 16384].
  const ModelEdit edits[] = {
      {"empty", [](Bytes& b) { b.clear(); }, "shorter than its header"},
      {"31 bytes", [](Bytes& b) { b.resize(31); }, "shorter than its header"},
      {"magic", [](Bytes& b) { b[3] = 'Q'; }, "not a .qmprop file"},
      {"version 2", [](Bytes& b) { put_u32(b, 4, 2); }, "version 2, this game reads 1"},
      {"version 0", [](Bytes& b) { put_u32(b, 4, 0); }, "version 0, this game reads 1"},
      {"V 0", [](Bytes& b) { put_u32(b, 8, 0); }, "a count is zero or over its limit"},
      {"V 1048577", [](Bytes& b) { put_u32(b, 8, 1048577); }, "a count is zero or over its limit"},
      {"I 3145729", [](Bytes& b) { put_u32(b, 12, 3145729); }, "a count is zero or over its limit"},
      {"M 17", [](Bytes& b) { put_u32(b, 16, 17); }, "a count is zero or over its limit"},
      {"N 33", [](Bytes& b) { put_u32(b, 20, 33); }, "a count is zero or over its limit"},
      {"S 129", [](Bytes& b) { put_u32(b, 24, 129); }, "a count is zero or over its limit"},
      {"S 0", [](Bytes& b) { put_u32(b, 24, 0); }, "a count is zero or over its limit"},
      {"V 1048576 passes the header", [](Bytes& b) { put_u32(b, 8, 1048576); },
       size_reason + std::to_string(kSize + (1048576 - 4) * 32)},
      {"I 3145728 passes the header", [](Bytes& b) { put_u32(b, 12, 3145728); },
       size_reason + std::to_string(kSize + (3145728 - 12) * 4)},
      {"header alone", [](Bytes& b) { b.resize(32); }, "32 bytes, the header says " + std::to_string(kSize)},
      {"one byte more", [](Bytes& b) { b.push_back(0); },
       std::to_string(kSize + 1) + " bytes, the header says " + std::to_string(kSize)},
      {"draw 64", [](Bytes& b) { put_f32(b, 28, 64.0f); }, ""},
      {"draw 16384", [](Bytes& b) { put_f32(b, 28, 16384.0f); }, ""},
      {"draw 63.9", [](Bytes& b) { put_f32(b, 28, 63.9f); }, "draw distance out of range"},
      {"draw above 16384", [](Bytes& b) { put_f32(b, 28, std::nextafter(16384.0f, 1e9f)); },
       "draw distance out of range"},
      {"draw NaN", [](Bytes& b) { put_f32(b, 28, kNaN); }, "draw distance out of range"},
      {"draw inf", [](Bytes& b) { put_f32(b, 28, kInf); }, "draw distance out of range"},
  };
  run_edits(edits, std::size(edits));
  PropModel out;
  std::string err;
  // A null pointer is refused the same way as a file too short for its header, despite the nonzero
  // length.
  EXPECT_FALSE(prop_model_decode(nullptr, 100, &out, &err));
  EXPECT_EQ(err, kPrefix + "shorter than its header");
}

TEST(PropModelFile, MaterialAndVariantRefusals) {
  // Offsets inside a material are colour name at 0, alpha name at 48, flags at 96 and cut-off at
  // 100. Inside a variant: name at 0, bounds min at 48, bounds max at 60, first submesh at 72,
  // submesh count at 76, triangle count at 80.
  constexpr size_t m1 = kMaterials + 104;
  constexpr size_t v0 = kVariants;
  constexpr size_t v1 = kVariants + 84;
  // Bytes after a name's terminator are ignored. Flags above 3 are refused, and the cut-off must
  // lie in [0, 1], with NaN refused. Bounds must be finite, within ±65536 and have max not below
  // min. A variant's submesh run must be non-empty, and its sum must not wrap past 2^32 into
  // range. The triangle count must match its submeshes' indices, even when three times the count
  // overflows 32 bits.
  const ModelEdit edits[] = {
      {"47-char name", [](Bytes& b) { put_name(b, kMaterials, std::string(47, 'q')); }, ""},
      {"colour name unterminated", [](Bytes& b) { std::memset(&b[kMaterials], 'q', 48); },
       "a material's file name isn't terminated"},
      {"alpha name unterminated", [](Bytes& b) { std::memset(&b[m1 + 48], 'q', 48); },
       "a material's file name isn't terminated"},
      {"empty colour name", [](Bytes& b) { put_name(b, kMaterials, ""); },
       "a material's file name has characters a prop can't use"},
      {"upper-case colour name", [](Bytes& b) { put_name(b, kMaterials, "Bark.jpg"); },
       "a material's file name has characters a prop can't use"},
      {"alpha name with a leading dot", [](Bytes& b) { put_name(b, m1 + 48, ".a.png"); },
       "a material's file name has characters a prop can't use"},
      {"alpha name upper-case", [](Bytes& b) { put_name(b, m1 + 48, "A.png"); },
       "a material's file name has characters a prop can't use"},
      {"bytes after the terminator", [](Bytes& b) { b[kMaterials + 40] = 0xff; }, ""},
      {"flags 3", [](Bytes& b) { put_u32(b, kMaterials + 96, 3); }, ""},
      {"flags 4", [](Bytes& b) { put_u32(b, kMaterials + 96, 4); }, "material flags or alpha cut-off out of range"},
      {"cut-off 0", [](Bytes& b) { put_f32(b, kMaterials + 100, 0.0f); }, ""},
      {"cut-off 1", [](Bytes& b) { put_f32(b, kMaterials + 100, 1.0f); }, ""},
      {"cut-off below 0", [](Bytes& b) { put_f32(b, kMaterials + 100, -0.01f); },
       "material flags or alpha cut-off out of range"},
      {"cut-off NaN", [](Bytes& b) { put_f32(b, m1 + 100, kNaN); }, "material flags or alpha cut-off out of range"},
      {"variant name empty", [](Bytes& b) { put_name(b, v0, ""); },
       "a variant's name is unterminated or uses characters a prop can't use"},
      {"variant name unterminated", [](Bytes& b) { std::memset(&b[v1], 'b', 48); },
       "a variant's name is unterminated or uses characters a prop can't use"},
      {"bounds NaN", [](Bytes& b) { put_f32(b, v0 + 48 + 8, kNaN); }, "variant a has broken bounds"},
      {"bounds far out", [](Bytes& b) { put_f32(b, v1 + 48 + 12, 65537.0f); }, "variant b_2 has broken bounds"},
      {"bounds 65536", [](Bytes& b) { put_f32(b, v1 + 48 + 12, 65536.0f); }, ""},
      {"max below min", [](Bytes& b) { put_f32(b, v0 + 48 + 16, -2.5f); }, "variant a has broken bounds"},
      {"no submeshes", [](Bytes& b) { put_u32(b, v0 + 76, 0); }, "variant a points past the submeshes"},
      {"run past S", [](Bytes& b) { put_u32(b, v1 + 76, 3); }, "variant b_2 points past the submeshes"},
      {"run wrapping past 2^32", [](Bytes& b) { put_u32(b, v1 + 72, 0xffffffffu); },
       "variant b_2 points past the submeshes"},
      {"last submesh alone", [](Bytes& b) { put_u32(b, v1 + 72, 2); put_u32(b, v1 + 76, 1); put_u32(b, v1 + 80, 1); },
       ""},
      {"triangle count off", [](Bytes& b) { put_u32(b, v0 + 80, 4); },
       "variant a's triangle count doesn't match its submeshes"},
      {"triangle count x 3 wraps", [](Bytes& b) { put_u32(b, v0 + 80, 0x55555556u); },
       "variant a's triangle count doesn't match its submeshes"},
  };
  run_edits(edits, std::size(edits));
}

TEST(PropModelFile, MeshRefusals) {
  // Submesh fields are material at 0, first index at 4 and index count at 8. Vertex fields are
  // position at 0, normal at 12 and uv at 24.
  constexpr size_t s0 = kSubmeshes;
  constexpr size_t s2 = kSubmeshes + 24;
  constexpr size_t v3 = kVertices + 3 * 32;
  const std::string submesh = "a submesh points past the indices or materials";
  const std::string vertex = "a vertex is NaN, infinite or far out";
  const ModelEdit edits[] = {
      {"material 2", [](Bytes& b) { put_u32(b, s2, 2); }, submesh},
      {"no indices", [](Bytes& b) { put_u32(b, s2 + 8, 0); }, submesh},
      {"4 indices", [](Bytes& b) { put_u32(b, s2 + 8, 4); }, submesh},
      {"starts at 1", [](Bytes& b) { put_u32(b, s0 + 4, 1); }, submesh},
      {"starts at 3 with 6", [](Bytes& b) { put_u32(b, s0 + 4, 3); }, ""},
      {"past the indices", [](Bytes& b) { put_u32(b, s2 + 4, 12); }, submesh},
      {"range wrapping past 2^32", [](Bytes& b) { put_u32(b, s2 + 4, 0xffffffffu); }, submesh},
      {"x 65536", [](Bytes& b) { put_f32(b, v3, 65536.0f); }, ""},
      {"x just above 65536", [](Bytes& b) { put_f32(b, v3, std::nextafter(65536.0f, 1e9f)); }, vertex},
      {"z -inf", [](Bytes& b) { put_f32(b, v3 + 8, -kInf); }, vertex},
      {"normal NaN", [](Bytes& b) { put_f32(b, v3 + 16, kNaN); }, vertex},
      {"big normal", [](Bytes& b) { put_f32(b, v3 + 16, 1e30f); }, ""},
      {"uv NaN", [](Bytes& b) { put_f32(b, v3 + 28, kNaN); }, vertex},
      {"index 4", [](Bytes& b) { put_u32(b, kIndices + 11 * 4, 4); }, "an index points past the vertices"},
      {"index 3", [](Bytes& b) { put_u32(b, kIndices + 11 * 4, 3); }, ""},
  };
  run_edits(edits, std::size(edits));
}

}  // namespace
}  // namespace qm::prop_model_test
