#include "online/updater.h"

#include <fcntl.h>
#include <sys/file.h>
#ifdef __APPLE__
#include <sys/random.h>
#endif
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <system_error>

#include "core/config_files.h"
#include "core/file_open.h"
#include "core/leftovers.h"
#include "core/platform.h"
#include "net/crypto.h"
#include "online/api_request.h"
#include "online/apply_update.h"
#include "online/process.h"
#include "online/update_plan.h"

namespace qm {
namespace {

namespace fs = std::filesystem;

constexpr uint64_t MANIFEST_MAX_BYTES = 262144;
constexpr uint64_t FILE_LIST_MAX_BYTES = 16777216;
// A download's plan in the work folder: "plan." + six characters + ".txt".
constexpr const char* PLAN_TEMPLATE = "/plan.XXXXXX.txt";
constexpr size_t PLAN_NAME_BYTES = 15;
// The characters after the dot in the name of a copy of the updater program.
constexpr size_t PROGRAM_COPY_SUFFIX_BYTES = 6;

// The install's own file, read without waiting: a fifo at its name would
// hold the start for good. Through a link, as an install laid out with links
// (a package's) has it; anything but a regular file at the end is said in
// the log and read as none. *absent, when given: nothing stands at path.
std::string text_of(const std::string& path, bool* absent = nullptr) {
  std::string text;
  if (absent) *absent = false;
  if (file_read_regular(path, &text, true)) return text;
  const int why = errno;
  if (absent) *absent = why == ENOENT;
  if (why != ENOENT) platform_log("Updates: " + path + file_open_failure(why) + ": read as none");
  return text;
}

HttpRequest get(const Updater& u, const std::string& path, uint64_t largest, int32_t timeout_ms) {
  HttpRequest req;
  req.method = "GET";
  req.url = u.setup.update_url + "/" + path;
  req.user_agent = u.setup.user_agent;
  req.timeout_ms = timeout_ms;
  req.max_bytes = largest;
  req.accept = "*/*";
  return req;
}

// Every failure reaches the log as well: the menu's line gives way to the
// next one, and the log is what a player can send. Not logged: what the
// start says itself (a hold, which follows from its put-back; a refusal at
// the start's check where it is the menu's text, which the start's line
// has).
void updater_fail(Updater& u, uint8_t stage, std::string text, UpdateCause cause, bool logged = true) {
  if (logged) platform_log("Updates: " + text);
  u.stage = stage;
  u.message = std::move(text);
  u.cause = cause;
  u.error = true;
  u.fetches.clear();
}

std::string transport_reason(const HttpResponse& res) {
  if (res.status == 0) return res.error;
  return "HTTP " + std::to_string(res.status);
}

// Refused addresses get no request at all: an http:// update service would
// let anyone on the way swap the manifest's files for their own.
bool url_checked(Updater& u, bool logged) {
  if (api_url_allowed(u.setup.update_url)) return true;
  updater_fail(u, UPDATER_CHECK_FAILED,
               "QM-UPD-01 cl_update_url \"" + u.setup.update_url + "\" isn't an https:// address", UPDATE_CAUSE_CHECK,
               logged);
  return false;
}

HttpRequest file_request(const Updater& u, const ReleaseFile& file) {
  return get(u, "files/" + file.sha512, file.size, UPDATER_FILE_TIMEOUT_MS);
}

void start_fetch(Updater& u) {
  while (u.fetches.size() < UPDATER_MAX_FETCHES && u.next < u.plan.puts.size()) {
    Updater::Fetch f;
    f.index = u.next;
    f.tries = 1;
    f.call = http_start(file_request(u, u.plan.puts[u.next]));
    u.fetches.push_back(std::move(f));
    ++u.next;
  }
}

std::string sha512_hex_of(const std::string& bytes) {
  uint8_t digest[SHA512_BYTES];
  sha512(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), digest);
  return sha512_hex(digest);
}

// Letters and digits (count of them, 16 at most) for a name of one's own
// that another writer hardly takes: a name that stands already is passed
// over for the next.
std::string name_random(size_t count) {
  uint8_t random[16] = {};
  count = std::min(count, sizeof random);
  if (::getentropy(random, count) != 0) {
    // The clock's bytes then.
    const uint64_t now = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    for (size_t i = 0; i < count; ++i) random[i] = static_cast<uint8_t>(now >> (8 * (i % 8)));
  }
  std::string name;
  for (size_t i = 0; i < count; ++i) name += UPDATE_NAME_LETTERS[random[i] % (sizeof UPDATE_NAME_LETTERS - 1)];
  return name;
}

// A name in the work folder that isn't a regular file (a fifo, a link, a
// folder) is nothing the game or the updater program made: it is passed over,
// never waited on, and the log says so once per look.
void passed_over_log(const std::string& path, int err) {
  if (err != ENOENT) platform_log("Updates: " + path + file_open_failure(err) + ": passed over");
}

std::vector<std::string> names_in(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) names.push_back(it->path().filename().string());
  return names;
}

