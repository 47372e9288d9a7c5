// Sound categories: every sound the game plays belongs to one of twelve
// volume categories, each with its own share of the volume in a cvar.
//
//   const SoundCategoryInfo* info = sound_category_info(SOUND_CATEGORY_STICK);
//   // info->cvar_name == "snd_vol_stick", info->label == "Wooden stick"
//
// The categories themselves live here, below everything, because the client
// cvar table makes the twelve volume cvars from these records; which sound
// belongs to which category is the audio's business (audio/sound_category.h).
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

}  // namespace qm
