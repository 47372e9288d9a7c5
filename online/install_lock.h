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
// go of it first). Beside it each holder keeps a record lock, shared, on
// the same descriptor: record locks say which process holds them, and a
// process's own never stand in its way, which is how another copy is told
// from this one. That one only tells, and goes where the process closes any
// descriptor of the folder (a way back clearing the backup beside it takes
// it again as it holds the lock shared once more); the flock alone keeps
// the update out. Where the folder's file system has no flocks held whole
// (an NFS share, which keeps them as record locks that a folder can't take
// whole) nothing is updated, and the line says so.
//
//   std::string err;
//   bool busy = false;
//   const int hold = install_lock_take(root, false, wait_ms, &busy, &err);  // a start: shared
//   ... before an update goes in: install_lock_untaken(root, hold).empty()
//   and !install_lock_busy(root, hold) ...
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
// Lets go of the lock fd holds, keeping fd open.
void install_lock_drop(int fd);
// Opens the install's folder at root and locks it as install_lock_within
// does. The descriptor holds it until closed. -1 with *busy set where
// another process held it all along; -1 with *busy clear where the folder
// can't be had or locked here (a file system without these locks). *err
// says which, in one line.
int install_lock_take(const std::string& root, bool whole, int32_t wait_ms, bool* busy, std::string* err);
// Whether another process holds the lock fd (install_lock_open's, holding
// nothing) would be taken with shared: one changes the install.
bool install_lock_changing(int fd);
// The process that holds the lock on fd's folder, as the system says it; 0
// where none does or it can't be told.
uint64_t install_lock_holder(int fd);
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
