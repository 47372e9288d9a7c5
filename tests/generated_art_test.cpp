// The props, characters and snow pictures the art generator writes into the
// resource folder: every model reads back through the game's readers, every
// texture it names decodes, held items sit in the hand, characters carry the
// skeleton and the clips the animator looks up, and the snow pictures are the
// size the world renderer wants.
#include <gtest/gtest.h>
#include <stb_image.h>

#include <array>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "core/platform.h"
#include "sim/map_file.h"
#include "render/character_model.h"
#include "render/prop_model.h"

namespace qm::generated_art_test {
namespace {

// Reads the whole file into memory; a path that cannot be opened gives an empty vector, which the
// callers take as a missing file.
std::vector<uint8_t> file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Decodes a picture; its channel count in *channels. False when it doesn't.
bool picture(const std::string& path, int* width, int* height, int* channels) {
  const std::vector<uint8_t> bytes = file_bytes(path);
  // An empty or missing file fails here, before the decoder is handed zero bytes.
  if (bytes.empty()) return false;
  // A requested channel count of 0 keeps the file's own count, so *channels reports what is stored
  // (1 for a grey picture), not a converted layout.
  stbi_uc* pixels =
      stbi_load_from_memory(bytes.data(), static_cast<int>(bytes.size()), width, height, channels, 0);
  if (pixels == nullptr) return false;
  // Only the size and channel count matter to the callers, so the pixels are freed at once.
  stbi_image_free(pixels);
  return true;
}

// Decodes props/<name>/<name>.qmprop and records a non-fatal failure carrying the decoder's
// message, so a caller can simply skip the prop when this returns false.
bool loaded_prop(const std::string& name, PropModel* model) {
  const std::vector<uint8_t> bytes = file_bytes(resource_dir() + "props/" + name + "/" + name + ".qmprop");
  std::string err;
  const bool ok = prop_model_decode(bytes.data(), bytes.size(), model, &err);
  EXPECT_TRUE(ok) << name << ": " << err;
  return ok;
}

TEST(GeneratedProps, EveryModelAndTextureReadsBack) {
  const std::string folder = resource_dir() + "props/";
  ASSERT_TRUE(std::filesystem::is_directory(folder)) << folder;
  std::set<std::string> names;
  // These flags gather across every prop: each feature has to appear on at least one material
  // somewhere, not on each prop.
  bool cut_out_alpha_file = false, glow = false, jpeg = false, png = false;
  size_t materials = 0, variants = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    names.insert(name);
    // Every entry in the folder counts as a prop, so a stray file such as a text file fails this
    // name check.
    EXPECT_TRUE(prop_name_ok(name) && name.find('.') == std::string::npos) << name;
    PropModel model;
    // A prop that fails to decode is already reported; continuing lets the remaining props still
    // be checked.
    if (!loaded_prop(name, &model)) continue;
    materials += model.materials.size();
    variants += model.variants.size();
    for (const PropMaterial& m : model.materials) {
      int w = 0, h = 0, channels = 0;
      // Texture names are relative to the prop's own folder.
      EXPECT_TRUE(picture(folder + name + "/" + m.texture, &w, &h, &channels)) << name << " " << m.texture;
      jpeg = jpeg || m.texture.ends_with(".jpg");
      png = png || m.texture.ends_with(".png");
      // Flag value 2 (bit 1) marks glow; value 1 (bit 0) is read below for cut-outs.
      glow = glow || (m.flags & 2) != 0;
      // A separate coverage file must be a single-channel picture of exactly the colour texture's
      // size, so the two line up pixel for pixel.
      if (!m.alpha_texture.empty()) {
        int aw = 0, ah = 0, ac = 0;
        EXPECT_TRUE(picture(folder + name + "/" + m.alpha_texture, &aw, &ah, &ac)) << name << " " << m.alpha_texture;
        EXPECT_EQ(ac, 1) << m.alpha_texture << " should be a single-channel picture";
        EXPECT_EQ(aw, w);
        EXPECT_EQ(ah, h);
        // This only counts when the material also sets flag value 1, so an alpha file alone does
        // not satisfy the check.
        cut_out_alpha_file = cut_out_alpha_file || (m.flags & 1) != 0;
      }
    }
  }
  for (const char* wanted :
       {"item_stick", "item_firework", "item_medicine", "item_smoke", "hex_obelisk", "hex_runestone",
        "hex_candle_shrine", "hex_bonfire", "hex_skull_ruins", "tree_jungle", "tree_palm", "rock", "crate", "barrel",
        "fence", "lantern", "windmill_sails"}) {
    // names is a set, so the count is 0 or 1: each listed prop folder must exist.
    EXPECT_EQ(names.count(wanted), 1u) << wanted;
  }
  EXPECT_TRUE(cut_out_alpha_file) << "no cut-out material takes its coverage from a single-channel file";
  EXPECT_TRUE(glow) << "no material sets flag bit 1";
  EXPECT_TRUE(jpeg && png);
  // More variants and materials than prop folders means at least one prop carries several of each.
  EXPECT_GT(variants, names.size());
  EXPECT_GT(materials, names.size());
}

// Held items are hand-sized, held at the origin and pointing along +x.
TEST(GeneratedProps, HeldItemsSitInTheHand) {
  for (const char* name : {"item_stick", "item_firework", "item_medicine", "item_smoke"}) {
    PropModel model;
    if (!loaded_prop(name, &model)) continue;
    const PropVariant& v = model.variants[0];
    // The x extent is the item's length: between 8 and 48, and no shorter than its y or z extent,
    // so x is the long axis.
    const float length = v.bounds_max.x - v.bounds_min.x;
    EXPECT_GT(length, 8.0f) << name;
    EXPECT_LT(length, 48.0f) << name;
    EXPECT_GE(length, v.bounds_max.y - v.bounds_min.y) << name;
    EXPECT_GE(length, v.bounds_max.z - v.bounds_min.z) << name;
    // Each axis must straddle zero, which puts the origin, the grip point, inside the item's box.
    for (float lo : {v.bounds_min.x, v.bounds_min.y, v.bounds_min.z}) EXPECT_LT(lo, 0.0f) << name;
    for (float hi : {v.bounds_max.x, v.bounds_max.y, v.bounds_max.z}) EXPECT_GT(hi, 0.0f) << name;
  }
  // The cursed models stand on the ground inside the 48-unit square the Hex
  // planner keeps clear.
  for (const char* name : {"hex_obelisk", "hex_runestone", "hex_candle_shrine", "hex_bonfire", "hex_skull_ruins"}) {
    PropModel model;
    if (!loaded_prop(name, &model)) continue;
    const PropVariant& v = model.variants[0];
    // The base sits within half a unit of z = 0.
    EXPECT_NEAR(v.bounds_min.z, 0.0f, 0.5f) << name;
    // ±24 on x and y is the 48-unit square centred on the origin.
    EXPECT_GE(v.bounds_min.x, -24.0f) << name;
    EXPECT_LE(v.bounds_max.x, 24.0f) << name;
    EXPECT_GE(v.bounds_min.y, -24.0f) << name;
    EXPECT_LE(v.bounds_max.y, 24.0f) << name;
  }
}

std::string lower(std::string s) {
  // The cast to unsigned char keeps bytes above 127 from reaching tolower as negative values.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Lowercases only the joint's stored name, so `name` must already be lowercase, as every name
// passed here is. Returns the first match, or -1.
int find_joint(const CharacterModel& m, const std::string& name) {
  for (size_t j = 0; j < m.joints.size(); ++j) {
    if (lower(m.joints[j].name) == name) return static_cast<int>(j);
  }
  return -1;
}

// The vertices that belong to a joint: more than half their weight on it.
int owned_vertices(const CharacterModel& m, int joint) {
  // Each vertex has four (joint, weight) slots with byte weights that sum to 255 (checked in the
  // test below). 128 is therefore more than half. For example, joints {5, 5, 2, 0} with weights
  // {100, 40, 115, 0} give joint 5 a total of 140, so that vertex is owned.
  int n = 0;
  for (const PropSkinVertex& s : m.skin) {
    int w = 0;
    for (int k = 0; k < 4; ++k) w += s.joints[k] == joint ? s.weights[k] : 0;
    n += w >= 128 ? 1 : 0;
  }
  return n;
}

// Where a joint is in a clip's frame: its keys composed down from the root.
Vec3 joint_place(const CharacterModel& m, const CharacterClip& clip, int frame, int joint) {
  // Keys are stored frame by frame, with one key per joint in each frame: index frame * joints +
  // j.
  const size_t joints = m.joints.size();
  std::vector<std::array<float, 12>> world(joints);
  // A parent's world matrix is read when its child is reached, so this relies on every parent
  // preceding its children in the joint list.
  for (size_t j = 0; j < joints; ++j) {
    const CharacterKey& k = clip.keys[frame * joints + j];
    const float x = k.rotation[0], y = k.rotation[1], z = k.rotation[2], w = k.rotation[3];
    // A row-major 3x4 matrix: the rotation from the quaternion (x, y, z, w) in the first three
    // columns and the translation in the fourth. The identity quaternion (0, 0, 0, 1) gives the
    // identity rotation.
    const std::array<float, 12> local = {1 - 2 * (y * y + z * z), 2 * (x * y - z * w), 2 * (x * z + y * w),
                                         k.translation.x, 2 * (x * y + z * w), 1 - 2 * (x * x + z * z),
                                         2 * (y * z - x * w), k.translation.y, 2 * (x * z - y * w),
                                         2 * (y * z + x * w), 1 - 2 * (x * x + y * y), k.translation.z};
    const int parent = m.joints[j].parent;
    if (parent < 0) {
      world[j] = local;
      continue;
    }
    // world = parent * local, treating the missing fourth row as (0, 0, 0, 1), so the parent's
    // translation is added only to the translation column.
    const std::array<float, 12>& p = world[parent];
    for (int r = 0; r < 3; ++r) {
      for (int c = 0; c < 4; ++c) {
        float v = p[r * 4] * local[c] + p[r * 4 + 1] * local[4 + c] + p[r * 4 + 2] * local[8 + c];
        if (c == 3) v += p[r * 4 + 3];
        world[j][r * 4 + c] = v;
      }
    }
  }
  // Elements 3, 7 and 11 form the translation column: the joint's origin in model space.
  return {world[joint][3], world[joint][7], world[joint][11]};
}

// Every one of these role names must resolve to a clip through character_find_clip.
const char* const kRoles[48] = {
    "idle",     "walk",      "run",       "walk_back", "crouch_forward", "crouch_back", "crouch_left", "crouch_right",
    "jump",     "fall",      "ladder",    "swim_idle", "swim",           "air_duck",    "swing",       "throw",
    "drink",    "launch",    "inspect",   "idle_2",    "idle_3",         "idle_4",      "death_1",     "death_2",
    "death_3",  "death_4",   "dance_1",   "dance_2",   "dance_3",        "dance_4",     "hurt_1",      "hurt_2",
    "hurt_3",   "hurt_4",    "ladder_top", "drop_1",   "drop_2",         "drop_3",      "drop_4",      "land_1",
    "land_2",   "land_3",    "limp_1",    "limp_2",    "limp_3",         "limp_4",      "limp_5",      "limp_back"};

TEST(GeneratedCharacters, SkeletonClipsAndTexture) {
  const std::string folder = resource_dir() + "characters/";
  const std::vector<uint8_t> index_bytes = file_bytes(folder + "characters_index.txt");
  // Blank lines and lines starting with '#' are skipped; the names that remain must match the list
  // below in order.
  std::istringstream index(std::string(index_bytes.begin(), index_bytes.end()));
  std::vector<std::string> names;
  for (std::string line; std::getline(index, line);) {
    if (!line.empty() && line[0] != '#') names.push_back(line);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"male_troll", "female_troll", "male_hunter", "female_hunter"}));
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    const std::vector<uint8_t> bytes = file_bytes(folder + name + "/" + name + ".qmchar");
    CharacterModel m;
    std::string err;
    // An ASSERT inside the loop ends the whole test at the first character that fails to decode.
    ASSERT_TRUE(character_model_decode(bytes.data(), bytes.size(), &m, &err)) << err;
    int w = 0, h = 0, channels = 0;
    EXPECT_TRUE(m.texture.ends_with(".png"));
    EXPECT_TRUE(picture(folder + name + "/" + m.texture, &w, &h, &channels)) << m.texture;
    EXPECT_TRUE(w >= 256 && w <= 512 && h >= 256 && h <= 512);

