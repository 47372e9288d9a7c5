// The online tick: every 10 ms, while online and while a demo plays, the
// session calls net_play_tick in place of local_server_tick. The session's
// LocalServer is not simulated but written as a mirror of the server's world
// from the snapshots the connection received: the local player (always id 0
// in the mirror), the other bodies, the round, the item world, the kill feed
// and the calls; the result carries the same hand-overs a local tick gives.
//
//   each tick: ServerTickResult r = net_play_tick(*play, server, input);
//              view origin += net_play_correction(*play);     // net/net_predict.h
//              play->due_sounds[0 .. due_sound_count): the sounds to play now
//
// A snapshot id equal to the snapshot's own player id is written as 0, the
// id 0xFFFF (none) as -1 in 32-bit fields. Main thread only.
#pragma once

#include <cstdint>

#include "net/net_play.h"
#include "net/snapshot.h"
#include "server/server_tick.h"
#include "sim/move_input.h"

namespace qm {

struct LocalServer;

ServerTickResult net_play_tick(NetPlay& play, LocalServer& server, const MoveInput& input);

// A new snapshot's body completed from memory: its standard eye height, and
// its item hands from the last snapshot that carried them (ageing since).
void net_play_fill_player(NetPlay& play, int16_t stand_eye, int16_t duck_eye, NetPlayer& player, uint32_t tick);

}  // namespace qm
