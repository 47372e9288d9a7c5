// The test binaries' main. CTest runs one process per test file
// (`--test_file=NAME`, see tests/CMakeLists.txt), so a sanitizer build pays
// its start-up once per file rather than once per case; GoogleTest still
// names every failing case in the output.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#ifdef QM_TEST_X11
#include <X11/Xlib.h>
#endif

namespace {

constexpr std::string_view FILE_FLAG = "--test_file=";

std::string_view path_base(std::string_view path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// Every registered case whose TEST macro sits in the file named `file`, as a
// GoogleTest filter of full names; empty when the file holds no case.
std::string file_filter(std::string_view file) {
  std::string filter;
  const testing::UnitTest& tests = *testing::UnitTest::GetInstance();
  for (int s = 0; s < tests.total_test_suite_count(); ++s) {
    const testing::TestSuite& suite = *tests.GetTestSuite(s);
    for (int t = 0; t < suite.total_test_count(); ++t) {
      const testing::TestInfo& info = *suite.GetTestInfo(t);
      if (path_base(info.file()) != file) continue;
      if (!filter.empty()) filter += ':';
      filter += suite.name();
      filter += '.';
      filter += info.name();
    }
  }
  return filter;
}

#ifdef QM_TEST_X11
// The test files' processes share one X server, and Xlib's own handler ends
// the process on any error: a request that names a window another client (or
// the window system's own clean-up) has just destroyed took a whole file's
// cases down with "BadWindow". The error is told and the case goes on; a case
// that depends on the request still fails on its own checks.
int x_error_told(Display* display, XErrorEvent* error) {
  char text[160] = "";
  XGetErrorText(display, error->error_code, text, sizeof text);
  std::fprintf(stderr, "X error left to the case: %s (request %d)\n", text, static_cast<int>(error->request_code));
  return 0;
}
#endif

// Appends "FILE: Suite.Name: reason" for every case that skipped itself to
// the file QM_TEST_SKIP_LOG names (the check lists them in its summary, since
// CTest shows nothing of a file that passed). One write per line, so the
// test files' processes can share the file.
void skips_append(const char* path) {
  const testing::UnitTest& tests = *testing::UnitTest::GetInstance();
  std::string lines;
  for (int s = 0; s < tests.total_test_suite_count(); ++s) {
    const testing::TestSuite& suite = *tests.GetTestSuite(s);
    for (int t = 0; t < suite.total_test_count(); ++t) {
      const testing::TestInfo& info = *suite.GetTestInfo(t);
      if (!info.should_run() || !info.result()->Skipped()) continue;
      std::string reason;
      for (int p = 0; p < info.result()->total_part_count(); ++p) {
        const testing::TestPartResult& part = info.result()->GetTestPartResult(p);
        if (part.skipped()) reason = part.message();
      }
      for (char& c : reason) {
        if (c == '\n') c = ' ';
      }
      std::string line = std::string(path_base(info.file())) + ": " + suite.name() + "." + info.name() + ": " +
                         (reason.empty() ? "(no reason given)" : reason) + "\n";
      lines += line;
    }
  }
  if (lines.empty()) return;
  std::FILE* file = std::fopen(path, "a");
  if (file == nullptr) {
    std::fprintf(stderr, "could not open %s to list the skipped cases\n", path);
    return;
  }
  std::setvbuf(file, nullptr, _IONBF, 0);
  size_t at = 0;
  while (at < lines.size()) {
    const size_t end = lines.find('\n', at) + 1;
    std::fwrite(lines.data() + at, 1, end - at, file);
    at = end;
  }
  std::fclose(file);
}

// The game works its user folder out once per process, so every case in a
// process shares one: the folder CTest names for the file, or else one of
// this process's own (removed at the end), never the player's. Returns the
// folder made here, or an empty path.
std::filesystem::path user_dir_name() {
  if (std::getenv("QM_USER_DIR") != nullptr) return {};
  std::error_code ec;
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path(ec) / ("qm_tests_user_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir, ec);
  setenv("QM_USER_DIR", dir.c_str(), 1);
  return dir;
}

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
#ifdef QM_TEST_X11
  XSetErrorHandler(x_error_told);
#endif
  std::string_view file;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg.substr(0, FILE_FLAG.size()) == FILE_FLAG) {
      file = arg.substr(FILE_FLAG.size());
      continue;
    }
    std::fprintf(stderr, "unknown argument %s (GoogleTest's flags and --test_file=NAME_test.cpp)\n", argv[i]);
    return 2;
  }
  if (!file.empty()) {
    if (std::strcmp(GTEST_FLAG_GET(filter).c_str(), "*") != 0) {
      std::fprintf(stderr, "--test_file and --gtest_filter do not combine; give one of them\n");
      return 2;
    }
    const std::string filter = file_filter(file);
    if (filter.empty()) {
      // A renamed or emptied file must not pass silently as zero cases.
      std::fprintf(stderr, "no test case is defined in %.*s\n", static_cast<int>(file.size()), file.data());
      return 1;
    }
    GTEST_FLAG_SET(filter, filter);
  }
  const std::filesystem::path own_user_dir = user_dir_name();
  const int status = RUN_ALL_TESTS();
  if (!own_user_dir.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(own_user_dir, ec);
  }
  if (const char* skip_log = std::getenv("QM_TEST_SKIP_LOG")) skips_append(skip_log);
  return status;
}
