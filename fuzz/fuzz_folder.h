// For targets that put files of their own in a folder: one made for this
// process under /tmp (its path ends in '/'), removed at exit once the target
// has emptied it.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace qm {

inline const std::string& fuzz_folder() {
  static const std::string folder = [] {
    char name[] = "/tmp/qm_fuzz_folder_XXXXXX";
    if (mkdtemp(name) == nullptr) std::abort();
    std::atexit([] { rmdir(fuzz_folder().c_str()); });
    return std::string(name) + "/";
  }();
  return folder;
}

}  // namespace qm
