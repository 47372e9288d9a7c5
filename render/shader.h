// Shader files: one file per shader and format in the shader folder, turned
// into SDL_GPU shaders.
//
//   ShaderResources res;  res.uniform_buffers = 1;  res.samplers = 1;
//   SDL_GPUShader* fs = load_shader(device, resource_dir() + "shaders/", "sharpen.frag",
//                                   SDL_GPU_SHADERSTAGE_FRAGMENT, res);
//   ... make the pipelines ...
//   SDL_ReleaseGPUShader(device, fs);
//
// SPIR-V modules follow SDL_GPU's descriptor sets: vertex samplers in set 0,
// vertex uniforms in set 1, fragment samplers in set 2, fragment uniforms in
// set 3, each numbered from binding 0 by slot.
#pragma once

#include <SDL3/SDL_gpu.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace qm {

struct ShaderResources {
  uint32_t uniform_buffers = 0;
  uint32_t samplers = 0;
  uint32_t storage_buffers = 0;
  uint32_t storage_textures = 0;
};

// How one shader format lies on disk.
struct ShaderFileKind {
  SDL_GPUShaderFormat format = SDL_GPU_SHADERFORMAT_INVALID;
  const char* extension = "";   // appended to the shader's name
  const char* entry_point = "";
};

// The first of Metal source, SPIR-V and DXBC that the device takes; false
// when it takes none of them.
bool shader_file_kind(SDL_GPUShaderFormat device_formats, ShaderFileKind* out);

// Checks a loaded file before it reaches the driver, which would not survive
// an empty or foreign module: SPIR-V must be whole 32-bit words with the
// SPIR-V magic number and a full header, DXBC must start with its tag, Metal
// source must not be empty. One line in *err on false.
bool shader_bytes_check(SDL_GPUShaderFormat format, const uint8_t* bytes, size_t size, std::string* err);

// The shader `name` of the given stage from folder (with its trailing
// separator), or null after one QM-REN line in the log. The caller releases
// it once its pipelines are made.
SDL_GPUShader* load_shader(SDL_GPUDevice* device, const std::string& folder, const std::string& name,
                           SDL_GPUShaderStage stage, const ShaderResources& resources);

}  // namespace qm
