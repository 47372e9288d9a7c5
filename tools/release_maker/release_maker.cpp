#include "tools/release_maker/release_maker.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <set>
#include <system_error>

#include "core/config_files.h"
#include "core/file_open.h"
#include "core/leftovers.h"
#include "net/connect_token.h"
#include "net/crypto.h"
#include "online/update_plan.h"
#include "yyjson.h"

namespace qm {

namespace fs = std::filesystem;

// In the service folder while a run writes there: what the run made, one
// name a line. Gone once the run has ended, well or not; one that stays
// was left by a run killed midway, and names what the next run clears.
constexpr char SERVICE_MAKING_NAME[] = "latest.json.making";
// A record is a line for each file of a release or two: more is no record.
constexpr size_t SERVICE_MAKING_MOST_BYTES = size_t{64} << 20;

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

// Release files in path order, as the lists and the download hold them.
bool path_before(const ReleaseFile& a, const ReleaseFile& b) { return a.path < b.path; }

// The list and the download of a release in the service folder, named by
// its build: a release made again as another build writes beside them.
std::string list_path_of(const std::string& platform, uint64_t build) {
  return "lists/" + platform + "-" + std::to_string(build) + ".json";
}

std::string download_path_of(const std::string& version, const std::string& platform, uint64_t build) {
  return "downloads/quellmar-" + version + "-" + platform + "-" + std::to_string(build) + ".tar.gz";
}

bool fail(std::string* err, std::string text) {
  if (err) *err = std::move(text);
  return false;
}

// Whether the JSON the game reads (the lists, release.json, the manifest)
// can carry text: the writer takes only UTF-8, and leaves nothing at all of
// a document that holds anything else.
bool json_text_ok(std::string_view text) {
  std::unique_ptr<yyjson_mut_doc, MutDocFree> doc(yyjson_mut_doc_new(nullptr));
  yyjson_mut_doc_set_root(doc.get(), str(doc.get(), text));
  return !write_doc(doc.get()).empty();
}

// A name as one line of a message shows it: a control byte, and every byte
// past ASCII of a name that isn't UTF-8, as \xNN.
std::string path_shown(std::string_view path) {
  const bool utf8 = json_text_ok(path);
  std::string out;
  for (const char c : path) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 32 || byte == 127 || (byte >= 128 && !utf8)) {
      char code[8];
      std::snprintf(code, sizeof code, "\\x%02x", byte);
      out += code;
    } else {
      out += c;
    }
  }
  return out;
}

struct FdClose {
  int fd = -1;
  ~FdClose() {
    if (fd >= 0) ::close(fd);
  }
};

