/*
 * Checks the jump-stats console variables from registration to read-back. register_jumpstats_cvars
 * fills a CvarRegistry in a fixed row order, and cvar_set changes a row's text.
 * jumpstats_vars_from_cvars and jump_tier_vars_from_cvars then parse those texts into numbers,
 * falling back to built-in defaults for missing or non-numeric text. The tests pin the row order,
 * the defaults and ranges, that registering twice keeps values, the parsing rules for the
 * sound-step list, and the table id names.
 */
#include "sim/jumpstats_vars.h"

#include <gtest/gtest.h>

#include <string>

namespace qm::jumpstats_vars_test {
namespace {

TEST(JumpstatsCvars, RegisterEveryRowInOrder) {
  CvarRegistry reg;
  register_jumpstats_cvars(reg);
  // ASSERT rather than EXPECT, so that a short list stops the test before the fixed indexes below,
  // up to 24, read past its end.
  ASSERT_EQ(reg.list.size(), static_cast<size_t>(JUMPSTATS_CVAR_COUNT));

  struct Row {
    const char* name;
    const char* text;
    float min, max;
    const char* help;
  };
  const Row head[] = {
      {"js_min_distance", "200", 0, 1000, "jump stats: shortest LJ / HJ / CJ / WJ that is shown"},
      {"js_min_distance_short", "120", 0, 1000, "jump stats: shortest BJ / ladder jump that is shown"},
      {"js_max_distance", "320", 0, 2000, "jump stats: longer jumps are treated as bugs and not shown"},
  };
  // Rows 0 to 2 are the distance limits, each with its own range.
  for (size_t i = 0; i < std::size(head); ++i) {
    const Cvar& c = *reg.list[i];
    EXPECT_EQ(c.name, head[i].name);
    EXPECT_EQ(c.text, head[i].text);
    EXPECT_TRUE(c.has_range);
    EXPECT_EQ(c.min, head[i].min);
    EXPECT_EQ(c.max, head[i].max);
    EXPECT_EQ(c.help, head[i].help);
  }
  // Row 3 holds all nine sound steps as one space-separated text, so it carries no numeric range.
  const Cvar& steps = *reg.list[3];
  EXPECT_EQ(steps.name, "js_sound_steps");
  EXPECT_EQ(steps.text, "0 2 5 8 10 13 14 15 16");
  EXPECT_FALSE(steps.has_range);
  EXPECT_EQ(steps.help,
            "jump stats: the announcer's 9 sub-levels, units past each technique's Good (JS-18; from its Pro, public)");

  // Tables in lj..ldj order, tiers good, pro, leet inside each.
  const char* tiers[] = {"js_good_lj",       "js_pro_lj",       "js_leet_lj",       "js_good_cj",    "js_pro_cj",
                         "js_leet_cj",       "js_good_wj",      "js_pro_wj",        "js_leet_wj",    "js_good_bj",
                         "js_pro_bj",        "js_leet_bj",      "js_good_dropbj",   "js_pro_dropbj", "js_leet_dropbj",
                         "js_good_ladderbj", "js_pro_ladderbj", "js_leet_ladderbj", "js_good_ldj",   "js_pro_ldj",
                         "js_leet_ldj"};
  const char* defaults[] = {"240", "250", "253", "250", "260", "263", "250", "260", "263", "230", "240",
                            "243", "235", "245", "248", "250", "260", "263", "159", "169", "172"};
  for (size_t i = 0; i < std::size(tiers); ++i) {
    // Tier rows start at 4, at index 4 + 3 * table + tier. For example, js_pro_dropbj is 4 + 3*4 +
    // 1 = 17 and js_leet_ldj is 4 + 3*6 + 2 = 24, matching the help checks below.
    const Cvar& c = *reg.list[4 + i];
    EXPECT_EQ(c.name, tiers[i]);
    EXPECT_EQ(c.text, defaults[i]) << tiers[i];
    EXPECT_EQ(c.min, 0.0f);
    EXPECT_EQ(c.max, 1000.0f);
  }
  EXPECT_EQ(reg.list[4]->help, "jump stats: shortest LJ / HJ announced as good in the chat");
  EXPECT_EQ(reg.list[24]->help, "jump stats: shortest LadderJump announced as leet in the chat");
  EXPECT_EQ(reg.list[17]->help, "jump stats: shortest Drop BJ announced as pro in the chat");
  // Every registered row, distance, steps and tiers alike, must carry flags 0x2 and no validator.
  for (const auto& c : reg.list) {
    EXPECT_EQ(c->flags, 0x2u) << c->name;
    EXPECT_EQ(c->validator, nullptr) << c->name;
  }
}

TEST(JumpstatsCvars, SecondRegistrationKeepsValues) {
  CvarRegistry reg;
  register_jumpstats_cvars(reg);
  ASSERT_EQ(cvar_set(reg, "js_good_lj", "245", {}), CVAR_SET_OK);
  // 245 differs from the default 240, so a second registration that reset the value or appended
  // duplicate rows would fail one of the next two checks.
  register_jumpstats_cvars(reg);
  EXPECT_EQ(reg.list.size(), static_cast<size_t>(JUMPSTATS_CVAR_COUNT));
  EXPECT_EQ(jump_tier_vars_from_cvars(reg).tiers[JUMP_TABLE_LJ][0], 245.0f);
}

TEST(JumpstatsCvars, DefaultsReadBackAsFallbacks) {
  CvarRegistry empty, reg;
  register_jumpstats_cvars(reg);
  // Both an empty registry and a freshly registered one must read as the readers' fallbacks, which
  // ties the registration defaults to the reader defaults.
  for (const CvarRegistry* r : {&empty, &reg}) {
    JumpstatsVars jv = jumpstats_vars_from_cvars(*r);
    EXPECT_EQ(jv.min_distance, 200.0f);
    EXPECT_EQ(jv.min_distance_short, 120.0f);
    EXPECT_EQ(jv.max_distance, 320.0f);
    JumpTierVars tv = jump_tier_vars_from_cvars(*r), fallback;
    for (int t = 0; t < JUMP_TIER_TABLE_COUNT; ++t)
      for (int w = 0; w < 3; ++w) EXPECT_EQ(tv.tiers[t][w], fallback.tiers[t][w]);
    for (int i = 0; i < JUMP_SOUND_STEP_COUNT; ++i) EXPECT_EQ(tv.sound_steps[i], fallback.sound_steps[i]);
  }
}

TEST(JumpstatsCvars, ReadSetValuesAndRejectNonNumbers) {
  CvarRegistry reg;
  register_jumpstats_cvars(reg);
  cvar_set(reg, "js_max_distance", "300", {});
  // "abc" and "x" are not numbers, so their readers fall back to the defaults 200 and 240. "180.5"
  // keeps its fraction.
  cvar_set(reg, "js_min_distance", "abc", {});
  cvar_set(reg, "js_leet_ldj", "180.5", {});
  cvar_set(reg, "js_pro_bj", "x", {});
  JumpstatsVars jv = jumpstats_vars_from_cvars(reg);
  EXPECT_EQ(jv.max_distance, 300.0f);
  EXPECT_EQ(jv.min_distance, 200.0f);
  JumpTierVars tv = jump_tier_vars_from_cvars(reg);
  EXPECT_EQ(tv.tiers[JUMP_TABLE_LDJ][2], 180.5f);
  EXPECT_EQ(tv.tiers[JUMP_TABLE_BJ][1], 240.0f);
}

TEST(JumpstatsCvars, SoundStepsReadUntilTheFirstNonNumber) {
  struct Case {
    const char* text;
    float expect[9];
  };
  // Traces: "1 2 x" stops at x, so the remaining seven steps keep their defaults. "x 1" stops at
  // once, so the 1 is never read. Of ten numbers only nine are kept. Tabs and runs of spaces
  // separate tokens.
  const Case cases[] = {
      {"1 2 x", {1, 2, 5, 8, 10, 13, 14, 15, 16}},
      {"", {0, 2, 5, 8, 10, 13, 14, 15, 16}},
      {"3", {3, 2, 5, 8, 10, 13, 14, 15, 16}},
      {"9 8 7 6 5 4 3 2 1 0", {9, 8, 7, 6, 5, 4, 3, 2, 1}},
      {"  4.5\t6 ", {4.5f, 6, 5, 8, 10, 13, 14, 15, 16}},
      {"x 1", {0, 2, 5, 8, 10, 13, 14, 15, 16}},
  };
  for (const Case& c : cases) {
    CvarRegistry reg;
    register_jumpstats_cvars(reg);
    cvar_set(reg, "js_sound_steps", c.text, {});
    JumpTierVars tv = jump_tier_vars_from_cvars(reg);
    for (int i = 0; i < 9; ++i) EXPECT_EQ(tv.sound_steps[i], c.expect[i]) << '"' << c.text << "\" step " << i;
  }
}

TEST(JumpstatsCvars, TableIds) {
  const char* ids[] = {"lj", "cj", "wj", "bj", "dropbj", "ladderbj", "ldj"};
  // Ids follow the table order used for the tier rows, and indexes outside 0 to 6 give an empty
  // id.
  for (int t = 0; t < 7; ++t) EXPECT_EQ(jump_tier_table_id(t), ids[t]);
  EXPECT_EQ(jump_tier_table_id(7), "");
  EXPECT_EQ(jump_tier_table_id(-1), "");
}

}  // namespace
}  // namespace qm::jumpstats_vars_test
