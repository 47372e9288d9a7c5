/*
 * Decodes the lobby service's answers (server directory, regions, ranked board, the player's own
 * ranked lines, match history) into Api structs. Each decoder reads the root with read_object and
 * walks arrays with each_element. The per-element callbacks chain the json_read readers with &&,
 * so the first failing field stops the walk. On any failure the decoder returns a
 * default-constructed result, dropping whatever was partly filled; only a full read sets ok. The
 * limits live here: byte lengths, numeric ranges, fixed word lists, and counting rules such as
 * places and round numbers running up from 1.
 */
#include "online/lobby_answers.h"

#include <array>

#include "core/nickname.h"
#include "online/api_answers.h"
#include "online/json_read.h"

namespace qm {

// The bound is inclusive: current, peak and per-round before/after QRP are each accepted from 0 to
// 2^32.
constexpr int64_t QRP_MAX = int64_t{1} << 32;
constexpr int64_t HISTORY_ID_MAX = int64_t{1} << 53;
constexpr int32_t RATED_ROUNDS_MAX = 10000000;
constexpr size_t REGION_CODE_MAX = 8;
constexpr size_t LONG_NAME_MAX = 64;
constexpr size_t TIME_TEXT_MAX = 40;
constexpr size_t TEAM_NAME_MAX = 32;
constexpr size_t ADDRESS_MAX = 21;
constexpr int32_t MATCH_ROUND_NO_MAX = 99;

// The tier names as the service writes them, by tier number: the wire's
// words. The screens' names (the catalogue keys) live with the rank drawing
// helpers, which bring Dear ImGui along; the decoders stay free of it.
constexpr std::array<const char*, 9> TIER_NAMES = {"Newbie", "Rookie", "Sidekick", "Scout", "Trickster",
                                                   "Ninja",  "Challenger", "Master", "Legend"};
// Index of "Legend" in TIER_NAMES; take_rank requires an empty division exactly for this tier.
constexpr int32_t TIER_LEGEND = 8;

namespace {

// Reads the array under `key` into *list, one read(element, item) per
// element (which must be an object); false when the key is no array, its size
// is outside min..max, or a read fails.
template <typename T, typename Read>
bool each_element(yyjson_val* obj, std::string_view key, size_t min, size_t max, std::vector<T>* list, Read read) {
  // json_key on a null root gives null, so a body that was not an object fails here without a
  // separate check.
  yyjson_val* arr = json_key(obj, key);
  if (!yyjson_is_arr(arr)) return false;
  const size_t n = yyjson_arr_size(arr);
  if (n < min || n > max) return false;
  list->reserve(n);
  yyjson_arr_iter it = yyjson_arr_iter_with(arr);
  while (yyjson_val* element = yyjson_arr_iter_next(&it)) {
    // Each item starts default-constructed, so the fields an optional part leaves unread keep
    // their defaults.
    T item;
    if (!yyjson_is_obj(element) || !read(element, &item)) return false;
    // The push comes only after a full read, so a callback that checks order still sees the old
    // size: the first element sees 0 and must be number 1.
    list->push_back(std::move(item));
  }
  return true;
}

bool take_i64(yyjson_val* obj, std::string_view key, int64_t lowest, int64_t largest, int64_t* out) {
  return take_integer(obj, key, lowest, largest, out);
}

bool take_i32(yyjson_val* obj, std::string_view key, int32_t lowest, int32_t largest, int32_t* out) {
  int64_t v = 0;
  if (!take_integer(obj, key, lowest, largest, &v)) return false;
  *out = static_cast<int32_t>(v);
  return true;
}

bool take_printable(yyjson_val* obj, std::string_view key, size_t max_bytes, std::string* out) {
  // The printable test runs on the copied text, so *out is already written when it fails; the
  // caller then throws the whole result away.
  return take_string(obj, key, max_bytes, out) && text_printable(*out);
}

bool take_region_code(yyjson_val* obj, std::string_view key, std::string* out) {
  // take_string lets "" through, but text_lower_code refuses it: "eu" passes, while "EU" and ""
  // fail.
  return take_string(obj, key, REGION_CODE_MAX, out) && text_lower_code(*out, REGION_CODE_MAX);
}

// One of the listed words, by its index; the value is a string of at most
// max_bytes first.
template <size_t N>
bool take_word(yyjson_val* obj, std::string_view key, size_t max_bytes, const std::array<const char*, N>& words,
               size_t* index) {
  std::string text;
  // The comparison is exact and case-sensitive, so "legend" is no tier and fails the same way as
  // an unknown word.
  if (!take_string(obj, key, max_bytes, &text)) return false;
  for (size_t i = 0; i < N; ++i) {
    if (text == words[i]) {
      *index = i;
      return true;
    }
  }
  return false;
}

// A number of 1 to 5 digits up to `largest`; advances *pos past it.
bool address_number(std::string_view text, size_t* pos, uint32_t largest, uint32_t* out) {
  size_t digits = 0;
  uint32_t v = 0;
  // The loop may take a sixth digit only so that the check below can refuse it: "123456" fails,
  // and the sixth digit is never left to be read as a separator. Six digits fit easily in
  // uint32_t. Leading zeros pass, so "010" reads as 10.
  while (*pos < text.size() && text[*pos] >= '0' && text[*pos] <= '9' && digits < 6) {
    v = v * 10 + static_cast<uint32_t>(text[*pos] - '0');
    ++*pos;
    ++digits;
  }
  if (digits == 0 || digits > 5 || v > largest) return false;
  *out = v;
  return true;
}

bool take_season(yyjson_val* root, std::string* out) {
  yyjson_val* season = json_key(root, "season");
  // A missing or null season leaves *out untouched; an object with no keys fails.
  if (json_absent(season)) return true;
  if (!yyjson_is_obj(season) || yyjson_obj_size(season) == 0) return false;
  std::string name;
  if (!take_string(season, "name", LONG_NAME_MAX, &name) || !text_printable(name)) return false;
  *out = std::move(name);
  return true;
}

bool take_rank(yyjson_val* obj, ApiRank* out) {
  yyjson_val* rank = json_key(obj, "rank");
  if (!yyjson_is_obj(rank)) return false;
  size_t tier = 0;
  if (!take_word(rank, "tier", 16, TIER_NAMES, &tier)) return false;
  std::string division;
  // The division is optional; when it is missing or null, the string stays empty and d stays 0.
  if (!take_string(rank, "division", 3, false, &division)) return false;
  int32_t d = 0;
  if (division == "III") {
    d = 1;
  } else if (division == "II") {
    d = 2;
  } else if (division == "I") {
    d = 3;
  } else if (!division.empty()) {
    return false;
  }
  // Legend is one step with no divisions; every other tier has three.
  if ((static_cast<int32_t>(tier) == TIER_LEGEND) != (d == 0)) return false;
  out->tier = static_cast<int32_t>(tier);
  out->division = d;
  return true;
}

bool take_qrp_line(yyjson_val* obj, int64_t* qrp, int64_t* peak, int32_t* rated_rounds, ApiRank* rank) {
  // The fields are read in this order, and the first one that fails stops the rest.
  return take_i64(obj, "qrp", 0, QRP_MAX, qrp) && take_i64(obj, "peak_qrp", 0, QRP_MAX, peak) &&
         take_i32(obj, "rated_rounds", 0, RATED_ROUNDS_MAX, rated_rounds) && take_rank(obj, rank);
}

bool read_server(yyjson_val* e, ApiServerEntry* s) {
  // id must be positive, the name non-empty, the region a lower-case code, and the address dotted
  // IPv4 with a port; max_players runs from 1 to 255.
  if (!take_i32(e, "id", 1, INT32_MAX, &s->id) || !take_string(e, "name", LONG_NAME_MAX, &s->name) ||
      s->name.empty() || !take_region_code(e, "region", &s->region) ||
      !take_string(e, "address", ADDRESS_MAX, &s->address) || !directory_address_valid(s->address) ||
      !take_i32(e, "max_players", 1, 255, &s->max_players)) {
    return false;
  }
  // Names may hold any UTF-8 but no control byte.
  for (const char c : s->name) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 32 || b == 127) return false;
  }
  return true;
}

