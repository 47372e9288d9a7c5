// The HUD's chat lines, each received line echoed to the console first, and
// the kill feed in the top right corner.
#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>

#include "session/game_session.h"
#include "session/hud_blocks.h"
#include "session/hud_frame.h"

namespace qm {

namespace {

// The most messages one frame takes from the chat link. The fetch result is clamped to this, so no
// count can run past the array.
constexpr size_t CHAT_FETCH = 64;

// The side tag that starts a team-only line.
const char* side_tag(const HudFrame& f, const ChatMessage& m) {
  // A line that is not team-only carries no tag. Any team other than trolls or hunters reads as
  // spectators.
  if (m.team_only == 0) return "";
  if (m.team == TEAM_TROLLS) return f.loc("(Trolls) ");
  if (m.team == TEAM_HUNTERS) return f.loc("(Hunters) ");
  return f.loc("(Spectators) ");
}

// Keeps the colour's three low bytes and puts alpha in the top byte, so any alpha an announcement
// colour holds is replaced by the fade.
uint32_t chat_with_alpha(uint32_t colour, int alpha) { return (colour & 0xFFFFFFu) | static_cast<uint32_t>(alpha) << 24; }

// The club fills a box 2.2 * s wide and s high, the same width feed_row reserves for a stick kill.
// It is an orange outline with three dark grain strokes near the handle and a dot near the head.
void club(const HudFrame& f, float left, float top, float s, int a) {
  const float w = 2.2f * s;
  const ImVec2 outline[9] = {
      ImVec2(left, top + 0.47f * s),           ImVec2(left + 0.55f * w, top + 0.41f * s),
      ImVec2(left + 0.8f * w, top + 0.25f * s), ImVec2(left + 0.97f * w, top + 0.29f * s),
      ImVec2(left + w, top + 0.53f * s),        ImVec2(left + 0.93f * w, top + 0.77f * s),
      ImVec2(left + 0.72f * w, top + 0.75f * s), ImVec2(left + 0.55f * w, top + 0.65f * s),
      ImVec2(left, top + 0.65f * s)};
  // Concave fill, because the club's outline is not convex.
  f.list->AddConcavePolyFilled(outline, 9, hud_rgba(255, 160, 0, a));
  f.list->AddPolyline(outline, 9, hud_rgba(0, 0, 0, 2 * a / 3), ImDrawFlags_Closed, 1.0f);
  const uint32_t dark = hud_rgba(0, 0, 0, 3 * a / 4);
  // Stroke widths never go below 1 px, so the grain still shows at small icon sizes.
  const float grain = std::max(0.06f * s, 1.0f);
  for (const float x : {0.1f, 0.17f, 0.24f}) {
    f.list->AddLine(ImVec2(left + x * w, top + 0.45f * s), ImVec2(left + (x + 0.02f) * w, top + 0.67f * s), dark, grain);
  }
  f.list->AddCircleFilled(ImVec2(left + 0.83f * w, top + 0.47f * s), 0.05f * s, dark, 8);
}

// The skull fits in a box of s by s: a crown of radius 0.4 * s centred 0.475 * s across, a jaw
// down to 0.98 * s, two eye holes, a nose triangle and three teeth strokes.
void skull(const HudFrame& f, float left, float top, float s, int a) {
  const ImVec2 c(left + 0.475f * s, top + 0.42f * s);
  const uint32_t bone = hud_rgba(255, 160, 0, a);
  const uint32_t dark = hud_rgba(0, 0, 0, 3 * a / 4);
  f.list->AddCircleFilled(c, 0.4f * s, bone, 20);
  f.list->AddRectFilled(ImVec2(c.x - 0.24f * s, c.y + 0.18f * s), ImVec2(c.x + 0.24f * s, top + 0.98f * s), bone,
                        0.06f * s);
  f.list->AddCircleFilled(ImVec2(c.x - 0.15f * s, c.y + 0.02f * s), 0.11f * s, dark, 12);
  f.list->AddCircleFilled(ImVec2(c.x + 0.15f * s, c.y + 0.02f * s), 0.11f * s, dark, 12);
  f.list->AddTriangleFilled(ImVec2(c.x, c.y + 0.14f * s), ImVec2(c.x - 0.05f * s, c.y + 0.25f * s),
                            ImVec2(c.x + 0.05f * s, c.y + 0.25f * s), dark);
  const float tooth = std::max(0.05f * s, 1.0f);
  for (const float dx : {-0.11f, 0.0f, 0.11f}) {
    f.list->AddLine(ImVec2(c.x + dx * s, top + 0.8f * s), ImVec2(c.x + dx * s, top + 0.97f * s), dark, tooth);
  }
}

// Where a kill feed row's pieces stand, right-aligned at `right`: the
// victim's name, the cause's icon before it and the killer's name (when
// there is one) before that; `left` is the row's left end.
struct FeedRow {
  float victim_x = 0.0f;
  float icon_left = 0.0f;
  float left = 0.0f;
};

// The row is laid out right to left. The victim's name ends at right, then a 6k gap, then the icon
// (2.2 icon wide for a stick kill, else 0.95), then the killer's name with another 6k gap.
// Example: right 1000, k 1, icon 18.05 and a victim 60 px wide give victim_x 940 and a skull at
// 916.85.
FeedRow feed_row(const HudFrame& f, const DeathNotice& n, float right, float size, float icon, float k) {
  FeedRow row;
  row.victim_x = right - hud_text_size(f, size, n.victim_name.data()).x;
  row.icon_left = row.victim_x - 6.0f * k - (n.cause == DAMAGE_STICK ? 2.2f * icon : 0.95f * icon);
  row.left = row.icon_left;
  if (n.killer != NO_KILLER) row.left -= 6.0f * k + hud_text_size(f, size, n.killer_name.data()).x;
  return row;
}

// The kill feed's sizes on this frame: its font size, its icons' size, its
// rows' step, its right edge and how many rows it holds.
struct FeedSizes {
  float k = 1.0f;
  float size = 0.0f;
  float icon = 0.0f;
  float step = 0.0f;
  float right = 0.0f;
  uint32_t count = 0;
};

// Uses no element cvar, so only the overall HUD size applies. Example: k 1.5 gives a 28.5 font,
// 27.075 icons and a 40.5 step.
FeedSizes feed_sizes(const GameSession& s, const HudFrame& f) {
  FeedSizes z;
  z.k = hud_frame_size(f, nullptr);
  z.size = 19.0f * z.k;
  z.icon = 0.95f * z.size;
  z.step = z.size + 8.0f * z.k;
  z.right = f.pos.x + f.size.x - 16.0f * z.k;
  z.count = std::min<uint32_t>(s.kill_feed.count, KILL_FEED_LINES);
  return z;
}

// The chat lines' font size, their left edge and step.
struct ChatSizes {
  float k = 1.0f;
  float x = 0.0f;
  float step = 0.0f;
  uint32_t count = 0;
};

// Scaled by hud_chat_scale. The text itself is drawn at 20k and the rows stand 26k apart.
ChatSizes chat_sizes(const GameSession& s, const HudFrame& f) {
  ChatSizes z;
  z.k = hud_frame_size(f, f.cvars->hud_chat_scale);
  z.x = f.pos.x + 16.0f * z.k;
  z.step = 26.0f * z.k;
  z.count = std::min<uint32_t>(s.chat_feed.count, CHAT_FEED_LINES);
  return z;
}

void chat_label(const HudFrame& f, const ChatLine& line, char (&label)[56]) {
  // snprintf cuts a long tag plus name to 55 bytes.
  std::snprintf(label, sizeof label, "%s%s:", side_tag(f, line.message), line.message.name);
}

// A line's text as the room from `left` to the screen's right margin shows
// it: a message may hold more than the widest screen's worth, and a small
// window's much less.
void chat_text(const HudFrame& f, float k, const ChatLine& line, float left, char (&text)[CHAT_TEXT_SIZE + 3]) {
  // The room ends at whichever comes first: 16k in from the frame's right edge or f.chat_right.
  const float room = std::min(f.pos.x + f.size.x - 16.0f * k, f.chat_right) - left;
  hud_fit_text(f.font, 20.0f * k, line.message.text, room, text, sizeof text);
}

}  // namespace

// Takes new messages into the chat feed and ages it, then measures each line for the layout.
// widths is a line's full width. least is the narrowest it can be cut to: label, first character,
// "..." rounded up to a whole pixel, plus 1.
HudChatRows hud_chat_rows(GameSession& s, const HudFrame& f) {
  std::array<ChatMessage, CHAT_FETCH> fetched{};
  int n = 0;
  // Without a fetch function nothing arrives. The clamp covers a negative result and one larger
  // than the array.
  if (s.chat_link.fetch) {
    n = std::clamp(s.chat_link.fetch(s.chat_link.context, s.chat_feed.last_seq, fetched), 0,
                   static_cast<int>(CHAT_FETCH));
  }
  for (int i = 0; i < n; ++i) {
    const ChatMessage& m = fetched[static_cast<size_t>(i)];
    // Each new message goes to the console before it enters the HUD's feed, and only when a
    // command store exists.
    if (s.commands) console_print(*s.commands, std::string(side_tag(f, m)) + m.name + ": " + m.text);
  }
  if (n > 0) s.chat_sound = true;
  const int most = static_cast<int>(hud_cvar_number(f.cvars->hud_saytext_lines, 6.0f));
  const float time = hud_cvar_number(f.cvars->hud_saytext_time, 10.0f);
  // The fetch was asked for messages after last_seq, and chat_feed_take again drops any at or
  // below it. The limit is clamped there to 1..12.
  chat_feed_take(s.chat_feed, std::span<const ChatMessage>(fetched.data(), static_cast<size_t>(n)), most);
  // Lines taken this frame start at age 0 and then receive this frame's step.
  chat_feed_update(s.chat_feed, hud_seconds_since(s.hud.chat_feed_ns, f.now_ns), time);

  const ChatSizes z = chat_sizes(s, f);
  HudChatRows rows;
  const uint32_t count = z.count;
  rows.count = count;
  if (count == 0) return rows;
  for (uint32_t i = 0; i < count; ++i) {
    const ChatLine& line = s.chat_feed.lines[i];
    float after = 0.0f;
    // Only a player's line (colour 0) has a name label; an announcement starts at the left edge.
    if (line.colour == 0) {
      char label[56];
      chat_label(f, line, label);
      after = hud_text_size(f, 20.0f * z.k, label).x + 8.0f * z.k;
    }
    char text[CHAT_TEXT_SIZE + 3];
    chat_text(f, z.k, line, z.x + after, text);
    rows.widths[i] = after + hud_text_size(f, 20.0f * z.k, text).x;
    const std::string_view said(line.message.text);
    // A room of 0 gives just the first character's bytes, since hud_fitting_bytes always keeps at
    // least one.
    const std::string_view first = said.substr(0, hud_fitting_bytes(f.font, 20.0f * z.k, said, 0.0f));
    const float first_w = f.font->CalcTextSizeA(20.0f * z.k, FLT_MAX, 0.0f, first.data(), first.data() + first.size()).x;
    // The min stops a short line from counting wider than it really is.
    rows.least[i] = std::min(rows.widths[i], after + first_w + std::ceil(hud_text_size(f, 20.0f * z.k, "...").x) + 1.0f);
  }
  rows.x = z.x;
  rows.step = z.step;
  rows.base = f.pos.y + f.size.y * 0.74f;
  rows.size = 20.0f * z.k;
  rows.below = 6.0f * z.k;
  rows.gap = 8.0f * z.k;
  return rows;
}

// Rows before f.chat_first are left out by the layout. Row i stands count - i steps above
// chat_base, so the newest row sits nearest the base. Example: count 3 and step 26 put row 0 at
// base - 78 and row 2 at base - 26.
void hud_chat_lines(const GameSession& s, const HudFrame& f) {
  const ChatSizes z = chat_sizes(s, f);
  const float time = hud_cvar_number(f.cvars->hud_saytext_time, 10.0f);
  const float k = z.k;
  for (uint32_t i = f.chat_first; i < z.count; ++i) {
    const ChatLine& line = s.chat_feed.lines[i];
    const float y = f.chat_base - static_cast<float>(z.count - i) * z.step;
    // Full alpha until the last half second, then a linear fade. Example: time 10 and age 9.75
    // give 0.5, so alpha 127.
    const int a = static_cast<int>(std::clamp((time - line.age) * 2.0f, 0.0f, 1.0f) * 255.0f);
    char text[CHAT_TEXT_SIZE + 3];
    // An announcement is drawn whole in its own colour, with the fade's alpha.
    if (line.colour != 0) {
      chat_text(f, k, line, z.x, text);
      hud_text(f, 20.0f * k, ImVec2(z.x, y), chat_with_alpha(line.colour, a), text, 1.0f, 4 * a / 5);
      continue;
    }
    char label[56];
    chat_label(f, line, label);
    hud_text(f, 20.0f * k, ImVec2(z.x, y), hud_team_colour(f, line.message.team, a), label, 1.0f, 4 * a / 5);
    const float after = hud_text_size(f, 20.0f * k, label).x + 8.0f * k;
    chat_text(f, k, line, z.x + after, text);
    hud_text(f, 20.0f * k, ImVec2(z.x + after, y), hud_rgba(245, 245, 245, a), text, 1.0f, 4 * a / 5);
  }
}

// Takes up to hud_deathnotice_max notices (default 4, clamped to 1..8) and ages them against
// hud_deathnotice_time (default 6 s). lefts gives the layout each row's left end.
HudKillFeedRows hud_kill_feed_rows(GameSession& s, const HudFrame& f) {
  const int most = static_cast<int>(hud_cvar_number(f.cvars->hud_deathnotice_max, 4.0f));
  const float time = hud_cvar_number(f.cvars->hud_deathnotice_time, 6.0f);
  kill_feed_take(s.kill_feed, s.server.death_notices, most);
  kill_feed_update(s.kill_feed, hud_seconds_since(s.hud.kill_feed_ns, f.now_ns), time);
  const FeedSizes z = feed_sizes(s, f);
  HudKillFeedRows rows;
  rows.count = z.count;
  if (z.count == 0) return rows;
  for (uint32_t i = 0; i < z.count; ++i) {
    rows.lefts[i] = feed_row(f, s.kill_feed.lines[i].notice, z.right, z.size, z.icon, z.k).left;
  }
  rows.right = z.right;
  // Below the frame-rate line while that shows.
  const float offset = hud_frame_rate_shows(s, f) ? 20.0f * hud_frame_size(f, f.cvars->hud_fps_scale) + 2.0f : 0.0f;
  // The 12 px top margin is not scaled; only the frame-rate offset is.
  rows.top = f.pos.y + 12.0f + offset;
  rows.step = z.step;
  rows.gap = 8.0f * z.k;
  return rows;
}

// Draws only when the layout shows the feed, with rows from kill_feed_first stacked down from its
// top.
void hud_kill_feed(const GameSession& s, const HudFrame& f) {
  if (!f.kill_feed.shown) return;
  const float time = hud_cvar_number(f.cvars->hud_deathnotice_time, 6.0f);
  const FeedSizes z = feed_sizes(s, f);
  for (uint32_t i = f.kill_feed_first; i < z.count; ++i) {
    const DeathNotice& n = s.kill_feed.lines[i].notice;
    const FeedRow row = feed_row(f, n, z.right, z.size, z.icon, z.k);
    const float y = f.kill_feed.min.y + static_cast<float>(i - f.kill_feed_first) * z.step;
    // Fades over the last 0.3 s. Example: age 5.85 of 6 gives 0.5, so alpha 127.
    const int a = static_cast<int>(std::clamp((time - s.kill_feed.lines[i].age) / 0.3f, 0.0f, 1.0f) * 255.0f);
    hud_text(f, z.size, ImVec2(row.victim_x, y), hud_team_colour(f, n.victim_team, a), n.victim_name.data(), 1.0f,
             4 * a / 5);
    // The icon is centred vertically on the text row.
    const float icon_top = y + (z.size - z.icon) / 2.0f;
    const bool killer = n.killer != NO_KILLER;
    // The club is drawn only for a stick kill that has a killer; every other death, a killerless
    // stick kill included, shows the skull.
    if (n.cause == DAMAGE_STICK && killer) {
      club(f, row.icon_left, icon_top, z.icon, a);
    } else {
      skull(f, row.icon_left, icon_top, z.icon, a);
    }
    if (killer) {
      hud_text(f, z.size, ImVec2(row.left, y), hud_team_colour(f, n.killer_team, a), n.killer_name.data(), 1.0f,
               4 * a / 5);
    }
  }
}

}  // namespace qm
