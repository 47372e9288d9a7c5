// test labels: threads
#include "audio/world_sounds.h"

#include <gtest/gtest.h>

#include <SDL3/SDL.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/platform.h"

namespace qm::world_sounds_test {
namespace {

// The listener sits at the origin facing +x; the same three vectors go into SetUp's listener, so
// spatial_gain here predicts what world_sounds_play produces.
const Vec3 ORIGIN{0, 0, 0};
const Vec3 FORWARD{1, 0, 0};
// Right is -y, so a source such as {0, -100, 0} lies to the right and gets the larger right gain.
const Vec3 RIGHT{0, -1, 0};

// The pan of a source fully to one side: 0.05 pi and 0.45 pi.
const float NEAR_EAR = std::sin(0.45f * 3.14159265f) * std::sqrt(2.0f);
// The sqrt(2) scale makes a centred source, panned at a quarter pi, give cos(pi/4) * sqrt(2) = 1
// on each ear, so sources straight ahead keep their plain gain.
const float FAR_EAR = std::cos(0.45f * 3.14159265f) * std::sqrt(2.0f);

TEST(SpatialGain, FallOffPanAndBehind) {
  const SpatialVars v;  // near 64, far 1250, behind 0.75
  // Linear falloff between near 64 and far 1250, a span of 1186: at 100 units f = 1 - 36 / 1186,
  // about 0.9696, and the gain uses f squared.
  const float f = 1.0f - (100.0f - 64.0f) / 1186.0f;
  const float g = f * f * 0.8f;  // 100 units off at gain 0.8
  struct Case {
    const char* name;
    Vec3 source;
    float left, right;
  };
  // Sources within near get the full 0.8 and sources at or beyond far get 0; the pan uses only the
  // flat x and y, so a source straight above counts as centred.
  const Case cases[] = {
      {"ahead", Vec3{100, 0, 0}, g, g},
      {"ahead and above: distance counts in 3D, the pan only flat", Vec3{0.0f, 0, 100}, g, g},
      {"to the right", Vec3{0, -100, 0}, g * FAR_EAR, g * NEAR_EAR},
      {"to the left", Vec3{0, 100, 0}, g * NEAR_EAR, g * FAR_EAR},
      {"straight behind: centred at behind", Vec3{-100, 0, 0}, g * 0.75f, g * 0.75f},
      {"within near: full", Vec3{40, 0, 0}, 0.8f, 0.8f},
      {"at the ear: centred", Vec3{0.5f, -0.5f, 0}, 0.8f, 0.8f},
      {"beyond far", Vec3{1300, 0, 0}, 0, 0},
      {"exactly at far", Vec3{0, -1250, 0}, 0, 0},
  };
  for (const Case& c : cases) {
    const StereoGain s = spatial_gain(ORIGIN, FORWARD, RIGHT, c.source, 0.8f, v);
    EXPECT_NEAR(s.left, c.left, 1e-5f) << c.name;
    EXPECT_NEAR(s.right, c.right, 1e-5f) << c.name;
  }
  // Behind and to the side: the behind factor scales with how far behind.
  const float d = std::sqrt(2.0f) * 100.0f;
  // Distance is about 141.42, so fd = 1 - 77.42 / 1186, about 0.9347.
  const float fd = 1.0f - (d - 64.0f) / 1186.0f;
  // The forward component is -sqrt(0.5), so the factor moves from 1 toward 0.75 by that share: 1 -
  // 0.7071 * 0.25, about 0.823.
  const float b = 1.0f - (-std::sqrt(0.5f)) * (0.75f - 1.0f);
  // The pan angle is a quarter pi shifted by 0.8 times the side component: a full right side of 1
  // gives 1.8 * pi / 4 = 0.45 pi, the NEAR_EAR angle, and here 1.5657 * pi / 4, about 1.23 rad.
  const float theta = (std::sqrt(0.5f) * 0.8f + 1.0f) * 0.785398163f;
  const StereoGain s = spatial_gain(ORIGIN, FORWARD, RIGHT, Vec3{-100, -100, 0}, 1.0f, v);
  // With the source on the right, the right ear takes the sine, the larger share.
  EXPECT_NEAR(s.left, std::cos(theta) * fd * fd * b * std::sqrt(2.0f), 1e-5f);
  EXPECT_NEAR(s.right, std::sin(theta) * fd * fd * b * std::sqrt(2.0f), 1e-5f);

  // far - near below 1 counts as 1.
  SpatialVars tight;
  // A spread of 0.5 between near and far is raised to 1, so at 100.25 the falloff is 1 - 0.25 / 1
  // = 0.75, which is 0.5625 once squared.
  tight.near = 100.0f;
  tight.far = 100.5f;
  const StereoGain t = spatial_gain(ORIGIN, FORWARD, RIGHT, Vec3{100.25f, 0, 0}, 1.0f, tight);
  EXPECT_NEAR(t.left, 0.75f * 0.75f, 1e-5f);
  EXPECT_NEAR(t.right, 0.75f * 0.75f, 1e-5f);
  EXPECT_EQ(spatial_gain(ORIGIN, FORWARD, RIGHT, Vec3{10, 0, 0}, 0.0f, v).left, 0.0f) << "no gain, no sound";
}

// --- on the dummy driver, with the generated sounds -------------------------------

class WorldSounds : public ::testing::Test {
 protected:
  // The dummy driver is forced with override priority, so the mixer opens without sound hardware
  // and each clip must load for the table tests to find it.
  void SetUp() override {
    SDL_SetHintWithPriority(SDL_HINT_AUDIO_DRIVER, "dummy", SDL_HINT_OVERRIDE);
    ui_sounds_start(sounds_, resource_dir() + "ui/sounds/");
    ASSERT_NE(sounds_.mixer.stream, nullptr);
    for (int id = 0; id < SOUND_COUNT; ++id) ASSERT_GE(sounds_.clip_of[id], 0) << file_of(id);
    // The device stops pulling, so one-shots stay where they started while
    // the test looks at them.
    SDL_PauseAudioStreamDevice(sounds_.mixer.stream);
    // The listener is player 0 and was player 0 last frame too, so emitter 0 counts as the own
    // player.
    listener_.id = 0;
    listener_.previous_id = 0;
    listener_.position = ORIGIN;
    listener_.forward = FORWARD;
    listener_.right = RIGHT;
  }
  // Resetting the hint lets later suites pick their own audio driver.
  void TearDown() override {
    ui_sounds_stop(sounds_);
    SDL_ResetHint(SDL_HINT_AUDIO_DRIVER);
  }

