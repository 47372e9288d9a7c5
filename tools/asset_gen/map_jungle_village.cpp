// Jungle Village: a day map about 3,000 units across, built for hide and seek.
//
// The village plaza with its campfire sits in the middle inside the dirt ring;
// houses stand round it (a longhouse with a crawl-only loft under an ice roof,
// a two-storey house with a roof terrace, a stilt house, a shed); a grove of
// giant trees to the north-east carries decks from 160 to 800 up, joined by a
// ramp, a rope bridge, ladders and an updraft that throws riders into a
// westward wind; windmills turn in the north-west; a river with a waterfall
// and stepping stones cuts off the south; in the south-west a cenote drops to
// deep water, whose mouth leads into a cave that a tunnel also reaches.
//
// The Trolls start along the west edge, the Hunters along the east edge and
// the player start in the south by the footbridge, each facing into the
// village over open meadow, with the map's edge behind them.
// Props the models generator makes (trees, rocks, crates, barrels, fences,
// plants, lanterns, a signpost, windmill sails) dress it; none of them blocks: anything a player
// stands on or hides behind is a brush.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "tools/asset_gen/maps.h"

namespace qm {

namespace {

constexpr double EDGE = 1536.0;   // the map runs from -EDGE to EDGE
constexpr double PLAY = 1344.0;   // players stay within -PLAY to PLAY
constexpr double INNER = 1504.0;  // where the river ends
constexpr double CREST = 60.0;    // the boundary bank's height at the map's edge
constexpr double SLAB = -64.0;    // bottom of the ground slab
constexpr double CLIP_TOP = 1600.0;
constexpr double HILLS = 4096.0;  // where the hillside outside the wall ends

// The river.
constexpr double RIVER_Y0 = -1040.0;
constexpr double RIVER_Y1 = -880.0;
constexpr double RIVER_BED = -48.0;
constexpr double RIVER_TOP = -12.0;

// The cenote and the cave beside it.
constexpr double CENOTE_X0 = -1000.0, CENOTE_X1 = -680.0, CENOTE_Y0 = -560.0, CENOTE_Y1 = -240.0;
constexpr double CENOTE_FLOOR = -352.0;
constexpr double CENOTE_WATER = -40.0;
constexpr double CAVE_X0 = -1400.0, CAVE_X1 = -1040.0, CAVE_Y0 = -720.0, CAVE_Y1 = -160.0;
constexpr double CAVE_FLOOR = -304.0;
constexpr double CAVE_CEILING = -112.0;
// The tunnel from the village down into the cave.
constexpr double TUNNEL_Y0 = -720.0, TUNNEL_Y1 = -624.0;
constexpr double TUNNEL_TOP_X = -400.0;  // where it leaves the ground
constexpr double TUNNEL_OPEN_X = -880.0;  // where the ground closes over it

struct Rect {
  double x0, y0, x1, y1;
};

// Everything placed so far, by kind; assembled into entities at the end.
struct Village {
  std::vector<GenBrush> world;
  std::vector<GenBrush> foliage;   // leaves players pass through and bots can't see through
  std::vector<GenBrush> plants;    // ferns and tall grass
  std::vector<GenBrush> scenery;   // drawn only: hillside, lamp heads, falling water
  std::vector<GenEntity> entities;  // water, ladders, zones, weather walls, pads
  std::vector<GenEntity> points;
};

GenEntity entity(const std::string& classname) {
  GenEntity e;
  gen_key(e, "classname", classname);
  return e;
}

GenEntity& point(Village& v, const std::string& classname, GenPoint origin, double angle) {
  GenEntity e = entity(classname);
  gen_key(e, "origin", gen_vector(origin));
  if (!std::isnan(angle)) gen_key(e, "angle", gen_number(angle));
  v.points.push_back(std::move(e));
  return v.points.back();
}

// Cuts a hole out of a set of rectangles.
void cut(std::vector<Rect>& rects, Rect h) {
  std::vector<Rect> out;
  for (const Rect& r : rects) {
    if (h.x1 <= r.x0 || h.x0 >= r.x1 || h.y1 <= r.y0 || h.y0 >= r.y1) {
      out.push_back(r);
      continue;
    }
    if (h.x0 > r.x0) out.push_back({r.x0, r.y0, h.x0, r.y1});
    if (h.x1 < r.x1) out.push_back({h.x1, r.y0, r.x1, r.y1});
    const double cx0 = std::max(r.x0, h.x0);
    const double cx1 = std::min(r.x1, h.x1);
    if (h.y0 > r.y0) out.push_back({cx0, r.y0, cx1, h.y0});
    if (h.y1 < r.y1) out.push_back({cx0, h.y1, cx1, r.y1});
  }
  rects = out;
}

void slabs(std::vector<GenBrush>& out, const std::vector<Rect>& rects, double z0, double z1, const BoxSkin& skin) {
  for (const Rect& r : rects) out.push_back(gen_box({r.x0, r.y0, z0}, {r.x1, r.y1, z1}, skin));
}

// A solid under a slope running along x (along_x) or y, from height z0 at a0
// to z1 at a1, between w0 and w1 across: a slab `thick` deep under its top
// or, with thick 0, down to a flat floor. It comes in pieces at most 32
// high that overlap by 24 along the slope: the bots' navigation looks for
// floors just under the top of each brush, and a player's box over the seam
// of two pieces that only met there would reach above both tops.
void slope(std::vector<GenBrush>& out, bool along_x, double a0, double z0, double a1, double z1, double w0, double w1,
           double thick, double floor, const std::string& top, const std::string& rest) {
  const int n = std::max(1, static_cast<int>(std::ceil(std::fabs(z1 - z0) / 32.0)));
  const double dir = a1 > a0 ? 1.0 : -1.0;
  auto height = [&](double a) { return z0 + (z1 - z0) * (a - a0) / (a1 - a0); };
  for (int i = 0; i < n; ++i) {
    const double p0 = i == 0 ? a0 : a0 + (a1 - a0) * i / n - 24 * dir;
    const double p1 = a0 + (a1 - a0) * (i + 1) / n;
    const double q0 = height(p0);
    const double q1 = height(p1);
    GenPolygon poly = thick > 0 ? GenPolygon{{p0, q0}, {p1, q1}, {p1, q1 - thick}, {p0, q0 - thick}}
                                : GenPolygon{{p0, q0}, {p1, q1}, {p1, floor}, {p0, floor}};
    if (thick <= 0 && q0 <= floor) poly.pop_back();  // the slope's foot: a wedge
    if (thick <= 0 && q1 <= floor) poly.erase(poly.begin() + 2);
    const std::vector<std::string> sides = {top, rest};
    out.push_back(along_x ? gen_prism_y(w0, w1, poly, sides, rest) : gen_prism_x(w0, w1, poly, sides, rest));
  }
}

// A gap in a wall: from a0 to a1 along it, from z0 to z1 up. Doors are 56
// wide with their middle 16 past a multiple of 32, where the bots'
// navigation puts a cell's centre, so the grid passes through them.
struct Opening {
  double a0, a1, z0, z1;
};

// A straight wall along x (along_x) or y, from a0 to a1, between t0 and t1
// across, from z0 to z1, with doors and windows left open.
void wall(std::vector<GenBrush>& out, bool along_x, double a0, double a1, double t0, double t1, double z0, double z1,
          std::vector<Opening> holes, const std::string& texture) {
  auto piece = [&](double p0, double p1, double q0, double q1) {
    if (p1 <= p0 || q1 <= q0) return;
    if (along_x) {
      out.push_back(gen_box({p0, t0, q0}, {p1, t1, q1}, texture));
    } else {
      out.push_back(gen_box({t0, p0, q0}, {t1, p1, q1}, texture));
    }
  };
  std::sort(holes.begin(), holes.end(), [](const Opening& a, const Opening& b) { return a.a0 < b.a0; });
  double at = a0;
  for (const Opening& h : holes) {
    piece(at, h.a0, z0, z1);
    piece(h.a0, h.a1, z0, h.z0);
    piece(h.a0, h.a1, h.z1, z1);
    at = h.a1;
  }
  piece(at, a1, z0, z1);
}

// A climbable ladder: the volume that climbs (never drawn) and the rungs
// every 16 units with two rails, all inside it. `thin_x` says which axis the
// ladder is thin along.
void ladder(Village& v, GenPoint lo, GenPoint hi, bool thin_x) {
  GenEntity e = entity("func_ladder");
  e.brushes.push_back(gen_box(lo, hi, "dev/ladder"));
  const double w0 = thin_x ? lo.y : lo.x;
  const double w1 = thin_x ? hi.y : hi.x;
  auto bar = [&](double a0, double a1, double z0, double z1) {
    if (thin_x) {
      e.brushes.push_back(gen_box({lo.x, a0, z0}, {hi.x, a1, z1}, "dev/rung"));
    } else {
      e.brushes.push_back(gen_box({a0, lo.y, z0}, {a1, hi.y, z1}, "dev/rung"));
    }
  };
  bar(w0, w0 + 4, lo.z, hi.z);
  bar(w1 - 4, w1, lo.z, hi.z);
  for (double z = lo.z + 12; z + 3 <= hi.z; z += 16) bar(w0 + 4, w1 - 4, z, z + 3);
  v.entities.push_back(std::move(e));
}

void zone(Village& v, const std::string& name, GenPoint lo, GenPoint hi) {
  GenEntity e = entity("func_zone");
  gen_key(e, "zone", name);
  e.brushes.push_back(gen_box(lo, hi, "dev/zone"));
  v.entities.push_back(std::move(e));
}

void water(Village& v, GenPoint lo, GenPoint hi) {
  GenEntity e = entity("func_water");
  e.brushes.push_back(gen_box(lo, hi, "dev/water"));
  v.entities.push_back(std::move(e));
}

// A lamp: a glowing head on top of a post or hung from something, and the
// light just inside the head (the head is drawn only, so the light's room
// traces start in the open).
GenEntity& lamp(Village& v, GenPoint at, const std::string& light) {
  v.scenery.push_back(gen_box({at.x - 6, at.y - 6, at.z - 6}, {at.x + 6, at.y + 6, at.z + 6}, "dev/lamp"));
  GenEntity& e = point(v, "light", at, NAN);
  gen_key(e, "_light", light);
  return e;
}

void lamp_post(Village& v, double x, double y) {
  v.world.push_back(gen_box({x - 4, y - 4, 0}, {x + 4, y + 4, 96}, "dev/wood"));
  lamp(v, {x, y, 102}, "255 196 128 280");
}

GenEntity& fire(Village& v, GenPoint at, const char* kind, double size) {
  GenEntity& e = point(v, "env_fire", at, NAN);
  gen_key(e, "_kind", kind);
  gen_key(e, "_size", gen_number(size));
  return e;
}

// A torch on a bracket against a wall (or, with `post`, on a post from the
// ground); the flame sits on top.
GenEntity& torch(Village& v, GenPoint flame, bool post) {
  const double foot = post ? 0 : flame.z - 20;
  v.world.push_back(gen_box({flame.x - 4, flame.y - 4, foot}, {flame.x + 4, flame.y + 4, flame.z}, "dev/wood"));
  return fire(v, flame, "torch", 18);
}

void air_current(Village& v, const std::string& points, double radius) {
  GenEntity e = entity("info_air_current");
  gen_key(e, "points", points);
  gen_key(e, "radius", gen_number(radius));
  v.points.push_back(std::move(e));
}

// A fern or a tuft of tall grass: two crossed blades, drawn only.
void plant(Village& v, double x, double y, bool fern) {
  const char* tex = fern ? "dev/fern" : "dev/tallgrass";
  const double r = fern ? 22 : 16;
  const double h = fern ? 30 : 44;
  v.plants.push_back(gen_box({x - r, y - 1, 0}, {x + r, y + 1, h}, tex));
  v.plants.push_back(gen_box({x - 1, y - r, 0}, {x + 1, y + r, h}, tex));
}

void bush(Village& v, double x, double y, double r, double h) {
  v.foliage.push_back(gen_box({x - r, y - r, 0}, {x + r, y + r, h}, "dev/leaves"));
}

GenEntity& prop(Village& v, const std::string& model, GenPoint at, double angle) {
  GenEntity& e = point(v, "prop_static", at, angle);
  gen_key(e, "model", model);
  return e;
}

// A prop tree with an unseen trunk as thick as the model's that blocks
// (the prop itself never does).
GenEntity& prop_tree(Village& v, const std::string& model, const std::string& variant, double x, double y,
                     double angle) {
  const double r = variant == "tall" ? 15 : variant == "young" ? 8 : 12;
  v.world.push_back(gen_box({x - r, y - r, 0}, {x + r, y + r, 176}, "dev/clip"));
  GenEntity& e = prop(v, model, {x, y, 0}, angle);
  if (!variant.empty()) gen_key(e, "variant", variant);
  return e;
}

GenEntity& prop(Village& v, const std::string& model, const std::string& variant, GenPoint at, double angle) {
  GenEntity& e = prop(v, model, at, angle);
  gen_key(e, "variant", variant);
  return e;
}

// An unseen box a little inside a solid-looking prop (a crate, a barrel, a
// rock), so that players stand on it and bump into it rather than through.
void block(Village& v, GenPoint foot, double half_x, double half_y, double height) {
  v.world.push_back(
      gen_box({foot.x - half_x, foot.y - half_y, foot.z}, {foot.x + half_x, foot.y + half_y, foot.z + height}, "dev/clip"));
}

void perch(Village& v, GenPoint at, double angle, double reach) {
  GenEntity& e = point(v, "info_bird_perch", at, angle);
  gen_key(e, "reach", gen_number(reach));
}

// A squirrel's hole: a knothole on a trunk face and the mark just in front.
void squirrel_hole(Village& v, GenPoint face, double angle) {
  const double a = angle * 3.14159265358979 / 180.0;
  const double nx = std::round(std::cos(a));
  const double ny = std::round(std::sin(a));
  const double w = 8;
  GenPoint lo{face.x - (nx == 0 ? w : 0), face.y - (ny == 0 ? w : 0), face.z - 10};
  GenPoint hi{face.x + (nx == 0 ? w : 0), face.y + (ny == 0 ? w : 0), face.z + 10};
  if (nx > 0) hi.x += 2;
  if (nx < 0) lo.x -= 2;
  if (ny > 0) hi.y += 2;
  if (ny < 0) lo.y -= 2;
  v.world.push_back(gen_box(lo, hi, "dev/knothole"));
  point(v, "info_squirrel_hole", {face.x + nx * 3, face.y + ny * 3, face.z}, angle);
}

// --- the land ---

void build_ground(Village& v) {
  std::vector<Rect> ground = {{-EDGE, -EDGE, EDGE, EDGE}};
  cut(ground, {-INNER, RIVER_Y0, INNER, RIVER_Y1});
  cut(ground, {CENOTE_X0, CENOTE_Y0, CENOTE_X1, CENOTE_Y1});
  cut(ground, {TUNNEL_OPEN_X, TUNNEL_Y0, TUNNEL_TOP_X, TUNNEL_Y1});
  cut(ground, {-232, 1120, 88, 1280});  // the landing lane
  cut(ground, {-576, -576, 576, 576});  // the plaza and the dirt ring
  slabs(v.world, ground, SLAB, 0, BoxSkin{"dev/dirt", "dev/grass", "dev/dirt"});

  // The plaza's grass inside the dirt ring.
  v.world.push_back(gen_box({-480, -480, SLAB}, {480, 480, 0}, BoxSkin{"dev/dirt", "dev/grass", "dev/dirt"}));
  const BoxSkin dirt{"dev/dirt", "dev/dirt", "dev/dirt"};
  v.world.push_back(gen_box({-576, 480, SLAB}, {576, 576, 0}, dirt));
  v.world.push_back(gen_box({-576, -576, SLAB}, {576, -480, 0}, dirt));
  v.world.push_back(gen_box({-576, -480, SLAB}, {-480, 480, 0}, dirt));
  v.world.push_back(gen_box({480, -480, SLAB}, {576, 480, 0}, dirt));

  // The map's edge: the ground rises in a grass bank beyond an unseen wall
  // that no current lifts anyone over. Its crest stands a little above a
  // standing player's eyes, so a look out from the meadows sees ground up to
  // the crest and sky above it; the river runs out through a gap.
  const std::vector<Rect> clips = {{-PLAY - 32, -PLAY - 32, -PLAY, PLAY + 32},
                                   {PLAY, -PLAY - 32, PLAY + 32, PLAY + 32},
                                   {-PLAY, -PLAY - 32, PLAY, -PLAY},
                                   {-PLAY, PLAY, PLAY, PLAY + 32}};
  for (const Rect& r : clips) v.world.push_back(gen_box({r.x0, r.y0, SLAB}, {r.x1, r.y1, CLIP_TOP}, "dev/clip"));
  for (double side : {-1.0, 1.0}) {
    for (const auto& span : {std::pair<double, double>{-EDGE, RIVER_Y0}, std::pair<double, double>{RIVER_Y1, EDGE}}) {
      slope(v.world, true, side * PLAY, 0, side * EDGE, CREST, span.first, span.second, 0, 0, "dev/grass",
            "dev/dirt");
    }
    slope(v.world, false, side * PLAY, 0, side * EDGE, CREST, -EDGE, EDGE, 0, 0, "dev/grass", "dev/dirt");
  }

  // Beyond the bank the hillside goes on rising gently; it is only drawn.
  const std::vector<std::string> hill = {"dev/grass"};
  v.scenery.push_back(gen_prism_y(-HILLS, HILLS, {{-EDGE, CREST}, {-HILLS, 128}, {-HILLS, SLAB}, {-EDGE, SLAB}},
                                  hill, "dev/grass"));
  v.scenery.push_back(gen_prism_y(-HILLS, HILLS, {{EDGE, CREST}, {HILLS, 128}, {HILLS, SLAB}, {EDGE, SLAB}}, hill,
                                  "dev/grass"));
  v.scenery.push_back(gen_prism_x(-EDGE, EDGE, {{-EDGE, CREST}, {-HILLS, 128}, {-HILLS, SLAB}, {-EDGE, SLAB}}, hill,
                                  "dev/grass"));
  v.scenery.push_back(gen_prism_x(-EDGE, EDGE, {{EDGE, CREST}, {HILLS, 128}, {HILLS, SLAB}, {EDGE, SLAB}}, hill,
                                  "dev/grass"));
}

void build_plaza(Village& v) {
  // The campfire in a ring of stones low enough to step over.
  fire(v, {0, 0, 2}, "campfire", 48);
  for (int i = 0; i < 8; ++i) {
    const double a = i * 3.14159265358979 / 4.0;
    const double x = std::round(std::cos(a) * 56);
    const double y = std::round(std::sin(a) * 56);
    v.world.push_back(gen_box({x - 8, y - 8, 0}, {x + 8, y + 8, 12}, "dev/rock"));
  }

  // Four market stalls: a thatch roof on posts, and crates to climb onto it.
  for (double sy : {1.0, -1.0}) {
    for (double sx : {-1.0, 1.0}) {
      const double x0 = sx < 0 ? -380 : 220;
      const double x1 = x0 + 160;
      for (double px : {x0, x1 - 8}) {
        for (double py : {200.0, 312.0}) {
          const double y = sy > 0 ? py : -py - 8;
          v.world.push_back(gen_box({px, y, 0}, {px + 8, y + 8, 96}, "dev/wood"));
        }
      }
      v.world.push_back(gen_box({x0 - 16, sy > 0 ? 184.0 : -336.0, 96}, {x1 + 16, sy > 0 ? 336.0 : -184.0, 104},
                                BoxSkin{"dev/wood", "dev/thatch", "dev/wood"}));
      // The crates' faces fall 8 off the middle of a 32-unit cell, so the bots'
      // navigation finds a place on each and jumps from one to the next.
      const double high0 = sx < 0 ? -200.0 : 168.0;
      const double low0 = sx < 0 ? -168.0 : 120.0;
      const double c0 = sy > 0 ? 248 : -312;
      v.world.push_back(gen_box({high0, c0, 0}, {high0 + 32, c0 + 64, 80}, "dev/plank"));
      v.world.push_back(gen_box({low0, c0, 0}, {low0 + 48, c0 + 64, 40}, "dev/plank"));
      GenEntity& l = lamp(v, {(x0 + x1) * 0.5, 260 * sy, 84}, "255 180 110 220");
      gen_key(l, "weather", "winter rain");
    }
  }

  // A signpost by the south side of the ring.
  v.world.push_back(gen_box({-4, -444, 0}, {4, -436, 112}, "dev/wood"));
  v.world.push_back(gen_box6({-56, -452, 64}, {56, -444, 112},
                             {"dev/sign_edge", "dev/sign_edge", "dev/sign_back", "dev/sign_up", "dev/sign_edge",
                              "dev/sign_edge"}));

  // Bushes in the plaza's corners to duck into.
  for (double x : {-416.0, 416.0}) {
    for (double y : {-416.0, 416.0}) bush(v, x, y, 40, 64);
  }

  // Lamps round the dirt ring.
  for (double a : {-528.0, -264.0, 0.0, 264.0, 528.0}) {
    lamp_post(v, a, -528);
    lamp_post(v, a, 528);
  }
  for (double a : {-264.0, 0.0, 264.0}) {
    lamp_post(v, -528, a);
    lamp_post(v, 528, a);
  }
}

// The longhouse north of the plaza: an ice roof with a ridge along x, a door
// facing the plaza, windows east and west, and a loft too low to stand in.
void build_longhouse(Village& v) {
  const double x0 = -192, x1 = 192, y0 = 704, y1 = 896, h = 160, t = 16;
  const std::string wall_tex = "dev/plaster_sage";
  wall(v.world, true, x0, x1, y0, y0 + t, 0, h, {{-44, 12, 0, 96}}, wall_tex);
  wall(v.world, true, x0, x1, y1 - t, y1, 0, h, {{100, 148, 56, 100}}, wall_tex);
  wall(v.world, false, y0 + t, y1 - t, x0, x0 + t, 0, h, {{776, 824, 56, 100}}, wall_tex);
  wall(v.world, false, y0 + t, y1 - t, x1 - t, x1, 0, h, {{776, 824, 56, 100}}, wall_tex);
  // The ice roof: two slopes steeper than anyone can stand on, meeting at
  // the ridge over the middle.
  const double mid = (y0 + y1) * 0.5;
  // Sides in polygon edge order: the slope comes first on the south half, second on the north.
  v.world.push_back(gen_prism_x(x0 - 16, x1 + 16, {{y0 - 16, h}, {mid, h + 128}, {mid, h}},
                                {"dev/ice", "dev/wood", "dev/wood"}, "dev/wood"));
  v.world.push_back(gen_prism_x(x0 - 16, x1 + 16, {{mid, h}, {mid, h + 128}, {y1 + 16, h}},
                                {"dev/wood", "dev/ice", "dev/wood"}, "dev/wood"));
  // The loft: 56 under the roof beams, so only a crouching player fits.
  v.world.push_back(gen_box({x0 + t, y0 + t, 96}, {-64, y1 - t, 104}, "dev/plank"));
  v.world.push_back(gen_box({-64, 800, 0}, {-24, 840, 80}, "dev/plank"));
  v.world.push_back(gen_box({-24, 840, 0}, {16, 880, 40}, "dev/plank"));
  lamp(v, {120, 800, 130}, "255 200 150 240");
  torch(v, {-60, 700, 100}, false);
  torch(v, {28, 700, 100}, false);
}

// The two-storey house in the west: stairs outside to the upper door, a
// roof terrace behind a parapet, reached by a ladder on the west wall.
void build_tall_house(Village& v) {
  const double x0 = -1000, x1 = -760, y0 = 96, y1 = 336, t = 16;
  const std::string tex = "dev/plaster_terracotta";
  // Ground floor, door to the east.
  wall(v.world, true, x0, x1, y0, y0 + t, 0, 128, {}, tex);
  wall(v.world, true, x0, x1, y1 - t, y1, 0, 128, {{-900, -852, 56, 100}}, tex);
  wall(v.world, false, y0 + t, y1 - t, x0, x0 + t, 0, 128, {}, tex);
  wall(v.world, false, y0 + t, y1 - t, x1 - t, x1, 0, 128, {{212, 268, 0, 96}}, tex);
  v.world.push_back(gen_box({x0, y0, 128}, {x1, y1, 144}, "dev/plank"));
  // Upper floor, door to the south onto the stair landing.
  wall(v.world, true, x0, x1, y0, y0 + t, 144, 256, {{-908, -852, 144, 240}}, tex);
  wall(v.world, true, x0, x1, y1 - t, y1, 144, 256, {}, tex);
  wall(v.world, false, y0 + t, y1 - t, x0, x0 + t, 144, 256, {{180, 228, 192, 232}}, tex);
  wall(v.world, false, y0 + t, y1 - t, x1 - t, x1, 144, 256, {{260, 300, 192, 232}}, tex);
  // The roof terrace: grass on top, a parapet to crouch behind, open where
  // the ladder comes up.
  v.world.push_back(gen_box({x0, y0, 256}, {x1, y1, 272}, BoxSkin{tex, "dev/roof_grass", "dev/plank"}));
  v.world.push_back(gen_box({x0, y0, 272}, {x1, y0 + 8, 296}, tex));
  v.world.push_back(gen_box({x0, y1 - 8, 272}, {x1, y1, 296}, tex));
  v.world.push_back(gen_box({x1 - 8, y0 + 8, 272}, {x1, y1 - 8, 296}, tex));
  v.world.push_back(gen_box({x0, y0 + 8, 272}, {x0 + 8, 188, 296}, tex));
  v.world.push_back(gen_box({x0, 244, 272}, {x0 + 8, y1 - 8, 296}, tex));
  ladder(v, {x0 - 8, 196, 0}, {x0, 236, 272}, true);
  // A plank ramp along the south wall, up to a landing before the upper door.
  v.world.push_back(gen_box({-910, 40, 0}, {-840, 96, 144}, "dev/plank"));
  slope(v.world, true, -648, 0, -840, 144, 40, 96, 0, 0, "dev/plank", "dev/wood");
  lamp(v, {-880, 216, 100}, "255 190 130 240");
  lamp(v, {-880, 216, 228}, "255 190 130 240");
  torch(v, {-756, 196, 100}, false);
}

// The stilt house in the east: a floor on posts with room to stand beneath,
// a ramp to its door and a pitched thatch roof gentle enough to walk on.
void build_stilt_house(Village& v) {
  const double x0 = 760, x1 = 1000, y0 = -340, y1 = -100, t = 16;
  for (double px : {x0, (x0 + x1) * 0.5 - 8, x1 - 16}) {
    for (double py : {y0, y1 - 16}) v.world.push_back(gen_box({px, py, 0}, {px + 16, py + 16, 96}, "dev/wood"));
  }
  v.world.push_back(gen_box({x0, y0, 96}, {x1, y1, 112}, "dev/plank"));
  const std::string tex = "dev/plaster_sage_moss";
  wall(v.world, true, x0, x1, y0, y0 + t, 112, 224, {{840, 888, 160, 200}}, tex);
  wall(v.world, true, x0, x1, y1 - t, y1, 112, 224, {{872, 920, 160, 200}}, tex);
  wall(v.world, false, y0 + t, y1 - t, x0, x0 + t, 112, 224, {{-236, -180, 112, 208}}, tex);
  wall(v.world, false, y0 + t, y1 - t, x1 - t, x1, 112, 224, {}, tex);
  // The roof overhangs on the west; on the east it stops at the wall, where
  // a ladder comes up to its eave.
  slope(v.world, true, x0 - 16, 224, (x0 + x1) * 0.5, 320, y0 - 16, y1 + 16, 0, 224, "dev/thatch", "dev/wood");
  slope(v.world, true, x1, 224, (x0 + x1) * 0.5, 320, y0 - 16, y1 + 16, 0, 224, "dev/thatch", "dev/wood");
  ladder(v, {x1, -236, 0}, {x1 + 8, -196, 280}, true);
  slope(v.world, true, 560, 0, x0, 112, -240, -176, 0, 0, "dev/plank", "dev/wood");
  lamp(v, {880, -220, 190}, "255 190 130 220");
}

// The shed by the river, with a flat roof reached by crates, and what
// winter brings: a drift up to that roof, a mound in the plaza, ice on the
// river.
void build_shed_and_drifts(Village& v) {
  // In winter a drift banks up against the north side of the shed by the
  // river, a slope onto its roof without the crates.
  GenEntity drift = entity("func_wall");
  gen_key(drift, "weather", "winter");
  drift.brushes.push_back(gen_prism_y(-756, -644, {{80, 0}, {240, 120}, {240, 0}},
                                      {"dev/plaster_white", "dev/plaster_white", "dev/plaster_white"},
                                      "dev/plaster_white"));
  drift.brushes.push_back(gen_prism_x(260, 420, {{-120, 0}, {-80, 28}, {0, 32}, {40, 0}},
                                      {"dev/plaster_white"}, "dev/plaster_white"));
  // The river freezes over.
  drift.brushes.push_back(gen_box({-INNER, RIVER_Y0, RIVER_TOP - 4}, {INNER, RIVER_Y1, RIVER_TOP}, "dev/ice"));
  v.entities.push_back(std::move(drift));

  // The shed: a door on its south side, a flat roof reached by crates.
  const std::string shed = "dev/plank_moss";
  wall(v.world, true, 240, 400, -760, -748, 0, 112, {{276, 332, 0, 96}}, shed);
  wall(v.world, true, 240, 400, -652, -640, 0, 112, {}, shed);
  wall(v.world, false, -748, -652, 240, 252, 0, 112, {}, shed);
  wall(v.world, false, -748, -652, 388, 400, 0, 112, {}, shed);
  v.world.push_back(gen_box({232, -768, 112}, {408, -632, 120}, BoxSkin{"dev/wood", "dev/roof_grass", "dev/wood"}));
  v.world.push_back(gen_box({408, -700, 0}, {440, -660, 80}, "dev/plank"));
  v.world.push_back(gen_box({440, -700, 0}, {488, -660, 40}, "dev/plank"));
  lamp(v, {320, -700, 90}, "255 190 130 200");
}

// The windmills in the north-west: stone towers with sails that turn fast
// in the wind and slowly otherwise; a ladder to the top of the first.
void build_windmills(Village& v) {
  const GenPoint towers[] = {{-1000, 1000, 0}, {-700, 1000, 0}};
  for (const GenPoint& c : towers) {
    v.world.push_back(gen_box({c.x - 48, c.y - 48, 0}, {c.x + 48, c.y + 48, 352},
                              BoxSkin{"dev/plaster_cream", "dev/stone", "dev/stone"}));
    GenEntity& s = point(v, "prop_spinner", {c.x, c.y - 56, 300}, NAN);
    gen_key(s, "model", "windmill_sails");
    gen_key(s, "angles", "0 -90 0");
    gen_key(s, "weather", "wind");
    gen_key(s, "turns", "0.5");
    gen_key(s, "calm", "0.15");
    lamp(v, {c.x, c.y - 54, 80}, "255 200 140 200");
  }
  ladder(v, {-952, 980, 0}, {-944, 1020, 352}, true);
}

// The grove: four giant trees in the north-east carrying decks at 160, 320,
// 560 and 800, and one whose crown is thick enough to stand on.
void build_grove(Village& v) {
  struct Trunk {
    double x, y, top;
  };
  const Trunk trunks[] = {{700, 700, 640}, {700, 1060, 800}, {1060, 1060, 720}, {1000, 640, 240}};
  for (const Trunk& t : trunks) {
    v.world.push_back(gen_box({t.x - 24, t.y - 24, 0}, {t.x + 24, t.y + 24, t.top}, "dev/wood_moss"));
  }
  const BoxSkin deck{"dev/wood", "dev/plank", "dev/wood"};
  v.world.push_back(gen_box({620, 620, 144}, {780, 780, 160}, deck));      // D1
  v.world.push_back(gen_box({620, 980, 304}, {780, 1140, 320}, deck));     // D2
  v.world.push_back(gen_box({980, 980, 304}, {1140, 1140, 320}, deck));    // D3
  v.world.push_back(gen_box({1000, 1036, 544}, {1120, 1120, 560}, deck));  // D4, open by the trunk
  v.world.push_back(gen_box({1000, 1000, 544}, {1040, 1036, 560}, deck));  // on the south
  v.world.push_back(gen_box({1080, 1000, 544}, {1120, 1036, 560}, deck));
  v.world.push_back(gen_box({600, 1000, 784}, {760, 1120, 800}, deck));    // D5, the lookout

  // Up to the first deck by a ladder on a plank screen under its south edge.
  v.world.push_back(gen_box({660, 620, 0}, {740, 628, 144}, "dev/plank_autumn"));
  ladder(v, {680, 612, 0}, {720, 620, 160}, false);
  // From the first to the second deck up a plank ramp.
  slope(v.world, false, 780, 160, 980, 320, 660, 740, 16, 0, "dev/plank", "dev/wood");
  // The rope bridge between the second and third decks.
  v.world.push_back(gen_box({780, 1040, 304}, {980, 1080, 320}, deck));
  v.world.push_back(gen_box({780, 1036, 320}, {980, 1040, 352}, "dev/rope"));
  v.world.push_back(gen_box({780, 1080, 320}, {980, 1084, 352}, "dev/rope"));
  // Two ways from the third deck to the fourth: up the big trunk through a
  // gap in the floor, or up a plank screen under its east edge.
  ladder(v, {1040, 1028, 320}, {1080, 1036, 560}, false);
  v.world.push_back(gen_box({1112, 1040, 320}, {1120, 1100, 544}, "dev/plank_autumn"));
  ladder(v, {1120, 1048, 320}, {1128, 1088, 560}, true);
  // The standing crown, and a ladder up its trunk.
  v.world.push_back(gen_box({976, 560, 240}, {1104, 720, 288}, "dev/leaves_solid"));
  ladder(v, {968, 620, 0}, {976, 660, 288}, true);

  // Crowns to hide in.
  v.foliage.push_back(gen_box({600, 600, 560}, {800, 800, 680}, "dev/leaves"));
  v.foliage.push_back(gen_box({600, 960, 560}, {800, 1160, 720}, "dev/leaves"));
  v.foliage.push_back(gen_box({960, 960, 600}, {1160, 1160, 760}, "dev/leaves"));

  // Birds along the deck rims, squirrels in the trunks.
  perch(v, {776, 700, 161}, 0, 48);
  perch(v, {624, 700, 161}, 180, 48);
  perch(v, {700, 1136, 321}, 90, 40);
  perch(v, {1136, 1000, 321}, 0, 32);
  perch(v, {1060, 1116, 561}, 90, 32);
  perch(v, {604, 1060, 801}, 180, 48);
  perch(v, {680, 1116, 801}, 90, 64);
  squirrel_hole(v, {700, 676, 420}, -90);
  squirrel_hole(v, {676, 1060, 480}, 180);
  squirrel_hole(v, {1084, 1060, 440}, 0);
  squirrel_hole(v, {1000, 664, 180}, 90);
  GenEntity& area = point(v, "info_wildlife_area", {880, 880, 0}, NAN);
  gen_key(area, "mins", "560 560 0");
  gen_key(area, "maxs", "1200 1200 900");
  gen_key(area, "squirrels", "1.5");

  lamp(v, {760, 760, 200}, "255 200 140 240");
  lamp(v, {640, 1120, 360}, "255 200 140 240");
  lamp(v, {1120, 1120, 360}, "255 200 140 240");
  lamp(v, {1100, 1100, 600}, "255 200 140 220");
  lamp(v, {740, 1100, 840}, "255 200 140 260");

  // The updraft beside the second deck lifts anyone who jumps into it past
  // the lookout; at its top a westward wind takes over, which bends down at
  // the far end onto the tall house's roof terrace.
  air_current(v, "540 1060 24 540 1060 900", 40);
  air_current(v, "540 1060 860 -300 1060 860", 48);
  gen_key(v.points.back(), "density", "0.8");
  air_current(v, "-300 1060 860 -620 1060 860 -880 216 300", 48);
}

// The river across the south: wading water with a footbridge, stepping
// stones, and a rock on the north bank whose waterfall hides a niche.
void build_river(Village& v) {
  v.world.push_back(gen_box({-INNER, RIVER_Y0, SLAB}, {INNER, RIVER_Y1, RIVER_BED}, "dev/dirt"));
  water(v, {-INNER, RIVER_Y0, RIVER_BED}, {INNER, RIVER_Y1, RIVER_TOP});
  zone(v, "river", {-INNER, RIVER_Y0, RIVER_BED}, {INNER, RIVER_Y1, 64});

  // The footbridge with its handrails.
  // Its ends reach 8 past the middle of a 32-unit cell, so the bots'
  // navigation finds a place on each end and one on the bank beyond.
  v.world.push_back(gen_box({-64, RIVER_Y0 - 40, 0}, {64, RIVER_Y1 + 40, 8}, BoxSkin{"dev/wood", "dev/plank", "dev/wood"}));
  v.world.push_back(gen_box({-64, RIVER_Y0 - 40, 8}, {-60, RIVER_Y1 + 40, 40}, "dev/wood"));
  v.world.push_back(gen_box({60, RIVER_Y0 - 40, 8}, {64, RIVER_Y1 + 40, 40}, "dev/wood"));
  GenEntity& l1 = lamp(v, {-80, RIVER_Y1 + 40, 60}, "255 190 120 200");
  gen_key(l1, "weather", "winter rain");
  GenEntity& l2 = lamp(v, {80, RIVER_Y0 - 40, 60}, "255 190 120 200");
  gen_key(l2, "weather", "winter rain");

  // Lily pads on the slow water by the banks, reeds standing in it.
  const double pads[][2] = {{-1200, -1010}, {-1160, -990}, {-700, -905}, {-660, -925}, {-420, -1012},
                            {260, -1000},   {300, -1020},  {820, -910},  {1260, -1000}, {1300, -960}};
  for (const auto& p : pads) {
    v.plants.push_back(gen_box({p[0] - 12, p[1] - 12, RIVER_TOP}, {p[0] + 12, p[1] + 12, RIVER_TOP + 1}, "dev/lilypad"));
  }
  for (double x = -1300; x <= 1300; x += 173) {
    const double y = static_cast<int>(x) % 2 == 0 ? RIVER_Y1 - 10 : RIVER_Y0 + 10;
    v.plants.push_back(gen_box({x - 14, y - 1, RIVER_BED}, {x + 14, y + 1, 24}, "dev/reed"));
    v.plants.push_back(gen_box({x - 1, y - 14, RIVER_BED}, {x + 1, y + 14, 24}, "dev/reed"));
  }

  // Stepping stones further east.
  for (double y : {-1030.0, -978.0, -926.0}) v.world.push_back(gen_box({1000, y, RIVER_BED}, {1032, y + 32, -4}, "dev/rock"));

  // The waterfall rock: climb it from the east by two boulders; behind the
  // falling water a niche opens onto the bank.
  const std::string rock = "dev/rock_moss";
  v.world.push_back(gen_box({600, -824, 0}, {760, -760, 120}, rock));
  v.world.push_back(gen_box({600, -880, 0}, {648, -824, 120}, rock));
  v.world.push_back(gen_box({712, -880, 0}, {760, -824, 120}, rock));
  v.world.push_back(gen_box({648, -880, 96}, {712, -824, 120}, rock));
  v.world.push_back(gen_box({760, -872, 0}, {816, -824, 40}, "dev/rock"));
  v.world.push_back(gen_box({760, -824, 0}, {816, -760, 80}, "dev/rock"));
  // A ledge under the water before the niche, to climb out of the river.
  v.world.push_back(gen_box({648, -904, RIVER_BED}, {712, RIVER_Y1, -20}, "dev/rock"));
  v.world.push_back(gen_box({636, -896, 112}, {724, -872, 124}, "dev/stone"));
  v.scenery.push_back(gen_box({640, -894, RIVER_TOP}, {720, -886, 112}, "dev/waterfall"));

  // A fence along the north bank; its panels run along y, so they turn a
  // quarter.
  prop(v, "fence", "post", {-632, RIVER_Y1 + 12, 0}, 90);
  for (int i = 0; i < 7; ++i) {
    if (i == 3) {
      prop(v, "fence", "broken", {-600 + 64.0 * i, RIVER_Y1 + 12, 0}, 90);
    } else {
      prop(v, "fence", {-600 + 64.0 * i, RIVER_Y1 + 12, 0}, 90);
    }
  }
}

// The cenote: a square sinkhole to a pool 312 deep just under the rim, a
// waterfall down its north wall and a ladder out on the east. Deep down in
// its west wall a passage opens into the dry cave: a diver's way there.
void build_cenote(Village& v) {
  const std::string rock = "dev/rock_moss";
  const double bottom = CENOTE_FLOOR - 28;
  v.world.push_back(gen_box({CENOTE_X0 - 40, CENOTE_Y0 - 40, bottom}, {CENOTE_X1 + 40, CENOTE_Y1 + 40, CENOTE_FLOOR},
                            "dev/rock"));
  v.world.push_back(gen_box({CENOTE_X1, CENOTE_Y0 - 40, CENOTE_FLOOR}, {CENOTE_X1 + 40, CENOTE_Y1 + 40, SLAB}, rock));
  v.world.push_back(gen_box({CENOTE_X0, CENOTE_Y0 - 40, CENOTE_FLOOR}, {CENOTE_X1, CENOTE_Y0, SLAB}, rock));
  v.world.push_back(gen_box({CENOTE_X0, CENOTE_Y1, CENOTE_FLOOR}, {CENOTE_X1, CENOTE_Y1 + 40, SLAB}, rock));
  wall(v.world, false, CENOTE_Y0 - 40, CENOTE_Y1 + 40, CENOTE_X0 - 40, CENOTE_X0, CENOTE_FLOOR, SLAB,
       {{-440, -360, CAVE_FLOOR, CAVE_FLOOR + 104}}, rock);
  water(v, {CENOTE_X0, CENOTE_Y0, CENOTE_FLOOR}, {CENOTE_X1, CENOTE_Y1, CENOTE_WATER});
  zone(v, "cenote", {CENOTE_X0, CENOTE_Y0, CENOTE_FLOOR}, {CENOTE_X1, CENOTE_Y1, 0});

  v.world.push_back(gen_box({-896, CENOTE_Y1, 0}, {-784, CENOTE_Y1 + 40, 16}, "dev/stone"));
  v.scenery.push_back(gen_box({-880, CENOTE_Y1 - 8, CENOTE_WATER}, {-800, CENOTE_Y1, 8}, "dev/waterfall"));
  ladder(v, {CENOTE_X1 - 8, -420, CENOTE_WATER - 40}, {CENOTE_X1, -380, 0}, true);
}

// The cave under the west meadow: dry, lit by flickering lamps and a
// campfire, with rock pillars to hide behind, a puddle, and a pad home.
void build_cave(Village& v) {
  const std::string rock = "dev/rock_dark";
  const double wall_bottom = CAVE_FLOOR - 32;
  // The floor, with the puddle sunk into it.
  std::vector<Rect> floor = {{CAVE_X0, CAVE_Y0, CAVE_X1, CAVE_Y1}};
  cut(floor, {-1300, -400, -1204, -304});
  slabs(v.world, floor, CAVE_FLOOR - 16, CAVE_FLOOR, BoxSkin{"dev/rock", "dev/rock", "dev/rock"});
  v.world.push_back(gen_box({-1300, -400, CAVE_FLOOR - 32}, {-1204, -304, CAVE_FLOOR - 16}, "dev/rock"));
  water(v, {-1300, -400, CAVE_FLOOR - 16}, {-1204, -304, CAVE_FLOOR});
  // The roof and the walls; the east wall opens on the tunnel and the
  // cenote's wall closes the rest.
  v.world.push_back(gen_box({CAVE_X0 - 32, CAVE_Y0 - 32, CAVE_CEILING}, {CAVE_X1, CAVE_Y1 + 32, SLAB}, "dev/rock"));
  v.world.push_back(gen_box({CAVE_X0 - 32, CAVE_Y0 - 32, wall_bottom}, {CAVE_X0, CAVE_Y1 + 32, CAVE_CEILING}, rock));
  v.world.push_back(gen_box({CAVE_X0, CAVE_Y0 - 32, wall_bottom}, {CAVE_X1, CAVE_Y0, CAVE_CEILING}, rock));
  v.world.push_back(gen_box({CAVE_X0, CAVE_Y1, wall_bottom}, {CAVE_X1, CAVE_Y1 + 32, CAVE_CEILING}, rock));
  v.world.push_back(gen_box({CAVE_X1, TUNNEL_Y1, wall_bottom}, {CENOTE_X0, CENOTE_Y0 - 40, SLAB}, rock));
  v.world.push_back(gen_box({CAVE_X1, CENOTE_Y1 + 40, wall_bottom}, {CENOTE_X0, CAVE_Y1 + 32, SLAB}, rock));
  // Pillars.
  v.world.push_back(gen_box({-1320, -600, CAVE_FLOOR}, {-1256, -536, CAVE_CEILING}, rock));
  v.world.push_back(gen_box({-1160, -300, CAVE_FLOOR}, {-1112, -252, CAVE_CEILING}, rock));
  v.world.push_back(gen_box({-1240, -480, CAVE_FLOOR}, {-1200, -440, CAVE_FLOOR + 48}, "dev/rock"));
  zone(v, "cenote/caves", {CAVE_X0, CAVE_Y0, CAVE_FLOOR - 16}, {CAVE_X1, CAVE_Y1, CAVE_CEILING});

  for (const GenPoint& p : {GenPoint{-1360, -680, -180}, GenPoint{-1080, -680, -180}, GenPoint{-1360, -200, -180},
                            GenPoint{-1080, -320, -180}}) {
    GenEntity& l = lamp(v, p, "255 150 80 220");
    gen_key(l, "_flicker", "0.35");
  }
  fire(v, {-1340, -460, CAVE_FLOOR + 2}, "campfire", 28);

  // The pad home to the plaza.
  GenEntity pad = entity("trigger_teleport");
  gen_key(pad, "target", "plaza");
  gen_key(pad, "message", "Plaza");
  pad.brushes.push_back(gen_box({-1376, -256, CAVE_FLOOR}, {-1312, -192, CAVE_FLOOR + 8}, "dev/trigger"));
  v.entities.push_back(std::move(pad));
}

// The tunnel from the village's south-west down to the cave: an open cut
// first, then under the ground, lit on the way.
void build_tunnel(Village& v) {
  const double drop = CAVE_FLOOR;  // the floor falls from 0 to this over the run
  slope(v.world, true, TUNNEL_TOP_X, 0, CAVE_X1, drop, TUNNEL_Y0, TUNNEL_Y1, 16, 0, "dev/dirt", "dev/rock");
  const std::string rock = "dev/rock";
  v.world.push_back(gen_box({CAVE_X1, TUNNEL_Y0 - 16, drop - 32}, {TUNNEL_TOP_X, TUNNEL_Y0, SLAB}, rock));
  v.world.push_back(gen_box({CAVE_X1, TUNNEL_Y1, drop - 32}, {TUNNEL_TOP_X, TUNNEL_Y1 + 16, SLAB}, rock));
  zone(v, "tunnels", {CAVE_X1, TUNNEL_Y0, drop - 16}, {TUNNEL_TOP_X, TUNNEL_Y1, 0});
  for (const GenPoint& p : {GenPoint{-960, -672, -130}, GenPoint{-720, -672, -40}}) {
    GenEntity& l = lamp(v, p, "255 170 100 200");
    gen_key(l, "_flicker", "0.2");
  }
  GenEntity& t1 = torch(v, {-388, -736, 48}, true);
  gen_key(t1, "weather", "summer wind winter");
  GenEntity& t2 = torch(v, {-388, -608, 48}, true);
  gen_key(t2, "weather", "summer wind winter");
}

// The long-jump lane in the north meadow: a take-off line, a dry pit, and
// landing strips from green to red every 16 units from 160 to 288 out.
void build_landing_lane(Village& v) {
  v.world.push_back(gen_box({-232, 1120, SLAB}, {-200, 1280, 0}, BoxSkin{"dev/dirt", "dev/concrete", "dev/dirt"}));
  v.world.push_back(gen_box({-200, 1120, SLAB}, {-40, 1280, -48}, "dev/dirt"));
  v.world.push_back(gen_box({-200, 1120, -48}, {-40, 1152, -32}, "dev/stone"));
  v.world.push_back(gen_box({-200, 1120, -32}, {-40, 1136, -16}, "dev/stone"));
  for (int k = 0; k < 8; ++k) {
    const double x = -40 + 16.0 * k;
    v.world.push_back(
        gen_box({x, 1120, SLAB}, {x + 16, 1280, 0}, BoxSkin{"dev/dirt", "dev/landing" + std::to_string(k), "dev/dirt"}));
  }
}

// Spawns along the west and east meadows and the start in the south, each
// facing into the village with open meadow ahead; the pads behind the start.
void build_spawns(Village& v) {
  point(v, "info_player_start", {0, -1120, 36}, 90);

  // A spawn for every player New Game can put on a side (31 bots and the
  // player), 44 apart along each meadow, in the stretches with open ground
  // ahead (clear of trees, huts and rocks for a few strides); the middle of
  // the meadow is dealt first.
  struct Stretch {
    double y0, y1;
  };
  const std::vector<Stretch> west = {{-730, -170}, {-70, 670}, {770, 1170}};
  const std::vector<Stretch> east = {{-850, -810}, {-710, -570}, {-370, -250}, {-50, 250}, {350, 990}, {1130, 1250}};
  auto spots = [](const std::vector<Stretch>& stretches) {
    std::vector<double> ys;
    for (const Stretch& s : stretches) {
      for (double y = s.y0; y <= s.y1; y += 44.0) ys.push_back(y);
    }
    std::stable_sort(ys.begin(), ys.end(), [](double a, double b) { return std::fabs(a) < std::fabs(b); });
    ys.resize(std::min<size_t>(ys.size(), 32));
    return ys;
  };
  // Where a trunk or a hut's corner stands within a stride of the row, the
  // spawn stands a step further back, so that the first view opens on the
  // meadow rather than on something filling the bottom of the screen.
  auto back = [](double y, const std::vector<double>& crowded) {
    return std::find(crowded.begin(), crowded.end(), y) != crowded.end() ? 44.0 : 0.0;
  };
  for (double y : spots(west)) point(v, "info_player_hider", {-1260 - back(y, {770}), y, 36}, 0);
  for (double y : spots(east)) point(v, "info_player_seeker", {1260 + back(y, {-578, -370, -50, 350}), y, 36}, 180);

  struct Pad {
    double x;
    const char* target;
    const char* label;
  };
  const Pad pads[] = {{-160, "cave", "Cenote cave"}, {96, "grove", "Trees and bushes"}};
  for (const Pad& p : pads) {
    GenEntity pad = entity("trigger_teleport");
    gen_key(pad, "target", p.target);
    gen_key(pad, "message", p.label);
    pad.brushes.push_back(gen_box({p.x, -1216, 0}, {p.x + 64, -1152, 8}, "dev/trigger"));
    v.entities.push_back(std::move(pad));
  }
  GenEntity& cave = point(v, "info_teleport_destination", {-1200, -240, CAVE_FLOOR + 36}, -90);
  gen_key(cave, "targetname", "cave");
  GenEntity& grove = point(v, "info_teleport_destination", {650, 650, 196}, 45);
  gen_key(grove, "targetname", "grove");
  GenEntity& plaza = point(v, "info_teleport_destination", {0, -200, 36}, 90);
  gen_key(plaza, "targetname", "plaza");
  gen_key(plaza, "message", "Plaza");
}

// A hut: 128 square, its door and a window, a thatch roof to walk on. The
// centre lies in the middle of a 32-unit cell and the walls are 12 thick,
// so the navigation grid passes the door and has a row of places inside.
enum Side { NORTH, SOUTH, EAST, WEST };

void hut(Village& v, double cx, double cy, Side door, const std::string& tex) {
  const double r = 64, t = 12, h = 112;
  const Opening gap{-28, 28, 0, 96};
  const Opening window{-20, 20, 52, 88};
  auto at = [&](Opening o, double c) { return Opening{c + o.a0, c + o.a1, o.z0, o.z1}; };
  wall(v.world, true, cx - r, cx + r, cy - r, cy - r + t, 0, h, {at(door == SOUTH ? gap : window, cx)}, tex);
  wall(v.world, true, cx - r, cx + r, cy + r - t, cy + r, 0, h, {at(door == NORTH ? gap : window, cx)}, tex);
  wall(v.world, false, cy - r + t, cy + r - t, cx - r, cx - r + t, 0, h, door == WEST ? std::vector<Opening>{at(gap, cy)}
                                                                                     : std::vector<Opening>{}, tex);
  wall(v.world, false, cy - r + t, cy + r - t, cx + r - t, cx + r, 0, h, door == EAST ? std::vector<Opening>{at(gap, cy)}
                                                                                     : std::vector<Opening>{}, tex);
  slope(v.world, false, cy - r - 16, h, cy, h + 64, cx - r - 8, cx + r + 8, 0, h, "dev/thatch", "dev/wood");
  slope(v.world, false, cy + r + 16, h, cy, h + 64, cx - r - 8, cx + r + 8, 0, h, "dev/thatch", "dev/wood");
  lamp(v, {cx + 24, cy + 24, 92}, "255 190 130 180");
}

// Huts in the south-east and the north-west, with crates up to two roofs.
void build_huts(Village& v) {
  hut(v, 656, -464, WEST, "dev/plaster_ochre");
  hut(v, 1136, -464, NORTH, "dev/plaster_cream_moss");
  hut(v, 1136, -144, WEST, "dev/plaster_ochre_moss");
  hut(v, -656, 464, SOUTH, "dev/plaster_cream");
  hut(v, -400, 976, EAST, "dev/plaster_sage");
  // Crates beside the eaves: 40, 80, then the roof's edge at 112.
  v.world.push_back(gen_box({600, -576, 0}, {648, -544, 80}, "dev/plank"));
  v.world.push_back(gen_box({600, -616, 0}, {648, -576, 40}, "dev/plank"));
  v.world.push_back(gen_box({-632, 352, 0}, {-584, 384, 80}, "dev/plank"));
  v.world.push_back(gen_box({-632, 312, 0}, {-584, 352, 40}, "dev/plank"));
  torch(v, {580, -424, 90}, true);
  torch(v, {-708, 388, 90}, true);
}

// Hedges east of the plaza: four nooks of clipped leaves too tall to see or
// jump over, each open to a different side.
void build_hedges(Village& v) {
  const std::string leaf = "dev/leaves_solid";
  struct Nook {
    double x, y;
    Side open;
  };
  const Nook nooks[] = {{704, 112, WEST}, {880, 112, SOUTH}, {704, 336, NORTH}, {880, 336, EAST}};
  for (const Nook& n : nooks) {
    const double r = 56, t = 12, h = 84;
    if (n.open != SOUTH) v.world.push_back(gen_box({n.x - r, n.y - r, 0}, {n.x + r, n.y - r + t, h}, leaf));
    if (n.open != NORTH) v.world.push_back(gen_box({n.x - r, n.y + r - t, 0}, {n.x + r, n.y + r, h}, leaf));
    if (n.open != WEST) v.world.push_back(gen_box({n.x - r, n.y - r + t, 0}, {n.x - r + t, n.y + r - t, h}, leaf));
    if (n.open != EAST) v.world.push_back(gen_box({n.x + r - t, n.y - r + t, 0}, {n.x + r, n.y + r - t, h}, leaf));
  }
}

// A ruined platform north of the longhouse: a floor on four blocks with a
// gap under it only a crouching player fits, steps up, broken pillars and a
// half wall on top.
void build_ruin(Village& v) {
  const std::string stone = "dev/stone";
  for (double x : {272.0, 488.0}) {
    for (double y : {984.0, 1128.0}) v.world.push_back(gen_box({x, y, 0}, {x + 40, y + 40, 40}, stone));
  }
  v.world.push_back(gen_box({272, 984, 40}, {528, 1168, 64}, BoxSkin{stone, "dev/sandstone", stone}));
  v.world.push_back(gen_box({344, 936, 0}, {456, 984, 24}, stone));
  v.world.push_back(gen_box({344, 888, 0}, {456, 936, 12}, stone));
  v.world.push_back(gen_box({280, 1136, 64}, {312, 1168, 224}, "dev/sandstone"));
  v.world.push_back(gen_box({488, 1136, 64}, {520, 1168, 152}, "dev/sandstone"));
  v.world.push_back(gen_box({280, 992, 64}, {312, 1024, 112}, "dev/sandstone"));
  v.world.push_back(gen_box({312, 1152, 64}, {456, 1168, 120}, "dev/sandstone"));
  v.world.push_back(gen_box({488, 992, 64}, {520, 1024, 88}, "dev/sandstone"));
  fire(v, {400, 1080, 66}, "torch", 20);
}

// Boulders between the cenote and the river to duck behind and climb.
void build_boulders(Village& v) {
  const double rocks[][5] = {{-1296, -808, 72, 48, 64},  {-1200, -824, 48, 40, 32}, {-1104, -792, 56, 56, 96},
                             {-1040, -840, 40, 32, 40},  {-824, -808, 80, 48, 56},  {-720, -840, 48, 40, 24},
                             {-616, -792, 64, 56, 80},   {-540, -840, 40, 32, 40}};
  for (const auto& r : rocks) {
    v.world.push_back(gen_box({r[0] - r[2] * 0.5, r[1] - r[3] * 0.5, 0}, {r[0] + r[2] * 0.5, r[1] + r[3] * 0.5, r[4]},
                              "dev/rock_moss"));
  }
}

void build_greenery(Village& v) {
  const double bushes[][2] = {
      {-1100, 420}, {-300, -820}, {300, -830}, {900, -620}, {860, 820},   {900, 520},   {-700, 1150}, {200, 1100},
      {-1150, -840}, {-860, 620},  {-520, 220},  {-1200, 260}, {520, -380}, {1150, -300}, {1160, 180}, {1100, 1100},
      {-260, 1060}, {-900, 1300},  {40, 1080},   {1240, 600},  {-1140, -300}, {-300, -1200}, {480, -1260}};
  for (const auto& b : bushes) bush(v, b[0], b[1], 36, 60);
  const double rim[][2] = {{-1040, -200}, {-960, -190}, {-720, -196}, {-630, -260}, {-624, -380}, {-636, -520},
                           {-700, -590}, {-960, -596}, {-1060, -560}, {-1056, -300}};
  for (int i = 0; i < 10; ++i) plant(v, rim[i][0], rim[i][1], i % 2 == 0);
  const double tufts[][2] = {{-300, -850}, {-200, -860}, {150, -850}, {450, -860}, {880, -850}, {-800, -860},
                             {560, 560},   {840, 600},   {620, 860},  {1150, 760}, {-400, 700}, {-560, 900},
                             {300, 700},   {-1200, 100}, {1240, -560}, {1100, 100}};
  for (int i = 0; i < 16; ++i) plant(v, tufts[i][0], tufts[i][1], i % 3 == 0);

  // Flower beds by the houses and in the plaza's corners.
  const double beds[][3] = {{-120, 680, 0}, {60, 680, 1}, {-730, 330, 2}, {-640, 60, 3}, {620, -300, 4},
                            {1040, -560, 5}, {-330, 420, 0}, {330, -420, 2}, {-540, 930, 4}, {600, 920, 1}};
  const char* blooms[] = {"dev/bloom_red", "dev/bloom_orange", "dev/bloom_yellow", "dev/bloom_white", "dev/bloom_blue",
                          "dev/bloom_purple"};
  for (const auto& b : beds) {
    v.plants.push_back(gen_box({b[0] - 28, b[1] - 20, 0}, {b[0] + 28, b[1] + 20, 10}, "dev/flowers"));
    v.plants.push_back(gen_box({b[0] - 4, b[1] - 4, 10}, {b[0] + 4, b[1] + 4, 16}, blooms[static_cast<int>(b[2])]));
  }

  zone(v, "plaza", {-576, -576, 0}, {576, 576, 256});
  zone(v, "grove", {560, 560, 0}, {1200, 1200, 900});
}

// The props: trees (each with a blocking trunk), rocks, crates, barrels,
// fences, plants, lanterns and a signpost, using variants, turns by `angle`
// and `angles`, scales of one and three numbers, weathers, a time of day
// and a sag.
void build_props(Village& v) {
  prop_tree(v, "tree_jungle", "", -700, -60, 30);
  prop_tree(v, "tree_jungle", "tall", -420, 760, 115);
  prop_tree(v, "tree_jungle", "young", 420, 660, 200);
  GenEntity& palm = prop_tree(v, "tree_palm", "", 1180, 300, NAN);
  gen_key(palm, "angles", "0 75 0");
  gen_key(palm, "scale", "1.2");
  GenEntity& stretched = prop_tree(v, "tree_jungle", "", -1180, 720, 10);
  gen_key(stretched, "scale", "1.1 1.1 1.3");
  prop_tree(v, "tree_palm", "bent", 1150, -760, 300);
  prop_tree(v, "tree_jungle", "young", -300, -1250, 0);
  // A palm that drops out of the winter rounds.
  GenEntity& summer_palm = prop_tree(v, "tree_palm", "", 560, -1200, 140);
  gen_key(summer_palm, "weather", "summer wind rain");
  prop_tree(v, "tree_jungle", "tall", -1150, -1200, 60);
  prop_tree(v, "tree_jungle", "", 1150, 1300, 250);
  prop_tree(v, "tree_palm", "", -1220, 1220, 90);
  prop_tree(v, "tree_palm", "bent", -560, -180, 200);
  prop_tree(v, "tree_jungle", "young", -1088, -120, 45);
  prop_tree(v, "tree_palm", "", -900, -820, 170);
  prop_tree(v, "tree_jungle", "", 300, -1160, 80);

  GenEntity& boulder = prop(v, "rock", "medium", {-560, -800, 0}, 20);
  block(v, {-560, -800, 0}, 36, 24, 40);
  gen_key(boulder, "scale", "1.5 1 0.8");
  prop(v, "rock", "small", {1300, -300, 0}, 200);
  // Out in the west meadow, well ahead of the Trolls' spawns.
  prop(v, "rock", "flat", {-1000, -40, 0}, 75);
  block(v, {-1000, -40, 0}, 36, 36, 16);
  GenEntity& tilted = prop(v, "rock", "small", {300, 1300, 0}, NAN);
  gen_key(tilted, "angles", "0 140 8");
  prop(v, "rock", "flat", {140, 120, 0}, 0);
  block(v, {140, 120, 0}, 40, 40, 16);
  prop(v, "rock", "small", {-1200, -520, CAVE_FLOOR}, 130);
  prop(v, "rock", "small", {-1110, -650, CAVE_FLOOR}, 10);

  prop(v, "crate", "open", {-392, 288, 0}, 15);
  block(v, {-392, 288, 0}, 18, 18, 40);
  prop(v, "crate", "stack", {-1032, 380, 0}, 0);
  block(v, {-1032, 380, 0}, 19, 19, 80);
  prop(v, "crate", {360, -720, 0}, 30);
  block(v, {360, -720, 0}, 18, 18, 40);
  prop(v, "crate", {-1360, -640, CAVE_FLOOR}, 20);
  block(v, {-1360, -640, CAVE_FLOOR}, 18, 18, 40);
  prop(v, "barrel", {180, 210, 0}, 0);
  block(v, {180, 210, 0}, 12, 12, 40);
  prop(v, "barrel", "tipped", {-740, 70, 0}, 30);
  block(v, {-740, 70, 0}, 16, 16, 26);
  GenEntity& small_barrel = prop(v, "barrel", {420, -740, 0}, 0);
  block(v, {420, -740, 0}, 11, 11, 36);
  gen_key(small_barrel, "scale", "0.9");
  prop(v, "barrel", {-150, 860, 0}, 0);
  block(v, {-150, 860, 0}, 12, 12, 40);

  // The last fence panel by the footbridge sags in the middle.
  GenEntity& sag = prop(v, "fence", {-152, RIVER_Y1 + 12, 0}, 90);
  gen_key(sag, "sag", "-192 -900 40 3 2 0 10 0 0 10 0");

  prop(v, "fern", "wide", {880, 760, 0}, 0);
  prop(v, "fern", {-760, -620 + 400, 0}, 40);
  prop(v, "tall_grass", "clump", {450, -850, 0}, 0);
  prop(v, "tall_grass", {-1000, -860, 0}, 90);

  prop(v, "signpost", {-264, 1080, 0}, 0);
  GenEntity& night_lantern = prop(v, "lantern", {-104, RIVER_Y1 + 48, 0}, 0);
  gen_key(night_lantern, "time", "night");
  prop(v, "lantern", {740, 1100, 800}, 0);
  prop(v, "lantern", {760, 644, 160}, 0);
  prop(v, "lantern", "hanging", {-340, 300, 96}, 0);
  prop(v, "lantern", "hanging", {340, 300, 96}, 0);
}

GenMap assemble(Village& v) {
  GenMap map;
  map.header =
      "Jungle Village, written by qm_asset_gen: the plaza and its houses, the grove of\n"
      "decks to the north-east, the river in the south, the cenote and its cave in the\n"
      "south-west, windmills in the north-west.";
  GenEntity& world = gen_entity(map, "worldspawn");
  gen_key(world, "message", "Jungle Village");
  gen_key(world, "night", "0");
  gen_key(world, "weather", "summer wind winter rain");
  world.brushes = std::move(v.world);
  GenEntity& foliage = gen_entity(map, "func_illusionary");
  foliage.brushes = std::move(v.foliage);
  GenEntity& plants = gen_entity(map, "func_illusionary");
  plants.brushes = std::move(v.plants);
  GenEntity& scenery = gen_entity(map, "func_illusionary");
  scenery.brushes = std::move(v.scenery);
  for (GenEntity& e : v.entities) map.entities.push_back(std::move(e));
  for (GenEntity& e : v.points) map.entities.push_back(std::move(e));
  return map;
}

}  // namespace

GenMap map_jungle_village() {
  Village v;
  build_ground(v);
  build_plaza(v);
  build_longhouse(v);
  build_tall_house(v);
  build_stilt_house(v);
  build_shed_and_drifts(v);
  build_windmills(v);
  build_grove(v);
  build_river(v);
  build_cenote(v);
  build_cave(v);
  build_tunnel(v);
  build_landing_lane(v);
  build_spawns(v);
  build_huts(v);
  build_hedges(v);
  build_ruin(v);
  build_boulders(v);
  build_greenery(v);
  build_props(v);
  return assemble(v);
}

}  // namespace qm
