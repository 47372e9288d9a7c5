// The menu pictures: ui/menu/background.jpg (the village at dusk, quiet
// enough for white text), ui/menu/logo.png (the name in bold rounded letters
// on transparency) and the four 500 x 600 portraits in ui/portraits/ (head and
// shoulders on a soft gradient in the side's colour). Shapes are painted in
// layers and every pixel is averaged over 4 x 4 samples for smooth edges.
#include <algorithm>
#include <cmath>
#include <functional>

#include "tools/asset_gen/art.h"
#include "tools/asset_gen/asset_gen.h"

namespace qm {

namespace {

constexpr int kSamples = 4;

struct Rgba {
  float r = 0, g = 0, b = 0, a = 0;
};

Rgba rgba(int r, int g, int b, float a = 1.0f) { return Rgba{r / 255.0f, g / 255.0f, b / 255.0f, a}; }

Rgba lerp(Rgba a, Rgba b, float t) {
  return Rgba{a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t};
}

// Paints a picture from a function of the sample position, averaged.
ArtImage paint(int w, int h, int channels, const std::function<Rgba(float, float)>& at) {
  ArtImage image = art_image(w, h, channels, ArtColor{0, 0, 0, 0});
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      Rgba sum;
      for (int sy = 0; sy < kSamples; ++sy) {
        for (int sx = 0; sx < kSamples; ++sx) {
          const Rgba c = at(x + (sx + 0.5f) / kSamples, y + (sy + 0.5f) / kSamples);
          sum.r += c.r * c.a;
          sum.g += c.g * c.a;
          sum.b += c.b * c.a;
          sum.a += c.a;
        }
      }
      const float n = kSamples * kSamples;
      const float a = sum.a / n;
      auto byte = [](float v) { return static_cast<uint8_t>(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f); };
      const float inv = sum.a > 0.0f ? 1.0f / sum.a : 0.0f;
      art_set(&image, x, y, ArtColor{byte(sum.r * inv), byte(sum.g * inv), byte(sum.b * inv), byte(a)});
    }
  }
  return image;
}

bool in_ellipse(float x, float y, float cx, float cy, float rx, float ry) {
  const float dx = (x - cx) / rx, dy = (y - cy) / ry;
  return dx * dx + dy * dy <= 1.0f;
}

// Inside a triangle (any winding).
bool in_triangle(float x, float y, float ax, float ay, float bx, float by, float cx, float cy) {
  auto side = [&](float px, float py, float qx, float qy) { return (qx - px) * (y - py) - (qy - py) * (x - px); };
  const float d1 = side(ax, ay, bx, by), d2 = side(bx, by, cx, cy), d3 = side(cx, cy, ax, ay);
  return !((d1 < 0 || d2 < 0 || d3 < 0) && (d1 > 0 || d2 > 0 || d3 > 0));
}

// Within `r` of the segment a-b.
bool near_segment(float x, float y, float ax, float ay, float bx, float by, float r) {
  const float vx = bx - ax, vy = by - ay;
  const float t = std::clamp(((x - ax) * vx + (y - ay) * vy) / (vx * vx + vy * vy), 0.0f, 1.0f);
  const float dx = x - ax - vx * t, dy = y - ay - vy * t;
  return dx * dx + dy * dy <= r * r;
}

// --- wallpaper -------------------------------------------------------------------

constexpr int kWallW = 1280;
constexpr int kWallH = 720;

float hills(float x, float base, float amp, int period, uint32_t seed) {
  return base - amp * art_noise(x / kWallW * period, 0.5f, period, seed);
}

// The huts' and palms' shapes hang on the ridge at fixed places: worked out
// once, not again for each of the picture's fifteen million samples.
struct Hut {
  float x, ground;
};
struct Palm {
  float x, ground, top_x, top_y;
  float frond_x[7], frond_y[7];
  // The box round trunk and fronds, grown well past their widths: a sample
  // outside it is near none of them, so its segments need no test.
  float min_x, min_y, max_x, max_y;
};
// The three ridges' heights at each sample column: a ridge's height hangs
// on x alone, and every row of samples asks the same columns again.
constexpr int kWallColumns = kWallW * kSamples;
struct Scenery {
  Hut huts[4];
  Palm palms[5];
  float column_x[kWallColumns];
  float ridge[3][kWallColumns];
};

