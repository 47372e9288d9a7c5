// Move scripts: one player's commands written as text, with the map, spawn,
// movement settings and other players' bodies they run with. The replay tool
// prints what movement makes of a script tick by tick; the movement tests keep
// the per-tick state hashes of a set of scripts as goldens.
//
//   # a comment; blank lines are ignored
//   map stairs.map          the map file, relative to the script's folder
//   spawn 0 -96 37 0        x y z yaw; without it the map's player start
//   set sv_ducktap 0        a movement cvar, for the whole run
//   body 96 -96 37          another player standing there, for the whole run
//   view 0 90               pitch and yaw of the commands below
//   100 forward             100 ticks holding forward
//   20 forward jump turn=2  20 ticks, turning 2 degrees left each tick
//   1 forward:2 af=300      forward held half the tick, mouse strafe 300
//
// A tick line is a count (1 to 100000) and words: forward, back, moveleft and
// moveright (held the whole tick), name:N (held N quarters of the tick, 0 to 4,
// without the held bit), jump, duck, walk, use, attack, attack2, turn=<degrees
// per tick>, af=<forward> and as=<side> (whole numbers, -1023 to 1023).
//
//   MoveScript script;
//   if (!parse_move_script(text, &script, &err)) fail(err);
//   MoveReplay replay;
//   if (!move_replay_build(script, map, &replay, &err)) fail(err);
//   move_replay_run(replay, [&](const MoveInput& in, const MoveState& s, const MoveEvents& ev) { ... });
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/vec3.h"
#include "sim/collision.h"
#include "sim/map_file.h"
#include "sim/move_input.h"
#include "sim/move_state.h"
#include "sim/move_vars.h"
#include "sim/pmove.h"

namespace qm {

// The most ticks one script may run.
constexpr uint32_t MOVE_SCRIPT_MAX_TICKS = 1000000;

struct MoveScriptLine {
  uint32_t ticks = 0;
  uint16_t buttons = 0;
  std::array<uint8_t, 4> key_quarters{};  // forward, back, moveleft, moveright
  int16_t analog_forward = 0;
  int16_t analog_side = 0;
  float pitch = 0.0f;  // view on the line's first tick
  float yaw = 0.0f;
  float turn = 0.0f;   // degrees added to the yaw on each later tick
};

struct MoveScriptSetting {
  std::string name;
  std::string value;
};

struct MoveScript {
  std::string map;  // empty when the script names none
  bool has_spawn = false;
  Vec3 spawn;
  float spawn_yaw = 0.0f;
  std::vector<MoveScriptSetting> settings;
  std::vector<Vec3> bodies;  // centres of standing player boxes
  std::vector<MoveScriptLine> lines;
};

// False with one line in *err ("line N: ...") when the text is not a script;
// *out is untouched then.
bool parse_move_script(std::string_view text, MoveScript* out, std::string* err);

// Everything one run needs, ready to tick.
struct MoveReplay {
  CollisionWorld world;  // the solid world of the map
  MoveVars vars;
  MoveState start;
  std::vector<CollisionBrush> bodies;
  std::vector<MoveInput> inputs;  // one per tick, ticks numbered from 1
};

// Builds the map's game world (in summer), applies the settings to the
// movement cvars' defaults, spawns the player (at the script's spawn, else the
// map's first player start) and lists every command. False with one line in
// *err for a map the game refuses or an unknown or refused setting.
bool move_replay_build(const MoveScript& script, const MapFile& map, MoveReplay* out, std::string* err);

// Runs every command in order from the start state; after each tick calls
// on_tick(input, state, events) with that tick's events.
template <typename OnTick>
void move_replay_run(const MoveReplay& replay, OnTick&& on_tick) {
  MoveState state = replay.start;
  for (const MoveInput& input : replay.inputs) {
    MoveEvents events;
    pmove_tick(replay.vars, replay.world, input, state, events, replay.bodies);
    on_tick(input, static_cast<const MoveState&>(state), static_cast<const MoveEvents&>(events));
  }
}

// The state hash after each tick of a run.
std::vector<uint64_t> move_replay_hashes(const MoveReplay& replay);

// Golden hash lists: '#' comment lines (the title), then one line per tick,
// "<tick> <hash as 16 lower-case hex digits>", ticks counting from 1.
std::string move_hashes_text(std::string_view title, const std::vector<uint64_t>& hashes);
// False with one line in *err ("line N: ...") for anything else; *out is
// untouched then.
bool parse_move_hashes(std::string_view text, std::vector<uint64_t>* out, std::string* err);

}  // namespace qm
