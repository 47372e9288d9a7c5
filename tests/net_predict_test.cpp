// Clock, interpolation and prediction: a headless client plays the course map
// against the tests' game server in lockstep, on a clean link (the prediction
// must match the server bit for bit) and through the lossy relay (corrections
// only where the server went without a command); the clock and the render
// tick's rules as tables.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/angles.h"
#include "core/cvar.h"
#include "net/net_mirror.h"
#include "net/net_predict.h"
#include "net/server_payload.h"
#include "server/local_server.h"
#include "server/remote_players.h"
#include "tests/headless_client.h"
#include "tests/test_paths.h"

namespace qm::net_predict_test {
namespace {

std::string map_text(const char* name) {
  std::ifstream in(test_source_dir() + "/tests/maps/" + name + ".map", std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

constexpr Vec3 LADDER_FOOT{-384.0f, 332.0f, 36.0f};
constexpr Vec3 POOL_MIDDLE{550.0f, -150.0f, -60.0f};
constexpr Vec3 TELEPORT_PAD{-600.0f, -600.0f, 36.0f};

MoveInput toward(const LocalServer& m, Vec3 target, uint16_t extra = 0, float pitch = 0.0f) {
  const Vec3 at = m.player_move.origin;
  const float yaw = std::atan2(target.y - at.y, target.x - at.x) * 57.2957795f;
  MoveInput in;
  in.buttons = static_cast<uint16_t>(IN_FORWARD | extra);
  in.key_quarters = {4, 0, 0, 0};
  in.yaw = quantize_angle(yaw);
  in.pitch = quantize_angle(pitch);
  return in;
}

float flat_distance(Vec3 a, Vec3 b) { return std::hypot(a.x - b.x, a.y - b.y); }

// The course: run with jumps, duck-walk, climb the ladder, come off it, then
// run into the deep pool and swim. What the player did is counted.
struct Course {
  int phase = 0;
  int phase_ticks = 0;
  int jumps = 0;
  bool ducked = false;
  bool laddered = false;
  bool swam = false;

  MoveInput next(const LocalServer& m, uint32_t tick) {
    const MoveState& s = m.player_move;
    ducked = ducked || s.ducked != 0;
    laddered = laddered || s.move_type == MOVE_TYPE_LADDER;
    swam = swam || s.water_level >= 2;
    phase_ticks += 1;
    switch (phase) {
      case 0: {  // to the ladder, jumping, then ducking
        if (flat_distance(s.origin, LADDER_FOOT) < 24.0f || phase_ticks > 1200) {
          phase = 1;
          phase_ticks = 0;
        }
        uint16_t extra = 0;
        if (phase_ticks < 400 && tick % 50 == 0) extra = IN_JUMP;
        if (phase_ticks >= 400 && phase_ticks < 520) extra = IN_DUCK;
        return toward(m, LADDER_FOOT, extra);
      }
      case 1: {  // up the ladder
        if (phase_ticks > 150) {
          phase = 2;
          phase_ticks = 0;
        }
        MoveInput in = toward(m, Vec3{-460.0f, 332.0f, 0.0f}, 0, -60.0f);
        return in;
      }
      case 2: {  // off it backwards, then on to the pool
        if (phase_ticks < 60) {
          MoveInput in = toward(m, Vec3{-460.0f, 332.0f, 0.0f});
          in.buttons = IN_BACK;
          in.key_quarters = {0, 4, 0, 0};
          return in;
        }
        const uint16_t extra = s.water_level >= 2 && tick % 40 < 10 ? IN_JUMP : 0;
        return toward(m, POOL_MIDDLE, extra, 20.0f);
      }
      default:
        return MoveInput{};
    }
  }
};

TEST(NetPredict, OnACleanLinkThePredictionMatchesTheServerBitForBit) {
  HeadlessClient c;
  ASSERT_TRUE(c.start(map_text("net_course"), "net_course", false, "")) << c.error;
  ASSERT_TRUE(c.connect());
  Course course;
  uint32_t compared = 0;
  for (int i = 0; i < 3000; ++i) {
    c.step(course.next(*c.mirror, c.tick + 1));
    for (int32_t e = 0; e < c.result.events.count; ++e) {
      course.jumps += c.result.events.events[static_cast<size_t>(e)].kind == MOVE_EVENT_JUMP ? 1 : 0;
    }
    ASSERT_EQ(c.play->corrections, 0u) << "tick " << c.tick << ", off by " << c.play->last_correction;
    // The server has now run the command predicted in this tick.
    const ServerBot* me = c.me();
    ASSERT_NE(me, nullptr);
    if (c.play->primed && me->vitals.dead == 0) {
      const MoveState& predicted = c.mirror->player_move;
      const MoveState& served = me->move;
      ASSERT_EQ(move_state_hash(predicted), move_state_hash(served)) << "tick " << c.tick;
      compared += 1;
    }
    ASSERT_TRUE(c.mirror->bots.empty()) << "nobody else plays";
  }
  EXPECT_GT(compared, 2900u);
  EXPECT_GT(course.jumps, 3);
  EXPECT_TRUE(course.ducked);
  EXPECT_TRUE(course.laddered);
  EXPECT_TRUE(course.swam);
  const TestServerClient* served = test_server_client(*c.host, c.me()->id);
  ASSERT_NE(served, nullptr);
  EXPECT_EQ(served->late_commands, 0u);
}

TEST(NetPredict, ThroughTheRelayCorrectionsComeOnlyAfterTicksTheServerWentWithoutACommand) {
  HeadlessClient c;
  ASSERT_TRUE(c.start(map_text("net_course"), "net_course", true, "")) << c.error;
  ASSERT_TRUE(c.connect());
  Course course;
  struct Window {
    uint32_t after = 0;  // the snapshot before
    uint32_t upto = 0;   // the snapshot that corrected
  };
  std::vector<Window> corrected;
  uint32_t applied = 0;  // the snapshot the last reconcile started from
  uint32_t corrections = 0;
  for (int i = 0; i < 3000; ++i) {
    // The tick takes the snapshot that is latest now, when it is fresh.
    const bool fresh = c.play->client.fresh_snapshot;
    const uint32_t taking = c.play->client.latest.server_tick;
    c.step(course.next(*c.mirror, c.tick + 1));
    if (c.play->corrections != corrections) {
      corrected.push_back({applied, taking});
      corrections = c.play->corrections;
    }
    if (fresh) applied = taking;
  }
  const TestServerClient* served = test_server_client(*c.host, c.me()->id);
  ASSERT_NE(served, nullptr);
  EXPECT_GT(c.relay.up.dropped + c.relay.down.dropped, 0u);
  EXPECT_GT(c.relay.up.reordered, 0u);
  EXPECT_FALSE(corrected.empty()) << "a link this bad costs the prediction something";
  for (const Window& w : corrected) {
    // A miss while the server ran tick k shows first in the snapshot of k + 1.
    bool explained = false;
    for (uint32_t k : served->missed_ticks) explained = explained || (k + 1 > w.after && k + 1 <= w.upto);
    EXPECT_TRUE(explained) << "a correction at the snapshot of tick " << w.upto << " after " << w.after;
  }
}

TEST(NetPredict, ATeleportAndARespawnSnapTheViewWithoutACorrection) {
  HeadlessClient c;
  ASSERT_TRUE(c.start(map_text("net_course"), "net_course", false, "")) << c.error;
  ASSERT_TRUE(c.connect());
  bool first_snap = false;
  for (int i = 0; i < 50; ++i) {
    c.step(MoveInput{});
    first_snap = first_snap || c.result.view_reset != 0;
  }
  EXPECT_TRUE(first_snap) << "the first snapshot places the view";

  const uint8_t serial = c.play->last_place_serial;
  bool teleported = false;
  for (int i = 0; i < 1500 && !teleported; ++i) {
    c.step(toward(*c.mirror, TELEPORT_PAD));
    if (c.result.view_reset != 0) {
      teleported = true;
      EXPECT_FLOAT_EQ(c.result.view_yaw, 90.0f) << "the destination's angle";
      EXPECT_NE(c.play->last_place_serial, serial);
      EXPECT_LT(flat_distance(c.mirror->player_move.origin, Vec3{-200.0f, -800.0f, 36.0f}), 48.0f);
    }
  }
  ASSERT_TRUE(teleported);
  EXPECT_EQ(c.play->corrections, 0u) << "a placement snaps; it is no correction";
  EXPECT_EQ(net_play_correction(*c.play), (std::array<float, 3>{0.0f, 0.0f, 0.0f}));

  // In free play the kill command puts the player back on a spawn.
  const uint8_t before_kill = c.play->last_place_serial;
  c.mirror->action_hook(c.mirror->action_hook_context, ONLINE_ACTION_KILL, 0);
  bool respawned = false;
  for (int i = 0; i < 20 && !respawned; ++i) {
    c.step(MoveInput{});
    respawned = c.result.view_reset != 0;
  }
  EXPECT_TRUE(respawned);
  EXPECT_NE(c.play->last_place_serial, before_kill);
  EXPECT_EQ(c.play->corrections, 0u);
}

// A NetPlay with one snapshot frame per given server tick, the newest last.
void fill_history(NetPlay& play, std::initializer_list<uint32_t> ticks) {
  for (uint32_t t : ticks) {
    play.history_newest = (play.history_newest + 1) % NET_PLAY_HISTORY;
    play.history[static_cast<size_t>(play.history_newest)].server_tick = t;
    play.history_count = std::min(play.history_count + 1, NET_PLAY_HISTORY);
  }
}

TEST(NetPredict, TheClockFollowsTheEarliestArrivalsAndHoldsTheLargestLateness) {
  struct Case {
    const char* what;
    std::vector<int32_t> samples;
    double offset;
    double jitter;
  };
  const Case cases[] = {
      {"the first sample sets the offset", {40}, 40.0, 0.0},
      {"5 below raises the jitter", {40, 35}, 40.0, 5.0},
      {"an earlier arrival raises the offset only", {40, 35, 43}, 43.0, 5.0},
      {"11 above restarts", {40, 35, 51}, 51.0, 0.0},
      {"10 above is still taken", {40, 35, 50}, 50.0, 5.0},
      {"50 below is lateness", {40, -10}, 40.0, 50.0},
      {"51 below restarts", {40, -11}, -11.0, 0.0},
  };
  for (const Case& k : cases) {
    auto play = std::make_unique<NetPlay>();
    for (int32_t s : k.samples) net_play_clock_sample(*play, s);
    EXPECT_TRUE(play->clock_synced) << k.what;
    EXPECT_DOUBLE_EQ(play->clock_offset, k.offset) << k.what;
    EXPECT_DOUBLE_EQ(play->jitter, k.jitter) << k.what;
  }
}

TEST(NetPredict, TheRenderTickTrailsByTheRatioAndCatchesUpAtMostATenthFaster) {
  CommandSystem commands;
  command_system_init(commands);
  register_client_cvars(commands);
  LocalServer server;
  std::string err;
  ASSERT_TRUE(local_server_start(server, commands, map_text("net_course"), &err)) << err;

  auto play = std::make_unique<NetPlay>();
  fill_history(*play, {99, 100});
  net_play_clock_sample(*play, 100);
  net_play_render_tick(*play, server, 50);
  EXPECT_DOUBLE_EQ(play->render_tick, 100.0 - 0.002 + 50.0 - 2.0) << "offset + command tick - 1 x 2";

  // A render tick 3 behind its target moves by 1.1; 11 behind jumps to it.
  play->render_tick -= 3.0;
  const double before = play->render_tick;
  net_play_render_tick(*play, server, 50);
  EXPECT_NEAR(play->render_tick - before, 1.1, 1e-9);
  play->render_tick -= 11.0;
  net_play_render_tick(*play, server, 50);
  EXPECT_DOUBLE_EQ(play->render_tick, play->clock_offset + 50.0 - 2.0);

  // cl_interp_ratio below 1 acts as 1; jitter widens the delay unless the buffer is off.
  ASSERT_EQ(cvar_set(commands.cvars, "cl_interp_ratio", "1", {}), CVAR_SET_OK);
  play->jitter = 4.0;
  play->render_valid = false;
  net_play_render_tick(*play, server, 50);
  EXPECT_DOUBLE_EQ(play->render_tick, play->clock_offset + 50.0 - 1.0 - (4.0 - 0.002));
  ASSERT_EQ(cvar_set(commands.cvars, "cl_interp_jitter_buffer", "0", {}), CVAR_SET_OK);
  play->render_valid = false;
  net_play_render_tick(*play, server, 50);
  EXPECT_DOUBLE_EQ(play->render_tick, play->clock_offset + 50.0 - 1.0);
  local_server_stop(server);
}

TEST(NetPredict, ThePairAroundTheRenderTickAndItsFraction) {
  struct Case {
    const char* what;
    double render;
    uint32_t from;
    int32_t to;  // -1 none
    double alpha;
  };
  // Snapshots at 100, 102, 104 and 110.
  const Case cases[] = {
      {"between two", 103.0, 102, 104, 0.5},
      {"on an older one", 102.0, 102, 104, 0.0},
      {"between the last two", 107.0, 104, 110, 0.5},
      {"at the newest", 110.0, 104, 110, 1.0},
      {"past it by less than an interval", 113.0, 104, 110, 1.5},
      {"extrapolation ends after one interval", 130.0, 104, 110, 2.0},
      {"before the history", 90.0, 100, -1, 0.0},
  };
  for (const Case& k : cases) {
    auto play = std::make_unique<NetPlay>();
    fill_history(*play, {100, 102, 104, 110});
    play->render_tick = k.render;
    const ShownPair pair = net_play_shown_pair(*play);
    ASSERT_NE(pair.from, nullptr) << k.what;
    EXPECT_EQ(pair.from->server_tick, k.from) << k.what;
    if (k.to < 0) {
      EXPECT_EQ(pair.to, nullptr) << k.what;
    } else {
      ASSERT_NE(pair.to, nullptr) << k.what;
      EXPECT_EQ(pair.to->server_tick, static_cast<uint32_t>(k.to)) << k.what;
    }
    EXPECT_DOUBLE_EQ(pair.alpha, k.alpha) << k.what;
  }
}

TEST(NetPredict, CorrectionsFadeAtTheSmoothTimeAndLongOnesAreDropped) {
  CommandSystem commands;
  command_system_init(commands);
  register_client_cvars(commands);
  LocalServer server;
  auto play = std::make_unique<NetPlay>();
  play->correction = {10.0f, 0.0f, -5.0f};
  net_play_decay_correction(*play, server);
  EXPECT_FLOAT_EQ(play->correction[0], 9.0f) << "without the cvar: 0.1 s, 90 % kept";
  EXPECT_FLOAT_EQ(play->correction[2], -4.5f);

  // Reconcile: the mirror's position is the old prediction; a snapshot
  // 63 units away is smoothed, one 64 units away is dropped, and a new
  // place_serial snaps.
  struct Case {
    float off;
    uint8_t serial;
    float kept;
    uint32_t counted;
  };
  const Case cases[] = {{63.0f, 0, 63.0f, 1}, {64.0f, 0, 0.0f, 1}, {30.0f, 1, 0.0f, 0}};
  for (const Case& k : cases) {
    auto p = std::make_unique<NetPlay>();
    p->primed = true;
    Snapshot snap;
    snap.place_serial = k.serial;
    snap.alive = false;  // no replay: the state is the server's as it is
    snap.move.origin = Vec3{100.0f, 0.0f, 0.0f};
    server.player_move.origin = Vec3{100.0f + k.off, 0.0f, 0.0f};
    net_play_reconcile(*p, server, snap, 10);
    EXPECT_EQ(p->corrections, k.counted) << k.off;
    if (k.serial == 0) {
      EXPECT_FLOAT_EQ(p->correction[0], k.kept) << k.off;
    }
    EXPECT_FLOAT_EQ(server.player_move.origin.x, 100.0f);
  }
}

}  // namespace
}  // namespace qm::net_predict_test
