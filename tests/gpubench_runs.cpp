// The GPU benchmark as a person runs it: the real game program with
// --gpubench, no display, an empty user folder, on a copy of the build's
// resource folder whose Jungle Village is the small stand-in village of
// tests/maps (two starts, so a run takes ten views instead of fifty-two).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/program_runs.h"

namespace {

using namespace qm::test;

constexpr const char* LABELS[] = {"control: the same frame against itself",
                                  "shaders: before -> now (storm night, Hex, 32 lamps)",
                                  "the whole round: a plain day -> storm night with the Hex",
                                  "night: a plain day -> night with 32 lamps",
                                  "lamps: 16 -> 32 (storm night, Hex)",
                                  "the Hex: none -> a circle, half the map outside",
                                  "the storm's particles: none -> wind and rain",
                                  "particles out of view: sent -> cut"};

class GpubenchRun : public ProgramRun {
 protected:
  GpubenchRun() : ProgramRun("qm_gpubench_") {}

  // The copy with the stand-in village as Jungle Village.
  void village_copy() {
    copy_resources({"maps"});
    const std::string village = read_file(source_dir() + "/tests/maps/gpubench_village.map");
    ASSERT_FALSE(village.empty()) << "tests/maps/gpubench_village.map";
    write_file(resources() / "maps/jungle_village.map", village);
  }

  // The village with its two side starts made plain starts: no spawn views,
  // only the four corners. The eight comparisons then take 4 views' frames
  // instead of 10, which under the sanitizers was more than a minute.
  void corner_village_copy() {
    village_copy();
    std::string village = read_file(resources() / "maps/jungle_village.map");
    for (const std::string side : {"\"info_player_hider\"", "\"info_player_seeker\""}) {
      const size_t at = village.find(side);
      ASSERT_NE(at, std::string::npos) << side;
      village.replace(at, side.size(), "\"info_player_start\"");
    }
    write_file(resources() / "maps/jungle_village.map", village);
  }

  Outcome gpubench(const char* video_driver = nullptr, const std::vector<std::pair<std::string, std::string>>& env = {}) {
    return run_mode("--gpubench", true, video_driver, env);
  }

  // One line of the exact label with finite times above 0 on both sides.
  static void expect_comparison(const std::string& line, const char* label) {
    ASSERT_TRUE(has_prefix(line, std::string("gpubench: ") + label + " ")) << line;
    double a = 0.0;
    double b = 0.0;
    ASSERT_EQ(std::sscanf(line.c_str() + 68, " A %lf ms  B %lf ms", &a, &b), 2) << line;
    EXPECT_TRUE(std::isfinite(a) && a > 0.0) << line;
    EXPECT_TRUE(std::isfinite(b) && b > 0.0) << line;
  }

  static void expect_failure(const Outcome& run, const std::string& line_start) {
    EXPECT_EQ(run.status, 1) << run.text();
    ASSERT_EQ(run.out.size(), 1u) << run.text();
    EXPECT_TRUE(has_prefix(run.out[0], line_start)) << run.out[0];
    EXPECT_GT(run.out[0].size(), line_start.size()) << "the reason follows: " << run.out[0];
  }
};

// With the shipped shaders as side A, the shader comparison comes second:
// eight comparisons under the Vulkan line; OpenGL is passed over in silence.
// A map without side starts still times the four corner views.
TEST_F(GpubenchRun, ShippedShadersAsSideAAddTheShaderLineSecond) {
  corner_village_copy();
  const Outcome run = gpubench(nullptr, {{"QM_GPUBENCH_SHADERS_A", (resources() / "shaders").string()}});
  EXPECT_EQ(run.status, 0) << run.text();
  ASSERT_EQ(run.out.size(), 10u) << run.text();
  EXPECT_TRUE(has_prefix(run.out[0], "gpubench: [vulkan] Vulkan on llvmpipe")) << run.out[0];
  EXPECT_NE(run.out[0].find(", Jungle Village at 1920x1080, 4 views, 34 lamps, 1 air currents"), std::string::npos)
      << run.out[0];
  for (size_t i = 0; i < 8; ++i) expect_comparison(run.out[1 + i], LABELS[i]);
  EXPECT_EQ(run.out.back(), "GPUBENCH DONE");
  EXPECT_EQ(run.containing("[opengl]"), 0) << run.text();
  EXPECT_TRUE(user_folder_untouched());
}

TEST_F(GpubenchRun, SideAShadersThatDontLoadLeaveNoBackendTimed) {
  village_copy();
  fs::create_directories(root_ / "no_shaders");
  const Outcome run = gpubench(nullptr, {{"QM_GPUBENCH_SHADERS_A", (root_ / "no_shaders").string()}});
  EXPECT_EQ(run.status, 1) << run.text();
  ASSERT_EQ(run.out.size(), 2u) << run.text();
  EXPECT_TRUE(has_prefix(run.out[0], "gpubench: [vulkan] renderer setup failed: ")) << run.out[0];
  EXPECT_EQ(run.out[1], "GPUBENCH FAIL: no backend timed");
}

TEST_F(GpubenchRun, AJungleVillageThatDoesntLoadEndsTheRun) {
  const std::string start = "GPUBENCH FAIL: Jungle Village doesn't load: ";
  {
    copy_resources({"maps"});
    fs::remove(resources() / "maps/jungle_village.map");
    const Outcome run = gpubench();
    expect_failure(run, start);
    EXPECT_EQ(run.out.at(0), start + "couldn't read " + resources_text() + "maps/jungle_village.map");
  }
  {
    write_file(resources() / "maps/jungle_village.map", "{\n\"classname\" \"worldspawn\"\n");
    expect_failure(gpubench(), start);
  }
  {
    // Parses, but no world can be built from it: there is nowhere to start.
    write_file(resources() / "maps/jungle_village.map", "{\n\"classname\" \"worldspawn\"\n}\n");
    expect_failure(gpubench(), start);
  }
}

// A benchmark stopped from outside (a build server's time limit, Ctrl+C)
// ends at once with status 1 and says so, wherever it was.
TEST_F(GpubenchRun, ASignalEndsTheRunWithOneLine) {
  village_copy();
  double seconds = 0.0;
  const Outcome run =
      run_mode_interrupted("--gpubench", true, "gpubench: [vulkan] ", SIGTERM, std::chrono::seconds(30), &seconds);
  std::printf("[ info ] the benchmark ended %.2f s after SIGTERM\n", seconds);
  EXPECT_EQ(run.status, 1) << run.text();
  ASSERT_FALSE(run.out.empty());
  EXPECT_EQ(run.out.back(), "GPUBENCH INTERRUPTED: SIGTERM") << run.text();
  EXPECT_EQ(run.count("GPUBENCH "), 1) << run.text();
}

TEST_F(GpubenchRun, AVideoDriverThatDoesntStartEndsTheRunAtOnce) {
  village_copy();
  expect_failure(gpubench("bogus"), "GPUBENCH FAIL: SDL_Init: ");
}

}  // namespace
