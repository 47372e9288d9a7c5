/*
 * Runs a LocalServer behind a loopback UDP socket so that tests can connect real clients to it. A
 * client slot moves from free (phase 0) to challenged (1) when a connect request carries a token
 * that opens. It moves to in game (2) once its challenge response proves the token's client key,
 * which adds a remote player to the server. Each test_server_step drains packets, drops silent
 * clients, applies one queued move per client, ticks the server and the frame world, queues jump
 * and text messages, and sends every client a snapshot. test_server_start must come first;
 * test_server_run steps on a thread until test_server_stop.
 */
#include "tests/test_game_server.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "core/angles.h"
#include "net/client_payload.h"
#include "net/connect_token.h"
#include "net/crypto.h"
#include "net/movie_snapshot.h"
#include "net/server_info.h"
#include "net/server_payload.h"
#include "server/freeze_time.h"
#include "server/match_flow.h"
#include "server/participants.h"
#include "server/remote_players.h"
#include "server/server_tick.h"

namespace qm {

namespace {

// Length of the random challenge that each new client must echo back in its response.
constexpr size_t CHALLENGE_BYTES = 64;
// Caps the packets drained in one step, so a steady stream of traffic cannot keep a step from
// reaching the tick.
constexpr int READS_PER_STEP = 4096;

bool same_address(const NetAddress& a, const NetAddress& b) {
  return a.family == b.family && a.port == b.port && a.address_bytes == b.address_bytes;
}

// A zero length sends nothing, so a writer that returned 0 leaves the peer without a reply; the
// send's error text is discarded.
void send_to(TestGameServer& host, const NetAddress& to, const uint8_t* bytes, size_t n) {
  std::string err;
  if (n != 0) udp_send(host.socket, to, bytes, n, &err);
}

// Only occupied slots match, so a freed slot that still holds an old address is never found by
// address.
TestServerClient* client_at(TestGameServer& host, const NetAddress& from) {
  for (TestServerClient& c : host.clients) {
    if (c.phase != 0 && same_address(c.address, from)) return &c;
  }
  return nullptr;
}

// A client's challenge bytes stay the same across resends; each sending draws 8 fresh random bytes
// and is written with that client's server key.
void send_challenge(TestGameServer& host, TestServerClient& c) {
  uint8_t packet[TEST_SERVER_PACKET];
  uint8_t random8[8];
  os_random(random8, sizeof random8);
  send_to(host, c.address, packet,
          write_challenge(packet, sizeof packet, c.challenge, c.server_key.data(), random8));
}

// The slot sent is the client's index in host.clients.
void send_accept(TestGameServer& host, TestServerClient& c) {
  ConnectAccept accept;
  accept.slot = static_cast<uint8_t>(&c - host.clients.data());
  std::snprintf(accept.map, sizeof accept.map, "%s", host.map_name.c_str());
  uint8_t packet[TEST_SERVER_PACKET];
  uint8_t random8[8];
  os_random(random8, sizeof random8);
  send_to(host, c.address, packet, write_connect_accept(packet, sizeof packet, accept, c.server_key.data(), random8));
}

// The denial is written without any key, since it may go to an address that holds no slot.
void send_denial(TestGameServer& host, const NetAddress& to, uint8_t reason) {
  ConnectDenied d;
  d.reason = reason;
  uint8_t packet[64];
  send_to(host, to, packet, write_connect_denied(packet, sizeof packet, d));
}

// Resets every field of the slot to its default except the four history vectors, which carry over.
// What was applied, missed, received and acted on therefore survives a reconnect into the same
// slot.
void forget(TestServerClient& c) {
  TestServerClient fresh;
  fresh.applied = std::move(c.applied);
  fresh.missed_ticks = std::move(c.missed_ticks);
  fresh.received = std::move(c.received);
  fresh.actions_done = std::move(c.actions_done);
  c = std::move(fresh);
}

// Wrong protocol or movement versions get DENY_VERSION; a token that does not open is logged and
// gets no reply. A request from a client still challenged resends the same challenge. A new
// address takes the first free slot, filled from the token's secrets, or gets DENY_FULL when no
// slot is free.
void take_request(TestGameServer& host, const NetAddress& from, const uint8_t* bytes, size_t n) {
  ConnectRequest req;
  if (!read_connect_request(bytes, n, &req)) return;
  if (req.protocol != PROTOCOL_VERSION || req.movement != MOVEMENT_VERSION) {
    send_denial(host, from, DENY_VERSION);
    return;
  }
  TokenSecrets secrets;
  if (!token_open(req.token_value, req.token_expiry, req.token_id.data(), req.token_nonce.data(), req.sealed.data(),
                  req.sealed_length, req.tag.data(), host.token_key.data(), &secrets)) {
    host.log.push_back("QM-NET-02 test server: the connect token from " + net_address_text(from) + " does not open");
    return;
  }
  TestServerClient* c = client_at(host, from);
  if (c != nullptr && c->phase == 2) return;  // a stale request of a client already in
  if (c == nullptr) {
    for (TestServerClient& free_one : host.clients) {
      if (free_one.phase == 0) {
        c = &free_one;
        break;
      }
    }
    if (c == nullptr) {
      send_denial(host, from, DENY_FULL);
      return;
    }
    forget(*c);
    c->phase = 1;
    c->address = from;
    c->client_key = secrets.client_key;
    c->server_key = secrets.server_key;
    c->appearance = req.appearance;
    std::snprintf(c->name, sizeof c->name, "%s", secrets.name);
    c->token_value = req.token_value;
    c->rank = secrets.rank;
    c->division = secrets.division;
    c->challenge.length = CHALLENGE_BYTES;
    os_random(c->challenge.bytes.data(), CHALLENGE_BYTES);
    c->last_heard_ms = host.now_ms;
  }
  send_challenge(host, *c);
}

// A response counts only if it comes from a known address, echoes the stored challenge byte for
// byte at the same length, and proves the client key from the token. The first good one adds the
// remote player; a later one just resends the accept, so a lost accept can be recovered.
void take_response(TestGameServer& host, const NetAddress& from, const uint8_t* bytes, size_t n) {
  TestServerClient* c = client_at(host, from);
  if (c == nullptr) return;
  ChallengeResponse res;
  if (!read_challenge_response(bytes, n, &res) || res.length != c->challenge.length ||
      std::memcmp(res.challenge.data(), c->challenge.bytes.data(), res.length) != 0 ||
      !challenge_response_proven(res, c->client_key.data())) {
    host.log.push_back("QM-NET-01 test server: the challenge response from " + net_address_text(from) +
                       " does not prove the token's key");
    return;
  }
  if (c->phase == 1) {
    std::string err;
    const uint32_t id = local_server_add_remote(*host.server, c->name, c->appearance, &err, 0, 0, 0);
    // An id of 0 means the server refused the player, so the client is denied as full and its slot
    // is reset.
    if (id == 0) {
      host.log.push_back(err);
      send_denial(host, from, DENY_FULL);
      forget(*c);
      return;
    }
    c->player_id = id;
    c->phase = 2;
    // Rank and division come from the token's secrets, not from the request.
    if (ServerBot* b = local_server_find(*host.server, id); b != nullptr) {
      b->rank = c->rank;
      b->division = c->division;
    }
  }
  c->last_heard_ms = host.now_ms;
  send_accept(host, *c);
}

// Actions from a client whose player is gone are dropped without being recorded. Chat goes to the
// host's chat with bit 0 of arg as its last flag; every other kind goes to the server as a remote
// action.
void apply_action(TestGameServer& host, TestServerClient& c, const NetAction& a) {
  ServerBot* b = local_server_find(*host.server, c.player_id);
  if (b == nullptr) return;
  if (a.kind == ACTION_CHAT) {
    chat_send(host.chat, chat_vars_from_cvars(host.commands.cvars), host.now_ms, b->id, b->team, b->name, a.text,
              (a.arg & 1) != 0);
  } else {
    local_server_remote_action(*host.server, *b, a.kind, a.arg, a.text);
  }
  c.actions_done.push_back(a.seq);
}

// Packets that fail to open with the client key, or whose sequence netacks_receive refuses, change
// nothing, not even the silence timer.
void take_data(TestGameServer& host, TestServerClient& c, const uint8_t* bytes, size_t n) {
  DataHeader header;
  ClientCommands cmds;
  if (!read_client_data(bytes, n, c.client_key.data(), &header, &cmds)) return;
  if (!netacks_receive(c.acks, header.sequence)) return;
  c.last_heard_ms = host.now_ms;
  uint32_t dropped = 0;
  while (dropped < c.message_count && !sequence_newer(c.messages[dropped].seq, cmds.last_message_seq)) ++dropped;
  if (dropped > 0) {
    std::move(c.messages.begin() + dropped, c.messages.begin() + c.message_count, c.messages.begin());
    c.message_count -= dropped;
  }
  c.acked_chat = std::max(c.acked_chat, cmds.last_chat_id);
  for (uint8_t i = 0; i < cmds.command_count; ++i) {
    const MoveInput& in = cmds.commands[i];
    // A tick already seen is skipped, so commands repeated across several packets are taken once;
    // received keeps every tick ever seen.
    if (std::find(c.received.begin(), c.received.end(), in.tick) != c.received.end()) continue;
    c.received.push_back(in.tick);
    // The signed difference keeps the check right across tick wraparound: with applied_tick 10,
    // ticks 10 and 9 count as late while 11 is kept.
    if (c.has_applied && static_cast<int32_t>(in.tick - c.applied_tick) <= 0) {
      c.late_commands += 1;
      continue;
    }
    // pending is a ring indexed by tick, so a tick TEST_SERVER_PENDING later lands in the same
    // slot and overwrites it.
    const size_t slot = in.tick % TEST_SERVER_PENDING;
    c.pending[slot] = in;
    c.pending_used[slot] = 1;
  }
  // Actions apply strictly in sequence: only the one right after action_seq runs, so a gap holds
  // back later ones until the missing action arrives again.
  for (uint8_t i = 0; i < cmds.action_count; ++i) {
    const NetAction& a = cmds.actions[i];
    if (a.seq != static_cast<uint16_t>(c.action_seq + 1)) continue;  // done already
    c.action_seq = a.seq;
    apply_action(host, c, a);
  }
}

void wipe_keys(TestServerClient& c) {
  secret_wipe(c.client_key.data(), c.client_key.size());
  secret_wipe(c.server_key.data(), c.server_key.size());
}

// Only an in-game client owns a server player. Setting phase 0 alone frees the slot; its other
// fields are reset by forget when a new request takes it.
void remove_client(TestGameServer& host, TestServerClient& c, const char* why) {
  if (c.phase == 2) local_server_remove_remote(*host.server, c.player_id);
  host.log.push_back(std::string("test server: ") + net_address_text(c.address) + " " + why);
  wipe_keys(c);
  c.phase = 0;
}

// Humans are the remote players; the host's own local player is no one's.
void answer_info(TestGameServer& host, const NetAddress& from, const uint8_t* bytes, size_t length) {
  ServerInfo info;
  if (!read_info_request(bytes, length, &info.nonce)) return;
  host.info_requests += 1;
  info.protocol = host.info_protocol;
  info.movement = host.info_movement;
  uint32_t humans = 0;
  uint32_t bots = 0;
  // Remote bots count as humans and all others as bots.
  for (const ServerBot& b : host.server->bots) (b.remote != 0 ? humans : bots) += 1;
  info.humans = static_cast<uint8_t>(std::min<uint32_t>(humans, 255));
  // Bots are capped at what 255 leaves after the humans, so the two never add up past one byte.
  info.bots = static_cast<uint8_t>(std::min<uint32_t>(bots, 255 - info.humans));
  const uint32_t limit = static_cast<uint32_t>(std::max(local_server_player_limit(*host.server), 0));
  // max_players is at least the number present: a limit of 8 with 10 players reports 10, and a
  // negative limit counts as 0.
  info.max_players = static_cast<uint8_t>(std::min<uint32_t>(std::max(limit, humans + bots), 255));
  std::snprintf(info.name, sizeof info.name, "%s", host.info_name.c_str());
  std::snprintf(info.map, sizeof info.map, "%s", host.map_name.c_str());
  // Never more bytes back than came in.
  uint8_t answer[SERVER_INFO_MAX];
  send_to(host, from, answer, write_server_info(answer, std::min(length, sizeof answer), info));
}

// Reads until the socket has nothing left or READS_PER_STEP is reached. Info, connect and
// challenge packets are taken from any address; data and disconnects only from an in-game client
// at that address, and anything else is dropped.
void receive_all(TestGameServer& host) {
  uint8_t buf[1500];
  for (int i = 0; i < READS_PER_STEP; ++i) {
    NetAddress from;
    std::string err;
    const int n = udp_receive(host.socket, &from, buf, sizeof buf, &err);
    if (n <= 0) return;
    PacketType type = PACKET_CONNECT_REQUEST;
    if (!read_packet_type(buf, static_cast<size_t>(n), &type)) continue;
    const size_t len = static_cast<size_t>(n);
    if (type == PACKET_INFO_REQUEST) {
      answer_info(host, from, buf, len);
    } else if (type == PACKET_CONNECT_REQUEST) {
      take_request(host, from, buf, len);
    } else if (type == PACKET_CHALLENGE_RESPONSE) {
      take_response(host, from, buf, len);
    } else if (TestServerClient* c = client_at(host, from); c != nullptr && c->phase == 2) {
      if (type == PACKET_DATA) {
        take_data(host, *c, buf, len);
      } else if (type == PACKET_DISCONNECT) {
        uint64_t seq = 0;
        // A disconnect must open with the client key before the client is removed.
        if (read_disconnect(buf, len, c->client_key.data(), &seq)) remove_client(host, *c, "said goodbye");
      }
    }
  }
}

// The oldest waiting command after the newest applied, or the last one held still.
void apply_command(TestGameServer& host, TestServerClient& c) {
  ServerBot* b = local_server_find(*host.server, c.player_id);
  if (b == nullptr) return;
  // With applied_tick 10 and ticks 11 and 13 waiting, 11 has distance 1 and goes now; 13 goes on
  // the next step and, being two ahead, logs a missed tick.
  int best = -1;
  uint32_t best_ahead = 0;
  for (int slot = 0; slot < TEST_SERVER_PENDING; ++slot) {
    if (!c.pending_used[static_cast<size_t>(slot)]) continue;
    const uint32_t ahead = c.pending[static_cast<size_t>(slot)].tick - c.applied_tick;
    if (best < 0 || ahead < best_ahead) {
      best = slot;
      best_ahead = ahead;
    }
  }
  // No command is waiting, so this tick is logged as missed.
  if (best < 0) {
    b->input = move_input_frozen(c.last_command);
    c.missed_ticks.push_back(host.server->tick);
    return;
  }
  const MoveInput in = c.pending[static_cast<size_t>(best)];
  // Any step past the next tick in order is logged as missed, at the server tick where it was
  // applied.
  if (c.has_applied && in.tick - c.applied_tick != 1) c.missed_ticks.push_back(host.server->tick);
  c.pending_used[static_cast<size_t>(best)] = 0;
  b->input = in;
  c.last_command = in;
  c.applied_tick = in.tick;
  c.has_applied = true;
  c.applied.push_back(in.tick);
}

// The queue has fixed room, and when it is full the oldest message is dropped unacked to make
// space. Each message gets the next message_seq, which the client acks in its data.
void queue_message(TestServerClient& c, const NetMessage& m) {
  if (c.message_count == TEST_SERVER_MESSAGES) {
    std::move(c.messages.begin() + 1, c.messages.end(), c.messages.begin());
    c.message_count -= 1;
  }
  c.messages[c.message_count] = m;
  c.messages[c.message_count].seq = ++c.message_seq;
  c.message_count += 1;
}

// Builds into host.snapshot, one buffer reused for each client in turn, then writes it fitted to
// the packet under the client's server key. The header carries the next send sequence and what has
// been received from the client.
void send_snapshot(TestGameServer& host, TestServerClient& c) {
  test_server_snapshot(host, c, *host.snapshot);
  DataHeader header;
  header.sequence = netacks_next(c.acks);
  header.ack = netacks_ack(c.acks);
  header.ack_bits = c.acks.received_bits;
  uint8_t packet[TEST_SERVER_PACKET];
  int written = 0;
  const size_t n = write_server_data_fitted(packet, sizeof packet, header, *host.snapshot, 0, c.server_key.data(),
                                            &written);
  c.bytes_sent += n;
  send_to(host, c.address, packet, n);
}

}  // namespace

// The chat cvars are registered after the server starts. started is set before the socket opens,
// so a failed open still lets test_server_stop stop the server. Port 0 lets the system choose, and
// the chosen port is read back.
bool test_server_start(TestGameServer& host, std::string_view map_text, std::string_view map_name,
                       const std::array<uint8_t, 32>& token_key, std::string* error) {
  command_system_init(host.commands);
  if (!local_server_start(*host.server, host.commands, map_text, error)) return false;
  chat_register_cvars(host.commands.cvars);
  host.started = true;
  host.map_name = std::string(map_name);
  host.token_key = token_key;
  if (!udp_open(host.socket, "127.0.0.1", 0, error)) return false;
  host.port = udp_local_port(host.socket);
  return true;
}

// now_ms is stored first because the packet handlers stamp clients with it. Commands are set on
// the bots before local_server_tick so that they act on this tick; the host's own player gets an
// idle input for the current tick.
void test_server_step(TestGameServer& host, uint32_t now_ms) {
  host.now_ms = now_ms;
  LocalServer& s = *host.server;
  receive_all(host);
  for (TestServerClient& c : host.clients) {
    // Unsigned subtraction keeps the silence check right across the millisecond counter wrapping.
    if (c.phase != 0 && now_ms - c.last_heard_ms > host.silence_ms) remove_client(host, c, "fell silent");
  }
  for (TestServerClient& c : host.clients) {
    if (c.phase == 2) apply_command(host, c);
  }
  chat_prune(host.chat, chat_vars_from_cvars(host.commands.cvars), now_ms);
  MoveInput idle;
  idle.tick = s.tick;
  const ServerTickResult r = local_server_tick(s, idle);
  (void)r;
  frame_world_tick(*host.world, s, nullptr);
  for (TestServerClient& c : host.clients) {
    if (c.phase != 2) continue;
    ServerBot* b = local_server_find(s, c.player_id);
    if (b == nullptr) continue;
    const JumpTickOutput& j = b->jump_output;
    if (j.has_result) {
      // Every jump result is queued to its own client, but it reaches the frame world only at tier
      // 2 or above, or when heard_by_all is set.
      if (j.tier >= 2 || j.heard_by_all) frame_world_jump(*host.world, static_cast<uint16_t>(b->id), j, s.tick);
      NetMessage m;
      m.kind = NET_MESSAGE_JUMP;
      net_message_set_jump(m, j);
      queue_message(c, m);
    }
    // A bot's pending text goes to its client once, with its buy feedback kind, and is then
    // cleared.
    if (!b->message.empty()) {
      test_server_say(host, c.player_id, b->message, b->buy_feedback);
      b->message.clear();
      b->buy_feedback = 0;
    }
  }
  // Snapshots go out last, so they show this step's tick and messages.
  for (TestServerClient& c : host.clients) {
    if (c.phase == 2) send_snapshot(host, c);
  }
}

// The thread steps on a 10 ms grid counted from its start with sleep_until, so a slow step does
// not push later ones back; now_ms is milliseconds since the run began. While paused, steps are
// skipped but time goes on. host is captured by reference and must outlive the thread, so call
// test_server_stop first.
void test_server_run(TestGameServer& host) {
  host.running.store(true);
  host.thread = std::thread([&host] {
    const auto start = std::chrono::steady_clock::now();
    auto next = start;
    while (host.running.load()) {
      const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
      if (!host.paused.load()) test_server_step(host, static_cast<uint32_t>(ms.count()));
      next += std::chrono::milliseconds(10);
      std::this_thread::sleep_until(next);
    }
  });
}

// The thread is joined before anything else, so no step runs during teardown. Each in-game client
// gets three disconnects, written with its server key, since any one UDP packet may be lost.
void test_server_stop(TestGameServer& host) {
  host.running.store(false);
  if (host.thread.joinable()) host.thread.join();
  for (TestServerClient& c : host.clients) {
    if (c.phase != 2) continue;
    uint8_t packet[64];
    for (int i = 0; i < 3; ++i) {
      send_to(host, c.address, packet,
              write_disconnect(packet, sizeof packet, netacks_next(c.acks), c.server_key.data()));
    }
  }
  if (host.started) local_server_stop(*host.server);
  host.started = false;
  udp_close(host.socket);
}

TestServerClient* test_server_client(TestGameServer& host, uint32_t player_id) {
  for (TestServerClient& c : host.clients) {
    if (c.phase == 2 && c.player_id == player_id) return &c;
  }
  return nullptr;
}

// text_kind above 2 becomes 2, and longer text is cut at NET_MESSAGE_TEXT_MAX bytes; players with
// no in-game client are ignored.
void test_server_say(TestGameServer& host, uint32_t player_id, std::string_view text, uint8_t text_kind) {
  TestServerClient* c = test_server_client(host, player_id);
  if (c == nullptr) return;
  NetMessage m;
  m.kind = NET_MESSAGE_TEXT;
  m.text_kind = text_kind > 2 ? 2 : text_kind;
  const size_t n = std::min(text.size(), static_cast<size_t>(NET_MESSAGE_TEXT_MAX));
  std::memcpy(m.text, text.data(), n);
  queue_message(*c, m);
}

void test_server_message(TestGameServer& host, uint32_t player_id, const NetMessage& message) {
  if (TestServerClient* c = test_server_client(host, player_id); c != nullptr) queue_message(*c, message);
}

// The snapshot is reset first, so when the player is gone it carries only the two tick fields.
void test_server_snapshot(TestGameServer& host, TestServerClient& c, Snapshot& s) {
  const LocalServer& server = *host.server;
  const uint32_t now = server.tick;
  s = Snapshot{};
  s.server_tick = now;
  s.last_command_tick = c.applied_tick;
  const ServerBot* b = local_server_find(server, c.player_id);
  if (b == nullptr) return;
  s.player_id = static_cast<uint16_t>(b->id);
  s.team = b->team;
  s.alive = b->vitals.dead == 0;
  s.hp = clamp_u8(b->vitals.hp);
  s.freeze_ticks = static_cast<uint16_t>(
      std::min<uint32_t>(ticks_of(local_server_freeze_left(server, b->team, b->spawn_tick)), 65535));
  // slow_until minus now is read as signed, so a time already past gives 0: with now at 100,
  // slow_until 105 gives 5 and 90 gives 0.
  const uint32_t slow = b->hands.slow_until - now;
  s.slow_ticks = static_cast<int32_t>(slow) > 0 ? static_cast<uint16_t>(std::min<uint32_t>(slow, 65535)) : 0;
  s.slow_on_landing = b->hands.slow_on_landing != 0;
  s.spawn_age = static_cast<uint16_t>(std::min<uint32_t>(now - b->spawn_tick, 0xFFFE));
  s.sitting_out = (b->no_pay & 1) != 0;
  s.place_serial = b->lives;
  s.place_yaw = quantize_angle(b->view.yaw);
  s.move = b->move;
  s.acked_action_seq = c.action_seq;
  for (size_t i = 0; i < s.item_counts.size(); ++i) s.item_counts[i] = b->inventory.count[i];
  s.selected_item = std::min<uint8_t>(b->inventory.selected, 7);
  s.previous_item = std::min<uint8_t>(b->inventory.previous, 7);
  s.money = static_cast<uint16_t>(std::clamp<int32_t>(b->inventory.money, 0, 65535));
  s.hands = net_hands(b->hands, b->dance_count, now);
  s.max_hp = clamp_u8(b->vitals.max_hp);
  s.breath_ticks = static_cast<uint16_t>(std::min<uint32_t>(b->breath.under_ticks, 65535));
  s.death_cause = std::min<uint8_t>(b->vitals.cause, 7);
  s.death_variant = std::min<uint8_t>(b->vitals.death_variant, 3);
  s.death_age = b->vitals.dead ? age_u8(now, b->vitals.death_tick) : 0;
  s.stats = net_stats(b->stats);

  // Queued messages go out from the front, oldest unacked first, up to NET_MESSAGES_MAX; they stay
  // queued until acked.
  s.message_count = static_cast<uint8_t>(std::min<uint32_t>(c.message_count, NET_MESSAGES_MAX));
  for (size_t i = 0; i < s.message_count; ++i) s.messages[i] = c.messages[i];
  ChatMessage lines[CHAT_LINES];
  // Chat lines are fetched from the client's acked id with the player's team, and at most
  // NET_CHAT_MAX of them are sent.
  const int got = chat_fetch(host.chat, c.acked_chat, b->team, lines);
  s.chat_count = static_cast<uint8_t>(std::min(got, NET_CHAT_MAX));
  for (size_t i = 0; i < s.chat_count; ++i) {
    NetChat& o = s.chat[i];
    o.id = lines[i].seq;
    o.sender = static_cast<uint16_t>(lines[i].sender);
    o.team = lines[i].team;
    o.team_only = lines[i].team_only != 0;
    copy_name(o.name, sizeof o.name, lines[i].name);
    copy_name(o.text, sizeof o.text, lines[i].text);
  }

  add_round(server, s);
  s.player_count = 0;
  for (const ServerBot& other : server.bots) {
    if (s.player_count >= NET_PLAYERS_MAX) break;
    // The list leaves out the player itself, members with no_pay bit 0 set and those the server
    // reports hidden, and it stops at NET_PLAYERS_MAX.
    if (other.id == b->id || (other.no_pay & 1) != 0 || local_server_bot_hidden(server, other)) continue;
    s.players[s.player_count++] = net_player(other, *host.world, now, 0, false);
  }
  add_scores(server, c.score_cursor, s, false);
  add_item_world(server, b->move.origin, s);
  add_deaths(server, s, 0);
  add_survive(server, *host.world, s, 0);
  add_jump_calls(*host.world, now, static_cast<uint16_t>(b->id), s);
}

}  // namespace qm
