// The buy menu: the shop's four items in a fixed order with their prices,
// what the player carries of each and, for what can't be bought now, why.
// It only draws; buying goes through the buy commands.
//
//   // inside a Dear ImGui frame, while the menu is open:
//   session_draw_buy_menu(session, cvars, "F3");   // the key bound to buyall, or ""
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/client_cvars.h"
#include "sim/items.h"

namespace qm {

struct GameSession;

// The shop's rows, top to bottom; the number keys 1 to 4 buy them.
inline constexpr std::array<ItemType, 4> BUY_MENU_ITEMS = {ITEM_MEDICINE, ITEM_FIREWORK, ITEM_STICK, ITEM_SMOKE};

// Why a row can't be bought, in the order the reasons are decided.
enum BuyReason : uint8_t {
  BUY_REASON_NONE = 0,
  BUY_REASON_TROLLS_ONLY = 1,
  BUY_REASON_HUNTERS_ONLY = 2,
  BUY_REASON_CARRYING_ALL = 3,
  BUY_REASON_NO_MONEY = 4,
  BUY_REASON_DEAD = 5,
  BUY_REASON_TIME_OVER = 6,
};

// The English text of a reason; empty for none.
const char* buy_reason_text(BuyReason reason);

struct BuyMenuRow {
  ItemType item = ITEM_HANDS;
  int32_t price = 0;  // 0 when the price cvar is missing or no number
  int32_t limit = 1;  // 1 when the limit cvar is missing or no number
  int32_t count = 0;  // carried
  BuyReason reason = BUY_REASON_NONE;
};

// What the panel shows this frame.
struct BuyMenuState {
  std::array<BuyMenuRow, 4> rows{};
  float buy_left = 0.0f;  // seconds, never below 0
  int32_t title_seconds = 0;  // buy_left rounded up
  int32_t money = 0;
};

BuyMenuState buy_menu_state(const GameSession& session);

// The panel's height: 290 with an auto-buy line, 260 without.
float buy_menu_height(std::string_view autobuy_key);

// Draws the panel into the main viewport's foreground draw list.
void session_draw_buy_menu(const GameSession& session, const ClientCvars& cvars, std::string_view autobuy_key);

}  // namespace qm
