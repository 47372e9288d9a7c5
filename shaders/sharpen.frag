#version 450
// Stretches the scaled 3D view over the swapchain texture and sharpens it: an
// unsharp mask over the four neighbours at the view's own texel spacing, held
// to the neighbourhood's range so edges get crisper without bright or dark
// halos.
layout(set = 2, binding = 0) uniform sampler2D scene;  // linear, clamped

layout(set = 3, binding = 0) uniform SharpenUniforms {
  vec2 scene_texel;   // 1 / size of the scaled 3D view
  float amount;       // 0 plain stretch .. 1 strongest
  float unused0;
  vec2 target_texel;  // 1 / size of the swapchain texture
  vec2 unused1;
};

layout(location = 0) out vec4 out_color;

void main() {
  // Pixel centres of the swapchain texture, so the view fills it exactly
  // whatever the ratio of the two sizes.
  vec2 uv = gl_FragCoord.xy * target_texel;
  vec3 centre = texture(scene, uv).rgb;
  vec3 left = texture(scene, uv - vec2(scene_texel.x, 0.0)).rgb;
  vec3 right = texture(scene, uv + vec2(scene_texel.x, 0.0)).rgb;
  vec3 up = texture(scene, uv - vec2(0.0, scene_texel.y)).rgb;
  vec3 down = texture(scene, uv + vec2(0.0, scene_texel.y)).rgb;

  vec3 low = min(centre, min(min(left, right), min(up, down)));
  vec3 high = max(centre, max(max(left, right), max(up, down)));
  vec3 blurred = (left + right + up + down) * 0.25;
  vec3 sharpened = centre + (centre - blurred) * (clamp(amount, 0.0, 1.0) * 2.0);
  out_color = vec4(clamp(sharpened, low, high), 1.0);
}
