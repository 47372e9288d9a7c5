// The self-test's settings, spawn-view and props checks: their verdict rules
// and visiting order on their own, and the checks themselves on the generated
// maps and small hand-made ones, on a real device without a window.
#include "diagnostics/backend_checks.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/platform.h"
#include "render/renderer.h"
#include "tests/gpu_fixture.h"

namespace qm::backend_checks_test {
namespace {

// A map that fails to parse records a non-fatal failure carrying the parser's message. The test
// then carries on with whatever `map` holds.
MapFile map_from_text(const std::string& text) {
  MapFile map;
  std::string err;
  EXPECT_TRUE(parse_map(text, &map, &err)) << err;
  return map;
}

MapFile map_from_file(const std::string& path) {
  // Binary mode hands the parser the file's bytes with no newline translation.
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return map_from_text(text.str());
}

// An axis-aligned brush of one texture, faces wound outwards.
std::string box(int x0, int y0, int z0, int x1, int y1, int z1, const char* texture) {
  // snprintf stops at the buffer's end rather than writing past it, so the 1024 bytes only have to
  // hold six faces of nine short integers and one texture name each. The trailing "0 0 0 1 1" on
  // each face is the Quake map layout's offset 0 0, rotation 0 and scale 1 1.
  char text[1024];
  std::snprintf(text, sizeof text,
                "{\n"
                "( %d %d %d ) ( %d %d %d ) ( %d %d %d ) %s 0 0 0 1 1\n"
                "( %d %d %d ) ( %d %d %d ) ( %d %d %d ) %s 0 0 0 1 1\n"
                "( %d %d %d ) ( %d %d %d ) ( %d %d %d ) %s 0 0 0 1 1\n"
                "( %d %d %d ) ( %d %d %d ) ( %d %d %d ) %s 0 0 0 1 1\n"
                "( %d %d %d ) ( %d %d %d ) ( %d %d %d ) %s 0 0 0 1 1\n"
                "( %d %d %d ) ( %d %d %d ) ( %d %d %d ) %s 0 0 0 1 1\n"
                "}\n",
                x0, y0, z1, x0, y1, z1, x1, y0, z1, texture,  // top
                x0, y0, z0, x1, y0, z0, x0, y1, z0, texture,  // bottom
                x0, y0, z0, x0, y0, z1, x1, y0, z0, texture,  // y0
                x1, y1, z0, x1, y1, z1, x0, y1, z0, texture,  // y1
                x0, y1, z0, x0, y1, z1, x0, y0, z0, texture,  // x0
                x1, y0, z0, x1, y0, z1, x1, y1, z0, texture); // x1
  return text;
}

// A 256-unit square of grass around the origin, its top at z 0, and the
// entities given.
std::string small_map(const std::string& entities) {
  // The worldspawn brace stays open until the grass brush is written, and only then closes. The
  // other entities follow as separate blocks. The grass spans x and y from -128 to 128, so
  // anything placed beyond 128 on either axis stands over nothing.
  return "{\n\"classname\" \"worldspawn\"\n" + box(-128, -128, -16, 128, 128, 0, "dev/grass") + "}\n" + entities;
}

// `more` is pasted in as it is before the closing brace. It must already be whole key-value lines,
// each ending in a newline.
std::string entity(const std::string& classname, const std::string& origin, const std::string& more = "") {
  return "{\n\"classname\" \"" + classname + "\"\n\"origin\" \"" + origin + "\"\n" + more + "}\n";
}

// `good` passes every rule. Each case changes one field of a copy, so a false verdict can only
// come from that field. Together the cases pin each threshold from both sides.
TEST(SettingsMeasures, Verdict) {
  SettingsMeasures good;
  good.msaa_samples = 4;
  good.msaa_comparable = true;
  good.msaa_change = 0.01f;
  good.gamma_gain = 0.1f;
  good.night_keeps = 0.4f;
  good.lamp_lift = 0.05f;
  good.sharpening = true;
  struct Case {
    const char* name;
    void (*edit)(SettingsMeasures&);
    bool pass;
  };
  // The rules these cases trace: above 1x, the change must lie strictly between 0.0005 and 0.2,
  // and 2x counts as above 1x. At 1x, the change must stay under 0.001. At any sample count the
  // pictures must be comparable. Night must keep under 0.6, the lamp must lift by more than 0.01,
  // gamma must gain more than 0.05, and a sharpening pass must exist.
  const Case cases[] = {
      {"all good", [](SettingsMeasures&) {}, true},
      {"4x change of exactly 0.0005", [](SettingsMeasures& m) { m.msaa_change = 0.0005f; }, false},
      {"4x change just above 0.0005", [](SettingsMeasures& m) { m.msaa_change = 0.00051f; }, true},
      {"4x change of exactly 0.2", [](SettingsMeasures& m) { m.msaa_change = 0.2f; }, false},
      {"4x change just below 0.2", [](SettingsMeasures& m) { m.msaa_change = 0.1999f; }, true},
      {"4x pictures not comparable", [](SettingsMeasures& m) { m.msaa_comparable = false; }, false},
      {"1x, unchanged", [](SettingsMeasures& m) { m.msaa_samples = 1, m.msaa_change = 0.0f; }, true},
      {"1x, below 0.1 %", [](SettingsMeasures& m) { m.msaa_samples = 1, m.msaa_change = 0.00099f; }, true},
      {"1x, 0.1 % changed", [](SettingsMeasures& m) { m.msaa_samples = 1, m.msaa_change = 0.001f; }, false},
      {"1x, pictures missing", [](SettingsMeasures& m) { m.msaa_samples = 1, m.msaa_comparable = false; }, false},
      {"2x keeps the 4x rule", [](SettingsMeasures& m) { m.msaa_samples = 2, m.msaa_change = 0.0004f; }, false},
      {"night keeps 0.6", [](SettingsMeasures& m) { m.night_keeps = 0.6f; }, false},
      {"night keeps 0.59", [](SettingsMeasures& m) { m.night_keeps = 0.59f; }, true},
      {"lamp lifts 0.01", [](SettingsMeasures& m) { m.lamp_lift = 0.01f; }, false},
      {"lamp lifts 0.011", [](SettingsMeasures& m) { m.lamp_lift = 0.011f; }, true},
      {"gamma gains 0.05", [](SettingsMeasures& m) { m.gamma_gain = 0.05f; }, false},
      {"no sharpening pass", [](SettingsMeasures& m) { m.sharpening = false; }, false},
  };
  for (const Case& c : cases) {
    // Starting again from `good` for each case keeps one case's edit from leaking into the next.
    SettingsMeasures m = good;
    c.edit(m);
    EXPECT_EQ(settings_measures_pass(m), c.pass) << c.name;
  }
}

// Only the first entity whose classname equals "info_player_start" exactly, case included, is
// used. If that first start's origin doesn't read, the result is the origin; the check does not
// fall through to a later start. With no start at all, the result is also the origin.
TEST(SpawnViewOrigin, FirstPlayerStartElseTheOrigin) {
  const struct {
    const char* name;
    std::string entities;
    Vec3 origin;
  } cases[] = {
      {"none", "", {0, 0, 0}},
      {"one", entity("info_player_start", "10 -20 36"), {10, -20, 36}},
      {"first of two", entity("info_player_start", "1 2 3") + entity("info_player_start", "4 5 6"), {1, 2, 3}},
      {"other classes first", entity("info_player_hider", "7 7 7") + entity("info_player_start", "4 5 6"), {4, 5, 6}},
      {"classname matched exactly", entity("info_player_start2", "7 7 7") + entity("Info_player_start", "8 8 8"),
       {0, 0, 0}},
      {"origin that doesn't read", entity("info_player_start", "x y z") + entity("info_player_start", "4 5 6"),
       {0, 0, 0}},
  };
  for (const auto& c : cases) {
    const Vec3 o = spawn_view_origin(map_from_text(small_map(c.entities)));
    // Exact float comparison works here because every expected coordinate is a small integer,
    // which a float holds exactly.
    EXPECT_EQ(o.x, c.origin.x) << c.name;
    EXPECT_EQ(o.y, c.origin.y) << c.name;
    EXPECT_EQ(o.z, c.origin.z) << c.name;
  }
}

// The table follows one rule. Up to 60 placed props, every prop is visited. Beyond that, the
// stride is placed / 60 rounded down, and 60 props are taken. For 1000: 1000 / 60 is 16, so 0, 16,
// ..., 59 × 16 = 944. For 119: the stride is still 1. At four views a prop, 60 props give the
// 240-view ceiling.
TEST(PropsVisitOrder, EveryPropUpTo60ElseEveryNth) {
  const auto range = [](size_t first, size_t count, size_t stride) {
    std::vector<size_t> v;
    for (size_t i = 0; i < count; ++i) v.push_back(first + i * stride);
    return v;
  };
  const struct {
    size_t placed;
    std::vector<size_t> order;
  } cases[] = {
      {0, {}},
      {1, {0}},
      {6, range(0, 6, 1)},  // all 24 views
      {60, range(0, 60, 1)},
      {61, range(0, 60, 1)},     // stride 1, cut at 240 views
      {119, range(0, 60, 1)},
      {120, range(0, 60, 2)},
      {1000, range(0, 60, 16)},  // every 16th: 0 .. 944, and 960 would pass 240 views
      {100000, range(0, 60, 1666)},
  };
  // Vectors compare element by element, so both the order and the length must match.
  for (const auto& c : cases) EXPECT_EQ(props_visit_order(c.placed), c.order) << c.placed;
}

TEST(MapHasProps, ByClassname) {
  EXPECT_FALSE(map_has_props(map_from_text(small_map(""))));
  // The classname is matched exactly, so "prop_static2" is not a prop.
  EXPECT_FALSE(map_has_props(map_from_text(small_map(entity("prop_static2", "0 0 0")))));
  EXPECT_TRUE(map_has_props(map_from_text(small_map(entity("info_player_start", "0 0 36") +
                                                    entity("prop_static", "0 0 0", "\"model\" \"fence\"\n")))));
}

// Each test gets a renderer brought up on the Vulkan backend over GpuTest's device. A fatal
// failure in SetUp skips the test body, while TearDown still runs.
class BackendChecksTest : public test::GpuTest {
 protected:
  void SetUp() override {
    GpuTest::SetUp();
    std::string err;
    ASSERT_TRUE(renderer_init_backend(renderer_, nullptr, RenderBackend::VULKAN, false, &err)) << err;
  }

