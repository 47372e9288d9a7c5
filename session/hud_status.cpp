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
#include <cstring>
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
    const int seconds = static_cast<int>(std::ceil(left));
    char label[HUD_KEY_NAME_BYTES];
    const char* key = hud_key_of(f, s, "buymenu", "b", label);
    if (std::strcmp(key, "B") == 0) {
      std::snprintf(text, sizeof text, f.loc("B buy  %d"), seconds);
    } else if (key[0] != '\0') {
      std::snprintf(text, sizeof text, f.loc("%s buy  %d"), key, seconds);
    } else {
      std::snprintf(text, sizeof text, f.loc("Buy  %d"), seconds);
    }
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
  const float k2 = out.k2;
  out.left = f.pos.x + 20.0f * k2;
  out.right = out.left + (static_cast<float>(SLOT_COUNT) * 68.0f - 8.0f) * k2;
  out.top = f.slot_top;
  out.line = f.slot_line;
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

// The health and money rows, drawn from vertex `from` on, move together to
// the place the layout gives them (their extent is what was drawn). Gives
// where they stand then (none when nothing was drawn).
HudBox status_rows_placed(const HudFrame& f, int from) {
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
  const HudBox placed = hud_layout_status_rows(f, HudBox{true, ImVec2(left, top), ImVec2(right, bottom)});
  const float rise = top - placed.min.y;
  if (rise > 0.0f) {
    for (int i = from; i < list->VtxBuffer.Size; ++i) list->VtxBuffer[i].pos.y -= rise;
  }
  return HudBox{true, ImVec2(left, top - rise), ImVec2(right, bottom - rise)};
}

// The body the position panel reads: the one in view. A dead player's view
// is on the body its camera watches (its own until the camera goes over to a
// teammate); a demo's free camera is on no body.
struct PanelBody {
  const MoveState* move = nullptr;  // none: no panel
  // A body mirrored from snapshots carries its position, velocity and duck
  // state, but only whether it stands on something, not on what, and no
  // stamina: what it lacks would read as values.
  bool mirrored = false;
};

PanelBody panel_body(const GameSession& s, const HudFrame& f) {
  if (session_demo_flying(s)) return PanelBody{};
  const bool mirrored = s.net != nullptr;
  if (f.subject.watched) return PanelBody{&f.subject.watched->move, mirrored};
  if (!f.subject.own) return PanelBody{};
  if (s.server.player_vitals.dead != 0) {
    if (const ServerBot* bot = local_server_present(s.server, s.spectate.watched)) {
      return PanelBody{&bot->move, mirrored};
    }
  }
  return PanelBody{&s.current_move, false};
}

// The location line sits under the panel's lines, as many as there are.
float location_offset(const char* lines) { return ImGui::CalcTextSize(lines).y + 4.0f; }

}  // namespace

HudSlotRow hud_slot_row(const GameSession& s, const HudFrame& f) {
  const Boxes boxes = boxes_of(s, f);
  const float k2 = boxes.k2;
  HudSlotRow row;
  row.drawn = boxes.drawn;
  row.left = boxes.left;
  row.right = boxes.right;
  row.top = f.pos.y + 20.0f * k2;
  row.height = 60.0f * k2;
  row.gap = 8.0f * k2;
  row.to_line = 68.0f * k2;
  // Without boxes the lines start at the top.
  row.line_top = f.pos.y + 12.0f;
  row.line_height = 28.0f * k2;
  return row;
}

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

HudBox hud_crosshair_box(const GameSession& s, const HudFrame& f) {
  if (!f.in_play || !cvar_on(f.cvars->crosshair, 1.0f) || !crosshair_allowed(s, f)) return HudBox{};
  // Its arms reach the gap and their length from the centre, each as thick
  // as the style says, the centre kept on a whole pixel (half a one more).
  const CrosshairStyle style = crosshair_style(*f.cvars);
  const float arm = std::max(std::round(style.gap), 0.0f) + std::max(std::round(style.size), 1.0f);
  const float reach = std::max(arm, 0.5f * std::max(std::round(style.thickness), 1.0f)) + 1.0f;
  return HudBox{true, ImVec2(f.centre.x - reach, f.centre.y - reach), ImVec2(f.centre.x + reach, f.centre.y + reach)};
}

