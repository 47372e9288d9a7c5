// Lobby answers arrive from the network: an unreadable answer must hold no
// list entry and no cursor, and a readable one stays within every cap the
// screens rely on.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "online/lobby_answers.h"

namespace {

// Checks a rank from the ranked board or from the player's own regions: tier must lie in 0 to 8
// and division in 0 to 3.
void check_rank(const qm::ApiRank& rank) {
  if (rank.tier < 0 || rank.tier > 8 || rank.division < 0 || rank.division > 3) std::abort();
  // Tier 8 and division 0 must come together, so tier 3 with division 0 aborts, and so does tier 8
  // with division 2.
  if ((rank.tier == 8) != (rank.division == 0)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);

  // Every decoder gets the same body, so one input is tried as every kind of answer, and a refusal
  // (ok false) must leave its lists empty.
  const qm::ApiDirectory d = qm::decode_server_directory(body);
  if (!d.ok && !d.servers.empty()) std::abort();
  if (d.servers.size() > qm::DIRECTORY_SERVERS_MAX) std::abort();
  for (const qm::ApiServerEntry& s : d.servers) {
    if (!qm::directory_address_valid(s.address) || s.max_players < 1 || s.max_players > 255) std::abort();
  }

  const qm::ApiRegions regions = qm::decode_regions(body);
  if ((!regions.ok && !regions.regions.empty()) || regions.regions.size() > qm::REGIONS_MAX) std::abort();

  const qm::ApiRankedBoard b = qm::decode_ranked_board(body);
  if (!b.ok && (!b.entries.empty() || !b.region.empty() || !b.season.empty())) std::abort();
  for (size_t i = 0; i < b.entries.size(); ++i) {
    // Places count from one in list order, so the third entry must hold place 3.
    if (b.entries[i].place != static_cast<int32_t>(i) + 1) std::abort();
    check_rank(b.entries[i].rank);
  }

  const qm::ApiMyRanked mine = qm::decode_my_ranked(body);
  if (!mine.ok && (!mine.regions.empty() || !mine.season.empty())) std::abort();
  for (const qm::ApiRankedRegion& r : mine.regions) check_rank(r.rank);

  const qm::ApiMatchHistory h = qm::decode_match_history(body);
  // A refused history must also keep next_before at 0, so no cursor to a further page survives it.
  if (!h.ok && (!h.matches.empty() || h.next_before != 0)) std::abort();
  if (h.matches.size() > qm::HISTORY_MATCHES_MAX) std::abort();
  for (const qm::ApiMatch& m : h.matches) {
    if (m.rounds.empty() || m.rounds.size() > qm::HISTORY_ROUNDS_MAX) std::abort();
    for (size_t i = 0; i < m.rounds.size(); ++i) {
      const qm::ApiMatchRound& r = m.rounds[i];
      // Round numbers likewise count from one within each match.
      if (r.round_no != static_cast<int32_t>(i) + 1) std::abort();
      // Only rated rounds are held to odds of 20 to 181 and catch_up of 25 to 401; an unrated
      // round may carry any values there.
      if (r.rated && (r.odds < 20 || r.odds > 181 || r.catch_up < 25 || r.catch_up > 401)) std::abort();
    }
  }
  return 0;
}
