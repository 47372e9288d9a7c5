#include "core/input_buttons.h"

#include <cmath>
#include <string>

#include "core/command.h"
#include "core/console_args.h"

namespace qm {

namespace {

void force_release(KButton& button) {
  button.keys = {-1, -1};
  if (button.down != 0) {
    button.down = 0;
    button.went_up = 1;
  }
}

void press_command(KButton& button, const TokenList& args) {
  kbutton_down(button, args.size() > 1 ? console_arg_int(args[1]) : KEY_CONSOLE);
}

void release_command(KButton& button, const TokenList& args) {
  if (args.size() > 1) {
    kbutton_up(button, console_arg_int(args[1]));
  } else {
    force_release(button);
  }
}

}  // namespace

void buttons_register_commands(CommandSystem& cs, InputButtons& buttons) {
  for (int i = 0; i < BUTTON_COUNT; ++i) {
    KButton* button = &buttons.buttons[i];
    const std::string name = ACTION_NAMES[i];
    command_register(
        cs, "+" + name, [button](CommandSystem&, const TokenList& args) { press_command(*button, args); },
        "hold action", false);
    command_register(
        cs, "-" + name, [button](CommandSystem&, const TokenList& args) { release_command(*button, args); },
        "release action", false);
  }
}

void buttons_release_all(InputButtons& buttons) {
  for (KButton& button : buttons.buttons) force_release(button);
  buttons.mouse_side = 0.0f;
  buttons.mouse_forward = 0.0f;
}

void mouse_look(ViewAngles& angles, InputButtons& buttons, const MouseLookSettings& settings, bool strafe, float dx,
                float dy) {
  // A motion or setting that is not finite (an infinite sensitivity times a
  // zero count) would leave NaN in the view or the move for good; it is
  // dropped instead.
  if (strafe) {
    const float side = (settings.side_scale * dx) * settings.sensitivity;
    const float forward = (settings.forward_scale * dy) * settings.sensitivity;
    if (std::isfinite(side)) buttons.mouse_side += side;
    // Pushing the mouse away from the player (dy < 0) moves forward.
    if (std::isfinite(forward)) buttons.mouse_forward -= forward;
    return;
  }
  const float turn = (settings.yaw_scale * dx) * settings.sensitivity;
  if (std::isfinite(turn)) angles.yaw = wrap_angle_180(angles.yaw - turn);
  const float d = (settings.pitch_scale * dy) * settings.sensitivity;
  float pitch = angles.pitch;
  // Pulling the mouse towards the player looks down (positive pitch).
  if (std::isfinite(d)) pitch = settings.invert ? pitch - d : pitch + d;
  if (pitch < -settings.pitch_up) pitch = -settings.pitch_up;
  if (pitch > settings.pitch_down) pitch = settings.pitch_down;
  angles.pitch = pitch;
}

}  // namespace qm
