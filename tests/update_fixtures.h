// Shared by the update tests: running a program in a child with faults laid
// on it (a file-size limit, SIGXFSZ ignored or not), a process id that is
// surely gone, a snapshot of a folder tree to compare byte for byte, and a
// release's download archive made as a publisher makes it.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/platform.h"
#include "online/apply_update.h"
#include "online/update_plan.h"
#include "online/updater.h"
#include "tests/release_fixtures.h"

namespace qm::test {

// A plan saved at path as the game saves its own, through the file it opened.
inline bool plan_save(const std::string& path, const std::vector<PlanEntry>& entries) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  const bool written = plan_write(fd, entries);
  return ::close(fd) == 0 && written;
}

struct ChildFaults {
  uint64_t file_size_limit = 0;  // 0: none
  bool ignore_sigxfsz = false;
  std::vector<std::pair<std::string, std::string>> env;
  // Where the output is read: the standard error goes into it too.
  bool errors_to_output = false;
};

// A child whose renames asked for a flag (no replacing) fail with err, as
// on a file system, kernel or sandbox without them: the tests' preload
// library beside the programs does it.
inline ChildFaults child_without_flagged_renames(int err) {
  ChildFaults faults;
  faults.env.push_back({"LD_PRELOAD", resource_dir() + "libqm_no_flagged_rename.so"});
  faults.env.push_back({"QM_TEST_RENAME_FLAGS_ERRNO", std::to_string(err)});
  return faults;
}

// The two kinds of file system a killed updater is tried on: one whose
// renames take flags, and one where none does (the flag refused as a
// kind, EINVAL).
struct RenameFlags {
  const char* name;
  bool refused;
};
inline constexpr RenameFlags RENAME_FLAGS_BOTH[] = {{"renames take flags", false}, {"no rename takes flags", true}};

inline ChildFaults child_with(const RenameFlags& flags) {
  return flags.refused ? child_without_flagged_renames(EINVAL) : ChildFaults{};
}

// Starts program and returns its process id (-1 when it couldn't be
// started); with out, *out_fd is the read end of its standard output. Only
// async-signal-safe calls run between fork and exec.
inline pid_t program_start(const std::string& program, const std::vector<std::string>& args,
                           const ChildFaults& faults = {}, int* out_fd = nullptr) {
  const bool out = out_fd != nullptr;
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<std::string> env_text;
  // A variable of faults.env replaces the one this process has.
  for (char** e = environ; *e; ++e) {
    const std::string_view entry(*e);
    bool replaced = false;
    for (const auto& [k, v] : faults.env) {
      replaced = replaced || (entry.starts_with(k) && entry.size() > k.size() && entry[k.size()] == '=');
    }
    if (!replaced) env_text.push_back(*e);
  }
  for (const auto& [k, v] : faults.env) env_text.push_back(k + "=" + v);
  std::vector<char*> envp;
  for (std::string& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);
  int pipe_fds[2] = {-1, -1};
  if (out && ::pipe(pipe_fds) != 0) return -1;
  pid_t pid = -1;
  if (faults.file_size_limit == 0) {
    // Without a limit to lay on the child, a spawn: a fork copies this large
    // process's page tables and costs more than most of the runs.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (out) {
      posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
      if (faults.errors_to_output) posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 2);
      posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
      posix_spawn_file_actions_addclose(&actions, pipe_fds[1]);
    }
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGXFSZ);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
    if (::posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), envp.data()) != 0) pid = -1;
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
  } else {
    pid = ::fork();
  }
  if (pid < 0) {
    if (out) {
      ::close(pipe_fds[0]);
      ::close(pipe_fds[1]);
    }
    return -1;
  }
  if (pid == 0) {
    if (out) {
      ::dup2(pipe_fds[1], 1);
      if (faults.errors_to_output) ::dup2(pipe_fds[1], 2);
      ::close(pipe_fds[0]);
      ::close(pipe_fds[1]);
    }
    if (faults.file_size_limit) {
      struct rlimit lim {};
      lim.rlim_cur = faults.file_size_limit;
      lim.rlim_max = faults.file_size_limit;
      ::setrlimit(RLIMIT_FSIZE, &lim);
    }
    ::signal(SIGXFSZ, faults.ignore_sigxfsz ? SIG_IGN : SIG_DFL);
    ::execve(program.c_str(), argv.data(), envp.data());
    ::_exit(127);
  }
  if (out) {
    ::close(pipe_fds[1]);
    *out_fd = pipe_fds[0];
  }
  return pid;
}

// The wait status of a started program once it has ended.
inline int program_wait(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
  }
  return status;
}

