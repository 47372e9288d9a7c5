// The updater against the local HTTP service serving what the release maker
// writes, signed with the tests' key: the check, the background hash, the
// downloads, the hand-over, the work folder's clean-up, the updater program's
// own runs, and a whole update over real processes (a driver playing the
// game, the real updater program, the new release's program). The game's
// start after an update is in update_start_test.cpp.
// test labels: threads
#include "online/updater.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/catalog.h"
#include "core/config_files.h"
#include "core/platform.h"
#include "online/apply_update.h"
#include "online/install_start.h"
#include "online/process.h"
#include "online/update_view.h"
#include "tests/http_service.h"
#include "tests/lock_holder.h"
#include "tests/log_catch.h"
#include "tests/release_fixtures.h"
#include "tests/update_fixtures.h"
#include "tests/updater_folder.h"
#include "tools/catalog_gen/catalog_source.h"
#include "tools/release_maker/release_maker.h"

namespace qm::updater_test {
namespace {

using namespace test::updater_folder;
using test::put_file;
using test::tree_of;

// A signed manifest naming one platform and a file list by its text.
std::string manifest_for(const std::string& platform, const std::string& list_path, const std::string& list,
                         uint64_t build) {
  const std::string body = "{\"schema\":1,\"version\":\"1.0.1\",\"build\":" + std::to_string(build) +
                           ",\"released_at\":\"2026-12-02T10:00:00Z\",\"platforms\":{\"" + platform +
                           "\":{\"files\":\"" + list_path + "\",\"files_sha512\":\"" + test::sha512_hex_of(list) +
                           "\",\"download\":{\"path\":\"downloads/q.tar.gz\",\"size\":7,\"sha256\":\"" +
                           std::string(64, 'a') + "\"}}}}";
  return release_sign(body, test::release_test_seed().data());
}

HttpRoute answer(int32_t status, std::string body) {
  HttpRoute route;
  route.status = status;
  route.body = std::move(body);
  return route;
}

TEST_F(UpdaterFolder, CheckHashesTheInstallAndOffersWhatChanged) {
  Updater u;
  updater_begin(u, setup());
  EXPECT_EQ(u.stage, UPDATER_CHECKING);
  EXPECT_TRUE(updater_blocks_play(u));
  settle(u);
  ASSERT_EQ(u.stage, UPDATER_READY) << u.message;
  std::set<std::string> puts;
  for (const ReleaseFile& f : u.plan.puts) puts.insert(f.path);
  EXPECT_EQ(puts, (std::set<std::string>{"quellmar", "release.json", "data/a.bin", "data/b.bin", "data/c.bin",
                                         "data/d.bin", "data/e.bin", "data/f.bin"}));
  EXPECT_EQ(u.plan.dels, std::vector<std::string>{"data/gone.bin"});
  EXPECT_TRUE(u.message.empty());
  const std::vector<HttpRecord> seen = http_service_requests(service);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].target, "/latest.json");
  EXPECT_EQ(seen[1].target, "/" + list_path);
  EXPECT_NE(seen[0].head.find("User-Agent: updater test"), std::string::npos);

  // The same build with other files is up to date, and does not block play.
  fs::remove_all(base / "service");
  fs::copy(v2, base / "same", fs::copy_options::recursive);
  release_of(base / "same", base / "service", "1.0", 100);
  updater_retry(u);
  settle(u);
  EXPECT_EQ(u.stage, UPDATER_UP_TO_DATE) << u.message;
  EXPECT_FALSE(updater_blocks_play(u));
}

