// The sign-in token file may hold anything: any bytes must load as the one
// token they hold or as refused with a reason, and a loaded token must save
// and load back unchanged.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz/fuzz_folder.h"
#include "online/api_answers.h"
#include "online/token_file.h"

using qm::fuzz_folder;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& folder = fuzz_folder();
  std::FILE* file = std::fopen((folder + "account.token").c_str(), "wb");
  if (file == nullptr) std::abort();
  if (size > 0 && std::fwrite(data, 1, size, file) != size) std::abort();
  std::fclose(file);

  const qm::SavedToken saved = qm::token_load(folder);
  if (saved.ok != saved.error.empty()) std::abort();
  if (saved.ok != !saved.token.empty()) std::abort();
  if (saved.ok) {
    if (!qm::token_well_formed(saved.token)) std::abort();
    std::string err;
    if (!qm::token_save(folder, saved.token, &err)) std::abort();
    const qm::SavedToken again = qm::token_load(folder);
    if (!again.ok || again.token != saved.token) std::abort();
  }
  qm::token_forget(folder);
  return 0;
}
