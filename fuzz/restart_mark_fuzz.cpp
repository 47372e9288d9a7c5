// The mark a start leaves in the environment of the program it becomes
// comes from whatever started the game (a launcher may pass on any text):
// any bytes must get a defined answer, and the log and the hold it names are
// none (-1) or a descriptor's number.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "online/install_start.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  text = text.substr(0, text.find('\0'));
  const int fd = qm::install_start_kept_log(text.c_str());
  if (fd < -1 || fd > 999999999) std::abort();
  if (fd != qm::install_start_kept_log(text.c_str())) std::abort();
  const int hold = qm::install_start_kept_hold_number(text.c_str());
  if (hold < -1 || hold > 999999999) std::abort();
  return 0;
}
