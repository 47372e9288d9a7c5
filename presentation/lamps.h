// The map's lamps: read from its "light" entities, fitted once into the room
// around each so their light stops at the walls, and picked every night
// frame into the lamp block the world shader reads; glowing fireflies join
// behind the map's lamps and firework bursts in front of them.
//
//   std::vector<std::string> warnings;
//   std::vector<Lamp> lamps = lamps_from_map(map, &warnings);  // "QM-REN-68 %s (left out)"
//   int inside = lamps_fit_rooms(&lamps, trace);               // once per map
//   each night frame:
//     lamps_pick(lamps.data(), lamps.size(), weather_mask, night, eye, vars, &frame, seconds);
//     lamps_add_back(&frame, r_lamps, firefly, rgb, 64);       // fireflies behind
//     lamps_add_front(&frame, r_lamps, burst, rgb, reach);     // fireworks in front
//
// Reading never fails: a rejected light gives one warning line and is left out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/vec3.h"
#include "render/night_look.h"
#include "sim/map_file.h"

namespace qm {

// A room box this wide keeps a light to no room.
constexpr float LAMP_NO_ROOM = 1000000.0f;

struct Lamp {
  Vec3 origin;
  float color[3] = {1.0f, 1.0f, 1.0f};  // "_light" r g b / 255
  float value = 0.0f;                   // the fourth "_light" number: reach and room trace length
  uint8_t weather = 15;                 // the weathers it shines in
  float flicker = 0.0f;                 // 0 steady .. 1 deepest
  Vec3 room_min{-LAMP_NO_ROOM, -LAMP_NO_ROOM, -LAMP_NO_ROOM};
  Vec3 room_max{LAMP_NO_ROOM, LAMP_NO_ROOM, LAMP_NO_ROOM};
};

// Filled each frame from r_lamps (less the slots kept for fireflies),
// r_lamp_brightness, r_lamp_reach and r_lamp_fade.
struct LampVars {
  int32_t count = 32;        // lamps that may be picked, 0..32
  float brightness = 1.6f;   // scales every colour
  float reach = 2.25f;       // scales value into a radius
  float fade = 200.0f;       // units over which a lamp leaving the set fades out
};

// Distance travelled from `from` along the unit `dir` before the first hit
// (`length` when nothing is hit); sets *startsolid when `from` lies inside a
// solid (the fit clears it before each call).
using LampTrace = std::function<float(Vec3 from, Vec3 dir, float length, bool* startsolid)>;

// The map's "light" entities (class compared exactly), in file order; one
// line in *warnings (never null) per rejected light. A light whose origin or
// "_light" numbers are not finite is rejected like a malformed one.
std::vector<Lamp> lamps_from_map(const MapFile& map, std::vector<std::string>* warnings);

// Sets each lamp's room box from traces along both directions of each axis;
// returns the number of lamps found inside a solid, which keep their box.
int lamps_fit_rooms(std::vector<Lamp>* lamps, const LampTrace& trace);

// The frame's map lamps: the nearest `vars.count` lamps of the weather, at
// night only, dimmed as the first lamp left out comes nearly as close.
// Writes only out->count (0) by day or with count 0.
void lamps_pick(const Lamp* lamps, size_t n, uint8_t weather, bool night, Vec3 eye, const LampVars& vars,
                LampFrame* out, float time);

// 1 for a depth of 0 or less; else a flicker of three sines, 0..1.
float lamp_flicker(float depth, float phase, float time);

// Appends one light kept to no room behind those in the frame; false, with
// nothing changed, when the frame holds `max` (clamped to 0..32) already.
bool lamps_add_back(LampFrame* frame, int max, Vec3 pos, const float rgb[3], float radius);

// Puts one light kept to no room in slot 0, moving the others back and
// dropping what falls beyond `max`; nothing for `max` 0 or less.
void lamps_add_front(LampFrame* frame, int max, Vec3 pos, const float rgb[3], float radius);

}  // namespace qm
