#version 450
// Brushes lit by the sun (and at night by the moon tint and the frame's
// lamps), coloured by their pattern, with the winter snow ground, the Hex
// circle and the player's colour grade. Particles drawn at full size come
// through here too.
//
// Software rasterisers run every branch of this shader for every pixel, with
// the results of the untaken ones masked off; so the shader takes at most one
// noise value and grades once, whatever the pattern.
layout(location = 0) in vec3 in_world;
layout(location = 1) in vec3 in_normal;
layout(location = 2) in vec4 in_channels;
layout(location = 3) flat in int in_pattern;
layout(location = 4) flat in int in_particle;
layout(location = 5) flat in float in_one;  // always 1: why, in prop.frag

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

// Which lamps can reach each part of the view and each column of the
// world's plan (render/lamp_grid.h): a pixel works through only the lamps
// that both its cell and its column name.
layout(std140, set = 3, binding = 1) uniform LampViewCells {
  vec4 lamp_across;  // rows 0, 1 and 3 of the view-projection
  vec4 lamp_down;
  vec4 lamp_depth;
  uvec4 lamp_cells[240];  // 12 tiles across, 8 down, 10 slices deep
};
layout(std140, set = 3, binding = 2) uniform LampColumnCells {
  vec4 lamp_plan;  // corner x, y; columns per unit along x, y
  uvec4 lamp_columns[241];  // 31 x 31 columns
};

layout(location = 0) out vec4 out_color;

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
  float a = hash21(c);
  float b = hash21(c + ivec2(1, 0));
  float d = hash21(c + ivec2(0, 1));
  float e = hash21(c + ivec2(1, 1));
  return mix(mix(a, b, u.x), mix(d, e, u.x), u.y);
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

// The lamps of p's cell and column, below count. A lamp left out of either
// gives p no light anyway, and the rest are summed in slot order: the light is the
// same as when every lamp is asked. Software rasterisers run the loop as
// often as the pixel of a group with the most lamps needs.
uint lamp_bits(vec3 p, int count) {
  vec4 q = vec4(p, 1.0);
  float w = max(dot(lamp_depth, q), 0.001);
  vec2 clip = vec2(dot(lamp_across, q), dot(lamp_down, q)) / w;
  ivec2 tile = clamp(ivec2(floor((clip * 0.5 + 0.5) * vec2(12.0, 8.0))), ivec2(0), ivec2(11, 7));
  int slice = clamp(int(floor(log2(w * (1.0 / 64.0)) * 1.25 + 1.0)), 0, 9);
  int k = (slice * 8 + tile.y) * 12 + tile.x;
  ivec2 column = clamp(ivec2(floor((p.xy - lamp_plan.xy) * lamp_plan.zw)), ivec2(0), ivec2(30));
  int m = column.y * 31 + column.x;
  uint below = count >= 32 ? 0xffffffffu : (1u << uint(count)) - 1u;
  return lamp_cells[k >> 2][k & 3] & lamp_columns[m >> 2][m & 3] & below;
}

vec3 lamp_light(vec3 p, vec3 n, bool facing_matters, int count) {
  vec3 sum = vec3(0.0);
  uint bits = lamp_bits(p, count);
  while (bits != 0u) {
    int i = findLSB(bits);
    bits &= bits - 1u;
    // Outside the room the lamp adds nothing; a select, as a skip costs a
    // software rasteriser more than the sum it saves.
    bool room = all(greaterThanEqual(p, lamp_room_min[i].xyz)) && all(lessThanEqual(p, lamp_room_max[i].xyz));
    vec3 to_lamp = lamp_position[i].xyz - p;
    float d = length(to_lamp);
    float fall = max(1.0 - d / max(lamp_position[i].w, 1.0), 0.0);
    float facing = facing_matters ? max(dot(n, to_lamp) / max(d, 0.001), 0.0) * 0.8 + 0.2 : 1.0;
    sum += lamp_color[i].rgb * (room ? fall * fall * facing : 0.0);
  }
  return sum;
}

