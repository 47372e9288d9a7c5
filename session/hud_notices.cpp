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
// The fade alpha is the time left over this span, capped at 1: with 0.15 s left a line draws at
// alpha 127, and with 0.3 s or more at 255.
constexpr uint64_t CENTRE_FADE_NS = 300'000'000;
// The toast wraps into a fixed array of this many lines; any count past it is not measured or
// drawn.
constexpr size_t TOAST_LINES = 12;
// A centre line while its time runs: it pops in a quarter larger, settles in
// 0.15 s and fades over its last 0.3 s.
struct CentreLine {
  // Defaults to "" so the text[0] checks below always read a valid byte.
  const char* text = "";
  uint64_t start_ns = 0;
  uint64_t end_ns = 0;
  uint32_t rgb = 0;
  HudLineRole role = HUD_LINE_KEPT;
};

// A line shows only before its end, with some text, and while its role has not given way on this
// frame.
bool centre_line_shows(const HudFrame& f, const CentreLine& line) {
  return f.now_ns < line.end_ns && line.text[0] != '\0' && hud_line_shows(f, line.role);
}

// Its size at the stack's scale `scale`.
float centre_line_size(const HudFrame& f, const CentreLine& line, float scale) {
  // The clock is unsigned, so a start still in the future gives age 0 rather than a wrapped huge
  // value.
  const float age =
      f.now_ns > line.start_ns ? static_cast<float>(static_cast<double>(f.now_ns - line.start_ns) * 1e-9) : 0.0f;
  // Worked: at age 0 the size is 34 × 1.25 = 42.5 (at scale 1), at 0.075 s it is 38.25, and from
  // 0.15 s on it stays 34.
  return 34.0f * scale * (1.0f + 0.25f * std::max(1.0f - age / 0.15f, 0.0f));
}

// How far a shown line moves the next one down: 48.5 px (in the stack's
// scale), and a step more for each row it wraps to past its first.
float centre_line_height(const HudFrame& f, const HudRows& rows) {
  // For a line wrapped to 3 rows this is 48.5 × scale + 2 × step; one row adds nothing.
  return 48.5f * f.stack_scale + static_cast<float>(rows.count > 1 ? rows.count - 1 : 0) * rows.step;
}

// Draws a shown line at y and moves y down past it.
void draw_centre_line(const HudFrame& f, const CentreLine& line, float* y) {
  if (!centre_line_shows(f, line)) return;
  const float size = centre_line_size(f, line, f.stack_scale);
  // centre_line_shows has already checked now < end, so this subtraction cannot wrap.
  const float left =
      static_cast<float>(static_cast<double>(line.end_ns - f.now_ns) / static_cast<double>(CENTRE_FADE_NS));
  const int a = static_cast<int>(std::min(left, 1.0f) * 255.0f);
  const HudRows rows = hud_rows(f, size, line.text);
  // The colour's top byte is masked off and replaced by the fade alpha, so callers may pass any
  // alpha in rgb.
  hud_rows_draw(f, rows, size, *y, (line.rgb & 0xFFFFFFu) | static_cast<uint32_t>(a) << 24, 2.0f, 3 * a / 4);
  *y += centre_line_height(f, rows);
}

}  // namespace

void hud_firework_news(GameSession& s, const HudFrame& f) {
  // Only news that firework_news reports, as it moves the cursor on, sets the toast; otherwise the
  // toast on show is left as it is.
  if (!firework_news(s.server.items, s.server.player_team, &s.hud.firework_cursor)) return;
  s.toast = f.loc("A firework went up: a Troll was seen there");
  s.toast_until_ns = f.now_ns + FIREWORK_TOAST_NS;
}

