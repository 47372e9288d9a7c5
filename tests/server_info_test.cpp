// The server info query: the request's and the answer's bytes, their strict
// readers, and the test server answering anyone who asks properly.
#include "net/server_info.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "net/udp_socket.h"
#include "server/remote_players.h"
#include "server/participants.h"
#include "tests/net_fixtures.h"
#include "tests/test_game_server.h"
#include "tests/test_paths.h"

namespace qm::server_info_test {
namespace {

// Writes into a buffer of SERVER_INFO_MAX bytes, then shrinks it to the written length. A refused
// write returns 0, so the vector is empty, and the tests use that to detect refusals.
std::vector<uint8_t> answer_bytes(const ServerInfo& info) {
  std::vector<uint8_t> out(SERVER_INFO_MAX);
  out.resize(write_server_info(out.data(), out.size(), info));
  return out;
}

ServerInfo sample() {
  ServerInfo info;
  info.nonce = 0x04030201u;
  info.protocol = 18;
  info.movement = 5;
  info.humans = 3;
  info.bots = 2;
  info.max_players = 16;
  std::snprintf(info.name, sizeof info.name, "Yard");
  std::snprintf(info.map, sizeof info.map, "bot_yard");
  return info;
}

TEST(ServerInfoRequest, BytesAndStrictReading) {
  uint8_t buf[300];
  // Filling with 0xEE first proves that the zero padding checked below is written, not left over.
  std::memset(buf, 0xEE, sizeof buf);
  // A 255-byte buffer is one short of the 256-byte request, so nothing is written.
  EXPECT_EQ(write_info_request(buf, 255, 1), 0u);
  ASSERT_EQ(write_info_request(buf, sizeof buf, 0xA1B2C3D4u), 256u);
  const std::vector<uint8_t> head = test::from_hex("08514d4152d4c3b2a1");
  EXPECT_EQ(std::vector<uint8_t>(buf, buf + 9), head);
  for (size_t i = 9; i < 256; ++i) ASSERT_EQ(buf[i], 0) << i;

  uint32_t nonce = 0;
  EXPECT_TRUE(read_info_request(buf, 256, &nonce));
  EXPECT_EQ(nonce, 0xA1B2C3D4u);
  // The extra byte is set to 0 so that the 257-byte read fails on its length alone, not on a stray
  // byte.
  buf[256] = 0;
  EXPECT_FALSE(read_info_request(buf, 255, &nonce));
  EXPECT_FALSE(read_info_request(buf, 257, &nonce));
  EXPECT_FALSE(read_info_request(nullptr, 256, &nonce));
  // Flipping one bit anywhere, in the head or in the zero padding, makes the reader refuse.
  for (const size_t at : {size_t(0), size_t(1), size_t(4), size_t(9), size_t(100), size_t(255)}) {
    uint8_t bad[256];
    std::memcpy(bad, buf, sizeof bad);
    bad[at] ^= 0x10;
    EXPECT_FALSE(read_info_request(bad, sizeof bad, &nonce)) << at;
  }
}

TEST(ServerInfoAnswer, BytesAndLimits) {
  // The sample answer must match these exact bytes, and read back to the same fields.
  const std::vector<uint8_t> bytes = answer_bytes(sample());
  EXPECT_EQ(bytes, test::from_hex("09514d41520102030401120005000302100459617264"
                                  "08626f745f79617264"));
  ServerInfo read;
  ASSERT_TRUE(read_server_info(bytes.data(), bytes.size(), &read));
  EXPECT_EQ(read.nonce, 0x04030201u);
  EXPECT_EQ(read.humans, 3);
  EXPECT_EQ(read.bots, 2);
  EXPECT_EQ(read.max_players, 16);
  EXPECT_STREQ(read.name, "Yard");
  EXPECT_STREQ(read.map, "bot_yard");

  // The longest texts make the longest answer.
  ServerInfo longest = sample();
  std::memset(longest.name, 'n', SERVER_NAME_MAX);
  std::memset(longest.map, 'm', MAP_NAME_MAX);
  EXPECT_EQ(answer_bytes(longest).size(), 97u);
  uint8_t small[96];
  EXPECT_EQ(write_server_info(small, sizeof small, longest), 0u);

  // The writer refuses a tab in the name, DEL in the map, or a name with no NUL in its 48 bytes.
  ServerInfo unprintable = sample();
  unprintable.name[1] = '\t';
  EXPECT_TRUE(answer_bytes(unprintable).empty());
  unprintable = sample();
  unprintable.map[0] = 127;
  EXPECT_TRUE(answer_bytes(unprintable).empty());
  ServerInfo unterminated = sample();
  std::memset(unterminated.name, 'n', sizeof unterminated.name);  // 48 bytes, no NUL
  EXPECT_TRUE(answer_bytes(unterminated).empty());
}

TEST(ServerInfoAnswer, ReaderRefusals) {
  const std::vector<uint8_t> good = answer_bytes(sample());
  // The map's length byte is at 22: 17 for the name's length byte, plus that byte, plus the 4
  // bytes of "Yard".
  const size_t name_at = 17;  // the name's length byte
  const size_t map_at = name_at + 1 + 4;
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    bool ok;
  };
  const auto with = [&](size_t at, uint8_t value) {
    std::vector<uint8_t> b = good;
    b[at] = value;
    return b;
  };
  std::vector<uint8_t> extra = good;
  extra.push_back(0);
  const std::vector<uint8_t> cut(good.begin(), good.end() - 1);
  std::vector<uint8_t> long_name = good;
  // A length of 48 with 44 inserted bytes after "Yard" makes a 48-byte name; name_47 lowers the
  // length and drops one byte, so 47 reads and 48 is refused.
  long_name[name_at] = 48;
  long_name.insert(long_name.begin() + static_cast<std::ptrdiff_t>(name_at + 5), 44, 'n');
  std::vector<uint8_t> name_47 = long_name;
  name_47[name_at] = 47;
  name_47.erase(name_47.begin() + static_cast<std::ptrdiff_t>(name_at + 1));
  std::vector<uint8_t> long_map = good;
  // "bot_yard" is 8 bytes, and 24 more make a 32-byte map, which is refused.
  long_map[map_at] = 32;
  long_map.insert(long_map.end(), 24, 'm');
  // Bytes 14, 15 and 16 hold humans, bots and places: 5 + 4 may not exceed the places. Bytes 10
  // and 12 may differ from the written values and still read, while byte 9 must match.
  const Case cases[] = {
      {"as written", good, true},
      {"version 2", with(9, 2), false},
      {"version 0", with(9, 0), false},
      {"kind 8", with(0, 8), false},
      {"magic", with(2, 'X'), false},
      {"5 humans and 4 bots in 8 places", [&] { auto b = with(14, 5); b[15] = 4; b[16] = 8; return b; }(), false},
      {"5 humans and 4 bots in 9 places", [&] { auto b = with(14, 5); b[15] = 4; b[16] = 9; return b; }(), true},
      {"one byte more", extra, false},
      {"one byte less", cut, false},
      {"a 47-byte name", name_47, true},
      {"a 48-byte name", long_name, false},
      {"a 32-byte map", long_map, false},
      {"a control byte in the name", with(name_at + 2, 0x1F), false},
      {"DEL in the map", with(map_at + 1, 127), false},
      {"a NUL ends the name", [&] { auto b = with(name_at + 2, 0); b[name_at + 3] = 0x01; return b; }(), true},
      {"other versions are read", [&] { auto b = with(10, 17); b[12] = 4; return b; }(), true},
  };
  for (const Case& c : cases) {
    ServerInfo info;
    // Filling the name with "untouched" shows that a refused read leaves the output as it was.
    std::snprintf(info.name, sizeof info.name, "untouched");
    const bool ok = read_server_info(c.bytes.data(), c.bytes.size(), &info);
    EXPECT_EQ(ok, c.ok) << c.what;
    if (!ok) {
      EXPECT_STREQ(info.name, "untouched") << c.what;
    }
  }
  ServerInfo nul_name;
  // A NUL at name_at + 2 cuts the name after its first byte, giving "Y", while the length byte
  // still counts the rest.
  std::vector<uint8_t> b = with(name_at + 2, 0);
  ASSERT_TRUE(read_server_info(b.data(), b.size(), &nul_name));
  EXPECT_STREQ(nul_name.name, "Y");
}

std::string yard_map() {
  std::ifstream in(test_source_dir() + "/tests/maps/bot_yard.map", std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// What came back to a socket within a short wait; empty when nothing did.
std::vector<uint8_t> answer_to(UdpSocket& asker, TestGameServer& host, const std::vector<uint8_t>& request,
                               uint32_t now_ms) {
  // Sends one datagram to the host on the loopback address and lets the host step, so it can
  // answer.
  NetAddress server;
  EXPECT_TRUE(net_address_parse("127.0.0.1:" + std::to_string(host.port), 0, &server));
  std::string err;
  udp_send(asker, server, request.data(), request.size(), &err);
  std::vector<uint8_t> got(1500);
  // Up to 20 steps with 2 ms sleeps give a wait of about 40 ms; the first datagram that arrives is
  // returned.
  for (int i = 0; i < 20; ++i) {
    test_server_step(host, now_ms);
    NetAddress from;
    const int n = udp_receive(asker, &from, got.data(), got.size(), &err);
    if (n > 0) {
      got.resize(static_cast<size_t>(n));
      return got;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return {};
}

TEST(ServerInfoAnswer, TheTestServerAnswersAnyoneWhoAsksProperly) {
  auto host = std::make_unique<TestGameServer>();
  std::string err;
  // One remote human, two bots and sv_maxplayers 12 are what the answer must report.
  ASSERT_TRUE(test_server_start(*host, yard_map(), "bot_yard", test::counting_bytes<32>(0x40), &err)) << err;
  ASSERT_TRUE(local_server_add_bot(*host->server, 1, &err)) << err;
  ASSERT_TRUE(local_server_add_bot(*host->server, 2, &err)) << err;
  ASSERT_NE(local_server_add_remote(*host->server, "Ada", 0, &err, 0, 0, 1), 0u) << err;
  command_execute(host->commands, "sv_maxplayers 12");

  UdpSocket asker;
  ASSERT_TRUE(udp_open(asker, "127.0.0.1", 0, &err)) << err;
  std::vector<uint8_t> request(256);
  write_info_request(request.data(), request.size(), 77);
  const std::vector<uint8_t> got = answer_to(asker, *host, request, 10);
  ServerInfo info;
  ASSERT_TRUE(read_server_info(got.data(), got.size(), &info));
  EXPECT_EQ(info.nonce, 77u);
  EXPECT_EQ(info.humans, 1);
  EXPECT_EQ(info.bots, 2);
  EXPECT_EQ(info.max_players, 12);
  EXPECT_STREQ(info.name, "Quellmar test server");
  EXPECT_STREQ(info.map, "bot_yard");
  // The answer must not be larger than the 256-byte request.
  EXPECT_LE(got.size(), request.size());

  // Anything else gets no answer.
  std::vector<uint8_t> short_request(request.begin(), request.end() - 1);
  std::vector<uint8_t> dirty = request;
  dirty[200] = 1;
  // A short request, non-zero padding, an answer sent back, and 256 zero bytes each get no answer.
  for (const std::vector<uint8_t>& junk : {short_request, dirty, got, std::vector<uint8_t>(256, 0)}) {
    EXPECT_TRUE(answer_to(asker, *host, junk, 20).empty());
  }
  // Only the one proper request is counted.
  EXPECT_EQ(host->info_requests, 1u);
  udp_close(asker);
  test_server_stop(*host);
}

}  // namespace
}  // namespace qm::server_info_test
