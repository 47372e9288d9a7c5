#include "core/text.h"

#include <gtest/gtest.h>

namespace qm::text_test {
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

TEST(OneLine, BytesOfNoUtf8CharacterShowAsQuestionMarks) {
  struct Case { const char* text; const char* shown; };
  const Case cases[] = {
      {"\xD0\x9A\xD0\xB0\xD1\x80\xD1\x82\xD0\xB0", "\xD0\x9A\xD0\xB0\xD1\x80\xD1\x82\xD0\xB0"},  // Cyrillic
      {"\xE2\x80\x94 \xF0\x9F\x8E\x86", "\xE2\x80\x94 \xF0\x9F\x8E\x86"},  // 3 and 4 bytes
      {"\x89PNG\x1A", "?PNG?"},                // a stray continuation byte
      {"a\xC3", "a?"},                          // cut at the end
      {"\xC3(", "?("},                          // lead without its continuation
      {"\xC0\xAF", "??"},                       // overlong
      {"\xED\xA0\x80", "???"},                  // a surrogate
      {"\xF5\x80\x80\x80", "????"},             // above U+10FFFF
      {"\xFF\xFE", "??"},
  };
  for (const Case& c : cases) EXPECT_EQ(one_line(c.text), c.shown) << c.text;
}

// The reader takes every byte of its view and no byte past it: a zero byte is
// not a blank, and a view cut inside a number ends that number.
TEST(RgbText, TheWholeViewAndNothingMore) {
  struct Case {
    std::string_view text;
    bool ok;
    uint8_t r, g, b;
  };
  const Case cases[] = {
      {std::string_view("1 2 3\0", 6), false, 9, 9, 9},
      {std::string_view("1 2\0 3", 6), false, 9, 9, 9},
      {std::string_view("1 2 345", 5), true, 1, 2, 3},
      {std::string_view("1 2 3 x", 6), true, 1, 2, 3},
      {std::string_view("1 2 3", 4), false, 9, 9, 9},
  };
  for (const Case& c : cases) {
    uint8_t rgb[3] = {9, 9, 9};
    EXPECT_EQ(rgb_text_parse(c.text, rgb), c.ok) << c.text.size();
    EXPECT_EQ(rgb[0], c.r) << c.text.size();
    EXPECT_EQ(rgb[1], c.g) << c.text.size();
    EXPECT_EQ(rgb[2], c.b) << c.text.size();
  }
}

}  // namespace
}  // namespace qm::text_test
