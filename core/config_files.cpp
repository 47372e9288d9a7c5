#include "core/config_files.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "core/command.h"
#include "core/console_args.h"
#include "core/platform.h"

#if defined(__unix__) || defined(__APPLE__)
#include <unistd.h>
#endif

namespace qm {

namespace {

constexpr const char* CONFIG_HEADER =
    "// Written by Quellmar on exit. Put your own settings in autoexec.cfg (never overwritten).\n";

std::string errno_text(int error) { return std::generic_category().message(error); }

// Flushes the file's data to the disk before it is renamed into place, so a
// power cut cannot leave a renamed but empty file.
bool sync_file(std::FILE* file) {
#if defined(__unix__) || defined(__APPLE__)
  return fsync(fileno(file)) == 0;
#else
  (void)file;
  return true;
#endif
}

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

bool read_text_file(const std::string& path, std::string* text) {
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
}

bool write_text_file(const std::string& path, std::string_view text, std::string* err) {
  const std::string temp = path + ".tmp";
  const auto fail = [&](std::string why) {
    std::error_code ignored;
    std::filesystem::remove(temp, ignored);
    if (err) *err = std::move(why);
    return false;
  };
  std::FILE* file = std::fopen(temp.c_str(), "wb");
  if (file == nullptr) return fail(errno_text(errno));
  bool ok = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  ok = ok && std::fflush(file) == 0 && sync_file(file);
  int error = ok ? 0 : errno;
  if (std::fclose(file) != 0 && ok) {
    ok = false;
    error = errno;
  }
  if (!ok) return fail(errno_text(error));
  std::error_code ec;
  std::filesystem::rename(temp, path, ec);
  if (ec) return fail(ec.message());
  return true;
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