// Milliseconds from now until deadline, 0 once it has passed.
inline int ms_until(std::chrono::steady_clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// The wait status of a started program, or -1 where it still ran at
// deadline (then it is killed): for a run that a fault makes wait for good.
// Woken as it ends, through a descriptor of the process where the system
// has one: a poll of its state every few milliseconds added a few to each
// of the many runs.
inline int program_wait_until(pid_t pid, std::chrono::steady_clock::time_point deadline) {
#ifdef SYS_pidfd_open
  const int process = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
  const int process = -1;
#endif
  int status = 0;
  for (;;) {
    if (::waitpid(pid, &status, WNOHANG) == pid) {
      if (process >= 0) ::close(process);
      return status;
    }
    const int left = ms_until(deadline);
    if (left == 0) break;
    if (process >= 0) {
      pollfd p{process, POLLIN, 0};
      ::poll(&p, 1, left);
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(std::min(left, 10)));
    }
  }
  if (process >= 0) ::close(process);
  ::kill(pid, SIGKILL);
  program_wait(pid);
  return -1;
}

inline int program_wait_within(pid_t pid, int seconds) {
  return program_wait_until(pid, std::chrono::steady_clock::now() + std::chrono::seconds(seconds));
}

// Runs program to its end and returns the wait status (-1 when it couldn't
// be started).
inline int run_program(const std::string& program, const std::vector<std::string>& args, const ChildFaults& faults = {},
                       std::string* out = nullptr) {
  int out_fd = -1;
  const pid_t pid = program_start(program, args, faults, out ? &out_fd : nullptr);
  if (pid < 0) return -1;
  if (out) {
    char buffer[4096];
    ssize_t n = 0;
    while ((n = ::read(out_fd, buffer, sizeof buffer)) > 0) out->append(buffer, static_cast<size_t>(n));
    ::close(out_fd);
  }
  return program_wait(pid);
}

// run_program bounded: -1 where the program still ran, or its output was
// still open, after `seconds` (then it is killed). In place of a run under
// timeout(1), whose start each run paid for.
inline int run_program_within(const std::string& program, const std::vector<std::string>& args, int seconds,
                              const ChildFaults& faults = {}, std::string* out = nullptr) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  int out_fd = -1;
  const pid_t pid = program_start(program, args, faults, out ? &out_fd : nullptr);
  if (pid < 0) return -1;
  if (out) {
    char buffer[4096];
    for (;;) {
      pollfd p{out_fd, POLLIN, 0};
      if (::poll(&p, 1, ms_until(deadline)) <= 0) break;
      const ssize_t n = ::read(out_fd, buffer, sizeof buffer);
      if (n <= 0) break;
      out->append(buffer, static_cast<size_t>(n));
    }
    ::close(out_fd);
  }
  return program_wait_until(pid, deadline);
}

// The id of a child that has ended and been reaped. Spawned, as a fork of
// this large process costs more than the run of a small program.
inline uint64_t gone_pid() {
  const pid_t pid = program_start("/bin/true", {});
  if (pid > 0) program_wait(pid);
  return static_cast<uint64_t>(pid);
}

// The updater program's line as the game writes it for the install at
// root, its plan and work folder, with a game that is gone already and
// relaunch started once done; more flags may follow.
inline std::vector<std::string> updater_line(const std::string& root, const std::string& work,
                                             const std::string& plan, const std::string& relaunch = "/bin/true") {
  return {"--root",   root,
          "--plan",   plan,
          "--backup", work + "/backup",
          "--wait",   std::to_string(gone_pid()),
          "--result", updater_result_path(work, root),
          "--relaunch", relaunch};
}

// Everything fd gives until its end, which it closes.
inline std::string fd_read_all(int fd) {
  std::string out;
  char buffer[4096];
  for (ssize_t n = 0; (n = ::read(fd, buffer, sizeof buffer)) > 0;) out.append(buffer, static_cast<size_t>(n));
  ::close(fd);
  return out;
}

// path under root -> "d" for a folder, else the mode bits and the bytes.
inline std::map<std::string, std::string> tree_of(const std::filesystem::path& root) {
  namespace fs = std::filesystem;
  std::map<std::string, std::string> tree;
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(root)) {
    const std::string rel = fs::relative(e.path(), root).string();
    struct stat st {};
    ::lstat(e.path().c_str(), &st);
    if (S_ISDIR(st.st_mode)) {
      tree[rel] = "d";
      continue;
    }
    std::ifstream in(e.path(), std::ios::binary);
    std::string bytes;
    if (S_ISREG(st.st_mode)) {
      // Read at its size: a stream grown piece by piece paid for each page
      // of a large file more than once under the address sanitizer.
      bytes.resize(static_cast<size_t>(st.st_size));
      in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
      bytes.resize(static_cast<size_t>(in.gcount()));
    } else {
      std::stringstream read;
      read << in.rdbuf();
      bytes = read.str();
    }
    tree[rel] = std::to_string(st.st_mode & 07777) + ":" + bytes;
  }
  return tree;
}

