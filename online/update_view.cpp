#include "online/update_view.h"

#include <cinttypes>
#include <cstdio>

#include "online/apply_update.h"

namespace qm {
namespace {

bool starts_with(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// The causes this game adds to the codes' own, each said by its own line
// (not its code's generic one), so that a player of any language learns
// what to do: quit the other copy, or that nothing needs doing.
struct CauseLine {
  const char* message;  // the English message's start, its code and a blank first
  const char* line;     // the catalogue's text shown after the code
};
constexpr CauseLine CAUSE_LINES[] = {
    {UPDATE_WORK_BUSY_TEXT,
     "Another copy of Quellmar is keeping the update folder busy. Let it finish or quit it, then try again."},
    {UPDATE_OTHER_COPY_TEXT, "Another copy of Quellmar is running from this folder. Quit it, then update."},
    {UPDATE_LOCK_UNTAKEN_TEXT,
     "The install's lock can't be taken, so nothing is updated while another copy of Quellmar may be running. The "
     "log says what stands in its way."},
    {UPDATE_OTHERS_STAYED_TEXT,
     "Another copy of Quellmar didn't quit in time, so nothing was updated. Quit it, then try again."},
    {UPDATE_INTERRUPTED_TEXT, "The update was interrupted. Quellmar was put back as it was."},
    {UPDATE_ENDED_FIRST_TEXT,
     "An earlier interrupted update was ended first, so this one wasn't installed. Quellmar looks for the update "
     "again."},
};
constexpr size_t CODE_BYTES = 10;  // "QM-UPD-04 "

// A message (or a result) as a player of another language sees it: the
// codes stay, the system's English details do not.
std::string message_shown(const Updater& u, const std::string& msg, Localizer loc, bool updated) {
  if (loc.language == 0 || msg.empty()) return msg;
  if (updated) return std::string(loc("Updated to ")) + u.installed.version;
  if (starts_with(msg, "QM-UPD-05")) return loc(msg.c_str());
  if (starts_with(msg, "QM-UPD-01")) {
    return std::string("QM-UPD-01 ") + loc("Could not check for updates. Check your connection and try again.");
  }
  for (const CauseLine& cause : CAUSE_LINES) {
    if (starts_with(msg, cause.message)) return std::string(cause.message, CODE_BYTES) + loc(cause.line);
  }
  if (starts_with(msg, "QM-UPD-07")) {
    return std::string("QM-UPD-07 ") +
           loc("The interrupted update could not be undone yet. Quellmar tries again when it next starts.");
  }
  if (starts_with(msg, "QM-UPD-09")) {
    return std::string("QM-UPD-09 ") + loc("The put-back changed Quellmar's program, but it couldn't be started "
                                           "anew. Quit Quellmar and start it again.");
  }
  if (starts_with(msg, "QM-UPD-10")) {
    return std::string("QM-UPD-10 ") + loc("The interrupted update was ended. The release unpacked over it stays: ") +
           u.installed.version;
  }
  if (starts_with(msg, "QM-UPD-08")) {
    return std::string("QM-UPD-08 ") +
           loc("The record of the interrupted update can't be read. Download Quellmar again and unpack it over its "
               "folder.");
  }
  if (starts_with(msg, "QM-UPD-02")) {
    return std::string("QM-UPD-02 ") +
           loc("The update could not be downloaded. Check your connection and free disk space, then try again.");
  }
  return std::string("QM-UPD-04 ") + loc("The update could not be installed. Try again.");
}

}  // namespace

std::string update_size_text(uint64_t bytes) {
  char text[48];
  if (bytes < 1048576) {
    std::snprintf(text, sizeof text, "%" PRIu64 " KB", (bytes + 1023) / 1024);
  } else {
    std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / 1048576.0);
  }
  return text;
}

UpdateView update_view(const Updater& u, Localizer loc) {
  UpdateView v;
  v.stage = u.stage;
  v.updated = !u.result_error && u.result.size() >= 11 && starts_with(u.result, "Updated to ");
  const std::string msg = message_shown(u, u.message, loc, false);
  // A hold repeats the result as the message: said once.
  if (u.stage != UPDATER_OFF && !u.result.empty() && u.result != u.message) {
    v.result = message_shown(u, u.result, loc, v.updated);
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
      v.visible = !msg.empty() || !v.result.empty();
      break;
    case UPDATER_READY:
      v.text = msg.empty() ? std::string(loc("A new version of Quellmar is ready.")) : msg;
      v.error = !msg.empty() && u.error;
      v.button = std::string(loc("Update to ")) + u.release.version + " (" + update_size_text(u.plan.bytes) + ")";
      v.visible = true;
      break;
    case UPDATER_DOWNLOADING:
      v.text = std::string(loc("Downloading the update: ")) + update_size_text(u.bytes_done) + loc(" of ") +
               update_size_text(u.plan.bytes);
      v.button = loc("Cancel");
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
    default:
      v.visible = true;
      break;
  }
  return v;
}

int32_t update_button_code(const UpdateView& view) {
  if (view.stage == UPDATER_READY) return MENU_UPDATE_DOWNLOAD;
  if (view.stage == UPDATER_DOWNLOADING) return MENU_UPDATE_CANCEL;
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
    return false;
  }
  return true;
}

}  // namespace qm
