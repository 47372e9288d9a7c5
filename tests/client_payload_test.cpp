// The client payload: commands with tick steps, analog moves, reliable
// actions and their texts; what the writer refuses and what the reader refuses.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "net/bit_stream.h"
#include "net/client_payload.h"
#include "net/packets.h"
#include "tests/net_fixtures.h"

namespace qm::client_payload_test {
namespace {

using Bytes = std::vector<uint8_t>;

// Puts each tick in the next command, leaving every other field at its default.
ClientCommands with_ticks(std::initializer_list<uint32_t> ticks) {
  ClientCommands c;
  for (const uint32_t t : ticks) c.commands[c.command_count++].tick = t;
  return c;
}

// Writes into 1300 bytes and trims to the length returned, so a refused write gives an empty
// payload.
Bytes payload_of(const DataHeader& h, const ClientCommands& c) {
  Bytes out(1300);
  out.resize(write_client_payload(out.data(), out.size(), h, c));
  return out;
}

// The read commands are copied to out only when the read succeeds.
bool reads(const Bytes& p, ClientCommands* out = nullptr) {
  DataHeader h;
  ClientCommands c;
  const bool ok = read_client_payload(p.data(), p.size(), &h, &c);
  if (ok && out != nullptr) *out = c;
  return ok;
}

// Rewrites a count already in a payload, to make a fault the writer never makes.
Bytes patched(Bytes p, uint64_t bit_count, uint64_t at, uint32_t value, uint32_t max) {
  // The writer is placed over the finished payload, with bit_pos at its end, so write_count_at
  // overwrites the field at bit at with value counted against max and leaves the rest as written.
  BitWriter w;
  w.data = p.data();
  w.capacity = p.size();
  w.bit_pos = bit_count;
  write_count_at(w, at, value, max);
  EXPECT_FALSE(w.overflow);
  return p;
}

// Compares only the command fields the payload carries.
void expect_same_command(const MoveInput& a, const MoveInput& b, const std::string& what) {
  EXPECT_EQ(a.tick, b.tick) << what;
  EXPECT_EQ(a.buttons, b.buttons) << what;
  EXPECT_EQ(a.key_quarters, b.key_quarters) << what;
  EXPECT_EQ(a.pitch, b.pitch) << what;
  EXPECT_EQ(a.yaw, b.yaw) << what;
  EXPECT_EQ(a.analog_forward, b.analog_forward) << what;
  EXPECT_EQ(a.analog_side, b.analog_side) << what;
}

// Steps of 1, 2 and 255 between ticks are all accepted, since 358 − 103 = 255. On the way, buttons
// are masked to 0x3FF, analog moves clamped to ±1023, and quarters capped at 4.
TEST(ClientPayload, CommandsRoundTrip) {
  DataHeader h;
  h.sequence = 77;
  h.ack = 0xFFFF;
  h.ack_bits = 0x80000001u;
  ClientCommands c = with_ticks({100, 101, 103, 358});
  c.commands[0].buttons = 0xFFFF;  // bits above 9 are not carried
  c.commands[0].key_quarters = {4, 0, 3, 1};
  c.commands[0].pitch = 0xFFFF;
  c.commands[0].yaw = 1;
  c.commands[0].analog_forward = -1023;
  c.commands[0].analog_side = 1023;
  c.commands[1].analog_forward = -1;
  c.commands[2].analog_side = 1500;   // clamped, never turned round
  c.commands[3].analog_forward = -2000;
  c.commands[3].key_quarters = {9, 4, 4, 4};  // more than a whole tick is a whole tick
  c.last_message_seq = 65535;
  c.last_chat_id = 0xFFFFFFFFu;

  const Bytes p = payload_of(h, c);
  ASSERT_FALSE(p.empty());
  DataHeader got_h;
  got_h.sequence = 5;
  ClientCommands got;
  ASSERT_TRUE(read_client_payload(p.data(), p.size(), &got_h, &got));
  // got_h.sequence was set to 5 beforehand to show that the reader leaves it alone.
  EXPECT_EQ(got_h.sequence, 5u) << "the payload does not carry the sequence";
  EXPECT_EQ(got_h.ack, 0xFFFF);
  EXPECT_EQ(got_h.ack_bits, 0x80000001u);
  ASSERT_EQ(got.command_count, 4);
  ClientCommands want = c;
  want.commands[0].buttons = 0x3FF;
  want.commands[2].analog_side = 1023;
  want.commands[3].analog_forward = -1023;
  want.commands[3].key_quarters = {4, 4, 4, 4};
  for (int i = 0; i < 4; ++i) expect_same_command(got.commands[i], want.commands[i], "command " + std::to_string(i));
  EXPECT_EQ(got.last_message_seq, 65535);
  EXPECT_EQ(got.last_chat_id, 0xFFFFFFFFu);
  EXPECT_EQ(got.action_count, 0);

  // One command and nothing else: 211 bits.
  EXPECT_EQ(payload_of(h, with_ticks({7})).size(), 27u);
}

TEST(ClientPayload, WriterRefusals) {
  struct Case {
    const char* what;
    ClientCommands commands;
  };
  std::vector<Case> cases = {
      {"no command", ClientCommands{}},
      {"step of 256", with_ticks({100, 356})},
      {"same tick twice", with_ticks({100, 100})},
      {"going back", with_ticks({100, 99})},
  };
  ClientCommands five = with_ticks({1, 2, 3, 4});
  five.command_count = 5;
  cases.push_back({"five commands", five});
  ClientCommands nine = with_ticks({1});
  nine.action_count = 9;
  cases.push_back({"nine actions", nine});
  ClientCommands gap = with_ticks({1});
  gap.action_count = 2;
  gap.actions[0].seq = 5;
  gap.actions[1].seq = 7;
  cases.push_back({"action sequence gap", gap});
  for (const Case& c : cases) EXPECT_TRUE(payload_of(DataHeader{}, c.commands).empty()) << c.what;

  uint8_t small[10];
  // A single command needs 27 bytes, so 10 bytes are too few and the writer returns 0.
  EXPECT_EQ(write_client_payload(small, sizeof small, DataHeader{}, with_ticks({1})), 0u) << "buffer too small";
  EXPECT_FALSE(payload_of(DataHeader{}, with_ticks({100, 355})).empty());
}

TEST(ClientPayload, ActionsAndTexts) {
  ClientCommands c = with_ticks({1});
  c.action_count = 4;
  const uint8_t kinds[] = {ACTION_LOOKS, ACTION_CHAT, ACTION_NAME, ACTION_CAMERA};
  for (int i = 0; i < 4; ++i) {
    // The sequence runs through 65535 and on to 0 without counting as a gap.
    c.actions[i].seq = static_cast<uint16_t>(65534 + i);  // 65534, 65535, 0, 1
    c.actions[i].kind = kinds[i];
    c.actions[i].arg = static_cast<uint8_t>(200 + i);
    std::snprintf(c.actions[i].text, sizeof c.actions[i].text, "text %d \xC3\xA9", i);
  }
  ClientCommands got;
  ASSERT_TRUE(reads(payload_of(DataHeader{}, c), &got));
  ASSERT_EQ(got.action_count, 4);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(got.actions[i].seq, c.actions[i].seq);
    EXPECT_EQ(got.actions[i].kind, c.actions[i].kind);
    EXPECT_EQ(got.actions[i].arg, c.actions[i].arg);
    // Kinds without text read back with an empty text, whatever was set.
    EXPECT_STREQ(got.actions[i].text, net_action_has_text(kinds[i]) ? c.actions[i].text : "") << i;
  }

