// Heap allocations made so far by the whole benchmark program, counted by
// its own operator new (in character_animator_bench.cpp): a benchmark takes
// the difference over its loop to show that a frame allocates nothing.
#pragma once

#include <cstdint>

namespace qm {

uint64_t bench_allocations();

}  // namespace qm
