// test labels: threads
// What a running map leaves to be heard: each player's sound step (hurts,
// death cries, the Hex, heartbeats, dances, items, landing marks), the cue
// table and the travelling sounds, the tick's hand-off of the round's calls
// and kill voices, and the take functions the frame's drain calls.
#include "session/session_sounds.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "net/demo.h"
#include "session/game_session.h"
#include "session/tick_presentation.h"
#include "sim/hex.h"
#include "sim/rounds.h"
#include "tests/session_fixture.h"

namespace qm::session_sounds_test {
namespace {

constexpr uint64_t MS = 1'000'000;
constexpr uint64_t S = 1'000 * MS;

// Delays from float cvars (0.6 is not exact in single precision) land
// within a microsecond of the decimal time.
#define EXPECT_DUE(a, b) EXPECT_NEAR(static_cast<double>(a), static_cast<double>(b), 1000.0)

// One participant as the step sees it; standing on the ground by default.
struct Body {
  uint32_t id = 5;
  MoveState move;
  MoveEvents events;
  Vitals vitals{100.0f, 100.0f};
  Team team = TEAM_HUNTERS;
  uint8_t looks = 0;
  ItemHands hands;
  uint16_t dances = 0;
  Inventory inventory;
  Breath breath;
  Body() {
    move.origin = Vec3{0.0f, 0.0f, 36.0f};
    move.ground_entity = 0;
  }
};

class SessionSounds : public test::SessionFixture {
 protected:
  // Without the props' and the characters' models, as the game without its
  // models (App::load_models) starts: of what a running map sounds, only a
  // dance's whistle reads a model (its character's clip), and their loading
  // was most of each start's time under the thread sanitizer.
  void SetUp() override {
    SessionFixture::SetUp();
    if (!ready()) GTEST_SKIP() << skip_reason();
    props_.props_dir.clear();
    props_.characters_dir.clear();
    ASSERT_TRUE(start(test_map("sound_yard.map")));
  }
  // The map started again with the characters.
  void restart_with_characters() {
    session_.reset();
    props_.characters_dir = resource_dir() + "characters/";
    ASSERT_TRUE(start(test_map("sound_yard.map")));
  }

  GameSession& s() { return *session_; }
  void set(const std::string& line) { command_execute(commands_, line); }

