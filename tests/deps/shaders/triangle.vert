#version 450
// Position and colour come from the vertex buffer bound at slot 1, so the test
// also covers buffers bound at a non-zero slot.
layout(location = 0) in vec2 in_position;
layout(location = 1) in vec4 in_color;
layout(location = 0) out vec4 out_color;

void main() {
  out_color = in_color;
  gl_Position = vec4(in_position, 0.0, 1.0);
}
