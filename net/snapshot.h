// Snapshot: one decoded server payload, the world as the server sends it to
// one player each tick. A fixed-size value: every list has a capacity and a
// count, so decoding allocates nothing.
//
// Positions are in 1/16 world units (net_quantize_position), velocities in
// 1/8 units per second, eye heights in 1/8 units; tick offsets are signed and
// relative to server_tick (negative in the past).
//
//   Snapshot snap;                         // defaults: see the members
//   if (read_server_payload(plain, n, &header, &snap)) mirror(snap);
#pragma once

#include <array>
#include <cstdint>

#include "sim/jumpstats.h"
#include "sim/move_state.h"
#include "sim/score.h"

namespace qm {

constexpr int NET_NAME_MAX = 25;
constexpr int NET_CHAT_TEXT_MAX = 127;
constexpr int NET_MESSAGE_TEXT_MAX = 160;
constexpr int NET_PLAYERS_MAX = 64;
constexpr int NET_PLAYER_EVENTS_MAX = 8;
constexpr int NET_MESSAGES_MAX = 4;
constexpr int NET_CHAT_MAX = 3;
constexpr int NET_SCORES_MAX = 4;
constexpr int NET_BOMBS_MAX = 16;
constexpr int NET_CLOUDS_MAX = 32;
constexpr int NET_FIREWORKS_MAX = 16;
constexpr int NET_HIT_MARKS_MAX = 8;
constexpr int NET_DEATHS_MAX = 8;
constexpr int NET_SURVIVORS_MAX = 3;
constexpr int NET_JUMP_CALLS_MAX = 4;
constexpr int NET_SOUNDS_MAX = 16;
constexpr uint16_t NET_NO_PLAYER = 0xFFFF;
constexpr uint8_t NET_NO_SOUND = 255;
constexpr uint8_t NET_DEATH_AGE_MAX = 255;  // a death age stays here: the death is at least this old

// The death tick a mirror holds for a body a snapshot shows dead, `age` ticks
// before `now` by the snapshot. Once the age has stopped at its top it would
// move the death on with every snapshot: a body dead since an earlier
// snapshot keeps the tick it has, unless the snapshot tells of an older one.
inline uint32_t net_death_tick(bool was_dead, uint32_t held, uint32_t now, uint32_t age) {
  const uint32_t told = now - age;
  const bool stopped = was_dead && age >= NET_DEATH_AGE_MAX && static_cast<int32_t>(told - held) >= 0;
  return stopped ? held : told;
}

enum NetMessageKind : uint8_t {
  NET_MESSAGE_TEXT = 1,
  NET_MESSAGE_JUMP = 2,
  NET_MESSAGE_RANKED = 3,
};

// Bits of NetPlayer::flags.
constexpr uint8_t NET_PLAYER_ALIVE = 1u << 0;
constexpr uint8_t NET_PLAYER_DUCKED_HULL = 1u << 1;
constexpr uint8_t NET_PLAYER_ON_GROUND = 1u << 2;
constexpr uint8_t NET_PLAYER_DUCKING = 1u << 3;
constexpr uint8_t NET_PLAYER_ON_LADDER = 1u << 4;
constexpr uint8_t NET_PLAYER_DUCK_HELD = 1u << 5;
constexpr uint8_t NET_PLAYER_ITEM_COUNTS = 1u << 6;  // item_counts travel
constexpr uint8_t NET_PLAYER_STANDARD_EYE = 1u << 7;  // eye_height does not travel

// A player's item use on the wire.
struct NetHands {
  uint8_t action = 0;       // ItemAction 0..7
  uint8_t action_item = 0;  // ItemType 0..7
  uint8_t action_age = 0;   // ticks since the action began, saturating
  uint8_t action_serial = 0;
  uint8_t select_serial = 0;
  uint8_t dance = 0;  // 0..3 (the wire allows 0..7)
  uint8_t dance_serial = 0;
};

// A reliable server message; seq runs on across snapshots.
struct NetMessage {
  uint16_t seq = 0;
  uint8_t kind = 0;  // NetMessageKind
  // Text.
  uint8_t text_kind = 0;  // 0..2
  char text[NET_MESSAGE_TEXT_MAX + 1] = {};
  // Jump report: a finished jump, then a takeoff report; either may be absent.
  bool has_jump = false;
  JumpResult jump;                    // strafes included
  uint8_t jump_tier = 0;              // 0..3
  uint8_t jump_sound = NET_NO_SOUND;  // 0..16
  bool has_jump_sound = false;        // the announcer's sound is heard by every player
  bool has_takeoff = false;
  uint8_t takeoff_kind = 0;    // TakeoffKind
  uint32_t takeoff_tick = 0;   // the ground ticks before the takeoff, as the tracker's signed count
  uint8_t takeoff_detail = 0;  // 0..4, the takeoff's quality
  // Landing speed, prestrafe and edge; -1 where not measured.
  std::array<float, 3> takeoff_values{0.0f, 0.0f, -1.0f};
  // Ranked result.
  uint8_t ranked_tag = 0;  // the round it is for, 0..127
  uint32_t qrp_before = 0;
  uint32_t qrp_after = 0;
  uint8_t odds_x100 = 0;       // 0..180
  uint8_t score_x100 = 0;      // 0..150
  uint16_t catch_up_x100 = 0;  // 0..400
  uint8_t rank = 0;            // 0..8; division 0 exactly at rank 8
  uint8_t division = 0;
};

struct NetChat {
  uint32_t id = 0;  // rising within a snapshot
  uint16_t sender = 0;
  uint8_t team = 0;
  bool team_only = false;
  char name[NET_NAME_MAX + 1] = {};
  char text[NET_CHAT_TEXT_MAX + 1] = {};
};

struct NetPlayerEvent {
  uint8_t age = 0;   // ticks before server_tick, 0..3
  uint8_t kind = 0;  // MoveEventKind 0..11
  float value = 0.0f;
};

// One other body.
struct NetPlayer {
  uint16_t id = 0;
  uint8_t team = 0;
  std::array<int32_t, 3> position{};  // 1/16 units, 20 signed bits each
  uint16_t yaw = 0;    // quantised angles; the wire keeps 14 and 12 bits
  uint16_t pitch = 0;
  uint8_t flags = 0;   // NET_PLAYER_ bits
  uint8_t water_level = 0;
  std::array<int16_t, 3> velocity{};  // 1/8 units per second
  int16_t eye_height = 0;             // 1/8 units, 10 signed bits
  uint8_t ride = 0;                   // 0 none, else net_ride_of
  uint8_t looks = 0;
  uint8_t selected_item = 0;
  std::array<uint8_t, 5> item_counts{};
  uint8_t hp = 0;
  bool has_hands = true;
  uint8_t death_cause = 0;  // 0..7
  uint8_t death_variant = 0;  // 0..3
  uint8_t death_age = 0;
  NetHands hands;
  uint8_t event_count = 0;
  std::array<NetPlayerEvent, NET_PLAYER_EVENTS_MAX> events{};
};

struct NetScoreRow {
  uint16_t id = 0;
  char name[NET_NAME_MAX + 1] = {};  // cleaned as nickname_clean cleans
  PlayerStats stats;
  uint8_t team = 0;
  bool alive = false;
  uint8_t rank = 255;  // 255 none
  uint8_t division = 0;
};

struct NetSmokeBomb {
  std::array<int32_t, 3> position{};  // 1/16 units
  std::array<int32_t, 3> velocity{};  // 1/16 units per second
  bool resting = false;
  int32_t fuse_offset = 0;  // when it bursts
};

struct NetSmokeCloud {
  std::array<int32_t, 3> centre{};
  uint16_t radius = 0;  // whole units
  int32_t start_offset = 0;
  int32_t spread_end_offset = 0;
  int32_t fade_start_offset = 0;
  int32_t fade_end_offset = 0;
};

struct NetFirework {
  std::array<int32_t, 3> launch{};
  std::array<int32_t, 3> burst{};
  int32_t launch_offset = 0;
  int32_t burst_offset = 0;
  int32_t end_offset = 0;
  uint32_t launcher = 0;
};

struct NetHitMark {
  uint32_t serial = 0;  // the ring count when it was added
  std::array<int32_t, 3> position{};
  std::array<float, 2> direction{};  // horizontal
  float mark_value = 0.0f;
  int32_t bottom = 0;  // 1/16 units
  int32_t tick_offset = 0;
  uint32_t target = 0;
};

// A kill-feed line.
struct NetDeath {
  uint32_t serial = 0;
  int32_t tick_offset = 0;
  uint8_t cause = 0;  // 0..7
  uint16_t killer = NET_NO_PLAYER;
  uint16_t victim = 0;
  uint8_t killer_team = 0;
  uint8_t victim_team = 0;
  char killer_name[NET_NAME_MAX + 1] = {};
  char victim_name[NET_NAME_MAX + 1] = {};
  uint8_t streak_sound = 0;  // 0..15
  uint16_t streak = 0;       // the killer's catches in a row
};

struct NetSurvivor {
  uint16_t id = 0;
  char name[NET_NAME_MAX + 1] = {};
  uint16_t count = 0;
};

// A recent jump of any player; its JumpResult travels without strafes.
struct NetJumpCall {
  uint16_t player_id = 0;
  int32_t tick_offset = 0;
  uint8_t jump_sound = NET_NO_SOUND;  // 0..16, 255 none
  bool has_jump_sound = false;        // heard by every player
  uint8_t jump_tier = 0;              // 0..3
  JumpResult jump;
};

struct NetSound {
  uint8_t age = 0;   // ticks before server_tick, 0..3
  uint8_t kind = 0;  // 0..15
  uint8_t source = 0;
  uint8_t voice = 0;  // only for the kinds net_heard_voiced names
  std::array<int16_t, 3> origin{};  // whole units
};

struct Snapshot {
  // Own identity and vitals.
  uint32_t server_tick = 0;
  uint32_t last_command_tick = 0;  // prediction replays the commands after it
  uint16_t player_id = 0;
  uint8_t team = 0;
  bool alive = false;
  uint8_t hp = 0;
  uint16_t freeze_ticks = 0;  // commands after last_command_tick held frozen
  uint16_t slow_ticks = 0;    // until the stick slow ends, from server_tick
  bool slow_on_landing = false;
  uint16_t spawn_age = 0;  // 0xFFFF none
  bool sitting_out = false;
  uint8_t place_serial = 0;  // changes at every placement: the client snaps then
  uint16_t place_yaw = 0;

