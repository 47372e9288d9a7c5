/*
 * Checks the decoders that turn the lobby service's JSON answers into Api structs: the server
 * directory, the regions, the ranked board, the player's own ranked standing and the match
 * history. Small builders assemble valid bodies field by field, so each case changes a single
 * value. Tables of cases then assert that one bad field, entry or count fails the whole answer,
 * with ok false and its lists and strings left empty rather than partly filled. Beside the
 * rejections, the tests pin the limits each decoder keeps and how accepted values are converted,
 * such as tier names to numbers and fractions to hundredths.
 */
#include "online/lobby_answers.h"

#include <gtest/gtest.h>

#include <string>

namespace qm::lobby_answers_test {
namespace {

// Builds one directory entry with every required field; region defaults to a valid lower-case
// code, so a case can vary only the address or the region.
std::string server_json(int id, const std::string& address, const std::string& region = "eu") {
  return R"({"id":)" + std::to_string(id) + R"(,"name":"Server )" + std::to_string(id) + R"(","region":")" + region +
         R"(","address":")" + address + R"(","max_players":32})";
}

std::string directory_json(int count) {
  std::string out = R"({"servers":[)";
  // Ids run from 1 to count while every entry shares one address, and a list of 200 is still read
  // in full, so a repeated address alone does not fail the directory.
  for (int i = 0; i < count; ++i) out += (i ? "," : "") + server_json(i + 1, "10.0.0.1:27100");
  return out + "]}";
}

std::string qrp_line(const std::string& qrp, const std::string& rank) {
  // Rank and QRP fields shared by board entries and the player's own regions; peak_qrp is set
  // equal to qrp and rated_rounds is fixed at 12.
  return R"("qrp":)" + qrp + R"(,"peak_qrp":)" + qrp + R"(,"rated_rounds":12,"rank":)" + rank;
}

// extra is spliced in before entries and must end with a comma, as the season cases' text does.
std::string board_json(const std::string& entries, const std::string& extra = "") {
  return R"({"region":"eu",)" + extra + R"("entries":[)" + entries + "]}";
}

// The default line is a valid Ninja II at 1650, which the first board test reads back as tier 5,
// division 2.
std::string entry_json(int place, const std::string& line = qrp_line("1650", R"({"tier":"Ninja","division":"II"})")) {
  return R"({"place":)" + std::to_string(place) + R"(,"nickname":"Player )" + std::to_string(place) + R"(",)" + line +
         "}";
}

// A complete per-player round line; cutting it down to side alone, as one history case does, fails
// the whole history.
const char* const YOU_ROUND = R"({"side":"troll","played":true,"survived":false,"won":false,"left":false,)"
                              R"("kills":1,"deaths":1,"assists":0,"hits":3,"survival_seconds":95,"score":120})";
// A rated round's QRP block: odds 1.25 is read back as 125 hundredths, and score 1.0 and catch_up
// 1 as 100 each.
const char* const QRP_ROUND = R"({"qrp_before":1600,"qrp_after":1612,"odds":1.25,"score":1.0,"catch_up":1})";

// qrp and you default to JSON null, an unrated round with no line for the player; result must be
// an exact lower-case word, so trolls and Troll fail.
std::string round_json(int no, const std::string& qrp = "null", const std::string& you = "null",
                       const std::string& result = "troll") {
  return R"({"round_no":)" + std::to_string(no) + R"(,"result":")" + result +
         R"(","trolls_team":"b","duration_s":180,"qrp":)" + qrp + R"(,"you":)" + you + "}";
}

// An empty teams argument gives two valid teams, Red with 2 wins and Blue with 1; match_id is 2 to
// the 53rd, which must come back exact as an int64.
std::string match_json(const std::string& rounds, const std::string& teams = "") {
  const std::string team_list =
      teams.empty() ? R"([{"name":"Red","wins":2},{"name":"Blue","wins":1}])" : teams;
  return R"({"match_id":9007199254740992,"server_name":"Frankfurt 1","map_name":"bot_yard",)"
         R"("started_at":"2026-12-01T20:00:00Z","ended_at":"2026-12-01T20:30:00Z","winner":"a","teams":)" +
         team_list +
         R"(,"you":{"team":"a","result":"win","placement":1,"players":10,"score":900,"kills":5,"deaths":2,)"
         R"("assists":1,"hits":14,"survival_seconds":600,"rounds_played":3,"rounds_won":2,"joined_late":false,)"
         R"("left_early":false},"rounds":[)" +
         rounds + "]}";
}

