// The console commands that belong to the command system itself: exec, echo,
// toggle, cvarlist, find and help. command_system_init registers them.
#pragma once

namespace qm {

struct CommandSystem;

// Files run inside each other by exec stop at this depth.
constexpr int EXEC_MAX_DEPTH = 8;

void builtin_commands_register(CommandSystem& cs);

}  // namespace qm
