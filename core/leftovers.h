// Temporaries that a writer holds while it lives, so that what a writer that
// is gone (killed mid-write) left can be told from what one still writes.
//
//   const int fd = leftover_create_held(folder + "config.cfg.1234-ab-0.tmp", 0666);  // -1: try another name
//   ... write, fsync, rename over the real name, then close (which lets the lock go) ...
//
//   leftover_remove_if_unheld(folder + name);  // at a start, for each name only a writer makes
//
// The lock is flock's, on the file itself: the system lets it go when the last
// process holding it ends, however it ends, so a temporary nobody holds is
// one whose writer is gone, whichever process has the id in its name now.
#pragma once

#include <string>

namespace qm {

// Creates path as a new file with the given mode (less the umask), never at a
// name that stands already and never through a link, and holds an exclusive
// lock on it while the descriptor is open. The descriptor, or -1 with errno
// set; EEXIST also when a clean-up removed the new file before the lock was
// taken, so the caller takes another name as for a name that stands.
int leftover_create_held(const std::string& path, unsigned mode);

// Removes path when it is a regular file (not followed through a link) that no process holds a lock on, as a
// writer that is gone leaves its temporary. True when it was removed.
bool leftover_remove_if_unheld(const std::string& path);

}  // namespace qm
