/*
 * Decodes and encodes the packed little-endian .qmchar image of a skinned character, and answers
 * two small clip queries. character_model_decode reads the image once, in file order (header,
 * vertices, skin records, indices, joints, clips), through a Reader that clamps every read to the
 * buffer. Each record is checked as it is read, and the first failure returns through
 * character_fail, which writes one prefixed line into *err. The fixed-size part is measured
 * against the buffer before any vertex is read; clips are measured one by one, since their size
 * depends on their own frame counts. character_model_encode writes the same fields in the same
 * order and checks nothing.
 */
#include "render/character_model.h"

#include <cmath>

#include "render/model_bytes.h"

namespace qm {

namespace {

// Record sizes in bytes. The header is 4 magic + 4 version + 16 for four counts + 24 for six bound
// floats + a 48-byte name = 96. A skin record is 4 joint bytes + 4 weight bytes. A joint is a
// 48-byte name + a 4-byte parent + 12 matrix floats. A clip header is a 48-byte name + 16 bytes of
// fields. A key is 7 floats.
constexpr size_t kCharacterHeaderSize = 96;
constexpr size_t kCharacterVertexSize = 32;
constexpr size_t kSkinSize = 8;
constexpr size_t kCharacterIndexSize = 4;
constexpr size_t kJointSize = 100;
constexpr size_t kClipHeaderSize = 64;
constexpr size_t kKeySize = 28;

constexpr uint32_t kCharacterMaxVertices = 262144;
constexpr uint32_t kCharacterMaxIndices = 786432;
constexpr uint32_t kMaxJoints = 64;
constexpr uint32_t kMaxClips = 64;
// With 64 joints, a 1024-frame clip holds 65536 keys, which is 1,835,008 bytes.
constexpr int32_t kMaxFrames = 1024;

// Positions, bounds, translations and matrix values farther out are refused.
constexpr float kCharacterMaxCoordinate = 4096.0f;

// A cursor over the file. Past the end every read gives 0 and leaves the
// position at the end; the decoder checks sizes before each section, so this
// only keeps a slip from reading outside the data.
struct Reader {
  // Borrowed, not owned: pointers handed out by bytes() stay valid only as long as the caller's
  // buffer does.
  const uint8_t* data;
  size_t size;
  size_t pos = 0;

  // Never wraps, because every failed read sets pos to size and never past it.
  size_t left() const { return size - pos; }
  uint32_t u32() {
    // A short read jumps to the end, so every later multi-byte read fails too and left() reports
    // 0.
    if (left() < 4) {
      pos = size;
      return 0;
    }
    const uint32_t v = model_bytes_u32(data + pos);
    pos += 4;
    return v;
  }
  // Reinterprets the bits, so 0xFFFFFFFF reads as -1, the root parent marker.
  int32_t i32() { return static_cast<int32_t>(u32()); }
  float f32() {
    if (left() < 4) {
      pos = size;
      return 0.0f;
    }
    const float v = model_bytes_f32(data + pos);
    pos += 4;
    return v;
  }
  // The next n bytes to read in place; null when fewer are left.
  const uint8_t* bytes(size_t n) {
    if (left() < n) {
      pos = size;
      return nullptr;
    }
    const uint8_t* p = data + pos;
    pos += n;
    return p;
  }
  uint8_t byte() {
    // At the end this returns 0 without moving pos.
    if (left() < 1) return 0;
    return data[pos++];
  }
  // A 48-byte name field: false when cut off or without a zero byte.
  bool name(std::string* out) {
    // On success the cursor always moves the full field width, whatever the name's length, so the
    // next field stays aligned.
    if (left() < kModelNameField) {
      pos = size;
      return false;
    }
    const bool ok = model_bytes_name(data + pos, out);
    pos += kModelNameField;
    return ok;
  }
};

// Overwrites *err and always returns false, so a caller can write `return character_fail(...)`.
// err must not be null.
bool character_fail(std::string* err, std::string_view reason) {
  *err = "QM-CHAR-02 malformed character model: ";
  *err += reason;
  return false;
}

// Accepts finite values with magnitude up to 4096: -4096 passes, 4096.5 fails.
bool character_coordinate_ok(float v) { return std::isfinite(v) && std::fabs(v) <= kCharacterMaxCoordinate; }

// Joint names may hold any bytes; a refusal is one printable line, so control
// bytes and everything from 0x7F up show as '?'.
std::string printable(std::string_view name) {
  std::string out(name);
  for (char& c : out) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b >= 0x7F) c = '?';
  }
  return out;
}

}  // namespace

