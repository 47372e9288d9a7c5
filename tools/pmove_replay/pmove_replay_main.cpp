// Replays move scripts through the movement tick.
//
//   qm_pmove_replay [--map FILE] SCRIPT   print every tick: origin, velocity, state hash, events
//   qm_pmove_replay --check-goldens DIR   run every DIR/*.script and compare with its .hashes
//   qm_pmove_replay --write-goldens DIR   rewrite every DIR/*.hashes from this build
//
// Exit status 0 on success; 1 on a bad file or a golden that differs.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/number.h"
#include "sim/map_file.h"
#include "sim/move_script.h"
#include "sim/move_state.h"

namespace qm {

namespace {

namespace fs = std::filesystem;

// Indexed by a MoveEvent's kind; print_replay writes "?" for any kind at or past the end of this
// array, so a new event kind prints without crashing until it is named here.
constexpr const char* EVENT_NAMES[] = {"step", "jump",  "land",        "duck",      "unduck",     "duck_tap",
                                       "stuck", "swim", "water_level", "ladder_on", "ladder_off", "steep"};

// Reads the whole file as raw bytes; it fails, with the path in *err, only when the file can't be
// opened.
bool read_file(const fs::path& path, std::string* text, std::string* err) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *err = "cannot read " + path.string();
    return false;
  }
  std::ostringstream buf;
  buf << in.rdbuf();
  *text = buf.str();
  return true;
}

// Truncates any old contents; the stream is checked after close() so that a failed final flush
// also counts as a failed write.
bool write_file(const fs::path& path, const std::string& text, std::string* err) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  if (!out) {
    *err = "cannot write " + path.string();
    return false;
  }
  return true;
}

// The script, its map (from --map, else the script's own map line, relative
// to the script's folder) and the replay built from both.
bool load_replay(const fs::path& script_path, const fs::path& map_override, MoveReplay* replay, std::string* err) {
  std::string text;
  if (!read_file(script_path, &text, err)) return false;
  MoveScript script;
  if (!parse_move_script(text, &script, err)) {
    *err = script_path.string() + ": " + *err;
    return false;
  }
  // A --map path is used exactly as given; only a map named by the script itself is taken relative
  // to the script's folder, so a script and its map can move together.
  fs::path map_path = map_override;
  if (map_path.empty()) {
    if (script.map.empty()) {
      *err = script_path.string() + ": the script names no map; give one with --map";
      return false;
    }
    map_path = script_path.parent_path() / script.map;
  }
  std::string map_text;
  if (!read_file(map_path, &map_text, err)) return false;
  MapFile map;
  if (!parse_map(map_text, &map, err)) {
    *err = map_path.string() + ": " + *err;
    return false;
  }
  // Errors from the parsers and from the build get the failing file's path put in front, so a
  // golden run over many scripts shows which one broke.
  if (!move_replay_build(script, map, replay, err)) {
    *err = script_path.string() + ": " + *err;
    return false;
  }
  return true;
}

// Formats x, y and z with format_number, separated by single spaces, so origins and velocities
// print the same way on every line.
std::string vec_text(Vec3 v) {
  return format_number(v.x) + " " + format_number(v.y) + " " + format_number(v.z);
}

// Prints the spawn state and its hash, then one line per tick through the replay's callback; it
// returns 1 only when the script or map can't be loaded.
int print_replay(const fs::path& script_path, const fs::path& map_override) {
  MoveReplay replay;
  std::string err;
  if (!load_replay(script_path, map_override, &replay, &err)) {
    std::fprintf(stderr, "%s\n", err.c_str());
    return 1;
  }
  std::printf("spawn origin %s hash %016llx\n", vec_text(replay.start.origin).c_str(),
              static_cast<unsigned long long>(move_state_hash(replay.start)));
  move_replay_run(replay, [](const MoveInput& in, const MoveState& s, const MoveEvents& ev) {
    std::string line = "tick " + std::to_string(in.tick) + " origin " + vec_text(s.origin) + " velocity " +
                       vec_text(s.velocity) + " ground " + std::to_string(s.ground_entity) + " hull " +
                       std::to_string(s.hull);
    // Water level, move type and riding are printed only when they differ from the usual walking
    // case, so ordinary ticks stay short.
    if (s.water_level != 0) line += " water " + std::to_string(s.water_level);
    if (s.move_type != MOVE_TYPE_WALK) line += " move_type " + std::to_string(s.move_type);
    if (ev.riding) line += " riding " + format_number(ev.riding_value);
    // 16 hex digits plus the terminating NUL fit in 20 bytes.
    char hash[20];
    std::snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(move_state_hash(s)));
    line += " hash ";
    line += hash;
    // Events follow the hash as kind:value pairs, the first after " events " and the rest after
    // commas, e.g. " events jump:V,land:V".
    for (int32_t i = 0; i < ev.count; ++i) {
      const MoveEvent& e = ev.events[i];
      line += i == 0 ? " events " : ",";
      line += e.kind < std::size(EVENT_NAMES) ? EVENT_NAMES[e.kind] : "?";
      line += ":" + format_number(e.value);
    }
    std::printf("%s\n", line.c_str());
  });
  return 0;
}

