/*
 * Turns a map's name into a placement seed and reads three entity classes of a map into lists of
 * bird perches, squirrel holes and squirrel areas. wildlife_seed hashes the name one byte at a
 * time. wildlife_marks_from_map walks the entities once, in file order. Each entity of a known
 * class is checked in full before it is kept; a rejected one adds a warning line instead, and
 * entities of any other class are skipped without a word.
 */
#include "presentation/wildlife_marks.h"

#include <cmath>
#include <string_view>

#include "core/text.h"

namespace qm {

uint32_t wildlife_seed(const char* name) {
  uint32_t h = 2166136261u;
  if (name) {
    for (const char* p = name; *p; ++p) {
      // Each byte is read as unsigned, so characters above 127 go into the hash without sign
      // extension.
      h ^= static_cast<uint8_t>(*p);
      h *= 16777619u;
    }
  }
  // The placement's xorshift streams would stay at 0 forever.
  return h <= 1 ? 1 : h;
}

WildlifeMarks wildlife_marks_from_map(const MapFile& map, std::vector<std::string>* warnings) {
  WildlifeMarks marks;
  for (const MapEntity& e : map.entities) {
    const std::string_view cls = e.value("classname");
    if (cls == "info_bird_perch") {
      WildlifePerch p;
      p.angle = e.number("angle", 0.0f);
      // A reach of -1 when the key is absent means a perch without "reach" fails the 0..256 test
      // below rather than quietly getting 0.
      p.reach = e.number("reach", -1.0f);
      // isfinite rejects a NaN or infinite angle. A NaN reach fails both comparisons, so it is
      // rejected too.
      const bool ok = e.vec3("origin", &p.origin) && std::isfinite(p.angle) && p.reach >= 0.0f && p.reach <= 256.0f;
      if (ok) {
        marks.perches.push_back(p);
      } else {
        // The warning quotes the raw origin text even when that text could not be read as a
        // vector.
        warnings->push_back("an info_bird_perch at \"" + one_line(e.value("origin")) +
                            "\": needs an origin, an angle and a reach 0..256");
      }
    } else if (cls == "info_squirrel_hole") {
      WildlifeHole h;
      h.angle = e.number("angle", 0.0f);
      if (e.vec3("origin", &h.origin) && std::isfinite(h.angle)) {
        marks.holes.push_back(h);
      } else {
        warnings->push_back("an info_squirrel_hole at \"" + one_line(e.value("origin")) +
                            "\": needs an origin and an angle");
      }
    } else if (cls == "info_wildlife_area") {
      WildlifeArea a;
      // Like reach, the -1 default makes a missing "squirrels" key fail the 1..2 range.
      a.squirrels = e.number("squirrels", -1.0f);
      const bool read = e.vec3("mins", &a.mins) && e.vec3("maxs", &a.maxs);
      // The comparisons are strict, so a box that is flat on any axis is rejected, and a NaN
      // corner fails them.
      const bool ok = read && a.mins.x < a.maxs.x && a.mins.y < a.maxs.y && a.mins.z < a.maxs.z &&
                      a.squirrels >= 1.0f && a.squirrels <= 2.0f;
      if (ok) {
        marks.areas.push_back(a);
      } else {
        warnings->push_back("an info_wildlife_area \"" + one_line(e.value("mins")) + "\" .. \"" +
                            one_line(e.value("maxs")) + "\": needs mins under maxs and squirrels 1..2");
      }
    }
  }
  // Every entity is either kept or warned about, so reading always returns, possibly with empty
  // lists.
  return marks;
}

}  // namespace qm
