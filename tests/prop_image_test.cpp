// Model textures: decoding the colour and alpha files, the mip chain's sizes
// and rounding, and cut-out textures keeping their coverage down the chain.
#include "render/prop_image.h"

#include <SDL3/SDL.h>
#include <gtest/gtest.h>
#include <stb_image.h>
#include <stb_image_write.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/fixture_random.h"
#include "tests/picture_files.h"

namespace qm::prop_image_test {
namespace {

using Bytes = std::vector<uint8_t>;

// An RGBA image of one level, before finishing.
PropImage image_of(uint32_t width, uint32_t height, const Bytes& rgba) {
  PropImage image;
  image.width = width;
  image.height = height;
  image.pixels = rgba;
  return image;
}

// A width x height image whose pixels are all different, alpha included.
PropImage ramp_image(uint32_t width, uint32_t height) {
  Bytes rgba(static_cast<size_t>(width) * height * 4);
  for (size_t i = 0; i < rgba.size(); ++i) rgba[i] = static_cast<uint8_t>(i * 37 + i / 4);
  return image_of(width, height, rgba);
}

// Alphas at 0 or 255: `opaque_in_4` of every 4 pixels opaque at random
// (seeded), or with 0 the pixels above the diagonal. Colours grey.
PropImage cut_out_image(uint32_t side, uint32_t opaque_in_4) {
  uint32_t state = 3;
  Bytes rgba(static_cast<size_t>(side) * side * 4, 128);
  for (uint32_t y = 0; y < side; ++y) {
    for (uint32_t x = 0; x < side; ++x) {
      const bool opaque = opaque_in_4 == 0 ? x > y : (test::next_random(&state) >> 8) % 4 < opaque_in_4;
      rgba[(static_cast<size_t>(y) * side + x) * 4 + 3] = opaque ? 255 : 0;
    }
  }
  return image_of(side, side, rgba);
}

uint32_t level_width(const PropImage& image, uint32_t k) { return std::max(image.width >> k, 1u); }
uint32_t level_height(const PropImage& image, uint32_t k) { return std::max(image.height >> k, 1u); }

Bytes level_bytes(const PropImage& image, uint32_t k) {
  const size_t size = static_cast<size_t>(level_width(image, k)) * level_height(image, k) * 4;
  return Bytes(image.pixels.begin() + image.levels[k], image.pixels.begin() + image.levels[k] + size);
}

std::string stb_text_for(const Bytes& bytes, int channels) {
  int w = 0, h = 0, n = 0;
  stbi_uc* pixels = stbi_load_from_memory(bytes.data(), static_cast<int>(bytes.size()), &w, &h, &n, channels);
  EXPECT_EQ(pixels, nullptr);
  stbi_image_free(pixels);
  return stbi_failure_reason();
}

PropMaterial material_of(const std::string& texture, const std::string& alpha_texture = "") {
  PropMaterial m;
  m.texture = texture;
  m.alpha_texture = alpha_texture;
  return m;
}

TEST(HalfLevel, AveragesEachBlockRoundingHalvesUp) {
  struct Case {
    const char* what;
    uint32_t width, height;
    Bytes rgba;
    uint32_t out_width, out_height;
    Bytes out;
  };
  const Case cases[] = {
      // (0 + 1 + 1 + 1 + 2) / 4 = 1 and (1 + 1 + 2 + 2 + 2) / 4 = 2: a sum of 6 is a half and goes up.
      {"2x2", 2, 2, {0, 1, 0, 255, 1, 1, 1, 255, 1, 2, 2, 0, 1, 2, 4, 0}, 1, 1, {1, 2, 2, 128}},
      // The odd third column is dropped.
      {"3x1", 3, 1, {10, 10, 10, 10, 20, 20, 20, 20, 250, 250, 250, 250}, 1, 1, {15, 15, 15, 15}},
      // A side of 1 repeats its one pixel: 1x3 averages rows 0 and 1 only.
      {"1x3", 1, 3, {0, 0, 0, 0, 3, 3, 3, 3, 255, 255, 255, 255}, 1, 1, {2, 2, 2, 2}},
      {"1x1", 1, 1, {9, 8, 7, 6}, 1, 1, {9, 8, 7, 6}},
      {"4x1", 4, 1, {0, 0, 0, 0, 255, 255, 255, 255, 100, 0, 0, 0, 101, 0, 0, 0}, 2, 1,
       {128, 128, 128, 128, 101, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    uint32_t w = c.width, h = c.height;
    const Bytes out = half_level(c.rgba.data(), &w, &h);
    EXPECT_EQ(w, c.out_width) << c.what;
    EXPECT_EQ(h, c.out_height) << c.what;
    EXPECT_EQ(out, c.out) << c.what;
  }
}

TEST(PropImageFinish, LevelSizesAndOffsets) {
  struct Case {
    uint32_t width, height, max_side;
    uint32_t final_width, final_height, levels;
  };
  const Case cases[] = {
      {1, 1, 1024, 1, 1, 1},      {4, 1, 1024, 4, 1, 3},  {5, 3, 1024, 5, 3, 3},   {1000, 300, 256, 250, 75, 8},
      {64, 64, 64, 64, 64, 7},    {64, 64, 63, 32, 32, 6}, {37, 1, 1024, 37, 1, 6}, {300, 200, 0, 1, 1, 1},
      {300, 200, 1, 1, 1, 1},     {1, 1, 0, 1, 1, 1},
  };
  for (const Case& c : cases) {
    const std::string what = std::to_string(c.width) + "x" + std::to_string(c.height) + " at " +
                             std::to_string(c.max_side);
    PropImage image = ramp_image(c.width, c.height);
    image.levels = {0, 12345};  // stale
    prop_image_finish(&image, c.max_side, false, 0.0f);
    EXPECT_EQ(image.width, c.final_width) << what;
    EXPECT_EQ(image.height, c.final_height) << what;
    ASSERT_EQ(image.levels.size(), c.levels) << what;
    size_t offset = 0;
    for (uint32_t k = 0; k < c.levels; ++k) {
      EXPECT_EQ(image.levels[k], offset) << what << " level " << k;
      offset += static_cast<size_t>(level_width(image, k)) * level_height(image, k) * 4;
    }
    EXPECT_EQ(image.pixels.size(), offset) << what;
    EXPECT_EQ(level_width(image, c.levels - 1), 1u) << what;
    EXPECT_EQ(level_height(image, c.levels - 1), 1u) << what;
  }

  // The listed chains of the odd sizes.
  PropImage five = ramp_image(5, 3);
  prop_image_finish(&five, 1024, false, 0.0f);
  EXPECT_EQ(five.levels, (std::vector<uint32_t>{0, 5 * 3 * 4, 5 * 3 * 4 + 2 * 1 * 4}));
}

TEST(PropImageFinish, ShrinkingAndEveryLevelAreBoxAveragesOfTheOneBefore) {
  PropImage image = ramp_image(1000, 300);
  uint32_t w = 1000, h = 300;
  Bytes expected = image.pixels;
  while (w > 256 || h > 256) expected = half_level(expected.data(), &w, &h);
  prop_image_finish(&image, 256, false, 0.0f);
  ASSERT_EQ(image.width, 250u);
  EXPECT_EQ(level_bytes(image, 0), expected);
  for (uint32_t k = 1; k < image.levels.size(); ++k) {
    expected = half_level(expected.data(), &w, &h);
    EXPECT_EQ(level_bytes(image, k), expected) << "level " << k;
  }
}

TEST(PropImageFinish, PlainBoxAveragesWithoutCoverageKeeping) {
  struct Case {
    const char* what;
    bool keep;
    float cutoff;
  };
  // Keeping off; keeping on but no pixel reaches the cut-off (alphas are 0 or
  // 255, so a cut-off above 1 leaves a target of 0).
  const Case cases[] = {{"keep off", false, 0.5f}, {"target 0", true, 1.01f}};
  for (const Case& c : cases) {
    PropImage kept = cut_out_image(64, 2);
    PropImage plain = kept;
    prop_image_finish(&kept, 1024, c.keep, c.cutoff);
    prop_image_finish(&plain, 1024, false, 0.0f);
    EXPECT_EQ(kept.pixels, plain.pixels) << c.what;
    EXPECT_EQ(kept.levels, plain.levels) << c.what;
  }
}

TEST(PropImageFinish, CutOutTextureKeepsItsCoverageDownTheChain) {
  // Each level's alphas take the smallest scale that lets at least the target
  // share pass, and a level's alphas come in steps, so the share is kept only
  // "about": the cases say how close, down to 8x8 (the levels below have too
  // few pixels to say much).
  struct Case {
    const char* what;
    uint32_t opaque_in_4;
    float share, tolerance;
  };
  const Case cases[] = {
      {"half above the diagonal", 0, 0.5f, 0.07f},
      {"half at random", 2, 0.5f, 0.2f},
      {"sparse leaves", 1, 0.25f, 0.15f},
  };
  for (const Case& c : cases) {
    PropImage image = cut_out_image(256, c.opaque_in_4);
    PropImage plain = image;
    prop_image_finish(&image, 1024, true, 0.5f);
    prop_image_finish(&plain, 1024, false, 0.0f);
    ASSERT_EQ(image.levels.size(), 9u);
    EXPECT_NEAR(prop_image_coverage(image, 0, 0.5f), c.share, 0.01f) << c.what;
    for (uint32_t k = 1; k <= 5; ++k) {
      EXPECT_NEAR(prop_image_coverage(image, k, 0.5f), c.share, c.tolerance) << c.what << " level " << k;
    }
    // Only the alphas change.
    for (size_t i = 0; i < image.pixels.size(); i += 4) {
      ASSERT_EQ(image.pixels[i], plain.pixels[i]) << c.what;
      ASSERT_EQ(image.pixels[i + 1], plain.pixels[i + 1]) << c.what;
      ASSERT_EQ(image.pixels[i + 2], plain.pixels[i + 2]) << c.what;
    }
  }
  // What keeping is for: the box filter alone lets sparse leaves fade out.
  PropImage plain = cut_out_image(256, 1);
  prop_image_finish(&plain, 1024, false, 0.0f);
  EXPECT_EQ(prop_image_coverage(plain, 3, 0.5f), 0.0f);
}

TEST(PropImageFinish, AlphaScaleIsTheBisectionsUpperEndRoundedHalfAway) {
  // 2x2 with one opaque pixel at cut-off 0.5: target 1/4; level 1's box
  // average is 64, which must reach 127.5. The 16 steps on [0, 8] end exactly
  // at 1.9921875, and 64 x 1.9921875 = 127.5 rounds up to 128.
  PropImage image = image_of(2, 2, {9, 9, 9, 255, 9, 9, 9, 0, 9, 9, 9, 0, 9, 9, 9, 0});
  prop_image_finish(&image, 1024, true, 0.5f);
  ASSERT_EQ(image.levels.size(), 2u);
  EXPECT_EQ(level_bytes(image, 1), (Bytes{9, 9, 9, 128}));
  EXPECT_FLOAT_EQ(prop_image_coverage(image, 1, 0.5f), 1.0f);

  // Out of reach even at 8: the only opaque pixel sits in the odd column that
  // the next level drops, and the rest (alpha 4) can't reach 255 at 8 x 4.
  PropImage faint = image_of(3, 2, {0, 0, 0, 4, 0, 0, 0, 4, 0, 0, 0, 255, 0, 0, 0, 4, 0, 0, 0, 4, 0, 0, 0, 4});
  prop_image_finish(&faint, 1024, true, 1.0f);
  ASSERT_EQ(faint.levels.size(), 2u);
  EXPECT_EQ(level_bytes(faint, 1)[3], 32);
}

TEST(PropImageCoverage, CountsAlphasReachingTheCutOff) {
  PropImage image = image_of(4, 1, {0, 0, 0, 127, 0, 0, 0, 128, 0, 0, 0, 255, 0, 0, 0, 0});
  prop_image_finish(&image, 1024, false, 0.0f);
  EXPECT_FLOAT_EQ(prop_image_coverage(image, 0, 0.5f), 0.5f);  // 128 and 255 reach 127.5
  EXPECT_FLOAT_EQ(prop_image_coverage(image, 0, 0.0f), 1.0f);
  EXPECT_FLOAT_EQ(prop_image_coverage(image, 0, 1.0f), 0.25f);
  EXPECT_FLOAT_EQ(prop_image_coverage(image, 7, 0.5f), 0.0f) << "a level the image doesn't have";
}

TEST(DecodeTexture, ReadsPngAndJpegAndReplacesAlpha) {
  ScratchFolder folder("qm_prop_image");
  Bytes rgba(4 * 2 * 4);
  for (size_t i = 0; i < rgba.size(); ++i) rgba[i] = static_cast<uint8_t>(i * 8);
  folder.write("colour.png", png_file(4, 2, 4, rgba));
  folder.write("grey.png", png_file(4, 2, 1, {10, 20, 30, 40, 50, 60, 70, 80}));
  Bytes rgb(8 * 8 * 3);
  for (size_t i = 0; i < rgb.size(); i += 3) rgb[i] = 200, rgb[i + 1] = 100, rgb[i + 2] = 50;
  folder.write("colour.jpg", jpeg_file(8, 8, rgb));

  PropImage image;
  std::string err;
  ASSERT_TRUE(decode_texture(folder.path, material_of("colour.png"), &image, &err)) << err;
  EXPECT_EQ(image.width, 4u);
  EXPECT_EQ(image.height, 2u);
  EXPECT_EQ(image.pixels, rgba);

  ASSERT_TRUE(decode_texture(folder.path, material_of("colour.png", "grey.png"), &image, &err)) << err;
  for (size_t p = 0; p < 8; ++p) {
    EXPECT_EQ(image.pixels[p * 4 + 3], 10 * (p + 1)) << p;
    EXPECT_EQ(image.pixels[p * 4], rgba[p * 4]) << p;
  }

  ASSERT_TRUE(decode_texture(folder.path, material_of("colour.jpg"), &image, &err)) << err;
  ASSERT_EQ(image.width, 8u);
  ASSERT_EQ(image.pixels.size(), 8u * 8 * 4);
  for (size_t i = 0; i < image.pixels.size(); i += 4) {
    ASSERT_NEAR(image.pixels[i], 200, 4);
    ASSERT_NEAR(image.pixels[i + 1], 100, 4);
    ASSERT_NEAR(image.pixels[i + 2], 50, 4);
    ASSERT_EQ(image.pixels[i + 3], 255) << "a JPEG is opaque";
  }
}

TEST(DecodeTexture, EachFailureGivesItsReasonWithTheBareFileName) {
  ScratchFolder folder("qm_prop_image");
  const Bytes colour = png_file(2, 2, 4, Bytes(16, 77));
  const Bytes broken = {0x89, 'P', 'N', 'G', 1, 2, 3};
  const Bytes junk = {'n', 'o', 't', ' ', 'a', ' ', 'p', 'i', 'c'};
  folder.write("colour.png", colour);
  folder.write("broken.png", broken);
  folder.write("junk.jpg", junk);
  folder.write("wide.png", png_file(3, 2, 1, Bytes(6, 1)));
  folder.write("empty.png", {});
  // A PNM header may say 0 x 0, and the decoder gives a picture of no pixels.
  folder.write("blank.pgm", {'P', '5', '\n', '0', ' ', '0', '\n', '2', '5', '5', '\n'});

  struct Case {
    const char* texture;
    const char* alpha;
    std::string reason;
  };
  const Case cases[] = {
      {"missing.png", "", "can't read missing.png: " + sdl_text_for_missing(folder.path + "missing.png")},
      {"colour.png", "gone.png", "can't read gone.png: " + sdl_text_for_missing(folder.path + "gone.png")},
      {"broken.png", "", "broken.png: " + stb_text_for(broken, 4)},
      {"junk.jpg", "", "junk.jpg: " + stb_text_for(junk, 4)},
      {"empty.png", "", "empty.png: " + stb_text_for({}, 4)},
      {"blank.pgm", "", "blank.pgm: the picture has no pixels"},
      {"colour.png", "junk.jpg", "junk.jpg: " + stb_text_for(junk, 1)},
      {"colour.png", "wide.png", "wide.png isn't the size of its colour texture"},
      // An RGBA file as the alpha file is fine: it is read as one channel.
      {"colour.png", "colour.png", ""},
  };
  for (const Case& c : cases) {
    PropImage image;
    std::string err;
    const bool ok = decode_texture(folder.path, material_of(c.texture, c.alpha), &image, &err);
    EXPECT_EQ(ok, c.reason.empty()) << c.texture << " " << c.alpha;
    EXPECT_EQ(err, c.reason) << c.texture << " " << c.alpha;
  }
}

// A PNG of a few hundred bytes whose data chunk claims a gigabyte is refused
// before the decoder sizes a buffer from that claim; bytes after the end
// chunk are never read and change nothing.
TEST(DecodeTexture, ChunkLengthsMustFitTheFile) {
  const Bytes whole = png_file(12, 9, 3, Bytes(12 * 9 * 3, 5));
  const auto idat = std::search(whole.begin(), whole.end(), std::begin("IDAT"), std::end("IDAT") - 1);
  ASSERT_NE(idat, whole.end());
  Bytes huge = whole;
  const size_t length_at = static_cast<size_t>(idat - whole.begin()) - 4;
  huge[length_at] = 0x40;
  PropImage image;
  std::string err;
  EXPECT_FALSE(prop_image_decode(huge.data(), huge.size(), "huge.png", &image, &err));
  EXPECT_EQ(err, "huge.png: a PNG chunk runs past the end of the file");

  // A chunk head at the end with its claim but not its bytes.
  Bytes head = whole;
  head.resize(head.size() - 12);
  head.insert(head.end(), {0x40, 0x00, 0x00, 0x00, 'I', 'D', 'A', 'T', 0x00, 0x00});
  EXPECT_FALSE(prop_image_decode(head.data(), head.size(), "head.png", &image, &err));
  EXPECT_EQ(err, "head.png: a PNG chunk runs past the end of the file");

  Bytes tail = whole;
  tail.insert(tail.end(), {0xFF, 0xFF, 0xFF, 0xFF, 'J', 'U', 'N', 'K'});
  ASSERT_TRUE(prop_image_decode(tail.data(), tail.size(), "tail.png", &image, &err)) << err;
  EXPECT_EQ(image.width, 12u);
}

// A PNM of 16 bits a channel made the decoder read past its own buffer when
// it turned the grey into four channels: such files are refused first, as
// colour and as alpha files, whatever spaces and comments their header has;
// 8-bit PNM files still decode.
TEST(DecodeTexture, PnmOfSixteenBitsIsRefusedBeforeTheDecoder) {
  const std::string refused = ": a PNM picture of 16 bits a channel isn't read";
  for (const std::string head : {"P5 55 5555 560\n", "P5\n# by hand\n2 2\n65535\n", "P6 2\t2\r256\n"}) {
    std::string file = head + std::string(55 * 5555 * 6, '\x7f');
    PropImage image;
    std::string err;
    EXPECT_FALSE(prop_image_decode(reinterpret_cast<const uint8_t*>(file.data()), file.size(), "deep.pgm", &image, &err))
        << head;
    EXPECT_EQ(err, "deep.pgm" + refused) << head;
    image = PropImage{};
    image.width = 2;
    image.height = 2;
    image.pixels.assign(16, 9);
    EXPECT_FALSE(prop_image_apply_alpha(reinterpret_cast<const uint8_t*>(file.data()), file.size(), "deep.pgm", &image,
                                        &err))
        << head;
    EXPECT_EQ(err, "deep.pgm" + refused) << head;
  }
  const std::string grey = std::string("P5 2 2 255\n") + "\x10\x20\x30\x40";
  PropImage image;
  std::string err;
  ASSERT_TRUE(prop_image_decode(reinterpret_cast<const uint8_t*>(grey.data()), grey.size(), "grey.pgm", &image, &err))
      << err;
  EXPECT_EQ(image.width, 2u);
  EXPECT_EQ(image.pixels[4 * 3], 0x40);
}

// Files cut short inside the PNG header leave the decoder with an empty reason
// or stray bytes for one; the line still says something, in printable text.
TEST(DecodeTexture, DecoderReasonsWithoutTextStillGiveOneLine) {
  const Bytes whole = png_file(12, 9, 3, Bytes(12 * 9 * 3, 5));
  for (const size_t cut : {26u, 30u, 33u, 41u, 45u}) {
    PropImage image;
    std::string err;
    EXPECT_FALSE(prop_image_decode(whole.data(), cut, "cut.png", &image, &err)) << cut;
    ASSERT_GT(err.size(), std::string("cut.png: ").size()) << cut;
    EXPECT_EQ(err.rfind("cut.png: ", 0), 0u) << err;
    for (char c : err) ASSERT_TRUE(c >= ' ' && c <= '~') << cut << ": " << err;
  }
  PropImage image;
  std::string err;
  EXPECT_FALSE(prop_image_decode(whole.data(), 33, "cut.png", &image, &err));
  EXPECT_EQ(err, "cut.png: can't decode");
}

}  // namespace
}  // namespace qm::prop_image_test
