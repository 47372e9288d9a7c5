/*
 * Checks the sound category tables against fixed expectations: each category's volume cvar, label
 * and preview clip, the fallback for enum values out of range, the category of sound ids at both
 * ends of every run, and that SOUND_CATEGORY_RUNS covers ids 0 to 360 with no gap or overlap.
 * Lookups return pointers into one table, so the fallback is checked by address rather than by
 * contents.
 */
#include "audio/sound_category.h"

#include <gtest/gtest.h>

#include <string>

namespace qm::sound_category_test {
namespace {

// Every preview_clip below except Music's -1 lies inside a run of its own category in the next
// test; for example, footsteps' 84 is the first id of the run 84 to 105.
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
    // Streaming the category into the failure message shows which row went wrong; rows are looked
    // up by value, so their order in the array does not affect the check.
    EXPECT_EQ(std::string(info->cvar_name), c.cvar_name) << c.category;
    EXPECT_EQ(std::string(info->label), c.label) << c.category;
    EXPECT_EQ(info->preview_clip, c.preview_clip) << c.category;
  }
}

// A stray value such as 1000, -1 or INT32_MIN must get back the UI record itself, at the same
// address, never null.
TEST(SoundCategory, OutOfRangeValuesGiveTheLastCategory) {
  const SoundCategoryInfo* last = sound_category_info(SOUND_CATEGORY_UI);
  for (int32_t value : {12, 1000, -1, INT32_MIN}) {
    EXPECT_EQ(sound_category_info(static_cast<SoundCategory>(value)), last) << value;
  }
}

// Each pair names the first and last id of one run, so moving any run boundary by one fails here;
// -1 and 361 lie outside every run and come back as UI.
TEST(SoundCategory, OfEverySoundIdAtItsRunsEdges) {
  struct Case {
    int32_t id;
    SoundCategory category;
  };
  const Case cases[] = {
      {0, SOUND_CATEGORY_UI},           {3, SOUND_CATEGORY_UI},
      {4, SOUND_CATEGORY_VOICES},       {73, SOUND_CATEGORY_VOICES},
      {74, SOUND_CATEGORY_MOVEMENT},    {83, SOUND_CATEGORY_MOVEMENT},
      {84, SOUND_CATEGORY_FOOTSTEPS},   {105, SOUND_CATEGORY_FOOTSTEPS},
      {106, SOUND_CATEGORY_MOVEMENT},   {117, SOUND_CATEGORY_MOVEMENT},
      {118, SOUND_CATEGORY_AMBIENCE},   {122, SOUND_CATEGORY_AMBIENCE},
      {123, SOUND_CATEGORY_DAMAGE},     {124, SOUND_CATEGORY_DAMAGE},
      {125, SOUND_CATEGORY_STICK},      {128, SOUND_CATEGORY_STICK},
      {129, SOUND_CATEGORY_VOICES},     {152, SOUND_CATEGORY_VOICES},
      {153, SOUND_CATEGORY_UI},         {155, SOUND_CATEGORY_UI},
      {156, SOUND_CATEGORY_STICK},      {161, SOUND_CATEGORY_STICK},
      {162, SOUND_CATEGORY_ITEMS},      {164, SOUND_CATEGORY_ITEMS},
      {165, SOUND_CATEGORY_FIREWORKS},  {167, SOUND_CATEGORY_FIREWORKS},
      {168, SOUND_CATEGORY_VOICES},     {179, SOUND_CATEGORY_VOICES},
      {180, SOUND_CATEGORY_ANNOUNCER},  {200, SOUND_CATEGORY_ANNOUNCER},
      {201, SOUND_CATEGORY_MUSIC},      {202, SOUND_CATEGORY_MUSIC},
      {203, SOUND_CATEGORY_DANCE},      {211, SOUND_CATEGORY_DANCE},
      {212, SOUND_CATEGORY_ANNOUNCER},  {240, SOUND_CATEGORY_ANNOUNCER},
      {241, SOUND_CATEGORY_UI},         {242, SOUND_CATEGORY_ANNOUNCER},
      {243, SOUND_CATEGORY_ANNOUNCER},  {244, SOUND_CATEGORY_MOVEMENT},
      {245, SOUND_CATEGORY_DAMAGE},     {252, SOUND_CATEGORY_DAMAGE},
      {253, SOUND_CATEGORY_VOICES},     {264, SOUND_CATEGORY_VOICES},
      {265, SOUND_CATEGORY_AMBIENCE},   {266, SOUND_CATEGORY_ITEMS},
      {267, SOUND_CATEGORY_VOICES},     {294, SOUND_CATEGORY_VOICES},
      {295, SOUND_CATEGORY_MOVEMENT},   {298, SOUND_CATEGORY_MOVEMENT},
      {299, SOUND_CATEGORY_AMBIENCE},   {312, SOUND_CATEGORY_AMBIENCE},
      {313, SOUND_CATEGORY_VOICES},     {348, SOUND_CATEGORY_VOICES},
      {349, SOUND_CATEGORY_ANNOUNCER},  {353, SOUND_CATEGORY_ANNOUNCER},
      {354, SOUND_CATEGORY_DAMAGE},     {356, SOUND_CATEGORY_DAMAGE},
      {357, SOUND_CATEGORY_AMBIENCE},   {360, SOUND_CATEGORY_AMBIENCE},
      {-1, SOUND_CATEGORY_UI},          {361, SOUND_CATEGORY_UI},
  };
  for (const Case& c : cases) EXPECT_EQ(sound_category(c.id), c.category) << c.id;
  // The runs cover 0..360 once each, in order.
  int32_t next = 0;
  // Each run must start one past where the previous run ended. After a run 0..3, next is 4, so the
  // following run has to begin at 4. Ending with next at 361 means the last run stops at 360.
  for (const SoundCategoryRun& run : SOUND_CATEGORY_RUNS) {
    EXPECT_EQ(run.first, next);
    next = run.last + 1;
  }
  EXPECT_EQ(next, 361);
}

}  // namespace
}  // namespace qm::sound_category_test
