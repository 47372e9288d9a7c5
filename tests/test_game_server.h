// A least game server host for the online tests and benchmarks: a started
// LocalServer (its local player on no team) behind one UDP socket on
// 127.0.0.1. It answers info requests from anyone, takes clients through the
// sealed handshake, applies each
// remote player's commands once and in tick order, hands actions to the
// server and chat lines to a chat store, and sends every client a fitted
// snapshot after each tick. Not a product: only what the tests need.
//
//   auto host = std::make_unique<TestGameServer>();
//   std::string err;
//   if (!test_server_start(*host, map_text, "bot_yard", token_key, &err)) FAIL() << err;
//   lockstep:  test_server_step(*host, now_ms);          // once per 10 ms of the test's clock
//   or:        test_server_run(*host);                   // a thread of its own, real time
//   test_server_stop(*host);                             // three disconnects to everyone
//
// In lockstep everything runs on the test's thread. While the thread runs,
// only the thread touches the host; read it after test_server_stop.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/command.h"
#include "net/frame_world.h"
#include "net/net_acks.h"
#include "net/packets.h"
#include "net/snapshot.h"
#include "net/udp_socket.h"
#include "server/chat_store.h"
#include "server/local_server.h"
#include "sim/move_input.h"

namespace qm {

constexpr int TEST_SERVER_CLIENTS = 64;
constexpr int TEST_SERVER_PENDING = 128;   // commands received and not applied yet
constexpr int TEST_SERVER_MESSAGES = 64;   // reliable messages not yet acknowledged; the oldest goes when full
constexpr uint32_t TEST_SERVER_SILENCE_MS = 30000;
constexpr size_t TEST_SERVER_PACKET = 1200;

struct TestServerClient {
  uint8_t phase = 0;  // 0 free, 1 challenged, 2 connected
  NetAddress address;
  std::array<uint8_t, 32> client_key{};
  std::array<uint8_t, 32> server_key{};
  uint8_t appearance = 0;
  char name[26] = {};
  uint32_t token_value = 0;  // as the token carried them
  uint8_t rank = 255;
  uint8_t division = 0;
  Challenge challenge;
  uint32_t player_id = 0;
  NetAcks acks;
  uint32_t last_heard_ms = 0;
  std::array<MoveInput, TEST_SERVER_PENDING> pending{};  // slot = tick mod 128
  std::array<uint8_t, TEST_SERVER_PENDING> pending_used{};
  bool has_applied = false;
  uint32_t applied_tick = 0;  // the newest command applied
  MoveInput last_command;
  uint16_t action_seq = 0;  // the newest action carried out
  std::array<NetMessage, TEST_SERVER_MESSAGES> messages{};
  uint32_t message_count = 0;
  uint16_t message_seq = 0;  // of the newest message queued
  uint32_t acked_chat = 0;
  uint16_t score_cursor = 0;
  // What the tests check: the command ticks applied and received, in order of
  // application and arrival, actions carried out, commands that came after a
  // newer one had been applied.
  std::vector<uint32_t> applied;
  std::vector<uint32_t> received;
  std::vector<uint16_t> actions_done;
  uint32_t late_commands = 0;
  // Server ticks (as they ran) at which this client's movement left its
  // commands: none had come, so the last one was held still, or the command
  // applied came after a gap of commands that never arrived in time.
  std::vector<uint32_t> missed_ticks;
  // Snapshot bytes sent, split as the benchmark reports them.
  uint64_t bytes_sent = 0;
};

struct TestGameServer {
  CommandSystem commands;
  std::unique_ptr<LocalServer> server = std::make_unique<LocalServer>();
  std::unique_ptr<FrameWorld> world = std::make_unique<FrameWorld>();
  std::unique_ptr<Snapshot> snapshot = std::make_unique<Snapshot>();
  ChatServer chat{};
  UdpSocket socket;
  uint16_t port = 0;
  std::string map_name;
  std::array<uint8_t, 32> token_key{};
  std::array<TestServerClient, TEST_SERVER_CLIENTS> clients{};
  std::vector<std::string> log;  // the host's lines: refusals and removals
  // What an info answer reports beside the counts and the map.
  std::string info_name = "Quellmar test server";
  uint16_t info_protocol = PROTOCOL_VERSION;
  uint16_t info_movement = MOVEMENT_VERSION;
  uint32_t info_requests = 0;  // valid info requests answered
  uint32_t now_ms = 0;
  uint32_t silence_ms = TEST_SERVER_SILENCE_MS;  // a client unheard this long is removed
  bool started = false;
  std::thread thread;
  std::atomic<bool> running{false};
  // Held still: the thread steps nothing, so nothing is confirmed.
  std::atomic<bool> paused{false};
};

// Starts the server on the map with its local player on no team and binds
// 127.0.0.1 on a free port.
bool test_server_start(TestGameServer& host, std::string_view map_text, std::string_view map_name,
                       const std::array<uint8_t, 32>& token_key, std::string* error);
// Reads every waiting datagram, applies commands and actions, ticks once and
// sends each connected client its snapshot.
void test_server_step(TestGameServer& host, uint32_t now_ms);
// Steps every 10 ms of the steady clock on a thread of its own.
void test_server_run(TestGameServer& host);
// Joins the thread, sends every client three disconnects, stops the server.
void test_server_stop(TestGameServer& host);

// The connected client playing as this id, or null.
TestServerClient* test_server_client(TestGameServer& host, uint32_t player_id);
// Queues a reliable text message for one player, as the server's replies are.
void test_server_say(TestGameServer& host, uint32_t player_id, std::string_view text, uint8_t text_kind);
// Queues any reliable message (a jump report, a ranked result) for one player.
void test_server_message(TestGameServer& host, uint32_t player_id, const NetMessage& message);

// The snapshot one client gets this tick (also the benchmark's).
void test_server_snapshot(TestGameServer& host, TestServerClient& client, Snapshot& out);

}  // namespace qm
