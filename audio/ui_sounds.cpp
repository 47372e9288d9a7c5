#include "audio/ui_sounds.h"

#include <SDL3/SDL_error.h>
#include <SDL3/SDL_init.h>
#include <SDL3/SDL_iostream.h>
#include <SDL3/SDL_stdinc.h>
#include <SDL3/SDL_thread.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <vector>

#include "audio/mp3_decode.h"
#include "core/platform.h"

namespace qm {

// A sample must be louder than this to count as sound when trimming.
constexpr int TRIM_THRESHOLD = 100;
constexpr double PEAK_CEILING_DB = -1.0;
constexpr double SILENT_DB = -120.0;

// Loops whose files end in silence that would otherwise gap every repeat.
constexpr int TAIL_TRIMMED[] = {266, 295, 297, 299, 300, 306, 307, 308, 354, 357};

// Groups heard side by side, brought to one loudness each.
struct LoudnessGroup {
  int first;
  int last;
  double target_db;
  float extra;  // on top of the normalising gain
};

constexpr LoudnessGroup LOUDNESS_GROUPS[] = {
    {74, 77, -7.0, 1.0f},      // jumps
    {78, 81, -29.0, 1.0f},     // bushes
    {84, 94, -27.0, 1.0f},     // footsteps on land
    {203, 211, -7.0, 1.0f},    // whistles
    {267, 294, -14.5, 0.7f},   // cheers sit under the other voices
    {358, 360, -18.0, 1.0f},   // the Hex round's details
};

// The first two swings are the light ones.
constexpr float SWING_GAIN[] = {0.25f, 0.25f, 1.0f, 1.0f, 1.0f, 1.0f};
constexpr float SMOKE_GAIN = 0.8f;  // ids 164 and 266

constexpr uint32_t CLICK_KEY = SOUND_GROUP_KEY + 0;
constexpr uint32_t MENU_KEY = SOUND_GROUP_KEY + 1;

// The furthest offset into a clip that a play may ask for, in frames.
constexpr double OFFSET_LIMIT = 4000000000.0;

namespace {

bool id_valid(int id) { return id >= 0 && id < SOUND_COUNT; }

void load_failed(const std::string& path) {
  platform_log("QM-SND-02 the sound " + path + " didn't load or decode (it stays silent)");
}

const LoudnessGroup* loudness_group(int id) {
  for (const LoudnessGroup& group : LOUDNESS_GROUPS) {
    if (id >= group.first && id <= group.last) return &group;
  }
  return nullptr;
}

// One id's file decoded, trimmed, evened out and converted to the mix's
// form, not yet in the mixer.
struct PreparedClip {
  bool decoded = false;
  int16_t* samples = nullptr;  // SDL_malloc'd; null when the conversion failed
  uint32_t frames = 0;
};

// Decodes into `pcm`, whose room the next file reuses. Touches nothing
// shared, so files can be prepared side by side.
PreparedClip sound_prepare(int id, const uint8_t* bytes, size_t size, Pcm16& pcm, ClipConverter* converter) {
  PreparedClip prepared;
  std::string err;
  if (!mp3_decode(bytes, size, &pcm, &err)) return prepared;
  prepared.decoded = true;
  const ClipRange range = clip_trim(pcm.samples.data(), pcm.frames, pcm.channels, pcm.rate,
                                    sound_trims_tail(id));
  if (const LoudnessGroup* group = loudness_group(id)) {
    const double loudness = clip_loudness_db(pcm.samples.data(), pcm.frames, pcm.channels, pcm.rate);
    const double peak = clip_peak_db(pcm.samples.data(), pcm.frames, pcm.channels);
    const float gain = normalize_gain(loudness, peak, group->target_db, PEAK_CEILING_DB);
    apply_gain(pcm.samples.data(), pcm.samples.size(), gain * group->extra);
  }
  if (id >= 156 && id <= 161) apply_gain(pcm.samples.data(), pcm.samples.size(), SWING_GAIN[id - 156]);
  if (id == 164 || id == 266) apply_gain(pcm.samples.data(), pcm.samples.size(), SMOKE_GAIN);

  const SDL_AudioSpec spec = {SDL_AUDIO_S16, pcm.channels, pcm.rate};
  mixer_convert_clip(pcm.samples.data() + range.start * pcm.channels, static_cast<uint32_t>(range.end - range.start),
                     spec, &prepared.samples, &prepared.frames, converter);
  return prepared;
}

PreparedClip sound_prepare_file(int id, const std::string& folder, Pcm16& pcm, ClipConverter& converter) {
  size_t size = 0;
  void* bytes = SDL_LoadFile((folder + file_of(id)).c_str(), &size);
  if (bytes == nullptr) return {};
  const PreparedClip prepared = sound_prepare(id, static_cast<const uint8_t*>(bytes), size, pcm, &converter);
  SDL_free(bytes);
  return prepared;
}

// Appends a prepared clip as the id's; false (and the line) when there is none.
bool sound_add(UiSounds& sounds, int id, const PreparedClip& prepared, const std::string& path) {
  if (!prepared.decoded) {
    load_failed(path);
    return false;
  }
  const int clip =
      prepared.samples == nullptr ? -1 : mixer_add_converted(sounds.mixer, prepared.samples, prepared.frames);
  sounds.clip_of[id] = clip;
  if (clip < 0) {
    load_failed(path);
    return false;
  }
  return true;
}

// Files are prepared by this many threads at once, the starting one included:
// decoding and resampling every file was most of the game's start. Only
// the processors the game may run on count: on fewer, the threads would take
// turns and decode no sooner.
int sound_loaders() {
  return std::clamp(platform_cpu_count(), 1, 4);
}

// The files of one start, shared by its loader threads: each takes the next
// id not yet taken.
struct SoundLoading {
  const std::string* folder = nullptr;
  std::vector<PreparedClip> prepared = std::vector<PreparedClip>(SOUND_COUNT);
  std::atomic<int> next{0};
};

void prepare_all(SoundLoading& loading) {
  // One decoding room per thread, as large as its longest file: each file's
  // own, grown in steps, was most of the start's work with memory.
  Pcm16 pcm;
  ClipConverter converter;
  for (int id = loading.next.fetch_add(1); id < SOUND_COUNT; id = loading.next.fetch_add(1)) {
    loading.prepared[id] = sound_prepare_file(id, *loading.folder, pcm, converter);
  }
  clip_converter_free(converter);
}

int sound_loader(void* loading) {
  prepare_all(*static_cast<SoundLoading*>(loading));
  return 0;
}

}  // namespace

void ui_sounds_start(UiSounds& sounds, const std::string& folder) {
  sounds.clip_of = sound_clips_none();
  if (!SDL_InitSubSystem(SDL_INIT_AUDIO)) {
    platform_log(std::string("QM-SND-02 no audio subsystem for the game's sounds (") + SDL_GetError() +
                 "): they stay silent");
    return;
  }
  sounds.audio_up = true;
  if (!mixer_start(sounds.mixer) || folder.empty()) return;
  sounds.mixer.core.clips.reserve(SOUND_COUNT);
  // The clips join the mixer in id order once every file is prepared, so
  // every id gets the clip it would one by one. The helpers are SDL's
  // threads, which drop their own error text as they end; one that can't be
  // made leaves its share to the others (to this one at worst).
  SoundLoading loading;
  loading.folder = &folder;
  std::vector<SDL_Thread*> helpers;
  for (int i = 1; i < sound_loaders(); ++i) {
    if (SDL_Thread* helper = SDL_CreateThread(sound_loader, "sound loader", &loading)) helpers.push_back(helper);
  }
  prepare_all(loading);
  for (SDL_Thread* helper : helpers) SDL_WaitThread(helper, nullptr);
  for (int id = 0; id < SOUND_COUNT; ++id) sound_add(sounds, id, loading.prepared[id], folder + file_of(id));
}

void ui_sounds_stop(UiSounds& sounds) {
  mixer_stop(sounds.mixer);
  if (sounds.audio_up) {
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    sounds.audio_up = false;
  }
}

bool ui_sound_load(UiSounds& sounds, int id, const uint8_t* bytes, size_t size,
                   const std::string& path) {
  if (!id_valid(id)) return false;
  Pcm16 pcm;
  return sound_add(sounds, id, sound_prepare(id, bytes, size, pcm, nullptr), path);
}

void ui_sound_play(UiSounds& sounds, int id, float gain) { ui_sound_play_from(sounds, id, gain, 0.0f); }

void ui_sound_play_from(UiSounds& sounds, int id, float gain, float seconds) {
  if (!id_valid(id) || !(gain > 0.0f)) return;
  gain = std::min(gain, 1.0f);
  double offset = 0.0;
  if (std::isfinite(seconds)) {
    offset = std::min(std::max(static_cast<double>(seconds), 0.0) * MIX_RATE, OFFSET_LIMIT);
  }
  mixer_play_from(sounds.mixer, sounds.clip_of[id], ui_sound_key(id), gain, gain,
                  static_cast<uint32_t>(offset));
}

void ui_sound_emit(UiSounds& sounds, int id, uint32_t key, StereoGain gain) {
  // Written so that gains that are not numbers play nothing either.
  if (!id_valid(id) || !(gain.left + gain.right > 0.0f)) return;
  mixer_play(sounds.mixer, sounds.clip_of[id], key, gain.left, gain.right);
}

void ui_sound_hold(UiSounds& sounds, int first, int count, uint32_t key, StereoGain gain) {
  // A count below 1 names no id (and the last id would fall before the first).
  if (first < 0 || count < 1 || static_cast<int64_t>(first) + count > SOUND_COUNT) return;
  const int32_t first_clip = sounds.clip_of[first];
  const int32_t last_clip = sounds.clip_of[first + count - 1];
  const int variants = first_clip >= 0 && last_clip - first_clip == count - 1 ? count : 1;
  mixer_hold(sounds.mixer, first_clip, variants, key, gain.left, gain.right);
}

void ui_sound_move(UiSounds& sounds, uint32_t key, StereoGain gain) {
  mixer_move(sounds.mixer, key, gain.left, gain.right);
}

void ui_sound_fade(UiSounds& sounds, uint32_t key, float seconds) { mixer_fade(sounds.mixer, key, seconds); }

void ui_sounds_end_frame(UiSounds& sounds, float fade_seconds) {
  mixer_end_frame(sounds.mixer, fade_seconds);
}

bool ui_sound_busy(UiSounds& sounds, int id) {
  return id_valid(id) && mixer_playing(sounds.mixer, ui_sound_key(id));
}

void ui_sound_stop(UiSounds& sounds, int id, float seconds) {
  if (id_valid(id)) mixer_fade(sounds.mixer, ui_sound_key(id), seconds);
}

void ui_sounds_category_gain(UiSounds& sounds, int category, float gain) {
  for (int id = 0; id < SOUND_COUNT; ++id) {
    if (sound_category(id) == category && sounds.clip_of[id] >= 0) {
      mixer_clip_gain(sounds.mixer, sounds.clip_of[id], gain);
    }
  }
}

float ui_sound_seconds(const UiSounds& sounds, int id) {
  if (!id_valid(id)) return 0.0f;
  const int32_t clip = sounds.clip_of[id];
  if (clip < 0 || static_cast<size_t>(clip) >= sounds.mixer.core.clips.size()) return 0.0f;
  return static_cast<float>(sounds.mixer.core.clips[clip].frames) / static_cast<float>(MIX_RATE);
}

void ui_sounds_silence_game(UiSounds& sounds, float seconds) {
  const uint32_t kept[] = {CLICK_KEY, MENU_KEY};
  mixer_fade_all(sounds.mixer, kept, 2, seconds);
}

ClipRange clip_trim(const int16_t* samples, uint64_t frames, int channels, int rate, bool loop_tail) {
  ClipRange range{0, frames};
  if (channels < 1 || frames == 0) return range;
  const uint64_t count = frames * static_cast<uint64_t>(channels);
  auto loud = [&](uint64_t i) { return std::abs(static_cast<int32_t>(samples[i])) > TRIM_THRESHOLD; };
  uint64_t first = 0;
  while (first < count && !loud(first)) ++first;
  if (first == count) return range;
  const uint64_t lead = static_cast<uint64_t>(std::max(rate, 0) / 500);
  const uint64_t first_frame = first / static_cast<uint64_t>(channels);
  if (first_frame > lead) range.start = first_frame - lead;
  if (loop_tail) {
    uint64_t last = count - 1;
    while (!loud(last)) --last;
    range.end = last / static_cast<uint64_t>(channels) + 1;
  }
  return range;
}

bool sound_trims_tail(int id) {
  return std::find(std::begin(TAIL_TRIMMED), std::end(TAIL_TRIMMED), id) != std::end(TAIL_TRIMMED);
}

double clip_loudness_db(const int16_t* samples, uint64_t frames, int channels, int rate) {
  if (frames == 0 || channels < 1) return SILENT_DB;
  uint64_t window = static_cast<uint64_t>(std::max(rate, 0) / 20);
  if (window < 2) window = 1;
  auto power = [&](uint64_t frame) {
    double sum = 0.0;
    for (int c = 0; c < channels; ++c) {
      const double s = samples[frame * static_cast<uint64_t>(channels) + static_cast<uint64_t>(c)] / 32768.0;
      sum += s * s;
    }
    return sum / channels;
  };
  double running = 0.0;
  double loudest = 0.0;
  for (uint64_t i = 0; i < frames; ++i) {
    running += power(i);
    if (i >= window) running -= power(i - window);
    loudest = std::max(loudest, running / static_cast<double>(std::min(window, i + 1)));
  }
  if (loudest <= 1e-12) return SILENT_DB;
  return 10.0 * std::log10(loudest);
}

double clip_peak_db(const int16_t* samples, uint64_t frames, int channels) {
  if (channels < 1) return SILENT_DB;
  const uint64_t count = frames * static_cast<uint64_t>(channels);
  int32_t peak = 0;
  for (uint64_t i = 0; i < count; ++i) peak = std::max(peak, std::abs(static_cast<int32_t>(samples[i])));
  if (peak == 0) return SILENT_DB;
  return 20.0 * std::log10(peak / 32768.0);
}

float normalize_gain(double loudness, double peak, double target, double ceiling) {
  if (loudness <= -119.0) return 1.0f;
  return static_cast<float>(std::pow(10.0, std::min(target - loudness, ceiling - peak) / 20.0));
}

void apply_gain(int16_t* samples, size_t count, float gain) {
  // Beyond this every sample saturates anyway; no number is silence.
  gain = std::isnan(gain) ? 0.0f : std::clamp(gain, -65536.0f, 65536.0f);
  for (size_t i = 0; i < count; ++i) {
    // Exact in double: a 16-bit sample times a float's 24-bit mantissa.
    const double scaled = std::round(static_cast<double>(samples[i]) * static_cast<double>(gain));
    samples[i] = static_cast<int16_t>(std::clamp(scaled, -32768.0, 32767.0));
  }
}

}  // namespace qm
