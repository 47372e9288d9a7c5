// Character poses: the palette of a 64-joint body with the head look and a
// pelvis drop, once per body and frame (goal: 8 us or less on one core), and
// the left-handed companions of a 64-joint model with 40 clips of 60 frames,
// made at load (goal: 20 ms or less).
#include <benchmark/benchmark.h>

#include <string>

#include "presentation/character_animator.h"
#include "presentation/character_mirror.h"
#include "presentation/character_pose.h"
#include "tests/skeleton_fixture.h"

namespace qm {
namespace {

// The test skeleton with 48 finger bones, four chains of six under each hand.
CharacterModel body64() {
  CharacterModel m = fixture_skeleton();
  for (int32_t hand : {FX_L_HAND, FX_R_HAND}) {
    const float side = hand == FX_L_HAND ? 1.0f : -1.0f;
    for (int finger = 0; finger < 4; ++finger) {
      int32_t parent = hand;
      for (int bone = 0; bone < 6; ++bone) {
        CharacterJoint j;
        j.name = std::string(hand == FX_L_HAND ? "LeftFinger" : "RightFinger") + std::to_string(finger * 6 + bone);
        j.parent = parent;
        const float x = static_cast<float>(finger) - 1.5f, y = side * (15.0f + static_cast<float>(bone)), z = 49.0f;
        j.inverse_bind = {1, 0, 0, -x, 0, 1, 0, -y, 0, 0, 1, -z};
        parent = static_cast<int32_t>(m.joints.size());
        m.joints.push_back(j);
      }
    }
  }
  return m;
}

CharacterClip moving_clip(const CharacterModel& m, int32_t frames, int seed) {
  CharacterClip c;
  c.name = "clip" + std::to_string(seed);
  c.frame_count = frames;
  c.rate = 30.0f;
  c.flags = 1;
  for (int32_t f = 0; f < frames; ++f) {
    for (size_t j = 0; j < m.joints.size(); ++j) {
      CharacterKey k;
      if (m.joints[j].parent >= 0) {
        const float* ib = m.joints[j].inverse_bind.data();
        const float* pb = m.joints[m.joints[j].parent].inverse_bind.data();
        k.translation = {pb[3] - ib[3], pb[7] - ib[7], pb[11] - ib[11]};
      } else {
        k.translation = {0, 0, 40};
      }
      const float a = 0.1f * static_cast<float>(f + seed) + 0.3f * static_cast<float>(j);
      k.rotation = fixture_quat({0.6f, 0.0f, 0.8f}, 10.0f * std::sin(a));
      c.keys.push_back(k);
    }
  }
  return c;
}

void BM_CharacterPaletteLookAndDrop64(benchmark::State& state) {
  const CharacterModel m = body64();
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
  character_sample(m, moving_clip(m, 2, 3), 0.01f, &pose);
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
  CharacterModel base = body64();
  for (int c = 0; c < 40; ++c) base.clips.push_back(moving_clip(base, 60, c));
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
}  // namespace qm
