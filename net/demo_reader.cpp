/*
 * Opens a demo by scanning every frame once. The scan records each keyframe's tick and offset and
 * the tick range, and ends the readable region at the first frame that view_frame rejects or whose
 * tick does not move forward. demo_next then walks from pos, rebuilding each snapshot payload in
 * place from the one held in payload and decoding it into the reader's single Snapshot; frames
 * without a snapshot leave the payload alone. demo_seek starts at a keyframe and replays payloads,
 * so the chain of rebuilt payloads stays whole. A failure while reading marks the demo truncated
 * and moves pos to frames_end.
 */
#include "net/demo_reader.h"

#include <cstring>
#include <utility>

#include "net/server_payload.h"

namespace qm {

namespace {

constexpr const char* NOTHING_TO_PLAY = "QM-DEMO-02 the demo has nothing to play (no snapshot)";

// Compares ticks across wraparound through the signed difference: tick 2 against 0xFFFFFFFF gives
// 3, so 2 counts as later.
bool after(uint32_t tick, uint32_t than) { return static_cast<int32_t>(tick - than) > 0; }

// Rebuilds the payload of a snapshot frame in place from the previous one.
bool rebuild(DemoReader& r, const FrameView& v) {
  const bool keyframe = (v.flags & DEMO_FRAME_KEY) != 0;
  // The previous payload and the output are both r.payload, so the rebuild works in place;
  // payload_length changes only after success.
  if (!demo_unpack_payload(r.bytes.data() + v.packed_offset, v.packed_length, v.payload_length, keyframe,
                           r.payload.data(), r.payload_length, r.payload.data())) {
    return false;
  }
  r.payload_length = v.payload_length;
  return true;
}

void take_world(DemoReader& r, const FrameView& v) {
  if (!v.has_world) return;
  DemoWorld w;
  if (!get_world(r.bytes.data() + v.world_offset, &w)) return;  // view_frame refused these already
  r.world = w;
  r.has_world = true;
}

void end_here(DemoReader& r) {
  r.truncated = true;
  r.pos = r.frames_end;
}

}  // namespace

bool demo_open(DemoReader& r, std::vector<uint8_t>&& bytes, DemoHeader* header, std::string* error) {
  r.bytes = std::move(bytes);
  r.keys.clear();
  r.frames = 0;
  r.truncated = false;
  r.has_world = false;
  r.payload_length = 0;
  r.first_tick = r.last_tick = 0;
  r.header_end = r.pos = r.frames_end = 0;
  DemoHeader read;
  size_t header_length = 0;
  if (!demo_read_header(r.bytes.data(), r.bytes.size(), &read, &header_length, error)) return false;
  r.header_end = r.pos = header_length;

  size_t at = header_length;
  FrameView v;
  uint32_t previous = 0;
  while (at < r.bytes.size()) {
    // A tick that does not advance ends the scan, so ticks strictly increase in file order, and
    // with them the keys that demo_seek searches.
    if (!view_frame(r.bytes.data(), r.bytes.size(), at, &v) || (r.frames > 0 && !after(v.tick, previous))) {
      r.truncated = true;
      break;
    }
    if (r.frames == 0) r.first_tick = v.tick;
    if ((v.flags & DEMO_FRAME_KEY) != 0) r.keys.push_back(DemoKey{v.tick, at});
    previous = v.tick;
    r.frames += 1;
    at = v.next;
  }
  r.frames_end = at;
  r.last_tick = previous;
  // Without a keyframe no snapshot can be rebuilt from nothing, so the demo is refused.
  if (r.keys.empty()) {
    *error = NOTHING_TO_PLAY;
    return false;
  }
  *header = std::move(read);
  return true;
}

bool demo_next(DemoReader& r, DemoFrame* frame) {
  if (r.pos >= r.frames_end) return false;
  FrameView v;
  if (!view_frame(r.bytes.data(), r.frames_end, r.pos, &v)) {
    end_here(r);  // the scan passed it, so only a changed file gets here
    return false;
  }
  DemoFrame f;
  f.tick = v.tick;
  f.input = v.input;
  f.view = v.view;
  f.has_snapshot = (v.flags & DEMO_FRAME_SNAPSHOT) != 0;
  f.keyframe = (v.flags & DEMO_FRAME_KEY) != 0;
  f.message_seq = v.message_seq;
  f.chat_id = v.chat_id;
  take_world(r, v);
  // Points into the reader and stays set on frames that carry no world record.
  f.world = r.has_world ? &r.world : nullptr;
  if (!f.has_snapshot) {
    r.pos = v.next;
    *frame = f;
    return true;
  }
  *r.snapshot = Snapshot{};
  DataHeader ignored;
  // The Snapshot is cleared first so that fields the payload leaves out do not carry over from the
  // previous frame.
  if (!rebuild(r, v) || !read_server_payload(r.payload.data(), r.payload_length, &ignored, r.snapshot.get())) {
    end_here(r);
    return false;
  }
  f.snapshot = r.snapshot.get();
  r.pos = v.next;
  *frame = f;
  return true;
}

bool demo_peek_tick(const DemoReader& r, uint32_t* tick) {
  FrameView v;
  if (r.pos >= r.frames_end || !view_frame(r.bytes.data(), r.frames_end, r.pos, &v)) return false;
  *tick = v.tick;
  return true;
}

bool demo_seek(DemoReader& r, uint32_t tick) {
  if (r.keys.empty()) return false;
  // Takes the last key at or before the target, or the first key when none is. Keys at 100, 600
  // and 1100 with target 700 give 600.
  const DemoKey* key = &r.keys.front();
  for (const DemoKey& k : r.keys) {
    if (static_cast<int32_t>(k.tick - tick) <= 0) key = &k;
  }
  r.pos = static_cast<size_t>(key->offset);
  // Replay starts at a keyframe, so no earlier payload is needed.
  r.payload_length = 0;

  size_t last = r.pos;  // the last snapshot frame replayed
  uint32_t last_length = 0;
  bool replayed = false;
  FrameView v;
  while (r.pos < r.frames_end && view_frame(r.bytes.data(), r.frames_end, r.pos, &v)) {
    if ((v.flags & DEMO_FRAME_SNAPSHOT) == 0) {
      r.pos = v.next;
      continue;
    }
    // Stops at the first snapshot frame at or after the target. The payload then holds the frame
    // before it, which is what demo_next rebuilds from.
    if (static_cast<int32_t>(v.tick - tick) >= 0) return true;
    last = r.pos;
    last_length = r.payload_length;
    // Saves the payload as it was before this frame, so the end of the seek can restore it.
    std::memcpy(r.before.data(), r.payload.data(), r.payload_length);
    replayed = true;
    take_world(r, v);
    if (!rebuild(r, v)) {
      r.truncated = true;
      break;
    }
    r.pos = v.next;
  }
  // The target lies past the last snapshot frame (or a fault came first):
  // the last one replayed is read again, from the payload before it.
  if (replayed) {
    r.pos = last;
    r.payload_length = last_length;
    std::memcpy(r.payload.data(), r.before.data(), last_length);
  }
  return true;
}

}  // namespace qm
