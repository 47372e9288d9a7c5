#include "tools/release_maker/release_maker.h"

#include <sys/stat.h>
#include <zlib.h>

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

constexpr size_t TAR_BLOCK = 512;
// A GNU long name or a pax header names one entry: far below this.
constexpr size_t TAR_NAME_MAX = 65536;
// The installed release.json lists at most RELEASE_MAX_FILES paths.
constexpr size_t INSTALLED_TEXT_MAX = 16u << 20;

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

bool release_make_check(const ReleaseMake& make, std::string* err) {
  if (!version_ok(make.version)) return fail(err, "the version " + make.version + " isn't digits and dots");
  if (make.build == 0 || make.build > RELEASE_MAX_BUILD) return fail(err, "the build must be 1 to 1000000000");
  if (make.released_at.size() > 40) return fail(err, "the release time is longer than 40 bytes");
  if (!release_path_ok(make.installed_path)) return fail(err, "the release.json path isn't a release path");
  return true;
}

bool platform_name_ok(const std::string& name, std::string* err) {
  if (name.empty() || name.size() > 32 || !release_path_ok(name) || name.find('/') != std::string::npos) {
    return fail(err, "the platform name " + name + " isn't one the game reads");
  }
  return true;
}

// release.json names every path of the install, itself included, so an
// update that drops a file deletes it.
std::string installed_text_of(const ReleaseMake& make, const std::string& platform,
                              const std::vector<ReleaseFile>& files) {
  InstalledRelease installed{make.version, make.build, platform, {}};
  installed.paths.push_back(make.installed_path);
  for (const ReleaseFile& file : files) {
    if (file.path != make.installed_path) installed.paths.push_back(file.path);
  }
  std::sort(installed.paths.begin(), installed.paths.end());
  return release_installed_text(installed);
}

// What a run has written, to be taken back when a later write fails: a file
// it made goes, one it replaced gets its old bytes again, a folder it made
// goes with everything in it.
struct Writes {
  std::vector<fs::path> made;
  std::vector<std::pair<fs::path, std::string>> replaced;
};

bool writes_put(Writes* writes, const fs::path& path, const std::string& bytes, std::string* err) {
  std::error_code ec;
  if (fs::exists(path, ec)) {
    std::string old;
    if (!read_text_file(path.string(), &old)) return fail(err, "can't read " + path.string());
    if (old == bytes) return true;
    if (!write_file(path, bytes, err)) return false;
    writes->replaced.emplace_back(path, std::move(old));
    return true;
  }
  // The first folder on the way that isn't there yet is made here, and goes
  // with an undo.
  fs::path first_missing;
  for (fs::path folder = path.parent_path(); !folder.empty() && !fs::exists(folder, ec);
       folder = folder.parent_path()) {
    first_missing = folder;
    if (folder == folder.parent_path()) break;
  }
  const bool ok = write_file(path, bytes, err);
  if (!first_missing.empty() && fs::exists(first_missing, ec)) writes->made.push_back(first_missing);
  if (ok) writes->made.push_back(path);
  return ok;
}

// A tar stream read block by block as it is inflated. Of every file it keeps
// the name, mode, size and SHA-512, the bytes too of each one named like
// release.json; of every folder its name; and the names that GNU long-name
// and pax headers carry for the entry after them.
enum TarKeep : int { TAR_SKIP = 0, TAR_LONG_NAME = 1, TAR_PAX = 2, TAR_FILE = 3 };

struct TarEntry {
  std::string name;  // without "./" in front or "/" behind
  bool folder = false;
  uint32_t mode = 0;
  uint64_t size = 0;
  std::string sha512;
};

struct TarScan {
  std::string installed_path;
  std::string block;          // the header being gathered
  uint64_t left = 0;          // bytes of the current entry's data and padding
  uint64_t data_left = 0;     // of those, data bytes
  TarKeep keeping = TAR_SKIP;  // what the current entry's data is kept for
  bool keep_bytes = false;    // a file named like release.json: its bytes too
  Sha512 hash{};
  std::string kept;           // the data kept so far
  std::string next_name;      // from a long-name or pax header, for the next entry
  std::vector<TarEntry> entries;
  std::string found;          // the bytes of the entry named like release.json
  std::string found_name;
  int matches = 0;
  std::string refused;  // the line for an entry no release holds
  bool ended = false;   // the end-of-archive block was read
  bool bad = false;
};

