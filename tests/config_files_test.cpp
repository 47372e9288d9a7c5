#include "core/config_files.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

#include "core/command.h"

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

// Whatever stands at a temporary name (a stale file of a crashed run, a
// folder, a link someone put there to have the game write through it) is
// neither written nor in the way.
TEST_F(ConfigFolders, WhatStandsBesideTheFileIsLeftAlone) {
  put(user + "config.cfg", "old settings");
  put((root / "victim").string(), "not the game's");
  fs::create_symlink(root / "victim", user + "config.cfg.tmp");
  const std::set<std::string> before = user_names();
  CommandSystem cs;
  command_system_init(cs);
  Binds binds;
  std::string err;
  ASSERT_TRUE(user_config_write_to(user, cs, binds, &err)) << err;
  EXPECT_EQ(get(user + "config.cfg"), user_config_text(cs, binds));
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(user + "config.cfg")));
  EXPECT_EQ(get((root / "victim").string()), "not the game's");
  EXPECT_EQ(user_names(), before);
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
