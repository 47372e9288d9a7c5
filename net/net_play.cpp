/*
 * Runs the client side of one online game over a non-blocking UDP socket. net_play_open_token and
 * net_play_open build a short-lived token and send the first connect request. net_play_pump then
 * feeds each datagram from the server's address into the NetClient and lets it resend or time out.
 * net_play_attach hooks the session's LocalServer so its actions and chat go out as reliable
 * actions on the connection. Text for the player reaches the console through say_online once a
 * CommandSystem is attached; before that it is dropped.
 */
#include "net/net_play.h"

#include <cstdio>
#include <cstring>

#include "core/command.h"
#include "core/cvar.h"
#include "net/crypto.h"
#include "server/local_server.h"

namespace qm {

// Any fixed 32 bytes do, as long as the game and the servers that take its
// own tokens agree.
const std::array<uint8_t, 32> OPEN_TOKEN_KEY = {
    0x51, 0x6d, 0x61, 0x72, 0x2d, 0x6f, 0x70, 0x65, 0x6e, 0x2d, 0x74, 0x6f, 0x6b, 0x65, 0x6e, 0x73,
    0x9c, 0x03, 0xe7, 0x44, 0x2a, 0xb1, 0x58, 0x0f, 0xd6, 0x71, 0x3e, 0xa9, 0x12, 0xc4, 0x8b, 0x65,
};

namespace {

// The 92 random bytes are split four ways: bytes 0..16 go to token_make as its first random input,
// 16..48 become the client key, 48..80 the server key, and the last 12 from byte 80 are
// token_make's final argument.
constexpr size_t OWN_TOKEN_RANDOM = 92;
constexpr const char* NO_RANDOM = "QM-NET-16 the system gave no random bytes: can't connect";

// For family 4 only the first 4 address bytes are compared; any other family compares the whole
// address_bytes array, so both sides must leave unused bytes equal.
bool play_same_sender(const NetAddress& a, const NetAddress& b) {
  if (a.family != b.family || a.port != b.port) return false;
  const size_t n = a.family == 4 ? 4 : a.address_bytes.size();
  return std::memcmp(a.address_bytes.data(), b.address_bytes.data(), n) == 0;
}

void say_queue_full(NetPlay& play) {
  char line[128];
  std::snprintf(line, sizeof line, "QM-NET-11 %d actions still on their way to the server: this one is dropped, try again",
                static_cast<int>(CLIENT_ACTIONS_MAX));
  say_online(play, line);
}

// Actions made while not connected are dropped without a word; a full action queue prints the
// QM-NET-11 line instead.
void online_action(void* context, uint8_t code, uint8_t argument) {
  auto& play = *static_cast<NetPlay*>(context);
  if (play.client.state != NET_CLIENT_CONNECTED) return;
  if (!net_client_action(play.client, code, argument, "")) say_queue_full(play);
}

int chat_send_online(void* context, const char* text, bool team_only) {
  auto& play = *static_cast<NetPlay*>(context);
  char cleaned[CHAT_TEXT_SIZE];
  // Cleaning comes before the state check, so an empty line is reported even while offline. A
  // non-empty line that can't be sent returns CHAT_LINK_NOT_SENT, and only a full queue prints a
  // message.
  if (!chat_clean(text == nullptr ? "" : text, &cleaned)) {
    say_online(play, CHAT_EMPTY_LINE);
    return CHAT_LINK_EMPTY;
  }
  if (play.client.state != NET_CLIENT_CONNECTED) return CHAT_LINK_NOT_SENT;
  if (!net_client_action(play.client, ACTION_CHAT, team_only ? 1 : 0, cleaned)) {
    say_queue_full(play);
    return CHAT_LINK_NOT_SENT;
  }
  return CHAT_LINK_SENT;
}

int chat_fetch_online(void* context, uint32_t after_id, std::span<ChatMessage> slots) {
  const auto& play = *static_cast<const NetPlay*>(context);
  const NetClient& c = play.client;
  if (c.chat_count == 0 || slots.empty()) return 0;
  size_t filled = 0;
  // Walks the ring from its oldest line (chat_head) over chat_count entries, skipping ids at or
  // below after_id, and stops when the slots are full, so the oldest unseen lines come first.
  for (uint32_t k = 0; k < c.chat_count && filled < slots.size(); ++k) {
    const NetChat& line = c.chat_ring[(c.chat_head + k) % NET_CLIENT_CHAT];
    if (line.id <= after_id) continue;
    ChatMessage& m = slots[filled++];
    m = ChatMessage{};
    m.seq = line.id;
    m.time_ms = 0;
    // The mirror knows the local player as 0.
    m.sender = line.sender == c.latest.player_id ? 0 : line.sender;
    m.team = static_cast<Team>(line.team);
    m.team_only = line.team_only ? 1 : 0;
    // strnlen bounds the read to the field even when the received name or text has no terminator;
    // snprintf then cuts it to fit the slot.
    std::snprintf(m.name, sizeof m.name, "%.*s", static_cast<int>(strnlen(line.name, sizeof line.name)), line.name);
    std::snprintf(m.text, sizeof m.text, "%.*s", static_cast<int>(strnlen(line.text, sizeof line.text)), line.text);
  }
  return static_cast<int>(filled);
}

Cvar* keep_cvar(CommandSystem& commands, const char* name) { return cvar_find(commands.cvars, name); }

}  // namespace

bool net_play_open_token(ConnectToken* token, const std::string& name, uint64_t now_seconds, std::string* error) {
  uint8_t random[OWN_TOKEN_RANDOM];
  if (!os_random(random, sizeof random)) {
    *error = NO_RANDOM;
    return false;
  }
  // Both the random bytes and the secrets are wiped whether or not token_make succeeded, before
  // the result is checked.
  TokenSecrets secrets;
  secrets.user_id = 0;
  const size_t n = name.size() < TOKEN_NAME_MAX ? name.size() : TOKEN_NAME_MAX;
  std::memcpy(secrets.name, name.data(), n);
  secrets.name[n] = '\0';
  std::memcpy(secrets.client_key.data(), random + 16, 32);
  std::memcpy(secrets.server_key.data(), random + 48, 32);
  secrets.rank = RANK_NONE;
  secrets.division = 0;
  const bool made = token_make(token, secrets, 0, now_seconds + 30, random, OPEN_TOKEN_KEY.data(), random + 80);
  secret_wipe(random, sizeof random);
  secret_wipe(&secrets, sizeof secrets);
  if (!made) {
    *error = "QM-NET-14 the name \"" + name + "\" can't go in a connect token";
    return false;
  }
  return true;
}

bool net_play_open(NetPlay& play, const std::string& address_text, const ConnectToken& token, uint8_t looks,
                   uint32_t now_ms, std::string* error) {
  if (!net_address_parse(address_text, NET_DEFAULT_PORT, &play.server_address)) {
    *error = "QM-NET-08 \"" + address_text + "\" isn't an address (a host or IPv4, then an optional :port)";
    return false;
  }
  // Binds any local port; udp_open fills error itself on failure.
  if (!udp_open(play.socket, "0.0.0.0", 0, error)) return false;
  // The sink must be set before net_client_connect, which sends the first request through it to
  // socket_send.
  play.sink = NetClientSink{&play, socket_send};
  play.sent_looks = looks;
  uint8_t random8[8];
  // The socket opened just above is closed on this path, so a failed open leaves nothing open.
  if (!os_random(random8, sizeof random8)) {
    udp_close(play.socket);
    *error = NO_RANDOM;
    return false;
  }
  net_client_connect(play.client, token, looks, random8, now_ms, play.sink);
  return true;
}

int socket_send(void* context, const uint8_t* bytes, size_t size) {
  auto& play = *static_cast<NetPlay*>(context);
  std::string dropped;
  // Reports the whole size on success and 0 on any failure; the drop reason is discarded.
  return udp_send(play.socket, play.server_address, bytes, size, &dropped) ? static_cast<int>(size) : 0;
}

void net_play_pump(NetPlay& play, uint32_t now_ms) {
  uint8_t buffer[NET_PLAY_RECEIVE_BUFFER];
  std::string error;
  bool failed = false;
  for (int i = 0; i < NET_PLAY_PUMP_READS && udp_is_open(play.socket); ++i) {
    NetAddress from;
    const int n = udp_receive(play.socket, &from, buffer, sizeof buffer, &error);
    // 0 means nothing more is waiting; a negative count is a receive error and ends this pump's
    // reading.
    if (n == 0) break;
    if (n < 0) {
      failed = true;
      break;
    }
    // Datagrams from any other address are counted for the handshake report and never reach the
    // client.
    if (!play_same_sender(from, play.server_address)) {
      play.foreign_packets += 1;
      continue;
    }
    net_client_receive(play.client, buffer, static_cast<size_t>(n), now_ms);
  }
  // A receive error is kept only while not connected, since only the handshake report shows it.
  if (failed && play.client.state != NET_CLIENT_CONNECTED) play.socket_error = error;
  // Runs even after a receive error, so the handshake's resends and time-outs still advance.
  net_client_update(play.client, now_ms, play.sink);
}

std::string net_play_handshake_report(const NetPlay& play) {
  const NetClient& c = play.client;
  std::string out;
  // Checked from furthest along to least: a challenge that came, then answers that didn't open,
  // then other packets, then silence. For example one unopened answer gives "QM-NET-01 1 answer
  // came…".
  if (c.challenged) {
    out = "its challenge came, its accept never did (the server refused the answer: its log says why, QM-NET-01/09)";
  } else if (c.unopened_packets != 0) {
    out = "QM-NET-01 " + std::to_string(c.unopened_packets) + (c.unopened_packets == 1 ? " answer" : " answers") +
          " came that didn't open with this connect's keys (another server on that address, or packets changed on "
          "the way)";
  } else if (c.packets_received != 0) {
    out = "QM-NET-07 " + std::to_string(c.packets_received) + " packets came that weren't a Quellmar server's answer";
  } else {
    out = "nothing came back from it (it refused the token, QM-NET-02 in its log, or isn't running on that port)";
  }
  if (play.foreign_packets != 0) {
    out += "; " + std::to_string(play.foreign_packets) + " packets came from other addresses (ignored)";
  }
  if (!play.socket_error.empty()) out += "; the socket said: " + play.socket_error;
  return out;
}

void net_play_attach(NetPlay& play, LocalServer& server) {
  // The cvar pointers stay null when the server has no CommandSystem.
  play.commands = server.commands;
  if (play.commands != nullptr) {
    play.troll_character_cvar = keep_cvar(*play.commands, "cl_character_troll");
    play.hunter_character_cvar = keep_cvar(*play.commands, "cl_character_hunter");
    play.righthand_cvar = keep_cvar(*play.commands, "cl_righthand");
    play.thirdperson_cvar = keep_cvar(*play.commands, "cl_thirdperson");
    play.camera_distance_cvar = keep_cvar(*play.commands, "cam_idealdist");
  }
  // From here the server's action calls reach online_action with this NetPlay as context.
  server.action_hook_context = &play;
  server.action_hook = online_action;
  play.name_cvar = server.name_cvar;
  // Records the name cvar's change count at attach time as the baseline.
  play.name_changes = play.name_cvar != nullptr ? static_cast<int32_t>(play.name_cvar->changes) : 0;
}

ChatLink net_play_chat_link(NetPlay& play) { return ChatLink{&play, chat_send_online, chat_fetch_online}; }

bool net_play_action(NetPlay& play, uint8_t kind, uint8_t arg, const char* text) {
  if (play.client.state != NET_CLIENT_CONNECTED) return false;
  if (net_client_action(play.client, kind, arg, text)) return true;
  say_queue_full(play);
  return false;
}

void net_play_close(NetPlay& play) {
  // The disconnect goes out through the sink, which writes to the socket, so the socket is closed
  // only afterwards.
  net_client_disconnect(play.client, play.sink);
  udp_close(play.socket);
}

void say_online(NetPlay& play, const std::string& text) {
  if (play.commands != nullptr) console_print(*play.commands, text);
}

}  // namespace qm
