// Character model files from any bytes: the reader gives a model or one
// printable QM-CHAR-02 line, and a model it accepts is written back into a
// file it accepts again. Every model it accepts also gets its left-handed
// companions, binds an animator and poses each clip: every matrix finite.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "presentation/character_animator.h"
#include "presentation/character_mirror.h"
#include "presentation/character_pose.h"
#include "render/character_model.h"

namespace {

// Adds the left-handed companion clips, checks them, then poses every clip at four times, with and
// without a bound animator, and traps on any non-finite palette value. It changes the model, so
// the caller runs it after the round-trip checks.
void pose_every_clip(qm::CharacterModel* model) {
  const size_t authored = model->clips.size();
  qm::character_add_left_handed_clips(model);
  // Only clips past the authored count are new, and each must keep one key per joint per frame
  // like the decoded clips.
  for (size_t i = authored; i < model->clips.size(); ++i) {
    if (model->clips[i].keys.size() != static_cast<size_t>(model->clips[i].frame_count) * model->joints.size()) {
      __builtin_trap();
    }
  }
  const size_t with_companions = model->clips.size();
  // Adding companions a second time must add nothing, so a model that already has them never
  // grows.
  qm::character_add_left_handed_clips(model);
  if (model->clips.size() != with_companions) __builtin_trap();

  qm::CharacterAnimator animator{};
  qm::character_animator_bind(&animator, *model);
  // Every joint the bound head chain names must lie inside the model's joints.
  for (uint32_t k = 0; k < animator.head_chain_count; ++k) {
    if (animator.head_chain[k] >= model->joints.size()) __builtin_trap();
  }
  // Look and neck angles well past the neck limit, plus a pelvis drop and view yaw, drive the
  // animator's limits rather than its resting case.
  animator.look_weight = 1.0f;
  animator.look_yaw = 70.0f;
  animator.neck_yaw = 20.0f;
  animator.look_pitch = -50.0f;
  animator.neck_pitch_limit = 15.0f;
  animator.view_yaw = 33.0f;
  animator.pelvis_drop = 9.0f;
  const qm::PropInstance placement = qm::prop_instance({300, -200, 40}, 0, 123, 0, 1.0f);
  for (const qm::CharacterClip& clip : model->clips) {
    // Times before the start (-1.5) and far past any clip's end (1e30) cover sampling out of range
    // as well as an ordinary time.
    for (float t : {0.0f, 0.37f, -1.5f, 1e30f}) {
      qm::CharacterPose pose;
      qm::character_sample(*model, clip, t, &pose);
      qm::PropInstance palette[qm::kPoseMaxJoints];
      // A null animator builds the plain clip palette; the bound one adds the look and pelvis
      // changes on top.
      const qm::CharacterAnimator* const animators[2] = {nullptr, &animator};
      for (const qm::CharacterAnimator* a : animators) {
        qm::character_palette(*model, pose, placement, palette, a);
        for (uint32_t j = 0; j < pose.count; ++j) {
          for (float v : palette[j].m) {
            if (!std::isfinite(v)) __builtin_trap();
          }
        }
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qm::CharacterModel model;
  std::string err;
  if (!qm::character_model_decode(data, size, &model, &err)) {
    // A refusal must be one printable ASCII line that begins with the QM-CHAR-02 prefix.
    if (err.rfind("QM-CHAR-02 malformed character model: ", 0) != 0) __builtin_trap();
    for (char c : err) {
      if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F) __builtin_trap();
    }
    return 0;
  }
  if (model.skin.size() != model.vertices.size()) __builtin_trap();
  for (size_t j = 0; j < model.joints.size(); ++j) {
    // Each parent index must come before its child, so a root's negative parent passes and no
    // chain can loop.
    if (model.joints[j].parent >= static_cast<int32_t>(j)) __builtin_trap();
  }
  for (const qm::CharacterClip& clip : model.clips) {
    if (clip.keys.size() != static_cast<size_t>(clip.frame_count) * model.joints.size()) __builtin_trap();
    // The negated comparison also traps a NaN duration, which a plain < 0 test would let through.
    if (!(qm::character_clip_duration(clip) >= 0.0f)) __builtin_trap();
    if (qm::character_find_clip(model, clip.name) < 0) __builtin_trap();
  }
  // Encoding an accepted model must give a file that decodes again and encodes back to the very
  // same bytes.
  const std::vector<uint8_t> file = qm::character_model_encode(model);
  qm::CharacterModel again;
  if (!qm::character_model_decode(file.data(), file.size(), &again, &err)) __builtin_trap();
  if (qm::character_model_encode(again) != file) __builtin_trap();
  pose_every_clip(&model);
  return 0;
}
