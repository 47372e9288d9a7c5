// What each 10 ms tick leaves for the frame: the local player's pair of
// movement states the view blends between, one body record per other player
// (kept in the server's bot order, its animation state carried over when the
// list changes), the HUD's centre lines with their times, the toast, the hurt
// flash and the hit confirm, the jump announcements, and the heard sounds of
// an online game. session_update runs it after every server step:
//
//   const ServerTickResult r = local_server_tick(server, input);   // or the net's, or the demo's
//   tick_present(session, r, view, loc, now);
//
// It never changes the game. Main thread only.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/localizer.h"
#include "core/vec3.h"
#include "session/animated_body.h"
#include "sim/move_state.h"

namespace qm {

struct GameSession;
struct ServerTickResult;
struct ViewAngles;
struct Cvar;
struct CommandSystem;

// A player other than the local one, as the frame draws it: the two states
// it blends between and its animation.
struct BodyRecord {
  uint32_t id = 0;
  MoveState previous;
  MoveState current;
  AnimatedBody body;
};

// A line of the HUD's centre with the time it shows; an empty text shows nothing.
template <size_t N>
struct TimedLine {
  std::array<char, N> text{};  // zero-terminated, cut at N - 1 bytes
  uint64_t start_ns = 0;
  uint64_t end_ns = 0;
};

// The tick presentation's own memory between ticks.
struct TickLines {
  TimedLine<160> survival;  // times set when the survival call is taken
  TimedLine<96> streak;
  TimedLine<32> countdown;
  uint32_t survival_seen = 0;  // the server's survival-note counter last handled
  float chase_left = 0.0f;     // seconds of chase left after the last tick, 0 outside a chase
  // Cached at start: a lookup by name allocates, and the tick is hot.
  Cvar* hud_time_left_time = nullptr;
  Cvar* hud_round_message_times = nullptr;
  Cvar* hud_spawn_message_time = nullptr;
  Cvar* hud_saytext_lines = nullptr;
  Cvar* cl_spec_mode = nullptr;
};

// Where another player's sound was heard online; its sound record is actor
// HEARD_ACTOR_BASE + the traveller's index.
struct HeardTraveller {
  bool active = false;
  Vec3 position;
  uint32_t heard_tick = 0;           // the server tick it was last heard
  std::array<uint32_t, 5> ends{};    // the held sounds' end ticks (kinds 7, 8, 9, 14, 15)
  int32_t voice = -1;
};

constexpr size_t SESSION_HEARD_TRAVELLERS = 8;
constexpr uint32_t HEARD_ACTOR_BASE = 0x4000000u;

// Looks up the cvars the ticks read; session_start calls it.
void tick_presentation_cache(GameSession& session, CommandSystem& commands);

// One tick's presentation after its server step; `view` turns to the spawn's
// yaw when the player was placed anew.
void tick_present(GameSession& session, const ServerTickResult& result, ViewAngles& view, Localizer loc,
                  uint64_t now_ns);

// The death notices new since the last tick, oldest first (at most the
// ring's 32 newest): a stick kill's streak line and the sounds' calls.
void tick_death_notices(GameSession& session, Localizer loc, uint64_t now_ns);

// The other players' heard sounds of this tick (online only): into the
// travellers and their sound records, which are then seen.
void session_heard_sounds(GameSession& session, uint64_t now_ns);

// The health number the HUD draws: rising after a medicine, plain when dead.
float session_shown_health(const GameSession& session, float health, bool dead, uint64_t now_ns);

// The number at 1-based `position` of a list such as "15 7 5 3": a position
// past the end gives the last number, a list without numbers `none`.
// Characters that don't start a number are skipped.
float hud_number_at(std::string_view text, int position, float none);

}  // namespace qm
