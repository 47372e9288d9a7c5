/*
 * Builds and draws the buy panel from what the local server and the session hold. buy_menu_state
 * reads the remaining buy time, the money and the inventory, plus the session's price and limit
 * cvars, into one row per shop item, and decides for each row the first reason it can't be bought.
 * session_draw_buy_menu then sizes its columns and width from measured text in the chosen
 * language, keeps the panel on screen and draws it into the foreground draw list. Nothing here
 * buys; it only reads the session.
 */
#include "session/buy_menu.h"

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <cstdio>

#include "core/localizer.h"
#include "imgui.h"
#include "server/buying.h"
#include "session/game_session.h"
#include "session/hud_blocks.h"

namespace qm {

namespace {

constexpr ImU32 BUY_GOLD = IM_COL32(255, 220, 120, 255);
constexpr ImU32 BUY_WHITE = IM_COL32(255, 255, 255, 250);
constexpr ImU32 GREY = IM_COL32(150, 150, 150, 200);
constexpr ImU32 MONEY_GREEN = IM_COL32(120, 220, 110, 255);
constexpr ImU32 HELP_GREY = IM_COL32(200, 200, 200, 200);
constexpr float ROW_SIZE = 22.0f;
constexpr float BUY_TITLE_SIZE = 26.0f;
constexpr float HELP_SIZE = 18.0f;
constexpr float HELP_STEP = 22.0f;  // between the help line's lines where it wraps
constexpr const char* HELP = "1-4 buy (the rows, top to bottom); it goes to its inventory slot. 0 closes.";

// A cvar's value truncated toward zero when it holds a number.
int32_t whole(const Cvar* c, int32_t fallback) {
  // A missing cvar and one without a number both give the fallback; 12.9 gives 12 and -2.5 gives
  // -2.
  return c && c->has_number ? static_cast<int32_t>(c->value) : fallback;
}

float text_width(float size, const char* text) { return ImGui::GetFont()->CalcTextSizeA(size, FLT_MAX, 0.0f, text).x; }

void text(ImDrawList* draw, float size, ImVec2 at, ImU32 colour, const char* t) {
  draw->AddText(ImGui::GetFont(), size, at, colour, t);
}

// The checks run in the enum's order and the first that fails wins, so a Hunter looking at a troll
// item sees only the side reason even when also broke and dead.
BuyReason reason_of(const LocalServer& sv, ItemType item, int32_t count, int32_t limit, int32_t price, bool time_left) {
  const ItemInfo& info = item_info(item);
  const bool ours = (sv.player_team == TEAM_HUNTERS && info.hunters != 0) ||
                    (sv.player_team == TEAM_TROLLS && info.trolls != 0);
  // A player on neither team sees every row shut; an item with any trolls flag reads Trolls only,
  // every other Hunters only.
  if (!ours) return info.trolls != 0 ? BUY_REASON_TROLLS_ONLY : BUY_REASON_HUNTERS_ONLY;
  if (count >= limit) return BUY_REASON_CARRYING_ALL;
  if (sv.player_inventory.money < price) return BUY_REASON_NO_MONEY;
  if (sv.player_vitals.dead != 0) return BUY_REASON_DEAD;
  if (!time_left) return BUY_REASON_TIME_OVER;
  return BUY_REASON_NONE;
}

}  // namespace

const char* buy_reason_text(BuyReason reason) {
  switch (reason) {
    case BUY_REASON_TROLLS_ONLY:
      return "Trolls only";
    case BUY_REASON_HUNTERS_ONLY:
      return "Hunters only";
    case BUY_REASON_CARRYING_ALL:
      return "carrying all you may";
    case BUY_REASON_NO_MONEY:
      return "not enough money";
    case BUY_REASON_DEAD:
      return "dead";
    case BUY_REASON_TIME_OVER:
      return "buy time is over";
    // Covers BUY_REASON_NONE and any value outside the enum.
    default:
      return "";
  }
}

BuyMenuState buy_menu_state(const GameSession& s) {
  const LocalServer& sv = s.server;
  BuyMenuState st;
  // The buy window counts from the player's spawn tick; a negative remainder is held at 0 so the
  // title never counts below zero.
  st.buy_left = std::max(local_server_buy_left(sv, sv.player_spawn_tick), 0.0f);
  // Rounded up so that 0.2 s left still reads 1 s while buying is open.
  st.title_seconds = static_cast<int32_t>(std::ceil(st.buy_left));
  st.money = sv.player_inventory.money;
  for (size_t i = 0; i < BUY_MENU_ITEMS.size(); ++i) {
    BuyMenuRow& row = st.rows[i];
    row.item = BUY_MENU_ITEMS[i];
    // The price and limit cvar arrays are indexed by item - 1, while the inventory's counts are
    // indexed by the item itself.
    row.price = whole(s.item_prices[row.item - 1], 0);
    row.limit = whole(s.item_limits[row.item - 1], 1);
    row.count = sv.player_inventory.count[row.item];
    // Time is left only while buy_left is above 0.
    row.reason = reason_of(sv, row.item, row.count, row.limit, row.price, st.buy_left > 0.0f);
  }
  return st;
}

// The auto-buy line adds one 30-unit row; extra help lines are added by session_draw_buy_menu, not
// here.
float buy_menu_height(std::string_view autobuy_key) { return autobuy_key.empty() ? 260.0f : 290.0f; }

void session_draw_buy_menu(const GameSession& s, const ClientCvars&, std::string_view autobuy_key) {
  // Without a language cvar the texts are looked up for "en".
  const Localizer loc(s.cl_language ? std::string_view(s.cl_language->text) : std::string_view("en"));
  const BuyMenuState st = buy_menu_state(s);
  const ImGuiViewport* v = ImGui::GetMainViewport();
  ImDrawList* draw = ImGui::GetForegroundDrawList();  // the main viewport's
  ImVec2 o(v->Pos.x + 36.0f, v->Pos.y + 0.3f * v->Size.y);

  // Columns are sized to the widest localized item name and the widest reason (or a "0/0" count),
  // so the layout holds in any language.
  float names = 0.0f;
  for (ItemType item : BUY_MENU_ITEMS) names = std::max(names, text_width(ROW_SIZE, loc(item_info(item).display_name)));
  float reasons = text_width(ROW_SIZE, "0/0");
  for (int r = BUY_REASON_TROLLS_ONLY; r <= BUY_REASON_TIME_OVER; ++r) {
    reasons = std::max(reasons, text_width(ROW_SIZE, loc(buy_reason_text(static_cast<BuyReason>(r)))));
  }
  const float price_x = names + 90.0f;
  const float count_x = price_x + text_width(ROW_SIZE, "$0000") + 24.0f;
  const char* help = loc(HELP);
  // The panel stays on the screen, as far in from its right edge as from its
  // left: a help line wider than that wraps, and the panel rises by what its
  // lines add where its bottom would pass the screen's.
  const float rows_width = reasons + count_x + 24.0f;
  // At least the rows' width, widened to fit the help on one line, but capped at the viewport less
  // 56 unless the rows alone need more; e.g. viewport 700, rows 400, help 900 give min(924, 644) =
  // 644.
  const float width =
      std::min(std::max(rows_width, text_width(HELP_SIZE, help) + 24.0f), std::max(v->Size.x - 56.0f, rows_width));
  std::array<HudTextLine, 4> help_lines;
  // The help wraps to the panel's inner width into the four-line buffer; help_count is how many
  // lines were filled.
  const size_t help_count = hud_wrap_lines(ImGui::GetFont(), HELP_SIZE, help, width - 24.0f, help_lines);
  // Each help line past the first adds HELP_STEP and no line counts as one; e.g. three lines
  // without auto-buy give 260 + 44 = 304.
  const float height = buy_menu_height(autobuy_key) + HELP_STEP * static_cast<float>(std::max<size_t>(help_count, 1) - 1);
  // The outer max wins over the inner min, so a panel taller than the screen keeps its top 14
  // below the screen's top.
  o.y = std::max(std::min(o.y, v->Pos.y + v->Size.y - 6.0f - height), v->Pos.y + 14.0f);
  draw->AddRectFilled(ImVec2(o.x - 16.0f, o.y - 14.0f), ImVec2(o.x + width, o.y + height), IM_COL32(0, 0, 0, 165),
                      8.0f);

  char line[256];
  if (st.buy_left > 0.0f) {
    std::snprintf(line, sizeof line, loc("Buy an item  (%d s left)"), st.title_seconds);
  } else {
    std::snprintf(line, sizeof line, "%s", loc("Buy time is over"));
  }
  text(draw, BUY_TITLE_SIZE, o, BUY_GOLD, line);
  std::snprintf(line, sizeof line, "$%d", st.money);
  // The money is right-aligned 30 in from the panel's right edge.
  text(draw, BUY_TITLE_SIZE, ImVec2(o.x + width - 30.0f - text_width(BUY_TITLE_SIZE, line), o.y), MONEY_GREEN, line);

  for (size_t i = 0; i < st.rows.size(); ++i) {
    const BuyMenuRow& row = st.rows[i];
    // Rows start 45 below the title and are 30 apart.
    const float top = o.y + 45.0f + 30.0f * static_cast<float>(i);
    const bool shut = row.reason != BUY_REASON_NONE;
    draw_item_icon(draw, row.item, ImVec2(o.x + 46.0f, top + 11.0f), 24.0f, shut ? 110 : 235);
    std::snprintf(line, sizeof line, "%d.", static_cast<int>(i + 1));
    text(draw, ROW_SIZE, ImVec2(o.x, top), shut ? GREY : BUY_GOLD, line);
    const ImU32 colour = shut ? GREY : BUY_WHITE;
    text(draw, ROW_SIZE, ImVec2(o.x + 66.0f, top), colour, loc(item_info(row.item).display_name));
    std::snprintf(line, sizeof line, "$%d", row.price);
    text(draw, ROW_SIZE, ImVec2(o.x + price_x, top), colour, line);
    // A shut row shows its reason in the count column in place of count/limit.
    if (shut) {
      std::snprintf(line, sizeof line, "%s", loc(buy_reason_text(row.reason)));
    } else {
      std::snprintf(line, sizeof line, "%d/%d", row.count, row.limit);
    }
    text(draw, ROW_SIZE, ImVec2(o.x + count_x, top), colour, line);
  }

  // Just under the four rows: 45 + 4 * 30 + 15 = 180 below the panel's origin.
  float top = o.y + 45.0f + 30.0f * 4.0f + 15.0f;
  if (!autobuy_key.empty()) {
    // The key name is cut at 200 characters so it and the dot fit the 256-byte line.
    std::snprintf(line, sizeof line, "%.*s.", static_cast<int>(std::min<size_t>(autobuy_key.size(), 200)),
                  autobuy_key.data());
    text(draw, ROW_SIZE, ImVec2(o.x, top), BUY_GOLD, line);
    // The label starts in the names' column at 66 unless a long key name pushes it further right.
    const float after = std::max(text_width(ROW_SIZE, line) + 12.0f, 66.0f);
    text(draw, ROW_SIZE, ImVec2(o.x + after, top), BUY_WHITE, loc("Quick Auto-Buy (all you can carry)"));
    top += 30.0f;
  }
  text(draw, ROW_SIZE, ImVec2(o.x, top), BUY_GOLD, "0.");
  text(draw, ROW_SIZE, ImVec2(o.x + 66.0f, top), BUY_WHITE, loc("Close"));
  // The help starts 30 below the Close row.
  for (size_t i = 0; i < help_count; ++i) {
    const ImVec2 at(o.x, top + 30.0f + HELP_STEP * static_cast<float>(i));
    draw->AddText(ImGui::GetFont(), HELP_SIZE, at, HELP_GREY, help_lines[i].begin, help_lines[i].end);
  }
}

}  // namespace qm
