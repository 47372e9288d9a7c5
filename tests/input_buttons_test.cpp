/*
 * Tests the hold and release commands that drive each action button, and the mouse look that turns
 * the view or gathers movement. The fixture registers the bind and button commands on one command
 * system. The tests then press and release buttons through command text or key events, and check
 * each KButton's held keys, down state and press and release edges. The mouse look tests set
 * angles and motion directly and check the turn, the pitch limits, strafing and what happens to
 * non-finite motion.
 */
#include "core/input_buttons.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "core/binds.h"
#include "core/command.h"

namespace qm::input_buttons_test {
namespace {

// SetUp creates the command system before either registration, so both the bind commands and the
// button commands land in it; TwoKeysHoldOneButton needs the bind commands.
struct ButtonCommands : ::testing::Test {
  CommandSystem cs;
  Binds binds;
  InputButtons buttons;
  void SetUp() override {
    command_system_init(cs);
    binds_register_commands(cs, binds);
    buttons_register_commands(cs, buttons);
  }
  // Indexes the button array by a BUTTON_* constant.
  const KButton& button(int action) const { return buttons.buttons[action]; }
};

TEST_F(ButtonCommands, TwentyCommandsWithTheirHelp) {
  for (const char* name : ACTION_NAMES) {
    const auto plus = cs.commands.find(std::string("+") + name);
    const auto minus = cs.commands.find(std::string("-") + name);
    ASSERT_NE(plus, cs.commands.end()) << name;
    ASSERT_NE(minus, cs.commands.end()) << name;
    EXPECT_EQ(plus->second.help, "hold action");
    EXPECT_EQ(minus->second.help, "release action");
    EXPECT_FALSE(plus->second.cheat || minus->second.cheat);
  }
  // The trailing number is the key code. Each press sets down only on its own button, so +attack2
  // leaves BUTTON_ATTACK untouched.
  command_execute(cs, "+attack2 9; +walk 9");
  EXPECT_EQ(button(BUTTON_ATTACK2).down, 1);
  EXPECT_EQ(button(BUTTON_WALK).down, 1);
  EXPECT_EQ(button(BUTTON_ATTACK).down, 0);
}

TEST_F(ButtonCommands, TwoKeysHoldOneButton) {
  command_execute(cs, "bind w +forward; bind UPARROW +forward");
  // Key presses go through the bindings. The button keeps each holding key in its own slot, in the
  // order they were pressed.
  binds_key_event(cs, binds, 26, true);
  binds_key_event(cs, binds, 82, true);
  EXPECT_EQ(button(BUTTON_FORWARD).keys[0], 26);
  EXPECT_EQ(button(BUTTON_FORWARD).keys[1], 82);
  // While the other key still holds the button, releasing one key keeps it down and gives no
  // release edge.
  binds_key_event(cs, binds, 26, false);
  EXPECT_EQ(button(BUTTON_FORWARD).down, 1);
  EXPECT_EQ(button(BUTTON_FORWARD).went_up, 0);
  binds_key_event(cs, binds, 82, false);
  EXPECT_EQ(button(BUTTON_FORWARD).down, 0);
  // The press edge stays at 1 even though two keys went down.
  EXPECT_EQ(button(BUTTON_FORWARD).went_down, 1);
  EXPECT_EQ(button(BUTTON_FORWARD).went_up, 1);
}

TEST_F(ButtonCommands, ConsolePressHoldsUntilPlainRelease) {
  command_execute(cs, "+jump");
  // A press with no key number is held by KEY_CONSOLE.
  EXPECT_EQ(button(BUTTON_JUMP).keys[0], KEY_CONSOLE);
  command_execute(cs, "-jump 44");  // not the key that holds it
  EXPECT_EQ(button(BUTTON_JUMP).down, 1);
  // A plain release with no number frees every held key at once, even with two keys holding the
  // button.
  command_execute(cs, "+jump 44; -jump");
  EXPECT_EQ(button(BUTTON_JUMP).down, 0);
  EXPECT_EQ(button(BUTTON_JUMP).went_up, 1);
  EXPECT_EQ(button(BUTTON_JUMP).keys[0], -1);
  EXPECT_EQ(button(BUTTON_JUMP).keys[1], -1);
}

// Key codes too large for an int neither wrap into another key's code nor
// misbehave: they saturate, and the same text releases what it pressed.
TEST_F(ButtonCommands, OversizedKeyCodesSaturate) {
  command_execute(cs, "+duck 99999999999999; +use -99999999999999; +attack x");
  EXPECT_EQ(button(BUTTON_DUCK).keys[0], std::numeric_limits<int32_t>::max());
  EXPECT_EQ(button(BUTTON_USE).keys[0], std::numeric_limits<int32_t>::min());
  // Text that is not a number is read as key 0.
  EXPECT_EQ(button(BUTTON_ATTACK).keys[0], 0);
  // The same text saturates to the same code, so each release matches the key its press stored.
  command_execute(cs, "-duck 99999999999999; -use -99999999999999; -attack x");
  EXPECT_EQ(button(BUTTON_DUCK).down, 0);
  EXPECT_EQ(button(BUTTON_USE).down, 0);
  EXPECT_EQ(button(BUTTON_ATTACK).down, 0);
}

TEST_F(ButtonCommands, ReleaseAllFreesEveryKey) {
  command_execute(cs, "+forward 26; +forward 82; +duck 5");
  // These are set to nonzero values to show that release_all clears the gathered mouse movement as
  // well.
  buttons.mouse_side = 3.0f;
  buttons.mouse_forward = -2.0f;
  buttons_release_all(buttons);
  for (const KButton& b : buttons.buttons) {
    EXPECT_EQ(b.keys[0], -1);
    EXPECT_EQ(b.keys[1], -1);
    EXPECT_EQ(b.down, 0);
  }
  EXPECT_EQ(button(BUTTON_FORWARD).went_up, 1);
  EXPECT_EQ(button(BUTTON_FORWARD).went_down, 1) << "the press edge is left for the next command";
  EXPECT_EQ(button(BUTTON_JUMP).went_up, 0) << "a button that was up does not go up again";
  EXPECT_EQ(buttons.mouse_side, 0.0f);
  EXPECT_EQ(buttons.mouse_forward, 0.0f);
}

MouseLookSettings default_mouse() {
  MouseLookSettings s;
  s.sensitivity = 3.0f;
  s.yaw_scale = 0.022f;
  s.pitch_scale = 0.022f;
  s.side_scale = 0.8f;
  s.forward_scale = 1.0f;
  s.pitch_up = 89.0f;
  s.pitch_down = 89.0f;
  return s;
}

TEST(MouseLook, TurnsInTheGivenOrderOfOperations) {
  const MouseLookSettings s = default_mouse();
  InputButtons buttons;
  ViewAngles a{10.0f, 170.0f};
  mouse_look(a, buttons, s, false, -200.0f, 7.0f);
  // Worked example: 0.022 × -200 × 3 = -13.2, and 170 + 13.2 = 183.2 wraps to -176.8.
  EXPECT_EQ(a.yaw, wrap_angle_180(170.0f - (0.022f * -200.0f) * 3.0f));
  EXPECT_LT(a.yaw, -170.0f) << "turning left past 180 wraps";
  // 10 + 0.022 × 7 × 3 = 10.462.
  EXPECT_EQ(a.pitch, 10.0f + (0.022f * 7.0f) * 3.0f);

  MouseLookSettings inverted = s;
  inverted.invert = true;
  ViewAngles b{10.0f, 0.0f};
  mouse_look(b, buttons, inverted, false, 0.0f, 7.0f);
  // Invert flips the sign, giving 9.538. Looking without strafe leaves mouse_side at zero.
  EXPECT_EQ(b.pitch, 10.0f - (0.022f * 7.0f) * 3.0f);
  EXPECT_EQ(buttons.mouse_side, 0.0f);
}

TEST(MouseLook, ViewStaysWithinItsLimits) {
  const MouseLookSettings s = default_mouse();
  InputButtons buttons;
  ViewAngles a;
  // A fixed-seed xorshift makes the motion deltas the same on every run, each in [-2000, 2000].
  uint32_t state = 12345;
  for (int i = 0; i < 5000; ++i) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    const float dx = static_cast<float>(static_cast<int32_t>(state % 4001) - 2000);
    const float dy = static_cast<float>(static_cast<int32_t>((state >> 12) % 4001) - 2000);
    mouse_look(a, buttons, s, false, dx, dy);
    ASSERT_GE(a.pitch, -89.0f);
    ASSERT_LE(a.pitch, 89.0f);
    ASSERT_GE(a.yaw, -180.0f);
    ASSERT_LT(a.yaw, 180.0f);
  }
  MouseLookSettings narrow = s;
  narrow.pitch_up = 30.0f;
  narrow.pitch_down = 60.0f;
  // A large negative dy pins pitch at -pitch_up, and a large positive dy pins it at pitch_down.
  mouse_look(a, buttons, narrow, false, 0.0f, -100000.0f);
  EXPECT_EQ(a.pitch, -30.0f);
  mouse_look(a, buttons, narrow, false, 0.0f, 100000.0f);
  EXPECT_EQ(a.pitch, 60.0f);
}

TEST(MouseLook, StrafeModeMovesInsteadOfTurning) {
  const MouseLookSettings s = default_mouse();
  InputButtons buttons;
  ViewAngles a{12.5f, -33.25f};
  mouse_look(a, buttons, s, true, 10.0f, -20.0f);
  mouse_look(a, buttons, s, true, 10.0f, -20.0f);
  EXPECT_EQ(a.pitch, 12.5f);
  EXPECT_EQ(a.yaw, -33.25f);
  // Each call adds 24 sideways and subtracts -60 forward, so two calls give 48 and 120.
  const float side = (0.8f * 10.0f) * 3.0f;
  const float forward = (1.0f * -20.0f) * 3.0f;
  EXPECT_EQ(buttons.mouse_side, side + side);
  EXPECT_EQ(buttons.mouse_forward, (0.0f - forward) - forward) << "pushing the mouse away moves forward";
}

// An infinite sensitivity times a still axis is NaN; it must not poison the
// view or the gathered movement.
TEST(MouseLook, NonFiniteMotionIsDropped) {
  MouseLookSettings s = default_mouse();
  // Infinity times a zero axis is NaN, which the next two checks require to be dropped.
  s.sensitivity = std::numeric_limits<float>::infinity();
  InputButtons buttons;
  ViewAngles a{5.0f, 20.0f};
  mouse_look(a, buttons, s, false, 0.0f, 0.0f);
  EXPECT_EQ(a.pitch, 5.0f);
  EXPECT_EQ(a.yaw, 20.0f);
  mouse_look(a, buttons, s, true, 0.0f, 0.0f);
  EXPECT_EQ(buttons.mouse_side, 0.0f);
  EXPECT_EQ(buttons.mouse_forward, 0.0f);
}

}  // namespace
}  // namespace qm::input_buttons_test
