// The game's nanosecond clock. Some machines' system timers run measurably
// fast or slow; the sound card's sample clock does not, so the clock keeps a
// silent audio stream open, counts the frames the device consumes and, when
// the two disagree by more than 3 %, scales all game time by the measured
// factor.
//
//   GameClock clock;
//   game_clock_start(clock);                         // early at start-up
//   // each frame:
//   if (game_clock_sample(clock, cl_clock_correction)) log the new factor;
//   uint64_t now = game_clock_now_ns(clock);
//   SDL_DelayPrecise(game_clock_sleep_ns(clock, wait_ns));
//   game_clock_stop(clock);                          // at shutdown
//
// Everything runs on the main thread except feed_silence, which runs on the
// audio thread and only adds to `frames`.
#pragma once

#include <atomic>
#include <cstdint>

struct SDL_AudioStream;

namespace qm {

// The device's sample clock is measured at this rate, one float channel.
constexpr int GAME_CLOCK_RATE = 48000;

// The measurement of the system timer against the audio frame count and the
// correction drawn from it. All times are system nanoseconds.
struct ClockCorrection {
  bool started = false;
  uint64_t start_os_ns = 0;
  bool measuring = false;
  uint64_t base_os_ns = 0;
  uint64_t base_frames = 0;
  uint64_t last_frames = 0;
  uint64_t last_change_os_ns = 0;  // when the frame count last moved
  uint64_t next_check_os_ns = 0;
  double ratio = 0.0;  // last accepted measurement: audio seconds per system second
  uint32_t samples = 0;
  bool active = false;
  double factor = 1.0;  // 1.0 while no correction is in force
  bool now_started = false;
  uint64_t now_last_os_ns = 0;
  uint64_t now_last_ns = 0;  // the last corrected time handed out
};

struct GameClock {
  SDL_AudioStream* stream = nullptr;  // null without audio: the clock is the plain system timer
  std::atomic<uint64_t> frames{0};    // audio frames consumed so far
  ClockCorrection correction;
  bool enabled = false;  // cl_clock_correction, passed in every frame
};

// Opens the silent stream. Without audio it logs a QM-BOOT-05 line and the
// clock runs uncorrected; the game goes on either way.
void game_clock_start(GameClock& clock);
void game_clock_stop(GameClock& clock);

// Once a frame. Returns whether the correction changed.
bool game_clock_sample(GameClock& clock, bool enabled);

// The program's time for everything that measures game time.
uint64_t game_clock_now_ns(GameClock& clock);

// The system-time wait that lasts `game_ns` of game time.
uint64_t game_clock_sleep_ns(const GameClock& clock, uint64_t game_ns);

// The stream's callback (audio thread): gives the device `wanted` bytes of
// silence and counts them as frames of 4 bytes, a partial frame as a whole
// one. A negative amount counts nothing.
void feed_silence(void* clock, SDL_AudioStream* stream, int wanted, int total);

// Takes one reading of the system time and the audio frame count; returns
// whether the correction changed.
bool clock_correction_sample(ClockCorrection& c, uint64_t os_ns, uint64_t frames, uint32_t rate);

// The corrected time at system time `os_ns`: never goes backward, and a new
// factor bends it without a jump.
uint64_t clock_correction_now(ClockCorrection& c, uint64_t os_ns, bool enabled);

// The system-time span that lasts `game_ns` of corrected time.
uint64_t clock_correction_to_os_ns(const ClockCorrection& c, uint64_t game_ns, bool enabled);

}  // namespace qm
