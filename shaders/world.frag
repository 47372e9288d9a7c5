#version 450
// Brushes lit by the sun (and at night by the moon tint and the frame's
// lamps), coloured by their pattern, with the winter snow ground, the Hex
// circle and the player's colour grade. Particles drawn at full size come
// through here too.
layout(location = 0) in vec3 in_world;
layout(location = 1) in vec3 in_normal;
layout(location = 2) in vec4 in_channels;
layout(location = 3) flat in int in_pattern;
layout(location = 4) flat in int in_particle;

layout(set = 2, binding = 0) uniform sampler2D snow_trampled;
layout(set = 2, binding = 1) uniform sampler2D snow_grass;

layout(std140, set = 3, binding = 0) uniform WorldFragmentUniforms {
  vec4 light_dir;  // xyz: where the sun's light goes
  vec4 camera;
  vec4 sky;
  vec4 grade;  // gamma, brightness, contrast, saturation
  vec4 snow;   // x: snow ground amount
  vec4 tint;   // rgb: light colour; w: 1 at night
  vec4 hex;    // centre x, y, radius, clock
  vec4 lamp_count;
  vec4 lamp_position[32];  // w: radius
  vec4 lamp_color[32];
  vec4 lamp_room_min[32];
  vec4 lamp_room_max[32];
};

layout(location = 0) out vec4 out_color;

float hash12(vec2 p) {
  vec3 p3 = fract(vec3(p.xyx) * 0.1031);
  p3 += dot(p3, p3.yzx + 33.33);
  return fract((p3.x + p3.y) * p3.z);
}

float value_noise(vec2 p) {
  vec2 i = floor(p);
  vec2 f = fract(p);
  vec2 u = f * f * (3.0 - 2.0 * f);
  float a = hash12(i);
  float b = hash12(i + vec2(1.0, 0.0));
  float c = hash12(i + vec2(0.0, 1.0));
  float d = hash12(i + vec2(1.0, 1.0));
  return mix(mix(a, b, u.x), mix(c, d, u.x), u.y);
}

// Two octaves in the plane the face faces most.
float surface_noise(vec3 p, vec3 n, float scale) {
  vec3 a = abs(n);
  vec2 q = a.z > max(a.x, a.y) ? p.xy : (a.x > a.y ? p.yz : p.xz);
  return value_noise(q * scale) * 0.65 + value_noise(q * scale * 3.1) * 0.35;
}

vec3 graded(vec3 c) {
  vec3 v = (c * grade.y - 0.5) * grade.z + 0.5;
  float luma = dot(v, vec3(0.2126, 0.7152, 0.0722));
  return pow(max(luma + (v - luma) * grade.w, vec3(0.0)), vec3(1.0 / grade.x));
}

vec3 lamp_light(vec3 p, vec3 n) {
  vec3 sum = vec3(0.0);
  int count = int(lamp_count.x + 0.5);
  for (int i = 0; i < 32; ++i) {
    if (i >= count) break;
    if (any(lessThan(p, lamp_room_min[i].xyz)) || any(greaterThan(p, lamp_room_max[i].xyz))) continue;
    vec3 to_lamp = lamp_position[i].xyz - p;
    float d = length(to_lamp);
    float radius = max(lamp_position[i].w, 1.0);
    float fall = max(1.0 - d / radius, 0.0);
    float facing = n == vec3(0.0) ? 1.0 : max(dot(n, to_lamp / max(d, 0.001)), 0.0) * 0.8 + 0.2;
    sum += lamp_color[i].rgb * fall * fall * facing;
  }
  return sum;
}

vec3 light_at(vec3 p, vec3 n) {
  float sun = max(dot(n, normalize(-light_dir.xyz)), 0.0);
  float sky_light = n.z * 0.15 + 0.85;
  vec3 light = tint.rgb * (0.42 * sky_light + 0.62 * sun);
  if (tint.w > 0.5) light += lamp_light(p, n);
  return light;
}

vec4 particle_color() {
  vec2 corner = in_normal.xy;
  float param = in_normal.z;
  float r = length(corner);
  float alpha;
  vec3 rgb = in_channels.rgb;
  if (in_particle == 22) {
    // A streak or wisp: thin across, tapering along.
    alpha = in_channels.a * (1.0 - abs(corner.y)) * (1.0 - corner.x * corner.x);
  } else if (in_particle == 34) {
    alpha = in_channels.a * pow(max(1.0 - r, 0.0), 2.0);
    return vec4(graded(rgb), alpha);  // a glow gives its own light
  } else {
    // A smoke puff: round and soft, with a slowly turning billow.
    float billow = value_noise(corner * 2.3 + vec2(param * 3.7, param * 1.9));
    alpha = in_channels.a * smoothstep(1.0, 0.25, r) * (0.7 + 0.3 * billow);
  }
  vec3 light = tint.rgb * 0.95;
  if (tint.w > 0.5) light += lamp_light(in_world, vec3(0.0));
  return vec4(graded(rgb * light), clamp(alpha, 0.0, 1.0));
}

