// Demos on disk and the demo queue. Demos are ".qmdemo" files in the demos
// folder of the player's preference folder; the game names its recordings
// [auto_]YYYY-MM-DD_HH-MM_map[_name] ("auto_" for automatic ones), lists the
// folder newest first, turns a stem back into a date, map and name, and
// removes the oldest automatic recordings beyond a limit. The queue rules of
// playdemos pick demos by names and "*" patterns, with a camera each, and say
// when the next one starts.
//
//   const std::string folder = demo_folder(user_dir);
//   std::string stem = demo_file_stem(now, utc_offset, map, name, true);
//   demo_prune(folder, keep);
//   for (const DemoEntry& e : demo_list(folder)) show(demo_title(e.stem, map_of(e)));
//   each frame: switch (demo_queue_step(queue, demo->done, now_ns, gap)) ...
//
// Nothing here reports an error: a missing folder lists as empty, a file
// that can't be removed stays. Game thread only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qm {

struct DemoEntry {
  std::string stem;
  uint64_t size = 0;
  int64_t modified = 0;  // last write, whole seconds since 1970 UTC
};

struct DemoTitle {
  std::string date;  // "YYYY-MM-DD HH:MM", empty without one
  std::string map;
  std::string name;
  bool automatic = false;
};

struct DemoQueue {
  std::vector<std::string> names;  // to play, in order
  std::vector<int> views;          // one per name: -1 the recorded camera, 1 first person, 2 third person
  uint64_t next = 0;               // index of the next name to play
  uint64_t started_ns = 0;         // game clock when the queue started
  bool waiting = false;
  uint64_t since_ns = 0;  // game clock when the current wait began
};

enum DemoQueueStep : int {
  DEMO_QUEUE_PLAYING = 0,
  DEMO_QUEUE_NEXT = 1,
  DEMO_QUEUE_FINISHED = 2,
};

std::string demo_folder(const std::string& user_dir);
std::string demo_file_stem(int64_t unix_seconds, int64_t utc_offset_seconds, std::string_view map,
                           std::string_view name, bool automatic);
// 1..48 bytes of A-Z, a-z, 0-9, "_" and "-".
bool demo_name_ok(std::string_view name);
// Newest first; equal times by stem, descending. Only files that demo_path
// leads back to (through demo_name_of_stem): a file listed can be played and
// deleted as itself.
std::vector<DemoEntry> demo_list(const std::string& folder);
// map: the map named in the demo's header, or empty.
DemoTitle demo_title(std::string_view stem, std::string_view map);
// The file of a demo name (with or without ".qmdemo"), or empty text for a
// name that could reach outside the folder (a separator, "..", a NUL byte),
// a hidden one, an empty one or one over 128 bytes. Any other bytes are
// kept: the name is a value, never console text.
std::string demo_path(const std::string& folder, std::string_view name);
// The name demo_path takes back to the listed file of this stem: the stem,
// with ".qmdemo" again where the stem itself ends so ("x.qmdemo.qmdemo"),
// which demo_path would otherwise take for the file "x.qmdemo".
std::string demo_name_of_stem(std::string_view stem);
// A demo's name as console text: what, typed after playdemo or playdemos,
// names that very demo again. Quoted where a blank or ";" would end it (or
// "//" cut it); a byte that console text can't carry or a console line
// can't show (a double quote, a control byte, a byte of no whole UTF-8
// character) and a "*", which playdemos would take for any run, is written
// \xNN, which demo_name_typed and the patterns read back: no demo's name
// holds a backslash. A name that is one of playdemos' camera words gets
// ".qmdemo", so that it names the demo there too.
std::string demo_console_name(std::string_view name);
// The name a player typed after playdemo or playdemos: each \xNN back to
// its byte, all else as typed.
std::string demo_name_typed(std::string_view word);
// The name that finds a demo file again (its file name without ".qmdemo"),
// or empty text when the file isn't named as demos are.
std::string demo_name_of(std::string_view path);
// Removes the automatic demos past the newest `keep`; the number removed.
int demo_prune(const std::string& folder, int keep);
// The pattern as typed: "*" matches any run of bytes, "\xNN" the byte NN
// (a "*" of a name among them), any other byte itself.
bool demo_pattern_matches(std::string_view pattern, std::string_view text);
// The demos a playdemos command line selects, its words as typed; missing
// and views may be null.
std::vector<std::string> demo_queue_names(const std::vector<std::string>& arguments,
                                          const std::vector<std::string>& available,
                                          std::vector<std::string>* missing, std::vector<int>* views);
int demo_queue_step(DemoQueue& queue, bool current_over, uint64_t now_ns, float gap_seconds);
// "M:SS" below an hour, "H:MM:SS" from one on.
std::string demo_queue_time(uint64_t ns);

}  // namespace qm
