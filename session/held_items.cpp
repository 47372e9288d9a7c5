/*
 * Maps the four usable items to held-model slots and action timings, decides what a hand shows
 * during an item action, builds the transform that puts an item into a posed hand, and places a
 * flying firework rocket. The hand transform joins a joint's palette matrix with the hand's grip
 * and can be rebuilt standing upright around the same grip point. firework_news keeps a
 * caller-owned tick mark, so each launch counts as news only once.
 */
#include "session/held_items.h"

#include <cmath>

#include "render/character_hands.h"
#include "presentation/character_pose.h"

namespace qm {

namespace {

// Applies the 3x4 row-major affine in t.m to p: columns 0 to 2 rotate and scale, column 3
// translates.
Vec3 transform_point(const PropInstance& t, Vec3 p) {
  return {t.m[0] * p.x + t.m[1] * p.y + t.m[2] * p.z + t.m[3], t.m[4] * p.x + t.m[5] * p.y + t.m[6] * p.z + t.m[7],
          t.m[8] * p.x + t.m[9] * p.y + t.m[10] * p.z + t.m[11]};
}

}  // namespace

int32_t held_model_index(ItemType item) {
  switch (item) {
    case ITEM_STICK: return 0;
    case ITEM_FIREWORK: return 1;
    case ITEM_MEDICINE: return 2;
    case ITEM_SMOKE: return 3;
    default: return -1;
  }
}

float item_action_seconds(uint8_t action) { return action < TIMING.size() ? TIMING[action].seconds : 0.0f; }

float item_action_release(uint8_t action) { return action < TIMING.size() ? TIMING[action].release : 0.0f; }

ItemType item_in_hand(ItemType held, uint8_t action, ItemType action_item, float seconds) {
  // The negated comparison also sends a NaN time to the held item.
  if (action == ITEM_ACTION_NONE || action >= TIMING.size() || !(seconds >= 0.0f)) return held;
  if (seconds >= TIMING[action].seconds) return held;
  // For ITEM_ACTION_THROW, 0.2 s shows the thrown item, 0.45 s shows empty hands, and from 0.6 s
  // the held item is back; a release of 1e9 keeps the item shown for the whole action.
  return seconds < TIMING[action].release ? action_item : ITEM_HANDS;
}

bool held_item_third_person(std::span<const WorldHeldModel> models, const WorldCharacter& character,
                            const PropInstance* joints, ItemType item, bool left_hand, HeldDraw* out, bool upright) {
  // Item values 1 to 4 give model indices 0 to 3, which is the order held_model_index returns.
  const int32_t i = static_cast<int32_t>(item) - 1;
  if (i < 0 || i > 3 || static_cast<size_t>(i) >= models.size() || models[i].model_row == -1) return false;
  const HandFit& hand = left_hand ? character.hands.left : character.hands.right;
  // A palette holds at most 64 joints; a hand past them has no matrix.
  if (hand.joint < 0 || hand.joint >= 64 || static_cast<size_t>(hand.joint) >= character.model.joints.size()) {
    return false;
  }
  const WorldHeldModel& model = models[i];
  // Grip height: with a model running from z 0 to 10 and a share of 0.4, d is 4.
  const float d = model.bounds_min.z + (model.bounds_max.z - model.bounds_min.z) * GRIP_SHARE[i];
  HeldDraw draw;
  draw.index = static_cast<uint32_t>(i);
  draw.transform = affine_multiply(joints[hand.joint], hand_grip(hand, d));
  if (upright) {
    const PropInstance& t = draw.transform;
    // The world point where the item's grip (0, 0, d) lands.
    const Vec3 grip = transform_point(t, {0.0f, 0.0f, d});
    float hx = t.m[0];
    float hy = t.m[4];
    const float length = std::sqrt(hx * hx + hy * hy);
    // A hand pointing nearly straight up or down has no heading worth keeping.
    if (length < std::sqrt(0.5f)) {
      hx = 1.0f;
      hy = 0.0f;
    } else {
      hx /= length;
      hy /= length;
    }
    // Turns only about z, so (0, 0, d) maps to grip.z - d + d, which is the grip point.
    draw.transform = PropInstance{{hx, -hy, 0.0f, grip.x, hy, hx, 0.0f, grip.y, 0.0f, 0.0f, 1.0f, grip.z - d}};
  }
  *out = draw;
  return true;
}

bool firework_news(const ItemWorld& items, Team viewer, uint32_t* launch_mark) {
  bool news = false;
  const uint32_t count = items.firework_count < items.fireworks.size() ? items.firework_count
                                                                        : static_cast<uint32_t>(items.fireworks.size());
  for (uint32_t k = 0; k < count; ++k) {
    const uint32_t launch = items.fireworks[k].launch_tick;
    // The mark moves to one past the newest launch seen, so a later call skips that launch.
    if (launch >= *launch_mark) {
      *launch_mark = launch + 1;
      news = true;
    }
  }
  return news && viewer == TEAM_HUNTERS;
}

bool firework_rocket_place(const Firework& firework, float now_ticks, Vec3 bounds_min, Vec3 bounds_max, Vec3 camera,
                           float margin, Vec3* out) {
  const float start = static_cast<float>(firework.launch_tick) + static_cast<float>(FIREWORK_RELEASE_TICKS);
  const float burst = static_cast<float>(firework.burst_tick);
  // The rocket flies from launch_tick + 30 up to the burst; the negated test also rejects NaN.
  if (!(now_ticks >= start) || now_ticks >= burst) return false;
  const float base_z = firework.spot.z + 20.0f - bounds_min.z;
  if (!(firework.burst.z > base_z)) return false;
  // With start 130, burst 230 and now 180, f is 0.5.
  const float f = (now_ticks - start) / (burst - start);
  const Vec3 p{firework.spot.x + (firework.burst.x - firework.spot.x) * f,
               firework.spot.y + (firework.burst.y - firework.spot.y) * f, base_z + f * (firework.burst.z - base_z)};
  const bool inside = camera.x > p.x + bounds_min.x - margin && camera.x < p.x + bounds_max.x + margin &&
                      camera.y > p.y + bounds_min.y - margin && camera.y < p.y + bounds_max.y + margin &&
                      camera.z > p.z + bounds_min.z - margin && camera.z < p.z + bounds_max.z + margin;
  if (inside) return false;
  *out = p;
  return true;
}

}  // namespace qm
