// The largest of the brush maps beside the repository (see real_maps.h):
// its bots' navigation takes as long to build as the other maps' together,
// so it has a file of its own, which the check runs beside theirs.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/real_maps.h"

namespace qm::real_map_largest_test {
namespace {

using namespace test::real_maps;

TEST(RealMaps, TheLargestStartsAndPlaysARound) {
  if (!std::filesystem::is_directory(real_maps_dir())) GTEST_SKIP() << "no " << real_maps_dir();
  real_map_plays_or_is_refused("e1m5.map", nullptr);
}

}  // namespace
}  // namespace qm::real_map_largest_test
