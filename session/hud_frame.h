// One frame of the in-game HUD: session_draw_hud (declared with the session)
// sets up a HudFrame and draws every layer in its fixed order into the main
// viewport's background draw list, so the menus and panels (other windows)
// always sit on top. The layers live in their own files:
//
//   hud_screen.cpp   full-screen tints, vignettes and flashes
//   hud_world.cpp    fireworks, hit effects, marks, names over heads, pad label
//   hud_status.cpp   crosshair, health, money, slot boxes, hit marker, position panel
//   hud_round.cpp    freeze, spectator and death texts, round panel, Hex banner, round result
//   hud_chat.cpp     chat lines and kill feed
//   hud_notices.cpp  firework news, ranked panel, frame rate, centre lines, toast
//
// Where each part stands is decided apart from its drawing, by the table in
// hud_layout.cpp, in one pass before the layers that need it.
//
// The camera the HUD reads is the one scene assembly stored in the previous
// frame. Main thread only, between Dear ImGui's new-frame and render steps.
#pragma once

#include <array>
#include <cfloat>
#include <cstdint>
#include <span>
#include <string_view>

#include "core/binds.h"
#include "core/client_cvars.h"
#include "core/frame_stats.h"
#include "core/localizer.h"
#include "core/vec3.h"
#include "imgui.h"
#include "session/hud_blocks.h"
#include "session/hud_feeds.h"
#include "session/hud_layout.h"
#include "session/jumpstats_hud.h"

