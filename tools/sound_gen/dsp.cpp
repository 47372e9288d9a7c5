/*
 * The building blocks of the sound generator: mono float buffers at a given rate, made by
 * generators that each start from silence(), and changed in place by mix_into, loop_close and
 * reverb. Filters come from one coefficient helper and are normalised by a0. noise_sweep and
 * voice_line retune a running bandpass every few samples instead of making a new filter.
 * voice_line joins most of the rest: it plans syllables from the Rng, sends a saw with little
 * aliasing through a tilt filter and three moving formant bandpasses, shapes each syllable, then
 * adds reverb.
 */
#include <algorithm>
#include <array>
#include <cmath>

#include "tools/sound_gen/sound_gen.h"

namespace qm {

namespace {

// What all three filter designs share: w0 is the centre or corner in radians per sample, and alpha
// is sin(w0) / 2Q, which sets the bandwidth.
struct Coefficients {
  float w0, cosw, alpha;
};

Coefficients coefficients(float rate, float freq, float q) {
  // Keeps the frequency between 10 Hz and 0.45 of the rate (19845 Hz at 44100), below Nyquist; Q
  // is floored at 0.05, so alpha never divides by zero.
  freq = std::clamp(freq, 10.0f, rate * 0.45f);
  const float w0 = TAU * freq / rate;
  return {w0, std::cos(w0), std::sin(w0) / (2.0f * std::max(q, 0.05f))};
}

// Divides every term by a0 so the recurrence's output term has gain 1, which is why a0 is not
// kept.
Biquad normalised(float b0, float b1, float b2, float a0, float a1, float a2) {
  Biquad f;
  f.b0 = b0 / a0;
  f.b1 = b1 / a0;
  f.b2 = b2 / a0;
  f.a1 = a1 / a0;
  f.a2 = a2 / a0;
  return f;
}

// The step at the saw's wrap, smoothed over one sample so it doesn't alias.
float poly_blep(float t, float dt) {
  // t is the saw's phase in 0..1 and dt its step per sample. In the first dt after the wrap it
  // rises from -1 to 0, and in the last dt before it from 0 to 1. Subtracting it from 2t - 1
  // rounds the jump over two samples.
  if (t < dt) {
    t /= dt;
    return t + t - t * t - 1.0f;
  }
  if (t > 1.0f - dt) {
    t = (t - 1.0f) / dt;
    return t * t + t + t + 1.0f;
  }
  return 0.0f;
}

// Formant centres in Hz; voice_line scales them by the character's tract before tuning the
// bandpasses.
struct Formants {
  float f1, f2, f3;
};

// Vowels a, e, i, o, u, and the murmur of a nasal.
constexpr std::array<Formants, 6> VOWELS = {{
    {800, 1200, 2500}, {450, 1900, 2600}, {300, 2250, 3000}, {480, 850, 2450}, {330, 750, 2400},
    {260, 1100, 2300},
}};

// 3x² − 2x³ after clamping, so 0 and below give 0, 0.5 gives 0.5, and 1 and above give 1, with
// flat ends.
float smooth_step(float x) {
  x = std::clamp(x, 0.0f, 1.0f);
  return x * x * (3.0f - 2.0f * x);
}

// The line's pitch, relative to the character's, at t (0..1 of the line) and
// s (0..1 within the syllable).
float contour(Emotion mood, float t, float s, float accent) {
  // The result multiplies who.pitch. PAIN, SURPRISE and EFFORT ignore accent. PAIN starts at 1.55
  // and ends at 0.85 × 0.85 ≈ 0.72. CALL holds 1.2 for the first 30%, then 1.0 until 60%, then
  // falls to 0.8.
  switch (mood) {
    case Emotion::TRIUMPH: return (1.0f + 0.35f * std::sin(t * 3.0f)) * (1.0f + 0.08f * (1.0f - s)) * accent;
    case Emotion::PAIN: return (1.55f - 0.7f * t) * (1.0f - 0.15f * s);
    case Emotion::SURPRISE: return 0.9f + 0.75f * smooth_step(t * 1.6f);
    case Emotion::EFFORT: return 1.15f - 0.25f * s;
    case Emotion::JOY: return (1.0f + 0.2f * t) * (0.95f + 0.45f * smooth_step(s * 1.3f)) * accent;
    case Emotion::CALL: return (t < 0.3f ? 1.2f : 1.0f - 0.2f * smooth_step((t - 0.6f) * 2.5f)) * accent;
    case Emotion::NEUTRAL:
    case Emotion::WHISPER: break;
  }
  // NEUTRAL, WHISPER and any other value get a gentle fall from 1.05 to 0.9 over the line.
  return (1.05f - 0.15f * t) * accent;
}

}  // namespace

Biquad biquad_lowpass(float rate, float freq, float q) {
  const Coefficients c = coefficients(rate, freq, q);
  return normalised((1 - c.cosw) / 2, 1 - c.cosw, (1 - c.cosw) / 2, 1 + c.alpha, -2 * c.cosw, 1 - c.alpha);
}

Biquad biquad_highpass(float rate, float freq, float q) {
  const Coefficients c = coefficients(rate, freq, q);
  return normalised((1 + c.cosw) / 2, -(1 + c.cosw), (1 + c.cosw) / 2, 1 + c.alpha, -2 * c.cosw,
                    1 - c.alpha);
}

// b1 is 0 and b0 is −b2, so the gain is zero at DC and at Nyquist.
Biquad biquad_bandpass(float rate, float freq, float q) {
  const Coefficients c = coefficients(rate, freq, q);
  return normalised(c.alpha, 0, -c.alpha, 1 + c.alpha, -2 * c.cosw, 1 - c.alpha);
}

// Only the five coefficients are overwritten, and the rest of f is left as it was, so a filter
// that is running can be moved between samples.
void biquad_retune_bandpass(Biquad& f, float rate, float freq, float q) {
  const Biquad g = biquad_bandpass(rate, freq, q);
  f.b0 = g.b0;
  f.b1 = g.b1;
  f.b2 = g.b2;
  f.a1 = g.a1;
  f.a2 = g.a2;
}

std::vector<float> silence(float rate, float seconds) {
  // The length is cut down to whole samples, and a negative length gives an empty buffer. 0.08 s
  // at 44100 gives 3528 samples.
  return std::vector<float>(static_cast<size_t>(std::max(seconds, 0.0f) * rate), 0.0f);
}

void mix_into(std::vector<float>& dst, const std::vector<float>& src, size_t at, float gain) {
  // Grows dst with zeros when src runs past its end (at 100, 50 samples, dst of 120 → 150), then
  // adds instead of overwriting.
  if (dst.size() < at + src.size()) dst.resize(at + src.size(), 0.0f);
  for (size_t i = 0; i < src.size(); ++i) dst[at + i] += src[i] * gain;
}

float env_hit(float t, float attack, float decay) {
  if (t < 0.0f) return 0.0f;
  if (t < attack) return t / attack;
  // A linear rise, then a decay; exp(−6.9) ≈ 0.001, so the level is down 60 dB once decay seconds
  // have passed after the attack.
  return std::exp(-6.9f * (t - attack) / decay);
}

std::vector<float> noise_sweep(Rng& rng, float rate, float seconds, float f0, float f1, float q,
                               float attack, float decay) {
  std::vector<float> out = silence(rate, seconds);
  Biquad f = biquad_bandpass(rate, f0, q);
  for (size_t i = 0; i < out.size(); ++i) {
    const float t = static_cast<float>(i) / rate;
    // The centre moves geometrically from f0 toward f1 and is retuned every 16 samples. For 7000
    // to 8000 Hz over 0.08 s, it is about 7483 Hz at 0.04 s.
    if (i % 16 == 0) biquad_retune_bandpass(f, rate, f0 * std::pow(f1 / f0, t / seconds), q);
    out[i] = f.run(rng.noise()) * env_hit(t, attack, decay);
  }
  return out;
}

std::vector<float> tone_drop(float rate, float seconds, float f0, float f1, float decay) {
  std::vector<float> out = silence(rate, seconds);
  // The pitch glides by a fixed ratio each sample: an exponential sweep.
  const double glide = std::pow(static_cast<double>(f1) / f0, 1.0 / std::max<double>(out.size(), 1.0));
  double freq = f0;
  double phase = 0.0;
  for (size_t i = 0; i < out.size(); ++i) {
    const float t = static_cast<float>(i) / rate;
    // The phase takes this sample's frequency before freq glides, and wrapping it to 0..1 keeps
    // the double precise over long buffers.
    phase += freq / rate;
    phase -= std::floor(phase);
    freq *= glide;
    out[i] = static_cast<float>(std::sin(TAU * phase)) * env_hit(t, 0.002f, decay);
  }
  return out;
}

std::vector<float> mallet(float rate, float seconds, float freq, float brightness, float decay) {
  std::vector<float> out = silence(rate, seconds);
  const float ratios[] = {1.0f, 3.93f, 9.8f};
  const float levels[] = {1.0f, 0.35f * brightness, 0.12f * brightness};
  const float decays[] = {decay, decay * 0.35f, decay * 0.15f};
  // 2 ms of linear ramp, 88 samples at 44100; the decay starts only after it.
  const size_t attack = static_cast<size_t>(0.002f * rate);
  for (int p = 0; p < 3; ++p) {
    // A partial above 0.45 of the rate would alias, so it is left out.
    if (freq * ratios[p] > rate * 0.45f) continue;
    // A rotating phasor and a per-sample decay factor: the same sine and
    // exponential as evaluating them each sample, at a fraction of the cost.
    const double w = TAU * static_cast<double>(freq) * ratios[p] / rate;
    const double step_re = std::cos(w), step_im = std::sin(w);
    // The factor per sample that brings env to 0.001 after decays[p] seconds.
    const double fall = std::exp(-6.9 / (static_cast<double>(decays[p]) * rate));
    double re = 1.0, im = 0.0, env = levels[p];
    for (size_t i = 0; i < out.size(); ++i) {
      const double ramp = i < attack ? static_cast<double>(i) / static_cast<double>(attack) : 1.0;
      out[i] += static_cast<float>(im * env * ramp);
      const double next_re = re * step_re - im * step_im;
      im = re * step_im + im * step_re;
      re = next_re;
      if (i >= attack) env *= fall;
      // Past 1e-5 the rest adds nothing, so the partial stops early. A partial with level 0
      // (brightness 0) stops after its first sample.
      if (env < 1e-5) break;
    }
  }
  return out;
}

std::vector<float> noise_bed(Rng& rng, float rate, float seconds, float lowpass, float highpass,
                             float wander) {
  std::vector<float> out = silence(rate, seconds);
  Biquad lp = biquad_lowpass(rate, lowpass, 0.7f);
  Biquad hp = biquad_highpass(rate, highpass, 0.7f);
  float level = 1.0f, target = 1.0f;
  // A new loudness target every 0.4 s (17640 samples at 44100), between 1 − wander and 1 as
  // rng.uniform() gives.
  const size_t step = static_cast<size_t>(rate * 0.4f);
  for (size_t i = 0; i < out.size(); ++i) {
    if (i % step == 0) target = 1.0f - wander * rng.uniform();
    // The level glides each sample by 3/step of the gap, which smooths the jumps in target.
    level += (target - level) * (3.0f / static_cast<float>(step));
    out[i] = hp.run(lp.run(rng.noise())) * level;
  }
  return out;
}

void loop_close(std::vector<float>& buffer, float rate, float blend) {
  const size_t c = static_cast<size_t>(blend * rate);
  // c is the crossfade length in samples. The buffer must be longer than 2c or it is left
  // unchanged.
  if (c == 0 || buffer.size() <= 2 * c) return;
  const size_t length = buffer.size() - c;
  for (size_t i = 0; i < c; ++i) {
    // Equal power: the two halves are unrelated noise more than not.
    const float w = (static_cast<float>(i) + 0.5f) / static_cast<float>(c) * (TAU / 4.0f);
    // At i = 0 the sample is almost all the tail's sample at length, the one right after the new
    // last sample, so the loop point follows on without a jump. The weights' squares sum to 1.
    buffer[i] = buffer[i] * std::sin(w) + buffer[length + i] * std::cos(w);
  }
  buffer.resize(length);
}

void reverb(std::vector<float>& buffer, float rate, float mix, float size) {
  const float comb_ms[] = {29.7f, 37.1f, 41.1f, 43.7f};
  const float allpass_ms[] = {5.0f, 1.7f};
  std::vector<float> wet(buffer.size(), 0.0f);
  for (float ms : comb_ms) {
    // Each comb's delay is scaled by size: 29.7 ms × 0.6 at 44100 gives 785 samples.
    const size_t d = std::max<size_t>(1, static_cast<size_t>(ms * size * rate / 1000.0f));
    std::vector<float> line(d, 0.0f);
    size_t at = 0;
    float damp = 0.0f;
    for (size_t i = 0; i < buffer.size(); ++i) {
      // Read before write, so the line delays by d samples. The damped feedback of 0.78 keeps the
      // tail decaying.
      const float y = line[at];
      damp = y * 0.6f + damp * 0.4f;
      line[at] = buffer[i] + damp * 0.78f;
      at = (at + 1) % d;
      wet[i] += y * 0.25f;
    }
  }
  // Two allpasses in series spread the comb echoes. wet keeps the buffer's length, so any tail
  // past the end is cut.
  for (float ms : allpass_ms) {
    const size_t d = std::max<size_t>(1, static_cast<size_t>(ms * rate / 1000.0f));
    std::vector<float> line(d, 0.0f);
    size_t at = 0;
    for (float& x : wet) {
      const float delayed = line[at];
      const float in = x + delayed * 0.6f;
      line[at] = in;
      x = delayed - in * 0.6f;
      at = (at + 1) % d;
    }
  }
  // A linear blend: mix 0 leaves the dry buffer, and mix 1 gives only wet.
  for (size_t i = 0; i < buffer.size(); ++i) buffer[i] = buffer[i] * (1.0f - mix) + wet[i] * mix;
}

std::vector<float> voice_line(Rng& rng, float rate, const VoiceCharacter& who, Emotion mood,
                              int syllables, float syllable_seconds) {
  struct Syllable {
    Formants vowel;
    int consonant;  // 0 none, 1 fricative, 2 plosive, 3 nasal
    float seconds;
    float accent;
  };
  std::vector<Syllable> plan;
  float total = 0.0f;
  for (int s = 0; s < syllables; ++s) {
    Syllable syl;
    syl.vowel = VOWELS[static_cast<size_t>(rng.below(5))];
    syl.consonant = s == 0 && mood == Emotion::PAIN ? 0 : rng.below(4);
    syl.seconds = syllable_seconds * rng.range(0.7f, 1.3f);
    // A 0.2 s last syllable becomes 0.28 s; EFFORT lines keep theirs.
    if (s == syllables - 1 && mood != Emotion::EFFORT) syl.seconds *= 1.4f;  // lines end long
    syl.accent = rng.range(0.93f, 1.08f);
    plan.push_back(syl);
    total += syl.seconds + 0.04f;
  }
  // Each syllable has 0.04 s of gap, and the buffer has 0.12 s more than the syllables fill.
  std::vector<float> out = silence(rate, total + 0.12f);
  const float scale = who.tract;
  Biquad f1 = biquad_bandpass(rate, 500, 6), f2 = biquad_bandpass(rate, 1500, 10),
         f3 = biquad_bandpass(rate, 2500, 14);
  Biquad tilt = biquad_lowpass(rate, 2400.0f * scale, 0.6f);
  Biquad hiss = biquad_bandpass(rate, 4500, 1.5f);
  float phase = 0.0f;
  float jitter = 0.0f;
  const float whisper = mood == Emotion::WHISPER ? 1.0f : 0.0f;
  size_t i = 0;
  float line_t = 0.0f;
  // The first syllable glides from its own vowel, so it starts steady. After that, from holds the
  // previous vowel.
  Formants from = plan.empty() ? VOWELS[0] : plan[0].vowel;
  for (const Syllable& syl : plan) {
    const float consonant_s = syl.consonant == 0 ? 0.0f : 0.05f;
    const size_t n = static_cast<size_t>((syl.seconds + 0.04f) * rate);
    for (size_t k = 0; k < n && i < out.size(); ++k, ++i) {
      const float ts = static_cast<float>(k) / rate;
      const float s = ts / (syl.seconds + 0.04f);
      // The place in the whole line, 0..1, that contour takes as t.
      line_t = static_cast<float>(i) / (total * rate);
      // Glide from the previous vowel over the first 40% of the syllable.
      const float g = smooth_step(s / 0.4f);
      // A nasal syllable targets the murmur formants, at 0.35 gain, for its first 0.05 s.
      const bool nasal = syl.consonant == 3 && ts < consonant_s;
      const Formants target = nasal ? VOWELS[5] : syl.vowel;
      const Formants now = {from.f1 + (target.f1 - from.f1) * g, from.f2 + (target.f2 - from.f2) * g,
                            from.f3 + (target.f3 - from.f3) * g};
      if (k % 32 == 0) {
        biquad_retune_bandpass(f1, rate, now.f1 * scale, 6.0f);
        biquad_retune_bandpass(f2, rate, now.f2 * scale, 11.0f);
        biquad_retune_bandpass(f3, rate, now.f3 * scale, 15.0f);
        jitter = jitter * 0.7f + rng.noise() * 0.3f;
      }
      float pitch = who.pitch * contour(mood, line_t, s, syl.accent) * (1.0f + 0.012f * jitter);
      if (mood == Emotion::PAIN) pitch *= 1.0f + 0.04f * std::sin(TAU * 7.0f * ts);
      const float dt = pitch / rate;
      phase += dt;
      phase -= std::floor(phase);
      const float saw = 2.0f * phase - 1.0f - poly_blep(phase, dt);
      // WHISPER adds 1, so its breath is 1 and the source is only noise.
      const float breath = std::min(1.0f, who.breath + whisper);
      float source = tilt.run(saw) * (1.0f - breath) + rng.noise() * breath * 0.35f;
      if (who.growl > 0.0f) {
        // 33 Hz amplitude wobble; at growl 1 the source drops to 0 at each trough.
        source *= 1.0f - who.growl * 0.5f * (1.0f + std::sin(TAU * 33.0f * ts + 3.0f * jitter));
      }
      float voiced = f1.run(source) + f2.run(source) * 0.55f * who.brightness +
                     f3.run(source) * 0.3f * who.brightness;
      // Syllable envelope: soft onset, a dip between syllables.
      const float body = smooth_step(ts / 0.02f) * smooth_step((syl.seconds + 0.04f - ts) / 0.05f);
      // The envelope rises over 0.02 s and falls over the last 0.05 s of syllable plus gap. For
      // 0.2 s it falls from 0.19 s to 0.24 s.
      float v = voiced * body * (nasal ? 0.35f : 1.0f);
      // In the first 0.05 s, a fricative quiets the voice under band noise, and a plosive fades
      // the voice in after a noise burst of about 15 ms.
      if (ts < consonant_s) {
        if (syl.consonant == 1) v = v * 0.2f + hiss.run(rng.noise()) * 0.5f;
        if (syl.consonant == 2) v = v * smooth_step(ts / consonant_s) + rng.noise() * env_hit(ts, 0.001f, 0.015f) * 0.6f;
      }
      out[i] = v;
    }
    from = syl.vowel;
  }
  // Applied once to the whole line, after every syllable is written.
  reverb(out, rate, 0.12f, 0.6f);
  return out;
}

}  // namespace qm
