#include "core/config_files.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <system_error>
#include <thread>

#include "core/client_cvars.h"
#include "core/command.h"
#include "core/console_args.h"
#include "core/file_open.h"
#include "core/leftovers.h"
#include "core/platform.h"

#if defined(__unix__) || defined(__APPLE__)
#define QM_CONFIG_POSIX 1
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#else
#define QM_CONFIG_POSIX 0
#endif

namespace qm {

namespace {

constexpr const char* CONFIG_HEADER =
    "// Written by Quellmar on exit. Put your own settings in autoexec.cfg (never overwritten).\n";

std::string errno_text(int error) { return std::generic_category().message(error); }

// Takes `literal` from the front of *text; false when it isn't there.
bool temp_name_skip(std::string_view* text, std::string_view literal) {
  if (!text->starts_with(literal)) return false;
  text->remove_prefix(literal.size());
  return true;
}

// Takes a run of one to `most` characters of `set` from the front of *text;
// false when there is none or a longer one.
bool temp_name_take(std::string_view* text, std::string_view set, size_t most) {
  const size_t n = std::min(text->find_first_not_of(set), text->size());
  if (n == 0 || n > most) return false;
  text->remove_prefix(n);
  return true;
}

// The file a write of path replaces: path itself, or the regular file a
// link there leads to, as a player keeps the settings elsewhere: the save
// goes there and the link stays. A link that leads nowhere, round in a loop
// or to anything but a regular file (a folder, a fifo, which is never
// opened) is refused with the line to show in *err, and nothing is written.
// The link is followed once, here: should it change during the write, the
// file it led to when the write began gets the text.
bool text_file_target(const std::string& path, std::string* target, std::string* err) {
#if QM_CONFIG_POSIX
  struct stat seen {};
  if (::lstat(path.c_str(), &seen) != 0 || !S_ISLNK(seen.st_mode)) {
    *target = path;
    return true;
  }
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (resolved == nullptr) {
    const int error = errno;
    *err = error == ENOENT ? "it is a link to a file that isn't there"
           : error == ELOOP ? "it is a link that leads round in a loop"
                            : "it is a link that can't be followed: " + errno_text(error);
    return false;
  }
  *target = resolved;
  std::free(resolved);
  struct stat led_to {};
  if (::stat(target->c_str(), &led_to) != 0 || !S_ISREG(led_to.st_mode)) {
    *err = "it is a link to " + *target + ", which isn't a regular file";
    return false;
  }
  return true;
#else
  (void)err;
  *target = path;
  return true;
#endif
}

#if QM_CONFIG_POSIX
// The temporaries of writers of path that are gone, removed from path's folder.
uint32_t leftovers_beside(const std::string& path) {
  const size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
  const std::string_view base = slash == std::string::npos ? std::string_view(path)
                                                           : std::string_view(path).substr(slash + 1);
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return 0;
  uint32_t removed = 0;
  while (const dirent* entry = ::readdir(dir)) {
    if (text_file_temp_name_of(base, entry->d_name) && leftover_remove_if_unheld(folder + entry->d_name)) ++removed;
  }
  ::closedir(dir);
  return removed;
}
#endif

bool config_name_allowed(std::string_view name) {
  // A NUL would cut the path short and open some other file.
  return name.find("..") == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

void append_left_out(std::string* left_out, std::string_view entry) {
  if (!left_out) return;
  if (!left_out->empty()) *left_out += ", ";
  *left_out += entry;
}

}  // namespace

std::string text_file_temp_name(const std::string& path, uint32_t attempt) {
#if QM_CONFIG_POSIX
  const unsigned long process = static_cast<unsigned long>(::getpid());
#else
  const unsigned long process = 0;
#endif
  const size_t thread = std::hash<std::thread::id>{}(std::this_thread::get_id());
  char suffix[64];
  std::snprintf(suffix, sizeof suffix, ".%lu-%zx-%u.tmp", process, thread & 0xffffff, attempt);
  return path + suffix;
}

bool text_file_temp_name_of(std::string_view base, std::string_view name) {
  constexpr std::string_view DIGITS = "0123456789";
  constexpr std::string_view HEX = "0123456789abcdef";
  std::string_view rest = name;
  return temp_name_skip(&rest, base) && temp_name_skip(&rest, ".") && temp_name_take(&rest, DIGITS, 10) &&
         temp_name_skip(&rest, "-") && temp_name_take(&rest, HEX, 6) && temp_name_skip(&rest, "-") &&
         temp_name_take(&rest, DIGITS, 2) && rest == ".tmp";
}

bool read_text_file(const std::string& path, std::string* text) {
#if QM_CONFIG_POSIX
  // Read only when it is a regular file, opened without waiting: a fifo at a
  // config's name (or a map's, or a demo's) would otherwise hold the start
  // until something wrote to it. A link is followed, as a player may keep
  // the file elsewhere.
  return file_read_regular(path, text, true);
#else
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return false;
  std::string data;
  char buffer[16384];
  size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) data.append(buffer, got);
  // A folder opens on some systems and fails only when read.
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  if (failed) return false;
  *text = std::move(data);
  return true;
#endif
}

bool write_text_file(const std::string& path, std::string_view text, std::string* err) {
  const auto fail = [&](int error) {
    if (err) *err = errno_text(error);
    return false;
  };
#if QM_CONFIG_POSIX
  std::string target;
  std::string why;
  if (!text_file_target(path, &target, &why)) {
    if (err) *err = why;
    return false;
  }
  // The mode the player gave the file stays; a new file gets what the umask
  // leaves of 0666, as any file the program makes.
  struct stat old {};
  const bool replaces = ::stat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode);
  std::string temp;
  int fd = -1;
  // Never a name another writer has, or had: no file, folder or link that
  // stands there is taken, whether it is a stale temporary of a crashed run
  // or put there by someone else. The temporary is held until it is renamed,
  // so a start of another copy never takes it for a crashed run's.
  for (uint32_t attempt = 0; fd < 0 && attempt < TEXT_FILE_TEMP_ATTEMPTS; ++attempt) {
    temp = text_file_temp_name(target, attempt);
    fd = leftover_create_held(temp, 0666);
    if (fd < 0 && errno != EEXIST) return fail(errno);
  }
  if (fd < 0) return fail(EEXIST);
  const auto fail_removing = [&](int error) {
    ::unlink(temp.c_str());
    ::close(fd);
    return fail(error);
  };
  if (replaces && ::fchmod(fd, old.st_mode & 0777) != 0) return fail_removing(errno);
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return fail_removing(n < 0 ? errno : ENOSPC);
    done += static_cast<size_t>(n);
  }
  // On the disk before the rename: a power cut must not leave a renamed but
  // empty file.
  if (::fsync(fd) != 0) return fail_removing(errno);
  // Renamed while still held: once let go, another copy's start could take
  // it for a crashed run's and remove it. What close could still report is
  // on the disk by the sync already.
  if (::rename(temp.c_str(), target.c_str()) != 0) return fail_removing(errno);
  ::close(fd);
  // The new name on the disk too. The file is in place already, so a folder
  // that can't be synced leaves nothing to report.
  const size_t slash = target.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string(".") : target.substr(0, slash + 1);
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    (void)::fsync(dir);
    ::close(dir);
  }
  return true;
