// Air currents: tubes of moving air along a polyline that carry airborne
// players from the first point towards the last.
//
//   AirCurrent c;
//   Vec3 line[] = {{0, 0, 0}, {100, 0, 0}, {100, 100, 0}};
//   if (make_air_current(line, 32.0f, &c)) currents.push_back(c);
//   join_air_currents(currents);
//   AirCurrentSpot spot;
//   if (air_current_at(currents, player_origin, &spot, world_weathers)) ride(spot.dir);
//
// Lookups are const and allocate nothing.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "core/vec3.h"

namespace qm {

struct AirCurrent {
  std::vector<Vec3> points;   // at least 2, consecutive points at least 0.01 apart
  std::vector<float> lengths; // distance along the line to each point; the first is 0
  float radius = 0.0f;        // tube radius, > 0
  float length = 0.0f;        // total length of the line
  uint8_t weathers = 255;     // weather bits in which it blows
  float density = 1.0f;       // how thickly the wisp effect draws it; movement ignores it
  uint8_t joined_in = 0;      // another current's end flows into this start
  uint8_t joined_out = 0;     // this end flows into another current's start
  Vec3 mins;                  // bounds of the points grown by radius
  Vec3 maxs;
};

struct AirCurrentSpot {
  Vec3 point;  // nearest point on the line
  Vec3 dir;    // unit flow direction there
  Vec3 turn;   // change of dir per unit along the line while rounding a corner; zero elsewhere
};

// False, *out untouched, with fewer than 2 points, a radius not above 0, or
// two consecutive points closer than 0.01. Otherwise fills *out completely
// (weathers 255, density 1, not joined).
bool make_air_current(std::span<const Vec3> points, float radius, AirCurrent* out);

// Marks currents whose end flows on into another's start (or its own). Flags
// are only ever set.
void join_air_currents(std::span<AirCurrent> currents);

// True, with *spot filled, when the point lies in a current that blows in one
// of the weathers of the set; the nearest line wins, the earlier current and
// segment on ties. On false *spot is to be ignored.
bool air_current_at(std::span<const AirCurrent> currents, Vec3 point, AirCurrentSpot* spot, uint8_t weathers);

// The spot at a distance along a current (turn zero); distances before the
// start give the first point, past the end the last.
AirCurrentSpot air_current_point(const AirCurrent& current, float distance);

}  // namespace qm
