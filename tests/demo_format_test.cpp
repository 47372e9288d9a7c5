// The demo file's bytes: headers written and read with their three faults,
// the packing of payload differences, keyframes and world records chosen per
// frame, every rule of the frame check, and frames that unpack to the very
// payloads the encoder was given.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "net/demo_format.h"
#include "net/server_payload.h"
#include "tests/net_fixtures.h"
#include "tests/snapshot_compare.h"
#include "tests/snapshot_fixtures.h"

namespace qm::demo_format_test {
namespace {

using Bytes = std::vector<uint8_t>;

// Hex with optional blanks between bytes.
Bytes hex(std::string_view text) {
  // Blanks are dropped before test::from_hex sees the text, so cases can group bytes as they read,
  // such as "02 07 00 09 81".
  std::string packed;
  for (const char c : text) {
    if (c != ' ') packed.push_back(c);
  }
  return test::from_hex(packed);
}

Bytes repeat(size_t n, uint8_t b) { return Bytes(n, b); }

// The left operand is taken by value, so both operands stay as they were; this builds expected
// strings such as hex("7F") + plain128.
Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The buffer starts at DEMO_HEADER_MAX and is trimmed to the length demo_write_header reports, so
// a refused header comes back as an empty vector.
Bytes header_bytes(const DemoHeader& h) {
  Bytes out(DEMO_HEADER_MAX);
  out.resize(demo_write_header(out.data(), out.size(), h));
  return out;
}

// Format, protocol and movement are left at DemoHeader's defaults, which the read-back test
// expects to be 4, 18 and 5.
DemoHeader sample_header() {
  DemoHeader h;
  h.time = 1'765'000'000;
  h.map = "bot_yard";
  h.title = "New Game";
  h.player = "Ada";
  h.flags = 3;
  return h;
}

// A default DataHeader goes in front of the snapshot; these bytes are exactly what a snapshot
// frame must unpack to.
Bytes payload_of(const Snapshot& s) {
  Bytes out(DEMO_PAYLOAD_MAX);
  out.resize(write_server_payload(out.data(), out.size(), DataHeader{}, s));
  return out;
}

// The view's offsets index into bytes, so the two must stay together.
struct Encoded {
  Bytes bytes;
  FrameView view;
};

// Encodes one frame with the recorder's capacity and views it.
Encoded encode(DemoEncoder& enc, uint32_t tick, const Snapshot* snap, const DemoWorld* world = nullptr,
               const MoveInput& input = MoveInput{}, uint8_t view = 1) {
  // Message sequence and chat id go in as 0; the checks demand a frame that is not refused, that
  // parses at offset 0, and whose next offset is exactly the frame's size.
  Encoded e;
  e.bytes.resize(DEMO_FRAME_MAX);
  e.bytes.resize(demo_encode_frame(enc, tick, input, view, snap, 0, 0, e.bytes.data(), e.bytes.size(), world));
  EXPECT_FALSE(e.bytes.empty()) << "tick " << tick;
  EXPECT_TRUE(view_frame(e.bytes.data(), e.bytes.size(), 0, &e.view)) << "tick " << tick;
  EXPECT_EQ(e.view.next, e.bytes.size()) << "tick " << tick;
  return e;
}

// The packed run bytes of a frame, cut out by the offset and length the view reports.
Bytes packed_of(const Encoded& e) {
  return Bytes(e.bytes.begin() + static_cast<long>(e.view.packed_offset),
               e.bytes.begin() + static_cast<long>(e.view.packed_offset + e.view.packed_length));
}

// Every field is nonzero or true, so a lost field shows in a write and read round trip; the start
// tick 40000 appears as 40 9C 00 00 in the record bytes.
DemoWorld sample_world() {
  DemoWorld w;
  w.weather = 3;
  w.night = true;
  w.hex_level = 2;
  w.hex_armed = true;
  w.hex_start_tick = 40'000;
  w.hex_bounds = {-12.5f, 300.0f, 2048.0f};
  w.hex_stages = {HexCircle{1.0f, 2.0f, 1500.0f}, HexCircle{3.0f, 4.0f, 900.0f}, HexCircle{5.0f, 6.0f, 300.0f}};
  return w;
}

// A head byte 00 to 7F starts a literal run of head+1 bytes and 80 to FF a run of head-127 zeros:
// "07 00 09 00 00" packs to 02 (three literals 07 00 09) and 81 (two zeros); 129 zeros give FF
// (128) then 80 (1); 8192 zeros give 64 FF bytes.
TEST(DemoPack, RunsFollowThePackingRule) {
  Bytes plain128;
  // The values 1 to 128 hold no zero, so they can only go into a literal run.
  for (int i = 0; i < 128; ++i) plain128.push_back(static_cast<uint8_t>(i + 1));
  struct Case {
    const char* what;
    Bytes difference;
    Bytes packed;
  };
  const Case cases[] = {
      {"a lone zero stays in the literal run, two zeros end it", hex("07 00 09 00 00"), hex("02 07 00 09 81")},
      {"a last lone zero is a run of its own", hex("05 00"), hex("00 05 80")},
      {"a zero before a final zero is not lone", hex("05 00 06 00"), hex("02 05 00 06 80")},
      {"one zero", hex("00"), hex("80")},
      {"two zeros then a byte", hex("00 00 02"), hex("81 00 02")},
      {"128 bytes make one literal run", plain128, hex("7F") + plain128},
      {"the 129th byte starts a new run", plain128 + hex("AA"), hex("7F") + plain128 + hex("00 AA")},
      {"a lone zero can be the 128th byte of a run", repeat(127, 5) + hex("00 06"),
       hex("7F") + repeat(127, 5) + hex("00 00 06")},
      {"129 zeros", repeat(129, 0), hex("FF 80")},
      {"an unchanged 8192-byte payload", repeat(8192, 0), repeat(64, 0xFF)},
  };
  // Each case is packed and compared, unpacked as a keyframe back to the difference, then packed
  // into a buffer one byte too small.
  for (const Case& c : cases) {
    Bytes out(DEMO_PACKED_MAX);
    out.resize(demo_pack(c.difference.data(), c.difference.size(), out.data(), out.size()));
    EXPECT_EQ(out, c.packed) << c.what;
    Bytes back(c.difference.size());
    // As a keyframe with no previous payload, the unpacked bytes are the difference itself.
    EXPECT_TRUE(demo_unpack_payload(out.data(), out.size(), back.size(), true, nullptr, 0, back.data())) << c.what;
    EXPECT_EQ(back, c.difference) << c.what;
    // One byte short of room is refused, never overrun.
    Bytes tight(c.packed.size() - 1);
    EXPECT_EQ(demo_pack(c.difference.data(), c.difference.size(), tight.data(), tight.size()), 0u) << c.what;
  }
}

// Each packed string below breaks a run rule: 83 is four zeros for a length of 3; 02 asks for
// three literals where the length is 2; 03 asks for four literals where only three follow; 80
// yields one byte of two; and nothing packed yields none of one.
TEST(DemoPack, UnpackRefusesBrokenRuns) {
  struct Case {
    const char* what;
    Bytes packed;
    size_t length;
  };
  const Case cases[] = {
      {"a zero run past the length", hex("83"), 3},
      {"a literal run past the length", hex("02 01 02 03"), 2},
      {"a literal run past the packed bytes", hex("03 01 02 03"), 4},
      {"fewer bytes than the length", hex("80"), 2},
      {"nothing packed", Bytes{}, 1},
  };
  for (const Case& c : cases) {
    // Eight spare bytes past the length give an overrunning run room to land in the test's own
    // memory.
    Bytes out(c.length + 8);
    EXPECT_FALSE(demo_unpack_payload(c.packed.data(), c.packed.size(), c.length, true, nullptr, 0, out.data()))
        << c.what;
  }
}

// The packed bytes 81 00 33 81 expand to 00 00 33 00 00.
TEST(DemoPack, DifferencesApplyToThePreviousPayloadAsFarAsItReaches) {
  const Bytes previous = hex("10 20 30");
  const Bytes packed = hex("81 00 33 81");  // 00 00 33 00 00
  Bytes out(5);
  // Only three previous bytes exist for five output bytes: 10 and 20 meet 00 and stay, 30 meets 33
  // and gives 03, and the last two take the difference bytes as they are.
  ASSERT_TRUE(demo_unpack_payload(packed.data(), packed.size(), 5, false, previous.data(), 3, out.data()));
  EXPECT_EQ(out, hex("10 20 03 00 00"));
  // A keyframe ignores the previous payload.
  ASSERT_TRUE(demo_unpack_payload(packed.data(), packed.size(), 5, true, previous.data(), 3, out.data()));
  EXPECT_EQ(out, hex("00 00 33 00 00"));
  // In place over the previous payload.
  Bytes in_place = previous + hex("00 00");
  // The output is the previous payload's own buffer, and the result matches the one written to a
  // separate buffer.
  ASSERT_TRUE(demo_unpack_payload(packed.data(), packed.size(), 5, false, in_place.data(), 3, in_place.data()));
  EXPECT_EQ(in_place, hex("10 20 03 00 00"));
}

TEST(DemoHeaderBytes, WrittenAndReadBack) {
  DemoHeader h = sample_header();
  h.time = -5;
  const Bytes b = header_bytes(h);
  // The size is 25 fixed bytes (three of them the text length bytes), plus 8 for the map, 8 for
  // the title, 3 for the player and 1 flags byte.
  ASSERT_EQ(b.size(), 25u + 8 + 8 + 3 + 1);
  // Six magic bytes, two reserved zero bytes, then format 4, protocol 18 and movement 5 as
  // little-endian 16-bit values at offsets 8, 10 and 12.
  EXPECT_EQ(Bytes(b.begin(), b.begin() + 14), hex("514D44454D4F 0000 0400 1200 0500"));
  DemoHeader got;
  size_t length = 0;
  std::string err;
  // The time written here is -5 and must read back as -5, so the time field is signed.
  ASSERT_TRUE(demo_read_header(b.data(), b.size(), &got, &length, &err)) << err;
  EXPECT_EQ(length, b.size());
  EXPECT_EQ(got.format, 4);
  EXPECT_EQ(got.protocol, 18);
  EXPECT_EQ(got.movement, 5);
  EXPECT_EQ(got.time, -5);
  EXPECT_EQ(got.map, "bot_yard");
  EXPECT_EQ(got.title, "New Game");
  EXPECT_EQ(got.player, "Ada");
  EXPECT_EQ(got.flags, 3);

  // Format 2 has no flags byte and reads as flags 0; frames may follow.
  h.format = 2;
  // One byte is appended so the sizes match; the reported length, one short of the buffer, shows
  // the reader stops before the extra byte.
  const Bytes old = header_bytes(h) + hex("00");
  ASSERT_EQ(old.size(), b.size());
  ASSERT_TRUE(demo_read_header(old.data(), old.size(), &got, &length, &err)) << err;
  EXPECT_EQ(length, b.size() - 1);
  EXPECT_EQ(got.flags, 0);

  // The longest header fits the buffer every reader takes.
  DemoHeader longest;
  // Three 64-byte texts give 25 + 192 + 1 bytes, which must equal DEMO_HEADER_MAX.
  longest.map = longest.title = longest.player = std::string(64, '~');
  EXPECT_EQ(header_bytes(longest).size(), DEMO_HEADER_MAX);
}

// Texts may hold up to 64 bytes, each from 32 to 126; a capacity one byte under the header's size
// is refused with 0.
TEST(DemoHeaderBytes, WriterRefusesTextsAndShortRoom) {
  struct Case {
    const char* what;
    std::string title;
    size_t capacity;
    size_t length;
  };
  const Case cases[] = {
      {"a 64-byte title", std::string(64, 'x'), 256, 25 + 8 + 64 + 3 + 1},
      {"a 65-byte title", std::string(65, 'x'), 256, 0},
      {"byte 127", "a\x7f", 256, 0},
      {"byte 200", "a\xc8", 256, 0},
      {"a control byte", "a\tb", 256, 0},
      {"exactly the room", "ab", 25 + 8 + 2 + 3 + 1, 25 + 8 + 2 + 3 + 1},
      {"a byte short", "ab", 25 + 8 + 2 + 3, 0},
  };
  for (const Case& c : cases) {
    DemoHeader h = sample_header();
    h.title = c.title;
    Bytes out(c.capacity);
    EXPECT_EQ(demo_write_header(out.data(), out.size(), h), c.length) << c.what;
  }
}

TEST(DemoHeaderBytes, ReaderGivesOneOfThreeMessages) {
  const Bytes good = header_bytes(sample_header());
  const std::string not_demo = "QM-DEMO-02 not a Quellmar demo";
  const std::string damaged = "QM-DEMO-02 the demo's header is damaged";
  // Copies the good header and overwrites bytes starting at the given offset.
  const auto with = [&](size_t at, std::initializer_list<uint8_t> bytes) {
    Bytes b = good;
    std::copy(bytes.begin(), bytes.end(), b.begin() + static_cast<long>(at));
    return b;
  };
  DemoHeader h2 = sample_header();
  h2.format = 3;
  const Bytes format3 = header_bytes(h2);
  struct Case {
    const char* what;
    Bytes bytes;
    std::string message;
  };
  // A cut to 21 bytes reads as "not a demo" but 22 bytes as "damaged", so 22 bytes carry
  // everything checked before the texts; formats 5 and 1 and protocol 17 get the version message,
  // which names both sides.
  const Case cases[] = {
      {"21 bytes", Bytes(good.begin(), good.begin() + 21), not_demo},
      {"another magic", with(0, {'Q', 'M', 'D', 'E', 'M', 'X'}), not_demo},
      {"a reserved byte set", with(7, {1}), not_demo},
      {"format 5", with(8, {5, 0}),
       "QM-DEMO-02 this demo was recorded with another version of Quellmar (demo format 5, protocol 18; this game 4, "
       "18)"},
      {"format 1", with(8, {1, 0}),
       "QM-DEMO-02 this demo was recorded with another version of Quellmar (demo format 1, protocol 18; this game 4, "
       "18)"},
      {"protocol 17", with(10, {17, 0}),
       "QM-DEMO-02 this demo was recorded with another version of Quellmar (demo format 4, protocol 17; this game 4, "
       "18)"},
      {"exactly 22 bytes", Bytes(good.begin(), good.begin() + 22), damaged},
      {"a map length of 65", with(22, {65}), damaged},
      {"a map byte of 127", with(23, {127}), damaged},
      {"a title byte of 31", with(32, {31}), damaged},
      {"the player text cut", Bytes(good.begin(), good.end() - 2), damaged},
      {"format 3 ending after the player", Bytes(format3.begin(), format3.end() - 1), damaged},
  };
  // A refused header must leave every output untouched, so the title and length are seeded and
  // checked afterwards.
  for (const Case& c : cases) {
    DemoHeader got;
    got.title = "untouched";
    size_t length = 99;
    std::string err;
    EXPECT_FALSE(demo_read_header(c.bytes.data(), c.bytes.size(), &got, &length, &err)) << c.what;
    EXPECT_EQ(err, c.message) << c.what;
    EXPECT_EQ(got.title, "untouched") << c.what;
    EXPECT_EQ(length, 99u) << c.what;
  }
  // A movement version is not checked.
  const Bytes other_movement = with(12, {9, 0});
  DemoHeader got;
  EXPECT_TRUE(demo_read_header(other_movement.data(), other_movement.size(), &got, nullptr, nullptr));
  EXPECT_EQ(got.movement, 9);
}

// in.tick 77 is overridden by the frame's tick 500, and the world is offered but not written; the
// three encoder fields keep their starting values, so an input frame never counts as a keyframe or
// world record.
TEST(DemoFrames, InputOnlyFrameIsTwentyBytesAndLeavesTheEncoder) {
  DemoEncoder enc;
  MoveInput in;
  in.tick = 77;  // the frame's tick wins
  in.buttons = 0x8001;
  in.key_quarters = {4, 3, 0, 1};
  in.pitch = 65535;
  in.yaw = 1234;
  in.analog_forward = -1023;
  in.analog_side = 1023;
  const DemoWorld world = sample_world();
  const Encoded e = encode(enc, 500, nullptr, &world, in, 2);
  ASSERT_EQ(e.bytes.size(), DEMO_INPUT_BYTES);
  EXPECT_EQ(e.view.flags, 0);
  EXPECT_EQ(e.view.tick, 500u);
  EXPECT_EQ(e.view.input.tick, 500u);
  EXPECT_EQ(e.view.input.buttons, 0x8001);
  EXPECT_EQ(e.view.input.key_quarters, in.key_quarters);
  EXPECT_EQ(e.view.input.pitch, 65535);
  EXPECT_EQ(e.view.input.yaw, 1234);
  EXPECT_EQ(e.view.input.analog_forward, -1023);
  EXPECT_EQ(e.view.input.analog_side, 1023);
  EXPECT_EQ(e.view.view, 2);
  EXPECT_FALSE(e.view.has_world);
  EXPECT_TRUE(enc.force_key);
  EXPECT_FALSE(enc.world_written);
  EXPECT_EQ(enc.previous_length, 0u);
}

// Flag bit 1 marks a snapshot, bit 2 a keyframe and bit 4 a world record; the steps trace the
// first keyframe, a world record when none is written yet or the world changes, a keyframe at 500
// ticks of age or on a backward tick, and a world record with every keyframe.
TEST(DemoFrames, KeyframesAndWorldRecords) {
  const auto snap = std::make_unique<Snapshot>(test::snapshot_busy(6));
  DemoEncoder enc;
  DemoWorld world = sample_world();
  struct Step {
    uint32_t tick;
    bool give_world;
    bool change_world;
    uint8_t flags;
  };
  const Step steps[] = {
      {1000, false, false, 3},  // the first snapshot frame is a keyframe
      {1001, true, false, 5},   // no world written yet
      {1002, true, false, 1},   // unchanged
      {1499, true, false, 1},   // 499 after the keyframe
      {1500, true, false, 7},   // 500 after: a keyframe carries the world even unchanged
      {1501, true, true, 5},    // changed
      {1502, false, false, 1},
      {1400, true, false, 7},   // backwards: a keyframe
  };
  for (const Step& s : steps) {
    if (s.change_world) world.weather = 1;
    const Encoded e = encode(enc, s.tick, snap.get(), s.give_world ? &world : nullptr);
    EXPECT_EQ(e.view.flags, s.flags) << "tick " << s.tick;
    // A snapshot frame's size is the fixed head, the packed bytes and, under bit 4, the world
    // record.
    EXPECT_EQ(e.bytes.size(), DEMO_SNAPSHOT_HEAD + e.view.packed_length + (s.flags & 4 ? DEMO_WORLD_BYTES : 0));
    if (e.view.has_world) {
      DemoWorld got;
      ASSERT_TRUE(get_world(e.bytes.data() + e.view.world_offset, &got));
      EXPECT_TRUE(got == world) << "tick " << s.tick;
    }
  }
  // The backward keyframe at tick 1400 becomes the age reference, even though it is older than the
  // keyframe at 1500.
  EXPECT_EQ(enc.last_key_tick, 1400u);
}

// Every difference byte is zero, so a 300-byte payload would pack to FF FF (256 zeros) and 127 +
// 44 = AB (44 zeros).
TEST(DemoFrames, AnUnchangedSnapshotPacksToZeroRuns) {
  const auto snap = std::make_unique<Snapshot>(test::snapshot_full());
  const Bytes payload = payload_of(*snap);
  ASSERT_GT(payload.size(), 128u);
  DemoEncoder enc;
  const Encoded key = encode(enc, 10, snap.get());
  EXPECT_EQ(key.view.payload_length, payload.size());
  const Encoded same = encode(enc, 11, snap.get());
  Bytes expected = repeat(payload.size() / 128, 0xFF);
  // 127 + n is the head byte for a run of n zeros, n from 1 to 127.
  if (payload.size() % 128 != 0) expected.push_back(static_cast<uint8_t>(127 + payload.size() % 128));
  EXPECT_EQ(packed_of(same), expected);
}

TEST(DemoFrames, FailuresLeaveTheEncoderAsItWas) {
  const auto snap = std::make_unique<Snapshot>(test::snapshot_busy(20));
  auto bad = std::make_unique<Snapshot>(*snap);
  bad->player_count = NET_PLAYERS_MAX + 1;
  const DemoWorld world = sample_world();
  DemoEncoder enc;
  Bytes out(DEMO_FRAME_MAX);
  struct Case {
    const char* what;
    const Snapshot* snap;
    size_t capacity;
  };
  // An input frame needs 20 bytes and a snapshot head 30, so 19 and 29 bytes are refused; so is
  // room that lacks space for the packed bytes, and a player count above NET_PLAYERS_MAX that the
  // payload writer refuses.
  const Case cases[] = {
      {"19 bytes of room for an input", nullptr, 19},
      {"29 bytes of room for a snapshot", snap.get(), 29},
      {"no room for the packed bytes", snap.get(), 60},
      {"a snapshot the payload writer refuses", bad.get(), DEMO_FRAME_MAX},
  };
  // Each refusal returns 0 and leaves the key, length, tick and world fields at their starting
  // values.
  for (const Case& c : cases) {
    EXPECT_EQ(demo_encode_frame(enc, 5, MoveInput{}, 1, c.snap, 0, 0, out.data(), c.capacity, &world), 0u) << c.what;
    EXPECT_TRUE(enc.force_key) << c.what;
    EXPECT_EQ(enc.previous_length, 0u) << c.what;
    EXPECT_EQ(enc.last_key_tick, 0u) << c.what;
    EXPECT_FALSE(enc.world_written) << c.what;
  }
  // Without room for the world record the frame goes out without it.
  const Bytes payload = payload_of(*snap);
  Bytes packed(DEMO_PACKED_MAX);
  packed.resize(demo_pack(payload.data(), payload.size(), packed.data(), packed.size()));
  const size_t bare = DEMO_SNAPSHOT_HEAD + packed.size();
  // Room for 55 bytes more is still short of a world record, so the keyframe goes out bare, with
  // flags snapshot and key only.
  EXPECT_EQ(demo_encode_frame(enc, 5, MoveInput{}, 1, snap.get(), 0, 0, out.data(), bare + 55, &world), bare);
  EXPECT_EQ(out[0], DEMO_FRAME_SNAPSHOT | DEMO_FRAME_KEY);
  EXPECT_FALSE(enc.world_written);
}

// Each case overwrites bytes of a valid frame carrying all three flag bits and states whether the
// frame still parses.
TEST(DemoFrames, ViewChecksEveryRule) {
  const auto snap = std::make_unique<Snapshot>(test::snapshot_busy(3));
  DemoEncoder enc;
  const DemoWorld world = sample_world();
  MoveInput in;
  in.key_quarters = {1, 2, 3, 4};
  const Encoded base = encode(enc, 90, snap.get(), &world, in);
  ASSERT_EQ(base.view.flags, 7);
  const size_t world_at = base.view.world_offset;
  struct Case {
    const char* what;
    size_t at;
    Bytes bytes;
    bool valid;
  };
  // These cases set the limits: flags must be 0, 1, 3, 5 or 7; key quarters run from 0 to 4; both
  // analog axes from -1023 to 1023; and the payload length from 1 to 8192. A zero packed length is
  // refused, as are night and armed bytes other than 0 and 1, but weather is not checked.
  const Case cases[] = {
      {"flags 5: no keyframe", 0, {5}, true},
      {"flags 3: no world record", 0, {3}, true},
      {"flags 2", 0, {2}, false},
      {"flags 4", 0, {4}, false},
      {"flags 6", 0, {6}, false},
      {"flags 8", 0, {8}, false},
      {"flags 0: input only", 0, {0}, true},
      {"a key quarter of 4", 10, {4}, true},
      {"a key quarter of 5", 7, {5}, false},
      {"forward 1023", 16, {0xFF, 0x03}, true},
      {"forward -1023", 16, {0x01, 0xFC}, true},
      {"forward 1024", 16, {0x00, 0x04}, false},
      {"forward -1024", 16, {0x00, 0xFC}, false},
      {"side 64512 as unsigned", 18, {0x00, 0xFC}, false},
      {"side 1024", 18, {0x00, 0x04}, false},
      {"payload length 0", 26, {0, 0}, false},
      {"payload length 8193", 26, {0x01, 0x20}, false},
      {"payload length 8192", 26, {0x00, 0x20}, true},
      {"packed length 0", 28, {0, 0}, false},
      {"packed length 8258", 28, {0x42, 0x20}, false},
      {"a night byte of 2", world_at + 1, {2}, false},
      {"an armed byte of 2", world_at + 3, {2}, false},
      {"a weather of 9", world_at, {9}, true},
  };
  for (const Case& c : cases) {
    Bytes b = base.bytes;
    std::copy(c.bytes.begin(), c.bytes.end(), b.begin() + static_cast<long>(c.at));
    FrameView v;
    EXPECT_EQ(view_frame(b.data(), b.size(), 0, &v), c.valid) << c.what;
  }
  // The frame must be whole.
  FrameView v;
  // Leaving only 29 or 19 bytes falls under a snapshot head or an input frame, while cutting 56 or
  // 1 cuts into the world record; every cut must be refused.
  for (size_t cut : {size_t{1}, size_t{56}, base.bytes.size() - 29, base.bytes.size() - 19}) {
    EXPECT_FALSE(view_frame(base.bytes.data(), base.bytes.size() - cut, 0, &v)) << "cut " << cut;
  }
  // A start offset past the end of the buffer is refused.
  EXPECT_FALSE(view_frame(base.bytes.data(), base.bytes.size(), base.bytes.size() + 1, &v));
  // A packed length that runs past the end.
  Bytes longer = base.bytes;
  // The packed length is written little-endian at offsets 28 and 29, and grown by 57 so the runs
  // would end past the buffer.
  longer[28] = static_cast<uint8_t>(base.view.packed_length + 57);
  longer[29] = static_cast<uint8_t>((base.view.packed_length + 57) >> 8);
  EXPECT_FALSE(view_frame(longer.data(), longer.size(), 0, &v));
}

TEST(DemoFrames, FramesUnpackToTheirPayloads) {
  // A stream of changing snapshots, some ticks without one, a payload that
  // shrinks and grows, a keyframe by age: each snapshot frame unpacks to the
  // payload written and decodes to the snapshot.
  DemoEncoder enc;
  Bytes stream;
  std::vector<Bytes> payloads;
  std::vector<std::unique_ptr<Snapshot>> sent;
  DemoWorld world;
  for (uint32_t t = 0; t < 700; ++t) {
    const uint32_t tick = 100 + t;
    std::unique_ptr<Snapshot> snap;
    // Every seventh tick carries no snapshot, and the player count used for snapshot_busy steps
    // every 40 ticks, so the payload length changes.
    if (t % 7 != 3) {
      snap = std::make_unique<Snapshot>(test::snapshot_busy(static_cast<int>(1 + (t / 40) % 12)));
      snap->server_tick = tick;
      // Money changes every tick, so no two payloads are equal and each difference holds nonzero
      // bytes.
      snap->money = static_cast<uint16_t>(t * 3);
      payloads.push_back(payload_of(*snap));
    }
    // Nights switches at t = 350, so the world changes once, mid-stream.
    if (t == 350) world.night = true;
    MoveInput in;
    in.buttons = static_cast<uint16_t>(t);
    Bytes frame(DEMO_FRAME_MAX);
    frame.resize(demo_encode_frame(enc, tick, in, 1, snap.get(), static_cast<uint16_t>(t), t * 2, frame.data(),
                                   frame.size(), &world));
    ASSERT_FALSE(frame.empty());
    stream.insert(stream.end(), frame.begin(), frame.end());
    if (snap) sent.push_back(std::move(snap));
  }
  size_t pos = 0;
  size_t index = 0;
  uint32_t tick = 100;
  int keys = 0;
  // One buffer serves as both the previous payload and the output, as a player would use it; its
  // length starts at 0, so the first snapshot frame must be a keyframe.
  std::array<uint8_t, DEMO_PAYLOAD_MAX> payload{};
  size_t payload_length = 0;
  FrameView v;
  while (pos < stream.size()) {
    ASSERT_TRUE(view_frame(stream.data(), stream.size(), pos, &v)) << "at " << pos;
    EXPECT_EQ(v.tick, tick);
    EXPECT_EQ(v.input.buttons, tick - 100);
    if (v.flags & DEMO_FRAME_SNAPSHOT) {
      // The sequence t and chat id 2t given to the encoder are read back from snapshot frames
      // only.
      EXPECT_EQ(v.message_seq, tick - 100);
      EXPECT_EQ(v.chat_id, (tick - 100) * 2);
      const bool key = (v.flags & DEMO_FRAME_KEY) != 0;
      keys += key ? 1 : 0;
      ASSERT_TRUE(demo_unpack_payload(stream.data() + v.packed_offset, v.packed_length, v.payload_length, key,
                                      payload.data(), payload_length, payload.data()));
      payload_length = v.payload_length;
      ASSERT_LT(index, payloads.size());
      EXPECT_EQ(Bytes(payload.begin(), payload.begin() + static_cast<long>(payload_length)), payloads[index])
          << "tick " << tick;
      auto got = std::make_unique<Snapshot>();
      DataHeader h;
      ASSERT_TRUE(read_server_payload(payload.data(), payload_length, &h, got.get()));
      std::string where;
      EXPECT_TRUE(test::snapshot_same(*sent[index], *got, &where)) << "tick " << tick << ": " << where;
      ++index;
    }
    pos = v.next;
    ++tick;
  }
  // Every payload written must be read; a frame that is dropped or out of order would leave the
  // count short.
  EXPECT_EQ(index, payloads.size());
  // The first keyframe is at tick 100; t = 500 (tick 600) has no snapshot since 500 % 7 == 3, so
  // the age keyframe falls at tick 601, and the next would be past tick 799.
  EXPECT_EQ(keys, 2);  // the first, and one 500 ticks on
}

TEST(DemoWorldRecord, BytesAndEquality) {
  const DemoWorld w = sample_world();
  uint8_t bytes[DEMO_WORLD_BYTES];
  put_world(bytes, w);
  // Weather 03, night 01, hex level 02 and armed 01 are one byte each, followed by the start tick
  // 40000 as little-endian 32-bit.
  EXPECT_EQ(Bytes(bytes, bytes + 8), hex("03 01 02 01 409C0000"));
  DemoWorld got;
  ASSERT_TRUE(get_world(bytes, &got));
  EXPECT_TRUE(got == w);
  EXPECT_EQ(got.hex_stages[2].radius, 300.0f);

  DemoWorld zero = w;
  zero.hex_bounds.x = 0.0f;
  DemoWorld minus_zero = w;
  minus_zero.hex_bounds.x = -0.0f;
  // 0.0 and -0.0 have different bits but compare equal, and a NaN makes a record unequal to
  // itself, so equality compares float values rather than bytes.
  EXPECT_TRUE(zero == minus_zero);
  DemoWorld nan = w;
  nan.hex_stages[1].y = std::numeric_limits<float>::quiet_NaN();
  EXPECT_FALSE(nan == nan);
  DemoWorld later = w;
  later.hex_start_tick += 1;
  EXPECT_FALSE(later == w);

  // Offsets 1 and 3 hold night and armed; a value of 2 is refused, and the output keeps its
  // default weather of 0.
  for (const size_t at : {size_t{1}, size_t{3}}) {
    uint8_t bad[DEMO_WORLD_BYTES];
    std::memcpy(bad, bytes, sizeof bad);
    bad[at] = 2;
    DemoWorld untouched;
    EXPECT_FALSE(get_world(bad, &untouched)) << "byte " << at;
    EXPECT_EQ(untouched.weather, 0) << "byte " << at;
  }
}

}  // namespace
}  // namespace qm::demo_format_test