bool read_round_qrp(yyjson_val* round, ApiMatchRound* r) {
  yyjson_val* qrp = json_key(round, "qrp");
  // A round without qrp is unrated: rated stays false and the qrp fields keep their defaults.
  if (json_absent(qrp)) return true;
  // The factors are kept in hundredths: odds 0.20 to 1.80 becomes 20 to 180 (1.25 is stored as
  // 125), score 0.50 to 1.50, and catch_up 0.25 to 4.00.
  if (!yyjson_is_obj(qrp) || !take_i64(qrp, "qrp_before", 0, QRP_MAX, &r->qrp_before) ||
      !take_i64(qrp, "qrp_after", 0, QRP_MAX, &r->qrp_after) || !take_hundredths(qrp, "odds", 20, 180, &r->odds) ||
      !take_hundredths(qrp, "score", 50, 150, &r->score_factor) ||
      !take_hundredths(qrp, "catch_up", 25, 400, &r->catch_up)) {
    return false;
  }
  r->rated = true;
  return true;
}

bool read_round_you(yyjson_val* round, ApiMatchRound* r) {
  yyjson_val* you = json_key(round, "you");
  // A round without you leaves has_you false and the player's round fields at their defaults.
  if (json_absent(you)) return true;
  static constexpr std::array<const char*, 2> SIDES = {"troll", "hunter"};
  size_t side = 0;
  if (!yyjson_is_obj(you) || !take_word(you, "side", 6, SIDES, &side) ||
      !take_bool(you, "played", true, &r->played) || !take_bool(you, "survived", true, &r->survived) ||
      !take_bool(you, "won", true, &r->won) || !take_bool(you, "left", true, &r->left) ||
      !take_small(you, "kills", 255, &r->kills) || !take_small(you, "deaths", 255, &r->deaths) ||
      !take_small(you, "assists", 255, &r->assists) || !take_small(you, "hits", 255, &r->hits) ||
      !take_small(you, "survival_seconds", 36000, &r->survival_seconds) ||
      !take_small(you, "score", 100000, &r->score)) {
    return false;
  }
  r->has_you = true;
  // Index 0 in SIDES is "troll".
  r->you_troll = side == 0;
  return true;
}

