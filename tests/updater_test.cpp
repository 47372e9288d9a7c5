// The updater as this build has it: off without an installed release.
#include "online/updater.h"

#include <gtest/gtest.h>

namespace qm {
namespace {

TEST(Updater, StaysOffAndNeverBlocksPlay) {
  Updater u;
  UpdaterSetup setup;
  setup.release_dir = "/nowhere/";
  setup.update_url = "http://updates.example.org";
  updater_begin(u, setup);
  EXPECT_EQ(u.stage, UPDATER_OFF);
  updater_tick(u);
  EXPECT_EQ(u.stage, UPDATER_OFF);
  EXPECT_FALSE(updater_blocks_play(u));
  struct Case {
    uint8_t stage;
    bool blocks;
  };
  const Case cases[] = {{UPDATER_OFF, false},        {UPDATER_CHECKING, true}, {UPDATER_UP_TO_DATE, false},
                        {UPDATER_READY, true},       {UPDATER_CHECK_FAILED, true}, {UPDATER_FAILED, true}};
  for (const Case& c : cases) {
    u.stage = c.stage;
    EXPECT_EQ(updater_blocks_play(u), c.blocks) << int(c.stage);
  }
}

}  // namespace
}  // namespace qm