  // The voices as they stand, read under the stream's lock.
  std::vector<MixerVoice> voices() {
    // The lock is held for the whole copy, so the list is one snapshot taken between the stream's
    // own uses of the voices.
    SDL_LockAudioStream(sounds_.mixer.stream);
    std::vector<MixerVoice> out;
    for (const MixerVoice& v : sounds_.mixer.core.voices) {
      // Only slots with a clip of 0 or more are copied; the slots that clear_voices resets are
      // skipped.
      if (v.clip >= 0) out.push_back(v);
    }
    SDL_UnlockAudioStream(sounds_.mixer.stream);
    return out;
  }
  // Returns the first voice with the key; the tests build keys as emitter id * 32 + channel.
  bool voice_of(uint32_t key, MixerVoice* out) {
    for (const MixerVoice& v : voices()) {
      if (v.key == key) {
        *out = v;
        return true;
      }
    }
    return false;
  }
  // Maps a voice's clip back to its sound id by a linear search, and returns -1 when no sound uses
  // that clip.
  int sound_of(const MixerVoice& v) const {
    for (int id = 0; id < SOUND_COUNT; ++id) {
      if (sounds_.clip_of[id] == v.clip) return id;
    }
    return -1;
  }
  // Each slot is reset, so every case counts only the voices its own play started.
  void clear_voices() {
    SDL_LockAudioStream(sounds_.mixer.stream);
    for (MixerVoice& v : sounds_.mixer.core.voices) v = MixerVoice{};
    SDL_UnlockAudioStream(sounds_.mixer.stream);
  }
  // 0.9 is the overall gain, which is why the expected gains below are spatial_gain at 0.9 times a
  // per-event factor.
  void play(const SoundEmitter& e, uint32_t seed = 0x1234567u) {
    world_sounds_play(sounds_, listener_, &e, 1, 0.9f, spatial_, seed, volumes_);
  }

