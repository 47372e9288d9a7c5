#include "sim/move_input.h"

#include <cmath>

namespace qm {

namespace {

constexpr int MOVE_KEYS[4] = {BUTTON_FORWARD, BUTTON_BACK, BUTTON_MOVELEFT, BUTTON_MOVERIGHT};

// Nearest integer with halves away from zero, already known to lie within
// +-1023 (plus rounding noise) or to be non-finite, which moves nothing.
int16_t analog_round(float v) {
  if (!std::isfinite(v)) return 0;
  long r = std::lround(v);
  if (r > ANALOG_MOVE_MAX) r = ANALOG_MOVE_MAX;
  if (r < -ANALOG_MOVE_MAX) r = -ANALOG_MOVE_MAX;
  return static_cast<int16_t>(r);
}

}  // namespace

MoveInput build_move_input(InputButtons& buttons, ViewAngles view, uint32_t tick) {
  MoveInput in;
  in.tick = tick;
  in.pitch = quantize_angle(view.pitch);
  in.yaw = quantize_angle(view.yaw);

  for (int i = 0; i < 4; ++i) {
    in.key_quarters[i] = static_cast<uint8_t>(kbutton_fraction_quarters(buttons.buttons[MOVE_KEYS[i]]));
  }

  // A huge mouse swipe keeps its direction: both amounts shrink together.
  float forward = buttons.mouse_forward;
  float side = buttons.mouse_side;
  if (!std::isfinite(forward) || !std::isfinite(side)) {
    forward = 0.0f;
    side = 0.0f;
  }
  const float largest = std::fmax(std::fabs(forward), std::fabs(side));
  if (largest > static_cast<float>(ANALOG_MOVE_MAX)) {
    const float scale = static_cast<float>(ANALOG_MOVE_MAX) / largest;
    forward = forward * scale;
    side = side * scale;
  }
  in.analog_forward = analog_round(forward);
  in.analog_side = analog_round(side);
  buttons.mouse_forward = 0.0f;
  buttons.mouse_side = 0.0f;

  // Movement keys count only while held (their quarters carry the taps);
  // action keys also count a press released before this command, so a tap
  // between two ticks still jumps once.
  uint16_t bits = 0;
  for (int i = 0; i < BUTTON_COUNT; ++i) {
    const KButton& b = buttons.buttons[i];
    const bool held = i <= BUTTON_MOVERIGHT ? b.down != 0 : (b.down != 0 || b.went_down != 0);
    if (held) bits = static_cast<uint16_t>(bits | (1u << i));
  }
  in.buttons = bits;

  for (KButton& b : buttons.buttons) {
    b.went_down = 0;
    b.went_up = 0;
  }
  return in;
}

void move_input_clear_moves(MoveInput& input) {
  input.key_quarters = {};
  input.analog_forward = 0;
  input.analog_side = 0;
}

MoveInput move_input_frozen(const MoveInput& input) {
  MoveInput out;
  out.tick = input.tick;
  out.pitch = input.pitch;
  out.yaw = input.yaw;
  return out;
}

}  // namespace qm
