// The Hex round's sounds: the cursed ambience that swells outside the safe
// circle, the sound of the circle's edge, the Hex's spoken lines timed around
// other voices, and its random one-off details.
//
//   HexSoundCues c = hex_sounds_tick(state, vars, input, frame_seconds, seed);
//   if (c.line >= 0) play HEX_LINE_SOUND + c.line;          // and count it as speech
//   hold HEX_EDGE_SOUND at c.edge with c.edge_gain; hold HEX_AMBIENCE_SOUND at c.level;
//
// Pure: the caller plays what the cues say. Seconds throughout.
#pragma once

#include <cstdint>

#include "core/vec3.h"
#include "sim/hex.h"

namespace qm {

constexpr int HEX_LINE_SOUND = 349;       // + line: the opening call, the first spread, a later spread
constexpr int HEX_ROUND_STING = 352;
constexpr int HEX_SPREAD_STING = 353;
constexpr int HEX_EDGE_SOUND = 354;
constexpr int HEX_AMBIENCE_SOUND = 357;
constexpr int HEX_DETAIL_SOUND = 358;     // + detail: crow, whisper, drum
constexpr uint32_t HEX_EDGE_KEY = 0xE000000Cu;
constexpr uint32_t HEX_AMBIENCE_KEY = 0xE000000Du;
constexpr uint32_t HEX_DETAIL_KEY = 0xE000000Eu;

// The snd_hex_ cvars.
struct HexSoundVars {
  float upon_delay = 1.5f;  // seconds from a new Hex to its opening call
  float line_wait = 3.0f;   // how long a spread line waits for quiet voices
  float line_near = 150.0f; // the edge sounds fully this close to it
  float line_far = 500.0f;  // and not at all from here
  float amb_fade = 0.5f;    // seconds for the cursed ambience to rise or fall
  float detail_min = 5.0f;  // seconds between one-off details
  float detail_max = 14.0f;
};

struct HexSoundInput {
  uint32_t plan = 0;  // 0 without a Hex; a new value for each new plan
  bool round_over = false;
  HexNow hex;
  bool in_game = false;
  Vec3 listener;
  bool voices_quiet = false;
};

struct HexSoundState {
  uint32_t plan = 0;
  bool upon_pending = false;  // the opening call is still to come
  float upon_timer = 0.0f;
  int32_t stage = 0;
  int32_t line_pending = -1;
  float line_timer = 0.0f;
  float detail_timer = 0.0f;
  float level = 0.0f;  // the cursed ambience before smoothing
};

struct HexSoundCues {
  bool round_sting = false;
  bool spread_sting = false;
  int32_t line = -1;  // 0 the opening call, 1 the first spread's line, 2 a later spread's
  float edge_gain = 0.0f;
  Vec3 edge;           // the nearest point of the circle's edge, at the listener's height
  float level = 0.0f;  // the cursed ambience, smoothed, 0..1
  int32_t detail = -1; // 0..2
  float detail_pan = 0.0f;  // -1 left .. 1 right
};

HexSoundCues hex_sounds_tick(HexSoundState& state, const HexSoundVars& vars, const HexSoundInput& input, float dt,
                             uint32_t seed);

}  // namespace qm
