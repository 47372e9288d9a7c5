// Recording one demo file while a game runs. The game thread encodes each
// tick's frame into a staging buffer and copies it into a 4 MiB ring; a
// writer thread of the recording's own drains the ring into the file, so a
// slow or broken disk never stalls a tick. When the ring is full the frame is
// dropped and counted, and the demo goes on from a fresh keyframe.
//
//   auto rec = std::make_unique<DemoRecorder>();   // large: one per recording
//   std::string err;
//   if (!demo_record_start(*rec, path, header, &err)) console_print(err);
//   each tick:
//     if (demo_record_tick(*rec, tick, input, view, snap_or_null, seq, chat_id, world_or_null))
//       console_print("QM-DEMO-01 ...");          // the first dropped frame only
//   demo_record_stop(*rec);                        // then read error, frames, dropped, written
//
// All these functions are for the game thread; the counters are read after stop.
#pragma once

#include <array>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "net/demo_format.h"

namespace qm {

struct Snapshot;

constexpr size_t DEMO_RING_BYTES = size_t{4} << 20;

struct DemoRecorder {
  std::string path;
  std::FILE* file = nullptr;  // open while recording
  DemoEncoder encoder;        // game thread only
  std::array<uint8_t, DEMO_FRAME_MAX> staging{};  // game thread only
  std::unique_ptr<uint8_t[]> ring;  // DEMO_RING_BYTES while recording

  // The mutex guards everything from head on. The game thread only copies
  // into the free part of the ring and the writer lowers used only after its
  // write has finished, so the writer reads its stretch without the lock.
  std::mutex mutex;
  std::condition_variable wake;
  std::thread writer;
  size_t head = 0;  // where the next frame goes, below DEMO_RING_BYTES
  size_t used = 0;  // unwritten bytes, starting at (head - used) mod DEMO_RING_BYTES
  bool stop = false;
  uint32_t frames = 0;   // stored in the ring since the start
  uint32_t dropped = 0;  // not stored: encoding failed or the ring was full
  uint32_t failed = 0;   // the part of dropped whose encoding failed
  bool dropping = false;
  uint64_t written = 0;  // handed to the file, skipped stretches after a write error included
  std::string error;     // the first write error
  uint32_t first_tick = 0;  // of the first and last frame stored
  uint32_t last_tick = 0;

  DemoRecorder() = default;
  // Stops a recording still running, so the writer is joined and the file
  // closed even when the owner forgot to stop.
  ~DemoRecorder();
  DemoRecorder(const DemoRecorder&) = delete;
  DemoRecorder& operator=(const DemoRecorder&) = delete;
};

// Writes the header and starts the writer thread. False with one QM-DEMO-04
// line in *error (and rec.error) when the header can't be made or the file
// can't be created or written; no thread runs then.
bool demo_record_start(DemoRecorder& rec, const std::string& path, const DemoHeader& header, std::string* error);

// Records one tick; snapshot and world may be null. Nothing but a lead-in is
// stored before the first snapshot, so play begins at a keyframe. True only
// for the first frame of the recording that is dropped.
bool demo_record_tick(DemoRecorder& rec, uint32_t tick, const MoveInput& input, uint8_t view,
                      const Snapshot* snapshot, uint16_t message_seq, uint32_t chat_id, const DemoWorld* world);

// Stores a frame of a command sent before the recording began, though no
// snapshot came yet: an online recording opens with the commands the
// connection still keeps, which the prediction of its first snapshots
// replays. Called before the first demo_record_tick; returns as it does.
bool demo_record_lead_in(DemoRecorder& rec, uint32_t tick, const MoveInput& input, uint8_t view);

// Writes every frame still in the ring, closes the file and frees the ring;
// rec.error then holds a message when the file was not completed. Nothing
// happens when no file is open.
void demo_record_stop(DemoRecorder& rec);

bool demo_recording(const DemoRecorder& rec);

}  // namespace qm
