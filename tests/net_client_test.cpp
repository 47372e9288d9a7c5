// test labels: threads
// The connection client against the tests' game server on loopback: the
// handshake and its refusals, a silent server, play through a relay that
// loses, repeats and reorders datagrams, and both ends saying goodbye. Also
// the client's own rules on hand-made packets.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/command.h"
#include "net/client_payload.h"
#include "net/connect_token.h"
#include "net/net_client.h"
#include "net/packets.h"
#include "net/server_payload.h"
#include "net/udp_socket.h"
#include "server/match_flow.h"
#include "tests/net_fixtures.h"
#include "tests/test_game_server.h"
#include "tests/test_paths.h"
#include "tests/udp_relay.h"

namespace qm::net_client_test {
namespace {

// The Host's server opens tokens with this key, and token_for seals with it by default. A token
// sealed under any other key cannot be opened there.
const std::array<uint8_t, 32> TOKEN_KEY = test::counting_bytes<32>(0x40);

std::string yard_map() {
  std::ifstream in(test_source_dir() + "/tests/maps/bot_yard.map", std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Every key, id and nonce counts up from key_start or a fixed offset of it. Distinct key_start
// values therefore give each client its own keys.
ConnectToken token_for(const char* name, uint8_t key_start, const std::array<uint8_t, 32>& token_key = TOKEN_KEY) {
  TokenSecrets secrets;
  // snprintf cuts the name to the field's size and always ends it with a NUL.
  std::snprintf(secrets.name, sizeof secrets.name, "%s", name);
  secrets.client_key = test::counting_bytes<32>(key_start);
  secrets.server_key = test::counting_bytes<32>(static_cast<uint8_t>(key_start + 100));
  ConnectToken token;
  const auto id = test::counting_bytes<16>(key_start);
  const auto nonce = test::counting_bytes<12>(static_cast<uint8_t>(key_start + 50));
  EXPECT_TRUE(token_make(&token, secrets, 0, 2000000000ull, id.data(), token_key.data(), nonce.data()));
  return token;
}

// A client with its own socket; its sink sends there and notes the test's clock.
struct ClientEnd {
  std::unique_ptr<NetClient> client = std::make_unique<NetClient>();
  UdpSocket socket;
  NetAddress server;
  // The test's clock in milliseconds. step advances it, and send reads it to stamp each send.
  uint32_t now = 0;
  // These stamps let the silent-server test check the resend schedule exactly.
  std::vector<uint32_t> sends;  // the clock at each send

  // The client socket binds to port 0 on loopback, so the system picks a free port. Every send
  // goes to the given server port.
  explicit ClientEnd(uint16_t port) {
    std::string err;
    EXPECT_TRUE(udp_open(socket, "127.0.0.1", 0, &err)) << err;
    EXPECT_TRUE(net_address_parse("127.0.0.1:" + std::to_string(port), port, &server));
  }
  ~ClientEnd() { udp_close(socket); }
  // The sink's callback: context is the ClientEnd. It returns the byte count when udp_send
  // succeeds and 0 when it fails.
  static int send(void* context, const uint8_t* bytes, size_t n) {
    auto* self = static_cast<ClientEnd*>(context);
    self->sends.push_back(self->now);
    std::string err;
    return udp_send(self->socket, self->server, bytes, n, &err) ? static_cast<int>(n) : 0;
  }
  NetClientSink sink() { return NetClientSink{this, &ClientEnd::send}; }
  void connect(const ConnectToken& token) {
    const uint8_t random8[8] = {9, 8, 7, 6, 5, 4, 3, 2};
    net_client_connect(*client, token, 0, random8, now, sink());
  }
  // Drains every datagram waiting, stopping at the first udp_receive result of 0 or less. Each
  // datagram reaches the client stamped with the current clock.
  void receive() {
    uint8_t buf[1500];
    for (;;) {
      NetAddress from;
      std::string err;
      const int n = udp_receive(socket, &from, buf, sizeof buf, &err);
      if (n <= 0) return;
      net_client_receive(*client, buf, static_cast<size_t>(n), now);
    }
  }
};

struct Host {
  std::unique_ptr<TestGameServer> host = std::make_unique<TestGameServer>();
  Host() {
    std::string err;
    EXPECT_TRUE(test_server_start(*host, yard_map(), "bot_yard", TOKEN_KEY, &err)) << err;
  }
  ~Host() { test_server_stop(*host); }
  // A substring search over every log line, used to find codes such as QM-NET-09.
  bool logged(const char* part) const {
    for (const std::string& line : host->log) {
      if (line.find(part) != std::string::npos) return true;
    }
    return false;
  }
};

// One lockstep step of 10 ms: the client's frame, the server's tick, the client's receive.
void step(Host& h, ClientEnd& c, UdpRelay* relay = nullptr) {
  // The client sends first, so the server's tick in the same step can already see that frame.
  net_client_update(*c.client, c.now, c.sink());
  // With a relay, the datagrams must be pumped across both before and after the server's tick.
  // Otherwise neither the request nor the reply moves within the step.
  if (relay != nullptr) udp_relay_pump(*relay);
  test_server_step(*h.host, c.now);
  if (relay != nullptr) udp_relay_pump(*relay);
  c.receive();
  // The clock advances only after the receive, so all three parts of a step share one time.
  c.now += 10;
}

TEST(NetClientLoopback, ConnectsThroughEachHandshakeStateAndKeepsTheMapName) {
  Host h;
  ClientEnd c(h.host->port);
  c.connect(token_for("Ada", 1));
  // The first entry is the state right after connect. A new entry is added only when the state
  // changes, so {1, 2, 3} means three distinct states, none skipped or repeated.
  std::vector<uint8_t> states{c.client->state};
  for (int i = 0; i < 100 && c.client->state != NET_CLIENT_CONNECTED; ++i) {
    step(h, c);
    if (states.back() != c.client->state) states.push_back(c.client->state);
  }
  EXPECT_EQ(states, (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_STREQ(c.client->accept.map, "bot_yard");
  ASSERT_EQ(h.host->server->bots.size(), 1u);
  EXPECT_EQ(h.host->server->bots[0].name, "Ada");
  EXPECT_EQ(h.host->server->bots[0].remote, 1);
  // A few more steps let a snapshot arrive after the connection is made.
  for (int i = 0; i < 5; ++i) step(h, c);
  EXPECT_TRUE(c.client->has_snapshot);
  EXPECT_EQ(c.client->latest.player_id, h.host->server->bots[0].id);
}

TEST(NetClientLoopback, AnotherVersionOrAFullServerIsDeniedWithTheServersVersions) {
  Host h;
  ClientEnd old(h.host->port);
  // The first request goes nowhere; the resend asks with an older protocol.
  net_client_connect(*old.client, token_for("Old", 3), 0, nullptr, 0, NetClientSink{});
  old.client->request.protocol = PROTOCOL_VERSION - 1;
  for (int i = 0; i < 60 && old.client->state < NET_CLIENT_CONNECTED; ++i) step(h, old);
  EXPECT_EQ(old.client->state, NET_CLIENT_DENIED);
  EXPECT_EQ(old.client->denied.reason, DENY_VERSION);
  EXPECT_EQ(old.client->denied.protocol, PROTOCOL_VERSION);
  EXPECT_EQ(old.client->denied.movement, MOVEMENT_VERSION);

  // With room for one player, the second connect must be refused as full.
  command_execute(h.host->commands, "sv_maxplayers 1");
  ClientEnd first(h.host->port);
  first.connect(token_for("First", 5));
  for (int i = 0; i < 50 && first.client->state != NET_CLIENT_CONNECTED; ++i) step(h, first);
  ASSERT_EQ(first.client->state, NET_CLIENT_CONNECTED);
  ClientEnd second(h.host->port);
  // test_server_step is driven by second.now. Starting from first's clock keeps the server's time
  // from jumping back to 0.
  second.now = first.now;
  second.connect(token_for("Second", 7));
  for (int i = 0; i < 50 && second.client->state < NET_CLIENT_CONNECTED; ++i) step(h, second);
  EXPECT_EQ(second.client->state, NET_CLIENT_DENIED);
  EXPECT_EQ(second.client->denied.reason, DENY_FULL);
  EXPECT_TRUE(h.logged("QM-NET-09"));
  EXPECT_EQ(h.host->server->bots.size(), 1u);
}

TEST(NetClientLoopback, ATokenThatDoesNotOpenOrAFalseProofGetsNoAnswer) {
  Host h;
  ClientEnd stranger(h.host->port);
  // This token is sealed under a key the server does not hold. The server never answers, so the
  // client stays requesting and has received nothing.
  stranger.connect(token_for("Stranger", 9, test::counting_bytes<32>(0x99)));
  for (int i = 0; i < 20; ++i) step(h, stranger);
  EXPECT_EQ(stranger.client->state, NET_CLIENT_REQUESTING);
  EXPECT_EQ(stranger.client->packets_received, 0u);
  EXPECT_TRUE(h.logged("QM-NET-02"));

  ClientEnd liar(h.host->port);
  liar.connect(token_for("Liar", 11));
  // Step only until the challenge arrives, so the corrupted key below is used for the answer.
  for (int i = 0; i < 5 && liar.client->state == NET_CLIENT_REQUESTING; ++i) step(h, liar);
  ASSERT_EQ(liar.client->state, NET_CLIENT_ANSWERING);
  // Flipping one bit of the client key means every later answer fails the server's check. The
  // client hears nothing more and never connects.
  liar.client->client_key[0] ^= 1;  // its proof no longer matches the token's key
  const uint32_t heard = liar.client->packets_received;
  for (int i = 0; i < 100; ++i) step(h, liar);
  EXPECT_EQ(liar.client->state, NET_CLIENT_ANSWERING);
  EXPECT_EQ(liar.client->packets_received, heard);
  EXPECT_TRUE(h.logged("QM-NET-01"));
  EXPECT_TRUE(h.host->server->bots.empty());
}

TEST(NetClientLoopback, ASilentServerGetsTenRequestsThenTheClientGivesUp) {
  UdpSocket silent;
  std::string err;
  ASSERT_TRUE(udp_open(silent, "127.0.0.1", 0, &err)) << err;
  // Nothing ever reads the silent socket, so only the client's own timing decides the outcome.
  ClientEnd c(udp_local_port(silent));
  c.connect(token_for("Ada", 1));
  // Only update runs here, with no receive. The expectations give one request every 500 ms, ten in
  // all from 0 to 4500, then a timeout at exactly 5000.
  for (c.now = 0; c.now <= 6000; c.now += 10) {
    net_client_update(*c.client, c.now, c.sink());
    if (c.client->state == NET_CLIENT_TIMED_OUT) break;
  }
  EXPECT_EQ(c.client->state, NET_CLIENT_TIMED_OUT);
  EXPECT_EQ(c.now, 5000u);
  std::vector<uint32_t> want;
  for (uint32_t t = 0; t < 5000; t += 500) want.push_back(t);
  EXPECT_EQ(c.sends, want);
  udp_close(silent);
}

TEST(NetClientLoopback, PlaysThroughALossyReorderingRelay) {
  Host h;
  UdpRelay relay;
  relay.to_server = {0.2f, 0.05f, 4};
  relay.to_client = {0.2f, 0.05f, 4};
  std::string err;
  ASSERT_TRUE(udp_relay_start(relay, h.host->port, 0xC0FFEEu, &err)) << err;
  ClientEnd c(relay.port);
  c.connect(token_for("Ada", 1));
  // Up to 2000 steps, 20 s on the test clock, for the handshake to get through the relay's losses.
  for (int i = 0; i < 2000 && c.client->state != NET_CLIENT_CONNECTED; ++i) step(h, c, &relay);
  ASSERT_EQ(c.client->state, NET_CLIENT_CONNECTED) << "the handshake completes through the losses";
  const uint32_t id = h.host->server->bots[0].id;

  std::vector<std::string> said;
  std::vector<std::string> heard;
  int actions_queued = 0;
  uint32_t newest_tick = 0;
  for (uint32_t tick = 1; tick <= 3000; ++tick) {
    MoveInput in;
    in.tick = tick;
    in.buttons = tick % 7 == 0 ? IN_FORWARD : 0;
    net_client_send_command(*c.client, in, c.sink());
    // Every 20th tick the server says one numbered line, capped at 50. 3000 ticks would allow 150.
    if (tick % 20 == 0 && said.size() < 50) {
      said.push_back("line " + std::to_string(said.size() + 1));
      test_server_say(*h.host, id, said.back(), 0);
    }
    // The action is counted only when net_client_action accepts it. A refused one is simply tried
    // again on the next fifth tick, until 100 are queued.
    if (tick % 5 == 0 && actions_queued < 100 &&
        net_client_action(*c.client, ACTION_LOOKS, static_cast<uint8_t>(actions_queued % 4), "")) {
      ++actions_queued;
    }
    step(h, c, &relay);
    if (c.client->has_snapshot) {
      // The difference is taken as signed. Any snapshot older than the newest one seen would make
      // it negative, even with the relay reordering.
      ASSERT_GE(static_cast<int32_t>(c.client->latest.server_tick - newest_tick), 0) << "tick " << tick;
      newest_tick = c.client->latest.server_tick;
    }
    NetMessage m;
    while (net_client_take_message(*c.client, &m)) {
      if (m.kind == NET_MESSAGE_TEXT && std::strncmp(m.text, "line ", 5) == 0) heard.push_back(m.text);
    }
  }
  // Commands keep flowing for 300 more ticks, continuing from tick 3001. This lets the
  // acknowledgements bring in the last lines and actions.
  for (int i = 0; i < 300; ++i) {  // let the last messages and actions through
    MoveInput in;
    in.tick = 3000 + static_cast<uint32_t>(i) + 1;
    net_client_send_command(*c.client, in, c.sink());
    step(h, c, &relay);
    NetMessage m;
    while (net_client_take_message(*c.client, &m)) {
      if (m.kind == NET_MESSAGE_TEXT && std::strncmp(m.text, "line ", 5) == 0) heard.push_back(m.text);
    }
  }
  // Despite drops, repeats and reordering, the lines heard must match those said one for one and
  // in order.
  EXPECT_EQ(heard, said) << "each once, in order";
  ASSERT_EQ(said.size(), 50u);

  const TestServerClient* sc = test_server_client(*h.host, id);
  ASSERT_NE(sc, nullptr);
  EXPECT_EQ(actions_queued, 100);
  std::vector<uint16_t> want_actions(100);
  // Actions are numbered from 1, so 100 accepted actions must have run as 1 through 100.
  for (uint16_t k = 0; k < 100; ++k) want_actions[k] = static_cast<uint16_t>(k + 1);
  EXPECT_EQ(sc->actions_done, want_actions) << "every action carried out once, in order";

  // Every command that reached the server before a newer one was applied
  // is applied once, in tick order.
  EXPECT_TRUE(std::is_sorted(sc->applied.begin(), sc->applied.end()));
  // On a sorted range, adjacent_find finds no equal neighbours, so no tick was applied twice.
  EXPECT_EQ(std::adjacent_find(sc->applied.begin(), sc->applied.end()), sc->applied.end());
  std::vector<uint32_t> received = sc->received;
  std::sort(received.begin(), received.end());
  std::vector<uint32_t> applied = sc->applied;
  size_t waiting = 0;
  for (const uint8_t used : sc->pending_used) waiting += used;
  // Each received command is accounted for exactly once: applied, counted as late, or waiting in a
  // used pending slot.
  EXPECT_EQ(received.size(), applied.size() + sc->late_commands + waiting);
  EXPECT_TRUE(std::includes(received.begin(), received.end(), applied.begin(), applied.end()));
  // More than 2700 of the 3000 ticks must have been applied.
  EXPECT_GT(applied.size(), 3000u * 9 / 10) << "three commands a packet make up for the losses";

  EXPECT_GT(c.client->rtt_ms, 0.0f);
  EXPECT_EQ(c.client->unopened_packets, 0u);
  EXPECT_EQ(c.client->undecodable_packets, 0u);
  // These relay counters show that losses, repeats and reordering really happened during the run.
  EXPECT_GT(relay.up.dropped, 0u);
  EXPECT_GT(relay.down.duplicated, 0u);
  EXPECT_GT(relay.down.reordered, 0u);
  udp_relay_stop(relay);
}

TEST(NetClientLoopback, GoodbyesFromEitherEnd) {
  {
    Host h;
    ClientEnd c(h.host->port);
    c.connect(token_for("Ada", 1));
    for (int i = 0; i < 50 && c.client->state != NET_CLIENT_CONNECTED; ++i) step(h, c);
    ASSERT_EQ(h.host->server->bots.size(), 1u);
    const size_t sends = c.sends.size();
    net_client_disconnect(*c.client, c.sink());
    // A goodbye is sent three times, and both session keys are zeroed.
    EXPECT_EQ(c.sends.size(), sends + 3);
    EXPECT_EQ(c.client->state, NET_CLIENT_DISCONNECTED);
    EXPECT_EQ(c.client->client_key, (std::array<uint8_t, 32>{}));
    EXPECT_EQ(c.client->server_key, (std::array<uint8_t, 32>{}));
    // One server step handles the goodbye and removes the player.
    test_server_step(*h.host, c.now);
    EXPECT_TRUE(h.host->server->bots.empty()) << "the server let the player go";
  }
  {
    Host h;
    ClientEnd c(h.host->port);
    c.connect(token_for("Ada", 1));
    for (int i = 0; i < 50 && c.client->state != NET_CLIENT_CONNECTED; ++i) step(h, c);
    ASSERT_EQ(h.host->server->bots.size(), 1u);
    const uint32_t heard = test_server_client(*h.host, h.host->server->bots[0].id)->last_heard_ms;
    // At exactly the silence limit the player is kept. One millisecond more and it is dropped.
    test_server_step(*h.host, heard + TEST_SERVER_SILENCE_MS);
    EXPECT_EQ(h.host->server->bots.size(), 1u) << "30 s of silence are still allowed";
    test_server_step(*h.host, heard + TEST_SERVER_SILENCE_MS + 1);
    EXPECT_TRUE(h.host->server->bots.empty()) << "a silent client is let go";
    EXPECT_TRUE(h.logged("fell silent"));
  }
  // The server on a thread of its own, in real time, stopping.
  Host h;
  // From here the server runs on its own thread in real time. clock() returns the milliseconds
  // since start, cast to uint32_t.
  test_server_run(*h.host);
  ClientEnd c(h.host->port);
  const auto start = std::chrono::steady_clock::now();
  auto clock = [&] {
    return static_cast<uint32_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
  };
  c.connect(token_for("Ada", 1));
  // The connection gets up to 5 s of real time. Each 2 ms sleep gives the server thread time to
  // answer.
  while (c.client->state < NET_CLIENT_CONNECTED && clock() < 5000) {
    c.now = clock();
    net_client_update(*c.client, c.now, c.sink());
    c.receive();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_EQ(c.client->state, NET_CLIENT_CONNECTED);
  // After the server stops, one receive must leave the client DISCONNECTED. Whatever the server
  // left on its way out is enough for that.
  test_server_stop(*h.host);
  c.now = clock();
  c.receive();
  EXPECT_EQ(c.client->state, NET_CLIENT_DISCONNECTED);
}

// The client's own rules, on packets made here with its keys.
struct Bare {
  std::unique_ptr<NetClient> c = std::make_unique<NetClient>();
  ConnectToken token = token_for("Ada", 1);
  std::vector<std::vector<uint8_t>> sent;
  // Advances with every packet built, so each data packet gets a new sequence.
  uint64_t server_seq = 0;
  static int send(void* ctx, const uint8_t* b, size_t n) {
    static_cast<Bare*>(ctx)->sent.emplace_back(b, b + n);
    return static_cast<int>(n);
  }
  NetClientSink sink() { return NetClientSink{this, &Bare::send}; }
  // Feeding an accept sealed under the server key takes the client straight from its request to
  // connected, with no challenge in between.
  void connected() {
    net_client_connect(*c, token, 0, nullptr, 0, sink());
    uint8_t p[1200];
    const uint8_t r8[8] = {};
    ConnectAccept a;
    // Two bytes copy "m" together with its terminating NUL.
    std::memcpy(a.map, "m", 2);
    net_client_receive(*c, p, write_connect_accept(p, sizeof p, a, token.server_key.data(), r8), 0);
  }
  std::vector<uint8_t> data(const Snapshot& s, uint16_t ack = 0) {
    DataHeader h;
    h.sequence = server_seq++;
    h.ack = ack;
    std::vector<uint8_t> p(2048);
    p.resize(write_server_data(p.data(), p.size(), h, s, token.server_key.data()));
    return p;
  }
  // The payload of s and `spare` zero bytes after it, sealed together.
  std::vector<uint8_t> data_with_spare(const Snapshot& s, size_t spare) {
    DataHeader h;
    h.sequence = server_seq++;
    std::vector<uint8_t> p(2048);
    const size_t at = data_payload_offset(h.sequence);
    const size_t n = write_server_payload(p.data() + at, data_payload_room(p.size(), h.sequence) - spare, h, s);
    p.resize(data_packet_seal(p.data(), p.size(), h.sequence, token.server_key.data(), n + spare));
    return p;
  }
  void feed(const std::vector<uint8_t>& p, uint32_t now) { net_client_receive(*c, p.data(), p.size(), now); }
};

TEST(NetClientRules, SnapshotsGoForwardAndRepeatsAreDroppedQuietly) {
  Bare b;
  b.connected();
  Snapshot s;
  s.server_tick = 101;
  const auto p101 = b.data(s);
  // This first packet's tick becomes the latest.
  b.feed(p101, 50);
  EXPECT_EQ(b.c->latest.server_tick, 101u);
  // The same packet again is refused by the acknowledgements before last_receive_ms changes.
  b.feed(p101, 60);
  EXPECT_EQ(b.c->last_receive_ms, 50u) << "a repeat is dropped by the acknowledgements";
  s.server_tick = 100;
  // A new sequence carrying an older tick still counts as received, but the snapshot it carries is
  // refused.
  b.feed(b.data(s), 70);
  EXPECT_EQ(b.c->latest.server_tick, 101u) << "an older tick is refused";
  EXPECT_EQ(b.c->last_receive_ms, 70u);
  auto extra = b.data(s);
  // One byte appended after the seal is enough to stop the packet from opening.
  extra.push_back(0);
  b.feed(extra, 80);
  EXPECT_EQ(b.c->unopened_packets, 1u) << "a changed frame does not open";
  EXPECT_EQ(b.c->undecodable_packets, 0u);
  s.server_tick = 102;
  b.feed(b.data_with_spare(s, 0), 82);
  EXPECT_EQ(b.c->latest.server_tick, 102u);
  s.server_tick = 103;
  b.feed(b.data_with_spare(s, 1), 85);
  EXPECT_EQ(b.c->unopened_packets, 1u) << "sealed whole, it opens";
  EXPECT_EQ(b.c->undecodable_packets, 1u) << "but one byte more than the payload does not read";
  EXPECT_EQ(b.c->latest.server_tick, 102u);
  EXPECT_EQ(b.c->last_receive_ms, 82u);
  // Five arbitrary bytes count as undecodable, not as unopened.
  const uint8_t junk[] = {9, 'Q', 'M', 'A', 'R'};
  b.feed(std::vector<uint8_t>(junk, junk + 5), 90);
  EXPECT_EQ(b.c->undecodable_packets, 2u);
}

TEST(NetClientRules, ActionsMessagesAndCommandsKeepTheirOrder) {
  Bare b;
  b.connected();
  const std::string padding(118, 'x');
  // 118 bytes of padding plus "a", tab, "b", DEL and the two bytes of é make 124 bytes. The stored
  // text has the tab and DEL turned into spaces and keeps the é.
  const std::string line = padding + "a\tb\x7f\xc3\xa9";  // 124 bytes
  // The queue accepts eight actions, so the ninth, a buy, is refused.
  for (int i = 0; i < 8; ++i) EXPECT_TRUE(net_client_action(*b.c, ACTION_CHAT, 0, line.c_str()));
  EXPECT_FALSE(net_client_action(*b.c, ACTION_BUY, 1, nullptr));
  EXPECT_EQ(std::string(b.c->actions[0].text), padding + "a b \xc3\xa9");
  Snapshot s;
  s.server_tick = 5;
  // Acknowledging the fourth action's sequence removes the first four. That leaves four, with the
  // oldest now numbered 5.
  s.acked_action_seq = b.c->actions[3].seq;
  s.message_count = 2;
  s.messages[0].seq = 1;
  s.messages[0].kind = NET_MESSAGE_TEXT;
  s.messages[1].seq = 2;
  s.messages[1].kind = NET_MESSAGE_TEXT;
  ASSERT_TRUE(net_client_take_snapshot(*b.c, s));
  EXPECT_EQ(b.c->action_count, 4);
  EXPECT_EQ(b.c->actions[0].seq, 5);
  s.server_tick = 6;
  // The second snapshot repeats message 2 and adds 3. Only 3 is taken, so the total is three.
  s.messages[0].seq = 2;
  s.messages[1].seq = 3;
  ASSERT_TRUE(net_client_take_snapshot(*b.c, s));
  EXPECT_EQ(b.c->message_count, 3u) << "only 3 is new";
  NetMessage m;
  for (uint16_t want = 1; want <= 3; ++want) {
    ASSERT_TRUE(net_client_take_message(*b.c, &m));
    EXPECT_EQ(m.seq, want);
  }
  EXPECT_FALSE(net_client_take_message(*b.c, &m));
  // Seventeen more, none taken: the seventeenth pushes out the oldest.
  for (uint16_t first = 4; first <= 20; first = static_cast<uint16_t>(first + NET_MESSAGES_MAX)) {
    s.server_tick += 1;
    s.message_count = 0;
    for (uint16_t seq = first; seq <= 20 && s.message_count < NET_MESSAGES_MAX; ++seq) {
      s.messages[s.message_count].seq = seq;
      s.messages[s.message_count].kind = NET_MESSAGE_TEXT;
      s.message_count += 1;
    }
    ASSERT_TRUE(net_client_take_snapshot(*b.c, s));
  }
  for (uint16_t want = 5; want <= 20; ++want) {
    ASSERT_TRUE(net_client_take_message(*b.c, &m)) << want;
    EXPECT_EQ(m.seq, want);
  }
  EXPECT_FALSE(net_client_take_message(*b.c, &m));

  // Tick 12 is skipped. The newest packet then carries 11 and 13 and no longer carries 10, and no
  // command is stored for 12.
  for (uint32_t t : {10u, 11u, 13u}) {
    MoveInput in;
    in.tick = t;
    net_client_send_command(*b.c, in, b.sink());
  }
  DataHeader h;
  ClientCommands cmds;
  ASSERT_TRUE(read_client_data(b.sent.back().data(), b.sent.back().size(), b.token.client_key.data(), &h, &cmds));
  ASSERT_EQ(cmds.command_count, 2);
  EXPECT_EQ(cmds.commands[0].tick, 11u);
  EXPECT_EQ(cmds.commands[1].tick, 13u);
  // Tells the server that messages up to 20 have arrived.
  EXPECT_EQ(cmds.last_message_seq, 20);
  // Three texts of 124 bytes make 372 bytes, within the 400 limit; a fourth would pass it.
  EXPECT_EQ(cmds.action_count, 3) << "texts of up to 400 bytes ride along: three of 124";
  EXPECT_EQ(net_client_command(*b.c, 12), nullptr);
  ASSERT_NE(net_client_command(*b.c, 11), nullptr);
  EXPECT_EQ(net_client_command(*b.c, 11)->tick, 11u);
}

// An empty slot of the command ring reads as a command of tick 0: a client
// whose first tick is 1 must not send it as one.
TEST(NetClientRules, TheFirstCommandHasNoneBeforeIt) {
  Bare b;
  b.connected();
  MoveInput in;
  in.tick = 1;
  in.buttons = IN_JUMP;
  net_client_send_command(*b.c, in, b.sink());
  DataHeader h;
  ClientCommands cmds;
  ASSERT_TRUE(read_client_data(b.sent.back().data(), b.sent.back().size(), b.token.client_key.data(), &h, &cmds));
  ASSERT_EQ(cmds.command_count, 1);
  EXPECT_EQ(cmds.commands[0].tick, 1u);
  // Only tick 1 is stored, so the empty slot is not taken for a command of tick 0.
  EXPECT_EQ(net_client_command(*b.c, 0), nullptr);
  EXPECT_NE(net_client_command(*b.c, 1), nullptr);
}

TEST(NetClientRules, RoundTripIsSmoothedFromAcknowledgedSends) {
  Bare b;
  b.connected();
  MoveInput in;
  in.tick = 1;
  // now_ms is set directly because each send is stamped with the client's own now_ms, not with the
  // receive time.
  b.c->now_ms = 1000;
  net_client_send_command(*b.c, in, b.sink());  // sequence 0
  in.tick = 2;
  b.c->now_ms = 1100;
  net_client_send_command(*b.c, in, b.sink());  // sequence 1
  Snapshot s;
  s.server_tick = 1;
  b.feed(b.data(s, 0), 1100);
  // The first sample, 1100 - 1000, is taken as it is.
  EXPECT_FLOAT_EQ(b.c->rtt_ms, 100.0f);
  s.server_tick = 2;
  b.feed(b.data(s, 1), 1300);
  // The second sample is 1300 - 1100 = 200. Moving a tenth of the way from 100 gives 110.
  EXPECT_FLOAT_EQ(b.c->rtt_ms, 110.0f);
  s.server_tick = 3;
  b.feed(b.data(s, 0), 2000);
  // Ack 0 is older than the ack already used, so it is not a new sample.
  EXPECT_FLOAT_EQ(b.c->rtt_ms, 110.0f) << "an older ack is no sample";
}

TEST(NetClientRules, HandshakeResendsAndLateOrStrayPackets) {
  Bare b;
  net_client_connect(*b.c, b.token, 0, nullptr, 0, b.sink());
  uint8_t p[1200];
  const uint8_t r8[8] = {};
  Challenge ch;
  ch.length = 8;
  // Clearing the sent list makes the ten sends counted below only those that follow the challenge.
  b.sent.clear();
  net_client_receive(*b.c, p, write_challenge(p, sizeof p, ch, b.token.server_key.data(), r8), 1200);
  EXPECT_EQ(b.c->state, NET_CLIENT_ANSWERING);
  ch.length = 9;
  // Once answering, the client ignores a second challenge and keeps the first one's length.
  net_client_receive(*b.c, p, write_challenge(p, sizeof p, ch, b.token.server_key.data(), r8), 1250);
  EXPECT_EQ(b.c->challenge.length, 8) << "a second challenge changes nothing";
  EXPECT_EQ(b.c->unopened_packets, 0u);
  // Updates alone, from 1200 to 7000, give ten sends and then a timeout.
  for (uint32_t t = 1200; t <= 7000; t += 10) net_client_update(*b.c, t, b.sink());
  EXPECT_EQ(b.sent.size(), 10u);
  EXPECT_EQ(b.c->state, NET_CLIENT_TIMED_OUT);
  ConnectDenied d;
  // A default denial arriving after the timeout still sets the state to DENIED.
  net_client_receive(*b.c, p, write_connect_denied(p, sizeof p, d), 7000);
  EXPECT_EQ(b.c->state, NET_CLIENT_DENIED) << "a denial still explains a timed-out connect";

  Bare on;
  on.connected();
  ASSERT_EQ(on.c->state, NET_CLIENT_CONNECTED);
  d.reason = DENY_FULL;
  // Once connected, a denial changes neither the state nor the stored reason.
  net_client_receive(*on.c, p, write_connect_denied(p, sizeof p, d), 10);
  EXPECT_EQ(on.c->state, NET_CLIENT_CONNECTED) << "a denial does not undo a made connection";
  EXPECT_EQ(on.c->denied.reason, 0);

  Bare w;
  net_client_connect(*w.c, w.token, 0, nullptr, 0, w.sink());
  ConnectAccept a;
  std::memcpy(a.map, "m", 2);
  // An accept sealed with the client key instead of the server key fails to open, and the client
  // keeps requesting.
  net_client_receive(*w.c, p, write_connect_accept(p, sizeof p, a, w.token.client_key.data(), r8), 5);
  EXPECT_EQ(w.c->unopened_packets, 1u) << "an accept under the wrong key";
  EXPECT_EQ(w.c->state, NET_CLIENT_REQUESTING);
  w.sent.clear();
  // Before the connection is made, disconnect sends no goodbye but still sets the state to
  // DISCONNECTED.
  net_client_disconnect(*w.c, w.sink());
  EXPECT_TRUE(w.sent.empty()) << "no goodbye before the connection is made";
  EXPECT_EQ(w.c->state, NET_CLIENT_DISCONNECTED);
}

}  // namespace
}  // namespace qm::net_client_test
