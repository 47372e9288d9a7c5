// The game rules as cvars: rounds and matches, weather rotation, Hex rounds,
// team balance, score, health, falls and drowning, money, rewards, prices and
// carry limits, the items, player slots and the bots.
//
//   register_game_rule_cvars(cs.cvars);  // at start-up and again at every map start
//   ItemVars items = item_vars_from_cvars(cs.cvars);
//
// Registering again leaves every existing cvar as it is, so values set from
// the console or config files survive a map change. The rules are read by
// name through each module's reader, never cached between ticks.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "core/cvar.h"

namespace qm {

constexpr size_t GAME_RULE_CVAR_COUNT = 119;

// Registers the game-rule table in its fixed order.
void register_game_rule_cvars(CvarRegistry& registry);

// The validator of mp_weather_list. Blanks only store the empty list (always
// sunny); otherwise every word must name a weather, and the list is stored as
// each named weather once, in weather order ("rain snow" keeps "winter rain").
const char* weather_list_filter(std::string_view text, std::string* store);

}  // namespace qm
