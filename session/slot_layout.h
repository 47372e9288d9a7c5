// Which item sits on which number key (a layout per side, read from
// cl_inventory_trolls and cl_inventory_hunters) and the picking rules behind
// slot1..slot4, lastinv, invnext and invprev. The picking functions only
// decide which item to take in hand; the caller turns an answer other than
// ITEM_NONE into "use <item name>", which the server carries out.
//
//   std::string errors;
//   SlotLayout layout = slot_layout_parse("stick smoke", TEAM_HUNTERS, &errors);
//   // stick firework medicine -, errors: "smoke" isn't an item of this side
//   ItemType take = slot_pick(pick, layout, inventory, 1);
//
// Everything but the session_ functions is a pure operation on plain values.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/client_cvars.h"
#include "sim/items.h"
#include "sim/team.h"

namespace qm {

struct GameSession;

constexpr int SLOT_COUNT = 4;

// Slot 0..3 (keys 1..4); ITEM_NONE marks an empty slot. A parsed layout holds
// no item twice and no item its side may not carry.
struct SlotLayout {
  std::array<uint8_t, SLOT_COUNT> items{ITEM_NONE, ITEM_NONE, ITEM_NONE, ITEM_NONE};
};

// Boxes are slot positions as the HUD shows them; -1 none.
struct SlotPick {
  int32_t current_box = -1;
  int32_t previous_box = -1;
};

// True for sides 1 and 2 and the items 1..4 the side may carry; never for
// hands or none.
bool side_carries(Team side, ItemType item);

// Words are separated by runs of blanks and commas (not tabs); "-" and
// "hands" leave their slot empty. A wrong word is reported and skipped, never
// failing the whole text, and the side's items no word placed fill the empty
// slots in item order. *errors (may be null) gets the reports joined with
// "; ", empty when there were none.
SlotLayout slot_layout_parse(std::string_view text, Team side, std::string* errors);
// Item words and "-", one blank apart: the form the cvars store.
std::string slot_layout_text(const SlotLayout& layout);
// The first slot holding the item, -1 when none.
int slot_layout_find(const SlotLayout& layout, ItemType item);
// The settings screen's edit: puts the item on the slot, swapping with the
// slot it held before (ITEM_NONE moves the slot's item to the first empty
// slot), so no item ever sits on two keys.
void slot_layout_put(SlotLayout& layout, int slot, ItemType item);
// The slot's item when it is carried, else the hands.
ItemType slot_layout_take(const SlotLayout& layout, const Inventory& inv, int slot);
// Where empty hands show: the preferred box when it is empty or its item is
// used up, else the first such box; -1 when every box holds a carried item.
int slot_layout_hands_box(const SlotLayout& layout, const Inventory& inv, int preferred);
// The inventory the boxes show: the other one while watching (other may
// then be null, which shows none), else the own one.
const Inventory* slot_boxes_inventory(bool watching, const Inventory& own, const Inventory* other);
// The box shown as selected: the held item's slot, or the hands box (the
// pick's current box preferred) while the hands are empty.
int slot_pick_box(const SlotPick& pick, const SlotLayout& layout, const Inventory& inv);

// A key 1..4 (slot 0..3): the slot's carried item or the hands; a slot
// outside 0..3 gives the hands and changes nothing.
ItemType slot_pick(SlotPick& pick, const SlotLayout& layout, const Inventory& inv, int slot);
// Back to the box picked before; ITEM_NONE before there was one.
ItemType slot_pick_last(SlotPick& pick, const SlotLayout& layout, const Inventory& inv);
// Through the carried items in slot order with one stop for empty hands at
// the hands box; ITEM_NONE when there is nowhere else to go.
ItemType slot_pick_step(SlotPick& pick, const SlotLayout& layout, const Inventory& inv, int step);

// The session's layout for a side, parsed again only after its cvar changed
// (one QM-INV-01 console line per change with errors); the fixed empty
// layout for no side. Without a side argument: the local player's side.
const SlotLayout& session_slot_layout(GameSession& session, const ClientCvars& cvars, Team side);
const SlotLayout& session_slot_layout(GameSession& session, const ClientCvars& cvars);

// The picking rules on the session's pick, with the local player's layout
// and inventory.
ItemType session_select_slot(GameSession& session, const ClientCvars& cvars, int slot);
ItemType session_last_slot(GameSession& session, const ClientCvars& cvars);
ItemType session_step_slot(GameSession& session, const ClientCvars& cvars, int step);

}  // namespace qm
