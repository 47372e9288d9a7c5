/*
 * Builds a flat-shaded triangle mesh from a map's worldspawn and func_wall brushes and draws it
 * with a depth-tested pipeline. brush_mesh_build turns each drawn face into a fan of triangles
 * coloured by the face's normal. brush_draw_create compiles the pipeline and uploads those
 * vertices once. brush_draw_frame clears the frame target to the sky colour and draws with the
 * matrix from brush_camera_matrix. A BrushDraw owns its device objects until brush_draw_release,
 * which create also calls first, so a second create frees what the first one made.
 */
#include "session/brush_mesh.h"

#include <SDL3/SDL_error.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/platform.h"
#include "render/renderer.h"
#include "render/shader.h"
#include "sim/brush.h"

namespace qm {

namespace {

// Near enough for a player standing against a wall, far enough for the
// largest maps.
constexpr float NEAR_PLANE = 2.0f;
constexpr float FAR_PLANE = 32768.0f;

float dot3(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// Tool textures that only shape play (player clips, zones, ladders) and the
// see-through ones (water, triggers) that a flat opaque face would turn into
// walls.
bool texture_drawn(std::string_view texture) {
  // Compared exactly, case included, so a name that differs only in case is drawn.
  constexpr std::string_view hidden[] = {"dev/clip",  "dev/ladder",    "dev/trigger_fail", "dev/zone",
                                         "dev/sign_edge", "dev/trigger", "dev/water",        "dev/waterfall",
                                         "dev/water_light"};
  for (std::string_view h : hidden) {
    if (texture == h) return false;
  }
  return true;
}

bool entity_drawn(const MapEntity& entity) {
  // Brush entities of any other class, triggers among them, add no faces.
  const std::string_view classname = entity.value("classname");
  return classname == "worldspawn" || classname == "func_wall";
}

}  // namespace

std::array<float, 3> brush_face_color(Vec3 n) {
  std::array<float, 3> base = {0.56f, 0.54f, 0.50f};  // walls
  // A z of more than ±0.7 (slopes within about 45.6 degrees of flat) counts as ground or ceiling.
  if (n.z > 0.7f) {
    base = {0.36f, 0.44f, 0.24f};  // ground
  } else if (n.z < -0.7f) {
    base = {0.30f, 0.29f, 0.28f};  // ceilings and undersides
  }
  // A sun high in the south-west: every direction a face may point gets a
  // different brightness, so neighbouring faces of a box never merge.
  const Vec3 sun = {0.32f, 0.52f, 0.79f};
  // Light runs from 0.1 (facing away from the sun) to 1.0. A flat floor has a dot of 0.79 and a
  // light of 0.9055, which gives a colour of about (0.326, 0.398, 0.217).
  const float light = 0.55f + 0.45f * std::clamp(dot3(n, sun), -1.0f, 1.0f);
  return {base[0] * light, base[1] * light, base[2] * light};
}

std::vector<BrushVertex> brush_mesh_build(const MapFile& map) {
  std::vector<BrushVertex> out;
  for (const MapEntity& entity : map.entities) {
    if (!entity_drawn(entity)) continue;
    for (const MapBrush& brush : entity.brushes) {
      const std::vector<Plane> planes = brush_planes(brush);
      const std::vector<Winding> windings = brush_windings(planes);
      // Winding i is paired with plane i and with face i's texture. A face needs at least 3
      // points, a matching face entry and a drawn texture.
      for (size_t i = 0; i < windings.size() && i < planes.size(); ++i) {
        const std::vector<Vec3>& pts = windings[i].points;
        if (pts.size() < 3 || i >= brush.faces.size() || !texture_drawn(brush.faces[i].texture)) continue;
        const std::array<float, 3> c = brush_face_color(planes[i].normal);
        // A fan from point 0: n points give n-2 triangles, so a quad adds 6 vertices. This relies
        // on the winding being convex.
        for (size_t k = 1; k + 1 < pts.size(); ++k) {
          // Position first, then colour, matching the two vertex attributes set up in
          // brush_draw_create.
          for (const Vec3& p : {pts[0], pts[k], pts[k + 1]}) out.push_back({p.x, p.y, p.z, c[0], c[1], c[2]});
        }
      }
    }
  }
  return out;
}

std::array<float, 16> brush_camera_matrix(Vec3 eye, ViewAngles view, float fov_x, float aspect) {
  Vec3 fwd;
  Vec3 right;
  Vec3 up;
  angle_vectors(view, &fwd, &right, &up);
  // The clamp keeps the tangent finite and positive.
  const float fov = std::clamp(fov_x, 10.0f, 170.0f);
  const float sx = 1.0f / std::tan(fov * 0.5f * 3.14159265f / 180.0f);
  // The horizontal field of view stays fixed and the vertical one follows the aspect: 90 degrees
  // at 16:9 gives sy of about 1.778, a vertical view of about 58.7 degrees. An aspect of zero or
  // less counts as 1.
  const float sy = sx * (aspect > 0.0f ? aspect : 1.0f);
  // Depth is (a*d + b)/d for a forward distance d, which gives 0 at the near plane and 1 at the
  // far one. This matches the LESS test and the depth cleared to 1.
  const float a = FAR_PLANE / (FAR_PLANE - NEAR_PLANE);
  const float b = -FAR_PLANE * NEAR_PLANE / (FAR_PLANE - NEAR_PLANE);
  // Rows of the matrix: clip x from right, clip y from up, depth and w from
  // the forward distance.
  const float rows[4][4] = {
      {sx * right.x, sx * right.y, sx * right.z, -sx * dot3(right, eye)},
      {sy * up.x, sy * up.y, sy * up.z, -sy * dot3(up, eye)},
      {a * fwd.x, a * fwd.y, a * fwd.z, -a * dot3(fwd, eye) + b},
      {fwd.x, fwd.y, fwd.z, -dot3(fwd, eye)},
  };
  std::array<float, 16> m{};
  for (int row = 0; row < 4; ++row) {
    // Stored column-major: m[col*4 + row].
    for (int col = 0; col < 4; ++col) m[col * 4 + row] = rows[row][col];
  }
  return m;
}

bool brush_draw_create(BrushDraw& draw, Renderer& renderer, const std::vector<BrushVertex>& verts, std::string* err) {
  // Frees anything an earlier create left, so re-creating does not leak.
  brush_draw_release(draw);
  SDL_GPUDevice* device = renderer.gpu.device;
  if (!device) {
    if (err) *err = "no render device";
    return false;
  }
  draw.device = device;
  const std::string folder = resource_dir() + "shaders/";
  ShaderResources vres;
  // One vertex uniform buffer, which brush_draw_frame fills with the camera matrix.
  vres.uniform_buffers = 1;
  SDL_GPUShader* vs = load_shader(device, folder, "brush_flat.vert", SDL_GPU_SHADERSTAGE_VERTEX, vres);
  SDL_GPUShader* fs = load_shader(device, folder, "brush_flat.frag", SDL_GPU_SHADERSTAGE_FRAGMENT, ShaderResources{});
  // Both shaders are needed; if either is missing, the pipeline stays null and create fails below.
  if (vs && fs) {
    SDL_GPUVertexBufferDescription vb = {};
    vb.slot = 0;
    vb.pitch = sizeof(BrushVertex);
    vb.input_rate = SDL_GPU_VERTEXINPUTRATE_VERTEX;
    SDL_GPUVertexAttribute attrs[2] = {};
    attrs[0].location = 0;
    attrs[0].format = SDL_GPU_VERTEXELEMENTFORMAT_FLOAT3;
    attrs[0].offset = 0;
    attrs[1].location = 1;
    attrs[1].format = SDL_GPU_VERTEXELEMENTFORMAT_FLOAT3;
    attrs[1].offset = 3 * sizeof(float);
    SDL_GPUColorTargetDescription color = {};
    color.format = renderer.gpu.swapchain_format;
    SDL_GPUGraphicsPipelineCreateInfo info = {};
    info.vertex_shader = vs;
    info.fragment_shader = fs;
    info.vertex_input_state.vertex_buffer_descriptions = &vb;
    info.vertex_input_state.num_vertex_buffers = 1;
    info.vertex_input_state.vertex_attributes = attrs;
    info.vertex_input_state.num_vertex_attributes = 2;
    info.primitive_type = SDL_GPU_PRIMITIVETYPE_TRIANGLELIST;
    info.rasterizer_state.fill_mode = SDL_GPU_FILLMODE_FILL;
    // No culling, so a face shows whichever way its winding runs.
    info.rasterizer_state.cull_mode = SDL_GPU_CULLMODE_NONE;
    info.depth_stencil_state.enable_depth_test = true;
    info.depth_stencil_state.enable_depth_write = true;
    info.depth_stencil_state.compare_op = SDL_GPU_COMPAREOP_LESS;
    info.target_info.color_target_descriptions = &color;
    info.target_info.num_color_targets = 1;
    info.target_info.has_depth_stencil_target = true;
    info.target_info.depth_stencil_format = renderer.gpu.depth_format;
    draw.pipeline = SDL_CreateGPUGraphicsPipeline(device, &info);
    if (!draw.pipeline && err) *err = std::string("the brush pipeline failed: ") + SDL_GetError();
  } else if (err) {
    *err = "the brush shaders are missing (see the log)";
  }
  // Shaders may be released once the pipeline exists, and they are released on every path.
  if (vs) SDL_ReleaseGPUShader(device, vs);
  if (fs) SDL_ReleaseGPUShader(device, fs);
  if (!draw.pipeline) {
    brush_draw_release(draw);
    return false;
  }
  // With no vertices, the pipeline alone counts as success; vertex_count stays 0 and a frame only
  // clears to the sky.
  if (verts.empty()) return true;

  const uint32_t bytes = static_cast<uint32_t>(verts.size() * sizeof(BrushVertex));
  SDL_GPUBufferCreateInfo binfo = {};
  binfo.usage = SDL_GPU_BUFFERUSAGE_VERTEX;
  binfo.size = bytes;
  draw.vertices = SDL_CreateGPUBuffer(device, &binfo);
  SDL_GPUTransferBufferCreateInfo tinfo = {};
  tinfo.usage = SDL_GPU_TRANSFERBUFFERUSAGE_UPLOAD;
  tinfo.size = bytes;
  // Each step runs only if the one before it succeeded, so ok stays false at the first failure.
  SDL_GPUTransferBuffer* transfer = draw.vertices ? SDL_CreateGPUTransferBuffer(device, &tinfo) : nullptr;
  void* mapped = transfer ? SDL_MapGPUTransferBuffer(device, transfer, false) : nullptr;
  bool ok = false;
  if (mapped) {
    std::memcpy(mapped, verts.data(), bytes);
    SDL_UnmapGPUTransferBuffer(device, transfer);
    SDL_GPUCommandBuffer* cmd = SDL_AcquireGPUCommandBuffer(device);
    if (cmd) {
      SDL_GPUCopyPass* copy = SDL_BeginGPUCopyPass(cmd);
      SDL_GPUTransferBufferLocation src = {transfer, 0};
      SDL_GPUBufferRegion dst = {draw.vertices, 0, bytes};
      SDL_UploadToGPUBuffer(copy, &src, &dst, false);
      SDL_EndGPUCopyPass(copy);
      ok = SDL_SubmitGPUCommandBuffer(cmd);
    }
  }
  if (!ok && err) *err = std::string("the map's vertices didn't upload: ") + SDL_GetError();
  // SDL defers the actual release until the submitted copy has finished with the buffer.
  if (transfer) SDL_ReleaseGPUTransferBuffer(device, transfer);
  // On failure the pipeline is released as well, so a BrushDraw is either complete or empty.
  if (!ok) {
    brush_draw_release(draw);
    return false;
  }
  // Set only after a successful upload, which is what brush_draw_frame checks before drawing.
  draw.vertex_count = static_cast<uint32_t>(verts.size());
  return true;
}

void brush_draw_release(BrushDraw& draw) {
  if (draw.device) {
    if (draw.vertices) SDL_ReleaseGPUBuffer(draw.device, draw.vertices);
    if (draw.pipeline) SDL_ReleaseGPUGraphicsPipeline(draw.device, draw.pipeline);
  }
  // Resets every field, the device included, so a second release does nothing.
  draw = BrushDraw{};
}

void brush_draw_frame(BrushDraw& draw, Renderer& renderer, uint32_t width, uint32_t height,
                      const std::array<float, 16>& camera, const std::array<float, 3>& sky) {
  // Without a frame command buffer or target there is nothing to draw into.
  if (!renderer.frame_cmd || !renderer.frame_target) return;
  SDL_GPUColorTargetInfo color = {};
  color.texture = renderer.frame_target;
  color.load_op = SDL_GPU_LOADOP_CLEAR;
  color.store_op = SDL_GPU_STOREOP_STORE;
  color.clear_color = {sky[0], sky[1], sky[2], 1.0f};
  SDL_GPUTexture* depth = draw.pipeline ? gpu_ensure_depth(renderer.gpu, width, height, false, 1) : nullptr;
  SDL_GPUDepthStencilTargetInfo depth_info = {};
  depth_info.texture = depth;
  depth_info.clear_depth = 1.0f;
  depth_info.load_op = SDL_GPU_LOADOP_CLEAR;
  depth_info.store_op = SDL_GPU_STOREOP_DONT_CARE;
  depth_info.stencil_load_op = SDL_GPU_LOADOP_DONT_CARE;
  depth_info.stencil_store_op = SDL_GPU_STOREOP_DONT_CARE;
  // The pass starts even without a pipeline or depth texture, so the sky clear still happens.
  SDL_GPURenderPass* pass = SDL_BeginGPURenderPass(renderer.frame_cmd, &color, 1, depth ? &depth_info : nullptr);
  if (!pass) return;
  if (depth && draw.vertices && draw.vertex_count > 0) {
    SDL_BindGPUGraphicsPipeline(pass, draw.pipeline);
    SDL_GPUBufferBinding binding = {draw.vertices, 0};
    SDL_BindGPUVertexBuffers(pass, 0, &binding, 1);
    // Slot 0 is the single uniform buffer declared for the vertex shader.
    SDL_PushGPUVertexUniformData(renderer.frame_cmd, 0, camera.data(), sizeof(float) * 16);
    SDL_DrawGPUPrimitives(pass, draw.vertex_count, 1, 0, 0);
  }
  SDL_EndGPURenderPass(pass);
}

}  // namespace qm
