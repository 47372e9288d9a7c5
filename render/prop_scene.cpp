/*
 * Turns a map's prop_static entities into a drawable scene. Each entity is checked, and its model
 * is loaded once per name through the source and cached by name. The code then works out its
 * variant, transform, bounding sphere and weather and time masks, and applies an optional sag to a
 * private copy of the model. Placements are then stable-sorted by (model, variant) group, so each
 * group's placements form one contiguous run in map order, and each group records its first index
 * and count. Every path that adds models ends by resizing the frame lists, which also zeroes their
 * counts.
 */
#include "render/prop_scene.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <utility>

#include "core/draw_math.h"
#include "core/text.h"
#include "core/weather.h"
#include "render/prop_sag.h"

namespace qm {

namespace {

// Per-axis scale limits; an entity with any axis outside 0.1..8 is left out rather than clamped.
constexpr float kMinScale = 0.1f;
constexpr float kMaxScale = 8.0f;

// How a warning names the entity it is about.
std::string entity_tag(size_t index, const MapEntity& entity) {
  return "prop_static #" + std::to_string(index) + " (model \"" + one_line(entity.value("model")) + "\")";
}

void warn(std::vector<std::string>* warnings, std::string line) {
  if (warnings != nullptr) warnings->push_back(std::move(line));
}

bool finite(Vec3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

bool scale_ok(float s) { return s >= kMinScale && s <= kMaxScale; }

// Reads t.m as a row-major 3x4 affine matrix with the translation in m[3], m[7] and m[11]; with an
// identity rotation and m[3] = 10, (1, 2, 3) maps to (11, 2, 3).
Vec3 transform_point(const PropInstance& t, Vec3 p) {
  const float* m = t.m;
  return {m[0] * p.x + m[1] * p.y + m[2] * p.z + m[3], m[4] * p.x + m[5] * p.y + m[6] * p.z + m[7],
          m[8] * p.x + m[9] * p.y + m[10] * p.z + m[11]};
}

// Room for every placement and every group's submeshes, plus the frame's
// dynamic models; emptying the lists is part of it.
void size_frame_lists(PropScene* scene) {
  // Draws need one slot per submesh per group plus the spare; groups whose variants have 3 and 2
  // submeshes give 5 + 385 = 390 draws.
  size_t group_draws = 0;
  for (const PropGroup& g : scene->groups) {
    group_draws += scene->models[g.model].variants[g.variant].submesh_count;
  }
  scene->instances.resize(scene->placements.size() + PROP_FRAME_SPARE);
  scene->draws.resize(PROP_FRAME_SPARE + group_draws);
  scene->joints.resize(PROP_FRAME_JOINTS);
  scene->skin_draws.resize(PROP_FRAME_SKIN_DRAWS);
  // Counts go to zero even when the sizes are unchanged, so anything a frame had filled is
  // dropped.
  scene->instance_count = 0;
  scene->draw_count = 0;
  scene->joint_count = 0;
  scene->skin_draw_count = 0;
}

// Names, first_image and models grow in step, so one index addresses the same model in all three;
// the index returned is the old model count.
uint32_t append_model(PropScene* scene, std::string name, PropModel model, uint32_t first_image) {
  const uint32_t index = static_cast<uint32_t>(scene->models.size());
  scene->names.push_back(std::move(name));
  scene->first_image.push_back(first_image);
  scene->models.push_back(std::move(model));
  return index;
}

}  // namespace

void prop_scene_build(const MapFile& map, const PropModelSource& source, PropScene* scene,
                      std::vector<std::string>* warnings) {
  *scene = PropScene{};
  std::unordered_map<std::string, int64_t> model_index;  // -1: the model failed to load
  // Gives each (model, variant) pair one group, numbered by first use.
  std::map<std::pair<uint32_t, uint32_t>, uint32_t> group_index;

  for (size_t i = 0; i < map.entities.size(); ++i) {
    const MapEntity& entity = map.entities[i];
    if (entity.value("classname") != "prop_static") continue;

    // The cap is checked before anything else, so every entity past it only warns and counts in
    // left_out.
    if (scene->placements.size() >= PROP_SCENE_MAX_PLACEMENTS) {
      warn(warnings, "QM-PROP-04 more than " + std::to_string(PROP_SCENE_MAX_PLACEMENTS) +
                         " prop_static entities: the rest are left out");
      ++scene->left_out;
      continue;
    }

    const std::string name(entity.value("model"));
    Vec3 origin;
    // A name with a dot is refused even if prop_name_ok accepts it, and so is an entity whose
    // origin can't be read.
    if (!prop_name_ok(name) || name.find('.') != std::string::npos || !entity.vec3("origin", &origin)) {
      warn(warnings, "QM-PROP-04 " + entity_tag(i, entity) + ": needs a model name ([a-z0-9_-]) and an origin");
      ++scene->left_out;
      continue;
    }

    auto found = model_index.find(name);
    if (found == model_index.end()) {
      PropModel model;
      std::vector<PropImage> images;
      std::string err;
      int64_t index = -1;
      // An empty source counts as a failed load.
      if (!source || !source(name, &model, &images, &err)) {
        warn(warnings, err);
      } else if (images.size() != model.materials.size()) {
        warn(warnings, "QM-PROP-03 prop " + name + ": " + std::to_string(images.size()) + " textures for " +
                           std::to_string(model.materials.size()) + " materials");
      } else {
        const uint32_t first_image = static_cast<uint32_t>(scene->images.size());
        for (PropImage& image : images) scene->images.push_back(std::move(image));
        index = append_model(scene, name, std::move(model), first_image);
      }
      // The result is stored even on failure (-1), so later entities naming the same model skip
      // the load and its warning and only count in left_out.
      found = model_index.emplace(name, index).first;
    }
    if (found->second < 0) {
      ++scene->left_out;
      continue;
    }
    uint32_t model = static_cast<uint32_t>(found->second);

    const std::string_view variant_name = entity.value("variant");
    const std::vector<PropVariant>& variants = scene->models[model].variants;
    int64_t variant = -1;
    // An empty variant key takes variant 0; a named one takes the last match, since the loop never
    // stops early, so with variants a, b, a the name a picks 2.
    if (variant_name.empty()) {
      if (!variants.empty()) variant = 0;
    } else {
      for (size_t v = 0; v < variants.size(); ++v) {
        if (variants[v].name == variant_name) variant = static_cast<int64_t>(v);
      }
    }
    if (variant < 0) {
      warn(warnings, "QM-PROP-04 " + entity_tag(i, entity) + ": no variant \"" + one_line(variant_name) + "\"");
      ++scene->left_out;
      continue;
    }

    Vec3 angles;
    // Without readable angles only the yaw comes from "angle", defaulting to 0.
    if (!entity.vec3("angles", &angles)) angles = Vec3{0.0f, entity.number("angle", 0.0f), 0.0f};
    Vec3 scale;
    if (!entity.vec3("scale", &scale)) {
      const float s = entity.number("scale", 1.0f);
      scale = Vec3{s, s, s};
    }
    // A NaN scale fails scale_ok, because every comparison with NaN is false.
    if (!scale_ok(scale.x) || !scale_ok(scale.y) || !scale_ok(scale.z) || !finite(angles) || !finite(origin)) {
      warn(warnings, "QM-PROP-04 " + entity_tag(i, entity) + ": scale or angles out of range");
      ++scene->left_out;
      continue;
    }

    PropPlacement placement;
    placement.transform = prop_instance(origin, angles.x, angles.y, angles.z, scale);
    const PropVariant& box = variants[static_cast<size_t>(variant)];
    // The sphere's centre is the middle of the variant's bounds box, carried into world space by
    // the placement's transform.
    const Vec3 middle = {(box.bounds_min.x + box.bounds_max.x) * 0.5f, (box.bounds_min.y + box.bounds_max.y) * 0.5f,
                         (box.bounds_min.z + box.bounds_max.z) * 0.5f};
    placement.centre = transform_point(placement.transform, middle);
    const Vec3 extent = {box.bounds_max.x - box.bounds_min.x, box.bounds_max.y - box.bounds_min.y,
                         box.bounds_max.z - box.bounds_min.z};
    // The radius is the largest axis scale times half the box diagonal, enough for non-uniform
    // scale: a 2x2x1 box has a diagonal of 3, so at scale 2 the radius is 3.
    placement.radius = std::max(scale.x, std::max(scale.y, scale.z)) * 0.5f * vec3_length(extent);

    const std::string_view weather = entity.value("weather");
    if (!weather.empty()) {
      uint8_t set = 0;
      // On a failed parse, weather stays 255 and the prop is drawn in every weather.
      if (weather_set_from_list(weather, &set)) {
        placement.weather = set;
      } else {
        warn(warnings, "QM-PROP-05 " + entity_tag(i, entity) + ": its weather key \"" + one_line(weather) +
                           "\" names a weather that doesn't exist (summer wind winter rain); drawn in every weather");
      }
    }
    const std::string_view time = entity.value("time");
    if (!time.empty()) {
      uint8_t set = 0;
      // On a failed parse, time stays 255 and the prop is drawn day and night.
      if (time_set_from_list(time, &set)) {
        placement.time = set;
      } else {
        warn(warnings, "QM-PROP-06 " + entity_tag(i, entity) + ": its time key \"" + one_line(time) +
                           "\" isn't day or night; drawn day and night");
      }
    }

    const std::string_view sag_text = entity.value("sag");
    if (!sag_text.empty()) {
      PropSag sag;
      if (!prop_sag_parse(sag_text, &sag)) {
        warn(warnings, "QM-PROP-04 " + entity_tag(i, entity) +
                           ": its sag can't be read (x0 y0 cell columns rows, then a drop or dx dy drop a point); "
                           "drawn unbent");
      } else {
        // The bent copy becomes a new model, so each bent placement gets a group of its own. The
        // radius grows by the longest node offset, so the sphere still holds the moved vertices.
        PropModel bent = scene->models[model];
        prop_sag_apply(&bent, placement.transform, sag);
        float longest = 0.0f;
        for (const Vec3& p : sag.points) longest = std::max(longest, vec3_length(p));
        placement.radius += longest;
        // The copy shares the unbent model's textures.
        model = append_model(scene, name + "+sag", std::move(bent), scene->first_image[model]);
      }
    }

    // The key uses the bent copy's index when there is one.
    const auto key = std::make_pair(model, static_cast<uint32_t>(variant));
    auto group = group_index.find(key);
    if (group == group_index.end()) {
      group = group_index.emplace(key, static_cast<uint32_t>(scene->groups.size())).first;
      scene->groups.push_back(PropGroup{model, static_cast<uint32_t>(variant), 0, 0});
    }
    placement.group = group->second;
    scene->placements.push_back(placement);
  }

  // A stable sort keeps map order within each group, so the same map always gives the same scene.
  std::stable_sort(scene->placements.begin(), scene->placements.end(),
                   [](const PropPlacement& a, const PropPlacement& b) { return a.group < b.group; });
  // Runs are contiguous after the sort, so the first placement seen sets `first`; groups 0, 0, 1
  // give group 0 first 0 count 2 and group 1 first 2 count 1.
  for (uint32_t p = 0; p < scene->placements.size(); ++p) {
    PropGroup& group = scene->groups[scene->placements[p].group];
    if (group.count == 0) group.first = p;
    ++group.count;
  }
  // Sized last, once every group and placement is known.
  size_frame_lists(scene);
}

uint32_t prop_scene_add_model(PropScene* scene, const std::string& name, PropModel model,
                              std::vector<PropImage> images) {
  // This model's images go at the end of `images`, and first_image records where they start.
  const uint32_t first_image = static_cast<uint32_t>(scene->images.size());
  for (PropImage& image : images) scene->images.push_back(std::move(image));
  const uint32_t index = append_model(scene, name, std::move(model), first_image);
  // Resizing empties the frame lists, so a call during a frame drops what that frame had filled.
  size_frame_lists(scene);
  return index;
}

}  // namespace qm
