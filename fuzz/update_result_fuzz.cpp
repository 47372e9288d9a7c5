// The update's result file as any updater, a full disk or another install
// may leave it: read for this install or left for another, never crashing,
// and what is shown is the file's own text, never more; its cause, where a
// line names one ("none" too, as a writer given no cause writes it), split
// off it with the line ends before it, and a text without that line kept
// whole. What is said, written again as the updater writes it, reads back
// as itself.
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
  if (said != shown) {
    const std::string line = std::string("\ncause\t") + qm::update_cause_word(cause);
    const std::string rest = shown.substr(said.size());
    if (!rest.ends_with(line) || rest.find_first_not_of("\r\n") != rest.size() - line.size() + 1) std::abort();
  }
  std::string back;
  if (!qm::update_result_for(root, qm::update_result_text(said, cause) + "\n" + qm::journal_owner_text(root), &back)) {
    std::abort();
  }
  std::string said_again;
  qm::UpdateCause cause_again = qm::UPDATE_CAUSE_COUNT;
  qm::update_result_split(back, &said_again, &cause_again);
  if (said_again != said || cause_again != cause) std::abort();
  return 0;
}