    // About 72 tall, feet on the ground, facing +x (the nose is the front).
    EXPECT_NEAR(m.bounds_min.z, 0.0f, 0.5f);
    EXPECT_NEAR(m.bounds_max.z, 72.0f, 6.0f);
    // More of the body lies in front of the origin (+x) than behind it.
    EXPECT_GT(m.bounds_max.x, -m.bounds_min.x);
    const size_t triangles = m.indices.size() / 3;
    EXPECT_GE(triangles, 1500u);
    EXPECT_LE(triangles, 3000u);

    // At least one joint name must contain capitals, so the lowercase matching in find_joint is
    // actually exercised.
    bool mixed_case = false;
    for (const CharacterJoint& j : m.joints) mixed_case = mixed_case || lower(j.name) != j.name;
    EXPECT_TRUE(mixed_case);
    // In each chain, every joint's parent must be the joint listed just before it.
    const std::vector<std::vector<std::string>> chains = {
        {"hips", "spine", "spine1", "spine2", "neck", "head"},
        {"leftshoulder", "leftarm", "leftforearm", "lefthand"},
        {"rightshoulder", "rightarm", "rightforearm", "righthand"},
        {"leftupleg", "leftleg", "leftfoot"},
        {"rightupleg", "rightleg", "rightfoot"}};
    for (const auto& chain : chains) {
      for (size_t k = 0; k < chain.size(); ++k) {
        const int j = find_joint(m, chain[k]);
        ASSERT_GE(j, 0) << chain[k];
        if (k > 0) {
          EXPECT_EQ(m.joints[j].parent, find_joint(m, chain[k - 1])) << chain[k];
        }
      }
    }
    EXPECT_GE(owned_vertices(m, find_joint(m, "righthand")), 8);
    EXPECT_GE(owned_vertices(m, find_joint(m, "lefthand")), 8);
    // Exactly 255 per vertex is the total the 128 threshold in owned_vertices relies on.
    for (const PropSkinVertex& s : m.skin) {
      int w = 0;
      for (uint8_t x : s.weights) w += x;
      ASSERT_EQ(w, 255);
    }

