#include "online/token_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/file_open.h"
#include "online/api_answers.h"

namespace qm {

constexpr size_t TOKEN_FILE_READ_MAX = 4096;

namespace {

std::string token_path(const std::string& folder) { return folder + "account.token"; }

}  // namespace

SavedToken token_load(const std::string& folder) {
  const std::string path = token_path(folder);
  SavedToken saved;
  // The user folder is the player's: a fifo there would hold the game until
  // something wrote into it, and a link may lead anywhere.
  const int fd = file_open_regular(path, O_RDONLY);
  if (fd < 0) {
    if (errno != ENOENT) saved.error = path + " isn't a Quellmar sign-in";
    return saved;
  }
  char bytes[TOKEN_FILE_READ_MAX];
  size_t n = 0;
  while (n < sizeof bytes) {
    const ssize_t got = ::read(fd, bytes + n, sizeof bytes - n);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    n += static_cast<size_t>(got);
  }
  ::close(fd);
  std::string_view text(bytes, n);
  // A hand-edited file may end in a line break; nothing else is forgiven.
  while (!text.empty() && (text.back() == ' ' || text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
  if (!token_well_formed(text)) {
    saved.error = path + " isn't a Quellmar sign-in";
    return saved;
  }
  saved.ok = true;
  saved.token = std::string(text);
  return saved;
}

bool token_save(const std::string& folder, std::string_view token, std::string* err) {
  if (!token_well_formed(token)) {
    *err = "not a session token";
    return false;
  }
  const std::string path = token_path(folder);
  const std::string temporary = path + ".tmp";
  // Never through a link at that name, nor into a fifo that waits for a reader.
  const int fd = file_open_regular(temporary, O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // An earlier file of that name keeps its wider mode through O_CREAT: narrow
  // it on what was opened, never on a path that may meanwhile be something else.
  if (fd < 0 || fchmod(fd, 0600) != 0) {
    if (fd >= 0) {
      close(fd);
      unlink(temporary.c_str());
    }
    *err = "can't create " + temporary;
    return false;
  }
  const ssize_t written = write(fd, token.data(), token.size());
  // The bytes reach the disk before the rename does: a crash in between must
  // not leave an empty "account.token" in place of the old one.
  const bool synced = written == static_cast<ssize_t>(token.size()) && fsync(fd) == 0;
  const bool closed = close(fd) == 0;
  if (!synced || !closed) {
    unlink(temporary.c_str());
    *err = "can't write " + temporary;
    return false;
  }
  if (std::rename(temporary.c_str(), path.c_str()) != 0) {
    const std::string reason = std::strerror(errno);
    unlink(temporary.c_str());
    *err = "can't replace " + path + ": " + reason;
    return false;
  }
  return true;
}

void token_forget(const std::string& folder) { unlink(token_path(folder).c_str()); }

}  // namespace qm
