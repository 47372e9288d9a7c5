// The lobby's pure functions: request paths, region choices, times and clocks
// as the player reads them, the open match cards and the server rows' verdicts.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "ui/ranked_lobby.h"

namespace qm {

namespace {

constexpr int64_t DAY_S = 86400;
// Far beyond any real clock, and far enough from the limits of 64 bits that
// adding an offset or a day count cannot overflow.
constexpr int64_t CLOCK_LIMIT = int64_t{1} << 45;

const char* const MONTHS[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Rounds the quotient toward negative infinity, not toward zero, so a moment before 1970 lands on
// the day before: floor_div(-1, 86400) is -1 where plain division gives 0. b must not be zero.
int64_t floor_div(int64_t a, int64_t b) {
  const int64_t q = a / b;
  return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

// Days since 1970-01-01 of a proleptic Gregorian date (eras of 400 years).
int64_t days_from_date(int64_t y, int64_t m, int64_t d) {
  // January and February count as the last months of the year before, so a leap day always falls
  // at the end of a counted year.
  y -= m <= 2 ? 1 : 0;
  const int64_t era = floor_div(y, 400);
  const int64_t yoe = y - era * 400;
  const int64_t mp = (m + 9) % 12;  // March is 0
  // Day within the March-based year: for May, mp is 2 and (153 * 2 + 2) / 5 is 61, so May 1 is day
  // 61.
  const int64_t doy = (153 * mp + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // The constant makes 1970-01-01 come out as zero: for (1970, 1, 1), y becomes 1969, era 4, yoe
  // 369, doy 306, doe 135080, and 4 * 146097 + 135080 is exactly 719468.
  return era * 146097 + doe - 719468;
}

struct Date {
  int64_t year;
  int32_t month;  // 1..12
  int32_t day;
};

// Inverse of days_from_date: the same March-based eras, walked back from a day count.
Date date_from_days(int64_t days) {
  days += 719468;
  const int64_t era = floor_div(days, 146097);
  const int64_t doe = days - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  Date out;
  out.day = static_cast<int32_t>(doy - (153 * mp + 2) / 5 + 1);
  // mp 10 and 11 are January and February, which belong to the next calendar year.
  out.month = static_cast<int32_t>(mp < 10 ? mp + 3 : mp - 9);
  out.year = yoe + era * 400 + (out.month <= 2 ? 1 : 0);
  return out;
}

// A region goes into a query string only as one to eight lowercase ASCII letters, so no '&', '='
// or space can reach the path.
bool region_usable(const std::string& code) {
  if (code.empty() || code.size() > 8) return false;
  return std::all_of(code.begin(), code.end(), [](char c) { return c >= 'a' && c <= 'z'; });
}

}  // namespace

// Underscores become spaces and each word's first lowercase letter is raised: "ice_cave" gives
// "Ice Cave". Other letters stay as they are.
std::string map_title(std::string_view name) {
  std::string title(name);
  bool word_start = true;
  for (char& c : title) {
    if (c == '_') {
      c = ' ';
      word_start = true;
      continue;
    }
    if (word_start && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    word_start = false;
  }
  return title;
}

std::string lobby_board_path(const RankedLobby& lobby) {
  // An empty path marks the region as unusable; lobby_regions_first reads it that way.
  if (!region_usable(lobby.region)) return {};
  return "/v1/leaderboards/ranked?region=" + lobby.region + "&limit=" + "50";
}

bool lobby_regions_first(const RankedLobby& lobby) {
  return lobby.regions_state != LOBBY_LOADED || lobby_board_path(lobby).empty();
}

std::string lobby_history_path(int64_t before) {
  std::string path = std::string("/v1/me/matches?limit=") + "10";
  // A cursor of zero or less asks for the newest page.
  if (before > 0) path += "&before=" + std::to_string(before);
  return path;
}

std::string lobby_when_text(std::string_view iso, int64_t now, int32_t utc_offset, Localizer loc) {
  // Only "YYYY-MM-DDTHH:MM" is read. Seconds and anything after them are ignored, and the fields
  // are taken as UTC.
  if (iso.size() < 16) return {};
  char head[17];
  std::memcpy(head, iso.data(), 16);
  head[16] = '\0';
  int year = 0, month = 0, day = 0, hour = 0, minute = 0;
  if (std::sscanf(head, "%4d-%2d-%2dT%2d:%2d", &year, &month, &day, &hour, &minute) != 5) return {};
  if (month < 1 || month > 12 || day < 1 || day > 31 || hour < 0 || hour >= 24 || minute < 0 || minute >= 60) {
    return {};
  }
  now = std::clamp(now, -CLOCK_LIMIT, CLOCK_LIMIT);
  const int64_t instant = days_from_date(year, month, day) * DAY_S + hour * 3600 + minute * 60;
  const int64_t local = instant + utc_offset;
  const int64_t local_day = floor_div(local, DAY_S);
  // Always 0..86399, even for a local time before 1970, because local_day is floored.
  const int64_t seconds_of_day = local - local_day * DAY_S;
  char time[8];
  std::snprintf(time, sizeof time, "%02d:%02d", static_cast<int>(seconds_of_day / 3600),
                static_cast<int>(seconds_of_day / 60 % 60));
  const int64_t today = floor_div(now + utc_offset, DAY_S);
  if (local_day == today) return std::string(loc("today ")) + time;
  if (local_day == today - 1) return std::string(loc("yesterday ")) + time;
  const Date date = date_from_days(local_day);
  const Date now_date = date_from_days(today);
  char text[96];
  // This year's dates show the time, as in "3 Mar 14:05". Other years show the year instead, as in
  // "3 Mar 2023".
  if (date.year == now_date.year) {
    std::snprintf(text, sizeof text, "%d %s %s", date.day, loc(MONTHS[date.month - 1]), time);
  } else {
    std::snprintf(text, sizeof text, "%d %s %lld", date.day, loc(MONTHS[date.month - 1]),
                  static_cast<long long>(date.year));
  }
  return text;
}

std::string lobby_clock_text(int32_t seconds) {
  // Negative counts show as "0:00". Minutes are not wrapped into hours: 3725 gives "62:05".
  seconds = std::max(seconds, 0);
  char text[24];
  std::snprintf(text, sizeof text, "%d:%02d", seconds / 60, seconds % 60);
  return text;
}

// Each id is added only while absent, so the list never holds duplicates.
void lobby_toggle_match(RankedLobby& lobby, int64_t id) {
  const auto found = std::find(lobby.open_matches.begin(), lobby.open_matches.end(), id);
  if (found != lobby.open_matches.end()) {
    lobby.open_matches.erase(found);
  } else {
    lobby.open_matches.push_back(id);
  }
}

bool lobby_match_open(const RankedLobby& lobby, int64_t id) {
  return std::find(lobby.open_matches.begin(), lobby.open_matches.end(), id) != lobby.open_matches.end();
}

// Any negative reading gives 0. Below 60 ms gives 1, 60 to 119 gives 2, and 120 or more gives 3.
int32_t lobby_ping_tier(int32_t ms) {
  if (ms < 0) return 0;
  if (ms < 60) return 1;
  if (ms < 120) return 2;
  return 3;
}

bool lobby_can_join(const BrowserServer& row) { return row.status == BROWSER_ANSWERED; }

// Answered rows, and any status not listed here, get an empty string.
const char* lobby_state_text(const BrowserServer& row) {
  switch (row.status) {
    case BROWSER_WAITING:
      return "asking...";
    case BROWSER_OTHER_VERSION:
      return "update needed";
    case BROWSER_SILENT:
      return "offline";
    default:
      return "";
  }
}

// On ties the earliest line wins, because only a strictly greater count replaces it. An empty list
// gives -1.
int32_t ranked_home_region(const std::vector<ApiRankedRegion>& lines) {
  int32_t best = -1;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (best < 0 || lines[i].rated_rounds > lines[best].rated_rounds) best = static_cast<int32_t>(i);
  }
  return best;
}

// Preference order: "euw" if offered, then the player's region with the most rated rounds, then
// the first live region, then the first region. If there are no regions and no ranked lines, the
// result is empty.
std::string ranked_default_region(const std::vector<ApiRegion>& regions, const ApiMyRanked& mine) {
  for (const ApiRegion& r : regions) {
    if (r.code == "euw") return r.code;
  }
  const int32_t home = ranked_home_region(mine.regions);
  if (home >= 0) return mine.regions[home].region;
  for (const ApiRegion& r : regions) {
    if (r.live) return r.code;
  }
  if (!regions.empty()) return regions.front().code;
  return {};
}

}  // namespace qm
