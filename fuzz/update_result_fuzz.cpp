// The update's result file as any updater, a full disk or another install
// may leave it: read for this install or left for another, never crashing,
// and what is shown is the file's own text, never more; its cause, where a
// line names one, split off it.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "online/apply_update.h"
#include "online/update_result.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace fs = std::filesystem;
  static const std::string root = fs::temp_directory_path().string();
  // The first byte's low bits add this install's line or another's after
  // the rest, as an updater writes it.
  std::string text;
  if (size > 0) text.assign(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (size > 0 && (data[0] & 1) != 0) text += "\n" + qm::journal_owner_text(root);
  if (size > 0 && (data[0] & 2) != 0) text += "\n" + qm::journal_owner_text("/");
  std::string shown;
  if (!qm::update_result_for(root, text, &shown)) return 0;
  if (text.compare(0, shown.size(), shown) != 0) std::abort();
  if (!shown.empty() && (shown.back() == '\n' || shown.back() == '\r')) std::abort();
  std::string said;
  qm::UpdateCause cause = qm::UPDATE_CAUSE_COUNT;
  qm::update_result_split(shown, &said, &cause);
  if (cause >= qm::UPDATE_CAUSE_COUNT || shown.compare(0, said.size(), said) != 0) std::abort();
  if (cause == qm::UPDATE_CAUSE_NONE && said != shown) std::abort();
  return 0;
}
