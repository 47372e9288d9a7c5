// Walled square arenas of crates, platforms and low roofs, as map text, for
// the benchmarks that need a big brush map with bots on it. The same size and
// seed give the same bytes.
//
//   std::string text = arena_map_text(4096, 0x5EED);   // parse_map(text, ...)
//
// Crates keep to the middle; 32 hider spawns line the west strip and 32
// seeker spawns the east one, so a full server of bots starts apart.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace qm {

namespace arena_detail {

inline uint32_t next(uint32_t* state) {
  uint32_t x = *state;
  x ^= x << 13;
  x ^= x >> 17;
  x ^= x << 5;
  *state = x;
  return x;
}

inline std::string point(float x, float y, float z) {
  char buf[96];
  std::snprintf(buf, sizeof buf, "( %.0f %.0f %.0f ) ", static_cast<double>(x), static_cast<double>(y),
                static_cast<double>(z));
  return buf;
}

// An axis-aligned box as six planes, each through three points wound so the
// normal points out.
inline std::string box(float ax, float ay, float az, float dx, float dy, float dz) {
  const std::string t = " rock 0 0 0 1 1\n";
  std::string s = "{\n";
  s += point(ax, ay, az) + point(ax, ay + 1, az) + point(ax, ay, az + 1) + t;
  s += point(dx, dy, dz) + point(dx, dy, dz + 1) + point(dx, dy + 1, dz) + t;
  s += point(ax, ay, az) + point(ax, ay, az + 1) + point(ax + 1, ay, az) + t;
  s += point(dx, dy, dz) + point(dx + 1, dy, dz) + point(dx, dy, dz + 1) + t;
  s += point(ax, ay, az) + point(ax + 1, ay, az) + point(ax, ay + 1, az) + t;
  s += point(dx, dy, dz) + point(dx, dy + 1, dz) + point(dx + 1, dy, dz) + t;
  return s + "}\n";
}

inline std::string spawn(const char* classname, float x, float y, int angle) {
  char buf[160];
  std::snprintf(buf, sizeof buf, "{\n\"classname\" \"%s\"\n\"origin\" \"%.0f %.0f 40\"\n\"angle\" \"%d\"\n}\n",
                classname, static_cast<double>(x), static_cast<double>(y), angle);
  return buf;
}

}  // namespace arena_detail

// About 4400 crates on 8192 units square, in proportion on other sizes.
inline std::string arena_map_text(int size, uint32_t seed) {
  using arena_detail::box;
  using arena_detail::next;
  const float s = static_cast<float>(size);
  std::string world = box(-64, -64, -64, s + 64, s + 64, 0) + box(-64, -64, 0, 0, s + 64, 256) +
                      box(s, -64, 0, s + 64, s + 64, 256) + box(0, -64, 0, s, 0, 256) + box(0, s, 0, s, s + 64, 256);
  const int crates = static_cast<int>(4400.0 * (static_cast<double>(size) / 8192.0) * (static_cast<double>(size) / 8192.0));
  const float heights[] = {8, 18, 30, 44, 60, 100, 140};
  uint32_t rng = seed | 1u;
  const uint32_t span = static_cast<uint32_t>((s - 768.0f) / 16.0f);
  for (int i = 0; i < crates; ++i) {
    const float x = 384.0f + 16.0f * static_cast<float>(next(&rng) % span);
    const float y = 128.0f + 16.0f * static_cast<float>(next(&rng) % (span + 32));
    const float w = 16.0f * static_cast<float>(2 + next(&rng) % 7);
    const float d = 16.0f * static_cast<float>(2 + next(&rng) % 7);
    if (next(&rng) % 10 == 0) {
      world += box(x, y, 54, x + w, y + d, 64);  // a roof to duck under
    } else {
      world += box(x, y, 0, x + w, y + d, heights[next(&rng) % 7]);
    }
  }
  std::string text = "{\n\"classname\" \"worldspawn\"\n" + world + "}\n";
  text += arena_detail::spawn("info_player_start", s * 0.5f, s * 0.5f, 0);
  for (int i = 0; i < 32; ++i) {
    const float y = s * (static_cast<float>(i) + 0.5f) / 32.0f;
    text += arena_detail::spawn("info_player_hider", 96.0f + 64.0f * static_cast<float>(i % 2), y, 0);
    text += arena_detail::spawn("info_player_seeker", s - 96.0f - 64.0f * static_cast<float>(i % 2), y, 180);
  }
  return text;
}

}  // namespace qm
