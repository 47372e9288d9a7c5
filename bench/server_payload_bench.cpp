// Writing and reading one full 1200-byte server payload: about 45 moving
// bodies with hands and events, fitted to the packet as a server sends it.
#include <benchmark/benchmark.h>

#include <memory>

#include "net/packets.h"
#include "net/server_payload.h"
#include "tests/snapshot_fixtures.h"

namespace qm::server_payload_bench {
namespace {

const Snapshot& busy_tick() {
  static const auto snap = std::make_unique<Snapshot>(test::snapshot_busy(64));
  return *snap;
}

void BM_ServerPayloadWriteFitted(benchmark::State& state) {
  uint8_t buf[DATA_PAYLOAD_MAX];
  int written = 0;
  for (auto _ : state) {
    const size_t n = write_server_payload_fitted(buf, sizeof buf, DataHeader{}, busy_tick(), 8, &written);
    benchmark::DoNotOptimize(n);
    benchmark::DoNotOptimize(buf);
  }
  state.counters["bodies"] = written;
}
BENCHMARK(BM_ServerPayloadWriteFitted);

void BM_ServerPayloadRead(benchmark::State& state) {
  uint8_t buf[DATA_PAYLOAD_MAX];
  int written = 0;
  const size_t n = write_server_payload_fitted(buf, sizeof buf, DataHeader{}, busy_tick(), 8, &written);
  auto snap = std::make_unique<Snapshot>();
  for (auto _ : state) {
    *snap = Snapshot{};
    DataHeader h;
    const bool ok = read_server_payload(buf, n, &h, snap.get());
    benchmark::DoNotOptimize(ok);
    benchmark::DoNotOptimize(snap.get());
  }
  state.counters["bodies"] = written;
  state.counters["bytes"] = static_cast<double>(n);
}
BENCHMARK(BM_ServerPayloadRead);

}  // namespace
}  // namespace qm::server_payload_bench
