#include "server/nav_move.h"

#include <cmath>

#include "core/angles.h"

namespace qm {

namespace {

constexpr uint8_t QUARTERS_HELD = 4;
constexpr float ANALOG_FULL = 1000.0f;  // one unit of direction

int16_t analog(float amount) { return static_cast<int16_t>(std::round(ANALOG_FULL * amount)); }

}  // namespace

void nav_mouse_move(MoveInput& input, float view_yaw, float move_yaw) {
  // The view the movement will see is the quantised one, so the split into
  // forward and side is measured against that.
  Vec3 f;
  Vec3 r;
  angle_vectors(ViewAngles{0.0f, dequantize_angle(quantize_angle(view_yaw))}, &f, &r, nullptr);
  Vec3 d;
  angle_vectors(ViewAngles{0.0f, move_yaw}, &d, nullptr, nullptr);
  input.buttons = static_cast<uint16_t>(input.buttons & ~IN_FORWARD);
  input.key_quarters[0] = 0;
  input.analog_forward = analog(d.x * f.x + d.y * f.y);
  input.analog_side = analog(d.x * r.x + d.y * r.y);
}

MoveInput nav_exit_steer(const NavGrid& grid, const MoveState& state, uint32_t node, uint32_t tick) {
  MoveInput input;
  input.tick = tick;
  if (node >= grid.nodes.size()) return input;
  const Vec3 to = grid.nodes[node].pos;
  const double yaw = det_atan2_deg(static_cast<double>(to.y - state.origin.y),
                                   static_cast<double>(to.x - state.origin.x));
  input.buttons = IN_FORWARD;
  input.key_quarters[0] = QUARTERS_HELD;
  input.pitch = quantize_angle(0.0f);
  input.yaw = quantize_angle(static_cast<float>(yaw));
  return input;
}

}  // namespace qm
