// Building the navigation grid from a game world, and running that build on
// a background thread of its own.
//
//   NavGrid grid;
//   NavBuildStats stats;
//   nav_build(grid, world, vars, nav_settings_from_cvars(cvars), &stats);
//
// In a running server the build goes to a thread, because it takes far longer
// than a 10 ms tick:
//
//   nav_build_launch(&thread, &grid, &stats, ready.get(), stop.get(), world, vars, settings);
//   each tick: if (ready->load(std::memory_order_acquire)) { if (thread.joinable()) thread.join(); use(grid); }
//   at stop:   stop->store(1, std::memory_order_release); if (thread.joinable()) thread.join();
//
// The result depends only on the world, the movement settings and the nav
// settings: never on the number of worker threads or on their timing.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>

#include "core/cvar.h"
#include "server/nav_grid.h"
#include "sim/game_world.h"
#include "sim/move_vars.h"

namespace qm {

// Cells per side of the square blocks that placement and link tests work in.
constexpr int32_t NAV_BLOCK_CELLS = 8;
// Upper bound on worker threads in one pass, the calling thread included.
constexpr uint32_t NAV_MAX_WORKERS = 16;
// A grid of more cells than this (a map hundreds of thousands of units wide)
// is not built: it would not fit in memory, and no map is meant to be so big.
constexpr uint64_t NAV_MAX_CELLS = uint64_t{1} << 24;
// Nor one whose floors would hold more places than fit in this much memory
// (a single floor brush millions of units long): counted before building.
constexpr uint64_t NAV_MAX_BYTES = uint64_t{512} << 20;

// Cell size 32; max_drop from bot_max_drop when it exists and holds a
// number, else 210.
NavSettings nav_settings_from_cvars(const CvarRegistry& registry);

// Replaces `grid` with the grid of `world`. Writes the counters to *stats at
// the end when stats is not null and the world has solid brushes; an empty
// world leaves an empty grid and *stats untouched. A world too large for the
// cell or memory bound leaves an empty grid and the reason in stats->refused.
// The build looks at *stop (when not null) between places; once it reads
// nonzero the build ends early with an empty grid and stats->stopped set.
void nav_build(NavGrid& grid, const GameWorld& world, const MoveVars& vars, const NavSettings& settings,
               NavBuildStats* stats, const std::atomic<uint8_t>* stop = nullptr);

// The same with a given number of workers (at least 1) instead of the
// machine's; for tests and benchmarks.
void nav_build_workers(NavGrid& grid, const GameWorld& world, const MoveVars& vars, const NavSettings& settings,
                       NavBuildStats* stats, uint32_t workers, const std::atomic<uint8_t>* stop = nullptr);

// One less than the hardware threads, so the game's own thread keeps a core
// while a grid builds, at most NAV_MAX_WORKERS and at least 1 (also when the
// count is unknown).
uint32_t nav_worker_count();

// Runs body(item) for every item in [0, items) on `workers` threads, the
// caller being one of them; items are handed out one at a time from a shared
// counter, so each runs exactly once, on whichever worker takes it. Returns
// when all are done. If the system refuses to start a thread, the threads
// that did start (at least the caller) do the work.
void nav_workers_run(uint32_t workers, uint32_t items, const std::function<void(uint32_t item)>& body);

// Starts the build of a private copy of `world` on *thread. The thread writes
// only *grid and *stats, then stores 1 into *ready with release order; none of
// the three may move or be touched by anyone else until *ready reads 1 (with
// an acquire load) or the thread is joined. When no thread can be started the
// build runs here before returning and *thread stays empty. Storing 1 into
// *stop (which must outlive the thread) ends the build early; join after.
// While *hold (when not null; it too must outlive the thread) reads nonzero
// the thread waits before it builds: a test lets the build go only once it
// has seen what happens while one is under way. A stop ends that wait too.
void nav_build_launch(std::thread* thread, NavGrid* grid, NavBuildStats* stats, std::atomic<uint8_t>* ready,
                      const std::atomic<uint8_t>* stop, const GameWorld& world, const MoveVars& vars,
                      const NavSettings& settings, const std::atomic<uint8_t>* hold = nullptr);

}  // namespace qm
