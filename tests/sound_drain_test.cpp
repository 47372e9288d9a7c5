// test labels: threads
// The frame's sound drain and the category volumes over the real catalogue
// on SDL's dummy audio driver, with a session whose hand-off the tests set:
// what sounds, on which key, at which gain, and what one call cuts short.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/app.h"
#include "core/platform.h"
#include "session/session_sounds.h"
#include "sim/rounds.h"
#include "tests/log_catch.h"
#include "tests/session_fixture.h"

namespace qm::sound_drain_test {
namespace {

// Nanoseconds per millisecond, since now_ns_ counts nanoseconds; 100 * MS is the 0.1 s that
// drain() passes as its frame time.
constexpr uint64_t MS = 1'000'000;

// Each test gets a full App on the dummy audio driver, with client cvars registered and a session
// running on sound_yard.map. SetUp's order matters: the driver is chosen before ui_sounds_start
// opens the mixer stream, and the commands exist before session_start takes them.
class SoundDrain : public test::SessionFixture {
 protected:
  void SetUp() override {
    SessionFixture::SetUp();
    if (!ready()) GTEST_SKIP() << skip_reason();
    audio_driver_use("dummy");
    app_ = std::make_unique<App>();
    command_system_init(app_->commands);
    app_->cvars = register_client_cvars(app_->commands);
    ui_sounds_start(app_->sounds, resource_dir() + "ui/sounds/");
    ASSERT_NE(app_->sounds.mixer.stream, nullptr);
    // The device stops pulling, so voices hold still while a test looks.
    SDL_PauseAudioStreamDevice(app_->sounds.mixer.stream);
    MapEntry entry;
    entry.path = test_map("sound_yard.map");
    entry.name = "sound_yard";
    std::string reason;
    app_->session = session_start(entry, app_->commands, renderer(), props_, now_ns_, &reason);
    ASSERT_TRUE(app_->session) << reason;
  }
  // app_ is null when SetUp skipped before creating it. The session is dropped before the sound
  // system stops, and audio_hints_reset clears the dummy driver choice so later tests don't
  // inherit it.
  void TearDown() override {
    if (app_) {
      app_->session.reset();
      ui_sounds_stop(app_->sounds);
      app_.reset();
    }
    audio_hints_reset();
    SessionFixture::TearDown();
  }

  App& app() { return *app_; }
  GameSession& s() { return *app_->session; }
  void set(const std::string& line) { command_execute(app_->commands, line); }
  // The voice sounding on a key, or null.
  const MixerVoice* voice(uint32_t key) const {
    for (const MixerVoice& v : app_->sounds.mixer.core.voices) {
      if (v.clip >= 0 && v.key == key) return &v;
    }
    return nullptr;
  }
  // The voice of a two-dimensional id: on its group's key, playing its clip.
  const MixerVoice* sounding(int id) const {
    const MixerVoice* v = voice(ui_sound_key(id));
    return v && v->clip == app_->sounds.clip_of[static_cast<size_t>(id)] ? v : nullptr;
  }
  bool fading(const MixerVoice* v) const { return v && v->fade_left > 0.0f; }
  void drain() { sound_drain(app(), 0.1f, now_ns_); }

