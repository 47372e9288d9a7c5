// Which volume category each sound id belongs to.
//
//   SoundCategory c = sound_category(84);                // SOUND_CATEGORY_FOOTSTEPS
#pragma once

#include <array>
#include <cstdint>

#include "core/sound_category.h"

namespace qm {

// Every sound id's category, as runs of consecutive ids in id order.
struct SoundCategoryRun {
  // Bounds are inclusive, so a run of a single id has first equal to last, as {241, 241,
  // SOUND_CATEGORY_UI} does.
  int32_t first;
  int32_t last;
  SoundCategory category;
};

// The 32 runs follow one another from 0 to 360 with no gap or overlap, so each id in that range
// matches exactly one run; adding a run also means changing the array's size.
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

// Scans the runs in order and returns the category of the run that holds the id: 84 falls in {84,
// 105}, which gives SOUND_CATEGORY_FOOTSTEPS.
inline SoundCategory sound_category(int32_t id) {
  for (const SoundCategoryRun& run : SOUND_CATEGORY_RUNS) {
    if (id >= run.first && id <= run.last) return run.category;
  }
  // Negative ids end up here as well.
  return SOUND_CATEGORY_UI;  // ids outside 0..360, which no caller passes
}

}  // namespace qm
