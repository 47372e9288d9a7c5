// Three of the self-test's checks for one started backend: that the render
// settings visibly do something on the test map, that every installed map
// shows solid ground below its player start, and that a map's props are
// really drawn. Each builds, uses and destroys its own world renderer on the
// backend's Renderer, prints one line to standard output (the caller
// flushes) and returns whether it passed.
//
//   Renderer r;  renderer_init_backend(r, nullptr, RenderBackend::VULKAN, true, &err);
//   bool ok = settings_check(r, test_map, "vulkan");
//   for (const InstalledMap& m : maps) ok = spawn_view_check(r, m, "vulkan") && ok;
//   for (const InstalledMap& m : maps) if (map_has_props(m.map)) ok = props_check(r, m, "vulkan") && ok;
//
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/vec3.h"
#include "render/night_look.h"
#include "render/renderer.h"
#include "sim/map_file.h"

namespace qm {

// One playable map the self-test keeps for its render checks.
struct InstalledMap {
  std::string name;  // as the map list names it
  MapFile map;
};

// What the settings check measured on the horizon view.
struct SettingsMeasures {
  uint32_t msaa_samples = 1;    // what the second world renderer chose for a request of 4
  bool msaa_comparable = false; // base and multisampled pictures both drawn, same size
  float msaa_change = 0.0f;     // changed share between them
  float gamma_gain = 0.0f;      // mean luminance at gamma 2 minus the plain one
  float night_keeps = 1.0f;     // night's mean luminance over the day's
  float lamp_lift = 0.0f;       // the lit night's mean luminance minus the night's
  bool sharpening = false;      // the backend has a sharpening pass
};

// The settings check's verdict on its measures: without multisampling the
// second picture must match the first (below 0.001 changed); with it, the
// change lies strictly between 0.0005 and 0.2. Gamma 2 brightens by more than
// 0.05, night keeps less than 0.6, the lamp lifts by more than 0.01, and the
// sharpening pass exists.
bool settings_measures_pass(const SettingsMeasures& m);

// One warm lamp of radius 400 at (0, 160, 30), in a room that holds the world.
LampFrame settings_lamp_block();

// Draws the test map's horizon view plain, at gamma 2, at night, at night
// with settings_lamp_block, and with 4x multisampling asked for. The
// Renderer's msaa_wanted is 0 when it returns, whatever happened.
bool settings_check(Renderer& renderer, const MapFile& test_map, const char* tag);

// The "origin" of the first "info_player_start" in file order; (0, 0, 0)
// without one (or when its origin doesn't read).
Vec3 spawn_view_origin(const MapFile& map);

// Looks straight down from 17 units above spawn_view_origin: more than 0.95
// of the view must be something other than sky. Prints "map NAME: OK", or
// "FAIL " and the set-up error (empty when the map loaded but the view failed).
bool spawn_view_check(Renderer& renderer, const InstalledMap& map, const char* tag);

// Whether any entity's classname is "prop_static".
bool map_has_props(const MapFile& map);

// The placed props the props check looks at, in order: every one up to 60,
// else every (count / 60)th, never more than 60 of them.
std::vector<size_t> props_visit_order(size_t placed);

// Looks at each visited prop from four sides with props on and off; a view
// shows its prop when more than 0.5 % of its pixels change. Passes when the
// map placed a prop and at least min(views, 10) views showed one.
bool props_check(Renderer& renderer, const InstalledMap& map, const char* tag);

}  // namespace qm