  // A tab in a chat line: the writer sends what it is given, the reader refuses it.
  std::snprintf(c.actions[1].text, sizeof c.actions[1].text, "a\tb");
  EXPECT_FALSE(reads(payload_of(DataHeader{}, c)));
}

// Four commands plus eight chat actions with full-length text make 8903 bits, which round up to
// 1113 bytes.
TEST(ClientPayload, LargestFits) {
  ClientCommands c = with_ticks({10, 20, 30, 40});
  c.action_count = 8;
  for (int i = 0; i < 8; ++i) {
    c.actions[i].seq = static_cast<uint16_t>(i);
    c.actions[i].kind = ACTION_CHAT;
    std::memset(c.actions[i].text, 'a' + i, NET_ACTION_TEXT_MAX);
  }
  const Bytes p = payload_of(DataHeader{}, c);
  EXPECT_EQ(p.size(), 1113u);  // 8903 bits
  ClientCommands got;
  ASSERT_TRUE(reads(p, &got));
  EXPECT_EQ(std::strlen(got.actions[7].text), NET_ACTION_TEXT_MAX);
  EXPECT_EQ(got.commands[3].tick, 40u);

  // As a whole data packet, with the longest sequence.
  DataHeader h;
  h.sequence = ~0ull;
  uint8_t packet[DATA_PAYLOAD_MAX + DATA_FRAME_MAX];
  // Both the write and the read use the same 32-byte key.
  const size_t n = write_client_data(packet, sizeof packet, h, c, test::counting_bytes<32>(1).data());
  EXPECT_EQ(n, 1113u + DATA_FRAME_MAX);
  DataHeader got_h;
  ASSERT_TRUE(read_client_data(packet, n, test::counting_bytes<32>(1).data(), &got_h, &got));
  EXPECT_EQ(got_h.sequence, ~0ull);
}

TEST(ClientPayload, ReaderRefusals) {
  ClientCommands c = with_ticks({100, 101});
  c.action_count = 2;
  c.actions[0].seq = 5;
  c.actions[0].kind = ACTION_DANCE;
  c.actions[1].seq = 6;
  c.actions[1].kind = ACTION_KILL;
  const Bytes p = payload_of(DataHeader{}, c);
  ASSERT_TRUE(reads(p));
  // ack 16, ack bits 32, count 3, tick 32, two commands of 76 with a step of 8,
  // message seq 16, chat id 32, action count 4, two actions of 32.
  const uint64_t bits = 16 + 32 + 3 + 32 + 76 + 8 + 76 + 16 + 32 + 4 + 64;
  // The fields add to 359 bits, so 45 bytes with 1 padding bit.
  ASSERT_EQ(p.size(), (bits + 7) / 8);
  struct Case {
    const char* what;
    Bytes bytes;
  };
  Bytes extra = p;
  extra.push_back(0);
  Bytes pad = p;
  pad.back() |= 0x80;
  // Offsets follow the layout above: the command count at bit 48, the first command at 83, and the
  // step at 159. Within a command come 10 button bits and then the quarters; the analog forward
  // follows 12 quarter bits and 32 bits of pitch and yaw. bits − 32 is where the second action's
  // sequence starts.
  const Case cases[] = {
      {"no commands", patched(p, bits, 48, 0, 4)},
      {"step of 0", patched(p, bits, 48 + 3 + 32 + 76, 0, 255)},
      {"quarter of 5", patched(p, bits, 48 + 3 + 32 + 10, 5, 7)},
      {"analog move of -1024", patched(p, bits, 48 + 3 + 32 + 10 + 12 + 32, 1024, 2047)},
      {"action sequence gap", patched(p, bits, bits - 32, 8, 65535)},
      {"one byte more", extra},
      {"a one in a padding bit", pad},
      {"cut short", Bytes(p.begin(), p.end() - 1)},
  };
  for (const Case& c2 : cases) EXPECT_FALSE(reads(c2.bytes)) << c2.what;
  // The rebuilt ticks follow the steps.
  ClientCommands got;
  // A step of 2 after tick 100 must rebuild the second tick as 102.
  ASSERT_TRUE(reads(patched(p, bits, 48 + 3 + 32 + 76, 2, 255), &got));
  EXPECT_EQ(got.commands[1].tick, 102u);
}

}  // namespace
}  // namespace qm::client_payload_test
