// Shared helpers for the unit tests that are not tied to one module.
#include "tests/test_paths.h"
#include "tests/test_support.h"

#include <sched.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace qm {
namespace {

// Written by tests/CMakeLists.txt into the executables' folder.
constexpr const char* SOURCE_NOTE = "qm_tests.source";

// Finds the folder of the running executable through /proc/self/exe and reads the first line of
// the note written beside it as the repository root. Every failure aborts with one line on stderr,
// so a caller never gets an empty or partial root.
std::string read_source_dir() {
  std::string exe(4096, '\0');
  const ssize_t n = readlink("/proc/self/exe", exe.data(), exe.size() - 1);
  if (n <= 0) {
    std::fprintf(stderr, "tests: cannot find their own executable to locate %s\n", SOURCE_NOTE);
    std::abort();
  }
  // readlink writes no terminating zero, so the string is cut to the n bytes it returned; the byte
  // kept spare above means a path filling the buffer still comes back with n below its size.
  exe.resize(static_cast<size_t>(n));
  // find_last_of('/') + 1 keeps the slash, so "/build/tests/qm_unit" gives
  // "/build/tests/qm_tests.source".
  const std::string note = exe.substr(0, exe.find_last_of('/') + 1) + SOURCE_NOTE;
  std::ifstream in(note);
  std::string dir;
  if (!std::getline(in, dir) || dir.empty()) {
    std::fprintf(stderr, "tests: %s is missing or empty; configure the build folder again\n", note.c_str());
    std::abort();
  }
  return dir;
}

}  // namespace

const std::string& test_source_dir() {
  // A function-local static: the note is read on the first call only, and every later call returns
  // the same string.
  static const std::string dir = read_source_dir();
  return dir;
}

std::vector<std::vector<std::string>> test_tsv_rows(const std::string& relative_path) {
  // A file that can't be opened leaves the stream failed, so the loop below never runs and the
  // result is empty.
  std::ifstream in(test_source_dir() + "/" + relative_path);
  std::vector<std::vector<std::string>> rows;
  std::string line;
  while (std::getline(in, line)) {
    // Blank lines are skipped here first, which also keeps line.back() below from being called on
    // an empty line.
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> cells;
    std::stringstream split(line);
    std::string cell;
    while (std::getline(split, cell, '\t')) cells.push_back(cell);
    // getline with a tab separator yields no cell after a final tab: "a\tb\t" splits as "a" and
    // "b" only, so the empty third cell is added here. A tab in the middle, as in "a\t\tb",
    // already gives "a", "", "b".
    if (line.back() == '\t') cells.emplace_back();
    rows.push_back(std::move(cells));
  }
  return rows;
}

namespace test {

PathOnly::PathOnly(std::string f) : folder(std::move(f)) {
  std::error_code error;
  // made is true only when create_directories made the folder, so a folder that was already there
  // is never removed by the destructor. A failure is ignored; PATH is set to the folder either
  // way.
  made = std::filesystem::create_directories(folder, error);
  const char* path = std::getenv("PATH");
  had_path = path != nullptr;
  if (path) before = path;
  setenv("PATH", folder.c_str(), 1);
}

PathOnly::~PathOnly() {
  if (had_path) {
    setenv("PATH", before.c_str(), 1);
  } else {
    // With no PATH before, the variable is removed rather than left empty.
    unsetenv("PATH");
  }
  std::error_code error;
  if (made) std::filesystem::remove_all(folder, error);
}

std::vector<int> cpus_allowed() {
  std::vector<int> cpus;
#if defined(__linux__)
  cpu_set_t may{};
  // Pid 0 asks about the calling thread; a failing call returns the empty list, and on systems
  // other than Linux the list is always empty.
  if (::sched_getaffinity(0, sizeof may, &may) != 0) return cpus;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &may)) cpus.push_back(cpu);
  }
#endif
  return cpus;
}

}  // namespace test

}  // namespace qm
