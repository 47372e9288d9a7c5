/*
 * Turns the connection's snapshot history into what the mirror shows and predicts. Clock samples
 * keep an offset and a jitter estimate, from which net_play_render_tick moves a fractional render
 * tick that trails the server by some snapshot intervals. net_play_shown_pair picks the two
 * history frames around that tick and a blend; net_play_show_bodies writes every other body into
 * the LocalServer's bots from them, and due sounds and per-body events are released once the
 * render tick passes them. net_play_reconcile resets the local player to each snapshot and replays
 * the unacknowledged commands through pmove. The resulting jump in position is kept as a view
 * correction that net_play_decay_correction shrinks every tick.
 */
#include "net/net_predict.h"

#include <algorithm>
#include <cmath>
#include <span>

#include "core/angles.h"
#include "core/cvar.h"
#include "net/server_payload.h"
#include "server/local_server.h"
#include "sim/pmove.h"

namespace qm {

namespace {

// Taken off the offset on every render-tick call: over 100 calls the offset sinks by 0.2 ticks
// until a higher sample lifts it again.
constexpr double CLOCK_DRIFT = 0.002;     // a clock that runs late is found again by the next early sample
constexpr double SAMPLE_ABOVE = 10.0;     // further above the offset restarts the clock
constexpr double SAMPLE_BELOW = 50.0;     // further below likewise
constexpr double JITTER_BUFFER_MAX = 15.0;
constexpr double RENDER_SNAP = 10.0;      // further off its target the shown moment jumps
constexpr double RENDER_STEP_MIN = 0.9;
constexpr double RENDER_STEP_MAX = 1.1;
constexpr float BLEND_REACH2 = 64.0f * 64.0f;  // moves longer than this between snapshots are not blended
constexpr Vec3 BODY_HALF{16.0f, 16.0f, 36.0f};
constexpr Vec3 BODY_HALF_DUCKED{16.0f, 16.0f, 18.0f};

bool server_cvar_number(const LocalServer& server, const char* name, float* out) {
  const Cvar* c = cvar_find(server_cvars(server), name);
  if (c == nullptr || !c->has_number || !std::isfinite(c->value)) return false;
  *out = c->value;
  return true;
}

const BodyFrame& frame_back(const NetPlay& play, int32_t back) {
  // Adding twice the ring size keeps the left operand of % non-negative: with history_newest 0 and
  // back 1, (0 - 1 + 64) % 32 gives slot 31.
  return play.history[static_cast<size_t>((play.history_newest - back + NET_PLAY_HISTORY * 2) % NET_PLAY_HISTORY)];
}

// Unsigned subtraction cast to signed keeps the span right across a tick counter wrap.
int32_t tick_span(uint32_t newer, uint32_t older) { return static_cast<int32_t>(newer - older); }

double snapshot_interval(const NetPlay& play) {
  if (play.history_count < 2) return 1.0;
  const int32_t span = tick_span(frame_back(play, 0).server_tick, frame_back(play, 1).server_tick);
  return std::max(static_cast<double>(span), 1.0);
}

const NetPlayer* player_in(const BodyFrame* frame, uint16_t id) {
  if (frame == nullptr) return nullptr;
  for (uint8_t i = 0; i < frame->player_count && i < NET_PLAYERS_MAX; ++i) {
    if (frame->players[i].id == id) return &frame->players[i];
  }
  return nullptr;
}

Vec3 position_of(const NetPlayer& p) {
  return Vec3{net_dequantize_position(p.position[0]), net_dequantize_position(p.position[1]),
              net_dequantize_position(p.position[2])};
}

Vec3 velocity_unpacked(const NetPlayer& p) {
  return Vec3{static_cast<float>(p.velocity[0]) / 8.0f, static_cast<float>(p.velocity[1]) / 8.0f,
              static_cast<float>(p.velocity[2]) / 8.0f};
}

Vec3 lerp(const Vec3& a, const Vec3& b, float t) {
  return Vec3{a.x + t * (b.x - a.x), a.y + t * (b.y - a.y), a.z + t * (b.z - a.z)};
}

// A body with no bot yet gets a new one appended and marked remote.
ServerBot& bot_for(LocalServer& server, uint16_t id) {
  for (ServerBot& b : server.bots) {
    if (b.id == id) return b;
  }
  ServerBot fresh;
  fresh.id = id;
  fresh.remote = 1;
  server.bots.push_back(std::move(fresh));
  return server.bots.back();
}

const RowMemory* named_row(const NetPlay& play, uint16_t id) {
  for (const RowMemory& r : play.row_memory) {
    if (r.name[0] != '\0' && r.id == id) return &r;
  }
  return nullptr;
}

EventTrack* track_of(NetPlay& play, uint16_t id) {
  for (EventTrack& t : play.event_tracks) {
    if (t.in_use && t.id == id) return &t;
  }
  return nullptr;
}

void show_body(NetPlay& play, LocalServer& server, const NetPlayer& p, const ShownPair& pair) {
  ServerBot& bot = bot_for(server, p.id);
  const NetPlayer* a_entry = player_in(pair.from, p.id);
  const NetPlayer* b_entry = player_in(pair.to, p.id);
  // Without an entry in the older frame the snapshot's own entry stands in; without one in the
  // newer frame the older entry does. The blend is used only when both frames list the body,
  // otherwise alpha 0 shows the source as it is.
  const NetPlayer& src = a_entry != nullptr ? *a_entry : p;
  const NetPlayer& dst = b_entry != nullptr ? *b_entry : src;
  const double a64 = a_entry != nullptr && b_entry != nullptr ? pair.alpha : 0.0;
  const float a = static_cast<float>(a64);

  const Vec3 p0 = position_of(src);
  const Vec3 p1 = position_of(dst);
  const Vec3 d{p1.x - p0.x, p1.y - p0.y, p1.z - p0.z};
  MoveState& m = bot.move;
  const float eye0 = static_cast<float>(src.eye_height) / 8.0f;
  const float eye1 = static_cast<float>(dst.eye_height) / 8.0f;
  // Blend only moves of at most 64 units between the two frames, compared squared to avoid a root.
  if (d.x * d.x + d.y * d.y + d.z * d.z <= BLEND_REACH2) {
    m.origin = lerp(p0, p1, a);
    m.velocity = lerp(velocity_unpacked(src), velocity_unpacked(dst), a);
    m.view_height = eye0 + a * (eye1 - eye0);
  } else {
    // A teleport or a respawn: blending would sweep the body across the map.
    m.origin = p1;
    m.velocity = velocity_unpacked(dst);
    m.view_height = eye1;
  }
  const float yaw0 = dequantize_angle(src.yaw);
  const float yaw1 = dequantize_angle(dst.yaw);
  const float pitch0 = wrap_angle_180(dequantize_angle(src.pitch));
  const float pitch1 = wrap_angle_180(dequantize_angle(dst.pitch));
  // The shortest turn is blended: yaw 350 to 10 is +20, so alpha 0.5 gives 360. Pitch is first
  // brought into ±180.
  m.yaw = yaw0 + a * wrap_angle_180(yaw1 - yaw0);
  m.pitch = pitch0 + a * wrap_angle_180(pitch1 - pitch0);
  bot.view.yaw = m.yaw;
  bot.view.pitch = m.pitch;

  // State that can't be blended (hull, flags, items, hands, death) comes from whichever frame
  // alpha is nearer.
  const bool newer = a64 >= 0.5;
  const NetPlayer& nearest = newer ? dst : src;
  const uint8_t f = nearest.flags;
  const bool ducked = (f & NET_PLAYER_DUCKED_HULL) != 0;
  m.hull = ducked ? HULL_DUCK : HULL_STAND;
  m.ducked = ducked ? 1 : 0;
  m.ducking = (f & NET_PLAYER_DUCKING) != 0 ? 1 : 0;
  m.ground_entity = (f & NET_PLAYER_ON_GROUND) != 0 ? 0 : -1;
  m.move_type = (f & NET_PLAYER_ON_LADDER) != 0 ? MOVE_TYPE_LADDER : MOVE_TYPE_WALK;
  m.old_buttons = (f & NET_PLAYER_DUCK_HELD) != 0 ? 32 : 0;
  m.water_level = nearest.water_level;

  // The tick of the frame that state came from, falling back to the newest frame; hand and death
  // ages count back from it.
  uint32_t shown = frame_back(play, 0).server_tick;
  if (newer && b_entry != nullptr) {
    shown = pair.to->server_tick;
  } else if (a_entry != nullptr) {
    shown = pair.from->server_tick;
  }

  bot.team = static_cast<Team>(p.team);
  bot.role = p.team == TEAM_HUNTERS ? BOT_ROLE_SEEKER : BOT_ROLE_RUNNER;
  bot.looks = p.looks;

  bot.inventory.selected = nearest.selected_item;
  for (size_t i = 0; i < nearest.item_counts.size() && i < bot.inventory.count.size(); ++i) {
    bot.inventory.count[i] = nearest.item_counts[i];
  }
  bot.vitals.hp = static_cast<float>(nearest.hp);
  const bool was_dead = bot.vitals.dead != 0;
  bot.vitals.dead = (f & NET_PLAYER_ALIVE) != 0 ? 0 : 1;
  if (bot.vitals.dead != 0) {
    bot.vitals.death_tick = net_death_tick(was_dead, bot.vitals.death_tick, shown, nearest.death_age);
    bot.vitals.cause = nearest.death_cause;
    bot.vitals.death_variant = nearest.death_variant;
  }
  const NetHands& h = nearest.hands;
  bot.hands.use_motion = h.action;
  bot.hands.used_item = h.action_item;
  bot.hands.use_tick = shown - h.action_age;
  bot.hands.use_count = h.action_serial;
  bot.hands.select_count = h.select_serial;
  bot.hands.dance_move = h.dance;
  bot.dance_count = h.dance_serial;

  if (const RowMemory* row = named_row(play, p.id); row != nullptr) {
    // The name is reassigned only when it differs.
    if (bot.name != row->name) bot.name = row->name;
    bot.stats = row->stats;
    bot.rank = row->rank;
    bot.division = row->division;
  }

  // Events restart each call; the body's track is then drained in order up to the render tick, so
  // each event is given once.
  bot.events.count = 0;
  bot.events.riding = nearest.ride != 0 ? 1 : 0;
  bot.events.riding_value = net_ride_up(nearest.ride);
  if (EventTrack* t = track_of(play, p.id); t != nullptr) {
    while (t->count > 0 && static_cast<double>(t->ring[t->start].tick) <= play.render_tick) {
      const TrackEvent& e = t->ring[t->start];
      move_events_add(bot.events, static_cast<MoveEventKind>(e.kind), e.value);
      t->start = (t->start + 1) % NET_PLAY_TRACK_EVENTS;
      t->count -= 1;
    }
  }
}

}  // namespace

PredictVars predict_vars(const LocalServer& server) {
  PredictVars v;
  const CvarRegistry& cvars = server_cvars(server);
  v.move_vars = movevars_from_cvars(cvars);
  v.item_vars = item_vars_from_cvars(cvars);
  float x = 0.0f;
  if (server_cvar_number(server, "cl_predict_bodies", &x)) v.predict_bodies = x != 0.0f;
  if (server_cvar_number(server, "mp_semiclip", &x)) v.spare_teammates = x != 0.0f;
  float ahead = 0.25f;
  if (server_cvar_number(server, "cl_predict_body_ahead", &x)) ahead = x;
  // Seconds to 10 ms ticks: the default 0.25 gives 25. Zero, negative or NaN gives 0, and anything
  // past a million is capped.
  const double ticks = std::round(static_cast<double>(ahead) / 0.01);
  v.body_lead_ticks = !(ticks > 0.0) ? 0 : (ticks > 1e6 ? 1000000u : static_cast<uint32_t>(ticks));
  return v;
}

void predict_command(NetPlay& play, const LocalServer& server, const PredictVars& vars, const MoveInput& command,
                     uint32_t ahead, MoveState& state, MoveEvents& events) {
  const Snapshot& s = play.client.latest;
  // While the command is still within the snapshot's freeze ticks, it is replayed frozen.
  MoveInput input = ahead > s.freeze_ticks ? command : move_input_frozen(command);
  // The server tick this command runs on: one after the snapshot gives the snapshot's own tick.
  const uint32_t tick = s.server_tick + ahead - 1;
  input = slowed_input(play.predicted_hands, state, input, vars.item_vars, tick);

  uint32_t blockers = 0;
  if (vars.predict_bodies) {
    // The brushes are built once at standing size, then only moved and resized for each command.
    if (!play.brushes_made) {
      for (CollisionBrush& b : play.body_brushes) b = make_body_brush(Vec3{}, BODY_HALF);
      play.brushes_made = true;
    }
    // Bodies are pushed ahead along their velocity by at most the commands replayed: with a
    // 25-tick lead and ahead 3, 0.03 s, so 320 units/s moves one by 9.6.
    const float lead = static_cast<float>(std::min(vars.body_lead_ticks, ahead)) * 0.01f;
    for (uint8_t i = 0; i < s.player_count && i < NET_PLAYERS_MAX && blockers < play.body_brushes.size(); ++i) {
      const NetPlayer& q = s.players[i];
      // Only living bodies on a team block, and none while the own team is 0; with spare_teammates
      // the own team is skipped too.
      if ((q.flags & NET_PLAYER_ALIVE) == 0 || s.team == 0 || q.team == 0) continue;
      if (vars.spare_teammates && q.team == s.team) continue;
      const Vec3 at = position_of(q);
      const Vec3 v = velocity_unpacked(q);
      const Vec3 centre{at.x + lead * v.x, at.y + lead * v.y, at.z + lead * v.z};
      // Bodies further than NET_BLOCKER_REACH on any axis take no brush, so the slots go to nearby
      // bodies.
      if (std::fabs(centre.x - state.origin.x) > NET_BLOCKER_REACH ||
          std::fabs(centre.y - state.origin.y) > NET_BLOCKER_REACH ||
          std::fabs(centre.z - state.origin.z) > NET_BLOCKER_REACH) {
        continue;
      }
      const bool ducked = (q.flags & NET_PLAYER_DUCKED_HULL) != 0;
      set_body_brush(play.body_brushes[blockers++], centre, ducked ? BODY_HALF_DUCKED : BODY_HALF);
    }
  }
  // Only the first blockers brushes filled above reach pmove; the rest keep stale positions and
  // are left out.
  pmove_tick(vars.move_vars, server.world.solid, input, state, events,
             std::span<const CollisionBrush>(play.body_brushes.data(), blockers));
  cap_slowed_speed(play.predicted_hands, state, vars.move_vars, vars.item_vars, tick);
}

void net_play_clock_sample(NetPlay& play, int32_t sample) {
  const double s = static_cast<double>(sample);
  // A sample within 50 below to 10 above the offset only adjusts: a higher one becomes the offset,
  // a lower one may widen the jitter. For example with offset 100, 105 lifts it, 80 makes jitter
  // at least 20, and 40 or 111 restarts.
  if (play.clock_synced && s >= play.clock_offset - SAMPLE_BELOW && s <= play.clock_offset + SAMPLE_ABOVE) {
    if (s > play.clock_offset) {
      play.clock_offset = s;
    } else {
      play.jitter = std::max(play.jitter, play.clock_offset - s);
    }
    return;
  }
  // Restart: the sample is taken as the clock and the jitter is forgotten.
  play.clock_offset = s;
  play.jitter = 0.0;
  play.clock_synced = true;
}

void net_play_render_tick(NetPlay& play, const LocalServer& server, uint32_t command_tick) {
  if (!play.clock_synced || play.history_count == 0) return;
  play.clock_offset -= CLOCK_DRIFT;
  play.jitter = std::max(play.jitter - CLOCK_DRIFT, 0.0);
  const double interval = snapshot_interval(play);
  float x = 0.0f;
  const double ratio = std::max(server_cvar_number(server, "cl_interp_ratio", &x) ? static_cast<double>(x) : 2.0, 1.0);
  const bool buffer = !(server_cvar_number(server, "cl_interp_jitter_buffer", &x) && x == 0.0f);
  // With snapshots 2 ticks apart, ratio 2 and jitter 3, the delay is 7 ticks; jitter counts for at
  // most 15, and cl_interp_jitter_buffer 0 drops it.
  const double delay = interval * ratio + (buffer ? std::min(play.jitter, JITTER_BUFFER_MAX) : 0.0);
  const double target = play.clock_offset + static_cast<double>(command_tick) - delay;
  // The first call, or a target more than 10 ticks away, jumps straight to it.
  if (!play.render_valid || std::fabs(target - play.render_tick) > RENDER_SNAP) {
    play.render_tick = target;
    play.render_valid = true;
    return;
  }
  // Otherwise it advances 0.9 to 1.1 ticks per call, so it never runs backward and catches up at
  // most 0.1 tick per call.
  play.render_tick += std::clamp(target - play.render_tick, RENDER_STEP_MIN, RENDER_STEP_MAX);
}

void net_play_due_sounds(NetPlay& play) {
  while (play.sound_count > 0 && play.due_sound_count < NET_PLAY_SOUNDS) {
    const HeardSound& oldest = play.sound_ring[play.sound_start];
    // Sounds leave in tick order; the first one still ahead of the render tick stops the release,
    // as does a full due list.
    if (play.render_tick < static_cast<double>(oldest.tick)) return;
    play.due_sounds[play.due_sound_count++] = oldest;
    play.sound_start = (play.sound_start + 1) % NET_PLAY_SOUNDS;
    play.sound_count -= 1;
  }
}

ShownPair net_play_shown_pair(const NetPlay& play) {
  ShownPair pair;
  if (play.history_count == 0) return pair;
  const BodyFrame& newest = frame_back(play, 0);
  const double render = play.render_tick;
  // Past the newest frame the last pair is extrapolated: frames 100 and 102 with render 103 give
  // alpha 1.5. The overshoot is capped at one interval, so alpha stays at or below 2.
  if (render >= static_cast<double>(newest.server_tick)) {
    if (play.history_count < 2) {
      pair.from = &newest;
      return pair;
    }
    pair.from = &frame_back(play, 1);
    pair.to = &newest;
    const int32_t span = tick_span(newest.server_tick, pair.from->server_tick);
    const double past = std::min(render - static_cast<double>(newest.server_tick), snapshot_interval(play));
    pair.alpha = span == 0 ? 1.0 : 1.0 + past / static_cast<double>(span);
    return pair;
  }
  const BodyFrame* newer = &newest;
  for (int32_t back = 1; back < play.history_count; ++back) {
    const BodyFrame& older = frame_back(play, back);
    // Walks back to the first frame at or before the render tick: frames 98, 100 and 102 with
    // render 99.5 give 98 to 100 at alpha 0.75.
    if (static_cast<double>(older.server_tick) <= render) {
      pair.from = &older;
      pair.to = newer;
      const int32_t span = tick_span(newer->server_tick, older.server_tick);
      pair.alpha = span == 0 ? 1.0
                             : std::clamp((render - static_cast<double>(older.server_tick)) / static_cast<double>(span),
                                          0.0, 1.0);
      return pair;
    }
    newer = &older;
  }
  // A render tick older than every frame shows the oldest frame alone.
  pair.from = &frame_back(play, play.history_count - 1);
  return pair;
}

void net_play_show_bodies(NetPlay& play, LocalServer& server) {
  if (play.history_count == 0) return;
  const BodyFrame& newest = frame_back(play, 0);
  const uint16_t own = play.client.latest.player_id;
  // Removes bots for the local id, ids past 16 bits, the own snapshot id and any body missing from
  // the newest frame, so departed players vanish at once.
  std::erase_if(server.bots, [&](const ServerBot& b) {
    return b.id == LOCAL_PLAYER_ID || b.id > 0xFFFF || b.id == own ||
           player_in(&newest, static_cast<uint16_t>(b.id)) == nullptr;
  });
  const ShownPair pair = net_play_shown_pair(play);
  for (uint8_t i = 0; i < newest.player_count && i < NET_PLAYERS_MAX; ++i) {
    const NetPlayer& p = newest.players[i];
    // The mirror knows the local player only as id 0; a server that lists
    // the receiver (or an id 0) among the others must not give it a second body.
    if (p.id == own || p.id == LOCAL_PLAYER_ID) continue;
    show_body(play, server, p, pair);
  }
}

void net_play_reconcile(NetPlay& play, LocalServer& server, const Snapshot& snap, uint32_t command_tick) {
  // The shown origin before the reset, for measuring the correction below.
  const Vec3 old = server.player_move.origin;
  MoveState state = snap.move;
  play.predicted_hands = ItemHands{};
  play.predicted_hands.slow_until = snap.server_tick + snap.slow_ticks;
  play.predicted_hands.slow_on_landing = snap.slow_on_landing ? 1 : 0;
  if (snap.alive) {
    const PredictVars vars = predict_vars(server);
    MoveEvents scratch;
    // Replays the commands after the acknowledged one up to command_tick - 1, stopping at the
    // first the client no longer holds. With last_command_tick 200 and command_tick 205 it replays
    // 201..204, with ahead 1..4.
    for (uint32_t t = snap.last_command_tick + 1; static_cast<int32_t>(t - (command_tick - 1)) <= 0; ++t) {
      const MoveInput* command = net_client_command(play.client, t);
      if (command == nullptr) break;
      scratch.count = 0;
      predict_command(play, server, vars, *command, t - snap.last_command_tick, state, scratch);
    }
  }
  server.player_move = state;
  // No correction on the first snapshot, or when the place serial changed: the jump is then taken
  // as is.
  if (!play.primed || snap.place_serial != play.last_place_serial) return;
  const Vec3 err{old.x - state.origin.x, old.y - state.origin.y, old.z - state.origin.z};
  const float len = std::sqrt(err.x * err.x + err.y * err.y + err.z * err.z);
  if (!(len > 0.0f)) return;
  play.corrections += 1;
  play.last_correction = len;
  // An error of NET_CORRECTION_SNAP or more clears the offset so the view jumps. A smaller one is
  // added, so the view stays where it was and then drifts to the new origin.
  if (len >= NET_CORRECTION_SNAP) {
    play.correction = {0.0f, 0.0f, 0.0f};
  } else {
    play.correction[0] += err.x;
    play.correction[1] += err.y;
    play.correction[2] += err.z;
  }
}

void net_play_decay_correction(NetPlay& play, const LocalServer& server) {
  float s = 0.1f;
  float x = 0.0f;
  if (server_cvar_number(server, "cl_smooth_time", &x)) s = x;
  // Per 10 ms tick the offset keeps 1 - 0.01/s of itself: the default 0.1 s keeps 0.9, 0.5 s keeps
  // 0.98, and 0.01 s or less clears it at once.
  const double k = std::max(1.0 - 0.01 / std::max(static_cast<double>(s), 0.01), 0.0);
  for (float& c : play.correction) c = static_cast<float>(c * k);
}

std::array<float, 3> net_play_correction(const NetPlay& play) { return play.correction; }

}  // namespace qm
