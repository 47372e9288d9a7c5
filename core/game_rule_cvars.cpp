/*
 * Holds the table of game-rule, server and bot console variables and registers them with
 * cvar_register. Each CvarDef row gives a name, a default as text, a minimum and maximum, a mark,
 * a help text and an optional filter. Two rows have filters: mp_weather_list uses
 * weather_list_filter, defined here, and bot_prefix uses nickname_prefix_clean from
 * core/nickname.h. The static_assert after the table ties its row count to GAME_RULE_CVAR_COUNT,
 * so adding or removing a row without changing that constant stops the build.
 */
#include "core/game_rule_cvars.h"

#include <cstddef>
#include <iterator>

#include "core/nickname.h"
#include "core/weather.h"

namespace qm {

namespace {

// The refusal text weather_list_filter returns when weather_set_from_list turns a list down. It
// names the accepted words, matching the mp_weather_list help text, where snow is another name for
// winter.
constexpr const char* REFUSE_WEATHER_LIST = "use weather names: wind (storm), winter or snow, rain, summer";

// Rows with min 1 and max 0 hold texts and have no range. The mp_ rows carry
// 0x2, a mark nothing reads; none is saved, cheat-protected or start-up only.
// clang-format off
constexpr CvarDef GAME_RULE_CVARS[] = {
    // Rounds and matches
    {"mp_mode", "hns", 1.0f, 0.0f, 0x2, "game mode: hns (rounds), movement_lab or kz (free play)", nullptr},
    {"mp_roundtime", "4", 0.5f, 60.0f, 0x2, "minutes of a round's chase (after the Hunters' freeze)", nullptr},
    {"mp_maxrounds", "15", 1.0f, 99.0f, 0x2, "rounds in a match at most", nullptr},
    {"mp_winlimit", "8", 1.0f, 99.0f, 0x2, "round wins that end a match", nullptr},
    {"mp_minplayers", "2", 2.0f, 64.0f, 0x2, "players on the sides a match needs", nullptr},
    {"mp_round_restart_delay", "5", 1.0f, 30.0f, 0x2, "seconds of a round's end: the result shown, free movement, no damage", nullptr},
    {"mp_match_end_time", "20", 0.0f, 120.0f, 0x2, "seconds between a match's end and the next: everyone frozen at a spawn, the scoreboard up (0: none)", nullptr},
    {"mp_swap_on_seeker_win", "1", 0.0f, 1.0f, 0x2, "the sides swap when the Hunters win a round (classic HNS)", nullptr},

    // Weather rotation
    {"mp_weather_rotation", "1", 0.0f, 1.0f, 0x2, "rounds rotate the weather: sunny between specials (mp_weather_list), day and night (0: the weather stays)", nullptr},
    {"mp_weather_list", "wind winter", 1.0f, 0.0f, 0x2, "the special weathers the rotation takes turns with, in this order of the game's: wind (storm), winter (snow), rain; empty: always sunny", weather_list_filter},
    {"mp_weather_summer_night", "1", 0.0f, 1.0f, 0x2, "a sunny round between two daytime specials is a night, so nights never come two in a row (0: sunny is always day)", nullptr},

    // Hex rounds
    {"mp_hex", "1", 0.0f, 1.0f, 0x2, "a Trolls' win streak brings a Hex round: the hex spreads in, leaving a shrinking circle (0: never; `hex` still forces one)", nullptr},
    {"mp_hex_streak", "2", 1.0f, 15.0f, 0x2, "Trolls' round wins in a row that make the next round a Hex round (each win past it: a level, 3 at most)", nullptr},
    {"mp_hex_delay", "30", 0.0f, 600.0f, 0x2, "seconds into the chase before the first circle shows (each level past the first: mp_hex_sooner less)", nullptr},
    {"mp_hex_warn", "10", 0.0f, 600.0f, 0x2, "seconds between the hex stopping (or the first circle) and its next closing: the HUD's countdown", nullptr},
    {"mp_hex_shrink_1", "75", 0.0f, 600.0f, 0x2, "seconds the hex takes to spread to the first circle", nullptr},
    {"mp_hex_shrink_2", "50", 0.0f, 600.0f, 0x2, "...to the second circle", nullptr},
    {"mp_hex_shrink_3", "30", 0.0f, 600.0f, 0x2, "...to the last circle", nullptr},
    {"mp_hex_sooner", "15", 0.0f, 600.0f, 0x2, "each Hex level past the first starts its circles this many seconds sooner", nullptr},
    {"mp_hex_radius_1", "1580", 64.0f, 8192.0f, 0x2, "the first circle's radius (u): every height inside it is safe", nullptr},
    {"mp_hex_radius_2", "1260", 64.0f, 8192.0f, 0x2, "the second circle's radius (u)", nullptr},
    {"mp_hex_radius_3", "1120", 64.0f, 8192.0f, 0x2, "the last circle's radius (u), held to the round's end", nullptr},
    {"mp_hex_hit", "3", 0.0f, 100.0f, 0x2, "hit points a hit outside the circle (small hits, often: mp_hex_interval_N)", nullptr},
    {"mp_hex_interval_1", "5.4", 0.1f, 30.0f, 0x2, "seconds outside that cost a hit, while the hex spreads to or holds the first circle", nullptr},
    {"mp_hex_interval_2", "2.7", 0.1f, 30.0f, 0x2, "...the second circle", nullptr},
    {"mp_hex_interval_3", "1.35", 0.1f, 30.0f, 0x2, "...the last circle", nullptr},

    // Teams and spectating
    {"mp_autoteambalance", "0", 0.0f, 1.0f, 0x2, "at each round's start, move players from the bigger side to the smaller (bots first, then whoever came last)", nullptr},
    {"mp_limitteams", "1", 1.0f, 64.0f, 0x2, "the most players one side may have over the other before mp_autoteambalance moves someone", nullptr},
    {"mp_spec_death_time", "3", 0.0f, 10.0f, 0x2, "seconds a spectator stays over the teammate they watched when it dies, before the next", nullptr},

    // Score
    {"mp_score_kill", "2", 0.0f, 100.0f, 0x2, "score points a kill", nullptr},
    {"mp_score_assist", "1", 0.0f, 100.0f, 0x2, "score points an assist", nullptr},
    {"mp_score_round_win", "1", 0.0f, 100.0f, 0x2, "score points for everyone on a side that wins a round", nullptr},
    {"mp_score_survive_round", "14", 0.0f, 1000.0f, 0x2, "score points for surviving a whole chase as a Troll (a part: its share); 14 = seven kills", nullptr},

    // Bodies, camera and ladders
    {"mp_semiclip", "1", 0.0f, 1.0f, 0x2, "teammates pass through each other; the other team always blocks (0: everyone blocks)", nullptr},
    {"mp_semiclip_boost", "1", 0.0f, 1.0f, 0x2, "stand on teammates (Phase 4)", nullptr},
    {"mp_practice", "0", 0.0f, 1.0f, 0x2, "checkpoints/teleports allowed", nullptr},
    {"mp_thirdperson", "1", 0.0f, 1.0f, 0x2, "players may use the third-person camera", nullptr},
    {"mp_ladders", "1", 0.0f, 1.0f, 0x2, "ladders can be climbed", nullptr},

    // Health, falls, drowning and respawn
    {"mp_hp", "100", 1.0f, 1000.0f, 0x2, "hit points a player starts with; 0 is dead", nullptr},
    {"mp_falldamage", "1", 0.0f, 1.0f, 0x2, "fall damage: a landing faster than sv_fall_safe_speed hurts", nullptr},
    {"mp_falldamage_scale", "1.25", 0.0f, 10.0f, 0x2, "fall damage times this: a landing at mp_falldamage_fatal takes 100 times it", nullptr},
    {"mp_falldamage_fatal", "1024", 600.0f, 5000.0f, 0x2, "the landing speed (u/s) whose fall damage is 100 x mp_falldamage_scale", nullptr},
    {"mp_falldamage_current", "0.3", 0.0f, 1.0f, 0x2, "a fall after riding an air current takes this share less (HP-11)", nullptr},
    {"mp_falldamage_current_min", "0.2", 0.0f, 5.0f, 0x2, "seconds of riding since the body last stood for HP-11's cut (a graze earns nothing)", nullptr},
    {"mp_drown", "1", 0.0f, 1.0f, 0x2, "under water too long, a player drowns (HP-08)", nullptr},
    {"mp_drown_air", "12", 1.0f, 600.0f, 0x2, "seconds a player's air lasts with its eyes under water", nullptr},
    {"mp_drown_interval", "5", 0.5f, 60.0f, 0x2, "the air gone, hit points are taken every this many seconds (the first as it runs out)", nullptr},
    {"mp_drown_damage", "5", 0.0f, 1000.0f, 0x2, "hit points drowning takes each time", nullptr},
    {"mp_drown_recover", "5", 0.0f, 1000.0f, 0x2, "out of the water, hit points given back each time, up to what drowning took (HP-09)", nullptr},
    {"mp_drown_recover_interval", "2", 0.1f, 60.0f, 0x2, "seconds between the hit points given back after drowning", nullptr},
    {"mp_respawn_time", "4", 0.5f, 60.0f, 0x2, "seconds a dead player lies there before respawning (free play; in rounds the next round)", nullptr},

    // Money, buying and freeze
    {"mp_startmoney", "100", 0.0f, 16000.0f, 0x2, "money a player has when it joins or a game starts", nullptr},
    {"mp_buytime", "20", 0.0f, 3600.0f, 0x2, "seconds after a spawn a player may buy (anywhere; 0 = no buying)", nullptr},
    {"mp_join_autobuy_time", "5", 0.0f, 3600.0f, 0x2, "online: a player joining in the hide phase with this many seconds of buy time left or fewer gets its Quick Auto-Buy made (RND-18; 0 = never)", nullptr},
    {"mp_freezetime_trolls", "0", 0.0f, 600.0f, 0x2, "seconds a Troll can't move or use items after spawning (it can look round and buy)", nullptr},
    {"mp_freezetime_hunters", "20", 0.0f, 600.0f, 0x2, "seconds a Hunter can't move or use items after spawning, while the Trolls hide (it can look round and buy)", nullptr},
    {"mp_maxmoney", "16000", 0.0f, 1000000.0f, 0x2, "most money a player can have", nullptr},

    // Rewards
    {"mp_reward_hit", "20", 0.0f, 16000.0f, 0x2, "money for hitting an enemy", nullptr},
    {"mp_reward_kill", "20", 0.0f, 16000.0f, 0x2, "money for a kill, on top of the hit's", nullptr},
    {"mp_reward_assist", "20", 0.0f, 16000.0f, 0x2, "money for an assist: a Troll you hit died by another's stick, a fall or the water", nullptr},
    {"mp_reward_survive_trolls", "60", 0.0f, 16000.0f, 0x2, "money for a Troll at a round's end, for the share of the chase it was alive (all of it alive at the end)", nullptr},
    {"mp_reward_survive_hunters", "40", 0.0f, 16000.0f, 0x2, "money for a Hunter at a round's end, for the share of the chase it was alive", nullptr},
    {"mp_reward_streak", "20", 0.0f, 16000.0f, 0x2, "money for every Hunter when the Trolls win, for each of their wins in a row (a swap ends it)", nullptr},
    {"mp_reward_streak_max", "100", 0.0f, 16000.0f, 0x2, "the most a Trolls' streak pays a Hunter in a round", nullptr},

    // The last Troll
    {"mp_lasttroll", "1", 0.0f, 1.0f, 0x2, "the Troll a death leaves alone gets the extras below (0 = none)", nullptr},
    {"mp_lasttroll_smoke", "1", 0.0f, 9.0f, 0x2, "smoke bombs the last Troll is given, past mp_limit_smoke, until the next round's start", nullptr},
    {"mp_lasttroll_medicine", "1", 0.0f, 9.0f, 0x2, "medicines the last Troll is given, past mp_limit_medicine, until the next round's start", nullptr},

    // Prices and carry limits
    {"mp_price_stick", "0", 0.0f, 16000.0f, 0x2, "wooden stick price (Hunters get one free)", nullptr},
    {"mp_limit_stick", "1", 0.0f, 9.0f, 0x2, "wooden sticks a player may carry", nullptr},
    {"mp_price_firework", "20", 0.0f, 16000.0f, 0x2, "firework price (Hunters)", nullptr},
    {"mp_limit_firework", "2", 0.0f, 9.0f, 0x2, "fireworks a player may carry", nullptr},
    {"mp_price_medicine", "20", 0.0f, 16000.0f, 0x2, "medicine price (both teams)", nullptr},
    {"mp_limit_medicine", "2", 0.0f, 9.0f, 0x2, "medicines a player may carry", nullptr},
    {"mp_price_smoke", "20", 0.0f, 16000.0f, 0x2, "smoke bomb price (Trolls)", nullptr},
    {"mp_limit_smoke", "3", 0.0f, 9.0f, 0x2, "smoke bombs a player may carry", nullptr},

    // Medicine, stick and item rate
    {"mp_medicine_heal", "30", 0.0f, 1000.0f, 0x2, "hit points a medicine gives back (never past mp_hp)", nullptr},
    {"mp_stick_damage", "40", 0.0f, 1000.0f, 0x2, "hit points a wooden stick hit takes", nullptr},
    {"mp_stick_range", "64", 16.0f, 256.0f, 0x2, "how far from the eyes a stick reaches (u)", nullptr},
    {"mp_stick_rate", "0.5", 0.1f, 5.0f, 0x2, "seconds between stick swings with no living enemy within mp_stick_near_range", nullptr},
    {"mp_stick_rate_near", "2", 0.1f, 5.0f, 0x2, "seconds between stick swings, hit or miss, with a living enemy within mp_stick_near_range", nullptr},
    {"mp_stick_near_range", "350", 0.0f, 4000.0f, 0x2, "an enemy in sight this close (u) makes the stick wait mp_stick_rate_near between swings", nullptr},
    {"mp_stick_near_fov", "120", 10.0f, 360.0f, 0x2, "the stick's near rule counts only enemies in sight: in front within this many degrees", nullptr},
    {"mp_stick_slow", "0.75", 0.0f, 1.0f, 0x2, "share of its speed a hunter loses for mp_stick_slow_time after a stick hit (0 = none)", nullptr},
    {"mp_stick_slow_time", "2", 0.0f, 10.0f, 0x2, "seconds a hunter is slowed after a stick hit; a hit in the air counts from its landing", nullptr},
    {"mp_stick_width", "8", 0.0f, 32.0f, 0x2, "a swing hits a body its line passes this close to (u): a stick is not a laser", nullptr},
    {"mp_item_rate", "1", 0.1f, 10.0f, 0x2, "seconds after drinking a medicine, launching a firework or throwing a smoke before the next use", nullptr},

    // Smoke bombs
    {"mp_smoke_time", "37.5", 1.0f, 120.0f, 0x2, "seconds a smoke cloud lasts", nullptr},
    {"mp_smoke_radius", "277", 32.0f, 1024.0f, 0x2, "how far a smoke cloud spreads (u)", nullptr},
    {"mp_smoke_throw", "600", 100.0f, 2000.0f, 0x2, "how fast a smoke bomb is thrown (u/s)", nullptr},
    {"mp_smoke_fuse", "1.5", 0.0f, 10.0f, 0x2, "seconds from the throw until the bomb smokes", nullptr},
    {"mp_smoke_bounce", "0.45", 0.0f, 1.0f, 0x2, "share of its speed a smoke bomb keeps off a wall or the ground", nullptr},
    {"mp_smoke_spread", "1", 0.0f, 10.0f, 0x2, "seconds a smoke cloud takes to spread to mp_smoke_radius", nullptr},
    {"mp_smoke_troll_clear", "0.2", 0.0f, 1.0f, 0x2, "how much thinner smoke looks to Trolls (0.2: 20%), in it and from outside", nullptr},
    {"mp_smoke_fade", "2", 0.0f, 10.0f, 0x2, "a smoke cloud thins out over its last this many seconds", nullptr},

    // Fireworks
    {"mp_firework_height", "600", 100.0f, 3000.0f, 0x2, "how high a firework bursts over its spot (u)", nullptr},
    {"mp_firework_speed", "200", 100.0f, 5000.0f, 0x2, "how fast a firework rises (u/s)", nullptr},
    {"mp_firework_time", "3", 0.5f, 20.0f, 0x2, "seconds a firework's burst stays in the sky", nullptr},

    // Team damage
    {"mp_friendlyfire", "0", 0.0f, 1.0f, 0x2, "team damage (Phase 4)", nullptr},

    // Server
    {"sv_maxplayers", "64", 1.0f, 64.0f, 0x0, "player slots, bots included", nullptr},

    // Bots
    {"bot_max_drop", "210", 0.0f, 600.0f, 0x0, "highest drop a bot plans (u); applied when the navigation grid is made", nullptr},
    {"bot_turn_speed", "1080", 90.0f, 3600.0f, 0x0, "degrees a second a bot's view turns while walking (jumps, drops and ladders aim exactly)", nullptr},
    {"bot_melee_fov", "60", 0.0f, 180.0f, 0x0, "a seeker bot swings its stick at a Troll in reach within this many degrees of where it looks", nullptr},
    {"bot_prefix", "BOT", 1.0f, 0.0f, 0x0, "text before every bot's name (\"\" = none)", nickname_prefix_clean},
    {"bot_lefthanded", "0.1", 0.0f, 1.0f, 0x0, "share of bots that hold items in their left hand (drawn as each joins)", nullptr},
    {"bot_notice", "1", 0.0f, 1.0f, 0x0, "bots notice the other team (0: they only roam and hide; for testing)", nullptr},
    {"bot_sight_range", "2000", 100.0f, 10000.0f, 0x0, "how far a bot sees someone of the other team in the open (u)", nullptr},
    {"bot_fov", "120", 30.0f, 360.0f, 0x0, "degrees a bot sees across, round where it looks", nullptr},
    {"bot_sense_radius", "128", 0.0f, 1000.0f, 0x0, "a bot notices anyone this close whichever way it looks, through leaves but not walls (u)", nullptr},
    {"bot_hear_range", "700", 0.0f, 4000.0f, 0x0, "how far a bot hears footsteps (someone running faster than sv_footstep_speed; u)", nullptr},
    {"bot_search_time", "6", 0.0f, 60.0f, 0x0, "seconds a seeker bot looks round where it lost a Troll before patrolling again", nullptr},
    {"bot_calm_time", "3", 0.0f, 60.0f, 0x0, "seconds out of every seeker's sight before a fleeing runner bot calms down and hides", nullptr},
    {"bot_items", "1", 0.0f, 1.0f, 0x0, "bots shop, use what they bought and answer fireworks (0: only the stick; for testing)", nullptr},
    {"bot_buy_wait", "5", 0.0f, 60.0f, 0x0, "a bot shops once a spawn, at a random moment in the second half of this many seconds (always inside mp_buytime)", nullptr},
    {"bot_item_wait", "10", 0.0f, 120.0f, 0x0, "seconds between a bot's smoke bombs and fireworks", nullptr},
    {"bot_smoke_range", "800", 0.0f, 5000.0f, 0x0, "a fleeing runner bot drops a smoke bomb when the seeker it flees is within this (u)", nullptr},
    {"bot_firework_range", "300", 0.0f, 5000.0f, 0x0, "a seeker bot launches a firework at a Troll it chases at least this far off (u): nearer, its stick stays ready", nullptr},
    {"bot_firework_chase", "3", 0.0f, 60.0f, 0x0, "seconds into a hunt before a seeker bot calls for help with a firework (drawn up to twice this)", nullptr},
    {"bot_dance_chance", "0.25", 0.0f, 1.0f, 0x0, "share of a bot's calm stops it dances at; frozen, of its thoughts every 10 s (0: never)", nullptr},
    {"bot_dance_time", "8", 1.0f, 20.0f, 0x0, "seconds a dancing bot stays put", nullptr},
};
// clang-format on

static_assert(std::size(GAME_RULE_CVARS) == GAME_RULE_CVAR_COUNT);

}  // namespace

// Filter for mp_weather_list. It returns nullptr to accept the text, after writing the text to
// keep into *store, or it returns a refusal message and leaves *store alone.
const char* weather_list_filter(std::string_view text, std::string* store) {
  // A blank list (empty or only spaces) is handled before parsing and accepted as an empty value,
  // which the row's help text reads as always sunny. For example, "   " makes find_first_not_of
  // return npos, so *store is cleared.
  if (text.find_first_not_of(' ') == std::string_view::npos) {
    // Clearing, not leaving *store as it was, makes the kept value empty rather than whatever the
    // buffer held before.
    store->clear();
    return nullptr;
  }
  // Starts at zero and is filled by weather_set_from_list with the weathers the text names. It is
  // only read after that call reports success.
  uint8_t set = 0;
  // On failure the whole text is refused, and nothing from a partly read list reaches *store. The
  // caller gets the fixed REFUSE_WEATHER_LIST message rather than a word-by-word reason.
  if (!weather_set_from_list(text, &set)) return REFUSE_WEATHER_LIST;
  // Stored canonical: each weather once, in the game's order, snow as winter.
  *store = weather_set_names(set);
  // The stored text is rebuilt from the set, not copied from the input. Two lists that name the
  // same weathers in a different order or spelling, such as "rain snow" and "winter rain",
  // therefore end up as the same stored value.
  return nullptr;
}

// Registers every row of GAME_RULE_CVARS with cvar_register, one call per row, in table order. The
// table has static storage, so each def passed in, with its name, help and filter pointers, stays
// valid for the whole run.
void register_game_rule_cvars(CvarRegistry& registry) {
  for (const CvarDef& def : GAME_RULE_CVARS) cvar_register(registry, def);
}

}  // namespace qm
