// test labels: threads
// The demo recorder against real files: a recording that scans clean from a
// keyframe on, a writer held up by a FIFO nobody reads (the ring fills,
// frames drop and the demo goes on from keyframes), the full device, and
// starts that fail before any thread runs.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "net/demo_recorder.h"
#include "net/server_payload.h"
#include "tests/snapshot_fixtures.h"
#include "tests/wait_for.h"

namespace qm::demo_recorder_test {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

struct TempDir {
  fs::path path;
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "qm_demo_recorder_XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    path = pattern;
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

DemoHeader header() {
  DemoHeader h;
  h.time = 1'765'000'000;
  h.map = "bot_yard";
  h.title = "test";
  h.player = "Ada";
  return h;
}

Bytes read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Two snapshots far apart, so that each frame's difference is large and the
// ring fills in a few hundred ticks.
struct Pair {
  std::unique_ptr<Snapshot> a = std::make_unique<Snapshot>(test::snapshot_full());
  std::unique_ptr<Snapshot> b = std::make_unique<Snapshot>(test::snapshot_busy(NET_PLAYERS_MAX));
  const Snapshot* at(uint32_t tick) const { return tick % 2 ? b.get() : a.get(); }
};

Bytes payload_of(const Snapshot& s) {
  Bytes out(DEMO_PAYLOAD_MAX);
  out.resize(write_server_payload(out.data(), out.size(), DataHeader{}, s));
  return out;
}

struct Scanned {
  std::vector<uint32_t> ticks;
  std::vector<uint8_t> flags;
  bool clean = false;  // every byte after the header is whole, valid frames
};

// Scans a whole demo file; with payloads, also checks that every snapshot
// frame unpacks to the payload of the snapshot for its tick.
Scanned scan(const Bytes& file, const Pair* pair) {
  Scanned s;
  DemoHeader h;
  size_t pos = 0;
  std::string err;
  if (!demo_read_header(file.data(), file.size(), &h, &pos, &err)) {
    ADD_FAILURE() << err;
    return s;
  }
  const Bytes pa = pair ? payload_of(*pair->a) : Bytes{};
  const Bytes pb = pair ? payload_of(*pair->b) : Bytes{};
  std::array<uint8_t, DEMO_PAYLOAD_MAX> payload{};
  size_t payload_length = 0;
  FrameView v;
  while (pos < file.size() && view_frame(file.data(), file.size(), pos, &v)) {
    s.ticks.push_back(v.tick);
    s.flags.push_back(v.flags);
    if (pair && (v.flags & DEMO_FRAME_SNAPSHOT)) {
      if (!demo_unpack_payload(file.data() + v.packed_offset, v.packed_length, v.payload_length,
                               (v.flags & DEMO_FRAME_KEY) != 0, payload.data(), payload_length, payload.data())) {
        ADD_FAILURE() << "tick " << v.tick << " does not unpack";
        return s;
      }
      payload_length = v.payload_length;
      const Bytes& want = v.tick % 2 ? pb : pa;
      if (Bytes(payload.begin(), payload.begin() + static_cast<long>(payload_length)) != want) {
        ADD_FAILURE() << "tick " << v.tick << " unpacks to another payload";
        return s;
      }
    }
    pos = v.next;
  }
  s.clean = pos == file.size();
  return s;
}

// A FIFO whose read end the test holds: opened without blocking before the
// recorder opens the write end, and read only when the test says so.
struct Fifo {
  TempDir dir;
  fs::path path = dir.path / "pipe.qmdemo";
  int fd = -1;
  Bytes drained;
  std::thread reader;
  Fifo() {
    if (mkfifo(path.c_str(), 0600) != 0) std::abort();
    fd = open(path.c_str(), O_RDONLY | O_NONBLOCK);
    if (fd < 0) std::abort();
  }
  // Reads everything until the recorder closes its end.
  void drain() {
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    reader = std::thread([this] {
      uint8_t buf[65536];
      for (;;) {
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n == 0) break;
        if (n < 0) {
          if (errno == EINTR) continue;
          break;
        }
        drained.insert(drained.end(), buf, buf + n);
      }
    });
  }
  ~Fifo() {
    if (reader.joinable()) reader.join();
    close(fd);
  }
};

TEST(DemoRecorder, StartFailuresLeaveItIdle) {
  TempDir dir;
  struct Case {
    const char* what;
    std::string player;
    fs::path path;
    std::string message;
  };
  const fs::path missing = dir.path / "no_such_folder" / "a.qmdemo";
  const Case cases[] = {
      {"a name with byte 127", "Ad\x7f", dir.path / "a.qmdemo",
       "QM-DEMO-04 the demo's header couldn't be made (a name that isn't printable ASCII?)"},
      {"a folder that does not exist", "Ada", missing, "QM-DEMO-04 can't create " + missing.string()},
  };
  const auto snap = std::make_unique<Snapshot>(test::snapshot_busy(1));
  for (const Case& c : cases) {
    auto rec = std::make_unique<DemoRecorder>();
    DemoHeader h = header();
    h.player = c.player;
    std::string err;
    EXPECT_FALSE(demo_record_start(*rec, c.path.string(), h, &err)) << c.what;
    EXPECT_EQ(err, c.message) << c.what;
    EXPECT_EQ(rec->error, c.message) << c.what;
    EXPECT_FALSE(rec->writer.joinable()) << c.what;
    EXPECT_FALSE(demo_recording(*rec)) << c.what;
    EXPECT_FALSE(demo_record_tick(*rec, 1, MoveInput{}, 1, snap.get(), 0, 0, nullptr)) << c.what;
    demo_record_stop(*rec);  // nothing to stop
  }
  EXPECT_FALSE(fs::exists(dir.path / "a.qmdemo"));
}

TEST(DemoRecorder, RecordsFromTheFirstSnapshotOn) {
  TempDir dir;
  const fs::path path = dir.path / "game.qmdemo";
  const Pair pair;
  auto rec = std::make_unique<DemoRecorder>();
  EXPECT_FALSE(demo_recording(*rec));
  std::string err;
  ASSERT_TRUE(demo_record_start(*rec, path.string(), header(), &err)) << err;
  EXPECT_TRUE(demo_recording(*rec));
  // Ticks without a snapshot before the first one store nothing.
  for (uint32_t t = 10; t < 13; ++t) EXPECT_FALSE(demo_record_tick(*rec, t, MoveInput{}, 1, nullptr, 0, 0, nullptr));
  EXPECT_EQ(rec->frames, 0u);
  for (uint32_t t = 13; t < 1200; ++t) {
    // Every fifth tick has no snapshot.
    EXPECT_FALSE(demo_record_tick(*rec, t, MoveInput{}, 1, t % 5 ? pair.at(t) : nullptr, 0, 0, nullptr));
  }
  demo_record_stop(*rec);
  EXPECT_FALSE(demo_recording(*rec));
  EXPECT_EQ(rec->error, "");
  EXPECT_EQ(rec->frames, 1200u - 13);
  EXPECT_EQ(rec->dropped, 0u);
  EXPECT_EQ(rec->first_tick, 13u);
  EXPECT_EQ(rec->last_tick, 1199u);
  const Bytes file = read_file(path);
  EXPECT_EQ(rec->written, file.size());
  const Scanned s = scan(file, &pair);
  EXPECT_TRUE(s.clean);
  ASSERT_EQ(s.ticks.size(), rec->frames);
  EXPECT_EQ(s.ticks.front(), 13u);
  EXPECT_EQ(s.flags.front() & DEMO_FRAME_KEY, DEMO_FRAME_KEY);
  // Stopping freed the ring; starting again is a new recording.
  EXPECT_EQ(rec->ring, nullptr);
}

TEST(DemoRecorder, AHeldUpWriterDropsFramesAndTheDemoGoesOnFromKeyframes) {
  Fifo fifo;
  const Pair pair;
  auto rec = std::make_unique<DemoRecorder>();
  std::string err;
  ASSERT_TRUE(demo_record_start(*rec, fifo.path.string(), header(), &err)) << err;
  std::vector<uint32_t> dropped_ticks;
  int reported = 0;
  uint32_t tick = 1;
  // Every seventh tick has no snapshot: its 20-byte frame still fits when a
  // large one no longer does.
  const auto step = [&] {
    const uint32_t before = rec->dropped;
    reported += demo_record_tick(*rec, tick, MoveInput{}, 1, tick % 7 ? pair.at(tick) : nullptr, 0, 0, nullptr);
    if (rec->dropped != before) dropped_ticks.push_back(tick);
    ++tick;
  };
  while (rec->dropped < 200 && tick < 100'000) step();
  ASSERT_EQ(rec->dropped, 200u);
  EXPECT_EQ(reported, 1);
  EXPECT_TRUE(rec->dropping);
  EXPECT_EQ(rec->failed, 0u);
  fifo.drain();
  for (int i = 0; i < 2000; ++i) step();
  demo_record_stop(*rec);
  fifo.reader.join();
  EXPECT_EQ(reported, 1);
  EXPECT_EQ(rec->dropped, dropped_ticks.size());
  EXPECT_EQ(rec->error, "");
  EXPECT_EQ(rec->written, fifo.drained.size());
  EXPECT_GT(fifo.drained.size(), DEMO_RING_BYTES);  // the ring wrapped

  const Scanned s = scan(fifo.drained, &pair);
  EXPECT_TRUE(s.clean);
  ASSERT_EQ(s.ticks.size(), rec->frames);
  EXPECT_EQ(s.ticks.size() + dropped_ticks.size(), tick - 1);
  // After each gap, the first snapshot frame stored is a keyframe; a small
  // frame stored between two drops proves the ring took what still fit.
  const std::set<uint32_t> dropped(dropped_ticks.begin(), dropped_ticks.end());
  bool after_drop = true;
  int small_between_drops = 0;
  for (size_t i = 0; i < s.ticks.size(); ++i) {
    const uint32_t t = s.ticks[i];
    if (dropped.count(t - 1)) after_drop = true;
    if (!(s.flags[i] & DEMO_FRAME_SNAPSHOT)) {
      small_between_drops += dropped.count(t - 1) && dropped.count(t + 1) ? 1 : 0;
      continue;
    }
    if (after_drop) {
      EXPECT_TRUE(s.flags[i] & DEMO_FRAME_KEY) << "tick " << t;
    }
    after_drop = false;
  }
  EXPECT_GT(small_between_drops, 0);
}

TEST(DemoRecorder, StopWritesWhatIsStillInTheRing) {
  Fifo fifo;
  const Pair pair;
  auto rec = std::make_unique<DemoRecorder>();
  std::string err;
  ASSERT_TRUE(demo_record_start(*rec, fifo.path.string(), header(), &err)) << err;
  // Far more than the pipe holds, far less than the ring.
  for (uint32_t t = 1; t <= 300; ++t) EXPECT_FALSE(demo_record_tick(*rec, t, MoveInput{}, 1, pair.at(t), 0, 0, nullptr));
  EXPECT_EQ(rec->dropped, 0u);
  fifo.drain();
  demo_record_stop(*rec);
  fifo.reader.join();
  const Scanned s = scan(fifo.drained, &pair);
  EXPECT_TRUE(s.clean);
  EXPECT_EQ(s.ticks.size(), 300u);
  EXPECT_EQ(rec->written, fifo.drained.size());
}

TEST(DemoRecorder, ARecorderDroppedWhileRecordingFinishesItsFile) {
  TempDir dir;
  const fs::path path = dir.path / "left.qmdemo";
  const Pair pair;
  auto rec = std::make_unique<DemoRecorder>();
  std::string err;
  ASSERT_TRUE(demo_record_start(*rec, path.string(), header(), &err)) << err;
  for (uint32_t t = 1; t <= 50; ++t) EXPECT_FALSE(demo_record_tick(*rec, t, MoveInput{}, 1, pair.at(t), 0, 0, nullptr));
  rec.reset();
  const Scanned s = scan(read_file(path), &pair);
  EXPECT_TRUE(s.clean);
  EXPECT_EQ(s.ticks.size(), 50u);
}

// Until the writer thread has taken everything in the ring, 10 s at most;
// whether it did.
bool ring_drained(DemoRecorder& rec) {
  return test::wait_for(10.0, [&] {
    std::lock_guard<std::mutex> lock(rec.mutex);
    return rec.used == 0;
  });
}

TEST(DemoRecorder, TheFullDeviceNeverBlocksAndStopReportsIt) {
  const Pair pair;
  auto rec = std::make_unique<DemoRecorder>();
  std::string err;
  ASSERT_TRUE(demo_record_start(*rec, "/dev/full", header(), &err)) << err;
  // 30 s of the game's ticks in a moment: a busy machine may not run the
  // writer at all meanwhile, so the ring (under a quarter of it every 500 ticks)
  // is let drain; a writer that waited on the full device never would.
  for (uint32_t t = 1; t <= 3000; ++t) {
    EXPECT_FALSE(demo_record_tick(*rec, t, MoveInput{}, 1, pair.at(t), 0, 0, nullptr));
    if (t % 500 == 0) {
      ASSERT_TRUE(ring_drained(*rec)) << "the writer is stuck on the full device at tick " << t;
    }
  }
  demo_record_stop(*rec);
  EXPECT_EQ(rec->error,
            "QM-DEMO-04 the demo couldn't be written to /dev/full (the disk is full, or the folder went away)");
  EXPECT_EQ(rec->frames, 3000u);
  EXPECT_EQ(rec->dropped, 0u);
  EXPECT_FALSE(demo_recording(*rec));

  // A short demo fits the stream's buffer: the last flush is where it fails,
  // and that is a write error too.
  ASSERT_TRUE(demo_record_start(*rec, "/dev/full", header(), &err)) << err;
  EXPECT_FALSE(demo_record_tick(*rec, 1, MoveInput{}, 1, pair.b.get(), 0, 0, nullptr));
  demo_record_stop(*rec);
  EXPECT_EQ(rec->error,
            "QM-DEMO-04 the demo couldn't be written to /dev/full (the disk is full, or the folder went away)");
}

TEST(DemoRecorder, ASecondStartLeavesTheRecordingAlone) {
  TempDir dir;
  const Pair pair;
  auto rec = std::make_unique<DemoRecorder>();
  std::string err;
  const fs::path first = dir.path / "first.qmdemo";
  ASSERT_TRUE(demo_record_start(*rec, first.string(), header(), &err)) << err;
  EXPECT_FALSE(demo_record_tick(*rec, 1, MoveInput{}, 1, pair.at(1), 0, 0, nullptr));
  EXPECT_FALSE(demo_record_start(*rec, (dir.path / "second.qmdemo").string(), header(), &err));
  EXPECT_EQ(err, "QM-DEMO-04 a demo is already being recorded to " + first.string());
  EXPECT_TRUE(demo_recording(*rec));
  EXPECT_FALSE(demo_record_tick(*rec, 2, MoveInput{}, 1, pair.at(2), 0, 0, nullptr));
  demo_record_stop(*rec);
  EXPECT_EQ(rec->error, "");
  EXPECT_FALSE(fs::exists(dir.path / "second.qmdemo"));
  const Scanned s = scan(read_file(first), &pair);
  EXPECT_TRUE(s.clean);
  EXPECT_EQ(s.ticks.size(), 2u);
}

}  // namespace
}  // namespace qm::demo_recorder_test
