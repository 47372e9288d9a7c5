// SDL_GPU on the Vulkan backend draws offscreen and reads the pixels back.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>

#include "tests/deps/gpu_support.h"

namespace qm {
namespace {

// Position then colour, 24 bytes per vertex; the two attributes' offsets and the buffer pitch
// follow this layout.
struct Vertex {
  float x, y;
  float r, g, b, a;
};

// Reads one RGBA pixel of a width-wide picture.
uint32_t pixel_at(const std::vector<uint8_t>& rgba, uint32_t width, uint32_t x, uint32_t y) {
  // For width 64, pixel (32, 32) starts at byte (32 * 64 + 32) * 4 = 8320.
  const uint8_t* p = &rgba[(y * width + x) * 4];
  // Packs red into the top byte, so the expected colours read as 0xRRGGBBAA.
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

// Returns nullptr with *err set when the file cannot be read or SDL rejects the module; every
// shader uses entry point main.
SDL_GPUShader* shader_load(SDL_GPUDevice* device, const char* name, SDL_GPUShaderStage stage,
                           std::string* err) {
  std::vector<uint8_t> code;
  if (!file_read(dep_data_path(name), &code, err)) return nullptr;
  SDL_GPUShaderCreateInfo info = {};
  info.code = code.data();
  info.code_size = code.size();
  info.entrypoint = "main";
  info.format = SDL_GPU_SHADERFORMAT_SPIRV;
  info.stage = stage;
  SDL_GPUShader* shader = SDL_CreateGPUShader(device, &info);
  if (!shader) *err = std::string(name) + ": " + SDL_GetError();
  return shader;
}

class SdlGpu : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(SDL_Init(SDL_INIT_VIDEO)) << SDL_GetError(); }
  void TearDown() override { SDL_Quit(); }
};

TEST_F(SdlGpu, ClearsAndDrawsATriangleOffscreen) {
  constexpr uint32_t kSize = 64;
  GpuTarget target;
  std::string err;
  ASSERT_TRUE(gpu_target_create(kSize, kSize, &target, &err)) << err;
  EXPECT_STREQ(SDL_GetGPUDeviceDriver(target.device), "vulkan");

  SDL_GPUShader* vs = shader_load(target.device, "triangle.vert.spv", SDL_GPU_SHADERSTAGE_VERTEX, &err);
  ASSERT_NE(vs, nullptr) << err;
  SDL_GPUShader* fs = shader_load(target.device, "triangle.frag.spv", SDL_GPU_SHADERSTAGE_FRAGMENT, &err);
  ASSERT_NE(fs, nullptr) << err;

  // The vertex buffer sits at slot 1, not 0: an SDL release once indexed such
  // buffers wrongly on Vulkan, and the renderer binds several buffers at once.
  SDL_GPUVertexBufferDescription vbuf = {};
  vbuf.slot = 1;
  vbuf.pitch = sizeof(Vertex);
  vbuf.input_rate = SDL_GPU_VERTEXINPUTRATE_VERTEX;
  SDL_GPUVertexAttribute attrs[2] = {};
  // Fields are location, buffer slot, format and offset; both attributes name slot 1 to match
  // vbuf.slot.
  attrs[0] = {0, 1, SDL_GPU_VERTEXELEMENTFORMAT_FLOAT2, 0};
  attrs[1] = {1, 1, SDL_GPU_VERTEXELEMENTFORMAT_FLOAT4, offsetof(Vertex, r)};
  SDL_GPUColorTargetDescription color = {};
  color.format = target.format;
  SDL_GPUGraphicsPipelineCreateInfo pinfo = {};
  pinfo.vertex_shader = vs;
  pinfo.fragment_shader = fs;
  pinfo.vertex_input_state.vertex_buffer_descriptions = &vbuf;
  pinfo.vertex_input_state.num_vertex_buffers = 1;
  pinfo.vertex_input_state.vertex_attributes = attrs;
  pinfo.vertex_input_state.num_vertex_attributes = 2;
  pinfo.primitive_type = SDL_GPU_PRIMITIVETYPE_TRIANGLELIST;
  // With no culling the winding order of tri does not matter.
  pinfo.rasterizer_state.cull_mode = SDL_GPU_CULLMODE_NONE;
  pinfo.target_info.color_target_descriptions = &color;
  pinfo.target_info.num_color_targets = 1;
  SDL_GPUGraphicsPipeline* pipeline = SDL_CreateGPUGraphicsPipeline(target.device, &pinfo);
  ASSERT_NE(pipeline, nullptr) << SDL_GetError();
  // The shaders are released once the pipeline holds them, so only the pipeline needs freeing
  // later.
  SDL_ReleaseGPUShader(target.device, vs);
  SDL_ReleaseGPUShader(target.device, fs);

  // Wide side at the bottom in normalised device coordinates (y up).
  const Vertex tri[3] = {{-0.5f, -0.5f, 1, 0, 0, 1}, {0.5f, -0.5f, 1, 0, 0, 1}, {0.0f, 0.5f, 1, 0, 0, 1}};
  SDL_GPUBufferCreateInfo binfo = {};
  binfo.usage = SDL_GPU_BUFFERUSAGE_VERTEX;
  binfo.size = sizeof tri;
  SDL_GPUBuffer* vertices = SDL_CreateGPUBuffer(target.device, &binfo);
  ASSERT_NE(vertices, nullptr) << SDL_GetError();
  SDL_GPUTransferBufferCreateInfo tinfo = {};
  tinfo.usage = SDL_GPU_TRANSFERBUFFERUSAGE_UPLOAD;
  tinfo.size = sizeof tri;
  SDL_GPUTransferBuffer* upload = SDL_CreateGPUTransferBuffer(target.device, &tinfo);
  ASSERT_NE(upload, nullptr) << SDL_GetError();
  void* mapped = SDL_MapGPUTransferBuffer(target.device, upload, false);
  ASSERT_NE(mapped, nullptr) << SDL_GetError();
  std::memcpy(mapped, tri, sizeof tri);
  SDL_UnmapGPUTransferBuffer(target.device, upload);

  SDL_GPUCommandBuffer* cmd = SDL_AcquireGPUCommandBuffer(target.device);
  ASSERT_NE(cmd, nullptr) << SDL_GetError();
  SDL_GPUCopyPass* copy = SDL_BeginGPUCopyPass(cmd);
  SDL_GPUTransferBufferLocation from = {upload, 0};
  SDL_GPUBufferRegion to = {vertices, 0, sizeof tri};
  // The copy pass is recorded in the same command buffer ahead of the render pass, so the vertices
  // arrive before the draw reads them.
  SDL_UploadToGPUBuffer(copy, &from, &to, false);
  SDL_EndGPUCopyPass(copy);

  SDL_GPUColorTargetInfo ct = {};
  ct.texture = target.texture;
  // Every pixel the triangle does not cover stays this blue, which the probes expect as kBlue.
  ct.clear_color = {0.0f, 0.0f, 1.0f, 1.0f};
  ct.load_op = SDL_GPU_LOADOP_CLEAR;
  ct.store_op = SDL_GPU_STOREOP_STORE;
  SDL_GPURenderPass* pass = SDL_BeginGPURenderPass(cmd, &ct, 1, nullptr);
  ASSERT_NE(pass, nullptr) << SDL_GetError();
  SDL_BindGPUGraphicsPipeline(pass, pipeline);
  SDL_GPUBufferBinding binding = {vertices, 0};
  // First slot 1 must equal the slot in the pipeline's vertex buffer description.
  SDL_BindGPUVertexBuffers(pass, 1, &binding, 1);
  // Three vertices, one instance, starting at vertex 0 and instance 0.
  SDL_DrawGPUPrimitives(pass, 3, 1, 0, 0);
  SDL_EndGPURenderPass(pass);
  // No fence is taken here; gpu_target_read submits after this buffer and waits for all of it.
  ASSERT_TRUE(SDL_SubmitGPUCommandBuffer(cmd)) << SDL_GetError();

  std::vector<uint8_t> rgba;
  ASSERT_TRUE(gpu_target_read(target, &rgba, &err)) << err;
  const uint32_t kRed = 0xFF0000FF, kBlue = 0x0000FFFF;
  // With x = (ndc + 1) * 32 and row = (1 - ndc_y) * 32 the corners land at (16,48), (48,48) and
  // (32,16). At row 44 the half-width is 16 * 28 / 32 = 14, so x 18..46 is red and both (20,44)
  // and (44,44) fall inside; at row 20 it is 2, so x 30..34 only, and (20,20) and (44,20) stay
  // blue; row 60 lies below the base.
  struct Probe {
    uint32_t x, y, want;
  };
  // Row 0 is the top: the wide base lies in the lower rows.
  const Probe probes[] = {
      {1, 1, kBlue},   {62, 62, kBlue}, {32, 32, kRed},  {20, 44, kRed},
      {44, 44, kRed},  {20, 20, kBlue}, {44, 20, kBlue}, {32, 60, kBlue},
  };
  for (const Probe& p : probes) {
    EXPECT_EQ(pixel_at(rgba, kSize, p.x, p.y), p.want) << "pixel " << p.x << "," << p.y;
  }

  // Released only after the read-back has waited for the GPU to finish every command that used
  // them.
  SDL_ReleaseGPUTransferBuffer(target.device, upload);
  SDL_ReleaseGPUBuffer(target.device, vertices);
  SDL_ReleaseGPUGraphicsPipeline(target.device, pipeline);
  gpu_target_destroy(&target);
}

}  // namespace
}  // namespace qm
