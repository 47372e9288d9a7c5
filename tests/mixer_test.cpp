// test labels: threads
#include "audio/mixer.h"

#include <gtest/gtest.h>

#include <SDL3/SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/platform.h"
#include "log_catch.h"

namespace qm::mixer_test {
namespace {

// A clip of `frames` stereo frames in the mixer's own format, left and right
// sample of frame i from the two functions.
template <typename Left, typename Right>
int add_clip(MixerCore& core, uint32_t frames, Left left, Right right) {
  // Each stereo frame is two int16 samples (four bytes). The buffer comes from SDL_malloc and is
  // not freed here: it goes to mixer_core_add_clip, and the fixture's destructor calls
  // mixer_core_free_clips.
  auto* samples = static_cast<int16_t*>(SDL_malloc(frames * 4u));
  for (uint32_t i = 0; i < frames; ++i) {
    // Samples are interleaved, with left at index 2i and right at 2i+1. Each function's result is
    // cast to int16, so it must stay in range; for example, 100*i at i = 99 gives 9900.
    samples[i * 2] = static_cast<int16_t>(left(i));
    samples[i * 2 + 1] = static_cast<int16_t>(right(i));
  }
  // Returns the new clip's id. EmptyClipsAreRefused shows that a refused clip gives -1.
  return mixer_core_add_clip(core, samples, frames);
}

int add_flat(MixerCore& core, uint32_t frames, int16_t value) {
  return add_clip(core, frames, [&](uint32_t) { return value; }, [&](uint32_t) { return value; });
}

// Each test gets a fresh MixerCore, and any clips it added are freed when the fixture is
// destroyed.
struct CoreFixture : ::testing::Test {
  MixerCore core;
  ~CoreFixture() override { mixer_core_free_clips(core); }

