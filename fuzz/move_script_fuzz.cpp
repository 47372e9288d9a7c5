// Move scripts and golden hash lists from any bytes: each parser gives a
// result or one "line N: ..." error, and a script that parses replays safely
// (any settings, spawn and bodies) on a small floor.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "sim/map_file.h"
#include "sim/move_script.h"

namespace {

constexpr const char* FLOOR_MAP =
    "{ \"classname\" \"worldspawn\"\n{\n"
    "( -256 -256 -16 ) ( -256 -255 -16 ) ( -256 -256 -15 ) dev/grey 0 0 0 1 1\n"
    "( 256 256 0 ) ( 256 256 1 ) ( 256 257 0 ) dev/grey 0 0 0 1 1\n"
    "( -256 -256 -16 ) ( -256 -256 -15 ) ( -255 -256 -16 ) dev/grey 0 0 0 1 1\n"
    "( 256 256 0 ) ( 257 256 0 ) ( 256 256 1 ) dev/grey 0 0 0 1 1\n"
    "( -256 -256 -16 ) ( -255 -256 -16 ) ( -256 -255 -16 ) dev/grey 0 0 0 1 1\n"
    "( 256 256 0 ) ( 256 257 0 ) ( 257 256 0 ) dev/grey 0 0 0 1 1\n"
    "}\n}\n{ \"classname\" \"info_player_start\" \"origin\" \"0 0 37\" }\n";

// Long scripts are parsed but not replayed, to keep each run quick.
constexpr size_t MAX_REPLAYED_TICKS = 2000;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::string err;

  std::vector<uint64_t> hashes;
  if (!qm::parse_move_hashes(text, &hashes, &err) && err.rfind("line ", 0) != 0) __builtin_trap();

  err.clear();
  qm::MoveScript script;
  if (!qm::parse_move_script(text, &script, &err)) {
    if (err.rfind("line ", 0) != 0) __builtin_trap();
    return 0;
  }
  static const qm::MapFile map = [] {
    qm::MapFile m;
    std::string e;
    if (!qm::parse_map(FLOOR_MAP, &m, &e)) __builtin_trap();
    return m;
  }();
  qm::MoveReplay replay;
  if (!qm::move_replay_build(script, map, &replay, &err)) {
    if (err.empty()) __builtin_trap();
    return 0;
  }
  if (replay.inputs.size() <= MAX_REPLAYED_TICKS) {
    const std::vector<uint64_t> run = qm::move_replay_hashes(replay);
    if (run.size() != replay.inputs.size()) __builtin_trap();
  }
  return 0;
}
