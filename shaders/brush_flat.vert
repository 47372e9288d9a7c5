#version 450
// Map brushes with one colour per face: position in world units and the
// face's colour, shaded on the CPU by its normal.
layout(location = 0) in vec3 in_position;
layout(location = 1) in vec3 in_color;
layout(location = 0) out vec3 out_color;

layout(std140, set = 1, binding = 0) uniform Camera {
  mat4 view_projection;
};

void main() {
  out_color = in_color;
  gl_Position = view_projection * vec4(in_position, 1.0);
}