    for (const char* role : kRoles) EXPECT_GE(character_find_clip(m, role), 0) << role;
    const CharacterClip& walk = m.clips[character_find_clip(m, "walk")];
    const CharacterClip& run = m.clips[character_find_clip(m, "run")];
    // Flag value 1 must be set on walk and clear on death_1.
    EXPECT_EQ(walk.flags & 1, 1u);
    EXPECT_GT(walk.speed, 0.0f);
    EXPECT_GT(run.speed, walk.speed);
    EXPECT_EQ(m.clips[character_find_clip(m, "death_1")].flags & 1, 0u);

    // A walk plants its feet: while the left foot is on the ground it moves
    // back against the body at the clip's ground speed.
    const int hips = find_joint(m, "hips");
    const int lfoot = find_joint(m, "leftfoot");
    int planted_frames = 0;
    // Only consecutive frame pairs are checked; the last frame is not paired back with the first.
    for (int f = 0; f + 1 < walk.frame_count; ++f) {
      const Vec3 a = joint_place(m, walk, f, lfoot);
      const Vec3 b = joint_place(m, walk, f + 1, lfoot);
      // The ground height is the left foot's height in the first idle frame.
      const float ground = joint_place(m, m.clips[character_find_clip(m, "idle")], 0, lfoot).z;
      if (std::fabs(a.z - ground) < 0.05f && std::fabs(b.z - ground) < 0.05f) {
        ++planted_frames;
        // The per-frame drop in x times the clip's rate must be within 5% of speed. For example,
        // with a.x = 10, b.x = 6.7 and rate 30 the result is 99, inside 95..105 for a speed of
        // 100.
        EXPECT_NEAR((a.x - b.x) * walk.rate, walk.speed, walk.speed * 0.05f) << "frame " << f;
      }
    }
    // Integer division: a 32-frame walk needs at least 10 planted pairs.
    EXPECT_GE(planted_frames, walk.frame_count / 3);

