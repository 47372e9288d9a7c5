// The look at a font file before the rasteriser reads it: the game's font and
// a small font made here pass; a file damaged in any of the ways that would
// have the rasteriser read past it, recurse without end or assert is refused
// with its reason.
#include "core/font_bytes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "core/platform.h"
#include "tests/font_files.h"

namespace qm::font_bytes_test {
namespace {

// Passes a whole vector to font_bytes_fit, which says whether the bytes pass and fills *why with
// the reason when they don't.
bool fits(const std::vector<uint8_t>& file, std::string* why) { return font_bytes_fit(file.data(), file.size(), why); }

TEST(FontBytes, TheGamesFontAndASmallOnePass) {
  std::ifstream in(resource_dir() + "ui/fonts/NotoSansMono-Regular.ttf", std::ios::binary);
  const std::vector<uint8_t> game((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The size floor keeps an empty or short read of the shipped font from being taken as a pass.
  ASSERT_GT(game.size(), 100000u);
  std::string why;
  EXPECT_TRUE(fits(game, &why)) << why;
  EXPECT_TRUE(fits(font_file(font_tables_small()), &why)) << why;
}

TEST(FontBytes, RandomBytesAndEveryShorterFileAreRefused) {
  // The fixed seed gives the same noise on every run.
  std::mt19937 random(115);
  std::vector<uint8_t> noise(50 * 1024);
  for (uint8_t& b : noise) b = static_cast<uint8_t>(random());
  std::string why;
  EXPECT_FALSE(fits(noise, &why));
  EXPECT_FALSE(why.empty());
  // The same bytes behind a font's first four, as a broken download may be.
  noise[0] = 0;
  noise[1] = 1;
  noise[2] = 0;
  noise[3] = 0;
  // Even with a font's first four bytes, the rest of the noise must still be refused.
  EXPECT_FALSE(fits(noise, &why));

  const std::vector<uint8_t> whole = font_file(font_tables_small());
  // Every strict prefix of the small font is refused, down to zero bytes, so no length short of
  // the whole passes.
  for (size_t size = 0; size < whole.size(); ++size) {
    EXPECT_FALSE(font_bytes_fit(whole.data(), size, &why)) << size << " of " << whole.size() << " bytes";
  }
  // A null pointer with zero size is refused rather than read.
  EXPECT_FALSE(font_bytes_fit(nullptr, 0, &why));
}

// Each case damages the small font in one place; the reason names the place.
TEST(FontBytes, ADamagedFontIsRefusedWithItsReason) {
  using File = std::vector<uint8_t>;
  using Glyphs = std::vector<std::vector<uint8_t>>;
  struct Case {
    const char* what;
    // Builds the damaged bytes on call, so each case starts from a fresh small font.
    std::function<File()> file;
    const char* reason;
  };
  // Damage to the file as written, to one of its tables, or glyphs of its own.
  const auto on_file = [](const std::function<void(File&)>& damage) {
    // damage is captured by value, so the returned builder outlives this call.
    return [damage] {
      File file = font_file(font_tables_small());
      damage(file);
      return file;
    };
  };
  const auto on_tables = [](const std::function<void(FontTables&)>& damage) {
    return [damage] {
      FontTables t = font_tables_small();
      damage(t);
      return font_file(t);
    };
  };
  // Builds the small font with the given glyphs in place of its own; glyph 0 is empty in each list
  // used here.
  const auto of_glyphs = [](const Glyphs& glyphs) { return [glyphs] { return font_file(font_tables_small(glyphs)); }; };
  // Overwrites one directory record's tag. Records start at byte 12 and are 16 bytes long, so
  // record 5's tag is bytes 92..95.
  const auto tag = [](File& file, size_t record, const char* name) {
    for (size_t c = 0; c < 4; ++c) file[12 + 16 * record + c] = static_cast<uint8_t>(name[c]);
  };
  // A simple glyph with box 100,0..500,700 and four corner points, used as the part that composite
  // glyphs refer to.
  const std::vector<uint8_t> square = font_simple_glyph({100, 0, 500, 700}, {100, 0, 500, 0, 500, 700, 100, 700});
  // The default flags 0x0003 give word-sized x,y offsets. Flags 0x0001 alone leave the offsets as
  // point numbers, which the check refuses.
  const auto part = [](int glyph, int dx, int dy, int flags = 0x0003, std::initializer_list<int> scale = {}) {
    return font_composite_glyph({100, 0, 500, 700}, glyph, dx, dy, flags, scale);
  };
  std::vector<uint8_t> out_of_order;  // two contours, ending at points 2 and 1
  // The header holds 2 contours and box 0,0..500,700, then end points 2 and 1, then 0 instruction
  // bytes. The second end lies before the first.
  font_append16(out_of_order, {2, 0, 0, 500, 700, 2, 1, 0});
  // On-curve flags follow, then zero coordinates.
  out_of_order.insert(out_of_order.end(), {1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  std::vector<uint8_t> lone_off;  // one contour of one point, off the curve
  font_append16(lone_off, {1, 0, 0, 500, 700, 0, 0});
  // Flag 0x00 marks the single point as off the curve.
  lone_off.insert(lone_off.end(), {0x00, 0, 0, 0, 0});
  std::vector<uint8_t> part_cut = font_composite_glyph({150, 0, 550, 700}, 1, 50, 0);
  // Dropping the last two bytes cuts the part record short.
  part_cut.resize(part_cut.size() - 2);
  Glyphs nested = {{}, square};
  // Glyph i, for i from 2 to 10, is made of glyph i-1, so glyph 10 sits nine composites above the
  // square.
  for (int i = 2; i < 11; ++i) nested.push_back(part(i - 1, 0, 0));

  // Tables in file order: 0 head, 1 hhea, 2 maxp, 3 hmtx, 4 cmap, 5 loca, 6 glyf.
  const Case cases[] = {
      {"a collection of fonts", on_file([](File& f) { font_put32(f, 0, 0x74746366); }),
       "not a single font"},
      {"a directory of more tables than the file holds", on_file([](File& f) { font_put16(f, 4, 4000); }),
       "table directory runs past the end"},
      {"a table that starts past the end", on_file([](File& f) { font_put32(f, 12 + 16 * 6 + 8, 1 << 20); }),
       "glyf table runs past the end"},
      {"a table that ends past the end", on_file([](File& f) { font_put32(f, 12 + 16 * 4 + 12, 1 << 20); }),
       "cmap table runs past the end"},
      {"a table over the directory", on_file([](File& f) { font_put32(f, 12 + 8, 4); }),
       "head table lies in the table directory"},
      {"a table listed twice", on_file([&](File& f) { tag(f, 1, "head"); }), "head table is listed twice"},
      {"no glyph offsets", on_file([&](File& f) { tag(f, 5, "xoca"); }), "has no loca table"},
      {"a head table of another format", on_tables([](FontTables& t) { font_put32(t.table("head"), 12, 0); }),
       "head table is not a font's"},
      {"glyph offsets of a third size", on_tables([](FontTables& t) { font_put16(t.table("head"), 50, 2); }),
       "head table is not a font's"},
      {"no glyphs", on_tables([](FontTables& t) { font_put16(t.table("maxp"), 4, 0); }), "has no glyphs"},
      {"a line height of 0", on_tables([](FontTables& t) { font_put16(t.table("hhea"), 6, 800); }),
       "line height is not above 0"},
      {"no glyph widths", on_tables([](FontTables& t) { font_put16(t.table("hhea"), 34, 0); }),
       "counts more glyph widths"},
      {"more glyph widths than glyphs", on_tables([](FontTables& t) { font_put16(t.table("hhea"), 34, 4); }),
       "counts more glyph widths"},
      {"glyph widths cut short", on_tables([](FontTables& t) { t.table("hmtx").resize(10); }),
       "hmtx table is too short"},
      {"more glyphs than offsets", on_tables([](FontTables& t) {
         // A fourth glyph is counted, and hmtx is lengthened so that the refusal comes from loca.
         font_put16(t.table("maxp"), 4, 4);
         t.table("hmtx").resize(14);
       }),
       "loca table is too short"},
      {"glyph offsets that run backwards", on_tables([](FontTables& t) { font_put32(t.table("loca"), 12, 20); }),
       "places glyph 2 outside glyf"},
      {"a glyph offset past glyf", on_tables([](FontTables& t) { font_put32(t.table("loca"), 12, 4000); }),
       "places glyph 2 outside glyf"},
      {"a glyph shorter than its header", of_glyphs({{}, {1, 2, 3, 4}, {}}), "glyph 1 runs past its end"},
      {"a box wider than four line heights",
       of_glyphs({{}, font_simple_glyph({0, 0, 4001, 700}, {0, 0, 4001, 0, 4001, 700})}),
       "glyph 1's box is out of range"},
      {"a box turned inside out", of_glyphs({{}, font_simple_glyph({500, 0, 100, 700}, {100, 0, 500, 0, 500, 700})}),
       "glyph 1's box is out of range"},
      {"a point outside the box", of_glyphs({{}, font_simple_glyph({100, 0, 500, 700}, {100, 0, 500, 0, 500, 900})}),
       "glyph 1 runs past its end or outside its box"},
      {"points cut short", of_glyphs({{}, std::vector<uint8_t>(square.begin(), square.end() - 2)}),
       "glyph 1 runs past its end or outside its box"},
      {"contours that end out of order", of_glyphs({{}, out_of_order}), "glyph 1's contours end out of order"},
      {"a contour of one point off its curve", of_glyphs({{}, lone_off}), "contour of one point off its curve"},
      {"a part placed by point numbers", of_glyphs({{}, square, part(1, 0, 0, 0x0001)}),
       "places a part by point numbers"},
      {"a part of two scales", of_glyphs({{}, square, part(1, 0, 0, 0x0003 | 0x0008 | 0x0040, {16384, 16384, 16384})}),
       "more than one scale"},
      {"a part cut short", of_glyphs({{}, square, part_cut}), "glyph 2 runs past its end"},
      {"a glyph made of itself", of_glyphs({{}, square, part(2, 0, 0)}), "glyph 2 is made of itself"},
      {"two glyphs made of each other", of_glyphs({{}, part(2, 0, 0), part(1, 0, 0)}), "is made of itself"},
      {"a part the font lacks", of_glyphs({{}, square, part(7, 0, 0)}), "made of a glyph the font lacks"},
      {"glyphs nested nine deep, each made of the one before", of_glyphs(nested), "glyph 10 nests glyphs too deep"},
      {"a part scaled past 16 bits", of_glyphs({{}, square, part(1, 0, 32000, 0x0003 | 0x0008, {0x7FFF})}),
       "parts move it out of range"},
      {"a part above the baseline over a box below it",
       of_glyphs({{}, square, font_composite_glyph({100, -300, 500, -10}, 1, 0, 50)}),
       "reach above the baseline over a box below it"},
      // The map: its one record at 4 (platform, encoding, offset), then from 12
      // format, length, language, ranges x 2 and the search fields, range ends
      // at 26, starts at 32, deltas at 36 and glyph list offsets at 40.
      {"a map of no Unicode table", on_tables([](FontTables& t) { font_put16(t.table("cmap"), 6, 2); }),
       "maps no Unicode characters"},
      {"a map past its table", on_tables([](FontTables& t) { font_put32(t.table("cmap"), 8, 4000); }),
       "character map runs past its table"},
      {"a map of a format the rasteriser asserts on",
       on_tables([](FontTables& t) { font_put16(t.table("cmap"), 12, 2); }), "of format 2"},
      {"a map longer than its table", on_tables([](FontTables& t) { font_put16(t.table("cmap"), 14, 64); }),
       "character map runs past its table"},
      {"search fields that don't fit the ranges", on_tables([](FontTables& t) { font_put16(t.table("cmap"), 20, 8); }),
       "search fields don't fit"},
      {"ranges out of order", on_tables([](FontTables& t) { font_put16(t.table("cmap"), 28, 'C'); }),
       "ranges are out of order"},
      {"a map to a glyph the font lacks", on_tables([](FontTables& t) { font_put16(t.table("cmap"), 36, 5 - 'A'); }),
       "names glyph 5 of 3"},
      {"a map's glyph list past its table", on_tables([](FontTables& t) { font_put16(t.table("cmap"), 40, 100); }),
       "character map runs past its table"},
  };
  // Each case builds its file fresh.
  for (const Case& c : cases) {
    std::string why;
    EXPECT_FALSE(fits(c.file(), &why)) << c.what;
    // The reason only has to contain the expected phrase, so it may also name details such as a
    // glyph number.
    EXPECT_NE(why.find(c.reason), std::string::npos) << c.what << ": " << why;
  }
}

}  // namespace
}  // namespace qm::font_bytes_test