// A clean-up passes over a link or anything else it can't open as a folder
// of its own at a name whose contents it clears, saying so once.
void folder_passed_over_log(const std::string& path, int err) {
  if (err == ENOENT) return;
  platform_log("Updates: " + path +
               (err == ELOOP ? std::string(" is a link") : err == ENOTDIR ? std::string(" isn't a folder")
                                                                          : " can't be opened (" +
                                                                                std::string(std::strerror(err)) + ")") +
               ": passed over, nothing in it cleared");
}

// Whether the player's account may make a file in the install's folder, as
// the updater program makes each one it puts there. The check's file is
// made new, never opened where something stands: a link at its name would
// have the check cut short the file it leads to, and a fifo would hold the
// click until something read it. Whatever stands there is the player's and
// stays; the check is made beside it then, under a name of its own.
bool install_writable(const std::string& root) {
  std::string check = root + "/" + INSTALL_WRITE_CHECK_NAME;
  int fd = file_open_regular(check, O_WRONLY | O_CREAT | O_EXCL, 0600);
  for (int tries = 0; fd < 0 && errno == EEXIST && tries < 100; ++tries) {
    check = root + "/" + INSTALL_WRITE_CHECK_NAME + "." + name_random(6);
    fd = file_open_regular(check, O_WRONLY | O_CREAT | O_EXCL, 0600);
  }
  if (fd < 0) return false;
  // Only the file made here goes, not one another program put at its name.
  if (file_named_by_nofollow(check, fd)) ::unlink(check.c_str());
  ::close(fd);
  return true;
}

