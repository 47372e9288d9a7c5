// The local server: the in-process game server of a running map. In a local
// game it is the authority over the local player (id 0), the bots and any
// remote players; online and in demos the same object is a mirror that the
// netcode fills, and its commands forward the player's requests through the
// online action hook instead of acting.
//
//   LocalServer server;                                   // inside the session
//   std::string err;
//   if (!local_server_start(server, commands, map_text, &err)) show(err);
//   each 10 ms: ServerTickResult r = local_server_tick(server, input);  // server/server_tick.h
//   local_server_stop(server);                            // before the server is destroyed
//
// The server's console commands hold its address: it never moves while
// started, so it can be neither copied nor moved.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/angles.h"
#include "core/command.h"
#include "core/cvar.h"
#include "server/bot_state.h"
#include "server/nav_grid.h"
#include "sim/brush.h"
#include "sim/game_world.h"
#include "sim/hex.h"
#include "sim/item_world.h"
#include "sim/items.h"
#include "sim/jumpstats.h"
#include "sim/map_file.h"
#include "sim/match_record.h"
#include "sim/move_input.h"
#include "sim/move_state.h"
#include "sim/round_pay.h"
#include "sim/rounds.h"
#include "sim/score.h"
#include "sim/team.h"
#include "sim/vitals.h"

