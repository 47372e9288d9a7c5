// Reading a demo file back frame by frame. The reader holds the whole file,
// checks every frame once when it opens, and keeps an index of keyframes so
// that a seek replays at most the frames since the nearest earlier keyframe
// (the recorder writes one at least every 5 s). A bad frame or payload is no
// error for the caller: the demo ends there and `truncated` says so.
//
//   DemoReader reader;                          // inside a DemoPlayback
//   DemoHeader header;
//   std::string err;
//   if (!demo_open(reader, std::move(file_bytes), &header, &err)) say(err);
//   DemoFrame f;
//   while (demo_next(reader, &f)) play(f.input, f.snapshot, f.world);
//   demo_seek(reader, tick);                    // the next demo_next: the first snapshot frame at or after tick
//
// Game thread only; reading and seeking allocate nothing.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "net/demo_format.h"
#include "net/snapshot.h"
#include "sim/move_input.h"

namespace qm {

struct DemoKey {
  uint32_t tick = 0;
  uint64_t offset = 0;  // of the keyframe in the file
};

// One frame as handed out; the pointers hold until the next call on the reader.
struct DemoFrame {
  uint32_t tick = 0;
  MoveInput input;  // its tick is the frame's
  uint8_t view = 0;
  bool has_snapshot = false;
  bool keyframe = false;
  uint16_t message_seq = 0;
  uint32_t chat_id = 0;
  const Snapshot* snapshot = nullptr;  // the reader's, on snapshot frames
  const DemoWorld* world = nullptr;    // the last world record read, once there is one
};

struct DemoReader {
  std::vector<uint8_t> bytes;  // the whole file
  size_t header_end = 0;
  size_t frames_end = 0;  // the end of the file or the start of the first bad frame
  size_t pos = 0;         // the next frame
  std::array<uint8_t, DEMO_PAYLOAD_MAX> payload{};  // of the last snapshot frame read
  uint32_t payload_length = 0;                      // 0 before the first
  std::array<uint8_t, DEMO_PAYLOAD_MAX> before{};   // a seek's copy of the payload before a frame
  std::unique_ptr<Snapshot> snapshot = std::make_unique<Snapshot>();
  DemoWorld world;
  bool has_world = false;
  std::vector<DemoKey> keys;  // in file order
  uint32_t first_tick = 0;
  uint32_t last_tick = 0;
  uint32_t frames = 0;
  bool truncated = false;
};

// Takes the file's bytes, reads the header and scans the frames. False with
// one QM-DEMO-02 line when the header is bad or no snapshot can be played;
// the header is filled only on success.
bool demo_open(DemoReader& reader, std::vector<uint8_t>&& bytes, DemoHeader* header, std::string* error);

// The frame at pos; false at the end of the readable frames, and when a
// payload does not rebuild or decode (the demo then ends there, truncated).
bool demo_next(DemoReader& reader, DemoFrame* frame);

// The tick of the frame demo_next reads next; false at the end.
bool demo_peek_tick(const DemoReader& reader, uint32_t* tick);

// The next demo_next returns the first snapshot frame whose tick is at or
// after `tick`, or the last snapshot frame when there is none; false only
// without a keyframe.
bool demo_seek(DemoReader& reader, uint32_t tick);

}  // namespace qm