  // One tick of one body: the server's tick and the clock move on 10 ms.
  void step(Body& b) {
    const HealthVars hv = health_vars_from_cvars(commands_.cvars, 0.0f);
    player_sound_step(s(), now_ns_, hv, session_movement_sound_vars(s()), b.id, b.move, b.events, b.vitals, b.team,
                      b.looks, b.hands, b.dances, b.inventory, b.breath);
  }
  void tick(Body& b) {
    ++s().server.tick;
    now_ns_ += 10 * MS;
    step(b);
  }
  ActorSound& record(uint32_t id) {
    ActorSound* a = actor_sound(s(), id);
    EXPECT_NE(a, nullptr);
    return *a;
  }
  // The emitters' events of one frame (which clears the one-shots).
  std::vector<SoundEmitter> emitters() {
    std::vector<SoundEmitter> out(64);
    SoundListener listener;
    out.resize(static_cast<size_t>(session_sound_emitters(s(), out.data(), 64, &listener)));
    return out;
  }
  std::vector<PlacedSound> placed(int capacity = 48) {
    std::vector<PlacedSound> out(static_cast<size_t>(capacity));
    out.resize(static_cast<size_t>(session_placed_sounds(s(), out.data(), capacity, now_ns_)));
    return out;
  }
  int free_cues() const {
    int n = 0;
    for (const SoundCue& c : session_->cues) n += c.sound < 0;
    return n;
  }
  const SoundCue* cue_of(int sound) const {
    for (const SoundCue& c : session_->cues) {
      if (c.sound == sound) return &c;
    }
    return nullptr;
  }
  // The presentation of one tick with nothing from the server in it.
  void handoff(const ServerTickResult& r = ServerTickResult{}) {
    ViewAngles view;
    tick_present(s(), r, view, Localizer(), now_ns_);
  }
};

TEST_F(SessionSounds, TheDeathCryComesLaterWhereTheRecordIsThen) {
  Body b;  // a male Hunter: cries 253..258
  step(b);
  b.vitals.hp = 0.0f;
  b.vitals.dead = 1;
  b.vitals.cause = DAMAGE_STICK;
  tick(b);
  ASSERT_EQ(free_cues(), 31);
  const SoundCue& c = *std::find_if(s().cues.begin(), s().cues.end(), [](const SoundCue& q) { return q.sound >= 0; });
  EXPECT_GE(c.sound, 253);
  EXPECT_LE(c.sound, 258);
  EXPECT_EQ(c.due, now_ns_ + S);  // snd_death_sound_delay 1
  EXPECT_FLOAT_EQ(c.gain, 0.25f);
  EXPECT_EQ(record(5).events.hurt, HURT_BODY_HIT);
  EXPECT_TRUE(record(5).events.ringing);

  now_ns_ += 500 * MS;
  EXPECT_TRUE(placed().empty());
  b.move.origin = Vec3{300.0f, 0.0f, 36.0f};  // the body slides on
  step(b);
  now_ns_ += 500 * MS;
  std::vector<PlacedSound> p = placed();
  ASSERT_EQ(p.size(), 1u);
  EXPECT_EQ(p[0].position.x, 300.0f);
  EXPECT_EQ(p[0].owner, 5u);
  EXPECT_EQ(p[0].key & 0xF0000000u, PLACED_CUE_KEY);

  // Gone before its cry: the cry sounds where the hit was.
  Body c2;
  c2.id = 6;
  c2.team = TEAM_TROLLS;
  c2.looks = LOOKS_FEMALE_TROLL;  // cries 259..264
  step(c2);
  c2.vitals.hp = 0.0f;
  c2.vitals.dead = 1;
  c2.vitals.cause = DAMAGE_FALL;
  tick(c2);
  record(6).active = false;
  now_ns_ += 2 * S;
  p = placed();
  ASSERT_EQ(p.size(), 1u);
  EXPECT_GE(p[0].sound, 259);
  EXPECT_EQ(p[0].position.x, 0.0f);

  // Damage cause 2 has no cry, and a first tick makes no sound at all.
  Body d;
  d.id = 7;
  d.vitals.hp = 0.0f;
  d.vitals.dead = 1;
  step(d);
  EXPECT_EQ(free_cues(), 32);
  d.vitals = Vitals{100.0f, 100.0f};
  tick(d);
  d.vitals.hp = 0.0f;
  d.vitals.dead = 1;
  d.vitals.cause = DAMAGE_RULE;
  tick(d);
  EXPECT_EQ(free_cues(), 32);
}

TEST_F(SessionSounds, AHexHitSoundsOncePerGapWhileEveryHitCounts) {
  set("snd_hex_hit_gap 0.5");
  Body b;
  step(b);
  int hits = 0;
  int hurts = 0;
  for (int t = 0; t < 120; ++t) {
    b.vitals.hp -= 0.1f;
    b.vitals.cause = DAMAGE_HEX;
    tick(b);
    for (const SoundEmitter& e : emitters()) {
      if (e.id != 5) continue;
      hits += e.events.hex_hit;
      hurts += e.events.hurt != HURT_NONE;
    }
  }
  EXPECT_EQ(hits, 3);  // at 0, 0.5 and 1.0 s of 1.2 s
  EXPECT_EQ(hurts, 0);
  b.vitals.hp = 0.0f;
  b.vitals.dead = 1;
  tick(b);
  EXPECT_TRUE(record(5).events.hex_death);
}

TEST_F(SessionSounds, HeartbeatsAfterAHitBelowAQuarter) {
  struct Case {
    int medicine;
    std::vector<uint32_t> beats;  // ticks after the hit
  };
  const Case cases[] = {{1, {0, 403, 806}}, {0, {0}}};
  for (const Case& c : cases) {
    Body b;
    b.id = 10 + static_cast<uint32_t>(c.medicine);
    b.inventory.count[ITEM_MEDICINE] = static_cast<uint8_t>(c.medicine);
    step(b);
    b.vitals.hp = 20.0f;
    b.vitals.cause = DAMAGE_STICK;
    const uint32_t hit = s().server.tick + 1;
    std::vector<uint32_t> beats;
    for (int t = 0; t < 1300; ++t) {
      tick(b);
      for (const SoundEmitter& e : emitters()) {
        if (e.id == b.id && e.events.heartbeat) beats.push_back(s().server.tick - hit);
      }
    }
    EXPECT_EQ(beats, c.beats) << "medicine " << c.medicine;
    // Healed past the threshold: the beat fades out.
    b.vitals.hp = 90.0f;
    tick(b);
    EXPECT_TRUE(record(b.id).events.heartbeat_stop);
  }
}

TEST_F(SessionSounds, ADrowningHeartbeatStopsWhenTheEyesLeaveTheWater) {
  Body b;
  b.vitals.hp = 20.0f;
  step(b);
  b.breath.under_ticks = 100000;  // long past any air time
  b.move.water_level = 3;
  tick(b);
  EXPECT_TRUE(record(5).drowning);
  EXPECT_TRUE(emitters()[0].events.heartbeat);
  tick(b);
  b.breath.under_ticks = 0;
  tick(b);
  const SoundEmitter e = emitters()[0];
  EXPECT_TRUE(e.events.heartbeat_stop);
  EXPECT_FALSE(e.events.heartbeat);
  EXPECT_FALSE(record(5).drowning);
}

TEST_F(SessionSounds, DanceWhistlesStartFollowAndFade) {
  restart_with_characters();
  // The generated characters carry their four dances.
  ASSERT_GE(world_renderer_find_character(s().world, "male_hunter"), 0);
  Body b;  // a male Hunter
  step(b);
  b.dances = 1;
  b.hands.dance_move = 1;
  tick(b);
  std::vector<PlacedSound> p = placed();
  ASSERT_EQ(p.size(), 1u);
  EXPECT_GE(p[0].sound, 203);
  EXPECT_LE(p[0].sound, 211);
  EXPECT_EQ(p[0].key, PLACED_WHISTLE_KEY | 5u);
  EXPECT_FLOAT_EQ(p[0].gain, 0.175f);
  EXPECT_FLOAT_EQ(p[0].far, 600.0f);

  b.move.origin.x = 40.0f;
  tick(b);
  p = placed();
  ASSERT_EQ(p.size(), 1u);
  EXPECT_EQ(p[0].sound, -1);  // the whistle's voice moves to the dancer
  EXPECT_EQ(p[0].position.x, 40.0f);

  b.move.ground_entity = -1;  // a jump ends the dance
  tick(b);
  p = placed();
  ASSERT_EQ(p.size(), 1u);
  EXPECT_TRUE(p[0].fade);
  EXPECT_TRUE(placed().empty());

  // A dance without its clip has no whistle.
  const size_t hunter = static_cast<size_t>(world_renderer_find_character(s().world, "male_hunter"));
  s().world.characters[hunter].name = "not loaded";
  b.move.ground_entity = 0;
  b.dances = 2;
  tick(b);
  EXPECT_TRUE(placed().empty());
  s().world.characters[hunter].name = "male_hunter";

  // A frozen Hunter hears whistles at a fifth of the volume.
  set("mp_freezetime_hunters 20");
  s().server.player_team = TEAM_HUNTERS;
  s().server.player_spawn_tick = s().server.tick;
  b.dances = 3;
  b.hands.dance_move = 1;
  tick(b);
  p = placed();
  ASSERT_EQ(p.size(), 1u);
  EXPECT_NEAR(p[0].gain, 0.035f, 1e-6f);
}

TEST_F(SessionSounds, ItemCuesByTheHandsAction) {
  const uint64_t lead = 600 * MS;  // snd_item_voice_lead
  // A Hunter's stick swing through the step: the use counter moved.
  Body hunter;
  step(hunter);
  hunter.hands.use_count = 1;
  hunter.hands.use_motion = 1;
  tick(hunter);
  ASSERT_EQ(free_cues(), 31);
  const SoundCue& swing = *std::find_if(s().cues.begin(), s().cues.end(), [](const SoundCue& q) { return q.sound >= 0; });
  EXPECT_GE(swing.sound, 156);
  EXPECT_LE(swing.sound, 161);
  EXPECT_EQ(swing.due, now_ns_);
  s().cues.fill(SoundCue{});

  // A Troll (voice 0) throws smoke: its line, then the hiss that travels.
  ItemHands hands;
  hands.use_motion = 2;
  Inventory inv;
  item_cues(s(), 3, 0, TEAM_TROLLS, hands, inv, true, false, 100.0f, now_ns_);
  ASSERT_NE(cue_of(168 + 1), nullptr);
  ASSERT_NE(cue_of(164), nullptr);
  EXPECT_DUE(cue_of(164)->due, now_ns_ + lead);
  EXPECT_EQ(cue_of(164)->kind, CUE_SMOKE);
  s().cues.fill(SoundCue{});

  // Medicine: the local player's health rises on the HUD; another's doesn't.
  hands.use_motion = 3;
  item_cues(s(), 4, 2, TEAM_HUNTERS, hands, inv, true, false, 40.0f, now_ns_);
  EXPECT_EQ(s().shown_health_from, -1.0f);
  item_cues(s(), 0, 2, TEAM_HUNTERS, hands, inv, true, false, 40.0f, now_ns_);
  ASSERT_NE(cue_of(168 + 6 + 2), nullptr);
  ASSERT_NE(cue_of(163), nullptr);
  EXPECT_DUE(cue_of(163)->due, now_ns_ + lead + 760 * MS);
  EXPECT_EQ(s().shown_health_from, 40.0f);
  EXPECT_DUE(s().shown_health_start_ns, now_ns_ + lead + 760 * MS);
  EXPECT_DUE(s().shown_health_end_ns, now_ns_ + lead + 1540 * MS);
  s().cues.fill(SoundCue{});

  // A firework whose flight outlasts lead + 2.39 s bursts at its arrival.
  Firework f;
  f.spot = Vec3{0.0f, 0.0f, 40.0f};
  f.burst = Vec3{0.0f, 0.0f, 1000.0f};
  f.launch_tick = 77;
  f.burst_tick = 77 + 500;
  s().server.items.fireworks[0] = f;
  s().server.items.firework_count = 1;
  hands.use_motion = 4;
  hands.use_tick = 77;
  item_cues(s(), 4, 2, TEAM_HUNTERS, hands, inv, true, false, 100.0f, now_ns_);
  ASSERT_NE(cue_of(167), nullptr);
  EXPECT_EQ(cue_of(167)->due, now_ns_ + 5 * S);
  EXPECT_EQ(cue_of(167)->position.z, 1000.0f);
  EXPECT_TRUE(cue_of(167)->flat);
  EXPECT_EQ(cue_of(166)->kind, CUE_FIREWORK);
  EXPECT_EQ(cue_of(166)->link, 77u);
  EXPECT_EQ(cue_of(168 + 6 + 1)->due, now_ns_ + 830 * MS);
  s().server.items.fireworks[0].burst_tick = 77 + 100;  // a short flight: lead + 2.39 s
  s().cues.fill(SoundCue{});
  item_cues(s(), 4, 2, TEAM_HUNTERS, hands, inv, true, false, 100.0f, now_ns_);
  EXPECT_DUE(cue_of(167)->due, now_ns_ + lead + 2390 * MS);

  // Taking up the stick says a Hunter's first item word.
  s().cues.fill(SoundCue{});
  inv.selected = ITEM_STICK;
  item_cues(s(), 4, 3, TEAM_HUNTERS, hands, inv, false, true, 100.0f, now_ns_);
  ASSERT_NE(cue_of(168 + 9), nullptr);
}

TEST_F(SessionSounds, TheSmokeHissFollowsTheSmokeAndItsLoopFadesIn) {
  ItemWorld& items = s().server.items;
  items.bombs[0].origin = Vec3{100.0f, 0.0f, 10.0f};
  items.bomb_count = 1;
  cue(s(), now_ns_, 164, 3, CUE_SMOKE, Vec3{0.0f, 0.0f, 10.0f}, 0, 1.0f, 0.0f, false);
  std::vector<PlacedSound> p = placed();
  ASSERT_EQ(p.size(), 2u);  // the hiss starts, and the traveller's voice moves with it
  EXPECT_EQ(p[0].sound, 164);
  EXPECT_EQ(p[0].position.x, 100.0f);
  EXPECT_EQ(p[1].sound, -1);

  // The bomb burst: a cloud nearer than 300 units takes the hiss over.
  items.bomb_count = 0;
  SmokeCloud cloud;
  cloud.centre = Vec3{250.0f, 0.0f, 10.0f};
  cloud.radius = 277.0f;
  cloud.fade_start_tick = 1'000'000;
  cloud.end_tick = 2'000'000;
  items.clouds[0] = cloud;
  items.cloud_count = 1;
  now_ns_ += 12 * S + 500 * MS;
  p = placed();
  ASSERT_EQ(p.size(), 2u);
  EXPECT_EQ(p[0].position.x, 250.0f);
  EXPECT_TRUE(p[1].hold);
  EXPECT_EQ(p[1].sound, 266);
  EXPECT_EQ(p[1].key & 0xF0000000u, PLACED_SMOKE_KEY);
  const float density = item_world_smoke_at(items, cloud.centre, s().server.tick);
  EXPECT_NEAR(p[1].gain, density * 0.5f, 1e-4f);  // half way through its second of fading in

  // Past 16 s only the loop is left; the smoke gone, the hiss goes.
  now_ns_ += 4 * S;
  p = placed();
  ASSERT_EQ(p.size(), 1u);
  EXPECT_TRUE(p[0].hold);
  items.cloud_count = 0;
  EXPECT_TRUE(placed().empty());
  EXPECT_TRUE(placed().empty());
  for (const GameSession::Traveller& t : s().travellers) EXPECT_EQ(t.key, 0u);
}

TEST_F(SessionSounds, ARocketFliesAndOutlivesItsFireworkUntilItExpires) {
  Firework f;
  f.spot = Vec3{0.0f, 0.0f, 0.0f};
  f.burst = Vec3{0.0f, 0.0f, 600.0f};
  f.launch_tick = s().server.tick;
  f.burst_tick = s().server.tick + 200;
  s().server.items.fireworks[0] = f;
  s().server.items.firework_count = 1;
  cue(s(), now_ns_, 166, 4, CUE_FIREWORK, Vec3{}, f.launch_tick, 1.0f, 0.0f, true);
  placed();
  s().server.tick += 100;
  now_ns_ += S;
  std::vector<PlacedSound> p = placed();
  ASSERT_EQ(p.size(), 1u);
  EXPECT_FLOAT_EQ(p[0].position.z, 300.0f);
  s().server.items.firework_count = 0;  // gone from the item world: stays where it was
  now_ns_ += 500 * MS;
  p = placed();
  ASSERT_EQ(p.size(), 1u);
  EXPECT_FALSE(p[0].fade);
  EXPECT_FLOAT_EQ(p[0].position.z, 300.0f);
  now_ns_ += 100 * MS;  // past 1.56 s
  EXPECT_TRUE(placed().empty());
  for (const GameSession::Traveller& t : s().travellers) EXPECT_EQ(t.key, 0u);
}

TEST_F(SessionSounds, CuesArePlacedInSlotOrderAndTheThirtyThirdIsDropped) {
  for (int i = 0; i < 33; ++i) cue(s(), now_ns_ - static_cast<uint64_t>(i), 10 + i, 9, CUE_AT_POINT, Vec3{}, 0, 1.0f, 0.0f, false);
  EXPECT_EQ(free_cues(), 0);
  std::vector<PlacedSound> p = placed(40);
  ASSERT_EQ(p.size(), 32u);
  for (int i = 0; i < 32; ++i) EXPECT_EQ(p[static_cast<size_t>(i)].sound, 10 + i);
  EXPECT_EQ(p[1].key, p[0].key + 1);
  EXPECT_EQ(p[0].owner, SOUND_NO_PLAYER);
  // Beyond the capacity they wait for the next frame.
  for (int i = 0; i < 5; ++i) cue(s(), now_ns_, 50 + i, 9, CUE_AT_POINT, Vec3{}, 0, 1.0f, 0.0f, false);
  EXPECT_EQ(placed(3).size(), 3u);
  EXPECT_EQ(free_cues(), 30);
}

TEST_F(SessionSounds, SoftLandingsAndSplashesLeaveMarks) {
  Body b;
  b.move.origin = Vec3{600.0f, 0.0f, 36.0f};  // on the hay
  step(b);
  move_events_add(b.events, MOVE_EVENT_LAND, 700.0f);
  tick(b);
  SoundEmitter e = emitters()[0];
  EXPECT_TRUE(e.events.soft_land);
  EXPECT_EQ(e.events.step_gain, 0.0f);
  EXPECT_EQ(s().leaf_burst_count, 1u);
  EXPECT_FLOAT_EQ(s().leaf_bursts[0].position.z, 36.0f + 48.0f - 36.0f);
  EXPECT_FLOAT_EQ(s().leaf_bursts[0].strength, 1.4f);

  b.events = MoveEvents{};
  b.move.origin = Vec3{0.0f, 0.0f, 36.0f};
  b.move.water_level = 1;
  b.move.velocity.z = -1000.0f;
  tick(b);
  EXPECT_TRUE(emitters()[0].events.splash);
  EXPECT_EQ(s().water_splash_count, 1u);
  EXPECT_FLOAT_EQ(s().water_splashes[0].position.z, 36.0f - 34.0f);
  EXPECT_FLOAT_EQ(s().water_splashes[0].strength, 1.6f);
}

TEST_F(SessionSounds, TheTicksOwnPlayersAreStepped) {
  set("bot_add_runner 2");
  ASSERT_EQ(s().server.bots.size(), 2u);
  advance_ms(30);
  update();
  std::vector<uint32_t> ids;
  for (const SoundEmitter& e : emitters()) ids.push_back(e.id);
  EXPECT_EQ(ids, (std::vector<uint32_t>{0, s().server.bots[0].id, s().server.bots[1].id}));
  set("bot_kick all");
  advance_ms(10);
  update();
  EXPECT_EQ(emitters().size(), 1u);  // a player who left is no longer heard
}

TEST_F(SessionSounds, ATrollHearsTwoHuntersSetOff) {
  set("bot_add_seeker 3");
  ASSERT_EQ(s().server.bots.size(), 3u);
  s().server.player_team = TEAM_TROLLS;
  s().round_voice_seconds.fill(1.5f);
  s().server.rounds.phase = ROUND_PHASE_FREEZE;
  handoff();
  s().server.rounds.phase = ROUND_PHASE_CHASE;
  handoff();
  EXPECT_TRUE(s().round_sounds.survive);
  std::vector<const SoundCue*> lines;
  for (const SoundCue& c : s().cues) {
    if (c.sound >= 0) lines.push_back(&c);
  }
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_GE(lines[0]->sound, 4 + 6);  // Hunters' lines: characters 2 and 3
  EXPECT_LE(lines[0]->sound, 4 + 11);
  EXPECT_EQ(lines[0]->due, now_ns_ + 600 * MS);
  EXPECT_EQ(lines[1]->due, lines[0]->due + 2 * S);  // its length 1.5 s and the 0.5 s gap
  EXPECT_NE(lines[0]->actor, lines[1]->actor);

  // A Hunter gets the hunt call and no cues.
  s().cues.fill(SoundCue{});
  s().server.player_team = TEAM_HUNTERS;
  s().server.rounds.phase = ROUND_PHASE_FREEZE;
  handoff();
  s().server.rounds.phase = ROUND_PHASE_CHASE;
  handoff();
  EXPECT_EQ(free_cues(), 32);
  EXPECT_FALSE(s().round_sounds.hunt);
  now_ns_ += 600 * MS;
  handoff();
  EXPECT_TRUE(s().round_sounds.hunt);
}

// One slot left in the cue table when, in one tick, the chase begins for a
// Troll and a Hunter swings its stick: the round's calls come before the
// players' steps, so the Hunters' line takes the slot and the swing is lost.
TEST_F(SessionSounds, AFullCueTableGivesItsLastSlotToTheRoundBeforeThePlayers) {
  set("bot_add_seeker 2");
  ASSERT_EQ(s().server.bots.size(), 2u);
  LocalServer& sv = s().server;
  sv.player_team = TEAM_TROLLS;
  sv.rounds.phase = ROUND_PHASE_FREEZE;
  handoff();  // every record stepped once: their hands are known
  for (int i = 0; i < 31; ++i) cue(s(), now_ns_ + 60 * S, 1, 9, CUE_AT_POINT, Vec3{}, 0, 1.0f, 0.0f, false);
  ASSERT_EQ(free_cues(), 1);
  ServerBot& hunter = sv.bots[0];
  ASSERT_EQ(hunter.team, TEAM_HUNTERS);
  hunter.hands.use_motion = 1;  // the stick
  hunter.hands.use_count += 1;
  sv.rounds.phase = ROUND_PHASE_CHASE;
  handoff();
  EXPECT_EQ(free_cues(), 0);
  const SoundCue& last = s().cues.back();
  EXPECT_GE(last.sound, 4 + 6) << "a Hunter's round line";
  EXPECT_LE(last.sound, 4 + 11) << "a Hunter's round line";
  for (int swing = 156; swing < 162; ++swing) EXPECT_EQ(cue_of(swing), nullptr) << swing;
}

TEST_F(SessionSounds, NineKillVoicesAndTheNinthIsDropped) {
  set("bot_add_seeker 1");
  const uint32_t hunter = s().server.bots[0].id;
  s().server.bots[0].looks = LOOKS_FEMALE_HUNTER;
  handoff();
  for (int i = 0; i < 9; ++i) {
    death_notice_add(s().server.death_notices, s().server.tick, DAMAGE_STICK, hunter, TEAM_HUNTERS, "h", 100 + i,
                     TEAM_TROLLS, "t");
  }
  handoff();
  tick_death_notices(s(), Localizer(), now_ns_);
  int pending = 0;
  for (const PendingKillVoice& k : s().handoff.kill_voices) {
    pending += k.variant != 0;
    if (k.variant != 0) {
      EXPECT_EQ(k.variant, 2);
    }
  }
  EXPECT_EQ(pending, 8);
  advance_ms(10);
  update();  // the hunter's record is stepped in the tick
  now_ns_ += 300 * MS;
  handoff();
  EXPECT_EQ(record(hunter).events.after_kill, 2);
  for (const PendingKillVoice& k : s().handoff.kill_voices) EXPECT_EQ(k.variant, 0);
}

TEST_F(SessionSounds, TheCountdownStartsItsClipsAsFarInAsTheClockIs) {
  set("mp_freezetime_hunters 15");
  LocalServer& sv = s().server;
  sv.rounds.phase = ROUND_PHASE_FREEZE;
  sv.rounds.phase_start = sv.tick - 520;  // 9.8 s of the Hunters' 15 left
  handoff();
  RoundSounds rs = session_take_round_sounds(s(), now_ns_);
  EXPECT_TRUE(rs.countdown_voice);
  EXPECT_TRUE(rs.countdown_ticks);
  EXPECT_NEAR(rs.voice_offset, 0.7f, 1e-3f);
  EXPECT_NEAR(rs.ticks_offset, 0.2f, 1e-3f);
  // Crossed again and not yet taken when a seek goes back to 12 s left (a
  // new count): the clips stop and nothing of the count before is started.
  s().countdown.clock = 10.6f;
  handoff();
  EXPECT_TRUE(s().round_sounds.countdown_voice);
  sv.rounds.phase_start = sv.tick - 300;
  s().countdown.round += 1;
  handoff();
  rs = session_take_round_sounds(s(), now_ns_);
  EXPECT_TRUE(rs.countdown_stop);
  EXPECT_FALSE(rs.countdown_voice);
  EXPECT_FALSE(rs.countdown_ticks);
  sv.rounds.phase = ROUND_PHASE_OVER;  // a freeze that ended without a chase
  handoff();
  rs = session_take_round_sounds(s(), now_ns_);
  EXPECT_TRUE(rs.countdown_stop);
  EXPECT_FALSE(rs.countdown_voice);
}

TEST_F(SessionSounds, RoundStartLinesForATrollAndAHunter) {
  set("bot_add_runner 1");
  LocalServer& sv = s().server;
  sv.player_team = TEAM_TROLLS;
  sv.player_looks = 0;
  sv.bots[0].looks = LOOKS_FEMALE_TROLL;
  sv.rounds.phase = ROUND_PHASE_FREEZE;
  s().round_voice_pending = true;
  s().troll_voice_due = now_ns_ + S;
  EXPECT_EQ(session_take_round_voice(s(), now_ns_), -1);
  now_ns_ += S;
  const int first = session_take_round_voice(s(), now_ns_);
  EXPECT_GE(first, 0);
  EXPECT_LE(first, 5);
  EXPECT_GE(s().round_voice_second, 0);
  EXPECT_NE(s().round_voice_second / 3, first / 3);  // the other speaker
  // The second line waits for the voices' quiet.
  EXPECT_EQ(session_take_round_voice_2(s(), now_ns_), -1);
  session_voices_quiet(s(), now_ns_, true);
  now_ns_ += 400 * MS;
  EXPECT_EQ(session_take_round_voice_2(s(), now_ns_), -1);
  now_ns_ += 100 * MS;
  const int second = s().round_voice_second;
  EXPECT_EQ(session_take_round_voice_2(s(), now_ns_), second);
  EXPECT_EQ(session_take_round_voice_2(s(), now_ns_), -1);

  // A Hunter waits for the chase; alone on its side it has one line.
  sv.player_team = TEAM_HUNTERS;
  s().round_voice_pending = true;
  s().hunter_voice_due = now_ns_;
  EXPECT_EQ(session_take_round_voice(s(), now_ns_), -1);
  sv.rounds.phase = ROUND_PHASE_CHASE;
  const int hunter = session_take_round_voice(s(), now_ns_);
  EXPECT_GE(hunter, 6);
  EXPECT_LE(hunter, 8);
  EXPECT_EQ(s().round_voice_second, -1);
  // Without a side the pending line goes.
  sv.player_team = TEAM_NONE;
  s().round_voice_pending = true;
  EXPECT_EQ(session_take_round_voice(s(), now_ns_), -1);
  EXPECT_FALSE(s().round_voice_pending);
}

// In the freeze the round's lines are said: the survival call waits for the
// voices' quiet there, whichever side listens; in the chase it comes when due.
TEST_F(SessionSounds, TheSurvivalCallWaitsForTheQuietInTheFreeze) {
  LocalServer& sv = s().server;
  for (const Team team : {TEAM_TROLLS, TEAM_HUNTERS}) {
    sv.player_team = team;
    sv.rounds.phase = ROUND_PHASE_FREEZE;
    s().survive_call = 4;
    s().survive_due = now_ns_ + S;
    session_voices_quiet(s(), now_ns_, false);
    EXPECT_EQ(session_take_survive_sound(s(), now_ns_), -1) << "not due, team " << int(team);
    now_ns_ += S;
    EXPECT_EQ(session_take_survive_sound(s(), now_ns_), -1) << "a voice speaks, team " << int(team);
    session_voices_quiet(s(), now_ns_, true);
    EXPECT_EQ(session_take_survive_sound(s(), now_ns_), -1) << "quiet only now, team " << int(team);
    now_ns_ += 500 * MS;
    EXPECT_EQ(session_take_survive_sound(s(), now_ns_), 4) << "team " << int(team);
    EXPECT_EQ(s().survive_shown, now_ns_);
    EXPECT_EQ(s().survive_hud_until, now_ns_ + 8 * S);
    EXPECT_EQ(session_take_survive_sound(s(), now_ns_), -1);
  }
  // In the chase a Troll hears it when it is due, voices or not.
  sv.player_team = TEAM_TROLLS;
  sv.rounds.phase = ROUND_PHASE_CHASE;
  session_voices_quiet(s(), now_ns_, false);
  s().round_voice_pending = true;
  s().survive_call = 7;
  s().survive_due = now_ns_;
  EXPECT_EQ(session_take_survive_sound(s(), now_ns_), 7);
}

// Rain falls on a listener in the open and drums on the roof over one
// beneath it; a listener up on the roof is in the open again.
TEST_F(SessionSounds, RainIsShelteredUnderTheYardsRoof) {
  s().server.world.solid.weathers = 2;
  const ClientCvars cvars;
  struct Case {
    const char* where;
    Vec3 listener;
    bool sheltered;
  };
  const Case cases[] = {{"in the open", {0.0f, 0.0f, 36.0f}, false},
                        {"under the roof", {-1400.0f, 1400.0f, 36.0f}, true},
                        {"near the roof's edge", {-1330.0f, 1470.0f, 150.0f}, true},
                        {"beside the roof", {-1250.0f, 1400.0f, 36.0f}, false},
                        {"on the roof", {-1400.0f, 1400.0f, 260.0f}, false}};
  for (const Case& c : cases) {
    AmbienceInput in;
    in.sheltered = !c.sheltered;
    session_ambience_input(s(), c.listener, cvars, &in);
    EXPECT_TRUE(in.rain) << c.where;
    EXPECT_EQ(in.sheltered, c.sheltered) << c.where;
  }
}

TEST_F(SessionSounds, TheOtherTakes) {
  LocalServer& sv = s().server;
  // The round's sounds, with the winner held back until its time.
  s().round_sounds.hunt = true;
  s().round_sounds.time_left = 30;
  s().winner_pending = 197;
  s().winner_due = now_ns_ + 2 * S;
  RoundSounds rs = session_take_round_sounds(s(), now_ns_);
  EXPECT_TRUE(rs.hunt);
  EXPECT_EQ(rs.time_left, 30);
  EXPECT_EQ(rs.winner, -1);
  rs = session_take_round_sounds(s(), now_ns_);
  EXPECT_FALSE(rs.hunt);
  EXPECT_EQ(rs.time_left, 0);
  now_ns_ += 2 * S;
  EXPECT_EQ(session_take_round_sounds(s(), now_ns_).winner, 197);
  EXPECT_EQ(session_take_round_sounds(s(), now_ns_).winner, -1);

  // The last Troll only in the freeze and the chase.
  struct Phase {
    uint8_t phase;
    bool heard;
  };
  for (const Phase p : {Phase{ROUND_PHASE_FREEZE, true}, Phase{ROUND_PHASE_CHASE, true},
                        Phase{ROUND_PHASE_OVER, false}, Phase{ROUND_PHASE_FREE_PLAY, false}}) {
    sv.rounds.phase = p.phase;
    s().last_troll = true;
    s().last_troll_due = now_ns_ + 1;
    EXPECT_EQ(session_take_last_troll(s(), now_ns_), -1);
    const int line = session_take_last_troll(s(), now_ns_ + 1);
    EXPECT_EQ(line >= 0 && line <= 3, p.heard) << int(p.phase);
    EXPECT_FALSE(s().last_troll);
  }

  s().jump_call = 12;
  s().jump_call_own = false;
  bool own = true;
  EXPECT_EQ(session_take_jump_call(s(), &own), 12);
  EXPECT_FALSE(own);
  EXPECT_EQ(session_take_jump_call(s(), &own), -1);
  s().kill_streak = 3;
  EXPECT_EQ(session_take_kill_streak(s()), 3);
  EXPECT_EQ(session_take_kill_streak(s()), -1);
  s().chat_sound = true;
  EXPECT_TRUE(session_take_chat_sound(s()));
  EXPECT_FALSE(session_take_chat_sound(s()));
  s().spawn_sound = true;
  EXPECT_TRUE(session_take_spawn_sound(s()));
  EXPECT_FALSE(session_take_spawn_sound(s()));
  s().buy_sound = 2;
  EXPECT_EQ(session_take_buy_sound(s()), 2);
  EXPECT_EQ(session_take_buy_sound(s()), 0);
}

// A Hex planned on the session's server and a tick of its first closing,
// with the listener 300 units outside the circle of that moment.
struct HexMoment {
  HexNow now;
  Vec3 outside;
};
HexMoment hex_first_closing(LocalServer& sv, uint32_t seed) {
  const HexVars vars = hex_vars(sv.hex_cvars);
  hex_plan(sv.hex, vars, 1, -2000.0f, -2000.0f, 2000.0f, 2000.0f, seed);
  hex_start(sv.hex, 0);
  HexMoment m;
  for (sv.tick = 0; sv.tick < 100'000; sv.tick += 50) {
    m.now = hex_at(sv.hex, vars, static_cast<float>(sv.tick));
    if (m.now.active && m.now.shrinking) break;
  }
  m.outside = Vec3{m.now.current.x + m.now.current.radius + 300.0f, m.now.current.y, 40.0f};
  return m;
}

float smooth(float x) { return x * x * (3.0f - 2.0f * x); }

// The drain's Hex sounds read each of their seven settings from its own cvar
// (the values all differ, so a mix-up shows).
TEST_F(SessionSounds, TheHexSoundsReadTheirSettings) {
  set("snd_hex_upon_delay 2; snd_hex_line_wait 4; snd_hex_line_near 100; snd_hex_line_far 700; "
      "snd_hex_amb_fade 2.5; snd_hex_detail_min 6; snd_hex_detail_max 9");
  s().server.rounds.phase = ROUND_PHASE_CHASE;
  s().accumulator_ns = 0;
  const HexMoment m = hex_first_closing(s().server, 3);
  ASSERT_TRUE(m.now.shrinking);
  ASSERT_EQ(m.now.stage, 1);
  session_voices_quiet(s(), now_ns_, false);  // the Hex's lines wait
  HexSoundState& st = s().hex_sound;
  HexSoundCues c = session_take_hex_sounds(s(), now_ns_, m.outside, true, 0.1f, 1, cvars_);
  EXPECT_FLOAT_EQ(st.upon_timer, 2.0f - 0.1f) << "snd_hex_upon_delay";
  EXPECT_FLOAT_EQ(st.level, 0.1f / 2.5f) << "snd_hex_amb_fade";
  EXPECT_EQ(st.detail_timer, 6.0f) << "snd_hex_detail_min";
  EXPECT_NEAR(c.edge_gain, 1.0f - smooth((300.0f - 100.0f) / (700.0f - 100.0f)), 1e-4f)
      << "snd_hex_line_near and snd_hex_line_far";
  st.stage = 0;  // the closing is news: its line waits for quiet voices
  session_take_hex_sounds(s(), now_ns_, m.outside, true, 0.1f, 1, cvars_);
  EXPECT_EQ(st.line_pending, 1);
  EXPECT_FLOAT_EQ(st.line_timer, 4.0f - 0.1f) << "snd_hex_line_wait";
  // A detail's next one comes between the two detail settings: the same
  // draw stretched over a three times longer span.
  float waits[2] = {};
  for (int i = 0; i < 2; ++i) {
    set(i == 0 ? "snd_hex_detail_max 9" : "snd_hex_detail_max 15");
    st.level = 1.0f;
    st.detail_timer = 0.05f;
    c = session_take_hex_sounds(s(), now_ns_, m.outside, true, 0.1f, 77, cvars_);
    EXPECT_GE(c.detail, 0) << i;
    waits[i] = st.detail_timer - 6.0f;
  }
  EXPECT_GT(waits[0], 0.0f);
  EXPECT_LT(waits[0], 3.0f);
  EXPECT_NEAR(waits[1], 3.0f * waits[0], 1e-4f) << "snd_hex_detail_max";
}

// Over (3) and match end (4) are the round being over for the Hex: a new
// Hex's opening call is dropped then and kept in the other phases.
TEST_F(SessionSounds, TheHexsOpeningCallIsDroppedOnceTheRoundIsOver) {
  struct Case {
    uint8_t phase;
    bool pending;
  };
  const Case cases[] = {{ROUND_PHASE_FREE_PLAY, true},
                        {ROUND_PHASE_FREEZE, true},
                        {ROUND_PHASE_CHASE, true},
                        {ROUND_PHASE_OVER, false},
                        {ROUND_PHASE_MATCH_OVER, false}};
  const HexMoment m = hex_first_closing(s().server, 3);
  for (const Case& c : cases) {
    s().server.rounds.phase = c.phase;
    s().hex_sound = HexSoundState{};  // the plan is news
    session_take_hex_sounds(s(), now_ns_, m.outside, true, 0.01f, 1, cvars_);
    EXPECT_NE(s().hex_sound.plan, 0u) << int(c.phase);
    EXPECT_EQ(s().hex_sound.upon_pending, c.pending) << int(c.phase);
  }
}

// The opening call waits for snd_round_voice_gap of quiet and then counts as
// speech: the quiet clock starts again, so no other line follows at once.
TEST_F(SessionSounds, AHexLineWaitsForTheQuietAndResetsIt) {
  set("snd_hex_upon_delay 0; snd_round_voice_gap 0.5");
  s().server.rounds.phase = ROUND_PHASE_CHASE;
  const HexMoment m = hex_first_closing(s().server, 3);
  session_voices_quiet(s(), now_ns_, true);
  const uint64_t quiet_since = now_ns_;
  struct Case {
    uint64_t after;
    int line;
    bool quiet_after;
  };
  const Case cases[] = {{400 * MS, -1, true}, {500 * MS, 0, false}, {2 * S, -1, false}};
  for (const Case& c : cases) {
    const HexSoundCues cues = session_take_hex_sounds(s(), quiet_since + c.after, m.outside, true, 0.01f, 1, cvars_);
    EXPECT_EQ(cues.line, c.line) << c.after;
    EXPECT_EQ(cues.round_sting, c.line == 0) << c.after;
    EXPECT_EQ(s().voice_quiet.quiet, c.quiet_after) << c.after;
  }
}

// A demo's seek lands in a round as it stands at the new time: its phase,
// its match count and its survival calls were reached long ago (or not yet),
// so none is a change to sound; one after the seek is.
TEST_F(SessionSounds, ASeekTakesTheRoundAsFoundThereAndSoundsOnlyWhatChangesAfter) {
  session_attach_demo(s(), std::make_unique<DemoPlayback>());
  LocalServer& sv = s().server;
  sv.rounds.phase = ROUND_PHASE_CHASE;
  handoff();
  session_demo_seek(s(), 30);
  // The mirror as the first snapshot at the new time leaves it: a round won
  // by the Hunters, in the next match, after a survival call.
  sv.rounds.phase = ROUND_PHASE_OVER;
  sv.rounds.result = ROUND_HUNTERS_WIN;
  sv.rounds.matches += 1;
  sv.survivor_calls += 1;
  handoff();
  RoundSounds rs = session_take_round_sounds(s(), now_ns_);
  EXPECT_EQ(s().winner_pending, -1) << "a round over before the seek's time";
  EXPECT_FALSE(rs.new_match);
  EXPECT_EQ(s().survive_due, 0u);
  EXPECT_FALSE(s().handoff.seeked);

  sv.rounds.phase = ROUND_PHASE_FREEZE;
  sv.rounds.matches += 1;
  handoff();
  sv.rounds.phase = ROUND_PHASE_CHASE;
  handoff();
  sv.rounds.phase = ROUND_PHASE_OVER;
  handoff();
  rs = session_take_round_sounds(s(), now_ns_);
  EXPECT_EQ(s().winner_pending, 197);
  EXPECT_TRUE(rs.new_match);
}

TEST_F(SessionSounds, TheHandOffOfTheServersFlagsAndCalls) {
  handoff();
  ServerTickResult r;
  r.spawn_note = 1;
  r.buy_feedback = 2;
  r.jump_output.has_result = 1;
  r.jump_output.sound = 9;
  handoff(r);
  EXPECT_TRUE(s().spawn_sound);
  EXPECT_EQ(s().buy_sound, 2);
  EXPECT_EQ(s().jump_call, 9);
  EXPECT_TRUE(s().jump_call_own);

  LocalServer& sv = s().server;
  sv.rounds.phase = ROUND_PHASE_CHASE;
  handoff();
  sv.rounds.phase = ROUND_PHASE_OVER;
  sv.rounds.result = ROUND_HUNTERS_WIN;
  handoff();
  EXPECT_EQ(s().winner_pending, 197);
  EXPECT_EQ(s().winner_due, now_ns_ + 2 * S);
  sv.rounds.phase = ROUND_PHASE_CHASE;
  handoff();
  sv.rounds.phase = ROUND_PHASE_OVER;
  sv.rounds.result = ROUND_DRAW;
  handoff();
  EXPECT_EQ(s().winner_pending, -1);

  // The last Troll, when the player is that Troll or watches dead.
  sv.player_team = TEAM_TROLLS;
  r = ServerTickResult{};
  r.last_troll_id = 0;
  handoff(r);
  EXPECT_TRUE(s().last_troll);
  EXPECT_EQ(s().last_troll_due, now_ns_ + 3 * S);
}

}  // namespace
}  // namespace qm::session_sounds_test

// The test files compile in batches: nothing defined here reaches the next one.
#undef EXPECT_DUE
