/*
 * Wraps the POSIX socket calls for one non-blocking IPv4 UDP socket, whose descriptor lives in
 * UdpSocket::fd with -1 meaning closed. udp_open binds and switches to non-blocking, then udp_send
 * and udp_receive move single datagrams, converting NetAddress to and from sockaddr_in through the
 * two local helpers. Each failure writes one line through set_error and returns false or -1.
 * net_address_parse turns "host[:port]" into a NetAddress, and os_random fills a buffer from
 * getrandom.
 */
#include "net/udp_socket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <unistd.h>

namespace qm {

namespace {

std::string system_error(int code) { return std::strerror(code); }

// Callers may pass null when they only want the boolean result.
void set_error(std::string* error, const std::string& line) {
  if (error != nullptr) *error = line;
}

// Reads only the first four of the sixteen address bytes; udp_send refuses any family but 4 before
// calling this.
sockaddr_in to_sockaddr(const NetAddress& address) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  std::memcpy(&sa.sin_addr.s_addr, address.address_bytes.data(), 4);
  sa.sin_port = htons(address.port);
  return sa;
}

NetAddress from_sockaddr(const sockaddr_in& sa) {
  NetAddress a;
  a.family = 4;
  std::memcpy(a.address_bytes.data(), &sa.sin_addr.s_addr, 4);
  a.port = ntohs(sa.sin_port);
  return a;
}

}  // namespace

bool udp_open(UdpSocket& sock, std::string_view ipv4, uint16_t port, std::string* error) {
  // Closing first means a reopen does not keep the earlier descriptor, and any failure below
  // leaves fd at -1.
  udp_close(sock);
  const int fd = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  if (fd < 0) {
    set_error(error, "QM-NET-08 no UDP socket: " + system_error(errno));
    return false;
  }
  const std::string text(ipv4);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(port);
  // inet_pton returns 1 only for a well-formed dotted address; 0 and -1 both land here, and the
  // new descriptor is closed.
  if (::inet_pton(AF_INET, text.c_str(), &sa.sin_addr) != 1) {
    set_error(error, "QM-NET-08 not an IPv4 address to listen on: " + text);
    ::close(fd);
    return false;
  }
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0) {
    const int code = errno;
    set_error(error, "QM-NET-08 can't listen on " + text + ":" + std::to_string(port) +
                         " (the port taken?): " + system_error(code));
    ::close(fd);
    return false;
  }
  const int flags = ::fcntl(fd, F_GETFL, 0);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) {
    // A blocking socket would stall the frame loop: refuse it.
    const int code = errno;
    set_error(error, "QM-NET-08 no UDP socket: " + system_error(code));
    ::close(fd);
    return false;
  }
  sock.fd = fd;
  return true;
}

void udp_close(UdpSocket& sock) {
  if (sock.fd >= 0) ::close(sock.fd);
  sock.fd = -1;
}

bool udp_is_open(const UdpSocket& sock) { return sock.fd >= 0; }

bool udp_send(UdpSocket& sock, const NetAddress& to, const uint8_t* bytes, size_t length, std::string* error) {
  if (sock.fd < 0 || to.family != 4) {
    set_error(error, "QM-NET-08 send on a closed socket, or to a non-IPv4 address");
    return false;
  }
  const sockaddr_in sa = to_sockaddr(to);
  const ssize_t sent = ::sendto(sock.fd, bytes, length, 0, reinterpret_cast<const sockaddr*>(&sa), sizeof sa);
  // A partial send counts as a failure and is reported as EMSGSIZE, since errno was not set for
  // it.
  if (sent < 0 || static_cast<size_t>(sent) != length) {
    const int code = sent < 0 ? errno : EMSGSIZE;
    set_error(error, "QM-NET-08 send to " + net_address_text(to) + " failed: " + system_error(code));
    return false;
  }
  return true;
}

int udp_receive(UdpSocket& sock, NetAddress* from, uint8_t* buffer, size_t size, std::string* error) {
  if (sock.fd < 0) return 0;
  sockaddr_in sa{};
  socklen_t sa_length = sizeof sa;
  const ssize_t got = ::recvfrom(sock.fd, buffer, size, 0, reinterpret_cast<sockaddr*>(&sa), &sa_length);
  if (got < 0) {
    const int code = errno;
    // ECONNREFUSED can come back when an earlier datagram to a closed port drew a refusal; it is
    // treated like an empty queue so one dead peer does not stop reception.
    if (code == EAGAIN || code == EWOULDBLOCK || code == ECONNREFUSED) return 0;
    set_error(error, "QM-NET-08 receive failed: " + system_error(code));
    return -1;
  }
  if (from != nullptr) *from = from_sockaddr(sa);
  return static_cast<int>(got);
}

uint16_t udp_local_port(const UdpSocket& sock) {
  if (sock.fd < 0) return 0;
  sockaddr_in sa{};
  socklen_t sa_length = sizeof sa;
  // For a socket bound to port 0 this gives the port the system picked.
  if (::getsockname(sock.fd, reinterpret_cast<sockaddr*>(&sa), &sa_length) != 0) return 0;
  return ntohs(sa.sin_port);
}

std::string net_address_text(const NetAddress& address) {
  char text[32];
  std::snprintf(text, sizeof text, "%u.%u.%u.%u:%u", address.address_bytes[0], address.address_bytes[1],
                address.address_bytes[2], address.address_bytes[3], static_cast<unsigned>(address.port));
  return text;
}

bool net_address_parse(std::string_view text, uint16_t default_port, NetAddress* out) {
  if (text.empty()) return false;
  std::string host(text);
  uint16_t port = default_port;
  // The last colon splits off the port: "host:27100" gives host "host" and port 27100, "host"
  // alone keeps default_port, and "host:" is refused.
  const size_t colon = text.rfind(':');
  if (colon != std::string_view::npos) {
    const std::string_view port_text = text.substr(colon + 1);
    // At most five digits keeps value within 99999, so the uint32_t cannot overflow before the
    // range check.
    if (port_text.empty() || port_text.size() > 5) return false;
    uint32_t value = 0;
    for (const char c : port_text) {
      if (c < '0' || c > '9') return false;
      value = value * 10 + static_cast<uint32_t>(c - '0');
    }
    if (value < 1 || value > 65535) return false;
    port = static_cast<uint16_t>(value);
    host = std::string(text.substr(0, colon));
  }
  if (host.empty()) return false;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) return false;
  bool ok = false;
  // Stops at the first IPv4 result long enough to read as sockaddr_in, and the parsed or default
  // port replaces the result's port.
  for (const addrinfo* a = found; a != nullptr && !ok; a = a->ai_next) {
    if (a->ai_family != AF_INET || a->ai_addr == nullptr || a->ai_addrlen < sizeof(sockaddr_in)) continue;
    NetAddress address = from_sockaddr(*reinterpret_cast<const sockaddr_in*>(a->ai_addr));
    address.port = port;
    *out = address;
    ok = true;
  }
  ::freeaddrinfo(found);
  return ok;
}

bool os_random(void* bytes, size_t length) {
  auto* p = static_cast<uint8_t*>(bytes);
  // getrandom may return fewer bytes than asked, so p advances and the loop asks again; EINTR
  // retries without advancing. It returns true whenever it returns.
  while (length > 0) {
    const ssize_t got = ::getrandom(p, length, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      // The kernel's source does not fail once it is seeded; never hand out
      // predictable bytes as keys, though.
      std::abort();
    }
    p += got;
    length -= static_cast<size_t>(got);
  }
  return true;
}

}  // namespace qm
