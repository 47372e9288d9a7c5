// The lobby's network side: the five service calls that fill it, the step
// that polls them and files each answer once a frame while the lobby shows,
// opening and closing it, and carrying out what the lobby screen asked for.
#include <SDL3/SDL_log.h>

#include <ctime>
#include <utility>

#include "app/app.h"
#include "core/platform.h"
#include "online/api_request.h"
#include "online/lobby_answers.h"
#include "online/token_file.h"
#include "ui/account_screens.h"

namespace qm {

namespace {

// Shown in place of an answer whenever a request can't be started or no answer comes back.
constexpr const char* UNREACHABLE = "Can't reach the Quellmar servers. Check your connection and try again.";
constexpr const char* DIRECTORY_PATH = "/v1/servers/directory";
// Thirty seconds between directory refreshes while the Servers tab is on show.
constexpr uint32_t DIRECTORY_REFRESH_MS = 30000;

// Falls back to English when the cl_language cvar isn't registered.
Localizer lobby_loc(const App& app) {
  return app.cvars.cl_language ? Localizer(app.cvars.cl_language->text) : Localizer("en");
}

// A GET of the lobby's, with the account's token when `bearer` is set.
bool lobby_get(App& app, const std::string& path, bool bearer, HttpCall& slot, std::string* error) {
  HttpRequest request;
  // A request that can't be built leaves the slot untouched and returns false, and the caller then
  // marks its part failed.
  if (!api_request(app.cvars, "GET", path, "", bearer ? app.account.token : std::string(), &request, error)) {
    return false;
  }
  request.accept = "application/json";
  request.max_bytes = HTTP_API_ANSWER_MAX;
  // The new call takes the slot, replacing whatever call it held.
  slot = http_start(std::move(request));
  return true;
}

// Marks the server list as loading, or as failed with the unreachable text when the request can't
// be started.
void ask_directory(App& app) {
  std::string err;
  RankedLobby& lobby = app.lobby;
  if (lobby_request(app, DIRECTORY_PATH, app.directory_call, &err)) {
    lobby.directory_state = LOBBY_LOADING;
  } else {
    lobby.directory_state = LOBBY_FAILED;
    lobby.directory_text = {AccountWords{UNREACHABLE}};
  }
}

void ask_regions(App& app) {
  std::string err;
  RankedLobby& lobby = app.lobby;
  const bool started = lobby_get(app, "/v1/regions", false, app.regions_call, &err);
  // The board waits on the region list, so it takes the regions' state until file_regions settles
  // it.
  lobby.regions_state = lobby.board_state = started ? LOBBY_LOADING : LOBBY_FAILED;
  lobby.board_text = {AccountWords{UNREACHABLE}};
}

// Milliseconds of the game clock, cut to 32 bits. The value wraps about every 49.7 days, and the
// unsigned difference in lobby_step copes with that.
uint32_t lobby_ms(App& app) { return static_cast<uint32_t>(game_clock_now_ns(app.clock) / 1000000u); }

// Local time minus UTC, in seconds, as the system's time zone has it now.
int32_t measure_utc_offset(std::time_t now) {
  std::tm local{};
  std::tm utc{};
  localtime_r(&now, &local);
  gmtime_r(&now, &utc);
  // Copying the local DST flag makes mktime read both broken-down times under the same DST rule.
  // For example, at UTC+2 the local time reads 14:00 and UTC reads 12:00. mktime of the UTC
  // fields, taken as local time, gives now minus 7200, so the difference is 7200.
  utc.tm_isdst = local.tm_isdst;
  return static_cast<int32_t>(std::difftime(std::mktime(&local), std::mktime(&utc)));
}

// m is this frame's lobby clock; it stamps directory_asked, so the 30-second refresh counts from
// this answer. A good list is handed to the browser, which asks all its servers again.
void file_directory(App& app, const HttpResponse& answer, uint32_t m) {
  RankedLobby& lobby = app.lobby;
  // Only a 200 answer is decoded. Any other status leaves a default ApiDirectory, which is handled
  // here as not ok.
  const ApiDirectory decoded = answer.status == 200 ? decode_server_directory(answer.body) : ApiDirectory{};
  if (decoded.ok) {
    browser_set_directory(lobby.browser, decoded.servers);
    browser_ask_all(lobby.browser, m, lobby.browser.sink);
    lobby.directory_asked = m;
    lobby.directory_state = LOBBY_LOADED;
    return;
  }
  if (lobby.directory_state == LOBBY_LOADED) {
    // A periodic refresh failed: the list stays and is asked again.
    lobby_failure(answer, "servers/directory", answer.status == 200);
    browser_ask_all(lobby.browser, m, lobby.browser.sink);
    return;
  }
  // With no list loaded yet, the failure text takes the list's place.
  lobby.directory_state = LOBBY_FAILED;
  lobby.directory_text = lobby_failure(answer, "servers/directory", answer.status == 200);
}

void file_board(App& app, const HttpResponse& answer) {
  RankedLobby& lobby = app.lobby;
  ApiRankedBoard decoded = answer.status == 200 ? decode_ranked_board(answer.body) : ApiRankedBoard{};
  // An answer is filed only for the region chosen now. One for a region the player has since left
  // is handled as a failure.
  if (decoded.ok && decoded.region == lobby.region) {
    lobby.board_rows = std::move(decoded.entries);
    lobby.board_season = std::move(decoded.season);
    lobby.board_state = LOBBY_LOADED;
    return;
  }
  lobby.board_state = LOBBY_FAILED;
  lobby.board_text = lobby_failure(answer, "leaderboards/ranked", answer.status == 200);
  // Rows are cleared only after a 200 that couldn't be used. On a transport or HTTP error, the
  // previous board and season stay.
  if (answer.status == 200) {
    lobby.board_rows.clear();
    lobby.board_season.clear();
  }
}

void file_matches(App& app, const HttpResponse& answer) {
  RankedLobby& lobby = app.lobby;
  // older_loading is read and cleared before decoding, so a failed page of older matches doesn't
  // leave the flag up and block the next LOBBY_ASK_OLDER.
  const bool older = lobby.older_loading;
  lobby.older_loading = false;
  ApiMatchHistory decoded = answer.status == 200 ? decode_match_history(answer.body) : ApiMatchHistory{};
  if (!decoded.ok) {
    lobby.matches_state = LOBBY_FAILED;
    lobby.matches_text = lobby_failure(answer, "me/matches", answer.status == 200);
    return;
  }
  // A first page replaces the list and drops open_matches. An older page is appended after the
  // rows already shown.
  if (!older) {
    lobby.matches.clear();
    lobby.open_matches.clear();
  }
  for (ApiMatch& match : decoded.matches) lobby.matches.push_back(std::move(match));
  // next_before is the cursor for the next older page; lobby_do asks for older matches only while
  // it is above zero.
  lobby.next_before = decoded.next_before;
  lobby.matches_state = LOBBY_LOADED;
}

void file_regions(App& app, const HttpResponse& answer) {
  RankedLobby& lobby = app.lobby;
  ApiRegions decoded = answer.status == 200 ? decode_regions(answer.body) : ApiRegions{};
  // Without regions the board can't be asked for, so the board fails with the same text.
  if (!decoded.ok) {
    lobby.regions_state = LOBBY_FAILED;
    lobby.board_state = LOBBY_FAILED;
    lobby.board_text = lobby_failure(answer, "regions", answer.status == 200);
    return;
  }
  lobby.regions = std::move(decoded.regions);
  lobby.regions_state = LOBBY_LOADED;
  // A region already chosen, which close_lobby keeps, wins over the default.
  if (lobby.region.empty()) lobby.region = ranked_default_region(lobby.regions, lobby.mine);
  // Checked again after the default is chosen. If it still holds, asking for the board would only
  // ask for regions again.
  if (lobby_regions_first(lobby)) {
    lobby.board_state = LOBBY_LOADED;  // no usable region: an empty board
  } else {
    ask_board(app);
  }
}

void file_mine(App& app, const HttpResponse& answer) {
  RankedLobby& lobby = app.lobby;
  ApiMyRanked decoded = answer.status == 200 ? decode_my_ranked(answer.body) : ApiMyRanked{};
  if (!decoded.ok) {
    lobby.mine_state = LOBBY_FAILED;
    lobby.mine_text = lobby_failure(answer, "me/ranked", answer.status == 200);
    return;
  }
  lobby.mine = std::move(decoded);
  lobby.mine_state = LOBBY_LOADED;
  // An index past the new list of the player's regions falls back to -1.
  if (lobby.profile_region >= static_cast<int32_t>(lobby.mine.regions.size())) lobby.profile_region = -1;
}

// Runs on the first signed-in step of an opening. The directory and the player's own ranking are
// always fetched. Board, history and demos are fetched only when their tab is on show. A browser
// that won't open is only logged.
void open_lobby(App& app) {
  RankedLobby& lobby = app.lobby;
  lobby.opened = true;
  std::string err;
  if (!browser_open(lobby.browser, &err)) SDL_Log("%s (the server list)", err.c_str());
  ask_directory(app);
  ask_mine(app);
  if (lobby.tab == LOBBY_LEADERBOARD) ask_board(app);
  if (lobby.tab == LOBBY_MATCHES) ask_history(app, false);
  if (lobby.tab == LOBBY_DEMOS) refresh_demos(app);
}

// The lobby's part of a Ranked & PvP frame before it is drawn.
void lobby_step(App& app) {
  RankedLobby& lobby = app.lobby;
  // One clock reading serves every answer filed this frame and the refresh check.
  const uint32_t m = lobby_ms(app);
  if (!lobby.opened) open_lobby(app);
  HttpResponse answer;
  // Each call slot is polled once a frame, and a finished answer goes to its filing function.
  if (http_poll(app.directory_call, &answer)) file_directory(app, answer, m);
  if (http_poll(app.board_call, &answer)) file_board(app, answer);
  if (http_poll(app.history_call, &answer)) file_matches(app, answer);
  if (http_poll(app.regions_call, &answer)) file_regions(app, answer);
  if (http_poll(app.ranked_call, &answer)) file_mine(app, answer);
  browser_pump(lobby.browser, m);
  // The unsigned difference stays right across the 32-bit wrap: asked at 4294967000 with now at
  // 29704 gives 30000, so a refresh is due.
  if (lobby.tab == LOBBY_SERVERS && lobby.directory_state == LOBBY_LOADED &&
      static_cast<uint32_t>(m - lobby.directory_asked) >= DIRECTORY_REFRESH_MS) {
    std::string err;
    // A refresh that can't start is dropped. The list stays loaded and the timer restarts.
    lobby_request(app, DIRECTORY_PATH, app.directory_call, &err);
    lobby.directory_asked = m;
  }
  // busy is up while a connection or a token request is under way.
  lobby.busy = app.connecting != nullptr || app.token_pending;
  const std::time_t now = std::time(nullptr);
  // The UTC offset is measured only while clock is still zero; after that only the clock is
  // updated.
  if (lobby.clock == 0) lobby.utc_offset = measure_utc_offset(now);
  lobby.clock = static_cast<int64_t>(now);
}

}  // namespace

void ask_mine(App& app) {
  RankedLobby& lobby = app.lobby;
  std::string err;
  if (lobby_get(app, "/v1/me/ranked", true, app.ranked_call, &err)) {
    // A refresh of a profile already on show stays LOADED rather than switching to loading.
    if (lobby.mine_state != LOBBY_LOADED) lobby.mine_state = LOBBY_LOADING;
    return;
  }
  lobby.mine_state = LOBBY_FAILED;
  lobby.mine_text = {AccountWords{UNREACHABLE}};
}

void ask_board(App& app) {
  RankedLobby& lobby = app.lobby;
  // Until the regions are settled, a board request becomes a regions request, and file_regions
  // asks for the board when they arrive.
  if (lobby_regions_first(lobby)) {
    ask_regions(app);
    return;
  }
  std::string err;
  lobby.board_state = lobby_get(app, lobby_board_path(lobby), false, app.board_call, &err) ? LOBBY_LOADING
                                                                                            : LOBBY_FAILED;
  lobby.board_text = {AccountWords{UNREACHABLE}};
}

void ask_history(App& app, bool older) {
  RankedLobby& lobby = app.lobby;
  std::string err;
  // An older page starts from next_before; a first page passes 0.
  if (lobby_get(app, lobby_history_path(older ? lobby.next_before : 0), true, app.history_call, &err)) {
    lobby.older_loading = older;
    // Only a first page shows loading. An older page keeps the current list on show.
    if (!older) lobby.matches_state = LOBBY_LOADING;
    return;
  }
  lobby.matches_state = LOBBY_FAILED;
  lobby.matches_text = {AccountWords{UNREACHABLE}};
}

AccountMessage lobby_failure(const HttpResponse& response, const char* what, bool was_200) {
  // Status 0 means no HTTP answer came at all, and the log line carries the transport error.
  if (response.status == 0) {
    SDL_Log("QM-ACC-01 no answer from the Quellmar API (%s): %s", what, response.error.c_str());
    return {AccountWords{UNREACHABLE}};
  }
  SDL_Log("QM-ACC-02 unreadable answer from the Quellmar API (%s, HTTP %d)", what, static_cast<int>(response.status));
  // A 200 whose body wouldn't decode gets a retry message. Any other status is shown to the player
  // with its number.
  if (was_200) return {AccountWords{"The answer couldn't be read. Try again in a moment."}};
  return {AccountWords{"The Quellmar servers can't answer right now (HTTP "},
          AccountWords{std::to_string(response.status), true}, AccountWords{"). Try again in a moment."}};
}

void lobby_do(App& app, const LobbyResult& result) {
  RankedLobby& lobby = app.lobby;
  switch (result.code) {
    case LOBBY_REFRESH_SERVERS:
      ask_directory(app);
      break;
    case LOBBY_JOIN:
      app.connect_in_lobby = true;
      lobby.status = "Joining " + result.name + "...";
      lobby.status_failed = false;
      connect_to(app, result.address);
      break;
    case LOBBY_ASK_BOARD:
      ask_board(app);
      break;
    case LOBBY_ASK_HISTORY:
      ask_history(app, false);
      break;
    case LOBBY_ASK_OLDER:
      // Ignored when there is no older page or one is already loading.
      if (lobby.next_before > 0 && !lobby.older_loading) ask_history(app, true);
      break;
    case LOBBY_ASK_REGIONS:
      ask_regions(app);
      break;
    case LOBBY_ASK_MINE:
      ask_mine(app);
      break;
    case LOBBY_REFRESH_DEMOS:
      refresh_demos(app);
      break;
    default:
      break;
  }
}

// Drops every pending call and replaces the lobby with a fresh one, keeping only the chosen tab
// and region.
void close_lobby(App& app) {
  browser_close(app.lobby.browser);
  app.directory_call.reset();
  app.board_call.reset();
  app.history_call.reset();
  app.regions_call.reset();
  app.ranked_call.reset();
  RankedLobby fresh;
  fresh.tab = app.lobby.tab;
  fresh.region = std::move(app.lobby.region);
  app.lobby = std::move(fresh);
}

void open_ranked(App& app) {
  // The saved token is read on each opening. An unusable one with an error is logged, and an empty
  // token is passed instead.
  const SavedToken saved = token_load(user_dir());
  if (!saved.ok && !saved.error.empty()) {
    SDL_Log("QM-ACC-03 the saved sign-in can't be used (%s): signed out", saved.error.c_str());
  }
  // Any earlier account call is dropped before the account screen opens.
  app.account_call.reset();
  app.screen = SCREEN_RANKED;
  apply_account_effects(app, account_act(app.account, app.account_form, ACCOUNT_OPEN,
                                         saved.ok ? saved.token : std::string()));
}

void ranked_frame(App& app) {
  if (app.screen != SCREEN_RANKED) return;
  // The lobby's requests run only while signed in. Leaving that state closes an opened lobby at
  // once.
  if (app.account.screen == ACCOUNT_SIGNED_IN) {
    lobby_step(app);
  } else if (app.lobby.opened) {
    close_lobby(app);
  }
  LobbyResult asked;
  MenuResult menu;
  const int action = draw_ranked_menu(lobby_loc(app), app.account, app.account_form, app.lobby, app.demos_menu,
                                      menu_art(app), &asked, &menu);
  // Only one result is acted on per frame: an account action first, then a lobby request, then a
  // demos menu action.
  if (action != 0) {
    account_do(app, action);
  } else if (asked.code != LOBBY_NOTHING) {
    lobby_do(app, asked);
  } else if (menu.action != MENU_NONE) {
    demos_do(app, menu);
  }
}

}  // namespace qm
