// The application object: what lives for the whole run of the game.
#pragma once

#include "core/binds.h"
#include "core/command.h"
#include "core/config_files.h"
#include "core/input_buttons.h"
#include "core/kbutton.h"

namespace qm {

struct App {
  CommandSystem commands;
  Binds binds;
  InputButtons buttons;
  MouseLookSettings mouse_look;  // refilled from the mouse cvars every frame
};

// config.cfg holds the saved cvars and the binds, nothing else of the App.
inline void write_user_config(const App& app) { write_user_config(app.commands, app.binds); }

}  // namespace qm