  UiSounds sounds_;
  SoundListener listener_;
  SpatialVars spatial_;
  MovementVolumes volumes_;
};

// Treats MovementVolumes as 21 consecutive floats starting at jump and gives them 0.30, 0.32 up to
// 0.70, so a sound scaled by the wrong factor shows up as a mismatch.
MovementVolumes distinct_volumes() {
  MovementVolumes m;
  float* f = &m.jump;
  for (int i = 0; i < 21; ++i) f[i] = 0.3f + 0.02f * static_cast<float>(i);
  return m;
}

TEST_F(WorldSounds, EachEventOnItsChannelWithItsVariantAndFactor) {
  volumes_ = distinct_volumes();
  const MovementVolumes& m = volumes_;
  const uint32_t id = 5;
  const Vec3 at{150, -120, 20};  // ahead and to the right
  const StereoGain lr = spatial_gain(ORIGIN, FORWARD, RIGHT, at, 0.9f, spatial_);
  // Checks that the chosen position really pans right before the cases rely on it.
  ASSERT_GT(lr.right, lr.left);

  struct Case {
    const char* name;
    void (*set)(SoundEvents&);
    int32_t voice;
    uint32_t channel;
    int sound;  // the first variant; the roll adds to it
    int variants;
    int shift;  // of the roll
    float factor;
  };
  // A voice of -1 means none; lines with a voice start at first + voice * variants, so a voice of
  // 2 with 6 pain variants starts at 129 + 12, and voice 3 with 7 yells starts at 267 + 21.
  const Case cases[] = {
      {"jump", [](SoundEvents& e) { e.jump = true; }, -1, 0, 74, 4, 4, m.jump},
      {"bush", [](SoundEvents& e) { e.bush = true; }, -1, 1, 78, 4, 8, m.bush},
      {"footstep", [](SoundEvents& e) { e.step_gain = 0.6f; }, -1, 2, 84, 11, 12, 0.6f},
      {"footstep in water", [](SoundEvents& e) { e.step_gain = 0.5f, e.step_water = true; }, -1, 2, 95, 11, 12,
       0.5f * m.step_water},
      {"soft landing", [](SoundEvents& e) { e.soft_land = true; }, -1, 2, 296, 1, 0, m.soft_land},
      {"ladder", [](SoundEvents& e) { e.ladder = true; }, -1, 8, 114, 4, 16, m.ladder},
      {"fall that hurt", [](SoundEvents& e) { e.hurt = HURT_FALL; }, -1, 9, 123, 1, 0, m.fall_hurt},
      {"deadly fall", [](SoundEvents& e) { e.hurt = HURT_FALL_DEATH; }, -1, 9, 124, 1, 0, m.fall_death},
      {"body hit", [](SoundEvents& e) { e.hurt = HURT_BODY_HIT; }, -1, 9, 125, 4, 20, 1.0f},
      {"pain of a hit", [](SoundEvents& e) { e.hurt = HURT_BODY_HIT; }, 2, 10, 129 + 12, 6, 24, m.pain},
      {"pain of a fall", [](SoundEvents& e) { e.hurt = HURT_FALL; }, 1, 10, 129 + 6, 6, 24, m.pain * m.fall_hurt},
      {"male after-kill line", [](SoundEvents& e) { e.after_kill = 1; }, -1, 11, 20, 27, 6, m.after_kill},
      {"female after-kill line", [](SoundEvents& e) { e.after_kill = 2; }, -1, 11, 47, 27, 6, m.after_kill},
      {"splash", [](SoundEvents& e) { e.splash = true; }, -1, 12, 244, 1, 0, m.splash},
      {"drown", [](SoundEvents& e) { e.drown = true; }, -1, 15, 247, 6, 10, m.drown},
      {"surf yell", [](SoundEvents& e) { e.yahoo = true; }, 3, 16, 267 + 21, 7, 14, m.yahoo},
      {"tornado jump", [](SoundEvents& e) { e.tornado_jump = true; }, -1, 18, 298, 1, 0, m.tornado_jump},
      {"jump line", [](SoundEvents& e) { e.jump_voice = true; }, 0, 19, 313, 9, 18, m.jump_voice},
      {"Hex hit", [](SoundEvents& e) { e.hex_hit = true; }, -1, 20, 355, 1, 0, m.hex_hit},
      {"Hex death", [](SoundEvents& e) { e.hex_death = true; }, -1, 21, 356, 1, 0, m.hex_death},
  };
  // Two seeds show that the variant follows the roll and isn't fixed.
  for (const uint32_t seed : {0x1234567u, 0xDEADBEEFu}) {
    // Each channel takes its own bits of one roll per emitter, so the variant is first + (h >>
    // shift) % variants, and shift 0 with one variant always gives first.
    const uint32_t h = id * 0x9E3779B1u + seed;
    for (const Case& c : cases) {
      clear_voices();
      SoundEmitter e;
      e.id = id;
      e.position = at;
      e.voice = c.voice;
      c.set(e.events);
      play(e, seed);
      // Pain comes with its hurt sound; everything else alone.
      EXPECT_EQ(voices().size(), c.channel == SOUND_CHANNEL_PAIN ? 2u : 1u) << c.name;
      MixerVoice v;
      // For emitter 5 the key is 160 + channel, so a footstep on channel 2 is found under 162.
      ASSERT_TRUE(voice_of(id * 32 + c.channel, &v)) << c.name;
      EXPECT_EQ(sound_of(v), c.sound + static_cast<int>((h >> c.shift) % static_cast<uint32_t>(c.variants)))
          << c.name << " with seed " << seed;
      EXPECT_FALSE(v.loop) << c.name;
      // A one-shot's target is the spatial pair times its factor; the footstep's factor is its own
      // step_gain, and water multiplies that by step_water.
      EXPECT_NEAR(v.target_left, lr.left * c.factor, 1e-6f) << c.name;
      EXPECT_NEAR(v.target_right, lr.right * c.factor, 1e-6f) << c.name;
    }
  }

  // Lines need a voice; the own player's heartbeat and fall wind need the own player.
  clear_voices();
  // Emitter 5 isn't the listener and is left without a voice set, so of five events only the fall
  // on channel 9 may sound.
  SoundEmitter mute;
  mute.id = id;
  mute.position = at;
  mute.events.yahoo = mute.events.jump_voice = mute.events.heartbeat = mute.events.fall_wind = true;
  mute.events.hurt = HURT_FALL;
  play(mute);
  const std::vector<MixerVoice> vs = voices();
  ASSERT_EQ(vs.size(), 1u);
  EXPECT_EQ(vs[0].key, id * 32 + 9) << "only the fall itself";
}

// A footstep and a soft landing in the same frame share channel 2, and the footstep's range 84 to
// 94 (84 plus 11 variants) shows that the step won.
TEST_F(WorldSounds, AFootstepTakesTheSoftLandingsChannel) {
  SoundEmitter e;
  e.id = 2;
  e.position = Vec3{200, 0, 0};
  e.events.soft_land = true;
  e.events.step_gain = 1.0f;
  play(e);
  const std::vector<MixerVoice> vs = voices();
  ASSERT_EQ(vs.size(), 1u);
  EXPECT_EQ(vs[0].key, 2u * 32 + 2);
  EXPECT_GE(sound_of(vs[0]), 84);
  EXPECT_LE(sound_of(vs[0]), 94);
}

// Emitter 0 is the listener, so its sounds ignore the far position: both ears get 0.9 times the
// factor.
TEST_F(WorldSounds, TheOwnPlayerHearsItselfUnplaced) {
  volumes_ = distinct_volumes();
  SoundEmitter e;
  e.id = 0;  // the listener
  e.position = Vec3{900, 900, 0};
  e.voice = 3;
  e.events.jump_voice = true;
  e.events.heartbeat = true;
  e.events.fall_wind = true;
  e.events.jump = true;
  play(e);
  MixerVoice v;
  ASSERT_TRUE(voice_of(0 * 32 + 0, &v));
  EXPECT_NEAR(v.target_left, 0.9f * volumes_.jump, 1e-6f);
  EXPECT_NEAR(v.target_right, 0.9f * volumes_.jump, 1e-6f);
  // Key 19 is 0 * 32 + 19, the jump line, which for the own player is also scaled by
  // jump_voice_own.
  ASSERT_TRUE(voice_of(19, &v));
  EXPECT_NEAR(v.target_left, 0.9f * volumes_.jump_voice * volumes_.jump_voice_own, 1e-6f);
  ASSERT_TRUE(voice_of(13, &v));
  EXPECT_EQ(sound_of(v), 245);
  EXPECT_NEAR(v.target_right, 0.9f * volumes_.heartbeat, 1e-6f);
  // Channel 3 carries the looping fall wind at the plain 0.9.
  ASSERT_TRUE(voice_of(3, &v));
  EXPECT_EQ(sound_of(v), 82);
  EXPECT_TRUE(v.loop);
  EXPECT_NEAR(v.target_left, 0.9f, 1e-6f);

  // The heartbeat stops with a 0.3 s fade.
  SoundEmitter stop;
  stop.id = 0;
  stop.events.heartbeat_stop = true;
  play(stop);
  ASSERT_TRUE(voice_of(13, &v));
  // The fade steps the current gain down to zero over 0.3 * 48000 = 14400 samples.
  EXPECT_NEAR(v.fade_left, v.gain_left / (0.3f * 48000.0f), 1e-9f);
  EXPECT_GT(v.fade_right, 0.0f);
}

TEST_F(WorldSounds, TheRingingIsHeardWithoutPositionEvenFromASilentEmitter) {
  volumes_ = distinct_volumes();
  listener_.id = 7;  // the view moved on from player 3 this frame
  listener_.previous_id = 3;
  SoundEmitter e;
  e.id = 3;
  e.position = Vec3{5000, 0, 0};  // far beyond hearing
  e.events.ringing = true;
  e.events.jump = true;
  e.events.surf = true;
  e.events.swim = true;
  play(e);
  std::vector<MixerVoice> vs = voices();
  // Position 5000 is beyond far, so the jump and the three loops are dropped, while the ringing on
  // channel 14 plays unplaced at ringing * 0.9.
  ASSERT_EQ(vs.size(), 1u) << "the jump and the loops start nothing";
  EXPECT_EQ(vs[0].key, 3u * 32 + 14);
  EXPECT_EQ(sound_of(vs[0]), 246);
  EXPECT_NEAR(vs[0].target_left, volumes_.ringing * 0.9f, 1e-6f);
  EXPECT_NEAR(vs[0].target_right, volumes_.ringing * 0.9f, 1e-6f);

  clear_voices();
  // Emitter 3 now matches neither id nor previous_id, so its ringing is skipped.
  listener_.previous_id = 7;
  play(e);
  EXPECT_TRUE(voices().empty()) << "someone else's ringing";
}

TEST_F(WorldSounds, LoopsAreHeldWhileHeardAndFadeWhenNot) {
  volumes_ = distinct_volumes();
  SoundEmitter e;
  e.id = 4;
  e.position = Vec3{0, 300, 0};  // to the left
  e.events.surf = e.events.air_surf = e.events.tornado = e.events.swim = true;
  const StereoGain lr = spatial_gain(ORIGIN, FORWARD, RIGHT, e.position, 0.9f, spatial_);
  play(e);
  struct Loop {
    uint32_t channel;
    int first, count;
    float factor;
  };
  // Each row gives the channel, the first sound, how many clips the loop cycles through and the
  // factor; the swim loop runs 7 clips from 106.
  const Loop loops[] = {{4, 83, 1, 1.0f}, {5, 295, 1, volumes_.air_surf}, {17, 297, 1, volumes_.tornado}, {6, 106, 7, 1.0f}};
  for (const Loop& l : loops) {
    MixerVoice v;
    ASSERT_TRUE(voice_of(4 * 32 + l.channel, &v)) << l.channel;
    EXPECT_TRUE(v.loop);
    EXPECT_EQ(v.first, sounds_.clip_of[l.first]) << l.channel;
    EXPECT_EQ(v.count, l.count) << l.channel;
    EXPECT_NEAR(v.target_left, lr.left * l.factor, 1e-6f) << l.channel;
    EXPECT_NEAR(v.target_right, lr.right * l.factor, 1e-6f) << l.channel;
  }
  // Ends the frame, so each loop not held since the last end starts to fade.
  ui_sounds_end_frame(sounds_, 0.2f);
  // At the surface the surface loop plays instead of the swim loop.
  e.events.surface_swim = true;
  play(e);
  MixerVoice v;
  ASSERT_TRUE(voice_of(4 * 32 + 7, &v));
  EXPECT_EQ(sound_of(v), 113);
  ui_sounds_end_frame(sounds_, 0.2f);
  ASSERT_TRUE(voice_of(4 * 32 + 6, &v));
  EXPECT_GT(v.fade_left, 0.0f) << "the swim loop went unheld and fades";
  ASSERT_TRUE(voice_of(4 * 32 + 4, &v));
  EXPECT_EQ(v.fade_left, 0.0f) << "the surf loop was held";

  // Out of hearing: nothing is held, everything fades at the end of the frame.
  e.position = Vec3{0, 3000, 0};
  play(e);
  ui_sounds_end_frame(sounds_, 0.2f);
  // Channel 6 is left out because the swim loop was already fading; the surface loop on 7 is now
  // among those that must fade.
  for (uint32_t channel : {4u, 5u, 7u, 17u}) {
    ASSERT_TRUE(voice_of(4 * 32 + channel, &v)) << channel;
    EXPECT_GT(v.fade_left, 0.0f) << channel;
  }
}

TEST_F(WorldSounds, PlacedSoundsStartMoveHoldAndFade) {
  SpatialVars sv = spatial_;
  PlacedSound whistle;
  whistle.sound = 205;
  // The key joins a kind with the owner's id, so each dancer has one whistle key.
  whistle.key = PLACED_WHISTLE_KEY | 9;
  whistle.position = Vec3{200, 0, 300};
  whistle.owner = 9;
  // 0.5 times the overall 0.8 gives the 0.4 used in the expected gains.
  whistle.gain = 0.5f;
  whistle.far = 600.0f;
  PlacedSound rocket;
  rocket.sound = 166;
  rocket.key = PLACED_CUE_KEY | 1;
  rocket.position = Vec3{300, 0, 2000};  // high above, but measured flat
  rocket.flat = true;
  rocket.far = 4000.0f;
  // Owner 0 is the listener, so this copy is heard unplaced at 0.4 on both ears despite lying 5000
  // away.
  PlacedSound own = whistle;
  own.key = PLACED_WHISTLE_KEY | 0;
  own.owner = 0;  // the listener's own dance
  own.position = Vec3{5000, 0, 0};
  PlacedSound smoke;
  smoke.sound = 266;
  smoke.key = PLACED_SMOKE_KEY | 1;
  smoke.position = Vec3{-100, 0, 0};
  smoke.gain = 0.5f;
  // A held sound is started as a loop.
  smoke.hold = true;
  PlacedSound faint = smoke;
  faint.key = PLACED_SMOKE_KEY | 2;
  faint.gain = 0.001f;  // the two gains together just under 0.002
  const PlacedSound frame[] = {whistle, rocket, own, smoke, faint};
  world_sounds_place(sounds_, listener_, frame, 5, 0.8f, sv);

  struct Want {
    const char* name;
    uint32_t key;
    int sound;
    StereoGain gain;
    bool loop;
  };
  // A placed sound's own far replaces the shared far when its gain is worked out.
  SpatialVars whistle_vars = sv;
  whistle_vars.far = 600.0f;
  SpatialVars rocket_vars = sv;
  rocket_vars.far = 4000.0f;
  const Want wants[] = {
      {"whistle with its own far", whistle.key, 205,
       spatial_gain(ORIGIN, FORWARD, RIGHT, whistle.position, 0.4f, whistle_vars), false},
      {"rocket at the listener's height", rocket.key, 166,
       spatial_gain(ORIGIN, FORWARD, RIGHT, Vec3{300, 0, 0}, 0.8f, rocket_vars), false},
      {"own whistle unplaced", own.key, 205, StereoGain{0.4f, 0.4f}, false},
      {"smoke loop", smoke.key, 266, spatial_gain(ORIGIN, FORWARD, RIGHT, smoke.position, 0.4f, sv), true},
  };
  for (const Want& w : wants) {
    MixerVoice v;
    ASSERT_TRUE(voice_of(w.key, &v)) << w.name;
    EXPECT_EQ(sound_of(v), w.sound) << w.name;
    EXPECT_EQ(v.loop, w.loop) << w.name;
    EXPECT_NEAR(v.target_left, w.gain.left, 1e-6f) << w.name;
    EXPECT_NEAR(v.target_right, w.gain.right, 1e-6f) << w.name;
  }
  // The whistle is about 360 units away, inside its far of 600, so the check above compares real
  // gains and not two zeros.
  EXPECT_GT(wants[0].gain.left, 0.0f);
  MixerVoice v;
  EXPECT_FALSE(voice_of(faint.key, &v)) << "a loop of 0.002 or less is not held";

  ui_sounds_end_frame(sounds_, 0.2f);
  // Next frame: the whistle travels with its dancer, the smoke falls quiet,
  // the rocket's key fades.
  PlacedSound follow;
  // With no sound, the entry only moves the voice already under its key, which is why the whistle
  // keeps playing clip 205.
  follow.sound = -1;
  follow.key = whistle.key;
  follow.position = Vec3{0, -300, 0};
  follow.owner = 9;
  follow.gain = 0.5f;
  follow.far = 600.0f;
  PlacedSound gone = smoke;
  // This gain is too small for the loop to be held, so the smoke fades at the end of the frame.
  gone.gain = 0.0001f;
  PlacedSound fade;
  fade.key = rocket.key;
  // A fade entry needs only the key; it starts the same 0.3 s fade as heartbeat_stop.
  fade.fade = true;
  const PlacedSound next[] = {follow, gone, fade};
  world_sounds_place(sounds_, listener_, next, 3, 0.8f, sv);
  ui_sounds_end_frame(sounds_, 0.2f);
  const StereoGain moved = spatial_gain(ORIGIN, FORWARD, RIGHT, follow.position, 0.4f, whistle_vars);
  ASSERT_TRUE(voice_of(whistle.key, &v));
  EXPECT_NEAR(v.target_left, moved.left, 1e-6f);
  EXPECT_NEAR(v.target_right, moved.right, 1e-6f);
  EXPECT_GT(v.target_right, v.target_left) << "now to the right";
  EXPECT_EQ(sound_of(v), 205) << "moved, not restarted";
  ASSERT_TRUE(voice_of(smoke.key, &v));
  EXPECT_GT(v.fade_left, 0.0f) << "not held this frame";
  ASSERT_TRUE(voice_of(rocket.key, &v));
  EXPECT_NEAR(v.fade_left, v.gain_left / (0.3f * 48000.0f), 1e-9f);
}

}  // namespace
}  // namespace qm::world_sounds_test
