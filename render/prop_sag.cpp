/*
 * Deforms a model by a grid of per-node offsets laid over the world's x-y plane. prop_sag_parse
 * turns a text of numbers into a PropSag, and prop_sag_move samples that grid bilinearly at a
 * world point. prop_sag_apply places each vertex in the world through the instance transform and
 * moves it by the sampled offset mapped back into model space. It also turns the vertex normal by
 * the slope of the offset field, measured with finite differences. Points off the grid get no
 * offset.
 */
#include "render/prop_sag.h"

#include <cmath>
#include <string_view>

#include "core/draw_math.h"
#include "core/number.h"

namespace qm {

namespace {

// Limits on parsed values: drops and x-y shifts up to 1024, cells from 1 to 128, and 2 to 256
// nodes per side.
constexpr float kMaxDrop = 1024.0f;
constexpr float kMaxShift = 1024.0f;
constexpr float kMinCell = 1.0f;
constexpr float kMaxCell = 128.0f;
constexpr int32_t kMinNodes = 2;
constexpr int32_t kMaxNodes = 256;
constexpr float kSagMinDeterminant = 1e-9f;

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The length of the number at the start of `text` ([+-]digits[.digits][e[+-]digits],
// digits on at least one side of the point), 0 when none starts there. An
// exponent mark without digits after it is not part of the number.
size_t number_length(std::string_view text) {
  // Examples: "-.5" gives 3, "2e" gives 1, and "+" and "." give 0.
  size_t i = 0;
  const size_t n = text.size();
  if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
  size_t digits = 0;
  while (i < n && is_digit(text[i])) ++i, ++digits;
  if (i < n && text[i] == '.') {
    ++i;
    while (i < n && is_digit(text[i])) ++i, ++digits;
  }
  if (digits == 0) return 0;
  if (i < n && (text[i] == 'e' || text[i] == 'E')) {
    size_t j = i + 1;
    if (j < n && (text[j] == '+' || text[j] == '-')) ++j;
    if (j < n && is_digit(text[j])) {
      while (j < n && is_digit(text[j])) ++j;
      i = j;
    }
  }
  return i;
}

// Example: for 2..256, 3 passes while 2.5 and 257 fail; NaN fails every comparison.
bool whole_in(float v, int32_t lo, int32_t hi) {
  return v >= static_cast<float>(lo) && v <= static_cast<float>(hi) && std::floor(v) == v;
}

// Drops are positive downward distances; the parser stores them negated in z.
bool drop_ok(float drop) { return drop >= 0.0f && drop <= kMaxDrop; }

// Nodes are stored row by row: node (c, r) sits at index r x columns + c.
Vec3 node(const PropSag& sag, int32_t c, int32_t r) {
  return sag.points[static_cast<size_t>(r) * static_cast<size_t>(sag.columns) + static_cast<size_t>(c)];
}

Vec3 mul(const float m[9], Vec3 v) {
  return {m[0] * v.x + m[1] * v.y + m[2] * v.z, m[3] * v.x + m[4] * v.y + m[5] * v.z,
          m[6] * v.x + m[7] * v.y + m[8] * v.z};
}

// Multiplies by the transpose of m; apply uses it to carry normals between model and world space.
Vec3 mul_transposed(const float m[9], Vec3 v) {
  return {m[0] * v.x + m[3] * v.y + m[6] * v.z, m[1] * v.x + m[4] * v.y + m[7] * v.z,
          m[2] * v.x + m[5] * v.y + m[8] * v.z};
}

bool is_zero(Vec3 v) { return v.x == 0.0f && v.y == 0.0f && v.z == 0.0f; }

}  // namespace

// Numbers may touch without blanks when a sign starts the next one, so "1-2" reads as 1 and -2.
// After the last number only spaces may follow; a trailing tab, newline or any other character
// refuses the whole text.
bool prop_sag_parse(std::string_view text, PropSag* out) {
  std::vector<float> numbers;
  size_t end_of_last = 0;
  size_t pos = 0;
  for (;;) {
    while (pos < text.size() && is_blank(text[pos])) ++pos;
    const size_t len = number_length(text.substr(pos));
    if (len == 0) break;
    float v;
    if (!parse_number(text.substr(pos, len), &v) || !std::isfinite(v)) return false;
    numbers.push_back(v);
    pos += len;
    end_of_last = pos;
  }
  for (size_t i = end_of_last; i < text.size(); ++i) {
    if (text[i] != ' ') return false;
  }
  // The first five numbers are x0, y0, cell, columns and rows; columns and rows must be whole
  // before the casts below.
  if (numbers.size() < 5) return false;
  if (!whole_in(numbers[3], kMinNodes, kMaxNodes) || !whole_in(numbers[4], kMinNodes, kMaxNodes)) return false;
  if (!(numbers[2] >= kMinCell && numbers[2] <= kMaxCell)) return false;

  PropSag sag;
  sag.x0 = numbers[0];
  sag.y0 = numbers[1];
  sag.cell = numbers[2];
  sag.columns = static_cast<int32_t>(numbers[3]);
  sag.rows = static_cast<int32_t>(numbers[4]);
  const size_t nodes = static_cast<size_t>(sag.columns) * static_cast<size_t>(sag.rows);
  const float* v = numbers.data() + 5;
  sag.points.resize(nodes);
  // The count of remaining numbers picks the form: one drop per node, or dx, dy and drop per node.
  // Example: a 2x2 grid takes 9 numbers in all for drops or 17 for shifts; any other count fails.
  if (numbers.size() == 5 + nodes) {
    for (size_t i = 0; i < nodes; ++i) {
      if (!drop_ok(v[i])) return false;
      sag.points[i] = Vec3{0.0f, 0.0f, -v[i]};
    }
  } else if (numbers.size() == 5 + 3 * nodes) {
    for (size_t i = 0; i < nodes; ++i) {
      const float dx = v[3 * i], dy = v[3 * i + 1], drop = v[3 * i + 2];
      if (!(std::fabs(dx) <= kMaxShift) || !(std::fabs(dy) <= kMaxShift) || !drop_ok(drop)) return false;
      sag.points[i] = Vec3{dx, dy, -drop};
    }
  } else {
    return false;
  }
  *out = std::move(sag);
  return true;
}

// Returns zero for a malformed PropSag or a point off the grid.
Vec3 prop_sag_move(const PropSag& sag, float x, float y) {
  if (sag.columns < 2 || sag.rows < 2 ||
      sag.points.size() != static_cast<size_t>(sag.columns) * static_cast<size_t>(sag.rows)) {
    return {};
  }
  const float u = (x - sag.x0) / sag.cell;
  const float v = (y - sag.y0) / sag.cell;
  // Written so that NaN falls outside too.
  if (!(u >= 0.0f && v >= 0.0f && u <= static_cast<float>(sag.columns - 1) &&
        v <= static_cast<float>(sag.rows - 1))) {
    return {};
  }
  int32_t i = static_cast<int32_t>(u);
  int32_t j = static_cast<int32_t>(v);
  // At the far edge the cell index is pulled back by one, so the last node is reached with weight
  // 1. Example: x0 0, cell 10, 3 columns and x 20 give u 2, i clamped to 1 and fu 1, which is
  // exactly node 2.
  if (i > sag.columns - 2) i = sag.columns - 2;
  if (j > sag.rows - 2) j = sag.rows - 2;
  const float fu = u - static_cast<float>(i);
  const float fv = v - static_cast<float>(j);
  const Vec3 p00 = node(sag, i, j), p10 = node(sag, i + 1, j);
  const Vec3 p01 = node(sag, i, j + 1), p11 = node(sag, i + 1, j + 1);
  auto blend = [&](float a00, float a10, float a01, float a11) {
    return (1.0f - fv) * ((1.0f - fu) * a00 + fu * a10) + fv * ((1.0f - fu) * a01 + fu * a11);
  };
  return {blend(p00.x, p10.x, p01.x, p11.x), blend(p00.y, p10.y, p01.y, p11.y),
          blend(p00.z, p10.z, p01.z, p11.z)};
}

void prop_sag_apply(PropModel* model, const PropInstance& transform, const PropSag& sag) {
  const float* t = transform.m;
  const float m[9] = {t[0], t[1], t[2], t[4], t[5], t[6], t[8], t[9], t[10]};
  float inv[9];
  // A transform whose 3x3 is near singular leaves the model untouched.
  if (!prop_instance_linear_inverse(transform, kSagMinDeterminant, inv)) return;

  // Slopes come from central differences half a cell to either side, so k is 1 / cell. Example:
  // with cell 10, a drop of 0 at x - 5 and 2 at x + 5 gives a.z - b.z = -2 and a tangent z slope
  // of -0.2.
  const float h = sag.cell * 0.5f;
  const float k = 1.0f / (2.0f * h);
  for (PropVertex& vertex : model->vertices) {
    const Vec3 p = vertex.position;
    // Only world x and y are needed, since the grid ignores height.
    const float x = t[0] * p.x + t[1] * p.y + t[2] * p.z + t[3];
    const float y = t[4] * p.x + t[5] * p.y + t[6] * p.z + t[7];
    const Vec3 d = prop_sag_move(sag, x, y);
    const Vec3 a = prop_sag_move(sag, x + h, y);
    const Vec3 b = prop_sag_move(sag, x - h, y);
    const Vec3 c = prop_sag_move(sag, x, y + h);
    const Vec3 e = prop_sag_move(sag, x, y - h);
    // A vertex whose five samples are all zero keeps its position and normal; this includes every
    // vertex well off the grid.
    if (is_zero(d) && is_zero(a) && is_zero(b) && is_zero(c) && is_zero(e)) continue;

    // The world offset is a direction, so only the inverse 3x3 applies, with no translation.
    const Vec3 shift = mul(inv, d);
    vertex.position = Vec3{p.x + shift.x, p.y + shift.y, p.z + shift.z};

    // Tangents of the displaced surface along world x and y; their cross product is the surface
    // normal.
    const Vec3 tx = {1.0f + k * (a.x - b.x), k * (a.y - b.y), k * (a.z - b.z)};
    const Vec3 ty = {k * (c.x - e.x), 1.0f + k * (c.y - e.y), k * (c.z - e.z)};
    Vec3 n = vec3_cross(tx, ty);
    const float n_len = vec3_length(n);
    if (!(n_len > 1e-6f)) continue;
    n = Vec3{n.x / n_len, n.y / n_len, n.z / n_len};
    // A normal pointing almost straight down would make 1 + n.z near zero in the rotation below,
    // so the vertex keeps its old normal.
    if (n.z <= -0.999f) continue;

    // Into world space (inverse transpose), turned by the rotation taking up
    // onto the surface normal, and back (transpose).
    const Vec3 w = mul_transposed(inv, vertex.normal);
    // q is up crossed with n, so the next lines rotate w about q by the angle between up and n.
    const Vec3 q = {-n.y, n.x, 0.0f};
    const Vec3 qw = vec3_cross(q, w);
    const float s = vec3_dot(q, w) / (1.0f + n.z);
    const Vec3 turned = {n.z * w.x + qw.x + q.x * s, n.z * w.y + qw.y + q.y * s, n.z * w.z + qw.z + q.z * s};
    const Vec3 back = mul_transposed(m, turned);
    const float back_len = vec3_length(back);
    if (!(back_len > 1e-9f)) continue;
    vertex.normal = Vec3{back.x / back_len, back.y / back_len, back.z / back_len};
  }
}

}  // namespace qm
