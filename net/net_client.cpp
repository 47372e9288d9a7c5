/*
 * Runs the client side of one connection as a state machine. net_client_connect sends the request,
 * and net_client_update resends handshake packets on a timer and times out. net_client_receive
 * moves the state on challenge, accept, deny, data and disconnect packets. Data packets are
 * opened, decoded, checked against the ack window and used to sample round-trip time, then passed
 * to net_client_take_snapshot, which drops confirmed actions and queues new messages and chat.
 * Sent commands stay in a tick-indexed ring so each packet can repeat the last few, and every send
 * goes through send_bytes.
 */
#include "net/net_client.h"

#include <cstring>

#include "net/crypto.h"
#include "net/server_payload.h"

namespace qm {

namespace {

constexpr size_t ACTION_TEXTS_MAX = 400;  // text bytes of chat and name actions in one packet

// With no send callback, the whole length is reported as sent.
int send_bytes(const NetClientSink& sink, const uint8_t* bytes, size_t length) {
  if (sink.send == nullptr) return static_cast<int>(length);
  return sink.send(sink.context, bytes, length);
}

int client_send_request(NetClient& c, const NetClientSink& sink) {
  const size_t n = write_connect_request(c.send_buffer.data(), c.send_buffer.size(), c.request);
  if (n == 0) return 0;
  return send_bytes(sink, c.send_buffer.data(), n);
}

void send_response(NetClient& c, const NetClientSink& sink) {
  const size_t n = write_challenge_response(c.send_buffer.data(), c.send_buffer.size(), c.challenge.bytes.data(),
                                            c.challenge.length, c.client_key.data(), c.client_random.data());
  if (n != 0) send_bytes(sink, c.send_buffer.data(), n);
}

// Wrap-aware: when is 0xFFFFFFF0 and now is 5, the signed difference is 21, so the time has been
// reached.
bool time_reached(uint32_t now, uint32_t when) { return static_cast<int32_t>(now - when) >= 0; }

// Only an ack newer than the last one sampled counts, and only while its slot still holds that
// sequence's send time. The average moves a tenth of the way toward each sample, e.g. 100 with
// sample 150 → 105. A negative rtt_ms is replaced outright by the first sample.
void sample_rtt(NetClient& c, uint16_t ack, uint32_t now) {
  const size_t slot = ack % NET_CLIENT_SENT;
  if (c.rtt_valid && !sequence_newer(ack, c.newest_acked)) return;
  if (!c.sent_flag[slot] || c.sent_seq[slot] != ack) return;
  const float sample = static_cast<float>(now - c.sent_ms[slot]);
  c.rtt_ms = c.rtt_ms < 0.0f ? sample : c.rtt_ms + (sample - c.rtt_ms) * 0.1f;
  c.newest_acked = ack;
  c.rtt_valid = true;
}

void receive_data(NetClient& c, const uint8_t* bytes, size_t length, uint32_t now) {
  uint8_t plain[DATA_PAYLOAD_MAX];
  size_t plain_length = 0;
  uint64_t sequence = 0;
  // Packets that fail to open and packets that fail to decode are counted apart.
  if (!open_data(bytes, length, c.server_key.data(), plain, &plain_length, &sequence)) {
    c.unopened_packets += 1;
    return;
  }
  // Decoded aside: latest changes only when the snapshot is taken.
  static_assert(sizeof(Snapshot) < 64 * 1024, "a snapshot fits the stack");
  Snapshot snap;
  DataHeader header;
  if (!read_server_payload(plain, plain_length, &header, &snap)) {
    c.undecodable_packets += 1;
    return;
  }
  // The window check comes after decoding, so a packet that fails to decode does not use up its
  // sequence.
  if (!netacks_receive(c.acks, sequence)) return;
  c.last_receive_ms = now;
  sample_rtt(c, header.ack, now);
  net_client_take_snapshot(c, snap);
}

// Control bytes and DEL become spaces; bytes from 128 up are left alone.
void copy_action_text(char* out, const char* text) {
  size_t n = 0;
  if (text != nullptr) {
    while (n < NET_ACTION_TEXT_MAX && text[n] != '\0') {
      const unsigned char b = static_cast<unsigned char>(text[n]);
      out[n] = (b <= 32 || b == 127) ? ' ' : static_cast<char>(b);
      ++n;
    }
  }
  // Pads with zeros up to NET_ACTION_TEXT_MAX + 1 bytes. out must hold that many, and always ends
  // in NUL; longer text is cut.
  std::memset(out + n, 0, NET_ACTION_TEXT_MAX + 1 - n);
}

}  // namespace

// Resets the whole client except timeout_ms and commands_per_packet. The old keys are wiped before
// the reset overwrites them. It returns what the send of the first request returns, or 0 when the
// request cannot be written.
int net_client_connect(NetClient& c, const ConnectToken& token, uint8_t appearance, const uint8_t* client_random8,
                       uint32_t now, const NetClientSink& sink) {
  const uint32_t timeout = c.timeout_ms;
  const int32_t per_packet = c.commands_per_packet;
  secret_wipe(c.client_key.data(), c.client_key.size());
  secret_wipe(c.server_key.data(), c.server_key.size());
  c = NetClient{};
  c.timeout_ms = timeout;
  c.commands_per_packet = per_packet;
  c.request.appearance = appearance;
  c.request.token_value = token.value;
  c.request.token_expiry = token.expiry;
  c.request.token_id = token.token_id;
  c.request.token_nonce = token.token_nonce;
  // The stated length is capped at 100, while the memcpy below copies the full sealed array
  // regardless.
  c.request.sealed_length = token.sealed_length > 100 ? 100 : token.sealed_length;
  std::memcpy(c.request.sealed.data(), token.sealed.data(), c.request.sealed.size());
  c.request.tag = token.tag;
  c.client_key = token.client_key;
  c.server_key = token.server_key;
  if (client_random8 != nullptr) std::memcpy(c.client_random.data(), client_random8, c.client_random.size());
  c.state = NET_CLIENT_REQUESTING;
  // tries counts this first send, so NET_HANDSHAKE_TRIES includes it.
  c.tries = 1;
  c.now_ms = now;
  c.next_send_ms = now + NET_HANDSHAKE_RESEND_MS;
  c.last_receive_ms = now;
  return client_send_request(c, sink);
}

// In a handshake state, each timer expiry resends the current packet until NET_HANDSHAKE_TRIES
// sends have gone out; the next expiry then times out. A connected client times out after
// timeout_ms with nothing received.
void net_client_update(NetClient& c, uint32_t now, const NetClientSink& sink) {
  c.now_ms = now;
  if (c.state == NET_CLIENT_REQUESTING || c.state == NET_CLIENT_ANSWERING) {
    if (!time_reached(now, c.next_send_ms)) return;
    if (c.tries >= NET_HANDSHAKE_TRIES) {
      c.state = NET_CLIENT_TIMED_OUT;
      return;
    }
    c.tries += 1;
    c.next_send_ms = now + NET_HANDSHAKE_RESEND_MS;
    if (c.state == NET_CLIENT_REQUESTING) {
      client_send_request(c, sink);
    } else {
      send_response(c, sink);
    }
  } else if (c.state == NET_CLIENT_CONNECTED) {
    // The unsigned difference stays correct across a wrap of the millisecond clock.
    if (now - c.last_receive_ms > c.timeout_ms) c.state = NET_CLIENT_TIMED_OUT;
  }
}

void net_client_receive(NetClient& c, const uint8_t* bytes, size_t length, uint32_t now) {
  c.now_ms = now;
  c.packets_received += 1;
  PacketType type = PACKET_CONNECT_REQUEST;
  if (!read_packet_type(bytes, length, &type)) {
    c.undecodable_packets += 1;
    return;
  }
  switch (type) {
    case PACKET_CHALLENGE: {
      // A challenge is taken only while requesting. Zero tries and a send time of now make the
      // next update send the response at once.
      if (c.state != NET_CLIENT_REQUESTING) return;
      Challenge ch;
      if (!read_challenge(bytes, length, c.server_key.data(), &ch)) {
        c.unopened_packets += 1;
        return;
      }
      c.challenge = ch;
      c.state = NET_CLIENT_ANSWERING;
      c.challenged = true;
      c.tries = 0;
      c.next_send_ms = now;
      c.last_receive_ms = now;
      return;
    }
    case PACKET_CONNECT_ACCEPT: {
      // An accept is taken in either handshake state, so a server that accepts without challenging
      // still connects.
      if (c.state != NET_CLIENT_REQUESTING && c.state != NET_CLIENT_ANSWERING) return;
      ConnectAccept a;
      if (!read_connect_accept(bytes, length, c.server_key.data(), &a)) {
        c.unopened_packets += 1;
        return;
      }
      c.accept = a;
      c.state = NET_CLIENT_CONNECTED;
      c.last_receive_ms = now;
      return;
    }
    case PACKET_CONNECT_DENIED: {
      // A denial ends any handshake or timed-out state but is ignored when idle or already
      // connected.
      if (c.state == NET_CLIENT_IDLE || c.state == NET_CLIENT_CONNECTED) return;
      ConnectDenied d;
      if (!read_connect_denied(bytes, length, &d)) return;
      c.denied = d;
      c.state = NET_CLIENT_DENIED;
      return;
    }
    case PACKET_DATA:
      if (c.state == NET_CLIENT_CONNECTED) receive_data(c, bytes, length, now);
      return;
    case PACKET_DISCONNECT: {
      if (c.state != NET_CLIENT_CONNECTED) return;
      uint64_t sequence = 0;
      if (!read_disconnect(bytes, length, c.server_key.data(), &sequence)) {
        c.unopened_packets += 1;
        return;
      }
      // The disconnect must pass the ack window, so a duplicate or too-old copy does not end the
      // connection.
      if (netacks_receive(c.acks, sequence)) c.state = NET_CLIENT_DISCONNECTED;
      return;
    }
    default:
      c.undecodable_packets += 1;
      return;
  }
}

bool net_client_take_snapshot(NetClient& c, const Snapshot& s) {
  // Rejects any snapshot whose server_tick is not newer than the latest one taken, with the
  // comparison aware of wrap.
  if (c.has_snapshot && static_cast<int32_t>(s.server_tick - c.latest.server_tick) < 1) return false;
  uint8_t confirmed = 0;
  while (confirmed < c.action_count && !sequence_newer(c.actions[confirmed].seq, s.acked_action_seq)) ++confirmed;
  if (confirmed > 0) {
    for (uint8_t i = confirmed; i < c.action_count; ++i) c.actions[i - confirmed] = c.actions[i];
    c.action_count = static_cast<uint8_t>(c.action_count - confirmed);
  }
  for (uint8_t i = 0; i < s.message_count && i < NET_MESSAGES_MAX; ++i) {
    const NetMessage& m = s.messages[i];
    // Only the next message in sequence is taken; a repeat or a gap is skipped. When the ring is
    // full, the oldest message is dropped first.
    if (m.seq != static_cast<uint16_t>(c.last_message_seq + 1)) continue;
    c.last_message_seq = m.seq;
    if (c.message_count == NET_CLIENT_MESSAGES) {
      c.message_head = (c.message_head + 1) % NET_CLIENT_MESSAGES;
      c.message_count -= 1;
    }
    c.message_ring[(c.message_head + c.message_count) % NET_CLIENT_MESSAGES] = m;
    c.message_count += 1;
  }
  for (uint8_t i = 0; i < s.chat_count && i < NET_CHAT_MAX; ++i) {
    const NetChat& line = s.chat[i];
    // Chat ids must rise. A line at or below the last id is a repeat, and the ring drops its
    // oldest line when full.
    if (line.id <= c.last_chat_id) continue;
    c.last_chat_id = line.id;
    if (c.chat_count == NET_CLIENT_CHAT) {
      c.chat_head = (c.chat_head + 1) % NET_CLIENT_CHAT;
      c.chat_count -= 1;
    }
    c.chat_ring[(c.chat_head + c.chat_count) % NET_CLIENT_CHAT] = line;
    c.chat_count += 1;
  }
  c.latest = s;
  c.has_snapshot = true;
  c.fresh_snapshot = true;
  return true;
}

// Stores the command by tick, then bundles it with up to three earlier stored ones, oldest first,
// so a lost packet's commands arrive in the next. Queued actions ride along until the server
// confirms them.
void net_client_send_command(NetClient& c, const MoveInput& input, const NetClientSink& sink) {
  if (c.state != NET_CLIENT_CONNECTED) return;
  c.command_ring[input.tick % NET_CLIENT_COMMANDS] = input;
  if (!c.has_command) c.first_command_tick = input.tick;
  c.last_command_tick_sent = input.tick;
  c.has_command = true;

  ClientCommands out;
  // Clamped into 1..4: 0 → 1, 7 → 4.
  const int32_t n = c.commands_per_packet < 2 ? 1 : (c.commands_per_packet > 4 ? 4 : c.commands_per_packet);
  for (int32_t back = n - 1; back >= 0; --back) {
    const MoveInput* stored = net_client_command(c, input.tick - static_cast<uint32_t>(back));
    if (stored == nullptr) continue;
    out.commands[out.command_count++] = *stored;
  }
  out.last_message_seq = c.last_message_seq;
  out.last_chat_id = c.last_chat_id;
  size_t texts = 0;
  for (uint8_t i = 0; i < c.action_count; ++i) {
    const NetAction& a = c.actions[i];
    const size_t text = net_action_has_text(a.kind) ? strnlen(a.text, sizeof a.text) : 0;
    // The first action always goes whatever its text size, so one long text never blocks the
    // queue.
    if (i > 0 && texts + text > ACTION_TEXTS_MAX) break;
    texts += text;
    out.actions[out.action_count++] = a;
  }

  DataHeader header;
  header.sequence = netacks_next(c.acks);
  header.ack = netacks_ack(c.acks);
  header.ack_bits = c.acks.received_bits;
  // The send time is kept by sequence slot for sample_rtt. Only the low 16 bits are stored,
  // matching the acks.
  const size_t slot = header.sequence % NET_CLIENT_SENT;
  c.sent_seq[slot] = static_cast<uint16_t>(header.sequence);
  c.sent_ms[slot] = c.now_ms;
  c.sent_flag[slot] = true;
  const size_t length = write_client_data(c.send_buffer.data(), c.send_buffer.size(), header, out, c.client_key.data());
  if (length != 0) send_bytes(sink, c.send_buffer.data(), length);
}

const MoveInput* net_client_command(const NetClient& c, uint32_t tick) {
  // An empty slot reads as a command of tick 0: only ticks since the first
  // command was stored count, or a client starting at tick 1 would send a
  // command for tick 0 that nobody gave.
  if (!c.has_command || c.last_command_tick_sent - tick >= NET_CLIENT_COMMANDS ||
      static_cast<int32_t>(tick - c.first_command_tick) < 0) {
    return nullptr;
  }
  const MoveInput& stored = c.command_ring[tick % NET_CLIENT_COMMANDS];
  return stored.tick == tick ? &stored : nullptr;
}

// Returns false when the queue is full. Action seq wraps at 16 bits, which sequence_newer handles
// on confirmation.
bool net_client_action(NetClient& c, uint8_t kind, uint8_t arg, const char* text) {
  if (c.action_count >= CLIENT_ACTIONS_MAX) return false;
  NetAction& a = c.actions[c.action_count++];
  a.seq = c.action_seq;
  c.action_seq = static_cast<uint16_t>(c.action_seq + 1);
  a.kind = kind;
  a.arg = arg;
  copy_action_text(a.text, text);
  return true;
}

// Pops the oldest queued message.
bool net_client_take_message(NetClient& c, NetMessage* out) {
  if (c.message_count == 0) return false;
  *out = c.message_ring[c.message_head];
  c.message_head = (c.message_head + 1) % NET_CLIENT_MESSAGES;
  c.message_count -= 1;
  return true;
}

void net_client_disconnect(NetClient& c, const NetClientSink& sink) {
  if (c.state == NET_CLIENT_CONNECTED) {
    // The disconnect is sent three times, each with its own sequence, and none is acknowledged.
    for (int i = 0; i < 3; ++i) {
      const size_t n = write_disconnect(c.send_buffer.data(), c.send_buffer.size(), netacks_next(c.acks),
                                        c.client_key.data());
      if (n != 0) send_bytes(sink, c.send_buffer.data(), n);
    }
  }
  // The state is set and the keys wiped whatever the previous state was.
  c.state = NET_CLIENT_DISCONNECTED;
  secret_wipe(c.client_key.data(), c.client_key.size());
  secret_wipe(c.server_key.data(), c.server_key.size());
}

}  // namespace qm
