// The map probe: a small picture of the running map that says where a point
// is and what a view ray meets, without the collision world. It knows the
// named zones (boxes of "func_zone" brushes) and every visible brush with its
// face textures, and writes and reads back the one-line location text.
//
//   MapProbe probe;
//   map_probe_build(map, &probe);                       // once per running map
//   if (const ProbeZone* z = map_probe_zone(probe, p)) say(z->name);
//   ProbeHit hit = map_probe_ray(probe, eye, forward, 8192.0f);
//   char line[512];
//   map_probe_describe(probe, "yard", feet, eye, pitch, yaw, line, sizeof line);
//   std::string map_name;
//   std::vector<ProbeMark> marks = map_probe_parse_marks(line, &map_name);
//
// The location line: "yard | me Lobby (10 20 30) look 5 90 | aim Lobby (40 20 30) dev/rock",
// or "... | aim sky" when the view ray meets nothing; "-" stands for no zone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/vec3.h"
#include "sim/brush.h"
#include "sim/map_file.h"

namespace qm {

struct ProbeBrush {
  std::vector<Plane> planes;           // one per face, in face order
  std::vector<int32_t> face_textures;  // per face: index into MapProbe::textures
  Vec3 mins;
  Vec3 maxs;
};

struct ProbeZone {
  std::string name;  // the entity's "zone" value; empty when it has none
  Vec3 mins;
  Vec3 maxs;
  float volume = 0.0f;
};

struct ProbeHit {
  bool hit = false;
  float distance = 0.0f;  // along the ray, in lengths of its direction
  Vec3 point;
  const std::string* texture = nullptr;  // into the probe's textures; null without a hit
};

struct ProbeMark {
  std::string name;
  Vec3 position;
};

struct MapProbe {
  std::vector<ProbeBrush> brushes;
  std::vector<std::string> textures;  // distinct names in first-seen order
  std::vector<ProbeZone> zones;

  MapProbe() = default;
  // Handing a probe over leaves the source with three empty lists, so a stale
  // session can never answer from the old map.
  MapProbe(MapProbe&& other) noexcept;
  MapProbe& operator=(MapProbe&& other) noexcept;
  MapProbe(const MapProbe&) = delete;
  MapProbe& operator=(const MapProbe&) = delete;
};

// Replaces *out with the probe of this map. Zone brushes become zone boxes
// only; brushes whose every face is a tool texture (dev/zone, dev/ladder,
// dev/trigger_fail) are left out, as are brushes that enclose nothing.
void map_probe_build(const MapFile& map, MapProbe* out);

// The nearest brush face the ray enters at a distance in [0, max_dist). A
// brush holding the start is passed through.
ProbeHit map_probe_ray(const MapProbe& probe, Vec3 start, Vec3 dir, float max_dist);

// The smallest zone whose box holds the point (faces included); the earlier
// zone on equal volume; null when none does.
const ProbeZone* map_probe_zone(const MapProbe& probe, Vec3 point);

// Writes the location line into buf like snprintf: a short buffer holds the
// line cut at size - 1 characters, and the aim part is left off when the
// first part did not fit. Returns the count of the last formatting step.
int map_probe_describe(const MapProbe& probe, const std::string& map_name, Vec3 position, Vec3 eye,
                       float pitch, float yaw, char* buf, size_t size);

// The places in a pasted location line, in text order, or one place from plain
// "x y z [name]". *map_name (when not null) is cleared, then gets the line's
// map name when it has one. A position with a non-finite number is no place.
std::vector<ProbeMark> map_probe_parse_marks(const std::string& text, std::string* map_name);

}  // namespace qm
