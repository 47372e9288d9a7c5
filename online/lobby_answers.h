// Decoders of the lobby's answers: the server directory, the ranked regions,
// a region's leaderboard, the player's own ranked lines and match history.
//
//   const ApiDirectory dir = decode_server_directory(response.body);
//   if (!dir.ok) { /* unreadable: the lobby says so and logs QM-ACC-02 */ }
//
// Pure functions of the body, as strict as the account decoders
// (online/json_read.h): one bad server, region, entry, match or round makes
// the whole answer unreadable, with `ok` false, every list empty and the
// history cursor 0. QRP values are whole points.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "net/server_entry.h"

namespace qm {

constexpr size_t DIRECTORY_SERVERS_MAX = 200;
constexpr size_t REGIONS_MAX = 32;
constexpr size_t LEADERBOARD_ENTRIES_MAX = 200;
constexpr size_t HISTORY_MATCHES_MAX = 20;
constexpr size_t HISTORY_ROUNDS_MAX = 99;

struct ApiRank {
  int32_t tier = 0;      // 0 Newbie .. 8 Legend
  int32_t division = 0;  // 1 III (lowest) .. 3 I; 0 for Legend
};

struct ApiDirectory {
  bool ok = false;
  std::vector<ApiServerEntry> servers;
};

struct ApiRegion {
  std::string code;
  std::string name;
  bool live = false;
};

struct ApiRegions {
  bool ok = false;
  std::vector<ApiRegion> regions;
};

struct ApiRankedEntry {
  int32_t place = 0;
  std::string nickname;
  int64_t qrp = 0;
  int64_t peak_qrp = 0;
  int32_t rated_rounds = 0;
  ApiRank rank;
};

struct ApiRankedBoard {
  bool ok = false;
  std::string region;
  std::string season;
  std::vector<ApiRankedEntry> entries;
};

struct ApiRankedRegion {
  std::string region;  // the region code
  std::string name;
  int64_t qrp = 0;
  int64_t peak_qrp = 0;
  int32_t rated_rounds = 0;
  ApiRank rank;
};

struct ApiMyRanked {
  bool ok = false;
  std::string season;
  std::vector<ApiRankedRegion> regions;
};

struct ApiMatchRound {
  int32_t round_no = 0;
  char result = 'd';        // 't' Trolls won, 'h' Hunters won, 'd' draw
  int32_t trolls_team = 0;  // 0 team a, 1 team b
  int32_t duration_s = 0;
  bool has_you = false;  // the player has a line for this round
  bool you_troll = false;
  bool played = false;
  bool survived = false;
  bool won = false;
  bool left = false;
  int32_t kills = 0;
  int32_t deaths = 0;
  int32_t assists = 0;
  int32_t hits = 0;
  int32_t survival_seconds = 0;
  int32_t score = 0;
  bool rated = false;  // the QRP fields below were given
  int64_t qrp_before = 0;
  int64_t qrp_after = 0;
  int32_t odds = 0;  // hundredths, as are the next two
  int32_t score_factor = 0;
  int32_t catch_up = 0;
};

struct ApiMatch {
  int64_t match_id = 0;
  std::string server_name;
  std::string map_name;
  std::string started_at;  // as the service writes them (ISO text)
  std::string ended_at;
  std::string team_a_name;
  std::string team_b_name;
  int32_t team_a_wins = 0;
  int32_t team_b_wins = 0;
  int32_t winner = -1;    // 0 team a, 1 team b, -1 draw
  int32_t your_team = 0;  // 0 a, 1 b
  char result = 'd';      // 'w' win, 'l' loss, 'd' draw
  int32_t placement = 0;
  int32_t players = 0;
  int32_t score = 0;
  int32_t kills = 0;
  int32_t deaths = 0;
  int32_t assists = 0;
  int32_t hits = 0;
  int32_t survival_seconds = 0;
  int32_t rounds_played = 0;
  int32_t rounds_won = 0;
  bool joined_late = false;
  bool left_early = false;
  std::vector<ApiMatchRound> rounds;
};

struct ApiMatchHistory {
  bool ok = false;
  std::vector<ApiMatch> matches;
  int64_t next_before = 0;  // cursor of the next older page; 0 at the end
};

ApiDirectory decode_server_directory(std::string_view body);
ApiRegions decode_regions(std::string_view body);
ApiRankedBoard decode_ranked_board(std::string_view body);
ApiMyRanked decode_my_ranked(std::string_view body);
ApiMatchHistory decode_match_history(std::string_view body);

// Four decimal numbers 0 to 255 joined by '.', then ':' and a port 1 to
// 65535; each number 1 to 5 digits (leading zeros allowed); 21 bytes at most.
bool directory_address_valid(std::string_view address);

}  // namespace qm
