// The self-test's world check: the smoke puffs it builds, the whole check on
// the generated test map on a real device without a window, and each of its
// failure lines, shown by running the check in a child process over a copy of
// the resource folder with one thing taken away.
#include "diagnostics/world_check.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/angles.h"
#include "core/platform.h"
#include "render/renderer.h"
#include "sim/items.h"
#include "sim/map_file.h"
#include "tests/gpu_fixture.h"

namespace qm::world_check_test {
namespace {

// Parses the generated test map from the resource folder; on a parse error the test is marked
// failed, but the MapFile is still returned.
MapFile test_map() {
  std::ifstream in(resource_dir() + "maps/test.map", std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  MapFile map;
  std::string err;
  EXPECT_TRUE(parse_map(text.str(), &map, &err)) << err;
  return map;
}

std::vector<std::string> split_lines(const std::string &text) {
  std::vector<std::string> lines;
  std::stringstream in(text);
  for (std::string line; std::getline(in, line);)
    lines.push_back(line);
  return lines;
}

// rfind from position 0 can only match at the start, so this tests a prefix without searching the
// rest of the line.
bool starts(const std::string &line, const std::string &prefix) {
  return line.rfind(prefix, 0) == 0;
}

TEST(SmokePuffVertices, FollowTheLayout) {
  static WorldVertex v[SMOKE_PUFF_VERTICES];
  const Vec3 eye{0.0f, 0.0f, 53.0f};
  // Uses the same angles as angle_vectors below, so each puff can be rebuilt from the forward,
  // right and up vectors; the comment at the end calls this looking north.
  smoke_puff_vertices(eye, 0.0f, 90.0f, v);
  Vec3 f, r, u;
  angle_vectors(ViewAngles{0.0f, 90.0f}, &f, &r, &u);
  const float corners[6][2] = {{-1, -1}, {1, -1}, {1, 1},
                               {-1, -1}, {1, 1},  {-1, 1}};
  // Puff i sits 160 + 4i ahead, -90 + 8i to the right and (i % 7) * 2 - 20 up, drawn as two
  // triangles of half size 60. Puff 23 is 252 ahead and 94 right. Index 7 is the first where i % 7
  // wraps to 0.
  for (uint32_t i : {0u, 1u, 7u, 23u}) {
    const float fi = static_cast<float>(i);
    const float a = 160.0f + 4.0f * fi;
    const float b = -90.0f + 8.0f * fi;
    const float c = static_cast<float>(i % 7) * 2.0f - 20.0f;
    for (int k = 0; k < 6; ++k) {
      const WorldVertex &w = v[i * 6 + k];
      const float cx = corners[k][0];
      const float cy = corners[k][1];
      const float want[3] = {
          eye.x + f.x * a + r.x * b + u.x * c + r.x * 60 * cx + u.x * 60 * cy,
          eye.y + f.y * a + r.y * b + u.y * c + r.y * 60 * cx + u.y * 60 * cy,
          eye.z + f.z * a + r.z * b + u.z * c + r.z * 60 * cx + u.z * 60 * cy};
      EXPECT_NEAR(w.position.x, want[0], 1e-3f) << i << " " << k;
      EXPECT_NEAR(w.position.y, want[1], 1e-3f) << i << " " << k;
      EXPECT_NEAR(w.position.z, want[2], 1e-3f) << i << " " << k;
      // The normal holds the quad corner in x and y and 0.37 per puff index in z; every vertex is
      // grey, alpha 0.6, with pattern 21.
      EXPECT_EQ(w.normal.x, cx);
      EXPECT_EQ(w.normal.y, cy);
      EXPECT_FLOAT_EQ(w.normal.z, 0.37f * fi);
      EXPECT_EQ(w.c[0], 0.7f);
      EXPECT_EQ(w.c[1], 0.7f);
      EXPECT_EQ(w.c[2], 0.7f);
      EXPECT_EQ(w.c[3], 0.6f);
      EXPECT_EQ(w.pattern, 21.0f);
    }
  }
  // Looking north from the start: puff 23 is the farthest and furthest right.
  EXPECT_GT(v[23 * 6].position.y, v[0].position.y);
  EXPECT_GT(v[23 * 6].position.x, v[0].position.x);
}

class WorldCheckTest : public test::GpuTest {
protected:
  // Each test gets a Vulkan renderer with no window on GpuTest's device; TearDown shuts it down
  // before GpuTest's own teardown, the reverse of setup.
  void SetUp() override {
    GpuTest::SetUp();
    std::string err;
    ASSERT_TRUE(renderer_init_backend(renderer_, nullptr, RenderBackend::VULKAN,
                                      false, &err))
        << err;
  }
  void TearDown() override {
    renderer_shutdown(renderer_);
    GpuTest::TearDown();
  }
  Renderer renderer_;
};

// Run in a child process by the failure tests below (QM_WORLD_CHECK_CHILD
// set); prints the check's lines and "verdict: pass|fail".
TEST_F(WorldCheckTest, ChildRun) {
  // Skipped in a normal run; only child_lines sets QM_WORLD_CHECK_CHILD, and it reads this
  // process's stdout for the check's lines and the verdict.
  if (!std::getenv("QM_WORLD_CHECK_CHILD"))
    GTEST_SKIP() << "run by the failure tests";
  const bool ok = world_check(renderer_, test_map(), "vulkan");
  std::printf("verdict: %s\n", ok ? "pass" : "fail");
  std::fflush(stdout);
}

TEST_F(WorldCheckTest, ShotsAreAllWrittenAndChangeNoVerdict) {
  namespace fs = std::filesystem;
  const fs::path folder = fs::path(user_dir()) / "world_check_shots";
  // Emptied first, so the file count at the end sees only shots from this run.
  fs::remove_all(folder);
  fs::create_directories(folder);
  ASSERT_EQ(setenv("QM_SELFTEST_SHOTS", folder.c_str(), 1), 0);
  testing::internal::CaptureStdout();
  const bool ok = world_check(renderer_, test_map(), "vulkan");
  const std::string out = testing::internal::GetCapturedStdout();
  // Unset straight away so later checks in this process write no shots; the verdict must still
  // pass while shots are being written.
  unsetenv("QM_SELFTEST_SHOTS");
  EXPECT_TRUE(ok) << out;
  // Expected shots: for each character, items 1 to 4 in third and first person plus five
  // third-person use roles (13 each); male_troll's first-person use of each item; and five cursed
  // models: 61 names.
  std::vector<std::string> names;
  const char *characters[] = {"male_troll", "female_troll", "male_hunter",
                              "female_hunter"};
  for (const char *c : characters) {
    for (uint8_t item = 1; item <= 4; ++item) {
      names.push_back(std::string(c) + "_3p_" + item_info(ItemType(item)).name);
      names.push_back(std::string(c) + "_1p_" + item_info(ItemType(item)).name);
    }
    for (const char *role : {"swing", "throw", "drink", "launch", "inspect"})
      names.push_back(std::string(c) + "_3p_use_" + role);
  }
  for (uint8_t item = 1; item <= 4; ++item)
    names.push_back(std::string("male_troll_1p_use_") +
                    item_info(ItemType(item)).name);
  for (const char *model : {"hex_obelisk", "hex_runestone", "hex_candle_shrine",
                            "hex_bonfire", "hex_skull_ruins"}) {
    names.push_back(model);
  }
  for (const std::string &name : names) {
    const fs::path shot = folder / ("vulkan_" + name + ".ppm");
    EXPECT_TRUE(fs::exists(shot)) << shot;
    if (fs::exists(shot)) {
      // Each shot is a binary PPM at 640 × 360: a 15-byte header plus 3 bytes a pixel, 691215
      // bytes.
      EXPECT_EQ(fs::file_size(shot),
                std::string("P6\n640 360\n255\n").size() + 640u * 360u * 3u)
          << shot;
    }
  }
  size_t files = 0;
  for (const auto &entry : fs::directory_iterator(folder))
    files += entry.is_regular_file();
  // Every name present and the counts equal means no unexpected file was written.
  EXPECT_EQ(files, names.size());
}

TEST_F(WorldCheckTest, PassesOnTheTestMapInThePartsOrder) {
  testing::internal::CaptureStdout();
  const bool ok = world_check(renderer_, test_map(), "vulkan");
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_TRUE(ok) << out;
  const std::vector<std::string> lines = split_lines(out);
  // Output must be one or more character lines, one wildlife line, then exactly the six lines of
  // rest in order, with nothing after.
  size_t at = 0;
  int characters = 0;
  for (;
       at < lines.size() && starts(lines[at], "selftest: [vulkan] character ");
       ++at) {
    char name[64] = {};
    float cover = 0, crouch = 0;
    ASSERT_EQ(std::sscanf(lines[at].c_str(),
                          "selftest: [vulkan] character %63s covers %f of the "
                          "view; crouching changes %f",
                          name, &cover, &crouch),
              3)
        << lines[at];
    // Each character must cover more than 2% of the view, and crouching must change more than 1%
    // of it.
    EXPECT_GT(cover, 0.02f) << lines[at];
    EXPECT_GT(crouch, 0.01f) << lines[at];
    ++characters;
  }
  EXPECT_GE(characters, 1) << out;
  ASSERT_LT(at, lines.size()) << out;
  std::array<float, 8> s{};
  ASSERT_EQ(
      std::sscanf(lines[at].c_str(),
                  "selftest: [vulkan] wildlife: a macaw covers %f of the view, "
                  "a fish %f, a rabbit %f, a turtle %f, a "
                  "squirrel %f, an iguana %f, a butterfly %f, a toucan %f",
                  &s[0], &s[1], &s[2], &s[3], &s[4], &s[5], &s[6], &s[7]),
      8)
      << lines[at];
  // Each of the eight animals must cover more than 0.3% of the view.
  for (float share : s)
    EXPECT_GT(share, 0.003f) << lines[at];
  const char *rest[] = {
      "selftest: [vulkan] items in hands: third person least ",
      "selftest: [vulkan] cursed models cover: hex_obelisk ",
      "selftest: [vulkan] smoke covers ",
      "selftest: [vulkan] world non-sky pixels: down ",
      "selftest: [vulkan] grass brightness variation ",
      "selftest: [vulkan] third-person body covers "};
  ASSERT_EQ(lines.size(), at + 1 + std::size(rest)) << out;
  for (size_t i = 0; i < std::size(rest); ++i)
    EXPECT_TRUE(starts(lines[at + 1 + i], rest[i])) << lines[at + 1 + i];
  float cover = 0, half = 0, differ = 0;
  // lines[at + 3] is the smoke line: rest starts at at + 1, and smoke is its third entry.
  ASSERT_EQ(std::sscanf(lines[at + 3].c_str(),
                        "selftest: [vulkan] smoke covers %f of the view, at "
                        "half resolution %f (they differ on %f)",
                        &cover, &half, &differ),
            3);
  // Smoke must cover more than 5% at both resolutions, and the two images must differ on less than
  // a tenth.
  EXPECT_GT(cover, 0.05f);
  EXPECT_GT(half, 0.05f);
  EXPECT_LT(differ, 0.1f);
  EXPECT_EQ(lines_starting("QM-REN-"), 0);
}

// A copy of the resource folder's parts the check reads, in a folder of its
// own under the test's user folder; `edit` takes one thing away from it.
std::string resource_copy(const std::string &name,
                          void (*edit)(const std::filesystem::path &)) {
  namespace fs = std::filesystem;
  // Removed first so a copy left by an earlier run can't undo the edit; only the listed parts that
  // exist are copied.
  const fs::path dir = fs::path(user_dir()) / ("world_check_" + name);
  fs::remove_all(dir);
  fs::create_directories(dir);
  for (const char *part :
       {"maps", "shaders", "props", "characters", "weather"}) {
    if (fs::exists(resource_dir() + part))
      fs::copy(resource_dir() + part, dir / part, fs::copy_options::recursive);
  }
  edit(dir);
  return dir.string();
}

// The check's lines and verdict from a child process over that folder.
std::vector<std::string> child_lines(const std::string &resources) {
  // Runs this same test binary again through /proc/self/exe, with only ChildRun selected and
  // QM_RESOURCE_DIR pointing at the copy; stderr is discarded.
  const std::string self =
      std::filesystem::read_symlink("/proc/self/exe").string();
  const std::string command =
      "QM_WORLD_CHECK_CHILD=1 QM_RESOURCE_DIR='" + resources + "' '" + self +
      "' --gtest_filter=WorldCheckTest.ChildRun 2>/dev/null";
  std::FILE *pipe = popen(command.c_str(), "r");
  EXPECT_NE(pipe, nullptr);
  std::vector<std::string> lines;
  if (!pipe)
    return lines;
  char buffer[4096];
  while (std::fgets(buffer, sizeof buffer, pipe)) {
    std::string line(buffer);
    if (!line.empty() && line.back() == '\n')
      line.pop_back();
    // Keeps only the check's own lines and the verdict, dropping the test runner's output.
    if (starts(line, "selftest: ") || starts(line, "verdict: "))
      lines.push_back(line);
  }
  pclose(pipe);
  return lines;
}

int count_starting(const std::vector<std::string> &lines,
                   const std::string &prefix) {
  int n = 0;
  for (const std::string &line : lines)
    n += starts(line, prefix);
  return n;
}

// Used only in failure messages, so a failing case shows the child's whole output.
std::string joined(const std::vector<std::string> &lines) {
  std::string all;
  for (const std::string &line : lines)
    all += line + "\n";
  return all;
}

// Overwrites the copy's character index with the given text.
void write_index(const std::filesystem::path &dir, const char *text) {
  std::ofstream(dir / "characters" / "characters_index.txt", std::ios::binary)
      << text;
}

TEST(WorldCheckFailures, EachMissingPieceFailsWithItsLine) {
  struct Case {
    const char *name;
    void (*edit)(const std::filesystem::path &);
    std::vector<std::string> present; // line prefixes that must appear
    std::vector<std::string> absent;  // and that must not
  };
  // Without item_stick, 3 of 4 items load and the hand lines are missing. Without hex_obelisk, the
  // cover line starts at hex_runestone, not with an empty name. An unknown name in the index gives
  // 2 of 3. A comment-only index gives 0 of 0 and no character or item lines.
  const Case cases[] = {
      {"one_item_missing",
       [](const std::filesystem::path &d) {
         std::filesystem::remove_all(d / "props" / "item_stick");
       },
       {"selftest: [vulkan] held items: 3 of 4 loaded (see QM-PROP-27 in the "
        "log)"},
       {"selftest: [vulkan] items in hands",
        "selftest: [vulkan] character male_troll: hands"}},
      {"first_cursed_missing",
       [](const std::filesystem::path &d) {
         std::filesystem::remove_all(d / "props" / "hex_obelisk");
       },
       {"selftest: [vulkan] cursed model hex_obelisk didn't load (see "
        "QM-PROP-27 in the log)",
        "selftest: [vulkan] cursed models cover: hex_runestone "},
       {"selftest: [vulkan] cursed models cover: , "}},
      {"character_missing",
       [](const std::filesystem::path &d) {
         write_index(d, "male_troll\nfemale_troll\nno_such_one\n");
       },
       {"selftest: [vulkan] character male_troll covers",
        "selftest: [vulkan] character female_troll covers",
        "selftest: [vulkan] characters: 2 of 3 installed loaded (see the "
        "QM-CHAR code in the log)"},
       {}},
      {"empty_index",
       [](const std::filesystem::path &d) { write_index(d, "# nobody\n"); },
       {"selftest: [vulkan] characters: 0 of 0 installed loaded (see the "
        "QM-CHAR code in the log)"},
       {"selftest: [vulkan] character ", "selftest: [vulkan] held items",
        "selftest: [vulkan] items in hands"}},
  };
  for (const Case &c : cases) {
    const std::vector<std::string> lines =
        child_lines(resource_copy(c.name, c.edit));
    const std::string all = joined(lines);
    // Each broken copy must give exactly one failing verdict; present prefixes must appear exactly
    // once and absent ones never.
    EXPECT_EQ(count_starting(lines, "verdict: fail"), 1) << c.name << "\n"
                                                         << all;
    for (const std::string &line : c.present)
      EXPECT_EQ(count_starting(lines, line), 1)
          << c.name << ": " << line << "\n"
          << all;
    for (const std::string &line : c.absent)
      EXPECT_EQ(count_starting(lines, line), 0)
          << c.name << ": " << line << "\n"
          << all;
    // Everything else still ran and printed.
    EXPECT_EQ(
        count_starting(lines, "selftest: [vulkan] third-person body covers "),
        1)
        << c.name << "\n"
        << all;
  }
}

} // namespace
}  // namespace qm::world_check_test
