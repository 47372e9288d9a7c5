/*
 * Turns a sound id into three things: its file path, the key of its two-dimensional group, and the
 * cvar that gates it as an announcer call. file_of and ui_sound_key each scan a table of id runs
 * for the run holding the id. file_of then builds the name from that run's prefix according to its
 * Naming, using the word tables below for WORD and VOICE_WORD runs. Each word table is indexed by
 * the id's offset within its run, so its size must equal that run's length.
 */
#include "audio/sound_ids.h"

namespace qm {

constexpr std::array<const char*, 4> FILES = {"click", "menu_open", "menu_close", "spawn"};
// TROLL serves characters 0 and 1 of ROUND_VOICE_CHARACTERS and HUNTER serves characters 2 and 3;
// each gives three words, picked by the offset modulo 3.
constexpr std::array<const char*, 3> TROLL = {"healing", "smoke", "huh"};
constexpr std::array<const char*, 3> HUNTER = {"bam", "fly", "healing"};
constexpr std::array<const char*, 13> KILL_STREAK_FILES = {
    "first_blood", "double_kill", "multi_kill",    "bloodlust", "dominating",
    "freak",       "killing_spree", "madness",     "monster_kill", "predator",
    "punisher",    "rampage",     "terrifying"};
// Indexed by the id minus 193: 201 gives match_end_music and 202 gives new_match.
constexpr std::array<const char*, 10> ROUND = {
    "countdown_voice", "countdown_ticks", "hunt",      "trolls_win",       "hunters_win",
    "round_swap",      "survive",         "game_over", "match_end_music", "new_match"};
constexpr std::array<const char*, 12> SURVIVE = {
    "clutch",       "double_trouble", "eternal",     "immortal",    "invincible",  "legendary",
    "magical",      "troublemaker",   "unbreakable", "uncatchable", "unstoppable", "untouchable"};
constexpr std::array<const char*, 17> CALLS = {
    "impressive", "clean",       "smooth",     "perfect",     "excellent", "slick",
    "crisp",      "sharp",       "solid",      "flawless",    "mesmerising", "amazing",
    "phenomenal", "sensational", "insane",     "masterpiece", "godlike"};
constexpr std::array<const char*, 12> HEX = {
    "upon_you", "awakens", "spreads", "round_sting", "spread_sting", "line",
    "hit",      "death",   "ambience", "detail_crow", "detail_whisper", "detail_drum"};

// A run of ids that share one way of naming their files.
enum class Naming {
  NUMBERED,    // prefix + (1 + offset)
  // Each of the four characters gets a quarter of the run, so a VOICE run's length must be a
  // multiple of four; the 28 yahoo ids give seven per character.
  VOICE,       // folder + character + "_" + (1 + offset % per character)
  VOICE_WORD,  // folder + character + "_" + the character side's word
  WORD,        // folder + words[offset]
  SINGLE,      // the prefix is the whole name
};

struct FileRun {
  int first;
  int last;
  Naming naming;
  const char* prefix;
  // Read only by WORD runs and null in all others; it must hold last - first + 1 entries.
  const char* const* words;
};

// The runs are sorted by id and cover 0 to 360 with no gap or overlap, so the scan finds exactly
// one run for each of those ids.
constexpr FileRun FILE_RUNS[] = {
    {0, 3, Naming::WORD, "", FILES.data()},
    {4, 15, Naming::VOICE, "round_start/", nullptr},
    {16, 19, Naming::NUMBERED, "last_troll/last_troll_", nullptr},
    {20, 46, Naming::NUMBERED, "after_kill/male_hunter_", nullptr},
    {47, 73, Naming::NUMBERED, "after_kill/female_hunter_", nullptr},
    {74, 77, Naming::NUMBERED, "movement/jump_", nullptr},
    {78, 81, Naming::NUMBERED, "movement/bush_", nullptr},
    {82, 82, Naming::SINGLE, "movement/fall_1", nullptr},
    {83, 83, Naming::SINGLE, "movement/surf_1", nullptr},
    {84, 94, Naming::NUMBERED, "movement/step_land_", nullptr},
    {95, 105, Naming::NUMBERED, "movement/step_water_", nullptr},
    {106, 112, Naming::NUMBERED, "movement/swim_", nullptr},
    {113, 113, Naming::SINGLE, "movement/surface_swim_1", nullptr},
    {114, 117, Naming::NUMBERED, "movement/ladder_", nullptr},
    {118, 118, Naming::SINGLE, "ambience/forest", nullptr},
    {119, 119, Naming::SINGLE, "ambience/water", nullptr},
    {120, 120, Naming::SINGLE, "ambience/cave", nullptr},
    {121, 122, Naming::NUMBERED, "ambience/bird_", nullptr},
    {123, 123, Naming::SINGLE, "damage/drop", nullptr},
    {124, 124, Naming::SINGLE, "damage/fall_death", nullptr},
    {125, 128, Naming::NUMBERED, "damage/body_hit_", nullptr},
    {129, 152, Naming::VOICE, "pain/", nullptr},
    {153, 153, Naming::SINGLE, "shop_open", nullptr},
    {154, 154, Naming::SINGLE, "purchase_ok", nullptr},
    {155, 155, Naming::SINGLE, "purchase_error", nullptr},
    {156, 161, Naming::NUMBERED, "items/stick_swing_", nullptr},
    {162, 162, Naming::SINGLE, "items/medicine_drink", nullptr},
    {163, 163, Naming::SINGLE, "items/medicine_heal", nullptr},
    {164, 164, Naming::SINGLE, "items/smoke", nullptr},
    {165, 165, Naming::SINGLE, "items/firework_ignite", nullptr},
    {166, 166, Naming::SINGLE, "items/firework_fire", nullptr},
    {167, 167, Naming::SINGLE, "items/firework_explode", nullptr},
    {168, 179, Naming::VOICE_WORD, "items/", nullptr},
    {180, 192, Naming::WORD, "kill_streak/", KILL_STREAK_FILES.data()},
    {193, 202, Naming::WORD, "round/", ROUND.data()},
    {203, 211, Naming::NUMBERED, "whistle/whistle_", nullptr},
    {212, 223, Naming::WORD, "survive_streak/", SURVIVE.data()},
    {224, 240, Naming::WORD, "jump_calls/", CALLS.data()},
    {241, 241, Naming::SINGLE, "chat", nullptr},
    {242, 242, Naming::SINGLE, "round/time_30", nullptr},
    {243, 243, Naming::SINGLE, "round/time_10", nullptr},
    {244, 244, Naming::SINGLE, "movement/splash", nullptr},
    {245, 245, Naming::SINGLE, "damage/heartbeat", nullptr},
    {246, 246, Naming::SINGLE, "damage/ear_ringing", nullptr},
    {247, 252, Naming::NUMBERED, "damage/drown_", nullptr},
    {253, 258, Naming::NUMBERED, "death/male_", nullptr},
    {259, 264, Naming::NUMBERED, "death/female_", nullptr},
    {265, 265, Naming::SINGLE, "ambience/wind", nullptr},
    {266, 266, Naming::SINGLE, "items/smoke_loop", nullptr},
    {267, 294, Naming::VOICE, "yahoo/", nullptr},
    {295, 295, Naming::SINGLE, "movement/air_surf_1", nullptr},
    {296, 296, Naming::SINGLE, "movement/land_soft_1", nullptr},
    {297, 297, Naming::SINGLE, "movement/tornado_1", nullptr},
    {298, 298, Naming::SINGLE, "movement/tornado_jump_1", nullptr},
    {299, 299, Naming::SINGLE, "ambience/rain", nullptr},
    {300, 300, Naming::SINGLE, "ambience/rain_leaves", nullptr},
    {301, 305, Naming::NUMBERED, "ambience/thunder_", nullptr},
    {306, 306, Naming::SINGLE, "ambience/winter", nullptr},
    {307, 307, Naming::SINGLE, "ambience/winter_field", nullptr},
    {308, 308, Naming::SINGLE, "ambience/crickets", nullptr},
    {309, 312, Naming::NUMBERED, "ambience/winter_call_", nullptr},
    {313, 348, Naming::VOICE, "jump_voice/", nullptr},
    {349, 360, Naming::WORD, "hex/", HEX.data()},
};

// The two-dimensional groups, as runs of ids; ids in no run fall to group 3
// below 180 and to group 8 from 195 on.
struct GroupRun {
  int first;
  int last;
  uint32_t group;
};

// Groups 3 and 8 have no run because they are ui_sound_key's fallbacks; 242 and 243 share group 12
// and therefore key 0xF000000C.
constexpr GroupRun GROUP_RUNS[] = {
    {0, 0, 0},       {1, 2, 1},       {3, 3, 2},       {153, 155, 4},   {180, 192, 5},
    {193, 193, 6},   {194, 194, 7},   {201, 201, 9},   {202, 202, 10},  {241, 241, 11},
    {242, 243, 12},  {352, 353, 13},
};

std::string file_of(int id) {
  for (const FileRun& run : FILE_RUNS) {
    if (id < run.first || id > run.last) continue;
    const int offset = id - run.first;
    // Only VOICE runs use this; for the run 4..15 it is 12 / 4 = 3.
    const int per_character = (run.last - run.first + 1) / 4;
    std::string name = run.prefix;
    switch (run.naming) {
      case Naming::NUMBERED:
        name += std::to_string(offset + 1);
        break;
      case Naming::VOICE:
        // Id 10 has offset 6, character 6 / 3 = 2 (male_hunter) and number 6 % 3 + 1 = 1, giving
        // round_start/male_hunter_1.mp3.
        name += ROUND_VOICE_CHARACTERS[offset / per_character];
        name += '_';
        name += std::to_string(offset % per_character + 1);
        break;
      case Naming::VOICE_WORD: {
        // Three ids per character: 175 has offset 7, so character 2 and word HUNTER[1], giving
        // items/male_hunter_fly.mp3.
        const int character = offset / 3;
        name += ROUND_VOICE_CHARACTERS[character];
        name += '_';
        name += character < 2 ? TROLL[offset % 3] : HUNTER[offset % 3];
        break;
      }
      case Naming::WORD:
        name += run.words[offset];
        break;
      case Naming::SINGLE:
        break;
    }
    // A SINGLE run adds nothing to its prefix: 244 gives movement/splash.mp3.
    return name + ".mp3";
  }
  // Reached only for ids outside 0..360.
  return {};
}

uint32_t ui_sound_key(int id) {
  for (const GroupRun& run : GROUP_RUNS) {
    if (id >= run.first && id <= run.last) return SOUND_GROUP_KEY + run.group;
  }
  // An id that is in no run falls here: 84 gives 0xF0000003 and 350 gives 0xF0000008. Every id
  // from 180 to 194 sits in a run, so none of them reaches this line.
  return SOUND_GROUP_KEY + (id < 180 ? 3u : 8u);
}

const char* announcer_switch(int id, bool own) {
  // These ranges repeat the first and count fields of ANNOUNCER_SWITCHES (224 plus 17 ends at
  // 240), so a change to one must be made to the other too. A player's own jump picks switch 0 and
  // anyone else's picks switch 1.
  if (id >= 224 && id <= 240) return own ? ANNOUNCER_SWITCHES[0].cvar_name : ANNOUNCER_SWITCHES[1].cvar_name;
  if (id >= 180 && id <= 192) return ANNOUNCER_SWITCHES[2].cvar_name;
  if (id >= 212 && id <= 223) return ANNOUNCER_SWITCHES[3].cvar_name;
  return nullptr;
}

// When a is 0xFFFFFFFF the answer is false, even if b holds the same value.
bool sound_is_own(uint32_t a, uint32_t b) { return a != 0xFFFFFFFFu && a == b; }

}  // namespace qm
