#include "server/nav_build.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#if defined(__linux__)
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#elif defined(__APPLE__)
#include <pthread.h>
#include <sys/qos.h>
#endif

#include "server/nav_areas.h"
#include "server/nav_cover.h"
#include "server/nav_links.h"
#include "server/nav_path.h"
#include "sim/move_state.h"

namespace qm {

namespace {

constexpr float DEFAULT_MAX_DROP = 210.0f;
constexpr int NAV_THREAD_NICE = 10;
// Two floors of one cell closer than this are one place.
constexpr float FLOOR_MERGE = 4.0f;
// Swimmers float with their hull centre this far below the water's top.
constexpr float SWIM_DEPTH = 8.0f;
// What one place costs while the build runs and after: the node, its links
// and their lists, cover, search scratch and area tables, measured on built
// maps and rounded up.
constexpr uint64_t BYTES_PER_PLACE = 512;

// A build runs beside the game's frame: its threads yield to it where the
// platform lets a thread lower its own priority. The workers the build's
// thread starts inherit what it set.
void lower_own_priority() {
#if defined(__linux__)
  (void)setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), NAV_THREAD_NICE);
#elif defined(__APPLE__)
  (void)pthread_set_qos_class_self_np(QOS_CLASS_UTILITY, 0);
#endif
}

bool stop_asked(const std::atomic<uint8_t>* stop) {
  return stop != nullptr && stop->load(std::memory_order_acquire) != 0;
}

// Cells whose centre the brush's top covers: at most one place each (more
// only where floors stack), counted before anything is built.
uint64_t places_bound(const GameWorld& world, float origin_x, float origin_y, float cell, int32_t columns,
                      int32_t rows) {
  auto centres = [cell](float lo, float hi, float origin, int32_t count) -> uint64_t {
    const float first = std::max(0.0f, std::ceil((lo - origin) / cell - 0.5f));
    const float last = std::min(static_cast<float>(count - 1), std::floor((hi - origin) / cell - 0.5f));
    return last >= first ? static_cast<uint64_t>(last - first) + 1 : 0;
  };
  uint64_t total = 0;
  for (const CollisionBrush& b : world.solid.brushes) {
    if ((b.contents & (CONTENTS_SOLID | CONTENTS_WATER)) == 0) continue;
    total += centres(b.mins.x, b.maxs.x, origin_x, columns) * centres(b.mins.y, b.maxs.y, origin_y, rows);
  }
  return total;
}

struct Placed {
  uint32_t cell;
  NavNode node;
};

struct Bounds {
  float x0, y0, x1, y1;
};

// The rectangle of block (bc, br), grown by the local-world margin.
Bounds block_bounds(const NavGrid& grid, int32_t bc, int32_t br) {
  const float span = grid.cell_size;
  const float x0 = grid.origin_x + static_cast<float>(bc * NAV_BLOCK_CELLS) * span;
  const float y0 = grid.origin_y + static_cast<float>(br * NAV_BLOCK_CELLS) * span;
  const float x1 = grid.origin_x + static_cast<float>((bc + 1) * NAV_BLOCK_CELLS) * span;
  const float y1 = grid.origin_y + static_cast<float>((br + 1) * NAV_BLOCK_CELLS) * span;
  return Bounds{x0 - NAV_LOCAL_MARGIN, y0 - NAV_LOCAL_MARGIN, x1 + NAV_LOCAL_MARGIN, y1 + NAV_LOCAL_MARGIN};
}

bool build_touches_teleport(const GameWorld& world, Vec3 centre, float half_z) {
  const Vec3 half{NAV_TELEPORT_MARGIN, NAV_TELEPORT_MARGIN, half_z};
  for (const TeleportTrigger& t : world.teleports) {
    if (box_touches_brush(t.brush, centre, half)) return true;
  }
  return false;
}

bool near_floor(const std::vector<float>& floors, float feet) {
  for (float f : floors) {
    if (std::fabs(f - feet) < FLOOR_MERGE) return true;
  }
  return false;
}

