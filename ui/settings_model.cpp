/*
 * Holds the constant tables behind the settings screen's one-click choices and resets, all built
 * at compile time. Each wildlife level and each graphics preset comes from pairing one shared list
 * of cvar names with a row of value texts through pairs, giving arrays of CvarPair. The accessors
 * return spans over these static arrays, so the name and value pointers stay valid for the whole
 * program. The group lists name the cvars each Graphics reset restores, and VALUE_CVARS names the
 * cvars whose texts the pages read from their copy.
 */
#include "ui/settings_model.h"

namespace qm {

namespace {

// Levels in order Off, Low, Normal, High; cvars in the order every list uses.
constexpr std::array<const char*, 14> WILDLIFE_CVARS = {
    "cl_fish",     "cl_birds",   "cl_rabbits", "cl_turtles", "cl_squirrels",     "cl_iguanas",        "cl_butterflies",
    "cl_rats",     "cl_spiders", "cl_bats",    "cl_drips",   "cl_perched_birds", "cl_hole_squirrels", "cl_fireflies"};
// Rows are levels 0 to 3 and columns follow WILDLIFE_CVARS, so column 0 of row 1 ("40") is cl_fish
// at Low; a new value must sit in its cvar's column.
constexpr const char* WILDLIFE_COUNTS[4][14] = {
    {"0", "0", "0", "0", "0", "0", "0", "0", "0", "0", "0", "0", "0", "0"},
    {"40", "16", "12", "18", "24", "24", "48", "6", "6", "4", "12", "16", "8", "64"},
    {"120", "48", "36", "54", "72", "72", "144", "16", "16", "12", "32", "48", "24", "200"},
    {"160", "96", "48", "64", "96", "96", "160", "32", "32", "32", "64", "64", "32", "256"},
};

// Pairs name i with value i. The values parameter is a reference to an array of exactly N, so a
// row of the wrong length does not compile.
template <size_t N>
constexpr std::array<CvarPair, N> pairs(const std::array<const char*, N>& names, const char* const (&values)[N]) {
  std::array<CvarPair, N> out{};
  for (size_t i = 0; i < N; ++i) out[i] = CvarPair{names[i], values[i]};
  return out;
}

constexpr std::array<std::array<CvarPair, 14>, 4> WILDLIFE = {
    pairs(WILDLIFE_CVARS, WILDLIFE_COUNTS[0]), pairs(WILDLIFE_CVARS, WILDLIFE_COUNTS[1]),
    pairs(WILDLIFE_CVARS, WILDLIFE_COUNTS[2]), pairs(WILDLIFE_CVARS, WILDLIFE_COUNTS[3])};

constexpr std::array<const char*, 9> PRESET_CVARS = {"r_renderscale",      "r_sharpen",       "r_msaa",
                                                     "r_anisotropy",       "r_prop_distance", "r_prop_texture_size",
                                                     "r_smoke_halfres",    "r_smoke_density", "r_lamps"};
// Rows are the presets Low, Medium, High and Ultra in that order; for example, column 4 ("1", "1",
// "1.5", "2") is r_prop_distance in each preset.
constexpr const char* PRESET_VALUES[4][9] = {
    {"0.75", "0.5", "0", "2", "1", "512", "1", "0.5", "16"},
    {"0.85", "0.4", "0", "4", "1", "1024", "1", "0.7", "24"},
    {"1", "0.3", "2", "8", "1.5", "1024", "1", "0.85", "32"},
    {"1", "0.3", "4", "16", "2", "1024", "0", "1", "32"},
};
constexpr std::array<std::array<CvarPair, 9>, 4> QUALITY_PRESETS = {
    pairs(PRESET_CVARS, PRESET_VALUES[0]), pairs(PRESET_CVARS, PRESET_VALUES[1]), pairs(PRESET_CVARS, PRESET_VALUES[2]),
    pairs(PRESET_CVARS, PRESET_VALUES[3])};

// Each group's reset restores only the cvars listed with it. QUALITY_GROUP and the first three
// entries of DETAIL_GROUP together hold all nine preset cvars, and DETAIL_GROUP also holds all
// fourteen wildlife cvars.
constexpr const char* DISPLAY_GROUP[] = {"r_mode", "r_vsync", "fps_max"};
constexpr const char* VIEW_GROUP[] = {"r_fov", "cl_colorblind"};
constexpr const char* QUALITY_GROUP[] = {"r_renderscale",  "r_sharpen",           "r_msaa",
                                         "r_anisotropy",   "r_prop_texture_size", "r_lamps"};
constexpr const char* DETAIL_GROUP[] = {"r_prop_distance", "r_smoke_halfres", "r_smoke_density", "cl_fish",
                                        "cl_birds",        "cl_rabbits",      "cl_turtles",      "cl_squirrels",
                                        "cl_iguanas",      "cl_butterflies",  "cl_rats",         "cl_spiders",
                                        "cl_bats",         "cl_drips",        "cl_perched_birds", "cl_hole_squirrels",
                                        "cl_fireflies"};
constexpr const char* WEATHER_GROUP[] = {"r_rain", "r_snow"};
constexpr const char* NIGHT_GROUP[] = {"r_night_brightness", "r_night_blue", "r_night_sky"};

// The texts the pages show, then the HUD sizes.
constexpr const char* VALUE_CVARS[] = {
    "cl_language",         "r_sharpen",         "r_msaa",           "r_anisotropy",       "r_prop_distance",
    "r_prop_texture_size", "r_smoke_halfres",   "r_smoke_density",  "r_rain",             "r_snow",
    "r_night_brightness",  "r_night_blue",      "r_night_sky",      "r_mode",             "r_vsync",
    "fps_max",             "cl_showfps",        "cl_showping",      "hud_hex_vignette",   "r_fov",
    "cl_righthand",        "cl_colorblind",     "cl_fish",          "cl_birds",           "cl_rabbits",
    "cl_turtles",          "cl_squirrels",      "cl_iguanas",       "cl_butterflies",     "cl_rats",
    "cl_spiders",          "cl_bats",           "cl_drips",         "cl_perched_birds",   "cl_hole_squirrels",
    "cl_fireflies",        "sensitivity",       "m_yaw",            "m_invert",           "m_rawinput",
    "cl_viewmodel",        "cl_bob",            "cl_viewmodel_zoom", "cl_viewmodel_size", "hud_scale",
    "hud_scoreboard_scale", "hud_inventory_scale", "hud_health_scale", "hud_fps_scale",    "hud_jumpstats_scale",
    "hud_chat_scale"};

// Counts the list as 44 page texts plus the 7 HUD sizes at its end, so adding or dropping an entry
// without changing the count stops the build.
static_assert(std::size(VALUE_CVARS) == 44 + 7);

}  // namespace

std::span<const CvarPair> wildlife_level(int level) {
  // Any level outside 0 to 3, negative or too large, falls back to row 2. A bad value from the
  // caller therefore yields Normal's 14 pairs instead of reading past the table.
  return WILDLIFE[level >= 0 && level <= 3 ? static_cast<size_t>(level) : 2];
}

std::span<const CvarPair> graphics_preset(int preset) {
  return QUALITY_PRESETS[preset >= 0 && preset <= 3 ? static_cast<size_t>(preset) : 2];
}

std::span<const char* const> graphics_group_cvars(int group) {
  switch (group) {
    case GRAPHICS_GROUP_DISPLAY: return DISPLAY_GROUP;
    case GRAPHICS_GROUP_VIEW: return VIEW_GROUP;
    case GRAPHICS_GROUP_QUALITY: return QUALITY_GROUP;
    case GRAPHICS_GROUP_DETAIL: return DETAIL_GROUP;
    case GRAPHICS_GROUP_WEATHER: return WEATHER_GROUP;
    case GRAPHICS_GROUP_NIGHT: return NIGHT_GROUP;
    default: return {};
  }
}

std::span<const char* const> settings_value_cvars() { return VALUE_CVARS; }

}  // namespace qm
