#include "online/update_plan.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <string_view>
#include <functional>

#include "core/file_open.h"
#include "net/crypto.h"

namespace qm {

namespace {

constexpr size_t HASH_CHUNK = 1048576;

// "put" path source exec, or "del" path; anything else is refused.
bool plan_line_read(std::string_view line, PlanEntry* out) {
  const std::vector<std::string_view> fields = tab_fields(line);
  if (fields.size() == 4 && fields[0] == "put" && (fields[3] == "0" || fields[3] == "1")) {
    *out = PlanEntry{PLAN_PUT, std::string(fields[1]), std::string(fields[2]), fields[3] == "1"};
    return true;
  }
  if (fields.size() == 2 && fields[0] == "del") {
    *out = PlanEntry{PLAN_DEL, std::string(fields[1]), std::string(), false};
    return true;
  }
  return false;
}

// The release's paths as one flat table of views (linear probing, at most
// half full): the plan runs on the main thread over lists of up to 20000
// paths, and a node per path would cost more than the plan itself.
struct PathTable {
  std::vector<std::string_view> slots;
  size_t mask = 0;
};

PathTable path_table_of(const std::vector<ReleaseFile>& files) {
  PathTable table;
  size_t size = 16;
  while (size < files.size() * 2) size *= 2;
  table.slots.assign(size, std::string_view());
  table.mask = size - 1;
  for (const ReleaseFile& file : files) {
    size_t i = std::hash<std::string_view>{}(file.path) & table.mask;
    // Release paths are never empty, so an empty view marks a free slot.
    while (!table.slots[i].empty() && table.slots[i] != file.path) i = (i + 1) & table.mask;
    table.slots[i] = file.path;
  }
  return table;
}

bool path_table_has(const PathTable& table, std::string_view path) {
  if (path.empty()) return false;
  size_t i = std::hash<std::string_view>{}(path) & table.mask;
  while (!table.slots[i].empty()) {
    if (table.slots[i] == path) return true;
    i = (i + 1) & table.mask;
  }
  return false;
}

}  // namespace

bool fd_write_all(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

std::vector<std::string_view> tab_fields(std::string_view line) {
  std::vector<std::string_view> fields;
  size_t start = 0;
  for (size_t i = 0; i <= line.size(); ++i) {
    if (i == line.size() || line[i] == '\t') {
      fields.push_back(line.substr(start, i - start));
      start = i + 1;
    }
  }
  return fields;
}

bool disk_sync(const std::string& path, bool folder) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | (folder ? O_DIRECTORY : 0));
  if (fd < 0) return false;
  const bool ok = ::fsync(fd) == 0 || (folder && errno == EINVAL);
  const int saved_errno = errno;
  ::close(fd);
  errno = saved_errno;
  return ok;
}

size_t file_chunk_bytes(uint64_t file_size, size_t largest) {
  return file_size >= largest ? largest : static_cast<size_t>(file_size + 1);
}

bool file_sha512(const std::string& path, uint64_t size, std::string* hex) {
  // A fifo at an installed or downloaded path would hold the hash, or a
  // start's put-back, until something wrote into it: it is refused below.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat st {};
  bool ok = ::fstat(fd, &st) == 0;
  if (ok && (!S_ISREG(st.st_mode) || static_cast<uint64_t>(st.st_size) != size)) {
    ok = false;
    errno = S_ISREG(st.st_mode) ? EFBIG : EISDIR;
  }
  Sha512 ctx;
  sha512_start(ctx);
  uint64_t total = 0;
  if (ok) {
    // Left unfilled: every byte of it is read into before use.
    const size_t chunk = file_chunk_bytes(size, HASH_CHUNK);
    const std::unique_ptr<uint8_t[]> buffer = std::make_unique_for_overwrite<uint8_t[]>(chunk);
    for (;;) {
      const ssize_t n = ::read(fd, buffer.get(), chunk);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) ok = false;
      if (n <= 0) break;
      sha512_add(ctx, buffer.get(), static_cast<size_t>(n));
      total += static_cast<uint64_t>(n);
    }
  }
  const int saved_errno = errno;
  ::close(fd);
  errno = saved_errno;
  // A file that grew or shrank while it was read is not the one measured.
  if (!ok || total != size) return false;
  uint8_t digest[SHA512_BYTES];
  sha512_finish(ctx, digest);
  *hex = sha512_hex(digest);
  return true;
}

UpdatePlan update_plan(const std::vector<ReleaseFile>& files, const InstalledRelease& installed,
                       const std::unordered_map<std::string, std::string>& hashes) {
  UpdatePlan plan;
  const PathTable listed = path_table_of(files);
  for (const ReleaseFile& file : files) {
    const auto found = hashes.find(file.path);
    if (found != hashes.end() && found->second == file.sha512) continue;
    plan.puts.push_back(file);
    plan.bytes += file.size;
  }
  for (const std::string& path : installed.paths) {
    if (!path_table_has(listed, path)) plan.dels.push_back(path);
  }
  return plan;
}

void plan_release_last(std::vector<PlanEntry>* entries) {
  std::stable_partition(entries->begin(), entries->end(),
                        [](const PlanEntry& e) { return e.path != PLAN_RELEASE_FILE; });
}

bool plan_write(int fd, const std::vector<PlanEntry>& entries) {
  std::string text;
  for (const PlanEntry& entry : entries) {
    // A tab or line feed inside a field would make the updater program read
    // another plan than this one: such a plan is not written at all.
    if (entry.path.find_first_of("\t\n") != std::string::npos ||
        entry.source.find_first_of("\t\n") != std::string::npos) {
      return false;
    }
    if (entry.kind == PLAN_DEL) {
      text += "del\t" + entry.path + "\n";
    } else {
      text += "put\t" + entry.path + "\t" + entry.source + "\t" + (entry.exec ? "1" : "0") + "\n";
    }
  }
  // Written over from its start and cut to its length: a shorter plan leaves
  // nothing of a longer one behind. A full disk may show only at the flush;
  // the updater program must never be handed a plan that is not wholly there.
  return ::lseek(fd, 0, SEEK_SET) == 0 && fd_write_all(fd, text) &&
         ::ftruncate(fd, static_cast<off_t>(text.size())) == 0 && ::fsync(fd) == 0;
}

bool plan_read(const std::string& path, std::vector<PlanEntry>* entries) {
  entries->clear();
  std::string text;
  // The work folder is the user's: whatever stands at a plan's name is read
  // without waiting on it, or not at all.
  if (!file_read_regular(path, &text)) return false;
  std::vector<PlanEntry> read;
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find('\n', start);
    // The writer ends every line: a last line without '\n' is a plan cut
    // short, whose last path may be a shorter one than was meant.
    if (end == std::string::npos) return false;
    PlanEntry entry;
    if (!plan_line_read(std::string_view(text).substr(start, end - start), &entry)) return false;
    read.push_back(std::move(entry));
    start = end + 1;
  }
  *entries = std::move(read);
  return true;
}

}  // namespace qm
