// What the running map has to be heard: each tick turns every player's
// movement, damage, items and dances into the player's sound record and into
// timed cues, and writes the round's announcements; right after
// session_update the frame's sound drain takes all of it through the
// functions below and plays it. Nothing here plays a sound.
//
//   each tick (inside session_update, through the tick presentation):
//     session_sound_flags(s, result);  ...  session_sound_jump_call(s, result);  (in the order below)
//   each frame (the drain):
//     int n = session_sound_emitters(s, emitters, 64, &listener);
//     int m = session_placed_sounds(s, placed, 48, now);
//     RoundSounds rs = session_take_round_sounds(s, now);  ... and the other takes
//
// Times are game-clock nanoseconds; ticks are the server's. Main thread only.
#pragma once

#include <cstdint>

#include "audio/ambience.h"
#include "audio/hex_sounds.h"
#include "audio/movement_sounds.h"
#include "audio/world_sounds.h"
#include "core/client_cvars.h"
#include "server/server_tick.h"
#include "session/game_session.h"
#include "sim/hex.h"
#include "sim/items.h"
#include "sim/vitals.h"

namespace qm {

// The movement sound settings from the session's cached cvars.
MovementSoundVars session_movement_sound_vars(const GameSession& session);

// One tick of one player: its record takes the tick's sounds, its death cry,
// item lines and item sounds go into the cue table. `dance_count` is the
// player's count of dances begun.
void player_sound_step(GameSession& session, uint64_t now, const HealthVars& health, const MovementSoundVars& vars,
                       uint32_t id, const MoveState& move, const MoveEvents& events, const Vitals& vitals, Team team,
                       uint8_t looks, const ItemHands& hands, uint16_t dance_count, const Inventory& inventory,
                       const Breath& breath);

// A player's item lines and item sounds as cues: `new_action` for a use of
// the item in hand, `use_changed` for a change of the item held.
void item_cues(GameSession& session, uint32_t id, int voice, Team team, const ItemHands& hands,
               const Inventory& inventory, bool new_action, bool use_changed, float previous_health, uint64_t now);

// The hand-off of one tick, in the order the tick presentation calls it
// (the order decides which cue a full cue table drops):
//   session_sound_flags       the spawn, buy and round-voice flags
//   session_sound_survival    the survival call of a new survival note
//   session_sound_round       the round's calls (the winner, the hunt, the
//                             Hunters' lines a Troll hears, the swap, the
//                             match's end) and the freeze countdown
//   session_sound_players     a new match, every player's step (the local
//                             player, then each bot the player may see; a
//                             record not stepped goes), the heard sounds
//                             and the kill voices whose time came
//   session_kill_voice        for each new death notice
//   session_sound_last_troll  the last Troll's call
//   session_sound_jump_call   the jump calls
void session_sound_flags(GameSession& session, const ServerTickResult& result);
void session_sound_survival(GameSession& session, uint64_t now);
void session_sound_round(GameSession& session, uint64_t now);
void session_sound_players(GameSession& session, const ServerTickResult& result, uint64_t now);
void session_sound_last_troll(GameSession& session, const ServerTickResult& result, uint64_t now);
void session_sound_jump_call(GameSession& session, const ServerTickResult& result);

// A death notice's kill-streak call and the killer's voiced line, queued
// for its delay; the tick presentation calls it for each new notice.
void session_kill_voice(GameSession& session, const DeathNotice& notice, uint64_t now);

// Whether the freeze countdown runs: always in a game, in a demo only while
// it plays at its own speed.
bool session_countdown_running(const GameSession& session);

int session_sound_emitters(GameSession& session, SoundEmitter* out, int capacity, SoundListener* listener);
int session_placed_sounds(GameSession& session, PlacedSound* out, int capacity, uint64_t now);
// Everything but ear_z, which the drain sets.
void session_ambience_input(GameSession& session, Vec3 listener, const ClientCvars& cvars, AmbienceInput* out);

// Round-start lines 0..11, survival calls 0..11, jump calls 0..16, kill
// streak calls 0..12, last-Troll lines 0..3; -1 for none.
int session_take_round_voice(GameSession& session, uint64_t now);
int session_take_round_voice_2(GameSession& session, uint64_t now);
void session_voices_quiet(GameSession& session, uint64_t now, bool quiet);
int session_take_survive_sound(GameSession& session, uint64_t now);
RoundSounds session_take_round_sounds(GameSession& session, uint64_t now);
bool session_take_chat_sound(GameSession& session);
bool session_take_spawn_sound(GameSession& session);
// 0 none, 1 a purchase went through, anything else a refused one.
uint8_t session_take_buy_sound(GameSession& session);
int session_take_jump_call(GameSession& session, bool* own);
int session_take_kill_streak(GameSession& session);
int session_take_last_troll(GameSession& session, uint64_t now);
HexSoundCues session_take_hex_sounds(GameSession& session, uint64_t now, Vec3 listener, bool in_game,
                                     float frame_seconds, uint32_t seed, const ClientCvars& cvars);

}  // namespace qm
