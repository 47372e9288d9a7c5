// The recipe of every sound id. Each id draws from its own seed, so one
// recipe's change never moves another's sound.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "audio/sound_ids.h"
#include "tools/sound_gen/sound_gen.h"

namespace qm {

namespace {

// Sample rate of every character voice made by voice_clip; lower than the other rates, and those
// clips are encoded at 32 kbit/s.
constexpr float VOICE_RATE = 22050.0f;
// Rate for most effects, aliased as R inside sound_recipe; the announcer, jingles, movement,
// damage and item sounds use it.
constexpr float FX_RATE = 44100.0f;
// Rate for the interface sounds, the whistles and every stereo ambience built through ambience().
constexpr float WIDE_RATE = 48000.0f;

// The four round characters in file order, then the announcer and the Hex.
const VoiceCharacter CHARACTERS[4] = {
    {95.0f, 0.82f, 0.5f, 0.15f, 0.6f},    // male troll: low and gruff
    {165.0f, 0.92f, 0.3f, 0.2f, 0.7f},    // female troll
    {135.0f, 1.0f, 0.0f, 0.08f, 1.15f},   // male hunter: bright
    {235.0f, 1.15f, 0.0f, 0.12f, 1.25f},  // female hunter
};
// Used for the announcer ids and for the counted beats of id 193.
const VoiceCharacter ANNOUNCER = {86.0f, 0.9f, 0.08f, 0.05f, 1.0f};
// Shared by the whispered lines of ids 349 to 351 and 359.
const VoiceCharacter HEX_VOICE = {72.0f, 0.8f, 0.3f, 0.3f, 0.8f};

// Wraps a finished buffer as a one-channel Clip; the float rate is truncated to int, and bitrate
// is in kbit/s as the Clip field expects.
Clip mono(float rate, std::vector<float> samples, float peak_db, int bitrate) {
  Clip clip;
  clip.rate = static_cast<int>(rate);
  clip.channels = 1;
  clip.samples = std::move(samples);
  clip.peak_db = peak_db;
  clip.bitrate = bitrate;
  return clip;
}

// Interleaves two buffers as L,R pairs. Only the shorter length is kept, so a 10-sample left and
// an 8-sample right give 8 frames (16 samples).
Clip stereo(float rate, const std::vector<float>& left, const std::vector<float>& right, float peak_db,
            int bitrate) {
  Clip clip;
  clip.rate = static_cast<int>(rate);
  clip.channels = 2;
  const size_t n = std::min(left.size(), right.size());
  clip.samples.resize(n * 2);
  for (size_t i = 0; i < n; ++i) {
    clip.samples[i * 2] = left[i];
    clip.samples[i * 2 + 1] = right[i];
  }
  clip.peak_db = peak_db;
  clip.bitrate = bitrate;
  return clip;
}

// Prepends `seconds` of silence, so a clip opens with a quiet gap before its first sound.
std::vector<float> lead(std::vector<float> samples, float rate, float seconds) {
  std::vector<float> out = silence(rate, seconds);
  out.insert(out.end(), samples.begin(), samples.end());
  return out;
}

// A character's line: `mood`, so many syllables, a little silence ahead (more
// than the 2 ms the catalogue keeps, so trimming has work).
Clip voice_clip(Rng& rng, int character, Emotion mood, int syllables, float syllable_seconds,
                float peak_db) {
  // Copies the table entry, so the ±6% pitch jitter changes only this line and never the shared
  // CHARACTERS. Every caller's index stays within 0..3: for example, (id-313)/9 reaches at most
  // 35/9 = 3.
  VoiceCharacter who = CHARACTERS[character];
  who.pitch *= rng.range(0.94f, 1.06f);
  std::vector<float> line = voice_line(rng, VOICE_RATE, who, mood, syllables, syllable_seconds);
  // A random 5 to 40 ms lead comes first; the rng draws happen after voice_line, so they do not
  // alter the line itself.
  return mono(VOICE_RATE, lead(std::move(line), VOICE_RATE, rng.range(0.005f, 0.04f)), peak_db, 32);
}

// The announcer: one deep, steady voice, a syllable per three letters.
Clip announcer_clip(Rng& rng, const std::string& word, const VoiceCharacter& who, Emotion mood) {
  // Rounds the word length up to thirds and clamps the result to 1..6. "first_blood" (11 letters)
  // gives 13/3 = 4 syllables; a 20-letter word would give 7, capped at 6.
  const int syllables = std::clamp(static_cast<int>(word.size() + 2) / 3, 1, 6);
  std::vector<float> line = voice_line(rng, FX_RATE, who, mood, syllables, 0.17f);
  reverb(line, FX_RATE, 0.2f, 1.2f);
  // Always a 10 ms lead, -2 dB peak and 48 kbit/s, whichever voice is passed in.
  return mono(FX_RATE, lead(std::move(line), FX_RATE, 0.01f), -2.0f, 48);
}

// The word of a named file: "kill_streak/first_blood.mp3" gives "first_blood".
std::string file_word(int id) {
  // The path comes from the id table. A name without a slash is used whole.
  std::string name = file_of(id);
  const size_t slash = name.rfind('/');
  if (slash != std::string::npos) name = name.substr(slash + 1);
  // Drops the last four characters, which is the length of an extension such as ".mp3".
  return name.substr(0, name.size() - 4);
}

std::vector<float> step(Rng& rng, float rate, float thump_hz, float crunch_hz, float crunch) {
  // A low thump whose pitch glides down to 60% of thump_hz, scaled to 0.7. A short noise crunch,
  // falling from crunch_hz to 70% of it, is laid over it at gain `crunch`.
  std::vector<float> out = tone_drop(rate, 0.22f, thump_hz, thump_hz * 0.6f, 0.07f);
  for (float& x : out) x *= 0.7f;
  mix_into(out, noise_sweep(rng, rate, 0.2f, crunch_hz, crunch_hz * 0.7f, 1.2f, 0.003f, 0.09f), 0,
           crunch);
  return out;
}

std::vector<float> splash(Rng& rng, float rate, float seconds, float size) {
  // A noise wash whose band rises from 900×size Hz to 2600 Hz and decays over 60% of the length.
  // Larger `size` starts the band higher.
  std::vector<float> out = noise_sweep(rng, rate, seconds, 900.0f * size, 2600.0f, 0.9f, 0.01f,
                                       seconds * 0.6f);
  // Bubbles: short rising pings.
  const int bubbles = 4 + rng.below(6);
  for (int b = 0; b < bubbles; ++b) {
    const float f = rng.range(500.0f, 1400.0f);
    std::vector<float> ping = tone_drop(rate, 0.06f, f, f * 1.8f, 0.04f);
    // Each ping starts between 20 ms and 70% of the splash, so a bubble can start late and run
    // past the splash's own end.
    mix_into(out, ping, static_cast<size_t>(rng.range(0.02f, seconds * 0.7f) * rate), 0.25f);
  }
  return out;
}

// Band-passed noise whose centre glides exponentially from f0 to f1. The envelope is sin²(πt), so
// it is silent at both ends and loudest in the middle.
std::vector<float> whoosh(Rng& rng, float rate, float seconds, float f0, float f1) {
  std::vector<float> out = silence(rate, seconds);
  Biquad f = biquad_bandpass(rate, f0, 2.0f);
  for (size_t i = 0; i < out.size(); ++i) {
    const float t = static_cast<float>(i) / rate / seconds;
    // Retunes only every 16 samples; the state is kept across retunes. At t = 0.5 with f0 400 and
    // f1 1500, the centre is 400×√3.75 ≈ 775 Hz.
    if (i % 16 == 0) biquad_retune_bandpass(f, rate, f0 * std::pow(f1 / f0, t), 2.0f);
    out[i] = f.run(rng.noise()) * std::sin(t * TAU / 2.0f) * std::sin(t * TAU / 2.0f);
  }
  return out;
}

std::vector<float> knock(Rng& rng, float rate, float freq, float decay) {
  // The mallet body rings for 1.5× decay. A 30 ms noise click, sweeping from 3× down to 2× the
  // pitch, is added at half gain to give the attack.
  std::vector<float> out = mallet(rate, decay * 1.5f, freq, 0.6f, decay);
  mix_into(out, noise_sweep(rng, rate, 0.03f, freq * 3.0f, freq * 2.0f, 1.0f, 0.0005f, 0.01f), 0, 0.5f);
  return out;
}

std::vector<float> chime(float rate, const float* notes, int count, float spacing, float decay) {
  std::vector<float> out;
  // `out` starts empty, and note n lands at n×spacing seconds. With spacing 0.07 at 48000 Hz, the
  // second note starts at sample 3360.
  for (int n = 0; n < count; ++n) {
    mix_into(out, mallet(rate, decay * 1.3f, notes[n], 0.8f, decay),
             static_cast<size_t>(spacing * static_cast<float>(n) * rate), 0.7f);
  }
  return out;
}

// A seamless stereo layer: each side its own noise, closed into a loop.
struct Layer {
  // lowpass, highpass and wander are handed to noise_bed; gain is the level at which that bed
  // joins the side.
  float lowpass, highpass, wander, gain;
};

std::vector<float> ambience_side(Rng& rng, float rate, float seconds, const Layer* layers, int count) {
  // The extra 0.6 s matches the blend that ambience() later removes with loop_close. With seconds
  // 7.0, this buffer holds 7.6 s, and the finished loop is 7.0 s.
  std::vector<float> out = silence(rate, seconds + 0.6f);
  for (int l = 0; l < count; ++l) {
    mix_into(out, noise_bed(rng, rate, seconds + 0.6f, layers[l].lowpass, layers[l].highpass,
                            layers[l].wander),
             0, layers[l].gain);
  }
  return out;
}

// Sprinkles short events (drops, chirps, rustles) over a bed.
template <typename Event>
void scatter(Rng& rng, std::vector<float>& bed, float rate, int count, float gain, Event event) {
  // Each event is placed so that it ends before the bed does when it fits. An event longer than
  // the bed always starts at 0. Each event's gain is scaled by a random 0.5..1.
  const float seconds = static_cast<float>(bed.size()) / rate;
  for (int e = 0; e < count; ++e) {
    std::vector<float> sound = event(rng);
    const float at = rng.range(0.0f, std::max(seconds - static_cast<float>(sound.size()) / rate, 0.0f));
    mix_into(bed, sound, static_cast<size_t>(at * rate), gain * rng.range(0.5f, 1.0f));
  }
  // Cuts the bed back to its starting length, so any event sound mixed past the end is dropped.
  bed.resize(static_cast<size_t>(seconds * rate));
}

std::vector<float> chirp(Rng& rng, float rate) {
  // Notes fall 90 ms apart and last 70 ms each. The fifth and last possible note starts at 0.36 s
  // and ends at 0.43 s, inside the 0.5 s buffer.
  std::vector<float> out = silence(rate, 0.5f);
  const float base = rng.range(2500.0f, 4200.0f);
  const int notes = 2 + rng.below(4);
  float phase = 0.0f;
  for (int n = 0; n < notes; ++n) {
    const size_t at = static_cast<size_t>(n * 0.09f * rate);
    const float f0 = base * rng.range(0.85f, 1.2f), f1 = f0 * rng.range(0.7f, 1.4f);
    for (size_t i = 0; i < static_cast<size_t>(0.07f * rate) && at + i < out.size(); ++i) {
      const float t = static_cast<float>(i) / (0.07f * rate);
      // The phase carries over from note to note, so the glides join without a jump. Each note's
      // pitch slides linearly from f0 to f1 under a half-sine window.
      phase += (f0 + (f1 - f0) * t) / rate;
      out[at + i] += std::sin(TAU * phase) * std::sin(t * TAU / 2.0f);
    }
  }
  return out;
}

// Stereo ambience loop of `seconds`: a bed per side, events per side, then
// closed seamlessly; `tail` seconds of silence follow when the file is one of
// the loops the catalogue trims.
template <typename Side>
Clip ambience(Rng& rng, float rate, float seconds, float tail, float peak_db, Side side) {
  // Both sides are drawn from the same rng one after the other, so they differ. Each is asked for
  // 0.6 s more than the loop, because loop_close below removes that blend.
  std::vector<float> left = side(rng, seconds + 0.6f);
  std::vector<float> right = side(rng, seconds + 0.6f);
  loop_close(left, rate, 0.6f);
  loop_close(right, rate, 0.6f);
  // Silence is appended only after closing, so the tail sits outside the seamless part. A 0.5 s
  // tail at 48000 Hz adds 24000 zeros per side.
  left.resize(left.size() + static_cast<size_t>(tail * rate), 0.0f);
  right.resize(right.size() + static_cast<size_t>(tail * rate), 0.0f);
  return stereo(rate, left, right, peak_db, 96);
}

// A mono loop closed seamlessly (movement loops held while they last).
Clip mono_loop(std::vector<float> samples, float rate, float tail, float peak_db) {
  // The 0.3 s blend is taken from the buffer's own length. A 3.3 s bed ends as a 3.0 s loop, and a
  // 1.1 s swim bed as 0.8 s.
  loop_close(samples, rate, 0.3f);
  samples.resize(samples.size() + static_cast<size_t>(tail * rate), 0.0f);
  return mono(rate, std::move(samples), peak_db, 64);
}

std::vector<float> thunder(Rng& rng, float rate, float seconds) {
  std::vector<float> out = silence(rate, seconds);
  // A 180 Hz low-pass gives the rumble and an 1800 Hz band-pass gives the crack. Both filters are
  // fed fresh noise on every sample.
  Biquad lp = biquad_lowpass(rate, 180.0f, 0.7f);
  Biquad crack = biquad_bandpass(rate, 1800.0f, 0.8f);
  // rng.below(3) is 0..2, so the rumble swells through 2 to 4 cycles over the clip.
  const float rumble_peaks = 2.0f + static_cast<float>(rng.below(3));
  for (size_t i = 0; i < out.size(); ++i) {
    const float t = static_cast<float>(i) / rate;
    // swell moves between 0.2 and 1.0. The rumble rises over 80 ms and decays over 80% of the
    // length; the crack has a 2 ms attack and a 0.25 s decay.
    const float swell = 0.6f + 0.4f * std::sin(TAU * rumble_peaks * t / seconds);
    out[i] = lp.run(rng.noise()) * 4.0f * env_hit(t, 0.08f, seconds * 0.8f) * swell +
             crack.run(rng.noise()) * env_hit(t, 0.002f, 0.25f) * 0.8f;
  }
  return out;
}

std::vector<float> sting(Rng& rng, float rate, bool dark, float seconds) {
  // Tritones and minor seconds: the Hex round is not a friendly place.
  const float root = dark ? 110.0f : 146.8f;
  const float ratios[] = {1.0f, 1.4142f, 2.1189f, 1.0595f};
  std::vector<float> out = silence(rate, seconds);
  for (float r : ratios) {
    std::vector<float> bar = mallet(rate, seconds, root * r * (dark ? 1.0f : 2.0f), 0.9f, seconds * 0.7f);
    // Each bar starts up to 50 ms late at random, so the chord is not struck as one hit.
    mix_into(out, bar, static_cast<size_t>(rng.range(0.0f, 0.05f) * rate), 0.4f);
  }
  // A falling tone from the root to half the root lies under the bars before the whole sting is
  // reverberated.
  mix_into(out, tone_drop(rate, seconds, root, root * 0.5f, seconds * 0.6f), 0, 0.6f);
  reverb(out, rate, 0.35f, 1.5f);
  return out;
}

std::vector<float> tune(float rate, const float* notes, int count, float beat, float decay) {
  std::vector<float> out;
  for (int n = 0; n < count; ++n) {
    // A note of zero or less is a rest; n still advances, so later notes keep their beat
    // positions.
    if (notes[n] <= 0.0f) continue;
    // Each note is doubled by an octave-lower note at half the gain. With beat 0.25 at 44100 Hz,
    // note 3 starts at sample 33075.
    mix_into(out, mallet(rate, decay * 1.4f, notes[n], 0.7f, decay),
             static_cast<size_t>(beat * static_cast<float>(n) * rate), 0.6f);
    mix_into(out, mallet(rate, decay * 1.4f, notes[n] * 0.5f, 0.3f, decay),
             static_cast<size_t>(beat * static_cast<float>(n) * rate), 0.3f);
  }
  reverb(out, rate, 0.25f, 1.3f);
  return out;
}

// Levels for groups the catalogue evens out: recorded deliberately uneven.
float uneven_db(int index) {
  // Eleven levels, in an order that leaves neighbouring entries far apart.
  const float levels[] = {-2.0f, -15.0f, -6.0f, -22.0f, -9.0f, -4.0f, -18.0f, -12.0f, -3.0f, -26.0f, -7.0f};
  // Any non-negative index wraps round. uneven_db(84) is entry 84 % 11 = 7, which is -12 dB.
  return levels[index % 11];
}

}  // namespace

Clip sound_recipe(int id) {
  // Within one recipe, the order of rng calls fixes the result. Reordering or adding draws inside
  // a branch changes that id's sound.
  Rng rng(0x51D0u + static_cast<uint64_t>(id) * 7919u);
  const float R = FX_RATE;

  // --- interface
  if (id == 0) {
    // A 30 ms click gliding from 2200 to 1600 Hz.
    std::vector<float> click = tone_drop(WIDE_RATE, 0.03f, 2200.0f, 1600.0f, 0.012f);
    return mono(WIDE_RATE, click, -6.0f, 64);
  }
  if (id == 1 || id == 2) {
    const float up[] = {659.3f, 880.0f};
    const float down[] = {880.0f, 587.3f};
    // Ids 1 and 2 play two notes 70 ms apart: 1 rising, 2 falling.
    return mono(WIDE_RATE, chime(WIDE_RATE, id == 1 ? up : down, 2, 0.07f, 0.25f), -5.0f, 64);
  }
  if (id == 3) {
    const float notes[] = {523.3f, 659.3f, 784.0f, 1046.5f};
    return mono(WIDE_RATE, chime(WIDE_RATE, notes, 4, 0.06f, 0.5f), -4.0f, 64);
  }
  if (id == 153) {
    std::vector<float> out = knock(rng, WIDE_RATE, 420.0f, 0.12f);
    const float notes[] = {784.0f, 1174.7f};
    // The chime enters 50 ms after the knock, at full gain.
    mix_into(out, chime(WIDE_RATE, notes, 2, 0.08f, 0.3f), static_cast<size_t>(0.05f * WIDE_RATE), 1.0f);
    return mono(WIDE_RATE, out, -5.0f, 64);
  }
  if (id == 154) {
    const float notes[] = {1046.5f, 1568.0f};
    return mono(WIDE_RATE, chime(WIDE_RATE, notes, 2, 0.09f, 0.35f), -5.0f, 64);
  }
  if (id == 155) {
    std::vector<float> buzz = silence(WIDE_RATE, 0.32f);
    for (size_t i = 0; i < buzz.size(); ++i) {
      const float t = static_cast<float>(i) / WIDE_RATE;
      // The gate opens over 0..0.12 s and 0.17..0.3 s, so the 150 Hz square wave sounds as two
      // pulses with a 50 ms gap.
      const float gate = (t < 0.12f || (t > 0.17f && t < 0.3f)) ? 1.0f : 0.0f;
      buzz[i] = (std::sin(TAU * 150.0f * t) > 0 ? 0.5f : -0.5f) * gate;
    }
    Biquad lp = biquad_lowpass(WIDE_RATE, 1400.0f, 0.7f);
    // A 1400 Hz low-pass rounds off the square wave's harsh upper harmonics.
    for (float& x : buzz) x = lp.run(x);
    return mono(WIDE_RATE, buzz, -8.0f, 64);
  }
  // A 120 ms ping rising from 1320 to 1760 Hz.
  if (id == 241) return mono(WIDE_RATE, tone_drop(WIDE_RATE, 0.12f, 1320.0f, 1760.0f, 0.06f), -8.0f, 64);

  // --- character voices
  if (id >= 4 && id <= 15) {
    // Twelve round-start lines of twelve lengths.
    const int o = id - 4;
    // o/3 gives three lines per character. The expression parses as 2 + ((o×5)%12)/2 + o%3: o = 7
    // gives 2 + 5 + 1 = 8 syllables, and o = 5 gives 2 + 0 + 2 = 4.
    return voice_clip(rng, o / 3, Emotion::TRIUMPH, 2 + (o * 5) % 12 / 2 + o % 3, 0.16f, -3.0f);
  }
  // Even ids use character 2 and odd ids character 3, each with four call syllables.
  if (id >= 16 && id <= 19) return voice_clip(rng, 2 + (id % 2), Emotion::CALL, 4, 0.15f, -3.0f);
  if (id >= 20 && id <= 73) {
    // Ids 20..46 use character 2 and ids 47..73 character 3. Ids divisible by 3 use JOY, and 2 +
    // id%4 gives 2 to 5 syllables.
    const int character = id <= 46 ? 2 : 3;
    const Emotion mood = id % 3 == 0 ? Emotion::JOY : Emotion::TRIUMPH;
    return voice_clip(rng, character, mood, 2 + id % 4, 0.15f, -3.0f);
  }
  if (id >= 129 && id <= 152) {
    // Six pain cries per character, with 1 or 2 syllables chosen by odd or even id.
    return voice_clip(rng, (id - 129) / 6, Emotion::PAIN, 1 + id % 2, 0.14f, -3.0f);
  }
  if (id >= 168 && id <= 179) {
    const Emotion moods[] = {Emotion::JOY, Emotion::SURPRISE, Emotion::SURPRISE};
    // Three lines per character, in the order JOY, SURPRISE, SURPRISE.
    return voice_clip(rng, (id - 168) / 3, moods[(id - 168) % 3], 2, 0.15f, -3.0f);
  }
  if (id >= 253 && id <= 264) {
    // Ids 253..258 alternate character 0 (even) and 2 (odd); ids 259..264 alternate 1 and 3. The
    // long 0.3 s syllables stretch these lines.
    const int character = id <= 258 ? (id % 2 == 0 ? 0 : 2) : (id % 2 == 0 ? 1 : 3);
    Clip clip = voice_clip(rng, character, Emotion::PAIN, 2, 0.3f, -3.0f);
    return clip;
  }
  if (id >= 267 && id <= 294) {
    const int o = id - 267;
    // Seven lines per character, with levels taken from uneven_db(o) so that they vary widely.
    return voice_clip(rng, o / 7, Emotion::JOY, 2, 0.2f, uneven_db(o));
  }
  if (id >= 313 && id <= 348) {
    // Nine one-syllable grunts per character.
    return voice_clip(rng, (id - 313) / 9, Emotion::EFFORT, 1, 0.12f, -4.0f);
  }
  if (id >= 247 && id <= 252) {
    // (id-247)%4 runs 0,1,2,3,0,1, so the first two characters get two clips each.
    Clip clip = voice_clip(rng, (id - 247) % 4, Emotion::PAIN, 2, 0.2f, -4.0f);
    std::vector<float> bubbles = splash(rng, VOICE_RATE, 0.8f, 0.6f);
    for (size_t i = 0; i < clip.samples.size(); ++i) {
      // A 9 Hz tremolo moves the gain between 0.2 and 1.0, giving a gargled line. The bubbles are
      // drawn after the voice, from the same rng.
      clip.samples[i] *= 0.6f + 0.4f * std::sin(TAU * 9.0f * static_cast<float>(i) / VOICE_RATE);
    }
    mix_into(clip.samples, bubbles, 0, 0.5f);
    return clip;
  }

  // --- the announcer and the Hex voice
  if ((id >= 180 && id <= 200 && id != 194) || (id >= 212 && id <= 240) || id == 242 || id == 243) {
    // Id 194 is left out of the range above and is built further down as knocks.
    if (id == 193) {
      // Three counted beats, a second apart.
      std::vector<float> out;
      for (int n = 0; n < 3; ++n) {
        std::vector<float> word = voice_line(rng, R, ANNOUNCER, Emotion::CALL, 1, 0.22f);
        // Beat n starts at n seconds (n×R samples), so the three words sit one second apart.
        mix_into(out, word, static_cast<size_t>(static_cast<float>(n) * R), 1.0f);
      }
      return mono(R, lead(out, R, 0.01f), -2.0f, 48);
    }
    // Ids 224..240 are spoken in triumph; the rest are calls.
    const Emotion mood = id >= 224 && id <= 240 ? Emotion::TRIUMPH : Emotion::CALL;
    return announcer_clip(rng, file_word(id), ANNOUNCER, mood);
  }
  if (id >= 349 && id <= 351) return announcer_clip(rng, file_word(id), HEX_VOICE, Emotion::WHISPER);
  if (id == 194) {
    std::vector<float> out;
    for (int n = 0; n < 3; ++n) {
      // Three knocks one second apart; the last is at 1320 Hz instead of 880 Hz.
      mix_into(out, knock(rng, R, n == 2 ? 1320.0f : 880.0f, 0.08f), static_cast<size_t>(n * R), 1.0f);
    }
    return mono(R, out, -4.0f, 64);
  }

  // --- jingles
  if (id == 201) {
    // Fifteen steps, two of them rests; at 0.25 s per beat the final onset falls at 3.5 s.
    const float notes[] = {523.3f, 587.3f, 659.3f, 784.0f, 880.0f, 784.0f, 659.3f, 0.0f,
                           587.3f, 659.3f, 523.3f, 0.0f, 392.0f, 440.0f, 523.3f};
    std::vector<float> out = tune(R, notes, 15, 0.25f, 0.8f);
    // The same buffer goes to both channels, so the jingle is stereo only in form, at 128 kbit/s.
    return stereo(R, out, out, -3.0f, 128);
  }
  if (id == 202) {
    const float notes[] = {392.0f, 523.3f, 659.3f, 784.0f, 0.0f, 1046.5f};
    // A faster fanfare at 0.14 s per beat, with a rest before its top note.
    std::vector<float> out = tune(R, notes, 6, 0.14f, 0.7f);
    return stereo(R, out, out, -3.0f, 128);
  }

  // --- movement
  if (id >= 74 && id <= 77) {
    std::vector<float> out = whoosh(rng, R, 0.25f, 400.0f, 1500.0f);
    mix_into(out, tone_drop(R, 0.15f, 120.0f, 90.0f, 0.06f), 0, 0.6f);
    // The lead grows 10 ms per id, from 10 ms for 74 to 40 ms for 77. Levels come from
    // uneven_db(id); for 74 that is entry 8, -3 dB.
    return mono(R, lead(out, R, 0.01f * static_cast<float>(id - 73)), uneven_db(id), 64);
  }
  if (id >= 78 && id <= 81) {
    std::vector<float> out = silence(R, 0.5f);
    // Fourteen short bright noise ticks, scattered over half a second.
    scatter(rng, out, R, 14, 0.5f, [&](Rng& r) {
      return noise_sweep(r, R, 0.08f, r.range(2000.0f, 5000.0f), r.range(1500.0f, 4000.0f), 1.5f, 0.002f, 0.05f);
    });
    return mono(R, out, uneven_db(id + 3), 64);
  }
  if (id == 82 || id == 83 || id == 295 || id == 297) {
    // Held wind and surf: seamless; the air current and tornado files end in silence.
    const bool tail = id == 295 || id == 297;
    // Each of the four ids gets its own low-pass, from 600 Hz (297) to 3000 Hz (83).
    const float lowpass = id == 82 ? 900.0f : id == 83 ? 3000.0f : id == 295 ? 1800.0f : 600.0f;
    std::vector<float> bed = noise_bed(rng, R, 3.3f, lowpass, 120.0f, 0.7f);
    if (id == 297) {
      for (size_t i = 0; i < bed.size(); ++i) {
        // The sine argument reduces to one cycle per second, so the gain swells between 0.4 and
        // 1.0. The 3.0 s loop holds exactly three swells.
        bed[i] *= 0.7f + 0.3f * std::sin(TAU * 3.0f * static_cast<float>(i) / (3.0f * R));
      }
    }
    // The 3.3 s bed becomes a 3.0 s loop; only 295 and 297 get 0.4 s of silence after it.
    return mono_loop(std::move(bed), R, tail ? 0.4f : 0.0f, -6.0f);
  }
  if (id >= 84 && id <= 94) {
    // Dirt, grass, wood and stone underfoot, recorded at uneven levels.
    const int o = id - 84;
    const float thumps[] = {95.0f, 80.0f, 140.0f, 110.0f};
    const float crunches[] = {1800.0f, 3500.0f, 900.0f, 2600.0f};
    // o%4 picks the surface and o%3 the crunch gain (0.4, 0.55 or 0.7). For id 90 (o = 6): 140 Hz
    // thump, 900 Hz crunch, gain 0.4, 1 ms lead, -18 dB.
    std::vector<float> out = step(rng, R, thumps[o % 4], crunches[o % 4], 0.4f + 0.15f * (o % 3));
    return mono(R, lead(out, R, o % 2 == 0 ? 0.001f : 0.02f), uneven_db(o), 64);
  }
  // All eleven splashes share these parameters and differ only through their seeds.
  if (id >= 95 && id <= 105) return mono(R, splash(rng, R, 0.35f, 0.6f), -6.0f, 64);
  if (id >= 106 && id <= 113) {
    // Seven swim strokes chosen at random by the loop, and the surface paddle.
    std::vector<float> bed = noise_bed(rng, R, 1.1f, 1400.0f, 200.0f, 0.5f);
    // The bed is turned down so the single stroke splash stands out. The splash starts 50 to 300
    // ms in.
    for (float& x : bed) x *= 0.3f;
    mix_into(bed, splash(rng, R, 0.5f, 0.8f), static_cast<size_t>(rng.range(0.05f, 0.3f) * R), 0.8f);
    // The 1.1 s bed closes to a 0.8 s loop with no tail.
    return mono_loop(std::move(bed), R, 0.0f, -6.0f);
  }
  // Four knocks at 520, 580, 640 and 700 Hz.
  if (id >= 114 && id <= 117) return mono(R, knock(rng, R, 520.0f + 60.0f * (id - 114), 0.1f), -5.0f, 64);
  if (id == 244) return mono(R, splash(rng, R, 0.9f, 1.0f), -3.0f, 64);
  if (id == 296) return mono(R, step(rng, R, 70.0f, 1200.0f, 0.3f), -8.0f, 64);
  if (id == 298) return mono(R, whoosh(rng, R, 0.8f, 300.0f, 2400.0f), -4.0f, 64);

  // --- damage and the stick
  if (id == 123) return mono(R, tone_drop(R, 0.35f, 110.0f, 55.0f, 0.15f), -3.0f, 64);
  if (id == 124) {
    // A longer, lower drop than 123's, with a falling noise burst laid over it.
    std::vector<float> out = tone_drop(R, 0.6f, 90.0f, 40.0f, 0.3f);
    mix_into(out, noise_sweep(rng, R, 0.4f, 1500.0f, 600.0f, 0.8f, 0.002f, 0.2f), 0, 0.7f);
    return mono(R, out, -2.0f, 64);
  }
  if (id >= 125 && id <= 128) {
    // Knocks at 300 to 420 Hz in 40 Hz steps, each with a short low thump.
    std::vector<float> out = knock(rng, R, 300.0f + 40.0f * (id - 125), 0.07f);
    mix_into(out, tone_drop(R, 0.15f, 150.0f, 80.0f, 0.05f), 0, 0.8f);
    return mono(R, out, -3.0f, 64);
  }
  if (id >= 156 && id <= 161) {
    // Length and top frequency vary by id. Id 157 gives 0.25 s and 2900 Hz.
    return mono(R, whoosh(rng, R, 0.22f + 0.03f * (id % 3), 700.0f, 2600.0f + 300.0f * (id % 4)), -3.0f, 64);
  }
  if (id == 245) {
    std::vector<float> out = tone_drop(R, 0.2f, 60.0f, 45.0f, 0.09f);
    // A second, quieter thump follows 0.18 s later; the resize pads the clip with silence to 0.8
    // s.
    mix_into(out, tone_drop(R, 0.2f, 55.0f, 42.0f, 0.08f), static_cast<size_t>(0.18f * R), 0.7f);
    out.resize(static_cast<size_t>(0.8f * R), 0.0f);
    return mono(R, out, -3.0f, 64);
  }
  if (id == 246) {
    std::vector<float> out = silence(R, 2.5f);
    for (size_t i = 0; i < out.size(); ++i) {
      const float t = static_cast<float>(i) / R;
      // A steady 3520 Hz tone with a ±10% tremolo at 5 Hz, fading over 2.4 s.
      out[i] = std::sin(TAU * 3520.0f * t) * env_hit(t, 0.05f, 2.4f) * (1.0f + 0.1f * std::sin(TAU * 5.0f * t));
    }
    return mono(R, out, -10.0f, 64);
  }
  if (id >= 354 && id <= 356) {
    if (id == 354) {
      // The Hex line: a beating hum, looped, its file ending in silence.
      std::vector<float> hum = silence(R, 2.3f);
      for (size_t i = 0; i < hum.size(); ++i) {
        const float t = static_cast<float>(i) / R;
        // 110 Hz and 113 Hz beat three times a second. In the 2.0 s left after loop_close, every
        // partial completes whole cycles (220, 226 and 661).
        hum[i] = 0.5f * std::sin(TAU * 110.0f * t) + 0.35f * std::sin(TAU * 113.0f * t) +
                 0.15f * std::sin(TAU * 330.5f * t);
      }
      mix_into(hum, noise_bed(rng, R, 2.3f, 700.0f, 200.0f, 0.5f), 0, 0.3f);
      // The 2.3 s hum becomes a 2.0 s loop followed by 0.4 s of silence.
      return mono_loop(std::move(hum), R, 0.4f, -6.0f);
    }
    if (id == 355) {
      // A tone falling from 1800 to 300 Hz, with a falling noise burst.
      std::vector<float> out = tone_drop(R, 0.4f, 1800.0f, 300.0f, 0.25f);
      mix_into(out, noise_sweep(rng, R, 0.3f, 3000.0f, 800.0f, 2.0f, 0.001f, 0.15f), 0, 0.6f);
      return mono(R, out, -4.0f, 64);
    }
    // Only id 356 reaches this line: the dark sting at 2.2 s.
    return mono(R, sting(rng, R, true, 2.2f), -3.0f, 64);
  }

  // --- items and fireworks
  if (id == 162) {
    std::vector<float> out;
    for (int g = 0; g < 3; ++g) {
      // Three identical rising tones, 0.28 s apart.
      mix_into(out, tone_drop(R, 0.14f, 300.0f, 520.0f, 0.08f), static_cast<size_t>(g * 0.28f * R), 0.8f);
    }
    return mono(R, out, -5.0f, 64);
  }
  if (id == 163) {
    const float notes[] = {784.0f, 987.8f, 1174.7f, 1568.0f, 1975.5f};
    return mono(R, chime(R, notes, 5, 0.07f, 0.6f), -5.0f, 64);
  }
  if (id == 164) return mono(R, noise_sweep(rng, R, 1.5f, 5000.0f, 3000.0f, 0.7f, 0.05f, 1.2f), -3.0f, 64);
  if (id == 165) {
    // A flat noise bed, decaying over 1.5 s, with thirty 10 ms ticks scattered across it.
    std::vector<float> out = noise_sweep(rng, R, 1.0f, 6000.0f, 6000.0f, 1.0f, 0.02f, 1.5f);
    scatter(rng, out, R, 30, 0.6f, [&](Rng&) { return tone_drop(R, 0.01f, 3000.0f, 2000.0f, 0.005f); });
    return mono(R, out, -5.0f, 64);
  }
  if (id == 166) {
    std::vector<float> out = whoosh(rng, R, 1.2f, 500.0f, 4000.0f);
    // The tone rises from 800 to 2400 Hz alongside the whoosh.
    mix_into(out, tone_drop(R, 1.2f, 800.0f, 2400.0f, 1.5f), 0, 0.3f);
    return mono(R, out, -4.0f, 64);
  }
  if (id == 167) {
    std::vector<float> boom = thunder(rng, R, 2.2f);
    mix_into(boom, tone_drop(R, 0.6f, 70.0f, 35.0f, 0.4f), 0, 1.0f);
    std::vector<float> crackle = silence(R, 2.2f);
    scatter(rng, crackle, R, 60, 0.4f, [&](Rng& r) {
      return noise_sweep(r, R, 0.02f, r.range(2000.0f, 6000.0f), 3000.0f, 2.0f, 0.0005f, 0.01f);
    });
    // `right` is copied before the left crackle is added, so both channels share the boom but
    // carry separately scattered crackle.
    std::vector<float> right = boom;
    mix_into(boom, crackle, 0, 1.0f);
    std::vector<float> crackle2 = silence(R, 2.2f);
    scatter(rng, crackle2, R, 60, 0.4f, [&](Rng& r) {
      return noise_sweep(r, R, 0.02f, r.range(2000.0f, 6000.0f), 3000.0f, 2.0f, 0.0005f, 0.01f);
    });
    mix_into(right, crackle2, 0, 1.0f);
    return stereo(R, boom, right, -1.5f, 96);
  }
  if (id == 266) {
    // The smoke cloud's hiss: a loop whose file ends in silence.
    std::vector<float> bed = noise_bed(rng, R, 2.8f, 7000.0f, 1500.0f, 0.4f);
    // The 2.8 s bed becomes a 2.3 s loop followed by 0.5 s of silence.
    return mono_loop(std::move(bed), R, 0.5f, -6.0f);
  }

  // --- whistles: short tunes on a breathy tone, at uneven levels
  if (id >= 203 && id <= 211) {
    const float scale[] = {1046.5f, 1174.7f, 1318.5f, 1568.0f, 1760.0f, 2093.0f};
    std::vector<float> out = silence(WIDE_RATE, 1.3f);
    Biquad breath = biquad_bandpass(WIDE_RATE, 2000.0f, 2.0f);
    float phase = 0.0f;
    // 3 to 5 notes, each picked from the six pitches with repeats allowed. pick has room for the
    // most that can be drawn.
    const int notes = 3 + rng.below(3);
    int pick[6];
    for (int n = 0; n < notes; ++n) pick[n] = rng.below(6);
    for (size_t i = 0; i < out.size(); ++i) {
      const float t = static_cast<float>(i) / WIDE_RATE;
      // The first 1.2 s is split evenly among the notes, and the last 0.1 s holds the final note.
      // With 4 notes, t = 0.65 gives 0.65/1.2×4 ≈ 2.17, so note 2 plays.
      const int n = std::min(static_cast<int>(t / 1.2f * static_cast<float>(notes)), notes - 1);
      const float f = scale[pick[n]] * (1.0f + 0.012f * std::sin(TAU * 6.0f * t));
      phase += f / WIDE_RATE;
      // Wrapping the phase keeps its float precision over the 1.3 s.
      phase -= std::floor(phase);
      // A 30 ms fade in and a 0.1 s fade out; at t = 1.25 the shape is 0.5.
      const float shape = std::min(1.0f, t / 0.03f) * std::min(1.0f, (1.3f - t) / 0.1f);
      out[i] = (std::sin(TAU * phase) + breath.run(rng.noise()) * 0.15f) * shape;
    }
    return mono(WIDE_RATE, out, uneven_db(id), 64);
  }

  // --- ambience
  if (id == 118) {
    // A 7 s loop of a low bed and a quiet high hiss, with three chirps per side.
    return ambience(rng, WIDE_RATE, 7.0f, 0.0f, -8.0f, [&](Rng& r, float s) {
      const Layer layers[] = {{1200.0f, 80.0f, 0.6f, 1.0f}, {5000.0f, 2500.0f, 0.8f, 0.15f}};
      std::vector<float> bed = ambience_side(r, WIDE_RATE, s - 0.6f, layers, 2);
      scatter(r, bed, WIDE_RATE, 3, 0.4f, [&](Rng& q) { return chirp(q, WIDE_RATE); });
      return bed;
    });
  }
  if (id == 119) {
    return ambience(rng, WIDE_RATE, 6.0f, 0.0f, -8.0f, [&](Rng& r, float s) {
      const Layer layers[] = {{2500.0f, 300.0f, 0.3f, 1.0f}};
      std::vector<float> bed = ambience_side(r, WIDE_RATE, s - 0.6f, layers, 1);
      // Forty short rising pings between 600 and 1600 Hz on each side.
      scatter(r, bed, WIDE_RATE, 40, 0.6f, [&](Rng& q) {
        const float f = q.range(600.0f, 1600.0f);
        return tone_drop(WIDE_RATE, 0.05f, f, f * 1.6f, 0.03f);
      });
      return bed;
    });
  }
  if (id == 120) {
    return ambience(rng, WIDE_RATE, 8.0f, 0.0f, -8.0f, [&](Rng& r, float s) {
      const Layer layers[] = {{250.0f, 40.0f, 0.4f, 1.0f}};
      std::vector<float> bed = ambience_side(r, WIDE_RATE, s - 0.6f, layers, 1);
      // Four reverberated drops per side over a very low bed, in an 8 s loop.
      scatter(r, bed, WIDE_RATE, 4, 0.8f, [&](Rng& q) {
        std::vector<float> drip = tone_drop(WIDE_RATE, 0.4f, q.range(1200.0f, 2000.0f), 900.0f, 0.3f);
        reverb(drip, WIDE_RATE, 0.6f, 2.0f);
        return drip;
      });
      return bed;
    });
  }
  if (id == 121 || id == 122) {
    std::vector<float> out;
    // Id 121 has two chirps and id 122 three, 0.45 s apart and in mono.
    for (int c = 0; c < 2 + (id - 121); ++c) mix_into(out, chirp(rng, R), static_cast<size_t>(c * 0.45f * R), 1.0f);
    reverb(out, R, 0.2f, 1.0f);
    return mono(R, out, -6.0f, 64);
  }
  if (id == 265) {
    return ambience(rng, WIDE_RATE, 6.0f, 0.0f, -7.0f, [&](Rng& r, float s) {
      const Layer layers[] = {{700.0f, 60.0f, 0.9f, 1.0f}, {2200.0f, 900.0f, 0.9f, 0.3f}};
      return ambience_side(r, WIDE_RATE, s - 0.6f, layers, 2);
    });
  }
  if (id == 299 || id == 300) {
    return ambience(rng, WIDE_RATE, 5.0f, 0.5f, -7.0f, [&](Rng& r, float s) {
      // Id 299 has a brighter bed and 80 ticks; id 300 has a darker bed and 160. Both loops end in
      // 0.5 s of silence.
      const Layer layers[] = {{id == 299 ? 9000.0f : 4000.0f, 400.0f, 0.2f, 1.0f}};
      std::vector<float> bed = ambience_side(r, WIDE_RATE, s - 0.6f, layers, 1);
      scatter(r, bed, WIDE_RATE, id == 299 ? 80 : 160, 0.4f, [&](Rng& q) {
        return noise_sweep(q, WIDE_RATE, 0.03f, q.range(1500.0f, 5000.0f), 1500.0f, 1.5f, 0.0005f, 0.02f);
      });
      return bed;
    });
  }
  if (id >= 301 && id <= 305) {
    // Lengths run 3.0 to 5.0 s and peaks -1.5 to -5.5 dB. Id 303 is 4.0 s at -3.5 dB.
    const float seconds = 3.0f + 0.5f * static_cast<float>(id - 301);
    std::vector<float> left = thunder(rng, R, seconds), right = thunder(rng, R, seconds);
    return stereo(R, left, right, -1.5f - static_cast<float>(id - 301), 96);
  }
  if (id == 306 || id == 307 || id == 308 || id == 357) {
    return ambience(rng, WIDE_RATE, 6.0f, 0.5f, -8.0f, [&](Rng& r, float s) {
      // The lambda chooses the content per id; all four share the 6 s loop and its 0.5 s tail.
      if (id == 308) {
        std::vector<float> bed = silence(WIDE_RATE, s);
        scatter(r, bed, WIDE_RATE, 30, 0.6f, [&](Rng& q) {
          std::vector<float> trill = silence(WIDE_RATE, 0.12f);
          const float f = q.range(4200.0f, 4800.0f);
          for (size_t i = 0; i < trill.size(); ++i) {
            const float t = static_cast<float>(i) / WIDE_RATE;
            // A 30 Hz square gate keeps the tone on for half of each 1/30 s, which makes it a
            // trill.
            trill[i] = std::sin(TAU * f * t) * (std::sin(TAU * 30.0f * t) > 0.0f ? 1.0f : 0.0f);
          }
          return trill;
        });
        const Layer layers[] = {{800.0f, 80.0f, 0.5f, 0.08f}};
        // ambience_side is given s-0.6 and builds a buffer s long, so it matches the trill bed's
        // length.
        mix_into(bed, ambience_side(r, WIDE_RATE, s - 0.6f, layers, 1), 0, 1.0f);
        return bed;
      }
      if (id == 357) {
        std::vector<float> drone = silence(WIDE_RATE, s);
        const float f = r.range(54.0f, 56.0f);
        for (size_t i = 0; i < drone.size(); ++i) {
          const float t = static_cast<float>(i) / WIDE_RATE;
          // A 54..56 Hz drone with a partial at 1.5× the pitch, whose phase wobbles at 0.3 Hz.
          drone[i] = 0.5f * std::sin(TAU * f * t) + 0.25f * std::sin(TAU * f * 1.5f * t + std::sin(TAU * 0.3f * t));
        }
        const Layer layers[] = {{900.0f, 200.0f, 0.9f, 0.6f}};
        mix_into(drone, ambience_side(r, WIDE_RATE, s - 0.6f, layers, 1), 0, 1.0f);
        return drone;
      }
      // Id 306 gets a higher, narrower band; id 307 gets a lower, wider one.
      const Layer cold[] = {{id == 306 ? 3500.0f : 1500.0f, id == 306 ? 900.0f : 100.0f, 0.8f, 1.0f}};
      return ambience_side(r, WIDE_RATE, s - 0.6f, cold, 1);
    });
  }
  if (id >= 309 && id <= 312) {
    // Distant calls across the snow: a howled vowel, far off.
    VoiceCharacter wolf = {300.0f + 40.0f * (id - 309), 0.7f, 0.1f, 0.2f, 0.6f};
    // The pitch steps by 40 Hz from 300 to 420 Hz over the four ids. Each call is one 1.2 s
    // syllable with heavy reverb.
    std::vector<float> call = voice_line(rng, R, wolf, Emotion::SURPRISE, 1, 1.2f);
    reverb(call, R, 0.5f, 2.5f);
    return mono(R, call, -8.0f, 64);
  }
  // Id 352 gets the dark 110 Hz sting and id 353 the light one.
  if (id == 352 || id == 353) return mono(R, sting(rng, R, id == 352, 2.5f), -2.0f, 64);
  if (id == 358) {
    // A crow: two harsh caws.
    VoiceCharacter crow = {520.0f, 1.4f, 0.8f, 0.4f, 1.3f};
    // Two short, rough syllables at a quiet -12 dB.
    std::vector<float> caws = voice_line(rng, R, crow, Emotion::EFFORT, 2, 0.16f);
    return mono(R, caws, -12.0f, 64);
  }
  // The 11-letter word gives four whispered syllables.
  if (id == 359) return announcer_clip(rng, "whisperings", HEX_VOICE, Emotion::WHISPER);
  if (id == 360) {
    std::vector<float> out;
    for (int h = 0; h < 3; ++h) {
      // Three falling hits 0.42 s apart, at gains of 1.0, 0.8 and 0.6.
      mix_into(out, tone_drop(R, 0.5f, 95.0f, 70.0f, 0.35f), static_cast<size_t>(h * 0.42f * R), 1.0f - 0.2f * h);
    }
    reverb(out, R, 0.3f, 1.6f);
    return mono(R, out, -2.0f, 64);
  }
  return Clip{};  // no recipe: the generator refuses to go on
}

}  // namespace qm