bool decode_round(yyjson_val* round, ApiMatchRound* r) {
  static constexpr std::array<const char*, 3> RESULTS = {"troll", "hunter", "draw"};
  static constexpr char RESULT_BYTES[3] = {'t', 'h', 'd'};
  size_t result = 0;
  // take_small alone allows 0, so the extra test limits rounds to 1 through 99.
  if (!take_small(round, "round_no", MATCH_ROUND_NO_MAX, &r->round_no) || r->round_no < 1 ||
      !take_word(round, "result", 6, RESULTS, &result) || !take_team(round, "trolls_team", &r->trolls_team) ||
      !take_small(round, "duration_s", 36000, &r->duration_s)) {
    return false;
  }
  // The word is kept as one byte: "troll" becomes 't', "hunter" becomes 'h', and "draw" becomes
  // 'd'.
  r->result = RESULT_BYTES[result];
  // The optional parts are read only after every required field has passed.
  return read_round_qrp(round, r) && read_round_you(round, r);
}

bool read_team(yyjson_val* team, std::string* name, int32_t* wins) {
  // A team needs a non-empty printable name of at most 32 bytes and 0 to 99 wins.
  return yyjson_is_obj(team) && take_printable(team, "name", TEAM_NAME_MAX, name) && !name->empty() &&
         take_small(team, "wins", 99, wins);
}

