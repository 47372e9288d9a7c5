// Writes the raw inputs of the dependency checks into the folder given as the
// only argument; the build turns them into MP3, PNG and JPEG with lame and
// ImageMagick, so no media file is kept in the repository.
//   sine.wav       1 s of a 440 Hz sine, 44100 Hz mono 16-bit PCM
//   gradient.ppm   16x16, red = x * 16, green = y * 16, blue = (x + y) * 8
//   quadrants.ppm  16x16, 8x8 blocks red, green / blue, white
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

void put_u32(std::vector<uint8_t>* out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out->push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void put_u16(std::vector<uint8_t>* out, uint16_t v) {
  out->push_back(static_cast<uint8_t>(v));
  out->push_back(static_cast<uint8_t>(v >> 8));
}

bool file_write(const std::string& path, const std::vector<uint8_t>& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

std::vector<uint8_t> sine_wav() {
  constexpr uint32_t kRate = 44100;
  constexpr uint32_t kFrames = kRate;
  std::vector<uint8_t> w;
  const char* riff = "RIFF";
  w.insert(w.end(), riff, riff + 4);
  put_u32(&w, 36 + kFrames * 2);
  const char* fmt = "WAVEfmt ";
  w.insert(w.end(), fmt, fmt + 8);
  put_u32(&w, 16);
  put_u16(&w, 1);  // PCM
  put_u16(&w, 1);  // mono
  put_u32(&w, kRate);
  put_u32(&w, kRate * 2);
  put_u16(&w, 2);
  put_u16(&w, 16);
  const char* data = "data";
  w.insert(w.end(), data, data + 4);
  put_u32(&w, kFrames * 2);
  for (uint32_t i = 0; i < kFrames; ++i) {
    const double s = 0.5 * std::sin(2.0 * 3.14159265358979323846 * 440.0 * i / kRate);
    put_u16(&w, static_cast<uint16_t>(static_cast<int16_t>(std::lround(s * 32767.0))));
  }
  return w;
}

std::vector<uint8_t> ppm(int size, uint32_t (*rgb)(int x, int y)) {
  const std::string header = "P6\n" + std::to_string(size) + " " + std::to_string(size) + "\n255\n";
  std::vector<uint8_t> p(header.begin(), header.end());
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      const uint32_t c = rgb(x, y);
      p.push_back(static_cast<uint8_t>(c >> 16));
      p.push_back(static_cast<uint8_t>(c >> 8));
      p.push_back(static_cast<uint8_t>(c));
    }
  }
  return p;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT_FOLDER\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];
  const bool ok =
      file_write(dir + "/sine.wav", sine_wav()) &&
      file_write(dir + "/gradient.ppm", ppm(16, [](int x, int y) {
                   return uint32_t(x * 16) << 16 | uint32_t(y * 16) << 8 | uint32_t((x + y) * 8);
                 })) &&
      file_write(dir + "/quadrants.ppm", ppm(16, [](int x, int y) {
                   static const uint32_t kBlocks[4] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF};
                   return kBlocks[(y / 8) * 2 + x / 8];
                 }));
  if (!ok) {
    std::fprintf(stderr, "cannot write the fixtures into %s\n", dir.c_str());
    return 1;
  }
  return 0;
}
