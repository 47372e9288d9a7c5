#include "net/demo_recorder.h"

#include <cstring>

namespace qm {

namespace {

// One pass drains the unwritten data up to the ring's end; a wrapped stretch
// takes two. fwrite runs without the lock: the game thread never touches the
// part of the ring that is still counted in used.
void writer_run(DemoRecorder* rec) {
  std::unique_lock<std::mutex> lock(rec->mutex);
  for (;;) {
    rec->wake.wait(lock, [rec] { return rec->used != 0 || rec->stop; });
    if (rec->used == 0) break;
    const size_t start = (rec->head + DEMO_RING_BYTES - rec->used) % DEMO_RING_BYTES;
    const size_t stretch = rec->used < DEMO_RING_BYTES - start ? rec->used : DEMO_RING_BYTES - start;
    // After the first failure the rest is drained unwritten, so the game
    // thread never waits on a broken disk.
    const bool skip = !rec->error.empty();
    lock.unlock();
    const size_t done = skip ? stretch : std::fwrite(rec->ring.get() + start, 1, stretch, rec->file);
    lock.lock();
    if (done < stretch && rec->error.empty()) {
      rec->error = "QM-DEMO-04 the demo couldn't be written to " + rec->path +
                   " (the disk is full, or the folder went away)";
    }
    rec->written += done;
    rec->used -= stretch;
  }
  // The stream's own buffer is the last place a write can fail; a failure
  // here is a write error, not only a failed close.
  if (std::fflush(rec->file) != 0 && rec->error.empty()) {
    rec->error = "QM-DEMO-04 the demo couldn't be written to " + rec->path +
                 " (the disk is full, or the folder went away)";
  }
}

}  // namespace

DemoRecorder::~DemoRecorder() { demo_record_stop(*this); }

bool demo_record_start(DemoRecorder& rec, const std::string& path, const DemoHeader& header, std::string* error) {
  const auto fail = [&](std::string message) {
    rec.error = std::move(message);
    if (error) *error = rec.error;
    return false;
  };
  if (rec.file != nullptr) {
    // The writer owns rec.error while it runs; the recording goes on untouched.
    if (error) *error = "QM-DEMO-04 a demo is already being recorded to " + rec.path;
    return false;
  }
  uint8_t head[256];
  const size_t length = demo_write_header(head, sizeof head, header);
  if (length == 0) return fail("QM-DEMO-04 the demo's header couldn't be made (a name that isn't printable ASCII?)");
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return fail("QM-DEMO-04 can't create " + path);
  if (std::fwrite(head, 1, length, file) != length) {
    std::fclose(file);
    return fail("QM-DEMO-04 can't write " + path);
  }
  rec.path = path;
  rec.file = file;
  rec.encoder.previous.fill(0);
  rec.encoder.scratch.fill(0);
  rec.encoder.previous_length = 0;
  rec.encoder.force_key = true;
  rec.encoder.last_key_tick = 0;
  rec.encoder.last_world = DemoWorld{};
  rec.encoder.world_written = false;
  rec.ring = std::make_unique<uint8_t[]>(DEMO_RING_BYTES);  // value-initialised: zero-filled
  rec.stop = false;
  rec.head = 0;
  rec.used = 0;
  rec.frames = 0;
  rec.dropped = 0;
  rec.failed = 0;
  rec.dropping = false;
  rec.written = length;
  rec.error.clear();
  rec.first_tick = 0;
  rec.last_tick = 0;
  rec.writer = std::thread(writer_run, &rec);
  return true;
}

namespace {

bool store_frame(DemoRecorder& rec, uint32_t tick, const MoveInput& input, uint8_t view, const Snapshot* snapshot,
                 uint16_t message_seq, uint32_t chat_id, const DemoWorld* world) {
  const size_t length = demo_encode_frame(rec.encoder, tick, input, view, snapshot, message_seq, chat_id,
                                          rec.staging.data(), rec.staging.size(), world);
  {
    std::lock_guard<std::mutex> lock(rec.mutex);
    if (length == 0 || rec.used + length > DEMO_RING_BYTES) {
      // The encoder moved on past a frame the file won't have: the next
      // snapshot frame must not be a difference against it.
      rec.encoder.force_key = true;
      rec.dropped += 1;
      if (length == 0) rec.failed += 1;
      const bool first = !rec.dropping;
      rec.dropping = true;
      return first;
    }
    const size_t first_part = length < DEMO_RING_BYTES - rec.head ? length : DEMO_RING_BYTES - rec.head;
    std::memcpy(rec.ring.get() + rec.head, rec.staging.data(), first_part);
    std::memcpy(rec.ring.get(), rec.staging.data() + first_part, length - first_part);
    rec.head = (rec.head + length) % DEMO_RING_BYTES;
    rec.used += length;
    if (rec.frames == 0) rec.first_tick = tick;
    rec.last_tick = tick;
    rec.frames += 1;
  }
  rec.wake.notify_one();
  return false;
}

}  // namespace

bool demo_record_tick(DemoRecorder& rec, uint32_t tick, const MoveInput& input, uint8_t view,
                      const Snapshot* snapshot, uint16_t message_seq, uint32_t chat_id, const DemoWorld* world) {
  if (rec.file == nullptr) return false;
  // Only this thread changes frames, so it reads it without the lock. Play
  // starts with a snapshot frame, which is a keyframe.
  if (snapshot == nullptr && rec.frames == 0) return false;
  return store_frame(rec, tick, input, view, snapshot, message_seq, chat_id, world);
}

bool demo_record_lead_in(DemoRecorder& rec, uint32_t tick, const MoveInput& input, uint8_t view) {
  if (rec.file == nullptr) return false;
  return store_frame(rec, tick, input, view, nullptr, 0, 0, nullptr);
}

void demo_record_stop(DemoRecorder& rec) {
  if (rec.file == nullptr) return;
  {
    std::lock_guard<std::mutex> lock(rec.mutex);
    rec.stop = true;
  }
  rec.wake.notify_one();
  if (rec.writer.joinable()) rec.writer.join();
  if (std::fclose(rec.file) != 0 && rec.error.empty()) {
    rec.error = "QM-DEMO-04 the demo couldn't be finished in " + rec.path;
  }
  rec.file = nullptr;
  rec.ring.reset();
}

bool demo_recording(const DemoRecorder& rec) { return rec.file != nullptr; }

}  // namespace qm
