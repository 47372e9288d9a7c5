// Everything needed to draw one map: the world pipelines and samplers, the
// world mesh on the GPU with its pass and weather ranges, the particle
// buffers and the winter snow ground. A running map holds one by value; the
// self-test and the benchmark make their own.
//
//   WorldRenderer world;
//   if (!world_renderer_init(world, renderer, resource_dir() + "shaders/", &err) ||
//       !world_renderer_upload(world, map, load_options, &err)) { ...; world_renderer_shutdown(world); }
//   each frame, after renderer_begin_frame:
//     world_renderer_draw(world, view, render_scale, options, sharpen);
//   offscreen: world_renderer_draw_offscreen(world, view, 320, 180, &pixels, options);
//   renderer_wait_idle(renderer);  world_renderer_shutdown(world);
//
// Main thread only. Offscreen draws wait on a fence; the on-screen frame never
// waits for the GPU.
#pragma once

#include <SDL3/SDL_gpu.h>

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/vec3.h"
#include "render/character_hands.h"
#include "render/character_model.h"
#include "render/frame_guard.h"
#include "render/lamp_grid.h"
#include "render/prop_instance.h"
#include "render/prop_load_options.h"
#include "render/prop_scene.h"
#include "render/renderer.h"
#include "render/world_camera.h"
#include "render/world_mesh.h"
#include "sim/map_file.h"