// The downloads' folder in the work folder, its own and never one a link at
// its name leads to: a download saved through the player's link would write
// over a file of theirs named like it, and stay there once the link went. A
// link there is no download's (none is saved through one) and goes as a
// link; the folder is made where none stands.
bool files_folder_make(const std::string& work) {
  const int work_fd = ::open(work.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (work_fd < 0) return false;
  struct stat st {};
  if (::fstatat(work_fd, "files", &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) {
    platform_log("Updates: " + work + "/files is a link: it goes, and the downloads are saved in a folder there");
    ::unlinkat(work_fd, "files", 0);
  }
  const bool made = ::mkdirat(work_fd, "files", 0755) == 0 || errno == EEXIST;
  const int files = made ? file_folder_open_at(work_fd, "files") : -1;
  ::close(work_fd);
  if (files < 0) return false;
  ::close(files);
  return true;
}

// Whole under a name of its own first, then renamed over name in the work
// folder's "files": another install's updater program may be copying the
// file at name (the work folder is the user's, shared by every install), and
// it reads on from the file it opened, never from one cut short by this write
// (a full disk). The folder is reached as it stands, never through a link put
// at its name since the download's start. False with *err, the QM-UPD line
// for path (the release path saved): where the folder is no longer the
// downloads', it says so rather than blame the disk.
bool save_file(const std::string& work, const std::string& name, const std::string& bytes, const std::string& path,
               std::string* err) {
  const std::string folder = work + "/files";
  const int work_fd = ::open(work.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const int files = work_fd >= 0 ? file_folder_open_at(work_fd, "files") : -1;
  if (files < 0) {
    const int why = errno;
    const std::string& where = work_fd < 0 ? work : folder;
    *err = "QM-UPD-02 couldn't save " + path + ": " + where +
           (why == ELOOP     ? std::string(" is a link now, not Quellmar's folder for the downloads")
            : why == ENOTDIR ? std::string(" isn't a folder now")
            : why == ENOENT  ? std::string(" is gone")
                             : " can't be opened (" + std::string(std::strerror(why)) + ")");
    if (work_fd >= 0) ::close(work_fd);
    return false;
  }
  ::close(work_fd);
  std::string temporary;
  int fd = -1;
  for (int tries = 0; fd < 0 && tries < 100; ++tries) {
    temporary = name + "." + name_random(6);
    fd = file_open_regular_at(files, temporary, O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (fd < 0 && errno != EEXIST) break;
  }
  bool saved = false;
  if (fd >= 0) {
    const bool wrote = fd_write_all(fd, bytes);
    saved = ::close(fd) == 0 && wrote && ::renameat(files, temporary.c_str(), files, name.c_str()) == 0;
    if (!saved) ::unlinkat(files, temporary.c_str(), 0);
  }
  ::close(files);
  if (!saved) *err = "QM-UPD-02 couldn't save " + path + " (is the disk full?)";
  return saved;
}

// Held while a start reads the plans and clears what none of them holds,
// and while a download's start makes its plan: so a plan is never read half
// written, nor made between the reading and the clearing, whose files would
// go. A holder only walks the folder, so the wait is short, unless the holder
// is stopped (a debugger, a terminal's Ctrl+Z): then, after wait_ms, -1 with
// *busy, and nothing is cleared. -1 too where the folder has no lock to take.
int work_lock(const std::string& work, int32_t wait_ms = UPDATER_LOCK_WAIT_MS, bool* busy = nullptr) {
  if (busy) *busy = false;
  const std::string path = work + "/" + UPDATE_LOCK_NAME;
  const int fd = file_open_regular(path, O_RDWR | O_CREAT, 0644);
  if (fd < 0) {
    passed_over_log(path, errno);
    return -1;
  }
  bool held_long = false;
  if (file_lock_within(fd, LOCK_EX, wait_ms, &held_long)) return fd;
  ::close(fd);
  if (busy) *busy = held_long;
  return -1;
}

void lock_busy_log(const std::string& work, const char* left) {
  platform_log("Updates: " + work + "/" + UPDATE_LOCK_NAME + " is held by another copy of Quellmar that doesn't "
               "let it go (stopped?): " + left);
}

// Under the work lock. A plan whose lock no process holds any more (its
// game and its updater program ended, or died) goes. A download goes unless
// a plan still held names it, its save under way ("<sha512>.XXXXXX")
// included: another copy of the game may be downloading it, or an updater
// program waiting for its game to quit may be about to put it in place. A
// held plan that doesn't read keeps every download. Only the work folder is
// reached as the player placed it: "files" and all in it are removed as they
// stand, a link as a link; with a held plan a link at "files" is only
// passed over, never followed: no download is saved through one (a
// download's start takes it away), and the updater program checks each
// download's hash before it uses it.
void downloads_clear(const std::string& work) {
  std::set<std::string> needed;
  for (const std::string& name : names_in(work)) {
    if (name.size() != PLAN_NAME_BYTES || !name.starts_with("plan.") || !name.ends_with(".txt")) continue;
    const std::string plan = work + "/" + name;
    const int fd = file_open_regular(plan, O_RDONLY);
    if (fd < 0) {
      passed_over_log(plan, errno);
      continue;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
      ::unlink(plan.c_str());
      ::close(fd);
      continue;
    }
    std::vector<PlanEntry> entries;
    const bool read = plan_read(plan, &entries);
    ::close(fd);
    if (!read) return;
    for (const PlanEntry& e : entries) {
      if (e.kind == PLAN_PUT) needed.insert(fs::path(e.source).filename().string());
    }
  }
  const int work_fd = ::open(work.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (work_fd < 0) return;
  if (needed.empty()) {
    file_tree_remove_at(work_fd, "files");
    ::close(work_fd);
    return;
  }
  const int files = file_folder_open_at(work_fd, "files");
  if (files < 0) folder_passed_over_log(work + "/files", errno);
  ::close(work_fd);
  if (files < 0) return;
  for (const std::string& name : file_names_at(files)) {
    if (!needed.count(name.substr(0, name.find('.')))) file_tree_remove_at(files, name);
  }
  ::close(files);
}

// The plan entries of the update: puts first, each from its download, then
// deletions.
std::vector<PlanEntry> plan_entries(const Updater& u) {
  std::vector<PlanEntry> entries;
  for (const ReleaseFile& file : u.plan.puts) {
    PlanEntry e;
    e.kind = PLAN_PUT;
    e.path = file.path;
    e.source = u.setup.work_dir + "/files/" + file.sha512;
    e.exec = file.exec;
    entries.push_back(std::move(e));
  }
  for (const std::string& path : u.plan.dels) {
    PlanEntry e;
    e.kind = PLAN_DEL;
    e.path = path;
    entries.push_back(std::move(e));
  }
  plan_release_last(&entries);
  return entries;
}

// Under the work lock: a plan file of this run's own, locked before any
// other start can see it; null where it can't be made.
std::unique_ptr<UpdaterPlanFile> plan_file_make(const std::string& work) {
  auto file = std::make_unique<UpdaterPlanFile>();
  std::string path = work + PLAN_TEMPLATE;
  file->fd = ::mkostemps(path.data(), 4, O_CLOEXEC);
  if (file->fd < 0) return nullptr;
  if (::flock(file->fd, LOCK_SH) != 0) {
    ::unlink(path.c_str());
    return nullptr;
  }
  file->path = path;
  return file;
}

// Whether the plan's name still leads to the file whose lock is held: a
// plan made anew at that name (the work folder removed under the game)
// would be nobody's.
bool plan_file_named(const UpdaterPlanFile& file) { return file_named_by(file.path, file.fd); }

// A copy of the updater program of one hand-over's own: the program's name,
// a dot and six characters, as mkstemp makes them. The game holds it (a
// lock on the file) from its creation, then the updater program it starts
// until that one is done with it, so a copy that nobody holds is one whose
// game or updater program is gone.
std::string program_copy_path(const std::string& work, const std::string& program) {
  return work + "/" + fs::path(program).filename().string() + "." + name_random(PROGRAM_COPY_SUFFIX_BYTES);
}

// All of source into fd; errno says why not.
bool program_bytes_copy(int source, int fd) {
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(source, buffer, sizeof buffer);
    if (n == 0) return true;
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    for (ssize_t done = 0; done < n;) {
      const ssize_t wrote = ::write(fd, buffer + done, static_cast<size_t>(n - done));
      if (wrote < 0 && errno == EINTR) continue;
      if (wrote <= 0) {
        if (wrote == 0) errno = EIO;
        return false;
      }
      done += wrote;
    }
  }
}

// The copy's lock moves from the descriptor that wrote it to one that only
// reads, which the updater program inherits: no program can be started
// while anything has it open for writing. Under the work lock, so no start
// finds the copy unheld in between. Whole, so that the updater program can
// tell it holds the lock itself through that descriptor, and no other
// process does. -1 where the copy no longer has its name, or its lock can't
// be taken.
int program_copy_hold(const std::string& work, const std::string& copy, int writing) {
  const int lock = work_lock(work);
  int fd = ::open(copy.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  const bool same = fd >= 0 && file_same(fd, writing);
  ::close(writing);
  // A file system without these locks refuses them to every start too,
  // which then removes nothing: the copy goes on unheld, as it was made.
  if (fd >= 0 && (!same || (::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK))) {
    ::close(fd);
    fd = -1;
  }
  if (lock >= 0) ::close(lock);
  return fd;
}

// The program copied whole under a name of its own and started from there.
// *reason: the system's text where the copy couldn't be made; the copy goes
// again when it isn't started.
bool program_start_copy(const Updater& u, const std::vector<std::string>& args, std::string* reason,
                        std::string* err) {
  const std::string work = u.setup.work_dir;
  const int source = ::open(u.setup.updater_program.c_str(), O_RDONLY | O_CLOEXEC);
  if (source < 0) {
    *reason = std::strerror(errno);
    return false;
  }
  std::string copy;
  int writing = -1;
  for (int tries = 0; writing < 0 && tries < 100; ++tries) {
    copy = program_copy_path(work, u.setup.updater_program);
    writing = leftover_create_held(copy, 0700);
    if (writing < 0 && errno != EEXIST) break;
  }
  if (writing < 0) {
    *reason = std::strerror(errno);
    ::close(source);
    return false;
  }
  bool copied = program_bytes_copy(source, writing);
  const int copy_errno = errno;
  ::close(source);
  struct stat st {};
  if (copied && ::fstat(writing, &st) == 0) ::fchmod(writing, (st.st_mode & 07777) | 0700);
  const int held = copied ? program_copy_hold(work, copy, writing) : -1;
  if (!copied) ::close(writing);
  if (held < 0) {
    ::unlink(copy.c_str());
    *reason = copied ? "the copy of the updater program was taken away" : std::strerror(copy_errno);
    return false;
  }
  // The updater program holds the plan's lock, and its copy's, from its
  // first instruction on, while the game still does: no moment between them
  // without a holder. It finds them by the numbers on its line.
  std::vector<std::string> line = args;
  line.insert(line.end(), {"--plan-hold", std::to_string(u.plan_file->fd), "--copy", copy, "--copy-hold",
                           std::to_string(held)});
  ::fcntl(u.plan_file->fd, F_SETFD, 0);
  ::fcntl(held, F_SETFD, 0);
  const bool started = process_spawn(copy, line, err, {u.plan_file->fd, held});
  ::fcntl(u.plan_file->fd, F_SETFD, FD_CLOEXEC);
  if (!started) ::unlink(copy.c_str());
  ::close(held);
  return started;
}

// At a start, in one hold of the work lock (so a lock that isn't a regular
// file is named in the log once): what no process needs of the downloads,
// as above; the copies of the updater program that nobody holds (a game
// holds the work lock while its copy's lock changes hands); the result
// temporaries that nobody holds, whichever install's they are (a writer
// killed before its rename left them, and one of an install since removed
// is never written again, so that nothing else would clear them); every
// backup but those that stay, and all stay with keep_backups; and a backup
// that never took its name. What a stopped updater left at a backup's name
// without its mark stays, and the log says how to remove it. Where the
// work folder has no lock to take, or another copy keeps it past the
// setup's wait, nothing goes: a later start clears it.
void start_clear(const UpdaterSetup& setup, bool keep_backups) {
  bool busy = false;
  const int lock = work_lock(setup.work_dir, setup.lock_wait_ms, &busy);
  if (busy) lock_busy_log(setup.work_dir, "the start's clean-up is left for later");
  if (lock < 0) {
    // A user folder no update ran from (another player's, or update/
    // removed) has no updater at work; one putting its backup in the game's
    // folder from another user folder holds the install whole, which this
    // start holds shared. What stands there unmarked is said all the same.
    std::error_code ec;
    if (!busy && fs::symlink_status(setup.work_dir, ec).type() == fs::file_type::not_found) {
      backups_unmarked_log(setup.work_dir, setup.app_root);
      if (setup.install_hold >= 0) install_lock_renew(setup.install_hold, false);
    }
    return;
  }
  downloads_clear(setup.work_dir);
  for (const std::string& name : names_in(setup.work_dir)) {
    if (program_copy_named(name, setup.updater_program) || update_result_temporary_named(name)) {
      leftover_remove_if_unheld(setup.work_dir + "/" + name);
    }
  }
  if (!keep_backups) backups_remove(setup.work_dir, setup.app_root);
  backups_unnamed_remove(setup.work_dir, setup.app_root);
  backups_unmarked_log(setup.work_dir, setup.app_root);
  ::close(lock);
  // Where the hold's record lock is the process's own, looking into the
  // install's folder let go of it: another copy's Update sees this one again.
  if (setup.install_hold >= 0) install_lock_renew(setup.install_hold, false);
}

// A backup without its journal after a start is what a record that couldn't
// be read left (QM-UPD-08): nothing tells which files that update made, so
// they stay for good, and the backup (maybe the only copy of the old
// program) until the next download. Only the updater's own unfinished copies go, the
// ".part" beside a path of the release that stands now, whether the player
// has unpacked one over it or not: no release path is named so.
void parts_of_unreadable_remove(const UpdaterSetup& setup, const InstalledRelease& installed) {
  if (backups_spare(setup.work_dir, setup.app_root).empty()) return;
  std::error_code ec;
  for (const std::string& path : installed.paths) {
    const std::string part = setup.app_root + "/" + path + UPDATE_PART_SUFFIX;
    if (fs::is_regular_file(fs::symlink_status(part, ec))) fs::remove(part, ec);
  }
}

// What keeps this copy from holding the install's lock as it took it at
// its start: empty where it holds it still.
std::string install_lock_untaken_here(const UpdaterSetup& setup) {
  if (setup.install_hold < 0) return setup.install_unheld;
  return install_lock_untaken(setup.app_root, setup.install_hold);
}

// A click on Update answered without a download: the menu says why, and the
// update stays ready for another click.
void download_refuse(Updater& updater, const std::string& text, UpdateCause cause) {
  updater.message = text;
  updater.cause = cause;
  updater.error = true;
  platform_log("Updates: " + updater.message);
}

// One step of the tick for the running downloads; false when the tick ends.
bool tick_fetches(Updater& u) {
  for (size_t i = 0; i < u.fetches.size();) {
    Updater::Fetch& f = u.fetches[i];
    HttpResponse res;
    if (!http_poll(f.call, &res)) {
      ++i;
      continue;
    }
    const ReleaseFile& file = u.plan.puts[f.index];
    if (res.status == 200 && res.body.size() == file.size && sha512_hex_of(res.body) == file.sha512) {
      std::string err;
      if (!save_file(u.setup.work_dir, file.sha512, res.body, file.path, &err)) {
        updater_fail(u, UPDATER_FAILED, err, UPDATE_CAUSE_DOWNLOAD);
        return false;
      }
      u.bytes_done += file.size;
      u.files_done += 1;
      u.fetches.erase(u.fetches.begin() + static_cast<std::ptrdiff_t>(i));
      continue;
    }
    if (f.tries >= UPDATER_FILE_TRIES) {
      const std::string reason = res.status == 200 ? std::string("it isn't the release's file") : transport_reason(res);
      updater_fail(u, UPDATER_FAILED, "QM-UPD-02 " + file.path + " didn't download: " + reason, UPDATE_CAUSE_DOWNLOAD);
      return false;
    }
    f.tries += 1;
    f.call = http_start(file_request(u, file));
    ++i;
  }
  return true;
}

// The check's request, from any stage once a release was read; logged: a
// refused address goes to the log here (the start says it itself).
void check_start(Updater& updater, bool logged) {
  if (updater.installed.build == 0) return;
  if (!updater.held.empty()) {
    updater_hold(updater, updater.held, updater.held_cause);
    return;
  }
  if (!url_checked(updater, logged)) return;
  updater.stage = UPDATER_CHECKING;
  updater.fetches.clear();
  updater.list.reset();
  updater.check = http_start(get(updater, "latest.json", MANIFEST_MAX_BYTES, updater.setup.timeout_ms));
}

// What a start says of the journal it ended: its result's text and cause,
// and the log's line, which names the version that stands.
struct RollbackSaid {
  std::string text;
  UpdateCause cause = UPDATE_CAUSE_NONE;
  std::string line;
};

// False where end says nothing (no journal was ended).
bool rollback_said(const UpdaterSetup& setup, JournalEnd end, const std::string& err, RollbackSaid* out) {
  InstalledRelease standing;
  const bool named = (end == JOURNAL_KEPT_NEW || end == JOURNAL_KEPT_UNPACKED) &&
                     installed_read(text_of(setup.release_dir + "release.json"), &standing);
  if (end == JOURNAL_PUT_BACK) {
    out->text = UPDATE_INTERRUPTED_TEXT;
    out->cause = UPDATE_CAUSE_INTERRUPTED;
  } else if (end == JOURNAL_KEPT_NEW) {
    out->text = UPDATE_DONE_TEXT;
    out->cause = UPDATE_CAUSE_UPDATED;
    if (named) out->line = "Updated to " + standing.version;
  } else if (end == JOURNAL_KEPT_UNPACKED) {
    out->text =
        UPDATE_UNPACKED_TEXT + (named ? standing.version : std::string("one whose release.json can't be read"));
    out->cause = UPDATE_CAUSE_UNPACKED;
  } else if (end == JOURNAL_PUT_BACK_FAILED) {
    out->text = std::string(UPDATE_UNDO_FAILED_TEXT) + err + UPDATE_UNDO_FAILED_END;
    out->cause = UPDATE_CAUSE_UNDO_FAILED;
  } else if (end == JOURNAL_UNREADABLE) {
    out->text = UPDATE_JOURNAL_UNREADABLE_TEXT;
    out->cause = UPDATE_CAUSE_UNREADABLE;
  } else {
    return false;
  }
  return true;
}

// A start's way back, and the end of it it wrote as its claim.
struct RollbackSay {
  const UpdaterSetup* setup = nullptr;
  std::string err;
  JournalEnd written = JOURNAL_NONE;
};

// The claim of what the start says of the journal it ended (or ends: told
// before the journal goes), written whole.
void rollback_claim_write(void* data, JournalEnd end) {
  RollbackSay& say = *static_cast<RollbackSay*>(data);
  RollbackSaid said;
  if (!rollback_said(*say.setup, end, say.err, &said)) return;
  std::error_code ec;
  fs::create_directories(say.setup->work_dir, ec);
  update_result_claim_write(say.setup->work_dir, say.setup->app_root, update_result_text(said.text, said.cause));
  say.written = end;
}

}  // namespace

bool program_copy_named(const std::string& name, const std::string& program) {
  const std::string prefix = fs::path(program).filename().string() + ".";
  return name.size() == prefix.size() + PROGRAM_COPY_SUFFIX_BYTES && name.starts_with(prefix) &&
         name.find_first_not_of(UPDATE_NAME_LETTERS, prefix.size()) == std::string::npos;
}

UpdaterPlanFile::~UpdaterPlanFile() {
  if (fd >= 0) ::close(fd);
}

UpdaterHashes hash_installed(const std::string& root, const std::vector<ReleaseFile>& files) {
  UpdaterHashes hashes;
  for (const ReleaseFile& file : files) {
    std::string hex;
    if (file_sha512(root + "/" + file.path, file.size, &hex)) hashes.emplace(file.path, std::move(hex));
  }
  return hashes;
}

JournalEnd updater_rollback(const UpdaterSetup& setup, std::string* said, std::vector<std::string>* changed) {
  RollbackSay say;
  say.setup = &setup;
  const JournalSay before_gone{rollback_claim_write, &say};
  const JournalEnd end =
      journal_rollback(setup.app_root, setup.work_dir + "/backup", nullptr, &say.err, changed, &before_gone);
  RollbackSaid text;
  if (!rollback_said(setup, end, say.err, &text)) return end;
  // Where its journal stays (a way back that failed), nothing was said
  // before it went.
  if (say.written != end) rollback_claim_write(&say, end);
  if (said) *said = text.line.empty() ? text.text : text.line;
  return end;
}

UpdaterSetup updater_setup_at(const std::string& resources, const std::string& work_dir,
                              const std::string& updater_name) {
  fs::path folder(resources);
  if (folder.filename().empty()) folder = folder.parent_path();
  const auto text = [](const fs::path& path) {
    const std::string whole = path.string();
    return whole.substr(0, whole.find('\0'));
  };
  UpdaterSetup setup;
  setup.app_root = text(folder);
  setup.release_dir = resources.ends_with('/') ? resources : resources + "/";
  setup.work_dir = work_dir;
  setup.updater_program = text(folder / updater_name);
  setup.relaunch_app = text(folder / "quellmar");
  return setup;
}

void updater_begin(Updater& updater, const UpdaterSetup& setup) {
  updater = Updater{};
  updater.setup = setup;
  bool absent = false;
  const std::string release = setup.release_dir + "release.json";
  if (!installed_read(text_of(release, &absent), &updater.installed)) {
    updater.installed = InstalledRelease{};
    updater.stage = UPDATER_OFF;
    // Only a build from the repository has none; an install whose release
    // can't be read says so, as the game's line for the stage.
    if (!absent) updater.message = release + " doesn't hold a release";
    return;
  }
  std::string result;
  UpdateCause cause = UPDATE_CAUSE_NONE;
  update_result_split(update_result_take(setup.work_dir, setup.app_root), &result, &cause);
  if (!result.empty()) {
    // An older updater's result names no cause: its success by its code,
    // anything else as an update that didn't go in.
    if (cause == UPDATE_CAUSE_NONE) {
      cause = result.rfind("QM-UPD-03", 0) == 0 ? UPDATE_CAUSE_UPDATED : UPDATE_CAUSE_INSTALL;
    }
    updater.result_cause = cause;
    if (cause == UPDATE_CAUSE_UPDATED) {
      updater.result = "Updated to " + updater.installed.version;
      updater.result_error = false;
    } else if (cause == UPDATE_CAUSE_UNPACKED) {
      // Not the update's release: the one the player unpacked.
      updater.result = UPDATE_UNPACKED_TEXT + updater.installed.version;
      updater.result_error = false;
    } else {
      updater.result = result;
      updater.result_error = true;
    }
  }
  // Whatever the start shows: a plan no process holds is what a game killed
  // mid-download, or one whose download failed, left, and nothing else would
  // clear it or its downloads. A backup goes only once the update's result
  // was shown; after a record that couldn't be read, it is all that is left
  // of the old release, and it stays until the next download.
  start_clear(setup, result.empty() || cause == UPDATE_CAUSE_UNREADABLE);
  parts_of_unreadable_remove(setup, updater.installed);
  // A plan worked out over files that the way back has yet to change would
  // be laid over them; the start's try at it said why it failed.
  if (journal_stands(setup.app_root, backup_places(setup.work_dir, setup.app_root).shared)) {
    updater.held = updater.result_cause == UPDATE_CAUSE_UNDO_FAILED
                       ? updater.result
                       : std::string(UPDATE_UNDO_FAILED_TEXT) + "its record stands" + UPDATE_UNDO_FAILED_END;
    updater.held_cause = UPDATE_CAUSE_UNDO_FAILED;
  }
  // A refusal beside a result is logged here, after the start's clean-up
  // and before the game logs the result; alone, the game logs it.
  check_start(updater, !updater.result.empty());
}

void updater_hold(Updater& updater, const std::string& text, UpdateCause cause) {
  updater.held = text;
  updater.held_cause = cause;
  updater.check.reset();
  updater.list.reset();
  updater_fail(updater, UPDATER_FAILED, text, cause, false);
}

void updater_retry(Updater& updater) { check_start(updater, true); }

void updater_download(Updater& updater) {
  if (updater.stage != UPDATER_READY) return;
  // A lock that can't be taken is never one nobody holds: the updater
  // program couldn't wait for the copies that run, and would put the update
  // in under them.
  const std::string untaken = install_lock_untaken_here(updater.setup);
  if (!untaken.empty()) {
    download_refuse(updater, UPDATE_LOCK_UNTAKEN_TEXT + untaken, UPDATE_CAUSE_LOCK_UNTAKEN);
    return;
  }
  // The updater program would wait for it to quit, and give up after a
  // minute: the player hears of it here, before anything is downloaded.
  if (install_lock_busy(updater.setup.app_root, updater.setup.install_hold)) {
    download_refuse(updater, UPDATE_OTHER_COPY_TEXT, UPDATE_CAUSE_OTHER_COPY);
    return;
  }
  if (!install_writable(updater.setup.app_root)) {
    updater_fail(updater, UPDATER_FAILED,
         "QM-UPD-05 Quellmar can't change its own files here: install it again from the Quellmar web site",
         UPDATE_CAUSE_NOT_WRITABLE);
    return;
  }
  std::error_code ec;
  // The plan is held before anything is cleared: no other start clears what
  // this download saves from here on.
  const std::string work = updater.setup.work_dir;
  fs::create_directories(work, ec);
  bool busy = false;
  const int lock = work_lock(work, updater.setup.lock_wait_ms, &busy);
  if (busy) {
    // Without the lock its plan could be made while a start stopped midway
    // reads the plans, and the downloads it saves go when that one goes on.
    updater_fail(updater, UPDATER_FAILED,
                 std::string(UPDATE_WORK_BUSY_TEXT) + work + "/" + UPDATE_LOCK_NAME + UPDATE_WORK_BUSY_END,
                 UPDATE_CAUSE_WORK_BUSY);
    return;
  }
  if (updater.plan_file && !plan_file_named(*updater.plan_file)) updater.plan_file.reset();
  if (!updater.plan_file) updater.plan_file = plan_file_make(work);
  const bool planned = updater.plan_file && plan_write(updater.plan_file->fd, plan_entries(updater));
  if (planned && lock >= 0) {
    downloads_clear(work);
    backups_remove(updater.setup.work_dir, updater.setup.app_root);
    if (updater.setup.install_hold >= 0) install_lock_renew(updater.setup.install_hold, false);
  }
  // The updater program would refuse it, once everything was downloaded.
  const std::string taken = planned ? backups_taken(updater.setup.work_dir, updater.setup.app_root) : std::string();
  if (!taken.empty()) {
    ::unlink(updater.plan_file->path.c_str());
    updater.plan_file.reset();
    if (lock >= 0) ::close(lock);
    updater_fail(updater, UPDATER_FAILED, "QM-UPD-04 " + taken + UPDATE_BACKUP_TAKEN_END, UPDATE_CAUSE_BACKUP_TAKEN);
    return;
  }
  // A plan cut short would keep every download for as long as it is held.
  if (!planned && updater.plan_file) ::unlink(updater.plan_file->path.c_str());
  if (lock >= 0) ::close(lock);
  if (!planned) {
    updater.plan_file.reset();
    updater_fail(updater, UPDATER_FAILED, "QM-UPD-02 couldn't save the update's plan (is the disk full?)",
                 UPDATE_CAUSE_DOWNLOAD);
    return;
  }
  if (!files_folder_make(work)) {
    updater_fail(updater, UPDATER_FAILED, "QM-UPD-02 couldn't make " + work + "/files for the downloads",
                 UPDATE_CAUSE_DOWNLOAD);
    return;
  }
  updater.next = 0;
  updater.bytes_done = 0;
  updater.files_done = 0;
  updater.fetches.clear();
  updater.message.clear();
  updater.cause = UPDATE_CAUSE_NONE;
  // A new update under way: the last one's result has had its run.
  updater.result.clear();
  updater.result_cause = UPDATE_CAUSE_NONE;
  updater.result_error = false;
  updater.stage = UPDATER_DOWNLOADING;
  if (updater.plan.puts.empty()) {
    hand_over(updater);
  } else {
    start_fetch(updater);
  }
}

void updater_cancel(Updater& updater) {
  if (updater.stage != UPDATER_DOWNLOADING) return;
  updater.fetches.clear();
  updater.stage = UPDATER_READY;
}

void updater_tick(Updater& u) {
  if (u.stage == UPDATER_CHECKING && u.check) {
    HttpResponse res;
    if (http_poll(u.check, &res)) {
      if (res.status != 200) {
        updater_fail(u, UPDATER_CHECK_FAILED,
             "QM-UPD-01 " + (res.status == 0 ? res.error : "the update server answered HTTP " + std::to_string(res.status)),
             UPDATE_CAUSE_CHECK);
        return;
      }
      std::string err;
      if (!release_read(res.body, u.setup.release_key.data(), &u.release, &err)) {
        u.release = ReleaseInfo{};
        updater_fail(u, UPDATER_CHECK_FAILED, "QM-UPD-01 " + err, UPDATE_CAUSE_CHECK);
        return;
      }
      const auto it = u.release.platforms.find(u.installed.platform);
      if (it == u.release.platforms.end()) {
        updater_fail(u, UPDATER_CHECK_FAILED, "QM-UPD-01 the release has no " + u.installed.platform + " build yet",
                     UPDATE_CAUSE_CHECK);
        return;
      }
      if (u.release.build == u.installed.build) {
        u.stage = UPDATER_UP_TO_DATE;
        return;
      }
      u.list = http_start(get(u, it->second.files, FILE_LIST_MAX_BYTES, u.setup.timeout_ms));
    }
  }
  if (u.stage == UPDATER_CHECKING && u.list) {
    HttpResponse res;
    if (http_poll(u.list, &res)) {
      if (res.status != 200) {
        updater_fail(u, UPDATER_CHECK_FAILED, "QM-UPD-01 the file list: HTTP " + std::to_string(res.status),
                     UPDATE_CAUSE_CHECK);
        return;
      }
      std::string err;
      const ReleasePlatform& platform = u.release.platforms[u.installed.platform];
      bool reserved = false;
      if (!release_files_read(res.body, platform.files_sha512, &u.files, &err, &reserved)) {
        u.files.clear();
        updater_fail(u, UPDATER_CHECK_FAILED, "QM-UPD-01 " + err,
                     reserved ? UPDATE_CAUSE_LIST_RESERVED : UPDATE_CAUSE_CHECK);
        return;
      }
      u.stage = UPDATER_COMPARING;
      u.hashing = std::async(std::launch::async, hash_installed, u.setup.app_root, u.files);
    }
  }
  if (u.stage == UPDATER_COMPARING && u.hashing.valid() &&
      u.hashing.wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
    const UpdaterHashes hashes = u.hashing.get();
    u.plan = update_plan(u.files, u.installed, hashes);
    u.stage = UPDATER_READY;
  }
  if (u.stage == UPDATER_DOWNLOADING) {
    if (!tick_fetches(u)) return;
    start_fetch(u);
    if (u.fetches.empty() && u.next >= u.plan.puts.size()) hand_over(u);
  }
}

bool updater_blocks_play(const Updater& updater) {
  return updater.stage != UPDATER_OFF && updater.stage != UPDATER_UP_TO_DATE;
}

void hand_over(Updater& u) {
  const std::string work = u.setup.work_dir;
  if (!u.plan_file) {
    updater_fail(u, UPDATER_FAILED, "QM-UPD-04 the update couldn't be handed over: the plan wasn't written",
                 UPDATE_CAUSE_HAND_OVER);
    return;
  }
  std::vector<std::string> args = {"--root",     u.setup.app_root,
                                   "--plan",     u.plan_file->path,
                                   "--backup",   backup_places(u.setup.work_dir, u.setup.app_root).shared,
                                   "--wait",     std::to_string(process_id()),
                                   "--result",   updater_result_path(work, u.setup.app_root),
                                   "--relaunch", u.setup.relaunch_app};
  const std::string untaken = install_lock_untaken_here(u.setup);
  if (!untaken.empty()) {
    // The install's folder was moved away during the download.
    updater_fail(u, UPDATER_FAILED, UPDATE_LOCK_UNTAKEN_TEXT + untaken, UPDATE_CAUSE_LOCK_UNTAKEN);
    return;
  }
  for (const std::string& option : u.setup.relaunch_options) {
    args.push_back("--relaunch-option");
    args.push_back(option);
  }
  std::string reason;
  std::string err;
  if (!program_start_copy(u, args, &reason, &err)) {
    updater_fail(u, UPDATER_FAILED,
                 reason.empty() ? "QM-UPD-04 " + err : "QM-UPD-04 the update couldn't be handed over: " + reason,
                 UPDATE_CAUSE_HAND_OVER);
    return;
  }
  u.stage = UPDATER_HANDED_OVER;
}

}  // namespace qm