#else
  // Where no POSIX calls are, "x" (C11) is the exclusive create.
  std::string temp;
  std::FILE* file = nullptr;
  for (uint32_t attempt = 0; !file && attempt < TEXT_FILE_TEMP_ATTEMPTS; ++attempt) {
    temp = text_file_temp_name(path, attempt);
    file = std::fopen(temp.c_str(), "wbx");
  }
  if (file == nullptr) return fail(errno);
  bool ok = std::fwrite(text.data(), 1, text.size(), file) == text.size() && std::fflush(file) == 0;
  int error = ok ? 0 : errno;
  if (std::fclose(file) != 0 && ok) {
    ok = false;
    error = errno;
  }
  std::error_code ec;
  if (ok) std::filesystem::rename(temp, path, ec);
  if (ok && !ec) return true;
  std::error_code ignored;
  std::filesystem::remove(temp, ignored);
  if (ec) {
    if (err) *err = ec.message();
    return false;
  }
  return fail(error);
#endif
}

uint32_t text_file_leftovers_remove(const std::string& path) {
#if QM_CONFIG_POSIX
  // Beside a link too, where a save made before the file was a link left
  // one, and beside the file it leads to, where saves write now.
  uint32_t removed = leftovers_beside(path);
  std::string target;
  std::string why;
  if (text_file_target(path, &target, &why) && target != path) removed += leftovers_beside(target);
  return removed;
#else
  (void)path;
  return 0;
#endif
}

bool read_config_file(std::string_view name, std::string* text) {
  return read_config_file_in(user_dir(), resource_dir(), name, text);
}

bool read_config_file_in(const std::string& user_folder, const std::string& resource_folder, std::string_view name,
                         std::string* text) {
  if (!config_name_allowed(name)) return false;
  if (read_text_file(user_folder + std::string(name), text)) return true;
  return read_text_file(resource_folder + "config/" + std::string(name), text);
}

std::string user_config_language(const std::string& user_folder, const std::string& resource_folder) {
  CommandSystem cs;
  command_system_init(cs);
  const ClientCvars cvars = register_client_cvars(cs);
  cs.exec_loader = [&](std::string_view name, std::string* text) {
    return read_config_file_in(user_folder, resource_folder, name, text);
  };
  cs.startup = true;
  command_execute(cs, "exec config.cfg");
  return cvars.cl_language ? cvars.cl_language->text : std::string("en");
}

std::string user_config_text(const CommandSystem& cs, const Binds& binds, std::string* left_out) {
  std::string text = CONFIG_HEADER;
  // Reading the file back must start from no binds, or the defaults of
  // client/default.cfg would stay on keys the player has cleared.
  text += "unbindall\n";
  std::string binds_left_out;
  text += binds_to_config(binds, &binds_left_out);
  if (!binds_left_out.empty()) append_left_out(left_out, binds_left_out);
  for (const auto& cvar : cs.cvars.list) {
    if ((cvar->flags & CVAR_SAVE) == 0) continue;
    if (!console_quotable(cvar->text)) {
      append_left_out(left_out, cvar->name);
      continue;
    }
    text += cvar->name;
    text += " \"";
    text += cvar->text;
    text += "\"\n";
  }
  return text;
}

bool user_config_write_to(const std::string& folder, const CommandSystem& cs, const Binds& binds, std::string* err) {
  std::string left_out;
  const std::string text = user_config_text(cs, binds, &left_out);
  if (!left_out.empty()) {
    platform_log("QM-CFG-03 not saved to config.cfg, a double quote or line break can't be written there: " +
                 left_out);
  }
  std::string why;
  if (write_text_file(folder + "config.cfg", text, &why)) return true;
  if (err) *err = "QM-BOOT-03 couldn't write " + folder + "config.cfg: " + why;
  return false;
}

void write_user_config(const CommandSystem& cs, const Binds& binds) {
  std::string err;
  if (!user_config_write_to(user_dir(), cs, binds, &err)) platform_log(err);
}

}  // namespace qm
