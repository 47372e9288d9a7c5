// test labels: threads
// Jungle Village's effects in the game session: read from the map without a
// warning, and the weather in the frame: the storm's rain and
// the wisps along its air currents, winter's snow, a waterfall foot near the
// eye splashing, and a storm picture that differs from the summer one.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/platform.h"
#include "core/weather.h"
#include "presentation/rain.h"
#include "presentation/waterfalls.h"
#include "session/frame_particles.h"
#include "session/game_session.h"
#include "sim/game_world.h"
#include "tests/session_fixture.h"

namespace qm::weather_frame_test {
namespace {

constexpr uint8_t STORM = 1u << WEATHER_WIND;

struct Kinds {
  int rain = 0;
  int snow = 0;
  int wisps = 0;
  int waterfall = 0;
};

class JungleVillageWeather : public test::SessionFixture {
 protected:
  void SetUp() override {
    SessionFixture::SetUp();
    if (!ready()) GTEST_SKIP() << skip_reason();
    ASSERT_TRUE(start(resource_dir() + "maps/jungle_village.map"));
    spawn_ = session_->server.world.starts.at(0);
  }

  // The round's weather as the server sets it.
  void weather(Weather w) {
    session_->server.weather = static_cast<uint8_t>(w);
    set_world_weathers(session_->server.world, static_cast<uint8_t>(1u << w));
  }

  // The frame's particles seen from `eye` looking at `target`.
  Kinds particles(Vec3 eye, Vec3 target, float ticks = 12345.0f) {
    CameraView view;
    view.eye = eye;
    const float dx = target.x - eye.x, dy = target.y - eye.y, dz = target.z - eye.z;
    view.yaw = std::atan2(dy, dx) * 57.29578f;
    view.pitch = -std::atan2(dz, std::sqrt(dx * dx + dy * dy)) * 57.29578f;
    build_smoke_particles(*session_, view, ticks, 1.0f);
    Kinds k;
    const std::vector<SmokeVertex>& v = session_->smoke_vertices;
    for (size_t q = 0; q < v.size() / 6; ++q) {
      const SmokeVertex& a = v[q * 6];
      k.rain += (a.r == 0.72f && a.g == 0.78f) || (a.r == 0.82f && a.g == 0.88f);
      k.snow += (a.r == 0.94f && a.g == 0.96f) || (a.r == 0.97f && a.g == 0.98f);
      k.wisps += a.r == a.g && a.g == a.b && a.param == 1.0f;
      k.waterfall += (a.r == 0.62f && a.g == 0.80f) || (a.r == 0.78f && a.g == 0.89f) || (a.r == 0.86f && a.g == 0.93f);
    }
    return k;
  }

  Vec3 spawn_eye() const { return Vec3{spawn_.origin.x, spawn_.origin.y, spawn_.origin.z + 28.0f}; }
  Vec3 spawn_ahead() const {
    const float yaw = spawn_.angle / 57.29578f;
    return Vec3{spawn_.origin.x + 400.0f * std::cos(yaw), spawn_.origin.y + 400.0f * std::sin(yaw),
                spawn_.origin.z + 28.0f};
  }

