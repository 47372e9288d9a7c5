// The number keys' layouts: the text format with its error reports, the
// settings screen's edit, and the picking behind slot1..4, lastinv, invnext
// and invprev; then the session's cached layouts on a running local server.
#include "session/slot_layout.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/command.h"
#include "core/config_files.h"
#include "session/game_session.h"
#include "tests/test_paths.h"

namespace qm::slot_layout_test {
namespace {

constexpr uint8_t E = ITEM_NONE;

SlotLayout layout_of(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
  SlotLayout layout;
  layout.items = {a, b, c, d};
  return layout;
}

std::string items_text(const SlotLayout& layout) { return slot_layout_text(layout); }

Inventory carrying(std::initializer_list<ItemType> items, ItemType selected = ITEM_HANDS) {
  Inventory inv;
  for (ItemType item : items) inv.count[item] = 1;
  inv.selected = selected;
  return inv;
}

TEST(SlotLayout, ParseReportsEveryWrongWordAndFillsTheSidesItems) {
  struct Case {
    const char* text;
    Team side;
    const char* layout;  // as slot_layout_text gives it
    const char* errors;
  };
  const Case cases[] = {
      {"", TEAM_HUNTERS, "stick firework medicine -", ""},
      {"", TEAM_TROLLS, "medicine smoke - -", ""},
      {"medicine firework stick -", TEAM_HUNTERS, "medicine firework stick -", ""},
      {"medicine - - smoke", TEAM_TROLLS, "medicine - - smoke", ""},
      {"stick smoke", TEAM_HUNTERS, "stick firework medicine -", "\"smoke\" isn't an item of this side"},
      {"smoke smoke x y z", TEAM_TROLLS, "smoke medicine - -",
       "\"smoke\" is on an earlier slot already; \"x\" isn't an item of this side; \"y\" isn't an item of this "
       "side; \"z\" is past the 4th slot"},
      // Commas and blanks both separate; no word between two of them.
      {"hands,, medicine", TEAM_TROLLS, "smoke medicine - -", ""},
      {" ,-  ,smoke,", TEAM_TROLLS, "medicine smoke - -", ""},
      {"Smoke", TEAM_TROLLS, "medicine smoke - -", "\"Smoke\" isn't an item of this side"},
      // A tab is part of the word.
      {"smoke\tmedicine", TEAM_TROLLS, "medicine smoke - -", "\"smoke\tmedicine\" isn't an item of this side"},
      {"stick medicine", TEAM_NONE, "- - - -",
       "\"stick\" isn't an item of this side; \"medicine\" isn't an item of this side"},
      {"- hands - - smoke stick", TEAM_HUNTERS, "stick firework medicine -",
       "\"smoke\" is past the 4th slot; \"stick\" is past the 4th slot"},
      {"- - - -", TEAM_HUNTERS, "stick firework medicine -", ""},
      {"x x x x", TEAM_HUNTERS, "stick firework medicine -",
       "\"x\" isn't an item of this side; \"x\" isn't an item of this side; \"x\" isn't an item of this side; \"x\" "
       "isn't an item of this side"},
  };
  for (const Case& c : cases) {
    std::string errors = "stale";
    const SlotLayout layout = slot_layout_parse(c.text, c.side, &errors);
    EXPECT_EQ(items_text(layout), c.layout) << c.text;
    EXPECT_EQ(errors, c.errors) << c.text;
  }
  // The error text is optional.
  EXPECT_EQ(items_text(slot_layout_parse("x", TEAM_TROLLS, nullptr)), "medicine smoke - -");
}

TEST(SlotLayout, TextFindAndSideCarries) {
  // Both defaults come back as they were written.
  EXPECT_EQ(slot_layout_text(slot_layout_parse("medicine - - smoke", TEAM_TROLLS, nullptr)), "medicine - - smoke");
  EXPECT_EQ(slot_layout_text(slot_layout_parse("medicine firework stick -", TEAM_HUNTERS, nullptr)),
            "medicine firework stick -");
  EXPECT_EQ(slot_layout_text(SlotLayout{}), "- - - -");
  const SlotLayout l = layout_of(ITEM_MEDICINE, E, E, ITEM_SMOKE);
  EXPECT_EQ(slot_layout_find(l, ITEM_SMOKE), 3);
  EXPECT_EQ(slot_layout_find(l, ITEM_NONE), 1);
  EXPECT_EQ(slot_layout_find(l, ITEM_STICK), -1);
  EXPECT_EQ(slot_layout_find(layout_of(1, 2, 3, 4), ITEM_NONE), -1);

  struct Carry {
    Team side;
    ItemType item;
    bool carries;
  };
  const Carry carries[] = {
      {TEAM_TROLLS, ITEM_MEDICINE, true}, {TEAM_TROLLS, ITEM_SMOKE, true},    {TEAM_TROLLS, ITEM_STICK, false},
      {TEAM_HUNTERS, ITEM_STICK, true},   {TEAM_HUNTERS, ITEM_FIREWORK, true}, {TEAM_HUNTERS, ITEM_SMOKE, false},
      {TEAM_NONE, ITEM_MEDICINE, false},  {TEAM_TROLLS, ITEM_HANDS, false},   {TEAM_HUNTERS, ITEM_NONE, false},
      {static_cast<Team>(3), ITEM_MEDICINE, false}, {TEAM_TROLLS, static_cast<ItemType>(9), false},
  };
  for (const Carry& c : carries) EXPECT_EQ(side_carries(c.side, c.item), c.carries) << int(c.side) << " " << int(c.item);
}

TEST(SlotLayout, PutSwapsSoNoItemSitsOnTwoKeys) {
  struct Case {
    SlotLayout before;
    int slot;
    ItemType item;
    const char* after;
  };
  const SlotLayout hunters = layout_of(ITEM_MEDICINE, ITEM_FIREWORK, ITEM_STICK, E);
  const Case cases[] = {
      {hunters, 0, ITEM_STICK, "stick firework medicine -"},        // swaps with the stick's slot
      {hunters, 3, ITEM_MEDICINE, "- firework stick medicine"},     // onto the empty key
      {hunters, 1, ITEM_NONE, "medicine - stick firework"},         // the firework to the first empty slot
      {hunters, 3, ITEM_NONE, "medicine firework stick -"},         // empty into empty: nothing
      {hunters, 4, ITEM_STICK, "medicine firework stick -"},        // no such slot
      {hunters, -1, ITEM_STICK, "medicine firework stick -"},
      {hunters, 3, ITEM_SMOKE, "medicine firework stick smoke"},    // not held anywhere: written
      {layout_of(1, 2, 3, 4), 0, ITEM_NONE, "stick firework medicine smoke"},  // no empty slot
      {layout_of(1, 2, 3, E), 2, ITEM_SMOKE, "stick firework smoke -"},       // replaces
  };
  for (const Case& c : cases) {
    SlotLayout l = c.before;
    slot_layout_put(l, c.slot, c.item);
    EXPECT_EQ(slot_layout_text(l), c.after) << c.slot << " " << int(c.item);
  }
}

TEST(SlotLayout, TakeHandsBoxAndTheBoxesInventory) {
  const SlotLayout l = layout_of(ITEM_MEDICINE, E, ITEM_FIREWORK, ITEM_STICK);
  const Inventory inv = carrying({ITEM_MEDICINE, ITEM_STICK});
  EXPECT_EQ(slot_layout_take(l, inv, 0), ITEM_MEDICINE);
  EXPECT_EQ(slot_layout_take(l, inv, 1), ITEM_HANDS);  // empty
  EXPECT_EQ(slot_layout_take(l, inv, 2), ITEM_HANDS);  // not carried
  EXPECT_EQ(slot_layout_take(l, inv, 3), ITEM_STICK);
  EXPECT_EQ(slot_layout_take(l, inv, 4), ITEM_HANDS);
  EXPECT_EQ(slot_layout_take(l, inv, -1), ITEM_HANDS);

  EXPECT_EQ(slot_layout_hands_box(l, inv, 2), 2);   // preferred: its item is used up
  EXPECT_EQ(slot_layout_hands_box(l, inv, 3), 1);   // preferred holds the stick: the first free box
  EXPECT_EQ(slot_layout_hands_box(l, inv, -1), 1);
  EXPECT_EQ(slot_layout_hands_box(l, inv, 7), 1);
  EXPECT_EQ(slot_layout_hands_box(layout_of(1, 2, 3, 4), carrying({ITEM_STICK, ITEM_FIREWORK, ITEM_MEDICINE, ITEM_SMOKE}), 0),
            -1);

  const Inventory other = carrying({ITEM_SMOKE});
  EXPECT_EQ(slot_boxes_inventory(false, inv, &other), &inv);
  EXPECT_EQ(slot_boxes_inventory(true, inv, &other), &other);
  EXPECT_EQ(slot_boxes_inventory(true, inv, nullptr), nullptr);
}

// The server's answer to "use <item>", as the next tick would give it.
void use(Inventory& inv, ItemType item) {
  if (item != ITEM_NONE) inv.selected = item;
}

TEST(SlotPick, KeysLastAndOutsideSlots) {
  const SlotLayout trolls = layout_of(ITEM_MEDICINE, E, E, ITEM_SMOKE);
  Inventory inv = carrying({ITEM_MEDICINE, ITEM_SMOKE});
  SlotPick pick;
  EXPECT_EQ(slot_pick_last(pick, trolls, inv), ITEM_NONE);  // nothing picked before
  EXPECT_EQ(pick.current_box, -1);

  // An empty key gives the hands, shown on that box.
  EXPECT_EQ(slot_pick(pick, trolls, inv, 2), ITEM_HANDS);
  EXPECT_EQ(pick.current_box, 2);
  EXPECT_EQ(slot_pick_box(pick, trolls, inv), 2);

  EXPECT_EQ(slot_pick(pick, trolls, inv, 4), ITEM_HANDS);  // no fifth key: nothing changes
  EXPECT_EQ(pick.current_box, 2);
  EXPECT_EQ(pick.previous_box, 1);  // the hands box shown before the first pick

  // Keys 1 and 3 both holding items: lastinv switches between them.
  const SlotLayout l = layout_of(ITEM_MEDICINE, E, ITEM_SMOKE, E);
  pick = SlotPick{};
  inv.selected = ITEM_HANDS;
  use(inv, slot_pick(pick, l, inv, 0));
  use(inv, slot_pick(pick, l, inv, 2));
  EXPECT_EQ(inv.selected, ITEM_SMOKE);
  for (ItemType expected : {ITEM_MEDICINE, ITEM_SMOKE, ITEM_MEDICINE, ITEM_SMOKE}) {
    const ItemType got = slot_pick_last(pick, l, inv);
    EXPECT_EQ(got, expected);
    use(inv, got);
  }
  // Picking the box already shown keeps the box before it.
  EXPECT_EQ(slot_pick(pick, l, inv, 2), ITEM_SMOKE);
  EXPECT_EQ(pick.previous_box, 0);
}

TEST(SlotPick, EmptySlotThreeShowsTheHandsThere) {
  const SlotLayout l = layout_of(ITEM_MEDICINE, E, ITEM_SMOKE, E);
  Inventory inv = carrying({ITEM_MEDICINE, ITEM_SMOKE}, ITEM_MEDICINE);
  SlotPick pick;
  EXPECT_EQ(slot_pick(pick, l, inv, 3), ITEM_HANDS);
  EXPECT_EQ(pick.current_box, 3);
  EXPECT_EQ(pick.previous_box, 0);
  use(inv, ITEM_HANDS);
  EXPECT_EQ(slot_pick_box(pick, l, inv), 3);  // not slot 1, empty as well
  // A used-up item's key also takes the hands.
  inv.count[ITEM_SMOKE] = 0;
  EXPECT_EQ(slot_pick(pick, l, inv, 2), ITEM_HANDS);
  EXPECT_EQ(slot_pick_box(pick, l, inv), 2);
}

TEST(SlotPick, StepCyclesThroughCarriedItemsAndTheHandsBox) {
  // Hunters: medicine used up, firework and stick carried, the last key empty.
  const SlotLayout l = layout_of(ITEM_MEDICINE, ITEM_FIREWORK, ITEM_STICK, E);
  Inventory inv = carrying({ITEM_FIREWORK, ITEM_STICK});
  SlotPick pick;
  // From hands (box 0, the first free one): firework, stick, then hands at
  // box 0 again; box 3 (empty, not the hands box) is skipped.
  const ItemType forward[] = {ITEM_FIREWORK, ITEM_STICK, ITEM_HANDS, ITEM_FIREWORK};
  const int forward_boxes[] = {1, 2, 0, 1};
  for (int i = 0; i < 4; ++i) {
    const ItemType got = slot_pick_step(pick, l, inv, 1);
    EXPECT_EQ(got, forward[i]) << i;
    EXPECT_EQ(pick.current_box, forward_boxes[i]) << i;
    use(inv, got);
  }
  const ItemType backward[] = {ITEM_HANDS, ITEM_STICK, ITEM_FIREWORK, ITEM_HANDS};
  const int backward_boxes[] = {0, 2, 1, 0};
  for (int i = 0; i < 4; ++i) {
    const ItemType got = slot_pick_step(pick, l, inv, -1);
    EXPECT_EQ(got, backward[i]) << i;
    EXPECT_EQ(pick.current_box, backward_boxes[i]) << i;
    use(inv, got);
  }
  // Step 0 goes forward.
  EXPECT_EQ(slot_pick_step(pick, l, inv, 0), ITEM_FIREWORK);
  use(inv, ITEM_FIREWORK);

  // Forward from the last carried item wraps to slot 0.
  const SlotLayout full = layout_of(ITEM_STICK, ITEM_FIREWORK, ITEM_MEDICINE, E);
  Inventory all = carrying({ITEM_STICK, ITEM_FIREWORK, ITEM_MEDICINE}, ITEM_MEDICINE);
  pick = SlotPick{};
  EXPECT_EQ(slot_pick_step(pick, full, all, 1), ITEM_HANDS);  // the empty box 3 holds the hands
  use(all, ITEM_HANDS);
  EXPECT_EQ(slot_pick_step(pick, full, all, 1), ITEM_STICK);
  EXPECT_EQ(pick.current_box, 0);

  // Nothing carried, every slot empty: from the hands box there is nowhere to go.
  SlotPick none;
  const Inventory bare;
  EXPECT_EQ(slot_pick_step(none, SlotLayout{}, bare, 1), ITEM_NONE);
  EXPECT_EQ(slot_pick_step(none, SlotLayout{}, bare, -1), ITEM_NONE);
  EXPECT_EQ(none.current_box, -1);
  // Every box holding a carried item and the one in hand not on a key.
  SlotPick stuck;
  const SlotLayout four = layout_of(1, 2, 3, 4);
  Inventory smoke_only = carrying({ITEM_STICK, ITEM_FIREWORK, ITEM_MEDICINE, ITEM_SMOKE}, ITEM_SMOKE);
  EXPECT_EQ(slot_pick_step(stuck, four, smoke_only, -1), ITEM_MEDICINE);
  EXPECT_EQ(stuck.previous_box, 3);
}

// A session on the yard map's local server: the layouts it parses (the slot
// commands' pick on it is in session_test.cpp).
class SessionSlots : public ::testing::Test {
 protected:
  void SetUp() override {
    command_system_init(commands_);
    cvars_ = register_client_cvars(commands_);
    session_ = std::make_unique<GameSession>();
    session_->commands = &commands_;
    session_->server.seed_override = 7;
    std::string text;
    ASSERT_TRUE(read_text_file(test_source_dir() + "/tests/maps/bot_yard.map", &text));
    std::string err;
    ASSERT_TRUE(local_server_start(session_->server, commands_, text, &err)) << err;
    commands_.log.clear();
  }
  void TearDown() override {
    if (session_) local_server_stop(session_->server);
  }
  void run(const std::string& line) { command_execute(commands_, line); }
  std::vector<std::string> printed() {
    std::vector<std::string> lines(commands_.log.begin(), commands_.log.end());
    commands_.log.clear();
    return lines;
  }

