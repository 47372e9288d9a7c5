#include "core/config_files.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <thread>

#include "core/client_cvars.h"
#include "core/command.h"
#include "tests/child_watch.h"
#include "tests/lock_holder.h"
#include "tests/traced_child.h"

namespace qm::config_files_test {
namespace {

namespace fs = std::filesystem;

const char* const HEADER =
    "// Written by Quellmar on exit. Put your own settings in autoexec.cfg (never overwritten).\n";

// A fresh pair of folders per test: user/ and res/ (with res/config/), both
// given with a trailing separator as the real folders are.
struct ConfigFolders : ::testing::Test {
  fs::path root;
  std::string user;
  std::string res;

  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "qm_config_XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root = pattern;
    fs::create_directories(root / "user");
    fs::create_directories(root / "res" / "config" / "client");
    user = (root / "user").string() + "/";
    res = (root / "res").string() + "/";
  }
  void TearDown() override {
    std::error_code ec;
    fs::permissions(root / "user", fs::perms::owner_all, ec);
    fs::remove_all(root, ec);
  }
  void put(const std::string& path, const std::string& text) { ASSERT_TRUE(write_text_file(path, text, nullptr)); }
  std::string get(const std::string& path) {
    std::string text;
    EXPECT_TRUE(read_text_file(path, &text)) << path;
    return text;
  }
  bool load(std::string_view name, std::string* text) { return read_config_file_in(user, res, name, text); }
  // The names in the user folder: what a write left beside its file.
  std::set<std::string> user_names() {
    std::set<std::string> names;
    for (const fs::directory_entry& e : fs::directory_iterator(root / "user")) names.insert(e.path().filename());
    return names;
  }
};

// A save of text to path in a child process of its own that this one
// traces, stopped before its first step.
pid_t traced_writer_start(const std::string& path, const std::string& text) {
  return test::traced_child_start([&] { return write_text_file(path, text, nullptr) ? 0 : 11; });
}

mode_t mode_of(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

TEST_F(ConfigFolders, UserFolderHidesTheResourceFolder) {
  put(user + "config.cfg", "mine");
  put(res + "config/config.cfg", "shipped");
  put(res + "config/client/default.cfg", "defaults");
  std::string text;
  EXPECT_TRUE(load("config.cfg", &text));
  EXPECT_EQ(text, "mine");
  EXPECT_TRUE(load("client/default.cfg", &text));
  EXPECT_EQ(text, "defaults");
  text = "untouched";
  EXPECT_FALSE(load("missing.cfg", &text));
  EXPECT_FALSE(load("client", &text)) << "a folder is not a file";
  EXPECT_FALSE(load("", &text));
  EXPECT_EQ(text, "untouched");
}

// What else may stand at a config's name in the user folder: a fifo is
// passed over at once (the shipped file read instead), never waited on for
// a writer that never comes; a link to a file elsewhere is the player's and
// is read.
TEST_F(ConfigFolders, AFifoAtAConfigsNameIsPassedOverAndALinkRead) {
  put(res + "config/autoexec.cfg", "shipped");
  put(res + "config/config.cfg", "shipped config");
  ASSERT_EQ(::mkfifo((user + "autoexec.cfg").c_str(), 0600), 0);
  put((root / "elsewhere.cfg").string(), "kept elsewhere");
  fs::create_symlink(root / "elsewhere.cfg", user + "config.cfg");
  const int fifo_read = test::child_call([&] {
    std::string text;
    return load("autoexec.cfg", &text) && text == "shipped" ? 0 : 1;
  });
  EXPECT_EQ(fifo_read, 0) << "-1: waited on the fifo";
  std::string text;
  EXPECT_TRUE(load("config.cfg", &text));
  EXPECT_EQ(text, "kept elsewhere");
}

TEST_F(ConfigFolders, NamesWithTwoPointsAreRefusedEvenWhenTheFileExists) {
  put(res + "secret.cfg", "outside config/");
  put(user + "a..b.cfg", "two points in the name");
  put(user + "config.cfg", "x");
  std::string text = "untouched";
  for (const char* name : {"../secret.cfg", "a..b.cfg", "client/../../secret.cfg", ".."}) {
    EXPECT_FALSE(load(name, &text)) << name;
  }
  EXPECT_FALSE(load(std::string_view("config.cfg\0x", 12), &text)) << "a NUL would cut the name short";
  EXPECT_EQ(text, "untouched");

  CommandSystem cs;
  command_system_init(cs);
  cs.exec_loader = [this](std::string_view name, std::string* out) { return load(name, out); };
  command_execute(cs, "exec ../secret.cfg");
  ASSERT_FALSE(cs.log.empty());
  EXPECT_EQ(cs.log.back(), "couldn't exec ../secret.cfg");
}

TEST_F(ConfigFolders, WrittenConfigIsExact) {
  CommandSystem cs;
  command_system_init(cs);  // sv_cheats (not saved), developer (saved)
  cvar_register(cs.cvars, {"zz_saved_default", "5", 1.0f, 0.0f, CVAR_SAVE, "", nullptr});
  cvar_register(cs.cvars, {"aa_unsaved", "5", 1.0f, 0.0f, 0, "", nullptr});
  cvar_register(cs.cvars, {"mm_saved_text", "x", 1.0f, 0.0f, CVAR_SAVE | CVAR_HIDDEN, "", nullptr});
  Binds binds;
  binds[26] = "+forward";
  command_execute(cs, "developer 1; aa_unsaved 7; sv_cheats 1; mm_saved_text \"two words; x // y\"");

  ASSERT_TRUE(user_config_write_to(user, cs, binds, nullptr));
  EXPECT_EQ(get(user + "config.cfg"), std::string(HEADER) +
                                          "unbindall\n"
                                          "bind \"w\" \"+forward\"\n"
                                          "developer \"1\"\n"
                                          "zz_saved_default \"5\"\n"
                                          "mm_saved_text \"two words; x // y\"\n");
  EXPECT_EQ(user_names(), std::set<std::string>{"config.cfg"});
}

// Values that cannot stand between double quotes are left out and named;
// everything else still reads back to the same settings.
TEST_F(ConfigFolders, UnwritableValuesAreLeftOutNotWrittenBroken) {
  CommandSystem cs;
  command_system_init(cs);
  Cvar* quote = cvar_register(cs.cvars, {"name", "a", 1.0f, 0.0f, CVAR_SAVE, "", nullptr});
  Cvar* line = cvar_register(cs.cvars, {"motd", "a", 1.0f, 0.0f, CVAR_SAVE, "", nullptr});
  Cvar* cr = cvar_register(cs.cvars, {"tag", "a", 1.0f, 0.0f, CVAR_SAVE, "", nullptr});
  cvar_register(cs.cvars, {"fov", "90", 50.0f, 130.0f, CVAR_SAVE, "", nullptr});
  quote->text = "say \"hi\"";
  line->text = "one\nsv_cheats 1";
  cr->text = "a\rb";
  command_execute(cs, "fov 100");
  Binds binds;
  binds[4] = "+jump";
  binds[5] = "echo \"x\"";

  std::string left_out;
  const std::string text = user_config_text(cs, binds, &left_out);
  EXPECT_EQ(left_out, "bind b, name, motd, tag");
  EXPECT_EQ(text, std::string(HEADER) + "unbindall\nbind \"a\" \"+jump\"\ndeveloper \"0\"\nfov \"100\"\n");
}

TEST_F(ConfigFolders, WrittenConfigReadsBackToTheSameText) {
  CommandSystem cs;
  command_system_init(cs);
  cvar_register(cs.cvars, {"fov", "90", 50.0f, 130.0f, CVAR_SAVE, "", nullptr});
  cvar_register(cs.cvars, {"name", "Player", 1.0f, 0.0f, CVAR_SAVE, "", nullptr});
  Binds binds;
  binds_register_commands(cs, binds);
  command_execute(cs, "bind w +forward; bind KEY300 \"say hi; echo x\"; fov 110; name \"A b;c\"; developer 2");
  ASSERT_TRUE(user_config_write_to(user, cs, binds, nullptr));
  const std::string written = get(user + "config.cfg");

  CommandSystem again;
  command_system_init(again);
  cvar_register(again.cvars, {"fov", "90", 50.0f, 130.0f, CVAR_SAVE, "", nullptr});
  cvar_register(again.cvars, {"name", "Player", 1.0f, 0.0f, CVAR_SAVE, "", nullptr});
  Binds again_binds;
  again_binds[44] = "+jump";  // a default the file's unbindall clears
  binds_register_commands(again, again_binds);
  again.exec_loader = [this](std::string_view name, std::string* out) { return load(name, out); };
  command_execute(again, "exec config.cfg");
  EXPECT_TRUE(again.log.empty()) << again.log.front();
  EXPECT_EQ(again_binds, binds);
  EXPECT_EQ(user_config_text(again, again_binds), written);
}

// The saved language, for what a start says before it reads its
// configuration: as the start would read it, the game's own save and a
// player's typing alike; English where nothing readable sets a language of
// the game.
TEST_F(ConfigFolders, TheSavedLanguageIsReadAsAStartReadsIt) {
  CommandSystem saving;
  command_system_init(saving);
  register_client_cvars(saving);
  Binds binds;
  binds_register_commands(saving, binds);
  command_execute(saving, "bind w +forward; cl_language pl; sensitivity 2");
  struct Case {
    const char* name;
    std::string config;  // empty: none saved
    bool folder;         // a folder stands at config.cfg instead
    const char* language;
  };
  const Case cases[] = {
      {"none saved", "", false, "en"},
      {"a folder at its name", "", true, "en"},
      {"the game's save", user_config_text(saving, binds), false, "pl"},
      {"typed, the last one counts", "cl_language de\nCL_Language \"ro\" // mine\n", false, "ro"},
      {"a language the game doesn't have", "cl_language \"DE\"\n", false, "en"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::error_code ec;
    fs::remove_all(user + "config.cfg", ec);
    if (c.folder) fs::create_directories(user + "config.cfg");
    if (!c.config.empty()) put(user + "config.cfg", c.config);
    EXPECT_EQ(user_config_language(user, res), c.language);
  }
}

// Whatever stands where this thread's write puts its temporary (a stale file
// of a crashed run that had this process's id, a folder, a link someone put
// there to have the game write through it) is neither written nor followed
// nor in the way; with every name the write could take standing, it fails
// and changes nothing.
TEST_F(ConfigFolders, WhatStandsBesideTheFileIsLeftAlone) {
  const std::string config = user + "config.cfg";
  put(config, "old settings");
  put((root / "victim").string(), "not the game's");
  fs::create_symlink(root / "victim", text_file_temp_name(config, 0));
  fs::create_symlink(root / "nowhere", text_file_temp_name(config, 1));
  fs::create_directory(text_file_temp_name(config, 2));
  for (uint32_t attempt = 3; attempt + 1 < TEXT_FILE_TEMP_ATTEMPTS; ++attempt) {
    std::ofstream(text_file_temp_name(config, attempt)) << "stale";
  }
  const std::set<std::string> before = user_names();
  CommandSystem cs;
  command_system_init(cs);
  Binds binds;
  std::string err;
  ASSERT_TRUE(user_config_write_to(user, cs, binds, &err)) << err;
  EXPECT_EQ(get(config), user_config_text(cs, binds));
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(config)));
  EXPECT_EQ(get((root / "victim").string()), "not the game's");
  EXPECT_FALSE(fs::exists(fs::symlink_status(root / "nowhere")));
  EXPECT_EQ(get(text_file_temp_name(config, 3)), "stale");
  EXPECT_EQ(user_names(), before);

  std::ofstream(text_file_temp_name(config, TEXT_FILE_TEMP_ATTEMPTS - 1)) << "stale";
  const std::set<std::string> all_taken = user_names();
  const std::string written = get(config);
  command_execute(cs, "developer 1");
  EXPECT_FALSE(user_config_write_to(user, cs, binds, &err));
  EXPECT_EQ(get(config), written);
  EXPECT_EQ(get(text_file_temp_name(config, TEXT_FILE_TEMP_ATTEMPTS - 1)), "stale");
  EXPECT_EQ(user_names(), all_taken);
}

// What writes that never finished left beside config.cfg is removed, and
// only that: a temporary of a writer that is gone, ended or killed, goes; a
// running writer's stays, and so does whatever else stands there, however
// much its name looks like one.
TEST_F(ConfigFolders, OnlyTheTemporariesOfWritersThatAreGoneAreRemoved) {
  const std::string config = user + "config.cfg";
  put(config, "settings");
  put((root / "victim").string(), "not the game's");
  test::LockHolder running;
  test::LockHolder killed;
  ASSERT_TRUE(test::lock_holder_start(running, config + ".77-a-1.tmp"));
  ASSERT_TRUE(test::lock_holder_start(killed, config + ".4194303-ffffff-63.tmp"));
  test::lock_holder_kill(killed);
  std::ofstream(config + ".4242-abc-0.tmp") << "half a config";
  // The name this very thread's next write would take, as a crashed run
  // with this process's id left it.
  std::ofstream(text_file_temp_name(config, 0)) << "half a config";
  fs::create_symlink(root / "victim", config + ".5-b-0.tmp");
  fs::create_directory(config + ".6-c-0.tmp");
  ASSERT_EQ(::mkfifo((config + ".7-d-0.tmp").c_str(), 0644), 0);
  const char* const others[] = {
      "config.cfg.tmp",           "autoexec.cfg",           "config.cfg.1-a-0.tmp.bak", "config.cfg.1-a.tmp",
      "config.cfg.1-A-0.tmp",     "config.cfg.x1-a-0.tmp",  "config.cfg.-a-0.tmp",      "config.cfg.1--0.tmp",
      "config.cfg.1-a-.tmp",      "config.cfg.1-abcdef0-0.tmp", "config.cfg.1-a-100.tmp", "config.cfg.12345678901-a-0.tmp",
      "config.cfg1-a-0.tmp",      "xconfig.cfg.1-a-0.tmp",  "demo.cfg.1-a-0.tmp",       "config.cfg.1-a-0.TMP",
  };
  for (const char* name : others) std::ofstream(user + name) << "the player's";
  std::set<std::string> staying = user_names();
  staying.erase("config.cfg.4194303-ffffff-63.tmp");
  staying.erase("config.cfg.4242-abc-0.tmp");
  staying.erase(fs::path(text_file_temp_name(config, 0)).filename());

  // In a child: were the fifo opened to wait for a writer, the call would
  // never end, and the child is ended instead of the test hanging.
  EXPECT_EQ(test::child_call([&] { return static_cast<int>(text_file_leftovers_remove(config)); }), 3)
      << "-1: waited on the fifo";
  EXPECT_EQ(user_names(), staying);
  EXPECT_EQ(get(config), "settings");
  EXPECT_EQ(get((root / "victim").string()), "not the game's");
  for (const char* name : others) EXPECT_EQ(get(user + name), "the player's") << name;

  // Its writer gone, the running writer's goes at the next start.
  test::lock_holder_kill(running);
  EXPECT_EQ(test::child_call([&] { return static_cast<int>(text_file_leftovers_remove(config)); }), 1)
      << "-1: waited on the fifo";
  EXPECT_FALSE(fs::exists(config + ".77-a-1.tmp"));
}

// A save under way in another process, stopped right before its rename as
// a slow disk may hold it: a start's clean-up beside it leaves its
// temporary, and the save ends whole.
TEST_F(ConfigFolders, ASaveUnderWayKeepsItsTemporaryUntilItIsRenamed) {
  const std::string config = user + "config.cfg";
  put(config, "old settings");
  const pid_t child = traced_writer_start(config, "new settings");
  ASSERT_GT(child, 0) << "no traced writer";
  const bool at_rename = test::traced_run_to(child, [](uint64_t nr) {
    bool rename = nr == SYS_renameat || nr == SYS_renameat2;
#ifdef SYS_rename
    rename = rename || nr == SYS_rename;
#endif
    return rename;
  });
  ASSERT_TRUE(at_rename) << "the writer ended before its rename: " << test::traced_end(child);
  EXPECT_EQ(text_file_leftovers_remove(config), 0u);
  EXPECT_EQ(user_names().size(), 2u) << "the writer's temporary beside config.cfg";
  EXPECT_EQ(test::traced_end(child), 0) << "10: no trace, 11: the save failed";
  EXPECT_EQ(get(config), "new settings");
  EXPECT_EQ(user_names(), std::set<std::string>{"config.cfg"});
}

// A start's clean-up that comes in the moment between a save's creation of
// its temporary and its lock, as a slow machine may let it, finds a file
// nobody holds and removes it: the save sees its file gone once it holds
// it, takes another name and ends whole, where it would write into a file
// without a name and keep the old settings.
TEST_F(ConfigFolders, ACleanUpBetweenASavesCreationAndItsLockLeavesTheSaveWhole) {
  const std::string config = user + "config.cfg";
  put(config, "old settings");
  const pid_t child = traced_writer_start(config, "new settings");
  ASSERT_GT(child, 0) << "no traced writer";
  const bool at_lock = test::traced_run_to(child, [](uint64_t nr) { return nr == SYS_flock; });
  ASSERT_TRUE(at_lock) << "the writer ended before its lock: " << test::traced_end(child);
  EXPECT_EQ(user_names().size(), 2u) << "the writer's new temporary beside config.cfg";
  EXPECT_EQ(text_file_leftovers_remove(config), 1u) << "the clean-up takes the unheld temporary";
  EXPECT_EQ(test::traced_end(child), 0) << "10: no trace, 11: the save failed";
  EXPECT_EQ(get(config), "new settings");
  EXPECT_EQ(user_names(), std::set<std::string>{"config.cfg"});
}

// Every name a save takes for its temporary is one the start's clean-up
// knows as a save's of that file, whatever the attempt: else what a killed
// save left would stay for good. The file's own name, and a save's of
// another file, are not.
TEST(ConfigTempNames, EveryNameASaveTakesIsKnownAsOneOfItsFile) {
  for (uint32_t attempt = 0; attempt < TEXT_FILE_TEMP_ATTEMPTS; ++attempt) {
    const std::string name = fs::path(text_file_temp_name("/u/config.cfg", attempt)).filename();
    EXPECT_TRUE(text_file_temp_name_of("config.cfg", name)) << name;
    EXPECT_FALSE(text_file_temp_name_of("autoexec.cfg", name)) << name;
    EXPECT_FALSE(text_file_temp_name_of("config.cf", name)) << name;
  }
  EXPECT_FALSE(text_file_temp_name_of("config.cfg", "config.cfg"));
}

// A config.cfg that is a link, as a player keeps the settings elsewhere: a
// save goes into the file it leads to, its temporary beside that file, and
// the link stays; a start's clean-up finds a killed save's temporary there.
TEST_F(ConfigFolders, AConfigThatIsALinkIsSavedWhereItLeads) {
  const std::string config = user + "config.cfg";
  const fs::path away = root / "away";
  fs::create_directories(away);
  const std::string kept = (away / "settings.cfg").string();
  put(kept, "old settings");
  ASSERT_EQ(::chmod(kept.c_str(), 0600), 0);
  fs::create_symlink("../away/settings.cfg", config);
  test::LockHolder killed;
  ASSERT_TRUE(test::lock_holder_start(killed, kept + ".4242-abc-0.tmp"));
  test::lock_holder_kill(killed);
  std::ofstream(kept + ".4242-abc-0.tmp.bak") << "the player's";
  std::ofstream(user + "config.cfg.4243-abc-0.tmp") << "a save from before the link";
  EXPECT_EQ(text_file_leftovers_remove(config), 2u);

  CommandSystem cs;
  command_system_init(cs);
  Binds binds;
  std::string err;
  ASSERT_TRUE(user_config_write_to(user, cs, binds, &err)) << err;
  std::error_code ec;
  EXPECT_EQ(fs::read_symlink(config, ec), "../away/settings.cfg") << "the link stays";
  EXPECT_EQ(get(kept), user_config_text(cs, binds));
  EXPECT_EQ(mode_of(kept), 0600u);
  EXPECT_EQ(user_names(), std::set<std::string>{"config.cfg"});
  std::set<std::string> away_names;
  for (const fs::directory_entry& e : fs::directory_iterator(away)) away_names.insert(e.path().filename());
  EXPECT_EQ(away_names, (std::set<std::string>{"settings.cfg", "settings.cfg.4242-abc-0.tmp.bak"}));
}

// A link at config.cfg that can't take a save (to nothing, round in a loop,
// to a folder, to a fifo) is refused with one line and never waited on: the
// link stays as it is and nothing is made where it leads.
TEST_F(ConfigFolders, AConfigLinkThatCantTakeASaveIsRefused) {
  const std::string config = user + "config.cfg";
  const fs::path away = root / "away";
  struct Case {
    const char* what;
    std::string leads_to;
    std::function<void()> make;
  };
  const Case cases[] = {
      {"a link to nothing", (away / "missing.cfg").string(), [] {}},
      {"a link round a loop", user + "other.cfg", [&] { fs::create_symlink(config, user + "other.cfg"); }},
      {"a link to a folder", (away / "folder").string(), [&] { fs::create_directory(away / "folder"); }},
      {"a link to a fifo", (away / "fifo").string(),
       [&] { ASSERT_EQ(::mkfifo((away / "fifo").c_str(), 0600), 0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(away);
    fs::create_directories(away);
    for (const std::string& name : user_names()) fs::remove(user + name);
    c.make();
    fs::create_symlink(c.leads_to, config);
    const std::set<std::string> user_before = user_names();
    std::set<std::string> away_before;
    for (const fs::directory_entry& e : fs::directory_iterator(away)) away_before.insert(e.path().filename());
    const std::string line = "QM-BOOT-03 couldn't write " + config + ": it is a link";
    // 0: refused with the line; 1: written; 2: refused otherwise; -1: hung.
    const int refused = test::child_call([&] {
      CommandSystem cs;
      command_system_init(cs);
      Binds binds;
      std::string err;
      if (user_config_write_to(user, cs, binds, &err)) return 1;
      return err.rfind(line, 0) == 0 && err.find('\n') == std::string::npos ? 0 : 2;
    });
    EXPECT_EQ(refused, 0);
    std::error_code ec;
    EXPECT_EQ(fs::read_symlink(config, ec), c.leads_to) << "the link stays";
    EXPECT_EQ(user_names(), user_before);
    std::set<std::string> away_after;
    for (const fs::directory_entry& e : fs::directory_iterator(away)) away_after.insert(e.path().filename());
    EXPECT_EQ(away_after, away_before);
    EXPECT_EQ(text_file_leftovers_remove(config), 0u);
  }
}

TEST_F(ConfigFolders, FailedWriteKeepsTheOldFile) {
  CommandSystem cs;
  command_system_init(cs);
  Binds binds;
  // The finished file can't replace a folder of the same name; the
  // temporary file is cleaned up.
  fs::create_directory(user + "config.cfg");
  std::string err;
  EXPECT_FALSE(user_config_write_to(user, cs, binds, &err));
  EXPECT_TRUE(fs::is_directory(user + "config.cfg"));
  EXPECT_EQ(user_names(), std::set<std::string>{"config.cfg"});
  EXPECT_EQ(err.rfind("QM-BOOT-03 couldn't write " + user + "config.cfg: ", 0), 0u) << err;
  EXPECT_GT(err.size(), ("QM-BOOT-03 couldn't write " + user + "config.cfg: ").size());
}

// A player's file keeps the mode it has (one kept from others' eyes stays
// so); a new one gets what the umask leaves of 0666.
TEST_F(ConfigFolders, TheFileKeepsItsMode) {
  const mode_t umask_before = ::umask(022);
  put(user + "new.cfg", "x");
  EXPECT_EQ(mode_of(user + "new.cfg"), 0644u);
  ::umask(077);
  put(user + "private.cfg", "x");
  EXPECT_EQ(mode_of(user + "private.cfg"), 0600u);
  ::umask(022);
  put(user + "config.cfg", "old");
  for (const mode_t mode : {0600u, 0640u, 0444u}) {
    ASSERT_EQ(::chmod((user + "config.cfg").c_str(), mode), 0);
    put(user + "config.cfg", "new " + std::to_string(mode));
    EXPECT_EQ(mode_of(user + "config.cfg"), mode);
    EXPECT_EQ(get(user + "config.cfg"), "new " + std::to_string(mode));
  }
  ::umask(umask_before);
}

// Folder permissions do not bind root, and the check runs as root: there the
// write is tried in a child process that has become an unprivileged user
// owning the folder, as a player would be.
TEST_F(ConfigFolders, ReadOnlyFolderKeepsTheOldFile) {
  put(user + "config.cfg", "old settings");
  fs::permissions(root / "user", fs::perms::owner_read | fs::perms::owner_exec);
  if (geteuid() != 0) {
    std::string err;
    EXPECT_FALSE(write_text_file(user + "config.cfg", "new", &err));
    EXPECT_FALSE(err.empty());
  } else {
    const uid_t player = 65534;  // the system's "nobody"
    fs::permissions(root, fs::perms::owner_all | fs::perms::others_exec);
    ASSERT_EQ(chown((root / "user").c_str(), player, player), 0);
    std::fflush(nullptr);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      if (setgroups(0, nullptr) != 0 || setgid(player) != 0 || setuid(player) != 0) _exit(10);
      std::string err;
      if (write_text_file(user + "config.cfg", "new", &err)) _exit(11);
      _exit(err.empty() ? 12 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "the unprivileged writer ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0) << "10: could not become the unprivileged user, 11: the write succeeded, "
                                          "12: it failed without saying why";
  }
  EXPECT_EQ(get(user + "config.cfg"), "old settings");
  EXPECT_EQ(user_names(), std::set<std::string>{"config.cfg"});
}

TEST_F(ConfigFolders, WholeFilesRoundTripBytes) {
  const std::string bytes("a\0b\r\n\xff", 6);
  put(user + "f.bin", "first, longer contents");
  put(user + "f.bin", bytes);
  EXPECT_EQ(get(user + "f.bin"), bytes);
  std::string text = "untouched";
  EXPECT_FALSE(read_text_file(user + "nope", &text));
  EXPECT_FALSE(read_text_file(res + "config", &text));
  EXPECT_EQ(text, "untouched");
  std::string err;
  EXPECT_FALSE(write_text_file(user + "no/such/folder/f", "x", &err));
  EXPECT_FALSE(err.empty());
}

}  // namespace
}  // namespace qm::config_files_test
