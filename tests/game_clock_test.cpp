// test labels: threads
#include "core/game_clock.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <string>
#include <vector>

#if __has_include(<SDL3/SDL.h>)
#include <SDL3/SDL.h>

#include "log_catch.h"
#include "tests/wait_for.h"
#define QM_TEST_SDL 1
#else
#define QM_TEST_SDL 0
#endif

namespace qm::game_clock_test {
namespace {

constexpr uint64_t MS = 1'000'000;
constexpr uint64_t SECOND = 1'000'000'000;

// A system timer and a sound card driven by one made-up real time, so the
// correction can be watched without waiting: the timer counts `timer_rate`
// seconds per real second, the device consumes 48000 frames per real second
// in 256-frame buffers.
struct SyntheticClocks {
  double timer_rate = 1.0;
  double real_s = 0.0;
  uint64_t os_origin = 7 * SECOND;  // timers rarely start at 0
  bool audio_stalled = false;
  uint64_t stalled_frames = 0;

  uint64_t os() const { return os_origin + static_cast<uint64_t>(std::llround(real_s * timer_rate * 1e9)); }
  uint64_t frames() const {
    if (audio_stalled) return stalled_frames;
    return static_cast<uint64_t>(real_s * GAME_CLOCK_RATE) / 256 * 256;
  }
};

struct Change {
  uint64_t os;
  double factor;
};

// Samples once per 10 ms real frame for `seconds`; returns the changes seen.
std::vector<Change> run_frames(ClockCorrection& c, SyntheticClocks& clocks, double seconds) {
  std::vector<Change> changes;
  const int steps = static_cast<int>(std::lround(seconds * 100));
  for (int i = 0; i < steps; ++i) {
    clocks.real_s += 0.01;
    if (clock_correction_sample(c, clocks.os(), clocks.frames(), GAME_CLOCK_RATE)) {
      changes.push_back({clocks.os(), c.factor});
    }
  }
  return changes;
}

TEST(ClockCorrection, AgreeingClocksNeedNoCorrection) {
  ClockCorrection c;
  SyntheticClocks clocks;
  clock_correction_sample(c, clocks.os(), clocks.frames(), GAME_CLOCK_RATE);
  EXPECT_TRUE(run_frames(c, clocks, 10.0).empty());
  EXPECT_GT(c.samples, 10u);
  EXPECT_NEAR(c.ratio, 1.0, 0.005);
  EXPECT_FALSE(c.active);
  EXPECT_EQ(c.factor, 1.0);
}

TEST(ClockCorrection, FastTimerIsSlowedToTheSoundCard) {
  ClockCorrection c;
  SyntheticClocks clocks;
  clocks.timer_rate = 1.1;
  const uint64_t start = clocks.os();
  clock_correction_sample(c, start, clocks.frames(), GAME_CLOCK_RATE);
  const std::vector<Change> changes = run_frames(c, clocks, 8.0);

  // One second to the base, three more to the first check, in system time;
  // jitter of the 256-frame buffers stays below the 0.2 % that would move it
  // again.
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_NEAR(static_cast<double>(changes[0].os - start), 4.0 * SECOND, 20.0 * MS);
  EXPECT_NEAR(changes[0].factor, 1.0 / 1.1, 0.002);
  EXPECT_TRUE(c.active);

  // Corrected time follows real time: 1.1 system seconds are one game second.
  const uint64_t os = clocks.os();
  const uint64_t game = clock_correction_now(c, os, true);
  EXPECT_NEAR(static_cast<double>(clock_correction_now(c, os + 1'100 * MS, true) - game), 1.0 * SECOND,
              0.003 * SECOND);
  // A 10 ms wait in game time asks the system for about 11 ms.
  EXPECT_NEAR(static_cast<double>(clock_correction_to_os_ns(c, 10 * MS, true)), 11.0 * MS, 0.03 * MS);
  // Switched off, the measurement stays but game time is the system's.
  EXPECT_EQ(clock_correction_to_os_ns(c, 10 * MS, false), 10 * MS);
  const uint64_t before = clock_correction_now(c, os + 1'100 * MS, false);
  EXPECT_EQ(clock_correction_now(c, os + 2'100 * MS, false) - before, SECOND);
}

// A correction in force meets one more check whose measured ratio is given.
TEST(ClockCorrection, LaterChecksKeepOrReplaceTheFactor) {
  struct Case {
    const char* what;
    double ratio;
    bool changed;
    bool active;
    double factor;
  };
  const double f = 0.9;
  const Case cases[] = {
      {"jitter within 0.2 % keeps it", f * 1.0015, false, true, f},
      {"0.5 % away replaces it", f * 1.005, true, true, f * 1.005},
      {"clocks back within 3 % end it", 1.025, true, false, 1.0},
      {"out of range is discarded", 4.5, false, true, f},
      {"far too slow is discarded", 0.2, false, true, f},
  };
  for (const Case& k : cases) {
    ClockCorrection c;
    c.started = true;
    c.measuring = true;
    c.base_os_ns = 10 * SECOND;
    c.base_frames = 1000;
    c.last_frames = 1000;
    c.last_change_os_ns = 10 * SECOND;
    c.active = true;
    c.factor = f;
    c.samples = 3;
    const uint64_t frames = 1000 + static_cast<uint64_t>(std::llround(k.ratio * 2.0 * GAME_CLOCK_RATE));
    const bool accepted = k.ratio >= 0.25 && k.ratio <= 4.0;
    EXPECT_EQ(clock_correction_sample(c, 12 * SECOND, frames, GAME_CLOCK_RATE), k.changed) << k.what;
    EXPECT_EQ(c.active, k.active) << k.what;
    EXPECT_NEAR(c.factor, k.factor, 1e-6) << k.what;
    EXPECT_EQ(c.samples, accepted ? 4u : 3u) << k.what;
    EXPECT_EQ(c.next_check_os_ns, 12 * SECOND + 500 * MS) << k.what;
  }

  // Ending a correction that is not in force is no change.
  ClockCorrection c;
  c.started = c.measuring = true;
  c.last_change_os_ns = c.base_os_ns = SECOND;
  EXPECT_FALSE(clock_correction_sample(c, 2 * SECOND, GAME_CLOCK_RATE, GAME_CLOCK_RATE));
  EXPECT_EQ(c.samples, 1u);
}

TEST(ClockCorrection, StalledAudioRestartsTheMeasurementButKeepsTheFactor) {
  ClockCorrection c;
  SyntheticClocks clocks;
  clocks.timer_rate = 1.1;
  clock_correction_sample(c, clocks.os(), clocks.frames(), GAME_CLOCK_RATE);
  ASSERT_EQ(run_frames(c, clocks, 5.0).size(), 1u);
  const double factor = c.factor;

  clocks.stalled_frames = clocks.frames();
  clocks.audio_stalled = true;
  EXPECT_TRUE(run_frames(c, clocks, 0.6).empty());
  EXPECT_FALSE(c.measuring);
  EXPECT_TRUE(c.active);
  EXPECT_EQ(c.factor, factor);

  // Once the device moves again the measurement starts over (its start was
  // taken during the stall); with the timer now honest, the first check of
  // the new measurement ends the correction.
  clocks.audio_stalled = false;
  clocks.os_origin += static_cast<uint64_t>(std::llround(clocks.real_s * 0.1 * 1e9));  // keep os continuous
  clocks.timer_rate = 1.0;
  const uint64_t restart = clocks.os();
  const std::vector<Change> changes = run_frames(c, clocks, 6.0);
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_GE(changes[0].os - restart, 3 * SECOND + 500 * MS);
  EXPECT_FALSE(c.active);
  EXPECT_EQ(c.factor, 1.0);
}

TEST(ClockCorrection, NoRateMeansNoMeasurement) {
  ClockCorrection c;
  EXPECT_FALSE(clock_correction_sample(c, SECOND, 0, 0));
  EXPECT_FALSE(c.started);
}

TEST(ClockCorrection, CorrectedTimeNeverGoesBackAndBendsWithoutAJump) {
  ClockCorrection c;
  EXPECT_EQ(clock_correction_now(c, 5 * SECOND, true), 5 * SECOND);
  EXPECT_EQ(clock_correction_now(c, 6 * SECOND, true), 6 * SECOND);
  // A timer reading from the past or the same instant repeats the last time.
  EXPECT_EQ(clock_correction_now(c, 4 * SECOND, true), 6 * SECOND);
  EXPECT_EQ(clock_correction_now(c, 6 * SECOND, true), 6 * SECOND);

  c.active = true;
  c.factor = 0.5;
  EXPECT_EQ(clock_correction_now(c, 8 * SECOND, true), 7 * SECOND);
  EXPECT_EQ(clock_correction_now(c, 9 * SECOND, false), 8 * SECOND);
  // Halves round to the nearest nanosecond.
  EXPECT_EQ(clock_correction_now(c, 9 * SECOND + 3, true), 8 * SECOND + 2);
  EXPECT_EQ(clock_correction_to_os_ns(c, 5, true), 10u);
  c.factor = 0.25;
  EXPECT_EQ(clock_correction_to_os_ns(c, UINT64_MAX / 2, true), UINT64_MAX);
}

TEST(GameClock, SleepUsesTheCorrectionOnlyWhenEnabled) {
  GameClock clock;
  clock.correction.active = true;
  clock.correction.factor = 0.5;
  clock.enabled = true;
  EXPECT_EQ(game_clock_sleep_ns(clock, 10 * MS), 20 * MS);
  clock.enabled = false;
  EXPECT_EQ(game_clock_sleep_ns(clock, 10 * MS), 10 * MS);
}

TEST(FeedSilence, CountsWholeFramesAndNeverRunsBackwards) {
  struct Case {
    int wanted;
    uint64_t frames;
  };
  // A negative request once subtracted from the counter; it counts nothing.
  const Case cases[] = {{-8, 0}, {-1, 0}, {INT_MIN, 0}, {0, 0}, {1, 1}, {4, 1}, {5, 2}, {4096, 1024}, {5000, 1250}};
  for (const Case& k : cases) {
    GameClock clock;
    clock.frames = 100;
    feed_silence(&clock, nullptr, k.wanted, k.wanted);
    EXPECT_EQ(clock.frames.load(), 100 + k.frames) << k.wanted;
  }
  // The frame count of the largest request does not overflow.
  GameClock clock;
  feed_silence(&clock, nullptr, INT_MAX, INT_MAX);
  EXPECT_EQ(clock.frames.load(), (static_cast<uint64_t>(INT_MAX) + 3) / 4);
}

TEST(GameClock, WithoutAStreamTheClockIsTheSystemTimer) {
  GameClock clock;
  EXPECT_FALSE(game_clock_sample(clock, true));
  EXPECT_TRUE(clock.enabled);
  EXPECT_FALSE(clock.correction.started);
  const uint64_t a = game_clock_now_ns(clock);
  const uint64_t b = game_clock_now_ns(clock);
  EXPECT_GE(b, a);
  EXPECT_EQ(game_clock_sleep_ns(clock, 10 * MS), 10 * MS);
  game_clock_stop(clock);  // nothing to stop
  EXPECT_EQ(clock.stream, nullptr);
}

#if QM_TEST_SDL

TEST(FeedSilence, PutsSilenceIntoTheStream) {
  const SDL_AudioSpec spec = {SDL_AUDIO_F32, 1, GAME_CLOCK_RATE};
  SDL_AudioStream* stream = SDL_CreateAudioStream(&spec, &spec);
  ASSERT_NE(stream, nullptr) << SDL_GetError();
  GameClock clock;
  for (int wanted : {-64, 4096, 5, 3000}) feed_silence(&clock, stream, wanted, wanted);
  // 1024 + 2 + 750 frames, each a whole 4-byte float of zero.
  EXPECT_EQ(clock.frames.load(), 1776u);
  ASSERT_EQ(SDL_GetAudioStreamQueued(stream), 1776 * 4);
  std::vector<float> samples(1776, 1.0f);
  ASSERT_EQ(SDL_GetAudioStreamData(stream, samples.data(), 1776 * 4), 1776 * 4);
  for (float s : samples) ASSERT_EQ(s, 0.0f);
  SDL_DestroyAudioStream(stream);
}

// Catches the platform log, and runs the audio on the given driver.
class GameClockAudio : public ::testing::Test {
 protected:
  void SetUp() override {
    log_catch_start(log_);
  }
  void TearDown() override {
    log_catch_stop(log_);
    audio_hints_reset();
  }

  LogCatch log_;
};

TEST_F(GameClockAudio, CountsFramesTheDeviceConsumes) {
  audio_driver_use("dummy");
  GameClock clock;
  game_clock_start(clock);
  ASSERT_NE(clock.stream, nullptr);
  ASSERT_EQ(log_.lines.size(), 1u);
  EXPECT_EQ(log_.lines[0].rfind("Audio: ", 0), 0u) << log_.lines[0];
  EXPECT_NE(log_.lines[0].find(" frames a buffer ("), std::string::npos) << log_.lines[0];

  // The dummy device pulls its buffers in real time on its own thread.
  EXPECT_TRUE(test::wait_for(test::WAIT_SECONDS, [&] { return clock.frames.load(std::memory_order_relaxed) > 0; }))
      << "the dummy device never pulled a buffer";
  EXPECT_FALSE(game_clock_sample(clock, true));
  EXPECT_TRUE(clock.correction.started);

  game_clock_stop(clock);
  EXPECT_EQ(clock.stream, nullptr);
  EXPECT_EQ(SDL_WasInit(SDL_INIT_AUDIO), 0u);
}

TEST_F(GameClockAudio, WithoutAudioTheClockRunsUncorrected) {
  audio_driver_use("no-such-driver");
  GameClock clock;
  game_clock_start(clock);
  EXPECT_EQ(clock.stream, nullptr);
  ASSERT_EQ(log_.lines.size(), 1u);
  EXPECT_EQ(log_.lines[0].rfind("QM-BOOT-05 no audio subsystem (", 0), 0u) << log_.lines[0];
  EXPECT_NE(log_.lines[0].find("): the game clock is the OS timer, uncorrected"), std::string::npos) << log_.lines[0];
  EXPECT_FALSE(game_clock_sample(clock, true));
  EXPECT_EQ(game_clock_sleep_ns(clock, 10 * MS), 10 * MS);
  game_clock_stop(clock);
}

#endif

}  // namespace
}  // namespace qm::game_clock_test

// The test files compile in batches: nothing defined here reaches the next one.
#undef QM_TEST_SDL
