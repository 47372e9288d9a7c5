// Where the HUD's parts stand. PARTS below lists every part of the screen
// in the order the pass places them, each with where it is wanted, the
// parts it steps below or rises above where it would meet them, those it
// may lie over where there is no room and those its oldest rows give way
// to; GIVE_WAY, NOTHING_FITS and the COVER_ orders say what gives way
// first. Each frame works the boxes out in one pass down PARTS: every text
// is measured once at each of the few sizes it takes, and a part moves by
// sweeps past the boxes placed before it. Where a part has more than one
// size or place (the stack's sizes and give-way steps, the toast's columns
// and rows, the jump blocks' columns), each is judged by arithmetic on those
// measures and boxes, never by measuring or drawing the part again.
//
// The front end's windows over the HUD come first: the demo bar where it
// is drawn, then the chat input line while it is typed, risen above the bar
// where it would meet it (as happens at 640x360 while a demo plays) and kept
// below the parts of the top. Where it has no room between them its text,
// and its field with it, grows smaller, down to 10 px; only where even that
// finds none does it lie over the bar. The front end draws it where the
// layout put it (hud_layout_chat_input), and every part after it keeps clear
// of it there.
//
// What gives way first, in a 640x360 window with everything on:
//   1. the stacked texts (centre lines, toast, round result, freeze or death
//      lines) take the largest of STACK_SIZES_PX at which all of them stand
//      clear; the toast alone may step down further, wrap across the screen
//      or stand right of the slot boxes, and only then lie over the kill
//      feed;
//   2. where none is clear, the largest at which they stand clear lying
//      over the kill feed;
//   3. where even their least size over the kill feed finds no room, the
//      lines of GIVE_WAY are left out a step at a time (the streak line
//      first), each step again from the largest size; so too where the
//      spectator lines, risen above the chat being typed or the health and
//      money, would meet the slot boxes or the parts of the top, till their
//      help has given way;
//   4. where nothing fits even with every one of those lines gone, at the
//      least size over the kill feed the parts of NOTHING_FITS give way in
//      turn: the freeze or death lines, the toast's rows from its last, then
//      the toast, the centre lines, the spectator lines and the round's
//      result, each whole, till the rest stand clear (none left stands
//      clear). A toast that finds no clear place makes its level one that
//      doesn't fit. So in every window the stacked texts and the spectator
//      lines keep clear of each other and of every part their masks name but
//      the kill feed;
//   5. the chat lines show only their newest rows that find room (their
//      rows_give_way), where none does the newest alone with its text cut
//      short of the parts beside it; the kill feed only its newest rows
//      above the health and money (its own);
//   6. the jump statistics, placed after them, move aside or step down to
//      their least size, then lie on a dark box over the parts of the
//      phase's COVER_ order, the least mattering first; rather than over its
//      last part they step down to their smallest;
//   7. the position panel, placed last, steps down below what it would
//      meet; where it then finds no room its location line gives way, then
//      the panel.
// Nothing moves for the crosshair: the stacked texts may stand on it (the
// centre lines, the toast and the round result often do); only the jump
// statistics and the position panel keep off it.
//
// A new part takes its room by a row in PARTS (and HudPart) where the pass
// knows its neighbours: the parts after it keep clear of it once their
// masks name it, and it keeps clear of those its own masks name.
#include "session/hud_layout.h"

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <span>

#include "session/game_session.h"
#include "session/hud_frame.h"