  MoveState move;  // what the wire carries of it: all of it

  uint16_t acked_action_seq = 0;
  std::array<uint8_t, 5> item_counts{};
  uint8_t selected_item = 0;  // 0..7
  uint8_t previous_item = 0;
  uint16_t money = 0;
  NetHands hands;
  uint8_t max_hp = 100;
  uint16_t breath_ticks = 0;
  uint8_t death_cause = 0;
  uint8_t death_variant = 0;
  uint8_t death_age = 0;
  PlayerStats stats;

  uint8_t message_count = 0;
  std::array<NetMessage, NET_MESSAGES_MAX> messages{};
  uint8_t chat_count = 0;
  std::array<NetChat, NET_CHAT_MAX> chat{};

  // Round block.
  uint8_t round_phase = 0;    // 0 none, 1 freeze, 2 chase, 3 round over, 4 match over
  uint32_t round_clock = 0;   // hundredths of a second left, 0..1048575
  uint8_t rounds_played = 0;  // 0..127
  std::array<uint8_t, 2> group_wins{};
  std::array<uint8_t, 2> team_names{0, 1};  // 0..31
  uint8_t hunting_group = 0;
  uint8_t round_result = 0;  // RoundResult of the last ended round
  bool sides_swapped = false;
  uint8_t max_rounds = 15;
  uint8_t win_limit = 8;