bool read_you(yyjson_val* you, ApiMatch* m) {
  static constexpr std::array<const char*, 3> RESULTS = {"win", "loss", "draw"};
  static constexpr char RESULT_BYTES[3] = {'w', 'l', 'd'};
  size_t result = 0;
  // yyjson_is_obj is false for null, so a match without you fails here, whereas a round may leave
  // its you out.
  if (!yyjson_is_obj(you) || !take_team(you, "team", &m->your_team) ||
      !take_word(you, "result", 4, RESULTS, &result) || !take_small(you, "placement", 255, &m->placement) ||
      !take_small(you, "players", 255, &m->players) || !take_small(you, "score", 100000, &m->score) ||
      !take_small(you, "kills", 100000, &m->kills) || !take_small(you, "deaths", 100000, &m->deaths) ||
      !take_small(you, "assists", 100000, &m->assists) || !take_small(you, "hits", 100000, &m->hits) ||
      !take_small(you, "survival_seconds", 1000000, &m->survival_seconds) ||
      !take_small(you, "rounds_played", 99, &m->rounds_played) ||
      !take_small(you, "rounds_won", 99, &m->rounds_won) || !take_bool(you, "joined_late", true, &m->joined_late) ||
      !take_bool(you, "left_early", true, &m->left_early)) {
    return false;
  }
  m->result = RESULT_BYTES[result];
  return true;
}

bool read_match(yyjson_val* e, ApiMatch* m) {
  static constexpr std::array<const char*, 3> WINNERS = {"a", "b", "draw"};
  // "a" and "b" give 0 and 1, as take_team does; "draw" gives -1.
  static constexpr int32_t WINNER_TEAMS[3] = {0, 1, -1};
  size_t winner = 0;
  yyjson_val* teams = json_key(e, "teams");
  // teams must be an array of exactly two entries, with element 0 read as team a and element 1 as
  // team b.
  if (!take_i64(e, "match_id", 1, HISTORY_ID_MAX, &m->match_id) ||
      !take_printable(e, "server_name", LONG_NAME_MAX, &m->server_name) ||
      !take_printable(e, "map_name", LONG_NAME_MAX, &m->map_name) ||
      !take_printable(e, "started_at", TIME_TEXT_MAX, &m->started_at) ||
      !take_printable(e, "ended_at", TIME_TEXT_MAX, &m->ended_at) || !take_word(e, "winner", 4, WINNERS, &winner) ||
      !yyjson_is_arr(teams) || yyjson_arr_size(teams) != 2 ||
      !read_team(yyjson_arr_get(teams, 0), &m->team_a_name, &m->team_a_wins) ||
      !read_team(yyjson_arr_get(teams, 1), &m->team_b_name, &m->team_b_wins) || !read_you(json_key(e, "you"), m)) {
    return false;
  }
  m->winner = WINNER_TEAMS[winner];
  // A match needs 1 to HISTORY_ROUNDS_MAX rounds. The lambda reads m->rounds.size() before each
  // push, so the second element must carry round_no 2.
  return each_element(e, "rounds", 1, HISTORY_ROUNDS_MAX, &m->rounds, [m](yyjson_val* round, ApiMatchRound* r) {
    // Rounds are numbered by their place in the list.
    return decode_round(round, r) && r->round_no == static_cast<int32_t>(m->rounds.size()) + 1;
  });
}

}  // namespace

bool directory_address_valid(std::string_view address) {
  if (address.size() > ADDRESS_MAX) return false;
  size_t pos = 0;
  uint32_t v = 0;
  for (int octet = 0; octet < 4; ++octet) {
    // Every octet except the first must be preceded by a dot; pos moves past the dot only when one
    // is there to read.
    if (octet > 0 && (pos >= address.size() || address[pos++] != '.')) return false;
    if (!address_number(address, &pos, 255, &v)) return false;
  }
  if (pos >= address.size() || address[pos++] != ':') return false;
  return address_number(address, &pos, 65535, &v) && v >= 1 && pos == address.size();
}

