// Real loopback sockets: every packet kind crosses from one side's writer to
// the other side's reader; socket and address failures say what went wrong.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "net/client_payload.h"
#include "net/connect_token.h"
#include "net/crypto.h"
#include "net/packets.h"
#include "net/udp_socket.h"
#include "tests/net_fixtures.h"

namespace qm::udp_socket_test {
namespace {

using Bytes = std::vector<uint8_t>;

NetAddress loopback(uint16_t port) {
  NetAddress a;
  a.family = 4;
  a.address_bytes[0] = 127;
  a.address_bytes[3] = 1;
  a.port = port;
  return a;
}

// Waits (briefly) for the datagram the other socket just sent.
Bytes receive_one(UdpSocket& sock, NetAddress* from) {
  uint8_t buf[2048];
  std::string err;
  // 500 tries 2 ms apart give loopback about a second; a negative result is a receive error,
  // reported as a failure while the loop still retries.
  for (int tries = 0; tries < 500; ++tries) {
    const int n = udp_receive(sock, from, buf, sizeof buf, &err);
    if (n > 0) return Bytes(buf, buf + n);
    EXPECT_EQ(n, 0) << err;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // The empty result also makes the caller's size checks fail.
  ADD_FAILURE() << "nothing arrived";
  return {};
}

struct Pair {
  UdpSocket client, server;
  NetAddress to_server, to_client;
  // Both sockets bind ephemeral loopback ports, and the address towards each is built from the
  // port it got.
  Pair() {
    std::string err;
    EXPECT_TRUE(udp_open(client, "127.0.0.1", 0, &err)) << err;
    EXPECT_TRUE(udp_open(server, "127.0.0.1", 0, &err)) << err;
    to_server = loopback(udp_local_port(server));
    to_client = loopback(udp_local_port(client));
  }
  ~Pair() {
    udp_close(client);
    udp_close(server);
  }
  // Sends from one socket and returns what the other one got.
  Bytes cross(UdpSocket& from, const NetAddress& to, UdpSocket& at, const uint8_t* bytes, size_t n,
              NetAddress* sender) {
    std::string err;
    EXPECT_TRUE(udp_send(from, to, bytes, n, &err)) << err;
    return receive_one(at, sender);
  }
};

TEST(UdpSocket, EveryPacketKindCrossesLoopback) {
  Pair pair;
  ASSERT_TRUE(udp_is_open(pair.client) && udp_is_open(pair.server));
  const uint16_t client_port = udp_local_port(pair.client);
  ASSERT_NE(client_port, 0);

  // The token both ends got their keys from.
  TokenSecrets secrets;
  std::snprintf(secrets.name, sizeof secrets.name, "Ada");
  os_random(secrets.client_key.data(), 32);
  os_random(secrets.server_key.data(), 32);
  uint8_t token_id[16], token_key[32], token_nonce[12];
  os_random(token_id, sizeof token_id);
  os_random(token_key, sizeof token_key);
  os_random(token_nonce, sizeof token_nonce);
  ConnectToken token;
  ASSERT_TRUE(token_make(&token, secrets, 0, 0, token_id, token_key, token_nonce));
  // The client side works from the token's own key copies; the server side later uses the ones
  // token_open recovers, so the checks below also show that both ends agree.
  const uint8_t* client_key = token.client_key.data();
  const uint8_t* server_key = token.server_key.data();

  uint8_t buf[2048];
  NetAddress from;

  // Connect request, client to server; the server opens the token in it.
  ConnectRequest q;
  q.appearance = 3;
  q.token_value = token.value;
  q.token_expiry = token.expiry;
  q.token_id = token.token_id;
  q.token_nonce = token.token_nonce;
  q.sealed_length = token.sealed_length;
  q.sealed = token.sealed;
  q.tag = token.tag;
  size_t n = write_connect_request(buf, sizeof buf, q);
  // The request is expected to be exactly 1100 bytes, and is checked again after crossing so
  // nothing was cut or padded.
  ASSERT_EQ(n, 1100u);
  Bytes got = pair.cross(pair.client, pair.to_server, pair.server, buf, n, &from);
  ASSERT_EQ(got.size(), 1100u);
  EXPECT_EQ(from.family, 4);
  EXPECT_EQ(net_address_text(from), "127.0.0.1:" + std::to_string(client_port));
  ConnectRequest q_read;
  ASSERT_TRUE(read_connect_request(got.data(), got.size(), &q_read));
  TokenSecrets opened;
  // The sealed part is opened with token_key, which only the server side holds here; the name and
  // keys that come out must match what was sealed.
  ASSERT_TRUE(token_open(q_read.token_value, q_read.token_expiry, q_read.token_id.data(), q_read.token_nonce.data(),
                         q_read.sealed.data(), q_read.sealed_length, q_read.tag.data(), token_key, &opened));
  EXPECT_STREQ(opened.name, "Ada");
  EXPECT_EQ(opened.server_key, token.server_key);

  // Challenge, server to client.
  Challenge ch;
  ch.length = 64;
  os_random(ch.bytes.data(), ch.length);
  uint8_t random8[8];
  os_random(random8, sizeof random8);
  n = write_challenge(buf, sizeof buf, ch, server_key, random8);
  // The challenge goes to the address the server saw on the request, as a server would answer.
  got = pair.cross(pair.server, from, pair.client, buf, n, &from);
  Challenge ch_read;
  // It is read with the same server key it was written with.
  ASSERT_TRUE(read_challenge(got.data(), got.size(), server_key, &ch_read));
  ASSERT_EQ(ch_read.length, 64);
  EXPECT_EQ(std::memcmp(ch_read.bytes.data(), ch.bytes.data(), 64), 0);

  // Challenge response, client to server, proven with the client key.
  uint8_t client_random[8];
  os_random(client_random, sizeof client_random);
  n = write_challenge_response(buf, sizeof buf, ch_read.bytes.data(), ch_read.length, client_key, client_random);
  got = pair.cross(pair.client, pair.to_server, pair.server, buf, n, &from);
  ChallengeResponse response;
  ASSERT_TRUE(read_challenge_response(got.data(), got.size(), &response));
  // The proof is checked against the client key from the opened token, so it passes only if that
  // copy matches the one the client used.
  EXPECT_TRUE(challenge_response_proven(response, opened.client_key.data()));

  // Accept, then a denial, server to client.
  ConnectAccept accept;
  accept.slot = 12;
  std::snprintf(accept.map, sizeof accept.map, "bot_yard");
  n = write_connect_accept(buf, sizeof buf, accept, server_key, random8);
  got = pair.cross(pair.server, from, pair.client, buf, n, &from);
  ConnectAccept accept_read;
  ASSERT_TRUE(read_connect_accept(got.data(), got.size(), server_key, &accept_read));
  EXPECT_EQ(accept_read.slot, 12);
  EXPECT_STREQ(accept_read.map, "bot_yard");

  ConnectDenied denied;
  denied.reason = DENY_FULL;
  n = write_connect_denied(buf, sizeof buf, denied);
  got = pair.cross(pair.server, pair.to_client, pair.client, buf, n, &from);
  ConnectDenied denied_read;
  ASSERT_TRUE(read_connect_denied(got.data(), got.size(), &denied_read));
  EXPECT_EQ(denied_read.reason, DENY_FULL);
  // A denial carries the protocol version even though only the reason was set.
  EXPECT_EQ(denied_read.protocol, PROTOCOL_VERSION);

  // A data packet with the client's commands.
  DataHeader header;
  // This is 2^32 + 1, so a sequence field narrower than 64 bits would lose the high bit and fail
  // the comparison below.
  header.sequence = 0x100000001ull;
  header.ack = 9;
  header.ack_bits = 0xF0;
  ClientCommands cmds;
  cmds.command_count = 2;
  cmds.commands[0].tick = 500;
  cmds.commands[1].tick = 501;
  cmds.commands[1].buttons = IN_JUMP;
  cmds.action_count = 1;
  cmds.actions[0].seq = 1;
  cmds.actions[0].kind = ACTION_NAME;
  std::snprintf(cmds.actions[0].text, sizeof cmds.actions[0].text, "Grace");
  n = write_client_data(buf, sizeof buf, header, cmds, client_key);
  ASSERT_GT(n, 0u);
  got = pair.cross(pair.client, pair.to_server, pair.server, buf, n, &from);
  DataHeader header_read;
  ClientCommands cmds_read;
  ASSERT_TRUE(read_client_data(got.data(), got.size(), opened.client_key.data(), &header_read, &cmds_read));
  EXPECT_EQ(header_read.sequence, header.sequence);
  EXPECT_EQ(header_read.ack, 9);
  EXPECT_EQ(header_read.ack_bits, 0xF0u);
  EXPECT_EQ(cmds_read.commands[1].tick, 501u);
  EXPECT_EQ(cmds_read.commands[1].buttons, IN_JUMP);
  EXPECT_STREQ(cmds_read.actions[0].text, "Grace");

  // A disconnect from the server.
  n = write_disconnect(buf, sizeof buf, 44, server_key);
  got = pair.cross(pair.server, from, pair.client, buf, n, &from);
  uint64_t seq = 0;
  ASSERT_TRUE(read_disconnect(got.data(), got.size(), server_key, &seq));
  EXPECT_EQ(seq, 44u);
  // The token holds both keys, so it is wiped once the test is done with it.
  secret_wipe(&token, sizeof token);
}

TEST(UdpSocket, FailuresSayWhy) {
  UdpSocket taken;
  std::string err;
  ASSERT_TRUE(udp_open(taken, "127.0.0.1", 0, &err)) << err;
  const uint16_t port = udp_local_port(taken);

  UdpSocket sock;
  // Binding the port that taken already holds fails; the message ends in the system's own reason,
  // so only its prefix is fixed.
  EXPECT_FALSE(udp_open(sock, "127.0.0.1", port, &err));
  EXPECT_EQ(err.rfind("QM-NET-08 can't listen on 127.0.0.1:" + std::to_string(port) + " (the port taken?): ", 0), 0u)
      << err;
  EXPECT_FALSE(udp_is_open(sock));

  // udp_open takes only a dotted IPv4 address, though net_address_parse accepts localhost.
  EXPECT_FALSE(udp_open(sock, "localhost", 0, &err));
  EXPECT_EQ(err, "QM-NET-08 not an IPv4 address to listen on: localhost");

  const uint8_t byte = 1;
  EXPECT_FALSE(udp_send(sock, loopback(port), &byte, 1, &err));
  EXPECT_EQ(err, "QM-NET-08 send on a closed socket, or to a non-IPv4 address");
  err.clear();
  // A default NetAddress is refused even on an open socket, with the same message as a closed one.
  EXPECT_FALSE(udp_send(taken, NetAddress{}, &byte, 1, &err));
  EXPECT_EQ(err, "QM-NET-08 send on a closed socket, or to a non-IPv4 address");

  // Nothing waiting: 0, and the last error stays for whoever reports it.
  err = "earlier";
  uint8_t buf[16];
  NetAddress from;
  // An empty queue returns 0 and leaves err as it was.
  EXPECT_EQ(udp_receive(taken, &from, buf, sizeof buf, &err), 0);
  EXPECT_EQ(err, "earlier");
  // A closed socket also returns 0 rather than an error.
  EXPECT_EQ(udp_receive(sock, &from, buf, sizeof buf, &err), 0) << "a closed socket";

  // A reopen closes the old descriptor first; 0.0.0.0 takes any free port.
  EXPECT_TRUE(udp_open(taken, "0.0.0.0", 0, &err)) << err;
  EXPECT_NE(udp_local_port(taken), 0);
  udp_close(taken);
  EXPECT_FALSE(udp_is_open(taken));
  // A second close of a closed socket must do no harm.
  udp_close(taken);
}

TEST(NetAddress, ParseAndPrint) {
  struct Case {
    const char* text;
    bool ok;
    const char* printed;
  };
  // A bare address takes the default port, printed as 27100; ports must be digits from 1 to 65535,
  // and a missing host or port is rejected.
  const Case cases[] = {
      {"10.0.0.5", true, "10.0.0.5:27100"},
      {"10.0.0.5:27015", true, "10.0.0.5:27015"},
      {"10.0.0.5:65535", true, "10.0.0.5:65535"},
      {"10.0.0.5:1", true, "10.0.0.5:1"},
      {"10.0.0.5:", false, ""},
      {"10.0.0.5:0", false, ""},
      {"10.0.0.5:65536", false, ""},
      {"10.0.0.5:123456", false, ""},
      {"10.0.0.5:27a", false, ""},
      {"10.0.0.5:-1", false, ""},
      {":27015", false, ""},
      {"", false, ""},
      {"localhost", true, "127.0.0.1:27100"},
      {"localhost:5", true, "127.0.0.1:5"},
  };
  for (const Case& c : cases) {
    NetAddress a;
    // Port 9 is preset as a marker that none of the cases parses to.
    a.port = 9;
    EXPECT_EQ(net_address_parse(c.text, NET_DEFAULT_PORT, &a), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(a.family, 4) << c.text;
      EXPECT_EQ(net_address_text(a), c.printed) << c.text;
    } else {
      EXPECT_EQ(a.port, 9) << c.text << ": a failed parse leaves the address";
    }
  }
  NetAddress a;
  a.family = 4;
  a.address_bytes = {192, 168, 1, 20};
  a.port = 7;
  // The address bytes print first byte first, with the port after a colon.
  EXPECT_EQ(net_address_text(a), "192.168.1.20:7");
}

TEST(NetAddress, RandomBytes) {
  uint8_t a[32] = {}, b[32] = {};
  EXPECT_TRUE(os_random(a, sizeof a));
  EXPECT_TRUE(os_random(b, sizeof b));
  // Two 32-byte draws match by chance only once in 2^256, so a match is taken as a failure.
  EXPECT_NE(std::memcmp(a, b, sizeof a), 0);
  // A zero-length request still reports success.
  EXPECT_TRUE(os_random(a, 0));
}

}  // namespace
}  // namespace qm::udp_socket_test
