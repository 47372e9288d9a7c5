// The release maker: turns the folders of a release's files into what the
// update service serves, signed with the release seed, with the download a
// player unpacks by hand, and writes each install's "release.json".
//
//   ReleaseMake make;
//   make.seed = ...32 bytes...; make.version = "1.4"; make.build = 140;
//   make.platforms.push_back({"linux-x64", "dist/linux"});
//   if (!release_make(make, "service/", &err)) ...
//
// The service folder gets "files/" + SHA-512 of every file, the platform's
// file list "lists/linux-x64-140.json", the download "downloads/quellmar-1.4
// -linux-x64-140.tar.gz" written here from the folder, and last
// "latest.json", so a service never shows a manifest whose files are not
// there yet. The list and the download are named by the build, so a release
// made again as another build leaves those latest.json names as they are. The folders
// are only read, but for what a run of the maker killed while it wrote a
// folder's release.json left there (see release_make).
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
  std::string folder;  // the files as they are installed
};

// How long a run waits for another that writes into the same service
// folder before it refuses.
constexpr int32_t RELEASE_SERVICE_WAIT_MS = 60000;

struct ReleaseMake {
  std::array<uint8_t, 32> seed{};
  std::string version;
  uint64_t build = 0;
  std::string released_at;
  std::string installed_path = "release.json";  // where release.json lies in each folder
  std::vector<ReleaseMakePlatform> platforms;
  int32_t service_wait_ms = RELEASE_SERVICE_WAIT_MS;
};

// A seed file holds exactly 32 bytes and only its owner may read it: one
// group or others can read is refused with a line that says how to mend it.
bool release_seed_read(const std::string& path, std::array<uint8_t, 32>* seed, std::string* err);
// "latest.json": the body and its Ed25519 signature, both base64url.
std::string release_sign(std::string_view body, const uint8_t* seed);
std::string release_files_text(const std::vector<ReleaseFile>& files);
std::string release_installed_text(const InstalledRelease& release);
// Every regular file under folder, by path, with its hash and executable bit.
bool release_folder_list(const std::string& folder, std::vector<ReleaseFile>* files, std::string* err);
// Reads and checks everything (the folders, the version and build) and
// makes each download before it writes anything; a failure leaves the
// platform folders and the service folder as they were (a service folder
// that wasn't there stays, empty: made before the lock was taken, it may be
// another run's by the time this one fails). The folders are
// never written but for a killed run's temporary (below). Each download is a gzip-compressed plain ustar archive of
// the release's files (the folder's, with release.json as this release
// gives each install) under "quellmar/", with sorted entries, owner 0, time
// 0 and each file 0755 or 0644 by its exec bit: the same folder gives the
// same bytes, and tar unpacks it to the files an update installs. A link or
// anything but files and folders in a folder is refused, and so are a
// setuid, setgid or sticky file, a name that isn't UTF-8, a file or folder
// that can't be read, a copy of the seed, a folder inside the service or
// holding it, a file whose bytes change between its readings, and a path
// too long for a ustar header (name and prefix). Files are read through no
// link, even one put in place while the release is made. A temporary of a
// write of release.json (release.json.<pid>-<hex>-<n>.tmp, see
// text_file_temp_name) is never shipped: one whose writer was killed is
// removed from the folder, the one change a run makes there, and one a
// running maker still holds is refused. One run at a time writes into a
// service folder (a lock on the folder, taken once everything is read):
// another waits for it up to make.service_wait_ms, then is refused with
// QM-REL-01. A list or download that the service's latest.json names is
// never written over with other bytes (the same build made again from
// changed files): refused with one line, nothing written. Holding it, a run first removes what runs killed while they
// wrote there left, their temporaries (latest.json's, and those under
// files/, lists/ and downloads/), so the service holds whole files only;
// and, as the record of a run killed midway names them (latest.json.making,
// which each run keeps while it writes), the lists and downloads it made
// that the live latest.json doesn't offer, then the files it made that no
// list left names. Nothing the record doesn't name is removed.
bool release_make(const ReleaseMake& make, const std::string& service_dir, std::string* err);
// Writes only folder's release.json for this version, build and platform,
// the one release_make gives the install, so that the folder is an install
// as the download unpacks it. A folder whose download release_make would
// refuse is refused with the same line, and its release.json isn't written;
// the seed and the service are release_make's alone to check. A killed
// run's temporary of release.json is removed here too.
bool release_installed_write(const ReleaseMake& make, const std::string& platform, const std::string& folder,
                             std::string* err);

// The one line the program says once release_make has ended well: the
// release, the service folder, and what it holds for the release.
std::string release_made_line(const ReleaseMake& make, const std::string& service_dir);
// The one line once release_installed_write has ended well.
std::string release_installed_line(const ReleaseMake& make, const std::string& platform, const std::string& folder);

}  // namespace qm