ApiDirectory decode_server_directory(std::string_view body) {
  JsonDoc doc;
  yyjson_val* root = read_object(body, &doc);
  ApiDirectory d;
  // An empty list is a valid directory, but one bad server throws away the whole directory.
  if (!each_element(root, "servers", 0, DIRECTORY_SERVERS_MAX, &d.servers, read_server)) {
    return {};
  }
  d.ok = true;
  return d;
}

ApiRegions decode_regions(std::string_view body) {
  JsonDoc doc;
  yyjson_val* root = read_object(body, &doc);
  ApiRegions out;
  // Each region needs a lower-case code, a non-empty printable name, and a live flag that must be
  // present.
  if (!each_element(root, "regions", 0, REGIONS_MAX, &out.regions, [](yyjson_val* e, ApiRegion* r) {
        return take_region_code(e, "code", &r->code) && take_printable(e, "name", LONG_NAME_MAX, &r->name) &&
               !r->name.empty() && take_bool(e, "live", true, &r->live);
      })) {
    return {};
  }
  out.ok = true;
  return out;
}

ApiRankedBoard decode_ranked_board(std::string_view body) {
  JsonDoc doc;
  yyjson_val* root = read_object(body, &doc);
  ApiRankedBoard b;
  // The region and season are checked before any entry is read.
  if (!take_region_code(root, "region", &b.region) || !take_season(root, &b.season) ||
      !each_element(root, "entries", 0, LEADERBOARD_ENTRIES_MAX, &b.entries, [&b](yyjson_val* e, ApiRankedEntry* r) {
        // Places run 1, 2, 3, ... in the order of the list.
        return take_i32(e, "place", 1, static_cast<int32_t>(LEADERBOARD_ENTRIES_MAX), &r->place) &&
               r->place == static_cast<int32_t>(b.entries.size()) + 1 &&
               take_string(e, "nickname", NICKNAME_MAX, &r->nickname) && valid_nickname(r->nickname) &&
               take_qrp_line(e, &r->qrp, &r->peak_qrp, &r->rated_rounds, &r->rank);
      })) {
    return {};
  }
  b.ok = true;
  return b;
}

ApiMyRanked decode_my_ranked(std::string_view body) {
  JsonDoc doc;
  yyjson_val* root = read_object(body, &doc);
  ApiMyRanked mine;
  if (!take_season(root, &mine.season) ||
      !each_element(root, "regions", 0, REGIONS_MAX, &mine.regions, [](yyjson_val* e, ApiRankedRegion* r) {
        return take_region_code(e, "region", &r->region) && take_printable(e, "name", LONG_NAME_MAX, &r->name) &&
               take_qrp_line(e, &r->qrp, &r->peak_qrp, &r->rated_rounds, &r->rank);
      })) {
    return {};
  }
  mine.ok = true;
  return mine;
}

ApiMatchHistory decode_match_history(std::string_view body) {
  JsonDoc doc;
  yyjson_val* root = read_object(body, &doc);
  ApiMatchHistory h;
  // Unlike the other decoders, this one refuses an object with no keys up front.
  if (root == nullptr || yyjson_obj_size(root) == 0) return {};
  yyjson_val* cursor = json_key(root, "next_before");
  // The cursor is optional; when present and not null, it must run from 1 to 2^53.
  if (!json_absent(cursor) && !take_i64(root, "next_before", 1, HISTORY_ID_MAX, &h.next_before)) return {};
  if (!each_element(root, "matches", 0, HISTORY_MATCHES_MAX, &h.matches, read_match)) {
    return {};
  }
  h.ok = true;
  return h;
}

}  // namespace qm
