// The two command-line modes that run instead of the game. Both print to
// standard output and return the process's exit status.
#pragma once

namespace qm {

int run_selftest();
int run_gpubench();

}  // namespace qm
