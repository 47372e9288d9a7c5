// test labels: threads
#include "audio/menu_music.h"

#include <gtest/gtest.h>

#include <SDL3/SDL.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "core/platform.h"
#include "log_catch.h"
#include "tests/wait_for.h"

namespace qm::menu_music_test {
namespace {

// A track of `frames` stereo frames whose left sample tells the frame number,
// on a stream that no device pulls: the test hands it over by calling the
// callback itself.
struct TestTrack {
  MenuMusic music;
  SDL_AudioStream* stream = nullptr;

  explicit TestTrack(uint64_t frames) {
    const SDL_AudioSpec spec = {SDL_AUDIO_S16LE, 2, 44100};
    stream = SDL_CreateAudioStream(&spec, &spec);
    music.stream = stream;
    music.channels = 2;
    music.frames = frames;
    for (uint64_t i = 0; i < frames; ++i) {
      music.samples.push_back(static_cast<int16_t>(i));
      music.samples.push_back(0);
    }
  }
  ~TestTrack() { SDL_DestroyAudioStream(stream); }

  // Asks for `bytes` and returns the frame numbers handed over.
  std::vector<int> feed(int bytes) {
    SDL_ClearAudioStream(stream);
    feed_music(&music, stream, bytes, bytes);
    std::vector<int16_t> got(static_cast<size_t>(SDL_GetAudioStreamQueued(stream)) / 2);
    SDL_GetAudioStreamData(stream, got.data(), static_cast<int>(got.size() * 2));
    std::vector<int> frames;
    for (size_t i = 0; i < got.size(); i += 2) frames.push_back(got[i]);
    return frames;
  }
};

TEST(MenuMusic, FeedsWholeFramesOnceThroughWithoutLooping) {
  TestTrack t(10);
  t.music.restart.store(true);
  EXPECT_EQ(t.feed(1), (std::vector<int>{0})) << "a byte asks for a whole frame";
  EXPECT_EQ(t.feed(9), (std::vector<int>{1, 2, 3})) << "rounded up to frames";
  EXPECT_EQ(t.feed(0), (std::vector<int>{}));
  EXPECT_EQ(t.feed(-8), (std::vector<int>{}));
  EXPECT_EQ(t.feed(400), (std::vector<int>{4, 5, 6, 7, 8, 9})) << "only what is left";
  EXPECT_EQ(t.feed(400), (std::vector<int>{})) << "the end of the track is silence, no loop";
  EXPECT_EQ(t.music.pos, 10u);
  t.music.restart.store(true);
  EXPECT_EQ(t.feed(8), (std::vector<int>{0, 1})) << "a restart begins again";
  EXPECT_FALSE(t.music.restart.load());
}

TEST(MenuMusic, GainMovesByTheFadeStepAndThePauseComesAtZero) {
  TestTrack t(1000);
  MenuMusic& m = t.music;
  struct Step {
    bool wanted;
    float level, fade, frame;
    float gain;
    bool playing;
  };
  // A rise from silence, a fade to a game and back up before it reached 0,
  // then all the way down, and up again.
  const Step steps[] = {
      {true, 0.8f, 1.0f, 0.25f, 0.25f, true},
      {true, 0.8f, 1.0f, 0.25f, 0.5f, true},
      {true, 0.8f, 1.0f, 0.5f, 0.8f, true},   // stops at the level
      {true, 1.5f, 1.0f, 0.1f, 0.9f, true},   // levels clamp to 1
      {false, 0.8f, 1.0f, 0.5f, 0.4f, true},  // a game: fading out
      {true, 0.8f, 1.0f, 0.2f, 0.6f, true},   // back while still playing: no restart asked
      {true, 0.8f, 1.0f, -1.0f, 0.6f, true},  // a negative frame time: no step
      {false, 0.0f, 0.0f, 0.0f, 0.0f, false},  // a fade of 0: at once, and paused
      {true, NAN, 1.0f, 0.5f, 0.0f, false},   // a level that is no number is silence
      {true, 0.5f, -2.0f, 0.1f, 0.5f, true},  // a fade below 0: at once
  };
  int i = 0;
  for (const Step& s : steps) {
    if (i == 5 || i == 9) m.restart.store(false);  // as if the device had taken it
    menu_music_update(m, s.wanted, s.level, s.fade, s.frame);
    EXPECT_NEAR(m.gain, s.gain, 1e-6f) << "step " << i;
    EXPECT_NEAR(SDL_GetAudioStreamGain(t.stream), s.gain, 1e-6f) << "step " << i;
    EXPECT_EQ(m.playing, s.playing) << "step " << i;
    if (i == 5) {
      EXPECT_FALSE(m.restart.load()) << "a rise during the fade continues the track";
    }
    if (i == 9) {
      EXPECT_TRUE(m.restart.load()) << "a rise from silence starts over";
    }
    ++i;
  }
}

TEST(MenuMusic, WithoutAStreamUpdatesDoNothing) {
  MenuMusic m;
  menu_music_update(m, true, 1.0f, 0.0f, 0.1f);
  EXPECT_EQ(m.gain, 0.0f);
  EXPECT_FALSE(m.playing);
  EXPECT_FALSE(m.restart.load());
  menu_music_stop(m);
}

// --- on a device ----------------------------------------------------------------

class MenuMusicDevice : public ::testing::Test {
 protected:
  void SetUp() override {
    log_catch_start(log_);
    audio_driver_use("dummy");
  }
  void TearDown() override {
    menu_music_stop(music_);
    log_catch_stop(log_);
    audio_hints_reset();
  }