  void TearDown() override {
    // Shutdown happens in the reverse order of SetUp: the renderer first, then GpuTest's own
    // teardown.
    renderer_shutdown(renderer_);
    GpuTest::TearDown();
  }

  // Runs one check and keeps what it printed.
  template <typename Check>
  bool printing(Check check, std::string* out) {
    // Only stdout is captured. Everything the check prints lands in `out`, and GetCapturedStdout
    // also ends the capture.
    testing::internal::CaptureStdout();
    const bool ok = check();
    *out = testing::internal::GetCapturedStdout();
    return ok;
  }

  Renderer renderer_;
};

TEST_F(BackendChecksTest, SettingsOnTheTestMap) {
  const MapFile test_map = map_from_file(resource_dir() + "maps/test.map");
  // Setting a non-zero request first shows that the check itself leaves `msaa_wanted` at 0
  // afterwards.
  renderer_.msaa_wanted = 2;  // whatever the shell asked for before
  std::string out;
  EXPECT_TRUE(printing([&] { return settings_check(renderer_, test_map, "vulkan"); }, &out)) << out;
  EXPECT_EQ(renderer_.msaa_wanted, 0);
  unsigned samples = 0;
  float change = 0, gamma = 0, keeps = 0, lift = 0;
  char pass[16] = {};
  // sscanf returns how many fields it converted. All six must read, or the line's wording has
  // changed. %15s leaves room for the terminator in `pass`.
  ASSERT_EQ(std::sscanf(out.c_str(),
                        "selftest: [vulkan] settings: MSAA %ux changes %f of the horizon view; gamma 2 brightens it by "
                        "%f; night keeps %f of its light, a lamp lifts it by %f; sharpening pass %15s",
                        &samples, &change, &gamma, &keeps, &lift, pass),
            6)
      << out;
  // The software driver offers 1x and 4x.
  EXPECT_EQ(samples, 4u);
  // These bounds are the same thresholds the Verdict test pins. The real measurements must land
  // inside them, not just make the check return true.
  EXPECT_GT(change, 0.0005f);
  EXPECT_LT(change, 0.2f);
  EXPECT_GT(gamma, 0.05f);
  EXPECT_LT(keeps, 0.6f);
  EXPECT_GT(lift, 0.01f);
  EXPECT_STREQ(pass, "built");
  EXPECT_EQ(out.back(), '\n');
  // The first newline being the last character means the check printed exactly one line.
  EXPECT_EQ(out.find('\n'), out.size() - 1) << "one line: " << out;
  // lines_starting counts the fixture's recorded lines with that prefix; all_lines shows them if
  // any appear.
  EXPECT_EQ(lines_starting("QM-REN-"), 0) << all_lines();
}

TEST_F(BackendChecksTest, SetUpFailuresSayWhy) {
  // A map of entities alone gives the world renderer nothing to draw.
  const MapFile bare = map_from_text("{\n\"classname\" \"worldspawn\"\n}\n" + entity("prop_static", "0 0 0"));
  std::string out;
  // Starting from 4 shows that `msaa_wanted` is reset to 0 even when setup fails. The message
  // reports MSAA 0 as well.
  renderer_.msaa_wanted = 4;
  EXPECT_FALSE(printing([&] { return settings_check(renderer_, bare, "vulkan"); }, &out));
  EXPECT_EQ(out, "selftest: [vulkan] settings: renderer setup failed (MSAA 0): map has no brushes to draw\n");
  EXPECT_EQ(renderer_.msaa_wanted, 0);

  // `out` is overwritten by each printing call. Each of the three checks words the same setup
  // failure in its own way.
  EXPECT_FALSE(printing([&] { return spawn_view_check(renderer_, {"bare", bare}, "vulkan"); }, &out));
  EXPECT_EQ(out, "selftest: [vulkan] map bare: FAIL map has no brushes to draw\n");

  EXPECT_FALSE(printing([&] { return props_check(renderer_, {"bare", bare}, "vulkan"); }, &out));
  EXPECT_EQ(out, "selftest: [vulkan] map bare props: renderer setup failed: map has no brushes to draw\n");
}

TEST_F(BackendChecksTest, EveryInstalledMapShowsGroundBelowItsStart) {
  int maps = 0;
  // The directory order is unspecified, but each map is checked on its own, so order doesn't
  // matter. test.map is skipped because it belongs to the settings check.
  for (const auto& file : std::filesystem::directory_iterator(resource_dir() + "maps/")) {
    const std::string name = file.path().stem().string();
    if (file.path().extension() != ".map" || name == "test") continue;
    ++maps;
    std::string out;
    EXPECT_TRUE(printing([&] { return spawn_view_check(renderer_, {name, map_from_file(file.path())}, "vulkan"); },
                         &out));
    EXPECT_EQ(out, "selftest: [vulkan] map " + name + ": OK\n");
  }
  // This guards against an empty or missing maps directory passing without checking anything.
  EXPECT_GT(maps, 0);
  EXPECT_EQ(lines_starting("QM-REN-"), 0) << all_lines();
}

// The grass ends at 128, so a start at x 1024 looks down into the void. In "nostart", the hider at
// 4096 is not a start, so the view falls back to the origin. In "second", the first start is the
// one in the void, which decides the result even though the second start is over grass.
TEST_F(BackendChecksTest, SpawnViewLooksDownFromTheStartOrTheOrigin) {
  const struct {
    const char* name;
    std::string entities;
    bool ok;
  } cases[] = {
      {"start", entity("info_player_start", "40 -40 36"), true},
      // No start: 17 units above the origin, over the grass.
      {"nostart", entity("info_player_hider", "4096 0 36"), true},
      // Past the grass's edge, looking down into the void.
      {"void", entity("info_player_start", "1024 0 36"), false},
      // Only the first start counts.
      {"second", entity("info_player_start", "1024 0 36") + entity("info_player_start", "0 0 36"), false},
  };
  for (const auto& c : cases) {
    std::string out;
    const InstalledMap map{c.name, map_from_text(small_map(c.entities))};
    EXPECT_EQ(printing([&] { return spawn_view_check(renderer_, map, "vulkan"); }, &out), c.ok) << c.name;
    // A map that loads and looks at nothing has no reason to give.
    EXPECT_EQ(out, std::string("selftest: [vulkan] map ") + c.name + (c.ok ? ": OK\n" : ": FAIL \n"));
  }
  EXPECT_EQ(lines_starting("QM-REN-"), 0) << all_lines();
}

// Each of the check's views draws the whole village, two frames for each of
// four sides of every prop: every eighth prop, each still among the
// village's own walls and roofs, takes a seventh of the frames. The
// self-test visits all of them on the installed game.
TEST_F(BackendChecksTest, JungleVillagePropsAreSeen) {
  MapFile village = map_from_file(resource_dir() + "maps/jungle_village.map");
  size_t props = 0;
  std::erase_if(village.entities,
                [&](const MapEntity& e) { return e.value("classname") == "prop_static" && props++ % 8 != 0; });
  // More than 40 props in the file means at least six survive the thinning.
  ASSERT_GT(props, 40u) << "the village's props";
  const InstalledMap map{"jungle_village", village};
  std::string out;
  EXPECT_TRUE(printing([&] { return props_check(renderer_, map, "vulkan"); }, &out)) << out;
  size_t placed = 0;
  int shown = 0, views = 0;
  char verdict[8] = {};
  ASSERT_EQ(std::sscanf(out.c_str(),
                        "selftest: [vulkan] map jungle_village props: %zu placed, %d of %d views show them: %7s",
                        &placed, &shown, &views, verdict),
            4)
      << out;
  EXPECT_GT(placed, 0u);
  // Four views per visited prop, following the same visit order the check uses.
  EXPECT_EQ(views, static_cast<int>(props_visit_order(placed).size()) * 4);
  // At least 10 views must show props, or all of them when there are fewer than 10. %7s fits
  // `verdict`'s 8 bytes.
  EXPECT_GE(shown, std::min(views, 10));
  EXPECT_STREQ(verdict, "OK");
  EXPECT_EQ(out.find('\n'), out.size() - 1) << out;
}

TEST_F(BackendChecksTest, SixPropsTakeAll24Views) {
  std::string props;
  const char* models[] = {"crate", "barrel", "rock", "signpost", "lantern", "fern"};
  for (int i = 0; i < 6; ++i) {
    const std::string model = std::string("\"model\" \"") + models[i] + "\"\n";
    // The six props sit at x -100, -60, -20, 20, 60 and 100 along y 0, all over the grass. The
    // start is at 0 -96 36.
    props += entity("prop_static", std::to_string(-100 + i * 40) + " 0 0", model);
  }
  const InstalledMap map{"six", map_from_text(small_map(entity("info_player_start", "0 -96 36") + props))};
  std::string out;
  EXPECT_TRUE(printing([&] { return props_check(renderer_, map, "vulkan"); }, &out)) << out;
  int shown = -1;
  // Six props: every one is visited, all 24 views taken, and 10 of them are enough.
  ASSERT_EQ(std::sscanf(out.c_str(), "selftest: [vulkan] map six props: 6 placed, %d of 24 views show them: OK",
                        &shown),
            1)
      << out;
  EXPECT_GE(shown, 10) << out;
  // The broader "QM-" prefix means no recorded line of any kind is allowed here, not just renderer
  // ones.
  EXPECT_EQ(lines_starting("QM-"), 0) << all_lines();
}

TEST_F(BackendChecksTest, PropsThatNeverLoadFail) {
  const InstalledMap map{"broken", map_from_text(small_map(
                                       entity("prop_static", "0 0 0", "\"model\" \"no_such_model\"\n") +
                                       entity("prop_static", "64 0 0", "\"model\" \"no_such_model_either\"\n")))};
  std::string out;
  EXPECT_FALSE(printing([&] { return props_check(renderer_, map, "vulkan"); }, &out));
  // Neither model loads, so nothing is placed. The visit order is empty, there are 0 views, and
  // the check fails.
  EXPECT_EQ(out, "selftest: [vulkan] map broken props: 0 placed, 0 of 0 views show them: FAIL\n");
}

}  // namespace
}  // namespace qm::backend_checks_test
