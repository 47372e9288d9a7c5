// Shared by the update tests: running a program in a child with faults laid
// on it (a file-size limit, SIGXFSZ ignored or not), a process id that is
// surely gone, a snapshot of a folder tree to compare byte for byte, and a
// release's download archive made as a publisher makes it.
#pragma once

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace qm::test {

struct ChildFaults {
  uint64_t file_size_limit = 0;  // 0: none
  bool ignore_sigxfsz = false;
  std::vector<std::pair<std::string, std::string>> env;
};

// Runs program to its end and returns the wait status (-1 when fork failed).
// Only async-signal-safe calls run between fork and exec.
inline int run_program(const std::string& program, const std::vector<std::string>& args, const ChildFaults& faults = {},
                       std::string* out = nullptr) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<std::string> env_text;
  for (char** e = environ; *e; ++e) env_text.push_back(*e);
  for (const auto& [k, v] : faults.env) env_text.push_back(k + "=" + v);
  std::vector<char*> envp;
  for (std::string& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);
  int pipe_fds[2] = {-1, -1};
  if (out && ::pipe(pipe_fds) != 0) return -1;
  const pid_t pid = ::fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    if (out) {
      ::dup2(pipe_fds[1], 1);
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
    char buffer[4096];
    ssize_t n = 0;
    while ((n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0) out->append(buffer, static_cast<size_t>(n));
    ::close(pipe_fds[0]);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
  }
  return status;
}

// The id of a child that has ended and been reaped.
inline uint64_t gone_pid() {
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(0);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return static_cast<uint64_t>(pid);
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
    std::stringstream bytes;
    bytes << in.rdbuf();
    tree[rel] = std::to_string(st.st_mode & 07777) + ":" + bytes.str();
  }
  return tree;
}

// folder as its download: "tar -czf archive -C PARENT NAME", as the README
// has a publisher make it, with tar's options before. True when tar ended
// well.
inline bool archive_make(const std::filesystem::path& folder, const std::filesystem::path& archive,
                         std::vector<std::string> options = {}) {
  const std::string tar = ::access("/usr/bin/tar", X_OK) == 0 ? "/usr/bin/tar" : "/bin/tar";
  for (const std::string& a : {std::string("-czf"), archive.string(), std::string("-C"),
                               folder.parent_path().string(), folder.filename().string()}) {
    options.push_back(a);
  }
  const int status = run_program(tar, options);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

inline void put_file(const std::filesystem::path& path, const std::string& bytes, bool exec = false) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
  ::chmod(path.c_str(), exec ? 0755 : 0644);
}

}  // namespace qm::test
