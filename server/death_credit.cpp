#include "server/death_credit.h"

namespace qm {

namespace {

// The participant with this id: the local player for 0, else a ServerBot;
// null when it has left. Either pointer may be set.
struct Participant {
  PlayerStats* stats = nullptr;
  Inventory* inventory = nullptr;
};

Participant find_participant(LocalServer& server, uint32_t id) {
  if (id == LOCAL_PLAYER_ID) return Participant{&server.player_stats, &server.player_inventory};
  for (ServerBot& bot : server.bots) {
    if (bot.id == id) return Participant{&bot.stats, &bot.inventory};
  }
  return Participant{};
}

}  // namespace

void credit_death(LocalServer& server, PlayerStats& stats, Hitters& hitters, uint32_t killer, const ItemVars& vars) {
  ++stats.deaths;
  if (killer != NO_PLAYER) {
    const Participant p = find_participant(server, killer);
    if (p.stats != nullptr) ++p.stats->kills;
  }
  const uint32_t count = hitters.count < HITTERS_MAX ? hitters.count : HITTERS_MAX;
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t id = hitters.ids[i];
    if (id == killer) continue;
    const Participant p = find_participant(server, id);
    if (p.stats == nullptr) continue;
    ++p.stats->assists;
    inventory_pay(*p.inventory, vars.reward_assist, vars.rules);
  }
  hitters_clear(hitters);
}

}  // namespace qm
