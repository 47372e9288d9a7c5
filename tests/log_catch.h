// Test-side hooks on the platform layer: the log lines a test provokes, and
// the audio driver it asks for, both put back when the test ends so the next
// test starts from the process's own settings; and the console's lines as
// one text for a failure's message.
#pragma once

#include <SDL3/SDL.h>

#include <string>
#include <vector>

#include "core/command.h"

namespace qm {

struct LogCatch {
  std::vector<std::string> lines;
  SDL_LogOutputFunction old_output = nullptr;
  void* old_userdata = nullptr;
};

// From here on every log line lands in catch.lines instead of the previous hook.
inline void log_catch_start(LogCatch& c) {
  SDL_GetLogOutputFunction(&c.old_output, &c.old_userdata);
  SDL_SetLogOutputFunction(
      [](void* lines, int, SDL_LogPriority, const char* message) {
        static_cast<std::vector<std::string>*>(lines)->emplace_back(message);
      },
      &c.lines);
}

inline void log_catch_stop(LogCatch& c) { SDL_SetLogOutputFunction(c.old_output, c.old_userdata); }

// Overrides whatever SDL_AUDIO_DRIVER the environment sets.
inline void audio_driver_use(const char* driver) {
  SDL_SetHintWithPriority(SDL_HINT_AUDIO_DRIVER, driver, SDL_HINT_OVERRIDE);
}

// Drops the driver and the disk driver's settings a test picked.
inline void audio_hints_reset() {
  SDL_ResetHint(SDL_HINT_AUDIO_DRIVER);
  SDL_ResetHint(SDL_HINT_AUDIO_DISK_OUTPUT_FILE);
  SDL_ResetHint(SDL_HINT_AUDIO_DISK_TIMESCALE);
}

// Every line of the console, oldest first, each ended by a line feed.
inline std::string console_text(const CommandSystem& cs) {
  std::string text;
  for (const std::string& line : cs.log) text += line + "\n";
  return text;
}

}  // namespace qm
