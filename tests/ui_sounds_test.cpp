// test labels: threads
#include "audio/ui_sounds.h"

#include <gtest/gtest.h>

#include <SDL3/SDL.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "audio/mp3_decode.h"
#include "core/platform.h"
#include "log_catch.h"
#include "tests/test_support.h"

namespace qm::ui_sounds_test {
namespace {

// --- clip preparation on crafted buffers ------------------------------------------

TEST(ClipTrim, LeadAndLoopTail) {
  struct Case {
    const char* name;
    int channels, rate;
    uint64_t frames;
    std::vector<std::pair<uint64_t, int16_t>> loud;  // sample index, value; the rest is 0
    bool loop;
    uint64_t start, end;
  };
  const Case cases[] = {
      {"loud within 2 ms", 1, 48000, 2000, {{50, 5000}}, false, 0, 2000},
      {"loud at exactly 2 ms", 1, 48000, 2000, {{96, 5000}}, false, 0, 2000},
      {"loud just past 2 ms", 1, 48000, 2000, {{97, 5000}}, false, 1, 2000},
      {"late onset", 1, 48000, 2000, {{1000, -5000}}, false, 904, 2000},
      {"stereo, right side first", 2, 22050, 500, {{201, 300}}, false, 56, 500},
      {"100 is not loud, -101 is", 1, 48000, 2000, {{10, 100}, {20, -100}, {600, -101}}, false, 504, 2000},
      {"silent throughout", 2, 44100, 300, {{5, 100}, {400, -100}}, true, 0, 300},
      {"loop tail", 1, 48000, 2000, {{0, 4000}, {1500, 4000}}, true, 0, 1501},
      {"loop tail, stereo left", 2, 48000, 1000, {{0, 4000}, {2 * 700, 4000}}, true, 0, 701},
      {"loop tail, stereo right", 2, 48000, 1000, {{0, 4000}, {2 * 700 + 1, 4000}}, true, 0, 701},
      {"one-shot keeps its tail", 1, 48000, 2000, {{0, 4000}, {1500, 4000}}, false, 0, 2000},
      {"both ends", 1, 48000, 3000, {{500, 4000}, {1000, 4000}}, true, 404, 1001},
  };
  for (const Case& c : cases) {
    std::vector<int16_t> samples(c.frames * c.channels, 0);
    for (const auto& [index, value] : c.loud) {
      if (index < samples.size()) samples[index] = value;
    }
    const ClipRange r = clip_trim(samples.data(), c.frames, c.channels, c.rate, c.loop);
    EXPECT_EQ(r.start, c.start) << c.name;
    EXPECT_EQ(r.end, c.end) << c.name;
  }
  EXPECT_TRUE(sound_trims_tail(299));
  EXPECT_TRUE(sound_trims_tail(357));
  EXPECT_FALSE(sound_trims_tail(118)) << "seamless already";
  EXPECT_FALSE(sound_trims_tail(301));
}

TEST(ClipLoudness, LoudestFiftyMillisecondsAsMeanPower) {
  const double half = 20.0 * std::log10(0.5);  // a flat 16384, -6.02 dB
  struct Case {
    const char* name;
    int channels, rate;
    uint64_t frames, burst_at, burst_frames;
    int16_t level;
    int burst_channel;  // -1: every channel
    double db;
  };
  const Case cases[] = {
      {"flat", 1, 48000, 10000, 0, 10000, 16384, -1, half},
      {"a whole window", 1, 48000, 10000, 3000, 2400, 16384, -1, half},
      {"half a window, late", 1, 48000, 10000, 5000, 1200, 16384, -1, half - 3.0103},
      // Early windows are averaged over the frames so far, so a short burst
      // at the very start reads as loud as a long one.
      {"half a window, first", 1, 48000, 10000, 0, 1200, 16384, -1, half},
      {"one side of two", 2, 48000, 5000, 0, 5000, 16384, 0, half - 3.0103},
      {"full scale", 1, 22050, 3000, 0, 3000, -32768, -1, 0.0},
      {"a 1-frame window below rate 40", 1, 20, 100, 50, 1, 16384, -1, half},
      {"silence", 2, 48000, 1000, 0, 0, 0, -1, -120.0},
      {"no frames", 1, 48000, 0, 0, 0, 0, -1, -120.0},
  };
  for (const Case& c : cases) {
    std::vector<int16_t> s(c.frames * c.channels, 0);
    for (uint64_t f = c.burst_at; f < c.burst_at + c.burst_frames && f < c.frames; ++f) {
      for (int ch = 0; ch < c.channels; ++ch) {
        if (c.burst_channel < 0 || c.burst_channel == ch) s[f * c.channels + ch] = c.level;
      }
    }
    EXPECT_NEAR(clip_loudness_db(s.data(), c.frames, c.channels, c.rate), c.db, 0.01) << c.name;
  }
}

TEST(ClipPeak, LargestMagnitude) {
  const std::vector<int16_t> full = {0, -32768, 5};
  const std::vector<int16_t> half = {16384, -100};
  const std::vector<int16_t> zero = {0, 0, 0, 0};
  EXPECT_NEAR(clip_peak_db(full.data(), 3, 1), 0.0, 1e-9);
  EXPECT_NEAR(clip_peak_db(half.data(), 1, 2), -6.0206, 1e-3);
  EXPECT_EQ(clip_peak_db(zero.data(), 2, 2), -120.0);
  EXPECT_EQ(clip_peak_db(half.data(), 0, 2), -120.0);
}

TEST(NormalizeGain, TargetUnlessThePeakPassesTheCeiling) {
  struct Case {
    const char* name;
    double loudness, peak, target;
    double gain_db;  // 0 for a gain of exactly 1
  };
  const Case cases[] = {
      {"a loud footstep comes down", -20.0, -3.0, -27.0, -7.0},
      {"a quiet one goes up only to the ceiling", -40.0, -5.0, -27.0, 4.0},
      {"a quiet one with headroom reaches the target", -40.0, -20.0, -27.0, 13.0},
      {"silence keeps gain 1", -119.0, -120.0, -27.0, 0.0},
      {"just above silence is evened out", -118.0, -100.0, -27.0, 91.0},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(normalize_gain(c.loudness, c.peak, c.target, -1.0) / std::pow(10.0, c.gain_db / 20.0), 1.0, 1e-6)
        << c.name;
  }
}

TEST(ApplyGain, RoundsHalvesAwayAndSaturates) {
  struct Case {
    int16_t in;
    float gain;
    int16_t out;
  };
  const Case cases[] = {{3, 0.5f, 2},         {-3, 0.5f, -2},       {1, 0.4999f, 0},      {100, 1.0f, 100},
                        {32767, 2.0f, 32767}, {-32768, 2.0f, -32768}, {-32768, -1.0f, 32767}, {1000, 0.0f, 0},
                        {1000, NAN, 0}};
  for (const Case& c : cases) {
    int16_t s = c.in;
    apply_gain(&s, 1, c.gain);
    EXPECT_EQ(s, c.out) << c.in << " x " << c.gain;
  }
}

// --- on a device, with the generated sounds ------------------------------------------

std::string sounds_folder() { return resource_dir() + "ui/sounds/"; }

class UiSoundsDevice : public ::testing::Test {
 protected:
  void SetUp() override {
    log_catch_start(log_);
    audio_driver_use("dummy");
  }
  void TearDown() override {
    ui_sounds_stop(sounds_);
    log_catch_stop(log_);
    audio_hints_reset();
  }
  std::vector<std::string> sound_lines() const {
    std::vector<std::string> out;
    for (const std::string& line : log_.lines) {
      if (line.rfind("QM-SND", 0) == 0) out.push_back(line);
    }
    return out;
  }
  // The device stops pulling, so voices hold still while a test looks at them.
  void pause() { SDL_PauseAudioStreamDevice(sounds_.mixer.stream); }
  const MixerVoice* voice_of(uint32_t key) const {
    for (const MixerVoice& v : sounds_.mixer.core.voices) {
      if (v.clip >= 0 && v.key == key) return &v;
    }
    return nullptr;
  }
  int active() const {
    int n = 0;
    for (const MixerVoice& v : sounds_.mixer.core.voices) n += v.clip >= 0;
    return n;
  }

