// Any name may stand beside config.cfg, put there by the player or another
// program. A start's clean-up removes a regular file at it exactly when the
// name is one the writer gives its temporaries, and touches nothing else.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <regex>
#include <string>

#include "core/config_files.h"
#include "fuzz/fuzz_folder.h"

using qm::fuzz_folder;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string name(reinterpret_cast<const char*>(data), size);
  if (name.empty() || name.size() > 255 || name.find_first_of(std::string("/\0", 2)) != std::string::npos ||
      name == "." || name == "..") {
    return 0;
  }
  const std::string path = fuzz_folder() + name;
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return 0;
  ::close(fd);
  // The writer's names, said another way than the clean-up says them.
  static const std::regex TEMPORARY(R"(config\.cfg\.[0-9]{1,10}-[0-9a-f]{1,6}-[0-9]{1,2}\.tmp)");
  const bool temporary = std::regex_match(name, TEMPORARY);
  const uint32_t removed = qm::text_file_leftovers_remove(fuzz_folder() + "config.cfg");
  struct stat st {};
  const bool gone = ::lstat(path.c_str(), &st) != 0;
  if (removed != (temporary ? 1u : 0u) || gone != temporary) __builtin_trap();
  ::unlink(path.c_str());
  return 0;
}