  std::unique_ptr<App> app_;
};

// The clip gain for footsteps id 84 follows the cvar only when its value changes: after the gain
// is set to 0.9 by hand, writing 0.3 again is no change, so 0.9 stays.
TEST_F(SoundDrain, CategoryVolumesArePushedOncePerRealChange) {
  const int step = app().sounds.clip_of[84];
  ASSERT_GE(step, 0);
  const auto gain = [&] { return app().sounds.mixer.core.clips[static_cast<size_t>(step)].gain; };
  const float loaded = gain();
  apply_sound_levels(app());
  EXPECT_EQ(gain(), loaded);  // nothing was changed yet
  set("snd_vol_footsteps 0.3");
  apply_sound_levels(app());
  EXPECT_FLOAT_EQ(gain(), 0.3f);
  mixer_clip_gain(app().sounds.mixer, step, 0.9f);
  set("snd_vol_footsteps 0.3");  // the same value is no change
  apply_sound_levels(app());
  EXPECT_FLOAT_EQ(gain(), 0.9f);
}

// One drain plays every hand-off at once: buy sound 2 gives 155, spawning gives 3, chat gives 241
// at 0.5 × 0.4 = 0.2, the cue goes on the placed key, and a last-troll line plays.
TEST_F(SoundDrain, TheHandOffPlaysWithItsGainsAndKeys) {
  set("volume 0.5");
  set("snd_chat_volume 0.4");
  s().buy_sound = 2;
  s().spawn_sound = true;
  s().chat_sound = true;
  s().server.rounds.phase = ROUND_PHASE_CHASE;
  s().last_troll = true;
  s().last_troll_due = now_ns_;
  cue(s(), now_ns_, 165, 9, CUE_AT_POINT, Vec3{100.0f, 0.0f, 50.0f}, 0, 1.0f, 0.0f, false);
  drain();
  const MixerVoice* refused = sounding(155);
  ASSERT_NE(refused, nullptr);
  EXPECT_FLOAT_EQ(refused->target_left, 0.8f * 0.5f);  // snd_ui_volume x snd_buy_error_volume
  ASSERT_NE(sounding(3), nullptr);
  EXPECT_FLOAT_EQ(sounding(3)->target_left, 0.5f);
  ASSERT_NE(sounding(241), nullptr);
  EXPECT_FLOAT_EQ(sounding(241)->target_left, 0.5f * 0.4f);
  const MixerVoice* placed = voice(PLACED_CUE_KEY);
  ASSERT_NE(placed, nullptr);
  EXPECT_EQ(placed->clip, app().sounds.clip_of[165]);
  bool last_troll = false;
  // The last-troll line is one of ids 16 to 19, so any of the four sounding passes.
  for (int id = 16; id < 20; ++id) last_troll |= sounding(id) != nullptr;
  EXPECT_TRUE(last_troll);

  // Buy sound 1 plays id 154 instead, at 0.8.
  s().buy_sound = 1;
  drain();
  ASSERT_NE(sounding(154), nullptr);
  EXPECT_FLOAT_EQ(sounding(154)->target_left, 0.8f);
}

// With own jump calls switched off, a call on the player's own jump plays nothing, while the same
// call for someone else plays 227 at 0.5.
TEST_F(SoundDrain, JumpCallsByWhoseJumpAndTheRoundVoices) {
  set("volume 1");
  set("snd_announce_my_jumps 0");
  set("snd_announce_other_jumps 1");
  s().jump_call = 3;
  s().jump_call_own = true;
  drain();
  EXPECT_EQ(sounding(227), nullptr);  // the player's own jumps are switched off
  s().jump_call = 3;
  s().jump_call_own = false;
  drain();
  ASSERT_NE(sounding(227), nullptr);
  EXPECT_FLOAT_EQ(sounding(227)->target_left, 0.5f);

  // A Troll's round-start line, from its side's voices.
  s().server.player_team = TEAM_TROLLS;
  s().server.rounds.phase = ROUND_PHASE_FREEZE;
  s().round_voice_pending = true;
  s().troll_voice_due = now_ns_;
  drain();
  // Any of the lines may be picked, so the check asks only that one sounds and that the pending
  // flag is cleared.
  bool said = false;
  for (int id = 4; id <= 9; ++id) said |= sounding(id) != nullptr;  // the Trolls' lines
  EXPECT_TRUE(said);
  EXPECT_FALSE(s().round_voice_pending);
}

// time_left 10 plays 243 and 30 plays 242. With kill calls off, the streak stays silent and the
// warning plays on. With kill calls on, streak id 182 plays and the warning fades.
TEST_F(SoundDrain, AnnouncementsCutTheTimeWarningUnlessSwitchedOff) {
  set("volume 1");
  RoundSounds rs;
  rs.time_left = 10;
  sound_drain_round(app(), rs, 1.0f);
  EXPECT_NE(sounding(243), nullptr);  // any count but 30
  rs.time_left = 30;
  sound_drain_round(app(), rs, 1.0f);
  ASSERT_NE(sounding(242), nullptr);
  EXPECT_FLOAT_EQ(sounding(242)->target_left, 0.5f * 0.5f);  // announcer x snd_time_left_volume

  set("snd_announce_kills 0");
  s().kill_streak = 2;
  drain();
  EXPECT_FALSE(fading(sounding(242)));
  EXPECT_EQ(sounding(182), nullptr);

  set("snd_announce_kills 1");
  s().kill_streak = 2;
  drain();
  EXPECT_TRUE(fading(sounding(242)));
  ASSERT_NE(sounding(182), nullptr);
  EXPECT_FLOAT_EQ(sounding(182)->target_left, 0.5f);  // snd_streak_volume
  // No warning while a streak call (its group is 180's) sounds.
  sound_drain_round(app(), rs, 1.0f);
  // The warning was not restarted: 242 is still the fading voice.
  EXPECT_TRUE(fading(sounding(242)));

  // The hunt call 195 has to be sounding first for the dropped warning below to be tested.
  RoundSounds hunt;
  hunt.hunt = true;
  sound_drain_round(app(), hunt, 1.0f);
  EXPECT_NE(sounding(195), nullptr);
  rs.time_left = 10;
  sound_drain_round(app(), rs, 1.0f);
  EXPECT_EQ(sounding(243), nullptr);  // dropped while the hunt call sounds
}

// The winner is drained first, so 197 holds group 8's key, and the game-over pass then puts 200 on
// that key. Countdown voice and ticks start 0.7 s and 0.2 s in, read back as sample positions
// within one sample of 0.7 × MIX_RATE and 0.2 × MIX_RATE.
TEST_F(SoundDrain, TheRoundsSoundsInTheirOrder) {
  RoundSounds rs;
  rs.countdown_voice = true;
  rs.voice_offset = 0.7f;
  rs.countdown_ticks = true;
  rs.ticks_offset = 0.2f;
  rs.winner = 197;
  RoundSounds winner;
  winner.winner = 197;
  sound_drain_round(app(), winner, 1.0f);
  EXPECT_NE(sounding(197), nullptr);
  rs.game_over = true;
  sound_drain_round(app(), rs, 1.0f);
  ASSERT_NE(sounding(193), nullptr);
  EXPECT_NEAR(sounding(193)->pos, 0.7 * MIX_RATE, 1.0);
  ASSERT_NE(sounding(194), nullptr);
  EXPECT_NEAR(sounding(194)->pos, 0.2 * MIX_RATE, 1.0);
  EXPECT_NE(sounding(200), nullptr);  // in the winner's group: the later one stays
  ASSERT_NE(sounding(201), nullptr);
  EXPECT_FLOAT_EQ(sounding(201)->target_left, 1.0f * 0.6f);  // snd_music_volume
  // The stop flags don't cut the countdown voice, the ticks or the music dead; each is left
  // fading.
  RoundSounds stop;
  stop.countdown_stop = true;
  stop.music_stop = true;
  sound_drain_round(app(), stop, 1.0f);
  EXPECT_TRUE(fading(sounding(193)));
  EXPECT_TRUE(fading(sounding(194)));
  EXPECT_TRUE(fading(sounding(201)));
}

// The ear faces +x, with right along -y. When both stings are asked for, the round's sting wins.
// An edge gain of 0.0005 starts no edge voice while 0.002 does.
TEST_F(SoundDrain, TheHexStingsBorderAndDuck) {
  SoundListener ear;
  ear.forward = Vec3{1.0f, 0.0f, 0.0f};
  ear.right = Vec3{0.0f, -1.0f, 0.0f};
  const SpatialVars spatial;
  HexSoundCues hex;
  hex.round_sting = true;
  hex.spread_sting = true;
  hex.edge = Vec3{100.0f, 0.0f, 0.0f};
  hex.edge_gain = 0.0005f;
  hex.level = 1.0f;
  const float duck = sound_drain_hex(app(), hex, ear, spatial, 1.0f);
  EXPECT_NE(sounding(352), nullptr);
  EXPECT_EQ(sounding(353), nullptr);  // the round's sting wins
  EXPECT_EQ(voice(HEX_EDGE_KEY), nullptr);
  EXPECT_NE(voice(HEX_AMBIENCE_KEY), nullptr);
  EXPECT_EQ(duck, 0.0f);  // snd_hex_amb_duck 1 at level 1

  AmbienceCues cues;
  cues.levels.fill(1.0f);
  cues.bird = 0;
  cues.thunder = 1;
  cues.winter_call = 2;
  // With the duck at 0, no ambience layer (keys 0xE0000000 to 0xE000000B) or thunder clip 301 to
  // 305 sounds, yet the thunder cue still sets lightning_ns.
  sound_drain_ambience(app(), s(), cues, duck, now_ns_);
  for (uint32_t k = 0; k <= 0xB; ++k) EXPECT_EQ(voice(0xE0000000u + k), nullptr) << k;
  for (int id = 301; id <= 305; ++id) EXPECT_EQ(sounding(id), nullptr) << id;
  EXPECT_EQ(s().lightning_ns, now_ns_);  // the sky still flashes

  hex.round_sting = false;
  hex.edge_gain = 0.002f;
  hex.level = 0.0f;
  sound_drain_hex(app(), hex, ear, spatial, 1.0f);
  const MixerVoice* edge = voice(HEX_EDGE_KEY);
  ASSERT_NE(edge, nullptr);
  EXPECT_EQ(edge->clip, app().sounds.clip_of[HEX_EDGE_SOUND]);
  EXPECT_GT(edge->target_left + edge->target_right, 0.0f);
  // At a duck of 0.6, the first ambience layer and the bird sound again.
  sound_drain_ambience(app(), s(), cues, 0.6f, now_ns_);
  EXPECT_NE(voice(AMBIENCE_LAYERS[0].key), nullptr);
  EXPECT_NE(voice(AMBIENCE_BIRD_KEY), nullptr);
}

// Twenty 0.1 s frames, two seconds in all, get the forest layer sounding and steady before the
// session ends; the fade is expected only after the end_frame that follows the sessionless drain.
TEST_F(SoundDrain, LeavingTheMapLetsEveryHeldLoopFade) {
  for (int frame = 0; frame < 20; ++frame) {
    now_ns_ += 100 * MS;
    ui_sounds_end_frame(app().sounds, 0.1f);
    drain();
  }
  const MixerVoice* forest = voice(AMBIENCE_LAYERS[0].key);
  ASSERT_NE(forest, nullptr);
  EXPECT_FALSE(fading(forest));
  app().session.reset();
  ui_sounds_end_frame(app().sounds, 0.1f);
  drain();  // nothing without a session
  ui_sounds_end_frame(app().sounds, 0.1f);
  EXPECT_TRUE(fading(voice(AMBIENCE_LAYERS[0].key)));
}

}  // namespace
}  // namespace qm::sound_drain_test
