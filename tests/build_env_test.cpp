// The shell functions of tools/build_env.sh, run by bash over a stand-in for
// cmake that prints what it was given: a build shares the machine as the
// caller's QM_JOBS says.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/config_files.h"
#include "tests/test_paths.h"
#include "tests/update_fixtures.h"

namespace qm::build_env_test {
namespace {

namespace fs = std::filesystem;

TEST(BuildEnv, QmBuildTakesQmJobsWhereNoParallelIsGiven) {
  // The folder is named by the process id so that concurrent runs of this test don't share it, and
  // removing it first clears anything left behind by an earlier run with the same id.
  const fs::path folder = fs::temp_directory_path() / ("qm_build_env_" + std::to_string(::getpid()));
  fs::remove_all(folder);
  fs::create_directories(folder);
  const fs::path cmake = folder / "cmake";
  ASSERT_TRUE(write_text_file(cmake.string(), "#!/bin/sh\necho \"$@\"\n", nullptr));
  ASSERT_EQ(::chmod(cmake.c_str(), 0755), 0);
  struct Case {
    const char* jobs;
    std::vector<std::string> args;
    const char* given;  // what cmake is given
  };
  // Where the caller gives -j, -jN or --parallel, QM_JOBS adds nothing; a -j after "--" counts
  // too. Otherwise "--parallel QM_JOBS" goes right after the build folder.
  const Case cases[] = {
      {"2", {"build", "--target", "qm_tests"}, "--build build --parallel 2 --target qm_tests"},
      {"5", {"build"}, "--build build --parallel 5"},
      {"2", {"build", "-j", "3", "--target", "qm_tests"}, "--build build -j 3 --target qm_tests"},
      {"2", {"build", "-j3"}, "--build build -j3"},
      {"2", {"build", "--parallel", "4"}, "--build build --parallel 4"},
      {"2", {"build", "--target", "x", "--", "-j5"}, "--build build --target x -- -j5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.given);
    std::vector<std::string> args = {"-c",
                                     ". '" + test_source_dir() + "/tools/build_env.sh' && PATH='" + folder.string() +
                                         "':$PATH && qm_build \"$@\"",
                                     "bash"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    test::ChildFaults env;
    // QM_JOBS is set only in the child's environment.
    env.env.push_back({"QM_JOBS", c.jobs});
    std::string out;
    const int status = test::run_program("/bin/bash", args, env, &out);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    // Echo ends its line with a newline.
    EXPECT_EQ(out, std::string(c.given) + "\n");
  }
  fs::remove_all(folder);
}

}  // namespace
}  // namespace qm::build_env_test
