// Every running copy of the game holds its install's lock shared for its
// whole run, and the updater program holds it whole while it changes the
// install: no file is put in place under a copy still running the old
// release. The lock is on the install's folder itself, so every copy sees
// it whatever its user folder, and nothing done to names in a user folder
// takes it away: the folder can't be removed while it holds the install,
// nor another put at its path but by moving it away, which each holder asks
// about before it goes on (install_lock_untaken). It is a flock, the only
// lock a folder can be held whole with; a process's descriptors each hold
// their own, so one descriptor holds it for the run, opened close-on-exec,
// and is never asked for it whole while it holds it shared (flock would let
// go of it first). A flock can't tell another holder from this one, so the
// same descriptor keeps a record lock beside it, shared: the lock of its
// open file, which it alone lets go of, however often the process opens the
// folder and closes it again meanwhile (its own code, a library). The Update
// button decides on it whether another copy runs, and a start kept out past
// its wait whether an updater program keeps the install. Where the system
// has no such lock it is the process's own, which any descriptor of the
// folder that the process closes lets go of: there the game takes it again
// once its own code has looked into the folder (install_lock_renew), and so
// does the updater program once its update is in place; as its steps look
// into the folder all through a placing, a start kept out meanwhile asks the
// system's list of locks which process holds the folder whole
// (install_lock_whole_holder).
// Where the folder's file system has no flocks held whole (an NFS share,
// which keeps them as record locks that a folder can't take whole) nothing
// is updated, and the line says so.
//
//   std::string err;
//   const int fd = install_lock_open(root, &err);
//   bool busy = false;
//   install_lock_within(fd, false, wait_ms, &busy);  // a start (install_start): shared
//   ... before an update goes in: install_lock_untaken(root, fd).empty()
//   and !install_lock_busy(root, fd) ...
#pragma once

#include <cstdint>
#include <string>

namespace qm {

// Opens the install's folder at root, without locking it; -1 and *err
// where it can't be.
int install_lock_open(const std::string& root, std::string* err);
// Locks fd (install_lock_open's) shared or whole, trying every 10 ms for
// up to wait_ms. False with errno set, and *busy where another process held
// it all along.
bool install_lock_within(int fd, bool whole, int32_t wait_ms, bool* busy);
// The same, whole, for the updater program about to put an update in
// place: its hold says so to a start that finds the install kept
// (install_lock_placing).
bool install_lock_placing_within(int fd, int32_t wait_ms, bool* busy);
// Sets the record lock of fd's hold (install_lock_within's, or with placing
// install_lock_placing_within's) once more: where the system's record locks
// are the process's, each look this game's own code takes into the folder
// by another descriptor (a listing, a sync) lets go of it. Called only
// while fd holds the lock.
void install_lock_renew(int fd, bool placing);
// Lets go of the lock fd holds, keeping fd open.
void install_lock_drop(int fd);
// Opens the install's folder at root and locks it as install_lock_within
// does (the tests' holders; a start takes it through install_start). The
// descriptor holds it until closed. -1 with *busy set where
// another process held it all along; -1 with *busy clear where the folder
// can't be had or locked here (a file system without these locks). *err
// says which, in one line.
int install_lock_take(const std::string& root, bool whole, int32_t wait_ms, bool* busy, std::string* err);
// Whether another process holds the lock fd (install_lock_open's, holding
// nothing) would be taken with shared: one changes the install.
bool install_lock_changing(int fd);
// Whether another holder's lock on fd's folder is an updater program's
// (install_lock_placing_within), or any holder's of an older release, whose
// lock covered the whole folder. *pid: the process the system says holds it, 0 where it
// names none (the lock of an open file, which only an updater program of
// this release takes so).
bool install_lock_placing(int fd, uint64_t* pid);
// The process that holds fd's folder whole by its flock, as the system's
// list of locks names it (/proc/locks): 0 where it names none. Where the
// system has no locks of an open file, an updater program's record lock is
// its process's own, which any descriptor of the folder its steps close
// lets go of; the flock stays, and so does the list's name for its holder.
// Asked only there: elsewhere 0.
uint64_t install_lock_whole_holder(int fd);
// Whether listing, the system's list of locks as /proc/locks words it,
// holds a flock held whole of the file whose device is major:minor and
// whose inode is inode; *pid the process it names. Each line:
// "<n>: FLOCK ADVISORY WRITE <pid> <major>:<minor>:<inode> <start> <end>",
// its numbers hexadecimal but the id and the inode; a waiter's ("<n>: ->
// ...") and any other line are passed over.
bool install_lock_listed_whole(const std::string& listing, uint64_t major, uint64_t minor, uint64_t inode,
                               uint64_t* pid);
// Whether another process holds the lock of the install at root, shared
// or whole. held: this process's descriptor of it, -1 only where it holds
// none.
bool install_lock_busy(const std::string& root, int held);
// Said where the install's lock can't be taken (a folder that can't be
// opened, a file system without these locks, an install folder moved away
// since it was locked): nobody can tell whether another copy runs, so no
// update goes in nor is put back. Followed by what stands in its way, as
// install_lock_untaken says it.
constexpr const char* UPDATE_LOCK_UNTAKEN_TEXT =
    "QM-UPD-04 the install's lock can't be taken, so nothing is updated while a copy of Quellmar may be running: ";
// Where held holds the lock of the install at root, whether root still
// leads to the folder it holds: empty where it does, else what became of it.
std::string install_lock_untaken(const std::string& root, int held);

}  // namespace qm
