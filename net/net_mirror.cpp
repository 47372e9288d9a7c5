/*
 * Turns the net client's snapshots into the state of a LocalServer, so that the local game can
 * draw, predict and spectate as if it ran the server itself. net_play_tick drives each tick in a
 * fixed order: it sends changed settings and the command, drains the reliable messages, and
 * mirrors a fresh snapshot if one has arrived. It then hands out one queued text and jump,
 * predicts the own move, renders, shows the bodies, updates spectating and decays the correction.
 * Mirroring with take_snapshot fills a history frame, then runs the row, event, sound, local,
 * round, item and last-troll helpers before reconciling. Those helpers compare the snapshot with
 * the last_* values kept in NetPlay to find changes. play.primed is set only at the end of
 * take_snapshot, so every helper treats the first snapshot as one without a predecessor.
 */
#include "net/net_mirror.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "core/angles.h"
#include "core/cvar.h"
#include "net/client_payload.h"
#include "net/net_predict.h"
#include "net/server_payload.h"
#include "server/local_server.h"
#include "server/match_flow.h"
#include "server/round_notes.h"
#include "server/spectate.h"
#include "sim/move_vars.h"
#include "sim/round_pay.h"

namespace qm {

namespace {

// When the snapshot's spawn_age equals this value, mirror_local neither sets spawn_note nor moves
// last_spawn_tick.
constexpr uint16_t SPAWN_AGE_NONE = 0xFFFF;
constexpr uint32_t ROW_FORGET_TICKS = 501;  // a row unseen this long among the bodies is forgotten
constexpr uint32_t TRACK_START_BACK = 4;    // the server repeats an event in up to four snapshots
// While the player sits out, this is passed to net_death_tick in place of the snapshot's death
// age.
constexpr uint32_t SITTING_OUT_DEATH_AGE = 1000000;
constexpr double CAMERA_STEP = 0.25;  // the wire carries cam_idealdist in quarters
constexpr int CAMERA_MAX = 128;
constexpr uint8_t LAST_PHASE = 4;
constexpr uint8_t LAST_RESULT = 3;

// TIERS is indexed by rank clamped to 8, so it has nine entries. DIVISIONS is indexed by division
// & 3, and division 0 adds no suffix.
constexpr const char* TIERS[] = {"Newbie", "Rookie", "Sidekick", "Scout", "Trickster",
                                 "Ninja",  "Challenger", "Master", "Legend"};
constexpr const char* DIVISIONS[] = {"", " III", " II", " I"};

// Snapshot ids as the mirror writes them: the receiver is the local player 0.
uint32_t mirror_id(uint16_t id, uint16_t own) {
  // The own id is checked first, so the receiver always maps to LOCAL_PLAYER_ID, and every other
  // id passes through unchanged.
  if (id == own) return LOCAL_PLAYER_ID;
  if (id == NET_NO_PLAYER) return NO_PLAYER;
  return id;
}

// The player whose round notes the mirror gives: the snapshot's own, or the
// body that stands for the player (a local game's demo). A body missing from
// the snapshot is on no side.
struct NotedPlayer {
  uint8_t team = 0;
  bool alive = false;
};

NotedPlayer noted_player(const NetPlay& play, const Snapshot& s) {
  // A zero player_body means the snapshot's own team and alive flag are used. Otherwise the body's
  // entry in the player list is used.
  if (play.player_body == 0) return NotedPlayer{s.team, s.alive};
  NotedPlayer out;
  // The whole list is scanned with no early exit, so if an id appeared twice, the later entry
  // would decide.
  for (uint8_t i = 0; i < s.player_count && i < NET_PLAYERS_MAX; ++i) {
    const NetPlayer& p = s.players[i];
    if (p.id != play.player_body) continue;
    out.team = p.team;
    out.alive = (p.flags & NET_PLAYER_ALIVE) != 0;
  }
  return out;
}

Vec3 dequantized(const std::array<int32_t, 3>& q) {
  return Vec3{net_dequantize_position(q[0]), net_dequantize_position(q[1]), net_dequantize_position(q[2])};
}

bool number_of(const Cvar* c, float* out) {
  // Null, non-numeric and non-finite values are refused and *out is left as it was, so the
  // caller's default stands.
  if (c == nullptr || !c->has_number || !std::isfinite(c->value)) return false;
  *out = c->value;
  return true;
}

bool begins_female(const Cvar* c) { return c != nullptr && std::string_view(c->text).starts_with("female_"); }

template <size_t N>
void copy_text(std::array<char, N>& dst, const char* src) {
  // Copies at most N-1 bytes and zero-fills the rest, so the result is always terminated and no
  // bytes from an earlier text remain.
  const size_t n = strnlen(src, N - 1);
  std::memcpy(dst.data(), src, n);
  std::memset(dst.data() + n, 0, N - n);
}

// Settings that changed since they were last sent go to the server as
// actions; a full action queue leaves them to be tried again next tick.
void send_settings(NetPlay& play) {
  // Before the connection is up, nothing is sent and no counter moves, so every change stays
  // pending until then.
  if (play.client.state != NET_CLIENT_CONNECTED) return;
  // The cvar's change counter is recorded only once the action is queued. When the queue is full,
  // the mismatch remains and the name is tried again next tick.
  if (play.name_cvar != nullptr && static_cast<int32_t>(play.name_cvar->changes) != play.name_changes) {
    if (net_play_action(play, ACTION_NAME, 0, play.name_cvar->text.c_str())) {
      play.name_changes = static_cast<int32_t>(play.name_cvar->changes);
    }
  }
  // The looks bits are only worked out when the hunter cvar exists as well. Otherwise bits stays 0
  // and is sent as such.
  if (play.troll_character_cvar != nullptr) {
    uint32_t bits = 0;
    if (play.hunter_character_cvar != nullptr) {
      if (begins_female(play.troll_character_cvar)) bits |= LOOKS_FEMALE_TROLL;
      if (begins_female(play.hunter_character_cvar)) bits |= LOOKS_FEMALE_HUNTER;
      float hand = 1.0f;
      // A missing or non-numeric righthand value keeps the default of 1 (right hand). Only an
      // exact 0 sets the left-hand bit.
      if (number_of(play.righthand_cvar, &hand) && hand == 0.0f) bits |= LOOKS_LEFT_HAND;
    }
    if (bits != play.sent_looks && net_play_action(play, ACTION_LOOKS, static_cast<uint8_t>(bits), "")) {
      play.sent_looks = bits;
    }
  }
  if (play.thirdperson_cvar != nullptr) {
    uint32_t value = 0;
    float on = 0.0f;
    // Third person off sends 0. When it is on, the distance is rounded up to quarters and clamped
    // to 1..128. For example, 16 gives 4, 30 gives ceil(7.5) = 8, and 0 or a negative distance
    // gives 1.
    if (number_of(play.thirdperson_cvar, &on) && on != 0.0f) {
      float distance = 16.0f;
      if (!number_of(play.camera_distance_cvar, &distance)) distance = 16.0f;
      const double quarters = std::ceil(static_cast<double>(distance) * CAMERA_STEP);
      value = static_cast<uint32_t>(std::clamp(quarters, 1.0, static_cast<double>(CAMERA_MAX)));
    }
    // The value is at most 128, so the mask loses nothing.
    if (value != play.sent_camera && net_play_action(play, ACTION_CAMERA, static_cast<uint8_t>(value & 0xFF), "")) {
      play.sent_camera = value;
    }
  }
}

// Drains every waiting message in one go. Text and jumps are queued for deliver_queued, while a
// ranked result overwrites play.ranked and is echoed at once.
void take_messages(NetPlay& play) {
  NetMessage m;
  while (net_client_take_message(play.client, &m)) {
    if (m.kind == NET_MESSAGE_TEXT) {
      // With the text queue full, the message is dropped entirely, without even the say_online
      // echo.
      if (play.text_note_count >= NET_PLAY_TEXT_NOTES) continue;
      const std::string_view text(m.text, strnlen(m.text, sizeof m.text));
      // An empty text is still queued, so its text_kind can reach buy_feedback.
      if (!text.empty()) say_online(play, std::string(text));
      TextNote& note = play.text_notes[static_cast<size_t>(play.text_note_count++)];
      note.text.assign(text);
      note.text_kind = m.text_kind;
    } else if (m.kind == NET_MESSAGE_JUMP) {
      if (play.own_jump_count < NET_PLAY_JUMPS) {
        play.own_jumps[static_cast<size_t>(play.own_jump_count++)] = net_message_jump(m);
      }
    } else if (m.kind == NET_MESSAGE_RANKED) {
      RankedResult& r = play.ranked;
      r.ranked_tag = m.ranked_tag;
      r.qrp_before = m.qrp_before;
      r.qrp_after = m.qrp_after;
      r.odds_x100 = m.odds_x100;
      r.score_x100 = m.score_x100;
      r.catch_up_x100 = m.catch_up_x100;
      r.rank = m.rank;
      r.division = m.division;
      play.ranked_count += 1;
      if (play.commands != nullptr) {
        // The difference is taken in 64 bits so that a loss shows as negative. For example, 1200
        // before and 1185 after prints "-15".
        const long long change = static_cast<long long>(static_cast<int64_t>(r.qrp_after) -
                                                        static_cast<int64_t>(r.qrp_before));
        char line[192];
        std::snprintf(line, sizeof line, "Round %u: %+lld QRP (now %u, %s%s): odds x%.2f, score x%.2f, catch-up x%.2f",
                      static_cast<unsigned>(r.ranked_tag), change, static_cast<unsigned>(r.qrp_after),
                      TIERS[std::min<uint8_t>(r.rank, 8)], DIVISIONS[r.division & 3], r.odds_x100 / 100.0,
                      r.score_x100 / 100.0, r.catch_up_x100 / 100.0);
        say_online(play, line);
      }
    }
  }
}

// frame_has and snapshot_has are linear searches bounded by both the stored count and the array
// size.
bool frame_has(const BodyFrame& frame, uint16_t id) {
  for (uint8_t i = 0; i < frame.player_count && i < NET_PLAYERS_MAX; ++i) {
    if (frame.players[i].id == id) return true;
  }
  return false;
}

bool snapshot_has(const Snapshot& s, uint16_t id) {
  for (uint8_t i = 0; i < s.player_count && i < NET_PLAYERS_MAX; ++i) {
    if (s.players[i].id == id) return true;
  }
  return false;
}

// Slots with an empty name are free, so a match needs both a name and the id.
const char* remembered_name(const NetPlay& play, uint16_t id) {
  for (const RowMemory& r : play.row_memory) {
    if (r.name[0] != '\0' && r.id == id) return r.name;
  }
  return nullptr;
}

// Keeps the names and stats of score rows across snapshots, which send a row's name only
// sometimes. It writes remembered names back into unnamed rows of s, and then ages out entries for
// players no longer among the bodies.
void remember_rows(NetPlay& play, Snapshot& s, const BodyFrame& frame) {
  for (uint8_t k = 0; k < s.score_count && k < NET_SCORES_MAX; ++k) {
    NetScoreRow& row = s.scores[k];
    RowMemory* entry = nullptr;
    for (RowMemory& r : play.row_memory) {
      if (r.name[0] != '\0' && r.id == row.id) {
        entry = &r;
        break;
      }
    }
    // If no named entry has this id, the first free slot is taken. When every slot is in use, the
    // row is not remembered.
    if (entry == nullptr) {
      for (RowMemory& r : play.row_memory) {
        if (r.name[0] == '\0') {
          entry = &r;
          break;
        }
      }
    }
    const bool named = row.name[0] != '\0';
    // A free slot is only filled by a row that carries a name. An unnamed row can only refresh an
    // entry that already has one.
    if (entry != nullptr && (named || entry->name[0] != '\0')) {
      entry->id = row.id;
      if (named) std::memcpy(entry->name, row.name, sizeof entry->name);
      entry->stats = row.stats;
      entry->team = row.team;
      entry->alive = row.alive ? 1 : 0;
      entry->rank = row.rank;
      entry->division = row.division;
      entry->last_seen_tick = s.server_tick;
    }
    // The remembered name is written into the snapshot itself, so later readers of this row see
    // the name.
    if (!named) {
      if (const char* name = remembered_name(play, row.id); name != nullptr) {
        std::memcpy(row.name, name, sizeof row.name);
      }
    }
  }
  for (RowMemory& r : play.row_memory) {
    // The own player's entry is never aged out.
    if (r.name[0] == '\0' || r.id == s.player_id) continue;
    if (frame_has(frame, r.id)) {
      r.last_seen_tick = s.server_tick;
    } else if (s.server_tick - r.last_seen_tick >= ROW_FORGET_TICKS) {
      r = RowMemory{};
    }
  }
}

// Keeps for each visible player the events not yet seen, although the server repeats each event in
// several snapshots.
void merge_events(NetPlay& play, const Snapshot& s) {
  // Tracks of players missing from this snapshot are cleared first, so their slots are free for
  // new players in the loop below.
  for (EventTrack& t : play.event_tracks) {
    if (t.in_use && !snapshot_has(s, t.id)) t = EventTrack{};
  }
  for (uint8_t i = 0; i < s.player_count && i < NET_PLAYERS_MAX; ++i) {
    const NetPlayer& p = s.players[i];
    EventTrack* track = nullptr;
    for (EventTrack& t : play.event_tracks) {
      if (t.in_use && t.id == p.id) {
        track = &t;
        break;
      }
    }
    if (track == nullptr) {
      for (EventTrack& t : play.event_tracks) {
        if (!t.in_use) {
          track = &t;
          *track = EventTrack{};
          track->in_use = true;
          track->id = p.id;
          // A new track accepts events up to three ticks old. At server tick 100, last_tick is 96,
          // so an event of age 3 (tick 97) is kept and one of age 4 (tick 96) is skipped.
          track->last_tick = s.server_tick - TRACK_START_BACK;
          break;
        }
      }
    }
    // With every track in use, this player's events are dropped for this snapshot.
    if (track == nullptr) continue;
    for (uint8_t k = 0; k < p.event_count && k < NET_PLAYER_EVENTS_MAX; ++k) {
      const NetPlayerEvent& e = p.events[k];
      const uint32_t tick = s.server_tick - e.age;
      // The signed difference skips events at or before the last snapshot's tick, even across a
      // wrap. The ring then drops its oldest event when full.
      if (static_cast<int32_t>(tick - track->last_tick) <= 0) continue;
      if (track->count == NET_PLAY_TRACK_EVENTS) {
        track->start = (track->start + 1) % NET_PLAY_TRACK_EVENTS;
        track->count -= 1;
      }
      track->ring[(track->start + track->count) % NET_PLAY_TRACK_EVENTS] = TrackEvent{tick, e.kind, e.value};
      track->count += 1;
    }
    // Everything up to this tick has now been seen, so repeats in the next snapshot are skipped.
    track->last_tick = s.server_tick;
  }
}

void hear_sounds(NetPlay& play, const Snapshot& s) {
  for (uint8_t i = 0; i < s.sound_count && i < NET_SOUNDS_MAX; ++i) {
    const NetSound& n = s.sounds[i];
    const uint32_t tick = s.server_tick - n.age;
    // Before the first snapshot every sound is taken. After that, only sounds newer than the
    // previous snapshot's tick are taken, and the oldest sound is pushed out when the ring is
    // full.
    if (play.sounds_primed && static_cast<int32_t>(tick - play.last_sound_tick) <= 0) continue;
    if (play.sound_count == NET_PLAY_SOUNDS) {
      play.sound_start = (play.sound_start + 1) % NET_PLAY_SOUNDS;
      play.sound_count -= 1;
    }
    HeardSound& h = play.sound_ring[(play.sound_start + play.sound_count) % NET_PLAY_SOUNDS];
    h.tick = tick;
    h.kind = n.kind;
    h.source = n.source;
    h.voice = n.voice;
    h.origin = {static_cast<float>(n.origin[0]), static_cast<float>(n.origin[1]), static_cast<float>(n.origin[2])};
    play.sound_count += 1;
  }
  play.last_sound_tick = s.server_tick;
  play.sounds_primed = true;
}

// Copies the snapshot's own-player fields into the server's player state. Ticks sent as ages
// become absolute ticks by subtracting them from the snapshot's tick.
void mirror_local(NetPlay& play, LocalServer& server, const Snapshot& s, ServerTickResult& r) {
  const uint32_t now = s.server_tick;
  server.tick = now;
  server.player_team = static_cast<Team>(s.team);
  // Bit 0 of player_no_pay mirrors sitting_out, and the other bits are kept.
  server.player_no_pay = static_cast<uint8_t>((server.player_no_pay & ~1u) | (s.sitting_out ? 1u : 0u));
  Vitals& v = server.player_vitals;
  // Dead already in this connection's last snapshot: a death from before it
  // (an earlier game, the demo before a seek) is none of this one's.
  const bool was_dead = play.primed && v.dead != 0;
  v.hp = static_cast<float>(s.hp);
  v.max_hp = static_cast<float>(s.max_hp);
  v.dead = s.alive ? 0 : 1;
  if (!s.alive) {
    // Held once the age stops, or the countdown to the respawn would stop.
    v.death_tick = net_death_tick(was_dead, v.death_tick, now, s.sitting_out ? SITTING_OUT_DEATH_AGE : s.death_age);
    v.cause = s.death_cause;
    v.death_variant = s.death_variant;
  }
  server.player_breath.under_ticks = s.breath_ticks;
  Inventory& inv = server.player_inventory;
  for (size_t i = 0; i < s.item_counts.size() && i < inv.count.size(); ++i) inv.count[i] = s.item_counts[i];
  inv.selected = s.selected_item;
  inv.previous = s.previous_item;
  inv.money = s.money;
  ItemHands& hands = server.player_hands;
  hands.use_motion = s.hands.action;
  hands.used_item = s.hands.action_item;
  hands.use_tick = now - s.hands.action_age;
  hands.use_count = s.hands.action_serial;
  hands.select_count = s.hands.select_serial;
  hands.dance_move = s.hands.dance;
  server.dance_count = s.hands.dance_serial;
  server.player_stats = s.stats;
  // Takes the name remembered from the score rows. Without one, the current name stays.
  if (const char* name = remembered_name(play, s.player_id); name != nullptr && server.player_name != name) {
    server.player_name = name;
  }
  const uint32_t spawn_tick = now - s.spawn_age;
  server.player_spawn_tick = spawn_tick;
  // The server counts the frozen commands after the newest it applied, one a
  // tick: the freeze ends that many ticks after the one described.
  server.mirror_freeze_end = now + s.freeze_ticks;
  if (s.spawn_age != SPAWN_AGE_NONE) {
    // spawn_note is raised only for a living player on a team whose spawn tick differs from the
    // last one, or on the first snapshot.
    r.spawn_note = s.team != 0 && s.alive && (!play.primed || spawn_tick != play.last_spawn_tick) ? 1 : 0;
    play.last_spawn_tick = spawn_tick;
  }
}

void mirror_round(NetPlay& play, LocalServer& server, const Snapshot& s, ServerTickResult& r) {
  Rounds& rounds = server.rounds;
  // Out-of-range phases and results are clamped to the last known value.
  rounds.phase = std::min(s.round_phase, LAST_PHASE);
  rounds.round = s.rounds_played;
  rounds.wins = {s.group_wins[0], s.group_wins[1]};
  rounds.team_names = s.team_names;
  // The trolls are the group other than the hunting one, by its low bit: hunting 0 gives trolls 1.
  rounds.trolls_group = static_cast<uint8_t>(1 - (s.hunting_group & 1));
  rounds.result = std::min(s.round_result, LAST_RESULT);
  rounds.swapped = s.sides_swapped ? 1 : 0;
  server.mirror_match = 1;
  server.mirror_max_rounds = s.max_rounds;
  server.mirror_win_limit = s.win_limit;
  server.mirror_phase_ticks = 0;  // this game's own settings first
  const RoundVars vars = local_server_round_vars(server);
  int64_t length = 0;
  // Phase 0 or any other phase has no set length, so the length comes from the clock alone.
  switch (rounds.phase) {
    case 1: length = vars.freeze_ticks; break;
    case 2: length = vars.round_ticks; break;
    case 3: length = vars.restart_ticks; break;
    case 4: length = vars.match_end_ticks; break;
    default: break;
  }
  // The server, or the game a demo recorded, may run longer phases than this
  // game's settings: the phase lasts at least the time left it sent, or the
  // clock would stand at this game's length until the server's came down to it.
  length = std::max<int64_t>(length, s.round_clock);
  // For example, with a 3000-tick round and 2500 ticks left, elapsed is 500 and the phase started
  // 500 ticks before the snapshot's tick.
  const int64_t elapsed = length - static_cast<int64_t>(s.round_clock);
  rounds.phase_start = s.server_tick - static_cast<uint32_t>(elapsed);
  server.mirror_phase_ticks = static_cast<uint32_t>(length);

  const NotedPlayer noted = noted_player(play, s);
  // Once primed, a note is due for each change to a non-zero round count. On the first snapshot,
  // it is due only in phase 1 while the noted player is on a team and alive.
  const bool due = play.primed ? s.rounds_played != play.last_round && s.rounds_played != 0
                               : s.round_phase == 1 && s.rounds_played != 0 && noted.team != 0 && noted.alive;
  if (due) {
    if (!play.primed || s.rounds_played == 1) rounds.round_starts += 1;
    if (noted.team != 0) {
      r.round_note = 1;
      // note_serial wraps at 16 bits.
      play.note_serial = static_cast<uint16_t>(play.note_serial + 1);
      r.note_shown = play.note_serial;
      r.center_text = local_server_round_note(server, static_cast<Team>(noted.team), play.note_serial,
                                              s.rounds_played == 1, s.win_limit);
    }
  }
  play.last_round = s.rounds_played;

  // Hits, damage and deaths are found by comparison with the previous snapshot, so the first
  // snapshot reports none of them.
  r.hit_given = play.primed && s.stats.hits > play.last_hits ? 1 : 0;
  play.last_hits = s.stats.hits;
  if (play.primed) {
    if (s.alive && s.hp < play.last_hp) r.damage_taken = static_cast<float>(play.last_hp - s.hp);
    r.player_died = !s.alive && play.was_alive ? 1 : 0;
  }
  play.last_hp = s.hp;
  play.was_alive = s.alive;
}

// killer_name must be non-null, since the stick case appends it.
std::string death_line(uint8_t cause, const char* killer_name) {
  switch (cause) {
    case DAMAGE_DROWN: return "You drowned";
    case DAMAGE_RULE: return "You killed yourself";
    case DAMAGE_STICK: return std::string("You died: ") + killer_name + "'s stick";
    // The same words the local game shows for a death by the Hex.
    case DAMAGE_HEX: return "The hex got you";
    default: return "You died: a fall";
  }
}

// Bombs, clouds and fireworks are replaced wholesale, with their counts clamped. Their times
// arrive as offsets from the snapshot's tick and become absolute ticks here.
void mirror_items(NetPlay& play, LocalServer& server, const Snapshot& s, ServerTickResult& r) {
  const uint32_t now = s.server_tick;
  const uint16_t own = s.player_id;
  ItemWorld& w = server.items;
  w.bomb_count = std::min<uint32_t>(s.bomb_count, NET_BOMBS_MAX);
  for (uint32_t i = 0; i < w.bomb_count; ++i) {
    const NetSmokeBomb& b = s.bombs[i];
    SmokeBomb& o = w.bombs[i];
    o.origin = dequantized(b.position);
    o.velocity = dequantized(b.velocity);
    o.burst_tick = now + static_cast<uint32_t>(b.fuse_offset);
    o.at_rest = b.resting ? 1 : 0;
  }
  w.cloud_count = std::min<uint32_t>(s.cloud_count, NET_CLOUDS_MAX);
  for (uint32_t i = 0; i < w.cloud_count; ++i) {
    const NetSmokeCloud& c = s.clouds[i];
    SmokeCloud& o = w.clouds[i];
    o.centre = dequantized(c.centre);
    o.radius = static_cast<float>(c.radius);
    o.start_tick = now + static_cast<uint32_t>(c.start_offset);
    o.spread_end_tick = now + static_cast<uint32_t>(c.spread_end_offset);
    o.fade_start_tick = now + static_cast<uint32_t>(c.fade_start_offset);
    o.end_tick = now + static_cast<uint32_t>(c.fade_end_offset);
  }
  w.firework_count = std::min<uint32_t>(s.firework_count, NET_FIREWORKS_MAX);
  for (uint32_t i = 0; i < w.firework_count; ++i) {
    const NetFirework& f = s.fireworks[i];
    Firework& o = w.fireworks[i];
    o.spot = dequantized(f.launch);
    o.burst = dequantized(f.burst);
    o.launch_tick = now + static_cast<uint32_t>(f.launch_offset);
    o.burst_tick = now + static_cast<uint32_t>(f.burst_offset);
    o.end_tick = now + static_cast<uint32_t>(f.end_offset);
    o.launcher = f.launcher;
    o.seed = f.launcher;  // no seed comes over the wire: the burst's pattern goes by its launcher
  }
  for (uint8_t i = 0; i < s.hit_mark_count && i < NET_HIT_MARKS_MAX; ++i) {
    const NetHitMark& h = s.hit_marks[i];
    // A serial of 0 marks an empty entry. Serial n goes to ring slot (n-1) mod HIT_MARK_RING, and
    // a slot already holding that serial is skipped, so marks repeated across snapshots are
    // written once.
    if (h.serial == 0) continue;
    HitMark& slot = w.hits[(h.serial - 1) % HIT_MARK_RING];
    if (slot.serial == h.serial) continue;
    slot.point = dequantized(h.position);
    slot.dir = Vec3{h.direction[0], h.direction[1], h.mark_value};
    slot.feet_z = net_dequantize_position(h.bottom);
    slot.tick = now + static_cast<uint32_t>(h.tick_offset);
    slot.serial = h.serial;
    slot.seed = h.target;
    // hit_count holds the highest serial seen so far.
    w.hit_count = std::max(w.hit_count, h.serial);
  }

  DeathNotices& feed = server.death_notices;
  // The victim below has already been mapped by mirror_id, so the own player compares as
  // LOCAL_PLAYER_ID.
  const uint32_t noted = play.player_body != 0 ? play.player_body : LOCAL_PLAYER_ID;
  for (uint8_t k = std::min<uint8_t>(s.death_count, NET_DEATHS_MAX); k-- > 0;) {
    const NetDeath& d = s.deaths[k];
    if (d.serial == 0) continue;
    DeathNotice& slot = feed.entries[(d.serial - 1) % DEATH_NOTICE_RING];
    if (slot.serial == d.serial) continue;
    slot = DeathNotice{};
    slot.serial = d.serial;
    slot.tick = now + static_cast<uint32_t>(d.tick_offset);
    slot.cause = d.cause;
    slot.killer = mirror_id(d.killer, own);
    slot.victim = mirror_id(d.victim, own);
    slot.killer_team = d.killer_team;
    slot.victim_team = d.victim_team;
    copy_text(slot.killer_name, d.killer_name);
    copy_text(slot.victim_name, d.victim_name);
    slot.sound = d.streak_sound;
    slot.streak = d.streak;
    feed.count = std::max(feed.count, d.serial);
    // Only new notices that name the noted player raise text, and never on the first snapshot.
    if (slot.victim != noted || !play.primed) continue;
    if (play.player_body == 0) {
      r.center_text = death_line(d.cause, slot.killer_name.data());
    } else if (d.cause != DAMAGE_RULE) {
      // The snapshot's own fields never die here: the body's death is the
      // one the recording player saw, in the local game's words. Of a death
      // by the rules (the kill command, a change of side) it said nothing.
      r.center_text = death_line(d.cause, slot.killer_name.data());
      r.player_died = 1;
    }
  }

  // The survivor list is replaced only when survive_id changes and the list is not empty.
  if (s.survivor_count != 0 && s.survive_id != server.survivor_calls) {
    server.survivor_calls = s.survive_id;
    server.survivor_top_count = std::min<uint8_t>(s.survivor_count, NET_SURVIVORS_MAX);
    for (size_t i = 0; i < server.survivor_top_count; ++i) {
      server.survivor_top_ids[i] = mirror_id(s.survivors[i].id, own);
      copy_text(server.survivor_top_names[i], s.survivors[i].name);
      server.survivor_top_counts[i] = s.survivors[i].count;
    }
    server.survivor_variant = s.survive_streak;
  }

  int32_t newest_call = play.last_call_tick;
  bool appended = false;
  for (uint8_t i = 0; i < s.jump_call_count && i < NET_JUMP_CALLS_MAX; ++i) {
    const NetJumpCall& c = s.jump_calls[i];
    const uint32_t tick = now + static_cast<uint32_t>(c.tick_offset);
    // Calls at or before the last accepted tick are skipped. With the queue full, a call is not
    // taken and does not move the mark, so it is taken from a later snapshot that still holds it.
    if (static_cast<int32_t>(tick - static_cast<uint32_t>(play.last_call_tick)) <= 0) continue;
    if (play.called_jump_count >= NET_PLAY_JUMPS) continue;
    CalledJump& call = play.called_jumps[static_cast<size_t>(play.called_jump_count++)];
    call.report = JumpTickOutput{};
    call.report.has_result = 1;
    call.report.result = c.jump;
    call.report.tier = c.jump_tier;
    call.report.sound = c.jump_sound;
    call.report.heard_by_all = c.has_jump_sound ? 1 : 0;
    const char* name = remembered_name(play, c.player_id);
    call.name.assign(name != nullptr ? name : "Someone");
    // Tracks the newest tick taken, which becomes last_call_tick only if something was appended.
    if (!appended || static_cast<int32_t>(tick - static_cast<uint32_t>(newest_call)) > 0) {
      newest_call = static_cast<int32_t>(tick);
    }
    appended = true;
  }
  if (appended) play.last_call_tick = newest_call;
}

void watch_last_troll(NetPlay& play, const Snapshot& s, ServerTickResult& r) {
  // Counts the living trolls, with the own player first. candidate is the first one found.
  int32_t count = 0;
  int64_t candidate = -1;
  if (s.team == TEAM_TROLLS && s.alive) {
    count = 1;
    candidate = LOCAL_PLAYER_ID;
  }
  for (uint8_t i = 0; i < s.player_count && i < NET_PLAYERS_MAX; ++i) {
    const NetPlayer& p = s.players[i];
    if (p.team != TEAM_TROLLS || (p.flags & NET_PLAYER_ALIVE) == 0) continue;
    if (count == 0) candidate = static_cast<int32_t>(mirror_id(p.id, s.player_id));
    count += 1;
  }
  const bool playing = s.round_phase == 1 || s.round_phase == 2;
  // Fires only when the count falls to exactly one from more than one during phases 1 and 2. For
  // example, 3 to 1 fires, but 1 staying 1 does not fire again.
  if (playing && count == 1 && play.trolls_alive > 1) r.last_troll_id = candidate;
  // Outside play the count resets to 0, so a round starting with one troll raises nothing.
  play.trolls_alive = playing ? count : 0;
}

void take_snapshot(NetPlay& play, LocalServer& server, const MoveInput& input, ServerTickResult& r) {
  Snapshot& s = play.client.latest;
  // The sample is the server's lead over the local input tick. arrival_tick lets net_play_tick
  // extrapolate server.tick between snapshots.
  net_play_clock_sample(play, static_cast<int32_t>(s.server_tick - input.tick));
  play.arrival_tick = input.tick;

  play.history_newest = (play.history_newest + 1) % NET_PLAY_HISTORY;
  BodyFrame& frame = play.history[static_cast<size_t>(play.history_newest)];
  frame.server_tick = s.server_tick;
  frame.player_count = std::min<uint8_t>(s.player_count, NET_PLAYERS_MAX);
  std::copy_n(s.players.begin(), frame.player_count, frame.players.begin());
  // history_count grows until the ring is full and then stays at NET_PLAY_HISTORY.
  play.history_count = std::min(play.history_count + 1, NET_PLAY_HISTORY);

  const MoveVars mv = movevars_from_cvars(server_cvars(server));
  const int16_t stand = net_quantize_eye(mv.view_height_stand);
  const int16_t duck = net_quantize_eye(mv.view_height_duck);
  for (uint8_t i = 0; i < frame.player_count; ++i) net_play_fill_player(play, stand, duck, frame.players[i], s.server_tick);

  // remember_rows comes before mirror_local and mirror_items, which look up names it stores.
  remember_rows(play, s, frame);
  merge_events(play, s);
  hear_sounds(play, s);
  mirror_local(play, server, s, r);
  mirror_round(play, server, s, r);
  mirror_items(play, server, s, r);
  watch_last_troll(play, s, r);

  net_play_reconcile(play, server, s, input.tick);
  // This line shows only on the first snapshot.
  if (!play.primed && s.sitting_out && s.team != 0) {
    r.center_text = std::string("You are ") + (s.team == TEAM_TROLLS ? "a Troll" : "a Hunter") + " from the next round";
  }
  // A first snapshot or a new place_serial resets the view to the sent yaw and drops any smoothing
  // correction.
  if (!play.primed || s.place_serial != play.last_place_serial) {
    play.primed = true;
    play.last_place_serial = s.place_serial;
    play.correction = {0.0f, 0.0f, 0.0f};
    r.view_reset = 1;
    r.view_yaw = dequantize_angle(s.place_yaw);
  }
}

// Hands out at most one text, one own jump and one called jump per tick, oldest first. The rest
// shift forward, and vacated text and call slots are cleared.
void deliver_queued(NetPlay& play, ServerTickResult& r) {
  if (play.text_note_count > 0) {
    r.player_text = std::move(play.text_notes[0].text);
    if (play.text_notes[0].text_kind != 0) r.buy_feedback = play.text_notes[0].text_kind;
    std::move(play.text_notes.begin() + 1, play.text_notes.begin() + play.text_note_count, play.text_notes.begin());
    play.text_note_count -= 1;
    play.text_notes[static_cast<size_t>(play.text_note_count)] = TextNote{};
  }
  if (play.own_jump_count > 0) {
    r.jump_output = play.own_jumps[0];
    std::copy(play.own_jumps.begin() + 1, play.own_jumps.begin() + play.own_jump_count, play.own_jumps.begin());
    play.own_jump_count -= 1;
  }
  if (play.called_jump_count > 0) {
    r.second_jump_output = play.called_jumps[0].report;
    r.extra_text = std::move(play.called_jumps[0].name);
    std::move(play.called_jumps.begin() + 1, play.called_jumps.begin() + play.called_jump_count,
              play.called_jumps.begin());
    play.called_jump_count -= 1;
    play.called_jumps[static_cast<size_t>(play.called_jump_count)] = CalledJump{};
  }
}

}  // namespace

void net_play_fill_player(NetPlay& play, int16_t stand_eye, int16_t duck_eye, NetPlayer& player, uint32_t tick) {
  // Bodies flagged with the standard eye get the eye height from this game's stand or duck value,
  // according to the hull flag.
  if ((player.flags & NET_PLAYER_STANDARD_EYE) != 0) {
    player.eye_height = (player.flags & NET_PLAYER_DUCKED_HULL) != 0 ? duck_eye : stand_eye;
  }
  // Slots are shared by ids equal modulo NET_PLAY_HANDS. A later id overwrites the slot, and
  // memory is only used while its id matches.
  HandsMemory& memory = play.hands_memory[player.id % NET_PLAY_HANDS];
  if (player.has_hands) {
    memory.present = true;
    memory.id = player.id;
    memory.hands = player.hands;
    memory.tick = tick;
  } else if (memory.present && memory.id == player.id) {
    player.hands = memory.hands;
    // The age saturates at 255. For example, age 10 stored at tick 100 reads 40 at tick 130, and
    // age 250 plus 20 ticks gives 255.
    const uint32_t age = memory.hands.action_age + (tick - memory.tick);
    player.hands.action_age = static_cast<uint8_t>(std::min<uint32_t>(age, 255));
    player.hands.dance = 0;
  } else {
    // With nothing remembered, the action is shown as long past.
    player.hands.action_age = 255;
  }
}

ServerTickResult net_play_tick(NetPlay& play, LocalServer& server, const MoveInput& input) {
  ServerTickResult r;
  // Settings go first, so their actions travel in the same packet as this tick's command.
  send_settings(play);
  net_client_send_command(play.client, input, play.sink);
  take_messages(play);

  if (play.client.fresh_snapshot) {
    play.client.fresh_snapshot = false;
    take_snapshot(play, server, input, r);
  } else if (play.client.has_snapshot) {
    // Between snapshots, the server tick follows the input tick. For example, a snapshot of tick
    // 180 arriving at input tick 200 gives server tick 183 at input tick 203.
    server.tick = input.tick + play.client.latest.server_tick - play.arrival_tick;
  }

  deliver_queued(play, r);

  if (play.primed && server.player_vitals.dead == 0) {
    // ahead counts the input ticks the server has not yet applied, from its last applied command
    // to this one.
    const uint32_t ahead = input.tick - play.client.latest.last_command_tick;
    predict_command(play, server, predict_vars(server), input, ahead, server.player_move, r.events);
  }

  net_play_render_tick(play, server, input.tick);
  // Due sounds start empty each tick and are gathered only once the history holds a frame.
  play.due_sound_count = 0;
  if (play.history_count > 0) {
    net_play_due_sounds(play);
    net_play_show_bodies(play, server);
  }
  // A non-zero player_body spectates as that body, and zero spectates as the own player.
  if (play.player_body != 0) {
    local_server_update_spectate_as(server, play.player_body, input.buttons);
  } else {
    local_server_update_spectate(server, input.buttons);
  }
  net_play_decay_correction(play, server);
  return r;
}

}  // namespace qm
