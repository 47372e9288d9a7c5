// The release readers over what the release maker writes, and over that
// output changed the ways a damaged or forged service would change it. The
// manifests are signed with the tests' own seed; one check shows that the
// game's compiled-in key refuses them.
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/fanotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "core/config_files.h"
#include "net/connect_token.h"
#include "net/crypto.h"
#include "online/json_read.h"
#include "online/release.h"
#include "tests/lock_holder.h"
#include "tests/release_fixtures.h"
#include "tests/test_paths.h"
#include "tests/traced_child.h"
#include "tests/update_fixtures.h"
#include "tools/release_maker/release_maker.h"

namespace qm::release_test {
namespace {

namespace fs = std::filesystem;

const std::string HASH_A = test::sha512_hex_of("a");
const std::string SHA256_A(64, 'a');

// A body the game reads, with `extra` inserted as the first members.
std::string body_with(const std::string& extra, const std::string& platform = "") {
  const std::string entry = platform.empty()
                                ? "{\"files\":\"lists/linux.json\",\"files_sha512\":\"" + HASH_A +
                                      "\",\"download\":{\"path\":\"downloads/q.tar.gz\",\"size\":10,\"sha256\":\"" +
                                      SHA256_A + "\"}}"
                                : platform;
  return "{" + extra + "\"schema\":1,\"version\":\"1.4\",\"build\":140,\"released_at\":\"2026-12-01\"," +
         "\"platforms\":{\"linux\":" + entry + "}}";
}

struct ReleaseFolder {
  fs::path root = fs::temp_directory_path() / ("qm_release_" + std::to_string(::getpid()));
  ReleaseFolder() {
    fs::remove_all(root);
    fs::create_directories(root / "game/maps");
    EXPECT_TRUE(write_text_file((root / "game/quellmar").string(), "program", nullptr));
    ::chmod((root / "game/quellmar").c_str(), 0755);
    EXPECT_TRUE(write_text_file((root / "game/maps/jungle.map").string(), "map bytes", nullptr));
  }
  ~ReleaseFolder() { fs::remove_all(root); }
  std::string text(const std::string& rel) const {
    std::string out;
    EXPECT_TRUE(read_text_file((root / rel).string(), &out)) << rel;
    return out;
  }
  std::string path(const std::string& rel) const { return (root / rel).string(); }
  // A release of the game folder, signed with the test seed.
  static ReleaseMake release(const std::string& version, uint64_t build) {
    ReleaseMake make;
    make.seed = test::release_test_seed();
    make.version = version;
    make.build = build;
    make.released_at = "2026-12-01T10:00:00Z";
    return make;
  }
  // The folder's release.json, so that it is the install its download
  // unpacks to.
  static void prepare(const ReleaseMake& make, const std::string& platform, const fs::path& folder) {
    std::string err;
    EXPECT_TRUE(release_installed_write(make, platform, folder.string(), &err)) << err;
  }
  // The service folder for version 1.4, build 140.
  std::string make() const {
    ReleaseMake make = release("1.4", 140);
    prepare(make, "linux-x64", root / "game");
    make.platforms.push_back({"linux-x64", (root / "game").string()});
    std::string err;
    EXPECT_TRUE(release_make(make, (root / "service").string(), &err)) << err;
    return text("service/latest.json");
  }
  // The test seed as a file only its owner reads, as the program takes it.
  std::string seed_file() const {
    const std::array<uint8_t, 32> seed = test::release_test_seed();
    const std::string file = path("release.seed");
    EXPECT_TRUE(write_text_file(file, std::string_view(reinterpret_cast<const char*>(seed.data()), seed.size()),
                                nullptr));
    ::chmod(file.c_str(), 0600);
    return file;
  }
};

std::string program_path() { return (fs::read_symlink("/proc/self/exe").parent_path() / "qm_release_maker").string(); }

std::string tar_path() { return ::access("/usr/bin/tar", X_OK) == 0 ? "/usr/bin/tar" : "/bin/tar"; }

// command run by sh with umask 022, as a publisher's shell has it; the
// wait status, and what it wrote to its standard error in *err.
int shell_run(const std::string& command, const fs::path& err_file, std::string* err = nullptr) {
  const int status = test::run_program("/bin/sh", {"-c", "umask 022; " + command + " 2>'" + err_file.string() + "'"});
  if (err) {
    err->clear();
    (void)read_text_file(err_file.string(), err);
  }
  return status;
}

bool ended_well(int status) { return WIFEXITED(status) && WEXITSTATUS(status) == 0; }

// The headers of a gzip-compressed tar archive, as gzip unpacks it: every
// 512-byte header up to the end blocks, the files' bytes stepped over.
std::vector<std::string> tar_headers(const fs::path& archive) {
  std::string tar;
  EXPECT_TRUE(ended_well(test::run_program("/bin/sh", {"-c", "gzip -dc '" + archive.string() + "'"}, {}, &tar)));
  std::vector<std::string> headers;
  for (size_t at = 0; at + 512 <= tar.size();) {
    const std::string header = tar.substr(at, 512);
    if (header == std::string(512, '\0')) break;
    const uint64_t size = std::strtoull(header.substr(124, 12).c_str(), nullptr, 8);
    headers.push_back(header);
    at += 512 + (size + 511) / 512 * 512;
  }
  return headers;
}

// archive unpacked by the real tar into the fresh folder into, as this user
// and, when this is root, as a plain one too (into + ".plain"), each with
// umask 022 as a player's shell has it. True when tar ended well each time.
bool tar_unpack(const fs::path& archive, const fs::path& into) {
  std::vector<fs::path> folders = {into};
  if (::geteuid() == 0) folders.push_back(into.string() + ".plain");
  for (size_t i = 0; i < folders.size(); ++i) {
    fs::remove_all(folders[i]);
    fs::create_directories(folders[i]);
    const bool plain = i == 1;
    if (plain && ::chown(folders[i].c_str(), 65534, 65534) != 0) return false;
    const pid_t pid = ::fork();
    if (pid < 0) return false;
    if (pid == 0) {
      ::umask(022);
      if (plain && (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(126);
      const std::string tar = tar_path();
      ::execl(tar.c_str(), tar.c_str(), "-xzf", archive.c_str(), "-C", folders[i].c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    if (!ended_well(test::program_wait(pid))) return false;
  }
  return true;
}

std::string decoded_body(const std::string& latest) {
  JsonDoc doc;
  const std::string body = yyjson_get_str(json_key(read_object(latest, &doc), "body"));
  std::string out(body.size(), '\0');
  size_t n = 0;
  EXPECT_TRUE(base64url_decode(body, reinterpret_cast<uint8_t*>(out.data()), out.size(), &n));
  out.resize(n);
  return out;
}

TEST(ReleasePaths, Table) {
  struct Case {
    std::string path;
    bool ok;
  };
  const Case cases[] = {
      {"a", true},           {"maps/jungle.map", true}, {".b", true},        {"c..d/e", true},
      {"", false},           {"/a", false},             {"a/", false},       {"a//b", false},
      {".", false},          {"a/./b", false},          {"../a", false},     {"a/..", false},
      {"a:b", false},        {"a\\b", false},           {"a\tb", false},     {"a\x7f", false},
      {std::string(255, 'x'), true}, {std::string(256, 'x'), false}, {std::string("a\0b", 3), false},
  };
  for (const Case& c : cases) EXPECT_EQ(release_path_ok(c.path), c.ok) << "\"" << c.path << "\"";

  const std::pair<const char*, bool> versions[] = {{"1", true},  {"1.4.2", true}, {"1..4", true},
                                                   {"", false},  {"1.4-beta", false}, {"v1", false},
                                                   {"1234567890123456", true}, {"12345678901234567", false}};
  for (const auto& [text, ok] : versions) EXPECT_EQ(version_ok(text), ok) << text;
}

// No part of a release's path is a name the updater makes for itself: every
// reader refuses it (the manifest, the file list, the install's
// release.json), and so does the maker, as a file and as a folder (an empty
// one too, which it would otherwise leave out without a word), naming the
// part it met first.
TEST(ReleasePaths, NoPartIsANameOfTheUpdaters) {
  const fs::path folder = fs::temp_directory_path() / ("qm_release_names_" + std::to_string(::getpid()));
  for (const test::ReservedPath& r : test::release_reserved_paths()) {
    SCOPED_TRACE(r.path);
    const std::string path = r.path;
    const bool ok = r.refused == nullptr;
    EXPECT_EQ(release_path_ok(path), ok);
    EXPECT_EQ(release_path_reserved(path), !ok);

    const std::string list = "{\"files\":[{\"path\":\"" + path + "\",\"size\":1,\"sha512\":\"" + HASH_A +
                             "\",\"exec\":false}]}";
    std::vector<ReleaseFile> files;
    std::string err;
    EXPECT_EQ(release_files_read(list, test::sha512_hex_of(list), &files, &err), ok) << err;

    const std::string download = "{\"files\":\"lists/linux.json\",\"files_sha512\":\"" + HASH_A +
                                 "\",\"download\":{\"path\":\"" + path + "\",\"size\":10,\"sha256\":\"" +
                                 SHA256_A + "\"}}";
    ReleaseInfo release;
    EXPECT_EQ(release_read(test::release_test_signed(body_with("", download)), test::release_test_key().data(),
                           &release, &err),
              ok)
        << err;

    InstalledRelease installed;
    EXPECT_EQ(installed_read("{\"channel\":\"live\",\"version\":\"1.4\",\"build\":140,\"platform\":\"linux-x64\","
                             "\"paths\":[\"quellmar\",\"" + path + "\"]}",
                             &installed),
              ok);

    for (const bool as_folder : {false, true}) {
      SCOPED_TRACE(as_folder ? "as a folder" : "as a file");
      fs::remove_all(folder);
      test::put_file(folder / "quellmar", "program");
      if (as_folder) {
        fs::create_directories(folder / path);
      } else {
        test::put_file(folder / path, "x");
      }
      err.clear();
      const bool listed = release_folder_list(folder.string(), &files, &err);
      EXPECT_EQ(listed, ok);
      EXPECT_EQ(err, ok ? std::string() : std::string(r.refused) + " is a name the updater keeps for its own files");
      if (listed) {
        EXPECT_EQ(files.size(), as_folder ? 1u : 2u);
      }
    }
  }
  fs::remove_all(folder);
}

TEST(ReleaseMaker, OutputReadsBackAndOnlyUnderItsKey) {
  const ReleaseFolder folder;
  const std::string latest = folder.make();
  const std::array<uint8_t, 32> key = test::release_test_key();
  ReleaseInfo release;
  std::string err;
  ASSERT_TRUE(release_read(latest, key.data(), &release, &err)) << err;
  EXPECT_EQ(release.version, "1.4");
  EXPECT_EQ(release.build, 140u);
  EXPECT_EQ(release.released_at, "2026-12-01T10:00:00Z");
  ASSERT_EQ(release.platforms.count("linux-x64"), 1u);
  const ReleasePlatform& platform = release.platforms["linux-x64"];
  EXPECT_EQ(platform.download_path, "downloads/quellmar-1.4-linux-x64-140.tar.gz");
  const std::string download = folder.text("service/" + platform.download_path);
  EXPECT_EQ(platform.download_size, download.size());
  uint8_t digest[SHA256_BYTES];
  sha256(reinterpret_cast<const uint8_t*>(download.data()), download.size(), digest);
  EXPECT_EQ(platform.download_sha256, sha256_hex(digest));

  std::vector<ReleaseFile> files;
  ASSERT_TRUE(release_files_read(folder.text("service/" + platform.files), platform.files_sha512, &files, &err))
      << err;
  ASSERT_EQ(files.size(), 3u);
  EXPECT_EQ(files[0].path, "maps/jungle.map");
  EXPECT_FALSE(files[0].exec);
  EXPECT_EQ(files[1].path, "quellmar");
  EXPECT_TRUE(files[1].exec);
  EXPECT_EQ(files[2].path, "release.json");
  for (const ReleaseFile& file : files) {
    const std::string stored = folder.text("service/files/" + file.sha512);
    EXPECT_EQ(stored, folder.text("game/" + file.path));
    EXPECT_EQ(stored.size(), file.size);
  }

  InstalledRelease installed;
  ASSERT_TRUE(installed_read(folder.text("game/release.json"), &installed));
  EXPECT_EQ(installed.version, "1.4");
  EXPECT_EQ(installed.build, 140u);
  EXPECT_EQ(installed.platform, "linux-x64");
  EXPECT_EQ(installed.paths, (std::vector<std::string>{"maps/jungle.map", "quellmar", "release.json"}));

  // The same bytes under the game's own key are a forgery.
  EXPECT_FALSE(release_read(latest, RELEASE_PUBLIC_KEY.data(), &release, &err));
  EXPECT_EQ(err, "latest.json's signature isn't the release key's");
  EXPECT_NE(std::vector<uint8_t>(key.begin(), key.end()),
            std::vector<uint8_t>(RELEASE_PUBLIC_KEY.begin(), RELEASE_PUBLIC_KEY.end()));
}

// A run that fails, on its input or on a write, leaves the platform folders
// and the service folder byte for byte as they were: here a service that
// already serves 1.4 and folders that hold 1.5's release.json.
TEST(ReleaseMaker, AFailedRunLeavesBothFoldersAsTheyWere) {
  const ReleaseFolder folder;
  folder.make();
  fs::create_directories(folder.root / "game2");
  ASSERT_TRUE(write_text_file((folder.root / "game2/quellmar").string(), "program 2", nullptr));
  ReleaseFolder::prepare(ReleaseFolder::release("1.5", 150), "linux-x64", folder.root / "game");
  ReleaseFolder::prepare(ReleaseFolder::release("1.5", 150), "linux-arm64", folder.root / "game2");
  struct Case {
    const char* name;
    std::string second_folder;
    std::string version;
    bool latest_unwritable;
    std::string err;
  };
  const std::string game2 = (folder.root / "game2").string();
  const Case cases[] = {
      {"the second folder missing", (folder.root / "nowhere").string(), "1.5", false,
       "can't read the folder " + (folder.root / "nowhere").string()},
      {"a version with a dash", game2, "1.5-rc", false, "the version 1.5-rc isn't digits and dots"},
      {"latest.json can't be written", game2, "1.5", true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.latest_unwritable) {
      fs::remove(folder.root / "service/latest.json");
      fs::create_directories(folder.root / "service/latest.json/held");
    }
    const auto game_before = test::tree_of(folder.root / "game");
    const auto game2_before = test::tree_of(folder.root / "game2");
    const auto service_before = test::tree_of(folder.root / "service");
    ReleaseMake make = ReleaseFolder::release(c.version, 150);
    make.platforms.push_back({"linux-x64", (folder.root / "game").string()});
    make.platforms.push_back({"linux-arm64", c.second_folder});
    std::string err;
    EXPECT_FALSE(release_make(make, (folder.root / "service").string(), &err));
    if (!c.err.empty()) {
      EXPECT_EQ(err, c.err);
    }
    EXPECT_EQ(test::tree_of(folder.root / "game"), game_before);
    EXPECT_EQ(test::tree_of(folder.root / "game2"), game2_before);
    EXPECT_EQ(test::tree_of(folder.root / "service"), service_before);
  }
}

// The download is written by the maker from the folder it signs: unpacked by
// the real tar, as root and as a plain user, it is the folder, byte for byte
// and mode for mode, under "quellmar/" and with nothing beside it; and the
// same folder gives the same download on every run. A folder that can't be
// written so (a link in it, a path too long for a plain ustar header) is
// refused with one line, and neither folder changes.
TEST(ReleaseMaker, TheDownloadUnpacksToTheSignedFolder) {
  const ReleaseFolder folder;
  const fs::path root = folder.root;
  fs::permissions(root, fs::perms(0755));
  // 150 bytes below "quellmar/": too long for the name field alone, cut at
  // the last '/' into a prefix and a name.
  const std::string via_prefix = "maps/" + std::string(40, 'p') + "/" + std::string(50, 'q') + "/" +
                                 std::string(52, 'r') + ".map";
  // A last part of 101 bytes fits no name field, whatever the prefix.
  const std::string unfit = "maps/" + std::string(101, 'u');
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> edit;  // of a copy of the game folder
    std::string err;                            // empty: made
  };
  const Case cases[] = {
      {"as it is", [](const fs::path&) {}, ""},
      {"nested folders, programs, an empty file",
       [](const fs::path& at) {
         test::put_file(at / "config/deep/a/b/c.cfg", "seta a 1\n");
         test::put_file(at / "bin/tool", "#!/bin/sh\n", true);
         test::put_file(at / "a.txt", "beside a/ in path order");
         test::put_file(at / "a/b.txt", "in a");
         test::put_file(at / "empty.txt", "");
       },
       ""},
      {"a long path that fits with a prefix", [&](const fs::path& at) { test::put_file(at / via_prefix, "far"); },
       ""},
      {"a long path that fits no header", [&](const fs::path& at) { test::put_file(at / unfit, "too far"); },
       unfit + " is too long a path for the download's plain tar headers"},
      {"a link to a file",
       [](const fs::path& at) { fs::create_symlink("jungle.map", at / "maps/other.map"); },
       "maps/other.map isn't a plain file"},
      {"a link to a folder", [](const fs::path& at) { fs::create_directory_symlink("maps", at / "levels"); },
       "levels isn't a plain file"},
  };
  const std::string service = (root / "service").string();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case is a release of its own: the same build made from other
    // files is refused where its list and download stand.
    fs::remove_all(service);
    fs::create_directories(service);
    const fs::path game = root / "variant";
    fs::remove_all(game);
    fs::copy(root / "game", game, fs::copy_options::recursive);
    c.edit(game);
    ReleaseMake make = ReleaseFolder::release("1.5", 150);
    make.platforms.push_back({"linux-x64", game.string()});
    if (c.err.empty()) {
      ReleaseFolder::prepare(make, "linux-x64", game);
    } else {
      // Nor is release.json written into a folder the signing refuses.
      const auto refused_before = test::tree_of(game);
      std::string err;
      EXPECT_FALSE(release_installed_write(make, "linux-x64", game.string(), &err));
      EXPECT_EQ(err, c.err);
      EXPECT_EQ(test::tree_of(game), refused_before);
    }
    const auto game_before = test::tree_of(game);
    const auto service_before = test::tree_of(service);
    std::string err;
    const bool made = release_make(make, service, &err);
    EXPECT_EQ(made, c.err.empty()) << err;
    EXPECT_EQ(test::tree_of(game), game_before);
    if (!made) {
      EXPECT_EQ(err, c.err);
      EXPECT_EQ(test::tree_of(service), service_before);
      continue;
    }
    const fs::path download = root / "service/downloads/quellmar-1.5-linux-x64-150.tar.gz";
    std::string first;
    ASSERT_TRUE(read_text_file(download.string(), &first));
    ASSERT_TRUE(tar_unpack(download, root / "unpacked"));
    for (const fs::path& into : {root / "unpacked", fs::path(root.string() + "/unpacked.plain")}) {
      if (!fs::exists(into)) continue;
      SCOPED_TRACE(into.filename().string());
      EXPECT_EQ(std::distance(fs::directory_iterator(into), fs::directory_iterator()), 1);
      EXPECT_EQ(test::tree_of(into / "quellmar"), game_before);
    }
    // Dated 0 in every header: a time of the run (or of the files) would
    // give the same folder other bytes at another hour, which two runs in
    // the same second don't show.
    const std::vector<std::string> headers = tar_headers(download);
    EXPECT_GT(headers.size(), 1u);
    for (const std::string& header : headers) {
      EXPECT_EQ(header.substr(136, 12), std::string("00000000000\0", 12)) << header.c_str();
    }
    // Made again, from another service folder: the same bytes.
    ASSERT_TRUE(release_make(make, (root / "service2").string(), &err)) << err;
    EXPECT_EQ(folder.text("service2/downloads/quellmar-1.5-linux-x64-150.tar.gz"), first);
    fs::remove_all(root / "service2");
  }
}

// What lies in a folder, kind, mode and bytes, without following a link or
// opening anything but a plain file (a fifo would wait for a writer).
std::map<std::string, std::string> folder_snapshot(const fs::path& root) {
  std::map<std::string, std::string> out;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    struct stat info {};
    if (::lstat(it->path().c_str(), &info) != 0) continue;
    std::string bytes;
    if (S_ISREG(info.st_mode) && info.st_size < (1 << 20)) (void)read_text_file(it->path().string(), &bytes);
    out[it->path().lexically_relative(root).string()] =
        std::to_string(info.st_mode) + ":" + std::to_string(info.st_size) + ":" + bytes;
  }
  return out;
}

// The files a folder holds as a player's unpacked release or the signed
// list gives them: path to exec bit and SHA-512.
using FileSet = std::map<std::string, std::string>;

FileSet files_unpacked(const fs::path& root) {
  FileSet out;
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(root)) {
    struct stat info {};
    ::lstat(e.path().c_str(), &info);
    if (S_ISDIR(info.st_mode)) continue;
    std::string bytes;
    EXPECT_TRUE(S_ISREG(info.st_mode) && read_text_file(e.path().string(), &bytes)) << e.path();
    out[e.path().lexically_relative(root).generic_string()] =
        std::to_string(info.st_mode & 07777) + ":" + test::sha512_hex_of(bytes);
  }
  return out;
}

FileSet files_signed(const fs::path& service, const std::string& platform) {
  ReleaseInfo release;
  std::string err;
  std::string latest;
  EXPECT_TRUE(read_text_file((service / "latest.json").string(), &latest));
  const std::array<uint8_t, 32> key = test::release_test_key();
  EXPECT_TRUE(release_read(latest, key.data(), &release, &err)) << err;
  std::string list;
  EXPECT_TRUE(read_text_file((service / release.platforms[platform].files).string(), &list));
  std::vector<ReleaseFile> files;
  EXPECT_TRUE(release_files_read(list, release.platforms[platform].files_sha512, &files, &err)) << err;
  FileSet out;
  for (const ReleaseFile& file : files) out[file.path] = std::string(file.exec ? "493" : "420") + ":" + file.sha512;
  return out;
}

// The real program over a folder that holds what a publisher's folder can
// hold, then the README's tar line into an empty folder: either the download
// unpacks, as root and as a plain user, to exactly the files of the folder
// and of the signed list (byte for byte, mode for mode, every folder on
// their way and nothing else), or the run is refused with one line and
// neither folder changes. Nothing the publisher keeps beside the release
// (its seed, the service it makes) is ever shipped.
TEST(ReleaseMaker, TheProgramShipsExactlyTheFolderOrRefuses) {
  const ReleaseFolder folder;
  const fs::path root = folder.root;
  fs::permissions(root, fs::perms(0755));
  const std::string seed = folder.seed_file();
  const bool root_user = ::geteuid() == 0;
  // The plain user's own seed, as its runs take only a seed they own.
  const std::string plain_seed = folder.path("plain.seed");
  fs::copy_file(seed, plain_seed);
  if (root_user) {
    ASSERT_EQ(::chown(plain_seed.c_str(), 65534, 65534), 0);
  }
  const fs::path game = root / "variant";
  const std::string service = (root / "service").string();
  fs::create_directories(service);

  const auto file = [](const fs::path& at, const std::string& bytes = "x") { test::put_file(at, bytes); };
  const std::string p100(100, 'p');
  std::string e_acute_50;
  for (int i = 0; i < 50; ++i) e_acute_50 += "\xc3\xa9";
  struct Case {
    const char* name;
    std::function<bool(const fs::path&)> edit;  // of a copy of the game folder; false: not here
    std::string err;                            // empty: made
    std::string out = "";                       // the service folder, when not the usual one
    bool plain_user = false;                    // run as a user who can't read everything
  };
  const Case cases[] = {
      {"a space, UTF-8, a leading dash",
       [&](const fs::path& at) {
         file(at / "a b.txt");
         file(at / "maps/\xc3\xa9 \xc3\xbc.map", "accents");
         file(at / "\xe6\x97\xa5\xe6\x9c\xac/\xe8\xaa\x9e.txt", "kanji");
         file(at / "-x");
         return true;
       },
       ""},
      {"paths at ustar's limits",
       [&](const fs::path& at) {
         file(at / std::string(91, 'n'), "the name field full");
         file(at / ("maps/" + e_acute_50), "100 bytes of UTF-8 in the name field");
         file(at / (std::string(50, 'a') + "/" + std::string(95, 'b') + "/" + std::string(100, 'c')),
              "prefix and name full");
         return true;
       },
       ""},
      {"a folder of 100 bytes", [&](const fs::path& at) { file(at / p100 / "f"); return true; }, ""},
      {"a path that splits only past the prefix",
       [&](const fs::path& at) { file(at / p100 / std::string(60, 'q') / std::string(50, 'r')); return true; },
       p100 + "/" + std::string(60, 'q') + "/" + std::string(50, 'r') +
           " is too long a path for the download's plain tar headers"},
      {"hard links, an empty folder, a folder named like a program",
       [&](const fs::path& at) {
         fs::create_hard_link(at / "maps/jungle.map", at / "maps/same.map");
         fs::create_directories(at / "empty/too");
         file(at / "quellmar_updater/notes.txt");
         return true;
       },
       ""},
      {"a folder named like release.json",
       [&](const fs::path& at) { file(at / "release.json/x"); return true; },
       "release.json would be both a file and a folder"},
      {"a tab", [&](const fs::path& at) { file(at / "a\tb"); return true; }, "a\\x09b isn't a path the game writes"},
      {"a newline", [&](const fs::path& at) { file(at / "maps/a\nb"); return true; },
       "maps/a\\x0ab isn't a path the game writes"},
      {"a backslash", [&](const fs::path& at) { file(at / "a\\b"); return true; }, "a\\b isn't a path the game writes"},
      // The updater takes these names in the install for its own files: a
      // release's file there would be lost to an update.
      {"a file named like a put's temporary beside it",
       [&](const fs::path& at) {
         file(at / "data.txt");
         file(at / "data.txt.part");
         return true;
       },
       "data.txt.part is a name the updater keeps for its own files"},
      {"a file in the updater's backup",
       [&](const fs::path& at) {
         file(at / ".update_backup/journal.txt");
         return true;
       },
       ".update_backup is a name the updater keeps for its own files"},
      {"an empty folder of the updater's backup",
       [&](const fs::path& at) { return fs::create_directories(at / ".update_backup"); },
       ".update_backup is a name the updater keeps for its own files"},
      {"a file at the write check", [&](const fs::path& at) { file(at / ".quellmar_write_check"); return true; },
       ".quellmar_write_check is a name the updater keeps for its own files"},
      {"a name that isn't UTF-8", [&](const fs::path& at) { file(at / "maps/\xff.map"); return true; },
       "maps/\\xff.map isn't a UTF-8 name, which the file list needs"},
      {"a fifo", [](const fs::path& at) { return ::mkfifo((at / "maps/pipe").c_str(), 0644) == 0; },
       "maps/pipe isn't a plain file"},
      {"a socket",
       [](const fs::path& at) {
         const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
         sockaddr_un address{};
         address.sun_family = AF_UNIX;
         const std::string path = (at / "sock").string();
         path.copy(address.sun_path, sizeof address.sun_path - 1);
         const bool bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
         ::close(fd);
         return bound;
       },
       "sock isn't a plain file"},
      {"a device", [](const fs::path& at) { return ::mknod((at / "null").c_str(), S_IFCHR | 0644, ::makedev(1, 3)) == 0; },
       "null isn't a plain file"},
      {"a setuid program", [](const fs::path& at) { return ::chmod((at / "quellmar").c_str(), 04755) == 0; },
       "quellmar is setuid, setgid or sticky, which the download doesn't keep"},
      {"a setgid file", [](const fs::path& at) { return ::chmod((at / "maps/jungle.map").c_str(), 02644) == 0; },
       "maps/jungle.map is setuid, setgid or sticky, which the download doesn't keep"},
      {"a sticky file", [](const fs::path& at) { return ::chmod((at / "maps/jungle.map").c_str(), 01644) == 0; },
       "maps/jungle.map is setuid, setgid or sticky, which the download doesn't keep"},
      {"the seed copied in",
       [&](const fs::path& at) {
         fs::copy_file(seed, at / "maps/keep.bin");
         return ::chmod((at / "maps/keep.bin").c_str(), 0644) == 0;
       },
       "maps/keep.bin is the release seed: keep it out of the folder"},
      {"the seed linked in",
       [&](const fs::path& at) {
         fs::create_hard_link(seed, at / "release.seed");
         return true;
       },
       "release.seed is the release seed: keep it out of the folder"},
      {"the service inside the folder", [](const fs::path&) { return true; },
       "the service folder " + (game / "service").string() + " and the folder of linux-x64 lie one inside the other",
       (game / "service").string()},
      {"the folder inside the service", [](const fs::path&) { return true; },
       "the service folder " + root.string() + " and the folder of linux-x64 lie one inside the other",
       root.string()},
      {"a file of 2^32 + 1 bytes",
       [](const fs::path& at) {
         fs::resize_file(at / "maps/jungle.map", (uint64_t{1} << 32) + 1);
         return true;
       },
       "maps/jungle.map is larger than the game takes"},
      {"a folder the maker can't read",
       [&](const fs::path& at) {
         file(at / "locked/x");
         return ::chmod((at / "locked").c_str(), 0) == 0;
       },
       "can't read the folder locked", "", true},
      {"a file the maker can't read",
       [&](const fs::path& at) {
         file(at / "maps/locked.map");
         return ::chmod((at / "maps/locked.map").c_str(), 0) == 0;
       },
       "can't read maps/locked.map", "", true},
  };
  const fs::path err_file = fs::temp_directory_path() / ("qm_release_err_" + std::to_string(::getpid()));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case is a release of its own, as above.
    fs::remove_all(service);
    fs::create_directories(service);
    ::chmod((game / "locked").c_str(), 0755);  // as the last case left it, so that it goes
    fs::remove_all(game);
    fs::copy(root / "game", game, fs::copy_options::recursive);
    if (!c.edit(game)) {
      ASSERT_FALSE(root_user && c.plain_user) << "couldn't set the case up";
      continue;
    }
    ReleaseMake make = ReleaseFolder::release("1.5", 150);
    make.platforms.push_back({"linux-x64", game.string()});
    if (c.err.empty()) ReleaseFolder::prepare(make, "linux-x64", game);
    const std::string out = c.out.empty() ? service : c.out;
    const auto game_before = folder_snapshot(game);
    const auto service_before = folder_snapshot(out);
    const std::string as = root_user && c.plain_user ? "setpriv --reuid 65534 --regid 65534 --clear-groups " : "";
    std::string err;
    const int status = shell_run(as + "'" + program_path() + "' --seed '" + (as.empty() ? seed : plain_seed) +
                                     "' --version 1.5 --build 150 --out '" + out + "' --platform linux-x64 '" +
                                     game.string() + "'",
                                 err_file, &err);
    EXPECT_EQ(folder_snapshot(game), game_before);
    if (!c.err.empty()) {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
      EXPECT_EQ(err, "qm_release_maker: " + c.err + "\n");
      EXPECT_EQ(folder_snapshot(out), service_before);
      continue;
    }
    // The README's line, into an empty folder.
    const fs::path player = root / "player";
    if (!ended_well(status) || !tar_unpack(service + "/downloads/quellmar-1.5-linux-x64-150.tar.gz", player)) {
      ADD_FAILURE() << "not made and unpacked: " << err;
      continue;
    }
    // Every folder on a file's way, and no other.
    auto expected = test::tree_of(game);
    for (auto it = expected.begin(); it != expected.end();) {
      const bool holds_a_file = it->second != "d" || std::any_of(expected.begin(), expected.end(), [&](const auto& e) {
                                  return e.second != "d" && e.first.rfind(it->first + "/", 0) == 0;
                                });
      it = holds_a_file ? std::next(it) : expected.erase(it);
    }
    const FileSet signed_files = files_signed(service, "linux-x64");
    for (const fs::path& into : {player, fs::path(player.string() + ".plain")}) {
      if (!fs::exists(into)) continue;
      SCOPED_TRACE(into.filename().string());
      EXPECT_EQ(std::distance(fs::directory_iterator(into), fs::directory_iterator()), 1);
      EXPECT_EQ(test::tree_of(into / "quellmar"), expected);
      EXPECT_EQ(files_unpacked(into / "quellmar"), signed_files);
    }
  }
  ::chmod((game / "locked").c_str(), 0755);
  fs::remove(err_file);
}

// Holds every open of one file until the watcher has let it go, as the
// kernel's permission events allow a watcher to, and runs action while the
// open numbered at (1 for the first) waits: a change made at one exact
// moment of another program's run.
struct OpenGate {
  int fd = -1;
  std::atomic<bool> stop{false};
  std::thread thread;
};

bool open_gate_start(OpenGate* gate, const fs::path& file, int at, std::function<void()> action) {
  gate->fd = ::fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC, O_RDONLY | O_CLOEXEC);
  if (gate->fd < 0) return false;
  if (::fanotify_mark(gate->fd, FAN_MARK_ADD, FAN_OPEN_PERM, AT_FDCWD, file.c_str()) != 0) {
    ::close(gate->fd);
    gate->fd = -1;
    return false;
  }
  gate->thread = std::thread([gate, at, action = std::move(action)] {
    int opens = 0;
    pollfd ready{gate->fd, POLLIN, 0};
    while (!gate->stop.load()) {
      if (::poll(&ready, 1, 20) <= 0) continue;
      alignas(fanotify_event_metadata) char events[4096];
      ssize_t n = ::read(gate->fd, events, sizeof events);
      for (auto* event = reinterpret_cast<fanotify_event_metadata*>(events); FAN_EVENT_OK(event, n);
           event = FAN_EVENT_NEXT(event, n)) {
        if ((event->mask & FAN_OPEN_PERM) != 0) {
          if (++opens == at) action();
          const fanotify_response allow{event->fd, FAN_ALLOW};
          EXPECT_EQ(::write(gate->fd, &allow, sizeof allow), static_cast<ssize_t>(sizeof allow));
        }
        if (event->fd >= 0) ::close(event->fd);
      }
    }
  });
  return true;
}

