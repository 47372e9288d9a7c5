#include "server/freeze_time.h"

#include <algorithm>

#include "sim/rounds.h"

namespace qm {

float local_server_freeze_left(const LocalServer& server, Team side, uint32_t spawn_tick) {
  if (server.rounds.phase == ROUND_PHASE_OVER) return 0.0f;
  if (server.rounds.phase == ROUND_PHASE_MATCH_OVER) {
    RoundVars vars = round_vars(server.round_cvars);
    vars.keep_first_sides = 1;
    return rounds_time_left(server.rounds, vars, server.tick);
  }
  const Cvar* c = nullptr;
  if (side == TEAM_TROLLS) c = server.freezetime_trolls_cvar;
  if (side == TEAM_HUNTERS) c = server.freezetime_hunters_cvar;
  const float freeze = c != nullptr && c->has_number ? std::max(c->value, 0.0f) : 0.0f;
  const float elapsed = static_cast<float>(server.tick - spawn_tick) / 100.0f;
  return std::max(freeze - elapsed, 0.0f);
}

}  // namespace qm