namespace qm {

struct GameSession;
struct Vitals;
struct Breath;
struct ServerBot;
struct MoveState;

// Where a world point lands on the screen: pixels, its depth along the view
// (clip w) and how many pixels one world unit spans there, measured upright.
struct ScreenPoint {
  float x = 0.0f;
  float y = 0.0f;
  float w = 0.0f;
  float pixels_per_unit = 0.0f;
};

// True and *out filled when p lies at least 4 units in front of the eye;
// false and *out untouched otherwise. view_proj is column-major (element of
// row r, column c at c * 4 + r), as the world renderer's vertex uniforms.
bool to_screen(const float* view_proj, const ImGuiViewport* viewport, Vec3 p, ScreenPoint* out);

// The player whose own state the drowning and Hex vignettes show.
struct HudViewed {
  bool present = false;
  const Vitals* vitals = nullptr;
  const Breath* breath = nullptr;
  Vec3 position;
};

// A part's rectangle on the screen this frame, in pixels; not shown: none.
struct HudBox {
  bool shown = false;
  ImVec2 min;
  ImVec2 max;
};

// Whose eyes the last frame used.
struct HudStatusView {
  int32_t watched_id = -1;         // the body in view (hud_body_id), -1 nobody
  int32_t spec_mode = 0;           // SpecMode as resolved: 0 free, 1 first person, 2 third person
  int32_t first_person_body = -1;  // the body seen through its own eyes, -1 none
  bool third_person = false;       // the own view was seen from behind
};

// Whose state the status layers and the jump statistics show, as the plan's
// view source says: the local player's own, or the watched body's.
struct HudSubject {
  const ServerBot* watched = nullptr;  // view source 1: the watched body
  const Vitals* vitals = nullptr;      // none: no health and no jump statistics
  const MoveState* move = nullptr;
  bool own = false;
};

// The position panel's three lines and the location line.
struct HudPositionTexts {
  char lines[256] = {};
  char location[512] = {};
};

// The frame's shared setup; every layer reads it.
struct HudFrame {
  const ClientCvars* cvars = nullptr;
  const FrameStats* stats = nullptr;
  Localizer loc;
  ImDrawList* list = nullptr;
  const ImGuiViewport* viewport = nullptr;
  ImVec2 pos;     // the viewport's top left, pixels
  ImVec2 size;    // its width and height
  ImVec2 centre;  // pos + size / 2
  ImFont* font = nullptr;
  uint64_t now_ns = 0;
  bool in_play = false;
  DemoHudPlan plan;
  int32_t colour_mode = 0;  // cl_colorblind's whole part
  // The eye of the camera scene assembly stored last frame, with the
  // directions its pitch and yaw give, and its view-projection matrix (made
  // once the first world-anchored layer needs it).
  Vec3 eye;
  Vec3 forward;
  Vec3 right;
  float view_proj[16] = {};
  bool has_view_proj = false;
  float t_ticks = 0.0f;  // server tick + the accumulated part of the next
  float frac = 0.0f;     // that part alone, 0..1
  HudViewed viewed;
  // Set once by hud_frame_subject before the status layers.
  HudStatusView view;
  HudSubject subject;
  // Where each part stands this frame, worked out by the layout
  // (hud_layout.cpp) from its table; none where a part doesn't show. The
  // layers draw each part where its box says.
  HudBox round_panel;
  HudBox hex_banner;
  HudBox demo_bar;  // the front end's windows over the HUD, while shown
  HudBox chat_input;
  HudBox rec_mark;
  HudBox crosshair;
  HudBox slot_boxes;   // with the line under them, as drawn
  // Where the slot boxes' row stands, placed before the status layer draws
  // it, and where the lines under it start (without boxes too).
  float slot_top = 0.0f;
  float slot_line = 0.0f;
  HudBox status_rows;  // health and money
  HudBox speed_lines;  // the speedometer and the pre-strafe line
  HudBox kill_feed;
  uint32_t kill_feed_first = 0;  // the oldest of the feed's rows that shows
  HudBox centre_lines;
  HudBox toast;
  float toast_size = 0.0f;  // the toast's text size, line step and wrap width in its box
  float toast_step = 0.0f;
  float toast_wrap = 0.0f;
  uint32_t toast_rows = 0;  // its first rows that show, where its last gave way
  HudBox round_result;
  HudBox life_texts;  // the freeze lines or the death lines in the middle
  // The stacked texts' part of their sizes and steps, and the roles of the
  // lines that gave way to find room, a bit a role (hud_line_shows).
  float stack_scale = 1.0f;
  uint32_t stack_left_out = 0;
  // The stacked texts and spectator lines left out whole where nothing fits
  // (the toast too where none of its rows is left), a bit a HudPart.
  uint32_t stack_gone = 0;
  // The order in which the stacked texts' lines give way, a role a step;
  // none: the layout's own (GIVE_WAY in hud_layout.cpp).
  std::span<const HudLineRole> give_way;
  HudBox spectator_lines;
  // The chat lines that show, from chat_first to the newest, the newest a
  // step above chat_base.
  HudBox chat_lines;
  uint32_t chat_first = 0;
  float chat_base = 0.0f;
  float chat_right = FLT_MAX;  // where the rows' texts are cut, short of the screen's margin
  // The jump statistics panel and its strafe table (not shown: off, or no
  // body in view), on a dark box where they lie over another part.
  JumpPanelPlace jump_panel;
  JumpPanelPlace jump_table;
  JumpstatsTexts jump_texts;  // their lines, formatted once for the layout and the drawing
  // One of them lies over a part that matters less: they are drawn over it.
  bool jump_over = false;
  // The developer's position panel, while cl_showpos is on and it finds
  // room, with the location line under it where that finds room too; its
  // texts formatted once a frame.
  HudBox position_panel;
  bool position_location = false;
  HudPositionTexts position_texts;
};

// The frame the layers draw into: the main viewport's background list and
// font, in Dear ImGui's current frame.
HudFrame hud_frame_begin(const ClientCvars& cvars, const FrameStats* stats, Localizer loc, uint64_t now_ns,
                         bool in_play, const DemoHudPlan& plan);

// Draws every layer into the frame hud_frame_begin set up, as
// session_draw_hud does; the frame keeps where each part went and what gave
// way.
void hud_draw(GameSession& s, HudFrame& f);

// The id of the player the spectator texts name as watched (a demo's
// followed body first), -1 for nobody.
int32_t hud_watched_id(const GameSession& session);
// The id of the body whose state the HUD shows in a demo, the body in view:
// the same but for a dead recording player of a local game, whose own body
// stays in view until the camera goes over to the teammate it watched.
int32_t hud_body_id(const GameSession& session);
// The id of the other player's body the camera shows from its own eyes
// (whose name must not float over the view), -1 for none.
int32_t hud_first_person_body(const GameSession& session);

// Text helpers of every layer: `text` at `at` in the frame's font at `size`
// pixels, with a black shadow of `shadow_alpha` offset by `shadow` pixels
// right and down drawn first (none when shadow is 0).
void hud_text(const HudFrame& f, float size, ImVec2 at, uint32_t colour, const char* text, float shadow = 0.0f,
              int shadow_alpha = 0);
ImVec2 hud_text_size(const HudFrame& f, float size, const char* text);
// The same text centred on x.
void hud_text_centred(const HudFrame& f, float size, float x, float y, uint32_t colour, const char* text,
                      float shadow = 0.0f, int shadow_alpha = 0);

// The shade a light text stands on where the world behind it may be as
// light (snow, a bright sky): black at alpha 150, rounded, reaching
// HUD_SHADE_PAD past the text's box all round.
inline constexpr float HUD_SHADE_PAD = 4.0f;
void hud_shade(const HudFrame& f, ImVec2 min, ImVec2 max);

// The widest a text centred on the screen may be: its width less 16 px at
// each side.
float hud_line_room(const HudFrame& f);
// A text centred on the screen as rows that keep within hud_line_room,
// wrapped where Dear ImGui would wrap it (a word wider than that keeps a row
// of its own); rows past the sixth are left out. Each row stands `step`
// below the one above, 1.2 times the size.
struct HudRows {
  std::array<HudTextLine, 6> rows;
  std::array<float, 6> widths{};
  size_t count = 0;
  float widest = 0.0f;
  float step = 0.0f;
  float height = 0.0f;  // from the first row's top to the last one's bottom
};
HudRows hud_rows(const HudFrame& f, float size, const char* text);
// Each row centred on the screen, the first at `top`, with its shadow.
void hud_rows_draw(const HudFrame& f, const HudRows& rows, float size, float top, uint32_t colour, float shadow = 0.0f,
                   int shadow_alpha = 0);

// Packs (r, g, b, a), each 0..255, as Dear ImGui does: red in the low byte.
constexpr uint32_t hud_rgba(int r, int g, int b, int a) {
  return static_cast<uint32_t>(r) | static_cast<uint32_t>(g) << 8 | static_cast<uint32_t>(b) << 16 |
         static_cast<uint32_t>(a) << 24;
}
// A team's colour in the frame's colour-blind mode with this alpha.
uint32_t hud_team_colour(const HudFrame& f, int team, int alpha);

// A cvar the session looks up by name: its value when it exists and its text
// is a number, else `fallback`.
float hud_cvar_number(const Cvar* cvar, float fallback);

// The key that runs a command, named as the texts that tell it name it:
// `shipped` (the key the texts' own words name, "b") while it runs the
// command, else the lowest key bound to it, a mouse button or the wheel in
// the words Settings > Keyboard shows, joined by no-break spaces so that a
// wrap never parts them; empty where no key runs it. Asked only in the
// frames such a text shows: it walks the bind table, without allocating.
constexpr size_t HUD_KEY_NAME_BYTES = 64;  // the longest translated mouse words, each blank two bytes
const char* hud_key_of(const HudFrame& f, const GameSession& s, std::string_view command, std::string_view shipped,
                       char (&name)[HUD_KEY_NAME_BYTES]);

// hud_screen_size of the element on this frame's screen.
float hud_frame_size(const HudFrame& f, const Cvar* element);

// The top at which a part spanning left..right and `height` high, wanted at
// `top`, keeps `gap` clear of every shown box: below each one it would meet.
// Only the first HUD_CLEAR_MOST boxes are looked at, more than the HUD has
// parts.
constexpr size_t HUD_CLEAR_MOST = 64;
float hud_clear_top(std::span<const HudBox> boxes, float left, float right, float top, float height, float gap);
// The same, standing above each box it would meet.
float hud_clear_bottom(std::span<const HudBox> boxes, float left, float right, float top, float height, float gap);
// Whether hud_clear_top leaves the part where it is wanted: it meets none of
// the boxes. The layout's searches ask this of many places a frame, and it
// stops at the first box met where the move would settle past them all.
bool hud_clear_at(std::span<const HudBox> boxes, float left, float right, float top, float height, float gap);
// Lines of text centred on the screen's middle that move as one: each at its
// size, offset from the block's top, in its colour with its shadow. A line
// wider than the screen's room wraps; the lines under it move down by the
// rows it took.
struct HudLine {
  char text[256] = {};
  float size = 0.0f;
  float dy = 0.0f;
  uint32_t colour = 0;
  float shadow = 0.0f;
  int shadow_alpha = 0;
  HudLineRole role = HUD_LINE_KEPT;  // left out once its step of the layout's give-way order is reached
};
struct HudLines {
  // Four at most, the round's result with its score, the match's end and
  // what comes next; every block is built by fixed code, never from a count.
  std::array<HudLine, 4> lines;
  int count = 0;
  float scale = 1.0f;  // of each line's size and offset: the frame's stack_scale
  HudLine& add(float size, float dy, uint32_t colour, float shadow, int shadow_alpha,
               HudLineRole role = HUD_LINE_KEPT);
};
// The lines that show on the frame (hud_line_shows), the block's top at `top`.
void hud_lines_draw(const HudFrame& f, const HudLines& lines, float top);

// Seconds from *last_ns to now_ns (0 the first time, or when the clock did not
// move on), and now_ns becomes *last_ns.
float hud_seconds_since(uint64_t& last_ns, uint64_t now_ns);

// ---- The layers, in the order session_draw_hud calls them ----

// Full-screen tints and flashes (hud_screen.cpp).
void hud_water_tint(const GameSession& s, const HudFrame& f);       // 1
void hud_drown_vignette(GameSession& s, const HudFrame& f);         // 2
void hud_hex_vignette(GameSession& s, const HudFrame& f);           // 3
void hud_smoke_veil(const GameSession& s, const HudFrame& f);       // 6
void hud_hurt_flash(GameSession& s, const HudFrame& f);             // 10
void hud_godlike_flash(const GameSession& s, const HudFrame& f);    // 11
void hud_respawn_fade(const GameSession& s, const HudFrame& f);     // 17

// World-anchored markers (hud_world.cpp); they project with f.view_proj.
void draw_fireworks(const GameSession& s, const HudFrame& f);       // 4
void hud_hit_effects(GameSession& s, const HudFrame& f);            // 5
void hud_marks(const GameSession& s, const HudFrame& f);            // 7
void hud_name_over_head(const GameSession& s, const HudFrame& f);   // 8
void hud_pad_label(const GameSession& s, const HudFrame& f);        // 27

// The player's own status (hud_status.cpp): the crosshair (layer 12), the
// jump statistics (13), health, money, buy time, slot boxes and item name,
// and the hit marker (14 and 15); the position panel with the location line
// (26). hud_draw_status gives where the slot boxes stand with the line under
// them, and the health and money rows (each none when not drawn).
struct HudStatusPlaces {
  HudBox slot_boxes;
  HudBox rows;
};
// Works out f.view and f.subject; before every other status call.
void hud_frame_subject(const GameSession& s, HudFrame& f);
void hud_crosshair(const GameSession& s, const HudFrame& f);         // 12
void hud_jump_stats(const GameSession& s, const HudFrame& f);        // 13
HudStatusPlaces hud_draw_status(GameSession& s, const HudFrame& f);  // 14-15
void hud_draw_position(const GameSession& s, const HudFrame& f);    // 26
// Where the position panel would stand, under the slot boxes and the item
// name, with its texts put into the frame (its three lines alone in
// *lines_alone); none while cl_showpos is off.
HudBox hud_position_wanted(const GameSession& s, HudFrame& f, HudBox* lines_alone);
// The slot boxes' row as the status layer wants it, for the layout to
// place: its columns, its top and height with the gap kept round it, the
// step from its top to the line under it, and that line's own top and
// height where no boxes are drawn.
struct HudSlotRow {
  bool drawn = false;
  float left = 0.0f;
  float right = 0.0f;
  float top = 0.0f;
  float height = 0.0f;
  float gap = 0.0f;
  float to_line = 0.0f;
  float line_top = 0.0f;
  float line_height = 0.0f;
};
HudSlotRow hud_slot_row(const GameSession& s, const HudFrame& f);
// Where the speedometer and the pre-strafe line of the body in view stand.
HudBox hud_speed_lines_box(const GameSession& s, const HudFrame& f);
// Where the crosshair stands while it is drawn (none otherwise).
HudBox hud_crosshair_box(const GameSession& s, const HudFrame& f);

// Round and life texts (hud_round.cpp), each drawn where the layout put it.
void hud_freeze_texts(const GameSession& s, const HudFrame& f);     // 16
void hud_spectator_texts(const GameSession& s, const HudFrame& f);  // 18
void hud_round_panel(const GameSession& s, const HudFrame& f);      // 21
void hud_hex_banner(const GameSession& s, const HudFrame& f);       // 22
void hud_round_result(const GameSession& s, const HudFrame& f);     // 23
// Where the round panel and the Hex banner stand this frame.
HudBox hud_round_panel_box(const GameSession& s, const HudFrame& f);
HudBox hud_hex_banner_box(const GameSession& s, const HudFrame& f);
// The lines of the round result, of the freeze or death texts and of the
// spectator texts this frame (none when not shown), every one of them with
// its role, at the frame's stack_scale.
HudLines hud_round_result_lines(const GameSession& s, const HudFrame& f);
HudLines hud_life_lines(const GameSession& s, const HudFrame& f);
HudLines hud_spectator_line_texts(const GameSession& s, const HudFrame& f);
// The spectator's help on the keys (the catalogue's key), the camera's mode
// in place of %s. Each key is joined to its word, and a key of two words
// within itself, by a no-break space, which no wrap parts.
inline constexpr const char* HUD_SPECTATOR_HELP = "Left\xC2\xA0" "click:\xC2\xA0" "previous teammate     Right\xC2\xA0"
                                                  "click:\xC2\xA0" "next     C:\xC2\xA0" "camera (%s)";
// The same where the camera is another key's (%s first), and where no key's.
inline constexpr const char* HUD_SPECTATOR_HELP_KEY = "Left\xC2\xA0" "click:\xC2\xA0" "previous teammate     Right\xC2\xA0"
                                                      "click:\xC2\xA0" "next     %s:\xC2\xA0" "camera (%s)";
inline constexpr const char* HUD_SPECTATOR_HELP_NO_KEY = "Left\xC2\xA0" "click:\xC2\xA0" "previous teammate     Right\xC2\xA0"
                                                         "click:\xC2\xA0" "next     camera (%s)";

// The feeds (hud_chat.cpp), their rows measured for the layout to place.
// The chat lines, oldest first, each as wide as `widths` says from x, a
// step apart, the newest a step above the base they want.
struct HudChatRows {
  uint32_t count = 0;
  std::array<float, CHAT_FEED_LINES> widths{};
  // The least width a row reads at: its sender's label and the first
  // letter of its text with the cut's mark.
  std::array<float, CHAT_FEED_LINES> least{};
  float x = 0.0f;
  float step = 0.0f;
  float base = 0.0f;
  float size = 0.0f;   // the text's, a row's height
  float below = 0.0f;  // the last row's step past its text
  float gap = 0.0f;    // kept round them
};
// Echoes the received chat lines to the console, takes them into the chat
// feed and ages it; gives its rows.
HudChatRows hud_chat_rows(GameSession& s, const HudFrame& f);
void hud_chat_lines(const GameSession& s, const HudFrame& f);       // 19
// The kill feed's rows, newest first from the top they want, each from its
// left end to their right edge, a step apart.
struct HudKillFeedRows {
  uint32_t count = 0;
  std::array<float, KILL_FEED_LINES> lefts{};
  float right = 0.0f;
  float top = 0.0f;
  float step = 0.0f;
  float gap = 0.0f;  // between rows, and kept round them
};
// Takes the feed's new rows and ages them; gives its rows.
HudKillFeedRows hud_kill_feed_rows(GameSession& s, const HudFrame& f);
void hud_kill_feed(const GameSession& s, const HudFrame& f);        // 20

// Notices (hud_notices.cpp).
void hud_firework_news(GameSession& s, const HudFrame& f);          // 9
void hud_ranked_panel(GameSession& s, const HudFrame& f);           // 24
void hud_frame_rate(const GameSession& s, const HudFrame& f);       // 25
bool hud_frame_rate_shows(const GameSession& s, const HudFrame& f);  // the kill feed moves below it
void hud_centre_lines(const GameSession& s, const HudFrame& f);     // 28
void hud_toast(const GameSession& s, const HudFrame& f);            // 29
// The centre lines that show this frame whatever gives way, each at its
// size at the stack's largest, with its role.
HudLines hud_centre_line_texts(const GameSession& s, const HudFrame& f);
// Whether the toast shows, and its text's width and rows at a size and
// wrap width.
bool hud_toast_shows(const GameSession& s, const HudFrame& f);
ImVec2 hud_toast_text(const GameSession& s, const HudFrame& f, float size, float wrap);

}  // namespace qm
