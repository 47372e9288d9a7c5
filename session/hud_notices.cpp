// The HUD's notices: the firework news that starts a toast, the ranked
// result panel after a rated round online, the frame rate and ping, the
// three centre announcement lines and the toast in its box below them.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <span>
#include <string>

#include "hud_draw/rank_ladder.h"
#include "session/game_session.h"
#include "session/held_items.h"
#include "session/hud_frame.h"

namespace qm {

namespace {

constexpr uint64_t FIREWORK_TOAST_NS = 2'500'000'000;
constexpr uint64_t CENTRE_FADE_NS = 300'000'000;
constexpr size_t TOAST_LINES = 12;
constexpr float TOAST_GAP = 8.0f;  // kept from the parts round the toast's box
// Between a stacked text that rises and what it rose above or the screen's
// bottom: the texts' shadows reach this far past their line boxes, which
// hold room of their own round the glyphs; a wider gap would move texts
// that only touch one another.
constexpr float STACK_GAP = 2.0f;
// The toast's text size with its line step, then the smaller sizes it steps
// down to where its box finds no room (a small window).
struct ToastSize {
  float size;
  float step;
};
constexpr ToastSize TOAST_SIZES[] = {{24.0f, 28.8f}, {20.0f, 24.0f}, {17.0f, 20.4f}, {14.0f, 16.8f}};

// A centre line while its time runs: it pops in a quarter larger, settles in
// 0.15 s and fades over its last 0.3 s.
struct CentreLine {
  const char* text = "";
  uint64_t start_ns = 0;
  uint64_t end_ns = 0;
  uint32_t rgb = 0;
};

bool centre_line_shows(const HudFrame& f, const CentreLine& line) {
  return f.now_ns < line.end_ns && line.text[0] != '\0';
}

float centre_line_size(const HudFrame& f, const CentreLine& line) {
  const float age =
      f.now_ns > line.start_ns ? static_cast<float>(static_cast<double>(f.now_ns - line.start_ns) * 1e-9) : 0.0f;
  return 34.0f * f.stack_scale * (1.0f + 0.25f * std::max(1.0f - age / 0.15f, 0.0f));
}

// How far a shown line moves the next one down: 48.5 px (in the stack's
// scale), and a step more for each row it wraps to past its first.
float centre_line_height(const HudFrame& f, const HudRows& rows) {
  return 48.5f * f.stack_scale + static_cast<float>(rows.count > 1 ? rows.count - 1 : 0) * rows.step;
}

// Draws a shown line at y and moves y down past it.
void draw_centre_line(const HudFrame& f, const CentreLine& line, float* y) {
  if (!centre_line_shows(f, line)) return;
  const float size = centre_line_size(f, line);
  const float left =
      static_cast<float>(static_cast<double>(line.end_ns - f.now_ns) / static_cast<double>(CENTRE_FADE_NS));
  const int a = static_cast<int>(std::min(left, 1.0f) * 255.0f);
  const HudRows rows = hud_rows(f, size, line.text);
  hud_rows_draw(f, rows, size, *y, (line.rgb & 0xFFFFFFu) | static_cast<uint32_t>(a) << 24, 2.0f, 3 * a / 4);
  *y += centre_line_height(f, rows);
}

}  // namespace

void hud_firework_news(GameSession& s, const HudFrame& f) {
  if (!firework_news(s.server.items, s.server.player_team, &s.hud.firework_cursor)) return;
  s.toast = f.loc("A firework went up: a Troll was seen there");
  s.toast_until_ns = f.now_ns + FIREWORK_TOAST_NS;
}

void hud_ranked_panel(GameSession& s, const HudFrame& f) {
  if (!s.net) return;
  const float duration = hud_cvar_number(f.cvars->hud_qrp_time, 8.0f);
  if (s.net->ranked_count != s.ranked_seen) {
    s.ranked_seen = s.net->ranked_count;
    s.ranked = s.net->ranked;
    s.ranked_shown_ns = f.now_ns;
  }
  if (s.ranked_seen == 0) return;
  const float t = s.ranked_shown_ns != 0 && s.ranked_shown_ns <= f.now_ns
                      ? static_cast<float>(static_cast<double>(f.now_ns - s.ranked_shown_ns) * 1e-9)
                      : -1.0f;
  const float a = qrp_panel_alpha(t, duration);
  if (!(a > 0.0f)) return;
  const RankedResult& r = s.ranked;
  const float k = hud_frame_size(f, nullptr);
  const float cx = f.centre.x;
  const float left = cx - 200.0f * k;
  const float top = f.centre.y + 70.0f * k;
  f.list->AddRectFilled(ImVec2(left, top), ImVec2(left + 400.0f * k, top + 132.0f * k),
                        hud_rgba(0, 0, 0, static_cast<int>(150.0f * a)), 12.0f * k);
  const int alpha = static_cast<int>(255.0f * a);

  const int64_t delta = static_cast<int64_t>(r.qrp_after) - static_cast<int64_t>(r.qrp_before);
  uint32_t change = hud_rgba(210, 210, 215, alpha);
  if (delta >= 1) change = hud_rgba(110, 220, 130, alpha);
  if (delta < 0) change = hud_rgba(255, 110, 95, alpha);
  hud_text_centred(f, 34.0f * k, cx, top + 8.0f * k, change, qrp_change_text(delta).c_str(), 2.0f, 3 * alpha / 4);

  const float row = top + 56.0f * k;
  char rank[48];
  std::snprintf(rank, sizeof rank, "%s   %u QRP", rank_name(r.rank, r.division, f.loc).c_str(), r.qrp_after);
  const ImVec2 rank_size = hud_text_size(f, 18.0f * k, rank);
  const float start = cx - (34.0f * k + 10.0f * k + rank_size.x) / 2.0f;
  draw_rank_badge(f.list, ImVec2(start + 17.0f * k, row + 8.5f * k), 17.0f * k, r.rank, r.division, a);
  hud_text(f, 18.0f * k, ImVec2(start + 44.0f * k, row + 8.5f * k - rank_size.y / 2.0f), hud_rgba(240, 240, 245, alpha),
           rank);

  const RankProgress progress = rank_progress(r.qrp_after);
  const float bar = row + 33.5f * k;
  const float bar_left = left + 40.0f * k;
  f.list->AddRectFilled(ImVec2(bar_left, bar), ImVec2(bar_left + 320.0f * k, bar + 5.0f * k),
                        hud_rgba(255, 255, 255, static_cast<int>(40.0f * a)), 3.0f * k);
  f.list->AddRectFilled(ImVec2(bar_left, bar), ImVec2(bar_left + 320.0f * k * progress.fraction, bar + 5.0f * k),
                        rank_colour(r.rank, a), 3.0f * k);

  const std::string next = rank_next_name(r.qrp_after, f.loc);
  const std::string parts = qrp_parts_text(r.odds_x100, r.score_x100, r.catch_up_x100, f.loc);
  std::string bottom = parts;
  if (!next.empty()) {
    bottom = std::to_string(static_cast<int64_t>(progress.next) - static_cast<int64_t>(r.qrp_after)) + f.loc(" to ") +
             next + "   " + parts;
  }
  const int b = static_cast<int>(230.0f * a);
  hud_text_centred(f, 13.0f * k, cx, bar + 10.0f * k, hud_rgba(200, 200, 208, b), bottom.c_str(), 2.0f, 3 * b / 4);
}

bool hud_frame_rate_shows(const GameSession& s, const HudFrame& f) {
  const bool fps = f.cvars->cl_showfps && f.cvars->cl_showfps->value != 0.0f;
  const bool ping = f.cvars->cl_showping && f.cvars->cl_showping->value != 0.0f && session_ping_ms(s) >= 0;
  return fps || ping;
}

void hud_frame_rate(const GameSession& s, const HudFrame& f) {
  const bool fps = f.cvars->cl_showfps && f.cvars->cl_showfps->value != 0.0f;
  const int ping = f.cvars->cl_showping && f.cvars->cl_showping->value != 0.0f ? session_ping_ms(s) : -1;
  char text[256];
  if (fps && ping >= 0) {
    std::snprintf(text, sizeof text, f.loc("%.0f fps   ping %d"), static_cast<double>(f.stats->fps), ping);
  } else if (ping >= 0) {
    std::snprintf(text, sizeof text, f.loc("ping %d"), ping);
  } else if (fps) {
    std::snprintf(text, sizeof text, "%.0f fps", static_cast<double>(f.stats->fps));
  } else {
    return;
  }
  const float size = 20.0f * hud_frame_size(f, f.cvars->hud_fps_scale);
  const float right = f.pos.x + f.size.x;
  const float x = std::min(right - 16.0f - hud_text_size(f, size, text).x, right - 110.0f);
  hud_text(f, size, ImVec2(x, f.pos.y + 12.0f), hud_rgba(255, 255, 255, 220), text);
}

namespace {

// The three centre lines in the order they stack.
std::array<CentreLine, 3> centre_lines(const GameSession& s, const HudFrame& f) {
  const TickLines& t = s.lines;
  const char* streak = f.stack_gives_way >= 1 ? "" : t.streak.text.data();
  return {CentreLine{streak, t.streak.start_ns, t.streak.end_ns, hud_rgba(255, 196, 64, 0)},
          CentreLine{t.survival.text.data(), s.survive_shown, s.survive_hud_until, team_rgb(TEAM_TROLLS, f.colour_mode)},
          CentreLine{f.stack_gives_way >= 3 ? "" : t.countdown.text.data(), t.countdown.start_ns, t.countdown.end_ns,
                     hud_rgba(235, 235, 235, 0)}};
}

bool toast_shows(const GameSession& s, const HudFrame& f) { return f.now_ns < s.toast_until_ns && !s.toast.empty(); }

// The toast's lines at a size and wrap width, with their widths and the
// widest.
struct ToastText {
  std::array<HudTextLine, TOAST_LINES> lines;
  std::array<float, TOAST_LINES> widths{};
  size_t count = 0;
  float widest = 0.0f;
};

ToastText toast_text(const GameSession& s, const HudFrame& f, float size, float wrap) {
  ToastText t;
  t.count = hud_wrap_lines(f.font, size, s.toast, wrap, t.lines);
  for (size_t i = 0; i < t.count; ++i) {
    t.widths[i] = f.font->CalcTextSizeA(size, 1e30f, 0.0f, t.lines[i].begin, t.lines[i].end).x;
    t.widest = std::max(t.widest, t.widths[i]);
  }
  return t;
}

float toast_step(float size) {
  for (const ToastSize& t : TOAST_SIZES) {
    if (t.size == size) return t.step;
  }
  return 1.2f * size;
}

// The box round the text, centred on x, 14 px wider at each side and 8 px
// taller above and below.
HudBox toast_box(const ToastText& t, float step, float x, float top) {
  const float half = t.widest / 2.0f + 14.0f;
  return HudBox{true, ImVec2(x - half, top), ImVec2(x + half, top + static_cast<float>(t.count) * step + 16.0f)};
}

// Where the toast's box keeps clear of the parts it must not cover: from
// `top` down below the parts of the top it would meet (`above`), else up
// above the parts at the bottom (`below`), never higher than `highest` nor
// past the screen's bottom. False where neither finds it room.
bool toast_top(const HudFrame& f, std::span<const HudBox> above, std::span<const HudBox> below, const HudBox& box,
               float highest, float* top) {
  const float left = box.min.x;
  const float right = box.max.x;
  const float height = box.max.y - box.min.y;
  const float bottom = f.pos.y + f.size.y;
  const auto clear = [&](float y) {
    return y >= highest && y + height <= bottom && hud_clear_top(above, left, right, y, height, TOAST_GAP) == y &&
           hud_clear_top(below, left, right, y, height, TOAST_GAP) == y;
  };
  const float down = hud_clear_top(above, left, right, box.min.y, height, TOAST_GAP);
  const float up = hud_clear_bottom(below, left, right, std::min(down, bottom - height), height, TOAST_GAP);
  for (const float y : {down, up}) {
    if (clear(y)) {
      *top = y;
      return true;
    }
  }
  return false;
}

// Moves the box to `top`, keeping its height.
HudBox box_at(const HudBox& b, float top) {
  return HudBox{b.shown, ImVec2(b.min.x, top), ImVec2(b.max.x, top + (b.max.y - b.min.y))};
}

// The stacked texts from the top down at the frame's stack_scale, each below
// the parts above it and the texts placed before it (the latter read through
// hud_parts_above, so a former try's boxes go first).
void stack_place_top_down(const GameSession& s, HudFrame& f) {
  f.centre_lines = f.toast = f.round_result = f.life_texts = HudBox{};
  f.centre_lines = hud_centre_lines_place(s, f);
  f.toast = hud_toast_place(s, f);
  f.round_result = hud_round_result_place(s, f);
  f.life_texts = hud_life_texts_place(s, f);
}

// From the last up, a stacked text that passes the screen's bottom or meets
// a part under it (a part at the bottom, or the text under it once that
// settled) rises above them, but never into the parts of the top (the kill
// feed only where it may cover it); the texts before it rise in turn where
// it meets them. True where each then stands clear of all those on the
// screen.
bool stack_settle(HudFrame& f, bool over_kill_feed) {
  const std::array<HudBox*, 4> stack = {&f.centre_lines, &f.toast, &f.round_result, &f.life_texts};
  const float bottom = f.pos.y + f.size.y - STACK_GAP;
  // The slot boxes are a part of the bottom only where their layout puts
  // them in the screen's lower half; at the top the texts stand below them.
  const HudBox low_slot_boxes = f.slot_boxes.min.y >= f.centre.y ? f.slot_boxes : HudBox{};
  bool fits = true;
  for (size_t i = stack.size(); i-- > 0;) {
    HudBox& b = *stack[i];
    if (!b.shown) continue;
    const float height = b.max.y - b.min.y;
    std::array<HudBox, 9> under = {low_slot_boxes, f.status_rows, f.speed_lines, f.demo_bar, f.chat_input,
                                   f.spectator_lines};
    size_t count = 6;
    for (size_t j = i + 1; j < stack.size(); ++j) under[count++] = *stack[j];
    if (b.max.y <= bottom && hud_clear_bottom(under, b.min.x, b.max.x, b.min.y, height, 0.0f) == b.min.y) continue;
    const HudBox above[] = {f.round_panel, f.hex_banner, f.rec_mark, f.slot_boxes,
                            over_kill_feed ? HudBox{} : f.kill_feed};
    const float risen =
        hud_clear_bottom(under, b.min.x, b.max.x, std::min(b.min.y, bottom - height), height, STACK_GAP);
    const float top = hud_clear_top(above, b.min.x, b.max.x, std::max(risen, f.pos.y), height, 0.0f);
    fits = fits && top == risen;
    b = box_at(b, top);
  }
  return fits;
}

}  // namespace

HudBox hud_centre_lines_place(const GameSession& s, const HudFrame& f) {
  float widest = 0.0f;
  float height = 0.0f;
  for (const CentreLine& line : centre_lines(s, f)) {
    if (!centre_line_shows(f, line)) continue;
    const HudRows rows = hud_rows(f, centre_line_size(f, line), line.text);
    widest = std::max(widest, rows.widest);
    height += centre_line_height(f, rows);
  }
  if (height == 0.0f) return HudBox{};
  // Under the round panel at the HUD's size, and under whatever else of the
  // top the lines would meet (the Hex banner, the slot boxes, the kill feed).
  const std::array<HudBox, 9> in_the_way = hud_parts_above(f);
  const float left = f.centre.x - widest / 2.0f;
  const float right = f.centre.x + widest / 2.0f;
  const float y = hud_clear_top(in_the_way, left, right, f.pos.y + 90.0f * hud_frame_size(f, nullptr), height, 8.0f);
  return HudBox{true, ImVec2(left, y), ImVec2(right, y + height)};
}

void hud_centre_lines(const GameSession& s, const HudFrame& f) {
  float y = f.centre_lines.min.y;
  for (const CentreLine& line : centre_lines(s, f)) draw_centre_line(f, line, &y);
}

HudBox hud_toast_place(const GameSession& s, HudFrame& f) {
  f.toast_size = 0.0f;
  if (!toast_shows(s, f)) return HudBox{};
  // Below the centre lines, or where they would start, and below the parts
  // of the top it would meet.
  const float lines_end =
      f.centre_lines.shown ? f.centre_lines.max.y : f.pos.y + 90.0f * hud_frame_size(f, nullptr);
  const float wanted = std::max(f.pos.y + 0.16f * f.size.y, lines_end + 10.0f) - 8.0f;
  const float highest = f.centre_lines.shown ? f.centre_lines.max.y + 2.0f : f.pos.y;
  // It never covers the slot boxes, the health and money, the speedometer
  // or the windows at the bottom: in a small window it rises above those
  // at the bottom, wraps to the screen's width or steps down a size, and
  // where even that finds no room in the middle it takes the column right
  // of the slot boxes. Only then does it cover the kill feed.
  const HudBox above[] = {f.round_panel, f.hex_banner, f.rec_mark, f.slot_boxes, f.kill_feed};
  const HudBox below[] = {f.slot_boxes, f.status_rows, f.speed_lines, f.demo_bar, f.chat_input};
  struct Column {
    float centre;
    float wrap;
  };
  const float edge = 16.0f;
  const float spec_wrap = std::max(f.size.x * 0.8f - 28.0f, 192.0f);
  const float wide_wrap = hud_line_room(f) - 28.0f;
  std::array<Column, 3> columns{};
  size_t column_count = 0;
  columns[column_count++] = Column{f.centre.x, spec_wrap};
  if (wide_wrap > spec_wrap) columns[column_count++] = Column{f.centre.x, wide_wrap};
  const size_t middle = column_count;
  if (f.slot_boxes.shown) {
    const float left = f.slot_boxes.max.x + TOAST_GAP;
    const float right = f.pos.x + f.size.x - edge;
    if (right - left - 28.0f >= 192.0f) columns[column_count++] = Column{0.5f * (left + right), right - left - 28.0f};
  }
  // Each size with either wrap in the middle first, the side column after.
  for (const size_t top_parts : {std::size(above), std::size(above) - 1}) {
    for (const auto& [first, end] :
         {std::pair<size_t, size_t>{0, middle}, std::pair<size_t, size_t>{middle, column_count}}) {
      for (const ToastSize& size : TOAST_SIZES) {
        // Never larger than the texts it stacks with.
        if (size.size > TOAST_SIZES[0].size * f.stack_scale + 0.01f) continue;
        for (size_t c = first; c < end; ++c) {
          const ToastText t = toast_text(s, f, size.size, columns[c].wrap);
          const HudBox box = toast_box(t, size.step, columns[c].centre, wanted);
          float top = 0.0f;
          if (!toast_top(f, std::span(above, top_parts), below, box, highest, &top)) continue;
          f.toast_size = size.size;
          f.toast_wrap = columns[c].wrap;
          return toast_box(t, size.step, columns[c].centre, top);
        }
      }
    }
  }
  // No room anywhere: at its least size across the screen, above the parts
  // at the bottom as far as the screen's top allows.
  f.toast_size = TOAST_SIZES[std::size(TOAST_SIZES) - 1].size;
  f.toast_wrap = wide_wrap;
  const ToastText t = toast_text(s, f, f.toast_size, f.toast_wrap);
  const HudBox box = toast_box(t, toast_step(f.toast_size), f.centre.x, wanted);
  const float height = box.max.y - box.min.y;
  const float top = hud_clear_bottom(below, box.min.x, box.max.x, std::min(wanted, f.pos.y + f.size.y - height),
                                     height, TOAST_GAP);
  return toast_box(t, toast_step(f.toast_size), f.centre.x, std::max(top, f.pos.y));
}

void hud_toast(const GameSession& s, const HudFrame& f) {
  if (!f.toast.shown || !toast_shows(s, f)) return;
  const ToastText t = toast_text(s, f, f.toast_size, f.toast_wrap);
  const float step = toast_step(f.toast_size);
  const float x = 0.5f * (f.toast.min.x + f.toast.max.x);
  const float y0 = f.toast.min.y + 8.0f;
  f.list->AddRectFilled(f.toast.min, f.toast.max, hud_rgba(0, 0, 0, 140), 8.0f);
  for (size_t i = 0; i < t.count; ++i) {
    f.list->AddText(f.font, f.toast_size, ImVec2(x - t.widths[i] / 2.0f, y0 + step * static_cast<float>(i)),
                    hud_rgba(255, 255, 255, 240), t.lines[i].begin, t.lines[i].end);
  }
}

void hud_stacked_texts_place(GameSession& s, HudFrame& f) {
  // The stack takes the toast's sizes in their proportions. Where even the
  // least leaves no room, the texts may rise over the kill feed, as the toast
  // may: its rows go by in seconds and stay in the console. Where even that
  // leaves none, the streak line gives way: it tells of kills the kill feed
  // lists too, while the other lines tell the player of the round and of its
  // own life. Then the lines that only help (what to press, what comes in a
  // moment) and "Match over" under the line that names the match's winner;
  // then the countdown line, whose time the round panel's clock shows too;
  // then the spectator lines' help on the mouse buttons, there as long as
  // the player watches while the others go by in seconds. Where even that
  // leaves none, they stand from the top down as they would
  // in a large window, at their least.
  const auto shows = [&](const auto& line) { return line.text[0] != '\0' && f.now_ns < line.end_ns; };
  for (int gives_way = 0; gives_way <= 4; ++gives_way) {
    // A step that leaves out nothing shown is not tried again.
    if ((gives_way == 1 && !shows(s.lines.streak)) ||
        (gives_way == 2 && !f.life_texts.shown && !f.round_result.shown) ||
        (gives_way == 3 && !shows(s.lines.countdown)) || (gives_way == 4 && !f.spectator_lines.shown)) {
      continue;
    }
    f.stack_gives_way = gives_way;
    if (gives_way == 4) f.spectator_lines = hud_spectator_lines_place(s, f);
    for (const bool over_kill_feed : {false, true}) {
      if (over_kill_feed && !f.kill_feed.shown) break;
      for (const ToastSize& step : TOAST_SIZES) {
        f.stack_scale = step.size / TOAST_SIZES[0].size;
        stack_place_top_down(s, f);
        if (stack_settle(f, over_kill_feed)) return;
      }
    }
  }
  stack_place_top_down(s, f);
}

}  // namespace qm
