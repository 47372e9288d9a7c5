// Snapshots for the netcode tests and benchmarks: one with every list at its
// largest count and fields at their range edges, and a busy one of a given
// number of moving bodies.
#pragma once

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "net/snapshot.h"

namespace qm::test {

// Copies the text with snprintf, which writes at most size-1 characters and ends with a zero
// whenever size is above zero, so an over-long text is cut short instead of running past the
// buffer.
inline void set_text(char* out, size_t size, const char* text) { std::snprintf(out, size, "%s", text); }

// Takes the buffer's size from its array type, so callers pass only the destination and the text.
template <size_t N>
void set_text(char (&out)[N], const char* text) {
  set_text(out, N, text);
}

// Builds a jump whose fields sit at awkward values for the bitwise float compare: a negative zero,
// the largest float, the smallest subnormal, and extreme or negative integers.
inline JumpResult sample_jump(int strafes, float distance) {
  JumpResult j;
  j.type = JUMP_LADDER;
  j.ladder = 1;
  j.drop = 1;
  j.backwards = 1;
  j.shown = 1;
  j.distance = distance;
  j.prestrafe = 276.5f;
  // -0.0f equals 0.0f under == but not under the bitwise compare, so a round trip that loses the
  // sign shows up as a difference.
  j.chain_speed = -0.0f;
  j.ground_ticks = -1;
  j.duck_count = std::numeric_limits<int32_t>::max();
  j.max_speed = std::numeric_limits<float>::max();
  j.last_speed = std::numeric_limits<float>::denorm_min();
  j.max_height = 63.25f;
  j.air_ticks = 71;
  // The full count is kept even when it passes JUMP_MAX_STRAFES. The loop below fills only the
  // entries that fit, and the compare clamps the count the same way.
  j.strafe_count = strafes;
  // Picked by i % 5, so every fifth strafe gets key 0: strafe 0 is 'W', strafe 4 is 0, and strafe
  // 5 is 'W' again.
  const char keys[] = {'W', 'A', 'S', 'D', 0};
  for (int i = 0; i < JUMP_MAX_STRAFES && i < strafes; ++i) {
    JumpStrafe& s = j.strafes[i];
    s.key = static_cast<uint8_t>(keys[i % 5]);
    s.ticks = i;
    s.good_ticks = -i;
    // The values step with i, so a shuffled or dropped entry changes the result. For example,
    // strafe 3 gets ticks 3, good_ticks -3, gain 4.5 and loss -0.75.
    s.bad_ticks = std::numeric_limits<int32_t>::min() + i;
    s.gain = 1.5f * i;
    s.loss = -0.25f * i;
    s.end_speed = 300.0f + i;
  }
  j.sync = 100;
  j.gain_total = 12.5f;
  j.block = 240.0f;
  j.edge = -1.0f;
  j.land_edge = 3.75f;
  j.takeoff = {-8191.5f, 4096.0f, 0.03125f};
  j.landing = {-7951.0f, 4100.0f, -64.0f};
  return j;
}

// Every list full, fields at their edges; about 8 kB on the wire.
inline Snapshot snapshot_full() {
  Snapshot s;
  // Header counters take the largest value of their width: 0xFFFFFFFF, 0xFFFF or 255.
  s.server_tick = 0xFFFFFFFFu;
  s.last_command_tick = 0xFFFFFFF0u;
  s.player_id = 0xFFFF;
  s.team = 2;
  s.alive = true;
  s.hp = 255;
  s.freeze_ticks = 65535;
  s.slow_ticks = 65535;
  s.slow_on_landing = true;
  s.spawn_age = 0xFFFF;
  s.sitting_out = true;
  s.place_serial = 255;
  s.place_yaw = 65535;
  MoveState& m = s.move;
  // The origin mixes a negative zero into an otherwise extreme vector, and the velocity's 1e-40f
  // is a subnormal float.
  m.origin = {-8191.9375f, 8191.9375f, -0.0f};
  m.velocity = {std::numeric_limits<float>::max(), -std::numeric_limits<float>::max(), 1e-40f};
  m.base_velocity = {0.0f, 0.0f, -800.0f};
  m.ground_entity = 65534;
  m.hull = HULL_DUCK;
  m.ducked = 1;
  m.ducking = 1;
  m.duck_timer_ms = 1000.0f;
  m.view_height = 12.0f;
  m.water_level = 3;
  m.move_type = MOVE_TYPE_NOCLIP;
  m.old_buttons = 0xFFFF;
  m.step_timer_ms = 400.0f;
  m.stamina_ms = 1315.78f;
  m.swim_timer_ms = 1.0f;
  m.water_jump_ms = 2000.0f;
  m.water_jump_dir = {0.6f, -0.8f, 0.0f};
  m.fall_speed = 580.5f;
  m.pitch = -89.0f;
  m.yaw = 359.99f;
  m.tick = 0xFFFFFFFFu;
  s.acked_action_seq = 65535;
  s.item_counts = {255, 0, 1, 2, 3};
  s.selected_item = 7;
  s.previous_item = 7;
  s.money = 65535;
  s.hands = {7, 7, 255, 255, 255, 7, 255};
  s.max_hp = 255;
  s.breath_ticks = 65535;
  s.death_cause = 7;
  s.death_variant = 3;
  s.death_age = 255;
  s.stats = {65535, 65535, 65535, 65535, 65535, 0xFFFFFFFFu, 65535};

  // The messages cover the text, jump and ranked kinds, so each branch of the message compare is
  // reached.
  s.message_count = NET_MESSAGES_MAX;
  NetMessage* msg = s.messages.data();
  msg[0].seq = 65534;
  msg[0].kind = NET_MESSAGE_TEXT;
  msg[0].text_kind = 2;
  // The text is filled to its full length with one byte, and then its first two bytes are
  // replaced.
  std::memset(msg[0].text, 'T', NET_MESSAGE_TEXT_MAX);
  msg[0].text[0] = '\xC3';
  msg[0].text[1] = '\xA9';
  msg[1].seq = 65535;
  msg[1].kind = NET_MESSAGE_JUMP;
  msg[1].has_jump = true;
  msg[1].jump = sample_jump(40, 265.8125f);  // 40 strafes: 32 travel
  msg[1].jump_tier = 3;
  msg[1].jump_sound = 16;
  msg[1].has_jump_sound = true;
  msg[1].has_takeoff = true;
  msg[1].takeoff_kind = TAKEOFF_FALL;
  // -7 wraps to 0xFFFFFFF9 as an unsigned tick, which is near the top of its range.
  msg[1].takeoff_tick = static_cast<uint32_t>(-7);
  msg[1].takeoff_detail = FOG_VERY_BAD;
  msg[1].takeoff_values = {250.0f, 299.9f, -1.0f};
  msg[2].seq = 0;
  msg[2].kind = NET_MESSAGE_RANKED;
  msg[2].ranked_tag = 127;
  msg[2].qrp_before = 0xFFFFFFFFu;
  msg[2].qrp_after = 0;
  msg[2].odds_x100 = 180;
  msg[2].score_x100 = 150;
  msg[2].catch_up_x100 = 400;
  msg[2].rank = 8;
  msg[2].division = 0;
  msg[3].seq = 1;
  msg[3].kind = NET_MESSAGE_JUMP;
  msg[3].has_takeoff = true;  // a takeoff report without a finished jump
  msg[3].takeoff_tick = 3;
  msg[3].takeoff_detail = FOG_PERFECT;

  s.chat_count = NET_CHAT_MAX;
  const uint32_t chat_ids[] = {5, 6, 0xFFFFFFFFu};
  // Each line gets its own id from chat_ids and a name filled with one letter, 'a' plus its index.
  // The third line's sender is 0xFFFF.
  for (int i = 0; i < NET_CHAT_MAX; ++i) {
    NetChat& c = s.chat[i];
    c.id = chat_ids[i];
    c.sender = static_cast<uint16_t>(i == 2 ? 0xFFFF : i);
    c.team = static_cast<uint8_t>(i);
    c.team_only = i == 1;
    std::memset(c.name, 'a' + i, NET_NAME_MAX);
    std::memset(c.text, '~', NET_CHAT_TEXT_MAX);
    c.text[5] = '\xF0';
  }
  // The first line's text is then cut back to empty, so an empty text travels next to full ones.
  set_text(s.chat[0].text, "");

  s.round_phase = 4;
  s.round_clock = 1048575;
  s.rounds_played = 127;
  s.group_wins = {127, 0};
  s.team_names = {31, 0};
  s.hunting_group = 1;
  s.round_result = 3;
  s.sides_swapped = true;
  s.max_rounds = 127;
  s.win_limit = 0;

  s.player_count = NET_PLAYERS_MAX;
  for (int i = 0; i < NET_PLAYERS_MAX; ++i) {
    NetPlayer& p = s.players[i];
    // Body 63 gets id 0xFFFF and the others get multiples of 1000; body 5, for example, gets 5000.
    p.id = static_cast<uint16_t>(i == 63 ? 0xFFFF : i * 1000);
    p.team = static_cast<uint8_t>(i % 3);
    if (i == 0) {
      p.position = {524287, -524288, 0};
    } else {
      p.position = {i * 160 - 5000, -i * 33, i % 7 - 3};
    }
    // Yaw is kept a multiple of 4 and pitch a multiple of 16, wrapping at 16 bits. For body 20 the
    // yaw is 81680, which the mask turns into 16144.
    p.yaw = static_cast<uint16_t>((i * 1021 * 4) & 0xFFFC);
    p.pitch = static_cast<uint16_t>((i * 977 * 16) & 0xFFF0);
    // Flags vary per body, so the optional eye height and item counts are compared on some bodies
    // and skipped on others. Body 0 has every bit set, body 1 has none, and body 2 gets 74.
    p.flags = static_cast<uint8_t>(i == 0 ? 0xFF : (i == 1 ? 0 : (i * 37) & 0xFF));
    p.water_level = static_cast<uint8_t>(i % 4);
    // Only odd bodies are given a velocity; even ones keep the default.
    if (i % 2 == 1) p.velocity = {32767, -32768, static_cast<int16_t>(i)};
    p.eye_height = static_cast<int16_t>(i % 2 == 1 ? 511 : -512);
    p.ride = static_cast<uint8_t>(i == 1 ? 1 : (i == 2 ? 255 : (i % 3 == 0 ? 0 : 128)));
    p.looks = static_cast<uint8_t>(i * 5);
    p.selected_item = static_cast<uint8_t>(i % 8);
    p.item_counts = {static_cast<uint8_t>(i), 255, 0, 1, 2};
    p.hp = static_cast<uint8_t>(i == 3 ? 0 : (i == 4 ? 255 : (i % 2 == 1 ? 100 : 99)));
    // Bodies 0, 3, 6 and so on leave the death fields unset.
    if (i % 3 != 0) {
      p.death_cause = static_cast<uint8_t>(i % 8);
      p.death_variant = static_cast<uint8_t>(i % 4);
      p.death_age = static_cast<uint8_t>(i == 1 ? 255 : i);
    }
    // Bodies 1, 5, 9 and so on have no hands, so the compare leaves out the hands filled on the
    // next line for them.
    p.has_hands = i % 4 != 1;
    p.hands = {static_cast<uint8_t>(i % 8), static_cast<uint8_t>((i + 3) % 8), 255, static_cast<uint8_t>(i), 0, 3, 1};
    // event_count runs from 0 to 8 while every event slot is filled, so the slots past the count
    // hold data the compare must ignore; body 10, for example, lists one event.
    p.event_count = static_cast<uint8_t>(i % 9);
    for (int e = 0; e < NET_PLAYER_EVENTS_MAX; ++e) {
      p.events[e] = {static_cast<uint8_t>(e % 4), static_cast<uint8_t>((e + i) % 12), e * -0.5f};
    }
  }

  // The four names are a normal one, a long one, an empty one and one with blanks.
  s.score_count = NET_SCORES_MAX;
  const char* score_names[] = {"Ada Lovelace", "Abcdefghijklmnopqrstuvwxy", "", "X 1 Z"};
  const uint8_t ranks[][2] = {{255, 0}, {8, 0}, {0, 1}, {7, 3}};
  for (int i = 0; i < NET_SCORES_MAX; ++i) {
    NetScoreRow& row = s.scores[i];
    row.id = static_cast<uint16_t>(i == 0 ? 0xFFFF : i);
    set_text(row.name, score_names[i]);
    row.stats = {static_cast<uint16_t>(i), 1, 2, 3, 65535, 0xFFFFFFFFu - i, 7};
    row.team = static_cast<uint8_t>(i % 3);
    row.alive = i % 2 == 0;
    row.rank = ranks[i][0];
    row.division = ranks[i][1];
  }

  s.bomb_count = NET_BOMBS_MAX;
  for (int i = 0; i < NET_BOMBS_MAX; ++i) {
    NetSmokeBomb& b = s.bombs[i];
    // Bombs, clouds, fireworks, hit marks and deaths put their first entries at the ends of the
    // same spans: -524288 to 524287 for positions and -8388608 to 8388607 for offsets.
    b.position = {i == 0 ? -524288 : i, 524287, -i};
    b.velocity = {-524288, i * 100, 524287};
    b.resting = i % 2 == 0;
    b.fuse_offset = i == 0 ? -8388608 : (i == 1 ? 8388607 : -i);
  }
  s.cloud_count = NET_CLOUDS_MAX;
  for (int i = 0; i < NET_CLOUDS_MAX; ++i) {
    NetSmokeCloud& c = s.clouds[i];
    c.centre = {i, -i, 524287};
    c.radius = static_cast<uint16_t>(i == 0 ? 65535 : i * 10);
    c.start_offset = -8388608;
    c.spread_end_offset = -i;
    c.fade_start_offset = i;
    c.fade_end_offset = 8388607;
  }
  s.firework_count = NET_FIREWORKS_MAX;
  for (int i = 0; i < NET_FIREWORKS_MAX; ++i) {
    NetFirework& f = s.fireworks[i];
    f.launch = {i, 0, -524288};
    f.burst = {524287, i, 100};
    f.launch_offset = -300;
    f.burst_offset = 0;
    f.end_offset = 8388607;
    f.launcher = i == 0 ? 0xFFFFFFFFu : static_cast<uint32_t>(i);
  }
  s.hit_mark_count = NET_HIT_MARKS_MAX;
  for (int i = 0; i < NET_HIT_MARKS_MAX; ++i) {
    NetHitMark& h = s.hit_marks[i];
    h.serial = 0xFFFFFFFFu - i;
    h.position = {i, i, -524288};
    h.direction = {0.70710677f, -0.70710677f};
    h.mark_value = 35.0f;
    h.bottom = -524288;
    h.tick_offset = -8388608;
    h.target = static_cast<uint32_t>(i);
  }
  s.death_count = NET_DEATHS_MAX;
  for (int i = 0; i < NET_DEATHS_MAX; ++i) {
    NetDeath& d = s.deaths[i];
    d.serial = static_cast<uint32_t>(i);
    d.tick_offset = -i * 100;
    d.cause = static_cast<uint8_t>(7 - i % 8);
    // Even deaths have no killer (NET_NO_PLAYER) and an empty victim name, yet a killer name
    // filled to its full length.
    d.killer = static_cast<uint16_t>(i % 2 == 0 ? NET_NO_PLAYER : i);
    d.victim = static_cast<uint16_t>(i + 1);
    d.killer_team = 2;
    d.victim_team = static_cast<uint8_t>(i % 3);
    std::memset(d.killer_name, 'K', NET_NAME_MAX);
    set_text(d.victim_name, i % 2 == 0 ? "" : "Victim");
    d.streak_sound = 15;
    d.streak = 65535;
  }
  s.survive_id = 0xFFFFFFFFu;
  s.survivor_count = NET_SURVIVORS_MAX;
  for (int i = 0; i < NET_SURVIVORS_MAX; ++i) {
    s.survivors[i].id = static_cast<uint16_t>(0xFFFF - i);
    // Each survivor's name fills one byte fewer than the one before: survivor 0 fills NET_NAME_MAX
    // bytes and survivor 2 fills NET_NAME_MAX - 2.
    std::memset(s.survivors[i].name, 'S', NET_NAME_MAX - i);
    s.survivors[i].count = 65535;
  }
  s.survive_streak = 255;
  s.jump_call_count = NET_JUMP_CALLS_MAX;
  const uint8_t call_sounds[] = {255, 16, 0, 7};
  for (int i = 0; i < NET_JUMP_CALLS_MAX; ++i) {
    NetJumpCall& c = s.jump_calls[i];
    c.player_id = static_cast<uint16_t>(i == 0 ? 0xFFFF : i);
    c.tick_offset = i == 0 ? -8388608 : -i;
    c.jump_sound = call_sounds[i];
    // Only odd calls flag a jump sound, while every call carries a sound value, including 255 on
    // the first.
    c.has_jump_sound = i % 2 == 1;
    c.jump_tier = 3;
    c.jump = sample_jump(5 + i, 250.0f + i);  // strafes do not travel here, the count does
  }
  s.sound_count = NET_SOUNDS_MAX;
  for (int i = 0; i < NET_SOUNDS_MAX; ++i) {
    NetSound& snd = s.sounds[i];
    snd.age = static_cast<uint8_t>(i % 4);
    snd.kind = static_cast<uint8_t>(i);
    snd.source = static_cast<uint8_t>(255 - i);
    // The kind equals the index, so net_heard_voiced decides per sound whether the voice is
    // compared. Sound 6 carries a voice of 255.
    snd.voice = static_cast<uint8_t>(i == 6 ? 255 : i + 100);
    snd.origin = {32767, -32768, static_cast<int16_t>(i)};
  }
  return s;
}

// A busy tick: the given number of moving bodies with hands and events, and
// a modest tail.
inline Snapshot snapshot_busy(int bodies) {
  Snapshot s;
  s.server_tick = 123456;
  s.last_command_tick = 123450;
  s.player_id = 3;
  s.team = 1;
  s.alive = true;
  s.hp = 100;
  s.move.origin = {100.0f, -200.0f, 36.0f};
  s.move.velocity = {250.0f, 10.0f, 0.0f};
  s.round_phase = 2;
  s.round_clock = 9000;
  // bodies must lie between 0 and the players array's size, because the loop indexes players
  // without a bound check and the count is cut to 8 bits.
  s.player_count = static_cast<uint8_t>(bodies);
  for (int i = 0; i < bodies; ++i) {
    NetPlayer& p = s.players[i];
    p.id = static_cast<uint16_t>(i + 10);
    p.team = static_cast<uint8_t>(1 + i % 2);
    p.position = {i * 512 - 16000, 3000 - i * 97, 560 + i};
    p.yaw = static_cast<uint16_t>(i * 1400 * 4);
    p.pitch = static_cast<uint16_t>(i * 16);
    // The standard-eye bit is set without the item-counts bit, so neither eye_height nor
    // item_counts takes part in a compare of these bodies.
    p.flags = NET_PLAYER_ALIVE | NET_PLAYER_ON_GROUND | NET_PLAYER_STANDARD_EYE;
    p.velocity = {static_cast<int16_t>(2000 + i), static_cast<int16_t>(-1500 + i), 0};
    p.looks = 2;
    p.selected_item = 1;
    p.hp = 100;
    p.hands = {1, 1, static_cast<uint8_t>(i), 3, 4, 0, 1};
    p.event_count = 1;
    p.events[0] = {0, MOVE_EVENT_STEP, 0.5f};
  }
  s.score_count = 2;
  test::set_text(s.scores[0].name, "Ada");
  test::set_text(s.scores[1].name, "Grace Hopper");
  s.sound_count = 4;
  // Four sounds whose kind and source both equal their index, all at the same origin.
  for (int i = 0; i < 4; ++i) s.sounds[i] = {0, static_cast<uint8_t>(i), static_cast<uint8_t>(i), 0, {1, 2, 3}};
  s.death_count = 1;
  test::set_text(s.deaths[0].killer_name, "Ada");
  test::set_text(s.deaths[0].victim_name, "Grace Hopper");
  return s;
}

}  // namespace qm::test
