// Shader files: which file a device reads, what is refused before it reaches
// the driver, and the game's own shaders drawing on a real device.
#include "render/shader.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/platform.h"
#include "render/renderer.h"
#include "tests/gpu_fixture.h"

namespace qm::shader_test {
namespace {

// The table pins the preference order: MSL beats SPIR-V and METALLIB, SPIR-V beats DXBC, and DXBC
// beats DXIL. MSL is paired with the entry point "main0" and the others with "main". A set that
// holds only DXIL, or the INVALID value, is refused.
TEST(ShaderFileKind, MetalFirstThenSpirvThenDxbc) {
  struct Case {
    SDL_GPUShaderFormat formats;
    bool ok;
    SDL_GPUShaderFormat chosen;
    const char* extension;
    const char* entry_point;
  };
  const Case cases[] = {
      {SDL_GPU_SHADERFORMAT_MSL | SDL_GPU_SHADERFORMAT_SPIRV, true, SDL_GPU_SHADERFORMAT_MSL, ".msl", "main0"},
      {SDL_GPU_SHADERFORMAT_MSL | SDL_GPU_SHADERFORMAT_METALLIB, true, SDL_GPU_SHADERFORMAT_MSL, ".msl", "main0"},
      {SDL_GPU_SHADERFORMAT_SPIRV, true, SDL_GPU_SHADERFORMAT_SPIRV, ".spv", "main"},
      {SDL_GPU_SHADERFORMAT_SPIRV | SDL_GPU_SHADERFORMAT_DXBC, true, SDL_GPU_SHADERFORMAT_SPIRV, ".spv", "main"},
      {SDL_GPU_SHADERFORMAT_DXBC | SDL_GPU_SHADERFORMAT_DXIL, true, SDL_GPU_SHADERFORMAT_DXBC, ".d3d12.dxbc", "main"},
      {SDL_GPU_SHADERFORMAT_DXIL, false, 0, "", ""},
      {SDL_GPU_SHADERFORMAT_INVALID, false, 0, "", ""},
  };
  for (const Case& c : cases) {
    ShaderFileKind kind;
    ASSERT_EQ(shader_file_kind(c.formats, &kind), c.ok) << c.formats;
    // When shader_file_kind refuses, the test makes no claim about what it left in kind, so the
    // fields are read only on success.
    if (!c.ok) continue;
    EXPECT_EQ(kind.format, c.chosen) << c.formats;
    EXPECT_STREQ(kind.extension, c.extension) << c.formats;
    EXPECT_STREQ(kind.entry_point, c.entry_point) << c.formats;
  }
}

// Packs each 32-bit value lowest byte first, four bytes per value. For example,
// words({0x07230203}) gives 03 02 23 07, the same four bytes the odd-size case starts with.
std::vector<uint8_t> words(std::initializer_list<uint32_t> values) {
  std::vector<uint8_t> bytes;
  for (uint32_t v : values) {
    for (int i = 0; i < 4; ++i) bytes.push_back(uint8_t(v >> (8 * i)));
  }
  return bytes;
}

// The cases expect SPIR-V to be refused when it is empty, not a whole number of 32-bit words, too
// short (one word fails, five pass) or has the wrong first word, including the same bytes in
// swapped order. DXBC needs the four-byte tag, so three bytes fail. MSL only has to be non-empty.
TEST(ShaderBytesCheck, RefusesWhatNoDriverShouldSee) {
  // 24 bytes is six whole words, so the text gets past the size checks and is refused only by the
  // magic check.
  const std::string text = "this is not a shader!!!\n";  // 24 bytes
  struct Case {
    const char* what;
    SDL_GPUShaderFormat format;
    std::vector<uint8_t> bytes;
    const char* err;  // null: accepted
  };
  const Case cases[] = {
      {"empty SPIR-V", SDL_GPU_SHADERFORMAT_SPIRV, {}, "empty file"},
      {"odd size", SDL_GPU_SHADERFORMAT_SPIRV, {0x03, 0x02, 0x23, 0x07, 0, 0, 0},
       "not SPIR-V: 7 bytes are not whole 32-bit words"},
      {"magic only", SDL_GPU_SHADERFORMAT_SPIRV, words({0x07230203}), "not SPIR-V: shorter than its header"},
      {"text", SDL_GPU_SHADERFORMAT_SPIRV, std::vector<uint8_t>(text.begin(), text.end()),
       "not SPIR-V: wrong magic number"},
      {"swapped magic", SDL_GPU_SHADERFORMAT_SPIRV, words({0x03022307, 0x10000, 0, 8, 0}),
       "not SPIR-V: wrong magic number"},
      {"header", SDL_GPU_SHADERFORMAT_SPIRV, words({0x07230203, 0x10000, 0, 8, 0}), nullptr},
      {"empty DXBC", SDL_GPU_SHADERFORMAT_DXBC, {}, "empty file"},
      {"DXBC tag", SDL_GPU_SHADERFORMAT_DXBC, {'D', 'X', 'B', 'C', 1, 2, 3, 4}, nullptr},
      {"no DXBC tag", SDL_GPU_SHADERFORMAT_DXBC, {'D', 'X', 'B'}, "not DXBC: no DXBC tag"},
      {"empty MSL", SDL_GPU_SHADERFORMAT_MSL, {}, "empty file"},
      {"MSL text", SDL_GPU_SHADERFORMAT_MSL, {'/', '/'}, nullptr},
  };
  for (const Case& c : cases) {
    // The sentinel shows that success leaves err alone, while a refusal overwrites it with exactly
    // the listed message.
    std::string err = "untouched";
    EXPECT_EQ(shader_bytes_check(c.format, c.bytes.data(), c.bytes.size(), &err), c.err == nullptr) << c.what;
    EXPECT_EQ(err, c.err ? c.err : "untouched") << c.what;
  }
}

// Adds a Vulkan renderer on top of GpuTest's device setup and gives the tests helpers to load the
// game's shaders and build a fullscreen pipeline around them.
class ShaderTest : public test::GpuTest {
 protected:
  void SetUp() override {
    GpuTest::SetUp();
    // If the base setup already failed, the renderer must not be started on a device that isn't
    // there.
    if (HasFatalFailure()) return;
    std::string reason;
    // Every file name the tests below expect ends in .spv, which is the SPIR-V choice for this
    // backend.
    ASSERT_TRUE(renderer_init_backend(renderer_, nullptr, RenderBackend::VULKAN, false, &reason)) << reason;
    device_ = renderer_.gpu.device;
    // Cleared after init, so any lines the init logged don't count against the tests' empty-log
    // checks.
    clear_lines();
  }
  // The renderer is shut down before the base tears down its part, the reverse of SetUp.
  void TearDown() override {
    renderer_shutdown(renderer_);
    GpuTest::TearDown();
  }