float ridge_height(int ridge, float x) {
  switch (ridge) {
    case 0:
      return hills(x, 520.0f, 90.0f, 5, 11);
    case 1:
      return hills(x, 590.0f, 70.0f, 7, 12);
    default:
      return hills(x, 690.0f, 30.0f, 11, 15);
  }
}

Scenery scenery_make() {
  Scenery s;
  // The columns as paint() places its samples.
  for (int x = 0; x < kWallW; ++x) {
    for (int sx = 0; sx < kSamples; ++sx) {
      const int i = x * kSamples + sx;
      s.column_x[i] = x + (sx + 0.5f) / kSamples;
      for (int r = 0; r < 3; ++r) s.ridge[r][i] = ridge_height(r, s.column_x[i]);
    }
  }
  const float huts[] = {150.0f, 330.0f, 1010.0f, 1150.0f};
  for (int i = 0; i < 4; ++i) s.huts[i] = Hut{huts[i], hills(huts[i], 640.0f, 40.0f, 9, 13)};
  const float palms[] = {60.0f, 250.0f, 470.0f, 930.0f, 1230.0f};
  for (int i = 0; i < 5; ++i) {
    Palm& p = s.palms[i];
    p.x = palms[i];
    p.ground = hills(p.x, 650.0f, 40.0f, 9, 13);
    const float height = 190.0f + 80.0f * art_unit(static_cast<uint32_t>(i), 1, 14);
    const float lean = (i % 2 ? 1.0f : -1.0f) * 30.0f;
    p.top_x = p.x + lean;
    p.top_y = p.ground - height;
    for (int f = 0; f < 7; ++f) {
      const float a = 3.1415927f * (0.05f + f / 6.0f * 0.9f);
      p.frond_x[f] = p.top_x + std::cos(a) * 90.0f * (f % 2 ? 0.8f : 1.0f);
      p.frond_y[f] = p.top_y - std::sin(a) * 34.0f + 40.0f * std::fabs(std::cos(a));
    }
    p.min_x = std::min(p.x, p.top_x);
    p.max_x = std::max(p.x, p.top_x);
    p.min_y = std::min(p.ground, p.top_y);
    p.max_y = std::max(p.ground, p.top_y);
    for (int f = 0; f < 7; ++f) {
      p.min_x = std::min(p.min_x, p.frond_x[f]);
      p.max_x = std::max(p.max_x, p.frond_x[f]);
      p.min_y = std::min(p.min_y, p.frond_y[f]);
      p.max_y = std::max(p.max_y, p.frond_y[f]);
    }
    const float margin = 16.0f;
    p.min_x -= margin;
    p.min_y -= margin;
    p.max_x += margin;
    p.max_y += margin;
  }
  return s;
}

// A ridge's height at x, from the table when x is one of its columns.
float ridge_at(const Scenery& s, int ridge, float x) {
  const int i = static_cast<int>(x * kSamples);
  if (i >= 0 && i < kWallColumns && s.column_x[i] == x) return s.ridge[ridge][i];
  return ridge_height(ridge, x);
}

