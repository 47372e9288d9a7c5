// The two folders every file lives in, and the platform log.
//
//   std::string maps = resource_dir() + "maps/";      // read-only program data
//   std::string cfg = user_dir() + "config.cfg";      // the player's own files
//   platform_log("QM-BOOT-03 couldn't write ...");
//   if (!platform_open_url("file://" + folder, &err)) ...   // a file browser
//
// Both folders end in the path separator and are worked out on the first call
// (from any thread) and kept for the run. For tests and the headless tools the
// environment can name them: QM_RESOURCE_DIR and QM_USER_DIR.
#pragma once

#include <string>
#include <string_view>

namespace qm {

// The version the player sees, the log starts with and the online service is
// told in the user agent. A macro so that fixed texts can be joined to it at
// compile time.
#define QM_GAME_VERSION "0.1.0 (Milestone 1)"

// The program's data: the executable's folder, or "./" when the platform
// cannot tell.
const std::string& resource_dir();

// The per-user, writable folder for the organisation "Morvandel" and the
// application "Quellmar", created when missing; "./" when there is none.
const std::string& user_dir();

// One line to the platform log (which the application sends to its log file).
void platform_log(std::string_view line);

// Hands an address ("file://...", "https://...") to the system's program for
// it and returns without waiting for that program. False, with the reason as
// a person reads it in *err, when it can't be handed over (no such program
// here, say); a program that starts and then fails is not heard of.
bool platform_open_url(const std::string& url, std::string* err);

// The processors this thread may run on, at least 1: where the system sets
// which ones (taskset, a container's CPU set) only those, as more threads
// than that only take turns on them; elsewhere the machine's logical cores.
int platform_cpu_count();

}  // namespace qm
