// The application object: everything that lives as long as the program, owned
// by app_run as one local object and handed to the shell's and the front
// end's functions as App&. There is no global instance.
//
//   int main(int argc, char** argv) { return qm::app_run(argc, argv); }
//
// Main thread only.
#pragma once

#include <SDL3/SDL_events.h>
#include <SDL3/SDL_iostream.h>
#include <SDL3/SDL_log.h>
#include <SDL3/SDL_video.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "audio/ambience.h"
#include "audio/hex_sounds.h"
#include "audio/menu_music.h"
#include "audio/world_sounds.h"
#include "audio/ui_sounds.h"
#include "core/angles.h"
#include "core/binds.h"
#include "core/client_cvars.h"
#include "core/command.h"
#include "core/frame_stats.h"
#include "core/game_clock.h"
#include "core/input_buttons.h"
#include "core/kbutton.h"
#include "core/localizer.h"
#include "core/platform.h"
#include "net/connect_token.h"
#include "net/demo_library.h"
#include "net/net_play.h"
#include "online/account.h"
#include "online/http.h"
#include "online/install_start.h"
#include "online/updater.h"
#include "render/prop_load_options.h"
#include "render/renderer.h"
#include "session/game_session.h"
#include "session/hud_blocks.h"
#include "session/map_entry.h"
#include "ui/console_window.h"
#include "ui/menus.h"
#include "ui/ranked_lobby.h"

