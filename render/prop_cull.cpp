/*
 * Fills the scene's frame lists of instances, draws, joints and skinned draws. prop_scene_cull or
 * prop_scene_clear_frame runs first each frame, since each resets all four counts;
 * prop_scene_add_dynamic and prop_scene_add_skinned then append after what is already there. The
 * instances of one group are stored next to each other, so one draw names a first instance and a
 * count. submesh_draw turns a submesh into a draw, taking the image at the model's first image
 * plus the material index and reading material flag bits 1 and 2.
 */
#include "render/prop_cull.h"

#include <cmath>

namespace qm {

namespace {

PropDraw submesh_draw(const PropScene& scene, uint32_t model, const PropSubmesh& submesh, uint32_t first_instance,
                      uint32_t instance_count) {
  const PropMaterial& material = scene.models[model].materials[submesh.material];
  PropDraw draw;
  draw.model = model;
  draw.first_index = submesh.first_index;
  draw.index_count = submesh.index_count;
  // This relies on a model's images being stored one per material, in material order, from
  // first_image[model].
  draw.image = scene.first_image[model] + submesh.material;
  draw.first_instance = first_instance;
  draw.instance_count = instance_count;
  // The alpha cutoff is passed on only when flag bit 1 is set; otherwise 0.
  draw.alpha_cutoff = (material.flags & 1u) != 0 ? material.alpha_cutoff : 0.0f;
  draw.flag1 = (material.flags & 2u) != 0 ? 1.0f : 0.0f;
  return draw;
}

}  // namespace

PropFrustum prop_frustum(const float view_proj[16]) {
  // Row i of the matrix.
  auto row = [&](int i, int c) { return view_proj[4 * c + i]; };
  PropFrustum f;
  for (int c = 0; c < 4; ++c) {
    // Each side plane is row 3 plus or minus row 0 or row 1 of the matrix.
    f.planes[0][c] = row(3, c) + row(0, c);
    f.planes[1][c] = row(3, c) - row(0, c);
    f.planes[2][c] = row(3, c) + row(1, c);
    f.planes[3][c] = row(3, c) - row(1, c);
    f.planes[4][c] = row(2, c);  // clip depth starts at 0, not at -w
    f.planes[5][c] = row(3, c) - row(2, c);
  }
  for (float* plane : f.planes) {
    const float len = std::sqrt(plane[0] * plane[0] + plane[1] * plane[1] + plane[2] * plane[2]);
    // A plane with zero normal length is left unnormalised, which avoids dividing by zero.
    if (len > 0.0f) {
      for (int c = 0; c < 4; ++c) plane[c] /= len;
    }
  }
  return f;
}

bool prop_frustum_sees(const PropFrustum& frustum, Vec3 centre, float radius) {
  for (const float* plane : frustum.planes) {
    // A signed distance below -radius means the whole sphere lies outside this plane.
    if (plane[0] * centre.x + plane[1] * centre.y + plane[2] * centre.z + plane[3] < -radius) return false;
  }
  return true;
}

void prop_scene_cull(PropScene* scene, const PropView& view) {
  const PropFrustum frustum = prop_frustum(view.view_proj);
  uint32_t i = 0;
  uint32_t k = 0;
  // Writes go through a raw pointer with no bounds check, so instances must have room for every
  // placement that can pass.
  PropInstance* instances = scene->instances.data();
  for (const PropGroup& group : scene->groups) {
    const PropModel& model = scene->models[group.model];
    // With draw_distance 2000 and distance_scale 1.5, reach is 3000; a placement of radius 50 is
    // kept within 3050, compared squared to avoid a square root.
    const float reach = model.draw_distance * view.distance_scale;
    const uint32_t start = i;
    const PropPlacement* placement = scene->placements.data() + group.first;
    for (uint32_t n = 0; n < group.count; ++n, ++placement) {
      // Weather and time are bit masks; a placement is kept when it shares any bit with the view.
      if ((placement->weather & view.weather) == 0 || (placement->time & view.time) == 0) continue;
      const float dx = placement->centre.x - view.eye.x;
      const float dy = placement->centre.y - view.eye.y;
      const float dz = placement->centre.z - view.eye.z;
      const float limit = reach + placement->radius;
      if (dx * dx + dy * dy + dz * dz > limit * limit) continue;
      if (!prop_frustum_sees(frustum, placement->centre, placement->radius)) continue;
      instances[i++] = placement->transform;
    }
    // A group with no surviving placement adds no draws.
    if (i == start) continue;
    const PropVariant& variant = model.variants[group.variant];
    for (uint32_t s = 0; s < variant.submesh_count; ++s) {
      scene->draws[k++] =
          submesh_draw(*scene, group.model, model.submeshes[variant.first_submesh + s], start, i - start);
    }
  }
  scene->instance_count = i;
  scene->draw_count = k;
  // Culling also empties the skinned lists, so it starts the whole frame, not only the props.
  scene->joint_count = 0;
  scene->skin_draw_count = 0;
}

void prop_scene_clear_frame(PropScene* scene) {
  scene->instance_count = 0;
  scene->draw_count = 0;
  scene->joint_count = 0;
  scene->skin_draw_count = 0;
}

void prop_scene_add_dynamic(PropScene* scene, uint32_t model, uint32_t variant, const PropInstance* transforms,
                            uint32_t count) {
  if (model >= scene->models.size() || count == 0 || transforms == nullptr) return;
  const PropModel& m = scene->models[model];
  if (variant >= m.variants.size()) return;
  const PropVariant& v = m.variants[variant];
  const size_t free_instances = scene->instances.size() - scene->instance_count;
  // When the variant's draws don't fit, nothing is added, not even instances.
  if (free_instances == 0 || scene->draws.size() - scene->draw_count < v.submesh_count) return;

  const uint32_t first = scene->instance_count;
  // Transforms past the free instance slots are dropped; the draws cover only those copied.
  const uint32_t copied = count < free_instances ? count : static_cast<uint32_t>(free_instances);
  for (uint32_t n = 0; n < copied; ++n) scene->instances[first + n] = transforms[n];
  scene->instance_count += copied;
  for (uint32_t s = 0; s < v.submesh_count; ++s) {
    scene->draws[scene->draw_count++] = submesh_draw(*scene, model, m.submeshes[v.first_submesh + s], first, copied);
  }
}

void prop_scene_add_skinned(PropScene* scene, uint32_t model, const PropInstance* joints, uint32_t joint_count) {
  if (model >= scene->models.size() || joint_count < 1 || joint_count > PROP_SKIN_JOINTS || joints == nullptr) {
    return;
  }
  const PropModel& m = scene->models[model];
  if (m.skin.empty() || m.variants.empty()) return;
  // Skinned bodies always use variant 0.
  const PropVariant& v = m.variants[0];
  // The check asks for a full PROP_SKIN_JOINTS slots past the current count, so the matrices a
  // draw reads from first_joint stay inside the list.
  if (static_cast<size_t>(scene->joint_count) + PROP_SKIN_JOINTS > scene->joints.size() ||
      scene->skin_draws.size() - scene->skin_draw_count < v.submesh_count) {
    return;
  }

  const uint32_t first = scene->joint_count;
  for (uint32_t n = 0; n < joint_count; ++n) scene->joints[first + n] = joints[n];
  scene->joint_count += joint_count;
  for (uint32_t s = 0; s < v.submesh_count; ++s) {
    const PropSubmesh& submesh = m.submeshes[v.first_submesh + s];
    PropSkinDraw draw;
    draw.model = model;
    draw.first_index = submesh.first_index;
    draw.index_count = submesh.index_count;
    draw.image = scene->first_image[model] + submesh.material;
    draw.first_joint = first;
    scene->skin_draws[scene->skin_draw_count++] = draw;
  }
}

}  // namespace qm
