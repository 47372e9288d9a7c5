/*
 * Poses the first-person arm for one frame from state kept across frames in ViewModel: which item
 * is shown, how long it has been out, the running action and its clock, the idle inspect, bob and
 * sway. The hand pose comes from the item's rest hold, an action's key path, the inspect path or
 * the draw-in offset, and bob and sway are then added. A two-bone solve from the shoulder toward
 * that pose yields upper-arm, forearm and hand transforms. These are twisted so the item lies
 * along the pose direction and carried into the world by a view transform built from the eye and
 * view angles. Every other palette joint collapses onto the shoulder, and the held item is drawn
 * from the same palette, using the screen corner that view_model_corner writes into the input.
 */
#include "session/view_model.h"

#include <cmath>

#include "core/angles.h"
#include "core/draw_math.h"
#include "presentation/character_pose.h"
#include "render/character_hands.h"
#include "session/held_items.h"

namespace qm {

namespace {

// Where the elbow points: out to the side of the arm, down and back.
constexpr Vec3 kElbowPole = {-0.30304575f, -0.5050762f, -0.808122f};

// Unit length, or `a` itself when it has none.
Vec3 normalized(Vec3 a) {
  const float l = vec3_length(a);
  return l > 0.0f ? vec3_scale(a, 1.0f / l) : a;
}

// Unit length, or `fallback` when `a` is (nearly) zero.
Vec3 normalized_or(Vec3 a, Vec3 fallback) {
  const float l = vec3_length(a);
  // The 1e-6 floor keeps a near-zero vector from being scaled into a huge one; the caller supplies
  // a direction that still makes sense when the input has none.
  return l > 1e-6f ? vec3_scale(a, 1.0f / l) : fallback;
}

// The part of `a` across the unit direction `n`.
Vec3 across(Vec3 a, Vec3 n) { return vec3_sub(a, vec3_scale(n, vec3_dot(a, n))); }

float clamp01(float x) { return std::fmin(std::fmax(x, 0.0f), 1.0f); }

// PropInstance is read as a row-major 3x4 affine: m[0..2], m[4..6] and m[8..10] are the rotation
// rows, and m[3], m[7] and m[11] are the translation column.
Vec3 translation(const PropInstance& t) { return {t.m[3], t.m[7], t.m[11]}; }

Vec3 rotate(const PropInstance& r, Vec3 v) {
  return {r.m[0] * v.x + r.m[1] * v.y + r.m[2] * v.z, r.m[4] * v.x + r.m[5] * v.y + r.m[6] * v.z,
          r.m[8] * v.x + r.m[9] * v.y + r.m[10] * v.z};
}

// Rotates first, then translates, the order a 3x4 affine applies to a point.
Vec3 apply(const PropInstance& t, Vec3 p) { return vec3_add(rotate(t, p), translation(t)); }

// Rotation by `angle` radians about the unit axis.
PropInstance axis_turn(Vec3 u, float angle) {
  // Axis-angle rotation matrix with t = 1 - cos, translation left at zero. At angle 0, c = 1 and s
  // = t = 0, so only the diagonal ones remain.
  const float c = std::cos(angle);
  const float s = std::sin(angle);
  const float t = 1.0f - c;
  return PropInstance{{c + u.x * u.x * t, u.x * u.y * t - u.z * s, u.x * u.z * t + u.y * s, 0.0f,
                       u.y * u.x * t + u.z * s, c + u.y * u.y * t, u.y * u.z * t - u.x * s, 0.0f,
                       u.z * u.x * t - u.y * s, u.z * u.y * t + u.x * s, c + u.z * u.z * t, 0.0f}};
}

// The joint's transform that turns its bind-pose part by `r` about its bind
// position `bind` (model space) and puts that position at `solved`.
PropInstance joint_move(const PropInstance& r, Vec3 bind, Vec3 solved) {
  PropInstance t = r;
  // Choosing the translation as solved - r*bind makes r*bind + translation equal solved, so the
  // joint's bind position lands on its solved spot while the rest of the part turns about it.
  const Vec3 moved = vec3_sub(solved, rotate(r, bind));
  t.m[3] = moved.x;
  t.m[7] = moved.y;
  t.m[11] = moved.z;
  return t;
}

Hold hold_of(uint8_t item) {
  // HOLD is indexed from 1, so item must lie between 1 and HOLD's size. view_model_update only
  // calls this after checking shown_item against the stick..smoke range.
  Hold h = HOLD[item - 1];
  // Table directions are only roughly unit: the stick's {0.92, 0.08, 0.38} has length about
  // 0.9986.
  h.direction = normalized(h.direction);
  return h;
}

// The hand's path for a running action.
Hold action_pose(const Hold& hold, uint8_t action, float t) {
  switch (action) {
    // A swing runs back to the hold by the action's own length, so it ends exactly at rest. The
    // other actions stay on their last key. The key counts 3, 3 and 2 match the sizes of the
    // tables.
    case ITEM_ACTION_SWING: return along_and_back(hold, SWING.data(), item_action_seconds(ITEM_ACTION_SWING), t);
    case ITEM_ACTION_THROW: return along(hold, THROW.data(), 3, t);
    case ITEM_ACTION_DRINK: return along(hold, DRINK.data(), 3, t);
    case ITEM_ACTION_LAUNCH: return along(hold, LAUNCH.data(), 2, t);
    default: return hold;
  }
}

}  // namespace

ViewModelInput& view_model_corner(float fov_degrees, float aspect, ViewModelInput& input) {
  // Half the vertical field of view, as a tangent, times 0.75. At fov 90, tan 45 = 1 gives
  // corner_y 0.75, and with aspect 16/9 corner_x is about 1.33.
  const float t = std::tan(fov_degrees * 0.5f * kPi / 180.0f) * 0.75f;
  input.corner_x = t * aspect;
  input.corner_y = t;
  return input;
}

// Time runs from 0 at `hold`, and each key is reached at its own time. THROW at time 0.23 passes
// key 0 (0.16) and stops at key 1 (0.3), so x = 0.07 / 0.14 = 0.5, eased and then lerped.
Hold along(const Hold& hold, const HoldKey* keys, uint32_t key_count, float time) {
  float previous_time = 0.0f;
  Hold previous = hold;
  for (uint32_t k = 0; k < key_count; ++k) {
    const HoldKey& key = keys[k];
    if (key.time >= time) {
      // The 0.0001 floor on the gap keeps two keys with the same time from dividing by zero; the
      // later key is then reached at once.
      const float x = clamp01((time - previous_time) / std::fmax(key.time - previous_time, 0.0001f));
      // With ease_out 1 the weight is 1 - (1 - x)^2, fast at first. Otherwise it is ease_smooth.
      const float w = key.ease_out == 1 ? 1.0f - (1.0f - x) * (1.0f - x) : ease_smooth(x);
      return {vec3_lerp(previous.position, key.position, w), normalized(vec3_lerp(previous.direction, key.direction, w))};
    }
    previous_time = key.time;
    previous = {key.position, key.direction};
  }
  // Past the last key the pose stays on it; with no keys it stays on the hold.
  return {previous.position, normalized(previous.direction)};
}

Hold along_and_back(const Hold& hold, const HoldKey* keys, float end, float time) {
  // Always reads keys[2], so `keys` must hold at least three entries.
  const HoldKey& last = keys[2];
  if (time <= last.time) return along(hold, keys, 3, time);
  // Inspect example: last key at 2.0, end 2.6, time 2.3 gives x = 0.5, halfway back to the hold
  // after smoothing.
  const float w = ease_smooth(clamp01((time - last.time) / std::fmax(end - last.time, 0.0001f)));
  return {vec3_lerp(last.position, hold.position, w), normalized(vec3_lerp(last.direction, hold.direction, w))};
}

PropInstance affine_turn(Vec3 from, Vec3 to) {
  // |from x to| is the sine and from . to the cosine of the angle between the unit inputs, so
  // atan2 yields an angle in 0..pi about the normalized cross.
  const Vec3 axis = vec3_cross(from, to);
  const float s = vec3_length(axis);
  const float c = vec3_dot(from, to);
  if (s >= 1e-6f) return axis_turn(vec3_scale(axis, 1.0f / s), std::atan2(s, c));
  // Parallel and pointing the same way: no turn, so a default-constructed PropInstance is
  // returned.
  if (c > 0.0f) return PropInstance{};
  // Opposite directions: any perpendicular axis works for a half turn. The cross is taken with x
  // unless `from` lies nearly along x, and with y then, so the axis never collapses to zero.
  const Vec3 side = std::fabs(from.x) < 0.9f ? vec3_cross(from, {1.0f, 0.0f, 0.0f}) : vec3_cross(from, {0.0f, 1.0f, 0.0f});
  return axis_turn(normalized(side), kPi);
}

bool view_model_update(ViewModel& vm, std::span<const WorldCharacter> characters,
                       std::span<const WorldHeldModel> held_models, int32_t character, const ViewModelInput& input,
                       const ViewModelSettings& settings, CharacterDraw* arm, HeldDraw* item, bool* item_drawn) {
  *item_drawn = false;
  // NaN, infinite or negative dt counts as 0. A long stall is capped at 0.25 s, so the timers and
  // easing do not jump.
  const float dt = std::isfinite(input.dt) && input.dt >= 0.0f ? std::fmin(input.dt, 0.25f) : 0.0f;

  // Which item the hands show: the action's while it runs, else the one in hand.
  if (input.action_serial != vm.action_serial) {
    vm.action_serial = input.action_serial;
    vm.action = input.action;
    vm.action_item = input.action_item;
    // A new action cancels a running inspect. The action's clock starts at this frame's dt, so
    // this frame already counts.
    vm.inspect_time = 1e9f;
    vm.action_time = dt;
  } else {
    vm.action_time += dt;
  }
  // The action's item stays in hand until the action's length in seconds has passed.
  if (vm.action != ITEM_ACTION_NONE && item_action_seconds(vm.action) > vm.action_time) {
    vm.shown_item = vm.action_item;
  } else if (vm.action != ITEM_ACTION_NONE) {
    // A swing keeps the stick out; any other action ends with the next item drawn in.
    if (!(vm.action == ITEM_ACTION_SWING && input.item == vm.action_item)) vm.draw_time = 0.0f;
    vm.action = ITEM_ACTION_NONE;
    vm.shown_item = input.item;
  } else {
    // Switching items with no action running restarts the draw-in and cancels the inspect.
    if (input.item != vm.shown_item) {
      vm.draw_time = 0.0f;
      vm.inspect_time = 1e9f;
    }
    vm.shown_item = input.item;
  }
  vm.draw_time += dt;

  if (vm.shown_item < ITEM_STICK || vm.shown_item > ITEM_SMOKE || character < 0 ||
      static_cast<size_t>(character) >= characters.size() || !settings.draw) {
    // Zeroing still_time here means the inspect waits its full delay again once something is
    // drawn.
    vm.still_time = 0.0f;
    return false;
  }
  const WorldCharacter& body = characters[static_cast<size_t>(character)];
  const HandFrame& hands = body.hands;
  if (!hands.complete) return false;

  // The hand pose of the moment.
  const Hold hold = hold_of(vm.shown_item);
  Hold pose = hold;
  bool held_shown = true;
  if (vm.action != ITEM_ACTION_NONE) {
    pose = action_pose(hold, vm.action, vm.action_time);
    // Past the action's release time the item no longer shows in the hand, though the arm keeps
    // following the path.
    held_shown = vm.action_time < item_action_release(vm.action);
    vm.still_time = 0.0f;
  } else {
    const float speed = std::sqrt(input.velocity[0] * input.velocity[0] + input.velocity[1] * input.velocity[1]);
    // Still means on the ground with horizontal speed under 10 units per second.
    const bool still = input.on_ground && speed < 10.0f;
    vm.still_time = still ? vm.still_time + dt : 0.0f;
    // An inspect starts once the player has stood still longer than the delay and none is running.
    // A delay of 0 never starts one.
    if (input.inspect_delay > 0.0f && vm.still_time > input.inspect_delay &&
        vm.inspect_time >= VIEW_MODEL_INSPECT_SECONDS) {
      vm.still_time = 0.0f;
      vm.inspect_time = 0.0f;
    }
    if (vm.inspect_time < VIEW_MODEL_INSPECT_SECONDS) {
      if (still) {
        vm.inspect_time += dt;
        std::array<HoldKey, 3> keys = INSPECT;
        // INSPECT positions are offsets, so each key is moved onto this item's hold before the
        // path is followed.
        for (HoldKey& key : keys) key.position = vec3_add(key.position, hold.position);
        pose = along_and_back(hold, keys.data(), VIEW_MODEL_INSPECT_SECONDS, vm.inspect_time);
      } else {
        // Moving during an inspect ends it at once by pushing its clock to the end.
        vm.inspect_time = VIEW_MODEL_INSPECT_SECONDS;
      }
    }
    if (vm.draw_time < VIEW_MODEL_DRAW_SECONDS) {
      // w falls from 1 to 0 over the draw time. At draw_time 0 the hand sits 6 units further
      // forward and 14 lower, and it eases up into the hold.
      const float w = 1.0f - ease_smooth(vm.draw_time / VIEW_MODEL_DRAW_SECONDS);
      pose.position = vec3_add(pose.position, {6.0f * w, 0.0f, -14.0f * w});
    }
  }

  // A left-handed player mirrors the pose onto the left arm when the rig has one.
  const bool left = settings.left_hand && hands.left_arm >= 0 && hands.left_forearm >= 0 && hands.left.joint >= 0;
  if (left) {
    // View-model y points left, so negating y on position and direction mirrors the pose across
    // the view.
    pose.position.y = -pose.position.y;
    pose.direction.y = -pose.direction.y;
  }
  const int32_t arm_joint = left ? hands.left_arm : hands.right_arm;
  const int32_t forearm_joint = left ? hands.left_forearm : hands.right_forearm;
  const HandFit& hand = left ? hands.left : hands.right;
  const size_t joint_count = body.model.joints.size();
  for (int32_t j : {arm_joint, forearm_joint, hand.joint}) {
    // Each joint used must fit both the palette and the model; otherwise nothing is drawn.
    if (j < 0 || static_cast<uint32_t>(j) >= VIEW_MODEL_JOINTS || static_cast<size_t>(j) >= joint_count) return false;
  }

  // Bob with the walk, sway against the turn.
  const float speed = std::sqrt(input.velocity[0] * input.velocity[0] + input.velocity[1] * input.velocity[1]);
  // Full bob at 250 units per second or faster, none in the air.
  const float bob_target = input.on_ground ? std::fmin(speed / 250.0f, 1.0f) : 0.0f;
  // bob_amount closes 8 times its gap per second toward the target, capped at all of it in one
  // frame.
  vm.bob_amount += std::fmin(dt * 8.0f, 1.0f) * (bob_target - vm.bob_amount);
  // The phase advances 2.5 pi radians per second at full bob, and never slower than 0.3 of that,
  // and wraps at 2 pi.
  vm.bob_phase = std::fmod(vm.bob_phase + dt * 2.5f * kPi * std::fmax(bob_target, 0.3f), 2.0f * kPi);
  const float bob = vm.bob_amount * std::fmax(settings.bob, 0.0f);
  pose.position.y += std::sin(vm.bob_phase) * bob * 0.5f;
  // The side motion follows sin; the downward dip follows |sin|, so it bottoms out twice per
  // cycle, once per step.
  pose.position.z += -0.7f * bob * std::fabs(std::sin(vm.bob_phase));
  // Skipped at dt 0 because the turn rate divides by dt; the last angles are still recorded below.
  if (dt > 0.0f) {
    // Wraps the yaw change into -180..180. Last 350 and now 10 give (10 - 350 + 540) mod 360 - 180
    // = 20.
    const float turn_yaw = std::fmod(input.yaw - vm.last_yaw + 540.0f, 360.0f) - 180.0f;
    const float turn_pitch = input.pitch - vm.last_pitch;
    // The sway target opposes the yaw turn rate at 0.004 units per degree per second and follows
    // the pitch rate, each clamped to +-1.5. 100 degrees per second of yaw gives -0.4.
    const float target[2] = {std::fmin(std::fmax(-turn_yaw / dt * 0.004f, -1.5f), 1.5f),
                             std::fmin(std::fmax(turn_pitch / dt * 0.004f, -1.5f), 1.5f)};
    const float ease = std::fmin(dt * 10.0f, 1.0f);
    vm.sway[0] += (target[0] - vm.sway[0]) * ease;
    vm.sway[1] += (target[1] - vm.sway[1]) * ease;
  }
  vm.last_pitch = input.pitch;
  vm.last_yaw = input.yaw;
  // sway[0] moves the hand sideways (y) and sway[1] vertically (z).
  pose.position.y += vm.sway[0];
  pose.position.z += vm.sway[1];

  // Two-bone solve from the shoulder, with the head point at the eye.
  const Vec3 head = hands.head_point;
  const Vec3 s_bind = translation(character_bind_pose(body.model, static_cast<uint32_t>(arm_joint)));
  const Vec3 e_bind = translation(character_bind_pose(body.model, static_cast<uint32_t>(forearm_joint)));
  const Vec3 h_bind = translation(character_bind_pose(body.model, static_cast<uint32_t>(hand.joint)));
  // Bind positions are model space. Subtracting the head point puts the eye at the view-model
  // origin, the frame the pose lives in.
  const Vec3 shoulder = vec3_sub(s_bind, head);
  const Vec3 elbow_bind = vec3_sub(e_bind, head);
  const Vec3 hand_bind = vec3_sub(h_bind, head);
  const float upper_length = vec3_length(vec3_sub(elbow_bind, shoulder));
  const float lower_length = vec3_length(vec3_sub(hand_bind, elbow_bind));
  // A rig whose arm joints sit on one another has no arm to bend.
  if (!(upper_length > 1e-4f) || !(lower_length > 1e-4f)) return false;
  const Vec3 reach_to = vec3_sub(pose.position, shoulder);
  const Vec3 n = normalized_or(reach_to, {1.0f, 0.0f, 0.0f});
  // Reach is kept between |upper - lower| + 0.01 and 0.999 of the full arm, so the triangle always
  // has a solution. A target out of range leaves the hand short of it.
  const float reach = std::fmin(std::fmax(vec3_length(reach_to), std::fabs(upper_length - lower_length) + 0.01f),
                                0.999f * (upper_length + lower_length));
  // a is the distance along n from the shoulder to the foot of the elbow's perpendicular, and h is
  // the elbow's height off that line. With both bones 10 and reach 10, a = 5 and h is about 8.66.
  const float a = (upper_length * upper_length - lower_length * lower_length + reach * reach) / (2.0f * reach);
  const float h = std::sqrt(std::fmax(upper_length * upper_length - a * a, 0.0f));
  Vec3 pole = kElbowPole;
  if (left) pole.y = -pole.y;
  // The pole is made perpendicular to the reach. If it lies along n, the elbow is pushed toward -z
  // instead.
  pole = normalized_or(across(pole, n), {0.0f, 0.0f, -1.0f});
  const Vec3 elbow = vec3_add(vec3_add(shoulder, vec3_scale(n, a)), vec3_scale(pole, h));
  // The hand sits at the clamped reach along n, which can differ from pose.position.
  const Vec3 hand_at = vec3_add(shoulder, vec3_scale(n, reach));

  // Turn the bones onto the solve, then twist the forearm so the item's axis
  // lies along the pose direction.
  const Vec3 upper_dir = normalized_or(vec3_sub(elbow, shoulder), n);
  const Vec3 lower_dir = normalized_or(vec3_sub(hand_at, elbow), n);
  // affine_turn expects unit vectors, hence the division by the bone lengths checked above.
  PropInstance upper = affine_turn(vec3_scale(vec3_sub(elbow_bind, shoulder), 1.0f / upper_length), upper_dir);
  PropInstance lower = affine_turn(vec3_scale(vec3_sub(hand_bind, elbow_bind), 1.0f / lower_length), lower_dir);
  // c is the hand's across vector after the bend, and w the pose direction, both flattened across
  // the forearm. twist is the signed angle from c to w about the forearm. If either flattens to
  // zero, atan2(0, 0) leaves no twist.
  const Vec3 c = normalized(across(rotate(lower, hand.across), lower_dir));
  const Vec3 w = normalized(across(pose.direction, lower_dir));
  const float twist = std::atan2(vec3_dot(lower_dir, vec3_cross(c, w)), vec3_dot(c, w));
  // The twist is multiplied on the left, so it turns about the already bent bone. The upper arm
  // takes half of it, spreading the roll along the arm.
  lower = affine_multiply(axis_turn(lower_dir, twist), lower);
  upper = affine_multiply(axis_turn(upper_dir, twist * 0.5f), upper);

  // The view transform: shrink toward the eye, slide toward the corner.
  Vec3 forward;
  Vec3 right;
  Vec3 up;
  angle_vectors(ViewAngles{input.pitch, input.yaw}, &forward, &right, &up);
  const float zoom = std::fmin(std::fmax(settings.zoom, 0.7f), 1.2f);
  const float size = std::fmin(std::fmax(settings.size, 0.7f), 1.0f);
  // Zoom above 1 lowers k, so depth is not pushed out; zoom below 1 leaves k and shrinks only the
  // side and up scale s.
  const float k = VIEW_MODEL_SHRINK[vm.shown_item - 1] / std::fmax(zoom, 1.0f);
  const float s = size * zoom * k;
  // View-model x maps to forward plus a slide toward the screen corner, scaled by 1 - size, so at
  // size 1 there is no slide. Depth scales by k while y and z scale by s.
  const Vec3 x_axis = vec3_scale(vec3_add(forward, vec3_scale(vec3_sub(vec3_scale(right, input.corner_x), vec3_scale(up, input.corner_y)),
                                              1.0f - size)),
                            k);
  // Negated because view-model y points left while `right` points right.
  const Vec3 y_axis = vec3_scale(right, -s);
  const Vec3 z_axis = vec3_scale(up, s);
  const PropInstance view{{x_axis.x, y_axis.x, z_axis.x, input.eye.x, x_axis.y, y_axis.y, z_axis.y, input.eye.y,
                           x_axis.z, y_axis.z, z_axis.z, input.eye.z}};

  // Everything but the arm folds onto the shoulder, out of sight.
  const Vec3 fold = apply(view, shoulder);
  const uint32_t count = static_cast<uint32_t>(joint_count < VIEW_MODEL_JOINTS ? joint_count : VIEW_MODEL_JOINTS);
  for (uint32_t j = 0; j < count; ++j) vm.palette[j] = PropInstance{{0, 0, 0, fold.x, 0, 0, 0, fold.y, 0, 0, 0, fold.z}};
  // Bind-pose vertices are in model space; the solve is relative to the head.
  vm.palette[arm_joint] = affine_multiply(view, joint_move(upper, s_bind, shoulder));
  vm.palette[forearm_joint] = affine_multiply(view, joint_move(lower, e_bind, elbow));
  // The hand takes the forearm's rotation, so it stays rigid with the forearm and is only moved to
  // hand_at.
  vm.palette[hand.joint] = affine_multiply(view, joint_move(lower, h_bind, hand_at));

  *arm = CharacterDraw{static_cast<uint32_t>(character), vm.palette.data(), count};
  if (held_shown) {
    *item_drawn = held_item_third_person(held_models, body, vm.palette.data(), static_cast<ItemType>(vm.shown_item),
                                         left, item, false);
  }
  return true;
}

}  // namespace qm