// The bytes of the file at path below folder as they stand, and its
// owner's exec bit. Every folder on the way and the file itself are opened
// without following a link, so a name swapped for a link after the folder
// was walked is refused and never read through, and the bytes are those of
// the one file whose kind and mode were looked at.
bool folder_file_read(const std::string& folder, const std::string& path, std::string* bytes, bool* exec,
                      std::string* err) {
  FdClose dir{::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  if (dir.fd < 0) return fail(err, "can't read the folder " + folder);
  // Worked out only for a message.
  const auto shown = [&path] { return path_shown(path); };
  size_t start = 0;
  for (size_t slash = path.find('/'); slash != std::string::npos; slash = path.find('/', start)) {
    const std::string part = path.substr(start, slash - start);
    FdClose next{::openat(dir.fd, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)};
    if (next.fd < 0) {
      return fail(err, errno == ELOOP || errno == ENOTDIR ? shown() + " isn't a plain file" : "can't read " + shown());
    }
    std::swap(dir.fd, next.fd);
    start = slash + 1;
  }
  // Not blocking, so that a fifo put in its place is looked at, not waited on.
  const FdClose file{::openat(dir.fd, path.c_str() + start, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC)};
  if (file.fd < 0) return fail(err, errno == ELOOP ? shown() + " isn't a plain file" : "can't read " + shown());
  struct stat info {};
  if (::fstat(file.fd, &info) != 0) return fail(err, "can't read " + shown());
  if (!S_ISREG(info.st_mode)) return fail(err, shown() + " isn't a plain file");
  // An update installs 0755 or 0644: a bit it can't give the file is
  // refused rather than dropped from what the publisher sees in the folder.
  if ((info.st_mode & (S_ISUID | S_ISGID | S_ISVTX)) != 0) {
    return fail(err, shown() + " is setuid, setgid or sticky, which the download doesn't keep");
  }
  // Told by its size before a byte of it is held.
  if (static_cast<uint64_t>(info.st_size) > RELEASE_MAX_FILE_SIZE) {
    return fail(err, shown() + " is larger than the game takes");
  }
  bytes->clear();
  bytes->reserve(static_cast<size_t>(info.st_size));
  char chunk[65536];
  for (;;) {
    const ssize_t n = ::read(file.fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(err, "can't read " + shown());
    if (n == 0) break;
    bytes->append(chunk, static_cast<size_t>(n));
    if (bytes->size() > RELEASE_MAX_FILE_SIZE) return fail(err, shown() + " is larger than the game takes");
  }
  *exec = (info.st_mode & S_IXUSR) != 0;
  return true;
}

// The bytes of a release file as the download and the service carry them:
// release.json as this release gives the install, any other file as the
// folder holds it now. A file changed since it was listed would be shipped
// under a hash it doesn't have, so it is refused.
bool release_file_bytes(const std::string& folder, const ReleaseFile& file, const std::string& installed_path,
                        const std::string& installed, std::string* bytes, std::string* err) {
  bool exec = false;
  if (file.path == installed_path) {
    *bytes = installed;
  } else if (!folder_file_read(folder, file.path, bytes, &exec, err)) {
    return false;
  }
  if (hash_text(*bytes) != file.sha512) return fail(err, file.path + " changed while the release was made");
  return true;
}

// Whether a lies in b or is b, by their paths with every link resolved.
bool path_within(const fs::path& a, const fs::path& b) {
  std::error_code ec;
  const fs::path rel = fs::weakly_canonical(a, ec).lexically_relative(fs::weakly_canonical(b, ec));
  return !rel.empty() && *rel.begin() != "..";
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
  if (!json_text_ok(make.released_at)) return fail(err, "the release time isn't UTF-8");
  if (!release_path_ok(make.installed_path)) return fail(err, "the release.json path isn't a release path");
  return true;
}

bool platform_name_ok(const std::string& name, std::string* err) {
  if (name.empty() || name.size() > 32 || !release_path_ok(name) || name.find('/') != std::string::npos ||
      !json_text_ok(name)) {
    return fail(err, "the platform name " + path_shown(name) + " isn't one the game reads");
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

// What a run has written into the service folder while it held it, to be
// taken back when a later write fails: a file it made goes, one it replaced
// gets its old bytes again, a folder it made goes with everything in it.
// Only what the run itself made under the lock is its to take: whatever
// stood there when it took the lock (the service folder itself too, even
// one this run made before) another run may have published into.
struct Writes {
  std::vector<fs::path> made;
  std::vector<std::pair<fs::path, std::string>> replaced;
  // The run's record (SERVICE_MAKING_NAME), open for appending: every file
  // the run makes there is named in it before it is made, so that a run
  // killed before its end leaves the next one a list of what it made.
  int record = -1;
};

// rel (a '/'-separated path) written below the service folder held.
bool writes_put(Writes* writes, const fs::path& service, const std::string& rel, const std::string& bytes,
                std::string* err) {
  const fs::path path = service / rel;
  std::error_code ec;
  if (fs::exists(path, ec)) {
    std::string old;
    if (!read_text_file(path.string(), &old)) return fail(err, "can't read " + path.string());
    if (old == bytes) return true;
    if (!write_file(path, bytes, err)) return false;
    writes->replaced.emplace_back(path, std::move(old));
    return true;
  }
  // Each folder on the way is made here one by one, and goes with an undo
  // only where this run's own mkdir made it: one found standing is left.
  for (size_t slash = rel.find('/'); slash != std::string::npos; slash = rel.find('/', slash + 1)) {
    const fs::path folder = service / rel.substr(0, slash);
    if (::mkdir(folder.c_str(), 0777) == 0) {
      writes->made.push_back(folder);
    } else if (errno != EEXIST) {
      return fail(err, "couldn't make the folder " + folder.string() + ": " + std::strerror(errno));
    }
  }
  if (writes->record >= 0 && !fd_write_all(writes->record, rel + "\n")) {
    return fail(err, "couldn't write " + (service / SERVICE_MAKING_NAME).string() + ": " + std::strerror(errno));
  }
  if (!write_file(path, bytes, err)) return false;
  writes->made.push_back(path);
  return true;
}

// The download, written here rather than by whatever packer the publisher
// has at hand: readers of tar's many dialects disagree on which of several
// names an entry has, so the archive holds one dialect only, plain ustar,
// and nothing in it depends on the machine, the user or the hour it was
// made. The same folder gives the same bytes.
constexpr size_t TAR_BLOCK = 512;
// GNU tar's default record: tar reads a last short record too, but pads its own.
constexpr size_t TAR_RECORD = 20 * TAR_BLOCK;
constexpr char TAR_TOP[] = "quellmar";

struct TarOut {
  z_stream z{};
  std::string gz;
  uint64_t raw = 0;  // tar bytes fed so far
  bool ok = true;
};

void tar_out_feed(TarOut* out, const char* bytes, size_t size, int flush) {
  out->raw += size;
  out->z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes));
  out->z.avail_in = static_cast<uInt>(size);
  char chunk[65536];
  for (;;) {
    out->z.next_out = reinterpret_cast<Bytef*>(chunk);
    out->z.avail_out = sizeof chunk;
    const int status = deflate(&out->z, flush);
    out->gz.append(chunk, sizeof chunk - out->z.avail_out);
    if (status == Z_STREAM_END) return;
    // Z_BUF_ERROR: no input left to take, which only Z_FINISH must not meet.
    if (status == Z_BUF_ERROR && flush != Z_FINISH) return;
    if (status != Z_OK) {
      out->ok = false;
      return;
    }
    // Without Z_FINISH, all input is taken once the output has room left.
    if (flush != Z_FINISH && out->z.avail_out != 0) return;
  }
}

void tar_out_add(TarOut* out, std::string_view bytes) {
  // zlib counts in 32 bits; a release file may be 4 GiB.
  constexpr size_t piece = size_t{1} << 30;
  for (size_t at = 0; at < bytes.size(); at += piece) {
    tar_out_feed(out, bytes.data() + at, std::min(piece, bytes.size() - at), Z_NO_FLUSH);
  }
}

void tar_octal_put(char* field, size_t size, uint64_t value) {
  // size - 1 digits and a NUL, as ustar readers all take them.
  for (size_t i = size - 1; i-- > 0; value >>= 3) field[i] = static_cast<char>('0' + (value & 7));
  field[size - 1] = '\0';
}

// One ustar header for name below the top folder. False when the name fits
// neither the name field nor a prefix and a name cut at a '/': the longer
// forms are extensions some readers take differently.
bool tar_header_add(TarOut* out, const std::string& name, bool folder, uint32_t mode, uint64_t size,
                    std::string* err) {
  std::string full = std::string(TAR_TOP) + (name.empty() ? "" : "/" + name) + (folder ? "/" : "");
  // Where the prefix ends, or 0 for no prefix; npos when nothing fits.
  const auto cut_of = [](const std::string& path) {
    if (path.size() <= 100) return size_t{0};
    for (size_t i = 1; i + 1 < path.size() && i <= 155; ++i) {
      if (path[i] == '/' && path.size() - i - 1 <= 100) return i;
    }
    return std::string::npos;
  };
  size_t cut = cut_of(full);
  // A folder's entry is a folder by its type alone, so its last '/' is left
  // off where only that keeps the entry within the header.
  if (cut == std::string::npos && folder) {
    full.pop_back();
    cut = cut_of(full);
  }
  if (cut == std::string::npos) return fail(err, name + " is too long a path for the download's plain tar headers");
  char h[TAR_BLOCK] = {};
  const std::string_view field_name = cut == 0 ? std::string_view(full) : std::string_view(full).substr(cut + 1);
  std::copy(field_name.begin(), field_name.end(), h);
  if (cut != 0) std::copy(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(cut), h + 345);
  tar_octal_put(h + 100, 8, mode);
  tar_octal_put(h + 108, 8, 0);  // owner and group 0, no names: the unpacker's own
  tar_octal_put(h + 116, 8, 0);
  tar_octal_put(h + 124, 12, folder ? 0 : size);
  tar_octal_put(h + 136, 12, 0);  // the time too is fixed, or two runs would differ
  h[156] = folder ? '5' : '0';
  std::copy_n("ustar\0" "00", 8, h + 257);
  std::fill(h + 148, h + 156, ' ');
  uint32_t sum = 0;
  for (const char c : h) sum += static_cast<uint8_t>(c);
  tar_octal_put(h + 148, 7, sum);
  h[155] = ' ';
  tar_out_add(out, std::string_view(h, sizeof h));
  return true;
}

// The release's files under "quellmar/", each folder on their way as a
// folder entry before its first file, every file with the bytes it was
// listed with and 0755 or 0644 by its exec bit, as an update leaves it.
bool download_write(const std::string& folder, const std::vector<ReleaseFile>& files,
                    const std::string& installed_path, const std::string& installed, std::string* download,
                    std::string* err) {
  TarOut out;
  if (deflateInit2(&out.z, 9, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY) != Z_OK) {
    return fail(err, "can't start the download's compression");
  }
  std::set<std::string> folders;
  bool ok = tar_header_add(&out, "", true, 0755, 0, err);
  for (size_t f = 0; ok && f < files.size(); ++f) {
    const ReleaseFile& file = files[f];
    for (size_t slash = file.path.find('/'); ok && slash != std::string::npos; slash = file.path.find('/', slash + 1)) {
      const std::string parent = file.path.substr(0, slash);
      if (!folders.insert(parent).second) continue;
      const ReleaseFile as_file{parent, 0, "", false};
      const bool is_file = std::binary_search(files.begin(), files.end(), as_file, path_before);
      if (is_file) ok = fail(err, parent + " would be both a file and a folder");
      ok = ok && tar_header_add(&out, parent, true, 0755, 0, err);
    }
    std::string bytes;
    ok = ok && release_file_bytes(folder, file, installed_path, installed, &bytes, err);
    ok = ok && tar_header_add(&out, file.path, false, file.exec ? 0755 : 0644, bytes.size(), err);
    if (!ok) break;
    tar_out_add(&out, bytes);
    const size_t pad = (TAR_BLOCK - bytes.size() % TAR_BLOCK) % TAR_BLOCK;
    tar_out_add(&out, std::string(pad, '\0'));
  }
  if (ok) {
    const uint64_t end = out.raw + 2 * TAR_BLOCK;
    const std::string zeros((end + TAR_RECORD - 1) / TAR_RECORD * TAR_RECORD - out.raw, '\0');
    tar_out_feed(&out, zeros.data(), zeros.size(), Z_FINISH);
    if (!out.ok || out.z.avail_in != 0) ok = fail(err, "can't compress the download");
  }
  deflateEnd(&out.z);
  if (ok) *download = std::move(out.gz);
  return ok;
}

// The folder's files as the release ships them: release.json as this
// release gives the install in place of whatever the folder held.
std::vector<ReleaseFile> release_files_of(const ReleaseMake& make, std::vector<ReleaseFile> files,
                                          const std::string& installed) {
  files.erase(std::remove_if(files.begin(), files.end(),
                             [&](const ReleaseFile& f) { return f.path == make.installed_path; }),
              files.end());
  files.push_back(ReleaseFile{make.installed_path, installed.size(), hash_text(installed), false});
  std::sort(files.begin(), files.end(), path_before);
  return files;
}

// What a run of the maker killed while it wrote release.json into the folder
// left there, its temporary, is never shipped: one whose writer is gone is
// removed from the folder and from the listed files; one a running maker
// still writes is refused, as the folder is not done yet. Only the files
// the walk listed are looked at, so nothing is reached through a link.
bool installed_leftovers_drop(const ReleaseMake& make, const std::string& folder, std::vector<ReleaseFile>* files,
                              std::string* err) {
  // Every dead one goes before a held one refuses the folder, whatever the
  // order of their names (their writers' process ids).
  std::string held;
  for (auto it = files->begin(); it != files->end();) {
    if (!text_file_temp_name_of(make.installed_path, it->path)) {
      ++it;
    } else if (leftover_remove_if_unheld((fs::path(folder) / it->path).string())) {
      it = files->erase(it);
    } else {
      if (held.empty()) held = it->path;
      ++it;
    }
  }
  if (held.empty()) return true;
  return fail(err, path_shown(held) + " is a write of " + make.installed_path +
                       " by a run of the maker that hasn't ended: make the release once it has");
}

void writes_undo(const Writes& writes) {
  std::error_code ec;
  for (auto it = writes.replaced.rbegin(); it != writes.replaced.rend(); ++it) {
    write_text_file(it->first.string(), it->second, nullptr);
  }
  for (auto it = writes.made.rbegin(); it != writes.made.rend(); ++it) fs::remove_all(*it, ec);
}

// The service folder held by this run alone, for at most wait_ms: two runs
// writing at once would each take back, on a failure, files the other's
// published list names. The lock is on the folder itself, which leaves no
// file in it to upload. A missing folder is made, with the folders on its
// way; none of them is ever this run's to take back: between the mkdir and
// the lock another run may have taken the folder and published into it (or
// into a folder beside it, under one made on the way).
bool service_hold(const fs::path& service, int32_t wait_ms, FdClose* hold, std::string* err) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(wait_ms, 0));
  const std::string busy_line = "QM-REL-01 another run of the maker is writing into the service folder " +
                                service.string() + ": make the release once it has ended";
  for (;;) {
    std::error_code ec;
    fs::create_directories(service, ec);
    FdClose dir{::open(service.c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC)};
    if (dir.fd < 0) return fail(err, "can't write the service folder " + service.string());
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    bool busy = false;
    if (!file_lock_within(dir.fd, LOCK_EX, static_cast<int32_t>(std::max<int64_t>(left.count(), 0)), &busy)) {
      if (busy) return fail(err, busy_line);
      return fail(err, "can't lock the service folder " + service.string() + ": " + std::strerror(errno));
    }
    // The folder taken away from the name while the lock was waited for
    // (by its publisher, say): the lock is then on a folder gone from the
    // name, and the folder at the name is taken anew.
    if (file_named_by(service.string(), dir.fd)) {
      std::swap(hold->fd, dir.fd);
      return true;
    }
    if (std::chrono::steady_clock::now() >= until) return fail(err, busy_line);
  }
}

