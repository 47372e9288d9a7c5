// The rules that put the four usable items into hands on screen: which held
// model shows an item, how long each item action lasts and when the item
// leaves the hand, the transform of an item gripped by a character's hand,
// where a launched firework's rocket flies, and whether a launch is news.
//
//   ItemType shown = item_in_hand(ITEM_HANDS, hands.use_motion, hands.used_item, since_action);
//   HeldDraw draw;
//   if (held_item_third_person(world.held_models, character, joints, shown, false, &draw, false)) ...
//
// Pure functions of their arguments; nothing allocates.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "core/vec3.h"
#include "render/prop_instance.h"
#include "render/world_renderer.h"
#include "sim/item_world.h"
#include "sim/items.h"
#include "sim/team.h"

namespace qm {

// What an item use looks like in the hands; the values of ItemHands::use_motion.
enum ItemAction : uint8_t {
  ITEM_ACTION_NONE = 0,
  ITEM_ACTION_SWING = 1,   // stick
  ITEM_ACTION_THROW = 2,   // smoke bomb
  ITEM_ACTION_DRINK = 3,   // medicine
  ITEM_ACTION_LAUNCH = 4,  // firework
};

// How long an action lasts and when the item leaves the hand (seconds into
// it); an item that stays in the hand releases at 1e9.
struct ItemTiming {
  float seconds;
  float release;
};
inline constexpr std::array<ItemTiming, 5> TIMING = {{
    {0.0f, 0.0f},
    {0.45f, 1e9f},
    {0.6f, 0.3f},
    {2.8f, 1e9f},
    {0.6f, 0.3f},
}};

// Where along a held model's height, from its lowest to its highest z, the
// hand closes; by held-model index.
inline constexpr std::array<float, 4> GRIP_SHARE = {0.2f, 0.4f, 0.45f, 0.5f};

// A launched firework leaves the hand this many ticks after the launch, as
// the launch action releases it.
constexpr uint32_t FIREWORK_RELEASE_TICKS = 30;

// 0 stick, 1 firework, 2 medicine, 3 smoke: the order the held models load
// in; -1 for the hands and anything else.
int32_t held_model_index(ItemType item);

// The two TIMING columns; 0 above 4.
float item_action_seconds(uint8_t action);
float item_action_release(uint8_t action);

// The item a hand shows `seconds` into `action` (which used `action_item`)
// while `held` is the item in hand: the used item until its release, then
// an empty hand until the action ends, then the held item again. No action,
// an unknown one or a time before (or not) 0 shows the held item.
ItemType item_in_hand(ItemType held, uint8_t action, ItemType action_item, float seconds);

// Places `item` in a character's posed hand: the item's grip point (0, 0, d)
// on the hand's grip, d from the model's height and GRIP_SHARE. `joints` is
// the character's palette (world x inverse bind, one per joint, at least as
// many as the model has up to 64). False, *out untouched, for an item
// outside 1..4, a held model missing or not loaded, or an unfitted hand.
// With `upright` the item stands straight up around the same grip point,
// turned to the hand's heading.
bool held_item_third_person(std::span<const WorldHeldModel> models, const WorldCharacter& character,
                            const PropInstance* joints, ItemType item, bool left_hand, HeldDraw* out, bool upright);

// True when a firework was launched at or after *launch_mark and the viewer
// is a Hunter; the mark moves past every launch seen whoever views.
bool firework_news(const ItemWorld& items, Team viewer, uint32_t* launch_mark);

// Where a launched rocket flies at `now_ticks`: from 20 units over the launch
// spot (its lowest point) to the burst, between the release and the burst.
// False before and after, when the burst is not above the start, or when the
// camera is inside the rocket's box grown by `margin`.
bool firework_rocket_place(const Firework& firework, float now_ticks, Vec3 bounds_min, Vec3 bounds_max, Vec3 camera,
                           float margin, Vec3* out);

}  // namespace qm
