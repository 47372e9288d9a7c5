/*
 * Decides when a player may shop and turns each purchase result into the text the player is told.
 * buy_closed is the shared gate: a side, alive, and within mp_buytime seconds of the spawn;
 * buy_one and buy_everything pass through it first, then run the inventory rules read fresh from
 * the cvars. The local_server_ wrappers apply these to the local player, printing the text,
 * keeping it as the next message and setting the feedback flag. The rest puts items in hand and
 * checks and starts dances, each move drawn from the server's generator.
 */
#include "server/buying.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <utility>

#include "core/cvar.h"
#include "sim/move_state.h"

namespace qm {
namespace {

// A body slower than this across stands still enough to dance.
constexpr float DANCE_MAX_SPEED = 5.0f;

// mp_buytime in seconds; missing or not a number: no buy time at all.
float buy_time(const LocalServer& server) {
  const Cvar* c = server.buytime_cvar;
  // A negative value counts as 0, and so does a missing cvar or one with no number, which closes
  // the shop as soon as anyone spawns.
  return c != nullptr && c->has_number ? std::max(c->value, 0.0f) : 0.0f;
}

float seconds_since(const LocalServer& server, uint32_t spawn_tick) {
  // Ticks are 10 ms, so dividing by 100 gives seconds: 250 ticks are 2.5 s.
  return static_cast<float>(server.tick - spawn_tick) / 100.0f;
}

const char* item_name(ItemType item) { return item_info(item).display_name; }

std::string money_text(int32_t amount) { return "$" + std::to_string(amount); }

}  // namespace

std::string buy_closed(const LocalServer& server, Team side, bool dead, uint32_t spawn_tick) {
  if (side == TEAM_NONE) return "QM-ITEM-05 Join a team first (M)";
  if (dead) return "QM-ITEM-05 The dead can't shop";
  const float b = buy_time(server);
  // With mp_buytime 15, at 16 s after the spawn the time left clamps to 0 and the shop is closed;
  // it is closed at exactly 15 s too.
  if (std::max(0.0f, b - seconds_since(server, spawn_tick)) <= 0.0f) {
    char line[160];
    std::snprintf(line, sizeof line,
                  "QM-ITEM-09 Buy time is over: you can buy for the first %.0f s after you spawn",
                  static_cast<double>(b));
    return line;
  }
  return std::string();
}

float local_server_buy_left(const LocalServer& server, uint32_t spawn_tick) {
  return std::max(0.0f, buy_time(server) - seconds_since(server, spawn_tick));
}

std::string buy_one(const LocalServer& server, Inventory& inventory, Team side, bool dead, uint32_t spawn_tick,
                    ItemType item, BuyResult* result) {
  *result = BUY_REFUSED;
  std::string closed = buy_closed(server, side, dead, spawn_tick);
  if (!closed.empty()) return closed;

  const ItemRules rules = item_rules_from_cvars(server_cvars(server));
  *result = inventory_buy(inventory, item, side, rules);
  // Only the refusal text can come with an item past the catalogue.
  if (*result == BUY_REFUSED || item >= ITEM_TYPE_COUNT) return "QM-ITEM-01 That isn't for sale";
  // Only an item inside the catalogue reaches this point, so its name and its entries in the rules
  // are there.
  const std::string name = item_name(item);
  switch (*result) {
    case BUY_OK:
      return "You bought " + name + " (" + money_text(rules.price[item]) + "): " + money_text(inventory.money) +
             " left";
    case BUY_WRONG_SIDE:
      // The side word comes from the item's trolls flag.
      return "QM-ITEM-02 " + name + " is for the " + (item_info(item).trolls == 1 ? "Trolls" : "Hunters") + " only";
    case BUY_AT_LIMIT:
      return "QM-ITEM-03 You can't carry more: " + name + " " + std::to_string(inventory.count[item]) + "/" +
             std::to_string(rules.limit[item]);
    case BUY_NO_MONEY:
      return "QM-ITEM-04 Not enough money: " + name + " costs " + money_text(rules.price[item]) + ", you have " +
             money_text(inventory.money);
    default:
      return "QM-ITEM-01 That isn't for sale";
  }
}

std::string buy_everything(const LocalServer& server, Inventory& inventory, Team side, bool dead,
                           uint32_t spawn_tick, int32_t* bought) {
  *bought = 0;
  std::string closed = buy_closed(server, side, dead, spawn_tick);
  if (!closed.empty()) return closed;

  const ItemRules rules = item_rules_from_cvars(server_cvars(server));
  std::array<int32_t, ITEM_TYPE_COUNT> counts{};
  *bought = inventory_buy_all(inventory, side, rules, &counts);
  // With nothing bought, the text must say whether money or room was what stopped the player.
  if (*bought == 0) {
    // Money, not room, is what stops the player when any item would be
    // refused for money alone.
    for (int i = 0; i < ITEM_TYPE_COUNT; ++i) {
      // The probe buys on a copy, so the real inventory stays unchanged.
      Inventory trial = inventory;
      if (inventory_buy(trial, static_cast<ItemType>(i), side, rules) == BUY_NO_MONEY) {
        return "QM-ITEM-04 Not enough money for anything more: you have " + money_text(inventory.money);
      }
    }
    return "QM-ITEM-03 You can't carry more: you have all you can";
  }
  std::string text = "You bought";
  int64_t total = 0;
  bool first = true;
  for (int i = 0; i < ITEM_TYPE_COUNT; ++i) {
    if (counts[i] <= 0) continue;
    text += first ? " " : ", ";
    first = false;
    text += std::to_string(counts[i]) + " " + item_name(static_cast<ItemType>(i));
    // The total is summed in 64 bits, count times price for each item bought.
    total += static_cast<int64_t>(counts[i]) * rules.price[i];
  }
  return text + " ($" + std::to_string(total) + "): " + money_text(inventory.money) + " left";
}

BuyResult local_server_buy(LocalServer& server, ItemType item) {
  BuyResult result = BUY_REFUSED;
  std::string text = buy_one(server, server.player_inventory, server.player_team, server.player_vitals.dead != 0,
                             server.player_spawn_tick, item, &result);
  server_print(server, text);
  server.player_message = std::move(text);
  // The flag is 1 for a purchase and 2 for a refusal of any kind.
  server.buy_feedback = result == BUY_OK ? 1 : 2;
  return result;
}

int32_t local_server_buy_all(LocalServer& server) {
  int32_t bought = 0;
  std::string text = buy_everything(server, server.player_inventory, server.player_team,
                                    server.player_vitals.dead != 0, server.player_spawn_tick, &bought);
  server_print(server, text);
  server.player_message = std::move(text);
  server.buy_feedback = bought > 0 ? 1 : 2;
  return bought;
}

std::string select_item(Inventory& inventory, ItemHands& hands, ItemType item, bool* changed) {
  *changed = false;
  // Values past ITEM_SMOKE skip the count check and go straight to inventory_select; the others
  // need at least one in the inventory.
  if (item > ITEM_SMOKE || inventory.count[item] > 0) {
    if (inventory_select(inventory, item)) {
      // select_count goes up only when inventory_select reports that the hand changed.
      hands.select_count = static_cast<uint16_t>(hands.select_count + 1);
      *changed = true;
    }
    return std::string();
  }
  return std::string("QM-ITEM-08 you have no ") + item_name(item) + " (B: the buy menu)";
}

bool local_server_select(LocalServer& server, ItemType item) {
  bool changed = false;
  std::string text = select_item(server.player_inventory, server.player_hands, item, &changed);
  if (!text.empty()) server_print(server, std::move(text));
  return changed;
}

const char* dance_refusal(Team team, bool dead, const MoveState& m) {
  if (team == TEAM_NONE || dead) return "not playing";
  if (m.move_type == MOVE_TYPE_LADDER) return "on a ladder";
  if (m.water_level >= 2) return "in deep water";
  if (m.ground_entity < 0) return "in the air";
  if (m.ducked != 0) return "ducked";
  // Only horizontal speed counts: a velocity of (3, 4) gives exactly 5, which is still allowed.
  if (std::sqrt(m.velocity.x * m.velocity.x + m.velocity.y * m.velocity.y) > DANCE_MAX_SPEED) return "moving";
  return nullptr;
}

void dance_start(LocalServer& server, ItemHands& hands, uint16_t& dance_count) {
  // The low two bits of the draw pick one of the four moves, 0 to 3.
  hands.dance_move = static_cast<uint8_t>(xorshift32_next(server.rng) & 3u);
  dance_count = static_cast<uint16_t>(dance_count + 1);
}

bool local_server_dance(LocalServer& server) {
  // A non-null reason refuses the dance and is printed with the hint to stand still.
  if (const char* why = dance_refusal(server.player_team, server.player_vitals.dead != 0, server.player_move)) {
    server_print(server, std::string("QM-EMOTE-01 can't dance now: ") + why + " (stand still on the ground)");
    return false;
  }
  dance_start(server, server.player_hands, server.dance_count);
  return true;
}

}  // namespace qm
