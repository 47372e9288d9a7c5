/*
 * Loads six map files by name, runs each through parse_map and then build_game_world, and prints
 * whether both succeeded, the error text and the solid brush count; nothing is asserted, so the
 * test only reports.
 */
#include <gtest/gtest.h>
#include <fstream>
#include <sstream>
#include "sim/game_world.h"
#include "sim/map_file.h"
namespace qm {
TEST(RealExp, Load) {
  for (const char* n : {"LQ_greenwood","e1m5","e1m8","lqdm13_a3","lqdm2_a6","lqdm9_a7"}) {
    std::ifstream in(std::string("/work/shared/realmaps/") + n + ".map", std::ios::binary);
    std::stringstream t; t << in.rdbuf();
    MapFile map; GameWorld w; std::string err;
    bool ok = parse_map(t.str(), &map, &err) && build_game_world(map, &w, &err);
    printf("%s: %d %s brushes %zu\n", n, ok, err.c_str(), w.solid.brushes.size());
  }
}
}
