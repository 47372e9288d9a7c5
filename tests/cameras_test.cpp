// The cameras over the collision world of an authored room: a wall on the
// west (its face at x = -64), a low ceiling over the east end (underside at
// z = 96 over x 200..456, y -128..128), a pillar from (-300, -300) to
// (-236, -236) and open floor elsewhere.
#include "session/cameras.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>

#include "sim/game_world.h"
#include "sim/map_file.h"
#include "tests/test_paths.h"

namespace qm::cameras_test {
namespace {

constexpr float R = 4.0f;         // the camera box's half-size in these tests
constexpr float SHORT = 1.0f / 32;  // traces stop this far before a surface
constexpr float TICK = 0.01f;
const Vec3 OPEN_EYE{100, 300, 64};  // nothing within 110 units round it but the floor

const CollisionWorld& room() {
  static const GameWorld world = [] {
    std::ifstream in(test_source_dir() + "/tests/maps/camera_room.map", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    MapFile map;
    std::string err;
    EXPECT_TRUE(parse_map(text.str(), &map, &err)) << err;
    GameWorld w;
    EXPECT_TRUE(build_game_world(map, &w, &err)) << err;
    return w;
  }();
  return world.solid;
}

float length(Vec3 v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

TEST(Cameras, ThirdPersonRadius) {
  struct Case {
    float fov, aspect, near_plane, radius;
  };
  const Case cases[] = {
      {90, 4.0f / 3, 4, 7.4031f},  // t = 0.75: sqrt(1 + 0.5625 + 1) x 4 + 1
      {170, 16.0f / 9, 4, 15},     // very wide: capped
      {90, 4.0f / 3, 0, 4},        // no near plane: the floor of 4
      {1, 1, 4, 5.0f},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(third_person_radius(c.fov, c.aspect, c.near_plane), c.radius, 1e-3f) << c.fov << " " << c.near_plane;
  }
  EXPECT_EQ(third_person_radius(std::nanf(""), 1, 4), 4.0f);
}

TEST(Cameras, FirstPersonLift) {
  struct Case {
    float eye, hull, wanted, lift;
  };
  const Case cases[] = {
      {53, 72, 10, 10},  // standing: 13 units of room
      {60, 72, 10, 6},   // room for only 6
      {70, 72, 10, 0},   // already closer than 6 to the top
      {53, 72, -5, 0},
  };
  for (const Case& c : cases) EXPECT_FLOAT_EQ(first_person_lift(c.eye, c.hull, c.wanted), c.lift) << c.eye;

  MoveState stand;
  MoveState duck;
  duck.hull = HULL_DUCK;
  duck.view_height = 12;
  EXPECT_FLOAT_EQ(hull_half_between(duck, stand, 0.25f), 22.5f);
  EXPECT_FLOAT_EQ(first_person_lift_between(stand, stand, 0.5f, 10, 17, 12), 10.0f);
  EXPECT_FLOAT_EQ(first_person_lift_between(duck, duck, 0.5f, 10, 17, 12), 0.0f);
  // Halfway up: eye 41.5 of a 54 hull, the ramp at 0.5 wants 5 and has room for 6.5.
  EXPECT_FLOAT_EQ(first_person_lift_between(duck, stand, 0.5f, 10, 17, 12), 5.0f);
  // Odd view heights that leave no ramp lift fully.
  EXPECT_FLOAT_EQ(first_person_lift_between(stand, stand, 0.5f, 10, 0, 20), 10.0f);
}

TEST(Cameras, ThirdPersonSitsBehindThePivot) {
  ThirdPersonCamera cam;
  const ThirdPersonSettings settings;
  third_person_snap(cam, settings.distance, OPEN_EYE.z);
  const Vec3 at = third_person_place(cam, room(), OPEN_EYE, ViewAngles{0, 0}, settings, R, TICK);
  EXPECT_NEAR(at.x, OPEN_EYE.x - 64, 1e-3f);
  EXPECT_NEAR(at.y, OPEN_EYE.y, 1e-3f);
  EXPECT_NEAR(at.z, OPEN_EYE.z + 16, 1e-3f);
  EXPECT_FLOAT_EQ(cam.distance, 64.0f);
  EXPECT_TRUE(cam.valid);
}

TEST(Cameras, ThirdPersonLagsAfterAFastRise) {
  ThirdPersonCamera cam;
  const ThirdPersonSettings settings;
  third_person_snap(cam, settings.distance, OPEN_EYE.z);
  Vec3 eye = OPEN_EYE;
  eye.z += 10;  // 1000 units/s for one 10 ms frame
  Vec3 at = third_person_place(cam, room(), eye, ViewAngles{0, 0}, settings, R, TICK);
  EXPECT_NEAR(cam.lag, 6.0f, 1e-4f);
  EXPECT_NEAR(at.z, eye.z - 6 + 16, 1e-3f);

  // Holding still, the lag melts away with the ease.
  at = third_person_place(cam, room(), eye, ViewAngles{0, 0}, settings, R, TICK);
  EXPECT_NEAR(cam.lag, 6.0f * std::exp(-TICK / settings.ease), 1e-4f);
  for (int i = 0; i < 200; ++i) third_person_place(cam, room(), eye, ViewAngles{0, 0}, settings, R, TICK);
  EXPECT_LT(cam.lag, 1e-3f);

  // A rise within 400 units/s adds nothing; a huge one stops at 18.
  eye.z += 4;
  third_person_place(cam, room(), eye, ViewAngles{0, 0}, settings, R, TICK);
  EXPECT_LT(cam.lag, 1e-3f);
  eye.z += 100;
  third_person_place(cam, room(), eye, ViewAngles{0, 0}, settings, R, TICK);
  EXPECT_FLOAT_EQ(cam.lag, 18.0f);
  // Dropping back eats the lag.
  eye.z -= 10;
  third_person_place(cam, room(), eye, ViewAngles{0, 0}, settings, R, TICK);
  EXPECT_FLOAT_EQ(cam.lag, 8.0f);

  // Frames without time, and cameras without a previous frame, never lag.
  eye.z += 50;
  third_person_place(cam, room(), eye, ViewAngles{0, 0}, settings, R, 0);
  EXPECT_EQ(cam.lag, 0.0f);
  ThirdPersonCamera fresh;
  fresh.lag = 5;
  third_person_place(fresh, room(), eye, ViewAngles{0, 0}, settings, R, TICK);
  EXPECT_EQ(fresh.lag, 0.0f);
}

TEST(Cameras, WallPushesInAtOnceAndTheBoomEasesBack) {
  ThirdPersonCamera cam;
  const ThirdPersonSettings settings;
  third_person_snap(cam, settings.distance, 64);
  // The box stops 30 units behind the pivot: touching the wall at x = -64.
  const Vec3 by_wall{-64 + 30 + R + SHORT, 0, 64};
  const Vec3 at = third_person_place(cam, room(), by_wall, ViewAngles{0, 0}, settings, R, TICK);
  EXPECT_NEAR(cam.distance, 29.0f, 1e-3f);
  EXPECT_NEAR(at.x, by_wall.x - 29, 1e-3f);

  // In the open again: back out toward 64 over about the ease, never past it.
  float last = cam.distance;
  float after_ease = 0;
  for (int i = 1; i <= 100; ++i) {
    third_person_place(cam, room(), Vec3{OPEN_EYE.x, OPEN_EYE.y, 64}, ViewAngles{0, 0}, settings, R, TICK);
    EXPECT_GE(cam.distance, last);
    EXPECT_LE(cam.distance, 64.0f);
    last = cam.distance;
    if (i == 15) after_ease = cam.distance;
  }
  EXPECT_NEAR(after_ease, 64 - 35 * std::exp(-1.0f), 0.05f);
  EXPECT_NEAR(cam.distance, 64.0f, 0.1f);

  // Without an ease the boom springs straight back.
  ThirdPersonSettings snappy = settings;
  snappy.ease = 0;
  third_person_place(cam, room(), by_wall, ViewAngles{0, 0}, snappy, R, TICK);
  EXPECT_NEAR(cam.distance, 29.0f, 1e-3f);
  third_person_place(cam, room(), OPEN_EYE, ViewAngles{0, 0}, snappy, R, TICK);
  EXPECT_FLOAT_EQ(cam.distance, 64.0f);
}

TEST(Cameras, LowCeilingHoldsThePivotDown) {
  ThirdPersonCamera cam;
  const ThirdPersonSettings settings;
  third_person_snap(cam, settings.distance, 80);
  const Vec3 at = third_person_place(cam, room(), Vec3{328, 0, 80}, ViewAngles{0, 0}, settings, R, TICK);
  EXPECT_NEAR(at.z, 96 - R - SHORT, 1e-3f);
  EXPECT_NEAR(at.x, 328 - 64, 1e-3f);
}

TEST(Cameras, EyeInsideASolid) {
  ThirdPersonCamera cam;
  const ThirdPersonSettings settings;
  third_person_snap(cam, settings.distance, 64);
  const Vec3 inside{-268, -268, 64};
  const Vec3 at = third_person_place(cam, room(), inside, ViewAngles{0, 45}, settings, R, TICK);
  EXPECT_EQ(at.x, inside.x);
  EXPECT_EQ(at.y, inside.y);
  EXPECT_EQ(at.z, inside.z);
  EXPECT_FALSE(cam.valid);
  EXPECT_EQ(cam.distance, 0.0f);

  // The next placement grows from nothing.
  third_person_place(cam, room(), OPEN_EYE, ViewAngles{0, 0}, settings, R, TICK);
  EXPECT_NEAR(cam.distance, 64 * (1 - std::exp(-TICK / settings.ease)), 1e-3f);
  EXPECT_TRUE(cam.valid);
}

// A dead player lying at (100, 300, 20) whose eyes were at 53.
struct DeathScene {
  Vec3 body{100, 300, 20};
  CameraPose at_death{{100, 300, 53}, 10, -170};
  ViewAngles view{10, 170};
};

TEST(Cameras, DeathCamGlidesOutTheShortWay) {
  const DeathScene s;
  DeathCamSettings instant;
  instant.ease = 0;
  DeathCamSettings glide;  // 0.8 s
  DeathCam a;
  DeathCam b;
  death_cam_start(a, s.at_death, s.view);
  death_cam_start(b, s.at_death, s.view);
  EXPECT_TRUE(a.active);

  // Without an ease the camera is on its orbit from the first frame.
  const CameraPose orbit = death_cam_update(a, room(), s.body, s.view, instant, R, 0.4f);
  const CameraPose half = death_cam_update(b, room(), s.body, s.view, glide, R, 0.4f);
  EXPECT_FLOAT_EQ(orbit.pitch, 40.0f);
  EXPECT_FLOAT_EQ(orbit.yaw, -190.0f);  // 170 reached through 180

  // 0.4 s of 0.8: smoothstep weight 0.5.
  EXPECT_FLOAT_EQ(half.pitch, 25.0f);
  EXPECT_FLOAT_EQ(half.yaw, -180.0f);
  EXPECT_NEAR(half.position.x, (s.at_death.position.x + orbit.position.x) / 2, 1e-3f);
  EXPECT_NEAR(half.position.y, (s.at_death.position.y + orbit.position.y) / 2, 1e-3f);
  EXPECT_NEAR(half.position.z, (s.at_death.position.z + orbit.position.z) / 2, 1e-3f);

  // Every step of the glide stays on the 180 side.
  DeathCam c;
  death_cam_start(c, s.at_death, s.view);
  for (int i = 0; i < 100; ++i) {
    const CameraPose p = death_cam_update(c, room(), s.body, s.view, glide, R, TICK);
    EXPECT_LE(p.yaw, -170.0f);
    EXPECT_GE(p.yaw, -190.0f);
  }
}

TEST(Cameras, DeathCamOrbitPitchFollowsTheMouse) {
  const DeathScene s;
  DeathCamSettings settings;
  settings.ease = 0;
  struct Case {
    float view_pitch, orbit_pitch;
  };
  const Case cases[] = {{10, 40}, {30, 60}, {80, 89}, {-60, 5}};
  for (const Case& c : cases) {
    DeathCam cam;
    death_cam_start(cam, s.at_death, s.view);
    const CameraPose p = death_cam_update(cam, room(), s.body, ViewAngles{c.view_pitch, 170}, settings, R, TICK);
    EXPECT_FLOAT_EQ(p.pitch, c.orbit_pitch) << c.view_pitch;
  }
}

TEST(Cameras, DeathCamGlideStopsAtWalls) {
  // Died looking through the west wall from its far side; the body is near.
  DeathCam cam;
  death_cam_start(cam, CameraPose{{-100, 0, 53}, 0, 0}, ViewAngles{0, 0});
  const CameraPose p = death_cam_update(cam, room(), Vec3{-40, 0, 20}, ViewAngles{0, 0}, DeathCamSettings{}, R, TICK);
  EXPECT_GT(p.position.x, -64 + R - 0.1f);
}

TEST(Cameras, DeathCamRetargetFinishesTheGlide) {
  const DeathScene s;
  const DeathCamSettings settings;
  DeathCam cam;
  death_cam_start(cam, s.at_death, s.view);
  death_cam_update(cam, room(), s.body, s.view, settings, R, TICK);
  death_cam_retarget(cam, s.body, settings);
  EXPECT_FLOAT_EQ(cam.elapsed, settings.ease);
  EXPECT_FLOAT_EQ(cam.orbit.distance, 110.0f);
  const CameraPose p = death_cam_update(cam, room(), s.body, s.view, settings, R, 0);
  EXPECT_FLOAT_EQ(p.pitch, 40.0f);
  // Full boom from a pivot 24 over the body, 40 degrees down.
  EXPECT_NEAR(p.position.z, s.body.z + 24 + 110 * std::sin(40 * 3.14159265f / 180), 1e-2f);
  EXPECT_FLOAT_EQ(cam.orbit.distance, 110.0f);
}

TEST(Cameras, SpectatorModes) {
  const std::pair<SpecMode, SpecMode> next[] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {7, 0}, {-1, 0}, {-6, 3}};
  for (auto [mode, want] : next) EXPECT_EQ(spec_mode_next(mode), want) << mode;

  EXPECT_EQ(spec_mode_resolve(3, true), 2);
  EXPECT_EQ(spec_mode_resolve(3, false), 1);
  for (SpecMode m : {0, 1, 2}) {
    EXPECT_EQ(spec_mode_resolve(m, true), m);
    EXPECT_EQ(spec_mode_resolve(m, false), m);
  }

  const std::pair<SpecMode, const char*> names[] = {
      {0, "Free look"}, {1, "First person"}, {2, "Third person"}, {3, "Their camera"}, {7, "Free look"}, {-1, "Free look"}};
  for (auto [mode, name] : names) EXPECT_STREQ(spec_mode_name(mode), name) << mode;

  for (int bits = 0; bits < 16; ++bits) {
    const bool a = bits & 1, b = bits & 2, c = bits & 4, d = bits & 8;
    const bool want = a && ((b && c) || d);
    EXPECT_EQ(spec_cameras_in_use(a, b, c, d), want) << bits;
  }
}

TEST(Cameras, RespawnFade) {
  struct Case {
    float to_respawn, since, fade, alpha;
  };
  const Case cases[] = {
      {0.1f, 5, 0.25f, 0.6f},   // fading out before the respawn
      {-1, 0.3f, 0.25f, 0},     // long after it
      {-1, 0.125f, 0.25f, 0.5f},  // fading back in
      {-1, 0, 0.25f, 1},        // the moment of it
      {0, 5, 0.25f, 1},         // due now
      {0.1f, 0, 0, 0},          // a cut never darkens
      {-1, 0, 0, 0},
      {0.1f, 0, -1, 0},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(respawn_fade(c.to_respawn, c.since, c.fade), c.alpha, 1e-6f) << c.to_respawn << " " << c.since;
  }
}

TEST(Cameras, FreeCamFliesAtTheSetSpeed) {
  struct Case {
    const char* what;
    FreeCamKeys keys;
    ViewAngles view;
    float fast;
    Vec3 velocity;  // after one step with no smoothing
  };
  const float c45 = std::sqrt(0.5f) * 400;
  const Case cases[] = {
      {"forward and right: not 1.41 times", {true, false, false, true}, {0, 45}, 3, {400, 0, 0}},
      {"fast factor 1 keeps the speed", {true, false, false, false, false, false, true}, {0, 0}, 1, {400, 0, 0}},
      {"fast factor 3", {true, false, false, false, false, false, true}, {0, 0}, 3, {1200, 0, 0}},
      {"up is world-vertical", {false, false, false, false, true}, {45, 0}, 3, {0, 0, 400}},
      {"forward follows the pitch", {true}, {45, 0}, 3, {c45, 0, -c45}},
      {"strafing stays level", {false, false, true}, {80, 90}, 3, {-400, 0, 0}},
      {"opposite keys cancel", {true, true, true, true, true, true}, {0, 0}, 3, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    FreeCam cam;
    FreeCamSettings settings;
    settings.smooth = 0;
    settings.fast_factor = c.fast;
    free_cam_step(cam, c.keys, c.view, settings, TICK);
    EXPECT_NEAR(length(cam.velocity), length(c.velocity), 1e-2f) << c.what;
    EXPECT_NEAR(cam.velocity.x, c.velocity.x, 1e-2f) << c.what;
    EXPECT_NEAR(cam.velocity.y, c.velocity.y, 1e-2f) << c.what;
    EXPECT_NEAR(cam.velocity.z, c.velocity.z, 1e-2f) << c.what;
    EXPECT_NEAR(cam.position.x, c.velocity.x * TICK, 1e-3f) << c.what;
    EXPECT_NEAR(cam.position.z, c.velocity.z * TICK, 1e-3f) << c.what;
  }
}

TEST(Cameras, FreeCamSmoothing) {
  FreeCam cam;
  cam.velocity = Vec3{100, 0, 0};
  FreeCamSettings settings;  // smooth 0.25
  free_cam_step(cam, FreeCamKeys{}, ViewAngles{}, settings, 0.25f);
  EXPECT_NEAR(cam.velocity.x, 100 * std::exp(-1.0f), 1e-3f);
  EXPECT_NEAR(cam.position.x, 0.25f * 100 * std::exp(-1.0f), 1e-3f);

  // No time, no step.
  const FreeCam before = cam;
  FreeCamKeys forward;
  forward.forward = true;
  free_cam_step(cam, forward, ViewAngles{}, settings, 0);
  free_cam_step(cam, forward, ViewAngles{}, settings, -1);
  EXPECT_EQ(cam.velocity.x, before.velocity.x);
  EXPECT_EQ(cam.position.x, before.position.x);

  // A negative speed stands still.
  settings.speed = -50;
  settings.smooth = 0;
  free_cam_step(cam, forward, ViewAngles{}, settings, TICK);
  EXPECT_EQ(length(cam.velocity), 0.0f);
}

}  // namespace
}  // namespace qm::cameras_test
