#include "audio/voice_rules.h"

#include "sim/vitals.h"

namespace qm {

namespace {

constexpr float VOICE_MARK = 10.5f;  // the countdown voice's "ten" lands here
constexpr float TICKS_MARK = 10.0f;  // and the ticks start here

// How far past `mark` a clock that went from `before` to `now` already is,
// or -1 when it did not cross it. A clock at 0 or below is not running down.
float crossed(float mark, float before, float now, float past) {
  if (before > mark && mark >= now && now > 0.0f) return past;
  return -1.0f;
}

}  // namespace

void voice_quiet_update(VoiceQuiet& q, uint64_t now, bool quiet) {
  if (quiet && !q.quiet) q.since = now;
  q.quiet = quiet;
}

void voice_quiet_reset(VoiceQuiet& q) { q.quiet = false; }

bool voice_quiet_for(const VoiceQuiet& q, uint64_t now, float seconds) {
  if (!q.quiet || now < q.since) return false;
  return static_cast<double>(seconds) * 1e9 <= static_cast<double>(now - q.since);
}

RoundVoicePair round_voice_pair(const int32_t* voices, int32_t count, uint32_t seed) {
  RoundVoicePair p;
  if (voices == nullptr || count <= 0) return p;
  const uint32_t n = static_cast<uint32_t>(count);
  const uint32_t c = seed % n;
  const int32_t first_variant = static_cast<int32_t>((seed >> 8) % 3u);
  p.first_index = static_cast<int32_t>(c);
  p.first_line = voices[c] * 3 + first_variant;
  if (n == 1) return p;
  const uint32_t g = (c + ((seed >> 12) % (n - 1)) + 1) % n;
  int32_t h = static_cast<int32_t>((seed >> 20) % 3u);
  if (voices[g] == voices[c] && h == first_variant) h = (h + 1) % 3;
  p.second_index = static_cast<int32_t>(g);
  p.second_line = voices[g] * 3 + h;
  return p;
}

int32_t voice_character(Team team, uint8_t looks) {
  if (team == TEAM_TROLLS) return looks & 1u;
  if (team == TEAM_HUNTERS) return (looks & 2u) != 0 ? 3 : 2;
  return -1;
}

bool kill_voiced(const DeathNotice& notice) {
  return notice.cause == DAMAGE_STICK && notice.killer_team == TEAM_HUNTERS && notice.victim_team == TEAM_TROLLS &&
         notice.killer != NO_KILLER;
}

CountdownCues countdown_tick(CountdownWatch& watch, float left, float left_before, bool running, uint32_t round) {
  CountdownCues cues;
  const bool same_round = round == watch.round;
  if (running) {
    if (watch.running && same_round) {
      // Watched all along: a mark crossed since the last look starts its clip now.
      cues.past_10_5 = crossed(VOICE_MARK, watch.clock, left, 0.0f);
      cues.past_10 = crossed(TICKS_MARK, watch.clock, left, 0.0f);
    } else {
      // Joined late (a new round, or the clock only now seen running): start
      // the clips as far in as the clock has run past their marks.
      cues.past_10_5 = crossed(VOICE_MARK, left_before, left, VOICE_MARK - left);
      cues.past_10 = crossed(TICKS_MARK, left_before, left, TICKS_MARK - left);
    }
  }
  cues.restart = !same_round || (watch.running && !running);
  watch.clock = left;
  watch.running = running;
  watch.round = round;
  return cues;
}

bool countdown_halt(CountdownWatch& watch, bool running) {
  const bool was = watch.running;
  watch.running = running;
  return was && !running;
}

}  // namespace qm
