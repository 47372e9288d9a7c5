// What became of an update is said by one start alone, whatever became of
// the start that claimed it first: real starts (the tests' driver, which
// starts as the game does up to its menu) over one install, one of them
// stopped after its put-back claimed the result; and said at all, whatever
// became of the updater program that put it in, unless the file at its
// name is no result.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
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

// The install as release v2 left it, with an empty work folder.
void afresh(const fs::path& v2, const fs::path& install, const fs::path& work) {
  fs::remove_all(work);
  fs::remove_all(install);
  fs::copy(v2, install, fs::copy_options::recursive);
  fs::create_directories(work);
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
// on a file system without them, and in a pid namespace of its own too
// (where it has the very id of the sandboxed claimant, whose claim's name
// is its own), says the result as long as nobody holds its claim: a claim
// whose claimant was killed, or that names by its id a process that lives
// (one the claimant's id now belongs to, here the first process), is said
// by the next start; one its claimant holds is left to it, and said by it
// once it goes on. Where no lock can be seen, the next start takes any
// claim over, and its claimant, which would say it later, says nothing:
// said once either way, by exactly one of them. Once said, nothing of the
// update stands, and the next start begins the log anew.
TEST_F(ResultClaims, AResultIsSaidOnceByOneStartWhateverBecameOfItsClaimant) {
  enum Claimant { KILLED, KILLED_IN_SANDBOX, NAMED_BY_A_LIVE_PROCESS, HOLDS_IT, HOLDS_IT_IN_SANDBOX };
  struct Case {
    const char* name;
    Claimant claimant;
    bool no_locks;  // for the start after it
    bool next_sandboxed = false;  // the start after it in a pid namespace of its own
  };
  const Case cases[] = {
      {"a claimant killed before its menu", KILLED, false},
      {"a sandboxed claimant killed before its menu", KILLED_IN_SANDBOX, false},
      {"a claim named by a live process's id", NAMED_BY_A_LIVE_PROCESS, false},
      {"a claimant that holds it", HOLDS_IT, false},
      {"a sandboxed claimant killed, no record locks", KILLED_IN_SANDBOX, true},
      {"a claim named by a live process's id, no record locks", NAMED_BY_A_LIVE_PROCESS, true},
      {"a claimant that holds it, no record locks", HOLDS_IT, true},
      {"a sandboxed claimant killed, the next start sandboxed", KILLED_IN_SANDBOX, false, true},
      {"a sandboxed claimant killed, the next start sandboxed, no record locks", KILLED_IN_SANDBOX, true, true},
      {"a sandboxed claimant that holds it, the next start sandboxed", HOLDS_IT_IN_SANDBOX, false, true},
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
    afresh(v2, install, work);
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
      if (c.claimant == KILLED_IN_SANDBOX || c.claimant == HOLDS_IT_IN_SANDBOX) {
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
      if (c.claimant == KILLED || c.claimant == KILLED_IN_SANDBOX) {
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
    std::vector<std::string> next_args = {"--begin", install.string(), work.string()};
    if (c.next_sandboxed) {
      next_args.insert(next_args.begin(), driver);
      next_args.insert(next_args.begin(), sandbox.begin(), sandbox.end());
    }
    const int status = test::run_program_within(c.next_sandboxed ? "/usr/bin/unshare" : driver, next_args, 60,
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
    const bool holds = c.claimant == HOLDS_IT || c.claimant == HOLDS_IT_IN_SANDBOX;
    const bool said_next = !holds || c.no_locks;
    EXPECT_EQ(next, said_next ? SAID : "result: \n");
    if (holds) {
      EXPECT_EQ(first, said_next ? "result: \n" : SAID);
    }
    EXPECT_TRUE(results_in(work).empty()) << results_in(work)[0];
    EXPECT_FALSE(updater_outcome_stands(work.string(), install.string()));
  }
}

// An update the updater program left for the start to end or say is said
// once, wherever that start was killed: the real start (the tests' driver)
// killed right before each of its changes of the disk in turn (its end of
// the record, its claim's writing, rename and removal, its clean-up), then
// the starts after it, as the game's (two of them: the first staying before
// its menu until the second went through). Said exactly once between them:
// by the killed start where its claim's removal went through before it was
// killed, else by one of the starts after it. Once said, nothing of it
// stands and the log is begun anew. In a pid namespace of its own each
// start has the very id of the one before it.
TEST_F(ResultClaims, AnUpdateIsSaidOnceWhereverTheStartSayingItWasKilled) {
  enum Next { ONE, TWO_TOGETHER, SANDBOXED };
  struct Case {
    const char* name;
    bool record;  // its updater killed once the release was whole, before its record went
    bool result;  // its updater's result written (without the record: the updater ended)
    Next next;
  };
  const Case cases[] = {
      {"its record stands, one start next", true, false, ONE},
      {"its record stands, two starts together next", true, false, TWO_TOGETHER},
      {"its record stands, every start in a pid namespace", true, false, SANDBOXED},
      {"its record and its result stand, two starts together next", true, true, TWO_TOGETHER},
      {"its result alone, every start in a pid namespace", false, true, SANDBOXED},
  };
  const std::string driver = resource_dir() + "qm_update_driver";
  std::vector<std::string> sandbox = {"/usr/bin/unshare", "--pid", "--fork", "--kill-child"};
  if (::geteuid() != 0) sandbox.insert(sandbox.begin() + 1, {"--user", "--map-root-user"});
  // A kill is the same on any file system; a tmpfs, where there is one,
  // keeps the syncs of these many runs cheap.
  const fs::path runs = fs::is_directory("/dev/shm")
                            ? fs::path("/dev/shm") / ("qm_start_kills_" + std::to_string(::getpid()))
                            : base / "kills";
  const fs::path at = runs / "install";
  const fs::path at_work = runs / "work";
  const fs::path notes = runs / "changes.txt";
  const auto start_line = [&](bool sandboxed, const std::vector<std::string>& preload) {
    std::vector<std::string> line = sandboxed ? sandbox : std::vector<std::string>();
    line.push_back("/usr/bin/env");
    line.insert(line.end(), preload.begin(), preload.end());
    line.insert(line.end(), {driver, "--begin", at.string(), at_work.string()});
    return line;
  };
  const auto run = [](const std::vector<std::string>& line, std::string* out) {
    return test::run_program_within(line[0], std::vector<std::string>(line.begin() + 1, line.end()), 60, {}, out);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bool ended = false;
    for (int kill = 0; !ended; ++kill) {
      ASSERT_LT(kill, 300) << "the start never ends by itself";
      SCOPED_TRACE("killed before change " + std::to_string(kill));
      fs::remove_all(runs);
      fs::create_directories(at_work);
      fs::copy(v2, at, fs::copy_options::recursive);
      if (c.record) {
        put_file(at_work / "backup/journal.txt",
                 journal_owner_text(at.string()) +
                     test::journal_new_line("release.json", file_text(v2 / "release.json")) + "begin\n");
      }
      if (c.result) {
        ASSERT_TRUE(update_result_write(updater_result_path(at_work.string(), at.string()), at.string(),
                                        update_result_text(UPDATE_DONE_TEXT, UPDATE_CAUSE_UPDATED)));
      }
      std::string killed_out;
      const int status = run(start_line(c.next == SANDBOXED,
                                        {"LD_PRELOAD=" + resource_dir() + "libqm_kill_at_change.so",
                                         "QM_TEST_KILL_AT_CHANGE=" + std::to_string(kill),
                                         "QM_TEST_CHANGES_NOTED=" + notes.string()}),
                             &killed_out);
      size_t said = 0;
      // The first process of a pid namespace ends with 137 in its place.
      const bool killed = WIFSIGNALED(status) ? WTERMSIG(status) == SIGKILL : WEXITSTATUS(status) == 137;
      if (!killed) {
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        EXPECT_EQ(killed_out, SAID);
        ended = true;
        said += killed_out == SAID;
      } else {
        // Its claim gone, it said it, though it was killed before it showed it.
        const std::string done = file_text(notes);
        for (size_t line = 0; line < done.size();) {
          const size_t end = done.find('\n', line);
          const std::string change = done.substr(line, end - line);
          said += change.starts_with("remove ") && change.ends_with(".claimed");
          line = end + 1;
        }
      }
      if (!ended && c.next == TWO_TOGETHER) {
        // The first stays between its start (where it ends the record) and
        // its menu while the second goes through whole.
        const fs::path fifo = runs / "first.fifo";
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        int first_out = -1;
        ProcessesEnded first;
        first.child = test::program_start(driver, {"--begin", at.string(), at_work.string(), fifo.string()}, {},
                                          &first_out);
        ASSERT_GT(first.child, 0);
        const int hold = fifo_writer_when_read(fifo);
        ASSERT_GE(hold, 0) << "the first start never went on past its start";
        std::string second;
        EXPECT_EQ(run({driver, "--begin", at.string(), at_work.string()}, &second), 0);
        ::close(hold);
        const std::string shown = test::fd_read_all(first_out);
        EXPECT_EQ(test::program_wait_within(first.child, 60), 0);
        first.child = -1;
        said += (shown == SAID) + (second == SAID);
      } else if (!ended) {
        std::string shown;
        EXPECT_EQ(run(start_line(c.next == SANDBOXED, {}), &shown), 0);
        said += shown == SAID;
      }
      EXPECT_EQ(said, 1u);
      std::string after;
      EXPECT_EQ(run(start_line(c.next == SANDBOXED, {}), &after), 0);
      EXPECT_EQ(after, "result: \n");
      EXPECT_FALSE(updater_outcome_stands(at_work.string(), at.string()));
    }
  }
  fs::remove_all(runs);
}

// Claims of the install's result that nobody holds, made by starts killed
// before they said it, are all taken by the next start at once, the one at
// its very id (in a pid namespace of its own, where every start has the id
// 1) as the others, whichever the folder lists first: the start says the
// result once, and nothing of it stands for the start after it to say
// again.
TEST_F(ResultClaims, EveryClaimNobodyHoldsIsTakenByTheNextStartAtOnce) {
  const std::string driver = resource_dir() + "qm_update_driver";
  std::vector<std::string> sandbox = {"--pid", "--fork", "--kill-child"};
  if (::geteuid() != 0) sandbox.insert(sandbox.begin(), {"--user", "--map-root-user"});
  struct Case {
    const char* name;
    bool sandboxed;
  };
  const Case cases[] = {{"a start", false}, {"a start in a pid namespace of its own", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    afresh(v2, install, work);
    const std::string result = updater_result_path(work.string(), install.string());
    // Another one listed first, before the one at the id 1, as the start
    // will find them: added until the folder lists one so.
    const auto claim_make = [&](int id) {
      return update_result_write(result + "." + std::to_string(id) + ".claimed", install.string(),
                                 update_result_text(UPDATE_DONE_TEXT, UPDATE_CAUSE_UPDATED));
    };
    ASSERT_TRUE(claim_make(1));
    for (int id = 57; fs::directory_iterator(work)->path().filename().string().ends_with(".1.claimed"); ++id) {
      ASSERT_LT(id, 200);
      ASSERT_TRUE(claim_make(id));
    }
    std::vector<std::string> line = {"--begin", install.string(), work.string()};
    if (c.sandboxed) {
      line.insert(line.begin(), driver);
      line.insert(line.begin(), sandbox.begin(), sandbox.end());
    }
    const std::string program = c.sandboxed ? "/usr/bin/unshare" : driver;
    std::string next;
    EXPECT_EQ(test::run_program_within(program, line, 60, {}, &next), 0);
    EXPECT_EQ(next, SAID);
    EXPECT_TRUE(results_in(work).empty()) << results_in(work)[0];
    EXPECT_FALSE(updater_outcome_stands(work.string(), install.string()));
    std::string after;
    EXPECT_EQ(test::run_program_within(program, line, 60, {}, &after), 0);
    EXPECT_EQ(after, "result: \n");
  }
}

// A result is a line and the line naming its install: a file at a result's
// name far larger than that (past 64 KiB) is none, passed over in the log
// and never shown, whatever it begins with; one just within it is said.
TEST_F(ResultClaims, AResultFarLargerThanALineIsPassedOver) {
  const std::string owner = journal_owner_text(install.string());
  const fs::path result = updater_result_path(work.string(), install.string());
  const std::string head = "QM-UPD-04 ";
  struct Case {
    const char* name;
    size_t bytes;
    bool said;
  };
  const Case cases[] = {{"64 KiB whole", 65536, true}, {"a byte more", 65537, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(work);
    const std::string text = head + std::string(c.bytes - head.size() - 1 - owner.size(), 'x');
    put_file(result, text + "\n" + owner);
    ASSERT_EQ(fs::file_size(result), c.bytes);
    Updater u;
    updater_begin(u, setup());
    EXPECT_EQ(u.result, c.said ? text : std::string());
    EXPECT_EQ(logged(result.string() + " holds more than a result may: passed over"), c.said ? 0u : 1u);
  }
}

// An update put in is said once, at the next start, wherever its updater
// was killed: the real updater program (the tests' build) killed right
// before each of its changes of the disk in turn, with renames that take
// flags and without them, then two starts as the game's. The first says
// "Updated to 1.1" exactly where 1.1 stands after it, the second says
// nothing of it; the runs killed nowhere put 1.1 in. So is one that failed
// midway and went back, and one that ended an earlier run's journal first:
// from the first change that leaves a word on, every later kill leaves one
// (a journal, or a result), and the run killed nowhere says its own end.
TEST_F(ResultClaims, AnUpdatePutInIsSaidOnceWhereverItsUpdaterWasKilled) {
  // A put, a deletion and the release file: every kind of step, and no
  // more of them than it takes.
  const fs::path plan_file = base / "plan.txt";
  ASSERT_TRUE(test::plan_save(plan_file.string(), {{PLAN_PUT, "data/a.bin", (v2 / "data/a.bin").string(), false},
                                                   {PLAN_DEL, "data/gone.bin", "", false},
                                                   {PLAN_PUT, "release.json", (v2 / "release.json").string(), false}}));
  // A put that goes in, then one under a file (no folder can be made
  // there), once the journal began.
  const fs::path failing_file = base / "failing_plan.txt";
  ASSERT_TRUE(test::plan_save(failing_file.string(),
                              {{PLAN_PUT, "data/b.bin", (v2 / "data/b.bin").string(), false},
                               {PLAN_PUT, "data/same.bin/x", (v2 / "data/c.bin").string(), false},
                               {PLAN_PUT, "release.json", (v2 / "release.json").string(), false}}));
  struct Plan {
    const char* name;
    fs::path file;
    bool earlier;       // an earlier run was killed once 1.1 was whole, its journal left for this one to end
    int exit_code;      // of a run killed nowhere
    std::string ended;  // what the start after it says
  };
  const Plan plans[] = {
      {"a plan put in", plan_file, false, 0, SAID},
      {"a plan that fails midway and goes back", failing_file, false, 1,
       std::string("result: QM-UPD-04 couldn't put in place data/same.bin/x: ") + std::strerror(ENOTDIR) + "\n"},
      {"a plan after an earlier run's", plan_file, true, 1, std::string("result: ") + UPDATE_ENDED_FIRST_TEXT + "\n"},
  };
  const std::string driver = resource_dir() + "qm_update_driver";
  const std::string new_release = file_text(v2 / "release.json");
  // A kill is the same on any file system; a tmpfs, where there is one,
  // keeps the syncs of these many runs cheap. They run a few at a time,
  // each over an install and a work folder of its own.
  const fs::path runs = fs::is_directory("/dev/shm")
                            ? fs::path("/dev/shm") / ("qm_said_kills_" + std::to_string(::getpid()))
                            : base / "kills";
  constexpr int64_t AT_ONCE = 6;
  for (const Plan& plan : plans) {
    for (const test::RenameFlags& c : test::RENAME_FLAGS_BOTH) {
      SCOPED_TRACE(plan.name);
      SCOPED_TRACE(c.name);
      const test::ChildFaults env = test::child_with(c);
      bool ended = false;
      bool saying = false;
      for (int64_t first = 0; !ended; first += AT_ONCE) {
        ASSERT_LT(first, 300) << "the updater never ends by itself";
        fs::remove_all(runs);
        std::vector<pid_t> started;
        for (int64_t kill = first; kill < first + AT_ONCE; ++kill) {
          const fs::path at = runs / std::to_string(kill);
          fs::create_directories(at / "work");
          fs::copy(plan.earlier ? v2 : base / "v1", at / "install", fs::copy_options::recursive);
          if (plan.earlier) {
            put_file(at / "work/backup/journal.txt",
                     journal_owner_text((at / "install").string()) +
                         test::journal_new_line("release.json", file_text(v2 / "release.json")) + "begin\n");
          }
          test::ChildFaults killed = env;
          killed.env.push_back({"QM_UPDATER_KILL_BEFORE", std::to_string(kill)});
          started.push_back(test::program_start(
              resource_dir() + "qm_updater_killable",
              test::updater_line((at / "install").string(), (at / "work").string(), plan.file.string()), killed));
        }
        std::vector<int> statuses;
        for (const pid_t pid : started) statuses.push_back(test::program_wait_within(pid, 60));
        // Two starts after each, as the game's, side by side.
        std::vector<std::string> said[2];
        for (std::vector<std::string>& round : said) {
          std::vector<std::pair<pid_t, int>> starts;
          for (int64_t kill = first; kill < first + AT_ONCE; ++kill) {
            const fs::path at = runs / std::to_string(kill);
            int out = -1;
            const pid_t pid = test::program_start(
                driver, {"--begin", (at / "install").string(), (at / "work").string()}, {}, &out);
            starts.emplace_back(pid, out);
          }
          for (const auto& [pid, out] : starts) {
            round.push_back(out >= 0 ? test::fd_read_all(out) : std::string());
            EXPECT_EQ(pid > 0 ? test::program_wait_within(pid, 60) : -1, 0);
          }
        }
        for (int64_t kill = first; kill < first + AT_ONCE; ++kill) {
          SCOPED_TRACE("killed before change " + std::to_string(kill));
          const size_t i = static_cast<size_t>(kill - first);
          const int status = statuses[i];
          if (WIFEXITED(status)) {
            EXPECT_EQ(WEXITSTATUS(status), plan.exit_code);
            EXPECT_EQ(said[0][i], plan.ended);
            ended = true;
          } else {
            ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
            EXPECT_FALSE(ended) << "killed after a run that ended by itself";
          }
          const bool updated = file_text(runs / std::to_string(kill) / "install/release.json") == new_release;
          // After an earlier run's, 1.1 stands from the start on.
          if (!plan.earlier) {
            EXPECT_EQ(said[0][i] == SAID, updated) << said[0][i];
          }
          EXPECT_EQ(said[1][i], "result: \n");
          const bool silent = said[0][i] == "result: \n";
          EXPECT_FALSE(saying && silent) << "a kill after one that left a word left none";
          saying = saying || !silent;
        }
      }
    }
  }
  fs::remove_all(runs);
}

}  // namespace
}  // namespace qm::result_claim_test