  // A voice counts as sounding while its clip is >= 0;
  // WithoutADeviceEverythingReturnsAndClipsStillAdd expects -1 in every slot with nothing playing.
  int active() const {
    int n = 0;
    for (const MixerVoice& v : core.voices) n += v.clip >= 0;
    return n;
  }
  // Returns the first sounding voice with this key, or nullptr if none has it, so a freed slot
  // that still holds an old key is not found.
  const MixerVoice* voice_of(uint32_t key) const {
    for (const MixerVoice& v : core.voices) {
      if (v.clip >= 0 && v.key == key) return &v;
    }
    return nullptr;
  }
  // mixer_core_render may return fewer frames than asked, so the loop calls it again at the next
  // offset (done*2 samples) until all frames are written into the zeroed buffer.
  std::vector<int16_t> render(uint32_t frames) {
    std::vector<int16_t> out(frames * 2, 0);
    uint32_t done = 0;
    while (done < frames) done += mixer_core_render(core, out.data() + done * 2, frames - done);
    return out;
  }
};

using MixerCoreTest = CoreFixture;

TEST_F(MixerCoreTest, PlayOnASoundingKeyRestartsThatVoice) {
  // Left rises by 100 per frame and right falls by 100, so frame 40 is 4000 on the left and -4000
  // on the right.
  const int ramp = add_clip(core, 100, [](uint32_t i) { return 100 * i; }, [](uint32_t i) { return -100 * i; });
  mixer_core_play_from(core, ramp, 7, 1.0f, 1.0f, 0);
  render(10);
  // Key 7 is still sounding, so this replay reuses its slot. The first frame already has the new
  // gains: 4000*0.5 = 2000 and -4000*0.25 = -1000.
  mixer_core_play_from(core, ramp, 7, 0.5f, 0.25f, 40);
  EXPECT_EQ(active(), 1);
  const std::vector<int16_t> out = render(1);
  EXPECT_EQ(out[0], 2000);   // frame 40 at half gain, no ramp from the old gain
  EXPECT_EQ(out[1], -1000);  // at a quarter
}

TEST_F(MixerCoreTest, PlayAtOrPastTheEndStopsTheKey) {
  const int clip = add_flat(core, 50, 1000);
  // Offset 50 equals the clip's length. 0xFFFFFFFF is the largest offset, so any wrap in adding to
  // it would show up here.
  for (uint32_t offset : {50u, 51u, 0xFFFFFFFFu}) {
    // Each round restarts keys 3 and 4 first, so the removal is tested on a key that is really
    // sounding while another voice stays.
    mixer_core_play_from(core, clip, 3, 1.0f, 1.0f, 0);
    mixer_core_play_from(core, clip, 4, 1.0f, 1.0f, 0);
    mixer_core_play_from(core, clip, 3, 1.0f, 1.0f, offset);
    EXPECT_EQ(voice_of(3), nullptr) << offset;
    EXPECT_NE(voice_of(4), nullptr) << offset;
    EXPECT_EQ(active(), 1) << offset;
  }
  // Clip ids that don't exist play nothing.
  for (int bad : {-1, 1, 1000}) mixer_core_play_from(core, bad, 9, 1.0f, 1.0f, 0);
  // Only clip 0 exists, so ids 1 and 1000 are as unknown as -1.
  EXPECT_EQ(voice_of(9), nullptr);
}

TEST_F(MixerCoreTest, AOneShotEndsAtItsClipsEnd) {
  const int clip = add_flat(core, 10, 1000);
  mixer_core_play_from(core, clip, 1, 1.0f, 1.0f, 0);
  const std::vector<int16_t> out = render(12);
  // Frame 9 is the clip's last frame. Frame 10 is past the end and stays at the zero the buffer
  // started with, and the voice is already freed.
  EXPECT_EQ(out[9 * 2], 1000);
  EXPECT_EQ(out[10 * 2], 0);
  EXPECT_EQ(active(), 0);
}

TEST_F(MixerCoreTest, StealingTakesTheSmallestTargetSumLowestOnTies) {
  struct Case {
    const char* name;
    float sums[2];   // voices 5 and 20 get these; every other voice 1.0 + 1.0
    int stolen;
  };
  const Case cases[] = {
      {"smaller later", {0.5f, 0.2f}, 20},
      {"smaller earlier", {0.2f, 0.5f}, 5},
      {"tie", {0.3f, 0.3f}, 5},
      {"all equal", {2.0f, 2.0f}, 0},
  };
  // The expectations index core.voices by k, so they rely on play filling empty slots in order
  // from slot 0.
  const int clip = add_flat(core, 1000, 100);
  for (const Case& c : cases) {
    // Resets every slot between cases without freeing the clip.
    core.voices.fill(MixerVoice{});
    for (uint32_t k = 0; k < MIXER_VOICES; ++k) {
      // Each side gets half, so left+right equals c.sums. In "smaller later", voice 5 sums 0.5 and
      // voice 20 sums 0.2 while all others sum 2.0, so key 999 takes slot 20.
      const float half = k == 5 ? c.sums[0] / 2 : k == 20 ? c.sums[1] / 2 : 1.0f;
      mixer_core_play_from(core, clip, 100 + k, half, half, 0);
    }
    mixer_core_play_from(core, clip, 999, 1.0f, 1.0f, 0);
    EXPECT_EQ(core.voices[c.stolen].key, 999u) << c.name;
    EXPECT_EQ(active(), MIXER_VOICES) << c.name;
  }
  // A hold steals the same way.
  core.voices.fill(MixerVoice{});
  // Voice 9 sums 0+1 = 1 against 2 for every other voice, so the hold must take slot 9.
  for (uint32_t k = 0; k < MIXER_VOICES; ++k) mixer_core_play_from(core, clip, k, k == 9 ? 0.0f : 1.0f, 1.0f, 0);
  // The arguments are the first clip, a count of clips, the key and the two gains. Here the range
  // holds a single clip.
  mixer_core_hold(core, clip, 1, 555, 1.0f, 1.0f);
  EXPECT_EQ(core.voices[9].key, 555u);
  EXPECT_TRUE(core.voices[9].loop);
}

TEST_F(MixerCoreTest, AHeldLoopNeverFadesAnUnheldOneFadesOverTheSeconds) {
  const int clip = add_flat(core, 300, 10000);
  // Each pass is one game frame: hold the key, render 480 frames, then end the frame with a 0.25 s
  // fade time. The 300-frame clip loops through all of them.
  for (int frame = 0; frame < 100; ++frame) {
    mixer_core_hold(core, clip, 1, 42, 1.0f, 1.0f);
    render(480);
    mixer_core_end_frame(core, 0.25f);
  }
  ASSERT_NE(voice_of(42), nullptr);
  EXPECT_EQ(voice_of(42)->fade_left, 0.0f);
  EXPECT_TRUE(mixer_core_playing(core, 42));

  // One frame without a hold: a quarter second (12000 frames) to silence.
  mixer_core_end_frame(core, 0.25f);
  EXPECT_FALSE(mixer_core_playing(core, 42));
  std::vector<int16_t> out = render(6000);
  // 6000 of the 12000 fade frames leaves half gain, so about 10000*0.5 = 5000, allowing for
  // rounding.
  EXPECT_NEAR(out.back(), 5000, 10);
  // That makes 11990 frames in all, just short of the 12000-frame fade. The 1024 frames after it
  // pass the end, and the voice is freed.
  out = render(5990);
  ASSERT_NE(voice_of(42), nullptr) << "still fading";
  render(1024);
  EXPECT_EQ(voice_of(42), nullptr) << "freed once silent";
}

TEST_F(MixerCoreTest, AHoldDuringTheFadeBringsTheLoopBack) {
  const int clip = add_flat(core, 300, 10000);
  mixer_core_hold(core, clip, 1, 42, 1.0f, 1.0f);
  // The first end_frame uses up the hold. The second finds the key unheld and starts a 0.5 s fade.
  mixer_core_end_frame(core, 0.5f);
  mixer_core_end_frame(core, 0.5f);
  render(1000);
  const float faded = voice_of(42)->gain_left;
  EXPECT_LT(faded, 1.0f);
  mixer_core_hold(core, clip, 1, 42, 0.5f, 0.5f);
  EXPECT_TRUE(mixer_core_playing(core, 42));
  const MixerVoice* v = voice_of(42);
  EXPECT_EQ(v->fade_left, 0.0f);
  EXPECT_EQ(v->target_left, 0.5f);
  // 1000 rendered frames of a 300-frame loop leave the position at 100. A new hold cancels the
  // fade and takes the new target but keeps that position.
  EXPECT_EQ(v->pos, 1000u % 300u) << "the loop goes on; it doesn't restart";
  render(100);
  // One render ramps the gain all the way to the target, as TargetsRampOverOneRender shows.
  EXPECT_NEAR(voice_of(42)->gain_left, 0.5f, 1e-5f);
  EXPECT_EQ(active(), 1);
}

TEST_F(MixerCoreTest, FadesOfZeroSecondsSilenceWithinOneSample) {
  const int clip = add_flat(core, 5000, 10000);
  mixer_core_play_from(core, clip, 1, 1.0f, 1.0f, 0);
  mixer_core_hold(core, clip, 1, 2, 1.0f, 1.0f);
  // A zero-second fade on the one-shot. The hold on key 2 is then cleared, and the negative fade
  // time also silences at once.
  mixer_core_fade(core, 1, 0.0f);
  mixer_core_end_frame(core, 0.0f);  // clears the hold
  mixer_core_end_frame(core, -3.0f);  // unheld: fades within a sample too
  const std::vector<int16_t> out = render(4);
  // Both voices are already silent in the first rendered frame.
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(out[1], 0);
  EXPECT_EQ(active(), 0);

  // A voice already at gain 0 that fades is gone after the next render.
  mixer_core_play_from(core, clip, 3, 0.0f, 0.0f, 0);
  // The gain is already 0, so there is nothing to fade; one rendered frame frees the slot even
  // with a 10 s fade time.
  mixer_core_fade(core, 3, 10.0f);
  render(1);
  EXPECT_EQ(active(), 0);
}

TEST_F(MixerCoreTest, AHoldReplacesAOneShotOnItsKey) {
  const int shot = add_flat(core, 1000, 100);
  const int loop = add_flat(core, 1000, 200);
  // The one-shot starts halfway through. The hold still starts its loop clip from position 0 in
  // the same slot.
  mixer_core_play_from(core, shot, 77, 1.0f, 1.0f, 500);
  mixer_core_hold(core, loop, 1, 77, 0.5f, 0.5f);
  ASSERT_NE(voice_of(77), nullptr);
  EXPECT_TRUE(voice_of(77)->loop);
  EXPECT_EQ(voice_of(77)->clip, loop);
  EXPECT_EQ(voice_of(77)->pos, 0u);
  EXPECT_EQ(active(), 1);
}

TEST_F(MixerCoreTest, HoldRangesOutsideTheClipsDoNothing) {
  // Clip ids 0 and 1.
  add_flat(core, 100, 100);
  add_flat(core, 100, 100);
  struct Case {
    int first, count;
  };
  // Counts below 1 name no clip at all (a remainder by zero otherwise).
  const Case cases[] = {{-1, 1}, {0, 3}, {2, 1}, {1, 0}, {0, -1}, {1, INT32_MAX}, {INT32_MAX, 1}};
  for (const Case& c : cases) {
    mixer_core_hold(core, c.first, c.count, 5, 1.0f, 1.0f);
    EXPECT_EQ(active(), 0) << c.first << "+" << c.count;
  }
  // The range 0..1 covers exactly the two clips, so one voice starts.
  mixer_core_hold(core, 0, 2, 5, 1.0f, 1.0f);
  EXPECT_EQ(active(), 1);
}

TEST_F(MixerCoreTest, LoopVariantsFollowTheKeysGenerator) {
  // Four variants of 10 frames, each a flat level that tells it apart.
  for (int16_t level : {1000, 2000, 3000, 4000}) add_flat(core, 10, level);
  // The chosen keys include large values, so key * 0x9E3779B1 wraps modulo 2^32.
  for (uint32_t key : {0u, 1u, 0xE0000006u, 0xFFFFFFFFu}) {
    core.voices.fill(MixerVoice{});
    mixer_core_hold(core, 0, 4, key, 1.0f, 1.0f);
    // The first variant comes from rng seeded from the key. Each loop restart advances rng by this
    // linear congruential step, and the variant is (rng >> 8) % 4.
    uint32_t rng = 1u + key * 0x9E3779B1u;
    std::vector<int> expected = {static_cast<int>((rng >> 8) % 4)};
    for (int restart = 0; restart < 5; ++restart) {
      rng = rng * 1664525u + 1013904223u;
      expected.push_back(static_cast<int>((rng >> 8) % 4));
    }
    const std::vector<int16_t> out = render(60);
    for (int part = 0; part < 6; ++part) {
      // Index part*20 is the left sample of frame part*10, the first frame of each 10-frame pass.
      // Variant n plays level 1000*(n+1).
      EXPECT_EQ(out[part * 20], 1000 * (expected[part] + 1)) << "key " << key << " variant " << part;
    }
  }
}

TEST_F(MixerCoreTest, TargetsRampOverOneRender) {
  const int clip = add_flat(core, 1000, 10000);
  mixer_core_play_from(core, clip, 1, 0.0f, 1.0f, 0);
  // The gains go from 0/1 to 1/0, and the next render spreads the change over its frames.
  mixer_core_move(core, 1, 1.0f, 0.0f);
  const std::vector<int16_t> out = render(4);
  // With 4 frames, left moves a quarter per frame and reaches its target on the last one:
  // 0.25*10000 = 2500 up to 10000. Right mirrors it down to 0.
  const int16_t left[] = {2500, 5000, 7500, 10000};
  const int16_t right[] = {7500, 5000, 2500, 0};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(out[i * 2], left[i]) << i;
    EXPECT_EQ(out[i * 2 + 1], right[i]) << i;
  }
  // A fading voice keeps fading whatever a move asks.
  mixer_core_fade(core, 1, 1.0f);
  mixer_core_move(core, 1, 0.2f, 0.2f);
  // The target stays at the 1.0 set by the earlier move, because a move on a fading voice is
  // ignored.
  EXPECT_EQ(core.voices[0].target_left, 1.0f);
}

TEST_F(MixerCoreTest, SumsSaturateInsteadOfWrapping) {
  const int loud = add_clip(core, 10, [](uint32_t) { return 30000; }, [](uint32_t) { return -30000; });
  mixer_core_play_from(core, loud, 1, 1.0f, 1.0f, 0);
  mixer_core_play_from(core, loud, 2, 1.0f, 1.0f, 0);
  const std::vector<int16_t> out = render(1);
  // 30000 + 30000 clamps to 32767, and -60000 clamps to -32768, rather than wrapping.
  EXPECT_EQ(out[0], 32767);
  EXPECT_EQ(out[1], -32768);
}

TEST_F(MixerCoreTest, ClipGainsScaleAndClamp) {
  const int clip = add_flat(core, 1000, 10000);
  struct Case {
    float gain;
    int16_t out;
  };
  // A clip gain above 1 clamps to 1, and a negative or NaN gain gives 0. Each case replays key 1,
  // which restarts the voice.
  const Case cases[] = {{0.5f, 5000}, {1.5f, 10000}, {-1.0f, 0}, {NAN, 0}};
  for (const Case& c : cases) {
    mixer_core_clip_gain(core, clip, c.gain);
    mixer_core_play_from(core, clip, 1, 1.0f, 1.0f, 0);
    EXPECT_EQ(render(1)[0], c.out) << c.gain;
  }
  mixer_core_clip_gain(core, 5, 0.5f);  // no such clip: nothing
}

TEST_F(MixerCoreTest, GainsThatAreNoNumberAreSilence) {
  // A NaN or enormous gain would otherwise reach an undefined int conversion.
  const int clip = add_flat(core, 5000, 30000);
  mixer_core_play_from(core, clip, 1, NAN, INFINITY, 0);
  std::vector<int16_t> out = render(1);
  // With NaN and infinite gains, the first frame is silent on both sides.
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(out[1], 0);
  mixer_core_move(core, 1, 1e30f, NAN);
  out = render(1024);
  // The huge left target ramps over these 1024 frames to some capped gain, and 30000 times it
  // saturates. The NaN right target gives 0.
  EXPECT_EQ(out[1023 * 2], 32767) << "capped, then saturated";
  EXPECT_EQ(out[1023 * 2 + 1], 0);
}

TEST_F(MixerCoreTest, FadeAllSparesTheListedKeys) {
  const int clip = add_flat(core, 1000, 100);
  for (uint32_t key : {1u, 2u, 3u, 4u}) mixer_core_play_from(core, clip, key, 1.0f, 1.0f, 0);
  const uint32_t kept[] = {2u, 4u};
  // Only keys 2 and 4 are spared. Fading keys stop counting as playing at once.
  mixer_core_fade_all(core, kept, 2, 0.1f);
  EXPECT_FALSE(mixer_core_playing(core, 1));
  EXPECT_TRUE(mixer_core_playing(core, 2));
  EXPECT_FALSE(mixer_core_playing(core, 3));
  EXPECT_TRUE(mixer_core_playing(core, 4));
  // A null list with count 0 spares nothing.
  mixer_core_fade_all(core, nullptr, 0, 0.1f);
  EXPECT_FALSE(mixer_core_playing(core, 2));
}

TEST_F(MixerCoreTest, EmptyClipsAreRefused) {
  EXPECT_EQ(mixer_core_add_clip(core, static_cast<int16_t*>(SDL_malloc(4)), 0), -1);
  // Both a zero-frame clip and a null sample pointer are refused, and no clip is stored.
  EXPECT_EQ(mixer_core_add_clip(core, nullptr, 10), -1);
  EXPECT_TRUE(core.clips.empty());
}

TEST_F(MixerCoreTest, OneByteRequestRendersOneWholeFrame) {
  const SDL_AudioSpec spec = MIX_SPEC;
  // The stream uses the same spec on both sides, so the bytes queued equal the bytes mix put in.
  SDL_AudioStream* stream = SDL_CreateAudioStream(&spec, &spec);
  ASSERT_NE(stream, nullptr) << SDL_GetError();
  Mixer mixer;
  struct Case {
    int request, bytes;
  };
  // Requests round up to whole 4-byte frames: 1 becomes 4, 5 becomes 8, 4097 becomes 4100. Zero
  // and negative requests queue nothing.
  const Case cases[] = {{1, 4}, {0, 0}, {-5, 0}, {4, 4}, {5, 8}, {4097, 4100}, {10000, 10000}};
  for (const Case& c : cases) {
    SDL_ClearAudioStream(stream);
    // Called as an SDL stream callback would be, with the same value for the added and total
    // amounts.
    mix(&mixer, stream, c.request, c.request);
    EXPECT_EQ(SDL_GetAudioStreamQueued(stream), c.bytes) << c.request;
  }
  SDL_DestroyAudioStream(stream);
}

// --- on a device ---------------------------------------------------------------

// Catches the platform log and picks the audio driver.
class MixerDevice : public ::testing::Test {
 protected:
  void SetUp() override {
    // Capture starts before any mixer call, so a log line from mixer_start is caught.
    log_catch_start(log_);
  }
  void TearDown() override {
    log_catch_stop(log_);
    // Undoes the driver choice that TheDiskDriverWritesTheMixedSamples makes with
    // audio_driver_use.
    audio_hints_reset();
  }

