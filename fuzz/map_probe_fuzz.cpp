// Map text from any bytes, and when it parses, the probe built from it and
// asked rays, zone lookups and a location line into a 48-byte buffer, at
// points the map itself gives: its brush and zone corners and centres.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "session/map_probe.h"
#include "sim/map_file.h"

namespace {

// Six axis directions, a zero direction, a unit diagonal, and a near-axis direction with tiny
// off-axis parts, so that rays with degenerate or nearly parallel steps are asked too.
constexpr qm::Vec3 DIRECTIONS[] = {{1, 0, 0},  {-1, 0, 0}, {0, 1, 0},    {0, -1, 0},  {0, 0, 1},
                                   {0, 0, -1}, {0, 0, 0},  {0.6f, 0.8f, 0}, {1e-9f, 1, -1e-9f}};

qm::Vec3 centre(qm::Vec3 a, qm::Vec3 b) { return {(a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f, (a.z + b.z) * 0.5f}; }

void ask(const qm::MapProbe& probe, qm::Vec3 at) {
  for (qm::Vec3 dir : DIRECTIONS) {
    // Every ray is 8192 units long, and a miss must report exactly that distance with no texture.
    const qm::ProbeHit hit = qm::map_probe_ray(probe, at, dir, 8192.0f);
    if (hit.hit) {
      if (hit.texture == nullptr || !(hit.distance >= 0.0f && hit.distance < 8192.0f)) __builtin_trap();
      // A hit's texture pointer must point into the probe's own texture array, not just be
      // non-null.
      if (hit.texture < probe.textures.data() || hit.texture >= probe.textures.data() + probe.textures.size()) {
        __builtin_trap();
      }
    } else if (hit.texture != nullptr || hit.distance != 8192.0f) {
      __builtin_trap();
    }
  }
  // A zone returned for a point must contain that point, with bounds inclusive on every axis.
  if (const qm::ProbeZone* zone = qm::map_probe_zone(probe, at)) {
    if (!(at.x >= zone->mins.x && at.x <= zone->maxs.x && at.y >= zone->mins.y && at.y <= zone->maxs.y &&
          at.z >= zone->mins.z && at.z <= zone->maxs.z)) {
      __builtin_trap();
    }
  }
  // The eight bytes past the 48 the describer may use are filled with a marker byte, so any write
  // past the limit shows as a changed byte; a terminating zero must lie within the first 48.
  char buf[48 + 8];
  std::memset(buf, 0x5A, sizeof buf);
  qm::map_probe_describe(probe, "fuzz", at, at, 30.0f, 45.0f, buf, 48);
  if (std::memchr(buf, 0, 48) == nullptr) __builtin_trap();
  for (size_t i = 48; i < sizeof buf; ++i) {
    if (buf[i] != 0x5A) __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  qm::MapFile map;
  std::string err;
  // Only text that parses goes on to build a probe.
  if (!qm::parse_map(text, &map, &err)) return 0;
  qm::MapProbe probe;
  qm::map_probe_build(map, &probe);
  for (const qm::ProbeBrush& brush : probe.brushes) {
    // Each brush must carry one texture index per plane, and each index must fall within
    // probe.textures.
    if (brush.face_textures.size() != brush.planes.size()) __builtin_trap();
    for (int32_t t : brush.face_textures) {
      if (t < 0 || static_cast<size_t>(t) >= probe.textures.size()) __builtin_trap();
    }
  }
  // Bounded so a map of thousands of brushes still runs quickly.
  size_t asked = 0;
  for (const qm::ProbeBrush& brush : probe.brushes) {
    // Brushes and zones share one count: with more than 16 brushes, 16 brushes and 15 zones are
    // asked; with exactly 3 brushes, 3 brushes and up to 29 zones.
    if (asked++ == 16) break;
    ask(probe, brush.mins);
    ask(probe, centre(brush.mins, brush.maxs));
  }
  for (const qm::ProbeZone& zone : probe.zones) {
    if (asked++ == 32) break;
    ask(probe, zone.maxs);
    ask(probe, centre(zone.mins, zone.maxs));
  }
  // The origin is always asked as well, even for a map with no brushes or zones.
  ask(probe, qm::Vec3{});

  qm::MapProbe moved;
  moved = std::move(probe);
  // The moved-from probe is required to hold no brushes, textures or zones.
  if (!probe.brushes.empty() || !probe.textures.empty() || !probe.zones.empty()) __builtin_trap();
  return 0;
}
