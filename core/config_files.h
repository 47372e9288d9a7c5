// Whole-file reading and writing, the config loader behind exec, and the
// writer of config.cfg.
//
//   cs.exec_loader = [](std::string_view name, std::string* text) { return read_config_file(name, text); };
//   command_execute(cs, "exec client/default.cfg; exec config.cfg; exec autoexec.cfg");
//   ...
//   write_user_config(cs, binds);   // at shutdown and after the game changes saved settings
//
// Config names are looked up in the user folder first, so a player's own file
// hides the program's, then under the resource folder's "config/". Names
// holding ".." are refused: nothing outside the two folders can be named.
// "autoexec.cfg" belongs to the player and is never written.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/binds.h"

namespace qm {

struct CommandSystem;

// Loads the whole regular file (through a link) into *text; false and *text
// untouched when it cannot, or when anything else stands at path (a fifo, a
// folder), which is never waited on.
bool read_text_file(const std::string& path, std::string* text);

// Temporary names a write tries before it gives up: each taken one is a
// file left by a run that ended mid-write with this process's id, or a name
// someone else put there.
constexpr uint32_t TEXT_FILE_TEMP_ATTEMPTS = 64;
// The clean-up knows an attempt's number by its two digits at most.
static_assert(TEXT_FILE_TEMP_ATTEMPTS <= 100);

// The name a write of path takes for its temporary at the attempt (tried
// from 0 on), beside path: path + ".<process id>-<thread, up to 6 hex
// digits>-<attempt>.tmp". Two copies of the game quitting together (two
// clients of a LAN game on one machine) each make their own whole file and
// rename it over path, so path is always one writer's whole text and
// neither write fails; the thread tells two writers of one process apart.
std::string text_file_temp_name(const std::string& path, uint32_t attempt);

// Whether name, in the folder of the file named base, is one
// text_file_temp_name gives a writer of base: the process id, the thread's
// hex digits and the attempt, each as it is printed there. Nothing else
// beside the file is a writer's.
bool text_file_temp_name_of(std::string_view base, std::string_view name);

// Replaces the file with text through a temporary file of this writer's own
// in the same folder, synced and renamed over it: a crash or a full disk
// mid-write leaves the old file whole, and of writers at the same time (two
// copies of the game quitting together) each succeeds and the file is one
// whole text. The temporary is held (leftover_create_held) until it has its
// name. The file keeps its mode. A link at path is followed: the file it
// leads to is replaced, beside it, and the link stays; a link that leads to
// nothing, round in a loop, or to anything but a regular file is refused.
// False and one line in *err (when given) on failure, with the temporary
// file removed and the old file as it was.
bool write_text_file(const std::string& path, std::string_view text, std::string* err);

// Removes what writes of path that never finished left beside it: each
// temporary of write_text_file whose writer is gone, killed mid-write. A
// running writer's temporary stays, and so does whatever else stands beside
// the file, a link, a folder or a fifo of such a name among them. Where path
// is a link to a regular file, the same goes beside that file, where the
// writes of path make their temporaries. How many were removed.
uint32_t text_file_leftovers_remove(const std::string& path);

// The exec loader: user_dir() + name, else resource_dir() + "config/" + name.
bool read_config_file(std::string_view name, std::string* text);

// The same lookup in the given folders (each ending in a separator).
bool read_config_file_in(const std::string& user_folder, const std::string& resource_folder, std::string_view name,
                         std::string* text);

// The language the player's config.cfg saves (cl_language), read as a start
// of the game reads the file (the same commands, in a command system of its
// own, through read_config_file_in from these folders): "en" where the file
// is missing or can't be read, or sets no language of the game. For what a
// start says before it has read its configuration.
std::string user_config_language(const std::string& user_folder, const std::string& resource_folder);

// The text of config.cfg: a comment line, "unbindall", the bind lines and a
// line per CVAR_SAVE cvar in registration order. Binds and values that cannot
// stand between double quotes are left out rather than written in a form that
// breaks the file; *left_out (when given) names them, comma-separated.
std::string user_config_text(const CommandSystem& cs, const Binds& binds, std::string* left_out = nullptr);

// Writes user_config_text to folder + "config.cfg", logging any left-out
// entries. On failure the old file stays and *err holds the line to log.
bool user_config_write_to(const std::string& folder, const CommandSystem& cs, const Binds& binds, std::string* err);

// Writes config.cfg into user_dir(); failures and left-out entries go to the
// platform log.
void write_user_config(const CommandSystem& cs, const Binds& binds);

}  // namespace qm
