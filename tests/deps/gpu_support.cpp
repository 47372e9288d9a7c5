/*
 * Wraps an SDL_GPU device and one colour texture that tests render into, and copies that texture
 * back into CPU memory. gpu_target_create fills a GpuTarget only on success, gpu_target_read
 * records and submits its own copy command buffer and blocks on a fence, and gpu_target_destroy
 * waits for the GPU before releasing and then resets the struct. file_read and dep_data_path load
 * inputs the build made, such as SPIR-V modules, from the dep_checks folder beside the binary.
 */
#include "tests/deps/gpu_support.h"

#include <cstdio>
#include <cstring>

namespace qm {

// Builds a local GpuTarget and copies it to *out only at the end, so on any failure *out keeps its
// old value and a half-made device is already destroyed.
bool gpu_target_create(uint32_t width, uint32_t height, GpuTarget* out, std::string* err) {
  GpuTarget t;
  t.width = width;
  t.height = height;
  t.device = SDL_CreateGPUDevice(SDL_GPU_SHADERFORMAT_SPIRV, false, "vulkan");
  if (!t.device) {
    *err = std::string("no Vulkan SDL_GPU device: ") + SDL_GetError();
    return false;
  }
  SDL_GPUTextureCreateInfo info = {};
  info.type = SDL_GPU_TEXTURETYPE_2D;
  info.format = t.format;
  info.usage = SDL_GPU_TEXTUREUSAGE_COLOR_TARGET | SDL_GPU_TEXTUREUSAGE_SAMPLER;
  info.width = width;
  info.height = height;
  info.layer_count_or_depth = 1;
  info.num_levels = 1;
  info.sample_count = SDL_GPU_SAMPLECOUNT_1;
  t.texture = SDL_CreateGPUTexture(t.device, &info);
  if (!t.texture) {
    *err = std::string("colour target not created: ") + SDL_GetError();
    SDL_DestroyGPUDevice(t.device);
    return false;
  }
  *out = t;
  return true;
}

// Waiting for idle first keeps pending commands from using the texture while it is released; the
// reset to defaults makes a second call a no-op because device is then null.
void gpu_target_destroy(GpuTarget* target) {
  if (target->device) {
    SDL_WaitForGPUIdle(target->device);
    if (target->texture) SDL_ReleaseGPUTexture(target->device, target->texture);
    SDL_DestroyGPUDevice(target->device);
  }
  *target = GpuTarget{};
}

bool gpu_target_read(const GpuTarget& target, std::vector<uint8_t>* rgba, std::string* err) {
  // RGBA8 takes 4 bytes per pixel, so a 64x64 target needs 64 * 64 * 4 = 16384 bytes.
  const uint32_t size = target.width * target.height * 4;
  SDL_GPUTransferBufferCreateInfo tinfo = {};
  tinfo.usage = SDL_GPU_TRANSFERBUFFERUSAGE_DOWNLOAD;
  tinfo.size = size;
  SDL_GPUTransferBuffer* transfer = SDL_CreateGPUTransferBuffer(target.device, &tinfo);
  if (!transfer) {
    *err = std::string("download buffer not created: ") + SDL_GetError();
    return false;
  }
  SDL_GPUCommandBuffer* cmd = SDL_AcquireGPUCommandBuffer(target.device);
  SDL_GPUCopyPass* copy = SDL_BeginGPUCopyPass(cmd);
  SDL_GPUTextureRegion src = {};
  src.texture = target.texture;
  src.w = target.width;
  src.h = target.height;
  src.d = 1;
  SDL_GPUTextureTransferInfo dst = {};
  dst.transfer_buffer = transfer;
  dst.pixels_per_row = target.width;
  dst.rows_per_layer = target.height;
  SDL_DownloadFromGPUTexture(copy, &src, &dst);
  SDL_EndGPUCopyPass(copy);
  SDL_GPUFence* fence = SDL_SubmitGPUCommandBufferAndAcquireFence(cmd);
  // Mapping is only valid once the fence reports the download done; before that the buffer would
  // hold stale bytes.
  bool ok = fence && SDL_WaitForGPUFences(target.device, true, &fence, 1);
  if (fence) SDL_ReleaseGPUFence(target.device, fence);
  if (ok) {
    const void* mapped = SDL_MapGPUTransferBuffer(target.device, transfer, false);
    ok = mapped != nullptr;
    if (ok) {
      rgba->resize(size);
      std::memcpy(rgba->data(), mapped, size);
      SDL_UnmapGPUTransferBuffer(target.device, transfer);
    }
  }
  // The error text covers a missing fence, a failed wait and a failed map alike.
  if (!ok) *err = std::string("read-back failed: ") + SDL_GetError();
  SDL_ReleaseGPUTransferBuffer(target.device, transfer);
  return ok;
}

bool file_read(const std::string& path, std::vector<uint8_t>* out, std::string* err) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) {
    *err = "cannot open " + path;
    return false;
  }
  // Cleared only after the open succeeds, so a missing file leaves *out untouched.
  out->clear();
  uint8_t buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out->insert(out->end(), buf, buf + n);
  bool ok = !std::ferror(f);
  std::fclose(f);
  if (!ok) *err = "cannot read " + path;
  return ok;
}

std::string dep_data_path(const char* name) {
  const char* base = SDL_GetBasePath();
  // The base path is joined without adding a separator, matching the trailing slash of the "./"
  // fallback.
  return std::string(base ? base : "./") + "dep_checks/" + name;
}

}  // namespace qm
