/*
 * Turns each server step's result into what the frame shows and hears. tick_present runs in a
 * fixed order: the sound hand-off steps of session_sounds, the survival and time-left lines, the
 * death notices, the local player's movement pair with the net correction added, the body records,
 * the jump announcements, the flashes, and last the centre toast. Its memory between ticks lives
 * in the GameSession: the TickLines, the handoff's notice counter, the body records, the toast and
 * the heard travellers. tick_presentation_cache must run first so the cached cvar pointers are
 * set; each reader falls back to a default when a pointer is null.
 */
#include "session/tick_presentation.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <string>
#include <utility>

#include "core/angles.h"
#include "core/loc_messages.h"
#include "net/net_predict.h"
#include "server/match_flow.h"
#include "net/server_payload.h"
#include "server/server_tick.h"
#include "session/game_session.h"
#include "session/scene_assembly.h"
#include "session/session_sounds.h"
#include "sim/rounds.h"

namespace qm {

namespace {

// Nanosecond lengths, like `now`: 2.5 s for a plain player message, 3 s for a death's centre line
// and a quarter second for the hit confirm.
constexpr uint64_t NOTICE_TOAST_NS = 2'500'000'000;
constexpr uint64_t DEATH_TOAST_NS = 3'000'000'000;
constexpr uint64_t HIT_CONFIRM_NS = 250'000'000;
// A body that moved further than this in one tick jumped (a teleport, a
// respawn): it is drawn at its new place, not slid there.
constexpr float BODY_JUMP_SQUARED = 4096.0f;
constexpr int SESSION_FIRST_TICKS = 2;  // a message in these stacks above the greeting
// At 10 ms ticks, a traveller heard within the last second can take a new sound near it, one
// unheard for 2.5 s is freed, and a held sound lasts 15 ticks past its last report.
constexpr uint32_t HEARD_RECENT_TICKS = 100;
constexpr uint32_t HEARD_KEEP_TICKS = 250;
constexpr float HEARD_NEAR_SQUARED = 65536.0f;  // 256 units
constexpr uint32_t HEARD_HOLD_TICKS = 15;

// The templates of the survival line: k = (counter + call id) mod 8.
constexpr const char* SURVIVOR_ONE[8] = {
    "%s has survived %u rounds",       "%s saved the round %u times",  "%s saved the day %u times",
    "%s escaped the Hunters %u times", "%s cheated death %u times",    "%s slipped away %u times",
    "%s is still standing: %u rounds", "%s outran the hunt %u times"};
// Taken when two or three names are joined into one subject, so these templates carry a single %s
// and no count.
constexpr const char* SURVIVOR_MANY[8] = {
    "%s saved the day",     "%s saved the round again", "%s escaped the Hunters again", "%s cheated death again",
    "%s slipped away again", "%s are still standing",   "%s outran the hunt again",     "%s survived again"};

// The heard sounds' kinds as the wire numbers them; what each sounds like is
// the sound drain's business.
enum HeardKind : uint8_t {
  HEARD_STEP = 0,
  HEARD_STEP_WATER = 1,
  HEARD_ITEM_USE = 10,
  HEARD_ITEM_TAKE = 11,
  // A bound, not a kind: a heard sound at or above it still moves its traveller but sets no event.
  HEARD_KINDS = 16,
};

// Example: now 1e9 ns and 2.5 s give 3.5e9 ns; the sum goes through double so fractions of a
// second survive.
uint64_t after_seconds(uint64_t now, float seconds) {
  // A negative or NaN time shows nothing rather than wrapping the clock.
  if (!(seconds > 0.0f)) return now;
  return now + static_cast<uint64_t>(static_cast<double>(seconds) * 1e9);
}

// Only the time window is set; the text is written separately by format_into.
template <size_t N>
void show(TimedLine<N>& line, uint64_t now, uint64_t end) {
  line.start_ns = now;
  line.end_ns = end;
}

// The translated format filled; a format the catalogue garbled can't do
// more than print its own text.
template <size_t N, typename... Args>
void format_into(std::array<char, N>& out, const char* format, Args... args) {
  // snprintf cuts the result at N - 1 bytes and always ends it with a zero, which is the TimedLine
  // text rule.
  std::snprintf(out.data(), N, format, args...);
}

// The 32-byte name arrays are read as zero-terminated strings for %s.
const char* name_of(const std::array<char, 32>& name) { return name.data(); }

// Builds the survival line's text only; its show times are set where the survival call is taken.
void survival_line(GameSession& s, Localizer loc) {
  const LocalServer& sv = s.server;
  TickLines& lines = s.lines;
  // k picks one of the 8 templates. Example: 5 calls and variant 6 give 11 mod 8 = 3, "%s escaped
  // the Hunters %u times" or "%s cheated death again".
  const uint32_t k = (sv.survivor_calls + sv.survivor_variant) % 8u;
  const uint32_t count = std::min<uint32_t>(sv.survivor_top_count, 3);
  // A count of 0 or 1 both take the single form with the first name and its count.
  if (count <= 1) {
    format_into(lines.survival.text, loc(SURVIVOR_ONE[k]), name_of(sv.survivor_top_names[0]),
                static_cast<unsigned>(sv.survivor_top_counts[0]));
    return;
  }
  // Three 31-byte names and the untranslated separators need about 100 bytes; a longer translation
  // is cut.
  std::array<char, 112> names{};
  if (count == 2) {
    format_into(names, loc("%s and %s"), name_of(sv.survivor_top_names[0]), name_of(sv.survivor_top_names[1]));
  } else {
    format_into(names, loc("%s, %s and %s"), name_of(sv.survivor_top_names[0]), name_of(sv.survivor_top_names[1]),
                name_of(sv.survivor_top_names[2]));
  }
  format_into(lines.survival.text, loc(SURVIVOR_MANY[k]), names.data());
}

// Announces the 30 and 10 second marks once each, at the tick the chase's time crosses them.
void chase_time_left(GameSession& s, Localizer loc, uint64_t now) {
  const LocalServer& sv = s.server;
  TickLines& lines = s.lines;
  const float left = sv.rounds.phase == ROUND_PHASE_CHASE
                         ? rounds_time_left(sv.rounds, local_server_round_vars(sv), sv.tick)
                         : 0.0f;
  for (const int mark : {30, 10}) {
    const float at = static_cast<float>(mark);
    // Fires when the last tick's time was above the mark and this one is at or below it and still
    // positive. Example: 30.02 then 29.99 fires 30. A drop from 31 to 9 fires both, and 10
    // overwrites the sound and text.
    if (!(lines.chase_left > at && left > 0.0f && left <= at)) continue;
    s.round_sounds.time_left = mark;
    format_into(lines.countdown.text, loc("%d seconds left"), mark);
    show(lines.countdown, now, after_seconds(now, cvar_number_or(lines.hud_time_left_time, 2.0f)));
  }
  // Outside a chase this stores 0, so a new chase's first tick (0 > 30 is false) can't fire a
  // mark.
  lines.chase_left = left;
}

}  // namespace

// Notice n sits at ring index (n - 1) mod DEATH_NOTICE_RING and is handled only when its serial
// equals n; every handled notice reaches the kill voice, and only those with a sound get a streak
// line.
void tick_death_notices(GameSession& s, Localizer loc, uint64_t now) {
  const DeathNotices& ring = s.server.death_notices;
  uint32_t& handled = s.handoff.notices_seen;
  // A fresh mirror (a demo seek, a new connection) counts from its own start.
  if (ring.count < handled) handled = 0;
  uint32_t from = handled + 1;
  // Only the newest DEATH_NOTICE_RING serials can still be stored. Example with a ring of 32:
  // handled 10 and count 50 give from = max(11, 19) = 19, so serials 19..50 are read.
  if (ring.count > DEATH_NOTICE_RING) from = std::max(from, ring.count - (DEATH_NOTICE_RING - 1));
  for (uint32_t n = from; n <= ring.count; ++n) {
    const DeathNotice& notice = ring.entries[(n - 1) % DEATH_NOTICE_RING];
    if (notice.serial != n) continue;  // not yet written or already overwritten
    if (notice.sound != 0) {
      TickLines& lines = s.lines;
      if (notice.sound == 1) {
        format_into(lines.streak.text, loc("First blood! %s hunted a Troll"), notice.killer_name.data());
      } else {
        format_into(lines.streak.text, loc("%s hunted %u Trolls"), notice.killer_name.data(),
                    static_cast<unsigned>(notice.streak));
      }
      // The streak's time comes from hud_streak_time's list by position, capped at 4: with "5 3 3
      // 6", first blood shows 5 s and a sound of 4 or more 6 s.
      const int position = std::min<int>(notice.sound, 4);
      const float seconds =
          hud_number_at(s.hud_streak_time ? std::string_view(s.hud_streak_time->text) : std::string_view("5 3 3 6"),
                        position, 3.0f);
      show(lines.streak, now, after_seconds(now, seconds));
    }
    session_kill_voice(s, notice, now);
  }
  handled = ring.count;
}

namespace {

// Keeps records[i] paired with bots[i]: the list is rebuilt only when the ids differ in count or
// order, then each record's pair shifts one tick.
void body_records(GameSession& s) {
  const std::vector<ServerBot>& bots = s.server.bots;
  std::vector<BodyRecord>& records = s.bodies;
  bool same = records.size() == bots.size();
  for (size_t i = 0; same && i < bots.size(); ++i) same = records[i].id == bots[i].id;
  if (!same) {
    // Rebuilt only when the list changed: each body keeps its animation.
    std::vector<BodyRecord> rebuilt;
    rebuilt.reserve(bots.size());
    for (const ServerBot& bot : bots) {
      auto old = std::find_if(records.begin(), records.end(), [&](const BodyRecord& r) { return r.id == bot.id; });
      if (old != records.end()) {
        rebuilt.push_back(std::move(*old));
      } else {
        BodyRecord& fresh = rebuilt.emplace_back();
        fresh.id = bot.id;
        // A new body starts with both states equal, so it appears in place instead of sliding from
        // the origin.
        fresh.previous = bot.move;
        fresh.current = bot.move;
      }
    }
    records = std::move(rebuilt);
  }
  // Draw space is reserved again only when the body list was rebuilt.
  if (!same) scene_reserve_draws(s, bots.size());
  for (size_t i = 0; i < bots.size(); ++i) {
    BodyRecord& r = records[i];
    const MoveState& now = bots[i].move;
    const float dx = now.origin.x - r.current.origin.x;
    const float dy = now.origin.y - r.current.origin.y;
    const float dz = now.origin.z - r.current.origin.z;
    // The limit is 64 units. Example: a move of 70 units along x gives 4900 > 4096, so previous
    // becomes the new state and nothing blends.
    r.previous = dx * dx + dy * dy + dz * dz > BODY_JUMP_SQUARED ? now : r.current;
    r.current = now;
  }
}

// Needs the command system for the colour and the console; the chat feed keeps hud_saytext_lines
// lines when that cvar is numeric, else 6.
void announce_jump(GameSession& s, Localizer loc, const JumpResult& jump, int tier, const char* name) {
  if (!s.commands) return;
  char text[128];
  jumpstats_announcement(loc, jump, name, text, sizeof text);
  const Cvar* lines = s.lines.hud_saytext_lines;
  const int most = lines && lines->has_number ? static_cast<int>(lines->value) : 6;
  chat_feed_announce(s.chat_feed, text, jumpstats_tier_colour(s.commands->cvars, tier), most);
  console_print(*s.commands, text);
}

// The HUD takes every jump output; only tier 2 and up is announced, the second output under
// extra_text as its name.
void jump_statistics(GameSession& s, const ServerTickResult& r, Localizer loc, uint64_t now) {
  if (s.commands) jumpstats_hud_add(s.jumpstats, r.jump_output, *s.commands, now);
  if (r.jump_output.has_result != 0 && r.jump_output.tier >= 2) {
    announce_jump(s, loc, r.jump_output.result, r.jump_output.tier, s.server.player_name.c_str());
  }
  const JumpTickOutput& other = r.second_jump_output;
  if (other.has_result != 0 && other.tier >= 2) announce_jump(s, loc, other.result, other.tier, r.extra_text.c_str());
}

// Later steps override earlier ones: a death's centre line replaces the player text, and a round
// or spawn note may replace or stack on either.
void messages(GameSession& s, const ServerTickResult& r, ViewAngles& view, Localizer loc, uint64_t now) {
  if (!r.player_text.empty() && r.player_died == 0) {
    s.toast = localise_system_message(loc, r.player_text);
    s.toast_until_ns = now + NOTICE_TOAST_NS;
  }
  // The centre lines carry names and numbers ("Round 2: you are a Troll
  // (Mad Dogs)", "You died: Fern's stick"): no catalogue key is such a line
  // whole, so they go through the message templates as the notices do.
  if (r.player_died != 0) {
    s.toast = localise_system_message(loc, r.center_text);
    s.toast_until_ns = now + DEATH_TOAST_NS;
  }
  if (r.view_reset != 0) {
    // No blending across a spawn.
    s.previous_move = s.current_move;
    view = ViewAngles{0.0f, r.view_yaw};
  }
  // A round's note comes with its spawn; in a local game's demo the
  // recording player's spawn moves a body, not the viewer's view.
  if (r.center_text.empty() || (r.view_reset == 0 && r.round_note == 0)) return;
  const TickLines& lines = s.lines;
  // A spawn note shows hud_spawn_message_time seconds (7 by default). A round note takes its
  // position in hud_round_message_times: with "15 7 5 3", note 2 gives 7 s and note 6 the last, 3
  // s.
  float seconds = cvar_number_or(lines.hud_spawn_message_time, 7.0f);
  if (r.note_shown != 0) {
    const Cvar* times = lines.hud_round_message_times;
    seconds = hud_number_at(times ? std::string_view(times->text) : std::string_view("15 7 5 3"), r.note_shown, 3.0f);
  }
  std::string text = localise_system_message(loc, r.center_text);
  // Only a greeting still up is stacked under: after a seek to a demo's
  // start nothing is, and the note stands alone.
  const bool greeting = now < s.toast_until_ns && !s.toast.empty();
  // Replaces the toast after the session's first two ticks, on a death, or when no greeting is up;
  // otherwise the note is put above the greeting.
  if (s.session_tick > SESSION_FIRST_TICKS || r.player_died != 0 || !greeting) {
    s.toast = std::move(text);
    s.toast_until_ns = after_seconds(now, seconds);
  } else {
    // The greeting stays as long as it would have.
    s.toast = text + "\n" + s.toast;
    s.toast_until_ns = std::max(s.toast_until_ns, after_seconds(now, seconds));
  }
}

// The traveller a heard sound takes: one heard lately near it, else a free
// one, else the one heard longest ago, emptied.
HeardTraveller& heard_traveller(GameSession& s, Vec3 at, uint32_t tick) {
  auto& travellers = s.heard_travellers;
  int best = -1;
  // Only travellers within 256 units are candidates, and the nearest one wins.
  float best_d = HEARD_NEAR_SQUARED;
  for (size_t i = 0; i < travellers.size(); ++i) {
    const HeardTraveller& t = travellers[i];
    // The difference is unsigned, so a heard_tick ahead of the current tick counts as heard long
    // ago and is skipped.
    if (!t.active || tick - t.heard_tick > HEARD_RECENT_TICKS) continue;
    const float dx = t.position.x - at.x, dy = t.position.y - at.y, dz = t.position.z - at.z;
    const float d = dx * dx + dy * dy + dz * dz;
    if (d < best_d) {
      best_d = d;
      best = static_cast<int>(i);
    }
  }
  if (best >= 0) return travellers[static_cast<size_t>(best)];
  for (HeardTraveller& t : travellers) {
    if (!t.active) return t;
  }
  size_t oldest = 0;
  for (size_t i = 1; i < travellers.size(); ++i) {
    if (travellers[i].heard_tick < travellers[oldest].heard_tick) oldest = i;
  }
  // Reset whole, so the taken traveller loses its held ends and voice.
  travellers[oldest] = HeardTraveller{};
  return travellers[oldest];
}

// The traveller's record: the one it has, else a free one made new.
ActorSound* heard_record(GameSession& s, uint32_t actor) {
  for (ActorSound& a : s.actor_sounds) {
    if (a.active && a.id == actor) return &a;
  }
  return actor_sound(s, actor);
}

// Maps the held kinds 7, 8, 9, 14 and 15 onto the traveller's end slots 0..4, which heard_held
// reads as fall wind, surf, swim, air surf and tornado; -1 for every other kind.
int held_slot(uint8_t kind) {
  switch (kind) {
    case 7:
      return 0;
    case 8:
      return 1;
    case 9:
      return 2;
    case 14:
      return 3;
    case 15:
      return 4;
    default:
      return -1;
  }
}

// One-tick flags on the record's events; kinds not listed here set nothing.
void heard_one_shot(SoundEvents& e, uint8_t kind) {
  switch (kind) {
    case 2:
      e.jump = true;
      break;
    case 3:
      e.ladder = true;
      break;
    case 4:
      e.splash = true;
      break;
    case 5:
      e.hurt = HURT_BODY_HIT;
      break;
    case 6:
      e.jump_voice = true;
      break;
    case 12:
      e.soft_land = true;
      break;
    case 13:
      e.yahoo = true;
      break;
    default:
      break;
  }
}

// The held sounds of a traveller, by the end ticks of its slots.
void heard_held(SoundEvents& e, const HeardTraveller& t, uint32_t tick) {
  // The signed difference stays right across a wrapping tick. Example: end 1015 at tick 1010 gives
  // 5, on; at tick 1015 it gives 0, off.
  auto on = [&](int slot) { return static_cast<int32_t>(t.ends[static_cast<size_t>(slot)] - tick) > 0; };
  e.fall_wind = on(0);
  e.surf = on(1);
  e.swim = on(2);
  e.air_surf = on(3);
  e.tornado = on(4);
}

}  // namespace

// Any pointer may stay null when no cvar has that name; readers then take their defaults.
void tick_presentation_cache(GameSession& s, CommandSystem& commands) {
  const CvarRegistry& cvars = commands.cvars;
  TickLines& lines = s.lines;
  lines.hud_time_left_time = cvar_find(cvars, "hud_time_left_time");
  lines.hud_round_message_times = cvar_find(cvars, "hud_round_message_times");
  lines.hud_spawn_message_time = cvar_find(cvars, "hud_spawn_message_time");
  lines.hud_saytext_lines = cvar_find(cvars, "hud_saytext_lines");
  lines.cl_spec_mode = cvar_find(cvars, "cl_spec_mode");
  s.hud_streak_time = cvar_find(cvars, "hud_streak_time");
}

void tick_present(GameSession& s, const ServerTickResult& r, ViewAngles& view, Localizer loc, uint64_t now) {
  LocalServer& sv = s.server;
  session_sound_flags(s, r);
  session_sound_survival(s, now);
  // The survival text is rebuilt only when the server's call counter moved since the last tick.
  if (sv.survivor_calls != s.lines.survival_seen) {
    s.lines.survival_seen = sv.survivor_calls;
    survival_line(s, loc);
  }
  session_sound_round(s, now);
  chase_time_left(s, loc, now);
  session_sound_players(s, r, now);
  tick_death_notices(s, loc, now);
  session_sound_last_troll(s, r, now);
  // The pair shifts before the new state is taken, so the frame blends from last tick's state to
  // this one.
  s.previous_move = s.current_move;
  s.current_move = sv.player_move;
  // Online, the prediction's correction moves only the drawn position, never the server's state.
  if (s.net) {
    const std::array<float, 3> c = net_play_correction(*s.net);
    s.current_move.origin.x += c[0];
    s.current_move.origin.y += c[1];
    s.current_move.origin.z += c[2];
  }
  body_records(s);
  jump_statistics(s, r, loc, now);
  session_sound_jump_call(s, r);
  // Only damage above zero starts a new flash; a tick without damage leaves a running flash alone.
  if (r.damage_taken > 0.0f) {
    s.hurt_flash = r.damage_taken;
    s.hurt_flash_until_ns = now + SESSION_HURT_FLASH_NS;
  }
  if (r.hit_given != 0) s.hit_confirm_ns = now + HIT_CONFIRM_NS;
  messages(s, r, view, loc, now);
}

void session_heard_sounds(GameSession& s, uint64_t now) {
  if (!s.net) return;
  NetPlay& net = *s.net;
  const uint32_t tick = s.server.tick;
  // Heard voices belong to the side opposite the local player: a Troll hears Hunters.
  const Team voice_team = s.server.player_team == TEAM_TROLLS ? TEAM_HUNTERS : TEAM_TROLLS;
  const uint32_t heard = std::min<uint32_t>(net.due_sound_count, NET_PLAY_SOUNDS);
  for (uint32_t i = 0; i < heard; ++i) {
    const HeardSound& h = net.due_sounds[i];
    const Vec3 at{h.origin[0], h.origin[1], h.origin[2]};
    HeardTraveller& t = heard_traveller(s, at, tick);
    // The traveller's index fixes its sound record's id as HEARD_ACTOR_BASE plus the index.
    const uint32_t index = static_cast<uint32_t>(&t - s.heard_travellers.data());
    t.active = true;
    t.position = at;
    t.heard_tick = tick;
    if (net_heard_voiced(h.kind)) t.voice = voice_character(voice_team, h.voice);
    ActorSound* a = heard_record(s, HEARD_ACTOR_BASE + index);
    if (!a) continue;
    a->seen = true;
    a->position = at;
    a->voice = t.voice;
    if (h.kind >= HEARD_KINDS) continue;
    if (h.kind == HEARD_STEP || h.kind == HEARD_STEP_WATER) {
      // The source byte is the step's loudness: 128 gives about 0.5.
      a->events.step_gain = static_cast<float>(h.source) / 255.0f;
      a->events.step_water = h.kind == HEARD_STEP_WATER;
    } else if (const int slot = held_slot(h.kind); slot >= 0) {
      t.ends[static_cast<size_t>(slot)] = tick + HEARD_HOLD_TICKS;
    } else if (h.kind == HEARD_ITEM_USE || h.kind == HEARD_ITEM_TAKE) {
      // Throwaway hands and inventory carry only the heard source, so item_cues sees just the one
      // use or take.
      ItemHands hands;
      Inventory inventory;
      if (h.kind == HEARD_ITEM_USE) hands.use_motion = h.source;
      if (h.kind == HEARD_ITEM_TAKE) inventory.selected = h.source;
      item_cues(s, a->id, t.voice, voice_team, hands, inventory, h.kind == HEARD_ITEM_USE, h.kind == HEARD_ITEM_TAKE,
                -1.0f, now);
    } else {
      heard_one_shot(a->events, h.kind);
    }
  }
  // Emptied so the next call doesn't take the same sounds again.
  net.due_sound_count = 0;
  for (size_t i = 0; i < s.heard_travellers.size(); ++i) {
    HeardTraveller& t = s.heard_travellers[i];
    // Travellers unheard for more than 250 ticks are freed; the rest refresh their records'
    // positions and held sounds each call, heard this tick or not.
    if (!t.active || tick - t.heard_tick > HEARD_KEEP_TICKS) {
      t.active = false;
      continue;
    }
    ActorSound* a = heard_record(s, HEARD_ACTOR_BASE + static_cast<uint32_t>(i));
    if (!a) continue;
    a->seen = true;
    a->position = t.position;
    heard_held(a->events, t, tick);
  }
}

// Shown health only rises: it moves from shown_health_from up to health between the start and end
// times. Example: 40 to 90 halfway through gives 65.
float session_shown_health(const GameSession& s, float health, bool dead, uint64_t now) {
  const float from = s.shown_health_from;
  // Plain health when dead, when there is no start value, when the start isn't below health, or
  // after the end.
  if (dead || from < 0.0f || !(from < health) || now >= s.shown_health_end_ns) return health;
  if (now < s.shown_health_start_ns) return from;
  // Reached only with start <= now < end, so the span is never zero.
  const double span = static_cast<double>(s.shown_health_end_ns - s.shown_health_start_ns);
  const double k = std::min(1.0, static_cast<double>(now - s.shown_health_start_ns) / span);
  return from + (health - from) * static_cast<float>(k);
}

// Characters that start no number are skipped one at a time. Example: "15 7 5 3" at position 2
// reads 15, skips the blank, reads 7 and returns 7. A position of 0 or less reads nothing and
// gives `none`.
float hud_number_at(std::string_view text, int position, float none) {
  float last = none;
  int read = 0;
  const char* p = text.data();
  const char* end = p + text.size();
  while (p < end && read < position) {
    float value = 0.0f;
    const std::from_chars_result got = std::from_chars(p, end, value);
    if (got.ec != std::errc() || got.ptr == p) {
      ++p;
      continue;
    }
    last = value;
    ++read;
    p = got.ptr;
  }
  return last;
}

}  // namespace qm
