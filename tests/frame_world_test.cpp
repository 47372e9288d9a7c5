// The frame world: events of the last four ticks, held-item changes, names,
// the jump ring and eye heights, tracked tick by tick; one body's record;
// and the value functions a per-player snapshot builder shares.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <memory>
#include <sstream>
#include <string>

#include "core/command.h"
#include "net/frame_world.h"
#include "net/server_payload.h"
#include "server/local_server.h"
#include "server/server_tick.h"
#include "tests/test_paths.h"

namespace qm::frame_world_test {
namespace {

// Builds count events whose kinds cycle modulo 12 from first_kind and whose values are 0, 1, 2 and
// so on, so tests can tell events apart by kind and value.
MoveEvents events_of_kind(int count, uint8_t first_kind) {
  MoveEvents e;
  for (int i = 0; i < count; ++i) move_events_add(e, static_cast<MoveEventKind>((first_kind + i) % 12), float(i));
  return e;
}

// Only the id and name are set; every other field keeps its default.
ServerBot bot(uint32_t id, const char* name) {
  ServerBot b;
  b.id = id;
  b.name = name;
  return b;
}

TEST(FrameEvents, ABodyCarriesItsEightNewestEventsOfTheLastFourTicks) {
  // The world is allocated on the heap, as it is in every test here.
  auto world = std::make_unique<FrameWorld>();
  const ItemHands hands;
  // Ticks 98, 99 and 100 with five events each; 97 stays empty.
  for (uint32_t t = 98; t <= 100; ++t) track(*world, 7, events_of_kind(5, static_cast<uint8_t>(t)), hands, 0, "Ada", t);
  NetPlayer p;
  // Since 0 lets every held tick count. At most eight events come out, oldest first, aged against
  // now: the last three of tick 99 (values 2, 3, 4) at age 1, then tick 100's five at age 0. Tick
  // 98's five fall outside the eight.
  add_events(p, events_of(*world, 7), 100, 0);
  ASSERT_EQ(p.event_count, 8);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(p.events[static_cast<size_t>(i)].age, 1) << i;
    EXPECT_EQ(p.events[static_cast<size_t>(i)].value, float(i + 2)) << "the last three of tick 99";
  }
  for (int i = 3; i < 8; ++i) {
    EXPECT_EQ(p.events[static_cast<size_t>(i)].age, 0) << i;
    // Tick 100's events were built with kinds (100 + i) % 12.
    EXPECT_EQ(p.events[static_cast<size_t>(i)].kind, (100 + i - 3) % 12) << i;
  }

  // since cuts off older ticks; a slot overwritten by a later tick gives nothing for its old tick.
  add_events(p, events_of(*world, 7), 100, 100);
  // Since 100 keeps only tick 100's five events.
  EXPECT_EQ(p.event_count, 5);
  add_events(p, events_of(*world, 7), 102, 0);  // slots 101 and 102 are not ticks 101 and 102 yet
  // At now 102 the window is ticks 99 to 102. The slots that 101 and 102 share still hold ticks 97
  // and 98 and give nothing. So the eight are three of tick 99 at age 3 and five of tick 100 at
  // age 2.
  EXPECT_EQ(p.event_count, 8);
  EXPECT_EQ(p.events[0].age, 3);
  track(*world, 7, events_of_kind(1, 0), hands, 0, "Ada", 102);  // overwrites tick 98's slot
  add_events(p, events_of(*world, 7), 102, 0);
  // Of the eleven, the newest eight are two of tick 99 (age 3), five of tick 100 (age 2) and tick
  // 102's one (age 0).
  ASSERT_EQ(p.event_count, 8) << "the newest 8 of ticks 99 (5), 100 (5) and 102 (1)";
  EXPECT_EQ(p.events[0].age, 3);
  EXPECT_EQ(p.events[2].age, 2);
  EXPECT_EQ(p.events[7].age, 0);
  EXPECT_EQ(p.events[6].age, 2) << "98's slot now holds 102, and 101 gave nothing";
  // A null track gives no events.
  add_events(p, nullptr, 102, 0);
  EXPECT_EQ(p.event_count, 0);

