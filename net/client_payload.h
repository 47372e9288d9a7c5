// The client's data packet: each tick the client seals its last one to four
// movement commands (each command rides in up to four packets in a row), how
// far it has taken the server's reliable messages and chat, and up to eight
// reliable actions it repeats until the server confirms them.
//
//   ClientCommands cmds;                  // filled by the connection
//   DataHeader header{seq, netacks_ack(acks), acks.received_bits};
//   size_t n = write_client_data(packet, sizeof packet, header, cmds, token.client_key.data());
//
//   // server side
//   if (read_client_data(bytes, length, client_key, &header, &cmds)) ...
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "sim/move_input.h"

namespace qm {

// The acknowledgement header that opens every data payload, both directions.
struct DataHeader {
  uint64_t sequence = 0;  // the packet's own; it travels in the frame, not the payload
  uint16_t ack = 0;       // low 16 bits of the newest sequence received
  uint32_t ack_bits = 0;  // bit i: ack - 1 - i was received too
};

enum NetActionKind : uint8_t {
  ACTION_BUY = 1,       // arg: the item
  ACTION_BUY_ALL = 2,
  ACTION_SELECT = 3,    // arg: the item
  ACTION_DANCE = 4,
  ACTION_KILL = 5,
  ACTION_LOOKS = 6,     // arg: looks bits
  ACTION_CHAT = 7,      // arg: team only; text: the line
  ACTION_NAME = 8,      // text: the new name
  ACTION_CAMERA = 9,    // arg: third-person distance / 4, at most 128
};

constexpr size_t NET_ACTION_TEXT_MAX = 127;
constexpr size_t CLIENT_COMMANDS_MAX = 4;
constexpr size_t CLIENT_ACTIONS_MAX = 8;

// A reliable client action; consecutive actions have consecutive seq.
struct NetAction {
  uint16_t seq = 0;
  uint8_t kind = 0;
  uint8_t arg = 0;
  char text[NET_ACTION_TEXT_MAX + 1] = {};  // sent for chat and name only
};

struct ClientCommands {
  uint8_t command_count = 0;  // 1..4
  std::array<MoveInput, CLIENT_COMMANDS_MAX> commands{};  // ascending ticks, newest last
  uint16_t last_message_seq = 0;  // newest reliable server message taken in order
  uint32_t last_chat_id = 0;      // newest chat line received
  uint8_t action_count = 0;       // 0..8
  std::array<NetAction, CLIENT_ACTIONS_MAX> actions{};
};

// True for the kinds that carry a text.
bool net_action_has_text(uint8_t kind);

// The payload alone; bytes written or 0. Refuses a command count outside
// 1..4, more than 8 actions, tick steps outside 1..255 and action sequences
// that do not count up by one.
size_t write_client_payload(uint8_t* buffer, size_t size, const DataHeader& header, const ClientCommands& commands);
// header->sequence is left alone.
bool read_client_payload(const uint8_t* bytes, size_t length, DataHeader* header, ClientCommands* commands);

// The whole data packet, sealed with the client_key under header.sequence.
size_t write_client_data(uint8_t* buffer, size_t size, const DataHeader& header, const ClientCommands& commands,
                         const uint8_t* client_key);
// Opens and reads a client's data packet; the header's sequence comes from the frame.
bool read_client_data(const uint8_t* bytes, size_t length, const uint8_t* client_key, DataHeader* header,
                      ClientCommands* commands);

}  // namespace qm
