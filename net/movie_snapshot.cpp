/*
 * Fills one Snapshot with the whole state of a running local server for recording, with no
 * receiving player. build_movie_frame sets the own-player fields to constants and calls add_round.
 * It then gathers the visible bots, plus the local player when asked, sorted by id. After that it
 * calls add_scores, add_item_world (picked by distance to the map origin), add_deaths, add_survive
 * and add_jump_calls in turn. The ring readers walk back from the newest serial and stop at the
 * first overwritten or stale entry, so only a contiguous recent run is sent. The caller's
 * score_cursor is the one piece of state carried from frame to frame.
 */
#include "net/movie_snapshot.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string_view>

#include "net/server_payload.h"
#include "server/local_server.h"
#include "server/match_flow.h"
#include "sim/rounds.h"

namespace qm {

namespace {

// add_round saturates the rounded clock at this value instead of letting it wrap in the wire
// field.
constexpr uint32_t MOVIE_ROUND_CLOCK_MAX = 1048575;  // what the wire's clock holds
// Only the low bit of no_pay is tested. A bot with it set is left out of the player list and shown
// as not alive on the scoreboard.
constexpr uint32_t SIT_OUT_BIT = 1;

// Saturates into 0..127, e.g. -3 → 0, 200 → 127, 45 → 45. Round counts, wins and limits all pass
// through it.
uint8_t clamp_127(int32_t v) { return static_cast<uint8_t>(v < 0 ? 0 : (v > 127 ? 127 : v)); }

// Each axis is quantized on its own with the same position scale.
std::array<int32_t, 3> quantized(const Vec3& v) {
  return {net_quantize_position(v.x), net_quantize_position(v.y), net_quantize_position(v.z)};
}

template <size_t N>
std::string_view stored_text(const std::array<char, N>& text) {
  // strnlen stops at N, so a buffer filled to the end with no NUL yields all N bytes and never
  // reads past the array.
  return std::string_view(text.data(), strnlen(text.data(), N));
}

bool sits_out(const ServerBot& bot) { return (bot.no_pay & SIT_OUT_BIT) != 0; }

// Adapters for nearest: each casts the opaque item back to its type and returns the point distance
// is measured from. For fireworks this is the burst point, not the launch spot.
Vec3 bomb_position(const void* item) { return static_cast<const SmokeBomb*>(item)->origin; }
Vec3 cloud_position(const void* item) { return static_cast<const SmokeCloud*>(item)->centre; }
Vec3 firework_position(const void* item) { return static_cast<const Firework*>(item)->burst; }

// The local player goes in under MOVIE_KEY. The pointers refer into server and world, so the
// result must not outlive either.
BodyIn local_body(const LocalServer& server, const FrameWorld& world) {
  BodyIn b;
  b.id = MOVIE_KEY;
  b.team = server.player_team;
  b.move = &server.player_move;
  b.vitals = &server.player_vitals;
  b.inventory = &server.player_inventory;
  b.hands = &server.player_hands;
  b.dance_count = server.dance_count;
  b.looks = server.player_looks;
  b.events = &world.local_events;
  return b;
}

// Heap order on squared distance: the farthest on top, and among equals the
// later index, so the earlier of two equal items is the one that stays.
struct Farther {
  // Squared distances indexed by item index, filled by nearest before any heap call.
  const float* d;
  // Example: d[3] = d[7] = 4 makes 3 compare less than 7. So 7 ranks as farther, sits nearer the
  // top and is evicted first.
  bool operator()(uint16_t a, uint16_t b) const { return d[a] < d[b] || (d[a] == d[b] && a < b); }
};

}  // namespace

// The time left is scaled by 100 and rounded, e.g. 12.345 → 1235. The !(clock > 0) test sends
// zero, negative and NaN to 0, and anything at or above MOVIE_ROUND_CLOCK_MAX saturates there.
void add_round(const LocalServer& server, Snapshot& s) {
  const Rounds& r = server.rounds;
  const RoundVars vars = local_server_round_vars(server);
  s.round_phase = r.phase;
  const float clock = std::round(rounds_time_left(r, vars, server.tick) * 100.0f);
  s.round_clock = !(clock > 0.0f) ? 0 : (clock >= static_cast<float>(MOVIE_ROUND_CLOCK_MAX) ? MOVIE_ROUND_CLOCK_MAX
                                                                                       : static_cast<uint32_t>(clock));
  s.rounds_played = clamp_127(r.round);
  s.group_wins = {clamp_127(r.wins[0]), clamp_127(r.wins[1])};
  s.team_names = r.team_names;
  // The group opposite trolls_group by its low bit: 0 → 1, 1 → 0, 2 → 1.
  s.hunting_group = static_cast<uint8_t>(1 - (r.trolls_group & 1));
  s.round_result = r.result;
  s.sides_swapped = r.swapped != 0;
  s.max_rounds = clamp_127(vars.max_rounds);
  s.win_limit = clamp_127(vars.win_limit);
}

// Keeps the `keep` nearest items in a bounded max-heap of indices. The first keep items seed it,
// and each later item replaces the top only when strictly nearer. sort_heap then orders the
// survivors nearest first. Only the first NEAREST_CANDIDATES items are ever looked at. Example:
// keep 2 with distances 9, 1, 4 → heap {0, 1}; item 2 (4 < 9) evicts 0; the result is 1, 2.
int nearest(const void* items, uint32_t count, size_t stride, int limit, const Vec3& point, ItemPosition position_of,
            std::array<uint16_t, NEAREST_CANDIDATES>& indices) {
  const uint32_t n = std::min<uint32_t>(count, NEAREST_CANDIDATES);
  // A negative limit keeps nothing.
  const uint32_t keep = limit < 0 ? 0 : std::min<uint32_t>(static_cast<uint32_t>(limit), n);
  const auto* bytes = static_cast<const uint8_t*>(items);
  // When everything fits, no distance is computed and the indices come back in storage order, not
  // by distance.
  if (n <= keep) {
    for (uint32_t i = 0; i < n; ++i) indices[i] = static_cast<uint16_t>(i);
    return static_cast<int>(n);
  }
  if (keep == 0) return 0;
  // Scratch for at most NEAREST_CANDIDATES floats, so each position is read once.
  float d[NEAREST_CANDIDATES];
  for (uint32_t i = 0; i < n; ++i) d[i] = distance2(position_of(bytes + i * stride), point);
  const Farther farther{d};
  for (uint32_t i = 0; i < keep; ++i) indices[i] = static_cast<uint16_t>(i);
  std::make_heap(indices.begin(), indices.begin() + keep, farther);
  for (uint32_t i = keep; i < n; ++i) {
    // Strict less-than: an item tied with the current farthest loses to the earlier index already
    // held, matching Farther's tie rule. A NaN distance is also skipped here.
    if (!(d[i] < d[indices[0]])) continue;
    std::pop_heap(indices.begin(), indices.begin() + keep, farther);
    // pop_heap moved the evicted index into the range's last slot. It is overwritten there before
    // push_heap restores the heap.
    indices[keep - 1] = static_cast<uint16_t>(i);
    std::push_heap(indices.begin(), indices.begin() + keep, farther);
  }
  // With Farther as the ordering, sort_heap leaves ascending distance, with ties by lower index.
  std::sort_heap(indices.begin(), indices.begin() + keep, farther);
  return static_cast<int>(keep);
}

// Picks the bombs, clouds and fireworks nearest to point, each up to its wire limit. Positions are
// quantized and every tick becomes an offset from the current tick through relative. Recent hit
// marks are copied last.
void add_item_world(const LocalServer& server, const Vec3& point, Snapshot& s) {
  const ItemWorld& w = server.items;
  const uint32_t now = server.tick;
  // Shared by all three kinds: each nearest call overwrites the entries it returns before they are
  // read.
  std::array<uint16_t, NEAREST_CANDIDATES> pick;

  int n = nearest(w.bombs.data(), w.bomb_count, sizeof(SmokeBomb), NET_BOMBS_MAX, point, bomb_position, pick);
  s.bomb_count = static_cast<uint8_t>(n);
  for (int i = 0; i < n; ++i) {
    const SmokeBomb& b = w.bombs[pick[static_cast<size_t>(i)]];
    NetSmokeBomb& o = s.bombs[static_cast<size_t>(i)];
    o.position = quantized(b.origin);
    o.velocity = quantized(b.velocity);
    o.resting = b.at_rest != 0;
    o.fuse_offset = relative(b.burst_tick, now);
  }

  n = nearest(w.clouds.data(), w.cloud_count, sizeof(SmokeCloud), NET_CLOUDS_MAX, point, cloud_position, pick);
  s.cloud_count = static_cast<uint8_t>(n);
  for (int i = 0; i < n; ++i) {
    const SmokeCloud& c = w.clouds[pick[static_cast<size_t>(i)]];
    NetSmokeCloud& o = s.clouds[static_cast<size_t>(i)];
    o.centre = quantized(c.centre);
    const float radius = std::round(c.radius);
    // Rounded, then saturated into 16 bits: 12.6 → 13, 70000 → 65535, negative or NaN → 0.
    o.radius = !(radius > 0.0f) ? 0 : (radius >= 65535.0f ? 65535 : static_cast<uint16_t>(radius));
    o.start_offset = relative(c.start_tick, now);
    o.spread_end_offset = relative(c.spread_end_tick, now);
    o.fade_start_offset = relative(c.fade_start_tick, now);
    o.fade_end_offset = relative(c.end_tick, now);
  }

  n = nearest(w.fireworks.data(), w.firework_count, sizeof(Firework), NET_FIREWORKS_MAX, point, firework_position,
              pick);
  s.firework_count = static_cast<uint8_t>(n);
  for (int i = 0; i < n; ++i) {
    const Firework& f = w.fireworks[pick[static_cast<size_t>(i)]];
    NetFirework& o = s.fireworks[static_cast<size_t>(i)];
    o.launch = quantized(f.spot);
    o.burst = quantized(f.burst);
    o.launch_offset = relative(f.launch_tick, now);
    o.burst_offset = relative(f.burst_tick, now);
    o.end_offset = relative(f.end_tick, now);
    o.launcher = f.launcher;
  }

  // The ring's marks from the newest back, while they are the ones their
  // serial says and still recent.
  s.hit_mark_count = 0;
  // Serials run from 1 to hit_count, and serial s lives in slot (s - 1) % HIT_MARK_RING. The walk
  // covers at most one ring's worth. Example: with a ring of 8 and hit_count 10, the first pass
  // reads serial 10 from slot 1.
  for (uint32_t i = 0; i < w.hit_count && i < HIT_MARK_RING && s.hit_mark_count < NET_HIT_MARKS_MAX; ++i) {
    const uint32_t serial = w.hit_count - i;
    const HitMark& h = w.hits[(serial - 1) % HIT_MARK_RING];
    // A mismatched serial means the slot was overwritten. Stopping at it, or at the first stale
    // mark, keeps the sent run contiguous from the newest. The unsigned difference makes a tick
    // ahead of now read as huge, so it stops the walk too.
    if (h.serial != serial || now - h.tick > MOVIE_RECENT_TICKS) break;
    NetHitMark& o = s.hit_marks[s.hit_mark_count++];
    o.serial = serial;
    o.position = quantized(h.point);
    o.direction = {h.dir.x, h.dir.y};
    o.mark_value = h.dir.z;  // the rest of the hitter's view, so a mirror keeps the whole direction
    o.bottom = net_quantize_position(h.feet_z);
    o.tick_offset = relative(h.tick, now);
    o.target = h.seed;
  }
}

// The same newest-first ring walk as the hit marks, bounded by DEATH_NOTICE_RING and
// NET_DEATHS_MAX.
void add_deaths(const LocalServer& server, Snapshot& s, uint16_t key) {
  const DeathNotices& ring = server.death_notices;
  const uint32_t now = server.tick;
  s.death_count = 0;
  for (uint32_t i = 0; i < ring.count && i < DEATH_NOTICE_RING && s.death_count < NET_DEATHS_MAX; ++i) {
    const uint32_t serial = ring.count - i;
    const DeathNotice& d = ring.entries[(serial - 1) % DEATH_NOTICE_RING];
    if (d.serial != serial || now - d.tick > MOVIE_RECENT_TICKS) break;
    NetDeath& o = s.deaths[s.death_count++];
    // Zeroed before filling, so name bytes past the copied text carry nothing from the previous
    // frame.
    o = NetDeath{};
    o.serial = serial;
    o.tick_offset = relative(d.tick, now);
    // Saturated to the field's range: cause 9 → 7. The streak sound below is capped at 15 the same
    // way.
    o.cause = d.cause > 7 ? 7 : d.cause;
    // key is MOVIE_KEY when the local player is recorded and 0 otherwise. It goes unchanged to
    // net_key for both killer and victim.
    o.killer = net_key(d.killer, key);
    o.victim = net_key(d.victim, key);
    o.killer_team = d.killer_team;
    o.victim_team = d.victim_team;
    copy_name(o.killer_name, sizeof o.killer_name, stored_text(d.killer_name));
    copy_name(o.victim_name, sizeof o.victim_name, stored_text(d.victim_name));
    o.streak_sound = d.sound > 15 ? 15 : d.sound;
    o.streak = d.streak;
  }
}

void add_survive(const LocalServer& server, const FrameWorld& world, Snapshot& s, uint16_t key) {
  // Cleared first, so a survivor call from an earlier frame never lingers in a reused Snapshot.
  s.survive_id = 0;
  s.survivor_count = 0;
  s.survivors = {};
  s.survive_streak = 0;
  const uint32_t id = server.survivor_calls;
  // Sent only when a call has happened (id 0 means none), the frame world recorded this same call,
  // and that was within MOVIE_RECENT_TICKS.
  if (id == 0 || id != world.survive_id || server.tick - world.survive_tick > MOVIE_RECENT_TICKS) return;
  s.survive_id = id;
  // Capped at NET_SURVIVORS_MAX; the loop reads only that many entries of the server's top lists.
  s.survivor_count = server.survivor_top_count > NET_SURVIVORS_MAX ? NET_SURVIVORS_MAX : server.survivor_top_count;
  for (size_t i = 0; i < s.survivor_count; ++i) {
    NetSurvivor& o = s.survivors[i];
    o.id = net_key(server.survivor_top_ids[i], key);
    copy_name(o.name, sizeof o.name, stored_text(server.survivor_top_names[i]));
    o.count = server.survivor_top_counts[i];
  }
  s.survive_streak = server.survivor_variant;
}

// Scans every FRAME_JUMPS slot instead of walking a ring. Tick 0 marks an empty slot, stale slots
// are skipped, and a nonzero skip_id drops that player's own jumps. Output keeps slot order.
void add_jump_calls(const FrameWorld& world, uint32_t now, uint16_t skip_id, Snapshot& s) {
  s.jump_call_count = 0;
  for (size_t i = 0; i < FRAME_JUMPS; ++i) {
    const uint32_t tick = world.jump_ticks[i];
    if (tick == 0 || now - tick > MOVIE_RECENT_TICKS) continue;
    if (skip_id != 0 && world.jumps[i].player_id == skip_id) continue;
    NetJumpCall& o = s.jump_calls[s.jump_call_count++];
    o = world.jumps[i];
    o.tick_offset = relative(tick, now);
  }
}

// Round-robins the participants through NET_SCORES_MAX rows, advancing score_cursor once per row
// so the next frame continues where this one stopped. Index participants - 1 stands for the local
// player when included. Example: 5 bots plus local, 4 rows, cursor 4 → rows 4, 5 (local), 0, 1,
// and the cursor ends at 2.
void add_scores(const LocalServer& server, uint16_t& score_cursor, Snapshot& s, bool include_local) {
  const uint32_t participants = static_cast<uint32_t>(server.bots.size()) + (include_local ? 1u : 0u);
  s.score_count = 0;
  if (participants != 0) {
    const uint32_t rows = std::min<uint32_t>(NET_SCORES_MAX, participants);
    for (uint32_t k = 0; k < rows; ++k) {
      // The modulo also brings a cursor left over from a frame with more participants back into
      // range.
      const uint32_t i = score_cursor % participants;
      score_cursor = static_cast<uint16_t>((score_cursor + 1u) % participants);
      NetScoreRow& row = s.scores[s.score_count++];
      if (include_local && i == participants - 1) {
        row.id = MOVIE_KEY;
        copy_name(row.name, sizeof row.name, server.player_name);
        row.stats = net_stats(server.player_stats);
        row.team = server.player_team;
        row.alive = server.player_vitals.dead == 0;
        // The local player always gets rank 255 and division 0.
        row.rank = 255;
        row.division = 0;
      } else {
        const ServerBot& b = server.bots[i];
        row.id = static_cast<uint16_t>(b.id);
        copy_name(row.name, sizeof row.name, b.name);
        row.stats = net_stats(b.stats);
        row.team = b.team;
        // Unlike the player list, sitting-out bots still get rows here, but they are shown as not
        // alive.
        row.alive = b.vitals.dead == 0 && !sits_out(b);
        row.rank = b.rank;
        row.division = b.division;
      }
    }
  }

}

void build_movie_frame(const LocalServer& server, uint16_t& score_cursor, const FrameWorld& world, Snapshot& s,
                       bool include_local) {
  const uint32_t now = server.tick;
  s.server_tick = now;
  // No commands arrive in a movie, so the last command tick is the current one.
  s.last_command_tick = now;

  // Neutral own-player fields: a movie has no receiving player.
  s.player_id = 0;
  s.team = 0;
  s.alive = false;
  s.hp = 0;
  s.freeze_ticks = 0;
  s.slow_ticks = 0;
  s.slow_on_landing = false;
  s.spawn_age = 0xFFFF;
  s.sitting_out = true;
  s.place_serial = 0;
  s.place_yaw = 0;
  s.move = MoveState{};
  s.move.ground_entity = -1;
  s.move.view_height = 17.0f;
  s.acked_action_seq = 0;
  s.item_counts = {};
  s.selected_item = 0;
  s.previous_item = 0;
  s.money = 0;
  s.hands = NetHands{};
  s.max_hp = 100;
  s.breath_ticks = 0;
  s.death_cause = 0;
  s.death_variant = 0;
  s.death_age = 0;
  s.stats = PlayerStats{};
  s.message_count = 0;
  s.chat_count = 0;

  add_round(server, s);

  // The local player counts only when included and on a team. The same flag goes to add_scores,
  // meeting its precondition.
  const bool local = include_local && server.player_team != TEAM_NONE;
  s.player_count = 0;
  for (const ServerBot& b : server.bots) {
    if (s.player_count >= NET_PLAYERS_MAX) break;
    // Hidden and sitting-out bots are left out of the bodies sent but still appear on the
    // scoreboard.
    if (sits_out(b) || local_server_bot_hidden(server, b)) continue;
    s.players[s.player_count++] = net_player(b, world, now, 0, true);
  }
  if (local && s.player_count < NET_PLAYERS_MAX) {
    // Added after the bots, so when the list is full the local player is the one dropped.
    s.players[s.player_count++] = net_body(local_body(server, world), world, now, 0, true);
  }
  // Sorted by id so the order does not depend on the bots vector.
  std::sort(s.players.begin(), s.players.begin() + s.player_count,
            [](const NetPlayer& a, const NetPlayer& b) { return a.id < b.id; });

  add_scores(server, score_cursor, s, local);

  // Items are chosen by distance to the map origin, since there is no viewer position.
  add_item_world(server, Vec3{}, s);
  // Keyed on include_local alone, not on whether the local player is on a team.
  const uint16_t key = include_local ? MOVIE_KEY : 0;
  add_deaths(server, s, key);
  add_survive(server, world, s, key);
  // A movie frame carries no sounds, and no player's jumps are skipped.
  s.sound_count = 0;
  add_jump_calls(world, now, 0, s);
}

}  // namespace qm
