// One datagram goes to a connection client in each of its states (keys fixed
// as the seed writer's), followed by a resend check and a command; nothing may
// fault and every ring and count stays within its capacity.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "net/net_client.h"
#include "net/packets.h"

namespace {

using qm::NetClient;

// Caps checked after each step; the player count is checked only while a snapshot is held.
void check(const NetClient& c) {
  if (c.state > qm::NET_CLIENT_DISCONNECTED) std::abort();
  if (c.action_count > qm::CLIENT_ACTIONS_MAX) std::abort();
  if (c.message_count > qm::NET_CLIENT_MESSAGES || c.chat_count > qm::NET_CLIENT_CHAT) std::abort();
  if (c.has_snapshot && c.latest.player_count > qm::NET_PLAYERS_MAX) std::abort();
}

// Seven clients, whose state values run from 0 to 6 in index order, are prepared once and copied
// for every input, so each input starts from the same states.
struct Clients {
  std::unique_ptr<NetClient> in[7];
  Clients() {
    qm::ConnectToken token;
    // The fixed keys are client key bytes 1 to 32 and server key bytes 101 to 132, so packets
    // written with the same keys can pass the clients' checks.
    for (size_t i = 0; i < 32; ++i) {
      token.client_key[i] = static_cast<uint8_t>(1 + i);
      token.server_key[i] = static_cast<uint8_t>(101 + i);
    }
    uint8_t random8[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    uint8_t packet[2048];
    for (int s = 0; s <= 6; ++s) {
      in[s] = std::make_unique<NetClient>();
      NetClient& c = *in[s];
      // Index 0 stays a client that never connected.
      if (s == 0) continue;
      qm::net_client_connect(c, token, 0, random8, 0, qm::NetClientSink{});
      // Indices 2, 3 and 6 receive a challenge written under the server key; 4 and 5 receive none.
      if (s >= 2 && s != 4 && s != 5) {
        qm::Challenge ch;
        ch.length = 24;
        qm::net_client_receive(c, packet, qm::write_challenge(packet, sizeof packet, ch, token.server_key.data(), random8),
                               10);
      }
      // Indices 3 and 6 then receive a connect accept that names a map.
      if (s == 3 || s == 6) {
        qm::ConnectAccept a;
        std::memcpy(a.map, "bot_yard", 9);
        qm::net_client_receive(c, packet,
                               qm::write_connect_accept(packet, sizeof packet, a, token.server_key.data(), random8), 20);
      }
      if (s == 4) {
        // Index 4 is reached by a denial received right after connecting.
        qm::net_client_receive(c, packet, qm::write_connect_denied(packet, sizeof packet, qm::ConnectDenied{}), 10);
      }
      if (s == 5) {
        // Index 5 is reached by updates alone, from time 0 to 6000 in steps of 500, with no reply
        // received.
        for (uint32_t t = 0; t <= 6000; t += 500) qm::net_client_update(c, t, qm::NetClientSink{});
      }
      if (s == 6) {
        // Nine looks actions are queued before disconnecting, which gives index 6 its state.
        for (int k = 0; k < 9; ++k) qm::net_client_action(c, qm::ACTION_LOOKS, static_cast<uint8_t>(k), "");
        qm::net_client_disconnect(c, qm::NetClientSink{});
      }
      // Each prepared client must end in the state equal to its index, or the run stops before any
      // input is tried.
      if (static_cast<int>(c.state) != s) std::abort();
    }
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Because it is static, the preparation runs once per process.
  static const Clients clients;
  auto c = std::make_unique<NetClient>();
  for (int s = 0; s <= 6; ++s) {
    *c = *clients.in[s];
    qm::net_client_receive(*c, data, size, 30);
    check(*c);
    qm::net_client_update(*c, 40, qm::NetClientSink{});
    qm::MoveInput in;
    in.tick = 5;
    qm::net_client_send_command(*c, in, qm::NetClientSink{});
    qm::NetMessage m;
    // All pending messages are drained, so the counts are checked again after the take path has
    // run.
    while (qm::net_client_take_message(*c, &m)) {
    }
    check(*c);
  }
  return 0;
}
