// What each tick leaves for the frame and for the sound drain: the view's
// pair and the bodies' records, the centre lines and toasts with their times,
// the flashes, the jump announcements, the sound flags and calls, and the
// heard sounds of an online game.
#include "session/tick_presentation.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "net/net_play.h"
#include "server/match_flow.h"
#include "session/session_sounds.h"
#include "sim/rounds.h"
#include "tests/tick_fixture.h"

namespace qm::tick_presentation_test {
namespace {

using test::TICK_MS;
// One second on the same nanosecond clock as now_. TICK_MS is one millisecond on that clock, so
// 400 * TICK_MS below is 0.4 s.
constexpr uint64_t SECOND = 1'000'000'000;

class TickPresentation : public test::TickFixture {
 protected:
  void SetUp() override {
    TickFixture::SetUp();
    // Each case thus begins after one presented tick, so a change a case makes is seen as a change
    // rather than as the starting state.
    present();  // the hand-off takes the round as it finds it
  }
  // The HUD lines hold their text in a char array; data() reads it up to its zero byte.
  std::string text(const auto& line) const { return line.text.data(); }
  // As the fixture's present, but through a Localizer of the given language, so the centre lines
  // and toasts come out translated.
  void present_in(const char* language, const ServerTickResult& r) {
    s().session_tick += 1;
    tick_present(s(), r, view_, Localizer(language), now_);
  }
  // A death notice at the server's current tick: a Hunter named `name` killed a Troll with the
  // stick. sound is the streak level and streak the kill count; the streak line and the kill
  // voices read both.
  DeathNotice& kill(uint32_t killer, const char* name, uint8_t level, uint16_t streak) {
    DeathNotice& n = death_notice_add(s().server.death_notices, s().server.tick, DAMAGE_STICK, killer, TEAM_HUNTERS,
                                      name, 900, TEAM_TROLLS, "victim");
    n.sound = level;
    n.streak = streak;
    return n;
  }
};

TEST_F(TickPresentation, TheViewBlendsBetweenTicksButNotAcrossASpawn) {
  MoveState& m = s().server.player_move;
  const Vec3 a = m.origin;
  // An ordinary move: previous keeps the old origin and current takes the new one, so the frame
  // can blend between them.
  m.origin.x += 5.0f;
  present();
  EXPECT_EQ(s().previous_move.origin.x, a.x);
  EXPECT_EQ(s().current_move.origin.x, a.x + 5.0f);
  m.origin.x += 300.0f;
  view_ = ViewAngles{30.0f, 10.0f};
  ServerTickResult spawn;
  spawn.view_reset = 1;
  spawn.view_yaw = 135.0f;
  // view_reset marks a spawn: both previous and current take the new origin, so the 300-unit jump
  // is not slid across, and the view angles are replaced with pitch 0 and the result's yaw.
  present(spawn);
  EXPECT_EQ(s().previous_move.origin.x, a.x + 305.0f);
  EXPECT_EQ(s().current_move.origin.x, a.x + 305.0f);
  EXPECT_EQ(view_.pitch, 0.0f);
  EXPECT_EQ(view_.yaw, 135.0f);
}

TEST_F(TickPresentation, BodyRecordsFollowTheBotsAndKeepTheirAnimation) {
  // A map with many spinners: each holds a model drawn every frame.
  s().spinners.spinners.resize(120);
  run("bot_add_runner 3");
  present();
  std::vector<ServerBot>& bots = s().server.bots;
  ASSERT_EQ(bots.size(), 3u);
  ASSERT_EQ(s().bodies.size(), 3u);
  // Room kept after the rebuild, so that no frame grows a list.
  EXPECT_GE(s().character_draws.capacity(), 3u + 34u);
  // The capacities show the rebuild reserved room for each body plus a fixed extra per list; the
  // 120 spinners add to the held draws' room.
  EXPECT_GE(s().body_draws.capacity(), 3u + 1u);
  EXPECT_GE(s().held_draws.capacity(), 3u + 120u + 450u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(s().bodies[i].id, bots[i].id);
    // death_time serves only as a per-record marker, 1, 2 and 3; after the middle bot is erased
    // the records left show 1 and 3, so records follow the bot ids rather than the list positions.
    s().bodies[i].body.death_time = static_cast<float>(i + 1);  // marks the record's animation
  }
  const uint32_t first = bots[0].id, last = bots[2].id;
  bots.erase(bots.begin() + 1);
  // The first bot teleports, the last one runs far in one tick.
  const Vec3 from0 = bots[0].move.origin, from1 = bots[1].move.origin;
  // A jump of 100 units counts as a teleport and puts previous at the new origin; 60 units is
  // blended from the old one. The cut-off lies somewhere between the two.
  bots[0].move.origin.x += 100.0f;
  bots[1].move.origin.y += 60.0f;
  present();
  ASSERT_EQ(s().bodies.size(), 2u);
  EXPECT_EQ(s().bodies[0].id, first);
  EXPECT_EQ(s().bodies[1].id, last);
  EXPECT_EQ(s().bodies[0].body.death_time, 1.0f);
  EXPECT_EQ(s().bodies[1].body.death_time, 3.0f);
  EXPECT_EQ(s().bodies[0].previous.origin.x, from0.x + 100.0f) << "a teleport is not slid";
  EXPECT_EQ(s().bodies[1].previous.origin.y, from1.y) << "a fast run is blended";
  EXPECT_EQ(s().bodies[1].current.origin.y, from1.y + 60.0f);
  bots.clear();
  present();
  EXPECT_TRUE(s().bodies.empty());
}

TEST_F(TickPresentation, SurvivalLinesByCounterAndCallId) {
  struct Case {
    uint32_t calls;
    uint8_t call_id;
    uint8_t count;
    const char* line;
  };
  const Case cases[] = {
      {1, 0, 1, "Ada saved the round 4 times"},  // template (1 + 0) mod 8 of one
      {2, 4, 1, "Ada is still standing: 4 rounds"},
      {3, 5, 2, "Ada and Bo saved the day"},
      {4, 3, 3, "Ada, Bo and Cy survived again"},
  };
  // Only the first survivor's count is set; its 4 appears in the single-name lines. The count
  // picks how many names are joined: "Ada", "Ada and Bo", "Ada, Bo and Cy".
  LocalServer& sv = s().server;
  const char* names[3] = {"Ada", "Bo", "Cy"};
  for (int i = 0; i < 3; ++i) std::strcpy(sv.survivor_top_names[i].data(), names[i]);
  sv.survivor_top_counts[0] = 4;
  for (const Case& c : cases) {
    sv.survivor_calls = c.calls;
    sv.survivor_variant = c.call_id;
    sv.survivor_top_count = c.count;
    present();
    EXPECT_EQ(text(s().lines.survival), c.line) << c.calls;
    EXPECT_EQ(s().survive_call, c.call_id) << "the call goes with the line";
  }
}

TEST_F(TickPresentation, StreakLinesAndTheirTimesFromTheCvar) {
  struct Case {
    const char* times;
    uint8_t level;
    double seconds;
  };
  // hud_streak_time lists seconds by streak level: level 1 takes the first number, a level past
  // the end takes the last (level 9 gives 6, level 3 of "4 2" gives 2), and an unreadable or empty
  // list falls back to 3 s.
  const Case cases[] = {{"5 3 3 6", 1, 5}, {"5 3 3 6", 2, 3}, {"5 3 3 6", 4, 6}, {"5 3 3 6", 9, 6},
                        {"4 2", 3, 2},     {"x", 2, 3},       {"", 1, 3}};
  for (const Case& c : cases) {
    run(std::string("hud_streak_time \"") + c.times + "\"");
    kill(5, "Hunty", c.level, 7);
    present();
    const auto& line = s().lines.streak;
    EXPECT_EQ(text(line), c.level == 1 ? "First blood! Hunty hunted a Troll" : "Hunty hunted 7 Trolls") << c.times;
    EXPECT_EQ(line.start_ns, now_);
    EXPECT_EQ(line.end_ns - line.start_ns, static_cast<uint64_t>(c.seconds * 1e9)) << c.times << " " << int(c.level);
    // The kill-streak sound taken is one less than the level, so level 1 gives 0.
    EXPECT_EQ(session_take_kill_streak(s()), c.level - 1);
  }
}

TEST_F(TickPresentation, TheChaseCountsDownAt30And10Seconds) {
  run(test::TICK_SHORT_MATCH);
  run("hud_time_left_time 1.5");
  LocalServer& sv = s().server;
  sv.rounds.phase = ROUND_PHASE_CHASE;
  present();  // the hand-off sees the chase begin
  struct Step {
    float left;
    const char* line;
    int mark;
  };
  const Step steps[] = {{31.0f, "", 0}, {29.99f, "30 seconds left", 30}, {12.0f, "30 seconds left", 0},
                        {10.0f, "10 seconds left", 10}, {5.0f, "10 seconds left", 0}};
  for (const Step& st : steps) {
    // The chase lasts 6000 ticks here, 60 s at 100 ticks a second, so phase_start is set back by
    // 6000 minus the ticks left. For 29.99 s: 2999 + 0.5 rounds to 2999 ticks left, and
    // phase_start is tick - 3001.
    sv.rounds.phase_start = sv.tick - (6000 - static_cast<uint32_t>(st.left * 100.0f + 0.5f));
    now_ += 10 * TICK_MS;
    present();
    EXPECT_EQ(text(s().lines.countdown), st.line) << st.left;
    // The call sounds only on the tick a mark is crossed: 12 s and 5 s keep the line shown but
    // give 0, and the line stays up 1.5 s as hud_time_left_time says.
    EXPECT_EQ(session_take_round_sounds(s(), now_).time_left, st.mark) << st.left;
    if (st.mark != 0) {
      EXPECT_EQ(s().lines.countdown.end_ns, now_ + 1'500'000'000u);
    }
  }
  // From above 30 straight to 10 in one tick both fire; the line is the later one.
  s().lines.chase_left = 40.0f;
  // Pretending the last tick saw 40 s, 900 ticks (9 s) left crosses both marks in one tick.
  sv.rounds.phase_start = sv.tick - (6000 - 900);
  present();
  EXPECT_EQ(text(s().lines.countdown), "10 seconds left");
  EXPECT_EQ(session_take_round_sounds(s(), now_).time_left, 10);
}

TEST_F(TickPresentation, ManyDeathsInATickAnnounceTheLast32) {
  // Forty notices in one tick: killers 1 to 40. Only the last 32, from 9 to 40, are announced.
  for (uint32_t k = 1; k <= 40; ++k) kill(k, "H", 0, 0);
  present();
  // The first eight announced take the eight voice slots: notices 9 to 16.
  uint32_t killers = 0;
  for (const PendingKillVoice& v : s().handoff.kill_voices) {
    EXPECT_GE(v.killer, 9u);
    EXPECT_LE(v.killer, 16u);
    killers += v.variant != 0;
  }
  EXPECT_EQ(killers, 8u);
  // Every notice counts as seen, including the eight that were never announced.
  EXPECT_EQ(s().handoff.notices_seen, 40u);
}

// A fresh mirror's ring starts again from 1: its notices are announced at
// once, not after the old count is passed.
TEST_F(TickPresentation, ARingThatStartedAgainIsReadFromItsStart) {
  for (int k = 0; k < 5; ++k) kill(3, "Old", 0, 0);
  present();
  // The fresh ring's count (1) is below the 5 already seen; the hand-off reads it from the start
  // instead of waiting for the count to pass 5.
  s().server.death_notices = DeathNotices{};
  kill(4, "New", 2, 2);
  present();
  EXPECT_EQ(text(s().lines.streak), "New hunted 2 Trolls");
  EXPECT_EQ(s().handoff.notices_seen, 1u);
}

TEST_F(TickPresentation, ToastsOfNoticesDeathsAndRoundMessages) {
  // Round message times by note number: the first note 15 s, the second 7 s, and any later one the
  // last number, 7 s.
  run("hud_round_message_times \"15 7\"");
  struct Case {
    const char* what;
    const char* center;
    const char* notice;
    uint8_t died;
    uint8_t spawned;
    uint8_t round_note;
    uint16_t note;
    const char* toast;
    double seconds;
  };
  const Case cases[] = {
      {"notice", "", "Round pay: $100", 0, 0, 0, 0, "Round pay: $100", 2.5},
      {"death", "You drowned", "Round pay: $100", 1, 0, 0, 0, "You drowned", 3.0},
      {"first note", "You are a Troll", "", 0, 1, 1, 1, "You are a Troll", 15.0},
      {"second note", "Round 2", "", 0, 1, 1, 2, "Round 2", 7.0},
      {"third note", "Round 3", "", 0, 1, 1, 3, "Round 3", 7.0},
      {"spawn text", "Welcome", "", 0, 1, 0, 0, "Welcome", 7.0},
      // A local game's demo: the recording player's body spawned, not the viewer.
      {"note without a placement", "Round 4", "", 0, 0, 1, 4, "Round 4", 7.0},
  };
  for (const Case& c : cases) {
    ServerTickResult r;
    r.center_text = c.center;
    r.player_text = c.notice;
    r.player_died = c.died;
    r.view_reset = c.spawned;
    r.round_note = c.round_note;
    r.note_shown = c.note;
    // now_ moves on by a second each case, so each toast's end is checked against that case's own
    // present.
    now_ += SECOND;
    present(r);
    EXPECT_EQ(s().toast, c.toast) << c.what;
    EXPECT_EQ(s().toast_until_ns, now_ + static_cast<uint64_t>(c.seconds * 1e9)) << c.what;
  }
}

TEST_F(TickPresentation, ARoundMessageInTheFirstTwoTicksStacksAboveTheGreeting) {
  // Set back to 0, the next present makes it tick 1, one of the first two ticks where a note
  // stacks.
  s().session_tick = 0;
  s().toast = "Yard: look at the pads";
  s().toast_until_ns = now_ + 7 * SECOND;
  ServerTickResult r;
  r.view_reset = 1;
  r.center_text = "You are a Hunter";
  r.note_shown = 4;  // "15 7 5 3": 3 s, shorter than the greeting
  present(r);
  EXPECT_EQ(s().toast, "You are a Hunter\nYard: look at the pads");
  EXPECT_EQ(s().toast_until_ns, now_ + 7 * SECOND) << "the greeting isn't shortened";
  // The second tick; the next present is the third, where a note no longer stacks.
  present();
  r.center_text = "Teleported";
  r.note_shown = 0;
  present(r);  // the third tick replaces it
  EXPECT_EQ(s().toast, "Teleported");
  // A spawn text without a round note stays 7 s, as in the toast cases above.
  EXPECT_EQ(s().toast_until_ns, now_ + 7 * SECOND);
  // With no greeting up (a demo seeked back to its start) the note stands alone.
  s().session_tick = 0;
  s().toast.clear();
  s().toast_until_ns = 0;
  r.center_text = "You are a Hunter";
  r.note_shown = 4;
  present(r);
  EXPECT_EQ(s().toast, "You are a Hunter");
  // Alone, the note keeps its own 3 s rather than the greeting's 7 s.
  EXPECT_EQ(s().toast_until_ns, now_ + 3 * SECOND);
}

// The centre lines carry names and numbers; each comes back in the player's
// language through its template, not looked up whole (which none matches).
TEST_F(TickPresentation, CentreLinesWithValuesInThePlayersLanguage) {
  struct Case {
    const char* language;
    const char* what;
    const char* center;  // as the server writes it
    uint8_t died;
    const char* toast;
  };
  const Case cases[] = {
      {"ru", "round note", "Round 2: you are a Troll (Mad Dogs)", 0, "Раунд 2: вы — Тролль (Mad Dogs)"},
      {"ru", "short round note", "Round 5: Hunter", 0, "Раунд 5: Охотник"},
      {"ru", "new match", "New match: Misfits, a Troll first. First to 8 wins", 0,
       "Новый матч: Misfits, сначала вы — Тролль. Игра до 8 побед"},
      {"ru", "short new match", "New match: Hunter", 0, "Новый матч: Охотник"},
      {"ru", "next round", "You are a Hunter from the next round", 0, "Со следующего раунда вы — Охотник"},
      {"ru", "join note", "You are a Troll: hide from the Hunters", 0, "Вы — Тролль: прячьтесь от Охотников"},
      {"ru", "stick", "You died: BOT Sprout's stick", 1, "Вы погибли: палка игрока BOT Sprout"},
      {"ru", "fall", "You died: a fall", 1, "Вы погибли: падение"},
      {"ru", "drowned", "You drowned", 1, "Вы утонули"},
      {"ru", "hex", "The hex got you", 1, "Вас настигло проклятие"},
      {"ru", "suicide", "You killed yourself", 1, "Вы убили себя"},
      {"de", "round note", "Round 2: you are a Troll (Mad Dogs)", 0, "Runde 2: Du bist ein Troll (Mad Dogs)"},
      {"de", "short round note", "Round 5: Hunter", 0, "Runde 5: Jäger"},
      {"de", "new match", "New match: Misfits, a Troll first. First to 8 wins", 0,
       "Neues Match: Misfits, zuerst bist du ein Troll. Wer zuerst 8 Siege hat, gewinnt"},
      {"de", "short new match", "New match: Hunter", 0, "Neues Match: Jäger"},
      {"de", "next round", "You are a Hunter from the next round", 0, "Ab der nächsten Runde bist du ein Jäger"},
      {"de", "join note", "You are a Troll: hide from the Hunters", 0,
       "Du bist ein Troll: Versteck dich vor den Jägern"},
      {"de", "stick", "You died: BOT Sprout's stick", 1, "Du bist gestorben: der Stock von BOT Sprout"},
      {"de", "fall", "You died: a fall", 1, "Du bist gestorben: ein Sturz"},
      {"de", "drowned", "You drowned", 1, "Du bist ertrunken"},
      {"de", "hex", "The hex got you", 1, "Der Fluch hat dich erwischt"},
      {"de", "suicide", "You killed yourself", 1, "Du hast dich selbst getötet"},
      {"en", "stick", "You died: BOT Sprout's stick", 1, "You died: BOT Sprout's stick"},
      {"en", "round note", "Round 2: you are a Troll (Mad Dogs)", 0, "Round 2: you are a Troll (Mad Dogs)"},
  };
  // The toast is cleared each case, so no earlier line can join the one checked.
  s().session_tick = 10;  // past the first ticks, where a note stacks
  for (const Case& c : cases) {
    ServerTickResult r;
    r.center_text = c.center;
    r.player_died = c.died;
    r.view_reset = c.died == 0 ? 1 : 0;  // a note comes with a spawn, a death text with the death
    s().toast.clear();
    present_in(c.language, r);
    // English lines pass through unchanged; the other languages rebuild the line from the names
    // and numbers in the server's text.
    EXPECT_EQ(s().toast, c.toast) << c.language << " " << c.what;
  }
  // In a session's first ticks the note stacks above the greeting, translated too.
  s().session_tick = 0;
  s().toast = "Двор";
  ServerTickResult r;
  r.view_reset = 1;
  r.center_text = "New match: Misfits, a Troll first. First to 8 wins";
  present_in("ru", r);
  // The greeting is kept as it was; only the note above it is translated.
  EXPECT_EQ(s().toast, "Новый матч: Misfits, сначала вы — Тролль. Игра до 8 побед\nДвор");
}

// The same over the local server's own lines: a Russian game's new match,
// its second round and a fall off the map.
TEST_F(TickPresentation, ARussianGamesNotesAndDeathFromTheServer) {
  run(test::TICK_SHORT_MATCH);
  run("jointeam 1");
  run("bot_add_seeker 1");
  LocalServer& sv = s().server;
  s().session_tick = 10;
  // Each note shown, and the Russian line made of the server's values then.
  std::vector<std::pair<std::string, std::string>> notes;
  // Real server ticks until two notes arrive with a spawn; the 20000-tick cap ends the search if
  // they never do. Each expected line is built from the team and group at that very tick, and "2
  // побед" follows from mp_winlimit 2.
  for (int tick = 0; tick < 20000 && notes.size() < 2; ++tick) {
    const ServerTickResult r = local_server_tick(sv, MoveInput{});
    now_ += 10 * TICK_MS;
    present_in("ru", r);
    const bool troll = sv.player_team == TEAM_TROLLS;
    const std::string group = rounds_team_name(sv.rounds, rounds_team_on(sv.rounds, troll));
    if (r.view_reset == 0) continue;
    if (r.center_text.starts_with("New match: ")) {
      notes.emplace_back(s().toast, "Новый матч: " + group + ", сначала вы — " + (troll ? "Тролль" : "Охотник") +
                                        ". Игра до 2 побед");
    } else if (r.center_text.starts_with("Round ")) {
      notes.emplace_back(s().toast, "Раунд " + std::to_string(sv.rounds.round) + ": вы — " +
                                        (troll ? "Тролль" : "Охотник") + " (" + group + ")");
    }
  }
  ASSERT_EQ(notes.size(), 2u);
  for (const auto& [shown, expected] : notes) EXPECT_EQ(shown, expected);
  EXPECT_TRUE(notes[1].first.starts_with("Раунд 2: ")) << notes[1].first;
  // 64 units below the map's fall-out height, so the next tick kills the player by a fall.
  sv.player_move.origin.z = sv.world.fall_out_z - 64.0f;  // off the map
  const ServerTickResult r = local_server_tick(sv, MoveInput{});
  ASSERT_NE(r.player_died, 0);
  present_in("ru", r);
  EXPECT_EQ(s().toast, "Вы погибли: падение");
}

TEST_F(TickPresentation, FlashesAJumpAnnouncedAndTheShownHealth) {
  ServerTickResult r;
  r.damage_taken = 25.0f;
  r.hit_given = 1;
  r.jump_output.has_result = 1;
  r.jump_output.tier = 3;
  r.jump_output.result.distance = 251.0f;
  r.second_jump_output.has_result = 1;
  r.second_jump_output.tier = 1;  // not good enough to announce
  r.extra_text = "Other";
  present(r);
  EXPECT_EQ(s().hurt_flash, 25.0f);
  // A hurt flash of the damage taken lasts 400 ms; a hit given confirms for 250 ms.
  EXPECT_EQ(s().hurt_flash_until_ns, now_ + 400 * TICK_MS);
  EXPECT_EQ(s().hit_confirm_ns, now_ + 250 * TICK_MS);
  // Only one chat line: the own jump of tier 3 is announced with its tier colour and the player's
  // name, and the second jump of tier 1 is not.
  ASSERT_EQ(s().chat_feed.count, 1u);
  EXPECT_EQ(s().chat_feed.lines[0].colour, jumpstats_tier_colour(commands_.cvars, 3));
  const std::string said = s().chat_feed.lines[0].message.text;
  EXPECT_NE(said.find(s().server.player_name), std::string::npos) << said;
  EXPECT_TRUE(console_has(said));
  // On its own, a tier 2 second jump is announced under the extra_text name.
  r = ServerTickResult{};
  r.second_jump_output.has_result = 1;
  r.second_jump_output.tier = 2;
  r.extra_text = "Other";
  present(r);
  ASSERT_EQ(s().chat_feed.count, 2u);
  EXPECT_NE(std::string(s().chat_feed.lines[1].message.text).find("Other"), std::string::npos);

  // A medicine's rise from 40 to 90 between 1 s and 3 s.
  s().shown_health_from = 40.0f;
  s().shown_health_start_ns = 1 * SECOND;
  s().shown_health_end_ns = 3 * SECOND;
  struct Case {
    uint64_t now;
    bool dead;
    float shown;
  };
  // The shown health rises linearly between the two times: at 2 s it is 40 + (90 - 40) * 0.5 = 65.
  // Before the start it shows 40; a dead player shows the target at once.
  const Case cases[] = {{SECOND / 2, false, 40.0f}, {2 * SECOND, false, 65.0f}, {3 * SECOND, false, 90.0f},
                        {2 * SECOND, true, 90.0f}};
  for (const Case& c : cases) EXPECT_FLOAT_EQ(session_shown_health(s(), 90.0f, c.dead, c.now), c.shown);
  EXPECT_FLOAT_EQ(session_shown_health(s(), 30.0f, false, 2 * SECOND), 30.0f) << "no rise below the start";
}

TEST(HudNumbers, ReadLeftToRight) {
  struct Case {
    const char* text;
    int position;
    float value;
  };
  // Positions count from 1 and a position past the end takes the last number. Any other byte
  // separates numbers, so "4,5" has 5 second and "a1.5b2" has 2 second. With no number at all the
  // fallback 3 is returned.
  const Case cases[] = {{"15 7 5 3", 1, 15}, {"15 7 5 3", 4, 3}, {"15 7", 3, 7},  {"", 1, 3},
                        {"a1.5b2", 2, 2},    {"-", 1, 3},        {"4,5", 2, 5}};
  for (const Case& c : cases) EXPECT_FLOAT_EQ(hud_number_at(c.text, c.position, 3.0f), c.value) << c.text;
}

// The hand-off's flags and calls, written by the ticks for the sound drain.
TEST_F(TickPresentation, OneShotFlagsAndTheRoundsCalls) {
  ServerTickResult r;
  r.spawn_note = 1;
  r.buy_feedback = 2;
  r.round_note = 1;
  present(r);
  // The take functions read the flags once: a round note sets the pending round voice, a spawn
  // note the spawn sound, and buy_feedback gives the buy sound's number.
  EXPECT_TRUE(session_take_spawn_sound(s()));
  EXPECT_EQ(session_take_buy_sound(s()), 2);
  EXPECT_TRUE(s().round_voice_pending);

  run("snd_round_end_delay 1.5");
  LocalServer& sv = s().server;
  struct Case {
    uint8_t result;
    int call;
  };
  for (const Case& c : {Case{ROUND_TROLLS_WIN, 196}, Case{ROUND_HUNTERS_WIN, 197}, Case{ROUND_RESULT_NONE, -1}}) {
    // A chase first, then the round over: each pass makes the round end anew, so every result gets
    // its own call.
    sv.rounds.phase = ROUND_PHASE_CHASE;
    present();
    sv.rounds.phase = ROUND_PHASE_OVER;
    sv.rounds.result = c.result;
    present();
    EXPECT_EQ(session_take_round_sounds(s(), now_ + 1'499 * TICK_MS).winner, -1) << "not yet due";
    // The winner's call is due 1.5 s after the round ends, as snd_round_end_delay says: at 1499 ms
    // there is still none, at 1500 ms the Trolls' or Hunters' call, and a round with no result
    // gives none.
    EXPECT_EQ(session_take_round_sounds(s(), now_ + 1'500 * TICK_MS).winner, c.call);
  }
}

TEST_F(TickPresentation, TheChaseStartMatchEndSwapAndNewMatch) {
  LocalServer& sv = s().server;
  run("bot_add_seeker 2");
  sv.player_team = TEAM_HUNTERS;
  sv.rounds.phase = ROUND_PHASE_FREEZE;
  present();
  sv.rounds.phase = ROUND_PHASE_CHASE;
  present();
  // At a chase start as a Hunter, no cue has a sound and the hunt call is set to come later.
  for (const SoundCue& c : s().cues) EXPECT_LT(c.sound, 0) << "a Hunter's own side isn't cued";
  EXPECT_GT(s().handoff.hunt_due, now_);
  now_ = s().handoff.hunt_due;
  present();
  RoundSounds rs = session_take_round_sounds(s(), now_);
  EXPECT_TRUE(rs.hunt);
  EXPECT_FALSE(rs.survive);

  sv.player_team = TEAM_TROLLS;
  sv.rounds.phase = ROUND_PHASE_FREEZE;
  present();
  sv.rounds.phase = ROUND_PHASE_CHASE;
  present();
  rs = session_take_round_sounds(s(), now_);
  // As a Troll the chase start gives the survive call, and at least one of the Hunters' lines is
  // cued.
  EXPECT_TRUE(rs.survive) << "the chase began as a Troll";
  int cued = 0;
  for (const SoundCue& c : s().cues) cued += c.sound >= 0;
  EXPECT_GE(cued, 1) << "the Hunters' lines";

  sv.rounds.phase = ROUND_PHASE_FREEZE;
  present();
  sv.rounds.phase = ROUND_PHASE_OVER;  // the freeze ended without a chase
  present();
  // A freeze that ends straight in the round over, with no chase, stops the countdown.
  EXPECT_TRUE(session_take_round_sounds(s(), now_).countdown_stop);
  sv.rounds.phase = ROUND_PHASE_MATCH_OVER;
  present();
  EXPECT_TRUE(session_take_round_sounds(s(), now_).game_over);
  sv.rounds.phase = ROUND_PHASE_FREEZE;
  // A swap and a new match count while frozen: music stops, the new-match call sounds, and the
  // swap call is set to come later.
  sv.rounds.swapped = 1;
  sv.rounds.matches += 1;
  present();
  rs = session_take_round_sounds(s(), now_);
  EXPECT_TRUE(rs.music_stop);
  EXPECT_TRUE(rs.new_match);
  EXPECT_GT(s().handoff.swap_due, now_);
}

TEST_F(TickPresentation, LastTrollAndJumpCalls) {
  LocalServer& sv = s().server;
  sv.player_team = TEAM_TROLLS;
  sv.rounds.phase = ROUND_PHASE_CHASE;
  run("mp_spec_death_time 2");
  ServerTickResult r;
  r.last_troll_id = 0;
  present(r);
  EXPECT_TRUE(s().last_troll);
  // With the player a Troll in the chase, the last-Troll call is set for mp_spec_death_time
  // seconds later; taking it earlier gives -1.
  EXPECT_EQ(s().last_troll_due, now_ + 2 * SECOND);
  EXPECT_EQ(session_take_last_troll(s(), now_ + SECOND), -1);
  EXPECT_GE(session_take_last_troll(s(), now_ + 2 * SECOND), 0);

  r = ServerTickResult{};
  r.second_jump_output.has_result = 1;
  r.second_jump_output.heard_by_all = 1;
  r.second_jump_output.sound = 4;
  present(r);
  bool own = true;
  EXPECT_EQ(session_take_jump_call(s(), &own), 4);
  // A jump heard by all from the second jump output is not the player's own.
  EXPECT_FALSE(own);
  r.jump_output.has_result = 1;
  r.jump_output.sound = 9;
  // Both jump outputs in one tick: the player's own call is taken, not the one heard by all.
  present(r);  // both in one tick: the own jump's call wins
  EXPECT_EQ(session_take_jump_call(s(), &own), 9);
  EXPECT_TRUE(own);
}

class HeardSounds : public TickPresentation {
 protected:
  void SetUp() override {
    TickPresentation::SetUp();
    // An online session: the heard sounds come from NetPlay's list of due sounds rather than from
    // the local server.
    s().net = std::make_unique<NetPlay>();
  }
  void hear(uint8_t kind, Vec3 at, uint8_t source = 200) {
    NetPlay& net = *s().net;
    // Each call appends one due sound; source 200 becomes a step gain of 200/255 on the
    // traveller's record.
    HeardSound& h = net.due_sounds[net.due_sound_count++];
    h = HeardSound{};
    h.kind = kind;
    h.source = source;
    h.origin = {at.x, at.y, at.z};
  }
  void tick() {
    // The server tick moves on, so a traveller's last-heard tick tells the old from the new.
    s().server.tick += 1;
    present();
  }
  const ActorSound* record(size_t traveller) const {
    for (const ActorSound& a : session_->actor_sounds) {
      // The actor sound of traveller n has the id HEARD_ACTOR_BASE + n; an inactive record counts
      // as none.
      if (a.active && a.id == HEARD_ACTOR_BASE + traveller) return &a;
    }
    return nullptr;
  }
};

TEST_F(HeardSounds, TheNearestRecentTravellerElseAFreeOneElseTheOldest) {
  hear(0, Vec3{0, 0, 0});
  tick();
  ASSERT_TRUE(s().heard_travellers[0].active);
  ASSERT_NE(record(0), nullptr);
  EXPECT_FLOAT_EQ(record(0)->events.step_gain, 200.0f / 255.0f);
  // Kind 2 shows as a jump on the same record, since the sound is within the nearest traveller's
  // reach.
  hear(2, Vec3{200, 0, 0});  // within 256: the same traveller moves there
  tick();
  EXPECT_EQ(s().heard_travellers[0].position.x, 200.0f);
  EXPECT_FALSE(s().heard_travellers[1].active);
  EXPECT_TRUE(record(0)->events.jump);
  // Kind 7 sets the fall wind; 300 units is out of traveller 0's reach, so the first free
  // traveller takes it.
  hear(7, Vec3{500, 0, 0});  // 300 from it: a free one
  tick();
  EXPECT_TRUE(s().heard_travellers[1].active);
  EXPECT_TRUE(record(1)->events.fall_wind) << "held for 15 ticks";
  for (int k = 2; k < 8; ++k) {
    // Travellers 2 to 7 are placed 1000 units apart, so none is near another and each takes a free
    // one.
    hear(3, Vec3{1000.0f * static_cast<float>(k), 0, 0});
    tick();
  }
  // All eight active: the one heard longest ago (traveller 0, at tick 2) is taken.
  hear(3, Vec3{-5000, 0, 0});
  tick();
  EXPECT_EQ(s().heard_travellers[0].position.x, -5000.0f);
  EXPECT_EQ(s().heard_travellers[0].heard_tick, s().server.tick);
  // Presenting empties the due list, so no sound is heard twice.
  EXPECT_EQ(s().net->due_sound_count, 0u) << "taken";
}

TEST_F(HeardSounds, ATravellerNotHeardFor251TicksGoes) {
  hear(8, Vec3{0, 0, 0});
  tick();
  for (int k = 0; k < 15; ++k) tick();
  // Kind 8 sets surf; 15 ticks after it was heard, the held sound has ended.
  EXPECT_FALSE(record(0)->events.surf) << "the held sound ended";
  for (int k = 15; k < 250; ++k) tick();
  // 250 ticks after the sound the traveller is still there; on the 251st it goes, together with
  // its record.
  EXPECT_TRUE(s().heard_travellers[0].active);
  EXPECT_NE(record(0), nullptr);
  tick();
  EXPECT_FALSE(s().heard_travellers[0].active);
  EXPECT_EQ(record(0), nullptr) << "its record isn't seen any more";
}

}  // namespace
}  // namespace qm::tick_presentation_test
