// Any bytes as a demo file: the header, then every frame the check accepts,
// each snapshot frame unpacked against the one before and decoded, as the
// reader will. A frame that passes the check must stay inside the input and
// move forward; an unpacked payload must be exactly its stated length.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "net/demo_format.h"
#include "net/server_payload.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static auto snapshot = std::make_unique<qm::Snapshot>();
  static std::array<uint8_t, qm::DEMO_PAYLOAD_MAX> payload;
  qm::DemoHeader header;
  size_t pos = 0;
  std::string err;
  if (!qm::demo_read_header(data, size, &header, &pos, &err)) {
    if (err.rfind("QM-DEMO-02 ", 0) != 0) std::abort();
    return 0;
  }
  if (pos > size || pos > qm::DEMO_HEADER_MAX) std::abort();
  size_t payload_length = 0;
  qm::FrameView view;
  while (qm::view_frame(data, size, pos, &view)) {
    if (view.next <= pos || view.next > size) std::abort();
    if (view.flags & qm::DEMO_FRAME_WORLD) {
      qm::DemoWorld world;
      if (!view.has_world || !qm::get_world(data + view.world_offset, &world)) std::abort();
    }
    if (view.flags & qm::DEMO_FRAME_SNAPSHOT) {
      if (view.packed_offset + view.packed_length > size) std::abort();
      const bool key = (view.flags & qm::DEMO_FRAME_KEY) != 0;
      if (!qm::demo_unpack_payload(data + view.packed_offset, view.packed_length, view.payload_length, key,
                                   payload.data(), payload_length, payload.data())) {
        break;
      }
      payload_length = view.payload_length;
      *snapshot = qm::Snapshot{};
      qm::DataHeader data_header;
      if (!qm::read_server_payload(payload.data(), payload_length, &data_header, snapshot.get())) break;
    }
    pos = view.next;
  }
  return 0;
}
