// MoveInput: one 10 ms tick's command, the only thing movement reads of input.
//
// The client builds one per tick from its buttons; bots fill theirs directly,
// a remote player's arrives from the network and a demo stores one per tick.
//
//   MoveInput in = build_move_input(app_buttons, view, tick);
//   if (!input_allowed) { in.buttons = 0; move_input_clear_moves(in); }
#pragma once

#include <array>
#include <cstdint>

#include "core/angles.h"
#include "core/kbutton.h"

namespace qm {

// Bits of MoveInput::buttons: 1 << ButtonAction. Bits 10..15 are never set
// here and pass through movement untouched.
constexpr uint16_t IN_FORWARD = 1u << BUTTON_FORWARD;
constexpr uint16_t IN_BACK = 1u << BUTTON_BACK;
constexpr uint16_t IN_MOVELEFT = 1u << BUTTON_MOVELEFT;
constexpr uint16_t IN_MOVERIGHT = 1u << BUTTON_MOVERIGHT;
constexpr uint16_t IN_JUMP = 1u << BUTTON_JUMP;
constexpr uint16_t IN_DUCK = 1u << BUTTON_DUCK;
constexpr uint16_t IN_WALK = 1u << BUTTON_WALK;
constexpr uint16_t IN_USE = 1u << BUTTON_USE;
constexpr uint16_t IN_ATTACK = 1u << BUTTON_ATTACK;
constexpr uint16_t IN_ATTACK2 = 1u << BUTTON_ATTACK2;

// Largest analog move in units per second, either sign.
constexpr int ANALOG_MOVE_MAX = 1023;

struct MoveInput {
  uint32_t tick = 0;
  uint16_t buttons = 0;
  // Quarters (0..4) of the tick that forward, back, moveleft and moveright
  // were held, in that order.
  std::array<uint8_t, 4> key_quarters{};
  uint16_t pitch = 0;  // quantize_angle
  uint16_t yaw = 0;
  int16_t analog_forward = 0;  // from mouse strafing, -1023..1023
  int16_t analog_side = 0;     // positive is rightward
};

// The command for `tick`; consumes the mouse strafe amounts and clears every
// button's edge flags for the next tick.
MoveInput build_move_input(InputButtons& buttons, ViewAngles view, uint32_t tick);

// Zeroes key_quarters and the analog moves; tick, buttons and angles stay.
void move_input_clear_moves(MoveInput& input);

// Keeps only the tick and the view angles.
MoveInput move_input_frozen(const MoveInput& input);

}  // namespace qm
