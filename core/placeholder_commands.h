// Console commands kept for features the game does not have yet, so that
// binds and config files naming them are accepted: screenshot, savepos and
// loadpos say they are not available yet; the +/- pairs of spray,
// voicerecord and emotewheel do nothing.
#pragma once

namespace qm {

struct CommandSystem;

void register_placeholder_commands(CommandSystem& cs);

}  // namespace qm
