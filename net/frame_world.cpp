/*
 * Keeps the per-tick tracking a snapshot needs and turns one server body into a NetPlayer.
 * frame_world_tick runs once per tick: it clears tracks whose player is gone, passes each bot and
 * the local player (under MOVIE_KEY) to track, refreshes the standard eye heights from cvars and
 * notes a new survival call. track keeps a four-slot ring of events indexed by tick mod
 * FRAME_EVENT_TICKS, along with the counters that detect a hands change and the tick of a name
 * change. net_body reads these through events_of and add_events, so it gives current events only
 * after the tick has run.
 */
#include "net/frame_world.h"

#include <cmath>
#include <cstring>

#include "core/angles.h"
#include "core/number.h"
#include "net/server_payload.h"
#include "core/command.h"
#include "server/local_server.h"

namespace qm {

namespace {

// The most events one NetPlayer carries; add_events keeps the newest this many.
constexpr uint32_t EVENTS_CARRIED = NET_PLAYER_EVENTS_MAX;

bool entry_named(const PlayerEvents& e, std::string_view name) {
  // The given name is cut to NET_NAME_MAX, as copy_name stores it, so an unchanged long name is
  // not seen as a change on every tick.
  const size_t stored = strnlen(e.name, sizeof e.name);
  const size_t given = name.size() < NET_NAME_MAX ? name.size() : NET_NAME_MAX;
  return stored == given && std::memcmp(e.name, name.data(), given) == 0;
}

bool is_bot_id(const LocalServer& server, uint32_t id) {
  for (const ServerBot& b : server.bots) {
    if (b.id == id) return true;
  }
  return false;
}

// Cvars never move or go, so the lookup (which allocates for long names)
// runs once per registry and again only while a cvar is missing.
const Cvar* eye_cvar(const CvarRegistry& registry, const Cvar*& cached, const char* name) {
  if (cached == nullptr) cached = cvar_find(registry, name);
  return cached;
}

// On text that does not parse, or on a non-finite value, out is left alone and the previous eye
// height stays.
bool cvar_text_number(const Cvar* c, float* out) {
  if (c == nullptr) return false;
  float v = 0.0f;
  if (!parse_number(c->text, &v) || !std::isfinite(v)) return false;
  *out = v;
  return true;
}

int16_t velocity_packed(float v) {
  const float scaled = v * 8.0f;
  // Packs at 1/8 unit. NaN fails the self-comparison and gives 0, and values beyond ±32767
  // saturate. For example, 320.06 becomes 2560.48, which rounds to 2560.
  if (!(scaled == scaled)) return 0;
  if (scaled >= 32767.0f) return 32767;
  if (scaled <= -32767.0f) return -32767;
  return static_cast<int16_t>(std::lround(scaled));
}

}  // namespace

void track(FrameWorld& world, uint32_t id, const MoveEvents& events, const ItemHands& hands, uint16_t dance_count,
           std::string_view name, uint32_t tick) {
  PlayerEvents* entry = nullptr;
  for (PlayerEvents& e : world.tracks) {
    if (e.id == id) {
      entry = &e;
      break;
    }
  }
  // A player with no entry takes the first free one (id 0); when all FRAME_TRACKS are in use, the
  // player is not tracked.
  if (entry == nullptr) {
    for (PlayerEvents& e : world.tracks) {
      if (e.id == 0) {
        entry = &e;
        break;
      }
    }
  }
  if (entry == nullptr) return;
  const uint32_t old_id = entry->id;
  entry->id = id;
  // Each slot is stamped with its tick, so readers can tell a stale slot from the current one.
  const uint32_t slot = tick % FRAME_EVENT_TICKS;
  entry->events[slot] = events;
  entry->ticks[slot] = tick;
  // Only an entry already held by this id can flag a hands change; a newly taken entry adopts the
  // counters as they are. Such an entry always copies the name and stamps name_tick.
  if (old_id == id) {
    if (hands.use_count != entry->action_counter || hands.select_count != entry->select_counter ||
        dance_count != entry->dance_counter) {
      entry->hands_changed = 1;
      entry->hands_tick = tick;
    }
    entry->action_counter = hands.use_count;
    entry->select_counter = hands.select_count;
    entry->dance_counter = dance_count;
    if (entry_named(*entry, name)) return;
  } else {
    entry->action_counter = hands.use_count;
    entry->select_counter = hands.select_count;
    entry->dance_counter = dance_count;
  }
  copy_name(entry->name, sizeof entry->name, name);
  entry->name_tick = tick;
}

void frame_world_tick(FrameWorld& world, const LocalServer& server, const MoveEvents* local_events) {
  const uint32_t now = server.tick;
  // The local player is tracked only when events are given and it is on a team.
  const bool local = local_events != nullptr && server.player_team != TEAM_NONE;
  for (PlayerEvents& e : world.tracks) {
    // Clears tracks of ids that are not current bots before tracking, so freed entries can be
    // reused in the same tick. The local track survives only while local is true.
    if (e.id == 0 || (local && e.id == MOVIE_KEY)) continue;
    if (!is_bot_id(server, e.id)) e = PlayerEvents{};
  }
  for (const ServerBot& b : server.bots) track(world, b.id, b.events, b.hands, b.dance_count, b.name, now);
  if (local) {
    track(world, MOVIE_KEY, *local_events, server.player_hands, server.dance_count, server.player_name, now);
    world.local_events = *local_events;
  }
  if (server.commands != nullptr) {
    const CvarRegistry& registry = server.commands->cvars;
    // A new registry makes the cached cvar pointers meaningless, so they are dropped.
    if (world.eye_registry != &registry) {
      world.eye_registry = &registry;
      world.eye_stand_cvar = nullptr;
      world.eye_duck_cvar = nullptr;
    }
    float v = 0.0f;
    if (cvar_text_number(eye_cvar(registry, world.eye_stand_cvar, "sv_view_height_stand"), &v)) {
      world.eye_stand = static_cast<uint16_t>(net_quantize_eye(v));
    }
    if (cvar_text_number(eye_cvar(registry, world.eye_duck_cvar, "sv_view_height_duck"), &v)) {
      world.eye_duck = static_cast<uint16_t>(net_quantize_eye(v));
    }
  }
  if (server.survivor_calls != world.survive_id) {
    world.survive_id = server.survivor_calls;
    world.survive_tick = now;
  }
}

void frame_world_jump(FrameWorld& world, uint16_t id, const JumpTickOutput& report, uint32_t tick) {
  // jump_count picks the slot, so the fifth jump (count 4) overwrites slot 0.
  const uint32_t slot = world.jump_count % FRAME_JUMPS;
  world.jump_count += 1;
  NetJumpCall& call = world.jumps[slot];
  call = NetJumpCall{};
  call.player_id = id;
  call.has_jump_sound = report.heard_by_all != 0;
  call.jump_sound = report.heard_by_all != 0 ? report.sound : NET_NO_SOUND;
  call.jump_tier = report.tier;
  call.jump = report.result;
  if (call.jump.strafe_count > JUMP_MAX_STRAFES) call.jump.strafe_count = JUMP_MAX_STRAFES;
  world.jump_ticks[slot] = tick;
}

const PlayerEvents* events_of(const FrameWorld& world, uint32_t id) {
  for (const PlayerEvents& e : world.tracks) {
    if (e.id == id) return &e;
  }
  return nullptr;
}

void add_events(NetPlayer& player, const PlayerEvents* entry, uint32_t now, uint32_t since) {
  player.event_count = 0;
  if (entry == nullptr) return;
  bool counted[FRAME_EVENT_TICKS] = {};
  uint32_t total = 0;
  // `back-- > 0` runs back from 3 down to 0, so ticks go oldest first.
  for (uint32_t back = FRAME_EVENT_TICKS; back-- > 0;) {
    const uint32_t t = now - back;
    const uint32_t slot = t % FRAME_EVENT_TICKS;
    // A slot counts only if its tick is at or after since and still holds tick t rather than an
    // older one.
    const bool counts = static_cast<int32_t>(t - since) >= 0 && entry->ticks[slot] == t;
    counted[back] = counts;
    if (!counts) continue;
    const int32_t n = entry->events[slot].count;
    total += static_cast<uint32_t>(n < 0 ? 0 : (n > MoveEvents::CAPACITY ? MoveEvents::CAPACITY : n));
  }
  // Drops the oldest surplus. With a cap of 8 and tick totals of 5, 0, 3 and 2, the total is 10,
  // so the first 2 events are skipped.
  uint32_t skip = total > EVENTS_CARRIED ? total - EVENTS_CARRIED : 0;
  for (uint32_t back = FRAME_EVENT_TICKS; back-- > 0;) {
    if (!counted[back]) continue;
    const uint32_t t = now - back;
    const MoveEvents& ev = entry->events[t % FRAME_EVENT_TICKS];
    const int32_t n = ev.count < 0 ? 0 : (ev.count > MoveEvents::CAPACITY ? MoveEvents::CAPACITY : ev.count);
    for (int32_t i = 0; i < n; ++i) {
      if (skip > 0) {
        --skip;
        continue;
      }
      if (player.event_count >= NET_PLAYER_EVENTS_MAX) return;
      NetPlayerEvent& out = player.events[player.event_count++];
      out.age = static_cast<uint8_t>(back);
      out.kind = ev.events[static_cast<size_t>(i)].kind;
      out.value = ev.events[static_cast<size_t>(i)].value;
    }
  }
}

NetPlayer net_body(const BodyIn& body, const FrameWorld& world, uint32_t now, uint32_t since, bool send_counts) {
  const MoveState& m = *body.move;
  const Vitals& v = *body.vitals;
  NetPlayer p;
  p.id = body.id;
  p.team = body.team;
  p.position = {net_quantize_position(m.origin.x), net_quantize_position(m.origin.y),
                net_quantize_position(m.origin.z)};
  p.yaw = quantize_angle(m.yaw);
  p.pitch = quantize_angle(m.pitch);
  uint8_t flags = 0;
  if (v.dead == 0) flags |= NET_PLAYER_ALIVE;
  if (m.hull == HULL_DUCK) flags |= NET_PLAYER_DUCKED_HULL;
  if (m.ground_entity != -1) flags |= NET_PLAYER_ON_GROUND;
  if (m.ducking != 0) flags |= NET_PLAYER_DUCKING;
  if (m.move_type == MOVE_TYPE_LADDER) flags |= NET_PLAYER_ON_LADDER;
  if (m.old_buttons & 0x20) flags |= NET_PLAYER_DUCK_HELD;
  p.water_level = m.water_level > 3 ? 3 : m.water_level;
  p.velocity = {velocity_packed(m.velocity.x), velocity_packed(m.velocity.y), velocity_packed(m.velocity.z)};
  p.eye_height = net_quantize_eye(m.view_height);
  // When the eye height equals the standard height for the body's hull, the flag is set and the
  // height stays off the wire.
  const uint16_t standard = m.hull == HULL_DUCK ? world.eye_duck : world.eye_stand;
  if (p.eye_height == static_cast<int16_t>(standard)) flags |= NET_PLAYER_STANDARD_EYE;
  p.ride = body.events->riding != 0 ? net_ride_of(body.events->riding_value) : 0;
  p.looks = body.looks;
  p.selected_item = body.inventory->selected > 7 ? 7 : body.inventory->selected;
  if (send_counts) {
    flags |= NET_PLAYER_ITEM_COUNTS;
    for (size_t i = 0; i < p.item_counts.size(); ++i) p.item_counts[i] = body.inventory->count[i];
  }
  p.flags = flags;
  p.hp = clamp_u8(v.hp);
  p.death_cause = v.cause > 7 ? 7 : v.cause;
  p.death_variant = v.death_variant > 3 ? 3 : v.death_variant;
  // Age saturates at 255.
  p.death_age = v.dead != 0 ? age_u8(now, v.death_tick) : 0;
  p.hands = net_hands(*body.hands, body.dance_count, now);
  const PlayerEvents* entry = events_of(world, body.id);
  // Hands are sent when the body is untracked, while it dances, or for hands_ticks after a change.
  // With 100 and a change at tick 500, that runs through tick 599.
  p.has_hands = entry == nullptr || body.hands->dance_move != 0 ||
                (entry->hands_changed != 0 && now - entry->hands_tick < world.hands_ticks);
  add_events(p, entry, now, since);
  return p;
}

uint8_t clamp_u8(float value) {
  // Zero, negative values and NaN all give 0.
  if (!(value > 0.0f)) return 0;
  if (value >= 255.0f) return 255;
  return static_cast<uint8_t>(std::lround(value));
}

uint32_t ticks_of(float seconds) {
  const float t = seconds * 100.0f;
  if (!(t > 0.0f)) return 0;
  // The bound is 0xFFFFFF00, the largest float below 2^32, so the cast cannot overflow. For
  // example, 1.5 s gives 150 ticks.
  if (t >= 4294967040.0f) return 0xFFFFFF00u;
  return static_cast<uint32_t>(std::llround(t));
}

uint8_t age_u8(uint32_t now, uint32_t tick) {
  // A tick after now wraps to a large age and so reads as 255.
  const uint32_t age = now - tick;
  return age > 255 ? 255 : static_cast<uint8_t>(age);
}

// Negative when tick comes before now, across wraparound.
int32_t relative(uint32_t tick, uint32_t now) { return static_cast<int32_t>(tick - now); }

float distance2(const Vec3& a, const Vec3& b) {
  const float dx = a.x - b.x;
  const float dy = a.y - b.y;
  const float dz = a.z - b.z;
  return dx * dx + dy * dy + dz * dz;
}

void copy_name(char* dst, size_t size, std::string_view src) {
  if (size == 0) return;
  // Zero-fills the rest. With size 5, "abcdef" becomes "abcd" followed by one zero byte.
  const size_t n = src.size() < size - 1 ? src.size() : size - 1;
  std::memcpy(dst, src.data(), n);
  std::memset(dst + n, 0, size - n);
}

// Any other id goes out cut to 16 bits.
uint16_t net_key(uint32_t id, uint16_t key) { return key != 0 && id == 0 ? key : static_cast<uint16_t>(id); }

NetHands net_hands(const ItemHands& hands, uint16_t dance_count, uint32_t now) {
  NetHands h;
  h.action = hands.use_motion;
  h.action_item = hands.used_item;
  h.action_age = age_u8(now, hands.use_tick);
  // Only the low eight bits of each counter are carried.
  h.action_serial = static_cast<uint8_t>(hands.use_count);
  h.select_serial = static_cast<uint8_t>(hands.select_count);
  h.dance = hands.dance_move;
  h.dance_serial = static_cast<uint8_t>(dance_count);
  return h;
}

PlayerStats net_stats(const PlayerStats& stats) { return stats; }

// The pointers refer into bot, so the result is valid only while the bot is.
BodyIn body_of(const ServerBot& bot, const FrameWorld& world) {
  (void)world;
  BodyIn b;
  b.id = static_cast<uint16_t>(bot.id);
  b.team = bot.team;
  b.move = &bot.move;
  b.vitals = &bot.vitals;
  b.inventory = &bot.inventory;
  b.hands = &bot.hands;
  b.dance_count = bot.dance_count;
  b.looks = bot.looks;
  b.events = &bot.events;
  return b;
}

NetPlayer net_player(const ServerBot& bot, const FrameWorld& world, uint32_t now, uint32_t since, bool send_counts) {
  return net_body(body_of(bot, world), world, now, since, send_counts);
}

bool name_wanted(const FrameWorld& world, const PlayerEvents* a, const PlayerEvents* b, uint32_t now, uint32_t n) {
  if (a == nullptr || b == nullptr) return true;
  if (now - a->name_tick < world.name_fresh_ticks || now - b->name_tick < world.name_fresh_ticks) return true;
  if (world.name_period == 0) return false;
  // A period of 3000, a share of 1 and n = 2 send the names on two ticks out of every 3000.
  return (now % world.name_period) < world.name_share * n;
}

}  // namespace qm
