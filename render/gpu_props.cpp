/*
 * Holds the GPU side of the prop scene in an SdlGpuProps: model buffers, textures, a sampler, an
 * instance buffer, and pipelines for instanced props and skinned characters. sdl_gpu_props_create
 * builds the pipelines. sdl_gpu_props_upload drops what was held, gathers every model and texture
 * into one staging copy and sends it in a single copy pass, marking the object ready only when all
 * of it worked. Each frame, sdl_gpu_props_prepare copies instance transforms before the render
 * pass, and sdl_gpu_props_draw binds and draws inside it, refusing draws that reach outside what
 * was uploaded.
 */
#include "render/gpu_props.h"

#include <SDL3/SDL_error.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>

#include "render/gpu_context.h"
#include "render/gpu_name.h"
#include "render/render_log.h"
#include "render/shader.h"

namespace qm {

namespace {

constexpr uint32_t INSTANCE_BYTES = sizeof(PropInstance);
constexpr size_t BUFFER_ALIGN = 16;
// Staging offsets for texture levels are rounded up to 512 bytes and buffer pieces to 16; upload
// reserves one such gap per piece.
constexpr size_t LEVEL_ALIGN = 512;
// The skinned vertex uniform block holds PROP_SKIN_JOINTS joint matrices, each laid out as a
// PropInstance.
constexpr uint32_t JOINT_BLOCK_BYTES = PROP_SKIN_JOINTS * sizeof(PropInstance);

// One pending copy of `size` bytes from `offset` in the staging copy to the start of `buffer`.
struct BufferUpload {
  SDL_GPUBuffer* buffer;
  size_t offset;
  uint32_t size;
};

SDL_GPUGraphicsPipeline* prop_pipeline(SDL_GPUDevice* device, SDL_GPUShader* vs, SDL_GPUShader* fs, bool skinned,
                                       SDL_GPUTextureFormat color, SDL_GPUTextureFormat depth, uint32_t samples) {
  SDL_GPUVertexBufferDescription buffers[2] = {};
  buffers[0].slot = 0;
  buffers[0].pitch = sizeof(PropVertex);
  buffers[0].input_rate = SDL_GPU_VERTEXINPUTRATE_VERTEX;
  buffers[1].slot = 1;
  // Slot 1 advances per instance for static props and per vertex for skinned ones.
  buffers[1].pitch = skinned ? sizeof(PropSkinVertex) : INSTANCE_BYTES;
  buffers[1].input_rate = skinned ? SDL_GPU_VERTEXINPUTRATE_VERTEX : SDL_GPU_VERTEXINPUTRATE_INSTANCE;
  SDL_GPUVertexAttribute attributes[6] = {};
  const SDL_GPUVertexElementFormat model_formats[3] = {
      SDL_GPU_VERTEXELEMENTFORMAT_FLOAT3, SDL_GPU_VERTEXELEMENTFORMAT_FLOAT3, SDL_GPU_VERTEXELEMENTFORMAT_FLOAT2};
  const uint32_t model_offsets[3] = {0, 12, 24};
  // Slot 0 holds the model vertex: a float3 at byte 0, a float3 at 12 and a float2 at 24, at
  // locations 0..2.
  for (uint32_t i = 0; i < 3; ++i) attributes[i] = {i, 0, model_formats[i], model_offsets[i]};
  uint32_t count = 3;
  if (skinned) {
    // Locations 3 and 4 read four plain bytes and four normalised bytes from PropSkinVertex, at
    // offsets 0 and 4.
    attributes[count++] = {3, 1, SDL_GPU_VERTEXELEMENTFORMAT_UBYTE4, 0};
    attributes[count++] = {4, 1, SDL_GPU_VERTEXELEMENTFORMAT_UBYTE4_NORM, 4};
  } else {
    // Locations 3..5 read three float4 rows at offsets 0, 16 and 32 of each PropInstance, which is
    // 12 floats per instance.
    for (uint32_t r = 0; r < 3; ++r) attributes[count++] = {3 + r, 1, SDL_GPU_VERTEXELEMENTFORMAT_FLOAT4, 16 * r};
  }
  SDL_GPUColorTargetDescription target = {};
  target.format = color;
  SDL_GPUGraphicsPipelineCreateInfo info = {};
  info.vertex_shader = vs;
  info.fragment_shader = fs;
  info.vertex_input_state.vertex_buffer_descriptions = buffers;
  info.vertex_input_state.num_vertex_buffers = 2;
  info.vertex_input_state.vertex_attributes = attributes;
  info.vertex_input_state.num_vertex_attributes = count;
  info.primitive_type = SDL_GPU_PRIMITIVETYPE_TRIANGLELIST;
  info.rasterizer_state.fill_mode = SDL_GPU_FILLMODE_FILL;
  // Both faces are drawn and depth clipping is off. LESS_OR_EQUAL lets a fragment at exactly the
  // stored depth pass.
  info.rasterizer_state.cull_mode = SDL_GPU_CULLMODE_NONE;
  info.rasterizer_state.front_face = SDL_GPU_FRONTFACE_COUNTER_CLOCKWISE;
  info.rasterizer_state.enable_depth_clip = false;
  // Uses the same mapping as the render targets, so a given samples value gives matching counts in
  // the pipeline and the target.
  info.multisample_state.sample_count = gpu_sample_count(samples);
  info.depth_stencil_state.enable_depth_test = true;
  info.depth_stencil_state.enable_depth_write = true;
  info.depth_stencil_state.compare_op = SDL_GPU_COMPAREOP_LESS_OR_EQUAL;
  info.target_info.color_target_descriptions = &target;
  info.target_info.num_color_targets = 1;
  info.target_info.depth_stencil_format = depth;
  info.target_info.has_depth_stencil_target = true;
  return SDL_CreateGPUGraphicsPipeline(device, &info);
}

// Pipelines are kept, so upload can run again on the same object. Counters return to zero and
// ready to false, so prepare and draw do nothing until the next successful upload.
void release_resources(SdlGpuProps* p, SDL_GPUDevice* device) {
  for (SDL_GPUBuffer* b : p->vertex_buffers) {
    if (b) SDL_ReleaseGPUBuffer(device, b);
  }
  for (SDL_GPUBuffer* b : p->index_buffers) {
    if (b) SDL_ReleaseGPUBuffer(device, b);
  }
  for (SDL_GPUBuffer* b : p->skin_buffers) {
    if (b) SDL_ReleaseGPUBuffer(device, b);
  }
  for (SDL_GPUTexture* t : p->textures) {
    if (t) SDL_ReleaseGPUTexture(device, t);
  }
  if (p->sampler) SDL_ReleaseGPUSampler(device, p->sampler);
  if (p->instance_buffer) SDL_ReleaseGPUBuffer(device, p->instance_buffer);
  if (p->instance_transfer) SDL_ReleaseGPUTransferBuffer(device, p->instance_transfer);
  p->vertex_buffers.clear();
  p->index_buffers.clear();
  p->skin_buffers.clear();
  p->textures.clear();
  p->sampler = nullptr;
  p->instance_buffer = nullptr;
  p->instance_transfer = nullptr;
  p->instance_capacity = 0;
  p->instances_uploaded = 0;
  p->index_counts.clear();
  p->ready = false;
}

// A GPU buffer of `bytes`, or null (with SDL's error set) past SDL's 32-bit sizes.
SDL_GPUBuffer* buffer_make(SDL_GPUDevice* device, SDL_GPUBufferUsageFlags usage, uint64_t bytes) {
  if (bytes > std::numeric_limits<uint32_t>::max()) {
    SDL_SetError("%llu bytes are past the 32-bit buffer size", static_cast<unsigned long long>(bytes));
    return nullptr;
  }
  SDL_GPUBufferCreateInfo info = {};
  info.usage = usage;
  // Zero bytes still yield a 4-byte buffer. For example, a model with no indices gets a 4-byte
  // index buffer, and the upload pass skips its zero-size copy.
  info.size = static_cast<uint32_t>(std::max<uint64_t>(bytes, 4));
  return SDL_CreateGPUBuffer(device, &info);
}

// Pushes the fragment block of an instanced draw unless the last one pushed
// had the same material values.
void push_material(SDL_GPUCommandBuffer* cmd, PropFragmentUniforms* block, const PropDraw& draw, bool* pushed) {
  // Only alpha_cutoff and flag1 are compared. For example, draws with (0.5, 0), (0.5, 0) and (0,
  // 1) push twice, for the first and the third.
  if (*pushed && block->alpha_cutoff == draw.alpha_cutoff && block->flag1 == draw.flag1) return;
  block->alpha_cutoff = draw.alpha_cutoff;
  block->flag1 = draw.flag1;
  SDL_PushGPUFragmentUniformData(cmd, 0, block, sizeof *block);
  *pushed = true;
}

}  // namespace

// Rounds the current end up to `align` and appends there, zero-filling the gap. For example, 10
// staged bytes with align 16 put the next piece at 16, and that offset is returned as the copy's
// source.
size_t staging_add(std::vector<uint8_t>* staging, const void* bytes, size_t size, size_t align) {
  const size_t offset = (staging->size() + align - 1) / align * align;
  staging->resize(offset + size, 0);
  if (size > 0) std::memcpy(staging->data() + offset, bytes, size);
  return offset;
}

// Fills the fourth component of camera and sky from camera_w and sky_w. The skinned path passes a
// null draw, so alpha_cutoff, flag1 and hex are not set here.
PropFragmentUniforms prop_fragment_uniforms(const WorldFragmentUniforms& w, const PropDraw* draw) {
  PropFragmentUniforms b;
  std::memcpy(b.light_dir, w.light_dir, sizeof b.light_dir);
  b.pad0 = w.pad0;
  std::memcpy(b.camera, w.camera, sizeof w.camera);
  b.camera[3] = w.camera_w;
  std::memcpy(b.sky, w.sky, sizeof w.sky);
  b.sky[3] = w.sky_w;
  std::memcpy(b.grade, w.grade, sizeof b.grade);
  std::memcpy(b.tint, w.tint, sizeof b.tint);
  b.night = w.night;
  if (draw) {
    b.alpha_cutoff = draw->alpha_cutoff;
    b.flag1 = draw->flag1;
    std::memcpy(b.hex, w.hex, sizeof b.hex);
  }
  b.lamps = w.lamps;
  return b;
}

SdlGpuProps* sdl_gpu_props_create(SDL_GPUDevice* device, const std::string& shader_dir,
                                  SDL_GPUTextureFormat color_format, SDL_GPUTextureFormat depth_format,
                                  std::string* err, uint32_t samples) {
  ShaderResources vres;
  vres.uniform_buffers = 1;
  ShaderResources fres;
  fres.uniform_buffers = 3;  // the draw's block and the frame's two lamp grids
  fres.samplers = 1;
  SDL_GPUShader* vs = load_shader(device, shader_dir, "prop.vert", SDL_GPU_SHADERSTAGE_VERTEX, vres);
  SDL_GPUShader* fs = load_shader(device, shader_dir, "prop.frag", SDL_GPU_SHADERSTAGE_FRAGMENT, fres);
  // If either shader fails, creation ends: the one that loaded is released and null is returned.
  if (!vs || !fs) {
    if (vs) SDL_ReleaseGPUShader(device, vs);
    if (fs) SDL_ReleaseGPUShader(device, fs);
    if (err) *err = "QM-PROP-20 prop shaders failed to load (see the QM-REN-1x line in the log)";
    return nullptr;
  }
  SDL_GPUGraphicsPipeline* pipeline = prop_pipeline(device, vs, fs, false, color_format, depth_format, samples);
  // The vertex shader is no longer needed once the pipeline exists. The fragment shader is kept
  // until the skinned pipeline has been built from it too.
  SDL_ReleaseGPUShader(device, vs);
  if (!pipeline) {
    if (err) *err = std::string("QM-PROP-20 prop pipeline failed: ") + SDL_GetError();
    SDL_ReleaseGPUShader(device, fs);
    return nullptr;
  }
  SdlGpuProps* p = new SdlGpuProps;
  p->pipeline = pipeline;
  ShaderResources sres;
  sres.uniform_buffers = 2;
  // The skinned vertex shader gets two uniform blocks, and draw pushes the joints into slot 1.
  if (SDL_GPUShader* skin = load_shader(device, shader_dir, "skin.vert", SDL_GPU_SHADERSTAGE_VERTEX, sres)) {
    p->skin_pipeline = prop_pipeline(device, skin, fs, true, color_format, depth_format, samples);
    SDL_ReleaseGPUShader(device, skin);
  }
  // A missing skinned pipeline is not fatal. The object is still returned, and draw then skips
  // every skinned draw.
  if (!p->skin_pipeline) {
    render_log("QM-CHAR-20 character pipeline failed (%s): players are drawn as the grey-box body", SDL_GetError());
  }
  SDL_ReleaseGPUShader(device, fs);
  return p;
}

float prop_anisotropy(const std::string& gpu_name, float wanted) {
  // The software rasteriser's anisotropic filter walks every texel under
  // the pixel's footprint: where a texture's coordinates change fast across
  // the screen (a leaf edge on at the eye, a texture repeated many times) a
  // single pixel takes seconds, and a frame of them minutes. Without it the
  // same frame takes well under a second.
  if (gpu_name.find("llvmpipe") != std::string::npos) return 1.0f;
  return wanted;
}

bool sdl_gpu_props_upload(SdlGpuProps* p, SDL_GPUDevice* device, const PropScene& scene, float anisotropy,
                          std::string* err) {
  // Starts from nothing each time, so a second upload replaces the first. An empty scene returns
  // true but leaves ready false.
  release_resources(p, device);
  if (scene.models.empty()) return true;

  const SDL_GPUSamplerCreateInfo sinfo = gpu_repeat_sampler_info(prop_anisotropy(gpu_device_name(device), anisotropy));
  p->sampler = SDL_CreateGPUSampler(device, &sinfo);
  // ok carries the first failure forward; once it is false, each later stage is skipped, and SDL's
  // error names the cause.
  bool ok = p->sampler != nullptr;

  // Room for everything at once, alignment gaps included: grown piece by piece
  // the staging copy was reallocated and copied again a dozen times a start.
  size_t room = 0;
  // 3 * BUFFER_ALIGN covers the gaps before the vertex, index and skin pieces, and each level
  // allows one LEVEL_ALIGN gap.
  for (const PropModel& m : scene.models) {
    room += m.vertices.size() * sizeof(PropVertex) + m.indices.size() * sizeof(uint32_t) +
            m.skin.size() * sizeof(PropSkinVertex) + 3 * BUFFER_ALIGN;
  }
  for (const PropImage& image : scene.images) room += image.pixels.size() + image.levels.size() * LEVEL_ALIGN;
  std::vector<uint8_t> staging;
  staging.reserve(room);
  std::vector<BufferUpload> buffers;
  buffers.reserve(scene.models.size() * 3);
  std::vector<Level> levels;
  for (const PropModel& m : scene.models) {
    if (!ok) break;
    const uint64_t vertex_bytes = static_cast<uint64_t>(m.vertices.size()) * sizeof(PropVertex);
    const uint64_t index_bytes = static_cast<uint64_t>(m.indices.size()) * sizeof(uint32_t);
    SDL_GPUBuffer* vb = buffer_make(device, SDL_GPU_BUFFERUSAGE_VERTEX, vertex_bytes);
    // The index buffer is made only when the vertex buffer was, and the skin buffer only when both
    // were.
    SDL_GPUBuffer* ib = vb ? buffer_make(device, SDL_GPU_BUFFERUSAGE_INDEX, index_bytes) : nullptr;
    // All four lists receive an entry even when a buffer failed, so they stay the same length and
    // a model index picks the same slot in each.
    p->vertex_buffers.push_back(vb);
    p->index_buffers.push_back(ib);
    p->index_counts.push_back(ib ? static_cast<uint32_t>(m.indices.size()) : 0);
    SDL_GPUBuffer* sb = nullptr;
    if (ib && !m.skin.empty()) {
      sb = buffer_make(device, SDL_GPU_BUFFERUSAGE_VERTEX, static_cast<uint64_t>(m.skin.size()) * sizeof(PropSkinVertex));
      ok = sb != nullptr;
    }
    p->skin_buffers.push_back(sb);
    ok = ok && vb && ib;
    if (!ok) break;
    buffers.push_back({vb, staging_add(&staging, m.vertices.data(), vertex_bytes, BUFFER_ALIGN),
                       static_cast<uint32_t>(vertex_bytes)});
    buffers.push_back({ib, staging_add(&staging, m.indices.data(), index_bytes, BUFFER_ALIGN),
                       static_cast<uint32_t>(index_bytes)});
    if (sb) {
      const size_t skin_bytes = m.skin.size() * sizeof(PropSkinVertex);
      buffers.push_back({sb, staging_add(&staging, m.skin.data(), skin_bytes, BUFFER_ALIGN),
                         static_cast<uint32_t>(skin_bytes)});
    }
  }

  for (const PropImage& image : scene.images) {
    if (!ok) break;
    SDL_GPUTextureCreateInfo info = {};
    info.type = SDL_GPU_TEXTURETYPE_2D;
    info.format = SDL_GPU_TEXTUREFORMAT_R8G8B8A8_UNORM;
    info.usage = SDL_GPU_TEXTUREUSAGE_SAMPLER;
    info.width = image.width;
    info.height = image.height;
    info.layer_count_or_depth = 1;
    info.num_levels = static_cast<uint32_t>(image.levels.size());
    info.sample_count = SDL_GPU_SAMPLECOUNT_1;
    // An image without its levels (or cut short) would read past its pixels.
    bool whole = !image.levels.empty() && image.width > 0 && image.height > 0;
    for (uint32_t k = 0; whole && k < image.levels.size(); ++k) {
      // Level k is width>>k by height>>k texels, at least 1 each way, at 4 bytes a texel from
      // offset levels[k]. For example, a 256x64 image at level 7 needs 2x1x4 = 8 bytes.
      const uint64_t bytes =
          static_cast<uint64_t>(std::max(image.width >> k, 1u)) * std::max(image.height >> k, 1u) * 4;
      whole = image.levels[k] + bytes <= image.pixels.size();
    }
    // A refused image still puts a null entry in textures, keeping image indices aligned, and
    // stops the upload.
    SDL_GPUTexture* texture = whole ? SDL_CreateGPUTexture(device, &info) : nullptr;
    if (!whole) SDL_SetError("a texture has no pixels for its levels");
    p->textures.push_back(texture);
    ok = texture != nullptr;
    for (uint32_t k = 0; ok && k < image.levels.size(); ++k) {
      const uint32_t lw = std::max(image.width >> k, 1u);
      const uint32_t lh = std::max(image.height >> k, 1u);
      const size_t offset =
          staging_add(&staging, image.pixels.data() + image.levels[k], static_cast<size_t>(lw) * lh * 4, LEVEL_ALIGN);
      levels.push_back({texture, k, static_cast<uint32_t>(offset), lw, lh});
    }
  }

  // The instance buffer is sized once, to the list's length at upload; prepare never copies more
  // than this.
  p->instance_capacity = static_cast<uint32_t>(scene.instances.size());
  const uint64_t instance_bytes = static_cast<uint64_t>(p->instance_capacity) * INSTANCE_BYTES;
  if (ok) {
    p->instance_buffer = buffer_make(device, SDL_GPU_BUFFERUSAGE_VERTEX, instance_bytes);
    SDL_GPUTransferBufferCreateInfo tinfo = {};
    tinfo.usage = SDL_GPU_TRANSFERBUFFERUSAGE_UPLOAD;
    tinfo.size = static_cast<uint32_t>(std::max<uint64_t>(instance_bytes, 4));
    // The transfer buffer is made only when the GPU buffer exists, and its absence marks the
    // failure.
    if (p->instance_buffer) p->instance_transfer = SDL_CreateGPUTransferBuffer(device, &tinfo);
    ok = p->instance_transfer != nullptr;
  }
  // SDL takes 32-bit offsets into the staging buffer: more must fail, not wrap.
  if (ok && staging.size() > std::numeric_limits<uint32_t>::max()) {
    SDL_SetError("%zu bytes of models and textures are past the 32-bit buffer size", staging.size());
    ok = false;
  }

  SDL_GPUTransferBuffer* transfer = nullptr;
  if (ok) {
    SDL_GPUTransferBufferCreateInfo tinfo = {};
    tinfo.usage = SDL_GPU_TRANSFERBUFFERUSAGE_UPLOAD;
    tinfo.size = static_cast<uint32_t>(std::max<size_t>(staging.size(), 4));
    transfer = SDL_CreateGPUTransferBuffer(device, &tinfo);
    // The whole staging copy goes into one transfer buffer, mapped once; the copy pass then reads
    // each piece at its recorded offset.
    void* mapped = transfer ? SDL_MapGPUTransferBuffer(device, transfer, false) : nullptr;
    ok = mapped != nullptr;
    if (ok) {
      std::memcpy(mapped, staging.data(), staging.size());
      SDL_UnmapGPUTransferBuffer(device, transfer);
    }
  }
  if (ok) {
    SDL_GPUCommandBuffer* cmd = SDL_AcquireGPUCommandBuffer(device);
    ok = cmd != nullptr;
    if (ok) {
      SDL_GPUCopyPass* copy = SDL_BeginGPUCopyPass(cmd);
      for (const BufferUpload& u : buffers) {
        if (u.size == 0) continue;
        SDL_GPUTransferBufferLocation src = {transfer, static_cast<uint32_t>(u.offset)};
        SDL_GPUBufferRegion dst = {u.buffer, 0, u.size};
        SDL_UploadToGPUBuffer(copy, &src, &dst, false);
      }
      gpu_upload_levels(copy, transfer, levels);
      SDL_EndGPUCopyPass(copy);
      ok = SDL_SubmitGPUCommandBuffer(cmd);
    }
  }
  // Released whatever the outcome. Any failure then releases every resource made so far and leaves
  // ready false.
  if (transfer) SDL_ReleaseGPUTransferBuffer(device, transfer);
  if (!ok) {
    if (err) *err = std::string("QM-PROP-21 prop upload to the GPU failed: ") + SDL_GetError();
    release_resources(p, device);
    return false;
  }
  p->ready = true;
  return true;
}

void sdl_gpu_props_prepare(SdlGpuProps* p, SDL_GPUDevice* device, SDL_GPUCommandBuffer* cmd, const PropScene& scene) {
  if (!p || !p->ready) return;
  // A count past its list uploads only what the list holds.
  const uint32_t count = static_cast<uint32_t>(
      std::min<size_t>(std::min(scene.instance_count, p->instance_capacity), scene.instances.size()));
  // For example, instance_count 120 with capacity 100 and 110 listed uploads 100. Zero returns
  // before instances_uploaded changes.
  if (count == 0) return;
  // Mapped with cycling, so writing does not wait on a transfer buffer that an earlier frame's
  // copy may still be reading.
  void* mapped = SDL_MapGPUTransferBuffer(device, p->instance_transfer, true);
  if (!mapped) return;  // the frame draws last frame's transforms
  std::memcpy(mapped, scene.instances.data(), static_cast<size_t>(count) * INSTANCE_BYTES);
  SDL_UnmapGPUTransferBuffer(device, p->instance_transfer);
  // Opens its own copy pass on cmd, so this must run before the frame's render pass begins on that
  // command buffer.
  SDL_GPUCopyPass* copy = SDL_BeginGPUCopyPass(cmd);
  SDL_GPUTransferBufferLocation src = {p->instance_transfer, 0};
  SDL_GPUBufferRegion dst = {p->instance_buffer, 0, count * INSTANCE_BYTES};
  // Cycled: what lies past `count` in the buffer the draws read may be
  // memory no frame wrote.
  SDL_UploadToGPUBuffer(copy, &src, &dst, true);
  SDL_EndGPUCopyPass(copy);
  // Draw checks every instance range against this count.
  p->instances_uploaded = count;
}

void sdl_gpu_props_draw(SdlGpuProps* p, SDL_GPUCommandBuffer* cmd, SDL_GPURenderPass* pass, const PropScene& scene,
                        const WorldFragmentUniforms& world, FrameGuard* guard) {
  // A count past its list draws only what the list holds.
  const size_t draws = std::min<size_t>(scene.draw_count, scene.draws.size());
  const size_t skin_draws = std::min<size_t>(scene.skin_draw_count, scene.skin_draws.size());
  if (!p || !p->ready || (draws == 0 && skin_draws == 0)) return;
  FrameGuard unused;
  // Without a guard, refusals go to a local one that is then discarded.
  FrameGuard& g = guard ? *guard : unused;
  char detail[160];
  const size_t models = p->vertex_buffers.size();
  if (draws > 0) {
    SDL_BindGPUGraphicsPipeline(pass, p->pipeline);
    // Seeded from the first draw; push_material then pushes only when the material values change.
    PropFragmentUniforms block = prop_fragment_uniforms(world, &scene.draws[0]);
    bool pushed = false;
    for (size_t i = 0; i < draws; ++i) {
      const PropDraw& d = scene.draws[i];
      // Each index into the uploaded lists and both instance ranges are checked before any
      // binding. A refused draw is reported and skipped while the others still draw.
      if (d.model >= models || d.image >= p->textures.size() ||
          !guard_range_ok(d.first_index, d.index_count, p->index_counts[d.model]) ||
          !guard_range_ok(d.first_instance, d.instance_count, p->instances_uploaded) ||
          !guard_range_ok(d.first_instance, d.instance_count, scene.instances.size())) {
        std::snprintf(detail, sizeof detail, "model %u image %u: indices %u + %u, instances %u + %u of %u uploaded",
                      d.model, d.image, d.first_index, d.index_count, d.first_instance, d.instance_count,
                      p->instances_uploaded);
        frame_guard_refuse(g, GUARD_PROP_RANGE, detail);
        continue;
      }
      // The instance matrices, 12 floats each, are checked on the CPU copy in scene.instances.
      if (d.instance_count > 0 && !guard_floats_ok(scene.instances[d.first_instance].m, static_cast<size_t>(d.instance_count) * 12,
                           GUARD_WORLD_LIMIT)) {
        std::snprintf(detail, sizeof detail, "model %u, instances %u + %u", d.model, d.first_instance,
                      d.instance_count);
        frame_guard_refuse(g, GUARD_PROP_INSTANCES, detail);
        continue;
      }
      // Slot 1 is bound at the draw's first instance, so the draw starts at instance 0. For
      // example, first_instance 3 binds at 3 * INSTANCE_BYTES.
      SDL_GPUBufferBinding vb[2] = {{p->vertex_buffers[d.model], 0},
                                    {p->instance_buffer, d.first_instance * INSTANCE_BYTES}};
      SDL_BindGPUVertexBuffers(pass, 0, vb, 2);
      SDL_GPUBufferBinding ib = {p->index_buffers[d.model], 0};
      SDL_BindGPUIndexBuffer(pass, &ib, SDL_GPU_INDEXELEMENTSIZE_32BIT);
      SDL_GPUTextureSamplerBinding s = {p->textures[d.image], p->sampler};
      SDL_BindGPUFragmentSamplers(pass, 0, &s, 1);
      push_material(cmd, &block, d, &pushed);
      SDL_DrawGPUIndexedPrimitives(pass, d.index_count, d.instance_count, d.first_index, 0, 0);
    }
  }
  if (p->skin_pipeline && skin_draws > 0) {
    SDL_BindGPUGraphicsPipeline(pass, p->skin_pipeline);
    // All skinned draws share one fragment block built without a draw, pushed once.
    const PropFragmentUniforms block = prop_fragment_uniforms(world, nullptr);
    SDL_PushGPUFragmentUniformData(cmd, 0, &block, sizeof block);
    for (size_t i = 0; i < skin_draws; ++i) {
      const PropSkinDraw& d = scene.skin_draws[i];
      // The model must have a skin buffer, and PROP_SKIN_JOINTS matrices must exist from
      // first_joint onward.
      if (d.model >= models || !p->skin_buffers[d.model] || d.image >= p->textures.size() ||
          !guard_range_ok(d.first_index, d.index_count, p->index_counts[d.model]) ||
          !guard_range_ok(d.first_joint, PROP_SKIN_JOINTS, scene.joints.size())) {
        std::snprintf(detail, sizeof detail, "model %u image %u: indices %u + %u, joints %u + %u of %zu", d.model,
                      d.image, d.first_index, d.index_count, d.first_joint, PROP_SKIN_JOINTS, scene.joints.size());
        frame_guard_refuse(g, GUARD_SKIN_RANGE, detail);
        continue;
      }
      if (!guard_floats_ok(scene.joints[d.first_joint].m, static_cast<size_t>(PROP_SKIN_JOINTS) * 12,
                           GUARD_WORLD_LIMIT)) {
        std::snprintf(detail, sizeof detail, "model %u, joints %u + %u", d.model, d.first_joint, PROP_SKIN_JOINTS);
        frame_guard_refuse(g, GUARD_SKIN_JOINTS, detail);
        continue;
      }
      SDL_GPUBufferBinding vb[2] = {{p->vertex_buffers[d.model], 0}, {p->skin_buffers[d.model], 0}};
      SDL_BindGPUVertexBuffers(pass, 0, vb, 2);
      SDL_GPUBufferBinding ib = {p->index_buffers[d.model], 0};
      SDL_BindGPUIndexBuffer(pass, &ib, SDL_GPU_INDEXELEMENTSIZE_32BIT);
      SDL_GPUTextureSamplerBinding s = {p->textures[d.image], p->sampler};
      SDL_BindGPUFragmentSamplers(pass, 0, &s, 1);
      // The joints go to vertex uniform slot 1 on every draw; slot 0 is not pushed here.
      SDL_PushGPUVertexUniformData(cmd, 1, &scene.joints[d.first_joint], JOINT_BLOCK_BYTES);
      SDL_DrawGPUIndexedPrimitives(pass, d.index_count, 1, d.first_index, 0, 0);
    }
  }
  // Puts the world block back into fragment slot 0 after the prop blocks, for whatever is drawn
  // next in the pass.
  SDL_PushGPUFragmentUniformData(cmd, 0, &world, sizeof world);
}

void sdl_gpu_props_destroy(SdlGpuProps* p, SDL_GPUDevice* device) {
  if (!p) return;
  // Without a device only the struct is freed, since GPU objects can be released only through it.
  if (device) {
    release_resources(p, device);
    if (p->pipeline) SDL_ReleaseGPUGraphicsPipeline(device, p->pipeline);
    if (p->skin_pipeline) SDL_ReleaseGPUGraphicsPipeline(device, p->skin_pipeline);
  }
  delete p;
}

}  // namespace qm
