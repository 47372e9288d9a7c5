// The self-test's stage: a wide grass field under an open sky. The views the
// self-test takes know this layout: the stage round the origin is bare for
// 300 units, so models placed there stand alone; looking north from the
// origin the field runs to a low skyline of a house, a wall, crates and a
// tree; grass lies bare round (0, 1760); and a tree at the field's south-west
// spreads its leaves over (-1856, -1024) so that a look straight up from
// there sees half leaves and half sky.
#include "tools/asset_gen/maps.h"

namespace qm {

namespace {

constexpr double FIELD = 2400.0;

void add_house(GenEntity& world, double x0, double y0, double x1, double y1, double height, const char* wall) {
  world.brushes.push_back(gen_box({x0, y0, 0}, {x1, y1, height}, BoxSkin{wall, "dev/wood", "dev/wood"}));
  const double mid = (y0 + y1) * 0.5;
  const double rise = (y1 - y0) * 0.45;
  world.brushes.push_back(gen_prism_x(x0 - 16, x1 + 16, {{y0 - 16, height}, {y1 + 16, height}, {mid, height + rise}},
                                      {"dev/wood", "dev/thatch", "dev/thatch"}, "dev/thatch"));
}

}  // namespace

GenMap map_test_stage() {
  GenMap map;
  map.header =
      "The self-test's stage, written by qm_asset_gen: bare grass round the origin,\n"
      "a skyline to the north, open grass round (0, 1760), a tree over (-1856, -1024).";
  GenEntity& world = gen_entity(map, "worldspawn");
  world.brushes.push_back(gen_box({-FIELD, -FIELD, -32}, {FIELD, FIELD, 0}, BoxSkin{"dev/dirt", "dev/grass", "dev/dirt"}));

  // The skyline north of the stage, all beyond 300 units and clear of the
  // bare grass round (0, 1760).
  add_house(world, -160, 640, 160, 860, 144, "dev/plaster_ochre");
  add_house(world, 420, 900, 660, 1080, 128, "dev/plaster_cream");
  world.brushes.push_back(gen_box({-760, 1100, 0}, {-360, 1132, 96}, "dev/stone"));
  world.brushes.push_back(gen_box({300, 480, 0}, {348, 528, 48}, "dev/plank"));
  world.brushes.push_back(gen_box({352, 480, 0}, {400, 528, 48}, "dev/plank"));
  world.brushes.push_back(gen_box({326, 480, 48}, {374, 528, 96}, "dev/plank"));
  world.brushes.push_back(gen_box({-420, 520, 0}, {-380, 560, 40}, "dev/barrel"));
  world.brushes.push_back(gen_box({-536, 960, 0}, {-504, 992, 240}, "dev/wood"));
  world.brushes.push_back(gen_box({-300, 2100, 0}, {300, 2140, 160}, "dev/stone"));

  // The south-west tree: its trunk stands beside the look-up point, its
  // crown's edge runs right over it along x.
  world.brushes.push_back(gen_box({-1800, -880, 0}, {-1768, -848, 232}, "dev/wood"));

  GenEntity& leaves = gen_entity(map, "func_illusionary");
  leaves.brushes.push_back(gen_box({-640, 900, 200}, {-400, 1060, 340}, "dev/leaves"));
  leaves.brushes.push_back(gen_box({-2300, -1024, 220}, {-1500, -600, 300}, "dev/leaves"));

  // A spawn for every player New Game can put on a side (31 bots and the
  // player), a body and a half apart in staggered rows: a side with more
  // players than spawns stacks the extra ones on its first.
  gen_point(map, "info_player_start", {0, 0, 36}, 90);
  for (int i = 0; i < 32; ++i) {
    const double x = -168.0 + 48.0 * (i % 8) + 24.0 * (i / 8 % 2);
    const double y = 80.0 + 48.0 * (i / 8);
    gen_point(map, "info_player_hider", {x, -y, 36}, 90);
    gen_point(map, "info_player_seeker", {x, y, 36}, 90);
  }
  return map;
}

}  // namespace qm
