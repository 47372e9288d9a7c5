// The session's side of demos: when a recording may start and what its stop
// says, a playback put on the stage (camera, mirror, chat), the free camera's
// toggle, a seek, and the demo camera steered by session_update.
// test labels: threads
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/angles.h"
#include "net/demo.h"
#include "net/demo_format.h"
#include "net/demo_reader.h"
#include "net/net_client.h"
#include "net/demo_recorder.h"
#include "session/game_session.h"
#include "session/hud_blocks.h"
#include "session/tick_presentation.h"
#include "tests/snapshot_fixtures.h"
#include "tests/tick_fixture.h"

namespace qm::session_demo_test {
namespace {

using test::TICK_MS;

// Fixture that drives a session through TickFixture's update(). Its helpers build playbacks with
// chosen header flags, place bots straight into the mirror server, and push frames with a given
// set of held buttons.
class SessionDemo : public test::TickFixture {
 protected:
  void TearDown() override {
    // Releases any recorder a test left running before the base fixture tears the session down.
    // The temp file is removed last, whether or not the test created it.
    if (session_) session_->recorder.reset();
    test::TickFixture::TearDown();
    std::remove(path_.c_str());
  }

  std::unique_ptr<DemoPlayback> playback(uint8_t flags) {
    // An empty playback carrying only header flags. attach reads the flags to choose the camera
    // mode, so the tests need no real demo data.
    auto demo = std::make_unique<DemoPlayback>();
    demo->header.flags = flags;
    return demo;
  }
  // Puts a bot directly into the mirror's bot list with an id, origin and yaw. No spawn logic
  // runs.
  void add_bot(uint32_t id, Vec3 origin = Vec3{}, float yaw = 0.0f) {
    ServerBot bot;
    bot.id = id;
    bot.move.origin = origin;
    bot.move.yaw = yaw;
    s().server.bots.push_back(bot);
  }
  void remove_bot(uint32_t id) {
    std::erase_if(s().server.bots, [&](const ServerBot& b) { return b.id == id; });
  }
  // One frame with only the given buttons held.
  void frame(std::initializer_list<int> held, uint64_t ms = 10) {
    // The buttons are reset every frame, so any button not listed reads as released. Because of
    // this, a press between two empty frames is seen as a new press, while the same button held
    // across frames is not.
    buttons_ = InputButtons{};
    for (int b : held) buttons_.buttons[static_cast<size_t>(b)].down = 1;
    // Advances the clock by ms times TICK_MS before update(), so each default frame moves the fake
    // clock ten TICK_MS steps.
    now_ += ms * TICK_MS;
    update();
  }
  // Dead and on no team: the state in which the attack buttons cycle the followed bot.
  void dead_spectator() {
    s().server.player_vitals.dead = 1;
    s().server.player_team = TEAM_NONE;
  }