// A release's files and the folders on their way: more entries than that
// are no release's.
constexpr size_t TAR_ENTRIES_MAX = 2 * RELEASE_MAX_FILES;

// An octal field: digits after optional blanks, ended by a blank, a NUL or
// the field's end. Base-256 sizes belong to files no release holds.
bool tar_octal(const char* field, size_t size, uint64_t* out) {
  size_t i = 0;
  while (i < size && field[i] == ' ') ++i;
  uint64_t value = 0;
  size_t digits = 0;
  for (; i < size && field[i] >= '0' && field[i] <= '7'; ++i, ++digits) {
    if (value >> 60) return false;
    value = value * 8 + static_cast<uint64_t>(field[i] - '0');
  }
  if (digits == 0) return false;
  for (; i < size; ++i) {
    if (field[i] != ' ' && field[i] != '\0') return false;
  }
  *out = value;
  return true;
}

std::string tar_text(const char* field, size_t size) {
  size_t n = 0;
  while (n < size && field[n] != '\0') ++n;
  return std::string(field, n);
}

// release.json at the archive's top, or in the one folder at its top that
// holds the install ("quellmar/release.json" as the README's tar makes it).
bool tar_names_installed(const std::string& name, const std::string& installed_path) {
  if (name == installed_path) return true;
  if (name.size() <= installed_path.size() + 1) return false;
  const size_t top = name.size() - installed_path.size() - 1;
  if (name.compare(top + 1, std::string::npos, installed_path) != 0 || name[top] != '/') return false;
  const std::string folder = name.substr(0, top);
  return folder != "." && folder != ".." && folder.find('/') == std::string::npos;
}

// A pax header's records, "LENGTH path=VALUE\n" and others; only the path
// is taken. False when a record's length doesn't hold, or when it gives a
// size: tar would then read the entry's data at another length than the
// header's, and a release's files all fit the header's field.
bool tar_pax_path(const std::string& text, std::string* path) {
  size_t at = 0;
  while (at < text.size()) {
    size_t space = at;
    uint64_t length = 0;
    while (space < text.size() && text[space] >= '0' && text[space] <= '9' && space - at < 8) {
      length = length * 10 + static_cast<uint64_t>(text[space] - '0');
      ++space;
    }
    if (space == at || space >= text.size() || text[space] != ' ' || length <= space - at + 1 ||
        length > text.size() - at || text[at + length - 1] != '\n') {
      return false;
    }
    const std::string record = text.substr(space + 1, at + length - 1 - (space + 1));
    if (record.rfind("path=", 0) == 0) *path = record.substr(5);
    if (record.rfind("size=", 0) == 0) return false;
    at += length;
  }
  return true;
}