// Whether name, in files/, lists/ or downloads/ (sub), is one the maker
// writes there.
bool service_file_name(std::string_view sub, std::string_view name) {
  const auto ends_with = [&name](std::string_view end) {
    return name.size() > end.size() && name.substr(name.size() - end.size()) == end;
  };
  if (sub == "files") return name.size() == 2 * SHA512_BYTES && name.find_first_not_of("0123456789abcdef") == name.npos;
  if (sub == "lists") return ends_with(".json");
  return sub == "downloads" && name.substr(0, 9) == "quellmar-" && ends_with(".tar.gz");
}

// Whether name, in the service folder's top (sub empty), files/, lists/ or
// downloads/, is the temporary of a write the maker makes there.
bool service_temp_name(std::string_view sub, std::string_view name) {
  constexpr std::string_view tmp = ".tmp";
  if (name.size() <= tmp.size() || name.substr(name.size() - tmp.size()) != tmp) return false;
  const size_t dot = name.rfind('.', name.size() - tmp.size() - 1);
  if (dot == std::string_view::npos) return false;
  const std::string_view base = name.substr(0, dot);
  if (!text_file_temp_name_of(base, name)) return false;
  if (sub.empty()) return base == "latest.json" || base == SERVICE_MAKING_NAME;
  return service_file_name(sub, base);
}

