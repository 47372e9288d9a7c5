// The updater as this build has it: off without an installed release, and
// the address rule every online request shares.
#include "online/updater.h"

#include <gtest/gtest.h>

namespace qm {
namespace {

TEST(ApiUrl, SecureOrThisMachineOnly) {
  struct Case {
    const char* url;
    bool allowed;
  };
  const Case cases[] = {
      {"https://api.example.org", true},
      {"https://127.0.0.1:8443/v1", true},
      {"http://127.0.0.1", true},
      {"http://127.0.0.1:8080/v1", true},
      {"http://localhost:8080", true},
      {"http://[::1]:8080/", true},
      {"http://[::1]", true},
      {"http://api.example.org", false},
      {"http://127.0.0.1.example.org", false},
      {"http://localhost.example.org/", false},
      {"http://[::1]x", false},
      {"HTTPS://api.example.org", false},
      {"ftp://127.0.0.1", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(api_url_allowed(c.url), c.allowed) << c.url;
}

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