void tar_header(TarScan* scan) {
  const char* h = scan->block.data();
  if (std::all_of(scan->block.begin(), scan->block.end(), [](char c) { return c == '\0'; })) {
    scan->ended = true;
    return;
  }
  uint64_t sum = 0;
  for (size_t i = 0; i < TAR_BLOCK; ++i) sum += (i >= 148 && i < 156) ? ' ' : static_cast<uint8_t>(h[i]);
  uint64_t stored = 0;
  uint64_t size = 0;
  uint64_t mode = 0;
  if (!tar_octal(h + 148, 8, &stored) || stored != sum || !tar_octal(h + 124, 12, &size) ||
      !tar_octal(h + 100, 8, &mode)) {
    scan->bad = true;
    return;
  }
  std::string name = tar_text(h, 100);
  const std::string prefix = tar_text(h + 345, 155);
  if (std::string_view(h + 257, 5) == "ustar" && !prefix.empty()) name = prefix + "/" + name;
  const char type = h[156];
  // 'K' names a link's target; the link after it is refused by its name.
  const bool names_next = type == 'L' || type == 'x' || type == 'g' || type == 'K';
  if (!names_next) {
    if (!scan->next_name.empty()) name = scan->next_name;
    scan->next_name.clear();
    while (name.rfind("./", 0) == 0) name.erase(0, 2);
    while (!name.empty() && name.back() == '/') name.pop_back();
  }
  scan->keeping = TAR_SKIP;
  scan->keep_bytes = false;
  scan->kept.clear();
  if (type == 'L' || type == 'x') {
    if (size > TAR_NAME_MAX) {
      scan->bad = true;
      return;
    }
    scan->keeping = type == 'L' ? TAR_LONG_NAME : TAR_PAX;
  } else if (type == '0' || type == '\0' || type == '7' || type == '5') {
    if (scan->entries.size() == TAR_ENTRIES_MAX) {
      scan->refused = "holds more files than the game takes";
      return;
    }
    TarEntry entry;
    entry.name = std::move(name);
    entry.folder = type == '5';
    entry.mode = static_cast<uint32_t>(mode & 07777);
    entry.size = size;
    if (!entry.folder) {
      scan->keeping = TAR_FILE;
      sha512_start(scan->hash);
      scan->keep_bytes = tar_names_installed(entry.name, scan->installed_path);
      if (scan->keep_bytes && size > INSTALLED_TEXT_MAX) {
        scan->bad = true;
        return;
      }
    }
    scan->entries.push_back(std::move(entry));
  } else if (type == '1' || type == '2') {
    // Unpacked, a link named like a release file is no copy of that file.
    scan->refused = "holds " + name + " as a link, not as a file";
    return;
  } else if (!names_next) {
    scan->refused = "holds " + name + ", which is neither a file nor a folder";
    return;
  }
  scan->data_left = size;
  scan->left = (size + TAR_BLOCK - 1) / TAR_BLOCK * TAR_BLOCK;
}

void tar_entry_end(TarScan* scan) {
  if (scan->keeping == TAR_LONG_NAME) {
    scan->next_name = tar_text(scan->kept.data(), scan->kept.size());
  } else if (scan->keeping == TAR_PAX) {
    std::string path;
    if (!tar_pax_path(scan->kept, &path)) scan->bad = true;
    if (!path.empty()) scan->next_name = path;
  } else if (scan->keeping == TAR_FILE) {
    uint8_t digest[SHA512_BYTES];
    sha512_finish(scan->hash, digest);
    TarEntry& entry = scan->entries.back();
    entry.sha512 = sha512_hex(digest);
    if (scan->keep_bytes) {
      scan->found = std::move(scan->kept);
      scan->found_name = entry.name;
      ++scan->matches;
    }
  }
  scan->kept.clear();
  scan->keeping = TAR_SKIP;
  scan->keep_bytes = false;
}

void tar_feed(TarScan* scan, const char* bytes, size_t size) {
  while (size > 0 && !scan->ended && !scan->bad && scan->refused.empty()) {
    if (scan->left == 0) {
      const size_t take = std::min(size, TAR_BLOCK - scan->block.size());
      scan->block.append(bytes, take);
      bytes += take;
      size -= take;
      if (scan->block.size() == TAR_BLOCK) {
        tar_header(scan);
        scan->block.clear();
        // An entry without data ends with its header.
        if (scan->left == 0 && !scan->ended && !scan->bad && scan->refused.empty()) tar_entry_end(scan);
      }
      continue;
    }
    const size_t take = static_cast<size_t>(std::min<uint64_t>(size, scan->left));
    const size_t data = static_cast<size_t>(std::min<uint64_t>(take, scan->data_left));
    if (scan->keeping == TAR_FILE) sha512_add(scan->hash, reinterpret_cast<const uint8_t*>(bytes), data);
    if (scan->keeping != TAR_SKIP && (scan->keeping != TAR_FILE || scan->keep_bytes)) scan->kept.append(bytes, data);
    scan->data_left -= data;
    scan->left -= take;
    bytes += take;
    size -= take;
    if (scan->left == 0) tar_entry_end(scan);
  }
}

