/*
 * Mixes up to 32 voices of stereo 48 kHz clips into one SDL device stream. The mixer_core_
 * functions keep all state in a MixerCore. play_from and hold claim voices through voice_choose;
 * end_frame, move and fade steer their gains; render sums every active voice into an int32
 * accumulator one chunk at a time. The mixer_ wrappers run the same operations under the stream's
 * lock through `locked`, and SDL's audio thread calls `mix`, which renders into the stream. Clips
 * arrive whole through mixer_add_clip, or in two steps: conversion to MIX_SPEC first, then the
 * append, so that conversion needs no mixer.
 */
#include "audio/mixer.h"

#include <SDL3/SDL_error.h>
#include <SDL3/SDL_stdinc.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <string>

#include "core/platform.h"

namespace qm {

// Gains beyond this are no sound anyone asked for; the bound keeps 32 voices
// of full-scale samples inside the 32-bit accumulator and every product
// inside the range an int conversion may take.
constexpr float GAIN_LIMIT = 16.0f;
// Added to the gain before dividing, so a voice at gain 0 still gets a fade step above 0, counts
// as fading and is freed by render instead of staying active forever.
constexpr float FADE_FLOOR = 0.000001f;  // even a silent voice fades to its end

namespace {

// A NaN or infinite gain becomes silence, and any other value is clamped to ±GAIN_LIMIT. Negative
// gains pass through here, but render never mixes with a gain below 0.
float sane_gain(float gain) {
  if (!std::isfinite(gain)) return 0.0f;
  return std::clamp(gain, -GAIN_LIMIT, GAIN_LIMIT);
}

bool voice_active(const MixerVoice& v) { return v.clip >= 0; }
bool voice_fading(const MixerVoice& v) { return v.fade_left > 0.0f || v.fade_right > 0.0f; }

// At least one frame, whatever the seconds (negative or not a number too).
float fade_frames(float seconds) {
  const float frames = seconds * static_cast<float>(MIX_RATE);
  return frames >= 1.0f ? frames : 1.0f;
}

void voice_fade(MixerVoice& v, float frames) {
  v.fade_left = std::max(v.gain_left, FADE_FLOOR) / frames;
  v.fade_right = std::max(v.gain_right, FADE_FLOOR) / frames;
}

// The key's own voice first, then a free one, else the quietest by target
// (the first of equals), which is cut off.
MixerVoice& voice_choose(MixerCore& core, uint32_t key) {
  // Remembers the first inactive voice, but keeps scanning in case an active voice already has
  // this key.
  int free_voice = -1;
  for (int i = 0; i < MIXER_VOICES; ++i) {
    const MixerVoice& v = core.voices[i];
    if (voice_active(v)) {
      if (v.key == key) return core.voices[i];
    } else if (free_voice < 0) {
      free_voice = i;
    }
  }
  if (free_voice >= 0) return core.voices[free_voice];
  // Every voice is active here. The strict < keeps the lowest index among voices with the same
  // target sum.
  int quietest = 0;
  float quietest_sum = core.voices[0].target_left + core.voices[0].target_right;
  for (int i = 1; i < MIXER_VOICES; ++i) {
    const float sum = core.voices[i].target_left + core.voices[i].target_right;
    if (sum < quietest_sum) {
      quietest = i;
      quietest_sum = sum;
    }
  }
  return core.voices[quietest];
}

// Steps the voice's own generator and picks one of the `count` clips from `first`. Because the
// seed comes from the key, each key runs through its own repeatable sequence of variants.
void loop_next_variant(MixerVoice& v) {
  v.rng = v.rng * 1664525u + 1013904223u;
  v.clip = v.first + static_cast<int32_t>((v.rng >> 8) % static_cast<uint32_t>(v.count));
}

// The sum of several voices can go past 16 bits. Clamping turns that overflow into clipping at
// full scale instead of wraparound.
int16_t saturate16(int32_t value) {
  return static_cast<int16_t>(std::clamp(value, static_cast<int32_t>(INT16_MIN),
                                         static_cast<int32_t>(INT16_MAX)));
}

void mixer_log(const char* what) {
  platform_log(std::string("QM-SND-02 no audio device for the game's sounds (") + what +
               "): they stay silent");
}

// Runs a core operation under the stream's lock; without a stream nothing runs.
template <typename Operation>
void locked(Mixer& mixer, Operation operation) {
  // With no device there is no audio thread, and the operation is skipped entirely. So play, hold
  // and fade do nothing, while clips can still be added.
  if (mixer.stream == nullptr) return;
  SDL_LockAudioStream(mixer.stream);
  operation(mixer.core);
  SDL_UnlockAudioStream(mixer.stream);
}

}  // namespace

// Takes ownership of `samples` on every path, so the refusals free the samples themselves.
int mixer_core_add_clip(MixerCore& core, int16_t* samples, uint32_t frames) {
  // A loop over an empty clip would read past its samples forever.
  if (samples == nullptr || frames == 0) {
    SDL_free(samples);
    return -1;
  }
  // The cap keeps every index representable in the int that is returned as the clip id.
  if (core.clips.size() >= static_cast<size_t>(INT32_MAX)) {
    SDL_free(samples);
    return -1;
  }
  core.clips.push_back({samples, frames, 1.0f});
  return static_cast<int>(core.clips.size() - 1);
}

void mixer_core_free_clips(MixerCore& core) {
  for (MixerClip& clip : core.clips) SDL_free(clip.samples);
  core.clips.clear();
  // No voice may point into freed samples, should anything render again.
  core.voices.fill(MixerVoice{});
}

void mixer_core_play_from(MixerCore& core, int clip, uint32_t key, float left, float right,
                          uint32_t offset) {
  // An unknown clip id is ignored and leaves every voice untouched.
  if (clip < 0 || static_cast<size_t>(clip) >= core.clips.size()) return;
  // An offset at or past the clip's end stops the key's voices at once, with no fade, rather than
  // starting a voice that would end immediately.
  if (offset >= core.clips[clip].frames) {
    for (MixerVoice& v : core.voices) {
      if (voice_active(v) && v.key == key) v = MixerVoice{};
    }
    return;
  }
  left = sane_gain(left);
  right = sane_gain(right);
  // Reusing the key's own voice is what makes a key one sound at a time. Resetting the voice
  // clears any loop or fade it had.
  MixerVoice& v = voice_choose(core, key);
  v = MixerVoice{};
  v.key = key;
  v.clip = clip;
  v.pos = offset;
  v.gain_left = v.target_left = left;
  v.gain_right = v.target_right = right;
}

// Called every frame to keep a loop alive. end_frame then fades any loop that was not held since
// the previous end_frame.
void mixer_core_hold(MixerCore& core, int first, int count, uint32_t key, float left, float right) {
  // A count below 1 names no clip (and would divide by zero picking one).
  if (first < 0 || count < 1) return;
  // Widened to 64 bits, so first + count cannot overflow while checking that the whole variant
  // range exists.
  if (static_cast<int64_t>(first) + count > static_cast<int64_t>(core.clips.size())) return;
  left = sane_gain(left);
  right = sane_gain(right);
  MixerVoice& v = voice_choose(core, key);
  // Only an existing loop on this key is continued. Its new targets are ramped to by render, and
  // cancelling the fade revives a loop that had started fading out. A one-shot on the key is
  // replaced instead.
  if (voice_active(v) && v.key == key && v.loop) {
    v.target_left = left;
    v.target_right = right;
    v.fade_left = v.fade_right = 0.0f;
    v.held = true;
    return;
  }
  v = MixerVoice{};
  v.key = key;
  v.first = first;
  v.count = count;
  v.loop = true;
  v.rng = 1u + key * 0x9E3779B1u;
  v.clip = first + static_cast<int32_t>((v.rng >> 8) % static_cast<uint32_t>(count));
  v.gain_left = v.target_left = left;
  v.gain_right = v.target_right = right;
  v.held = true;
}

// Must follow the frame's hold calls. A held loop only has its flag cleared, so it must be held
// again before the next end_frame. A loop already fading keeps its current fade rate.
void mixer_core_end_frame(MixerCore& core, float seconds) {
  const float frames = fade_frames(seconds);
  for (MixerVoice& v : core.voices) {
    if (!voice_active(v) || !v.loop) continue;
    if (v.held) {
      v.held = false;
    } else if (!voice_fading(v)) {
      voice_fade(v, frames);
    }
  }
}

// Fading voices keep fading: a move cannot pull them back to a target.
void mixer_core_move(MixerCore& core, uint32_t key, float left, float right) {
  left = sane_gain(left);
  right = sane_gain(right);
  for (MixerVoice& v : core.voices) {
    if (voice_active(v) && v.key == key && !voice_fading(v)) {
      v.target_left = left;
      v.target_right = right;
    }
  }
}

// A fading voice counts as stopped here even while it is still audible.
bool mixer_core_playing(const MixerCore& core, uint32_t key) {
  for (const MixerVoice& v : core.voices) {
    if (voice_active(v) && v.key == key && !voice_fading(v)) return true;
  }
  return false;
}

void mixer_core_clip_gain(MixerCore& core, int clip, float gain) {
  if (clip < 0 || static_cast<size_t>(clip) >= core.clips.size()) return;
  // Clamped to 0..1, and NaN or infinity becomes 0. Render multiplies every sample of the clip by
  // this value.
  core.clips[clip].gain = std::isfinite(gain) ? std::clamp(gain, 0.0f, 1.0f) : 0.0f;
}

void mixer_core_fade(MixerCore& core, uint32_t key, float seconds) {
  const float frames = fade_frames(seconds);
  for (MixerVoice& v : core.voices) {
    // Voices that are already fading keep their rate, so calling this again does not lengthen or
    // restart a fade.
    if (voice_active(v) && v.key == key && !voice_fading(v)) voice_fade(v, frames);
  }
}

// With a null `keys` or a count of 0, no voice is kept and every active voice fades.
void mixer_core_fade_all(MixerCore& core, const uint32_t* keys, int count, float seconds) {
  for (MixerVoice& v : core.voices) {
    if (!voice_active(v)) continue;
    bool kept = false;
    for (int i = 0; i < count && keys != nullptr; ++i) kept = kept || keys[i] == v.key;
    // This fades every voice of that key at once. Later voices with the same key are then already
    // fading and are left as they are.
    if (!kept) mixer_core_fade(core, v.key, seconds);
  }
}

// The accumulator holds only one chunk, so each call renders at most MIXER_CHUNK_FRAMES frames and
// the caller loops for more.
uint32_t mixer_core_render(MixerCore& core, int16_t* out, uint32_t frames) {
  const uint32_t n = std::min(frames, MIXER_CHUNK_FRAMES);
  int32_t* acc = core.accumulator.data();
  std::fill(acc, acc + n * MIX_CHANNELS, 0);
  for (MixerVoice& v : core.voices) {
    if (!voice_active(v)) continue;
    const bool fading = voice_fading(v);
    // Without a fade, the gain ramps linearly from its current value to the target over this
    // chunk. Example: gain 0 toward 1 over 1024 frames steps about 0.000977 per frame and reaches
    // 1 on the last frame. A fade steps down by its fixed rate instead.
    const float step_left = fading ? -v.fade_left : (v.target_left - v.gain_left) / static_cast<float>(n);
    const float step_right =
        fading ? -v.fade_right : (v.target_right - v.gain_right) / static_cast<float>(n);
    float gain_left = v.gain_left;
    float gain_right = v.gain_right;
    bool ended = false;
    for (uint32_t f = 0; f < n; ++f) {
      // A one-shot that runs out ends the voice, but the frames it already added stay in this
      // chunk. A loop moves on to its next variant from frame 0.
      if (v.pos >= core.clips[v.clip].frames) {
        if (!v.loop) {
          ended = true;
          break;
        }
        loop_next_variant(v);
        v.pos = 0;
      }
      // Gains are floored at 0, so a fade, or a negative target, never inverts the samples.
      gain_left = std::max(gain_left + step_left, 0.0f);
      gain_right = std::max(gain_right + step_right, 0.0f);
      // Looked up on every frame because loop_next_variant may have changed v.clip partway through
      // the chunk.
      const MixerClip& clip = core.clips[v.clip];
      const int16_t* s = clip.samples + static_cast<size_t>(v.pos) * MIX_CHANNELS;
      acc[f * 2] += static_cast<int32_t>(gain_left * static_cast<float>(s[0]) * clip.gain);
      acc[f * 2 + 1] += static_cast<int32_t>(gain_right * static_cast<float>(s[1]) * clip.gain);
      ++v.pos;
    }
    if (ended) {
      v = MixerVoice{};
      continue;
    }
    v.gain_left = gain_left;
    v.gain_right = gain_right;
    // A fade frees the voice only once both sides reach 0, at the end of a chunk.
    if (fading && gain_left <= 0.0f && gain_right <= 0.0f) v = MixerVoice{};
  }
  // Only the first n frames of `out` are written.
  for (uint32_t i = 0; i < n * MIX_CHANNELS; ++i) out[i] = saturate16(acc[i]);
  return n;
}

bool mixer_start(Mixer& mixer) {
  // The Mixer's address is the callback's user data, so the Mixer must stay where it is while the
  // stream exists.
  mixer.stream = SDL_OpenAudioDeviceStream(SDL_AUDIO_DEVICE_DEFAULT_PLAYBACK, &MIX_SPEC, mix, &mixer);
  if (mixer.stream == nullptr) {
    mixer_log(SDL_GetError());
    return false;
  }
  // SDL opens a device stream paused, so nothing plays until it is resumed.
  SDL_ResumeAudioStreamDevice(mixer.stream);
  return true;
}

void mixer_stop(Mixer& mixer) {
  if (mixer.stream != nullptr) {
    // The stream is destroyed before the clips are freed, so the callback cannot read samples that
    // have already been freed.
    SDL_DestroyAudioStream(mixer.stream);
    mixer.stream = nullptr;
  }
  mixer_core_free_clips(mixer.core);
}

namespace {

// What SDL_ConvertAudioSamples does, on a stream kept from clip to clip and
// read in pieces: a fresh stream and work buffers as large as the clip, made
// and freed for every clip, were most of the conversion's cost with memory.
bool convert_on(ClipConverter& converter, const SDL_AudioSpec& spec, const Uint8* bytes, int size, Uint8** out,
                int* out_size) {
  *out = nullptr;
  *out_size = 0;
  // The stream is recreated only when the input format, channels or rate change. Otherwise it is
  // cleared of anything a failed earlier call left in it.
  const SDL_AudioSpec& had = converter.spec;
  if (converter.stream == nullptr || had.format != spec.format || had.channels != spec.channels ||
      had.freq != spec.freq) {
    SDL_DestroyAudioStream(converter.stream);
    converter.stream = SDL_CreateAudioStream(&spec, &MIX_SPEC);
    converter.spec = spec;
    // The spec is already recorded, but a null stream makes the next call build it again.
    if (converter.stream == nullptr) return false;
  } else if (!SDL_ClearAudioStream(converter.stream)) {
    return false;
  }
  // Flushing makes the stream convert all remaining input, so that `available` is the whole clip.
  if (!SDL_PutAudioStreamData(converter.stream, bytes, size) || !SDL_FlushAudioStream(converter.stream)) return false;
  const int available = SDL_GetAudioStreamAvailable(converter.stream);
  if (available < 0) return false;
  // At least one byte is allocated, so an empty result still returns a buffer for the caller to
  // free.
  Uint8* converted = static_cast<Uint8*>(SDL_malloc(static_cast<size_t>(std::max(available, 1))));
  if (converted == nullptr) return false;
  // A piece of this many bytes keeps the stream's own buffers small.
  constexpr int PIECE = 64 * 1024;
  int got = 0;
  while (got < available) {
    const int n = SDL_GetAudioStreamData(converter.stream, converted + got, std::min(PIECE, available - got));
    if (n <= 0) break;
    got += n;
  }
  // A short read means the conversion is incomplete. The partial buffer is dropped and the call
  // fails rather than returning a truncated clip.
  if (got != available) {
    SDL_free(converted);
    return false;
  }
  *out = converted;
  *out_size = got;
  return true;
}

}  // namespace

void clip_converter_free(ClipConverter& converter) {
  SDL_DestroyAudioStream(converter.stream);
  converter.stream = nullptr;
}

bool mixer_convert_clip(const int16_t* samples, uint32_t frames, const SDL_AudioSpec& spec, int16_t** out,
                        uint32_t* out_frames, ClipConverter* converter) {
  *out = nullptr;
  *out_frames = 0;
  if (samples == nullptr || frames == 0 || spec.channels < 1) return false;
  // The input size in bytes must fit SDL's int length. Example: 1000 stereo frames are 4000 bytes.
  const uint64_t bytes = static_cast<uint64_t>(frames) * static_cast<uint64_t>(spec.channels) * 2u;
  if (bytes > static_cast<uint64_t>(INT_MAX)) return false;
  Uint8* converted = nullptr;
  int converted_bytes = 0;
  // Only little-endian 16-bit input at 48000 Hz with one or two channels is copied directly. Every
  // other case goes through SDL.
  if (spec.format == MIX_SPEC.format && spec.freq == MIX_RATE && (spec.channels == 1 || spec.channels == 2)) {
    // Already at the mix's rate, as the game's own sounds are: a copy, mono
    // on both sides, gives the same samples as SDL's conversion without its
    // round trip through floats and its stream's buffers, which were most of
    // the work of loading the sounds at every start.
    const uint64_t out_bytes = static_cast<uint64_t>(frames) * 4u;
    if (out_bytes > static_cast<uint64_t>(INT_MAX)) return false;
    converted = static_cast<Uint8*>(SDL_malloc(static_cast<size_t>(out_bytes)));
    if (converted == nullptr) return false;
    if (spec.channels == 2) {
      std::memcpy(converted, samples, static_cast<size_t>(out_bytes));
    } else {
      int16_t* dst = reinterpret_cast<int16_t*>(converted);
      // Each mono sample is written to both the left and the right slot of its stereo frame.
      for (uint32_t i = 0; i < frames; ++i) dst[2 * i] = dst[2 * i + 1] = samples[i];
    }
    converted_bytes = static_cast<int>(out_bytes);
  } else if (converter == nullptr) {
    if (!SDL_ConvertAudioSamples(&spec, reinterpret_cast<const Uint8*>(samples), static_cast<int>(bytes), &MIX_SPEC,
                                 &converted, &converted_bytes)) {
      return false;
    }
  } else if (!convert_on(*converter, spec, reinterpret_cast<const Uint8*>(samples), static_cast<int>(bytes),
                         &converted, &converted_bytes)) {
    return false;
  }
  *out = reinterpret_cast<int16_t*>(converted);
  *out_frames = static_cast<uint32_t>(std::max(converted_bytes, 0)) / 4u;
  return true;
}

int mixer_add_converted(Mixer& mixer, int16_t* samples, uint32_t frames) {
  // The lock is taken only when a device exists. Without one, no audio thread reads the clip list.
  if (mixer.stream != nullptr) SDL_LockAudioStream(mixer.stream);
  const int id = mixer_core_add_clip(mixer.core, samples, frames);
  if (mixer.stream != nullptr) SDL_UnlockAudioStream(mixer.stream);
  return id;
}

int mixer_add_clip(Mixer& mixer, const int16_t* samples, uint32_t frames, const SDL_AudioSpec& spec) {
  int16_t* converted = nullptr;
  uint32_t converted_frames = 0;
  // On failure nothing was allocated, so there is nothing to free.
  if (!mixer_convert_clip(samples, frames, spec, &converted, &converted_frames, nullptr)) return -1;
  return mixer_add_converted(mixer, converted, converted_frames);
}

void mixer_play(Mixer& mixer, int clip, uint32_t key, float left, float right) {
  mixer_play_from(mixer, clip, key, left, right, 0);
}

void mixer_play_from(Mixer& mixer, int clip, uint32_t key, float left, float right, uint32_t offset) {
  locked(mixer, [&](MixerCore& core) { mixer_core_play_from(core, clip, key, left, right, offset); });
}

void mixer_hold(Mixer& mixer, int first, int count, uint32_t key, float left, float right) {
  locked(mixer, [&](MixerCore& core) { mixer_core_hold(core, first, count, key, left, right); });
}

void mixer_end_frame(Mixer& mixer, float seconds) {
  locked(mixer, [&](MixerCore& core) { mixer_core_end_frame(core, seconds); });
}

void mixer_move(Mixer& mixer, uint32_t key, float left, float right) {
  locked(mixer, [&](MixerCore& core) { mixer_core_move(core, key, left, right); });
}

bool mixer_playing(Mixer& mixer, uint32_t key) {
  bool playing = false;
  locked(mixer, [&](MixerCore& core) { playing = mixer_core_playing(core, key); });
  return playing;
}

void mixer_clip_gain(Mixer& mixer, int clip, float gain) {
  locked(mixer, [&](MixerCore& core) { mixer_core_clip_gain(core, clip, gain); });
}

void mixer_fade(Mixer& mixer, uint32_t key, float seconds) {
  locked(mixer, [&](MixerCore& core) { mixer_core_fade(core, key, seconds); });
}

void mixer_fade_all(Mixer& mixer, const uint32_t* keys, int count, float seconds) {
  locked(mixer, [&](MixerCore& core) { mixer_core_fade_all(core, keys, count, seconds); });
}

void mix(void* user, SDL_AudioStream* stream, int additional, int /*total*/) {
  if (additional <= 0) return;
  auto* mixer = static_cast<Mixer*>(user);
  // The request rounded up to whole stereo frames.
  uint32_t remaining = static_cast<uint32_t>(additional / 4) + (additional % 4 != 0 ? 1u : 0u);
  int16_t chunk[MIXER_CHUNK_FRAMES * MIX_CHANNELS];
  while (remaining > 0) {
    const uint32_t n = mixer_core_render(mixer->core, chunk, remaining);
    SDL_PutAudioStreamData(stream, chunk, static_cast<int>(n * 4));
    remaining -= n;
  }
}

}  // namespace qm
