// A small TrueType font made in memory, table by table, so a test can damage
// one field of one table and put the file together again.
//
//   FontTables t = font_tables_small();
//   font_put16(t.table("hhea"), 34, 0);  // no glyph widths
//   const std::vector<uint8_t> file = font_file(t);
#pragma once

#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace qm {

struct FontTables {
  std::vector<std::pair<std::string, std::vector<uint8_t>>> tables;  // in file order

  std::vector<uint8_t>& table(const std::string& tag) {
    for (auto& [name, bytes] : tables) {
      if (name == tag) return bytes;
    }
    std::abort();
  }
};

inline void font_put16(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  if (b.size() < at + 2) b.resize(at + 2);
  b[at] = static_cast<uint8_t>(v >> 8);
  b[at + 1] = static_cast<uint8_t>(v);
}

inline void font_put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  font_put16(b, at, v >> 16);
  font_put16(b, at + 2, v & 0xFFFF);
}

inline void font_append16(std::vector<uint8_t>& b, std::initializer_list<int> values) {
  for (int v : values) font_put16(b, b.size(), static_cast<uint32_t>(v) & 0xFFFF);
}

// A simple glyph of one contour through `xy` (pairs of coordinates, all on
// the curve), its box given as it is.
inline std::vector<uint8_t> font_simple_glyph(std::initializer_list<int> box, std::initializer_list<int> xy) {
  std::vector<uint8_t> g;
  const int points = static_cast<int>(xy.size() / 2);
  font_append16(g, {1});
  font_append16(g, box);
  font_append16(g, {points - 1, 0});  // the contour's last point, no instructions
  g.insert(g.end(), static_cast<size_t>(points), 0x01);  // on the curve, both coordinates as words
  std::vector<int> v(xy);
  for (int axis = 0; axis < 2; ++axis) {
    int at = 0;
    for (int i = 0; i < points; ++i) {
      font_append16(g, {v[static_cast<size_t>(2 * i + axis)] - at});
      at = v[static_cast<size_t>(2 * i + axis)];
    }
  }
  return g;
}

// A glyph of one part: `glyph` moved by (dx, dy), with the flags given
// (words and offsets unless told otherwise) and the scale words after them.
inline std::vector<uint8_t> font_composite_glyph(std::initializer_list<int> box, int glyph, int dx, int dy,
                                                 int flags = 0x0003, std::initializer_list<int> scale = {}) {
  std::vector<uint8_t> g;
  font_append16(g, {-1});
  font_append16(g, box);
  font_append16(g, {flags, glyph, dx, dy});
  font_append16(g, scale);
  return g;
}

// Glyph 0 empty, 1 a box 100..500 x 0..700, 2 that box moved 50 right
// through a part; 'A' and 'B' map to 1 and 2. Line height 1000, 1000 units
// to the em.
inline FontTables font_tables_small(std::vector<std::vector<uint8_t>> glyphs = {}) {
  if (glyphs.empty()) {
    glyphs = {{},
              font_simple_glyph({100, 0, 500, 700}, {100, 0, 500, 0, 500, 700, 100, 700}),
              font_composite_glyph({150, 0, 550, 700}, 1, 50, 0)};
  }
  const int count = static_cast<int>(glyphs.size());
  FontTables t;
  std::vector<uint8_t> head;
  font_put32(head, 0, 0x00010000);
  font_put32(head, 12, 0x5F0F3CF5);
  font_put16(head, 18, 1000);
  font_put16(head, 50, 1);  // 32-bit glyph offsets
  font_put16(head, 52, 0);
  std::vector<uint8_t> hhea;
  font_put32(hhea, 0, 0x00010000);
  font_put16(hhea, 4, 800);
  font_put16(hhea, 6, static_cast<uint32_t>(-200) & 0xFFFF);
  font_put16(hhea, 34, static_cast<uint32_t>(count));
  std::vector<uint8_t> maxp;
  font_put32(maxp, 0, 0x00005000);
  font_put16(maxp, 4, static_cast<uint32_t>(count));
  std::vector<uint8_t> hmtx;
  for (int i = 0; i < count; ++i) font_append16(hmtx, {600, 0});
  std::vector<uint8_t> loca;
  std::vector<uint8_t> glyf;
  for (const std::vector<uint8_t>& g : glyphs) {
    font_put32(loca, loca.size(), static_cast<uint32_t>(glyf.size()));
    glyf.insert(glyf.end(), g.begin(), g.end());
    while (glyf.size() % 2) glyf.push_back(0);
  }
  font_put32(loca, loca.size(), static_cast<uint32_t>(glyf.size()));
  // One Windows Unicode map of format 4: 'A'..'B' to glyphs 1..2, and the
  // closing range at U+FFFF.
  std::vector<uint8_t> cmap;
  font_append16(cmap, {0, 1, 3, 1, 0, 12});
  font_append16(cmap, {4, 32, 0, 4, 4, 1, 0});  // format, length, language, ranges x 2, search fields
  font_append16(cmap, {'B', 0xFFFF, 0, 'A', 0xFFFF, 1 - 'A', 1, 0, 0});
  t.tables = {{"head", head}, {"hhea", hhea}, {"maxp", maxp}, {"hmtx", hmtx},
              {"cmap", cmap}, {"loca", loca}, {"glyf", glyf}};
  return t;
}

// The file: the table directory, then the tables in order, each but the last
// padded to 4 bytes, so any shorter file cuts the last one.
inline std::vector<uint8_t> font_file(const FontTables& t) {
  std::vector<uint8_t> out;
  const size_t count = t.tables.size();
  font_put32(out, 0, 0x00010000);
  font_put16(out, 4, static_cast<uint32_t>(count));
  out.resize(12 + 16 * count, 0);
  size_t at = out.size();
  for (size_t i = 0; i < count; ++i) {
    const auto& [tag, bytes] = t.tables[i];
    for (size_t c = 0; c < 4; ++c) out[12 + 16 * i + c] = static_cast<uint8_t>(tag[c]);
    font_put32(out, 12 + 16 * i + 8, static_cast<uint32_t>(at));
    font_put32(out, 12 + 16 * i + 12, static_cast<uint32_t>(bytes.size()));
    out.insert(out.end(), bytes.begin(), bytes.end());
    if (i + 1 < count) {
      while (out.size() % 4) out.push_back(0);
    }
    at = out.size();
  }
  return out;
}

}  // namespace qm
