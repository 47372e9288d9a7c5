// The dead local player watches a living teammate during a match: the attack
// buttons and the spec_next and spec_prev commands step through them, and a
// watched teammate who dies is kept in view for mp_spec_death_time seconds.
//
//   update_spectate(server, input.buttons);   // each tick, after the round driver
//   if (const ServerBot* w = local_server_spectated(server)) camera_follow(*w);
//
// Only ServerBot teammates can be watched, never a player of the other side.
#pragma once

#include <cstdint>

#include "server/local_server.h"

namespace qm {

// `buttons` are the local player's buttons of this tick as received: a press
// of attack2 watches the next teammate, attack the previous one.
void update_spectate(LocalServer& server, uint16_t buttons);

// The same, under the name the session and the network client call it by.
void local_server_update_spectate(LocalServer& server, uint16_t buttons);

// The same rule for a participant who stands for the player: a local game's
// demo carries its recording player as one of the bodies (`id`), and its
// mirror watches whom that player watched. Its side and death decide; nobody
// is watched while no participant has the id.
void local_server_update_spectate_as(LocalServer& server, uint32_t id, uint16_t buttons);

// The teammate being watched, or null.
const ServerBot* local_server_spectated(const LocalServer& server);

}  // namespace qm
