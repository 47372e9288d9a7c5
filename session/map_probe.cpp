#include "session/map_probe.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "core/angles.h"
#include "core/draw_math.h"

namespace qm {

namespace {

// Textures that only tell the map tools what a volume is; a brush made of
// nothing else is not a surface anyone sees.
constexpr std::string_view TOOL_TEXTURES[] = {"dev/zone", "dev/ladder", "dev/trigger_fail"};

constexpr float DESCRIBE_REACH = 8192.0f;

bool tool_texture(const std::string& name) {
  for (std::string_view tool : TOOL_TEXTURES) {
    if (name == tool) return true;
  }
  return false;
}

bool tool_only(const MapBrush& brush) {
  for (const MapFace& face : brush.faces) {
    if (!tool_texture(face.texture)) return false;
  }
  return true;
}

// Entering distance of the ray into one convex brush and the face it enters
// by; false when the ray misses it, never crosses a face going in, or cannot
// enter it in [0, best). Entering only grows and leaving only shrinks plane by
// plane, so giving up early on a brush wholly behind the start or beyond the
// best hit so far never changes which brush is hit; it only saves planes.
bool clip_ray(const ProbeBrush& brush, Vec3 start, Vec3 dir, float best, float* enter_out, int32_t* face_out) {
  float enter = -std::numeric_limits<float>::max();
  float leave = std::numeric_limits<float>::max();
  int32_t face = -1;
  for (size_t i = 0; i < brush.planes.size(); ++i) {
    const Plane& plane = brush.planes[i];
    const float d = vec3_dot(dir, plane.normal);
    const float s = vec3_dot(start, plane.normal) - plane.dist;
    if (std::fabs(d) < 1e-8f) {
      if (s > 0.0f) return false;
      continue;
    }
    const float t = -s / d;
    if (d < 0.0f) {
      if (t > enter) {
        enter = t;
        face = static_cast<int32_t>(i);
      }
    } else if (d > 0.0f) {
      if (t < leave) leave = t;
    }
    if (leave < enter || leave < 0.0f || enter >= best) return false;
  }
  if (face < 0) return false;
  *enter_out = enter;
  *face_out = face;
  return true;
}

bool finite3(Vec3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

std::string_view trim(std::string_view s) {
  size_t b = 0;
  size_t e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
  return s.substr(b, e - b);
}

// One "|"-separated part: a mark when it holds "(x y z)". Sets *pair when the
// part has a "(" with a ")" after it, whether or not the numbers read.
bool part_mark(std::string_view part, ProbeMark* mark, bool* pair) {
  const size_t open = part.find('(');
  const size_t close = open == std::string_view::npos ? open : part.find(')', open + 1);
  *pair = close != std::string_view::npos;
  if (!*pair) return false;
  // sscanf needs a terminated string; the numbers may run past ")", as they
  // always could in the line format.
  const std::string after_open(part.substr(open + 1));
  Vec3 p;
  if (std::sscanf(after_open.c_str(), "%f %f %f", &p.x, &p.y, &p.z) != 3) return false;
  // "nan", "inf" and overflowing numbers read as non-finite: no place to pin.
  if (!finite3(p)) return false;
  mark->name = std::string(trim(part.substr(0, open)));
  const std::string_view tail = trim(part.substr(close + 1));
  if (!tail.empty() && tail.substr(0, 4) != "look") {
    mark->name += ' ';
    mark->name += tail;
  }
  mark->position = p;
  return true;
}

}  // namespace

MapProbe::MapProbe(MapProbe&& other) noexcept
    : brushes(std::move(other.brushes)), textures(std::move(other.textures)), zones(std::move(other.zones)) {
  other.brushes.clear();
  other.textures.clear();
  other.zones.clear();
}

MapProbe& MapProbe::operator=(MapProbe&& other) noexcept {
  // Swapping through locals frees the old lists here and leaves the source
  // empty whatever the vectors' own move does, self-assignment included.
  std::vector<ProbeBrush> b;
  std::vector<std::string> t;
  std::vector<ProbeZone> z;
  b.swap(other.brushes);
  t.swap(other.textures);
  z.swap(other.zones);
  brushes.swap(b);
  textures.swap(t);
  zones.swap(z);
  return *this;
}

void map_probe_build(const MapFile& map, MapProbe* out) {
  MapProbe probe;
  std::unordered_map<std::string, int32_t> texture_index;
  for (const MapEntity& entity : map.entities) {
    const bool zone_entity = entity.value("classname") == "func_zone";
    for (const MapBrush& brush : entity.brushes) {
      std::vector<Plane> planes = brush_planes(brush);
      Vec3 mins;
      Vec3 maxs;
      if (!windings_bounds(brush_windings(planes), &mins, &maxs)) continue;
      if (zone_entity) {
        const float volume = (maxs.x - mins.x) * (maxs.y - mins.y) * (maxs.z - mins.z);
        probe.zones.push_back({std::string(entity.value("zone")), mins, maxs, volume});
        continue;
      }
      if (brush.faces.empty() || tool_only(brush)) continue;
      ProbeBrush pb;
      pb.planes = std::move(planes);
      pb.mins = mins;
      pb.maxs = maxs;
      pb.face_textures.reserve(brush.faces.size());
      for (const MapFace& face : brush.faces) {
        auto [it, added] = texture_index.try_emplace(face.texture, static_cast<int32_t>(probe.textures.size()));
        if (added) probe.textures.push_back(face.texture);
        pb.face_textures.push_back(it->second);
      }
      probe.brushes.push_back(std::move(pb));
    }
  }
  *out = std::move(probe);
}

ProbeHit map_probe_ray(const MapProbe& probe, Vec3 start, Vec3 dir, float max_dist) {
  ProbeHit result;
  result.distance = max_dist;
  float best = max_dist;
  for (const ProbeBrush& brush : probe.brushes) {
    if (brush.planes.empty()) continue;
    float enter = 0.0f;
    int32_t face = -1;
    if (!clip_ray(brush, start, dir, best, &enter, &face)) continue;
    if (!(enter >= 0.0f && enter < best)) continue;
    const int32_t index = brush.face_textures[static_cast<size_t>(face)];
    best = enter;
    result.hit = true;
    result.distance = enter;
    result.point = Vec3{start.x + dir.x * enter, start.y + dir.y * enter, start.z + dir.z * enter};
    result.texture = &probe.textures[static_cast<size_t>(index)];
  }
  return result;
}

const ProbeZone* map_probe_zone(const MapProbe& probe, Vec3 point) {
  const ProbeZone* best = nullptr;
  for (const ProbeZone& zone : probe.zones) {
    // Written as "not inside" so that a NaN point or corner is in no zone.
    if (!(point.x >= zone.mins.x && point.x <= zone.maxs.x && point.y >= zone.mins.y &&
          point.y <= zone.maxs.y && point.z >= zone.mins.z && point.z <= zone.maxs.z)) {
      continue;
    }
    if (best == nullptr || zone.volume < best->volume) best = &zone;
  }
  return best;
}

int map_probe_describe(const MapProbe& probe, const std::string& map_name, Vec3 position, Vec3 eye,
                       float pitch, float yaw, char* buf, size_t size) {
  if (buf == nullptr) size = 0;
  Vec3 forward;
  angle_vectors(ViewAngles{pitch, yaw}, &forward, nullptr, nullptr);
  const ProbeZone* here = map_probe_zone(probe, position);
  const ProbeHit hit = map_probe_ray(probe, eye, forward, DESCRIBE_REACH);
  const ProbeZone* there = nullptr;
  if (hit.hit && !probe.zones.empty()) {
    // One unit past the surface: the zone the aimed-at wall belongs to.
    const Vec3 beyond{hit.point.x + forward.x, hit.point.y + forward.y, hit.point.z + forward.z};
    there = map_probe_zone(probe, beyond);
  }

  int count = std::snprintf(buf, size, "%s | me %s (%.0f %.0f %.0f) look %.0f %.0f", map_name.c_str(),
                            here != nullptr ? here->name.c_str() : "-", static_cast<double>(position.x),
                            static_cast<double>(position.y), static_cast<double>(position.z),
                            static_cast<double>(pitch), static_cast<double>(yaw));
  if (count < 0 || static_cast<size_t>(count) >= size) return count;
  char* rest = buf + count;
  const size_t room = size - static_cast<size_t>(count);
  if (hit.hit) {
    count = std::snprintf(rest, room, " | aim %s (%.0f %.0f %.0f) %s", there != nullptr ? there->name.c_str() : "-",
                          static_cast<double>(hit.point.x), static_cast<double>(hit.point.y),
                          static_cast<double>(hit.point.z), hit.texture->c_str());
  } else {
    count = std::snprintf(rest, room, " | aim sky");
  }
  return count;
}

std::vector<ProbeMark> map_probe_parse_marks(const std::string& text, std::string* map_name) {
  if (map_name != nullptr) map_name->clear();
  std::vector<ProbeMark> marks;
  const std::string_view all(text);
  const bool has_bar = all.find('|') != std::string_view::npos;
  size_t from = 0;
  for (size_t index = 0;; ++index) {
    const size_t bar = all.find('|', from);
    const std::string_view part = trim(all.substr(from, bar == std::string_view::npos ? all.size() - from : bar - from));
    if (!part.empty()) {
      ProbeMark mark;
      bool pair = false;
      if (part_mark(part, &mark, &pair)) marks.push_back(std::move(mark));
      if (index == 0 && !pair && has_bar && map_name != nullptr) *map_name = std::string(part);
    }
    if (bar == std::string_view::npos) break;
    from = bar + 1;
  }
  if (!marks.empty()) return marks;

  // No "(x y z)" anywhere: plain coordinates with an optional name.
  Vec3 p;
  int used = 0;
  if (std::sscanf(text.c_str(), " %f %f %f%n", &p.x, &p.y, &p.z, &used) == 3 && finite3(p)) {
    const std::string_view rest = trim(all.substr(static_cast<size_t>(used)));
    marks.push_back({rest.empty() ? std::string("mark") : std::string(rest), p});
  }
  return marks;
}

}  // namespace qm
