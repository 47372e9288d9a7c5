/*
 * Packs and unpacks the client's per-tick payload: the acknowledgement header, one to four
 * movement commands with tick steps, the reliable-message and chat marks, and up to eight actions.
 * write_client_payload checks counts, tick steps and action sequences before writing anything, so
 * a bad batch gives 0 rather than a partly written packet. read_client_payload applies the same
 * rules in reverse and writes its outputs only once the whole payload is read with nothing left
 * over. The data functions wrap both with the packet frame, placing the payload at its offset and
 * sealing or opening it with the client key.
 */
#include "net/client_payload.h"

#include <cstring>
#include <string_view>

#include "net/bit_stream.h"
#include "net/packets.h"

namespace qm {

namespace {

constexpr uint32_t BUTTON_BITS = 10;
constexpr uint32_t ANALOG_BITS = 11;
constexpr uint32_t PAYLOAD_QUARTERS_MAX = 4;

// Keeps both axes within plus or minus ANALOG_MOVE_MAX.
int32_t clamp_analog(int32_t v) {
  return v < -ANALOG_MOVE_MAX ? -ANALOG_MOVE_MAX : (v > ANALOG_MOVE_MAX ? ANALOG_MOVE_MAX : v);
}

void write_command(BitWriter& w, const MoveInput& in) {
  // Only the low 10 bits of buttons travel.
  write_bits(w, in.buttons, BUTTON_BITS);
  // Quarters are 0..4; anything more would be a move faster than the keys allow.
  for (const uint8_t q : in.key_quarters) write_count(w, q, PAYLOAD_QUARTERS_MAX);
  write_bits(w, in.pitch, 16);
  write_bits(w, in.yaw, 16);
  // Clamped: the low 11 bits of a larger value would turn it round.
  write_signed(w, clamp_analog(in.analog_forward), ANALOG_BITS);
  write_signed(w, clamp_analog(in.analog_side), ANALOG_BITS);
}

void read_command(BitReader& r, MoveInput* in) {
  in->buttons = static_cast<uint16_t>(read_bits(r, BUTTON_BITS));
  for (uint8_t& q : in->key_quarters) q = static_cast<uint8_t>(read_count(r, PAYLOAD_QUARTERS_MAX));
  in->pitch = static_cast<uint16_t>(read_bits(r, 16));
  in->yaw = static_cast<uint16_t>(read_bits(r, 16));
  in->analog_forward = static_cast<int16_t>(read_signed(r, ANALOG_BITS));
  in->analog_side = static_cast<int16_t>(read_signed(r, ANALOG_BITS));
  // 11 bits hold -1024, a move no client makes.
  if (in->analog_forward < -ANALOG_MOVE_MAX || in->analog_side < -ANALOG_MOVE_MAX) r.overflow = true;
}

}  // namespace

bool net_action_has_text(uint8_t kind) { return kind == ACTION_CHAT || kind == ACTION_NAME; }

size_t write_client_payload(uint8_t* buffer, size_t size, const DataHeader& header, const ClientCommands& commands) {
  // These are checked before any write, so a rejected batch leaves the buffer's contents alone.
  if (commands.command_count < 1 || commands.command_count > CLIENT_COMMANDS_MAX ||
      commands.action_count > CLIENT_ACTIONS_MAX) {
    return 0;
  }
  for (size_t i = 1; i < commands.command_count; ++i) {
    // The subtraction is unsigned, so a tick that goes backwards wraps to a huge step and fails.
    // Example: ticks 100, 101 and 103 give steps 1 and 2.
    const uint32_t step = commands.commands[i].tick - commands.commands[i - 1].tick;
    if (step < 1 || step > 255) return 0;
  }
  for (size_t i = 1; i < commands.action_count; ++i) {
    // Compared in 16 bits, so 65535 followed by 0 still counts as consecutive.
    if (commands.actions[i].seq != static_cast<uint16_t>(commands.actions[i - 1].seq + 1)) return 0;
  }
  BitWriter w = bit_writer(buffer, size);
  // The field order here (header, count, first tick, then a step and a command each, the marks,
  // then the actions) must match read_client_payload field for field.
  write_bits(w, header.ack, 16);
  write_bits(w, header.ack_bits, 32);
  write_count(w, commands.command_count, CLIENT_COMMANDS_MAX);
  write_bits(w, commands.commands[0].tick, 32);
  for (size_t i = 0; i < commands.command_count; ++i) {
    if (i > 0) write_bits(w, commands.commands[i].tick - commands.commands[i - 1].tick, 8);
    write_command(w, commands.commands[i]);
  }
  write_bits(w, commands.last_message_seq, 16);
  write_bits(w, commands.last_chat_id, 32);
  write_count(w, commands.action_count, CLIENT_ACTIONS_MAX);
  for (size_t i = 0; i < commands.action_count; ++i) {
    const NetAction& a = commands.actions[i];
    write_bits(w, a.seq, 16);
    write_bits(w, a.kind, 8);
    write_bits(w, a.arg, 8);
    if (net_action_has_text(a.kind)) {
      // strnlen stays inside the array even when text has no terminator; write_text then cuts the
      // text to 127 bytes.
      write_text(w, std::string_view(a.text, strnlen(a.text, sizeof a.text)), NET_ACTION_TEXT_MAX);
    }
  }
  // Any field that did not fit makes the whole payload 0.
  return w.overflow ? 0 : bytes_written(w);
}

bool read_client_payload(const uint8_t* bytes, size_t length, DataHeader* header, ClientCommands* commands) {
  BitReader r = bit_reader(bytes, length);
  DataHeader h;
  // The sequence is not on the wire, so it is carried over from the caller.
  h.sequence = header->sequence;
  h.ack = static_cast<uint16_t>(read_bits(r, 16));
  h.ack_bits = read_bits(r, 32);
  ClientCommands c;
  c.command_count = static_cast<uint8_t>(read_count(r, CLIENT_COMMANDS_MAX));
  // A count of 0 is refused here; it also stands for a count above 4, since read_count gives 0 on
  // failure.
  if (c.command_count == 0) return false;
  uint32_t tick = read_bits(r, 32);
  for (size_t i = 0; i < c.command_count && !r.overflow; ++i) {
    if (i > 0) {
      const uint32_t step = read_bits(r, 8);
      // A step of 0 is refused, the same rule the writer applies.
      if (step == 0) return false;
      tick += step;
    }
    // Reset first, so every field the wire does not carry starts at its default.
    c.commands[i] = MoveInput{};
    c.commands[i].tick = tick;
    read_command(r, &c.commands[i]);
  }
  c.last_message_seq = static_cast<uint16_t>(read_bits(r, 16));
  c.last_chat_id = read_bits(r, 32);
  c.action_count = static_cast<uint8_t>(read_count(r, CLIENT_ACTIONS_MAX));
  for (size_t i = 0; i < c.action_count && !r.overflow; ++i) {
    NetAction& a = c.actions[i];
    a.seq = static_cast<uint16_t>(read_bits(r, 16));
    a.kind = static_cast<uint8_t>(read_bits(r, 8));
    a.arg = static_cast<uint8_t>(read_bits(r, 8));
    // A bad text only sets the sticky flag, which bit_reader_finished catches below.
    if (net_action_has_text(a.kind)) read_text(r, a.text, sizeof a.text, NET_ACTION_TEXT_MAX);
    if (i > 0 && a.seq != static_cast<uint16_t>(c.actions[i - 1].seq + 1)) return false;
  }
  // Rejects any earlier failure and also trailing bytes. The outputs are assigned only after this,
  // so a failed read leaves them as they were.
  if (!bit_reader_finished(r)) return false;
  *header = h;
  *commands = c;
  return true;
}

size_t write_client_data(uint8_t* buffer, size_t size, const DataHeader& header, const ClientCommands& commands,
                         const uint8_t* client_key) {
  // The payload's room and its offset both depend on the sequence; zero room means nothing is
  // written.
  const size_t room = data_payload_room(size, header.sequence);
  if (buffer == nullptr || room == 0) return 0;
  const size_t offset = data_payload_offset(header.sequence);
  const size_t n = write_client_payload(buffer + offset, room, header, commands);
  if (n == 0) return 0;
  // Seals the n payload bytes into the frame and returns the sealed size.
  return data_packet_seal(buffer, size, header.sequence, client_key, n);
}

bool read_client_data(const uint8_t* bytes, size_t length, const uint8_t* client_key, DataHeader* header,
                      ClientCommands* commands) {
  uint8_t plain[DATA_PAYLOAD_MAX];
  size_t n = 0;
  uint64_t sequence = 0;
  // Only a packet that open_data accepts is parsed, and the sequence comes from it.
  if (!open_data(bytes, length, client_key, plain, &n, &sequence)) return false;
  DataHeader h;
  // Set before the call because read_client_payload keeps the sequence it is given.
  h.sequence = sequence;
  if (!read_client_payload(plain, n, &h, commands)) return false;
  *header = h;
  return true;
}

}  // namespace qm
