// The frame loop polls every running call once a frame, and account and lobby
// answers come back from a local service in tests and from the internet in
// play: a poll must cost next to nothing, and the worker round trip itself
// must not add milliseconds of its own.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <thread>

#include "tests/http_service.h"
#include "online/http.h"

namespace qm::http_bench {
namespace {

void BM_HttpLoopbackRoundTrip(benchmark::State& state) {
  qm::HttpService service;
  std::string err;
  if (!qm::http_service_start(service, &err)) {
    state.SkipWithError(err.c_str());
    return;
  }
  qm::HttpRoute kb;
  kb.body_bytes = 1024;
  qm::http_service_route(service, "/kb", kb);
  for (auto _ : state) {
    qm::HttpRequest req;
    req.url = qm::http_service_url(service) + "/kb";
    qm::HttpCall call = qm::http_start(std::move(req));
    qm::HttpResponse res;
    while (!qm::http_poll(call, &res)) std::this_thread::yield();
    if (res.status != 200 || res.body.size() != 1024) state.SkipWithError("no answer");
  }
}
BENCHMARK(BM_HttpLoopbackRoundTrip)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_HttpPollRunning(benchmark::State& state) {
  qm::HttpService service;
  std::string err;
  if (!qm::http_service_start(service, &err)) {
    state.SkipWithError(err.c_str());
    return;
  }
  qm::HttpRoute slow;
  slow.delay_ms = 60000;
  qm::http_service_route(service, "/slow", slow);
  qm::HttpRequest req;
  req.url = qm::http_service_url(service) + "/slow";
  req.timeout_ms = 60000;
  qm::HttpCall call = qm::http_start(std::move(req));
  qm::HttpResponse res;
  for (auto _ : state) benchmark::DoNotOptimize(qm::http_poll(call, &res));
  // Stopping the service lets the call go; wait for it so its thread ends here.
  qm::http_service_stop(service);
  while (!qm::http_poll(call, &res)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}
BENCHMARK(BM_HttpPollRunning)->Unit(benchmark::kNanosecond);

}  // namespace
}  // namespace qm::http_bench
