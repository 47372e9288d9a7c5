// The headless console: runs console text without a window. Each argument is
// one console line, run first; then every line of standard input. New console
// log lines go to standard output as they appear.
//
// exec reads from the resource folder's "config/": the folder named by the
// QM_RESOURCE_DIR environment variable, else "../../data/" from the
// executable's folder (build/bin/ -> the source tree's data/).
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <string_view>
#include <system_error>

#include "core/client_cvars.h"
#include "core/command.h"

namespace {

std::string resource_dir_for(const char* argv0) {
  std::string dir;
  if (const char* env = std::getenv("QM_RESOURCE_DIR"); env && *env) {
    dir = env;
  } else {
    std::error_code ec;
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) exe = std::filesystem::absolute(argv0, ec);
    dir = (exe.parent_path() / ".." / ".." / "data").string();
  }
  if (dir.empty() || dir.back() != '/') dir += '/';
  return dir;
}

// Reads a config file from the resource folder. Names holding ".." are
// refused so nothing outside the folder can be named.
bool read_resource_config(const std::string& resource_dir, std::string_view name, std::string* text) {
  if (name.find("..") != std::string_view::npos) return false;
  const std::filesystem::path path = resource_dir + "config/" + std::string(name);
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return false;
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return false;
  *text = std::move(data);
  return true;
}

// Prints the lines the last command added and empties the log, so a command
// that prints more than the log keeps shows only its last lines, as the
// game's console would.
void drain_log(qm::CommandSystem& cs) {
  for (const std::string& line : cs.log) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
  }
  cs.log.clear();
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  qm::CommandSystem cs;
  qm::command_system_init(cs);
  qm::register_client_cvars(cs);
  const std::string resource_dir = resource_dir_for(argc > 0 ? argv[0] : "");
  cs.exec_loader = [&resource_dir](std::string_view name, std::string* text) {
    return read_resource_config(resource_dir, name, text);
  };

  for (int i = 1; i < argc; ++i) {
    qm::command_execute(cs, argv[i]);
    drain_log(cs);
  }
  std::string line;
  while (std::getline(std::cin, line)) {
    qm::command_execute(cs, line);
    drain_log(cs);
  }
  return 0;
}
