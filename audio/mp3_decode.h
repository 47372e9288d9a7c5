// Decodes a whole MP3 held in memory to interleaved signed 16-bit samples, in
// the file's own channel count and rate. Gapless: the encoder's delay and
// padding are cut, so a loop made seamless before encoding stays seamless.
//
//   Pcm16 pcm;
//   if (!mp3_decode(bytes.data(), bytes.size(), &pcm, &err)) ... err names the fault
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qm {

struct Pcm16 {
  std::vector<int16_t> samples;  // frames × channels, interleaved
  uint64_t frames = 0;
  int channels = 0;  // 1 or 2
  int rate = 0;      // frames per second
};

// No decoded track is longer than this many samples (about 11 minutes of
// 48 kHz stereo); longer input is refused rather than filling memory.
constexpr size_t MP3_MAX_SAMPLES = size_t{1} << 26;

// False with one line in *err (no code: the caller adds its own) when the
// bytes give no samples, change format midway or decode past the limit; *out
// is then empty. What *out held goes, but the room of its samples stays: one
// Pcm16 decodes file after file without asking for memory each time.
bool mp3_decode(const uint8_t* data, size_t size, Pcm16* out, std::string* err);

}  // namespace qm
