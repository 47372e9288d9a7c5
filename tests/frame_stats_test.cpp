/*
 * Exercises frame_stats_add, which takes a frame time in seconds and a clock in nanoseconds. It
 * rejects non-positive or NaN times, smooths the rate in float with a weight of 0.1 on the newest
 * frame, and keeps the last 512 frame times in milliseconds in a ring indexed by the running
 * count. The median and 99th percentile are recomputed from that ring only when the clock reaches
 * next_update_ns, which then moves 250 ms on.
 */
#include "core/frame_stats.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

namespace qm::frame_stats_test {
namespace {

// One millisecond in nanoseconds, the unit of the clock argument.
constexpr uint64_t MS = 1'000'000;

TEST(FrameStats, NonPositiveOrNaNFrameTimesChangeNothing) {
  FrameStats stats;
  frame_stats_add(stats, 0.02, 0);
  const FrameStats before = stats;
  // The clock is far past any refresh time, so an unchanged next_update_ns shows the frame was
  // rejected before the refresh test; negative zero and NaN are covered along with zero.
  for (double dt : {0.0, -0.01, -0.0, std::nan("")}) {
    frame_stats_add(stats, dt, 10'000 * MS);
    EXPECT_EQ(stats.count, before.count) << dt;
    EXPECT_EQ(stats.fps, before.fps) << dt;
    EXPECT_EQ(stats.ms, before.ms) << dt;
    EXPECT_EQ(stats.next_update_ns, before.next_update_ns) << dt;
  }
}

TEST(FrameStats, SmoothsTheRateInSinglePrecision) {
  FrameStats stats;
  frame_stats_add(stats, 0.01, 0);
  // The first frame gives 1 / 0.01 = 100 fps, blended against a starting rate of zero: 10. Exact
  // equality pins the single-precision formula.
  EXPECT_EQ(stats.fps, 100.0f * 0.1f + 0.0f * 0.9f);
  frame_stats_add(stats, 0.02, 0);
  EXPECT_EQ(stats.fps, 50.0f * 0.1f + 10.0f * 0.9f);
  // After 400 frames the earlier rates weigh 0.9^400, which is negligible.
  for (int i = 0; i < 400; ++i) frame_stats_add(stats, 1.0 / 144, 0);
  EXPECT_NEAR(stats.fps, 144.0f, 0.01f);
}

TEST(FrameStats, MedianAndPercentileOfTheFramesSoFar) {
  FrameStats stats;
  // Each frame 250 ms apart so every one refreshes the order statistics.
  frame_stats_add(stats, 0.030, 0);
  frame_stats_add(stats, 0.010, 250 * MS);
  frame_stats_add(stats, 0.020, 500 * MS);
  EXPECT_EQ(stats.count, 3u);
  // Sorted 10, 20, 30: the median is the middle value and the 99th percentile lands on the
  // largest.
  EXPECT_FLOAT_EQ(stats.median_ms, 20.0f);
  EXPECT_FLOAT_EQ(stats.p99_ms, 30.0f);
}

TEST(FrameStats, RefreshesAtMostFourTimesASecond) {
  FrameStats stats;
  frame_stats_add(stats, 0.010, 1000 * MS);
  EXPECT_FLOAT_EQ(stats.median_ms, 10.0f);
  EXPECT_EQ(stats.next_update_ns, 1250 * MS);
  // These frames enter the ring before the 1250 ms refresh, so the median stays at 10 ms.
  for (int i = 0; i < 5; ++i) frame_stats_add(stats, 0.050, 1249 * MS);
  EXPECT_FLOAT_EQ(stats.median_ms, 10.0f);
  frame_stats_add(stats, 0.050, 1250 * MS);
  // At the deadline the ring holds one 10 and six 50s, so the median is 50.
  EXPECT_FLOAT_EQ(stats.median_ms, 50.0f);
  EXPECT_EQ(stats.next_update_ns, 1500 * MS);
}

TEST(FrameStats, FullRingKeepsTheLast512Frames) {
  FrameStats stats;
  // 100 slow frames, then 512 frames of 1..512 ms that push every slow one out.
  for (int i = 0; i < 100; ++i) frame_stats_add(stats, 1.0, 0);
  for (int i = 1; i <= 512; ++i) frame_stats_add(stats, i / 1000.0, 0);
  frame_stats_add(stats, 0.512, 250 * MS);  // refreshes; replaces the 1 ms frame
  EXPECT_EQ(stats.count, 613u);
  // Sorted: 2, 3, ..., 512, 512; index 256 is 258 ms, index 506 is 508 ms.
  EXPECT_FLOAT_EQ(stats.median_ms, 258.0f);
  EXPECT_FLOAT_EQ(stats.p99_ms, 508.0f);
}

TEST(FrameStats, CounterPastItsRangeKeepsAFullRing) {
  FrameStats stats;
  for (int i = 0; i < 512; ++i) frame_stats_add(stats, 0.004, 0);
  stats.count = UINT32_MAX;  // after 2^32 - 1 frames
  frame_stats_add(stats, 0.5, 250 * MS);
  // The overflowing count restarts at 512 rather than 0, so the ring still counts as full.
  EXPECT_EQ(stats.count, 512u);
  EXPECT_FLOAT_EQ(stats.ms[511], 500.0f);  // 2^32 - 1 lands in the last slot
  EXPECT_FLOAT_EQ(stats.median_ms, 4.0f);
  EXPECT_FLOAT_EQ(stats.p99_ms, 4.0f);
  frame_stats_add(stats, 0.5, 500 * MS);
  // With count 512 the next frame goes to slot 512 mod 512 = 0.
  EXPECT_FLOAT_EQ(stats.ms[0], 500.0f);
}

}  // namespace
}  // namespace qm::frame_stats_test
