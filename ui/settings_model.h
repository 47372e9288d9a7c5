// The settings screen's own copy of the settings: the pages read and edit it,
// and the front end turns what they report into cvar changes and refreshes
// the copy (open_settings, fill_settings_values). Also the fixed lists behind
// the one-click settings: wildlife levels, graphics presets and the cvars
// each "Reset to defaults" button of the Graphics page restores.
//
//   for (const CvarPair& p : graphics_preset(3)) cvar_set(registry, p.name, p.value, {});
//   for (const char* name : graphics_group_cvars(GRAPHICS_GROUP_NIGHT)) ...
//
// Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "core/binds.h"
#include "session/slot_layout.h"

namespace qm {

// One entry of the Graphics API list.
struct GraphicsOption {
  std::string name;
  std::string detail;  // the GPU's name, or why the backend can't run here
  bool available = false;
  bool running = false;
};

// The groups of the Graphics page that have their own reset button.
enum GraphicsGroup : uint8_t {
  GRAPHICS_GROUP_DISPLAY = 0,
  GRAPHICS_GROUP_VIEW = 1,
  GRAPHICS_GROUP_QUALITY = 2,
  GRAPHICS_GROUP_DETAIL = 3,
  GRAPHICS_GROUP_WEATHER = 4,
  GRAPHICS_GROUP_NIGHT = 5,
};

// The settings pages, in the sidebar's order.
enum SettingsPage : uint32_t {
  SETTINGS_PAGE_PLAYER = 0,
  SETTINGS_PAGE_GRAPHICS = 1,
  SETTINGS_PAGE_HUD = 2,
  SETTINGS_PAGE_INVENTORY = 3,
  SETTINGS_PAGE_KEYBOARD = 4,
  SETTINGS_PAGE_MOUSE = 5,
  SETTINGS_PAGE_SOUND = 6,
  SETTINGS_PAGE_CROSSHAIR = 7,
  SETTINGS_PAGE_DEMOS = 8,
};

// Bytes of the nickname field, the terminating NUL included.
constexpr int SETTINGS_NICKNAME_BYTES = 26;

struct SettingsMenu {
  uint32_t page = SETTINGS_PAGE_PLAYER;
  std::vector<GraphicsOption> options;
  int32_t selected_backend = 0;
  int32_t configured_backend = 0;
  std::string running_line;
  int32_t resolution_percent = 100;
  float gamma = 1.0f;
  float brightness = 1.0f;
  float contrast = 1.0f;
  float saturation = 1.0f;
  int32_t colorblind = 0;
  std::map<std::string, std::string> values;  // cvar name to its text as the pages show it
  char nickname[SETTINGS_NICKNAME_BYTES] = {};
  std::string name_message;
  bool name_error = false;
  SlotLayout slots_trolls;   // the number keys' items being edited, per side
  SlotLayout slots_hunters;
  const Binds* binds = nullptr;  // the App's bind table; null: no keyboard tables
  int32_t bind_count = 0;        // how many of its key codes the Keyboard page reads
  int32_t capture_row = -1;   // the bind row waiting for a key, -1 none
  int32_t capture_column = 0; // 0 the key column, 1 the other
  int32_t captured_key = 0;   // from the event loop: -1 none yet, -2 cancelled
  bool keys_reset_armed = false;
  float master_volume = 0.7f;
  std::array<float, 12> volumes{};
  std::array<bool, 4> announce{};  // my jumps, others' jumps, kill streaks, survival streaks
  bool sounds_reset_armed = false;
  bool crosshair_shown = true;
  bool crosshair_third_person = true;
  int32_t crosshair_size = 5;
  int32_t crosshair_gap = 2;
  int32_t crosshair_thickness = 2;
  std::array<float, 3> crosshair_rgb = {60.0f / 255.0f, 250.0f / 255.0f, 60.0f / 255.0f};
  bool demo_autorecord = true;
  int32_t demo_keep = 10;
  std::string demos_path;
};

struct CvarPair {
  const char* name;
  const char* value;
};

// The 14 wildlife cvars of a level: 0 Off, 1 Low, 2 Normal, 3 High; any
// other level is Normal.
std::span<const CvarPair> wildlife_level(int level);
// The 9 quality cvars of a preset: 0 Low, 1 Medium, 2 High, 3 Ultra; any
// other preset is High.
std::span<const CvarPair> graphics_preset(int preset);
// The cvars a group's reset restores; empty for a group above 5.
std::span<const char* const> graphics_group_cvars(int group);
// The cvars whose texts the pages show from `values`, in refresh order.
std::span<const char* const> settings_value_cvars();

}  // namespace qm
