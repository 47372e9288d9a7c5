/*
 * Reads and writes the .qmprop layout. prop_model_decode checks the header, then walks one cursor
 * through materials, variants, submeshes, vertices and indices in that order. It checks each
 * record against the counts and limits before moving on, and reports the first problem through
 * prop_fail. prop_model_encode writes the same sections in the same order without checks. A cross
 * reference is checked only once its targets are known: the variant triangle totals wait until
 * every submesh has been read.
 */
#include "render/prop_model.h"

#include <cmath>

#include "render/model_bytes.h"

namespace qm {

namespace {

// Record sizes in bytes. A material is two name fields, then flags at offset 96 and the cut-off at
// 100. A variant is a name field, six bound floats and three counts at offsets 72, 76 and 80.
constexpr size_t kPropHeaderSize = 32;
constexpr size_t kMaterialSize = 104;
constexpr size_t kVariantSize = 84;
constexpr size_t kSubmeshSize = 12;
constexpr size_t kPropVertexSize = 32;
constexpr size_t kPropIndexSize = 4;

// Limits of the counts in the header (each at least 1).
constexpr uint32_t kPropMaxVertices = 1048576;
// Three times the vertex limit.
constexpr uint32_t kPropMaxIndices = 3145728;
constexpr uint32_t kMaxMaterials = 16;
constexpr uint32_t kMaxVariants = 32;
constexpr uint32_t kMaxSubmeshes = 128;

// Positions and bounds farther out than this are refused; exactly this passes.
constexpr float kPropMaxCoordinate = 65536.0f;

// Always returns false, so a check can end with return prop_fail(...); *err is overwritten, not
// appended to.
bool prop_fail(std::string* err, std::string_view reason) {
  *err = "QM-PROP-02 malformed prop model: ";
  *err += reason;
  return false;
}

bool prop_coordinate_ok(float v) { return std::isfinite(v) && std::fabs(v) <= kPropMaxCoordinate; }

}  // namespace

// Example: "tree_01.png" passes, while "Tree.png" (capital letter), ".tree", an empty name and any
// 48-character name all fail.
bool prop_name_ok(std::string_view name) {
  if (name.empty() || name.size() > 47 || name[0] == '.') return false;
  for (char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_';
    if (!ok) return false;
  }
  return true;
}

bool prop_model_decode(const uint8_t* data, size_t size, PropModel* out, std::string* err) {
  if (data == nullptr || size < kPropHeaderSize) return prop_fail(err, "shorter than its header");
  if (data[0] != 'Q' || data[1] != 'M' || data[2] != 'R' || data[3] != 'P') return prop_fail(err, "not a .qmprop file");
  const uint32_t version = model_bytes_u32(data + 4);
  if (version != 1) return prop_fail(err, "version " + std::to_string(version) + ", this game reads 1");
  const uint32_t v_count = model_bytes_u32(data + 8);
  const uint32_t i_count = model_bytes_u32(data + 12);
  const uint32_t m_count = model_bytes_u32(data + 16);
  const uint32_t n_count = model_bytes_u32(data + 20);
  const uint32_t s_count = model_bytes_u32(data + 24);
  // The counts are bounded before the size sum, so the sum stays small: at every limit it is just
  // over 46 million bytes.
  if (v_count == 0 || v_count > kPropMaxVertices || i_count == 0 || i_count > kPropMaxIndices || m_count == 0 ||
      m_count > kMaxMaterials || n_count == 0 || n_count > kMaxVariants || s_count == 0 || s_count > kMaxSubmeshes) {
    return prop_fail(err, "a count is zero or over its limit");
  }
  // Example: one record of each kind gives 32 + 104 + 84 + 12 + 32 + 4 = 268 bytes.
  const uint64_t expected = kPropHeaderSize + uint64_t{kMaterialSize} * m_count + uint64_t{kVariantSize} * n_count +
                            uint64_t{kSubmeshSize} * s_count + uint64_t{kPropVertexSize} * v_count +
                            uint64_t{kPropIndexSize} * i_count;
  if (size != expected) {
    return prop_fail(err, std::to_string(size) + " bytes, the header says " + std::to_string(expected));
  }
  const float draw_distance = model_bytes_f32(data + 28);
  // Written so that NaN and infinities fail along with out-of-range values; 64 and 16384
  // themselves pass.
  if (!std::isfinite(draw_distance) || draw_distance < 64.0f || draw_distance > 16384.0f) {
    return prop_fail(err, "draw distance out of range");
  }
  out->draw_distance = draw_distance;

  // From here on every record lies inside the data: the size matched above.
  const uint8_t* p = data + kPropHeaderSize;
  // assign replaces whatever *out held before, so a reused PropModel carries no stale records.
  out->materials.assign(m_count, PropMaterial{});
  for (PropMaterial& m : out->materials) {
    if (!model_bytes_name(p, &m.texture) || !model_bytes_name(p + kModelNameField, &m.alpha_texture)) {
      return prop_fail(err, "a material's file name isn't terminated");
    }
    // The alpha texture is optional: an empty name skips the name rule, while the colour texture
    // must always pass it.
    if (!prop_name_ok(m.texture) || (!m.alpha_texture.empty() && !prop_name_ok(m.alpha_texture))) {
      return prop_fail(err, "a material's file name has characters a prop can't use");
    }
    m.flags = model_bytes_u32(p + 96);
    m.alpha_cutoff = model_bytes_f32(p + 100);
    // Only bits 0 and 1 may be set, and the cut-off must be finite and within 0..1.
    if (m.flags > 3 || !std::isfinite(m.alpha_cutoff) || m.alpha_cutoff < 0.0f || m.alpha_cutoff > 1.0f) {
      return prop_fail(err, "material flags or alpha cut-off out of range");
    }
    p += kMaterialSize;
  }

  out->variants.assign(n_count, PropVariant{});
  for (PropVariant& v : out->variants) {
    if (!model_bytes_name(p, &v.name) || !prop_name_ok(v.name)) {
      return prop_fail(err, "a variant's name is unterminated or uses characters a prop can't use");
    }
    float b[6];
    for (int k = 0; k < 6; ++k) b[k] = model_bytes_f32(p + kModelNameField + 4 * k);
    v.bounds_min = {b[0], b[1], b[2]};
    v.bounds_max = {b[3], b[4], b[5]};
    bool bounds_ok = true;
    for (float f : b) bounds_ok = bounds_ok && prop_coordinate_ok(f);
    // A box may be flat (min equal to max on an axis) but never inverted.
    if (!bounds_ok || b[3] < b[0] || b[4] < b[1] || b[5] < b[2]) {
      return prop_fail(err, "variant " + v.name + " has broken bounds");
    }
    // Example: with 4 submeshes, first_submesh 3 with submesh_count 1 passes, while 3 with 2 fails
    // below.
    v.first_submesh = model_bytes_u32(p + 72);
    v.submesh_count = model_bytes_u32(p + 76);
    v.triangle_count = model_bytes_u32(p + 80);
    // Summed in 64 bits: a first submesh near 2^32 must not wrap into range.
    if (v.submesh_count == 0 || uint64_t{v.first_submesh} + v.submesh_count > s_count) {
      return prop_fail(err, "variant " + v.name + " points past the submeshes");
    }
    p += kVariantSize;
  }

  out->submeshes.assign(s_count, PropSubmesh{});
  for (PropSubmesh& s : out->submeshes) {
    s.material = model_bytes_u32(p);
    s.first_index = model_bytes_u32(p + 4);
    s.index_count = model_bytes_u32(p + 8);
    // Index runs must start and end on triangle boundaries. Example: first_index 3 with 6 indices
    // covers triangles 1 and 2, while first_index 4 fails.
    if (s.material >= m_count || s.index_count == 0 || s.index_count % 3 != 0 || s.first_index % 3 != 0 ||
        uint64_t{s.first_index} + s.index_count > i_count) {
      return prop_fail(err, "a submesh points past the indices or materials");
    }
    p += kSubmeshSize;
  }

  // Runs only after every submesh has been read and bounded, since variant ranges reach into
  // submeshes. Example: a variant over submeshes of 6 and 3 indices must state triangle_count 3.
  for (const PropVariant& v : out->variants) {
    uint64_t indices = 0;
    for (uint32_t k = 0; k < v.submesh_count; ++k) indices += out->submeshes[v.first_submesh + k].index_count;
    if (indices != uint64_t{v.triangle_count} * 3) {
      return prop_fail(err, "variant " + v.name + "'s triangle count doesn't match its submeshes");
    }
  }

  out->vertices.assign(v_count, PropVertex{});
  for (PropVertex& v : out->vertices) {
    // model_bytes_vertex gets the same coordinate limit as the bounds; a false return refuses the
    // file.
    if (!model_bytes_vertex(p, kPropMaxCoordinate, &v)) return prop_fail(err, "a vertex is NaN, infinite or far out");
    p += kPropVertexSize;
  }

  out->indices.assign(i_count, 0);
  for (uint32_t& index : out->indices) {
    index = model_bytes_u32(p);
    // Every index must name an existing vertex, so drawing never reads past the vertex list.
    if (index >= v_count) return prop_fail(err, "an index points past the vertices");
    p += kPropIndexSize;
  }

  // Because the size matched exactly, the cursor ends at data + size; this confirms that every
  // section was walked.
  if (p != data + size) return prop_fail(err, "trailing bytes");
  return true;
}

// Sections go out in the order decode reads them. reserve uses the same per-record sizes, so the
// buffer is allocated once.
std::vector<uint8_t> prop_model_encode(const PropModel& model) {
  std::vector<uint8_t> out;
  out.reserve(kPropHeaderSize + kMaterialSize * model.materials.size() + kVariantSize * model.variants.size() +
              kSubmeshSize * model.submeshes.size() + kPropVertexSize * model.vertices.size() +
              kPropIndexSize * model.indices.size());
  out.insert(out.end(), {'Q', 'M', 'R', 'P'});
  model_bytes_put_u32(&out, 1);
  model_bytes_put_u32(&out, static_cast<uint32_t>(model.vertices.size()));
  model_bytes_put_u32(&out, static_cast<uint32_t>(model.indices.size()));
  model_bytes_put_u32(&out, static_cast<uint32_t>(model.materials.size()));
  model_bytes_put_u32(&out, static_cast<uint32_t>(model.variants.size()));
  model_bytes_put_u32(&out, static_cast<uint32_t>(model.submeshes.size()));
  // The draw distance fills the last header word at offset 28, completing the 32-byte header.
  model_bytes_put_f32(&out, model.draw_distance);
  for (const PropMaterial& m : model.materials) {
    model_bytes_put_name(&out, m.texture);
    model_bytes_put_name(&out, m.alpha_texture);
    model_bytes_put_u32(&out, m.flags);
    model_bytes_put_f32(&out, m.alpha_cutoff);
  }
  for (const PropVariant& v : model.variants) {
    model_bytes_put_name(&out, v.name);
    for (float f : {v.bounds_min.x, v.bounds_min.y, v.bounds_min.z, v.bounds_max.x, v.bounds_max.y, v.bounds_max.z}) {
      model_bytes_put_f32(&out, f);
    }
    model_bytes_put_u32(&out, v.first_submesh);
    model_bytes_put_u32(&out, v.submesh_count);
    model_bytes_put_u32(&out, v.triangle_count);
  }
  for (const PropSubmesh& s : model.submeshes) {
    model_bytes_put_u32(&out, s.material);
    model_bytes_put_u32(&out, s.first_index);
    model_bytes_put_u32(&out, s.index_count);
  }
  for (const PropVertex& v : model.vertices) model_bytes_put_vertex(&out, v);
  for (uint32_t index : model.indices) model_bytes_put_u32(&out, index);
  return out;
}

}  // namespace qm
