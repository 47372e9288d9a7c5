// Files reached by their name in a folder that other programs write too (the
// user folder, shared by every copy of the game): opened so that nothing
// standing at the name can make the caller wait, and told apart from what
// another writer put at that name since.
//
//   const int fd = file_open_regular(work + "/lock", O_RDWR | O_CREAT, 0644);
//   if (fd < 0) ... passed over: errno says why
//   std::string text;
//   if (!file_read_regular(path, &text)) ...
//   if (!file_named_by(path, fd)) ... the name leads to another file now
//   if (!file_named_by_nofollow(path, fd)) ... the name itself is another file (or a link)
//
// A fifo at a name opened for reading waits for a writer, and for writing
// for a reader, for good: here it is opened without waiting and refused as
// any other file that isn't a regular one.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

struct stat;

namespace qm {

// The regular file at path, opened with flags and O_NONBLOCK, O_NOFOLLOW and
// O_CLOEXEC added (mode as open takes it when flags create it), or -1 with
// errno set: ELOOP for a link, EISDIR for a folder, EINVAL for a fifo, a
// socket or a device, and whatever open says otherwise. A fifo with no
// reader refuses a writer at once (ENXIO), never waits for one.
int file_open_regular(const std::string& path, int flags, mode_t mode = 0);

// The same of name in the folder open as folder (or AT_FDCWD), never followed
// through a link.
int file_open_regular_at(int folder, const std::string& name, int flags, mode_t mode = 0);

// Whether errno from file_open_regular says that something other than a
// regular file stands at the name (a link, a folder, a fifo, a device),
// rather than that it couldn't be opened.
bool file_not_regular(int err);
// What that errno says of the name, for a line that names it first: " is a
// link", " is a folder", " isn't a regular file" (a fifo, a socket, a
// device), or " can't be opened (" and the system's reason ")".
std::string file_open_failure(int err);

// The whole regular file at path (through a link only with through_link)
// into *text; false with errno set as above and *text untouched when it
// can't be read, or with EFBIG when it holds more than `most` bytes.
bool file_read_regular(const std::string& path, std::string* text, bool through_link = false,
                       size_t most = SIZE_MAX);

// Whether the name path leads to the very file open as fd (its device and
// inode): false once another file was put at the name, or none stands
// there. *held, when given, is what fstat says of fd.
bool file_named_by(const std::string& path, int fd, struct stat* held = nullptr);

// The same of the name itself, never followed through a link: a link at
// path is another file than the one it leads to. For a clean-up that must
// not act on what a link put at a name it clears leads to.
bool file_named_by_nofollow(const std::string& path, int fd, struct stat* held = nullptr);
// The same of name in the folder open as at (or AT_FDCWD).
bool file_named_at(int at, const std::string& name, int fd, struct stat* held = nullptr);

// Whether the two descriptors are open on one file.
bool file_same(int a, int b);

// The folder name in the folder open as at (or AT_FDCWD), itself and never
// where a link at the name leads: -1 with errno ELOOP for a link, ENOTDIR
// for anything else that isn't a folder.
int file_folder_open_at(int at, const std::string& name);

// The folder path names its last part in, without a trailing '/': "." for
// a bare name, "/" for a name in the root.
std::string path_folder(const std::string& path);

// The names in the folder open as fd, "." and ".." left out; fd stays open
// and is read from its start.
std::vector<std::string> file_names_at(int fd);

// Whatever stands at name in the folder open as at: a link or a file as
// itself, a folder with all it holds, each level opened from the one above
// and never through a link, so that no link standing anywhere in it, nor
// one put there meanwhile, takes a removal outside it. False where
// something stays.
bool file_tree_remove_at(int at, const std::string& name);

// The first name on the way to rel (a '/'-separated path below root, its
// last name too when with_last) that is a link as it stands now, as root +
// "/" + the path up to it; empty where none is. A name that isn't there ends
// the walk: nothing below it stands yet. A link there would lead what is
// written at rel, and what is taken back of it, out of root.
std::string file_link_on_way(const std::string& root, const std::string& rel, bool with_last);

// flock(fd, operation) for at most wait_ms: a holder of a lock on the files
// of the user folder only walks a folder, so one that keeps it longer is a
// copy stopped while it held it (a debugger, a terminal's Ctrl+Z), and no
// other copy may wait on it for good. False with errno set, and *busy where
// the lock was still held when the time ran out.
bool file_lock_within(int fd, int operation, int32_t wait_ms, bool* busy);

}  // namespace qm
