// Any map text through the prop scene, with models from memory: whatever the
// entities say, the scene's groups, placements and frame lists agree, and a
// frame culls and adds within the lists.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "render/prop_cull.h"
#include "render/prop_scene.h"
#include "sim/map_file.h"

namespace {

// "crate" has one variant, "fence" three over two materials, "broken" hands
// back a texture too few, and every other name is missing.
bool memory_source(const std::string& name, qm::PropModel* model, std::vector<qm::PropImage>* images,
                   std::string* err) {
  if (name != "crate" && name != "fence" && name != "broken") {
    *err = "QM-PROP-01 prop " + name + " isn't in the game data";
    return false;
  }
  model->materials.resize(2);
  model->materials[0].flags = 1;
  model->vertices.resize(4);
  for (size_t i = 0; i < 4; ++i) model->vertices[i].position = {static_cast<float>(i) * 8.0f, 4.0f, 2.0f};
  model->indices = {0, 1, 2, 2, 1, 3};
  model->submeshes = {{0, 0, 3}, {1, 3, 3}, {0, 0, 6}};
  const char* names[] = {"default", "broken", "post"};
  const size_t count = name == "fence" ? 3 : 1;
  for (size_t v = 0; v < count; ++v) {
    qm::PropVariant variant;
    variant.name = names[v];
    variant.bounds_min = {0, 0, 0};
    variant.bounds_max = {24, 4, 2};
    variant.first_submesh = static_cast<uint32_t>(v);
    variant.submesh_count = v == 0 ? 2 : 1;
    model->variants.push_back(variant);
  }
  images->resize(name == "broken" ? 1 : 2);
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  qm::MapFile map;
  std::string err;
  qm::parse_map(text, &map, &err);  // what it kept before a fault is still entities

  qm::PropScene scene;
  std::vector<std::string> warnings;
  qm::prop_scene_build(map, memory_source, &scene, &warnings);

  size_t props = 0;
  for (const qm::MapEntity& e : map.entities) props += e.value("classname") == "prop_static";
  if (scene.placements.size() + scene.left_out != props) __builtin_trap();
  for (const std::string& line : warnings) {
    if (line.rfind("QM-PROP-0", 0) != 0) __builtin_trap();
    for (char c : line) {
      if (static_cast<unsigned char>(c) < 0x20) __builtin_trap();  // one line, whatever the map's values hold
    }
  }
  if (scene.names.size() != scene.models.size() || scene.first_image.size() != scene.models.size()) __builtin_trap();
  if (scene.instances.size() != scene.placements.size() + qm::PROP_FRAME_SPARE) __builtin_trap();
  uint32_t next = 0;
  for (const qm::PropGroup& g : scene.groups) {
    if (g.first != next || g.count == 0 || g.model >= scene.models.size()) __builtin_trap();
    for (uint32_t p = g.first; p < g.first + g.count; ++p) {
      if (&scene.groups[scene.placements[p].group] != &g) __builtin_trap();
    }
    next += g.count;
  }
  if (next != scene.placements.size()) __builtin_trap();

  // A frame from the middle of the placements, every weather and time.
  qm::PropView view;
  view.weather = 15;
  view.time = 3;
  view.distance_scale = 4.0f;
  if (!scene.placements.empty()) view.eye = scene.placements[scene.placements.size() / 2].centre;
  qm::prop_scene_cull(&scene, view);
  if (scene.instance_count > scene.placements.size() || scene.draw_count > scene.draws.size()) __builtin_trap();
  const qm::PropInstance bodies[4];
  for (uint32_t m = 0; m < scene.models.size() && m < 3; ++m) {
    qm::prop_scene_add_dynamic(&scene, m, 0, bodies, 4);
    qm::prop_scene_add_skinned(&scene, m, bodies, 4);
  }
  if (scene.instance_count > scene.instances.size() || scene.draw_count > scene.draws.size()) __builtin_trap();
  return 0;
}
