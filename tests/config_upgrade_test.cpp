// test labels: threads
// A config.cfg saved by an older version, read by the real start-up chain
// (the shipped client/default.cfg, then the player's config.cfg and
// autoexec.cfg from a user folder of the test's own): the settings still at
// an old default take the new one once, chains of steps run in one start,
// free default keys come back, the player's own values stay, and the
// config.cfg written at exit carries the current version. A first start binds
// every key that a help text names.
#include "app/app.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/platform.h"
#include "server/server_commands.h"
#include "tests/gpu_fixture.h"
#include "tests/log_catch.h"

namespace qm::config_upgrade_test {
namespace {

namespace fs = std::filesystem;

const char* const PREFIX = "QM-BOOT-07 config.cfg from an older version: ";

class ConfigUpgrade : public test::GpuTest {
 protected:
  void SetUp() override {
    GpuTest::SetUp();
    if (!swapchain_ready()) GTEST_SKIP() << "no display for a swapchain: run under xvfb-run -a";
    for (const auto& entry : fs::directory_iterator(user_dir())) fs::remove_all(entry.path());
    // No sound: what a start reads and writes of the settings is the same
    // without it, and the sounds' and music's decoding and the dummy
    // driver's mixing were most of each start under the sanitizers.
    audio_driver_use("none");
    app_ = std::make_unique<App>();
  }
  void TearDown() override {
    if (app_ && started_) shutdown(*app_);
    app_.reset();
    audio_hints_reset();
    GpuTest::TearDown();
  }

  // Starts the program on this config.cfg (and autoexec.cfg, when given).
  void start(const std::string& config, const std::string& autoexec = "") {
    std::ofstream(user_dir() + "config.cfg") << config;
    if (!autoexec.empty()) std::ofstream(user_dir() + "autoexec.cfg") << autoexec;
    const char* words[] = {"quellmar", "--windowed"};
    char* argv[] = {const_cast<char*>(words[0]), const_cast<char*>(words[1]), nullptr};
    ASSERT_TRUE(init(*app_, 2, argv)) << all_lines();
    started_ = true;
  }

  // The upgrade lines of the platform log, without their common start.
  std::vector<std::string> upgrades() const {
    std::vector<std::string> out;
    const std::string prefix = PREFIX;
    for (const std::string& line : lines()) {
      if (line.rfind(prefix, 0) == 0) out.push_back(line.substr(prefix.size()));
    }
    return out;
  }
  bool upgraded(const std::string& what) const {
    for (const std::string& line : upgrades()) {
      if (line == what) return true;
    }
    return false;
  }
  const Cvar& cvar(const char* name) const {
    const Cvar* c = cvar_find(app_->commands.cvars, name);
    EXPECT_NE(c, nullptr) << name;
    static const Cvar none;
    return c ? *c : none;
  }
  const std::string& bind(const char* key) const { return app_->binds[key_from_name(key)]; }

