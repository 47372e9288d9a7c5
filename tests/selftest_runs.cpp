// The self-test as players and build servers run it: the real game program
// with --selftest, no display, an empty user folder, and either the build's
// own resource folder or a copy of it with one thing changed.
#include <gtest/gtest.h>
#include <stb_image_write.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/program_runs.h"

namespace {

using namespace qm::test;

void append_png(void* context, void* data, int size) {
  static_cast<std::string*>(context)->append(static_cast<const char*>(data), static_cast<size_t>(size));
}

std::string png(int width, int height) {
  std::vector<uint8_t> grey(static_cast<size_t>(width) * static_cast<size_t>(height), 128);
  std::string out;
  stbi_write_png_to_func(append_png, &out, width, height, 1, grey.data(), width);
  return out;
}

// A 512-unit square of grass with a player start and three props on it.
constexpr const char* YARD_MAP = R"({
"classname" "worldspawn"
{
( -256 -256 0 ) ( -256 256 0 ) ( 256 -256 0 ) dev/grass 0 0 0 1 1
( -256 -256 -16 ) ( 256 -256 -16 ) ( -256 256 -16 ) dev/grass 0 0 0 1 1
( -256 -256 -16 ) ( -256 -256 0 ) ( 256 -256 -16 ) dev/grass 0 0 0 1 1
( 256 256 -16 ) ( 256 256 0 ) ( -256 256 -16 ) dev/grass 0 0 0 1 1
( -256 256 -16 ) ( -256 256 0 ) ( -256 -256 -16 ) dev/grass 0 0 0 1 1
( 256 -256 -16 ) ( 256 -256 0 ) ( 256 256 -16 ) dev/grass 0 0 0 1 1
}
}
{
"classname" "info_player_start"
"origin" "0 -96 36"
}
{
"classname" "prop_static"
"origin" "-80 0 0"
"model" "crate"
}
{
"classname" "prop_static"
"origin" "0 0 0"
"model" "barrel"
}
{
"classname" "prop_static"
"origin" "80 0 0"
"model" "rock"
}
)";

constexpr const char* FONT_LINE_START =
    "selftest: English/Turkish/Russian/German/French/Italian/Spanish (Spain)/Portuguese (Portugal)/Spanish "
    "(Mexico)/Polish/Romanian/Portuguese (Brazil) font ";

class SelftestRun : public ProgramRun {
 protected:
  SelftestRun() : ProgramRun("qm_selftest_") {}

  // Runs the game program with --selftest and no display. With `copy` the
  // copied resource folder is used, else the build's own.
  Outcome selftest(bool copy, const char* video_driver = nullptr) { return run_mode("--selftest", copy, video_driver); }

  // Front failures stop the run before any backend is tried.
  static void expect_front_failure(const Outcome& run) {
    EXPECT_EQ(run.status, 1) << run.text();
    EXPECT_EQ(run.count("selftest: ["), 0) << run.text();
    EXPECT_FALSE(run.has("selftest: no graphics backend works on this machine")) << run.text();
    ASSERT_FALSE(run.out.empty());
    EXPECT_EQ(run.out.back(), "SELFTEST FAIL");
  }
};

// What a build server runs: the build's own data, passing on Vulkan, with
// OpenGL not there on Linux and never counted as a pass.
TEST_F(SelftestRun, TheBuildPassesHeadless) {
  const Outcome run = selftest(false);
  const std::string all = run.text();
  EXPECT_EQ(run.status, 0) << all;
  ASSERT_FALSE(run.out.empty());
  EXPECT_EQ(run.out.back(), "SELFTEST OK") << all;
  EXPECT_EQ(run.out.front(), "selftest: configs loaded, 0 problem(s)") << all;
  EXPECT_TRUE(run.has(std::string(FONT_LINE_START) + "OK")) << all;
  EXPECT_TRUE(run.has("selftest: portraits: 4 of 4 good")) << all;
  EXPECT_EQ(run.count("selftest: [vulkan] Vulkan on llvmpipe"), 1) << all;
  EXPECT_TRUE(run.has("selftest: [vulkan] OK")) << all;
  EXPECT_EQ(run.count("selftest: [opengl] not available on this machine: "), 1) << all;
  EXPECT_EQ(run.count("selftest: [opengl] OK"), 0) << all;
  EXPECT_EQ(run.containing("FAIL"), 0) << all;
  // Every check of the backend had its say.
  for (const char* line : {"selftest: [vulkan] world non-sky pixels: ", "selftest: [vulkan] grass brightness",
                           "selftest: [vulkan] third-person body covers", "selftest: [vulkan] character ",
                           "selftest: [vulkan] wildlife: ", "selftest: [vulkan] items in hands: ",
                           "selftest: [vulkan] cursed models cover: ", "selftest: [vulkan] smoke covers ",
                           "selftest: [vulkan] settings: ", "selftest: [vulkan] map jungle_village: OK",
                           "selftest: [vulkan] map jungle_village props: "}) {
    EXPECT_GE(run.count(line), 1) << line << "\n" << all;
  }
  EXPECT_EQ(run.count("selftest: [vulkan] map test"), 0) << "the test map is no map to play\n" << all;
  EXPECT_TRUE(user_folder_untouched());
}