  LogCatch log_;
};

TEST_F(MixerDevice, WithoutADeviceEverythingReturnsAndClipsStillAdd) {
  // With the audio subsystem not initialised, mixer_start has no device and must fail.
  ASSERT_EQ(SDL_WasInit(SDL_INIT_AUDIO), 0u);
  Mixer mixer;
  EXPECT_FALSE(mixer_start(mixer));
  ASSERT_EQ(log_.lines.size(), 1u);
  // rfind(..., 0) == 0 checks that the line starts with this prefix.
  EXPECT_EQ(log_.lines[0].rfind("QM-SND-02 no audio device for the game's sounds (", 0), 0u) << log_.lines[0];
  EXPECT_NE(log_.lines[0].find("): they stay silent"), std::string::npos) << log_.lines[0];

  const int16_t mono[] = {100, 200, 300, 400};
  // Clips are still converted and added with no device: mono 4 frames gets id 0, and stereo 2
  // frames gets id 1.
  EXPECT_EQ(mixer_add_clip(mixer, mono, 4, {SDL_AUDIO_S16, 1, 48000}), 0);
  EXPECT_EQ(mixer_add_clip(mixer, mono, 2, {SDL_AUDIO_S16, 2, 48000}), 1);
  mixer_play(mixer, 0, 1, 1.0f, 1.0f);
  mixer_hold(mixer, 0, 2, 2, 1.0f, 1.0f);
  mixer_move(mixer, 1, 0.5f, 0.5f);
  mixer_fade(mixer, 1, 0.1f);
  mixer_fade_all(mixer, nullptr, 0, 0.1f);
  mixer_end_frame(mixer, 0.1f);
  mixer_clip_gain(mixer, 0, 0.5f);
  EXPECT_FALSE(mixer_playing(mixer, 1));
  // None of the calls above starts a voice, and the clip gain stays 1.0.
  for (const MixerVoice& v : mixer.core.voices) EXPECT_EQ(v.clip, -1);
  EXPECT_EQ(mixer.core.clips[0].gain, 1.0f);
  mixer_stop(mixer);
  // mixer_stop releases the clips.
  EXPECT_TRUE(mixer.core.clips.empty());
}

TEST_F(MixerDevice, ConvertsClipsToTheMixFormat) {
  Mixer mixer;
  // A mono 24 kHz clip becomes twice as many stereo frames at 48 kHz.
  std::vector<int16_t> mono(2400, 1000);
  const int clip = mixer_add_clip(mixer, mono.data(), 2400, {SDL_AUDIO_S16, 1, 24000});
  ASSERT_EQ(clip, 0);
  // The result may differ by a few frames at the resampler's edges, hence a margin of 4.
  EXPECT_NEAR(static_cast<double>(mixer.core.clips[0].frames), 4800.0, 4.0);
  const int16_t* s = mixer.core.clips[0].samples;
  // Frame 2000 is far from either end of the clip, so it shows the steady level without edge
  // effects.
  EXPECT_EQ(s[2000 * 2], s[2000 * 2 + 1]) << "mono goes to both sides";
  EXPECT_NEAR(s[2000 * 2], 1000, 5);
  // An impossible spec and an empty clip are refused.
  EXPECT_EQ(mixer_add_clip(mixer, mono.data(), 10, {SDL_AUDIO_S16, 0, 48000}), -1);
  EXPECT_EQ(mixer_add_clip(mixer, mono.data(), 0, {SDL_AUDIO_S16, 1, 48000}), -1);
  EXPECT_EQ(mixer_add_clip(mixer, mono.data(), 10, {SDL_AUDIO_S16, 1, 0}), -1);
  mixer_stop(mixer);
}

// Clips at the mix's rate, mono or stereo, come out as SDL's own conversion
// makes them, every 16-bit value and an odd number of frames.
TEST_F(MixerDevice, ClipsAtTheMixRateMatchSdlsConversion) {
  std::vector<int16_t> values;
  for (int32_t v = -32768; v <= 32767; ++v) values.push_back(static_cast<int16_t>(v));
  // With the extra sample there are 65537 samples: mono gets an odd frame count, and stereo gets
  // 32768 frames because integer division drops the last sample.
  values.push_back(7);  // 65537 samples
  for (const int channels : {1, 2}) {
    const SDL_AudioSpec spec = {SDL_AUDIO_S16, channels, MIX_RATE};
    const uint32_t frames = static_cast<uint32_t>(values.size()) / static_cast<uint32_t>(channels);
    Uint8* want = nullptr;
    int want_bytes = 0;
    ASSERT_TRUE(SDL_ConvertAudioSamples(&spec, reinterpret_cast<const Uint8*>(values.data()),
                                        static_cast<int>(frames) * channels * 2, &MIX_SPEC, &want, &want_bytes))
        << SDL_GetError();
    Mixer mixer;
    const int clip = mixer_add_clip(mixer, values.data(), frames, spec);
    ASSERT_EQ(clip, 0) << channels;
    // Each frame in the mix format takes 4 bytes.
    ASSERT_EQ(static_cast<int64_t>(mixer.core.clips[0].frames) * 4, want_bytes) << channels;
    EXPECT_EQ(std::memcmp(mixer.core.clips[0].samples, want, static_cast<size_t>(want_bytes)), 0) << channels;
    SDL_free(want);
    mixer_stop(mixer);
  }
}

// One converter through clips of several shapes, back again to the first,
// each longer than a piece of the stream's output: every clip comes out as
// SDL's own one-off conversion makes it, nothing of the clip before in it.
TEST_F(MixerDevice, AReusedConverterConvertsEachClipAsAFreshOne) {
  struct Case {
    int channels, rate;
    uint32_t frames;
  };
  // Small rates and odd lengths are mixed with one 7-frame clip. The last case repeats the first,
  // so leftovers from the shapes before it would show.
  const Case cases[] = {{1, 22050, 30001}, {1, 22050, 20000}, {1, 44100, 50000},
                        {2, 44100, 33333}, {1, 24000, 7},     {1, 22050, 30001}};
  ClipConverter converter;
  uint32_t seed = 12345;
  for (const Case& c : cases) {
    std::vector<int16_t> samples(static_cast<size_t>(c.frames) * static_cast<size_t>(c.channels));
    for (int16_t& s : samples) {
      seed = seed * 1664525u + 1013904223u;
      // A fixed seed and a linear congruential step give the same pseudo-random samples every run;
      // the top 16 bits become each sample.
      s = static_cast<int16_t>(seed >> 16);
    }
    const SDL_AudioSpec spec = {SDL_AUDIO_S16, c.channels, c.rate};
    Uint8* want = nullptr;
    int want_bytes = 0;
    ASSERT_TRUE(SDL_ConvertAudioSamples(&spec, reinterpret_cast<const Uint8*>(samples.data()),
                                        static_cast<int>(samples.size() * 2), &MIX_SPEC, &want, &want_bytes))
        << SDL_GetError();
    int16_t* got = nullptr;
    uint32_t got_frames = 0;
    ASSERT_TRUE(mixer_convert_clip(samples.data(), c.frames, spec, &got, &got_frames, &converter)) << c.rate;
    EXPECT_EQ(static_cast<int64_t>(got_frames) * 4, want_bytes) << c.channels << " " << c.rate << " " << c.frames;
    // The bytes are compared only when the sizes match, so memcmp never reads past the shorter
    // buffer.
    if (static_cast<int64_t>(got_frames) * 4 == want_bytes) {
      EXPECT_EQ(std::memcmp(got, want, static_cast<size_t>(want_bytes)), 0)
          << c.channels << " " << c.rate << " " << c.frames;
    }
    SDL_free(got);
    SDL_free(want);
  }
  clip_converter_free(converter);
  // Freeing the converter also sets its stream pointer to null.
  EXPECT_EQ(converter.stream, nullptr);
}

std::vector<uint8_t> read_all(const std::string& path) {
  std::vector<uint8_t> bytes;
  FILE* f = std::fopen(path.c_str(), "rb");
  // A file that cannot be opened reads as empty, and the later search then fails.
  if (f == nullptr) return bytes;
  // The file is read in 64 KiB blocks until fread returns 0.
  uint8_t block[65536];
  size_t n = 0;
  while ((n = std::fread(block, 1, sizeof block, f)) > 0) bytes.insert(bytes.end(), block, block + n);
  std::fclose(f);
  return bytes;
}

TEST_F(MixerDevice, TheDiskDriverWritesTheMixedSamples) {
  const std::string out = user_dir() + "mixer_disk_test.raw";
  // Removing the file first keeps output from an earlier run from passing the search.
  std::remove(out.c_str());
  audio_driver_use("disk");
  SDL_SetHint(SDL_HINT_AUDIO_DISK_OUTPUT_FILE, out.c_str());
  SDL_SetHint(SDL_HINT_AUDIO_DISK_TIMESCALE, "0.2");  // faster than real time
  ASSERT_TRUE(SDL_InitSubSystem(SDL_INIT_AUDIO)) << SDL_GetError();

  Mixer mixer;
  ASSERT_TRUE(mixer_start(mixer));
  SDL_AudioSpec device{};
  // The device may run at S16 or F32, so its format is read here to decode the file later.
  ASSERT_TRUE(SDL_GetAudioDeviceFormat(SDL_GetAudioStreamDevice(mixer.stream), &device, nullptr));

  // A ramp on each side, so the samples are found wherever they landed.
  constexpr uint32_t FRAMES = 2000;
  std::vector<int16_t> ramp(FRAMES * 2);
  for (uint32_t i = 0; i < FRAMES; ++i) {
    // Both ramps stay in range (left up to 14993, right down to -7997) and change every frame, so
    // the run is unique in the file.
    ramp[i * 2] = static_cast<int16_t>(1000 + 7 * i);
    ramp[i * 2 + 1] = static_cast<int16_t>(-2000 - 3 * static_cast<int>(i));
  }
  const int clip = mixer_add_clip(mixer, ramp.data(), FRAMES, MIX_SPEC);
  ASSERT_EQ(clip, 0);
  mixer_clip_gain(mixer, clip, 0.5f);
  // The left gain is 1 and the right 0.5, on top of the 0.5 clip gain.
  mixer_play(mixer, clip, 9, 1.0f, 0.5f);
  EXPECT_TRUE(mixer_playing(mixer, 9));
  // Waits at most 10 s for the one-shot to end, then waits briefly before stopping.
  const Uint64 deadline = SDL_GetTicks() + 10000;
  while (mixer_playing(mixer, 9) && SDL_GetTicks() < deadline) SDL_Delay(5);
  EXPECT_FALSE(mixer_playing(mixer, 9)) << "the one-shot ended";
  SDL_Delay(100);
  mixer_stop(mixer);
  SDL_QuitSubSystem(SDL_INIT_AUDIO);

  // Expected: sample × gain, then × the clip's gain, truncated.
  std::vector<int16_t> want(FRAMES * 2);
  for (uint32_t i = 0; i < FRAMES * 2; ++i) {
    const float gain = i % 2 == 0 ? 1.0f : 0.5f;
    // For frame 0, the left gives 1000*1*0.5 = 500 and the right gives -2000*0.5*0.5 = -500. The
    // cast truncates toward zero.
    want[i] = static_cast<int16_t>(gain * static_cast<float>(ramp[i]) * 0.5f);
  }
  ASSERT_EQ(device.channels, 2);
  ASSERT_EQ(device.freq, MIX_RATE);
  const std::vector<uint8_t> file = read_all(out);
  std::vector<int16_t> got;
  if (device.format == SDL_AUDIO_S16) {
    got.resize(file.size() / 2);
    std::memcpy(got.data(), file.data(), got.size() * 2);
  } else {
    ASSERT_EQ(device.format, SDL_AUDIO_F32) << SDL_GetAudioFormatName(device.format);
    std::vector<float> f(file.size() / 4);
    std::memcpy(f.data(), file.data(), f.size() * 4);
    // F32 samples are scaled by 32768 and rounded back to int16 so they compare with the expected
    // values.
    for (float x : f) got.push_back(static_cast<int16_t>(std::lround(x * 32768.0f)));
  }
  // Where the clip starts in the output is not known, so the whole expected run is searched for
  // anywhere in it.
  auto at = std::search(got.begin(), got.end(), want.begin(), want.end());
  EXPECT_NE(at, got.end()) << "the mixed ramp is in the " << file.size() << " bytes written";
  std::remove(out.c_str());
}

}  // namespace
}  // namespace qm::mixer_test
