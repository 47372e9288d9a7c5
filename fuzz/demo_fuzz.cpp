// Any bytes as a demo file: demo_open, demo_next to the end, then seeks to
// ticks taken from the input and a few frames after each. Nothing may fault;
// the reader never reads past its readable frames and every frame it hands
// out rises in tick.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "net/demo_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qm::DemoReader reader;
  qm::DemoHeader header;
  std::string error;
  if (!qm::demo_open(reader, std::vector<uint8_t>(data, data + size), &header, &error)) {
    if (error.rfind("QM-DEMO-02 ", 0) != 0) std::abort();
    return 0;
  }
  if (reader.keys.empty() || reader.frames_end > reader.bytes.size()) std::abort();
  qm::DemoFrame frame;
  uint32_t frames = 0;
  bool first = true;
  uint32_t previous = 0;
  while (qm::demo_next(reader, &frame)) {
    if (!first && static_cast<int32_t>(frame.tick - previous) <= 0) std::abort();
    if (frame.has_snapshot != (frame.snapshot != nullptr)) std::abort();
    first = false;
    previous = frame.tick;
    if (++frames > reader.frames) std::abort();
  }
  // Seek targets from the input's last bytes.
  qm::FuzzReader tail{data, size, size > 16 ? size - 16 : 0};
  for (int i = 0; i < 4; ++i) {
    const uint32_t span = (reader.last_tick - reader.first_tick) / 2 + 64;
    const uint32_t target = reader.first_tick + tail.u32() % span * 2;
    if (!qm::demo_seek(reader, target - 32)) std::abort();
    for (int k = 0; k < 8 && qm::demo_next(reader, &frame); ++k) {
    }
  }
  return 0;
}
