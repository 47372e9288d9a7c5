// Sounds with a place in the world: the stereo gain of a source as the
// listener hears it, every tracked player's movement, damage and voice
// sounds, and the sounds the session places (dance whistles, timed cues,
// travelling smoke and fireworks).
//
//   SoundListener ear = ...;                 // the session fills it with the emitters
//   world_sounds_play(sounds, ear, emitters, n, volume, spatial, seed, volumes);
//   world_sounds_place(sounds, ear, placed, m, volume, spatial);
//   ui_sounds_end_frame(sounds, fade);       // loops nobody held this frame fade out
//
// Mixer keys: a player's sound channel c is key id x 32 + c (PlayerChannel),
// so each player has one voice per kind of sound; placed sounds bring their
// own keys. Main thread only; the catalogue locks the mixer.
#pragma once

#include <cstdint>

#include "audio/sound_events.h"
#include "audio/ui_sounds.h"
#include "core/vec3.h"

namespace qm {

// Key spaces below the catalogue's two-dimensional groups (SOUND_GROUP_KEY);
// placed sounds add a 28-bit number.
constexpr uint32_t PLACED_WHISTLE_KEY = 0xB0000000u;  // dance whistles
constexpr uint32_t PLACED_SMOKE_KEY = 0xC0000000u;    // smoke loops
constexpr uint32_t PLACED_CUE_KEY = 0xD0000000u;      // timed cues and travellers
constexpr uint32_t AMBIENCE_KEY = 0xE0000000u;        // ambience layers, calls and the Hex, up to +14

constexpr uint32_t SOUND_NO_PLAYER = 0xFFFFFFFFu;

// A player's sound channels: one voice each, so a new sound of a kind
// replaces the player's previous one of that kind.
enum PlayerChannel : uint32_t {
  SOUND_CHANNEL_JUMP = 0,
  SOUND_CHANNEL_BUSH = 1,
  SOUND_CHANNEL_STEP = 2,  // footsteps and the soft-landing rustle
  SOUND_CHANNEL_FALL_WIND = 3,
  SOUND_CHANNEL_SURF = 4,
  SOUND_CHANNEL_AIR_SURF = 5,
  SOUND_CHANNEL_SWIM = 6,
  SOUND_CHANNEL_SURFACE_SWIM = 7,
  SOUND_CHANNEL_LADDER = 8,
  SOUND_CHANNEL_HURT = 9,
  SOUND_CHANNEL_PAIN = 10,
  SOUND_CHANNEL_AFTER_KILL = 11,
  SOUND_CHANNEL_SPLASH = 12,
  SOUND_CHANNEL_HEARTBEAT = 13,
  SOUND_CHANNEL_RINGING = 14,
  SOUND_CHANNEL_DROWN = 15,
  SOUND_CHANNEL_YAHOO = 16,
  SOUND_CHANNEL_TORNADO = 17,
  SOUND_CHANNEL_TORNADO_JUMP = 18,
  SOUND_CHANNEL_JUMP_VOICE = 19,
  SOUND_CHANNEL_HEX_HIT = 20,
  SOUND_CHANNEL_HEX_DEATH = 21,
};

constexpr uint32_t player_sound_key(uint32_t id, uint32_t channel) { return id * 32u + channel; }

// snd_near, snd_far, snd_behind.
struct SpatialVars {
  float near = 64.0f;    // full loudness this close (units)
  float far = 1250.0f;   // silent from here on
  float behind = 0.75f;  // loudness of a source straight behind; 1 in front
};

struct SoundListener {
  uint32_t id = SOUND_NO_PLAYER;           // whose ears: the player itself, or the one it watches
  uint32_t previous_id = SOUND_NO_PLAYER;  // the same, one frame earlier
  Vec3 position;                     // the eye of the last drawn frame
  Vec3 forward;
  Vec3 right;
};

struct SoundEmitter {
  uint32_t id = 0;
  Vec3 position;
  SoundEvents events;
  int32_t voice = -1;  // voice character 0..3, -1 none
};

// Loudness factors of the player sounds, from the snd_*_volume cvars.
struct MovementVolumes {
  float jump = 1.0f;
  float bush = 1.0f;
  float ladder = 1.0f;
  float pain = 1.0f;
  float after_kill = 1.0f;
  float fall_hurt = 1.0f;
  float fall_death = 1.0f;
  float splash = 1.0f;
  float heartbeat = 1.0f;
  float ringing = 1.0f;
  float drown = 1.0f;
  float yahoo = 1.0f;
  float air_surf = 1.0f;
  float soft_land = 1.0f;
  float tornado = 1.0f;
  float tornado_jump = 1.0f;
  float jump_voice = 1.0f;
  float jump_voice_own = 1.0f;  // on top of jump_voice for the listener's own lines
  float hex_hit = 1.0f;
  float hex_death = 1.0f;
  float step_water = 1.0f;
};

struct PlacedSound {
  int32_t sound = -1;  // with hold: the loop; else a one-shot, or -1 to move the key's voices here
  uint32_t key = 0;
  Vec3 position;
  uint32_t owner = SOUND_NO_PLAYER;  // that player hears it without position
  float gain = 1.0f;
  bool fade = false;  // fade the key out instead of playing
  float far = 0.0f;   // this sound's silent distance; 0 or below: the SpatialVars'
  bool flat = false;  // measured at the listener's height
  bool hold = false;  // a loop held this frame
};

// The listener's two gains for a source: a squared fall-off from `near` to
// `far`, quieter behind, and a constant-power pan that leaves ~0.22 in the
// far ear. A source at the ear is centred.
StereoGain spatial_gain(Vec3 listener, Vec3 forward, Vec3 right, Vec3 source, float gain, const SpatialVars& vars);

// Plays each emitter's due one-shots and holds its loops, with variants
// rolled from the seed and the emitter's id. An emitter the listener cannot
// hear holds no loops, so they fade at the end of the frame.
void world_sounds_play(UiSounds& sounds, const SoundListener& listener, const SoundEmitter* emitters, int count,
                       float gain, const SpatialVars& vars, uint32_t seed, const MovementVolumes& volumes);

// Starts, moves, holds or fades each placed sound, in order.
void world_sounds_place(UiSounds& sounds, const SoundListener& listener, const PlacedSound* placed, int count,
                        float gain, const SpatialVars& vars);

}  // namespace qm
