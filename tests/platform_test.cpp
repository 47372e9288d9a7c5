// Addresses handed to the system's opener, as SDL finds it on the PATH: a
// PATH of one folder of the test's decides what there is to find.
#include "core/platform.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/test_support.h"

namespace qm::platform_test {
namespace {

namespace fs = std::filesystem;

// No opener, one that can't be run, and one that runs: the first two say why
// in words a player reads (SDL itself says "Unknown error 512").
TEST(PlatformOpenUrl, SaysWhyAnAddressCouldntBeHandedOver) {
  struct Case {
    const char* what;
    const char* opener;  // the stand-in's text; null for none
    bool runnable;
    bool ok;
    const char* reason;
  };
  const Case cases[] = {
      {"no opener", nullptr, false, false, "there is no xdg-open on this system to open it with"},
      {"an opener that can't be run", "#!/bin/sh\nexit 0\n", false, false,
       "xdg-open couldn't be started (Permission denied)"},
      {"an opener", "#!/bin/sh\nexit 0\n", true, true, "untouched"},
  };
  const fs::path bin = fs::path(user_dir()) / "opener_bin";
  for (const Case& c : cases) {
    fs::remove_all(bin);
    fs::create_directories(bin);
    if (c.opener) {
      std::ofstream(bin / "xdg-open") << c.opener;
      fs::permissions(bin / "xdg-open", c.runnable ? fs::perms::owner_all : fs::perms::owner_read);
    }
    std::string reason = "untouched";
    bool ok = false;
    {
      test::PathOnly only(bin.string());
      ok = platform_open_url("file://" + user_dir(), &reason);
    }
    EXPECT_EQ(ok, c.ok) << c.what;
    EXPECT_EQ(reason, c.reason) << c.what;
  }
  fs::remove_all(bin);
}

}  // namespace
}  // namespace qm::platform_test
