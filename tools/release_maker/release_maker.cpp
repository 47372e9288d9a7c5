#include "tools/release_maker/release_maker.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <filesystem>
#include <system_error>

#include "core/config_files.h"
#include "net/connect_token.h"
#include "net/crypto.h"
#include "yyjson.h"

namespace qm {

namespace fs = std::filesystem;

namespace {

struct MutDocFree {
  void operator()(yyjson_mut_doc* doc) const { yyjson_mut_doc_free(doc); }
};

std::string write_doc(yyjson_mut_doc* doc) {
  size_t length = 0;
  char* text = yyjson_mut_write(doc, YYJSON_WRITE_NOFLAG, &length);
  std::string out = text ? std::string(text, length) : std::string();
  std::free(text);
  return out;
}

yyjson_mut_val* str(yyjson_mut_doc* doc, std::string_view text) {
  return yyjson_mut_strncpy(doc, text.data(), text.size());
}

std::string hash_text(std::string_view bytes) {
  uint8_t digest[SHA512_BYTES];
  sha512(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), digest);
  return sha512_hex(digest);
}

bool fail(std::string* err, std::string text) {
  if (err) *err = std::move(text);
  return false;
}

bool write_file(const fs::path& path, std::string_view bytes, std::string* err) {
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  std::string why;
  if (write_text_file(path.string(), bytes, &why)) return true;
  return fail(err, "couldn't write " + path.string() + ": " + why);
}

}  // namespace

bool release_seed_read(const std::string& path, std::array<uint8_t, 32>* seed, std::string* err) {
  std::string bytes;
  if (!read_text_file(path, &bytes)) return fail(err, "can't read the seed file " + path);
  if (bytes.size() != seed->size()) return fail(err, "the seed file " + path + " isn't 32 bytes");
  std::copy(bytes.begin(), bytes.end(), seed->begin());
  return true;
}

std::string release_sign(std::string_view body, const uint8_t* seed) {
  uint8_t signature[ED25519_SIGNATURE_BYTES];
  ed25519_sign(seed, reinterpret_cast<const uint8_t*>(body.data()), body.size(), signature);
  const std::string body_text = base64url_encode(reinterpret_cast<const uint8_t*>(body.data()), body.size());
  return "{\"body\":\"" + body_text + "\",\"signature\":\"" + base64url_encode(signature, sizeof signature) + "\"}\n";
}

std::string release_files_text(const std::vector<ReleaseFile>& files) {
  std::unique_ptr<yyjson_mut_doc, MutDocFree> doc(yyjson_mut_doc_new(nullptr));
  yyjson_mut_val* root = yyjson_mut_obj(doc.get());
  yyjson_mut_doc_set_root(doc.get(), root);
  yyjson_mut_val* list = yyjson_mut_arr(doc.get());
  for (const ReleaseFile& file : files) {
    yyjson_mut_val* entry = yyjson_mut_arr_add_obj(doc.get(), list);
    yyjson_mut_obj_add_val(doc.get(), entry, "path", str(doc.get(), file.path));
    yyjson_mut_obj_add_uint(doc.get(), entry, "size", file.size);
    yyjson_mut_obj_add_val(doc.get(), entry, "sha512", str(doc.get(), file.sha512));
    yyjson_mut_obj_add_bool(doc.get(), entry, "exec", file.exec);
  }
  yyjson_mut_obj_add_val(doc.get(), root, "files", list);
  return write_doc(doc.get());
}

std::string release_installed_text(const InstalledRelease& release) {
  std::unique_ptr<yyjson_mut_doc, MutDocFree> doc(yyjson_mut_doc_new(nullptr));
  yyjson_mut_val* root = yyjson_mut_obj(doc.get());
  yyjson_mut_doc_set_root(doc.get(), root);
  yyjson_mut_obj_add_str(doc.get(), root, "channel", "live");
  yyjson_mut_obj_add_val(doc.get(), root, "version", str(doc.get(), release.version));
  yyjson_mut_obj_add_uint(doc.get(), root, "build", release.build);
  yyjson_mut_obj_add_val(doc.get(), root, "platform", str(doc.get(), release.platform));
  yyjson_mut_val* paths = yyjson_mut_arr(doc.get());
  for (const std::string& path : release.paths) yyjson_mut_arr_append(paths, str(doc.get(), path));
  yyjson_mut_obj_add_val(doc.get(), root, "paths", paths);
  return write_doc(doc.get()) + "\n";
}

bool release_folder_list(const std::string& folder, std::vector<ReleaseFile>* files, std::string* err) {
  files->clear();
  std::error_code ec;
  fs::recursive_directory_iterator it(folder, ec);
  if (ec) return fail(err, "can't read the folder " + folder);
  for (const fs::directory_entry& entry : it) {
    if (entry.is_directory()) continue;
    const std::string path = entry.path().lexically_relative(folder).generic_string();
    // The game writes only plain files at checked paths: a link or a name it
    // would refuse must not reach a release.
    if (entry.is_symlink() || !entry.is_regular_file()) return fail(err, path + " isn't a plain file");
    if (!release_path_ok(path)) return fail(err, path + " isn't a path the game writes");
    std::string bytes;
    if (!read_text_file(entry.path().string(), &bytes)) return fail(err, "can't read " + path);
    if (bytes.size() > RELEASE_MAX_FILE_SIZE) return fail(err, path + " is larger than the game takes");
    struct stat info {};
    const bool exec = ::stat(entry.path().c_str(), &info) == 0 && (info.st_mode & S_IXUSR) != 0;
    files->push_back(ReleaseFile{path, bytes.size(), hash_text(bytes), exec});
  }
  if (files->size() > RELEASE_MAX_FILES) return fail(err, folder + " holds more files than the game takes");
  std::sort(files->begin(), files->end(), [](const ReleaseFile& a, const ReleaseFile& b) { return a.path < b.path; });
  return true;
}