  CommandSystem commands_;
  ClientCvars cvars_;
  std::unique_ptr<GameSession> session_;
};

TEST_F(SessionSlots, ALayoutIsParsedAgainOnlyAfterItsCvarChanged) {
  GameSession& s = *session_;
  EXPECT_EQ(slot_layout_text(session_slot_layout(s, cvars_, TEAM_HUNTERS)), "medicine firework stick -");
  EXPECT_EQ(slot_layout_text(session_slot_layout(s, cvars_, TEAM_TROLLS)), "medicine - - smoke");
  EXPECT_TRUE(printed().empty());

  run("cl_inventory_hunters \"stick smoke\"");
  printed();
  EXPECT_EQ(slot_layout_text(session_slot_layout(s, cvars_, TEAM_HUNTERS)), "stick firework medicine -");
  EXPECT_EQ(printed(), (std::vector<std::string>{
                           "QM-INV-01 cl_inventory_hunters \"stick smoke\": \"smoke\" isn't an item of this side; "
                           "using \"stick firework medicine -\""}));
  // Used again without a change: no second report, the same layout.
  EXPECT_EQ(slot_layout_text(session_slot_layout(s, cvars_, TEAM_HUNTERS)), "stick firework medicine -");
  EXPECT_TRUE(printed().empty());
  // The layout held is the parsed one, not the text: editing the text behind
  // the counter's back changes nothing.
  cvars_.cl_inventory_hunters->text = "- - - -";
  EXPECT_EQ(slot_layout_text(session_slot_layout(s, cvars_, TEAM_HUNTERS)), "stick firework medicine -");
  run("cl_inventory_hunters \"firework\"");
  printed();
  EXPECT_EQ(slot_layout_text(session_slot_layout(s, cvars_, TEAM_HUNTERS)), "firework stick medicine -");
  EXPECT_TRUE(printed().empty());

  // No side: the fixed empty layout, whatever the cvars say.
  EXPECT_EQ(slot_layout_text(session_slot_layout(s, cvars_, TEAM_NONE)), "- - - -");
  s.server.player_team = TEAM_NONE;
  EXPECT_EQ(slot_layout_text(session_slot_layout(s, cvars_)), "- - - -");
  s.server.player_team = TEAM_TROLLS;
  EXPECT_EQ(slot_layout_text(session_slot_layout(s, cvars_)), "medicine - - smoke");

  // A missing cvar keeps what was stored.
  ClientCvars none;
  EXPECT_EQ(slot_layout_text(session_slot_layout(s, none, TEAM_HUNTERS)), "firework stick medicine -");
}

}  // namespace
}  // namespace qm::slot_layout_test
