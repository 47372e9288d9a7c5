// A config.cfg may hold anything: the language a start reads from it before
// it reads its configuration is always English or a language of the game,
// whatever the file runs (exec of itself included, which the load budget
// keeps short).
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/config_files.h"
#include "core/localizer.h"
#include "fuzz/fuzz_folder.h"

using qm::fuzz_folder;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& folder = fuzz_folder();
  const std::string path = folder + "config.cfg";
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) std::abort();
  if (size > 0 && std::fwrite(data, 1, size, file) != size) std::abort();
  std::fclose(file);

  if (!qm::localizer_code_known(qm::user_config_language(folder, folder))) std::abort();
  ::unlink(path.c_str());
  return 0;
}
