// The bytes of a demo file: a header, then frames back to back up to the end
// of the file (no count, index or trailer; a reader scans). Each frame holds
// one tick's MoveInput and view mode and, on ticks that had one, the server
// payload of the snapshot, XORed against the previous snapshot frame's payload
// and run-length packed, with a 56-byte world record when the world changed.
// All integers are little-endian, floats 32-bit IEEE-754.
//
//   uint8_t head[DEMO_HEADER_MAX];
//   size_t n = demo_write_header(head, sizeof head, header);         // 0: a bad text
//   DemoEncoder enc;                                                 // force_key set
//   size_t len = demo_encode_frame(enc, tick, input, view, &snap, 0, 0, frame, DEMO_FRAME_MAX, &world);
//
//   // reading
//   if (!demo_read_header(bytes, size, &header, &pos, &err)) fail(err);
//   FrameView v;
//   while (view_frame(bytes, size, pos, &v)) { ...demo_unpack_payload...; pos = v.next; }
//
// Nothing here allocates; the encoder's two 8 KiB payloads are its own.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "net/packets.h"
#include "sim/hex.h"
#include "sim/move_input.h"

namespace qm {

struct Snapshot;

constexpr uint16_t DEMO_FORMAT = 4;  // written; 2 and 3 are still read
constexpr size_t DEMO_TEXT_MAX = 64;
constexpr size_t DEMO_HEADER_MIN = 22;   // up to and without the map's length byte
constexpr size_t DEMO_HEADER_MAX = 218;  // 218 bytes from a file's start always hold a whole header
constexpr size_t DEMO_INPUT_BYTES = 20;  // a frame without a snapshot
constexpr size_t DEMO_SNAPSHOT_HEAD = 30;
constexpr size_t DEMO_WORLD_BYTES = 56;
constexpr size_t DEMO_PAYLOAD_MAX = 8192;
constexpr size_t DEMO_PACKED_MAX = 8257;
// The largest frame (30 + 8257 + 56 = 8343) with room to spare.
constexpr size_t DEMO_FRAME_MAX = 8351;
// A keyframe at least this often bounds how far a seek replays.
constexpr uint32_t DEMO_KEYFRAME_TICKS = 500;

// Bits of a frame's flags byte.
constexpr uint8_t DEMO_FRAME_SNAPSHOT = 1;
constexpr uint8_t DEMO_FRAME_KEY = 2;
constexpr uint8_t DEMO_FRAME_WORLD = 4;

// Bits of DemoHeader::flags.
constexpr uint8_t DEMO_FOLLOW_ANY = 1;       // the viewer may follow any player; flags of exactly 1: free camera
constexpr uint8_t DEMO_RECORDER_MOVIE = 2;  // the recording player is in the snapshots as 0xFFFE

struct DemoHeader {
  uint16_t format = DEMO_FORMAT;
  uint16_t protocol = PROTOCOL_VERSION;
  uint16_t movement = MOVEMENT_VERSION;
  int64_t time = 0;  // recording start, Unix seconds
  std::string map;   // each text at most 64 bytes of 32..126
  std::string title;
  std::string player;
  uint8_t flags = 0;
};

// The world record of a local game's frame: weather, night and the Hex round.
// Laid out as on disk, 56 bytes.
struct DemoWorld {
  uint8_t weather = 0;  // 0 summer, 1 wind, 2 winter, 3 rain; not checked when read
  bool night = false;
  uint8_t hex_level = 0;  // not checked when read
  bool hex_armed = false;
  uint32_t hex_start_tick = 0;
  HexCircle hex_bounds;
  std::array<HexCircle, 3> hex_stages{};

  // Circle values compare as floats: -0 equals +0, a NaN equals nothing.
  bool operator==(const DemoWorld& other) const;
  bool operator!=(const DemoWorld& other) const { return !(*this == other); }
};
static_assert(sizeof(DemoWorld) == DEMO_WORLD_BYTES, "a DemoWorld is its 56 bytes on disk");

// The recorder's state between frames.
struct DemoEncoder {
  std::array<uint8_t, DEMO_PAYLOAD_MAX> previous{};  // the payload of the last snapshot frame encoded
  uint32_t previous_length = 0;
  std::array<uint8_t, DEMO_PAYLOAD_MAX> scratch{};  // the payload being encoded
  bool force_key = true;  // the next snapshot frame is a keyframe
  uint32_t last_key_tick = 0;
  DemoWorld last_world;
  bool world_written = false;  // a world record has been written since the start
};

// One checked frame, not yet unpacked. Offsets are into the bytes that were viewed.
struct FrameView {
  uint8_t flags = 0;
  uint32_t tick = 0;
  MoveInput input;  // its tick is the frame's
  uint8_t view = 0;
  uint16_t message_seq = 0;
  uint32_t chat_id = 0;
  uint16_t payload_length = 0;  // 0 without a snapshot
  size_t packed_offset = 0;
  uint16_t packed_length = 0;
  bool has_world = false;
  size_t world_offset = 0;
  size_t next = 0;  // where the next frame starts
};

// The header's length, or 0 when a text is longer than 64 bytes or holds a
// byte outside 32..126, or the header does not fit in capacity. The format,
// protocol and movement are written as given; the flags byte only from format 3.
size_t demo_write_header(uint8_t* out, size_t capacity, const DemoHeader& header);

// Reads the header at the start of bytes. False with one QM-DEMO-02 line in
// *error (and *header untouched) when it is not a demo, another version's, or
// damaged.
bool demo_read_header(const uint8_t* bytes, size_t size, DemoHeader* header, size_t* header_length,
                      std::string* error);

// Encodes one tick's frame into out; snapshot and world may be null. The
// frame's length, or 0 when the payload can't be written, capacity is short
// or the packed length leaves 1..8257; the encoder is then as it was. A
// frame without a snapshot leaves the encoder alone and never has a world
// record. DEMO_FRAME_MAX of capacity always holds a frame.
size_t demo_encode_frame(DemoEncoder& encoder, uint32_t tick, const MoveInput& input, uint8_t view,
                         const Snapshot* snapshot, uint16_t message_seq, uint32_t chat_id, uint8_t* out,
                         size_t capacity, const DemoWorld* world);

// Packs a difference: a run of up to 128 zero bytes becomes one code byte
// 127 + count (128..255); other bytes go in literal runs of up to 128, code
// count - 1 and then the bytes, which keep a lone zero between two non-zero
// bytes but stop before two zeros or a zero that ends the difference. The
// packed length, or 0 when it would pass capacity.
size_t demo_pack(const uint8_t* difference, size_t length, uint8_t* out, size_t capacity);

// Checks the frame at bytes[offset] within bytes[0..end) against every rule of
// the format; true and *view filled when it is whole and valid.
bool view_frame(const uint8_t* bytes, size_t end, size_t offset, FrameView* view);

// Rebuilds a snapshot frame's payload from its packed bytes: on a keyframe the
// unpacked bytes are the payload, otherwise they are XORed with the previous
// payload (as far as it reaches). False when the packing is broken or does not
// give exactly payload_length bytes; out may be previous itself (each byte is
// read before it is written) and is undefined after a failure. out holds
// payload_length bytes.
bool demo_unpack_payload(const uint8_t* packed, size_t packed_length, size_t payload_length, bool keyframe,
                         const uint8_t* previous, size_t previous_length, uint8_t* out);

// The 56 record bytes, as they are.
void put_world(uint8_t* out, const DemoWorld& world);
// False (and *world untouched) when the night or armed byte is above 1.
bool get_world(const uint8_t* in, DemoWorld* world);

}  // namespace qm
