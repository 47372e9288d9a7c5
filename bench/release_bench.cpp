// The update check reads the platform's file list once per check on the main
// thread and plans from it: a list of the largest size the game takes should
// read in well under 50 ms and plan in under 5 ms.
#include <benchmark/benchmark.h>

#include <string>
#include <unordered_map>
#include <vector>

#include "online/release.h"
#include "online/update_plan.h"
#include "tests/release_fixtures.h"

namespace qm::release_bench {
namespace {

void BM_ReleaseFilesRead20000(benchmark::State& state) {
  const std::string list = qm::test::release_test_list(qm::RELEASE_MAX_FILES);
  const std::string hash = qm::test::sha512_hex_of(list);
  std::vector<qm::ReleaseFile> files;
  std::string err;
  for (auto _ : state) {
    if (!qm::release_files_read(list, hash, &files, &err)) state.SkipWithError(err.c_str());
    benchmark::DoNotOptimize(files.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * list.size()));
}
BENCHMARK(BM_ReleaseFilesRead20000)->Unit(benchmark::kMillisecond);

// Half the install is current, the rest differs, and a tenth of the
// installed paths are gone from the release.
void BM_UpdatePlan20000(benchmark::State& state) {
  const std::string list = qm::test::release_test_list(qm::RELEASE_MAX_FILES);
  std::vector<qm::ReleaseFile> files;
  std::string err;
  if (!qm::release_files_read(list, qm::test::sha512_hex_of(list), &files, &err)) state.SkipWithError(err.c_str());
  qm::InstalledRelease installed;
  installed.build = 1;
  std::unordered_map<std::string, std::string> hashes;
  for (size_t i = 0; i < files.size(); ++i) {
    installed.paths.push_back(i % 10 == 0 ? "old/" + files[i].path : files[i].path);
    hashes[files[i].path] = i % 2 ? files[i].sha512 : std::string(128, '0');
  }
  for (auto _ : state) {
    qm::UpdatePlan plan = qm::update_plan(files, installed, hashes);
    benchmark::DoNotOptimize(plan.bytes);
  }
}
BENCHMARK(BM_UpdatePlan20000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace qm::release_bench