  // The directory keeps its trailing slash because load_shader glues the name straight onto it, as
  // the glued case below shows. The caller must release the returned shader, which is null on
  // failure.
  SDL_GPUShader* game_shader(const char* name, SDL_GPUShaderStage stage, uint32_t uniform_buffers,
                             uint32_t samplers) {
    ShaderResources resources;
    resources.uniform_buffers = uniform_buffers;
    resources.samplers = samplers;
    return load_shader(device_, resource_dir() + "shaders/", name, stage, resources);
  }

  // The fullscreen triangle with a fragment shader, into a colour target of
  // that format.
  SDL_GPUGraphicsPipeline* fullscreen_pipeline(SDL_GPUShader* fs, SDL_GPUTextureFormat format,
                                               const SDL_GPUColorTargetBlendState& blend) {
    // Three vertices with no vertex buffer, so the vertex shader has to make the triangle from its
    // vertex index alone. fs is handed over: on success both shaders are released once the
    // pipeline exists, which SDL allows.
    SDL_GPUShader* vs = game_shader("fullscreen.vert", SDL_GPU_SHADERSTAGE_VERTEX, 0, 0);
    if (!vs || !fs) return nullptr;
    SDL_GPUColorTargetDescription color = {};
    color.format = format;
    color.blend_state = blend;
    SDL_GPUGraphicsPipelineCreateInfo info = {};
    info.vertex_shader = vs;
    info.fragment_shader = fs;
    info.primitive_type = SDL_GPU_PRIMITIVETYPE_TRIANGLELIST;
    // With culling off, the triangle's winding can't decide whether it is drawn.
    info.rasterizer_state.cull_mode = SDL_GPU_CULLMODE_NONE;
    info.target_info.color_target_descriptions = &color;
    info.target_info.num_color_targets = 1;
    SDL_GPUGraphicsPipeline* pipeline = SDL_CreateGPUGraphicsPipeline(device_, &info);
    SDL_ReleaseGPUShader(device_, vs);
    SDL_ReleaseGPUShader(device_, fs);
    return pipeline;
  }

