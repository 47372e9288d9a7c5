// The light of a round: the player's colour grade, the night look that turns
// the day's light and sky into a dim moon-blue night, and the lamp block the
// world shader lights a night with. Pure functions, callable from any thread.
//
//   float rgb[3] = {0.53f, 0.68f, 0.84f};
//   grade_color(grade, rgb);                 // gamma, brightness, contrast, saturation
//   float tint[4];
//   night_uniform(night, look, tint);        // light colour and the night switch
//   night_sky(night, look, day_sky, sky);
//   float flash = lightning_level(seconds_since_strike, strike_seed);  // 0..1
//   float glow = firework_glow(seconds_since_burst, burst_seconds);     // 0..1
#pragma once

#include <cstddef>
#include <cstdint>

namespace qm {

// r_night_brightness, r_night_blue, r_night_sky.
struct NightLook {
  float brightness = 0.6f;  // the night's light as a share of the day's, 0.05..1
  float blue = 0.4f;        // how far the light leans to moon blue, 0..1
  float sky = 0.2f;         // the night sky against the lit world, 0..1
};

// Lights one frame may hold.
constexpr int LAMP_SLOTS = 32;

// The frame's lights as the world shader reads them: a GPU layout of 2064
// bytes. Slots from `count` on are never read; readers round `count`.
struct LampFrame {
  float count = 0.0f;
  float reserved[3] = {0.0f, 0.0f, 0.0f};
  float position[LAMP_SLOTS][4] = {};  // x, y, z, radius
  float color[LAMP_SLOTS][4] = {};     // r, g, b (brightness, fade and flicker applied), 0
  float room_min[LAMP_SLOTS][4] = {};  // x, y, z, 0: no light outside the room box
  float room_max[LAMP_SLOTS][4] = {};
};
static_assert(sizeof(LampFrame) == 2064, "LampFrame is the shader's lamp block");
static_assert(offsetof(LampFrame, position) == 16 && offsetof(LampFrame, color) == 528 &&
                  offsetof(LampFrame, room_min) == 1040 && offsetof(LampFrame, room_max) == 1552,
              "lamp block offsets");

// Grades rgb in place with grade = gamma, brightness, contrast, saturation:
// scaled by the brightness, contrast about 0.5, mixed toward the Rec.709 luma
// by the saturation, held at 0 from below (no upper clamp) and raised to
// 1 / gamma. Returns the new blue.
float grade_color(const float grade[4], float rgb[3]);

// At night the light tint and 1: brightness held to 0.05..1, blue to 0..1,
// (b (1 - 0.28 c), b (1 - 0.14 c), b (1 + 0.3 c), 1); by day (1, 1, 1, 0).
void night_uniform(bool night, const NightLook& look, float out[4]);

// At night the day sky tinted like the light and dimmed by the sky factor
// (0..1); by day the day sky unchanged.
void night_sky(bool night, const NightLook& look, const float sky[3], float out[3]);

// One storm strike's brightness t seconds after it began: a full first flash
// of 0.05..0.12 s, then one to three weaker ones (0.55..0.9) with gaps of
// 0.08..0.22 s, each falling off with the square of its own time; nothing
// before 0 or after 0.9 s. The same seed always gives the same strike.
float lightning_level(float t, uint32_t seed);

// How much a firework burst of `duration` seconds still lights its
// surroundings t seconds after it began: (1 - t / duration)^2, 0 outside.
float firework_glow(float t, float duration);

}  // namespace qm
