// The prop scene on the GPU: the instanced static pipeline and the skinned
// one, every model's buffers and every image's texture uploaded in one copy
// pass when a map loads, and each frame's instance copy and draws.
//
//   SdlGpuProps* props = sdl_gpu_props_create(device, shader_dir, color, depth, &err, samples);
//   sdl_gpu_props_upload(props, device, scene, anisotropy, &err);
//   each frame, outside any render pass:  sdl_gpu_props_prepare(props, device, cmd, scene);
//   inside the main pass, after the world's opaque and cut-out ranges:
//     sdl_gpu_props_draw(props, cmd, pass, scene, fragment_block);
//   sdl_gpu_props_destroy(props, device);
//
// Main thread only. The world renderer pushes its view-projection to vertex
// slot 0 before the draws.
#pragma once

#include <SDL3/SDL_gpu.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "render/frame_guard.h"
#include "render/night_look.h"
#include "render/prop_scene.h"
#include "render/world_camera.h"

namespace qm {

struct SdlGpuProps {
  SDL_GPUGraphicsPipeline* pipeline = nullptr;
  SDL_GPUGraphicsPipeline* skin_pipeline = nullptr;  // null: characters fall back to the grey-box body
  SDL_GPUSampler* sampler = nullptr;
  std::vector<SDL_GPUBuffer*> vertex_buffers;  // one per model, in model order
  std::vector<SDL_GPUBuffer*> index_buffers;
  std::vector<SDL_GPUBuffer*> skin_buffers;  // null for a model without skin records
  std::vector<SDL_GPUTexture*> textures;     // one per scene image
  SDL_GPUBuffer* instance_buffer = nullptr;
  SDL_GPUTransferBuffer* instance_transfer = nullptr;
  uint32_t instance_capacity = 0;
  uint32_t instances_uploaded = 0;      // by the last prepare
  std::vector<uint32_t> index_counts;  // one per model: in its index buffer
  bool ready = false;  // prepare and draw do nothing until an upload completed
};

// Fragment slot 0 of the prop shaders: the world's fragment block without
// the snow amount, with the draw's material in its place.
struct PropFragmentUniforms {
  float light_dir[3] = {0.0f, 0.0f, 0.0f};
  float pad0 = 0.0f;
  float camera[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  float sky[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  float alpha_cutoff = 0.0f;  // 0: not alpha-tested
  float flag1 = 0.0f;         // 1: the material glows
  float pad1[2] = {0.0f, 0.0f};
  float grade[4] = {1.0f, 1.0f, 1.0f, 1.0f};
  float tint[3] = {1.0f, 1.0f, 1.0f};
  float night = 0.0f;
  float hex[4] = {0.0f, 0.0f, 0.0f, 0.0f};  // all zero for skinned models
  LampFrame lamps;
};
static_assert(sizeof(PropFragmentUniforms) == 2176, "prop fragment block");
static_assert(offsetof(PropFragmentUniforms, alpha_cutoff) == 48 && offsetof(PropFragmentUniforms, grade) == 64 &&
                  offsetof(PropFragmentUniforms, tint) == 80 && offsetof(PropFragmentUniforms, hex) == 96 &&
                  offsetof(PropFragmentUniforms, lamps) == 112,
              "prop fragment block offsets");

// The block of an instanced draw (its cut-off and flag), or of the skinned
// draws when draw is null (no material values, no Hex circle).
PropFragmentUniforms prop_fragment_uniforms(const WorldFragmentUniforms& world, const PropDraw* draw);

// The pipelines. Null with a QM-PROP-20 line in *err when the prop shaders
// or pipeline fail; a failed skin pipeline only logs QM-CHAR-20.
SdlGpuProps* sdl_gpu_props_create(SDL_GPUDevice* device, const std::string& shader_dir,
                                  SDL_GPUTextureFormat color_format, SDL_GPUTextureFormat depth_format,
                                  std::string* err, uint32_t samples);

// The anisotropy the prop sampler gets on this GPU: the wish, but 1 (off) on
// a software rasteriser, whose anisotropic filter can take minutes a frame.
float prop_anisotropy(const std::string& gpu_name, float wanted);

// Releases what was uploaded before, then uploads the scene's models and
// images, all or nothing. False after a QM-PROP-21 line in *err, with
// nothing left on the GPU. A scene without models uploads nothing.
bool sdl_gpu_props_upload(SdlGpuProps* props, SDL_GPUDevice* device, const PropScene& scene, float anisotropy,
                          std::string* err);

// Copies this frame's instances up, in a copy pass of its own. Outside any
// render pass.
void sdl_gpu_props_prepare(SdlGpuProps* props, SDL_GPUDevice* device, SDL_GPUCommandBuffer* cmd,
                           const PropScene& scene);

// Draws this frame's lists into the open pass and pushes the world's block
// back to fragment slot 0 for the passes after. A draw that reads past what
// was uploaded for it, or whose transforms or joints are not finite or far
// out, is left out through `guard`.
void sdl_gpu_props_draw(SdlGpuProps* props, SDL_GPUCommandBuffer* cmd, SDL_GPURenderPass* pass, const PropScene& scene,
                        const WorldFragmentUniforms& world, FrameGuard* guard);

// Releases everything (only memory when device is null: it is gone) and
// frees props.
void sdl_gpu_props_destroy(SdlGpuProps* props, SDL_GPUDevice* device);

// Appends bytes after zeros that bring the list's length to a multiple of
// align; returns where they start.
size_t staging_add(std::vector<uint8_t>* staging, const void* bytes, size_t size, size_t align);

}  // namespace qm
