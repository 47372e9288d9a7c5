/*
 * Plays one MP3, fully decoded into memory, behind the menus through an SDL audio stream.
 * menu_music_start loads and decodes the file and opens a device stream at zero gain, fed by
 * feed_music. menu_music_update, called each frame, fades the gain towards the wanted level. It
 * resumes the device and rewinds playback when sound is wanted, and pauses the device once the
 * gain reaches zero. feed_music runs on SDL's audio thread and shares MenuMusic with the frame
 * code, and the atomic restart flag passes the rewind request between them.
 */
#include "audio/menu_music.h"

#include <SDL3/SDL_error.h>
#include <SDL3/SDL_init.h>
#include <SDL3/SDL_iostream.h>
#include <SDL3/SDL_stdinc.h>

#include <algorithm>
#include <cmath>

#include "audio/mp3_decode.h"
#include "core/platform.h"

namespace qm {

namespace {

void music_log(const std::string& line) { platform_log("QM-SND-01 " + line); }

}  // namespace

bool menu_music_start(MenuMusic& music, const std::string& path) {
  size_t size = 0;
  // The raw file bytes are freed right after decoding, whether or not the decode worked.
  void* bytes = SDL_LoadFile(path.c_str(), &size);
  if (bytes == nullptr) {
    music_log("the menu music (" + path + ") didn't load: " + SDL_GetError() + " (the menus stay silent)");
    return false;
  }
  Pcm16 pcm;
  std::string err;
  const bool decoded = mp3_decode(static_cast<const uint8_t*>(bytes), size, &pcm, &err);
  SDL_free(bytes);
  if (!decoded) {
    music_log("the menu music (" + path + ") didn't decode as MP3 (the menus stay silent)");
    menu_music_stop(music);
    return false;
  }
  // Samples hold interleaved 16-bit frames; pos and frames count frames, not samples.
  music.samples = std::move(pcm.samples);
  music.frames = pcm.frames;
  music.channels = pcm.channels;
  music.pos = 0;
  // A successful start holds one reference on the audio subsystem, released by menu_music_stop or
  // by the failure path below.
  if (!SDL_InitSubSystem(SDL_INIT_AUDIO)) {
    music_log(std::string("no audio subsystem for the menu music (") + SDL_GetError() + ")");
    menu_music_stop(music);
    return false;
  }
  const SDL_AudioSpec spec = {SDL_AUDIO_S16LE, pcm.channels, pcm.rate};
  music.stream = SDL_OpenAudioDeviceStream(SDL_AUDIO_DEVICE_DEFAULT_PLAYBACK, &spec, feed_music, &music);
  if (music.stream == nullptr) {
    music_log(std::string("no audio device for the menu music (") + SDL_GetError() + ")");
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    menu_music_stop(music);
    return false;
  }
  // Starts silent; menu_music_update fades it in.
  SDL_SetAudioStreamGain(music.stream, 0.0f);
  return true;
}

void menu_music_update(MenuMusic& music, bool wanted, float level, float fade_seconds,
                       float frame_seconds) {
  if (music.stream == nullptr) return;
  // A level that is no number is silence, not a gain stuck at NaN.
  const float target = wanted && std::isfinite(level) ? std::clamp(level, 0.0f, 1.0f) : 0.0f;
  if (target > 0.0f && !music.playing) {
    // Each start from a paused state rewinds to the beginning; the callback takes the flag on its
    // next call.
    music.restart.store(true, std::memory_order_release);
    SDL_ResumeAudioStreamDevice(music.stream);
    music.playing = true;
  }
  float step = 1.0f;
  if (fade_seconds > 0.0f) {
    // Example: a 2 s fade at 1/60 s frames gives a step of 1/120, so a full fade takes 120 frames;
    // a fade of 0 or less jumps straight to the target.
    step = (frame_seconds > 0.0f ? frame_seconds : 0.0f) / fade_seconds;
  }
  if (music.gain < target) {
    music.gain = std::min(music.gain + step, target);
  } else {
    music.gain = std::max(music.gain - step, target);
  }
  SDL_SetAudioStreamGain(music.stream, music.gain);
  // The device is paused only after the gain has actually reached 0, so a fade-out is heard in
  // full.
  if (music.playing && target <= 0.0f && music.gain <= 0.0f) {
    SDL_PauseAudioStreamDevice(music.stream);
    music.playing = false;
  }
}

void menu_music_stop(MenuMusic& music) {
  if (music.stream != nullptr) {
    SDL_DestroyAudioStream(music.stream);
    music.stream = nullptr;
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }
  music.samples = {};
  music.frames = 0;
  music.gain = 0.0f;
  music.playing = false;
}

void feed_music(void* user, SDL_AudioStream* stream, int additional, int /*total*/) {
  auto* music = static_cast<MenuMusic*>(user);
  // With no channels the frame size would be zero, so nothing is fed.
  if (music->channels < 1) return;
  const uint64_t bytes_per_frame = static_cast<uint64_t>(music->channels) * 2u;
  uint64_t pos = music->restart.exchange(false, std::memory_order_acquire) ? 0 : music->pos;
  const uint64_t request = static_cast<uint64_t>(std::max(additional, 0));
  // additional is in bytes and is rounded up to whole frames. Example: stereo, 1001 bytes at 4
  // bytes a frame gives 251 frames.
  const uint64_t wanted = (request + bytes_per_frame - 1) / bytes_per_frame;
  const uint64_t left = music->frames > pos ? music->frames - pos : 0;
  const uint64_t n = std::min(wanted, left);
  // Past the end nothing is queued, so the track plays once and then stays silent until it is
  // restarted.
  if (n >= 1) {
    SDL_PutAudioStreamData(stream, music->samples.data() + pos * static_cast<uint64_t>(music->channels),
                           static_cast<int>(n * bytes_per_frame));
    pos += n;
  }
  music->pos = pos;
}

}  // namespace qm
