// The viewer of one frame and the two uniform blocks the world shaders read:
// the view-projection, and light, camera, sky, grade, snow, night tint, Hex
// circle, clock and lamps. The block layouts are a binary interface with the
// shader files and keep every offset.
//
//   CameraView view;  view.eye = eye;  view.pitch = 10;  view.yaw = 90;  view.aspect = 16.0f / 9.0f;
//   WorldVertexUniforms vu;  WorldFragmentUniforms fu;
//   world_uniforms(view, &vu, &fu);
//   std::array<float, 4> clear = sky_clear_color(fu);
#pragma once

#include <array>
#include <cstddef>

#include "core/vec3.h"
#include "render/night_look.h"

namespace qm {

struct CameraView {
  Vec3 eye;
  float pitch = 0.0f;  // degrees, positive looks down
  float yaw = 0.0f;
  float fov = 90.0f;  // horizontal, degrees, at a 4:3 aspect
  float aspect = 16.0f / 9.0f;
  float grade[4] = {1.0f, 1.0f, 1.0f, 1.0f};  // gamma, brightness, contrast, saturation
  bool night = false;
  NightLook night_look;
  const LampFrame* lamps = nullptr;  // the frame's lamp block; read only at night
  float flash[3] = {0.0f, 0.0f, 0.0f};  // added in full to the light, in half to the sky
  float hex_center_x = 0.0f;
  float hex_center_y = 0.0f;
  float hex_radius = 0.0f;  // 0: no Hex circle
  float clock = 0.0f;       // shader clock, seconds
};

// Column-major: m[column * 4 + row].
struct Mat4 {
  float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
};

// World to clip space, depth 0 at the near plane (4 units) and 1 at the far
// plane (16384).
struct WorldVertexUniforms {
  Mat4 view_projection;
};
static_assert(sizeof(WorldVertexUniforms) == 64, "vertex block");

struct WorldFragmentUniforms {
  float light_dir[3] = {-0.35f, 0.25f, -0.9f};  // where the sun's light goes, not normalised
  float pad0 = 0.0f;
  float camera[3] = {0.0f, 0.0f, 0.0f};
  float camera_w = 1.0f;
  float sky[3] = {0.53f, 0.68f, 0.84f};
  float sky_w = 1.0f;
  float grade[4] = {1.0f, 1.0f, 1.0f, 1.0f};
  float snow = 0.0f;  // 1 when the snow ground pictures are bound
  float pad1[3] = {0.0f, 0.0f, 0.0f};
  float tint[3] = {1.0f, 1.0f, 1.0f};  // light colour: the night tint plus the flash
  float night = 0.0f;                  // 1 at night
  float hex[4] = {0.0f, 0.0f, 0.0f, 0.0f};  // centre x, y, radius, clock
  LampFrame lamps;                          // all zero by day
};
static_assert(sizeof(WorldFragmentUniforms) == 2176, "fragment block");
static_assert(offsetof(WorldFragmentUniforms, camera) == 16 && offsetof(WorldFragmentUniforms, sky) == 32 &&
                  offsetof(WorldFragmentUniforms, grade) == 48 && offsetof(WorldFragmentUniforms, snow) == 64 &&
                  offsetof(WorldFragmentUniforms, tint) == 80 && offsetof(WorldFragmentUniforms, night) == 92 &&
                  offsetof(WorldFragmentUniforms, hex) == 96 && offsetof(WorldFragmentUniforms, lamps) == 112,
              "fragment block offsets");

constexpr float WORLD_NEAR = 4.0f;
constexpr float WORLD_FAR = 16384.0f;

// a x b of two column-major matrices.
Mat4 mat4_mul(const Mat4& a, const Mat4& b);

// The view's projection alone (for tests and culling).
Mat4 world_projection(float fov, float aspect);

void world_uniforms(const CameraView& view, WorldVertexUniforms* vertex_out, WorldFragmentUniforms* fragment_out);

// The colour the frame is cleared to: the block's sky, graded, alpha 1.
std::array<float, 4> sky_clear_color(const WorldFragmentUniforms& fragment);

}  // namespace qm
