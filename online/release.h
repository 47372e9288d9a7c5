// The three documents the self-updater trusts: the signed release manifest
// "latest.json" of the update service, the platform's file list that the
// manifest pins by its SHA-512, and the install's own "release.json".
//
//   ReleaseInfo release;
//   if (!release_read(latest_json, RELEASE_PUBLIC_KEY.data(), &release, &err)) fail("QM-UPD-01 " + err);
//   std::vector<ReleaseFile> files;
//   if (!release_files_read(list_text, release.platforms[name].files_sha512, &files, &err)) ...
//
// Each reader is pure and strict: the whole document is refused on its first
// fault, with the output left empty. The messages carry no code; the updater
// puts its own in front. Every path that may later be written under the
// install root has passed release_path_ok.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace qm {

// The only key whose manifests the game believes. Its private half is kept
// by whoever signs releases, never beside the code.
extern const std::array<uint8_t, 32> RELEASE_PUBLIC_KEY;

constexpr size_t RELEASE_MAX_FILES = 20000;
constexpr uint64_t RELEASE_MAX_BUILD = 1000000000;
constexpr uint64_t RELEASE_MAX_FILE_SIZE = 4294967296;  // 2^32 itself is allowed
constexpr size_t RELEASE_MAX_BODY_BYTES = 65536;

struct ReleasePlatform {
  std::string files;         // the file list's release path on the update service
  std::string files_sha512;  // 128 lower-case hex digits of the list's text
  std::string download_path;
  uint64_t download_size = 0;
  std::string download_sha256;  // 64 lower-case hex digits
};

struct ReleaseInfo {
  std::string version;
  uint64_t build = 0;
  std::string released_at;
  std::map<std::string, ReleasePlatform> platforms;
};

struct ReleaseFile {
  std::string path;
  uint64_t size = 0;
  std::string sha512;
  bool exec = false;
};

// build 0: nothing was read, and the updater stays off.
struct InstalledRelease {
  std::string version;
  uint64_t build = 0;
  std::string platform;
  std::vector<std::string> paths;
};

// The names the updater and the game make for themselves, in the install
// and in the backup that holds the replaced files under their release paths:
// no part of a release path is one of them, as a file of the release there
// would be taken by them (and a folder of it removed whole). The backup kept
// beside the files where the work folder is on another file system; the
// check, at an update's start, that the player may write there (a dot and
// six letters or digits added where something stands at its name); the
// temporary a put writes whole beside its path (in the backup too) before it
// takes the path's name; and the journal at the top of the backup, under
// the second name where it couldn't be read.
constexpr const char* UPDATE_BACKUP_NAME = ".update_backup";
constexpr const char* INSTALL_WRITE_CHECK_NAME = ".quellmar_write_check";
constexpr const char* UPDATE_PART_SUFFIX = ".part";
constexpr const char* UPDATE_JOURNAL_NAME = "journal.txt";
constexpr const char* UPDATE_JOURNAL_UNREADABLE_NAME = "journal.unreadable";

// Whether any part of path (a file or a folder on its way) is named as
// above: one ending in UPDATE_PART_SUFFIX, UPDATE_BACKUP_NAME, one beginning
// with INSTALL_WRITE_CHECK_NAME, or a first part that is a journal's name.
bool release_path_reserved(std::string_view path);
// A relative path of 1 to 255 bytes with '/' between non-empty segments,
// none of them "." or "..", and no control byte, 127, ':' or '\'; none
// that is reserved (above).
bool release_path_ok(std::string_view path);
// 1 to 16 bytes of digits and dots.
bool version_ok(std::string_view text);

// public_key: 32 bytes. After a failure *out may hold part of the body.
bool release_read(std::string_view text, const uint8_t* public_key, ReleaseInfo* out, std::string* err);
// expected_sha512: the manifest's files_sha512 for this platform.
// *reserved, when given: the list was refused for a path that is reserved
// (above), the publisher's fault, which no connection mends.
bool release_files_read(std::string_view text, std::string_view expected_sha512, std::vector<ReleaseFile>* out,
                        std::string* err, bool* reserved = nullptr);
// No message: an unreadable release.json only keeps the updater off.
bool installed_read(std::string_view text, InstalledRelease* out);

}  // namespace qm
