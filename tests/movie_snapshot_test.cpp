// test labels: threads
// The movie snapshot of a running local server: a whole bot match read back
// off the wire tick by tick, and each list's choice on hand-made states
// (nearest smoke, rotating score rows, the 50-tick age limits, the
// 64-body cap, the local player's key).
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/command.h"
#include "net/frame_world.h"
#include "net/movie_snapshot.h"
#include "net/server_payload.h"
#include "server/local_server.h"
#include "server/participants.h"
#include "server/server_tick.h"
#include "tests/snapshot_compare.h"
#include "tests/test_paths.h"

namespace qm::movie_snapshot_test {
namespace {

std::string map_text(const char* name) {
  std::ifstream in(test_source_dir() + "/tests/maps/" + name, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Only id, name and team are set, and team defaults to Hunters. Every other ServerBot field keeps
// its default, so the tests below change fields such as no_pay or rank by hand.
ServerBot bot(uint32_t id, const char* name, Team team = TEAM_HUNTERS) {
  ServerBot b;
  b.id = id;
  b.name = name;
  b.team = team;
  return b;
}

// Bodies' angles travel in 14 and 12 bits; everything else comes back as sent.
void round_angles_as_the_wire(Snapshot& s) {
  for (int i = 0; i < s.player_count; ++i) {
    NetPlayer& p = s.players[static_cast<size_t>(i)];
    // Yaw is rounded to the nearest multiple of 4, keeping 14 of 16 bits. For example, 1001
    // becomes 1000 and 1002 becomes 1004. The uint16 cast makes 65534 wrap to 0 instead of growing
    // past the range.
    p.yaw = static_cast<uint16_t>((static_cast<uint16_t>(p.yaw + 2) >> 2) << 2);
    // Pitch is rounded to the nearest multiple of 16, keeping 12 bits. For example, 40 becomes (48
    // >> 4) << 4 = 48, and 39 becomes 32.
    p.pitch = static_cast<uint16_t>((static_cast<uint16_t>(p.pitch + 8) >> 4) << 4);
  }
}

// Ids must be strictly increasing, so a repeated id fails as well. An empty or one-body list
// counts as sorted.
bool ids_sorted(const Snapshot& s) {
  for (int i = 1; i < s.player_count; ++i) {
    if (s.players[static_cast<size_t>(i - 1)].id >= s.players[static_cast<size_t>(i)].id) return false;
  }
  return true;
}

// Runs a real local server for 6000 ticks with four seeker bots, four runner bots and the local
// player on the Trolls. Each tick's movie frame is written to the wire, read back and compared
// field by field. The test then checks per-tick invariants and totals over the whole match.
TEST(MovieSnapshot, AWholeBotMatchReadsBackOffTheWireEveryTick) {
  CommandSystem commands;
  command_system_init(commands);
  auto server = std::make_unique<LocalServer>();
  // A deal whose Hunters find the standing local Troll within the minute.
  server->seed_override = 0x5EED1237u;
  std::string err;
  // A failed start aborts the test and prints the error text the server filled in.
  ASSERT_TRUE(local_server_start(*server, commands, map_text("bot_yard.map"), &err)) << err;
  // Eight bots plus the local player make nine participants, which is the nine that the score-row
  // total at the end divides by.
  command_execute(commands,
                  "mp_mode hns; mp_minplayers 2; mp_freezetime_hunters 2; mp_freezetime_trolls 0; mp_roundtime 0.4; "
                  "mp_round_restart_delay 1; mp_autoteambalance 0; bot_add_seeker 4; bot_add_runner 4");
  local_server_join_team(*server, TEAM_TROLLS);
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  // Ticks must not start before nav_ready turns nonzero. The loop polls it every 2 ms and fails
  // the test once the one-minute deadline passes.
  while (server->nav_ready->load(std::memory_order_acquire) == 0) {
    ASSERT_LT(std::chrono::steady_clock::now(), give_up) << "the yard's grid never came";
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }

  auto world = std::make_unique<FrameWorld>();
  auto snap = std::make_unique<Snapshot>();
  auto back = std::make_unique<Snapshot>();
  auto expected = std::make_unique<Snapshot>();
  std::vector<uint8_t> bytes(8192);
  // The cursor lives outside the loop because build_movie_frame takes it by reference and moves
  // the score-row window on from frame to frame.
  uint16_t cursor = 0;
  int local_bodies = 0, local_rows = 0, local_deaths = 0, deaths = 0, rows_seen = 0;
  for (int i = 0; i < 6000; ++i) {
    MoveInput in;
    in.tick = server->tick;
    // The hop button (bit 4) is held on ticks 0, 1, 150, 151 and so on: two ticks out of every
    // 150.
    if (i % 150 < 2) in.buttons = 1u << 4;  // a hop now and then
    const ServerTickResult r = local_server_tick(*server, in);
    frame_world_tick(*world, *server, &r.events);
    const JumpTickOutput& j = r.jump_output;
    // A jump result is only recorded under the movie key when it is tier 2 or above, or heard by
    // all, and the local player is on a team. This mirrors what the frame world would need to show
    // a jump call for the local body.
    if (j.has_result && (j.tier >= 2 || j.heard_by_all) && server->player_team != TEAM_NONE) {
      frame_world_jump(*world, MOVIE_KEY, j, server->tick);
    }
    build_movie_frame(*server, cursor, *world, *snap, true);

    const size_t n = write_server_payload(bytes.data(), bytes.size(), DataHeader{}, *snap);
    ASSERT_GT(n, 0u) << "tick " << i;
    *back = Snapshot{};
    DataHeader h;
    ASSERT_TRUE(read_server_payload(bytes.data(), n, &h, back.get())) << "tick " << i;
    *expected = *snap;
    round_angles_as_the_wire(*expected);
    std::string where;
    ASSERT_TRUE(test::snapshot_same(*expected, *back, &where)) << "tick " << i << ": " << where;

    // Every list is checked for id 0: the local player is sent under MOVIE_KEY, so a zero here
    // would mean an unmapped local id leaked through.
    ASSERT_TRUE(ids_sorted(*snap)) << "tick " << i;
    ASSERT_EQ(snap->server_tick, server->tick);
    for (int k = 0; k < snap->player_count; ++k) ASSERT_NE(snap->players[static_cast<size_t>(k)].id, 0);
    // The local body is counted only when it is the last body, since ids are sorted and the movie
    // key is expected to sort last.
    if (snap->player_count > 0 && snap->players[snap->player_count - 1u].id == MOVIE_KEY) ++local_bodies;
    for (int k = 0; k < snap->score_count; ++k) {
      const NetScoreRow& row = snap->scores[static_cast<size_t>(k)];
      ASSERT_NE(row.id, 0) << "tick " << i;
      local_rows += row.id == MOVIE_KEY ? 1 : 0;
      ++rows_seen;
    }
    for (int k = 0; k < snap->death_count; ++k) {
      const NetDeath& d = snap->deaths[static_cast<size_t>(k)];
      ASSERT_NE(d.victim, 0) << "tick " << i;
      ASSERT_NE(d.killer, 0) << "tick " << i;
      local_deaths += d.victim == MOVIE_KEY ? 1 : 0;
      ++deaths;
    }
    for (int k = 0; k < snap->survivor_count; ++k) ASSERT_NE(snap->survivors[static_cast<size_t>(k)].id, 0);
  }
  // 6000 ticks of four rows give 24000 rows. Shared among nine participants, 6000 * 4 / 9
  // truncates to 2666 rows for the local player.
  EXPECT_EQ(local_bodies, 6000) << "the local player plays on the Trolls all along, alive or dead";
  EXPECT_EQ(rows_seen, 4 * 6000);
  EXPECT_EQ(local_rows, 6000 * 4 / 9) << "one row in nine is the local player's";
  EXPECT_GT(deaths, 0) << "the Hunters caught someone in a minute";
  EXPECT_GT(local_deaths, 0) << "the local Troll stood still and was caught: its kill-feed lines carry the key";
  local_server_stop(*server);
}

// Passing the world's own local_events stands in for a server tick's event list when no tick has
// run.
TEST(MovieSnapshot, ALocalPlayerWithoutATeamIsNeitherBodyNorRow) {
  auto server = std::make_unique<LocalServer>();
  auto world = std::make_unique<FrameWorld>();
  auto snap = std::make_unique<Snapshot>();
  server->bots.push_back(bot(4, "Four"));
  server->player_team = TEAM_NONE;
  uint16_t cursor = 0;
  frame_world_tick(*world, *server, &world->local_events);
  build_movie_frame(*server, cursor, *world, *snap, true);
  // The teamless local player adds neither a body nor a row, so only bot 4 appears. Four rows
  // asked of one participant yield a single row, and the test expects the cursor back at 0.
  EXPECT_EQ(snap->player_count, 1);
  EXPECT_EQ(snap->score_count, 1);
  EXPECT_EQ(snap->scores[0].id, 4);
  EXPECT_EQ(cursor, 0) << "N is 1";

  // With a side it is both, last and as the movie key; include_local off leaves it out.
  server->player_team = TEAM_HUNTERS;
  server->player_name = "Me";
  build_movie_frame(*server, cursor, *world, *snap, true);
  ASSERT_EQ(snap->player_count, 2);
  EXPECT_EQ(snap->players[1].id, MOVIE_KEY);
  EXPECT_EQ(snap->score_count, 2);
  // With include_local off, the local body is dropped even though the player has a team.
  build_movie_frame(*server, cursor, *world, *snap, false);
  EXPECT_EQ(snap->player_count, 1);

  // Own fields are neutral.
  EXPECT_EQ(snap->spawn_age, 0xFFFF);
  EXPECT_TRUE(snap->sitting_out);
  EXPECT_EQ(snap->move.ground_entity, -1);
  EXPECT_EQ(snap->move.view_height, 17.0f);
  EXPECT_EQ(snap->max_hp, 100);
  EXPECT_EQ(snap->message_count, 0);
}

TEST(MovieSnapshot, ScoreRowsTurnOverEveryParticipantFourAtATime) {
  auto server = std::make_unique<LocalServer>();
  auto world = std::make_unique<FrameWorld>();
  auto snap = std::make_unique<Snapshot>();
  for (uint32_t id = 1; id <= 6; ++id) server->bots.push_back(bot(id * 10, "B"));
  // Bot 30 still gets a score row in every rotation, but it adds no body, which is why
  // player_count is six rather than seven.
  server->bots[2].no_pay = 1;  // sitting out: a row, not alive, and no body
  server->bots[3].rank = 5;
  server->bots[3].division = 2;
  server->player_team = TEAM_TROLLS;
  server->player_stats.kills = 3;
  uint16_t cursor = 0;
  // Seven participants rotate, with the local player last. Each frame shows four rows and wraps
  // past the end, so the cursor goes 0, 4, 1 (8 mod 7), then 5.
  const uint16_t want[3][4] = {{10, 20, 30, 40}, {50, 60, MOVIE_KEY, 10}, {20, 30, 40, 50}};
  for (const auto& rows : want) {
    build_movie_frame(*server, cursor, *world, *snap, true);
    ASSERT_EQ(snap->score_count, 4);
    for (size_t k = 0; k < 4; ++k) EXPECT_EQ(snap->scores[k].id, rows[k]) << k;
  }
  EXPECT_EQ(snap->player_count, 6) << "five bots that play and the local player";
  build_movie_frame(*server, cursor, *world, *snap, true);  // 60, local, 10, 20
  EXPECT_EQ(snap->scores[1].id, MOVIE_KEY);
  EXPECT_EQ(snap->scores[1].stats.kills, 3);
  // The local row carries the local player's own stats (3 kills) and a rank of 255. Bot 40's row
  // below keeps the rank and division set on it.
  EXPECT_EQ(snap->scores[1].rank, 255);
  // Moving the cursor to 2 makes the window start at bot 30, whose row is expected with alive
  // false, followed by bot 40.
  cursor = 2;
  build_movie_frame(*server, cursor, *world, *snap, true);
  EXPECT_FALSE(snap->scores[0].alive) << "sitting out";
  EXPECT_TRUE(snap->scores[1].alive);
  EXPECT_EQ(snap->scores[1].rank, 5);
  EXPECT_EQ(snap->scores[1].division, 2);
}

// Bots join with falling ids. The 64-body cap drops whichever comes last in list order, id 1, and
// also the local player; the bodies kept are then sorted by id, giving 2 to 65.
TEST(MovieSnapshot, SixtyFiveBotsSendSixtyFourBodies) {
  auto server = std::make_unique<LocalServer>();
  auto world = std::make_unique<FrameWorld>();
  auto snap = std::make_unique<Snapshot>();
  // The unsigned loop still ends: after id 1 the decrement makes it 0, and 0 >= 1 is false.
  for (uint32_t id = 65; id >= 1; --id) server->bots.push_back(bot(id, "B"));  // joined in falling id order
  server->player_team = TEAM_TROLLS;
  uint16_t cursor = 0;
  frame_world_tick(*world, *server, &world->local_events);
  build_movie_frame(*server, cursor, *world, *snap, true);
  ASSERT_EQ(snap->player_count, 64);
  EXPECT_TRUE(ids_sorted(*snap));
  EXPECT_EQ(snap->players[0].id, 2) << "the 65th in list order, id 1, is left out, and the local player";
  EXPECT_EQ(snap->players[63].id, 65);
}

// Positions go on the wire scaled by 16, so x = 100 is sent as 1600. Tick fields go as offsets
// from the server tick.
TEST(MovieSnapshot, SmokeIsChosenNearestTheOriginFirst) {
  auto server = std::make_unique<LocalServer>();
  auto snap = std::make_unique<Snapshot>();
  ItemWorld& w = server->items;
  server->tick = 500;
  // Sixteen bombs: all, in item order.
  w.bomb_count = 16;
  for (uint32_t i = 0; i < 16; ++i) {
    w.bombs[i].origin = {float(100 - i), 0, 0};
    w.bombs[i].burst_tick = 600 + i;
  }
  add_item_world(*server, Vec3{}, *snap);
  // With no more bombs than fit, all sixteen go in item order, not distance order: bomb 0 at x =
  // 100 stays first.
  ASSERT_EQ(snap->bomb_count, 16);
  for (size_t i = 0; i < 16; ++i) EXPECT_EQ(snap->bombs[i].position[0], (100 - int(i)) * 16) << i;
  // fuse_offset is burst_tick minus the server tick: 603 - 500 = 103.
  EXPECT_EQ(snap->bombs[3].fuse_offset, 103);
  // A seventeenth, farther than all: the sixteen nearest, nearest first.
  w.bomb_count = 17;
  w.bombs[16].origin = {0, 0, 500};
  add_item_world(*server, Vec3{}, *snap);
  ASSERT_EQ(snap->bomb_count, 16);
  // Once there are too many bombs, the sixteen nearest are sent nearest first: x = 85 up to x =
  // 100, and the bomb at z = 500 is dropped.
  for (size_t i = 0; i < 16; ++i) EXPECT_EQ(snap->bombs[i].position[0], (85 + int(i)) * 16) << i;
  // Nearer than all: it leads and the farthest goes.
  w.bombs[16].origin = {0, 0, 1};
  add_item_world(*server, Vec3{}, *snap);
  // The bomb at z = 1 now leads, and the one at x = 100 is pushed out, so x = 99 ends the list.
  EXPECT_EQ(snap->bombs[0].position[2], 16);
  EXPECT_EQ(snap->bombs[15].position[0], 99 * 16);

  // Clouds at one distance where only one fits: the earlier stays.
  w.cloud_count = 33;
  for (uint32_t i = 0; i < 33; ++i) {
    w.clouds[i].centre = {float(i + 10), 0, 0};
    w.clouds[i].radius = 150.5f;
    w.clouds[i].start_tick = 450;
    w.clouds[i].end_tick = 1500;
  }
  w.clouds[31].centre = {0, 0, 41};
  w.clouds[32].centre = {0, 41, 0};  // as far as cloud 31, later, and 31 is the 32nd nearest
  add_item_world(*server, Vec3{}, *snap);
  ASSERT_EQ(snap->cloud_count, 32);
  EXPECT_EQ(snap->clouds[31].centre[2], 41 * 16) << "the earlier of the two equals";
  // A radius of 150.5 is expected to round to 151. The start offset is 450 - 500 = -50, and the
  // fade end is 1500 - 500 = 1000.
  EXPECT_EQ(snap->clouds[0].radius, 151);
  EXPECT_EQ(snap->clouds[0].start_offset, -50);
  EXPECT_EQ(snap->clouds[0].fade_end_offset, 1000);

  // nearest on its own: the same rule for any stride, and none asked for.
  std::array<uint16_t, NEAREST_CANDIDATES> idx{};
  // nearest returns how many indices it filled. Asking for 0 gives 0, and asking for 200 of 300 is
  // held at the 192 candidates.
  EXPECT_EQ(nearest(w.clouds.data(), 33, sizeof(SmokeCloud), 0, Vec3{}, [](const void* p) {
    return static_cast<const SmokeCloud*>(p)->centre;
  }, idx), 0);
  EXPECT_EQ(nearest(w.clouds.data(), 300, sizeof(SmokeCloud), 200, Vec3{}, [](const void* p) {
    return static_cast<const SmokeCloud*>(p)->centre;
  }, idx), 192) << "never more than the 192 candidates";

  // Fireworks go by their burst point.
  w.firework_count = 17;
  for (uint32_t i = 0; i < 17; ++i) {
    w.fireworks[i].spot = {0, 0, 0};
    w.fireworks[i].burst = {0, 0, float(1000 - i)};
    w.fireworks[i].launcher = i;
    w.fireworks[i].seed = 1000 + i;
  }
  add_item_world(*server, Vec3{}, *snap);
  ASSERT_EQ(snap->firework_count, 16);
  EXPECT_EQ(snap->fireworks[0].launcher, 16u);
  EXPECT_EQ(snap->fireworks[15].launcher, 1u);
}

// The four lists with an age limit, each one tick inside and one past it.
TEST(MovieSnapshot, RecentListsStopAtFiftyTicks) {
  for (const uint32_t age : {50u, 51u}) {
    SCOPED_TRACE(age);
    // The limit is inclusive: an age of 50 is sent and 51 is not, for all four lists.
    const bool sent = age == 50;
    auto server = std::make_unique<LocalServer>();
    auto world = std::make_unique<FrameWorld>();
    auto snap = std::make_unique<Snapshot>();
    server->tick = 1000;
    const uint32_t then = server->tick - age;
    server->player_team = TEAM_TROLLS;

    JumpTickOutput jump;
    jump.tier = 2;
    frame_world_jump(*world, MOVIE_KEY, jump, then);

    DeathNotice& d = server->death_notices.entries[0];
    d.serial = 1;
    d.tick = then;
    // Victim 0 is the local player in the server's notices. With include_local on it is expected
    // as MOVIE_KEY, and with it off it stays 0. A sound of 20 is expected back as streak_sound 15.
    d.victim = 0;
    d.killer = 7;
    d.sound = 20;
    server->death_notices.count = 1;

    HitMark& h = server->items.hits[0];
    h.serial = 1;
    h.tick = then;
    // The hit's y component is expected in direction[1], its z in mark_value and its seed in
    // target.
    h.dir = {0.6f, 0.8f, -0.25f};
    h.seed = 77;
    server->items.hit_count = 1;

    server->survivor_calls = 3;
    server->survivor_top_count = 2;
    server->survivor_top_ids = {0, 9, 0};
    // The name is 27 characters long and is expected back cut to 25. Survivor id 0 maps to the
    // movie key just as the victim does.
    std::snprintf(server->survivor_top_names[0].data(), 32, "%s", "Me with a name past the cut");
    server->survivor_top_counts = {4, 2, 0};
    server->survivor_variant = 1;
    world->survive_id = 3;
    world->survive_tick = then;

    uint16_t cursor = 0;
    build_movie_frame(*server, cursor, *world, *snap, true);
    EXPECT_EQ(snap->jump_call_count, sent ? 1 : 0);
    EXPECT_EQ(snap->death_count, sent ? 1 : 0);
    EXPECT_EQ(snap->hit_mark_count, sent ? 1 : 0);
    EXPECT_EQ(snap->survive_id, sent ? 3u : 0u);
    if (!sent) continue;
    EXPECT_EQ(snap->jump_calls[0].tick_offset, -50);
    EXPECT_EQ(snap->jump_calls[0].player_id, MOVIE_KEY);
    EXPECT_EQ(snap->deaths[0].victim, MOVIE_KEY);
    EXPECT_EQ(snap->deaths[0].killer, 7);
    EXPECT_EQ(snap->deaths[0].streak_sound, 15);
    EXPECT_EQ(snap->hit_marks[0].tick_offset, -50);
    EXPECT_EQ(snap->hit_marks[0].direction[1], 0.8f);
    EXPECT_EQ(snap->hit_marks[0].mark_value, -0.25f);
    EXPECT_EQ(snap->hit_marks[0].target, 77u);
    ASSERT_EQ(snap->survivor_count, 2);
    EXPECT_EQ(snap->survivors[0].id, MOVIE_KEY);
    EXPECT_EQ(std::strlen(snap->survivors[0].name), 25u);
    EXPECT_EQ(snap->survivors[1].id, 9);
    EXPECT_EQ(snap->survive_streak, 1);
    // Without a local player the key is 0: the player id stays 0.
    build_movie_frame(*server, cursor, *world, *snap, false);
    EXPECT_EQ(snap->deaths[0].victim, 0);
    EXPECT_EQ(snap->survivors[0].id, 0);
  }
}

TEST(MovieSnapshot, TheKillFeedStopsAtTheFirstStaleOrOverwrittenNotice) {
  auto server = std::make_unique<LocalServer>();
  auto snap = std::make_unique<Snapshot>();
  server->tick = 1000;
  DeathNotices& ring = server->death_notices;
  // Forty notices, two a tick, the newest 60 ticks old: none.
  for (uint32_t k = 1; k <= 40; ++k) {
    DeathNotice& d = ring.entries[(k - 1) % DEATH_NOTICE_RING];
    d.serial = k;
    d.tick = 940 - (40 - k) / 2;
    d.victim = k;
  }
  ring.count = 40;
  add_deaths(*server, *snap, 0);
  EXPECT_EQ(snap->death_count, 0);
  // Recent ones: the eight newest, newest first.
  for (uint32_t k = 1; k <= 40; ++k) ring.entries[(k - 1) % DEATH_NOTICE_RING].tick = 990;
  add_deaths(*server, *snap, 0);
  ASSERT_EQ(snap->death_count, 8);
  EXPECT_EQ(snap->deaths[0].serial, 40u);
  EXPECT_EQ(snap->deaths[7].serial, 33u);
  // A slot whose serial is not the one expected ends the walk.
  ring.entries[(38 - 1) % DEATH_NOTICE_RING].serial = 6;
  add_deaths(*server, *snap, 0);
  EXPECT_EQ(snap->death_count, 2);
}

TEST(MovieSnapshot, RoundBlockAndJumpCallsForAPerPlayerSnapshot) {
  auto server = std::make_unique<LocalServer>();
  auto snap = std::make_unique<Snapshot>();
  Rounds& r = server->rounds;
  const RoundVars vars;  // the fallbacks an unstarted server uses
  struct Case {
    uint8_t phase;
    uint32_t start, now;
    int32_t played, wins0, wins1;
    uint8_t trolls_group;
    uint32_t clock;
    uint8_t hunting;
  };
  // Freeze started at 1000 with 234 ticks left, so the clock shows 234. Chase has just started, so
  // it shows the full round_ticks. Free play shows 0.
  const Case cases[] = {
      {ROUND_PHASE_FREEZE, 1000, 1000 + vars.freeze_ticks - 234, 3, 1, 200, 0, 234, 1},
      {ROUND_PHASE_CHASE, 50, 50, 200, -4, 2, 1, vars.round_ticks, 0},
      {ROUND_PHASE_FREE_PLAY, 0, 77, 0, 0, 0, 0, 0, 1},
  };
  for (const Case& c : cases) {
    r.phase = c.phase;
    r.phase_start = c.start;
    server->tick = c.now;
    r.round = c.played;
    r.wins = {c.wins0, c.wins1};
    r.trolls_group = c.trolls_group;
    r.result = ROUND_HUNTERS_WIN;
    r.swapped = 1;
    r.team_names = {4, 25};
    add_round(*server, *snap);
    EXPECT_EQ(snap->round_phase, c.phase);
    EXPECT_EQ(snap->round_clock, c.clock) << int(c.phase);
    // Counts are clamped into 0 to 127: 200 becomes 127 and -4 becomes 0. In each case the hunting
    // group is expected to be the group that is not trolls_group.
    EXPECT_EQ(snap->rounds_played, c.played > 127 ? 127 : c.played);
    EXPECT_EQ(snap->group_wins[0], c.wins0 < 0 ? 0 : c.wins0);
    EXPECT_EQ(snap->group_wins[1], c.wins1 > 127 ? 127 : c.wins1);
    EXPECT_EQ(snap->hunting_group, c.hunting);
    EXPECT_EQ(snap->round_result, ROUND_HUNTERS_WIN);
    EXPECT_TRUE(snap->sides_swapped);
    EXPECT_EQ(snap->team_names[1], 25);
    EXPECT_EQ(snap->max_rounds, vars.max_rounds);
    EXPECT_EQ(snap->win_limit, vars.win_limit);
  }

  auto world = std::make_unique<FrameWorld>();
  JumpTickOutput j;
  // Jumps by 3, 5, 3 and 8 land at ticks 203, 205, 203 and 208. The jump by 9 at tick 100 then
  // takes entry 0, leaving 5, 3 and 8 at tick 210, and 8 is 208 - 210 = -2 old.
  for (uint16_t id : {3, 5, 3, 8}) frame_world_jump(*world, id, j, 200 + id);
  frame_world_jump(*world, 9, j, 100);  // overwrites entry 0, too old by then
  add_jump_calls(*world, 210, 0, *snap);
  ASSERT_EQ(snap->jump_call_count, 3);
  EXPECT_EQ(snap->jump_calls[0].player_id, 5) << "ring order, not age";
  EXPECT_EQ(snap->jump_calls[2].player_id, 8);
  EXPECT_EQ(snap->jump_calls[2].tick_offset, -2);
  // Skipping player 3 leaves only the calls by 5 and 8.
  add_jump_calls(*world, 210, 3, *snap);
  EXPECT_EQ(snap->jump_call_count, 2) << "the skipped player's jumps stay out";
}

}  // namespace
}  // namespace qm::movie_snapshot_test
