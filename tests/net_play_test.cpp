// Online play against the tests' game server on loopback: the game's own
// token, opening and pumping to a connection, the words for a handshake that
// got nowhere (against tiny wrong servers), the mirror's commands reaching the
// server as actions, the chat link and closing.
#include <gtest/gtest.h>

#include <sys/socket.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "core/command.h"
#include "net/net_play.h"
#include "net/packets.h"
#include "server/local_server.h"
#include "server/match_flow.h"
#include "tests/net_fixtures.h"
#include "tests/test_game_server.h"
#include "tests/test_paths.h"

namespace qm::net_play_test {
namespace {

// Reads the whole test map in binary. Host and Mirror both load these bytes, so the session and
// its mirror share one map.
std::string yard_map() {
  std::ifstream in(test_source_dir() + "/tests/maps/bot_yard.map", std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Holds a test game server started on the yard map with OPEN_TOKEN_KEY, and stops it in the
// destructor. The server therefore lives exactly as long as the Host object in each test.
struct Host {
  std::unique_ptr<TestGameServer> host = std::make_unique<TestGameServer>();
  Host() {
    std::string err;
    EXPECT_TRUE(test_server_start(*host, yard_map(), "bot_yard", OPEN_TOKEN_KEY, &err)) << err;
  }
  ~Host() { test_server_stop(*host); }
  // Loopback plus whatever port the server got when it started.
  std::string address() const { return "127.0.0.1:" + std::to_string(host->port); }
};

// The session's side: a mirror server on the same map, without bots.
struct Mirror {
  // Its log is what `said` searches for message codes.
  CommandSystem commands;
  std::unique_ptr<LocalServer> server = std::make_unique<LocalServer>();
  Mirror() {
    command_system_init(commands);
    std::string err;
    EXPECT_TRUE(local_server_start(*server, commands, yard_map(), &err)) << err;
    // Runs after start, so any bots the start added are removed before the test uses the mirror.
    local_server_kick_bots_all();
  }
  void local_server_kick_bots_all() { server->bots.clear(); }
  ~Mirror() { local_server_stop(*server); }
  // Substring search over every logged line, so a test can check for a message code such as
  // "QM-NET-11" without matching the whole text.
  bool said(const char* part) const {
    for (const std::string& line : commands.log) {
      if (line.find(part) != std::string::npos) return true;
    }
    return false;
  }
};

// Keeps its own command tick, which starts at 0, so the first command carries tick 1.
struct Player {
  std::unique_ptr<NetPlay> play = std::make_unique<NetPlay>();
  uint32_t tick = 0;
  bool open(const std::string& address, const std::string& name, uint32_t now_ms) {
    ConnectToken token;
    std::string err;
    // The token is made at a fixed time of 1700000000. A failure here returns false without its
    // own expectation; only a failed open is reported through `err`.
    if (!net_play_open_token(&token, name, 1700000000ull, &err)) return false;
    const bool ok = net_play_open(*play, address, token, 0, now_ms, &err);
    EXPECT_TRUE(ok) << err;
    return ok;
  }
  // What the online tick does for the connection: one command a tick, which
  // carries the pending actions.
  void command() {
    // No command goes out before the handshake completes, so queued actions wait until then.
    if (play->client.state != NET_CLIENT_CONNECTED) return;
    MoveInput in;
    in.tick = ++tick;
    net_client_send_command(play->client, in, play->sink);
  }
};

// One 10 ms frame: each player pumps and then sends its command, the server steps once, and then
// every player pumps again. The second pump lets replies to this frame's commands be read within
// the same frame.
void step(Host& h, std::vector<Player*> players, uint32_t& now) {
  for (Player* p : players) {
    net_play_pump(*p->play, now);
    p->command();
  }
  test_server_step(*h.host, now);
  for (Player* p : players) net_play_pump(*p->play, now);
  now += 10;
}

// Checks before stepping, so players who are already connected return at once without moving
// `now`. At most 200 frames are tried, which is 2000 ms at 10 ms a frame.
bool connect(Host& h, std::vector<Player*> players, uint32_t& now) {
  for (int i = 0; i < 200; ++i) {
    bool all = true;
    for (Player* p : players) all = all && p->play->client.state == NET_CLIENT_CONNECTED;
    if (all) return true;
    step(h, players, now);
  }
  return false;
}

TEST(NetPlay, TheOwnTokenConnectsAndTheServerSeesItsNameValueAndRank) {
  ConnectToken token;
  std::string err;
  // The name is longer than the server keeps, so the stored copy shows the truncation.
  ASSERT_TRUE(net_play_open_token(&token, "Morvandel Quellwater Longname Junior", 1700000000ull, &err)) << err;
  // The expiry is the creation time plus 30: 1700000000 + 30 = 1700000030.
  EXPECT_EQ(token.expiry, 1700000030ull);
  EXPECT_EQ(token.value, 0u);

  Host h;
  Player p;
  uint32_t now = 0;
  ASSERT_TRUE(net_play_open(*p.play, h.address(), token, 0, now, &err)) << err;
  ASSERT_TRUE(connect(h, {&p}, now));
  ASSERT_EQ(h.host->server->bots.size(), 1u);
  const ServerBot& b = h.host->server->bots[0];
  EXPECT_EQ(b.name, "Morvandel Quellwater Long") << "25 bytes";
  EXPECT_EQ(b.rank, 255) << "no rank";
  const TestServerClient* c = test_server_client(*h.host, b.id);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->token_value, 0u);
  EXPECT_STREQ(c->name, "Morvandel Quellwater Long");
  EXPECT_STREQ(p.play->client.accept.map, "bot_yard");

  // Closing is local and immediate. The bot only leaves once the server steps and sees the
  // disconnect.
  net_play_close(*p.play);
  EXPECT_FALSE(udp_is_open(p.play->socket));
  EXPECT_EQ(p.play->client.state, NET_CLIENT_DISCONNECTED);
  test_server_step(*h.host, now);
  EXPECT_TRUE(h.host->server->bots.empty()) << "the disconnect reached the server";

  // A token the server cannot open gets no answer.
  ConnectToken foreign;
  // Every key slot gets the same 32 counting bytes, so the host, which was started with
  // OPEN_TOKEN_KEY, cannot open this token. After 30 frames the client should have received
  // nothing.
  TokenSecrets secrets;
  std::snprintf(secrets.name, sizeof secrets.name, "x");
  const auto key = test::counting_bytes<32>(3);
  ASSERT_TRUE(token_make(&foreign, secrets, 0, 1, key.data(), key.data(), key.data()));
  Player q;
  ASSERT_TRUE(net_play_open(*q.play, h.address(), foreign, 0, now, &err));
  for (int i = 0; i < 30; ++i) step(h, {&q}, now);
  EXPECT_EQ(q.play->client.packets_received, 0u);
  net_play_close(*q.play);
}

// A tiny wrong server: answers every datagram it gets with what `answer`
// makes; a second socket may send junk to the same client from another port.
struct Responder {
  UdpSocket socket;
  UdpSocket other;
  // `serve` calls this unconditionally, so it must be set before the first `serve`.
  std::vector<uint8_t> (*answer)(const uint8_t* bytes, size_t n) = nullptr;
  bool other_too = false;
  uint16_t port() const { return udp_local_port(socket); }
  Responder() {
    std::string err;
    EXPECT_TRUE(udp_open(socket, "127.0.0.1", 0, &err)) << err;
    EXPECT_TRUE(udp_open(other, "127.0.0.1", 0, &err)) << err;
  }
  ~Responder() {
    udp_close(socket);
    udp_close(other);
  }
  // Drains the socket and answers each waiting datagram, stopping when `udp_receive` returns 0 or
  // less. With `other_too`, the same bytes also go out from the second socket's port, so the
  // client sees them come from an address it did not contact.
  void serve() {
    uint8_t buf[1500];
    std::string err;
    for (;;) {
      NetAddress from;
      const int n = udp_receive(socket, &from, buf, sizeof buf, &err);
      if (n <= 0) return;
      const std::vector<uint8_t> out = answer(buf, static_cast<size_t>(n));
      udp_send(socket, from, out.data(), out.size(), &err);
      if (other_too) udp_send(other, from, out.data(), out.size(), &err);
    }
  }
};

// A challenge that is well formed but written under a key this client never derived. It parses as
// an answer but fails to open, which the report counts under QM-NET-01.
std::vector<uint8_t> wrong_key_challenge(const uint8_t*, size_t) {
  Challenge ch;
  ch.length = 16;
  const auto key = test::counting_bytes<32>(0x77);
  const uint8_t r8[8] = {};
  std::vector<uint8_t> out(512);
  out.resize(write_challenge(out.data(), out.size(), ch, key.data(), r8));
  return out;
}

// Six bytes that are not any packet at all; these land in the QM-NET-07 count.
std::vector<uint8_t> junk(const uint8_t*, size_t) { return {'n', 'o', 't', ' ', 'u', 's'}; }

// Steps 10 ms at a time up to 6000 ms, or until the client times out. The responder is served
// before each pump so its answers are waiting to be read. The report is taken before close, while
// the client still holds its counters.
std::string report_after_timeout(const std::string& address, Responder* responder) {
  Player p;
  EXPECT_TRUE(p.open(address, "Ada", 0));
  for (uint32_t now = 0; now <= 6000 && p.play->client.state != NET_CLIENT_TIMED_OUT; now += 10) {
    if (responder != nullptr) responder->serve();
    net_play_pump(*p.play, now);
  }
  EXPECT_EQ(p.play->client.state, NET_CLIENT_TIMED_OUT);
  const std::string report = net_play_handshake_report(*p.play);
  net_play_close(*p.play);
  return report;
}

TEST(NetPlay, AHandshakeThatGotNowhereIsExplainedByWhatCameBack) {
  // Opens a socket, keeps its port, and closes it, giving a loopback port where nothing is
  // listening.
  uint16_t closed_port = 0;
  {
    UdpSocket s;
    std::string err;
    ASSERT_TRUE(udp_open(s, "127.0.0.1", 0, &err));
    closed_port = udp_local_port(s);
    udp_close(s);
  }
  EXPECT_EQ(report_after_timeout("127.0.0.1:" + std::to_string(closed_port), nullptr),
            "nothing came back from it (it refused the token, QM-NET-02 in its log, or isn't running on that port)");

  Responder wrong;
  wrong.answer = wrong_key_challenge;
  // The responder makes one answer per datagram it receives, and the report expects 10 of them.
  EXPECT_EQ(report_after_timeout("127.0.0.1:" + std::to_string(wrong.port()), &wrong),
            "QM-NET-01 10 answers came that didn't open with this connect's keys (another server on that address, "
            "or packets changed on the way)");

  Responder noise;
  noise.answer = junk;
  EXPECT_EQ(report_after_timeout("127.0.0.1:" + std::to_string(noise.port()), &noise),
            "QM-NET-07 10 packets came that weren't a Quellmar server's answer");

  Responder two;
  two.answer = junk;
  two.other_too = true;
  // Each junk answer arrives twice. The copy from the contacted port counts as not a server's
  // answer, and the copy from the other port counts as coming from another address.
  EXPECT_EQ(report_after_timeout("127.0.0.1:" + std::to_string(two.port()), &two),
            "QM-NET-07 10 packets came that weren't a Quellmar server's answer; 10 packets came from other addresses "
            "(ignored)");

  NetPlay refused;
  ConnectToken token;
  std::string err;
  ASSERT_TRUE(net_play_open_token(&token, "Ada", 1, &err));
  // An address that doesn't parse fails the open at once. `rfind(..., 0) == 0` checks that `err`
  // starts with the QM-NET-08 text, and no socket is left open.
  EXPECT_FALSE(net_play_open(refused, "no such:address:here", token, 0, 0, &err));
  EXPECT_EQ(err.rfind("QM-NET-08 \"no such:address:here\" isn't an address", 0), 0u) << err;
  EXPECT_FALSE(udp_is_open(refused.socket));
}

TEST(NetPlay, TheMirrorsCommandsReachTheServerAsActions) {
  Host h;
  Mirror m;
  Player p;
  uint32_t now = 0;
  ASSERT_TRUE(p.open(h.address(), "Ada", now));
  // Attaches the mirror's command system before connecting, so the first `buy smoke` goes through
  // the hook while the client is still unconnected.
  net_play_attach(*p.play, *m.server);
  command_execute(m.commands, "buy smoke");
  EXPECT_EQ(p.play->client.action_count, 0) << "not connected: the hook does nothing";
  EXPECT_FALSE(m.said("QM-NET-11"));
  ASSERT_TRUE(connect(h, {&p}, now));
  const uint32_t id = h.host->server->bots[0].id;
  // 20 frames give a settled snapshot to compare money and placement against later.
  for (int i = 0; i < 20; ++i) step(h, {&p}, now);
  const Snapshot before = p.play->client.latest;

  const char* lines[] = {"buy smoke", "buyall", "use firework", "dance", "kill"};
  for (const char* line : lines) {
    command_execute(m.commands, line);
    // 10 frames per command give each action time to reach the server and be confirmed before the
    // next one is issued.
    for (int i = 0; i < 10; ++i) step(h, {&p}, now);
  }
  TestServerClient* c = test_server_client(*h.host, id);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->actions_done, (std::vector<uint16_t>{1, 2, 3, 4, 5}));
  EXPECT_EQ(p.play->client.action_count, 0) << "all confirmed";
  const Snapshot& after = p.play->client.latest;
  EXPECT_NE(after.place_serial, before.place_serial) << "kill put the player back at a spawn";
  EXPECT_NE(after.money, before.money) << "the purchases were paid for";

  // With the server held still nothing is confirmed: the ninth action is dropped aloud.
  m.commands.log.clear();
  for (int i = 0; i < 8; ++i) command_execute(m.commands, "dance");
  EXPECT_FALSE(m.said("QM-NET-11"));
  command_execute(m.commands, "dance");
  EXPECT_TRUE(m.said("QM-NET-11 8 actions still on their way to the server: this one is dropped, try again"));
  net_play_close(*p.play);
}

TEST(NetPlay, ChatGoesOutAsAnActionAndComesBackThroughTheSnapshots) {
  Host h;
  Player a;
  Player b;
  uint32_t now = 0;
  ASSERT_TRUE(a.open(h.address(), "Ada", now));
  ASSERT_TRUE(b.open(h.address(), "Bo", now));
  ASSERT_TRUE(connect(h, {&a, &b}, now));
  // Each player gets its own link, whose `context` ties `send` and `fetch` to that player's
  // NetPlay.
  ChatLink la = net_play_chat_link(*a.play);
  ChatLink lb = net_play_chat_link(*b.play);
  // Leading and trailing blanks are trimmed: the server's copy reads "hello all".
  EXPECT_EQ(la.send(la.context, "  hello all  ", false), CHAT_LINK_SENT);
  for (int i = 0; i < 10; ++i) step(h, {&a, &b}, now);
  ChatMessage lines[8];
  const std::span<ChatMessage> slots(lines);
  ASSERT_EQ(la.fetch(la.context, 0, slots), 1);
  EXPECT_STREQ(slots[0].text, "hello all");
  EXPECT_EQ(slots[0].sender, 0u) << "the mirror knows its own player as 0";
  EXPECT_EQ(slots[0].time_ms, 0u);
  EXPECT_STREQ(slots[0].name, "Ada");
  const uint32_t seq = slots[0].seq;
  // `fetch` returns only messages newer than the given sequence, so asking after the one just read
  // gives none.
  EXPECT_EQ(la.fetch(la.context, seq, slots), 0);
  ASSERT_EQ(lb.fetch(lb.context, 0, slots), 1);
  // Player b sees Ada under her real id, which is not 0, while Ada's own mirror shows her as 0.
  EXPECT_EQ(slots[0].sender, a.play->client.latest.player_id);
  EXPECT_NE(slots[0].sender, 0u);

  // Blanks are refused aloud whatever the connection; otherwise not connected is 2.
  Mirror m;
  // Attached but never opened, so the link can only report that nothing was sent.
  Player idle;
  net_play_attach(*idle.play, *m.server);
  ChatLink li = net_play_chat_link(*idle.play);
  EXPECT_EQ(li.send(li.context, " \t ", false), CHAT_LINK_EMPTY);
  EXPECT_TRUE(m.said("QM-CHAT-02"));
  EXPECT_EQ(li.send(li.context, "hi", true), CHAT_LINK_NOT_SENT);
  EXPECT_EQ(la.send(la.context, "   ", false), CHAT_LINK_EMPTY);
  net_play_close(*a.play);
  net_play_close(*b.play);
}

TEST(NetPlay, APumpReadsAtMostItsShareOfAFlood) {
  Player p;
  // Nothing answers on this port. Every datagram from the flood socket comes from an address the
  // client never contacted and lands in `foreign_packets`.
  ASSERT_TRUE(p.open("127.0.0.1:9", "Ada", 0));
  // Room for the whole flood in the socket, so only the pump's cap limits a read.
  int room = 8 << 20;
  // SO_RCVBUFFORCE can exceed the system limit but needs privilege; when it fails, plain SO_RCVBUF
  // is tried instead.
  if (setsockopt(p.play->socket.fd, SOL_SOCKET, SO_RCVBUFFORCE, &room, sizeof room) != 0) {
    setsockopt(p.play->socket.fd, SOL_SOCKET, SO_RCVBUF, &room, sizeof room);
  }
  UdpSocket flood;
  std::string err;
  ASSERT_TRUE(udp_open(flood, "127.0.0.1", 0, &err));
  NetAddress to;
  ASSERT_TRUE(net_address_parse("127.0.0.1:" + std::to_string(udp_local_port(p.play->socket)), 1, &to));
  const uint8_t junk_bytes[4] = {1, 2, 3, 4};
  for (int i = 0; i < 1100; ++i) ASSERT_TRUE(udp_send(flood, to, junk_bytes, sizeof junk_bytes, &err)) << err;
  net_play_pump(*p.play, 0);
  // If the kernel dropped part of the flood before the first pump, the cap cannot be observed, so
  // the test is skipped.
  if (p.play->foreign_packets < NET_PLAY_PUMP_READS) {
    udp_close(flood);
    GTEST_SKIP() << "the socket kept only " << p.play->foreign_packets << " of the flood";
  }
  EXPECT_EQ(p.play->foreign_packets, static_cast<uint32_t>(NET_PLAY_PUMP_READS));
  net_play_pump(*p.play, 10);
  // The second pump carries on with the datagrams left queued, bringing the total to all 1100
  // sent.
  EXPECT_EQ(p.play->foreign_packets, 1100u) << "the rest waits for the next frame";
  udp_close(flood);
  net_play_close(*p.play);
}

}  // namespace
}  // namespace qm::net_play_test