void open_gate_end(OpenGate* gate) {
  gate->stop.store(true);
  if (gate->thread.joinable()) gate->thread.join();
  if (gate->fd >= 0) ::close(gate->fd);
}

// A folder's names in the order a walk of it meets them.
std::vector<std::string> names_walked(const fs::path& folder) {
  std::vector<std::string> names;
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return names;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(dir);
  return names;
}

// A folder's name swapped for a link after the maker's walk saw it as a
// file or a folder, or a file's bytes changed after they were listed: the
// maker reads nothing through the link, and the archive, the served files
// and the signed list never disagree. Each run is refused with one line,
// and neither the service nor anything outside the folder is touched.
TEST(ReleaseMaker, WhatChangesWhileTheMakerRunsIsNeverShipped) {
  const ReleaseFolder folder;
  const fs::path root = folder.root;
  const std::string seed = folder.seed_file();
  const fs::path game = root / "variant";
  const fs::path secret = root / "secret";
  test::put_file(secret, "the publisher's own bytes");
  test::put_file(root / "outside/f", "the publisher's own bytes");
  const std::string service = (root / "service").string();
  fs::create_directories(service);
  // The file met first in data/ and the name met after it, a file or a
  // folder holding f as the case asks: names are tried until the walk meets
  // them in that order.
  const auto data_put = [&](bool later_a_folder, std::string* first, std::string* later) {
    for (int k = 0; k < 64; ++k) {
      fs::remove_all(game / "data");
      *first = "a" + std::to_string(k);
      *later = "b" + std::to_string(k);
      test::put_file(game / "data" / *first, "first");
      test::put_file(game / "data" / (later_a_folder ? *later + "/f" : *later), "later");
      if (names_walked(game / "data").front() == *first) return true;
    }
    return false;
  };
  struct Case {
    const char* name;
    bool later_a_folder;
    bool gate_on_later;  // the gate on the later file (else on the first)
    int at;              // which open of it
    std::function<void(const fs::path& later, int later_fd)> change;
    std::string err;  // with LATER for the later name
  };
  const auto swap_for_link = [&](const fs::path& later, const fs::path& to) {
    fs::rename(later, root / "old");
    fs::create_symlink(to, later);
  };
  const Case cases[] = {
      {"a file swapped for a link", false, false, 1, [&](const fs::path& later, int) { swap_for_link(later, secret); },
       "data/LATER isn't a plain file"},
      {"a folder swapped for a link", true, false, 1,
       [&](const fs::path& later, int) { swap_for_link(later, root / "outside"); }, "data/LATER isn't a plain file"},
      {"bytes changed before the archive", false, true, 2,
       [](const fs::path&, int fd) { EXPECT_EQ(::pwrite(fd, "LATER", 5, 0), 5); },
       "data/LATER changed while the release was made"},
      {"bytes changed before the service", false, true, 3,
       [](const fs::path&, int fd) { EXPECT_EQ(::pwrite(fd, "LATER", 5, 0), 5); },
       "data/LATER changed while the release was made"},
  };
  const fs::path err_file = fs::temp_directory_path() / ("qm_release_err_" + std::to_string(::getpid()));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(game);
    fs::remove_all(root / "old");
    fs::copy(root / "game", game, fs::copy_options::recursive);
    std::string first;
    std::string later;
    ASSERT_TRUE(data_put(c.later_a_folder, &first, &later));
    const fs::path later_path = game / "data" / later;
    // Written through an open made before the gate, which no gate holds.
    const int later_fd = c.later_a_folder ? -1 : ::open(later_path.c_str(), O_WRONLY | O_CLOEXEC);
    const auto service_before = folder_snapshot(service);
    const auto outside_before = folder_snapshot(root / "outside");
    OpenGate gate;
    if (!open_gate_start(&gate, c.gate_on_later ? later_path : game / "data" / first, c.at,
                         [&] { c.change(later_path, later_fd); })) {
      if (later_fd >= 0) ::close(later_fd);
      GTEST_SKIP() << "no permission events for opens here";
    }
    std::string err;
    const int status =
        shell_run("'" + program_path() + "' --seed '" + seed + "' --version 1.5 --build 150 --out '" + service +
                      "' --platform linux-x64 '" + game.string() + "'",
                  err_file, &err);
    open_gate_end(&gate);
    if (later_fd >= 0) ::close(later_fd);
    std::string expected = "qm_release_maker: " + c.err + "\n";
    expected.replace(expected.find("LATER"), 5, later);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    EXPECT_EQ(err, expected);
    EXPECT_EQ(folder_snapshot(service), service_before);
    EXPECT_EQ(folder_snapshot(root / "outside"), outside_before);
  }
  fs::remove(err_file);
}

