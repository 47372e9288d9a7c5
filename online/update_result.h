// The result of an update: the one line the next start of the game shows of
// it, written by the updater program (or by a start that ended an update
// left midway), and the claim by which one start alone says it.
//
//   update_result_write(updater_result_path(work, root), root, text);  // the updater program
//   update_result_split(update_result_take(work, root), &text, &cause);  // a start
//
// Each install's updates end in a result file of its own in the work folder
// (updater_result_path), named by the root's device and inode, and ended by
// the line naming its install (journal_owner_text): a start finds its own by
// that line, whatever its name, and leaves every other install's alone. A
// result, and a claim of one, is written whole under a temporary name beside
// it and renamed there; the temporaries nobody holds (a writer killed before
// its rename) go at the next write of that result, and at any start.
//
// A result is said by one start alone, the first: it claims the file by a
// rename to the result's name + "." + its process id + ".claimed", and
// holds it by a lock on the file that the kernel lets go when the last
// descriptor open on it closes, at the holder's death too. A start anew of
// the claimant (the same process, another program) keeps the descriptor,
// and so does the game a launcher at the install's path starts as its
// child: a claim this process has a descriptor of is its own. (An older
// program that a put-back starts anew finds it by its id.) A claim that
// nobody holds (its claimant was killed before it said it, or a start that
// shows nothing, as --selftest, has quit) is any start's again, whatever
// process has the id it was made under now, in this pid namespace or
// another: the start that has that very id too (in a pid namespace of its
// own, as a sandboxed launcher gives each start, every start has the same
// one) takes it where it stands. A claimed result is said by the start
// whose removal of its own claim's name succeeds, and only after it: where
// another start took a claim over meanwhile (a file system without locks,
// where no holder can be seen and every claim is taken over), the removal
// fails and that one says it instead, so no result is said twice and none
// stays unsaid for good.
#pragma once

#include <string>

#include "online/update_steps.h"

namespace qm {

// Writes text and a '\n', then the line naming the install at root, as the
// whole of the file at path (the result the game shows at its next start):
// whole under a temporary name beside it, synced, then renamed over it, and
// the folder synced, so that the result of an update that is on the disk is
// there too, and a reader never finds it cut. The text comes first so that a
// game of an older release, which shows the whole file, still reads a
// success as one.
bool update_result_write(const std::string& path, const std::string& root, const std::string& text,
                         UpdateWatch* watch = nullptr);

// The result text (trailing line ends stripped) for the install at root:
// false where its last line names another install, whose start is to show
// and clear it; otherwise *shown is the text less that line. A text without
// the line (an older updater's) is every install's.
bool update_result_for(const std::string& root, const std::string& text, std::string* shown);

// The work folder's result file of the install at root: one per install, so
// that an update of another install sharing the folder never writes over it
// before its own start has shown it.
std::string updater_result_path(const std::string& work_dir, const std::string& root);

// Writes text as the result of the install at root, claimed by this process
// from the start (a start that ended an update left midway says it itself):
// no copy started with it says it too, nor the install's unclaimed result,
// which goes (its updater wrote it before it was stopped), nor a claim of
// it that nobody holds, which goes too (a start that ended the same update
// wrote it and was killed before the record went). The claim's descriptor
// is left open, and inherited, for the start that says it. Only while the
// install is held whole.
void update_result_claim_write(const std::string& work_dir, const std::string& root, const std::string& text);

// The newest result of the install at root in the work folder (its own
// file, found by the install it names, or an older updater's "result.txt"
// that names none), each claimed first and removed once read; empty where
// there is none this start may say. One that another copy holds is left to
// it.
std::string update_result_take(const std::string& work_dir, const std::string& root);

// Whether an update of the install at root left what a start has yet to end
// or say: its record (an updater stopped midway, or a way back that failed)
// or a result in the work folder that no start has said yet (claimed or
// not). The start that follows goes on with the log of the copies before it.
bool updater_outcome_stands(const std::string& work_dir, const std::string& root);

// Whether name (a file name in the work folder) is the temporary a result,
// or a claim of one, is written whole in before it takes its name:
// "result.", its name's middle, ".txt" or ".claimed", and the writer's part.
bool update_result_temporary_named(const std::string& name);

}  // namespace qm