  uint8_t player_count = 0;
  std::array<NetPlayer, NET_PLAYERS_MAX> players{};

  // Tail.
  uint8_t score_count = 0;
  std::array<NetScoreRow, NET_SCORES_MAX> scores{};
  uint8_t bomb_count = 0;
  std::array<NetSmokeBomb, NET_BOMBS_MAX> bombs{};
  uint8_t cloud_count = 0;
  std::array<NetSmokeCloud, NET_CLOUDS_MAX> clouds{};
  uint8_t firework_count = 0;
  std::array<NetFirework, NET_FIREWORKS_MAX> fireworks{};
  uint8_t hit_mark_count = 0;
  std::array<NetHitMark, NET_HIT_MARKS_MAX> hit_marks{};
  uint8_t death_count = 0;
  std::array<NetDeath, NET_DEATHS_MAX> deaths{};
  uint32_t survive_id = 0;
  uint8_t survivor_count = 0;
  std::array<NetSurvivor, NET_SURVIVORS_MAX> survivors{};
  uint8_t survive_streak = 0;
  uint8_t jump_call_count = 0;
  std::array<NetJumpCall, NET_JUMP_CALLS_MAX> jump_calls{};
  uint8_t sound_count = 0;
  std::array<NetSound, NET_SOUNDS_MAX> sounds{};
};

}  // namespace qm
