// Online, the client shows two kinds of bodies. Other players are shown in
// the past: a render tick kept a little behind the newest snapshot picks the
// two snapshots around it and blends them. The local player is shown in the
// present: its snapshot state is replayed through the server's own movement
// code with the commands the server had not applied yet, and the view fades
// out the difference between the old and the new prediction.
//
//   each tick (net_play_tick, net/net_mirror.h, runs these in its order):
//     net_play_clock_sample(play, sample);          // a new snapshot
//     net_play_reconcile(play, server, snap, tick);
//     predict_command(play, server, predict_vars(server), input, ahead, server.player_move, events);
//     net_play_render_tick(play, server, tick);
//     net_play_show_bodies(play, server);
//     net_play_decay_correction(play, server);
//   view position = local origin + net_play_correction(play);
//
// Tick values are server ticks of 10 ms; the clock is kept in doubles.
// Main thread only; nothing here allocates but a new body's ServerBot.
#pragma once

#include <array>
#include <cstdint>

#include "net/net_play.h"
#include "net/snapshot.h"
#include "sim/items.h"
#include "sim/move_input.h"
#include "sim/move_state.h"
#include "sim/move_vars.h"

namespace qm {

struct LocalServer;

// A correction this long or longer is not smoothed: the view jumps.
constexpr float NET_CORRECTION_SNAP = 64.0f;
// Other players nearer than this on every axis block the predicted player.
constexpr float NET_BLOCKER_REACH = 192.0f;

struct PredictVars {
  MoveVars move_vars;
  ItemVars item_vars;
  bool predict_bodies = true;    // cl_predict_bodies
  bool spare_teammates = true;   // the server's mp_semiclip
  uint32_t body_lead_ticks = 25;  // cl_predict_body_ahead in ticks
};

// Read anew for each use, with a fixed fallback for every missing cvar.
PredictVars predict_vars(const LocalServer& server);

// Moves state by one command as the server will; ahead counts the commands
// after the latest snapshot's last_command_tick (1 for the first).
void predict_command(NetPlay& play, const LocalServer& server, const PredictVars& vars, const MoveInput& command,
                     uint32_t ahead, MoveState& state, MoveEvents& events);

// sample: the snapshot's server tick less the command tick it was taken in.
void net_play_clock_sample(NetPlay& play, int32_t sample);

// Once a tick when the clock is synced and a snapshot is held: the shown
// moment of other bodies moves 0.9 to 1.1 ticks towards its target.
void net_play_render_tick(NetPlay& play, const LocalServer& server, uint32_t command_tick);

// Moves the sounds whose tick the shown moment reached into due_sounds.
void net_play_due_sounds(NetPlay& play);

// The two snapshots around the render tick and how far between them.
struct ShownPair {
  const BodyFrame* from = nullptr;
  const BodyFrame* to = nullptr;  // none: from is shown as it is
  double alpha = 0.0;
};
ShownPair net_play_shown_pair(const NetPlay& play);

// Writes every other body of the newest snapshot into the server's
// ServerBot list at the render tick, and drops the bodies that left.
void net_play_show_bodies(NetPlay& play, LocalServer& server);

// At a new snapshot: the local player restarts from the snapshot's state and
// replays the stored commands after it up to the one before command_tick;
// the jump from the old prediction counts as a correction unless the player
// was placed anew.
void net_play_reconcile(NetPlay& play, LocalServer& server, const Snapshot& snap, uint32_t command_tick);

void net_play_decay_correction(NetPlay& play, const LocalServer& server);

std::array<float, 3> net_play_correction(const NetPlay& play);

}  // namespace qm
