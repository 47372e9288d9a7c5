// The self-test's steps, in the order run_selftest takes them: the shipped
// configs, the UI font, the portraits and the maps (the front checks), then
// every graphics backend of the platform rendering offscreen, then the
// verdict. Every step prints its findings to standard output, one line each.
//
//   const int problems = selftest_config_check();
//   const bool font = selftest_font_check();
//   const int portraits = selftest_portrait_check();
//   SelftestMaps maps;
//   const bool front = selftest_load_maps(&maps) && problems == 0 && font && portraits == 4;
//   BackendTally tally;
//   if (front) tally = selftest_backends(backends, maps);
//   return selftest_verdict(front, tally);
//
// Main thread only; the video subsystem must be started for the backends.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "diagnostics/backend_checks.h"
#include "render/render_backend.h"
#include "sim/map_file.h"

namespace qm {

// The maps the render checks use.
struct SelftestMaps {
  bool test_read = false;  // "maps/test.map" was read (whether it parsed or not)
  MapFile test_map;
  std::vector<InstalledMap> installed;  // every other map that parsed, in name order
};

// Backends that started and passed or failed; one that can't start is in neither.
struct BackendTally {
  int passed = 0;
  int failed = 0;
};

// The glyphs every language of the game needs in the UI font: the accented
// letters first, then the Cyrillic block U+0410..U+044F.
constexpr uint32_t SELFTEST_GLYPHS = 93;
extern const uint32_t SELFTEST_GLYPH_TABLE[SELFTEST_GLYPHS];

// Runs the shipped client config and the four rule presets through a fresh
// command system and prints every console line that names an unknown command
// or a config that couldn't be run; returns their count.
int selftest_config_check();

// Asks has_glyph for every glyph the game needs (each as a 16-bit code) and
// prints a line for each missing one; true when none is missing.
bool selftest_glyph_scan(const std::function<bool(uint16_t)>& has_glyph);

// Loads the UI font into a Dear ImGui context of its own and scans it.
bool selftest_font_check();

// The four character portraits must read as 500 x 600 pictures; returns how
// many do.
int selftest_portrait_check();

// Reads the test map and every other installed map into *maps; false when
// a map doesn't load or there is no map to play at all.
bool selftest_load_maps(SelftestMaps* maps);

// Starts each backend windowless in turn and runs the render checks on it.
BackendTally selftest_backends(std::span<const RenderBackend> backends, const SelftestMaps& maps);

// Prints the verdict lines and flushes standard output; 0 when the front
// checks held, a backend passed and none failed, else 1.
int selftest_verdict(bool front_ok, const BackendTally& tally);

}  // namespace qm