// How far a place may sit off its cell centre. A hull exactly touching a
// wall counts as inside it, so a box whose side lies on a cell border would
// take away the place beside it (and every jump and drop onto the box) that
// the same box a fraction of a unit further off leaves. A player stands
// there all the same, just off the wall.
constexpr float WALL_NUDGE = 0.125f;
constexpr float NUDGES[8][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}, {1, 1}, {-1, 1}, {1, -1}, {-1, -1}};

// The standing (or else ducked) place on top of a solid brush whose top is t.
void place_on_solid(const GameWorld& world, const CollisionWorld& local, const MoveVars& vars, float cx, float cy,
                    float t, uint32_t cell, std::vector<float>* floors, std::vector<Placed>* out) {
  const float stand = HULL_HALF[HULL_STAND].z;
  const float duck = HULL_HALF[HULL_DUCK].z;
  bool walled = false;
  auto stands = [&](float x, float y, float half, TraceResult* tr) {
    *tr = trace_box(local, Vec3{x, y, t + half + 2.0f}, Vec3{x, y, t + half - 64.0f}, Vec3{16.0f, 16.0f, half},
                    CONTENTS_SOLID);
    if (tr->startsolid) walled = true;
    return !tr->startsolid && tr->fraction < 1.0f && !(tr->normal.z < vars.walkable_normal);
  };
  auto stands_at = [&](float x, float y, float* half, TraceResult* tr) {
    *half = stand;
    if (stands(x, y, stand, tr)) return true;
    *half = duck;
    return stands(x, y, duck, tr);
  };
  TraceResult tr;
  float half = stand;
  if (!stands_at(cx, cy, &half, &tr)) {
    // Only a hull that a slightly narrower one would clear can be helped
    // by moving it off the wall.
    const Vec3 narrow{16.0f - WALL_NUDGE, 16.0f - WALL_NUDGE, duck};
    if (!walled || box_touches(local, CONTENTS_SOLID, Vec3{cx, cy, t + duck + 2.0f}, narrow)) return;
    bool found = false;
    for (const auto& n : NUDGES) {
      if (stands_at(cx + n[0] * WALL_NUDGE, cy + n[1] * WALL_NUDGE, &half, &tr)) {
        found = true;
        break;
      }
    }
    if (!found) return;
  }
  const Vec3 pos = tr.endpos;
  const float feet = pos.z - half;
  if (near_floor(*floors, feet)) return;
  const bool ducked = half == duck;
  if (!ducked && (point_contents(local, pos) & CONTENTS_WATER) != 0) return;
  if (build_touches_teleport(world, pos, half)) return;
  if (box_touches(local, CONTENTS_LADDER, pos, Vec3{16.0f, 16.0f, half})) return;

  NavNode node;
  node.pos = pos;
  if (ducked) node.flags |= NAV_DUCK;
  if ((point_contents(local, Vec3{pos.x, pos.y, feet + 2.0f}) & CONTENTS_WATER) != 0) node.flags |= NAV_WATER;
  floors->push_back(feet);
  out->push_back(Placed{cell, node});
}

// The swimming place at the top of a water brush whose top is t.
void place_in_water(const GameWorld& world, const CollisionWorld& local, float cx, float cy, float t, uint32_t cell,
                    std::vector<float>* floors, std::vector<Placed>* out) {
  const Vec3 pos{cx, cy, t - SWIM_DEPTH};
  const float stand = HULL_HALF[HULL_STAND].z;
  if (box_touches(local, CONTENTS_SOLID, pos, HULL_HALF[HULL_STAND])) return;
  if ((point_contents(local, pos) & CONTENTS_WATER) == 0) return;
  if (build_touches_teleport(world, pos, stand)) return;
  NavNode node;
  node.pos = pos;
  node.flags = NAV_WATER | NAV_SWIM;
  floors->push_back(pos.z - stand);
  out->push_back(Placed{cell, node});
}

