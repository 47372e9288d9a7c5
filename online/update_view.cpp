/*
 * Turns an Updater's state into what the main menu draws, and a press of its button back into an
 * updater call. update_view copies the stage and picks the status text, button label and progress
 * for it. It puts the last update's result on a line of its own. Every message passes through
 * message_shown: for any language but 0 it is replaced by its cause's code and the localized
 * catalogue line. update_button_code chooses a code from the view's stage, and updater_menu_act
 * maps that code to a cancel, retry or download.
 */
#include "online/update_view.h"

#include <cinttypes>
#include <cstdio>

namespace qm {
namespace {

// Each cause said after its code in the player's language, by the cause
// alone: the English message that goes with it holds the system's details,
// and is only ever shown, never read here.
struct CauseLine {
  // Empty for a success line, or for a line whose catalogue text holds its code already.
  const char* code;  // shown before the line, a blank between
  const char* line;  // the catalogue's text
};
// By UpdateCause. A message without a cause is an update that didn't go in.
constexpr CauseLine CAUSE_LINES[UPDATE_CAUSE_COUNT] = {
    {"QM-UPD-04", "The update could not be installed. Try again."},
    {"", "Updated to "},
    {"QM-UPD-01", "Could not check for updates. Check your connection and try again."},
    {"QM-UPD-02", "The update could not be downloaded. Check your connection and free disk space, then try again."},
    {"QM-UPD-02",
     "Another copy of Quellmar is keeping the update folder busy. Let it finish or quit it, then try again."},
    {"QM-UPD-04", "The update could not be installed. Try again."},
    {"QM-UPD-04", "Another copy of Quellmar is running from this folder. Quit it, then update."},
    {"QM-UPD-04",
     "Another copy of Quellmar didn't quit in time, so nothing was updated. Quit it, then try again."},
    {"QM-UPD-04", "Quellmar didn't quit in time, so nothing was updated. Try again."},
    {"QM-UPD-04", "The update was interrupted. Quellmar was put back as it was."},
    {"QM-UPD-04",
     "An earlier interrupted update was ended first, so this one wasn't installed. Quellmar looks for the update "
     "again."},
    {"QM-UPD-04",
     "A folder or file that Quellmar didn't make stands where an update keeps the files it replaces, so nothing "
     "was updated. Move it away, then try again."},
    {"QM-UPD-04",
     "Another copy of Quellmar kept the update busy, so nothing was updated. Let it finish or quit it, then try "
     "again."},
    // The catalogue holds the whole message, its code included.
    {"", "QM-UPD-05 Quellmar can't change its own files here: install it again from the Quellmar web site"},
    {"QM-UPD-07", "The interrupted update could not be undone yet. Quellmar tries again when it next starts."},
    {"QM-UPD-08",
     "The record of the interrupted update can't be read. Download Quellmar again and unpack it over its folder."},
    {"QM-UPD-09",
     "The put-back changed Quellmar's program, but it couldn't be started anew. Quit Quellmar and start it again."},
    {"QM-UPD-10", "The interrupted update was ended. The release unpacked over it stays: "},
    {"QM-UPD-04",
     "The install's lock can't be taken, so nothing is updated while another copy of Quellmar may be running. The "
     "log says what stands in its way."},
    {"QM-UPD-01",
     "This release's file list names a file that Quellmar keeps for its own use, so it can't be installed. Wait for "
     "the next release."},
    {"QM-UPD-04", "The update's list of changes could not be read, so nothing was updated. Try again."},
    {"QM-UPD-04", "Quellmar couldn't start the program that installs the update, so nothing was updated. Try again."},
};

// A message (or a result) as a player of another language sees it: the
// cause's code and line; the installed version where the line names it.
std::string message_shown(const Updater& u, const std::string& msg, UpdateCause cause, Localizer loc) {
  // An empty message stays empty, so no line of only a code appears.
  if (loc.language == 0 || msg.empty()) return msg;
  // A cause past the table reads as UPDATE_CAUSE_NONE's entry rather than beyond the array's end.
  const CauseLine& said = CAUSE_LINES[cause < UPDATE_CAUSE_COUNT ? cause : UPDATE_CAUSE_NONE];
  // A code of "QM-UPD-02" gives "QM-UPD-02 " before the localized line; an empty code adds no
  // leading blank.
  std::string shown = said.code[0] != '\0' ? std::string(said.code) + " " : std::string();
  shown += loc(said.line);
  // These two lines end in "Updated to " and "stays: ", so the installed version completes the
  // sentence.
  if (cause == UPDATE_CAUSE_UPDATED || cause == UPDATE_CAUSE_UNPACKED) shown += u.installed.version;
  return shown;
}

}  // namespace

std::string update_size_text(uint64_t bytes) {
  char text[48];
  // Below 1 MiB it rounds up to whole KB: 1 and 1024 bytes both give "1 KB", 1025 gives "2 KB",
  // and 0 gives "0 KB".
  if (bytes < 1048576) {
    std::snprintf(text, sizeof text, "%" PRIu64 " KB", (bytes + 1023) / 1024);
  } else {
    // From 1 MiB on, with one decimal: 1572864 bytes gives "1.5 MB".
    std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / 1048576.0);
  }
  return text;
}

