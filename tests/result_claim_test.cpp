// What became of an update is said by one start alone, whatever became of
// the start that claimed it first: real starts (the tests' driver, which
// starts as the game does up to its menu) over one install, one of them
// stopped after its put-back claimed the result.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "core/platform.h"
#include "online/apply_update.h"
#include "online/updater.h"
#include "tests/update_fixtures.h"
#include "tests/updater_folder.h"

namespace qm::result_claim_test {
namespace {

using namespace test::updater_folder;
using test::put_file;
using ResultClaims = UpdaterFolder;

constexpr const char* SAID = "result: Updated to 1.1\n";

// Whether some process holds a lock on the file at path: the claim's
// holder, as the kernel keeps it.
bool held_by_another(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct flock probe {};
  probe.l_type = F_WRLCK;
  probe.l_whence = SEEK_SET;
  const bool held = ::fcntl(fd, F_OFD_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
  ::close(fd);
  return held;
}

// The names of the work folder's results, claimed or not.
std::vector<std::string> results_in(const fs::path& work) {
  std::vector<std::string> found;
  for (const fs::directory_entry& e : fs::directory_iterator(work)) {
    const std::string name = e.path().filename().string();
    if (name.starts_with("result.")) found.push_back(name);
  }
  return found;
}

// A start that claimed the result (its put-back's) and stays before its
// menu, until its fifo is closed; killed, or in a pid namespace of its own
// (a sandboxed launcher), or both. A start after it, with record locks or
// on a file system without them, says the result as long as nobody holds
// its claim: a claim whose claimant was killed, or that names by its id a
// process that lives (one the claimant's id now belongs to, here the first
// process), is said by the next start; one its claimant holds is left to it,
// and said by it once it goes on. Where no lock can be seen, the next start
// takes any claim over, and its claimant, which would say it later, says
// nothing: said once either way, by exactly one of them.
TEST_F(ResultClaims, AResultIsSaidOnceByOneStartWhateverBecameOfItsClaimant) {
  enum Claimant { KILLED, KILLED_IN_SANDBOX, NAMED_BY_A_LIVE_PROCESS, HOLDS_IT };
  struct Case {
    const char* name;
    Claimant claimant;
    bool no_locks;  // for the start after it
  };
  const Case cases[] = {
      {"a claimant killed before its menu", KILLED, false},
      {"a sandboxed claimant killed before its menu", KILLED_IN_SANDBOX, false},
      {"a claim named by a live process's id", NAMED_BY_A_LIVE_PROCESS, false},
      {"a claimant that holds it", HOLDS_IT, false},
      {"a sandboxed claimant killed, no record locks", KILLED_IN_SANDBOX, true},
      {"a claim named by a live process's id, no record locks", NAMED_BY_A_LIVE_PROCESS, true},
      {"a claimant that holds it, no record locks", HOLDS_IT, true},
  };
  const std::string driver = resource_dir() + "qm_update_driver";
  test::ChildFaults no_locks;
  no_locks.env.push_back({"LD_PRELOAD", resource_dir() + "libqm_no_locks.so"});
  // Root may make a pid namespace as it is; anyone else, with a user
  // namespace around it.
  std::vector<std::string> sandbox = {"--pid", "--fork", "--kill-child"};
  if (::geteuid() != 0) sandbox.insert(sandbox.begin(), {"--user", "--map-root-user"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(work);
    fs::remove_all(install);
    fs::copy(v2, install, fs::copy_options::recursive);
    fs::create_directories(work);
    const fs::path fifo = base / "claimant.fifo";
    fs::remove(fifo);
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    int claimant_out = -1;
    ProcessesEnded claimant;
    int hold = -1;
    if (c.claimant == NAMED_BY_A_LIVE_PROCESS) {
      // As a claimant whose id another process took once it was killed.
      const std::string result = updater_result_path(work.string(), install.string());
      ASSERT_TRUE(update_result_write(result + ".1.claimed", install.string(),
                                      update_result_text(UPDATE_DONE_TEXT, UPDATE_CAUSE_UPDATED)));
    } else {
      // An updater killed once the release was whole: the claimant's
      // put-back keeps the new release and claims its result.
      put_file(work / "backup/journal.txt", journal_owner_text(install.string()) +
                                                test::journal_new_line("release.json", file_text(v2 / "release.json")) +
                                                "begin\n");
      std::vector<std::string> args = {"--begin", install.string(), work.string(), fifo.string()};
      std::string program = driver;
      if (c.claimant == KILLED_IN_SANDBOX) {
        args.insert(args.begin(), driver);
        args.insert(args.begin(), sandbox.begin(), sandbox.end());
        program = "/usr/bin/unshare";
      }
      claimant.child = test::program_start(program, args, {}, &claimant_out);
      ASSERT_GT(claimant.child, 0);
      hold = fifo_writer_when_read(fifo);
      ASSERT_GE(hold, 0) << "the claimant never went on past its start";
      ASSERT_EQ(results_in(work).size(), 1u);
      ASSERT_TRUE(results_in(work)[0].ends_with(".claimed")) << results_in(work)[0];
      if (c.claimant != HOLDS_IT) {
        ::kill(claimant.child, SIGKILL);
        test::program_wait(claimant.child);
        claimant.child = -1;
        ::close(hold);
        hold = -1;
        // Until the kernel has let the dead claimant's hold go (the
        // sandbox's first process ends the rest as it goes).
        const fs::path claim = work / results_in(work)[0];
        for (const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
             held_by_another(claim) && std::chrono::steady_clock::now() < until;) {
          std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        ASSERT_FALSE(held_by_another(claim));
      }
    }
    std::string next;
    const int status = test::run_program_within(driver, {"--begin", install.string(), work.string()}, 60,
                                                 c.no_locks ? no_locks : test::ChildFaults{}, &next);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << next;
    std::string first;
    if (hold >= 0) {
      // The claimant goes on to its menu.
      ::close(hold);
      char buffer[4096];
      for (ssize_t n = 0; (n = ::read(claimant_out, buffer, sizeof buffer)) > 0;) {
        first.append(buffer, static_cast<size_t>(n));
      }
      EXPECT_EQ(test::program_wait_within(claimant.child, 60), 0);
      claimant.child = -1;
    }
    if (claimant_out >= 0) ::close(claimant_out);
    const bool said_next = c.claimant != HOLDS_IT || c.no_locks;
    EXPECT_EQ(next, said_next ? SAID : "result: \n");
    if (c.claimant == HOLDS_IT) {
      EXPECT_EQ(first, said_next ? "result: \n" : SAID);
    }
    EXPECT_TRUE(results_in(work).empty()) << results_in(work)[0];
  }
}

}  // namespace
}  // namespace qm::result_claim_test
