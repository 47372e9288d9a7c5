// The map's props as a scene, read through the real model folders: grouping
// and its order, each key of a prop_static entity, every warning line, the
// placement cap, bent copies and the frame lists' lengths.
#include "render/prop_scene.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/platform.h"
#include "sim/map_file.h"

namespace qm::prop_scene_test {
namespace {

using Keys = std::vector<std::pair<std::string, std::string>>;

// Builds a prop_static entity from a model name and an origin. Any extra keys are appended after
// those three, in the order given, and are moved in from the by-value list.
MapEntity prop(const std::string& model, const std::string& origin, Keys extra = {}) {
  MapEntity e;
  e.pairs = {{"classname", "prop_static"}, {"model", model}, {"origin", origin}};
  for (auto& kv : extra) e.pairs.push_back(std::move(kv));
  return e;
}

// Puts worldspawn first, so it is entity #0 and the first prop is the "#1" that warning lines
// name.
MapFile map_of(std::initializer_list<MapEntity> props) {
  MapFile map;
  MapEntity world;
  world.pairs = {{"classname", "worldspawn"}};
  map.entities.push_back(world);
  for (const MapEntity& e : props) map.entities.push_back(e);
  return map;
}

// Reads models from the game's real props folder under the resource directory. The jungle village
// test passes 64 instead of 16 here.
PropModelSource game_props() { return prop_file_source(resource_dir() + "props/", 16); }

// Reads t.m as three rows of four, with the last column as the translation. With no angles and
// origin 10 20 30, model point 1 0 0 maps to 11 20 30, as the "no keys" case expects.
Vec3 apply(const PropInstance& t, Vec3 p) {
  const float* m = t.m;
  return {m[0] * p.x + m[1] * p.y + m[2] * p.z + m[3], m[4] * p.x + m[5] * p.y + m[6] * p.z + m[7],
          m[8] * p.x + m[9] * p.y + m[10] * p.z + m[11]};
}

// Gives the length of the variant's bounds diagonal. For a 2 x 3 x 6 box that is 7. The radius
// tests expect half of it times the scale.
float variant_diagonal(const PropScene& scene, const PropGroup& group) {
  const PropVariant& v = scene.models[group.model].variants[group.variant];
  const float dx = v.bounds_max.x - v.bounds_min.x, dy = v.bounds_max.y - v.bounds_min.y,
              dz = v.bounds_max.z - v.bounds_min.z;
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// Sums the submesh counts of every group's variant. The tests expect the draw list to hold this
// many entries on top of 385 fixed ones.
uint32_t group_submeshes(const PropScene& scene) {
  uint32_t n = 0;
  for (const PropGroup& g : scene.groups) n += scene.models[g.model].variants[g.variant].submesh_count;
  return n;
}

// Two variants both named "twin" and one texture per material, or, for
// "short", a model missing one of its two textures.
bool memory_source(const std::string& name, PropModel* model, std::vector<PropImage>* images, std::string* err) {
  // Any other name fails with a QM-PROP-01 error, as a missing model file would.
  if (name != "twins" && name != "short") {
    *err = "QM-PROP-01 prop " + name + " isn't here";
    return false;
  }
  // Two materials and a single triangle. Both submeshes are built over the same three indices.
  model->materials.resize(2);
  model->vertices.resize(3);
  model->indices = {0, 1, 2};
  model->submeshes = {{0, 0, 3}, {1, 0, 3}};
  // Both variants get the same name, but the second has wider bounds. This makes the variants test
  // able to tell which index a name lookup returned.
  for (int v = 0; v < 2; ++v) {
    PropVariant variant;
    variant.name = "twin";
    variant.first_submesh = static_cast<uint32_t>(v);
    variant.submesh_count = 1;
    variant.bounds_max = {static_cast<float>(v + 1), 1, 1};
    model->variants.push_back(variant);
  }
  // "short" gets one image for two materials, which the builder answers with QM-PROP-03.
  images->resize(name == "twins" ? 2 : 1);
  return true;
}

// Even with no props, the frame lists come out at fixed lengths: 385 instances and draws, 14784
// joints and 1168 skin draws.
TEST(PropScene, AMapWithoutPropsStillHasItsFrameLists) {
  PropScene scene;
  std::vector<std::string> warnings;
  prop_scene_build(map_of({}), game_props(), &scene, &warnings);
  EXPECT_TRUE(warnings.empty());
  EXPECT_TRUE(scene.models.empty());
  EXPECT_TRUE(scene.placements.empty());
  EXPECT_EQ(scene.instances.size(), 385u);
  EXPECT_EQ(scene.draws.size(), 385u);
  EXPECT_EQ(scene.joints.size(), 14784u);
  EXPECT_EQ(scene.skin_draws.size(), 1168u);
  EXPECT_EQ(scene.left_out, 0u);

  // A model the renderer adds keeps the lengths but empties the frame.
  scene.instance_count = 3;
  scene.draw_count = 2;
  scene.joint_count = 64;
  scene.skin_draw_count = 1;
  PropModel model;
  model.materials.resize(1);
  // An empty scene gives the new model index 0, and its images start at image 0.
  const uint32_t index = prop_scene_add_model(&scene, "builtin", std::move(model), std::vector<PropImage>(1));
  EXPECT_EQ(index, 0u);
  EXPECT_EQ(scene.names, std::vector<std::string>{"builtin"});
  EXPECT_EQ(scene.first_image, std::vector<uint32_t>{0});
  EXPECT_EQ(scene.images.size(), 1u);
  EXPECT_EQ(scene.instances.size(), 385u);
  EXPECT_EQ(scene.draws.size(), 385u);
  EXPECT_EQ(scene.instance_count + scene.draw_count + scene.joint_count + scene.skin_draw_count, 0u);
}

// Crate is used at x 1 and 3, barrel at 2 and 7, broken fence at 4 and 6, and plain fence at 5.
// Groups follow the first use of each model and variant pair. Placements are laid out group by
// group, keeping map order within a group.
TEST(PropScene, GroupsAreNumberedByFirstUseAndKeepMapOrder) {
  PropScene scene;
  std::vector<std::string> warnings;
  prop_scene_build(map_of({prop("crate", "1 0 0"), prop("barrel", "2 0 0"), prop("crate", "3 0 0"),
                           prop("fence", "4 0 0", {{"variant", "broken"}}), prop("fence", "5 0 0"),
                           prop("fence", "6 0 0", {{"variant", "broken"}}), prop("barrel", "7 0 0")}),
                   game_props(), &scene, &warnings);
  EXPECT_TRUE(warnings.empty()) << warnings.front();
  ASSERT_EQ(scene.names, (std::vector<std::string>{"crate", "barrel", "fence"}));
  ASSERT_EQ(scene.groups.size(), 4u);
  // Finds the index of the "broken" variant, or 99 if there is none. It must not be 0, so that it
  // can be told apart from the default variant that the plain fence uses.
  const uint32_t broken = [&] {
    for (uint32_t v = 0; v < scene.models[2].variants.size(); ++v) {
      if (scene.models[2].variants[v].name == "broken") return v;
    }
    return 99u;
  }();
  ASSERT_NE(broken, 0u);
  struct Want { uint32_t model, variant, first, count; };
  // first is the group's offset into placements and count is how many placements it holds. For
  // example, the barrels take slots 2 and 3.
  const Want want[] = {{0, 0, 0, 2}, {1, 0, 2, 2}, {2, broken, 4, 2}, {2, 0, 6, 1}};
  for (size_t g = 0; g < 4; ++g) {
    EXPECT_EQ(scene.groups[g].model, want[g].model) << g;
    EXPECT_EQ(scene.groups[g].variant, want[g].variant) << g;
    EXPECT_EQ(scene.groups[g].first, want[g].first) << g;
    EXPECT_EQ(scene.groups[g].count, want[g].count) << g;
  }
  // m[3] is the x translation, so this is each origin's x in placement order.
  const float order[] = {1, 3, 2, 7, 4, 6, 5};
  ASSERT_EQ(scene.placements.size(), 7u);
  for (size_t p = 0; p < 7; ++p) {
    EXPECT_EQ(scene.placements[p].transform.m[3], order[p]) << p;
    // 255 in both masks is what a prop with no weather or time key gets.
    EXPECT_EQ(scene.placements[p].weather, 255) << p;
    EXPECT_EQ(scene.placements[p].time, 255) << p;
  }
  // Each model's materials index its own run of images.
  EXPECT_EQ(scene.first_image[0], 0u);
  // Each model's images begin right after the previous model's, one image per material.
  for (size_t m = 1; m < scene.models.size(); ++m) {
    EXPECT_EQ(scene.first_image[m], scene.first_image[m - 1] + scene.models[m - 1].materials.size());
  }
  EXPECT_EQ(scene.images.size(), scene.first_image[2] + scene.models[2].materials.size());
  // One instance per placement on top of the 385 fixed entries.
  EXPECT_EQ(scene.instances.size(), 7u + 385u);
  EXPECT_EQ(scene.draws.size(), 385u + group_submeshes(scene));
  EXPECT_EQ(scene.left_out, 0u);
}

TEST(PropScene, PlacementFollowsOriginAnglesAndScale) {
  struct Case {
    const char* what;
    Keys keys;
    Vec3 model_point;
    Vec3 world_point;
    float radius_scale;
  };
  // The angle key turns about z, so +x goes to +y. An angles key overrides angle, and its yaw of
  // 180 sends +x to -x. A pitch of 90 sends +x down. Three scale numbers scale each axis
  // separately, and the radius follows the largest of them, 2. A scale with two numbers is ignored
  // without a warning.
  const Case cases[] = {
      {"no keys", {}, {1, 0, 0}, {11, 20, 30}, 1},
      {"angle 90 turns a quarter about z", {{"angle", "90"}}, {1, 0, 0}, {10, 21, 30}, 1},
      {"angles win over angle", {{"angle", "90"}, {"angles", "0 180 0"}}, {1, 0, 0}, {9, 20, 30}, 1},
      {"angles pitch turns +x down", {{"angles", "90 0 0"}}, {1, 0, 0}, {10, 20, 29}, 1},
      {"scale 0.1", {{"scale", "0.1"}}, {10, 10, 10}, {11, 21, 31}, 0.1f},
      {"scale 8", {{"scale", "8"}}, {1, 1, 1}, {18, 28, 38}, 8},
      {"three scales", {{"scale", "1 2 0.5"}}, {1, 1, 1}, {11, 22, 30.5f}, 2},
      {"two numbers are no scale", {{"scale", "2 3"}}, {1, 1, 1}, {11, 21, 31}, 1},
  };
  for (const Case& c : cases) {
    PropScene scene;
    std::vector<std::string> warnings;
    prop_scene_build(map_of({prop("crate", "10 20 30", c.keys)}), game_props(), &scene, &warnings);
    EXPECT_TRUE(warnings.empty()) << c.what;
    ASSERT_EQ(scene.placements.size(), 1u) << c.what;
    const PropPlacement& p = scene.placements[0];
    const Vec3 got = apply(p.transform, c.model_point);
    EXPECT_NEAR(got.x, c.world_point.x, 1e-4f) << c.what;
    EXPECT_NEAR(got.y, c.world_point.y, 1e-4f) << c.what;
    EXPECT_NEAR(got.z, c.world_point.z, 1e-4f) << c.what;
    const PropVariant& v = scene.models[0].variants[0];
    // The centre is the midpoint of the variant's bounds, carried through the placement transform.
    const Vec3 middle = apply(p.transform, {(v.bounds_min.x + v.bounds_max.x) * 0.5f,
                                            (v.bounds_min.y + v.bounds_max.y) * 0.5f,
                                            (v.bounds_min.z + v.bounds_max.z) * 0.5f});
    EXPECT_FLOAT_EQ(p.centre.x, middle.x) << c.what;
    EXPECT_FLOAT_EQ(p.centre.z, middle.z) << c.what;
    // The radius is half the diagonal times the scale. With scale 0.1 and a diagonal of 20, it is
    // 1.
    EXPECT_FLOAT_EQ(p.radius, c.radius_scale * 0.5f * variant_diagonal(scene, scene.groups[0])) << c.what;
  }
}

// An unknown word makes the whole key fall back to 255 with one warning line. The prop is still
// placed.
TEST(PropScene, WeatherAndTimeMasks) {
  struct Case {
    Keys keys;
    uint8_t weather, time;
    std::string warning;
  };
  // The tag names the entity's index in the map and its model.
  const std::string tag = "prop_static #1 (model \"crate\")";
  const Case cases[] = {
      {{{"weather", "winter rain"}}, 12, 255, ""},
      {{{"weather", "snow"}, {"time", "night"}}, 4, 2, ""},
      {{{"time", "day night"}}, 255, 3, ""},
      {{{"weather", "winter storm"}},
       255,
       255,
       "QM-PROP-05 " + tag +
           ": its weather key \"winter storm\" names a weather that doesn't exist (summer wind winter rain); drawn "
           "in every weather"},
      {{{"time", "noon"}}, 255, 255,
       "QM-PROP-06 " + tag + ": its time key \"noon\" isn't day or night; drawn day and night"},
  };
  for (const Case& c : cases) {
    PropScene scene;
    std::vector<std::string> warnings;
    prop_scene_build(map_of({prop("crate", "0 0 0", c.keys)}), game_props(), &scene, &warnings);
    ASSERT_EQ(scene.placements.size(), 1u) << c.keys[0].second;
    EXPECT_EQ(scene.placements[0].weather, c.weather) << c.keys[0].second;
    EXPECT_EQ(scene.placements[0].time, c.time) << c.keys[0].second;
    EXPECT_EQ(warnings, c.warning.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.warning});
    EXPECT_EQ(scene.left_out, 0u);
  }
}

// Each case yields exactly one QM-PROP-04 line, no placement, and a left_out of 1. Scales 0.09,
// 8.5, 9 and 0.05 are refused, while 0.1 and 8 pass in the placement test. An angle, angles or
// origin of 1e39 is refused as out of range.
TEST(PropScene, EntitiesThatCantBePlacedAreLeftOutWithTheirLine) {
  struct Case {
    MapEntity entity;
    std::string line;  // after "QM-PROP-04 prop_static #1 (model \"<model>\")"
  };
  const std::string needs = ": needs a model name ([a-z0-9_-]) and an origin";
  const std::string range = ": scale or angles out of range";
  const Case cases[] = {
      {prop("Crate", "0 0 0"), needs},
      {prop("crate.qmprop", "0 0 0"), needs},
      {prop("", "0 0 0"), needs},
      {prop("crate", ""), needs},
      {prop("crate", "1 2"), needs},
      {prop("fence", "0 0 0", {{"variant", "gate"}}), ": no variant \"gate\""},
      {prop("crate", "0 0 0", {{"scale", "0.09"}}), range},
      {prop("crate", "0 0 0", {{"scale", "8.5"}}), range},
      {prop("crate", "0 0 0", {{"scale", "1 9 1"}}), range},
      {prop("crate", "0 0 0", {{"scale", "1 0.05 1"}}), range},
      {prop("crate", "0 0 0", {{"angle", "1e39"}}), range},
      {prop("crate", "0 0 0", {{"angles", "0 0 -1e39"}}), range},
      {prop("crate", "1e39 0 0"), range},
  };
  for (const Case& c : cases) {
    PropScene scene;
    std::vector<std::string> warnings;
    prop_scene_build(map_of({c.entity}), game_props(), &scene, &warnings);
    const std::string want =
        "QM-PROP-04 prop_static #1 (model \"" + std::string(c.entity.value("model")) + "\")" + c.line;
    EXPECT_EQ(warnings, std::vector<std::string>{want});
    EXPECT_TRUE(scene.placements.empty()) << want;
    EXPECT_EQ(scene.left_out, 1u) << want;
  }
  // The tag counts every entity of the map, not only props.
  PropScene scene;
  std::vector<std::string> warnings;
  MapFile map = map_of({prop("crate", "0 0 0"), prop("Bad", "0 0 0")});
  map.entities.insert(map.entities.begin() + 1, MapEntity{{{"classname", "light"}}, {}});
  prop_scene_build(map, game_props(), &scene, &warnings);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0].rfind("QM-PROP-04 prop_static #3 (model \"Bad\")", 0), 0u) << warnings[0];
}

