#include "core/text.h"

#include <gtest/gtest.h>

namespace qm {
namespace {

TEST(ToLower, OnlyAsciiCapitalsChange) {
  EXPECT_EQ(to_lower("Sensitivity_2 @[Z]"), "sensitivity_2 @[z]");
  // UTF-8 capitals and bytes next to the ASCII range stay as they are.
  EXPECT_EQ(to_lower("\xC3\x84rger\x7F"), "\xC3\x84rger\x7F");
  EXPECT_EQ(to_lower(std::string_view("A\0B", 3)), std::string("a\0b", 3));
}

TEST(OneLine, ControlBytesShowAsQuestionMarks) {
  EXPECT_EQ(one_line("a\nb\r\tc\x7F"), "a?b??c?");
  EXPECT_EQ(one_line(std::string_view("x\0y", 3)), "x?y");
  // UTF-8 and everything else printable is kept.
  EXPECT_EQ(one_line("\xC3\x84 ~ \"q\""), "\xC3\x84 ~ \"q\"");
}

}  // namespace
}  // namespace qm