namespace qm {

// The front end's screens.
enum AppScreen : int32_t {
  SCREEN_MAIN_MENU = 0,
  SCREEN_NEW_GAME = 1,
  SCREEN_RANKED = 2,
  SCREEN_GAME = 3,
};

constexpr const char* APP_VERSION = QM_GAME_VERSION;

// Members in construction order; the destructor releases them in reverse.
struct App {
  bool windowed = false;
  // "--windowed" where the command line had it: the game that an update's
  // end starts again opens its window as this one did.
  std::vector<std::string> window_options;
  std::string window_mode;  // the mode the window is in: "windowed" or "fullscreen"
  uint32_t window_mode_sets = 0;  // r_mode's sets when the window last followed it
  bool running = true;
  SDL_Window* window = nullptr;
  int32_t windowed_w = 0;  // saved when a windowed window goes; 0 never saved
  int32_t windowed_h = 0;
  Renderer renderer;
  bool renderer_restart = false;
  // False where nothing looks at a model (tests of the menus, the console
  // and the overlays): the maps then start without the props' and
  // characters' models, whose loading and upload are most of a start.
  bool load_models = true;
  // False where nothing listens to a clip (tests of the window, the keys and
  // the screens): the sound device starts with no clip, every sound silent.
  // Decoding and resampling every file is most of the rest of a start.
  bool load_sounds = true;
  CommandSystem commands;
  ClientCvars cvars;
  Cvar* mp_thirdperson = nullptr;  // may stay null
  Binds binds;
  InputButtons buttons;
  ConsoleUi console;
  int32_t screen = SCREEN_MAIN_MENU;
  bool pause_menu = false;
  bool character_menu = false;
  bool chat_open = false;
  bool chat_team = false;
  std::array<uint32_t, 12> snd_vol_seen{};
  bool chat_focus = false;
  char chat_text[CHAT_INPUT_BYTES] = {};
  Portraits portraits;
  ImTextureData* menu_background = nullptr;  // null when absent
  ImTextureData* menu_logo = nullptr;
  bool menu_art_tried = false;
  MenuMusic music;
  UiSounds sounds;
  bool pause_sound_state = false;  // the pause menu was open in a game at the previous frame
  // The drain's buffers and the ambience's levels and call timers, kept
  // across frames and maps.
  std::array<SoundEmitter, 64> emitters{};
  std::array<PlacedSound, 48> placed{};
  AmbienceState ambience;
  bool buy_menu = false;
  bool scores_held = false;
  bool strafe_held = false;
  bool settings_open = false;
  SettingsMenu settings;
  std::vector<uint8_t> settings_backends;
  AccountState account;
  AccountForm account_form;
  HttpCall account_call;  // the account screens' one call; empty when none runs
  std::vector<MapEntry> maps;
  std::string new_game_map;
  GameSessionPtr session;
  std::unique_ptr<NetPlay> connecting;  // the connection being opened; handed to the session once in
  std::string connect_address;          // as given to connect_to
  HttpCall token_call;                  // the connect-token request
  bool token_pending = false;
  bool connect_in_lobby = false;  // the lobby's Join started it: its status line hears the flow too
  // Where a connect token is read and kept while it is used; wiped right after.
  ConnectToken connect_token;
  std::array<uint8_t, TOKEN_MAX_BYTES> connect_token_bytes{};
  RankedLobby lobby;
  DemosMenu demos_menu;             // the lobby's Demos tab
  bool recording_auto = false;      // the running recording started by itself (an online game joined)
  DemoHud demo_hud = DEMO_HUD_ALL;  // the HUD view the demo keys chose
  DemoQueue demo_queue;             // playdemos: the demos still to play
  // The install's lock, held shared for the whole run (InstallStart::hold):
  // no update is put in place while this copy runs. -1: none to hold.
  int install_hold = -1;
  // Where install_hold is -1: what kept the start from taking the lock.
  std::string install_unheld;
  // init ended the start: past the wait another process still kept the
  // install to itself; left_to_update_said says who.
  bool left_to_update = false;
  UpdateLeftSaid left_to_update_said = UPDATE_STILL_PLACING;
  // How long the start waits for other copies of its install.
  int32_t install_wait_ms = INSTALL_PLACING_WAIT_MS;
  int log_fd = -1;  // the log's descriptor (LogFile), which a start anew keeps
  Updater updater;
  std::string version_text;
  HttpCall directory_call;  // the lobby's calls: each slot holds the newest; a dropped one is never read
  HttpCall board_call;
  HttpCall history_call;
  HttpCall regions_call;
  HttpCall ranked_call;
  ViewAngles view;
  bool mouse_captured = false;
  bool keyboard_grabbed = false;
  GameClock clock;
  bool clock_check_logged = false;
  std::string clock_line;  // the last QM-BOOT-06 line said
  bool game_input_seen = false;      // the game had the input when last noted
  uint64_t game_input_since_ns = 0;  // when it got it, on the events' clock
  bool events_left = false;          // the last frame left events for this one
  uint64_t last_frame_ns = 0;
  FrameStats frame_stats;
  bool config_loaded = false;  // the configuration chain ran: config.cfg may be written
};

// Where the platform log goes while the game runs; lives in app_run, outside
// and longer than the App.
struct LogFile {
  int file = -1;  // the log's descriptor, -1 when it couldn't be opened
  // What begins each of this copy's lines in the file, "[<process id>] ":
  // copies sharing the log write lines that read alike.
  std::string copy;
  SDL_LogOutputFunction previous = nullptr;
  void* previous_data = nullptr;
};

// --- entry and lifetime ---
// wait_ms: how long a start waits for another process that keeps its
// install to itself (an update being put in place), at most
// INSTALL_PLACING_WAIT_MS; it bounds the start's other waits for other
// copies too. The game passes none; the tests' build of it a shorter one.
int app_run(int argc, char** argv, int32_t wait_ms = INSTALL_PLACING_WAIT_MS);
// "--selftest" or "--gpubench" as a whole argument, the first one found;
// null when the game runs.
const char* app_mode_argument(int argc, char** argv);
void log_to_file(void* user_data, int category, SDL_LogPriority priority, const char* message);
// Opens user_dir() + "quellmar.log", which copies of the game running at
// once share: the first of them truncates it, the others add to it, each
// line in the file after its copy's process id. Installs log_to_file either
// way; the hook before it gets the lines as they were logged.
void log_file_open(LogFile& log);
void log_file_close(LogFile& log);
void shutdown(App& app);
// The one way a window goes: keep the windowed size, let the keyboard go,
// destroy it and forget the capture.
void window_teardown(App& app);
// The "Frame stats: ..." line, when at least one frame was counted.
void app_log_frame_stats(App& app);
// config.cfg, but only once the player's own was read: before that it would
// replace the player's settings and binds with defaults.
void app_write_config(App& app);
// The settings written and a demo being recorded closed whole: what a quit
// must not lose, also when the watchdog ends a run whose frame is stuck.
void app_save_on_quit(App& app);

// --- a display that goes away ---
// The exit status of a run whose display went away: its X server ended, or
// another program destroyed its window.
constexpr int APP_STATUS_DISPLAY_LOST = 3;
// Hears the window system's news of a lost display (where it comes through
// handlers of the X library) from SDL's start until before SDL_Quit.
void display_loss_watch(App& app);
void display_loss_unwatch();
// Marks the display as gone and asks the run to end; the first reason stays,
// and the first detector says so in a line of its own, "Display loss heard
// by " and `heard` (what saw it): a run's log tells which one did.
void display_loss_note(const char* why, const char* heard);
// SDL said the window was destroyed while the game still had it.
void display_loss_note_window_destroyed();
// Why the display is gone, null while it is there.
const char* display_loss_reason();
// What a quit saves, the QM-BOOT-10 line, then the process ends with
// APP_STATUS_DISPLAY_LOST, the display untouched. On a thread that doesn't
// own the game's state it waits for the owner (or the watchdog) instead.
[[noreturn]] void display_loss_end(App& app);

// --- start-up ---
bool init(App& app, int argc, char** argv);
// The one-time upgrades of a config.cfg older than the current format,
// against the binds client/default.cfg made (app/config_upgrade.cpp).
void upgrade_config(App& app, const Binds& default_binds);
std::string build_plus_line(int argc, char** argv);
void register_app_commands(App& app);
// First of all at every start, the diagnostic modes' too (install_start):
// the install taken as one release and held, the program at its path the
// one that runs (argv as main got it); wait_ms as app_run has it. log_fd:
// the log's descriptor, which a start anew keeps holding, -1 for none.
void app_install_start(char** argv, int32_t wait_ms, int log_fd, InstallStart* start);
// The install's root, as the updater has it.
std::string app_install_root();
// held: not empty, no update is offered this run (updater_hold). Logs what
// the menu shows unless result_logged, and "checking" only where it asks.
void start_updater(App& app, const std::string& held, UpdateCause held_cause, bool result_logged);

// --- window and renderer ---
bool start_renderer(App& app);
SDL_Window* app_window_for(App& app, uint64_t flags);
// A window of w x h shrunk, its shape kept, to fit `area` when it is larger,
// and centred in it.
SDL_Rect app_window_fit(int w, int h, const SDL_Rect& area);
// Where a windowed window opens: the size kept from the last one (1600 x 900
// before any), fitted to the usable area of the primary display, so that no
// part of the game starts off the screen.
SDL_Rect app_windowed_place(const App& app);

// --- frame ---
// One frame of the loop; clears running when the loop must end.
void app_frame(App& app);
bool app_game_input(const App& app);
// The player's language (cl_language), English when it is not set.
Localizer app_localizer(const App& app);
// Handles one platform event; true when it is the last one this frame takes
// (the rest wait in the platform's queue for the next frame).
bool app_handle_event(App& app, const SDL_Event& event);
// Notes when the game got the input (now_ns on the events' clock), so that
// presses made before it never reach the binds.
void app_note_game_input(App& app, uint64_t now_ns);
// The QM-BOOT-06 line for a changed timer correction, logged and printed
// unless it says what the last one said.
void app_report_clock_correction(App& app);
void handle_key(App& app, int key, bool down);
// The sound categories' volumes, pushed once per real change of their cvars.
void apply_sound_levels(App& app);
// Plays what the session left to be heard this frame; right after session_update.
void sound_drain(App& app, float frame_seconds, uint64_t now);
// The drain's steps that play what the rules decided: the Hex (giving the
// gain the map's ambience is ducked to), the ambience layers and calls, and
// the round's sounds.
float sound_drain_hex(App& app, const HexSoundCues& hex, const SoundListener& listener, const SpatialVars& spatial,
                      float volume);
void sound_drain_ambience(App& app, GameSession& session, const AmbienceCues& cues, float duck, uint64_t now);
void sound_drain_round(App& app, const RoundSounds& rs, float volume);
// The frame period in ns for the cap in force (0: uncapped).
uint64_t frame_cap_period_ns(const App& app);
ViewOptions app_view_options(App& app);

// --- maps ---
PropLoadOptions prop_load_options(const App& app);
bool open_map(App& app, const MapEntry& entry);
void start_map(App& app, const MapEntry& entry);
void leave_map(App& app);

// --- connecting to a server ---
// One line of the connect flow: the console, and the lobby's status line
// when the lobby's Join started it.
void connect_say(App& app, const std::string& line);
// Drops whatever connect runs and the map, then asks the service for a
// connect token (signed in) or uses the game's own (a server on this machine).
void connect_to(App& app, const std::string& address);
void connect_open(App& app, const std::string& address);
void start_connecting(App& app, const std::string& address, const ConnectToken& token);
// Once a frame: the token request, else the handshake, else the online game's status.
void connect_poll(App& app, uint64_t now_ns);
// The lobby's GET of a path into one of its call slots; false with the reason
// when cl_api_url is refused (the slot is left alone then).
bool lobby_request(App& app, const std::string& path, HttpCall& slot, std::string* error);

// --- demos ---
// Records the running game into a new file of the demos folder; an automatic
// start (an online game joined) leaves a local game alone.
void start_recording(App& app, const std::string& name, bool automatic);
void stop_recording(App& app);
// Plays a demo of the demos folder as a new session; view -1 is the recorded
// camera, 1 first person, 2 third person. True when it plays.
bool play_demo(App& app, const std::string& name, bool queued, int view);
// Starts the queue's next demo that plays, or ends the queue.
void play_next_queued_demo(App& app, uint64_t now_ns);
// Once a frame: the next queued demo once the current one is over.
void demo_queue_poll(App& app);
// record, stop, demo_toggle, playdemo, playdemos, demos.
void register_demo_commands(App& app);

// --- front end ---
void draw_ui(App& app);
// Rebuilds the settings screen's model from the live state (keeping its
// page) and opens the screen.
void open_settings(App& app);
// Carries out what the settings screen returned.
void settings_do(App& app, const MenuResult& result);
// Refreshes the model's cvar texts after many cvars changed at once.
void fill_settings_values(App& app);
// After cl_language changed: the screen rebuilt in the new language, and the
// account screens' line gone.
void settings_follow_language(App& app);
// After a console line ran over the open screen that was drawn in `shown`:
// the pages show what the line changed, its language included.
void settings_after_console(App& app, Localizer shown);
// The Graphics API list: automatic first, then the platform's backends, the
// running one with its GPU and the others probed; the entry r_backend names
// is the configured one.
void settings_backend_list(SettingsMenu& menu, std::vector<uint8_t>& codes, const Renderer& running,
                           const std::string& r_backend, Localizer loc);
// The in-game overlay under the game screen's menus.
void draw_hud(App& app);
// Loads the menu wallpaper and logo on the first call (each file is tried
// once per run) and describes them.
MainMenuArt menu_art(App& app);

// --- accounts ---
// The Terms of Service page the create-account screen opens.
constexpr const char* TERMS_URL = "https://quellmar.example/terms";
// An action of the account screens.
void account_do(App& app, AccountAction action);
void apply_account_effects(App& app, const AccountEffects& effects);
// Once a frame before the Ranked & PvP screen is drawn: hands the account
// call's answer to the machine. The answer waits while another screen or the
// settings are shown.
void account_poll(App& app);

// --- the Ranked & PvP screen ---
// The main menu's "Ranked & PvP": the saved sign-in, then the account screens.
void open_ranked(App& app);
// One frame of the Ranked & PvP screen: the lobby's calls while signed in,
// the screen, and what it asked for.
void ranked_frame(App& app);
void lobby_do(App& app, const LobbyResult& result);
// Stops the pinger, drops the calls; only the tab and the region stay.
void close_lobby(App& app);
void ask_mine(App& app);
void ask_board(App& app);
void ask_history(App& app, bool older);
// The Demos tab: the list from the demos folder (keeping the selected name),
// and what the tab asked for.
void refresh_demos(App& app);
void demos_do(App& app, const MenuResult& result);
// Creates the demos folder and shows it in the system's file browser.
void open_demo_folder(App& app);
// "file://" and the folder with every byte but the unreserved ones and '/'
// percent-encoded, so a blank, '#' or '%' in the path can't change the address.
std::string demo_folder_url(const std::string& folder);
// Logs a failed lobby call (QM-ACC-01 or -02) and gives the text to show.
AccountMessage lobby_failure(const HttpResponse& response, const char* what, bool was_200);

inline void write_user_config(App& app) { app_write_config(app); }

}  // namespace qm
