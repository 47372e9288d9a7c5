/*
 * Picks the shader format a device accepts, reads the matching file from the shader folder, checks
 * its bytes and hands them to SDL_GPU. load_shader drives the whole path: shader_file_kind turns
 * the device's format mask into an extension and entry point, SDL_LoadFile reads folder + name +
 * extension, and shader_bytes_check rejects empty or malformed modules before SDL_CreateGPUShader
 * sees them. The file's bytes are freed on every path after the read, and any failure leaves one
 * QM-REN line in the log.
 */
#include "render/shader.h"

#include <SDL3/SDL_error.h>
#include <SDL3/SDL_iostream.h>
#include <SDL3/SDL_stdinc.h>

#include <cstring>

#include "render/render_log.h"

namespace qm {

namespace {

// The first word of a SPIR-V module, read little-endian below and compared against this.
constexpr uint32_t SPIRV_MAGIC = 0x07230203;
// Five 32-bit header words, so a module shorter than 20 bytes is refused.
constexpr size_t SPIRV_HEADER_BYTES = 5 * 4;  // magic, version, generator, bound, schema

// Order is priority: a device that takes both MSL and SPIR-V gets the .msl file with entry point
// main0.
constexpr ShaderFileKind FILE_KINDS[] = {
    {SDL_GPU_SHADERFORMAT_MSL, ".msl", "main0"},
    {SDL_GPU_SHADERFORMAT_SPIRV, ".spv", "main"},
    {SDL_GPU_SHADERFORMAT_DXBC, ".d3d12.dxbc", "main"},
};

}  // namespace

bool shader_file_kind(SDL_GPUShaderFormat device_formats, ShaderFileKind* out) {
  // device_formats is a bitmask; the first entry whose bit is set wins, and *out is left untouched
  // when none is.
  for (const ShaderFileKind& kind : FILE_KINDS) {
    if (device_formats & kind.format) {
      *out = kind;
      return true;
    }
  }
  return false;
}

// Formats other than SPIR-V and DXBC, such as MSL, pass once the file is non-empty. Example: a
// 22-byte SPIR-V file fails on 22 % 4 = 2; a 16-byte one is whole words but shorter than the
// 20-byte header.
bool shader_bytes_check(SDL_GPUShaderFormat format, const uint8_t* bytes, size_t size, std::string* err) {
  if (size == 0) {
    *err = "empty file";
    return false;
  }
  if (format == SDL_GPU_SHADERFORMAT_SPIRV) {
    if (size % 4 != 0) {
      *err = "not SPIR-V: " + std::to_string(size) + " bytes are not whole 32-bit words";
      return false;
    }
    // The size checks come first so that reading bytes[0..3] never goes past the buffer.
    if (size < SPIRV_HEADER_BYTES) {
      *err = "not SPIR-V: shorter than its header";
      return false;
    }
    // Modules are written in the machine's byte order, which every platform
    // the game runs on has little-endian.
    const uint32_t magic = uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 |
                           uint32_t(bytes[3]) << 24;
    if (magic != SPIRV_MAGIC) {
      *err = "not SPIR-V: wrong magic number";
      return false;
    }
  } else if (format == SDL_GPU_SHADERFORMAT_DXBC) {
    // size < 4 is tested first, so memcmp never reads past a short file.
    if (size < 4 || std::memcmp(bytes, "DXBC", 4) != 0) {
      *err = "not DXBC: no DXBC tag";
      return false;
    }
  }
  return true;
}

SDL_GPUShader* load_shader(SDL_GPUDevice* device, const std::string& folder, const std::string& name,
                           SDL_GPUShaderStage stage, const ShaderResources& resources) {
  ShaderFileKind kind;
  if (!shader_file_kind(SDL_GetGPUShaderFormats(device), &kind)) {
    render_log("QM-REN-10 no supported shader format (MSL/SPIR-V/DXBC) for %s", name.c_str());
    return nullptr;
  }
  const std::string path = folder + name + kind.extension;
  size_t size = 0;
  // Allocated by SDL; released with SDL_free below whether or not a shader is made.
  void* bytes = SDL_LoadFile(path.c_str(), &size);
  if (!bytes) {
    render_log("QM-REN-11 couldn't read shader %s: %s", path.c_str(), SDL_GetError());
    return nullptr;
  }
  std::string reason;
  SDL_GPUShader* shader = nullptr;
  // reason holds the check's message, or SDL's error when creation fails, so the single log line
  // names whichever step failed.
  if (shader_bytes_check(kind.format, static_cast<const uint8_t*>(bytes), size, &reason)) {
    SDL_GPUShaderCreateInfo info = {};
    info.code_size = size;
    info.code = static_cast<const Uint8*>(bytes);
    info.entrypoint = kind.entry_point;
    info.format = kind.format;
    info.stage = stage;
    info.num_samplers = resources.samplers;
    info.num_storage_textures = resources.storage_textures;
    info.num_storage_buffers = resources.storage_buffers;
    info.num_uniform_buffers = resources.uniform_buffers;
    shader = SDL_CreateGPUShader(device, &info);
    if (!shader) reason = SDL_GetError();
  }
  SDL_free(bytes);
  if (!shader) render_log("QM-REN-12 couldn't create shader %s: %s", path.c_str(), reason.c_str());
  return shader;
}

}  // namespace qm
