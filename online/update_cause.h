// Why the updater says what it says, as a value carried from where it is
// found (the game's updater, the start's put-back, the updater program) to
// the update view, which says each cause in the player's language by it,
// never by reading the English text that goes with it. A cause crosses from
// the updater program to the game's next start in the result file, as its
// word on a line of its own (update_result_text).
//
//   updater_fail(u, UPDATER_FAILED, text, UPDATE_CAUSE_DOWNLOAD);
//   ... update_view(updater, loc) says it by its cause, in loc's language ...
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qm {

enum UpdateCause : uint8_t {
  UPDATE_CAUSE_NONE = 0,        // nothing said, or a result that names no cause (an older updater's)
  UPDATE_CAUSE_UPDATED,         // QM-UPD-03: the update is in place
  UPDATE_CAUSE_CHECK,           // QM-UPD-01: the check failed
  UPDATE_CAUSE_DOWNLOAD,        // QM-UPD-02: a download or its saving failed
  UPDATE_CAUSE_WORK_BUSY,       // QM-UPD-02: another copy keeps the update folder's lock
  UPDATE_CAUSE_INSTALL,         // QM-UPD-04: putting the update in place failed
  UPDATE_CAUSE_OTHER_COPY,      // QM-UPD-04: another copy of the install runs (at the click)
  UPDATE_CAUSE_OTHERS_STAYED,   // QM-UPD-04: another copy didn't quit in time
  UPDATE_CAUSE_GAME_STAYED,     // QM-UPD-04: the game itself didn't quit in time
  UPDATE_CAUSE_INTERRUPTED,     // QM-UPD-04: an interrupted update was put back
  UPDATE_CAUSE_ENDED_FIRST,     // QM-UPD-04: an interrupted update was ended first
  UPDATE_CAUSE_BACKUP_TAKEN,    // QM-UPD-04: something not an update's stands at each backup's name
  UPDATE_CAUSE_UPDATE_BUSY,     // QM-UPD-04: another copy or update kept what the update needs past the wait
  UPDATE_CAUSE_NOT_WRITABLE,    // QM-UPD-05: the install can't be written
  UPDATE_CAUSE_UNDO_FAILED,     // QM-UPD-07: the put-back of an interrupted update failed
  UPDATE_CAUSE_UNREADABLE,      // QM-UPD-08: the interrupted update's record can't be read
  UPDATE_CAUSE_RESTART_FAILED,  // QM-UPD-09: a start anew after a put-back failed
  UPDATE_CAUSE_UNPACKED,        // QM-UPD-10: a release unpacked over an interrupted update stays
  UPDATE_CAUSE_LOCK_UNTAKEN,    // QM-UPD-04: the install's lock can't be taken, so no copy can be ruled out
  UPDATE_CAUSE_LIST_RESERVED,   // QM-UPD-01: the release's file list names a path the updater keeps for itself
  UPDATE_CAUSE_PLAN_UNREADABLE, // QM-UPD-04: the updater program couldn't read the plan
  UPDATE_CAUSE_HAND_OVER,       // QM-UPD-04: the updater program couldn't be copied or started
  UPDATE_CAUSE_COUNT,
};

// The cause's word in the result file: lower case letters and '_' only.
const char* update_cause_word(UpdateCause cause);
// The cause a word names; false for any other text.
bool update_cause_read(std::string_view word, UpdateCause* out);

// The result file's text (before update_result_write adds its install's
// line) of text said for cause.
std::string update_result_text(const std::string& text, UpdateCause cause);
// A result's text as update_result_for shows it, split into what is said
// and its cause: UPDATE_CAUSE_NONE where no cause's line ends it (the text
// is said whole), or where the line names "none" (as update_result_text
// writes it for that cause), which goes with the line ends before it.
void update_result_split(const std::string& shown, std::string* text, UpdateCause* cause);

}  // namespace qm
