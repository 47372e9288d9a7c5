// Character poses: the palette of a 64-joint body with the head look and a
// pelvis drop, once per body and frame (goal: 8 us or less on one core), and
// the left-handed companions of a 64-joint model with 40 clips of 60 frames,
// made at load (goal: 20 ms or less).
#include <benchmark/benchmark.h>

#include "presentation/character_animator.h"
#include "presentation/character_mirror.h"
#include "presentation/character_pose.h"
#include "tests/skeleton_fixture.h"

namespace qm::character_pose_bench {
namespace {

void BM_CharacterPaletteLookAndDrop64(benchmark::State& state) {
  const CharacterModel m = fixture_body64();
  CharacterAnimator a{};
  character_animator_bind(&a, m);
  a.look_weight = 1.0f;
  a.look_yaw = 35.0f;
  a.neck_yaw = 10.0f;
  a.look_pitch = -25.0f;
  a.neck_pitch_limit = 12.0f;
  a.view_yaw = 70.0f;
  a.pelvis_drop = 5.0f;
  CharacterPose pose;
  character_sample(m, fixture_moving_clip(m, 2, 3), 0.01f, &pose);
  const PropInstance placement = prop_instance({120, -40, 8}, 0, 70, 0, 1.0f);
  PropInstance out[kPoseMaxJoints];
  for (auto _ : state) {
    character_palette(m, pose, placement, out, &a);
    benchmark::DoNotOptimize(out);
  }
  state.counters["joints"] = static_cast<double>(pose.count);
}
BENCHMARK(BM_CharacterPaletteLookAndDrop64);

void BM_CharacterLeftHandedClips64x40x60(benchmark::State& state) {
  CharacterModel base = fixture_body64();
  for (int c = 0; c < 40; ++c) base.clips.push_back(fixture_moving_clip(base, 60, c));
  for (auto _ : state) {
    state.PauseTiming();
    CharacterModel m = base;
    state.ResumeTiming();
    character_add_left_handed_clips(&m);
    benchmark::DoNotOptimize(m.clips.data());
  }
  state.SetLabel("64 joints, 40 clips of 60 frames");
}
BENCHMARK(BM_CharacterLeftHandedClips64x40x60)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace qm::character_pose_bench