  // With since 0 an event repeats with ages 0 to 3, then goes.
  auto one = std::make_unique<FrameWorld>();
  track(*one, 3, events_of_kind(1, 1), hands, 0, "B", 40);
  for (uint32_t now = 40; now <= 44; ++now) {
    for (uint32_t t = 41; t <= now; ++t) {
      // Ticks 41 up to now are tracked empty, some again on later passes. By now 44 the empty tick
      // 44 has taken tick 40's slot, and the event is gone.
      if (t > 40) track(*one, 3, MoveEvents{}, hands, 0, "B", t);
    }
    add_events(p, events_of(*one, 3), now, 0);
    if (now <= 43) {
      ASSERT_EQ(p.event_count, 1) << now;
      EXPECT_EQ(p.events[0].age, now - 40);
    } else {
      EXPECT_EQ(p.event_count, 0) << now;
    }
  }
}

TEST(FrameTrack, HandsTravelForAHundredTicksAfterAChangeAndWhileDancing) {
  auto world = std::make_unique<FrameWorld>();
  ServerBot b = bot(5, "Bo");
  // First sight stamps name_tick and records no hands change.
  track(*world, 5, b.events, b.hands, b.dance_count, b.name, 10);
  const PlayerEvents* e = events_of(*world, 5);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->hands_changed, 0) << "first sight is no change";
  EXPECT_EQ(e->name_tick, 10u);
  // With no hands change recorded, the body goes out without hands.
  EXPECT_FALSE(net_player(b, *world, 10, 0, false).has_hands);

  b.hands.select_count = 1;
  track(*world, 5, b.events, b.hands, b.dance_count, b.name, 50);
  EXPECT_EQ(e->hands_changed, 1);
  EXPECT_EQ(e->hands_tick, 50u);
  // After the change at tick 50, hands go out while now - hands_tick is under 100: ticks 50 to 149
  // do, 150 does not.
  for (uint32_t now : {50u, 100u, 149u}) EXPECT_TRUE(net_player(b, *world, now, 0, false).has_hands) << now;
  for (uint32_t now : {150u, 400u}) EXPECT_FALSE(net_player(b, *world, now, 0, false).has_hands) << now;
  b.hands.dance_move = 2;
  EXPECT_TRUE(net_player(b, *world, 400, 0, false).has_hands) << "a dance always sends hands";
  b.hands.dance_move = 0;
  // Each of the three counters counts as a change; the name stays, so its tick stays.
  b.hands.use_count = 9;
  // A changed use_count re-stamps hands_tick, just as select_count did.
  track(*world, 5, b.events, b.hands, b.dance_count, b.name, 500);
  EXPECT_EQ(e->hands_tick, 500u);
  // A changed dance count counts as a hands change too.
  b.dance_count = 1;
  track(*world, 5, b.events, b.hands, b.dance_count, b.name, 600);
  EXPECT_EQ(e->hands_tick, 600u);
  // Tracking the same counters again leaves the stamp at 600.
  track(*world, 5, b.events, b.hands, b.dance_count, b.name, 700);
  EXPECT_EQ(e->hands_tick, 600u);
  EXPECT_EQ(e->name_tick, 10u);
  // A different name is copied in and re-stamps name_tick.
  track(*world, 5, b.events, b.hands, b.dance_count, "Bo2", 701);
  EXPECT_EQ(e->name_tick, 701u);
  EXPECT_STREQ(e->name, "Bo2");
  // A name past 25 bytes is kept cut and counts as unchanged when given again.
  const std::string long_name(40, 'x');
  track(*world, 5, b.events, b.hands, b.dance_count, long_name, 800);
  track(*world, 5, b.events, b.hands, b.dance_count, long_name, 900);
  EXPECT_EQ(std::strlen(e->name), 25u);
  // The second call's name compares equal once cut, so name_tick keeps the first stamp.
  EXPECT_EQ(e->name_tick, 800u);
}

