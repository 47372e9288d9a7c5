/*
 * Turns cvars into item rules and tuning, keeps each player's Inventory (item counts, money, the
 * selected and previously selected item) in line with side and limits, and applies the stick's
 * slowdown to movement. fit_to_side fixes the counts a side may hold. Callers that can leave a
 * selection on an emptied item then run drop_empty_selection, or set the selection themselves as
 * the spawn and loss paths do. Buying goes through one check chain (limit, byte cap, money),
 * shared by single buys and the auto-buy loop. Slowing is two steps on the same ItemHands:
 * slowed_input scales the player's input, and cap_slowed_speed trims the resulting horizontal
 * speed.
 */
#include "sim/items.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <string>

#include "core/cvar_read.h"
#include "sim/vitals.h"

namespace qm {

namespace {

// A byte count cannot go past this, whatever the limit says.
constexpr int32_t COUNT_MAX = 255;

// The quick auto-buy order of each side.
constexpr ItemType HUNTER_BUYS[] = {ITEM_STICK, ITEM_FIREWORK, ITEM_MEDICINE};
constexpr ItemType TROLL_BUYS[] = {ITEM_MEDICINE, ITEM_SMOKE};

// Only items from the stick up to smoke can be bought, given or taken; hands and anything past
// smoke are refused.
bool is_carried_item(uint32_t item) { return item >= ITEM_STICK && item <= ITEM_SMOKE; }

// The count of any value, 0 past the catalogue (a corrupt selection reads as
// an empty slot rather than outside the array).
int32_t count_of(const Inventory& inv, uint32_t item) {
  return item < static_cast<uint32_t>(ITEM_TYPE_COUNT) ? inv.count[item] : 0;
}

// Starts from the field's current value, so a value the read leaves alone keeps the field's
// setting; any nonzero reading stores 1.
void items_read_flag(const CvarRegistry& registry, const char* name, uint8_t* field) {
  int32_t value = *field;
  cvar_read_int(registry, name, &value);
  *field = value != 0 ? 1 : 0;
}

// Trolls lose sticks and fireworks; Hunters keep at least one stick and lose smoke; any other side
// loses every carried item. Hands always end at 1. The selection is not touched here.
void fit_to_side(Inventory& inv, Team side) {
  if (side == TEAM_TROLLS) {
    inv.count[ITEM_STICK] = 0;
    inv.count[ITEM_FIREWORK] = 0;
  } else if (side == TEAM_HUNTERS) {
    inv.count[ITEM_STICK] = std::max<uint8_t>(inv.count[ITEM_STICK], 1);
    inv.count[ITEM_SMOKE] = 0;
  } else {
    for (int i = ITEM_STICK; i <= ITEM_SMOKE; ++i) inv.count[i] = 0;
  }
  inv.count[ITEM_HANDS] = 1;
}

void drop_empty_selection(Inventory& inv) {
  if (count_of(inv, inv.selected) == 0) inv.selected = ITEM_HANDS;
  if (count_of(inv, inv.previous) == 0) inv.previous = ITEM_HANDS;
}

// The same limit, byte-cap and money tests as inventory_buy, minus the side test: the auto-buy
// order lists already hold only the side's items.
bool can_afford_one_more(const Inventory& inv, ItemType item, const ItemRules& rules) {
  const int32_t count = inv.count[item];
  return count < rules.limit[item] && count < COUNT_MAX && inv.money >= rules.price[item];
}

void buy_one(Inventory& inv, ItemType item, const ItemRules& rules) {
  inv.money -= rules.price[item];
  inv.count[item] = static_cast<uint8_t>(inv.count[item] + 1);
}

// round() of single precision, halves away from zero.
float round_scaled(float k, float value) { return std::round(k * value); }

// The share of speed a slowed holder keeps.
float slow_keep(const ItemVars& vars) { return vars.stick_slow > 1.0f ? 0.0f : 1.0f - vars.stick_slow; }

}  // namespace

const ItemInfo& item_info(ItemType item) {
  const uint32_t i = item;
  // An out-of-range type falls back to entry 0 instead of reading past the table.
  return ITEMS[i < static_cast<uint32_t>(ITEM_TYPE_COUNT) ? i : 0u];
}

ItemType item_by_name(const char* name) {
  if (name == nullptr) return ITEM_NONE;
  for (int i = 0; i < ITEM_TYPE_COUNT; ++i) {
    if (std::strcmp(name, ITEMS[i].name) == 0) return static_cast<ItemType>(i);
  }
  return ITEM_NONE;
}

ItemRules item_rules_from_cvars(const CvarRegistry& registry) {
  // Every type starts at price 0 and limit 0, then carried items get limit 1 and hands limit 1
  // before the cvars are read over them.
  ItemRules rules;
  rules.price.fill(0);
  rules.limit.fill(0);
  for (int i = ITEM_STICK; i <= ITEM_SMOKE; ++i) {
    rules.limit[i] = 1;
    cvar_read_int(registry, (std::string("mp_price_") + ITEMS[i].name).c_str(), &rules.price[i]);
    cvar_read_int(registry, (std::string("mp_limit_") + ITEMS[i].name).c_str(), &rules.limit[i]);
  }
  rules.limit[ITEM_HANDS] = 1;
  cvar_read_int(registry, "mp_startmoney", &rules.start_money);
  cvar_read_int(registry, "mp_maxmoney", &rules.max_money);
  return rules;
}

ItemVars item_vars_from_cvars(const CvarRegistry& registry) {
  ItemVars v;
  v.rules = item_rules_from_cvars(registry);
  cvar_read_int(registry, "mp_reward_hit", &v.reward_hit);
  cvar_read_int(registry, "mp_reward_kill", &v.reward_kill);
  cvar_read_int(registry, "mp_reward_assist", &v.reward_assist);
  cvar_read_int(registry, "mp_reward_survive_trolls", &v.reward_survive_trolls);
  cvar_read_int(registry, "mp_reward_survive_hunters", &v.reward_survive_hunters);
  cvar_read_int(registry, "mp_reward_streak", &v.reward_streak);
  cvar_read_int(registry, "mp_reward_streak_max", &v.reward_streak_max);
  items_read_flag(registry, "mp_lasttroll", &v.last_troll);
  cvar_read_int(registry, "mp_lasttroll_smoke", &v.last_troll_smoke);
  cvar_read_int(registry, "mp_lasttroll_medicine", &v.last_troll_medicine);
  cvar_read_float(registry, "mp_medicine_heal", &v.medicine_heal);
  cvar_read_float(registry, "mp_stick_damage", &v.stick_damage);
  cvar_read_float(registry, "mp_stick_range", &v.stick_range);
  cvar_read_float(registry, "mp_stick_width", &v.stick_width);
  cvar_read_float(registry, "mp_stick_rate", &v.stick_rate);
  cvar_read_float(registry, "mp_stick_rate_near", &v.stick_rate_near);
  cvar_read_float(registry, "mp_stick_near_range", &v.stick_near_range);
  cvar_read_float(registry, "mp_stick_near_fov", &v.stick_near_fov);
  cvar_read_float(registry, "mp_stick_slow", &v.stick_slow);
  cvar_read_float(registry, "mp_stick_slow_time", &v.stick_slow_time);
  cvar_read_float(registry, "mp_item_rate", &v.item_rate);
  cvar_read_float(registry, "mp_smoke_fuse", &v.smoke_fuse);
  cvar_read_float(registry, "mp_smoke_time", &v.smoke_time);
  cvar_read_float(registry, "mp_smoke_radius", &v.smoke_radius);
  cvar_read_float(registry, "mp_smoke_throw", &v.smoke_throw);
  cvar_read_float(registry, "mp_smoke_bounce", &v.smoke_bounce);
  cvar_read_float(registry, "mp_smoke_spread", &v.smoke_spread);
  cvar_read_float(registry, "mp_smoke_fade", &v.smoke_fade);
  cvar_read_float(registry, "mp_firework_height", &v.firework_height);
  cvar_read_float(registry, "mp_firework_speed", &v.firework_speed);
  cvar_read_float(registry, "mp_firework_time", &v.firework_time);
  return v;
}

void inventory_reset(Inventory& inv, Team side, const ItemRules& rules) {
  inv.count.fill(0);
  inv.selected = ITEM_HANDS;
  inv.previous = ITEM_HANDS;
  // Start money is clamped into 0..max_money: 800 with max 16000 stays 800, and -5 becomes 0.
  inv.money = rules.start_money < 0 ? 0 : std::min(rules.start_money, rules.max_money);
  fit_to_side(inv, side);
}

void inventory_change_team(Inventory& inv, Team side) {
  fit_to_side(inv, side);
  drop_empty_selection(inv);
}

// Checks run in a fixed order, so the result names the first failure: not a carried item, wrong
// side, at the limit or a full byte, then too little money.
BuyResult inventory_buy(Inventory& inv, ItemType item, Team side, const ItemRules& rules) {
  if (!is_carried_item(item)) return BUY_REFUSED;
  const ItemInfo& info = ITEMS[item];
  const bool allowed = (side == TEAM_HUNTERS && info.hunters == 1) || (side == TEAM_TROLLS && info.trolls == 1);
  if (!allowed) return BUY_WRONG_SIDE;
  // A full byte is a limit too, so a huge limit cannot wrap the count.
  if (static_cast<int32_t>(inv.count[item]) >= rules.limit[item] || inv.count[item] >= COUNT_MAX) {
    return BUY_AT_LIMIT;
  }
  if (inv.money < rules.price[item]) return BUY_NO_MONEY;
  buy_one(inv, item, rules);
  return BUY_OK;
}

int32_t inventory_buy_all(Inventory& inv, Team side, const ItemRules& rules,
                          std::array<int32_t, ITEM_TYPE_COUNT>* bought) {
  const ItemType* order = nullptr;
  size_t order_size = 0;
  if (side == TEAM_HUNTERS) {
    order = HUNTER_BUYS;
    order_size = std::size(HUNTER_BUYS);
  } else if (side == TEAM_TROLLS) {
    order = TROLL_BUYS;
    order_size = std::size(TROLL_BUYS);
  } else {
    return 0;
  }
  int32_t total = 0;
  bool bought_in_pass = true;
  // Passes repeat until one whole pass buys nothing, so items are bought round-robin. Example:
  // stick already held, firework and medicine at 100 each with limit 2, money 300. Pass 1 buys a
  // firework and a medicine, pass 2 buys a firework, and the medicine is then unaffordable, giving
  // a total of 3. Each buy raises a count bounded by the limit and 255, so the loop ends. `bought`
  // is added to, not zeroed.
  while (bought_in_pass) {
    bought_in_pass = false;
    for (size_t i = 0; i < order_size; ++i) {
      const ItemType item = order[i];
      if (!can_afford_one_more(inv, item, rules)) continue;
      buy_one(inv, item, rules);
      ++total;
      if (bought != nullptr) (*bought)[item] += 1;
      bought_in_pass = true;
    }
  }
  return total;
}

bool inventory_select(Inventory& inv, ItemType item) {
  // Refuses anything past smoke, an item the player has none of, and a reselect of the current
  // item, so previous never equals selected through this path.
  if (item > ITEM_SMOKE || inv.count[item] == 0 || item == inv.selected) return false;
  inv.previous = inv.selected;
  inv.selected = item;
  return true;
}

void inventory_take(Inventory& inv, ItemType item) {
  if (!is_carried_item(item) || inv.count[item] == 0) return;
  inv.count[item] = static_cast<uint8_t>(inv.count[item] - 1);
  if (inv.count[item] != 0) return;
  if (inv.selected == item) {
    // Emptying the held item falls back to the previous one if it is still held and different,
    // otherwise to hands; previous then resets to hands.
    inv.selected = (inv.previous != item && count_of(inv, inv.previous) != 0) ? inv.previous : static_cast<uint8_t>(ITEM_HANDS);
    inv.previous = ITEM_HANDS;
  } else if (inv.previous == item) {
    // Keeps the invariant when the emptied item was only the one held before.
    inv.previous = ITEM_HANDS;
  }
}

int32_t inventory_pay(Inventory& inv, int32_t amount, const ItemRules& rules) {
  // Summed wide: a large reward must clamp at the most money, not wrap.
  int64_t next = static_cast<int64_t>(inv.money) + amount;
  // Example: money 15000, max 16000, amount 3000 gives 18000, clamped to 16000, and the returned
  // change is 1000. A large debit bottoms out at 0.
  next = next < 0 ? 0 : std::min<int64_t>(next, rules.max_money);
  const int64_t change = next - inv.money;
  inv.money = static_cast<int32_t>(next);
  return static_cast<int32_t>(change);
}

void inventory_give(Inventory& inv, ItemType item, int32_t n) {
  if (!is_carried_item(item) || n < 1) return;
  // Capped only at the byte maximum, not at the rule's limit, so a gift can exceed the limit until
  // inventory_trim runs.
  inv.count[item] = static_cast<uint8_t>(std::min<int64_t>(static_cast<int64_t>(inv.count[item]) + n, COUNT_MAX));
}

void inventory_trim(Inventory& inv, const ItemRules& rules) {
  for (int i = ITEM_STICK; i <= ITEM_SMOKE; ++i) {
    // A negative limit trims to 0.
    const int32_t keep = std::max(rules.limit[i], 0);
    if (inv.count[i] > keep) inv.count[i] = static_cast<uint8_t>(keep);
  }
  drop_empty_selection(inv);
}

void inventory_spawn(Inventory& inv, Team side) {
  fit_to_side(inv, side);
  // Hunters spawn holding the stick, which fit_to_side has just guaranteed they have.
  inv.selected = side == TEAM_HUNTERS ? ITEM_STICK : ITEM_HANDS;
  inv.previous = ITEM_HANDS;
}

void inventory_lose_items(Inventory& inv, Team side) {
  // Like inventory_reset but money is kept.
  inv.count.fill(0);
  inv.count[ITEM_HANDS] = 1;
  inv.selected = ITEM_HANDS;
  inv.previous = ITEM_HANDS;
  fit_to_side(inv, side);
}

MoveInput slowed_input(ItemHands& hands, const MoveState& state, MoveInput input, const ItemVars& vars,
                       uint32_t tick) {
  // A hit taken in the air only sets slow_on_landing; the slow span starts on the first tick that
  // begins on ground, saturating at the u32 maximum instead of wrapping.
  if (hands.slow_on_landing == 1 && state.ground_entity >= 0) {
    // A hit taken in the air slows from the first tick that starts on ground.
    hands.slow_on_landing = 0;
    const uint32_t span = ticks_after(vars.stick_slow_time);
    hands.slow_until = span > std::numeric_limits<uint32_t>::max() - tick ? std::numeric_limits<uint32_t>::max()
                                                                           : tick + span;
  }
  // No slow once slow_until has passed, or when stick_slow is zero or negative.
  if (hands.slow_until <= tick || vars.stick_slow <= 0.0f) return input;
  const float k = slow_keep(vars);
  // Each value is scaled by the kept share and rounded halves away from zero. With stick_slow 0.5,
  // 3 quarters becomes 1.5 and rounds to 2; analog -127 becomes -63.5 and rounds to -64.
  for (uint8_t& quarters : input.key_quarters) {
    quarters = static_cast<uint8_t>(round_scaled(k, static_cast<float>(quarters)));
  }
  input.analog_forward = static_cast<int16_t>(round_scaled(k, static_cast<float>(input.analog_forward)));
  input.analog_side = static_cast<int16_t>(round_scaled(k, static_cast<float>(input.analog_side)));
  return input;
}

void cap_slowed_speed(const ItemHands& hands, MoveState& state, const MoveVars& move_vars, const ItemVars& vars,
                      uint32_t tick) {
  if (hands.slow_until <= tick || vars.stick_slow <= 0.0f) return;
  // Only horizontal speed is capped, and direction is kept. With max speed 320 and stick_slow 0.25
  // the cap is 240, so velocity (300, 0, z) becomes (240, 0, z). A stick_slow above 1 gives a cap
  // of 0.
  const float cap = move_vars.player_max_speed * slow_keep(vars);
  const float vx = state.velocity.x;
  const float vy = state.velocity.y;
  const float speed = std::sqrt(vx * vx + vy * vy);
  if (speed > cap) {
    const float f = cap / speed;
    state.velocity.x = vx * f;
    state.velocity.y = vy * f;
  }
}

}  // namespace qm