// The entries as a player unpacks them: every one inside the folder that
// holds release.json (or the top, when release.json is there), at a path the
// game writes, and no file twice.
bool tar_release_files(TarScan* scan, ReleaseArchive* out, std::string* err) {
  if (scan->matches == 0) return fail(err, "holds no " + scan->installed_path);
  if (scan->matches > 1) return fail(err, "holds more than one " + scan->installed_path);
  const std::string root = scan->found_name.substr(0, scan->found_name.size() - scan->installed_path.size());
  for (TarEntry& entry : scan->entries) {
    if (entry.folder && entry.name + "/" == root) continue;
    if (entry.name.compare(0, root.size(), root) != 0) {
      return fail(err, "holds " + entry.name + " beside the folder " + root.substr(0, root.size() - 1));
    }
    const std::string path = entry.name.substr(root.size());
    if (entry.folder && path.empty()) continue;
    if (!release_path_ok(path)) return fail(err, "holds " + entry.name + ", which isn't a path the game writes");
    if (!entry.folder) out->files.push_back(ReleaseArchiveFile{path, entry.size, std::move(entry.sha512), entry.mode});
  }
  std::sort(out->files.begin(), out->files.end(),
            [](const ReleaseArchiveFile& a, const ReleaseArchiveFile& b) { return a.path < b.path; });
  for (size_t i = 1; i < out->files.size(); ++i) {
    if (out->files[i].path == out->files[i - 1].path) return fail(err, "holds " + root + out->files[i].path + " twice");
  }
  out->installed = std::move(scan->found);
  return true;
}

// The download's files are the release's: those of the folder, with
// release.json as this release makes it, each with its bytes and its mode.
// A player who unpacks it then has what an update gives, under the same
// build. The first file in path order that differs makes the one line.
bool archive_is_release(std::string_view download, const ReleaseMakePlatform& platform, const ReleaseMake& make,
                        const std::vector<ReleaseFile>& files, std::string* err) {
  ReleaseArchive archive;
  std::string why;
  if (!release_archive_read(download, make.installed_path, &archive, &why)) {
    return fail(err, platform.download + " " + why);
  }
  InstalledRelease held;
  if (!installed_read(archive.installed, &held)) {
    return fail(err, platform.download + " holds a " + make.installed_path + " the game doesn't read");
  }
  std::string mismatch;
  const auto differs = [&](const char* what, const std::string& has, const std::string& wanted) {
    if (has != wanted) mismatch += (mismatch.empty() ? "" : ", ") + std::string(what) + " " + has + " (not " + wanted + ")";
  };
  differs("version", held.version, make.version);
  differs("build", std::to_string(held.build), std::to_string(make.build));
  differs("platform", held.platform, platform.name);
  if (!mismatch.empty()) {
    return fail(err, platform.download + " isn't this release's archive: its " + make.installed_path + " has " +
                         mismatch);
  }

  const std::string again = ": make the archive again";
  const auto octal = [](uint32_t mode) {
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode));
    return std::string(text);
  };
  size_t a = 0;
  for (size_t f = 0; f < files.size() || a < archive.files.size();) {
    if (a == archive.files.size() || (f < files.size() && files[f].path < archive.files[a].path)) {
      return fail(err, platform.download + " has no " + files[f].path + ", which " + platform.folder + " holds" +
                           again);
    }
    if (f == files.size() || archive.files[a].path < files[f].path) {
      return fail(err, platform.download + " holds " + archive.files[a].path + ", which " + platform.folder +
                           " doesn't" + again);
    }
    const ReleaseFile& file = files[f];
    const ReleaseArchiveFile& packed = archive.files[a];
    if (packed.size != file.size || packed.sha512 != file.sha512) {
      return fail(err, platform.download + "'s " + file.path + " isn't the one " + platform.folder + " holds" + again);
    }
    struct stat info {};
    if (::stat((fs::path(platform.folder) / file.path).c_str(), &info) == 0) {
      const uint32_t mode = static_cast<uint32_t>(info.st_mode & 07777);
      if (packed.mode != mode) {
        return fail(err, platform.download + "'s " + file.path + " has mode " + octal(packed.mode) + ", the one in " +
                             platform.folder + " " + octal(mode) + again);
      }
    } else if (((packed.mode & S_IXUSR) != 0) != file.exec) {
      // Only release.json, which this release makes, can be missing from the
      // folder: it is no program.
      return fail(err, platform.download + "'s " + file.path + " has mode " + octal(packed.mode) + again);
    }
    ++f;
    ++a;
  }
  return true;
}

