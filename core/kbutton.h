// Input buttons: the ten actions that movement keys press and release.
//
// A key's bind runs "+forward <key>" on press and "-forward <key>" on release;
// those commands call kbutton_down / kbutton_up. Once per tick the session
// turns the buttons into a MoveInput (sim/move_input.h), which also clears the
// went-down / went-up edges.
#pragma once

#include <array>
#include <cstdint>

namespace qm {

// Button indices in InputButtons::buttons; the MoveInput bit of a button is
// 1 << its index.
enum ButtonAction : int {
  BUTTON_FORWARD = 0,
  BUTTON_BACK = 1,
  BUTTON_MOVELEFT = 2,
  BUTTON_MOVERIGHT = 3,
  BUTTON_JUMP = 4,
  BUTTON_DUCK = 5,
  BUTTON_WALK = 6,
  BUTTON_USE = 7,
  BUTTON_ATTACK = 8,
  BUTTON_ATTACK2 = 9,
};

constexpr int BUTTON_COUNT = 10;

// One action, held by at most two keys at once; a third key is ignored.
struct KButton {
  std::array<int32_t, 2> keys = {-1, -1};  // -1: free slot
  uint8_t down = 0;                         // some key holds it now
  uint8_t went_down = 0;                    // pressed since the last command
  uint8_t went_up = 0;                      // released since the last command
};

struct InputButtons {
  std::array<KButton, BUTTON_COUNT> buttons{};
  // Mouse movement gathered in strafe mode since the last command, in units
  // per second; build_move_input consumes both.
  float mouse_side = 0.0f;
  float mouse_forward = 0.0f;
};

// A key starts holding the action. A repeated press of a holding key, a press
// while two other keys hold it, and the key code -1 change nothing.
void kbutton_down(KButton& button, int key);

// A key stops holding the action; the action goes up when no key is left.
// A key that does not hold it changes nothing.
void kbutton_up(KButton& button, int key);

// How many quarters (0..4) of the tick the action was held, from its flags.
int kbutton_fraction_quarters(const KButton& button);

}  // namespace qm
