// Any bytes as a client payload: a payload that reads is written again and
// must read back to the same commands and actions.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "net/client_payload.h"

namespace {

// Counts are compared first, so the loops only walk entries both sides filled; each action's text
// is compared as a C string.
bool same(const qm::ClientCommands& a, const qm::ClientCommands& b) {
  if (a.command_count != b.command_count || a.last_message_seq != b.last_message_seq ||
      a.last_chat_id != b.last_chat_id || a.action_count != b.action_count) {
    return false;
  }
  for (size_t i = 0; i < a.command_count; ++i) {
    const qm::MoveInput& x = a.commands[i];
    const qm::MoveInput& y = b.commands[i];
    if (x.tick != y.tick || x.buttons != y.buttons || x.key_quarters != y.key_quarters || x.pitch != y.pitch ||
        x.yaw != y.yaw || x.analog_forward != y.analog_forward || x.analog_side != y.analog_side) {
      return false;
    }
  }
  for (size_t i = 0; i < a.action_count; ++i) {
    const qm::NetAction& x = a.actions[i];
    const qm::NetAction& y = b.actions[i];
    if (x.seq != y.seq || x.kind != y.kind || x.arg != y.arg || std::strcmp(x.text, y.text) != 0) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qm::DataHeader header;
  qm::ClientCommands commands;
  if (!qm::read_client_payload(data, size, &header, &commands)) return 0;
  // Ranges an accepted payload must keep: one to four commands, at most eight actions, buttons
  // within ten bits, analog axes within ±1023 and key quarters up to 4.
  if (commands.command_count < 1 || commands.command_count > 4 || commands.action_count > 8) std::abort();
  for (size_t i = 0; i < commands.command_count; ++i) {
    const qm::MoveInput& in = commands.commands[i];
    if (in.buttons > 0x3FF || in.analog_forward < -1023 || in.analog_forward > 1023 || in.analog_side < -1023 ||
        in.analog_side > 1023) {
      std::abort();
    }
    for (const uint8_t q : in.key_quarters) {
      if (q > 4) std::abort();
    }
  }
  // Any payload the reader accepts must fit again in 1300 bytes; a returned length of zero counts
  // as a failed write.
  uint8_t out[1300];
  const size_t n = qm::write_client_payload(out, sizeof out, header, commands);
  if (n == 0) std::abort();
  qm::DataHeader header_again;
  qm::ClientCommands again;
  if (!qm::read_client_payload(out, n, &header_again, &again)) std::abort();
  // The ack and its bits must survive the round trip along with every command and action.
  if (header_again.ack != header.ack || header_again.ack_bits != header.ack_bits || !same(commands, again)) {
    std::abort();
  }
  return 0;
}