  UiSounds sounds_;
  LogCatch log_;
};

Pcm16 decode_file(const std::string& path) {
  Pcm16 pcm;
  size_t size = 0;
  void* bytes = SDL_LoadFile(path.c_str(), &size);
  std::string err;
  if (bytes != nullptr) mp3_decode(static_cast<const uint8_t*>(bytes), size, &pcm, &err);
  SDL_free(bytes);
  return pcm;
}

double rms_db(const MixerClip& clip, uint32_t from, uint32_t frames) {
  double sum = 0.0;
  for (uint32_t i = from * 2; i < (from + frames) * 2; ++i) sum += std::pow(clip.samples[i] / 32768.0, 2);
  return 10.0 * std::log10(sum / (frames * 2) + 1e-20);
}

TEST_F(UiSoundsDevice, LoadsEveryGeneratedSound) {
  ui_sounds_start(sounds_, sounds_folder());
  EXPECT_TRUE(sound_lines().empty()) << sound_lines()[0];
  ASSERT_TRUE(sounds_.audio_up);
  ASSERT_NE(sounds_.mixer.stream, nullptr);
  for (int id = 0; id < SOUND_COUNT; ++id) {
    EXPECT_EQ(sounds_.clip_of[id], id) << file_of(id);
    EXPECT_GT(ui_sound_seconds(sounds_, id), 0.0f) << file_of(id);
  }
  const std::vector<MixerClip>& clips = sounds_.mixer.core.clips;

  // Held loops start and end in sound: no encoder delay or padding between repeats.
  for (int id : {82, 83, 106, 113, 118, 119, 120, 265, 266, 295, 297, 299, 300, 306, 307, 308, 354, 357}) {
    const MixerClip& c = clips[sounds_.clip_of[id]];
    EXPECT_GT(rms_db(c, 0, 96), -75.0) << file_of(id) << " starts silent";
    EXPECT_GT(rms_db(c, c.frames - 96, 96), -75.0) << file_of(id) << " ends silent";
  }
  // Trimmed loops end on a sound, while their files end in half a second of
  // silence (these are 48 kHz files, so the clip holds the file's own samples).
  for (int id : {299, 300, 306, 357}) {
    const MixerClip& c = clips[sounds_.clip_of[id]];
    const int16_t* last = c.samples + (c.frames - 1) * 2;
    EXPECT_TRUE(std::abs(last[0]) > 100 || std::abs(last[1]) > 100) << file_of(id);
  }
  // A voice with silence ahead now starts 2 ms before its first sound.
  for (int id : {4, 20, 129, 313}) {
    const MixerClip& c = clips[sounds_.clip_of[id]];
    uint32_t first = 0;
    while (std::abs(c.samples[first * 2]) <= 100) ++first;
    EXPECT_NEAR(first, 96, 24) << file_of(id);
  }
  // The twelve round-start lines all differ in length.
  std::vector<float> lengths;
  for (int id = 4; id <= 15; ++id) lengths.push_back(ui_sound_seconds(sounds_, id));
  std::sort(lengths.begin(), lengths.end());
  EXPECT_EQ(std::adjacent_find(lengths.begin(), lengths.end()), lengths.end());

  // Evened-out groups: each clip carries the gain that brings its file's
  // loudest 50 ms to the group's target (or its peak to -1 dB), and the files
  // were recorded uneven, so the gains differ.
  struct Group {
    int first, last;
    double target;
    float extra;
  };
  const Group groups[] = {{74, 77, -7.0, 1.0f},   {78, 81, -29.0, 1.0f},   {84, 94, -27.0, 1.0f},
                          {203, 211, -7.0, 1.0f}, {267, 294, -14.5, 0.7f}, {358, 360, -18.0, 1.0f}};
  for (const Group& g : groups) {
    double lowest = 0.0, highest = -200.0;
    for (int id = g.first; id <= g.last; ++id) {
      const Pcm16 pcm = decode_file(sounds_folder() + file_of(id));
      ASSERT_GT(pcm.frames, 0u) << file_of(id);
      const double loud = clip_loudness_db(pcm.samples.data(), pcm.frames, pcm.channels, pcm.rate);
      const double peak = clip_peak_db(pcm.samples.data(), pcm.frames, pcm.channels);
      lowest = std::min(lowest, loud);
      highest = std::max(highest, loud);
      const double gain_db = 20.0 * std::log10(normalize_gain(loud, peak, g.target, -1.0) * g.extra);
      const ClipRange r = clip_trim(pcm.samples.data(), pcm.frames, pcm.channels, pcm.rate, false);
      const double kept = clip_loudness_db(pcm.samples.data() + r.start * pcm.channels, r.end - r.start,
                                           pcm.channels, pcm.rate);
      const MixerClip& c = clips[sounds_.clip_of[id]];
      EXPECT_NEAR(clip_loudness_db(c.samples, c.frames, 2, MIX_RATE), kept + gain_db, 0.3) << file_of(id);
    }
    if (g.last - g.first >= 3) {
      EXPECT_GT(highest - lowest, 6.0) << "group from " << file_of(g.first) << " recorded evenly";
    }
  }

  // Category volumes set the clip gains of that category only, clamped.
  ui_sounds_category_gain(sounds_, SOUND_CATEGORY_FOOTSTEPS, 1.5f);
  EXPECT_EQ(clips[sounds_.clip_of[84]].gain, 1.0f);
  ui_sounds_category_gain(sounds_, SOUND_CATEGORY_FOOTSTEPS, -1.0f);
  EXPECT_EQ(clips[sounds_.clip_of[84]].gain, 0.0f);
  EXPECT_EQ(clips[sounds_.clip_of[105]].gain, 0.0f);
  EXPECT_EQ(clips[sounds_.clip_of[83]].gain, 1.0f);
  ui_sounds_category_gain(sounds_, SOUND_CATEGORY_FOOTSTEPS, 0.25f);
  EXPECT_EQ(clips[sounds_.clip_of[94]].gain, 0.25f);
  ui_sounds_category_gain(sounds_, 12, 0.0f);  // no such category
  EXPECT_EQ(clips[sounds_.clip_of[0]].gain, 1.0f);
}

TEST_F(UiSoundsDevice, TheGeneratedSetCoversEveryShapeOfFile) {
  struct Case {
    int id;
    int channels, rate;
    uint64_t frames;  // 0: any length
  };
  // The forest loop is made exactly 7 s long: decoding gives back that many
  // frames, without the encoder's delay and padding.
  const Case cases[] = {
      {4, 1, 22050, 0}, {84, 1, 44100, 0}, {0, 1, 48000, 0}, {301, 2, 44100, 0}, {118, 2, 48000, 7 * 48000}};
  for (const Case& c : cases) {
    size_t size = 0;
    void* bytes = SDL_LoadFile((sounds_folder() + file_of(c.id)).c_str(), &size);
    ASSERT_NE(bytes, nullptr) << file_of(c.id);
    Pcm16 pcm;
    std::string err;
    EXPECT_TRUE(mp3_decode(static_cast<const uint8_t*>(bytes), size, &pcm, &err)) << err;
    SDL_free(bytes);
    EXPECT_EQ(pcm.channels, c.channels) << file_of(c.id);
    EXPECT_EQ(pcm.rate, c.rate) << file_of(c.id);
    if (c.frames != 0) {
      EXPECT_EQ(pcm.frames, c.frames) << file_of(c.id);
    }
  }
}

TEST_F(UiSoundsDevice, AMissingAndACorruptFileStaySilentAlone) {
  namespace fs = std::filesystem;
  const fs::path copy = fs::path(user_dir()) / "ui_sounds_copy";
  std::error_code ec;
  fs::remove_all(copy, ec);
  fs::copy(sounds_folder(), copy, fs::copy_options::recursive, ec);
  ASSERT_FALSE(ec) << ec.message();
  fs::remove(copy / file_of(303));
  {
    FILE* f = std::fopen((copy / file_of(84)).c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("this is no sound at all, just text where a footstep was", f);
    std::fclose(f);
  }
  const std::string folder = copy.string() + "/";
  ui_sounds_start(sounds_, folder);
  const std::vector<std::string> lines = sound_lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "QM-SND-02 the sound " + folder + file_of(84) + " didn't load or decode (it stays silent)");
  EXPECT_EQ(lines[1], "QM-SND-02 the sound " + folder + file_of(303) + " didn't load or decode (it stays silent)");
  for (int id = 0; id < SOUND_COUNT; ++id) {
    if (id == 84 || id == 303) {
      EXPECT_EQ(sounds_.clip_of[id], -1) << id;
      EXPECT_EQ(ui_sound_seconds(sounds_, id), 0.0f);
    } else {
      EXPECT_GE(sounds_.clip_of[id], 0) << id;
    }
  }
  pause();
  // Thunder with a variant missing loops its first variant only.
  ui_sound_hold(sounds_, 301, 5, 0xE0000010u, {1.0f, 1.0f});
  const MixerVoice* thunder = voice_of(0xE0000010u);
  ASSERT_NE(thunder, nullptr);
  EXPECT_EQ(thunder->count, 1);
  EXPECT_EQ(thunder->clip, sounds_.clip_of[301]);
  // The swim strokes are all there: all seven take turns.
  ui_sound_hold(sounds_, 106, 7, 0xE0000011u, {1.0f, 1.0f});
  ASSERT_NE(voice_of(0xE0000011u), nullptr);
  EXPECT_EQ(voice_of(0xE0000011u)->count, 7);
  EXPECT_EQ(voice_of(0xE0000011u)->first, sounds_.clip_of[106]);
  // A hold whose first id is missing plays nothing.
  ui_sound_hold(sounds_, 84, 1, 0xE0000012u, {1.0f, 1.0f});
  EXPECT_EQ(voice_of(0xE0000012u), nullptr);
  ui_sounds_stop(sounds_);
  fs::remove_all(copy, ec);
}

#if defined(__linux__)
// What the system says of this process's thread tid (its "comm", "wchan"),
// without the line's end; empty where it can't be read.
std::string task_said(pid_t tid, const char* what) {
  std::ifstream file("/proc/self/task/" + std::to_string(tid) + "/" + what);
  std::string line;
  std::getline(file, line);
  return line;
}

std::set<pid_t> tasks_now() {
  std::set<pid_t> tasks;
  for (const std::filesystem::directory_entry& e : std::filesystem::directory_iterator("/proc/self/task")) {
    tasks.insert(static_cast<pid_t>(std::stol(e.path().filename().string())));
  }
  return tasks;
}

// A start decodes on as many threads as the processors the game may run on
// (four at most), the starting one included: held to one or two of them, as
// under taskset or a container's CPU set, more would only take turns. Every
// file is a fifo, where each loader waits at its first open for a writer
// that comes only once they are counted. The start makes every helper
// before it opens a file itself, so once the starting thread waits at a
// fifo every helper there will be is a thread of the process; each names
// itself as it starts, and those named as loaders are counted, however
// slowly the machine runs them.
TEST_F(UiSoundsDevice, AsManyLoadersAsProcessorsItMayRunOn) {
  namespace fs = std::filesystem;
  const std::vector<int> cpus = test::cpus_allowed();
  if (cpus.size() < 2) GTEST_SKIP() << "one processor only: nothing to hold the loaders to";
  const fs::path fifos = fs::path(user_dir()) / "ui_sounds_fifos";
  for (const int held : {1, 2}) {
    SCOPED_TRACE("held to " + std::to_string(held));
    std::error_code ec;
    fs::remove_all(fifos, ec);
    for (int id = 0; id < SOUND_COUNT; ++id) {
      const fs::path path = fifos / file_of(id);
      fs::create_directories(path.parent_path());
      ASSERT_TRUE(::mkfifo(path.c_str(), 0600) == 0 || errno == EEXIST) << path;
    }
    const std::set<pid_t> before = tasks_now();
    std::atomic<pid_t> starting{0};
    std::thread start([&] {
      cpu_set_t some{};
      for (int i = 0; i < held; ++i) CPU_SET(cpus[static_cast<size_t>(i)], &some);
      starting.store(static_cast<pid_t>(::syscall(SYS_gettid)), std::memory_order_release);
      if (::sched_setaffinity(0, sizeof some, &some) == 0) ui_sounds_start(sounds_, fifos.string() + "/");
      // What SDL keeps for this thread (its error text), which it frees by
      // itself only for threads it made.
      SDL_CleanupTLS();
    });
    // The starting thread at its first fifo; then each thread made since
    // named by itself, no longer by the name it was made with.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    pid_t tid = 0;
    while (std::chrono::steady_clock::now() < deadline &&
           ((tid = starting.load(std::memory_order_acquire)) == 0 || task_said(tid, "wchan") != "wait_for_partner")) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const std::string made_as = tid != 0 ? task_said(tid, "comm") : std::string();
    size_t loaders = 0;
    std::vector<std::string> unnamed;
    for (;;) {
      loaders = 1;
      unnamed.clear();
      for (const pid_t task : tasks_now()) {
        if (before.count(task) != 0 || task == tid) continue;
        const std::string name = task_said(task, "comm");
        loaders += name == "sound loader";
        if (name == made_as) unnamed.push_back(std::to_string(task));
      }
      if (unnamed.empty() || std::chrono::steady_clock::now() >= deadline) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const bool waited = tid != 0 && task_said(tid, "wchan") == "wait_for_partner";
    // Every fifo gets a writer (one opened for reading and writing never
    // waits), so no loader waits for ever, and the files go, so the loaders
    // end at once once let go.
    std::vector<int> writers(SOUND_COUNT, -1);
    for (int id = 0; id < SOUND_COUNT; ++id) {
      writers[id] = ::open((fifos / file_of(id)).c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    }
    fs::remove_all(fifos, ec);
    for (const int fd : writers) {
      if (fd >= 0) ::close(fd);
    }
    start.join();
    ui_sounds_stop(sounds_);
    ASSERT_TRUE(waited) << "the starting thread never waited at a fifo";
    EXPECT_EQ(unnamed, std::vector<std::string>{}) << "threads that never named themselves";
    EXPECT_EQ(loaders, static_cast<size_t>(held));
  }
}
#endif

TEST_F(UiSoundsDevice, ArgumentRulesOfThePlayingFunctions) {
  ui_sounds_start(sounds_, sounds_folder());
  pause();
  const uint32_t click = 0xF0000000u, menu = 0xF0000001u, warn = 0xF000000Cu, other = 0xF0000003u;

  // Ids outside 0..360 and gains of 0 or below (or no number) play nothing.
  for (int id : {-1, 361}) ui_sound_play(sounds_, id, 1.0f);
  for (float gain : {0.0f, -1.0f, NAN}) ui_sound_play(sounds_, 4, gain);
  EXPECT_EQ(active(), 0);
  ui_sound_play(sounds_, 4, 1.5f);
  ASSERT_NE(voice_of(other), nullptr);
  EXPECT_EQ(voice_of(other)->gain_left, 1.0f) << "clamped to 1";

  // Offsets: negative or no number start at 0; past the end stop the group.
  struct Offset {
    float seconds;
    uint32_t pos;
  };
  for (const Offset& o : {Offset{-1.0f, 0}, Offset{NAN, 0}, Offset{0.5f, 24000}, Offset{INFINITY, 0}}) {
    ui_sound_play_from(sounds_, 118, 0.5f, o.seconds);
    ASSERT_NE(voice_of(other), nullptr) << o.seconds;
    EXPECT_EQ(voice_of(other)->pos, o.pos) << o.seconds;
  }
  ui_sound_play_from(sounds_, 118, 0.5f, 1000.0f);
  EXPECT_EQ(voice_of(other), nullptr) << "past the end: the group falls silent";

  // One group: the 10-second warning replaces the 30-second one. Other groups stay.
  ui_sound_play(sounds_, 0, 1.0f);
  ui_sound_play(sounds_, 1, 1.0f);
  ui_sound_play(sounds_, 242, 1.0f);
  ui_sound_play(sounds_, 243, 1.0f);
  ASSERT_NE(voice_of(warn), nullptr);
  EXPECT_EQ(voice_of(warn)->clip, sounds_.clip_of[243]);
  EXPECT_NE(voice_of(click), nullptr);
  EXPECT_NE(voice_of(menu), nullptr);
  EXPECT_EQ(active(), 3);
  EXPECT_TRUE(ui_sound_busy(sounds_, 242)) << "its group sounds";
  EXPECT_FALSE(ui_sound_busy(sounds_, 5));
  EXPECT_FALSE(ui_sound_busy(sounds_, -1));

  // Emit: positional gains go through unclamped; a sum of 0 or below plays nothing.
  ui_sound_emit(sounds_, 84, 1000, {1.4f, 0.2f});
  ASSERT_NE(voice_of(1000), nullptr);
  EXPECT_EQ(voice_of(1000)->gain_left, 1.4f);
  for (StereoGain g : {StereoGain{0.0f, 0.0f}, StereoGain{0.5f, -0.5f}, StereoGain{NAN, 1.0f}}) {
    ui_sound_emit(sounds_, 84, 1001, g);
  }
  ui_sound_emit(sounds_, 361, 1001, {1.0f, 1.0f});
  ui_sound_emit(sounds_, -1, 1001, {1.0f, 1.0f});
  EXPECT_EQ(voice_of(1001), nullptr);

  // Holds out of range do nothing, counts below 1 included.
  struct Hold {
    int first, count;
  };
  for (const Hold& h : {Hold{-1, 1}, Hold{360, 2}, Hold{106, 0}, Hold{106, -3}, Hold{0, INT32_MAX}}) {
    ui_sound_hold(sounds_, h.first, h.count, 1002, {1.0f, 1.0f});
    EXPECT_EQ(voice_of(1002), nullptr) << h.first << "+" << h.count;
  }
  ui_sound_hold(sounds_, 360, 1, 1002, {1.0f, 1.0f});
  EXPECT_NE(voice_of(1002), nullptr);

  // Move and fade by key; stop by id fades its group.
  ui_sound_move(sounds_, 1000, {0.3f, 0.4f});
  EXPECT_EQ(voice_of(1000)->target_right, 0.4f);
  ui_sound_fade(sounds_, 1000, 0.2f);
  EXPECT_GT(voice_of(1000)->fade_left, 0.0f);
  ui_sound_stop(sounds_, 243, 0.1f);
  EXPECT_FALSE(ui_sound_busy(sounds_, 243));
  ui_sound_stop(sounds_, -4, 0.1f);

  // Leaving a game silences everything but the click and the menu sounds.
  ui_sound_play(sounds_, 4, 1.0f);
  ui_sounds_silence_game(sounds_, 0.5f);
  EXPECT_TRUE(ui_sound_busy(sounds_, 0));
  EXPECT_TRUE(ui_sound_busy(sounds_, 2));
  EXPECT_FALSE(ui_sound_busy(sounds_, 4));
  EXPECT_FALSE(mixer_playing(sounds_.mixer, 1002));

  // A loop not held since the last end of frame fades out.
  ui_sound_hold(sounds_, 118, 1, 1003, {1.0f, 1.0f});
  ui_sounds_end_frame(sounds_, 0.3f);
  EXPECT_TRUE(mixer_playing(sounds_.mixer, 1003));
  ui_sounds_end_frame(sounds_, 0.3f);
  EXPECT_FALSE(mixer_playing(sounds_.mixer, 1003));

  EXPECT_EQ(ui_sound_seconds(sounds_, -1), 0.0f);
  EXPECT_EQ(ui_sound_seconds(sounds_, 361), 0.0f);
}

TEST_F(UiSoundsDevice, WithoutAudioEverythingStaysSilent) {
  struct Case {
    const char* name;
    const char* driver;
    const char* disk_file;  // the disk driver can't open a file in a missing folder
    const char* line;
    bool audio_up;
  };
  const Case cases[] = {
      {"no subsystem", "no_such_driver", nullptr, "QM-SND-02 no audio subsystem for the game's sounds (", false},
      {"no device", "disk", "/nonexistent-folder/sound.raw", "QM-SND-02 no audio device for the game's sounds (",
       true},
  };
  for (const Case& c : cases) {
    log_.lines.clear();
    audio_driver_use(c.driver);
    if (c.disk_file != nullptr) SDL_SetHint(SDL_HINT_AUDIO_DISK_OUTPUT_FILE, c.disk_file);
    sounds_ = UiSounds{};
    ui_sounds_start(sounds_, sounds_folder());
    const std::vector<std::string> lines = sound_lines();
    ASSERT_EQ(lines.size(), 1u) << c.name;
    EXPECT_EQ(lines[0].rfind(c.line, 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find("): they stay silent"), std::string::npos) << lines[0];
    EXPECT_EQ(sounds_.audio_up, c.audio_up) << c.name;
    for (int id = 0; id < SOUND_COUNT; ++id) EXPECT_EQ(sounds_.clip_of[id], -1) << id;
    ui_sound_play(sounds_, 0, 1.0f);
    ui_sound_hold(sounds_, 106, 7, 5, {1.0f, 1.0f});
    EXPECT_FALSE(ui_sound_busy(sounds_, 0)) << c.name;
    EXPECT_EQ(ui_sound_seconds(sounds_, 0), 0.0f) << c.name;
    ui_sounds_stop(sounds_);
    EXPECT_FALSE(sounds_.audio_up);
    EXPECT_EQ(SDL_WasInit(SDL_INIT_AUDIO), 0u) << c.name << ": the audio it began is stopped";
  }
}

}  // namespace
}  // namespace qm::ui_sounds_test
