#include "diagnostics/diagnostics.h"

#include <cstdio>

namespace qm {

// Neither mode is built yet: they say so and fail, so no script mistakes
// this build for one that passed.
int run_selftest() {
  std::puts("selftest: the self-test isn't built into this version yet");
  std::fflush(stdout);
  return 1;
}

int run_gpubench() {
  std::puts("gpubench: the GPU benchmark isn't built into this version yet");
  std::fflush(stdout);
  return 1;
}

}  // namespace qm
