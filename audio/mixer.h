// The game's sound mixer: 32 voices that mix decoded clips into one audio
// device stream (16-bit stereo at 48 kHz).
//
//   Mixer mixer;
//   mixer_start(mixer);                               // false: no device, all silent
//   int clip = mixer_add_clip(mixer, samples, frames, {SDL_AUDIO_S16, 1, 22050});
//   mixer_play(mixer, clip, key, 0.8f, 0.6f);         // a one-shot; the key is the caller's
//   mixer_hold(mixer, first, 3, key, 1.0f, 1.0f);      // once a frame keeps a loop going
//   mixer_end_frame(mixer, 0.25f);                    // loops not held since fade out
//   mixer_stop(mixer);
//
// Playing on a key that is already sounding restarts that voice, so one key is
// one sound at a time. The main thread calls the mixer_ functions, each under
// the stream's lock; SDL's audio thread pulls samples through `mix`. The
// mixer_core_ functions are the same operations on the bare state, without a
// lock or a device.
#pragma once

#include <SDL3/SDL_audio.h>

#include <array>
#include <cstdint>
#include <vector>

namespace qm {

constexpr int MIX_RATE = 48000;
constexpr int MIX_CHANNELS = 2;
constexpr SDL_AudioSpec MIX_SPEC = {SDL_AUDIO_S16LE, MIX_CHANNELS, MIX_RATE};
constexpr int MIXER_VOICES = 32;
// One render covers at most this many frames, so a gain change ramps over at
// most ~21 ms and the callback's buffer fits on its stack.
constexpr uint32_t MIXER_CHUNK_FRAMES = 1024;

struct MixerClip {
  int16_t* samples = nullptr;  // interleaved stereo at 48 kHz, from SDL's allocator
  uint32_t frames = 0;         // never 0: empty clips are refused
  float gain = 1.0f;           // the clip's own volume 0..1 (its sound category's)
};

// A free voice holds exactly these values; clip -1 marks it free.
struct MixerVoice {
  uint32_t key = 0;
  int32_t clip = -1;
  int32_t first = -1;  // a loop's first variant; -1 for a one-shot
  int32_t count = 1;   // a loop's number of variants from `first`
  uint32_t pos = 0;    // frames into the current clip
  float gain_left = 0.0f;
  float gain_right = 0.0f;
  float target_left = 0.0f;
  float target_right = 0.0f;
  bool loop = false;
  bool held = false;  // a loop was held since the last end of frame
  float fade_left = 0.0f;  // gain lost per frame; above 0 means fading out
  float fade_right = 0.0f;
  uint32_t rng = 1;  // picks a loop's next variant
};

struct MixerCore {
  std::vector<MixerClip> clips;  // a clip's index is its clip id
  std::array<MixerVoice, MIXER_VOICES> voices{};
  std::array<int32_t, MIXER_CHUNK_FRAMES * MIX_CHANNELS> accumulator{};
};

struct Mixer {
  SDL_AudioStream* stream = nullptr;  // null without a device: everything is silent
  MixerCore core;
};

// --- the bare state (no lock, no device) --------------------------------------

// Takes over `samples` (MIX_SPEC form, allocated with SDL_malloc) as a new clip
// of gain 1 and returns its id; -1 (and frees them) for 0 frames or null.
int mixer_core_add_clip(MixerCore& core, int16_t* samples, uint32_t frames);
// Frees every clip's samples and empties the clip list; voices stay as they are.
void mixer_core_free_clips(MixerCore& core);

void mixer_core_play_from(MixerCore& core, int clip, uint32_t key, float left, float right,
                          uint32_t offset);
void mixer_core_hold(MixerCore& core, int first, int count, uint32_t key, float left, float right);
void mixer_core_end_frame(MixerCore& core, float seconds);
void mixer_core_move(MixerCore& core, uint32_t key, float left, float right);
bool mixer_core_playing(const MixerCore& core, uint32_t key);
void mixer_core_clip_gain(MixerCore& core, int clip, float gain);
void mixer_core_fade(MixerCore& core, uint32_t key, float seconds);
// Fades every voice whose key is not among the `count` keys (count 0: all).
void mixer_core_fade_all(MixerCore& core, const uint32_t* keys, int count, float seconds);
// Mixes min(frames, MIXER_CHUNK_FRAMES) frames into `out` (interleaved stereo)
// and returns how many it wrote.
uint32_t mixer_core_render(MixerCore& core, int16_t* out, uint32_t frames);

// --- the device ----------------------------------------------------------------

// Opens and resumes the default playback device with MIX_SPEC. Without one it
// logs QM-SND-02 and returns false; the game then runs silently.
bool mixer_start(Mixer& mixer);
// Destroys the stream (no callback runs after) and frees every clip.
void mixer_stop(Mixer& mixer);
// Converts `frames` frames in `spec` (16-bit, any channels and rate) to MIX_SPEC
// and appends the clip; returns its id, -1 when SDL refuses the conversion or
// the clip comes out empty. Works without a device too.
int mixer_add_clip(Mixer& mixer, const int16_t* samples, uint32_t frames, const SDL_AudioSpec& spec);
// A conversion stream that one thread reuses from clip to clip; freed with
// clip_converter_free.
struct ClipConverter {
  SDL_AudioStream* stream = nullptr;
  SDL_AudioSpec spec{};  // the stream's input
};
void clip_converter_free(ClipConverter& converter);

// mixer_add_clip in its two halves, the first touching no mixer, so that
// clips can be converted on other threads and added in order: the
// conversion into `out` (SDL_malloc'd, `out_frames` may be 0), on the
// caller's converter when one is given, false when SDL refuses it; then the
// append, which takes over `samples` as mixer_core_add_clip does.
bool mixer_convert_clip(const int16_t* samples, uint32_t frames, const SDL_AudioSpec& spec, int16_t** out,
                        uint32_t* out_frames, ClipConverter* converter);
int mixer_add_converted(Mixer& mixer, int16_t* samples, uint32_t frames);

void mixer_play(Mixer& mixer, int clip, uint32_t key, float left, float right);
void mixer_play_from(Mixer& mixer, int clip, uint32_t key, float left, float right, uint32_t offset);
void mixer_hold(Mixer& mixer, int first, int count, uint32_t key, float left, float right);
void mixer_end_frame(Mixer& mixer, float seconds);
void mixer_move(Mixer& mixer, uint32_t key, float left, float right);
bool mixer_playing(Mixer& mixer, uint32_t key);
void mixer_clip_gain(Mixer& mixer, int clip, float gain);
void mixer_fade(Mixer& mixer, uint32_t key, float seconds);
void mixer_fade_all(Mixer& mixer, const uint32_t* keys, int count, float seconds);

// The stream's callback, on SDL's audio thread (user data: the Mixer).
void mix(void* mixer, SDL_AudioStream* stream, int additional, int total);

}  // namespace qm
