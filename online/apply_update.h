// The updater program's side of an update: put the plan's files in place
// under the install root, moving everything replaced or deleted into the
// backup folder, so that a failure can put the install back as it was.
//
//   std::vector<PlanEntry> entries;
//   if (!plan_read(plan_path, &entries)) ...
//   if (!apply_update(root, entries, backup, &err)) write err as the result;
//
// Each step's record goes to "journal.txt" in the backup folder, synced
// before the step changes anything, and the journal is locked while the
// update runs. A journal left unlocked means the updater was killed midway:
// journal_rollback puts the install back from it.
//
// "journal.txt": one line per step, "put" or "del", a tab, the release path,
// a tab, "1" when the old target was (to be) moved into the backup, else "0",
// and '\n'.
#pragma once

#include <string>
#include <vector>

#include "online/update_plan.h"

namespace qm {

constexpr const char* UPDATE_INTERRUPTED_TEXT =
    "QM-UPD-04 the update was interrupted: Quellmar was put back as it was";

// root and backup without a trailing '/'. False with *err naming the step,
// the path and the system's reason; then every change was undone. Every
// placed file and every folder whose entries changed is synced before the
// journal is removed, so at any moment of a power cut either the journal can
// put the old release back or the new one is whole on the disk. steps, when
// given, gets each sync, rename and removal as it is done ("sync PATH",
// "rename FROM TO", "remove PATH"), for a check of their order.
bool apply_update(const std::string& root, const std::vector<PlanEntry>& entries, const std::string& backup,
                  std::string* err, std::vector<std::string>* steps = nullptr);

// Rolls back an unlocked "journal.txt" in backup, newest record first, and
// removes it: a saved file still in the backup goes back over its target, a
// put onto an empty place is removed, a saved file that never moved is
// skipped. Records after the first unreadable line are ignored (a record cut
// short was never acted on). True when a journal was rolled back. The
// folders it changed are synced before the journal goes, as above.
bool journal_rollback(const std::string& root, const std::string& backup,
                      std::vector<std::string>* steps = nullptr);

// Writes text and a '\n' as the whole of the file at path (the result the game
// shows at its next start), then syncs the file and its folder, so that the
// result of an update that is on the disk is there too. steps as above.
bool update_result_write(const std::string& path, const std::string& text,
                         std::vector<std::string>* steps = nullptr);

}  // namespace qm
