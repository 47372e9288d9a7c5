// Helpers shared by test files of several modules.
//
//   {
//     test::PathOnly nothing(user_dir() + "no_opener");  // nothing to start
//     ...code that starts the system's opener...
//   }                                                 // PATH as it was
#pragma once

#include <string>
#include <vector>

namespace qm::test {

// While it lives, PATH names only `folder`: a program looked up on the PATH
// (the system's opener) is the one the test put there, or none. A folder
// that isn't there is made, and removed again at the end; then the PATH
// before comes back.
struct PathOnly {
  explicit PathOnly(std::string folder);
  ~PathOnly();
  PathOnly(const PathOnly&) = delete;
  PathOnly& operator=(const PathOnly&) = delete;

  std::string folder;
  std::string before;
  bool had_path = false;
  bool made = false;
};

// The processors this thread may run on, by number (empty where the system
// doesn't say), for tests that hold a thread to some of them.
std::vector<int> cpus_allowed();

}  // namespace qm::test