bool character_model_decode(const uint8_t* data, size_t size, CharacterModel* out, std::string* err) {
  // The size check comes before the magic test, which reads data[0..3].
  if (data == nullptr || size < kCharacterHeaderSize) return character_fail(err, "shorter than its header");
  Reader r{data, size};
  if (data[0] != 'Q' || data[1] != 'M' || data[2] != 'C' || data[3] != 'H') return character_fail(err, "not a .qmchar file");
  // Skips the magic, which was checked in place.
  r.pos = 4;
  const uint32_t version = r.u32();
  if (version != 1) return character_fail(err, "version " + std::to_string(version) + ", this game reads 1");
  const uint32_t v_count = r.u32();
  const uint32_t i_count = r.u32();
  const uint32_t j_count = r.u32();
  const uint32_t c_count = r.u32();
  // Clips may number zero; every other count must be at least one. The index count must divide by
  // 3 because the indices form a triangle list.
  if (v_count == 0 || v_count > kCharacterMaxVertices || i_count == 0 || i_count > kCharacterMaxIndices || i_count % 3 != 0 ||
      j_count == 0 || j_count > kMaxJoints || c_count > kMaxClips) {
    return character_fail(err, "a count is zero or over its limit");
  }
  float b[6];
  for (float& f : b) f = r.f32();
  out->bounds_min = {b[0], b[1], b[2]};
  out->bounds_max = {b[3], b[4], b[5]};
  bool bounds_ok = true;
  for (float f : b) bounds_ok = bounds_ok && character_coordinate_ok(f);
  // Each axis must have min <= max; a flat box with min equal to max passes.
  if (!bounds_ok || b[3] < b[0] || b[4] < b[1] || b[5] < b[2]) return character_fail(err, "broken bounds");
  // After this 48-byte field the cursor is at 96, the end of the header.
  if (!r.name(&out->texture) || !prop_name_ok(out->texture)) {
    return character_fail(err, "the texture's file name is unterminated or uses characters a model can't use");
  }
  // Computed in 64 bits so the products cannot wrap. Example: 1000 vertices, 3000 indices and 20
  // joints need 96 + 40·1000 + 4·3000 + 100·20 = 54096 bytes, before any clip.
  const uint64_t fixed = kCharacterHeaderSize + uint64_t{kCharacterVertexSize + kSkinSize} * v_count + uint64_t{kCharacterIndexSize} * i_count +
                         uint64_t{kJointSize} * j_count;
  if (size < fixed) return character_fail(err, std::to_string(size) + " bytes, too short for its mesh and skeleton");

  out->vertices.assign(v_count, PropVertex{});
  for (PropVertex& v : out->vertices) {
    // The size check above already covers this read; the null test keeps the loop from depending
    // on it.
    const uint8_t* p = r.bytes(kCharacterVertexSize);
    if (p == nullptr || !model_bytes_vertex(p, kCharacterMaxCoordinate, &v)) {
      return character_fail(err, "a vertex is NaN, infinite or far out");
    }
  }

  out->skin.assign(v_count, PropSkinVertex{});
  for (PropSkinVertex& s : out->skin) {
    for (uint8_t& j : s.joints) j = r.byte();
    for (uint8_t& w : s.weights) w = r.byte();
    // Every slot counts, weighted or not: the GPU indexes the palette with all four.
    for (uint8_t j : s.joints) {
      if (j >= j_count) return character_fail(err, "a vertex is weighted to a joint past the skeleton");
    }
    // The uint8 weights are promoted to int, so the sum cannot wrap. It must be exactly 255: 128 +
    // 127 passes and 128 + 128 fails. Unused slots must therefore weigh 0, but they still need an
    // in-range joint.
    if (s.weights[0] + s.weights[1] + s.weights[2] + s.weights[3] != 255) {
      return character_fail(err, "a vertex's weights don't add up to 255");
    }
  }

  out->indices.assign(i_count, 0);
  for (uint32_t& index : out->indices) {
    index = r.u32();
    if (index >= v_count) return character_fail(err, "an index points past the vertices");
  }

  out->joints.assign(j_count, CharacterJoint{});
  for (uint32_t j = 0; j < j_count; ++j) {
    CharacterJoint& joint = out->joints[j];
    if (!r.name(&joint.name) || joint.name.empty()) return character_fail(err, "a joint's name is empty or unterminated");
    joint.parent = r.i32();
    // Only -1 or an earlier index is allowed, so joint 0 is always a root, no cycle can form, and
    // a walk in array order meets each parent before its children.
    if (joint.parent < -1 || joint.parent >= static_cast<int32_t>(j)) {
      return character_fail(err, "joint " + printable(joint.name) + "'s parent isn't an earlier joint");
    }
    bool ok = true;
    for (float& f : joint.inverse_bind) {
      f = r.f32();
      ok = ok && character_coordinate_ok(f);
    }
    if (!ok) return character_fail(err, "joint " + printable(joint.name) + "'s inverse bind matrix is broken");
  }

  out->clips.assign(c_count, CharacterClip{});
  for (CharacterClip& clip : out->clips) {
    // The header length is checked first, so a short clip fails here and not through zeroed reads.
    if (r.left() < kClipHeaderSize || !r.name(&clip.name) || !prop_name_ok(clip.name)) {
      return character_fail(err, "a clip's header is cut off, or its name unterminated or unusable");
    }
    clip.frame_count = r.i32();
    clip.rate = r.f32();
    clip.flags = r.u32();
    clip.speed = r.f32();
    // NaN fails every comparison, so isfinite is what rejects it. Flags may be only 0 or 1, and
    // speed 0 is allowed.
    if (clip.frame_count < 1 || clip.frame_count > kMaxFrames || !std::isfinite(clip.rate) || clip.rate <= 0.0f ||
        clip.rate > 240.0f || clip.flags > 1 || !std::isfinite(clip.speed) || clip.speed < 0.0f ||
        clip.speed > 4096.0f) {
      return character_fail(err, "clip " + clip.name + "'s frame count, rate, flags or speed is out of range");
    }
    // 64-bit, so the size product cannot overflow. Example: 30 frames × 20 joints = 600 keys,
    // which need 16800 bytes.
    const uint64_t key_count = uint64_t(clip.frame_count) * j_count;
    if (r.left() < key_count * kKeySize) return character_fail(err, "clip " + clip.name + " is cut off");
    clip.keys.assign(key_count, CharacterKey{});
    for (CharacterKey& key : clip.keys) {
      const float t[3] = {r.f32(), r.f32(), r.f32()};
      key.translation = {t[0], t[1], t[2]};
      for (float& q : key.rotation) q = r.f32();
      // The squared length is tested in double with a tolerance of 0.001: 1.0008 passes and 1.002
      // fails. The quaternion is kept as read, not renormalised.
      const double x = key.rotation[0], y = key.rotation[1], z = key.rotation[2], w = key.rotation[3];
      const double length2 = x * x + y * y + z * z + w * w;
      if (!character_coordinate_ok(t[0]) || !character_coordinate_ok(t[1]) || !character_coordinate_ok(t[2]) || !std::isfinite(length2) ||
          std::fabs(length2 - 1.0) > 0.001) {
        return character_fail(err, "clip " + clip.name + " has a broken key");
      }
    }
  }

  // Every byte must be consumed; extra data after the last clip is refused.
  if (r.left() != 0) return character_fail(err, "trailing bytes");
  return true;
}