void writes_undo(const Writes& writes) {
  std::error_code ec;
  for (auto it = writes.replaced.rbegin(); it != writes.replaced.rend(); ++it) {
    write_text_file(it->first.string(), it->second, nullptr);
  }
  for (auto it = writes.made.rbegin(); it != writes.made.rend(); ++it) fs::remove_all(*it, ec);
}

}  // namespace

bool release_archive_read(std::string_view archive, const std::string& installed_path, ReleaseArchive* out,
                          std::string* err) {
  *out = ReleaseArchive{};
  TarScan scan;
  scan.installed_path = installed_path;
  z_stream z{};
  if (inflateInit2(&z, 15 + 16) != Z_OK) return fail(err, "isn't a .tar.gz archive");
  std::vector<char> inflated(65536);
  size_t at = 0;
  bool whole = false;
  // Every member to its end, so that zlib checks each one's length and CRC.
  while (!scan.bad && scan.refused.empty()) {
    if (z.avail_in == 0 && at < archive.size()) {
      const size_t chunk = std::min<size_t>(archive.size() - at, size_t{1} << 30);
      z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(archive.data() + at));
      z.avail_in = static_cast<uInt>(chunk);
      at += chunk;
    }
    z.next_out = reinterpret_cast<Bytef*>(inflated.data());
    z.avail_out = static_cast<uInt>(inflated.size());
    const int status = inflate(&z, Z_NO_FLUSH);
    tar_feed(&scan, inflated.data(), inflated.size() - z.avail_out);
    if (status == Z_STREAM_END) {
      if (z.avail_in == 0 && at == archive.size()) {
        whole = true;
        break;
      }
      inflateReset(&z);
      continue;
    }
    // Anything else, a cut-off stream included, is no archive of ours.
    if (status != Z_OK) break;
  }
  inflateEnd(&z);
  if (!scan.refused.empty()) return fail(err, scan.refused);
  if (!whole || scan.bad || !scan.ended) return fail(err, "isn't a whole .tar.gz archive");
  if (!tar_release_files(&scan, out, err)) {
    *out = ReleaseArchive{};
    return false;
  }
  return true;
}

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

bool release_installed_write(const ReleaseMake& make, const std::string& platform, const std::string& folder,
                            std::string* err) {
  std::vector<ReleaseFile> files;
  if (!release_make_check(make, err) || !platform_name_ok(platform, err) ||
      !release_folder_list(folder, &files, err)) {
    return false;
  }
  return write_file(fs::path(folder) / make.installed_path, installed_text_of(make, platform, files), err);
}