bool syscall_is_rename(uint64_t nr) {
  bool rename = nr == SYS_renameat || nr == SYS_renameat2;
#ifdef SYS_rename
  rename = rename || nr == SYS_rename;
#endif
  return rename;
}

// The maker's command line for a 1.2 release of the game folder at a build.
std::vector<std::string> maker_args_of(const std::string& seed, const std::string& build, const fs::path& out,
                                       const fs::path& game) {
  return {"--seed", seed, "--version", "1.2", "--build", build, "--out", out.string(), "--platform", "linux-x64",
          game.string()};
}

// The game folder as a build of it ships, its map saying which.
void put_game_of_build(const fs::path& game, const std::string& map, uint64_t build) {
  test::put_file(game / "maps/jungle.map", map);
  ReleaseFolder::prepare(ReleaseFolder::release(build == 100 ? "1.0" : "1.2", build), "linux-x64", game);
}

// Release 1.0 (build 100) of the game folder, made into a service folder.
bool release_10_made(const fs::path& game, const fs::path& into) {
  put_game_of_build(game, "map 1.0", 100);
  ReleaseMake first = ReleaseFolder::release("1.0", 100);
  first.platforms.push_back({"linux-x64", game.string()});
  std::string err;
  const bool made = release_make(first, into.string(), &err);
  EXPECT_TRUE(made) << err;
  return made;
}

