// The release readers over what the release maker writes, and over that
// output changed the ways a damaged or forged service would change it. The
// manifests are signed with the tests' own seed; one check shows that the
// game's compiled-in key refuses them.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/config_files.h"
#include "net/connect_token.h"
#include "online/json_read.h"
#include "online/release.h"
#include "tests/release_fixtures.h"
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
  // A release of the game folder in the README's order: its release.json,
  // its archive ("quellmar.tar.gz" unless named), and the release signed
  // with the test seed into the service folder.
  static ReleaseMake release(const std::string& version, uint64_t build) {
    ReleaseMake make;
    make.seed = test::release_test_seed();
    make.version = version;
    make.build = build;
    make.released_at = "2026-12-01T10:00:00Z";
    return make;
  }
  void prepare(const ReleaseMake& make, const std::string& platform, const fs::path& folder,
               const fs::path& archive) const {
    std::string err;
    EXPECT_TRUE(release_installed_write(make, platform, folder.string(), &err)) << err;
    EXPECT_TRUE(test::archive_make(folder, archive));
  }
  // The service folder for version 1.4, build 140.
  std::string make() const {
    ReleaseMake make = release("1.4", 140);
    prepare(make, "linux-x64", root / "game", root / "quellmar.tar.gz");
    make.platforms.push_back({"linux-x64", (root / "game").string(), (root / "quellmar.tar.gz").string()});
    std::string err;
    EXPECT_TRUE(release_make(make, (root / "service").string(), &err)) << err;
    return text("service/latest.json");
  }
};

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
  EXPECT_EQ(platform.download_path, "downloads/quellmar.tar.gz");
  EXPECT_EQ(platform.download_size, folder.text("quellmar.tar.gz").size());
  EXPECT_EQ(folder.text("service/" + platform.download_path), folder.text("quellmar.tar.gz"));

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
// already serves 1.4 and folders that hold 1.5's release.json, made into
// their archives.
TEST(ReleaseMaker, AFailedRunLeavesBothFoldersAsTheyWere) {
  const ReleaseFolder folder;
  folder.make();
  fs::create_directories(folder.root / "game2");
  ASSERT_TRUE(write_text_file((folder.root / "game2/quellmar").string(), "program 2", nullptr));
  const std::string archive = (folder.root / "quellmar-1.5.tar.gz").string();
  const std::string archive2 = (folder.root / "quellmar-1.5-arm64.tar.gz").string();
  folder.prepare(ReleaseFolder::release("1.5", 150), "linux-x64", folder.root / "game", archive);
  folder.prepare(ReleaseFolder::release("1.5", 150), "linux-arm64", folder.root / "game2", archive2);
  struct Case {
    const char* name;
    std::string second_folder;
    std::string second_download;
    std::string version;
    bool latest_unwritable;
    std::string err;
  };
  const std::string missing = (folder.root / "missing.tar.gz").string();
  const std::string game2 = (folder.root / "game2").string();
  const Case cases[] = {
      {"the second archive missing", game2, missing, "1.5", false, "can't read " + missing},
      {"the second folder missing", (folder.root / "nowhere").string(), archive2, "1.5", false,
       "can't read the folder " + (folder.root / "nowhere").string()},
      {"a version with a dash", game2, archive2, "1.5-rc", false, "the version 1.5-rc isn't digits and dots"},
      {"latest.json can't be written", game2, archive2, "1.5", true, ""},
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
    make.platforms.push_back({"linux-x64", (folder.root / "game").string(), archive});
    make.platforms.push_back({"linux-arm64", c.second_folder, c.second_download});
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

// The signing step with an archive that isn't the release it signs (the
// last release's still at hand, another platform's, one made before the
// folder changed, one without release.json, or no archive at all) is
// refused with one line naming the archive and what differs, and neither
// folder changes. With its own archive it signs, and still only reads the
// folder, so the folder stays as the archive was made from it.
TEST(ReleaseMaker, AnotherReleasesArchiveIsRefused) {
  const ReleaseFolder folder;
  folder.make();
  const fs::path root = folder.root;
  const std::string game = (root / "game").string();
  const ReleaseMake next = ReleaseFolder::release("1.5", 150);
  const auto copy_of_game = [&](const fs::path& at) {
    fs::create_directories(at.parent_path());
    fs::copy(root / "game", at, fs::copy_options::recursive);
  };
  copy_of_game(root / "arm/quellmar");
  folder.prepare(next, "linux-arm64", root / "arm/quellmar", root / "arm.tar.gz");
  copy_of_game(root / "more/quellmar");
  ASSERT_TRUE(write_text_file((root / "more/quellmar/maps/new.map").string(), "new map", nullptr));
  folder.prepare(next, "linux-x64", root / "more/quellmar", root / "more.tar.gz");
  copy_of_game(root / "bare/quellmar");
  fs::remove(root / "bare/quellmar/release.json");
  ASSERT_TRUE(test::archive_make(root / "bare/quellmar", root / "bare.tar.gz"));
  ASSERT_TRUE(write_text_file((root / "text.tar.gz").string(), "not an archive", nullptr));
  folder.prepare(next, "linux-x64", root / "game", root / "quellmar-1.5.tar.gz");

  const auto path = [&](const char* name) { return (root / name).string(); };
  struct Case {
    const char* name;
    std::string archive;
    std::string err;
  };
  const Case cases[] = {
      {"the last release's archive", path("quellmar.tar.gz"),
       path("quellmar.tar.gz") +
           " isn't this release's archive: its release.json has version 1.4 (not 1.5), build 140 (not 150)"},
      {"another platform's archive", path("arm.tar.gz"),
       path("arm.tar.gz") + " isn't this release's archive: its release.json has platform linux-arm64 (not linux-x64)"},
      {"an archive of other files", path("more.tar.gz"),
       path("more.tar.gz") + " holds maps/new.map, which " + game + " doesn't: make the archive again"},
      {"an archive without release.json", path("bare.tar.gz"), path("bare.tar.gz") + " holds no release.json"},
      {"no archive", path("text.tar.gz"), path("text.tar.gz") + " isn't a whole .tar.gz archive"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto game_before = test::tree_of(root / "game");
    const auto service_before = test::tree_of(root / "service");
    ReleaseMake make = next;
    make.platforms.push_back({"linux-x64", game, c.archive});
    std::string err;
    EXPECT_FALSE(release_make(make, (root / "service").string(), &err));
    EXPECT_EQ(err, c.err);
    EXPECT_EQ(test::tree_of(root / "game"), game_before);
    EXPECT_EQ(test::tree_of(root / "service"), service_before);
  }

  // The program as a person runs it: refused, one line, nothing written.
  const std::string program = (fs::read_symlink("/proc/self/exe").parent_path() / "qm_release_maker").string();
  const std::array<uint8_t, 32> seed = test::release_test_seed();
  ASSERT_TRUE(write_text_file(path("release.seed"),
                              std::string_view(reinterpret_cast<const char*>(seed.data()), seed.size()), nullptr));
  const auto before = test::tree_of(root);
  const int status = test::run_program(program, {"--seed", path("release.seed"), "--version", "1.5", "--build", "150",
                                                 "--out", path("service"), "--platform", "linux-x64", game,
                                                 path("quellmar.tar.gz")});
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
  EXPECT_EQ(test::tree_of(root), before);

  // Its own archive: signed, and the folder only read, even where it no
  // longer holds the release.json that went into the archive.
  fs::remove(root / "game/release.json");
  const auto game_before = test::tree_of(root / "game");
  ReleaseMake make = next;
  make.platforms.push_back({"linux-x64", game, path("quellmar-1.5.tar.gz")});
  std::string err;
  ASSERT_TRUE(release_make(make, (root / "service").string(), &err)) << err;
  EXPECT_EQ(test::tree_of(root / "game"), game_before);
  ReleaseArchive in_archive;
  ASSERT_TRUE(release_archive_read(folder.text("quellmar-1.5.tar.gz"), "release.json", &in_archive, &err)) << err;
  EXPECT_EQ(folder.text("service/files/" + test::sha512_hex_of(in_archive.installed)), in_archive.installed);
}

// An archive whose release.json is this release's but whose files aren't
// the folder's, each with its bytes and mode, is refused with one line
// naming the first file that differs, and neither folder changes: else the
// service would give updating players one file and the download another,
// under the same build. A link is no file, even named like one.
TEST(ReleaseMaker, AnArchiveOfOtherFilesThanTheFoldersIsRefused) {
  const ReleaseFolder folder;
  folder.make();
  const fs::path root = folder.root;
  const std::string game = (root / "game").string();
  const ReleaseMake next = ReleaseFolder::release("1.5", 150);
  ::chmod((root / "game/maps/jungle.map").c_str(), 0644);
  folder.prepare(next, "linux-x64", root / "game", root / "quellmar-1.5.tar.gz");

  struct Case {
    const char* name;
    std::function<void(const fs::path&)> edit;  // of a copy of the folder, before it is packed
    std::string err;                            // after the archive's name
  };
  const Case cases[] = {
      {"a file changed after packing",
       [](const fs::path& at) { test::put_file(at / "maps/jungle.map", "map bytes, before an edit"); },
       "'s maps/jungle.map isn't the one " + game + " holds: make the archive again"},
      {"a file missing", [](const fs::path& at) { fs::remove(at / "maps/jungle.map"); },
       " has no maps/jungle.map, which " + game + " holds: make the archive again"},
      {"an extra file", [](const fs::path& at) { test::put_file(at / "maps/old.map", "an old map"); },
       " holds maps/old.map, which " + game + " doesn't: make the archive again"},
      {"the program's mode changed", [](const fs::path& at) { ::chmod((at / "quellmar").c_str(), 0644); },
       "'s quellmar has mode 0644, the one in " + game + " 0755: make the archive again"},
      {"only release.json",
       [](const fs::path& at) {
         fs::remove_all(at / "maps");
         fs::remove(at / "quellmar");
       },
       " has no maps/jungle.map, which " + game + " holds: make the archive again"},
      {"a link named release.json",
       [](const fs::path& at) {
         fs::rename(at / "release.json", at / "maps/release.text");
         fs::create_symlink("maps/release.text", at / "release.json");
       },
       " holds quellmar/release.json as a link, not as a file"},
      {"a hard link named like the program",
       [](const fs::path& at) {
         fs::remove(at / "quellmar");
         fs::create_hard_link(at / "maps/jungle.map", at / "quellmar");
       },
       " holds quellmar/quellmar as a link, not as a file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path copy = root / "variant/quellmar";
    fs::remove_all(root / "variant");
    fs::create_directories(copy.parent_path());
    fs::copy(root / "game", copy, fs::copy_options::recursive);
    c.edit(copy);
    const std::string archive = (root / "variant.tar.gz").string();
    fs::remove(archive);
    // Sorted, so that tar meets the first of two hard links first.
    ASSERT_TRUE(test::archive_make(copy, archive, {"--sort=name"}));
    const auto game_before = test::tree_of(root / "game");
    const auto service_before = test::tree_of(root / "service");
    ReleaseMake make = next;
    make.platforms.push_back({"linux-x64", game, archive});
    std::string err;
    EXPECT_FALSE(release_make(make, (root / "service").string(), &err));
    EXPECT_EQ(err, archive + c.err);
    EXPECT_EQ(test::tree_of(root / "game"), game_before);
    EXPECT_EQ(test::tree_of(root / "service"), service_before);
  }

  // The archive made from the folder as it is: signed.
  ReleaseMake make = next;
  make.platforms.push_back({"linux-x64", game, (root / "quellmar-1.5.tar.gz").string()});
  std::string err;
  EXPECT_TRUE(release_make(make, (root / "service").string(), &err)) << err;
}

// release.json found where tar puts it in each of its formats, under a
// folder name too long for a plain header (a long-name entry, a pax header,
// a ustar prefix); and where an archive holds none, or two.
TEST(ReleaseArchive, FindsTheReleaseJsonTarWrote) {
  const ReleaseFolder folder;
  const fs::path root = folder.root;
  const std::string text = "{\"release\":1}\n";
  // 95 bytes: the folder fits a header, the path to release.json doesn't.
  const fs::path install = root / "one" / std::string(95, 'q');
  test::put_file(install / "release.json", text);
  test::put_file(install / "maps/a.map", "map");
  test::put_file(root / "two/a/release.json", text);
  test::put_file(root / "two/b/release.json", text);
  test::put_file(root / "deep" / std::string(95, 'q') / "b/release.json", text);
  struct Case {
    const char* name;
    fs::path folder;
    std::vector<std::string> options;
    std::string err;  // empty: found
  };
  const Case cases[] = {
      {"gnu", install, {"--format=gnu"}, ""},
      {"pax", install, {"--format=pax"}, ""},
      {"ustar", install, {"--format=ustar"}, ""},
      {"at the top", install, {"--transform=s,^q*/,,"}, ""},
      {"one in each of two folders", root / "two", {"--transform=s,^two/,,"}, "holds more than one release.json"},
      {"two folders down", root / "deep", {"--format=ustar"}, "holds no release.json"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path archive = root / "a.tar.gz";
    fs::remove(archive);
    ASSERT_TRUE(test::archive_make(c.folder, archive, c.options));
    ReleaseArchive found;
    std::string err;
    EXPECT_EQ(release_archive_read(folder.text("a.tar.gz"), "release.json", &found, &err), c.err.empty());
    EXPECT_EQ(err, c.err);
    EXPECT_EQ(found.installed, c.err.empty() ? text : "");
    std::vector<std::string> paths;
    for (const ReleaseArchiveFile& file : found.files) paths.push_back(file.path);
    const std::vector<std::string> wanted = {"maps/a.map", "release.json"};
    EXPECT_EQ(paths, c.err.empty() ? wanted : std::vector<std::string>());
  }
  // Cut anywhere, it is no archive.
  ASSERT_TRUE(test::archive_make(install, root / "a.tar.gz"));
  const std::string whole = folder.text("a.tar.gz");
  for (const size_t cut : {size_t{0}, size_t{10}, whole.size() / 2, whole.size() - 1}) {
    ReleaseArchive found;
    std::string err;
    EXPECT_FALSE(release_archive_read(whole.substr(0, cut), "release.json", &found, &err)) << cut;
    EXPECT_EQ(err, "isn't a whole .tar.gz archive") << cut;
  }
}

// The program as a person runs it: a missing archive or a seed of the wrong
// size writes nothing anywhere.
TEST(ReleaseMaker, ProgramRefusesBeforeWriting) {
  const ReleaseFolder folder;
  const std::string program = (fs::read_symlink("/proc/self/exe").parent_path() / "qm_release_maker").string();
  ASSERT_TRUE(fs::exists(program)) << program;
  const std::array<uint8_t, 32> seed = test::release_test_seed();
  ASSERT_TRUE(write_text_file((folder.root / "release.seed").string(),
                              std::string_view(reinterpret_cast<const char*>(seed.data()), seed.size()), nullptr));
  ASSERT_TRUE(write_text_file((folder.root / "short.seed").string(), "short", nullptr));
  const std::vector<std::vector<std::string>> runs = {
      {"--seed", (folder.root / "release.seed").string(), "--version", "1.0", "--build", "100", "--out",
       (folder.root / "service").string(), "--platform", "linux-x64", (folder.root / "game").string(),
       (folder.root / "missing.tar.gz").string()},
      {"--seed", (folder.root / "short.seed").string(), "--version", "1.0", "--build", "100", "--out",
       (folder.root / "service").string(), "--platform", "linux-x64", (folder.root / "game").string(),
       (folder.root / "quellmar.tar.gz").string()},
  };
  const auto before = test::tree_of(folder.root);
  for (const std::vector<std::string>& args : runs) {
    const int status = test::run_program(program, args);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    EXPECT_EQ(test::tree_of(folder.root), before);
  }
}

// The order the README gives, with the real program: the folder's
// release.json first, then the archive made from the folder, then the signed
// release, whose release.json is the one the archive holds; and the key
// printed as the source spells it.
TEST(ReleaseMaker, ProgramMakesAReleaseWhoseArchiveHoldsItsReleaseJson) {
  const ReleaseFolder folder;
  const std::string program = (fs::read_symlink("/proc/self/exe").parent_path() / "qm_release_maker").string();
  const std::array<uint8_t, 32> seed = test::release_test_seed();
  const std::string seed_file = (folder.root / "release.seed").string();
  ASSERT_TRUE(write_text_file(seed_file, std::string_view(reinterpret_cast<const char*>(seed.data()), seed.size()),
                              nullptr));
  const std::string game = (folder.root / "game").string();
  ASSERT_EQ(test::run_program(program, {"--version", "1.0", "--build", "100", "--release-json", "linux-x64", game}), 0);
  const std::string installed = folder.text("game/release.json");
  ASSERT_TRUE(test::archive_make(folder.root / "game", folder.root / "quellmar.tar.gz"));
  ASSERT_EQ(test::run_program(program, {"--seed", seed_file, "--version", "1.0", "--build", "100", "--out",
                                        (folder.root / "service").string(), "--platform", "linux-x64", game,
                                        (folder.root / "quellmar.tar.gz").string()}),
            0);
  EXPECT_EQ(folder.text("game/release.json"), installed);
  ReleaseInfo release;
  std::string err;
  const std::array<uint8_t, 32> key = test::release_test_key();
  ASSERT_TRUE(release_read(folder.text("service/latest.json"), key.data(), &release, &err)) << err;
  EXPECT_EQ(folder.text("service/files/" + test::sha512_hex_of(installed)), installed);

  std::string printed;
  ASSERT_EQ(test::run_program(program, {"--public-key", seed_file}, {}, &printed), 0);
  std::string expected;
  for (size_t i = 0; i < key.size(); ++i) {
    char cell[8];
    std::snprintf(cell, sizeof cell, " 0x%02x,", key[i]);
    expected += (i % 16 == 0 ? "   " : "") + std::string(cell) + (i % 16 == 15 ? "\n" : "");
  }
  EXPECT_EQ(printed, expected);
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
      {"files an object", "{\"files\":{}}", "the file list isn't one this game reads", 0},
      {"array root", "[]", "the file list isn't one this game reads", 0},
  };
  for (const Case& c : cases) {
    std::vector<ReleaseFile> files(1);
    std::string err;
    EXPECT_EQ(release_files_read(c.text, test::sha512_hex_of(c.text), &files, &err), c.err.empty()) << c.what;
    EXPECT_EQ(err, c.err) << c.what;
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
