// The map's solid brushes as flat-shaded triangles, and their draw on the
// frame: each face gets one colour from its normal, so walls, floors and
// slopes read apart without textures.
//
//   std::vector<BrushVertex> verts = brush_mesh_build(map);
//   BrushDraw draw;
//   if (!brush_draw_create(draw, renderer, verts, &err)) ...
//   each frame: brush_draw_frame(draw, renderer, width, height, camera_matrix, sky);
//   brush_draw_release(draw);
//
// Main thread only.
#pragma once

#include <SDL3/SDL_gpu.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "core/angles.h"
#include "core/vec3.h"
#include "sim/map_file.h"

namespace qm {

struct Renderer;

struct BrushVertex {
  float x, y, z;
  float r, g, b;
};

// The colour of a face whose outward normal is n: floors green-brown, walls
// grey, ceilings dark, each lit by a fixed sun.
std::array<float, 3> brush_face_color(Vec3 normal);

// Triangles of every face of the brushes of "worldspawn" and "func_wall"
// entities (what players stand on and run into), three vertices each; faces
// of tool and see-through textures are left out.
std::vector<BrushVertex> brush_mesh_build(const MapFile& map);

// Column-major view-projection for an eye at `eye` looking along `view`,
// horizontal field of view fov_x degrees, depth 0..1 from near to far.
std::array<float, 16> brush_camera_matrix(Vec3 eye, ViewAngles view, float fov_x, float aspect);

struct BrushDraw {
  SDL_GPUDevice* device = nullptr;  // not owned
  SDL_GPUGraphicsPipeline* pipeline = nullptr;
  SDL_GPUBuffer* vertices = nullptr;
  uint32_t vertex_count = 0;
};

// Makes the pipeline for the renderer's swapchain and uploads the vertices.
// False with one line in *err; whatever was made is released again.
bool brush_draw_create(BrushDraw& draw, Renderer& renderer, const std::vector<BrushVertex>& verts, std::string* err);
void brush_draw_release(BrushDraw& draw);

// One pass on the frame's swapchain texture: clears to the sky colour and
// depth, then draws the brushes. Nothing happens outside a begun frame.
void brush_draw_frame(BrushDraw& draw, Renderer& renderer, uint32_t width, uint32_t height,
                      const std::array<float, 16>& camera, const std::array<float, 3>& sky);

}  // namespace qm
