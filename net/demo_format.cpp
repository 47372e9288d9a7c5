/*
 * Writes and reads the demo file format: a header of magic, versions, time and three short texts,
 * then frames holding a recorded command and view, optionally a snapshot payload and a world
 * state. Snapshot payloads are stored as the XOR difference from the previous payload, or as they
 * are on a keyframe, packed into runs of unchanged bytes and literal bytes. The DemoEncoder
 * carries the previous payload, the last keyframe tick and the last world written from frame to
 * frame. view_frame checks one frame's bounds and fields without unpacking it, and
 * demo_unpack_payload rebuilds a payload given the one before it.
 */
#include "net/demo_format.h"

#include <cstring>
#include <string_view>

#include "net/client_payload.h"
#include "net/server_payload.h"

namespace qm {

namespace {

constexpr char DEMO_MAGIC[8] = {'Q', 'M', 'D', 'E', 'M', 'O', 0, 0};
constexpr uint8_t DEMO_QUARTERS_MAX = 4;
// This is the most one code byte covers: a zero run of 128 is code 255, and a literal run of 128
// is code 127.
constexpr size_t RUN_MAX = 128;

void put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

void put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

void put64(uint8_t* p, uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

void put_float(uint8_t* p, float f) {
  uint32_t bits = 0;
  std::memcpy(&bits, &f, sizeof bits);
  put32(p, bits);
}

uint16_t get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

uint32_t get32(const uint8_t* p) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(p[i]) << (8 * i);
  return v;
}

uint64_t get64(const uint8_t* p) {
  uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v |= static_cast<uint64_t>(p[i]) << (8 * i);
  return v;
}

float get_float(const uint8_t* p) {
  const uint32_t bits = get32(p);
  float f = 0.0f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

// These are the same rules take_text reads with, so any header demo_write_header accepts reads
// back.
bool demo_text_fits(const std::string& text) {
  if (text.size() > DEMO_TEXT_MAX) return false;
  for (const char c : text) {
    const auto b = static_cast<uint8_t>(c);
    if (b < 32 || b > 126) return false;
  }
  return true;
}

size_t put_text(uint8_t* p, const std::string& text) {
  p[0] = static_cast<uint8_t>(text.size());
  std::memcpy(p + 1, text.data(), text.size());
  return 1 + text.size();
}

// Reads one length-prefixed text at *pos; false when it runs past size, is
// longer than 64 bytes or holds a byte outside 32..126.
bool take_text(const uint8_t* bytes, size_t size, size_t* pos, std::string* text) {
  if (*pos >= size) return false;
  const size_t n = bytes[*pos];
  if (n > DEMO_TEXT_MAX || size - *pos - 1 < n) return false;
  const uint8_t* p = bytes + *pos + 1;
  for (size_t i = 0; i < n; ++i) {
    if (p[i] < 32 || p[i] > 126) return false;
  }
  text->assign(reinterpret_cast<const char*>(p), n);
  *pos += 1 + n;
  return true;
}

void put_circle(uint8_t* p, const HexCircle& c) {
  put_float(p, c.x);
  put_float(p + 4, c.y);
  put_float(p + 8, c.radius);
}

HexCircle get_circle(const uint8_t* p) {
  HexCircle c;
  c.x = get_float(p);
  c.y = get_float(p + 4);
  c.radius = get_float(p + 8);
  return c;
}

bool same_circle(const HexCircle& a, const HexCircle& b) { return a.x == b.x && a.y == b.y && a.radius == b.radius; }

// The difference the frame stores: the payload itself on a keyframe, else
// each byte XOR the previous payload's byte where there is one.
struct Difference {
  const uint8_t* payload;
  const uint8_t* previous;
  size_t previous_length;  // 0 on a keyframe
  // Past the previous payload's end, bytes are stored as they are: with a 10-byte previous
  // payload, bytes 10 and 11 of a 12-byte one go in raw.
  uint8_t at(size_t i) const { return i < previous_length ? payload[i] ^ previous[i] : payload[i]; }
};

// A lone zero stays inside a literal run: a changed field with a zero byte
// inside costs one code byte, not three.
size_t pack(const Difference& d, size_t length, uint8_t* out, size_t capacity) {
  size_t i = 0;
  size_t o = 0;
  // Codes 128..255 mean 1..128 unchanged bytes; codes 0..127 mean 1..128 literal bytes follow.
  // Example: differences 05 00 07 00 00 pack as 02 05 00 07 81. The result is 0 when the output
  // would pass capacity.
  while (i < length) {
    if (d.at(i) == 0) {
      size_t count = 1;
      while (count < RUN_MAX && i + count < length && d.at(i + count) == 0) ++count;
      if (o + 1 > capacity) return 0;
      out[o++] = static_cast<uint8_t>(127 + count);
      i += count;
      continue;
    }
    size_t count = 1;
    while (count < RUN_MAX && i + count < length) {
      const size_t j = i + count;
      // A literal run ends at a zero only when the next byte is also zero or the zero is the last
      // byte.
      if (d.at(j) == 0 && !(j + 1 < length && d.at(j + 1) != 0)) break;
      ++count;
    }
    if (capacity - o < count + 1) return 0;
    out[o++] = static_cast<uint8_t>(count - 1);
    for (size_t k = 0; k < count; ++k) out[o++] = d.at(i + k);
    i += count;
  }
  return o;
}

}  // namespace

// The floats compare with ==, so 0.0 and -0.0 match while a NaN field never does. Such a world
// then counts as changed on every frame.
bool DemoWorld::operator==(const DemoWorld& other) const {
  if (weather != other.weather || night != other.night || hex_level != other.hex_level ||
      hex_armed != other.hex_armed || hex_start_tick != other.hex_start_tick) {
    return false;
  }
  if (!same_circle(hex_bounds, other.hex_bounds)) return false;
  for (size_t i = 0; i < hex_stages.size(); ++i) {
    if (!same_circle(hex_stages[i], other.hex_stages[i])) return false;
  }
  return true;
}

size_t demo_write_header(uint8_t* out, size_t capacity, const DemoHeader& header) {
  if (!demo_text_fits(header.map) || !demo_text_fits(header.title) || !demo_text_fits(header.player)) return 0;
  // The length is 22 fixed bytes plus one length byte per text. With map "dust", an empty title
  // and a 5-byte player in format 3: 25 + 4 + 0 + 5 + 1 = 35.
  const size_t length =
      25 + header.map.size() + header.title.size() + header.player.size() + (header.format > 2 ? 1 : 0);
  if (capacity < length) return 0;
  std::memcpy(out, DEMO_MAGIC, sizeof DEMO_MAGIC);
  put16(out + 8, header.format);
  put16(out + 10, header.protocol);
  put16(out + 12, header.movement);
  put64(out + 14, static_cast<uint64_t>(header.time));
  size_t pos = 22;
  pos += put_text(out + pos, header.map);
  pos += put_text(out + pos, header.title);
  pos += put_text(out + pos, header.player);
  if (header.format > 2) out[pos++] = header.flags;
  return pos;
}

bool demo_read_header(const uint8_t* bytes, size_t size, DemoHeader* header, size_t* header_length,
                      std::string* error) {
  if (size < DEMO_HEADER_MIN || std::memcmp(bytes, DEMO_MAGIC, sizeof DEMO_MAGIC) != 0) {
    if (error) *error = "QM-DEMO-02 not a Quellmar demo";
    return false;
  }
  DemoHeader h;
  h.format = get16(bytes + 8);
  h.protocol = get16(bytes + 10);
  h.movement = get16(bytes + 12);
  h.time = static_cast<int64_t>(get64(bytes + 14));
  // Formats 2 through DEMO_FORMAT are read. The protocol must match exactly, since payloads are
  // written by write_server_payload.
  if (h.format < 2 || h.format > DEMO_FORMAT || h.protocol != PROTOCOL_VERSION) {
    if (error) {
      *error = "QM-DEMO-02 this demo was recorded with another version of Quellmar (demo format " +
               std::to_string(h.format) + ", protocol " + std::to_string(h.protocol) + "; this game " +
               std::to_string(DEMO_FORMAT) + ", " + std::to_string(PROTOCOL_VERSION) + ")";
    }
    return false;
  }
  size_t pos = DEMO_HEADER_MIN;
  bool ok = take_text(bytes, size, &pos, &h.map) && take_text(bytes, size, &pos, &h.title) &&
            take_text(bytes, size, &pos, &h.player);
  // Format 2 has no flags byte; format 3 and later must have one after the texts, as the writer's
  // format > 2 test puts it there.
  if (ok && h.format >= 3) {
    ok = pos < size;
    if (ok) h.flags = bytes[pos++];
  }
  if (!ok) {
    if (error) *error = "QM-DEMO-02 the demo's header is damaged";
    return false;
  }
  *header = std::move(h);
  if (header_length) *header_length = pos;
  return true;
}

size_t demo_encode_frame(DemoEncoder& encoder, uint32_t tick, const MoveInput& input, uint8_t view,
                         const Snapshot* snapshot, uint16_t message_seq, uint32_t chat_id, uint8_t* out,
                         size_t capacity, const DemoWorld* world) {
  // The frame layout is flags 0, tick 1, buttons 5, key quarters 7, pitch 11, yaw 13, view 15,
  // analog forward 16 and side 18. A snapshot frame adds message sequence 20, chat id 22, payload
  // length 26 and packed length 28, then the packed bytes and possibly a world.
  if (capacity < DEMO_INPUT_BYTES) return 0;
  size_t length = 0;
  bool key = false;
  if (snapshot) {
    length = write_server_payload(encoder.scratch.data(), encoder.scratch.size(), DataHeader{}, *snapshot);
    if (length == 0) return 0;
    // Unsigned, so a tick that went backwards (a new map's clock) keys too.
    key = encoder.force_key || tick - encoder.last_key_tick >= DEMO_KEYFRAME_TICKS;
  }
  out[0] = snapshot ? (key ? DEMO_FRAME_SNAPSHOT | DEMO_FRAME_KEY : DEMO_FRAME_SNAPSHOT) : 0;
  put32(out + 1, tick);
  put16(out + 5, input.buttons);
  for (size_t i = 0; i < 4; ++i) out[7 + i] = input.key_quarters[i];
  put16(out + 11, input.pitch);
  put16(out + 13, input.yaw);
  out[15] = view;
  put16(out + 16, static_cast<uint16_t>(input.analog_forward));
  put16(out + 18, static_cast<uint16_t>(input.analog_side));
  if (!snapshot) return DEMO_INPUT_BYTES;
  if (capacity < DEMO_SNAPSHOT_HEAD) return 0;

  // A keyframe packs against nothing, so decoding can start at it with no earlier frame.
  const Difference diff{encoder.scratch.data(), encoder.previous.data(), key ? 0 : encoder.previous_length};
  const size_t room = capacity - DEMO_SNAPSHOT_HEAD;
  const size_t packed = pack(diff, length, out + DEMO_SNAPSHOT_HEAD, room < DEMO_PACKED_MAX ? room : DEMO_PACKED_MAX);
  // On 0 the encoder keeps its previous payload, force_key and last key tick, so the next frame
  // still packs against what was last stored.
  if (packed == 0) return 0;
  put16(out + 20, message_seq);
  put32(out + 22, chat_id);
  put16(out + 26, static_cast<uint16_t>(length));
  put16(out + 28, static_cast<uint16_t>(packed));
  // This is updated only after packing succeeded; the next frame's differences are taken against
  // this payload.
  std::memcpy(encoder.previous.data(), encoder.scratch.data(), length);
  encoder.previous_length = static_cast<uint32_t>(length);
  if (key) {
    encoder.force_key = false;
    encoder.last_key_tick = tick;
  }
  size_t end = DEMO_SNAPSHOT_HEAD + packed;
  // A world goes out on keyframes, the first time, or when it changed, and only if it fits. A
  // changed world that does not fit is tried again next frame, because last_world keeps the old
  // value.
  if (world && (key || !encoder.world_written || *world != encoder.last_world) &&
      capacity - end >= DEMO_WORLD_BYTES) {
    put_world(out + end, *world);
    end += DEMO_WORLD_BYTES;
    out[0] |= DEMO_FRAME_WORLD;
    encoder.last_world = *world;
    encoder.world_written = true;
  }
  return end;
}

size_t demo_pack(const uint8_t* difference, size_t length, uint8_t* out, size_t capacity) {
  return pack(Difference{difference, nullptr, 0}, length, out, capacity);
}

bool view_frame(const uint8_t* bytes, size_t end, size_t offset, FrameView* view) {
  // offset <= end is checked first so end - offset cannot wrap; every length test below keeps that
  // order.
  if (offset > end || end - offset < DEMO_INPUT_BYTES) return false;
  const uint8_t* p = bytes + offset;
  const uint8_t flags = p[0];
  // Flags above 7 are refused, and any value of 2 or more must include the snapshot bit.
  if (flags > 7 || (flags >= 2 && !(flags & DEMO_FRAME_SNAPSHOT))) return false;
  for (size_t i = 0; i < 4; ++i) {
    if (p[7 + i] > DEMO_QUARTERS_MAX) return false;
  }
  const auto forward = static_cast<int16_t>(get16(p + 16));
  const auto side = static_cast<int16_t>(get16(p + 18));
  if (forward < -ANALOG_MOVE_MAX || forward > ANALOG_MOVE_MAX || side < -ANALOG_MOVE_MAX || side > ANALOG_MOVE_MAX) {
    return false;
  }
  FrameView v;
  v.flags = flags;
  v.tick = get32(p + 1);
  v.input.tick = v.tick;
  v.input.buttons = get16(p + 5);
  for (size_t i = 0; i < 4; ++i) v.input.key_quarters[i] = p[7 + i];
  v.input.pitch = get16(p + 11);
  v.input.yaw = get16(p + 13);
  v.view = p[15];
  v.input.analog_forward = forward;
  v.input.analog_side = side;
  size_t next = offset + DEMO_INPUT_BYTES;
  if (flags & DEMO_FRAME_SNAPSHOT) {
    if (end - offset < DEMO_SNAPSHOT_HEAD) return false;
    v.message_seq = get16(p + 20);
    v.chat_id = get32(p + 22);
    v.payload_length = get16(p + 26);
    v.packed_length = get16(p + 28);
    // Both lengths must be at least 1 and within their caps, and the packed bytes must lie before
    // end.
    if (v.payload_length < 1 || v.payload_length > DEMO_PAYLOAD_MAX || v.packed_length < 1 ||
        v.packed_length > DEMO_PACKED_MAX || end - offset - DEMO_SNAPSHOT_HEAD < v.packed_length) {
      return false;
    }
    v.packed_offset = offset + DEMO_SNAPSHOT_HEAD;
    next = v.packed_offset + v.packed_length;
  }
  if (flags & DEMO_FRAME_WORLD) {
    DemoWorld w;
    // The world is decoded here only to check it; the caller gets its offset.
    if (end - next < DEMO_WORLD_BYTES || !get_world(bytes + next, &w)) return false;
    v.has_world = true;
    v.world_offset = next;
    next += DEMO_WORLD_BYTES;
  }
  v.next = next;
  *view = v;
  return true;
}

bool demo_unpack_payload(const uint8_t* packed, size_t packed_length, size_t payload_length, bool keyframe,
                         const uint8_t* previous, size_t previous_length, uint8_t* out) {
  const size_t against = keyframe ? 0 : previous_length;
  size_t i = 0;
  size_t o = 0;
  while (i < packed_length) {
    const uint8_t c = packed[i++];
    if (c >= 128) {
      const size_t count = c - 127u;
      if (payload_length - o < count) return false;
      // An unchanged byte repeats the previous payload's byte, or is 0 past its end or on a
      // keyframe.
      for (size_t k = 0; k < count; ++k, ++o) out[o] = o < against ? previous[o] : 0;
    } else {
      const size_t count = c + 1u;
      // Each count is checked against the room left in both out and packed before anything is
      // copied.
      if (payload_length - o < count || packed_length - i < count) return false;
      for (size_t k = 0; k < count; ++k, ++o) out[o] = o < against ? packed[i + k] ^ previous[o] : packed[i + k];
      i += count;
    }
  }
  // A packed stream that stops short of payload_length is refused, just as one that overflows is.
  return o == payload_length;
}

void put_world(uint8_t* out, const DemoWorld& world) {
  // The layout is weather 0, night 1, level 2, armed 3, start tick 4, bounds 8, then 12 bytes per
  // stage circle from 20, each as x, y, radius float bits.
  out[0] = world.weather;
  out[1] = world.night ? 1 : 0;
  out[2] = world.hex_level;
  out[3] = world.hex_armed ? 1 : 0;
  put32(out + 4, world.hex_start_tick);
  put_circle(out + 8, world.hex_bounds);
  for (size_t i = 0; i < world.hex_stages.size(); ++i) put_circle(out + 20 + 12 * i, world.hex_stages[i]);
}

bool get_world(const uint8_t* in, DemoWorld* world) {
  // Flag bytes other than 0 and 1 are refused, so both flag bytes read back exactly as put_world
  // writes them.
  if (in[1] > 1 || in[3] > 1) return false;
  DemoWorld w;
  w.weather = in[0];
  w.night = in[1] != 0;
  w.hex_level = in[2];
  w.hex_armed = in[3] != 0;
  w.hex_start_tick = get32(in + 4);
  w.hex_bounds = get_circle(in + 8);
  for (size_t i = 0; i < w.hex_stages.size(); ++i) w.hex_stages[i] = get_circle(in + 20 + 12 * i);
  *world = w;
  return true;
}

}  // namespace qm