namespace qm {

// Player ids are never reused in a server's life; the local player is 0.
constexpr uint32_t LOCAL_PLAYER_ID = 0;
constexpr uint32_t NO_PLAYER = 0xFFFFFFFFu;

// Participants in one tick, the local player included, and the body boxes
// that may block one mover.
constexpr int SERVER_PLAYERS_MAX = 64;
constexpr int SERVER_BODY_BRUSHES = 64;

// A spawn slot that was never dealt; read unsigned it still picks a spawn.
constexpr uint32_t SPAWN_SLOT_NONE = 0xFFFFFFFFu;

enum BotRole : uint8_t {
  BOT_ROLE_SEEKER = 0,  // plays for the Hunters
  BOT_ROLE_RUNNER = 1,  // plays for the Trolls
};

// Bits of a participant's looks byte.
enum : uint8_t {
  LOOKS_FEMALE_TROLL = 1 << 0,
  LOOKS_FEMALE_HUNTER = 1 << 1,
  LOOKS_LEFT_HAND = 1 << 2,
};

// What the player's own commands become online: a request to the game server.
enum OnlineActionCode : uint8_t {
  ONLINE_ACTION_BUY = 1,       // argument: ItemType
  ONLINE_ACTION_BUY_ALL = 2,   // argument: 0
  ONLINE_ACTION_SELECT = 3,    // argument: ItemType
  ONLINE_ACTION_DANCE = 4,     // argument: 0
  ONLINE_ACTION_KILL = 5,      // argument: 0
};

// Installed by the network client when it takes the server over; the server
// expects no answer from it.
using OnlineActionHook = void (*)(void* context, uint8_t code, uint8_t argument);

// One participant other than the local player: a bot, or a remote human when
// `remote` is 1.
struct ServerBot {
  uint32_t id = 0;
  std::string name;  // at most 25 bytes, unique on the server
  uint8_t role = BOT_ROLE_SEEKER;          // follows side swaps: runner unless on the Hunters
  uint8_t initial_role = BOT_ROLE_SEEKER;  // as made
  uint8_t looks = 0;                       // LOOKS_ bits in force
  MoveEvents events;                       // of its last tick
  Team team = TEAM_HUNTERS;
  MoveState move;
  ViewAngles view;
  MoveInput input;  // the last command of a remote player
  uint32_t spawn_slot = 0;  // SPAWN_SLOT_NONE while not dealt
  uint32_t spawn_tick = 0;
  Vitals vitals{100.0f, 100.0f};
  Breath breath;
  FallRide fall_ride;
  HexClock hex_clock;
  Inventory inventory;
  ItemHands hands;
  uint16_t dance_count = 0;
  PlayerStats stats;
  Hitters hitters;
  uint16_t streak = 0;  // Trolls killed with the stick since its last spawn
  BotBrain brain;       // a bot's; reset by bot_init at every spawn
  uint8_t remote = 0;
  uint8_t lives = 0;     // +1 at every spawn and teleport, wrapping
  std::string message;   // a reply waiting for a remote player
  uint8_t buy_feedback = 0;  // a remote player's last purchase: 1 bought, 2 bought nothing
  uint8_t character = 0;     // a remote player's looks bits, taken at its next spawn
  std::array<uint64_t, 2> key{};  // a remote player's identity; the first, when not 0, is its rejoin key
  uint8_t no_pay = 0;             // bit 0: sits the round out
  JumpTracker jumps;              // fed only for remote players
  JumpTickOutput jump_output;     // a remote player's, of the tick
  uint16_t camera_distance = 0;
  uint8_t name_changed = 0;
  uint32_t rename_tick = 0;
  uint8_t rank = 255;    // a ranked player's rank as the scoreboard shows it; 255 none
  uint8_t division = 0;
};

// Remote players who left during a match, so that one who comes back into
// the same match gets its money, stats and side again.
constexpr int REJOIN_ENTRIES = 64;

struct RejoinEntry {
  uint64_t key = 0;     // the leaver's rejoin key; 0 in a free entry
  uint32_t match = 0;   // the Rounds' match count when it left; another match's entry is free
  uint32_t round = 0;   // the round it left in while dead, else 0
  int32_t money = 0;
  PlayerStats stats;
  uint8_t side = 0;     // Team
};

struct LocalServer {
  CommandSystem* commands = nullptr;  // not owned; set while started with commands registered
  MapFile map;
  GameWorld world;  // its solid world is the world of every trace and movement here
  MoveState player_move;
  Team player_team = TEAM_NONE;
  uint32_t player_spawn_slot = 0;
  uint32_t player_spawn_tick = 0;  // freeze and buy times count from here
  uint8_t player_spawned = 0;      // the next tick reports the spawn and clears it
  uint8_t spawn_note = 0;          // handed over once by the next tick
  uint8_t round_note = 0;          // handed over once by the next tick
  uint8_t buy_feedback = 0;        // handed over once by the next tick
  int32_t trolls_alive_before = 0;
  int64_t last_troll_id = -1;
  std::string note_text;  // the pending round note, shown with the next respawn report
  // The side the pending note at joining names, until the tick hands it over.
  uint8_t join_note_side = 0;
  std::string player_name = "New Morvandel Player";
  Cvar* name_cvar = nullptr;
  uint32_t name_changes_seen = 0;
  uint32_t rng = 1;  // xorshift32; never 0
  DeathNotices death_notices;
  std::array<uint32_t, SERVER_PLAYERS_MAX> survivors{};
  uint32_t survivor_count = 0;
  uint32_t survivor_calls = 0;
  uint8_t survivor_top_count = 0;
  std::array<uint32_t, 3> survivor_top_ids{};
  std::array<std::array<char, 32>, 3> survivor_top_names{};
  std::array<uint16_t, 3> survivor_top_counts{};
  uint8_t survivor_variant = 0;
  Rounds rounds;
  RoundCvars round_cvars;
  // A mirror's: the ticks the current phase lasts, at least the time left the
  // game server sent, so the clock shown is the server's whatever this game's
  // own round settings are; 0 on a server that times its own rounds.
  uint32_t mirror_phase_ticks = 0;
  // A mirror's: the match as the game server runs it (or ran it when a demo
  // was recorded), so the player reads that match's limits and freeze, not
  // this game's settings. mirror_match is 0 on a server that runs its own.
  uint8_t mirror_match = 0;
  uint8_t mirror_max_rounds = 0;
  uint8_t mirror_win_limit = 0;
  uint32_t mirror_freeze_end = 0;  // the tick the own player may move from
  PlayerStats player_stats;
  Hitters player_hitters;
  uint16_t player_streak = 0;
  uint16_t note_number = 0;
  uint16_t note_shown = 0;
  uint8_t first_kill_done = 0;
  uint8_t end_match_request = 0;
  uint8_t end_round_request = 0;  // a RoundResult
  uint8_t weather = 0;            // Weather in force
  uint8_t night = 0;
  uint8_t weather_request = 0;
  uint8_t weather_request_weather = 0;
  uint8_t weather_request_night = 0;
  uint8_t next_round_request = 0;
  int32_t weather_turn = 0;
  int32_t free_play_round = 1;
  uint8_t weather_pinned = 0;  // bit 0: the rotation leaves the weather alone; nothing sets it
  Hex hex;
  HexCvars hex_cvars;
  std::array<float, 4> hex_bounds{};  // min x, min y, max x, max y
  uint8_t hex_request_level = 0;
  uint8_t hex_request = 0;
  uint8_t hex_off = 0;
  HexClock player_hex_clock;
  uint8_t wanted_team = 0;  // as asked for; 0 automatic
  uint8_t player_looks = 0;  // LOOKS_ bits
  int32_t spectate_target = -1;
  uint16_t spectate_buttons = 0;
  uint32_t spectate_switches = 0;
  int32_t spectate_request = 0;
  Vitals player_vitals{100.0f, 100.0f};
  Breath player_breath;
  FallRide player_fall_ride;
  Inventory player_inventory;
  ItemHands player_hands;
  uint16_t dance_count = 0;
  ItemWorld items;
  std::string player_message;  // moved into the next tick's result
  std::array<CollisionBrush, SERVER_BODY_BRUSHES> body_brushes;  // reshaped every tick
  const Cvar* buytime_cvar = nullptr;
  const Cvar* semiclip_cvar = nullptr;
  const Cvar* freezetime_trolls_cvar = nullptr;
  const Cvar* freezetime_hunters_cvar = nullptr;
  JumpTracker player_jumps;
  uint32_t tick = 0;              // 0 after start, +1 at the end of every tick
  std::vector<ServerBot> bots;    // every participant but the local player, in joining order
  uint32_t next_id = 1;
  // Written only by the build thread until nav_ready reads 1 (server/nav_handover.h).
  NavGrid nav;
  NavBuildStats nav_stats;
  std::thread nav_thread;
  // Written last by the build thread (release) and read by the tick (acquire);
  // on the heap so its address holds while the thread runs.
  std::unique_ptr<std::atomic<uint8_t>> nav_ready = std::make_unique<std::atomic<uint8_t>>(0);
  // Set (release) to end a running build early; read by the build thread.
  std::unique_ptr<std::atomic<uint8_t>> nav_stop = std::make_unique<std::atomic<uint8_t>>(0);
  uint8_t nav_started = 0;  // set once, never cleared
  // Null in the game. A test that sets it before the build starts holds the
  // build thread while it reads nonzero (nav_build_launch's hold).
  const std::atomic<uint8_t>* nav_hold = nullptr;
  void* action_hook_context = nullptr;
  OnlineActionHook action_hook = nullptr;  // set: the server is a mirror of an online game
  std::array<RejoinEntry, REJOIN_ENTRIES> rejoin{};
  uint8_t player_no_pay = 0;
  std::unique_ptr<MatchRecord> match_record = std::make_unique<MatchRecord>();  // large: on the heap
  uint32_t matches_recorded = 0;
  uint32_t rounds_recorded = 0;
  uint32_t last_recorded_round = 0;
  uint32_t chase_tick = 0;  // 0 while no chase runs
  int32_t troll_streak = 0;
  // Tests pin the generator with this; 0 seeds it from the system random device.
  uint32_t seed_override = 0;