namespace qm {

// A grey-box player body, standing on its feet.
struct BodyDraw {
  Vec3 origin;         // feet
  float yaw = 0.0f;    // degrees
  uint8_t variant = 0; // 0 standing, 1 ducked
};

// A skinned model in its pose: one world transform per joint.
struct CharacterDraw {
  uint32_t index = 0;  // into the world renderer's characters or creatures
  const PropInstance* joints = nullptr;
  uint32_t joint_count = 0;
};

// A held-item model where the hand holds it.
struct HeldDraw {
  uint32_t index = 0;  // into the world renderer's held models
  PropInstance transform;
};

// What one frame draws besides the world. The spans are read during
// world_renderer_draw only.
struct PropOptions {
  bool props_on = true;
  float distance_scale = 1.0f;
  uint8_t weather_mask = 0xFF;  // 1 summer, 2 wind, 4 winter, 8 rain; 0 and 255 every weather
  uint8_t time_mask = 0xFF;     // 1 day, 2 night
  std::span<const BodyDraw> bodies;
  std::span<const CharacterDraw> character_draws;
  std::span<const CharacterDraw> creature_draws;
  // Consecutive draws of one index go up as one instanced draw (up to 32).
  std::span<const HeldDraw> held_draws;
  // The frame's particle vertices (the WorldVertex layout filled as particle
  // records: three per triangle), or null.
  const WorldVertex* particles = nullptr;
  uint32_t particle_count = 0;
  bool half_size_smoke = false;
};

// A skinned model loaded for the map: a character from the characters folder
// or a built-in creature.
struct WorldCharacter {
  std::string name;
  uint32_t model_row = 0;  // model index in the prop scene
  // Characters keep joints, clips, bounds and texture name only; creatures
  // keep their meshes too.
  CharacterModel model;
  HandFrame hands;  // left at "not found" for creatures
};

struct WorldHeldModel {
  std::string name;        // as asked for
  int32_t model_row = -1;  // model index in the prop scene, -1 when not loaded
  Vec3 bounds_min;         // of the model's first variant
  Vec3 bounds_max;
};

struct SdlGpuProps;

struct WorldRenderer {
  Renderer* renderer = nullptr;  // not owned; null until world_renderer_init
  SDL_GPUGraphicsPipeline* world_opaque = nullptr;
  SDL_GPUGraphicsPipeline* world_cutout = nullptr;
  SDL_GPUGraphicsPipeline* world_translucent = nullptr;
  SDL_GPUGraphicsPipeline* smoke_pipeline = nullptr;      // half-size smoke; null: smoke at full size
  SDL_GPUGraphicsPipeline* composite_pipeline = nullptr;  // lays the smoke target over the frame
  SDL_GPUSampler* depth_sampler = nullptr;
  SDL_GPUTexture* timing_target = nullptr;
  uint32_t timing_width = 0;
  uint32_t timing_height = 0;
  // Kept from one offscreen picture to the next of the same size: the
  // self-test draws hundreds in a row, and each new target and read-back
  // buffer is fresh driver memory.
  SDL_GPUTexture* offscreen_target = nullptr;
  SDL_GPUTransferBuffer* offscreen_download = nullptr;
  uint32_t offscreen_width = 0;
  uint32_t offscreen_height = 0;
  SDL_GPUSampler* smoke_sampler = nullptr;
  uint32_t msaa_samples = 1;  // of the world pipelines: 1, 2, 4 or 8
  SDL_GPUGraphicsPipeline* sharpen_pipeline = nullptr;
  SDL_GPUSampler* sharpen_sampler = nullptr;
  // The pipelines' colour format: the swapchain's with a window, else
  // R8G8B8A8_UNORM. Offscreen targets take it too.
  SDL_GPUTextureFormat color_format = SDL_GPU_TEXTUREFORMAT_INVALID;
  std::string weather_dir;                  // the snow pictures' folder
  SDL_GPUTexture* snow_fallback = nullptr;  // 1 x 1 white, bound while no snow is loaded
  SDL_GPUTexture* snow_trampled = nullptr;
  SDL_GPUTexture* snow_grass = nullptr;
  SDL_GPUSampler* snow_sampler = nullptr;
  SDL_GPUTransferBuffer* snow_upload = nullptr;  // released at the next frame
  std::vector<SDL_GPUTexture*> retired_textures;  // frames in flight may still sample them
  int32_t retire_frames = 0;
  bool snow_loaded = false;
  bool snow_tried = false;  // a failed load waits until winter leaves the mask
  SDL_GPUBuffer* world_vertices = nullptr;
  uint32_t world_vertex_count = 0;  // in world_vertices
  SDL_GPUBuffer* particle_buffer = nullptr;
  SDL_GPUTransferBuffer* particle_upload = nullptr;
  uint32_t particle_capacity = 0;  // grows, never shrinks, at least 6144 once made
  uint32_t opaque_count = 0;
  uint32_t cutout_count = 0;
  uint32_t translucent_count = 0;
  std::array<std::array<WorldRange, WEATHER_BUCKETS>, WORLD_PASSES> ranges{};
  PropScene props;
  uint32_t particle_count = 0;  // this frame's
  int32_t body_row = -1;        // the grey-box body's model in props, -1 when none
  std::vector<WorldCharacter> characters;  // in the characters index's order
  std::vector<WorldCharacter> creatures;   // by CreatureSpecies
  std::vector<WorldHeldModel> held_models; // one per name asked for, in that order
  SdlGpuProps* gpu_props = nullptr;        // null when the prop pipelines failed
  FrameGuard guard;                        // draws left out before the submit
  // Tests only: every lamp offered to every pixel (lamp_grid_whole), the look
  // the frame's lamp grid must keep.
  bool lamp_grid_whole = false;
  CameraView last_view;                    // of the last on-screen frame
};

// Pipelines, samplers and the snow stand-in on the renderer's device.
// shader_dir ends with a separator. False with one line in *err; what was
// made stays for world_renderer_shutdown.
bool world_renderer_init(WorldRenderer& world, Renderer& renderer, const std::string& shader_dir, std::string* err);

// Builds the map's world mesh and uploads it. Called once after init.
bool world_renderer_upload(WorldRenderer& world, const MapFile& map, const PropLoadOptions& options,
                           std::string* err);

// Index in world.characters of the first character named exactly `name`, -1 when none.
int32_t world_renderer_find_character(const WorldRenderer& world, const std::string& name);

// Whether a creature draw can show: every species' model with its rig, its
// skinned mesh in the prop scene and on the GPU, and the pipeline that draws
// skinned models. False after a failed upload or a missing skin shader.
bool world_renderer_creatures_drawable(const WorldRenderer& world);

// Releases everything and resets to the defaults. Wait for the GPU first.
void world_renderer_shutdown(WorldRenderer& world);

// Draws into the renderer's begun frame: at render_scale 1 straight into the
// swapchain texture, otherwise through a scaled target that is sharpened
// (sharpen above 0, at most 1) or blitted onto it.
void world_renderer_draw(WorldRenderer& world, const CameraView& view, float render_scale, const PropOptions& options,
                         float sharpen);

// One view into a fresh texture; *pixels gets width x height RGBA bytes, top
// row first. False after a QM-REN-16 line.
bool world_renderer_draw_offscreen(WorldRenderer& world, const CameraView& view, uint32_t width, uint32_t height,
                                   std::vector<uint8_t>* pixels, const PropOptions& options);

// One view into the kept timing target; *milliseconds is the GPU time from
// submission to completion.
bool world_renderer_time_offscreen(WorldRenderer& world, const CameraView& view, uint32_t width, uint32_t height,
                                   const PropOptions& options, double* milliseconds);

// What the last frame drew, one line each: the camera, the world, every
// prop and skinned draw with its ranges, the particles, the guards' counts.
// For a frame that doesn't finish on the GPU.
void world_renderer_describe(const WorldRenderer& world, void (*line)(const char* text));

// Which weather buckets a frame draws: bucket 0 always, the others when their
// bit is in the mask (every bucket for 0 and 255).
bool world_bucket_drawn(int bucket, uint8_t weather_mask);

// The 32-byte block of the sharpening pass.
std::array<float, 8> sharpen_block(uint32_t scene_width, uint32_t scene_height, uint32_t target_width,
                                   uint32_t target_height, float amount);

}  // namespace qm