void place_block(const NavGrid& grid, const GameWorld& world, const MoveVars& vars, int32_t bc, int32_t br,
                 const std::atomic<uint8_t>* stop, std::vector<Placed>* out) {
  const Bounds b = block_bounds(grid, bc, br);
  CollisionWorld local;
  nav_local_world(world.solid, b.x0, b.y0, b.x1, b.y1, &local);
  if (local.brushes.empty()) return;
  std::vector<float> floors;
  const int32_t row_end = std::min(grid.rows, (br + 1) * NAV_BLOCK_CELLS);
  const int32_t col_end = std::min(grid.columns, (bc + 1) * NAV_BLOCK_CELLS);
  for (int32_t row = br * NAV_BLOCK_CELLS; row < row_end; ++row) {
    if (stop_asked(stop)) return;
    for (int32_t col = bc * NAV_BLOCK_CELLS; col < col_end; ++col) {
      const float cx = grid.origin_x + (static_cast<float>(col) + 0.5f) * grid.cell_size;
      const float cy = grid.origin_y + (static_cast<float>(row) + 0.5f) * grid.cell_size;
      const uint32_t cell = static_cast<uint32_t>(col + row * grid.columns);
      floors.clear();
      for (const CollisionBrush& brush : local.brushes) {
        if (cx < brush.mins.x || cx > brush.maxs.x || cy < brush.mins.y || cy > brush.maxs.y) continue;
        const float top = brush.maxs.z;
        if ((brush.contents & CONTENTS_SOLID) != 0) place_on_solid(world, local, vars, cx, cy, top, cell, &floors, out);
        if ((brush.contents & CONTENTS_WATER) != 0) place_in_water(world, local, cx, cy, top, cell, &floors, out);
      }
    }
  }
}

// Cover, ledge test and links of every node of one block, each into its own
// node's entries.
void link_block(const NavGrid& grid, const GameWorld& world, const MoveVars& vars, const NavSettings& settings,
                int32_t bc, int32_t br, const std::atomic<uint8_t>* stop, std::atomic<uint64_t>* simulations,
                std::vector<std::vector<NavLink>>* lists, std::vector<Cover>* covers, std::vector<uint8_t>* ledges) {
  const int32_t row_end = std::min(grid.rows, (br + 1) * NAV_BLOCK_CELLS);
  const int32_t col_end = std::min(grid.columns, (bc + 1) * NAV_BLOCK_CELLS);
  bool any = false;
  for (int32_t row = br * NAV_BLOCK_CELLS; row < row_end && !any; ++row) {
    const size_t first = static_cast<size_t>(bc * NAV_BLOCK_CELLS + row * grid.columns);
    const size_t last = static_cast<size_t>(col_end + row * grid.columns);
    any = grid.cell_first[last] != grid.cell_first[first];
  }
  if (!any) return;

  const Bounds b = block_bounds(grid, bc, br);
  CollisionWorld local;
  nav_local_world(world.solid, b.x0, b.y0, b.x1, b.y1, &local);
  CollisionWorld leaves;
  nav_local_world(world.leaves, b.x0, b.y0, b.x1, b.y1, &leaves);
  const NavLinkTest test{&grid, &world, &local, &vars, settings.max_drop, simulations};
  for (int32_t row = br * NAV_BLOCK_CELLS; row < row_end; ++row) {
    for (int32_t col = bc * NAV_BLOCK_CELLS; col < col_end; ++col) {
      const size_t cell = static_cast<size_t>(col + row * grid.columns);
      for (uint32_t n = grid.cell_first[cell]; n < grid.cell_first[cell + 1]; ++n) {
        if (stop_asked(stop)) return;
        (*covers)[n] = nav_cover_read(local, leaves, grid.nodes[n]);
        (*ledges)[n] = nav_ledge_test(local, grid.nodes[n], grid.cell_size, vars.step_size) ? 1 : 0;
        nav_node_links(test, n, &(*lists)[n]);
      }
    }
  }
}

}  // namespace

NavSettings nav_settings_from_cvars(const CvarRegistry& registry) {
  NavSettings settings;
  settings.cell_size = 32.0f;
  const Cvar* drop = cvar_find(registry, "bot_max_drop");
  settings.max_drop = drop != nullptr && drop->has_number ? drop->value : DEFAULT_MAX_DROP;
  return settings;
}

uint32_t nav_worker_count() {
  const unsigned hardware = std::thread::hardware_concurrency();
  return std::clamp<uint32_t>(hardware > 1 ? hardware - 1 : 1, 1, NAV_MAX_WORKERS);
}