void hud_ranked_panel(GameSession& s, const HudFrame& f) {
  if (!s.net) return;
  // The panel's time on screen comes from hud_qrp_time, 8 s where the cvar gives no number.
  const float duration = hud_cvar_number(f.cvars->hud_qrp_time, 8.0f);
  // A new result is seen by its count changing: it is copied and stamped with this frame's time so
  // the panel starts again.
  if (s.net->ranked_count != s.ranked_seen) {
    s.ranked_seen = s.net->ranked_count;
    s.ranked = s.net->ranked;
    s.ranked_shown_ns = f.now_ns;
  }
  // No result has come yet, so there is nothing to show.
  if (s.ranked_seen == 0) return;
  // An unset stamp, or one later than now, gives t = -1 for qrp_panel_alpha.
  const float t = s.ranked_shown_ns != 0 && s.ranked_shown_ns <= f.now_ns
                      ? static_cast<float>(static_cast<double>(f.now_ns - s.ranked_shown_ns) * 1e-9)
                      : -1.0f;
  const float a = qrp_panel_alpha(t, duration);
  // The negated test also stops on a NaN alpha.
  if (!(a > 0.0f)) return;
  const RankedResult& r = s.ranked;
  const float k = hud_frame_size(f, nullptr);
  const float cx = f.centre.x;
  const float left = cx - 200.0f * k;
  const float top = f.centre.y + 70.0f * k;
  f.list->AddRectFilled(ImVec2(left, top), ImVec2(left + 400.0f * k, top + 132.0f * k),
                        hud_rgba(0, 0, 0, static_cast<int>(150.0f * a)), 12.0f * k);
  const int alpha = static_cast<int>(255.0f * a);

  // The QRP values are widened before subtracting so a loss stays negative: 1200 to 1185 gives
  // -15, drawn in red.
  const int64_t delta = static_cast<int64_t>(r.qrp_after) - static_cast<int64_t>(r.qrp_before);
  uint32_t change = hud_rgba(210, 210, 215, alpha);
  // A delta of exactly zero keeps the grey.
  if (delta >= 1) change = hud_rgba(110, 220, 130, alpha);
  if (delta < 0) change = hud_rgba(255, 110, 95, alpha);
  hud_text_centred(f, 34.0f * k, cx, top + 8.0f * k, change, qrp_change_text(delta).c_str(), 2.0f, 3 * alpha / 4);

  const float row = top + 56.0f * k;
  char rank[48];
  std::snprintf(rank, sizeof rank, "%s   %u QRP", rank_name(r.rank, r.division, f.loc).c_str(), r.qrp_after);
  const ImVec2 rank_size = hud_text_size(f, 18.0f * k, rank);
  // The badge (34 wide), a 10 gap and the rank text are centred as one group; the text starts 44
  // in, the badge's centre 17 in.
  const float start = cx - (34.0f * k + 10.0f * k + rank_size.x) / 2.0f;
  draw_rank_badge(f.list, ImVec2(start + 17.0f * k, row + 8.5f * k), 17.0f * k, r.rank, r.division, a);
  hud_text(f, 18.0f * k, ImVec2(start + 44.0f * k, row + 8.5f * k - rank_size.y / 2.0f), hud_rgba(240, 240, 245, alpha),
           rank);

  const RankProgress progress = rank_progress(r.qrp_after);
  const float bar = row + 33.5f * k;
  const float bar_left = left + 40.0f * k;
  f.list->AddRectFilled(ImVec2(bar_left, bar), ImVec2(bar_left + 320.0f * k, bar + 5.0f * k),
                        hud_rgba(255, 255, 255, static_cast<int>(40.0f * a)), 3.0f * k);
  // The filled part spans the same 320-wide bar scaled by the progress fraction.
  f.list->AddRectFilled(ImVec2(bar_left, bar), ImVec2(bar_left + 320.0f * k * progress.fraction, bar + 5.0f * k),
                        rank_colour(r.rank, a), 3.0f * k);

  const std::string next = rank_next_name(r.qrp_after, f.loc);
  const std::string parts = qrp_parts_text(r.odds_x100, r.score_x100, r.catch_up_x100, f.loc);
  std::string bottom = parts;
  // With no next rank only the parts text shows; otherwise the QRP still needed is put before it,
  // e.g. next at 1500 and now 1420 gives "80 to " and the name.
  if (!next.empty()) {
    bottom = std::to_string(static_cast<int64_t>(progress.next) - static_cast<int64_t>(r.qrp_after)) + f.loc(" to ") +
             next + "   " + parts;
  }
  const int b = static_cast<int>(230.0f * a);
  hud_text_centred(f, 13.0f * k, cx, bar + 10.0f * k, hud_rgba(200, 200, 208, b), bottom.c_str(), 2.0f, 3 * b / 4);
}

bool hud_frame_rate_shows(const GameSession& s, const HudFrame& f) {
  // A missing cvar counts as off, as does a value of zero.
  const bool fps = f.cvars->cl_showfps && f.cvars->cl_showfps->value != 0.0f;
  // Ping counts only while the session has one, that is not negative.
  const bool ping = f.cvars->cl_showping && f.cvars->cl_showping->value != 0.0f && session_ping_ms(s) >= 0;
  return fps || ping;
}

