// The sound catalogue: loads one MP3 per sound id into the mixer at start-up
// and plays every sound by id afterwards, with one volume per sound category.
//
//   UiSounds sounds;                                    // owned by the application
//   ui_sounds_start(sounds, resource_dir() + "ui/sounds/");
//   ui_sound_play(sounds, 0, 1.0f);                     // the click, on its group key
//   ui_sound_hold(sounds, 106, 7, key, {0.4f, 0.6f});    // a loop of seven variants, this frame
//   ui_sounds_category_gain(sounds, SOUND_CATEGORY_FOOTSTEPS, 0.5f);
//   ui_sounds_end_frame(sounds, 0.25f);                  // once a frame
//   ui_sounds_stop(sounds);
//
// Loading trims silence ahead of each clip (and after the looping ones) and
// evens out the loudness of the groups that are heard side by side. Without
// audio every id stays silent and every call returns at once. Main thread only.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "audio/mixer.h"
#include "audio/sound_category.h"
#include "audio/sound_ids.h"

namespace qm {

struct StereoGain {
  float left = 0.0f;
  float right = 0.0f;
};

constexpr std::array<int32_t, SOUND_COUNT> sound_clips_none() {
  std::array<int32_t, SOUND_COUNT> clips{};
  for (int32_t& clip : clips) clip = -1;
  return clips;
}

struct UiSounds {
  Mixer mixer;
  std::array<int32_t, SOUND_COUNT> clip_of = sound_clips_none();  // -1: silent
  bool audio_up = false;  // the catalogue started SDL's audio and stops it again
};

// `folder` ends in "/". Logs a QM-SND-02 line for no audio, no device, and
// each file that doesn't load or decode; only those ids stay silent. An empty
// `folder` starts the device with no clip at all, every id silent.
void ui_sounds_start(UiSounds& sounds, const std::string& folder);
void ui_sounds_stop(UiSounds& sounds);

// Decodes, trims, evens out and adds one id's file held in memory; false (and
// the QM-SND-02 line naming `path`) when it gives no clip.
bool ui_sound_load(UiSounds& sounds, int id, const uint8_t* bytes, size_t size,
                   const std::string& path);

// On the id's group key at `gain` (clamped to 0..1) in both channels; a gain
// of 0 or below plays nothing.
void ui_sound_play(UiSounds& sounds, int id, float gain);
// The same from `seconds` into the clip; past its end the group falls silent.
void ui_sound_play_from(UiSounds& sounds, int id, float gain, float seconds);
// Once on the caller's key; nothing when left + right is 0 or below.
void ui_sound_emit(UiSounds& sounds, int id, uint32_t key, StereoGain gain);
// Keeps a loop of one of `count` consecutive ids sounding this frame; when
// not all of them loaded, the first one alone.
void ui_sound_hold(UiSounds& sounds, int first, int count, uint32_t key, StereoGain gain);
void ui_sound_move(UiSounds& sounds, uint32_t key, StereoGain gain);
void ui_sound_fade(UiSounds& sounds, uint32_t key, float seconds);
// Loops not held since the previous call fade out over `fade_seconds`.
void ui_sounds_end_frame(UiSounds& sounds, float fade_seconds);
// Whether the id's group key is sounding and not fading.
bool ui_sound_busy(UiSounds& sounds, int id);
// Fades out the id's group key.
void ui_sound_stop(UiSounds& sounds, int id, float seconds);
// The clip gain of every loaded clip of the category (clamped to 0..1): heard
// at once on everything sounding.
void ui_sounds_category_gain(UiSounds& sounds, int category, float gain);
// The clip's length after trimming; 0 when it is missing.
float ui_sound_seconds(const UiSounds& sounds, int id);
// Fades out everything but the click and the menu open and close sounds.
void ui_sounds_silence_game(UiSounds& sounds, float seconds);

// --- clip preparation, on decoded 16-bit samples ---------------------------------

// The frames [start, end) kept of a clip: from 2 ms before the first sample
// above 100 in magnitude (when that lies further in), and for a loop up to the
// last such sample; everything when no sample is that loud.
struct ClipRange {
  uint64_t start = 0;
  uint64_t end = 0;
};
ClipRange clip_trim(const int16_t* samples, uint64_t frames, int channels, int rate, bool loop_tail);

// Whether the id's file is a loop whose silent tail is cut off.
bool sound_trims_tail(int id);

// The loudest 50 ms as mean power in dB full scale; -120 for silence.
double clip_loudness_db(const int16_t* samples, uint64_t frames, int channels, int rate);
// The largest magnitude in dB full scale; -120 when there is none.
double clip_peak_db(const int16_t* samples, uint64_t frames, int channels);
// The gain that brings the loudness to `target` unless the peak would pass
// `ceiling` (all in dB); 1 for silence.
float normalize_gain(double loudness, double peak, double target, double ceiling);
// Each sample times `gain`, rounded half away from zero, saturated.
void apply_gain(int16_t* samples, size_t count, float gain);

}  // namespace qm