// What runs killed while they wrote into the service left there, the
// temporaries nobody holds, so that the folder a publisher uploads holds
// whole files only. Run with the folder held: no running maker writes one.
void service_leftovers_remove(const fs::path& service) {
  for (const std::string_view sub : {"", "files", "lists", "downloads"}) {
    const fs::path folder = sub.empty() ? service : service / sub;
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) continue;
    const std::vector<std::string> names = file_names_at(fd);
    ::close(fd);
    for (const std::string& name : names) {
      if (service_temp_name(sub, name)) leftover_remove_if_unheld((folder / name).string());
    }
  }
}

// Whether the service folder holds rel as its own: every folder on the way
// one of the folder's and rel a file of it, or not there yet. A link there
// (to the publisher's other disk, or anywhere) would take the writes, and
// the clean-up of temporaries, out of the folder that is uploaded.
bool service_path_own(const fs::path& service, const std::string& rel, std::string* err) {
  const std::string link = file_link_on_way(service.string(), rel, true);
  return link.empty() || fail(err, link + " is a link: the maker writes nothing through it");
}

// The build the service's latest.json offers players now, as the game
// believes it under the seed's key: 0 where there is none the game would
// believe.
uint64_t service_live_build(const fs::path& service, const std::array<uint8_t, 32>& seed) {
  std::string text;
  if (!read_text_file((service / "latest.json").string(), &text)) return 0;
  std::array<uint8_t, 32> key{};
  ed25519_public_key(seed.data(), key.data());
  ReleaseInfo release;
  return release_read(text, key.data(), &release, nullptr) ? release.build : 0;
}

