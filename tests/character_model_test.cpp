/*
 * Checks the .qmchar character model format end to end. small_model builds a four-vertex,
 * three-joint, two-clip model, and character_model_encode turns it into a 960-byte file.
 * character_model_decode must read that file back field for field, and re-encoding must give the
 * same bytes. The refusal tests patch single fields at offsets taken from the layout constants and
 * pass each edit, with its expected message, to model_edits_check. The last tests cover long joint
 * names, clip duration and clip lookup.
 */
#include "render/character_model.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "model_edits.h"

namespace qm::character_model_test {
namespace {

using Bytes = std::vector<uint8_t>;

// The small model below: V = 4, I = 6, J = 3, C = 2 (2 frames, then 1).
constexpr size_t kVertices = 96;
// Each section starts where the last one ends. The header is 96 bytes, then 32 bytes per vertex
// (position, normal and uv floats, as the edit offsets show) and 8 per skin entry (four joint
// bytes, four weight bytes). Indices take 4 bytes each and joints 100 each (a 48-byte name, the
// parent at +48, twelve floats at +52). That gives kSkin = 224, kIndices = 256 and kJoints = 280.
constexpr size_t kSkin = kVertices + 4 * 32;
constexpr size_t kIndices = kSkin + 4 * 8;
constexpr size_t kJoints = kIndices + 6 * 4;
// kClip0 = 280 + 300 = 580. A clip is a 64-byte header (name, then frames at +48, rate +52, flags
// +56, speed +60) followed by frames × joints keys of 28 bytes each. So the walk ends at 580 + 64
// + 168 = 812, and the file ends at 812 + 64 + 84 = 960.
constexpr size_t kClip0 = kJoints + 3 * 100;
constexpr size_t kClip1 = kClip0 + 64 + 2 * 3 * 28;
constexpr size_t kSize = kClip1 + 64 + 1 * 3 * 28;

// Keys are frame-major, frames × joints of them. Key k uses a = 0.1k, which gives translation (a,
// −a, 2a) and a unit-length rotation about y. Key 0 is therefore exactly zero translation and (0,
// 0, 0, 1).
CharacterClip make_clip(const char* name, int32_t frames, uint32_t joints, float rate, uint32_t flags, float speed) {
  CharacterClip clip;
  clip.name = name;
  clip.frame_count = frames;
  clip.rate = rate;
  clip.flags = flags;
  clip.speed = speed;
  clip.keys.resize(static_cast<size_t>(frames) * joints);
  for (size_t k = 0; k < clip.keys.size(); ++k) {
    const float a = 0.1f * static_cast<float>(k);
    clip.keys[k].translation = {a, -a, 2.0f * a};
    clip.keys[k].rotation = {0.0f, std::sin(a), 0.0f, std::cos(a)};
  }
  return clip;
}

// A quad on three joints (hips > spine, and a second root), a looping walk
// and a one-frame pose.
CharacterModel small_model() {
  CharacterModel m;
  m.texture = "skin.png";
  m.bounds_min = {-1, -1, 0};
  m.bounds_max = {1, 1, 2};
  m.vertices = {{{0, 0, 0}, {0, 0, 1}, {0, 0}},
                {{1, 0, 0}, {0, 0, 1}, {1, 0}},
                {{1, 1, 2}, {0, 0, 1}, {1, 1}},
                {{0, 1, 2}, {0, 0, 1}, {0, 1}}};
  // Each vertex's weights add to 255 (255, 200 + 55, 100 + 100 + 55, 255), and every joint slot is
  // below J = 3. The weight edits break exactly these sums.
  m.skin = {{{0, 0, 0, 0}, {255, 0, 0, 0}},
            {{0, 1, 0, 0}, {200, 55, 0, 0}},
            {{1, 2, 0, 0}, {100, 100, 55, 0}},
            {{2, 0, 0, 0}, {255, 0, 0, 0}}};
  m.indices = {0, 1, 2, 0, 2, 3};
  m.joints.resize(3);
  m.joints[0].name = "Hips";
  m.joints[1].name = "spine";
  m.joints[1].parent = 0;
  m.joints[1].inverse_bind[11] = -1.0f;
  m.joints[2].name = "prop";
  m.clips = {make_clip("walk", 2, 3, 30.0f, 1, 150.0f), make_clip("idle", 1, 3, 10.0f, 0, 0.0f)};
  return m;
}

// Every decode error starts with this prefix, as the null-buffer check at the end of
// HeaderRefusals shows.
const std::string kPrefix = "QM-CHAR-02 malformed character model: ";

// Floats in bounds, vertices, skin and translations go through memcmp, so their bits must match,
// not just compare equal. The size ASSERTs run first so memcmp never reads past a shorter vector.
void expect_same(const CharacterModel& a, const CharacterModel& b) {
  EXPECT_EQ(a.texture, b.texture);
  EXPECT_EQ(std::memcmp(&a.bounds_min, &b.bounds_min, sizeof(Vec3)), 0);
  EXPECT_EQ(std::memcmp(&a.bounds_max, &b.bounds_max, sizeof(Vec3)), 0);
  ASSERT_EQ(a.vertices.size(), b.vertices.size());
  EXPECT_EQ(std::memcmp(a.vertices.data(), b.vertices.data(), a.vertices.size() * sizeof(PropVertex)), 0);
  ASSERT_EQ(a.skin.size(), b.skin.size());
  EXPECT_EQ(std::memcmp(a.skin.data(), b.skin.data(), a.skin.size() * sizeof(PropSkinVertex)), 0);
  EXPECT_EQ(a.indices, b.indices);
  ASSERT_EQ(a.joints.size(), b.joints.size());
  for (size_t j = 0; j < a.joints.size(); ++j) {
    EXPECT_EQ(a.joints[j].name, b.joints[j].name);
    EXPECT_EQ(a.joints[j].parent, b.joints[j].parent);
    EXPECT_EQ(a.joints[j].inverse_bind, b.joints[j].inverse_bind);
  }
  ASSERT_EQ(a.clips.size(), b.clips.size());
  for (size_t c = 0; c < a.clips.size(); ++c) {
    const CharacterClip& x = a.clips[c];
    const CharacterClip& y = b.clips[c];
    EXPECT_EQ(x.name, y.name);
    EXPECT_EQ(x.frame_count, y.frame_count);
    EXPECT_EQ(x.rate, y.rate);
    EXPECT_EQ(x.flags, y.flags);
    EXPECT_EQ(x.speed, y.speed);
    ASSERT_EQ(x.keys.size(), y.keys.size());
    for (size_t k = 0; k < x.keys.size(); ++k) {
      EXPECT_EQ(std::memcmp(&x.keys[k].translation, &y.keys[k].translation, sizeof(Vec3)), 0);
      EXPECT_EQ(x.keys[k].rotation, y.keys[k].rotation);
    }
  }
}

TEST(CharacterModelFile, ComesBackUnchanged) {
  const CharacterModel m = small_model();
  const Bytes file = character_model_encode(m);
  // Getting 960 bytes confirms the encoder uses the layout the offset constants assume.
  ASSERT_EQ(file.size(), kSize);
  CharacterModel back;
  std::string err;
  ASSERT_TRUE(character_model_decode(file.data(), file.size(), &back, &err)) << err;
  expect_same(back, m);
  EXPECT_EQ(character_model_encode(back), file);

  // No clips is a static skinned mesh; the biggest clip the limits allow reads too.
  CharacterModel still = m;
  still.clips.clear();
  Bytes still_file = character_model_encode(still);
  EXPECT_TRUE(character_model_decode(still_file.data(), still_file.size(), &back, &err)) << err;
  EXPECT_TRUE(back.clips.empty());
  // 1024 frames, rate 240 and speed 4096 sit exactly on the limits that ClipRefusals probes from
  // just beyond.
  still.clips = {make_clip("long_one", 1024, 3, 240.0f, 1, 4096.0f)};
  still_file = character_model_encode(still);
  ASSERT_TRUE(character_model_decode(still_file.data(), still_file.size(), &back, &err)) << err;
  expect_same(back, still);
}

void run_edits(const ModelEdit* edits, size_t count) {
  // Hands model_edits_check the 960-byte encoding of small_model, the decoder, the message prefix
  // and the edit table.
  model_edits_check(character_model_encode(small_model()), character_model_decode, kPrefix, edits, count);
}

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

TEST(CharacterModelFile, HeaderRefusals) {
  const std::string count = "a count is zero or over its limit";
  const std::string bounds = "broken bounds";
  // Header offsets: magic at 0, version at 4, V, I, J and C at 8, 12, 16 and 20, bounds_min at 24,
  // bounds_max at 36, texture name at 48. Offset 36 is max.x, so −1 there equals min.x. Offset 32
  // is min.z and 44 is max.z. I = 4 is refused as a count although it is small, and 786435 is 3 ×
  // 262145. The cases with an empty message sit exactly on a limit.
  const ModelEdit edits[] = {
      {"95 bytes", [](Bytes& b) { b.resize(95); }, "shorter than its header"},
      {"header alone", [](Bytes& b) { b.resize(96); }, "96 bytes, too short for its mesh and skeleton"},
      {"one byte short of the skeleton", [](Bytes& b) { b.resize(kClip0 - 1); },
       std::to_string(kClip0 - 1) + " bytes, too short for its mesh and skeleton"},
      {"magic", [](Bytes& b) { b[0] = 'X'; }, "not a .qmchar file"},
      {"version 2", [](Bytes& b) { put_u32(b, 4, 2); }, "version 2, this game reads 1"},
      {"V 0", [](Bytes& b) { put_u32(b, 8, 0); }, count},
      {"V 262145", [](Bytes& b) { put_u32(b, 8, 262145); }, count},
      {"I 0", [](Bytes& b) { put_u32(b, 12, 0); }, count},
      {"I 4", [](Bytes& b) { put_u32(b, 12, 4); }, count},
      {"I 786435", [](Bytes& b) { put_u32(b, 12, 786435); }, count},
      {"J 0", [](Bytes& b) { put_u32(b, 16, 0); }, count},
      {"J 65", [](Bytes& b) { put_u32(b, 16, 65); }, count},
      {"C 65", [](Bytes& b) { put_u32(b, 20, 65); }, count},
      {"min equal to max", [](Bytes& b) { put_f32(b, 36, -1.0f); }, ""},
      {"max below min", [](Bytes& b) { put_f32(b, 36, -1.001f); }, bounds},
      {"bound NaN", [](Bytes& b) { put_f32(b, 32, kNaN); }, bounds},
      {"bound 4096", [](Bytes& b) { put_f32(b, 44, 4096.0f); }, ""},
      {"bound past 4096", [](Bytes& b) { put_f32(b, 44, 4096.5f); }, bounds},
      {"texture unterminated", [](Bytes& b) { std::memset(&b[48], 's', 48); },
       "the texture's file name is unterminated or uses characters a model can't use"},
      {"texture upper-case", [](Bytes& b) { put_name(b, 48, "Skin.png"); },
       "the texture's file name is unterminated or uses characters a model can't use"},
  };
  run_edits(edits, std::size(edits));
  CharacterModel out;
  std::string err;
  // A null buffer gets the too-short message even though its size claims 4096 bytes.
  EXPECT_FALSE(character_model_decode(nullptr, 4096, &out, &err));
  EXPECT_EQ(err, kPrefix + "shorter than its header");
}

TEST(CharacterModelFile, MeshAndSkeletonRefusals) {
  const std::string vertex = "a vertex is NaN, infinite or far out";
  const std::string weights = "a vertex's weights don't add up to 255";
  // kVertices + 36 is vertex 1's position y, and kVertices + 120 is vertex 3's u. kSkin + 3 is
  // vertex 0's fourth joint slot, which is refused although its weight is 0. kSkin + 4 and + 5 are
  // vertex 0's first two weights, and kSkin + 12 and + 13 are vertex 1's. The sum must be exactly
  // 255: 254 + 1 passes, while 256 and a lone 254 fail. kIndices + 8 is the third index, and 4
  // equals V.
  const ModelEdit edits[] = {
      {"position far out", [](Bytes& b) { put_f32(b, kVertices + 32 + 4, -4097.0f); }, vertex},
      {"uv infinite", [](Bytes& b) { put_f32(b, kVertices + 3 * 32 + 24, kInf); }, vertex},
      {"unweighted slot past the skeleton", [](Bytes& b) { b[kSkin + 3] = 3; },
       "a vertex is weighted to a joint past the skeleton"},
      {"254 + 1", [](Bytes& b) { b[kSkin + 4] = 254; b[kSkin + 5] = 1; }, ""},
      {"128 + 128", [](Bytes& b) { b[kSkin + 8 + 4] = 128; b[kSkin + 8 + 5] = 128; }, weights},
      {"254 alone", [](Bytes& b) { b[kSkin + 4] = 254; }, weights},
      {"index 4", [](Bytes& b) { put_u32(b, kIndices + 8, 4); }, "an index points past the vertices"},
      {"joint name empty", [](Bytes& b) { put_name(b, kJoints + 100, ""); }, "a joint's name is empty or unterminated"},
      {"joint name unterminated", [](Bytes& b) { std::memset(&b[kJoints], 'h', 48); },
       "a joint's name is empty or unterminated"},
      {"joint name free", [](Bytes& b) { put_name(b, kJoints, "Left Hand/1"); }, ""},
      {"root parent 0", [](Bytes& b) { put_u32(b, kJoints + 48, 0); }, "joint Hips's parent isn't an earlier joint"},
      {"parent itself", [](Bytes& b) { put_u32(b, kJoints + 200 + 48, 2); },
       "joint prop's parent isn't an earlier joint"},
      {"parent -2", [](Bytes& b) { put_u32(b, kJoints + 100 + 48, static_cast<uint32_t>(-2)); },
       "joint spine's parent isn't an earlier joint"},
      {"later root", [](Bytes& b) { put_u32(b, kJoints + 100 + 48, static_cast<uint32_t>(-1)); }, ""},
      {"matrix NaN", [](Bytes& b) { put_f32(b, kJoints + 100 + 52 + 44, kNaN); },
       "joint spine's inverse bind matrix is broken"},
      {"matrix far out", [](Bytes& b) { put_f32(b, kJoints + 52, 5000.0f); },
       "joint Hips's inverse bind matrix is broken"},
      // The name is free bytes; the line shows control and high bytes as '?'.
      {"unprintable joint name", [](Bytes& b) { put_name(b, kJoints + 200, "a\x01\x1b[2J\x7f\xc3\xa9z"); put_u32(b, kJoints + 248, 5); },
       "joint a??[2J???z's parent isn't an earlier joint"},
  };
  // A parent must be −1 or an earlier joint. So Hips with 0, prop with itself and spine with −2
  // fail, while spine with −1 becomes one more root. Names may hold any bytes, including spaces
  // and slashes, but must not be empty or fill all 48 bytes. In the unprintable case each of the
  // five control or high bytes prints as '?'.
  run_edits(edits, std::size(edits));
}

TEST(CharacterModelFile, ClipRefusals) {
  const std::string header = "a clip's header is cut off, or its name unterminated or unusable";
  const std::string range0 = "clip walk's frame count, rate, flags or speed is out of range";
  const std::string key0 = "clip walk has a broken key";
  // Rotation of the first key of the walk: (0, 0, 0, 1).
  constexpr size_t q0 = kClip0 + 64 + 12;
  // Clip names must be lowercase and terminated. Frames run from 1 to 1024, and rate must be above
  // 0, at most 240 and not NaN. Flags are 0 or 1, and speed runs from 0 to 4096. The header says C
  // = 2, so cutting at kClip1 or kClip1 + 60 leaves idle's header missing or partial. Two idle
  // frames need 168 key bytes where only 84 remain.
  const ModelEdit edits[] = {
      {"clip name upper-case", [](Bytes& b) { put_name(b, kClip0, "Walk"); }, header},
      {"clip name unterminated", [](Bytes& b) { std::memset(&b[kClip1], 'i', 48); }, header},
      {"clip header cut off", [](Bytes& b) { b.resize(kClip1 + 60); }, header},
      {"no clip header at all", [](Bytes& b) { b.resize(kClip1); }, header},
      {"0 frames", [](Bytes& b) { put_u32(b, kClip0 + 48, 0); }, range0},
      {"1025 frames", [](Bytes& b) { put_u32(b, kClip0 + 48, 1025); }, range0},
      {"rate 0", [](Bytes& b) { put_f32(b, kClip0 + 52, 0.0f); }, range0},
      {"rate 240.01", [](Bytes& b) { put_f32(b, kClip0 + 52, 240.01f); }, range0},
      {"rate NaN", [](Bytes& b) { put_f32(b, kClip0 + 52, kNaN); }, range0},
      {"flags 2", [](Bytes& b) { put_u32(b, kClip0 + 56, 2); }, range0},
      {"speed below 0", [](Bytes& b) { put_f32(b, kClip0 + 60, -1.0f); }, range0},
      {"speed 0", [](Bytes& b) { put_f32(b, kClip0 + 60, 0.0f); }, ""},
      {"speed past 4096", [](Bytes& b) { put_f32(b, kClip0 + 60, 4097.0f); }, range0},
      {"more frames than keys", [](Bytes& b) { put_u32(b, kClip1 + 48, 2); }, "clip idle is cut off"},
      {"last clip a key short", [](Bytes& b) { b.resize(kSize - 28); }, "clip idle is cut off"},
      {"translation far out", [](Bytes& b) { put_f32(b, kClip0 + 64 + 28 + 4, 4100.0f); }, key0},
      {"rotation infinite", [](Bytes& b) { put_f32(b, q0, kInf); }, key0},
      {"rotation zero", [](Bytes& b) { put_f32(b, q0 + 12, 0.0f); }, key0},
      {"rotation a little long", [](Bytes& b) { put_f32(b, q0 + 12, std::sqrt(1.0009f)); }, ""},
      {"rotation a little short", [](Bytes& b) { put_f32(b, q0 + 12, std::sqrt(0.9991f)); }, ""},
      {"rotation too long", [](Bytes& b) { put_f32(b, q0 + 12, std::sqrt(1.0011f)); }, key0},
      {"rotation too short", [](Bytes& b) { put_f32(b, q0 + 12, std::sqrt(0.9989f)); }, key0},
      {"huge rotation part", [](Bytes& b) { put_f32(b, q0, 1e30f); }, key0},
      {"one byte more", [](Bytes& b) { b.push_back(0); }, "trailing bytes"},
  };
  // kClip0 + 96 is the second key's translation y. A rotation's squared length must be within
  // about 0.001 of 1, so w = √1.0009 or √0.9991 passes and √1.0011, √0.9989 or 0 fails. 1e30
  // squared is past float range.
  run_edits(edits, std::size(edits));
}

TEST(CharacterModelFile, EncodeCutsLongNames) {
  CharacterModel m = small_model();
  // 47 characters plus the terminator fill the 48-byte name field exactly.
  m.joints[1].name = std::string(47, 'j');
  Bytes file = character_model_encode(m);
  CharacterModel back;
  std::string err;
  EXPECT_TRUE(character_model_decode(file.data(), file.size(), &back, &err)) << err;
  m.joints[1].name = std::string(48, 'j');
  file = character_model_encode(m);
  // The file is still 960 bytes, so the field holds 48 'j's with no terminator, and the decoder
  // refuses it.
  ASSERT_EQ(file.size(), kSize);
  EXPECT_FALSE(character_model_decode(file.data(), file.size(), &back, &err));
  EXPECT_EQ(err, kPrefix + "a joint's name is empty or unterminated");
}

TEST(CharacterClips, DurationAndLookup) {
  const CharacterModel m = small_model();
  // Duration works out as (frames − 1) / rate here: one frame gives 0, 31 frames at 30 give 1, and
  // two frames at 30 give 1/30. A default clip also gives 0.
  EXPECT_EQ(character_clip_duration(m.clips[1]), 0.0f);
  EXPECT_EQ(character_clip_duration(make_clip("x", 31, 1, 30.0f, 0, 0.0f)), 1.0f);
  EXPECT_FLOAT_EQ(character_clip_duration(m.clips[0]), 1.0f / 30.0f);
  EXPECT_EQ(character_clip_duration(CharacterClip{}), 0.0f);
  // Lookup is an exact, case-sensitive, whole-name match. It returns −1 when the name is absent
  // and the first index when the name repeats.
  EXPECT_EQ(character_find_clip(m, "walk"), 0);
  EXPECT_EQ(character_find_clip(m, "idle"), 1);
  EXPECT_EQ(character_find_clip(m, "Walk"), -1);
  EXPECT_EQ(character_find_clip(m, "wal"), -1);
  CharacterModel twice = m;
  twice.clips.push_back(make_clip("walk", 1, 3, 30.0f, 0, 0.0f));
  EXPECT_EQ(character_find_clip(twice, "walk"), 0);
}

}  // namespace
}  // namespace qm::character_model_test
