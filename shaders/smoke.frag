#version 450
// Particles into the half-size smoke target. The scene's depth hides smoke
// behind walls; the target's blending keeps colour x alpha summed and alpha as
// the share of the scene still showing through.
layout(location = 0) in vec3 in_world;
layout(location = 1) in vec3 in_normal;
layout(location = 2) in vec4 in_channels;
layout(location = 3) flat in int in_pattern;
layout(location = 4) flat in int in_particle;
layout(location = 5) flat in float in_one;  // always 1: why, in prop.frag

layout(set = 2, binding = 0) uniform sampler2D scene_depth;  // nearest, clamped

layout(std140, set = 3, binding = 0) uniform WorldFragmentUniforms {
  vec4 light_dir;
  vec4 camera;
  vec4 sky;
  vec4 grade;
  vec4 snow;
  vec4 tint;
  vec4 hex;
  vec4 lamp_count;
  vec4 lamp_position[32];
  vec4 lamp_color[32];
  vec4 lamp_room_min[32];
  vec4 lamp_room_max[32];
};

layout(location = 0) out vec4 out_color;

// The same noise and light as the world shader's particles, so smoke looks
// alike at full and at half size.
float hash21(ivec2 c) {
  uint h = uint(c.x) * 0x8da6b343u ^ uint(c.y) * 0xd8163841u;
  h ^= h >> 13;
  h *= 0x5bd1e995u;
  h ^= h >> 15;
  return float(h & 0xffffu) * (1.0 / 65535.0);
}

float value_noise(vec2 p) {
  vec2 i = floor(p);
  vec2 f = p - i;
  vec2 u = f * f * (3.0 - 2.0 * f);
  ivec2 c = ivec2(i);
  return mix(mix(hash21(c), hash21(c + ivec2(1, 0)), u.x), mix(hash21(c + ivec2(0, 1)), hash21(c + ivec2(1, 1)), u.x), u.y);
}

vec3 graded(vec3 c) {
  if (grade * in_one == vec4(1.0)) return max(c, vec3(0.0));
  vec3 v = (c * grade.y - 0.5) * grade.z + 0.5;
  float luma = dot(v, vec3(0.2126, 0.7152, 0.0722));
  return pow(max(luma + (v - luma) * grade.w, vec3(0.0)), vec3(1.0 / grade.x));
}

void main() {
  // Each smoke texel covers 2 x 2 pixels of the full-size depth.
  ivec2 size = textureSize(scene_depth, 0);
  ivec2 texel = min(ivec2(gl_FragCoord.xy * 2.0), size - 1);
  float scene = texelFetch(scene_depth, texel, 0).r;
  if (gl_FragCoord.z > scene) discard;

  vec2 corner = in_normal.xy;
  float param = in_normal.z;
  float r = length(corner);
  float alpha;
  if (in_particle == 22) {
    alpha = in_channels.a * (1.0 - abs(corner.y)) * (1.0 - corner.x * corner.x);
  } else if (in_particle == 34) {
    alpha = in_channels.a * max(1.0 - r, 0.0) * max(1.0 - r, 0.0);
  } else {
    float billow = value_noise(corner * 2.3 + param * vec2(3.7, 1.9));
    alpha = in_channels.a * smoothstep(1.0, 0.25, r) * (0.7 + 0.3 * billow);
  }
  alpha = clamp(alpha, 0.0, 1.0);
  if (alpha <= 0.003) discard;
  vec3 light = in_particle == 34 ? vec3(1.0) : tint.rgb * (0.42 + 0.62 * 0.85);
  out_color = vec4(graded(in_channels.rgb * light), alpha);
}
