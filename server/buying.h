// Buying, taking an item in hand and dancing: when a player may shop (on a
// side, alive, within mp_buytime of its spawn), one purchase and the quick
// auto-buy with every text they answer with, and the dance.
//
//   local_server_buy(server, ITEM_SMOKE);     // the local player; the text goes to the console
//   std::string text = buy_one(server, bot.inventory, bot.team, bot.vitals.dead != 0, bot.spawn_tick,
//                              item, &result);  // anyone else: the caller delivers the text
//
// The inventory arithmetic is in sim/items.h; this module decides when it
// may run and what the player is told. Every refusal is a text, never an
// error.
#pragma once

#include <cstdint>
#include <string>

#include "server/local_server.h"
#include "sim/items.h"
#include "sim/move_state.h"
#include "sim/team.h"

namespace qm {

// Empty while the player may buy, else the reason: no side, dead, or the buy
// time of mp_buytime seconds after the spawn at `spawn_tick` is over.
std::string buy_closed(const LocalServer& server, Team side, bool dead, uint32_t spawn_tick);

// Seconds of buy time left after a spawn at `spawn_tick`, never below 0.
float local_server_buy_left(const LocalServer& server, uint32_t spawn_tick);

// One purchase for a player; *result is BUY_REFUSED when the gate is closed.
std::string buy_one(const LocalServer& server, Inventory& inventory, Team side, bool dead, uint32_t spawn_tick,
                    ItemType item, BuyResult* result);

// The quick auto-buy for a player; *bought is the number of items bought.
std::string buy_everything(const LocalServer& server, Inventory& inventory, Team side, bool dead,
                           uint32_t spawn_tick, int32_t* bought);

// The local player's purchases: the text goes to the console and becomes the
// next tick's message, with the feedback flag (1 bought, 2 bought nothing).
BuyResult local_server_buy(LocalServer& server, ItemType item);
int32_t local_server_buy_all(LocalServer& server);

// Puts an item in hand. Empty text unless the player has none of it (hands
// and values past the catalogue never give a text); *changed tells whether
// the held item changed.
std::string select_item(Inventory& inventory, ItemHands& hands, ItemType item, bool* changed);

// The local player's selection; a refusal goes to the console only.
bool local_server_select(LocalServer& server, ItemType item);

// Why a body cannot dance now, or null: it must be on a side and alive,
// standing still on the ground, off ladders and out of deep water.
const char* dance_refusal(Team team, bool dead, const MoveState& move);

// Starts a dance: one of the four moves, and the dance count goes up.
void dance_start(LocalServer& server, ItemHands& hands, uint16_t& dance_count);

// Starts one of the local player's dances when it stands still on the ground
// on a side; otherwise prints why not and returns false.
bool local_server_dance(LocalServer& server);

}  // namespace qm