bool release_make(const ReleaseMake& make, const std::string& service_dir, std::string* err) {
  // Everything is read and checked before the first write, so a run that
  // fails on its input changes neither the platform folders nor the service.
  if (!release_make_check(make, err)) return false;
  if (make.platforms.empty()) return fail(err, "no platform given");
  const fs::path service(service_dir);
  std::error_code ec;
  if (fs::exists(service, ec) && !fs::is_directory(service, ec)) {
    return fail(err, "the service folder " + service_dir + " isn't a folder");
  }

  struct Planned {
    std::string folder;
    std::string installed;           // release.json's text
    std::vector<ReleaseFile> files;  // with release.json as it will be
    std::string list_path;
    std::string list;
    std::string download_path;
    std::string download;
  };
  std::vector<Planned> planned;
  for (const ReleaseMakePlatform& platform : make.platforms) {
    if (!platform_name_ok(platform.name, err)) return false;
    for (size_t i = 0; i < planned.size(); ++i) {
      if (make.platforms[i].name == platform.name) return fail(err, "the platform " + platform.name + " is given twice");
    }
    Planned p;
    p.folder = platform.folder;
    if (!release_folder_list(platform.folder, &p.files, err)) return false;
    p.installed = installed_text_of(make, platform.name, p.files);
    // release.json as this release has it, whatever the folder held before.
    p.files.erase(std::remove_if(p.files.begin(), p.files.end(),
                                 [&](const ReleaseFile& f) { return f.path == make.installed_path; }),
                  p.files.end());
    p.files.push_back(ReleaseFile{make.installed_path, p.installed.size(), hash_text(p.installed), false});
    std::sort(p.files.begin(), p.files.end(), [](const ReleaseFile& a, const ReleaseFile& b) { return a.path < b.path; });
    p.list = release_files_text(p.files);
    p.list_path = "lists/" + platform.name + "-" + std::to_string(make.build) + ".json";
    p.download_path = "downloads/" + fs::path(platform.download).filename().string();
    if (!release_path_ok(p.download_path)) return fail(err, platform.download + " isn't a name the game reads");
    if (!fs::is_regular_file(platform.download, ec) || !read_text_file(platform.download, &p.download)) {
      return fail(err, "can't read " + platform.download);
    }
    if (p.download.size() > RELEASE_MAX_FILE_SIZE) return fail(err, platform.download + " is larger than the game takes");
    if (!archive_is_release(p.download, platform, make, p.files, err)) return false;
    planned.push_back(std::move(p));
  }

  std::unique_ptr<yyjson_mut_doc, MutDocFree> doc(yyjson_mut_doc_new(nullptr));
  yyjson_mut_val* root = yyjson_mut_obj(doc.get());
  yyjson_mut_doc_set_root(doc.get(), root);
  yyjson_mut_obj_add_uint(doc.get(), root, "schema", 1);
  yyjson_mut_obj_add_val(doc.get(), root, "version", str(doc.get(), make.version));
  yyjson_mut_obj_add_uint(doc.get(), root, "build", make.build);
  yyjson_mut_obj_add_val(doc.get(), root, "released_at", str(doc.get(), make.released_at));
  yyjson_mut_val* platforms = yyjson_mut_obj(doc.get());
  for (size_t i = 0; i < planned.size(); ++i) {
    const Planned& p = planned[i];
    uint8_t digest[SHA256_BYTES];
    sha256(reinterpret_cast<const uint8_t*>(p.download.data()), p.download.size(), digest);
    yyjson_mut_val* entry = yyjson_mut_obj(doc.get());
    yyjson_mut_obj_add_val(doc.get(), entry, "files", str(doc.get(), p.list_path));
    yyjson_mut_obj_add_val(doc.get(), entry, "files_sha512", str(doc.get(), hash_text(p.list)));
    yyjson_mut_val* down = yyjson_mut_obj(doc.get());
    yyjson_mut_obj_add_val(doc.get(), down, "path", str(doc.get(), p.download_path));
    yyjson_mut_obj_add_uint(doc.get(), down, "size", p.download.size());
    yyjson_mut_obj_add_val(doc.get(), down, "sha256", str(doc.get(), sha256_hex(digest)));
    yyjson_mut_obj_add_val(doc.get(), entry, "download", down);
    yyjson_mut_obj_add(platforms, str(doc.get(), make.platforms[i].name), entry);
  }
  yyjson_mut_obj_add_val(doc.get(), root, "platforms", platforms);
  const std::string body = write_doc(doc.get());
  if (body.size() > RELEASE_MAX_BODY_BYTES) return fail(err, "the release's body is longer than the game reads");

  // The files and lists before the manifest that names them, and the
  // manifest last, so a service never shows a release whose files are not
  // there yet. A write that fails takes back every write before it.
  Writes writes;
  bool ok = true;
  for (const Planned& p : planned) {
    for (const ReleaseFile& file : p.files) {
      std::string bytes;
      if (file.path == make.installed_path) {
        bytes = p.installed;
      } else if (!read_text_file((fs::path(p.folder) / file.path).string(), &bytes)) {
        ok = fail(err, "can't read " + file.path);
      }
      // A file changed since it was listed would be served under a hash it
      // doesn't have.
      if (ok && hash_text(bytes) != file.sha512) ok = fail(err, file.path + " changed while the release was made");
      ok = ok && writes_put(&writes, service / "files" / file.sha512, bytes, err);
      if (!ok) break;
    }
    ok = ok && writes_put(&writes, service / p.list_path, p.list, err) &&
         writes_put(&writes, service / p.download_path, p.download, err);
    if (!ok) break;
  }
  ok = ok && writes_put(&writes, service / "latest.json", release_sign(body, make.seed.data()), err);
  if (!ok) writes_undo(writes);
  return ok;
}

}  // namespace qm