// Ctrl+C during the backend checks ends the self-test at once with status
// 1 and one line saying so.
TEST_F(SelftestRun, ASignalEndsTheRunWithOneLine) {
  double seconds = 0.0;
  const Outcome run =
      run_mode_interrupted("--selftest", false, "selftest: [vulkan] ", SIGINT, std::chrono::seconds(30), &seconds);
  std::printf("[ info ] the self-test ended %.2f s after SIGINT\n", seconds);
  EXPECT_EQ(run.status, 1) << run.text();
  ASSERT_FALSE(run.out.empty());
  EXPECT_EQ(run.out.back(), "SELFTEST INTERRUPTED: SIGINT") << run.text();
  EXPECT_EQ(run.containing("SELFTEST OK"), 0) << run.text();
}

TEST_F(SelftestRun, AVideoDriverThatDoesntStartEndsTheRunAtOnce) {
  const Outcome run = selftest(false, "bogus");
  EXPECT_EQ(run.status, 1);
  ASSERT_EQ(run.out.size(), 1u) << run.text();
  EXPECT_TRUE(has_prefix(run.out[0], "SELFTEST FAIL: SDL_Init: ")) << run.out[0];
  EXPECT_GT(run.out[0].size(), std::string("SELFTEST FAIL: SDL_Init: ").size());
}

TEST_F(SelftestRun, UnknownCommandsInAPresetAreProblems) {
  copy_resources({"config"});
  // Two unknown names on one line count once each: they are two console lines.
  write_file(resources() / "config/presets/kz.cfg", "mp_mode kz\nfrobnicate 1; wobble\nmp_practice 1\n");
  const Outcome run = selftest(true);
  EXPECT_TRUE(run.has("selftest: config problem: Unknown command: frobnicate")) << run.text();
  EXPECT_TRUE(run.has("selftest: config problem: Unknown command: wobble")) << run.text();
  EXPECT_EQ(run.count("selftest: config problem: "), 2) << run.text();
  EXPECT_TRUE(run.has("selftest: configs loaded, 2 problem(s)")) << run.text();
  EXPECT_TRUE(run.has(std::string(FONT_LINE_START) + "OK")) << run.text();
  expect_front_failure(run);
}

TEST_F(SelftestRun, AMissingPresetIsAProblem) {
  copy_resources({"config"});
  fs::remove(resources() / "config/presets/hns_classic.cfg");
  const Outcome run = selftest(true);
  ASSERT_EQ(run.count("selftest: config problem: "), 1) << run.text();
  EXPECT_NE(run.out[0].find("couldn't exec"), std::string::npos) << run.out[0];
  EXPECT_NE(run.out[0].find("presets/hns_classic.cfg"), std::string::npos) << run.out[0];
  EXPECT_TRUE(run.has("selftest: configs loaded, 1 problem(s)")) << run.text();
  expect_front_failure(run);
}

// Damaged: 50 kB of random bytes in its place, which Dear ImGui's loader
// stopped the run on with an assert.
TEST_F(SelftestRun, AMissingOrDamagedFontFailsWithoutGlyphLines) {
  copy_resources({"ui"});
  const fs::path font = resources() / "ui/fonts/NotoSansMono-Regular.ttf";
  for (const bool damaged : {false, true}) {
    SCOPED_TRACE(damaged ? "damaged" : "missing");
    fs::remove(font);
    if (damaged) {
      std::string noise(50 * 1024, '\0');
      uint32_t x = 115;
      for (char& c : noise) c = static_cast<char>((x = x * 1664525u + 1013904223u) >> 24);
      write_file(font, noise);
    }
    const Outcome run = selftest(true);
    EXPECT_TRUE(run.has(std::string(FONT_LINE_START) + "FAIL")) << run.text();
    EXPECT_EQ(run.count("QM-LOC-02"), 0) << run.text();
    EXPECT_TRUE(run.has("selftest: portraits: 4 of 4 good")) << run.text();
    expect_front_failure(run);
  }
}

