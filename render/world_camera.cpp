/*
 * Builds the world shaders' two uniform blocks from one CameraView. The vertex block is a
 * perspective projection, horizontal at 4:3, times a view matrix made from the camera's angles and
 * eye. The fragment block starts from its defaults and takes the camera position, night-aware sky,
 * grade, night tint with the flash, the Hex circle, the clock and, at night, the lamps.
 * sky_clear_color reads the finished fragment block, so world_uniforms must run before it.
 */
#include "render/world_camera.h"

#include <cmath>
#include <cstring>

#include "core/angles.h"

namespace qm {

namespace {

// The day sky handed to night_sky, which writes the block's sky from it and the night settings.
constexpr float DAY_SKY[3] = {0.53f, 0.68f, 0.84f};

float dot3(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// Rows right, up and forward: view x runs right, y up, z forward.
Mat4 view_matrix(const CameraView& view) {
  Vec3 f;
  Vec3 r;
  Vec3 u;
  // Forward, right and up from pitch and yaw become the matrix rows; in column-major storage each
  // row runs across m[0], m[4], m[8].
  angle_vectors(ViewAngles{view.pitch, view.yaw}, &f, &r, &u);
  Mat4 m;
  m.m[0] = r.x;
  m.m[1] = u.x;
  m.m[2] = f.x;
  m.m[3] = 0.0f;
  m.m[4] = r.y;
  m.m[5] = u.y;
  m.m[6] = f.y;
  m.m[7] = 0.0f;
  m.m[8] = r.z;
  m.m[9] = u.z;
  m.m[10] = f.z;
  m.m[11] = 0.0f;
  // Each axis dotted with the eye and negated, so the eye lands on the view-space origin.
  m.m[12] = -dot3(r, view.eye);
  m.m[13] = -dot3(u, view.eye);
  m.m[14] = -dot3(f, view.eye);
  m.m[15] = 1.0f;
  return m;
}

}  // namespace

Mat4 mat4_mul(const Mat4& a, const Mat4& b) {
  Mat4 out;
  for (int col = 0; col < 4; ++col) {
    for (int row = 0; row < 4; ++row) {
      float sum = 0.0f;
      // out[row][col] is the sum over k of a[row][k] * b[k][col], with element [r][c] stored at
      // m[c * 4 + r].
      for (int k = 0; k < 4; ++k) sum += a.m[k * 4 + row] * b.m[col * 4 + k];
      out.m[col * 4 + row] = sum;
    }
  }
  return out;
}

Mat4 world_projection(float fov, float aspect) {
  // The field of view is horizontal at 4:3: its vertical scale is fixed and a
  // wider screen sees more to the sides.
  const float t = 1.0f / (std::tan(fov * 0.5f * (3.1415927f / 180.0f)) * 0.75f);
  Mat4 p;
  std::memset(p.m, 0, sizeof p.m);
  // Example: fov 90 gives tan 45° = 1 and t = 1 / 0.75 ≈ 1.333; at 4:3 the x scale is 1.0, at 16:9
  // it is 0.75, so the wider screen sees more.
  p.m[0] = t / aspect;
  p.m[5] = t;
  // With w = z from m[11], depth is F(z − N)/((F − N)z): z = 4 gives 0 and z = 16384 gives 1.
  p.m[10] = WORLD_FAR / (WORLD_FAR - WORLD_NEAR);
  p.m[11] = 1.0f;
  p.m[14] = -WORLD_NEAR * WORLD_FAR / (WORLD_FAR - WORLD_NEAR);
  return p;
}

void world_uniforms(const CameraView& view, WorldVertexUniforms* vertex_out, WorldFragmentUniforms* fragment_out) {
  if (vertex_out) vertex_out->view_projection = mat4_mul(world_projection(view.fov, view.aspect), view_matrix(view));
  if (!fragment_out) return;
  WorldFragmentUniforms& f = *fragment_out;
  // Reset first so light_dir, snow and the pads keep their declared values and the lamps stay zero
  // unless night with a lamp block.
  f = WorldFragmentUniforms{};
  f.camera[0] = view.eye.x;
  f.camera[1] = view.eye.y;
  f.camera[2] = view.eye.z;
  night_sky(view.night, view.night_look, DAY_SKY, f.sky);
  for (int i = 0; i < 3; ++i) f.sky[i] += view.flash[i] * 0.5f;
  for (int i = 0; i < 4; ++i) f.grade[i] = view.grade[i];
  float tint[4];
  night_uniform(view.night, view.night_look, tint);
  for (int i = 0; i < 3; ++i) f.tint[i] = tint[i] + view.flash[i];
  // night_uniform's fourth value is the night amount; its first three are the tint before the
  // flash.
  f.night = tint[3];
  f.hex[0] = view.hex_center_x;
  f.hex[1] = view.hex_center_y;
  f.hex[2] = view.hex_radius;
  f.hex[3] = view.clock;
  if (view.night && view.lamps) f.lamps = *view.lamps;
}

std::array<float, 4> sky_clear_color(const WorldFragmentUniforms& fragment) {
  float rgb[3] = {fragment.sky[0], fragment.sky[1], fragment.sky[2]};
  grade_color(fragment.grade, rgb);
  return {rgb[0], rgb[1], rgb[2], 1.0f};
}

}  // namespace qm