  MenuMusic music_;
  LogCatch log_;
};

std::string track() { return resource_dir() + "ui/menu/music.mp3"; }

TEST_F(MenuMusicDevice, PlaysTheGeneratedTrackFromTheStart) {
  ASSERT_TRUE(menu_music_start(music_, track())) << (log_.lines.empty() ? "" : log_.lines[0]);
  EXPECT_TRUE(log_.lines.empty());
  ASSERT_NE(music_.stream, nullptr);
  EXPECT_EQ(music_.channels, 2);
  // About a minute of the track's own rate.
  EXPECT_GT(music_.frames, 50u * 44100u);
  EXPECT_LT(music_.frames, 75u * 44100u);
  EXPECT_EQ(music_.gain, 0.0f);
  EXPECT_FALSE(music_.playing);
  EXPECT_EQ(SDL_GetAudioStreamGain(music_.stream), 0.0f);
  SDL_AudioSpec spec{};
  ASSERT_TRUE(SDL_GetAudioStreamFormat(music_.stream, &spec, nullptr));
  EXPECT_EQ(spec.freq, 44100) << "the track's own format, never resampled by us";
  EXPECT_EQ(spec.channels, 2);

  menu_music_update(music_, true, 1.0f, 0.5f, 0.1f);
  EXPECT_TRUE(music_.playing);
  // The device pulls the track from its beginning.
  EXPECT_TRUE(test::wait_for(test::WAIT_SECONDS, [&] { return !music_.restart.load(); }))
      << "the device never took the restart";
  menu_music_update(music_, false, 1.0f, 0.0f, 0.1f);
  EXPECT_FALSE(music_.playing);

  menu_music_stop(music_);
  EXPECT_EQ(music_.stream, nullptr);
  EXPECT_EQ(music_.frames, 0u);
  EXPECT_TRUE(music_.samples.empty());
  EXPECT_EQ(SDL_WasInit(SDL_INIT_AUDIO), 0u) << "the audio it began is stopped";
}

TEST_F(MenuMusicDevice, EachStartFailureLogsItsLineAndLeavesSilence) {
  const std::string corrupt = user_dir() + "not_music.mp3";
  FILE* f = std::fopen(corrupt.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fputs("la la la, but only in writing", f);
  std::fclose(f);
  const std::string missing = user_dir() + "no_such_music.mp3";
  struct Case {
    const char* name;
    std::string path;
    const char* driver;
    const char* disk_file;
    std::string line;  // the line starts with this
  };
  const Case cases[] = {
      {"missing", missing, "dummy", nullptr, "QM-SND-01 the menu music (" + missing + ") didn't load: "},
      {"not MP3", corrupt, "dummy", nullptr,
       "QM-SND-01 the menu music (" + corrupt + ") didn't decode as MP3 (the menus stay silent)"},
      {"no subsystem", track(), "no_such_driver", nullptr, "QM-SND-01 no audio subsystem for the menu music ("},
      {"no device", track(), "disk", "/nonexistent-folder/music.raw", "QM-SND-01 no audio device for the menu music ("},
  };
  for (const Case& c : cases) {
    log_.lines.clear();
    audio_driver_use(c.driver);
    if (c.disk_file != nullptr) SDL_SetHint(SDL_HINT_AUDIO_DISK_OUTPUT_FILE, c.disk_file);
    EXPECT_FALSE(menu_music_start(music_, c.path)) << c.name;
    ASSERT_EQ(log_.lines.size(), 1u) << c.name;
    EXPECT_EQ(log_.lines[0].rfind(c.line, 0), 0u) << log_.lines[0];
    EXPECT_EQ(music_.stream, nullptr) << c.name;
    EXPECT_TRUE(music_.samples.empty()) << c.name;
    EXPECT_EQ(music_.frames, 0u) << c.name;
    EXPECT_EQ(SDL_WasInit(SDL_INIT_AUDIO), 0u) << c.name;
    menu_music_update(music_, true, 1.0f, 0.0f, 0.1f);
    EXPECT_FALSE(music_.playing) << c.name;
  }
  std::remove(corrupt.c_str());
}

}  // namespace
}  // namespace qm::menu_music_test
