// The online tick writes the session's server as a mirror of the game
// server's world: a headless client plays a match with eight bots against the
// tests' game server in lockstep and the mirror is compared with the server
// after every tick; deaths, messages, the ranked line and the settings the
// client sends are played through the same server.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/angles.h"
#include "core/cvar.h"
#include "net/demo.h"
#include "net/net_mirror.h"
#include "net/net_predict.h"
#include "net/server_payload.h"
#include "server/local_server.h"
#include "server/match_flow.h"
#include "tests/headless_client.h"
#include "tests/test_paths.h"

namespace qm {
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
      found = found || (r.launch_tick == m.launch_tick && r.burst_tick == m.burst_tick && r.seed == m.seed);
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
  EXPECT_GT(seen.blended, 10000u);
  EXPECT_GT(seen.jumped, 0u) << "spawns move bodies further than a blend";
  for (const ServerBot& b : c.mirror->bots) EXPECT_FALSE(b.name.empty()) << "every row came by in a minute";
  std::printf("mirror: %u rounds, %zu kill-feed lines, %zu hit marks, %u cloud and %u firework sightings\n",
              seen.rounds_started, seen.deaths.size(), seen.hits.size(), seen.clouds, seen.fireworks);
}

}  // namespace
}  // namespace qm
