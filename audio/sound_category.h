// Sound categories: every sound the game plays belongs to one of twelve
// volume categories, each with its own share of the volume in a cvar.
//
//   const SoundCategoryInfo* info = sound_category_info(SOUND_CATEGORY_STICK);
//   // info->cvar_name == "snd_vol_stick", info->label == "Wooden stick"
//
//   SoundCategory c = sound_category(84);                // SOUND_CATEGORY_FOOTSTEPS
//
// Header only: the client cvar table in core makes the twelve volume cvars
// from these records, and core links nothing of audio.
#pragma once

#include <array>
#include <cstdint>

namespace qm {

enum SoundCategory : int32_t {
  SOUND_CATEGORY_MUSIC = 0,
  SOUND_CATEGORY_ANNOUNCER = 1,
  SOUND_CATEGORY_VOICES = 2,
  SOUND_CATEGORY_FOOTSTEPS = 3,
  SOUND_CATEGORY_MOVEMENT = 4,  // jumps, ladders and water
  SOUND_CATEGORY_STICK = 5,
  SOUND_CATEGORY_FIREWORKS = 6,
  SOUND_CATEGORY_ITEMS = 7,  // smoke bomb and medicine
  SOUND_CATEGORY_DANCE = 8,  // dances and whistles
  SOUND_CATEGORY_DAMAGE = 9,  // damage and low health
  SOUND_CATEGORY_AMBIENCE = 10,
  SOUND_CATEGORY_UI = 11,  // HUD and menus
};

constexpr int32_t SOUND_CATEGORY_COUNT = 12;

struct SoundCategoryInfo {
  const char* cvar_name;  // the category's volume cvar
  const char* label;      // as the settings screen names it (English)
  int32_t preview_clip;   // the clip the settings screen plays as a sample; -1 none
};

inline constexpr std::array<SoundCategoryInfo, SOUND_CATEGORY_COUNT> SOUND_CATEGORY_INFOS = {{
    {"snd_vol_music", "Music", -1},
    {"snd_vol_announcer", "Announcer", 195},
    {"snd_vol_voices", "Character voices", 4},
    {"snd_vol_footsteps", "Footsteps", 84},
    {"snd_vol_movement", "Jumps, ladders and water", 74},
    {"snd_vol_stick", "Wooden stick", 156},
    {"snd_vol_fireworks", "Fireworks", 167},
    {"snd_vol_items", "Smoke bomb and medicine", 162},
    {"snd_vol_dance", "Dances and whistles", 203},
    {"snd_vol_damage", "Damage and low health", 123},
    {"snd_vol_ambience", "Map ambience", 121},
    {"snd_vol_ui", "HUD and menus", 0},
}};

// Never null: any value past the last category, negative ones included (read
// as unsigned), gives the last category's record.
inline const SoundCategoryInfo* sound_category_info(SoundCategory category) {
  const uint32_t last = SOUND_CATEGORY_COUNT - 1;
  const uint32_t index = static_cast<uint32_t>(category);
  return &SOUND_CATEGORY_INFOS[index < last ? index : last];
}

// Every sound id's category, as runs of consecutive ids in id order.
struct SoundCategoryRun {
  int32_t first;
  int32_t last;
  SoundCategory category;
};

inline constexpr std::array<SoundCategoryRun, 32> SOUND_CATEGORY_RUNS = {{
    {0, 3, SOUND_CATEGORY_UI},           {4, 73, SOUND_CATEGORY_VOICES},
    {74, 83, SOUND_CATEGORY_MOVEMENT},   {84, 105, SOUND_CATEGORY_FOOTSTEPS},
    {106, 117, SOUND_CATEGORY_MOVEMENT}, {118, 122, SOUND_CATEGORY_AMBIENCE},
    {123, 124, SOUND_CATEGORY_DAMAGE},   {125, 128, SOUND_CATEGORY_STICK},
    {129, 152, SOUND_CATEGORY_VOICES},   {153, 155, SOUND_CATEGORY_UI},
    {156, 161, SOUND_CATEGORY_STICK},    {162, 164, SOUND_CATEGORY_ITEMS},
    {165, 167, SOUND_CATEGORY_FIREWORKS}, {168, 179, SOUND_CATEGORY_VOICES},
    {180, 200, SOUND_CATEGORY_ANNOUNCER}, {201, 202, SOUND_CATEGORY_MUSIC},
    {203, 211, SOUND_CATEGORY_DANCE},    {212, 240, SOUND_CATEGORY_ANNOUNCER},
    {241, 241, SOUND_CATEGORY_UI},       {242, 243, SOUND_CATEGORY_ANNOUNCER},
    {244, 244, SOUND_CATEGORY_MOVEMENT}, {245, 252, SOUND_CATEGORY_DAMAGE},
    {253, 264, SOUND_CATEGORY_VOICES},   {265, 265, SOUND_CATEGORY_AMBIENCE},
    {266, 266, SOUND_CATEGORY_ITEMS},    {267, 294, SOUND_CATEGORY_VOICES},
    {295, 298, SOUND_CATEGORY_MOVEMENT}, {299, 312, SOUND_CATEGORY_AMBIENCE},
    {313, 348, SOUND_CATEGORY_VOICES},   {349, 353, SOUND_CATEGORY_ANNOUNCER},
    {354, 356, SOUND_CATEGORY_DAMAGE},   {357, 360, SOUND_CATEGORY_AMBIENCE},
}};

inline SoundCategory sound_category(int32_t id) {
  for (const SoundCategoryRun& run : SOUND_CATEGORY_RUNS) {
    if (id >= run.first && id <= run.last) return run.category;
  }
  return SOUND_CATEGORY_UI;  // ids outside 0..360, which no caller passes
}

}  // namespace qm
