// Online play: the client side of one online game. A NetPlay owns the
// connection, its UDP socket and the server's address, and everything the
// client keeps between snapshots to show the server's world in the session's
// LocalServer, which then mirrors the server instead of simulating.
//
//   auto play = std::make_unique<NetPlay>();              // large: on the heap, never copied
//   ConnectToken token;
//   std::string err;
//   if (!net_play_open_token(&token, name, now_s, &err) ||
//       !net_play_open(*play, "127.0.0.1:27100", token, looks, now_ms, &err)) say(err);
//   each frame: net_play_pump(*play, now_ms);             // state 3: connected
//   on state 5: say(net_play_handshake_report(*play));
//   net_play_attach(*play, mirror);                        // the session's server
//   ChatLink chat = net_play_chat_link(*play);
//   net_play_close(*play);
//
// Main thread only; the socket never blocks.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "net/connect_token.h"
#include "net/net_client.h"
#include "net/snapshot.h"
#include "net/udp_socket.h"
#include "server/chat_store.h"
#include "sim/brush.h"
#include "sim/items.h"
#include "sim/jumpstats.h"

namespace qm {

struct CommandSystem;
struct Cvar;
struct LocalServer;

// The key a server running sv_open 1 opens the game's own tokens with.
extern const std::array<uint8_t, 32> OPEN_TOKEN_KEY;

constexpr int NET_PLAY_HISTORY = 32;
constexpr int NET_PLAY_ROWS = 64;
constexpr int NET_PLAY_HANDS = 256;  // by the low 8 bits of the player id
constexpr int NET_PLAY_TRACKS = 64;
constexpr int NET_PLAY_TRACK_EVENTS = 32;
constexpr int NET_PLAY_SOUNDS = 32;
constexpr int NET_PLAY_TEXT_NOTES = 16;
constexpr int NET_PLAY_JUMPS = 4;
// Datagrams one pump reads at most: a flooding peer cannot hold the frame in it.
constexpr int NET_PLAY_PUMP_READS = 1024;
constexpr size_t NET_PLAY_RECEIVE_BUFFER = 1201;  // one byte past the largest packet

struct BodyFrame {
  uint32_t server_tick = 0;
  uint8_t player_count = 0;
  std::array<NetPlayer, NET_PLAYERS_MAX> players{};
};

struct RowMemory {
  uint16_t id = 0;
  char name[NET_NAME_MAX + 1] = {};  // empty: a free entry
  PlayerStats stats;
  uint8_t team = 0;
  uint8_t alive = 0;
  uint32_t last_seen_tick = 0;
  uint8_t rank = 255;
  uint8_t division = 0;
};

struct HandsMemory {
  bool present = false;
  uint16_t id = 0;
  NetHands hands;
  uint32_t tick = 0;  // the server tick they came with
};

struct TrackEvent {
  uint32_t tick = 0;
  uint8_t kind = 0;
  float value = 0.0f;
};

struct EventTrack {
  uint16_t id = 0;
  bool in_use = false;
  uint32_t last_tick = 0;  // the newest server tick merged
  std::array<TrackEvent, NET_PLAY_TRACK_EVENTS> ring{};
  uint32_t start = 0;
  uint32_t count = 0;
};

struct HeardSound {
  uint32_t tick = 0;
  uint8_t kind = 0;
  uint8_t source = 0;
  uint8_t voice = 0;
  std::array<float, 3> origin{};  // world units
};

struct TextNote {
  std::string text;
  uint8_t text_kind = 0;
};

struct CalledJump {
  JumpTickOutput report;  // has_result set, takeoff values -1
  std::string name;       // the jumper's
};

struct RankedResult {
  uint8_t ranked_tag = 0;
  uint32_t qrp_before = 0;
  uint32_t qrp_after = 0;
  uint16_t odds_x100 = 0;
  uint16_t score_x100 = 0;
  uint16_t catch_up_x100 = 0;
  uint8_t rank = 0;
  uint8_t division = 0;
};

struct NetPlay {
  NetClient client;  // first: demo playback reaches it through the NetPlay
  NetClientSink sink;
  UdpSocket socket;
  NetAddress server_address;
  CommandSystem* commands = nullptr;  // not owned; where say_online prints

  std::array<BodyFrame, NET_PLAY_HISTORY> history{};
  int32_t history_count = 0;
  int32_t history_newest = -1;
  uint32_t arrival_tick = 0;
  bool clock_synced = false;
  double clock_offset = 0.0;
  double jitter = 0.0;
  bool render_valid = false;
  double render_tick = 0.0;

