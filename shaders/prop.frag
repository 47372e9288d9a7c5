#version 450
// Props, held items, bodies, characters and creatures: their texture lit by
// the sun (and at night by the moon tint and the frame's lamps), with the Hex
// circle and the player's colour grade as the world has them. Materials with
// flag bit 1 (runes, flames, lantern light) glow: they give their own light.
layout(location = 0) in vec3 in_world;
layout(location = 1) in vec3 in_normal;
layout(location = 2) in vec2 in_uv;
// Always 1. Every branch on a uniform value goes through it: a software Vulkan
// driver (lavapipe) otherwise bakes those values into a fresh copy of the
// shader each time the uniforms are bound again (every skinned draw), compiles
// it on the spot and never frees the old one. A branch that also hangs on an
// input is left alone.
layout(location = 3) flat in float in_one;

layout(set = 2, binding = 0) uniform sampler2D albedo;

layout(std140, set = 3, binding = 0) uniform PropFragmentUniforms {
  vec4 light_dir;  // xyz: where the sun's light goes
  vec4 camera;
  vec4 sky;
  vec4 material;  // x: alpha cut-off (0: none), y: 1 for a glowing material
  vec4 grade;     // gamma, brightness, contrast, saturation
  vec4 tint;      // rgb: light colour; w: 1 at night
  vec4 hex;       // centre x, y, radius, clock; radius 0 for skinned models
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

vec3 lamp_light(vec3 p, vec3 n, int count) {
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
    float facing = max(dot(n, to_lamp) / max(d, 0.001), 0.0) * 0.8 + 0.2;
    sum += lamp_color[i].rgb * (room ? fall * fall * facing : 0.0);
  }
  return sum;
}

void main() {
  float cutoff = material.x * in_one;
  bool glows = material.y * in_one >= 0.5;
  int lamps = tint.w * in_one > 0.5 ? int(lamp_count.x * in_one + 0.5) : 0;
  bool hexed = hex.z * in_one > 0.0;
  bool graded = grade * in_one != vec4(1.0);

  vec4 c = texture(albedo, in_uv);
  if (cutoff > 0.0 && c.a < cutoff) discard;
  vec3 rgb = c.rgb;
  if (!glows) {
    // Faces are drawn from both sides: a leaf seen from behind is lit as its
    // back, whichever way the model winds its triangles.
    vec3 n = normalize(in_normal);
    if (dot(n, camera.xyz - in_world) < 0.0) n = -n;
    float sun = max(dot(n, normalize(-light_dir.xyz)), 0.0);
    float sky_light = n.z * 0.15 + 0.85;
    vec3 light = tint.rgb * (0.42 * sky_light + 0.62 * sun);
    if (lamps > 0) light += lamp_light(in_world, n, lamps);
    rgb *= light;
  }

  if (hexed) {
    float d = length(in_world.xy - hex.xy) - hex.z;
    if (d > 0.0) rgb = mix(rgb, rgb * vec3(0.75, 0.45, 1.0) + vec3(0.06, 0.0, 0.1), 0.7);
  }

  rgb = max(rgb, vec3(0.0));
  if (graded) {
    vec3 v = (rgb * grade.y - 0.5) * grade.z + 0.5;
    float luma = dot(v, vec3(0.2126, 0.7152, 0.0722));
    rgb = pow(max(luma + (v - luma) * grade.w, vec3(0.0)), vec3(1.0 / grade.x));
  }
  out_color = vec4(rgb, 1.0);
}