// A newline, carriage return or DEL taken from a map value shows up as '?' in the warning. The
// model name "cra\nte" also fails the name check, hence QM-PROP-04.
TEST(PropScene, AWarningStaysOneLineWhateverTheMapValuesHold) {
  PropScene scene;
  std::vector<std::string> warnings;
  prop_scene_build(map_of({prop("cra\nte", "0 0 0"), prop("fence", "0 0 0", {{"variant", "po\rst"}}),
                           prop("crate", "0 0 0", {{"weather", "winter\nrain"}, {"time", "day\x7f"}})}),
                   game_props(), &scene, &warnings);
  ASSERT_EQ(warnings.size(), 4u);
  EXPECT_EQ(warnings[0], "QM-PROP-04 prop_static #1 (model \"cra?te\"): needs a model name ([a-z0-9_-]) and an origin");
  EXPECT_EQ(warnings[1], "QM-PROP-04 prop_static #2 (model \"fence\"): no variant \"po?st\"");
  EXPECT_EQ(warnings[2].rfind("QM-PROP-05 prop_static #3 (model \"crate\"): its weather key \"winter?rain\" ", 0), 0u);
  EXPECT_EQ(warnings[3].rfind("QM-PROP-06 prop_static #3 (model \"crate\"): its time key \"day?\" ", 0), 0u);
}