TEST(FrameTrack, TheSixtyFifthPlayerIsNotTrackedAndSentWithHandsAndNoEvents) {
  auto world = std::make_unique<FrameWorld>();
  const MoveEvents ev = events_of_kind(2, 0);
  // Sixty-five ids at the same tick: the first 64 get entries and the last finds no room.
  for (uint32_t id = 1; id <= 65; ++id) track(*world, id, ev, ItemHands{}, 0, "P", 20);
  EXPECT_NE(events_of(*world, 64), nullptr);
  EXPECT_EQ(events_of(*world, 65), nullptr);
  const ServerBot b = bot(65, "P");
  // Without a track, net_player sends hands regardless of change age, and no events.
  const NetPlayer p = net_player(b, *world, 20, 0, true);
  EXPECT_TRUE(p.has_hands);
  EXPECT_EQ(p.event_count, 0);
}

TEST(FrameWorldTick, ADepartedBotsTrackGoesAtTheNextTickAndANewcomerStartsClean) {
  auto server = std::make_unique<LocalServer>();
  auto world = std::make_unique<FrameWorld>();
  server->bots.push_back(bot(1, "One"));
  server->bots.push_back(bot(2, "Two"));
  server->player_team = TEAM_TROLLS;
  server->player_name = "Me";
  const MoveEvents local = events_of_kind(1, 2);
  server->tick = 10;
  // Bots are tracked under their ids. With a team and local events, the local player is tracked
  // under MOVIE_KEY and its events are copied to local_events.
  frame_world_tick(*world, *server, &local);
  ASSERT_NE(events_of(*world, 1), nullptr);
  ASSERT_NE(events_of(*world, MOVIE_KEY), nullptr);
  EXPECT_EQ(world->local_events.count, 1);
  server->bots[1].hands.use_count = 3;
  server->tick = 11;
  frame_world_tick(*world, *server, &local);
  // Bot 2's use_count changed between ticks 10 and 11, so its entry reports a change.
  EXPECT_EQ(events_of(*world, 2)->hands_changed, 1);

  server->bots.erase(server->bots.begin() + 1);
  // In the same tick bot 2 leaves and bot 3 joins with non-zero counters.
  server->bots.push_back(bot(3, "Three"));
  server->bots.back().hands.use_count = 3;
  server->tick = 12;
  frame_world_tick(*world, *server, &local);
  EXPECT_EQ(events_of(*world, 2), nullptr) << "the leaver's entry is cleared";
  const PlayerEvents* fresh = events_of(*world, 3);
  ASSERT_NE(fresh, nullptr);
  // The leaver's slot at index 1 is reused rather than a new one taken.
  EXPECT_EQ(fresh, &world->tracks[1]) << "the newcomer takes the freed entry";
  // A newcomer starts as first sight, with no change despite its counters.
  EXPECT_EQ(fresh->hands_changed, 0);
  EXPECT_EQ(fresh->name_tick, 12u);

  // Without a team (or without local events) the local player's entry goes too.
  server->player_team = TEAM_NONE;
  server->tick = 13;
  frame_world_tick(*world, *server, &local);
  EXPECT_EQ(events_of(*world, MOVIE_KEY), nullptr);
}

TEST(FrameWorldTick, ANewSurvivalCallIsStampedWhenFirstSeen) {
  auto server = std::make_unique<LocalServer>();
  auto world = std::make_unique<FrameWorld>();
  server->tick = 70;
  server->survivor_calls = 4;
  frame_world_tick(*world, *server, nullptr);
  server->tick = 90;
  frame_world_tick(*world, *server, nullptr);
  // The call count 4 was first seen at tick 70; a later tick with the same count keeps that stamp.
  EXPECT_EQ(world->survive_id, 4u);
  EXPECT_EQ(world->survive_tick, 70u);
}

