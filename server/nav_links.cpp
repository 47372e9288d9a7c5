#include "server/nav_links.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "core/angles.h"
#include "core/vec3.h"
#include "server/nav_steer.h"
#include "sim/move_state.h"
#include "sim/pmove.h"

namespace qm {

namespace {

// A local world of more brushes than this gets a brush grid.
constexpr size_t NAV_LOCAL_GRID_BRUSHES = 128;

// Extra height a link may climb beyond the jump height; a swimmer pushing off
// the bottom reaches this much higher again.
constexpr float RISE_OVER_JUMP = 18.0f;
constexpr float RISE_SWIM_BONUS = 24.0f;
// Fractions of the way at which a walk looks for floor under it.
constexpr std::array<float, 5> GROUND_PROBES = {1.0f / 6.0f, 1.0f / 3.0f, 0.5f, 2.0f / 3.0f, 5.0f / 6.0f};
constexpr float OFFSET_START = NAV_PROOF_OFFSET;
constexpr int TICKS_LADDER = 1000;
constexpr int TICKS_SWIM = 500;
constexpr int TICKS_OTHER = NAV_PROOF_TICKS;

float hull_half_z(uint8_t flags) {
  return (flags & NAV_DUCK) != 0 ? HULL_HALF[HULL_DUCK].z : HULL_HALF[HULL_STAND].z;
}

bool link_touches_teleport(const GameWorld& world, Vec3 centre, Vec3 half) {
  for (const TeleportTrigger& t : world.teleports) {
    if (box_touches_brush(t.brush, centre, half)) return true;
  }
  return false;
}

// A trace that starts free and runs its whole way.
bool runs_free(const CollisionWorld& local, Vec3 start, Vec3 end, Vec3 half) {
  return !trace_hits(local, CONTENTS_SOLID, start, end, half);
}

// Traces alone prove a plain walk; WALK_SIMULATE means the floor has a gap
// and only the movement can tell.
enum WalkProof { WALK_NONE, WALK_TRACED, WALK_SIMULATE };

WalkProof test_walk(const NavLinkTest& test, const NavNode& from, const NavNode& to, float h) {
  const CollisionWorld& local = *test.local;
  const MoveVars& vars = *test.vars;
  const Vec3 hull{16.0f, 16.0f, h};
  const float centre_from = nav_node_feet(from) + h;
  const float centre_to = nav_node_feet(to) + h;

  const TraceResult up = trace_box(local, Vec3{from.pos.x, from.pos.y, centre_from},
                                   Vec3{from.pos.x, from.pos.y, centre_from + vars.step_size}, hull, CONTENTS_SOLID);
  if (up.startsolid) return WALK_NONE;
  const Vec3 raised = up.endpos;
  const TraceResult across = trace_box(local, raised, Vec3{to.pos.x, to.pos.y, raised.z}, hull, CONTENTS_SOLID);
  if (across.startsolid || across.fraction < 1.0f) return WALK_NONE;
  const TraceResult down =
      trace_box(local, across.endpos, Vec3{to.pos.x, to.pos.y, centre_to - 4.0f}, hull, CONTENTS_SOLID);
  if (down.startsolid || !(down.fraction < 1.0f) || !(std::fabs(down.endpos.z - centre_to) < 2.0f)) {
    return WALK_NONE;
  }

  // A walk through a ladder would grab it.
  const float lower = std::min(centre_from, centre_to);
  const float mx = (from.pos.x + to.pos.x) * 0.5f;
  const float my = (from.pos.y + to.pos.y) * 0.5f;
  if (box_touches(local, CONTENTS_LADDER, Vec3{mx, my, raised.z}, hull) ||
      box_touches(local, CONTENTS_LADDER, Vec3{mx, my, lower}, hull)) {
    return WALK_NONE;
  }

  const float raise = raised.z - centre_from;
  const float bottom = (lower - raise) - 8.0f;
  const Vec3 probe{8.0f, 8.0f, h};
  for (float f : GROUND_PROBES) {
    const float x = from.pos.x + (to.pos.x - from.pos.x) * f;
    const float y = from.pos.y + (to.pos.y - from.pos.y) * f;
    const TraceResult g = trace_box(local, Vec3{x, y, raised.z}, Vec3{x, y, bottom}, probe, CONTENTS_SOLID);
    if (g.startsolid || !(g.fraction < 1.0f)) return WALK_SIMULATE;
  }
  return WALK_TRACED;
}

// Head room for a jump, a drop or a swim, with the source's own hull: up by
// the rise and across above the target, or straight across when going down.
bool clearance(const NavLinkTest& test, const NavNode& from, const NavNode& to, float rise) {
  const Vec3 hull{16.0f, 16.0f, hull_half_z(from.flags)};
  const Vec3 a = from.pos;
  if (rise > 0.0f) {
    const float top = a.z + (rise + 2.0f);
    return runs_free(*test.local, a, Vec3{a.x, a.y, top}, hull) &&
           runs_free(*test.local, Vec3{a.x, a.y, top}, Vec3{to.pos.x, to.pos.y, top}, hull);
  }
  return runs_free(*test.local, a, Vec3{to.pos.x, to.pos.y, a.z}, hull);
}

bool simulate_from(const NavLinkTest& test, uint32_t from, uint32_t to, const NavLink& link, Vec3 offset) {
  const NavGrid& grid = *test.grid;
  const MoveVars& vars = *test.vars;
  const NavNode& a = grid.nodes[from];
  const NavNode& b = grid.nodes[to];
  const float yaw = static_cast<float>(det_atan2_deg(b.pos.y - a.pos.y, b.pos.x - a.pos.x));
  MoveState state = pmove_spawn(vars, *test.local, a.pos, yaw);
  state.origin = a.pos;
  if ((a.flags & NAV_DUCK) != 0) {
    // As a player who has finished ducking.
    state.hull = HULL_DUCK;
    state.ducked = 1;
    state.view_height = vars.view_height_duck;
  }
  state.origin.x += offset.x;
  state.origin.y += offset.y;
  state.origin.z += offset.z;

  const int limit = link.kind == NAV_LINK_LADDER ? TICKS_LADDER
                    : link.kind == NAV_LINK_SWIM ? TICKS_SWIM
                                                 : TICKS_OTHER;
  const float from_feet = nav_node_feet(a);
  const float floor_feet = std::min(from_feet, nav_node_feet(b)) - 24.0f;
  MoveEvents events;
  for (int t = 0; t < limit; ++t) {
    MoveInput in = nav_steer(grid, state, from, to, link, t, false);
    in.tick = static_cast<uint32_t>(t);
    events.count = 0;
    pmove_tick(vars, *test.local, in, state, events, {});
    const float half = state.hull == HULL_DUCK ? HULL_HALF[HULL_DUCK].z : HULL_HALF[HULL_STAND].z;
    if (link_touches_teleport(*test.world, state.origin, Vec3{NAV_TELEPORT_MARGIN, NAV_TELEPORT_MARGIN, half})) return false;
    const float feet = state.origin.z - half;
    if (feet < floor_feet || from_feet - feet > test.max_drop + 1.0f) return false;
    if (nav_reached(grid, state, to)) return true;
  }
  return false;
}

void add_link(std::vector<NavLink>* out, uint32_t to, float cost, uint8_t kind, bool crouch, bool simulated) {
  NavLink link;
  link.to = to;
  link.cost = cost;
  link.kind = kind;
  link.crouch = crouch ? 1 : 0;
  link.simulated = simulated ? 1 : 0;
  out->push_back(link);
}

void link_pair(const NavLinkTest& test, uint32_t i, uint32_t l, std::vector<NavLink>* out) {
  const NavGrid& grid = *test.grid;
  const MoveVars& vars = *test.vars;
  const NavNode& from = grid.nodes[i];
  const NavNode& to = grid.nodes[l];
  const float rise = nav_node_feet(to) - nav_node_feet(from);
  const float d = vec3_distance(from.pos, to.pos);

  if (nav_node_swims(from) && nav_node_swims(to)) {
    if (std::fabs(rise) < 4.0f && runs_free(*test.local, from.pos, to.pos, HULL_HALF[HULL_STAND])) {
      add_link(out, l, 1.5f * d, NAV_LINK_SWIM, false, false);
    }
    return;
  }
  float highest = vars.jump_height + RISE_OVER_JUMP;
  if (nav_node_swims(from)) highest += RISE_SWIM_BONUS;
  if (rise > highest || -rise > test.max_drop) return;

  const bool crouched = ((from.flags | to.flags) & NAV_DUCK) != 0;
  const float walk_limit = vars.step_size + 0.5f;
  uint8_t kind = NAV_LINK_WALK;
  if (nav_node_swims(from) || nav_node_swims(to)) {
    kind = NAV_LINK_SWIM;
  } else if (rise > walk_limit) {
    kind = NAV_LINK_JUMP;
  } else if (rise < -walk_limit) {
    kind = NAV_LINK_DROP;
  }

  NavLink link;
  link.to = l;
  link.kind = kind;
  link.crouch = crouched ? 1 : 0;
  float cost = d + 16.0f;
  if (kind == NAV_LINK_WALK) {
    const WalkProof walk = test_walk(test, from, to, crouched ? HULL_HALF[HULL_DUCK].z : HULL_HALF[HULL_STAND].z);
    if (walk == WALK_NONE) return;
    if (walk == WALK_TRACED) {
      add_link(out, l, crouched ? 3.0f * d : d, NAV_LINK_WALK, crouched, false);
      return;
    }
  } else {
    if (kind == NAV_LINK_JUMP && !crouched && rise > vars.jump_height - 2.0f) link.crouch = 1;
    if (!clearance(test, from, to, rise)) return;
    cost = kind == NAV_LINK_JUMP ? d + 24.0f : kind == NAV_LINK_DROP ? d + 8.0f : 1.5f * d + 16.0f;
  }

  if (test.simulations != nullptr) test.simulations->fetch_add(1, std::memory_order_relaxed);
  if (!nav_simulate(test, i, l, link)) return;
  link.cost = cost;
  link.simulated = kind == NAV_LINK_SWIM ? 0 : 1;
  out->push_back(link);
}

struct LadderEnds {
  uint32_t foot = NAV_NO_SPOT;
  uint32_t top = NAV_NO_SPOT;
};

// Nearest in x/y among the dry nodes near the ladder, separately for the
// feet heights that can step on at its bottom and off at its top.
LadderEnds find_ladder_ends(const NavGrid& grid, Vec3 centre, Vec3 mins, Vec3 maxs) {
  LadderEnds ends;
  float foot_best = 0.0f;
  float top_best = 0.0f;
  for (uint32_t i = 0; i < grid.nodes.size(); ++i) {
    const NavNode& n = grid.nodes[i];
    if (nav_node_swims(n)) continue;
    const float dx = n.pos.x - centre.x;
    const float dy = n.pos.y - centre.y;
    const float across = std::sqrt(dx * dx + dy * dy);
    if (!(across < 72.0f)) continue;
    const float feet = nav_node_feet(n);
    if (feet > mins.z - 32.0f && feet < mins.z + 40.0f && (ends.foot == NAV_NO_SPOT || across < foot_best)) {
      ends.foot = i;
      foot_best = across;
    }
    if (feet > maxs.z - 48.0f && feet < maxs.z + 24.0f && (ends.top == NAV_NO_SPOT || across < top_best)) {
      ends.top = i;
      top_best = across;
    }
  }
  return ends;
}

bool stand_blocked(const CollisionWorld& local, float x, float y, Vec3 centre, Vec3 mins) {
  const Vec3 hull = HULL_HALF[HULL_STAND];
  return box_touches(local, CONTENTS_SOLID, Vec3{x, y, centre.z}, hull) ||
         box_touches(local, CONTENTS_SOLID, Vec3{x, y, mins.z + 38.0f}, hull);
}

// Where a climber stands in front of the ladder's broad face, on the side
// away from where the top is left; the other side when that one is walled.
bool ladder_stand(const CollisionWorld& local, Vec3 centre, Vec3 mins, Vec3 maxs, Vec3 top, NavLadder* out) {
  const float sx = maxs.x - mins.x;
  const float sy = maxs.y - mins.y;
  const bool along_x = sx < sy;
  const float step = along_x ? sx / 2.0f + 17.0f : sy / 2.0f + 17.0f;
  const bool low_first = along_x ? top.x > centre.x : top.y > centre.y;
  for (int attempt = 0; attempt < 2; ++attempt) {
    const bool low = attempt == 0 ? low_first : !low_first;
    float x = centre.x;
    float y = centre.y;
    float yaw = 0.0f;
    if (along_x) {
      x = low ? centre.x - step : centre.x + step;
      yaw = low ? 0.0f : 180.0f;
    } else {
      y = low ? centre.y - step : centre.y + step;
      yaw = low ? 90.0f : -90.0f;
    }
    if (stand_blocked(local, x, y, centre, mins)) continue;
    out->centre = centre;
    out->yaw = yaw;
    out->stand_x = x;
    out->stand_y = y;
    out->stand_z = mins.z + 36.0f;
    return true;
  }
  return false;
}

}  // namespace

void nav_local_world(const CollisionWorld& source, float x0, float y0, float x1, float y1, CollisionWorld* out) {
  *out = CollisionWorld{};
  out->weathers = source.weathers;
  // Currents move players as walls stop them: a run proven in still air where
  // the map blows would be a link the bots cannot follow. There are few, and
  // keeping all of them keeps every lookup as in the whole world.
  out->air_currents = source.air_currents;
  for (const CollisionBrush& b : source.brushes) {
    if (b.maxs.x >= x0 && b.mins.x <= x1 && b.maxs.y >= y0 && b.mins.y <= y1) out->brushes.push_back(b);
  }
  // Most local worlds hold a few dozen brushes: scanning them all is cheaper
  // than finding a query's cells and collecting their brushes, and the build
  // runs millions of queries. The answers are the same either way.
  if (out->brushes.size() > NAV_LOCAL_GRID_BRUSHES) build_brush_grid(*out, out->brushes.size());
}

void nav_node_links(const NavLinkTest& test, uint32_t node, std::vector<NavLink>* out) {
  const NavGrid& grid = *test.grid;
  int32_t column = 0;
  int32_t row = 0;
  const NavNode& n = grid.nodes[node];
  if (!nav_cell_of(grid, n.pos.x, n.pos.y, &column, &row)) return;
  for (int32_t dr = -1; dr <= 1; ++dr) {
    const int32_t r = row + dr;
    if (r < 0 || r >= grid.rows) continue;
    for (int32_t dc = -1; dc <= 1; ++dc) {
      const int32_t c = column + dc;
      if ((dr == 0 && dc == 0) || c < 0 || c >= grid.columns) continue;
      const size_t cell = static_cast<size_t>(c) + static_cast<size_t>(r) * static_cast<size_t>(grid.columns);
      for (uint32_t l = grid.cell_first[cell]; l < grid.cell_first[cell + 1]; ++l) link_pair(test, node, l, out);
    }
  }
}

bool nav_simulate(const NavLinkTest& test, uint32_t from, uint32_t to, const NavLink& link) {
  if (!simulate_from(test, from, to, link, Vec3{})) return false;
  if (link.kind == NAV_LINK_SWIM) return true;
  const NavNode& a = test.grid->nodes[from];
  const NavNode& b = test.grid->nodes[to];
  const float dx = b.pos.x - a.pos.x;
  const float dy = b.pos.y - a.pos.y;
  const float len = std::max(std::sqrt(dx * dx + dy * dy), 1.0f);
  const float ux = dx / len;
  const float uy = dy / len;
  // Left, right, ahead, behind: a link that only works from the exact node
  // centre would fail a bot that arrives a little off it.
  const std::array<Vec3, 4> offsets = {
      Vec3{OFFSET_START * -uy, OFFSET_START * ux, 0.0f}, Vec3{OFFSET_START * uy, OFFSET_START * -ux, 0.0f},
      Vec3{OFFSET_START * ux, OFFSET_START * uy, 0.0f}, Vec3{OFFSET_START * -ux, OFFSET_START * -uy, 0.0f}};
  const Vec3 hull{16.0f, 16.0f, hull_half_z(a.flags)};
  for (const Vec3& off : offsets) {
    const Vec3 start{a.pos.x + off.x, a.pos.y + off.y, a.pos.z};
    if (box_touches(*test.local, CONTENTS_SOLID | CONTENTS_LADDER, start, hull)) continue;
    if (!simulate_from(test, from, to, link, off)) return false;
  }
  return true;
}

void nav_add_ladders(NavGrid& grid, const GameWorld& world, const MoveVars& vars, float max_drop,
                     std::vector<std::vector<NavLink>>& lists, NavBuildStats& stats) {
  const CollisionWorld& solid = world.solid;
  std::vector<int32_t> entities;
  for (const CollisionBrush& b : solid.brushes) {
    if ((b.contents & CONTENTS_LADDER) == 0) continue;
    if (std::find(entities.begin(), entities.end(), b.entity) == entities.end()) entities.push_back(b.entity);
  }

  std::atomic<uint64_t> simulations{0};
  for (int32_t entity : entities) {
    Vec3 mins;
    Vec3 maxs;
    if (!entity_bounds(solid, entity, CONTENTS_LADDER, &mins, &maxs)) continue;
    // The ladder index must fit a link's 16 bits.
    if (grid.ladders.size() > 65534) break;
    CollisionWorld local;
    nav_local_world(solid, mins.x - NAV_LOCAL_MARGIN, mins.y - NAV_LOCAL_MARGIN, maxs.x + NAV_LOCAL_MARGIN,
                    maxs.y + NAV_LOCAL_MARGIN, &local);
    const Vec3 centre{(mins.x + maxs.x) * 0.5f, (mins.y + maxs.y) * 0.5f, (mins.z + maxs.z) * 0.5f};
    const LadderEnds ends = find_ladder_ends(grid, centre, mins, maxs);
    if (ends.foot == NAV_NO_SPOT || ends.top == NAV_NO_SPOT || ends.foot == ends.top) continue;
    NavLadder ladder;
    if (!ladder_stand(local, centre, mins, maxs, grid.nodes[ends.top].pos, &ladder)) continue;
    const uint16_t index = static_cast<uint16_t>(grid.ladders.size());
    grid.ladders.push_back(ladder);

    const NavLinkTest test{&grid, &world, &local, &vars, max_drop, &simulations};
    const float climb = std::fabs(nav_node_feet(grid.nodes[ends.top]) - nav_node_feet(grid.nodes[ends.foot]));
    const uint32_t ways[2][2] = {{ends.foot, ends.top}, {ends.top, ends.foot}};
    for (const auto& way : ways) {
      const uint32_t from = way[0];
      const uint32_t to = way[1];
      NavLink link;
      link.to = to;
      link.kind = NAV_LINK_LADDER;
      link.ladder = index;
      simulations.fetch_add(1, std::memory_order_relaxed);
      if (!nav_simulate(test, from, to, link)) continue;
      link.cost = 1.5f * climb + 32.0f;
      link.simulated = 1;
      lists[from].push_back(link);
      ++stats.ladder_links;
    }
  }
  stats.simulations += simulations.load(std::memory_order_relaxed);
}

}  // namespace qm
