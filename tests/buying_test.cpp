/*
 * Exercises buying, item selection and dancing on a LocalServer that GameField builds. buy_closed
 * decides by side, death and time since the spawn; buy_one and buy_everything then check side,
 * limit and money and return the message. local_server_buy and local_server_buy_all log that
 * message and set buy_feedback and player_message, which the next tick hands over once. The buy,
 * buyall, use and dance commands act locally, or only pass the action on once an action hook is
 * installed. Ticks run at 100 per second: 20 s of buy time is 2000 ticks.
 */
#include "server/buying.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "action_hook_fake.h"
#include "participant_fixtures.h"
#include "server/participants.h"

namespace qm::buying_test {
namespace {

using test::GameField;

// The local player on a side, just spawned at tick 1000 with `money`.
void ready_to_shop(GameField& f, Team side, int32_t money = 100) {
  // Joining at tick 1000 is why later calls pass 1000 as the spawn tick.
  f.server->tick = 1000;
  local_server_join_team(*f.server, side);
  f.server->player_inventory.money = money;
}

TEST(BuyGate, SideLifeAndTime) {
  GameField f;
  f.run("mp_buytime 20");
  LocalServer& sv = *f.server;
  sv.tick = 5000;
  // Having no side is checked before death, so a dead player with no side is told to join.
  EXPECT_EQ(buy_closed(sv, TEAM_NONE, false, 5000), "QM-ITEM-05 Join a team first (M)");
  EXPECT_EQ(buy_closed(sv, TEAM_NONE, true, 5000), "QM-ITEM-05 Join a team first (M)");
  EXPECT_EQ(buy_closed(sv, TEAM_TROLLS, true, 5000), "QM-ITEM-05 The dead can't shop");
  EXPECT_EQ(buy_closed(sv, TEAM_TROLLS, false, 5000), "");
  // The last argument is the spawn tick, measured against sv.tick: 5000 - 3001 = 1999 ticks, 19.99
  // s, under 20.
  EXPECT_EQ(buy_closed(sv, TEAM_HUNTERS, false, 3001), "");  // 19.99 s ago
  const std::string over = "QM-ITEM-09 Buy time is over: you can buy for the first 20 s after you spawn";
  EXPECT_EQ(buy_closed(sv, TEAM_HUNTERS, false, 3000), over);  // exactly 20 s ago
  // 20 - 19.99 leaves 0.01 s, and it must come out bit for bit as this expression.
  EXPECT_EQ(local_server_buy_left(sv, 3001), 20.0f - 1999.0f / 100.0f);
  EXPECT_EQ(local_server_buy_left(sv, 3000), 0.0f);
  // Spawned at 1000 means 40 s ago: clamped to 0, not -20.
  EXPECT_EQ(local_server_buy_left(sv, 1000), 0.0f);  // never below 0
  EXPECT_FLOAT_EQ(local_server_buy_left(sv, 5000), 20.0f);

  // A buy time of 0 closes the gate even for a spawn at the current tick.
  f.run("mp_buytime 0");
  EXPECT_EQ(buy_closed(sv, TEAM_TROLLS, false, 5000),
            "QM-ITEM-09 Buy time is over: you can buy for the first 0 s after you spawn");
  f.run("mp_buytime 7.5");
  // 7.5 s is shown rounded as 8; a spawn at tick 0 is 50 s ago, so the gate is closed.
  EXPECT_EQ(buy_closed(sv, TEAM_TROLLS, false, 0),
            "QM-ITEM-09 Buy time is over: you can buy for the first 8 s after you spawn");
}

TEST(BuyOne, EveryAnswer) {
  struct Case {
    Team side;
    ItemType item;
    int32_t money;
    uint8_t have;  // of the item before
    BuyResult result;
    const char* text;
  };
  // Default prices are $20 each; the default limits shown here are Medicine 2 and Wooden stick 1,
  // and Firework allows at least 2, since one in hand plus $20 still buys.
  const Case cases[] = {
      {TEAM_TROLLS, ITEM_SMOKE, 100, 0, BUY_OK, "You bought Smoke bomb ($20): $80 left"},
      {TEAM_HUNTERS, ITEM_FIREWORK, 20, 1, BUY_OK, "You bought Firework ($20): $0 left"},
      {TEAM_HUNTERS, ITEM_SMOKE, 100, 0, BUY_WRONG_SIDE, "QM-ITEM-02 Smoke bomb is for the Trolls only"},
      {TEAM_TROLLS, ITEM_STICK, 100, 0, BUY_WRONG_SIDE, "QM-ITEM-02 Wooden stick is for the Hunters only"},
      {TEAM_TROLLS, ITEM_FIREWORK, 100, 0, BUY_WRONG_SIDE, "QM-ITEM-02 Firework is for the Hunters only"},
      {TEAM_TROLLS, ITEM_MEDICINE, 100, 2, BUY_AT_LIMIT, "QM-ITEM-03 You can't carry more: Medicine 2/2"},
      {TEAM_HUNTERS, ITEM_STICK, 100, 1, BUY_AT_LIMIT, "QM-ITEM-03 You can't carry more: Wooden stick 1/1"},
      {TEAM_TROLLS, ITEM_MEDICINE, 19, 0, BUY_NO_MONEY, "QM-ITEM-04 Not enough money: Medicine costs $20, you have $19"},
      {TEAM_TROLLS, ITEM_HANDS, 100, 1, BUY_REFUSED, "QM-ITEM-01 That isn't for sale"},
      {TEAM_TROLLS, ITEM_NONE, 100, 0, BUY_REFUSED, "QM-ITEM-01 That isn't for sale"},
      {TEAM_HUNTERS, static_cast<ItemType>(200), 100, 0, BUY_REFUSED, "QM-ITEM-01 That isn't for sale"},
  };
  // Each case gets a fresh field.
  for (const Case& c : cases) {
    GameField f;
    ready_to_shop(f, c.side, c.money);
    Inventory& inv = f.server->player_inventory;
    // Item 200 lies past the count array, so its count is left alone.
    if (c.item < ITEM_TYPE_COUNT) inv.count[c.item] = c.have;
    const Inventory before = inv;
    // Preset to BUY_OK so that a refusal is seen only if buy_one writes its result.
    BuyResult result = BUY_OK;
    EXPECT_EQ(buy_one(*f.server, inv, c.side, false, f.server->tick, c.item, &result), c.text) << c.text;
    EXPECT_EQ(result, c.result) << c.text;
    // No refused buy may take money.
    if (c.result != BUY_OK) {
      EXPECT_EQ(inv.money, before.money) << c.text;
    }
  }
}

TEST(BuyOne, AClosedGateBuysNothing) {
  GameField f;
  ready_to_shop(f, TEAM_TROLLS);
  // Now exactly 2000 ticks after the spawn, the default 20 s: closed, as at 459.
  f.server->tick += 100 * 20;  // mp_buytime's default
  Inventory& inv = f.server->player_inventory;
  BuyResult result = BUY_OK;
  EXPECT_EQ(buy_one(*f.server, inv, TEAM_TROLLS, false, f.server->player_spawn_tick, ITEM_SMOKE, &result),
            "QM-ITEM-09 Buy time is over: you can buy for the first 20 s after you spawn");
  // A closed gate is reported as BUY_REFUSED, the same result as an item not for sale.
  EXPECT_EQ(result, BUY_REFUSED);
  EXPECT_EQ(inv.count[ITEM_SMOKE], 0);
  // Preset to 7 to show that a refusal writes 0.
  int32_t bought = 7;
  // With no side, the join message comes before the expired buy time.
  EXPECT_EQ(buy_everything(*f.server, inv, TEAM_NONE, false, f.server->player_spawn_tick, &bought),
            "QM-ITEM-05 Join a team first (M)");
  EXPECT_EQ(bought, 0);
}

TEST(BuyEverything, ListsWhatItBoughtOrWhyNothing) {
  {
    GameField f;
    ready_to_shop(f, TEAM_TROLLS, 100);
    int32_t bought = 0;
    // Passes of medicine and smoke: 2 + 3 items, $100 of them.
    EXPECT_EQ(buy_everything(*f.server, f.server->player_inventory, TEAM_TROLLS, false, 1000, &bought),
              "You bought 2 Medicine, 3 Smoke bomb ($100): $0 left");
    EXPECT_EQ(bought, 5);
  }
  {
    GameField f;
    // At $15 a firework, the $50 goes as 2 × $15 + $20 for one medicine.
    f.run("mp_price_firework 15");
    ready_to_shop(f, TEAM_HUNTERS, 50);
    int32_t bought = 0;
    // Listed in item order, each as its count and name, whatever order the passes bought in.
    EXPECT_EQ(buy_everything(*f.server, f.server->player_inventory, TEAM_HUNTERS, false, 1000, &bought),
              "You bought 2 Firework, 1 Medicine ($50): $0 left");
    EXPECT_EQ(bought, 3);
  }
  {
    GameField f;
    // Already at the Troll limits, Medicine 2 and Smoke 3; $500 doesn't change the answer.
    ready_to_shop(f, TEAM_TROLLS, 500);
    f.server->player_inventory.count[ITEM_MEDICINE] = 2;
    f.server->player_inventory.count[ITEM_SMOKE] = 3;
    int32_t bought = 9;
    EXPECT_EQ(buy_everything(*f.server, f.server->player_inventory, TEAM_TROLLS, false, 1000, &bought),
              "QM-ITEM-03 You can't carry more: you have all you can");
    EXPECT_EQ(bought, 0);
  }
  {
    GameField f;
    // $10 is below the $20 that both Troll items cost.
    ready_to_shop(f, TEAM_TROLLS, 10);
    int32_t bought = 9;
    EXPECT_EQ(buy_everything(*f.server, f.server->player_inventory, TEAM_TROLLS, false, 1000, &bought),
              "QM-ITEM-04 Not enough money for anything more: you have $10");
    EXPECT_EQ(bought, 0);
  }
}

TEST(LocalBuy, TheTextGoesToTheConsoleAndTheNextTick) {
  GameField f;
  ready_to_shop(f, TEAM_TROLLS, 30);
  // $30 less $20 for smoke leaves $10.
  EXPECT_EQ(local_server_buy(*f.server, ITEM_SMOKE), BUY_OK);
  EXPECT_EQ(f.commands.log.back(), "You bought Smoke bomb ($20): $10 left");
  // buy_feedback is 1 after a purchase and 2 after a refusal.
  EXPECT_EQ(f.server->buy_feedback, 1);
  EXPECT_EQ(local_server_buy(*f.server, ITEM_SMOKE), BUY_NO_MONEY);
  EXPECT_EQ(f.server->buy_feedback, 2);
  EXPECT_EQ(f.server->player_message, "QM-ITEM-04 Not enough money: Smoke bomb costs $20, you have $10");

  // One-shot: the next tick hands the last purchase over and clears it.
  ServerTickResult r = f.tick();
  // The tick after a buy carries the last feedback and its text, here the refusal.
  EXPECT_EQ(r.buy_feedback, 2);
  EXPECT_EQ(r.player_text, "QM-ITEM-04 Not enough money: Smoke bomb costs $20, you have $10");
  r = f.tick();
  // The tick after that carries nothing: the feedback is handed over once, then cleared.
  EXPECT_EQ(r.buy_feedback, 0);
  EXPECT_EQ(r.player_text, "");

  f.server->player_inventory.money = 0;
  // With no money nothing is bought, reported as a refusal.
  EXPECT_EQ(local_server_buy_all(*f.server), 0);
  EXPECT_EQ(f.server->buy_feedback, 2);
  f.server->player_inventory.money = 20;
  // $20 buys exactly one $20 medicine, and the count of items bought is returned.
  EXPECT_EQ(local_server_buy_all(*f.server), 1);
  EXPECT_EQ(f.server->buy_feedback, 1);
  EXPECT_EQ(f.commands.log.back(), "You bought 1 Medicine ($20): $0 left");
}

TEST(BuyCommands, WordsAndUsage) {
  const char* buy_usage = "QM-ITEM-01 usage: buy stick | firework | medicine | smoke (or B for the buy menu)";
  const char* use_usage = "QM-ITEM-07 usage: use hands | stick | firework | medicine | smoke";
  GameField f;
  ready_to_shop(f, TEAM_HUNTERS, 100);
  // Item words must match exactly in lower case; hands aren't sold, and "Stick" and "smokes" get
  // the usage line.
  for (const char* line : {"buy", "buy hands", "buy Stick", "buy smokes"}) {
    EXPECT_EQ(f.run(line), std::vector<std::string>{buy_usage}) << line;
  }
  EXPECT_EQ(f.said("buy firework"), "You bought Firework ($20): $80 left");
  // "Hands" and the number 1 aren't item words for use.
  for (const char* line : {"use", "use Hands", "use 1"}) {
    EXPECT_EQ(f.run(line), std::vector<std::string>{use_usage}) << line;
  }
  EXPECT_TRUE(f.run("use hands").empty());
  EXPECT_EQ(f.server->player_inventory.selected, ITEM_HANDS);
  // Words after the item are ignored.
  EXPECT_TRUE(f.run("use firework extra words").empty());
  EXPECT_EQ(f.server->player_inventory.selected, ITEM_FIREWORK);
  // Selecting an item you don't have is refused, and the player is pointed at the buy menu.
  EXPECT_EQ(f.said("use smoke"), "QM-ITEM-08 you have no Smoke bomb (B: the buy menu)");
}

TEST(BuyCommands, OnlineTheyGoThroughTheHook) {
  GameField f;
  ready_to_shop(f, TEAM_HUNTERS, 100);
  ActionRecorder actions;
  install_action_recorder(*f.server, actions);
  const Inventory before = f.server->player_inventory;
  // Invalid commands, "buy hands" and "use nothing", record no action; buyall and dance record 0
  // as their item.
  f.run("buy firework; buyall; use stick; dance; buy hands; use nothing");
  EXPECT_EQ(actions.calls, (std::vector<RecordedAction>{{ONLINE_ACTION_BUY, ITEM_FIREWORK},
                                                        {ONLINE_ACTION_BUY_ALL, 0},
                                                        {ONLINE_ACTION_SELECT, ITEM_STICK},
                                                        {ONLINE_ACTION_DANCE, 0}}));
  // With the hook installed nothing changes locally: money, counts, selection, dances and feedback
  // stay as before.
  EXPECT_EQ(f.server->player_inventory.money, before.money);
  EXPECT_EQ(f.server->player_inventory.count, before.count);
  EXPECT_EQ(f.server->player_inventory.selected, before.selected);
  EXPECT_EQ(f.server->dance_count, 0);
  EXPECT_EQ(f.server->buy_feedback, 0);
}

TEST(SelectItem, TakesWhatThePlayerHas) {
  Inventory inv;
  ItemHands hands;
  inv.count[ITEM_MEDICINE] = 1;
  bool changed = true;
  EXPECT_EQ(select_item(inv, hands, ITEM_FIREWORK, &changed), "QM-ITEM-08 you have no Firework (B: the buy menu)");
  // A refused selection reports no change.
  EXPECT_FALSE(changed);
  EXPECT_EQ(select_item(inv, hands, ITEM_MEDICINE, &changed), "");
  EXPECT_TRUE(changed);
  EXPECT_EQ(inv.selected, ITEM_MEDICINE);
  EXPECT_EQ(hands.select_count, 1);
  // Selecting what is already in hand is no change and doesn't count as a switch.
  EXPECT_EQ(select_item(inv, hands, ITEM_MEDICINE, &changed), "");  // already in hand
  EXPECT_FALSE(changed);
  EXPECT_EQ(hands.select_count, 1);
  EXPECT_EQ(select_item(inv, hands, ITEM_HANDS, &changed), "");
  EXPECT_TRUE(changed);
  EXPECT_EQ(select_item(inv, hands, ITEM_HANDS, &changed), "");  // hands never refuse
  EXPECT_FALSE(changed);
  // An item past the catalogue is ignored without a message.
  EXPECT_EQ(select_item(inv, hands, static_cast<ItemType>(9), &changed), "");  // past the catalogue: silent
  EXPECT_FALSE(changed);
  // Only the two real switches were counted: to medicine and back to hands.
  EXPECT_EQ(hands.select_count, 2);
}

TEST(Dance, OnlyStandingStillOnTheGround) {
  struct Case {
    const char* what;
    void (*set)(LocalServer&);
    const char* reason;  // null: the dance starts
  };
  const Case cases[] = {
      {"no side", [](LocalServer& s) { s.player_team = TEAM_NONE; }, "not playing"},
      {"dead", [](LocalServer& s) { s.player_vitals.dead = 1; }, "not playing"},
      {"ladder", [](LocalServer& s) { s.player_move.move_type = MOVE_TYPE_LADDER; }, "on a ladder"},
      {"waist deep", [](LocalServer& s) { s.player_move.water_level = 2; }, "in deep water"},
      {"air", [](LocalServer& s) { s.player_move.ground_entity = -1; }, "in the air"},
      {"ducked", [](LocalServer& s) { s.player_move.ducked = 1; }, "ducked"},
      {"6 u/s", [](LocalServer& s) { s.player_move.velocity = Vec3{3.6f, 4.8f, 0}; }, "moving"},
      {"5 u/s", [](LocalServer& s) { s.player_move.velocity = Vec3{3, 4, 0}; }, nullptr},
      {"falling fast", [](LocalServer& s) { s.player_move.velocity = Vec3{0, 0, -50}; }, nullptr},
      {"ankle deep", [](LocalServer& s) { s.player_move.water_level = 1; }, nullptr},
  };
  for (const Case& c : cases) {
    GameField f;
    local_server_join_team(*f.server, TEAM_TROLLS);
    // The first tick lets the new player land, so ground_entity is 0 or more before any case
    // changes it.
    f.tick();  // lands on the ground
    LocalServer& sv = *f.server;
    ASSERT_GE(sv.player_move.ground_entity, 0) << c.what;
    // Zero velocity, so only the case's change can refuse the dance.
    sv.player_move.velocity = Vec3{};
    c.set(sv);
    // The copy is advanced once below: the dance move is the low two bits of one draw, and the
    // server's rng must end equal to the copy, so a dance draws exactly once and a refusal draws
    // nothing.
    uint32_t rng = sv.rng;
    const std::vector<std::string> lines = f.run("dance");
    // Speeds of 5 u/s (3,4) and vertical speed pass, as does water up to level 1; 6 u/s (3.6,4.8)
    // is moving, and level 2 is deep water.
    if (c.reason == nullptr) {
      EXPECT_TRUE(lines.empty()) << c.what;
      EXPECT_EQ(sv.dance_count, 1) << c.what;
      EXPECT_EQ(sv.player_hands.dance_move, xorshift32_next(rng) & 3u) << c.what;
      EXPECT_EQ(sv.rng, rng) << c.what;
    } else {
      EXPECT_EQ(lines, std::vector<std::string>{std::string("QM-EMOTE-01 can't dance now: ") + c.reason +
                                                " (stand still on the ground)"})
          << c.what;
      EXPECT_EQ(sv.dance_count, 0) << c.what;
      EXPECT_EQ(sv.rng, rng) << c.what;
    }
  }
}

}  // namespace
}  // namespace qm::buying_test
