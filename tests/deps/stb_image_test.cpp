// stb_image decodes from memory a PNG and a JPEG that ImageMagick made at
// build time from known pixels (see fixtures_main.cpp).
#include <gtest/gtest.h>

#include <stb_image.h>

#include <cstdlib>
#include <vector>

#include "tests/deps/gpu_support.h"

namespace qm {
namespace {

// Reads a fixture found through dep_data_path. If the read fails, it records a non-fatal failure
// that shows the error, and it returns whatever bytes it got, possibly none, so the decode that
// follows fails its own assertion.
std::vector<uint8_t> fixture(const char* name) {
  std::vector<uint8_t> bytes;
  std::string err;
  EXPECT_TRUE(file_read(dep_data_path(name), &bytes, &err)) << err;
  return bytes;
}

TEST(StbImage, DecodesPngExactly) {
  const std::vector<uint8_t> png = fixture("gradient.png");
  int w = 0, h = 0, n = 0;
  // The last argument asks for 4 channels, so the output is RGBA whatever the file holds, while n
  // receives the file's own channel count.
  stbi_uc* px = stbi_load_from_memory(png.data(), static_cast<int>(png.size()), &w, &h, &n, 4);
  ASSERT_NE(px, nullptr) << stbi_failure_reason();
  ASSERT_EQ(w, 16);
  ASSERT_EQ(h, 16);
  int wrong = 0;
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) {
      // Rows are packed with no padding, so pixel (x, y) starts at byte (y*16 + x)*4; for example,
      // (3, 2) starts at byte 140.
      const stbi_uc* p = px + (y * 16 + x) * 4;
      // This is the known pattern: red x*16, green y*16, blue (x+y)*8, and full alpha, so (15, 15)
      // must be 240, 240, 240, 255. Each wrong pixel adds one, so a failure reports how many
      // pixels were off.
      wrong += p[0] != x * 16 || p[1] != y * 16 || p[2] != (x + y) * 8 || p[3] != 255;
    }
  }
  EXPECT_EQ(wrong, 0);
  stbi_image_free(px);
}

TEST(StbImage, DecodesJpegWithinLossyTolerance) {
  const std::vector<uint8_t> jpg = fixture("quadrants.jpg");
  int w = 0, h = 0, n = 0;
  // Three channels are asked for here, so pixels are 3 bytes apart.
  stbi_uc* px = stbi_load_from_memory(jpg.data(), static_cast<int>(jpg.size()), &w, &h, &n, 3);
  ASSERT_NE(px, nullptr) << stbi_failure_reason();
  ASSERT_EQ(w, 16);
  ASSERT_EQ(h, 16);
  struct Probe {
    int x, y;
    int r, g, b;
  };
  // Block centres, away from the edges where JPEG rings.
  const Probe probes[] = {{3, 3, 255, 0, 0}, {12, 3, 0, 255, 0}, {3, 12, 0, 0, 255}, {12, 12, 255, 255, 255}};
  for (const Probe& p : probes) {
    const stbi_uc* c = px + (p.y * 16 + p.x) * 3;
    // A margin of 24 out of 255 allows for lossy error while still telling a full channel from an
    // empty one.
    EXPECT_NEAR(c[0], p.r, 24) << p.x << "," << p.y;
    EXPECT_NEAR(c[1], p.g, 24) << p.x << "," << p.y;
    EXPECT_NEAR(c[2], p.b, 24) << p.x << "," << p.y;
  }
  stbi_image_free(px);
}

TEST(StbImage, RefusesBrokenInput) {
  std::vector<uint8_t> truncated = fixture("gradient.png");
  // Halving the PNG leaves a valid signature but cuts the data off partway.
  truncated.resize(truncated.size() / 2);
  const std::string text = "not a picture at all";
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  };
  const Case cases[] = {{"truncated PNG", truncated}, {"plain text", {text.begin(), text.end()}}};
  for (const Case& c : cases) {
    int w = 0, h = 0, n = 0;
    stbi_uc* px = stbi_load_from_memory(c.bytes.data(), static_cast<int>(c.bytes.size()), &w, &h, &n, 4);
    EXPECT_EQ(px, nullptr) << c.what;
    // Each case is freed either way, so a decoder that wrongly accepts a case does not leak.
    stbi_image_free(px);
  }
}

}  // namespace
}  // namespace qm
