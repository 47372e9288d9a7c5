#version 450
// Instanced static models: each instance carries its 3x4 world transform as
// three rows.
layout(location = 0) in vec3 in_position;
layout(location = 1) in vec3 in_normal;
layout(location = 2) in vec2 in_uv;
layout(location = 3) in vec4 in_row0;
layout(location = 4) in vec4 in_row1;
layout(location = 5) in vec4 in_row2;

layout(std140, set = 1, binding = 0) uniform WorldVertexUniforms {
  mat4 view_projection;
};

layout(location = 0) out vec3 out_world;
layout(location = 1) out vec3 out_normal;
layout(location = 2) out vec2 out_uv;
layout(location = 3) flat out float out_one;  // always 1: the fragment shader reads its switches through it

void main() {
  vec4 p = vec4(in_position, 1.0);
  vec3 world = vec3(dot(in_row0, p), dot(in_row1, p), dot(in_row2, p));
  // Props are scaled alike on every axis or nearly so: the linear part turns
  // normals well enough, and the fragment shader makes them unit length.
  out_normal = vec3(dot(in_row0.xyz, in_normal), dot(in_row1.xyz, in_normal), dot(in_row2.xyz, in_normal));
  out_world = world;
  out_uv = in_uv;
  out_one = 1.0;
  gl_Position = view_projection * vec4(world, 1.0);
}
