// test labels: threads
// Recording a local game: a minute of a bot match with a weather change and a
// Hex round recorded tick by tick into a file and read back, the header and
// view byte of such a recording, and the world record taken from a server and
// put back into a mirror.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/command.h"
#include "core/weather.h"
#include "net/demo_recorder.h"
#include "net/new_game_demo.h"
#include "net/server_payload.h"
#include "server/local_server.h"
#include "server/participants.h"
#include "server/server_tick.h"
#include "tests/round_fixtures.h"
#include "tests/test_paths.h"

namespace qm::new_game_demo_test {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

std::string map_text(const char* name) {
  std::ifstream in(test_source_dir() + "/tests/maps/" + name, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

Bytes read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Makes a fresh directory for the recording and deletes it with everything in it when the test
// ends. mkdtemp replaces the XXXXXX in place, which is why it is handed the string's own mutable
// buffer. A failure aborts, because no test here can go on without the directory. The destructor
// uses the error_code overload of remove_all, so a failed delete cannot throw out of a destructor.
struct TempDir {
  fs::path path;
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "qm_new_game_demo_XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    path = pattern;
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

// Records 6000 ticks of a bot match and keeps each tick's payload and world record in memory. It
// then reads the file back frame by frame and checks every frame against what was kept.
TEST(NewGameDemo, AMinuteOfABotMatchRecordsAndReadsBack) {
  CommandSystem commands;
  command_system_init(commands);
  auto server = std::make_unique<LocalServer>();
  // A fixed seed makes the bot match play out the same on every run.
  server->seed_override = 0x0DE30DE3u;
  std::string err;
  ASSERT_TRUE(local_server_start(*server, commands, map_text("bot_yard.map"), &err)) << err;
  command_execute(commands,
                  "mp_mode hns; mp_minplayers 2; mp_freezetime_hunters 2; "
                  "mp_freezetime_trolls 0; mp_roundtime 0.3; mp_round_restart_delay 1; mp_autoteambalance 0; "
                  "bot_add_seeker 4; bot_add_runner 4");
  server->player_name = "Demo Maker";
  local_server_join_team(*server, TEAM_TROLLS);
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  // The bot navigation grid comes from elsewhere, hence the acquire load. The loop polls every 2
  // ms and fails after a minute of wall time rather than hanging.
  while (server->nav_ready->load(std::memory_order_acquire) == 0) {
    ASSERT_LT(std::chrono::steady_clock::now(), give_up) << "the yard's grid never came";
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }

  TempDir dir;
  const fs::path path = dir.path / "new_game.qmdemo";
  auto rec = std::make_unique<DemoRecorder>();
  auto demo = std::make_unique<NewGameDemo>();
  // The time value is passed in explicitly and must come back unchanged from the file header.
  const DemoHeader header = new_game_demo_header(*server, "bot_yard", 1'765'432'100);
  ASSERT_TRUE(demo_record_start(*rec, path.string(), header, &err)) << err;

  constexpr uint32_t TICKS = 6000;
  // Frame ticks run 700, 701, and so on, independent of server->tick. The reader expects FIRST +
  // index on each frame.
  constexpr uint32_t FIRST = 700;  // the session's own tick count, not the server's
  std::vector<Bytes> payloads;
  std::vector<DemoWorld> worlds;
  payloads.reserve(TICKS);
  // Before each write the buffer is grown back to DEMO_PAYLOAD_MAX, then cut to the length
  // actually written. Each stored copy is therefore exactly the payload bytes.
  Bytes payload(DEMO_PAYLOAD_MAX);
  int dropped_reports = 0;
  for (uint32_t i = 0; i < TICKS; ++i) {
    // The rain here and the Hex at tick 3000 change the world record mid-recording. That makes
    // frames carry a world record outside keyframes too, and rain_seen and hex_seen depend on
    // them.
    if (i == 1000) command_execute(commands, "weather rain");
    if (i == 3000) command_execute(commands, "hex 2");
    MoveInput input;
    // Only the tick is set. The reader expects every other input field to be zero.
    input.tick = server->tick;
    const ServerTickResult result = local_server_tick(*server, input);
    // The player is on a team, so the view byte alternates each tick between third person (2, even
    // i) and first person (1, odd i). The reader checks this by index % 2.
    const uint8_t view = new_game_demo_camera(server->player_team != TEAM_NONE, i % 2 == 0, 0);
    // Each call returns a count of dropped reports; the sum must stay zero.
    dropped_reports += new_game_demo_tick(*demo, *rec, *server, result, FIRST + i, view);
    payload.resize(DEMO_PAYLOAD_MAX);
    payload.resize(write_server_payload(payload.data(), payload.size(), DataHeader{}, *demo->snapshot));
    payloads.push_back(payload);
    worlds.push_back(demo_world_of(*server));
  }
  // The recorder is stopped before the file is read, and only then are its error, drop count and
  // frame count checked.
  demo_record_stop(*rec);
  local_server_stop(*server);
  EXPECT_EQ(rec->error, "");
  EXPECT_EQ(rec->dropped, 0u);
  EXPECT_EQ(dropped_reports, 0);
  EXPECT_EQ(rec->frames, TICKS);

  const Bytes file = read_file(path);
  EXPECT_EQ(rec->written, file.size());
  DemoHeader got;
  size_t pos = 0;
  ASSERT_TRUE(demo_read_header(file.data(), file.size(), &got, &pos, &err)) << err;
  EXPECT_EQ(got.format, 4);
  EXPECT_EQ(got.title, "New Game");
  EXPECT_EQ(got.player, "Demo Maker");
  EXPECT_EQ(got.map, "bot_yard");
  EXPECT_EQ(got.flags, 3);
  EXPECT_EQ(got.time, 1'765'432'100);

  std::array<uint8_t, DEMO_PAYLOAD_MAX> rebuilt{};
  size_t rebuilt_length = 0;
  uint32_t index = 0;
  // Starting at FIRST keeps the keyframe gap check at 0 on the first frame, which must itself be a
  // keyframe.
  uint32_t last_key = FIRST;
  // Holds the last world record read from the file. A frame must carry a record exactly when it is
  // a keyframe or the current world differs from this one.
  DemoWorld written;
  bool rain_seen = false;
  bool hex_seen = false;
  FrameView v;
  while (pos < file.size()) {
    ASSERT_TRUE(view_frame(file.data(), file.size(), pos, &v)) << "frame " << index;
    ASSERT_LT(index, TICKS);
    const uint32_t tick = FIRST + index;
    EXPECT_EQ(v.tick, tick);
    ASSERT_TRUE(v.flags & DEMO_FRAME_SNAPSHOT) << "tick " << tick;
    const bool key = (v.flags & DEMO_FRAME_KEY) != 0;
    if (index == 0) {
      EXPECT_TRUE(key);
    }
    // Keyframes may be at most DEMO_KEYFRAME_TICKS apart. tick is never below last_key, so the
    // unsigned difference cannot wrap.
    EXPECT_LE(tick - last_key, DEMO_KEYFRAME_TICKS) << "tick " << tick;
    if (key) last_key = tick;
    // Every keyframe and every change carries the world record.
    const DemoWorld& now = worlds[index];
    const bool changed = index == 0 || !(now == written);
    EXPECT_EQ(v.has_world, key || changed) << "tick " << tick;
    if (v.has_world) {
      ASSERT_TRUE(get_world(file.data() + v.world_offset, &written));
      EXPECT_TRUE(written == now) << "tick " << tick;
      rain_seen = rain_seen || written.weather == WEATHER_RAIN;
      hex_seen = hex_seen || (written.hex_level == 2 && written.hex_armed);
    }
    // Aggregate initialisation sets only the tick; every other field keeps its default, which the
    // buttons and key_quarters checks compare against.
    const MoveInput zero{tick};
    EXPECT_EQ(v.input.tick, tick);
    EXPECT_EQ(v.input.buttons, zero.buttons);
    EXPECT_EQ(v.input.key_quarters, zero.key_quarters);
    EXPECT_EQ(v.input.pitch, 0);
    EXPECT_EQ(v.input.yaw, 0);
    EXPECT_EQ(v.input.analog_forward, 0);
    EXPECT_EQ(v.input.analog_side, 0);
    EXPECT_EQ(v.message_seq, 0);
    EXPECT_EQ(v.chat_id, 0u);
    EXPECT_EQ(v.view, index % 2 == 0 ? 2 : 1);
    // The previous frame's rebuilt payload and length go in together with the key flag, and the
    // output lands in the same buffer. Frames must therefore be unpacked in file order, and
    // rebuilt_length is updated only after the call.
    ASSERT_TRUE(demo_unpack_payload(file.data() + v.packed_offset, v.packed_length, v.payload_length, key,
                                    rebuilt.data(), rebuilt_length, rebuilt.data()))
        << "tick " << tick;
    rebuilt_length = v.payload_length;
    EXPECT_EQ(Bytes(rebuilt.begin(), rebuilt.begin() + static_cast<long>(rebuilt_length)), payloads[index])
        << "tick " << tick;
    // v.next is the offset where the following frame starts; the loop ends when it reaches the
    // file's end.
    pos = v.next;
    ++index;
  }
  // Every recorded tick came back, and the index check inside the loop rules out extras.
  EXPECT_EQ(index, TICKS);
  EXPECT_TRUE(rain_seen);
  EXPECT_TRUE(hex_seen);
}

TEST(NewGameDemo, HeaderAndViewByte) {
  test::RoundField f;
  ASSERT_TRUE(f.started) << f.error;
  f.server->player_name = "Ada";
  const std::string long_map(70, 'm');
  // A 70-character map name must be cut to 64, and a time of -1 must pass through as is.
  const DemoHeader h = new_game_demo_header(*f.server, long_map, -1);
  EXPECT_EQ(h.map, std::string(64, 'm'));
  EXPECT_EQ(h.player, "Ada");
  EXPECT_EQ(h.title, "New Game");
  EXPECT_EQ(h.format, 4);
  EXPECT_EQ(h.protocol, 18);
  EXPECT_EQ(h.movement, 5);
  EXPECT_EQ(h.flags, 3);
  EXPECT_EQ(h.time, -1);

  struct Case {
    bool playing, third_person;
    int spec_mode;
    uint8_t view;
  };
  // When playing, only third_person decides the view (1 or 2), whatever spec_mode is. When not
  // playing, spec modes 2 and 3 give 2 and 3, 7 gives 3 and -4 gives 0.
  const Case cases[] = {{true, false, 0, 1}, {true, true, 3, 2},  {false, true, 2, 2},
                        {false, false, -4, 0}, {false, false, 7, 3}, {false, false, 3, 3}};
  for (const Case& c : cases) {
    EXPECT_EQ(new_game_demo_camera(c.playing, c.third_person, c.spec_mode), c.view)
        << c.playing << c.third_person << " " << c.spec_mode;
  }
}

// Both servers load the same map, whose func_wall carries a winter weather key. The wall's brush
// appears only when winter is applied, so the brush count shows which weather the walls were built
// for.
TEST(NewGameDemo, WorldRecordsRoundTripAndApply) {
  const std::string map =
      test::round_map("\"night\" \"1\"\n") +
      test::round_entity("func_wall", "\"weather\" \"winter\"\n",
                         test::round_box(Vec3{0, 200, 0}, Vec3{16, 400, 128}));
  test::RoundField source(map);
  test::RoundField mirror(map);
  ASSERT_TRUE(source.started && mirror.started) << source.error << mirror.error;
  LocalServer& s = *source.server;
  LocalServer& m = *mirror.server;
  // The baseline brush count, taken before any winter is applied.
  const size_t summer_brushes = m.world.solid.brushes.size();

  s.weather = WEATHER_WINTER;
  s.night = 0;
  s.hex.level = 3;
  s.hex.armed = 1;
  s.hex.start_tick = 12'345;
  s.hex.circles = {HexCircle{1, 2, 3}, HexCircle{4, 5, 6}, HexCircle{7, 8, 9}, HexCircle{-1, -2, 10}};
  // The checks pin hex_bounds.radius at 3 and hex_stages[2].x at -1, both derived from the circles
  // set above.
  const DemoWorld w = demo_world_of(s);
  EXPECT_EQ(w.weather, WEATHER_WINTER);
  EXPECT_FALSE(w.night);
  EXPECT_EQ(w.hex_bounds.radius, 3.0f);
  EXPECT_EQ(w.hex_stages[2].x, -1.0f);
  demo_world_apply(m, w);
  EXPECT_TRUE(demo_world_of(m) == w);
  // After the apply, the mark holds only the winter bit and the winter wall has been added.
  EXPECT_EQ(m.world.solid.weathers, 1u << WEATHER_WINTER);
  EXPECT_EQ(m.world.solid.brushes.size(), summer_brushes + 1);

  // The same weather again leaves the walls alone: a rebuild would reset the mark.
  m.world.solid.weathers = 0xFF;
  DemoWorld rain_night = w;
  rain_night.night = true;
  demo_world_apply(m, rain_night);
  EXPECT_EQ(m.world.solid.weathers, 0xFF);
  EXPECT_TRUE(m.night);
  // The winter mark is put back so the rain step starts from the state a real apply leaves.
  m.world.solid.weathers = 1u << WEATHER_WINTER;

  // Weather 3 and Hex level 2 set rain and the Hex.
  DemoWorld rain = w;
  rain.weather = WEATHER_RAIN;
  rain.hex_level = 2;
  demo_world_apply(m, rain);
  EXPECT_EQ(m.weather, WEATHER_RAIN);
  EXPECT_EQ(m.hex.level, 2);
  // Switching to rain removes the winter wall again.
  EXPECT_EQ(m.world.solid.brushes.size(), summer_brushes);

  // Out of range: summer, no Hex and the map's own night flag.
  for (const uint8_t bad_weather : {uint8_t{0}, uint8_t{4}}) {
    // Each pass first restores winter and the Hex from w, then applies a record with weather 0 or
    // 4. That bad weather also resets the Hex, even at level 1, and brings back the map's night
    // value of 1.
    demo_world_apply(m, w);
    DemoWorld bad = w;
    bad.night = false;
    bad.weather = bad_weather;
    bad.hex_level = bad_weather == 0 ? 5 : 1;
    demo_world_apply(m, bad);
    EXPECT_EQ(m.weather, WEATHER_SUMMER) << int(bad_weather);
    EXPECT_EQ(m.world.solid.brushes.size(), summer_brushes) << int(bad_weather);
    EXPECT_EQ(m.night, 1) << int(bad_weather);
    EXPECT_EQ(m.hex.level, 0) << int(bad_weather);
    EXPECT_EQ(m.hex.armed, 0) << int(bad_weather);
    EXPECT_EQ(m.hex.start_tick, 0u) << int(bad_weather);
    EXPECT_EQ(m.hex.circles[3].radius, 0.0f) << int(bad_weather);
  }
}

}  // namespace
}  // namespace qm::new_game_demo_test
