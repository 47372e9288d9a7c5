// The game's sound ids, 0 to 360: the one vocabulary of sounds between the
// session, the frame's sound drain, the settings screen and the catalogue.
// Each id has one file under the sounds folder, a volume category (in
// audio/sound_category.h) and, when played without a position, a group key.
//
//   std::string path = sounds_folder + file_of(84);   // "movement/step_land_1.mp3"
//   uint32_t key = ui_sound_key(242);                  // 0xF000000C, shared with 243
//   const char* gate = announcer_switch(230, true);    // "snd_announce_my_jumps"
//
// Plain tables, no platform: the sound generator uses them as well.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace qm {

constexpr int SOUND_COUNT = 361;

// Keys from here up belong to the two-dimensional sound groups.
constexpr uint32_t SOUND_GROUP_KEY = 0xF0000000u;

inline constexpr std::array<const char*, 4> ROUND_VOICE_CHARACTERS = {
    "male_troll", "female_troll", "male_hunter", "female_hunter"};

struct AnnouncerSwitch {
  const char* cvar_name;
  const char* label;  // as the settings screen names it (English)
  int32_t first;      // first sound id it gates
  int32_t count;
  int32_t kind;  // 1: the player's own jumps, 2: other players' jumps, 0: everybody's
};

inline constexpr std::array<AnnouncerSwitch, 4> ANNOUNCER_SWITCHES = {{
    {"snd_announce_my_jumps", "My jumps", 224, 17, 1},
    {"snd_announce_other_jumps", "Other players' jumps", 224, 17, 2},
    {"snd_announce_kills", "Kill streak calls", 180, 13, 0},
    {"snd_announce_survive", "Survival streak calls", 212, 12, 0},
}};

// The id's file below the sounds folder; empty for an id outside 0..360.
std::string file_of(int id);

// The key of the id's two-dimensional group: within a group a new sound
// replaces the one sounding.
uint32_t ui_sound_key(int id);

// The cvar that gates an announcer id (null for ids no switch gates); jump
// calls are gated by whose jump it was.
const char* announcer_switch(int id, bool own);

// Whether player id `a` is a real player and the same as `b`.
bool sound_is_own(uint32_t a, uint32_t b);

}  // namespace qm