// A list or download keeps its bytes once it is in the service, whichever
// latest.json names it: an earlier manifest players fetched (and signed
// lists they hold) name it too, and written over first, a run killed
// before its own latest.json would leave the live one naming bytes it
// never signed. Only a release made again with its build number, from
// files that changed, meets one.
bool service_published_kept(const fs::path& service, const std::string& rel, const std::string& bytes,
                            std::string* err) {
  std::string old;
  if (!read_text_file((service / rel).string(), &old) || old == bytes) return true;
  return fail(err, rel + " is published already, with other bytes: make the release again with a build number of "
                         "its own, above the live one");
}

// A plain file at rel below the service folder removed, never a link or
// anything else standing there: the run that made rel made a file.
void service_file_remove(const fs::path& service, const std::string& rel) {
  std::error_code ec;
  if (fs::symlink_status(service / rel, ec).type() == fs::file_type::regular) fs::remove(service / rel, ec);
}

// What a run killed while it wrote into the service made there that no
// published list names, as its record names it: the record stays only
// where its run never ended. A list or download of it that the live
// latest.json doesn't name was never offered to a player, and goes; then
// each file it made under files/ that no list left in lists/ names. What
// this run writes (writing) stays, and so does anything the record doesn't
// name, a file of anyone else's among them; where a list in lists/ can't
// be read, no file goes: it may name any of them. Run with the folder held.
// What it made that this run writes (writing) is this run's to name in its
// own record, which takes the dead one's place: those names, in *adopted.
void service_dead_run_clear(const fs::path& service, const std::array<uint8_t, 32>& seed,
                            const std::set<std::string>& writing, std::vector<std::string>* adopted) {
  std::string text;
  if (!file_read_regular((service / SERVICE_MAKING_NAME).string(), &text, false, SERVICE_MAKING_MOST_BYTES)) return;
  // Whole lines only: a line cut by the kill names no file the run made.
  std::vector<std::string> made;
  for (size_t at = 0, end = text.find('\n'); end != std::string::npos; at = end + 1, end = text.find('\n', at)) {
    const std::string rel = text.substr(at, end - at);
    const size_t slash = rel.find('/');
    if (slash != std::string::npos && service_file_name(std::string_view(rel).substr(0, slash), rel.substr(slash + 1)) &&
        rel.find('/', slash + 1) == std::string::npos) {
      made.push_back(rel);
    }
  }
  for (const std::string& rel : made) {
    if (writing.count(rel) != 0) adopted->push_back(rel);
  }
  std::set<std::string> kept = writing;
  std::string live_text;
  std::array<uint8_t, 32> key{};
  ed25519_public_key(seed.data(), key.data());
  ReleaseInfo live;
  if (read_text_file((service / "latest.json").string(), &live_text) &&
      release_read(live_text, key.data(), &live, nullptr)) {
    for (const auto& [name, platform] : live.platforms) {
      kept.insert(platform.files);
      kept.insert(platform.download_path);
    }
  }
  for (const std::string& rel : made) {
    if (rel.rfind("files/", 0) != 0 && kept.count(rel) == 0) service_file_remove(service, rel);
  }
  const int lists = ::open((service / "lists").c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (lists < 0 && errno != ENOENT) return;
  const std::vector<std::string> names = lists >= 0 ? file_names_at(lists) : std::vector<std::string>();
  if (lists >= 0) ::close(lists);
  for (const std::string& name : names) {
    std::string list;
    std::vector<ReleaseFile> files;
    if (!file_read_regular((service / "lists" / name).string(), &list) ||
        !release_files_read(list, hash_text(list), &files, nullptr)) {
      return;
    }
    for (const ReleaseFile& file : files) kept.insert("files/" + file.sha512);
  }
  for (const std::string& rel : made) {
    if (rel.rfind("files/", 0) == 0 && kept.count(rel) == 0) service_file_remove(service, rel);
  }
}

}  // namespace

