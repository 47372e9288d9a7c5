// test labels: threads
// The online tick writes the session's server as a mirror of the game
// server's world: a headless client plays a match with eight bots against the
// tests' game server in lockstep and the mirror is compared with the server
// after every tick; deaths, messages, the ranked line and the settings the
// client sends are played through the same server, and the round clock is
// checked online and in a recording against other round settings here.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/angles.h"
#include "core/cvar.h"
#include "net/demo.h"
#include "net/demo_format.h"
#include "net/demo_reader.h"
#include "net/net_mirror.h"
#include "net/net_predict.h"
#include "net/server_payload.h"
#include "server/local_server.h"
#include "server/match_flow.h"
#include "server/participants.h"
#include "sim/rounds.h"
#include "tests/headless_client.h"
#include "tests/test_paths.h"

namespace qm::net_mirror_test {
namespace {

std::string map_text(const char* name) {
  std::ifstream in(test_source_dir() + "/tests/maps/" + name + ".map", std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

bool wait_for_grid(LocalServer& server) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (server.nav_ready->load(std::memory_order_acquire) == 0) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

constexpr const char* QUICK_ROUNDS =
    "mp_mode hns; mp_minplayers 2; mp_freezetime_hunters 2; mp_freezetime_trolls 0; mp_roundtime 0.5; "
    "mp_round_restart_delay 1; mp_match_end_time 1; mp_winlimit 20; mp_maxrounds 30; mp_autoteambalance 0";

Vec3 dequantized(const std::array<int32_t, 3>& q) {
  return Vec3{net_dequantize_position(q[0]), net_dequantize_position(q[1]), net_dequantize_position(q[2])};
}

const NetPlayer* in_frame(const BodyFrame* f, uint16_t id) {
  if (f == nullptr) return nullptr;
  for (uint8_t i = 0; i < f->player_count; ++i) {
    if (f->players[i].id == id) return &f->players[i];
  }
  return nullptr;
}

struct MatchSeen {
  uint32_t ticks_compared = 0;
  uint32_t rounds_started = 0;  // round numbers new to the client while on a side
  uint32_t round_notes = 0;
  std::set<uint32_t> deaths;
  std::set<uint32_t> hits;
  uint32_t clouds = 0;
  uint32_t fireworks = 0;
  uint32_t blended = 0;
  uint32_t jumped = 0;  // bodies shown at the newer snapshot after a long move
};

// After the client's tick and before the server's step, the mirror shows the
// server as the snapshot just taken saw it.
void compare(HeadlessClient& c, MatchSeen& seen, int& last_round) {
  const LocalServer& server = *c.host->server;
  const LocalServer& mirror = *c.mirror;
  const NetPlay& play = *c.play;
  const Snapshot& s = play.client.latest;
  if (!play.primed) return;
  ASSERT_EQ(s.server_tick, server.tick) << "lockstep: each tick takes the snapshot of the step before";
  const uint16_t own = s.player_id;

  std::set<uint32_t> expected;
  for (const ServerBot& b : server.bots) {
    if (b.id != own && (b.no_pay & 1) == 0) expected.insert(b.id);
  }
  std::set<uint32_t> shown;
  for (const ServerBot& b : mirror.bots) {
    EXPECT_NE(b.id, own) << "the receiver is the local player 0, never a body";
    shown.insert(b.id);
    const ServerBot* real = local_server_find(server, b.id);
    ASSERT_NE(real, nullptr);
    EXPECT_EQ(b.team, real->team);
    if (!b.name.empty()) {
      EXPECT_EQ(b.name, real->name);
    }
  }
  EXPECT_EQ(shown, expected) << "tick " << server.tick;

  for (uint8_t k = 0; k < s.score_count; ++k) {
    const NetScoreRow& row = s.scores[k];
    const ServerBot* in_mirror = nullptr;
    for (const ServerBot& b : mirror.bots) in_mirror = b.id == row.id ? &b : in_mirror;
    const ServerBot* real = local_server_find(server, row.id);
    if (in_mirror == nullptr || real == nullptr) continue;
    EXPECT_EQ(in_mirror->name, real->name);
    EXPECT_EQ(in_mirror->stats.kills, real->stats.kills);
    EXPECT_EQ(in_mirror->stats.deaths, real->stats.deaths);
    EXPECT_EQ(in_mirror->stats.hits, real->stats.hits);
    EXPECT_EQ(in_mirror->stats.survival_ticks, real->stats.survival_ticks);
  }

  const Rounds& a = mirror.rounds;
  const Rounds& b = server.rounds;
  EXPECT_EQ(a.phase, b.phase);
  EXPECT_EQ(a.round, b.round);
  EXPECT_EQ(a.wins, b.wins);
  EXPECT_EQ(a.team_names, b.team_names);
  EXPECT_EQ(a.trolls_group, b.trolls_group);
  EXPECT_EQ(a.result, b.result);
  EXPECT_EQ(a.swapped, b.swapped);
  if (b.round != last_round) {
    if (b.round != 0 && s.team != 0) seen.rounds_started += 1;
    last_round = b.round;
  }
  seen.round_notes += c.result.round_note;

  for (const DeathNotice& d : mirror.death_notices.entries) {
    if (d.serial == 0) continue;
    const DeathNotice& real = server.death_notices.entries[(d.serial - 1) % DEATH_NOTICE_RING];
    if (real.serial != d.serial) continue;
    EXPECT_EQ(d.tick, real.tick) << "the kill feed runs on mirror time";
    EXPECT_EQ(d.cause, real.cause);
    EXPECT_EQ(d.victim, real.victim == own ? LOCAL_PLAYER_ID : real.victim);
    seen.deaths.insert(d.serial);
  }
  for (const HitMark& h : mirror.items.hits) {
    if (h.serial == 0) continue;
    const HitMark& real = server.items.hits[(h.serial - 1) % HIT_MARK_RING];
    if (real.serial != h.serial) continue;
    EXPECT_EQ(h.tick, real.tick);
    EXPECT_EQ(h.seed, real.seed);
    seen.hits.insert(h.serial);
  }
  for (uint32_t i = 0; i < mirror.items.cloud_count; ++i) {
    const SmokeCloud& m = mirror.items.clouds[i];
    bool found = false;
    for (uint32_t j = 0; j < server.items.cloud_count; ++j) {
      const SmokeCloud& r = server.items.clouds[j];
      found = found || (r.start_tick == m.start_tick && r.end_tick == m.end_tick &&
                        std::fabs(r.centre.x - m.centre.x) <= 0.04f);
    }
    EXPECT_TRUE(found) << "a cloud of tick " << m.start_tick;
    seen.clouds += 1;
  }
  for (uint32_t i = 0; i < mirror.items.firework_count; ++i) {
    const Firework& m = mirror.items.fireworks[i];
    bool found = false;
    for (uint32_t j = 0; j < server.items.firework_count; ++j) {
      const Firework& r = server.items.fireworks[j];
      found = found || (r.launch_tick == m.launch_tick && r.burst_tick == m.burst_tick &&
                         r.launcher == m.launcher && m.seed == m.launcher);
    }
    EXPECT_TRUE(found) << "a firework of tick " << m.launch_tick;
    seen.fireworks += 1;
  }

  // Each body between its two quantised positions at the render tick's fraction.
  const ShownPair pair = net_play_shown_pair(play);
  for (const ServerBot& bot : mirror.bots) {
    const NetPlayer* from = in_frame(pair.from, static_cast<uint16_t>(bot.id));
    const NetPlayer* to = in_frame(pair.to, static_cast<uint16_t>(bot.id));
    if (from == nullptr || to == nullptr) continue;
    const Vec3 p0 = dequantized(from->position);
    const Vec3 p1 = dequantized(to->position);
    const float dx = p1.x - p0.x, dy = p1.y - p0.y, dz = p1.z - p0.z;
    if (dx * dx + dy * dy + dz * dz > 64.0f * 64.0f) {
      EXPECT_EQ(bot.move.origin.x, p1.x);
      EXPECT_EQ(bot.move.origin.y, p1.y);
      EXPECT_EQ(bot.move.origin.z, p1.z);
      seen.jumped += 1;
      continue;
    }
    const double span = static_cast<double>(pair.to->server_tick) - static_cast<double>(pair.from->server_tick);
    double f = span == 0.0 ? 1.0 : (play.render_tick - pair.from->server_tick) / span;
    if (pair.to == &play.history[static_cast<size_t>(play.history_newest)] && f > 1.0) {
      f = std::min(f, 1.0 + std::max(span, 1.0) / span);
    } else {
      f = std::clamp(f, 0.0, 1.0);
    }
    EXPECT_NEAR(bot.move.origin.x, p0.x + f * dx, 1e-3);
    EXPECT_NEAR(bot.move.origin.y, p0.y + f * dy, 1e-3);
    EXPECT_NEAR(bot.move.origin.z, p0.z + f * dz, 1e-3);
    seen.blended += 1;
  }
  seen.ticks_compared += 1;
}

TEST(NetMirror, AMinuteAgainstEightBotsIsMirroredTickByTick) {
  HeadlessClient c;
  ASSERT_TRUE(c.start(map_text("bot_yard"), "bot_yard", false, QUICK_ROUNDS)) << c.error;
  command_execute(c.host->commands, "bot_add_seeker 4; bot_add_runner 4");
  ASSERT_TRUE(wait_for_grid(*c.host->server));
  ASSERT_TRUE(c.connect());
  MatchSeen seen;
  // The client joins in the first round's freeze: that start counts too.
  int last_round = 0;
  c.after_tick = [&] { compare(c, seen, last_round); };
  for (int i = 0; i < 6000 && !::testing::Test::HasFatalFailure(); ++i) {
    MoveInput in;
    in.yaw = quantize_angle(static_cast<float>(i % 360));
    c.step(in);
  }
  EXPECT_GT(seen.ticks_compared, 5900u);
  EXPECT_GE(seen.rounds_started, 2u);
  EXPECT_EQ(seen.round_notes, seen.rounds_started) << "one note at each round start";
  EXPECT_FALSE(seen.deaths.empty());
  EXPECT_FALSE(seen.hits.empty());
  EXPECT_GT(seen.clouds, 0u) << "the bots throw smoke in a minute";
  EXPECT_GT(seen.fireworks, 0u);
  EXPECT_GT(seen.blended, 10000u);
  EXPECT_GT(seen.jumped, 0u) << "spawns move bodies further than a blend";
  for (const ServerBot& b : c.mirror->bots) EXPECT_FALSE(b.name.empty()) << "every row came by in a minute";
}

MoveInput toward(const LocalServer& m, Vec3 target, uint16_t extra = 0, float pitch = 0.0f) {
  const Vec3 at = m.player_move.origin;
  MoveInput in;
  in.buttons = static_cast<uint16_t>(IN_FORWARD | extra);
  in.key_quarters = {4, 0, 0, 0};
  in.yaw = quantize_angle(std::atan2(target.y - at.y, target.x - at.x) * 57.2957795f);
  in.pitch = quantize_angle(pitch);
  return in;
}

// What one death looked like from the client.
struct Death {
  bool died = false;
  bool hurt_before = false;  // damage reported while still alive
  std::string line;          // the centre text of the tick it died
};

template <typename Input>
Death play_to_death(HeadlessClient& c, int max_ticks, Input input) {
  Death d;
  for (int i = 0; i < max_ticks && !d.died; ++i) {
    c.step(input());
    if (c.result.damage_taken > 0.0f) d.hurt_before = true;
    if (c.result.player_died != 0) {
      d.died = true;
      d.line = c.result.center_text;
    }
  }
  return d;
}

bool play_until_alive_in_a_round(HeadlessClient& c, int max_ticks) {
  for (int i = 0; i < max_ticks; ++i) {
    c.step(MoveInput{});
    const LocalServer& m = *c.mirror;
    if (c.play->primed && m.player_vitals.dead == 0 && m.player_team == TEAM_TROLLS &&
        (m.rounds.phase == 1 || m.rounds.phase == 2)) {
      return true;
    }
  }
  return false;
}

TEST(NetMirror, EachDeathTheServerDealsGivesItsLine) {
  HeadlessClient c;
  const std::string setup = std::string(QUICK_ROUNDS) +
                            "; mp_swap_on_seeker_win 0; mp_freezetime_hunters 600; mp_drown_air 1; mp_drown_interval 0.5; mp_drown_damage 30; "
                            "mp_hex 0; mp_hex_delay 0; mp_hex_shrink_1 0; mp_hex_shrink_2 0; mp_hex_shrink_3 0; "
                            "mp_hex_radius_1 64; mp_hex_radius_2 64; mp_hex_radius_3 64; mp_hex_hit 30; "
                            "mp_hex_interval_1 0.1; mp_hex_interval_2 0.1; mp_hex_interval_3 0.1";
  ASSERT_TRUE(c.start(map_text("net_course"), "net_course", false, setup, 0x5eed, 7)) << c.error;
  command_execute(c.host->commands, "bot_add_seeker 1");
  ASSERT_TRUE(wait_for_grid(*c.host->server));
  ASSERT_TRUE(c.connect());
  const auto idle = [] { return MoveInput{}; };

  // The kill command.
  ASSERT_TRUE(play_until_alive_in_a_round(c, 500));
  c.mirror->action_hook(c.mirror->action_hook_context, ONLINE_ACTION_KILL, 0);
  Death killed = play_to_death(c, 50, idle);
  EXPECT_TRUE(killed.died);
  EXPECT_EQ(killed.line, "You killed yourself");

  // Drowning at the bottom of the pool, the Hunter held in its freeze.
  ASSERT_TRUE(play_until_alive_in_a_round(c, 500));
  const Vec3 pool{550.0f, -150.0f, -150.0f};
  Death drowned = play_to_death(c, 3000, [&] { return toward(*c.mirror, pool, IN_DUCK, 80.0f); });
  EXPECT_TRUE(drowned.died);
  EXPECT_TRUE(drowned.hurt_before);
  EXPECT_EQ(drowned.line, "You drowned");

  // The Hex, forced for the next round, closing at once to a circle of 64.
  command_execute(c.host->commands, "hex 3");
  ASSERT_TRUE(play_until_alive_in_a_round(c, 500));
  command_execute(c.host->commands, "mp_freezetime_hunters 0.5");
  Death hexed = play_to_death(c, 3000, idle);
  EXPECT_TRUE(hexed.died);
  EXPECT_TRUE(hexed.hurt_before);
  EXPECT_EQ(hexed.line, "The hex got you");

  // The Hunter bot's stick.
  ASSERT_TRUE(play_until_alive_in_a_round(c, 500));
  Death caught = play_to_death(c, 6000, idle);
  EXPECT_TRUE(caught.died);
  EXPECT_TRUE(caught.hurt_before) << "stick hits before the last";
  ASSERT_FALSE(c.host->server->bots.empty());
  std::string hunter;
  for (const ServerBot& b : c.host->server->bots) hunter = b.remote == 0 ? b.name : hunter;
  EXPECT_EQ(caught.line, "You died: " + hunter + "'s stick");
}

// The death age a snapshot carries stops at 255 ticks; online in free play
// with a respawn time of 6 s the mirror still holds the tick the player died
// on until it respawns, so the countdown goes on down to 0, and a second death
// after the respawn starts anew.
TEST(NetMirror, TheOwnPlayerStaysDeadSinceTheTickItDiedUntilItRespawns) {
  HeadlessClient c;
  ASSERT_TRUE(c.start(map_text("net_course"), "net_course", false, "mp_respawn_time 6")) << c.error;
  ASSERT_TRUE(c.connect());
  for (int death = 0; death < 2; ++death) {
    SCOPED_TRACE(death == 0 ? "the first death" : "the death after the respawn");
    for (int i = 0; i < 100 && !(c.play->primed && c.mirror->player_vitals.dead == 0); ++i) c.step(MoveInput{});
    ServerBot* me = c.me();
    ASSERT_NE(me, nullptr);
    ASSERT_EQ(me->vitals.dead, 0);
    // Dropped under the world, the player dies of the fall on the next step.
    me->move.origin.z = c.host->server->world.fall_out_z - 16.0f;
    me->move.ground_entity = -1;
    uint32_t longest = 0;
    std::set<int> counted;  // the whole seconds the countdown showed
    bool respawned = false;
    uint32_t died = 0;      // on the server
    uint32_t moved_at = 0;  // the first tick the mirror's death differed from the server's
    // Between the client's tick and the server's step the mirror shows the
    // server's player as the snapshot just taken saw it.
    c.after_tick = [&] {
      const Vitals& v = c.mirror->player_vitals;
      if (v.dead == 0) {
        respawned = longest > 0;
        return;
      }
      ASSERT_EQ(c.mirror->tick, c.host->server->tick);
      ASSERT_NE(c.me()->vitals.dead, 0);
      died = c.me()->vitals.death_tick;
      if (v.death_tick != died && moved_at == 0) moved_at = c.mirror->tick;
      const uint32_t dead_for = c.mirror->tick - v.death_tick;
      longest = std::max(longest, dead_for);
      counted.insert(static_cast<int>(std::ceil(6.0f - static_cast<float>(dead_for) * 0.01f)));
    };
    for (int i = 0; i < 800 && !respawned && !::testing::Test::HasFatalFailure(); ++i) c.step(MoveInput{});
    c.after_tick = nullptr;
    EXPECT_TRUE(respawned);
    EXPECT_EQ(moved_at, 0u) << "the death moved on, " << moved_at - died << " ticks after it";
    EXPECT_GE(longest, 599u) << "dead in the mirror for the 6 s the server waits";
    EXPECT_EQ(counted, (std::set<int>{0, 1, 2, 3, 4, 5, 6})) << "each second of the countdown, 0 on the last tick";
  }
}

// A connection's first snapshot takes the death it tells, whatever the mirror
// held from before (the previous game, or a demo before a seek), and keeps
// that one from there on.
TEST(NetMirror, ADeathFromBeforeTheConnectionIsNotKept) {
  CommandSystem commands;
  command_system_init(commands);
  LocalServer mirror;
  std::string err;
  ASSERT_TRUE(local_server_start(mirror, commands, map_text("net_course"), &err)) << err;
  mirror.player_vitals.dead = 1;
  mirror.player_vitals.death_tick = 5;
  auto play = std::make_unique<NetPlay>();
  demo_playback_net(*play);
  net_play_attach(*play, mirror);
  auto s = std::make_unique<Snapshot>();
  s->player_id = 3;
  s->team = 1;
  s->alive = false;
  s->death_age = 255;
  uint32_t tick = 0;
  for (const uint32_t server_tick : {100000u, 100100u}) {
    s->server_tick = server_tick;
    ASSERT_TRUE(net_client_take_snapshot(play->client, *s));
    MoveInput in;
    in.tick = ++tick;
    net_play_tick(*play, mirror, in);
    EXPECT_EQ(mirror.player_vitals.death_tick, 100000u - 255u) << "at tick " << server_tick;
  }
  local_server_stop(mirror);
}

// Texts, jump reports and ranked results come as reliable messages; the
// session gets one text a tick.
TEST(NetMirror, TextsWaitSixteenDeepAndTheRankedResultPrintsItsLine) {
  CommandSystem commands;
  command_system_init(commands);
  LocalServer mirror;
  std::string err;
  ASSERT_TRUE(local_server_start(mirror, commands, map_text("net_course"), &err)) << err;
  auto play = std::make_unique<NetPlay>();
  demo_playback_net(*play);
  net_play_attach(*play, mirror);

  uint16_t seq = 0;
  uint32_t server_tick = 100;
  const auto snapshot_with = [&](int texts) {
    auto s = std::make_unique<Snapshot>();
    s->server_tick = ++server_tick;
    s->message_count = static_cast<uint8_t>(texts);
    for (int i = 0; i < texts; ++i) {
      NetMessage& m = s->messages[static_cast<size_t>(i)];
      m.seq = ++seq;
      m.kind = NET_MESSAGE_TEXT;
      m.text_kind = static_cast<uint8_t>(seq % 3);
      std::snprintf(m.text, sizeof m.text, "line %u", static_cast<unsigned>(seq));
    }
    ASSERT_TRUE(net_client_take_snapshot(play->client, *s));
  };
  MoveInput in;
  // Sixteen wait in the connection; the tick takes them all and hands one on.
  for (int k = 0; k < 4; ++k) snapshot_with(4);
  in.tick = 1;
  ServerTickResult r = net_play_tick(*play, mirror, in);
  EXPECT_EQ(r.player_text, "line 1");
  EXPECT_EQ(r.buy_feedback, 1);
  EXPECT_EQ(play->text_note_count, 15);
  // Two more: the first fills the queue again, the second finds 16 waiting.
  snapshot_with(2);
  in.tick = 2;
  r = net_play_tick(*play, mirror, in);
  EXPECT_EQ(r.player_text, "line 2");
  std::vector<std::string> delivered;
  for (uint32_t t = 3; t < 40; ++t) {
    in.tick = t;
    r = net_play_tick(*play, mirror, in);
    if (!r.player_text.empty()) delivered.push_back(r.player_text);
  }
  ASSERT_EQ(delivered.size(), 15u);
  EXPECT_EQ(delivered.back(), "line 17");
  size_t printed = 0;
  for (const std::string& line : commands.log) printed += line.rfind("line ", 0) == 0 ? 1 : 0;
  EXPECT_EQ(printed, 17u) << "the 18th was neither printed nor queued";
  local_server_stop(mirror);
}

TEST(NetMirror, TheRankedResultSaysItsRoundAndTheSettingsReachTheServerOnce) {
  HeadlessClient c;
  ASSERT_TRUE(c.start(map_text("net_course"), "net_course", false, "")) << c.error;
  ASSERT_TRUE(c.connect());
  for (int i = 0; i < 5; ++i) c.step(MoveInput{});
  ServerBot* me = c.me();
  ASSERT_NE(me, nullptr);
  const uint32_t id = me->id;

  NetMessage ranked;
  ranked.kind = NET_MESSAGE_RANKED;
  ranked.ranked_tag = 3;
  ranked.qrp_before = 1200;
  ranked.qrp_after = 1225;
  ranked.odds_x100 = 110;
  ranked.score_x100 = 100;
  ranked.catch_up_x100 = 250;
  ranked.rank = 3;
  ranked.division = 2;
  test_server_message(*c.host, id, ranked);
  ranked.ranked_tag = 4;
  ranked.qrp_before = 1225;
  ranked.qrp_after = 1190;
  ranked.rank = 8;
  ranked.division = 0;
  test_server_message(*c.host, id, ranked);
  for (int i = 0; i < 5; ++i) c.step(MoveInput{});
  EXPECT_TRUE(c.said("Round 3: +25 QRP (now 1225, Scout II): odds x1.10, score x1.00, catch-up x2.50"));
  EXPECT_TRUE(c.said("Round 4: -35 QRP (now 1190, Legend): odds x1.10, score x1.00, catch-up x2.50"));
  EXPECT_EQ(c.play->ranked_count, 2u);
  EXPECT_EQ(c.play->ranked.qrp_after, 1190u);

  // Each setting goes once; the first connected tick sent the camera.
  const TestServerClient* served = test_server_client(*c.host, id);
  ASSERT_NE(served, nullptr);
  const size_t before = served->actions_done.size();
  EXPECT_EQ(before, 1u) << "the camera, on the first connected tick";
  ASSERT_EQ(cvar_set(c.commands.cvars, "name", "Renamed Player", {}), CVAR_SET_OK);
  ASSERT_EQ(cvar_set(c.commands.cvars, "cl_character_troll", "female_troll", {}), CVAR_SET_OK);
  ASSERT_EQ(cvar_set(c.commands.cvars, "cam_idealdist", "65", {}), CVAR_SET_OK);
  ASSERT_EQ(cvar_set(c.commands.cvars, "cl_thirdperson", "1", {}), CVAR_SET_OK);
  for (int i = 0; i < 20; ++i) c.step(MoveInput{});
  EXPECT_EQ(served->actions_done.size(), before + 3);
  me = c.me();
  EXPECT_EQ(me->name, "Renamed Player");
  EXPECT_EQ(me->character & LOOKS_FEMALE_TROLL, LOOKS_FEMALE_TROLL);
  EXPECT_EQ(me->camera_distance, 17 * 4) << "65 in quarters, rounded up";

  // With eight actions on their way, a rename waits and says so every tick.
  for (int i = 0; i < 500; ++i) c.step(MoveInput{});  // the server takes one rename in 5 s
  for (int i = 0; i < 8; ++i) ASSERT_TRUE(net_play_action(*c.play, ACTION_DANCE, 0, ""));
  ASSERT_EQ(cvar_set(c.commands.cvars, "name", "Waiting Player", {}), CVAR_SET_OK);
  c.commands.log.clear();
  for (uint32_t i = 0; i < 3; ++i) {
    MoveInput in;
    in.tick = ++c.tick;
    net_play_tick(*c.play, *c.mirror, in);  // the server stands still: nothing is confirmed
  }
  size_t full = 0;
  for (const std::string& line : c.commands.log) full += line.rfind("QM-NET-11 8 actions", 0) == 0 ? 1 : 0;
  EXPECT_EQ(full, 3u);
  EXPECT_FALSE(c.said("QM-NAME-02"));
  for (int i = 0; i < 20; ++i) c.step(MoveInput{});
  EXPECT_EQ(c.me()->name, "Waiting Player");

  EXPECT_EQ(served->actions_done.size(), before + 3 + 8 + 1);
}

// What the tick remembers between snapshots, on hand-made snapshots through a
// demo-mode connection: item hands that stop coming age on, an event the
// server repeats in four snapshots enters once, a row unseen for 501 ticks is
// forgotten, and the first snapshot's sounds are all taken.
TEST(NetMirror, MemoriesBetweenSnapshots) {
  CommandSystem commands;
  command_system_init(commands);
  LocalServer mirror;
  std::string err;
  ASSERT_TRUE(local_server_start(mirror, commands, map_text("net_course"), &err)) << err;
  auto play = std::make_unique<NetPlay>();
  demo_playback_net(*play);
  net_play_attach(*play, mirror);
  auto s = std::make_unique<Snapshot>();
  s->player_id = 3;
  s->player_count = 1;
  NetPlayer& p = s->players[0];
  p.id = 7;
  p.team = 2;
  p.flags = NET_PLAYER_ALIVE | NET_PLAYER_STANDARD_EYE;
  uint32_t tick = 0;
  uint32_t jumps_shown = 0;
  const auto take = [&](uint32_t server_tick) {
    s->server_tick = server_tick;
    ASSERT_TRUE(net_client_take_snapshot(play->client, *s));
    MoveInput in;
    in.tick = ++tick;
    net_play_tick(*play, mirror, in);
    if (const ServerBot* b = local_server_find(mirror, 7); b != nullptr) {
      for (int32_t e = 0; e < b->events.count; ++e) {
        jumps_shown += b->events.events[static_cast<size_t>(e)].kind == MOVE_EVENT_JUMP ? 1 : 0;
      }
    }
  };

  // The first snapshot: its sounds whatever their age, the hands it carries.
  s->sound_count = 2;
  s->sounds[0].age = 3;
  s->sounds[1].age = 0;
  p.hands = {1, 1, 3, 4, 5, 2, 6};
  p.has_hands = true;
  p.event_count = 1;
  p.events[0] = {0, MOVE_EVENT_JUMP, 0.0f};
  s->score_count = 1;
  std::snprintf(s->scores[0].name, sizeof s->scores[0].name, "Seven");
  s->scores[0].id = 7;
  take(100);
  EXPECT_EQ(play->sound_count + play->due_sound_count, 2u);
  s->sound_count = 0;
  s->score_count = 0;

  // The event again at ages 1, 2 and 3, the hands no more.
  p.has_hands = false;
  for (uint32_t k = 1; k <= 3; ++k) {
    p.events[0].age = static_cast<uint8_t>(k);
    take(100 + k);
  }
  const EventTrack* track = nullptr;
  for (const EventTrack& t : play->event_tracks) track = t.in_use && t.id == 7 ? &t : track;
  ASSERT_NE(track, nullptr);
  uint32_t jumps = jumps_shown;
  for (uint32_t k = 0; k < track->count; ++k) {
    jumps += track->ring[(track->start + k) % NET_PLAY_TRACK_EVENTS].kind == MOVE_EVENT_JUMP ? 1 : 0;
  }
  EXPECT_EQ(jumps, 1u) << "once, shown or still waiting for the shown moment";
  const BodyFrame& newest = play->history[static_cast<size_t>(play->history_newest)];
  EXPECT_EQ(newest.players[0].hands.action_age, 6) << "3 then 3 ticks older";
  EXPECT_EQ(newest.players[0].hands.dance, 0) << "a dance shows only while it comes";
  EXPECT_EQ(newest.players[0].hands.action_serial, 4);
  p.event_count = 0;
  take(400);
  EXPECT_EQ(play->history[static_cast<size_t>(play->history_newest)].players[0].hands.action_age, 255);

  // The row of a player gone from the bodies: kept at 500 ticks, gone at 501.
  s->player_count = 0;
  take(600);
  EXPECT_STREQ(play->row_memory[0].name, "Seven") << "last seen at 400 with the bodies";
  take(900);
  EXPECT_STREQ(play->row_memory[0].name, "Seven");
  take(901);
  EXPECT_STREQ(play->row_memory[0].name, "");
  EXPECT_EQ(play->row_memory[0].rank, 255);
  local_server_stop(mirror);
}

// The round clock a mirror shows is the game server's, online and in a demo
// of that game played later, whatever this game's own settings make of a
// round: its freeze and chase may be shorter or longer than the server's.
TEST(NetMirror, TheRoundClockIsTheServersWhateverTheRoundSettingsHere) {
  // The server holds the Hunters 3 s and gives the chase its default 4 min.
  constexpr const char* SERVER_ROUNDS = "mp_mode hns; mp_minplayers 2; mp_freezetime_hunters 3; mp_autoteambalance 0";
  struct Case {
    const char* what;
    const char* here;  // this game's round settings
  };
  const Case cases[] = {
      {"shorter phases here", "mp_freezetime_hunters 1; mp_roundtime 1.5"},
      {"longer phases here", "mp_freezetime_hunters 10; mp_roundtime 6"},
  };
  struct Truth {
    uint8_t phase = 0;
    float left = 0.0f;  // seconds, as the server had them at the mirror's tick
  };
  // Per phase (the freeze, the chase) the first tick whose clock differs from
  // the server's, or "".
  using Wrong = std::array<std::string, 3>;
  const auto first_wrong = [](const LocalServer& m, const Truth& t, uint32_t tick, Wrong& wrong) {
    if (m.rounds.phase != t.phase || (t.phase != 1 && t.phase != 2)) return;
    std::string& out = wrong[t.phase];
    if (!out.empty()) return;
    const float shown = rounds_time_left(m.rounds, local_server_round_vars(m), m.tick);
    if (std::fabs(shown - t.left) <= 0.005f) return;
    out = "tick " + std::to_string(tick) + " in phase " + std::to_string(t.phase) + ": " + std::to_string(shown) +
          " s shown, the server's " + std::to_string(t.left) + " s";
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HeadlessClient h;
    ASSERT_TRUE(h.start(map_text("bot_yard"), "bot_yard", false, SERVER_ROUNDS)) << h.error;
    local_server_join_team(*h.host->server, TEAM_HUNTERS);
    command_execute(h.commands, c.here);
    ASSERT_TRUE(h.connect());

    HeadlessRecording recording;
    headless_recording_start(recording, "bot_yard", "Clock");
    ASSERT_FALSE(recording.file.empty());
    bool fresh = false;

    std::map<uint32_t, Truth> truth;  // by the client's tick
    Wrong online_wrong;
    uint32_t chase_ticks = 0;
    h.before_tick = [&] { fresh = h.play->client.fresh_snapshot; };
    h.after_tick = [&] {
      MoveInput in;
      in.tick = h.tick;
      ASSERT_TRUE(headless_recording_add(recording, h, in, fresh));
      const LocalServer& server = *h.host->server;
      const Truth t{server.rounds.phase,
                    rounds_time_left(server.rounds, local_server_round_vars(server), h.mirror->tick)};
      truth[h.tick] = t;
      first_wrong(*h.mirror, t, h.tick, online_wrong);
      chase_ticks += h.mirror->rounds.phase == 2 ? 1 : 0;
    };
    // Through the whole freeze and into the chase.
    for (int i = 0; i < 1200 && chase_ticks < 300 && !::testing::Test::HasFatalFailure(); ++i) h.step(MoveInput{});
    h.before_tick = nullptr;
    h.after_tick = nullptr;
    ASSERT_EQ(chase_ticks, 300u) << "the match reached its chase";
    EXPECT_EQ(online_wrong[1], "") << "online, the freeze";
    EXPECT_EQ(online_wrong[2], "") << "online, the chase";

    // The recording played back with the same settings here.
    CommandSystem commands;
    command_system_init(commands);
    auto mirror = std::make_unique<LocalServer>();
    std::string err;
    ASSERT_TRUE(local_server_start(*mirror, commands, map_text("bot_yard"), &err)) << err;
    mirror->bots.clear();
    command_execute(commands, c.here);
    auto demo = std::make_unique<DemoPlayback>();
    ASSERT_TRUE(demo_open(demo->reader, std::move(recording.file), &demo->header, &err)) << err;
    auto net = std::make_unique<NetPlay>();
    demo_playback_net(*net);
    net_play_attach(*net, *mirror);
    ServerTickResult result;
    Wrong demo_wrong;
    uint32_t played = 0;
    while (demo_playback_tick(*demo, *net, *mirror, &result)) {
      const auto t = truth.find(demo->tick);
      ASSERT_NE(t, truth.end()) << "tick " << demo->tick;
      first_wrong(*mirror, t->second, demo->tick, demo_wrong);
      played += 1;
    }
    EXPECT_EQ(played, truth.size()) << "the demo played to its end";
    EXPECT_EQ(demo_wrong[1], "") << "in the demo, the freeze";
    EXPECT_EQ(demo_wrong[2], "") << "in the demo, the chase";
    local_server_stop(*mirror);
  }
}

}  // namespace
}  // namespace qm::net_mirror_test