// With the error code, a missing or unreadable folder gives an empty list, which goldens reports
// as having no .script files. Sorting keeps the report order the same on every run.
std::vector<fs::path> scripts_in(const fs::path& dir) {
  std::vector<fs::path> scripts;
  std::error_code ec;
  for (const fs::directory_entry& entry : fs::directory_iterator(dir, ec)) {
    if (entry.path().extension() == ".script") scripts.push_back(entry.path());
  }
  std::sort(scripts.begin(), scripts.end());
  return scripts;
}

// A failing script is counted and skipped, so a single run reports every script that differs; the
// status is 1 if any of them failed.
int goldens(const fs::path& dir, bool write) {
  const std::vector<fs::path> scripts = scripts_in(dir);
  if (scripts.empty()) {
    std::fprintf(stderr, "no .script files in %s\n", dir.string().c_str());
    return 1;
  }
  int failures = 0;
  for (const fs::path& script_path : scripts) {
    const std::string name = script_path.stem().string();
    fs::path golden_path = script_path;
    golden_path.replace_extension(".hashes");
    MoveReplay replay;
    std::string err;
    // An empty override makes every golden script use the map named in its own map line.
    if (!load_replay(script_path, {}, &replay, &err)) {
      std::fprintf(stderr, "%s\n", err.c_str());
      ++failures;
      continue;
    }
    const std::vector<uint64_t> hashes = move_replay_hashes(replay);
    if (write) {
      const std::string title = "move_state_hash after each tick of " + name +
                                ".script; rewrite with qm_pmove_replay --write-goldens";
      if (!write_file(golden_path, move_hashes_text(title, hashes), &err)) {
        std::fprintf(stderr, "%s\n", err.c_str());
        ++failures;
        continue;
      }
      std::printf("wrote %s (%zu ticks)\n", golden_path.string().c_str(), hashes.size());
      continue;
    }
    std::string text;
    std::vector<uint64_t> expected;
    if (!read_file(golden_path, &text, &err) || !parse_move_hashes(text, &expected, &err)) {
      std::fprintf(stderr, "%s: %s\n", golden_path.string().c_str(), err.c_str());
      ++failures;
      continue;
    }
    // Only the ticks both lists share are compared first, so a run that is merely longer or
    // shorter is reported by its count instead. For example, 12 hashes whose first 10 equal a
    // 10-hash golden print "12 ticks, golden 10".
    const size_t common = std::min(expected.size(), hashes.size());
    size_t first_diff = common;
    for (size_t i = 0; i < common; ++i) {
      if (expected[i] != hashes[i]) {
        first_diff = i;
        break;
      }
    }
    if (first_diff < common) {
      // The index is printed plus one, so ticks are counted from one.
      std::printf("DIFFERS %s: tick %zu hash %016llx, golden %016llx\n", name.c_str(), first_diff + 1,
                  static_cast<unsigned long long>(hashes[first_diff]),
                  static_cast<unsigned long long>(expected[first_diff]));
      ++failures;
    } else if (expected.size() != hashes.size()) {
      std::printf("DIFFERS %s: %zu ticks, golden %zu\n", name.c_str(), hashes.size(), expected.size());
      ++failures;
    } else {
      std::printf("ok %s (%zu ticks)\n", name.c_str(), hashes.size());
    }
  }
  return failures == 0 ? 0 : 1;
}

int usage() {
  std::fprintf(stderr,
               "usage: qm_pmove_replay [--map FILE] SCRIPT\n"
               "       qm_pmove_replay --check-goldens DIR\n"
               "       qm_pmove_replay --write-goldens DIR\n");
  return 1;
}

}  // namespace

}  // namespace qm

// Only the exact argument shapes below are accepted; any other number or order of arguments prints
// the usage text and exits with 1.
int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 2 && args[0] == "--check-goldens") return qm::goldens(args[1], false);
  if (args.size() == 2 && args[0] == "--write-goldens") return qm::goldens(args[1], true);
  // A single argument that doesn't start with "--" is taken as a script path, so a mistyped option
  // isn't read as a file name.
  if (args.size() == 1 && args[0].rfind("--", 0) != 0) return qm::print_replay(args[0], {});
  if (args.size() == 3 && args[0] == "--map") return qm::print_replay(args[2], args[1]);
  return qm::usage();
}