// The layout mirrors the decoder's field by field. Sizes are cast to uint32 and a parent of -1 is
// written as 0xFFFFFFFF, which i32() maps back.
std::vector<uint8_t> character_model_encode(const CharacterModel& model) {
  std::vector<uint8_t> out;
  out.insert(out.end(), {'Q', 'M', 'C', 'H'});
  model_bytes_put_u32(&out, 1);
  model_bytes_put_u32(&out, static_cast<uint32_t>(model.vertices.size()));
  model_bytes_put_u32(&out, static_cast<uint32_t>(model.indices.size()));
  model_bytes_put_u32(&out, static_cast<uint32_t>(model.joints.size()));
  model_bytes_put_u32(&out, static_cast<uint32_t>(model.clips.size()));
  for (float f : {model.bounds_min.x, model.bounds_min.y, model.bounds_min.z, model.bounds_max.x, model.bounds_max.y,
                  model.bounds_max.z}) {
    model_bytes_put_f32(&out, f);
  }
  model_bytes_put_name(&out, model.texture);
  for (const PropVertex& v : model.vertices) model_bytes_put_vertex(&out, v);
  for (const PropSkinVertex& s : model.skin) {
    out.insert(out.end(), s.joints, s.joints + 4);
    out.insert(out.end(), s.weights, s.weights + 4);
  }
  for (uint32_t index : model.indices) model_bytes_put_u32(&out, index);
  for (const CharacterJoint& joint : model.joints) {
    model_bytes_put_name(&out, joint.name);
    model_bytes_put_u32(&out, static_cast<uint32_t>(joint.parent));
    for (float f : joint.inverse_bind) model_bytes_put_f32(&out, f);
  }
  for (const CharacterClip& clip : model.clips) {
    model_bytes_put_name(&out, clip.name);
    model_bytes_put_u32(&out, static_cast<uint32_t>(clip.frame_count));
    model_bytes_put_f32(&out, clip.rate);
    model_bytes_put_u32(&out, clip.flags);
    model_bytes_put_f32(&out, clip.speed);
    for (const CharacterKey& key : clip.keys) {
      for (float f : {key.translation.x, key.translation.y, key.translation.z, key.rotation[0], key.rotation[1],
                      key.rotation[2], key.rotation[3]}) {
        model_bytes_put_f32(&out, f);
      }
    }
  }
  return out;
}

float character_clip_duration(const CharacterClip& clip) {
  // Example: 31 frames at 30 frames a second give 1 second. A file guarantees rate > 0, so the
  // division is defined for decoded clips.
  if (clip.frame_count < 2) return 0.0f;
  return static_cast<float>(clip.frame_count - 1) / clip.rate;
}

int32_t character_find_clip(const CharacterModel& model, std::string_view name) {
  // A linear scan that returns the first exact match.
  for (size_t i = 0; i < model.clips.size(); ++i) {
    if (model.clips[i].name == name) return static_cast<int32_t>(i);
  }
  return -1;
}

}  // namespace qm