HudBox hud_speed_lines_box(const GameSession& s, const HudFrame& f) {
  if (!f.subject.move) return HudBox{};
  const JumpPanelPlace p = jumpstats_speed_lines(s.jumpstats, *f.cvars, *f.subject.move, f.now_ns);
  return HudBox{p.shown, ImVec2(p.left, p.top), ImVec2(p.right, p.bottom)};
}

void hud_jump_stats(const GameSession& s, const HudFrame& f) {
  if (f.subject.move) {
    jumpstats_hud_draw(s.jumpstats, *f.cvars, *f.subject.move, f.now_ns, &f.jump_panel, &f.jump_table,
                       &f.jump_texts);
  }
}

HudStatusPlaces hud_draw_status(GameSession& s, const HudFrame& f) {
  const HudSubject& who = f.subject;
  HudMemory& m = s.hud;
  remember_money(m, s.server.player_inventory.money, f.now_ns);
  const Boxes boxes = boxes_of(s, f);
  if (boxes.inventory && boxes.inventory->selected != m.last_item) {
    if (m.last_item != HUD_ITEM_UNSEEN) m.item_name_end_ns = f.now_ns + NAME_NS;
    m.last_item = boxes.inventory->selected;
  }

  // 14: health, money, buy time, slot boxes and item name, all hidden by hud_health 0.
  HudStatusPlaces places;
  HudBox& placed = places.slot_boxes;
  if (cvar_on(f.cvars->hud_health, 1.0f)) {
    const int rows = f.list->VtxBuffer.Size;
    if (who.vitals) draw_health(s, f, who);
    if (s.server.player_team != TEAM_NONE && f.plan.show_panel) draw_money(s, f);
    places.rows = status_rows_placed(f, rows);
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

HudBox hud_position_wanted(const GameSession& s, HudFrame& f, HudBox* lines_alone) {
  if (!cvar_on(f.cvars->cl_showpos, 0.0f)) return HudBox{};
  const Boxes boxes = boxes_of(s, f);
  float line = boxes.line;
  if (cvar_on(f.cvars->hud_health, 1.0f) && s.hud.item_name_end_ns > f.now_ns) line += 28.0f * boxes.k2;

  const PanelBody body = panel_body(s, f);
  if (!body.move) return HudBox{};
  const MoveState& mv = *body.move;
  HudPositionTexts& t = f.position_texts;
  std::snprintf(t.lines, sizeof t.lines,
                f.loc("pos %.2f %.2f %.2f\nvel %.2f %.2f %.2f\nground %d  %s%s  stamina %.0f ms"), mv.origin.x,
                mv.origin.y, mv.origin.z, mv.velocity.x, mv.velocity.y, mv.velocity.z, mv.ground_entity,
                mv.ducked ? f.loc("ducked") : f.loc("standing"), mv.ducking ? f.loc(" (ducking)") : "",
                mv.stamina_ms);
  if (body.mirrored) {
    // Its position and velocity alone: the ground line would give a ground
    // entity and a stamina the snapshots never carried.
    char* second = std::strchr(t.lines, '\n');
    if (second) second = std::strchr(second + 1, '\n');
    if (second) *second = '\0';
  }
  map_probe_describe(s.probe, s.entry.name, mv.origin, s.camera_eye, s.camera_view.pitch, s.camera_view.yaw,
                     t.location, sizeof t.location);
  // In the default font, as drawn: the location line under the others.
  const ImVec2 lines = ImGui::CalcTextSize(t.lines);
  const ImVec2 location = ImGui::CalcTextSize(t.location);
  const ImVec2 at(f.pos.x + 14.0f, line);
  *lines_alone = HudBox{true, at, ImVec2(at.x + lines.x, at.y + lines.y)};
  return HudBox{true, at, ImVec2(at.x + std::max(lines.x, location.x), at.y + lines.y + 4.0f + location.y)};
}

void hud_draw_position(const GameSession&, const HudFrame& f) {
  if (!f.position_panel.shown) return;
  const ImVec2 at = f.position_panel.min;
  f.list->AddText(at, hud_rgba(255, 255, 255, 230), f.position_texts.lines);
  if (!f.position_location) return;
  f.list->AddText(ImVec2(at.x, at.y + location_offset(f.position_texts.lines)), hud_rgba(255, 230, 120, 230),
                  f.position_texts.location);
}

}  // namespace qm
