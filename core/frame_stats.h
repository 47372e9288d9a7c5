// Frame-time statistics for the frame-rate readouts: a smoothed frames per
// second updated every frame, and the median and 99th-percentile frame time
// of the last 512 frames, refreshed at most four times a second.
//
//   FrameStats stats;                               // zeroed at start
//   frame_stats_add(stats, frame_seconds, now_ns);  // once a frame
//   show(stats.fps, stats.median_ms, stats.p99_ms);
#pragma once

#include <array>
#include <cstdint>

namespace qm {

constexpr uint32_t FRAME_STATS_FRAMES = 512;

struct FrameStats {
  std::array<float, FRAME_STATS_FRAMES> ms{};  // frame times in ms; a ring, the oldest overwritten
  uint32_t count = 0;                          // frames added so far
  float fps = 0.0f;                            // smoothed
  float median_ms = 0.0f;
  float p99_ms = 0.0f;
  uint64_t next_update_ns = 0;  // when the median and percentile may be refreshed again
};

// Adds one frame of `dt` seconds at time `now_ns`; a frame time that is not
// positive is ignored.
void frame_stats_add(FrameStats& stats, double dt, uint64_t now_ns);

}  // namespace qm
