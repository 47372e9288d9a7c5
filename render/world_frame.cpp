// The frame of the world renderer: targets, particle upload, snow ground, the
// main pass (opaque, cutout, translucent world, particles), half-size smoke
// and the finish onto the swapchain.
#include <SDL3/SDL_error.h>
#include <SDL3/SDL_timer.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>

#include "render/gpu_context.h"
#include "render/gpu_props.h"
#include "render/prop_cull.h"
#include "render/render_log.h"
#include "render/snow_ground.h"
#include "render/world_renderer.h"

namespace qm {

namespace {

// A new particle buffer is never smaller than this many vertices, so counts up to it share one
// buffer.
constexpr uint32_t PARTICLE_CAPACITY_MIN = 6144;
// Each mip level's start in the snow staging buffer is rounded up to a multiple of this many
// bytes.
constexpr uint32_t SNOW_LEVEL_ALIGN = 512;
// Released snow textures are freed on the third snow_frame call after their release.
constexpr int RETIRE_FRAMES = 3;
// Longest run of one held model put into a single instanced draw; longer runs are split.
constexpr uint32_t HELD_RUN_MAX = 32;

struct Targets {
  SDL_GPUTexture* color = nullptr;  // what the frame ends in
  uint32_t width = 0;
  uint32_t height = 0;
  SDL_GPUTexture* depth = nullptr;
  SDL_GPUTexture* smoke = nullptr;  // half-size smoke, or null
  SDL_GPUTexture* msaa = nullptr;   // multisampled colour resolved into `color`, or null
};

// Masks 0 and 0xFF both mean every weather to world_bucket_drawn and never load snow; otherwise
// the bit valued 4, the one bucket 3 reads, decides.
bool snow_wanted(uint8_t mask) { return mask != 0 && mask != 0xFF && (mask & 4) != 0; }

// One sampled RGBA8 texture with a level per image level offset, at least one.
SDL_GPUTexture* level_texture(SDL_GPUDevice* device, const PropImage& image) {
  SDL_GPUTextureCreateInfo info = {};
  info.type = SDL_GPU_TEXTURETYPE_2D;
  info.format = SDL_GPU_TEXTUREFORMAT_R8G8B8A8_UNORM;
  info.usage = SDL_GPU_TEXTUREUSAGE_SAMPLER;
  info.width = image.width;
  info.height = image.height;
  info.layer_count_or_depth = 1;
  info.num_levels = static_cast<uint32_t>(std::max<size_t>(image.levels.size(), 1));
  return SDL_CreateGPUTexture(device, &info);
}

// Loads the snow pictures onto the GPU inside this frame's command buffer.
bool snow_upload(WorldRenderer& w, SDL_GPUDevice* device, SDL_GPUCommandBuffer* cmd, std::string* err) {
  SnowImages images;
  // The pictures are read from disk inside the frame; a missing file fails here with the QM-WX-02
  // reason from snow_images_load.
  if (!snow_images_load(w.weather_dir, &images, err)) return false;
  w.snow_trampled = level_texture(device, images.trampled);
  // Grass is made only when trampled was, so a failure leaves at most one texture to release.
  w.snow_grass = w.snow_trampled ? level_texture(device, images.grass) : nullptr;
  std::vector<uint8_t> staging;
  std::vector<Level> levels;
  bool ok = w.snow_trampled && w.snow_grass;
  for (int i = 0; ok && i < 2; ++i) {
    const PropImage& image = i == 0 ? images.trampled : images.grass;
    SDL_GPUTexture* texture = i == 0 ? w.snow_trampled : w.snow_grass;
    for (uint32_t k = 0; k < image.levels.size(); ++k) {
      const uint32_t lw = std::max(image.width >> k, 1u);
      const uint32_t lh = std::max(image.height >> k, 1u);
      // Example: trampled level 0 is 1024 × 1024 × 4 = 4194304 bytes at offset 0; level 1 starts
      // at 4194304, already a multiple of 512, and the tiny last levels each start on a fresh
      // 512-byte boundary.
      const size_t offset = (staging.size() + SNOW_LEVEL_ALIGN - 1) / SNOW_LEVEL_ALIGN * SNOW_LEVEL_ALIGN;
      const size_t bytes = static_cast<size_t>(lw) * lh * 4;
      staging.resize(offset + bytes, 0);
      std::memcpy(staging.data() + offset, image.pixels.data() + image.levels[k], bytes);
      levels.push_back(Level{texture, k, static_cast<uint32_t>(offset), lw, lh});
    }
  }
  if (ok) {
    SDL_GPUTransferBufferCreateInfo info = {};
    info.usage = SDL_GPU_TRANSFERBUFFERUSAGE_UPLOAD;
    info.size = static_cast<uint32_t>(staging.size());
    w.snow_upload = SDL_CreateGPUTransferBuffer(device, &info);
    void* mapped = w.snow_upload ? SDL_MapGPUTransferBuffer(device, w.snow_upload, false) : nullptr;
    ok = mapped != nullptr;
    if (ok) {
      std::memcpy(mapped, staging.data(), staging.size());
      SDL_UnmapGPUTransferBuffer(device, w.snow_upload);
      SDL_GPUCopyPass* copy = SDL_BeginGPUCopyPass(cmd);
      // Recorded into the frame's own command buffer, so the textures are filled before any draw
      // recorded after it.
      gpu_upload_levels(copy, w.snow_upload, levels);
      SDL_EndGPUCopyPass(copy);
    }
  }
  // Any failure releases everything made so far and nulls the fields, leaving no snow textures; on
  // success the transfer buffer is kept until the next snow_frame or offscreen draw releases it.
  if (!ok) {
    if (w.snow_upload) SDL_ReleaseGPUTransferBuffer(device, w.snow_upload);
    w.snow_upload = nullptr;
    if (w.snow_trampled) SDL_ReleaseGPUTexture(device, w.snow_trampled);
    if (w.snow_grass) SDL_ReleaseGPUTexture(device, w.snow_grass);
    w.snow_trampled = nullptr;
    w.snow_grass = nullptr;
    // err is empty here only when both files loaded but a GPU step failed.
    if (err->empty()) *err = "QM-WX-02 snow textures didn't reach the GPU; the ground stays its summer colour";
  }
  return ok;
}

// Snow state for this frame; the snow amount for the fragment block.
float snow_frame(WorldRenderer& w, SDL_GPUDevice* device, SDL_GPUCommandBuffer* cmd, uint8_t mask) {
  // The upload buffer of the last load goes on the following call; the copy that read it went with
  // an earlier command buffer.
  if (w.snow_upload) SDL_ReleaseGPUTransferBuffer(device, w.snow_upload);
  w.snow_upload = nullptr;
  // Counts down once per call; at zero every retired texture is released and the list emptied.
  if (w.retire_frames > 0) {
    if (--w.retire_frames == 0) {
      for (SDL_GPUTexture* t : w.retired_textures) SDL_ReleaseGPUTexture(device, t);
      w.retired_textures.clear();
    }
  }
  // Leaving snow clears snow_tried so a later snowy round tries again, and loaded textures move to
  // the retire list instead of being released at once.
  if (!snow_wanted(mask)) {
    w.snow_tried = false;
    if (w.snow_loaded) {
      w.retired_textures.push_back(w.snow_trampled);
      w.retired_textures.push_back(w.snow_grass);
      w.snow_trampled = nullptr;
      w.snow_grass = nullptr;
      w.snow_loaded = false;
      w.retire_frames = RETIRE_FRAMES;
      render_log("snow ground released");
    }
    return 0.0f;
  }
  if (w.snow_loaded) return 1.0f;
  // One load attempt per snowy stretch: after a failure this keeps returning 0 until snow stops
  // being wanted.
  if (w.snow_tried) return 0.0f;
  w.snow_tried = true;
  std::string err;
  if (!snow_upload(w, device, cmd, &err)) {
    render_log("%s", err.c_str());
    return 0.0f;
  }
  w.snow_loaded = true;
  render_log("snow ground loaded for this round");
  return 1.0f;
}

// Copies the frame's particles into the cycled buffer; false when none go up.
bool particle_upload(WorldRenderer& w, SDL_GPUDevice* device, SDL_GPUCommandBuffer* cmd, const PropOptions& o) {
  if (w.particle_count == 0) return false;
  if (w.particle_capacity < w.particle_count) {
    if (w.particle_buffer) SDL_ReleaseGPUBuffer(device, w.particle_buffer);
    if (w.particle_upload) SDL_ReleaseGPUTransferBuffer(device, w.particle_upload);
    w.particle_buffer = nullptr;
    w.particle_upload = nullptr;
    // Capacity only grows here, to the larger of the count and the minimum.
    w.particle_capacity = std::max(w.particle_count, PARTICLE_CAPACITY_MIN);
    // SDL takes 32-bit byte sizes: a count past them must fail, not wrap.
    const uint64_t bytes = static_cast<uint64_t>(w.particle_capacity) * sizeof(WorldVertex);
    if (bytes <= std::numeric_limits<uint32_t>::max()) {
      SDL_GPUBufferCreateInfo binfo = {};
      binfo.usage = SDL_GPU_BUFFERUSAGE_VERTEX;
      binfo.size = static_cast<uint32_t>(bytes);
      w.particle_buffer = SDL_CreateGPUBuffer(device, &binfo);
      SDL_GPUTransferBufferCreateInfo tinfo = {};
      tinfo.usage = SDL_GPU_TRANSFERBUFFERUSAGE_UPLOAD;
      tinfo.size = binfo.size;
      if (w.particle_buffer) w.particle_upload = SDL_CreateGPUTransferBuffer(device, &tinfo);
    } else {
      SDL_SetError("%llu bytes are past the 32-bit buffer size", static_cast<unsigned long long>(bytes));
    }
    // On failure both handles are cleared and capacity goes to 0, so the next frame with particles
    // tries to create them again.
    if (!w.particle_buffer || !w.particle_upload) {
      render_log("QM-REN-58 particle buffer (%u vertices) not created: %s", w.particle_capacity, SDL_GetError());
      if (w.particle_buffer) SDL_ReleaseGPUBuffer(device, w.particle_buffer);
      w.particle_buffer = nullptr;
      w.particle_upload = nullptr;
      w.particle_capacity = 0;
      return false;
    }
  }
  // Fits in 32 bits: count ≤ capacity, and capacity × vertex size passed the check when the buffer
  // was made.
  const uint32_t bytes = w.particle_count * static_cast<uint32_t>(sizeof(WorldVertex));
  // Mapped with cycling, and uploaded with cycling below, so data an earlier submitted frame still
  // reads is not overwritten.
  void* mapped = SDL_MapGPUTransferBuffer(device, w.particle_upload, true);
  if (!mapped) return false;
  std::memcpy(mapped, o.particles, bytes);
  SDL_UnmapGPUTransferBuffer(device, w.particle_upload);
  SDL_GPUCopyPass* copy = SDL_BeginGPUCopyPass(cmd);
  SDL_GPUTransferBufferLocation src = {};
  src.transfer_buffer = w.particle_upload;
  SDL_GPUBufferRegion dst = {};
  dst.buffer = w.particle_buffer;
  dst.size = bytes;
  SDL_UploadToGPUBuffer(copy, &src, &dst, true);
  SDL_EndGPUCopyPass(copy);
  return true;
}

void draw_ranges(WorldRenderer& w, SDL_GPURenderPass* pass, int which, SDL_GPUGraphicsPipeline* pipeline,
                 uint8_t mask) {
  // The pipeline is bound just before the first draw, so a pass with nothing drawable binds
  // nothing.
  bool bound = false;
  for (int bucket = 0; bucket < WEATHER_BUCKETS; ++bucket) {
    const WorldRange& r = w.ranges[which][bucket];
    if (r.count == 0 || !world_bucket_drawn(bucket, mask)) continue;
    // A range past the world's vertex count is counted by the guard and skipped, not drawn.
    if (!guard_range_ok(r.first, r.count, w.world_vertex_count)) {
      char detail[96];
      std::snprintf(detail, sizeof detail, "pass %d bucket %d: vertices %u + %u of %u", which, bucket, r.first, r.count,
                    w.world_vertex_count);
      frame_guard_refuse(w.guard, GUARD_WORLD_RANGE, detail);
      continue;
    }
    if (!bound) {
      SDL_BindGPUGraphicsPipeline(pass, pipeline);
      bound = true;
    }
    SDL_DrawGPUPrimitives(pass, r.count, 1, r.first, 0);
  }
}

void bind_world(const WorldRenderer& w, SDL_GPURenderPass* pass) {
  if (!w.world_vertices) return;
  SDL_GPUBufferBinding vb = {w.world_vertices, 0};
  SDL_BindGPUVertexBuffers(pass, 0, &vb, 1);
  // Without loaded snow the fallback texture fills both sampler slots, so slots 0 and 1 are still
  // bound when it and the sampler exist.
  SDL_GPUTexture* a = w.snow_loaded ? w.snow_trampled : w.snow_fallback;
  SDL_GPUTexture* b = w.snow_loaded ? w.snow_grass : w.snow_fallback;
  if (a && b && w.snow_sampler) {
    SDL_GPUTextureSamplerBinding s[2] = {{a, w.snow_sampler}, {b, w.snow_sampler}};
    SDL_BindGPUFragmentSamplers(pass, 0, s, 2);
  }
}

// This frame's prop lists: the map's props in view, then bodies, characters,
// creatures and held items.
void prop_frame(WorldRenderer& w, const WorldVertexUniforms& vu, const CameraView& view, const PropOptions& o) {
  PropScene& scene = w.props;
  // With props off or no placements the culled lists are emptied, but the dynamic, skinned and
  // held entries below are still added.
  if (!o.props_on || scene.placements.empty()) {
    prop_scene_clear_frame(&scene);
  } else {
    PropView pv;
    pv.eye = view.eye;
    std::memcpy(pv.view_proj, vu.view_projection.m, sizeof pv.view_proj);
    pv.distance_scale = o.distance_scale;
    // Like the world's buckets, a mask of 0 means every weather.
    pv.weather = o.weather_mask == 0 ? 0xFF : o.weather_mask;
    pv.time = o.time_mask;
    prop_scene_cull(&scene, pv);
  }
  // A negative body_row means no body model; each body is one instance at its origin and yaw with
  // scale 1.
  if (w.body_row >= 0) {
    for (const BodyDraw& b : o.bodies) {
      const PropInstance at = prop_instance(b.origin, 0.0f, b.yaw, 0.0f, 1.0f);
      prop_scene_add_dynamic(&scene, static_cast<uint32_t>(w.body_row), b.variant, &at, 1);
    }
  }
  for (const CharacterDraw& c : o.character_draws) {
    // Indexes past the loaded characters, and below the loaded creatures, are skipped.
    if (c.index < w.characters.size()) prop_scene_add_skinned(&scene, w.characters[c.index].model_row, c.joints, c.joint_count);
  }
  for (const CharacterDraw& c : o.creature_draws) {
    if (c.index < w.creatures.size()) prop_scene_add_skinned(&scene, w.creatures[c.index].model_row, c.joints, c.joint_count);
  }
  // Runs of one held model go up as one instanced draw; their transforms
  // are copied into a small batch, as the span holds them apart.
  PropInstance batch[HELD_RUN_MAX];
  const std::span<const HeldDraw> held = o.held_draws;
  // Example: held indexes 2, 2, 2, 5 give one draw of three instances of model 2 and one of model
  // 5; forty of one index give runs of 32 and 8.
  for (size_t i = 0; i < held.size();) {
    const uint32_t index = held[i].index;
    uint32_t run = 0;
    while (i + run < held.size() && run < HELD_RUN_MAX && held[i + run].index == index) {
      batch[run] = held[i + run].transform;
      ++run;
    }
    // A run with an unknown model or no model row draws nothing, but i still moves past it.
    if (index < w.held_models.size() && w.held_models[index].model_row >= 0) {
      prop_scene_add_dynamic(&scene, static_cast<uint32_t>(w.held_models[index].model_row), 0, batch, run);
    }
    i += run;
  }
  scene.particles = o.particles;
}

// The frame passes into t.color.
void sdl_gpu_draw(WorldRenderer& w, SDL_GPUCommandBuffer* cmd, const Targets& t, const CameraView& view,
                  const PropOptions& o) {
  SDL_GPUDevice* device = w.renderer->gpu.device;
  WorldVertexUniforms vu;
  WorldFragmentUniforms fu;
  world_uniforms(view, &vu, &fu);
  // Settled first, since snow_frame may record a copy pass, which SDL_GPU allows only outside a
  // render pass.
  fu.snow = snow_frame(w, device, cmd, o.weather_mask);
  // Sorted once a frame: each pixel then asks only the lamps of its cell.
  LampGrid grid;
  // lamp_grid_whole and lamp_grid_build both fill the grid from the frame's lamps and
  // view-projection; lamp_grid_whole selects which is used.
  if (w.lamp_grid_whole) {
    lamp_grid_whole(fu.lamps, vu.view_projection, &grid);
  } else {
    lamp_grid_build(fu.lamps, vu.view_projection, &grid);
  }
  if (!guard_uniforms_ok(vu, fu) || !guard_lamp_grid_ok(grid, fu.lamps)) {
    // Nothing of the world can be drawn with these: the frame is cleared.
    frame_guard_refuse(w.guard, GUARD_UNIFORMS, "the whole world");
    SDL_GPUColorTargetInfo color = {};
    color.texture = t.color;
    color.load_op = SDL_GPU_LOADOP_CLEAR;
    color.store_op = SDL_GPU_STOREOP_STORE;
    color.clear_color = SDL_FColor{0.0f, 0.0f, 0.0f, 1.0f};
    // Only an empty clearing pass is recorded; props and particles are not uploaded or drawn.
    if (SDL_GPURenderPass* pass = SDL_BeginGPURenderPass(cmd, &color, 1, nullptr)) SDL_EndGPURenderPass(pass);
    return;
  }
  prop_frame(w, vu, view, o);
  // A null particle pointer counts as no particles whatever the count says.
  w.particle_count = o.particles ? o.particle_count : 0;
  if (w.particle_count > 0 && !guard_particles_ok(o.particles, w.particle_count)) {
    char detail[48];
    std::snprintf(detail, sizeof detail, "%u vertices", w.particle_count);
    frame_guard_refuse(w.guard, GUARD_PARTICLES, detail);
    w.particle_count = 0;
  }
  // Prop and particle uploads are recorded before the render pass begins, as copy passes can't run
  // inside one.
  sdl_gpu_props_prepare(w.gpu_props, device, cmd, w.props);
  const bool particles = particle_upload(w, device, cmd, o);
  // Smoke needs both uploaded particles and a half-size target; otherwise particles draw straight
  // into the main pass.
  const bool smoke = particles && t.smoke;

  // Pushed before the pass so they hold for all its draws.
  SDL_PushGPUVertexUniformData(cmd, 0, &vu, sizeof vu);
  SDL_PushGPUFragmentUniformData(cmd, 0, &fu, sizeof fu);
  // Stays for every draw of the frame; the prop draws replace only slot 0.
  SDL_PushGPUFragmentUniformData(cmd, 1, &grid.view, sizeof grid.view);
  SDL_PushGPUFragmentUniformData(cmd, 2, &grid.columns, sizeof grid.columns);
  const std::array<float, 4> clear = sky_clear_color(fu);
  SDL_GPUColorTargetInfo color = {};
  color.clear_color = SDL_FColor{clear[0], clear[1], clear[2], clear[3]};
  color.load_op = SDL_GPU_LOADOP_CLEAR;
  // With multisampling the pass draws into t.msaa and resolves into t.color when it ends.
  if (t.msaa) {
    color.texture = t.msaa;
    color.store_op = SDL_GPU_STOREOP_RESOLVE;
    color.resolve_texture = t.color;
  } else {
    color.texture = t.color;
    color.store_op = SDL_GPU_STOREOP_STORE;
  }
  SDL_GPUDepthStencilTargetInfo depth = {};
  depth.texture = t.depth;
  depth.clear_depth = 1.0f;
  depth.load_op = SDL_GPU_LOADOP_CLEAR;
  // Depth is kept past the pass only when the smoke pass samples it afterwards.
  depth.store_op = smoke ? SDL_GPU_STOREOP_STORE : SDL_GPU_STOREOP_DONT_CARE;
  depth.stencil_load_op = SDL_GPU_LOADOP_DONT_CARE;
  depth.stencil_store_op = SDL_GPU_STOREOP_DONT_CARE;
  SDL_GPURenderPass* pass = SDL_BeginGPURenderPass(cmd, &color, 1, &depth);
  if (!pass) return;
  bind_world(w, pass);
  draw_ranges(w, pass, PASS_OPAQUE, w.world_opaque, o.weather_mask);
  draw_ranges(w, pass, PASS_CUTOUT, w.world_cutout, o.weather_mask);
  // Prop drawing binds its own buffers and samplers, so the world's are bound again before the
  // translucent ranges.
  if (w.props.draw_count > 0 || w.props.skin_draw_count > 0) {
    sdl_gpu_props_draw(w.gpu_props, cmd, pass, w.props, fu, &w.guard);
    bind_world(w, pass);
  }
  draw_ranges(w, pass, PASS_TRANSLUCENT, w.world_translucent, o.weather_mask);
  // Particles use the translucent pipeline and come after all world geometry in the same pass.
  if (particles && !smoke) {
    SDL_BindGPUGraphicsPipeline(pass, w.world_translucent);
    SDL_GPUBufferBinding pb = {w.particle_buffer, 0};
    SDL_BindGPUVertexBuffers(pass, 0, &pb, 1);
    SDL_DrawGPUPrimitives(pass, w.particle_count, 1, 0, 0);
  }
  SDL_EndGPURenderPass(pass);

  if (!smoke) return;
  // Pushed again for the smoke pass, as prop draws may have replaced fragment slot 0.
  SDL_PushGPUVertexUniformData(cmd, 0, &vu, sizeof vu);
  SDL_PushGPUFragmentUniformData(cmd, 0, &fu, sizeof fu);
  SDL_GPUColorTargetInfo smoke_target = {};
  smoke_target.texture = t.smoke;
  smoke_target.clear_color = SDL_FColor{0.0f, 0.0f, 0.0f, 1.0f};
  smoke_target.load_op = SDL_GPU_LOADOP_CLEAR;
  smoke_target.store_op = SDL_GPU_STOREOP_STORE;
  // Particles are drawn into the half-size target with the full-size depth bound as a sampled
  // texture.
  pass = SDL_BeginGPURenderPass(cmd, &smoke_target, 1, nullptr);
  if (!pass) return;
  SDL_BindGPUGraphicsPipeline(pass, w.smoke_pipeline);
  SDL_GPUBufferBinding pb = {w.particle_buffer, 0};
  SDL_BindGPUVertexBuffers(pass, 0, &pb, 1);
  SDL_GPUTextureSamplerBinding ds = {t.depth, w.depth_sampler};
  SDL_BindGPUFragmentSamplers(pass, 0, &ds, 1);
  SDL_DrawGPUPrimitives(pass, w.particle_count, 1, 0, 0);
  SDL_EndGPURenderPass(pass);

  // Loads the finished colour and draws three vertices with no vertex buffer through
  // composite_pipeline, sampling the smoke texture over it.
  SDL_GPUColorTargetInfo over = {};
  over.texture = t.color;
  over.load_op = SDL_GPU_LOADOP_LOAD;
  over.store_op = SDL_GPU_STOREOP_STORE;
  pass = SDL_BeginGPURenderPass(cmd, &over, 1, nullptr);
  if (!pass) return;
  SDL_BindGPUGraphicsPipeline(pass, w.composite_pipeline);
  SDL_GPUTextureSamplerBinding ss = {t.smoke, w.smoke_sampler};
  SDL_BindGPUFragmentSamplers(pass, 0, &ss, 1);
  SDL_DrawGPUPrimitives(pass, 3, 1, 0, 0);
  SDL_EndGPURenderPass(pass);
}

// Depth, smoke and multisampled targets for an offscreen draw; false when a
// needed one is missing.
bool offscreen_targets(WorldRenderer& w, const PropOptions& o, Targets* t) {
  GpuContext& gpu = w.renderer->gpu;
  const bool particles = o.particles && o.particle_count > 0;
  // Depth is asked to be sampleable only when there are particles; the half size rounds up, so
  // 1281 wide gives 641.
  if (o.half_size_smoke && w.smoke_pipeline) {
    t->depth = gpu_ensure_depth(gpu, t->width, t->height, particles, w.msaa_samples);
    if (particles && t->depth && gpu.depth_sampled) {
      t->smoke = gpu_ensure_smoke(gpu, (t->width + 1) / 2, (t->height + 1) / 2);
    }
  } else {
    t->depth = gpu_ensure_depth(gpu, t->width, t->height, false, w.msaa_samples);
  }
  if (w.msaa_samples > 1) t->msaa = gpu_ensure_msaa_color(gpu, t->width, t->height, w.color_format, w.msaa_samples);
  // Smoke is optional, but depth always, and the multisampled colour when samples exceed 1, must
  // exist.
  return t->depth && (w.msaa_samples <= 1 || t->msaa);
}

SDL_GPUTexture* color_texture(SDL_GPUDevice* device, SDL_GPUTextureFormat format, uint32_t width, uint32_t height) {
  SDL_GPUTextureCreateInfo info = {};
  info.type = SDL_GPU_TEXTURETYPE_2D;
  info.format = format;
  info.usage = SDL_GPU_TEXTUREUSAGE_COLOR_TARGET;
  info.width = width;
  info.height = height;
  info.layer_count_or_depth = 1;
  info.num_levels = 1;
  return SDL_CreateGPUTexture(device, &info);
}

void release_offscreen(WorldRenderer& w) {
  SDL_GPUDevice* device = w.renderer->gpu.device;
  if (w.offscreen_target) SDL_ReleaseGPUTexture(device, w.offscreen_target);
  if (w.offscreen_download) SDL_ReleaseGPUTransferBuffer(device, w.offscreen_download);
  w.offscreen_target = nullptr;
  w.offscreen_download = nullptr;
  w.offscreen_width = 0;
  w.offscreen_height = 0;
}

bool offscreen_allowed(const WorldRenderer& w) {
  // D3D11 and OpenGL backends are refused; offscreen timing is not done on them.
  return w.renderer && w.renderer->gpu.device && w.world_opaque && w.renderer->backend != RenderBackend::D3D11 &&
         w.renderer->backend != RenderBackend::OPENGL;
}

}  // namespace

bool world_bucket_drawn(int bucket, uint8_t weather_mask) {
  // Bucket 0 is always drawn and masks 0 and 0xFF mean every weather; bucket b otherwise needs bit
  // b − 1. Example: mask 5 draws buckets 0, 1 and 3.
  if (bucket == 0 || weather_mask == 0 || weather_mask == 0xFF) return true;
  return bucket < WEATHER_BUCKETS && (weather_mask & (1u << (bucket - 1))) != 0;
}

std::array<float, 8> sharpen_block(uint32_t scene_width, uint32_t scene_height, uint32_t target_width,
                                   uint32_t target_height, float amount) {
  // Eight floats: the scene's texel size, the amount capped at 1, a zero, the target's texel size
  // and two zeros; sizes of 0 count as 1. Example: a 1280 × 720 scene gives 1/1280 and 1/720.
  return {1.0f / static_cast<float>(std::max(scene_width, 1u)), 1.0f / static_cast<float>(std::max(scene_height, 1u)),
          std::min(amount, 1.0f), 0.0f, 1.0f / static_cast<float>(std::max(target_width, 1u)),
          1.0f / static_cast<float>(std::max(target_height, 1u)), 0.0f, 0.0f};
}

void world_renderer_draw(WorldRenderer& w, const CameraView& view, float render_scale, const PropOptions& o,
                         float sharpen) {
  if (!w.renderer || !w.world_opaque) return;
  Renderer& r = *w.renderer;
  // Draws only inside an open frame, with its command buffer and target set.
  if (!r.frame_cmd || !r.frame_target) return;
  GpuContext& gpu = r.gpu;
  Targets t;
  t.color = r.frame_target;
  t.width = r.frame_width;
  t.height = r.frame_height;
  const ScaledSize scaled = render_scaled_size(r.frame_width, r.frame_height, render_scale);
  // When scaling changes the size, the world draws into a scene texture and is brought to the
  // frame target afterwards; if that texture can't be made it draws at full size instead.
  if (scaled.changed) {
    if (SDL_GPUTexture* scene = gpu_ensure_scene(gpu, scaled.width, scaled.height)) {
      t.color = scene;
      t.width = scaled.width;
      t.height = scaled.height;
    }
  }
  const bool smoke_wanted = w.smoke_pipeline && o.half_size_smoke;
  t.depth = gpu_ensure_depth(gpu, t.width, t.height, smoke_wanted, w.msaa_samples);
  // Multisampled colour uses the swapchain format, matching the frame target it may resolve into.
  if (w.msaa_samples >= 2) t.msaa = gpu_ensure_msaa_color(gpu, t.width, t.height, gpu.swapchain_format, w.msaa_samples);
  // A missing depth or multisampled target skips the world for this frame.
  if (!t.depth || (w.msaa_samples >= 2 && !t.msaa)) return;
  if (smoke_wanted && gpu.depth_sampled && o.particles && o.particle_count > 0) {
    t.smoke = gpu_ensure_smoke(gpu, (t.width + 1) / 2, (t.height + 1) / 2);
  }
  // Kept for world_renderer_describe.
  w.last_view = view;
  sdl_gpu_draw(w, r.frame_cmd, t, view, o);
  // Drawn straight into the frame target, so there is nothing to copy.
  if (t.color == r.frame_target) return;

  if (sharpen > 0.0f && w.sharpen_pipeline) {
    const std::array<float, 8> block = sharpen_block(t.width, t.height, r.frame_width, r.frame_height, sharpen);
    // Pushed before the pass so the sharpen shader reads the block for its one draw.
    SDL_PushGPUFragmentUniformData(r.frame_cmd, 0, block.data(), sizeof(float) * 8);
    SDL_GPUColorTargetInfo target = {};
    target.texture = r.frame_target;
    target.load_op = SDL_GPU_LOADOP_DONT_CARE;
    target.store_op = SDL_GPU_STOREOP_STORE;
    // The target's old contents are not loaded.
    SDL_GPURenderPass* pass = SDL_BeginGPURenderPass(r.frame_cmd, &target, 1, nullptr);
    if (!pass) return;
    SDL_BindGPUGraphicsPipeline(pass, w.sharpen_pipeline);
    SDL_GPUTextureSamplerBinding s = {t.color, w.sharpen_sampler};
    SDL_BindGPUFragmentSamplers(pass, 0, &s, 1);
    SDL_DrawGPUPrimitives(pass, 3, 1, 0, 0);
    SDL_EndGPURenderPass(pass);
    return;
  }
  // Without sharpening, a linear-filtered blit scales the scene to the frame size.
  SDL_GPUBlitInfo blit = {};
  blit.source.texture = t.color;
  blit.source.w = t.width;
  blit.source.h = t.height;
  blit.destination.texture = r.frame_target;
  blit.destination.w = r.frame_width;
  blit.destination.h = r.frame_height;
  blit.load_op = SDL_GPU_LOADOP_DONT_CARE;
  blit.filter = SDL_GPU_FILTER_LINEAR;
  SDL_BlitGPUTexture(r.frame_cmd, &blit);
}

void world_renderer_describe(const WorldRenderer& w, void (*line)(const char* text)) {
  // One buffer reused for every line; snprintf cuts a longer line at 319 characters.
  char text[320];
  const CameraView& v = w.last_view;
  std::snprintf(text, sizeof text, "  camera: eye %.2f %.2f %.2f, pitch %.2f, yaw %.2f, fov %.1f, aspect %.3f, night %d",
                static_cast<double>(v.eye.x), static_cast<double>(v.eye.y), static_cast<double>(v.eye.z),
                static_cast<double>(v.pitch), static_cast<double>(v.yaw), static_cast<double>(v.fov),
                static_cast<double>(v.aspect), v.night ? 1 : 0);
  line(text);
  std::snprintf(text, sizeof text, "  world: %u vertices (%u opaque, %u cut-out, %u translucent)", w.world_vertex_count,
                w.opaque_count, w.cutout_count, w.translucent_count);
  line(text);
  const PropScene& p = w.props;
  const uint32_t uploaded = w.gpu_props ? w.gpu_props->instances_uploaded : 0;
  std::snprintf(text, sizeof text,
                "  props: %u draws, %u instances (%u uploaded, %zu kept), %u skinned draws, %u joints (%zu kept)",
                p.draw_count, p.instance_count, uploaded, p.instances.size(), p.skin_draw_count, p.joint_count,
                p.joints.size());
  line(text);
  // Each loop is bounded by both the count and the vector's size.
  for (uint32_t i = 0; i < p.draw_count && i < p.draws.size(); ++i) {
    const PropDraw& d = p.draws[i];
    std::snprintf(text, sizeof text, "  prop draw %u: model %u (%s), image %u, indices %u + %u, instances %u + %u", i,
                  d.model, d.model < p.names.size() ? p.names[d.model].c_str() : "?", d.image, d.first_index,
                  d.index_count, d.first_instance, d.instance_count);
    line(text);
  }
  for (uint32_t i = 0; i < p.skin_draw_count && i < p.skin_draws.size(); ++i) {
    const PropSkinDraw& d = p.skin_draws[i];
    std::snprintf(text, sizeof text, "  skinned draw %u: model %u (%s), image %u, indices %u + %u, joints from %u", i,
                  d.model, d.model < p.names.size() ? p.names[d.model].c_str() : "?", d.image, d.first_index,
                  d.index_count, d.first_joint);
    line(text);
  }
  std::snprintf(text, sizeof text, "  particles: %u vertices (buffer of %u)", w.particle_count, w.particle_capacity);
  line(text);
  const FrameGuard& g = w.guard;
  // All seven guard counters, in index order, since the renderer was made.
  std::snprintf(text, sizeof text, "  left out by the guards so far: %llu %llu %llu %llu %llu %llu %llu",
                static_cast<unsigned long long>(g.left_out[0]), static_cast<unsigned long long>(g.left_out[1]),
                static_cast<unsigned long long>(g.left_out[2]), static_cast<unsigned long long>(g.left_out[3]),
                static_cast<unsigned long long>(g.left_out[4]), static_cast<unsigned long long>(g.left_out[5]),
                static_cast<unsigned long long>(g.left_out[6]));
  line(text);
}

bool world_renderer_draw_offscreen(WorldRenderer& w, const CameraView& view, uint32_t width, uint32_t height,
                                   std::vector<uint8_t>* pixels, const PropOptions& o) {
  if (!w.renderer || !w.renderer->gpu.device || !w.world_opaque) {
    render_log("QM-REN-16 offscreen target %ux%u failed: %s", width, height, "no world renderer");
    return false;
  }
  SDL_GPUDevice* device = w.renderer->gpu.device;
  // Example: 4096 × 4096 × 4 = 67108864 bytes passes; 40000 × 30000 × 4 = 4.8e9 is past 2^32 − 1
  // and refused.
  const uint64_t bytes = static_cast<uint64_t>(width) * height * 4;
  if (bytes > std::numeric_limits<uint32_t>::max()) {
    render_log("QM-REN-16 offscreen target %ux%u failed: %s", width, height, "too large");
    return false;
  }
  // Target and download buffer are kept between calls and remade only when one is missing or the
  // size changes.
  if (!w.offscreen_target || !w.offscreen_download || w.offscreen_width != width || w.offscreen_height != height) {
    release_offscreen(w);
    w.offscreen_target = color_texture(device, w.color_format, width, height);
    if (w.offscreen_target) {
      SDL_GPUTransferBufferCreateInfo info = {};
      info.usage = SDL_GPU_TRANSFERBUFFERUSAGE_DOWNLOAD;
      info.size = static_cast<uint32_t>(bytes);
      w.offscreen_download = SDL_CreateGPUTransferBuffer(device, &info);
    }
    w.offscreen_width = width;
    w.offscreen_height = height;
  }
  Targets t;
  t.width = width;
  t.height = height;
  // A missing download buffer nulls the colour target so the check below fails with one log line.
  t.color = w.offscreen_download ? w.offscreen_target : nullptr;
  SDL_GPUTransferBuffer* download = w.offscreen_download;
  // A command buffer is acquired only when every target exists.
  SDL_GPUCommandBuffer* cmd = t.color && offscreen_targets(w, o, &t) ? SDL_AcquireGPUCommandBuffer(device) : nullptr;
  if (!cmd) {
    render_log("QM-REN-16 offscreen target %ux%u failed: %s", width, height, SDL_GetError());
    // Released on failure, so the next call makes both again.
    release_offscreen(w);
    return false;
  }
  // Uses its own command buffer, not the frame's, then copies the colour texture into the download
  // buffer.
  sdl_gpu_draw(w, cmd, t, view, o);
  SDL_GPUCopyPass* copy = SDL_BeginGPUCopyPass(cmd);
  SDL_GPUTextureRegion src = {};
  src.texture = t.color;
  src.w = width;
  src.h = height;
  src.d = 1;
  SDL_GPUTextureTransferInfo dst = {};
  dst.transfer_buffer = download;
  dst.pixels_per_row = width;
  dst.rows_per_layer = height;
  SDL_DownloadFromGPUTexture(copy, &src, &dst);
  SDL_EndGPUCopyPass(copy);
  SDL_GPUFence* fence = SDL_SubmitGPUCommandBufferAndAcquireFence(cmd);
  // Blocks until the GPU finishes, so the download is complete before it is mapped.
  bool ok = fence && SDL_WaitForGPUFences(device, true, &fence, 1);
  if (fence) SDL_ReleaseGPUFence(device, fence);
  // The GPU is done with the snow upload, so it goes now instead of on the next frame.
  if (w.snow_upload) {
    SDL_ReleaseGPUTransferBuffer(device, w.snow_upload);
    w.snow_upload = nullptr;
  }
  const void* mapped = ok ? SDL_MapGPUTransferBuffer(device, download, false) : nullptr;
  if (mapped) {
    // Copies width × height × 4 bytes; rows are packed, as pixels_per_row equals width.
    pixels->assign(static_cast<const uint8_t*>(mapped), static_cast<const uint8_t*>(mapped) + bytes);
    SDL_UnmapGPUTransferBuffer(device, download);
    // The pipelines' format may be the swapchain's blue-first one; pixels
    // come back as R, G, B, A whatever it is.
    if (w.color_format == SDL_GPU_TEXTUREFORMAT_B8G8R8A8_UNORM ||
        w.color_format == SDL_GPU_TEXTUREFORMAT_B8G8R8A8_UNORM_SRGB) {
      // Swaps the first and third byte of each pixel.
      for (size_t i = 0; i + 3 < pixels->size(); i += 4) std::swap((*pixels)[i], (*pixels)[i + 2]);
    }
  } else {
    render_log("QM-REN-16 offscreen target %ux%u failed: %s", width, height, SDL_GetError());
    release_offscreen(w);
  }
  return mapped != nullptr;
}

bool world_renderer_time_offscreen(WorldRenderer& w, const CameraView& view, uint32_t width, uint32_t height,
                                   const PropOptions& o, double* milliseconds) {
  // Refused on D3D11 and OpenGL, and without a device or world pipelines.
  if (!offscreen_allowed(w)) return false;
  SDL_GPUDevice* device = w.renderer->gpu.device;
  // Kept between calls and remade only on a size change.
  if (!w.timing_target || w.timing_width != width || w.timing_height != height) {
    if (w.timing_target) SDL_ReleaseGPUTexture(device, w.timing_target);
    w.timing_target = color_texture(device, w.color_format, width, height);
    w.timing_width = width;
    w.timing_height = height;
  }
  Targets t;
  t.color = w.timing_target;
  t.width = width;
  t.height = height;
  SDL_GPUCommandBuffer* cmd = t.color && offscreen_targets(w, o, &t) ? SDL_AcquireGPUCommandBuffer(device) : nullptr;
  if (!cmd) {
    render_log("QM-REN-16 offscreen target %ux%u failed: %s", width, height, SDL_GetError());
    return false;
  }
  sdl_gpu_draw(w, cmd, t, view, o);
  // Only submission to fence signal is timed; recording the draw happened before start.
  const uint64_t start = SDL_GetTicksNS();
  SDL_GPUFence* fence = SDL_SubmitGPUCommandBufferAndAcquireFence(cmd);
  const bool ok = fence && SDL_WaitForGPUFences(device, true, &fence, 1);
  const uint64_t end = SDL_GetTicksNS();
  if (fence) SDL_ReleaseGPUFence(device, fence);
  // Example: start 1000000 ns and end 3500000 ns give 2.5 ms.
  if (ok && milliseconds) *milliseconds = static_cast<double>(end - start) / 1e6;
  return ok;
}

}  // namespace qm
