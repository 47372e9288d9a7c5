// The lobby's pure functions: request paths, region choices, times as the
// player reads them, the open match cards and the server rows' verdicts.
#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

#include "ui/ranked_lobby.h"

namespace qm::lobby_text_test {
namespace {

int64_t utc(int year, int month, int day, int hour, int minute) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  // `timegm` reads the fields as UTC, unlike `mktime`, which uses the local zone; `tm_year` counts
  // from 1900 and `tm_mon` from 0.
  return static_cast<int64_t>(timegm(&t));
}

TEST(LobbyText, RequestPathsAndRegionsFirst) {
  struct Case {
    const char* region;
    const char* path;
  };
  // Only one to eight lower-case letters give a board path. Upper case, empty, nine letters, a
  // digit or an `&` give an empty path.
  const Case cases[] = {
      {"eu", "/v1/leaderboards/ranked?region=eu&limit=50"},
      {"abcdefgh", "/v1/leaderboards/ranked?region=abcdefgh&limit=50"},
      {"EU", ""},
      {"", ""},
      {"abcdefghi", ""},
      {"e1", ""},
      {"e&x=1", ""},
  };
  for (const Case& c : cases) {
    RankedLobby lobby;
    lobby.region = c.region;
    lobby.regions_state = LOBBY_LOADED;
    EXPECT_EQ(lobby_board_path(lobby), c.path) << c.region;
    // Loaded regions are not enough while the chosen one can't be asked for.
    EXPECT_EQ(lobby_regions_first(lobby), std::string(c.path).empty()) << c.region;
    // A failed region list always has to be asked again first.
    lobby.regions_state = LOBBY_FAILED;
    EXPECT_TRUE(lobby_regions_first(lobby)) << c.region;
  }
  // A cursor of zero or below leaves out `before`, so the first page is asked.
  EXPECT_EQ(lobby_history_path(0), "/v1/me/matches?limit=10");
  EXPECT_EQ(lobby_history_path(-5), "/v1/me/matches?limit=10");
  EXPECT_EQ(lobby_history_path(1234), "/v1/me/matches?limit=10&before=1234");
}

TEST(LobbyText, WhenTextsFollowTheLocalDay) {
  const int64_t ended = utc(2026, 3, 12, 23, 30);  // 00:30 on 13 March at UTC+1
  const std::string iso = "2026-03-12T23:30:00Z";
  struct Case {
    std::string text;
    int64_t now;
    int32_t offset;
    const char* expected;
  };
  // The offset is seconds east of UTC. "today" and "yesterday" follow the local calendar day of
  // `now`, any older day in the same local year shows day, month and time, and another year shows
  // the date with its year. Seconds and "Z" are optional. A text of the wrong length, a field out
  // of range or a space in place of "T" gives "".
  const Case cases[] = {
      {iso, ended + 3600, 3600, "today 00:30"},
      {iso, ended + 60, 0, "today 23:30"},
      {iso, ended + 86400, 3600, "yesterday 00:30"},
      {iso, ended + 10 * 86400, 3600, "13 Mar 00:30"},
      {iso, ended + 10 * 86400, 0, "12 Mar 23:30"},
      {iso, utc(2027, 1, 5, 12, 0), 3600, "13 Mar 2026"},
      {"2026-12-31T23:30", utc(2027, 1, 1, 12, 0), 0, "yesterday 23:30"},
      {"2026-12-31T23:30", utc(2027, 1, 1, 12, 0), 3600, "today 00:30"},
      {"2026-01-01T00:10", utc(2026, 1, 1, 12, 0), -3600, "yesterday 23:10"},
      {"2026-01-01T00:10", utc(2026, 1, 5, 12, 0), -3600, "31 Dec 2025"},
      {"2024-02-29T12:00", utc(2024, 3, 9, 12, 0), 0, "29 Feb 12:00"},
      {"1969-07-20T20:17", utc(2026, 1, 1, 0, 0), 0, "20 Jul 1969"},
      {"2026-03-12T23:3", ended, 0, ""},  // 15 bytes
      {"2026-13-12T23:30", ended, 0, ""},
      {"2026-00-12T23:30", ended, 0, ""},
      {"2026-03-32T23:30", ended, 0, ""},
      {"2026-03-12T24:00", ended, 0, ""},
      {"2026-03-12T23:60", ended, 0, ""},
      {"2026-03-12 23:30", ended, 0, ""},
      {"yesterday at 9pm", ended, 0, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(lobby_when_text(c.text, c.now, c.offset, Localizer("en")), c.expected) << c.text;
  // The words and months are the catalogue's.
  EXPECT_EQ(lobby_when_text(iso, ended + 86400, 3600, Localizer("de")),
            std::string(Localizer("de")("yesterday ")) + "00:30");
  EXPECT_EQ(lobby_when_text(iso, ended + 10 * 86400, 3600, Localizer("de")),
            std::string("13 ") + Localizer("de")("Mar") + " 00:30");
}

TEST(LobbyText, ClocksPingsAndRowVerdicts) {
  // Minutes are never folded into hours: 3600 s reads "60:00", and negative times read "0:00".
  EXPECT_EQ(lobby_clock_text(75), "1:15");
  EXPECT_EQ(lobby_clock_text(0), "0:00");
  EXPECT_EQ(lobby_clock_text(-5), "0:00");
  EXPECT_EQ(lobby_clock_text(3600), "60:00");

  // -1 means no ping (tier 0); 0 to 59 ms is tier 1, 60 to 119 is tier 2, and 120 and above is
  // tier 3.
  const int32_t pings[][2] = {{-1, 0}, {0, 1}, {59, 1}, {60, 2}, {119, 2}, {120, 3}, {5000, 3}};
  for (const auto& p : pings) EXPECT_EQ(lobby_ping_tier(p[0]), p[1]) << p[0];

  struct Row {
    uint8_t status;
    bool joinable;
    const char* text;
  };
  // Only an answered row can be joined; an unknown status such as 7 can't be joined and has no
  // text.
  const Row rows[] = {{BROWSER_WAITING, false, "asking..."},
                      {BROWSER_ANSWERED, true, ""},
                      {BROWSER_OTHER_VERSION, false, "update needed"},
                      {BROWSER_SILENT, false, "offline"},
                      {7, false, ""}};
  for (const Row& r : rows) {
    BrowserServer row;
    row.status = r.status;
    EXPECT_EQ(lobby_can_join(row), r.joinable) << int(r.status);
    EXPECT_STREQ(lobby_state_text(row), r.text) << int(r.status);
  }
}

TEST(LobbyText, OpenMatchesToggleInPlace) {
  RankedLobby lobby;
  // Toggling appends a closed id and removes an open one; ids after it move up, keeping their
  // order. A reopened id goes to the end.
  lobby_toggle_match(lobby, 5);
  lobby_toggle_match(lobby, 9);
  lobby_toggle_match(lobby, 7);
  EXPECT_TRUE(lobby_match_open(lobby, 9));
  lobby_toggle_match(lobby, 9);
  EXPECT_FALSE(lobby_match_open(lobby, 9));
  EXPECT_EQ(lobby.open_matches, (std::vector<int64_t>{5, 7}));  // the others keep their order
  lobby_toggle_match(lobby, 9);
  lobby_toggle_match(lobby, 9);
  EXPECT_EQ(lobby.open_matches, (std::vector<int64_t>{5, 7}));
}

TEST(LobbyText, HomeAndDefaultRegions) {
  auto line = [](const char* code, int32_t rounds) {
    ApiRankedRegion r;
    r.region = code;
    r.rated_rounds = rounds;
    return r;
  };
  // The home line is the one with the most rated rounds. On a tie the earlier one wins (index 1,
  // not 2), an empty list gives -1, and one line with zero rounds is still home.
  EXPECT_EQ(ranked_home_region({}), -1);
  EXPECT_EQ(ranked_home_region({line("a", 4), line("b", 9), line("c", 9)}), 1);
  EXPECT_EQ(ranked_home_region({line("a", 0)}), 0);

  // The code doubles as the display name.
  auto region = [](const char* code, bool live) { return ApiRegion{code, code, live}; };
  ApiMyRanked none;
  ApiMyRanked mine;
  mine.regions = {line("na", 3), line("sa", 8)};
  struct Case {
    std::vector<ApiRegion> regions;
    const ApiMyRanked* mine;
    const char* expected;
  };
  // Without rated lines, the first live region wins, or the first listed when none is live; an
  // empty list gives "".
  const Case cases[] = {
      {{region("na", true), region("euw", false)}, &mine, "euw"},
      {{region("na", true), region("oce", true)}, &mine, "sa"},  // the player's busiest line, listed or not
      {{region("na", false), region("oce", true)}, &none, "oce"},
      {{region("na", false), region("oce", false)}, &none, "na"},
      {{}, &none, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(ranked_default_region(c.regions, *c.mine), c.expected) << c.expected;
}

TEST(LobbyText, MapTitles) {
  // Each underscore becomes a space and a letter at the start or after an underscore is
  // upper-cased. Other characters stay as they are, so "Already_Up" and the digits in "x_1st_2"
  // are unchanged.
  const char* const cases[][2] = {{"jungle_village", "Jungle Village"},
                                  {"bot_yard", "Bot Yard"},
                                  {"a__b", "A  B"},
                                  {"_x", " X"},
                                  {"Already_Up", "Already Up"},
                                  {"x_1st_2", "X 1st 2"},
                                  {"", ""}};
  for (const auto& c : cases) EXPECT_EQ(map_title(c[0]), c[1]) << c[0];
}

}  // namespace
}  // namespace qm::lobby_text_test
