// The few process calls the game and the updater program share: the own id,
// starting a program in a process group of its own (so it outlives the
// game's), waiting for a process to be gone, and starting the game again.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qm {

uint64_t process_id();
// Starts program with the arguments and the current environment, in a new
// process group whose id is the child's. The child has the standard three
// descriptors and those kept (handed without their close-on-exec flag), no
// other. Waits for nothing.
bool process_spawn(const std::string& program, const std::vector<std::string>& arguments, std::string* err,
                   const std::vector<int>& kept = {});
// True once no process has the id, or the one that has it has ended and
// waits only to be reaped; probes every 100 ms until timeout_ms has passed.
// A timeout of 0 returns false without probing.
bool process_wait_gone(uint64_t pid, int32_t timeout_ms);
// Starts the game executable again, on its own, with options: those of the
// player's command line that the game started again keeps ("--windowed").
bool process_relaunch(const std::string& app_path, const std::vector<std::string>& options, std::string* err);
// Whether a process has the id and hasn't ended (one that only waits to
// be reaped has): one probe, no wait.
bool process_alive(uint64_t pid);
// The program file that the process with the id runs, as its path; empty
// where the system doesn't say (another user's process, none).
std::string process_image_path_of(uint64_t pid);
// The path this process's program was started from, even once another file
// took that path; empty where the system doesn't say.
std::string process_image_path();
// This process becomes program, with the same arguments (argv as main got
// it) and environment. Returns only on failure, with err.
bool process_become(const std::string& program, char** argv, std::string* err);

}  // namespace qm