Rgba wallpaper_at(float x, float y) {
  static const Scenery scenery = scenery_make();
  const float t = y / kWallH;
  // Deep violet above, a warm band low over the hills.
  Rgba c = t < 0.62f ? lerp(rgba(28, 22, 48), rgba(196, 96, 62), std::pow(t / 0.62f, 1.6f))
                     : lerp(rgba(196, 96, 62), rgba(232, 150, 80), (t - 0.62f) / 0.38f);
  // The low sun's glow to the right of centre, kept soft under the logo.
  const float sun = std::hypot(x - 860.0f, (y - 470.0f) * 1.3f);
  if (sun < 46.0f) c = lerp(c, rgba(255, 214, 150), 0.85f);
  c = lerp(c, rgba(255, 170, 100), 0.35f * std::exp(-sun / 180.0f));
  const Rgba far = rgba(92, 52, 66), mid = rgba(50, 30, 42), near = rgba(18, 12, 18);
  if (y > ridge_at(scenery, 0, x)) c = far;
  if (y > ridge_at(scenery, 1, x)) c = mid;
  // Huts on stilts with pointed roofs along the near ridge.
  for (const Hut& h : scenery.huts) {
    const float hx = h.x;
    const float ground = h.ground;
    const float body_top = ground - 70.0f;
    if (x > hx - 46.0f && x < hx + 46.0f && y > body_top && y < ground - 24.0f) c = near;
    if (in_triangle(x, y, hx - 66.0f, body_top + 4.0f, hx + 66.0f, body_top + 4.0f, hx, body_top - 64.0f)) c = near;
    if ((std::fabs(x - (hx - 36.0f)) < 4.0f || std::fabs(x - (hx + 36.0f)) < 4.0f) && y > ground - 30.0f) c = near;
  }
  // Palms: a bent trunk and a crown of fronds.
  for (const Palm& p : scenery.palms) {
    if (x < p.min_x || x > p.max_x || y < p.min_y || y > p.max_y) continue;
    if (near_segment(x, y, p.x, p.ground, p.top_x, p.top_y, 6.0f)) c = near;
    for (int f = 0; f < 7; ++f) {
      if (near_segment(x, y, p.top_x, p.top_y, p.frond_x[f], p.frond_y[f], 5.0f)) c = near;
    }
  }
  if (y > ridge_at(scenery, 2, x)) c = near;
  // Darkened overall so that white text on top stays readable.
  return Rgba{c.r * 0.78f, c.g * 0.78f, c.b * 0.78f, 1.0f};
}

// --- logo ------------------------------------------------------------------------

// 5 x 7 block letters, one row a byte, bit 4 the leftmost column.
struct Glyph {
  char c;
  uint8_t rows[7];
};
constexpr Glyph kGlyphs[] = {
    {'Q', {0x0E, 0x11, 0x11, 0x11, 0x15, 0x12, 0x0D}}, {'U', {0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}},
    {'E', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F}}, {'L', {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1F}},
    {'M', {0x11, 0x1B, 0x15, 0x15, 0x11, 0x11, 0x11}}, {'A', {0x0E, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}},
    {'R', {0x1E, 0x11, 0x11, 0x1E, 0x14, 0x12, 0x11}},
};
constexpr const char* kName = "QUELLMAR";
constexpr float kCell = 20.0f;
constexpr float kPad = 24.0f;
constexpr int kLogoW = static_cast<int>(8 * 6 * kCell - kCell + 2 * kPad);
constexpr int kLogoH = static_cast<int>(7 * kCell + 2 * kPad);

// The name's glyph rows, found once: the strokes ask for a cell a few
// hundred times a sample.
struct NameRows {
  uint8_t rows[8][7] = {};
};

NameRows name_rows_make() {
  NameRows n;
  for (int letter = 0; letter < 8; ++letter) {
    for (const Glyph& g : kGlyphs) {
      if (g.c != kName[letter]) continue;
      for (int row = 0; row < 7; ++row) n.rows[letter][row] = g.rows[row];
      break;
    }
  }
  return n;
}

bool lit(int letter, int col, int row) {
  static const NameRows name = name_rows_make();
  if (col < 0 || col > 4 || row < 0 || row > 6) return false;
  return (name.rows[letter][row] >> (4 - col)) & 1;
}

