// The release maker: turns the folders of a release's files into what the
// update service serves, signed with the release seed, and writes each
// install's "release.json".
//
//   ReleaseMake make;
//   make.seed = ...32 bytes...; make.version = "1.4"; make.build = 140;
//   release_installed_write(make, "linux-x64", "dist/linux", &err);
//   ... "dist/quellmar-linux.tar.gz" made from dist/linux ...
//   make.platforms.push_back({"linux-x64", "dist/linux", "dist/quellmar-linux.tar.gz"});
//   if (!release_make(make, "service/", &err)) ...
//
// The service folder gets "files/" + SHA-512 of every file, the platform's
// file list under "lists/", the download under "downloads/", and last
// "latest.json", so a service never shows a manifest whose files are not
// there yet.
//
// The order is the one above: release_installed_write into the folder, the
// archive from the folder, then release_make, which only reads the folder
// and signs only an archive that holds exactly this release's files.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "online/release.h"

namespace qm {

struct ReleaseMakePlatform {
  std::string name;
  std::string folder;    // the files as they are installed, release.json among them
  std::string download;  // the .tar.gz a player downloads by hand, made from folder
};

// One file of a download archive, at its path in the install.
struct ReleaseArchiveFile {
  std::string path;
  uint64_t size = 0;
  std::string sha512;  // hex
  uint32_t mode = 0;   // the permission bits, as unpacking gives them
};

struct ReleaseArchive {
  std::string installed;                  // release.json's text
  std::vector<ReleaseArchiveFile> files;  // by path, release.json among them
};

struct ReleaseMake {
  std::array<uint8_t, 32> seed{};
  std::string version;
  uint64_t build = 0;
  std::string released_at;
  std::string installed_path = "release.json";  // where release.json lies in each folder
  std::vector<ReleaseMakePlatform> platforms;
};

// A seed file holds exactly 32 bytes.
bool release_seed_read(const std::string& path, std::array<uint8_t, 32>* seed, std::string* err);
// "latest.json": the body and its Ed25519 signature, both base64url.
std::string release_sign(std::string_view body, const uint8_t* seed);
std::string release_files_text(const std::vector<ReleaseFile>& files);
std::string release_installed_text(const InstalledRelease& release);
// Every regular file under folder, by path, with its hash and executable bit.
bool release_folder_list(const std::string& folder, std::vector<ReleaseFile>* files, std::string* err);
// Reads and checks everything (the folders, the archives, the version and
// build) before it writes anything; a failure leaves the platform folders and
// the service folder as they were. The folders are never written. An archive
// that doesn't hold exactly the release's files (the folder's, with
// release.json as this release gives each install), each with its bytes and
// mode, is refused with one line naming the archive and what differs: its
// release.json's version, build or platform, or else the first file in path
// order that differs.
bool release_make(const ReleaseMake& make, const std::string& service_dir, std::string* err);
// A download archive's files as a player unpacks them: the install at the
// archive's top, or in the one folder at its top that holds release.json
// (at installed_path below it). Folders may be given; a link or any other
// entry may not, nor a file outside the install or twice. False with *err
// ("isn't a whole .tar.gz archive", "holds no ...", "holds more than one
// ...", "holds NAME as a link, not as a file", ...) and *out empty otherwise.
bool release_archive_read(std::string_view archive, const std::string& installed_path, ReleaseArchive* out,
                          std::string* err);
// Writes only folder's release.json for this version, build and platform: the
// first step when the download archive is to hold it (the archive is made
// next, then release_make signs the release).
bool release_installed_write(const ReleaseMake& make, const std::string& platform, const std::string& folder,
                             std::string* err);

}  // namespace qm
