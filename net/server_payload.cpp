/*
 * Serializes a server's per-client snapshot into a bit stream and parses it back: a head with the
 * receiver's own state, messages, chat and round state, then the visible players, then a tail of
 * scores, effects, deaths, survivors, jump calls and sounds. Optional parts are preceded by a
 * presence bit, and lists by a bounded count. Every reader reports a bad value by setting the
 * reader's overflow flag, so one check at the end rejects the packet. The fitted writers drop
 * trailing players to keep head, tail and at least min_players inside the buffer. The data
 * variants put the payload into a sealed packet for the given sequence and open it again on
 * reading.
 */
#include "net/server_payload.h"

#include <cmath>
#include <cstring>
#include <string_view>

#include "core/nickname.h"
#include "net/bit_stream.h"
#include "net/packets.h"

namespace qm {

namespace {

constexpr int32_t POSITION_LIMIT = 524287;  // 20 signed bits
constexpr int32_t EYE_LIMIT = 511;          // 10 signed bits
constexpr uint32_t POSITION_BITS = 20;
constexpr uint32_t OFFSET_BITS = 24;
constexpr uint32_t EYE_BITS = 10;
constexpr uint32_t PAYLOAD_ROUND_CLOCK_MAX = 1048575;
constexpr uint8_t HP_FULL = 100;

// A signed field of n bits takes the nearest value it can hold: the low bits
// of a larger one would turn it round.
void write_clamped(BitWriter& w, int32_t v, uint32_t n) {
  // For n = 20 this gives hi 524287 and lo -524288, so an input of 600000 goes out as 524287
  // instead of wrapping to a negative value.
  const int32_t hi = static_cast<int32_t>((int64_t{1} << (n - 1)) - 1);
  const int32_t lo = -hi - 1;
  write_signed(w, v < lo ? lo : (v > hi ? hi : v), n);
}

void write_name(BitWriter& w, const char* text, size_t capacity, uint32_t max) {
  // The text ends at its first NUL or at the array's end, whichever comes first, so an
  // unterminated array is never read past its capacity.
  write_text(w, std::string_view(text, strnlen(text, capacity)), max);
}

template <size_t N>
void write_name(BitWriter& w, const char (&text)[N], uint32_t max) {
  // Takes the array size from the type, so callers cannot pass a wrong capacity.
  write_name(w, text, N, max);
}

void write_points(BitWriter& w, const std::array<int32_t, 3>& p) {
  for (const int32_t v : p) write_clamped(w, v, POSITION_BITS);
}

void read_points(BitReader& r, std::array<int32_t, 3>* p) {
  for (int32_t& v : *p) v = read_signed(r, POSITION_BITS);
}

void write_vec(BitWriter& w, const Vec3& v) {
  write_f32(w, v.x);
  write_f32(w, v.y);
  write_f32(w, v.z);
}

Vec3 read_vec(BitReader& r) {
  Vec3 v;
  v.x = read_f32(r);
  v.y = read_f32(r);
  v.z = read_f32(r);
  return v;
}

void write_stats(BitWriter& w, const PlayerStats& s) {
  write_bits(w, s.kills, 16);
  write_bits(w, s.assists, 16);
  write_bits(w, s.deaths, 16);
  write_bits(w, s.round_wins, 16);
  write_bits(w, s.hits, 16);
  write_bits(w, s.survival_ticks, 32);
  write_bits(w, s.survivals, 16);
}

void read_stats(BitReader& r, PlayerStats* s) {
  s->kills = static_cast<uint16_t>(read_bits(r, 16));
  s->assists = static_cast<uint16_t>(read_bits(r, 16));
  s->deaths = static_cast<uint16_t>(read_bits(r, 16));
  s->round_wins = static_cast<uint16_t>(read_bits(r, 16));
  s->hits = static_cast<uint16_t>(read_bits(r, 16));
  s->survival_ticks = read_bits(r, 32);
  s->survivals = static_cast<uint16_t>(read_bits(r, 16));
}

void write_hands(BitWriter& w, const NetHands& h) {
  write_count(w, h.action, 7);
  write_count(w, h.action_item, 7);
  write_bits(w, h.action_age, 8);
  write_bits(w, h.action_serial, 8);
  write_bits(w, h.select_serial, 8);
  write_count(w, h.dance, 7);
  write_bits(w, h.dance_serial, 8);
}

void read_hands(BitReader& r, NetHands* h) {
  h->action = static_cast<uint8_t>(read_count(r, 7));
  h->action_item = static_cast<uint8_t>(read_count(r, 7));
  h->action_age = static_cast<uint8_t>(read_bits(r, 8));
  h->action_serial = static_cast<uint8_t>(read_bits(r, 8));
  h->select_serial = static_cast<uint8_t>(read_bits(r, 8));
  h->dance = static_cast<uint8_t>(read_count(r, 7));
  h->dance_serial = static_cast<uint8_t>(read_bits(r, 8));
}

// Rank 8 must carry division 0, and every other rank a nonzero division; both the message and
// score row readers enforce this.
bool payload_standing_valid(uint8_t rank, uint8_t division) { return rank == 8 ? division == 0 : division != 0; }

bool jump_sound_valid(uint8_t sound) { return sound <= 16 || sound == NET_NO_SOUND; }

bool strafe_key_valid(uint8_t key) { return key == 0 || key == 'W' || key == 'A' || key == 'S' || key == 'D'; }

// A name as nickname_clean leaves it, checked without building a string.
bool name_already_clean(const char* name) {
  const size_t n = std::strlen(name);
  if (n == 0) return true;
  if (name[0] == ' ' || name[n - 1] == ' ') return false;
  for (size_t i = 0; i < n; ++i) {
    if (!nickname_char_allowed(static_cast<unsigned char>(name[i]))) return false;
    if (i > 0 && name[i] == ' ' && name[i - 1] == ' ') return false;
  }
  return true;
}

uint32_t clamped_strafe_count(int32_t count) {
  // A negative count sends 0, and one over JUMP_MAX_STRAFES sends the maximum, so the strafe loop
  // never indexes past the array.
  return count < 0 ? 0u : (count > JUMP_MAX_STRAFES ? JUMP_MAX_STRAFES : static_cast<uint32_t>(count));
}

void write_jump(BitWriter& w, const JumpResult& j, bool with_strafes) {
  write_count(w, j.type, 14);
  for (const uint8_t flag : {j.ladder, j.up, j.drop, j.sideways, j.backwards, j.bugged, j.wall, j.shown}) {
    write_bool(w, flag != 0);
  }
  for (const float f : {j.distance, j.prestrafe, j.chain_speed, j.max_speed, j.last_speed, j.max_height, j.gain_total,
                        j.block, j.edge, j.land_edge}) {
    write_f32(w, f);
  }
  for (const int32_t v : {j.ground_ticks, j.duck_count, j.air_ticks, j.sync}) write_bits(w, static_cast<uint32_t>(v), 32);
  write_vec(w, j.takeoff);
  write_vec(w, j.landing);
  const uint32_t count = clamped_strafe_count(j.strafe_count);
  // The full strafe count is always sent, but the strafe records themselves only when with_strafes
  // is set. Jump calls in the tail send the count alone to save space.
  const uint32_t sent = with_strafes ? count : 0;
  write_count(w, count, JUMP_MAX_STRAFES);
  write_count(w, sent, JUMP_MAX_STRAFES);
  for (uint32_t i = 0; i < sent; ++i) {
    const JumpStrafe& s = j.strafes[i];
    write_bits(w, s.key, 8);
    write_bits(w, static_cast<uint32_t>(s.ticks), 32);
    write_bits(w, static_cast<uint32_t>(s.good_ticks), 32);
    write_bits(w, static_cast<uint32_t>(s.bad_ticks), 32);
    write_f32(w, s.gain);
    write_f32(w, s.loss);
    write_f32(w, s.end_speed);
  }
}

void read_jump(BitReader& r, JumpResult* j) {
  j->type = static_cast<uint8_t>(read_count(r, 14));
  for (uint8_t* flag : {&j->ladder, &j->up, &j->drop, &j->sideways, &j->backwards, &j->bugged, &j->wall, &j->shown}) {
    *flag = read_bool(r) ? 1 : 0;
  }
  for (float* f : {&j->distance, &j->prestrafe, &j->chain_speed, &j->max_speed, &j->last_speed, &j->max_height,
                   &j->gain_total, &j->block, &j->edge, &j->land_edge}) {
    *f = read_f32(r);
  }
  for (int32_t* v : {&j->ground_ticks, &j->duck_count, &j->air_ticks, &j->sync}) {
    *v = static_cast<int32_t>(read_bits(r, 32));
  }
  j->takeoff = read_vec(r);
  j->landing = read_vec(r);
  // strafe_count keeps the count the sender reported even when no strafes follow; only the second
  // count decides how many records are read.
  j->strafe_count = static_cast<int32_t>(read_count(r, JUMP_MAX_STRAFES));
  const uint32_t sent = read_count(r, JUMP_MAX_STRAFES);
  for (uint32_t i = 0; i < sent && !r.overflow; ++i) {
    JumpStrafe& s = j->strafes[i];
    s.key = static_cast<uint8_t>(read_bits(r, 8));
    s.ticks = static_cast<int32_t>(read_bits(r, 32));
    s.good_ticks = static_cast<int32_t>(read_bits(r, 32));
    s.bad_ticks = static_cast<int32_t>(read_bits(r, 32));
    s.gain = read_f32(r);
    s.loss = read_f32(r);
    s.end_speed = read_f32(r);
    // A strafe key other than 0, W, A, S or D marks the whole packet bad.
    if (!strafe_key_valid(s.key)) r.overflow = true;
  }
}

void write_message(BitWriter& w, const NetMessage& m) {
  write_bits(w, m.seq, 16);
  write_count(w, m.kind, 3);
  if (m.kind == NET_MESSAGE_TEXT) {
    write_count(w, m.text_kind, 2);
    write_name(w, m.text, NET_MESSAGE_TEXT_MAX);
  } else if (m.kind == NET_MESSAGE_JUMP) {
    write_bool(w, m.has_jump);
    if (m.has_jump) {
      write_jump(w, m.jump, true);
      write_count(w, m.jump_tier, 3);
      write_bits(w, m.jump_sound, 8);
      write_bool(w, m.has_jump_sound);
    }
    write_bool(w, m.has_takeoff);
    if (m.has_takeoff) {
      write_count(w, m.takeoff_kind, 8);
      write_bits(w, m.takeoff_tick, 32);
      write_count(w, m.takeoff_detail, 4);
      for (const float v : m.takeoff_values) write_f32(w, v);
    }
  } else {
    write_count(w, m.ranked_tag, 127);
    write_bits(w, m.qrp_before, 32);
    write_bits(w, m.qrp_after, 32);
    write_count(w, m.odds_x100, 180);
    write_count(w, m.score_x100, 150);
    write_count(w, m.catch_up_x100, 400);
    write_count(w, m.rank, 8);
    write_count(w, m.division, 3);
  }
}

void read_message(BitReader& r, NetMessage* m) {
  m->seq = static_cast<uint16_t>(read_bits(r, 16));
  m->kind = static_cast<uint8_t>(read_count(r, 3));
  if (m->kind == NET_MESSAGE_TEXT) {
    m->text_kind = static_cast<uint8_t>(read_count(r, 2));
    read_text(r, m->text, sizeof m->text, NET_MESSAGE_TEXT_MAX);
  } else if (m->kind == NET_MESSAGE_JUMP) {
    m->has_jump = read_bool(r);
    if (m->has_jump) {
      read_jump(r, &m->jump);
      m->jump_tier = static_cast<uint8_t>(read_count(r, 3));
      m->jump_sound = static_cast<uint8_t>(read_bits(r, 8));
      m->has_jump_sound = read_bool(r);
      // A jump sound above 16 other than NET_NO_SOUND marks the packet bad.
      if (!jump_sound_valid(m->jump_sound)) r.overflow = true;
    }
    m->has_takeoff = read_bool(r);
    if (m->has_takeoff) {
      m->takeoff_kind = static_cast<uint8_t>(read_count(r, 8));
      m->takeoff_tick = read_bits(r, 32);
      m->takeoff_detail = static_cast<uint8_t>(read_count(r, 4));
      for (float& v : m->takeoff_values) v = read_f32(r);
    }
  } else if (m->kind == NET_MESSAGE_RANKED) {
    m->ranked_tag = static_cast<uint8_t>(read_count(r, 127));
    m->qrp_before = read_bits(r, 32);
    m->qrp_after = read_bits(r, 32);
    m->odds_x100 = static_cast<uint8_t>(read_count(r, 180));
    m->score_x100 = static_cast<uint8_t>(read_count(r, 150));
    m->catch_up_x100 = static_cast<uint16_t>(read_count(r, 400));
    m->rank = static_cast<uint8_t>(read_count(r, 8));
    m->division = static_cast<uint8_t>(read_count(r, 3));
    if (!payload_standing_valid(m->rank, m->division)) r.overflow = true;
  } else {
    r.overflow = true;
  }
}

void write_chat(BitWriter& w, const NetChat& c) {
  write_bits(w, c.id, 32);
  write_bits(w, c.sender, 16);
  write_count(w, c.team, 2);
  write_bool(w, c.team_only);
  write_name(w, c.name, NET_NAME_MAX);
  write_name(w, c.text, NET_CHAT_TEXT_MAX);
}

void read_chat(BitReader& r, NetChat* c) {
  c->id = read_bits(r, 32);
  c->sender = static_cast<uint16_t>(read_bits(r, 16));
  c->team = static_cast<uint8_t>(read_count(r, 2));
  c->team_only = read_bool(r);
  read_text(r, c->name, sizeof c->name, NET_NAME_MAX);
  read_text(r, c->text, sizeof c->text, NET_CHAT_TEXT_MAX);
}

// A zero velocity costs one bit on the wire instead of 48.
bool velocity_present(const NetPlayer& p) { return p.velocity[0] != 0 || p.velocity[1] != 0 || p.velocity[2] != 0; }

bool death_present(uint8_t cause, uint8_t variant, uint8_t age) { return cause != 0 || variant != 0 || age != 0; }

void write_player(BitWriter& w, const NetPlayer& p) {
  write_bits(w, p.id, 16);
  write_count(w, p.team, 2);
  write_points(w, p.position);
  // Rounded to the nearest step the wire keeps; the top step wraps to 0.
  write_bits(w, static_cast<uint16_t>(p.yaw + 2) >> 2, 14);
  // Yaw keeps 14 of 16 bits and pitch 12: yaw 1001 goes out as (1003 >> 2) = 250 and comes back as
  // 1000, and pitch 1000 goes out as (1008 >> 4) = 63 and comes back as 1008.
  write_bits(w, static_cast<uint16_t>(p.pitch + 8) >> 4, 12);
  write_count(w, p.flags, 255);
  write_bits(w, p.water_level, 2);
  write_bool(w, velocity_present(p));
  if (velocity_present(p)) {
    for (const int16_t v : p.velocity) write_bits(w, static_cast<uint16_t>(v), 16);
  }
  // The eye height is sent only when the standard-eye flag is clear; the reader tests the same
  // flag, which arrives earlier in the record.
  if ((p.flags & NET_PLAYER_STANDARD_EYE) == 0) write_clamped(w, p.eye_height, EYE_BITS);
  write_bool(w, p.ride != 0);
  // Ride is sent only when nonzero, so the reader treats a present ride of 0 as malformed.
  if (p.ride != 0) write_bits(w, p.ride, 8);
  write_bits(w, p.looks, 8);
  write_count(w, p.selected_item, 7);
  if (p.flags & NET_PLAYER_ITEM_COUNTS) {
    for (const uint8_t c : p.item_counts) write_bits(w, c, 8);
  }
  // Full health costs one bit; any other value follows as a byte.
  write_bool(w, p.hp == HP_FULL);
  if (p.hp != HP_FULL) write_bits(w, p.hp, 8);
  const bool death = death_present(p.death_cause, p.death_variant, p.death_age);
  write_bool(w, death);
  if (death) {
    write_count(w, p.death_cause, 7);
    write_count(w, p.death_variant, 3);
    write_bits(w, p.death_age, 8);
  }
  write_bool(w, p.has_hands);
  if (p.has_hands) write_hands(w, p.hands);
  write_count(w, p.event_count, NET_PLAYER_EVENTS_MAX);
  // Stops at the array size as well as at event_count, while the count written is event_count
  // itself.
  for (size_t i = 0; i < p.event_count && i < p.events.size(); ++i) {
    write_count(w, p.events[i].age, 3);
    write_count(w, p.events[i].kind, 11);
    write_f32(w, p.events[i].value);
  }
}

void read_player(BitReader& r, NetPlayer* p) {
  p->id = static_cast<uint16_t>(read_bits(r, 16));
  p->team = static_cast<uint8_t>(read_count(r, 2));
  read_points(r, &p->position);
  p->yaw = static_cast<uint16_t>(read_bits(r, 14) << 2);
  p->pitch = static_cast<uint16_t>(read_bits(r, 12) << 4);
  p->flags = static_cast<uint8_t>(read_count(r, 255));
  p->water_level = static_cast<uint8_t>(read_bits(r, 2));
  if (read_bool(r)) {
    for (int16_t& v : p->velocity) v = static_cast<int16_t>(read_signed(r, 16));
  }
  if ((p->flags & NET_PLAYER_STANDARD_EYE) == 0) p->eye_height = static_cast<int16_t>(read_signed(r, EYE_BITS));
  if (read_bool(r)) {
    p->ride = static_cast<uint8_t>(read_bits(r, 8));
    // A presence bit followed by a zero byte could never come from write_player, so it marks the
    // packet bad.
    if (p->ride == 0) r.overflow = true;
  }
  p->looks = static_cast<uint8_t>(read_bits(r, 8));
  p->selected_item = static_cast<uint8_t>(read_count(r, 7));
  if (p->flags & NET_PLAYER_ITEM_COUNTS) {
    for (uint8_t& c : p->item_counts) c = static_cast<uint8_t>(read_bits(r, 8));
  }
  p->hp = read_bool(r) ? HP_FULL : static_cast<uint8_t>(read_bits(r, 8));
  if (read_bool(r)) {
    p->death_cause = static_cast<uint8_t>(read_count(r, 7));
    p->death_variant = static_cast<uint8_t>(read_count(r, 3));
    p->death_age = static_cast<uint8_t>(read_bits(r, 8));
  }
  p->has_hands = read_bool(r);
  if (p->has_hands) read_hands(r, &p->hands);
  p->event_count = static_cast<uint8_t>(read_count(r, NET_PLAYER_EVENTS_MAX));
  for (size_t i = 0; i < p->event_count && !r.overflow; ++i) {
    p->events[i].age = static_cast<uint8_t>(read_count(r, 3));
    p->events[i].kind = static_cast<uint8_t>(read_count(r, 11));
    p->events[i].value = read_f32(r);
  }
}

void write_head(BitWriter& w, const DataHeader& header, const Snapshot& s) {
  write_bits(w, header.ack, 16);
  write_bits(w, header.ack_bits, 32);
  write_bits(w, s.server_tick, 32);
  write_bits(w, s.last_command_tick, 32);
  write_bits(w, s.player_id, 16);
  write_count(w, s.team, 2);
  write_bool(w, s.alive);
  write_bits(w, s.hp, 8);
  write_bits(w, s.freeze_ticks, 16);
  // slow_ticks and slow_on_landing are sent only when either is set.
  const bool slow = s.slow_ticks != 0 || s.slow_on_landing;
  write_bool(w, slow);
  if (slow) {
    write_bits(w, s.slow_ticks, 16);
    write_bool(w, s.slow_on_landing);
  }
  write_bits(w, s.spawn_age, 16);
  write_bool(w, s.sitting_out);
  write_bits(w, s.place_serial, 8);
  write_bits(w, s.place_yaw, 16);

  const MoveState& m = s.move;
  write_vec(w, m.origin);
  write_vec(w, m.velocity);
  write_vec(w, m.base_velocity);
  // Sent plus one so that -1, no ground entity, becomes 0 and the range -1 to 65534 fills the 16
  // bits.
  write_bits(w, static_cast<uint32_t>(m.ground_entity + 1), 16);
  write_bits(w, m.hull, 1);
  write_bool(w, m.ducked != 0);
  write_bool(w, m.ducking != 0);
  write_f32(w, m.duck_timer_ms);
  write_f32(w, m.view_height);
  write_bits(w, m.water_level, 2);
  write_bits(w, m.move_type, 2);
  write_bits(w, m.old_buttons, 16);
  for (const float f : {m.step_timer_ms, m.stamina_ms, m.swim_timer_ms, m.water_jump_ms, m.water_jump_dir.x,
                        m.water_jump_dir.y, m.water_jump_dir.z, m.fall_speed, m.pitch, m.yaw}) {
    write_f32(w, f);
  }
  write_bits(w, m.tick, 32);

  write_bits(w, s.acked_action_seq, 16);
  for (const uint8_t c : s.item_counts) write_bits(w, c, 8);
  write_count(w, s.selected_item, 7);
  write_count(w, s.previous_item, 7);
  write_bits(w, s.money, 16);
  write_hands(w, s.hands);
  write_bits(w, s.max_hp, 8);
  write_bits(w, s.breath_ticks, 16);
  write_count(w, s.death_cause, 7);
  write_count(w, s.death_variant, 3);
  write_bits(w, s.death_age, 8);
  write_stats(w, s.stats);

  write_count(w, s.message_count, NET_MESSAGES_MAX);
  for (size_t i = 0; i < s.message_count; ++i) write_message(w, s.messages[i]);
  write_count(w, s.chat_count, NET_CHAT_MAX);
  for (size_t i = 0; i < s.chat_count; ++i) write_chat(w, s.chat[i]);

  write_count(w, s.round_phase, 4);
  write_count(w, s.round_clock, PAYLOAD_ROUND_CLOCK_MAX);
  write_count(w, s.rounds_played, 127);
  write_count(w, s.group_wins[0], 127);
  write_count(w, s.group_wins[1], 127);
  write_count(w, s.team_names[0], 31);
  write_count(w, s.team_names[1], 31);
  write_bits(w, s.hunting_group, 1);
  write_count(w, s.round_result, 3);
  write_bool(w, s.sides_swapped);
  write_count(w, s.max_rounds, 127);
  write_count(w, s.win_limit, 127);
}

bool read_head(BitReader& r, DataHeader* header, Snapshot* s) {
  header->ack = static_cast<uint16_t>(read_bits(r, 16));
  header->ack_bits = read_bits(r, 32);
  s->server_tick = read_bits(r, 32);
  s->last_command_tick = read_bits(r, 32);
  s->player_id = static_cast<uint16_t>(read_bits(r, 16));
  s->team = static_cast<uint8_t>(read_count(r, 2));
  s->alive = read_bool(r);
  s->hp = static_cast<uint8_t>(read_bits(r, 8));
  s->freeze_ticks = static_cast<uint16_t>(read_bits(r, 16));
  if (read_bool(r)) {
    s->slow_ticks = static_cast<uint16_t>(read_bits(r, 16));
    s->slow_on_landing = read_bool(r);
  }
  s->spawn_age = static_cast<uint16_t>(read_bits(r, 16));
  s->sitting_out = read_bool(r);
  s->place_serial = static_cast<uint8_t>(read_bits(r, 8));
  s->place_yaw = static_cast<uint16_t>(read_bits(r, 16));

  MoveState& m = s->move;
  m.origin = read_vec(r);
  m.velocity = read_vec(r);
  m.base_velocity = read_vec(r);
  m.ground_entity = static_cast<int32_t>(read_bits(r, 16)) - 1;
  m.hull = static_cast<uint8_t>(read_bits(r, 1));
  m.ducked = read_bool(r) ? 1 : 0;
  m.ducking = read_bool(r) ? 1 : 0;
  m.duck_timer_ms = read_f32(r);
  m.view_height = read_f32(r);
  m.water_level = static_cast<uint8_t>(read_bits(r, 2));
  m.move_type = static_cast<uint8_t>(read_bits(r, 2));
  // Two bits can hold 3, but 3 is refused as a move type.
  if (m.move_type == 3) r.overflow = true;
  m.old_buttons = static_cast<uint16_t>(read_bits(r, 16));
  for (float* f : {&m.step_timer_ms, &m.stamina_ms, &m.swim_timer_ms, &m.water_jump_ms, &m.water_jump_dir.x,
                   &m.water_jump_dir.y, &m.water_jump_dir.z, &m.fall_speed, &m.pitch, &m.yaw}) {
    *f = read_f32(r);
  }
  m.tick = read_bits(r, 32);

  s->acked_action_seq = static_cast<uint16_t>(read_bits(r, 16));
  for (uint8_t& c : s->item_counts) c = static_cast<uint8_t>(read_bits(r, 8));
  s->selected_item = static_cast<uint8_t>(read_count(r, 7));
  s->previous_item = static_cast<uint8_t>(read_count(r, 7));
  s->money = static_cast<uint16_t>(read_bits(r, 16));
  read_hands(r, &s->hands);
  s->max_hp = static_cast<uint8_t>(read_bits(r, 8));
  s->breath_ticks = static_cast<uint16_t>(read_bits(r, 16));
  s->death_cause = static_cast<uint8_t>(read_count(r, 7));
  s->death_variant = static_cast<uint8_t>(read_count(r, 3));
  s->death_age = static_cast<uint8_t>(read_bits(r, 8));
  read_stats(r, &s->stats);

  s->message_count = static_cast<uint8_t>(read_count(r, NET_MESSAGES_MAX));
  for (size_t i = 0; i < s->message_count && !r.overflow; ++i) {
    read_message(r, &s->messages[i]);
    // Message sequence numbers must run consecutively, with wrap at 65535 back to 0, or the packet
    // is refused.
    if (i > 0 && s->messages[i].seq != static_cast<uint16_t>(s->messages[i - 1].seq + 1)) r.overflow = true;
  }
  s->chat_count = static_cast<uint8_t>(read_count(r, NET_CHAT_MAX));
  for (size_t i = 0; i < s->chat_count && !r.overflow; ++i) {
    read_chat(r, &s->chat[i]);
    // Chat ids must strictly increase through the list, so a repeated or out-of-order id is
    // refused.
    if (i > 0 && s->chat[i].id <= s->chat[i - 1].id) r.overflow = true;
  }

  s->round_phase = static_cast<uint8_t>(read_count(r, 4));
  s->round_clock = read_count(r, PAYLOAD_ROUND_CLOCK_MAX);
  s->rounds_played = static_cast<uint8_t>(read_count(r, 127));
  s->group_wins[0] = static_cast<uint8_t>(read_count(r, 127));
  s->group_wins[1] = static_cast<uint8_t>(read_count(r, 127));
  s->team_names[0] = static_cast<uint8_t>(read_count(r, 31));
  s->team_names[1] = static_cast<uint8_t>(read_count(r, 31));
  s->hunting_group = static_cast<uint8_t>(read_bits(r, 1));
  s->round_result = static_cast<uint8_t>(read_count(r, 3));
  s->sides_swapped = read_bool(r);
  s->max_rounds = static_cast<uint8_t>(read_count(r, 127));
  s->win_limit = static_cast<uint8_t>(read_count(r, 127));
  return !r.overflow;
}

void write_tail(BitWriter& w, const Snapshot& s) {
  write_count(w, s.score_count, NET_SCORES_MAX);
  for (size_t i = 0; i < s.score_count; ++i) {
    const NetScoreRow& row = s.scores[i];
    write_bits(w, row.id, 16);
    write_name(w, row.name, NET_NAME_MAX);
    write_stats(w, row.stats);
    write_count(w, row.team, 2);
    write_bits(w, row.alive ? 1 : 0, 1);
    // A rank above 8 means unranked and sends only the presence bit. The reader checks rank and
    // division only when the bit is set.
    const bool ranked = row.rank <= 8;
    write_bool(w, ranked);
    if (ranked) {
      write_count(w, row.rank, 8);
      write_count(w, row.division, 3);
    }
  }
  write_count(w, s.bomb_count, NET_BOMBS_MAX);
  for (size_t i = 0; i < s.bomb_count; ++i) {
    const NetSmokeBomb& b = s.bombs[i];
    write_points(w, b.position);
    write_points(w, b.velocity);
    write_bool(w, b.resting);
    write_clamped(w, b.fuse_offset, OFFSET_BITS);
  }
  write_count(w, s.cloud_count, NET_CLOUDS_MAX);
  for (size_t i = 0; i < s.cloud_count; ++i) {
    const NetSmokeCloud& c = s.clouds[i];
    write_points(w, c.centre);
    write_bits(w, c.radius, 16);
    for (const int32_t t : {c.start_offset, c.spread_end_offset, c.fade_start_offset, c.fade_end_offset}) {
      write_clamped(w, t, OFFSET_BITS);
    }
  }
  write_count(w, s.firework_count, NET_FIREWORKS_MAX);
  for (size_t i = 0; i < s.firework_count; ++i) {
    const NetFirework& f = s.fireworks[i];
    write_points(w, f.launch);
    write_points(w, f.burst);
    for (const int32_t t : {f.launch_offset, f.burst_offset, f.end_offset}) write_clamped(w, t, OFFSET_BITS);
    write_bits(w, f.launcher, 32);
  }
  write_count(w, s.hit_mark_count, NET_HIT_MARKS_MAX);
  for (size_t i = 0; i < s.hit_mark_count; ++i) {
    const NetHitMark& h = s.hit_marks[i];
    write_bits(w, h.serial, 32);
    write_points(w, h.position);
    write_f32(w, h.direction[0]);
    write_f32(w, h.direction[1]);
    write_f32(w, h.mark_value);
    write_clamped(w, h.bottom, POSITION_BITS);
    write_clamped(w, h.tick_offset, OFFSET_BITS);
    write_bits(w, h.target, 32);
  }
  write_count(w, s.death_count, NET_DEATHS_MAX);
  for (size_t i = 0; i < s.death_count; ++i) {
    const NetDeath& d = s.deaths[i];
    write_bits(w, d.serial, 32);
    write_clamped(w, d.tick_offset, OFFSET_BITS);
    write_count(w, d.cause, 7);
    write_bits(w, d.killer, 16);
    write_bits(w, d.victim, 16);
    write_count(w, d.killer_team, 2);
    write_count(w, d.victim_team, 2);
    write_name(w, d.killer_name, NET_NAME_MAX);
    write_name(w, d.victim_name, NET_NAME_MAX);
    write_count(w, d.streak_sound, 15);
    write_bits(w, d.streak, 16);
  }
  write_count(w, s.survivor_count, NET_SURVIVORS_MAX);
  // survive_id and survive_streak travel only with at least one survivor, and the reader skips
  // them on a zero count.
  if (s.survivor_count > 0) {
    write_bits(w, s.survive_id, 32);
    for (size_t i = 0; i < s.survivor_count; ++i) {
      write_bits(w, s.survivors[i].id, 16);
      write_name(w, s.survivors[i].name, NET_NAME_MAX);
      write_bits(w, s.survivors[i].count, 16);
    }
    write_bits(w, s.survive_streak, 8);
  }
  write_count(w, s.jump_call_count, NET_JUMP_CALLS_MAX);
  for (size_t i = 0; i < s.jump_call_count; ++i) {
    const NetJumpCall& c = s.jump_calls[i];
    write_bits(w, c.player_id, 16);
    write_clamped(w, c.tick_offset, OFFSET_BITS);
    write_bits(w, c.jump_sound, 8);
    write_bool(w, c.has_jump_sound);
    write_count(w, c.jump_tier, 3);
    write_jump(w, c.jump, false);
  }
  write_count(w, s.sound_count, NET_SOUNDS_MAX);
  for (size_t i = 0; i < s.sound_count; ++i) {
    const NetSound& snd = s.sounds[i];
    write_count(w, snd.age, 3);
    write_count(w, snd.kind, 15);
    write_bits(w, snd.source, 8);
    // Only sound kinds 6, 10 and 11 carry the voice byte; net_heard_voiced decides this on both
    // sides.
    if (net_heard_voiced(snd.kind)) write_bits(w, snd.voice, 8);
    for (const int16_t v : snd.origin) write_bits(w, static_cast<uint16_t>(v), 16);
  }
}

void read_tail(BitReader& r, Snapshot* s) {
  s->score_count = static_cast<uint8_t>(read_count(r, NET_SCORES_MAX));
  for (size_t i = 0; i < s->score_count && !r.overflow; ++i) {
    NetScoreRow& row = s->scores[i];
    row.id = static_cast<uint16_t>(read_bits(r, 16));
    read_text(r, row.name, sizeof row.name, NET_NAME_MAX);
    read_stats(r, &row.stats);
    row.team = static_cast<uint8_t>(read_count(r, 2));
    row.alive = read_bits(r, 1) != 0;
    if (read_bool(r)) {
      row.rank = static_cast<uint8_t>(read_count(r, 8));
      row.division = static_cast<uint8_t>(read_count(r, 3));
      if (!payload_standing_valid(row.rank, row.division)) r.overflow = true;
    }
    // Score names must already be in the form nickname_clean would leave, so a name that would
    // change when cleaned is refused.
    if (!name_already_clean(row.name)) r.overflow = true;
  }
  s->bomb_count = static_cast<uint8_t>(read_count(r, NET_BOMBS_MAX));
  for (size_t i = 0; i < s->bomb_count && !r.overflow; ++i) {
    NetSmokeBomb& b = s->bombs[i];
    read_points(r, &b.position);
    read_points(r, &b.velocity);
    b.resting = read_bool(r);
    b.fuse_offset = read_signed(r, OFFSET_BITS);
  }
  s->cloud_count = static_cast<uint8_t>(read_count(r, NET_CLOUDS_MAX));
  for (size_t i = 0; i < s->cloud_count && !r.overflow; ++i) {
    NetSmokeCloud& c = s->clouds[i];
    read_points(r, &c.centre);
    c.radius = static_cast<uint16_t>(read_bits(r, 16));
    for (int32_t* t : {&c.start_offset, &c.spread_end_offset, &c.fade_start_offset, &c.fade_end_offset}) {
      *t = read_signed(r, OFFSET_BITS);
    }
  }
  s->firework_count = static_cast<uint8_t>(read_count(r, NET_FIREWORKS_MAX));
  for (size_t i = 0; i < s->firework_count && !r.overflow; ++i) {
    NetFirework& f = s->fireworks[i];
    read_points(r, &f.launch);
    read_points(r, &f.burst);
    for (int32_t* t : {&f.launch_offset, &f.burst_offset, &f.end_offset}) *t = read_signed(r, OFFSET_BITS);
    f.launcher = read_bits(r, 32);
  }
  s->hit_mark_count = static_cast<uint8_t>(read_count(r, NET_HIT_MARKS_MAX));
  for (size_t i = 0; i < s->hit_mark_count && !r.overflow; ++i) {
    NetHitMark& h = s->hit_marks[i];
    h.serial = read_bits(r, 32);
    read_points(r, &h.position);
    h.direction[0] = read_f32(r);
    h.direction[1] = read_f32(r);
    h.mark_value = read_f32(r);
    h.bottom = read_signed(r, POSITION_BITS);
    h.tick_offset = read_signed(r, OFFSET_BITS);
    h.target = read_bits(r, 32);
  }
  s->death_count = static_cast<uint8_t>(read_count(r, NET_DEATHS_MAX));
  for (size_t i = 0; i < s->death_count && !r.overflow; ++i) {
    NetDeath& d = s->deaths[i];
    d.serial = read_bits(r, 32);
    d.tick_offset = read_signed(r, OFFSET_BITS);
    d.cause = static_cast<uint8_t>(read_count(r, 7));
    d.killer = static_cast<uint16_t>(read_bits(r, 16));
    d.victim = static_cast<uint16_t>(read_bits(r, 16));
    d.killer_team = static_cast<uint8_t>(read_count(r, 2));
    d.victim_team = static_cast<uint8_t>(read_count(r, 2));
    read_text(r, d.killer_name, sizeof d.killer_name, NET_NAME_MAX);
    read_text(r, d.victim_name, sizeof d.victim_name, NET_NAME_MAX);
    d.streak_sound = static_cast<uint8_t>(read_count(r, 15));
    d.streak = static_cast<uint16_t>(read_bits(r, 16));
  }
  s->survivor_count = static_cast<uint8_t>(read_count(r, NET_SURVIVORS_MAX));
  if (s->survivor_count > 0 && !r.overflow) {
    s->survive_id = read_bits(r, 32);
    for (size_t i = 0; i < s->survivor_count && !r.overflow; ++i) {
      s->survivors[i].id = static_cast<uint16_t>(read_bits(r, 16));
      read_text(r, s->survivors[i].name, sizeof s->survivors[i].name, NET_NAME_MAX);
      s->survivors[i].count = static_cast<uint16_t>(read_bits(r, 16));
    }
    s->survive_streak = static_cast<uint8_t>(read_bits(r, 8));
  }
  s->jump_call_count = static_cast<uint8_t>(read_count(r, NET_JUMP_CALLS_MAX));
  for (size_t i = 0; i < s->jump_call_count && !r.overflow; ++i) {
    NetJumpCall& c = s->jump_calls[i];
    c.player_id = static_cast<uint16_t>(read_bits(r, 16));
    c.tick_offset = read_signed(r, OFFSET_BITS);
    c.jump_sound = static_cast<uint8_t>(read_bits(r, 8));
    c.has_jump_sound = read_bool(r);
    c.jump_tier = static_cast<uint8_t>(read_count(r, 3));
    read_jump(r, &c.jump);
    if (!jump_sound_valid(c.jump_sound)) r.overflow = true;
  }
  s->sound_count = static_cast<uint8_t>(read_count(r, NET_SOUNDS_MAX));
  for (size_t i = 0; i < s->sound_count && !r.overflow; ++i) {
    NetSound& snd = s->sounds[i];
    snd.age = static_cast<uint8_t>(read_count(r, 3));
    snd.kind = static_cast<uint8_t>(read_count(r, 15));
    snd.source = static_cast<uint8_t>(read_bits(r, 8));
    if (net_heard_voiced(snd.kind)) snd.voice = static_cast<uint8_t>(read_bits(r, 8));
    for (int16_t& v : snd.origin) v = static_cast<int16_t>(read_signed(r, 16));
  }
}

// Every list count is checked against the same maximum write_count is given, so the write loops
// stay inside the snapshot's arrays and the reader will accept the counts.
bool counts_fit(const Snapshot& s) {
  if (s.player_count > NET_PLAYERS_MAX || s.score_count > NET_SCORES_MAX || s.message_count > NET_MESSAGES_MAX ||
      s.chat_count > NET_CHAT_MAX || s.bomb_count > NET_BOMBS_MAX || s.cloud_count > NET_CLOUDS_MAX ||
      s.firework_count > NET_FIREWORKS_MAX || s.hit_mark_count > NET_HIT_MARKS_MAX || s.death_count > NET_DEATHS_MAX ||
      s.survivor_count > NET_SURVIVORS_MAX || s.jump_call_count > NET_JUMP_CALLS_MAX ||
      s.sound_count > NET_SOUNDS_MAX) {
    return false;
  }
  for (size_t i = 0; i < s.player_count; ++i) {
    if (s.players[i].event_count > NET_PLAYER_EVENTS_MAX) return false;
  }
  for (size_t i = 0; i < s.message_count; ++i) {
    // Kinds outside the text-to-ranked range are refused here because write_message would write
    // them as ranked and the reader would then reject them.
    if (s.messages[i].kind < NET_MESSAGE_TEXT || s.messages[i].kind > NET_MESSAGE_RANKED) return false;
  }
  // -1..65534: the wire holds the ground entity plus one in 16 bits.
  return s.move.ground_entity >= -1 && s.move.ground_entity <= 65534;
}

size_t write_payload(uint8_t* buffer, size_t size, const DataHeader& header, const Snapshot& s, bool fitted,
                     int min_players, int* players_written) {
  // Cleared first, so every failure path reports zero players.
  if (players_written != nullptr) *players_written = 0;
  if (buffer == nullptr || !counts_fit(s)) return 0;
  BitWriter w = bit_writer(buffer, size);
  write_head(w, header, s);
  // The head is required whole; a buffer too small even for it fails before any player is tried.
  if (w.overflow) return 0;
  int written = 0;
  if (!fitted) {
    write_count(w, s.player_count, NET_PLAYERS_MAX);
    for (size_t i = 0; i < s.player_count; ++i) write_player(w, s.players[i]);
    written = s.player_count;
  } else {
    // The tail goes in whole after the players: learn its size first.
    uint8_t scratch[DATA_PAYLOAD_MAX];
    // The tail is written to scratch only to learn its size in bits; it is written again into the
    // real buffer after the players.
    BitWriter tail = bit_writer(scratch, size < sizeof scratch ? size : sizeof scratch);
    write_tail(tail, s);
    if (tail.overflow) return 0;
    const uint64_t budget = static_cast<uint64_t>(size) * 8;
    const uint64_t count_at = w.bit_pos;
    // count_at marks where the player count sits. A placeholder is written now and patched by
    // write_count_at once the number that fit is known.
    write_count(w, s.player_count, NET_PLAYERS_MAX);
    if (w.overflow) return 0;
    for (size_t i = 0; i < s.player_count; ++i) {
      const uint64_t before = w.bit_pos;
      write_player(w, s.players[i]);
      // A player that overflows the buffer, or leaves too little room for the tail, is rewound
      // out. With a 1200-byte buffer, a 300-byte head and a 200-byte tail, players share the 700
      // bytes left less the count bits, and the first one that would cross that line ends the
      // list.
      if (w.overflow || w.bit_pos + tail.bit_pos > budget) {
        bit_writer_rewind(w, before);
        break;
      }
      ++written;
    }
    // Asking for more players than the snapshot holds only requires all of them. With 5 players
    // and min_players 8, needed is 5.
    const int needed = s.player_count < min_players ? s.player_count : min_players;
    if (written < needed) return 0;
    write_count_at(w, count_at, static_cast<uint32_t>(written), NET_PLAYERS_MAX);
  }
  write_tail(w, s);
  if (w.overflow) return 0;
  if (players_written != nullptr) *players_written = written;
  return bytes_written(w);
}

size_t write_data(uint8_t* buffer, size_t size, const DataHeader& header, const Snapshot& s, bool fitted,
                  int min_players, const uint8_t* server_key, int* players_written) {
  if (players_written != nullptr) *players_written = 0;
  // The payload goes at the offset and within the room data_payload_room and data_payload_offset
  // give for the sequence; a room of 0 means the packet cannot be built.
  const size_t room = data_payload_room(size, header.sequence);
  if (buffer == nullptr || room == 0) return 0;
  const size_t offset = data_payload_offset(header.sequence);
  int written = 0;
  const size_t n = write_payload(buffer + offset, room, header, s, fitted, min_players, &written);
  if (n == 0) return 0;
  const size_t total = data_packet_seal(buffer, size, header.sequence, server_key, n);
  // players_written is set only when sealing also succeeded, so a count is never reported for a
  // packet that was not produced.
  if (total != 0 && players_written != nullptr) *players_written = written;
  return total;
}

}  // namespace

size_t write_server_payload(uint8_t* buffer, size_t size, const DataHeader& header, const Snapshot& snapshot) {
  return write_payload(buffer, size, header, snapshot, false, 0, nullptr);
}

size_t write_server_payload_fitted(uint8_t* buffer, size_t size, const DataHeader& header, const Snapshot& snapshot,
                                   int min_players, int* players_written) {
  return write_payload(buffer, size, header, snapshot, true, min_players, players_written);
}

bool read_server_payload(const uint8_t* bytes, size_t length, DataHeader* header, Snapshot* snapshot) {
  BitReader r = bit_reader(bytes, length);
  DataHeader h;
  // The sequence does not travel in the payload, so the caller's sequence is carried into the
  // result.
  h.sequence = header->sequence;
  if (!read_head(r, &h, snapshot)) return false;
  snapshot->player_count = static_cast<uint8_t>(read_count(r, NET_PLAYERS_MAX));
  for (size_t i = 0; i < snapshot->player_count && !r.overflow; ++i) read_player(r, &snapshot->players[i]);
  read_tail(r, snapshot);
  // Trailing bytes or any overflow rejects the packet, and the caller's header is written only
  // after the whole payload is accepted.
  if (!bit_reader_finished(r)) return false;
  *header = h;
  return true;
}

size_t write_server_data(uint8_t* buffer, size_t size, const DataHeader& header, const Snapshot& snapshot,
                         const uint8_t* server_key) {
  return write_data(buffer, size, header, snapshot, false, 0, server_key, nullptr);
}

size_t write_server_data_fitted(uint8_t* buffer, size_t size, const DataHeader& header, const Snapshot& snapshot,
                                int min_players, const uint8_t* server_key, int* players_written) {
  return write_data(buffer, size, header, snapshot, true, min_players, server_key, players_written);
}

bool read_server_data(const uint8_t* bytes, size_t length, const uint8_t* server_key, DataHeader* header,
                      Snapshot* snapshot) {
  uint8_t plain[DATA_PAYLOAD_MAX];
  size_t n = 0;
  uint64_t sequence = 0;
  // open_data yields the plain payload and the packet's sequence; the header gets that sequence
  // before the payload is parsed.
  if (!open_data(bytes, length, server_key, plain, &n, &sequence)) return false;
  DataHeader h;
  h.sequence = sequence;
  if (!read_server_payload(plain, n, &h, snapshot)) return false;
  *header = h;
  return true;
}

void net_message_set_jump(NetMessage& message, const JumpTickOutput& jump) {
  message.has_jump = jump.has_result != 0;
  message.jump = jump.result;
  message.jump_tier = jump.tier;
  message.jump_sound = jump.sound;
  message.has_jump_sound = jump.heard_by_all != 0;
  message.has_takeoff = jump.has_takeoff != 0;
  message.takeoff_kind = jump.takeoff_kind;
  message.takeoff_tick = static_cast<uint32_t>(jump.takeoff_ground_ticks);
  message.takeoff_detail = jump.takeoff_quality;
  // Three takeoff values in this order; net_message_jump reads them back by the same indices.
  message.takeoff_values = {jump.takeoff_landing_speed, jump.takeoff_prestrafe, jump.takeoff_edge};
}

JumpTickOutput net_message_jump(const NetMessage& message) {
  JumpTickOutput out;
  out.has_result = message.has_jump ? 1 : 0;
  out.result = message.jump;
  out.tier = message.jump_tier;
  out.sound = message.jump_sound;
  out.heard_by_all = message.has_jump_sound ? 1 : 0;
  out.has_takeoff = message.has_takeoff ? 1 : 0;
  out.takeoff_kind = message.takeoff_kind;
  out.takeoff_ground_ticks = static_cast<int32_t>(message.takeoff_tick);
  out.takeoff_quality = message.takeoff_detail;
  out.takeoff_landing_speed = message.takeoff_values[0];
  out.takeoff_prestrafe = message.takeoff_values[1];
  out.takeoff_edge = message.takeoff_values[2];
  return out;
}

int32_t net_quantize_position(float x) {
  // Positions travel in sixteenths: 10.03 becomes 160.48, which rounds to 160 and reads back as
  // 10.0. NaN gives 0, and the result is clamped to ±524287, so -524288 is never produced.
  const float v = x * 16.0f;
  if (std::isnan(v)) return 0;
  if (v >= static_cast<float>(POSITION_LIMIT)) return POSITION_LIMIT;
  if (v <= -static_cast<float>(POSITION_LIMIT)) return -POSITION_LIMIT;
  return static_cast<int32_t>(std::nearbyint(v));
}

float net_dequantize_position(int32_t q) { return static_cast<float>(q) / 16.0f; }

int16_t net_quantize_eye(float x) {
  // Eye heights travel in eighths, clamped to ±511 and with NaN sent as 0, so write_clamped's
  // 10-bit range is never exceeded.
  const float v = x * 8.0f;
  if (std::isnan(v)) return 0;
  if (v >= static_cast<float>(EYE_LIMIT)) return EYE_LIMIT;
  if (v <= -static_cast<float>(EYE_LIMIT)) return -EYE_LIMIT;
  return static_cast<int16_t>(std::nearbyint(v));
}

uint8_t net_ride_of(float amount) {
  if (std::isnan(amount) || amount < 0.0f) amount = 0.0f;
  if (amount > 1.0f) return 255;
  // 0 stays free for "not riding": an amount of 0 gives 1, 0.5 gives round(127) + 1 = 128, and 1
  // or more gives 255. net_ride_up maps 128 back to 127 / 254, which is 0.5.
  return static_cast<uint8_t>(std::round(amount * 254.0f) + 1.0f);
}

float net_ride_up(uint8_t ride) { return ride == 0 ? 0.0f : static_cast<float>(ride - 1) / 254.0f; }

bool net_heard_voiced(uint8_t kind) { return kind == 6 || kind == 10 || kind == 11; }

}  // namespace qm
