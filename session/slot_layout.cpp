/*
 * Puts a side's items on numbered keys and turns key presses into the item to select.
 * slot_layout_parse reads a word list into a layout and fills any unplaced items of the side into
 * empty slots. session_slot_layout keeps one parsed layout per side and parses again only when
 * that side's cvar reports a new change count. The pick functions keep the current and previous
 * box in SlotPick; a box whose item is not carried stands for empty hands, and a press that
 * changes nothing gives ITEM_NONE.
 */
#include "session/slot_layout.h"

#include "core/command.h"
#include "session/game_session.h"

namespace qm {

namespace {

// A player without a side has no items to put on keys.
const SlotLayout NO_SIDE_LAYOUT{};

bool in_slots(int slot) { return slot >= 0 && slot < SLOT_COUNT; }

// An item on the key that the inventory still holds; hands and none never
// count, so such a slot is where empty hands may show.
bool holds_carried(const SlotLayout& layout, const Inventory& inv, int slot) {
  const uint8_t item = layout.items[static_cast<size_t>(slot)];
  return item > ITEM_HANDS && item < ITEM_TYPE_COUNT && inv.count[item] != 0;
}

bool is_separator(char c) { return c == ' ' || c == ','; }

// Side 1 is the first entry.
int side_index(Team side) { return side == TEAM_HUNTERS ? 1 : 0; }

}  // namespace

bool side_carries(Team side, ItemType item) {
  if (side != TEAM_TROLLS && side != TEAM_HUNTERS) return false;
  // Only items from stick to smoke can belong to a side, so anything outside that range is refused
  // before item_info is asked.
  if (item < ITEM_STICK || item > ITEM_SMOKE) return false;
  const ItemInfo& info = item_info(item);
  return (side == TEAM_TROLLS ? info.trolls : info.hunters) != 0;
}

SlotLayout slot_layout_parse(std::string_view text, Team side, std::string* errors) {
  SlotLayout layout;
  std::string joined;
  const auto report = [&joined](std::string_view word, const char* what) {
    if (!joined.empty()) joined += "; ";
    joined += '"';
    joined += word;
    joined += what;
  };
  int k = 0;
  size_t i = 0;
  while (i < text.size()) {
    if (is_separator(text[i])) {
      ++i;
      continue;
    }
    size_t end = i;
    while (end < text.size() && !is_separator(text[end])) ++end;
    const std::string word(text.substr(i, end - i));
    i = end;
    // Extra words are reported but scanning goes on, so the error text names every word past the
    // last slot.
    if (k == SLOT_COUNT) {
      report(word, "\" is past the 4th slot");
      continue;
    }
    const int slot = k++;
    // "-" or "hands" uses up its slot and leaves it ITEM_NONE; the fill loop below may still put
    // an unplaced item there.
    if (word == "-" || word == "hands") continue;
    const ItemType item = item_by_name(word.c_str());
    if (side_carries(side, item)) {
      // For a repeated item the first slot keeps it, and the later slot stays empty.
      if (slot_layout_find(layout, item) >= 0) {
        report(word, "\" is on an earlier slot already");
      } else {
        layout.items[static_cast<size_t>(slot)] = item;
      }
    } else {
      report(word, "\" isn't an item of this side");
    }
  }
  // Every item of the side gets a key while there is room.
  for (uint8_t item = ITEM_STICK; item <= ITEM_SMOKE; ++item) {
    if (!side_carries(side, static_cast<ItemType>(item)) || slot_layout_find(layout, static_cast<ItemType>(item)) >= 0) {
      continue;
    }
    const int empty = slot_layout_find(layout, ITEM_NONE);
    if (empty >= 0) layout.items[static_cast<size_t>(empty)] = item;
  }
  // The text is empty when every word was accepted.
  if (errors) *errors = std::move(joined);
  return layout;
}

std::string slot_layout_text(const SlotLayout& layout) {
  std::string text;
  for (int slot = 0; slot < SLOT_COUNT; ++slot) {
    if (slot) text += ' ';
    const uint8_t item = layout.items[static_cast<size_t>(slot)];
    // Empty slots are written as "-", the same word the parser reads as an empty slot.
    text += item == ITEM_NONE ? "-" : item_info(static_cast<ItemType>(item)).name;
  }
  return text;
}

int slot_layout_find(const SlotLayout& layout, ItemType item) {
  for (int slot = 0; slot < SLOT_COUNT; ++slot) {
    if (layout.items[static_cast<size_t>(slot)] == item) return slot;
  }
  return -1;
}

void slot_layout_put(SlotLayout& layout, int slot, ItemType item) {
  if (!in_slots(slot)) return;
  uint8_t& target = layout.items[static_cast<size_t>(slot)];
  // Clearing a slot that is already empty does nothing.
  if (item == ITEM_NONE && target == ITEM_NONE) return;
  // An item already on another key swaps places with the target, so no item is ever on two keys.
  // For ITEM_NONE this finds the first empty slot, so clearing a slot moves its item there; when
  // no slot is empty, nothing changes.
  const int from = slot_layout_find(layout, item);
  if (from >= 0) {
    layout.items[static_cast<size_t>(from)] = target;
    target = item;
  } else if (item != ITEM_NONE) {
    target = item;
  }
}

ItemType slot_layout_take(const SlotLayout& layout, const Inventory& inv, int slot) {
  // An out-of-range slot, or one whose item is not carried, gives ITEM_HANDS.
  if (!in_slots(slot) || !holds_carried(layout, inv, slot)) return ITEM_HANDS;
  return static_cast<ItemType>(layout.items[static_cast<size_t>(slot)]);
}

int slot_layout_hands_box(const SlotLayout& layout, const Inventory& inv, int preferred) {
  // The preferred box is used when it shows no carried item; otherwise the lowest such box is
  // used. The result is -1 when every box holds a carried item.
  if (in_slots(preferred) && !holds_carried(layout, inv, preferred)) return preferred;
  for (int slot = 0; slot < SLOT_COUNT; ++slot) {
    if (!holds_carried(layout, inv, slot)) return slot;
  }
  return -1;
}

const Inventory* slot_boxes_inventory(bool watching, const Inventory& own, const Inventory* other) {
  // When watching, the other player's inventory is used, and that pointer may be null.
  return watching ? other : &own;
}

int slot_pick_box(const SlotPick& pick, const SlotLayout& layout, const Inventory& inv) {
  // While an item is held, the shown box is that item's key, or -1 when the item has no key.
  if (inv.selected != ITEM_HANDS) return slot_layout_find(layout, static_cast<ItemType>(inv.selected));
  return slot_layout_hands_box(layout, inv, pick.current_box);
}

ItemType slot_pick(SlotPick& pick, const SlotLayout& layout, const Inventory& inv, int slot) {
  if (!in_slots(slot)) return ITEM_HANDS;
  const int shown = slot_pick_box(pick, layout, inv);
  // Pressing the box already shown leaves previous_box as it was, so the last-box key keeps
  // pointing back.
  if (slot != shown) {
    pick.current_box = slot;
    pick.previous_box = shown;
  }
  return slot_layout_take(layout, inv, slot);
}

ItemType slot_pick_last(SlotPick& pick, const SlotLayout& layout, const Inventory& inv) {
  // ITEM_NONE means there is no last box to go back to.
  if (pick.previous_box < 0) return ITEM_NONE;
  return slot_pick(pick, layout, inv, pick.previous_box);
}

ItemType slot_pick_step(SlotPick& pick, const SlotLayout& layout, const Inventory& inv, int step) {
  const int from = slot_pick_box(pick, layout, inv);
  // Where the hands stop on this pass: the box they are held at, if any.
  const int hands = in_slots(from) && !holds_carried(layout, inv, from) ? from
                                                                        : slot_layout_hands_box(layout, inv, -1);
  const int direction = step < 0 ? -1 : 1;
  // With no shown box the walk starts just outside the row. If SLOT_COUNT were 4, a step of +1
  // would start at 3 and try box 0 first, and a step of -1 would start at 0 and try box 3 first.
  const int start = in_slots(from) ? from : (direction > 0 ? SLOT_COUNT - 1 : 0);
  for (int n = 1; n <= SLOT_COUNT; ++n) {
    // The second modulo turns the negative remainder of a backward step into a valid box.
    const int box = ((start + n * direction) % SLOT_COUNT + SLOT_COUNT) % SLOT_COUNT;
    if (box == from) return ITEM_NONE;  // every other box was tried
    if (!holds_carried(layout, inv, box) && box != hands) continue;
    pick.current_box = box;
    pick.previous_box = from;
    return slot_layout_take(layout, inv, box);
  }
  return ITEM_NONE;
}

const SlotLayout& session_slot_layout(GameSession& s, const ClientCvars& cvars, Team side) {
  // Teams other than the two sides share one layout with every slot empty.
  if (side != TEAM_TROLLS && side != TEAM_HUNTERS) return NO_SIDE_LAYOUT;
  const int index = side_index(side);
  SlotLayout& stored = s.slot_layouts[static_cast<size_t>(index)];
  const Cvar* cvar = side == TEAM_TROLLS ? cvars.cl_inventory_trolls : cvars.cl_inventory_hunters;
  if (cvar == nullptr) return stored;
  int32_t& seen = s.slot_layout_changes[static_cast<size_t>(index)];
  const int32_t changes = static_cast<int32_t>(cvar->changes);
  // Parse errors are therefore printed once for each change to the cvar, not once per call.
  if (changes == seen) return stored;
  seen = changes;
  std::string errors;
  stored = slot_layout_parse(cvar->text, side, &errors);
  if (!errors.empty() && s.commands) {
    console_print(*s.commands, "QM-INV-01 " + cvar->name + " \"" + cvar->text + "\": " + errors + "; using \"" +
                                   slot_layout_text(stored) + "\"");
  }
  return stored;
}

const SlotLayout& session_slot_layout(GameSession& s, const ClientCvars& cvars) {
  // The layout for the local player's own team.
  return session_slot_layout(s, cvars, s.server.player_team);
}

ItemType session_select_slot(GameSession& s, const ClientCvars& cvars, int slot) {
  const SlotLayout& layout = session_slot_layout(s, cvars);
  return slot_pick(s.slot_pick, layout, s.server.player_inventory, slot);
}

ItemType session_last_slot(GameSession& s, const ClientCvars& cvars) {
  const SlotLayout& layout = session_slot_layout(s, cvars);
  return slot_pick_last(s.slot_pick, layout, s.server.player_inventory);
}

ItemType session_step_slot(GameSession& s, const ClientCvars& cvars, int step) {
  const SlotLayout& layout = session_slot_layout(s, cvars);
  return slot_pick_step(s.slot_pick, layout, s.server.player_inventory, step);
}

}  // namespace qm
