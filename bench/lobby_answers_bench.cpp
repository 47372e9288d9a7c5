// Lobby answers are decoded on the main thread inside a frame: a full server
// directory and a match history as large as the transport lets through must
// each stay well under a millisecond.
#include <benchmark/benchmark.h>

#include <string>

#include "online/lobby_answers.h"

namespace qm::lobby_answers_bench {
namespace {

// full_history_text pads its answer to exactly this many bytes, so the history benchmark decodes
// an answer as large as the cap allows.
constexpr size_t ANSWER_CAP = 262144;  // the transport's largest API answer

// Builds 200 servers with ids 1 to 200, each number repeated in the name and address; the decode
// check then expects exactly 200 entries.
std::string directory_text() {
  std::string out = R"({"servers":[)";
  // A comma goes before every entry but the first, which keeps the array valid JSON.
  for (int i = 1; i <= 200; ++i) {
    const std::string n = std::to_string(i);
    out += (i > 1 ? "," : "") + std::string(R"({"id":)") + n + R"(,"name":"Server number )" + n +
           R"(","region":"eu","address":"10.0.)" + n + R"(.1:27100","max_players":32})";
  }
  return out + "]}";
}

// Every field but round_no is fixed, so each round adds the same bytes apart from its number's
// digits.
std::string round_text(int no) {
  return R"({"round_no":)" + std::to_string(no) +
         R"(,"result":"troll","trolls_team":"b","duration_s":180,)"
         R"("qrp":{"qrp_before":1600,"qrp_after":1612,"odds":1.25,"score":1.0,"catch_up":0.5},)"
         R"("you":{"side":"troll","played":true,"survived":false,"won":false,"left":false,"kills":1,"deaths":1,)"
         R"("assists":0,"hits":3,"survival_seconds":95,"score":120}})";
}

// Always 20 matches, each holding rounds_per_match rounds; the history benchmark checks that all
// 20 come back.
std::string history_text(int rounds_per_match) {
  std::string out = R"({"matches":[)";
  for (int m = 1; m <= 20; ++m) {
    out += (m > 1 ? "," : "") + std::string(R"({"match_id":)") + std::to_string(m) +
           R"(,"server_name":"Frankfurt 1","map_name":"bot_yard","started_at":"2026-12-01T20:00:00Z",)"
           R"("ended_at":"2026-12-01T20:30:00Z","winner":"a",)"
           R"("teams":[{"name":"Red","wins":2},{"name":"Blue","wins":1}],)"
           R"("you":{"team":"a","result":"win","placement":1,"players":10,"score":900,"kills":5,"deaths":2,)"
           R"("assists":1,"hits":14,"survival_seconds":600,"rounds_played":3,"rounds_won":2,)"
           R"("joined_late":false,"left_early":false},)"
           R"("rounds":[)";
    for (int r = 1; r <= rounds_per_match; ++r) out += (r > 1 ? "," : "") + round_text(r);
    out += "]}";
  }
  return out + R"(],"next_before":1})";
}

// The most rounds that fit, padded with trailing blanks up to the cap.
std::string full_history_text() {
  int rounds = 1;
  while (rounds < 99 && history_text(rounds + 1).size() <= ANSWER_CAP) ++rounds;
  std::string text = history_text(rounds);
  // Trailing spaces fill the rest, so the decoder also passes over blanks after the closing brace
  // and the byte count reported equals the cap.
  text.resize(ANSWER_CAP, ' ');
  return text;
}

void BM_DecodeServerDirectory(benchmark::State& state) {
  const std::string text = directory_text();
  for (auto _ : state) {
    const qm::ApiDirectory d = qm::decode_server_directory(text);
    // A failed or short decode skips the run with an error rather than timing a decoder that
    // stopped early.
    if (!d.ok || d.servers.size() != 200) state.SkipWithError("directory not read");
    benchmark::DoNotOptimize(d);
  }
  // Counts the whole text once per iteration, so the report shows throughput in bytes.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_DecodeServerDirectory)->Unit(benchmark::kMicrosecond);

void BM_DecodeFullMatchHistory(benchmark::State& state) {
  const std::string text = full_history_text();
  for (auto _ : state) {
    const qm::ApiMatchHistory h = qm::decode_match_history(text);
    if (!h.ok || h.matches.size() != 20) state.SkipWithError("history not read");
    benchmark::DoNotOptimize(h);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_DecodeFullMatchHistory)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace qm::lobby_answers_bench
