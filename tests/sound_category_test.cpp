#include "audio/sound_category.h"

#include <gtest/gtest.h>

#include <string>

namespace qm {
namespace {

TEST(SoundCategory, RecordsInCategoryOrder) {
  struct Case {
    SoundCategory category;
    const char* cvar_name;
    const char* label;
    int32_t preview_clip;
  };
  const Case cases[] = {
      {SOUND_CATEGORY_MUSIC, "snd_vol_music", "Music", -1},
      {SOUND_CATEGORY_ANNOUNCER, "snd_vol_announcer", "Announcer", 195},
      {SOUND_CATEGORY_VOICES, "snd_vol_voices", "Character voices", 4},
      {SOUND_CATEGORY_FOOTSTEPS, "snd_vol_footsteps", "Footsteps", 84},
      {SOUND_CATEGORY_MOVEMENT, "snd_vol_movement", "Jumps, ladders and water", 74},
      {SOUND_CATEGORY_STICK, "snd_vol_stick", "Wooden stick", 156},
      {SOUND_CATEGORY_FIREWORKS, "snd_vol_fireworks", "Fireworks", 167},
      {SOUND_CATEGORY_ITEMS, "snd_vol_items", "Smoke bomb and medicine", 162},
      {SOUND_CATEGORY_DANCE, "snd_vol_dance", "Dances and whistles", 203},
      {SOUND_CATEGORY_DAMAGE, "snd_vol_damage", "Damage and low health", 123},
      {SOUND_CATEGORY_AMBIENCE, "snd_vol_ambience", "Map ambience", 121},
      {SOUND_CATEGORY_UI, "snd_vol_ui", "HUD and menus", 0},
  };
  for (const Case& c : cases) {
    const SoundCategoryInfo* info = sound_category_info(c.category);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(std::string(info->cvar_name), c.cvar_name) << c.category;
    EXPECT_EQ(std::string(info->label), c.label) << c.category;
    EXPECT_EQ(info->preview_clip, c.preview_clip) << c.category;
  }
}

TEST(SoundCategory, OutOfRangeValuesGiveTheLastCategory) {
  const SoundCategoryInfo* last = sound_category_info(SOUND_CATEGORY_UI);
  for (int32_t value : {12, 1000, -1, INT32_MIN}) {
    EXPECT_EQ(sound_category_info(static_cast<SoundCategory>(value)), last) << value;
  }
}

}  // namespace
}  // namespace qm
