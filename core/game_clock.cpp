#include "core/game_clock.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdarg>
#include <cstdio>

// The platform layer gives the timer and the audio device when the build has
// it; without it the clock is the standard steady clock, never corrected.
#if __has_include(<SDL3/SDL_audio.h>)
#include <SDL3/SDL_audio.h>
#include <SDL3/SDL_error.h>
#include <SDL3/SDL_hints.h>
#include <SDL3/SDL_init.h>
#include <SDL3/SDL_log.h>
#include <SDL3/SDL_timer.h>
#define QM_CLOCK_SDL 1
#else
#include <chrono>
#define QM_CLOCK_SDL 0
#endif

namespace qm {

// Zero bytes are silence in 32-bit float samples.
constexpr std::array<unsigned char, 1024> SILENCE{};

// Device buffers this small keep the frame count moving in fine steps.
constexpr const char* DEVICE_SAMPLE_FRAMES = "256";

constexpr uint64_t STALL_NS = 500'000'000;        // no audio progress this long: start over
constexpr uint64_t BASE_AFTER_NS = 1'000'000'000;  // let the stream settle before the base
constexpr uint64_t FIRST_CHECK_NS = 3'000'000'000;
constexpr uint64_t CHECK_EVERY_NS = 500'000'000;
constexpr double RATIO_MIN = 0.25;  // anything outside is a broken reading, not a slow timer
constexpr double RATIO_MAX = 4.0;
constexpr double AGREE = 0.03;      // clocks this close need no correction
constexpr double STEADY = 0.002;    // a factor is kept against jitter this small (relative)

namespace {

void clock_log(const char* format, ...) {
  char line[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
#if QM_CLOCK_SDL
  SDL_Log("%s", line);
#else
  std::fprintf(stderr, "%s\n", line);
#endif
}

uint64_t os_now_ns() {
#if QM_CLOCK_SDL
  return SDL_GetTicksNS();
#else
  const auto since = std::chrono::steady_clock::now().time_since_epoch();
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(since).count());
#endif
}

double applied_factor(const ClockCorrection& c, bool enabled) {
  return enabled && c.active ? c.factor : 1.0;
}

// Rounds a non-negative span to whole nanoseconds; a span past the counter's
// range (a factor of up to 4 applied to a huge wait) stays at the top.
uint64_t round_ns(double ns) {
  constexpr double TOP = 18446744073709551615.0;  // rounds up to 2^64
  if (ns >= TOP) return UINT64_MAX;
  return static_cast<uint64_t>(ns);
}

}  // namespace

void feed_silence(void* user, SDL_AudioStream* stream, int wanted, int /*total*/) {
  auto* clock = static_cast<GameClock*>(user);
  // A negative request must count nothing: added to the unsigned counter it
  // would run the audio clock backwards.
  uint64_t frames = 0;
  if (wanted > 0) {
    frames = (static_cast<uint64_t>(wanted) + 3) / 4;
#if QM_CLOCK_SDL
    uint64_t left = frames * 4;
    while (left > 0) {
      const int piece = static_cast<int>(std::min<uint64_t>(left, SILENCE.size()));
      if (!SDL_PutAudioStreamData(stream, SILENCE.data(), piece)) break;
      left -= static_cast<uint64_t>(piece);
    }
#else
    (void)stream;
#endif
  }
  clock->frames.fetch_add(frames, std::memory_order_relaxed);
}

void game_clock_start(GameClock& clock) {
#if QM_CLOCK_SDL
  if (clock.stream != nullptr) return;
  SDL_SetHint(SDL_HINT_AUDIO_DEVICE_SAMPLE_FRAMES, DEVICE_SAMPLE_FRAMES);
  if (!SDL_InitSubSystem(SDL_INIT_AUDIO)) {
    clock_log("QM-BOOT-05 no audio subsystem (%s): the game clock is the OS timer, uncorrected", SDL_GetError());
    return;
  }
  const SDL_AudioSpec spec = {SDL_AUDIO_F32, 1, GAME_CLOCK_RATE};
  clock.stream = SDL_OpenAudioDeviceStream(SDL_AUDIO_DEVICE_DEFAULT_PLAYBACK, &spec, feed_silence, &clock);
  if (clock.stream == nullptr) {
    clock_log("QM-BOOT-05 no audio device (%s): the game clock is the OS timer, uncorrected", SDL_GetError());
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return;
  }
  SDL_ResumeAudioStreamDevice(clock.stream);
  SDL_AudioSpec device = {};
  int device_frames = 0;
  if (SDL_GetAudioDeviceFormat(SDL_GetAudioStreamDevice(clock.stream), &device, &device_frames) &&
      device.freq > 0) {
    clock_log("Audio: %d Hz, %d frames a buffer (%.1f ms)", device.freq, device_frames,
              device_frames * 1000.0 / device.freq);
  }
#else
  (void)clock;
  clock_log("QM-BOOT-05 no audio subsystem (built without the platform layer): the game clock is the OS timer, "
            "uncorrected");
#endif
}

void game_clock_stop(GameClock& clock) {
  if (clock.stream == nullptr) return;
#if QM_CLOCK_SDL
  SDL_DestroyAudioStream(clock.stream);
  clock.stream = nullptr;
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
#endif
}

bool game_clock_sample(GameClock& clock, bool enabled) {
  clock.enabled = enabled;
  const uint64_t os = os_now_ns();
  bool changed = false;
  if (clock.stream != nullptr) {
    changed = clock_correction_sample(clock.correction, os, clock.frames.load(std::memory_order_relaxed),
                                      GAME_CLOCK_RATE);
  }
  clock_correction_now(clock.correction, os, clock.enabled);
  return changed;
}

uint64_t game_clock_now_ns(GameClock& clock) {
  return clock_correction_now(clock.correction, os_now_ns(), clock.enabled);
}

uint64_t game_clock_sleep_ns(const GameClock& clock, uint64_t game_ns) {
  return clock_correction_to_os_ns(clock.correction, game_ns, clock.enabled);
}

bool clock_correction_sample(ClockCorrection& c, uint64_t os, uint64_t frames, uint32_t rate) {
  if (rate == 0) return false;
  if (!c.started) {
    c.started = true;
    c.start_os_ns = os;
    c.last_frames = frames;
    c.last_change_os_ns = os;
    return false;
  }

  if (frames == c.last_frames) {
    // A stalled device says nothing about the timer: measure afresh once it
    // moves again, keeping whatever correction is in force.
    if (os > c.last_change_os_ns && os - c.last_change_os_ns > STALL_NS) {
      c.started = false;
      c.measuring = false;
      return false;
    }
  } else {
    c.last_frames = frames;
    c.last_change_os_ns = os;
  }
  // Measure to the moment the count last moved, not to now: between device
  // callbacks the count stands still while the timer runs on.
  const uint64_t t = c.last_change_os_ns;

  if (!c.measuring) {
    if (os >= c.start_os_ns && os - c.start_os_ns >= BASE_AFTER_NS) {
      c.measuring = true;
      c.base_os_ns = t;
      c.base_frames = frames;
      c.next_check_os_ns = os + FIRST_CHECK_NS;
    }
    return false;
  }

  if (os < c.next_check_os_ns) return false;
  c.next_check_os_ns = os + CHECK_EVERY_NS;
  if (t <= c.base_os_ns || frames < c.base_frames) return false;
  const double elapsed = static_cast<double>(t - c.base_os_ns) * 1e-9;
  const double ratio = (static_cast<double>(frames - c.base_frames) / rate) / elapsed;
  if (!(ratio >= RATIO_MIN && ratio <= RATIO_MAX)) return false;

  c.ratio = ratio;
  c.samples += 1;
  if (std::fabs(ratio - 1.0) <= AGREE) {
    const bool was_active = c.active;
    c.active = false;
    c.factor = 1.0;
    return was_active;
  }
  if (c.active && std::fabs(ratio - c.factor) <= c.factor * STEADY) return false;
  c.active = true;
  c.factor = ratio;
  return true;
}

uint64_t clock_correction_now(ClockCorrection& c, uint64_t os, bool enabled) {
  if (!c.now_started) {
    c.now_started = true;
    c.now_last_os_ns = os;
    c.now_last_ns = os;
    return os;
  }
  if (os <= c.now_last_os_ns) return c.now_last_ns;
  const double step = applied_factor(c, enabled) * static_cast<double>(os - c.now_last_os_ns) + 0.5;
  c.now_last_ns += round_ns(step);
  c.now_last_os_ns = os;
  return c.now_last_ns;
}

uint64_t clock_correction_to_os_ns(const ClockCorrection& c, uint64_t game_ns, bool enabled) {
  return round_ns(static_cast<double>(game_ns) / applied_factor(c, enabled) + 0.5);
}

}  // namespace qm
