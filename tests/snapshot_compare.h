// One field-by-field comparison of snapshots, over what the wire carries:
// fields a payload leaves out (an eye height marked standard, item counts not
// flagged, the hands of a body without them, the voice of a sound that has
// none, list entries past their count) are not compared. Floats compare by
// their bits. Used by the tests and by the server payload fuzz target.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <string>

#include "net/server_payload.h"
#include "net/snapshot.h"

namespace qm::test {

namespace snapshot_compare_detail {

// Fallback for every field type without its own overload below: plain equality, so enums, integers
// and bools compare by value.
template <typename T>
bool same(const T& a, const T& b) {
  return a == b;
}
// Floats compare by their bit patterns, not by ==. So 0.0f and -0.0f (bits 0x00000000 and
// 0x80000000) count as different, and a NaN matches another NaN only when every bit agrees. This
// non-template overload wins over the template for a float argument.
inline bool same(float a, float b) {
  uint32_t x = 0, y = 0;
  std::memcpy(&x, &a, 4);
  std::memcpy(&y, &b, 4);
  return x == y;
}
// Each component goes through the float overload, so a vector differs as soon as one coordinate's
// bits do.
inline bool same(const Vec3& a, const Vec3& b) { return same(a.x, b.x) && same(a.y, b.y) && same(a.z, b.z); }
// Text buffers compare only up to their first terminating zero, at most N bytes. Bytes after a
// terminator are ignored, so two names that print the same compare equal.
template <size_t N>
bool same(const char (&a)[N], const char (&b)[N]) {
  return std::strncmp(a, b, N) == 0;
}
// Compares element by element through the matching overload, so an array of floats is also
// compared by bits. It stops at the first element that differs.
template <typename T, size_t N>
bool same(const std::array<T, N>& a, const std::array<T, N>& b) {
  for (size_t i = 0; i < N; ++i) {
    if (!same(a[i], b[i])) return false;
  }
  return true;
}

// Carries the caller's output pointer through the helpers by value. where may be null, and then
// only the bool result reports the outcome.
struct Diff {
  std::string* where;
  // Records the path of the difference and always returns false. A helper can therefore write
  // return d.fail(...), and the first mismatch found ends the whole comparison.
  bool fail(const std::string& path) {
    if (where != nullptr) *where = path;
    return false;
  }
};

// Needs locals named a, b, d and path in scope. The field's spelling is appended to the path, so a
// mismatched hull in the move state reads "snapshot.move.hull", and an indexed field keeps its
// brackets, as in ".takeoff_values[1]".
#define QM_SAME(field)                                                                                        \
  do {                                                                                                        \
    if (!::qm::test::snapshot_compare_detail::same(a.field, b.field)) return d.fail(path + "." #field);       \
  } while (0)

inline bool same_stats(const PlayerStats& a, const PlayerStats& b, Diff d, const std::string& path) {
  QM_SAME(kills);
  QM_SAME(assists);
  QM_SAME(deaths);
  QM_SAME(round_wins);
  QM_SAME(hits);
  QM_SAME(survival_ticks);
  QM_SAME(survivals);
  return true;
}

inline bool same_hands(const NetHands& a, const NetHands& b, Diff d, const std::string& path) {
  QM_SAME(action);
  QM_SAME(action_item);
  QM_SAME(action_age);
  QM_SAME(action_serial);
  QM_SAME(select_serial);
  QM_SAME(dance);
  QM_SAME(dance_serial);
  return true;
}

// Clamps a strafe count into 0..JUMP_MAX_STRAFES. A negative count compares as 0, and any two
// counts at or above the cap compare equal, since only that many entries fit.
inline int32_t strafes_carried(int32_t count) { return count < 0 ? 0 : (count > JUMP_MAX_STRAFES ? JUMP_MAX_STRAFES : count); }

// With with_strafes false, every scalar of the jump is compared but not the per-strafe entries, as
// for jump calls, where only the count travels.
inline bool same_jump(const JumpResult& a, const JumpResult& b, bool with_strafes, Diff d, const std::string& path) {
  QM_SAME(type);
  // Each flag member counts only as set or clear, so 1 and 2 read the same. A difference in any of
  // them is reported under the single name flags.
  for (const auto member : {&JumpResult::ladder, &JumpResult::up, &JumpResult::drop, &JumpResult::sideways,
                            &JumpResult::backwards, &JumpResult::bugged, &JumpResult::wall, &JumpResult::shown}) {
    if ((a.*member != 0) != (b.*member != 0)) return d.fail(path + ".flags");
  }
  QM_SAME(distance);
  QM_SAME(prestrafe);
  QM_SAME(chain_speed);
  QM_SAME(ground_ticks);
  QM_SAME(duck_count);
  QM_SAME(max_speed);
  QM_SAME(last_speed);
  QM_SAME(max_height);
  QM_SAME(air_ticks);
  if (strafes_carried(a.strafe_count) != strafes_carried(b.strafe_count)) return d.fail(path + ".strafe_count");
  QM_SAME(sync);
  QM_SAME(gain_total);
  QM_SAME(block);
  QM_SAME(edge);
  QM_SAME(land_edge);
  QM_SAME(takeoff);
  QM_SAME(landing);
  if (!with_strafes) return true;
  // The clamped counts already matched above, so a's count bounds both sides and never indexes
  // past the strafe array, even for a count of 40.
  for (int32_t i = 0; i < strafes_carried(a.strafe_count); ++i) {
    const JumpStrafe& x = a.strafes[i];
    const JumpStrafe& y = b.strafes[i];
    const std::string at = path + ".strafes[" + std::to_string(i) + "]";
    if (x.key != y.key || x.ticks != y.ticks || x.good_ticks != y.good_ticks || x.bad_ticks != y.bad_ticks ||
        !same(x.gain, y.gain) || !same(x.loss, y.loss) || !same(x.end_speed, y.end_speed)) {
      return d.fail(at);
    }
  }
  return true;
}

inline bool same_message(const NetMessage& a, const NetMessage& b, Diff d, const std::string& path) {
  QM_SAME(seq);
  QM_SAME(kind);
  // kind was compared first, so branching on a's kind alone picks the same fields for both sides.
  // Any kind other than text or jump falls through to the ranked fields.
  if (a.kind == NET_MESSAGE_TEXT) {
    QM_SAME(text_kind);
    QM_SAME(text);
  } else if (a.kind == NET_MESSAGE_JUMP) {
    QM_SAME(has_jump);
    // has_jump already matched, so the jump, its tier and its sound are compared only when both
    // messages carry a jump. The same holds for the takeoff fields below.
    if (a.has_jump) {
      if (!same_jump(a.jump, b.jump, true, d, path + ".jump")) return false;
      QM_SAME(jump_tier);
      QM_SAME(jump_sound);
      QM_SAME(has_jump_sound);
    }
    QM_SAME(has_takeoff);
    if (a.has_takeoff) {
      QM_SAME(takeoff_kind);
      QM_SAME(takeoff_tick);
      QM_SAME(takeoff_detail);
      QM_SAME(takeoff_values[0]);
      QM_SAME(takeoff_values[1]);
      QM_SAME(takeoff_values[2]);
    }
  } else {
    QM_SAME(ranked_tag);
    QM_SAME(qrp_before);
    QM_SAME(qrp_after);
    QM_SAME(odds_x100);
    QM_SAME(score_x100);
    QM_SAME(catch_up_x100);
    QM_SAME(rank);
    QM_SAME(division);
  }
  return true;
}

inline bool same_player(const NetPlayer& a, const NetPlayer& b, Diff d, const std::string& path) {
  QM_SAME(id);
  QM_SAME(team);
  QM_SAME(position);
  QM_SAME(yaw);
  QM_SAME(pitch);
  QM_SAME(flags);
  QM_SAME(water_level);
  QM_SAME(velocity);
  // flags matched above, so both players agree on the standard-eye bit. eye_height counts only
  // when that bit is clear, and item_counts only when the item-counts bit is set.
  if ((a.flags & NET_PLAYER_STANDARD_EYE) == 0) QM_SAME(eye_height);
  QM_SAME(ride);
  QM_SAME(looks);
  QM_SAME(selected_item);
  if (a.flags & NET_PLAYER_ITEM_COUNTS) QM_SAME(item_counts);
  QM_SAME(hp);
  QM_SAME(death_cause);
  QM_SAME(death_variant);
  QM_SAME(death_age);
  QM_SAME(has_hands);
  // A body without hands skips the whole hands block, whatever values that block holds.
  if (a.has_hands && !same_hands(a.hands, b.hands, d, path + ".hands")) return false;
  QM_SAME(event_count);
  // Entries past event_count are ignored, and the bound on events.size() keeps a count larger than
  // the array from reading beyond it.
  for (size_t i = 0; i < a.event_count && i < a.events.size(); ++i) {
    const NetPlayerEvent& x = a.events[i];
    const NetPlayerEvent& y = b.events[i];
    if (x.age != y.age || x.kind != y.kind || !same(x.value, y.value)) {
      return d.fail(path + ".events[" + std::to_string(i) + "]");
    }
  }
  return true;
}

// Compares the count first, then the entries below both the count and the list's capacity, each
// under a path such as "snapshot.players[3]". Leftover entries past the count never cause a
// mismatch.
#define QM_SAME_LIST(count, list, compare)                                                         \
  do {                                                                                            \
    QM_SAME(count);                                                                               \
    for (size_t i = 0; i < a.count && i < a.list.size(); ++i) {                                   \
      if (!compare(a.list[i], b.list[i], d, path + "." #list "[" + std::to_string(i) + "]")) return false; \
    }                                                                                             \
  } while (0)

inline bool same_chat(const NetChat& a, const NetChat& b, Diff d, const std::string& path) {
  QM_SAME(id);
  QM_SAME(sender);
  QM_SAME(team);
  QM_SAME(team_only);
  QM_SAME(name);
  QM_SAME(text);
  return true;
}

inline bool same_score(const NetScoreRow& a, const NetScoreRow& b, Diff d, const std::string& path) {
  QM_SAME(id);
  QM_SAME(name);
  if (!same_stats(a.stats, b.stats, d, path + ".stats")) return false;
  QM_SAME(team);
  QM_SAME(alive);
  QM_SAME(rank);
  QM_SAME(division);
  return true;
}

inline bool same_bomb(const NetSmokeBomb& a, const NetSmokeBomb& b, Diff d, const std::string& path) {
  QM_SAME(position);
  QM_SAME(velocity);
  QM_SAME(resting);
  QM_SAME(fuse_offset);
  return true;
}

inline bool same_cloud(const NetSmokeCloud& a, const NetSmokeCloud& b, Diff d, const std::string& path) {
  QM_SAME(centre);
  QM_SAME(radius);
  QM_SAME(start_offset);
  QM_SAME(spread_end_offset);
  QM_SAME(fade_start_offset);
  QM_SAME(fade_end_offset);
  return true;
}

inline bool same_firework(const NetFirework& a, const NetFirework& b, Diff d, const std::string& path) {
  QM_SAME(launch);
  QM_SAME(burst);
  QM_SAME(launch_offset);
  QM_SAME(burst_offset);
  QM_SAME(end_offset);
  QM_SAME(launcher);
  return true;
}

inline bool same_hit_mark(const NetHitMark& a, const NetHitMark& b, Diff d, const std::string& path) {
  QM_SAME(serial);
  QM_SAME(position);
  QM_SAME(direction);
  QM_SAME(mark_value);
  QM_SAME(bottom);
  QM_SAME(tick_offset);
  QM_SAME(target);
  return true;
}

inline bool same_death(const NetDeath& a, const NetDeath& b, Diff d, const std::string& path) {
  QM_SAME(serial);
  QM_SAME(tick_offset);
  QM_SAME(cause);
  QM_SAME(killer);
  QM_SAME(victim);
  QM_SAME(killer_team);
  QM_SAME(victim_team);
  QM_SAME(killer_name);
  QM_SAME(victim_name);
  QM_SAME(streak_sound);
  QM_SAME(streak);
  return true;
}

inline bool same_survivor(const NetSurvivor& a, const NetSurvivor& b, Diff d, const std::string& path) {
  QM_SAME(id);
  QM_SAME(name);
  QM_SAME(count);
  return true;
}

inline bool same_jump_call(const NetJumpCall& a, const NetJumpCall& b, Diff d, const std::string& path) {
  QM_SAME(player_id);
  QM_SAME(tick_offset);
  QM_SAME(jump_sound);
  QM_SAME(has_jump_sound);
  QM_SAME(jump_tier);
  return same_jump(a.jump, b.jump, false, d, path + ".jump");
}

inline bool same_sound(const NetSound& a, const NetSound& b, Diff d, const std::string& path) {
  QM_SAME(age);
  QM_SAME(kind);
  QM_SAME(source);
  // Voice counts only for kinds that net_heard_voiced accepts. kind was matched first, so the test
  // on a's kind holds for b too.
  if (net_heard_voiced(a.kind)) QM_SAME(voice);
  QM_SAME(origin);
  return true;
}

inline bool same_move(const MoveState& a, const MoveState& b, Diff d, const std::string& path) {
  QM_SAME(origin);
  QM_SAME(velocity);
  QM_SAME(base_velocity);
  QM_SAME(ground_entity);
  QM_SAME(hull);
  QM_SAME(ducked);
  QM_SAME(ducking);
  QM_SAME(duck_timer_ms);
  QM_SAME(view_height);
  QM_SAME(water_level);
  QM_SAME(move_type);
  QM_SAME(old_buttons);
  QM_SAME(step_timer_ms);
  QM_SAME(stamina_ms);
  QM_SAME(swim_timer_ms);
  QM_SAME(water_jump_ms);
  QM_SAME(water_jump_dir);
  QM_SAME(fall_speed);
  QM_SAME(pitch);
  QM_SAME(yaw);
  QM_SAME(tick);
  return true;
}

}  // namespace snapshot_compare_detail

// True when b reads the same as a in every field the wire carries; else the
// path of the first difference goes to *where.
inline bool snapshot_same(const Snapshot& a, const Snapshot& b, std::string* where) {
  using namespace snapshot_compare_detail;
  Diff d{where};
  // Every reported path starts at this root, so a report reads like
  // "snapshot.players[2].hands.dance".
  const std::string path = "snapshot";
  QM_SAME(server_tick);
  QM_SAME(last_command_tick);
  QM_SAME(player_id);
  QM_SAME(team);
  QM_SAME(alive);
  QM_SAME(hp);
  QM_SAME(freeze_ticks);
  QM_SAME(slow_ticks);
  QM_SAME(slow_on_landing);
  QM_SAME(spawn_age);
  QM_SAME(sitting_out);
  QM_SAME(place_serial);
  QM_SAME(place_yaw);
  if (!same_move(a.move, b.move, d, path + ".move")) return false;
  QM_SAME(acked_action_seq);
  QM_SAME(item_counts);
  QM_SAME(selected_item);
  QM_SAME(previous_item);
  QM_SAME(money);
  // The snapshot's own hands are always compared, unlike a listed body's hands, which depend on
  // has_hands.
  if (!same_hands(a.hands, b.hands, d, path + ".hands")) return false;
  QM_SAME(max_hp);
  QM_SAME(breath_ticks);
  QM_SAME(death_cause);
  QM_SAME(death_variant);
  QM_SAME(death_age);
  if (!same_stats(a.stats, b.stats, d, path + ".stats")) return false;
  QM_SAME_LIST(message_count, messages, same_message);
  QM_SAME_LIST(chat_count, chat, same_chat);
  QM_SAME(round_phase);
  QM_SAME(round_clock);
  QM_SAME(rounds_played);
  QM_SAME(group_wins);
  QM_SAME(team_names);
  QM_SAME(hunting_group);
  QM_SAME(round_result);
  QM_SAME(sides_swapped);
  QM_SAME(max_rounds);
  QM_SAME(win_limit);
  QM_SAME_LIST(player_count, players, same_player);
  QM_SAME_LIST(score_count, scores, same_score);
  QM_SAME_LIST(bomb_count, bombs, same_bomb);
  QM_SAME_LIST(cloud_count, clouds, same_cloud);
  QM_SAME_LIST(firework_count, fireworks, same_firework);
  QM_SAME_LIST(hit_mark_count, hit_marks, same_hit_mark);
  QM_SAME_LIST(death_count, deaths, same_death);
  QM_SAME_LIST(survivor_count, survivors, same_survivor);
  // survive_id and survive_streak count only while at least one survivor is listed. The survivor
  // counts already matched through the list above.
  if (a.survivor_count > 0) {
    QM_SAME(survive_id);
    QM_SAME(survive_streak);
  }
  QM_SAME_LIST(jump_call_count, jump_calls, same_jump_call);
  QM_SAME_LIST(sound_count, sounds, same_sound);
  return true;
}

#undef QM_SAME_LIST
#undef QM_SAME

}  // namespace qm::test
