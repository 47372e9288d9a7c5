// The +/- button commands that movement binds run, the release of every
// button, and turning the view with the mouse.
//
//   buttons_register_commands(cs, app.buttons);   // +forward/-forward ... +attack2/-attack2
//   // a key bound to +jump runs "+jump 44" on press and "-jump 44" on release
//   mouse_look(angles, app.buttons, settings, strafe_held, dx, dy);
//
// A "+" typed at the console holds its button with the key code -2 until a
// "-" without a key code releases it. Main thread only.
#pragma once

#include <array>

#include "core/angles.h"
#include "core/kbutton.h"

namespace qm {

struct CommandSystem;

// The key code of a button pressed from the console rather than by a key.
constexpr int KEY_CONSOLE = -2;

// Command names of the buttons, in InputButtons::buttons order.
inline constexpr std::array<const char*, BUTTON_COUNT> ACTION_NAMES = {
    "forward", "back", "moveleft", "moveright", "jump", "duck", "walk", "use", "attack", "attack2",
};

// Filled from the mouse cvars before each mouse_look.
struct MouseLookSettings {
  float sensitivity = 0.0f;
  float yaw_scale = 0.0f;      // degrees per count
  float pitch_scale = 0.0f;    // degrees per count
  float side_scale = 0.0f;     // strafe units per count
  float forward_scale = 0.0f;  // strafe units per count
  bool invert = false;
  float pitch_up = 0.0f;    // how far up the view may look, degrees
  float pitch_down = 0.0f;  // how far down, degrees
};

// Registers "+name" ("hold action") and "-name" ("release action") for every
// action; buttons must outlive the registration.
void buttons_register_commands(CommandSystem& cs, InputButtons& buttons);

// Lets go of every button and forgets gathered mouse strafing; for when keys
// may come up unseen (focus lost, map opened or left).
void buttons_release_all(InputButtons& buttons);

// Mouse motion of dx, dy counts. In strafe mode it gathers sideways and
// forward movement and leaves the view alone; otherwise it turns the view,
// yaw kept in [-180, 180) and pitch within [-pitch_up, pitch_down].
void mouse_look(ViewAngles& angles, InputButtons& buttons, const MouseLookSettings& settings, bool strafe, float dx,
                float dy);

}  // namespace qm