// The maker run with args, stopped at its at-th rename and killed there;
// false where it ended, and was reaped, before that rename.
bool maker_killed_at_rename(const std::string& program, const std::vector<std::string>& args, int at) {
  const pid_t killed = test::traced_child_start([&] {
    std::vector<char*> argv = {const_cast<char*>(program.c_str())};
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    ::execv(program.c_str(), argv.data());
    return 127;
  });
  if (killed <= 0) {
    ADD_FAILURE() << "the maker didn't start";
    return false;
  }
  bool reached = true;
  for (int n = 0; reached && n < at; ++n) reached = test::traced_run_to(killed, syscall_is_rename);
  if (!reached) return false;
  test::traced_kill(killed);
  return true;
}

// A run of the maker killed while it writes release.json into the folder
// (stopped at its rename, then killed) leaves its temporary there: the next
// run ships it neither in the download nor in the file list. A temporary a
// running maker still holds refuses the folder with one line, and nothing
// is written anywhere; once that maker is gone its temporary goes too.
TEST(ReleaseMaker, NoTemporaryOfTheMakersOwnWritesIsShipped) {
  const ReleaseFolder folder;
  const fs::path game = folder.root / "game";
  const std::string seed = folder.seed_file();
  const std::string service = (folder.root / "service").string();
  const std::string program = program_path();
  const auto temporaries = [&] {
    std::set<std::string> names;
    for (const fs::directory_entry& e : fs::directory_iterator(game)) {
      if (text_file_temp_name_of("release.json", e.path().filename().string())) names.insert(e.path().filename());
    }
    return names;
  };

  const pid_t killed = test::traced_child_start([&] {
    ::execl(program.c_str(), program.c_str(), "--version", "1.4", "--build", "140", "--release-json", "linux-x64",
            game.c_str(), static_cast<char*>(nullptr));
    return 127;
  });
  ASSERT_GT(killed, 0);
  const bool at_rename = test::traced_run_to(killed, syscall_is_rename);
  ASSERT_TRUE(at_rename) << "the maker ended before its rename: " << test::traced_end(killed);
  test::traced_kill(killed);
  ASSERT_EQ(temporaries().size(), 1u) << "the killed maker's temporary";
  ASSERT_FALSE(fs::exists(game / "release.json"));

  const std::string release_json = "'" + program + "' --version 1.4 --build 140 --release-json linux-x64 '" +
                                   game.string() + "'";
  const std::string make = "'" + program + "' --seed '" + seed + "' --version 1.4 --build 140 --out '" + service +
                           "' --platform linux-x64 '" + game.string() + "'";
  const fs::path err_file = folder.root / "err.txt";
  std::string err;
  // Its name comes before any other writer's in the folder's order ('-'
  // sorts before every digit): the dead one must go all the same.
  test::LockHolder running;
  ASSERT_TRUE(test::lock_holder_start(running, (game / "release.json.1-a-1.tmp").string()));
  for (const std::string& run : {release_json, make}) {
    SCOPED_TRACE(run);
    // The killed maker's temporary goes at the first of them all the same.
    auto game_before = test::tree_of(game);
    for (const std::string& name : temporaries()) {
      if (name != "release.json.1-a-1.tmp") game_before.erase(name);
    }
    EXPECT_FALSE(ended_well(shell_run(run, err_file, &err)));
    EXPECT_EQ(err, "qm_release_maker: release.json.1-a-1.tmp is a write of release.json by a run of the maker "
                   "that hasn't ended: make the release once it has\n");
    EXPECT_EQ(test::tree_of(game), game_before);
    EXPECT_FALSE(fs::exists(service));
  }

  test::lock_holder_kill(running);
  ASSERT_TRUE(ended_well(shell_run(release_json + " && " + make, err_file, &err))) << err;
  EXPECT_EQ(temporaries(), std::set<std::string>{});
  const FileSet listed = files_signed(service, "linux-x64");
  std::set<std::string> listed_paths;
  for (const auto& [path, what] : listed) listed_paths.insert(path);
  EXPECT_EQ(listed_paths, (std::set<std::string>{"maps/jungle.map", "quellmar", "release.json"}));
  ASSERT_TRUE(tar_unpack(service + "/downloads/quellmar-1.4-linux-x64-140.tar.gz", folder.root / "unpacked"));
  EXPECT_EQ(files_unpacked(folder.root / "unpacked/quellmar"), listed);
}

// A run of the maker killed at each of its renames into the service (its
// record, a file, the list, the download, latest.json) leaves its temporary
// there; the next whole run leaves none of it for the publisher to upload. A
// temporary someone still holds stays, and so does a name the maker never
// writes.
TEST(ReleaseMaker, AKilledRunLeavesTheServiceNoTemporary) {
  const ReleaseFolder folder;
  const fs::path game = folder.root / "game";
  const fs::path service = folder.root / "service";
  const std::string program = program_path();
  ReleaseFolder::prepare(ReleaseFolder::release("1.4", 140), "linux-x64", game);
  const std::vector<std::string> args = {"--seed",   folder.seed_file(), "--version", "1.4", "--build",
                                         "140",      "--out",            service.string(), "--platform",
                                         "linux-x64", game.string()};
  const auto temporaries = [&] {
    std::set<std::string> names;
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(service)) {
      const std::string name = e.path().filename().string();
      if (name.size() > 4 && name.substr(name.size() - 4) == ".tmp") {
        names.insert(e.path().lexically_relative(service).string());
      }
    }
    return names;
  };
  const std::set<std::string> kept = {"latest.json.1-a-1.tmp", "notes.txt.1-a-1.tmp"};
  int killed_at = 0;
  for (int at = 1;; ++at) {
    SCOPED_TRACE("killed at rename " + std::to_string(at));
    fs::remove_all(service);
    fs::create_directories(service);
    test::put_file(service / "notes.txt.1-a-1.tmp", "the publisher's own");
    if (!maker_killed_at_rename(program, args, at)) break;
    killed_at = at;
    ASSERT_EQ(temporaries().size(), 2u) << "the killed run's temporary beside the publisher's";
    test::LockHolder holder;
    ASSERT_TRUE(test::lock_holder_start(holder, (service / "latest.json.1-a-1.tmp").string()));
    EXPECT_TRUE(ended_well(test::run_program(program, args)));
    test::lock_holder_kill(holder);
    EXPECT_EQ(temporaries(), kept);
    EXPECT_EQ(files_signed(service, "linux-x64").size(), 3u);
  }
  // Its record, three files, the list, the download and latest.json.
  EXPECT_EQ(killed_at, 7);
}
// The build of the release that the service's latest.json names, after
// checking that its list and its download are the very ones it signed.
uint64_t latest_with_its_files(const fs::path& service) {
  std::string text;
  EXPECT_TRUE(read_text_file((service / "latest.json").string(), &text));
  ReleaseInfo release;
  std::string err;
  EXPECT_TRUE(release_read(text, test::release_test_key().data(), &release, &err)) << err;
  for (const auto& [name, platform] : release.platforms) {
    std::string list;
    EXPECT_TRUE(read_text_file((service / platform.files).string(), &list)) << platform.files;
    EXPECT_EQ(test::sha512_hex_of(list), platform.files_sha512) << platform.files << " isn't the one signed";
    std::string download;
    EXPECT_TRUE(read_text_file((service / platform.download_path).string(), &download)) << platform.download_path;
    uint8_t digest[SHA256_BYTES];
    sha256(reinterpret_cast<const uint8_t*>(download.data()), download.size(), digest);
    EXPECT_EQ(download.size(), platform.download_size) << platform.download_path;
    EXPECT_EQ(sha256_hex(digest), platform.download_sha256) << platform.download_path << " isn't the one signed";
  }
  return release.build;
}

