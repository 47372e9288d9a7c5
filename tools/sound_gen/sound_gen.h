#pragma once
// The sound generator's pieces: a seeded random source, a few synthesis
// building blocks, the recipe of every sound id and the menu music. Every
// sound is a Clip of float samples in -1..1 that the main program scales,
// writes as 16-bit PCM and hands to the MP3 encoder.
#include <cstdint>
#include <string>
#include <vector>

namespace qm {

struct Clip {
  int rate = 44100;
  int channels = 1;
  std::vector<float> samples;  // interleaved
  float peak_db = -3.0f;       // the level the loudest sample is scaled to
  int bitrate = 64;            // kbit/s of the encoding

  size_t frames() const { return samples.size() / static_cast<size_t>(channels); }
};

// A small deterministic generator (no library distributions, whose results
// differ between standard libraries).
struct Rng {
  uint64_t state;
  explicit Rng(uint64_t seed) : state(seed * 0x9E3779B97F4A7C15ull + 0x2545F4914F6CDD1Dull) {}
  uint32_t next() {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    const uint32_t x = static_cast<uint32_t>(((state >> 18) ^ state) >> 27);
    const uint32_t r = static_cast<uint32_t>(state >> 59);
    return (x >> r) | (x << ((32 - r) & 31));
  }
  float uniform() { return static_cast<float>(next() >> 8) / 16777216.0f; }       // 0..1
  float range(float lo, float hi) { return lo + (hi - lo) * uniform(); }
  float noise() { return uniform() * 2.0f - 1.0f; }                                // -1..1
  int below(int n) { return static_cast<int>(next() % static_cast<uint32_t>(n)); }
};

// --- building blocks (dsp.cpp) ----------------------------------------------------

constexpr float TAU = 6.28318530717958647692f;

// A two-pole filter section (the usual biquad forms).
struct Biquad {
  float b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
  float z1 = 0, z2 = 0;
  float run(float x) {
    const float y = b0 * x + z1;
    z1 = b1 * x - a1 * y + z2;
    z2 = b2 * x - a2 * y;
    return y;
  }
};
Biquad biquad_lowpass(float rate, float freq, float q);
Biquad biquad_highpass(float rate, float freq, float q);
Biquad biquad_bandpass(float rate, float freq, float q);  // 0 dB at the centre
void biquad_retune_bandpass(Biquad& f, float rate, float freq, float q);  // keeps state

// Mono buffer helpers.
std::vector<float> silence(float rate, float seconds);
void mix_into(std::vector<float>& dst, const std::vector<float>& src, size_t at, float gain);
// Attack, then exponential decay to -60 dB over `decay` seconds.
float env_hit(float t, float attack, float decay);
// A noise burst through a band-pass that glides from f0 to f1.
std::vector<float> noise_sweep(Rng& rng, float rate, float seconds, float f0, float f1, float q,
                               float attack, float decay);
// A decaying sine whose pitch glides from f0 to f1 (thumps, drops, pings).
std::vector<float> tone_drop(float rate, float seconds, float f0, float f1, float decay);
// A struck bar: a few inharmonic partials (mallets, knocks, chimes).
std::vector<float> mallet(float rate, float seconds, float freq, float brightness, float decay);
// Filtered noise bed of `seconds`, its level slowly wandering.
std::vector<float> noise_bed(Rng& rng, float rate, float seconds, float lowpass, float highpass,
                             float wander);
// Makes a loop seamless: the buffer is `seconds` + `blend` long; the last
// `blend` seconds are crossfaded into the head and cut off.
void loop_close(std::vector<float>& buffer, float rate, float blend);
// A small room, so dry synthesis sounds placed.
void reverb(std::vector<float>& buffer, float rate, float mix, float size);

// A formant voice: nonsense syllables on a glottal buzz through three
// resonators. The character sets pitch and vocal-tract size.
struct VoiceCharacter {
  float pitch;       // Hz
  float tract;       // formant scale: below 1 a larger throat
  float growl;       // 0..1 rough amplitude modulation
  float breath;      // 0..1 noise in the source
  float brightness;  // weight of the upper formants
};
enum class Emotion { NEUTRAL, TRIUMPH, PAIN, SURPRISE, EFFORT, JOY, CALL, WHISPER };
std::vector<float> voice_line(Rng& rng, float rate, const VoiceCharacter& who, Emotion mood,
                              int syllables, float syllable_seconds);

// --- the catalogue and the music -------------------------------------------------

// The sound of one id, made from its own seed.
Clip sound_recipe(int id);
// About a minute of the menu tune.
Clip menu_music();

}  // namespace qm
