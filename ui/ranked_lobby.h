// The lobby of the Ranked & PvP screen: its state (what the five service
// calls brought, the server list and its pinger, the chosen tab, region and
// row), the screen that draws it, the widgets and palette its tabs share, and
// the small pure functions that turn its state into request paths, texts and
// verdicts.
//
//   LobbyResult asked;
//   const int account_action = draw_ranked_lobby(loc, account, lobby, art, &asked);
//   // the shell carries out account_action, else asked.code (lobby_do)
//
// The screen never starts or drops a call: it only reports what the player
// asked for. Main thread only; the drawing functions need a Dear ImGui frame.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/localizer.h"
#include "imgui.h"
#include "net/server_browser.h"
#include "online/account.h"
#include "online/lobby_answers.h"
#include "ui/menus.h"
#include "ui/ui_style.h"

namespace qm {

// The states of each of the lobby's calls.
enum LobbyLoad : uint8_t {
  LOBBY_NOT_ASKED = 0,
  LOBBY_LOADING = 1,
  LOBBY_LOADED = 2,
  LOBBY_FAILED = 3,
};

enum LobbyTab : uint8_t {
  LOBBY_SERVERS = 0,
  LOBBY_LEADERBOARD = 1,
  LOBBY_MATCHES = 2,
  LOBBY_PROFILE = 3,
  LOBBY_DEMOS = 4,
};

struct RankedLobby {
  uint8_t tab = LOBBY_SERVERS;
  bool opened = false;  // the network side runs: set by the first lobby frame, cleared by close_lobby
  ServerBrowser browser;
  uint8_t directory_state = LOBBY_NOT_ASKED;
  // Each failure's text as what it says, put into words in the frame's
  // language when drawn (account_message_text).
  AccountMessage directory_text;   // shown when the directory failed
  uint32_t directory_asked = 0;    // millisecond clock of the last good answer or periodic re-ask
  int32_t selected_server = 0;     // id of the selected row; 0 none
  uint8_t board_state = LOBBY_NOT_ASKED;
  AccountMessage board_text;
  uint8_t matches_state = LOBBY_NOT_ASKED;
  AccountMessage matches_text;
  std::vector<ApiMatch> matches;   // every page fetched so far, in the service's order
  int64_t next_before = 0;         // the older-page cursor of the last page; 0 or less: none
  bool older_loading = false;
  std::vector<int64_t> open_matches;  // ids of the unfolded match cards
  uint8_t regions_state = LOBBY_NOT_ASKED;
  std::vector<ApiRegion> regions;
  std::string region;  // the leaderboard's region code; empty until chosen
  std::vector<ApiRankedEntry> board_rows;
  std::string board_season;
  uint8_t mine_state = LOBBY_NOT_ASKED;
  AccountMessage mine_text;
  ApiMyRanked mine;
  int32_t profile_region = -1;  // index into mine.regions; -1 none
  int64_t clock = 0;            // wall clock (Unix seconds) of this lobby frame; 0 before the first
  int32_t utc_offset = 0;       // local time minus UTC in seconds, measured once per opening
  std::string status;           // the join status line: the joining line and the connect flow's lines
  bool status_failed = false;   // that line reports a failure
  bool busy = false;            // a connection is being opened (copied from the shell every lobby frame)
};

// What the lobby screen asks for in one frame.
enum LobbyCode : uint8_t {
  LOBBY_NOTHING = 0,
  LOBBY_REFRESH_SERVERS = 1,
  LOBBY_JOIN = 2,
  LOBBY_ASK_BOARD = 3,
  LOBBY_ASK_HISTORY = 4,
  LOBBY_ASK_OLDER = 5,
  LOBBY_ASK_REGIONS = 6,
  LOBBY_ASK_MINE = 7,
  LOBBY_REFRESH_DEMOS = 8,
};

struct LobbyResult {
  uint8_t code = LOBBY_NOTHING;
  std::string address;  // LOBBY_JOIN
  std::string name;     // LOBBY_JOIN: the server's directory name
};

// One demo file of the Demos tab.
struct DemoRow {
  std::string name;    // the file stem: what play and delete use
  std::string title;
  std::string detail;
  bool automatic = false;  // the stem starts "auto_"
  bool playable = false;   // its header reads
};

// The Demos tab's list and choices; rebuilt from the disk by the shell.
struct DemosMenu {
  std::vector<DemoRow> rows;  // newest first
  int32_t selection = 0;
  bool delete_armed = false;  // "Delete" was clicked once for the selected row
  bool autorecord = false;    // cl_demo_autorecord, for the tick box
  std::string record_key;     // the first key bound to demo_toggle; empty when none
  std::string folder;
};

// What the Demos tab asks for, as a MenuResult's action.
enum : int32_t {
  DEMOS_PLAY = 3,      // text: the demo's name
  DEMOS_DELETE = 4,    // text: the demo's name
  DEMOS_FOLDER = 5,    // open the demos folder
  DEMOS_SET_CVAR = 21, // text: the cvar, text2: its value; save set
};

// The palette of the lobby's screens.
inline constexpr ImVec4 LOBBY_ACCENT(0.98f, 0.36f, 0.16f, 1.0f);
inline constexpr ImVec4 LOBBY_ACCENT_HOVER(1.00f, 0.47f, 0.27f, 1.0f);
inline constexpr ImVec4 LOBBY_TEXT(0.93f, 0.93f, 0.95f, 1.0f);
inline constexpr ImVec4 LOBBY_MUTED(0.58f, 0.60f, 0.65f, 1.0f);
inline constexpr ImVec4 LOBBY_FAINT(0.40f, 0.42f, 0.46f, 1.0f);
inline constexpr ImVec4 LOBBY_FAIR(0.95f, 0.78f, 0.30f, 1.0f);
inline constexpr ImVec4 LOBBY_WIN(0.40f, 0.85f, 0.50f, 1.0f);
inline constexpr ImVec4 LOBBY_LOSS(1.00f, 0.42f, 0.36f, 1.0f);
inline constexpr ImVec4 LOBBY_DRAW(0.62f, 0.64f, 0.68f, 1.0f);
inline constexpr ImVec4 LOBBY_MEDALS[3] = {ImVec4(1.00f, 0.80f, 0.30f, 1.0f), ImVec4(0.80f, 0.83f, 0.88f, 1.0f),
                                           ImVec4(0.85f, 0.56f, 0.34f, 1.0f)};
inline constexpr ImVec4 LOBBY_DARK_TEXT(0.06f, 0.06f, 0.08f, 1.0f);  // on accent fills
inline constexpr float LOBBY_ROW_H = 46.0f;
inline constexpr ImVec4 LOBBY_PANEL(0.075f, 0.080f, 0.095f, 0.93f);
inline constexpr ImVec4 FORM_ERROR(1.00f, 0.50f, 0.40f, 1.0f);

// Where the header bar's parts stand for one viewport width.
struct LobbyBarLayout {
  float title_font = 30.0f;
  float title_right = 0.0f;  // x of the title's right edge in the bar; the margin where the title has a row
  // Where the bar has no room for the title whole beside the tabs, it stands
  // on a row of its own over them, and the bar's parts move down by
  // bar_drop (none while the tabs' labels stand clear below it).
  bool title_above = false;
  float bar_drop = 0.0f;
  float tabs_x = 0.0f;
  float tabs_width = 0.0f;
  float tab_font = 25.0f;
  float tab_padding = 36.0f;
  float right_x = 0.0f;  // where the avatar starts
  float nickname_width = 0.0f;
  bool show_nickname = true;  // else the avatar shows it on hover
  bool show_badge = false;
  bool show_ranked_text = false;
};

// The window positions the lobby uses, in a viewport of width w.
struct LobbyColumn {
  float width = 0.0f;   // X
  float margin = 0.0f;  // m
};
LobbyColumn lobby_column(float viewport_w);

// Measures each text as Dear ImGui draws it, pushing the font at the size
// the text is drawn at; needs a frame and a window that draws (not one
// skipping its items, where a pushed size doesn't take).
LobbyBarLayout lobby_bar_layout(Localizer loc, float viewport_w, std::string_view nickname,
                                std::string_view ranked_text);

// The lobby's full-window screen. Returns ACCOUNT_LOG_OUT or ACCOUNT_BACK
// (Back wins when both were clicked) or 0; writes at most one code to *asked.
int draw_ranked_lobby(Localizer loc, const AccountState& account, RankedLobby& lobby, DemosMenu& demos,
                      const MainMenuArt& art, LobbyResult* asked, MenuResult* menu);

// --- the tabs' bodies, inside the panel ---
void lobby_leaderboard(Localizer loc, const AccountState& account, RankedLobby& lobby, LobbyResult* asked);
void lobby_profile(Localizer loc, RankedLobby& lobby, LobbyResult* asked);
void lobby_matches(Localizer loc, RankedLobby& lobby, LobbyResult* asked);
void lobby_demos(Localizer loc, DemosMenu& demos, MenuResult* menu);
// The Demos tab's buttons after "Back" in the bottom bar at height y.
void lobby_demo_buttons(Localizer loc, DemosMenu& demos, float x, float right, float y, MenuResult* menu);

// --- widgets shared by the lobby's tabs (current window, inside a frame) ---
bool lobby_tab(Localizer loc, const char* label, bool selected, float font_size, float padding);
bool lobby_button(Localizer loc, const char* label, ImVec2 size);
// The accent-filled main button of the bottom bar ("Join", "Play").
bool lobby_accent_button(const char* label, ImVec2 size);
// A pill's label stands this far in from each side of its frame.
inline constexpr float LOBBY_PILL_PAD_X = 16.0f;
bool lobby_pill(Localizer loc, const char* label, bool selected, float pad_x = LOBBY_PILL_PAD_X);
// Centred lower down the remaining space; with a button label, *clicked says
// whether it was clicked.
void lobby_notice(Localizer loc, const char* message, const char* button, bool* clicked, ImVec4 colour);
// A page's section title in the accent colour over a faint accent rule; an
// 18-unit gap before it unless it opens the window.
void section(Localizer loc, const char* title);
// The gap and the rule of a section, for titles that carry more on their line.
void section_gap();
void section_rule();
// The next table column's text, centred in a row of row_height px starting at
// row_top; a null format leaves the column empty.
void cell_text(float row_top, float row_height, ImVec4 colour, const char* format, ...) IM_FMTARGS(4);
// A table's header row of `count` labels, `height` pixels high.
void lobby_header_row(const char* const* labels, int count, float height);
// The height of a tab table's header row, and the rows a table shows at the
// least.
inline constexpr float LOBBY_HEADER_H = 30.0f;
inline constexpr int LOBBY_ROWS_LEAST = 2;
// The height of a tab's table that starts at the cursor: what the panel
// leaves it, and at least its header and LOBBY_ROWS_LEAST rows. The panel,
// sized before its tab is drawn, holds that much from the next frame on (in a
// short window the page then scrolls to it).
float lobby_table_height();
// The width the lobby lays out in, inside its window: the window's, less the
// scroll bar a short window scrolls the page with.
float lobby_width();

// --- the lobby's pure functions ---
// "jungle_village" reads "Jungle Village".
std::string map_title(std::string_view name);
// ASCII letters in upper case, as the lobby's headings show them.
std::string lobby_upper(std::string text);
// The board of the chosen region; empty while no usable region is chosen.
std::string lobby_board_path(const RankedLobby& lobby);
// The regions must be (re)loaded before a board can be asked.
bool lobby_regions_first(const RankedLobby& lobby);
std::string lobby_history_path(int64_t before);
// A service timestamp as local day and time: "today 20:30", "yesterday
// 00:30", "13 Mar 00:30", "2 Jan 2025"; empty for a text that can't be read.
std::string lobby_when_text(std::string_view iso, int64_t now, int32_t utc_offset, Localizer loc);
std::string lobby_clock_text(int32_t seconds);
void lobby_toggle_match(RankedLobby& lobby, int64_t id);
bool lobby_match_open(const RankedLobby& lobby, int64_t id);
int32_t lobby_ping_tier(int32_t ms);
bool lobby_can_join(const BrowserServer& row);
// English catalogue keys; the caller translates.
const char* lobby_state_text(const BrowserServer& row);
int32_t ranked_home_region(const std::vector<ApiRankedRegion>& lines);
std::string ranked_default_region(const std::vector<ApiRegion>& regions, const ApiMyRanked& mine);

}  // namespace qm