  std::array<RowMemory, NET_PLAY_ROWS> row_memory{};
  std::array<HandsMemory, NET_PLAY_HANDS> hands_memory{};
  std::array<CollisionBrush, NET_PLAYERS_MAX> body_brushes{};
  bool brushes_made = false;
  ItemHands predicted_hands;
  std::array<EventTrack, NET_PLAY_TRACKS> event_tracks{};
  std::array<float, 3> correction{};

  bool primed = false;
  uint8_t last_place_serial = 0;
  bool was_alive = false;
  uint8_t last_hp = 0;
  uint8_t last_round = 0;
  uint32_t last_spawn_tick = 0;
  uint16_t last_hits = 0;
  uint16_t note_serial = 0;
  int32_t trolls_alive = 0;
  int32_t last_call_tick = 0;
  bool sounds_primed = false;
  uint32_t last_sound_tick = 0;

  std::array<HeardSound, NET_PLAY_SOUNDS> sound_ring{};
  uint32_t sound_start = 0;
  uint32_t sound_count = 0;
  std::array<HeardSound, NET_PLAY_SOUNDS> due_sounds{};
  uint32_t due_sound_count = 0;
  std::array<TextNote, NET_PLAY_TEXT_NOTES> text_notes{};
  int32_t text_note_count = 0;
  std::array<JumpTickOutput, NET_PLAY_JUMPS> own_jumps{};
  int32_t own_jump_count = 0;
  std::array<CalledJump, NET_PLAY_JUMPS> called_jumps{};
  int32_t called_jump_count = 0;
  RankedResult ranked;
  uint32_t ranked_count = 0;

  Cvar* name_cvar = nullptr;
  int32_t name_changes = 0;
  Cvar* troll_character_cvar = nullptr;
  Cvar* hunter_character_cvar = nullptr;
  Cvar* righthand_cvar = nullptr;
  uint32_t sent_looks = 0xFFFFFFFFu;
  Cvar* thirdperson_cvar = nullptr;
  Cvar* camera_distance_cvar = nullptr;
  uint32_t sent_camera = 0xFFFFFFFFu;  // so the first connected tick sends it
  uint32_t foreign_packets = 0;        // from other addresses, dropped unread
  std::string socket_error;            // the last receive error before the connection was made
  uint32_t corrections = 0;
  float last_correction = 0.0f;
  // The body that stands for the player: a local game's demo has its
  // recording player among the bodies, while the mirror's own player only
  // stands in for the viewer. The mirror carries out that body's spectating
  // and gives its round notes and death lines. 0 (no body has it): the own
  // player.
  uint32_t player_body = 0;

  NetPlay() = default;
  NetPlay(const NetPlay&) = delete;
  NetPlay& operator=(const NetPlay&) = delete;
};

// The chat input's link to a chat store, online or local.
enum : int {
  CHAT_LINK_SENT = 0,
  CHAT_LINK_EMPTY = 1,     // nothing left after cleaning
  CHAT_LINK_NOT_SENT = 2,
};
struct ChatLink {
  void* context = nullptr;
  int (*send)(void* context, const char* text, bool team_only) = nullptr;
  int (*fetch)(void* context, uint32_t after_id, std::span<ChatMessage> slots) = nullptr;
};

// The game's own token for a server on this machine that runs sv_open 1:
// fresh keys, the name cut to 25 bytes, no rank, 30 s to live. Secret: the
// caller wipes it once the connection took it.
bool net_play_open_token(ConnectToken* token, const std::string& name, uint64_t now_seconds, std::string* error);
// Parses the address, opens the socket and sends the first connect request.
bool net_play_open(NetPlay& play, const std::string& address_text, const ConnectToken& token, uint8_t looks,
                   uint32_t now_ms, std::string* error);
int socket_send(void* context, const uint8_t* bytes, size_t size);
// Reads what waits (at most NET_PLAY_PUMP_READS datagrams), then the
// handshake's resends and time-outs.
void net_play_pump(NetPlay& play, uint32_t now_ms);
// Why a handshake got nowhere, from what came back.
std::string net_play_handshake_report(const NetPlay& play);
// Links the connection to the session's server: its console, its cached
// settings, and the action hook its buy, buyall, use, dance and kill call.
void net_play_attach(NetPlay& play, LocalServer& server);
ChatLink net_play_chat_link(NetPlay& play);
// Queues one reliable action with a text; false when not connected or full.
bool net_play_action(NetPlay& play, uint8_t kind, uint8_t arg, const char* text);
void net_play_close(NetPlay& play);
void say_online(NetPlay& play, const std::string& text);

}  // namespace qm
