// "plan.txt" as the updater program finds it: any bytes are read or refused
// whole, and a plan that reads writes back to the very same bytes.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/config_files.h"
#include "online/update_plan.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string in = "/tmp/qm_plan_fuzz_in_" + std::to_string(::getpid()) + ".txt";
  static const std::string out = "/tmp/qm_plan_fuzz_out_" + std::to_string(::getpid()) + ".txt";
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::FILE* file = std::fopen(in.c_str(), "wb");
  if (file == nullptr) std::abort();
  const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  if (std::fclose(file) != 0 || !written) std::abort();
  std::vector<qm::PlanEntry> entries;
  const bool ok = qm::plan_read(in, &entries);
  if (!ok) {
    if (!entries.empty()) std::abort();
  } else {
    const int fd = ::open(out.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) std::abort();
    const bool written = qm::plan_write(fd, entries);
    std::string again;
    if (::close(fd) != 0 || !written || !qm::read_text_file(out, &again) || again != text) std::abort();
  }
  std::remove(in.c_str());
  std::remove(out.c_str());
  return 0;
}
