// The install rules of the component "game", the folder a release is made
// from: the files this build made and nothing else. The install runs from a
// copy of the resource folder whose entries link to the build's own, with
// stray files among the maps and the sounds as an earlier build or a hand
// would leave them, so the build's own folder is never touched.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/program_runs.h"
#include "tests/update_fixtures.h"

namespace qm::game_install_test {
namespace {

namespace fs = std::filesystem;

// The cmake that configured this build, from its cache.
std::string cmake_of(const fs::path& build) {
  std::ifstream cache(build / "CMakeCache.txt");
  const std::string key = "CMAKE_COMMAND:INTERNAL=";
  for (std::string line; std::getline(cache, line);) {
    if (line.rfind(key, 0) == 0) return line.substr(key.size());
  }
  return "";
}

// Makes rel under copy a real folder whose entries link to bin's.
void open_up(const fs::path& copy, const fs::path& bin, const std::string& rel) {
  fs::remove(copy / rel);
  fs::create_directories(copy / rel);
  for (const fs::directory_entry& e : fs::directory_iterator(bin / rel)) {
    fs::create_symlink(e.path(), copy / rel / e.path().filename());
  }
}

TEST(GameInstall, HoldsOnlyTheFilesTheBuildMade) {
  const fs::path bin = test::bin_dir();
  const fs::path build = bin.parent_path();
  const std::string cmake = cmake_of(build);
  ASSERT_FALSE(cmake.empty()) << "no CMAKE_COMMAND in " << build / "CMakeCache.txt";
  const fs::path base = fs::temp_directory_path() / ("qm_game_install_" + std::to_string(::getpid()));
  const fs::path copy = base / "bin";
  const fs::path out = base / "game";
  fs::remove_all(base);
  fs::create_directories(copy);
  for (const fs::directory_entry& e : fs::directory_iterator(bin)) {
    fs::create_symlink(e.path(), copy / e.path().filename());
  }
  open_up(copy, bin, "maps");
  open_up(copy, bin, "ui");
  open_up(copy, bin, "ui/sounds");
  test::put_file(copy / "maps/renamed_village.map", "a map an earlier build wrote");
  test::put_file(copy / "ui/sounds/left_by_hand.mp3", "a clip put there by hand");
  // Shows that the install read the copy.
  fs::remove(copy / "maps/test.map");
  test::put_file(copy / "maps/test.map", "the copy's own test map");

  std::string printed;
  const int status = test::run_program(cmake,
                                       {"-Dqm_game_from=" + copy.string(), "-DCMAKE_INSTALL_PREFIX=" + out.string(),
                                        "-DCMAKE_INSTALL_COMPONENT=game", "-P", (build / "cmake_install.cmake").string()},
                                       {}, &printed);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << printed;
  const auto tree = test::tree_of(out);
  ASSERT_EQ(tree.count("maps/test.map"), 1u);
  EXPECT_EQ(tree.at("maps/test.map"), "420:the copy's own test map");
  EXPECT_EQ(tree.count("maps/renamed_village.map"), 0u);
  EXPECT_EQ(tree.count("ui/sounds/left_by_hand.mp3"), 0u);
  // What the build did make is all there, the generated files too.
  for (const char* made : {"quellmar", "quellmar_updater", "maps/jungle_village.map", "maps/test.map",
                           "ui/menu/music.mp3", "ui/menu/background.jpg", "characters/characters_index.txt"}) {
    EXPECT_EQ(tree.count(made), 1u) << made;
  }
  size_t sounds = 0;
  for (const auto& [path, bytes] : tree) sounds += path.rfind("ui/sounds/", 0) == 0 && bytes != "d";
  // Every clip the sound generator's run wrote, by its own list.
  size_t built_sounds = 0;
  for (const std::string& line : test::lines_of(test::read_file(build / "tools/sound_gen/sounds.files"))) {
    built_sounds += line.rfind("ui/sounds/", 0) == 0;
  }
  EXPECT_GT(built_sounds, 100u);
  EXPECT_EQ(sounds, built_sounds);
  fs::remove_all(base);
}

}  // namespace
}  // namespace qm::game_install_test