bool release_make(const ReleaseMake& make, const std::string& service_dir, std::string* err) {
  if (!version_ok(make.version)) return fail(err, "the version " + make.version + " isn't digits and dots");
  if (make.build == 0 || make.build > RELEASE_MAX_BUILD) return fail(err, "the build must be 1 to 1000000000");
  if (make.released_at.size() > 40) return fail(err, "the release time is longer than 40 bytes");
  if (!release_path_ok(make.installed_path)) return fail(err, "the release.json path isn't a release path");
  const fs::path service(service_dir);

  std::unique_ptr<yyjson_mut_doc, MutDocFree> doc(yyjson_mut_doc_new(nullptr));
  yyjson_mut_val* root = yyjson_mut_obj(doc.get());
  yyjson_mut_doc_set_root(doc.get(), root);
  yyjson_mut_obj_add_uint(doc.get(), root, "schema", 1);
  yyjson_mut_obj_add_val(doc.get(), root, "version", str(doc.get(), make.version));
  yyjson_mut_obj_add_uint(doc.get(), root, "build", make.build);
  yyjson_mut_obj_add_val(doc.get(), root, "released_at", str(doc.get(), make.released_at));
  yyjson_mut_val* platforms = yyjson_mut_obj(doc.get());

  for (const ReleaseMakePlatform& platform : make.platforms) {
    if (platform.name.empty() || platform.name.size() > 32 || !release_path_ok(platform.name) ||
        platform.name.find('/') != std::string::npos) {
      return fail(err, "the platform name " + platform.name + " isn't one the game reads");
    }
    // release.json names every path of the install, itself included, so an
    // update that drops a file deletes it.
    std::vector<ReleaseFile> files;
    if (!release_folder_list(platform.folder, &files, err)) return false;
    InstalledRelease installed{make.version, make.build, platform.name, {}};
    installed.paths.push_back(make.installed_path);
    for (const ReleaseFile& file : files) {
      if (file.path != make.installed_path) installed.paths.push_back(file.path);
    }
    std::sort(installed.paths.begin(), installed.paths.end());
    if (!write_file(fs::path(platform.folder) / make.installed_path, release_installed_text(installed), err) ||
        !release_folder_list(platform.folder, &files, err)) {
      return false;
    }

    for (const ReleaseFile& file : files) {
      std::string bytes;
      if (!read_text_file((fs::path(platform.folder) / file.path).string(), &bytes)) {
        return fail(err, "can't read " + file.path);
      }
      if (!write_file(service / "files" / file.sha512, bytes, err)) return false;
    }
    const std::string list = release_files_text(files);
    const std::string list_path = "lists/" + platform.name + "-" + std::to_string(make.build) + ".json";
    if (!write_file(service / list_path, list, err)) return false;

    std::string download;
    if (!read_text_file(platform.download, &download)) return fail(err, "can't read " + platform.download);
    const std::string download_path = "downloads/" + fs::path(platform.download).filename().string();
    if (!release_path_ok(download_path)) return fail(err, platform.download + " isn't a name the game reads");
    if (!write_file(service / download_path, download, err)) return false;
    uint8_t digest[SHA256_BYTES];
    sha256(reinterpret_cast<const uint8_t*>(download.data()), download.size(), digest);

    yyjson_mut_val* entry = yyjson_mut_obj(doc.get());
    yyjson_mut_obj_add_val(doc.get(), entry, "files", str(doc.get(), list_path));
    yyjson_mut_obj_add_val(doc.get(), entry, "files_sha512", str(doc.get(), hash_text(list)));
    yyjson_mut_val* down = yyjson_mut_obj(doc.get());
    yyjson_mut_obj_add_val(doc.get(), down, "path", str(doc.get(), download_path));
    yyjson_mut_obj_add_uint(doc.get(), down, "size", download.size());
    yyjson_mut_obj_add_val(doc.get(), down, "sha256", str(doc.get(), sha256_hex(digest)));
    yyjson_mut_obj_add_val(doc.get(), entry, "download", down);
    yyjson_mut_obj_add(platforms, str(doc.get(), platform.name), entry);
  }
  yyjson_mut_obj_add_val(doc.get(), root, "platforms", platforms);

  const std::string body = write_doc(doc.get());
  if (body.size() > RELEASE_MAX_BODY_BYTES) return fail(err, "the release's body is longer than the game reads");
  return write_file(service / "latest.json", release_sign(body, make.seed.data()), err);
}

}  // namespace qm
