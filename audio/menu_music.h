// The menu music: one MP3 track on an audio stream of its own, in the track's
// own format, faded by the stream's gain. It plays once from the beginning
// each time it rises from silence and stays silent at its end.
//
//   MenuMusic music;
//   menu_music_start(music, resource_dir() + "ui/menu/music.mp3");  // false: silent menus
//   menu_music_update(music, in_menus, level, fade_seconds, frame_seconds);  // each frame
//   menu_music_stop(music);
//
// The main thread changes the gain and pauses or resumes the device; SDL's
// audio thread hands the decoded track over in `feed_music`. The two meet only
// in `restart`.
#pragma once

#include <SDL3/SDL_audio.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace qm {

struct MenuMusic {
  SDL_AudioStream* stream = nullptr;  // null: the music is unavailable
  std::vector<int16_t> samples;       // the whole track, interleaved
  uint64_t frames = 0;
  int channels = 0;
  uint64_t pos = 0;                 // next frame to hand over (audio thread)
  std::atomic<bool> restart{false};  // the next feed starts again at frame 0
  float gain = 0.0f;                 // the stream's gain now, 0..1
  bool playing = false;              // the stream's device is resumed
};

// Loads, decodes and opens the stream at gain 0 with its device paused. Each
// failure logs one QM-SND-01 line and leaves the music silent.
bool menu_music_start(MenuMusic& music, const std::string& path);
// Moves the gain toward `level` (0 when not wanted) by frame / fade seconds and
// starts or pauses the device; a fade time of 0 or below changes at once.
void menu_music_update(MenuMusic& music, bool wanted, float level, float fade_seconds,
                       float frame_seconds);
// Destroys the stream, stops the audio that start began and frees the track.
void menu_music_stop(MenuMusic& music);

// The stream's callback, on SDL's audio thread (user data: the MenuMusic).
void feed_music(void* music, SDL_AudioStream* stream, int additional, int total);

}  // namespace qm