// extra is raw text placed after the matches array, so it has to start with a comma.
std::string history_json(const std::string& matches, const std::string& extra = "") {
  return R"({"matches":[)" + matches + "]" + extra + "}";
}

TEST(LobbyAnswers, ServerDirectory) {
  const ApiDirectory one = decode_server_directory(directory_json(1));
  ASSERT_TRUE(one.ok);
  ASSERT_EQ(one.servers.size(), 1u);
  EXPECT_EQ(one.servers[0].id, 1);
  EXPECT_EQ(one.servers[0].name, "Server 1");
  EXPECT_EQ(one.servers[0].address, "10.0.0.1:27100");
  EXPECT_EQ(one.servers[0].max_players, 32);
  EXPECT_TRUE(decode_server_directory(R"({"servers":[]})").ok);
  EXPECT_EQ(decode_server_directory(directory_json(200)).servers.size(), 200u);
  // One entry over 200 rejects the whole directory, and none of its servers are kept.
  const ApiDirectory too_many = decode_server_directory(directory_json(201));
  EXPECT_FALSE(too_many.ok);
  EXPECT_TRUE(too_many.servers.empty());

  struct Case { std::string entry; bool ok; };
  // Each pair brackets a limit: port 1 to 65535, four decimal octets up to 255, leading zeros
  // allowed at 21 bytes but not at 22, no spaces, a lower-case region of 1 to 8 letters, id 1 to
  // 2147483647, a non-empty name that may hold accents but no tab or DEL, and max_players 1 to
  // 255.
  const Case cases[] = {
      {server_json(2, "game.example.org:27100"), false},
      {server_json(2, "10.0.0.1:0"), false},
      {server_json(2, "10.0.0.1:65536"), false},
      {server_json(2, "10.0.0.1:65535"), true},
      {server_json(2, "10.0.0.256:27100"), false},
      {server_json(2, "010.000.000.001:00080"), true},  // leading zeros, 21 bytes
      {server_json(2, "010.000.000.001:000080"), false},
      {server_json(2, "10.0.0:27100"), false},
      {server_json(2, "10.0.0.1.2:27100"), false},
      {server_json(2, "10.0.0.1"), false},
      {server_json(2, "10.0.0.1:27100 "), false},
      {server_json(2, " 10.0.0.1:27100"), false},
      {server_json(2, "10..0.1:27100"), false},
      {server_json(2, "10.0.0.1:27100", "Eu"), false},
      {server_json(2, "10.0.0.1:27100", "europeus"), true},
      {server_json(2, "10.0.0.1:27100", "europeusa"), false},
      {server_json(2, "10.0.0.1:27100", ""), false},
      {R"({"id":0,"name":"A","region":"eu","address":"1.2.3.4:5","max_players":1})", false},
      {R"({"id":2147483647,"name":"A","region":"eu","address":"1.2.3.4:5","max_players":1})", true},
      {R"({"id":2147483648,"name":"A","region":"eu","address":"1.2.3.4:5","max_players":1})", false},
      {R"({"id":1,"name":"","region":"eu","address":"1.2.3.4:5","max_players":1})", false},
      {R"({"id":1,"name":"Zürich \u00e9","region":"eu","address":"1.2.3.4:5","max_players":255})", true},
      {R"({"id":1,"name":"A\u007f","region":"eu","address":"1.2.3.4:5","max_players":1})", false},
      {R"({"id":1,"name":"A\tB","region":"eu","address":"1.2.3.4:5","max_players":1})", false},
      {R"({"id":1,"name":"A","region":"eu","address":"1.2.3.4:5","max_players":256})", false},
      {R"({"id":1,"name":"A","region":"eu","address":"1.2.3.4:5","max_players":0})", false},
      {R"({"id":1,"name":"A","region":"eu","address":"1.2.3.4:5"})", false},
      {R"("server")", false},
  };
  for (const Case& c : cases) {
    // A valid server goes first, so a failing case also shows that one bad entry discards the
    // entries already read, leaving size 0.
    const std::string body = R"({"servers":[)" + server_json(1, "1.1.1.1:1") + "," + c.entry + "]}";
    const ApiDirectory d = decode_server_directory(body);
    EXPECT_EQ(d.ok, c.ok) << c.entry;
    EXPECT_EQ(d.servers.size(), c.ok ? 2u : 0u) << c.entry;
  }
}