UpdateView update_view(const Updater& u, Localizer loc) {
  UpdateView v;
  v.stage = u.stage;
  // Only a result that stands, isn't a failure and has the cause UPDATED counts as a finished
  // update.
  v.updated = !u.result_error && !u.result.empty() && u.result_cause == UPDATE_CAUSE_UPDATED;
  const std::string msg = message_shown(u, u.message, u.cause, loc);
  // A hold repeats the result as the message: said once.
  if (u.stage != UPDATER_OFF && !u.result.empty() && u.result != u.message) {
    // The result keeps its own cause, so it is localized apart from the message.
    v.result = message_shown(u, u.result, u.result_cause, loc);
    v.result_error = u.result_error;
  }
  switch (u.stage) {
    case UPDATER_OFF:
      break;
    case UPDATER_CHECKING:
    case UPDATER_COMPARING:
      v.text = loc("Checking for updates...");
      v.visible = true;
      break;
    case UPDATER_UP_TO_DATE:
      v.text = msg;
      v.error = u.error;
      // Up to date with nothing to say shows the block only where a result line stands.
      v.visible = !msg.empty() || !v.result.empty();
      break;
    case UPDATER_READY:
      // The error look applies only to a message of the updater's, never to this default sentence.
      v.text = msg.empty() ? std::string(loc("A new version of Quellmar is ready.")) : msg;
      v.error = !msg.empty() && u.error;
      // A release "1.2" with plan.bytes 2097152 gives "Update to 1.2 (2.0 MB)".
      v.button = std::string(loc("Update to ")) + u.release.version + " (" + update_size_text(u.plan.bytes) + ")";
      v.visible = true;
      break;
    case UPDATER_DOWNLOADING:
      v.text = std::string(loc("Downloading the update: ")) + update_size_text(u.bytes_done) + loc(" of ") +
               update_size_text(u.plan.bytes);
      v.button = loc("Cancel");
      // A plan of zero bytes shows a full bar rather than dividing by zero.
      v.progress = u.plan.bytes == 0
                       ? 1.0f
                       : static_cast<float>(static_cast<double>(u.bytes_done) / static_cast<double>(u.plan.bytes));
      v.visible = true;
      break;
    case UPDATER_HANDED_OVER:
      v.text = loc("Restarting Quellmar...");
      v.progress = 1.0f;
      v.visible = true;
      break;
    case UPDATER_CHECK_FAILED:
      v.text = std::string(loc("Can't check for updates: ")) + msg;
      v.error = true;
      v.button = loc("Try again");
      v.visible = true;
      break;
    case UPDATER_FAILED:
      v.text = msg;
      v.error = true;
      v.button = loc("Try again");
      v.visible = true;
      break;
    // Any other stage still shows the block, with empty text, no button and no bar.
    default:
      v.visible = true;
      break;
  }
  return v;
}

int32_t update_button_code(const UpdateView& view) {
  // The code follows the stage the view was drawn from, so a press acts on what the player saw.
  if (view.stage == UPDATER_READY) return MENU_UPDATE_DOWNLOAD;
  if (view.stage == UPDATER_DOWNLOADING) return MENU_UPDATE_CANCEL;
  // Every other stage maps to retry, stages that draw no button included.
  return MENU_UPDATE_RETRY;
}

bool updater_menu_act(Updater& updater, int32_t code) {
  if (code == MENU_UPDATE_CANCEL) {
    updater_cancel(updater);
  } else if (code == MENU_UPDATE_RETRY) {
    updater_retry(updater);
  } else if (code == MENU_UPDATE_DOWNLOAD) {
    updater_download(updater);
  } else {
    // Codes other than these three are left to the caller.
    return false;
  }
  return true;
}

}  // namespace qm
