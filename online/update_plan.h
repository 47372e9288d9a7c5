// The update plan: what the release puts in place and which installed paths
// go away; and "plan.txt", the plan as the game hands it to the updater
// program, which reads it back with the same code.
//
//   UpdatePlan plan = update_plan(files, installed, hashes);
//   ... download plan.puts ...
//   if (!plan_write(plan_fd, entries)) fail("the plan wasn't written");
//
// "plan.txt": one line per entry, fields split by tabs, every line ending in
// '\n': "put", path, source, "0" or "1" (executable); or "del", path.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "online/release.h"

namespace qm {

struct UpdatePlan {
  std::vector<ReleaseFile> puts;  // in release order
  std::vector<std::string> dels;  // in the installed order
  uint64_t bytes = 0;             // the puts' sizes summed
};

enum PlanKind : int { PLAN_PUT = 0, PLAN_DEL = 1 };

struct PlanEntry {
  int kind = PLAN_PUT;
  std::string path;    // release path under the install root
  std::string source;  // the downloaded file's full path; empty for a del
  bool exec = false;
};

// hashes: release path -> SHA-512 hex of the installed copy. A file not
// hashed, or hashed otherwise, is put; a path the release lists is never
// deleted.
UpdatePlan update_plan(const std::vector<ReleaseFile>& files, const InstalledRelease& installed,
                       const std::unordered_map<std::string, std::string>& hashes);

// The install's own release file, at its root: what names the release the
// install holds. A "release.json" deeper down is a file like any other.
constexpr const char* PLAN_RELEASE_FILE = "release.json";

// Every entry of PLAN_RELEASE_FILE moved behind all the others, which keep
// their order: applied so, an install names a release only once every other
// file of it is in place, and a put-back (newest first) gives the old name
// back before anything else. A mix of releases keeps the old name, so the
// update is offered again and its plan, worked out from the files as they
// stand, makes it whole.
void plan_release_last(std::vector<PlanEntry>* entries);

// The whole plan into the file fd holds, in place of what it held: written
// to the file itself, whatever its name leads to by now. True only once
// every byte is on the disk. False, writing nothing, when a path or source
// holds a tab or line feed.
bool plan_write(int fd, const std::vector<PlanEntry>& entries);
// False with no entries on the first bad line, and for a last line that was
// cut before its '\n'. An empty file is an empty plan.
bool plan_read(const std::string& path, std::vector<PlanEntry>* entries);
// The fields of one line of "plan.txt" or of the updater's journal: the
// text between tabs, empty ones included.
std::vector<std::string_view> tab_fields(std::string_view line);
// Writes all of text to the open file fd, going on after an interruption;
// false on an error or a write that takes nothing.
bool fd_write_all(int fd, const std::string& text);
// fsync of the file at path, or of the folder's entries when folder is set; a
// file system that can't sync a folder (EINVAL) keeps its entries by other
// means, so that counts as done. False with errno set when it can't be opened
// or synced.
bool disk_sync(const std::string& path, bool folder);
// The size of a buffer that reads a file of file_size bytes a piece at a
// time: no larger than the file needs (and one byte more, to see its end),
// as most release files are small, and at most largest.
size_t file_chunk_bytes(uint64_t file_size, size_t largest);
// The one reader of an installed or downloaded file's hash: the SHA-512 hex
// of the regular file at path (a link is not followed) when it holds exactly
// size bytes, read 1 MiB at a time; a file of another size is not read.
// False with errno set when it can't be read, is no regular file (a fifo
// is never waited on) or has another size.
bool file_sha512(const std::string& path, uint64_t size, std::string* hex);

}  // namespace qm