// Each region needs a non-empty name and a JSON boolean live; a number or a missing live fails, as
// do regions given as an object and a list of 33.
TEST(LobbyAnswers, Regions) {
  const ApiRegions r = decode_regions(R"({"regions":[{"code":"eu","name":"Europe","live":true},)"
                                      R"({"code":"na","name":"North America","live":false}]})");
  ASSERT_TRUE(r.ok);
  ASSERT_EQ(r.regions.size(), 2u);
  EXPECT_EQ(r.regions[1].name, "North America");
  EXPECT_FALSE(r.regions[1].live);
  EXPECT_FALSE(decode_regions(R"({"regions":[{"code":"eu","name":"","live":true}]})").ok);
  EXPECT_FALSE(decode_regions(R"({"regions":[{"code":"eu","name":"Europe","live":1}]})").ok);
  EXPECT_FALSE(decode_regions(R"({"regions":[{"code":"eu","name":"Europe"}]})").ok);
  EXPECT_FALSE(decode_regions(R"({"regions":{}})").ok);
  std::string regions33 = R"({"regions":[)";
  for (int i = 0; i < 33; ++i) regions33 += std::string(i ? "," : "") + R"({"code":"eu","name":"E","live":true})";
  EXPECT_FALSE(decode_regions(regions33 + "]}").ok);
}

TEST(LobbyAnswers, RankedBoard) {
  // Legend with no division is read as tier 8, division 0, and season fields other than name, such
  // as starts, are passed over.
  const ApiRankedBoard b = decode_ranked_board(
      board_json(entry_json(1) + "," + entry_json(2, qrp_line("2400", R"({"tier":"Legend"})")),
                 R"("season":{"name":"Winter 26","starts":"x"},)"));
  ASSERT_TRUE(b.ok);
  EXPECT_EQ(b.region, "eu");
  EXPECT_EQ(b.season, "Winter 26");
  ASSERT_EQ(b.entries.size(), 2u);
  EXPECT_EQ(b.entries[0].rank.tier, 5);
  EXPECT_EQ(b.entries[0].rank.division, 2);
  EXPECT_EQ(b.entries[0].qrp, 1650);
  EXPECT_EQ(b.entries[0].rated_rounds, 12);
  EXPECT_EQ(b.entries[1].rank.tier, 8);
  EXPECT_EQ(b.entries[1].rank.division, 0);

  struct Case { std::string body; bool ok; };
  // Places must run from 1 without gaps. Legend takes no division, with "" and null counting as
  // none, while Ninja needs I, II or III in capitals. Tier names match case exactly, and QRP is a
  // non-negative integer up to 2 to the 32nd. Season may be null or an object whose string name
  // may be empty but holds no newline. region must be present and lower case.
  const Case cases[] = {
      {board_json(entry_json(1) + "," + entry_json(2) + "," + entry_json(4)), false},
      {board_json(entry_json(2)), false},
      {board_json(""), true},
      {board_json(entry_json(1, qrp_line("2400", R"({"tier":"Legend","division":"I"})"))), false},
      {board_json(entry_json(1, qrp_line("2400", R"({"tier":"Legend","division":""})"))), true},
      {board_json(entry_json(1, qrp_line("2400", R"({"tier":"Legend","division":null})"))), true},
      {board_json(entry_json(1, qrp_line("1500", R"({"tier":"Ninja"})"))), false},
      {board_json(entry_json(1, qrp_line("1500", R"({"tier":"Ninja","division":"IV"})"))), false},
      {board_json(entry_json(1, qrp_line("1500", R"({"tier":"ninja","division":"I"})"))), false},
      {board_json(entry_json(1, qrp_line("1500", R"({"tier":"Ninja","division":1})"))), false},
      {board_json(entry_json(1, qrp_line("-1", R"({"tier":"Newbie","division":"III"})"))), false},
      {board_json(entry_json(1, qrp_line("4294967296", R"({"tier":"Legend"})"))), true},
      {board_json(entry_json(1, qrp_line("4294967297", R"({"tier":"Legend"})"))), false},
      {board_json(entry_json(1, qrp_line("2400.0", R"({"tier":"Legend"})"))), false},
      {board_json(entry_json(1), R"("season":null,)"), true},
      {board_json(entry_json(1), R"("season":{},)"), false},
      {board_json(entry_json(1), R"("season":{"id":3},)"), false},
      {board_json(entry_json(1), R"("season":{"name":""},)"), true},
      {board_json(entry_json(1), R"("season":"Winter",)"), false},
      {board_json(entry_json(1), R"("season":{"name":"Win\nter"},)"), false},
      {R"({"entries":[]})", false},  // no region
      {R"({"region":"EU","entries":[]})", false},
  };
  for (const Case& c : cases) {
    const ApiRankedBoard r = decode_ranked_board(c.body);
    EXPECT_EQ(r.ok, c.ok) << c.body;
    if (!c.ok) {
      // A rejected board keeps no entries, no region and no season.
      EXPECT_TRUE(r.entries.empty() && r.region.empty() && r.season.empty()) << c.body;
    }
  }
  // 2 to the 32nd is accepted and read back exactly, so qrp holds more than 32 bits.
  EXPECT_EQ(decode_ranked_board(board_json(entry_json(1, qrp_line("4294967296", R"({"tier":"Legend"})"))))
                .entries[0]
                .qrp,
            int64_t{1} << 32);
  // A nickname the game would not accept spoils the whole board.
  const std::string newbie = qrp_line("10", R"({"tier":"Newbie","division":"III"})");
  EXPECT_FALSE(decode_ranked_board(board_json(R"({"place":1,"nickname":"Ada  B",)" + newbie + "}")).ok);
}

