/*
 * Computes round pay from survival time and win streaks, phrases it for players, builds the
 * last-Troll message, and records kill-feed notices in a fixed ring. The pay functions are pure
 * and independent. death_notice_add writes the next slot and hands it back so the caller can fill
 * in sound and streak, which streak_sound supplies for a stick kill.
 */
#include "sim/round_pay.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "sim/items.h"

namespace qm {

namespace {

// Zero-fills the field, then copies at most 31 bytes so it always ends in 0.
void copy_name(std::array<char, 32>& field, std::string_view name) {
  field.fill(0);
  const size_t n = std::min<size_t>(name.size(), field.size() - 1);
  if (n > 0) std::memcpy(field.data(), name.data(), n);
}

// Appends one item only for a positive count. The first listed item opens with ": you got " and
// later ones with ", ", and `listed` carries that state across calls.
void list_item(std::string& text, bool& listed, int32_t count, ItemType item) {
  if (count <= 0) return;
  text += listed ? ", " : ": you got ";
  text += std::to_string(count);
  text += ' ';
  text += item_info(item).display_name;
  listed = true;
}

}  // namespace

int32_t survival_pay(int32_t amount, bool alive, uint32_t death_tick, uint32_t chase_tick, uint32_t now) {
  if (alive) return amount;
  // The unsigned differences below need the death and now to fall strictly after the chase start.
  // Example: chase 1000, death 1500, now 3000 and amount 100 give 500/2000 = 0.25 and pay 25. A
  // death tick after now is capped at share 1.
  if (chase_tick == 0 || death_tick <= chase_tick || now <= chase_tick) return 0;
  const double share = std::min(static_cast<double>(death_tick - chase_tick) / static_cast<double>(now - chase_tick),
                                1.0);
  // std::round rounds halves away from zero; |share| <= 1 keeps it in range.
  return static_cast<int32_t>(std::round(share * static_cast<double>(amount)));
}

int32_t streak_pay(int32_t per_win, int32_t most, int32_t streak) {
  // In 64 bits: a product past int32 must still meet the cap, not wrap.
  const int64_t v = static_cast<int64_t>(std::max(streak, 0)) * per_win;
  // A negative per_win makes the product negative, and a negative cap counts as 0. Example:
  // per_win 300, streak 5 and most 1000 give 1500, capped to 1000.
  if (v < 0) return 0;
  return static_cast<int32_t>(std::min<int64_t>(v, std::max(most, 0)));
}

std::string round_pay_words(int32_t survival, int32_t bonus, int32_t streak) {
  std::string text;
  if (survival > 0) text = "+$" + std::to_string(survival) + " for staying alive";
  if (bonus > 0) {
    if (!text.empty()) text += ", ";
    text += "+$" + std::to_string(bonus) + " while the Trolls hold (";
    // A streak of 1 reads "1 win"; any other value reads "N wins in a row".
    text += streak == 1 ? std::string("1 win") : std::to_string(streak) + " wins in a row";
    text += ")";
  }
  if (text.empty()) return text;
  return "Round pay: " + text;
}

std::string last_troll_words(int32_t medicine, int32_t smoke) {
  std::string text = "You are the last Troll";
  bool listed = false;
  list_item(text, listed, medicine, ITEM_MEDICINE);
  list_item(text, listed, smoke, ITEM_SMOKE);
  return text;
}

DeathNotice& death_notice_add(DeathNotices& notices, uint32_t tick, uint8_t cause, uint32_t killer,
                              Team killer_team, std::string_view killer_name, uint32_t victim, Team victim_team,
                              std::string_view victim_name) {
  const uint32_t c = notices.count;
  notices.count = c + 1;
  DeathNotice& n = notices.entries[c % DEATH_NOTICE_RING];
  n.serial = c + 1;
  n.tick = tick;
  n.cause = cause;
  n.killer = killer;
  n.victim = victim;
  n.victim_team = victim_team;
  n.killer_team = killer == NO_KILLER ? static_cast<uint8_t>(TEAM_NONE) : static_cast<uint8_t>(killer_team);
  copy_name(n.killer_name, killer == NO_KILLER ? std::string_view() : killer_name);
  copy_name(n.victim_name, victim_name);
  // The slot may still hold an older notice, so every field is rewritten, with sound and streak
  // reset to 0 for the caller to set.
  n.sound = 0;
  n.streak = 0;
  return n;
}

uint8_t streak_sound(uint32_t streak, bool first, uint32_t seed) {
  if (first) return 1;
  if (streak < 2) return 0;
  if (streak <= 3) return static_cast<uint8_t>(streak);
  // Example: streak 5 with seed 17 gives 4 + 7 = 11.
  return static_cast<uint8_t>(4u + seed % 10u);
}

}  // namespace qm
