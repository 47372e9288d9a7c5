// The session's sound hand-off records: what each player's ticks left to be
// heard, the timed cues, the sound sources that travel with a smoke bomb or a
// rocket, and what the round has to announce. The session fills them while it
// ticks (session/session_sounds.h) and the frame's sound drain empties them.
#pragma once

#include <array>
#include <cstdint>

#include "audio/movement_sounds.h"
#include "audio/sound_events.h"
#include "core/vec3.h"

namespace qm {

// One timed sound; a negative sound is a free slot.
struct SoundCue {
  uint64_t due = 0;
  int32_t sound = -1;
  uint32_t actor = 0;
  int32_t kind = 0;  // CUE_AT_PLAYER ... CUE_FIREWORK
  Vec3 position;
  uint32_t link = 0;  // a rocket's: the launch tick of the firework it follows
  float gain = 0.0f;
  float far = 0.0f;   // the silent distance; 0 the listener's default
  bool flat = false;  // heard by horizontal distance
};

enum CueKind : int32_t {
  CUE_AT_PLAYER = 0,
  CUE_AT_POINT = 1,
  CUE_SMOKE = 2,     // travels with the nearest smoke bomb or cloud
  CUE_FIREWORK = 3,  // travels with the rocket
};

// A player's sound record: what its ticks decided until the drain takes it.
struct ActorSound {
  uint32_t id = 0;
  bool active = false;
  bool seen = false;  // updated in the last tick
  Vec3 position;
  MovementSoundState movement;
  SoundEvents events;
  float last_health = -1.0f;  // -1 before the player's first tick
  uint64_t last_hex_hit = 0;
  int32_t voice = -1;
  uint16_t action_count = 0;  // copies of the hands' use and select counters
  uint16_t use_count = 0;
  bool items_known = false;
  uint16_t emote_count = 0;
  int32_t whistle = -1;  // a dance whistle to start
  bool dancing = false;
  uint32_t dance_end = 0;
  bool dance_stop = false;  // fade the whistle
  int32_t beats_left = 0;
  uint32_t next_beat = 0;
  bool low_health = false;
  bool drowning = false;
};

// A sound source that moves with a smoke bomb or a rocket; key 0 is a free
// slot.
struct SoundTraveller {
  uint32_t key = 0;
  int32_t kind = CUE_SMOKE;
  Vec3 position;
  uint32_t link = 0;
  float gain = 0.0f;
  uint64_t expires = 0;
  float far = 0.0f;
  bool flat = false;
  uint64_t smoke_from = 0;  // the smoke loop sounds from here; 0 none
};

// What the round has to announce since the drain last took it.
struct RoundSounds {
  bool countdown_voice = false;
  bool countdown_ticks = false;
  float voice_offset = 0.0f;  // seconds into clip 193
  float ticks_offset = 0.0f;  // seconds into clip 194
  bool countdown_stop = false;
  bool hunt = false;
  bool survive = false;
  bool swap = false;
  int32_t winner = -1;  // a sound id
  bool game_over = false;
  bool music_stop = false;
  int32_t time_left = 0;  // 0, 30 or 10
  bool new_match = false;
};

// A Hunter's line after a voiced kill, waiting for its time.
struct PendingKillVoice {
  uint32_t killer = 0;
  int32_t variant = 0;  // 0 a free slot; 1 male, 2 female
  uint64_t due = 0;
};

// What the ticks remember between them to find the hand-off's moments.
struct SoundHandoff {
  bool started = false;  // the first tick took the round's state as it found it
  bool seeked = false;   // a demo seek since the last tick: the next takes the round's state as found again
  uint8_t phase = 0;     // the round phase after the last tick
  uint32_t matches = 0;
  uint32_t notices_seen = 0;  // death notices handled (by the tick presentation)
  uint32_t survivor_calls = 0;
  uint64_t hunt_due = 0;      // the hunt call waits for this; 0 none
  uint64_t swap_due = 0;
  bool round_note = false;  // a round began this tick: its Trolls' line is timed after the round's calls
  std::array<PendingKillVoice, 8> kill_voices{};
};

}  // namespace qm
