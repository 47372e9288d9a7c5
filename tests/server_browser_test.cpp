// The server list's pinger: over real loopback sockets against test servers
// (one behind a relay that drops or holds exactly what the test says, one of
// another movement version, one that never answers, one that cannot be
// parsed), and on its own with a recording sink for the directory, nonce and
// order rules.
#include "net/server_browser.h"

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "server/participants.h"
#include "server/remote_players.h"
#include "tests/net_fixtures.h"
#include "tests/test_game_server.h"
#include "tests/test_paths.h"
#include "tests/udp_relay.h"

namespace qm::server_browser_test {
namespace {

std::string yard_map() {
  std::ifstream in(test_source_dir() + "/tests/maps/bot_yard.map", std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string local(uint16_t port) { return "127.0.0.1:" + std::to_string(port); }

ApiServerEntry entry(int32_t id, const char* region, const std::string& address) {
  ApiServerEntry e;
  e.id = id;
  e.name = "server " + std::to_string(id);
  e.region = region;
  e.address = address;
  e.max_players = 16;
  return e;
}

struct Host {
  std::unique_ptr<TestGameServer> host = std::make_unique<TestGameServer>();
  explicit Host(int humans) {
    std::string err;
    EXPECT_TRUE(test_server_start(*host, yard_map(), "bot_yard", test::counting_bytes<32>(0x40), &err)) << err;
    for (int i = 0; i < humans; ++i) {
      EXPECT_NE(local_server_add_remote(*host->server, "Player", 0, &err, 0, 0, static_cast<uint64_t>(i + 1)), 0u);
    }
    EXPECT_TRUE(local_server_add_bot(*host->server, 1, &err)) << err;
  }
  ~Host() { test_server_stop(*host); }
};

// Requests a socket got, with the test clock at which each was read.
struct Silent {
  UdpSocket socket;
  std::vector<uint32_t> asked_at;
  void drain(uint32_t now) {
    uint8_t buf[1500];
    NetAddress from;
    std::string err;
    while (udp_receive(socket, &from, buf, sizeof buf, &err) > 0) asked_at.push_back(now);
  }
};

// Loopback datagrams arrive within moments; each step gives them a little time.
void settle() { std::this_thread::sleep_for(std::chrono::microseconds(300)); }

TEST(ServerBrowser, PingsRealServersAndGivesUpOnSilentOnes) {
  Host a(2), b(1), other(4);
  other.host->info_movement = 4;
  UdpRelay relay;
  std::string err;
  ASSERT_TRUE(udp_relay_start(relay, b.host->port, 7, &err)) << err;
  relay.up.drop_next = 1;  // the first request to b is lost
  Silent silent;
  ASSERT_TRUE(udp_open(silent.socket, "127.0.0.1", 0, &err)) << err;

  ServerBrowser browser;
  ASSERT_TRUE(browser_open(browser, &err)) << err;
  browser_set_directory(browser, {entry(1, "eu", local(a.host->port)), entry(2, "eu", local(relay.port)),
                                  entry(3, "us", local(other.host->port)),
                                  entry(4, "us", local(udp_local_port(silent.socket))),
                                  entry(5, "us", "127.0.0.1:70000")});
  ASSERT_EQ(browser.rows.size(), 5u);
  EXPECT_EQ(browser.rows[4].status, BROWSER_SILENT);  // at once, and never asked
  EXPECT_FALSE(browser.rows[4].resolved);

  browser_ask_all(browser, 0, browser.sink);
  EXPECT_EQ(browser.rows[4].nonce, 0u);
  uint32_t silent_seen_at = 0;
  for (uint32_t now = 0; now <= 3500; now += 10) {
    browser_pump(browser, now);
    settle();
    udp_relay_pump(relay);
    for (Host* h : {&a, &b, &other}) test_server_step(*h->host, now);
    settle();
    udp_relay_pump(relay);
    silent.drain(now);
    if (silent_seen_at == 0 && browser.rows[3].status == BROWSER_SILENT) silent_seen_at = now;
  }
  const BrowserServer& ra = browser.rows[0];
  const BrowserServer& rb = browser.rows[1];
  EXPECT_EQ(ra.status, BROWSER_ANSWERED);
  EXPECT_GE(ra.ping_ms, 0);
  EXPECT_LT(ra.ping_ms, 200);
  EXPECT_EQ(ra.info.humans, 2);
  EXPECT_EQ(ra.info.bots, 1);
  EXPECT_STREQ(ra.info.map, "bot_yard");
  EXPECT_EQ(ra.entry.name, "server 1");
  // b answered the second request: its ping is from that one, not from 0 ms.
  EXPECT_EQ(rb.status, BROWSER_ANSWERED);
  EXPECT_GE(rb.ping_ms, 0);
  EXPECT_LT(rb.ping_ms, 200);
  EXPECT_EQ(relay.up.dropped, 1u);
  EXPECT_EQ(b.host->info_requests, 1u);
  EXPECT_EQ(browser.rows[2].status, BROWSER_OTHER_VERSION);
  EXPECT_EQ(browser.rows[2].info.movement, 4);
  EXPECT_EQ(browser_people(browser), 3u);  // not the 4 of the other version

  // The silent one: asked at 0, 1000 and 2000, given up at 3000.
  EXPECT_EQ(silent.asked_at, (std::vector<uint32_t>{0, 1000, 2000}));
  EXPECT_EQ(silent_seen_at, 3000u);
  EXPECT_EQ(browser.rows[3].ping_ms, -1);
  EXPECT_EQ(browser.rows[3].nonce, 0u);
  EXPECT_EQ(browser_order(browser), (std::vector<int>{0, 1, 2, 3, 4}));

  // Asking again wakes the silent row but never the unparsed one.
  browser_ask_all(browser, 4000, browser.sink);
  EXPECT_EQ(browser.rows[3].status, BROWSER_WAITING);
  EXPECT_EQ(browser.rows[4].status, BROWSER_SILENT);
  udp_relay_stop(relay);
  udp_close(silent.socket);
  browser_close(browser);
  EXPECT_FALSE(browser.open);
}

TEST(ServerBrowser, ALateAnswerToAnEarlierRequestIsIgnored) {
  Host b(1);
  UdpRelay relay;
  std::string err;
  ASSERT_TRUE(udp_relay_start(relay, b.host->port, 7, &err)) << err;
  relay.down.hold_next = 1;  // the first answer comes only after the next one
  ServerBrowser browser;
  ASSERT_TRUE(browser_open(browser, &err)) << err;
  browser_set_directory(browser, {entry(9, "eu", local(relay.port))});
  browser_ask_all(browser, 0, browser.sink);
  const uint32_t first_nonce = browser.rows[0].nonce;
  uint32_t second_nonce = 0;
  for (uint32_t now = 0; now <= 1500; now += 10) {
    browser_pump(browser, now);
    if (browser.rows[0].tries == 2 && second_nonce == 0) second_nonce = browser.rows[0].nonce;
    settle();
    udp_relay_pump(relay);
    test_server_step(*b.host, now);
    settle();
    udp_relay_pump(relay);
  }
  ASSERT_NE(second_nonce, 0u);
  EXPECT_NE(second_nonce, first_nonce);
  EXPECT_EQ(b.host->info_requests, 2u);
  EXPECT_EQ(relay.down.reordered, 1u);
  EXPECT_TRUE(relay.down.held.empty());  // the late answer did arrive
  EXPECT_EQ(browser.rows[0].status, BROWSER_ANSWERED);
  EXPECT_EQ(browser.rows[0].info.nonce, second_nonce);
  EXPECT_LT(browser.rows[0].ping_ms, 200);
  browser_close(browser);
  udp_relay_stop(relay);
}

// ---- the rules alone, through a sink that keeps what is sent ----

struct Sent {
  NetAddress to;
  uint32_t nonce = 0;
};

struct Recorder {
  std::vector<Sent> sent;
  BrowserSink sink() {
    return BrowserSink{this, [](void* self, const NetAddress& to, const uint8_t* bytes, size_t length) {
                         Sent s;
                         s.to = to;
                         EXPECT_TRUE(read_info_request(bytes, length, &s.nonce));
                         static_cast<Recorder*>(self)->sent.push_back(s);
                       }};
  }
};

std::vector<uint8_t> answer(uint32_t nonce, uint8_t humans, uint16_t movement = MOVEMENT_VERSION) {
  ServerInfo info;
  info.nonce = nonce;
  info.movement = movement;
  info.humans = humans;
  info.max_players = 20;
  std::vector<uint8_t> out(SERVER_INFO_MAX);
  out.resize(write_server_info(out.data(), out.size(), info));
  return out;
}

bool offer(ServerBrowser& browser, const std::string& from, const std::vector<uint8_t>& bytes, uint32_t now) {
  NetAddress address;
  EXPECT_TRUE(net_address_parse(from, 0, &address));
  return browser_receive(browser, address, bytes.data(), bytes.size(), now);
}

TEST(ServerBrowserRules, AnswersMatchByAddressAndNonce) {
  ServerBrowser browser;
  Recorder rec;
  browser_set_directory(browser, {entry(1, "eu", "127.0.0.1:5000"), entry(2, "eu", "127.0.0.1:5000")});
  browser_ask_all(browser, 100, rec.sink());
  ASSERT_EQ(rec.sent.size(), 2u);
  EXPECT_EQ(rec.sent[0].nonce, 1u);
  EXPECT_EQ(rec.sent[1].nonce, 2u);

  EXPECT_FALSE(offer(browser, "127.0.0.1:5001", answer(1, 7), 150));  // another port
  EXPECT_FALSE(offer(browser, "127.0.0.2:5000", answer(1, 7), 150));  // another host
  EXPECT_FALSE(offer(browser, "127.0.0.1:5000", answer(3, 7), 150));  // a nonce nobody asked with
  EXPECT_FALSE(offer(browser, "127.0.0.1:5000", {9, 'Q', 'M', 'A', 'R'}, 150));
  EXPECT_TRUE(offer(browser, "127.0.0.1:5000", answer(2, 5), 160));
  EXPECT_TRUE(offer(browser, "127.0.0.1:5000", answer(1, 7), 170));
  EXPECT_FALSE(offer(browser, "127.0.0.1:5000", answer(1, 7), 180));  // the same answer again
  EXPECT_EQ(browser.rows[0].info.humans, 7);
  EXPECT_EQ(browser.rows[0].ping_ms, 70);
  EXPECT_EQ(browser.rows[1].info.humans, 5);
  EXPECT_EQ(browser.rows[1].ping_ms, 60);
  EXPECT_EQ(browser_people(browser), 12u);

  // A new round replaces the request outstanding: its answer no longer counts.
  browser_ask_all(browser, 1000, rec.sink());
  EXPECT_FALSE(offer(browser, "127.0.0.1:5000", answer(1, 9), 1010));
  EXPECT_EQ(browser.rows[0].status, BROWSER_ANSWERED);  // keeps the last answer meanwhile
  EXPECT_TRUE(offer(browser, "127.0.0.1:5000", answer(4, 1, 4), 1020));
  EXPECT_EQ(browser.rows[1].status, BROWSER_OTHER_VERSION);
  EXPECT_EQ(browser_people(browser), 7u);

  // The clock may wrap between request and answer.
  browser_ask_all(browser, 0xFFFFFFF0u, rec.sink());
  EXPECT_TRUE(offer(browser, "127.0.0.1:5000", answer(5, 1), 0x10));
  EXPECT_EQ(browser.rows[0].ping_ms, 0x20);
}

TEST(ServerBrowserRules, NoncesNeverZero) {
  ServerBrowser browser;
  Recorder rec;
  browser.next_nonce = 0xFFFFFFFFu;
  browser_set_directory(browser, {entry(1, "eu", "127.0.0.1:5000"), entry(2, "eu", "127.0.0.1:5001")});
  browser_ask_all(browser, 0, rec.sink());
  ASSERT_EQ(rec.sent.size(), 2u);
  EXPECT_EQ(rec.sent[0].nonce, 0xFFFFFFFFu);
  EXPECT_EQ(rec.sent[1].nonce, 1u);
  EXPECT_EQ(browser.next_nonce, 2u);
}

TEST(ServerBrowserRules, ANewDirectoryKeepsWhatItKnowsOfTheSameServer) {
  ServerBrowser browser;
  Recorder rec;
  browser_set_directory(browser, {entry(1, "eu", "127.0.0.1:5000"), entry(2, "eu", "127.0.0.1:5001"),
                                  entry(3, "us", "127.0.0.1:5002")});
  browser_ask_all(browser, 0, rec.sink());
  ASSERT_TRUE(offer(browser, "127.0.0.1:5000", answer(1, 3), 40));
  ASSERT_TRUE(offer(browser, "127.0.0.1:5001", answer(2, 4), 50));

  ApiServerEntry renamed = entry(1, "us", "127.0.0.1:5000");
  renamed.name = "renamed";
  renamed.max_players = 32;
  ApiServerEntry moved = entry(2, "eu", "127.0.0.1:6001");
  browser_set_directory(browser, {entry(4, "eu", "127.0.0.1:5003"), moved, renamed, entry(3, "us", "127.0.0.1:5002")});
  ASSERT_EQ(browser.rows.size(), 4u);
  EXPECT_EQ(browser.rows[0].status, BROWSER_WAITING);
  EXPECT_EQ(browser.rows[0].ping_ms, -1);
  // A changed address starts over.
  EXPECT_EQ(browser.rows[1].status, BROWSER_WAITING);
  EXPECT_EQ(browser.rows[1].ping_ms, -1);
  EXPECT_EQ(browser.rows[1].info.humans, 0);
  EXPECT_EQ(browser.rows[1].net_address.port, 6001);
  // The same id and address keep their answer; the directory's words are new.
  EXPECT_EQ(browser.rows[2].status, BROWSER_ANSWERED);
  EXPECT_EQ(browser.rows[2].ping_ms, 40);
  EXPECT_EQ(browser.rows[2].info.humans, 3);
  EXPECT_EQ(browser.rows[2].entry.name, "renamed");
  EXPECT_EQ(browser.rows[2].entry.region, "us");
  EXPECT_EQ(browser.rows[2].entry.max_players, 32);
  // A row that was still waiting keeps its request: the answer still counts.
  EXPECT_TRUE(offer(browser, "127.0.0.1:5002", answer(3, 1), 90));
  EXPECT_EQ(browser.rows[3].ping_ms, 90);
  // A server that left the directory and comes back starts over.
  browser_set_directory(browser, {entry(4, "eu", "127.0.0.1:5003")});
  browser_set_directory(browser, {entry(3, "us", "127.0.0.1:5002")});
  EXPECT_EQ(browser.rows[0].status, BROWSER_WAITING);
  EXPECT_EQ(browser.rows[0].ping_ms, -1);
}

TEST(ServerBrowserRules, AClosedBrowserSendsNothing) {
  ServerBrowser browser;
  browser_set_directory(browser, {entry(1, "eu", "127.0.0.1:5000")});
  browser.rows[0].status = BROWSER_SILENT;
  browser.rows[0].tries = 2;
  browser_ask_all(browser, 0, browser.sink);
  EXPECT_EQ(browser.rows[0].status, BROWSER_WAITING);
  EXPECT_EQ(browser.rows[0].tries, 0u);
  EXPECT_EQ(browser.rows[0].nonce, 0u);
  browser_pump(browser, 5000);
  EXPECT_EQ(browser.rows[0].status, BROWSER_WAITING);

  // The resend step works through a given sink whether or not the browser is open.
  Recorder rec;
  browser_ask_all(browser, 0, rec.sink());
  browser_update(browser, 999, rec.sink());
  EXPECT_EQ(rec.sent.size(), 1u);
  browser_update(browser, 1000, rec.sink());
  browser_update(browser, 2000, rec.sink());
  EXPECT_EQ(rec.sent.size(), 3u);
  browser_update(browser, 2999, rec.sink());
  EXPECT_EQ(browser.rows[0].status, BROWSER_WAITING);
  browser_update(browser, 3000, rec.sink());
  EXPECT_EQ(browser.rows[0].status, BROWSER_SILENT);
  EXPECT_EQ(rec.sent.size(), 3u);
}

TEST(ServerBrowserRules, DisplayOrder) {
  ServerBrowser browser;
  const auto row = [](const char* region, uint8_t status, int32_t ping, uint8_t players, uint8_t max) {
    BrowserServer r;
    r.entry.region = region;
    r.status = status;
    r.ping_ms = ping;
    r.info.humans = players;
    r.info.max_players = max;
    return r;
  };
  browser.rows = {
      row("A", BROWSER_ANSWERED, 40, 2, 10),       // 0
      row("B", BROWSER_WAITING, -1, 0, 0),         // 1
      row("A", BROWSER_ANSWERED, 60, 10, 10),      // 2: full
      row("B", BROWSER_ANSWERED, 90, 1, 10),       // 3
      row("C", BROWSER_SILENT, -1, 0, 0),          // 4
      row("B", BROWSER_ANSWERED, 25, 1, 10),       // 5: B's best ping is 25
      row("A", BROWSER_OTHER_VERSION, 5, 9, 10),   // 6
      row("A", BROWSER_ANSWERED, 70, 2, 10),       // 7: as many players as 0, slower
      row("B", BROWSER_WAITING, -1, 0, 0),         // 8
      row("A", BROWSER_ANSWERED, 45, 5, 10),       // 9
      row("A", 7, -1, 0, 0),                       // 10: any other status counts as silent
  };
  EXPECT_EQ(browser_order(browser), (std::vector<int>{5, 3, 9, 0, 7, 2, 6, 1, 8, 4, 10}));
}

// Regions whose best pings are equal go by name, each keeping its rows
// together in their own order; compared as equal, a region's rows could be
// parted by another's (the sort's result is then left to chance).
TEST(ServerBrowserRules, RegionsTiedOnTheirBestPingGoByName) {
  struct Row {
    const char* region;
    uint8_t status;
    int32_t ping;
    uint8_t players;
  };
  struct Case {
    const char* name;
    std::vector<Row> rows;
    std::vector<int> order;
  };
  const Case cases[] = {
      {"two regions at 25 ms",
       {{"A", BROWSER_ANSWERED, 25, 2}, {"B", BROWSER_ANSWERED, 25, 1}, {"A", BROWSER_ANSWERED, 40, 9}},
       {2, 0, 1}},
      {"listed against their names",
       {{"us", BROWSER_ANSWERED, 30, 3},
        {"eu", BROWSER_ANSWERED, 50, 1},
        {"eu", BROWSER_ANSWERED, 30, 5},
        {"us", BROWSER_ANSWERED, 60, 8}},
       {2, 1, 3, 0}},
      {"three tied behind a faster one, a full server among them",
       {{"C", BROWSER_ANSWERED, 20, 4},
        {"B", BROWSER_ANSWERED, 20, 10},  // full
        {"A", BROWSER_ANSWERED, 20, 1},
        {"D", BROWSER_ANSWERED, 10, 2},
        {"B", BROWSER_ANSWERED, 35, 6},
        {"C", BROWSER_ANSWERED, 45, 7},
        {"A", BROWSER_ANSWERED, 50, 3},
        {"B", BROWSER_WAITING, -1, 0}},
       {3, 6, 2, 4, 1, 5, 0, 7}},
  };
  for (const Case& c : cases) {
    ServerBrowser browser;
    for (const Row& r : c.rows) {
      BrowserServer row;
      row.entry.region = r.region;
      row.status = r.status;
      row.ping_ms = r.ping;
      row.info.humans = r.players;
      row.info.max_players = 10;
      browser.rows.push_back(row);
    }
    EXPECT_EQ(browser_order(browser), c.order) << c.name;
  }
}

TEST(ServerBrowser, AFloodWaitsForTheNextPump) {
  ServerBrowser browser;
  std::string err;
  ASSERT_TRUE(browser_open(browser, &err)) << err;
  // Room for the whole flood, so the system drops none of it (forced past the
  // usual limit where the tests may, as root).
  const int room = 8 << 20;
  if (setsockopt(browser.socket.fd, SOL_SOCKET, SO_RCVBUFFORCE, &room, sizeof room) != 0) {
    setsockopt(browser.socket.fd, SOL_SOCKET, SO_RCVBUF, &room, sizeof room);
  }
  int got = 0;
  socklen_t got_size = sizeof got;
  getsockopt(browser.socket.fd, SOL_SOCKET, SO_RCVBUF, &got, &got_size);
  if (got < (2 << 20)) GTEST_SKIP() << "the system keeps only " << got << " bytes of waiting datagrams";
  UdpSocket flood;
  ASSERT_TRUE(udp_open(flood, "127.0.0.1", 0, &err)) << err;
  browser_set_directory(browser, {entry(1, "eu", local(udp_local_port(flood)))});
  browser_ask_all(browser, 0, browser.sink);
  NetAddress to;
  ASSERT_TRUE(net_address_parse(local(udp_local_port(browser.socket)), 0, &to));
  const uint8_t junk[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  for (int i = 0; i < BROWSER_READS_PER_PUMP; ++i) ASSERT_TRUE(udp_send(flood, to, junk, sizeof junk, &err)) << err;
  const std::vector<uint8_t> real = answer(browser.rows[0].nonce, 2);
  ASSERT_TRUE(udp_send(flood, to, real.data(), real.size(), &err));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  browser_pump(browser, 10);
  EXPECT_EQ(browser.rows[0].status, BROWSER_WAITING);  // the answer is the 1025th datagram
  browser_pump(browser, 20);
  EXPECT_EQ(browser.rows[0].status, BROWSER_ANSWERED);
  EXPECT_EQ(browser.rows[0].ping_ms, 20);
  udp_close(flood);
  browser_close(browser);
}

}  // namespace
}  // namespace qm::server_browser_test
