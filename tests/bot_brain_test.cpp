/*
 * Tests the server bot brain on hand-built scenes. A Field holds a flat floor plus any boxes,
 * leaves or teleports a test adds, then the other side's players as targets and a one-node grid.
 * Tests make a bot with Field::bot, then call think or the narrower entry points (bot_stand,
 * bot_shop, bot_use_items, bot_dancing, drop_path, bot_leave) at chosen ticks and check the brain
 * fields they set. Moods change only at sense steps, spaced by each bot's phase, and the random
 * streams are seeded from id and spawn tick so choices repeat exactly.
 */
#include "server/bot_brain.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/angles.h"
#include "core/cvar.h"
#include "core/game_rule_cvars.h"
#include "server/bot_settings.h"
#include "server/nav_grid.h"
#include "sim/game_world.h"
#include "sim/hex.h"
#include "sim/item_world.h"
#include "sim/items.h"
#include "sim/move_vars.h"
#include "sim/pmove.h"
#include "tests/nav_maps.h"

namespace qm::bot_brain_test {
namespace {

// xorshift32 with shifts 13, 17 and 5, used to predict the brain's draws. step(1) goes 1 → 8193 →
// 8193 → 270369.
uint32_t step(uint32_t x) {
  x ^= x << 13;
  x ^= x >> 17;
  x ^= x << 5;
  return x;
}

// A floor 2048 units square with whatever a test adds, the other side's
// players as the senses see them, and a grid of one place so that bots think.
struct Field {
  // Collects boxes and triggers until finish builds the world from them.
  test::NavWorldBuilder builder;
  GameWorld world;
  std::unique_ptr<ItemWorld> items = std::make_unique<ItemWorld>();
  // Only the first target_count entries are live. senses passes both to the bot.
  std::array<BotTarget, SERVER_PLAYERS_MAX> targets{};
  uint64_t target_count = 0;
  // Holds one default node. bot_think treats a null or empty grid as "stand still", so this node
  // is what makes bots think at all.
  NavGrid grid;
  BotSettings settings;