    // A crouch lowers the hips; an item action moves the right hand.
    const float stand = joint_place(m, m.clips[character_find_clip(m, "idle")], 0, hips).z;
    const float crouch = joint_place(m, m.clips[character_find_clip(m, "crouch_forward")], 0, hips).z;
    // Compares the first frames of idle and crouch_forward; the hips must drop by more than 10.
    EXPECT_LT(crouch, stand - 10.0f);
    const int rhand = find_joint(m, "righthand");
    const CharacterClip& swing = m.clips[character_find_clip(m, "swing")];
    const Vec3 rest = joint_place(m, swing, 0, rhand);
    float moved = 0;
    for (int f = 0; f < swing.frame_count; ++f) {
      const Vec3 p = joint_place(m, swing, f, rhand);
      // Distance is measured in the x–z plane from frame 0, so movement along y does not count.
      moved = std::fmax(moved, std::hypot(p.x - rest.x, p.z - rest.z));
    }
    EXPECT_GT(moved, 15.0f);
  }
}

TEST(GeneratedWeather, SnowPicturesAre1024Square) {
  for (const char* name : {"trampled_snow.jpg", "snow_on_grass.jpg"}) {
    int w = 0, h = 0, channels = 0;
    ASSERT_TRUE(picture(resource_dir() + "weather/" + name, &w, &h, &channels)) << name;
    EXPECT_EQ(w, 1024) << name;
    EXPECT_EQ(h, 1024) << name;
  }
}

