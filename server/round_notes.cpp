/*
 * Builds the text that players read about rounds: side and result words, the local player's side
 * note, the survivors line, and the joining of messages into one line. round_note_text picks a
 * long or short form by note number. announce_survivor turns the survivors listed at a round's end
 * into a ranked top three, stores it on the server and prints it, and it clears that list each
 * time it runs.
 */
#include "server/round_notes.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace qm {
namespace {

// The first notes of a server's life explain the sides; by the third the
// player knows them and a word is enough.
constexpr uint16_t LONG_NOTES = 2;

// The length of the ranking, and of the server's survivor_top arrays that announce_survivor fills.
constexpr int SURVIVOR_TOP = 3;

// A player is announced from its second survival on.
constexpr uint16_t SURVIVALS_TO_ANNOUNCE = 2;

struct SurvivorEntry {
  uint32_t id = 0;
  uint16_t survivals = 0;
  // Points at the server's player_name or at a bot's name, so it is valid only while the bots are
  // not changed within one call.
  const std::string* name = nullptr;
};

}  // namespace

const char* side_word(Team team) { return team == TEAM_TROLLS ? "a Troll" : "a Hunter"; }

const char* side_name(Team team) { return team == TEAM_TROLLS ? "Troll" : "Hunter"; }

const char* result_words(RoundResult result) {
  if (result == ROUND_TROLLS_WIN) return "Trolls win";
  if (result == ROUND_HUNTERS_WIN) return "Hunters win";
  return "Round draw";
}

std::string round_note_text(const LocalServer& server, Team team, uint16_t number, bool new_match, int32_t first_to) {
  // The group is the one that holds the given side this round, so its name follows the side
  // through swaps.
  const char* group = rounds_team_name(server.rounds, rounds_team_on(server.rounds, team == TEAM_TROLLS));
  if (new_match) {
    // With note 1 of a new match this gives "New match: <group>, a Troll first. First to 5 wins"
    // when first_to is 5; note 3 gives only "New match: Troll".
    if (number <= LONG_NOTES) {
      return std::string("New match: ") + group + ", " + side_word(team) + " first. First to " +
             std::to_string(first_to) + " wins";
    }
    return std::string("New match: ") + side_name(team);
  }
  const std::string round = "Round " + std::to_string(server.rounds.round);
  if (number <= LONG_NOTES) return round + ": you are " + side_word(team) + " (" + group + ")";
  return round + ": " + side_name(team);
}

std::string local_server_round_note(const LocalServer& server, Team team, uint16_t number, bool new_match,
                                    int32_t first_to) {
  return round_note_text(server, team, number, new_match, first_to);
}

void announce_survivor(LocalServer& server) {
  if (server.survivor_count == 0) return;

  std::array<SurvivorEntry, SURVIVOR_TOP> top{};
  int count = 0;
  // Clamped so a count beyond the array is never read past its end.
  const uint32_t listed = std::min<uint32_t>(server.survivor_count, SERVER_PLAYERS_MAX);
  for (uint32_t i = 0; i < listed; ++i) {
    const uint32_t id = server.survivors[i];
    SurvivorEntry entry;
    entry.id = id;
    if (id == LOCAL_PLAYER_ID) {
      entry.survivals = server.player_stats.survivals;
      entry.name = &server.player_name;
    } else {
      // A survivor kicked since the round ended is no longer named.
      const auto it = std::find_if(server.bots.begin(), server.bots.end(),
                                   [id](const ServerBot& bot) { return bot.id == id; });
      if (it == server.bots.end()) continue;
      entry.survivals = it->stats.survivals;
      entry.name = &it->name;
    }
    if (entry.survivals < SURVIVALS_TO_ANNOUNCE) continue;
    // After every entry with at least as many survivals: on a tie the
    // earlier survivor stays ahead.
    int at = 0;
    while (at < count && top[at].survivals >= entry.survivals) ++at;
    // Insertion keeps top sorted by survivals, highest first: entries 2, 4, 3, 4 leave 4 (the
    // second), 4 (the fourth) and 3, and the 2 drops out.
    if (at >= SURVIVOR_TOP) continue;
    for (int k = std::min(count, SURVIVOR_TOP - 1); k > at; --k) top[k] = top[k - 1];
    top[at] = entry;
    count = std::min(count + 1, SURVIVOR_TOP);
  }
  // Cleared even when nobody qualifies, so the same survivors are never announced twice.
  server.survivor_count = 0;
  if (count == 0) return;

  server.survivor_calls += 1;
  server.survivor_top_count = static_cast<uint8_t>(count);
  // The rng advances only when someone is named.
  server.survivor_variant = static_cast<uint8_t>(xorshift32_next(server.rng) % 12);
  std::string line = "survived again: ";
  for (int k = 0; k < count; ++k) {
    server.survivor_top_ids[k] = top[k].id;
    server.survivor_top_counts[k] = top[k].survivals;
    std::array<char, 32>& name = server.survivor_top_names[k];
    name.fill('\0');
    // The name is cut to 31 bytes, and the fill leaves it NUL-terminated.
    std::memcpy(name.data(), top[k].name->data(), std::min<size_t>(top[k].name->size(), name.size() - 1));
    if (k > 0) line += ", ";
    line += *top[k].name + " (" + std::to_string(top[k].survivals) + ")";
  }
  server_print(server, std::move(line));
}

void say(std::string& out, const std::string& text) {
  // The separator goes only between two non-empty parts, so the first message lands without a
  // leading "; ".
  if (!out.empty() && !text.empty()) out += "; ";
  out += text;
}

}  // namespace qm