// A release made again (1.2 as build 121 after build 120, from changed
// files), the real maker killed at each of its renames and then run whole:
// at every moment the service's latest.json names a list and a download
// that are the ones it signed, and build 120's stay for whoever fetched its
// latest.json. The same build made again from the same files is the same
// release. Refused in one line, nothing written: a build below the live one
// (1.0's own again, or one between), and any list or download already in
// the service with other bytes, named by latest.json or not (1.0's, which
// its signed manifest names; one a killed run left).
TEST(ReleaseMaker, AReleaseMadeAgainNeverChangesWhatIsPublished) {
  const ReleaseFolder folder;
  const fs::path game = folder.root / "game";
  const fs::path service = folder.root / "service";
  const fs::path made = folder.root / "made";
  const std::string program = program_path();
  const std::string seed = folder.seed_file();
  const std::string map = folder.text("game/maps/jungle.map");
  for (const auto& [version, build, bytes] : {std::tuple{"1.0", 100, "map 1.0"}, std::tuple{"1.2", 120, map.c_str()}}) {
    test::put_file(game / "maps/jungle.map", bytes);
    ReleaseMake make = ReleaseFolder::release(version, build);
    ReleaseFolder::prepare(make, "linux-x64", game);
    make.platforms.push_back({"linux-x64", game.string()});
    std::string err;
    ASSERT_TRUE(release_make(make, made.string(), &err)) << err;
  }
  const std::string below = "the service's latest.json offers build 120: a release is made with a build number above it";
  const auto published = [](const std::string& rel) {
    return rel + " is published already, with other bytes: make the release again with a build number of its own, "
                 "above the live one";
  };
  struct Case {
    const char* name;
    const char* version;
    uint64_t build;
    std::string map;       // the build's one map
    bool killed;           // also killed at each of its renames first
    const char* leftover;  // a list a killed run left in the service, or null
    std::string refused;
  };
  const Case cases[] = {
      {"as build 121 from changed files", "1.2", 121, "changed", true, nullptr, ""},
      {"as build 120 from the same files", "1.2", 120, map, false, nullptr, ""},
      {"as build 120 from changed files", "1.2", 120, "changed", false, nullptr,
       published("lists/linux-x64-120.json")},
      {"1.0 as build 100 again from changed files", "1.0", 100, "changed", false, nullptr, below},
      {"as build 105, below the live one", "1.1", 105, "changed", false, nullptr, below},
      {"as build 125 over a killed run's list", "1.2", 125, "changed", false, "lists/linux-x64-125.json",
       published("lists/linux-x64-125.json")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::put_file(game / "maps/jungle.map", c.map);
    ReleaseFolder::prepare(ReleaseFolder::release(c.version, c.build), "linux-x64", game);
    const std::vector<std::string> args = {"--seed", seed, "--version", c.version, "--build", std::to_string(c.build),
                                           "--out", service.string(), "--platform", "linux-x64", game.string()};
    for (int at = 1; c.killed; ++at) {
      SCOPED_TRACE("killed at rename " + std::to_string(at));
      fs::remove_all(service);
      fs::copy(made, service, fs::copy_options::recursive);
      if (!maker_killed_at_rename(program, args, at)) break;
      const uint64_t build = latest_with_its_files(service);
      EXPECT_TRUE(build == 120 || build == c.build) << build;
    }
    fs::remove_all(service);
    fs::copy(made, service, fs::copy_options::recursive);
    if (c.leftover) test::put_file(service / c.leftover, "a list a killed run left");
    const auto before = folder_snapshot(service.string());
    const fs::path err_file = folder.root / "err.txt";
    std::string said;
    std::string command = "'" + program + "'";
    for (const std::string& arg : args) command += " '" + arg + "'";
    const int status = shell_run(command, err_file, &said);
    if (!c.refused.empty()) {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
      EXPECT_EQ(said, "qm_release_maker: " + c.refused + "\n");
      EXPECT_EQ(folder_snapshot(service.string()), before);
      continue;
    }
    EXPECT_TRUE(ended_well(status)) << said;
    EXPECT_EQ(latest_with_its_files(service), c.build);
    for (const char* kept : {"downloads/quellmar-1.0-linux-x64-100.tar.gz", "lists/linux-x64-100.json",
                             "downloads/quellmar-1.2-linux-x64-120.tar.gz", "lists/linux-x64-120.json"}) {
      EXPECT_EQ(folder.text("service/" + std::string(kept)), folder.text("made/" + std::string(kept))) << kept;
    }
  }
}

// The real maker killed at each of its renames while it makes build 120
// into a service that offers 1.0 (and then, made again, killed once more
// before its latest.json, having found all of that standing), then run
// whole for build 121 from other files: the service then holds what the
// whole run alone would have made of it (nothing of build 120, which no
// latest.json ever offered), and a file someone else put under files/,
// which no list names, stays.
TEST(ReleaseMaker, AWholeRunClearsWhatAKilledRunMadeForNoList) {
  const ReleaseFolder folder;
  const fs::path game = folder.root / "game";
  const fs::path service = folder.root / "service";
  const fs::path offered = folder.root / "offered";
  const fs::path whole = folder.root / "whole";
  const std::string program = program_path();
  const std::string seed = folder.seed_file();
  const auto args_of = [&](const std::string& build, const fs::path& out) {
    return maker_args_of(seed, build, out, game);
  };
  const auto game_of = [&](const std::string& map, uint64_t build) { put_game_of_build(game, map, build); };
  ASSERT_TRUE(release_10_made(game, offered));
  fs::copy(offered, whole, fs::copy_options::recursive);
  game_of("map of build 121", 121);
  ASSERT_TRUE(ended_well(test::run_program(program, args_of("121", whole))));
  const std::string someones = "files/" + test::sha512_hex_of("someone's");
  int killed_at = 0;
  for (int run = 0; run < 2 * 6; ++run) {
    const int at = run / 2 + 1;
    const bool twice = run % 2 == 1;
    SCOPED_TRACE("killed at rename " + std::to_string(at) + (twice ? ", then made again and killed past its record" : ""));
    fs::remove_all(service);
    fs::copy(offered, service, fs::copy_options::recursive);
    test::put_file(service / someones, "someone's");
    game_of("map of build 120", 120);
    if (!maker_killed_at_rename(program, args_of("120", service), at)) break;
    if (twice) {
      // Its record in place, then killed before its latest.json.
      ASSERT_TRUE(maker_killed_at_rename(program, args_of("120", service), 2));
    }
    killed_at = at;
    game_of("map of build 121", 121);
    ASSERT_TRUE(ended_well(test::run_program(program, args_of("121", service))));
    auto left = test::tree_of(service);
    EXPECT_EQ(left.erase(someones), 1u) << "someone else's file";
    const auto made = test::tree_of(whole);
    const auto names = [](const std::map<std::string, std::string>& tree) {
      std::set<std::string> out;
      for (const auto& [name, entry] : tree) out.insert(name);
      return out;
    };
    EXPECT_EQ(names(left), names(made));
    EXPECT_TRUE(left == made) << "the same names with other bytes";
  }
  // Its record, its new map, its release.json, the list, the download and
  // latest.json.
  EXPECT_EQ(killed_at, 6);
}

// A run that fails after a killed one takes back what it wrote, but files
// the killed run made, found standing with the bytes it meant to publish,
// aren't its own to take back: its record still names them, so the next
// whole run clears them as it would have after the killed run alone. So
// where it fails once it has begun (its list's name taken by a folder), and
// where it can't even write its record (a file size limit): the dead run's
// record stays whole.
TEST(ReleaseMaker, AFailedRunLeavesWhatAKilledOneMadeForTheNextToClear) {
  const ReleaseFolder folder;
  const fs::path game = folder.root / "game";
  const fs::path service = folder.root / "service";
  const fs::path whole = folder.root / "whole";
  const fs::path made = folder.root / "made";
  const std::string program = program_path();
  const std::string seed = folder.seed_file();
  const auto args_of = [&](const std::string& build, const fs::path& out) {
    return maker_args_of(seed, build, out, game);
  };
  const auto game_of = [&](const std::string& map, uint64_t build) { put_game_of_build(game, map, build); };
  ASSERT_TRUE(release_10_made(game, made));
  // New files of the later builds, named in the record past its first
  // 512 bytes.
  for (int i = 0; i < 4; ++i) test::put_file(game / ("data/extra" + std::to_string(i)), "extra " + std::to_string(i));
  fs::copy(made, whole, fs::copy_options::recursive);
  game_of("map of build 121", 121);
  ASSERT_TRUE(ended_well(test::run_program(program, args_of("121", whole))));
  const std::string map_120 = "files/" + test::sha512_hex_of("map of build 120");
  enum Fails : uint8_t { LIST_TAKEN, RECORD_UNWRITTEN };
  for (const Fails fails : {LIST_TAKEN, RECORD_UNWRITTEN}) {
    SCOPED_TRACE(fails == LIST_TAKEN ? "its list's name taken" : "its record can't be written");
    fs::remove_all(service);
    fs::copy(made, service, fs::copy_options::recursive);
    // Killed once its new files are in files/, before its list.
    game_of("map of build 120", 120);
    ASSERT_TRUE(maker_killed_at_rename(program, args_of("120", service), 7));
    ASSERT_TRUE(fs::exists(service / map_120));
    game_of("map of build 120", 121);
    const std::vector<std::string> args = args_of("121", service);
    if (fails == LIST_TAKEN) {
      const pid_t failing = test::traced_child_start([&] {
        const int quiet = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (quiet >= 0) ::dup2(quiet, 2);
        std::vector<char*> argv = {const_cast<char*>(program.c_str())};
        for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        ::execv(program.c_str(), argv.data());
        return 127;
      });
      ASSERT_GT(failing, 0);
      ASSERT_TRUE(test::traced_run_to(failing, syscall_is_rename)) << test::traced_end(failing);
      fs::create_directories(service / "lists/linux-x64-121.json/held");
      EXPECT_EQ(test::traced_end(failing), 1);
      fs::remove_all(service / "lists/linux-x64-121.json");
    } else {
      std::vector<std::string> line = {"-c", "ulimit -f 1; trap '' XFSZ; exec \"$0\" \"$@\" 2>/dev/null", program};
      line.insert(line.end(), args.begin(), args.end());
      const int status = test::run_program("/bin/sh", line);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    }
    EXPECT_TRUE(fs::exists(service / map_120));

    game_of("map of build 121", 121);
    ASSERT_TRUE(ended_well(test::run_program(program, args_of("121", service))));
    EXPECT_FALSE(fs::exists(service / map_120)) << "the killed run's map, which no list names";
    EXPECT_TRUE(test::tree_of(service) == test::tree_of(whole));
  }
}

// Two runs signing into one service at once: the first, stopped at its
// first rename there, then fails (its list's name is taken by a folder) and
// takes back what it wrote. The second, run meanwhile with no wait, is
// refused with one line; once the first has ended it is made. Every file
// that a list in the service names is in files/, whole.
TEST(ReleaseMaker, TwoRunsIntoOneServiceKeepEveryListedFile) {
  const ReleaseFolder folder;
  const fs::path game = folder.root / "game";
  const fs::path game2 = folder.root / "game2";
  const std::string service = folder.path("service");
  const std::string program = program_path();
  fs::copy(game, game2, fs::copy_options::recursive);
  test::put_file(game2 / "quellmar", "program 1.6", true);
  ReleaseFolder::prepare(ReleaseFolder::release("1.5", 150), "linux-x64", game);
  ReleaseFolder::prepare(ReleaseFolder::release("1.6", 160), "linux-x64", game2);
  fs::create_directories(service + "/lists/linux-x64-150.json/held");
  const std::string seed = folder.seed_file();
  const pid_t first = test::traced_child_start([&] {
    // Its one line, that the list can't be written, is the failure meant.
    const int quiet = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (quiet >= 0) ::dup2(quiet, 2);
    ::execl(program.c_str(), program.c_str(), "--seed", seed.c_str(), "--version", "1.5", "--build", "150", "--out",
            service.c_str(), "--platform", "linux-x64", game.c_str(), static_cast<char*>(nullptr));
    return 127;
  });
  ASSERT_GT(first, 0);
  ASSERT_TRUE(test::traced_run_to(first, syscall_is_rename)) << test::traced_end(first);

  // How many lists the service holds, each file each of them names checked in files/.
  const auto lists_whole = [&] {
    size_t lists = 0;
    for (const fs::directory_entry& e : fs::directory_iterator(service + "/lists")) {
      if (!e.is_regular_file()) continue;
      SCOPED_TRACE(e.path().filename().string());
      ++lists;
      std::string list;
      std::vector<ReleaseFile> files;
      std::string why;
      EXPECT_TRUE(read_text_file(e.path().string(), &list));
      EXPECT_TRUE(release_files_read(list, test::sha512_hex_of(list), &files, &why)) << why;
      for (const ReleaseFile& file : files) {
        std::string bytes;
        EXPECT_TRUE(read_text_file(service + "/files/" + file.sha512, &bytes)) << file.path;
        EXPECT_EQ(test::sha512_hex_of(bytes), file.sha512) << file.path;
      }
    }
    return lists;
  };

  ReleaseMake second = ReleaseFolder::release("1.6", 160);
  second.platforms.push_back({"linux-x64", game2.string()});
  second.service_wait_ms = 0;
  std::string err;
  EXPECT_FALSE(release_make(second, service, &err));
  EXPECT_EQ(err, "QM-REL-01 another run of the maker is writing into the service folder " + service +
                     ": make the release once it has ended");
  EXPECT_EQ(test::traced_end(first), 1);
  EXPECT_EQ(lists_whole(), 0u);
  EXPECT_TRUE(release_make(second, service, &err)) << err;
  EXPECT_EQ(lists_whole(), 1u);
}

bool syscall_is_mkdir(uint64_t nr) {
  bool mkdir = nr == SYS_mkdirat;
#ifdef SYS_mkdir
  mkdir = mkdir || nr == SYS_mkdir;
#endif
  return mkdir;
}

// Two runs into service folders not there yet: the first, held at its first
// step (the mkdir of the service folder, or of a folder on its way), while
// the second makes its release into the same folder, or into one beside it
// under the folder the first was about to make; then the first takes the
// lock and fails at its list. What the second published stays as it left
// it, its release read back whole: a folder made before the lock, by either
// run, is no run's to take back.
TEST(ReleaseMaker, AFailingRunTakesBackNothingAnotherPublished) {
  const ReleaseFolder folder;
  const fs::path game = folder.root / "game";
  const fs::path game2 = folder.root / "game2";
  const std::string program = program_path();
  const std::string seed = folder.seed_file();
  fs::copy(game, game2, fs::copy_options::recursive);
  test::put_file(game2 / "quellmar", "program 1.6", true);
  ReleaseFolder::prepare(ReleaseFolder::release("1.5", 150), "linux-x64", game);
  ReleaseFolder::prepare(ReleaseFolder::release("1.6", 160), "linux-x64", game2);
  struct Case {
    const char* name;
    fs::path first, second;  // the service folders
  };
  const Case cases[] = {
      {"one service folder", folder.root / "service", folder.root / "service"},
      {"a folder beside it", folder.root / "new/first", folder.root / "new/second"},
  };
  const fs::path err_file = folder.root / "err.txt";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(folder.root / "service");
    fs::remove_all(folder.root / "new");
    const pid_t first = test::traced_child_start([&] {
      // Its one line, that the list can't be written, is the failure meant.
      const int quiet = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
      if (quiet >= 0) ::dup2(quiet, 2);
      ::execl(program.c_str(), program.c_str(), "--seed", seed.c_str(), "--version", "1.5", "--build", "150",
              "--out", c.first.c_str(), "--platform", "linux-x64", game.c_str(), static_cast<char*>(nullptr));
      return 127;
    });
    ASSERT_GT(first, 0);
    ASSERT_TRUE(test::traced_run_to(first, syscall_is_mkdir)) << test::traced_end(first);

    std::string err;
    EXPECT_TRUE(ended_well(shell_run("'" + program + "' --seed '" + seed + "' --version 1.6 --build 160 --out '" +
                                         c.second.string() + "' --platform linux-x64 '" + game2.string() + "'",
                                     err_file, &err)))
        << err;
    fs::create_directories(c.first / "lists/linux-x64-150.json/held");
    const auto published = folder_snapshot(c.second);
    EXPECT_EQ(test::traced_end(first), 1);

    EXPECT_EQ(folder_snapshot(c.second), published);
    ReleaseInfo release;
    std::string latest;
    const bool read = read_text_file((c.second / "latest.json").string(), &latest) &&
                      release_read(latest, test::release_test_key().data(), &release, &err);
    EXPECT_TRUE(read) << err;
    if (!read) continue;
    EXPECT_EQ(release.version, "1.6");
    // Path to SHA-512: what the list names, each served whole, is the folder.
    std::map<std::string, std::string> listed;
    for (const auto& [path, what] : files_signed(c.second, "linux-x64")) {
      const std::string sha512 = what.substr(what.find(':') + 1);
      std::string bytes;
      EXPECT_TRUE(read_text_file((c.second / "files" / sha512).string(), &bytes)) << path;
      EXPECT_EQ(test::sha512_hex_of(bytes), sha512) << path;
      listed[path] = sha512;
    }
    std::map<std::string, std::string> shipped;
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(game2)) {
      std::string bytes;
      if (e.is_regular_file() && read_text_file(e.path().string(), &bytes)) {
        shipped[e.path().lexically_relative(game2).generic_string()] = test::sha512_hex_of(bytes);
      }
    }
    EXPECT_EQ(listed, shipped);
  }
}