// The build writes the same bytes every time: a second run of the build's
// generator into a folder of its own matches the resource folder file for file.
// It is asked for just the parts compared here; the maps have their own check.
TEST(GeneratedArt, ASecondRunWritesTheSameBytes) {
  namespace fs = std::filesystem;
  // The process id keeps concurrent runs apart; removing the folder first clears anything a
  // previous run left behind.
  const fs::path dir = fs::temp_directory_path() / ("qm_art_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  // The quotes keep paths with spaces whole, and the generator's output is discarded.
  const std::string command = "\"" + resource_dir() + "qm_asset_gen\" --parts props,characters,weather \"" +
                              dir.string() + "\" > /dev/null 2>&1";
  // std::system returns 0 only when the command exits with status 0.
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  size_t files = 0;
  for (const char* part : {"props", "characters", "weather"}) {
    // Only files the second run wrote are compared. A counterpart missing from the resource folder
    // reads as empty and so mismatches unless the new file is empty too.
    for (const auto& entry : fs::recursive_directory_iterator(dir / part)) {
      if (!entry.is_regular_file()) continue;
      const fs::path relative = fs::relative(entry.path(), dir);
      EXPECT_TRUE(file_bytes(entry.path().string()) == file_bytes(resource_dir() + relative.string()))
          << relative;
      ++files;
    }
  }
  // Requiring more than 40 files keeps a run that writes nearly nothing from passing.
  EXPECT_GT(files, 40u);
  // Skipped if an ASSERT above ends the test first.
  fs::remove_all(dir);
}

// Every variant a map asks of a generated prop is one the prop has.
TEST(GeneratedProps, TheVillagesVariantsExist) {
  const std::vector<uint8_t> text = file_bytes(resource_dir() + "maps/jungle_village.map");
  // A missing or empty map file skips the test instead of failing it.
  if (text.empty()) GTEST_SKIP() << "no village in this build";
  MapFile map;
  std::string err;
  ASSERT_TRUE(parse_map(std::string_view(reinterpret_cast<const char*>(text.data()), text.size()), &map, &err))
      << err;
  for (const MapEntity& e : map.entities) {
    if (e.value("classname") != "prop_static") continue;
    const std::string model(e.value("model"));
    const std::string variant(e.value("variant"));
    PropModel m;
    // A model that fails to load is already reported by loaded_prop; an entity with no variant key
    // has nothing to look up.
    if (!loaded_prop(model, &m) || variant.empty()) continue;
    bool found = false;
    for (const PropVariant& v : m.variants) found = found || v.name == variant;
    EXPECT_TRUE(found) << model << " has no variant " << variant;
  }
}

}  // namespace
}  // namespace qm::generated_art_test
