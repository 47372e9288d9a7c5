#include "render/world_renderer.h"

#include <SDL3/SDL_error.h>

#include <cstring>
#include <limits>

#include "render/character_hands.h"
#include "render/creature_model.h"
#include "render/gpu_props.h"
#include "render/model_files.h"
#include "render/player_body.h"
#include "render/render_log.h"
#include "render/shader.h"
#include "render/snow_ground.h"

namespace qm {

namespace {

// Its defaults describe a single-sampled pipeline with no depth target, no culling and no
// blending, so each caller sets only the fields that differ.
struct PipelineSpec {
  SDL_GPUShader* vs = nullptr;
  SDL_GPUShader* fs = nullptr;
  // When false, the pipeline gets no vertex input state at all, which the fullscreen passes rely
  // on since they bind no vertex buffer.
  bool world_vertices = false;  // reads WorldVertex records from slot 0
  SDL_GPUTextureFormat color = SDL_GPU_TEXTUREFORMAT_INVALID;
  SDL_GPUTextureFormat depth = SDL_GPU_TEXTUREFORMAT_INVALID;  // INVALID: no depth target
  SDL_GPUSampleCount samples = SDL_GPU_SAMPLECOUNT_1;
  SDL_GPUCullMode cull = SDL_GPU_CULLMODE_NONE;
  bool depth_write = false;
  bool blend = false;
  SDL_GPUColorTargetBlendState blend_state{};
};

// Builds one triangle-list pipeline with exactly one colour target; SDL returns null on failure,
// and every caller checks for that. Counter-clockwise triangles are front faces, which matters
// only where spec.cull is BACK.
SDL_GPUGraphicsPipeline* pipeline_make(SDL_GPUDevice* device, const PipelineSpec& spec) {
  SDL_GPUVertexBufferDescription buffer = {};
  buffer.slot = 0;
  buffer.pitch = sizeof(WorldVertex);
  buffer.input_rate = SDL_GPU_VERTEXINPUTRATE_VERTEX;
  SDL_GPUVertexAttribute attributes[4] = {};
  const SDL_GPUVertexElementFormat formats[4] = {SDL_GPU_VERTEXELEMENTFORMAT_FLOAT3, SDL_GPU_VERTEXELEMENTFORMAT_FLOAT3,
                                                 SDL_GPU_VERTEXELEMENTFORMAT_FLOAT4, SDL_GPU_VERTEXELEMENTFORMAT_FLOAT};
  // Byte offsets of position (3 floats, 0..11), normal (12..23), c[4] (24..39) and pattern
  // (40..43) inside the 44-byte WorldVertex; changing that struct means changing these and the
  // formats above.
  const uint32_t offsets[4] = {0, 12, 24, 40};
  for (uint32_t i = 0; i < 4; ++i) {
    attributes[i].location = i;
    attributes[i].buffer_slot = 0;
    attributes[i].format = formats[i];
    attributes[i].offset = offsets[i];
  }
  SDL_GPUColorTargetDescription target = {};
  target.format = spec.color;
  // enable_blend is forced on here, so blend states made by blend_of never need to set it
  // themselves.
  if (spec.blend) {
    target.blend_state = spec.blend_state;
    target.blend_state.enable_blend = true;
  }
  SDL_GPUGraphicsPipelineCreateInfo info = {};
  info.vertex_shader = spec.vs;
  info.fragment_shader = spec.fs;
  if (spec.world_vertices) {
    info.vertex_input_state.vertex_buffer_descriptions = &buffer;
    info.vertex_input_state.num_vertex_buffers = 1;
    info.vertex_input_state.vertex_attributes = attributes;
    info.vertex_input_state.num_vertex_attributes = 4;
  }
  info.primitive_type = SDL_GPU_PRIMITIVETYPE_TRIANGLELIST;
  info.rasterizer_state.fill_mode = SDL_GPU_FILLMODE_FILL;
  info.rasterizer_state.cull_mode = spec.cull;
  info.rasterizer_state.front_face = SDL_GPU_FRONTFACE_COUNTER_CLOCKWISE;
  info.multisample_state.sample_count = spec.samples;
  // An INVALID depth format means no depth target, so there is no depth test either, whatever
  // depth_write says.
  if (spec.depth != SDL_GPU_TEXTUREFORMAT_INVALID) {
    info.depth_stencil_state.enable_depth_test = true;
    info.depth_stencil_state.enable_depth_write = spec.depth_write;
    // LESS_OR_EQUAL lets a later draw at exactly the stored depth still pass the test.
    info.depth_stencil_state.compare_op = SDL_GPU_COMPAREOP_LESS_OR_EQUAL;
    info.target_info.depth_stencil_format = spec.depth;
    info.target_info.has_depth_stencil_target = true;
  }
  info.target_info.color_target_descriptions = &target;
  info.target_info.num_color_targets = 1;
  return SDL_CreateGPUGraphicsPipeline(device, &info);
}

// Both operators add, so each channel ends as src * src_factor + dst * dst_factor, with colour and
// alpha given separate factors.
SDL_GPUColorTargetBlendState blend_of(SDL_GPUBlendFactor src_color, SDL_GPUBlendFactor dst_color,
                                      SDL_GPUBlendFactor src_alpha, SDL_GPUBlendFactor dst_alpha) {
  SDL_GPUColorTargetBlendState b = {};
  b.src_color_blendfactor = src_color;
  b.dst_color_blendfactor = dst_color;
  b.color_blend_op = SDL_GPU_BLENDOP_ADD;
  b.src_alpha_blendfactor = src_alpha;
  b.dst_alpha_blendfactor = dst_alpha;
  b.alpha_blend_op = SDL_GPU_BLENDOP_ADD;
  return b;
}

// The same filter serves minification and magnification, and the same address mode serves all
// three axes.
SDL_GPUSampler* sampler_make(SDL_GPUDevice* device, SDL_GPUFilter filter, SDL_GPUSamplerMipmapMode mip,
                             SDL_GPUSamplerAddressMode address) {
  SDL_GPUSamplerCreateInfo info = {};
  info.min_filter = filter;
  info.mag_filter = filter;
  info.mipmap_mode = mip;
  info.address_mode_u = address;
  info.address_mode_v = address;
  info.address_mode_w = address;
  return SDL_CreateGPUSampler(device, &info);
}

// Whether the device renders `samples` into both formats.
bool samples_supported(SDL_GPUDevice* device, SDL_GPUTextureFormat color, SDL_GPUTextureFormat depth,
                       SDL_GPUSampleCount samples) {
  return SDL_GPUTextureSupportsSampleCount(device, color, samples) &&
         SDL_GPUTextureSupportsSampleCount(device, depth, samples);
}

// These helpers accept null and always clear the handle, so the failure paths and shutdown can
// call them on objects that were never made, or twice.
void release_shader(SDL_GPUDevice* device, SDL_GPUShader*& shader) {
  if (shader) SDL_ReleaseGPUShader(device, shader);
  shader = nullptr;
}

void release_pipeline(SDL_GPUDevice* device, SDL_GPUGraphicsPipeline*& pipeline) {
  if (pipeline) SDL_ReleaseGPUGraphicsPipeline(device, pipeline);
  pipeline = nullptr;
}

void release_sampler(SDL_GPUDevice* device, SDL_GPUSampler*& sampler) {
  if (sampler) SDL_ReleaseGPUSampler(device, sampler);
  sampler = nullptr;
}

void release_texture(SDL_GPUDevice* device, SDL_GPUTexture*& texture) {
  if (texture) SDL_ReleaseGPUTexture(device, texture);
  texture = nullptr;
}

// Builds an all-or-nothing pair of pipelines: one that draws smoke puffs as WorldVertex geometry
// into a gpu.smoke_format target, and one that composites that target over the scene with a
// fullscreen shader. Without a readable depth buffer, nothing is built.
void make_smoke_pass(WorldRenderer& w, SDL_GPUDevice* device, const std::string& shader_dir) {
  const GpuContext& gpu = w.renderer->gpu;
  if (!gpu.depth_sampleable) {
    render_log("QM-REN-59 this driver can't read the depth buffer: smoke drawn at full size");
    return;
  }
  ShaderResources one_ub;
  one_ub.uniform_buffers = 1;
  ShaderResources smoke_res;
  smoke_res.uniform_buffers = 1;
  smoke_res.samplers = 1;
  ShaderResources one_sampler;
  one_sampler.samplers = 1;
  SDL_GPUShader* vs = load_shader(device, shader_dir, "world.vert", SDL_GPU_SHADERSTAGE_VERTEX, one_ub);
  SDL_GPUShader* fs = load_shader(device, shader_dir, "smoke.frag", SDL_GPU_SHADERSTAGE_FRAGMENT, smoke_res);
  SDL_GPUShader* full = load_shader(device, shader_dir, "fullscreen.vert", SDL_GPU_SHADERSTAGE_VERTEX, {});
  SDL_GPUShader* comp =
      load_shader(device, shader_dir, "smoke_composite.frag", SDL_GPU_SHADERSTAGE_FRAGMENT, one_sampler);
  if (vs && fs && full && comp) {
    PipelineSpec smoke;
    smoke.vs = vs;
    smoke.fs = fs;
    smoke.world_vertices = true;
    smoke.color = gpu.smoke_format;
    // With these factors, two puffs of alpha 0.5 and 0.25 scale the target's alpha by 0.5 * 0.75 =
    // 0.375, while their colours blend over each other in order.
    smoke.blend = true;
    // Colour keeps the puffs' light over one another; alpha ends as the
    // product of what each puff lets through.
    smoke.blend_state = blend_of(SDL_GPU_BLENDFACTOR_SRC_ALPHA, SDL_GPU_BLENDFACTOR_ONE_MINUS_SRC_ALPHA,
                                 SDL_GPU_BLENDFACTOR_ZERO, SDL_GPU_BLENDFACTOR_ONE_MINUS_SRC_ALPHA);
    w.smoke_pipeline = pipeline_make(device, smoke);
    PipelineSpec composite;
    composite.vs = full;
    composite.fs = comp;
    composite.color = w.color_format;
    composite.blend = true;
    // Colour ends as smoke * 1 + scene * smoke alpha, and the target's alpha is kept. With 0.375
    // left in the smoke alpha, 37.5% of the scene shows through under the added smoke colour.
    composite.blend_state = blend_of(SDL_GPU_BLENDFACTOR_ONE, SDL_GPU_BLENDFACTOR_SRC_ALPHA, SDL_GPU_BLENDFACTOR_ZERO,
                                     SDL_GPU_BLENDFACTOR_ONE);
    w.composite_pipeline = pipeline_make(device, composite);
    // Nearest filtering makes each depth lookup return one stored value instead of an average of
    // neighbouring depths.
    w.depth_sampler = sampler_make(device, SDL_GPU_FILTER_NEAREST, SDL_GPU_SAMPLERMIPMAPMODE_NEAREST,
                                   SDL_GPU_SAMPLERADDRESSMODE_CLAMP_TO_EDGE);
    w.smoke_sampler = sampler_make(device, SDL_GPU_FILTER_LINEAR, SDL_GPU_SAMPLERMIPMAPMODE_NEAREST,
                                   SDL_GPU_SAMPLERADDRESSMODE_CLAMP_TO_EDGE);
    // If any of the four objects is missing, all four are released, so other code can assume
    // either all of them exist or none do.
    if (!w.smoke_pipeline || !w.composite_pipeline || !w.depth_sampler || !w.smoke_sampler) {
      render_log("QM-REN-59 half-size smoke pass not made (%s): smoke drawn at full size", SDL_GetError());
      release_pipeline(device, w.smoke_pipeline);
      release_pipeline(device, w.composite_pipeline);
      release_sampler(device, w.depth_sampler);
      release_sampler(device, w.smoke_sampler);
    }
  } else {
    render_log("QM-REN-59 half-size smoke pass not made (%s): smoke drawn at full size", SDL_GetError());
  }
  // The shaders are released on every path, whether or not the pipelines were made.
  release_shader(device, vs);
  release_shader(device, fs);
  release_shader(device, full);
  release_shader(device, comp);
}

// Builds a fullscreen pipeline (no vertex input, depth, blending or MSAA) together with its linear
// clamped sampler. The check below runs even when the shaders failed, and in that case it just
// logs and clears both handles.
void make_sharpen_pass(WorldRenderer& w, SDL_GPUDevice* device, const std::string& shader_dir) {
  ShaderResources res;
  res.uniform_buffers = 1;
  res.samplers = 1;
  SDL_GPUShader* full = load_shader(device, shader_dir, "fullscreen.vert", SDL_GPU_SHADERSTAGE_VERTEX, {});
  SDL_GPUShader* fs = load_shader(device, shader_dir, "sharpen.frag", SDL_GPU_SHADERSTAGE_FRAGMENT, res);
  if (full && fs) {
    PipelineSpec spec;
    spec.vs = full;
    spec.fs = fs;
    spec.color = w.color_format;
    w.sharpen_pipeline = pipeline_make(device, spec);
    w.sharpen_sampler = sampler_make(device, SDL_GPU_FILTER_LINEAR, SDL_GPU_SAMPLERMIPMAPMODE_NEAREST,
                                     SDL_GPU_SAMPLERADDRESSMODE_CLAMP_TO_EDGE);
  }
  if (!w.sharpen_pipeline || !w.sharpen_sampler) {
    render_log("QM-REN-66 sharpening pass not created (%s): r_sharpen is ignored", SDL_GetError());
    release_pipeline(device, w.sharpen_pipeline);
    release_sampler(device, w.sharpen_sampler);
  }
  release_shader(device, full);
  release_shader(device, fs);
}

// The 1 x 1 white stand-in for the snow pictures, uploaded at once.
bool make_snow_stand_in(WorldRenderer& w, SDL_GPUDevice* device) {
  // Each step runs only if the one before it succeeded: sampler, then texture, then transfer
  // buffer, then upload. An early failure leaves ok false, and both handles are then released.
  const SDL_GPUSamplerCreateInfo sinfo = gpu_repeat_sampler_info(4.0f);
  w.snow_sampler = SDL_CreateGPUSampler(device, &sinfo);
  SDL_GPUTextureCreateInfo tinfo = {};
  tinfo.type = SDL_GPU_TEXTURETYPE_2D;
  tinfo.format = SDL_GPU_TEXTUREFORMAT_R8G8B8A8_UNORM;
  tinfo.usage = SDL_GPU_TEXTUREUSAGE_SAMPLER;
  tinfo.width = 1;
  tinfo.height = 1;
  tinfo.layer_count_or_depth = 1;
  tinfo.num_levels = 1;
  if (w.snow_sampler) w.snow_fallback = SDL_CreateGPUTexture(device, &tinfo);
  SDL_GPUTransferBuffer* transfer = nullptr;
  bool ok = false;
  if (w.snow_fallback) {
    SDL_GPUTransferBufferCreateInfo xinfo = {};
    xinfo.usage = SDL_GPU_TRANSFERBUFFERUSAGE_UPLOAD;
    xinfo.size = 512;
    transfer = SDL_CreateGPUTransferBuffer(device, &xinfo);
  }
  if (transfer) {
    if (uint8_t* mapped = static_cast<uint8_t*>(SDL_MapGPUTransferBuffer(device, transfer, false))) {
      // The buffer is zeroed, and its first four bytes are then set to 255, which makes the single
      // RGBA8 pixel opaque white.
      std::memset(mapped, 0, 512);
      std::memset(mapped, 255, 4);
      SDL_UnmapGPUTransferBuffer(device, transfer);
      if (SDL_GPUCommandBuffer* cmd = SDL_AcquireGPUCommandBuffer(device)) {
        SDL_GPUCopyPass* copy = SDL_BeginGPUCopyPass(cmd);
        SDL_GPUTextureTransferInfo src = {};
        src.transfer_buffer = transfer;
        src.pixels_per_row = 1;
        src.rows_per_layer = 1;
        SDL_GPUTextureRegion dst = {};
        dst.texture = w.snow_fallback;
        dst.w = 1;
        dst.h = 1;
        dst.d = 1;
        SDL_UploadToGPUTexture(copy, &src, &dst, false);
        SDL_EndGPUCopyPass(copy);
        // The transfer buffer is released just below whether or not the submit succeeded; only a
        // successful submit counts as ok.
        ok = SDL_SubmitGPUCommandBuffer(cmd);
      }
    }
    SDL_ReleaseGPUTransferBuffer(device, transfer);
  }
  if (!ok) {
    release_texture(device, w.snow_fallback);
    release_sampler(device, w.snow_sampler);
  }
  return ok;
}

// Only the "creature-" prefix of a creature's model name matters; the label
// makes the scene's model list readable.
constexpr const char* CREATURE_LABELS[kCreatureSpeciesCount] = {
    "silver_fish", "orange_fish", "dark_bird", "macaw",  "rabbit", "turtle", "squirrel", "iguana",
    "butterfly",   "butterfly_2", "rat",       "spider", "bat",    "drop",   "toucan",   "tanager"};

// Adds one entry per name in options.held_model_names, in order, including names that fail to
// load; those keep their default model_row. Indices therefore line up with the names list. The
// bounds come from the model's first variant.
void load_held_models(WorldRenderer& w, const PropLoadOptions& options) {
  w.held_models.clear();
  for (const std::string& name : options.held_model_names) {
    WorldHeldModel held;
    held.name = name;
    std::string error;
    if (!options.props_dir.empty()) {
      PropModel model;
      std::vector<PropImage> images;
      // prop_file_source yields a loader, which is called here for this one name; a model with no
      // variants counts as not loaded, even when the loader succeeded.
      if (prop_file_source(options.props_dir, options.max_texture_side)(name, &model, &images, &error) &&
          !model.variants.empty()) {
        held.bounds_min = model.variants[0].bounds_min;
        held.bounds_max = model.variants[0].bounds_max;
        held.model_row =
            static_cast<int32_t>(prop_scene_add_model(&w.props, "held-" + name, std::move(model), std::move(images)));
      }
    }
    if (held.model_row < 0) {
      render_log("QM-PROP-27 held item %s not loaded: %s", name.c_str(),
                 error.empty() ? "no props folder" : error.c_str());
    }
    w.held_models.push_back(std::move(held));
  }
}

// Builds every species from code rather than from files, in enum order, so creatures[s] is species
// s. world_renderer_creatures_drawable depends on that count and order.
void load_creatures(WorldRenderer& w, const PropLoadOptions& options) {
  w.creatures.clear();
  for (uint32_t species = 0; species < kCreatureSpeciesCount; ++species) {
    WorldCharacter c;
    PropImage image;
    creature_model(static_cast<CreatureSpecies>(species), &c.model, &image);
    prop_image_finish(&image, options.max_texture_side, false, 0.0f);
    c.name = std::string("creature-") + CREATURE_LABELS[species];
    std::vector<PropImage> images;
    images.push_back(std::move(image));
    c.model_row = prop_scene_add_model(&w.props, c.name, character_prop_model(c.model), std::move(images));
    w.creatures.push_back(std::move(c));
  }
}

// Characters that fail to load are logged and skipped, so an index into w.characters need not
// match the one from character_index; world_renderer_find_character looks them up by name.
void load_characters(WorldRenderer& w, const PropLoadOptions& options) {
  w.characters.clear();
  if (options.characters_dir.empty()) return;
  for (const std::string& name : character_index(options.characters_dir)) {
    WorldCharacter c;
    c.name = name;
    PropImage image;
    std::string error;
    if (!character_file_load(options.characters_dir, name, options.max_texture_side, &c.model, &image, &error)) {
      render_log("%s", error.c_str());
      continue;
    }
    std::vector<PropImage> images;
    images.push_back(std::move(image));
    c.model_row = prop_scene_add_model(&w.props, "character-" + name, character_prop_model(c.model), std::move(images));
    // The hands are built from the full model here, before the vertices, skin and indices are
    // cleared below.
    c.hands = character_hands_build(c.model);
    if (!c.hands.complete) {
      render_log("QM-CHAR-21 %s: hands or right arm not found (items are drawn without them)", name.c_str());
    }
    // The scene holds the mesh now; the animator needs only the rig.
    c.model.vertices = {};
    c.model.skin = {};
    c.model.indices = {};
    w.characters.push_back(std::move(c));
  }
}

// Everything the prop pipelines draw, built and sent to the GPU; without
// them the map draws with no models at all.
void upload_models(WorldRenderer& w, const MapFile& map, const PropLoadOptions& options) {
  // The scene is rebuilt from scratch for each map. Map props are added only when a props folder
  // is given, while the player body, creatures and characters are always attempted.
  w.props = PropScene{};
  w.body_row = -1;
  if (!options.props_dir.empty()) {
    std::vector<std::string> warnings;
    prop_scene_build(map, prop_file_source(options.props_dir, options.max_texture_side), &w.props, &warnings);
    for (const std::string& line : warnings) render_log("%s", line.c_str());
  }
  PropModel body;
  std::vector<PropImage> body_images;
  player_body_model(&body, &body_images);
  for (PropImage& image : body_images) prop_image_finish(&image, options.max_texture_side, false, 0.0f);
  // The body's scene row is kept so that it can be drawn apart from the map's placements.
  w.body_row = static_cast<int32_t>(prop_scene_add_model(&w.props, "builtin-player", std::move(body), std::move(body_images)));
  load_held_models(w, options);
  load_creatures(w, options);
  load_characters(w, options);

  std::string error;
  // The upload needs the prop pipelines made in world_renderer_init; if they are missing, nothing
  // is sent and the branch below clears everything.
  if (w.gpu_props && sdl_gpu_props_upload(w.gpu_props, w.renderer->gpu.device, w.props, options.anisotropy, &error)) {
    size_t freed = 0;
    // Once the upload succeeds, only the CPU copies of the texture pixels are dropped, and their
    // sizes are summed for the log. The freed total is divided by 1048576 to give MB.
    for (PropImage& image : w.props.images) {
      freed += image.pixels.size();
      image.pixels = {};
    }
    render_log("Props: %zu placed (%zu models, %zu textures, %.0f MB of texture), %u left out; %zu characters",
               w.props.placements.size(), w.props.models.size(), w.props.images.size(),
               static_cast<double>(freed) / 1048576.0, w.props.left_out, w.characters.size());
    return;
  }
  if (w.gpu_props) {
    render_log("%s", error.c_str());
  } else {
    render_log("QM-PROP-20 no prop pipeline on this renderer: props left out");
  }
  // On failure the scene and every character, creature and held list are emptied and body_row goes
  // back to -1, so draw code finds no models rather than rows with no GPU data behind them.
  w.props = PropScene{};
  w.body_row = -1;
  w.characters.clear();
  w.creatures.clear();
  w.held_models.clear();
}

}  // namespace

// Sets w.renderer first, so shutdown can release whatever was built even when a later step returns
// false. A null device leaves both shaders null and fails with QM-REN-13.
bool world_renderer_init(WorldRenderer& w, Renderer& renderer, const std::string& shader_dir, std::string* err) {
  w.renderer = &renderer;
  SDL_GPUDevice* device = renderer.gpu.device;
  ShaderResources vres;
  vres.uniform_buffers = 1;
  ShaderResources fres;
  // The vertex stage gets one uniform buffer, while the fragment stage gets three uniform buffers
  // and two samplers.
  fres.uniform_buffers = 3;  // the frame's block and its two lamp grids
  fres.samplers = 2;
  SDL_GPUShader* vs = device ? load_shader(device, shader_dir, "world.vert", SDL_GPU_SHADERSTAGE_VERTEX, vres) : nullptr;
  SDL_GPUShader* fs =
      device ? load_shader(device, shader_dir, "world.frag", SDL_GPU_SHADERSTAGE_FRAGMENT, fres) : nullptr;
  if (!vs || !fs) {
    if (device) {
      release_shader(device, vs);
      release_shader(device, fs);
    }
    if (err) *err = "QM-REN-13 world shaders failed to load (see log)";
    return false;
  }
  // Without a window, the renderer draws into an RGBA8 target instead of the swapchain's format.
  w.color_format = renderer.gpu.window ? renderer.gpu.swapchain_format : SDL_GPU_TEXTUREFORMAT_R8G8B8A8_UNORM;
  const SDL_GPUTextureFormat depth = renderer.gpu.depth_format;

  const int32_t wish = renderer.msaa_wanted;
  uint32_t count = 1;
  // Picks the largest of 8, 4 and 2 that is no more than the wish and that both formats support.
  // For example, a wish of 6 skips 8, takes 4 if supported, and logs "6x isn't available: 4x". A
  // wish of 0 or 1 gives 1 with no log.
  for (uint32_t c : {8u, 4u, 2u}) {
    if (wish >= static_cast<int32_t>(c) && samples_supported(device, w.color_format, depth, gpu_sample_count(c))) {
      count = c;
      break;
    }
  }
  if (static_cast<int64_t>(count) < wish) render_log("QM-REN-64 MSAA %dx isn't available on this GPU: %ux", wish, count);
  w.msaa_samples = count;

  PipelineSpec spec;
  spec.vs = vs;
  spec.fs = fs;
  spec.world_vertices = true;
  spec.color = w.color_format;
  spec.depth = depth;
  spec.samples = gpu_sample_count(count);
  spec.cull = SDL_GPU_CULLMODE_BACK;
  spec.depth_write = true;
  // One spec is edited in sequence, so order matters. Opaque has back culling and depth write;
  // cutout drops the culling; translucent also drops depth write and blends, with alpha ending as
  // a_src + a_dst * (1 - a_src).
  w.world_opaque = pipeline_make(device, spec);
  spec.cull = SDL_GPU_CULLMODE_NONE;
  w.world_cutout = pipeline_make(device, spec);
  spec.depth_write = false;
  spec.blend = true;
  spec.blend_state = blend_of(SDL_GPU_BLENDFACTOR_SRC_ALPHA, SDL_GPU_BLENDFACTOR_ONE_MINUS_SRC_ALPHA,
                              SDL_GPU_BLENDFACTOR_ONE, SDL_GPU_BLENDFACTOR_ONE_MINUS_SRC_ALPHA);
  w.world_translucent = pipeline_make(device, spec);
  // The error text is captured right after the three creations, before further SDL calls run.
  const std::string pipeline_error = SDL_GetError();
  release_shader(device, vs);
  release_shader(device, fs);
  if (!w.world_opaque || !w.world_cutout || !w.world_translucent) {
    if (err) *err = "QM-REN-14 world pipeline failed: " + pipeline_error;
    return false;
  }

  if (count == 1) make_smoke_pass(w, device, shader_dir);
  make_sharpen_pass(w, device, shader_dir);
  std::string props_error;
  w.gpu_props = sdl_gpu_props_create(device, shader_dir, w.color_format, depth, &props_error, count);
  if (!w.gpu_props) render_log("%s", props_error.c_str());
  w.weather_dir = weather_dir_from_shaders(shader_dir);
  if (!make_snow_stand_in(w, device)) {
    if (err) *err = std::string("QM-REN-67 snow sampler or stand-in texture failed: ") + SDL_GetError();
    return false;
  }
  return true;
}

// The counts and ranges are taken from the freshly built mesh. Its vertices go to the GPU through
// a transfer buffer and a copy pass, and only after that succeeds are the prop models uploaded.
bool world_renderer_upload(WorldRenderer& w, const MapFile& map, const PropLoadOptions& options, std::string* err) {
  SDL_GPUDevice* device = w.renderer ? w.renderer->gpu.device : nullptr;
  WorldMesh mesh = build_world_mesh(map);
  if (mesh.vertices.empty()) {
    if (err) *err = "map has no brushes to draw";
    return false;
  }
  w.opaque_count = mesh.opaque_count;
  w.cutout_count = mesh.cutout_count;
  w.translucent_count = mesh.translucent_count;
  w.ranges = mesh.ranges;
  // SDL takes 32-bit byte sizes: a bigger mesh must fail, not wrap.
  const uint64_t bytes = static_cast<uint64_t>(mesh.vertices.size()) * sizeof(WorldVertex);
  // At 44 bytes per vertex, the largest mesh that fits is 97,612,893 vertices (4,294,967,292
  // bytes).
  if (bytes > std::numeric_limits<uint32_t>::max()) {
    if (err) *err = "QM-REN-15 vertex upload failed: " + std::to_string(mesh.vertices.size()) + " vertices are too many";
    return false;
  }
  if (!device) {
    if (err) *err = "QM-REN-15 vertex upload failed: no GPU device";
    return false;
  }
  SDL_GPUBufferCreateInfo binfo = {};
  binfo.usage = SDL_GPU_BUFFERUSAGE_VERTEX;
  binfo.size = static_cast<uint32_t>(bytes);
  // The previous map's buffer is released first. If creating the new one fails, world_vertex_count
  // becomes 0 and no transfer buffer is made.
  if (w.world_vertices) SDL_ReleaseGPUBuffer(device, w.world_vertices);
  w.world_vertices = SDL_CreateGPUBuffer(device, &binfo);
  w.world_vertex_count = w.world_vertices ? static_cast<uint32_t>(mesh.vertices.size()) : 0;
  SDL_GPUTransferBufferCreateInfo tinfo = {};
  tinfo.usage = SDL_GPU_TRANSFERBUFFERUSAGE_UPLOAD;
  tinfo.size = binfo.size;
  SDL_GPUTransferBuffer* transfer = w.world_vertices ? SDL_CreateGPUTransferBuffer(device, &tinfo) : nullptr;
  if (!transfer) {
    if (err) *err = std::string("QM-REN-15 vertex upload failed: ") + SDL_GetError();
    return false;
  }
  bool ok = false;
  if (void* mapped = SDL_MapGPUTransferBuffer(device, transfer, false)) {
    std::memcpy(mapped, mesh.vertices.data(), bytes);
    SDL_UnmapGPUTransferBuffer(device, transfer);
    if (SDL_GPUCommandBuffer* cmd = SDL_AcquireGPUCommandBuffer(device)) {
      SDL_GPUCopyPass* copy = SDL_BeginGPUCopyPass(cmd);
      SDL_GPUTransferBufferLocation src = {};
      src.transfer_buffer = transfer;
      SDL_GPUBufferRegion dst = {};
      dst.buffer = w.world_vertices;
      dst.size = binfo.size;
      SDL_UploadToGPUBuffer(copy, &src, &dst, false);
      SDL_EndGPUCopyPass(copy);
      ok = SDL_SubmitGPUCommandBuffer(cmd);
    }
  }
  if (!ok && err) *err = std::string("QM-REN-15 vertex upload failed: ") + SDL_GetError();
  // The transfer buffer is released on both success and failure.
  SDL_ReleaseGPUTransferBuffer(device, transfer);
  if (!ok) return false;
  upload_models(w, map, options);
  return true;
}

// Linear search returning the index of the first character with this exact name, or -1 when there
// is none.
int32_t world_renderer_find_character(const WorldRenderer& w, const std::string& name) {
  for (size_t i = 0; i < w.characters.size(); ++i) {
    if (w.characters[i].name == name) return static_cast<int32_t>(i);
  }
  return -1;
}

// True only when the skinned prop pipeline is ready and every species has joints, a scene row
// within range whose model has skin and variants, and a non-null skin buffer at that row.
bool world_renderer_creatures_drawable(const WorldRenderer& w) {
  const SdlGpuProps* p = w.gpu_props;
  if (!p || !p->ready || !p->skin_pipeline || w.creatures.size() != kCreatureSpeciesCount) return false;
  for (const WorldCharacter& c : w.creatures) {
    if (c.model.joints.empty() || c.model_row >= w.props.models.size()) return false;
    const PropModel& m = w.props.models[c.model_row];
    if (m.skin.empty() || m.variants.empty()) return false;
    if (c.model_row >= p->skin_buffers.size() || !p->skin_buffers[c.model_row]) return false;
  }
  return true;
}

// Does nothing if init never set the renderer. Otherwise it releases every GPU handle the struct
// holds, including the particle, offscreen, timing, snow and retired textures and buffers, and
// then assigns a default-constructed WorldRenderer.
void world_renderer_shutdown(WorldRenderer& w) {
  if (!w.renderer) return;
  SDL_GPUDevice* device = w.renderer->gpu.device;
  sdl_gpu_props_destroy(w.gpu_props, device);
  if (device) {
    if (w.world_vertices) SDL_ReleaseGPUBuffer(device, w.world_vertices);
    if (w.particle_buffer) SDL_ReleaseGPUBuffer(device, w.particle_buffer);
    if (w.particle_upload) SDL_ReleaseGPUTransferBuffer(device, w.particle_upload);
    release_pipeline(device, w.world_opaque);
    release_pipeline(device, w.world_cutout);
    release_pipeline(device, w.world_translucent);
    release_texture(device, w.timing_target);
    release_texture(device, w.offscreen_target);
    if (w.offscreen_download) SDL_ReleaseGPUTransferBuffer(device, w.offscreen_download);
    release_pipeline(device, w.smoke_pipeline);
    release_pipeline(device, w.composite_pipeline);
    release_pipeline(device, w.sharpen_pipeline);
    release_sampler(device, w.depth_sampler);
    release_sampler(device, w.smoke_sampler);
    release_sampler(device, w.sharpen_sampler);
    release_sampler(device, w.snow_sampler);
    if (w.snow_upload) SDL_ReleaseGPUTransferBuffer(device, w.snow_upload);
    release_texture(device, w.snow_fallback);
    release_texture(device, w.snow_trampled);
    release_texture(device, w.snow_grass);
    for (SDL_GPUTexture*& t : w.retired_textures) release_texture(device, t);
  }
  w = WorldRenderer{};
}

}  // namespace qm