// A link in the service folder (at one of its folders, at latest.json, at a
// file under files/ whose bytes differ from the release's) would take the
// run's writes, its undo and its clean-up of temporaries out of the folder
// that is uploaded, over whatever stands where it leads. The run is refused
// in one line before it writes, the service and what the link leads to as
// they were.
TEST(ReleaseMaker, ALinkInTheServiceFolderTakesNoWriteOutOfIt) {
  const ReleaseFolder folder;
  folder.make();
  const fs::path service = folder.root / "service";
  const fs::path elsewhere = folder.root / "elsewhere";
  const std::string map_file = "files/" + test::sha512_hex_of("map bytes");
  for (const std::string link : {"latest.json", "files", "lists", "downloads", map_file.c_str()}) {
    SCOPED_TRACE(link);
    fs::remove_all(elsewhere);
    const bool folder_link = link == "files" || link == "lists" || link == "downloads";
    test::put_file(elsewhere / "notes.txt", "the publisher's notes");
    if (folder_link) {
      fs::copy(service / link, elsewhere / "copy", fs::copy_options::recursive);
      test::put_file(elsewhere / "copy" / "notes.txt", "the publisher's notes");
    }
    const fs::path moved = folder.root / "moved";
    fs::rename(service / link, moved);
    fs::create_symlink(folder_link ? elsewhere / "copy" : elsewhere / "notes.txt", service / link);
    const auto service_before = test::tree_of(service);
    const auto elsewhere_before = test::tree_of(elsewhere);
    ReleaseMake make = ReleaseFolder::release("1.5", 150);
    ReleaseFolder::prepare(make, "linux-x64", folder.root / "game");
    make.platforms.push_back({"linux-x64", (folder.root / "game").string()});
    std::string err;
    EXPECT_FALSE(release_make(make, service.string(), &err));
    EXPECT_EQ(err, (service / link).string() + " is a link: the maker writes nothing through it");
    EXPECT_EQ(test::tree_of(service), service_before);
    EXPECT_EQ(test::tree_of(elsewhere), elsewhere_before);
    fs::remove(service / link);
    fs::rename(moved, service / link);
  }
}

// The program as a person runs it: a missing folder, a seed of the wrong
// size, or a seed that others can read is refused with one line, and
// nothing is written anywhere; the public key isn't printed from a seed
// others can read either. The line says how to mend the seed.
TEST(ReleaseMaker, ProgramRefusesBeforeWriting) {
  const ReleaseFolder folder;
  const std::string program = program_path();
  ASSERT_TRUE(fs::exists(program)) << program;
  const std::string seed = folder.seed_file();
  const std::string open_seed = folder.path("open.seed");
  fs::copy_file(seed, open_seed);
  ::chmod(open_seed.c_str(), 0644);
  const std::string group_seed = folder.path("group.seed");
  fs::copy_file(seed, group_seed);
  ::chmod(group_seed.c_str(), 0640);
  ASSERT_TRUE(write_text_file(folder.path("short.seed"), "short", nullptr));
  ::chmod(folder.path("short.seed").c_str(), 0600);
  // Outside the folder, whose every file the checks below read.
  const std::string fifo_seed = (fs::temp_directory_path() / ("qm_seed_fifo_" + std::to_string(::getpid()))).string();
  fs::remove(fifo_seed);
  ASSERT_EQ(::mkfifo(fifo_seed.c_str(), 0600), 0);
  const std::string game = folder.path("game");
  const auto make_args = [&](const std::string& seed_file, const std::string& platform_folder) {
    return "--seed '" + seed_file + "' --version 1.0 --build 100 --out '" + folder.path("service") +
           "' --platform linux-x64 '" + platform_folder + "'";
  };
  struct Case {
    const char* name;
    std::string args;
    std::string err;
  };
  const Case cases[] = {
      {"a missing folder", make_args(seed, folder.path("missing")), "can't read the folder " + folder.path("missing")},
      {"a short seed", make_args(folder.path("short.seed"), game),
       "the seed file " + folder.path("short.seed") + " isn't 32 bytes"},
      {"a seed all can read", make_args(open_seed, game),
       "the seed file " + open_seed + " can be read by others (mode 0644): run chmod 600 " + open_seed},
      {"a seed its group can read", make_args(group_seed, game),
       "the seed file " + group_seed + " can be read by others (mode 0640): run chmod 600 " + group_seed},
      {"a release time that isn't UTF-8", make_args(seed, game) + " --released-at '2026-12-14 \xff'",
       "the release time isn't UTF-8"},
      {"the key of a seed all can read", "--public-key '" + open_seed + "'",
       "the seed file " + open_seed + " can be read by others (mode 0644): run chmod 600 " + open_seed},
      {"a seed that is a fifo", make_args(fifo_seed, game), "the seed file " + fifo_seed + " isn't a plain file"},
      {"the key of a seed that is a fifo", "--public-key '" + fifo_seed + "'",
       "the seed file " + fifo_seed + " isn't a plain file"},
      {"a seed that is a folder", make_args(game, game), "the seed file " + game + " isn't a plain file"},
  };
  const fs::path err_file = fs::temp_directory_path() / ("qm_release_err_" + std::to_string(::getpid()));
  const auto before = test::tree_of(folder.root);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string err;
    // A run that waits for good (on a fifo's writer) ends in 124.
    const int status = shell_run("timeout 60 '" + program + "' " + c.args + " >/dev/null", err_file, &err);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << WEXITSTATUS(status);
    EXPECT_EQ(err, "qm_release_maker: " + c.err + "\n");
    EXPECT_EQ(test::tree_of(folder.root), before);
  }
  fs::remove(fifo_seed);
  // The same seed, only its owner's: made.
  std::string err;
  EXPECT_TRUE(ended_well(shell_run("'" + program + "' " + make_args(seed, game), err_file, &err))) << err;
  EXPECT_TRUE(fs::exists(folder.root / "service/latest.json"));
  fs::remove(err_file);
}