  std::unique_ptr<App> app_;
  bool started_ = false;
};

TEST_F(ConfigUpgrade, StepsThatChangeOneSettingRunAsAChainInOneStart) {
  start(
      "cl_cfg_version \"10\"\n"
      "snd_ladder_volume \"1.5\"\n"
      "snd_hunt_voice_delay \"0.5\"\n");
  EXPECT_FLOAT_EQ(cvar("snd_ladder_volume").value, 10.0f);
  EXPECT_FLOAT_EQ(cvar("snd_hunt_voice_delay").value, 0.0f);
  std::vector<std::string> ladder;
  std::vector<std::string> hunt;
  for (const std::string& line : upgrades()) {
    if (line.rfind("snd_ladder_volume", 0) == 0) ladder.push_back(line);
    if (line.rfind("snd_hunt_voice_delay", 0) == 0) hunt.push_back(line);
  }
  EXPECT_EQ(ladder, (std::vector<std::string>{"snd_ladder_volume 1.5 -> 2.5 (the new default)",
                                              "snd_ladder_volume 2.5 -> 5 (the new default)",
                                              "snd_ladder_volume 5 -> 10 (the new default)"}));
  EXPECT_EQ(hunt, (std::vector<std::string>{"snd_hunt_voice_delay 0.5 -> 1 (the new default)",
                                            "snd_hunt_voice_delay 1 -> 1.5 (the new default)",
                                            "snd_hunt_voice_delay 1.5 -> 0.5 (the new default)",
                                            "snd_hunt_voice_delay 0.5 -> 0 (the new default)"}));
  EXPECT_FLOAT_EQ(app_->cvars.cl_cfg_version->value, 49.0f);

  // The config.cfg written at exit carries the new version: no step runs again.
  shutdown(*app_);
  started_ = false;
  std::ifstream in(user_dir() + "config.cfg");
  std::stringstream saved;
  saved << in.rdbuf();
  EXPECT_NE(saved.str().find("cl_cfg_version \"49\""), std::string::npos) << saved.str();
}

TEST_F(ConfigUpgrade, TheHexSoundsFollowTheirChainsAndThePercentSignsPrintOnce) {
  start(
      "cl_cfg_version \"41\"\n"
      "snd_hex_amb_volume \"0.3\"\n"
      "snd_hex_line_volume \"2\"\n");
  EXPECT_FLOAT_EQ(cvar("snd_hex_amb_volume").value, 0.5184f);
  EXPECT_FLOAT_EQ(cvar("snd_hex_line_volume").value, 1.12f);
  EXPECT_TRUE(upgraded("snd_hex_amb_volume 0.3 -> 0.36 (the curse's ambience 20% louder)"));
  EXPECT_TRUE(upgraded("snd_hex_amb_volume 0.36 -> 0.432 (the curse's ambience 20% louder)"));
  EXPECT_TRUE(upgraded("snd_hex_amb_volume 0.432 -> 0.5184 (the curse's ambience 20% louder)"));
  EXPECT_TRUE(upgraded("snd_hex_line_volume 2 -> 1.4 (the burning line 30% quieter)"));
  EXPECT_TRUE(upgraded("snd_hex_line_volume 1.4 -> 1.12 (the burning line 20% quieter)"));
  // Version 41 is past the steps of 40 and below.
  EXPECT_FALSE(upgraded("snd_jump_voice_chance 0.25 -> 0.5 (jump lines twice as often)"));
}

TEST_F(ConfigUpgrade, KeyFiveIsBoundAndUnboundAgainAndDefaultKeysComeBackQuietly) {
  start(
      "cl_cfg_version \"4\"\n"
      "unbind \"w\"\n"
      "unbind \"2\"\n"
      "bind \"3\" \"say three\"\n");
  const std::vector<std::string> lines = upgrades();
  const auto at = [&](const std::string& what) { return std::find(lines.begin(), lines.end(), what) - lines.begin(); };
  EXPECT_LT(at("bound 2 to slot2 (the items' keys)"), at("bound 5 to slot5 (the items' keys)"));
  EXPECT_LT(at("bound 5 to slot5 (the items' keys)"), at("unbound 5 (slot5: the items are on keys 1-4 now)"));
  EXPECT_FALSE(upgraded("bound 3 to slot3 (the items' keys)"));
  EXPECT_TRUE(bind("5").empty());
  EXPECT_EQ(bind("2"), "slot2");
  EXPECT_EQ(bind("3"), "say three");
  EXPECT_EQ(bind("z"), "dance");
  // The default key unbound by the player comes back through the table: a
  // log line, and nothing in the console.
  EXPECT_EQ(bind("w"), "+forward");
  EXPECT_TRUE(upgraded("bound w to +forward (a default key it didn't have)"));
  for (const std::string& line : app_->commands.log) EXPECT_EQ(line.find("+forward"), std::string::npos) << line;
}

TEST_F(ConfigUpgrade, WildlifeCountsAreTruncatedAndClampedByTheirRanges) {
  start(
      "cl_cfg_version \"33\"\n"
      "cl_fish \"2.9\"\n"
      "cl_birds \"0\"\n"
      "cl_squirrels \"30\"\n"
      "cl_butterflies \"0\"\n");
  EXPECT_TRUE(upgraded("cl_fish 8"));
  EXPECT_TRUE(upgraded("cl_squirrels 180"));
  EXPECT_TRUE(upgraded("cl_birds 0"));
  EXPECT_FLOAT_EQ(cvar("cl_fish").value, 8.0f);
  EXPECT_FLOAT_EQ(cvar("cl_squirrels").value, 96.0f);  // its range's top
  // Not all four off: the fireflies stay.
  EXPECT_FALSE(upgraded("the wildlife was off, so cl_fireflies 0"));
}

TEST_F(ConfigUpgrade, AnOldLayoutOldSoundsAndAnOldCharacterTakeTheNewForms) {
  start(
      "cl_cfg_version \"6\"\n"
      "cl_inventory_trolls \"-,-, smoke medicine\"\n"
      "cl_inventory_hunters \"stick - firework medicine\"\n"
      "snd_announce_jumps \"0\"\n"
      "cl_character \"female_mage\"\n"
      "cl_fish \"0\"\n"
      "cl_birds \"0\"\n"
      "cl_squirrels \"0\"\n"
      "cl_butterflies \"0\"\n"
      "name \"Player\"\n");
  // Read as a layout, the Trolls' text is the old default; the Hunters' isn't.
  EXPECT_EQ(cvar("cl_inventory_trolls").text, "medicine - - smoke");
  EXPECT_TRUE(upgraded("cl_inventory_trolls is now \"medicine - - smoke\" (the shop's order)"));
  EXPECT_EQ(cvar("cl_inventory_hunters").text, "stick - firework medicine");
  EXPECT_FLOAT_EQ(cvar("snd_announce_my_jumps").value, 0.0f);
  EXPECT_FLOAT_EQ(cvar("snd_announce_other_jumps").value, 0.0f);
  EXPECT_TRUE(upgraded("snd_announce_jumps 0 -> snd_announce_my_jumps 0, snd_announce_other_jumps 0"));
  EXPECT_EQ(cvar("cl_character_troll").text, "female_troll");
  EXPECT_EQ(cvar("cl_character_hunter").text, "female_hunter");
  EXPECT_TRUE(upgraded(
      "cl_character female_mage -> cl_character_troll female_troll, cl_character_hunter female_hunter"));
  EXPECT_TRUE(upgraded("the wildlife was off, so cl_fireflies 0"));
  EXPECT_FLOAT_EQ(cvar("cl_fireflies").value, 0.0f);
  // "Player" is not the old default "player".
  EXPECT_EQ(cvar("name").text, "Player");
}

TEST_F(ConfigUpgrade, OnlyTheOldDefaultItselfCountsAndAnAutoexecComesAfter) {
  start(
      "cl_cfg_version \"2\"\n"
      "cl_anim_aim \"0.702\"\n"
      "fps_max \"0\"\n"
      "name \"player\"\n"
      "snd_water_step \"0.4\"\n"
      "r_lamps \"16\"\n",
      "fps_max 50\n");
  EXPECT_FLOAT_EQ(cvar("cl_anim_aim").value, 0.702f);
  EXPECT_FALSE(upgraded("cl_anim_aim 0.7 -> 0.9 (the new default)"));
  EXPECT_FALSE(upgraded("fps_max 0 -> 100 (the new default)")) << "version 2 is not below 2";
  EXPECT_FLOAT_EQ(cvar("fps_max").value, 50.0f);
  EXPECT_EQ(cvar("name").text, "New Morvandel Player");
  EXPECT_TRUE(upgraded("name player -> New Morvandel Player (the new default)"));
  EXPECT_TRUE(upgraded("snd_water_step 0.4 -> 0.2667 (the new default)"));
  EXPECT_TRUE(upgraded("r_lamps 16 -> 32 (the new default)"));
  EXPECT_FLOAT_EQ(cvar("r_lamps").value, 32.0f);
}

TEST_F(ConfigUpgrade, AnAimWithinAThousandthOfTheOldDefaultCountsAsIt) {
  start(
      "cl_cfg_version \"1\"\n"
      "cl_anim_aim \"0.7005\"\n");
  EXPECT_FLOAT_EQ(cvar("cl_anim_aim").value, 0.9f);
  EXPECT_TRUE(upgraded("cl_anim_aim 0.7 -> 0.9 (the new default)"));
}

TEST_F(ConfigUpgrade, TheCurrentVersionRunsNothing) {
  start(
      "cl_cfg_version \"49\"\n"
      "snd_ladder_volume \"1.5\"\n"
      "cl_fish \"2.9\"\n"
      "unbind \"w\"\n");
  EXPECT_TRUE(upgrades().empty()) << all_lines();
  EXPECT_FLOAT_EQ(cvar("snd_ladder_volume").value, 1.5f);
  EXPECT_FLOAT_EQ(cvar("cl_fish").value, 2.9f);
  EXPECT_TRUE(bind("w").empty());
}

// A help text that names a key, "dance (Z): ..." or "... (F1)", tells a new
// player to press it: on a first start (no saved binds, the shipped defaults
// only) that key runs that command.
TEST_F(ConfigUpgrade, EveryKeyAHelpTextNamesRunsItsCommandOnAFirstStart) {
  start("");
  std::vector<std::pair<std::string, std::string>> helps;  // command, help text
  for (const auto& [name, command] : app_->commands.commands) helps.emplace_back(name, command.help);
  for (const ServerCommandInfo& c : SERVER_COMMANDS) helps.emplace_back(c.name, c.help);
  const std::regex named_key(R"(\(([A-Z][A-Z0-9]*)\))");
  int named = 0;
  for (const auto& [name, help] : helps) {
    for (std::sregex_iterator m(help.begin(), help.end(), named_key), end; m != end; ++m) {
      const std::string key = (*m)[1] == "ESC" ? "ESCAPE" : std::string((*m)[1]);
      ASSERT_GE(key_from_name(key), 0) << name << ": " << help;
      EXPECT_EQ(bind(key.c_str()), name) << key << " is named by: " << help;
      ++named;
    }
  }
  EXPECT_GE(named, 10) << "ESC M U TAB B Q F6 C Z F1 at least";
}

}  // namespace
}  // namespace qm::config_upgrade_test
