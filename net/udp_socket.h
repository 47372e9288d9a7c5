// One non-blocking IPv4 UDP socket, addresses, and the system's random bytes.
//
//   UdpSocket sock;
//   std::string err;
//   if (!udp_open(sock, "0.0.0.0", 0, &err)) say(err);
//   NetAddress server;
//   if (!net_address_parse("play.example:27100", NET_DEFAULT_PORT, &server)) ...
//   udp_send(sock, server, bytes, n, &err);
//   uint8_t buf[1500];
//   NetAddress from;
//   int got = udp_receive(sock, &from, buf, sizeof buf, &err);  // 0: nothing waiting
//   udp_close(sock);
//
// Nothing blocks except the host lookup in net_address_parse. Failures come
// back as false (or -1) with one "QM-NET-08" line.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace qm {

constexpr uint16_t NET_DEFAULT_PORT = 27100;

struct UdpSocket {
  int fd = -1;
};

struct NetAddress {
  uint8_t family = 0;                     // 4 for IPv4, 0 for none
  std::array<uint8_t, 16> address_bytes{};  // IPv4 in the first 4, network order
  uint16_t port = 0;                      // host order
};

// Binds to a dotted IPv4 address (no name lookup) and port (0: any free one).
// An open socket is closed first.
bool udp_open(UdpSocket& sock, std::string_view ipv4, uint16_t port, std::string* error);
void udp_close(UdpSocket& sock);
bool udp_is_open(const UdpSocket& sock);
// True when the whole datagram was handed to the system.
bool udp_send(UdpSocket& sock, const NetAddress& to, const uint8_t* bytes, size_t length, std::string* error);
// The datagram's length with its sender in *from; 0 when nothing is waiting
// (or an earlier datagram found a closed port), the error left alone; -1 with
// the error on anything else.
int udp_receive(UdpSocket& sock, NetAddress* from, uint8_t* buffer, size_t size, std::string* error);
// The port of a bound socket, 0 when it has none.
uint16_t udp_local_port(const UdpSocket& sock);

// "a.b.c.d:port".
std::string net_address_text(const NetAddress& address);

// A host, optionally ":port" (1..65535); the default port only without a
// colon. Host names go through the system resolver (this blocks).
bool net_address_parse(std::string_view text, uint16_t default_port, NetAddress* out);

// Fills from the kernel's cryptographic random source.
bool os_random(void* bytes, size_t length);

}  // namespace qm
