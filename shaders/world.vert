#version 450
// Map brushes and the frame's particles share this shader and its 44-byte
// vertex. A brush vertex carries its pattern id as the bits of an integer in
// the last float; a particle carries its kind (21 smoke puff, 22 streak or
// wisp, 34 flame tongue) as a plain float value there, with the quad corner and a
// free parameter in the normal slot.
layout(location = 0) in vec3 in_position;
layout(location = 1) in vec3 in_normal;
layout(location = 2) in vec4 in_channels;
layout(location = 3) in float in_pattern;

layout(std140, set = 1, binding = 0) uniform WorldVertexUniforms {
  mat4 view_projection;
};

layout(location = 0) out vec3 out_world;
layout(location = 1) out vec3 out_normal;
layout(location = 2) out vec4 out_channels;
layout(location = 3) flat out int out_pattern;
layout(location = 4) flat out int out_particle;
layout(location = 5) flat out float out_one;  // always 1: the fragment shaders read their switches through it

void main() {
  int bits = floatBitsToInt(in_pattern);
  // Pattern ids are small integers, whose bits read as a float are tiny; a
  // particle kind such as 21.0 has bits far above any pattern.
  if (bits >= 0 && bits < 4096) {
    out_pattern = bits;
    out_particle = 0;
  } else {
    out_pattern = 0;
    out_particle = int(in_pattern + 0.5);
  }
  out_world = in_position;
  out_normal = in_normal;
  out_channels = in_channels;
  out_one = 1.0;
  gl_Position = view_projection * vec4(in_position, 1.0);
}