// The failed model is reported once, and all three of its entities are counted as left out. The
// crate between them is still placed.
TEST(PropScene, AModelThatFailsIsReportedOnceAndItsEntitiesLeftOut) {
  PropScene scene;
  std::vector<std::string> warnings;
  prop_scene_build(map_of({prop("nothing", "0 0 0"), prop("crate", "0 0 0"), prop("nothing", "1 0 0"),
                           prop("nothing", "2 0 0")}),
                   game_props(), &scene, &warnings);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0].rfind("QM-PROP-01 prop nothing ", 0), 0u) << warnings[0];
  EXPECT_EQ(scene.left_out, 3u);
  EXPECT_EQ(scene.names, std::vector<std::string>{"crate"});
  EXPECT_EQ(scene.placements.size(), 1u);

  // A source that hands back fewer textures than materials.
  warnings.clear();
  // The scene already holds the crate from the build above. After this build, models and images
  // are empty, so a build replaces the scene's earlier contents.
  prop_scene_build(map_of({prop("short", "0 0 0"), prop("short", "0 0 0")}), memory_source, &scene, &warnings);
  EXPECT_EQ(warnings, std::vector<std::string>{"QM-PROP-03 prop short: 1 textures for 2 materials"});
  EXPECT_EQ(scene.left_out, 2u);
  EXPECT_TRUE(scene.models.empty());
  EXPECT_TRUE(scene.images.empty());
}