// Reads a test map whole, in binary mode, for local_server_start.
std::string map_text(const char* name) {
  std::ifstream in(test_source_dir() + "/tests/maps/" + name, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(FrameWorldTick, TheStandardEyeHeightFollowsTheServersCvarFromTheNextTick) {
  CommandSystem commands;
  command_system_init(commands);
  auto server = std::make_unique<LocalServer>();
  std::string err;
  ASSERT_TRUE(local_server_start(*server, commands, map_text("open_field.map"), &err)) << err;
  auto world = std::make_unique<FrameWorld>();
  ServerBot b = bot(1, "Eye");
  b.move.view_height = 17.0f;
  server->bots.push_back(b);
  frame_world_tick(*world, *server, nullptr);
  // 136 is 17 in eighths of a unit. It matches the bot's view_height of 17, so the standard-eye
  // flag is set.
  EXPECT_EQ(world->eye_stand, 136);
  EXPECT_TRUE(net_player(server->bots[0], *world, 0, 0, false).flags & NET_PLAYER_STANDARD_EYE);

  // The cvar changes at once, but the world's cached eye_stand changes only on the next
  // frame_world_tick.
  command_execute(commands, "sv_view_height_stand 20");
  EXPECT_TRUE(net_player(server->bots[0], *world, 0, 0, false).flags & NET_PLAYER_STANDARD_EYE)
      << "not before the next tick";
  frame_world_tick(*world, *server, nullptr);
  // 20 in eighths is 160.
  EXPECT_EQ(world->eye_stand, 160);
  NetPlayer p = net_player(server->bots[0], *world, 0, 0, false);
  EXPECT_FALSE(p.flags & NET_PLAYER_STANDARD_EYE);
  // The bot's 17 no longer matches, so its own eye height, 136, goes out.
  EXPECT_EQ(p.eye_height, 136);
  server->bots[0].move.view_height = 20.0f;
  EXPECT_TRUE(net_player(server->bots[0], *world, 0, 0, false).flags & NET_PLAYER_STANDARD_EYE);
  // A ducked body is measured against the ducked height.
  server->bots[0].move.hull = HULL_DUCK;
  server->bots[0].move.view_height = 12.0f;
  EXPECT_TRUE(net_player(server->bots[0], *world, 0, 0, false).flags & NET_PLAYER_STANDARD_EYE);
  local_server_stop(*server);
}

TEST(FrameJumps, TheRingKeepsTheLastFourAnnouncedJumps) {
  auto world = std::make_unique<FrameWorld>();
  JumpTickOutput report;
  report.has_result = 1;
  report.result.distance = 250.0f;
  report.result.strafe_count = 40;
  report.tier = 3;
  report.sound = 7;
  report.heard_by_all = 0;
  // A jump not heard by all carries no sound. The 40 strafes are cut to JUMP_MAX_STRAFES.
  frame_world_jump(*world, MOVIE_KEY, report, 100);
  EXPECT_EQ(world->jumps[0].player_id, MOVIE_KEY);
  EXPECT_EQ(world->jumps[0].jump_sound, NET_NO_SOUND) << "a jump not heard by all names no sound";
  EXPECT_FALSE(world->jumps[0].has_jump_sound);
  EXPECT_EQ(world->jumps[0].jump_tier, 3);
  EXPECT_EQ(world->jumps[0].jump.strafe_count, JUMP_MAX_STRAFES);
  report.heard_by_all = 1;
  // Four more jumps with sound. jump_count counts all five, and the fifth wraps to slot 0 of the
  // four.
  for (uint32_t k = 1; k <= 4; ++k) frame_world_jump(*world, static_cast<uint16_t>(k), report, 100 + k);
  EXPECT_EQ(world->jump_count, 5u);
  EXPECT_EQ(world->jumps[0].player_id, 4) << "the fifth overwrote the first";
  EXPECT_EQ(world->jump_ticks[0], 104u);
  EXPECT_EQ(world->jumps[0].jump_sound, 7);
  EXPECT_TRUE(world->jumps[0].has_jump_sound);
}

TEST(FrameBody, EveryFieldOfABodyComesFromItsServerState) {
  auto world = std::make_unique<FrameWorld>();
  struct Case {
    const char* what;
    void (*set)(ServerBot&);
    void (*check)(const NetPlayer&);
  };
  const Case cases[] = {
      {"position and velocity",
       [](ServerBot& b) {
         // Positions go out in sixteenths of a unit: 2.5 gives 40, and -100000 clamps to -524287.
         // Velocities clamp to ±32767.
         b.move.origin = {1.03125f, -100000.0f, 2.5f};
         b.move.velocity = {0.0625f, -5000.0f, 1e9f};
       },
       [](const NetPlayer& p) {
         EXPECT_EQ(p.position[0], 16);
         EXPECT_EQ(p.position[1], -524287);
         EXPECT_EQ(p.position[2], 40);
         EXPECT_EQ(p.velocity[0], 1) << "0.5 rounds away from zero";
         EXPECT_EQ(p.velocity[1], -32767);
         EXPECT_EQ(p.velocity[2], 32767);
       }},
      {"angles",
       [](ServerBot& b) {
         b.move.yaw = -90.0f;
         b.move.pitch = 45.0f;
       },
       [](const NetPlayer& p) {
         // Angles wrap into a turn of 65536: -90 is 270 degrees, which gives 49152, and 45 degrees
         // gives 8192.
         EXPECT_EQ(p.yaw, 49152);
         EXPECT_EQ(p.pitch, 8192);
       }},
      {"ducked on a ladder with duck held, in deep water",
       [](ServerBot& b) {
         b.move.hull = HULL_DUCK;
         b.move.ducking = 1;
         b.move.move_type = MOVE_TYPE_LADDER;
         b.move.old_buttons = 0x20;
         b.move.ground_entity = -1;
         // A water level of 9 clamps to 3.
         b.move.water_level = 9;
       },
       [](const NetPlayer& p) {
         EXPECT_EQ(p.flags & 0x3F, NET_PLAYER_ALIVE | NET_PLAYER_DUCKED_HULL | NET_PLAYER_DUCKING |
                                       NET_PLAYER_ON_LADDER | NET_PLAYER_DUCK_HELD);
         EXPECT_EQ(p.water_level, 3);
       }},
      {"on ground",
       [](ServerBot& b) { b.move.ground_entity = 0; },
       [](const NetPlayer& p) { EXPECT_EQ(p.flags & 0x3F, NET_PLAYER_ALIVE | NET_PLAYER_ON_GROUND); }},
      {"dead a while",
       [](ServerBot& b) {
         b.vitals.dead = 1;
         // Dead 300 ticks at now 1000: the age caps at 255, and negative hp goes out as 0.
         b.vitals.death_tick = 1000 - 300;
         b.vitals.hp = -4.0f;
         b.vitals.cause = 9;
         b.vitals.death_variant = 2;
       },
       [](const NetPlayer& p) {
         EXPECT_FALSE(p.flags & NET_PLAYER_ALIVE);
         EXPECT_EQ(p.death_age, 255);
         EXPECT_EQ(p.hp, 0);
         EXPECT_EQ(p.death_cause, 7);
         EXPECT_EQ(p.death_variant, 2);
       }},
      {"just died",
       [](ServerBot& b) {
         b.vitals.dead = 1;
         b.vitals.death_tick = 1000 - 12;
       },
       [](const NetPlayer& p) { EXPECT_EQ(p.death_age, 12); }},
      {"alive: no death age, hp rounded",
       [](ServerBot& b) {
         // A living body ignores its old death_tick, and hp 99.5 rounds up to 100.
         b.vitals.death_tick = 3;
         b.vitals.hp = 99.5f;
       },
       [](const NetPlayer& p) {
         EXPECT_EQ(p.death_age, 0);
         EXPECT_EQ(p.hp, 100);
       }},
      {"riding an air current, looks and item",
       [](ServerBot& b) {
         b.events.riding = 1;
         // A riding value of 1.0 scales to the full byte, 255.
         b.events.riding_value = 1.0f;
         b.looks = 5;
         b.inventory.selected = 4;
         b.inventory.count = {1, 2, 3, 4, 5};
       },
       [](const NetPlayer& p) {
         EXPECT_EQ(p.ride, 255);
         EXPECT_EQ(p.looks, 5);
         EXPECT_EQ(p.selected_item, 4);
         EXPECT_TRUE(p.flags & NET_PLAYER_ITEM_COUNTS);
         EXPECT_EQ(p.item_counts[4], 5);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ServerBot b = bot(12, "Body");
    b.team = TEAM_TROLLS;
    // Each case starts airborne, so only the on-ground case gets NET_PLAYER_ON_GROUND.
    b.move.ground_entity = -1;
    c.set(b);
    // Now is tick 1000 for every case, and item counts are asked for.
    const NetPlayer p = net_player(b, *world, 1000, 0, true);
    EXPECT_EQ(p.id, 12);
    EXPECT_EQ(p.team, TEAM_TROLLS);
    c.check(p);
  }
  ServerBot b = bot(12, "Body");
  b.inventory.count = {1, 2, 3, 4, 5};
  // Without the request, both the counts and their flag stay empty.
  const NetPlayer without = net_player(b, *world, 1000, 0, false);
  EXPECT_FALSE(without.flags & NET_PLAYER_ITEM_COUNTS);
  EXPECT_EQ(without.item_counts[4], 0);
}

TEST(FrameValues, HandsAndStatsGoOutInWireForm) {
  struct Case {
    uint8_t motion, item;
    uint32_t use_tick, now;
    uint16_t use_count, select_count, dance_count;
    uint8_t dance;
    NetHands want;
  };
  const Case cases[] = {
      {1, 1, 90, 100, 3, 4, 5, 0, {1, 1, 10, 3, 4, 0, 5}},
      {4, 2, 0, 1000, 0x1FF, 0x100, 0xFFFF, 3, {4, 2, 255, 0xFF, 0, 3, 0xFF}},
      {2, 4, 0xFFFFFFF0u, 5, 0, 0, 0, 0, {2, 4, 21, 0, 0, 0, 0}},
  };
  // Row 1: used at tick 90 and seen at 100 gives age 10. Row 2: each serial keeps its low byte
  // (0x1FF gives 0xFF, 0x100 gives 0) and an age of 1000 caps at 255. Row 3: from 0xFFFFFFF0 to 5
  // across the wrap is 21.
  for (const Case& c : cases) {
    ItemHands h;
    h.use_motion = c.motion;
    h.used_item = c.item;
    h.use_tick = c.use_tick;
    h.use_count = c.use_count;
    h.select_count = c.select_count;
    h.dance_move = c.dance;
    const NetHands got = net_hands(h, c.dance_count, c.now);
    EXPECT_EQ(got.action, c.want.action);
    EXPECT_EQ(got.action_item, c.want.action_item);
    EXPECT_EQ(got.action_age, c.want.action_age) << c.now;
    EXPECT_EQ(got.action_serial, c.want.action_serial);
    EXPECT_EQ(got.select_serial, c.want.select_serial);
    EXPECT_EQ(got.dance, c.want.dance);
    EXPECT_EQ(got.dance_serial, c.want.dance_serial);
  }
  // Each stat passes through; 70000 survival ticks needs more than 16 bits and is kept whole.
  const PlayerStats stats{1, 2, 3, 4, 5, 70000, 7};
  const PlayerStats out = net_stats(stats);
  EXPECT_EQ(out.kills, 1);
  EXPECT_EQ(out.assists, 2);
  EXPECT_EQ(out.deaths, 3);
  EXPECT_EQ(out.round_wins, 4);
  EXPECT_EQ(out.hits, 5);
  EXPECT_EQ(out.survival_ticks, 70000u);
  EXPECT_EQ(out.survivals, 7);
}

TEST(FrameValues, NamesAreWantedWhileFreshElseOncePerPeriod) {
  auto world = std::make_unique<FrameWorld>();
  PlayerEvents a;
  a.name_tick = 1000;
  PlayerEvents b;
  b.name_tick = 0;
  struct Case {
    const PlayerEvents* a;
    const PlayerEvents* b;
    uint32_t now, n, period;
    bool want;
  };
  // A name is wanted when either side has no track, or when either name is under 300 ticks old
  // (1299 - 1000 = 299 is, 300 is not). Otherwise it is wanted when now mod period is below n. A
  // period of 0 never wants one.
  const Case cases[] = {
      {nullptr, &b, 5000, 0, 3000, true},   {&a, nullptr, 5000, 0, 3000, true},
      {&a, &b, 1299, 0, 3000, true},        // a is 299 ticks old
      {&b, &a, 1299, 0, 3000, true},        {&a, &b, 1300, 0, 3000, false},
      {&a, &b, 6000, 1, 3000, true},        // now mod 3000 = 0 < 1
      {&a, &b, 6001, 1, 3000, false},       {&a, &b, 6004, 5, 3000, true},
      {&a, &b, 6005, 5, 3000, false},       {&a, &b, 6000, 5, 0, false},
  };
  for (const Case& c : cases) {
    world->name_period = c.period;
    EXPECT_EQ(name_wanted(*world, c.a, c.b, c.now, c.n), c.want) << c.now << " n " << c.n << " period " << c.period;
  }
}

TEST(FrameValues, SmallHelpersKeepTheirRanges) {
  struct U8 {
    float in;
    uint8_t out;
  };
  // Clamps to 0..255 and rounds halves up (0.5 gives 1, 2.5 gives 3); NaN gives 0.
  for (const U8& c : {U8{-1.0f, 0}, U8{0.49f, 0}, U8{0.5f, 1}, U8{2.5f, 3}, U8{254.6f, 255}, U8{1e30f, 255},
                      U8{std::numeric_limits<float>::quiet_NaN(), 0}}) {
    EXPECT_EQ(clamp_u8(c.in), c.out) << c.in;
  }
  struct Ticks {
    float in;
    uint32_t out;
  };
  // Seconds become ticks at 100 a second, rounded: 0.005 gives 1 and 2.34 gives 234. Negatives
  // give 0.
  for (const Ticks& c : {Ticks{-1.0f, 0}, Ticks{0.004f, 0}, Ticks{0.005f, 1}, Ticks{2.34f, 234}, Ticks{60.0f, 6000}}) {
    EXPECT_EQ(ticks_of(c.in), c.out) << c.in;
  }
  // The age is now minus then in unsigned arithmetic, capped at 255. 3 - 0xFFFFFFFF wraps to 4.
  EXPECT_EQ(age_u8(100, 100), 0);
  EXPECT_EQ(age_u8(100, 5), 95);
  EXPECT_EQ(age_u8(3, 0xFFFFFFFFu), 4) << "across the wrap";
  EXPECT_EQ(age_u8(1000, 1), 255);
  // The first tick minus the second, read as signed: 2 - 0xFFFFFFFE is 4.
  EXPECT_EQ(relative(90, 100), -10);
  EXPECT_EQ(relative(2, 0xFFFFFFFEu), 4);
  // Squared distance: 3² + 4² + 0 = 25.
  EXPECT_EQ(distance2(Vec3{1, 2, 3}, Vec3{4, 6, 3}), 25.0f);
  char name[6];
  // At most size - 1 bytes are kept, then a terminator: five of the eight.
  copy_name(name, sizeof name, "abcdefgh");
  EXPECT_STREQ(name, "abcde");
  copy_name(name, sizeof name, "ab");
  EXPECT_STREQ(name, "ab");
  // An id of 0 gives the fallback key, any other small id passes through, and all ones becomes
  // 0xFFFF.
  EXPECT_EQ(net_key(0, MOVIE_KEY), MOVIE_KEY);
  EXPECT_EQ(net_key(0, 0), 0);
  EXPECT_EQ(net_key(9, MOVIE_KEY), 9);
  EXPECT_EQ(net_key(0xFFFFFFFFu, MOVIE_KEY), 0xFFFF) << "no killer stays none";
}

}  // namespace
}  // namespace qm::frame_world_test
