/*
 * Checks the text the server builds for round notes: side and result names, the match and round
 * messages a participant sees, the joining of several messages into one line, and the survivor
 * announcement. The text tests set a bare LocalServer's round state by hand. The announcement
 * tests use RoundField to add named bots, then fill the survivors list and the survival counts
 * directly. After one announce_survivor call they compare the stored top list, the random draw and
 * the command log.
 */
#include "server/round_notes.h"

#include <gtest/gtest.h>

#include <string>

#include "round_fixtures.h"
#include "server/local_server.h"
#include "sim/rounds.h"

namespace qm::round_notes_test {
namespace {

using test::RoundField;

TEST(RoundNoteWords, SidesAndResults) {
  EXPECT_STREQ(side_word(TEAM_TROLLS), "a Troll");
  EXPECT_STREQ(side_word(TEAM_HUNTERS), "a Hunter");
  // TEAM_NONE falls back to the Hunter words in both the article and the bare form.
  EXPECT_STREQ(side_word(TEAM_NONE), "a Hunter");
  EXPECT_STREQ(side_name(TEAM_TROLLS), "Troll");
  EXPECT_STREQ(side_name(TEAM_NONE), "Hunter");
  EXPECT_STREQ(result_words(ROUND_TROLLS_WIN), "Trolls win");
  EXPECT_STREQ(result_words(ROUND_HUNTERS_WIN), "Hunters win");
  EXPECT_STREQ(result_words(ROUND_DRAW), "Round draw");
  // ROUND_RESULT_NONE reads the same as a draw.
  EXPECT_STREQ(result_words(ROUND_RESULT_NONE), "Round draw");
}

TEST(RoundNoteText, LongFormsForTheFirstNotesThenShort) {
  LocalServer server;
  // Group 0 is the Misfits and hides; group 1, the Goblin Gang, hunts.
  server.rounds.team_names = {8, 7};
  server.rounds.trolls_group = 0;
  // Every case that is not a new match quotes this round number.
  server.rounds.round = 4;
  struct Case {
    Team team;
    uint16_t number;
    bool new_match;
    const char* text;
  };
  // Note numbers 0 to 2 get the long form and 3 upward the short one, whether the match is new or
  // not. The last argument of each call is the win limit quoted in "First to 8 wins".
  const Case cases[] = {
      {TEAM_TROLLS, 1, true, "New match: Misfits, a Troll first. First to 8 wins"},
      {TEAM_HUNTERS, 2, true, "New match: Goblin Gang, a Hunter first. First to 8 wins"},
      {TEAM_HUNTERS, 3, true, "New match: Hunter"},
      {TEAM_TROLLS, 0, false, "Round 4: you are a Troll (Misfits)"},
      {TEAM_HUNTERS, 2, false, "Round 4: you are a Hunter (Goblin Gang)"},
      {TEAM_TROLLS, 3, false, "Round 4: Troll"},
      {TEAM_HUNTERS, 65535, false, "Round 4: Hunter"},
      // Nobody on a side reads as a Hunter.
      {TEAM_NONE, 1, false, "Round 4: you are a Hunter (Goblin Gang)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(round_note_text(server, c.team, c.number, c.new_match, 8), c.text) << c.text;
    // The server wrapper must give exactly the text round_note_text gives for every case.
    EXPECT_EQ(local_server_round_note(server, c.team, c.number, c.new_match, 8), c.text) << c.text;
  }

  // After a swap the Misfits hunt.
  server.rounds.trolls_group = 1;
  // The round form never quotes the win limit, so passing 0 changes nothing here.
  EXPECT_EQ(round_note_text(server, TEAM_HUNTERS, 1, false, 0), "Round 4: you are a Hunter (Misfits)");
}

TEST(RoundNoteSay, JoinsMessagesWithASemicolon) {
  std::string out;
  // An empty message never adds a separator, whether the line is empty or already has text.
  say(out, "");
  EXPECT_EQ(out, "");
  say(out, "Round pay: +$60 for staying alive");
  EXPECT_EQ(out, "Round pay: +$60 for staying alive");
  say(out, "");
  EXPECT_EQ(out, "Round pay: +$60 for staying alive");
  // A second non-empty message is joined after "; ".
  say(out, "You are the last Troll");
  EXPECT_EQ(out, "Round pay: +$60 for staying alive; You are the last Troll");
}

TEST(SurvivorAnnouncement, NamesTheTopThreeMostSurvivalsFirst) {
  RoundField f;
  ASSERT_TRUE(f.started) << f.error;
  LocalServer& s = *f.server;
  s.player_name = "Ada";
  s.player_stats.survivals = 2;
  ServerBot& a = f.add(TEAM_TROLLS, false, "Mossy");
  ServerBot& b = f.add(TEAM_TROLLS, false, "Lichen");
  ServerBot& c = f.add(TEAM_TROLLS, false, "Grub");
  a.stats.survivals = 5;
  b.stats.survivals = 5;
  c.stats.survivals = 3;
  // The local player is listed first, then the bots in list order.
  s.survivors[0] = LOCAL_PLAYER_ID;
  s.survivors[1] = a.id;
  s.survivors[2] = b.id;
  s.survivors[3] = c.id;
  // survivor_count bounds how many survivors entries are read.
  s.survivor_count = 4;

  // A copy of the rng predicts the one draw the call makes. The variant is that draw modulo 12,
  // and afterwards s.rng must equal the copy after exactly one step.
  uint32_t rng = s.rng;
  const uint32_t variant = xorshift32_next(rng) % 12;
  announce_survivor(s);
  // The call consumes the survivors list and counts one announcement.
  EXPECT_EQ(s.survivor_count, 0u);
  EXPECT_EQ(s.survivor_calls, 1u);
  // Only three places are kept, so Ada's 2 loses to 5, 5 and 3.
  ASSERT_EQ(s.survivor_top_count, 3);
  EXPECT_EQ(s.survivor_top_ids[0], a.id);  // equal counts: the earlier survivor stays ahead
  EXPECT_EQ(s.survivor_top_ids[1], b.id);
  EXPECT_EQ(s.survivor_top_ids[2], c.id);  // the 2 fell off
  EXPECT_EQ(s.survivor_top_counts[0], 5);
  EXPECT_EQ(s.survivor_top_counts[2], 3);
  EXPECT_STREQ(s.survivor_top_names[1].data(), "Lichen");
  EXPECT_EQ(s.survivor_variant, variant);
  EXPECT_EQ(s.rng, rng);
  // The logged line lists each name with its count, in ranked order.
  EXPECT_TRUE(f.logged("survived again: Mossy (5), Lichen (5), Grub (3)"));
}

TEST(SurvivorAnnouncement, FirstSurvivalsAndKickedPlayersAreNotNamed) {
  RoundField f;
  ASSERT_TRUE(f.started) << f.error;
  LocalServer& s = *f.server;
  s.player_name = "Ada";
  s.player_stats.survivals = 1;
  ServerBot& a = f.add(TEAM_TROLLS, false, "Mossy");
  // A count of 1 is a first survival, so neither Ada nor Mossy qualifies.
  a.stats.survivals = 1;
  s.survivors[0] = LOCAL_PLAYER_ID;
  s.survivors[1] = a.id;
  s.survivors[2] = 999;  // kicked since the round ended
  s.survivor_count = 3;
  // With nobody to name, no draw is made, no call is counted and nothing is logged, yet the list
  // is still cleared.
  const uint32_t rng = s.rng;
  const size_t mark = f.mark();
  announce_survivor(s);
  EXPECT_EQ(s.survivor_count, 0u);
  EXPECT_EQ(s.survivor_calls, 0u);
  EXPECT_EQ(s.rng, rng);
  EXPECT_TRUE(f.since(mark).empty());

  // The local player on its own, with a long name cut to 31 bytes.
  s.player_name = std::string(40, 'x');
  s.player_stats.survivals = 4;
  s.survivors[0] = LOCAL_PLAYER_ID;
  s.survivor_count = 1;
  announce_survivor(s);
  EXPECT_EQ(s.survivor_calls, 1u);
  EXPECT_EQ(s.survivor_top_count, 1);
  EXPECT_EQ(s.survivor_top_ids[0], LOCAL_PLAYER_ID);
  // The stored name keeps only the first 31 of the 40 bytes.
  EXPECT_EQ(std::string(s.survivor_top_names[0].data()), std::string(31, 'x'));
}

}  // namespace
}  // namespace qm::round_notes_test
