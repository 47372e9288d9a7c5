// Items: the catalogue, prices and carry limits, all item and economy tuning,
// a player's inventory and the stick slow (a Hunter whose stick hit someone
// moves slowed for a while).
//
//   ItemVars iv = item_vars_from_cvars(cs.cvars);     // at the start of every tick
//   inventory_reset(inv, TEAM_HUNTERS, iv.rules);     // one stick, start money
//   if (inventory_buy(inv, ITEM_FIREWORK, TEAM_HUNTERS, iv.rules) == BUY_OK) { ... }
//
//   // One player's movement, identical on the server and in the client's prediction:
//   MoveInput in = slowed_input(hands, state, input, iv, tick);
//   pmove_tick(move_vars, world, in, state, events, bodies);
//   cap_slowed_speed(hands, state, move_vars, iv, tick);
//
// Everything here is a pure operation on plain values; the server decides
// when each runs.
#pragma once

#include <array>
#include <cstdint>

#include "core/cvar.h"
#include "sim/move_input.h"
#include "sim/move_state.h"
#include "sim/move_vars.h"
#include "sim/team.h"

namespace qm {

enum ItemType : uint8_t {
  ITEM_HANDS = 0,
  ITEM_STICK = 1,
  ITEM_FIREWORK = 2,
  ITEM_MEDICINE = 3,
  ITEM_SMOKE = 4,
  ITEM_NONE = 5,  // what item_by_name gives for an unknown word
};

constexpr int ITEM_TYPE_COUNT = 5;

struct ItemInfo {
  const char* name;          // lower-case word of cvar names and commands
  const char* display_name;  // English; translated where shown
  uint8_t trolls;            // Trolls may carry it
  uint8_t hunters;           // Hunters may carry it
};

inline constexpr std::array<ItemInfo, ITEM_TYPE_COUNT> ITEMS = {{
    {"hands", "Empty hands", 1, 1},
    {"stick", "Wooden stick", 0, 1},
    {"firework", "Firework", 0, 1},
    {"medicine", "Medicine", 1, 1},
    {"smoke", "Smoke bomb", 1, 0},
}};

// Prices and carry limits by ItemType. Hands always cost 0 with a limit of 1.
// The defaults are what every cvar missing reads as.
struct ItemRules {
  std::array<int32_t, ITEM_TYPE_COUNT> price{};
  std::array<int32_t, ITEM_TYPE_COUNT> limit{1, 1, 1, 1, 1};
  int32_t start_money = 100;
  int32_t max_money = 16000;
};

// Item and economy tuning of one tick; the defaults are the fallbacks of
// missing cvars and equal the registered defaults.
struct ItemVars {
  ItemRules rules;
  int32_t reward_hit = 20;
  int32_t reward_kill = 20;
  int32_t reward_assist = 20;
  int32_t reward_survive_trolls = 60;
  int32_t reward_survive_hunters = 40;
  int32_t reward_streak = 20;
  int32_t reward_streak_max = 100;
  uint8_t last_troll = 1;
  int32_t last_troll_smoke = 1;
  int32_t last_troll_medicine = 1;
  float medicine_heal = 30.0f;
  float stick_damage = 40.0f;
  float stick_range = 64.0f;
  float stick_width = 8.0f;
  float stick_rate = 0.5f;       // seconds
  float stick_rate_near = 2.0f;  // seconds
  float stick_near_range = 350.0f;
  float stick_near_fov = 120.0f;  // degrees
  float stick_slow = 0.75f;       // share of speed lost
  float stick_slow_time = 2.0f;   // seconds
  float item_rate = 1.0f;         // seconds
  float smoke_fuse = 1.5f;        // seconds
  float smoke_time = 37.5f;       // seconds
  float smoke_radius = 277.0f;
  float smoke_throw = 600.0f;  // units per second
  float smoke_bounce = 0.45f;
  float smoke_spread = 1.0f;  // seconds
  float smoke_fade = 2.0f;    // seconds
  float firework_height = 600.0f;
  float firework_speed = 200.0f;  // units per second
  float firework_time = 3.0f;     // seconds
};

// What one player carries. Every operation keeps selected and previous on an
// item whose count is not 0, else on hands; the hands count is always 1.
struct Inventory {
  std::array<uint8_t, ITEM_TYPE_COUNT> count{1, 0, 0, 0, 0};
  uint8_t selected = ITEM_HANDS;
  uint8_t previous = ITEM_HANDS;
  int32_t money = 0;
};

// A player's item-use state; all zero is fresh (nothing in progress, no slow).
struct ItemHands {
  uint32_t next_use_tick = 0;  // no item is used before this tick
  uint8_t attack_held = 0;     // attack was down at the previous item-use call
  uint8_t use_motion = 0;      // of the last use: 1 stick, 2 smoke, 3 medicine, 4 firework
  uint8_t used_item = 0;       // ItemType of the last use
  uint32_t use_tick = 0;
  uint16_t use_count = 0;
  uint32_t slow_until = 0;      // the holder moves slowed while the tick is below this
  uint8_t slow_on_landing = 0;  // a slow waits for the holder to touch ground
  uint32_t last_swing_tick = 0;
  uint8_t swung = 0;
  uint8_t last_swing_hit = 0;
  uint8_t refusal_shown = 0;  // the refusal line of the current cool-down was printed
  uint16_t select_count = 0;  // +1 at every change of the held item
  uint8_t dance_move = 0;     // 0..3
};

enum BuyResult : uint8_t {
  BUY_OK = 0,
  BUY_WRONG_SIDE = 1,  // not for this side
  BUY_AT_LIMIT = 2,
  BUY_NO_MONEY = 3,
  BUY_REFUSED = 4,  // not an item for sale
};

// The catalogue row; values past the catalogue give the hands row.
const ItemInfo& item_info(ItemType item);

// Exact lower-case item words; ITEM_NONE for anything else, null included.
ItemType item_by_name(const char* name);

// Prices from mp_price_<item>, limits from mp_limit_<item>, money from
// mp_startmoney and mp_maxmoney; numbers truncate toward zero.
ItemRules item_rules_from_cvars(const CvarRegistry& registry);

ItemVars item_vars_from_cvars(const CvarRegistry& registry);

// A new player on a side: start money, nothing bought, hands held (a Hunter
// also carries its free stick).
void inventory_reset(Inventory& inv, Team side, const ItemRules& rules);

// Drops what the new side may not carry; money and the rest stay.
void inventory_change_team(Inventory& inv, Team side);

BuyResult inventory_buy(Inventory& inv, ItemType item, Team side, const ItemRules& rules);

// Quick auto-buy: passes over the side's items until a pass buys nothing.
// Returns the number bought; `bought`, when given, gains 1 per purchase at the
// item's index (it is not cleared first).
int32_t inventory_buy_all(Inventory& inv, Team side, const ItemRules& rules,
                          std::array<int32_t, ITEM_TYPE_COUNT>* bought);

// Puts a carried item in hand; true when the item in hand changed.
bool inventory_select(Inventory& inv, ItemType item);

// Uses up one item; emptying the held one goes back to the previous item when
// one is left, else to hands.
void inventory_take(Inventory& inv, ItemType item);

// Adds (or, negative, takes) money, kept within 0 and max_money; returns the
// change actually made.
int32_t inventory_pay(Inventory& inv, int32_t amount, const ItemRules& rules);

// Gives n items past any limit, at most 255 of a kind.
void inventory_give(Inventory& inv, ItemType item, int32_t n);

// Cuts every count down to its limit.
void inventory_trim(Inventory& inv, const ItemRules& rules);

// At a spawn: fitted to the side, a Hunter's stick in hand, else hands.
void inventory_spawn(Inventory& inv, Team side);

// At death: everything but money is lost (a Hunter keeps its stick).
void inventory_lose_items(Inventory& inv, Team side);

// The player's command scaled down while slowed; starts a slow that waited
// for the landing. Jump and duck are never slowed.
MoveInput slowed_input(ItemHands& hands, const MoveState& state, MoveInput input, const ItemVars& vars,
                       uint32_t tick);

// While slowed, caps the horizontal speed the movement tick produced.
void cap_slowed_speed(const ItemHands& hands, MoveState& state, const MoveVars& move_vars, const ItemVars& vars,
                      uint32_t tick);

}  // namespace qm
