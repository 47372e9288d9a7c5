/*
 * Maps each UpdateCause to a fixed word and back, and adds or splits off the result text's last
 * line, "cause\t" plus that word, so that a cause written by update_result_text reads back as the
 * same value.
 */
#include "online/update_cause.h"

namespace qm {
namespace {

// The result file's line that carries the cause: this, then the cause's word.
constexpr std::string_view CAUSE_WORD = "cause\t";

// By UpdateCause; written to result files, so a word never changes.
constexpr const char* CAUSE_WORDS[UPDATE_CAUSE_COUNT] = {
    "none",         "updated",    "check",         "download",   "work_busy",   "install",
    "other_copy",   "others_stayed", "game_stayed", "interrupted", "ended_first", "backup_taken",
    "update_busy",  "not_writable", "undo_failed", "unreadable", "restart_failed", "unpacked",
    "lock_untaken", "list_reserved", "plan_unreadable", "hand_over",
};

}  // namespace

const char* update_cause_word(UpdateCause cause) {
  // A value past the table, such as UPDATE_CAUSE_COUNT, gets the word "none".
  return cause < UPDATE_CAUSE_COUNT ? CAUSE_WORDS[cause] : CAUSE_WORDS[UPDATE_CAUSE_NONE];
}

bool update_cause_read(std::string_view word, UpdateCause* out) {
  for (uint8_t i = 0; i < UPDATE_CAUSE_COUNT; ++i) {
    // The match is exact and case-sensitive; when no word matches, *out is left as it was.
    if (word == CAUSE_WORDS[i]) {
      *out = static_cast<UpdateCause>(i);
      return true;
    }
  }
  return false;
}

std::string update_result_text(const std::string& text, UpdateCause cause) {
  return text + "\n" + std::string(CAUSE_WORD) + update_cause_word(cause);
}

void update_result_split(const std::string& shown, std::string* text, UpdateCause* cause) {
  *cause = UPDATE_CAUSE_NONE;
  *text = shown;
  const size_t cut = shown.rfind('\n');
  if (cut == std::string::npos) return;
  const std::string_view line = std::string_view(shown).substr(cut + 1);
  UpdateCause read = UPDATE_CAUSE_NONE;
  // Only the last line counts: "Lost\ncause\tdownload" splits into "Lost" and
  // UPDATE_CAUSE_DOWNLOAD, while an unknown word keeps the text whole with no cause.
  if (!line.starts_with(CAUSE_WORD) || !update_cause_read(line.substr(CAUSE_WORD.size()), &read)) return;
  *cause = read;
  text->resize(cut);
  while (!text->empty() && (text->back() == '\n' || text->back() == '\r')) text->pop_back();
}

}  // namespace qm
