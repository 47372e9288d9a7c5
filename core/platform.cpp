#include "core/platform.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <thread>

#if defined(__linux__)
#include <sched.h>
#endif

// The platform layer is used when the build provides it; without it the
// folders are worked out from the environment and the log goes to stderr.
#if __has_include(<SDL3/SDL_filesystem.h>)
#include <SDL3/SDL_filesystem.h>
#include <SDL3/SDL_error.h>
#include <SDL3/SDL_log.h>
#include <SDL3/SDL_misc.h>
#include <SDL3/SDL_stdinc.h>
#define QM_PLATFORM_SDL 1
#else
#define QM_PLATFORM_SDL 0
#endif

namespace qm {

namespace {

constexpr const char* ORGANISATION = "Morvandel";
constexpr const char* APPLICATION = "Quellmar";

std::string with_separator(std::string dir) {
  if (dir.empty()) return "./";
  if (dir.back() != '/' && dir.back() != '\\') dir += '/';
  return dir;
}

std::string env_dir(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? std::string(value) : std::string();
}

std::string platform_resource_dir() {
#if QM_PLATFORM_SDL
  // SDL keeps the string; it is not ours to free.
  if (const char* base = SDL_GetBasePath()) return base;
  return std::string();
#else
  std::error_code ec;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec || !exe.has_parent_path()) return std::string();
  return exe.parent_path().string();
#endif
}

std::string platform_user_dir() {
#if QM_PLATFORM_SDL
  char* pref = SDL_GetPrefPath(ORGANISATION, APPLICATION);
  if (pref == nullptr) return std::string();
  std::string dir(pref);
  SDL_free(pref);
  return dir;
#else
  // The freedesktop data folder, where the platform layer would put it too.
  std::filesystem::path base;
  if (const std::string xdg = env_dir("XDG_DATA_HOME"); !xdg.empty()) {
    base = xdg;
  } else if (const std::string home = env_dir("HOME"); !home.empty()) {
    base = std::filesystem::path(home) / ".local" / "share";
  } else {
    return std::string();
  }
  const std::filesystem::path dir = base / ORGANISATION / APPLICATION;
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return std::string();
  return dir.string();
#endif
}

#if QM_PLATFORM_SDL
// What opens addresses on this system; SDL starts it on Linux.
constexpr const char* URL_OPENER = "xdg-open";

// SDL starts the opener from a helper process that exits with the errno of
// the failed start, and then words the helper's wait status as if it were
// that errno: "posix_spawn() failed: Unknown error 512" is exit status 2,
// ENOENT, no opener to start. Such a status is worded again from its errno;
// any other text is SDL's own and kept.
std::string url_open_reason(std::string_view sdl_error) {
  constexpr std::string_view SPAWN_STATUS = "posix_spawn() failed: Unknown error ";
  int error = 0;
  if (sdl_error.substr(0, SPAWN_STATUS.size()) == SPAWN_STATUS) {
    const std::string digits(sdl_error.substr(SPAWN_STATUS.size()));
    char* end = nullptr;
    const long status = std::strtol(digits.c_str(), &end, 10);
    // An exit, not a signal: the low byte is clear, the errno above it.
    if (!digits.empty() && *end == '\0' && status > 0 && status <= 0xFFFF && (status & 0xFF) == 0) {
      error = static_cast<int>(status >> 8);
    }
  }
  if (error == ENOENT) return std::string("there is no ") + URL_OPENER + " on this system to open it with";
  if (error != 0) {
    return std::string(URL_OPENER) + " couldn't be started (" + std::generic_category().message(error) + ")";
  }
  return std::string(sdl_error);
}
#endif

}  // namespace

const std::string& resource_dir() {
  static const std::string dir = [] {
    std::string chosen = env_dir("QM_RESOURCE_DIR");
    if (chosen.empty()) chosen = platform_resource_dir();
    return with_separator(std::move(chosen));
  }();
  return dir;
}

const std::string& user_dir() {
  static const std::string dir = [] {
    std::string chosen = env_dir("QM_USER_DIR");
    if (!chosen.empty()) {
      std::error_code ec;
      std::filesystem::create_directories(chosen, ec);
    } else {
      chosen = platform_user_dir();
    }
    return with_separator(std::move(chosen));
  }();
  return dir;
}

void platform_log(std::string_view line) {
  const int length = static_cast<int>(line.size());
#if QM_PLATFORM_SDL
  SDL_Log("%.*s", length, line.data());
#else
  std::fprintf(stderr, "%.*s\n", length, line.data());
#endif
}

bool platform_open_url(const std::string& url, std::string* err) {
#if QM_PLATFORM_SDL
  if (SDL_OpenURL(url.c_str())) return true;
  if (err) *err = url_open_reason(SDL_GetError());
#else
  if (err) *err = "this build has no way to open " + url;
#endif
  return false;
}

int platform_cpu_count() {
#if defined(__linux__)
  // The set grows until it holds every processor the system numbers.
  for (int cpus = 1024; cpus <= 1 << 18; cpus *= 2) {
    cpu_set_t* set = CPU_ALLOC(cpus);
    if (set == nullptr) break;
    const size_t bytes = CPU_ALLOC_SIZE(cpus);
    const int got = ::sched_getaffinity(0, bytes, set);
    const int why = errno;
    const int count = got == 0 ? CPU_COUNT_S(bytes, set) : 0;
    CPU_FREE(set);
    if (count > 0) return count;
    if (got == 0 || why != EINVAL) break;
  }
#endif
  return std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
}

}  // namespace qm