void nav_workers_run(uint32_t workers, uint32_t items, const std::function<void(uint32_t item)>& body) {
  std::atomic<uint32_t> next{0};
  auto work = [&] {
    for (;;) {
      const uint32_t item = next.fetch_add(1, std::memory_order_relaxed);
      if (item >= items) return;
      body(item);
    }
  };
  std::vector<std::thread> threads;
  const uint32_t extra = std::min(workers, items) > 1 ? std::min(workers, items) - 1 : 0;
  threads.reserve(extra);
  for (uint32_t i = 0; i < extra; ++i) {
    try {
      threads.emplace_back(work);
    } catch (const std::system_error&) {
      break;  // the threads already running, and this one, share the rest
    }
  }
  work();
  for (std::thread& t : threads) t.join();
}

void nav_build(NavGrid& grid, const GameWorld& world, const MoveVars& vars, const NavSettings& settings,
               NavBuildStats* stats, const std::atomic<uint8_t>* stop) {
  nav_build_workers(grid, world, vars, settings, stats, nav_worker_count(), stop);
}

void nav_build_workers(NavGrid& grid, const GameWorld& world, const MoveVars& vars, const NavSettings& settings,
                       NavBuildStats* stats, uint32_t workers, const std::atomic<uint8_t>* stop) {
  grid = NavGrid{};
  auto refuse = [&](std::string why) {
    if (stats != nullptr) {
      *stats = NavBuildStats{};
      stats->refused = std::move(why);
    }
  };
  auto stopped = [&] {
    grid = NavGrid{};
    if (stats != nullptr) {
      *stats = NavBuildStats{};
      stats->stopped = 1;
    }
  };
  grid.cell_size = settings.cell_size;
  const float cell = grid.cell_size;

  float min_x = 0.0f, min_y = 0.0f, max_x = 0.0f, max_y = 0.0f;
  bool any = false;
  for (const CollisionBrush& b : world.solid.brushes) {
    if ((b.contents & CONTENTS_SOLID) == 0) continue;
    min_x = any ? std::min(min_x, b.mins.x) : b.mins.x;
    min_y = any ? std::min(min_y, b.mins.y) : b.mins.y;
    max_x = any ? std::max(max_x, b.maxs.x) : b.maxs.x;
    max_y = any ? std::max(max_y, b.maxs.y) : b.maxs.y;
    any = true;
  }
  if (!any || !(max_x > min_x)) return;
  const float origin_x = std::floor(min_x / cell) * cell;
  const float origin_y = std::floor(min_y / cell) * cell;
  const float columns = std::ceil((max_x - origin_x) / cell);
  const float rows = std::ceil((max_y - origin_y) / cell);
  // Also refuses a cell size that is not positive, through the infinities
  // and NaNs it makes.
  if (!(columns >= 1.0f && rows >= 1.0f)) return;
  if (!(columns * rows <= static_cast<float>(NAV_MAX_CELLS))) {
    refuse("QM-BOT-07 the map is too wide for the bots' navigation (over " + std::to_string(NAV_MAX_CELLS) +
           " cells of " + std::to_string(static_cast<int>(cell)) + " units): bots play without it");
    return;
  }
  const uint64_t bound = places_bound(world, origin_x, origin_y, cell, static_cast<int32_t>(columns),
                                      static_cast<int32_t>(rows));
  if (bound > NAV_MAX_BYTES / BYTES_PER_PLACE) {
    refuse("QM-BOT-08 the map's floors would take about " + std::to_string(bound * BYTES_PER_PLACE >> 20) +
           " MB of bots' navigation (the limit is " + std::to_string(NAV_MAX_BYTES >> 20) +
           " MB): bots play without it");
    return;
  }
  grid.origin_x = origin_x;
  grid.origin_y = origin_y;
  grid.columns = static_cast<int32_t>(columns);
  grid.rows = static_cast<int32_t>(rows);
  const int32_t block_cols = (grid.columns + NAV_BLOCK_CELLS - 1) / NAV_BLOCK_CELLS;
  const int32_t block_rows = (grid.rows + NAV_BLOCK_CELLS - 1) / NAV_BLOCK_CELLS;

  std::vector<Placed> placed;
  for (int32_t br = 0; br < block_rows; ++br) {
    for (int32_t bc = 0; bc < block_cols; ++bc) place_block(grid, world, vars, bc, br, stop, &placed);
  }
  if (stop_asked(stop)) return stopped();
  std::stable_sort(placed.begin(), placed.end(), [](const Placed& a, const Placed& b) { return a.cell < b.cell; });
  const size_t cells = static_cast<size_t>(grid.columns) * static_cast<size_t>(grid.rows);
  grid.cell_first.assign(cells + 1, 0);
  grid.nodes.reserve(placed.size());
  for (const Placed& p : placed) {
    grid.nodes.push_back(p.node);
    ++grid.cell_first[p.cell + 1];
  }
  for (size_t c = 0; c < cells; ++c) grid.cell_first[c + 1] += grid.cell_first[c];
  placed = {};

  NavBuildStats counts;
  std::vector<std::vector<NavLink>> lists(grid.nodes.size());
  std::vector<Cover> covers(grid.nodes.size());
  std::vector<uint8_t> ledges(grid.nodes.size(), 0);
  std::atomic<uint64_t> simulations{0};
  const NavGrid& shared = grid;
  nav_workers_run(workers, static_cast<uint32_t>(block_cols * block_rows), [&](uint32_t b) {
    const int32_t bc = static_cast<int32_t>(b % static_cast<uint32_t>(block_cols));
    const int32_t br = static_cast<int32_t>(b / static_cast<uint32_t>(block_cols));
    if (stop_asked(stop)) return;
    link_block(shared, world, vars, settings, bc, br, stop, &simulations, &lists, &covers, &ledges);
  });
  if (stop_asked(stop)) return stopped();
  counts.simulations = simulations.load(std::memory_order_relaxed);

  // Only now: during the pass the workers read each other's nodes.
  for (size_t n = 0; n < grid.nodes.size(); ++n) {
    if (ledges[n] != 0) grid.nodes[n].flags |= NAV_LEDGE;
  }

  nav_add_ladders(grid, world, vars, settings.max_drop, lists, counts);

  for (size_t n = 0; n < grid.nodes.size(); ++n) {
    NavNode& node = grid.nodes[n];
    const size_t kept = std::min<size_t>(lists[n].size(), 65535);
    node.first_link = static_cast<uint32_t>(grid.links.size());
    node.link_count = static_cast<uint16_t>(kept);
    grid.links.insert(grid.links.end(), lists[n].begin(), lists[n].begin() + static_cast<std::ptrdiff_t>(kept));
  }
  lists = {};

  if (stop_asked(stop)) return stopped();
  nav_organise(grid, world, vars, covers, workers, counts);
  if (stop_asked(stop)) return stopped();

  const size_t node_count = grid.nodes.size();
  nav_path_scratch(grid);

  counts.places = node_count;
  counts.links = grid.links.size();
  if (stats != nullptr) *stats = counts;
}

