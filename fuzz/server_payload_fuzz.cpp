// Any bytes as a server payload: a payload that reads is written again and
// must read back equal (bytes may differ where an absent field and a zero
// field read alike). Accepted score-row names are already clean.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "core/nickname.h"
#include "net/server_payload.h"
#include "tests/snapshot_compare.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static auto first = std::make_unique<qm::Snapshot>();
  static auto second = std::make_unique<qm::Snapshot>();
  *first = qm::Snapshot{};
  qm::DataHeader header;
  if (!qm::read_server_payload(data, size, &header, first.get())) return 0;
  for (size_t i = 0; i < first->score_count; ++i) {
    const std::string name = first->scores[i].name;
    std::string cleaned;
    if (!name.empty() && (qm::nickname_clean(name, &cleaned) != nullptr || cleaned != name)) std::abort();
  }
  static uint8_t out[16384];
  const size_t n = qm::write_server_payload(out, sizeof out, header, *first);
  if (n == 0) std::abort();
  *second = qm::Snapshot{};
  qm::DataHeader header_again;
  if (!qm::read_server_payload(out, n, &header_again, second.get())) std::abort();
  std::string where;
  if (header_again.ack != header.ack || header_again.ack_bits != header.ack_bits ||
      !qm::test::snapshot_same(*first, *second, &where)) {
    std::abort();
  }
  return 0;
}
