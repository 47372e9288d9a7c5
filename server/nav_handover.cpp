/*
 * Hands the navigation build off between the server thread and its build thread: start launches it
 * once, grid returns the grid only after an acquire load sees nav_ready set, and poll also joins
 * the finished thread on its first success and prints one line about the result.
 */
#include "server/nav_handover.h"

#include <atomic>
#include <cstdio>

#include "server/nav_build.h"
#include "sim/move_vars.h"

namespace qm {

void nav_build_start(LocalServer& server) {
  if (server.nav_started != 0) return;
  server.nav_started = 1;
  const CvarRegistry& cvars = server_cvars(server);
  nav_build_launch(&server.nav_thread, &server.nav, &server.nav_stats, server.nav_ready.get(), server.nav_stop.get(),
                   server.world, movevars_from_cvars(cvars), nav_settings_from_cvars(cvars), server.nav_hold);
}

NavGrid* nav_build_grid(LocalServer& server) {
  // This acquire load pairs with the build's release store of nav_ready, so nav and nav_stats are
  // only read after it succeeds.
  if (server.nav_started == 0 || server.nav_ready->load(std::memory_order_acquire) == 0) return nullptr;
  return &server.nav;
}

NavGrid* nav_build_poll(LocalServer& server) {
  NavGrid* grid = nav_build_grid(server);
  // Once joined, the thread is no longer joinable, so the report below prints at most once.
  if (grid != nullptr && server.nav_thread.joinable()) {
    server.nav_thread.join();
    const NavBuildStats& s = server.nav_stats;
    // Every early return still hands over the grid, even when nothing is printed.
    if (s.stopped != 0) return grid;
    if (!s.refused.empty()) {
      server_print(server, s.refused);
      return grid;
    }
    if (s.places == 0) {
      server_print(server, "QM-BOT-07 no place in the map fits the bots' navigation: bots play without it");
      return grid;
    }
    char line[200];
    std::snprintf(line, sizeof line, "bots: navigation ready, %zu places, %zu links (%zu ladders), %zu islands",
                  static_cast<size_t>(s.places), static_cast<size_t>(s.links), static_cast<size_t>(s.ladder_links),
                  static_cast<size_t>(s.islands));
    server_print(server, line);
  }
  return grid;
}

}  // namespace qm
