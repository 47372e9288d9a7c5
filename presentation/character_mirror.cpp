#include "presentation/character_mirror.h"

#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "core/text.h"
#include "presentation/character_pose.h"
#include "render/prop_instance.h"

namespace qm {

namespace {

// The largest translation a character file may hold; a companion stays within
// what a loaded clip could be, so nothing downstream meets wilder numbers.
constexpr float kMaxTranslation = 4096.0f;

constexpr std::string_view kMirrorSuffix = "_mirror";

// Each joint's mirror partner: the joint whose name has "right" where this
// one's first "left" is (or the other way round), the last such joint when
// names repeat; itself when none.
std::vector<size_t> partner_map(const CharacterModel& model) {
  const size_t n = model.joints.size();
  std::vector<std::string> names(n);
  for (size_t j = 0; j < n; ++j) names[j] = to_lower(model.joints[j].name);
  std::vector<size_t> partner(n);
  for (size_t j = 0; j < n; ++j) {
    partner[j] = j;
    std::string wanted = names[j];
    if (size_t at = wanted.find("left"); at != std::string::npos) {
      wanted.replace(at, 4, "right");
    } else if (size_t at_r = wanted.find("right"); at_r != std::string::npos) {
      wanted.replace(at_r, 5, "left");
    } else {
      continue;
    }
    for (size_t k = 0; k < n; ++k) {
      if (names[k] == wanted) partner[j] = k;
    }
  }
  return partner;
}

// S m S with S = diag(1, -1, 1): the same motion seen in the y = 0 mirror.
PropInstance reflect(const PropInstance& m) {
  PropInstance r = m;
  for (int k : {1, 4, 6, 7, 9}) r.m[k] = -r.m[k];
  return r;
}

bool parent_ok(int32_t parent, size_t j) { return parent >= 0 && static_cast<size_t>(parent) < j; }

bool ends_with_mirror(const std::string& name) {
  return name.size() >= kMirrorSuffix.size() &&
         name.compare(name.size() - kMirrorSuffix.size(), kMirrorSuffix.size(), kMirrorSuffix) == 0;
}

// What mirroring needs of the model, made once for all its clips.
struct MirrorRig {
  std::vector<size_t> partner;
  // S x IB[partner] x S x B[j]: the partner's skinning reflected and brought
  // round joint j's own bind pose (S = diag(1, -1, 1), B the bind transform).
  std::vector<PropInstance> onto;
  std::vector<bool> has_child;
};

MirrorRig mirror_rig(const CharacterModel& model) {
  const size_t joints = model.joints.size();
  MirrorRig rig;
  rig.partner = partner_map(model);
  std::vector<PropInstance> inverse_bind(joints);
  for (size_t j = 0; j < joints; ++j) {
    std::copy(model.joints[j].inverse_bind.begin(), model.joints[j].inverse_bind.end(), inverse_bind[j].m);
  }
  rig.onto.resize(joints);
  rig.has_child.assign(joints, false);
  for (size_t j = 0; j < joints; ++j) {
    rig.onto[j] = affine_multiply(reflect(inverse_bind[rig.partner[j]]), affine_inverse(inverse_bind[j]));
    const int32_t parent = model.joints[j].parent;
    if (parent_ok(parent, j)) rig.has_child[parent] = true;
  }
  return rig;
}

bool clip_fits(const CharacterModel& model, const CharacterClip& in) {
  const size_t joints = model.joints.size();
  if (joints == 0 || in.frame_count <= 0) return false;
  return in.keys.size() % joints == 0 && in.keys.size() / joints == static_cast<size_t>(in.frame_count);
}

bool mirror_into(const CharacterModel& model, const MirrorRig& rig, const CharacterClip& in, CharacterClip* out) {
  const size_t joints = model.joints.size();
  std::vector<CharacterKey> keys(in.keys.size());
  std::vector<PropInstance> world(joints), mirrored(joints), mirrored_inverse(joints);
  for (size_t f = 0; f < static_cast<size_t>(in.frame_count); ++f) {
    const CharacterKey* source = in.keys.data() + f * joints;
    for (size_t j = 0; j < joints; ++j) {
      const PropInstance local = character_key_matrix(source[j]);
      const int32_t parent = model.joints[j].parent;
      world[j] = parent_ok(parent, j) ? affine_multiply(world[parent], local) : local;
    }
    // Joint j takes its partner's motion, reflected, around its own bind
    // pose: S x (G[partner] x IB[partner]) x S x B[j].
    for (size_t j = 0; j < joints; ++j) {
      mirrored[j] = affine_multiply(reflect(world[rig.partner[j]]), rig.onto[j]);
      if (rig.has_child[j]) mirrored_inverse[j] = affine_inverse(mirrored[j]);
    }
    CharacterKey* target = keys.data() + f * joints;
    for (size_t j = 0; j < joints; ++j) {
      const int32_t parent = model.joints[j].parent;
      const PropInstance local =
          parent_ok(parent, j) ? affine_multiply(mirrored_inverse[parent], mirrored[j]) : mirrored[j];
      const float t[3] = {local.m[3], local.m[7], local.m[11]};
      for (float v : t) {
        if (!std::isfinite(v) || std::fabs(v) > kMaxTranslation) return false;
      }
      target[j].translation = {t[0], t[1], t[2]};
      matrix_quat(local, target[j].rotation.data());
    }
  }

  if (out != &in) {
    out->name = in.name;
    out->frame_count = in.frame_count;
    out->rate = in.rate;
    out->flags = in.flags;
    out->speed = in.speed;
  }
  out->keys = std::move(keys);
  return true;
}

}  // namespace

bool character_mirror_clip(const CharacterModel& model, const CharacterClip& in, CharacterClip* out) {
  if (!clip_fits(model, in)) return false;
  return mirror_into(model, mirror_rig(model), in, out);
}

void character_add_left_handed_clips(CharacterModel* model) {
  const size_t existing = model->clips.size();
  if (model->joints.empty()) return;
  const MirrorRig rig = mirror_rig(*model);
  for (size_t i = 0; i < existing; ++i) {
    const std::string& name = model->clips[i].name;
    if (ends_with_mirror(name)) continue;
    std::string companion = name + std::string(kMirrorSuffix);
    if (character_find_clip(*model, companion) >= 0) continue;
    CharacterClip mirrored;
    if (!clip_fits(*model, model->clips[i]) || !mirror_into(*model, rig, model->clips[i], &mirrored)) continue;
    mirrored.name = std::move(companion);
    model->clips.push_back(std::move(mirrored));
  }
}

}  // namespace qm