void hud_frame_rate(const GameSession& s, const HudFrame& f) {
  const bool fps = f.cvars->cl_showfps && f.cvars->cl_showfps->value != 0.0f;
  // Off and unknown both leave ping at -1, so the branches below need one test.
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
  // The text ends 16 px from the right edge, but never starts right of 110 px from it, so short
  // texts begin at one column.
  const float x = std::min(right - 16.0f - hud_text_size(f, size, text).x, right - 110.0f);
  hud_text(f, size, ImVec2(x, f.pos.y + 12.0f), hud_rgba(255, 255, 255, 220), text);
}

namespace {

// The three centre lines in the order they stack.
std::array<CentreLine, 3> centre_lines(const GameSession& s, const HudFrame& f) {
  const TickLines& t = s.lines;
  // The streak and countdown alphas are zero because draw_centre_line puts its own alpha in; the
  // survival line keeps the default role and so never gives way.
  return {CentreLine{t.streak.text.data(), t.streak.start_ns, t.streak.end_ns, hud_rgba(255, 196, 64, 0),
                     HUD_LINE_STREAK},
          CentreLine{t.survival.text.data(), s.survive_shown, s.survive_hud_until, team_rgb(TEAM_TROLLS, f.colour_mode)},
          CentreLine{t.countdown.text.data(), t.countdown.start_ns, t.countdown.end_ns, hud_rgba(235, 235, 235, 0),
                     HUD_LINE_COUNTDOWN}};
}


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
    // Each line is measured without wrapping, as a single row.
    t.widths[i] = f.font->CalcTextSizeA(size, 1e30f, 0.0f, t.lines[i].begin, t.lines[i].end).x;
    t.widest = std::max(t.widest, t.widths[i]);
  }
  return t;
}

}  // namespace

// Feeds the layout every running line's size at scale 1, so the layout can decide room and which
// roles give way.
HudLines hud_centre_line_texts(const GameSession& s, const HudFrame& f) {
  HudLines out;
  for (const CentreLine& line : centre_lines(s, f)) {
    // Unlike centre_line_shows, the role is not checked here: lines that gave way are still
    // counted for the layout.
    if (f.now_ns >= line.end_ns || line.text[0] == '\0') continue;
    HudLine& shown = out.add(centre_line_size(f, line, 1.0f), 0.0f, 0, 0.0f, 0, line.role);
    std::snprintf(shown.text, sizeof shown.text, "%s", line.text);
  }
  return out;
}

void hud_centre_lines(const GameSession& s, const HudFrame& f) {
  if (!f.centre_lines.shown) return;  // all of them gave way
  // Drawing starts at the top of the box the layout gave; each line still runs its own shows
  // check.
  float y = f.centre_lines.min.y;
  for (const CentreLine& line : centre_lines(s, f)) draw_centre_line(f, line, &y);
}

bool hud_toast_shows(const GameSession& s, const HudFrame& f) { return f.now_ns < s.toast_until_ns && !s.toast.empty(); }

ImVec2 hud_toast_text(const GameSession& s, const HudFrame& f, float size, float wrap) {
  const ToastText t = toast_text(s, f, size, wrap);
  // The widest line's width and the line count are returned packed in one vector for the layout.
  return ImVec2(t.widest, static_cast<float>(t.count));
}

void hud_toast(const GameSession& s, const HudFrame& f) {
  // The toast needs both a box from the layout and its time still running.
  if (!f.toast.shown || !hud_toast_shows(s, f)) return;
  const ToastText t = toast_text(s, f, f.toast_size, f.toast_wrap);
  const float step = f.toast_step;
  const float x = 0.5f * (f.toast.min.x + f.toast.max.x);
  const float y0 = f.toast.min.y + 8.0f;
  f.list->AddRectFilled(f.toast.min, f.toast.max, hud_rgba(0, 0, 0, 140), 8.0f);
  // Only as many rows as the layout gave room for are drawn.
  const size_t rows = std::min(t.count, static_cast<size_t>(f.toast_rows));
  for (size_t i = 0; i < rows; ++i) {
    // Each row is centred on the box by its own width.
    f.list->AddText(f.font, f.toast_size, ImVec2(x - t.widths[i] / 2.0f, y0 + step * static_cast<float>(i)),
                    hud_rgba(255, 255, 255, 240), t.lines[i].begin, t.lines[i].end);
  }
}

}  // namespace qm