  LocalServer();
  // Joins a navigation build that is still running, should the server end
  // without being stopped.
  ~LocalServer();
  LocalServer(const LocalServer&) = delete;
  LocalServer& operator=(const LocalServer&) = delete;
};

// A mirror of an online game: the game server there rules, not this one.
inline bool local_server_online(const LocalServer& server) { return server.action_hook != nullptr; }

// Parses and builds the map, registers the movement, game-rule and
// jump-statistics cvars and the server's commands, takes the player's name,
// seeds the generator and spawns the local player at tick 0. A map that does
// not parse or build returns false with the parser's or builder's line and
// registers nothing.
bool local_server_start(LocalServer& server, CommandSystem& commands, std::string_view map_text,
                        std::string* error);

// Waits for a navigation build still running, then removes the commands that
// start registered. The server is then ready to be destroyed.
void local_server_stop(LocalServer& server);

// Takes a new value of the name cvar as the local player's name, made unique;
// a refused name keeps the old one and says why. Quiet leaves out the rename
// line. Start runs it quiet, every tick loud.
void take_player_name(LocalServer& server, bool quiet);

// The registry of a started server; an empty one otherwise, so every settings
// reader falls back to its defaults.
const CvarRegistry& server_cvars(const LocalServer& server);

// One xorshift32 step (shifts 13, 17, 5); returns the new state.
inline uint32_t xorshift32_next(uint32_t& state) {
  state ^= state << 13;
  state ^= state >> 17;
  state ^= state << 5;
  return state;
}

// Prints one line to the console of a started server; nothing otherwise.
void server_print(LocalServer& server, std::string line);

}  // namespace qm
