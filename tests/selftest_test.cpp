// The self-test driver's backend loop and verdict on a real device without a
// window, and its glyph scan. The front checks read the resource folder the
// program was started with, so they are tested over the real program with
// resource folders of their own (selftest_runs.cpp).
#include "diagnostics/selftest.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "tests/gpu_fixture.h"
#include "tests/program_runs.h"

namespace qm::selftest_test {
namespace {

using test::has_prefix;
using test::lines_of;
using test::printed;

MapFile map_from_text(const std::string& text) {
  MapFile map;
  std::string err;
  EXPECT_TRUE(parse_map(text, &map, &err)) << err;
  return map;
}

// A 256-unit square of grass with its top at z 0 and a player start on it:
// its spawn view sees ground, and nothing of the test map's views is there.
MapFile grass_square() {
  return map_from_text(
      "{\n\"classname\" \"worldspawn\"\n{\n"
      "( -128 -128 0 ) ( -128 128 0 ) ( 128 -128 0 ) dev/grass 0 0 0 1 1\n"
      "( -128 -128 -16 ) ( 128 -128 -16 ) ( -128 128 -16 ) dev/grass 0 0 0 1 1\n"
      "( -128 -128 -16 ) ( -128 -128 0 ) ( 128 -128 -16 ) dev/grass 0 0 0 1 1\n"
      "( 128 128 -16 ) ( 128 128 0 ) ( -128 128 -16 ) dev/grass 0 0 0 1 1\n"
      "( -128 128 -16 ) ( -128 128 0 ) ( -128 -128 -16 ) dev/grass 0 0 0 1 1\n"
      "( 128 -128 -16 ) ( 128 -128 0 ) ( 128 128 -16 ) dev/grass 0 0 0 1 1\n"
      "}\n}\n"
      "{\n\"classname\" \"info_player_start\"\n\"origin\" \"0 0 36\"\n}\n");
}

TEST(SelftestGlyphScan, EveryMissingGlyphHasItsLineAndTheScanCompletes) {
  std::vector<uint32_t> asked;
  const std::set<uint16_t> missing = {0x1E9E, 0x0410, 0x044F};
  bool ok = true;
  const std::string out = printed([&] {
    ok = selftest_glyph_scan([&](uint16_t code) {
      asked.push_back(code);
      return missing.count(code) == 0;
    });
  });
  EXPECT_FALSE(ok);
  EXPECT_EQ(out,
            "QM-LOC-02 missing font glyph U+1E9E\n"
            "QM-LOC-02 missing font glyph U+0410\n"
            "QM-LOC-02 missing font glyph U+044F\n");
  // The table in order, then the 64 Cyrillic letters in ascending order.
  ASSERT_EQ(asked.size(), SELFTEST_GLYPHS + 64);
  EXPECT_EQ(asked.front(), 0x00C7u);
  EXPECT_EQ(asked[SELFTEST_GLYPHS - 1], 0x021Bu);
  for (uint32_t i = 0; i < 64; ++i) EXPECT_EQ(asked[SELFTEST_GLYPHS + i], 0x0410u + i);

  EXPECT_EQ(printed([&] { ok = selftest_glyph_scan([](uint16_t) { return true; }); }), "");
  EXPECT_TRUE(ok);
}

TEST(SelftestVerdict, PassesOnlyWithTheFrontChecksAndAPassingBackendAndNoneFailing) {
  const struct {
    bool front;
    BackendTally tally;
    int status;
    const char* out;
  } cases[] = {
      {true, {1, 0}, 0, "SELFTEST OK\n"},
      {true, {2, 0}, 0, "SELFTEST OK\n"},
      {true, {1, 1}, 1, "SELFTEST FAIL\n"},
      {true, {0, 1}, 1, "selftest: no graphics backend works on this machine\nSELFTEST FAIL\n"},
      {true, {0, 0}, 1, "selftest: no graphics backend works on this machine\nSELFTEST FAIL\n"},
      // Front failures never tried a backend: nothing to blame on the GPU.
      {false, {0, 0}, 1, "SELFTEST FAIL\n"},
      {false, {1, 0}, 1, "SELFTEST FAIL\n"},
  };
  for (const auto& c : cases) {
    int status = -1;
    EXPECT_EQ(printed([&] { status = selftest_verdict(c.front, c.tally); }), c.out)
        << c.front << " " << c.tally.passed << " " << c.tally.failed;
    EXPECT_EQ(status, c.status);
  }
}

class SelftestBackendsTest : public test::GpuTest {};

// Metal and Direct3D 12 have no driver on this platform: each says so with
// the platform's reason and counts neither way; Vulkan alone decides.
TEST_F(SelftestBackendsTest, BackendsThatDontStartAreNotAvailableAndNeverPass) {
  SelftestMaps maps;
  maps.installed.push_back({"grass", grass_square()});
  const RenderBackend order[] = {RenderBackend::METAL, RenderBackend::D3D12, RenderBackend::VULKAN};
  BackendTally tally;
  int status = -1;
  const std::vector<std::string> out = lines_of(printed([&] {
    tally = selftest_backends(order, maps);
    status = selftest_verdict(true, tally);
  }));
  EXPECT_EQ(tally.passed, 1);
  EXPECT_EQ(tally.failed, 0);
  EXPECT_EQ(status, 0);
  ASSERT_EQ(out.size(), 6u) << testing::PrintToString(out);
  for (int i = 0; i < 2; ++i) {
    const std::string tag = i == 0 ? "metal" : "d3d12";
    EXPECT_TRUE(has_prefix(out[i], "selftest: [" + tag + "] not available on this machine: ")) << out[i];
    // SDL's own words about the missing driver follow ours.
    EXPECT_NE(out[i].find("(SDL: "), std::string::npos) << out[i];
  }
  EXPECT_TRUE(has_prefix(out[2], "selftest: [vulkan] Vulkan on ")) << out[2];
  EXPECT_EQ(out[3], "selftest: [vulkan] map grass: OK");
  EXPECT_EQ(out[4], "selftest: [vulkan] OK");
  EXPECT_EQ(out[5], "SELFTEST OK");

  const RenderBackend none[] = {RenderBackend::METAL, RenderBackend::D3D12};
  const std::vector<std::string> failed = lines_of(printed([&] {
    tally = selftest_backends(none, maps);
    status = selftest_verdict(true, tally);
  }));
  EXPECT_EQ(tally.passed, 0);
  EXPECT_EQ(tally.failed, 0);
  EXPECT_EQ(status, 1);
  ASSERT_EQ(failed.size(), 4u) << testing::PrintToString(failed);
  EXPECT_EQ(failed[2], "selftest: no graphics backend works on this machine");
  EXPECT_EQ(failed[3], "SELFTEST FAIL");
}

// A test map whose views show nothing the world check looks for: the
// backend is shut down, reported and counted as failed, and the map views
// are skipped, so another backend passing can't turn the run into a pass.
TEST_F(SelftestBackendsTest, AFailedWorldCheckFailsTheBackend) {
  SelftestMaps maps;
  maps.test_read = true;
  maps.test_map = grass_square();
  maps.installed.push_back({"grass", grass_square()});
  const RenderBackend order[] = {RenderBackend::VULKAN};
  BackendTally tally;
  int status = -1;
  const std::vector<std::string> out = lines_of(printed([&] {
    tally = selftest_backends(order, maps);
    status = selftest_verdict(true, tally);
  }));
  EXPECT_EQ(tally.passed, 0);
  EXPECT_EQ(tally.failed, 1);
  EXPECT_EQ(status, 1);
  ASSERT_GE(out.size(), 3u);
  EXPECT_EQ(out[out.size() - 3], "selftest: [vulkan] FAIL");
  EXPECT_EQ(out[out.size() - 2], "selftest: no graphics backend works on this machine");
  EXPECT_EQ(out.back(), "SELFTEST FAIL");
  for (const std::string& line : out) {
    EXPECT_FALSE(has_prefix(line, "selftest: [vulkan] map ")) << line;
    EXPECT_FALSE(has_prefix(line, "selftest: [vulkan] settings")) << line;
  }
  // The device was given back: the backend starts again.
  const RenderBackend again[] = {RenderBackend::VULKAN};
  SelftestMaps plain;
  plain.installed.push_back({"grass", grass_square()});
  printed([&] { tally = selftest_backends(again, plain); });
  EXPECT_EQ(tally.passed, 1);
}

}  // namespace
}  // namespace qm::selftest_test
