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

// A flame tongue. Its quad runs from the foot (corner x -1) to the tip (+1),
// corner y across. The phase climbs with the clock, so the sway and the
// noise licking at the edge both rise up the tongue; the noise is taken at
// flame_noise_at. Returns the colour and the cover.
vec2 flame_noise_at(vec2 corner, float phase) {
  return vec2(corner.y * 1.7 + phase * 0.37, corner.x * 1.6 - phase * 4.0);
}

vec4 flame_tongue(vec2 corner, float phase, float noise, float brightness) {
  float along = corner.x * 0.5 + 0.5;
  // The sway: a wave climbing the tongue, in parabolas rather than a sine,
  // which software rasterisers would work out for every pixel drawn.
  float t = fract(phase * 1.43 - along * 1.11) * 2.0 - 1.0;
  float across = corner.y - 0.8 * along * t * (1.0 - abs(t));
  // Round at the foot, widest a third of the way up, drawn to a point.
  float foot = min(along * 5.0, 1.0);
  float width = min((1.0 - along) * 1.5, foot * (2.0 - foot)) * (0.55 + 0.25 * noise);
  float edge = abs(across) / max(width, 0.001);
  float cover = clamp((1.0 - edge) * 2.2, 0.0, 1.0);
  // Hottest in the core low down: pale, then yellow, orange, and a dark red
  // at the tip and the edges; red comes first as it heats, blue last.
  float heat = clamp((1.0 - edge) * (1.15 - along) * (0.8 + 0.4 * noise), 0.0, 1.0);
  vec3 rgb = clamp(heat * vec3(1.6, 1.9, 2.8) + vec3(0.4, -0.3, -1.9), 0.0, 1.0);
  return vec4(rgb * (brightness + 0.15), cover * brightness * (0.55 + 0.45 * heat));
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
  bool flame = in_particle == 34;
  float noise = value_noise(flame ? flame_noise_at(corner, param) : corner * 2.3 + param * vec2(3.7, 1.9));
  vec3 base = in_channels.rgb;
  float alpha;
  if (in_particle == 22) {
    alpha = in_channels.a * (1.0 - abs(corner.y)) * (1.0 - corner.x * corner.x);
  } else if (flame) {
    vec4 tongue = flame_tongue(corner, param, noise, in_channels.a);
    base *= tongue.rgb;
    alpha = tongue.a;
  } else {
    alpha = in_channels.a * smoothstep(1.0, 0.25, r) * (0.7 + 0.3 * noise);
  }
  alpha = clamp(alpha, 0.0, 1.0);
  if (alpha <= 0.003) discard;
  bool own_light = flame || (in_particle == 22 && param > 0.5);
  vec3 light = own_light ? vec3(1.0) : tint.rgb * (0.42 + 0.62 * 0.85);
  out_color = vec4(graded(base * light), alpha);
}
