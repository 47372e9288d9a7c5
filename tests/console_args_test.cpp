/*
 * Tests how console arguments are read. `console_arg_int` skips leading blanks, takes an optional
 * sign and the digits up to the first other character, gives 0 when there are no digits, and
 * clamps to the int32 range however long the number is. `console_quotable` refuses double quotes,
 * line feeds and carriage returns and accepts other text, including empty text.
 */
#include "core/console_args.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace qm::console_args_test {
namespace {

TEST(ConsoleArgs, IntegersReadLikeTheConsoleAndSaturate) {
  constexpr int32_t max = std::numeric_limits<int32_t>::max();
  constexpr int32_t min = std::numeric_limits<int32_t>::min();
  struct Case {
    const char* text;
    int32_t value;
  };
  const Case cases[] = {
      {"26", 26},
      {"+7", 7},
      {"-2", -2},
      {"  44", 44},
      {"26abc", 26},
      {"abc", 0},
      {"", 0},
      {"-", 0},
      {"2147483647", max},
      {"2147483648", max},
      {"99999999999999999999999999", max},
      {"-2147483648", min},
      {"-2147483649", min},
      {"-99999999999999999999999999", min},
      {"000000000000000000000000012", 12},
  };
  for (const Case& c : cases) EXPECT_EQ(console_arg_int(c.text), c.value) << c.text;
}

TEST(ConsoleArgs, QuotableText) {
  EXPECT_TRUE(console_quotable("two words; x // y\t"));
  EXPECT_TRUE(console_quotable(""));
  for (const char* bad : {"a\"b", "a\nb", "a\rb", "\""}) EXPECT_FALSE(console_quotable(bad)) << bad;
}

}  // namespace
}  // namespace qm::console_args_test
