// The player's own status on the HUD: the crosshair, the jump statistics,
// health with its heart, money with its coin and gain, the buy time left, the
// four slot boxes with the name of a newly taken item, the hit marker, and
// the developer position panel with the location line. In a demo they show
// the body the viewer watches when the plan says so.
#include "session/hud_status.h"

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <span>
#include <utility>

#include "net/demo.h"
#include "server/buying.h"
#include "server/match_flow.h"
#include "session/game_session.h"
#include "session/cameras.h"
#include "session/slot_layout.h"
#include "session/tick_presentation.h"
#include "core/draw_math.h"

namespace qm {

namespace {

constexpr uint64_t NAME_NS = 1'500'000'000;  // the item name and the money gain show this long
// The least size factor the jump statistics panel steps down to: lines of
// 13 pixels, as small as the scoreboard's.
constexpr float JUMP_PANEL_LEAST = 13.0f / 21.0f;
// Below that, down to lines of 10 pixels, the smallest that still read:
// taken only where the least would lie over the part that matters most in
// the phase (a 640x360 window's round result leaves no more room).
constexpr float JUMP_PANEL_SMALLEST = 10.0f / 21.0f;

bool cvar_on(const Cvar* cvar, float fallback) { return hud_cvar_number(cvar, fallback) != 0.0f; }

HudSubject subject_of(const GameSession& s, const HudFrame& f, const HudStatusView& view) {
  HudSubject out;
  if (f.plan.of == DEMO_HUD_OWN) {
    out.own = true;
    out.vitals = &s.server.player_vitals;
    out.move = &s.current_move;
  } else if (f.plan.of == DEMO_HUD_WATCHED && view.watched_id >= 0) {
    out.watched = local_server_find(s.server, static_cast<uint32_t>(view.watched_id));
    if (out.watched) {
      out.vitals = &out.watched->vitals;
      out.move = &out.watched->move;
    }
  }
  return out;
}

bool crosshair_allowed(const GameSession& s, const HudFrame& f) {
  const HudStatusView& view = f.view;
  const HudSubject& who = f.subject;
  const bool in_third_person = cvar_on(f.cvars->crosshair_thirdperson, 1.0f);
  if (who.own) return s.server.player_vitals.dead == 0 && (in_third_person || !view.third_person);
  if (who.watched) {
    return demo_body_crosshair(who.watched->vitals.dead == 0,
                               view.first_person_body == static_cast<int32_t>(who.watched->id), view.spec_mode == 2,
                               in_third_person);
  }
  return false;
}

// A heart of 48 points, filled and outlined.
void draw_heart(const HudFrame& f, ImVec2 centre, float unit, uint32_t colour) {
  ImVec2 points[48];
  for (int j = 0; j < 48; ++j) {
    const float a = kTwoPi * static_cast<float>(j) / 48.0f;
    const float s = std::sin(a);
    const float x = 16.0f * s * s * s;
    const float y = 13.0f * std::cos(a) - 5.0f * std::cos(2.0f * a) - 2.0f * std::cos(3.0f * a) - std::cos(4.0f * a) +
                    2.5f;
    points[j] = ImVec2(centre.x + x * unit, centre.y - y * unit);
  }
  f.list->AddConcavePolyFilled(points, 48, colour);
  f.list->AddPolyline(points, 48, hud_rgba(0, 0, 0, 150), ImDrawFlags_Closed, 1.5f);
}

void draw_health(const GameSession& s, const HudFrame& f, const HudSubject& who) {
  const float k = hud_frame_size(f, f.cvars->hud_health_scale);
  const float xr = f.pos.x + f.size.x - 28.0f * k;
  const float y = f.pos.y + f.size.y - 45.0f * k;
  const Vitals& vitals = *who.vitals;
  const bool dead = vitals.dead != 0;
  float v = 0.0f;
  if (who.watched) {
    v = dead ? 0.0f : vitals.hp;
  } else {
    v = session_shown_health(s, vitals.hp, dead, f.now_ns);
  }
  const bool healing = who.own && !dead && v < vitals.hp && f.now_ns >= s.shown_health_start_ns;
  const float ratio = vitals.max_hp > 0.0f ? std::clamp(v / vitals.max_hp, 0.0f, 1.0f) : 0.0f;
  uint32_t colour = hud_rgba(230, 55, 45, 250);
  if (dead) {
    colour = hud_rgba(130, 130, 130, 230);
  } else if (healing) {
    colour = hud_rgba(150, 255, 140, 250);
  } else if (ratio > 0.5f) {
    colour = hud_rgba(80, 210, 90, 240);
  } else if (ratio > 0.25f) {
    colour = hud_rgba(240, 200, 50, 240);
  }
  char text[32];
  std::snprintf(text, sizeof text, "%d", static_cast<int>(std::ceil(v)));
  const float size = 34.0f * k;
  const ImVec2 extent = hud_text_size(f, size, text);
  const ImVec2 at(xr - extent.x, y - extent.y * 0.5f);
  hud_text(f, size, at, colour, text, 2.0f * k, 170);

  float pulse = healing ? 1.15f : 1.0f;
  if (!dead && !healing && ratio <= 0.25f) {
    // A double beat once a second.
    const float t = static_cast<float>(f.now_ns % 1'000'000'000) / 1e9f;
    const float a = (t - 0.1f) / 0.05f;
    const float b = (t - 0.3f) / 0.05f;
    pulse += 0.18f * std::exp(-a * a) + 0.12f * std::exp(-b * b);
  }
  draw_heart(f, ImVec2(at.x - 12.0f * k - 15.0f * k, y), 30.0f * k * pulse / 34.0f, colour);
}

// The money gain: purchases (money falling) show nothing and leave the gain
// on show running out; gains within its 1.5 s add up.
void remember_money(HudMemory& m, int32_t money, uint64_t now_ns) {
  if (m.last_money >= 0 && money - m.last_money > 0) {
    m.money_gain = (money - m.last_money) + (m.money_gain_end_ns > now_ns ? m.money_gain : 0);
    m.money_gain_end_ns = now_ns + NAME_NS;
  }
  m.last_money = money;
}

void draw_money(const GameSession& s, const HudFrame& f) {
  const LocalServer& sv = s.server;
  const HudMemory& m = s.hud;
  const float k = hud_frame_size(f, f.cvars->hud_health_scale);
  const float xr = f.pos.x + f.size.x - 28.0f * k;
  const float y2 = f.pos.y + f.size.y - 45.0f * k - 46.0f * k;
  char text[64];
  std::snprintf(text, sizeof text, "%d", sv.player_inventory.money);
  const float size = 34.0f * k;
  const ImVec2 extent = hud_text_size(f, size, text);
  const ImVec2 at(xr - extent.x, y2 - extent.y * 0.5f);
  const uint32_t green = hud_rgba(120, 220, 110, 240);
  hud_text(f, size, at, green, text, 2.0f * k, 170);

  const ImVec2 coin(at.x - 12.0f * k - 15.0f * k, y2);
  f.list->AddCircleFilled(coin, 13.5f * k, green, 32);
  f.list->AddCircle(coin, 13.5f * k, hud_rgba(0, 0, 0, 150), 32, 1.5f);
  const float dollar = 21.6f * k;
  const ImVec2 dollar_extent = hud_text_size(f, dollar, "$");
  hud_text(f, dollar, ImVec2(coin.x - dollar_extent.x * 0.5f, coin.y - dollar_extent.y * 0.5f),
           hud_rgba(20, 70, 25, 235), "$");
  float cursor = coin.x - 15.0f * k - 14.0f * k;

  if (m.money_gain_end_ns > f.now_ns && m.money_gain >= 1) {
    std::snprintf(text, sizeof text, "+%d", m.money_gain);
    const float gain_size = 26.0f * k;
    const ImVec2 gain_extent = hud_text_size(f, gain_size, text);
    const float q = static_cast<float>(m.money_gain_end_ns - f.now_ns) / static_cast<float>(NAME_NS);
    const int alpha = static_cast<int>(std::min(2.0f * q, 1.0f) * 240.0f);
    // It rises as it fades.
    hud_text(f, gain_size, ImVec2(cursor - gain_extent.x, y2 - gain_extent.y * 0.5f - 10.0f * k * (1.0f - q)),
             hud_rgba(150, 255, 120, alpha), text);
    cursor -= gain_extent.x + 14.0f * k;
  }

  const float left = local_server_buy_left(sv, sv.player_spawn_tick);
  if (left > 0.0f && sv.player_vitals.dead == 0) {
    std::snprintf(text, sizeof text, f.loc("B buy  %d"), static_cast<int>(std::ceil(left)));
    const float buy_size = 20.0f * k;
    const ImVec2 buy_extent = hud_text_size(f, buy_size, text);
    hud_text(f, buy_size, ImVec2(cursor - buy_extent.x, y2 - buy_extent.y * 0.5f), hud_rgba(255, 220, 120, 220), text,
             1.0f, 160);
  }
}

// What the slot boxes show this frame.
struct Boxes {
  const Inventory* inventory = nullptr;  // none: no boxes
  const ServerBot* spectated = nullptr;  // while the local player is dead
  bool drawn = false;
  float k2 = 1.0f;
  // The row of four: 60 square with 8 between.
  float left = 0.0f;
  float right = 0.0f;
  float top = 0.0f;
  float line = 0.0f;  // where the text lines under the boxes start
};

Boxes boxes_of(const GameSession& s, const HudFrame& f) {
  const LocalServer& sv = s.server;
  const HudStatusView& view = f.view;
  const HudSubject& who = f.subject;
  Boxes out;
  if (sv.player_vitals.dead != 0 && view.watched_id >= 0) {
    out.spectated = local_server_find(sv, static_cast<uint32_t>(view.watched_id));
  }
  if (who.watched) {
    out.inventory = &who.watched->inventory;
  } else {
    out.inventory = slot_boxes_inventory(sv.player_vitals.dead != 0, sv.player_inventory,
                                         out.spectated ? &out.spectated->inventory : nullptr);
  }
  const bool own_boxes = f.plan.of == DEMO_HUD_OWN && sv.player_team != TEAM_NONE && out.inventory;
  const bool watched_boxes = who.watched && who.watched->team != TEAM_NONE;
  out.drawn = cvar_on(f.cvars->hud_health, 1.0f) && (own_boxes || watched_boxes);
  out.k2 = hud_frame_size(f, f.cvars->hud_inventory_scale);
  // They step down below the round panel, the Hex banner and the REC mark
  // when those stand in their way.
  const float k2 = out.k2;
  out.left = f.pos.x + 20.0f * k2;
  out.right = out.left + (static_cast<float>(SLOT_COUNT) * 68.0f - 8.0f) * k2;
  const HudBox in_the_way[] = {f.round_panel, f.hex_banner, f.rec_mark};
  out.top = hud_clear_top(in_the_way, out.left, out.right, f.pos.y + 20.0f * k2, 60.0f * k2, 8.0f * k2);
  // Without boxes the lines start at the top, below the same parts.
  out.line = out.drawn ? out.top + 68.0f * k2
                       : hud_clear_top(in_the_way, out.left, out.right, f.pos.y + 12.0f, 28.0f * k2, 8.0f * k2);
  return out;
}

void draw_boxes(GameSession& s, const HudFrame& f, const Boxes& b, const HudSubject& who) {
  const float k2 = b.k2;
  const Inventory& inv = *b.inventory;
  const Team side = demo_hud_boxes_side(f.plan.of, s.server.player_team,
                                        who.watched ? who.watched->team : TEAM_NONE);
  const SlotLayout& layout = session_slot_layout(s, *f.cvars, side);
  // A spectated player's hands show where its layout puts them, not where
  // our own last pick did.
  const int selected = slot_pick_box(b.spectated ? SlotPick{} : s.slot_pick, layout, inv);
  char text[16];
  for (int i = 0; i < SLOT_COUNT; ++i) {
    const ImVec2 p0(b.left + static_cast<float>(i) * 68.0f * k2, b.top);
    const ImVec2 p1(p0.x + 60.0f * k2, p0.y + 60.0f * k2);
    const bool on = i == selected;
    if (on) {
      f.list->AddRectFilled(p0, p1, hud_rgba(255, 230, 120, 60), 6.0f * k2);
      f.list->AddRect(p0, p1, hud_rgba(255, 230, 120, 230), 6.0f * k2, 0, 2.5f * k2);
    } else {
      f.list->AddRectFilled(p0, p1, hud_rgba(0, 0, 0, 120), 6.0f * k2);
      f.list->AddRect(p0, p1, hud_rgba(255, 255, 255, 50), 6.0f * k2, 0, k2);
    }
    std::snprintf(text, sizeof text, "%d", i + 1);
    hud_text(f, 16.0f * k2, ImVec2(p0.x + 6.0f * k2, p0.y + 3.0f * k2),
             on ? hud_rgba(255, 230, 120, 255) : hud_rgba(220, 220, 220, 200), text);
    const uint8_t item = layout.items[static_cast<size_t>(i)];
    if (item == ITEM_NONE || item >= ITEM_TYPE_COUNT || inv.count[item] < 1) continue;
    draw_item_icon(f.list, static_cast<ItemType>(item), ImVec2(p0.x + 30.0f * k2, p0.y + 33.0f * k2), 34.0f * k2,
                   240);
    if (item == ITEM_STICK) continue;  // one stick, always
    std::snprintf(text, sizeof text, "%d", inv.count[item]);
    const float size = 18.0f * k2;
    const ImVec2 extent = hud_text_size(f, size, text);
    hud_text(f, size, ImVec2(p1.x - 3.0f * k2 - extent.x, p1.y - 3.0f * k2 - extent.y), hud_rgba(255, 255, 255, 240),
             text, 1.0f, 190);
  }
}

// The health and money rows rise above the windows at the bottom (the demo
// bar, the chat input line) where they would meet them: their vertices from
// `from` on move up together. Gives where they stand then (none when nothing
// was drawn).
HudBox keep_above_windows(const HudFrame& f, int from) {
  ImDrawList* list = f.list;
  if (from >= list->VtxBuffer.Size) return HudBox{};
  float left = FLT_MAX;
  float right = -FLT_MAX;
  float top = FLT_MAX;
  float bottom = -FLT_MAX;
  for (int i = from; i < list->VtxBuffer.Size; ++i) {
    const ImVec2 p = list->VtxBuffer[i].pos;
    left = std::min(left, p.x);
    right = std::max(right, p.x);
    top = std::min(top, p.y);
    bottom = std::max(bottom, p.y);
  }
  const HudBox windows[] = {f.demo_bar, f.chat_input};
  const float rise = top - hud_clear_bottom(windows, left, right, top, bottom - top, 6.0f);
  if (rise > 0.0f) {
    for (int i = from; i < list->VtxBuffer.Size; ++i) list->VtxBuffer[i].pos.y -= rise;
  }
  return HudBox{true, ImVec2(left, top - rise), ImVec2(right, bottom - rise)};
}

// A jump panel or table at its size, with its top left corner moved to
// (left, top).
JumpPanelPlace panel_moved(JumpPanelPlace at, float left, float top) {
  at.right = left + (at.right - at.left);
  at.bottom = top + (at.bottom - at.top);
  at.left = left;
  at.top = top;
  return at;
}

// The parts the jump statistics keep clear of.
enum JumpOther {
  OTHER_ROUND_PANEL,
  OTHER_HEX_BANNER,
  OTHER_DEMO_BAR,
  OTHER_CHAT_INPUT,
  OTHER_REC_MARK,
  OTHER_SLOT_BOXES,
  OTHER_STATUS_ROWS,
  OTHER_KILL_FEED,
  OTHER_CENTRE_LINES,
  OTHER_TOAST,
  OTHER_ROUND_RESULT,
  OTHER_LIFE_TEXTS,
  OTHER_SPECTATOR_LINES,
  OTHER_CHAT_LINES,
  OTHER_SPEED_LINES,
  OTHER_JUMP_PANEL,  // the strafe table keeps clear of the panel
  OTHER_COUNT
};

std::array<HudBox, OTHER_COUNT> jump_others(const HudFrame& f) {
  const JumpPanelPlace& panel = f.jump_panel;
  return {f.round_panel,
          f.hex_banner,
          f.demo_bar,
          f.chat_input,
          f.rec_mark,
          f.slot_boxes,
          f.status_rows,
          f.kill_feed,
          f.centre_lines,
          f.toast,
          f.round_result,
          f.life_texts,
          f.spectator_lines,
          f.chat_lines,
          f.speed_lines,
          HudBox{panel.shown, ImVec2(panel.left, panel.top), ImVec2(panel.right, panel.bottom)}};
}

// What it costs the player to have the jump statistics over each part in
// the phase: 0 for a part they may never lie over, else 1 for the part that
// matters least, 2 for the next, 4, 8 and so on, so that lying over any
// number of lesser parts costs less than over one that matters more. Never
// over the round panel, the Hex banner or the REC mark (what the match is
// at), the demo's bar or the chat input line (windows over the HUD, which
// would hide them), nor the table over the panel. A player who turned the
// statistics on wants them over what is said again elsewhere or soon over:
// - while the round is over, the chat and the kill feed are old news, the
//   toast and the centre lines go within seconds; the round result is what
//   the round came to, and matters most;
// - dead, the player's own health, money and slot boxes matter no more, and
//   the watched player's are a spectator's extra; the spectator lines say
//   whom the camera follows;
// - alive, the kill feed and the chat are news the console keeps, the toast
//   and the centre lines go by themselves; the freeze lines only count down
//   what the round panel shows; health, money and the slot boxes are what
//   the player plays with, and matter most.
// The speedometer, the statistics' own line, comes after those in each.
std::array<uint32_t, OTHER_COUNT> jump_cover_costs(const GameSession& s, const HudFrame& f) {
  std::array<uint32_t, OTHER_COUNT> costs{};
  uint32_t next = 1;
  const auto rank = [&](std::initializer_list<JumpOther> parts) {
    for (const JumpOther part : parts) {
      costs[part] = next;
      next *= 2;
    }
  };
  if (f.round_result.shown) {
    rank({OTHER_CHAT_LINES, OTHER_KILL_FEED, OTHER_TOAST, OTHER_CENTRE_LINES, OTHER_SLOT_BOXES, OTHER_STATUS_ROWS,
          OTHER_LIFE_TEXTS, OTHER_SPECTATOR_LINES, OTHER_SPEED_LINES, OTHER_ROUND_RESULT});
  } else if (s.server.player_vitals.dead != 0) {
    rank({OTHER_SLOT_BOXES, OTHER_STATUS_ROWS, OTHER_CHAT_LINES, OTHER_KILL_FEED, OTHER_TOAST, OTHER_CENTRE_LINES,
          OTHER_LIFE_TEXTS, OTHER_SPECTATOR_LINES, OTHER_SPEED_LINES});
  } else {
    rank({OTHER_KILL_FEED, OTHER_CHAT_LINES, OTHER_TOAST, OTHER_CENTRE_LINES, OTHER_LIFE_TEXTS, OTHER_SPECTATOR_LINES,
          OTHER_SPEED_LINES, OTHER_SLOT_BOXES, OTHER_STATUS_ROWS});
  }
  return costs;
}

// Beside the parts it need not lie over, a jump block with no room keeps
// only this clear of them, and every block this clear of the screen's
// edges: what a text's shadow takes.
constexpr float JUMP_COVER_GAP = 2.0f;

// Room for a jump block (at its size, anywhere) among `others`: from its own
// place, else at the left or the right edge or in the middle, it moves up
// above the parts it would meet (`rises`) or down below them, the other way
// next, else down from the screen's top or up from its bottom. True and
// *out where it is whole on the screen with its shadow.
bool jump_room(const HudFrame& f, std::span<const HudBox> others, const JumpPanelPlace& at, bool rises,
               JumpPanelPlace* out) {
  const float width = at.right - at.left;
  const float height = at.bottom - at.top;
  const float edge = 16.0f * hud_frame_size(f, nullptr);
  const float x0 = f.pos.x;
  const float x1 = f.pos.x + f.size.x;
  const float y0 = f.pos.y;
  const float y1 = f.pos.y + f.size.y;
  const float own = std::max(x0 + edge, std::min(at.left, x1 - edge - width));
  for (const float left : {own, x0 + edge, x1 - edge - width, f.centre.x - 0.5f * width}) {
    if (left < x0 + JUMP_COVER_GAP || left + width > x1 - JUMP_COVER_GAP) continue;
    const std::pair<float, bool> tries[] = {
        {at.top, !rises}, {at.top, rises}, {y0 + edge, true}, {y1 - edge - height, false}};
    for (const auto& [from, down] : tries) {
      const float top = down ? hud_clear_top(others, left, left + width, from, height, 8.0f)
                             : hud_clear_bottom(others, left, left + width, from, height, 8.0f);
      if (top < y0 + JUMP_COVER_GAP || top + height > y1 - JUMP_COVER_GAP) continue;
      *out = panel_moved(at, left, top);
      return true;
    }
  }
  return false;
}

// Where a jump block with no room lies over the parts that cost the least
// (jump_cover_costs), whole on the screen; of places that cost the same, the
// nearest to its own. It looks at a grid over the screen and at the places
// beside each part's edges. Gives the cost of the place taken in *cost.
JumpPanelPlace jump_cover(const HudFrame& f, std::span<const HudBox> others, std::span<const uint32_t> costs,
                          const JumpPanelPlace& at, uint32_t* cost) {
  const float width = at.right - at.left;
  const float height = at.bottom - at.top;
  // Its text's shadow stays on the screen too.
  const float x0 = f.pos.x + JUMP_COVER_GAP;
  const float y0 = f.pos.y + JUMP_COVER_GAP;
  const float room_x = std::max(0.0f, f.size.x - 2.0f * JUMP_COVER_GAP - width);
  const float room_y = std::max(0.0f, f.size.y - 2.0f * JUMP_COVER_GAP - height);
  constexpr int GRID = 8;
  constexpr size_t TRIES = GRID + 1 + 2 * OTHER_COUNT;
  std::array<float, TRIES> lefts{};
  std::array<float, TRIES> tops{};
  for (int i = 0; i <= GRID; ++i) {
    lefts[static_cast<size_t>(i)] = x0 + room_x * static_cast<float>(i) / GRID;
    tops[static_cast<size_t>(i)] = y0 + room_y * static_cast<float>(i) / GRID;
  }
  for (size_t i = 0; i < others.size(); ++i) {
    const HudBox& b = others[i];
    const size_t at_i = GRID + 1 + 2 * i;
    lefts[at_i] = b.max.x + JUMP_COVER_GAP;
    lefts[at_i + 1] = b.min.x - JUMP_COVER_GAP - width;
    tops[at_i] = b.max.y + JUMP_COVER_GAP;
    tops[at_i + 1] = b.min.y - JUMP_COVER_GAP - height;
  }
  JumpPanelPlace best = panel_moved(at, x0 + std::min(std::max(at.left - x0, 0.0f), room_x),
                                    y0 + std::min(std::max(at.top - y0, 0.0f), room_y));
  uint32_t best_cost = UINT32_MAX;
  float best_distance = FLT_MAX;
  for (const float left : lefts) {
    if (left < x0 || left > x0 + room_x) continue;
    for (const float top : tops) {
      if (top < y0 || top > y0 + room_y) continue;
      uint32_t sum = 0;
      bool allowed = true;
      for (size_t i = 0; i < others.size() && allowed; ++i) {
        const HudBox& b = others[i];
        const bool meets = b.shown && left < b.max.x + JUMP_COVER_GAP && left + width > b.min.x - JUMP_COVER_GAP &&
                           top < b.max.y + JUMP_COVER_GAP && top + height > b.min.y - JUMP_COVER_GAP;
        if (!meets) continue;
        allowed = costs[i] != 0;
        sum += costs[i];
      }
      if (!allowed) continue;
      const float dx = left - at.left;
      const float dy = top - at.top;
      const float distance = dx * dx + dy * dy;
      if (sum < best_cost || (sum == best_cost && distance < best_distance)) {
        best = panel_moved(at, left, top);
        best_cost = sum;
        best_distance = distance;
      }
    }
  }
  *cost = best_cost;
  return best;
}

// The most steps a jump block shrinks by before its least size.
constexpr int JUMP_MOST_STEPS = 16;

// How many steps of 0.9 take a jump block from size `from` down to `to`, the
// last one ending on `to` itself: none where it is no larger.
int jump_steps(float from, float to) {
  if (!(from > to)) return 0;
  const double ratio = std::log(static_cast<double>(to) / from) / std::log(0.9);
  return static_cast<int>(std::min(static_cast<double>(JUMP_MOST_STEPS), std::ceil(ratio)));  // NaN: the most
}

// Where the panel (table false) or the strafe table stands: at its own size
// or smaller, down to the least whose lines still read, each step 0.9 of the
// one before; where even the least finds no room, at the least over the
// parts that matter least, on a dark box. Where that would lie over the part
// that matters most in the phase (the round's result once it is over), it
// steps on down to the smallest first and takes the first place there that
// is clear of it: a smaller panel costs the player less than the round's
// result, the health or the speedometer hidden under it.
JumpPanelPlace jump_place(const GameSession& s, const HudFrame& f, bool table) {
  const JumpstatsHud& hud = s.jumpstats;
  const JumpPanelPlace wanted = table ? jumpstats_table_wanted(hud, *f.cvars, f.now_ns)
                                      : jumpstats_panel_wanted(hud, *f.cvars, f.now_ns);
  if (!wanted.shown) return wanted;
  const auto sized = [&](float size) {
    return table ? jumpstats_table_at(hud, *f.cvars, size, wanted.left, wanted.top)
                 : jumpstats_panel_at(hud, *f.cvars, size, wanted.bottom);
  };
  const float least = std::min(wanted.size, JUMP_PANEL_LEAST);
  const int steps = jump_steps(wanted.size, least);
  std::array<HudBox, OTHER_COUNT> others = jump_others(f);
  if (!table) others[OTHER_JUMP_PANEL] = HudBox{};
  JumpPanelPlace at = wanted;
  for (int step = 0; step <= steps; ++step) {
    if (step > 0) at = sized(step == steps ? least : wanted.size * std::pow(0.9f, static_cast<float>(step)));
    JumpPanelPlace out;
    if (jump_room(f, others, at, !table, &out)) return out;
  }
  const std::array<uint32_t, OTHER_COUNT> costs = jump_cover_costs(s, f);
  // The costs double from part to part: a place costs this or more only
  // where it lies over the part that matters most (or finds none allowed).
  const uint32_t most = *std::max_element(costs.begin(), costs.end());
  uint32_t cost = 0;
  JumpPanelPlace over = jump_cover(f, others, costs, at, &cost);
  const int smaller_steps = jump_steps(least, JUMP_PANEL_SMALLEST);
  for (int step = 1; step <= smaller_steps && cost >= most; ++step) {
    const JumpPanelPlace smaller =
        sized(step == smaller_steps ? JUMP_PANEL_SMALLEST : least * std::pow(0.9f, static_cast<float>(step)));
    JumpPanelPlace out;
    if (jump_room(f, others, smaller, !table, &out)) return out;
    uint32_t smaller_cost = 0;
    const JumpPanelPlace beside = jump_cover(f, others, costs, smaller, &smaller_cost);
    if (smaller_cost < most) {
      over = beside;
      cost = smaller_cost;
    }
  }
  over.backed = cost > 0;
  return over;
}

}  // namespace

HudStatusView hud_status_view(const GameSession& s, const HudFrame& f) {
  HudStatusView view;
  view.watched_id = hud_body_id(s);
  view.first_person_body = hud_first_person_body(s);
  view.third_person = s.third_person;
  // The mode the viewer picked, or the one the demo shows; "their camera"
  // is the watched player's own choice.
  int mode = static_cast<int>(hud_cvar_number(f.cvars->cl_spec_mode, 3.0f));
  if (s.demo) mode = demo_spec_mode(*s.demo, mode);
  const bool theirs_behind =
      s.demo && view.watched_id >= 0 && demo_their_third_person(*s.demo, static_cast<uint32_t>(view.watched_id));
  view.spec_mode = spec_mode_resolve(mode, theirs_behind);
  return view;
}

void hud_frame_subject(const GameSession& s, HudFrame& f) {
  f.view = hud_status_view(s, f);
  f.subject = subject_of(s, f, f.view);
}

void hud_crosshair(const GameSession& s, const HudFrame& f) {
  if (f.in_play && cvar_on(f.cvars->crosshair, 1.0f) && crosshair_allowed(s, f)) {
    crosshair_draw(f.list, f.centre, crosshair_style(*f.cvars));
  }
}

void hud_jump_place(const GameSession& s, HudFrame& f) {
  f.jump_over = false;
  f.jump_panel = JumpPanelPlace{};
  f.jump_table = JumpPanelPlace{};
  if (!f.subject.move) return;
  f.jump_panel = jump_place(s, f, false);
  f.jump_table = jump_place(s, f, true);
  f.jump_over = f.jump_panel.backed || f.jump_table.backed;
}

HudBox hud_speed_lines_box(const GameSession& s, const HudFrame& f) {
  if (!f.subject.move) return HudBox{};
  const JumpPanelPlace p = jumpstats_speed_lines(s.jumpstats, *f.cvars, *f.subject.move, f.now_ns);
  return HudBox{p.shown, ImVec2(p.left, p.top), ImVec2(p.right, p.bottom)};
}

void hud_jump_stats(const GameSession& s, const HudFrame& f) {
  if (f.subject.move) {
    jumpstats_hud_draw(s.jumpstats, *f.cvars, *f.subject.move, f.now_ns, &f.jump_panel, &f.jump_table);
  }
}

HudStatusPlaces hud_draw_status(GameSession& s, const HudFrame& f) {
  const HudSubject& who = f.subject;
  HudMemory& m = s.hud;
  remember_money(m, s.server.player_inventory.money, f.now_ns);
  const Boxes boxes = boxes_of(s, f);
  if (boxes.inventory && boxes.inventory->selected != m.last_item) {
    m.last_item = boxes.inventory->selected;
    m.item_name_end_ns = f.now_ns + NAME_NS;
  }

  // 14: health, money, buy time, slot boxes and item name, all hidden by hud_health 0.
  HudStatusPlaces places;
  HudBox& placed = places.slot_boxes;
  if (cvar_on(f.cvars->hud_health, 1.0f)) {
    const int rows = f.list->VtxBuffer.Size;
    if (who.vitals) draw_health(s, f, who);
    if (s.server.player_team != TEAM_NONE && f.plan.show_panel) draw_money(s, f);
    places.rows = keep_above_windows(f, rows);
    if (boxes.drawn) {
      draw_boxes(s, f, boxes, who);
      placed = HudBox{true, ImVec2(boxes.left, boxes.top), ImVec2(boxes.right, boxes.line)};
    }
    if (m.item_name_end_ns > f.now_ns) {
      const float k2 = boxes.k2;
      const char* name = f.loc(item_info(static_cast<ItemType>(m.last_item)).display_name);
      const ImVec2 at(boxes.left, boxes.line);
      hud_text(f, 20.0f * k2, at, hud_rgba(255, 230, 140, 235), name, 1.0f, 170);
      const ImVec2 extent = hud_text_size(f, 20.0f * k2, name);
      if (!placed.shown) placed = HudBox{true, at, at};
      placed.max = ImVec2(std::max(placed.max.x, at.x + extent.x), at.y + extent.y);
    }
  }

  // 15: the hit marker.
  if (f.in_play && s.hit_confirm_ns > f.now_ns) {
    const ImVec2 c = f.centre;
    const uint32_t white = hud_rgba(255, 255, 255, 220);
    for (const ImVec2 d : {ImVec2(1, 1), ImVec2(-1, -1), ImVec2(1, -1), ImVec2(-1, 1)}) {
      f.list->AddLine(ImVec2(c.x + 6.0f * d.x, c.y + 6.0f * d.y), ImVec2(c.x + 12.0f * d.x, c.y + 12.0f * d.y), white,
                      2.0f);
    }
  }
  return places;
}

void hud_draw_position(const GameSession& s, const HudFrame& f) {
  if (!cvar_on(f.cvars->cl_showpos, 0.0f)) return;
  const Boxes boxes = boxes_of(s, f);
  float line = boxes.line;
  if (cvar_on(f.cvars->hud_health, 1.0f) && s.hud.item_name_end_ns > f.now_ns) line += 28.0f * boxes.k2;

  const MoveState& mv = s.current_move;
  char text[256];
  std::snprintf(text, sizeof text, f.loc("pos %.2f %.2f %.2f\nvel %.2f %.2f %.2f\nground %d  %s%s  stamina %.0f ms"),
                mv.origin.x, mv.origin.y, mv.origin.z, mv.velocity.x, mv.velocity.y, mv.velocity.z, mv.ground_entity,
                mv.ducked ? f.loc("ducked") : f.loc("standing"), mv.ducking ? f.loc(" (ducking)") : "",
                mv.stamina_ms);
  f.list->AddText(ImVec2(f.pos.x + 14.0f, line), hud_rgba(255, 255, 255, 230), text);
  char where[512];
  session_describe_location(s, where, sizeof where);
  f.list->AddText(ImVec2(f.pos.x + 14.0f, line + 3.0f * ImGui::GetTextLineHeight() + 4.0f),
                  hud_rgba(255, 230, 120, 230), where);
}

}  // namespace qm
