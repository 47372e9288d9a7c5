// An SDL_GPU device with one offscreen colour target that tests draw into and
// read back. Needs SDL_Init(SDL_INIT_VIDEO) first; the Vulkan backend is asked
// for by name so a machine without it fails instead of testing something else.
#pragma once

#include <SDL3/SDL.h>

#include <cstdint>
#include <string>
#include <vector>

namespace qm {

struct GpuTarget {
  SDL_GPUDevice* device = nullptr;
  SDL_GPUTexture* texture = nullptr;
  SDL_GPUTextureFormat format = SDL_GPU_TEXTUREFORMAT_R8G8B8A8_UNORM;
  uint32_t width = 0;
  uint32_t height = 0;
};

// Creates the device (Vulkan, SPIR-V) and a width x height RGBA8 target.
bool gpu_target_create(uint32_t width, uint32_t height, GpuTarget* out, std::string* err);
void gpu_target_destroy(GpuTarget* target);

// Copies the target into *rgba (width x height x 4 bytes, top row first) after
// the GPU finished everything submitted so far.
bool gpu_target_read(const GpuTarget& target, std::vector<uint8_t>* rgba, std::string* err);

// Reads a whole file, e.g. a SPIR-V module the build compiled.
bool file_read(const std::string& path, std::vector<uint8_t>* out, std::string* err);

// Path of an input the build made for the checks (shaders, media), kept in
// dep_checks/ beside the test binary.
std::string dep_data_path(const char* name);

}  // namespace qm