  SpawnPoint spawn_;
};

// What the session reads of the map for its effects comes without a line
// left out: the cover over the whole map, both waterfalls' feet at their
// bottoms, and the two spinners sharing their one model.
TEST_F(JungleVillageWeather, TheCoverTheWaterfallFeetAndTheSpinnersComeWithoutWarning) {
  EXPECT_EQ(log_count("QM-REN-70 "), 0);
  EXPECT_EQ(log_count("QM-PROP-28 "), 0);
  const RainCover& cover = session_->rain_cover;
  EXPECT_GT(cover.cols, 90);
  EXPECT_GT(cover.rows, 90);
  const float ground = rain_cover_at(cover, spawn_.origin.x, spawn_.origin.y);
  EXPECT_GT(ground, spawn_.origin.z - 100.0f);
  EXPECT_LE(ground, spawn_.origin.z);
  ASSERT_EQ(session_->waterfall_feet.size(), 2u);
  for (const WaterfallFoot& f : session_->waterfall_feet) {
    EXPECT_EQ(f.min.z, f.max.z);
    EXPECT_LE(std::fmin(f.max.x - f.min.x, f.max.y - f.min.y), 16.0f);
  }
  EXPECT_EQ(session_->spinners.spinners.size(), 2u);
  EXPECT_EQ(session_->spinners.models.size(), 1u);
}

TEST_F(JungleVillageWeather, TheStormRainsAndShowsItsCurrentsAndWinterSnows) {
  weather(WEATHER_WIND);
  const Kinds storm = particles(spawn_eye(), spawn_ahead());
  EXPECT_GT(storm.rain, 10);
  EXPECT_EQ(storm.snow, 0);

  // The wisps: looking along the first current that blows in the storm,
  // from a little before its start.
  const AirCurrent* current = nullptr;
  for (const AirCurrent& c : session_->server.world.solid.air_currents) {
    if (c.weathers & STORM) {
      current = &c;
      break;
    }
  }
  ASSERT_NE(current, nullptr) << "Jungle Village has no current in the storm";
  const Vec3 a = current->points[0];
  const Vec3 b = current->points[1];
  const Vec3 d{b.x - a.x, b.y - a.y, b.z - a.z};
  const float len = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
  const Vec3 before{a.x - d.x / len * 100.0f, a.y - d.y / len * 100.0f, a.z - d.z / len * 100.0f};
  EXPECT_GT(particles(before, b).wisps, 20);

  weather(WEATHER_WINTER);
  const Kinds winter = particles(spawn_eye(), spawn_ahead());
  EXPECT_GT(winter.snow, 10);
  EXPECT_EQ(winter.rain, 0);

  weather(WEATHER_SUMMER);
  const Kinds summer = particles(spawn_eye(), spawn_ahead());
  EXPECT_EQ(summer.rain, 0);
  EXPECT_EQ(summer.snow, 0);
}

TEST_F(JungleVillageWeather, AWaterfallFootNearTheEyeSplashes) {
  const std::vector<WaterfallFoot>& feet = session_->waterfall_feet;
  ASSERT_FALSE(feet.empty());
  const WaterfallFoot& foot = feet[0];
  const Vec3 centre{(foot.min.x + foot.max.x) * 0.5f, (foot.min.y + foot.max.y) * 0.5f, foot.max.z};
  weather(WEATHER_SUMMER);
  int splashes = 0;
  for (float ticks : {1000.0f, 1033.0f, 1071.0f}) {
    splashes += particles(Vec3{centre.x - 150.0f, centre.y, centre.z + 100.0f}, centre, ticks).waterfall;
  }
  EXPECT_GT(splashes, 0);
}

TEST_F(JungleVillageWeather, AStormPictureDiffersFromTheSummerOne) {
  constexpr uint32_t W = 320;
  constexpr uint32_t H = 200;
  view_ = ViewAngles{-20.0f, spawn_.angle};
  weather(WEATHER_SUMMER);
  const std::vector<uint8_t> summer = frame(W, H);
  ASSERT_EQ(summer.size(), W * H * 4u);
  weather(WEATHER_WIND);
  const std::vector<uint8_t> storm = frame(W, H);
  ASSERT_EQ(storm.size(), summer.size());
  int changed = 0;
  for (uint32_t y = 0; y < H; ++y) {
    for (uint32_t x = 0; x < W; ++x) {
      int d = 0;
      for (int c = 0; c < 3; ++c) d += std::abs(test::channel_at(storm, W, x, y, c) - test::channel_at(summer, W, x, y, c));
      changed += d > 12;
    }
  }
  // Rain streaks are thin: looking up from the spawn they change about 140
  // pixels of this picture.
  EXPECT_GT(changed, 50) << "pixels the storm changed";
}

}  // namespace
}  // namespace qm::weather_frame_test