// Distance from a point to the letters' strokes: each lit cell is a disc,
// joined to its lit neighbours by a bar, which rounds every corner.
float stroke_distance(float x, float y) {
  float best = 1e9f;
  const float gx = (x - kPad) / kCell, gy = (y - kPad) / kCell;
  const int letter = std::clamp(static_cast<int>(gx / 6.0f), 0, 7);
  for (int l = std::max(letter - 1, 0); l <= std::min(letter + 1, 7); ++l) {
    for (int row = 0; row < 7; ++row) {
      for (int col = 0; col < 5; ++col) {
        if (!lit(l, col, row)) continue;
        const float cx = l * 6 + col + 0.5f, cy = row + 0.5f;
        const int next[3][2] = {{1, 0}, {0, 1}, {1, 1}};
        for (const auto& n : next) {
          const bool diagonal = n[0] && n[1];
          if (!lit(l, col + n[0], row + n[1])) continue;
          if (diagonal && (lit(l, col + 1, row) || lit(l, col, row + 1))) continue;
          const float vx = static_cast<float>(n[0]), vy = static_cast<float>(n[1]);
          const float t = std::clamp(((gx - cx) * vx + (gy - cy) * vy) / (vx * vx + vy * vy), 0.0f, 1.0f);
          best = std::min(best, std::hypot(gx - cx - vx * t, gy - cy - vy * t));
        }
        best = std::min(best, std::hypot(gx - cx, gy - cy));
      }
    }
  }
  return best * kCell;
}

Rgba logo_at(float x, float y) {
  const float d = stroke_distance(x, y);
  const float body = 0.62f * kCell;
  if (d <= body) {
    const float shade = (y - kPad) / (7 * kCell);
    return lerp(rgba(255, 150, 80), rgba(232, 70, 30), std::clamp(shade, 0.0f, 1.0f));
  }
  if (d <= body + 5.0f) return rgba(40, 16, 10);
  if (d <= body + 12.0f) return rgba(0, 0, 0, 0.35f * (1.0f - (d - body - 5.0f) / 7.0f));
  return Rgba{};
}

// --- portraits -------------------------------------------------------------------

constexpr int kPortraitW = 500;
constexpr int kPortraitH = 600;

struct Look {
  bool troll;
  bool female;
};