namespace qm {

namespace {

constexpr uint32_t bit(HudPart p) { return 1u << p; }

struct PartRow {
  HudPart part;
  uint32_t steps_below;    // where it would meet one of these, it stands below it
  uint32_t rises_above;    // ... above it
  uint32_t lies_over;      // it may lie over these where there is no room
  uint32_t rows_give_way;  // its oldest rows that would meet one of these don't show
};

constexpr uint32_t TOP_PARTS = bit(PART_ROUND_PANEL) | bit(PART_HEX_BANNER) | bit(PART_REC_MARK);
constexpr uint32_t WINDOWS = bit(PART_DEMO_BAR) | bit(PART_CHAT_INPUT);
constexpr uint32_t ABOVE_STACK = TOP_PARTS | bit(PART_SLOT_BOXES) | bit(PART_KILL_FEED);
constexpr uint32_t UNDER_STACK = bit(PART_SLOT_BOXES) | bit(PART_STATUS_ROWS) | bit(PART_SPEED_LINES) | WINDOWS |
                                 bit(PART_SPECTATOR_LINES);
constexpr uint32_t STACK = bit(PART_CENTRE_LINES) | bit(PART_TOAST) | bit(PART_ROUND_RESULT) | bit(PART_LIFE_TEXTS);
constexpr uint32_t BEFORE_JUMP = (bit(PART_JUMP_PANEL) - 1u);
// The jump statistics never lie over these: what the match is at, the
// windows over the HUD (which would hide what lay under them) and the
// crosshair. The stacked texts in the middle may cover the crosshair.
constexpr uint32_t JUMP_KEEPS_OFF = TOP_PARTS | WINDOWS | bit(PART_CROSSHAIR);

// Every part, in the order the pass places them, with where it is wanted
// before it moves (k: its HUD size) and what it keeps clear of. Nothing
// moves the parts of the top, the demo bar or the crosshair; the speedometer
// keeps its place under the front end's windows.
constexpr PartRow PARTS[] = {
    {PART_ROUND_PANEL, 0, 0, 0, 0},  // top centre, 8k down
    {PART_HEX_BANNER, 0, 0, 0, 0},   // top centre, under the round panel while that shows
    {PART_REC_MARK, 0, 0, 0, 0},     // top left
    // The front end's windows, drawn over the HUD: the demo bar bottom
    // centre; the chat input left at 0.76 of the height, risen above the
    // demo bar where it would meet it, and below the parts of the top: where
    // it has no room between them its text grows smaller (CHAT_INPUT_LEAST),
    // and only where even that finds none it lies over the bar, below the
    // top. The speedometer keeps its place under them.
    {PART_DEMO_BAR, 0, 0, 0, 0},
    {PART_CHAT_INPUT, TOP_PARTS, bit(PART_DEMO_BAR), bit(PART_DEMO_BAR), 0},
    {PART_CROSSHAIR, 0, 0, 0, 0},  // the screen's centre
    // Placed by the status layer as it draws them: the slot boxes top left,
    // 20k in, with the line under them; health and money bottom right; the
    // speedometer with the pre-strafe line bottom centre.
    {PART_SLOT_BOXES, TOP_PARTS, 0, 0, 0},
    {PART_STATUS_ROWS, 0, WINDOWS, 0, 0},
    {PART_SPEED_LINES, 0, 0, 0, 0},
    // Top right, under the frame-rate line; only its newest rows that stay
    // above the health and money show.
    {PART_KILL_FEED, bit(PART_ROUND_PANEL) | bit(PART_HEX_BANNER) | bit(PART_SLOT_BOXES), 0, 0,
     bit(PART_STATUS_ROWS)},
    // Centred at 0.78 of the height. Risen above the parts at the bottom,
    // they must stay below the parts above the stack as its texts do (over
    // the kill feed where they may): a level of the stack where they can't
    // fits no more than one where a text can't.
    {PART_SPECTATOR_LINES, ABOVE_STACK, WINDOWS | bit(PART_STATUS_ROWS) | bit(PART_SPEED_LINES), bit(PART_KILL_FEED),
     0},
    // The stack, centred, from the top down: each below the parts of the
    // top and the texts before it; then, settling from the last up, each
    // that meets a part under it or the texts after it rises above them,
    // moving the texts before it up in turn, and must stay below the parts
    // above the stack (over the kill feed where the level lets it). A part
    // a text both steps below and rises above (the slot boxes) counts as
    // under it only where it stands in the screen's lower half.
    {PART_CENTRE_LINES, ABOVE_STACK, UNDER_STACK | (STACK & ~bit(PART_CENTRE_LINES)), bit(PART_KILL_FEED),
     0},  // 90k down
    // Under the centre lines, 0.16 of the height at least. Where nothing
    // else gives the stack room, its last rows give way (NOTHING_FITS).
    {PART_TOAST, ABOVE_STACK, UNDER_STACK | bit(PART_ROUND_RESULT) | bit(PART_LIFE_TEXTS), bit(PART_KILL_FEED), 0},
    {PART_ROUND_RESULT, ABOVE_STACK | bit(PART_CENTRE_LINES) | bit(PART_TOAST), UNDER_STACK | bit(PART_LIFE_TEXTS),
     bit(PART_KILL_FEED), 0},  // 160 above the centre
    {PART_LIFE_TEXTS, ABOVE_STACK | (STACK & ~bit(PART_LIFE_TEXTS)), UNDER_STACK, bit(PART_KILL_FEED), 0},  // 60 below
    // Left, its base at 0.74 of the height, rising above the parts at the
    // bottom its rows that show would meet; only its newest rows that stay
    // below the parts above show.
    {PART_CHAT_LINES, 0, bit(PART_SPECTATOR_LINES) | WINDOWS | bit(PART_STATUS_ROWS) | bit(PART_SPEED_LINES), 0,
     ABOVE_STACK | STACK},
    // Clear of every part before them, each moving past them first the one
    // way its row names them (the panel rising above them, the strafe table
    // stepping below); the COVER_ orders below say what they may lie over in
    // each phase. The panel bottom centre over the speedometer, the strafe
    // table at (0.7, 0.35) of the screen.
    {PART_JUMP_PANEL, 0, BEFORE_JUMP, BEFORE_JUMP & ~JUMP_KEEPS_OFF, 0},
    {PART_JUMP_TABLE, BEFORE_JUMP | bit(PART_JUMP_PANEL), 0, BEFORE_JUMP & ~JUMP_KEEPS_OFF, 0},
    // The developer's panel, left under the slot boxes (and the item's
    // name), steps down below every part it would meet; where it would then
    // pass the screen's bottom its location line gives way, then the panel,
    // as it matters to no player.
    {PART_POSITION_PANEL, bit(PART_POSITION_PANEL) - 1u, 0, 0, 0},
};
constexpr bool rows_in_order() {
  for (size_t i = 0; i < std::size(PARTS); ++i) {
    if (PARTS[i].part != static_cast<HudPart>(i)) return false;
  }
  return std::size(PARTS) == PART_COUNT;
}
static_assert(rows_in_order(), "a row a part, in HudPart's order");

// A part lies over another only where the pass would otherwise move it for
// that part, or leave its rows out: one the pass never moves has no room to
// give up. A jump block moves past every part before it first the one way
// its row names them, so it names them in one column.
constexpr bool cells_mean_what_they_say() {
  for (const PartRow& r : PARTS) {
    if (r.lies_over != 0 && r.steps_below == 0 && r.rises_above == 0 && r.rows_give_way == 0) return false;
  }
  for (const HudPart p : {PART_JUMP_PANEL, PART_JUMP_TABLE}) {
    if ((PARTS[p].steps_below == 0) == (PARTS[p].rises_above == 0)) return false;
  }
  return true;
}
static_assert(cells_mean_what_they_say());

constexpr const PartRow& row(HudPart p) { return PARTS[p]; }

// The toast's text size at each of the stack's sizes, with its line step;
// the other stacked texts take the same part of their own sizes.
constexpr float STACK_SIZES_PX[] = {24.0f, 20.0f, 17.0f, 14.0f};
constexpr float TOAST_STEPS[] = {28.8f, 24.0f, 20.4f, 16.8f};
constexpr size_t STACK_SIZE_COUNT = std::size(STACK_SIZES_PX);
constexpr uint32_t TOAST_EVERY_ROW = UINT32_MAX;

// Where the stack finds no room even at its least size over the kill feed,
// these lines give way, a step at a time. The streak line tells of kills
// the kill feed lists too; the help lines (what to press, what comes in a
// moment) and "Match over" under the match's winner only help; the
// countdown's time is on the round panel's clock; the spectator lines' help
// on the mouse buttons goes last, as the player keeps watching while the
// others go by in seconds.
constexpr HudLineRole GIVE_WAY[] = {HUD_LINE_STREAK, HUD_LINE_HELP, HUD_LINE_COUNTDOWN, HUD_LINE_SPECTATOR_HELP};

// Where even the last step of GIVE_WAY leaves the stack no room at its
// least size over the kill feed, these give way in turn: the freeze or
// death lines first (the round panel's clock counts the freeze down too,
// and their help has given way already), as a map's greeting cut after
// its first rows left a sentence half said; then the toast's rows from
// its last (a match's notes above the greeting run longest), then the
// toast; the centre lines, news of seconds; the spectator lines; and the
// round's result last, the one thing that phase has to say. Each gives way
// whole but the toast.
constexpr HudPart NOTHING_FITS[] = {PART_LIFE_TEXTS, PART_TOAST, PART_CENTRE_LINES, PART_SPECTATOR_LINES,
                                    PART_ROUND_RESULT};
// Every stacked text and the spectator lines, each once: with all of them
// gone the stack stands, whatever the window.
constexpr bool nothing_fits_ends_empty() {
  uint32_t named = 0;
  for (const HudPart p : NOTHING_FITS) {
    if ((named & bit(p)) != 0) return false;
    named |= bit(p);
  }
  return named == (STACK | bit(PART_SPECTATOR_LINES));
}
static_assert(nothing_fits_ends_empty());

// What the jump statistics may lie over where they find no room, the part
// that matters least first, by phase. A player who turned them on wants them
// over what is said again elsewhere or soon gone.
// - The round over: the chat and the kill feed are old news, the toast and
//   the centre lines go within seconds; the round's result matters most.
// - Dead: the player's own slot boxes and health matter no more; the
//   spectator lines say whom the camera follows.
// - Alive: the kill feed and the chat are news the console keeps; the slot
//   boxes show what the keys pick anyway; the freeze lines say when the
//   player may move; health and money are what it plays with.
// The speedometer, the statistics' own line, comes late in each.
constexpr HudPart COVER_ROUND_OVER[] = {PART_CHAT_LINES,  PART_KILL_FEED,   PART_TOAST,
                                        PART_CENTRE_LINES, PART_SLOT_BOXES, PART_STATUS_ROWS,
                                        PART_LIFE_TEXTS,  PART_SPECTATOR_LINES, PART_SPEED_LINES,
                                        PART_ROUND_RESULT};
constexpr HudPart COVER_DEAD[] = {PART_SLOT_BOXES,   PART_STATUS_ROWS, PART_CHAT_LINES,
                                  PART_KILL_FEED,    PART_TOAST,       PART_CENTRE_LINES,
                                  PART_LIFE_TEXTS,   PART_SPECTATOR_LINES, PART_SPEED_LINES};
constexpr HudPart COVER_ALIVE[] = {PART_KILL_FEED,  PART_CHAT_LINES,  PART_TOAST,
                                   PART_CENTRE_LINES, PART_SLOT_BOXES, PART_LIFE_TEXTS,
                                   PART_SPECTATOR_LINES, PART_SPEED_LINES, PART_STATUS_ROWS};

// Every part an order names is one the jump statistics may lie over.
template <size_t N>
constexpr bool may_cover(const HudPart (&order)[N]) {
  for (const HudPart p : order) {
    if ((PARTS[PART_JUMP_PANEL].lies_over & bit(p)) == 0 || (PARTS[PART_JUMP_TABLE].lies_over & bit(p)) == 0) {
      return false;
    }
  }
  return true;
}
static_assert(may_cover(COVER_ROUND_OVER) && may_cover(COVER_DEAD) && may_cover(COVER_ALIVE));

// The jump statistics' least size factor: lines of 13 pixels, as small as
// the scoreboard's; below it, down to lines of 10, only where the least
// would lie over the part that matters most.
constexpr float JUMP_LEAST = 13.0f / 21.0f;
constexpr float JUMP_SMALLEST = 10.0f / 21.0f;
constexpr int JUMP_MOST_STEPS = 16;
// Between a jump block and a part it lies over, and the screen's edge: what
// a text's shadow takes.
constexpr float JUMP_COVER_GAP = 2.0f;

// Between a stacked text that rises and what it rose above, or the screen's
// bottom: the texts' shadows reach this far past their line boxes.
constexpr float STACK_GAP = 2.0f;
// Beside a part under it, a stacked text keeps its shadow and a gap the eye
// sees: its line box alone let "You can move in 7" run into the buy time
// left of the money, end to start.
constexpr float STACK_SIDE_GAP = 6.0f;
constexpr float TOAST_GAP = 8.0f;  // round the toast's box

// The chat input line's least size where it has no room: its text at 10 px,
// as the chat's own size slider's least draws it on a HUD of size 1 (or its
// own, where smaller).
constexpr float CHAT_INPUT_LEAST = 0.5f;
// Between the chat input line and a window or part it moved for: the
// windows' frames and the texts' shadows.
constexpr float CHAT_INPUT_GAP = 2.0f;

// ---- The frame's boxes by part ----

HudBox jump_box(const JumpPanelPlace& p) {
  return HudBox{p.shown, ImVec2(p.left, p.top), ImVec2(p.right, p.bottom)};
}

HudBox part_box(const HudFrame& f, HudPart p) {
  switch (p) {
    case PART_ROUND_PANEL: return f.round_panel;
    case PART_HEX_BANNER: return f.hex_banner;
    case PART_REC_MARK: return f.rec_mark;
    case PART_DEMO_BAR: return f.demo_bar;
    case PART_CHAT_INPUT: return f.chat_input;
    case PART_CROSSHAIR: return f.crosshair;
    case PART_SLOT_BOXES: return f.slot_boxes;
    case PART_STATUS_ROWS: return f.status_rows;
    case PART_SPEED_LINES: return f.speed_lines;
    case PART_KILL_FEED: return f.kill_feed;
    case PART_SPECTATOR_LINES: return f.spectator_lines;
    case PART_CENTRE_LINES: return f.centre_lines;
    case PART_TOAST: return f.toast;
    case PART_ROUND_RESULT: return f.round_result;
    case PART_LIFE_TEXTS: return f.life_texts;
    case PART_CHAT_LINES: return f.chat_lines;
    case PART_JUMP_PANEL: return jump_box(f.jump_panel);
    case PART_JUMP_TABLE: return jump_box(f.jump_table);
    case PART_POSITION_PANEL: return f.position_panel;
    case PART_COUNT: break;
  }
  return HudBox{};
}

// The shown boxes of a set of parts, with their parts.
struct PartBoxes {
  std::array<HudBox, PART_COUNT + 4> at{};
  std::array<HudPart, PART_COUNT + 4> part{};
  size_t count = 0;
  void add(HudPart p, const HudBox& b) {
    if (!b.shown) return;
    at[count] = b;
    part[count++] = p;
  }
  std::span<const HudBox> span() const { return {at.data(), count}; }
};

PartBoxes boxes_of(const HudFrame& f, uint32_t mask) {
  PartBoxes out;
  for (int i = 0; i < PART_COUNT; ++i) {
    if ((mask & (1u << i)) != 0) out.add(static_cast<HudPart>(i), part_box(f, static_cast<HudPart>(i)));
  }
  return out;
}

HudBox box_at(const HudBox& b, float top) {
  return HudBox{b.shown, ImVec2(b.min.x, top), ImVec2(b.max.x, top + (b.max.y - b.min.y))};
}

HudBox centred_box(const HudFrame& f, float width, float top, float height) {
  return HudBox{true, ImVec2(f.centre.x - 0.5f * width, top), ImVec2(f.centre.x + 0.5f * width, top + height)};
}

constexpr uint32_t role_bit(HudLineRole role) { return role == HUD_LINE_KEPT ? 0u : 1u << role; }

bool line_shows(uint32_t left_out, HudLineRole role) { return (left_out & role_bit(role)) == 0; }

// ---- The front end's windows ----

HudBox place_box(const OverlayPlace& p) { return HudBox{true, ImVec2(p.left, p.top), ImVec2(p.right, p.bottom)}; }

// The demo bar where it shows, then the chat input line where it is open,
// as chat_input_layout wants it, moved the ways its row says: above the
// parts it rises above that it would meet, never into those it steps below.
// Where it has no room between them its text, and so its height, grows
// smaller, down to CHAT_INPUT_LEAST; without room even then it
// stands at that size below the parts above it, over those it may lie over.
// Returns where the front end draws it.
OverlayPlace windows_place(const GameSession& s, HudFrame& f) {
  const ClientCvars& cv = *f.cvars;
  f.demo_bar = HudBox{};
  f.chat_input = HudBox{};
  if (s.demo && f.plan.show_bar) f.demo_bar = place_box(demo_bar_layout(cv, f.loc));
  OverlayPlace chat = chat_input_layout(cv);
  if (!f.plan.chat_input) return chat;
  const PartRow& r = row(PART_CHAT_INPUT);
  const PartBoxes above = boxes_of(f, r.steps_below);
  const PartBoxes under = boxes_of(f, r.rises_above);
  // Its height but the text's: the window's and the field's padding.
  const float frame = (chat.bottom - chat.top) - 20.0f * chat.scale;
  const auto at = [&](float scale, float top) {
    OverlayPlace p = chat;
    p.scale = scale;
    p.top = top;
    p.bottom = top + frame + 20.0f * scale;
    return p;
  };
  const float height = chat.bottom - chat.top;
  const float risen = hud_clear_bottom(under.span(), chat.left, chat.right, chat.top, height, CHAT_INPUT_GAP);
  // The highest its top may stand: below the parts above it in its columns.
  float ceiling = f.pos.y;
  for (const HudBox& b : above.span()) {
    if (chat.left < b.max.x && chat.right > b.min.x) ceiling = std::max(ceiling, b.max.y + CHAT_INPUT_GAP);
  }
  if (risen >= ceiling) {
    chat = at(chat.scale, risen);
  } else {
    // Between the parts above and the highest of those under it that it
    // would meet at its own place, at the largest size that fits there.
    float lowest = chat.bottom;
    for (const HudBox& b : under.span()) {
      if (chat.left < b.max.x && chat.right > b.min.x && b.min.y < chat.bottom) {
        lowest = std::min(lowest, b.min.y - CHAT_INPUT_GAP);
      }
    }
    const float least = std::min(chat.scale, CHAT_INPUT_LEAST);
    // A whole pixel size, as Dear ImGui draws its text at one.
    const float fits = std::min(chat.scale, std::floor(lowest - ceiling - frame) / 20.0f);
    if (fits >= least) {
      chat = at(fits, lowest - frame - 20.0f * fits);
    } else {
      const PartBoxes kept = boxes_of(f, r.rises_above & ~r.lies_over);
      const float top = hud_clear_bottom(kept.span(), chat.left, chat.right, ceiling, frame + 20.0f * least,
                                         CHAT_INPUT_GAP);
      chat = at(least, std::max(top, ceiling));
    }
  }
  f.chat_input = place_box(chat);
  return chat;
}

// ---- The slot boxes ----

// They step down below the parts of the top where those stand in their way;
// without boxes the lines under them do.
void slot_boxes_place(const GameSession& s, HudFrame& f) {
  const HudSlotRow r = hud_slot_row(s, f);
  f.slot_top = hud_layout_step_down(f, PART_SLOT_BOXES, r.left, r.right, r.top, r.height, r.gap);
  f.slot_line = r.drawn ? f.slot_top + r.to_line
                        : hud_layout_step_down(f, PART_SLOT_BOXES, r.left, r.right, r.line_top, r.line_height, r.gap);
}

// ---- The feeds ----

// The kill feed's rows step down as one below the parts above them where
// their widest would reach into one; above the parts its rows give way to
// (under them, as the rows grow down) only the newest rows that fit show.
void kill_feed_place(HudFrame& f, const HudKillFeedRows& rows) {
  f.kill_feed = HudBox{};
  f.kill_feed_first = 0;
  if (rows.count == 0) return;
  const float left_most = std::min(rows.right, *std::min_element(rows.lefts.begin(), rows.lefts.begin() + rows.count));
  float height = static_cast<float>(rows.count) * rows.step - rows.gap;
  const float top = hud_layout_step_down(f, PART_KILL_FEED, left_most, rows.right, rows.top, height, rows.gap);
  uint32_t first = 0;
  const PartBoxes under = boxes_of(f, row(PART_KILL_FEED).rows_give_way);
  for (const HudBox& b : under.span()) {
    if (left_most >= b.max.x || rows.right <= b.min.x) continue;
    while (first < rows.count && top + height > b.min.y - rows.gap) {
      ++first;
      height -= rows.step;
    }
  }
  f.kill_feed_first = first;
  if (first == rows.count) return;
  const float shown_left = *std::min_element(rows.lefts.begin() + first, rows.lefts.begin() + rows.count);
  f.kill_feed = HudBox{true, ImVec2(shown_left, top), ImVec2(rows.right, top + height)};
}

// The chat lines grow upwards from their base, which rises above the parts
// at the bottom that the rows showing would meet; from the newest up, as
// many show as keep clear of the parts their rows give way to with the base
// risen for those rows alone: an older line that doesn't show, however
// long, lifts none of them.
void chat_lines_place(HudFrame& f, const HudChatRows& rows) {
  const uint32_t count = rows.count;
  f.chat_lines = HudBox{};
  f.chat_first = count;
  f.chat_base = rows.base;
  if (count == 0) return;
  const float step = rows.step;
  const float x = rows.x;
  const PartBoxes given_to = boxes_of(f, row(PART_CHAT_LINES).rows_give_way);
  for (uint32_t first = 0; first < count; ++first) {
    const float n = static_cast<float>(count - first);
    const float widest = *std::max_element(rows.widths.begin() + first, rows.widths.begin() + count);
    const float y0 = hud_layout_rise(f, PART_CHAT_LINES, x, x + widest, rows.base - n * step, n * step - rows.below,
                                     rows.gap) +
                     n * step;
    bool stand = true;
    for (uint32_t i = first; i < count && stand; ++i) {
      const float y = y0 - static_cast<float>(count - i) * step;
      stand = hud_clear_at(given_to.span(), x, x + rows.widths[i], y, rows.size, rows.gap);
    }
    if (!stand) continue;
    f.chat_first = first;
    f.chat_base = y0;
    f.chat_lines = HudBox{true, ImVec2(x, y0 - n * step),
                          ImVec2(x + widest, y0 - step + hud_text_size(f, rows.size, "Hg").y)};
    return;
  }
  // Not even the newest finds room at its width (a long name and message
  // across a small window, the spectator lines under them and the slot
  // boxes above): it shows alone, its text cut short of the parts beside
  // it, at its own place, risen or below the parts it would rise above,
  // the first of those where its sender and a letter of what was said
  // keep clear of them. A line that vanished said nothing at all.
  const float least = rows.least[count - 1];
  const float height = rows.size;
  const PartBoxes rises = boxes_of(f, row(PART_CHAT_LINES).rises_above);
  const PartBoxes beside = boxes_of(f, row(PART_CHAT_LINES).rises_above | row(PART_CHAT_LINES).rows_give_way);
  const float own = rows.base - step;
  const float tops[] = {own, hud_layout_rise(f, PART_CHAT_LINES, x, x + least, own, height, rows.gap),
                        hud_clear_top(rises.span(), x, x + least, own, height, rows.gap)};
  for (const float top : tops) {
    if (top < f.pos.y || top + height > f.pos.y + f.size.y) continue;
    float right = x + rows.widths[count - 1];
    for (const HudBox& b : beside.span()) {
      if (b.min.y >= top + height + rows.gap || b.max.y <= top - rows.gap || b.max.x <= x) continue;
      right = std::min(right, b.min.x - rows.gap);
    }
    if (right < x + least) continue;
    f.chat_first = count - 1;
    f.chat_base = top + step;
    f.chat_right = right;
    f.chat_lines = HudBox{true, ImVec2(x, top), ImVec2(right, top + hud_text_size(f, rows.size, "Hg").y)};
    return;
  }
}

// ---- The stack's measurements ----

// One line's rows at a size.
struct LineSize {
  float height = 0.0f;  // from its first row's top to its last row's bottom
  float widest = 0.0f;
  float row = 0.0f;  // one row's height
  float step = 0.0f;
  size_t rows = 0;
};

// A block of lines at each of the stack's sizes, each line measured once,
// when a level of the stack first needs it: a line given way at a level is
// not measured for it.
struct BlockSizes {
  HudLines lines;
  std::array<std::array<LineSize, 4>, STACK_SIZE_COUNT> at{};
  std::array<uint32_t, STACK_SIZE_COUNT> measured{};  // a bit a line
  bool stacked = true;    // at the stack's sizes, else at its own alone
};

float stack_scale(size_t z) { return STACK_SIZES_PX[z] / STACK_SIZES_PX[0]; }

const LineSize& line_at(const HudFrame& f, BlockSizes& b, size_t z, int i) {
  const size_t n = static_cast<size_t>(i);
  LineSize& out = b.at[z][n];
  if ((b.measured[z] & (1u << n)) != 0) return out;
  const HudLine& line = b.lines.lines[n];
  const float size = line.size * (b.stacked ? stack_scale(z) : 1.0f);
  const HudRows rows = hud_rows(f, size, line.text);
  out = LineSize{rows.height, rows.widest, hud_text_size(f, size, "").y, rows.step, rows.count};
  b.measured[z] |= 1u << n;
  return out;
}

// A block's width and height with its lines that show, each line at its
// offset and the lines under a wrapped one moved down by its rows.
struct Extent {
  bool shown = false;
  float width = 0.0f;
  float height = 0.0f;
};

// Where a block's lines that show stand with its top at `top` (none without
// lines).
HudBox block_box(const HudFrame& f, BlockSizes& b, size_t z, uint32_t left_out, float top) {
  const float scale = b.stacked ? stack_scale(z) : 1.0f;
  bool shown = false;
  float widest = 0.0f;
  float bottom = top;
  float below = 0.0f;
  for (int i = 0; i < b.lines.count; ++i) {
    const HudLine& line = b.lines.lines[static_cast<size_t>(i)];
    if (!line_shows(left_out, line.role)) continue;
    const LineSize& l = line_at(f, b, z, i);
    shown = true;
    widest = std::max(widest, l.widest);
    bottom = std::max(bottom, top + line.dy * scale + below + l.height);
    below += l.height - l.row;
  }
  if (!shown) return HudBox{};
  return HudBox{true, ImVec2(f.centre.x - 0.5f * widest, top), ImVec2(f.centre.x + 0.5f * widest, bottom)};
}

// Whether every line of a block shows with these roles left out.
bool block_whole(const BlockSizes& b, uint32_t left_out) {
  for (int i = 0; i < b.lines.count; ++i) {
    if (!line_shows(left_out, b.lines.lines[static_cast<size_t>(i)].role)) return false;
  }
  return true;
}

// The centre lines follow one another 48.5 px apart (in the stack's scale),
// a row's step more for each row a line wraps to past its first.
Extent centre_extent(const HudFrame& f, BlockSizes& b, size_t z, uint32_t left_out) {
  Extent e;
  for (int i = 0; i < b.lines.count; ++i) {
    if (!line_shows(left_out, b.lines.lines[static_cast<size_t>(i)].role)) continue;
    const LineSize& l = line_at(f, b, z, i);
    e.shown = true;
    e.width = std::max(e.width, l.widest);
    e.height += 48.5f * stack_scale(z) + static_cast<float>(l.rows > 1 ? l.rows - 1 : 0) * l.step;
  }
  return e;
}

// The toast's box at each size and in each of its columns, each measured
// once, when first needed: in the middle at the spectator's view's width
// (0.8 of the screen), in the middle at the screen's, and right of the
// slot boxes.
struct ToastColumn {
  float centre = 0.0f;
  float wrap = 0.0f;
};
struct ToastSizes {
  bool shown = false;
  // Where it stood for the levels before: the same below the same centre
  // lines at the same largest size.
  struct Placed {
    size_t from = 0;
    uint32_t rows = TOAST_EVERY_ROW;
    HudBox lines;
    HudBox box;
    size_t size = 0;
    size_t column = 0;
    uint32_t shown_rows = 0;
    bool clear = false;
  };
  std::array<Placed, 8> placed{};
  size_t placed_count = 0;
  std::array<ToastColumn, 3> columns{};
  size_t middle = 0;  // the columns in the middle, before the side's
  size_t count = 0;
  std::array<std::array<ImVec2, 3>, STACK_SIZE_COUNT> at{};  // its text's width and rows
  std::array<uint32_t, 3> measured{};
};

ImVec2 toast_at(const GameSession& s, const HudFrame& f, ToastSizes& t, size_t z, size_t c) {
  if ((t.measured[c] & (1u << z)) == 0) {
    t.at[z][c] = hud_toast_text(s, f, STACK_SIZES_PX[z], t.columns[c].wrap);
    t.measured[c] |= 1u << z;
  }
  return t.at[z][c];
}

struct StackTexts {
  BlockSizes centre;
  ToastSizes toast;
  BlockSizes result;
  BlockSizes life;
  BlockSizes spectator;
};

// The lines of a stacked text but the toast, or of the spectator lines.
const BlockSizes& block_of(const StackTexts& t, HudPart p) {
  switch (p) {
    case PART_CENTRE_LINES: return t.centre;
    case PART_ROUND_RESULT: return t.result;
    case PART_LIFE_TEXTS: return t.life;
    default: return t.spectator;
  }
}

// A level of the stack: its size, the roles of the lines that gave way
// (a bit a role), whether it may lie over the kill feed, the most of its
// rows the toast shows (its first) and the parts that gave way whole (a bit
// a part).
struct Level {
  size_t size = 0;
  uint32_t left_out = 0;
  bool over_kill_feed = false;
  uint32_t toast_rows = TOAST_EVERY_ROW;
  uint32_t gone = 0;
  bool has(HudPart p) const { return (gone & bit(p)) == 0; }
};

struct StackPlaces {
  HudBox centre;
  HudBox toast;
  size_t toast_size = 0;
  size_t toast_column = 0;
  uint32_t toast_rows = 0;
  bool toast_clear = false;  // it found a place clear of the parts about it
  HudBox result;
  HudBox life;
  HudBox spectator;
};

// A level's boxes of a set of parts: the stacked texts and the spectator
// lines where the level has them, the other parts where the frame does.
PartBoxes level_boxes(const HudFrame& f, const StackPlaces& p, uint32_t mask) {
  PartBoxes out;
  for (int i = 0; i < PART_COUNT; ++i) {
    const HudPart part = static_cast<HudPart>(i);
    if ((mask & bit(part)) == 0) continue;
    switch (part) {
      case PART_CENTRE_LINES: out.add(part, p.centre); break;
      case PART_TOAST: out.add(part, p.toast); break;
      case PART_ROUND_RESULT: out.add(part, p.result); break;
      case PART_LIFE_TEXTS: out.add(part, p.life); break;
      case PART_SPECTATOR_LINES: out.add(part, p.spectator); break;
      default: out.add(part, part_box(f, part)); break;
    }
  }
  return out;
}

// The parts a stacked text rises above at a level: one it also steps below
// only where it stands in the screen's lower half.
PartBoxes under_of(const HudFrame& f, const StackPlaces& p, HudPart part) {
  const PartRow& r = row(part);
  PartBoxes out = level_boxes(f, p, r.rises_above & ~r.steps_below);
  const PartBoxes both = level_boxes(f, p, r.rises_above & r.steps_below);
  for (size_t i = 0; i < both.count; ++i) {
    if (both.at[i].min.y >= f.centre.y) out.add(both.part[i], both.at[i]);
  }
  return out;
}

HudBox spectator_place(const HudFrame& f, BlockSizes& b, uint32_t left_out) {
  const HudBox wanted = block_box(f, b, 0, left_out, f.pos.y + f.size.y * 0.78f);
  if (!wanted.shown) return wanted;
  const float height = wanted.max.y - wanted.min.y;
  const float top = hud_layout_rise(f, PART_SPECTATOR_LINES, wanted.min.x, wanted.max.x, wanted.min.y, height, 8.0f);
  return HudBox{true, ImVec2(wanted.min.x, top), ImVec2(wanted.max.x, top + height)};
}

// The toast's top from `wanted`: down below the parts above it, else up
// above the parts under it, never higher than `highest` nor past the
// screen's bottom; false where neither finds room.
bool toast_top(const HudFrame& f, std::span<const HudBox> above, std::span<const HudBox> below, const HudBox& box,
               float highest, float* top) {
  const float left = box.min.x;
  const float right = box.max.x;
  const float height = box.max.y - box.min.y;
  const float bottom = f.pos.y + f.size.y;
  const auto clear = [&](float y, bool of_above) {
    return y >= highest && y + height <= bottom &&
           (!of_above || hud_clear_at(above, left, right, y, height, TOAST_GAP)) &&
           hud_clear_at(below, left, right, y, height, TOAST_GAP);
  };
  // Moved down past every part above it, it meets none of them.
  const float down = hud_clear_top(above, left, right, box.min.y, height, TOAST_GAP);
  if (clear(down, false)) {
    *top = down;
    return true;
  }
  const float up = hud_clear_bottom(below, left, right, std::min(down, bottom - height), height, TOAST_GAP);
  if (clear(up, true)) {
    *top = up;
    return true;
  }
  return false;
}

// From the last up, a stacked text that passes the screen's bottom or meets
// a part under it (or the text under it once that settled) rises above
// them, never into the parts of the top (the kill feed only where the level
// lets it lie over it). True where each then stands clear, and the
// spectator lines too; false as soon as one can't, as the places of a level
// that doesn't fit are never used.
bool stack_settle(const HudFrame& f, StackPlaces& p, const Level& level) {
  constexpr HudPart STACKED[] = {PART_CENTRE_LINES, PART_TOAST, PART_ROUND_RESULT, PART_LIFE_TEXTS};
  const std::array<HudBox*, 4> stack = {&p.centre, &p.toast, &p.result, &p.life};
  const float bottom = f.pos.y + f.size.y - STACK_GAP;
  // The texts before a text in the stack move up with it, never stop it.
  const auto above_of = [&](HudPart part) {
    const PartRow& r = row(part);
    return level_boxes(f, p, r.steps_below & ~STACK & ~(level.over_kill_feed ? r.lies_over : 0u));
  };
  // A toast that found no clear place lies over a part above it or under.
  if (p.toast.shown && !p.toast_clear) return false;
  const HudBox& spectator = p.spectator;
  if (spectator.shown && !hud_clear_at(above_of(PART_SPECTATOR_LINES).span(), spectator.min.x, spectator.max.x,
                                       spectator.min.y, spectator.max.y - spectator.min.y, 0.0f)) {
    return false;
  }
  for (size_t i = stack.size(); i-- > 0;) {
    HudBox& b = *stack[i];
    if (!b.shown) continue;
    const PartBoxes under = under_of(f, p, STACKED[i]);
    const float height = b.max.y - b.min.y;
    const float left = b.min.x - STACK_SIDE_GAP;
    const float right = b.max.x + STACK_SIDE_GAP;
    if (b.max.y <= bottom && hud_clear_bottom(under.span(), left, right, b.min.y, height, 0.0f) == b.min.y) {
      continue;
    }
    const float risen = hud_clear_bottom(under.span(), left, right, std::min(b.min.y, bottom - height), height, STACK_GAP);
    const float top =
        hud_clear_top(above_of(STACKED[i]).span(), b.min.x, b.max.x, std::max(risen, f.pos.y), height, 0.0f);
    if (top != risen) return false;
    b = box_at(b, top);
  }
  return true;
}

// The toast's box round its text (`text`: its width and rows, of which it
// shows `most`) at size z, centred on x: 14 px wider at each side, 8 px
// taller above and below. Its rows that show keep the width of the widest
// of all, which the box holds whatever of them gave way.
HudBox toast_box(ImVec2 text, uint32_t most, size_t z, float x, float top) {
  const float half = text.x / 2.0f + 14.0f;
  const float rows = std::min(text.y, static_cast<float>(most));
  return HudBox{true, ImVec2(x - half, top), ImVec2(x + half, top + rows * TOAST_STEPS[z] + 16.0f)};
}

uint32_t toast_rows_shown(ImVec2 text, uint32_t most) {
  return std::min(static_cast<uint32_t>(text.y), most);
}

// Where the toast stands under the centre lines at `p`: at the stack's size
// or smaller, in the middle at either width first, then right of the slot
// boxes; only then over the kill feed. Where none finds room, at its least
// across the screen, above the parts under it, but not clear: the level
// doesn't fit. The texts after it and the spectator lines, which a level
// places after it or moves, are left to the settling.
void toast_search(const GameSession& s, const HudFrame& f, ToastSizes& t, const Level& level, float lines_top,
                  StackPlaces* p) {
  const float lines_end = p->centre.shown ? p->centre.max.y : lines_top;
  const float wanted = std::max(f.pos.y + 0.16f * f.size.y, lines_end + 10.0f) - 8.0f;
  // Its box is wanted 2 px below the centre lines at most: never above
  // where it is wanted, which rounding could put an ulp higher.
  const float highest = std::min(p->centre.shown ? p->centre.max.y + 2.0f : f.pos.y, wanted);
  const PartBoxes below = boxes_of(f, row(PART_TOAST).rises_above & ~STACK & ~bit(PART_SPECTATOR_LINES));
  for (const uint32_t over : {0u, row(PART_TOAST).lies_over}) {
    const PartBoxes above = boxes_of(f, row(PART_TOAST).steps_below & ~over);
    for (const auto& [first, end] : {std::pair<size_t, size_t>{0, t.middle}, std::pair<size_t, size_t>{t.middle, t.count}}) {
      for (size_t z = level.size; z < STACK_SIZE_COUNT; ++z) {
        // A short toast stands alike in both middle columns: the box that
        // found no room in one finds none in the next.
        HudBox refused;
        for (size_t c = first; c < end; ++c) {
          const ImVec2 text = toast_at(s, f, t, z, c);
          const HudBox box = toast_box(text, level.toast_rows, z, t.columns[c].centre, wanted);
          if (refused.shown && box.min.x == refused.min.x && box.min.y == refused.min.y &&
              box.max.x == refused.max.x && box.max.y == refused.max.y) {
            continue;
          }
          float top = 0.0f;
          if (!toast_top(f, above.span(), below.span(), box, highest, &top)) {
            refused = box;
            continue;
          }
          p->toast = toast_box(text, level.toast_rows, z, t.columns[c].centre, top);
          p->toast_size = z;
          p->toast_column = c;
          p->toast_rows = toast_rows_shown(text, level.toast_rows);
          p->toast_clear = true;
          return;
        }
      }
    }
  }
  p->toast_size = STACK_SIZE_COUNT - 1;
  p->toast_column = t.middle - 1;
  const ImVec2 text = toast_at(s, f, t, p->toast_size, p->toast_column);
  const HudBox box = toast_box(text, level.toast_rows, p->toast_size, f.centre.x, wanted);
  const float height = box.max.y - box.min.y;
  const float top = hud_clear_bottom(below.span(), box.min.x, box.max.x,
                                     std::min(wanted, f.pos.y + f.size.y - height), height, TOAST_GAP);
  p->toast = toast_box(text, level.toast_rows, p->toast_size, f.centre.x, std::max(top, f.pos.y));
  p->toast_rows = toast_rows_shown(text, level.toast_rows);
}

// The same, searched once for each stack size, most of its rows and end of
// the centre lines the levels try it under, and taken from that record
// after. None where no row of it is left.
void toast_place(const GameSession& s, const HudFrame& f, ToastSizes& t, const Level& level, float lines_top,
                 StackPlaces* p) {
  if (level.toast_rows == 0) return;
  for (size_t i = 0; i < t.placed_count; ++i) {
    const ToastSizes::Placed& was = t.placed[i];
    if (was.from != level.size || was.rows != level.toast_rows || was.lines.shown != p->centre.shown ||
        (p->centre.shown && was.lines.max.y != p->centre.max.y)) {
      continue;
    }
    p->toast = was.box;
    p->toast_size = was.size;
    p->toast_column = was.column;
    p->toast_rows = was.shown_rows;
    p->toast_clear = was.clear;
    return;
  }
  toast_search(s, f, t, level, lines_top, p);
  t.placed[t.placed_count % t.placed.size()] = ToastSizes::Placed{
      level.size, level.toast_rows, p->centre, p->toast, p->toast_size, p->toast_column, p->toast_rows,
      p->toast_clear};
  t.placed_count = std::min(t.placed_count + 1, t.placed.size());
}

// The stack at a level from the top down, each text below the parts above
// it and the texts before it. False where, with `room` asked, their heights
// alone show they can't all stand clear (the places are then not made).
bool stack_down(const GameSession& s, const HudFrame& f, StackTexts& t, const Level& level, bool room,
                StackPlaces* out) {
  StackPlaces p;
  const size_t z = level.size;
  if (room) {
    // Settled, the texts stand one above the other (all centred) between
    // the round panel or the Hex banner and the screen's bottom: where
    // their heights add up to more, the level can't fit.
    const Extent centre = level.has(PART_CENTRE_LINES) ? centre_extent(f, t.centre, z, level.left_out) : Extent{};
    const HudBox result = level.has(PART_ROUND_RESULT) ? block_box(f, t.result, z, level.left_out, 0.0f) : HudBox{};
    const HudBox life = level.has(PART_LIFE_TEXTS) ? block_box(f, t.life, z, level.left_out, 0.0f) : HudBox{};
    const float sum = (centre.shown ? centre.height : 0.0f) + (result.shown ? result.max.y : 0.0f) +
                      (life.shown ? life.max.y : 0.0f);
    float lowest = 0.0f;  // the least height of a text that shows
    for (const float h : {centre.shown ? centre.height : 0.0f, result.shown ? result.max.y : 0.0f,
                          life.shown ? life.max.y : 0.0f}) {
      if (h > 0.0f) lowest = lowest > 0.0f ? std::min(lowest, h) : h;
    }
    float ceiling = f.pos.y;
    for (const HudBox& b : {f.round_panel, f.hex_banner}) {
      // A text taller than the room above the box can't pass over it.
      if (b.shown && lowest > b.min.y - f.pos.y) ceiling = std::max(ceiling, b.max.y);
    }
    if (sum > f.pos.y + f.size.y - STACK_GAP - ceiling) return false;
  }
  // The spectator lines rise again only where one of theirs gave way.
  if (level.has(PART_SPECTATOR_LINES)) {
    p.spectator = block_whole(t.spectator, level.left_out) ? f.spectator_lines
                                                            : spectator_place(f, t.spectator, level.left_out);
  }
  const float lines_top = f.pos.y + 90.0f * hud_frame_size(f, nullptr);
  const Extent centre = level.has(PART_CENTRE_LINES) ? centre_extent(f, t.centre, z, level.left_out) : Extent{};
  if (centre.shown) {
    const PartBoxes above = level_boxes(f, p, row(PART_CENTRE_LINES).steps_below);
    const float left = f.centre.x - 0.5f * centre.width;
    const float top = hud_clear_top(above.span(), left, left + centre.width, lines_top, centre.height, 8.0f);
    p.centre = centred_box(f, centre.width, top, centre.height);
  }
  if (t.toast.shown) toast_place(s, f, t.toast, level, lines_top, &p);
  const auto below_above = [&](HudPart part, BlockSizes& b, float wanted) {
    if (!level.has(part)) return HudBox{};
    const HudBox at = block_box(f, b, z, level.left_out, wanted);
    if (!at.shown) return at;
    const PartBoxes above = level_boxes(f, p, row(part).steps_below);
    const float top = hud_clear_top(above.span(), at.min.x, at.max.x, wanted, at.max.y - at.min.y, 8.0f);
    return block_box(f, b, z, level.left_out, top);
  };
  p.result = below_above(PART_ROUND_RESULT, t.result, f.centre.y - 160.0f);
  p.life = below_above(PART_LIFE_TEXTS, t.life, f.centre.y + 60.0f);
  *out = p;
  return true;
}

// The stack's level, as the table's rules say, in this order: with none of
// the frame's lines left out, then with each of the give-way order's roles
// left out in turn (a role none of the frame's lines has is passed), the
// first of the stack's sizes at which every text stands clear; at each of
// those, the sizes clear of the kill feed first, then over it (where it
// shows). A count whose least size finds no room even over the kill feed is
// passed at once, as the larger sizes only take more room. Where no level
// fits, NOTHING_FITS gives way till one does. Each text is measured once a
// size, and a level stands the same from the top down over the kill feed or
// not, so it is placed once a size.
void stack_texts_place(const GameSession& s, HudFrame& f) {
  StackTexts t;
  t.centre.lines = hud_centre_line_texts(s, f);
  t.result.lines = hud_round_result_lines(s, f);
  t.life.lines = hud_life_lines(s, f);
  t.spectator.lines = f.plan.show_spectating ? hud_spectator_line_texts(s, f) : HudLines{};
  t.spectator.stacked = false;
  ToastSizes& toast = t.toast;
  toast.shown = hud_toast_shows(s, f);
  const float spec_wrap = std::max(f.size.x * 0.8f - 28.0f, 192.0f);
  const float wide_wrap = hud_line_room(f) - 28.0f;
  toast.columns[toast.count++] = ToastColumn{f.centre.x, spec_wrap};
  if (wide_wrap > spec_wrap) toast.columns[toast.count++] = ToastColumn{f.centre.x, wide_wrap};
  toast.middle = toast.count;
  if (f.slot_boxes.shown) {
    const float left = f.slot_boxes.max.x + TOAST_GAP;
    const float right = f.pos.x + f.size.x - 16.0f;
    if (right - left - 28.0f >= 192.0f) toast.columns[toast.count++] = ToastColumn{0.5f * (left + right), right - left - 28.0f};
  }
  f.spectator_lines = spectator_place(f, t.spectator, 0);
  const std::span<const HudLineRole> order = f.give_way.empty() ? std::span<const HudLineRole>(GIVE_WAY) : f.give_way;
  uint32_t roles = 0;  // of the frame's lines
  for (const BlockSizes* b : {&t.centre, &t.result, &t.life, &t.spectator}) {
    for (int i = 0; i < b->lines.count; ++i) roles |= role_bit(b->lines.lines[static_cast<size_t>(i)].role);
  }
  const bool may_cover = f.kill_feed.shown;
  constexpr size_t LEAST = STACK_SIZE_COUNT - 1;
  StackPlaces p;
  Level chosen;
  const auto fits = [&](const Level& level, const StackPlaces& down) {
    p = down;
    return stack_settle(f, p, level);
  };
  bool found = false;
  uint32_t left_out = 0;
  for (size_t step = 0; step <= order.size() && !found; ++step) {
    if (step > 0) {
      if ((roles & role_bit(order[step - 1])) == 0) continue;
      left_out |= role_bit(order[step - 1]);
    }
    chosen = Level{LEAST, left_out, may_cover};
    // Each size from the top down, placed when first asked for.
    std::array<StackPlaces, STACK_SIZE_COUNT> down;
    std::array<int, STACK_SIZE_COUNT> stands{};  // 0 not yet placed, 1 stands, -1 can't
    const auto fits_at = [&](size_t z, bool over) {
      if (stands[z] == 0) stands[z] = stack_down(s, f, t, Level{z, left_out, over}, true, &down[z]) ? 1 : -1;
      return stands[z] > 0 && fits(Level{z, left_out, over}, down[z]);
    };
    if (!fits_at(LEAST, may_cover)) continue;
    for (const bool over : {false, true}) {
      if (over && !may_cover) break;
      for (size_t z = 0; z < STACK_SIZE_COUNT && !found; ++z) {
        found = fits_at(z, over);
        if (found) chosen = Level{z, left_out, over};
      }
      if (found) break;
    }
  }
  // Nothing fits: at the least size with every line of the give-way order
  // left out, over the kill feed where it shows, the parts of NOTHING_FITS
  // give way in turn, the toast a row at a time from its last (its rows
  // counted in its narrowest column, where it has the most), the others
  // whole. With all of them gone the stack is empty, which stands.
  Level last{LEAST, left_out, may_cover};
  for (size_t i = 0; i < std::size(NOTHING_FITS) && !found; ++i) {
    const HudPart part = NOTHING_FITS[i];
    const auto tried = [&] {
      chosen = last;
      StackPlaces down;
      found = stack_down(s, f, t, last, true, &down) && fits(last, down);
    };
    if (part == PART_TOAST) {
      if (!toast.shown) continue;
      uint32_t rows = 0;
      for (size_t c = 0; c < toast.count; ++c) {
        rows = std::max(rows, static_cast<uint32_t>(toast_at(s, f, toast, LEAST, c).y));
      }
      for (uint32_t most = rows; most-- > 0 && !found;) {
        last.toast_rows = most;
        tried();
      }
      continue;
    }
    if (block_of(t, part).lines.count == 0) continue;
    last.gone |= bit(part);
    tried();
  }
  if (!found) p = StackPlaces{};
  f.stack_scale = stack_scale(chosen.size);
  f.stack_left_out = chosen.left_out;
  f.stack_gone = chosen.gone | (chosen.toast_rows == 0 ? bit(PART_TOAST) : 0u);
  f.toast_rows = p.toast_rows;
  f.toast_size = p.toast.shown ? STACK_SIZES_PX[p.toast_size] : 0.0f;
  f.toast_step = TOAST_STEPS[p.toast_size];
  f.toast_wrap = toast.columns[p.toast_column].wrap;
  f.centre_lines = p.centre;
  f.toast = p.toast;
  f.round_result = p.result;
  f.life_texts = p.life;
  f.spectator_lines = p.spectator;
}

// ---- The jump statistics ----

JumpPanelPlace panel_moved(JumpPanelPlace at, float left, float top) {
  at.right = left + (at.right - at.left);
  at.bottom = top + (at.bottom - at.top);
  at.left = left;
  at.top = top;
  return at;
}

// The columns a jump block may stand in, `width` wide: its own (on the
// screen), at the left or the right edge or in the middle.
std::array<float, 4> jump_columns(const HudFrame& f, float own, float width) {
  const float edge = 16.0f * hud_frame_size(f, nullptr);
  const float x0 = f.pos.x;
  const float x1 = f.pos.x + f.size.x;
  return {std::max(x0 + edge, std::min(own, x1 - edge - width)), x0 + edge, x1 - edge - width,
          f.centre.x - 0.5f * width};
}

// The parts about a jump block, `gap` wider on each side, in the order of
// their tops: the search tries many columns among the same parts, and
// reads each one's free runs off them without sorting them again.
struct ColumnSpans {
  struct Span {
    float top;
    float bottom;
    float left;
    float right;
  };
  std::array<Span, PART_COUNT + 4> at{};  // PartBoxes' capacity: no more parts are ever about it
  size_t count = 0;
};

ColumnSpans column_spans(std::span<const HudBox> others, float gap) {
  ColumnSpans out;
  for (const HudBox& b : others.first(std::min(others.size(), out.at.size()))) {
    if (!b.shown) continue;
    const ColumnSpans::Span span{b.min.y - gap, b.max.y + gap, b.min.x - gap, b.max.x + gap};
    size_t i = out.count++;
    for (; i > 0 && out.at[i - 1].top > span.top; --i) out.at[i] = out.at[i - 1];
    out.at[i] = span;
  }
  return out;
}

// The tallest run of the screen's height free of the parts in a column.
float column_room(const HudFrame& f, const ColumnSpans& spans, float left, float right) {
  float y = f.pos.y + JUMP_COVER_GAP;
  float room = 0.0f;
  for (size_t i = 0; i < spans.count; ++i) {
    const ColumnSpans::Span& s = spans.at[i];
    if (left >= s.right || right <= s.left) continue;
    room = std::max(room, s.top - y);
    y = std::max(y, s.bottom);
  }
  return std::max(room, f.pos.y + f.size.y - JUMP_COVER_GAP - y);
}

// Room for a jump block at its size among `others`, `gap` clear of them: in
// each column, from its own top it moves above the parts it would meet
// (`rises`) or below them, the other way next, else down from the screen's
// top or up from its bottom. True and *out where it is whole on the screen
// with its shadow.
// `spans`: column_spans of `others` and `gap`.
bool jump_room_in(const HudFrame& f, std::span<const HudBox> others, const ColumnSpans& spans, const JumpPanelPlace& at,
                  bool rises, float gap, std::span<const float> columns, JumpPanelPlace* out) {
  const float width = at.right - at.left;
  const float height = at.bottom - at.top;
  const float edge = 16.0f * hud_frame_size(f, nullptr);
  const float x0 = f.pos.x;
  const float x1 = f.pos.x + f.size.x;
  const float y0 = f.pos.y;
  const float y1 = f.pos.y + f.size.y;
  for (const float left : columns) {
    if (left < x0 + JUMP_COVER_GAP || left + width > x1 - JUMP_COVER_GAP) continue;
    // A column without a free run as tall as the block has no place for it.
    if (column_room(f, spans, left, left + width) < height) continue;
    const std::pair<float, bool> tries[] = {
        {at.top, !rises}, {at.top, rises}, {y0 + edge, true}, {y1 - edge - height, false}};
    for (const auto& [from, down] : tries) {
      const float top = down ? hud_clear_top(others, left, left + width, from, height, gap)
                             : hud_clear_bottom(others, left, left + width, from, height, gap);
      if (top < y0 + JUMP_COVER_GAP || top + height > y1 - JUMP_COVER_GAP) continue;
      *out = panel_moved(at, left, top);
      return true;
    }
  }
  return false;
}

bool jump_room(const HudFrame& f, std::span<const HudBox> others, const ColumnSpans& spans, const JumpPanelPlace& at,
               bool rises, float gap, JumpPanelPlace* out) {
  const std::array<float, 4> columns = jump_columns(f, at.left, at.right - at.left);
  return jump_room_in(f, others, spans, at, rises, gap, columns, out);
}

// The steps of 0.9 from size `from` down to `to`, the last ending on `to`.
int jump_steps(float from, float to) {
  if (!(from > to)) return 0;
  const double ratio = std::log(static_cast<double>(to) / from) / std::log(0.9);
  return static_cast<int>(std::min(static_cast<double>(JUMP_MOST_STEPS), std::ceil(ratio)));  // NaN: the most
}

float jump_step_size(float from, float to, int steps, int step) {
  return step == steps ? to : from * std::pow(0.9f, static_cast<float>(step));
}

struct JumpBlock {
  const JumpstatsTexts* texts = nullptr;
  bool table = false;
  bool rises = false;  // it moves above the parts it meets first, else below them
  JumpPanelPlace wanted;
  JumpPanelPlace sized(const HudFrame&, float size) const {
    return table ? jumpstats_table_at(*texts, size, wanted.left, wanted.top)
                 : jumpstats_panel_at(*texts, size, wanted.bottom);
  }
};

// Whether the block at `from` made `r` times as large (its lines' widths and
// steps grow with their size) finds room among `others`: a free run of the
// screen's height as tall as it in one of its columns.
bool jump_room_at(const HudFrame& f, const JumpBlock& block, const JumpPanelPlace& from, float r,
                  const ColumnSpans& spans) {
  // Text at a smaller size may be a little narrower than in proportion: a
  // size within a tenth of fitting is measured to see.
  const float width = (from.right - from.left) * r * 0.9f;
  const float height = (from.bottom - from.top) * r * 0.9f;
  const float own = block.table ? from.left : 0.5f * (from.left + from.right) - 0.5f * width;
  for (const float left : jump_columns(f, own, width)) {
    if (left < f.pos.x + JUMP_COVER_GAP || left + width > f.pos.x + f.size.x - JUMP_COVER_GAP) continue;
    if (column_room(f, spans, left, left + width) >= height) return true;
  }
  return false;
}

// The largest of the sizes after `from` down to `to` at which the block
// finds room: read off the free runs of its columns at each size, from the
// block's measure at `from`; only that size measured and placed (and the
// next where the measure says otherwise).
bool jump_fit(const HudFrame& f, const JumpBlock& block, const JumpPanelPlace& from, const JumpPanelPlace& to,
              std::span<const HudBox> others, const ColumnSpans& spans, JumpPanelPlace* out) {
  const int steps = jump_steps(from.size, to.size);
  for (int step = 1; step < steps; ++step) {
    const float size = jump_step_size(from.size, to.size, steps, step);
    if (!jump_room_at(f, block, from, size / from.size, spans)) continue;
    if (jump_room(f, others, spans, block.sized(f, size), block.rises, 8.0f, out)) return true;
  }
  return steps > 0 && jump_room(f, others, spans, to, block.rises, 8.0f, out);
}

// Where the block at `at` lies over the fewest of the parts that matter
// least: the first count of `order` left out of `others` that leaves it
// room, `count` at most. True and *out, on a dark box, where one does.
bool jump_cover(const HudFrame& f, const JumpBlock& block, const JumpPanelPlace& at, PartBoxes others,
                std::span<const HudPart> order, size_t most, JumpPanelPlace* out) {
  // Its own columns, then those beside each part.
  const float width = at.right - at.left;
  std::array<float, 4 + 2 * (PART_COUNT + 4)> columns{};
  const std::array<float, 4> own = jump_columns(f, at.left, width);
  std::copy(own.begin(), own.end(), columns.begin());
  size_t count = own.size();
  for (size_t i = 0; i < others.count; ++i) {
    columns[count++] = others.at[i].max.x + JUMP_COVER_GAP;
    columns[count++] = others.at[i].min.x - JUMP_COVER_GAP - width;
  }
  PartBoxes left_out;
  for (size_t n = 0; n <= most && n <= order.size(); ++n) {
    // None left out first: closer to the parts than room is kept. A part
    // not shown leaves the room as it was.
    const size_t before = left_out.count;
    for (size_t i = 0; n > 0 && i < others.count; ++i) {
      if (others.part[i] != order[n - 1] || !others.at[i].shown) continue;
      left_out.add(order[n - 1], others.at[i]);
      others.at[i] = HudBox{};
    }
    if (n > 0 && left_out.count == before) continue;
    if (!jump_room_in(f, others.span(), column_spans(others.span(), JUMP_COVER_GAP), at, block.rises, JUMP_COVER_GAP,
                      std::span(columns.data(), count), out)) {
      continue;
    }
    out->backed = hud_clear_top(left_out.span(), out->left, out->right, out->top, out->bottom - out->top,
                                JUMP_COVER_GAP) != out->top;
    return true;
  }
  return false;
}

// Where a jump block stands: at its own size clear of every part before it,
// else smaller, down to the least; else at the least over the parts that
// matter least; else smaller still, down to the smallest, clear or over
// those; and only then over the part that matters most in the phase.
JumpPanelPlace jump_place(const GameSession& s, const HudFrame& f, const JumpstatsTexts& texts, bool table,
                          std::span<const HudPart> order) {
  JumpBlock block;
  block.texts = &texts;
  block.table = table;
  block.wanted = table ? jumpstats_table_wanted(s.jumpstats, texts, *f.cvars, f.now_ns)
                       : jumpstats_panel_wanted(s.jumpstats, texts, *f.cvars, f.now_ns);
  if (!block.wanted.shown) return block.wanted;
  const HudPart part = table ? PART_JUMP_TABLE : PART_JUMP_PANEL;
  block.rises = row(part).rises_above != 0;
  const PartBoxes others = boxes_of(f, row(part).steps_below | row(part).rises_above);
  JumpPanelPlace out;
  // The parts' spans 8 px wider, sorted once for every size tried clear of them.
  const ColumnSpans spans = column_spans(others.span(), 8.0f);
  if (jump_room(f, others.span(), spans, block.wanted, block.rises, 8.0f, &out)) return out;
  const JumpPanelPlace least = block.sized(f, std::min(block.wanted.size, JUMP_LEAST));
  if (jump_fit(f, block, block.wanted, least, others.span(), spans, &out)) return out;
  if (jump_cover(f, block, least, others, order, order.size() - 1, &out)) return out;
  const JumpPanelPlace smallest = block.sized(f, std::min(block.wanted.size, JUMP_SMALLEST));
  if (jump_fit(f, block, least, smallest, others.span(), spans, &out)) return out;
  if (jump_cover(f, block, smallest, others, order, order.size() - 1, &out)) return out;
  if (jump_cover(f, block, least, others, order, order.size(), &out)) return out;
  // Only the parts it keeps off are in its way: over them at its own
  // place, kept on the screen.
  const float x0 = f.pos.x + JUMP_COVER_GAP;
  const float y0 = f.pos.y + JUMP_COVER_GAP;
  const float room_x = std::max(0.0f, f.size.x - 2.0f * JUMP_COVER_GAP - (least.right - least.left));
  const float room_y = std::max(0.0f, f.size.y - 2.0f * JUMP_COVER_GAP - (least.bottom - least.top));
  out = panel_moved(least, x0 + std::clamp(least.left - x0, 0.0f, room_x), y0 + std::clamp(least.top - y0, 0.0f, room_y));
  out.backed = true;
  return out;
}

void jump_blocks_place(const GameSession& s, HudFrame& f) {
  f.jump_over = false;
  f.jump_panel = JumpPanelPlace{};
  f.jump_table = JumpPanelPlace{};
  if (!f.subject.move || !s.jumpstats.has_result) return;
  std::span<const HudPart> order = COVER_ALIVE;
  if (f.round_result.shown) {
    order = COVER_ROUND_OVER;
  } else if (s.server.player_vitals.dead != 0) {
    order = COVER_DEAD;
  }
  f.jump_texts = jumpstats_texts(s.jumpstats, *f.cvars);
  f.jump_panel = jump_place(s, f, f.jump_texts, false, order);
  f.jump_table = jump_place(s, f, f.jump_texts, true, order);
  f.jump_over = f.jump_panel.backed || f.jump_table.backed;
}

// ---- The position panel ----

// With its location line, else (the line wider than the panel's three,
// naming the map's place) without it; else not at all.
void position_panel_place(const GameSession& s, HudFrame& f) {
  HudBox lines;
  const HudBox whole = hud_position_wanted(s, f, &lines);
  f.position_panel = HudBox{};
  f.position_location = false;
  if (!whole.shown) return;
  for (const bool location : {true, false}) {
    const HudBox& wanted = location ? whole : lines;
    const float height = wanted.max.y - wanted.min.y;
    const float top =
        hud_layout_step_down(f, PART_POSITION_PANEL, wanted.min.x, wanted.max.x, wanted.min.y, height, 0.0f);
    if (top + height > f.pos.y + f.size.y) continue;
    f.position_panel = box_at(wanted, top);
    f.position_location = location;
    return;
  }
}

}  // namespace

bool hud_line_shows(const HudFrame& f, HudLineRole role) { return line_shows(f.stack_left_out, role); }

float hud_layout_step_down(const HudFrame& f, HudPart part, float left, float right, float top, float height,
                           float gap) {
  const PartBoxes in_the_way = boxes_of(f, row(part).steps_below);
  return hud_clear_top(in_the_way.span(), left, right, top, height, gap);
}

float hud_layout_rise(const HudFrame& f, HudPart part, float left, float right, float top, float height, float gap) {
  const PartBoxes in_the_way = boxes_of(f, row(part).rises_above);
  return hud_clear_bottom(in_the_way.span(), left, right, top, height, gap);
}

HudBox hud_layout_status_rows(const HudFrame& f, const HudBox& drawn) {
  const float height = drawn.max.y - drawn.min.y;
  const float top = hud_layout_rise(f, PART_STATUS_ROWS, drawn.min.x, drawn.max.x, drawn.min.y, height, 6.0f);
  return box_at(drawn, top);
}

void hud_layout_fixed(const GameSession& s, HudFrame& f) {
  f.round_panel = hud_round_panel_box(s, f);
  f.hex_banner = hud_hex_banner_box(s, f);
  if (f.plan.rec_mark) f.rec_mark = place_box(rec_mark_layout(*f.cvars, f.loc));
  windows_place(s, f);
  f.crosshair = hud_crosshair_box(s, f);
  slot_boxes_place(s, f);
}

OverlayPlace hud_layout_chat_input(const GameSession& s, const ClientCvars& cv, Localizer loc,
                                   const DemoHudPlan& plan, bool hud) {
  HudFrame f = hud_frame_begin(cv, nullptr, loc, 0, false, plan);
  f.plan.chat_input = 1;
  if (hud) {
    // The Hex banner's line, and so its height, follows the round's clock
    // as the HUD's frame reads it.
    f.t_ticks = static_cast<float>(static_cast<double>(s.server.tick) +
                                   static_cast<double>(s.accumulator_ns) / static_cast<double>(SESSION_TICK_NS));
    f.round_panel = hud_round_panel_box(s, f);
    f.hex_banner = hud_hex_banner_box(s, f);
  }
  if (f.plan.rec_mark) f.rec_mark = place_box(rec_mark_layout(cv, loc));
  return windows_place(s, f);
}

float hud_layout_top_parts_bottom(const GameSession& s, const ClientCvars& cv, Localizer loc,
                                  const DemoHudPlan& plan, bool hud) {
  HudFrame f = hud_frame_begin(cv, nullptr, loc, 0, false, plan);
  float bottom = f.pos.y;
  if (!hud) return bottom;
  f.t_ticks = static_cast<float>(static_cast<double>(s.server.tick) +
                                 static_cast<double>(s.accumulator_ns) / static_cast<double>(SESSION_TICK_NS));
  for (const HudBox& b : {hud_round_panel_box(s, f), hud_hex_banner_box(s, f)}) {
    if (b.shown) bottom = std::max(bottom, b.max.y);
  }
  return bottom;
}

void hud_layout_texts(GameSession& s, HudFrame& f) {
  kill_feed_place(f, hud_kill_feed_rows(s, f));
  stack_texts_place(s, f);
  chat_lines_place(f, hud_chat_rows(s, f));
  jump_blocks_place(s, f);
  position_panel_place(s, f);
}

}  // namespace qm