// With both variants named "twin", asking for "twin" picks index 1, the later one. No variant key
// picks index 0. "Twin" fails because names are matched case for case.
TEST(PropScene, VariantsByNameTheLastEqualNameWins) {
  PropScene scene;
  std::vector<std::string> warnings;
  prop_scene_build(map_of({prop("twins", "0 0 0", {{"variant", "twin"}}), prop("twins", "0 0 0"),
                           prop("twins", "0 0 0", {{"variant", "Twin"}})}),
                   memory_source, &scene, &warnings);
  EXPECT_EQ(warnings, std::vector<std::string>{"QM-PROP-04 prop_static #3 (model \"twins\"): no variant \"Twin\""});
  ASSERT_EQ(scene.groups.size(), 2u);
  EXPECT_EQ(scene.groups[0].variant, 1u);
  EXPECT_EQ(scene.groups[1].variant, 0u);
  // Each group's variant has one submesh, so two groups add two draws.
  EXPECT_EQ(scene.draws.size(), 385u + 2u);
}

// Every entity past the cap gets the same line, even one that would be invalid, and adds one to
// left_out.
TEST(PropScene, MoreThanTheCapOfPlacementsIsLeftOut) {
  MapFile map = map_of({});
  for (int i = 0; i < 16384; ++i) map.entities.push_back(prop("crate", "0 0 0"));
  map.entities.push_back(prop("Bad", "0 0 0"));  // not valid, but past the cap all the same
  map.entities.push_back(prop("crate", "1 0 0"));
  PropScene scene;
  std::vector<std::string> warnings;
  prop_scene_build(map, game_props(), &scene, &warnings);
  const std::string line = "QM-PROP-04 more than 16384 prop_static entities: the rest are left out";
  EXPECT_EQ(warnings, (std::vector<std::string>{line, line}));
  EXPECT_EQ(scene.placements.size(), 16384u);
  EXPECT_EQ(scene.left_out, 2u);
  // Instances are 16384 placements plus the 385 fixed entries.
  EXPECT_EQ(scene.instances.size(), 16384u + 385u);
}

