// One 10 ms tick of a local game and what it hands the client session.
//
//   each 10 ms of game time, in a local game only:
//     const ServerTickResult r = local_server_tick(server, build_move_input(buttons, view, tick));
//     if (r.view_reset) view.yaw = r.view_yaw;
//
// Online and in demos the netcode fills a result of the same layout instead.
#pragma once

#include <cstdint>
#include <string>

#include "sim/jumpstats.h"
#include "sim/move_input.h"
#include "sim/move_state.h"
#include "server/local_server.h"

namespace qm {

// Every tick starts from these defaults.
struct ServerTickResult {
  MoveEvents events;        // the local player's movement events
  uint8_t view_reset = 0;   // the player was placed anew: face view_yaw
  uint8_t spawn_note = 0;   // the server's flags, each handed over once
  uint8_t buy_feedback = 0;
  uint8_t round_note = 0;
  int64_t last_troll_id = -1;  // the Troll who became the last one this tick, -1 none
  float view_yaw = 0.0f;
  std::string center_text;  // a round note, a death text or a teleport's text
  uint16_t note_shown = 0;  // the number of the round note in center_text
  JumpTickOutput jump_output;         // the local player's, with tier and sound filled by the server
  JumpTickOutput second_jump_output;  // left cleared by the local server
  std::string extra_text;             // left empty by the local server
  float damage_taken = 0.0f;
  uint8_t player_died = 0;
  uint8_t hit_given = 0;
  std::string player_text;  // a message for the local player
};

// Runs the tick for `input`, the local player's command of this tick, and
// moves the server's tick on by one.
ServerTickResult local_server_tick(LocalServer& server, const MoveInput& input);

// After a finished jump (has_result set) the server rates it: the tier, and
// the announcer's clip drawn from the server's generator.
void local_server_rate_jump(LocalServer& server, JumpTickOutput& out);

}  // namespace qm
