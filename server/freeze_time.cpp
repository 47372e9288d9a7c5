#include "server/freeze_time.h"

#include <algorithm>

#include "server/match_flow.h"
#include "sim/rounds.h"

namespace qm {

namespace {

// A mirror's freeze. The game server tells the own player's freeze in every
// snapshot; of anyone else's only the Hunters' during the round's freeze,
// which lasts as long as theirs. This game's own settings say nothing of the
// match the mirror shows.
float mirror_freeze_left(const LocalServer& server, Team side, uint32_t spawn_tick) {
  if (side == server.player_team && spawn_tick == server.player_spawn_tick) {
    const int32_t left = static_cast<int32_t>(server.mirror_freeze_end - server.tick);
    return left > 0 ? static_cast<float>(left) / 100.0f : 0.0f;
  }
  if (side != TEAM_HUNTERS || server.rounds.phase != ROUND_PHASE_FREEZE) return 0.0f;
  const int64_t length = server.mirror_phase_ticks;
  const int64_t left = length - static_cast<int64_t>(server.tick - spawn_tick);
  return left > 0 ? static_cast<float>(left) / 100.0f : 0.0f;
}

}  // namespace

float local_server_freeze_left(const LocalServer& server, Team side, uint32_t spawn_tick) {
  if (server.rounds.phase == ROUND_PHASE_OVER) return 0.0f;
  if (server.rounds.phase == ROUND_PHASE_MATCH_OVER) {
    return rounds_time_left(server.rounds, local_server_round_vars(server), server.tick);
  }
  if (server.mirror_match != 0) return mirror_freeze_left(server, side, spawn_tick);
  const Cvar* c = nullptr;
  if (side == TEAM_TROLLS) c = server.freezetime_trolls_cvar;
  if (side == TEAM_HUNTERS) c = server.freezetime_hunters_cvar;
  const float freeze = c != nullptr && c->has_number ? std::max(c->value, 0.0f) : 0.0f;
  const float elapsed = static_cast<float>(server.tick - spawn_tick) / 100.0f;
  return std::max(freeze - elapsed, 0.0f);
}

}  // namespace qm