bool release_seed_read(const std::string& path, std::array<uint8_t, 32>* seed, std::string* err) {
  // Whoever reads the seed signs releases every player's updater installs
  // and runs, so a seed others could read is refused as it stands, checked
  // on the file that is read and not on its name. Not blocking, so that a
  // fifo at the path is looked at, not waited on for a writer.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return fail(err, "can't read the seed file " + path);
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    ::close(fd);
    return fail(err, "can't read the seed file " + path);
  }
  if (!S_ISREG(info.st_mode)) {
    ::close(fd);
    return fail(err, "the seed file " + path + " isn't a plain file");
  }
  // Its owner reads it whatever its mode says: another user's seed is
  // refused as one that others can read.
  if (info.st_uid != ::geteuid()) {
    ::close(fd);
    const std::string uid = std::to_string(static_cast<unsigned long>(::geteuid()));
    return fail(err, "the seed file " + path + " belongs to another user (uid " +
                         std::to_string(static_cast<unsigned long>(info.st_uid)) + "), who can read it: run chown " +
                         uid + " " + path);
  }
  if ((info.st_mode & 077) != 0) {
    ::close(fd);
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(info.st_mode & 07777));
    return fail(err, "the seed file " + path + " can be read by others (mode " + mode + "): run chmod 600 " + path);
  }
  // One byte more than a seed, to tell a longer file.
  uint8_t bytes[33];
  size_t got = 0;
  bool read_ok = true;
  while (got < sizeof bytes) {
    const ssize_t n = ::read(fd, bytes + got, sizeof bytes - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      read_ok = n == 0;
      break;
    }
    got += static_cast<size_t>(n);
  }
  ::close(fd);
  const bool whole = read_ok && got == seed->size();
  if (whole) std::copy(bytes, bytes + seed->size(), seed->begin());
  secret_wipe(bytes, sizeof bytes);
  if (!read_ok) return fail(err, "can't read the seed file " + path);
  if (!whole) return fail(err, "the seed file " + path + " isn't 32 bytes");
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
  // A folder the walk can't read is refused, not stepped over: its files
  // would be missing from the release without a word.
  std::string last_folder = folder;
  for (const fs::recursive_directory_iterator end; it != end; it.increment(ec)) {
    const fs::directory_entry& entry = *it;
    const std::string path = entry.path().lexically_relative(folder).generic_string();
    const auto shown = [&path] { return path_shown(path); };
    // The game writes only plain files at checked paths: a link (to a folder
    // too, which the walk would step over) or a name it would refuse must
    // not reach a release.
    const fs::file_type type = entry.symlink_status(ec).type();
    if (ec) return fail(err, "can't read " + shown());
    // A folder at one of the updater's names is refused too, though the
    // list names files only: empty, it would be left out without a word, and
    // under the file it holds its name would stand in the install.
    if ((type == fs::file_type::directory || type == fs::file_type::regular) && release_path_reserved(path)) {
      return fail(err, shown() + " is a name the updater keeps for its own files");
    }
    if (type == fs::file_type::directory) {
      last_folder = shown();
      continue;
    }
    if (type != fs::file_type::regular) return fail(err, shown() + " isn't a plain file");
    if (!release_path_ok(path)) return fail(err, shown() + " isn't a path the game writes");
    if (!json_text_ok(path)) return fail(err, shown() + " isn't a UTF-8 name, which the file list needs");
    std::string bytes;
    bool exec = false;
    if (!folder_file_read(folder, path, &bytes, &exec, err)) return false;
    files->push_back(ReleaseFile{path, bytes.size(), hash_text(bytes), exec});
  }
  if (ec) return fail(err, "can't read the folder " + last_folder);
  if (files->size() > RELEASE_MAX_FILES) return fail(err, folder + " holds more files than the game takes");
  std::sort(files->begin(), files->end(), path_before);
  return true;
}

