/*
 * Exercises the item and inventory rules: catalogue lookups, reading prices, limits and tuning
 * values from a cvar registry, resetting and moving an inventory between teams, buying, selecting,
 * taking, paying, giving and trimming, and the stick's movement slow. Per-item arrays are indexed
 * by ItemType in the order hands, stick, firework, medicine, smoke. Each case calls the functions
 * directly and checks the fields they leave behind. Counts are bytes, so several cases check that
 * sums stop at 255 rather than wrap. slowed_input also writes to ItemHands when a slow held back
 * for landing starts.
 */
#include "sim/items.h"

#include <gtest/gtest.h>

#include <string>

#include "core/cvar.h"
#include "core/game_rule_cvars.h"

namespace qm::items_test {
namespace {

// Rules with every item at price 20 and the given limits.
ItemRules rules_of(int32_t stick, int32_t firework, int32_t medicine, int32_t smoke) {
  // Index 0 is hands: price 0 and limit 1, the same values an empty registry yields below.
  ItemRules r;
  r.price = {0, 20, 20, 20, 20};
  r.limit = {1, stick, firework, medicine, smoke};
  return r;
}

// Limits 1, 2, 2, 3 match the registered defaults checked below. inventory_reset clamps the start
// money into 0..max_money, so the result also depends on that clamp.
Inventory with_money(int32_t money, Team side) {
  Inventory inv;
  ItemRules r = rules_of(1, 2, 2, 3);
  r.start_money = money;
  inventory_reset(inv, side, r);
  return inv;
}

// An out-of-range type (7) and ITEM_NONE both fall back to the hands entry. Name lookup is exact
// and case-sensitive: "Smoke", a trailing space, an empty string and null all give ITEM_NONE.
TEST(Items, CatalogueAndNames) {
  EXPECT_STREQ(item_info(ITEM_SMOKE).display_name, "Smoke bomb");
  EXPECT_STREQ(item_info(static_cast<ItemType>(7)).name, "hands");
  EXPECT_STREQ(item_info(ITEM_NONE).name, "hands");
  struct Case { const char* name; ItemType item; };
  const Case cases[] = {{"hands", ITEM_HANDS}, {"stick", ITEM_STICK},       {"firework", ITEM_FIREWORK},
                        {"medicine", ITEM_MEDICINE}, {"smoke", ITEM_SMOKE}, {"Smoke", ITEM_NONE},
                        {"smoke ", ITEM_NONE},   {"", ITEM_NONE},           {nullptr, ITEM_NONE}};
  for (const Case& c : cases) EXPECT_EQ(item_by_name(c.name), c.item) << (c.name ? c.name : "(null)");
}

// An empty registry still yields usable rules: every price 0, every limit 1, 100 start money and a
// 16000 cap.
TEST(Items, RulesAndVarsFallBackToRegisteredDefaults) {
  const ItemRules none = item_rules_from_cvars(CvarRegistry{});
  EXPECT_EQ(none.price, (std::array<int32_t, 5>{0, 0, 0, 0, 0}));
  EXPECT_EQ(none.limit, (std::array<int32_t, 5>{1, 1, 1, 1, 1}));
  EXPECT_EQ(none.start_money, 100);
  EXPECT_EQ(none.max_money, 16000);

  CvarRegistry reg;
  register_game_rule_cvars(reg);
  const ItemRules rules = item_rules_from_cvars(reg);
  // With registered defaults the stick is free, the other buyable items cost 20, and the limits
  // run 1, 2, 2, 3 after hands.
  EXPECT_EQ(rules.price, (std::array<int32_t, 5>{0, 0, 20, 20, 20}));
  EXPECT_EQ(rules.limit, (std::array<int32_t, 5>{1, 1, 2, 2, 3}));

  // Every ItemVars field equals the registered default of its cvar, read
  // back from the registry so the two tables cannot drift apart.
  const ItemVars missing = item_vars_from_cvars(CvarRegistry{});
  const ItemVars registered = item_vars_from_cvars(reg);
  // Nothing in reg has been set, so the current value of each named cvar is its registered
  // default.
  auto def = [&reg](const char* name) { return cvar_find(reg, name)->value; };
  // Pointers to members let one loop check each field against both the empty and the registered
  // registry.
  struct IntField { const char* cvar; int32_t ItemVars::*field; };
  const IntField ints[] = {
      {"mp_reward_hit", &ItemVars::reward_hit},
      {"mp_reward_kill", &ItemVars::reward_kill},
      {"mp_reward_assist", &ItemVars::reward_assist},
      {"mp_reward_survive_trolls", &ItemVars::reward_survive_trolls},
      {"mp_reward_survive_hunters", &ItemVars::reward_survive_hunters},
      {"mp_reward_streak", &ItemVars::reward_streak},
      {"mp_reward_streak_max", &ItemVars::reward_streak_max},
      {"mp_lasttroll_smoke", &ItemVars::last_troll_smoke},
      {"mp_lasttroll_medicine", &ItemVars::last_troll_medicine},
  };
  for (const IntField& f : ints) {
    // Cvar values are floats, so integer fields are compared against the default cast to int32.
    EXPECT_EQ(missing.*f.field, static_cast<int32_t>(def(f.cvar))) << f.cvar;
    EXPECT_EQ(registered.*f.field, static_cast<int32_t>(def(f.cvar))) << f.cvar;
  }
  struct FloatField { const char* cvar; float ItemVars::*field; };
  const FloatField floats[] = {
      {"mp_medicine_heal", &ItemVars::medicine_heal},   {"mp_stick_damage", &ItemVars::stick_damage},
      {"mp_stick_range", &ItemVars::stick_range},       {"mp_stick_width", &ItemVars::stick_width},
      {"mp_stick_rate", &ItemVars::stick_rate},         {"mp_stick_rate_near", &ItemVars::stick_rate_near},
      {"mp_stick_near_range", &ItemVars::stick_near_range}, {"mp_stick_near_fov", &ItemVars::stick_near_fov},
      {"mp_stick_slow", &ItemVars::stick_slow},         {"mp_stick_slow_time", &ItemVars::stick_slow_time},
      {"mp_item_rate", &ItemVars::item_rate},           {"mp_smoke_fuse", &ItemVars::smoke_fuse},
      {"mp_smoke_time", &ItemVars::smoke_time},         {"mp_smoke_radius", &ItemVars::smoke_radius},
      {"mp_smoke_throw", &ItemVars::smoke_throw},       {"mp_smoke_bounce", &ItemVars::smoke_bounce},
      {"mp_smoke_spread", &ItemVars::smoke_spread},     {"mp_smoke_fade", &ItemVars::smoke_fade},
      {"mp_firework_height", &ItemVars::firework_height}, {"mp_firework_speed", &ItemVars::firework_speed},
      {"mp_firework_time", &ItemVars::firework_time},
  };
  for (const FloatField& f : floats) {
    // Float fields must match the default exactly, with no conversion.
    EXPECT_EQ(missing.*f.field, def(f.cvar)) << f.cvar;
    EXPECT_EQ(registered.*f.field, def(f.cvar)) << f.cvar;
  }
  // last_troll has no entry in the tables above and is 1 in both cases.
  EXPECT_EQ(missing.last_troll, 1);
  EXPECT_EQ(registered.last_troll, 1);
}

TEST(Items, CvarNumbersTruncateTowardZero) {
  CvarRegistry reg;
  register_game_rule_cvars(reg);
  // "2.9" becomes a limit of 2, not 3: conversion drops the fraction.
  cvar_set(reg, "mp_limit_smoke", "2.9", {});
  cvar_set(reg, "mp_price_medicine", "not a number", {});
  // 99.99 gives a start money of 99, again by dropping the fraction.
  cvar_set(reg, "mp_startmoney", "99.99", {});
  cvar_set(reg, "mp_lasttroll", "0.5", {});  // truncates to 0: off
  const ItemVars v = item_vars_from_cvars(reg);
  EXPECT_EQ(v.rules.limit[ITEM_SMOKE], 2);
  // Text that is no number is refused: the price keeps its default.
  EXPECT_EQ(v.rules.price[ITEM_MEDICINE], static_cast<int>(cvar_find(reg, "mp_price_medicine")->value));
  EXPECT_EQ(v.rules.start_money, 99);
  EXPECT_EQ(v.last_troll, 0);

  // A cvar registered elsewhere without a range may hold a number past int32.
  CvarRegistry raw;
  // Conversion saturates at the int32 bounds instead of overflowing: 1e30 becomes 2147483647 and
  // -1e30 becomes -2147483648.
  cvar_register(raw, {"mp_maxmoney", "1e30", 1.0f, 0.0f, 0, nullptr, nullptr});
  cvar_register(raw, {"mp_price_stick", "-1e30", 1.0f, 0.0f, 0, nullptr, nullptr});
  const ItemRules r = item_rules_from_cvars(raw);
  EXPECT_EQ(r.max_money, 2147483647);
  EXPECT_EQ(r.price[ITEM_STICK], -2147483647 - 1);
}

TEST(Items, ResetSpawnChangeTeamAndLose) {
  // A Hunter starts with hands and one stick, and holds hands.
  Inventory inv = with_money(100, TEAM_HUNTERS);
  EXPECT_EQ(inv.count, (std::array<uint8_t, 5>{1, 1, 0, 0, 0}));
  EXPECT_EQ(inv.selected, ITEM_HANDS);
  EXPECT_EQ(inv.money, 100);

  ItemRules r = rules_of(1, 2, 2, 3);
  r.start_money = 20000;
  // Reset clamps start money into 0..max_money: 20000 becomes 16000 and -5 becomes 0. A Troll
  // starts with hands alone.
  inventory_reset(inv, TEAM_TROLLS, r);
  EXPECT_EQ(inv.money, 16000);
  r.start_money = -5;
  inventory_reset(inv, TEAM_TROLLS, r);
  EXPECT_EQ(inv.money, 0);
  EXPECT_EQ(inv.count, (std::array<uint8_t, 5>{1, 0, 0, 0, 0}));

  // A Hunter with fireworks and medicine, holding a firework, becomes a Troll.
  inv.count = {1, 1, 2, 1, 0};
  inv.selected = ITEM_FIREWORK;
  inv.previous = ITEM_MEDICINE;
  inv.money = 55;
  // Moving to Trolls drops the stick and fireworks but keeps the medicine. The held firework is
  // gone, so the selection falls back to hands. previous stays on medicine because it is still
  // carried, and money is untouched.
  inventory_change_team(inv, TEAM_TROLLS);
  EXPECT_EQ(inv.count, (std::array<uint8_t, 5>{1, 0, 0, 1, 0}));
  EXPECT_EQ(inv.selected, ITEM_HANDS);
  EXPECT_EQ(inv.previous, ITEM_MEDICINE);
  EXPECT_EQ(inv.money, 55);
  // With no team everything but hands goes, and previous is reset to hands.
  inventory_change_team(inv, TEAM_NONE);
  EXPECT_EQ(inv.count, (std::array<uint8_t, 5>{1, 0, 0, 0, 0}));
  EXPECT_EQ(inv.previous, ITEM_HANDS);

  inv.count = {1, 0, 0, 2, 3};
  // Spawning as a Hunter hands out one stick, keeps medicine, removes smoke and puts the stick in
  // hand.
  inventory_spawn(inv, TEAM_HUNTERS);
  EXPECT_EQ(inv.count, (std::array<uint8_t, 5>{1, 1, 0, 2, 0}));
  EXPECT_EQ(inv.selected, ITEM_STICK);
  inventory_spawn(inv, TEAM_TROLLS);
  EXPECT_EQ(inv.selected, ITEM_HANDS);

  inv.count = {1, 3, 2, 2, 0};
  inv.selected = ITEM_MEDICINE;
  // Losing items as a Hunter leaves hands and a single stick, whatever counts came before. The
  // selection returns to hands and money stays as it was.
  inventory_lose_items(inv, TEAM_HUNTERS);
  EXPECT_EQ(inv.count, (std::array<uint8_t, 5>{1, 1, 0, 0, 0}));
  EXPECT_EQ(inv.selected, ITEM_HANDS);
  EXPECT_EQ(inv.money, 55);
}

// The checks run in a fixed order: an unbuyable item is refused, then the side is checked, then
// the limit, then the money. The first failing check decides the answer.
TEST(Items, BuyAnswersInOrder) {
  const ItemRules r = rules_of(1, 2, 2, 3);
  struct Case { Team side; ItemType item; int32_t money; uint8_t have; BuyResult result; };
  const Case cases[] = {
      {TEAM_HUNTERS, ITEM_HANDS, 100, 0, BUY_REFUSED},
      {TEAM_HUNTERS, ITEM_NONE, 100, 0, BUY_REFUSED},
      {TEAM_HUNTERS, static_cast<ItemType>(200), 100, 0, BUY_REFUSED},
      {TEAM_TROLLS, ITEM_STICK, 0, 9, BUY_WRONG_SIDE},  // before any limit or money test
      {TEAM_HUNTERS, ITEM_SMOKE, 100, 0, BUY_WRONG_SIDE},
      {TEAM_NONE, ITEM_MEDICINE, 100, 0, BUY_WRONG_SIDE},
      {static_cast<Team>(3), ITEM_MEDICINE, 100, 0, BUY_WRONG_SIDE},
      {TEAM_HUNTERS, ITEM_FIREWORK, 0, 2, BUY_AT_LIMIT},  // the limit before money
      {TEAM_HUNTERS, ITEM_FIREWORK, 19, 1, BUY_NO_MONEY},
      {TEAM_HUNTERS, ITEM_FIREWORK, 20, 1, BUY_OK},
      {TEAM_TROLLS, ITEM_SMOKE, 20, 2, BUY_OK},
      {TEAM_TROLLS, ITEM_MEDICINE, 25, 0, BUY_OK},
  };
  for (const Case& c : cases) {
    Inventory inv;
    inv.money = c.money;
    // Only buyable items get a seeded count, so the index stays inside the array.
    if (c.item >= ITEM_STICK && c.item <= ITEM_SMOKE) inv.count[c.item] = c.have;
    // The copy lets each refusal be checked for leaving money and counts unchanged.
    const Inventory before = inv;
    const BuyResult result = inventory_buy(inv, c.item, c.side, r);
    EXPECT_EQ(result, c.result) << int(c.side) << " " << int(c.item);
    // A purchase costs the price of 20 and adds exactly one to the count.
    if (result == BUY_OK) {
      EXPECT_EQ(inv.money, c.money - 20);
      EXPECT_EQ(inv.count[c.item], c.have + 1);
    } else {
      EXPECT_EQ(inv.money, before.money);
      EXPECT_EQ(inv.count, before.count);
    }
  }
  // A limit past what a byte holds still stops at 255 rather than wrapping.
  ItemRules huge = rules_of(1, 1000, 2, 3);
  huge.price[ITEM_FIREWORK] = 0;
  Inventory inv;
  inv.count[ITEM_FIREWORK] = 255;
  EXPECT_EQ(inventory_buy(inv, ITEM_FIREWORK, TEAM_HUNTERS, huge), BUY_AT_LIMIT);
  EXPECT_EQ(inv.count[ITEM_FIREWORK], 255);
}

TEST(Items, BuyAll) {
  // One stick held, 20 money: the firework comes before the medicine.
  Inventory inv = with_money(20, TEAM_HUNTERS);
  // bought is added to, not overwritten, so the firework entry goes from 7 to 8. The return value
  // counts items bought in this call. The stick already held fills its limit of 1, so it is
  // skipped.
  std::array<int32_t, 5> bought = {0, 0, 7, 0, 0};
  EXPECT_EQ(inventory_buy_all(inv, TEAM_HUNTERS, rules_of(1, 2, 2, 3), &bought), 1);
  EXPECT_EQ(inv.count, (std::array<uint8_t, 5>{1, 1, 1, 0, 0}));
  EXPECT_EQ(inv.money, 0);
  EXPECT_EQ(bought, (std::array<int32_t, 5>{0, 0, 8, 0, 0}));

  // Passes alternate items until money or limits run out.
  inv = with_money(200, TEAM_TROLLS);
  EXPECT_EQ(inventory_buy_all(inv, TEAM_TROLLS, rules_of(1, 2, 2, 3), nullptr), 5);
  EXPECT_EQ(inv.count, (std::array<uint8_t, 5>{1, 0, 0, 2, 3}));
  EXPECT_EQ(inv.money, 100);

  inv = with_money(100, TEAM_TROLLS);
  // With 100 money the same five buys spend it all: 80, 60, 40, 20, 0.
  EXPECT_EQ(inventory_buy_all(inv, TEAM_TROLLS, rules_of(1, 2, 2, 3), nullptr), 5);
  EXPECT_EQ(inv.money, 0);

  inv = with_money(200, TEAM_NONE);
  // Without a team nothing is buyable, so nothing is bought and the money stays.
  EXPECT_EQ(inventory_buy_all(inv, TEAM_NONE, rules_of(1, 2, 2, 3), nullptr), 0);
  EXPECT_EQ(inv.money, 200);

  // Free items with no usable limit end at a full byte instead of looping.
  ItemRules free_rules = rules_of(1, 1 << 30, 2, 3);
  free_rules.price[ITEM_FIREWORK] = 0;
  inv = with_money(0, TEAM_HUNTERS);
  // The return value equals the 255 items bought, all free.
  EXPECT_EQ(inventory_buy_all(inv, TEAM_HUNTERS, free_rules, nullptr), 255);
  EXPECT_EQ(inv.count[ITEM_FIREWORK], 255);
}

TEST(Items, SelectAndTake) {
  Inventory inv;
  inv.count = {1, 0, 0, 1, 2};
  // Selecting fails for an item not carried, for ITEM_NONE and for the item already in hand. A
  // successful select moves the old selection into previous.
  EXPECT_FALSE(inventory_select(inv, ITEM_STICK));  // none carried
  EXPECT_FALSE(inventory_select(inv, ITEM_NONE));
  EXPECT_TRUE(inventory_select(inv, ITEM_MEDICINE));
  EXPECT_FALSE(inventory_select(inv, ITEM_MEDICINE));  // already in hand
  EXPECT_TRUE(inventory_select(inv, ITEM_SMOKE));
  EXPECT_EQ(inv.selected, ITEM_SMOKE);
  EXPECT_EQ(inv.previous, ITEM_MEDICINE);

  // Taking lowers the count. While some remain, the item stays selected.
  inventory_take(inv, ITEM_SMOKE);
  EXPECT_EQ(inv.selected, ITEM_SMOKE);  // one left
  // When the count reaches 0 the selection falls back to previous, and previous becomes hands.
  inventory_take(inv, ITEM_SMOKE);
  EXPECT_EQ(inv.count[ITEM_SMOKE], 0);
  EXPECT_EQ(inv.selected, ITEM_MEDICINE);
  EXPECT_EQ(inv.previous, ITEM_HANDS);
  // Taking from a count of 0 leaves it at 0 rather than wrapping to 255.
  inventory_take(inv, ITEM_SMOKE);  // nothing left to take
  EXPECT_EQ(inv.count[ITEM_SMOKE], 0);

  inventory_take(inv, ITEM_MEDICINE);
  EXPECT_EQ(inv.selected, ITEM_HANDS);
  // Hands are never used up: the count stays 1.
  inventory_take(inv, ITEM_HANDS);
  EXPECT_EQ(inv.count[ITEM_HANDS], 1);

  // The previous item empty too: back to hands.
  inv.count = {1, 0, 0, 0, 1};
  inv.selected = ITEM_SMOKE;
  inv.previous = ITEM_SMOKE;
  inventory_take(inv, ITEM_SMOKE);
  EXPECT_EQ(inv.selected, ITEM_HANDS);
  EXPECT_EQ(inv.previous, ITEM_HANDS);

  // Emptying the item held before keeps selected and previous on carried items.
  inv.count = {1, 0, 0, 1, 1};
  inv.selected = ITEM_MEDICINE;
  inv.previous = ITEM_SMOKE;
  // Emptying the previous item leaves the selection alone and resets previous to hands.
  inventory_take(inv, ITEM_SMOKE);
  EXPECT_EQ(inv.selected, ITEM_MEDICINE);
  EXPECT_EQ(inv.previous, ITEM_HANDS);
}

TEST(Items, PayGiveTrim) {
  ItemRules r = rules_of(1, 2, 2, 3);
  Inventory inv;
  inv.money = 30;
  // pay clamps money into 0..max_money and returns the change actually made. Here -50 against 30
  // money only removes 30.
  EXPECT_EQ(inventory_pay(inv, -50, r), -30);
  EXPECT_EQ(inv.money, 0);
  inv.money = 15990;
  // Only 10 of the 20 fit below the 16000 cap, so 10 is returned.
  EXPECT_EQ(inventory_pay(inv, 20, r), 10);
  EXPECT_EQ(inv.money, 16000);
  r.max_money = 2147483647;
  inv.money = 2147483600;
  EXPECT_EQ(inventory_pay(inv, 2147483647, r), 47);  // clamps, never wraps
  EXPECT_EQ(inv.money, 2147483647);
  inv.money = 10;
  // Even the lowest int32 amount only removes the 10 that was there.
  EXPECT_EQ(inventory_pay(inv, -2147483647 - 1, r), -10);
  EXPECT_EQ(inv.money, 0);

  inv.count = {1, 0, 0, 0, 3};
  // give clamps counts at 255, even for 2147483647. Amounts of 0 or below, and gifts of hands,
  // change nothing.
  inventory_give(inv, ITEM_SMOKE, 300);
  EXPECT_EQ(inv.count[ITEM_SMOKE], 255);
  inventory_give(inv, ITEM_MEDICINE, 2147483647);
  EXPECT_EQ(inv.count[ITEM_MEDICINE], 255);
  inventory_give(inv, ITEM_FIREWORK, 0);
  inventory_give(inv, ITEM_FIREWORK, -4);
  inventory_give(inv, ITEM_HANDS, 5);
  EXPECT_EQ(inv.count, (std::array<uint8_t, 5>{1, 0, 0, 255, 255}));

  inv.selected = ITEM_SMOKE;
  inv.previous = ITEM_MEDICINE;
  // A limit of 0 or below removes every one of that item. A selected or previous item that is
  // removed falls back to hands.
  r.limit[ITEM_SMOKE] = 0;
  r.limit[ITEM_MEDICINE] = -3;
  inventory_trim(inv, r);
  EXPECT_EQ(inv.count, (std::array<uint8_t, 5>{1, 0, 0, 0, 0}));
  EXPECT_EQ(inv.selected, ITEM_HANDS);
  EXPECT_EQ(inv.previous, ITEM_HANDS);
  inv.count = {1, 1, 2, 2, 5};
  // Counts above their limit are cut down to it, e.g. 5 smoke to 3. Counts within the limit stay.
  inventory_trim(inv, rules_of(1, 2, 2, 3));
  EXPECT_EQ(inv.count, (std::array<uint8_t, 5>{1, 1, 2, 2, 3}));
}

// key_quarters and the analog axes are the values the slow scales. Tick, buttons, pitch and yaw
// must pass through unchanged.
MoveInput held_input() {
  MoveInput in;
  in.tick = 77;
  in.buttons = IN_FORWARD | IN_JUMP | IN_DUCK;
  in.key_quarters = {4, 0, 2, 1};
  in.pitch = 1000;
  in.yaw = 2000;
  in.analog_forward = 1023;
  in.analog_side = -1023;
  return in;
}

TEST(Items, SlowedInput) {
  const ItemVars vars;  // stick_slow 0.75, stick_slow_time 2
  MoveState ground;
  ground.ground_entity = 0;
  ItemHands hands;
  hands.slow_until = 150;

  // Before slow_until, movement is scaled by 1 - stick_slow = 0.25 and rounded. Quarters 4, 0, 2,
  // 1 give 1, 0, 0.5 and 0.25, which round to 1, 0, 1, 0.
  const MoveInput slowed = slowed_input(hands, ground, held_input(), vars, 100);
  EXPECT_EQ(slowed.key_quarters, (std::array<uint8_t, 4>{1, 0, 1, 0}));  // 0.5 rounds away from zero
  EXPECT_EQ(slowed.analog_forward, 256);                                   // 255.75
  EXPECT_EQ(slowed.analog_side, -256);
  EXPECT_EQ(slowed.tick, 77u);
  EXPECT_EQ(slowed.buttons, IN_FORWARD | IN_JUMP | IN_DUCK);
  EXPECT_EQ(slowed.pitch, 1000);
  EXPECT_EQ(slowed.yaw, 2000);

  // The slow ends when the tick reaches slow_until.
  const MoveInput after = slowed_input(hands, ground, held_input(), vars, 150);
  EXPECT_EQ(after.key_quarters, held_input().key_quarters);

  ItemVars full_stop = vars;
  full_stop.stick_slow = 1.0f;
  // stick_slow 1 scales movement to zero. A value of 3 also gives 0, not a reversed input.
  const MoveInput stopped = slowed_input(hands, ground, held_input(), full_stop, 100);
  EXPECT_EQ(stopped.key_quarters, (std::array<uint8_t, 4>{0, 0, 0, 0}));
  EXPECT_EQ(stopped.analog_forward, 0);
  full_stop.stick_slow = 3.0f;
  EXPECT_EQ(slowed_input(hands, ground, held_input(), full_stop, 100).analog_side, 0);

  ItemVars no_slow = vars;
  no_slow.stick_slow = 0.0f;
  // stick_slow 0 leaves the input at full value.
  EXPECT_EQ(slowed_input(hands, ground, held_input(), no_slow, 100).analog_forward, 1023);
}

TEST(Items, SlowFromAHitInTheAir) {
  const ItemVars vars;
  MoveState air;
  air.ground_entity = -1;
  MoveState ground;
  ground.ground_entity = 0;
  ItemHands hands;
  hands.slow_on_landing = 1;

  // Airborne: the slow waits and nothing is slowed.
  EXPECT_EQ(slowed_input(hands, air, held_input(), vars, 500).analog_forward, 1023);
  EXPECT_EQ(hands.slow_on_landing, 1);
  // The first tick on ground starts 200 ticks of slow.
  EXPECT_EQ(slowed_input(hands, ground, held_input(), vars, 510).analog_forward, 256);
  EXPECT_EQ(hands.slow_on_landing, 0);
  EXPECT_EQ(hands.slow_until, 710u);
  EXPECT_EQ(slowed_input(hands, air, held_input(), vars, 709).analog_forward, 256);
  EXPECT_EQ(slowed_input(hands, air, held_input(), vars, 710).analog_forward, 1023);

  // A slow time of 0 slows nothing.
  ItemVars instant = vars;
  instant.stick_slow_time = 0.0f;
  ItemHands h2;
  h2.slow_on_landing = 1;
  // A slow time of 0 sets slow_until to the current tick, so the slow has already ended.
  EXPECT_EQ(slowed_input(h2, ground, held_input(), instant, 510).analog_forward, 1023);
  EXPECT_EQ(h2.slow_until, 510u);

  // Near the end of the tick counter the slow saturates instead of wrapping.
  ItemHands h3;
  h3.slow_on_landing = 1;
  // 0xFFFFFFF0 plus 200 would wrap past 2^32, so slow_until stops at 0xFFFFFFFF and the slow stays
  // on.
  EXPECT_EQ(slowed_input(h3, ground, held_input(), vars, 0xFFFFFFF0u).analog_forward, 256);
  EXPECT_EQ(h3.slow_until, 0xFFFFFFFFu);
}

TEST(Items, CapSlowedSpeed) {
  const ItemVars vars;
  MoveVars mv;
  mv.player_max_speed = 250.0f;
  ItemHands hands;
  hands.slow_until = 100;

  MoveState s;
  s.velocity = {300.0f, 400.0f, -123.0f};  // 500 horizontal
  // Horizontal speed is capped at player_max_speed * (1 - stick_slow) = 250 * 0.25 = 62.5. The
  // 500-unit horizontal velocity is scaled by 62.5 / 500 and vertical speed is untouched.
  cap_slowed_speed(hands, s, mv, vars, 50);
  const float f = 62.5f / 500.0f;
  EXPECT_EQ(s.velocity.x, 300.0f * f);
  EXPECT_EQ(s.velocity.y, 400.0f * f);
  EXPECT_EQ(s.velocity.z, -123.0f);

  MoveState slow;
  slow.velocity = {30.0f, 40.0f, 0.0f};
  // 50 units is already below the 62.5 cap, so the velocity is unchanged.
  cap_slowed_speed(hands, slow, mv, vars, 50);
  EXPECT_EQ(slow.velocity.x, 30.0f);

  MoveState after;
  after.velocity = {300.0f, 400.0f, 0.0f};
  // At tick 100, equal to slow_until, no cap applies.
  cap_slowed_speed(hands, after, mv, vars, 100);
  EXPECT_EQ(after.velocity.x, 300.0f);

  ItemVars full_stop = vars;
  full_stop.stick_slow = 1.0f;
  MoveState stopped;
  stopped.velocity = {300.0f, 400.0f, 50.0f};
  // A cap of 0 zeroes horizontal velocity but keeps the vertical 50.
  cap_slowed_speed(hands, stopped, mv, full_stop, 50);
  EXPECT_EQ(stopped.velocity.x, 0.0f);
  EXPECT_EQ(stopped.velocity.y, 0.0f);
  EXPECT_EQ(stopped.velocity.z, 50.0f);

  // Standing still under a cap of 0 must not divide zero by zero.
  MoveState still;
  cap_slowed_speed(hands, still, mv, full_stop, 50);
  EXPECT_EQ(still.velocity.x, 0.0f);
  EXPECT_EQ(still.velocity.y, 0.0f);
}

}  // namespace
}  // namespace qm::items_test
