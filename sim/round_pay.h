// Round pay and its words, the last Troll's line, the kill feed and the
// streak sound of a stick kill.
//
//   const int32_t s = survival_pay(iv.reward_survive_hunters, !vitals.dead, vitals.death_tick, chase_tick, now);
//   const int32_t g = streak_pay(iv.reward_streak, iv.reward_streak_max, troll_streak);
//   say(round_pay_words(s, g, troll_streak));
//
//   DeathNotice& n = death_notice_add(feed, tick, DAMAGE_STICK, killer, TEAM_HUNTERS, "Ada", victim,
//                                     TEAM_TROLLS, "Bo");
//   n.sound = streak_sound(streak, first, seed);
//
// A kill-feed reader remembers the last serial it showed and takes the
// entries whose serial is higher, at most the 32 newest.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "sim/team.h"

namespace qm {

constexpr uint32_t DEATH_NOTICE_RING = 32;
constexpr uint32_t NO_KILLER = 0xFFFFFFFFu;  // a death nobody caused (falls, water, rules)

struct DeathNotice {
  uint32_t serial = 0;  // the ring's count right after this notice was added; the first is 1
  uint32_t tick = 0;
  uint8_t cause = 0;  // DamageCause
  uint32_t killer = NO_KILLER;
  uint32_t victim = 0;
  uint8_t killer_team = TEAM_NONE;  // TEAM_NONE without a killer
  uint8_t victim_team = TEAM_NONE;
  std::array<char, 32> killer_name{};  // at most 31 bytes, zero-filled; empty without a killer
  std::array<char, 32> victim_name{};
  uint8_t sound = 0;    // streak_sound of a stick kill, else 0
  uint16_t streak = 0;  // the killer's streak for a stick kill, else 0
};

// Notice number k (from 1) sits in slot (k - 1) mod 32; the 33rd overwrites
// the first.
struct DeathNotices {
  std::array<DeathNotice, DEATH_NOTICE_RING> entries{};
  uint32_t count = 0;  // notices ever added
};

// Pay for the share of the chase a player lived through: everything when
// alive at the end, nothing when dead before the chase (chase 0: none yet),
// else the share of `amount`, rounded to nearest with halves away from zero.
int32_t survival_pay(int32_t amount, bool alive, uint32_t death_tick, uint32_t chase_tick, uint32_t now);

// The Hunters' bonus for the Trolls' run of wins: per_win for each win, at
// most `most`, never below 0.
int32_t streak_pay(int32_t per_win, int32_t most, int32_t streak);

// "Round pay: ..." or, when nothing was paid, the empty string.
std::string round_pay_words(int32_t survival, int32_t bonus, int32_t streak);

// "You are the last Troll", with what it got listed after it.
std::string last_troll_words(int32_t medicine, int32_t smoke);

// Writes the next notice and returns it so the caller may set its sound and
// streak. Without a killer (NO_KILLER) the killer's team and name stay empty.
// Names are cut at 31 bytes, not at a character boundary.
DeathNotice& death_notice_add(DeathNotices& notices, uint32_t tick, uint8_t cause, uint32_t killer,
                              Team killer_team, std::string_view killer_name, uint32_t victim, Team victim_team,
                              std::string_view victim_name);

// 1 for the first stick kill sounded (first), else 0 below a streak of 2,
// the streak itself at 2 and 3, and one of ten sounds 4..13 from the seed
// beyond.
uint8_t streak_sound(uint32_t streak, bool first, uint32_t seed);

}  // namespace qm
