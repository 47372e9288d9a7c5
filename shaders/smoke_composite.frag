#version 450
// Lays the half-size smoke target over the frame. Its colour is already the
// sum of each puff's colour times its alpha, and its alpha is how much of the
// scene still shows through, so the pipeline blends
// colour = source + destination * source alpha and keeps the frame's alpha.
layout(set = 2, binding = 0) uniform sampler2D smoke_target;  // linear, clamped

layout(location = 0) in vec2 in_uv;
layout(location = 0) out vec4 out_color;

void main() {
  out_color = texture(smoke_target, in_uv);
}
