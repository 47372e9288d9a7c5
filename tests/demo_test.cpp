// test labels: threads
// Playing demos as the session does: a minute of a bot match is recorded
// through the recorder's writer thread, then played back with a DemoPlayback
// and a demo-mode NetPlay into a mirror server rid of its bots, frame by
// frame, with seeks (each replacing the NetPlay); damaged copies of the file
// end where the reader says; the small rules of playback as tables.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/command.h"
#include "net/demo.h"
#include "net/demo_reader.h"
#include "net/demo_recorder.h"
#include "net/new_game_demo.h"
#include "net/server_payload.h"
#include "server/local_server.h"
#include "server/participants.h"
#include "server/server_tick.h"
#include "tests/headless_client.h"
#include "tests/test_paths.h"

namespace qm::demo_test {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

std::string map_text() {
  std::ifstream in(test_source_dir() + "/tests/maps/bot_yard.map", std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

uint64_t fnv(const uint8_t* p, size_t n, uint64_t h = 1469598103934665603ull) {
  for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 1099511628211ull;
  return h;
}
template <typename T>
uint64_t mix(uint64_t h, const T& v) {
  return fnv(reinterpret_cast<const uint8_t*>(&v), sizeof v, h);
}

// What a seek must restore: the local player's movement, team and vitals,
// every body's id, team, position and life, the round, and the item world's
// counts. The kill feed and hit marks stay out: a seek keeps their rings.
uint64_t mirror_hash(const LocalServer& m) {
  uint64_t h = mix(1469598103934665603ull, move_state_hash(m.player_move));
  h = mix(h, static_cast<uint8_t>(m.player_team));
  h = mix(h, m.player_vitals.hp);
  h = mix(h, m.player_vitals.dead);
  for (const ServerBot& b : m.bots) {
    h = mix(h, b.id);
    h = mix(h, static_cast<uint8_t>(b.team));
    h = mix(h, b.move.origin.x);
    h = mix(h, b.move.origin.y);
    h = mix(h, b.move.origin.z);
    h = mix(h, b.vitals.dead);
  }
  const Rounds& r = m.rounds;
  h = mix(h, r.phase);
  h = mix(h, r.phase_start);
  h = mix(h, r.round);
  h = mix(h, r.wins);
  h = mix(h, r.trolls_group);
  h = mix(h, r.result);
  h = mix(h, r.swapped);
  h = mix(h, m.items.bomb_count);
  h = mix(h, m.items.cloud_count);
  return mix(h, m.items.firework_count);
}

struct TempDir {
  fs::path path;
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "qm_demo_XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    path = pattern;
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

constexpr uint32_t FIRST = 700;  // the session's tick count at the start of the recording
constexpr uint32_t TICKS = 6000;

// A minute of a bot match, recorded once for the whole file.
struct Recording {
  Bytes file;
  std::map<uint32_t, uint64_t> payload_hash;  // by frame tick
  struct Line {
    std::string text;
    bool note = false;  // a round's note
    bool died = false;  // a death's line
  };
  std::map<uint32_t, Line> lines;  // the centre lines the game gave its player, by frame tick
  std::string error;
};

const Recording& recording() {
  static const Recording* made = [] {
    auto r = new Recording;
    CommandSystem commands;
    command_system_init(commands);
    auto server = std::make_unique<LocalServer>();
    server->seed_override = 0x0DE30DE3u;
    if (!local_server_start(*server, commands, map_text(), &r->error)) return r;
    command_execute(commands,
                    "mp_mode hns; mp_minplayers 2; mp_freezetime_hunters 2; mp_freezetime_trolls 0; "
                    "mp_roundtime 0.5; mp_round_restart_delay 1; mp_autoteambalance 0; bot_add_seeker 4; "
                    "bot_add_runner 4");
    local_server_join_team(*server, TEAM_TROLLS);
    while (server->nav_ready->load(std::memory_order_acquire) == 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    TempDir dir;
    const fs::path path = dir.path / "match.qmdemo";
    auto rec = std::make_unique<DemoRecorder>();
    auto demo = std::make_unique<NewGameDemo>();
    if (!demo_record_start(*rec, path.string(), new_game_demo_header(*server, "bot_yard", 1'765'432'100),
                           &r->error)) {
      return r;
    }
    Bytes payload(DEMO_PAYLOAD_MAX);
    for (uint32_t i = 0; i < TICKS; ++i) {
      MoveInput input;
      input.tick = server->tick;
      const ServerTickResult result = local_server_tick(*server, input);
      new_game_demo_tick(*demo, *rec, *server, result, FIRST + i, i % 700 < 300 ? 1 : 2);
      const size_t n = write_server_payload(payload.data(), payload.size(), DataHeader{}, *demo->snapshot);
      r->payload_hash[FIRST + i] = fnv(payload.data(), n);
      if (!result.center_text.empty()) {
        r->lines[FIRST + i] = {result.center_text, result.round_note != 0, result.player_died != 0};
      }
    }
    demo_record_stop(*rec);
    local_server_stop(*server);
    std::ifstream in(path, std::ios::binary);
    r->file.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return r;
  }();
  return *made;
}

// The session's side of playback: a mirror on the map without its bots and
// a demo-mode NetPlay.
struct Viewer {
  CommandSystem commands;
  std::unique_ptr<LocalServer> mirror = std::make_unique<LocalServer>();
  std::unique_ptr<NetPlay> net;
  std::unique_ptr<DemoPlayback> demo = std::make_unique<DemoPlayback>();
  ServerTickResult result;

  explicit Viewer(Bytes file, const std::string& map = map_text()) {
    command_system_init(commands);
    std::string err;
    EXPECT_TRUE(local_server_start(*mirror, commands, map, &err)) << err;
    mirror->bots.clear();
    EXPECT_TRUE(demo_open(demo->reader, std::move(file), &demo->header, &err)) << err;
    fresh_net();
  }
  ~Viewer() { local_server_stop(*mirror); }
  void fresh_net() {
    net = std::make_unique<NetPlay>();
    demo_playback_net(*net);
    net_play_attach(*net, *mirror);
  }
  bool tick() { return demo_playback_tick(*demo, *net, *mirror, &result); }
  bool seek(int seconds) {
    const bool ok = demo_playback_seek(*demo, seconds);
    fresh_net();
    demo_playback_forget(*mirror);
    return ok;
  }
  uint64_t payload_hash() const { return fnv(demo->reader.payload.data(), demo->reader.payload_length); }
};

// The mirror hash of every tick of one uninterrupted playback.
std::map<uint32_t, uint64_t> play_through(const Recording& rec) {
  Viewer v(rec.file);
  std::map<uint32_t, uint64_t> hashes;
  while (v.tick()) {
    EXPECT_EQ(v.payload_hash(), rec.payload_hash.at(v.demo->tick)) << "tick " << v.demo->tick;
    hashes[v.demo->tick] = mirror_hash(*v.mirror);
  }
  return hashes;
}

// What one uninterrupted playback of the recording showed, tick by tick,
// played once for the whole file: the tests below each ask it their own
// question.
struct Played {
  std::map<uint32_t, uint64_t> hashes;      // the mirror hash, by tick
  std::vector<uint32_t> payload_mismatches;  // ticks whose rebuilt payload is not the recorded one
  float length = 0.0f;
  bool truncated = true;
  std::string title;
  float first_time = -1.0f;       // the playback's time at the first frame
  uint32_t first_previous = 0;    // the first frame's previous input's tick
  std::vector<uint32_t> wrong_view;      // ticks whose recorded view is not the one recorded
  std::vector<uint32_t> recorder_hidden;  // ticks without the recording player's body
  bool seen_third = false;
  std::vector<std::string> death_ticks_moved;  // "body N at tick T": a dead body's death tick changed
  uint32_t longest_dead = 0;
  std::map<uint32_t, std::string> centre_lines;  // by tick
  std::vector<std::string> unexplained_lines;    // centre lines neither a note nor a death
  bool done = false;
  bool ticks_after_end = true;  // a tick after the end still played
};

const Played& played() {
  static const Played* made = [] {
    auto p = new Played;
    const Recording& rec = recording();
    if (!rec.error.empty()) return p;
    Viewer v(rec.file);
    p->length = demo_playback_length(*v.demo);
    p->truncated = v.demo->reader.truncated;
    p->title = v.demo->header.title;
    std::map<uint32_t, uint32_t> died;  // by body, while it stays dead
    while (v.tick()) {
      const uint32_t tick = v.demo->tick;
      if (v.payload_hash() != rec.payload_hash.at(tick)) p->payload_mismatches.push_back(tick);
      p->hashes[tick] = mirror_hash(*v.mirror);
      if (tick == FIRST) {
        p->first_time = demo_playback_time(*v.demo);
        p->first_previous = v.demo->previous_input.tick;
      }
      if (v.demo->recorded_view != ((tick - FIRST) % 700 < 300 ? 1u : 2u)) p->wrong_view.push_back(tick);
      p->seen_third = p->seen_third || demo_their_third_person(*v.demo, DEMO_RECORDER_KEY);
      bool recorder_shown = false;
      for (const ServerBot& b : v.mirror->bots) {
        recorder_shown = recorder_shown || b.id == DEMO_RECORDER_KEY;
        if (b.vitals.dead == 0) {
          died.erase(b.id);
          continue;
        }
        const auto [at, fresh] = died.emplace(b.id, b.vitals.death_tick);
        if (!fresh && at->second != b.vitals.death_tick) {
          p->death_ticks_moved.push_back("body " + std::to_string(b.id) + " at tick " + std::to_string(tick));
        }
        p->longest_dead = std::max(p->longest_dead, v.mirror->tick - b.vitals.death_tick);
      }
      if (!recorder_shown) p->recorder_hidden.push_back(tick);
      if (!v.result.center_text.empty()) {
        p->centre_lines[tick] = v.result.center_text;
        if (v.result.round_note == 0 && v.result.player_died == 0) p->unexplained_lines.push_back(v.result.center_text);
      }
    }
    p->done = v.demo->done;
    p->ticks_after_end = v.tick() || v.tick();
    return p;
  }();
  return *made;
}

TEST(DemoPlayback, ALocalGamePlaysBackFrameByFrameAndTwiceAlike) {
  const Recording& rec = recording();
  ASSERT_EQ(rec.error, "");
  const Played& first = played();
  EXPECT_EQ(first.payload_mismatches, std::vector<uint32_t>{});
  ASSERT_EQ(first.hashes.size(), TICKS);
  EXPECT_EQ(first.hashes.begin()->first, FIRST);
  EXPECT_EQ(play_through(rec), first.hashes);

  EXPECT_FLOAT_EQ(first.length, (TICKS - 1) / 100.0f);
  EXPECT_FALSE(first.truncated);
  EXPECT_EQ(first.title, "New Game");
  EXPECT_EQ(first.first_time, 0.0f);
  EXPECT_EQ(first.first_previous, FIRST) << "the first frame is its own previous";
  EXPECT_EQ(first.wrong_view, std::vector<uint32_t>{});
  EXPECT_EQ(first.recorder_hidden, std::vector<uint32_t>{}) << "the recording player plays as a body";
  EXPECT_TRUE(first.seen_third);
  EXPECT_TRUE(first.done);
  EXPECT_FALSE(first.ticks_after_end) << "after the end, every tick is false";
}

// A body's death age stops at 255 ticks on the wire; the mirror keeps the
// tick it died on for as long as it stays dead, so it is dead for longer.
TEST(DemoPlayback, ABodyStaysDeadSinceTheTickItDied) {
  ASSERT_EQ(recording().error, "");
  const Played& p = played();
  EXPECT_EQ(p.death_ticks_moved, std::vector<std::string>{});
  EXPECT_GT(p.longest_dead, 400u) << "a body dead for seconds";
}

// The recording player's centre lines come back at the ticks the game gave
// them: each round's note and each of its deaths.
TEST(DemoPlayback, ALocalGamesDemoGivesItsPlayersCentreLines) {
  const Recording& rec = recording();
  ASSERT_EQ(rec.error, "");
  EXPECT_EQ(played().unexplained_lines, std::vector<std::string>{});
  // The game hands a note over with the tick after the one its round began
  // in, which that tick's snapshot shows begun. The note of the player's
  // join, which the match's replaces a tick later, has no place in a demo.
  std::map<uint32_t, std::string> given;
  bool later_round = false;
  bool death = false;
  for (const auto& [t, line] : rec.lines) {
    if (line.note) given[t - 1] = line.text;
    if (line.died) given[t] = line.text;
    later_round = later_round || (line.note && t > FIRST + 1);
    death = death || line.died;
  }
  ASSERT_TRUE(later_round && death) << "the minute holds a round's start and a death of the player";
  EXPECT_EQ(played().centre_lines, given);
}

TEST(DemoPlayback, SeeksLandWhereTheyShouldAndPlayOnAsIfUninterrupted) {
  const Recording& rec = recording();
  ASSERT_EQ(rec.error, "");
  const auto& whole = played().hashes;
  const uint32_t last = FIRST + TICKS - 1;
  Viewer v(rec.file);
  const std::vector<DemoKey>& keys = v.demo->reader.keys;
  ASSERT_GE(keys.size(), 3u);
  const uint32_t key = keys[keys.size() / 2].tick;

  struct Case {
    const char* what;
    uint32_t play_to;  // the tick played before the seek
    int seconds;
    uint32_t lands;
  };
  const Case cases[] = {
      {"back 10 s", FIRST + 3000, -10, FIRST + 2000},
      {"forward 10 s", FIRST + 1000, 10, FIRST + 2000},
      {"back past the start: the first keyframe", FIRST + 500, -10, FIRST},
      {"forward past the end: the last frame", last - 300, 10, last},
      {"exactly onto a keyframe", key - 1000, 10, key},
      {"to the middle from the start", FIRST + 1, 30, FIRST + 3001},
  };
  for (const Case& c : cases) {
    Viewer p(rec.file);
    while (p.demo->tick != c.play_to) ASSERT_TRUE(p.tick()) << c.what;
    ASSERT_TRUE(p.seek(c.seconds)) << c.what;
    EXPECT_EQ(demo_playback_time(*p.demo), 0.0f) << c.what << ": nothing played since";
    ASSERT_TRUE(p.tick()) << c.what;
    EXPECT_EQ(p.demo->tick, c.lands) << c.what;
    EXPECT_EQ(p.demo->previous_input.tick, c.lands) << c.what << ": no frame before it here";
    for (int k = 1; k < 5 && p.tick(); ++k) {
    }
    int compared = 0;
    for (int k = 0; k < 200 && p.tick(); ++k, ++compared) {
      ASSERT_EQ(mirror_hash(*p.mirror), whole.at(p.demo->tick)) << c.what << " at " << p.demo->tick;
    }
    if (c.lands + 5 < last) {
      EXPECT_GT(compared, 0) << c.what;
    }
  }

  // After the end every tick is false, until a seek back. The last frame is
  // a seek away from the first: the end is the reader's, however it came.
  Viewer e(rec.file);
  ASSERT_TRUE(e.tick());
  ASSERT_TRUE(e.seek(TICKS / 100));
  ASSERT_TRUE(e.tick());
  ASSERT_EQ(e.demo->tick, last);
  EXPECT_FALSE(e.tick());
  EXPECT_FALSE(e.tick());
  ASSERT_TRUE(e.seek(-10));
  EXPECT_FALSE(e.demo->done);
  ASSERT_TRUE(e.tick());
  EXPECT_EQ(e.demo->tick, last - 1000);

  // Two presses before a frame plays count from where the first one landed:
  // counted from the tick a seek leaves at 0, the second would go to the
  // demo's start, forward as well as back. Both start from a frame played
  // in the middle, which a seek from the first frame reaches.
  for (const int seconds : {-10, 10}) {
    Viewer twice(rec.file);
    ASSERT_TRUE(twice.tick());
    ASSERT_TRUE(twice.seek(30));
    ASSERT_TRUE(twice.tick());
    ASSERT_EQ(twice.demo->tick, FIRST + 3000);
    ASSERT_TRUE(twice.seek(seconds));
    ASSERT_TRUE(twice.seek(seconds));
    ASSERT_TRUE(twice.tick());
    EXPECT_EQ(twice.demo->tick, FIRST + 3000 + 2 * seconds * 100) << seconds;
  }
}

// Offsets inside a frame (the format's): tick at 1, payload length at 26.
size_t frame_offset(const Bytes& file, uint32_t index) {
  DemoHeader h;
  size_t pos = 0;
  std::string err;
  if (!demo_read_header(file.data(), file.size(), &h, &pos, &err)) return 0;
  FrameView v;
  for (uint32_t i = 0; i < index && view_frame(file.data(), file.size(), pos, &v); ++i) pos = v.next;
  return pos;
}

uint32_t play_all(Viewer& v) {
  uint32_t n = 0;
  while (v.tick()) ++n;
  return n;
}

TEST(DemoReader, DamagedFilesPlayUpToTheDamage) {
  const Recording& rec = recording();
  ASSERT_EQ(rec.error, "");
  const size_t at = frame_offset(rec.file, 2500);
  const size_t next = frame_offset(rec.file, 2501);
  ASSERT_GT(next, at + 31);

  Bytes cut(rec.file.begin(), rec.file.begin() + static_cast<long>(at + 20));
  Viewer c(cut);
  EXPECT_TRUE(c.demo->reader.truncated) << "cut in the middle of a frame";
  EXPECT_EQ(c.demo->reader.last_tick, FIRST + 2499);
  EXPECT_EQ(play_all(c), 2500u);

  Bytes flipped = rec.file;
  flipped[at + 30] ^= 0x5A;  // the first packed byte
  Viewer f(flipped);
  EXPECT_FALSE(f.demo->reader.truncated) << "the scan unpacks nothing";
  EXPECT_EQ(play_all(f), 2500u) << "a flipped packed byte ends the demo at its frame";
  EXPECT_TRUE(f.demo->reader.truncated);

  for (int delta : {-1, 1}) {
    Bytes wrong = rec.file;
    uint16_t length = static_cast<uint16_t>(wrong[at + 26] | wrong[at + 27] << 8);
    length = static_cast<uint16_t>(length + delta);
    wrong[at + 26] = static_cast<uint8_t>(length & 0xFF);
    wrong[at + 27] = static_cast<uint8_t>(length >> 8);
    Viewer w(wrong);
    EXPECT_EQ(play_all(w), 2500u) << "a payload of the wrong length by " << delta;
    EXPECT_TRUE(w.demo->reader.truncated);
  }

  Bytes stalled = rec.file;
  const uint32_t same = FIRST + 2499;
  std::memcpy(&stalled[at + 1], &same, 4);
  Viewer s(stalled);
  EXPECT_TRUE(s.demo->reader.truncated);
  EXPECT_EQ(s.demo->reader.last_tick, FIRST + 2499) << "a tick that does not rise ends the readable part";
  EXPECT_EQ(play_all(s), 2500u);

  DemoReader none;
  DemoHeader h;
  std::string err;
  Bytes header_only(rec.file.begin(), rec.file.begin() + static_cast<long>(frame_offset(rec.file, 0)));
  EXPECT_FALSE(demo_open(none, std::move(header_only), &h, &err));
  EXPECT_EQ(err, "QM-DEMO-02 the demo has nothing to play (no snapshot)");
}

TEST(DemoPlayback, ViewModesAndTheRecordingPlayer) {
  struct Case {
    bool own_camera;
    int32_t override_view;
    uint32_t recorded;
    int viewer;
    int shown;
  };
  const Case cases[] = {
      {true, 1, 2, 0, 0},  {true, -1, 3, 2, 2}, {false, 1, 2, 0, 1},
      {false, 2, 1, 0, 2}, {false, -1, 3, 1, 3}, {false, 7, 2, 0, 2},
  };
  for (const Case& c : cases) {
    DemoPlayback d;
    d.own_camera = c.own_camera;
    d.view_override = c.override_view;
    d.recorded_view = c.recorded;
    EXPECT_EQ(demo_spec_mode(d, c.viewer), c.shown) << c.own_camera << " " << c.override_view << " " << c.recorded;
  }
  struct Third {
    uint32_t id;
    uint8_t flags;
    uint32_t view;
    bool yes;
  };
  const Third thirds[] = {{0xFFFE, 3, 2, true}, {0xFFFE, 1, 2, false}, {0xFFFE, 2, 1, false}, {5, 3, 2, false}};
  for (const Third& t : thirds) {
    DemoPlayback d;
    d.header.flags = t.flags;
    d.recorded_view = t.view;
    EXPECT_EQ(demo_their_third_person(d, t.id), t.yes) << t.id << " " << int(t.flags) << " " << t.view;
  }
}

TEST(DemoPlayback, KeysHudModesHealthWatchAndTime) {
  struct Key {
    int scancode;
    DemoControl control;
  };
  const Key keys[] = {{44, DEMO_CONTROL_PAUSE},       {80, DEMO_CONTROL_BACK},       {79, DEMO_CONTROL_FORWARD},
                      {82, DEMO_CONTROL_FASTER},      {81, DEMO_CONTROL_SLOWER},     {9, DEMO_CONTROL_FREE_CAMERA},
                      {11, DEMO_CONTROL_HUD},         {8, DEMO_CONTROL_CAMERA_UP},   {20, DEMO_CONTROL_CAMERA_DOWN},
                      {4, DEMO_CONTROL_NONE},         {-1, DEMO_CONTROL_NONE}};
  for (const Key& k : keys) EXPECT_EQ(demo_control_of(k.scancode), k.control) << k.scancode;

  const std::pair<uint8_t, uint8_t> next[] = {{0, 1}, {1, 2}, {2, 0}, {9, 0}};
  for (const auto& [from, to] : next) EXPECT_EQ(demo_hud_next(from), to) << int(from);
  const std::pair<float, uint8_t> of[] = {{1.0f, 1}, {1.4f, 1}, {2.0f, 2}, {1.5f, 2}, {2.5f, 0},
                                          {-1.0f, 0}, {0.4f, 0}, {NAN, 0}};
  for (const auto& [value, hud] : of) EXPECT_EQ(demo_hud_of(value), hud) << value;

  struct Watch {
    uint32_t id;
    float hp;
    bool dead;
    float lost;
  };
  const Watch watches[] = {{7, 80, false, 0}, {7, 65, false, 15}, {7, 90, false, 0},
                           {7, 40, true, 90}, {9, 50, false, 0},  {9, 50, false, 0}};
  BodyHealthWatch watch;
  for (const Watch& w : watches) EXPECT_FLOAT_EQ(body_health_lost(watch, w.id, w.hp, w.dead), w.lost) << w.id;

  DemoPlayback d;
  d.reader.first_tick = 1000;
  d.reader.last_tick = 7000;
  const std::pair<uint32_t, float> times[] = {{0, 0.0f}, {1000, 0.0f}, {1250, 2.5f}, {7000, 60.0f}};
  for (const auto& [tick, seconds] : times) {
    d.tick = tick;
    EXPECT_FLOAT_EQ(demo_playback_time(d), seconds) << tick;
  }
  EXPECT_FLOAT_EQ(demo_playback_length(d), 60.0f);
}

// An online game recorded as the session will record it, through the lossy
// relay, then played back: the mirror matches the live one tick for tick once
// the snapshots carry recorded commands, and texts and chat come as they did.
TEST(DemoPlayback, AnOnlineGameThroughTheRelayPlaysBackAsItWasPlayed) {
  std::ifstream in(test_source_dir() + "/tests/maps/net_course.map", std::ios::binary);
  std::stringstream map;
  map << in.rdbuf();
  HeadlessClient c;
  ASSERT_TRUE(c.start(map.str(), "net_course", true, "")) << c.error;
  ASSERT_TRUE(c.connect());
  for (int i = 0; i < 20; ++i) c.step(MoveInput{});

  TempDir dir;
  const fs::path path = dir.path / "online.qmdemo";
  auto rec = std::make_unique<DemoRecorder>();
  DemoHeader header;
  header.map = "net_course";
  header.title = "Online";
  header.player = "Headless";
  std::string err;
  ASSERT_TRUE(demo_record_start(*rec, path.string(), header, &err)) << err;

  struct Live {
    uint64_t hash = 0;
    std::string text;
  };
  std::map<uint32_t, Live> live;
  std::vector<std::string> chat_live;
  uint16_t seq_before = 0;
  uint32_t chat_before = 0;
  bool fresh = false;
  MoveInput input;
  c.after_tick = [&] {
    ServerTickResult& r = c.result;
    demo_record_tick(*rec, c.tick, c.play->client.command_ring[c.tick % NET_CLIENT_COMMANDS], 1,
                     fresh ? &c.play->client.latest : nullptr, seq_before, chat_before, nullptr);
    live[c.tick] = {mirror_hash(*c.mirror), r.player_text};
  };
  // As the session records: the connection's counters from before the pump
  // that brought the tick's snapshot.
  c.before_pump = [&] {
    if (c.play->client.fresh_snapshot) return;
    seq_before = c.play->client.last_message_seq;
    chat_before = c.play->client.last_chat_id;
  };
  c.before_tick = [&] { fresh = c.play->client.fresh_snapshot; };
  ChatLink chat = net_play_chat_link(*c.play);
  for (uint32_t i = 0; i < 3000; ++i) {
    if (i % 500 == 100) test_server_say(*c.host, c.me()->id, "note " + std::to_string(i), 0);
    if (i % 700 == 50) chat.send(chat.context, ("hello " + std::to_string(i)).c_str(), false);
    input = MoveInput{};
    input.buttons = static_cast<uint16_t>(IN_FORWARD | (i % 90 == 0 ? IN_JUMP : 0));
    input.key_quarters = {4, 0, 0, 0};
    input.yaw = static_cast<uint16_t>(i * 40);
    c.step(input);
  }
  for (uint32_t k = 0; k < c.play->client.chat_count; ++k) {
    chat_live.push_back(c.play->client.chat_ring[(c.play->client.chat_head + k) % NET_CLIENT_CHAT].text);
  }
  demo_record_stop(*rec);
  ASSERT_EQ(rec->error, "");
  ASSERT_EQ(rec->dropped, 0u);
  std::ifstream file(path, std::ios::binary);
  Bytes bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};

  Viewer v(bytes, map.str());
  uint32_t compared = 0;
  uint32_t texts = 0;
  while (v.tick()) {
    const Live& l = live.at(v.demo->tick);
    EXPECT_EQ(v.result.player_text, l.text) << "tick " << v.demo->tick;
    texts += l.text.empty() ? 0 : 1;
    // Commands from before the recording began are not in the file.
    if (static_cast<int32_t>(v.net->client.latest.last_command_tick - v.demo->reader.first_tick) < 0) continue;
    ASSERT_EQ(mirror_hash(*v.mirror), l.hash) << "tick " << v.demo->tick;
    compared += 1;
  }
  EXPECT_GT(compared, 2900u);
  EXPECT_GE(texts, 5u);
  std::vector<std::string> chat_played;
  for (uint32_t k = 0; k < v.net->client.chat_count; ++k) {
    chat_played.push_back(v.net->client.chat_ring[(v.net->client.chat_head + k) % NET_CLIENT_CHAT].text);
  }
  EXPECT_EQ(chat_played, chat_live);
  EXPECT_GE(chat_live.size(), 4u);
}

}  // namespace
}  // namespace qm::demo_test
