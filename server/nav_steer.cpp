#include "server/nav_steer.h"

#include <algorithm>
#include <cmath>

namespace qm {
namespace {

// Look-ahead along a walk line, in units past the player's projection.
constexpr float LINE_LEAD = 12.0f;

float state_feet(const MoveState& state) {
  const float half = state.hull == HULL_DUCK ? HULL_HALF[HULL_DUCK].z : HULL_HALF[HULL_STAND].z;
  return state.origin.z - half;
}

float xy_length(float dx, float dy) { return std::sqrt(dx * dx + dy * dy); }

float yaw_toward(float dx, float dy) { return static_cast<float>(det_atan2_deg(dy, dx)); }

bool valid_node(const NavGrid& grid, uint32_t node) { return node < grid.nodes.size(); }

const NavLadder* link_ladder(const NavGrid& grid, const NavLink& link) {
  return link.ladder < grid.ladders.size() ? &grid.ladders[link.ladder] : nullptr;
}

// Drops between nodes that lie apart are steered by direction, not by keys.
bool steered_drop(const MoveState& state, const NavLink& link, Vec3 a, Vec3 b) {
  return link.kind == NAV_LINK_DROP && state.move_type == MOVE_TYPE_WALK && state.water_level <= 1 &&
         xy_length(b.x - a.x, b.y - a.y) > 1.0f;
}

// The point LINE_LEAD units ahead of the player's projection onto the line
// from a to b, clamped to the segment; false when the line is too short to
// have a direction.
bool line_aim(Vec3 a, Vec3 b, Vec3 origin, Vec3* aim) {
  const float sx = b.x - a.x;
  const float sy = b.y - a.y;
  const float len2 = sx * sx + sy * sy;
  const float len = std::sqrt(len2);
  if (!(len > 1.0f)) return false;
  const float along = sx * (origin.x - a.x) + sy * (origin.y - a.y);
  const float t = std::clamp(LINE_LEAD / len + along / len2, 0.0f, 1.0f);
  *aim = Vec3{a.x + sx * t, a.y + sy * t, 0.0f};
  return true;
}

ViewAngles ladder_view(const MoveState& state, const NavNode& from, const NavNode& to,
                       const NavLadder& ladder, ViewAngles view) {
  const float feet = state_feet(state);
  const float to_feet = nav_node_feet(to);
  const bool on_ladder = state.move_type == MOVE_TYPE_LADDER;
  if (to_feet > nav_node_feet(from)) {
    if (feet >= to_feet - 4.0f) return view;
    if (on_ladder) return ViewAngles{-70.0f, ladder.yaw};
    // Line up in front of the ladder first: from the side, back off to the
    // stand point's line, then walk in facing the ladder.
    Vec3 f;
    Vec3 r;
    angle_vectors(ViewAngles{0.0f, ladder.yaw}, &f, &r, nullptr);
    const float dx = state.origin.x - ladder.stand_x;
    const float dy = state.origin.y - ladder.stand_y;
    const float side = dx * r.x + dy * r.y;
    if (std::fabs(side) <= 4.0f) return ViewAngles{0.0f, ladder.yaw};
    const float along = dx * f.x + dy * f.y;
    float ax = 0.0f;
    float ay = 0.0f;
    if (along <= 0.0f) {
      const float back = std::max(-along, 4.0f);
      ax = ladder.stand_x - f.x * back;
      ay = ladder.stand_y - f.y * back;
    } else {
      ax = (ladder.stand_x - 4.0f * f.x) + side * r.x;
      ay = (ladder.stand_y - 4.0f * f.y) + side * r.y;
    }
    return ViewAngles{0.0f, yaw_toward(ax - state.origin.x, ay - state.origin.y)};
  }
  if (feet <= to_feet + 8.0f) return view;
  if (on_ladder) return ViewAngles{70.0f, ladder.yaw};
  return ViewAngles{0.0f, yaw_toward(ladder.centre.x - state.origin.x, ladder.centre.y - state.origin.y)};
}

}  // namespace

ViewAngles nav_steer_view(const NavGrid& grid, const MoveState& state, uint32_t from, uint32_t to,
                          const NavLink& link) {
  if (!valid_node(grid, from) || !valid_node(grid, to)) return ViewAngles{};
  const NavNode& a = grid.nodes[from];
  const NavNode& b = grid.nodes[to];
  const Vec3 o = state.origin;
  ViewAngles view{0.0f, yaw_toward(b.pos.x - o.x, b.pos.y - o.y)};

  switch (link.kind) {
    case NAV_LINK_DROP:
    case NAV_LINK_WALK: {
      if (steered_drop(state, link, a.pos, b.pos)) {
        return ViewAngles{0.0f, yaw_toward(b.pos.x - a.pos.x, b.pos.y - a.pos.y)};
      }
      Vec3 aim;
      if (line_aim(a.pos, b.pos, o, &aim) && xy_length(aim.x - o.x, aim.y - o.y) > 1.0f) {
        view.yaw = yaw_toward(aim.x - o.x, aim.y - o.y);
      }
      return view;
    }
    case NAV_LINK_LADDER: {
      const NavLadder* ladder = link_ladder(grid, link);
      if (ladder == nullptr) return view;
      return ladder_view(state, a, b, *ladder, view);
    }
    case NAV_LINK_SWIM: {
      const float across = std::max(xy_length(b.pos.x - o.x, b.pos.y - o.y), 1.0f);
      const float pitch = -static_cast<float>(det_atan2_deg(b.pos.z - o.z, across));
      view.pitch = std::clamp(pitch, -60.0f, 60.0f);
      return view;
    }
    default:
      return view;
  }
}

MoveInput nav_steer(const NavGrid& grid, const MoveState& state, uint32_t from, uint32_t to,
                    const NavLink& link, int tick, bool careful) {
  MoveInput in;
  if (!valid_node(grid, from) || !valid_node(grid, to)) return in;
  const NavNode& a = grid.nodes[from];
  const NavNode& b = grid.nodes[to];
  const Vec3 o = state.origin;
  const ViewAngles view = nav_steer_view(grid, state, from, to, link);
  in.pitch = quantize_angle(view.pitch);
  in.yaw = quantize_angle(view.yaw);
  in.key_quarters[0] = 4;
  in.buttons = IN_FORWARD;
  const bool on_ground = state.ground_entity != -1;

  if (steered_drop(state, link, a.pos, b.pos)) {
    // Keys would carry the player along the view; the drop wants the line,
    // so the move goes in as analog amounts toward the aim point.
    in.buttons = link.crouch != 0 ? IN_DUCK : 0;
    in.key_quarters[0] = 0;
    Vec3 aim;
    line_aim(a.pos, b.pos, o, &aim);
    Vec3 target = aim;
    if (!(xy_length(aim.x - o.x, aim.y - o.y) > 1.0f)) target = b.pos;
    Vec3 d;
    angle_vectors(ViewAngles{0.0f, yaw_toward(target.x - o.x, target.y - o.y)}, &d, nullptr, nullptr);
    Vec3 f;
    Vec3 r;
    angle_vectors(ViewAngles{0.0f, dequantize_angle(in.yaw)}, &f, &r, nullptr);
    in.analog_forward = static_cast<int16_t>(std::round(1000.0f * (d.x * f.x + d.y * f.y)));
    in.analog_side = static_cast<int16_t>(std::round(1000.0f * (d.x * r.x + d.y * r.y)));
    return in;
  }

  switch (link.kind) {
    case NAV_LINK_SWIM:
      // Climbing out onto a bank needs the jump key at the water's edge.
      if ((b.flags & NAV_SWIM) == 0 && nav_node_feet(b) > state_feet(state) &&
          xy_length(b.pos.x - o.x, b.pos.y - o.y) < 48.0f) {
        in.buttons = IN_FORWARD | IN_JUMP;
        return in;
      }
      break;
    case NAV_LINK_LADDER: {
      const NavLadder* ladder = link_ladder(grid, link);
      if (state.move_type == MOVE_TYPE_LADDER) {
        if (ladder != nullptr) {
          // Strafe back in front of the stand point when the climb drifts.
          Vec3 r;
          angle_vectors(ViewAngles{0.0f, ladder->yaw}, nullptr, &r, nullptr);
          const float side = (ladder->stand_x - o.x) * r.x + (ladder->stand_y - o.y) * r.y;
          if (std::fabs(side) > 3.0f) {
            if (side > 0.0f) {
              in.buttons = IN_FORWARD | IN_MOVERIGHT;
              in.key_quarters[3] = 4;
            } else {
              in.buttons = IN_FORWARD | IN_MOVELEFT;
              in.key_quarters[2] = 4;
            }
          }
        }
        return in;
      }
      // Walking slowly onto the ladder keeps the grab from overshooting it.
      if (nav_node_feet(b) > nav_node_feet(a)) in.buttons = IN_FORWARD | IN_WALK;
      return in;
    }
    case NAV_LINK_JUMP: {
      // Jump every other tick so a held key never blocks the next jump.
      const bool jump_tick = tick % 2 == 0 && tick <= 29 && on_ground;
      if (link.crouch != 0 && tick >= 6) {
        in.buttons = jump_tick ? (IN_FORWARD | IN_JUMP | IN_DUCK) : (IN_FORWARD | IN_DUCK);
      } else if (jump_tick) {
        in.buttons = IN_FORWARD | IN_JUMP;
      }
      return in;
    }
    default:
      break;
  }
  if (link.crouch != 0) in.buttons = IN_FORWARD | IN_DUCK;
  if (careful && link.kind == NAV_LINK_WALK) {
    in.buttons = link.crouch != 0 ? (IN_FORWARD | IN_DUCK | IN_WALK) : (IN_FORWARD | IN_WALK);
  }
  return in;
}

bool nav_reached(const NavGrid& grid, const MoveState& state, uint32_t node) {
  if (!valid_node(grid, node)) return false;
  const NavNode& n = grid.nodes[node];
  const float across = xy_length(n.pos.x - state.origin.x, n.pos.y - state.origin.y);
  if ((n.flags & NAV_SWIM) != 0) return across < 20.0f && std::fabs(state.origin.z - n.pos.z) < 20.0f;
  return across < 10.0f && std::fabs(state_feet(state) - nav_node_feet(n)) < 10.0f &&
         (state.ground_entity != -1 || state.water_level != 0);
}

}  // namespace qm
