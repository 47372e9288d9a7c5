#include "core/frame_stats.h"

#include <algorithm>

namespace qm {

constexpr uint64_t REFRESH_NS = 250'000'000;
constexpr float FPS_NEW = 0.1f;  // weight of the newest frame in the smoothed rate
constexpr float FPS_OLD = 0.9f;

void frame_stats_add(FrameStats& stats, double dt, uint64_t now_ns) {
  // Written so that a NaN frame time is dropped too: it would poison the
  // smoothed rate for good.
  if (!(dt > 0.0)) return;
  stats.fps = static_cast<float>(1.0 / dt) * FPS_NEW + stats.fps * FPS_OLD;
  stats.ms[stats.count % FRAME_STATS_FRAMES] = static_cast<float>(dt * 1000.0);
  // Past the counter's range the ring is full for good; 2^32 is a multiple of
  // the ring size, so wrapping back to one full ring keeps the slot order.
  stats.count = stats.count == UINT32_MAX ? FRAME_STATS_FRAMES : stats.count + 1;

  if (now_ns < stats.next_update_ns) return;
  stats.next_update_ns = now_ns + REFRESH_NS;

  const uint32_t n = std::min(stats.count, FRAME_STATS_FRAMES);
  std::array<float, FRAME_STATS_FRAMES> scratch;
  std::copy_n(stats.ms.begin(), n, scratch.begin());
  float* first = scratch.data();
  float* last = first + n;
  std::nth_element(first, first + n / 2, last);
  stats.median_ms = first[n / 2];
  const uint32_t p99 = std::min(n - 1, 99 * n / 100);
  std::nth_element(first, first + p99, last);
  stats.p99_ms = first[p99];
}

}  // namespace qm
