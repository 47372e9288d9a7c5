// The map's ambience: the levels of nine looping layers (forest, water, cave,
// wind, rain, rain on leaves, winter, winter field, crickets) from where the
// listener is and the weather, blended over a few seconds, and the timing of
// random calls (birds, thunder, winter wolves and birds).
//
//   AmbienceState amb;                                   // kept across frames and maps
//   AmbienceCues c = ambience_tick(amb, vars, input, frame_seconds, seed);
//   hold layer n on AMBIENCE_LAYERS[n] at c.levels[n] x its volume;
//   if (c.thunder >= 0) play 301 + c.thunder at c.thunder_gain x ...;
//
// Pure: the caller plays what the cues say. Timers are seconds; a timer below
// 0 is not drawn yet. Random draws come from the frame's seed with fixed
// shifts, so no generator state is kept.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace qm {

constexpr int AMBIENCE_LAYER_COUNT = 9;

enum AmbienceLayer : int {
  AMBIENCE_FOREST = 0,
  AMBIENCE_WATER = 1,
  AMBIENCE_CAVE = 2,
  AMBIENCE_WIND = 3,
  AMBIENCE_RAIN = 4,
  AMBIENCE_RAIN_LEAVES = 5,
  AMBIENCE_WINTER = 6,
  AMBIENCE_WINTER_FIELD = 7,
  AMBIENCE_CRICKETS = 8,
};

// Each layer's looping clip and its mixer key.
struct AmbienceLayerSound {
  int sound;
  uint32_t key;
};
inline constexpr std::array<AmbienceLayerSound, AMBIENCE_LAYER_COUNT> AMBIENCE_LAYERS = {{
    {118, 0xE0000000u},
    {119, 0xE0000001u},
    {120, 0xE0000002u},
    {265, 0xE0000005u},
    {299, 0xE0000006u},
    {300, 0xE0000007u},
    {306, 0xE0000008u},
    {307, 0xE0000009u},
    {308, 0xE000000Au},
}};
constexpr uint32_t AMBIENCE_BIRD_KEY = 0xE0000003u;         // birds 121 + bird
constexpr uint32_t AMBIENCE_WINTER_CALL_KEY = 0xE000000Bu;  // winter calls 309 + winter_call

struct AmbienceInput {
  bool cave = false;
  bool underwater = false;
  bool high = false;               // high enough for the birds
  float pool_distance = 1e9f;      // to the nearest big pool
  float water_distance = 1e9f;     // to the nearest other water
  float ear_z = 0.0f;              // the listener's height
  bool rain = false;
  bool sheltered = false;          // under a rain cover
  bool snow = false;
  bool night = false;
};

// The snd_amb_ cvars, and four fixed shares.
struct AmbienceVars {
  float blend = 2.0f;  // seconds to move to a new mix
  float pool_near = 200.0f;
  float pool_far = 900.0f;
  float water_near = 100.0f;
  float water_far = 500.0f;
  float forest_near_pool = 0.5f;    // forest level right beside a pool
  float forest_near_water = 0.85f;  // and beside other water
  float water_share = 0.2f;         // other water's level against a pool's
  float underwater_level = 0.1f;    // the muffled layers under water
  float bird_min = 15.0f;
  float bird_max = 30.0f;
  float wind_low = 560.0f;
  float wind_high = 860.0f;
  float rain_cover = 0.35f;  // the steady rain's level under cover
  float thunder_min = 12.0f;
  float thunder_max = 35.0f;
  float thunder_variation = 0.1f;  // used as 0..0.5
  float winter_call_min = 20.0f;
  float winter_call_max = 45.0f;
  float winter_birds_night = 2.0f;  // how many times as often winter birds call at night
};

struct AmbienceState {
  std::array<float, AMBIENCE_LAYER_COUNT> levels{};
  float wolf_timer = -1.0f;
  float winter_bird_timer = -1.0f;
  int32_t winter_bird_next = -1;  // 0..2
  float bird_timer = -1.0f;
  float thunder_timer = -1.0f;
  int32_t thunder_next = -1;  // 0..4
};

struct AmbienceCues {
  std::array<float, AMBIENCE_LAYER_COUNT> levels{};  // 0..1
  int32_t bird = -1;          // 0 or 1
  float bird_pan = 0.0f;      // -1 left .. 1 right
  int32_t thunder = -1;       // 0..4
  float thunder_gain = 1.0f;
  int32_t winter_call = -1;   // 0..3 (1 is the wolf)
  float winter_call_pan = 0.0f;
};

AmbienceCues ambience_tick(AmbienceState& state, const AmbienceVars& vars, const AmbienceInput& input, float dt,
                           uint32_t seed);

// Whether a map zone is in a list of words separated by spaces: a word names
// the zone itself and every zone below it ("cliff/caves" lists
// "cliff/caves/deep" but not "cliff/cavesides").
bool zone_listed(std::string_view zone, std::string_view list);

}  // namespace qm
