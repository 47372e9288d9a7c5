// The navigation build of a running server: the first bot starts it on a
// thread of its own, the tick hands the finished grid to the bots, and stop
// waits for a build that has not finished (local_server_stop joins it).
//
//   local_server_add_bot:  nav_build_start(server);          // once per server's life
//   each tick:             NavGrid* grid = nav_build_poll(server);  // null until ready
//   elsewhere:             NavGrid* grid = nav_build_grid(server);  // the same, no hand-over
//
// Until the build's release store of nav_ready is seen with an acquire load,
// nobody on the server's thread touches server.nav or server.nav_stats.
#pragma once

#include "server/local_server.h"
#include "server/nav_grid.h"

namespace qm {

// Starts the build the first time it is called for this server; later calls
// do nothing. The build works on a copy of the server's world with the
// movement settings and bot_max_drop of this moment.
void nav_build_start(LocalServer& server);

// The grid the bots may use this tick, or null while the build runs or was
// never started. The first call that finds the build finished joins its
// thread and prints "bots: navigation ready, ..." to the console.
NavGrid* nav_build_poll(LocalServer& server);

// The finished grid, or null; never joins or prints.
NavGrid* nav_build_grid(LocalServer& server);

}  // namespace qm