// Its owner reads a seed whatever its mode says: a 0600 seed that another
// user owns is refused too. Only root can give a file away.
TEST(ReleaseMaker, AnotherUsersSeedIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can make a file that another user owns";
  const ReleaseFolder folder;
  const std::string seed = folder.path("others.seed");
  fs::copy_file(folder.seed_file(), seed);
  ASSERT_EQ(::chown(seed.c_str(), 65534, 65534), 0);
  const fs::path err_file = fs::temp_directory_path() / ("qm_release_err_" + std::to_string(::getpid()));
  const auto before = test::tree_of(folder.root);
  for (const std::string& args : {"--seed '" + seed + "' --version 1.0 --build 100 --out '" + folder.path("service") +
                                      "' --platform linux-x64 '" + folder.path("game") + "'",
                                  "--public-key '" + seed + "'"}) {
    SCOPED_TRACE(args);
    std::string err;
    const int status = shell_run("'" + program_path() + "' " + args + " >/dev/null", err_file, &err);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    EXPECT_EQ(err, "qm_release_maker: the seed file " + seed +
                       " belongs to another user (uid 65534), who can read it: run chown 0 " + seed + "\n");
    EXPECT_EQ(test::tree_of(folder.root), before);
  }
  fs::remove(err_file);
}

// The README's Releases section as a publisher follows it, on a folder that
// stands for the installed build: the seed made under the usual umask is its
// owner's alone, and three releases in a row are each signed under the key
// the README prints, served with every earlier one, and unpacked by the
// README's own tar line to exactly the folder they were made from.
TEST(ReleaseMaker, TheReadmesStepsMakeThreeReleasesInARow) {
  const ReleaseFolder folder;
  std::string readme;
  ASSERT_TRUE(read_text_file(test_source_dir() + "/README.md", &readme));
  const size_t section = readme.find("### Releases");
  ASSERT_NE(section, std::string::npos);
  // Each line of the section's sh blocks that runs the seed step, the maker
  // or the player's tar, with its continued lines joined.
  std::string seed_step;
  std::vector<std::string> maker_steps;
  std::string unpack_step;
  {
    bool in_sh = false;
    std::string line;
    std::string joined;
    for (size_t at = section; at < readme.size();) {
      const size_t end = readme.find('\n', at);
      line = readme.substr(at, end == std::string::npos ? std::string::npos : end - at);
      at = end == std::string::npos ? readme.size() : end + 1;
      if (line.rfind("## ", 0) == 0) break;
      if (line.rfind("```", 0) == 0) {
        in_sh = !in_sh && line == "```sh";
        continue;
      }
      if (!in_sh) continue;
      joined += line;
      if (!joined.empty() && joined.back() == '\\') {
        joined.pop_back();
        continue;
      }
      if (joined.find("release.seed") != std::string::npos && joined.find("urandom") != std::string::npos) {
        seed_step = joined;
      } else if (joined.rfind("build/bin/qm_release_maker --", 0) == 0 &&
                 joined.find("--public-key") == std::string::npos) {
        maker_steps.push_back(joined);
      } else if (joined.find("tar -xzf") != std::string::npos) {
        unpack_step = joined;
      }
      joined.clear();
    }
  }
  ASSERT_FALSE(seed_step.empty());
  ASSERT_FALSE(maker_steps.empty());
  ASSERT_FALSE(unpack_step.empty());
  const fs::path err_file = folder.root / "err.txt";
  const std::string bin = fs::read_symlink("/proc/self/exe").parent_path().string() + "/";
  const auto as_run = [&](std::string step, const std::string& version, const std::string& build) {
    for (const auto& [from, to] : std::vector<std::pair<std::string, std::string>>{
             {"build/bin/", bin}, {"--version 1.0 ", "--version " + version + " "},
             {"--build 100 ", "--build " + build + " "}, {"quellmar-1.0-", "quellmar-" + version + "-"},
             {"-100.tar.gz", "-" + build + ".tar.gz"}}) {
      for (size_t at = step.find(from); at != std::string::npos; at = step.find(from, at + to.size())) {
        step.replace(at, from.size(), to);
      }
    }
    return "R='" + folder.root.string() + "'; " + step;
  };

  std::string err;
  ASSERT_TRUE(ended_well(shell_run(as_run(seed_step, "", ""), err_file, &err))) << seed_step << "\n" << err;
  struct stat seed_info {};
  ASSERT_EQ(::stat((folder.root / "release.seed").c_str(), &seed_info), 0);
  EXPECT_EQ(seed_info.st_mode & 077, 0u) << std::oct << (seed_info.st_mode & 07777);
  std::string printed;
  ASSERT_EQ(test::run_program(program_path(), {"--public-key", folder.path("release.seed")}, {}, &printed), 0);
  std::array<uint8_t, 32> seed{};
  std::array<uint8_t, 32> key{};
  ASSERT_TRUE(release_seed_read(folder.path("release.seed"), &seed, &err)) << err;
  ed25519_public_key(seed.data(), key.data());
  std::string expected;
  for (size_t i = 0; i < key.size(); ++i) {
    char cell[8];
    std::snprintf(cell, sizeof cell, " 0x%02x,", key[i]);
    expected += (i % 16 == 0 ? "   " : "") + std::string(cell) + (i % 16 == 15 ? "\n" : "");
  }
  EXPECT_EQ(printed, expected);

  const fs::path dist = folder.root / "dist/quellmar";
  struct Release {
    const char* version;
    const char* build;
    const char* map;  // the build's one map, changed by each release
  };
  const Release releases[] = {{"1.0", "100", "first"}, {"1.1", "110", "second"}, {"1.2", "120", "third, longer"}};
  for (const Release& r : releases) {
    SCOPED_TRACE(r.version);
    // What the README's install step leaves: the build's files, nothing else.
    fs::remove_all(dist);
    test::put_file(dist / "quellmar", std::string("program ") + r.version, true);
    test::put_file(dist / "maps/jungle.map", r.map);
    // Each step says in one line what it made, and nothing else.
    const std::string made = std::string(r.version) + " (build " + r.build + ")";
    const std::string said_of[] = {
        "qm_release_maker: " + dist.string() + "/release.json written for " + r.version + " (build " + r.build +
            ", linux-x64)\n",
        "qm_release_maker: " + made + " signed into " + folder.path("service") + ": lists/linux-x64-" + r.build +
            ".json, downloads/quellmar-" + r.version + "-linux-x64-" + r.build +
            ".tar.gz, the files they name under files/, and latest.json, which offers it\n"};
    for (const std::string& step : maker_steps) {
      const fs::path out_file = folder.root / "out.txt";
      ASSERT_TRUE(ended_well(shell_run(as_run(step, r.version, r.build) + " >'" + out_file.string() + "'", err_file,
                                       &err)))
          << step << "\n" << err;
      EXPECT_EQ(err, "") << step;
      EXPECT_EQ(folder.text("out.txt"), said_of[step.find("--release-json") == std::string::npos]) << step;
    }
    ReleaseInfo release;
    ASSERT_TRUE(release_read(folder.text("service/latest.json"), key.data(), &release, &err)) << err;
    EXPECT_EQ(release.version, r.version);
    fs::remove_all(folder.root / "player");
    ASSERT_TRUE(ended_well(shell_run(as_run(unpack_step, r.version, r.build), err_file, &err))) << unpack_step << err;
    EXPECT_EQ(test::tree_of(folder.root / "player/quellmar"), test::tree_of(dist));
    InstalledRelease installed;
    ASSERT_TRUE(installed_read(folder.text("player/quellmar/release.json"), &installed));
    EXPECT_EQ(std::to_string(installed.build), r.build);
  }
  for (const Release& r : releases) {
    EXPECT_TRUE(fs::exists(folder.root / ("service/downloads/quellmar-" + std::string(r.version) + "-linux-x64-" +
                                          r.build + ".tar.gz")));
  }
}