bool release_installed_write(const ReleaseMake& make, const std::string& platform, const std::string& folder,
                            std::string* err) {
  std::vector<ReleaseFile> files;
  if (!release_make_check(make, err) || !platform_name_ok(platform, err) ||
      !release_folder_list(folder, &files, err) || !installed_leftovers_drop(make, folder, &files, err)) {
    return false;
  }
  // Written only for a folder whose download can be made: what the signing
  // would refuse of the folder is refused here, before the folder changes.
  const std::string installed = installed_text_of(make, platform, files);
  std::string download;
  if (!download_write(folder, release_files_of(make, std::move(files), installed), make.installed_path, installed,
                      &download, err)) {
    return false;
  }
  if (download.size() > RELEASE_MAX_FILE_SIZE) {
    return fail(err, "the download of " + platform + " would be larger than the game takes");
  }
  return write_file(fs::path(folder) / make.installed_path, installed, err);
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
  const std::string_view seed_bytes(reinterpret_cast<const char*>(make.seed.data()), make.seed.size());
  const std::string seed_hash = hash_text(seed_bytes);
  for (const ReleaseMakePlatform& platform : make.platforms) {
    if (!platform_name_ok(platform.name, err)) return false;
    for (size_t i = 0; i < planned.size(); ++i) {
      if (make.platforms[i].name == platform.name) return fail(err, "the platform " + platform.name + " is given twice");
    }
    Planned p;
    p.folder = platform.folder;
    // The service's own files would be shipped from a folder that holds
    // them, and a folder inside the service would be written.
    if (path_within(service, platform.folder) || path_within(platform.folder, service)) {
      return fail(err, "the service folder " + service_dir + " and the folder of " + platform.name +
                           " lie one inside the other");
    }
    if (!release_folder_list(platform.folder, &p.files, err) ||
        !installed_leftovers_drop(make, platform.folder, &p.files, err)) {
      return false;
    }
    // The publisher's secret is never shipped, by whatever name it lies in
    // the folder.
    for (const ReleaseFile& file : p.files) {
      if (file.size == seed_bytes.size() && file.sha512 == seed_hash) {
        return fail(err, path_shown(file.path) + " is the release seed: keep it out of the folder");
      }
    }
    p.installed = installed_text_of(make, platform.name, p.files);
    p.files = release_files_of(make, std::move(p.files), p.installed);
    p.list = release_files_text(p.files);
    p.list_path = list_path_of(platform.name, make.build);
    // The build in the name too, as in the list's: a release made again
    // as another build never writes over the download latest.json names.
    p.download_path = download_path_of(make.version, platform.name, make.build);
    if (!download_write(platform.folder, p.files, make.installed_path, p.installed, &p.download, err)) return false;
    if (p.download.size() > RELEASE_MAX_FILE_SIZE) {
      return fail(err, "the download of " + platform.name + " would be larger than the game takes");
    }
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

  FdClose hold;
  if (!service_hold(service, make.service_wait_ms, &hold, err)) return false;
  bool own = true;
  for (const Planned& p : planned) {
    for (const ReleaseFile& file : p.files) own = own && service_path_own(service, "files/" + file.sha512, err);
    own = own && service_path_own(service, p.list_path, err) && service_path_own(service, p.download_path, err);
  }
  if (!own || !service_path_own(service, "latest.json", err) || !service_path_own(service, SERVICE_MAKING_NAME, err)) {
    return false;
  }
  // The game offers whatever build latest.json names when it isn't the one
  // installed, so a release below the live one would take every player who
  // updated back to older files. The live build itself is the same release
  // made again, which the lists and downloads kept below let through only
  // unchanged.
  const uint64_t live = service_live_build(service, make.seed);
  if (make.build < live) {
    return fail(err, "the service's latest.json offers build " + std::to_string(live) + ": a release is made with a "
                         "build number above it");
  }
  for (const Planned& p : planned) {
    if (!service_published_kept(service, p.list_path, p.list, err) ||
        !service_published_kept(service, p.download_path, p.download, err)) {
      return false;
    }
  }
  service_leftovers_remove(service);
  std::set<std::string> writing;
  for (const Planned& p : planned) {
    for (const ReleaseFile& file : p.files) writing.insert("files/" + file.sha512);
    writing.insert(p.list_path);
    writing.insert(p.download_path);
  }
  std::vector<std::string> adopted;
  service_dead_run_clear(service, make.seed, writing, &adopted);
  // The files and lists before the manifest that names them, and the
  // manifest last, so a service never shows a release whose files are not
  // there yet. A write that fails takes back every write before it, the
  // folder held until it has.
  Writes writes;
  const std::string record = (service / SERVICE_MAKING_NAME).string();
  // Killed too, this run leaves the next one those of a run before it. The
  // record takes them in place of the dead run's whole or not at all: a
  // write that fails leaves the dead run's record for the next run.
  std::string adopted_text;
  for (const std::string& rel : adopted) adopted_text += rel + "\n";
  std::string why;
  if (!write_text_file(record, adopted_text, &why)) return fail(err, "couldn't write " + record + ": " + why);
  writes.record = file_open_regular(record, O_WRONLY | O_APPEND);
  if (writes.record < 0) {
    return fail(err, record + file_open_failure(errno) + ", where the maker keeps its record of a run");
  }
  bool ok = true;
  for (const Planned& p : planned) {
    for (const ReleaseFile& file : p.files) {
      std::string bytes;
      ok = release_file_bytes(p.folder, file, make.installed_path, p.installed, &bytes, err) &&
           writes_put(&writes, service, "files/" + file.sha512, bytes, err);
      if (!ok) break;
    }
    ok = ok && writes_put(&writes, service, p.list_path, p.list, err) &&
         writes_put(&writes, service, p.download_path, p.download, err);
    if (!ok) break;
  }
  ok = ok && writes_put(&writes, service, "latest.json", release_sign(body, make.seed.data()), err);
  if (!ok) writes_undo(writes);
  ::close(writes.record);
  // Once the run has ended well, nothing is left to clear. Taken back, it
  // leaves standing what of a killed run's it found and meant to publish,
  // which its record alone still names for the next run to clear.
  if (ok || adopted.empty()) ::unlink(record.c_str());
  return ok;
}

std::string release_made_line(const ReleaseMake& make, const std::string& service_dir) {
  std::string names;
  for (const ReleaseMakePlatform& platform : make.platforms) {
    names += list_path_of(platform.name, make.build) + ", " +
             download_path_of(make.version, platform.name, make.build) + ", ";
  }
  return make.version + " (build " + std::to_string(make.build) + ") signed into " + service_dir + ": " + names +
         "the files they name under files/, and latest.json, which offers it";
}

std::string release_installed_line(const ReleaseMake& make, const std::string& platform, const std::string& folder) {
  return (fs::path(folder) / make.installed_path).string() + " written for " + make.version + " (build " +
         std::to_string(make.build) + ", " + platform + ")";
}

}  // namespace qm
