/*
 * Turns each server tick into sound requests and hands them to the audio side once each.
 * Per-player ActorSound records gather one-shot and continuous events from health, item use,
 * dances, heartbeats and movement. Timed SoundCue entries and moving Travellers carry delayed
 * sounds and sounds that follow smoke or a rocket. The SoundHandoff compares round phase, match
 * count and survivor calls with their last seen values to schedule voices; session_sound_flags
 * resets that baseline when the session starts or after a demo seek. Emitters, placed sounds and
 * the session_take_* calls drain this state: each returns a value and clears or resets it, so a
 * second call before the next tick yields nothing new.
 */
#include "session/session_sounds.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <span>
#include <utility>

#include "audio/sound_ids.h"
#include "audio/voice_rules.h"
#include "core/draw_math.h"
#include "presentation/character_animator.h"
#include "presentation/hex_props.h"
#include "presentation/rain.h"
#include "render/character_model.h"
#include "core/angles.h"
#include "server/freeze_time.h"
#include "server/match_flow.h"
#include "server/spectate.h"
#include "sim/collision.h"
#include "sim/rounds.h"

namespace qm {

namespace {

// Nanoseconds per second; traveller lifetimes are built from it: 16 s for a smoke hiss, and 12 s
// before the rising smoke sound starts.
constexpr uint64_t SOUND_SECOND_NS = 1'000'000'000;
// One beat is due every 403 ticks after the last, so a run of three beats spans 806 ticks, about
// 8.06 s from the first.
constexpr uint32_t BEAT_TICKS = 403;  // 4.03 s between two heartbeats
// This is also the starting best distance, and the comparison is strict, so a bomb or cloud
// exactly 300 units away is not taken.
constexpr float SMOKE_REACH = 300.0f;        // a smoke hiss jumps to smoke this close
// Measured in the horizontal plane only; falling or rising does not end a dance through this
// check.
constexpr float DANCE_STILL_SPEED = 20.0f;   // moving this fast ends a dance

// The hands' use_motion: what the last use was.
enum UseMotion : uint8_t {
  // Compared against hands.use_motion in item_cues; zero or any other value falls to the default
  // case and plays nothing.
  USE_MOTION_STICK = 1,
  USE_MOTION_SMOKE = 2,
  USE_MOTION_MEDICINE = 3,
  USE_MOTION_FIREWORK = 4,
};

// Due times of cues and calls: a negative delay counts as none.
uint64_t after(uint64_t now, double seconds) {
  // Example: now = 5e9 and seconds = 2.0 gives 7e9; seconds = -1 gives now unchanged. The cast
  // drops any fraction of a nanosecond.
  return now + static_cast<uint64_t>(std::max(seconds, 0.0) * 1e9);
}

// The hand-off's cvars are read by name; missing or not a number gives the fallback.
float cvar_number(const GameSession& s, const char* name, float fallback) {
  // Without a command registry, every delay and volume read this way falls back to the value
  // written at its call site.
  if (!s.commands) return fallback;
  const Cvar* c = cvar_find(s.commands->cvars, name);
  return c && c->has_number ? c->value : fallback;
}

// Same rule for cvar pointers resolved ahead of time: a null pointer or a non-numeric value gives
// the fallback.
float cached(const Cvar* c, float fallback) { return c && c->has_number ? c->value : fallback; }

// The players' variant roll.
uint32_t player_roll(uint64_t now, uint32_t id) {
  // now >> 10 drops the lowest bits, so the roll changes about every 1024 ns. The id term gives
  // two players different rolls at the same moment. Callers take bits from above the low end, e.g.
  // (r >> 12) % 6.
  return static_cast<uint32_t>((now >> 10) * 0x9E3779B1ull + static_cast<uint64_t>(id) * 40503ull);
}

uint32_t now_hash(uint64_t now, uint32_t mul) {
  // XORs the high bits of now into the low 32 before truncating and multiplying, so a change of a
  // few seconds still changes the bits above 8 that callers read.
  return static_cast<uint32_t>(static_cast<uint32_t>(now ^ (now >> 29)) * mul);
}

ActorSound* find_record(GameSession& s, uint32_t id) {
  // Only active records match; an inactive slot still holding an old id is never returned.
  for (ActorSound& a : s.actor_sounds) {
    if (a.active && a.id == id) return &a;
  }
  return nullptr;
}

float distance(Vec3 a, Vec3 b) {
  const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

float box_distance(Vec3 p, Vec3 mins, Vec3 maxs) {
  // Each axis is zero inside the box's span. Example: p.x = 110 with the box spanning 0..100 gives
  // dx = 10, so a point inside the box is at distance 0.
  const float dx = std::max({mins.x - p.x, 0.0f, p.x - maxs.x});
  const float dy = std::max({mins.y - p.y, 0.0f, p.y - maxs.y});
  const float dz = std::max({mins.z - p.z, 0.0f, p.z - maxs.z});
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

void add_burst(std::span<ParticleBurst> ring, uint32_t& counter, Vec3 at, uint32_t tick, float strength) {
  // Ring write: the slot is counter modulo the ring size, and the oldest burst is overwritten.
  // Example: size 8, counter 9 writes slot 1. The counter keeps growing rather than being capped.
  ring[counter % ring.size()] = ParticleBurst{at, tick, strength};
  ++counter;
}

// Moves a travelling sound to its smoke or its rocket; false when a smoke
// hiss has no smoke left near it. A rocket whose firework is gone keeps its
// last place and counts as found, so it still expires on its own time.
bool traveller_move(const GameSession& s, GameSession::Traveller& t) {
  const ItemWorld& items = s.server.items;
  const uint32_t tick = s.server.tick;
  // A firework hiss slides from launch spot to burst point by the fraction of flight elapsed.
  // Example: launch 1000, burst 1150, tick 1075 gives k = 0.5, halfway. The flight has a floor of
  // 1 tick so the division cannot be by zero, and k stops at 1 after the burst.
  if (t.kind == CUE_FIREWORK) {
    for (uint32_t i = 0; i < items.firework_count; ++i) {
      const Firework& f = items.fireworks[i];
      if (f.launch_tick != t.link) continue;
      const float flight = static_cast<float>(std::max<int64_t>(int64_t{f.burst_tick} - t.link, 1));
      const float gone = static_cast<float>(std::max<int64_t>(int64_t{tick} - t.link, 0));
      const float k = std::min(gone / flight, 1.0f);
      t.position = Vec3{f.spot.x + (f.burst.x - f.spot.x) * k, f.spot.y + (f.burst.y - f.spot.y) * k,
                        f.spot.z + (f.burst.z - f.spot.z) * k};
      break;
    }
    return true;
  }
  // A smoke hiss jumps to the nearest bomb or cloud within reach. Clouds are checked after bombs
  // and only win when strictly closer.
  float best = SMOKE_REACH;
  bool found = false;
  Vec3 to = t.position;
  for (uint32_t i = 0; i < items.bomb_count; ++i) {
    const float d = distance(items.bombs[i].origin, t.position);
    if (d < best) {
      best = d;
      to = items.bombs[i].origin;
      found = true;
    }
  }
  for (uint32_t i = 0; i < items.cloud_count; ++i) {
    const float d = distance(items.clouds[i].centre, t.position);
    if (d < best) {
      best = d;
      to = items.clouds[i].centre;
      found = true;
    }
  }
  // When nothing is near, the position is left where it was, and the false result lets the caller
  // fade and free the traveller.
  t.position = to;
  return found;
}

// The local player's team; TEAM_NONE here makes the round voice getters drop their lines.
Team listener_team(const GameSession& s) { return s.server.player_team; }

bool phase_over(uint8_t phase) { return phase == ROUND_PHASE_OVER || phase == ROUND_PHASE_MATCH_OVER; }

float round_voice_gap(const GameSession& s) { return cvar_number(s, "snd_round_voice_gap", 0.5f); }

// The length of a voice character's dance clip among the loaded characters;
// 0 when the character or its clip isn't loaded.
float dance_clip_seconds(const GameSession& s, int voice, int dance) {
  // An out-of-range voice index gives 0, which player_sound_step reads as no dance. The dance
  // number is clamped to 0..3, choosing one of four dance roles.
  if (voice < 0 || voice >= static_cast<int>(ROUND_VOICE_CHARACTERS.size())) return 0.0f;
  const int32_t c = world_renderer_find_character(s.world, ROUND_VOICE_CHARACTERS[static_cast<size_t>(voice)]);
  if (c < 0) return 0.0f;
  const CharacterModel& model = s.world.characters[static_cast<size_t>(c)].model;
  const auto role = static_cast<CharacterRole>(ROLE_DANCE_1 + std::clamp(dance, 0, 3));
  const int32_t clip = character_find_clip(model, character_role_name(role));
  return clip >= 0 ? character_clip_duration(model.clips[static_cast<size_t>(clip)]) : 0.0f;
}

void round_transitions(GameSession& s, uint8_t old_phase, uint8_t phase, uint64_t now) {
  // Called only when the phase differs from the last one seen, before h.phase is updated, so
  // old_phase is the phase of the previous tick.
  LocalServer& sv = s.server;
  RoundSounds& rs = s.round_sounds;
  SoundHandoff& h = s.handoff;
  if (phase == ROUND_PHASE_OVER) {
    const uint8_t result = sv.rounds.result;
    // The winner sound is picked from the round result, -1 for any other result. It stays pending
    // until winner_due, and session_take_round_sounds delivers it.
    s.winner_pending = result == ROUND_TROLLS_WIN ? 196 : result == ROUND_HUNTERS_WIN ? 197 : -1;
    s.winner_due = after(now, cvar_number(s, "snd_round_end_delay", 2.0f));
  }
  if (phase == ROUND_PHASE_CHASE && old_phase == ROUND_PHASE_FREEZE) {
    // Leaving freeze for the chase: the Hunters' call is due after the cvar delay plus a fixed 0.6
    // s.
    const uint64_t due = after(now, cvar_number(s, "snd_hunt_voice_delay", 0.0f) + 0.6);
    if (sv.player_team == TEAM_HUNTERS) {
      // A local Hunter hears their own team's line, so the delay gates both the hunt flag and
      // session_take_round_voice.
      h.hunt_due = due;
      s.hunter_voice_due = due;
    } else {
      // The Trolls hear the Hunters set off: two of them say their line.
      int32_t voices[SERVER_PLAYERS_MAX];
      const ServerBot* speakers[SERVER_PLAYERS_MAX];
      int32_t n = 0;
      // Collects up to SERVER_PLAYERS_MAX living Hunters. speakers runs parallel to voices, so the
      // indices round_voice_pair returns map back to the bot who speaks.
      for (const ServerBot& bot : sv.bots) {
        if (n == SERVER_PLAYERS_MAX) break;
        if (bot.team != TEAM_HUNTERS || bot.vitals.dead != 0) continue;
        voices[n] = voice_character(TEAM_HUNTERS, bot.looks);
        speakers[n++] = &bot;
      }
      const RoundVoicePair pair = round_voice_pair(voices, n, static_cast<uint32_t>((now >> 10) * 0x9E3779B1ull));
      const float gain = cvar_number(s, "snd_voice_volume", 0.5f);
      if (pair.first_line >= 0) {
        const ServerBot& a = *speakers[pair.first_index];
        cue(s, due, pair.first_line + 4, a.id, CUE_AT_PLAYER, a.move.origin, 0, gain, 0.0f, false);
        if (pair.second_line >= 0) {
          const float said = s.round_voice_seconds[static_cast<size_t>(pair.first_line)];
          const ServerBot& b = *speakers[pair.second_index];
          cue(s, after(due, (said > 0.0f ? said : 2.6f) + round_voice_gap(s)), pair.second_line + 4, b.id,
              CUE_AT_PLAYER, b.move.origin, 0, gain, 0.0f, false);
        }
      }
      // Spectators also take this branch and hear the Hunters, but only a Troll gets the survive
      // flag.
      if (sv.player_team == TEAM_TROLLS) rs.survive = true;
    }
  }
  // Leaving freeze for anything but the chase stops the countdown clips.
  if (phase != ROUND_PHASE_CHASE && old_phase == ROUND_PHASE_FREEZE) rs.countdown_stop = true;
  if (phase == ROUND_PHASE_MATCH_OVER) rs.game_over = true;
  if (old_phase == ROUND_PHASE_MATCH_OVER) rs.music_stop = true;
  // A new freeze after a side swap schedules the swap call. session_sound_round then holds the
  // Trolls' line until that same moment.
  if (phase == ROUND_PHASE_FREEZE && sv.rounds.swapped != 0) {
    h.swap_due = after(now, cvar_number(s, "snd_swap_voice_delay", 3.0f));
  }
}

void countdown_step(GameSession& s) {
  LocalServer& sv = s.server;
  const bool freeze = sv.rounds.phase == ROUND_PHASE_FREEZE;
  // Both values are zero outside freeze. The same call is made with the phase's start tick for
  // left and with the current tick for total.
  const float left = freeze ? local_server_freeze_left(sv, TEAM_HUNTERS, sv.rounds.phase_start) : 0.0f;
  const float total = freeze ? local_server_freeze_left(sv, TEAM_HUNTERS, sv.tick) : 0.0f;
  // A seek starts a new count: the marks it jumped over are not called.
  const uint32_t generation = s.demo ? s.demo->seeks : 0;
  // During a paused, sped-up or finished demo, session_countdown_running is false.
  const CountdownCues c = countdown_tick(s.countdown, left, total, session_countdown_running(s), generation);
  RoundSounds& rs = s.round_sounds;
  if (c.restart) {
    // The clips stop: a crossing not yet taken belongs to the clock before.
    rs.countdown_stop = true;
    rs.countdown_voice = false;
    rs.countdown_ticks = false;
  }
  // A negative value means the mark was not crossed this tick. A non-negative one starts the clip
  // at that offset.
  if (c.past_10_5 >= 0.0f) {
    rs.countdown_voice = true;
    rs.voice_offset = c.past_10_5;
  }
  if (c.past_10 >= 0.0f) {
    rs.countdown_ticks = true;
    rs.ticks_offset = c.past_10;
  }
}

// The Hunters' lines after kills whose time has come go to their records.
void kill_voices_due(GameSession& s, uint64_t now) {
  for (PendingKillVoice& k : s.handoff.kill_voices) {
    // A variant of 0 marks a free slot. Once due, the line goes to the killer's record as
    // after_kill. If the killer has no active record the line is lost, because the slot is cleared
    // either way.
    if (k.variant == 0 || k.due > now) continue;
    if (ActorSound* a = find_record(s, k.killer)) a->events.after_kill = k.variant;
    k = PendingKillVoice{};
  }
}

}  // namespace

bool session_countdown_running(const GameSession& s) {
  // Live play always counts down. A demo counts only while unfinished, unpaused and at exactly 1x
  // speed, so 2x playback silences the count.
  if (!s.demo) return true;
  return s.demo->done == 0 && s.demo->paused == 0 && s.demo->speed == 1.0f;
}

void session_kill_voice(GameSession& s, const DeathNotice& notice, uint64_t now) {
  // A notice with a sound stores it minus one as the streak; session_take_kill_streak hands it out
  // once and resets it to -1.
  if (notice.sound != 0) s.kill_streak = notice.sound - 1;
  if (!kill_voiced(notice)) return;
  // Looks come from the local player or the matching bot, the last match winning. A killer found
  // nowhere keeps looks 0 and so gets variant 1.
  uint8_t looks = 0;
  if (notice.killer == LOCAL_PLAYER_ID) {
    looks = s.server.player_looks;
  } else {
    for (const ServerBot& bot : s.server.bots) {
      if (bot.id == notice.killer) looks = bot.looks;
    }
  }
  // Streak kills and plain kills read separate delay cvars, both with a default of 0.25 s.
  const double delay = notice.sound != 0 ? cvar_number(s, "snd_kill_voice_streak_delay", 0.25f)
                                         : cvar_number(s, "snd_kill_voice_delay", 0.25f);
  // With all eight waiting the line is dropped.
  for (PendingKillVoice& k : s.handoff.kill_voices) {
    if (k.variant != 0) continue;
    // Variant 2 when the looks carry the female-Hunter bit, otherwise 1; 0 stays reserved for a
    // free slot.
    k = PendingKillVoice{notice.killer, (looks & LOOKS_FEMALE_HUNTER) != 0 ? 2 : 1, after(now, delay)};
    break;
  }
}

MovementSoundVars session_movement_sound_vars(const GameSession& s) {
  // The cached cvars hold snd_heartbeat_below at 9, between the splash
  // speed and the yell's speed.
  const std::array<Cvar*, 16>& c = s.movement_sound_cvars;
  // Fields whose cvar is missing keep MovementSoundVars' own defaults. Each array index is tied to
  // one field, so the order of movement_sound_cvars must match these reads.
  MovementSoundVars v;
  v.fall_time = cached(c[0], v.fall_time);
  v.fall_speed = cached(c[1], v.fall_speed);
  v.surf_hold = cached(c[2], v.surf_hold);
  v.bush_interval = cached(c[3], v.bush_interval);
  v.swim_speed = cached(c[4], v.swim_speed);
  v.water_step = cached(c[5], v.water_step);
  v.footstep_speed = cached(c[6], v.footstep_speed);
  v.surface_hold = cached(c[7], v.surface_hold);
  v.splash_speed = cached(c[8], v.splash_speed);
  v.yahoo_speed = cached(c[10], v.yahoo_speed);
  v.yahoo_time = cached(c[11], v.yahoo_time);
  v.air_surf_hold = cached(c[12], v.air_surf_hold);
  v.tornado_upright = cached(c[13], v.tornado_upright);
  v.jump_voice_chance = cached(c[14], v.jump_voice_chance);
  v.jump_voice_gap = cached(c[15], v.jump_voice_gap);
  return v;
}

void player_sound_step(GameSession& s, uint64_t now, const HealthVars& hv, const MovementSoundVars& vars, uint32_t id,
                       const MoveState& move, const MoveEvents& events, const Vitals& vitals, Team team, uint8_t looks,
                       const ItemHands& hands, uint16_t dance_count, const Inventory& inventory,
                       const Breath& breath) {
  // Reuses this player's record or claims the first inactive slot. With every slot active the
  // player makes no sound this tick.
  ActorSound* a = find_record(s, id);
  if (!a) {
    for (ActorSound& r : s.actor_sounds) {
      if (r.active) continue;
      r = ActorSound{};
      r.id = id;
      r.active = true;
      a = &r;
      break;
    }
    if (!a) return;
  }
  // Marks the record as kept; session_sound_players deactivates records that were not seen.
  a->seen = true;
  a->position = move.origin;
  const uint32_t tick = s.server.tick;
  const uint32_t r = player_roll(now, id);
  const float health = vitals.hp;
  const bool dead = vitals.dead != 0;
  const float previous = a->last_health;
  const int32_t voice = voice_character(team, looks);
  SoundEvents& ev = a->events;

  // Only a non-negative last_health is compared, so these checks need a sample from an earlier
  // tick.
  if (previous >= 0.0f) {
    const int32_t hurt = hurt_sound(previous, health, vitals.cause, dead);
    if (hurt != HURT_NONE) ev.hurt = hurt;
    ev.ringing = ev.ringing || ear_ringing(previous, health, vitals.cause, dead);
    ev.drown = ev.drown || drown_sound(previous, health, vitals.cause);
    // A hex hit is also rate-limited per player by last_hex_hit and snd_hex_hit_gap, 3 s by
    // default.
    if (hex_hit_sound(previous, health, vitals.cause, dead) &&
        hex_hit_sound_due(a->last_hex_hit, now, cached(s.snd_hex_hit_gap, 3.0f))) {
      ev.hex_hit = true;
    }
    ev.hex_death = ev.hex_death || hex_death_sound(previous, health, vitals.cause, dead);
    const int32_t first = death_rattle_first(voice);
    if (death_rattle(previous, health, vitals.cause, dead) && first >= 0) {
      // The rattle is one of six consecutive sounds from the voice's first, chosen by roll bits
      // and delayed by snd_death_sound_delay.
      cue(s, after(now, cvar_number(s, "snd_death_sound_delay", 1.0f)), first + static_cast<int>((r >> 12) % 6u), id,
          CUE_AT_PLAYER, a->position, 0, cvar_number(s, "snd_death_volume", 0.25f), 0.0f, false);
    }
  }
  a->last_health = health;
  a->voice = voice;

  // On a record's first tick the counters are only copied, so use and selection counts the player
  // already had don't play as new actions.
  if (a->items_known) {
    // A change in hands.use_count is a new use; a change in select_count alone is a selection.
    const bool new_action = hands.use_count != a->action_count;
    const bool use_changed = hands.select_count != a->use_count;
    if (new_action || use_changed) {
      item_cues(s, id, voice, team, hands, inventory, new_action, use_changed, previous, now);
    }
    a->action_count = hands.use_count;
    a->use_count = hands.select_count;
    // A dance only starts when its clip is loaded. The whistle is one of nine sounds, and the end
    // is the clip length in ticks: 2.4 s gives 240 ticks.
    if (dance_count != a->emote_count && voice >= 0) {
      const float seconds = dance_clip_seconds(s, voice, hands.dance_move);
      if (seconds > 0.0f) {
        a->whistle = 203 + static_cast<int>((r >> 12) % 9u);
        a->dancing = true;
        a->dance_end = tick + static_cast<uint32_t>(seconds * 100.0f);
      }
    }
    a->emote_count = dance_count;
  } else {
    a->action_count = hands.use_count;
    a->use_count = hands.select_count;
    a->emote_count = dance_count;
  }
  // Dying, leaving the ground, a ladder, water, ducking, moving at 20 or more, or reaching the
  // clip end ends the dance. dance_stop is a one-shot that makes session_placed_sounds fade the
  // whistle.
  if (a->dancing && (dead || move.ground_entity < 0 || move.move_type == MOVE_TYPE_LADDER || move.water_level > 0 ||
                     move.ducked != 0 || vec3_length_xy(move.velocity) >= DANCE_STILL_SPEED || tick >= a->dance_end)) {
    a->dancing = false;
    a->dance_stop = true;
  }
  a->items_known = true;

  // The heart threshold is a fraction of max health (default 0.25): max 100 gives 25. Above it, or
  // dead, or with no max health, any pending beats are cancelled.
  const float threshold = cached(s.movement_sound_cvars[9], 0.25f) * vitals.max_hp;
  if (dead || vitals.max_hp <= 0.0f || health > threshold) {
    if (a->low_health) {
      a->beats_left = 0;
      ev.heartbeat_stop = true;
    }
    a->low_health = false;
  } else {
    // New damage while low queues 3 beats when the player carries medicine, 1 otherwise, with the
    // first due at once. The 0.01 margin ignores rounding-sized drops.
    if (previous >= 0.0f && health < previous - 0.01f) {
      a->beats_left = inventory.count[ITEM_MEDICINE] != 0 ? 3 : 1;
      a->next_beat = tick;
    }
    a->low_health = true;
    // Drowning keeps at least one beat queued, even without new damage.
    if (breath_drowning(breath, hv)) {
      a->drowning = true;
      a->beats_left = std::max(a->beats_left, 1);
    }
  }
  // Surfacing ends the drowning run at once and stops the heart sound.
  if (a->drowning && breath.under_ticks == 0) {
    a->drowning = false;
    a->beats_left = 0;
    ev.heartbeat_stop = true;
  } else if (a->beats_left >= 1 && tick >= a->next_beat) {
    ev.heartbeat = true;
    --a->beats_left;
    a->next_beat = tick + BEAT_TICKS;
  }

  // A dead player loses movement state and continuous sounds. One-shot events already set this
  // tick, such as hurt, stay for the next drain.
  if (dead) {
    a->movement = MovementSoundState{};
    ev.fall_wind = ev.surf = ev.air_surf = ev.swim = ev.surface_swim = ev.tornado = false;
    return;
  }
  const float half = HULL_HALF[move.hull != 0 ? 1 : 0].z;
  // The bush test uses a 16 by 16 box of the hull's half height around the origin, against every
  // leaf mask bit.
  const bool in_bush = box_touches(s.server.world.leaves, 0xFFFFFFFFu, move.origin, Vec3{16.0f, 16.0f, half});
  const bool soft = soft_landing_at(s.server.world.solid, move.origin);
  // 0.01 is one tick in seconds, matching the 100-ticks-per-second timing used elsewhere here.
  const SoundEvents e = movement_sounds_tick(a->movement, vars, move, events, in_bush, 0.01f, soft,
                                             jump_voice_roll(tick, id));
  // One-shots are ORed so several ticks between drains don't lose one; continuous states are
  // overwritten with this tick's value.
  ev.jump |= e.jump;
  ev.bush |= e.bush;
  ev.ladder |= e.ladder;
  ev.splash |= e.splash;
  ev.yahoo |= e.yahoo;
  ev.soft_land |= e.soft_land;
  ev.tornado_jump |= e.tornado_jump;
  ev.jump_voice |= e.jump_voice;
  ev.fall_wind = e.fall_wind;
  ev.surf = e.surf;
  ev.air_surf = e.air_surf;
  ev.tornado = e.tornado;
  ev.swim = e.swim;
  ev.surface_swim = e.surface_swim;
  // The step gain is only replaced on a step, so the last step stays until session_sound_emitters
  // zeroes it.
  if (e.step_gain > 0.0f) {
    ev.step_gain = e.step_gain;
    ev.step_water = e.step_water;
  }
  if (e.soft_land) {
    // Leaf burst strength comes from the last landing event's speed, 500 when there is none.
    // Example: 800 gives 1.6, and 200 gives 0.4, raised to 0.6.
    float speed = 500.0f;
    for (int32_t i = 0; i < events.count; ++i) {
      if (events.events[static_cast<size_t>(i)].kind == MOVE_EVENT_LAND) speed = events.events[static_cast<size_t>(i)].value;
    }
    add_burst(s.leaf_bursts, s.leaf_burst_count, Vec3{move.origin.x, move.origin.y, move.origin.z + 48.0f - half},
              tick, std::clamp(speed / 500.0f, 0.6f, 1.6f));
  }
  if (e.splash) {
    // Splash strength comes from the downward speed: -750 gives 1.5; an upward velocity gives a
    // negative value, raised to 0.6.
    add_burst(s.water_splashes, s.water_splash_count,
              Vec3{move.origin.x, move.origin.y, move.origin.z - (half - 2.0f)}, tick,
              std::clamp(move.velocity.z / -500.0f, 0.6f, 1.6f));
  }
}

void item_cues(GameSession& s, uint32_t id, int voice, Team team, const ItemHands& hands, const Inventory& inventory,
               bool new_action, bool use_changed, float previous_health, uint64_t now) {
  const float v = cvar_number(s, "snd_voice_volume", 0.5f);
  const double lead = cvar_number(s, "snd_item_voice_lead", 0.6f);
  const ActorSound* record = find_record(s, id);
  const Vec3 at = record ? record->position : Vec3{};
  const uint32_t r = player_roll(now, id);
  const bool troll = team == TEAM_TROLLS;
  // Each voice character has three item lines starting at 168, so w in 0..2 picks one of them.
  auto line = [&](int w, uint64_t due) { cue(s, due, 168 + voice * 3 + w, id, CUE_AT_PLAYER, at, 0, v, 0.0f, false); };
  auto sound = [&](int sound_id, uint64_t due) { cue(s, due, sound_id, id, CUE_AT_PLAYER, at, 0, 1.0f, 0.0f, false); };

  // A selection without a use: Hunters speak when taking the stick, Trolls when taking bare hands.
  if (use_changed && !new_action && voice >= 0) {
    if (!troll && inventory.selected == ITEM_STICK) line(0, now);
    if (troll && inventory.selected == ITEM_HANDS) line(2, now);
  }
  if (!new_action) return;
  switch (hands.use_motion) {
    case USE_MOTION_STICK:
      // A stick swing plays one of six sounds at once.
      sound(156 + static_cast<int>((r >> 8) % 6u), now);
      break;
    case USE_MOTION_SMOKE:
      if (troll && voice >= 0) line(1, now);
      // The hiss becomes a traveller in session_placed_sounds, following the nearest smoke.
      cue(s, after(now, lead), 164, id, CUE_SMOKE, at, 0, 1.0f, 0.0f, false);
      break;
    case USE_MOTION_MEDICINE:
      if (voice >= 0) line(troll ? 0 : 2, now);
      sound(162, after(now, lead));
      sound(163, after(now, lead + 0.76));
      // For the local player, the HUD health shown moves up from the old value between lead+0.76 s
      // and lead+1.54 s. With lead 0.6 that is 1.36 s to 2.14 s.
      if (id == LOCAL_PLAYER_ID && previous_health >= 0.0f) {
        s.shown_health_from = previous_health;
        s.shown_health_start_ns = after(now, lead + 0.76);
        s.shown_health_end_ns = after(now, lead + 1.54);
      }
      break;
    case USE_MOTION_FIREWORK: {
      if (!troll && voice >= 0) line(1, after(now, 0.83));
      Vec3 burst = at;
      double flight = 0.0;
      const ItemWorld& items = s.server.items;
      // Finds the firework launched at this use's tick for its burst point and flight time (ticks
      // × 0.01 s). Without a match the burst plays at the thrower.
      for (uint32_t i = 0; i < items.firework_count; ++i) {
        const Firework& f = items.fireworks[i];
        if (f.launch_tick != hands.use_tick) continue;
        burst = f.burst;
        flight = (static_cast<double>(f.burst_tick) - static_cast<double>(f.launch_tick)) * 0.01;
        break;
      }
      // Only players on the local player's team carry the far setting; others use 0.
      const float far = s.server.player_team == team ? cvar_number(s, "snd_firework_far", 0.0f) : 0.0f;
      cue(s, now, 165, id, CUE_AT_POINT, at, 0, 1.0f, far, true);
      cue(s, after(now, lead + 0.83), 166, id, CUE_FIREWORK, at, hands.use_tick, 1.0f, far, true);
      // The burst sound waits for the later of the fixed sequence end (lead + 2.39 s) and the
      // actual flight.
      cue(s, after(now, std::max(lead + 0.83 + 1.56, flight)), 167, id, CUE_AT_POINT, burst, 0, 1.0f, far, true);
      break;
    }
    default:
      break;
  }
}

void session_sound_flags(GameSession& s, const ServerTickResult& result) {
  const LocalServer& sv = s.server;
  SoundHandoff& h = s.handoff;
  // Runs on the first call and after a demo seek: the current phase, match count and survivor
  // calls become the baseline, so they are not announced as changes.
  if (!h.started || h.seeked) {
    // What the server held before this session watched it is not news, nor,
    // after a demo's seek, the round it landed in, which began long ago or
    // not at all yet; its kills are read from the mirror's new ring as they
    // come.
    if (!h.started) h.notices_seen = sv.death_notices.count;
    h.started = true;
    h.seeked = false;
    h.phase = sv.rounds.phase;
    h.matches = sv.rounds.matches;
    h.survivor_calls = sv.survivor_calls;
  }
  // These are one-shots read and cleared by the matching session_take_* calls.
  if (result.spawn_note != 0) s.spawn_sound = true;
  if (result.buy_feedback != 0) s.buy_sound = result.buy_feedback;
  if (result.round_note != 0) {
    // A round note queues the round voice and makes session_sound_round set the Trolls' due time.
    s.round_voice_pending = true;
    s.round_voice_second = -1;
    h.round_note = true;
  }
}

void session_sound_survival(GameSession& s, uint64_t now) {
  const LocalServer& sv = s.server;
  SoundHandoff& h = s.handoff;
  // Any change in the survivor call count, up or down, schedules the call of the server's current
  // variant.
  if (sv.survivor_calls == h.survivor_calls) return;
  h.survivor_calls = sv.survivor_calls;
  s.survive_call = sv.survivor_variant;
  s.survive_due = after(now, cvar_number(s, "snd_survive_delay", 2.5f));
}

void session_sound_round(GameSession& s, uint64_t now) {
  const LocalServer& sv = s.server;
  SoundHandoff& h = s.handoff;
  RoundSounds& rs = s.round_sounds;
  const uint8_t phase = sv.rounds.phase;
  // Transitions see the previous phase before it is replaced.
  if (phase != h.phase) round_transitions(s, h.phase, phase, now);
  h.phase = phase;
  if (h.round_note) {
    // After a swap the Trolls' line waits for the swap's call, which the
    // round's start may have queued in this very tick.
    h.round_note = false;
    // Otherwise the Trolls' line is due immediately.
    s.troll_voice_due = h.swap_due != 0 ? h.swap_due : now;
  }
  // Each due time fires its flag once and is reset to 0.
  if (h.hunt_due != 0 && now >= h.hunt_due) {
    rs.hunt = true;
    h.hunt_due = 0;
  }
  if (h.swap_due != 0 && now >= h.swap_due) {
    rs.swap = true;
    h.swap_due = 0;
  }
  countdown_step(s);
}

void session_sound_players(GameSession& s, const ServerTickResult& result, uint64_t now) {
  LocalServer& sv = s.server;
  SoundHandoff& h = s.handoff;
  if (sv.rounds.matches != h.matches) {
    // new_match is true only when the match count grew; a drop still updates the baseline but
    // reports false.
    s.round_sounds.new_match = sv.rounds.matches > h.matches;
    h.matches = sv.rounds.matches;
  }
  const MovementSoundVars vars = session_movement_sound_vars(s);
  // A static empty registry gives health vars their defaults when there are no commands.
  static const CvarRegistry no_cvars;
  const HealthVars hv = health_vars_from_cvars(s.commands ? s.commands->cvars : no_cvars, 0.0f);
  // Records not stepped this tick, such as hidden bots or players who left, stay unseen and are
  // deactivated below.
  for (ActorSound& a : s.actor_sounds) a.seen = false;
  player_sound_step(s, now, hv, vars, LOCAL_PLAYER_ID, sv.player_move, result.events, sv.player_vitals,
                    sv.player_team, sv.player_looks, sv.player_hands, sv.dance_count, sv.player_inventory,
                    sv.player_breath);
  for (const ServerBot& bot : sv.bots) {
    if (local_server_bot_hidden(sv, bot)) continue;
    player_sound_step(s, now, hv, vars, bot.id, bot.move, bot.events, bot.vitals, bot.team, bot.looks, bot.hands,
                      bot.dance_count, bot.inventory, bot.breath);
  }
  if (s.net) session_heard_sounds(s, now);
  // Kill voices are delivered after pruning, so a killer whose record just went inactive gets
  // nothing.
  for (ActorSound& a : s.actor_sounds) a.active = a.active && a.seen;
  kill_voices_due(s, now);
}

void session_sound_last_troll(GameSession& s, const ServerTickResult& result, uint64_t now) {
  const LocalServer& sv = s.server;
  // Fires once when the local player is a Troll and either is the last one alive or is already
  // dead. It comes due after mp_spec_death_time.
  if (result.last_troll_id >= 0 && !s.last_troll && sv.player_team == TEAM_TROLLS &&
      ((result.last_troll_id == LOCAL_PLAYER_ID && sv.player_vitals.dead == 0) || sv.player_vitals.dead != 0)) {
    s.last_troll = true;
    s.last_troll_due = after(now, cvar_number(s, "mp_spec_death_time", 3.0f));
  }
}

void session_sound_jump_call(GameSession& s, const ServerTickResult& result) {
  const JumpTickOutput& other = result.second_jump_output;
  // 255 means no sound. The other player's call counts only when heard by all; the own call is
  // written after it, so the own call wins in the same tick.
  if (other.has_result != 0 && other.heard_by_all != 0 && other.sound != 255) {
    s.jump_call = other.sound;
    s.jump_call_own = false;
  }
  if (result.jump_output.has_result != 0 && result.jump_output.sound != 255) {
    s.jump_call = result.jump_output.sound;
    s.jump_call_own = true;
  }
}

int session_sound_emitters(GameSession& s, SoundEmitter* out, int capacity, SoundListener* listener) {
  const LocalServer& sv = s.server;
  uint32_t id = LOCAL_PLAYER_ID;
  // A dead player hears from the spectated bot, or from SOUND_NO_PLAYER when nobody is watched.
  // previous_id lets the audio side see the listener change.
  if (sv.player_vitals.dead != 0) {
    const ServerBot* watched = local_server_spectated(sv);
    id = watched ? watched->id : SOUND_NO_PLAYER;
  }
  listener->previous_id = s.listener_id;
  listener->id = id;
  s.listener_id = id;
  listener->position = s.camera_eye;
  angle_vectors(s.camera_view, &listener->forward, &listener->right, nullptr);
  int n = 0;
  for (ActorSound& a : s.actor_sounds) {
    // Records past capacity keep their events until a later call.
    if (n >= capacity) break;
    if (!a.active) continue;
    out[n++] = SoundEmitter{a.id, a.position, a.events, a.voice};
    SoundEvents& e = a.events;
    // Only one-shot events are cleared after copying; continuous ones such as surf, swim and fall
    // wind persist until the next movement step.
    e.jump = e.bush = e.ladder = e.splash = e.heartbeat = e.heartbeat_stop = false;
    e.ringing = e.drown = e.yahoo = e.soft_land = e.tornado_jump = e.jump_voice = e.hex_hit = e.hex_death = false;
    e.step_gain = 0.0f;
    e.hurt = HURT_NONE;
    e.after_kill = 0;
  }
  return n;
}

int session_placed_sounds(GameSession& s, PlacedSound* out, int capacity, uint64_t now) {
  const LocalServer& sv = s.server;
  int i = 0;
  float whistle = cached(s.whistle_cvars[0], 0.175f);
  const bool frozen_hunter = sv.player_team == TEAM_HUNTERS && sv.player_vitals.dead == 0 &&
                             local_server_freeze_left(sv, TEAM_HUNTERS, sv.player_spawn_tick) > 0.0f;
  // A living Hunter still frozen since spawning hears whistles scaled down by whistle_cvars[2],
  // 0.2 by default.
  if (frozen_hunter) whistle *= cached(s.whistle_cvars[2], 0.2f);
  const float whistle_far = cached(s.whistle_cvars[1], 600.0f);
  for (ActorSound& a : s.actor_sounds) {
    // Two slots are kept free per actor, because a whistle and its fade can both be written.
    if (i + 2 > capacity) break;
    if (!a.active) continue;
    // The key uses the low 28 bits of the actor id, so a whistle's start, hold and fade share one
    // key.
    const uint32_t key = PLACED_WHISTLE_KEY | (a.id & 0x0FFFFFFFu);
    PlacedSound p;
    p.key = key;
    p.position = a.position;
    p.owner = a.id;
    p.gain = whistle;
    p.far = whistle_far;
    // A new whistle is sent once; a dance still running sends the same key with sound -1 on each
    // call.
    if (a.whistle >= 0) {
      p.sound = a.whistle;
      a.whistle = -1;
      out[i++] = p;
    } else if (a.dancing) {
      p.sound = -1;
      out[i++] = p;
    }
    if (a.dance_stop) {
      PlacedSound f;
      f.key = key;
      f.fade = true;
      out[i++] = f;
      a.dance_stop = false;
    }
  }
  for (SoundCue& c : s.cues) {
    if (i >= capacity) break;
    // A cue waits until its due time and is then reset after placing, so it plays once. Each
    // placed cue gets a fresh key from the counter.
    if (c.sound < 0 || c.due > now) continue;
    PlacedSound p;
    p.sound = c.sound;
    p.key = PLACED_CUE_KEY | (s.cue_key_counter++ & 0x0FFFFFFFu);
    p.gain = c.gain;
    p.far = c.far;
    p.flat = c.flat;
    p.position = c.position;
    // A player cue takes the actor's current position while the record is active, otherwise the
    // queued one.
    if (c.kind == CUE_AT_PLAYER) {
      if (const ActorSound* a = find_record(s, c.actor)) p.position = a->position;
      p.owner = c.actor;
    }
    // Smoke and firework cues take a free traveller slot (key 0): a hiss lives 16 s and starts its
    // rising smoke at 12 s, and a rocket rides 1.56 s. With no free slot the sound is placed once
    // at the cue's position.
    if (c.kind == CUE_SMOKE || c.kind == CUE_FIREWORK) {
      for (GameSession::Traveller& t : s.travellers) {
        if (t.key != 0) continue;
        t = GameSession::Traveller{p.key, c.kind, c.position, c.link, c.gain,
                                   now + (c.kind == CUE_SMOKE ? 16 * SOUND_SECOND_NS : 1'560'000'000ull),
                                   c.far, c.flat, c.kind == CUE_SMOKE ? now + 12 * SOUND_SECOND_NS : 0};
        traveller_move(s, t);
        p.position = t.position;
        break;
      }
    }
    out[i++] = p;
    c = SoundCue{};
  }
  for (GameSession::Traveller& t : s.travellers) {
    if (i >= capacity) break;
    if (t.key == 0) continue;
    // A traveller past its expiry without smoke is freed. A smoke traveller stays while smoke is
    // found, keeping the rising smoke going.
    if (now > t.expires && t.smoke_from == 0) {
      t = GameSession::Traveller{};
      continue;
    }
    const bool found = traveller_move(s, t);
    if (now <= t.expires) {
      PlacedSound p;
      p.sound = -1;
      p.key = t.key;
      p.position = t.position;
      p.gain = t.gain;
      p.far = t.far;
      p.flat = t.flat;
      // A traveller whose smoke is gone is sent faded under its key and then freed at the end of
      // the loop.
      p.fade = !found;
      out[i++] = p;
    }
    if (t.smoke_from != 0 && now >= t.smoke_from && found && i < capacity) {
      // The rising smoke ramps in over 1 s: 0.5 s after smoke_from it is at half. It is also
      // scaled by the smoke amount at that spot and the traveller gain.
      const double rise = std::min(static_cast<double>(now - t.smoke_from) * 1e-9, 1.0);
      PlacedSound p;
      p.sound = 266;
      p.key = PLACED_SMOKE_KEY | (t.key & 0x0FFFFFFFu);
      p.position = t.position;
      p.gain = item_world_smoke_at(sv.items, t.position, sv.tick) * static_cast<float>(rise) * t.gain;
      p.far = t.far;
      p.flat = t.flat;
      p.hold = true;
      out[i++] = p;
    }
    if (!found) t = GameSession::Traveller{};
  }
  return i;
}

void session_ambience_input(GameSession& s, Vec3 listener, const ClientCvars& cvars, AmbienceInput* out) {
  const LocalServer& sv = s.server;
  out->underwater = (point_contents(sv.world.solid, listener) & CONTENTS_WATER) != 0;
  const ProbeZone* zone = map_probe_zone(s.probe, listener);
  // Cave when the probe zone's name is in the cave-zone list, or the listener is below the cave
  // height.
  out->cave = (zone && cvars.snd_amb_cave_zones && zone_listed(zone->name, cvars.snd_amb_cave_zones->text)) ||
              (cvars.snd_amb_cave_below && cvars.snd_amb_cave_below->has_number &&
               listener.z < cvars.snd_amb_cave_below->value);
  out->high = cvars.snd_amb_air_above && cvars.snd_amb_air_above->has_number &&
              listener.z >= cvars.snd_amb_air_above->value;
  const uint8_t weathers = sv.world.solid.weathers;
  // Weather bits of 0 or 255 give neither rain nor snow.
  const bool one_weather = weathers != 0 && weathers != 255;
  out->rain = one_weather && (weathers & 2) != 0;
  out->snow = one_weather && (weathers & 4) != 0;
  out->sheltered = listener.z < rain_cover_at(s.rain_cover, listener.x, listener.y);
  out->night = sv.night != 0;
  // 1e9 stands for no water of that kind; each area lowers the pool or water distance.
  out->pool_distance = 1e9f;
  out->water_distance = 1e9f;
  for (const WaterArea& w : s.water_areas) {
    const float d = box_distance(listener, w.mins, w.maxs);
    float& to = w.pool ? out->pool_distance : out->water_distance;
    to = std::min(to, d);
  }
}

int session_take_round_voice(GameSession& s, uint64_t now) {
  if (!s.round_voice_pending) return -1;
  const LocalServer& sv = s.server;
  const Team team = listener_team(s);
  // A listener with no team drops the pending voice lines entirely.
  if (team == TEAM_NONE) {
    s.round_voice_pending = false;
    s.round_voice_second = -1;
    return -1;
  }
  // Trolls wait for troll_voice_due. Hunters wait until freeze has ended and hunter_voice_due has
  // passed.
  if (team == TEAM_TROLLS ? now < s.troll_voice_due
                          : (sv.rounds.phase == ROUND_PHASE_FREEZE || now < s.hunter_voice_due)) {
    return -1;
  }
  s.round_voice_pending = false;
  s.round_voice_second = -1;
  // The pending voice is consumed even when the round is already over, and then nothing plays.
  if (phase_over(sv.rounds.phase)) return -1;
  int32_t voices[SERVER_PLAYERS_MAX];
  int32_t n = 0;
  // The own voice goes first, then same-team bots, whether alive or dead. The second line is kept
  // for session_take_round_voice_2.
  const int32_t own = voice_character(team, sv.player_looks);
  if (own >= 0) voices[n++] = own;
  for (const ServerBot& bot : sv.bots) {
    if (n == SERVER_PLAYERS_MAX) break;
    if (bot.team != team) continue;
    const int32_t v = voice_character(bot.team, bot.looks);
    if (v >= 0) voices[n++] = v;
  }
  const uint32_t seed = now_hash(now, 0x9E3779B1u) >> 8;
  const RoundVoicePair pair = round_voice_pair(voices, n, seed);
  s.round_voice_second = pair.second_line;
  voice_quiet_reset(s.voice_quiet);
  return pair.first_line;
}

int session_take_round_voice_2(GameSession& s, uint64_t now) {
  // The second line waits until the first is taken, no survival call is pending, and voices have
  // been quiet for the gap.
  if (s.round_voice_pending || s.round_voice_second < 0) return -1;
  if (phase_over(s.server.rounds.phase) || listener_team(s) == TEAM_NONE) {
    s.round_voice_second = -1;
    return -1;
  }
  if (s.survive_call >= 0 || !voice_quiet_for(s.voice_quiet, now, round_voice_gap(s))) return -1;
  const int line = s.round_voice_second;
  s.round_voice_second = -1;
  voice_quiet_reset(s.voice_quiet);
  return line;
}

void session_voices_quiet(GameSession& s, uint64_t now, bool quiet) { voice_quiet_update(s.voice_quiet, now, quiet); }

int session_take_survive_sound(GameSession& s, uint64_t now) {
  if (s.survive_call < 0 || now < s.survive_due) return -1;
  // In the freeze the round's lines are being said: the call waits for quiet.
  if (s.server.rounds.phase == ROUND_PHASE_FREEZE && !voice_quiet_for(s.voice_quiet, now, round_voice_gap(s))) {
    return -1;
  }
  voice_quiet_reset(s.voice_quiet);
  const int call = s.survive_call;
  s.survive_call = -1;
  s.survive_shown = now;
  // survive_shown and survive_hud_until drive the HUD's survival display, 8 s by default.
  s.survive_hud_until = after(now, cvar_number(s, "hud_survive_time", 8.0f));
  return call;
}

RoundSounds session_take_round_sounds(GameSession& s, uint64_t now) {
  RoundSounds out = s.round_sounds;
  s.round_sounds = RoundSounds{};
  // All round flags are returned and cleared; the winner only once its delay has passed.
  if (s.winner_pending >= 0 && s.winner_due <= now) {
    out.winner = s.winner_pending;
    s.winner_pending = -1;
  }
  return out;
}

// Each of these returns its one-shot and resets it, so a second call in the same frame gets
// nothing.
bool session_take_chat_sound(GameSession& s) { return std::exchange(s.chat_sound, false); }

bool session_take_spawn_sound(GameSession& s) { return std::exchange(s.spawn_sound, false); }

uint8_t session_take_buy_sound(GameSession& s) { return std::exchange(s.buy_sound, uint8_t{0}); }

int session_take_jump_call(GameSession& s, bool* own) {
  if (own) *own = s.jump_call_own;
  return std::exchange(s.jump_call, -1);
}

int session_take_kill_streak(GameSession& s) { return std::exchange(s.kill_streak, -1); }

int session_take_last_troll(GameSession& s, uint64_t now) {
  if (!s.last_troll || now < s.last_troll_due) return -1;
  s.last_troll = false;
  const uint8_t phase = s.server.rounds.phase;
  // The flag is cleared even outside freeze and chase, so a last-troll line that comes due too
  // late is lost.
  if (phase != ROUND_PHASE_FREEZE && phase != ROUND_PHASE_CHASE) return -1;
  // Picks one of four lines from the time hash.
  return static_cast<int>((now_hash(now, 433u) >> 8) & 3u);
}

HexSoundCues session_take_hex_sounds(GameSession& s, uint64_t now, Vec3 listener, bool in_game, float frame_seconds,
                                     uint32_t seed, const ClientCvars& cvars) {
  HexSoundVars vars;
  vars.upon_delay = cached(cvars.snd_hex_upon_delay, vars.upon_delay);
  vars.line_wait = cached(cvars.snd_hex_line_wait, vars.line_wait);
  vars.line_near = cached(cvars.snd_hex_line_near, vars.line_near);
  vars.line_far = cached(cvars.snd_hex_line_far, vars.line_far);
  vars.amb_fade = cached(cvars.snd_hex_amb_fade, vars.amb_fade);
  vars.detail_min = cached(cvars.snd_hex_detail_min, vars.detail_min);
  vars.detail_max = cached(cvars.snd_hex_detail_max, vars.detail_max);
  const LocalServer& sv = s.server;
  HexSoundInput in;
  in.plan = hex_sound_plan_id(sv.hex);
  in.round_over = phase_over(sv.rounds.phase);
  // The accumulator adds the fraction of a 10 ms tick: 5 ms gives tick + 0.5, so hex effects move
  // smoothly between ticks.
  const float tick = static_cast<float>(sv.tick) + static_cast<float>(static_cast<double>(s.accumulator_ns) / 1e7);
  in.hex = hex_at(sv.hex, hex_vars(sv.hex_cvars), tick);
  in.in_game = in_game;
  in.listener = listener;
  in.voices_quiet = voice_quiet_for(s.voice_quiet, now, round_voice_gap(s));
  const HexSoundCues cues = hex_sounds_tick(s.hex_sound, vars, in, frame_seconds, seed);
  // A hex line counts as speech: it restarts the quiet time that the round voices wait on.
  if (cues.line >= 0) voice_quiet_reset(s.voice_quiet);
  return cues;
}

}  // namespace qm
