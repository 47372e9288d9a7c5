// test labels: threads
// A short slice of the frame soak on the Vulkan renderer: bot matches on both
// maps where the player dies and watches the Troll bots through every camera
// mode while the watched eye is held inside foliage, props, walls, bodies,
// smoke, fires and fireworks, by night in a storm and through the weathers.
// Every frame finishes on the GPU well within the deadline and no draw or
// value is left out by the checks before the submit.
#include "tools/frame_soak/frame_soak.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "core/weather.h"
#include "tests/session_fixture.h"

namespace qm::frame_soak_test {
namespace {

class FrameSoakSlice : public test::SessionFixture {};

TEST_F(FrameSoakSlice, EveryCameraWithTheEyeInWhatTheWorldHoldsFinishesEachFrame) {
  if (!ready()) GTEST_SKIP() << skip_reason();
  struct Case {
    const char* what;
    const char* map;
    const char* weather;
    int32_t night;
    uint32_t rounds;  // a weather's round each
    uint32_t scenes;  // per round: its start, a moment alive, then the deaths' scenes
    bool furnished;   // the map has plants, props and fires to put the eye in
  };
  // The weathers come round as summer by day, wind by night, winter by day
  // and a storm by night. A round's six scenes are its start, a moment
  // alive or none, then deaths' scenes enough for each camera mode once.
  // The Jungle Village's rounds together put the eye in every kind of place
  // in turn; the Test map's one round has no plants, props or fires, whose
  // turns go to the next kind.
  const Case cases[] = {
      {"Jungle Village through the weathers, day and night", "jungle_village", "cycle", -1, 4, 6, true},
      {"the Test map, a storm by night", "test", "rain", 1, 1, 6, false},
  };
  for (const Case& c : cases) {
    FrameSoakOptions o;
    o.map_path = resource_dir() + "maps/" + c.map + ".map";
    o.seed = 5;
    // Each scene's few frames: the first may still show the camera before
    // the switch it asked for.
    o.frames_per_scene = 3;
    o.scenes_per_weather = c.scenes;
    o.frames = uint64_t{c.rounds} * c.scenes * o.frames_per_scene;
    // Built on a thread for seconds under a sanitizer, the bots' navigation
    // took a fifth of the slice's time and changed its frames with the
    // machine's speed; the bots need none to be watched and poked.
    o.hold_navigation = true;
    o.weather = c.weather;
    o.night = c.night;
    o.width = 160;
    o.height = 90;
    // Far beyond any finished frame on a loaded machine under a sanitizer;
    // the frames that never finish run for minutes.
    o.stuck_seconds = 30.0;
    clear_log();
    FrameSoakResult r;
    std::string err;
    ASSERT_TRUE(frame_soak_run(renderer(), o, &r, &err)) << c.what << ": " << err;
    if (r.stuck) {
      std::string text;
      for (const std::string& line : r.stuck_lines) text += line + "\n";
      ADD_FAILURE() << c.what << ": waited for a frame's fence for 30 s:\n" << text;
      // The device still holds the frame: tearing the suite down would wait for it.
      std::fflush(stdout);
      std::_Exit(1);
    }
    EXPECT_EQ(r.frames, o.frames) << c.what;
    EXPECT_GE(r.deaths, 1u) << c.what;
    const char* modes[] = {"the free orbit", "its eyes", "behind it", "its own choice"};
    for (int w = 0; w < 4; ++w) {
      if (r.weather_frames[w] == 0) continue;
      for (int m = 0; m < 4; ++m) {
        EXPECT_GT(r.weather_mode_frames[w][m], 0u)
            << c.what << ": in " << weather_name(static_cast<Weather>(w)) << ", spectating through " << modes[m];
      }
    }
    for (int p = SOAK_POKE_FOLIAGE; p < SOAK_POKES; ++p) {
      const bool needs_furnishing = p == SOAK_POKE_FOLIAGE || p == SOAK_POKE_PROP || p == SOAK_POKE_FIRE;
      if (needs_furnishing && !c.furnished) continue;
      EXPECT_GT(r.poke_frames[p], 0u) << c.what << ": an eye in " << frame_soak_poke_name(static_cast<FrameSoakPoke>(p));
    }
    if (c.furnished) {
      EXPECT_GT(r.eye_in_foliage_frames, 0u) << c.what << ": a spectating eye inside a plant";
    }
    if (c.night == 1) {
      EXPECT_EQ(r.night_frames, r.frames) << c.what;
      EXPECT_GT(r.weather_frames[3], 0u) << c.what << ": rain";
    } else {
      EXPECT_GT(r.night_frames, 0u) << c.what;
      EXPECT_LT(r.night_frames, r.frames) << c.what;
      for (int w = 0; w < 4; ++w) EXPECT_GT(r.weather_frames[w], 0u) << c.what << ": weather " << w;
    }
    for (const std::string& line : log_lines()) {
      EXPECT_NE(line.rfind("QM-REN-3", 0), 0u) << c.what << ": a check before the submit left something out: "
                                               << line;
    }
  }
}

}  // namespace
}  // namespace qm::frame_soak_test
