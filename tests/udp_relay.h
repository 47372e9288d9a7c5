// A lossy UDP forwarder on 127.0.0.1 for the online tests: clients send to
// its port as if it were the server; it forwards each client's datagrams to
// the server from a socket of that client's own, and the answers back. A
// seeded generator drops, duplicates and holds datagrams back behind later
// ones, separately in each direction.
//
//   UdpRelay relay;
//   relay.to_server = {0.2f, 0.05f, 4};        // loss, duplicates, reorder window
//   relay.down.hold_next = 1;                   // or one fault exactly where a test wants it
//   if (!udp_relay_start(relay, server_port, 0x1234, &err)) FAIL() << err;
//   each step: udp_relay_pump(relay);           // on the test's thread
//   udp_relay_stop(relay);
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "net/udp_socket.h"

namespace qm {

constexpr int RELAY_CLIENTS = 8;

struct RelayImpairment {
  float loss = 0.0f;
  float duplicate = 0.0f;
  int reorder_window = 0;  // a held datagram goes out after 1..window later ones
};

struct RelayHeld {
  std::vector<uint8_t> bytes;
  int client = 0;
  int after = 0;  // later datagrams still to pass it
  uint32_t age = 0;  // pumps spent waiting
  bool ages = true;  // false: waits for a later datagram however long it takes
};

struct RelayDirection {
  RelayImpairment impairment;
  // Scripted faults, before the random ones: the next datagrams this way are
  // dropped, or held back until one later datagram has passed them.
  int drop_next = 0;
  int hold_next = 0;
  std::vector<RelayHeld> held;
  uint64_t passed = 0;
  uint64_t dropped = 0;
  uint64_t duplicated = 0;
  uint64_t reordered = 0;
};

struct UdpRelay {
  RelayImpairment to_server;
  RelayImpairment to_client;
  UdpSocket front;  // what the clients send to
  uint16_t port = 0;
  NetAddress server;
  std::array<NetAddress, RELAY_CLIENTS> client_address{};
  std::array<UdpSocket, RELAY_CLIENTS> back{};  // one per client towards the server
  int client_count = 0;
  uint32_t rng = 1;
  RelayDirection up;    // client to server
  RelayDirection down;  // server to client
};

bool udp_relay_start(UdpRelay& relay, uint16_t server_port, uint32_t seed, std::string* error);
// Moves every waiting datagram on, both ways, and lets go of held ones whose
// time came (or that waited too long for later traffic).
void udp_relay_pump(UdpRelay& relay);
void udp_relay_stop(UdpRelay& relay);

}  // namespace qm
