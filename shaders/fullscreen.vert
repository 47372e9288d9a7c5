#version 450
// One triangle over the whole target, made from the vertex index alone (drawn
// as three vertices, no vertex buffer). Its corners lie at (-1,-1), (3,-1)
// and (-1,3), so the target's square is inside it; uv runs 0..1 across the
// target with v growing downwards, like texture rows.
layout(location = 0) out vec2 out_uv;

void main() {
  vec2 corner = vec2(float((gl_VertexIndex << 1) & 2), float(gl_VertexIndex & 2));
  out_uv = vec2(corner.x, 1.0 - corner.y);
  gl_Position = vec4(corner * 2.0 - 1.0, 0.0, 1.0);
}
