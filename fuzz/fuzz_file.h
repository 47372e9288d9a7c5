// For targets that give their bytes to a loader that reads a file: the bytes
// go to a file of this process's own, and the log lines the loader writes
// are counted, each checked to begin with the text that names that file.
//
//   static const bool ready = (fuzz_file_begin("ui_font", ".ttf"), true);
//   if (!fuzz_file_write(data, size)) return 0;
//   fuzz_file_expect("QM-LOC-02 font unavailable: " + fuzz_file().path + " (");
//   bool ok = loader(fuzz_file().path);
//   if (fuzz_file().lines != (ok ? 0 : 1) || !fuzz_file().named) __builtin_trap();
#pragma once

#include <SDL3/SDL_log.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace qm {

struct FuzzFile {
  std::string path;
  std::string prefix;  // what every log line must begin with
  int lines = 0;
  bool named = true;
};

inline FuzzFile& fuzz_file() {
  static FuzzFile file;
  return file;
}

// Once per process: names its file (/tmp/qm_<name>_fuzz_<pid><ext>, so that
// parallel fuzzing processes never share one) and takes SDL's log.
inline void fuzz_file_begin(const char* name, const char* ext) {
  fuzz_file().path = std::string("/tmp/qm_") + name + "_fuzz_" + std::to_string(::getpid()) + ext;
  SDL_SetLogOutputFunction(
      [](void*, int, SDL_LogPriority, const char* message) {
        FuzzFile& f = fuzz_file();
        ++f.lines;
        if (std::string(message).rfind(f.prefix, 0) != 0) f.named = false;
      },
      nullptr);
}

// False when the bytes couldn't be written whole (nothing to fuzz then).
inline bool fuzz_file_write(const uint8_t* data, size_t size) {
  std::FILE* f = std::fopen(fuzz_file().path.c_str(), "wb");
  if (!f) return false;
  const bool written = std::fwrite(data, 1, size, f) == size;
  return std::fclose(f) == 0 && written;
}

// Starts counting lines afresh, each to begin with prefix.
inline void fuzz_file_expect(const std::string& prefix) {
  FuzzFile& f = fuzz_file();
  f.prefix = prefix;
  f.lines = 0;
  f.named = true;
}

}  // namespace qm
