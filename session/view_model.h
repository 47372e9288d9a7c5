// The first-person arm: the player's own skinned character drawn with a joint
// palette in which everything but the upper arm, forearm and hand collapses
// onto the shoulder, those three posed by a two-bone solve so the hand holds
// the item in front of the eye, with the draw-in, item actions, inspect, bob
// and sway.
//
//   ViewModel vm;                                   // one per view, lives with the session
//   ViewModelInput in{...};  view_model_corner(fov, aspect, in);
//   CharacterDraw arm;  HeldDraw item;  bool item_drawn = false;
//   if (view_model_update(vm, world.characters, world.held_models, character, in, settings, &arm, &item,
//                         &item_drawn)) { ... }
//
// View-model space is x forward, y left, z up, in units, with the eye (the
// character's head point) at the origin. The arm's draw points into vm.palette.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "core/vec3.h"
#include "render/prop_instance.h"
#include "render/world_renderer.h"
#include "sim/items.h"

namespace qm {

constexpr uint32_t VIEW_MODEL_JOINTS = 64;

// A hand pose in view-model space: where the hand is and the held item's long
// axis.
struct Hold {
  Vec3 position;
  Vec3 direction;
};

struct HoldKey {
  float time = 0.0f;  // seconds into the motion
  Vec3 position;
  Vec3 direction;
  uint8_t ease_out = 0;
};

// The rest pose and the size on screen of each held item (stick, firework,
// medicine, smoke bomb).
inline constexpr std::array<Hold, 4> HOLD = {{
    {{18.0f, -9.5f, -10.0f}, {0.92f, 0.08f, 0.38f}},
    {{17.0f, -7.5f, -10.0f}, {0.2f, 0.1f, 0.97f}},
    {{16.0f, -6.5f, -9.0f}, {0.05f, 0.1f, 1.0f}},
    {{16.0f, -7.0f, -9.0f}, {0.1f, 0.1f, 1.0f}},
}};
inline constexpr std::array<float, 4> VIEW_MODEL_SHRINK = {0.44f, 0.45f, 0.5f, 0.5f};

// The item actions' hand paths. A swing and the inspect come back to the
// hold after their last key; the others stay there until the action ends.
inline constexpr std::array<HoldKey, 3> SWING = {{
    {0.03f, {17.5f, -9.5f, -9.0f}, {0.35f, -0.2f, 0.92f}, 0},
    {0.09f, {23.0f, 2.0f, -11.0f}, {0.85f, 0.5f, 0.15f}, 0},
    {0.17f, {22.0f, 3.5f, -11.5f}, {0.8f, 0.58f, 0.12f}, 0},
}};
inline constexpr std::array<HoldKey, 3> THROW = {{
    {0.16f, {11.0f, -14.0f, 2.0f}, {-0.6f, 0.0f, 0.8f}, 0},
    {0.3f, {22.0f, -3.0f, -2.0f}, {0.9f, 0.0f, 0.4f}, 0},
    {0.6f, {12.0f, -9.0f, -26.0f}, {0.0f, 0.0f, 1.0f}, 0},
}};
inline constexpr std::array<HoldKey, 3> DRINK = {{
    {0.9f, {12.0f, -2.0f, -4.5f}, {-0.85f, 0.1f, 0.5f}, 0},
    {1.9f, {12.0f, -2.0f, -4.0f}, {-0.9f, 0.1f, 0.4f}, 0},
    {2.8f, {12.0f, -9.0f, -26.0f}, {0.0f, 0.0f, 1.0f}, 0},
}};
inline constexpr std::array<HoldKey, 2> LAUNCH = {{
    {0.25f, {19.0f, -6.0f, 2.0f}, {0.15f, 0.0f, 1.0f}, 0},
    {0.6f, {12.0f, -9.0f, -26.0f}, {0.0f, 0.0f, 1.0f}, 0},
}};
// Positions are offsets from the hold's.
inline constexpr std::array<HoldKey, 3> INSPECT = {{
    {0.6f, {-2.0f, 4.0f, 3.0f}, {-0.6f, 0.6f, 0.5f}, 0},
    {1.4f, {-2.0f, 4.0f, 3.0f}, {0.6f, 0.6f, 0.5f}, 0},
    {2.0f, {-1.0f, 2.0f, 1.5f}, {0.2f, 0.2f, 0.95f}, 0},
}};
constexpr float VIEW_MODEL_INSPECT_SECONDS = 2.6f;
constexpr float VIEW_MODEL_DRAW_SECONDS = 0.35f;

// One view's memory across frames (the session keeps one for its own view and
// one for a watched player's).
struct ViewModel {
  uint8_t shown_item = ITEM_HANDS;
  float draw_time = 0.0f;  // seconds since shown_item was taken out
  float bob_phase = 0.0f;  // 0..2 pi
  float bob_amount = 0.0f;
  uint16_t action_serial = 0;
  uint8_t action = 0;  // running ItemAction, 0 none
  uint8_t action_item = ITEM_HANDS;
  float action_time = 1e9f;
  float still_time = 0.0f;
  float inspect_time = 1e9f;  // 1e9: no inspect
  float last_pitch = 0.0f;
  float last_yaw = 0.0f;
  float sway[2] = {0.0f, 0.0f};  // left, up
  std::array<PropInstance, VIEW_MODEL_JOINTS> palette{};
};

// What the frame hands the view model.
struct ViewModelInput {
  uint8_t item = ITEM_HANDS;  // in hand now
  uint8_t action = 0;         // the last action and the item it used
  uint8_t action_item = ITEM_HANDS;
  uint16_t action_serial = 0;  // changes with every new action
  float velocity[2] = {0.0f, 0.0f};
  bool on_ground = false;
  Vec3 eye;
  float pitch = 0.0f;
  float yaw = 0.0f;
  float dt = 0.0f;
  float inspect_delay = 8.0f;  // seconds standing still before the inspect; 0 never
  float corner_x = 0.0f;       // from view_model_corner
  float corner_y = 0.0f;
};

struct ViewModelSettings {
  bool draw = true;  // cl_viewmodel
  float bob = 1.0f;  // cl_bob
  bool left_hand = false;  // cl_righthand 0
  float zoom = 1.0f;  // used within 0.7..1.2
  float size = 1.0f;  // used within 0.7..1
};

// The screen corner the hands slide toward as they shrink: tan(fov / 2) x
// 0.75 across (times the aspect) and up; written into `input` and returned.
ViewModelInput& view_model_corner(float fov_degrees, float aspect, ViewModelInput& input);

// One frame. True when the arm is drawn: *arm then gets {character, the
// palette, its joint count}, and *item_drawn says whether *item holds the
// held item. An empty hand, an unknown character, drawing switched off or a
// character without complete hands draw nothing.
bool view_model_update(ViewModel& vm, std::span<const WorldCharacter> characters,
                       std::span<const WorldHeldModel> held_models, int32_t character, const ViewModelInput& input,
                       const ViewModelSettings& settings, CharacterDraw* arm, HeldDraw* item, bool* item_drawn);

// The pose `time` seconds along the keys, starting from the hold at 0.
Hold along(const Hold& hold, const HoldKey* keys, uint32_t key_count, float time);
// Along three keys, then back to the hold by `end`.
Hold along_and_back(const Hold& hold, const HoldKey* keys, float end, float time);
// The rotation taking unit direction `from` onto unit direction `to`.
PropInstance affine_turn(Vec3 from, Vec3 to);

}  // namespace qm