TEST(LobbyAnswers, MyRanked) {
  const ApiMyRanked mine = decode_my_ranked(
      R"({"season":{"name":"S1"},"regions":[{"region":"eu","name":"",)" +
      qrp_line("299", R"({"tier":"Newbie","division":"I"})") + "}]}");
  ASSERT_TRUE(mine.ok);
  EXPECT_EQ(mine.season, "S1");
  ASSERT_EQ(mine.regions.size(), 1u);
  EXPECT_EQ(mine.regions[0].qrp, 299);
  EXPECT_EQ(mine.regions[0].rank.division, 3);
  // A region without its rank fields fails, while an empty regions list with no season is
  // accepted.
  EXPECT_FALSE(decode_my_ranked(R"({"regions":[{"region":"eu","name":"x"}]})").ok);
  EXPECT_TRUE(decode_my_ranked(R"({"regions":[]})").ok);
}

TEST(LobbyAnswers, MatchHistory) {
  // Round one is rated and has the player's line, round two has neither, and round three is rated
  // without the player; their results troll, hunter and draw read back as t, h and d.
  const std::string rounds = round_json(1, QRP_ROUND, YOU_ROUND) + "," + round_json(2, "null", "null", "hunter") +
                             "," + round_json(3, QRP_ROUND, "null", "draw");
  const ApiMatchHistory h = decode_match_history(history_json(match_json(rounds), R"(,"next_before":77)"));
  ASSERT_TRUE(h.ok);
  EXPECT_EQ(h.next_before, 77);
  ASSERT_EQ(h.matches.size(), 1u);
  const ApiMatch& m = h.matches[0];
  EXPECT_EQ(m.match_id, int64_t{1} << 53);
  EXPECT_EQ(m.team_a_name, "Red");
  EXPECT_EQ(m.team_b_wins, 1);
  // Team letters become indexes: the winner a is 0, and round one's trolls_team b is 1.
  EXPECT_EQ(m.winner, 0);
  EXPECT_EQ(m.result, 'w');
  EXPECT_EQ(m.survival_seconds, 600);
  ASSERT_EQ(m.rounds.size(), 3u);
  const ApiMatchRound& r1 = m.rounds[0];
  EXPECT_EQ(r1.result, 't');
  EXPECT_EQ(r1.trolls_team, 1);
  EXPECT_TRUE(r1.rated);
  EXPECT_EQ(r1.qrp_after, 1612);
  EXPECT_EQ(r1.odds, 125);
  EXPECT_EQ(r1.score_factor, 100);
  EXPECT_EQ(r1.catch_up, 100);
  EXPECT_TRUE(r1.has_you);
  EXPECT_TRUE(r1.you_troll);
  EXPECT_EQ(r1.hits, 3);
  // "qrp" and "you" null: an unrated round with no line for the player.
  EXPECT_FALSE(m.rounds[1].rated);
  EXPECT_FALSE(m.rounds[1].has_you);
  EXPECT_EQ(m.rounds[1].result, 'h');
  EXPECT_EQ(m.rounds[2].result, 'd');

  // With next_before absent or null it stays 0, which here marks the last page; an explicit 0 is
  // rejected below.
  const ApiMatchHistory end = decode_match_history(history_json(""));
  EXPECT_TRUE(end.ok);
  EXPECT_EQ(end.next_before, 0);
  EXPECT_TRUE(decode_match_history(history_json("", R"(,"next_before":null)")).ok);

  const std::string one = round_json(1);
  struct Case { std::string body; bool ok; };
  // A match needs exactly two named teams, and 100 wins fails. It needs at least one round,
  // numbered from 1 without gaps. next_before fails at 0, at 2 to the 53rd plus one, and as a
  // string. odds fails at 0.194 and catch_up at 4.006, a half-hundredth past where 0.195 and 4.004
  // pass.
  const Case cases[] = {
      {history_json(match_json(one, R"([{"name":"A","wins":0},{"name":"B","wins":0},{"name":"C","wins":0}])")),
       false},
      {history_json(match_json(one, R"([{"name":"A","wins":0}])")), false},
      {history_json(match_json(one, R"([{"name":"","wins":0},{"name":"B","wins":0}])")), false},
      {history_json(match_json(one, R"([{"name":"A","wins":100},{"name":"B","wins":0}])")), false},
      {history_json(match_json(round_json(1) + "," + round_json(3))), false},
      {history_json(match_json(round_json(2))), false},
      {history_json(match_json("")), false},
      {history_json(match_json(one), R"(,"next_before":0)"), false},
      {history_json(match_json(one), R"(,"next_before":9007199254740993)"), false},
      {history_json(match_json(one), R"(,"next_before":"5")"), false},
      {history_json(match_json(round_json(1, R"({"qrp_before":1,"qrp_after":2,"odds":0.195,"score":1,"catch_up":1})"))),
       true},
      {history_json(match_json(round_json(1, R"({"qrp_before":1,"qrp_after":2,"odds":0.194,"score":1,"catch_up":1})"))),
       false},
      {history_json(match_json(round_json(1, R"({"qrp_before":1,"qrp_after":2,"odds":1,"score":1,"catch_up":4.006})"))),
       false},
      {history_json(match_json(round_json(1, R"({"qrp_before":1,"qrp_after":2,"odds":1,"score":1})"))), false},
      {history_json(match_json(round_json(1, R"({"qrp_before":-1,"qrp_after":2,"odds":1,"score":1,"catch_up":1})"))),
       false},
      {history_json(match_json(round_json(1, "true"))), false},
      {history_json(match_json(round_json(1, "null", R"({"side":"troll"})"))), false},
      {history_json(match_json(round_json(1, "null", "[]"))), false},
      {history_json(match_json(round_json(1, "null", "null", "trolls"))), false},
      {history_json(match_json(round_json(1, "null", "null", "Troll"))), false},
      {R"({})", false},
      {R"({"next_before":5})", false},
      {R"({"matches":{}})", false},
  };
  for (const Case& c : cases) {
    const ApiMatchHistory r = decode_match_history(c.body);
    EXPECT_EQ(r.ok, c.ok) << c.body;
    if (!c.ok) {
      // A rejected history keeps no matches and leaves next_before at 0.
      EXPECT_TRUE(r.matches.empty() && r.next_before == 0) << c.body;
    }
  }

  // The half-hundredth margins, read back in hundredths.
  struct Hundredths { const char* odds; const char* catch_up; int32_t want_odds; int32_t want_catch_up; };
  // Odds and catch_up round to the nearest hundredth: 0.195 and 0.2049 both give 20, 4.004 and
  // 3.996 both give 400, and score 1.5 gives 150 in each case.
  const Hundredths margins[] = {{"0.195", "4.004", 20, 400}, {"1.8", "0.25", 180, 25}, {"0.2049", "3.996", 20, 400}};
  for (const Hundredths& c : margins) {
    const std::string qrp = std::string(R"({"qrp_before":1,"qrp_after":2,"odds":)") + c.odds +
                            R"(,"score":1.5,"catch_up":)" + c.catch_up + "}";
    const ApiMatchHistory r = decode_match_history(history_json(match_json(round_json(1, qrp))));
    ASSERT_TRUE(r.ok) << qrp;
    EXPECT_EQ(r.matches[0].rounds[0].odds, c.want_odds) << qrp;
    EXPECT_EQ(r.matches[0].rounds[0].catch_up, c.want_catch_up) << qrp;
    EXPECT_EQ(r.matches[0].rounds[0].score_factor, 150) << qrp;
  }

  std::string matches21;
  // Twenty-one matches on one page fail the whole history.
  for (int i = 0; i < 21; ++i) matches21 += (i ? "," : "") + match_json(one);
  EXPECT_FALSE(decode_match_history(history_json(matches21)).ok);
}

}  // namespace
}  // namespace qm::lobby_answers_test