TEST_F(SelftestRun, PortraitsMustBe500By600AndThere) {
  copy_resources({"ui"});
  const fs::path folder = resources() / "ui/portraits";
  write_file(folder / "female_troll.png", png(500, 601));
  fs::remove(folder / "male_hunter.png");
  const Outcome run = selftest(true);
  EXPECT_TRUE(run.has("selftest: portrait " + resources_text() + "ui/portraits/female_troll.png: not 500 x 600"))
      << run.text();
  EXPECT_TRUE(
      run.has("selftest: portrait " + resources_text() + "ui/portraits/male_hunter.png: missing or unreadable"))
      << run.text();
  EXPECT_EQ(run.count("selftest: portrait "), 2) << run.text();
  EXPECT_TRUE(run.has("selftest: portraits: 2 of 4 good")) << run.text();
  expect_front_failure(run);
}

// A build for players ships no test map: the backend then looks only at the
// maps there are to play. Its one map here is a small yard with three props
// (the village's props check alone takes minutes on a software GPU).
TEST_F(SelftestRun, WithoutTheTestMapOnlyTheMapViewsRun) {
  copy_resources({"maps"});
  fs::remove(resources() / "maps/test.map");
  fs::remove(resources() / "maps/jungle_village.map");
  write_file(resources() / "maps/yard.map", YARD_MAP);
  const Outcome run = selftest(true);
  EXPECT_TRUE(run.has("selftest: no Test map in " + resources_text() +
                      "maps (a build for players, ADR-0068): its views are skipped"))
      << run.text();
  EXPECT_EQ(run.count("selftest: [vulkan] world "), 0) << run.text();
  EXPECT_EQ(run.count("selftest: [vulkan] settings"), 0) << run.text();
  EXPECT_EQ(run.count("selftest: [vulkan] smoke"), 0) << run.text();
  EXPECT_TRUE(run.has("selftest: [vulkan] map yard: OK")) << run.text();
  EXPECT_EQ(run.count("selftest: [vulkan] map yard props: 3 placed, "), 1) << run.text();
  EXPECT_TRUE(run.has("selftest: [vulkan] OK")) << run.text();
  EXPECT_EQ(run.status, 0) << run.text();
  ASSERT_FALSE(run.out.empty());
  EXPECT_EQ(run.out.back(), "SELFTEST OK");
}

TEST_F(SelftestRun, NoMapAtAllIsNoBackendsFault) {
  copy_resources({"maps"});
  for (const fs::directory_entry& entry : fs::directory_iterator(resources() / "maps")) fs::remove_all(entry.path());
  const Outcome run = selftest(true);
  EXPECT_TRUE(run.has("selftest: no map to play in " + resources_text() + "maps")) << run.text();
  expect_front_failure(run);
}

TEST_F(SelftestRun, MapsThatDontParseOrCantBeReadAreNamed) {
  copy_resources({"maps"});
  write_file(resources() / "maps/broken.map", "{\n\"classname\" \"worldspawn\"\n");
  // Listed, but there is nothing behind the name to read.
  fs::create_symlink(root_ / "nowhere.map", resources() / "maps/gone.map");
  const Outcome run = selftest(true);
  EXPECT_EQ(run.count("selftest: map broken doesn't load: "), 1) << run.text();
  EXPECT_TRUE(run.has("selftest: map gone doesn't load: couldn't read " + resources_text() + "maps/gone.map"))
      << run.text();
  expect_front_failure(run);
}

TEST_F(SelftestRun, ATestMapThatDoesntParseFailsTheFront) {
  copy_resources({"maps"});
  write_file(resources() / "maps/test.map", "{\n\"classname\"\n}\n");
  const Outcome run = selftest(true);
  EXPECT_EQ(run.count("selftest: map parse failed: "), 1) << run.text();
  EXPECT_EQ(run.count("selftest: map test "), 0) << "test.map is never listed among the maps to play\n"
                                                  << run.text();
  expect_front_failure(run);
}

}  // namespace
