// Any bytes given to the catalogue as a sound file end as a clip in the mixer
// or as the one line that says the sound stays silent; never a crash. The
// bytes run through the whole path of a sound id: decode, trim, even out,
// convert and add. Which id (a plain one, a trimmed loop, an evened-out
// footstep, a stick swing) follows from the input's length.
#include <SDL3/SDL_log.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "audio/ui_sounds.h"

namespace {

int g_lines = 0;
std::string g_last;

void count_line(void*, int, SDL_LogPriority, const char* message) {
  ++g_lines;
  g_last = message;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool quiet = [] {
    SDL_SetLogOutputFunction(count_line, nullptr);
    return true;
  }();
  (void)quiet;
  static qm::UiSounds sounds;  // no device: clips still add
  const int ids[] = {0, 299, 84, 156};
  const int id = ids[size % 4];
  g_lines = 0;
  const bool loaded = qm::ui_sound_load(sounds, id, data, size, "fuzz.mp3");
  if (loaded) {
    const int clip = sounds.clip_of[id];
    if (clip < 0 || sounds.mixer.core.clips[clip].frames == 0 || g_lines != 0) std::abort();
  } else {
    if (g_lines != 1 || g_last != "QM-SND-02 the sound fuzz.mp3 didn't load or decode (it stays silent)") {
      std::abort();
    }
    if (sounds.clip_of[id] != -1) std::abort();  // a failure leaves the id silent
  }
  qm::mixer_core_free_clips(sounds.mixer.core);
  sounds.clip_of = qm::sound_clips_none();
  return 0;
}
