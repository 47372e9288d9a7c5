// The system's list of locks as any kernel may word it, or any bytes at
// all: read without crashing, and a holder named only by a line of its
// own. A line written as the system writes it for the file asked about,
// after whatever came before, is found: the holder it names where nothing
// before named one.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "online/install_lock.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The first bytes name the file asked about; the rest is the list.
  const uint64_t major = size > 0 ? data[0] : 0;
  const uint64_t minor = size > 1 ? data[1] : 0;
  const uint64_t inode = size > 2 ? data[2] * 1000003ull : 0;
  const std::string listing(reinterpret_cast<const char*>(data) + std::min<size_t>(size, 3),
                            size - std::min<size_t>(size, 3));
  uint64_t pid = 0;
  const bool listed = qm::install_lock_listed_whole(listing, major, minor, inode, &pid);
  if (listed && pid == 0) std::abort();
  char line[128];
  std::snprintf(line, sizeof line, "\n7: FLOCK  ADVISORY  WRITE 4242 %02llx:%02llx:%llu 0 EOF\n",
                static_cast<unsigned long long>(major), static_cast<unsigned long long>(minor),
                static_cast<unsigned long long>(inode));
  uint64_t after = 0;
  if (!qm::install_lock_listed_whole(listing + line, major, minor, inode, &after)) std::abort();
  if (after != (listed ? pid : 4242)) std::abort();
  return 0;
}
