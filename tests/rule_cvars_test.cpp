/*
 * Tests the game-rule cvar table, its registration, and how two of its text rows are filtered when
 * set. The shape test and the row-by-row test check the registry against the count and against
 * tests/data/game_rule_cvars.tsv. The fixture tests set values through command_execute and read
 * back the stored text, the change counter and the last log line. The weather filter is also
 * called directly, with a plain string as its store.
 */
#include "core/game_rule_cvars.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "core/command.h"
#include "core/nickname.h"
#include "core/number.h"
#include "tests/test_paths.h"

namespace qm::rule_cvars_test {
namespace {

// The exact text weather_list_filter returns on refusal. The console quotes it inside its
// QM-CFG-02 log line.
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
    // Returned when a lookup fails, so the caller can still read fields after EXPECT_NE has
    // recorded the failure.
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
    // Indices 0 to 97 end at mp_friendlyfire and carry flag 0x2; sv_maxplayers onward carries
    // none.
    EXPECT_EQ(c.flags, i < 98 ? 0x2u : 0x0u) << c.name;
    EXPECT_FALSE(c.help.empty()) << c.name;
    // Only these three rows take free text without a range, and only two of them have a validator.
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

// The registry, row by row, against tests/data/game_rule_cvars.tsv: the
// table's rows as written, in registration order.
TEST(RuleCvars, RegistersEveryRowAsTheTableGivesIt) {
  const std::vector<std::vector<std::string>> rows = test_tsv_rows("tests/data/game_rule_cvars.tsv");
  // Each row has seven cells: its 1-based number, name, default, min, max, flags in hex and help.
  for (const std::vector<std::string>& cells : rows) ASSERT_EQ(cells.size(), 7u) << cells[0];
  ASSERT_EQ(rows.size(), GAME_RULE_CVAR_COUNT);
  CvarRegistry reg;
  register_game_rule_cvars(reg);
  ASSERT_EQ(reg.list.size(), rows.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    const std::vector<std::string>& row = rows[i];
    const std::string& name = row[1];
    const Cvar& c = *reg.list[i];
    SCOPED_TRACE("row " + row[0] + " " + name);
    EXPECT_EQ(row[0], std::to_string(i + 1));
    EXPECT_EQ(c.name, name);
    EXPECT_EQ(c.default_text, row[2]);
    EXPECT_EQ(c.text, row[2]);
    float min = 0.0f;
    float max = 0.0f;
    ASSERT_TRUE(parse_number(row[3], &min));
    ASSERT_TRUE(parse_number(row[4], &max));
    // A row whose min exceeds its max registers with no range, so its min and max are not
    // compared.
    EXPECT_EQ(c.has_range, min <= max);
    if (min <= max) {
      EXPECT_EQ(c.min, min);
      EXPECT_EQ(c.max, max);
    }
    EXPECT_EQ(c.flags, static_cast<uint32_t>(std::stoul(row[5], nullptr, 16)));
    // A help in stars is told in plain words; the words are the game's.
    const std::string& help = row[6];
    // A starred help of three or more characters is only required to be non-empty; a bare "**" is
    // compared as written.
    if (help.size() > 2 && help.front() == '*' && help.back() == '*') {
      EXPECT_FALSE(c.help.empty());
    } else {
      EXPECT_EQ(c.help, help);
    }
    const CvarValidator validator = name == "mp_weather_list" ? weather_list_filter
                                    : name == "bot_prefix"    ? nickname_prefix_clean
                                                              : nullptr;
    EXPECT_EQ(c.validator, validator);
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
    // Each case starts from "rain", so a value that was refused or left unchanged cannot pass as
    // stored.
    command_execute(cs, "mp_weather_list rain");
    // Stored order is summer, wind, winter, rain; "snow" becomes "winter" and repeats collapse.
    // For example, "rain  snow wind" is stored as "wind winter rain".
    command_execute(cs, c.command);
    EXPECT_EQ(list.text, c.stored) << c.command;
  }
}

TEST_F(RuleCvarsTest, WeatherListRefusals) {
  // The refusals are an unknown word, a capitalised name, an embedded tab, a lone tab and
  // non-ASCII bytes.
  const char* refused[] = {"storm", "Wind", "wind storm", "\"wind\train\"", "\"\t\"", "\"wind \xC3\xA9t\xC3\xA9\""};
  const Cvar& list = get("mp_weather_list");
  command_execute(cs, "mp_weather_list rain");
  for (const char* value : refused) {
    // A refused value must leave the change counter where it was, as well as the text.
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
  // The full log line is the code, the cvar name, the quoted input, the refusal reason and the
  // value that is kept.
  EXPECT_EQ(cs.log.back(), std::string("QM-CFG-02 mp_weather_list \"storm\" refused: ") + WEATHER_REFUSAL +
                               "; it stays \"rain\"");
}

TEST_F(RuleCvarsTest, BotPrefixIsCleaned) {
  const Cvar& prefix = get("bot_prefix");
  // Runs of spaces collapse to one, and the ends are trimmed.
  command_execute(cs, "bot_prefix \"  Mr   X \"");
  EXPECT_EQ(prefix.text, "Mr X");
  command_execute(cs, "bot_prefix \"   \"");
  EXPECT_EQ(prefix.text, "");
  // These are eleven characters, one over the limit, so the empty prefix from the step before is
  // kept.
  command_execute(cs, "bot_prefix ABCDEFGHIJK");
  EXPECT_EQ(prefix.text, "");
  EXPECT_EQ(cs.log.back(), "QM-CFG-02 bot_prefix \"ABCDEFGHIJK\" refused: has more than 10 characters; it stays \"\"");
}

TEST_F(RuleCvarsTest, ClampsAndFreeText) {
  // 0 is below this cvar's minimum and is raised to 1, which logs QM-CFG-01.
  command_execute(cs, "mp_hex_streak 0");
  EXPECT_EQ(get("mp_hex_streak").text, "1");
  EXPECT_EQ(cs.log.back(), "QM-CFG-01 mp_hex_streak clamped to 1");
  // 360 is kept unclamped, so it lies within the range.
  command_execute(cs, "mp_stick_near_fov 360");
  EXPECT_EQ(get("mp_stick_near_fov").text, "360");
  command_execute(cs, "mp_mode MOVEMENT_LAB");
  EXPECT_EQ(get("mp_mode").text, "MOVEMENT_LAB");
}

TEST_F(RuleCvarsTest, RegisteringAgainKeepsValues) {
  command_execute(cs, "mp_roundtime 2");
  command_execute(cs, "mp_weather_list rain");
  const size_t count = cs.cvars.list.size();
  // Registering a second time adds no rows and keeps the values already set.
  register_game_rule_cvars(cs.cvars);
  EXPECT_EQ(cs.cvars.list.size(), count);
  EXPECT_EQ(get("mp_roundtime").text, "2");
  EXPECT_EQ(get("mp_weather_list").text, "rain");
}

TEST(RuleCvars, WeatherListFilterDirect) {
  std::string store = "old";
  // A null return means the value was accepted; blank input stores an empty string.
  EXPECT_EQ(weather_list_filter("  ", &store), nullptr);
  EXPECT_EQ(store, "");
  store = "old";
  // A trailing tab alone refuses the whole value and leaves the store unchanged.
  EXPECT_STREQ(weather_list_filter("summer\t", &store), WEATHER_REFUSAL);
  EXPECT_EQ(store, "old");
  EXPECT_EQ(weather_list_filter(" rain   winter summer wind ", &store), nullptr);
  EXPECT_EQ(store, "summer wind winter rain");
}

}  // namespace
}  // namespace qm::rule_cvars_test
