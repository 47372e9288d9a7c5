// The sound catalogue and the menu music as the shell calls them. Silent
// until the mixer and the music player are in: every call is accepted and
// nothing plays.
#pragma once

#include <string>

struct SDL_AudioStream;

namespace qm {

struct UiSounds {
  SDL_AudioStream* stream = nullptr;  // the mixer's stream; none while silent
};

struct MenuMusic {
  SDL_AudioStream* stream = nullptr;
};

inline bool ui_sounds_start(UiSounds&, const std::string&) { return false; }
inline void ui_sounds_stop(UiSounds& sounds) { sounds = UiSounds{}; }
inline void ui_sound_play(UiSounds&, int, float) {}
inline void ui_sounds_end_frame(UiSounds&, float) {}
inline void ui_sounds_silence_game(UiSounds&, float) {}
inline float ui_sound_seconds(const UiSounds&, int) { return 0.0f; }

inline bool menu_music_start(MenuMusic&, const std::string&) { return false; }
inline void menu_music_update(MenuMusic&, bool, float, float, float) {}
inline void menu_music_stop(MenuMusic& music) { music = MenuMusic{}; }

}  // namespace qm