TEST(ReleaseRead, DamagedManifestsAreRefused) {
  const ReleaseFolder folder;
  const std::string latest = folder.make();
  const std::string body = decoded_body(latest);
  JsonDoc doc;
  const std::string signature = yyjson_get_str(json_key(read_object(latest, &doc), "signature"));
  std::vector<uint8_t> sig(64);
  size_t n = 0;
  ASSERT_TRUE(base64url_decode(signature, sig.data(), sig.size(), &n));
  const auto b64 = [](std::string_view bytes) {
    return base64url_encode(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  };
  const auto manifest = [](const std::string& body_text, const std::string& signature_text) {
    return "{\"body\":\"" + body_text + "\",\"signature\":\"" + signature_text + "\"}";
  };
  std::string changed = body;
  changed[changed.find("\"1.4\"") + 3] = '5';  // still JSON, still a version
  const std::string sig63 = base64url_encode(sig.data(), 63);
  std::vector<uint8_t> sig65 = sig;
  sig65.push_back(0);
  // A signature whose base64url happens to need '-' or '_' is rewritten to
  // the other alphabet's '+' and '/'.
  std::string classic = signature;
  std::string classic_body = b64(body);
  for (char& c : classic) c = c == '-' ? '+' : c == '_' ? '/' : c;
  for (char& c : classic_body) c = c == '-' ? '+' : c == '_' ? '/' : c;
  const std::string with_slash = classic_body + "/";

  const std::string not_signed = "latest.json isn't a signed release";
  const std::string not_b64 = "latest.json's body or signature isn't base64url";
  const std::string wrong_key = "latest.json's signature isn't the release key's";
  struct Case {
    const char* what;
    std::string text;
    std::string err;
  };
  const Case cases[] = {
      {"body changed by one byte", manifest(b64(changed), signature), wrong_key},
      {"signature of 63 bytes", manifest(b64(body), sig63), not_b64},
      {"signature of 65 bytes", manifest(b64(body), base64url_encode(sig65.data(), 65)), not_b64},
      {"padded signature", manifest(b64(body), signature + "=="), not_b64},
      {"'+' or '/' in the body", manifest(with_slash, signature), not_b64},
      {"classic alphabet signature", manifest(b64(body), classic + "+/"), not_b64},
      {"no signature", "{\"body\":\"" + b64(body) + "\"}", not_signed},
      {"signature of 129 characters", manifest(b64(body), std::string(129, 'A')), not_signed},
      {"body a number", "{\"body\":5,\"signature\":\"" + signature + "\"}", not_signed},
      {"array root", "[" + latest + "]", not_signed},
      {"empty text", "", not_signed},
      {"trailing comma", manifest(b64(body), signature).insert(1, "\"x\":1,,"), not_signed},
  };
  const std::array<uint8_t, 32> key = test::release_test_key();
  for (const Case& c : cases) {
    ReleaseInfo release;
    std::string err;
    EXPECT_FALSE(release_read(c.text, key.data(), &release, &err)) << c.what;
    EXPECT_EQ(err, c.err) << c.what;
  }
  // Other members beside the two are ignored; the first "body" counts.
  ReleaseInfo release;
  std::string err;
  EXPECT_TRUE(release_read("{\"note\":[1],\"body\":\"" + b64(body) + "\",\"body\":\"x\",\"signature\":\"" +
                               signature + "\"}",
                           key.data(), &release, &err))
      << err;
}

TEST(ReleaseRead, BodyOfAtMost65536Bytes) {
  const std::array<uint8_t, 32> key = test::release_test_key();
  for (const size_t size : {size_t{65536}, size_t{65537}}) {
    std::string body = body_with("\"pad\":\"\",");
    body.insert(body.find("\"\",") + 1, std::string(size - body.size(), 'p'));
    ASSERT_EQ(body.size(), size);
    ReleaseInfo release;
    std::string err;
    EXPECT_EQ(release_read(test::release_test_signed(body), key.data(), &release, &err), size == 65536) << size;
    if (size == 65537) {
      EXPECT_EQ(err, "latest.json's body or signature isn't base64url");
    }
  }
}

TEST(ReleaseRead, BodyFields) {
  const std::string bad_body = "the release's body isn't one this game reads";
  const std::string bad_linux = "the release's platform linux isn't one this game reads";
  const auto platform = [](const std::string& size, const std::string& files_hash, const std::string& files) {
    return "{\"files\":\"" + files + "\",\"files_sha512\":\"" + files_hash +
           "\",\"download\":{\"path\":\"d/q\",\"size\":" + size + ",\"sha256\":\"" + SHA256_A + "\"}}";
  };
  std::string upper = HASH_A;
  upper[0] = 'A';
  struct Case {
    const char* what;
    std::string body;
    std::string err;  // empty: read
  };
  const Case cases[] = {
      {"as made", body_with(""), ""},
      {"first schema counts", body_with("\"schema\":1,\"schema\":\"two\",\"build\":1,"), ""},
      {"schema 2", body_with("\"schema\":2,"), bad_body},
      {"schema as text", body_with("\"schema\":\"1\","), bad_body},
      {"build 0", body_with("\"build\":0,"), bad_body},
      {"build 1000000000", body_with("\"build\":1000000000,"), ""},
      {"build 1000000001", body_with("\"build\":1000000001,"), bad_body},
      {"build 1.0", body_with("\"build\":1.0,"), bad_body},
      {"version with '-'", body_with("\"version\":\"1.4-rc\","), bad_body},
      {"released_at of 41", body_with("\"released_at\":\"" + std::string(41, 't') + "\","), bad_body},
      {"platforms an array", "{\"schema\":1,\"version\":\"1\",\"build\":1,\"released_at\":\"\",\"platforms\":[]}",
       bad_body},
      {"no platforms", "{\"schema\":1,\"version\":\"1\",\"build\":1,\"released_at\":\"\",\"platforms\":{}}", ""},
      {"size -1", body_with("", platform("-1", HASH_A, "l")), bad_linux},
      {"size 1.5", body_with("", platform("1.5", HASH_A, "l")), bad_linux},
      {"size 2^32", body_with("", platform("4294967296", HASH_A, "l")), ""},
      {"size 2^32 + 1", body_with("", platform("4294967297", HASH_A, "l")), bad_linux},
      {"upper-case hash", body_with("", platform("1", upper, "l")), bad_linux},
      {"short hash", body_with("", platform("1", HASH_A.substr(1), "l")), bad_linux},
      {"list path ..", body_with("", platform("1", HASH_A, "../l")), bad_linux},
      {"platform a text", body_with("", "\"linux\""), bad_linux},
  };
  const std::array<uint8_t, 32> key = test::release_test_key();
  for (const Case& c : cases) {
    ReleaseInfo release;
    std::string err;
    EXPECT_EQ(release_read(test::release_test_signed(c.body), key.data(), &release, &err), c.err.empty())
        << c.what;
    EXPECT_EQ(err, c.err) << c.what;
    if (c.err == bad_linux) {
      EXPECT_TRUE(release.platforms.empty()) << c.what;
    }
  }

  // A platform name past 32 bytes is named in the message; a repeated name
  // keeps its last entry.
  const std::string long_name(33, 'n');
  std::string body = body_with("");
  body.replace(body.find("\"linux\""), 7, "\"" + long_name + "\"");
  ReleaseInfo release;
  std::string err;
  EXPECT_FALSE(release_read(test::release_test_signed(body), key.data(), &release, &err));
  EXPECT_EQ(err, "the release's platform " + long_name + " isn't one this game reads");
  body = body_with("");
  body.insert(body.size() - 2, ",\"linux\":" + platform("3", HASH_A, "second"));
  ASSERT_TRUE(release_read(test::release_test_signed(body), key.data(), &release, &err)) << err;
  ASSERT_EQ(release.platforms.size(), 1u);
  EXPECT_EQ(release.platforms["linux"].files, "second");
}

TEST(ReleaseFiles, ListEntries) {
  const std::string entry_fault = "the file list has an entry this game won't write";
  // The path named, so that the publisher finds it in the list; a byte that
  // would break the log's line shows as '?'.
  const auto reserved_fault = [](const std::string& path) {
    return "the file list names \"" + path +
           "\", a path that the updater keeps for its own files, so this release can't be installed";
  };
  const auto entry = [](const std::string& path, const std::string& size, const std::string& exec) {
    return "{\"path\":\"" + path + "\",\"size\":" + size + ",\"sha512\":\"" + HASH_A + "\"" + exec + "}";
  };
  const std::string good = entry("a/b", "4294967296", ",\"exec\":true");
  struct Case {
    const char* what;
    std::string text;
    std::string err;
    size_t count;
  };
  const Case cases[] = {
      {"two files", "{\"files\":[" + good + "," + entry("c", "0", ",\"exec\":false") + "]}", "", 2},
      {"empty files", "{\"files\":[]}", "", 0},
      {"size -1", "{\"files\":[" + entry("a", "-1", ",\"exec\":true") + "]}", entry_fault, 0},
      {"size 1.5", "{\"files\":[" + entry("a", "1.5", ",\"exec\":true") + "]}", entry_fault, 0},
      {"size 2^32 + 1", "{\"files\":[" + entry("a", "4294967297", ",\"exec\":true") + "]}", entry_fault, 0},
      {"repeated path", "{\"files\":[" + good + "," + good + "]}", entry_fault, 0},
      {"no exec", "{\"files\":[" + good + "," + entry("c", "1", "") + "]}", entry_fault, 0},
      {"exec as text", "{\"files\":[" + entry("c", "1", ",\"exec\":\"true\"") + "]}", entry_fault, 0},
      {"empty entry", "{\"files\":[{}]}", entry_fault, 0},
      {"entry a text", "{\"files\":[\"a\"]}", entry_fault, 0},
      {"bad path", "{\"files\":[" + entry("a/../b", "1", ",\"exec\":true") + "]}", entry_fault, 0},
      {"a put's temporary beside its file",
       "{\"files\":[" + entry("data.txt", "1", ",\"exec\":false") + "," +
           entry("data.txt.part", "1", ",\"exec\":false") + "]}",
       reserved_fault("data.txt.part"), 0},
      {"a backup's name with a line end in its folder",
       "{\"files\":[" + entry("new\\nline/.update_backup/a", "1", ",\"exec\":false") + "]}",
       reserved_fault("new?line/.update_backup/a"), 0},
      {"files an object", "{\"files\":{}}", "the file list isn't one this game reads", 0},
      {"array root", "[]", "the file list isn't one this game reads", 0},
  };
  for (const Case& c : cases) {
    std::vector<ReleaseFile> files(1);
    std::string err;
    bool reserved = true;
    EXPECT_EQ(release_files_read(c.text, test::sha512_hex_of(c.text), &files, &err, &reserved), c.err.empty())
        << c.what;
    EXPECT_EQ(err, c.err) << c.what;
    // The publisher's list, which no connection mends: a cause of its own.
    EXPECT_EQ(reserved, c.err.starts_with("the file list names \"")) << c.what;
    EXPECT_EQ(files.size(), c.count) << c.what;
  }
  std::vector<ReleaseFile> files;
  std::string err;
  const std::string list = "{\"files\":[" + good + "]}";
  ASSERT_TRUE(release_files_read(list, test::sha512_hex_of(list), &files, &err));
  EXPECT_EQ(files[0].size, 4294967296u);
  EXPECT_TRUE(files[0].exec);
  // A list that is not the signed one, even by its trailing line end.
  EXPECT_FALSE(release_files_read(list + "\n", test::sha512_hex_of(list), &files, &err));
  EXPECT_EQ(err, "the file list isn't the one the release signed");
  const std::string too_long = test::release_test_list(20001);
  EXPECT_FALSE(release_files_read(too_long, test::sha512_hex_of(too_long), &files, &err));
  EXPECT_EQ(err, "the file list isn't one this game reads");
  const std::string longest = test::release_test_list(20000);
  EXPECT_TRUE(release_files_read(longest, test::sha512_hex_of(longest), &files, &err)) << err;
  EXPECT_EQ(files.size(), 20000u);
}

TEST(InstalledRelease, ReadsOnlyALiveRelease) {
  const auto text = [](const std::string& channel, const std::string& build, const std::string& paths) {
    return "{\"channel\":\"" + channel + "\",\"version\":\"1.4\",\"build\":" + build +
           ",\"platform\":\"linux-x64\",\"paths\":[" + paths + "]}";
  };
  struct Case {
    const char* what;
    std::string text;
    bool ok;
  };
  const Case cases[] = {
      {"live", text("live", "140", "\"quellmar\",\"maps/a.map\""), true},
      {"no paths", text("live", "1", ""), true},
      {"beta channel", text("beta", "140", "\"quellmar\""), false},
      {"Live", text("Live", "140", "\"quellmar\""), false},
      {"build 0", text("live", "0", "\"quellmar\""), false},
      {"bad path", text("live", "140", "\"quellmar\",\"/etc/passwd\""), false},
      {"the updater's backup", text("live", "140", "\"quellmar\",\".update_backup/quellmar\""), false},
      {"path a number", text("live", "140", "1"), false},
      {"not JSON", "live", false},
  };
  for (const Case& c : cases) {
    InstalledRelease installed;
    installed.build = 7;
    EXPECT_EQ(installed_read(c.text, &installed), c.ok) << c.what;
    EXPECT_EQ(installed.build != 0, c.ok) << c.what;
    if (!c.ok) {
      EXPECT_TRUE(installed.paths.empty() && installed.version.empty()) << c.what;
    }
  }
  InstalledRelease installed;
  ASSERT_TRUE(installed_read(cases[0].text, &installed));
  EXPECT_EQ(installed.paths, (std::vector<std::string>{"quellmar", "maps/a.map"}));
}

}  // namespace
}  // namespace qm::release_test