  // The process id in the name keeps runs of this binary from sharing a file in the temp
  // directory.
  std::string path_ = (std::filesystem::temp_directory_path() /
                       ("session_demo_" + std::to_string(::getpid()) + ".qdem")).string();
};

TEST_F(SessionDemo, RecordingRefusesWhileADemoPlaysOrBeforeTheConnectionIsIn) {
  std::string err;
  // A playback attached to the session blocks a recording. The demo is reset before the
  // connection-state cases.
  s().demo = playback(0);
  EXPECT_FALSE(session_record_start(s(), path_, "t", &err));
  EXPECT_EQ(err, "QM-DEMO-03 record: a demo is playing (a demo isn't recorded again)");
  EXPECT_FALSE(s().recorder);
  s().demo.reset();

  // Each of these client states is refused with the same message. A fresh NetPlay is installed
  // each time, and the test checks that no file was created.
  for (uint8_t state : {NET_CLIENT_IDLE, NET_CLIENT_ANSWERING, NET_CLIENT_TIMED_OUT}) {
    s().net = std::make_unique<NetPlay>();
    s().net->client.state = state;
    err.clear();
    EXPECT_FALSE(session_record_start(s(), path_, "t", &err));
    EXPECT_EQ(err, "QM-DEMO-03 record: only a game you're in is recorded (wait for the connection)");
    EXPECT_FALSE(s().recorder);
    EXPECT_FALSE(std::filesystem::exists(path_)) << "no file made";
  }
}

TEST_F(SessionDemo, ALocalRecordingRunsOnceAndAFailedOneKeepsNothing) {
  std::string err;
  // A path in a directory that does not exist fails with a QM-DEMO-04 error. It leaves neither a
  // recorder nor the new_game_demo flag behind.
  EXPECT_FALSE(session_record_start(s(), "/nonexistent-dir/x.qdem", "t", &err));
  EXPECT_EQ(err.rfind("QM-DEMO-04", 0), 0u) << err;
  EXPECT_FALSE(s().recorder);
  EXPECT_FALSE(s().new_game_demo);

  ASSERT_TRUE(session_record_start(s(), path_, "t", &err)) << err;
  EXPECT_TRUE(session_recording(s()));
  EXPECT_TRUE(s().new_game_demo);
  // A second start while one is running is refused, and the message names the file already being
  // written.
  EXPECT_FALSE(session_record_start(s(), path_ + "2", "t", &err));
  EXPECT_EQ(err, "QM-DEMO-03 record: already recording " + path_ + " (stop first)");

  for (int i = 0; i < 30; ++i) frame({});
  const std::string line = session_record_stop(s());
  // Only the prefix up to "0 s, " is pinned; the size part of the saved line is left to the
  // saved-line test.
  EXPECT_EQ(line.rfind("demo saved: " + path_ + " (0 s, ", 0), 0u) << line;
  EXPECT_EQ(line.find('\n'), std::string::npos) << line;
  EXPECT_FALSE(s().recorder);
  EXPECT_FALSE(s().new_game_demo);
  EXPECT_GT(std::filesystem::file_size(path_), 0u);
}

// A recording started online begins with the commands the connection still
// keeps: after 300 ticks of play those of ticks 173 to 300, as they were
// sent, under cl_spec_mode's view; a tick whose slot was reused is left out.
TEST_F(SessionDemo, AnOnlineRecordingBeginsWithTheCommandsStillKept) {
  s().net = std::make_unique<NetPlay>();
  NetClient& client = s().net->client;
  client.state = NET_CLIENT_CONNECTED;
  // Commands for ticks 1 to 300 go into the ring at tick % NET_CLIENT_COMMANDS, so later ticks
  // overwrite earlier ones in the same slot. The expected lead-in from 173 follows from how many
  // slots survive.
  for (uint32_t tick = 1; tick <= 300; ++tick) {
    MoveInput in;
    in.tick = tick;
    // Buttons and yaw are computed from the tick, so every recorded frame can be checked against
    // its own tick number alone.
    in.buttons = static_cast<uint16_t>(tick * 7);
    in.yaw = static_cast<uint16_t>(tick * 211);
    client.command_ring[tick % NET_CLIENT_COMMANDS] = in;
  }
  client.first_command_tick = 1;
  client.last_command_tick_sent = 300;
  client.has_command = true;
  // The slot that held tick 250 now claims tick 999. The recorder must compare each slot's stored
  // tick and leave 250 out, as the expected list does.
  client.command_ring[250 % NET_CLIENT_COMMANDS].tick = 999;  // a slot holding another tick
  // The connection's last message sequence and chat id are copied into recorded_message_sequence
  // and recorded_chat_id when the recording starts.
  client.last_message_seq = 41;
  client.last_chat_id = 9;
  // Every frame of the lead-in and of the next tick is expected to carry view 2.
  run("cl_spec_mode 2");
  std::string err;
  ASSERT_TRUE(session_record_start(s(), path_, "t", &err)) << err;
  EXPECT_EQ(s().recorded_message_sequence, 41);
  EXPECT_EQ(s().recorded_chat_id, 9u);
  // The first snapshot comes with the next tick.
  const auto snapshot = std::make_unique<Snapshot>(test::snapshot_full());
  MoveInput next;
  next.tick = 301;
  next.buttons = static_cast<uint16_t>(301 * 7);
  next.yaw = static_cast<uint16_t>(301 * 211);
  // Tick 301 carries the only snapshot. It becomes the one frame with a payload and the demo's
  // first keyframe.
  EXPECT_FALSE(demo_record_tick(*s().recorder, 301, next, 2, snapshot.get(), 41, 9, nullptr));
  ASSERT_EQ(session_record_stop(s()).rfind("demo saved: " + path_, 0), 0u);

  std::ifstream in(path_, std::ios::binary);
  const std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  DemoHeader header;
  size_t pos = 0;
  ASSERT_TRUE(demo_read_header(file.data(), file.size(), &header, &pos, &err)) << err;
  std::vector<uint32_t> ticks;
  FrameView v;
  // Walks the frames with view_frame until the data ends. The check that pos lands exactly on
  // file.size() shows no partial frame was left at the end.
  while (pos < file.size() && view_frame(file.data(), file.size(), pos, &v)) {
    ticks.push_back(v.tick);
    EXPECT_EQ(v.input.tick, v.tick);
    EXPECT_EQ(v.input.buttons, static_cast<uint16_t>(v.tick * 7)) << v.tick;
    EXPECT_EQ(v.input.yaw, static_cast<uint16_t>(v.tick * 211)) << v.tick;
    EXPECT_EQ(v.view, 2) << v.tick;
    EXPECT_EQ(v.payload_length != 0, v.tick == 301) << v.tick << ": the snapshot's frame";
    pos = v.next;
  }
  EXPECT_EQ(pos, file.size()) << "every frame whole";
  std::vector<uint32_t> want;
  for (uint32_t tick = 173; tick <= 301; ++tick) {
    if (tick != 250) want.push_back(tick);
  }
  EXPECT_EQ(ticks, want);

  // Played from its start, the demo hands the lead-in's commands to its
  // connection before the first snapshot, which is a keyframe.
  auto demo = std::make_unique<DemoPlayback>();
  // demo_open indexes the file. first_tick is the start of the command lead-in, while the first
  // keyframe is the snapshot at 301.
  ASSERT_TRUE(demo_open(demo->reader, std::vector<uint8_t>(file), &demo->header, &err)) << err;
  EXPECT_EQ(demo->reader.first_tick, 173u);
  ASSERT_FALSE(demo->reader.keys.empty());
  EXPECT_EQ(demo->reader.keys.front().tick, 301u);
  // The test connection is dropped so attach builds the demo's own connection. The commands
  // checked next must have arrived on that connection during playback.
  s().net.reset();
  session_attach_demo(s(), std::move(demo));
  for (int i = 0; i < 1000 && !s().demo->done; ++i) frame({});
  ASSERT_TRUE(s().demo->done);
  EXPECT_EQ(s().demo->tick, 301u);
  for (const uint32_t tick : {174u, 249u, 300u, 301u}) {
    const MoveInput* sent = net_client_command(s().net->client, tick);
    ASSERT_NE(sent, nullptr) << tick;
    EXPECT_EQ(sent->buttons, static_cast<uint16_t>(tick * 7)) << tick;
  }
}

// A recording whose writing fell behind: the tick whose frame is the first
// to be dropped says so on the console, once for the whole stretch, and the
// saved line says frames were dropped.
TEST_F(SessionDemo, WritingThatFellBehindIsSaidOnceAndWhenSaved) {
  const std::string pipe = path_ + ".pipe";
  // A named pipe whose reader never reads: once the pipe's buffer is full, the recorder's writer
  // cannot make progress.
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  // A reader that never reads: the writer stalls once the pipe is full.
  const int fd = open(pipe.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(fd, 0);
  std::string err;
  ASSERT_TRUE(session_record_start(s(), pipe, "t", &err)) << err;
  now_ += 10 * TICK_MS;
  update();
  DemoRecorder& rec = *s().recorder;
  ASSERT_GE(rec.frames, 1u);
  // Large frames fill the ring behind the stalled writer until one no
  // longer fits, the smallest frames (no snapshot) what is left; then, as if
  // a frame had fitted since, the stretch of drops is over.
  const auto a = std::make_unique<Snapshot>(test::snapshot_full());
  const auto b = std::make_unique<Snapshot>(test::snapshot_busy(NET_PLAYERS_MAX));
  // Alternates two large snapshots until the recorder reports it is dropping. The iteration cap
  // keeps a broken recorder from hanging the test.
  for (uint32_t i = 0; !rec.dropping && i < 100'000; ++i) {
    demo_record_tick(rec, s().server.tick, MoveInput{}, 0, i % 2 ? b.get() : a.get(), 0, 0, nullptr);
  }
  ASSERT_TRUE(rec.dropping);
  const uint32_t large_dropped = rec.dropped;
  // Then empty frames until one more is dropped, which shows that even the smallest frame no
  // longer fits.
  for (uint32_t i = 0; rec.dropped == large_dropped && i < 1'000'000; ++i) {
    demo_record_tick(rec, s().server.tick, MoveInput{}, 0, nullptr, 0, 0, nullptr);
  }
  ASSERT_GT(rec.dropped, large_dropped);
  ASSERT_EQ(rec.failed, 0u) << "dropped for want of room, not for its encoding";
  {
    // dropping is cleared under the recorder's mutex because the writer thread shares this state.
    // Clearing it stands for a frame having fitted, so the next drop begins a new stretch.
    std::lock_guard<std::mutex> lock(rec.mutex);
    rec.dropping = false;
  }
  const uint32_t dropped = rec.dropped;
  const std::string line =
      "QM-DEMO-01 the demo's writing fell behind: frames are being dropped (the demo plays on past the gap)";
  auto said = [&] { return std::count(commands_.log.begin(), commands_.log.end(), line); };
  EXPECT_EQ(said(), 0);
  // Each of the three updates records a frame that is dropped. The warning must appear on the
  // first drop of the new stretch and not again on the next two.
  for (int i = 0; i < 3; ++i) {
    now_ += 10 * TICK_MS;
    update();
  }
  EXPECT_EQ(rec.dropped, dropped + 3);
  EXPECT_EQ(said(), 1);
  // Read what the pipe holds, so the writer can finish.
  std::thread reader([fd] {
    // The reader thread switches the descriptor to blocking and drains until read returns 0, which
    // happens once the writer closes its end. Without it, stopping the recording would wait on a
    // full pipe.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    char buf[65536];
    while (read(fd, buf, sizeof buf) > 0) {
    }
  });
  const std::string saved = session_record_stop(s());
  reader.join();
  close(fd);
  std::remove(pipe.c_str());
  EXPECT_NE(saved.find(", some frames dropped: QM-DEMO-01)"), std::string::npos) << saved;
}

TEST_F(SessionDemo, StopWithoutARecordingSaysNothing) {
  const size_t lines = commands_.log.size();
  // With nothing recording, stop returns an empty string and adds no console line.
  EXPECT_EQ(session_record_stop(s()), "");
  EXPECT_EQ(commands_.log.size(), lines);
}

TEST_F(SessionDemo, TheSavedLineGivesSecondsMegabytesDropsAndACloseError) {
  struct Case {
    uint32_t first, last;
    uint64_t bytes;
    bool dropped;
    const char* error;
    const char* line;
  };
  // Seconds are the tick span divided by 100, truncated: 6140 - 100 = 6040 gives 60 s, and 250
  // gives 2 s. Megabytes are bytes over one million at one decimal: 3,456,789 gives 3.5 and
  // 1,000,000 gives 1.0. A close error follows on its own line.
  const Case cases[] = {
      {100, 6140, 3'456'789, false, "", "demo saved: d.qdem (60 s, 3.5 MB)"},
      {1, 1, 0, true, "", "demo saved: d.qdem (0 s, 0.0 MB, some frames dropped: QM-DEMO-01)"},
      {0, 250, 1'000'000, false, "QM-DEMO-04 the demo couldn't be finished in d.qdem",
       "demo saved: d.qdem (2 s, 1.0 MB)\nQM-DEMO-04 the demo couldn't be finished in d.qdem"},
      // A demo file's line ends with the name that plays it, before any error.
      {100, 6140, 3'456'789, false, "", "demo saved: /u/demos/2026-12-13_06-43_test_newgame_my-demo.qmdemo (60 s, 3.5 MB); "
       "`playdemo 2026-12-13_06-43_test_newgame_my-demo` plays it"},
      {0, 250, 1'000'000, false, "QM-DEMO-04 the demo couldn't be finished",
       "demo saved: /u/demos/x.qmdemo (2 s, 1.0 MB); `playdemo x` plays it\nQM-DEMO-04 the demo couldn't be finished"},
  };
  for (const Case& c : cases) {
    const std::string line = c.line;
    // Rebuilds the path argument from the expected line: it starts after the 12-character "demo
    // saved: " prefix and runs to " (".
    const std::string path = line.substr(12, line.find(" (") - 12);
    EXPECT_EQ(session_demo_saved_line(path, c.first, c.last, c.bytes, c.dropped, c.error), c.line);
  }
}

TEST_F(SessionDemo, TheOnlineHeaderCutsAndCleansItsTexts) {
  const std::string long_title(70, 't');
  // The title is 70 characters and the player name holds a two-byte UTF-8 letter and a tab.
  const DemoHeader h = session_online_demo_header("yard", long_title, std::string("Fr\xC3\xA9" "d\tx"), 1234);
  EXPECT_EQ(h.format, 4);
  EXPECT_EQ(h.protocol, 18);
  EXPECT_EQ(h.movement, 5);
  EXPECT_EQ(h.time, 1234);
  EXPECT_EQ(h.map, "yard");
  EXPECT_EQ(h.title, std::string(64, 't'));
  EXPECT_EQ(h.player, "Fr??d?x");
  EXPECT_EQ(h.flags, 0);
}

TEST_F(SessionDemo, AttachingSetsTheCameraByTheHeaderAndEmptiesTheStage) {
  struct Case {
    uint8_t flags;
    bool free;
    int32_t follow;
  };
  // Header flags 0 follow no one (-1) and 1 starts the free camera. Flags 2 and 3 follow id 0xFFFE
  // with the free camera off, even though 3 also has bit 0 set.
  const Case cases[] = {{0, false, -1}, {1, true, -1}, {2, false, 0xFFFE}, {3, false, 0xFFFE}};
  for (const Case& c : cases) {
    add_bot(4);
    s().server.player_team = TEAM_HUNTERS;
    // Every case first dirties the camera and the stage, so each reset below is shown to come from
    // attach itself.
    s().demo_camera.attack_latch = 1;
    s().demo_camera.attack2_latch = 1;
    s().demo_camera.last_ns = 99;
    s().demo_camera.placed = true;
    s().demo_camera.take_last_view = true;
    s().demo_camera.cam.position = Vec3{1, 2, 3};
    session_attach_demo(s(), playback(c.flags));
    const DemoCamera& cam = s().demo_camera;
    EXPECT_EQ(cam.free, c.free) << int(c.flags);
    EXPECT_EQ(session_demo_flying(s()), c.free);
    EXPECT_EQ(cam.follow_id, c.follow) << int(c.flags);
    EXPECT_EQ(cam.attack_latch + cam.attack2_latch, 0);
    EXPECT_EQ(cam.last_ns, 0u);
    EXPECT_FALSE(cam.placed);
    EXPECT_FALSE(cam.take_last_view);
    EXPECT_EQ(cam.cam.position.x, 0.0f);
    // Attaching empties the mirror: no bots and no team. It installs a connected NetPlay that the
    // chat uses as its context, and the session no longer counts as a new game.
    EXPECT_TRUE(s().server.bots.empty());
    EXPECT_EQ(s().server.player_team, TEAM_NONE);
    ASSERT_TRUE(s().net);
    EXPECT_EQ(s().net->client.state, NET_CLIENT_CONNECTED);
    EXPECT_EQ(session_chat(s()).context, s().net.get());
    EXPECT_EQ(session_demo(s())->header.flags, c.flags);
    EXPECT_FALSE(session_is_new_game(s()));
  }
}

TEST_F(SessionDemo, TheFreeCameraToggles) {
  session_attach_demo(s(), playback(1));
  ASSERT_TRUE(s().demo_camera.free);
  add_bot(9);
  add_bot(6);
  // Leaving the free camera follows the smallest present bot id, here 6 of 9 and 6.
  session_demo_free_toggle(s());
  EXPECT_FALSE(s().demo_camera.free);
  EXPECT_EQ(s().demo_camera.follow_id, 6) << "the smallest present bot";

  // Entering the free camera starts it at the current camera eye and marks it placed, so the next
  // frame keeps that view instead of placing it behind a bot.
  s().camera_eye = Vec3{10, 20, 30};
  session_demo_free_toggle(s());
  EXPECT_TRUE(s().demo_camera.free);
  EXPECT_EQ(s().demo_camera.follow_id, -1);
  EXPECT_EQ(s().demo_camera.cam.position.y, 20.0f);
  EXPECT_TRUE(s().demo_camera.placed);
  EXPECT_TRUE(s().demo_camera.take_last_view);

  // With no bot to follow, toggling leaves the camera free.
  s().server.bots.clear();
  session_demo_free_toggle(s());
  EXPECT_TRUE(s().demo_camera.free) << "nobody to follow";

  session_attach_demo(s(), playback(0));
  session_demo_free_toggle(s());
  EXPECT_TRUE(s().demo_camera.free);
  session_demo_free_toggle(s());
  // With header flags 0 there is no player to go back to, so leaving the free camera returns to
  // the recorded view with follow_id -1.
  EXPECT_FALSE(s().demo_camera.free) << "back to the recorded view";
  EXPECT_EQ(s().demo_camera.follow_id, -1);

  // A demo with its recording player goes back to the player it left: the
  // recording player, or the one the viewer chose; one that has gone since
  // leaves the smallest.
  struct Case {
    const char* what;
    int32_t left;
    bool gone;
    int32_t followed;
  };
  const Case cases[] = {
      {"the recording player", static_cast<int32_t>(DEMO_RECORDER_KEY), false,
       static_cast<int32_t>(DEMO_RECORDER_KEY)},
      {"a bot the viewer chose", 9, false, 9},
      {"a bot that left", 9, true, 4},
  };
  for (const Case& c : cases) {
    // Flags 3 make attach follow a player. Each case then sets which player the viewer left, goes
    // free, optionally removes that bot, and comes back; if the bot is gone, the smallest id, 4,
    // is followed.
    session_attach_demo(s(), playback(3));
    s().server.bots.clear();
    add_bot(4);
    add_bot(DEMO_RECORDER_KEY);
    add_bot(9);
    s().demo_camera.follow_id = c.left;
    session_demo_free_toggle(s());
    ASSERT_TRUE(s().demo_camera.free) << c.what;
    if (c.gone) remove_bot(static_cast<uint32_t>(c.left));
    session_demo_free_toggle(s());
    EXPECT_FALSE(s().demo_camera.free) << c.what;
    EXPECT_EQ(s().demo_camera.follow_id, c.followed) << c.what;
  }

  // Without a demo the toggle does nothing: free stays false.
  s().demo.reset();
  session_demo_free_toggle(s());
  EXPECT_FALSE(s().demo_camera.free) << "nothing without a demo";
}

TEST_F(SessionDemo, ASeekStartsTheMirrorAndTheFeedsOver) {
  session_attach_demo(s(), playback(0));
  const NetPlay* before = s().net.get();
  add_bot(3);
  s().server.player_team = TEAM_HUNTERS;
  // The accumulator, feeds, body health and death notices are filled before the seek so that their
  // reset is visible.
  s().accumulator_ns = 7 * TICK_MS;
  s().chat_feed.count = 2;
  s().chat_feed.last_seq = 40;
  s().kill_feed.count = 3;
  s().kill_feed.taken = 5;
  s().body_health.id = 3;
  s().body_health.health = 50.0f;
  s().server.death_notices.count = 4;
  s().demo->done = true;
  // The seek replaces the NetPlay with a new connected one, wires the chat to it, and empties the
  // stage and every feed. body_health.id becomes 0xFFFFFFFF, done is cleared and the seek is
  // counted.
  session_demo_seek(s(), -10);
  EXPECT_NE(s().net.get(), before);
  EXPECT_EQ(s().net->client.state, NET_CLIENT_CONNECTED);
  EXPECT_EQ(session_chat(s()).context, s().net.get());
  EXPECT_TRUE(s().server.bots.empty());
  EXPECT_EQ(s().server.player_team, TEAM_NONE);
  EXPECT_EQ(s().accumulator_ns, 0u);
  EXPECT_EQ(s().chat_feed.count, 0u);
  EXPECT_EQ(s().chat_feed.last_seq, 0u) << "the demo's earlier chat comes again with lower numbers";
  EXPECT_EQ(s().kill_feed.count + s().kill_feed.taken, 0u);
  EXPECT_EQ(s().body_health.id, 0xFFFFFFFFu);
  EXPECT_EQ(s().server.death_notices.count, 0u);
  EXPECT_FALSE(s().demo->done);
  EXPECT_EQ(s().demo->seeks, 1u);
}

// After a seek the mirror's kill numbers start again, so a kill that comes
// with the first snapshot is news even when its number is one the session
// announced before the seek (the same first blood, seen again from 10 s on).
TEST_F(SessionDemo, AKillAtTheSeekedToPointIsAnnouncedWhateverWasAnnouncedBefore) {
  session_attach_demo(s(), playback(0));
  // Adds the same first-blood notice each time, with sound and streak 1, so tick_death_notices
  // turns it into the streak line.
  const auto first_blood = [this] {
    DeathNotice& n = death_notice_add(s().server.death_notices, s().server.tick, DAMAGE_STICK, 4, TEAM_HUNTERS,
                                      "Hunty", 900, TEAM_TROLLS, "victim");
    n.sound = 1;
    n.streak = 1;
  };
  first_blood();
  tick_death_notices(s(), Localizer(), now_);
  ASSERT_EQ(std::string(s().lines.streak.text.data()), "First blood! Hunty hunted a Troll");
  // The line is cleared so the check after the seek can only pass if the notice is announced
  // again.
  s().lines.streak = {};
  session_demo_seek(s(), -10);
  first_blood();
  tick_death_notices(s(), Localizer(), now_);
  EXPECT_EQ(std::string(s().lines.streak.text.data()), "First blood! Hunty hunted a Troll");
}

// A local match recorded over two rounds and played back into the second,
// whose note is up; a seek back into the first round leaves none of what the
// HUD showed at the second round's time over the first round's play.
TEST_F(SessionDemo, ASeekBackIntoTheFirstRoundLeavesNoneOfTheSecond) {
  // A very short round with one bot on each side and the player joined, so two rounds pass within
  // the frame limit.
  run(test::TICK_SHORT_MATCH);
  run("mp_roundtime 0.1; bot_add_seeker 1; bot_add_runner 1; jointeam 1");
  std::string err;
  ASSERT_TRUE(session_record_start(s(), path_, "t", &err)) << err;
  // Records until the mirror reaches round 2, then 300 more frames, so the demo spans both rounds.
  for (int i = 0; i < 6000 && session_demo_round(s()) < 2; ++i) frame({});
  ASSERT_EQ(session_demo_round(s()), 2u);
  for (int i = 0; i < 300; ++i) frame({});
  ASSERT_EQ(session_record_stop(s()).rfind("demo saved: ", 0), 0u);

  std::ifstream in(path_, std::ios::binary);
  std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  auto demo = std::make_unique<DemoPlayback>();
  ASSERT_TRUE(demo_open(demo->reader, std::move(bytes), &demo->header, &err)) << err;
  session_attach_demo(s(), std::move(demo));
  // The toast still on screen comes from the recording game, not from the playback.
  s().toast.clear();  // the recording game's own
  // A toast counts only while now_ is before toast_until_ns, the same rule the HUD uses to hide
  // it.
  const auto toast = [&] { return now_ < s().toast_until_ns ? s().toast : std::string(); };
  for (int i = 0; i < 6000 && !s().demo->done && toast().find("Round 2") == std::string::npos; ++i) frame({});
  ASSERT_NE(toast().find("Round 2"), std::string::npos) << "the second round's note is up: " << toast();
  // Timed memories of the second round, as its play could have left them.
  s().hurt_flash_until_ns = now_ + SESSION_HURT_FLASH_NS;
  s().hit_confirm_ns = now_ + 1'000'000'000;
  std::snprintf(s().lines.streak.text.data(), s().lines.streak.text.size(), "a line of round 2");
  s().lines.streak.end_ns = now_ + 1'000'000'000;
  s().hud.money_gain = 300;
  s().hud.money_gain_end_ns = now_ + 1'000'000'000;
  s().hud.item_name_end_ns = now_ + 1'000'000'000;

  // After the seek and 20 frames the mirror is back in round 1. Every timer must then have ended
  // at or before now_.
  session_demo_seek(s(), -5);
  for (int i = 0; i < 20; ++i) frame({});
  ASSERT_EQ(session_demo_round(s()), 1u) << "back in the first round";
  EXPECT_EQ(toast().find("Round 2"), std::string::npos) << toast();
  EXPECT_LE(s().hurt_flash_until_ns, now_);
  EXPECT_LE(s().hit_confirm_ns, now_);
  // A kill at the new time may bring its own line, never this one.
  EXPECT_TRUE(s().lines.streak.end_ns <= now_ || std::string(s().lines.streak.text.data()) != "a line of round 2");
  EXPECT_LE(s().hud.money_gain_end_ns, now_);
  EXPECT_LE(s().hud.item_name_end_ns, now_);
}

TEST_F(SessionDemo, AttackButtonsCycleTheFollowedBotOnlyWhileTheRecordingPlayerIsDown) {
  session_attach_demo(s(), playback(0));
  // Paused, so the frames below advance no ticks and only the buttons change the camera.
  s().demo->paused = true;
  frame({});
  // With no bots there is nobody to cycle to, and follow_id stays -1.
  frame({BUTTON_ATTACK2});
  EXPECT_EQ(s().demo_camera.follow_id, -1) << "no bots: nothing changes";
  add_bot(3);
  add_bot(9);
  add_bot(5);
  s().server.player_team = TEAM_HUNTERS;
  frame({});
  frame({BUTTON_ATTACK2});
  EXPECT_EQ(s().demo_camera.follow_id, -1) << "the recording player is alive";
  // Alive on a side but sitting the round out: a spectator, who may choose.
  s().server.player_no_pay = 1;
  frame({});
  frame({BUTTON_ATTACK2});
  EXPECT_EQ(s().demo_camera.follow_id, 3) << "a spectator chooses";
  s().server.player_no_pay = 0;
  s().demo_camera.follow_id = -1;

  dead_spectator();
  // ATTACK2 steps up through the present ids 3, 5 and 9 and wraps from 9 to 3. A second frame with
  // the button still held is not a new press.
  const int32_t up[] = {3, 5, 9, 3};
  for (int32_t want : up) {
    frame({});
    frame({BUTTON_ATTACK2});
    EXPECT_EQ(s().demo_camera.follow_id, want);
    frame({BUTTON_ATTACK2});
    EXPECT_EQ(s().demo_camera.follow_id, want) << "held is not a press";
  }
  frame({});
  // ATTACK steps down, and from the smallest id, 3, it wraps to the largest, 9.
  frame({BUTTON_ATTACK});
  EXPECT_EQ(s().demo_camera.follow_id, 9) << "down from 3 wraps to the largest";
  frame({});
  s().demo_camera.free = true;
  frame({BUTTON_ATTACK});
  EXPECT_EQ(s().demo_camera.follow_id, 5);
  EXPECT_FALSE(s().demo_camera.free) << "a choice leaves the free camera";
  EXPECT_TRUE(session_spectating(s())) << "following a present bot while down";
  // A participant that sits the round out is not there to follow.
  s().server.bots[2].no_pay = 1;  // 5
  EXPECT_FALSE(session_spectating(s())) << "following one who is absent";
  frame({});
  frame({BUTTON_ATTACK2});
  EXPECT_EQ(s().demo_camera.follow_id, 9) << "from 5, past nobody";
  frame({});
  frame({BUTTON_ATTACK});
  EXPECT_EQ(s().demo_camera.follow_id, 3) << "down from 9 skips the absent 5";
  frame({});
  frame({BUTTON_ATTACK2});
  EXPECT_EQ(s().demo_camera.follow_id, 9);
  s().server.bots[2].no_pay = 0;
  frame({});
  frame({BUTTON_ATTACK});
  EXPECT_EQ(s().demo_camera.follow_id, 5);

  // When the followed bot leaves, the next frame moves to the next larger present id, wraps to the
  // smallest, and falls to -1 when none is left. The free camera stays off because header bit 0 is
  // clear.
  s().demo->tick = 7;
  remove_bot(5);
  frame({});
  EXPECT_EQ(s().demo_camera.follow_id, 9) << "the next present id";
  remove_bot(9);
  frame({});
  EXPECT_EQ(s().demo_camera.follow_id, 3) << "wrapping";
  remove_bot(3);
  frame({});
  EXPECT_EQ(s().demo_camera.follow_id, -1);
  EXPECT_FALSE(s().demo_camera.free) << "header bit 0 clear";
  EXPECT_FALSE(session_spectating(s()));
}

TEST_F(SessionDemo, TheFreeCameraStartsBehindTheSmallestBotAndFlies) {
  session_attach_demo(s(), playback(1));
  s().demo->paused = true;
  // Bot 2 is the smaller id, so the free camera is placed behind it rather than behind bot 8.
  add_bot(8, Vec3{500, 0, 0}, 0.0f);
  add_bot(2, Vec3{100, 200, 0}, 90.0f);
  frame({});
  const DemoCamera& cam = s().demo_camera;
  ASSERT_TRUE(cam.placed);
  EXPECT_FLOAT_EQ(view_.pitch, 20.0f);
  EXPECT_FLOAT_EQ(view_.yaw, 90.0f);
  Vec3 forward;
  angle_vectors(ViewAngles{20.0f, 90.0f}, &forward, nullptr, nullptr);
  const float eye_z = s().server.bots[1].move.view_height;
  // The camera sits 180 units back along the forward vector for pitch 20 and the bot's yaw of 90,
  // measured from the bot's x, y and view height.
  EXPECT_NEAR(cam.cam.position.x, 100.0f - 180.0f * forward.x, 1e-3f);
  EXPECT_NEAR(cam.cam.position.y, 200.0f - 180.0f * forward.y, 1e-3f);
  EXPECT_NEAR(cam.cam.position.z, eye_z - 180.0f * forward.z, 1e-3f);

  const Vec3 before = cam.cam.position;
  // The forward key moves the free camera along +y, the bot's facing, while the demo stays paused.
  // The accumulator and session_tick do not move.
  for (int i = 0; i < 20; ++i) frame({BUTTON_FORWARD}, 20);
  EXPECT_GT(cam.cam.position.y, before.y + 10.0f) << "flown with the viewer's forward key";
  const uint32_t tick = s().session_tick;
  EXPECT_EQ(s().accumulator_ns, 0u) << "a paused demo runs no ticks";
  EXPECT_EQ(s().session_tick, tick);
}

TEST_F(SessionDemo, WithHeaderBitZeroClearTheViewFollowsTheRecordedAngles) {
  session_attach_demo(s(), playback(0));
  s().server.player_team = TEAM_HUNTERS;
  add_bot(3);
  DemoPlayback& d = *s().demo;
  d.paused = true;
  d.tick = 12;
  // The recorded angles go from 10 to -10 in pitch and from 170 to -170 in yaw, so the blend
  // between them is easy to check.
  d.previous_input.pitch = quantize_angle(10.0f);
  d.previous_input.yaw = quantize_angle(170.0f);
  d.input.pitch = quantize_angle(-10.0f);
  d.input.yaw = quantize_angle(-170.0f);
  // Half a tick of accumulated time: the asserted pitch of 0, between 10 and -10, places the blend
  // at its midpoint.
  s().accumulator_ns = 5 * TICK_MS;
  frame({BUTTON_ATTACK2, BUTTON_ATTACK});
  EXPECT_NEAR(view_.pitch, 0.0f, 0.01f);
  // Yaw goes from 170 to -170 through 180 rather than through 0, so the midpoint reads as about
  // ±180.
  EXPECT_NEAR(std::fabs(view_.yaw), 180.0f, 0.01f) << "the short way round";
  // The recording player is alive on a team, so the attack buttons do not pick a bot.
  EXPECT_EQ(s().demo_camera.follow_id, -1) << "attack does nothing";
  EXPECT_EQ(s().accumulator_ns, 5 * TICK_MS) << "paused: no time, no ticks";

  d.paused = false;
  d.done = true;
  // A finished demo does not add the frame's 500 steps to the accumulator.
  frame({}, 500);
  EXPECT_EQ(s().accumulator_ns, 5 * TICK_MS) << "a finished demo runs no ticks either";
}

TEST_F(SessionDemo, SpectatorModesAndTheHudPlanFollowThePlayback) {
  // With no demo, session_spec_next returns 0.
  EXPECT_EQ(session_spec_next(s(), 3), 0);
  session_attach_demo(s(), playback(0));
  s().demo->recorded_view = 2;
  // The first call with a demo steps from the recorded view 2 to 3 and sets own_camera. Later
  // calls step from the argument instead, so 0 gives 1.
  EXPECT_EQ(session_spec_next(s(), 0), 3) << "from what the demo shows";
  EXPECT_TRUE(s().demo->own_camera);
  EXPECT_EQ(session_spec_next(s(), 0), 1) << "from then on the viewer's own";

  // The watched body, 4, lives and is present unless a case says otherwise.
  struct Case {
    const char* what;
    bool dead;
    Team team;
    bool sits_out;
    bool free;
    int32_t follow;
    bool body_dead;
    bool body_absent;
    uint8_t source;
    uint8_t money;
  };
  // Under DEMO_HUD_PLAYER the HUD is shown and the bar is not. Its source is the viewer's own
  // player only while that player is alive and in play, or a watched bot only while it is alive
  // and present. Otherwise the source is neither, and the money panel appears only for the
  // viewer's own player.
  const Case cases[] = {
      {"alive in play", false, TEAM_HUNTERS, false, false, -1, false, false, DEMO_HUD_OWN, 1},
      {"alive on a side but sitting out", false, TEAM_HUNTERS, true, false, -1, false, false, DEMO_HUD_NEITHER, 0},
      {"watching a body", true, TEAM_NONE, false, false, 4, false, false, DEMO_HUD_WATCHED, 0},
      {"watching a body that died", true, TEAM_NONE, false, false, 4, true, false, DEMO_HUD_NEITHER, 0},
      {"watching a body that sits out", true, TEAM_NONE, false, false, 4, false, true, DEMO_HUD_NEITHER, 0},
      {"a body that left", true, TEAM_NONE, false, false, 7, false, false, DEMO_HUD_NEITHER, 0},
      {"free camera", false, TEAM_HUNTERS, false, true, -1, false, false, DEMO_HUD_NEITHER, 0},
  };
  add_bot(4);
  for (const Case& c : cases) {
    s().server.player_vitals.dead = c.dead ? 1 : 0;
    s().server.player_team = c.team;
    s().server.player_no_pay = c.sits_out ? 1 : 0;
    s().server.bots[0].vitals.dead = c.body_dead ? 1 : 0;
    s().server.bots[0].no_pay = c.body_absent ? 1 : 0;
    s().demo_camera.free = c.free;
    s().demo_camera.follow_id = c.follow;
    const DemoHudPlan p = session_demo_hud_plan(s(), DEMO_HUD_PLAYER);
    EXPECT_EQ(p.show_hud, 1) << c.what;
    EXPECT_EQ(p.show_bar, 0) << c.what;
    EXPECT_EQ(p.of, c.source) << c.what;
    EXPECT_EQ(p.show_panel, c.money) << c.what;
    // DEMO_HUD_NONE hides the HUD but keeps the spectating line. DEMO_HUD_ALL shows all four parts
    // and takes its source from the viewer's own player in every case.
    const DemoHudPlan none = session_demo_hud_plan(s(), DEMO_HUD_NONE);
    EXPECT_EQ(none.show_hud, 0);
    EXPECT_EQ(none.show_spectating, 1);
    const DemoHudPlan all = session_demo_hud_plan(s(), DEMO_HUD_ALL);
    EXPECT_EQ(all.show_hud + all.show_bar + all.show_spectating + all.show_panel, 4);
    EXPECT_EQ(all.of, DEMO_HUD_OWN);
  }

  // A local game's demo: the recording player is a body, the mirror's own
  // player a stand-in (dead, sitting out, no side) whose state never was.
  session_attach_demo(s(), playback(DEMO_FOLLOW_ANY | DEMO_RECORDER_MOVIE));
  s().server.player_vitals.dead = 1;
  s().server.player_no_pay = 1;
  add_bot(DEMO_RECORDER_KEY);
  ASSERT_EQ(s().demo_camera.follow_id, DEMO_RECORDER_KEY);
  for (const DemoHud hud : {DEMO_HUD_ALL, DEMO_HUD_PLAYER}) {
    DemoHudPlan p = session_demo_hud_plan(s(), hud);
    // Both HUD modes show the recorded player as a watched body without the money panel. The free
    // camera shows no one's HUD.
    EXPECT_EQ(p.of, DEMO_HUD_WATCHED) << int(hud) << ": the recording player's own";
    EXPECT_EQ(p.show_panel, 0) << int(hud);
    s().demo_camera.free = true;
    s().demo_camera.follow_id = -1;
    p = session_demo_hud_plan(s(), hud);
    EXPECT_EQ(p.of, DEMO_HUD_NEITHER) << int(hud) << ": the free camera is nobody";
    s().demo_camera.free = false;
    s().demo_camera.follow_id = DEMO_RECORDER_KEY;
  }
  EXPECT_EQ(session_demo_hud_plan(s(), DEMO_HUD_ALL).show_bar, 1);
  // Once it died, everything shows its death as it was; the player's view
  // follows only the living.
  s().server.bots.back().vitals.dead = 1;
  EXPECT_EQ(session_demo_hud_plan(s(), DEMO_HUD_ALL).of, DEMO_HUD_WATCHED);
  EXPECT_EQ(session_demo_hud_plan(s(), DEMO_HUD_PLAYER).of, DEMO_HUD_NEITHER);
}

}  // namespace
}  // namespace qm::session_demo_test