inline void put_file(const std::filesystem::path& path, const std::string& bytes, bool exec = false) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
  ::chmod(path.c_str(), exec ? 0755 : 0644);
}

// The updater journal's line for a put that leaves bytes at path,
// executable or not, as the updater program writes it before its first
// change of the install.
inline std::string journal_new_line_hashed(const std::string& path, uint64_t size, const std::string& hex, bool exec) {
  return "new\t" + path + "\t" + std::to_string(size) + "\t" + hex + "\t" + (exec ? "1" : "0") + "\n";
}
inline std::string journal_new_line(const std::string& path, const std::string& bytes, bool exec = false) {
  return journal_new_line_hashed(path, bytes.size(), sha512_hex_of(bytes), exec);
}

// The mark an update writes in each backup folder it makes, put in the
// folder at backup (made where it isn't), as an update's own would hold it.
inline void backup_mark(const std::filesystem::path& backup) {
  std::filesystem::create_directories(backup);
  std::ofstream(backup / UPDATE_BACKUP_MARK_NAME, std::ios::binary) << UPDATE_BACKUP_MARK_TEXT;
}

// journal_new_line for the bytes of the file at file, hashed a piece at a
// time: the game's program is tens of megabytes, which a read into one
// string pays for in every page.
inline std::string journal_new_line_of(const std::string& path, const std::filesystem::path& file, bool exec = false) {
  std::error_code ec;
  const uint64_t size = std::filesystem::file_size(file, ec);
  std::string hex;
  if (ec || !file_sha512(file.string(), size, &hex)) return std::string();
  return journal_new_line_hashed(path, size, hex, exec);
}

// A copy elsewhere of what a run left: its journal, where it names its
// install, named for the install at root, as a run there would have left it.
inline void journal_owner_set(const std::filesystem::path& backup, const std::filesystem::path& root) {
  const std::filesystem::path journal = backup / "journal.txt";
  std::ifstream in(journal, std::ios::binary);
  if (!in) return;
  std::stringstream text;
  text << in.rdbuf();
  in.close();
  std::string body = text.str();
  if (body.rfind("install\t", 0) != 0 || body.find('\n') == std::string::npos) return;
  body.erase(0, body.find('\n') + 1);
  std::ofstream(journal, std::ios::binary | std::ios::trunc) << journal_owner_text(root.string()) << body;
}

// tree (as tree_of gives it) made as files and folders under root.
inline void tree_put(const std::filesystem::path& root, const std::map<std::string, std::string>& tree) {
  std::filesystem::create_directories(root);
  for (const auto& [path, entry] : tree) {
    if (entry == "d") {
      std::filesystem::create_directories(root / path);
    } else {
      put_file(root / path, entry.substr(entry.find(':') + 1), entry.rfind("493:", 0) == 0);
    }
  }
}

// tree packed by tar as a release's archive is, and unpacked by tar over
// each of folders (relative to base), as a player unpacks the download over
// the game's folder: each file of the release made anew, nothing else
// removed. The archive holds the tree once per folder, so a table of
// folders costs two starts of tar. True when tar ended well both times.
inline bool tree_unpack(const std::map<std::string, std::string>& tree, const std::filesystem::path& base,
                        const std::vector<std::string>& folders) {
  namespace fs = std::filesystem;
  const fs::path stage = base.string() + ".unpack";
  const fs::path archive = base.string() + ".unpack.tar";
  fs::remove_all(stage);
  for (const std::string& folder : folders) tree_put(stage / folder, tree);
  const std::string tar = ::access("/usr/bin/tar", X_OK) == 0 ? "/usr/bin/tar" : "/bin/tar";
  const int packed = run_program(tar, {"-cf", archive.string(), "-C", stage.string(), "."});
  const int unpacked = run_program(tar, {"-xf", archive.string(), "-C", base.string()});
  fs::remove_all(stage);
  fs::remove(archive);
  return WIFEXITED(packed) && WEXITSTATUS(packed) == 0 && WIFEXITED(unpacked) && WEXITSTATUS(unpacked) == 0;
}

}  // namespace qm::test