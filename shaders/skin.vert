#version 450
// Skinned characters and creatures: up to four joints move each vertex. A
// joint matrix takes a model-space point in bind pose straight to the world,
// three rows of a 3x4 transform each.
layout(location = 0) in vec3 in_position;
layout(location = 1) in vec3 in_normal;
layout(location = 2) in vec2 in_uv;
layout(location = 3) in uvec4 in_joints;
layout(location = 4) in vec4 in_weights;

layout(std140, set = 1, binding = 0) uniform WorldVertexUniforms {
  mat4 view_projection;
};

layout(std140, set = 1, binding = 1) uniform JointUniforms {
  vec4 joint_rows[192];  // 64 joints x 3 rows
};

layout(location = 0) out vec3 out_world;
layout(location = 1) out vec3 out_normal;
layout(location = 2) out vec2 out_uv;
layout(location = 3) flat out float out_one;  // always 1: the fragment shader reads its switches through it

void main() {
  vec4 r0 = vec4(0.0);
  vec4 r1 = vec4(0.0);
  vec4 r2 = vec4(0.0);
  float total = 0.0;
  for (int i = 0; i < 4; ++i) {
    float w = in_weights[i];
    int j = int(min(in_joints[i], 63u)) * 3;
    r0 += joint_rows[j] * w;
    r1 += joint_rows[j + 1] * w;
    r2 += joint_rows[j + 2] * w;
    total += w;
  }
  // Weights that don't add up to one (rounded bytes, or none at all) are
  // evened out; a vertex without any follows the first joint.
  if (total < 0.001) {
    int j = int(min(in_joints[0], 63u)) * 3;
    r0 = joint_rows[j];
    r1 = joint_rows[j + 1];
    r2 = joint_rows[j + 2];
  } else {
    r0 /= total;
    r1 /= total;
    r2 /= total;
  }
  vec4 p = vec4(in_position, 1.0);
  vec3 world = vec3(dot(r0, p), dot(r1, p), dot(r2, p));
  out_normal = vec3(dot(r0.xyz, in_normal), dot(r1.xyz, in_normal), dot(r2.xyz, in_normal));
  out_world = world;
  out_uv = in_uv;
  out_one = 1.0;
  gl_Position = view_projection * vec4(world, 1.0);
}
