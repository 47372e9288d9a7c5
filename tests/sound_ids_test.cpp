/*
 * Checks the sound id tables: the file each id loads, tested at the first and last id of every run
 * plus the ids just outside, and that no two ids share a file. Further tests cover the group key
 * each id plays on, which announcer cvar gates an id depending on whether it is about the player's
 * own doing, and the sound_is_own comparison.
 */
#include "audio/sound_ids.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace qm::sound_ids_test {
namespace {

// Files sit in subfolders by kind with a running number; for example, male hunters' after_kill
// lines are ids 20 to 46, numbered _1 to _27. -1 and 361 fall outside and give an empty path.
TEST(SoundIds, FilesAtEveryRunsEdges) {
  struct Case {
    int id;
    const char* file;
  };
  const Case cases[] = {
      {0, "click.mp3"},
      {3, "spawn.mp3"},
      {4, "round_start/male_troll_1.mp3"},
      {6, "round_start/male_troll_3.mp3"},
      {7, "round_start/female_troll_1.mp3"},
      {15, "round_start/female_hunter_3.mp3"},
      {16, "last_troll/last_troll_1.mp3"},
      {19, "last_troll/last_troll_4.mp3"},
      {20, "after_kill/male_hunter_1.mp3"},
      {46, "after_kill/male_hunter_27.mp3"},
      {47, "after_kill/female_hunter_1.mp3"},
      {73, "after_kill/female_hunter_27.mp3"},
      {74, "movement/jump_1.mp3"},
      {81, "movement/bush_4.mp3"},
      {82, "movement/fall_1.mp3"},
      {83, "movement/surf_1.mp3"},
      {84, "movement/step_land_1.mp3"},
      {94, "movement/step_land_11.mp3"},
      {105, "movement/step_water_11.mp3"},
      {106, "movement/swim_1.mp3"},
      {112, "movement/swim_7.mp3"},
      {113, "movement/surface_swim_1.mp3"},
      {117, "movement/ladder_4.mp3"},
      {118, "ambience/forest.mp3"},
      {120, "ambience/cave.mp3"},
      {122, "ambience/bird_2.mp3"},
      {124, "damage/fall_death.mp3"},
      {128, "damage/body_hit_4.mp3"},
      {129, "pain/male_troll_1.mp3"},
      {134, "pain/male_troll_6.mp3"},
      {135, "pain/female_troll_1.mp3"},
      {152, "pain/female_hunter_6.mp3"},
      {153, "shop_open.mp3"},
      {155, "purchase_error.mp3"},
      {156, "items/stick_swing_1.mp3"},
      {161, "items/stick_swing_6.mp3"},
      {162, "items/medicine_drink.mp3"},
      {167, "items/firework_explode.mp3"},
      {168, "items/male_troll_healing.mp3"},
      {170, "items/male_troll_huh.mp3"},
      {173, "items/female_troll_huh.mp3"},
      {174, "items/male_hunter_bam.mp3"},
      {176, "items/male_hunter_healing.mp3"},
      {179, "items/female_hunter_healing.mp3"},
      {180, "kill_streak/first_blood.mp3"},
      {192, "kill_streak/terrifying.mp3"},
      {193, "round/countdown_voice.mp3"},
      {202, "round/new_match.mp3"},
      {203, "whistle/whistle_1.mp3"},
      {211, "whistle/whistle_9.mp3"},
      {212, "survive_streak/clutch.mp3"},
      {223, "survive_streak/untouchable.mp3"},
      {224, "jump_calls/impressive.mp3"},
      {240, "jump_calls/godlike.mp3"},
      {241, "chat.mp3"},
      {242, "round/time_30.mp3"},
      {243, "round/time_10.mp3"},
      {244, "movement/splash.mp3"},
      {246, "damage/ear_ringing.mp3"},
      {252, "damage/drown_6.mp3"},
      {253, "death/male_1.mp3"},
      {259, "death/female_1.mp3"},
      {264, "death/female_6.mp3"},
      {265, "ambience/wind.mp3"},
      {266, "items/smoke_loop.mp3"},
      {267, "yahoo/male_troll_1.mp3"},
      {273, "yahoo/male_troll_7.mp3"},
      {274, "yahoo/female_troll_1.mp3"},
      {294, "yahoo/female_hunter_7.mp3"},
      {295, "movement/air_surf_1.mp3"},
      {298, "movement/tornado_jump_1.mp3"},
      {300, "ambience/rain_leaves.mp3"},
      {301, "ambience/thunder_1.mp3"},
      {305, "ambience/thunder_5.mp3"},
      {308, "ambience/crickets.mp3"},
      {312, "ambience/winter_call_4.mp3"},
      {313, "jump_voice/male_troll_1.mp3"},
      {321, "jump_voice/male_troll_9.mp3"},
      {322, "jump_voice/female_troll_1.mp3"},
      {348, "jump_voice/female_hunter_9.mp3"},
      {349, "hex/upon_you.mp3"},
      {360, "hex/detail_drum.mp3"},
      {-1, ""},
      {361, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(file_of(c.id), c.file) << c.id;
  std::set<std::string> files;
  // The set keeps one copy of each path, so its size reaches SOUND_COUNT only if every id's path
  // differs from all others.
  for (int id = 0; id < SOUND_COUNT; ++id) files.insert(file_of(id));
  EXPECT_EQ(files.size(), static_cast<size_t>(SOUND_COUNT)) << "every id its own file";
}

// Each key is 0xF0000000 plus a group number, so id 201 plays on 0xF0000009. Ids in one group
// share a key: the ids checked from 195 to 200, 203 to 240, 244 to 351 and 354 to 360 all give
// group 8, and 1 and 2 share group 1.
TEST(SoundIds, GroupKeysAtEveryRunsEdges) {
  struct Case {
    int id;
    uint32_t group;
  };
  const Case cases[] = {
      {0, 0},    {1, 1},    {2, 1},    {3, 2},    {4, 3},    {152, 3},  {153, 4},  {155, 4},
      {156, 3},  {179, 3},  {180, 5},  {192, 5},  {193, 6},  {194, 7},  {195, 8},  {200, 8},
      {201, 9},  {202, 10}, {203, 8},  {240, 8},  {241, 11}, {242, 12}, {243, 12}, {244, 8},
      {351, 8},  {352, 13}, {353, 13}, {354, 8},  {360, 8},
  };
  for (const Case& c : cases) EXPECT_EQ(ui_sound_key(c.id), 0xF0000000u + c.group) << c.id;
}

// Kill-streak and survive-streak ids have one switch whoever they are about. Jump calls 224 to 240
// use snd_announce_my_jumps for the player's own jumps and snd_announce_other_jumps otherwise. The
// other ids checked, -1 included, have no switch.
TEST(SoundIds, AnnouncerSwitchesAndOwnPlayers) {
  struct Case {
    int id;
    bool own;
    const char* cvar;  // null: no switch
  };
  const Case cases[] = {
      {179, true, nullptr},
      {180, false, "snd_announce_kills"},
      {192, true, "snd_announce_kills"},
      {193, true, nullptr},
      {200, true, nullptr},
      {211, true, nullptr},
      {212, false, "snd_announce_survive"},
      {223, true, "snd_announce_survive"},
      {224, true, "snd_announce_my_jumps"},
      {224, false, "snd_announce_other_jumps"},
      {230, true, "snd_announce_my_jumps"},
      {230, false, "snd_announce_other_jumps"},
      {240, false, "snd_announce_other_jumps"},
      {241, true, nullptr},
      {-1, true, nullptr},
  };
  for (const Case& c : cases) {
    const char* got = announcer_switch(c.id, c.own);
    // A missing switch must come back as nullptr, and a name is compared as text, since the
    // returned pointer need not be the literal's.
    if (c.cvar == nullptr) {
      EXPECT_EQ(got, nullptr) << c.id;
    } else {
      ASSERT_NE(got, nullptr) << c.id;
      EXPECT_EQ(std::string(got), c.cvar) << c.id << (c.own ? " own" : " other");
    }
  }
  // Equal values count as own, with 0 an ordinary value; only the all-ones value never matches.
  EXPECT_TRUE(sound_is_own(5, 5));
  EXPECT_TRUE(sound_is_own(0, 0));
  EXPECT_FALSE(sound_is_own(5, 6));
  EXPECT_FALSE(sound_is_own(0xFFFFFFFFu, 0xFFFFFFFFu)) << "no player is nobody's own";
}

}  // namespace
}  // namespace qm::sound_ids_test
