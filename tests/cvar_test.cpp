#include "core/cvar.h"

#include <gtest/gtest.h>

#include <string>

namespace qm::cvar_test {
namespace {

// Accepts non-empty texts and keeps them trimmed of a trailing blank, so the
// tests can see that the validator's text is what gets stored.
const char* trimmed_non_empty(std::string_view proposed, std::string* keep) {
  if (proposed.empty()) return "is empty";
  if (proposed.back() == ' ') proposed.remove_suffix(1);
  keep->assign(proposed);
  return nullptr;
}

TEST(CvarRegister, NamesAreLowerCaseAndFirstRegistrationWins) {
  CvarRegistry reg;
  Cvar* a = cvar_register(reg, {"Snd_Music_Volume", "0.6", 0.0f, 1.0f, CVAR_SAVE, "music", nullptr});
  Cvar* b = cvar_register(reg, {"snd_music_volume", "0.3", 0.0f, 2.0f, CVAR_CHEAT, "other", trimmed_non_empty});
  ASSERT_EQ(a, b);
  EXPECT_EQ(reg.list.size(), 1u);
  EXPECT_EQ(a->name, "snd_music_volume");
  EXPECT_EQ(a->default_text, "0.6");
  EXPECT_EQ(a->text, "0.6");
  EXPECT_FLOAT_EQ(a->value, 0.6f);
  EXPECT_TRUE(a->has_number);
  EXPECT_EQ(a->max, 1.0f);
  EXPECT_EQ(a->flags, CVAR_SAVE);
  EXPECT_EQ(a->help, "music");
  EXPECT_EQ(a->validator, nullptr);
  EXPECT_EQ(cvar_find(reg, "SND_MUSIC_VOLUME"), a);
  EXPECT_EQ(cvar_find(reg, "snd_music"), nullptr);
}

TEST(CvarRegister, DefaultIsNeitherClampedNorValidatedAndNullTextsAreEmpty) {
  CvarRegistry reg;
  Cvar* wide = cvar_register(reg, {"wide", "5", 0.0f, 1.0f, 0, nullptr, nullptr});
  EXPECT_EQ(wide->text, "5");
  EXPECT_EQ(wide->value, 5.0f);
  EXPECT_TRUE(wide->has_range);
  Cvar* text = cvar_register(reg, {"label", nullptr, 1.0f, 0.0f, 0, nullptr, trimmed_non_empty});
  EXPECT_EQ(text->text, "");
  EXPECT_FALSE(text->has_number);
  EXPECT_FALSE(text->has_range);
  EXPECT_EQ(text->help, "");
  // The registry's order is the order of registration, whatever the names.
  cvar_register(reg, {"a_last", "1", 1.0f, 0.0f, 0, nullptr, nullptr});
  ASSERT_EQ(reg.list.size(), 3u);
  EXPECT_EQ(reg.list[0]->name, "wide");
  EXPECT_EQ(reg.list[2]->name, "a_last");
}

TEST(CvarSet, RangeClampsAndTexts) {
  struct Case { const char* proposed; CvarSetResult result; const char* text; float value; bool has_number; };
  const Case cases[] = {
      {"2", CVAR_SET_CLAMPED, "1", 1.0f, true},       {"-5", CVAR_SET_CLAMPED, "0", 0.0f, true},
      {"0.50", CVAR_SET_OK, "0.5", 0.5f, true},
      {"1e400", CVAR_SET_CLAMPED, "1", 1.0f, true},   {"-1e400", CVAR_SET_CLAMPED, "0", 0.0f, true},
      {"1", CVAR_SET_OK, "1", 1.0f, true},            {"-0", CVAR_SET_OK, "-0", -0.0f, true},
  };
  for (const Case& c : cases) {
    CvarRegistry reg;
    cvar_register(reg, {"vol", "0.25", 0.0f, 1.0f, 0, nullptr, nullptr});
    EXPECT_EQ(cvar_set(reg, "VOL", c.proposed, {}), c.result) << c.proposed;
    const Cvar* cvar = cvar_find(reg, "vol");
    EXPECT_EQ(cvar->text, c.text) << c.proposed;
    EXPECT_EQ(cvar->value, c.value) << c.proposed;
    EXPECT_EQ(cvar->has_number, c.has_number) << c.proposed;
    EXPECT_EQ(cvar->changes, 1u) << c.proposed;
  }
}

// A ranged cvar holding a word would read as 0 (mouse look dead at
// sensitivity 0) and be saved that way: the word is refused instead.
TEST(CvarSet, ARangedCvarRefusesTextsThatAreNoNumber) {
  for (const char* proposed : {"banana", "abc", " 0.5", "0.5 0.5", "", "1,5", "nan"}) {
    CvarRegistry reg;
    const Cvar* cvar = cvar_register(reg, {"vol", "0.25", 0.0f, 1.0f, 0, nullptr, nullptr});
    EXPECT_EQ(cvar_set(reg, "vol", proposed, {}), CVAR_SET_NOT_NUMBER) << proposed;
    EXPECT_EQ(cvar->text, "0.25") << proposed;
    EXPECT_EQ(cvar->value, 0.25f) << proposed;
    EXPECT_EQ(cvar->changes, 0u) << proposed;
  }
  // Without a range any text is a value.
  CvarRegistry reg;
  const Cvar* label = cvar_register(reg, {"label", "x", 1.0f, 0.0f, 0, nullptr, nullptr});
  EXPECT_EQ(cvar_set(reg, "label", "banana", {}), CVAR_SET_OK);
  EXPECT_EQ(label->text, "banana");
}

TEST(CvarSet, ChangesCountOnlyRealChanges) {
  CvarRegistry reg;
  Cvar* cvar = cvar_register(reg, {"vol", "1", 0.0f, 1.0f, 0, nullptr, nullptr});
  EXPECT_EQ(cvar_set(reg, "vol", "1", {}), CVAR_SET_OK);
  EXPECT_EQ(cvar->changes, 0u);
  // A clamp that lands on the current value still reports the clamp.
  EXPECT_EQ(cvar_set(reg, "vol", "7", {}), CVAR_SET_CLAMPED);
  EXPECT_EQ(cvar->changes, 0u);
  // 1.0 is stored as 1, which is the current text: no change.
  EXPECT_EQ(cvar_set(reg, "vol", "1.0", {}), CVAR_SET_OK);
  EXPECT_EQ(cvar->changes, 0u);
  EXPECT_EQ(cvar_set(reg, "vol", "0", {}), CVAR_SET_OK);
  EXPECT_EQ(cvar->changes, 1u);
  // Every accepted set is a set, changed or not, clamped or not.
  EXPECT_EQ(cvar->sets, 4u);

  Cvar* text = cvar_register(reg, {"label", "x", 1.0f, 0.0f, 0, nullptr, nullptr});
  EXPECT_EQ(cvar_set(reg, "label", "x", {}), CVAR_SET_OK);
  EXPECT_EQ(text->changes, 0u);
  // Without a range a number is stored exactly as typed.
  EXPECT_EQ(cvar_set(reg, "label", "0.50", {}), CVAR_SET_OK);
  EXPECT_EQ(text->text, "0.50");
  EXPECT_EQ(text->value, 0.5f);
  EXPECT_EQ(text->changes, 1u);
}

TEST(CvarSet, RefusalsLeaveTheCvarAlone) {
  struct Case { const char* name; const char* proposed; CvarSetOptions options; CvarSetResult result; };
  const Case cases[] = {
      {"nosuch", "1", {true, true}, CVAR_SET_UNKNOWN},
      {"cheat", "1", {false, true}, CVAR_SET_CHEAT},
      {"startup", "1", {true, false}, CVAR_SET_STARTUP},
      // Cheat is checked before start-up.
      {"both", "1", {false, false}, CVAR_SET_CHEAT},
      {"both", "1", {true, false}, CVAR_SET_STARTUP},
      {"checked", "", {}, CVAR_SET_REFUSED},
      // config.cfg could not hold these: the value would be lost at the next start.
      {"saved", "say \"hi\"", {}, CVAR_SET_UNSAVABLE},
      {"saved", "one\nsv_cheats 1", {}, CVAR_SET_UNSAVABLE},
      {"saved", "a\rb", {}, CVAR_SET_UNSAVABLE},
  };
  for (const Case& c : cases) {
    CvarRegistry reg;
    cvar_register(reg, {"cheat", "0", 0.0f, 1.0f, CVAR_CHEAT, nullptr, nullptr});
    cvar_register(reg, {"startup", "0", 0.0f, 1.0f, CVAR_STARTUP | 0x2, nullptr, nullptr});
    cvar_register(reg, {"both", "0", 0.0f, 1.0f, CVAR_CHEAT | CVAR_STARTUP, nullptr, nullptr});
    cvar_register(reg, {"checked", "0", 1.0f, 0.0f, 0, nullptr, trimmed_non_empty});
    cvar_register(reg, {"saved", "0", 1.0f, 0.0f, CVAR_SAVE, nullptr, nullptr});
    EXPECT_EQ(cvar_set(reg, c.name, c.proposed, c.options), c.result) << c.name;
    for (const auto& cvar : reg.list) {
      EXPECT_EQ(cvar->text, "0") << c.name << " touched " << cvar->name;
      EXPECT_EQ(cvar->value, 0.0f);
      EXPECT_EQ(cvar->changes, 0u);
      EXPECT_EQ(cvar->sets, 0u);
    }
  }
  CvarRegistry reg;
  cvar_register(reg, {"cheat", "0", 0.0f, 1.0f, CVAR_CHEAT | CVAR_STARTUP, nullptr, nullptr});
  EXPECT_EQ(cvar_set(reg, "cheat", "1", {true, true}), CVAR_SET_OK);
  EXPECT_EQ(cvar_find(reg, "cheat")->text, "1");
  // A cvar that is not saved keeps any text.
  cvar_register(reg, {"unsaved", "0", 1.0f, 0.0f, 0, nullptr, nullptr});
  EXPECT_EQ(cvar_set(reg, "unsaved", "a\rb", {}), CVAR_SET_OK);
  EXPECT_EQ(cvar_find(reg, "unsaved")->text, "a\rb");
}

TEST(CvarSet, ValidatorTextIsStoredAndThenClamped) {
  CvarRegistry reg;
  Cvar* cvar = cvar_register(reg, {"ranged", "0", 0.0f, 10.0f, 0, nullptr, trimmed_non_empty});
  EXPECT_EQ(cvar_set(reg, "ranged", "5 ", {}), CVAR_SET_OK);
  EXPECT_EQ(cvar->text, "5");
  EXPECT_EQ(cvar_set(reg, "ranged", "12 ", {}), CVAR_SET_CLAMPED);
  EXPECT_EQ(cvar->text, "10");
  // What the validator keeps must still be a number.
  EXPECT_EQ(cvar_set(reg, "ranged", "hello ", {}), CVAR_SET_NOT_NUMBER);
  EXPECT_EQ(cvar->text, "10");
}

}  // namespace
}  // namespace qm::cvar_test