  // Linear filtering is what makes stretched and half-size textures blend neighbouring texels,
  // which the quarter values below rely on. Clamping keeps edge pixels from picking up texels from
  // the opposite side.
  SDL_GPUSampler* linear_clamp_sampler() {
    SDL_GPUSamplerCreateInfo info = {};
    info.min_filter = SDL_GPU_FILTER_LINEAR;
    info.mag_filter = SDL_GPU_FILTER_LINEAR;
    info.mipmap_mode = SDL_GPU_SAMPLERMIPMAPMODE_NEAREST;
    info.address_mode_u = SDL_GPU_SAMPLERADDRESSMODE_CLAMP_TO_EDGE;
    info.address_mode_v = SDL_GPU_SAMPLERADDRESSMODE_CLAMP_TO_EDGE;
    info.address_mode_w = SDL_GPU_SAMPLERADDRESSMODE_CLAMP_TO_EDGE;
    return SDL_CreateGPUSampler(device_, &info);
  }

  Renderer renderer_;
  SDL_GPUDevice* device_ = nullptr;
};

// A folder of its own for the test's files, removed afterwards.
class ShaderFolder {
 public:
  // The folder name includes the process id, so test processes running side by side don't share a
  // folder.
  ShaderFolder() {
    path_ = std::filesystem::temp_directory_path() / ("qm_shader_test_" + std::to_string(getpid()));
    std::filesystem::create_directories(path_);
  }
  // The error_code overload keeps remove_all from throwing out of the destructor.
  ~ShaderFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  // The trailing slash is there because load_shader adds none of its own.
  std::string dir() const { return path_.string() + "/"; }
  // The stream is opened in binary mode, so the bytes land exactly as given, with no line-ending
  // changes.
  void write(const std::string& name, const std::string& bytes) const {
    std::ofstream(path_ / name, std::ios::binary) << bytes;
  }

