/*
 * Chooses which teammate ServerBot a dead watcher follows and stores its id in
 * server.spectate_target, with -1 for none. spectate_step reads the newly pressed buttons and any
 * queued request, gathers the watcher's side into Teammates, then keeps, steps or replaces the
 * target; the public entry points only supply the watcher's side and death. spectate_buttons and
 * spectate_request are consumed on every call, the early returns included, so a press or request
 * never carries over to a later tick.
 */
#include "server/spectate.h"

#include <array>
#include <utility>

#include "core/cvar.h"
#include "server/match_flow.h"
#include "sim/move_input.h"
#include "sim/rounds.h"
#include "sim/vitals.h"

namespace qm {
namespace {

// Hold time on a dead target when mp_spec_death_time is missing or not a number.
constexpr float SPEC_DEATH_SECONDS = 3.0f;

struct Teammates {
  std::array<const ServerBot*, SERVER_PLAYERS_MAX> list{};
  int count = 0;
};

bool alive(const ServerBot& bot) { return bot.vitals.dead == 0; }

// The first living teammate after entry `from`, stepping by `step` (+1 or -1)
// round the list, at most one full turn; -1 when nobody lives.
int next_living(const Teammates& mates, int from, int step) {
  int at = from;
  for (int k = 0; k < mates.count; ++k) {
    // The double modulo keeps the index non-negative for step -1: from 0 in a list of 3 it goes to
    // 2.
    at = ((at + step) % mates.count + mates.count) % mates.count;
    if (alive(*mates.list[at])) return at;
  }
  return -1;
}

float spec_death_seconds(const LocalServer& server) {
  const Cvar* cvar = cvar_find(server_cvars(server), "mp_spec_death_time");
  return cvar != nullptr && cvar->has_number ? cvar->value : SPEC_DEATH_SECONDS;
}

// The rule for a watcher on `side` who is dead or not.
void spectate_step(LocalServer& server, Team side, bool dead, uint16_t buttons) {
  // pressed holds the buttons down now but not last tick, so holding attack2 steps only once.
  const uint16_t pressed = static_cast<uint16_t>(buttons & ~server.spectate_buttons);
  server.spectate_buttons = buttons;
  const int32_t request = std::exchange(server.spectate_request, 0);

  if (server.rounds.phase == ROUND_PHASE_FREE_PLAY || !dead || (side != TEAM_TROLLS && side != TEAM_HUNTERS)) {
    server.spectate_target = -1;
    return;
  }

  Teammates mates;
  int current = -1;
  bool anyone_alive = false;
  for (const ServerBot& bot : server.bots) {
    if (mates.count >= SERVER_PLAYERS_MAX) break;
    if (bot.team != side) continue;
    // current is the target's index in mates, or -1 when the target is no longer on this side.
    if (server.spectate_target >= 0 && bot.id == static_cast<uint32_t>(server.spectate_target)) current = mates.count;
    anyone_alive = anyone_alive || alive(bot);
    mates.list[mates.count++] = &bot;
  }

  // Buttons outrank a queued request, attack2 over attack.
  int32_t d = request;
  if ((pressed & IN_ATTACK2) != 0) {
    d = 1;
  } else if ((pressed & IN_ATTACK) != 0) {
    d = -1;
  }
  // Any non-zero step is counted, even one made while nobody lives.
  if (d != 0) server.spectate_switches += 1;

  if (!anyone_alive) {
    server.spectate_target = -1;
    return;
  }

  int chosen = current;
  if (current < 0) {
    // The scan starts at the last entry, so a forward step tries index 0 first.
    chosen = next_living(mates, mates.count - 1, d >= 0 ? 1 : -1);
  } else if (d == 0) {
    const ServerBot& watched = *mates.list[current];
    // A dead target is held until the delay has passed, then the view moves forward to the next
    // living mate.
    if (!alive(watched) && server.tick - watched.vitals.death_tick >= ticks_after(spec_death_seconds(server))) {
      chosen = next_living(mates, current, 1);
    }
  } else {
    chosen = next_living(mates, current, d > 0 ? 1 : -1);
  }
  // chosen is never -1 here: someone lives and next_living goes round the whole list, while an
  // unchanged current is a valid index.
  server.spectate_target = static_cast<int32_t>(mates.list[chosen]->id);
}

}  // namespace

void update_spectate(LocalServer& server, uint16_t buttons) {
  spectate_step(server, server.player_team, server.player_vitals.dead != 0, buttons);
}

void local_server_update_spectate(LocalServer& server, uint16_t buttons) { update_spectate(server, buttons); }

void local_server_update_spectate_as(LocalServer& server, uint32_t id, uint16_t buttons) {
  const ServerBot* watcher = local_server_find(server, id);
  // An unknown id gives TEAM_NONE and not dead, which clears the target.
  spectate_step(server, watcher ? watcher->team : TEAM_NONE, watcher && watcher->vitals.dead != 0, buttons);
}

const ServerBot* local_server_spectated(const LocalServer& server) {
  if (server.spectate_target < 0) return nullptr;
  return local_server_find(server, static_cast<uint32_t>(server.spectate_target));
}

}  // namespace qm
