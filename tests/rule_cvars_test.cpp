#include "core/game_rule_cvars.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "core/command.h"

namespace qm::rule_cvars_test {
namespace {

constexpr const char* WEATHER_REFUSAL = "use weather names: wind (storm), winter or snow, rain, summer";

struct RuleCvarsTest : ::testing::Test {
  CommandSystem cs;
  void SetUp() override {
    command_system_init(cs);
    register_game_rule_cvars(cs.cvars);
  }
  const Cvar& get(const char* name) {
    const Cvar* c = cvar_find(cs.cvars, name);
    EXPECT_NE(c, nullptr) << name;
    static const Cvar missing;
    return c ? *c : missing;
  }
};

TEST(RuleCvars, TableShape) {
  CvarRegistry reg;
  register_game_rule_cvars(reg);
  ASSERT_EQ(reg.list.size(), GAME_RULE_CVAR_COUNT);
  EXPECT_EQ(reg.list.front()->name, "mp_mode");
  EXPECT_EQ(reg.list[97]->name, "mp_friendlyfire");
  EXPECT_EQ(reg.list[98]->name, "sv_maxplayers");
  EXPECT_EQ(reg.list.back()->name, "bot_dance_time");

  std::set<std::string> names;
  for (size_t i = 0; i < reg.list.size(); ++i) {
    const Cvar& c = *reg.list[i];
    EXPECT_TRUE(names.insert(c.name).second) << "twice: " << c.name;
    EXPECT_EQ(c.flags, i < 98 ? 0x2u : 0x0u) << c.name;
    EXPECT_FALSE(c.help.empty()) << c.name;
    const bool text_row = c.name == "mp_mode" || c.name == "mp_weather_list" || c.name == "bot_prefix";
    EXPECT_EQ(c.has_range, !text_row) << c.name;
    EXPECT_EQ(c.validator != nullptr, c.name == "mp_weather_list" || c.name == "bot_prefix") << c.name;
    if (c.has_range) {
      // Every default is a number inside its row's range.
      ASSERT_TRUE(c.has_number) << c.name;
      EXPECT_LE(c.min, c.value) << c.name;
      EXPECT_LE(c.value, c.max) << c.name;
    }
  }
}

TEST_F(RuleCvarsTest, SpotCheckRows) {
  struct Row { const char* name; const char* def; float min; float max; const char* help; };
  const Row rows[] = {
      {"mp_mode", "hns", 0, 0, "game mode: hns (rounds), movement_lab or kz (free play)"},
      {"mp_roundtime", "4", 0.5f, 60, "minutes of a round's chase (after the Hunters' freeze)"},
      {"mp_weather_list", "wind winter", 0, 0,
       "the special weathers the rotation takes turns with, in this order of the game's: wind (storm), winter (snow), "
       "rain; empty: always sunny"},
      {"mp_hex", "1", 0, 1,
       "a Trolls' win streak brings a Hex round: the hex spreads in, leaving a shrinking circle (0: never; `hex` still "
       "forces one)"},
      {"mp_hex_interval_3", "1.35", 0.1f, 30, "...the last circle"},
      {"mp_falldamage_fatal", "1024", 600, 5000,
       "the landing speed (u/s) whose fall damage is 100 x mp_falldamage_scale"},
      {"mp_drown_recover_interval", "2", 0.1f, 60, "seconds between the hit points given back after drowning"},
      {"mp_maxmoney", "16000", 0, 1000000, "most money a player can have"},
      {"mp_limit_smoke", "3", 0, 9, "smoke bombs a player may carry"},
      {"mp_smoke_time", "37.5", 1, 120, "seconds a smoke cloud lasts"},
      {"mp_smoke_troll_clear", "0.2", 0, 1, "how much thinner smoke looks to Trolls (0.2: 20%), in it and from outside"},
      {"mp_friendlyfire", "0", 0, 1, "team damage (Phase 4)"},
      {"sv_maxplayers", "64", 1, 64, "player slots, bots included"},
      {"bot_prefix", "BOT", 0, 0, "text before every bot's name (\"\" = none)"},
      {"bot_dance_chance", "0.25", 0, 1,
       "share of a bot's calm stops it dances at; frozen, of its thoughts every 10 s (0: never)"},
      {"bot_dance_time", "8", 1, 20, "seconds a dancing bot stays put"},
  };
  for (const Row& r : rows) {
    const Cvar& c = get(r.name);
    EXPECT_EQ(c.default_text, r.def) << r.name;
    EXPECT_EQ(c.text, r.def) << r.name;
    EXPECT_EQ(c.help, r.help) << r.name;
    if (c.has_range) {
      EXPECT_EQ(c.min, r.min) << r.name;
      EXPECT_EQ(c.max, r.max) << r.name;
    }
  }
}

TEST_F(RuleCvarsTest, WeatherListThroughTheConsole) {
  struct Case { const char* command; const char* stored; };
  const Case cases[] = {
      {"mp_weather_list \"rain  snow wind\"", "wind winter rain"},
      {"mp_weather_list rain wind", "wind rain"},
      {"mp_weather_list snow", "winter"},
      {"mp_weather_list snow snow", "winter"},
      {"mp_weather_list summer", "summer"},
      {"mp_weather_list rain summer", "summer rain"},
      {"mp_weather_list \"   \"", ""},
      {"mp_weather_list \"\"", ""},
  };
  const Cvar& list = get("mp_weather_list");
  EXPECT_EQ(list.text, "wind winter");  // the default is stored as registered
  for (const Case& c : cases) {
    command_execute(cs, "mp_weather_list rain");
    command_execute(cs, c.command);
    EXPECT_EQ(list.text, c.stored) << c.command;
  }
}

TEST_F(RuleCvarsTest, WeatherListRefusals) {
  const char* refused[] = {"storm", "Wind", "wind storm", "\"wind\train\"", "\"\t\"", "\"wind \xC3\xA9t\xC3\xA9\""};
  const Cvar& list = get("mp_weather_list");
  command_execute(cs, "mp_weather_list rain");
  for (const char* value : refused) {
    const uint32_t changes = list.changes;
    command_execute(cs, std::string("mp_weather_list ") + value);
    EXPECT_EQ(list.text, "rain") << value;
    EXPECT_EQ(list.changes, changes) << value;
    ASSERT_FALSE(cs.log.empty());
    EXPECT_NE(cs.log.back().find(std::string("refused: ") + WEATHER_REFUSAL + "; it stays \"rain\""),
              std::string::npos)
        << cs.log.back();
  }
  command_execute(cs, "mp_weather_list storm");
  EXPECT_EQ(cs.log.back(), std::string("QM-CFG-02 mp_weather_list \"storm\" refused: ") + WEATHER_REFUSAL +
                               "; it stays \"rain\"");
}

TEST_F(RuleCvarsTest, BotPrefixIsCleaned) {
  const Cvar& prefix = get("bot_prefix");
  command_execute(cs, "bot_prefix \"  Mr   X \"");
  EXPECT_EQ(prefix.text, "Mr X");
  command_execute(cs, "bot_prefix \"   \"");
  EXPECT_EQ(prefix.text, "");
  command_execute(cs, "bot_prefix ABCDEFGHIJK");
  EXPECT_EQ(prefix.text, "");
  EXPECT_EQ(cs.log.back(), "QM-CFG-02 bot_prefix \"ABCDEFGHIJK\" refused: has more than 10 characters; it stays \"\"");
}

TEST_F(RuleCvarsTest, ClampsAndFreeText) {
  command_execute(cs, "mp_hex_streak 0");
  EXPECT_EQ(get("mp_hex_streak").text, "1");
  EXPECT_EQ(cs.log.back(), "QM-CFG-01 mp_hex_streak clamped to 1");
  command_execute(cs, "mp_stick_near_fov 360");
  EXPECT_EQ(get("mp_stick_near_fov").text, "360");
  command_execute(cs, "mp_mode MOVEMENT_LAB");
  EXPECT_EQ(get("mp_mode").text, "MOVEMENT_LAB");
}

TEST_F(RuleCvarsTest, RegisteringAgainKeepsValues) {
  command_execute(cs, "mp_roundtime 2");
  command_execute(cs, "mp_weather_list rain");
  const size_t count = cs.cvars.list.size();
  register_game_rule_cvars(cs.cvars);
  EXPECT_EQ(cs.cvars.list.size(), count);
  EXPECT_EQ(get("mp_roundtime").text, "2");
  EXPECT_EQ(get("mp_weather_list").text, "rain");
}

TEST(RuleCvars, WeatherListFilterDirect) {
  std::string store = "old";
  EXPECT_EQ(weather_list_filter("  ", &store), nullptr);
  EXPECT_EQ(store, "");
  store = "old";
  EXPECT_STREQ(weather_list_filter("summer\t", &store), WEATHER_REFUSAL);
  EXPECT_EQ(store, "old");
  EXPECT_EQ(weather_list_filter(" rain   winter summer wind ", &store), nullptr);
  EXPECT_EQ(store, "summer wind winter rain");
}

}  // namespace
}  // namespace qm::rule_cvars_test
