/*
 * Forwards datagrams between test clients and a server, with faults. udp_relay_start copies the
 * impairments and opens the front socket; each udp_relay_pump drains the front socket into forward
 * on the up direction, drains each client's back socket into forward on the down direction, then
 * ages held datagrams. Every datagram that leaves goes through deliver, which also counts down and
 * frees held ones.
 */
#include "tests/udp_relay.h"

#include "server/local_server.h"

namespace qm {

namespace {

constexpr uint32_t HELD_PUMPS_MAX = 8;  // a held datagram leaves even when no later one comes
constexpr float HOLD_SHARE = 0.25f;     // of the datagrams that pass, held back when reordering

// The top 24 bits of the next generator value, scaled into [0, 1): a loss of 0 never drops, and a
// loss of 1 always does.
float unit(UdpRelay& r) { return static_cast<float>(xorshift32_next(r.rng) >> 8) * (1.0f / 16777216.0f); }

void deliver(UdpRelay& r, RelayDirection& dir, int client, const uint8_t* bytes, size_t n) {
  std::string err;
  if (&dir == &r.up) {
    udp_send(r.back[static_cast<size_t>(client)], r.server, bytes, n, &err);
  } else {
    udp_send(r.front, r.client_address[static_cast<size_t>(client)], bytes, n, &err);
  }
  dir.passed += 1;
  // Every datagram that goes by brings the held ones nearer their turn.
  for (size_t i = 0; i < dir.held.size();) {
    // A release delivers again, which counts the rest down once more and may erase some, so the
    // scan restarts at 0.
    if (--dir.held[i].after <= 0) {
      RelayHeld h = std::move(dir.held[i]);
      dir.held.erase(dir.held.begin() + static_cast<std::ptrdiff_t>(i));
      deliver(r, dir, h.client, h.bytes.data(), h.bytes.size());
      i = 0;
      continue;
    }
    ++i;
  }
}

void forward(UdpRelay& r, RelayDirection& dir, int client, const uint8_t* bytes, size_t n) {
  if (dir.drop_next > 0) {
    dir.drop_next -= 1;
    dir.dropped += 1;
    return;
  }
  // Ageing is off, so it waits for the next datagram delivered this way, however many pumps pass.
  if (dir.hold_next > 0) {
    dir.hold_next -= 1;
    RelayHeld h;
    h.bytes.assign(bytes, bytes + n);
    h.client = client;
    h.after = 1;
    h.ages = false;
    dir.held.push_back(std::move(h));
    dir.reordered += 1;
    return;
  }
  const RelayImpairment& imp = dir.impairment;
  if (unit(r) < imp.loss) {
    dir.dropped += 1;
    return;
  }
  // Each copy is held or sent by itself.
  const int copies = unit(r) < imp.duplicate ? 2 : 1;
  if (copies == 2) dir.duplicated += 1;
  for (int k = 0; k < copies; ++k) {
    if (imp.reorder_window > 0 && unit(r) < HOLD_SHARE) {
      RelayHeld h;
      h.bytes.assign(bytes, bytes + n);
      h.client = client;
      // This gives 1 to window: a window of 4 and a generator value of 10 give 1 + 10 % 4 = 3.
      h.after = 1 + static_cast<int>(xorshift32_next(r.rng) % static_cast<uint32_t>(imp.reorder_window));
      dir.held.push_back(std::move(h));
      dir.reordered += 1;
      continue;
    }
    deliver(r, dir, client, bytes, n);
  }
}

int client_of(UdpRelay& r, const NetAddress& from, std::string* err) {
  for (int i = 0; i < r.client_count; ++i) {
    const NetAddress& a = r.client_address[static_cast<size_t>(i)];
    if (a.port == from.port && a.address_bytes == from.address_bytes) return i;
  }
  // A full table, or a back socket that won't open, drops the datagram without counting it.
  if (r.client_count == RELAY_CLIENTS) return -1;
  const int i = r.client_count;
  if (!udp_open(r.back[static_cast<size_t>(i)], "127.0.0.1", 0, err)) return -1;
  r.client_address[static_cast<size_t>(i)] = from;
  r.client_count += 1;
  return i;
}

void age_held(UdpRelay& r, RelayDirection& dir) {
  for (size_t i = 0; i < dir.held.size();) {
    // Age is raised once per pump, so an ageing entry leaves on its ninth pass here at the latest.
    if (dir.held[i].ages && ++dir.held[i].age > HELD_PUMPS_MAX) {
      RelayHeld h = std::move(dir.held[i]);
      dir.held.erase(dir.held.begin() + static_cast<std::ptrdiff_t>(i));
      deliver(r, dir, h.client, h.bytes.data(), h.bytes.size());
      i = 0;
      continue;
    }
    ++i;
  }
}

}  // namespace

bool udp_relay_start(UdpRelay& relay, uint16_t server_port, uint32_t seed, std::string* error) {
  // A xorshift state of 0 stays 0, hence 1. The impairments are copied, so later edits to
  // to_server or to_client do nothing.
  relay.rng = seed == 0 ? 1 : seed;
  relay.up.impairment = relay.to_server;
  relay.down.impairment = relay.to_client;
  if (!udp_open(relay.front, "127.0.0.1", 0, error)) return false;
  relay.port = udp_local_port(relay.front);
  const std::string at = "127.0.0.1:" + std::to_string(server_port);
  if (!net_address_parse(at, server_port, &relay.server)) {
    *error = "relay: cannot reach " + at;
    return false;
  }
  return true;
}

void udp_relay_pump(UdpRelay& relay) {
  uint8_t buf[1500];
  std::string err;
  // At most 4096 datagrams per socket, so a flood can't hold the pump.
  for (int round = 0; round < 4096; ++round) {
    NetAddress from;
    const int n = udp_receive(relay.front, &from, buf, sizeof buf, &err);
    if (n <= 0) break;
    const int client = client_of(relay, from, &err);
    if (client >= 0) forward(relay, relay.up, client, buf, static_cast<size_t>(n));
  }
  for (int i = 0; i < relay.client_count; ++i) {
    for (int round = 0; round < 4096; ++round) {
      NetAddress from;
      const int n = udp_receive(relay.back[static_cast<size_t>(i)], &from, buf, sizeof buf, &err);
      if (n <= 0) break;
      forward(relay, relay.down, i, buf, static_cast<size_t>(n));
    }
  }
  age_held(relay, relay.up);
  age_held(relay, relay.down);
}

void udp_relay_stop(UdpRelay& relay) {
  udp_close(relay.front);
  for (UdpSocket& s : relay.back) udp_close(s);
  relay.client_count = 0;
}

}  // namespace qm
