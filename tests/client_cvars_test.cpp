/*
 * Tests that register_client_cvars registers the client table exactly as the rows in
 * tests/data/client_cvars.tsv give it, and that ClientCvars points at the registered cvars,
 * checked against tests/data/client_cvar_slots.tsv. Registered builds a command system, notes how
 * many cvars it already had, and then registers the client table, so that indices are relative to
 * the client part. Later tests set values the way the console or a config would, through cvar_set
 * and command_execute. They check clamping, cheat gating under sv_cheats, refusal log lines, saved
 * flags and that a second registration changes nothing.
 */
#include "core/client_cvars.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/command.h"
#include "core/nickname.h"
#include "core/number.h"
#include "tests/test_paths.h"

namespace qm::client_cvars_test {
namespace {

// A row of tests/data/client_cvars.tsv, as extracted from the table text.
struct Row {
  // The 1-based row number from the table, checked against the row's position.
  int number = 0;
  std::string name, default_text, min, max, flags, help;
};

// Each row must have 7 columns; a malformed row fails the test and is skipped rather than read.
std::vector<Row> read_rows() {
  std::vector<Row> rows;
  for (const auto& c : test_tsv_rows("tests/data/client_cvars.tsv")) {
    EXPECT_EQ(c.size(), 7u);
    if (c.size() != 7) continue;
    rows.push_back({std::stoi(c[0]), c[1], c[2], c[3], c[4], c[5], c[6]});
  }
  return rows;
}

// Parses a min or max column, which is always number text; a failure is reported and gives 0.
float bound(const std::string& text) {
  float v = 0.0f;
  EXPECT_TRUE(parse_number(text, &v)) << text;
  return v;
}

// A command system with only its own cvars, then the client table.
struct Registered {
  CommandSystem cs;
  size_t before = 0;
  ClientCvars cc;
  // command_system_init runs first so that before counts only the system's own cvars.
  Registered() {
    command_system_init(cs);
    before = cs.cvars.list.size();
    cc = register_client_cvars(cs);
  }
  // client_index is 0-based within the cvars added after before.
  const Cvar& at(size_t client_index) const { return *cs.cvars.list[before + client_index]; }
  size_t count() const { return cs.cvars.list.size() - before; }
};

// The registry, row by row, against the rows taken from the table text: the
// name cvar sits between rows 10 and 11, everything else in row order.
TEST(ClientCvarTable, RegistersEveryRowAsTheTableGivesIt) {
  const std::vector<Row> rows = read_rows();
  // 343 rows, plus the name cvar the registration adds.
  ASSERT_EQ(rows.size(), 343u);
  Registered r;
  ASSERT_EQ(r.count(), rows.size() + 1);

  const Cvar& name = r.at(10);
  EXPECT_EQ(name.name, "name");
  EXPECT_EQ(name.validator, &name_filter);
  EXPECT_EQ(name.flags, 0x41u);

  for (size_t i = 0; i < rows.size(); ++i) {
    const Row& row = rows[i];
    ASSERT_EQ(row.number, static_cast<int>(i) + 1);
    // Rows 1 to 10 sit at indices 0 to 9, name at 10, and row n from 11 on at index n, so row 11
    // (i = 10) is at index 11.
    const Cvar& cvar = r.at(row.number <= 10 ? i : i + 1);
    SCOPED_TRACE("row " + std::to_string(row.number) + " " + row.name);
    EXPECT_EQ(cvar.name, row.name);
    EXPECT_EQ(cvar.default_text, row.default_text);
    EXPECT_EQ(cvar.text, row.default_text);
    const float min = bound(row.min), max = bound(row.max);
    // A row whose min exceeds its max registers without a range.
    EXPECT_EQ(cvar.has_range, min <= max);
    if (min <= max) {
      EXPECT_EQ(cvar.min, min);
      EXPECT_EQ(cvar.max, max);
    }
    // The flags column is hex text.
    EXPECT_EQ(cvar.flags, static_cast<uint32_t>(std::stoul(row.flags, nullptr, 16)));
    EXPECT_EQ(cvar.help, row.help);
    // The language, the window mode and the colours the drawing reads.
    const bool checked = row.name == "cl_language" || row.name == "r_mode" || row.name == "crosshair_color" ||
                         row.name.rfind("hud_js_color_", 0) == 0;
    EXPECT_EQ(cvar.validator != nullptr, checked);
  }
}

// Totals the table states in words, held against what was registered, so a
// row lost or mangled in the extraction itself shows up too.
TEST(ClientCvarTable, MatchesTheStatedTotals) {
  // Names must be unique. The name cvar is left out of the flag tally, so the totals add to 343:
  // 35 + 298 + 2 + 3 + 5.
  Registered r;
  std::map<uint32_t, int> by_flags;
  int text_rows = 0;
  std::set<std::string> names;
  for (size_t i = 0; i < r.count(); ++i) {
    const Cvar& cvar = r.at(i);
    EXPECT_TRUE(names.insert(cvar.name).second) << cvar.name;
    if (cvar.name == "name") continue;
    ++by_flags[cvar.flags];
    // No client row may be hidden or startup-only.
    EXPECT_EQ(cvar.flags & (CVAR_HIDDEN | CVAR_STARTUP), 0u) << cvar.name;
    if (!cvar.has_range) {
      ++text_rows;
      continue;
    }
    // Every ranged default is a number inside its range.
    EXPECT_TRUE(cvar.has_number) << cvar.name;
    EXPECT_TRUE(cvar.value >= cvar.min && cvar.value <= cvar.max) << cvar.name << " " << cvar.text;
  }
  EXPECT_EQ(r.count(), 344u);
  EXPECT_EQ(by_flags, (std::map<uint32_t, int>{{0x0, 35}, {0x1, 298}, {0x2, 2}, {0x4, 3}, {0x41, 5}}));
  EXPECT_EQ(text_rows, 21);

  // Checked separately because its default is not a whole number.
  const Cvar* music = cvar_find(r.cs.cvars, "snd_music_volume");
  ASSERT_NE(music, nullptr);
  EXPECT_EQ(music->text, "0.6");
}

TEST(ClientCvarTable, VolumeRowsComeFromTheSoundCategories) {
  Registered r;
  // Each sound category's snd_vol slot must be the cvar at index 162 + c, with its name and help
  // built from the category's info.
  for (int32_t c = 0; c < SOUND_CATEGORY_COUNT; ++c) {
    const SoundCategoryInfo* info = sound_category_info(static_cast<SoundCategory>(c));
    const Cvar* cvar = r.cc.snd_vol[c];
    ASSERT_NE(cvar, nullptr) << c;
    EXPECT_EQ(cvar, &r.at(162 + c)) << c;  // rows 162 to 173, the name cvar before them
    EXPECT_EQ(cvar->name, info->cvar_name);
    EXPECT_EQ(cvar->help, std::string(info->label) + ": its share of the volume (Settings > Sound, AS-02)");
  }
  EXPECT_EQ(r.cc.snd_vol[SOUND_CATEGORY_MUSIC]->help, "Music: its share of the volume (Settings > Sound, AS-02)");
  EXPECT_EQ(r.cc.snd_vol[SOUND_CATEGORY_UI]->help, "HUD and menus: its share of the volume (Settings > Sound, AS-02)");
}

// Every field of ClientCvars, in order, against the field list taken from the
// text: set, named for its cvar, the registry's own cvar, and none twice.
TEST(ClientCvars, EverySlotIsFilledWithTheCvarItIsNamedFor) {
  // Each row of the slots table gives a field name and the name of the cvar that field must point
  // to.
  const auto expected = test_tsv_rows("tests/data/client_cvar_slots.tsv");
  ASSERT_EQ(expected.size(), CLIENT_CVAR_SLOT_COUNT);
  // The walk covers the whole record: no field is left out of it.
  static_assert(sizeof(ClientCvars) == CLIENT_CVAR_SLOT_COUNT * sizeof(Cvar*));

  Registered r;
  const auto slots = client_cvars_slots(r.cc);
  std::set<const Cvar*> seen;
  for (size_t i = 0; i < slots.size(); ++i) {
    ASSERT_EQ(expected[i].size(), 2u);
    SCOPED_TRACE(expected[i][0]);
    EXPECT_EQ(std::string(slots[i].field), expected[i][0]);
    ASSERT_NE(slots[i].cvar, nullptr);
    EXPECT_EQ(slots[i].cvar->name, expected[i][1]);
    // The pointer must be the registry's own cvar, not a copy with the same name.
    EXPECT_EQ(slots[i].cvar, cvar_find(r.cs.cvars, expected[i][1]));
    // No two slots may share a cvar.
    EXPECT_TRUE(seen.insert(slots[i].cvar).second);
  }
  ASSERT_NE(cvar_find(r.cs.cvars, "name"), nullptr);
  EXPECT_EQ(seen.count(cvar_find(r.cs.cvars, "name")), 0u);  // read by name, not through a slot
}

TEST(ClientCvars, SecondRegistrationChangesNothing) {
  Registered r;
  // A changed value must survive re-registration, and the slots must still point at the same
  // cvars.
  ASSERT_EQ(cvar_set(r.cs.cvars, "sensitivity", "5", {}), CVAR_SET_OK);
  const ClientCvars again = register_client_cvars(r.cs);
  EXPECT_EQ(r.count(), 344u);
  const auto first = client_cvars_slots(r.cc), second = client_cvars_slots(again);
  for (size_t i = 0; i < first.size(); ++i) EXPECT_EQ(first[i].cvar, second[i].cvar) << first[i].field;
  EXPECT_EQ(again.sensitivity->text, "5");
}

TEST(ClientCvars, DefaultsRightAfterRegistration) {
  Registered r;
  EXPECT_EQ(r.cc.sensitivity->value, 2.5f);
  EXPECT_EQ(r.cc.fps_max->value, 100.0f);
  EXPECT_EQ(r.cc.cl_language->text, "en");
  EXPECT_EQ(r.cc.cl_inventory_trolls->text, "medicine - - smoke");
  EXPECT_EQ(r.cc.snd_music_volume->value, 0.6f);
  EXPECT_EQ(r.cc.cl_character->text, "");
  // The two URL rows are unranged text that starts with the https scheme.
  for (const Cvar* url : {r.cc.cl_api_url, r.cc.cl_update_url}) {
    EXPECT_EQ(url->text.rfind("https://", 0), 0u) << url->name;
    EXPECT_FALSE(url->has_range) << url->name;
  }
}

// Values set as the console, a config file or a menu would set them.
TEST(ClientCvars, SetValuesAreClampedToTheRowsRanges) {
  struct Case {
    const char* name;
    const char* proposed;
    CvarSetResult result;
    const char* stored;
  };
  const Case cases[] = {
      {"rate", "5000", CVAR_SET_CLAMPED, "15000"},
      {"cl_updaterate", "200", CVAR_SET_CLAMPED, "100"},
      {"m_yaw", "-1", CVAR_SET_OK, "-1"},
      {"m_pitch", "-1.5", CVAR_SET_CLAMPED, "-1"},
      {"m_side", "-10", CVAR_SET_OK, "-10"},
      {"m_forward", "-10", CVAR_SET_OK, "-10"},
      {"cl_inventory_hunters", "stick stick 42 x", CVAR_SET_OK, "stick stick 42 x"},
      {"cl_spec_mode", "4", CVAR_SET_CLAMPED, "3"},
      {"cl_colorblind", "-1", CVAR_SET_CLAMPED, "0"},
      {"cl_fish", "500", CVAR_SET_CLAMPED, "160"},
      {"cl_fireflies", "256", CVAR_SET_OK, "256"},
      {"r_fov", "150", CVAR_SET_CLAMPED, "130"},
      {"r_msaa", "16", CVAR_SET_CLAMPED, "8"},
      {"snd_vol_music", "2", CVAR_SET_CLAMPED, "1"},
      {"snd_amb_wind_low", "-1000", CVAR_SET_OK, "-1000"},
      {"hud_streak_time", "1 2 3 4 5", CVAR_SET_OK, "1 2 3 4 5"},
      {"hud_qrp_time", "0", CVAR_SET_OK, "0"},
      {"cl_mirror_bot", "1", CVAR_SET_CHEAT, "0"},
      {"r_props", "0", CVAR_SET_CHEAT, "1"},
      {"r_wireframe", "1", CVAR_SET_CHEAT, "0"},
      {"name", "  Ada   Lovelace ", CVAR_SET_OK, "Ada Lovelace"},
      {"name", "Ada_Lovelace", CVAR_SET_REFUSED, "New Morvandel Player"},
  };
  for (const Case& c : cases) {
    // A fresh registry per case, so a value set by one case never affects the next.
    Registered r;
    EXPECT_EQ(cvar_set(r.cs.cvars, c.name, c.proposed, {}), c.result) << c.name << " " << c.proposed;
    EXPECT_EQ(cvar_find(r.cs.cvars, c.name)->text, c.stored) << c.name << " " << c.proposed;
  }
}

TEST(ClientCvars, SavedAndUnsavedRows) {
  Registered r;
  for (const char* saved : {"name", "rate", "cl_righthand", "r_rain", "r_snow", "snd_announce_my_jumps"}) {
    EXPECT_TRUE(cvar_find(r.cs.cvars, saved)->flags & CVAR_SAVE) << saved;
  }
  for (const char* unsaved : {"cl_pitchup", "cl_pitchdown", "cl_rain_count", "cl_snow_count", "cl_aircurrent_flow",
                              "snd_announce_jumps", "r_props", "r_wireframe", "cl_mirror_bot", "cl_thirdperson"}) {
    EXPECT_FALSE(cvar_find(r.cs.cvars, unsaved)->flags & CVAR_SAVE) << unsaved;
  }
}

// A config file's value that a cvar can't take leaves one line naming the
// cvar and what it keeps, and the cvar (and so the saved config) keeps it.
TEST(ClientCvars, ValuesTheGameCantReadAreRefusedWithOneLine) {
  // A refused line leaves exactly one log line, and the cvar keeps its text and records no change.
  // An empty said means the value is taken with no log line.
  struct Case {
    const char* line;
    const char* kept;
    const char* said;
  };
  const Case cases[] = {
      {"sensitivity \"banana\"", "2.5", "QM-CFG-02 sensitivity \"banana\" refused: it takes a number; it stays \"2.5\""},
      {"fps_max \"\"", "", "QM-CFG-02 fps_max \"\" refused: it takes a number; it stays \""},
      {"cl_language \"klingon\"", "en",
       "QM-CFG-02 cl_language \"klingon\" refused: not a language of the game (en, tr, ru, de, fr, it, es-ES, pt-PT, "
       "es-MX, pl, ro, pt-BR); it stays \"en\""},
      {"cl_language \"RU\"", "en", "QM-CFG-02 cl_language \"RU\" refused: not a language of the game"},
      {"r_mode \"sideways\"", "fullscreen",
       "QM-CFG-02 r_mode \"sideways\" refused: the window is fullscreen or windowed; it stays \"fullscreen\""},
      {"crosshair_color \"999 -5 abc\"", "60 250 60",
       "QM-CFG-02 crosshair_color \"999 -5 abc\" refused: a colour is \"r g b\", each 0-255; it stays \"60 250 60\""},
      {"crosshair_color \"255 0 0 x\"", "60 250 60", "QM-CFG-02 crosshair_color \"255 0 0 x\" refused"},
      {"crosshair_color \"255 0\"", "60 250 60", "QM-CFG-02 crosshair_color \"255 0\" refused"},
      // What the game reads is taken as it is.
      {"crosshair_color \"255 0 0 \"", "255 0 0 ", ""},
      {"cl_language \"pt-BR\"", "pt-BR", ""},
      {"cl_language \"en\"", "en", ""},
      {"r_mode \"windowed\"", "windowed", ""},
      {"sensitivity \"3\"", "3", ""},
  };
  for (const Case& c : cases) {
    Registered r;
    // The cvar's name is the text before the first space of the line.
    const std::string name = std::string(c.line).substr(0, std::string(c.line).find(' '));
    const std::string before = cvar_find(r.cs.cvars, name)->text;
    command_execute(r.cs, c.line);
    const Cvar* cvar = cvar_find(r.cs.cvars, name);
    if (c.said[0] == '\0') {
      EXPECT_TRUE(r.cs.log.empty()) << c.line << ": " << r.cs.log.front();
      EXPECT_EQ(cvar->text, c.kept) << c.line;
      continue;
    }
    ASSERT_EQ(r.cs.log.size(), 1u) << c.line;
    // rfind at position 0 is a prefix test, so the shorter said strings check only the start of
    // the line.
    EXPECT_EQ(r.cs.log.front().rfind(c.said, 0), 0u) << r.cs.log.front();
    EXPECT_EQ(cvar->text, before) << c.line;
    EXPECT_EQ(cvar->changes, 0u) << c.line;
  }
}

// The console refuses the cheat-protected rows until sv_cheats is on.
TEST(ClientCvars, CheatRowsFollowSvCheatsAtTheConsole) {
  Registered r;
  command_execute(r.cs, "r_wireframe 1");
  EXPECT_EQ(cvar_find(r.cs.cvars, "r_wireframe")->text, "0");
  // The commands run in order, so sv_cheats is on before both cheat rows are set.
  command_execute(r.cs, "sv_cheats 1; r_wireframe 1; r_props 0");
  EXPECT_EQ(cvar_find(r.cs.cvars, "r_wireframe")->text, "1");
  EXPECT_EQ(r.cc.r_props->text, "0");
}

}  // namespace
}  // namespace qm::client_cvars_test
