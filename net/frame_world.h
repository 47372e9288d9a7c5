// The frame world: what a snapshot of a running local server needs beyond
// the server's state of the moment. Every body's movement events of the last
// four ticks, whether its held-item state changed lately, when its name was
// last set, the jumps announced lately and whether a survival call is new.
// Besides it, the encoding of one body as a NetPlayer and the small value
// functions that a movie snapshot and a per-player server snapshot share.
//
//   auto world = std::make_unique<FrameWorld>();     // large: one per recording
//   each tick, after local_server_tick:
//     frame_world_tick(*world, server, &result.events);
//     if (announced) frame_world_jump(*world, MOVIE_KEY, result.jump_output, server.tick);
//     build_movie_frame(server, cursor, *world, snapshot, true);   // net/movie_snapshot.h
//
// Snapshots carry the local player (id 0 on the server) under MOVIE_KEY.
// Nothing here allocates; main thread only.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/vec3.h"
#include "net/snapshot.h"
#include "sim/items.h"
#include "sim/jumpstats.h"
#include "sim/move_state.h"
#include "sim/score.h"
#include "sim/vitals.h"

namespace qm {

struct Cvar;
struct CvarRegistry;
struct LocalServer;
struct ServerBot;

constexpr uint16_t MOVIE_KEY = 0xFFFE;
constexpr int FRAME_TRACKS = 64;      // a 65th player is not tracked
constexpr int FRAME_EVENT_TICKS = 4;  // entry t mod 4 holds tick t's events
constexpr int FRAME_JUMPS = 4;        // the fifth announced jump overwrites the first

// One tracked player.
struct PlayerEvents {
  uint32_t id = 0;  // 0: a free entry; MOVIE_KEY: the local player
  std::array<MoveEvents, FRAME_EVENT_TICKS> events{};
  std::array<uint32_t, FRAME_EVENT_TICKS> ticks{};  // the tick each entry holds
  uint16_t action_counter = 0;
  uint16_t select_counter = 0;
  uint16_t dance_counter = 0;
  uint8_t hands_changed = 0;  // set at the first counter change, never cleared while tracked
  uint32_t hands_tick = 0;    // of the latest counter change
  char name[NET_NAME_MAX + 1] = {};
  uint32_t name_tick = 0;  // when the name was first seen or last changed
};

struct FrameWorld {
  std::array<PlayerEvents, FRAME_TRACKS> tracks{};
  uint32_t survive_id = 0;    // the survival call seen last
  uint32_t survive_tick = 0;  // when it was first seen
  std::array<NetJumpCall, FRAME_JUMPS> jumps{};
  std::array<uint32_t, FRAME_JUMPS> jump_ticks{};  // 0: an empty entry
  uint32_t jump_count = 0;
  uint32_t hands_ticks = 100;  // hands travel this long after a change
  // Standard eye heights in 1/8 units, from the server's cvars every tick;
  // a body at one of them leaves its eye height off the wire.
  uint16_t eye_stand = 136;
  uint16_t eye_duck = 96;
  uint32_t name_fresh_ticks = 300;
  uint32_t name_period = 3000;
  uint32_t name_share = 1;
  MoveEvents local_events;  // the local player's of the latest tick
  // Where the eye heights were looked up; the tick looks them up again when
  // another server's registry comes.
  const CvarRegistry* eye_registry = nullptr;
  const Cvar* eye_stand_cvar = nullptr;
  const Cvar* eye_duck_cvar = nullptr;
};

// One body as net_body encodes it; every pointer points into the server or
// the frame world and must not be null.
struct BodyIn {
  uint16_t id = 0;
  uint8_t team = 0;
  const MoveState* move = nullptr;
  const Vitals* vitals = nullptr;
  const Inventory* inventory = nullptr;
  const ItemHands* hands = nullptr;
  uint16_t dance_count = 0;  // the participant's, beside its hands
  uint8_t looks = 0;
  const MoveEvents* events = nullptr;
};

// Once per server tick, after it ran. local_events: the local player's of the
// tick, or null when the local player is not to be tracked.
void frame_world_tick(FrameWorld& world, const LocalServer& server, const MoveEvents* local_events);

void track(FrameWorld& world, uint32_t id, const MoveEvents& events, const ItemHands& hands, uint16_t dance_count,
           std::string_view name, uint32_t tick);

// Stores an announced jump in the ring.
void frame_world_jump(FrameWorld& world, uint16_t id, const JumpTickOutput& report, uint32_t tick);

// since: events of ticks before it are left out.
NetPlayer net_body(const BodyIn& body, const FrameWorld& world, uint32_t now, uint32_t since, bool send_counts);
// At most the 8 newest events of the last four ticks; entry may be null.
void add_events(NetPlayer& player, const PlayerEvents* entry, uint32_t now, uint32_t since);
const PlayerEvents* events_of(const FrameWorld& world, uint32_t id);

// Rounded to nearest, halves away from zero, within 0..255 (NaN: 0).
uint8_t clamp_u8(float value);
// Seconds as ticks, rounded to nearest; never negative.
uint32_t ticks_of(float seconds);
uint8_t age_u8(uint32_t now, uint32_t tick);
int32_t relative(uint32_t tick, uint32_t now);
float distance2(const Vec3& a, const Vec3& b);
// At most size - 1 bytes, always terminated.
void copy_name(char* dst, size_t size, std::string_view src);
// The local player's id 0 goes out as the key when there is one.
uint16_t net_key(uint32_t id, uint16_t key);
NetHands net_hands(const ItemHands& hands, uint16_t dance_count, uint32_t now);
PlayerStats net_stats(const PlayerStats& stats);
BodyIn body_of(const ServerBot& bot, const FrameWorld& world);
NetPlayer net_player(const ServerBot& bot, const FrameWorld& world, uint32_t now, uint32_t since, bool send_counts);
// Whether a receiver should get the names of a and b this time: always while
// either is fresh or untracked, else once per name period for a share of n.
bool name_wanted(const FrameWorld& world, const PlayerEvents* a, const PlayerEvents* b, uint32_t now, uint32_t n);

}  // namespace qm
