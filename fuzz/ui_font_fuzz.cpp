// A font file through the menus' font loader and, when the font check lets it
// through, through the rasteriser Dear ImGui draws with, compiled into this
// target with the fuzzer's instrumentation (the library's own copy has
// none): every character's glyph measured and drawn at sizes the game uses,
// as Dear ImGui asks for them. A file the check passes must never have the
// rasteriser assert or read past it; the loader takes it with no log line,
// and refuses any other with one QM-LOC-02 line naming the file.
#include <SDL3/SDL_log.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "core/font_bytes.h"
#include "fuzz/fuzz_file.h"
#include "imgui.h"
#include "ui/ui_style.h"

#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Weverything"
#define STBTT_STATIC
#define STBTT_assert(x)         \
  do {                          \
    if (!(x)) __builtin_trap(); \
  } while (0)
#define STB_TRUETYPE_IMPLEMENTATION
#include "imstb_truetype.h"
#pragma clang diagnostic pop

namespace {

// Sizes in pixels with the horizontal oversampling Dear ImGui picks for them:
// twice up to 36 pixels, once above.
struct Size {
  float pixels;
  int oversample;
};
constexpr Size SIZES[] = {{13.0f, 2}, {20.0f, 2}, {44.0f, 1}, {132.0f, 1}};

// What Dear ImGui's stb_truetype loader does with the file, call for call.
void rasterise(const uint8_t* data) {
  stbtt_fontinfo info;
  if (stbtt_GetFontOffsetForIndex(data, 0) != 0 || !stbtt_InitFont(&info, data, 0)) __builtin_trap();
  int ascent = 0, descent = 0, gap = 0;
  stbtt_GetFontVMetrics(&info, &ascent, &descent, &gap);
  const float unit = stbtt_ScaleForPixelHeight(&info, 1.0f);
  std::vector<bool> seen(65536, false);
  std::vector<unsigned char> pixels;
  for (int c = 0; c <= 0xFFFF; ++c) {
    const int glyph = stbtt_FindGlyphIndex(&info, c);
    if (glyph == 0 || seen[static_cast<size_t>(glyph)]) continue;
    seen[static_cast<size_t>(glyph)] = true;
    int advance = 0, bearing = 0;
    stbtt_GetGlyphHMetrics(&info, glyph, &advance, &bearing);
    for (const Size& size : SIZES) {
      const float sx = unit * size.pixels * static_cast<float>(size.oversample);
      const float sy = unit * size.pixels;
      int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
      stbtt_GetGlyphBitmapBoxSubpixel(&info, glyph, sx, sy, 0.0f, 0.0f, &x0, &y0, &x1, &y1);
      if (x0 == x1 || y0 == y1) continue;
      const int w = x1 - x0 + size.oversample - 1;
      const int h = y1 - y0;
      if (w <= 0 || h <= 0) __builtin_trap();
      pixels.assign(static_cast<size_t>(w) * static_cast<size_t>(h), 0);
      float sub_x = 0.0f, sub_y = 0.0f;
      stbtt_MakeGlyphBitmapSubpixelPrefilter(&info, pixels.data(), w, h, w, sx, sy, 0.0f, 0.0f, size.oversample, 1,
                                             &sub_x, &sub_y, glyph);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static ImGuiContext* context = [] {
    qm::fuzz_file_begin("ui_font", ".ttf");
    return ImGui::CreateContext();
  }();
  (void)context;
  // The rasteriser reads the file from a buffer of exactly its size, so a
  // read past it is one past this copy.
  const std::vector<uint8_t> bytes(data, data + size);
  std::string why;
  const bool fits = qm::font_bytes_fit(bytes.data(), bytes.size(), &why);
  if (fits != why.empty()) __builtin_trap();
  if (fits) rasterise(bytes.data());

  if (!qm::fuzz_file_write(data, size)) return 0;
  const qm::FuzzFile& file = qm::fuzz_file();
  qm::fuzz_file_expect("QM-LOC-02 font unavailable: " + file.path + " (");
  const bool loaded = qm::ui_load_font(file.path);
  if (loaded != fits || file.lines != (loaded ? 0 : 1) || !file.named) __builtin_trap();
  ImGui::GetIO().Fonts->Clear();
  return 0;
}
