/*
 * Keeps one SDL_GPU device, its window's swapchain and the render targets in a GpuContext.
 * gpu_init creates the device, probes which depth and smoke formats it can use, and claims the
 * window. The gpu_ensure_* calls build or rebuild a target whenever the requested size, format,
 * readability or sample count differs from what the context records, and every new target passes
 * through texture_make's checks. gpu_apply_present_settings reaches SDL only when the wish differs
 * from the recorded one. gpu_shutdown waits for the GPU, releases everything and resets the
 * context.
 */
#include "render/gpu_context.h"

#include <SDL3/SDL_error.h>
#include <SDL3/SDL_properties.h>

#include <algorithm>

#include "render/render_log.h"

namespace qm {

namespace {

// The largest 2D side every SDL_GPU driver accepts. Bigger sizes are refused
// here: without debug mode SDL hands them to the driver unchecked.
constexpr uint32_t TEXTURE_SIDE_MAX = 16384;

// A null err is ignored. A null text becomes an empty string, since assigning a null char pointer
// to std::string is undefined.
void err_set(std::string* err, const char* text) {
  if (err) *err = text ? text : "";
}

// Turns the enum back into its number so counts can be stored and logged as 1, 2, 4 or 8, and any
// other value counts as 1. gpu_sample_count goes the other way, so
// sample_count_value(gpu_sample_count(6)) is 4.
uint32_t sample_count_value(SDL_GPUSampleCount count) {
  switch (count) {
    case SDL_GPU_SAMPLECOUNT_2:
      return 2;
    case SDL_GPU_SAMPLECOUNT_4:
      return 4;
    case SDL_GPU_SAMPLECOUNT_8:
      return 8;
    default:
      return 1;
  }
}

// A 2D texture of one layer and one mip level; null with SDL's error set.
SDL_GPUTexture* texture_make(SDL_GPUDevice* device, SDL_GPUTextureFormat format, SDL_GPUTextureUsageFlags usage,
                             uint32_t width, uint32_t height, SDL_GPUSampleCount samples) {
  // What SDL would only catch in debug mode is checked here: the drivers
  // themselves don't, and some crash on it.
  if (!device) {
    SDL_SetError("no GPU device");
    return nullptr;
  }
  // Both sides must lie in 1..16384, so a zero size stops here with SDL's error set and never
  // reaches the driver.
  if (width == 0 || height == 0 || width > TEXTURE_SIDE_MAX || height > TEXTURE_SIDE_MAX) {
    SDL_SetError("size outside 1..%u", TEXTURE_SIDE_MAX);
    return nullptr;
  }
  // INVALID is refused before the support query. A windowless context keeps swapchain_format
  // INVALID, so gpu_ensure_scene and gpu_ensure_frame stop here.
  if (format == SDL_GPU_TEXTUREFORMAT_INVALID ||
      !SDL_GPUTextureSupportsFormat(device, format, SDL_GPU_TEXTURETYPE_2D, usage)) {
    SDL_SetError("texture format %d not supported for this use", static_cast<int>(format));
    return nullptr;
  }
  // A single sample needs no query, while 2, 4 or 8 are checked for this format.
  if (samples != SDL_GPU_SAMPLECOUNT_1 && !SDL_GPUTextureSupportsSampleCount(device, format, samples)) {
    SDL_SetError("%u samples not supported", sample_count_value(samples));
    return nullptr;
  }
  SDL_GPUTextureCreateInfo info = {};
  info.type = SDL_GPU_TEXTURETYPE_2D;
  info.format = format;
  info.usage = usage;
  info.width = width;
  info.height = height;
  info.layer_count_or_depth = 1;
  info.num_levels = 1;
  info.sample_count = samples;
  return SDL_CreateGPUTexture(device, &info);
}

// Nulls the pointer even when nothing was held, so the ensure functions see an absent target and a
// second call is harmless.
void texture_drop(SDL_GPUDevice* device, SDL_GPUTexture** texture) {
  if (*texture) SDL_ReleaseGPUTexture(device, *texture);
  *texture = nullptr;
}

bool format_supports(SDL_GPUDevice* device, SDL_GPUTextureFormat format, SDL_GPUTextureUsageFlags usage) {
  return SDL_GPUTextureSupportsFormat(device, format, SDL_GPU_TEXTURETYPE_2D, usage);
}

// A sampled colour target that remembers a failure: a size that failed once
// is not tried again until the size changes, so a frame does not retry (and
// log) every time. False only when this call tried and failed.
bool ensure_sampled_target(SDL_GPUDevice* device, SDL_GPUTextureFormat format, uint32_t width, uint32_t height,
                           SDL_GPUTexture** texture, uint32_t* held_width, uint32_t* held_height, bool* failed) {
  // Reuses the target when the size matches and either a texture exists or the last try at this
  // size failed. For example, a failed 1920x1080 returns true with a null texture until a call
  // asks for another size.
  if (*held_width == width && *held_height == height && (*texture != nullptr || *failed)) return true;
  texture_drop(device, texture);
  *held_width = width;
  *held_height = height;
  *texture = texture_make(device, format, SDL_GPU_TEXTUREUSAGE_SAMPLER | SDL_GPU_TEXTUREUSAGE_COLOR_TARGET, width,
                          height, SDL_GPU_SAMPLECOUNT_1);
  *failed = *texture == nullptr;
  return !*failed;
}

}  // namespace

bool gpu_init(GpuContext& ctx, SDL_Window* window, const char* driver_name, bool debug, std::string* err) {
  const SDL_PropertiesID props = SDL_CreateProperties();
  // The device is created only on a driver that accepts at least one of these shader formats;
  // driver_name picks the driver.
  SDL_SetBooleanProperty(props, SDL_PROP_GPU_DEVICE_CREATE_SHADERS_SPIRV_BOOLEAN, true);
  SDL_SetBooleanProperty(props, SDL_PROP_GPU_DEVICE_CREATE_SHADERS_MSL_BOOLEAN, true);
  SDL_SetBooleanProperty(props, SDL_PROP_GPU_DEVICE_CREATE_SHADERS_DXBC_BOOLEAN, true);
  SDL_SetBooleanProperty(props, SDL_PROP_GPU_DEVICE_CREATE_DEBUGMODE_BOOLEAN, debug);
  SDL_SetStringProperty(props, SDL_PROP_GPU_DEVICE_CREATE_NAME_STRING, driver_name);
  ctx.device = SDL_CreateGPUDeviceWithProperties(props);
  // The properties are only read during creation, so they are destroyed at once, whether creation
  // succeeded or not.
  SDL_DestroyProperties(props);
  if (!ctx.device) {
    err_set(err, SDL_GetError());
    render_log("QM-REN-01 SDL_CreateGPUDevice(%s) failed: %s", driver_name, SDL_GetError());
    return false;
  }
  render_log("GPU backend: %s", SDL_GetGPUDeviceDriver(ctx.device));

  // Formats are probed once and kept in ctx: D32_FLOAT when it can be a depth target, else
  // D24_UNORM.
  if (!format_supports(ctx.device, SDL_GPU_TEXTUREFORMAT_D32_FLOAT, SDL_GPU_TEXTUREUSAGE_DEPTH_STENCIL_TARGET)) {
    ctx.depth_format = SDL_GPU_TEXTUREFORMAT_D24_UNORM;
  }
  // Probed for whichever depth format was chosen above. gpu_ensure_depth adds SAMPLER usage only
  // when this is true.
  ctx.depth_sampleable = format_supports(ctx.device, ctx.depth_format,
                                         SDL_GPU_TEXTUREUSAGE_DEPTH_STENCIL_TARGET | SDL_GPU_TEXTUREUSAGE_SAMPLER);
  // The smoke target is both sampled and rendered to, so half floats are kept only when both uses
  // are supported.
  if (!format_supports(ctx.device, SDL_GPU_TEXTUREFORMAT_R16G16B16A16_FLOAT,
                       SDL_GPU_TEXTUREUSAGE_SAMPLER | SDL_GPU_TEXTUREUSAGE_COLOR_TARGET)) {
    ctx.smoke_format = SDL_GPU_TEXTUREFORMAT_R8G8B8A8_UNORM;
  }
  // A windowless device stops here with window null and swapchain_format INVALID.
  if (!window) return true;

  // On this failure ctx.device stays set and ctx.window null, so gpu_shutdown releases the device
  // but no window.
  if (!SDL_ClaimWindowForGPUDevice(ctx.device, window)) {
    err_set(err, SDL_GetError());
    render_log("QM-REN-02 SDL_ClaimWindowForGPUDevice failed: %s", SDL_GetError());
    return false;
  }
  ctx.window = window;
  ctx.swapchain_format = SDL_GetGPUSwapchainTextureFormat(ctx.device, window);
  return true;
}

void gpu_shutdown(GpuContext& ctx) {
  if (!ctx.device) return;
  // Waits so that no queued command still uses a texture or the swapchain when they are released
  // below.
  SDL_WaitForGPUIdle(ctx.device);
  texture_drop(ctx.device, &ctx.depth);
  texture_drop(ctx.device, &ctx.scene);
  texture_drop(ctx.device, &ctx.msaa_color);
  texture_drop(ctx.device, &ctx.smoke);
  texture_drop(ctx.device, &ctx.frame);
  if (ctx.window) SDL_ReleaseWindowFromGPUDevice(ctx.device, ctx.window);
  SDL_DestroyGPUDevice(ctx.device);
  // The reset also restores the D32_FLOAT and half-float defaults, so a later gpu_init probes from
  // scratch.
  ctx = GpuContext{};
}

void gpu_apply_present_settings(GpuContext& ctx, bool vsync, int32_t frames_in_flight) {
  if (!ctx.device) return;
  if (ctx.window) {
    // With vsync off, IMMEDIATE is preferred, then MAILBOX; when the window offers neither, the
    // mode stays VSYNC.
    SDL_GPUPresentMode wanted = SDL_GPU_PRESENTMODE_VSYNC;
    if (!vsync) {
      if (SDL_WindowSupportsGPUPresentMode(ctx.device, ctx.window, SDL_GPU_PRESENTMODE_IMMEDIATE)) {
        wanted = SDL_GPU_PRESENTMODE_IMMEDIATE;
      } else if (SDL_WindowSupportsGPUPresentMode(ctx.device, ctx.window, SDL_GPU_PRESENTMODE_MAILBOX)) {
        wanted = SDL_GPU_PRESENTMODE_MAILBOX;
      }
    }
    // For example, the first call with vsync on finds VSYNC recorded but ctx.vsync false, so it
    // applies the mode once.
    if (wanted != ctx.present_mode || vsync != ctx.vsync) {
      if (SDL_SetGPUSwapchainParameters(ctx.device, ctx.window, SDL_GPU_SWAPCHAINCOMPOSITION_SDR, wanted)) {
        ctx.present_mode = wanted;
        render_log("Present mode: %s", gpu_present_mode_name(wanted));
      } else {
        render_log("QM-REN-03 SDL_SetGPUSwapchainParameters failed: %s", SDL_GetError());
      }
      // Recorded even when the window offers nothing but VSYNC, so an
      // unchanged wish does not reach SDL again next frame.
      ctx.vsync = vsync;
    }
  }
  // Clamped to 1..3, so 0 becomes 1 and 5 becomes 3. ctx.frames_in_flight starts at 0, so the
  // first call always tries, and a value SDL refuses is tried again on the next call.
  const auto frames = static_cast<uint32_t>(std::clamp(frames_in_flight, 1, 3));
  if (frames != ctx.frames_in_flight && SDL_SetGPUAllowedFramesInFlight(ctx.device, frames)) {
    ctx.frames_in_flight = frames;
  }
}

const char* gpu_present_mode_name(SDL_GPUPresentMode mode) {
  switch (mode) {
    case SDL_GPU_PRESENTMODE_IMMEDIATE:
      return "immediate";
    case SDL_GPU_PRESENTMODE_MAILBOX:
      return "mailbox";
    default:
      return "vsync";
  }
}

SDL_GPUSampleCount gpu_sample_count(uint32_t samples) {
  if (samples >= 8) return SDL_GPU_SAMPLECOUNT_8;
  if (samples >= 4) return SDL_GPU_SAMPLECOUNT_4;
  if (samples >= 2) return SDL_GPU_SAMPLECOUNT_2;
  return SDL_GPU_SAMPLECOUNT_1;
}

SDL_GPUTexture* gpu_ensure_depth(GpuContext& ctx, uint32_t width, uint32_t height, bool sampled, uint32_t samples) {
  const SDL_GPUSampleCount count = gpu_sample_count(samples);
  // Readable only for a single-sample texture the device can sample. For example, sampled with 4
  // samples gives a 4-sample depth target without SAMPLER usage.
  const bool readable = sampled && samples < 2 && ctx.depth_sampleable;
  // Only a texture that exists is reused: the wanted size stays recorded after
  // a failure, and the same request must then try again.
  if (ctx.depth && ctx.depth_width == width && ctx.depth_height == height && ctx.depth_sampled == readable &&
      ctx.depth_samples == sample_count_value(count)) {
    return ctx.depth;
  }
  // The wanted values are stored before creation. Because the reuse check also needs ctx.depth, a
  // failed request is retried and logged on every call.
  texture_drop(ctx.device, &ctx.depth);
  ctx.depth_width = width;
  ctx.depth_height = height;
  ctx.depth_sampled = readable;
  ctx.depth_samples = sample_count_value(count);
  SDL_GPUTextureUsageFlags usage = SDL_GPU_TEXTUREUSAGE_DEPTH_STENCIL_TARGET;
  if (readable) usage |= SDL_GPU_TEXTUREUSAGE_SAMPLER;
  ctx.depth = texture_make(ctx.device, ctx.depth_format, usage, width, height, count);
  if (!ctx.depth) render_log("QM-REN-04 depth texture %ux%u failed: %s", width, height, SDL_GetError());
  return ctx.depth;
}

SDL_GPUTexture* gpu_ensure_msaa_color(GpuContext& ctx, uint32_t width, uint32_t height, SDL_GPUTextureFormat format,
                                      uint32_t samples) {
  const SDL_GPUSampleCount count = gpu_sample_count(samples);
  // As with depth, only an existing texture is reused, so a failed MSAA target is retried on every
  // call.
  if (ctx.msaa_color && ctx.msaa_width == width && ctx.msaa_height == height && ctx.msaa_format == format &&
      ctx.msaa_samples == sample_count_value(count)) {
    return ctx.msaa_color;
  }
  texture_drop(ctx.device, &ctx.msaa_color);
  ctx.msaa_width = width;
  ctx.msaa_height = height;
  ctx.msaa_format = format;
  ctx.msaa_samples = sample_count_value(count);
  ctx.msaa_color = texture_make(ctx.device, format, SDL_GPU_TEXTUREUSAGE_COLOR_TARGET, width, height, count);
  if (!ctx.msaa_color) {
    render_log("QM-REN-65 MSAA target %ux%u x%u failed: %s", width, height, samples, SDL_GetError());
  }
  return ctx.msaa_color;
}

SDL_GPUTexture* gpu_ensure_scene(GpuContext& ctx, uint32_t width, uint32_t height) {
  // Sampled so later passes can read it, and a colour target so it can be drawn into, in the
  // swapchain's format.
  if (!ensure_sampled_target(ctx.device, ctx.swapchain_format, width, height, &ctx.scene, &ctx.scene_width,
                             &ctx.scene_height, &ctx.scene_failed)) {
    render_log("QM-REN-17 scaled 3D target %ux%u failed (%s): drawing at full resolution", width, height,
               SDL_GetError());
  }
  return ctx.scene;
}

SDL_GPUTexture* gpu_ensure_smoke(GpuContext& ctx, uint32_t width, uint32_t height) {
  // Uses smoke_format, which gpu_init may have lowered to R8G8B8A8_UNORM.
  if (!ensure_sampled_target(ctx.device, ctx.smoke_format, width, height, &ctx.smoke, &ctx.smoke_width,
                             &ctx.smoke_height, &ctx.smoke_failed)) {
    render_log("QM-REN-59 half-size smoke target %ux%u failed (%s): smoke drawn at full size", width, height,
               SDL_GetError());
  }
  return ctx.smoke;
}

SDL_GPUTexture* gpu_ensure_frame(GpuContext& ctx, uint32_t width, uint32_t height) {
  if (!ensure_sampled_target(ctx.device, ctx.swapchain_format, width, height, &ctx.frame, &ctx.frame_width,
                             &ctx.frame_height, &ctx.frame_failed)) {
    render_log("QM-REN-06 frame image %ux%u failed (%s): nothing is drawn at this size", width, height,
               SDL_GetError());
  }
  return ctx.frame;
}

SDL_GPUSamplerCreateInfo gpu_repeat_sampler_info(float anisotropy) {
  SDL_GPUSamplerCreateInfo info = {};
  info.min_filter = SDL_GPU_FILTER_LINEAR;
  info.mag_filter = SDL_GPU_FILTER_LINEAR;
  info.mipmap_mode = SDL_GPU_SAMPLERMIPMAPMODE_LINEAR;
  info.address_mode_u = SDL_GPU_SAMPLERADDRESSMODE_REPEAT;
  info.address_mode_v = SDL_GPU_SAMPLERADDRESSMODE_REPEAT;
  info.address_mode_w = SDL_GPU_SAMPLERADDRESSMODE_REPEAT;
  info.min_lod = 0.0f;
  // A max LOD of 1000 leaves every mip level reachable. Anisotropy is switched on only above 1, so
  // 1.0 gives plain trilinear filtering.
  info.max_lod = 1000.0f;
  info.max_anisotropy = anisotropy;
  info.enable_anisotropy = anisotropy > 1.0f;
  return info;
}

void gpu_upload_levels(SDL_GPUCopyPass* copy, SDL_GPUTransferBuffer* transfer,
                       std::span<const Level> levels) {
  // pixels_per_row and rows_per_layer equal the level's own size, so each level's rows must lie
  // packed without padding at its offset. Cycling is off, so the upload writes into the texture
  // itself.
  for (const Level& l : levels) {
    SDL_GPUTextureTransferInfo src = {};
    src.transfer_buffer = transfer;
    src.offset = l.offset;
    src.pixels_per_row = l.width;
    src.rows_per_layer = l.height;
    SDL_GPUTextureRegion dst = {};
    dst.texture = l.texture;
    dst.mip_level = l.level;
    dst.w = l.width;
    dst.h = l.height;
    dst.d = 1;
    SDL_UploadToGPUTexture(copy, &src, &dst, false);
  }
}

}  // namespace qm