TEST(PropScene, ASagBendsAPrivateCopySharingTheTextures) {
  // A 2 x 2 grid of 128-unit cells around the fences, its far corner 40 down.
  const std::string sag = "-128 -128 128 3 3  0 0 0  0 0 0  0 0 40";
  PropScene scene;
  std::vector<std::string> warnings;
  // The two sagged fences share the same sag text yet still get one copy each. The unreadable "1 2
  // 3" warns and joins the plain fence's group.
  prop_scene_build(map_of({prop("fence", "0 0 0"), prop("fence", "10 0 0", {{"sag", sag}}),
                           prop("fence", "20 0 0", {{"sag", sag}}), prop("fence", "30 0 0", {{"sag", "1 2 3"}})}),
                   game_props(), &scene, &warnings);
  EXPECT_EQ(warnings, std::vector<std::string>{"QM-PROP-04 prop_static #4 (model \"fence\"): its sag can't be read "
                                               "(x0 y0 cell columns rows, then a drop or dx dy drop a point); drawn "
                                               "unbent"});
  ASSERT_EQ(scene.names, (std::vector<std::string>{"fence", "fence+sag", "fence+sag"}));
  // The copies add no images. Their materials point at the map fence's run starting at image 0.
  EXPECT_EQ(scene.first_image, (std::vector<uint32_t>{0, 0, 0}));
  EXPECT_EQ(scene.images.size(), scene.models[0].materials.size());
  ASSERT_EQ(scene.groups.size(), 3u);
  EXPECT_EQ(scene.groups[0].count, 2u);  // the plain one and the unreadable sag
  EXPECT_EQ(scene.groups[1].model, 1u);
  EXPECT_EQ(scene.groups[2].model, 2u);
  const float plain = scene.placements[scene.groups[0].first].radius;
  // The bent copy's radius is the plain one grown by 40, the grid's deepest drop.
  EXPECT_FLOAT_EQ(scene.placements[scene.groups[1].first].radius, plain + 40.0f);
  // The copy is bent where the fence stands; the map's own fence is not.
  bool moved = false;
  // Compares vertices index by index, so a copy keeps the original's vertex count and order.
  for (size_t v = 0; v < scene.models[0].vertices.size(); ++v) {
    if (scene.models[1].vertices[v].position.z < scene.models[0].vertices[v].position.z) moved = true;
  }
  EXPECT_TRUE(moved);
  EXPECT_EQ(scene.left_out, 0u);
}

// Loads the shipped jungle village map and expects every prop_static in it to be placed with no
// warnings.
TEST(PropScene, JungleVillagePlacesEveryProp) {
  std::ifstream file(resource_dir() + "maps/jungle_village.map", std::ios::binary);
  ASSERT_TRUE(file);
  std::stringstream text;
  text << file.rdbuf();
  MapFile map;
  std::string err;
  ASSERT_TRUE(parse_map(text.str(), &map, &err)) << err;
  size_t props = 0;
  for (const MapEntity& e : map.entities) props += e.value("classname") == "prop_static";
  ASSERT_GT(props, 0u);

  PropScene scene;
  std::vector<std::string> warnings;
  // Builds from the same props folder as the other tests, with 64 passed where they pass 16.
  prop_scene_build(map, prop_file_source(resource_dir() + "props/", 64), &scene, &warnings);
  EXPECT_TRUE(warnings.empty()) << warnings.front();
  EXPECT_EQ(scene.left_out, 0u);
  EXPECT_EQ(scene.placements.size(), props);
  // Draws again total the 385 fixed entries plus one per submesh of each group's variant.
  EXPECT_EQ(scene.draws.size(), 385u + group_submeshes(scene));
}

}  // namespace
}  // namespace qm::prop_scene_test