void main() {
  // The uniform switches, read through in_one.
  bool snowy = snow.x * in_one > 0.0;
  int lamps = tint.w * in_one > 0.5 ? int(lamp_count.x * in_one + 0.5) : 0;
  bool hexed = hex.z * in_one > 0.0;
  bool graded = grade * in_one != vec4(1.0);

  vec3 p = in_world;
  bool particle = in_particle != 0;
  vec3 n = particle ? vec3(0.0, 0.0, 1.0) : normalize(in_normal);
  vec4 c = in_channels;
  int pattern = particle ? -1 : in_pattern;

  // The one noise value: a puff's billow, a flame's licking edge, or the
  // surface in the plane the face faces most, at the pattern's own scale.
  vec3 a = abs(n);
  vec2 plane = a.z > max(a.x, a.y) ? p.xy : (a.x > a.y ? p.yz : p.xz);
  float scale = pattern == 4 ? 0.09 : (pattern == 5 || pattern == 32 ? 0.03 : 0.045);
  vec2 sprite = in_particle == 34 ? flame_noise_at(in_normal.xy, in_normal.z)
                                  : in_normal.xy * 2.3 + in_normal.z * vec2(3.7, 1.9);
  vec2 q = particle ? sprite : plane * scale;
  if (pattern == 5 || pattern == 32) q += hex.w * vec2(0.3, 0.17);
  float noise = value_noise(q);

  vec3 base = c.rgb;
  float alpha = c.a;
  bool lit = true;
  if (particle) {
    vec2 corner = in_normal.xy;
    float r = length(corner);
    if (in_particle == 22) {
      // A streak or wisp: thin across, tapering along. At param 1 it is a
      // light of its own (a fire's glow and sparks, a firefly, the air's
      // shimmer), which the moon must not dim to nothing.
      alpha = c.a * (1.0 - abs(corner.y)) * (1.0 - corner.x * corner.x);
      lit = in_normal.z < 0.5;
    } else if (in_particle == 34) {
      // A flame tongue gives its own light.
      vec4 flame = flame_tongue(corner, in_normal.z, noise, c.a);
      base = c.rgb * flame.rgb;
      alpha = flame.a;
      lit = false;
    } else {
      // A smoke puff: round and soft, with a slowly turning billow.
      alpha = c.a * smoothstep(1.0, 0.25, r) * (0.7 + 0.3 * noise);
    }
    alpha = clamp(alpha, 0.0, 1.0);
    if (alpha <= 0.003) discard;
  } else if (pattern == 11 || pattern == 19 || pattern == 31) {
    // Signs and knotholes carry face coordinates: wood with a mark on it.
    base = vec3(0.43, 0.3, 0.17);
    vec2 uv = c.xy - 0.5;
    bool mark = pattern == 11 ? (abs(uv.x) < 0.08 && uv.y > -0.35 && uv.y < 0.15) ||
                                    (uv.y > 0.1 && uv.y < 0.35 && abs(uv.x) < 0.35 - uv.y)
                              : (pattern == 19 ? abs(length(uv) - 0.26) < 0.06 : length(uv * vec2(1.0, 0.7)) < 0.18);
    if (mark) base = pattern == 31 ? vec3(0.09, 0.06, 0.04) : vec3(0.93, 0.88, 0.7);
    alpha = 1.0;
  } else if (pattern == 15) {
    // Ferns (random below 0.5) and tall grass: blades cut out of the face.
    float kind = c.z;
    bool fern = kind < 0.5;
    vec3 low = fern ? vec3(0.1, 0.28, 0.08) : vec3(0.24, 0.36, 0.12);
    vec3 high = fern ? vec3(0.25, 0.52, 0.18) : vec3(0.55, 0.62, 0.3);
    if (c.y > 1.5) {
      base = mix(low, high, 0.6);
    } else {
      float x = fract(c.x * (fern ? 7.0 : 13.0) + kind * 17.0);
      if (abs(x - 0.5) > (1.0 - c.y) * 0.45 + 0.05) discard;
      base = mix(low, high, c.y) * (0.85 + 0.3 * fract(kind * 31.0));
    }
    alpha = 1.0;
  } else if (pattern == 28 && c.y == 0.0 && c.z == 0.0) {
    // Ice near a ridge: whiter toward it.
    base = mix(vec3(0.78, 0.95, 1.12), vec3(1.2, 1.25, 1.3), c.x);
  } else if (pattern == 4) {
    // Leaves: clumps with gaps the sky shows through.
    if (noise < 0.42) discard;
    base *= 0.75 + 0.5 * noise;
  } else if (pattern == 1 || pattern == 26 || pattern == 27) {
    base *= 0.78 + 0.4 * noise;
    if (pattern == 27) base = mix(base, vec3(0.4, 0.31, 0.21), 0.5);
  } else if (pattern == 5 || pattern == 32) {
    base *= 0.85 + 0.3 * noise;
  } else if (pattern == 13 || pattern == 20) {
    lit = false;
  } else {
    base *= 0.9 + 0.2 * noise;
  }

  // The winter ground on faces that look up: snow on grass over grass,
  // trampled snow elsewhere. Texels are fetched, not filtered, from a level
  // picked by distance: filtered sampling costs software rasterisers more
  // than all the rest of this shader, also on the pixels it is masked off.
  if (snowy && n.z > 0.6 && !particle) {
    int levels = min(textureQueryLevels(snow_trampled), textureQueryLevels(snow_grass));
    int level = min(int(log2(max(length(p - camera.xyz) * 0.004, 1.0))), levels - 1);
    ivec2 trampled_size = textureSize(snow_trampled, level);
    ivec2 grass_size = textureSize(snow_grass, level);
    ivec2 trampled_uv = ivec2(floor(p.xy * 0.00625 * vec2(trampled_size))) & (trampled_size - 1);
    ivec2 grass_uv = ivec2(floor(p.xy * 0.0125 * vec2(grass_size))) & (grass_size - 1);
    vec3 ground = (pattern == 1 || pattern == 26) ? texelFetch(snow_grass, grass_uv, level).rgb
                                                  : texelFetch(snow_trampled, trampled_uv, level).rgb;
    base = mix(base, ground, snow.x * smoothstep(0.6, 0.85, n.z));
  }

  vec3 rgb = base;
  if (lit) {
    float sun = particle ? 0.85 : max(dot(n, normalize(-light_dir.xyz)), 0.0);
    float sky_light = particle ? 1.0 : n.z * 0.15 + 0.85;
    vec3 light = tint.rgb * (0.42 * sky_light + 0.62 * sun);
    if (lamps > 0) light += lamp_light(p, n, !particle, lamps);
    rgb = base * light;
  }

  // The Hex: outside the circle the ground takes a violet cast, with a
  // glowing band along its edge.
  if (hexed && !particle) {
    float d = length(p.xy - hex.xy) - hex.z;
    if (d > 0.0) rgb = mix(rgb, rgb * vec3(0.75, 0.45, 1.0) + vec3(0.06, 0.0, 0.1), 0.7);
    rgb += vec3(0.55, 0.2, 0.9) * (1.0 - smoothstep(0.0, 24.0, abs(d))) * (0.75 + 0.25 * sin(hex.w * 4.0));
  }

  // The player's colour grade; the neutral grade leaves the colour alone.
  rgb = max(rgb, vec3(0.0));
  if (graded) {
    vec3 v = (rgb * grade.y - 0.5) * grade.z + 0.5;
    float luma = dot(v, vec3(0.2126, 0.7152, 0.0722));
    rgb = pow(max(luma + (v - luma) * grade.w, vec3(0.0)), vec3(1.0 / grade.x));
  }
  out_color = vec4(rgb, alpha);
}