  Field() {
    builder.box({-1024, -1024, -32}, {1024, 1024, 0});
    grid.nodes.push_back(NavNode{});
  }
  // Call once the boxes are in.
  void finish() {
    world = builder.finish();
    settings.world = &world.solid;
  }
  // The view points into this Field, so it is only good while the Field lives. Teleports are
  // passed as the triggers a bot must avoid.
  BotSenseWorld senses() {
    BotSenseWorld w;
    w.solid = &world.solid;
    w.foliage = &world.leaves;
    w.items = items.get();
    w.targets = targets.data();
    w.target_count = target_count;
    w.triggers = world.teleports.data();
    w.trigger_count = world.teleports.size();
    return w;
  }
  // The slot is reset before filling. The returned reference lets a test set alive or on_ground
  // after adding.
  BotTarget& add_target(uint32_t id, Team team, Vec3 origin, Vec3 velocity = {}) {
    BotTarget& t = targets[target_count++];
    t = BotTarget{};
    t.id = id;
    t.team = team;
    t.origin = origin;
    t.velocity = velocity;
    return t;
  }
  // Without a spawn tick the bot spawns so that it senses on the tens, the
  // ticks the cases think on.
  ServerBot bot(uint32_t id, Team team, Vec3 origin, float yaw, uint32_t spawn_tick = UINT32_MAX) {
    // This makes (spawn_tick + id) % 10 zero, so the bot senses on multiples of ten. For example,
    // id 1 spawns at 9 and first senses at tick 10.
    if (spawn_tick == UINT32_MAX) spawn_tick = (10 - id % 10) % 10;
    ServerBot b;
    b.id = id;
    b.name = "Bot " + std::to_string(id);
    b.team = team;
    b.role = team == TEAM_HUNTERS ? BOT_ROLE_SEEKER : BOT_ROLE_RUNNER;
    b.move = pmove_spawn(MoveVars{}, world.solid, origin, yaw);
    b.view = ViewAngles{0.0f, yaw};
    b.spawn_tick = spawn_tick;
    // Health and inventory are reset before bot_init so the brain starts from a fresh life.
    health_reset(b.vitals, HealthVars{});
    inventory_reset(b.inventory, team, ItemRules{});
    bot_init(b);
    return b;
  }
  // Thinks at `now` with the senses; the grid lets the bot think.
  MoveInput think(ServerBot& b, uint32_t now) {
    const BotSenseWorld w = senses();
    return bot_think(b, &grid, settings, now, &w);
  }
};

// True when the input for tick now presses nothing, holds no key or analog axis, and aims along
// the bot's view as quantised.
bool standing(const MoveInput& in, const ServerBot& b, uint32_t now) {
  return in.tick == now && in.buttons == 0 && in.key_quarters == std::array<uint8_t, 4>{} &&
         in.analog_forward == 0 && in.analog_side == 0 && in.pitch == quantize_angle(b.view.pitch) &&
         in.yaw == quantize_angle(b.view.yaw);
}

// A brain that bot_init never touched has no path or spot, looks in a 70 degree arc, and has both
// random states at 1.
TEST(BotBrainInit, ConstructedBrainPlansNothing) {
  const ServerBot b;
  EXPECT_EQ(b.brain.failed_link, -1);
  EXPECT_EQ(b.brain.look_arc, 70.0f);
  EXPECT_EQ(b.brain.spot, NAV_NO_SPOT);
  EXPECT_EQ(b.brain.plan_rng, 1u);
  EXPECT_EQ(b.brain.rng, 1u);
  EXPECT_EQ(b.brain.buy_moment, 1.0f);
  EXPECT_EQ(b.brain.mood, BOT_MOOD_CALM);
}

TEST(BotBrainInit, SeedsFromIdAndSpawnTick) {
  Field f;
  f.finish();
  ServerBot a = f.bot(5, TEAM_HUNTERS, {0, 0, 36}, 30.0f, 300);
  // Everything left from an earlier life is forgotten.
  a.brain.mood = BOT_MOOD_CHASE;
  a.brain.spot = 3;
  a.brain.path.clear();
  a.brain.path.shrink_to_fit();
  bot_init(a);
  const ServerBot same = f.bot(5, TEAM_HUNTERS, {0, 0, 36}, 30.0f, 300);
  const ServerBot later = f.bot(5, TEAM_HUNTERS, {0, 0, 36}, 30.0f, 301);
  const ServerBot next = f.bot(6, TEAM_HUNTERS, {0, 0, 36}, 30.0f, 300);

  // Id and spawn tick are mixed and forced odd, so the state is never zero, then stepped once.
  const uint32_t rng = step(((5u * 0x85EBCA77u + 3u) ^ (300u * 0x9E3779B1u)) | 1u);
  EXPECT_EQ(a.brain.rng, rng);
  // plan_rng comes from the id alone, so the same bot plans the same way in every life.
  EXPECT_EQ(a.brain.plan_rng, 5u * 0x9E3779B1u + 1u);
  // The top 24 bits of rng scaled into [0.5, 1).
  EXPECT_EQ(a.brain.buy_moment, static_cast<float>(rng >> 8) / 16777216.0f * 0.5f + 0.5f);
  EXPECT_GE(a.brain.buy_moment, 0.5f);
  EXPECT_LT(a.brain.buy_moment, 1.0f);
  // For id 5 this is 5 × 20 + 50 = 150 ticks.
  EXPECT_EQ(a.brain.wait_ticks, 5 * 20 + 50);
  EXPECT_EQ(a.brain.next_sense_tick, 305u);  // the first tick of its sense phase
  EXPECT_EQ(a.brain.look_yaw, 30.0f);
  EXPECT_EQ(a.brain.mood, BOT_MOOD_CALM);
  EXPECT_EQ(a.brain.spot, NAV_NO_SPOT);
  EXPECT_EQ(a.brain.failed_link, -1);
  EXPECT_TRUE(a.brain.path.empty());
  EXPECT_GE(a.brain.path.capacity(), BOT_PATH_CAPACITY);

  EXPECT_EQ(same.brain.rng, a.brain.rng);
  EXPECT_EQ(same.brain.plan_rng, a.brain.plan_rng);
  EXPECT_EQ(same.brain.buy_moment, a.brain.buy_moment);
  EXPECT_NE(later.brain.rng, a.brain.rng);
  EXPECT_EQ(later.brain.plan_rng, a.brain.plan_rng);  // plans depend on the id alone
  EXPECT_NE(next.brain.plan_rng, a.brain.plan_rng);
  // A different id moves the sense phase, so neighbours do not sense on the same tick.
  EXPECT_NE(next.brain.next_sense_tick, a.brain.next_sense_tick);
}

TEST(BotRandom, DrawsFromTheTop24Bits) {
  uint32_t state = 1;
  // rand01 steps the state and returns its top 24 bits over 2^24. State 1 steps to 270369, and
  // 270369 >> 8 = 1056.
  EXPECT_EQ(rand01(state), 1056.0f / 16777216.0f);
  EXPECT_EQ(state, 270369u);
  for (int i = 0; i < 10000; ++i) {
    const float r = rand01(state);
    ASSERT_GE(r, 0.0f);
    ASSERT_LT(r, 1.0f);
  }
  BotBrain brain;
  brain.plan_rng = 1;
  // random_below draws from plan_rng, not rng: 270369 % 1000 = 369. A bound of 0 gives 0 rather
  // than dividing by zero.
  EXPECT_EQ(random_below(brain, 1000), 270369u % 1000u);
  EXPECT_EQ(random_below(brain, 0), 0u);
}

TEST(BotStand, FrozenBotStandsAndSometimesDecidesToDance) {
  Field f;
  f.finish();
  ServerBot b = f.bot(3, TEAM_HUNTERS, {0, 0, 36}, 45.0f, 100);
  b.view.pitch = 10.0f;
  f.settings.dance_chance = 1.0f;
  uint32_t rng = b.brain.rng;
  // The first frozen thought falls 1 to 1000 ticks after the first stand, drawn by one step of
  // rng.
  const uint32_t first = 100 + step(rng) % 1000u + 1u;

  MoveInput in = bot_stand(b, f.settings, 100);
  EXPECT_TRUE(standing(in, b, 100));
  EXPECT_EQ(b.input.tick, 100u);
  EXPECT_EQ(b.brain.next_frozen_thought, first);
  EXPECT_EQ(b.brain.dance_request, 0);
  // No thought, and so no dance, is taken before that tick.
  for (uint32_t now = 101; now < first; ++now) bot_stand(b, f.settings, now);
  EXPECT_EQ(b.brain.dance_request, 0);
  bot_stand(b, f.settings, first);
  EXPECT_EQ(b.brain.dance_request, 1);
  // After a thought, the next comes 1000 ticks later.
  EXPECT_EQ(b.brain.next_frozen_thought, first + 1000);

  // A dance in progress holds the next thought back.
  b.brain.dance_request = 0;
  b.brain.dance_until = first + 1500;
  // While a dance lasts past now, no thought is taken and next_frozen_thought stays put.
  bot_stand(b, f.settings, first + 1000);
  EXPECT_EQ(b.brain.next_frozen_thought, first + 1000);
  f.settings.dance_chance = 0.0f;
  // At dance_until the thought is taken. With chance 0 no dance is asked for, and the next thought
  // is set 1000 ticks on.
  bot_stand(b, f.settings, first + 1500);
  EXPECT_EQ(b.brain.dance_request, 0);
  EXPECT_EQ(b.brain.next_frozen_thought, first + 2500);
}

// The dance decisions of a long freeze, as a string of 0s and 1s.
std::string frozen_dances(Field& f, uint32_t id, uint32_t spawn_tick) {
  ServerBot b = f.bot(id, TEAM_TROLLS, {0, 0, 36}, 0.0f, spawn_tick);
  std::string out;
  for (uint32_t now = 1000; now < 60000; ++now) {
    bot_stand(b, f.settings, now);
    // A thought taken at now shows as next_frozen_thought moving to now + 1000. Each one adds its
    // decision, about 59 over the 59000 ticks.
    if (b.brain.next_frozen_thought == now + 1000) out += b.brain.dance_request != 0 ? '1' : '0';
  }
  return out;
}

// With chance 0.5, the same id and spawn tick repeat the same string, and spawn tick 251 gives a
// different one. Both outcomes appear.
TEST(BotStand, SameIdAndSpawnTickMakeTheSameChoices) {
  Field f;
  f.finish();
  f.settings.dance_chance = 0.5f;
  const std::string a = frozen_dances(f, 9, 250);
  EXPECT_GE(a.size(), 50u);
  EXPECT_EQ(frozen_dances(f, 9, 250), a);
  EXPECT_NE(frozen_dances(f, 9, 251), a);
  EXPECT_NE(a.find('1'), std::string::npos);
  EXPECT_NE(a.find('0'), std::string::npos);
}

TEST(BotThink, WithoutAGridTheBotStandsAndSensesNothing) {
  Field f;
  f.finish();
  ServerBot b = f.bot(1, TEAM_HUNTERS, {0, 0, 36}, 0.0f);
  f.add_target(2, TEAM_TROLLS, {300, 0, 36});
  const BotSenseWorld w = f.senses();
  NavGrid empty;
  // With a null or empty grid the bot stands and senses nothing. next_sense_tick keeps the 10 that
  // bot_init gave id 1.
  for (NavGrid* grid : {static_cast<NavGrid*>(nullptr), &empty}) {
    const MoveInput in = bot_think(b, grid, f.settings, 50, &w);
    EXPECT_TRUE(standing(in, b, 50));
    EXPECT_EQ(b.brain.mood, BOT_MOOD_CALM);
    EXPECT_EQ(b.brain.next_sense_tick, 10u);
  }
  // With a grid but no senses (bot_notice 0) it thinks yet notices nobody.
  const MoveInput in = bot_think(b, &f.grid, f.settings, 50, nullptr);
  EXPECT_TRUE(standing(in, b, 50));
  EXPECT_EQ(b.brain.mood, BOT_MOOD_CALM);
}

TEST(BotMood, WhoIsNoticed) {
  struct Case {
    const char* what;
    Team bot_team;
    uint32_t target_id;
    Team target_team;
    Vec3 at;
    bool alive;
    uint8_t mood;
  };
  // The bot faces +x with sight range 800. A seeker misses a Troll 600 behind yet notices one 100
  // behind. Dead players, teammates, TEAM_NONE and its own id are ignored. A runner flees from a
  // Hunter 600 behind, where a seeker in the same place would stay calm.
  const Case cases[] = {
      {"seeker, Troll ahead", TEAM_HUNTERS, 2, TEAM_TROLLS, {600, 100, 36}, true, BOT_MOOD_CHASE},
      {"seeker, Troll behind and far", TEAM_HUNTERS, 2, TEAM_TROLLS, {-600, 0, 36}, true, BOT_MOOD_CALM},
      {"seeker, Troll behind but close", TEAM_HUNTERS, 2, TEAM_TROLLS, {-100, 0, 36}, true, BOT_MOOD_CHASE},
      {"seeker, Troll beyond sight range", TEAM_HUNTERS, 2, TEAM_TROLLS, {900, 0, 36}, true, BOT_MOOD_CALM},
      {"seeker, dead Troll", TEAM_HUNTERS, 2, TEAM_TROLLS, {300, 0, 36}, false, BOT_MOOD_CALM},
      {"seeker, teammate", TEAM_HUNTERS, 2, TEAM_HUNTERS, {300, 0, 36}, true, BOT_MOOD_CALM},
      {"seeker, no side", TEAM_HUNTERS, 2, TEAM_NONE, {300, 0, 36}, true, BOT_MOOD_CALM},
      {"seeker, its own id", TEAM_HUNTERS, 1, TEAM_TROLLS, {300, 0, 36}, true, BOT_MOOD_CALM},
      {"runner, Hunter behind", TEAM_TROLLS, 2, TEAM_HUNTERS, {-600, 0, 36}, true, BOT_MOOD_FLEE},
  };
  for (const Case& c : cases) {
    Field f;
    f.finish();
    f.settings.sense.sight_range = 800.0f;
    ServerBot b = f.bot(1, c.bot_team, {0, 0, 36}, 0.0f);
    f.add_target(c.target_id, c.target_team, c.at).alive = c.alive ? 1 : 0;
    f.think(b, 10);
    EXPECT_EQ(b.brain.mood, c.mood) << c.what;
    // In these cases target_seen is set exactly when the mood leaves calm.
    EXPECT_EQ(b.brain.target_seen, c.mood != BOT_MOOD_CALM ? 1 : 0) << c.what;
  }
}

TEST(BotMood, SeekerChasesThenSearchesWhereTheTrollWasHeading) {
  Field f;
  f.finish();
  ServerBot b = f.bot(1, TEAM_HUNTERS, {0, 0, 36}, 0.0f);
  BotTarget& troll = f.add_target(7, TEAM_TROLLS, {400, 0, 36}, {0, 200, 0});
  f.think(b, 10);
  EXPECT_EQ(b.brain.mood, BOT_MOOD_CHASE);
  EXPECT_EQ(b.brain.target_id, 7u);
  EXPECT_EQ(b.brain.target_tick, 10u);
  EXPECT_EQ(b.brain.hunt_tick, 10u);
  // The firework may be used 300 to 600 ticks after the hunt began.
  EXPECT_GE(b.brain.firework_after, 10u + 300u);
  EXPECT_LT(b.brain.firework_after, 10u + 600u);
  // The pace of sensing follows the mood the step began in.
  EXPECT_EQ(b.brain.next_sense_tick, 20u);
  // A level, open run of 400 units lets the seeker charge straight at the Troll.
  EXPECT_EQ(b.brain.charge, 1);

  // Between sense steps nothing is looked at.
  troll.alive = 0;
  // Tick 19 is no sense step, so the dead Troll is not yet noticed.
  f.think(b, 19);
  EXPECT_EQ(b.brain.mood, BOT_MOOD_CHASE);
  f.think(b, 20);
  // Losing sight at 20 turns the chase into a search lasting 200 ticks. The search spot is 100
  // units along the Troll's sideways velocity from where it was last seen. Searching senses every
  // 5 ticks.
  EXPECT_EQ(b.brain.mood, BOT_MOOD_SEARCH);
  EXPECT_EQ(b.brain.target_seen, 0);
  EXPECT_EQ(b.brain.charge, 0);
  EXPECT_EQ(b.brain.search_until, 220u);
  EXPECT_EQ(b.brain.target_pos.x, 400.0f);
  EXPECT_EQ(b.brain.target_pos.y, 100.0f);
  EXPECT_EQ(b.brain.next_sense_tick, 25u);
}

TEST(BotMood, AHuntThatGoesOnKeepsItsFireworkDelay) {
  Field f;
  f.finish();
  ServerBot b = f.bot(1, TEAM_HUNTERS, {0, 0, 36}, 0.0f);
  BotTarget& troll = f.add_target(7, TEAM_TROLLS, {400, 0, 36});
  f.think(b, 10);
  const uint32_t first = b.brain.firework_after;
  troll.alive = 0;
  f.think(b, 20);
  ASSERT_EQ(b.brain.mood, BOT_MOOD_SEARCH);
  troll.alive = 1;
  // The first hunt began at 10, so a sighting at 30 keeps the delay drawn then.
  f.think(b, 30);  // seen again 20 ticks later: the same hunt
  ASSERT_EQ(b.brain.mood, BOT_MOOD_CHASE);
  EXPECT_EQ(b.brain.firework_after, first);
  troll.alive = 0;
  f.think(b, 40);
  ASSERT_EQ(b.brain.mood, BOT_MOOD_SEARCH);
  troll.alive = 1;
  // Tick 400 is more than 300 ticks after the hunt began, so a new delay of at least 300 ticks is
  // drawn.
  f.think(b, 400);  // a new hunt after more than 300 ticks
  EXPECT_NE(b.brain.firework_after, first);
  EXPECT_GE(b.brain.firework_after, 400u + 300u);
}

TEST(BotMood, CalmSeekerSearchesWhereItHearsRunning) {
  struct Case {
    const char* what;
    Vec3 velocity;
    bool on_ground;
    uint8_t mood;
  };
  // The Troll is 500 behind, so it can only be heard. Running at 250 on the ground is heard.
  // Walking at 140 or moving through the air is not.
  const Case cases[] = {
      {"running", {250, 0, 0}, true, BOT_MOOD_SEARCH},
      {"walking", {140, 0, 0}, true, BOT_MOOD_CALM},
      {"in the air", {250, 0, 0}, false, BOT_MOOD_CALM},
  };
  for (const Case& c : cases) {
    Field f;
    f.finish();
    ServerBot b = f.bot(1, TEAM_HUNTERS, {0, 0, 36}, 0.0f);
    f.add_target(4, TEAM_TROLLS, {-500, 0, 36}, c.velocity).on_ground = c.on_ground ? 1 : 0;
    f.think(b, 20);
    EXPECT_EQ(b.brain.mood, c.mood) << c.what;
    if (c.mood != BOT_MOOD_SEARCH) continue;
    EXPECT_EQ(b.brain.target_id, 4u) << c.what;
    EXPECT_EQ(b.brain.target_pos.x, -500.0f) << c.what;
    // A heard Troll gives a spot but no velocity or sighting, so the search goes to where the
    // sound was.
    EXPECT_EQ(b.brain.target_vel.x, 0.0f) << c.what;
    EXPECT_EQ(b.brain.target_tick, 20u) << c.what;
    EXPECT_EQ(b.brain.target_seen, 0) << c.what;
  }
}

TEST(BotMood, SearchingSeekerTakesANewSoundOnlyWhenItsNewsIsOld) {
  struct Case {
    uint32_t now;
    Vec3 sound;
    float expect_x;
  };
  // The search began at tick 100 at x = 300.
  const Case cases[] = {
      {350, {-500, 0, 36}, 300.0f},  // news 250 ticks old
      {400, {-500, 0, 36}, -500.0f},
      {400, {300, 200, 36}, 300.0f},  // within 256 of the search spot
  };
  // The cases fit this rule: news 250 ticks old is kept, news 300 ticks old is replaced, and a
  // sound within 256 units of the current spot never replaces it.
  for (const Case& c : cases) {
    Field f;
    f.finish();
    ServerBot b = f.bot(1, TEAM_HUNTERS, {0, 0, 36}, 0.0f);
    b.brain.mood = BOT_MOOD_SEARCH;
    b.brain.target_pos = {300, 0, 36};
    b.brain.target_tick = 100;
    f.add_target(4, TEAM_TROLLS, c.sound, {250, 0, 0});
    b.view.yaw = 180.0f * (c.sound.x > 0 ? 1.0f : 0.0f);  // never facing the sound
    f.think(b, c.now);
    EXPECT_EQ(b.brain.mood, BOT_MOOD_SEARCH) << c.now;
    EXPECT_EQ(b.brain.target_pos.x, c.expect_x) << c.now << " " << c.sound.y;
  }
}

TEST(BotMood, CalmSeekerAnswersANewFirework) {
  // With items on, a firework launched at 40 draws a calm seeker to search its spot. With items
  // off it is ignored.
  for (const bool items : {true, false}) {
    Field f;
    f.finish();
    f.settings.use_items = items;
    ServerBot b = f.bot(1, TEAM_HUNTERS, {0, 0, 36}, 0.0f);
    Firework& fw = f.items->fireworks[0];
    fw.spot = {-300, 700, 0};
    fw.launch_tick = 40;
    fw.end_tick = 900;
    f.items->firework_count = 1;
    f.think(b, 50);
    if (!items) {
      EXPECT_EQ(b.brain.mood, BOT_MOOD_CALM);
      continue;
    }
    EXPECT_EQ(b.brain.mood, BOT_MOOD_SEARCH);
    // The launch tick is remembered, so the same firework is not answered twice.
    EXPECT_EQ(b.brain.firework_seen_tick, 40u);
    EXPECT_EQ(b.brain.target_pos.x, -300.0f);
    EXPECT_EQ(b.brain.target_pos.y, 700.0f);
    EXPECT_EQ(b.brain.target_tick, 50u);
    // Once answered, the same firework does not call it again.
    b.brain.mood = BOT_MOOD_CALM;
    f.think(b, 60);
    EXPECT_EQ(b.brain.mood, BOT_MOOD_CALM);
  }
}

TEST(BotMood, RunnerFleesThenCalmsDownAfterCalmTime) {
  Field f;
  f.finish();
  ServerBot b = f.bot(2, TEAM_TROLLS, {0, 0, 36}, 0.0f);
  BotTarget& hunter = f.add_target(1, TEAM_HUNTERS, {-400, 0, 36});
  f.think(b, 10);
  EXPECT_EQ(b.brain.mood, BOT_MOOD_FLEE);
  // Fleeing senses every 10 ticks.
  EXPECT_EQ(b.brain.next_sense_tick, 20u);
  hunter.alive = 0;
  uint32_t calm_at = 0;
  for (uint32_t now = 11; now < 500 && calm_at == 0; ++now) {
    f.think(b, now);
    if (b.brain.mood == BOT_MOOD_CALM) calm_at = now;
  }
  // The first sense step more than 300 ticks after the last sighting.
  EXPECT_EQ(calm_at, 315u);
  // Once calm, the runner stays calm until 2000 ticks after it calmed down.
  EXPECT_EQ(b.brain.calm_until, 315u + 2000u);
}

TEST(BotMood, RunnerHearsASeekerBehindAWallAndSneaks) {
  Field f;
  f.builder.box({100, -200, 0}, {120, 200, 200});
  f.finish();
  ServerBot b = f.bot(2, TEAM_TROLLS, {0, 0, 36}, 0.0f);
  f.add_target(1, TEAM_HUNTERS, {300, 0, 36}, {250, 0, 0});
  f.think(b, 30);
  // A seeker heard behind the wall does not make the runner flee. It stays calm and sets
  // calm_until 2000 ticks on.
  EXPECT_EQ(b.brain.mood, BOT_MOOD_CALM);
  EXPECT_EQ(b.brain.calm_until, 2030u);
}

TEST(BotMood, RunnerInABushSeesOutButCountsOnlySeekersThatCouldSeeIt) {
  struct Case {
    float distance;
    uint8_t mood;
  };
  // Beyond 256 units a runner flees only from a seeker that could see it
  // back, and leaves right round the runner block every line from outside.
  const Case cases[] = {{200.0f, BOT_MOOD_FLEE}, {300.0f, BOT_MOOD_CALM}};
  for (const Case& c : cases) {
    Field f;
    // A leaf block 80 units wide round the runner, covering every line to it from outside.
    f.builder.world.leaves.brushes.push_back(
        make_brush_from_map(test::box_map_brush({-40, -40, 0}, {40, 40, 90}), CONTENTS_SOLID, 0));
    f.finish();
    ServerBot b = f.bot(2, TEAM_TROLLS, {0, 0, 36}, 0.0f);
    f.add_target(1, TEAM_HUNTERS, {c.distance, 0, 36});
    f.think(b, 10);
    EXPECT_EQ(b.brain.mood, c.mood) << c.distance;
  }
}

TEST(BotMood, ConsecutiveIdsSenseOnDifferentTicks) {
  Field f;
  f.finish();
  // Both spawn at 0, so id 1 senses on tick 1 and id 2 on tick 2, matching (spawn + id) % 10.
  ServerBot one = f.bot(1, TEAM_HUNTERS, {0, 0, 36}, 0.0f, 0);
  ServerBot two = f.bot(2, TEAM_HUNTERS, {0, 50, 36}, 0.0f, 0);
  f.add_target(9, TEAM_TROLLS, {400, 0, 36});
  f.think(one, 1);
  f.think(two, 1);
  EXPECT_EQ(one.brain.mood, BOT_MOOD_CHASE);
  EXPECT_EQ(two.brain.mood, BOT_MOOD_CALM);
  f.think(two, 2);
  EXPECT_EQ(two.brain.mood, BOT_MOOD_CHASE);
}

// Bots that first think long after their sense tick (a freeze, or waiting for
// the grid) must not all sense on the same tick: each waits for its own phase,
// set by its id and spawn tick, and the ten phases are all used.
TEST(BotMood, LateBotsSenseSpreadOverTheTenPhases) {
  for (uint32_t spawn : {0u, 13u, 417u}) {
    Field f;
    f.finish();
    f.add_target(99, TEAM_TROLLS, {300, 0, 36});
    std::array<int, 10> per_tick{};
    for (uint32_t id = 1; id <= 20; ++id) {
      ServerBot b = f.bot(id, TEAM_HUNTERS, {0, 0, 36}, 0.0f, spawn);
      int sensed_at = -1;
      for (uint32_t now = 1000; now < 1010 && sensed_at < 0; ++now) {
        f.think(b, now);
        if (b.brain.mood == BOT_MOOD_CHASE) sensed_at = static_cast<int>(now - 1000);
      }
      ASSERT_GE(sensed_at, 0) << "id " << id << " spawn " << spawn;
      // Each late bot waits for tick (spawn + id) % 10 in the block from 1000. Twenty ids give
      // each of the ten phases exactly two bots.
      EXPECT_EQ(static_cast<uint32_t>(sensed_at), (spawn + id) % 10) << "id " << id << " spawn " << spawn;
      ++per_tick[static_cast<size_t>(sensed_at)];
    }
    for (int n : per_tick) EXPECT_EQ(n, 2) << "spawn " << spawn;
  }
}

TEST(BotCharge, AStraightRunNeedsLevelOpenGround) {
  struct Case {
    const char* what;
    Vec3 target;
    int extra;  // 0 none, 1 a gap in the floor, 2 a wall, 3 a teleport
    uint32_t charge_after;
    bool expect;
  };
  // A charge is possible for a target 300 away but not 650, not 44 units higher, not across a gap
  // in the floor between x 80 and 160, and not through a wall or a teleport. A target at the bot's
  // own spot passes even with a wall beyond.
  const Case cases[] = {
      {"open floor", {300, 0, 36}, 0, 0, true},
      {"right on top", {0.5f, 0.5f, 36}, 2, 0, true},
      {"too far", {650, 0, 36}, 0, 0, false},
      {"too high", {300, 0, 80}, 0, 0, false},
      {"a hole on the way", {300, 0, 36}, 1, 0, false},
      {"a wall on the way", {300, 0, 36}, 2, 0, false},
      {"a teleport on the way", {300, 0, 36}, 3, 0, false},
      {"after a failed charge", {300, 0, 36}, 0, 500, false},
  };
  for (const Case& c : cases) {
    Field f;
    f.builder = test::NavWorldBuilder{};
    if (c.extra == 1) {
      f.builder.box({-1024, -1024, -32}, {80, 1024, 0});
      f.builder.box({160, -1024, -32}, {1024, 1024, 0});
    } else {
      f.builder.box({-1024, -1024, -32}, {1024, 1024, 0});
    }
    if (c.extra == 2) f.builder.box({150, -200, 0}, {170, 200, 200});
    if (c.extra == 3) f.builder.teleport({150, -20, 0}, {170, 20, 100});
    f.finish();
    ServerBot b = f.bot(1, TEAM_HUNTERS, {0, 0, 36}, 0.0f);
    // A charge_after later than now (500 against 100) holds the next charge back.
    b.brain.charge_after = c.charge_after;
    EXPECT_EQ(charge_possible(b, c.target, f.senses(), 100), c.expect) << c.what;
  }
  Field f;
  f.finish();
  ServerBot b = f.bot(1, TEAM_HUNTERS, {0, 0, 36}, 0.0f);
  b.move.move_type = MOVE_TYPE_LADDER;
  // A bot on a ladder never charges.
  EXPECT_FALSE(charge_possible(b, {300, 0, 36}, f.senses(), 100));
}

// A Troll seen at the top of a hop is chased where it lands: on the floor
// under it, moving only across, so the straight run is still on. With no
// floor in reach below, it stays where it was seen.
TEST(BotCharge, ATrollInTheAirIsChasedWhereItLands) {
  struct Case {
    const char* what;
    bool floor_under;
    Vec3 origin;
    uint8_t on_ground;
    float want_z;
    bool charge;
  };
  const Case cases[] = {
      {"standing", true, {300, 0, 36}, 1, 36.0f, true},
      {"at the top of a hop", true, {300, 0, 84}, 0, 36.0f, true},
      {"on a crate", true, {300, 0, 84}, 1, 84.0f, false},
      {"over a pit", false, {300, 0, 84}, 0, 84.0f, false},
  };
  for (const Case& c : cases) {
    Field f;
    f.builder = test::NavWorldBuilder{};
    f.builder.box({-1024, -1024, -32}, {1024, 1024, 0});
    if (!c.floor_under) {
      // The run crosses solid floor up to a pit that reaches far down.
      f.builder = test::NavWorldBuilder{};
      f.builder.box({-1024, -1024, -32}, {250, 1024, 0});
      f.builder.box({350, -1024, -32}, {1024, 1024, 0});
      f.builder.box({250, -1024, -1000}, {350, 1024, -960});
    }
    f.finish();
    BotTarget& t = f.add_target(9, TEAM_TROLLS, c.origin, {0, 150, 200});
    t.on_ground = c.on_ground;
    ServerBot b = f.bot(1, TEAM_HUNTERS, {0, 0, 36}, 0.0f);
    f.think(b, 10);
    EXPECT_EQ(b.brain.mood, BOT_MOOD_CHASE) << c.what;
    EXPECT_NEAR(b.brain.target_pos.z, c.want_z, 0.2f) << c.what;
    // When the landing point is found the vertical velocity is zeroed. Otherwise the 200 upward is
    // kept.
    EXPECT_EQ(b.brain.target_vel.z, c.on_ground == 0 && c.floor_under ? 0.0f : 200.0f) << c.what;
    EXPECT_EQ(b.brain.charge, c.charge ? 1 : 0) << c.what;
  }
}

ItemRules shop_rules() {
  ItemRules r;
  // With these prices and limits, a Hunter with 1000 buys two fireworks at 300 and one medicine at
  // 100 and has 300 left.
  r.price = {0, 0, 300, 100, 100};
  r.limit = {1, 1, 2, 1, 2};
  return r;
}

TEST(BotShop, BuysOnceAtItsMomentWithinTheBuyTime) {
  Field f;
  f.finish();
  const ServerBot fresh = f.bot(4, TEAM_HUNTERS, {0, 0, 36}, 0.0f, 1000);
  const float moment = 5.0f * fresh.brain.buy_moment;
  // The moment is 5 × buy_moment seconds after spawn. due is the first tick, at 100 ticks a
  // second, at which that much time has passed.
  uint32_t due = 1000;
  while (static_cast<float>(due - 1000) / 100.0f < moment) ++due;

  struct Case {
    const char* what;
    uint32_t now;
    float buy_left;
    bool use_items;
    bool bought;
  };
  // With only 0.5 seconds of buy time left the bot buys at once, even before its moment. With none
  // left it never buys.
  const Case cases[] = {
      {"before its moment", due - 1, 10.0f, true, false},
      {"at its moment", due, 10.0f, true, true},
      {"the buy time runs out", 1001, 0.5f, true, true},
      {"the buy time is over", due + 50, 0.0f, true, false},
      {"items off", due, 10.0f, false, false},
  };
  for (const Case& c : cases) {
    ServerBot b = fresh;
    b.inventory.money = 1000;
    f.settings.use_items = c.use_items;
    bot_shop(b, f.settings, shop_rules(), c.buy_left, c.now);
    EXPECT_EQ(b.brain.bought, c.bought ? 1 : 0) << c.what;
    if (!c.bought) {
      EXPECT_EQ(b.inventory.money, 1000) << c.what;
      continue;
    }
    EXPECT_EQ(b.inventory.count[ITEM_FIREWORK], 2) << c.what;
    EXPECT_EQ(b.inventory.count[ITEM_MEDICINE], 1) << c.what;
    EXPECT_EQ(b.inventory.count[ITEM_SMOKE], 0) << c.what;  // not for Hunters
    EXPECT_EQ(b.inventory.money, 300) << c.what;
    // Once a spawn.
    b.inventory.money = 1000;
    b.inventory.count[ITEM_FIREWORK] = 0;
    bot_shop(b, f.settings, shop_rules(), c.buy_left, c.now + 1);
    EXPECT_EQ(b.inventory.money, 1000) << c.what;
  }
}

TEST(BotShop, RunnersBuyTheirOwnSide) {
  Field f;
  f.finish();
  ServerBot b = f.bot(4, TEAM_TROLLS, {0, 0, 36}, 0.0f, 0);
  b.inventory.money = 250;
  // 0.25 seconds left forces the purchase. Money 250 pays for a smoke and a medicine at 100 each,
  // leaving 50. Fireworks are not for Trolls.
  bot_shop(b, f.settings, shop_rules(), 0.25f, 1);
  EXPECT_EQ(b.inventory.count[ITEM_SMOKE], 1);  // one of each per pass, and 50 is left
  EXPECT_EQ(b.inventory.count[ITEM_MEDICINE], 1);
  EXPECT_EQ(b.inventory.count[ITEM_FIREWORK], 0);
}

TEST(BotItems, MedicineWhenHurtEnoughAndNotChasing) {
  struct Case {
    float hp;
    float heal;
    uint8_t mood;
    bool takes;
  };
  // The cases fit this rule: medicine is taken when hp plus heal stays within 100, or when hp is
  // 50 or less. It is never taken at full health or while chasing.
  const Case cases[] = {
      {50, 30, BOT_MOOD_CALM, true},   {50, 80, BOT_MOOD_CALM, true},  {70, 30, BOT_MOOD_CALM, true},
      {70, 31, BOT_MOOD_CALM, false},  {70, 10, BOT_MOOD_FLEE, true},  {50, 30, BOT_MOOD_CHASE, false},
      {100, 30, BOT_MOOD_CALM, false},
  };
  for (const Case& c : cases) {
    Field f;
    f.finish();
    ServerBot b = f.bot(1, TEAM_HUNTERS, {0, 0, 36}, 0.0f);
    b.inventory.count[ITEM_MEDICINE] = 1;
    b.vitals.hp = c.hp;
    b.brain.mood = c.mood;
    ItemVars iv;
    iv.medicine_heal = c.heal;
    bot_use_items(b, standing_input(b, 500), f.settings, iv, 500, nullptr);
    EXPECT_EQ(b.brain.pending_item, c.takes ? ITEM_MEDICINE : ITEM_HANDS) << c.hp << " " << c.heal;
  }
}

TEST(BotItems, TakesTheItemInHandThenPressesAttackThenPutsItAway) {
  Field f;
  f.finish();
  ServerBot b = f.bot(1, TEAM_HUNTERS, {0, 0, 36}, 0.0f);
  // The stick is held first, so the test can check it is put back after the medicine.
  inventory_select(b.inventory, ITEM_STICK);
  b.inventory.count[ITEM_MEDICINE] = 1;
  b.vitals.hp = 40.0f;
  const ItemVars iv;
  MoveInput in = bot_use_items(b, standing_input(b, 500), f.settings, iv, 500, nullptr);
  EXPECT_EQ(b.brain.item_wait_until, 500u + 1000u);  // the first call starts the smoke and firework clock
  // The item is taken in hand at once, and attack is pressed no sooner than 20 ticks later.
  EXPECT_EQ(b.inventory.selected, ITEM_MEDICINE);
  EXPECT_EQ(b.brain.use_at, 520u);
  EXPECT_EQ(in.buttons & IN_ATTACK, 0);
  for (uint32_t now = 501; now < 520; ++now) {
    in = bot_use_items(b, standing_input(b, now), f.settings, iv, now, nullptr);
    ASSERT_EQ(in.buttons & IN_ATTACK, 0) << now;
  }
  // A stick still held from a swing is a use in progress.
  b.hands.attack_held = 1;
  in = bot_use_items(b, standing_input(b, 520), f.settings, iv, 520, nullptr);
  EXPECT_EQ(in.buttons & IN_ATTACK, 0);
  b.hands.attack_held = 0;
  in = bot_use_items(b, standing_input(b, 521), f.settings, iv, 521, nullptr);
  EXPECT_NE(in.buttons & IN_ATTACK, 0);
  EXPECT_EQ(b.brain.item_used, 1);
  // The input with attack pressed is also stored on the bot.
  EXPECT_EQ(b.input.buttons, in.buttons);
  in = bot_use_items(b, standing_input(b, 522), f.settings, iv, 522, nullptr);
  EXPECT_EQ(in.buttons & IN_ATTACK, 0);
  // The tick after the press, the item is put away, the stick comes back and the brain is ready
  // for the next item.
  EXPECT_EQ(b.brain.pending_item, ITEM_HANDS);
  EXPECT_EQ(b.brain.item_used, 0);
  EXPECT_EQ(b.inventory.selected, ITEM_STICK);
}

TEST(BotItems, FleeingRunnerDropsSmokeAtItsFeet) {
  struct Case {
    const char* what;
    bool seen;
    float distance;
    bool on_ground;
    bool smoke_here;
    uint32_t wait_until;
    bool smokes;
  };
  // Smoke is dropped only with the seeker seen within reach (500 yes, 900 no), the runner on the
  // ground, no cloud already covering it, and item_wait_until passed.
  const Case cases[] = {
      {"seeker in sight and near", true, 500, true, false, 100, true},
      {"seeker out of sight", false, 500, true, false, 100, false},
      {"seeker too far", true, 900, true, false, 100, false},
      {"in the air", true, 500, false, false, 100, false},
      {"smoke already here", true, 500, true, true, 100, false},
      {"too soon after the last", true, 500, true, false, 2000, false},
  };
  for (const Case& c : cases) {
    Field f;
    f.finish();
    ServerBot b = f.bot(2, TEAM_TROLLS, {0, 0, 36}, 0.0f);
    b.inventory.count[ITEM_SMOKE] = 1;
    b.brain.mood = BOT_MOOD_FLEE;
    b.brain.target_seen = c.seen ? 1 : 0;
    b.brain.target_pos = {c.distance, 0, 36};
    b.brain.item_wait_until = c.wait_until;
    // A ground_entity of -1 puts the bot in the air.
    if (!c.on_ground) b.move.ground_entity = -1;
    if (c.smoke_here) {
      SmokeCloud& cloud = f.items->clouds[0];
      cloud.centre = {0, 0, 36};
      // A cloud of radius 277 centred on the bot, still lasting at tick 1000.
      cloud.radius = 277.0f;
      cloud.fade_start_tick = 100000;
      cloud.end_tick = 200000;
      f.items->cloud_count = 1;
    }
    const BotSenseWorld w = f.senses();
    const ItemVars iv;
    bot_use_items(b, standing_input(b, 1000), f.settings, iv, 1000, &w);
    EXPECT_EQ(b.brain.pending_item, c.smokes ? ITEM_SMOKE : ITEM_HANDS) << c.what;
    if (!c.smokes) continue;
    const MoveInput in = bot_use_items(b, standing_input(b, 1020), f.settings, iv, 1020, &w);
    EXPECT_NE(in.buttons & IN_ATTACK, 0) << c.what;
    // Pitch 89 looks straight down, so the smoke lands at the bot's feet. The next item waits 1000
    // ticks.
    EXPECT_EQ(in.pitch, quantize_angle(89.0f)) << c.what;
    EXPECT_EQ(b.brain.item_wait_until, 1020u + 1000u) << c.what;
  }
}

TEST(BotItems, ChasingSeekerCallsWithAFireworkUnderOpenSky) {
  struct Case {
    const char* what;
    uint8_t mood;
    float distance;
    int extra;  // 0 none, 1 a low roof, 2 a firework in the air
    bool launches;
  };
  // A chasing seeker launches a firework at a Troll 500 away but not 200. A searching one launches
  // at any distance. A roof 300 units up, another firework in the air, or calm stops it.
  const Case cases[] = {
      {"chasing a far Troll", BOT_MOOD_CHASE, 500, 0, true},
      {"chasing a near Troll", BOT_MOOD_CHASE, 200, 0, false},
      {"searching", BOT_MOOD_SEARCH, 50, 0, true},
      {"under a low roof", BOT_MOOD_CHASE, 500, 1, false},
      {"another firework up", BOT_MOOD_CHASE, 500, 2, false},
      {"calm", BOT_MOOD_CALM, 500, 0, false},
  };
  for (const Case& c : cases) {
    Field f;
    if (c.extra == 1) f.builder.box({-200, -200, 300}, {200, 200, 320});
    f.finish();
    ServerBot b = f.bot(1, TEAM_HUNTERS, {0, 0, 36}, 0.0f);
    b.inventory.count[ITEM_FIREWORK] = 1;
    b.brain.mood = c.mood;
    b.brain.target_seen = c.mood == BOT_MOOD_CHASE ? 1 : 0;
    b.brain.target_pos = {c.distance, 0, 36};
    b.brain.search_until = 2000;
    // Both are before 1000, so neither clock holds the firework back.
    b.brain.firework_after = 900;
    b.brain.item_wait_until = 900;
    if (c.extra == 2) {
      f.items->fireworks[0].launch_tick = 950;
      f.items->fireworks[0].end_tick = 1500;
      f.items->firework_count = 1;
    }
    const BotSenseWorld w = f.senses();
    const ItemVars iv;
    bot_use_items(b, standing_input(b, 1000), f.settings, iv, 1000, &w);
    EXPECT_EQ(b.brain.pending_item, c.launches ? ITEM_FIREWORK : ITEM_HANDS) << c.what;
    if (c.extra == 1) {
      // Under the roof the try is put off by 5 ticks, not the full wait.
      EXPECT_EQ(b.brain.item_wait_until, 1005u) << c.what;
    }
    if (!c.launches) continue;
    const MoveInput in = bot_use_items(b, standing_input(b, 1020), f.settings, iv, 1020, &w);
    EXPECT_NE(in.buttons & IN_ATTACK, 0) << c.what;
    // The bot marks its own launch as seen, so it does not answer its own firework.
    EXPECT_EQ(b.brain.firework_seen_tick, 1020u) << c.what;
    EXPECT_EQ(b.brain.item_wait_until, 2020u) << c.what;
  }
}

TEST(BotItems, ItemsOffLeavesTheCommandAlone) {
  Field f;
  f.finish();
  f.settings.use_items = false;
  ServerBot b = f.bot(1, TEAM_HUNTERS, {0, 0, 36}, 0.0f);
  b.inventory.count[ITEM_MEDICINE] = 1;
  b.vitals.hp = 10.0f;
  MoveInput in = standing_input(b, 700);
  in.buttons = IN_FORWARD;
  const MoveInput out = bot_use_items(b, in, f.settings, ItemVars{}, 700, nullptr);
  // With items off the given input comes back unchanged, no item clock starts and nothing is taken
  // in hand.
  EXPECT_EQ(out.buttons, IN_FORWARD);
  EXPECT_EQ(b.brain.item_wait_until, 0u);
  EXPECT_EQ(b.brain.pending_item, ITEM_HANDS);
}

TEST(BotDance, DancingHoldsAFreeBotForTheDanceTime) {
  Field f;
  f.finish();
  ServerBot b = f.bot(1, TEAM_TROLLS, {0, 0, 36}, 0.0f);
  b.brain.dance_request = 1;
  b.brain.wait_ticks = 30;
  // A pending dance request is taken up: the dance lasts until 900, and wait_ticks is set to the
  // 800 ticks of dancing.
  bot_dancing(b, f.settings, 100, false);
  EXPECT_EQ(b.brain.dance_request, 0);
  EXPECT_EQ(b.brain.dance_until, 900u);
  EXPECT_EQ(b.brain.wait_ticks, 800);
  b.brain.wait_ticks = 30;
  // With the last argument true, wait_ticks is left as it was.
  bot_dancing(b, f.settings, 100, true);
  EXPECT_EQ(b.brain.wait_ticks, 30);

  // A crouched or sneaking bot does not even draw.
  b.brain.wait_crouched = 1;
  const uint32_t rng = b.brain.rng;
  // Crouched, or with calm_until still ahead, maybe_dance draws nothing and rng is untouched. From
  // calm_until on, it draws and, with chance 1, asks for a dance.
  maybe_dance(b, 1.0f, 100);
  EXPECT_EQ(b.brain.dance_request, 0);
  EXPECT_EQ(b.brain.rng, rng);
  b.brain.wait_crouched = 0;
  b.brain.calm_until = 200;
  maybe_dance(b, 1.0f, 100);
  EXPECT_EQ(b.brain.rng, rng);
  maybe_dance(b, 1.0f, 200);
  EXPECT_EQ(b.brain.dance_request, 1);
  EXPECT_NE(b.brain.rng, rng);
}

TEST(BotPath, DroppingWaitsForACommittedLink) {
  Field f;
  f.finish();
  f.grid.spots.push_back(NavSpot{});
  f.grid.spots[0].holder = 2;
  ServerBot b = f.bot(2, TEAM_TROLLS, {0, 0, 36}, 0.0f);
  b.brain.spot = 0;
  b.brain.on_path = 1;
  b.brain.line_up_ticks = 3;
  b.brain.wait_ticks = 40;
  // While line_up_ticks is non-zero the bot keeps its path and spot and only asks for a new plan.
  drop_path(b, &f.grid);
  EXPECT_EQ(b.brain.replan_requested, 1);
  EXPECT_EQ(b.brain.on_path, 1);
  EXPECT_EQ(f.grid.spots[0].holder, 2u);

  b.brain.line_up_ticks = 0;
  b.brain.wander_ticks = 9;
  b.brain.searching_here = 1;
  // change_course drops everything at once: path, waits, search and the spot hold on the grid.
  change_course(b, &f.grid);
  EXPECT_EQ(b.brain.replan_requested, 0);
  EXPECT_EQ(b.brain.on_path, 0);
  EXPECT_EQ(b.brain.wait_ticks, 0);
  EXPECT_EQ(b.brain.wander_ticks, 0);
  EXPECT_EQ(b.brain.searching_here, 0);
  EXPECT_EQ(f.grid.spots[0].holder, 0u);
  EXPECT_EQ(b.brain.spot, NAV_NO_SPOT);
}

TEST(BotPath, LeavingFreesOnlyItsOwnSpot) {
  Field f;
  f.finish();
  f.grid.spots.resize(2);
  f.grid.spots[0].holder = 5;
  f.grid.spots[1].holder = 6;
  ServerBot b = f.bot(5, TEAM_TROLLS, {0, 0, 36}, 0.0f);
  b.brain.spot = 1;  // taken over by another since
  // The spot is freed only if its holder is this bot's id. The bot forgets it either way.
  bot_leave(b, &f.grid);
  EXPECT_EQ(f.grid.spots[1].holder, 6u);
  EXPECT_EQ(b.brain.spot, NAV_NO_SPOT);
  b.brain.spot = 0;
  // With no grid, nothing on the grid changes.
  bot_leave(b, nullptr);
  EXPECT_EQ(f.grid.spots[0].holder, 5u);
  b.brain.spot = 0;
  bot_leave(b, &f.grid);
  EXPECT_EQ(f.grid.spots[0].holder, 0u);
  b.brain.spot = 77;  // past the grid's spots
  // An index past the grid's spots is simply forgotten.
  bot_leave(b, &f.grid);
  EXPECT_EQ(b.brain.spot, NAV_NO_SPOT);
}

TEST(BotGuess, LeadsTheTargetAtMostFourTenthsOfASecond) {
  BotBrain brain;
  brain.target_pos = {100, 0, 0};
  brain.target_vel = {200, -100, 0};
  brain.target_tick = 1000;
  // The guess is target_pos plus target_vel times the seconds since target_tick, at 100 ticks a
  // second. 10 ticks adds 0.1 s: (120, -10).
  const Vec3 soon = guess_where(brain, 1010);
  EXPECT_FLOAT_EQ(soon.x, 120.0f);
  EXPECT_FLOAT_EQ(soon.y, -10.0f);
  // 4000 ticks is capped at 0.4 s: 100 + 200 × 0.4 = 180 and -100 × 0.4 = -40.
  const Vec3 late = guess_where(brain, 5000);
  EXPECT_FLOAT_EQ(late.x, 180.0f);
  EXPECT_FLOAT_EQ(late.y, -40.0f);
}

TEST(BotSettings, ReadFromTheBotCvarsEveryTick) {
  CvarRegistry empty;
  // With no cvars registered, each setting keeps its struct default and bot_notice counts as on.
  const BotSettings defaults = bot_settings_from_cvars(empty, nullptr, HexNow{});
  const BotSettings plain;
  EXPECT_EQ(defaults.turn_speed, plain.turn_speed);
  EXPECT_EQ(defaults.sense.fov, 120.0f);
  EXPECT_TRUE(defaults.use_items);
  EXPECT_EQ(defaults.dance_chance, 0.25f);
  EXPECT_EQ(defaults.max_drop, 210.0f);
  EXPECT_EQ(defaults.hex_on, 0);
  EXPECT_TRUE(bot_notice_on(empty));

  CvarRegistry reg;
  register_game_rule_cvars(reg);
  // Registered cvars give their own defaults, such as turn speed 1080 and firework range 300.
  const BotSettings registered = bot_settings_from_cvars(reg, nullptr, HexNow{});
  EXPECT_EQ(registered.turn_speed, 1080.0f);
  EXPECT_EQ(registered.calm_time, 3.0f);
  EXPECT_EQ(registered.firework_range, 300.0f);
  for (const char* set : {"bot_turn_speed 900", "bot_fov 90", "bot_items 0", "bot_max_drop 150",
                          "bot_dance_time 2", "bot_notice 0", "bot_hear_range 50"}) {
    const std::string s(set);
    const size_t space = s.find(' ');
    cvar_set(reg, s.substr(0, space), s.substr(space + 1), {});
  }
  GameWorld world;
  // Values set on the cvars are read back, and the world pointer passed in is kept.
  const BotSettings s = bot_settings_from_cvars(reg, &world.solid, HexNow{});
  EXPECT_EQ(s.turn_speed, 900.0f);
  EXPECT_EQ(s.sense.fov, 90.0f);
  EXPECT_FALSE(s.use_items);
  EXPECT_EQ(s.max_drop, 150.0f);
  EXPECT_EQ(s.dance_time, 2.0f);
  EXPECT_EQ(s.sense.hear_range, 50.0f);
  EXPECT_EQ(s.world, &world.solid);
  EXPECT_FALSE(bot_notice_on(reg));
}

TEST(BotSettings, TheHexCircleToReach) {
  HexNow closing;
  closing.active = 1;
  closing.current = {10, 20, 900};
  closing.next_pending = 1;
  closing.next = {30, 40, 500};
  HexNow active = closing;
  active.next_pending = 0;
  HexNow announced = closing;
  announced.active = 0;
  struct Case {
    const char* what;
    HexNow hex;
    uint8_t on;
    float radius;
  };
  // A pending next circle is the one to reach, whether or not one is in force yet. Otherwise the
  // one in force is used. With neither, the hex is off.
  const Case cases[] = {
      {"none", HexNow{}, 0, 0.0f},
      {"the next one", closing, 1, 500.0f},
      {"announced before the first closing", announced, 1, 500.0f},
      {"the one in force", active, 1, 900.0f},
  };
  const CvarRegistry empty;
  for (const Case& c : cases) {
    const BotSettings s = bot_settings_from_cvars(empty, nullptr, c.hex);
    EXPECT_EQ(s.hex_on, c.on) << c.what;
    EXPECT_EQ(s.hex_radius, c.radius) << c.what;
  }
  Field f;
  f.finish();
  f.settings = bot_settings_from_cvars(empty, &f.world.solid, closing);
  ServerBot b = f.bot(1, TEAM_HUNTERS, {0, 0, 36}, 0.0f);
  // Tick 5 is before id 1's first sense step at 10, yet the brain already takes the next circle's
  // centre and radius.
  f.think(b, 5);
  EXPECT_EQ(b.brain.hex_on, 1);
  EXPECT_EQ(b.brain.hex_x, 30.0f);
  EXPECT_EQ(b.brain.hex_y, 40.0f);
  EXPECT_EQ(b.brain.hex_radius, 500.0f);
}

}  // namespace
}  // namespace qm::bot_brain_test
