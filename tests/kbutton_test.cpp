#include "core/kbutton.h"

#include <gtest/gtest.h>

namespace qm::kbutton_test {
namespace {

TEST(KButton, TwoKeysHoldAndReleaseInEitherOrder) {
  for (bool first_out_first : {true, false}) {
    KButton b;
    kbutton_down(b, 10);
    EXPECT_EQ(b.down, 1);
    EXPECT_EQ(b.went_down, 1);
    b.went_down = 0;
    kbutton_down(b, 20);  // joining an action already down changes no flag
    EXPECT_EQ(b.went_down, 0);

    kbutton_up(b, first_out_first ? 10 : 20);
    EXPECT_EQ(b.down, 1);
    EXPECT_EQ(b.went_up, 0);
    kbutton_up(b, first_out_first ? 20 : 10);
    EXPECT_EQ(b.down, 0);
    EXPECT_EQ(b.went_up, 1);
    EXPECT_EQ(b.keys[0], -1);
    EXPECT_EQ(b.keys[1], -1);
  }
}

TEST(KButton, IgnoredKeys) {
  KButton b;
  kbutton_down(b, 10);
  kbutton_down(b, 20);
  kbutton_down(b, 30);  // a third key does not take a slot
  EXPECT_EQ(b.keys[0], 10);
  EXPECT_EQ(b.keys[1], 20);
  kbutton_up(b, 30);  // nor does its release change anything
  kbutton_down(b, 10);  // key repeat of a holding key
  EXPECT_EQ(b.keys[0], 10);
  EXPECT_EQ(b.keys[1], 20);
  EXPECT_EQ(b.down, 1);
  EXPECT_EQ(b.went_up, 0);

  KButton free;
  kbutton_down(free, -1);  // the free-slot marker is never a key
  EXPECT_EQ(free.down, 0);
  EXPECT_EQ(free.went_down, 0);
  kbutton_up(free, -1);
  EXPECT_EQ(free.went_up, 0);

  // A key that never held the action releases nothing.
  KButton held;
  kbutton_down(held, 5);
  kbutton_up(held, 6);
  EXPECT_EQ(held.down, 1);
  EXPECT_EQ(held.went_up, 0);
}

TEST(KButton, FractionQuarters) {
  struct Case { uint8_t went_down, went_up, down; int quarters; };
  const Case cases[] = {
      {1, 0, 1, 2}, {1, 0, 0, 0}, {1, 1, 1, 3}, {1, 1, 0, 1},
      {0, 1, 1, 0}, {0, 1, 0, 0}, {0, 0, 1, 4}, {0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    KButton b;
    b.went_down = c.went_down;
    b.went_up = c.went_up;
    b.down = c.down;
    EXPECT_EQ(kbutton_fraction_quarters(b), c.quarters)
        << int(c.went_down) << int(c.went_up) << int(c.down);
  }
}

}  // namespace
}  // namespace qm::kbutton_test
