// The headless console: runs console text without a window. Each argument is
// one console line, run first; then every line of the input. New console log
// lines go to the output as they appear.
//
// "--map PATH" runs a local server on that map file for the whole run: it
// starts before the first console line, so the server's cvars and commands
// are there for every line, and stops after the last one. Only "tick" moves
// it on: "tick [n]" runs n server ticks (1 by default) with the buttons held
// by "+forward", "+jump" and the like and the view set by "look <yaw>
// [pitch]", so a script can walk the player about:
//
//   qm_console --map field.map "+forward" "tick 100" "-forward" "pos"
//
// Bots find their way on a navigation grid that the first bot added starts
// building on a thread of its own; ticks run before it is done would have
// the bots stand still, so "tick" first waits for a build under way, with a
// line saying so.
//
// exec reads config files as the game does: the user folder first, then the
// resource folder's "config/" (the executable's folder, where the build links
// data/). QM_USER_DIR and QM_RESOURCE_DIR name other folders.
//
//   int main(int argc, char** argv) { return headless_console_run(argc, argv, std::cin, stdout, stderr); }
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <istream>

namespace qm {

// Runs the program's arguments and then every line of `in`; writes what the
// console answers to `out` and the program's own failures (a map that does not
// read or start, a bad option) to `err`. Returns the exit status: 0, or 1
// after such a failure. "--help" prints how to use the program and runs
// nothing. A test passes `nav_hold` to hold the bots' navigation build while
// it reads nonzero (LocalServer::nav_hold); the program passes none.
int headless_console_run(int argc, const char* const* argv, std::istream& in, std::FILE* out, std::FILE* err,
                         const std::atomic<uint8_t>* nav_hold = nullptr);

}  // namespace qm