Rgba portrait_at(Look look, float x, float y) {
  const float t = y / kPortraitH;
  const float glow = std::exp(-std::hypot(x - 250.0f, y - 260.0f) / 320.0f);
  Rgba c = look.troll ? lerp(rgba(20, 44, 30), rgba(86, 128, 70), glow) : lerp(rgba(60, 26, 14), rgba(214, 128, 52), glow);
  c = lerp(c, rgba(12, 12, 14), t * 0.35f);
  const Rgba skin = look.troll ? rgba(112, 138, 82) : rgba(226, 176, 134);
  const Rgba skin_dark = look.troll ? rgba(84, 106, 60) : rgba(192, 140, 104);
  const Rgba clothes = look.troll ? rgba(110, 84, 52) : rgba(196, 84, 36);
  const Rgba hair = look.troll ? rgba(52, 70, 38) : rgba(86, 52, 30);
  const float head_y = look.troll ? 270.0f : 250.0f;
  const float head_rx = look.troll ? (look.female ? 104.0f : 122.0f) : (look.female ? 88.0f : 96.0f);
  const float head_ry = look.troll ? 112.0f : 118.0f;
  const float shoulder = look.troll ? (look.female ? 210.0f : 240.0f) : (look.female ? 170.0f : 196.0f);
  // Shoulders and neck.
  if (in_ellipse(x, y, 250.0f, 640.0f, shoulder, 200.0f)) c = clothes;
  if (!look.troll && near_segment(x, y, 120.0f, 470.0f, 380.0f, 640.0f, 16.0f) && y > 450.0f) c = rgba(92, 52, 28);
  if (x > 250.0f - 44.0f && x < 250.0f + 44.0f && y > head_y + 60.0f && y < 470.0f) c = skin_dark;
  // Female hair behind the head: a troll's high knot, a hunter's braids.
  if (look.female && look.troll && in_ellipse(x, y, 250.0f, head_y - head_ry - 10.0f, 46.0f, 40.0f)) c = hair;
  if (look.female && !look.troll &&
      (near_segment(x, y, 250.0f - head_rx + 10.0f, head_y, 250.0f - head_rx - 6.0f, 450.0f, 20.0f) ||
       near_segment(x, y, 250.0f + head_rx - 10.0f, head_y, 250.0f + head_rx + 6.0f, 450.0f, 20.0f))) {
    c = hair;
  }
  // A troll's large ears.
  if (look.troll && (in_triangle(x, y, 250.0f - head_rx + 20.0f, head_y - 30.0f, 250.0f - head_rx + 20.0f,
                                 head_y + 40.0f, 250.0f - head_rx - 70.0f, head_y - 60.0f) ||
                     in_triangle(x, y, 250.0f + head_rx - 20.0f, head_y - 30.0f, 250.0f + head_rx - 20.0f,
                                 head_y + 40.0f, 250.0f + head_rx + 70.0f, head_y - 60.0f))) {
    c = skin_dark;
  }
  if (in_ellipse(x, y, 250.0f, head_y, head_rx, head_ry)) {
    c = lerp(skin, skin_dark, std::clamp((x - 200.0f) / 300.0f, 0.0f, 1.0f));
  }
  // Eyes, brows, nose and mouth.
  for (float side : {-1.0f, 1.0f}) {
    if (in_ellipse(x, y, 250.0f + side * 38.0f, head_y - 8.0f, 13.0f, 10.0f)) c = rgba(245, 240, 228);
    if (in_ellipse(x, y, 250.0f + side * 36.0f, head_y - 7.0f, 6.0f, 7.0f)) c = rgba(24, 20, 18);
    if (near_segment(x, y, 250.0f + side * 22.0f, head_y - 30.0f, 250.0f + side * 56.0f, head_y - 36.0f, 4.5f)) c = hair;
  }
  if (in_ellipse(x, y, 250.0f, head_y + 28.0f, look.troll ? 22.0f : 12.0f, look.troll ? 14.0f : 18.0f)) c = skin_dark;
  if (near_segment(x, y, 226.0f, head_y + 66.0f, 274.0f, head_y + 66.0f, 4.0f)) c = rgba(70, 30, 26);
  // A troll's tusks.
  if (look.troll && (in_triangle(x, y, 222.0f, head_y + 62.0f, 234.0f, head_y + 62.0f, 226.0f, head_y + 40.0f) ||
                     in_triangle(x, y, 266.0f, head_y + 62.0f, 278.0f, head_y + 62.0f, 274.0f, head_y + 40.0f))) {
    c = rgba(236, 228, 200);
  }
  // A hunter's hat, wide-brimmed for him, a hood's peak for her.
  if (!look.troll) {
    const Rgba hat = rgba(150, 60, 28);
    if (!look.female) {
      if (in_ellipse(x, y, 250.0f, head_y - 84.0f, 170.0f, 26.0f)) c = hat;
      if (x > 170.0f && x < 330.0f && y > head_y - 170.0f && y < head_y - 84.0f) c = hat;
      if (x > 170.0f && x < 330.0f && y > head_y - 112.0f && y < head_y - 96.0f) c = rgba(232, 170, 60);
    } else if (in_ellipse(x, y, 250.0f, head_y - 40.0f, head_rx + 26.0f, head_ry) &&
               !in_ellipse(x, y, 250.0f, head_y + 10.0f, head_rx - 6.0f, head_ry - 16.0f)) {
      c = hat;
    }
  }
  return c;
}

bool write_portrait(const std::string& folder, const char* name, Look look, std::string* err) {
  const ArtImage image = paint(kPortraitW, kPortraitH, 4, [look](float x, float y) { return portrait_at(look, x, y); });
  return art_write_png(folder + name + ".png", image, err);
}

}  // namespace

bool asset_gen_menu_art(const std::string& root, std::string* err) {
  const std::string menu = root + "ui/menu/";
  const std::string portraits = root + "ui/portraits/";
  if (!art_make_folder(root + "ui/", err) || !art_make_folder(menu, err) || !art_make_folder(portraits, err)) {
    return false;
  }
  const ArtImage wall = paint(kWallW, kWallH, 3, wallpaper_at);
  const ArtImage logo = paint(kLogoW, kLogoH, 4, logo_at);
  return art_write_jpg(menu + "background.jpg", wall, 90, err) && art_write_png(menu + "logo.png", logo, err) &&
         write_portrait(portraits, "male_troll", Look{true, false}, err) &&
         write_portrait(portraits, "female_troll", Look{true, true}, err) &&
         write_portrait(portraits, "male_hunter", Look{false, false}, err) &&
         write_portrait(portraits, "female_hunter", Look{false, true}, err);
}

}  // namespace qm