void nav_build_launch(std::thread* thread, NavGrid* grid, NavBuildStats* stats, std::atomic<uint8_t>* ready,
                      const std::atomic<uint8_t>* stop, const GameWorld& world, const MoveVars& vars,
                      const NavSettings& settings, const std::atomic<uint8_t>* hold) {
  // The thread owns its start record, with its own copy of the world: the
  // server may change its world (weather walls) while the build runs.
  struct Start {
    NavGrid* grid;
    NavBuildStats* stats;
    std::atomic<uint8_t>* ready;
    const std::atomic<uint8_t>* stop;
    GameWorld world;
    MoveVars vars;
    NavSettings settings;
  };
  auto start = std::make_unique<Start>(Start{grid, stats, ready, stop, world, vars, settings});
  auto run = [](Start& s) {
    nav_build(*s.grid, s.world, s.vars, s.settings, s.stats, s.stop);
    s.ready->store(1, std::memory_order_release);
  };
  Start* raw = start.get();
  try {
    *thread = std::thread([raw, run, hold] {
      lower_own_priority();
      const std::unique_ptr<Start> owned(raw);
      while (hold != nullptr && hold->load(std::memory_order_acquire) != 0 && !stop_asked(owned->stop)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      run(*owned);
    });
    (void)start.release();  // the thread frees it, after the ready store
    return;
  } catch (const std::system_error&) {
    // Without a thread the bots wait for the grid here rather than never
    // getting one.
  }
  run(*start);
}

}  // namespace qm
