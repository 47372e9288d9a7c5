// The updater's two costs: hashing the install on its background task
// (goal: at least 400 MB/s on one core) and its per-frame tick while four
// downloads run and none has arrived (goal: under 20 µs, it runs every frame).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "online/updater.h"

namespace qm::updater_bench {
namespace {

namespace fs = std::filesystem;

void BM_HashInstalled(benchmark::State& state) {
  const fs::path root = fs::temp_directory_path() / ("qm_hash_bench_" + std::to_string(::getpid()));
  fs::create_directories(root / "data");
  std::vector<qm::ReleaseFile> files;
  const std::string bytes(16u << 20, 'q');
  for (int i = 0; i < 4; ++i) {
    const std::string path = "data/pack" + std::to_string(i) + ".bin";
    std::ofstream(root / path, std::ios::binary) << bytes;
    files.push_back({path, bytes.size(), std::string(128, '0'), false});
  }
  uint64_t total = 0;
  for (const qm::ReleaseFile& f : files) total += f.size;
  for (auto _ : state) {
    const qm::UpdaterHashes hashes = qm::hash_installed(root.string(), files);
    if (hashes.size() != files.size()) state.SkipWithError("a file wasn't hashed");
    benchmark::DoNotOptimize(hashes.size());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * total));
  fs::remove_all(root);
}
BENCHMARK(BM_HashInstalled)->Unit(benchmark::kMillisecond);

void BM_UpdaterTickFourRunning(benchmark::State& state) {
  qm::Updater u;
  u.stage = qm::UPDATER_DOWNLOADING;
  for (int i = 0; i < 8; ++i) u.plan.puts.push_back({"data/f" + std::to_string(i), 100, std::string(128, 'a'), false});
  // Calls that were never started stay unanswered: the tick polls four
  // running downloads and finds nothing.
  for (uint64_t i = 0; i < qm::UPDATER_MAX_FETCHES; ++i) {
    u.fetches.push_back({i, 1, std::make_shared<qm::HttpCallState>()});
  }
  u.next = qm::UPDATER_MAX_FETCHES;
  for (auto _ : state) {
    qm::updater_tick(u);
    benchmark::DoNotOptimize(u.fetches.data());
  }
  if (u.fetches.size() != qm::UPDATER_MAX_FETCHES || u.stage != qm::UPDATER_DOWNLOADING) {
    state.SkipWithError("the tick changed the downloads");
  }
}
BENCHMARK(BM_UpdaterTickFourRunning);

}  // namespace
}  // namespace qm::updater_bench
