#include "core/kbutton.h"

namespace qm {

void kbutton_down(KButton& button, int key) {
  // -1 marks a free slot, so it can never hold the action.
  if (key == -1) return;
  if (key == button.keys[0] || key == button.keys[1]) return;  // key repeat
  if (button.keys[0] == -1) {
    button.keys[0] = key;
  } else if (button.keys[1] == -1) {
    button.keys[1] = key;
  } else {
    return;  // two other keys already hold it
  }
  if (button.down == 0) {
    button.down = 1;
    button.went_down = 1;
  }
}

void kbutton_up(KButton& button, int key) {
  if (key == -1) return;
  if (key == button.keys[0]) {
    button.keys[0] = -1;
    if (button.keys[1] != -1) return;
  } else if (key == button.keys[1]) {
    button.keys[1] = -1;
    if (button.keys[0] != -1) return;
  } else {
    return;
  }
  if (button.down != 0) {
    button.down = 0;
    button.went_up = 1;
  }
}

int kbutton_fraction_quarters(const KButton& button) {
  if (button.went_down != 0) {
    if (button.went_up != 0) return button.down != 0 ? 3 : 1;
    return button.down != 0 ? 2 : 0;
  }
  if (button.went_up != 0) return 0;
  return button.down != 0 ? 4 : 0;
}

}  // namespace qm
