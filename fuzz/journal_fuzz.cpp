// An updater journal as a killed updater program might leave it, any bytes,
// named for the root's install or not:
// the rollback, whether it puts the old files back, keeps the new ones or
// keeps a release unpacked over them, and the owner check of what it leaves,
// never crash and never touch
// anything outside its root and backup folders. A file beside them stands
// guard.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "online/apply_update.h"

namespace {

namespace fs = std::filesystem;

void put(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const fs::path base = fs::temp_directory_path() / ("qm_journal_fuzz_" + std::to_string(::getpid()));
  const fs::path root = base / "root";
  const fs::path backup = base / "backup";
  std::error_code ec;
  fs::remove_all(base, ec);
  put(base / "guard.txt", "guard");
  put(base / "outside/g.txt", "outside");
  put(root / "a.txt", "a");
  put(root / "dir/b.txt", "b");
  // A release file for the journal's old and new ones to be told from.
  put(root / "release.json", "installed");
  put(backup / "a.txt", "old a");
  put(backup / "c.txt", "old c");
  // The first byte's low bit names this root as the journal's install, so
  // that the rest is read as one that it may end; else it is read as any
  // journal found in the shared backup.
  std::string journal;
  if (size > 0 && (data[0] & 1) != 0) journal = qm::journal_owner_text(root.string());
  if (size > 0) journal.append(reinterpret_cast<const char*>(data) + 1, size - 1);
  put(backup / "journal.txt", journal);
  (void)qm::journal_rollback(root.string(), backup.string());
  // What an unreadable journal leaves beside its backup is read again by
  // every install's clean-up.
  (void)qm::backup_of_another_install(root.string(), backup.string());
  std::string guard;
  std::ifstream(base / "guard.txt", std::ios::binary) >> guard;
  std::string outside;
  std::ifstream(base / "outside/g.txt", std::ios::binary) >> outside;
  if (guard != "guard" || outside != "outside") std::abort();
  for (const fs::directory_entry& e : fs::directory_iterator(base)) {
    const std::string name = e.path().filename().string();
    if (name != "guard.txt" && name != "outside" && name != "root" && name != "backup") std::abort();
  }
  return 0;
}
