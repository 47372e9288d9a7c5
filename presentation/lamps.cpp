/*
 * Reads the map's light entities into Lamps, rejecting any with an unreadable origin, colour,
 * flicker or weather, and fits each lamp a room box by tracing out along the three axes. Each
 * night frame, lamps_pick then writes the nearest lamps of the current weather into the LampFrame
 * slots, dimmed by distance and flicker. lamps_add_back and lamps_add_front then append or prepend
 * lights that no room box limits. lamps_pick resets the frame's count, so it must run before the
 * two add calls. lamps_fit_rooms must run before picking, because picking copies each lamp's box
 * into its slot. The frame keeps its count as a float, and frame_count turns it back into a slot
 * index.
 */
#include "presentation/lamps.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string_view>

#include "core/text.h"
#include "core/weather.h"

namespace qm {

namespace {

// Lights a frame can hold, and how many lamps pick keeps to fade the set.
constexpr int kSlots = LAMP_SLOTS;

bool finite3(Vec3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// Every warning starts with the raw origin text, so a rejected light can still be found when its
// origin failed to parse.
std::string lamp_head(std::string_view origin) { return "a light at \"" + one_line(origin) + "\" with "; }

// The frame's count as the shader reads it: rounded, held to the slots.
int frame_count(const LampFrame& f) {
  // The negated test also sends NaN and negative counts to 0.
  if (!(f.count > 0.0f)) return 0;
  if (f.count >= static_cast<float>(kSlots)) return kSlots;
  // Rounds to the nearest slot count, so a count of 2.6 reads as 3 lights.
  return static_cast<int>(f.count + 0.5f);
}

// Each slot holds four floats per array: the position's fourth float carries the radius, and the
// other fourth floats are zero.
void write_slot(LampFrame* f, int i, Vec3 pos, const float rgb[3], float radius, Vec3 lo, Vec3 hi) {
  f->position[i][0] = pos.x;
  f->position[i][1] = pos.y;
  f->position[i][2] = pos.z;
  f->position[i][3] = radius;
  for (int c = 0; c < 3; ++c) f->color[i][c] = rgb[c];
  f->color[i][3] = 0.0f;
  f->room_min[i][0] = lo.x;
  f->room_min[i][1] = lo.y;
  f->room_min[i][2] = lo.z;
  f->room_min[i][3] = 0.0f;
  f->room_max[i][0] = hi.x;
  f->room_max[i][1] = hi.y;
  f->room_max[i][2] = hi.z;
  f->room_max[i][3] = 0.0f;
}

// A box this wide never cuts a light off, so lights added behind or in front of the map's lamps
// reach everywhere their radius allows.
const Vec3 kNoRoomMin{-LAMP_NO_ROOM, -LAMP_NO_ROOM, -LAMP_NO_ROOM};
const Vec3 kNoRoomMax{LAMP_NO_ROOM, LAMP_NO_ROOM, LAMP_NO_ROOM};

Vec3 moved(Vec3 v, int a, float by) {
  if (a == 0) v.x += by;
  if (a == 1) v.y += by;
  if (a == 2) v.z += by;
  return v;
}

// The median of the traces along one direction (of an even count the
// upper one); false when the lamp lies in a solid.
bool room_reach(Vec3 origin, int axis, float sign, float length, const LampTrace& trace, float* out) {
  Vec3 dir;
  dir = moved(dir, axis, sign);
  // Vertical traces start their four side rays 48 units out along x and y; horizontal traces start
  // theirs 24 units out along the two other axes.
  const float d = axis == 2 ? 48.0f : 24.0f;
  const int next = (axis + 1) % 3;
  const int after = (axis + 2) % 3;
  const Vec3 starts[5] = {origin, moved(origin, next, d), moved(origin, next, -d), moved(origin, after, d),
                          moved(origin, after, -d)};
  float kept[5];
  int count = 0;
  for (int i = 0; i < 5; ++i) {
    bool startsolid = false;
    const float travelled = trace(starts[i], dir, length, &startsolid);
    if (startsolid) {
      // Only the centre ray starting in a solid rejects the lamp; a side ray starting in a solid
      // is dropped, and the median is taken from the rays left.
      if (i == 0) return false;
      continue;
    }
    kept[count++] = travelled;
  }
  if (count == 0) return false;
  for (int i = 1; i < count; ++i) {
    // An insertion sort of at most five values; kept 100, 300, 120 sorts to 100, 120, 300, and the
    // median is 120.
    for (int j = i; j > 0 && kept[j - 1] > kept[j]; --j) std::swap(kept[j - 1], kept[j]);
  }
  *out = kept[count / 2];
  return true;
}

}  // namespace

std::vector<Lamp> lamps_from_map(const MapFile& map, std::vector<std::string>* warnings) {
  std::vector<Lamp> lamps;
  for (const MapEntity& e : map.entities) {
    if (e.value("classname") != "light") continue;
    Lamp lamp;
    const std::string_view origin = e.value("origin");
    // Copied into a std::string because sscanf needs a NUL-terminated buffer.
    const std::string light(e.value("_light"));
    float n[4];
    // A NaN colour would spread through the frame's light, and an infinite
    // value sends the room traces to infinity: both are malformed.
    const bool read = e.vec3("origin", &lamp.origin) && finite3(lamp.origin) &&
                      std::sscanf(light.c_str(), "%f %f %f %f", &n[0], &n[1], &n[2], &n[3]) == 4 &&
                      std::isfinite(n[0]) && std::isfinite(n[1]) && std::isfinite(n[2]) && std::isfinite(n[3]) &&
                      n[3] > 0.0f;
    if (!read) {
      warnings->push_back(lamp_head(origin) + "_light \"" + one_line(light) + "\": needs an origin and \"r g b value\" (value over 0)");
      continue;
    }
    // Negative components become 0 and components over 255 become 1, so 300 reads as 1.0 and 128
    // reads as about 0.5.
    for (int c = 0; c < 3; ++c) lamp.color[c] = n[c] < 0.0f ? 0.0f : std::min(n[c], 255.0f) / 255.0f;
    lamp.value = n[3];
    const std::string flicker(e.value("_flicker"));
    // Without a _flicker key the lamp stays steady.
    if (!flicker.empty()) {
      float f = 0.0f;
      if (std::sscanf(flicker.c_str(), "%f", &f) != 1 || !(f >= 0.0f && f <= 1.0f)) {
        warnings->push_back(lamp_head(origin) + "_flicker \"" + one_line(flicker) + "\": not 0..1");
        // A bad flicker drops the whole lamp, not just its flicker.
        continue;
      }
      lamp.flicker = f;
    }
    // Without a weather key the lamp keeps its default mask of 15.
    const std::string_view weather = e.value("weather");
    if (!weather.empty() && !weather_set_from_list(weather, &lamp.weather)) {
      warnings->push_back(lamp_head(origin) + "weather \"" + one_line(weather) + "\": not weather names");
      continue;
    }
    lamps.push_back(lamp);
  }
  return lamps;
}

int lamps_fit_rooms(std::vector<Lamp>* lamps, const LampTrace& trace) {
  int inside = 0;
  for (Lamp& lamp : *lamps) {
    // The traces reach four times the lamp's value, so a value of 200 traces 800 units each way.
    const float length = lamp.value * 4.0f;
    float reach[3][2];
    bool room = true;
    // The loop stops at the first direction that reports a solid start.
    for (int axis = 0; axis < 3 && room; ++axis) {
      room = room_reach(lamp.origin, axis, 1.0f, length, trace, &reach[axis][0]) &&
             room_reach(lamp.origin, axis, -1.0f, length, trace, &reach[axis][1]);
    }
    // A lamp found inside a solid keeps the box it had, which by default limits it to no room.
    if (!room) {
      ++inside;
      continue;
    }
    // reach[a][1] is the distance along the negative direction and reach[a][0] along the positive
    // one; each side of the box gets 4 more units of padding.
    lamp.room_min = Vec3{lamp.origin.x - reach[0][1] - 4.0f, lamp.origin.y - reach[1][1] - 4.0f,
                         lamp.origin.z - reach[2][1] - 4.0f};
    lamp.room_max = Vec3{lamp.origin.x + reach[0][0] + 4.0f, lamp.origin.y + reach[1][0] + 4.0f,
                         lamp.origin.z + reach[2][0] + 4.0f};
  }
  return inside;
}

float lamp_flicker(float depth, float phase, float time) {
  // A depth of zero, a negative depth or NaN gives full brightness.
  if (!(depth > 0.0f)) return 1.0f;
  const float u = phase + time;
  // The three sine weights sum to 1, so the wave stays within -1..1; it is mapped to 0..1 below,
  // which keeps the result within 1 - depth..1 (0.6..1 for a depth of 0.4).
  const float wave = std::sin(7.3f * u) * 0.5f + std::sin(13.1f * u + 1.7f) * 0.3f + std::sin(23.9f * u + 4.1f) * 0.2f;
  return 1.0f - std::min(depth, 1.0f) * (wave * 0.5f + 0.5f);
}

void lamps_pick(const Lamp* lamps, size_t n, uint8_t weather, bool night, Vec3 eye, const LampVars& vars,
                LampFrame* out, float time) {
  out->count = 0.0f;
  // Writing count 0 first means that by day, or with no lamps wanted, the frame ends up empty.
  if (!night || vars.count <= 0) return;
  const int want = std::min(vars.count, kSlots);
  // The want + 1 nearest, nearest first; of equal distances the earlier lamp
  // first. The one past `want` sets the fade of those taken.
  const Lamp* near[kSlots + 1];
  float dist[kSlots + 1];
  int found = 0;
  for (size_t i = 0; i < n; ++i) {
    const Lamp& lamp = lamps[i];
    if ((lamp.weather & weather) == 0) continue;
    const float d = vec3_distance(eye, lamp.origin);
    // Once the list holds want + 1 lamps, a lamp that is not strictly nearer than the last one is
    // skipped, so with equal distances the earlier lamp stays.
    if (found == want + 1 && !(d < dist[found - 1])) continue;
    // In a full list the insertion starts at the last place, which overwrites the farthest lamp.
    int at = found < want + 1 ? found : want;
    while (at > 0 && dist[at - 1] > d) {
      near[at] = near[at - 1];
      dist[at] = dist[at - 1];
      --at;
    }
    near[at] = &lamp;
    dist[at] = d;
    if (found < want + 1) ++found;
  }
  const int taken = std::min(want, found);
  for (int i = 0; i < taken; ++i) {
    const Lamp& lamp = *near[i];
    float fade = 1.0f;
    // Lamps fade by their distance gap to the first lamp left out; with a fade of 200 and that
    // lamp at 1000, a lamp at 900 gets 0.5 and one at 700 gets 1, so a lamp dims to nothing just
    // as another one reaches it.
    if (found > want) fade = std::clamp((dist[want] - dist[i]) / std::max(vars.fade, 1.0f), 0.0f, 1.0f);
    float f = 1.0f;
    // The phase comes from the lamp's position, so neighbouring lamps do not flicker in step.
    if (lamp.flicker > 0.0f) f = lamp_flicker(lamp.flicker, lamp.origin.x * 0.0131f + lamp.origin.y * 0.0173f, time);
    float rgb[3];
    for (int c = 0; c < 3; ++c) rgb[c] = fade * f * lamp.color[c] * vars.brightness;
    // The radius is value times reach, so 200 × 2.25 gives 450 units.
    write_slot(out, i, lamp.origin, rgb, lamp.value * vars.reach, lamp.room_min, lamp.room_max);
  }
  out->count = static_cast<float>(taken);
}

bool lamps_add_back(LampFrame* frame, int max, Vec3 pos, const float rgb[3], float radius) {
  const int n = frame_count(*frame);
  // A full frame returns false and leaves the frame unchanged.
  if (n >= std::clamp(max, 0, kSlots)) return false;
  write_slot(frame, n, pos, rgb, radius, kNoRoomMin, kNoRoomMax);
  frame->count = static_cast<float>(n + 1);
  return true;
}

void lamps_add_front(LampFrame* frame, int max, Vec3 pos, const float rgb[3], float radius) {
  if (max <= 0) return;
  // k is how many existing lights survive the shift: at most max - 1 and at most one fewer than
  // the slots; max 4 with six lights gives k = 3.
  const int k = std::min(max < kSlots ? max - 1 : kSlots - 1, frame_count(*frame));
  // Copies back to front, so no slot is overwritten before it has been moved.
  for (int i = k; i > 0; --i) {
    for (int c = 0; c < 4; ++c) {
      frame->position[i][c] = frame->position[i - 1][c];
      frame->color[i][c] = frame->color[i - 1][c];
      frame->room_min[i][c] = frame->room_min[i - 1][c];
      frame->room_max[i][c] = frame->room_max[i - 1][c];
    }
  }
  write_slot(frame, 0, pos, rgb, radius, kNoRoomMin, kNoRoomMax);
  frame->count = static_cast<float>(k + 1);
}

}  // namespace qm