 private:
  std::filesystem::path path_;
};

// Each shader is loaded with the uniform-buffer and sampler counts it is used with below. The test
// passes only if all three load and nothing at all is logged.
TEST_F(ShaderTest, TheGameShadersLoad) {
  struct Case {
    const char* name;
    SDL_GPUShaderStage stage;
    uint32_t uniform_buffers, samplers;
  };
  const Case cases[] = {
      {"fullscreen.vert", SDL_GPU_SHADERSTAGE_VERTEX, 0, 0},
      {"smoke_composite.frag", SDL_GPU_SHADERSTAGE_FRAGMENT, 0, 1},
      {"sharpen.frag", SDL_GPU_SHADERSTAGE_FRAGMENT, 1, 1},
  };
  for (const Case& c : cases) {
    SDL_GPUShader* shader = game_shader(c.name, c.stage, c.uniform_buffers, c.samplers);
    EXPECT_NE(shader, nullptr) << c.name << "\n" << all_lines();
    if (shader) SDL_ReleaseGPUShader(device_, shader);
  }
  EXPECT_TRUE(lines().empty()) << all_lines();
}

// Error codes by stage: 11 when the file can't be read, 12 when shader_bytes_check refuses the
// bytes, 10 when the device offers no usable format. Each failure gives back null and exactly one
// line.
TEST_F(ShaderTest, MissingOrBrokenFilesGiveOneLineAndNoShader) {
  ShaderFolder folder;
  folder.write("empty.frag.spv", "");
  folder.write("odd.frag.spv", "1234567");
  folder.write("text.frag.spv", "this is not a shader!!!\n");
  // The four bytes that open a valid file, alone: whole words with the right magic, but too short
  // for the header.
  folder.write("magic.frag.spv", std::string("\x03\x02\x23\x07", 4));
  struct Case {
    const char* name;
    std::string line;  // the start of it
  };
  const std::string dir = folder.dir();
  const Case cases[] = {
      {"missing.frag", "QM-REN-11 couldn't read shader " + dir + "missing.frag.spv: "},
      {"empty.frag", "QM-REN-12 couldn't create shader " + dir + "empty.frag.spv: empty file"},
      {"odd.frag", "QM-REN-12 couldn't create shader " + dir + "odd.frag.spv: not SPIR-V: 7 bytes are not whole"},
      {"text.frag", "QM-REN-12 couldn't create shader " + dir + "text.frag.spv: not SPIR-V: wrong magic number"},
      {"magic.frag", "QM-REN-12 couldn't create shader " + dir + "magic.frag.spv: not SPIR-V: shorter than its header"},
  };
  for (const Case& c : cases) {
    clear_lines();
    ShaderResources resources;
    resources.samplers = 1;
    EXPECT_EQ(load_shader(device_, dir, c.name, SDL_GPU_SHADERSTAGE_FRAGMENT, resources), nullptr) << c.name;
    ASSERT_EQ(lines().size(), 1u) << all_lines();
    // rfind with position 0 can only match at the start, so this is a prefix check.
    EXPECT_EQ(lines()[0].rfind(c.line, 0), 0u) << lines()[0];
  }

  // The caller gives the separator; without it the name is glued on.
  clear_lines();
  // Without the slash the path becomes ".../shaderssharpen.frag.spv". That file doesn't exist, so
  // this is a read failure.
  const std::string glued = resource_dir() + "shaders";
  EXPECT_EQ(load_shader(device_, glued, "sharpen.frag", SDL_GPU_SHADERSTAGE_FRAGMENT, ShaderResources{}), nullptr);
  EXPECT_EQ(lines_starting("QM-REN-11 couldn't read shader " + glued + "sharpen.frag.spv: "), 1) << all_lines();

  clear_lines();
  // With no device there is no format to choose. The file is never read, and the line names only
  // the bare shader name.
  EXPECT_EQ(load_shader(nullptr, dir, "sharpen.frag", SDL_GPU_SHADERSTAGE_FRAGMENT, ShaderResources{}), nullptr);
  EXPECT_EQ(lines(), std::vector<std::string>{"QM-REN-10 no supported shader format (MSL/SPIR-V/DXBC) for sharpen.frag"});
}

// The half-size smoke target laid over a frame: colour = smoke + frame x smoke
// alpha, the frame's alpha kept, on every pixel of the target and the right
// way up.
TEST_F(ShaderTest, SmokeCompositeCoversTheFrameAndBlends) {
  // The smoke target is half the frame's size each way, so every frame pixel samples it between
  // texels.
  constexpr uint32_t SIZE = 16;
  constexpr uint32_t HALF = SIZE / 2;
  SDL_GPUTexture* frame = test::test_texture(device_, SDL_GPU_TEXTUREFORMAT_R8G8B8A8_UNORM, SIZE, SIZE);
  ASSERT_NE(frame, nullptr) << SDL_GetError();
  // Colour becomes shader output + frame × output alpha, while alpha stays the frame's (0 × src +
  // 1 × dst). The expected values below take the shader output to be the smoke texel itself.
  SDL_GPUColorTargetBlendState blend = {};
  blend.enable_blend = true;
  blend.src_color_blendfactor = SDL_GPU_BLENDFACTOR_ONE;
  blend.dst_color_blendfactor = SDL_GPU_BLENDFACTOR_SRC_ALPHA;
  blend.color_blend_op = SDL_GPU_BLENDOP_ADD;
  blend.src_alpha_blendfactor = SDL_GPU_BLENDFACTOR_ZERO;
  blend.dst_alpha_blendfactor = SDL_GPU_BLENDFACTOR_ONE;
  blend.alpha_blend_op = SDL_GPU_BLENDOP_ADD;
  SDL_GPUShader* fs = game_shader("smoke_composite.frag", SDL_GPU_SHADERSTAGE_FRAGMENT, 0, 1);
  SDL_GPUGraphicsPipeline* pipeline = fullscreen_pipeline(fs, SDL_GPU_TEXTUREFORMAT_R8G8B8A8_UNORM, blend);
  ASSERT_NE(pipeline, nullptr) << SDL_GetError() << "\n" << all_lines();
  SDL_GPUSampler* sampler = linear_clamp_sampler();
  ASSERT_NE(sampler, nullptr) << SDL_GetError();
  const float frame_colour[4] = {0.5f, 0.5f, 1.0f, 1.0f};

  // Clears the smoke target when a colour is given, then composites it over
  // a frame of frame_colour.
  auto composite = [&](SDL_GPUTexture* smoke, const float* smoke_clear) {
    SDL_GPUCommandBuffer* cmd = SDL_AcquireGPUCommandBuffer(device_);
    if (smoke_clear) {
      SDL_GPUColorTargetInfo smoke_pass = {};
      smoke_pass.texture = smoke;
      smoke_pass.load_op = SDL_GPU_LOADOP_CLEAR;
      smoke_pass.store_op = SDL_GPU_STOREOP_STORE;
      smoke_pass.clear_color = {smoke_clear[0], smoke_clear[1], smoke_clear[2], smoke_clear[3]};
      // An empty pass whose only work is its clear and store.
      SDL_EndGPURenderPass(SDL_BeginGPURenderPass(cmd, &smoke_pass, 1, nullptr));
    }
    SDL_GPUColorTargetInfo frame_pass = {};
    frame_pass.texture = frame;
    frame_pass.load_op = SDL_GPU_LOADOP_CLEAR;
    frame_pass.store_op = SDL_GPU_STOREOP_STORE;
    frame_pass.clear_color = {frame_colour[0], frame_colour[1], frame_colour[2], frame_colour[3]};
    SDL_GPURenderPass* pass = SDL_BeginGPURenderPass(cmd, &frame_pass, 1, nullptr);
    SDL_BindGPUGraphicsPipeline(pass, pipeline);
    SDL_GPUTextureSamplerBinding binding = {smoke, sampler};
    SDL_BindGPUFragmentSamplers(pass, 0, &binding, 1);
    // One instance of the three-vertex triangle.
    SDL_DrawGPUPrimitives(pass, 3, 1, 0, 0);
    SDL_EndGPURenderPass(pass);
    SDL_SubmitGPUCommandBuffer(cmd);
    return test::texture_read(device_, frame, SDL_GPU_TEXTUREFORMAT_R8G8B8A8_UNORM, SIZE, SIZE);
  };
  // Worked example with puff {0.25, 0.5, 0, 0.5} over {0.5, 0.5, 1, 1}. Red: 0.25 + 0.5×0.5 = 0.5,
  // and 0.5×255 + 0.5 truncates to 128. Green: 0.5 + 0.25 = 0.75, which gives 191. Blue: 0 + 0.5 =
  // 0.5, which gives 128. Alpha: the frame's 1, which gives 255.
  auto expected = [&](const float smoke[4], int channel) {
    const float v = channel == 3 ? frame_colour[3] : smoke[channel] + frame_colour[channel] * smoke[3];
    return int(v * 255.0f + 0.5f);
  };

  // The game's own smoke target, one colour all over.
  SDL_GPUTexture* smoke = gpu_ensure_smoke(renderer_.gpu, HALF, HALF);
  ASSERT_NE(smoke, nullptr) << all_lines();
  const float puff[4] = {0.25f, 0.5f, 0.0f, 0.5f};
  const std::vector<uint8_t> rgba = composite(smoke, puff);
  ASSERT_EQ(rgba.size(), size_t(SIZE * SIZE * 4));
  int wrong = 0;
  for (uint32_t y = 0; y < SIZE; ++y) {
    for (uint32_t x = 0; x < SIZE; ++x) {
      // Allows one step for rounding and counts every channel outside it.
      for (int ch = 0; ch < 4; ++ch) wrong += std::abs(test::channel_at(rgba, SIZE, x, y, ch) - expected(puff, ch)) > 1;
    }
  }
  EXPECT_EQ(wrong, 0) << "pixel 0,0: " << test::channel_at(rgba, SIZE, 0, 0, 0) << ","
                      << test::channel_at(rgba, SIZE, 0, 0, 1) << "," << test::channel_at(rgba, SIZE, 0, 0, 2);

  // Four quadrants of different smoke land in their own corners.
  const float quadrants[4][4] = {
      {0.25f, 0.5f, 0.0f, 0.5f},  // top left
      {0.0f, 0.0f, 0.0f, 1.0f},   // top right: clear air
      {1.0f, 0.0f, 0.0f, 0.0f},   // bottom left: thick
      {0.0f, 0.25f, 0.0f, 0.75f},  // bottom right
  };
  // Each quadrant of the 8 × 8 pattern is 4 × 4. The index adds 2 for the bottom half and 1 for
  // the right half; for example x=5, y=2 picks 1, the top right.
  std::vector<uint8_t> pixels(HALF * HALF * 4);
  for (uint32_t y = 0; y < HALF; ++y) {
    for (uint32_t x = 0; x < HALF; ++x) {
      const float* q = quadrants[(y >= HALF / 2 ? 2 : 0) + (x >= HALF / 2 ? 1 : 0)];
      for (int ch = 0; ch < 4; ++ch) pixels[(y * HALF + x) * 4 + ch] = uint8_t(q[ch] * 255.0f + 0.5f);
    }
  }
  SDL_GPUTexture* pattern = test::test_texture(device_, SDL_GPU_TEXTUREFORMAT_R8G8B8A8_UNORM, HALF, HALF);
  ASSERT_TRUE(pattern && test::texture_upload(device_, pattern, HALF, HALF, pixels)) << SDL_GetError();
  const std::vector<uint8_t> corners = composite(pattern, nullptr);
  ASSERT_EQ(corners.size(), size_t(SIZE * SIZE * 4));
  struct Probe {
    uint32_t x, y;
    int quadrant;
  };
  // Two probes per quadrant, each far enough from the middle lines that linear filtering mixes
  // only texels of one quadrant. They also show the pattern is neither flipped nor mirrored.
  const Probe probes[] = {{1, 1, 0}, {5, 2, 0}, {14, 1, 1}, {10, 5, 1}, {1, 14, 2}, {4, 11, 2}, {14, 14, 3}, {11, 10, 3}};
  for (const Probe& p : probes) {
    for (int ch = 0; ch < 4; ++ch) {
      EXPECT_NEAR(test::channel_at(corners, SIZE, p.x, p.y, ch), expected(quadrants[p.quadrant], ch), 2)
          << "pixel " << p.x << "," << p.y << " channel " << ch;
    }
  }

  // Only the textures, sampler and pipeline this test made itself are released here.
  SDL_ReleaseGPUTexture(device_, pattern);
  SDL_ReleaseGPUSampler(device_, sampler);
  SDL_ReleaseGPUGraphicsPipeline(device_, pipeline);
  SDL_ReleaseGPUTexture(device_, frame);
}

// An 8 x 8 view stretched to 16 x 16: red marks its top half, green its right
// half. Sharpening steepens the soft edge that stretching makes, stays inside
// the neighbours' range and leaves flat parts alone.
TEST_F(ShaderTest, SharpenStretchesTheViewUprightAndSteepensEdges) {
  constexpr uint32_t VIEW = 8;
  constexpr uint32_t OUT = 16;
  SDL_GPUTexture* view = test::test_texture(device_, SDL_GPU_TEXTUREFORMAT_R8G8B8A8_UNORM, VIEW, VIEW);
  SDL_GPUTexture* out = test::test_texture(device_, SDL_GPU_TEXTUREFORMAT_R8G8B8A8_UNORM, OUT, OUT);
  ASSERT_TRUE(view && out) << SDL_GetError();
  std::vector<uint8_t> pixels(VIEW * VIEW * 4);
  for (uint32_t y = 0; y < VIEW; ++y) {
    for (uint32_t x = 0; x < VIEW; ++x) {
      uint8_t* p = &pixels[(y * VIEW + x) * 4];
      // Red fills rows 0 to 3 (the top half), and green fills columns 4 to 7 (the right half).
      p[0] = y < VIEW / 2 ? 255 : 0;
      p[1] = x >= VIEW / 2 ? 255 : 0;
      p[2] = 0;
      p[3] = 255;
    }
  }
  ASSERT_TRUE(test::texture_upload(device_, view, VIEW, VIEW, pixels)) << SDL_GetError();
  SDL_GPUShader* fs = game_shader("sharpen.frag", SDL_GPU_SHADERSTAGE_FRAGMENT, 1, 1);
  SDL_GPUGraphicsPipeline* pipeline = fullscreen_pipeline(fs, SDL_GPU_TEXTUREFORMAT_R8G8B8A8_UNORM, {});
  ASSERT_NE(pipeline, nullptr) << SDL_GetError() << "\n" << all_lines();
  SDL_GPUSampler* sampler = linear_clamp_sampler();

  auto draw = [&](float amount) {
    // Two groups of four floats: the view's texel size and the sharpen amount, then the output's
    // texel size. The draw with amount 0 is the plain stretch the other one is compared against.
    const float uniforms[8] = {1.0f / VIEW, 1.0f / VIEW, amount, 0.0f, 1.0f / OUT, 1.0f / OUT, 0.0f, 0.0f};
    SDL_GPUCommandBuffer* cmd = SDL_AcquireGPUCommandBuffer(device_);
    // The uniforms are pushed to slot 0 before the pass begins, matching the single uniform buffer
    // sharpen.frag was loaded with.
    SDL_PushGPUFragmentUniformData(cmd, 0, uniforms, sizeof uniforms);
    SDL_GPUColorTargetInfo target = {};
    target.texture = out;
    // The triangle covers every pixel, so whatever the target held before doesn't matter.
    target.load_op = SDL_GPU_LOADOP_DONT_CARE;
    target.store_op = SDL_GPU_STOREOP_STORE;
    SDL_GPURenderPass* pass = SDL_BeginGPURenderPass(cmd, &target, 1, nullptr);
    SDL_BindGPUGraphicsPipeline(pass, pipeline);
    SDL_GPUTextureSamplerBinding binding = {view, sampler};
    SDL_BindGPUFragmentSamplers(pass, 0, &binding, 1);
    SDL_DrawGPUPrimitives(pass, 3, 1, 0, 0);
    SDL_EndGPURenderPass(pass);
    SDL_SubmitGPUCommandBuffer(cmd);
    return test::texture_read(device_, out, SDL_GPU_TEXTUREFORMAT_R8G8B8A8_UNORM, OUT, OUT);
  };
  // The same pipeline is drawn twice, and only the amount differs.
  const std::vector<uint8_t> plain = draw(0.0f);
  const std::vector<uint8_t> sharp = draw(1.0f);
  ASSERT_EQ(plain.size(), size_t(OUT * OUT * 4));
  ASSERT_EQ(sharp.size(), plain.size());

  // Upright and unmirrored: red on top, green on the right.
  EXPECT_EQ(test::channel_at(plain, OUT, 0, 0, 0), 255);
  EXPECT_EQ(test::channel_at(plain, OUT, 0, 0, 1), 0);
  EXPECT_EQ(test::channel_at(plain, OUT, OUT - 1, OUT - 1, 0), 0);
  EXPECT_EQ(test::channel_at(plain, OUT, OUT - 1, OUT - 1, 1), 255);
  // Stretching blends the two texels at the edge: a quarter either side.
  EXPECT_NEAR(test::channel_at(plain, OUT, 7, 3, 1), 64, 2);
  EXPECT_NEAR(test::channel_at(plain, OUT, 8, 3, 1), 191, 2);
  EXPECT_NEAR(test::channel_at(plain, OUT, 3, 7, 0), 191, 2);

  // Only green is checked for steepening. Pixels within 2 of 0 or 255 must stay the same, darker
  // edge pixels must get darker and lighter ones lighter, and alpha must stay opaque everywhere.
  for (uint32_t y = 0; y < OUT; ++y) {
    for (uint32_t x = 0; x < OUT; ++x) {
      const int g_plain = test::channel_at(plain, OUT, x, y, 1);
      const int g_sharp = test::channel_at(sharp, OUT, x, y, 1);
      if (g_plain <= 2 || g_plain >= 253) {
        EXPECT_EQ(g_sharp, g_plain) << "flat part changed at " << x << "," << y;
      } else if (g_plain < 128) {
        EXPECT_LT(g_sharp, g_plain) << "dark side of the edge not darker at " << x << "," << y;
      } else {
        EXPECT_GT(g_sharp, g_plain) << "light side of the edge not lighter at " << x << "," << y;
      }
      EXPECT_EQ(test::channel_at(sharp, OUT, x, y, 3), 255);
    }
  }
  // The whole draw, including loading sharpen.frag, must log nothing.
  EXPECT_TRUE(lines().empty()) << all_lines();

  SDL_ReleaseGPUSampler(device_, sampler);
  SDL_ReleaseGPUGraphicsPipeline(device_, pipeline);
  SDL_ReleaseGPUTexture(device_, view);
  SDL_ReleaseGPUTexture(device_, out);
}

}  // namespace
}  // namespace qm::shader_test