TEST_F(UpdaterFolder, CheckFailuresEndInStageSevenWithTheirReason) {
  const std::string v2_list = file_text(base / "service" / list_path);
  std::array<uint8_t, 32> other_seed = test::release_test_seed();
  other_seed[0] ^= 1;
  struct Case {
    const char* name;
    std::string path;
    HttpRoute route;
    std::string message;  // the whole message, or its start when it ends in '*'
  };
  const std::vector<Case> cases = {
      {"no manifest", "/latest.json", answer(404, ""), "QM-UPD-01 the update server answered HTTP 404"},
      {"a forged signature", "/latest.json",
       answer(200, release_sign("{\"schema\":1}", other_seed.data())), "QM-UPD-01 *"},
      {"no build for this platform", "/latest.json",
       answer(200, manifest_for("mac-arm", "lists/m.json", v2_list, 120)),
       "QM-UPD-01 the release has no linux-x64 build yet"},
      {"no file list", "/" + list_path, answer(404, ""), "QM-UPD-01 the file list: HTTP 404"},
      {"a file list off its hash", "/" + list_path, answer(200, v2_list + " "), "QM-UPD-01 *"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    service.routes.clear();
    http_service_route(service, c.path, c.route);
    Updater u;
    updater_begin(u, setup());
    settle(u);
    EXPECT_EQ(u.stage, UPDATER_CHECK_FAILED);
    EXPECT_TRUE(u.error);
    if (c.message.back() == '*') {
      EXPECT_EQ(u.message.rfind(c.message.substr(0, c.message.size() - 1), 0), 0u) << u.message;
      EXPECT_GT(u.message.size(), c.message.size()) << u.message;
    } else {
      EXPECT_EQ(u.message, c.message);
    }
    EXPECT_EQ(logged(u.message), 1u);
    EXPECT_TRUE(updater_blocks_play(u));
  }
}

// The catalogue row whose text in loc's language a line shows after its
// code; null where no row's is.
const char* const* catalog_row_after(const std::string& line, const std::string& code, Localizer loc) {
  if (line.rfind(code, 0) != 0) return nullptr;
  const std::string said = line.substr(code.size());
  for (std::size_t r = 0; r < CATALOG_ROWS; ++r) {
    if (said == CATALOG[r][loc.language]) return CATALOG[r];
  }
  return nullptr;
}

// A release whose file list names a path the updater keeps for its own
// files (one an older maker signed) is refused at the check, and said as
// that: not as a check that failed, which outside English tells the player
// to look at a connection that is fine. The log names the path, for the
// publisher to find in the list. As the menu shows it in every language: in
// English the whole message; in the others, after the code, one catalogue
// row, the same in all of them and translated, never the check's own.
TEST_F(UpdaterFolder, AListNamingAReservedPathIsSaidAsItself) {
  const std::string list = "{\"files\":[{\"path\":\"data/a.bin.part\",\"size\":1,\"sha512\":\"" +
                           std::string(128, 'a') + "\",\"exec\":false}]}";
  service.routes.clear();
  http_service_route(service, "/latest.json", answer(200, manifest_for("linux-x64", "lists/r.json", list, 120)));
  http_service_route(service, "/lists/r.json", answer(200, list));
  Updater u;
  updater_begin(u, setup());
  settle(u);
  ASSERT_EQ(u.stage, UPDATER_CHECK_FAILED);
  EXPECT_EQ(u.message,
            "QM-UPD-01 the file list names \"data/a.bin.part\", a path that the updater keeps for its own files, so "
            "this release can't be installed");
  EXPECT_EQ(logged(u.message), 1u);
  const UpdateCause cause = u.cause;
  const char* const* said = nullptr;
  for (const std::string_view code : CATALOG_SOURCE_CODES) {
    SCOPED_TRACE(code);
    const Localizer loc(code);
    const UpdateView v = update_view(u, loc);
    EXPECT_TRUE(v.error);
    if (loc.language == 0) {
      EXPECT_EQ(v.text, "Can't check for updates: " + u.message);
      continue;
    }
    const std::string failed = loc("Can't check for updates: ");
    ASSERT_EQ(v.text.rfind(failed, 0), 0u) << v.text;
    const char* const* row = catalog_row_after(v.text.substr(failed.size()), "QM-UPD-01 ", loc);
    ASSERT_NE(row, nullptr) << v.text;
    EXPECT_STRNE(row[0], row[loc.language]) << "not translated";
    EXPECT_TRUE(!said || row == said) << row[0];
    said = row;
    u.cause = UPDATE_CAUSE_CHECK;
    EXPECT_NE(update_view(u, loc).text, v.text) << "said as a check that failed";
    u.cause = cause;
  }
}

TEST_F(UpdaterFolder, AnAddressInClearTextIsNeverAsked) {
  UpdaterSetup s = setup();
  s.update_url = "http://updates.example.org";
  Updater u;
  updater_begin(u, s);
  EXPECT_EQ(u.stage, UPDATER_CHECK_FAILED);
  EXPECT_EQ(u.message, "QM-UPD-01 cl_update_url \"http://updates.example.org\" isn't an https:// address");
  EXPECT_TRUE(u.error);
  EXPECT_FALSE(u.check);
  // The start's line says it; a retry's refusal is logged by the updater.
  EXPECT_EQ(logged(u.message), 0u);
  updater_retry(u);
  EXPECT_EQ(u.stage, UPDATER_CHECK_FAILED);
  EXPECT_FALSE(u.check);
  EXPECT_EQ(logged(u.message), 1u);
}

// The start after an update shows its result whatever the check does: a
// refused address doesn't take its place in the menu, and goes to the log.
TEST_F(UpdaterFolder, ARefusedAddressLeavesTheLastUpdatesResultShown) {
  UpdaterSetup s = setup();
  s.update_url = "http://updates.example.org";
  const std::string refusal = "QM-UPD-01 cl_update_url \"http://updates.example.org\" isn't an https:// address";
  struct Case {
    std::string result;
    std::string message;
    bool error;
  };
  const Case cases[] = {
      {std::string(UPDATE_DONE_TEXT) + "\n" + journal_owner_text(install.string()), "Updated to 1.0", false},
      {"QM-UPD-04 couldn't put in place x: boom\n", "QM-UPD-04 couldn't put in place x: boom", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    put_file(work / "result.txt", c.result);
    const size_t before = logged(refusal);
    Updater u;
    updater_begin(u, s);
    EXPECT_EQ(u.stage, UPDATER_CHECK_FAILED);
    EXPECT_EQ(u.result, c.message);
    EXPECT_EQ(u.result_error, c.error);
    EXPECT_FALSE(u.check);
    EXPECT_EQ(logged(refusal), before + 1);
    EXPECT_FALSE(fs::exists(work / "result.txt"));
  }
}

// After an update to 1.1 the menu says so, in its own line and colour,
// whatever the check says beside it: refused at once, failing a moment
// later (an HTTP error, no service), or finding nothing newer. The check's
// failure stands beside it as the error, and is logged.
TEST_F(UpdaterFolder, TheUpdatesResultStandsBesideWhatTheCheckSays) {
  fs::remove_all(install);
  fs::copy(v2, install, fs::copy_options::recursive);
  HttpService gone;
  std::string start_err;
  ASSERT_TRUE(http_service_start(gone, &start_err)) << start_err;
  const std::string gone_url = http_service_url(gone);
  http_service_stop(gone);
  struct Case {
    const char* name;
    std::string url;
    bool fails_at_http;  // the manifest answered 503
    uint8_t stage;
    std::string text;   // the check's line below the result ("" for none)
    std::string logged;  // the check's failure in the log
  };
  const std::string clear = "http://updates.example.org";
  const std::string refusal = "QM-UPD-01 cl_update_url \"" + clear + "\" isn't an https:// address";
  const Case cases[] = {
      {"refused at once", clear, false, UPDATER_CHECK_FAILED, "Can't check for updates: " + refusal, refusal},
      {"an HTTP error", http_service_url(service), true, UPDATER_CHECK_FAILED,
       "Can't check for updates: QM-UPD-01 the update server answered HTTP 503",
       "QM-UPD-01 the update server answered HTTP 503"},
      {"no service", gone_url, false, UPDATER_CHECK_FAILED, "", ""},
      {"up to date", http_service_url(service), false, UPDATER_UP_TO_DATE, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    put_file(work / "result.txt", std::string(UPDATE_DONE_TEXT) + "\n" + journal_owner_text(install.string()));
    http_service_route(service, "/latest.json", c.fails_at_http ? answer(503, "") : answer(200, file_text(base / "service/latest.json")));
    UpdaterSetup s = setup();
    s.update_url = c.url;
    Updater u;
    updater_begin(u, s);
    settle(u);
    ASSERT_EQ(u.stage, c.stage) << u.message;
    for (const Localizer loc : {Localizer("en"), Localizer("de")}) {
      const UpdateView v = update_view(u, loc);
      EXPECT_EQ(v.result, loc.language == 0 ? "Updated to 1.1" : "Aktualisiert auf 1.1");
      EXPECT_FALSE(v.result_error);
      EXPECT_TRUE(v.updated);
      EXPECT_TRUE(v.visible);
      if (loc.language != 0) continue;
      EXPECT_EQ(v.error, c.stage == UPDATER_CHECK_FAILED);
      if (c.stage == UPDATER_CHECK_FAILED && c.text.empty()) {
        // The system's own words for a connection refused follow.
        EXPECT_TRUE(v.text.starts_with("Can't check for updates: QM-UPD-01 ")) << v.text;
      } else {
        EXPECT_EQ(v.text, c.text);
      }
    }
    if (!c.logged.empty()) {
      EXPECT_EQ(logged(c.logged), 1u);
    }
    const size_t failures = static_cast<size_t>(std::count_if(
        log.lines.begin(), log.lines.end(), [](const std::string& l) { return l.starts_with("Updates: QM-UPD-01 "); }));
    EXPECT_EQ(failures, c.stage == UPDATER_CHECK_FAILED ? 1u : 0u);
    log.lines.clear();
  }
}

TEST_F(UpdaterFolder, AWrongFileIsAskedThreeTimesThenFails) {
  const std::string a_hash = test::sha512_hex_of(std::string(3000, 'A'));
  // The service's threads may still answer a request after this body ends
  // (an aborted transfer is read later): its handler holds what it reads.
  const auto asked = std::make_shared<std::atomic<int>>(0);
  http_service_stop(service);
  service.handler = [a_hash, asked](const HttpRecord& r, HttpRoute* answer) {
    if (r.target != "/files/" + a_hash) return false;
    ++*asked;
    answer->body = std::string(3000, 'x');
    return true;
  };
  std::string err;
  ASSERT_TRUE(http_service_start(service, &err)) << err;
  Updater u;
  updater_begin(u, setup());
  settle(u);
  ASSERT_EQ(u.stage, UPDATER_READY) << u.message;
  updater_download(u);
  tick_past(u, {UPDATER_DOWNLOADING});
  EXPECT_EQ(u.stage, UPDATER_FAILED);
  EXPECT_EQ(u.message, "QM-UPD-02 data/a.bin didn't download: it isn't the release's file");
  EXPECT_EQ(logged(u.message), 1u);
  EXPECT_EQ(asked->load(), 3);
  EXPECT_TRUE(u.fetches.empty());
  EXPECT_FALSE(fs::exists(work / "files" / a_hash));
}

// The download starts only where the install can be written: the check's
// file is made and removed again; where it can't be made nothing starts.
TEST_F(UpdaterFolder, TheDownloadFirstTriesToWriteTheInstall) {
  Updater u;
  updater_begin(u, setup());
  settle(u);
  ASSERT_EQ(u.stage, UPDATER_READY) << u.message;
  updater_download(u);
  EXPECT_EQ(u.stage, UPDATER_DOWNLOADING);
  EXPECT_FALSE(fs::exists(install / ".quellmar_write_check"));
  updater_cancel(u);
  ASSERT_EQ(u.stage, UPDATER_READY);

  // A file where the install's folder should be: even root can't write in it.
  put_file(base / "not_a_folder", "x");
  u.setup.app_root = (base / "not_a_folder").string();
  fs::remove_all(work / "files");
  updater_download(u);
  EXPECT_EQ(u.stage, UPDATER_FAILED);
  EXPECT_TRUE(u.error);
  EXPECT_EQ(u.message.rfind("QM-UPD-05 Quellmar can't change its own files here", 0), 0u) << u.message;
  EXPECT_EQ(logged(u.message), 1u);
  EXPECT_TRUE(u.fetches.empty());
  EXPECT_FALSE(fs::exists(work / "files")) << "the work folder is not touched";
}

// A good file that can't be saved ends the download with the path, and
// says what stands where the downloads go: a file or a link put there
// meanwhile, whose folder gets nothing.
TEST_F(UpdaterFolder, AFileThatCantBeSavedFailsTheDownload) {
  const fs::path elsewhere = base / "elsewhere";
  struct Case {
    const char* name;
    bool link;  // a link to elsewhere, else a file
    const char* tail;
  };
  const Case cases[] = {
      {"a file", false, " isn't a folder now"},
      {"a link", true, " is a link now, not Quellmar's folder for the downloads"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(elsewhere);
    fs::create_directories(elsewhere);
    Updater u;
    updater_begin(u, setup());
    settle(u);
    ASSERT_EQ(u.stage, UPDATER_READY) << u.message;
    updater_download(u);
    ASSERT_EQ(u.stage, UPDATER_DOWNLOADING);
    // The answers are saved in the ticks: something else now stands where
    // they go.
    fs::remove_all(work / "files");
    if (c.link) {
      fs::create_symlink(elsewhere, work / "files");
    } else {
      put_file(work / "files", "not a folder");
    }
    tick_past(u, {UPDATER_DOWNLOADING});
    EXPECT_EQ(u.stage, UPDATER_FAILED);
    EXPECT_TRUE(u.error);
    EXPECT_EQ(u.message.rfind("QM-UPD-02 couldn't save data/", 0), 0u) << u.message;
    EXPECT_EQ(logged(u.message), 1u);
    const std::string tail = ": " + (work / "files").string() + c.tail;
    ASSERT_GT(u.message.size(), tail.size());
    EXPECT_EQ(u.message.substr(u.message.size() - tail.size()), tail) << u.message;
    EXPECT_TRUE(u.fetches.empty());
    EXPECT_EQ(u.files_done, 0u);
    EXPECT_TRUE(fs::is_empty(elsewhere));
    fs::remove(work / "files");
  }

  // No plan can be saved where the work folder is a file.
  UpdaterSetup s = setup();
  s.work_dir = (base / "work_file").string();
  put_file(s.work_dir, "not a folder");
  Updater v;
  updater_begin(v, s);
  settle(v);
  ASSERT_EQ(v.stage, UPDATER_READY) << v.message;
  updater_download(v);
  EXPECT_EQ(v.stage, UPDATER_FAILED);
  EXPECT_EQ(v.message, "QM-UPD-02 couldn't save the update's plan (is the disk full?)");
  EXPECT_EQ(logged(v.message), 1u);
  EXPECT_TRUE(v.fetches.empty());
}

// The names in the folder watched by the inotify descriptor fd that a
// descriptor open for writing was closed on since the last look.
std::set<std::string> closed_after_writing(int fd) {
  std::set<std::string> names;
  alignas(inotify_event) char events[65536];
  for (ssize_t n = 0; (n = ::read(fd, events, sizeof events)) > 0;) {
    for (ssize_t at = 0; at < n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(events + at);
      if ((event->mask & IN_CLOSE_WRITE) != 0 && event->len > 0) names.insert(event->name);
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
  return names;
}

// A cancel keeps the plan, and a fresh download starts over. The plan is
// written, at the first download and at the fresh one, through the
// descriptor that made it and holds it to the hand-over: never opened again
// by its name for writing, which by then may lead to another file than the
// one held.
TEST_F(UpdaterFolder, CancelKeepsThePlanAndAFreshDownloadStartsOver) {
  fs::create_directories(work);
  const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(::inotify_add_watch(watch, work.c_str(), IN_CLOSE_WRITE), 0);
  http_service_stop(service);
  // The first download's answers are slow, so that it is cancelled with
  // its fetches under way; the fresh one's come at once. Held by value: an
  // aborted request may be answered after the test's locals are gone.
  const auto slow = std::make_shared<std::atomic<bool>>(true);
  service.handler = [slow](const HttpRecord& r, HttpRoute*) {
    if (*slow && r.target.rfind("/files/", 0) == 0) std::this_thread::sleep_for(std::chrono::milliseconds(300));
    return false;
  };
  std::string err;
  ASSERT_TRUE(http_service_start(service, &err)) << err;
  Updater u;
  updater_begin(u, setup());
  settle(u);
  ASSERT_EQ(u.stage, UPDATER_READY) << u.message;
  const size_t puts = u.plan.puts.size();
  updater_download(u);
  EXPECT_EQ(u.stage, UPDATER_DOWNLOADING);
  EXPECT_EQ(u.fetches.size(), UPDATER_MAX_FETCHES);
  updater_cancel(u);
  *slow = false;
  EXPECT_EQ(u.stage, UPDATER_READY);
  EXPECT_TRUE(u.fetches.empty());
  EXPECT_EQ(u.plan.puts.size(), puts);

  put_file(work / "files/stray", "left from before");
  updater_download(u);
  EXPECT_FALSE(fs::exists(work / "files/stray"));
  EXPECT_EQ(u.files_done, 0u);
  const size_t most = tick_past(u, {UPDATER_DOWNLOADING});
  ASSERT_EQ(u.stage, UPDATER_HANDED_OVER) << u.message;
  EXPECT_LE(most, UPDATER_MAX_FETCHES);
  EXPECT_EQ(u.files_done, puts);
  for (const ReleaseFile& f : u.plan.puts) EXPECT_EQ(file_text(work / "files" / f.sha512), file_text(v2 / f.path));
  std::vector<PlanEntry> entries;
  ASSERT_TRUE(plan_read(u.plan_file->path, &entries));
  ASSERT_EQ(entries.size(), puts + 1);
  EXPECT_EQ(entries[0].source, (work / "files" / u.plan.puts[0].sha512).string());
  // The install's release.json after every other put and delete, so that an
  // updater cut short anywhere leaves the old release's name.
  EXPECT_EQ(entries[puts - 1].kind, PLAN_DEL);
  EXPECT_EQ(entries.back().kind, PLAN_PUT);
  EXPECT_EQ(entries.back().path, "release.json");
  // Started from a copy of its own (which /bin/true leaves).
  EXPECT_EQ(names(work, "true."), 1u);
  for (const std::string& name : closed_after_writing(watch)) {
    EXPECT_FALSE(name.starts_with("plan.")) << name << " was written by its name";
  }
  ::close(watch);
}

TEST_F(UpdaterFolder, DeletionsOnlyHandOverWithoutADownload) {
  std::vector<ReleaseFile> files;
  std::string err;
  ASSERT_TRUE(release_folder_list(install.string(), &files, &err)) << err;
  std::erase_if(files, [](const ReleaseFile& f) { return f.path == "data/gone.bin"; });
  const std::string list = release_files_text(files);
  http_service_route(service, "/latest.json", answer(200, manifest_for(PLATFORM, "lists/dels.json", list, 101)));
  http_service_route(service, "/lists/dels.json", answer(200, list));
  Updater u;
  updater_begin(u, setup());
  settle(u);
  ASSERT_EQ(u.stage, UPDATER_READY) << u.message;
  EXPECT_TRUE(u.plan.puts.empty());
  updater_download(u);
  EXPECT_EQ(u.stage, UPDATER_HANDED_OVER) << u.message;
  EXPECT_EQ(file_text(u.plan_file->path), "del\tdata/gone.bin\n");
  EXPECT_EQ(file_requests(), 0u);
}

TEST_F(UpdaterFolder, AHandOverWithoutItsProgramFails) {
  Updater u;
  updater_begin(u, setup((base / "no_such_updater").string()));
  settle(u);
  ASSERT_EQ(u.stage, UPDATER_READY) << u.message;
  updater_download(u);
  tick_past(u, {UPDATER_DOWNLOADING});
  EXPECT_EQ(u.stage, UPDATER_FAILED);
  EXPECT_EQ(u.message.rfind("QM-UPD-04 the update couldn't be handed over: ", 0), 0u) << u.message;
  EXPECT_NE(u.message.find("No such file or directory"), std::string::npos) << u.message;
  EXPECT_EQ(logged(u.message), 1u);
  EXPECT_EQ(names(work, "no_such_updater"), 0u);
  // Said as itself in the other languages: a catalogue row of its own after
  // the code, never the line of an update that failed to go in.
  EXPECT_EQ(u.cause, UPDATE_CAUSE_HAND_OVER);
  const UpdateCause cause = u.cause;
  for (const std::string_view code : CATALOG_SOURCE_CODES) {
    const Localizer loc(code);
    if (loc.language == 0) continue;
    SCOPED_TRACE(code);
    const std::string line = update_view(u, loc).text;
    const char* const* row = catalog_row_after(line, "QM-UPD-04 ", loc);
    ASSERT_NE(row, nullptr) << line;
    EXPECT_STRNE(row[0], row[loc.language]) << "not translated";
    u.cause = UPDATE_CAUSE_INSTALL;
    EXPECT_NE(line, update_view(u, loc).text);
    u.cause = cause;
  }
}

// A file of /proc, whose size the system gives as 0.
std::string proc_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The processes this one started from a file whose name begins with
// `name`, by their /proc entries.
std::vector<pid_t> children_running(const std::string& name) {
  std::vector<pid_t> found;
  std::error_code ec;
  for (fs::directory_iterator it("/proc", ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const std::string pid = it->path().filename().string();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string stat = proc_text(it->path() / "stat");
    const size_t name_end = stat.rfind(')');
    std::error_code gone;
    const std::string exe = fs::read_symlink(it->path() / "exe", gone).filename().string();
    if (name_end == std::string::npos || gone || exe.rfind(name, 0) != 0) continue;
    if (std::strtol(stat.c_str() + name_end + 4, nullptr, 10) == ::getpid()) found.push_back(std::stoi(pid));
  }
  return found;
}

// The updater program the game starts holds the standard three descriptors
// and the two holds the game hands it (named on its line), nothing else the
// game had open: here a pipe a library of the game left open across exec,
// which the updater would otherwise keep for its whole run. The program
// waits for this test, the game, to quit, and is looked at meanwhile.
TEST_F(UpdaterFolder, TheUpdaterProgramHoldsOnlyWhatItIsHandedOver) {
  int pipe_fds[2] = {-1, -1};
  ASSERT_EQ(::pipe(pipe_fds), 0);
  Updater u;
  updater_begin(u, setup(resource_dir() + "qm_updater_killable"));
  hand_over(u);
  ::close(pipe_fds[0]);
  ::close(pipe_fds[1]);
  if (HasFatalFailure()) return;
  const std::vector<pid_t> started = children_running("qm_updater_killable.");
  ASSERT_EQ(started.size(), 1u);
  ProcessesEnded ended;
  ended.child = started[0];
  const fs::path proc = "/proc/" + std::to_string(started[0]);
  std::string line = proc_text(proc / "cmdline");
  std::replace(line.begin(), line.end(), '\0', ' ');
  const auto named = [&](const std::string& flag) {
    const size_t at = line.find(" " + flag + " ");
    return at == std::string::npos ? -1 : std::atoi(line.c_str() + at + flag.size() + 2);
  };
  const std::set<int> handed = {0, 1, 2, named("--plan-hold"), named("--copy-hold")};
  ASSERT_EQ(handed.count(-1), 0u) << line;
  // The program's own look at the game's process opens a file for a moment.
  std::set<int> open;
  for (const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
       open != handed && std::chrono::steady_clock::now() < until;) {
    open.clear();
    std::error_code ec;
    for (fs::directory_iterator it(proc / "fd", ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
      open.insert(std::stoi(it->path().filename().string()));
    }
    if (open != handed) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  std::string seen;
  for (const int fd : open) seen += " " + std::to_string(fd);
  EXPECT_EQ(open, handed) << "open:" << seen << "; the pipe was " << pipe_fds[0] << " and " << pipe_fds[1];
}

// Each hand-over copies the updater program under a name of its own and
// holds it, as the updater program started from it does until it is done. A
// start removes the copies nobody holds (a game or an updater program killed,
// an older game's copy cut short), whatever else it finds:
// never a copy held, nor the older updaters' "quellmar_updater", nor what
// isn't a regular file, which it doesn't wait on.
TEST_F(UpdaterFolder, AStartRemovesTheCopiesOfTheUpdaterNobodyHolds) {
  const UpdaterSetup s = setup((base / "bin/quellmar_updater").string());
  for (const char* name : {"quellmar_updater", "quellmar_updater.left01", "quellmar_updater.left02",
                           "quellmar_updater.txt", "quellmar_updater.left01.tmp"}) {
    put_file(work / name, "program", true);
  }
  ASSERT_EQ(::mkfifo((work / "quellmar_updater.fifo01").c_str(), 0600), 0);
  fs::create_directories(work / "quellmar_updater.dir001");
  test::LockHolder running;
  test::LockHolder killed;
  ASSERT_TRUE(test::lock_holder_start(running, (work / "quellmar_updater.held01").string()));
  ASSERT_TRUE(test::lock_holder_start(killed, (work / "quellmar_updater.held02").string()));
  test::lock_holder_kill(killed);
  Updater u;
  updater_begin(u, s);
  std::set<std::string> left;
  for (const fs::directory_entry& e : fs::directory_iterator(work)) left.insert(e.path().filename().string());
  const std::set<std::string> kept = {"lock", "quellmar_updater", "quellmar_updater.txt",
                                      "quellmar_updater.left01.tmp", "quellmar_updater.fifo01",
                                      "quellmar_updater.dir001", "quellmar_updater.held01"};
  EXPECT_EQ(left, kept);
  test::lock_holder_kill(running);
}

// What an updater program killed while it wrote a result left, its
// temporary beside the result (or beside a start's claim of one), goes at
// any install's start once nobody holds it: that of an install since
// removed too, whose own result is never written again to clear it. A
// writer still at work keeps its temporary, and nothing else named like
// one goes, nor what isn't a regular file, which the start doesn't wait on.
TEST_F(UpdaterFolder, AStartRemovesTheResultTemporariesNobodyHolds) {
  fs::create_directories(work);
  test::LockHolder running;
  test::LockHolder killed;
  test::LockHolder claiming;
  ASSERT_TRUE(test::lock_holder_start(running, (work / "result.3-4.txt.77-a-0.tmp").string()));
  ASSERT_TRUE(test::lock_holder_start(killed, (work / "result.1-2.txt.4242-abc-0.tmp").string()));
  ASSERT_TRUE(test::lock_holder_start(claiming, (work / "result.1-2.txt.99.claimed.4243-ab-1.tmp").string()));
  test::lock_holder_kill(killed);
  test::lock_holder_kill(claiming);
  put_file(work / "result.txt.12-f-0.tmp", "an older updater's, cut");
  const char* const others[] = {"result.1-2.txt.1-a-0.tmp.bak", "notes.txt.1-a-0.tmp", "result.1-2.txt.1-A-0.tmp",
                                "result.1-2.json.1-a-0.tmp",    "result.1-2.txt.tmp",  "results.1-2.txt.1-a-0.tmp"};
  for (const char* name : others) put_file(work / name, "the player's");
  fs::create_directories(work / "result.5-6.txt.9-c-0.tmp");
  ASSERT_EQ(::mkfifo((work / "result.7-8.txt.9-d-0.tmp").c_str(), 0600), 0);
  std::set<std::string> kept = {"lock", "result.3-4.txt.77-a-0.tmp", "result.5-6.txt.9-c-0.tmp",
                                "result.7-8.txt.9-d-0.tmp"};
  kept.insert(std::begin(others), std::end(others));
  Updater u;
  updater_begin(u, setup());
  std::set<std::string> left;
  for (const fs::directory_entry& e : fs::directory_iterator(work)) left.insert(e.path().filename().string());
  EXPECT_EQ(left, kept);
  for (const char* name : others) EXPECT_EQ(file_text(work / name), "the player's") << name;
  test::lock_holder_kill(running);
}

TEST_F(UpdaterFolder, TheLastResultIsShownAndClearsTheWorkFolder) {
  fs::remove_all(base / "service");
  fs::copy(base / "service_v1", base / "service", fs::copy_options::recursive);
  struct Case {
    std::string result;
    std::string message;
    bool error;
    bool cleared;
  };
  // A result names the install whose update it tells of; one without that
  // line is an older updater's, and every install's.
  const std::string mine = journal_owner_text(install.string());
  const std::string others = journal_owner_text((base / "v1").string());
  ASSERT_FALSE(mine.empty());
  ASSERT_NE(mine, others);
  const Case cases[] = {
      {"\r\n\n", "", false, false},
      {"QM-UPD-04 couldn't put in place x: boom\r\n", "QM-UPD-04 couldn't put in place x: boom", true, true},
      {"QM-UPD-03 Quellmar was updated\n", "Updated to 1.0", false, true},
      {"QM-UPD-03 Quellmar was updated\n" + mine, "Updated to 1.0", false, true},
      {"QM-UPD-04 couldn't put in place x: boom\n" + mine, "QM-UPD-04 couldn't put in place x: boom", true, true},
      {"QM-UPD-03 Quellmar was updated\n" + others, "", false, false},
      {"QM-UPD-04 couldn't put in place x: boom\n" + others, "", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.result);
    put_file(work / "result.txt", c.result);
    put_file(work / "files/f", "f");
    put_file(work / "backup/b", "b");
    put_file(install / UPDATE_BACKUP_NAME / "b", "b");
    test::backup_mark(work / "backup");
    test::backup_mark(install / UPDATE_BACKUP_NAME);
    Updater u;
    updater_begin(u, setup());
    EXPECT_EQ(u.result, c.message);
    EXPECT_EQ(u.result_error, c.error);
    // No plan names the download: every start clears it.
    EXPECT_FALSE(fs::exists(work / "files"));
    EXPECT_EQ(fs::exists(work / "backup"), !c.cleared);
    EXPECT_EQ(fs::exists(install / UPDATE_BACKUP_NAME), !c.cleared);
    EXPECT_EQ(fs::exists(work / "result.txt"), !c.cleared);
    settle(u);
    EXPECT_EQ(u.stage, UPDATER_UP_TO_DATE);
    EXPECT_EQ(u.result, c.message);
    fs::remove_all(work);
    fs::remove_all(install / UPDATE_BACKUP_NAME);
  }
}

// A plan that a process holds keeps the downloads it names, a save of one
// under way too; a plan whose holder ended, even as a child not yet reaped,
// or that nobody holds (a game that died mid-download) goes at the next
// download's start with what only it named.
TEST_F(UpdaterFolder, ADownloadsStartClearsOnlyWhatNoHeldPlanNames) {
  Updater u;
  updater_begin(u, setup());
  settle(u);
  ASSERT_EQ(u.stage, UPDATER_READY) << u.message;
  const std::string held(128, '1');
  const std::string ended(128, '2');
  const std::string none(128, '3');
  for (const std::string& name : {held, held + ".Xy12Zw", ended, none, std::string("stray")}) {
    put_file(work / "files" / name, "bytes");
  }
  const auto plan_of = [&](const char* name, const std::string& download) {
    put_file(work / name, "put\tdata/a.bin\t" + (work / "files" / download).string() + "\t0\n");
    return (work / name).string();
  };
  const std::string held_plan = plan_of("plan.held01.txt", held);
  const std::string ended_plan = plan_of("plan.ended1.txt", ended);
  const std::string none_plan = plan_of("plan.none01.txt", none);
  const int held_fd = ::open(held_plan.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_EQ(::flock(held_fd, LOCK_SH), 0);
  const pid_t holder = ::fork();
  if (holder == 0) {
    const int fd = ::open(ended_plan.c_str(), O_RDONLY);
    ::_exit(fd >= 0 && ::flock(fd, LOCK_SH) == 0 ? 0 : 1);
  }
  ASSERT_GT(holder, 0);
  siginfo_t info {};
  // Ended, and left unreaped.
  ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(holder), &info, WEXITED | WNOWAIT), 0);
  updater_download(u);
  EXPECT_EQ(u.stage, UPDATER_DOWNLOADING) << u.message;
  updater_cancel(u);
  EXPECT_TRUE(fs::exists(held_plan));
  EXPECT_TRUE(fs::exists(work / "files" / held));
  EXPECT_TRUE(fs::exists(work / "files" / (held + ".Xy12Zw")));
  for (const fs::path& gone : {fs::path(ended_plan), fs::path(none_plan), work / "files" / ended,
                               work / "files" / none, work / "files/stray"}) {
    EXPECT_FALSE(fs::exists(gone)) << gone;
  }
  EXPECT_TRUE(fs::exists(u.plan_file->path));
  test::program_wait(holder);
  ::close(held_fd);

  // The work folder removed under the game: its next download holds a plan
  // that is there.
  fs::remove_all(work);
  updater_download(u);
  EXPECT_EQ(u.stage, UPDATER_DOWNLOADING) << u.message;
  updater_cancel(u);
  const int probe = ::open(u.plan_file->path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(probe, 0);
  EXPECT_NE(::flock(probe, LOCK_EX | LOCK_NB), 0) << "the plan is nobody's";
  ::close(probe);
}

// A download that failed, or a game killed mid-download, leaves its plan
// with no holder and its downloads: the next start clears them, whatever it
// has to show (nothing, a result of only line ends, another install's
// result, one of its own). What a plan still held names stays, its save
// under way too.
TEST_F(UpdaterFolder, EveryStartClearsWhatNoHeldPlanNames) {
  const std::string a_hash = test::sha512_hex_of(std::string(3000, 'A'));
  // The failing file is refused only once another download is saved, so the
  // failed download leaves one behind whatever order the answers come in.
  // Held by value: a request aborted by one of this test's updaters may be
  // answered after the test's locals are gone.
  http_service_stop(service);
  service.handler = [a_hash, files = work / "files"](const HttpRecord& r, HttpRoute* refused) {
    if (r.target != "/files/" + a_hash) return false;
    const auto saved = [&] {
      std::error_code ec;
      for (const fs::directory_entry& e : fs::directory_iterator(files, ec)) {
        if (e.path().filename().string().find('.') == std::string::npos) return true;
      }
      return false;
    };
    for (int i = 0; i < 1000 && !saved(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    *refused = answer(404, "");
    return true;
  };
  std::string start_err;
  ASSERT_TRUE(http_service_start(service, &start_err)) << start_err;
  {
    Updater failed;
    updater_begin(failed, setup());
    settle(failed);
    ASSERT_EQ(failed.stage, UPDATER_READY) << failed.message;
    updater_download(failed);
    tick_past(failed, {UPDATER_DOWNLOADING});
    ASSERT_EQ(failed.stage, UPDATER_FAILED) << failed.message;
    ASSERT_TRUE(failed.plan_file);
    EXPECT_TRUE(fs::exists(failed.plan_file->path));
  }
  ASSERT_FALSE(fs::is_empty(work / "files"));
  Updater again;
  updater_begin(again, setup());
  for (const fs::directory_entry& e : fs::directory_iterator(work)) {
    EXPECT_FALSE(e.path().filename().string().starts_with("plan.")) << e.path();
  }
  EXPECT_FALSE(fs::exists(work / "files"));

  const std::string held(128, '1');
  const std::string unheld(128, '2');
  const auto plan_of = [&](const char* name, const std::string& download) {
    put_file(work / name, "put\tdata/a.bin\t" + (work / "files" / download).string() + "\t0\n");
    return (work / name).string();
  };
  struct Case {
    const char* name;
    std::string result;
  };
  const Case cases[] = {
      {"nothing to show", ""},
      {"a result of only line ends", "\r\n"},
      {"another install's result",
       "QM-UPD-03 Quellmar was updated\n" + journal_owner_text((base / "v1").string())},
      {"its own result", "QM-UPD-04 couldn't put in place x: boom\n" + journal_owner_text(install.string())},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(work);
    for (const std::string& name : {held, held + ".Xy12Zw", unheld, std::string("stray")}) {
      put_file(work / "files" / name, "bytes");
    }
    const std::string held_plan = plan_of("plan.held01.txt", held);
    const std::string unheld_plan = plan_of("plan.gone01.txt", unheld);
    if (!c.result.empty()) put_file(work / "result.txt", c.result);
    const int held_fd = ::open(held_plan.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(::flock(held_fd, LOCK_SH), 0);
    Updater u;
    updater_begin(u, setup());
    EXPECT_TRUE(fs::exists(held_plan));
    EXPECT_TRUE(fs::exists(work / "files" / held));
    EXPECT_TRUE(fs::exists(work / "files" / (held + ".Xy12Zw")));
    for (const fs::path& gone : {fs::path(unheld_plan), work / "files" / unheld, work / "files/stray"}) {
      EXPECT_FALSE(fs::exists(gone)) << gone;
    }
    ::close(held_fd);
  }
}

// A player may put a link at any name in update/ (the downloads on a
// bigger disk) or at the install's backup: a start's clean-up removes such a
// link as a link, or passes it over, and never takes what stands where it
// leads. The folder it leads to holds a file of the player's, one named like
// a download no plan names, and a "journal.txt" of the player's, one line:
// another copy's download holds its plan meanwhile.
TEST_F(UpdaterFolder, NoStartClearsThroughALink) {
  const fs::path elsewhere = base / "elsewhere";
  const std::string unheld(128, '3');
  const std::string held(128, '1');
  const std::map<std::string, std::string> players = {
      {"notes.txt", "the player's notes"}, {unheld, "not a download"}, {"journal.txt", "my journal"}};
  struct Case {
    const char* name;
    fs::path link;     // the link, to elsewhere
    bool to_file;      // to elsewhere's notes.txt rather than the folder
    bool passed_over;  // the log names it as passed over, never followed
  };
  const Case cases[] = {
      {"the downloads' folder", work / "files", false, true},
      {"the backup", work / "backup", false, false},
      {"the install's backup", install / UPDATE_BACKUP_NAME, false, false},
      {"a download's name", work / "files" / unheld, false, false},
      {"a plan's name", work / "plan.link01.txt", true, false},
      {"a result's name", updater_result_path(work.string(), install.string()), true, false},
      {"the updater copy's name", work / "quellmar_updater.link01", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(work);
    fs::remove_all(elsewhere);
    fs::remove_all(install / UPDATE_BACKUP_NAME);
    for (const auto& [name, text] : players) put_file(elsewhere / name, text);
    put_file(work / "files" / held, "bytes");
    put_file(work / "plan.held01.txt", "put\tdata/a.bin\t" + (work / "files" / held).string() + "\t0\n");
    const int held_fd = ::open((work / "plan.held01.txt").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(::flock(held_fd, LOCK_SH), 0);
    if (c.link == work / "files") fs::remove_all(work / "files");
    fs::create_directories(c.link.parent_path());
    fs::create_symlink(c.to_file ? elsewhere / "notes.txt" : elsewhere, c.link);
    const std::map<std::string, std::string> before = tree_of(elsewhere);
    // A result to show, so that the start clears the backups too.
    if (c.link.filename() != fs::path(updater_result_path(work.string(), install.string())).filename()) {
      put_file(work / "result.txt", std::string(UPDATE_DONE_TEXT) + "\n" + journal_owner_text(install.string()));
    }
    // The game's start: the put-back, then the updater.
    Updater u;
    updater_rollback(setup((base / "bin/quellmar_updater").string()));
    updater_begin(u, setup((base / "bin/quellmar_updater").string()));
    EXPECT_EQ(tree_of(elsewhere), before);
    EXPECT_EQ(logged(c.link.string() + " is a link: passed over, nothing in it cleared"), c.passed_over ? 1u : 0u);
    ::close(held_fd);
  }
}

// A copy stopped while it holds update/lock (a debugger, a terminal's
// Ctrl+Z) holds no other copy's start: the start leaves its clean-up for a
// later one and says so, and what the clean-up would have taken stays. A
// download doesn't begin without the lock either (its plan could be made
// while the stopped copy reads the plans), and says why.
TEST_F(UpdaterFolder, AStoppedCopyHoldingTheLockStallsNoStart) {
  const std::string unheld(128, '2');
  put_file(work / "files" / unheld, "bytes");
  put_file(work / "plan.gone01.txt", "put\tdata/a.bin\t" + (work / "files" / unheld).string() + "\t0\n");
  StoppedCopy stopped;
  ASSERT_TRUE(stopped.hold(work / UPDATE_LOCK_NAME));
  UpdaterSetup s = setup();
  s.lock_wait_ms = 20;
  Updater u;
  updater_begin(u, s);
  const std::string held_by = (work / UPDATE_LOCK_NAME).string() +
                              " is held by another copy of Quellmar that doesn't let it go (stopped?): ";
  EXPECT_EQ(logged(held_by + "the start's clean-up is left for later"), 1u);
  EXPECT_TRUE(fs::exists(work / "plan.gone01.txt"));
  EXPECT_TRUE(fs::exists(work / "files" / unheld));
  settle(u);
  ASSERT_EQ(u.stage, UPDATER_READY) << u.message;
  updater_download(u);
  EXPECT_EQ(u.stage, UPDATER_FAILED);
  const std::string busy = "QM-UPD-02 another copy of Quellmar keeps the update folder busy (" +
                           (work / UPDATE_LOCK_NAME).string() + "): let it go on or quit it, then try again";
  EXPECT_EQ(u.message, busy);
  EXPECT_EQ(logged(busy), 1u);
  EXPECT_FALSE(u.plan_file);
  EXPECT_EQ(names(work, "plan."), 1u);
  EXPECT_TRUE(fs::exists(work / "files" / unheld));
}

// A fifo at the install's release.json would hold the start for good
// waiting for a writer: it is read as no release, and the log says why.
TEST_F(UpdaterFolder, AFifoAtTheInstallsReleaseHoldsNoStart) {
  const fs::path release = install / "release.json";
  fs::remove(release);
  ASSERT_EQ(::mkfifo(release.c_str(), 0600), 0);
  Updater u;
  updater_begin(u, setup());
  EXPECT_EQ(u.stage, UPDATER_OFF);
  EXPECT_EQ(logged(release.string() + " isn't a regular file: read as none"), 1u);
  EXPECT_EQ(u.message, release.string() + " doesn't hold a release");
}

// What the hook below needs while the updater copies: install B's game,
// whose download saves into the same work folder.
struct SecondDownload {
  UpdateWatch* watch = nullptr;
  Updater* other = nullptr;
  fs::path part;  // the copy under way in the install
  bool done = false;
};

SecondDownload second;

// Called before each change the updater makes; once the copy of the large
// file is a chunk in, B's downloads end, on a disk that fills up at 1.5 MiB.
void second_download_saves() {
  ++second.watch->kill_before;
  std::error_code ec;
  if (second.done || fs::file_size(second.part, ec) < 1048576 || ec) return;
  second.done = true;
  struct rlimit was {};
  ::getrlimit(RLIMIT_FSIZE, &was);
  struct rlimit full = was;
  full.rlim_cur = 1572864;
  const auto handler = ::signal(SIGXFSZ, SIG_IGN);
  ::setrlimit(RLIMIT_FSIZE, &full);
  UpdaterFolder::tick_past(*second.other, {UPDATER_DOWNLOADING});
  ::setrlimit(RLIMIT_FSIZE, &was);
  ::signal(SIGXFSZ, handler);
}

// Installs A and B both download 1.1, B's answers slower. A's updater copies
// a large file while B saves the same file again and its disk fills up: A's
// copy is of the file A's game checked, whole, and B is told its save
// failed.
TEST_F(UpdaterFolder, ASecondDownloadOfAFileLeavesTheOneBeingCopied) {
  put_file(v2 / "data/big.bin", std::string(2621440, 'g'));
  fs::remove_all(base / "service");
  release_of(v2, base / "service", "1.1", 110);
  const fs::path other = base / "other";
  fs::copy(install, other, fs::copy_options::recursive);
  Updater b;
  start(b, setup_of(other));
  settle(b);
  ASSERT_EQ(b.stage, UPDATER_READY) << b.message;
  updater_download(b);
  Updater a;
  start(a, setup());
  settle(a);
  ASSERT_EQ(a.stage, UPDATER_READY) << a.message;
  updater_download(a);
  tick_past(a, {UPDATER_DOWNLOADING});
  ASSERT_EQ(a.stage, UPDATER_HANDED_OVER) << a.message;

  // A's updater program's steps, here in-process so that B's saves land
  // between two chunks of its copy.
  std::vector<PlanEntry> entries;
  ASSERT_TRUE(plan_read(a.plan_file->path, &entries));
  UpdateWatch watch;
  watch.kill_before = 0;
  watch.kill = second_download_saves;
  second = SecondDownload{&watch, &b, install / "data/big.bin.part", false};
  std::string err;
  const bool applied = apply_update(install.string(), entries, (work / "backup").string(), &err, &watch);
  ASSERT_TRUE(second.done);
  EXPECT_EQ(b.stage, UPDATER_FAILED);
  EXPECT_EQ(b.message, "QM-UPD-02 couldn't save data/big.bin (is the disk full?)");
  ASSERT_TRUE(applied) << err;
  EXPECT_EQ(file_text(install / "data/big.bin").size(), 2621440u);
  EXPECT_TRUE(tree_of(install) == tree_of(v2));
}

// A fifo the test reads from: how a process it didn't start itself (an
// updater program, the game that one starts) tells it that it got there.
int fifo_make(const fs::path& path) {
  ::mkfifo(path.c_str(), 0600);
  return ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
}

// What was written to the fifo until its writer closed it; what came by
// then where that takes more than a minute.
std::string fifo_read(int fd) {
  std::string text;
  using std::chrono::steady_clock;
  const auto deadline = steady_clock::now() + std::chrono::seconds(60);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - steady_clock::now());
    pollfd p{fd, POLLIN, 0};
    const int ready = left.count() > 0 ? ::poll(&p, 1, static_cast<int>(left.count())) : 0;
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    char buffer[256];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) text.append(buffer, static_cast<size_t>(n));
    if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) break;
  }
  return text;
}

// A game that an updater program starts: it writes its process id into the
// fifo and runs for two minutes, or until the test ends it.
std::string game_of(const fs::path& program, const fs::path& fifo) {
  put_file(program, "#!/bin/sh\necho $$ > '" + fifo.string() + "'\nexec sleep 120\n", true);
  return program.string();
}

// The process id a game of game_of wrote into the fifo; 0 for none.
pid_t game_started(int fifo) {
  const pid_t pid = static_cast<pid_t>(std::strtol(fifo_read(fifo).c_str(), nullptr, 10));
  return pid > 1 ? pid : 0;
}

// The real updater program behind a script at path, for a game that is this
// test, which doesn't quit: it is told to wait for a process that is gone.
std::string updater_told_gone(const fs::path& path) {
  const std::string gone = std::to_string(test::gone_pid());
  put_file(path,
           "#!/bin/sh\nn=$#\nprev=\nfor a in \"$@\"; do\n"
           "  if [ \"$prev\" = --wait ]; then set -- \"$@\" " + gone + "; else set -- \"$@\" \"$a\"; fi\n"
           "  prev=$a\ndone\nshift \"$n\"\nexec '" + resource_dir() + "quellmar_updater' \"$@\"\n",
           true);
  return path.string();
}

// One user folder, two installs. A's game (the driver, a process of its
// own) hands over to the real updater program, which waits for it to quit.
// Meanwhile B, 1.1 but for data/b.bin and release.json, downloads what it
// lacks (files A's update puts too) and hands over in turn, and its updater
// program, told that B's game is gone, updates B at once. Then A's game
// quits: A's update still has every file A downloaded, and each install's
// next start shows its own result, B's first. B's backup stands in the
// shared folder until B's start: A's update keeps its own in A's folder,
// which A's start clears. The games the updater programs start again hold
// nothing of the plans: with them still running, the first start clears
// every download.
TEST_F(UpdaterFolder, AnotherInstallsUpdateLeavesAWaitingUpdateItsFilesAndItsResult) {
  const fs::path other = base / "other";
  fs::copy(v2, other, fs::copy_options::recursive);
  put_file(other / "data/b.bin", "bbbb");
  fs::copy_file(base / "v1/release.json", other / "release.json", fs::copy_options::overwrite_existing);
  const int a_report = fifo_make(base / "a_report");
  const int a_started = fifo_make(base / "a_started");
  const int b_started = fifo_make(base / "b_started");
  ASSERT_TRUE(a_report >= 0 && a_started >= 0 && b_started >= 0);
  ASSERT_EQ(::mkfifo((base / "a_hold").c_str(), 0600), 0);

  ProcessesEnded ended;
  ended.child = test::program_start(
      resource_dir() + "qm_update_driver",
      {http_service_url(service), install.string(), work.string(), resource_dir() + "quellmar_updater",
       game_of(base / "a_relaunch", base / "a_started"), (base / "a_report").string(), (base / "a_hold").string()});
  ASSERT_GT(ended.child, 0);
  ASSERT_EQ(fifo_read(a_report).rfind("fetches ", 0), 0u) << "A's game didn't hand over";
  const int hold = ::open((base / "a_hold").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(hold, 0);

  // B's game is this test, which doesn't quit: its updater program is told
  // of a process that is gone.
  UpdaterSetup b_setup = setup_of(other, updater_told_gone(base / "b_program/quellmar_updater"));
  b_setup.relaunch_app = game_of(base / "b_relaunch", base / "b_started");
  Updater b;
  start(b, b_setup);
  settle(b);
  ASSERT_EQ(b.stage, UPDATER_READY) << b.message;
  EXPECT_EQ(b.plan.puts.size(), 2u);
  updater_download(b);
  tick_past(b, {UPDATER_DOWNLOADING});
  ASSERT_EQ(b.stage, UPDATER_HANDED_OVER) << b.message;
  ended.others.push_back(game_started(b_started));
  ASSERT_GT(ended.others.back(), 0) << "B's game wasn't started again";
  EXPECT_EQ(tree_of(other), tree_of(v2));

  ::close(hold);
  const int status = test::program_wait(ended.child);
  ended.child = -1;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  ended.others.push_back(game_started(a_started));
  ASSERT_GT(ended.others.back(), 0) << "A's game wasn't started again";
  auto a_files = tree_of(install);
  EXPECT_EQ(a_files.erase(UPDATE_BACKUP_NAME), 1u) << "A's update took B's backup";
  std::erase_if(a_files, [](const auto& e) { return e.first.starts_with(std::string(UPDATE_BACKUP_NAME) + "/"); });
  EXPECT_EQ(a_files, tree_of(v2)) << result_text(work, install);

  b = Updater{};
  Updater b_next;
  start(b_next, b_setup);
  EXPECT_EQ(b_next.result, "Updated to 1.1");
  EXPECT_FALSE(fs::exists(work / "files"));
  Updater a_next;
  start(a_next, setup());
  EXPECT_EQ(a_next.result, "Updated to 1.1");
  EXPECT_FALSE(a_next.result_error);
  EXPECT_EQ(tree_of(install), tree_of(v2));
  for (const int fd : {a_report, a_started, b_started}) ::close(fd);
}

// The moment between the game quitting and its updater program putting the
// files in place: the game's hold on its plan went with it, and the updater
// program (the tests' build, stopped there) holds the plan alone. Another
// copy of the game starting then, whose start clears the work folder, leaves
// the plan and its downloads, and the update goes in whole.
TEST_F(UpdaterFolder, AStartWhileTheUpdaterTakesOverLeavesItsPlanAndDownloads) {
  const int report = fifo_make(base / "report");
  ASSERT_GE(report, 0);
  ASSERT_EQ(::mkfifo((base / "hold").c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo((base / "stop").c_str(), 0600), 0);
  test::ChildFaults env;
  env.env.push_back({"QM_UPDATER_STOP", (base / "stop").string()});
  ProcessesEnded ended;
  ended.child = test::program_start(resource_dir() + "qm_update_driver",
                                    {http_service_url(service), install.string(), work.string(),
                                     resource_dir() + "qm_updater_killable", "/bin/true", (base / "report").string(),
                                     (base / "hold").string()},
                                    env);
  ASSERT_GT(ended.child, 0);
  ASSERT_EQ(fifo_read(report).rfind("fetches ", 0), 0u) << "the game didn't hand over";
  ::close(::open((base / "hold").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));
  const int status = test::program_wait(ended.child);
  ended.child = -1;
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  // The updater program opens its end once it has seen the game gone.
  const int stop = fifo_writer_when_read(base / "stop");
  ASSERT_GE(stop, 0) << "the updater program never saw the game gone";
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  ASSERT_EQ(names(work, "plan."), 1u);
  ASSERT_EQ(names(work, "qm_updater_killable."), 1u);
  const size_t downloads = names(work / "files", "");
  ASSERT_GT(downloads, 0u);

  // Another install's start with a result to show, which clears what no
  // held plan needs: its updater program is the same, so the copies it
  // removes when nobody holds them are those of the stopped one's name.
  const fs::path other = base / "other";
  fs::copy(base / "v1", other, fs::copy_options::recursive);
  put_file(work / "result.txt", "QM-UPD-04 an older updater's result\n");
  Updater o;
  updater_begin(o, setup_of(other, resource_dir() + "qm_updater_killable"));
  EXPECT_EQ(o.result, "QM-UPD-04 an older updater's result");
  EXPECT_EQ(names(work, "plan."), 1u);
  EXPECT_EQ(names(work / "files", ""), downloads);
  EXPECT_EQ(names(work, "qm_updater_killable."), 1u) << "the copy the updater program runs from went";

  ::close(stop);
  // Until it is done: its result written, and then its copy taken away.
  std::string result;
  while (((result = result_text(work, install)).empty() || names(work, "qm_updater_killable") != 0) &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(result.rfind("QM-UPD-03", 0), 0u) << result;
  EXPECT_EQ(tree_of(install), tree_of(v2));
  EXPECT_EQ(names(work, "qm_updater_killable"), 0u) << "the updater program left its copy";
  ::close(report);
}

// The game's folder moved away since the start locked it (another folder
// put at its path, or none): the updater program would lock and change
// what stands at the path, not the folder this copy and any other run
// from, so the Update button refuses in one line that names it, nothing
// downloaded.
TEST_F(UpdaterFolder, TheUpdateButtonRefusesAnInstallMovedAwaySinceTheStart) {
  const fs::path moved = base / "moved";
  const struct {
    const char* what;
    bool anew;  // another folder at the install's path
    std::string cause;
  } cases[] = {
      {"another folder put at its path", true, " leads to another folder now than the one locked"},
      {"nothing at its path", false, " is gone since it was locked"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(work);
    UpdaterSetup s = setup();
    // Taken as the game's start takes it.
    InstallStart start;
    install_start(s, INSTALL_PLACING_WAIT_MS, nullptr, &start);
    ASSERT_GE(start.hold, 0) << start.unheld;
    s.install_hold = start.hold;
    Updater u;
    updater_begin(u, s);
    settle(u);
    ASSERT_EQ(u.stage, UPDATER_READY) << u.message;
    fs::rename(install, moved);
    if (c.anew) fs::copy(moved, install, fs::copy_options::recursive);
    const size_t asked = file_requests();
    updater_download(u);
    EXPECT_EQ(u.stage, UPDATER_READY);
    EXPECT_EQ(u.message, UPDATE_LOCK_UNTAKEN_TEXT + install.string() + c.cause);
    EXPECT_EQ(names(work, "plan."), 0u);
    EXPECT_EQ(file_requests(), asked);
    ::close(s.install_hold);
    fs::remove_all(install);
    fs::rename(moved, install);
  }
}

// The Update button with another copy of the install running says so and
// downloads nothing; a copy of another install sharing the user folder, or
// this game's own hold, stands in no way.
TEST_F(UpdaterFolder, TheUpdateButtonSaysAnotherCopyOfTheInstallRuns) {
  const fs::path other = base / "other";
  fs::copy(base / "v1", other, fs::copy_options::recursive);
  struct Case {
    const char* what;
    fs::path running;  // the install another copy runs from; empty: none
    bool own_hold;     // this game holds its install, as the game does
    bool refused;
  };
  const Case cases[] = {
      {"a copy of this install", install, false, true},
      {"a copy of this install beside this game's hold", install, true, true},
      {"a copy of another install", other, true, false},
      {"no other copy", fs::path(), true, false},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(work);
    RunningCopy copy;
    if (!c.running.empty()) {
      ASSERT_TRUE(copy.start(c.running, work, base / ("copy" + std::to_string(n++))));
    }
    UpdaterSetup s = setup();
    // The hold the game's start takes and keeps for its run.
    InstallStart start;
    if (c.own_hold) install_start(s, INSTALL_PLACING_WAIT_MS, nullptr, &start);
    s.install_hold = c.own_hold ? start.hold : -1;
    ASSERT_EQ(c.own_hold, s.install_hold >= 0) << start.unheld;
    Updater u;
    updater_begin(u, s);
    settle(u);
    ASSERT_EQ(u.stage, UPDATER_READY) << u.message;
    const size_t asked = file_requests();
    const std::string refusal = "QM-UPD-04 another copy of Quellmar is running from this folder: quit it, then update";
    const size_t said = logged(refusal);
    updater_download(u);
    if (c.refused) {
      EXPECT_EQ(u.stage, UPDATER_READY);
      EXPECT_TRUE(u.error);
      EXPECT_EQ(u.message, refusal);
      EXPECT_EQ(logged(refusal), said + 1);
      EXPECT_EQ(names(work, "plan."), 0u);
      EXPECT_EQ(file_requests(), asked);
      // Once it has quit, the same button goes on.
      copy.quit();
      updater_download(u);
    }
    tick_past(u, {UPDATER_DOWNLOADING});
    EXPECT_EQ(u.stage, UPDATER_HANDED_OVER) << u.message;
    if (s.install_hold >= 0) ::close(s.install_hold);
  }
}

// The game (the update driver) of f's install clicks Update and hands
// over; its updater program, whose lines go to said, is let go only once a
// second copy of the install runs, and is waited for (at most 60 s) until
// it says it waits for that copy or has a result.
struct UpdaterBesideACopy {
  ProcessesEnded ended;
  RunningCopy second;
  int report = -1;
  std::chrono::steady_clock::time_point deadline;
  ~UpdaterBesideACopy() {
    if (report >= 0) ::close(report);
  }
};

constexpr const char* UPDATER_WAITING_LINE = "quellmar_updater: waiting for the other copies of Quellmar to quit";

void updater_beside_a_copy(UpdaterFolder& f, const fs::path& said, const fs::path& mark, UpdaterBesideACopy* u) {
  u->report = fifo_make(f.base / "report");
  ASSERT_GE(u->report, 0);
  ASSERT_EQ(::mkfifo((f.base / "hold").c_str(), 0600), 0);
  test::ChildFaults env;
  env.env.push_back({"QM_UPDATE_MARK", mark.string()});
  // What the updater program says goes where the game's lines go, a file.
  u->ended.child = test::program_start(
      "/bin/sh",
      {"-c", "exec \"$0\" \"$@\" 2>'" + said.string() + "'", resource_dir() + "qm_update_driver",
       http_service_url(f.service), f.install.string(), f.work.string(), resource_dir() + "quellmar_updater",
       (f.install / "quellmar").string(), (f.base / "report").string(), (f.base / "hold").string()},
      env);
  ASSERT_GT(u->ended.child, 0);
  ASSERT_EQ(fifo_read(u->report).rfind("fetches ", 0), 0u) << "the game didn't hand over";
  const int hold = ::open((f.base / "hold").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(hold, 0);
  ASSERT_TRUE(u->second.start(f.install, f.work, f.base / "second"));
  ::close(hold);
  const int status = test::program_wait(u->ended.child);
  u->ended.child = -1;
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  u->deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (count_in(said, UPDATER_WAITING_LINE) == 0 && result_text(f.work, f.install).empty() &&
         std::chrono::steady_clock::now() < u->deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// Two copies of one install running, Update clicked in one: its updater
// program waits for both to quit (the other started after the click), and
// no file of the install changes until then. Then the update goes in and
// the copy that clicked comes back as the new release's program.
TEST_F(UpdaterFolder, AnUpdateWaitsForEveryCopyOfTheInstallToQuit) {
  const fs::path mark = base / "mark.txt";
  const fs::path said = base / "said.txt";
  const auto v1 = tree_of(base / "v1");
  UpdaterBesideACopy u;
  ASSERT_NO_FATAL_FAILURE(updater_beside_a_copy(*this, said, mark, &u));
  EXPECT_EQ(count_in(said, UPDATER_WAITING_LINE), 1u) << file_text(said);
  EXPECT_EQ(result_text(work, install), "");
  EXPECT_EQ(tree_of(install), v1);
  EXPECT_FALSE(fs::exists(mark));

  u.second.quit();
  while (file_text(mark) != "marked\n" && std::chrono::steady_clock::now() < u.deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(file_text(mark), "marked\n");
  EXPECT_EQ(tree_of(install), tree_of(v2));
  EXPECT_EQ(result_text(work, install).rfind("QM-UPD-03", 0), 0u);
}

// The install moved away while its updater program waits for another copy
// of it to quit, and another install of 1.0 put at its path: the lock the
// program then takes is the moved folder's, whose copies it waited for,
// not those of the folder now at the path. Nothing goes into either, and
// the result says why in one line.
TEST_F(UpdaterFolder, AnUpdateGoesIntoNoFolderPutAtTheLockedOnesPath) {
  const fs::path said = base / "said.txt";
  const fs::path moved = base / "moved";
  const auto v1 = tree_of(base / "v1");
  UpdaterBesideACopy u;
  ASSERT_NO_FATAL_FAILURE(updater_beside_a_copy(*this, said, base / "mark.txt", &u));
  ASSERT_EQ(count_in(said, UPDATER_WAITING_LINE), 1u) << file_text(said);

  fs::rename(install, moved);
  fs::copy(base / "v1", install, fs::copy_options::recursive);
  u.second.quit();
  while (result_text(work, install).empty() && std::chrono::steady_clock::now() < u.deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(result_text(work, install),
            update_result_text(UPDATE_LOCK_UNTAKEN_TEXT + install.string() +
                                   " leads to another folder now than the one locked",
                               UPDATE_CAUSE_LOCK_UNTAKEN) +
                "\n" + journal_owner_text(install.string()));
  EXPECT_TRUE(tree_of(install) == v1) << "the folder at the install's path changed";
  EXPECT_TRUE(tree_of(moved) == v1) << "the moved install changed";
}

// A game started "--windowed" hands that on, through the updater program,
// to the game it starts again once the update is in place.
TEST_F(UpdaterFolder, TheGameStartedAgainOpensItsWindowAsThePlayerHadIt) {
  const int started = fifo_make(base / "started");
  ASSERT_GE(started, 0);
  UpdaterSetup s = setup(updater_told_gone(base / "program/quellmar_updater"));
  put_file(base / "relaunch", "#!/bin/sh\necho \"$#:$*\" > '" + (base / "started").string() + "'\n", true);
  s.relaunch_app = (base / "relaunch").string();
  s.relaunch_options = {"--windowed"};
  Updater u;
  updater_begin(u, s);
  ASSERT_NO_FATAL_FAILURE(hand_over(u));
  EXPECT_EQ(fifo_read(started), "1:--windowed\n");
  EXPECT_EQ(tree_of(install), tree_of(v2)) << result_text(work, install);
  ::close(started);
}

// The install's tree less the backup an update kept in it, and less a link
// the player put at that name (the tree shows one as the entries where it
// leads, "../" and on).
std::map<std::string, std::string> install_less_backup(const fs::path& install) {
  auto tree = tree_of(install);
  std::erase_if(tree, [](const auto& e) {
    return e.first.rfind(UPDATE_BACKUP_NAME, 0) == 0 || e.first.rfind("../", 0) == 0;
  });
  return tree;
}

// A link (the player's) at the install's .update_backup or at update/backup,
// leading to a folder that holds a journal naming this install, is no
// update's record, which no start would ever end: no start holds the
// updates for it, with a result to show or without, it and what it leads
// to stay as they are, and an update then goes in (its backup at the other
// name).
TEST_F(UpdaterFolder, ALinkAtABackupsNameHoldsNoUpdate) {
  const fs::path elsewhere = base / "elsewhere";
  const fs::path install_backup = install / UPDATE_BACKUP_NAME;
  for (const fs::path& link : {install_backup, work / "backup"}) {
    SCOPED_TRACE(link.string());
    fs::remove_all(install);
    fs::remove_all(work);
    fs::remove_all(elsewhere);
    fs::copy(base / "v1", install, fs::copy_options::recursive);
    put_file(elsewhere / "journal.txt", journal_owner_text(install.string()) +
                                            test::journal_new_line("data/a.bin", "new a") + "begin\nput\tdata/a.bin\t1\n");
    put_file(elsewhere / "data/a.bin", "the player's a");
    const auto before = tree_of(elsewhere);
    fs::create_directories(link.parent_path());
    fs::create_symlink(elsewhere, link);
    UpdaterSetup s = setup_of(install, updater_told_gone(base / "program/quellmar_updater"));
    s.relaunch_app = "/bin/true";
    for (const bool result : {false, true}) {
      if (result) put_file(work / "result.txt", std::string(UPDATE_DONE_TEXT) + "\n" + journal_owner_text(install.string()));
      Updater u;
      start(u, s);
      EXPECT_EQ(u.held, "");
      settle(u);
      EXPECT_EQ(u.stage, UPDATER_READY) << u.message;
      EXPECT_EQ(tree_of(elsewhere), before);
    }
    Updater u;
    start(u, s);
    ASSERT_NO_FATAL_FAILURE(hand_over(u));
    std::string result;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while ((result = result_text(work, install)).empty() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(result.rfind("QM-UPD-03", 0), 0u) << result;
    EXPECT_EQ(install_less_backup(install), tree_of(v2));
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(link)));
    EXPECT_EQ(tree_of(elsewhere), before);
  }
}

// What stands at a name in the folder, as a line to compare: a link as
// where it leads, a file as its bytes, a folder as all it holds.
std::string standing_at(const fs::path& at) {
  const fs::file_status st = fs::symlink_status(at);
  if (fs::is_symlink(st)) return "link " + fs::read_symlink(at).string();
  if (fs::is_regular_file(st)) return "file " + file_text(at);
  if (!fs::is_directory(st)) return "nothing";
  std::string line = "folder";
  for (const auto& [path, entry] : tree_of(at)) line += " " + path + "=" + entry;
  return line;
}

// Only a folder an update made, with its mark whole in it, is a backup. At
// update/backup or at the install's .update_backup, a player's folder, a
// file, a link to a folder of theirs, a folder whose mark is a folder, or
// one whose mark was cut short stays as it is, whenever it came: before the
// click, after it (while the downloads run), or after the update, before
// the next start. The update keeps its backup at the other name, and where
// neither is free it is refused in one line, the install as it was: at the
// click, or by the updater program where both came after it.
TEST_F(UpdaterFolder, WhatStandsAtABackupsNameThatNoUpdateMadeStays) {
  enum What : uint8_t { FOLDER, FILE, LINK, MARK_A_FOLDER, MARK_CUT };
  enum When : uint8_t { BEFORE_CLICK, AFTER_CLICK, BEFORE_START };
  struct Case {
    What what;
    When when;
    bool both;  // else at update/backup only (at .update_backup for BEFORE_START)
  };
  const Case cases[] = {
      {FOLDER, BEFORE_CLICK, false},        {FILE, BEFORE_CLICK, false},     {LINK, BEFORE_CLICK, false},
      {MARK_A_FOLDER, BEFORE_CLICK, false}, {MARK_CUT, BEFORE_CLICK, false}, {FOLDER, AFTER_CLICK, false},
      {LINK, AFTER_CLICK, false},           {MARK_CUT, AFTER_CLICK, false},  {FOLDER, BEFORE_START, false},
      {MARK_A_FOLDER, BEFORE_START, false}, {FOLDER, BEFORE_CLICK, true},    {LINK, BEFORE_CLICK, true},
      {MARK_CUT, BEFORE_CLICK, true},       {FOLDER, AFTER_CLICK, true},     {FILE, AFTER_CLICK, true},
  };
  const fs::path shared = work / "backup";
  const fs::path near = install / UPDATE_BACKUP_NAME;
  const fs::path elsewhere = base / "elsewhere";
  const std::string mark = UPDATE_BACKUP_MARK_TEXT;
  const auto place = [&](What what, const fs::path& at) {
    fs::create_directories(at.parent_path());
    if (what == FILE) {
      put_file(at, "the player's file");
      return;
    }
    if (what == LINK) {
      fs::create_symlink(elsewhere, at);
      return;
    }
    put_file(at / "notes.txt", "the player's notes");
    if (what == MARK_A_FOLDER) fs::create_directories(at / UPDATE_BACKUP_MARK_NAME / "notes");
    if (what == MARK_CUT) put_file(at / UPDATE_BACKUP_MARK_NAME, mark.substr(0, mark.size() / 2));
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.what) + " " + std::to_string(c.when) + (c.both ? " both" : ""));
    fs::remove_all(install);
    fs::remove_all(work);
    fs::remove_all(elsewhere);
    fs::copy(base / "v1", install, fs::copy_options::recursive);
    put_file(elsewhere / "notes.txt", "the player's notes elsewhere");
    const auto elsewhere_before = tree_of(elsewhere);
    std::vector<fs::path> placed;
    if (c.both || c.when != BEFORE_START) placed.push_back(shared);
    if (c.both || c.when == BEFORE_START) placed.push_back(near);
    UpdaterSetup s = setup_of(install, updater_told_gone(base / "program/quellmar_updater"));
    s.relaunch_app = "/bin/true";
    Updater u;
    start(u, s);
    settle(u);
    ASSERT_EQ(u.stage, UPDATER_READY) << u.message;
    if (c.when == BEFORE_CLICK) {
      for (const fs::path& at : placed) place(c.what, at);
    }
    const auto install_before = install_less_backup(install);
    const size_t requests = file_requests();
    updater_download(u);
    std::map<fs::path, std::string> stood;
    if (c.both && c.when == BEFORE_CLICK) {
      for (const fs::path& at : placed) stood[at] = standing_at(at);
      EXPECT_EQ(u.stage, UPDATER_FAILED);
      EXPECT_EQ(u.message, "QM-UPD-04 " + shared.string() + " and " + near.string() + " stand" +
                               UPDATE_BACKUP_TAKEN_END);
      EXPECT_EQ(u.cause, UPDATE_CAUSE_BACKUP_TAKEN);
      EXPECT_EQ(file_requests(), requests);
    } else {
      if (c.when == AFTER_CLICK) {
        for (const fs::path& at : placed) place(c.what, at);
      }
      for (const fs::path& at : placed) stood[at] = standing_at(at);
      tick_past(u, {UPDATER_DOWNLOADING});
      ASSERT_EQ(u.stage, UPDATER_HANDED_OVER) << u.message;
      std::string result;
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
      while ((result = result_text(work, install)).empty() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      // Its result is written before its journal goes: the next start
      // comes once it has ended, or it would find the backup still needed.
      for (const pid_t updater : children_running("quellmar_updater")) test::program_wait(updater);
      if (c.both) {
        EXPECT_EQ(result, update_result_text("QM-UPD-04 " + near.string() + " stands" + UPDATE_BACKUP_TAKEN_END,
                                             UPDATE_CAUSE_BACKUP_TAKEN) +
                              "\n" + journal_owner_text(install.string()));
      } else {
        EXPECT_EQ(result.rfind("QM-UPD-03", 0), 0u) << result;
      }
    }
    EXPECT_EQ(install_less_backup(install), c.both ? install_before : tree_of(v2));
    if (c.when == BEFORE_START) {
      for (const fs::path& at : placed) {
        place(c.what, at);
        stood[at] = standing_at(at);
      }
    }
    // The next start clears the update's own backup, and nothing else.
    Updater next;
    start(next, s);
    if (!(c.both && c.when == BEFORE_CLICK)) {
      EXPECT_EQ(next.result_cause, c.both ? UPDATE_CAUSE_BACKUP_TAKEN : UPDATE_CAUSE_UPDATED) << next.result;
    }
    for (const auto& [at, line] : stood) EXPECT_EQ(standing_at(at), line) << at;
    for (const fs::path& at : {shared, near}) {
      if (!stood.count(at)) {
        EXPECT_FALSE(fs::exists(fs::symlink_status(at))) << at;
      }
    }
    EXPECT_EQ(tree_of(elsewhere), elsewhere_before);
  }
}

// An updater killed after it made its backup whole under a name of its own,
// before the backup took its name, leaves that folder with the mark alone in
// it: the next start removes it, and nothing else named like it.
TEST_F(UpdaterFolder, AStartRemovesABackupThatNeverTookItsName) {
  const fs::path shared = work / "backup.AbC123";
  const fs::path near = install / (std::string(UPDATE_BACKUP_NAME) + ".XyZ789");
  const fs::path notes = work / "backup.NoTeS1";
  const fs::path cut = install / (std::string(UPDATE_BACKUP_NAME) + ".CuTcUt");
  test::backup_mark(shared);
  test::backup_mark(near);
  test::backup_mark(notes);
  put_file(notes / "notes.txt", "the player's notes");
  const std::string mark = UPDATE_BACKUP_MARK_TEXT;
  put_file(cut / UPDATE_BACKUP_MARK_NAME, mark.substr(0, 10));
  const auto notes_before = tree_of(notes);
  const auto cut_before = tree_of(cut);
  Updater u;
  start(u, setup());
  EXPECT_FALSE(fs::exists(shared));
  EXPECT_FALSE(fs::exists(near));
  EXPECT_EQ(tree_of(notes), notes_before);
  EXPECT_EQ(tree_of(cut), cut_before);
}

TEST(UpdaterProcess, WaitGoneProbesUntilTheDeadline) {
  const uint64_t gone = test::gone_pid();
  auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(process_wait_gone(gone, 5000));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100));
  start = std::chrono::steady_clock::now();
  EXPECT_FALSE(process_wait_gone(process_id(), 250));
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(250));
  EXPECT_FALSE(process_wait_gone(gone, 0));
  std::string err;
  EXPECT_FALSE(process_spawn("/nowhere/quellmar_updater", {}, &err));
  EXPECT_EQ(err, "starting /nowhere/quellmar_updater failed: No such file or directory");
}

// A game that ended under a launcher that hasn't reaped it yet (here a
// child of this test, ended and left unreaped) is gone: the real updater
// program told to wait for it puts its plan in place at once, rather than
// saying after its deadline that the game didn't quit.
TEST(UpdaterProcess, AnEndedProcessNotYetReapedIsGone) {
  const fs::path base = fs::temp_directory_path() / ("qm_unreaped_" + std::to_string(::getpid()));
  fs::remove_all(base);
  put_file(base / "root/data/a.bin", "old a");
  put_file(base / "files/a", "new a");
  ASSERT_TRUE(test::plan_save((base / "plan.txt").string(), {{PLAN_PUT, "data/a.bin", (base / "files/a").string(), false}}));
  const pid_t ended = ::fork();
  ASSERT_GE(ended, 0);
  if (ended == 0) ::_exit(0);
  siginfo_t info{};
  ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(ended), &info, WEXITED | WNOWAIT), 0);
  EXPECT_TRUE(process_wait_gone(static_cast<uint64_t>(ended), 5000));
  const int status = test::run_program(
      resource_dir() + "quellmar_updater",
      {"--root", (base / "root").string(), "--plan", (base / "plan.txt").string(), "--backup",
       (base / "backup").string(), "--wait", std::to_string(ended), "--result", (base / "result.txt").string(),
       "--relaunch", "/bin/true"});
  // Still unreaped while the updater looked.
  EXPECT_EQ(::waitpid(ended, nullptr, 0), ended);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(file_text(base / "result.txt").rfind(UPDATE_DONE_TEXT, 0), 0u) << file_text(base / "result.txt");
  EXPECT_EQ(file_text(base / "root/data/a.bin"), "new a");
  fs::remove_all(base);
}

// Where the relaunch tests' updater program finds its plan and the game it
// starts again, in base, and the game it waits for.
void relaunch_fixture(const fs::path& base, const std::string& game_script) {
  fs::remove_all(base);
  put_file(base / "files/a", "new a");
  put_file(base / "game", game_script, true);
  ASSERT_TRUE(test::plan_save((base / "plan.txt").string(), {{PLAN_PUT, "data/a.bin", (base / "files/a").string(), false}}));
}

std::vector<std::string> relaunch_line(const fs::path& base, const std::string& wait) {
  return {"--root",   (base / "root").string(),       "--plan",     (base / "plan.txt").string(),
          "--backup", (base / "backup").string(),     "--wait",     wait,
          "--result", (base / "result.txt").string(), "--relaunch", (base / "game").string()};
}

// The updater program starts the game again only once it has quit, and as
// the player had it, "--windowed" where the game passed that on. A game that
// never quits (a process that runs on, waited for 50 ms by the tests' build)
// is left to run alone, with nothing of the plan put in place.
TEST(UpdaterProcess, TheGameIsStartedAgainOnlyOnceItQuitAsThePlayerHadIt) {
  const fs::path base = fs::temp_directory_path() / ("qm_relaunch_" + std::to_string(::getpid()));
  relaunch_fixture(base, "#!/bin/sh\necho \"started $#:$*\"\n");
  ProcessesEnded ended;
  const pid_t running = ended.child = test::program_start("/bin/sleep", {"60"});
  ASSERT_GT(running, 0);
  const std::string gone = std::to_string(test::gone_pid());
  struct Case {
    const char* what;
    bool quits;
    std::vector<std::string> options;
    const char* started;  // what the game started again printed
  };
  const Case cases[] = {
      {"a game that quit", true, {}, "started 0:\n"},
      {"a game started windowed that quit", true, {"--relaunch-option", "--windowed"}, "started 1:--windowed\n"},
      {"a game that never quits", false, {"--relaunch-option", "--windowed"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    put_file(base / "root/data/a.bin", "old a");
    fs::remove(base / "result.txt");
    std::vector<std::string> args = relaunch_line(base, c.quits ? gone : std::to_string(running));
    args.insert(args.end(), c.options.begin(), c.options.end());
    test::ChildFaults env;
    env.env.push_back({"QM_UPDATER_WAIT_MS", "50"});
    std::string out;
    // The output ends once every program holding it has: the game started
    // again, if any, too.
    const int status = test::run_program(resource_dir() + (c.quits ? "quellmar_updater" : "qm_updater_killable"),
                                         args, env, &out);
    EXPECT_EQ(out, c.started);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), c.quits ? 0 : 1);
    const std::string result = file_text(base / "result.txt");
    EXPECT_EQ(result.rfind(c.quits ? UPDATE_DONE_TEXT : "QM-UPD-04 Quellmar didn't quit in time", 0), 0u) << result;
    EXPECT_EQ(file_text(base / "root/data/a.bin"), c.quits ? "new a" : "old a");
  }
  EXPECT_EQ(::kill(running, 0), 0) << "the game that never quit was ended";
  fs::remove_all(base);
}

// A plan the updater program can't read is said as that at the next start
// (its own cause, in every language its own line), not as an update that
// failed to go in. Nothing was put in place, and the game starts again.
TEST(UpdaterProcess, APlanThatCantBeReadIsSaidAsItself) {
  const fs::path base = fs::temp_directory_path() / ("qm_relaunch_plan_" + std::to_string(::getpid()));
  relaunch_fixture(base, "#!/bin/sh\necho started\n");
  put_file(base / "root/data/a.bin", "old a");
  put_file(base / "plan.txt", "put\tdata/a.bin\n");
  std::string out;
  const int status =
      test::run_program(resource_dir() + "quellmar_updater", relaunch_line(base, std::to_string(test::gone_pid())),
                        {}, &out);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_EQ(out, "started\n");
  const std::string result = file_text(base / "result.txt");
  EXPECT_EQ(result.rfind("QM-UPD-04 the update plan couldn't be read\ncause\t", 0), 0u) << result;
  EXPECT_NE(result.find(std::string("\ncause\t") + update_cause_word(UPDATE_CAUSE_PLAN_UNREADABLE) + "\n"),
            std::string::npos)
      << result;
  EXPECT_EQ(file_text(base / "root/data/a.bin"), "old a");
  fs::remove_all(base);
}

// What the game passes on to the game started again is checked word for
// word: an option the updater program doesn't pass on, given twice or without
// its value refuses the whole line, and nothing is waited for, put in place
// or started.
TEST(UpdaterProcess, AnOptionItDoesntPassOnRefusesTheLine) {
  const fs::path base = fs::temp_directory_path() / ("qm_relaunch_line_" + std::to_string(::getpid()));
  relaunch_fixture(base, "#!/bin/sh\necho started\n");
  const std::vector<std::string> line = relaunch_line(base, std::to_string(test::gone_pid()));
  const std::vector<std::vector<std::string>> extras = {
      {"--relaunch-option", "+map"},
      {"--relaunch-option", "--windowed=1"},
      {"--relaunch-option", ""},
      {"--relaunch-option", "--windowed", "--relaunch-option", "--windowed"},
      {"--relaunch-option"},
      {"--relaunch-option", "--windowed", "--relaunch-option"},
  };
  for (const std::vector<std::string>& extra : extras) {
    std::string what;
    for (const std::string& word : extra) what += "[" + word + "]";
    SCOPED_TRACE(what);
    put_file(base / "root/data/a.bin", "old a");
    fs::remove(base / "result.txt");
    std::vector<std::string> args = line;
    args.insert(args.end(), extra.begin(), extra.end());
    std::string out;
    const int status = test::run_program(resource_dir() + "quellmar_updater", args, {}, &out);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 2);
    EXPECT_EQ(out, "");
    EXPECT_FALSE(fs::exists(base / "result.txt"));
    EXPECT_EQ(file_text(base / "root/data/a.bin"), "old a");
  }
  fs::remove_all(base);
}

// Whether nobody holds a lock (flock) on the file at path.
bool lock_free(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  const bool free = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
  if (fd >= 0) ::close(fd);
  return free;
}

// The relaunch fixture with the updater program's copy in the work folder
// (base, where the plan lies), each held as the game holds them when it
// hands over, on descriptors this test's children inherit.
struct HandedOver {
  fs::path base;
  fs::path copy;
  int plan = -1;
  int held = -1;
  std::string gone;  // the game's process id, ended

  explicit HandedOver(const std::string& name)
      : base(fs::temp_directory_path() / (name + std::to_string(::getpid()))),
        copy(base / "qm_updater_killable.AbCdEf"),
        gone(std::to_string(test::gone_pid())) {
    relaunch_fixture(base, "#!/bin/sh\necho started\n");
    put_file(base / "root/data/a.bin", "old a");
    fs::create_directories(copy.parent_path());
    fs::copy_file(resource_dir() + "qm_updater_killable", copy);
    fs::permissions(copy, fs::perms::owner_all);
    plan = ::open((base / "plan.txt").c_str(), O_RDONLY);
    held = ::open(copy.c_str(), O_RDONLY);
    if (plan >= 0) ::flock(plan, LOCK_SH);
    if (held >= 0) ::flock(held, LOCK_EX);
  }
  ~HandedOver() {
    release();
    fs::remove_all(base);
  }
  void release() {
    for (int* fd : {&plan, &held}) {
      if (*fd >= 0) ::close(*fd);
      *fd = -1;
    }
  }
  std::vector<std::string> line(const std::vector<std::string>& holds) const {
    std::vector<std::string> args = relaunch_line(base, gone);
    args.insert(args.end(), holds.begin(), holds.end());
    return args;
  }
};

// The game names on the updater program's line the holds it hands over. The
// program keeps the plan's and its copy's until it is done (here stopped
// right before it changes the disk, with the game gone and this test's own
// descriptors closed), then lets the plan go and removes its copy.
TEST(UpdaterProcess, TheHoldsHandedOverAreNamedAndKeptToTheEnd) {
  HandedOver h("qm_hand_over_");
  ASSERT_TRUE(h.plan >= 0 && h.held >= 0);
  ASSERT_EQ(::mkfifo((h.base / "stop").c_str(), 0600), 0);
  test::ChildFaults env;
  env.env.push_back({"QM_UPDATER_STOP", (h.base / "stop").string()});
  int out = -1;
  const pid_t pid = test::program_start(h.copy.string(),
                                        h.line({"--plan-hold", std::to_string(h.plan), "--copy", h.copy.string(),
                                                "--copy-hold", std::to_string(h.held)}),
                                        env, &out);
  ASSERT_GT(pid, 0);
  h.release();
  const int stop = fifo_writer_when_read(h.base / "stop");
  EXPECT_GE(stop, 0) << "the updater program ended before it got to the disk";
  EXPECT_FALSE(lock_free(h.base / "plan.txt"));
  EXPECT_FALSE(lock_free(h.copy));
  if (stop >= 0) ::close(stop);
  std::string printed;
  char buffer[256];
  for (ssize_t n = 0; (n = ::read(out, buffer, sizeof buffer)) > 0;) printed.append(buffer, static_cast<size_t>(n));
  ::close(out);
  const int status = test::program_wait(pid);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(printed, "started\n");
  EXPECT_EQ(file_text(h.base / "result.txt").rfind(UPDATE_DONE_TEXT, 0), 0u) << file_text(h.base / "result.txt");
  EXPECT_TRUE(lock_free(h.base / "plan.txt"));
  EXPECT_FALSE(fs::exists(fs::symlink_status(h.copy)));
}

// A line naming anything but the update's own files is refused whole, in
// one line: nothing is waited for, put in place, started or removed. The
// copy this program removes once done must be the game's own, in the update
// folder (the plan's), named as the game names it, itself and not a link,
// locked whole through the descriptor named (a look-alike that only has a
// descriptor open, or that another process holds, is not it).
TEST(UpdaterProcess, ALineNamingAnythingButItsOwnWorkIsRefused) {
  HandedOver h("qm_hand_over_wrong_");
  ASSERT_TRUE(h.plan >= 0 && h.held >= 0);
  const std::string plan = std::to_string(h.plan);
  const std::string held = std::to_string(h.held);
  const std::string copy = h.copy.string();
  const fs::path outside = h.base / "elsewhere/qm_updater_killable.AbCdEf";
  const fs::path linked = h.base / "qm_updater_killable.LiNkEd";
  const fs::path game = h.base / "game";
  // A player's file in the update folder, named as a copy of some program.
  const fs::path notes = h.base / "notes.AbCdEf";
  // Named as the game names its copy, but nobody locks it.
  const fs::path alike = h.base / "qm_updater_killable.LkAlke";
  put_file(outside, "another program");
  put_file(notes, "the player's notes");
  put_file(alike, "a look-alike");
  fs::create_symlink(h.copy, linked);
  const int outside_fd = ::open(outside.c_str(), O_RDONLY);
  const int game_fd = ::open(game.c_str(), O_RDONLY);
  const int notes_fd = ::open(notes.c_str(), O_RDONLY);
  // Plain descriptors: on the look-alike, and on the copy, whose lock this
  // test holds through another descriptor.
  const int alike_fd = ::open(alike.c_str(), O_RDONLY);
  const int plain_fd = ::open(h.copy.c_str(), O_RDONLY);
  ASSERT_TRUE(outside_fd >= 0 && game_fd >= 0 && notes_fd >= 0 && alike_fd >= 0 && plain_fd >= 0);
  const std::string alike_hold = std::to_string(alike_fd);
  const std::string plain_hold = std::to_string(plain_fd);
  const std::string usage = "usage: quellmar_updater ";
  const std::string refused = "quellmar_updater: QM-UPD-04 ";
  struct Case {
    std::vector<std::string> holds;
    std::string said;  // the one line's start
  };
  const Case cases[] = {
      {{"--plan-hold", "x"}, usage},
      {{"--plan-hold", "-1"}, usage},
      {{"--plan-hold", plan, "--plan-hold", plan}, usage},
      {{"--copy-hold", held}, usage},
      {{"--copy", copy}, usage},
      {{"--plan-hold", "987"}, refused + "--plan-hold 987 isn't an open descriptor"},
      {{"--plan-hold", held}, refused + "--plan-hold " + held + " doesn't hold " + (h.base / "plan.txt").string()},
      {{"--copy", copy, "--copy-hold", plan}, refused + "--copy-hold " + plan + " doesn't hold " + copy},
      {{"--plan-hold", plan, "--copy", copy, "--copy-hold", "1"}, refused + "--copy-hold 1 doesn't hold "},
      {{"--copy", outside.string(), "--copy-hold", std::to_string(outside_fd)},
       refused + "--copy " + outside.string() + " isn't in the update folder"},
      {{"--copy", linked.string(), "--copy-hold", held}, refused + "--copy " + linked.string() + " is a link"},
      {{"--copy", game.string(), "--copy-hold", std::to_string(game_fd)},
       refused + "--copy " + game.string() + " isn't named as a copy of the updater program"},
      {{"--copy", notes.string(), "--copy-hold", std::to_string(notes_fd)},
       refused + "--copy " + notes.string() + " isn't named as a copy of the updater program"},
      {{"--copy", alike.string(), "--copy-hold", alike_hold},
       refused + "--copy-hold " + alike_hold + " holds no lock on " + alike.string()},
      {{"--plan-hold", plan, "--copy", alike.string(), "--copy-hold", alike_hold},
       refused + "--copy-hold " + alike_hold + " holds no lock on " + alike.string()},
      {{"--copy", copy, "--copy-hold", plain_hold}, refused + "--copy-hold " + plain_hold + " holds no lock on " + copy},
      // The install's lock is its folder, which no line names.
      {{"--install-lock", (h.base / "install.lock").string()}, usage},
  };
  for (const Case& c : cases) {
    std::string what;
    for (const std::string& word : c.holds) what += "[" + word + "]";
    SCOPED_TRACE(what);
    put_file(h.base / "root/data/a.bin", "old a");
    fs::remove(h.base / "result.txt");
    const auto before = tree_of(h.base / "elsewhere");
    test::ChildFaults errors;
    errors.errors_to_output = true;
    std::string said;
    const int status = test::run_program_within(copy, h.line(c.holds), 60, errors, &said);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 2);
    EXPECT_EQ(said.rfind(c.said, 0), 0u) << said;
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    EXPECT_FALSE(fs::exists(h.base / "result.txt"));
    EXPECT_EQ(file_text(h.base / "root/data/a.bin"), "old a");
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(h.copy)));
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(linked)));
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(game)));
    EXPECT_EQ(file_text(notes), "the player's notes");
    EXPECT_EQ(file_text(alike), "a look-alike");
    EXPECT_TRUE(lock_free(alike));
    EXPECT_EQ(tree_of(h.base / "elsewhere"), before);
  }
  ::close(outside_fd);
  ::close(game_fd);
  ::close(notes_fd);
  ::close(alike_fd);
  ::close(plain_fd);
}

// Another copy of the install that never quits keeps the update out: the
// updater program gives up (the tests' build, after 50 ms), says so in the
// result, puts nothing in place and starts again the game that quit.
TEST(UpdaterProcess, AnotherCopyThatNeverQuitsLeavesTheInstallAsItWas) {
  HandedOver h("qm_hand_over_copy_");
  RunningCopy copy;
  ASSERT_TRUE(copy.start(h.base / "root", h.base, h.base / "copy"));
  test::ChildFaults env;
  env.env.push_back({"QM_UPDATER_WAIT_MS", "50"});
  std::string printed;
  const int status = test::run_program(h.copy.string(), h.line({}), env, &printed);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_EQ(printed, "started\n");
  const std::string result = file_text(h.base / "result.txt");
  EXPECT_EQ(result.rfind("QM-UPD-04 another copy of Quellmar didn't quit in time, so nothing was updated", 0), 0u)
      << result;
  EXPECT_EQ(file_text(h.base / "root/data/a.bin"), "old a");
  EXPECT_EQ(::kill(copy.pid, 0), 0) << "the copy that never quit was ended";
}

// The whole update over real processes: the driver plays the game and
// exits; the copied updater program waits for it, applies, writes its result
// and starts the new release's program, which leaves a mark.
TEST_F(UpdaterFolder, UpdatesEndToEndOverRealProcesses) {
  const fs::path mark = base / "mark.txt";
  test::ChildFaults env;
  env.env.push_back({"QM_UPDATE_MARK", mark.string()});
  const fs::path report = base / "driver.txt";
  const int status = test::run_program(resource_dir() + "qm_update_driver",
                                       {http_service_url(service), install.string(), work.string(),
                                        resource_dir() + "quellmar_updater", (install / "quellmar").string(),
                                        report.string()},
                                       env);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(file_text(report), "fetches 4\n");
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // The new program's shell makes the file before it writes the line.
  while (file_text(mark) != "marked\n" && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_EQ(file_text(mark), "marked\n");
  EXPECT_EQ(tree_of(install), tree_of(v2));
  EXPECT_EQ(result_text(work, install).rfind("QM-UPD-03", 0), 0u);
  // The updater program took its copy away before it started the game.
  EXPECT_EQ(names(work, "quellmar_updater"), 0u);

  // Another install of the player's, started first, neither tells of this
  // update nor clears what is left of it.
  const fs::path other = base / "other";
  fs::copy(v2, other, fs::copy_options::recursive);
  const UpdaterSetup b = setup_of(other);
  Updater ub;
  updater_begin(ub, b);
  EXPECT_EQ(ub.message, "");
  settle(ub);
  EXPECT_EQ(result_text(work, install).rfind("QM-UPD-03", 0), 0u);

  Updater u;
  updater_begin(u, setup());
  EXPECT_EQ(u.result, "Updated to 1.1");
  EXPECT_FALSE(u.result_error);
  EXPECT_FALSE(fs::exists(work / "files"));
  EXPECT_FALSE(fs::exists(work / "backup"));
  settle(u);
  EXPECT_EQ(u.stage, UPDATER_UP_TO_DATE);
}

// What a player leaves at a name a download uses takes nothing and holds no
// update, over the real programs: a link at update/files (left there, as
// another copy's download holds its plan) to a folder of theirs holding a
// file named like a download, a fifo or a link at the install's write check.
// The download and the update go in, and the player's folder, file and fifo
// are as they were. (A fifo at the install's lock holds every update: see
// InstallStartCopies.ALockThatCantBeTakenIsNeverOneNobodyHolds.)
TEST_F(UpdaterFolder, WhatAPlayerLeftAtADownloadsNamesTakesNothingAndHoldsNoUpdate) {
  const fs::path elsewhere = base / "elsewhere";
  const fs::path check = install / ".quellmar_write_check";
  const fs::path mark = base / "mark.txt";
  struct Case {
    const char* name;
    fs::path at;  // a link to elsewhere (or its notes.txt), or a fifo
    bool fifo;
  };
  const Case cases[] = {
      {"a link at update/files", work / "files", false},
      {"a link at the write check", check, false},
      {"a fifo at the write check", check, true},
  };
  const std::string held(128, '1');
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(install);
    fs::copy(base / "v1", install, fs::copy_options::recursive);
    fs::remove_all(work);
    fs::remove_all(elsewhere);
    fs::remove(mark);
    put_file(elsewhere / "notes.txt", "the player's notes");
    put_file(elsewhere / test::sha512_hex_of(std::string(3000, 'A')), "named like data/a.bin's download");
    const auto before = tree_of(elsewhere);
    put_file(work / "plan.held01.txt", "put\tdata/a.bin\t" + (work / "files" / held).string() + "\t0\n");
    const int plan = ::open((work / "plan.held01.txt").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(::flock(plan, LOCK_SH), 0);
    const fs::path at = c.at;
    if (c.fifo) {
      ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0);
    } else {
      fs::create_symlink(at == check ? elsewhere / "notes.txt" : elsewhere, at);
    }
    test::ChildFaults env;
    env.env.push_back({"QM_UPDATE_MARK", mark.string()});
    const int status = test::run_program_within(
        resource_dir() + "qm_update_driver",
        {http_service_url(service), install.string(), work.string(), resource_dir() + "quellmar_updater",
         (install / "quellmar").string(), (base / "driver.txt").string()},
        60, env);
    ::close(plan);
    ASSERT_TRUE(WIFEXITED(status)) << (status == -1 ? "still clicking after a minute" : std::to_string(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (file_text(mark) != "marked\n" && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(file_text(mark), "marked\n");
    EXPECT_EQ(tree_of(elsewhere), before);
    if (at != work / "files") {
      EXPECT_EQ(fs::symlink_status(at).type(), c.fifo ? fs::file_type::fifo : fs::file_type::symlink);
      fs::remove(at);
    }
    EXPECT_EQ(tree_of(install), tree_of(v2)) << result_text(work, install);
  }
}

}  // namespace
}  // namespace qm::updater_test
