// The menu tune: about a minute on mallets over soft percussion, all in the
// major pentatonic scale so no two notes ever rub. It plays once through:
// intro, a theme, a bridge, the theme again, and a last chord that rings out.
#include <algorithm>
#include <cmath>

#include "tools/sound_gen/sound_gen.h"

namespace qm {

namespace {

constexpr float RATE = 44100.0f;
constexpr float BEAT = 0.6f;  // 100 beats a minute
constexpr float BAR = BEAT * 4.0f;
constexpr int BARS = 25;

// Semitones of the major pentatonic scale above its root.
constexpr int PENTATONIC[] = {0, 2, 4, 7, 9};

float note_hz(int midi) { return 440.0f * std::pow(2.0f, static_cast<float>(midi - 69) / 12.0f); }

// The scale degree `d` (any integer) as a MIDI note above C4.
int degree_note(int d) {
  const int octave = d >= 0 ? d / 5 : -((-d + 4) / 5);
  return 60 + 12 * octave + PENTATONIC[d - octave * 5];
}

struct Stereo {
  std::vector<float> left, right;
};

void place(Stereo& mix, const std::vector<float>& sound, float at, float gain, float pan) {
  const size_t start = static_cast<size_t>(at * RATE);
  mix_into(mix.left, sound, start, gain * std::sqrt(0.5f * (1.0f - pan)));
  mix_into(mix.right, sound, start, gain * std::sqrt(0.5f * (1.0f + pan)));
}

// The bass note of each bar of a four-bar phrase: C, A, D, G.
constexpr int PHRASE_BASS[] = {36, 45, 38, 43};
// Chord tones as scale degrees from C4, one triad-like stack per bass note.
constexpr int PHRASE_CHORDS[4][3] = {{0, 2, 4}, {4, 5, 7}, {1, 3, 4}, {3, 6, 7}};

}  // namespace

Clip menu_music() {
  Rng rng(0x70E5u);
  Stereo mix;
  mix.left = silence(RATE, BAR * (BARS + 2));
  mix.right = mix.left;

  // The theme: four bars of eighth notes, a walk on the scale with rests.
  int theme[4][8];
  int d = 7;
  for (auto& bar : theme) {
    for (int& slot : bar) {
      if (rng.uniform() < 0.3f) {
        slot = -100;  // a rest
        continue;
      }
      d = std::clamp(d + rng.below(5) - 2, 5, 13);
      slot = d;
    }
  }
  // The bridge answers it a step lower and slower.
  int bridge[4][8];
  for (int b = 0; b < 4; ++b) {
    for (int s = 0; s < 8; ++s) bridge[b][s] = s % 2 == 1 ? -100 : theme[(b + 2) % 4][s] - 2;
  }

  for (int bar = 0; bar < BARS; ++bar) {
    const float t0 = BAR * static_cast<float>(bar);
    const int phrase = bar % 4;
    const bool last = bar == BARS - 1;
    // Soft percussion: kick on one and three, a rim on two and four, shaker eighths.
    if (bar >= 1 && !last) {
      for (int beat = 0; beat < 4; ++beat) {
        const float at = t0 + BEAT * static_cast<float>(beat);
        if (beat % 2 == 0) place(mix, tone_drop(RATE, 0.3f, 95.0f, 48.0f, 0.18f), at, 0.5f, 0.0f);
        else place(mix, mallet(RATE, 0.1f, 1900.0f, 0.2f, 0.04f), at, 0.06f, 0.2f);
      }
      for (int e = 0; e < 8; ++e) {
        std::vector<float> shake = noise_sweep(rng, RATE, 0.08f, 7000.0f, 8000.0f, 1.2f, 0.004f, 0.05f);
        place(mix, shake, t0 + BEAT * 0.5f * static_cast<float>(e), e % 2 == 0 ? 0.12f : 0.07f, -0.3f);
      }
    }
    // Bass and chords.
    const int bass = last ? 36 : PHRASE_BASS[phrase];
    place(mix, mallet(RATE, BAR, note_hz(bass), 0.2f, last ? 4.0f : 1.6f), t0, 0.55f, 0.0f);
    for (int c = 0; c < 3; ++c) {
      const int chord_degree = last ? c * 2 : PHRASE_CHORDS[phrase][c];
      const std::vector<float> tone =
          mallet(RATE, last ? 5.0f : BAR, note_hz(degree_note(chord_degree)), 0.35f, last ? 4.5f : 1.8f);
      for (int hit = 0; hit < (last ? 1 : 2); ++hit) {
        place(mix, tone, t0 + BEAT * 2.0f * static_cast<float>(hit) + 0.015f * static_cast<float>(c),
              0.16f, c == 0 ? -0.5f : c == 1 ? 0.0f : 0.5f);
      }
    }
    // Melody: none in the two intro bars; theme, bridge, theme; the last bar is the chord alone.
    if (bar < 2 || last) continue;
    const int section = (bar - 2) / 8;  // 0 theme, 1 bridge, 2 theme again
    const int(*line)[8] = section == 1 ? bridge : theme;
    for (int s = 0; s < 8; ++s) {
      const int degree = line[phrase][s];
      if (degree < -50) continue;
      const float swing = s % 2 == 1 ? 0.04f : 0.0f;
      const float at = t0 + BEAT * 0.5f * static_cast<float>(s) + swing;
      const float accent = s % 4 == 0 ? 1.0f : 0.75f;
      place(mix, mallet(RATE, 1.4f, note_hz(degree_note(degree)), 0.9f, 0.9f), at, 0.3f * accent,
            0.25f * std::sin(static_cast<float>(bar * 8 + s)));
    }
  }

  reverb(mix.left, RATE, 0.22f, 1.4f);
  reverb(mix.right, RATE, 0.22f, 1.5f);
  // Let the last chord ring, then fade the final seconds to nothing.
  const size_t length = static_cast<size_t>((BAR * BARS + 3.0f) * RATE);
  mix.left.resize(length, 0.0f);
  mix.right.resize(length, 0.0f);
  const size_t fade = static_cast<size_t>(3.0f * RATE);
  for (size_t i = 0; i < fade; ++i) {
    const float g = static_cast<float>(fade - i) / static_cast<float>(fade);
    mix.left[length - fade + i] *= g;
    mix.right[length - fade + i] *= g;
  }
  Clip clip;
  clip.rate = static_cast<int>(RATE);
  clip.channels = 2;
  clip.samples.resize(length * 2);
  for (size_t i = 0; i < length; ++i) {
    clip.samples[i * 2] = mix.left[i];
    clip.samples[i * 2 + 1] = mix.right[i];
  }
  clip.peak_db = -3.0f;
  clip.bitrate = 128;
  return clip;
}

}  // namespace qm
