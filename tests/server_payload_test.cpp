// The server payload: a full snapshot reads back field for field, every
// fault the reader knows is refused, and the fitted writer keeps the leading
// bodies that fit with the whole tail.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "net/bit_stream.h"
#include "net/packets.h"
#include "net/server_payload.h"
#include "tests/net_fixtures.h"
#include "tests/snapshot_compare.h"
#include "tests/snapshot_fixtures.h"

namespace qm::server_payload_test {
namespace {

using Bytes = std::vector<uint8_t>;

// Writes into an 8192-byte buffer and then shrinks it to the length returned. A refused write
// returns 0, so an empty result is how these tests see the writer say no.
Bytes payload_of(const Snapshot& s, const DataHeader& h = DataHeader{}) {
  Bytes out(8192);
  out.resize(write_server_payload(out.data(), out.size(), h, s));
  return out;
}

// Decodes into a fresh snapshot and discards the header. The decoded snapshot is copied out even
// when the read fails, so callers must check the returned flag before trusting `out`.
bool reads(const Bytes& p, Snapshot* out = nullptr) {
  DataHeader h;
  auto s = std::make_unique<Snapshot>();
  const bool ok = read_server_payload(p.data(), p.size(), &h, s.get());
  if (out != nullptr) *out = *s;
  return ok;
}

// Runs a write and a read, then a field-by-field comparison. snapshot_same fills `where` with the
// first field that differs, and the failure message prints it next to the label.
void expect_reads_back(const Snapshot& sent, const char* what) {
  const Bytes p = payload_of(sent);
  ASSERT_FALSE(p.empty()) << what;
  auto got = std::make_unique<Snapshot>();
  ASSERT_TRUE(reads(p, got.get())) << what;
  std::string where;
  EXPECT_TRUE(test::snapshot_same(sent, *got, &where)) << what << ": " << where;
}

// The first bit where two payloads differ: the start of a field written
// with two values whose lowest bits differ.
uint64_t first_difference(const Bytes& a, const Bytes& b) {
  // Bits are counted from the lowest bit of each byte. For example, bytes 0x00 and 0x04 differ
  // first at bit 2. Only `a`'s length is walked, so both payloads are meant to have the same size
  // up to the field that differs.
  for (uint64_t bit = 0; bit < a.size() * 8; ++bit) {
    if (((a[bit / 8] ^ b[bit / 8]) >> (bit % 8)) & 1u) return bit;
  }
  // Identical payloads mean the two values were written to the same bits, so the caller has no
  // field position to use.
  ADD_FAILURE() << "no difference";
  return 0;
}

// Sets the writer's position to the end of the buffer and its capacity to the buffer's size, so
// write_count_at rewrites the field at `at` in place and never grows the payload. `p` is taken by
// value, so the caller's bytes stay unchanged.
Bytes patched(Bytes p, uint64_t at, uint32_t value, uint32_t max) {
  BitWriter w;
  w.data = p.data();
  w.capacity = p.size();
  w.bit_pos = p.size() * 8;
  write_count_at(w, at, value, max);
  // An overflow would mean the rewritten field ran past the payload's last byte.
  EXPECT_FALSE(w.overflow);
  return p;
}

// These defaults are what an unset field means. The tests below rely on them, such as rank 255,
// NET_NO_SOUND and a killer of NET_NO_PLAYER, when they build snapshots that set only a few
// fields.
TEST(ServerPayload, SnapshotDefaults) {
  const auto s = std::make_unique<Snapshot>();
  EXPECT_EQ(s->move.ground_entity, -1);
  EXPECT_EQ(s->move.view_height, 17.0f);
  EXPECT_EQ(s->max_hp, 100);
  EXPECT_EQ(s->team_names[0], 0);
  EXPECT_EQ(s->team_names[1], 1);
  EXPECT_EQ(s->max_rounds, 15);
  EXPECT_EQ(s->win_limit, 8);
  for (const NetMessage& m : s->messages) {
    EXPECT_EQ(m.jump_sound, NET_NO_SOUND);
    EXPECT_EQ(m.takeoff_values[2], -1.0f);
    EXPECT_EQ(m.jump.edge, -1.0f);
    EXPECT_EQ(m.jump.land_edge, -1.0f);
  }
  for (const NetPlayer& p : s->players) EXPECT_TRUE(p.has_hands);
  for (const NetScoreRow& row : s->scores) EXPECT_EQ(row.rank, 255);
  for (const NetDeath& d : s->deaths) EXPECT_EQ(d.killer, NET_NO_PLAYER);
  for (const NetJumpCall& c : s->jump_calls) EXPECT_EQ(c.jump_sound, NET_NO_SOUND);
}

// The full fixture sets every section, so one round trip covers each field the payload knows. The
// checks after the comparison pin the values that the wire reshapes on purpose.
TEST(ServerPayload, FullSnapshotReadsBack) {
  const auto full = std::make_unique<Snapshot>(test::snapshot_full());
  const Bytes p = payload_of(*full);
  ASSERT_FALSE(p.empty());
  EXPECT_LE(p.size(), 8192u);
  auto got = std::make_unique<Snapshot>();
  DataHeader h;
  ASSERT_TRUE(read_server_payload(p.data(), p.size(), &h, got.get()));
  std::string where;
  EXPECT_TRUE(test::snapshot_same(*full, *got, &where)) << where;

  // What the wire changes on purpose.
  EXPECT_EQ(got->messages[1].jump.strafe_count, 32) << "40 strafes travel as 32";
  // 65534 is the largest ground entity the wire holds: plus one, it makes 65535, the top of 16
  // bits.
  EXPECT_EQ(got->move.ground_entity, 65534);
  EXPECT_EQ(got->players[0].eye_height, 0) << "a standard eye height does not travel";
  EXPECT_EQ(got->players[1].item_counts[1], 0) << "counts travel only when flagged";
  EXPECT_EQ(got->sounds[5].voice, 0);
  EXPECT_EQ(got->sounds[6].voice, 255);
  EXPECT_EQ(got->jump_calls[1].jump.strafes[0].key, 0) << "jump calls carry no strafes";

  expect_reads_back(Snapshot{}, "default snapshot");
  // An empty snapshot must stay small, well below the full one, so the sections that are not set
  // cost almost nothing.
  EXPECT_LT(payload_of(Snapshot{}).size(), 200u);

  // Writer refusals.
  Snapshot bad;
  // 65 players is more than the writer accepts, so the whole write is refused rather than cut
  // short.
  bad.player_count = 65;
  EXPECT_TRUE(payload_of(bad).empty());
  bad = Snapshot{};
  // Message kinds outside 1..3 are refused. Both 0 and 4 are tried, one on each side of that
  // range.
  bad.message_count = 1;
  bad.messages[0].kind = 0;
  EXPECT_TRUE(payload_of(bad).empty());
  bad.messages[0].kind = 4;
  EXPECT_TRUE(payload_of(bad).empty());
  bad = Snapshot{};
  bad.player_count = 1;
  // Nine events on one player is more than the writer takes.
  bad.players[0].event_count = 9;
  EXPECT_TRUE(payload_of(bad).empty());
  // The wire holds the ground entity plus one in 16 bits: 65535 would arrive as another entity.
  bad = Snapshot{};
  // Plus one, 65535 becomes 65536, which does not fit in 16 bits. Plus one, -2 becomes -1, which
  // is negative. Both are refused.
  bad.move.ground_entity = 65535;
  EXPECT_TRUE(payload_of(bad).empty());
  bad.move.ground_entity = -2;
  EXPECT_TRUE(payload_of(bad).empty());
  // Forty bytes cannot hold even the default payload, so the sized writer returns 0.
  uint8_t small[40];
  EXPECT_EQ(write_server_payload(small, sizeof small, DataHeader{}, Snapshot{}), 0u);
}

TEST(ServerPayload, WireForms) {
  // Sends one player with a single field set and returns that player as it reads back. This shows
  // how each field is reshaped on the wire.
  auto one = [](const std::function<void(NetPlayer&)>& set) {
    Snapshot s;
    s.player_count = 1;
    set(s.players[0]);
    Snapshot got;
    EXPECT_TRUE(reads(payload_of(s), &got));
    return got.players[0];
  };
  // Yaw travels rounded to a multiple of 4 and wraps at 65536. For example, 65533 → 65532, and
  // 65535 rounds up to 65536, which wraps to 0.
  EXPECT_EQ(one([](NetPlayer& p) { p.yaw = 65535; }).yaw, 0);
  EXPECT_EQ(one([](NetPlayer& p) { p.yaw = 65533; }).yaw, 65532);
  // Pitch rounds to a multiple of 16, with 8 rounding up to 16 and 7 rounding down to 0.
  EXPECT_EQ(one([](NetPlayer& p) { p.pitch = 8; }).pitch, 16);
  EXPECT_EQ(one([](NetPlayer& p) { p.pitch = 7; }).pitch, 0);
  // Out-of-range values take the nearest the field holds instead of turning round.
  EXPECT_EQ(one([](NetPlayer& p) { p.position = {600000, -600000, 0}; }).position[0], 524287);
  EXPECT_EQ(one([](NetPlayer& p) { p.position = {600000, -600000, 0}; }).position[1], -524288);
  EXPECT_EQ(one([](NetPlayer& p) { p.eye_height = 900; }).eye_height, 511);

  // hp 100 takes one bit, any other nine: eight players make a byte.
  Snapshot full_hp, hurt;
  // Eight hurt players take 8 extra bits each, 64 bits in all, which makes exactly the 8 bytes the
  // check expects.
  full_hp.player_count = hurt.player_count = 8;
  for (int i = 0; i < 8; ++i) {
    full_hp.players[i].hp = 100;
    hurt.players[i].hp = 99;
  }
  EXPECT_EQ(payload_of(hurt).size(), payload_of(full_hp).size() + 8);

  // Ground entity -1 travels as 0 and 5 as 6.
  Snapshot a, b;
  a.move.ground_entity = -1;
  b.move.ground_entity = 5;
  const Bytes pa = payload_of(a), pb = payload_of(b);
  // The two values are written as 0 and 6. These are binary 000 and 110, so the first differing
  // bit is bit 1 of the field, and the field starts one bit earlier.
  const uint64_t at = first_difference(pa, pb);
  BitReader r = bit_reader(pa.data(), pa.size());
  r.bit_pos = at - 1;  // 6 and 0 differ first in bit 1
  EXPECT_EQ(read_bits(r, 16), 0u);
  r = bit_reader(pb.data(), pb.size());
  r.bit_pos = at - 1;
  EXPECT_EQ(read_bits(r, 16), 6u);
  Snapshot got;
  ASSERT_TRUE(reads(pa, &got));
  EXPECT_EQ(got.move.ground_entity, -1);

  // Message sequences wrap; a takeoff value left at -1 stays -1.
  Snapshot wrap;
  // Sequence 0 after 65535 counts as the next message, because the sequence wraps. A real gap is
  // refused in FaultsAreRefused.
  wrap.message_count = 2;
  wrap.messages[0] = {};
  wrap.messages[0].seq = 65535;
  wrap.messages[0].kind = NET_MESSAGE_TEXT;
  wrap.messages[1] = {};
  wrap.messages[1].seq = 0;
  wrap.messages[1].kind = NET_MESSAGE_JUMP;
  wrap.messages[1].has_takeoff = true;
  ASSERT_TRUE(reads(payload_of(wrap), &got));
  // The third takeoff value is left at its default of -1. It must not come back as some other
  // number.
  EXPECT_EQ(got.messages[1].takeoff_values[2], -1.0f);
}

// A tracker's jump output goes into a message's jump block and comes back as
// it was, a negative ground-tick count included.
TEST(ServerPayload, AJumpOutputSurvivesTheMessagesJumpBlock) {
  // Fills every field of a jump output, so the message's jump block has to carry each one and the
  // negative ground-tick count through a full write and read.
  JumpTickOutput out;
  out.has_result = 1;
  out.result = test::sample_jump(3, 250.5f);
  out.tier = 2;
  out.sound = 7;
  out.heard_by_all = 1;
  out.has_takeoff = 1;
  out.takeoff_kind = TAKEOFF_FALL;
  out.takeoff_ground_ticks = -7;
  out.takeoff_quality = FOG_VERY_BAD;
  out.takeoff_landing_speed = 250.0f;
  out.takeoff_prestrafe = 299.9f;
  out.takeoff_edge = 3.5f;
  NetMessage m;
  m.kind = NET_MESSAGE_JUMP;
  // Setting a jump fills the jump block, the sound and the takeoff together. The takeoff floats go
  // into takeoff_values in the order landing speed, prestrafe, edge.
  net_message_set_jump(m, out);
  EXPECT_TRUE(m.has_jump && m.has_jump_sound && m.has_takeoff);
  EXPECT_EQ(m.takeoff_values, (std::array<float, 3>{250.0f, 299.9f, 3.5f}));
  Snapshot s;
  s.message_count = 1;
  s.messages[0] = m;
  Snapshot got;
  ASSERT_TRUE(reads(payload_of(s), &got));
  // net_message_jump rebuilds the output from the received message, which should undo
  // net_message_set_jump.
  const JumpTickOutput back = net_message_jump(got.messages[0]);
  EXPECT_EQ(back.has_result, 1);
  std::string where;
  EXPECT_TRUE(test::snapshot_compare_detail::same_jump(back.result, out.result, true, {&where}, "result")) << where;
  EXPECT_EQ(back.tier, 2);
  EXPECT_EQ(back.sound, 7);
  EXPECT_EQ(back.heard_by_all, 1);
  EXPECT_EQ(back.has_takeoff, 1);
  EXPECT_EQ(back.takeoff_kind, TAKEOFF_FALL);
  EXPECT_EQ(back.takeoff_ground_ticks, -7);
  EXPECT_EQ(back.takeoff_quality, FOG_VERY_BAD);
  EXPECT_EQ(back.takeoff_landing_speed, 250.0f);
  EXPECT_EQ(back.takeoff_prestrafe, 299.9f);
  EXPECT_EQ(back.takeoff_edge, 3.5f);
}

TEST(ServerPayload, FaultsAreRefused) {
  const auto base = std::make_unique<Snapshot>(test::snapshot_full());
  // The full snapshot must read cleanly first, so that each case below is refused only because of
  // the one change it makes.
  ASSERT_TRUE(reads(payload_of(*base)));
  struct Case {
    const char* what;
    std::function<void(Snapshot&)> change;
  };
  const Case changed[] = {
      {"a NaN", [](Snapshot& s) { s.move.origin.y = std::numeric_limits<float>::quiet_NaN(); }},
      {"an infinity in an event", [](Snapshot& s) { s.players[8].events[7].value = INFINITY; }},
      {"a tab in a chat text", [](Snapshot& s) { test::set_text(s.chat[1].text, "a\tb"); }},
      {"DEL in a kill-feed name", [](Snapshot& s) { test::set_text(s.deaths[3].victim_name, "x\x7F"); }},
      {"move type 3", [](Snapshot& s) { s.move.move_type = 3; }},
      {"message sequence gap", [](Snapshot& s) { s.messages[1].seq = 1; }},
      {"chat ids 5 then 5", [](Snapshot& s) { s.chat[1].id = 5; }},
      {"chat ids going down", [](Snapshot& s) { s.chat[2].id = 1; }},
      {"score-row name with two blanks", [](Snapshot& s) { test::set_text(s.scores[0].name, "Ada  Lovelace"); }},
      {"score-row name starting with a blank", [](Snapshot& s) { test::set_text(s.scores[3].name, " Ada"); }},
      {"score-row name with a dot", [](Snapshot& s) { test::set_text(s.scores[3].name, "Ada."); }},
      {"score row rank 8 division 1", [](Snapshot& s) { s.scores[1].division = 1; }},
      {"score row rank 3 division 0", [](Snapshot& s) { s.scores[3].division = 0; }},
      {"ranked message rank 8 division 1", [](Snapshot& s) { s.messages[2].division = 1; }},
      {"ranked message rank 3 division 0", [](Snapshot& s) { s.messages[2].rank = 3; }},
      {"strafe key X", [](Snapshot& s) { s.messages[1].jump.strafes[31].key = 'X'; }},
      {"strafe key w", [](Snapshot& s) { s.messages[1].jump.strafes[0].key = 'w'; }},
      {"jump sound 17", [](Snapshot& s) { s.messages[1].jump_sound = 17; }},
      {"jump sound 254 in a call", [](Snapshot& s) { s.jump_calls[2].jump_sound = 254; }},
      {"a NaN in a jump call", [](Snapshot& s) { s.jump_calls[3].jump.block = NAN; }},
  };
  // Each change must still be written, since the writer accepts it. Only the reader refuses it.
  // The writer does not check these rules.
  for (const Case& c : changed) {
    auto s = std::make_unique<Snapshot>(*base);
    c.change(*s);
    const Bytes p = payload_of(*s);
    ASSERT_FALSE(p.empty()) << c.what;
    EXPECT_FALSE(reads(p)) << c.what;
  }

  // Faults the writer never makes, patched into a written payload at the
  // field found by writing it with two values.
  const auto field_at = [&](const std::function<void(Snapshot&)>& one, const std::function<void(Snapshot&)>& two) {
    // Writes the base snapshot twice with two values of one field. The pairs used (1 and 2, 3 and
    // 2) differ in their lowest bit, so the first differing bit is where the field starts.
    auto a = std::make_unique<Snapshot>(*base), b = std::make_unique<Snapshot>(*base);
    one(*a);
    two(*b);
    return first_difference(payload_of(*a), payload_of(*b));
  };
  const Bytes p = payload_of(*base);
  const uint64_t team_at = field_at([](Snapshot& s) { s.team = 1; }, [](Snapshot& s) { s.team = 2; });
  const uint64_t odds_at =
      field_at([](Snapshot& s) { s.messages[2].odds_x100 = 1; }, [](Snapshot& s) { s.messages[2].odds_x100 = 2; });
  const uint64_t ride_at =
      field_at([](Snapshot& s) { s.players[1].ride = 1; }, [](Snapshot& s) { s.players[1].ride = 2; });
  const uint64_t kind_at =
      field_at([](Snapshot& s) { s.messages[2].kind = 3; }, [](Snapshot& s) { s.messages[2].kind = 2; });
  // 180 is accepted here, and 181 is refused below, so 180 is the highest odds value the reader
  // takes.
  EXPECT_TRUE(reads(patched(p, odds_at, 180, 255)));
  // A trailing zero byte is refused. The reader requires the payload to end exactly where its last
  // field ends.
  Bytes extra = p;
  extra.push_back(0);
  const struct {
    const char* what;
    Bytes bytes;
  } patched_cases[] = {
      {"team 3: a count above its maximum", patched(p, team_at, 3, 3)},
      {"odds 181", patched(p, odds_at, 181, 255)},
      {"a ride of 0", patched(p, ride_at, 0, 255)},
      {"message kind 0", patched(p, kind_at, 0, 3)},
      {"one byte more", extra},
      {"one byte less", Bytes(p.begin(), p.end() - 1)},
  };
  // Each of these payloads holds values the writer never writes: team 3, odds 181, ride 0, message
  // kind 0, or a length that is off by one byte.
  for (const auto& c : patched_cases) EXPECT_FALSE(reads(c.bytes)) << c.what;

}

TEST(ServerPayload, FittedKeepsLeadingBodies) {
  const auto busy = std::make_unique<Snapshot>(test::snapshot_busy(64));
  const auto server_key = test::counting_bytes<32>(101);
  DataHeader h;
  h.sequence = 1000;
  h.ack = 77;
  // The packet can take a full payload plus the data frame around it. The budget below is smaller
  // than that.
  uint8_t packet[DATA_PAYLOAD_MAX + DATA_FRAME_MAX];
  const size_t budget = 1200;
  int written = -1;
  // With 64 busy bodies and a 1200-byte budget, the fitted writer must keep at least the minimum
  // of 8 bodies. It cannot fit all 64, so `written` lands strictly between them.
  const size_t n = write_server_data_fitted(packet, budget, h, *busy, 8, server_key.data(), &written);
  ASSERT_GT(n, 0u);
  EXPECT_LE(n, budget);
  EXPECT_GT(written, 8);
  EXPECT_LT(written, 64);

  DataHeader got_h;
  auto got = std::make_unique<Snapshot>();
  // The framed packet decodes only under the server key it was written with.
  ASSERT_TRUE(read_server_data(packet, n, server_key.data(), &got_h, got.get()));
  EXPECT_EQ(got_h.sequence, 1000u);
  EXPECT_EQ(got_h.ack, 77);
  EXPECT_EQ(got->player_count, written);
  auto want = std::make_unique<Snapshot>(*busy);
  // The expected result is the busy snapshot cut down to its first `written` bodies, with every
  // other section kept whole.
  want->player_count = static_cast<uint8_t>(written);
  std::string where;
  EXPECT_TRUE(test::snapshot_same(*want, *got, &where)) << where;
  // The next body would not have fitted with the tail.
  want->player_count = static_cast<uint8_t>(written + 1);
  uint8_t wider[4096];
  EXPECT_GT(write_server_data(wider, sizeof wider, h, *want, server_key.data()), budget);
  // Not under the client's key.
  EXPECT_FALSE(read_server_data(packet, n, test::counting_bytes<32>(1).data(), &got_h, got.get()));

  // A minimum above what fits gives 0 and sets `written` to 0.
  EXPECT_EQ(write_server_data_fitted(packet, budget, h, *busy, written + 1, server_key.data(), &written), 0u);
  EXPECT_EQ(written, 0);

  // Head, tail and 10 of 20 bodies: 10 written, the count patched; a minimum of 12 fails.
  auto twenty = std::make_unique<Snapshot>(test::snapshot_busy(20));
  auto ten = std::make_unique<Snapshot>(*twenty);
  ten->player_count = 10;
  const Bytes ten_bytes = payload_of(*ten);
  Bytes out(ten_bytes.size());
  // The buffer is exactly as long as the ten-body payload, so the fitted writer keeps 10 of 20
  // bodies. Its bytes match a snapshot whose player count is 10, which means the count field was
  // rewritten to match.
  ASSERT_EQ(write_server_payload_fitted(out.data(), out.size(), DataHeader{}, *twenty, 10, &written), out.size());
  EXPECT_EQ(written, 10);
  EXPECT_EQ(out, ten_bytes);
  EXPECT_EQ(write_server_payload_fitted(out.data(), out.size(), DataHeader{}, *twenty, 12, &written), 0u);
  // A tail that cannot fit at all.
  uint8_t tiny[64];
  EXPECT_EQ(write_server_payload_fitted(tiny, sizeof tiny, DataHeader{}, *twenty, 0, &written), 0u);
}

// Positions travel in sixteenths with ties to even: 1/32 → 0.5 → 0, and 3/32 → 1.5 → 2. They are
// clamped to ±524287, which gives 100000 → 524287 and -100000 → -524287. NaN gives 0 and infinity
// gives the maximum.
TEST(ServerPayload, Quantisation) {
  struct PositionCase {
    float x;
    int32_t q;
  };
  const PositionCase positions[] = {{0.03125f, 0},        {0.09375f, 2},    {-0.03125f, 0},
                                    {1.0f, 16},           {-1.0f, -16},     {100000.0f, 524287},
                                    {-100000.0f, -524287}, {NAN, 0},        {INFINITY, 524287},
                                    {32767.96875f, 524287}, {-0.5f, -8}};
  for (const PositionCase& c : positions) EXPECT_EQ(net_quantize_position(c.x), c.q) << c.x;
  EXPECT_EQ(net_dequantize_position(16), 1.0f);
  EXPECT_EQ(net_dequantize_position(-8), -0.5f);

  // Eye heights are in eighths: 17 → 136, 1/16 → 0 and 3/16 → 2. They are clamped to ±511, and NaN
  // gives 0.
  const std::pair<float, int16_t> eyes[] = {{0.0625f, 0}, {0.1875f, 2}, {17.0f, 136}, {-100.0f, -511},
                                            {100.0f, 511}, {NAN, 0}};
  for (const auto& [x, q] : eyes) EXPECT_EQ(net_quantize_eye(x), q) << x;

  // A ride maps [0, 1] onto 1..255, for example 0.5 → 128, with anything below 0 and NaN giving 1.
  // Since 0 is not a wire value (a patched ride of 0 is refused), net_ride_up maps both 0 and 1 to
  // 0.
  const std::pair<float, uint8_t> rides[] = {{0.0f, 1},   {1.0f, 255},       {2.0f, 255},        {-1.0f, 1},
                                             {NAN, 1},    {0.5f / 254.0f, 2}, {1.5f / 254.0f, 3}, {0.5f, 128}};
  for (const auto& [a, b] : rides) EXPECT_EQ(net_ride_of(a), b) << a;
  EXPECT_EQ(net_ride_up(0), 0.0f);
  EXPECT_EQ(net_ride_up(1), 0.0f);
  EXPECT_EQ(net_ride_up(255), 1.0f);

  // Of kinds 0 to 15, only 6, 10 and 11 are voiced.
  for (int kind = 0; kind < 16; ++kind) {
    EXPECT_EQ(net_heard_voiced(static_cast<uint8_t>(kind)), kind == 6 || kind == 10 || kind == 11) << kind;
  }
}

}  // namespace
}  // namespace qm::server_payload_test
