// A headless online client for the tests: a NetPlay and a mirror LocalServer
// on the same map (with the client's cvars, as the session has them), played
// against the tests' game server, directly or through the lossy relay. The
// client and the server run in lockstep on the test's millisecond clock, so a
// busy machine changes no result.
//
//   HeadlessClient c;
//   ASSERT_TRUE(c.start(map_text, "net_course", false, "")) << c.error;
//   ASSERT_TRUE(c.connect());
//   each tick: c.step(input);          // c.result: what net_play_tick gave
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/client_cvars.h"
#include "core/command.h"
#include "net/demo_format.h"
#include "net/net_mirror.h"
#include "net/net_play.h"
#include "server/local_server.h"
#include "server/server_tick.h"
#include "tests/test_game_server.h"
#include "tests/udp_relay.h"

namespace qm {

struct HeadlessClient {
  std::unique_ptr<TestGameServer> host = std::make_unique<TestGameServer>();
  UdpRelay relay;
  bool relayed = false;
  CommandSystem commands;
  std::unique_ptr<LocalServer> mirror = std::make_unique<LocalServer>();
  std::unique_ptr<NetPlay> play = std::make_unique<NetPlay>();
  bool mirror_started = false;
  uint32_t now = 0;
  uint32_t tick = 0;
  ServerTickResult result;
  std::string error;
  // Runs before each of the client's pumps, right before its tick, and
  // between its tick and the server's step.
  std::function<void()> before_pump;
  std::function<void()> before_tick;
  std::function<void()> after_tick;

  ~HeadlessClient() {
    if (play) net_play_close(*play);
    test_server_stop(*host);
    if (relayed) udp_relay_stop(relay);
    if (mirror_started) local_server_stop(*mirror);
  }

  // server_setup: console text for the game server before anyone joins;
  // server_seed pins its generator (0: the system's random device).
  bool start(const std::string& map_text, const char* map_name, bool through_relay, const std::string& server_setup,
             uint32_t relay_seed = 0x5eed, uint32_t server_seed = 0) {
    host->server->seed_override = server_seed;
    if (!test_server_start(*host, map_text, map_name, OPEN_TOKEN_KEY, &error)) return false;
    if (!server_setup.empty()) command_execute(host->commands, server_setup);
    command_system_init(commands);
    register_client_cvars(commands);
    if (!local_server_start(*mirror, commands, map_text, &error)) return false;
    mirror_started = true;
    mirror->bots.clear();
    uint16_t port = host->port;
    if (through_relay) {
      relay.to_server = {0.05f, 0.02f, 3};
      relay.to_client = {0.05f, 0.02f, 3};
      if (!udp_relay_start(relay, host->port, relay_seed, &error)) return false;
      relayed = true;
      port = relay.port;
    }
    ConnectToken token;
    if (!net_play_open_token(&token, "Headless", 1700000000ull, &error)) return false;
    return net_play_open(*play, "127.0.0.1:" + std::to_string(port), token, 0, now, &error);
  }

  void pump_relay() {
    if (relayed) udp_relay_pump(relay);
  }

  void server_step() {
    pump_relay();
    test_server_step(*host, now);
    pump_relay();
  }

  bool connect() {
    for (int i = 0; i < 400 && play->client.state != NET_CLIENT_CONNECTED; ++i) {
      net_play_pump(*play, now);
      server_step();
      net_play_pump(*play, now);
      now += 10;
    }
    if (play->client.state != NET_CLIENT_CONNECTED) return false;
    net_play_attach(*play, *mirror);
    return true;
  }

  void step(MoveInput input) {
    pump();
    input.tick = ++tick;
    if (before_tick) before_tick();
    result = net_play_tick(*play, *mirror, input);
    if (after_tick) after_tick();
    server_step();
    pump();
    now += 10;
  }

  void pump() {
    if (before_pump) before_pump();
    net_play_pump(*play, now);
  }

  // The client's player on the server, or null.
  ServerBot* me() {
    for (ServerBot& b : host->server->bots) {
      if (b.remote != 0) return &b;
    }
    return nullptr;
  }

  bool said(const std::string& part) const {
    for (const std::string& line : commands.log) {
      if (line.find(part) != std::string::npos) return true;
    }
    return false;
  }
};

// A connection recorded as the session records one: each tick's frame with
// the snapshot that came fresh to it.
struct HeadlessRecording {
  std::vector<uint8_t> file;  // the demo's bytes so far; empty where the header couldn't be written
  std::unique_ptr<DemoEncoder> encoder = std::make_unique<DemoEncoder>();
  std::vector<uint8_t> frame = std::vector<uint8_t>(DEMO_FRAME_MAX);
  uint16_t message_seq = 0;
  uint32_t chat_id = 0;
};

inline void headless_recording_start(HeadlessRecording& r, const std::string& map, const std::string& title) {
  DemoHeader header;
  header.map = map;
  header.title = title;
  header.player = "Headless";
  r.file.resize(DEMO_HEADER_MAX);
  r.file.resize(demo_write_header(r.file.data(), r.file.size(), header));
}

// The tick's frame, the snapshot with it where one came fresh; false where
// it couldn't be encoded.
inline bool headless_recording_add(HeadlessRecording& r, const HeadlessClient& h, const MoveInput& in, bool fresh) {
  const size_t n = demo_encode_frame(*r.encoder, h.tick, in, 1, fresh ? &h.play->client.latest : nullptr,
                                     r.message_seq, r.chat_id, r.frame.data(), r.frame.size(), nullptr);
  if (n == 0) return false;
  r.file.insert(r.file.end(), r.frame.begin(), r.frame.begin() + static_cast<std::ptrdiff_t>(n));
  r.message_seq = h.play->client.last_message_seq;
  r.chat_id = h.play->client.last_chat_id;
  return true;
}

}  // namespace qm
