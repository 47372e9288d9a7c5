// mpg123 decodes from memory an MP3 that lame made at build time from a
// 440 Hz sine (see fixtures_main.cpp).
#include <gtest/gtest.h>

#include <mpg123.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "tests/deps/gpu_support.h"

namespace qm {
namespace {

TEST(Mpg123, DecodesALameSineFromMemory) {
  std::vector<uint8_t> mp3;
  std::string err;
  ASSERT_TRUE(file_read(dep_data_path("sine.mp3"), &mp3, &err)) << err;

  int rc = MPG123_OK;
  mpg123_handle* mh = mpg123_new(nullptr, &rc);
  ASSERT_NE(mh, nullptr) << mpg123_plain_strerror(rc);
  ASSERT_EQ(mpg123_param(mh, MPG123_ADD_FLAGS, MPG123_QUIET, 0), MPG123_OK);
  mpg123_format_none(mh);
  ASSERT_EQ(mpg123_format(mh, 44100, MPG123_MONO, MPG123_ENC_SIGNED_16), MPG123_OK);
  ASSERT_EQ(mpg123_open_feed(mh), MPG123_OK);
  ASSERT_EQ(mpg123_feed(mh, mp3.data(), mp3.size()), MPG123_OK);

  std::vector<int16_t> pcm;
  long rate = 0;
  int channels = 0, encoding = 0;
  for (int guard = 0; guard < 10000; ++guard) {
    int16_t buf[4096];
    size_t done = 0;
    rc = mpg123_read(mh, buf, sizeof buf, &done);
    pcm.insert(pcm.end(), buf, buf + done / sizeof(int16_t));
    if (rc == MPG123_NEW_FORMAT) {
      mpg123_getformat(mh, &rate, &channels, &encoding);
    } else if (rc != MPG123_OK) {
      break;
    }
  }
  EXPECT_EQ(rc, MPG123_NEED_MORE) << "a fed stream ends by asking for more: " << mpg123_plain_strerror(rc);
  EXPECT_EQ(rate, 44100);
  EXPECT_EQ(channels, 1);
  mpg123_delete(mh);

  // Gapless decoding trims lame's delay and padding to about one second.
  EXPECT_NEAR(static_cast<double>(pcm.size()), 44100.0, 1152.0);
  // 440 Hz crosses zero 880 times a second; half amplitude peaks near 16384.
  int crossings = 0, peak = 0;
  for (size_t i = 1; i < pcm.size(); ++i) {
    crossings += (pcm[i - 1] < 0) != (pcm[i] < 0);
    peak = std::max(peak, std::abs(static_cast<int>(pcm[i])));
  }
  EXPECT_NEAR(crossings, 880, 20);
  EXPECT_NEAR(peak, 16384, 1500);
}

}  // namespace
}  // namespace qm
