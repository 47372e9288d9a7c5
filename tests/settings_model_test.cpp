// The settings screen's fixed lists: wildlife levels, graphics presets and
// the cvars of each Graphics reset, against the registered cvars.
#include <gtest/gtest.h>

#include <string>

#include "core/client_cvars.h"
#include "core/command.h"
#include "ui/settings_model.h"

namespace qm::settings_model_test {
namespace {

TEST(SettingsModel, LevelsAndPresetsFallBackToTheMiddleAndNameRealCvars) {
  // Builds a command system with the client cvars registered, so that every name the fixed lists
  // give can be looked up with cvar_find.
  CommandSystem cs;
  command_system_init(cs);
  register_client_cvars(cs);
  // The levels -1 and 7 lie outside 0 to 3 and are checked for size and names like the real
  // levels.
  for (int level : {-1, 0, 1, 2, 3, 7}) {
    const auto list = wildlife_level(level);
    ASSERT_EQ(list.size(), 14u);
    for (const CvarPair& p : list) EXPECT_NE(cvar_find(cs.cvars, p.name), nullptr) << p.name;
  }
  // Comparing data() pointers shows that an out-of-range level returns the level 2 list itself,
  // not just equal values.
  EXPECT_EQ(wildlife_level(7).data(), wildlife_level(2).data());
  EXPECT_EQ(wildlife_level(-1).data(), wildlife_level(2).data());
  EXPECT_STREQ(wildlife_level(1)[0].value, "40");
  EXPECT_STREQ(wildlife_level(3)[13].name, "cl_fireflies");
  EXPECT_STREQ(wildlife_level(3)[13].value, "256");
  for (int preset : {0, 1, 2, 3, 9}) {
    const auto list = graphics_preset(preset);
    ASSERT_EQ(list.size(), 9u);
    for (const CvarPair& p : list) EXPECT_NE(cvar_find(cs.cvars, p.name), nullptr) << p.name;
  }
  // Preset 9 falls back to preset 2 the same way.
  EXPECT_EQ(graphics_preset(9).data(), graphics_preset(2).data());
  EXPECT_STREQ(graphics_preset(3)[2].name, "r_msaa");
  EXPECT_STREQ(graphics_preset(3)[2].value, "4");
  EXPECT_STREQ(graphics_preset(0)[0].value, "0.75");

  // The expected cvar counts of Graphics groups 0 to 5; group 6 lies past them and gives an empty
  // list.
  const size_t sizes[] = {3, 2, 6, 17, 2, 3};
  for (int group = 0; group < 6; ++group) {
    ASSERT_EQ(graphics_group_cvars(group).size(), sizes[group]) << group;
    for (const char* name : graphics_group_cvars(group)) EXPECT_NE(cvar_find(cs.cvars, name), nullptr) << name;
  }
  EXPECT_TRUE(graphics_group_cvars(6).empty());
  // Only that each name exists is checked here, not how many there are.
  for (const char* name : settings_value_cvars()) EXPECT_NE(cvar_find(cs.cvars, name), nullptr) << name;
}

}  // namespace
}  // namespace qm::settings_model_test
