#include "core/font_bytes.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

namespace qm {

namespace {

constexpr size_t DIRECTORY_HEAD = 12;
constexpr size_t DIRECTORY_RECORD = 16;
constexpr uint32_t TRUETYPE_VERSION = 0x00010000;
constexpr uint32_t APPLE_TRUETYPE_VERSION = 0x74727565;  // "true"
constexpr uint32_t HEAD_MAGIC = 0x5F0F3CF5;
// How far a glyph's box may reach from the origin, in line heights. The
// rasteriser sizes a glyph's bitmap from its box; past this the atlas is asked
// for more room than it has.
constexpr int32_t BOX_REACH = 4;
// Glyphs made of glyphs: real fonts nest two or three deep.
constexpr int NESTING = 8;
// The outline points the rasteriser may build one glyph from, and the parts
// of one glyph made of others: it copies the points gathered so far once for
// every part. Real fonts stay under a thousand points and ten parts.
constexpr uint32_t GLYPH_POINTS = 1 << 14;
constexpr uint32_t GLYPH_PARTS = 64;
// The rasteriser keeps coordinates in 16 bits; a part's scale, applied
// twice over, may not carry one past them.
constexpr double COORDINATE_LIMIT = 32000.0;

// Simple glyph point flags.
constexpr uint8_t ON_CURVE = 0x01;
constexpr uint8_t X_BYTE = 0x02;
constexpr uint8_t Y_BYTE = 0x04;
constexpr uint8_t REPEAT = 0x08;
constexpr uint8_t X_SAME_OR_PLUS = 0x10;
constexpr uint8_t Y_SAME_OR_PLUS = 0x20;
// Composite part flags.
constexpr uint16_t ARGS_ARE_WORDS = 0x0001;
constexpr uint16_t ARGS_ARE_OFFSETS = 0x0002;
constexpr uint16_t ONE_SCALE = 0x0008;
constexpr uint16_t MORE_PARTS = 0x0020;
constexpr uint16_t TWO_SCALES = 0x0040;
constexpr uint16_t TWO_BY_TWO = 0x0080;

uint16_t u16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
int16_t s16(const uint8_t* p) { return static_cast<int16_t>(u16(p)); }
uint32_t u32(const uint8_t* p) {
  return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
         (static_cast<uint32_t>(p[2]) << 8) | static_cast<uint32_t>(p[3]);
}

struct Span {
  const uint8_t* at = nullptr;
  size_t size = 0;
};

// Where a glyph's points may lie, as the rasteriser computes them.
struct Extent {
  double x0 = 0.0, y0 = 0.0, x1 = 0.0, y1 = 0.0;
  bool any = false;
};

void extent_add(Extent& e, double x0, double y0, double x1, double y1) {
  if (!e.any) {
    e = Extent{x0, y0, x1, y1, true};
    return;
  }
  e.x0 = std::min(e.x0, x0);
  e.y0 = std::min(e.y0, y0);
  e.x1 = std::max(e.x1, x1);
  e.y1 = std::max(e.y1, y1);
}

struct Part {
  uint16_t glyph = 0;
  uint16_t flags = 0;
  std::array<float, 6> mtx = {1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f};
};

enum class Resolved : uint8_t { NOT_YET, UNDER_WAY, DONE };

struct Glyph {
  int16_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // the box its header gives
  bool composite = false;
  uint32_t first_part = 0, parts = 0;
  uint32_t points = 0;  // the most the rasteriser builds it from
  int nesting = 0;      // how deep the rasteriser recurses for it
  Extent outline;       // its points and curve controls
  Extent stored;        // and the zeros a straight segment stores beside them
  Resolved resolved = Resolved::NOT_YET;
};

struct Font {
  const uint8_t* bytes = nullptr;
  size_t size = 0;
  Span cmap, head, hhea, hmtx, maxp, loca, glyf;
  uint32_t glyph_count = 0;
  bool long_offsets = false;
  int32_t line_height = 0;
  std::vector<Glyph> glyphs;
  std::vector<Part> parts;
  std::vector<uint8_t> flags;  // one glyph's point flags, reused
};

bool fail(std::string* why, const std::string& reason) {
  if (why) *why = reason;
  return false;
}

std::string glyph_name(uint32_t index) { return "glyph " + std::to_string(index); }

bool directory_read(Font& f, std::string* why) {
  if (f.size < DIRECTORY_HEAD) return fail(why, "the file is too short for a font");
  const uint32_t version = u32(f.bytes);
  if (version != TRUETYPE_VERSION && version != APPLE_TRUETYPE_VERSION) {
    return fail(why, "the file is not a single font of TrueType outlines");
  }
  const size_t count = u16(f.bytes + 4);
  const size_t directory_end = DIRECTORY_HEAD + DIRECTORY_RECORD * count;
  if (directory_end > f.size) return fail(why, "the table directory runs past the end of the file");
  struct Wanted {
    const char* tag;
    Span* span;
  };
  const Wanted wanted[] = {{"cmap", &f.cmap}, {"head", &f.head}, {"hhea", &f.hhea}, {"hmtx", &f.hmtx},
                           {"maxp", &f.maxp}, {"loca", &f.loca}, {"glyf", &f.glyf}};
  for (size_t i = 0; i < count; ++i) {
    const uint8_t* record = f.bytes + DIRECTORY_HEAD + DIRECTORY_RECORD * i;
    const std::string tag(reinterpret_cast<const char*>(record), 4);
    const uint64_t offset = u32(record + 8);
    const uint64_t length = u32(record + 12);
    if (offset < directory_end) return fail(why, "the " + tag + " table lies in the table directory");
    if (offset + length > f.size) return fail(why, "the " + tag + " table runs past the end of the file");
    // The rasteriser takes the first record of a name; a second would be
    // checked in vain.
    for (size_t j = 0; j < i; ++j) {
      if (std::memcmp(f.bytes + DIRECTORY_HEAD + DIRECTORY_RECORD * j, record, 4) == 0) {
        return fail(why, "the " + tag + " table is listed twice");
      }
    }
    for (const Wanted& w : wanted) {
      if (tag == w.tag) *w.span = Span{f.bytes + offset, static_cast<size_t>(length)};
    }
  }
  for (const Wanted& w : wanted) {
    if (!w.span->at) return fail(why, std::string("the font has no ") + w.tag + " table");
  }
  return true;
}

bool header_tables_read(Font& f, std::string* why) {
  if (f.head.size < 54) return fail(why, "the head table is too short");
  const uint16_t units = u16(f.head.at + 18);
  const uint16_t offsets = u16(f.head.at + 50);
  if (u32(f.head.at + 12) != HEAD_MAGIC || units < 16 || units > 16384 || offsets > 1) {
    return fail(why, "the head table is not a font's");
  }
  f.long_offsets = offsets == 1;

  if (f.maxp.size < 6) return fail(why, "the maxp table is too short");
  f.glyph_count = u16(f.maxp.at + 4);
  if (f.glyph_count == 0) return fail(why, "the font has no glyphs");

  if (f.hhea.size < 36) return fail(why, "the hhea table is too short");
  // The rasteriser scales every glyph by one over this height.
  f.line_height = static_cast<int32_t>(s16(f.hhea.at + 4)) - s16(f.hhea.at + 6);
  if (f.line_height <= 0) return fail(why, "the font's line height is not above 0");
  const uint32_t long_metrics = u16(f.hhea.at + 34);
  if (long_metrics == 0 || long_metrics > f.glyph_count) {
    return fail(why, "the hhea table counts more glyph widths than glyphs, or none");
  }
  const uint64_t metrics_size = 4ull * long_metrics + 2ull * (f.glyph_count - long_metrics);
  if (f.hmtx.size < metrics_size) return fail(why, "the hmtx table is too short for its glyphs");

  const uint64_t loca_size = (f.glyph_count + 1ull) * (f.long_offsets ? 4 : 2);
  if (f.loca.size < loca_size) return fail(why, "the loca table is too short for its glyphs");
  return true;
}

uint64_t glyph_offset(const Font& f, uint32_t index) {
  return f.long_offsets ? u32(f.loca.at + 4 * index) : 2ull * u16(f.loca.at + 2 * index);
}

// The point flags of a simple glyph as the rasteriser reads them: a repeat
// count may run past the last point, and is read even then.
bool simple_flags_read(Font& f, const uint8_t* g, size_t size, size_t* at, uint32_t points) {
  f.flags.resize(points);
  uint8_t flag = 0;
  uint32_t repeats = 0;
  for (uint32_t i = 0; i < points; ++i) {
    if (repeats == 0) {
      if (*at >= size) return false;
      flag = g[(*at)++];
      if (flag & REPEAT) {
        if (*at >= size) return false;
        repeats = g[(*at)++];
      }
    } else {
      --repeats;
    }
    f.flags[i] = flag;
  }
  return true;
}

// One coordinate axis of a simple glyph, each point inside [low, high].
bool simple_axis_read(const Font& f, const uint8_t* g, size_t size, size_t* at, uint8_t byte_flag, uint8_t same_flag,
                      int32_t low, int32_t high) {
  int32_t v = 0;
  for (const uint8_t flag : f.flags) {
    if (flag & byte_flag) {
      if (*at >= size) return false;
      const int32_t d = g[(*at)++];
      v += (flag & same_flag) ? d : -d;
    } else if (!(flag & same_flag)) {
      if (size - *at < 2) return false;
      v += s16(g + *at);
      *at += 2;
    }
    if (v < low || v > high) return false;
  }
  return true;
}

bool simple_glyph_read(Font& f, uint32_t index, const uint8_t* g, size_t size, std::string* why) {
  Glyph& glyph = f.glyphs[index];
  const size_t contours = static_cast<size_t>(s16(g));
  if (size < 12 + 2 * contours) return fail(why, glyph_name(index) + " runs past its end");
  int32_t last = -1;
  for (size_t c = 0; c < contours; ++c) {
    const int32_t end = u16(g + 10 + 2 * c);
    if (end <= last) return fail(why, glyph_name(index) + "'s contours end out of order");
    last = end;
  }
  const uint32_t points = static_cast<uint32_t>(last) + 1;
  size_t at = 12 + 2 * contours + u16(g + 10 + 2 * contours);
  if (at > size) return fail(why, glyph_name(index) + " runs past its end");
  if (!simple_flags_read(f, g, size, &at, points) ||
      !simple_axis_read(f, g, size, &at, X_BYTE, X_SAME_OR_PLUS, glyph.x0, glyph.x1) ||
      !simple_axis_read(f, g, size, &at, Y_BYTE, Y_SAME_OR_PLUS, glyph.y0, glyph.y1)) {
    return fail(why, glyph_name(index) + " runs past its end or outside its box");
  }
  // A contour that starts off the curve is begun at its second point: one of
  // a single such point has none, and the rasteriser reads past its points
  // for it, or takes the next contour's first.
  uint32_t first = 0;
  for (size_t c = 0; c < contours; ++c) {
    const uint32_t end = u16(g + 10 + 2 * c);
    if (first == end && !(f.flags[first] & ON_CURVE)) {
      return fail(why, glyph_name(index) + " has a contour of one point off its curve");
    }
    first = end + 1;
  }
  // The rasteriser's own bound: each point, and a start and an end for each
  // contour.
  glyph.points = points + 2 * static_cast<uint32_t>(contours);
  if (glyph.points > GLYPH_POINTS) return fail(why, glyph_name(index) + " has too many points");
  extent_add(glyph.outline, glyph.x0, glyph.y0, glyph.x1, glyph.y1);
  glyph.stored = glyph.outline;
  extent_add(glyph.stored, 0.0, 0.0, 0.0, 0.0);
  return true;
}

bool composite_glyph_read(Font& f, uint32_t index, const uint8_t* g, size_t size, std::string* why) {
  Glyph& glyph = f.glyphs[index];
  glyph.composite = true;
  glyph.first_part = static_cast<uint32_t>(f.parts.size());
  size_t at = 10;
  uint16_t flags = MORE_PARTS;
  while (flags & MORE_PARTS) {
    if (size - at < 4) return fail(why, glyph_name(index) + " runs past its end");
    Part part;
    flags = u16(g + at);
    part.flags = flags;
    part.glyph = u16(g + at + 2);
    at += 4;
    // Parts placed by matching point numbers stop the rasteriser on an assert.
    if (!(flags & ARGS_ARE_OFFSETS)) return fail(why, glyph_name(index) + " places a part by point numbers");
    const int scales = !!(flags & ONE_SCALE) + !!(flags & TWO_SCALES) + !!(flags & TWO_BY_TWO);
    if (scales > 1) return fail(why, glyph_name(index) + " gives a part more than one scale");
    const size_t args = (flags & ARGS_ARE_WORDS) ? 4 : 2;
    const size_t scale_size = (flags & ONE_SCALE) ? 2 : (flags & TWO_SCALES) ? 4 : (flags & TWO_BY_TWO) ? 8 : 0;
    if (size - at < args + scale_size) return fail(why, glyph_name(index) + " runs past its end");
    if (flags & ARGS_ARE_WORDS) {
      part.mtx[4] = s16(g + at);
      part.mtx[5] = s16(g + at + 2);
    } else {
      part.mtx[4] = static_cast<int8_t>(g[at]);
      part.mtx[5] = static_cast<int8_t>(g[at + 1]);
    }
    at += args;
    const auto f2dot14 = [&](size_t i) { return s16(g + at + 2 * i) / 16384.0f; };
    if (flags & ONE_SCALE) {
      part.mtx[0] = part.mtx[3] = f2dot14(0);
    } else if (flags & TWO_SCALES) {
      part.mtx[0] = f2dot14(0);
      part.mtx[3] = f2dot14(1);
    } else if (flags & TWO_BY_TWO) {
      for (size_t i = 0; i < 4; ++i) part.mtx[i] = f2dot14(i);
    }
    at += scale_size;
    f.parts.push_back(part);
    if (++glyph.parts > GLYPH_PARTS) return fail(why, glyph_name(index) + " has too many parts");
  }
  return true;
}

bool glyphs_read(Font& f, std::string* why) {
  f.glyphs.assign(f.glyph_count, Glyph{});
  const int32_t reach = BOX_REACH * f.line_height;
  for (uint32_t i = 0; i < f.glyph_count; ++i) {
    const uint64_t from = glyph_offset(f, i);
    const uint64_t to = glyph_offset(f, i + 1);
    if (from > to || to > f.glyf.size) return fail(why, "the loca table places " + glyph_name(i) + " outside glyf");
    // The rasteriser takes a glyph of no bytes as one with nothing to draw.
    if (from == to) continue;
    const uint8_t* g = f.glyf.at + from;
    const size_t size = static_cast<size_t>(to - from);
    if (size < 10) return fail(why, glyph_name(i) + " runs past its end");
    Glyph& glyph = f.glyphs[i];
    glyph.x0 = s16(g + 2);
    glyph.y0 = s16(g + 4);
    glyph.x1 = s16(g + 6);
    glyph.y1 = s16(g + 8);
    if (glyph.x0 > glyph.x1 || glyph.y0 > glyph.y1 || glyph.x0 < -reach || glyph.y0 < -reach || glyph.x1 > reach ||
        glyph.y1 > reach) {
      return fail(why, glyph_name(i) + "'s box is out of range");
    }
    const int16_t contours = s16(g);
    if (contours > 0 && !simple_glyph_read(f, i, g, size, why)) return false;
    if (contours < 0 && !composite_glyph_read(f, i, g, size, why)) return false;
  }
  return true;
}

// Where a part's points land, as the rasteriser moves them: by the matrix,
// then by the length of the matrix's column, offset included. A matrix of
// whole numbers whose columns are of length 1 (a shift, a mirror, a quarter
// turn) moves whole units exactly; any other has the float sums round either
// way and then be cut to whole units, so the box grows by a unit each side.
Extent part_extent(const Extent& e, const Part& part) {
  const std::array<float, 6>& m = part.mtx;
  const auto unit = [](float a, float b) {
    return (a == 0.0f || a == 1.0f || a == -1.0f) && (b == 0.0f || b == 1.0f || b == -1.0f) && a * a + b * b == 1.0f;
  };
  const bool exact = unit(m[0], m[1]) && unit(m[2], m[3]);
  Extent out;
  if (!e.any) return out;
  const double sx = std::sqrt(static_cast<double>(m[0]) * m[0] + static_cast<double>(m[1]) * m[1]);
  const double sy = std::sqrt(static_cast<double>(m[2]) * m[2] + static_cast<double>(m[3]) * m[3]);
  const double xs[2] = {e.x0, e.x1};
  const double ys[2] = {e.y0, e.y1};
  for (double x : xs) {
    for (double y : ys) {
      const double px = sx * (m[0] * x + m[2] * y + m[4]);
      const double py = sy * (m[1] * x + m[3] * y + m[5]);
      extent_add(out, px, py, px, py);
    }
  }
  if (exact) return out;
  out.x0 = std::floor(out.x0) - 1.0;
  out.y0 = std::floor(out.y0) - 1.0;
  out.x1 = std::ceil(out.x1) + 1.0;
  out.y1 = std::ceil(out.y1) + 1.0;
  return out;
}

bool composite_resolve(Font& f, uint32_t index, int depth, std::string* why) {
  Glyph& glyph = f.glyphs[index];
  if (glyph.resolved == Resolved::DONE) return true;
  if (glyph.resolved == Resolved::UNDER_WAY) return fail(why, glyph_name(index) + " is made of itself");
  // The walk stops at the limit, so a long chain of glyphs can't take this
  // function's stack either.
  if (depth > NESTING) return fail(why, glyph_name(index) + " nests glyphs too deep");
  glyph.resolved = Resolved::UNDER_WAY;
  uint64_t points = 0;
  for (uint32_t p = 0; p < glyph.parts; ++p) {
    const Part part = f.parts[glyph.first_part + p];
    if (part.glyph >= f.glyph_count) return fail(why, glyph_name(index) + " is made of a glyph the font lacks");
    if (!composite_resolve(f, part.glyph, depth + 1, why)) return false;
    const Glyph& piece = f.glyphs[part.glyph];
    // A part resolved earlier, from a shallower start, brings its own depth.
    glyph.nesting = std::max(glyph.nesting, piece.nesting + 1);
    if (glyph.nesting > NESTING) return fail(why, glyph_name(index) + " nests glyphs too deep");
    points += piece.points;
    if (points > GLYPH_POINTS) return fail(why, glyph_name(index) + " has too many points");
    const Extent outline = part_extent(piece.outline, part);
    const Extent stored = part_extent(piece.stored, part);
    if (outline.any) extent_add(glyph.outline, outline.x0, outline.y0, outline.x1, outline.y1);
    if (stored.any) extent_add(glyph.stored, stored.x0, stored.y0, stored.x1, stored.y1);
  }
  glyph.points = static_cast<uint32_t>(points);
  const Extent& s = glyph.stored;
  if (s.any &&
      (s.x0 < -COORDINATE_LIMIT || s.y0 < -COORDINATE_LIMIT || s.x1 > COORDINATE_LIMIT || s.y1 > COORDINATE_LIMIT)) {
    return fail(why, glyph_name(index) + "'s parts move it out of range");
  }
  // The rasteriser starts the bitmap at the row of the box's top and clips a
  // segment above it, except when that row is row 0, the top lying at most a
  // pixel under the baseline: there it asserts on a segment wholly above, which
  // a point above the baseline makes. A part's scale counted twice moves
  // points out of the box the font gives.
  if (glyph.y1 <= 0 && glyph.outline.any && glyph.outline.y1 > 0) {
    return fail(why, glyph_name(index) + "'s parts reach above the baseline over a box below it");
  }
  glyph.resolved = Resolved::DONE;
  return true;
}

bool composites_resolve(Font& f, std::string* why) {
  for (uint32_t i = 0; i < f.glyph_count; ++i) {
    if (f.glyphs[i].composite && !composite_resolve(f, i, 0, why)) return false;
  }
  return true;
}

// The glyph a character map gives must be one of the font's: the rasteriser
// reads its width at an index into hmtx without a look at the count.
bool map_glyph_fits(const Font& f, uint64_t glyph, std::string* why) {
  if (glyph < f.glyph_count) return true;
  return fail(why, "the character map names " +
                       glyph_name(static_cast<uint32_t>(std::min<uint64_t>(glyph, UINT32_MAX))) + " of " +
                       std::to_string(f.glyph_count));
}

bool map_format4_fits(const Font& f, const uint8_t* t, size_t room, std::string* why) {
  if (room < 14) return fail(why, "the character map runs past its table");
  const size_t length = u16(t + 2);
  const uint32_t segments_x2 = u16(t + 6);
  const uint32_t segments = segments_x2 / 2;
  if (length > room || segments_x2 % 2 != 0 || segments == 0 || 16 + 8ull * segments > length) {
    return fail(why, "the character map runs past its table");
  }
  // The rasteriser's search steps by these three fields, unchecked.
  uint32_t power = 1;
  uint32_t log2 = 0;
  while (power * 2 <= segments) {
    power *= 2;
    ++log2;
  }
  if (u16(t + 8) != 2 * power || u16(t + 10) != log2 || u16(t + 12) != segments_x2 - 2 * power) {
    return fail(why, "the character map's search fields don't fit its ranges");
  }
  const size_t ends = 14;
  const size_t starts = 16 + 2 * segments;
  const size_t deltas = 16 + 4 * segments;
  const size_t range_offsets = 16 + 6 * segments;
  int64_t previous_end = -1;
  for (uint32_t s = 0; s < segments; ++s) {
    const uint32_t start = u16(t + starts + 2 * s);
    const uint32_t end = u16(t + ends + 2 * s);
    if (start > end || static_cast<int64_t>(start) <= previous_end) {
      return fail(why, "the character map's ranges are out of order");
    }
    previous_end = end;
    const uint16_t delta = u16(t + deltas + 2 * s);
    const size_t offset_at = range_offsets + 2 * s;
    const uint32_t offset = u16(t + offset_at);
    if (offset == 0) {
      for (uint32_t c = start; c <= end; ++c) {
        if (!map_glyph_fits(f, static_cast<uint16_t>(c + delta), why)) return false;
      }
      continue;
    }
    // The rasteriser reads the glyph at this offset as it is, without the delta.
    if (offset_at + offset + 2ull * (end - start) + 2 > length) {
      return fail(why, "the character map runs past its table");
    }
    for (uint32_t c = start; c <= end; ++c) {
      if (!map_glyph_fits(f, u16(t + offset_at + offset + 2 * (c - start)), why)) return false;
    }
  }
  return true;
}

bool map_format12_fits(const Font& f, const uint8_t* t, size_t room, bool one_glyph, std::string* why) {
  if (room < 16) return fail(why, "the character map runs past its table");
  const uint64_t length = u32(t + 4);
  const uint64_t groups = u32(t + 12);
  if (length > room || 16 + 12 * groups > length) return fail(why, "the character map runs past its table");
  int64_t previous_end = -1;
  for (uint64_t i = 0; i < groups; ++i) {
    const uint8_t* group = t + 16 + 12 * i;
    const uint32_t start = u32(group);
    const uint32_t end = u32(group + 4);
    const uint64_t glyph = u32(group + 8);
    if (start > end || end > 0x10FFFF || static_cast<int64_t>(start) <= previous_end) {
      return fail(why, "the character map's ranges are out of order");
    }
    previous_end = end;
    if (!map_glyph_fits(f, one_glyph ? glyph : glyph + (end - start), why)) return false;
  }
  return true;
}

bool character_map_fits(const Font& f, std::string* why) {
  if (f.cmap.size < 4) return fail(why, "the cmap table is too short");
  const size_t records = u16(f.cmap.at + 2);
  if (4 + 8 * records > f.cmap.size) return fail(why, "the cmap table is too short");
  // The table the rasteriser reads: the last of Unicode's own records or of
  // the Windows Unicode ones.
  uint64_t picked = 0;
  bool any = false;
  for (size_t i = 0; i < records; ++i) {
    const uint8_t* record = f.cmap.at + 4 + 8 * i;
    const uint16_t platform = u16(record);
    const uint16_t encoding = u16(record + 2);
    if (platform == 0 || (platform == 3 && (encoding == 1 || encoding == 10))) {
      picked = u32(record + 4);
      any = true;
    }
  }
  if (!any) return fail(why, "the font maps no Unicode characters");
  if (picked + 2 > f.cmap.size) return fail(why, "the character map runs past its table");
  const uint8_t* t = f.cmap.at + picked;
  const size_t room = f.cmap.size - static_cast<size_t>(picked);
  const uint16_t format = u16(t);
  switch (format) {
    case 0: {
      if (room < 6) return fail(why, "the character map runs past its table");
      const size_t length = u16(t + 2);
      if (length < 6 || length > room) return fail(why, "the character map runs past its table");
      for (size_t i = 6; i < length; ++i) {
        if (!map_glyph_fits(f, t[i], why)) return false;
      }
      return true;
    }
    case 4:
      return map_format4_fits(f, t, room, why);
    case 6: {
      if (room < 10) return fail(why, "the character map runs past its table");
      const size_t count = u16(t + 8);
      if (10 + 2 * count > room) return fail(why, "the character map runs past its table");
      for (size_t i = 0; i < count; ++i) {
        if (!map_glyph_fits(f, u16(t + 10 + 2 * i), why)) return false;
      }
      return true;
    }
    case 12:
    case 13:
      return map_format12_fits(f, t, room, format == 13, why);
    default:
      return fail(why, "the character map is of format " + std::to_string(format) + ", which the game can't read");
  }
}

}  // namespace

bool font_bytes_fit(const uint8_t* bytes, size_t size, std::string* why) {
  if (!bytes) return fail(why, "the file is too short for a font");
  // The rasteriser takes offsets into the file as ints.
  if (size > static_cast<size_t>(INT32_MAX)) return fail(why, "the file is too large for a font");
  Font f;
  f.bytes = bytes;
  f.size = size;
  return directory_read(f, why) && header_tables_read(f, why) && glyphs_read(f, why) && composites_resolve(f, why) &&
         character_map_fits(f, why);
}

}  // namespace qm
