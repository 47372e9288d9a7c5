// The per-frame prop lists: the frustum, which placements a view draws and
// how they become draws, and the dynamic and skinned adders' room rules.
#include "render/prop_cull.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

namespace qm::prop_cull_test {
namespace {

// A model of draw distance 1000 whose variant is a 6 x 8 x 0 box about its
// origin (bounding radius 5), drawn with two submeshes: a cut-out at 0.3 and
// a material with flag bit 1.
bool box_source(const std::string& name, PropModel* model, std::vector<PropImage>* images, std::string* err) {
  // Only the names "box" and "other" load, both as the same model; any other name fails and writes
  // its message to err, so a caller that passes a null err must only ask for one of these two
  // names.
  if (name != "box" && name != "other") {
    *err = "no " + name;
    return false;
  }
  model->draw_distance = 1000.0f;
  model->materials.resize(2);
  model->materials[0].flags = 1;
  model->materials[0].alpha_cutoff = 0.3f;
  model->materials[1].flags = 2;
  // Submesh 0 draws indices 0 to 2 and submesh 1 indices 3 to 5, three each, which is why later
  // draws expect first_index 0 or 3 and index_count 3.
  model->vertices.resize(3);
  model->indices = {0, 1, 2, 2, 1, 0};
  model->submeshes = {{0, 0, 3}, {1, 3, 3}};
  PropVariant variant;
  variant.name = "default";
  // The half-diagonal of this box is sqrt(3*3 + 4*4) = 5, the bounding radius: a box placed at x
  // 1005 has its near surface exactly at the draw distance of 1000.
  variant.bounds_min = {-3, -4, 0};
  variant.bounds_max = {3, 4, 0};
  variant.submesh_count = 2;
  model->variants = {variant};
  images->resize(2);
  return true;
}

// Extra pairs go after classname, model and origin, so a test can add keys such as weather or time
// to a placement.
MapEntity box_at(const std::string& model, const std::string& origin, std::vector<std::pair<std::string, std::string>> extra = {}) {
  MapEntity e;
  e.pairs = {{"classname", "prop_static"}, {"model", model}, {"origin", origin}};
  for (auto& kv : extra) e.pairs.push_back(std::move(kv));
  return e;
}

PropScene scene_of(std::vector<MapEntity> props) {
  MapFile map;
  map.entities = std::move(props);
  PropScene scene;
  std::vector<std::string> warnings;
  prop_scene_build(map, box_source, &scene, &warnings);
  // The streamed message is only evaluated when the check fails, so front() is reached only when
  // there is at least one warning.
  EXPECT_TRUE(warnings.empty()) << warnings.front();
  return scene;
}

// A camera at the origin looking along +x with z up, 90 degrees wide and
// high, depth 0 at 1 unit and 1 at 100000, in the GPU's column-major layout.
PropView view_along_x() {
  // Depth is f(x - n) / ((f - n) x): at x = 1 it gives 0 and at x = 100000 it gives 1.
  const float n = 1.0f, f = 100000.0f;
  PropView view;
  float m[4][4] = {};          // [row][column]
  m[0][1] = -1.0f;             // clip x: -y (right is -y)
  m[1][2] = 1.0f;              // clip y: z
  m[2][0] = f / (f - n);       // clip z
  m[2][3] = -f * n / (f - n);
  m[3][0] = 1.0f;              // clip w: x
  for (int r = 0; r < 4; ++r) {
    // Writing m[r][c] at 4c + r stores each column's four values together.
    for (int c = 0; c < 4; ++c) view.view_proj[4 * c + r] = m[r][c];
  }
  return view;
}

TEST(PropFrustum, PlanesAndTheSphereTest) {
  // With the identity, clip space is world space: x and y in -1..1, z in 0..1.
  const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  // Each plane is (a, b, c, d) with a point inside when ax + by + cz + d is not negative: the
  // first plane keeps x at least -1, the fifth keeps z at least 0, the sixth keeps z at most 1.
  const PropFrustum f = prop_frustum(identity);
  const float want[6][4] = {{1, 0, 0, 1}, {-1, 0, 0, 1}, {0, 1, 0, 1}, {0, -1, 0, 1}, {0, 0, 1, 0}, {0, 0, -1, 1}};
  for (int p = 0; p < 6; ++p) {
    for (int c = 0; c < 4; ++c) EXPECT_EQ(f.planes[p][c], want[p][c]) << p << " " << c;
  }
  struct Case {
    Vec3 centre;
    float radius;
    bool seen;
  };
  // A sphere counts as seen while its centre lies no further than its radius outside every plane:
  // at x = -1.5 the first plane gives -0.5, so radius 0.5 touches and 0.49 misses; at z = -0.25
  // radius 0.25 touches and 0.2 misses.
  const Case cases[] = {
      {{0, 0, 0.5f}, 0, true},      {{-1.5f, 0, 0.5f}, 0.5f, true},  // touching from outside
      {{-1.5f, 0, 0.5f}, 0.49f, false}, {{0, 1.2f, 0.5f}, 0.1f, false}, {{0, 0, -0.25f}, 0.25f, true},
      {{0, 0, -0.25f}, 0.2f, false}, {{0, 0, 1.5f}, 0.2f, false},     {{5, 5, 5}, 100, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(prop_frustum_sees(f, c.centre, c.radius), c.seen)
        << c.centre.x << " " << c.centre.y << " " << c.centre.z << " r " << c.radius;
  }

  // Planes are normalised; a plane with no direction stays as it is.
  PropView view = view_along_x();
  // The left plane is clip w plus clip x, that is x - y, so (1, -1, 0, 0) normalises to (0.707,
  // -0.707).
  const PropFrustum g = prop_frustum(view.view_proj);
  EXPECT_NEAR(g.planes[0][0], std::sqrt(0.5f), 1e-6f);
  EXPECT_NEAR(g.planes[0][1], -std::sqrt(0.5f), 1e-6f);
  const float zero[16] = {};
  // Every plane of the all-zero matrix is all zeros and gives 0 for any point, which is not below
  // a radius of 0, so even a point far away is seen.
  const PropFrustum z = prop_frustum(zero);
  EXPECT_TRUE(prop_frustum_sees(z, {1e9f, 0, 0}, 0));
}

TEST(PropCull, WeatherTimeAndDistanceDecideWhatIsDrawn) {
  struct Case {
    const char* what;
    MapEntity prop;
    float distance_scale;
    uint8_t weather, time;
    bool drawn;
  };
  // As traced here, a winter-only prop shows for weather 4 but not 8, and a night-only prop for
  // time 2 but not 1; the draw distance scales with distance_scale, so 2005 minus the radius 5
  // fits 2000 at scale 2, while 600 minus 5 exceeds 500 at scale 0.5.
  const Case cases[] = {
      {"in front", box_at("box", "100 0 0"), 1, 1, 1, true},
      {"behind", box_at("box", "-100 0 0"), 1, 1, 1, false},
      {"every weather", box_at("box", "100 0 0"), 1, 8, 2, true},
      {"winter only, in winter", box_at("box", "100 0 0", {{"weather", "winter"}}), 1, 4, 1, true},
      {"winter only, in rain", box_at("box", "100 0 0", {{"weather", "winter"}}), 1, 8, 1, false},
      {"night only, by day", box_at("box", "100 0 0", {{"time", "night"}}), 1, 1, 1, false},
      {"night only, at night", box_at("box", "100 0 0", {{"time", "night"}}), 1, 1, 2, true},
      {"surface at the draw distance", box_at("box", "1005 0 0"), 1, 1, 1, true},
      {"a hair further", box_at("box", "1005.0001 0 0"), 1, 1, 1, false},
      {"twice the distance", box_at("box", "2005 0 0"), 2, 1, 1, true},
      {"past twice the distance", box_at("box", "2006 0 0"), 2, 1, 1, false},
      {"half the distance", box_at("box", "600 0 0"), 0.5f, 1, 1, false},
  };
  for (const Case& c : cases) {
    PropScene scene = scene_of({c.prop});
    PropView view = view_along_x();
    view.distance_scale = c.distance_scale;
    view.weather = c.weather;
    view.time = c.time;
    // Joint and skinned-draw counts are set before the cull so the check below shows that culling
    // starts them from zero again.
    scene.joint_count = 5;
    scene.skin_draw_count = 1;
    prop_scene_cull(&scene, view);
    EXPECT_EQ(scene.instance_count, c.drawn ? 1u : 0u) << c.what;
    // A drawn box yields two draws, one for each of its two submeshes.
    EXPECT_EQ(scene.draw_count, c.drawn ? 2u : 0u) << c.what;
    EXPECT_EQ(scene.joint_count + scene.skin_draw_count, 0u) << c.what;
  }
}

TEST(PropCull, OneDrawPerSubmeshOfEachVisibleGroup) {
  // Four placements lie in front of the camera: box at x 100, 200 and 50, and other at 100; box at
  // -100 and other at -50 are behind it.
  PropScene scene = scene_of({box_at("box", "100 0 0"), box_at("other", "100 0 0"), box_at("box", "-100 0 0"),
                              box_at("other", "-50 0 0"), box_at("box", "200 10 0"), box_at("box", "50 0 0")});
  ASSERT_EQ(scene.groups.size(), 2u);
  prop_scene_cull(&scene, view_along_x());
  ASSERT_EQ(scene.instance_count, 4u);
  ASSERT_EQ(scene.draw_count, 4u);
  // Box's three visible placements in map order, then other's one.
  const float xs[] = {100, 200, 50, 100};
  // m[3] holds each placement's x, as the expected values show.
  for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(scene.instances[i].m[3], xs[i]) << i;
  struct Want {
    uint32_t model, first_index, image, first_instance, instance_count;
    float cutoff, flag1;
  };
  // Image numbers run on across models, box using 0 and 1 and other 2 and 3; other's draws start
  // at instance 3 because box's three instances come first.
  const Want want[] = {{0, 0, 0, 0, 3, 0.3f, 0}, {0, 3, 1, 0, 3, 0, 1}, {1, 0, 2, 3, 1, 0.3f, 0}, {1, 3, 3, 3, 1, 0, 1}};
  for (uint32_t d = 0; d < 4; ++d) {
    const PropDraw& draw = scene.draws[d];
    EXPECT_EQ(draw.model, want[d].model) << d;
    EXPECT_EQ(draw.first_index, want[d].first_index) << d;
    EXPECT_EQ(draw.index_count, 3u) << d;
    EXPECT_EQ(draw.image, want[d].image) << d;
    EXPECT_EQ(draw.first_instance, want[d].first_instance) << d;
    EXPECT_EQ(draw.instance_count, want[d].instance_count) << d;
    EXPECT_EQ(draw.alpha_cutoff, want[d].cutoff) << d;
    EXPECT_EQ(draw.flag1, want[d].flag1) << d;
  }

  // Groups with nothing in view write no draw.
  PropView view = view_along_x();
  for (float& v : view.view_proj) v = -v;  // w turns negative in front: all of it now lies behind
  prop_scene_cull(&scene, view);
  EXPECT_EQ(scene.instance_count, 0u);
  EXPECT_EQ(scene.draw_count, 0u);

  // A fresh cull refills the lists so that clearing the frame is seen to zero all four counts, not
  // just ones already at zero.
  prop_scene_cull(&scene, view_along_x());
  prop_scene_clear_frame(&scene);
  EXPECT_EQ(scene.instance_count + scene.draw_count + scene.joint_count + scene.skin_draw_count, 0u);
}

TEST(PropCull, DynamicInstancesFillWhatRoomIsLeft) {
  PropScene scene = scene_of({box_at("box", "100 0 0")});
  // The instance list has 386 slots, the room that the dynamic adder checks against below.
  ASSERT_EQ(scene.instances.size(), 386u);
  std::vector<PropInstance> bodies(40);
  for (uint32_t n = 0; n < 40; ++n) bodies[n].m[3] = static_cast<float>(n);

  prop_scene_cull(&scene, view_along_x());
  // The culled box takes instance 0 and draws 0 and 1, so the three bodies take instances 1 to 3
  // and draws 2 and 3, and instance 3 holds body 2 with x 2.
  prop_scene_add_dynamic(&scene, 0, 0, bodies.data(), 3);
  EXPECT_EQ(scene.instance_count, 4u);
  ASSERT_EQ(scene.draw_count, 4u);
  EXPECT_EQ(scene.draws[2].first_instance, 1u);
  EXPECT_EQ(scene.draws[3].instance_count, 3u);
  EXPECT_EQ(scene.instances[3].m[3], 2.0f);

  // 40 transforms into 10 free slots: the first 10 are drawn.
  scene.instance_count = 376;
  scene.draw_count = 0;
  prop_scene_add_dynamic(&scene, 0, 0, bodies.data(), 40);
  EXPECT_EQ(scene.instance_count, 386u);
  ASSERT_EQ(scene.draw_count, 2u);
  EXPECT_EQ(scene.draws[0].first_instance, 376u);
  EXPECT_EQ(scene.draws[0].instance_count, 10u);
  EXPECT_EQ(scene.instances[385].m[3], 9.0f);

  struct Case {
    const char* what;
    uint32_t model, variant, count, instance_count, draw_count;
  };
  // Each case leaves both counts as they were; with 386 draws only one draw slot remains, too few
  // for the model's two submeshes, and nothing is added rather than half of it.
  const Case nothing[] = {
      {"no such model", 1, 0, 5, 0, 0},         {"no such variant", 0, 1, 5, 0, 0},
      {"no transforms", 0, 0, 0, 0, 0},         {"instances full", 0, 0, 5, 386, 0},
      {"one draw slot left", 0, 0, 5, 0, 386},
  };
  for (const Case& c : nothing) {
    scene.instance_count = c.instance_count;
    scene.draw_count = c.draw_count;
    prop_scene_add_dynamic(&scene, c.model, c.variant, bodies.data(), c.count);
    EXPECT_EQ(scene.instance_count, c.instance_count) << c.what;
    EXPECT_EQ(scene.draw_count, c.draw_count) << c.what;
  }
}

TEST(PropCull, SkinnedBodiesTakeRoomForSixtyFourJoints) {
  PropScene scene;
  PropModel character;
  // The null err is never written because "box" loads; the images are cleared so scene.images
  // starts empty and only add_model fills it.
  box_source("box", &character, &scene.images, nullptr);
  scene.images.clear();
  PropModel rigid = character;
  // A skin entry for each vertex is what separates the skinned model from its rigid copy, which
  // was taken before and is refused below as "no skin".
  character.skin.resize(character.vertices.size());
  const uint32_t rigid_index = prop_scene_add_model(&scene, "rigid", rigid, std::vector<PropImage>(2));
  const uint32_t skinned = prop_scene_add_model(&scene, "character", character, std::vector<PropImage>(2));
  std::vector<PropInstance> joints(65);
  joints[0].m[3] = 7.0f;

  // One body with one joint yields two skinned draws, one per submesh; the second uses image 3
  // because the rigid model's images are numbered 0 and 1 first.
  prop_scene_add_skinned(&scene, skinned, joints.data(), 1);
  EXPECT_EQ(scene.joint_count, 1u);
  ASSERT_EQ(scene.skin_draw_count, 2u);
  EXPECT_EQ(scene.joints[0].m[3], 7.0f);
  EXPECT_EQ(scene.skin_draws[1].model, skinned);
  EXPECT_EQ(scene.skin_draws[1].first_index, 3u);
  EXPECT_EQ(scene.skin_draws[1].index_count, 3u);
  EXPECT_EQ(scene.skin_draws[1].image, 3u);
  EXPECT_EQ(scene.skin_draws[1].first_joint, 0u);

  // The second body starts at joint 1, after the first body's single joint, and its draws follow
  // as 2 and 3.
  prop_scene_add_skinned(&scene, skinned, joints.data(), 64);
  EXPECT_EQ(scene.joint_count, 65u);
  EXPECT_EQ(scene.skin_draws[3].first_joint, 1u);

  struct Case {
    const char* what;
    uint32_t model, joints, joint_count, skin_draw_count;
    bool added;
  };
  // Each body needs room for 64 joints whatever its count: with 63 free even a one-joint body is
  // refused, with exactly 64 free it is added; likewise it needs two free skinned draws.
  const Case cases[] = {
      {"65 joints", skinned, 65, 0, 0, false},
      {"no joints", skinned, 0, 0, 0, false},
      {"no skin", rigid_index, 10, 0, 0, false},
      {"no such model", 9, 10, 0, 0, false},
      {"room for 64 but one", skinned, 1, 14784 - 63, 0, false},
      {"room for exactly 64", skinned, 1, 14784 - 64, 0, true},
      {"one skinned draw left", skinned, 1, 0, 1167, false},
      {"two skinned draws left", skinned, 1, 0, 1166, true},
  };
  for (const Case& c : cases) {
    scene.joint_count = c.joint_count;
    scene.skin_draw_count = c.skin_draw_count;
    prop_scene_add_skinned(&scene, c.model, joints.data(), c.joints);
    // Counts grow by the joints and two draws only when the body is added, and stay as set
    // otherwise.
    EXPECT_EQ(scene.joint_count, c.joint_count + (c.added ? c.joints : 0)) << c.what;
    EXPECT_EQ(scene.skin_draw_count, c.skin_draw_count + (c.added ? 2u : 0u)) << c.what;
  }
}

}  // namespace
}  // namespace qm::prop_cull_test
