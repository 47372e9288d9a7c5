/*
 * Checks how build_move_input turns held and tapped keys, view angles and mouse motion into one
 * move command per tick. The build helper always passes pitch -90 and yaw 10. Each build reads the
 * KButton states and resets their went_down and went_up counts, and it zeroes the mouse
 * accumulators, so consecutive builds see only what happened in between. The last test covers the
 * frozen and cleared forms of a command.
 */
#include "sim/move_input.h"

#include <gtest/gtest.h>

#include <cmath>

namespace qm::move_input_test {
namespace {

MoveInput build(InputButtons& b, uint32_t tick = 7) {
  return build_move_input(b, ViewAngles{-90.0f, 10.0f}, tick);
}

TEST(MoveInput, TickAnglesAndHeldKeys) {
  InputButtons b;
  kbutton_down(b.buttons[BUTTON_FORWARD], 26);
  kbutton_down(b.buttons[BUTTON_MOVERIGHT], 7);
  kbutton_down(b.buttons[BUTTON_DUCK], 224);

  MoveInput first = build(b, 41);
  EXPECT_EQ(first.tick, 41u);
  // Angles map to 16 bits of a turn: -90 is -16384, which wraps to 49152, and 10/360*65536 is
  // 1820.4, which becomes 1820.
  EXPECT_EQ(first.pitch, 49152);
  EXPECT_EQ(first.yaw, 1820);
  EXPECT_EQ(first.buttons, IN_FORWARD | IN_MOVERIGHT | IN_DUCK);
  // Pressed during this tick: half of it.
  EXPECT_EQ(first.key_quarters[0], 2);
  EXPECT_EQ(first.key_quarters[3], 2);
  // Slot 1 is the back key, which isn't held here. Duck is reported only as a button bit and has
  // no slot.
  EXPECT_EQ(first.key_quarters[1], 0);

  MoveInput second = build(b);
  EXPECT_EQ(second.key_quarters[0], 4);
  EXPECT_EQ(second.key_quarters[3], 4);
  EXPECT_EQ(second.buttons, IN_FORWARD | IN_MOVERIGHT | IN_DUCK);

  // After every build, each button's went_down and went_up counts are back to zero.
  for (const KButton& k : b.buttons) {
    EXPECT_EQ(k.went_down, 0);
    EXPECT_EQ(k.went_up, 0);
  }
}

TEST(MoveInput, TapsBetweenTwoCommands) {
  InputButtons b;
  build(b);
  // Forward and jump pressed and released before the next command.
  for (int action : {BUTTON_FORWARD, BUTTON_JUMP, BUTTON_ATTACK2}) {
    kbutton_down(b.buttons[action], 40);
    kbutton_up(b.buttons[action], 40);
  }
  MoveInput in = build(b);
  // A key pressed and released before one build still counts for 1 quarter. The released forward
  // key loses its button bit, but the tapped jump and attack2 keys still set theirs.
  EXPECT_EQ(in.key_quarters[0], 1);
  EXPECT_EQ(in.buttons, IN_JUMP | IN_ATTACK2);  // bit 0 stays clear
  // The tap reaches exactly one command.
  EXPECT_EQ(build(b).buttons, 0);
}

TEST(MoveInput, ReleasedAndPressedAgainWithinATick) {
  InputButtons b;
  kbutton_down(b.buttons[BUTTON_BACK], 22);
  build(b);
  kbutton_up(b.buttons[BUTTON_BACK], 22);
  kbutton_down(b.buttons[BUTTON_BACK], 22);
  MoveInput in = build(b);
  // A key released and pressed again since the last build counts for 3 quarters and is still
  // reported as held.
  EXPECT_EQ(in.key_quarters[1], 3);
  EXPECT_EQ(in.buttons, IN_BACK);

  kbutton_up(b.buttons[BUTTON_BACK], 22);
  in = build(b);
  EXPECT_EQ(in.key_quarters[1], 0);
  EXPECT_EQ(in.buttons, 0);
}

TEST(MoveInput, AnalogMoves) {
  struct Case { float forward, side; int16_t want_forward, want_side; };
  // When the larger component exceeds 1023, both are scaled by the same factor so the direction is
  // kept. For 1e30 and 2e30, the factor 1023/2e30 gives 511.5 and 1023, and 511.5 rounds away from
  // zero to 512.
  const Case cases[] = {
      {2046.0f, -1023.0f, 1023, -512},  // scaled together, -511.5 away from zero
      {10.5f, -10.5f, 11, -11},
      {-0.4f, 1023.0f, 0, 1023},
      {-5000.0f, 0.0f, -1023, 0},
      {1e30f, 2e30f, 512, 1023},
      // Nothing sensible to move by: stand still rather than overflow.
      {INFINITY, 3.0f, 0, 0},
      {NAN, 3.0f, 0, 0},
  };
  for (const Case& c : cases) {
    InputButtons b;
    b.mouse_forward = c.forward;
    b.mouse_side = c.side;
    MoveInput in = build(b);
    EXPECT_EQ(in.analog_forward, c.want_forward) << c.forward << ", " << c.side;
    EXPECT_EQ(in.analog_side, c.want_side) << c.forward << ", " << c.side;
    // The accumulators are zeroed after every build, even when the input was infinite or NaN.
    EXPECT_EQ(b.mouse_forward, 0.0f);
    EXPECT_EQ(b.mouse_side, 0.0f);
  }
}

TEST(MoveInput, ClearMovesAndFrozen) {
  MoveInput in;
  in.tick = 99;
  in.buttons = 0xFFFF;
  in.key_quarters = {4, 3, 2, 1};
  in.pitch = 100;
  in.yaw = 200;
  in.analog_forward = -300;
  in.analog_side = 400;

  // A frozen command keeps its tick and angles and drops every button and move.
  MoveInput frozen = move_input_frozen(in);
  EXPECT_EQ(frozen.tick, 99u);
  EXPECT_EQ(frozen.pitch, 100);
  EXPECT_EQ(frozen.yaw, 200);
  EXPECT_EQ(frozen.buttons, 0);
  EXPECT_EQ(frozen.key_quarters, (std::array<uint8_t, 4>{}));
  EXPECT_EQ(frozen.analog_forward, 0);
  EXPECT_EQ(frozen.analog_side, 0);

  // Clearing moves works in place: it keeps the buttons, tick and angles and zeroes only the key
  // quarters and analog moves.
  move_input_clear_moves(in);
  EXPECT_EQ(in.tick, 99u);
  EXPECT_EQ(in.buttons, 0xFFFF);
  EXPECT_EQ(in.pitch, 100);
  EXPECT_EQ(in.yaw, 200);
  EXPECT_EQ(in.key_quarters, (std::array<uint8_t, 4>{}));
  EXPECT_EQ(in.analog_forward, 0);
  EXPECT_EQ(in.analog_side, 0);
}

}  // namespace
}  // namespace qm::move_input_test
