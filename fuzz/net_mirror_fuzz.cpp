// Server payloads through the online tick: the input is a run of records
// (buttons byte, 16-bit little-endian length, payload bytes); every payload
// that reads as a snapshot goes to a connection in demo mode, and each record
// is one net_play_tick into a mirror server started once on a small map.
// Nothing may fault, and every queue, ring and body list stays within its
// capacity with finite positions.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "core/command.h"
#include "fuzz/fuzz_input.h"
#include "net/demo.h"
#include "net/net_mirror.h"
#include "net/net_play.h"
#include "net/net_predict.h"
#include "net/server_payload.h"
#include "server/local_server.h"

namespace {

// A floor with a ledge and a pool, and both sides' spawns.
constexpr const char* MAP = R"({
"classname" "worldspawn"
{
( -1024 -1024 -16 ) ( -1024 -1023 -16 ) ( -1024 -1024 -15 ) rock 0 0 0 1 1
( 1024 1024 0 ) ( 1024 1024 1 ) ( 1024 1025 0 ) rock 0 0 0 1 1
( -1024 -1024 -16 ) ( -1024 -1024 -15 ) ( -1023 -1024 -16 ) rock 0 0 0 1 1
( 1024 1024 0 ) ( 1025 1024 0 ) ( 1024 1024 1 ) rock 0 0 0 1 1
( -1024 -1024 -16 ) ( -1023 -1024 -16 ) ( -1024 -1023 -16 ) rock 0 0 0 1 1
( 1024 1024 0 ) ( 1024 1025 0 ) ( 1025 1024 0 ) rock 0 0 0 1 1
}
{
( 200 -64 0 ) ( 200 -63 0 ) ( 200 -64 1 ) rock 0 0 0 1 1
( 264 64 48 ) ( 264 64 49 ) ( 264 65 48 ) rock 0 0 0 1 1
( 200 -64 0 ) ( 200 -64 1 ) ( 201 -64 0 ) rock 0 0 0 1 1
( 264 64 48 ) ( 265 64 48 ) ( 264 64 49 ) rock 0 0 0 1 1
( 200 -64 0 ) ( 201 -64 0 ) ( 200 -63 0 ) rock 0 0 0 1 1
( 264 64 48 ) ( 264 65 48 ) ( 265 64 48 ) rock 0 0 0 1 1
}
}
{
"classname" "func_water"
{
( -300 -300 0 ) ( -300 -299 0 ) ( -300 -300 1 ) water 0 0 0 1 1
( -100 -100 96 ) ( -100 -100 97 ) ( -100 -99 96 ) water 0 0 0 1 1
( -300 -300 0 ) ( -300 -300 1 ) ( -299 -300 0 ) water 0 0 0 1 1
( -100 -100 96 ) ( -99 -100 96 ) ( -100 -100 97 ) water 0 0 0 1 1
( -300 -300 0 ) ( -299 -300 0 ) ( -300 -299 0 ) water 0 0 0 1 1
( -100 -100 96 ) ( -100 -99 96 ) ( -99 -100 96 ) water 0 0 0 1 1
}
}
{
"classname" "info_player_start"
"origin" "0 0 36"
}
{
"classname" "info_player_hider"
"origin" "-500 500 36"
}
{
"classname" "info_player_seeker"
"origin" "500 500 36"
}
)";

struct Mirror {
  qm::CommandSystem commands;
  std::unique_ptr<qm::LocalServer> server = std::make_unique<qm::LocalServer>();
  Mirror() {
    qm::command_system_init(commands);
    std::string err;
    if (!qm::local_server_start(*server, commands, MAP, &err)) std::abort();
    server->bots.clear();
  }
};

bool finite(const qm::Vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

void check(const qm::NetPlay& play, const qm::LocalServer& server) {
  if (play.history_count < 0 || play.history_count > qm::NET_PLAY_HISTORY) std::abort();
  if (play.text_note_count < 0 || play.text_note_count > qm::NET_PLAY_TEXT_NOTES) std::abort();
  if (play.own_jump_count < 0 || play.own_jump_count > qm::NET_PLAY_JUMPS) std::abort();
  if (play.called_jump_count < 0 || play.called_jump_count > qm::NET_PLAY_JUMPS) std::abort();
  if (play.sound_count > qm::NET_PLAY_SOUNDS || play.due_sound_count > qm::NET_PLAY_SOUNDS) std::abort();
  for (const qm::EventTrack& t : play.event_tracks) {
    if (t.count > qm::NET_PLAY_TRACK_EVENTS) std::abort();
  }
  if (server.bots.size() > qm::NET_PLAYERS_MAX) std::abort();
  for (const qm::ServerBot& b : server.bots) {
    if (b.id == 0 || b.id == play.client.latest.player_id || !finite(b.move.origin) || b.events.count > qm::MoveEvents::CAPACITY) {
      std::abort();
    }
  }
  for (float c : play.correction) {
    if (!std::isfinite(c)) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Mirror* mirror = new Mirror();  // started once, for the whole run
  static auto snapshot = std::make_unique<qm::Snapshot>();
  qm::LocalServer& server = *mirror->server;
  server.bots.clear();
  auto play = std::make_unique<qm::NetPlay>();
  qm::demo_playback_net(*play);
  qm::net_play_attach(*play, server);
  qm::FuzzReader in{data, size};
  uint32_t tick = 1000;
  for (int records = 0; !in.empty() && records < 64; ++records) {
    qm::MoveInput input;
    input.buttons = in.byte();
    input.key_quarters = {4, 0, 0, 0};
    const size_t length = in.byte() | static_cast<size_t>(in.byte()) << 8;
    const std::string_view bytes = in.bytes(length);
    *snapshot = qm::Snapshot{};
    qm::DataHeader header;
    if (qm::read_server_payload(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &header,
                                snapshot.get())) {
      qm::net_client_take_snapshot(play->client, *snapshot);
    }
    input.tick = ++tick;
    qm::net_play_tick(*play, server, input);
    check(*play, server);
  }
  return 0;
}
