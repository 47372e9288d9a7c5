// The client end of one connection to a game server, free of sockets and of
// the game: the owner hands it each datagram from the server's address and
// its millisecond clock, and it sends through a sink. It runs the handshake
// with resends and time-outs, keeps the latest snapshot, sends every command
// in several consecutive packets, holds up to eight reliable actions until
// the server confirms them, and passes reliable messages and chat on in order.
//
//   NetClient client;                                        // large: keep it on the heap
//   NetClientSink sink{&socket, send_to_server};
//   net_client_connect(client, token, looks, random8, now_ms, sink);
//   each datagram: net_client_receive(client, bytes, n, now_ms);
//   each frame:    net_client_update(client, now_ms, sink);
//   each tick:     net_client_send_command(client, input, sink);
//   net_client_disconnect(client, sink);
//
// Failures show only as the state and the two drop counters. Main thread only.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "net/client_payload.h"
#include "net/connect_token.h"
#include "net/net_acks.h"
#include "net/packets.h"
#include "net/snapshot.h"
#include "sim/move_input.h"

namespace qm {

enum NetClientState : uint8_t {
  NET_CLIENT_IDLE = 0,
  NET_CLIENT_REQUESTING = 1,
  NET_CLIENT_ANSWERING = 2,  // the challenge came; its response goes out
  NET_CLIENT_CONNECTED = 3,
  NET_CLIENT_DENIED = 4,
  NET_CLIENT_TIMED_OUT = 5,
  NET_CLIENT_DISCONNECTED = 6,
};

constexpr int NET_CLIENT_COMMANDS = 128;  // slot = tick mod 128
constexpr int NET_CLIENT_MESSAGES = 16;   // the 17th untaken message pushes out the oldest
constexpr int NET_CLIENT_CHAT = 64;       // likewise the 65th chat line
constexpr int NET_CLIENT_SENT = 256;      // send records, slot = sequence mod 256
constexpr uint32_t NET_HANDSHAKE_RESEND_MS = 500;
constexpr uint32_t NET_HANDSHAKE_TRIES = 10;
constexpr size_t NET_CLIENT_SEND_BUFFER = 1200;

// Where a client's packets go; without a function nothing is sent.
using NetClientSend = int (*)(void* context, const uint8_t* bytes, size_t length);
struct NetClientSink {
  void* context = nullptr;
  NetClientSend send = nullptr;
};

struct NetClient {
  uint8_t state = NET_CLIENT_IDLE;
  ConnectRequest request;
  Challenge challenge;
  std::array<uint8_t, 8> client_random{};
  ConnectAccept accept;
  std::array<uint8_t, 32> client_key{};  // secret: wiped at disconnect
  std::array<uint8_t, 32> server_key{};
  NetAcks acks;
  ConnectDenied denied{0, PROTOCOL_VERSION, MOVEMENT_VERSION};
  uint32_t tries = 0;
  uint32_t next_send_ms = 0;
  uint32_t last_receive_ms = 0;
  uint32_t timeout_ms = 30000;
  int32_t commands_per_packet = 3;
  std::array<MoveInput, NET_CLIENT_COMMANDS> command_ring{};
  uint32_t last_command_tick_sent = 0;
  uint32_t first_command_tick = 0;  // slots older than it were never written
  bool has_command = false;
  Snapshot latest;
  bool has_snapshot = false;
  bool fresh_snapshot = false;  // the owner clears it once it used latest
  std::array<NetAction, CLIENT_ACTIONS_MAX> actions{};
  uint8_t action_count = 0;
  uint16_t action_seq = 1;
  uint16_t last_message_seq = 0;
  std::array<NetMessage, NET_CLIENT_MESSAGES> message_ring{};
  uint32_t message_head = 0;
  uint32_t message_count = 0;
  uint32_t last_chat_id = 0;
  std::array<NetChat, NET_CLIENT_CHAT> chat_ring{};
  uint32_t chat_head = 0;
  uint32_t chat_count = 0;
  uint32_t now_ms = 0;
  std::array<uint32_t, NET_CLIENT_SENT> sent_ms{};
  std::array<uint16_t, NET_CLIENT_SENT> sent_seq{};
  std::array<bool, NET_CLIENT_SENT> sent_flag{};
  uint16_t newest_acked = 0;
  bool rtt_valid = false;
  float rtt_ms = -1.0f;
  uint32_t undecodable_packets = 0;  // bad frame, a kind the client never takes, or a payload that does not read
  uint32_t unopened_packets = 0;     // the right kind at the right time that this connection's keys do not open
  uint32_t packets_received = 0;
  bool challenged = false;
  std::array<uint8_t, NET_CLIENT_SEND_BUFFER> send_buffer{};
};

// Starts over with the token and sends the connect request. 0 when the
// request cannot be written, else what the sink's function returned (the
// request's length without one).
int net_client_connect(NetClient& client, const ConnectToken& token, uint8_t appearance, const uint8_t* client_random8,
                       uint32_t now, const NetClientSink& sink);
void net_client_receive(NetClient& client, const uint8_t* bytes, size_t length, uint32_t now);
// Handshake resends and time-outs; every frame.
void net_client_update(NetClient& client, uint32_t now, const NetClientSink& sink);
// Connected only: stores the command and sends a data packet with it and the
// ones just before it, the acknowledgements and the pending actions.
void net_client_send_command(NetClient& client, const MoveInput& input, const NetClientSink& sink);
// The stored command of a tick, or null.
const MoveInput* net_client_command(const NetClient& client, uint32_t tick);
// False when eight actions wait for the server already.
bool net_client_action(NetClient& client, uint8_t kind, uint8_t arg, const char* text);
bool net_client_take_message(NetClient& client, NetMessage* out);
// Older or equal ticks than the latest are refused.
bool net_client_take_snapshot(NetClient& client, const Snapshot& snapshot);
// Says goodbye three times when connected, then forgets the keys.
void net_client_disconnect(NetClient& client, const NetClientSink& sink);

}  // namespace qm