void main() {
  if (in_particle != 0) {
    out_color = particle_color();
    if (out_color.a <= 0.003) discard;
    return;
  }
  vec3 p = in_world;
  vec3 n = normalize(in_normal);
  vec4 c = in_channels;
  vec3 base = c.rgb;
  float alpha = c.a;
  float grain = surface_noise(p, n, 0.045);
  int pattern = in_pattern;
  bool emissive = false;

  if (pattern == 11 || pattern == 19 || pattern == 31) {
    // Signs and knotholes carry face coordinates: wood with a mark on it.
    base = vec3(0.43, 0.3, 0.17) * (0.85 + 0.3 * grain);
    vec2 uv = c.xy - 0.5;
    if (pattern == 11) {
      bool arrow = (abs(uv.x) < 0.08 && uv.y < 0.15 && uv.y > -0.35) || (uv.y > 0.1 && uv.y < 0.35 && abs(uv.x) < 0.35 - uv.y);
      if (arrow) base = vec3(0.93, 0.88, 0.7);
    } else if (pattern == 19) {
      float r = length(uv);
      if (r < 0.32 && r > 0.2) base = vec3(0.93, 0.88, 0.7);
    } else if (length(uv * vec2(1.0, 0.7)) < 0.18) {
      base = vec3(0.09, 0.06, 0.04);
    }
  } else if (pattern == 15) {
    // Ferns (random below 0.5) and tall grass: blades cut out of the face.
    float kind = c.z;
    vec2 uv = c.xy;
    if (uv.y > 1.5) {
      base = kind < 0.5 ? vec3(0.18, 0.4, 0.14) : vec3(0.36, 0.5, 0.2);
    } else {
      float blades = kind < 0.5 ? 7.0 : 13.0;
      float x = fract(uv.x * blades + kind * 17.0);
      float width = (1.0 - uv.y) * 0.45 + 0.05;
      if (abs(x - 0.5) > width) discard;
      vec3 low = kind < 0.5 ? vec3(0.1, 0.28, 0.08) : vec3(0.24, 0.36, 0.12);
      vec3 high = kind < 0.5 ? vec3(0.25, 0.52, 0.18) : vec3(0.55, 0.62, 0.3);
      base = mix(low, high, uv.y) * (0.85 + 0.3 * fract(kind * 31.0));
    }
  } else if (pattern == 28 && c.y == 0.0 && c.z == 0.0 && c.w == 1.0) {
    // Ice near a ridge: the weight grows toward the ridge, whiter there.
    base = mix(vec3(0.78, 0.95, 1.12), vec3(1.2, 1.25, 1.3), c.x);
  } else if (pattern == 4) {
    // Leaves: clumps with gaps the sky shows through.
    float clumps = surface_noise(p, n, 0.09);
    if (clumps < 0.42) discard;
    base *= 0.75 + 0.5 * clumps;
  } else if (pattern == 1 || pattern == 26 || pattern == 27) {
    float patches = surface_noise(p, n, 0.012);
    base *= 0.72 + 0.38 * grain + 0.2 * patches;
    if (pattern == 27) base = mix(base, vec3(0.4, 0.31, 0.21), 0.5);
  } else if (pattern == 5 || pattern == 32) {
    float ripple = value_noise(p.xy * 0.03 + vec2(hex.w * 0.3, hex.w * 0.17));
    base *= 0.85 + 0.3 * ripple;
  } else if (pattern == 13 || pattern == 20) {
    emissive = true;
  } else if (pattern == 8) {
    base *= 0.9 + 0.2 * sin(hex.w * 3.0 + p.z * 0.05);
  } else {
    base *= 0.86 + 0.28 * grain;
  }

  // The winter ground: trampled snow on paths and bare floors, snow on grass
  // over grass, on faces that look up.
  if (snow.x > 0.0 && n.z > 0.6) {
    vec2 trampled_uv = p.xy * 0.00625;
    vec2 grass_uv = p.xy * 0.0125;
    vec3 trampled = texture(snow_trampled, trampled_uv, 0.0).rgb;
    vec3 on_grass = texture(snow_grass, grass_uv, 0.0).rgb;
    vec3 ground = (pattern == 1 || pattern == 26) ? on_grass : trampled;
    float cover = snow.x * smoothstep(0.6, 0.85, n.z);
    base = mix(base, ground, cover);
  }

  vec3 rgb = emissive ? base : base * light_at(p, n);

  // The Hex: outside the circle the ground takes a violet cast, with a
  // glowing band along its edge.
  if (hex.z > 0.0) {
    float d = length(p.xy - hex.xy) - hex.z;
    if (d > 0.0) rgb = mix(rgb, rgb * vec3(0.75, 0.45, 1.0) + vec3(0.06, 0.0, 0.1), 0.7);
    float band = 1.0 - smoothstep(0.0, 24.0, abs(d));
    rgb += vec3(0.55, 0.2, 0.9) * band * (0.75 + 0.25 * sin(hex.w * 4.0));
  }
  out_color = vec4(graded(rgb), alpha);
}
