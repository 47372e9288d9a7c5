/*
 * Checks the nickname rules from two sides: the functions that clean or refuse raw text, and the
 * console's name cvar that applies them. One table of cases runs through both nickname_clean and
 * name_filter, so the two must agree on every input. A second table runs the prefix cleaner, which
 * has a shorter limit and accepts blank text. Each case gives either the exact refusal text or the
 * cleaned result, and a refusal must leave the output string as it was.
 */
#include "core/nickname.h"

#include <gtest/gtest.h>

#include <string>

#include "core/command.h"

namespace qm::nickname_test {
namespace {

// These texts are compared by content with EXPECT_STREQ, so they must match the cleaners' wording
// byte for byte; BAD_CHARS also appears inside the console log line checked at the end.
constexpr const char* BAD_CHARS = "may only have English letters (A-Z), digits and spaces";
constexpr const char* EMPTY = "is empty";
constexpr const char* LONG_NAME = "has more than 25 characters";
constexpr const char* LONG_PREFIX = "has more than 10 characters";

struct Case {
  std::string text;
  const char* refusal;  // null: accepted as `cleaned`
  // Read only when refusal is null; refused cases leave it null and check never looks at it.
  const char* cleaned;
};

// Runs one case through any cleaner of the (text, out) -> refusal shape. out starts as a marker,
// so a refusal that writes anything, even an empty string, is caught.
void check(const char* (*clean)(std::string_view, std::string*), const Case& c) {
  std::string out = "untouched";
  const char* refusal = clean(c.text, &out);
  if (c.refusal == nullptr) {
    // The streamed message is built only when the expectation fails, that is when refusal is
    // non-null, so it always has text to print.
    EXPECT_EQ(refusal, nullptr) << '"' << c.text << "\" refused: " << refusal;
    EXPECT_EQ(out, c.cleaned) << c.text;
  } else {
    // ASSERT leaves check before EXPECT_STREQ could be given a null pointer.
    ASSERT_NE(refusal, nullptr) << c.text;
    EXPECT_STREQ(refusal, c.refusal) << c.text;
    EXPECT_EQ(out, "untouched") << "a refusal must not write: " << c.text;
  }
}

// Cleaning trims both ends and folds each run of blanks into one space before measuring: 3 blanks,
// 25 letters and 3 blanks clean to 25 and pass, while 12 a's, two blanks and 13 b's clean to 12 +
// 1 + 13 = 26 and are refused. Only space, digits and ASCII letters pass, so tabs, newlines, NUL,
// DEL and bytes of 0x80 and up are refused.
TEST(Nickname, CleansOrRefusesAnyBytes) {
  const std::string letters25(25, 'a');
  const Case cases[] = {
      {"Ada", nullptr, "Ada"},
      {"  Ada   Lovelace ", nullptr, "Ada Lovelace"},
      {"Player 1 2  3", nullptr, "Player 1 2 3"},
      {letters25, nullptr, letters25.c_str()},
      // Blanks removed by cleaning do not count against the limit.
      {"   " + letters25 + "   ", nullptr, letters25.c_str()},
      {std::string(12, 'a') + "     " + std::string(12, 'b'), nullptr, "aaaaaaaaaaaa bbbbbbbbbbbb"},
      {std::string(12, 'a') + "  " + std::string(13, 'b'), LONG_NAME, nullptr},
      {std::string(26, 'a'), LONG_NAME, nullptr},
      {std::string(100000, 'x'), LONG_NAME, nullptr},
      {"", EMPTY, nullptr},
      {"     ", EMPTY, nullptr},
      {"Ada\tLovelace", BAD_CHARS, nullptr},
      {"snake_case", BAD_CHARS, nullptr},
      {"Zo\xC3\xAB", BAD_CHARS, nullptr},            // a valid UTF-8 accented letter
      {"bad\xC3", BAD_CHARS, nullptr},               // a cut-off UTF-8 sequence
      {"\xC0\x80", BAD_CHARS, nullptr},              // an overlong NUL
      {"\xFF\xFE", BAD_CHARS, nullptr},
      {std::string("nul\0byte", 8), BAD_CHARS, nullptr},
      {"line\nbreak", BAD_CHARS, nullptr},
      {"\x7F", BAD_CHARS, nullptr},
      {"quote\"", BAD_CHARS, nullptr},
      // A bad byte past the length limit still names the bad byte.
      {std::string(40, 'a') + "!", BAD_CHARS, nullptr},
  };
  // Both cleaners get the same table, so each must give the same refusal or result for every
  // entry.
  for (const Case& c : cases) check(nickname_clean, c);
  for (const Case& c : cases) check(name_filter, c);
}

// The prefix limit is 10, and blank text is accepted as an empty prefix instead of being refused
// as EMPTY.
TEST(Nickname, PrefixAllowsEmptyAndTen) {
  const Case cases[] = {
      {"BOT", nullptr, "BOT"},
      {"", nullptr, ""},
      {"    ", nullptr, ""},
      {" Bad  Bots ", nullptr, "Bad Bots"},
      {"0123456789", nullptr, "0123456789"},
      {"01234567890", LONG_PREFIX, nullptr},
      {"[BOT]", BAD_CHARS, nullptr},
  };
  for (const Case& c : cases) check(nickname_prefix_clean, c);
}

TEST(Nickname, CharAllowed) {
  // The sweep runs past ASCII up to 0x1FF, so Latin-1 and later code points must be refused as
  // well.
  for (uint32_t c = 0; c < 0x200; ++c) {
    const bool want = c == ' ' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    EXPECT_EQ(nickname_char_allowed(c), want) << c;
  }
  // 0x10061 would read as 'a' if the value were cut to its low byte.
  EXPECT_FALSE(nickname_char_allowed(0x10000u + 'a'));  // no truncation to a byte
  EXPECT_FALSE(nickname_char_allowed(0xFFFFFFFFu));
}

TEST(Nickname, NameCvarThroughTheConsole) {
  CommandSystem cs;
  command_system_init(cs);
  Cvar* name = nickname_register_cvar(cs.cvars);
  ASSERT_NE(name, nullptr);
  // Registering a second time must hand back the same cvar, not a new one.
  EXPECT_EQ(nickname_register_cvar(cs.cvars), name);
  EXPECT_EQ(name->text, "New Morvandel Player");
  EXPECT_FALSE(name->has_range);
  EXPECT_EQ(name->flags, 0x41u);
  EXPECT_EQ(name->help, "your nickname: English letters, digits and spaces, up to 25");

  // Unquoted words and the blanks around them come out as one cleaned name, each run of blanks
  // folded to one space.
  command_execute(cs, "name   Ada    Lovelace  ");
  EXPECT_EQ(name->text, "Ada Lovelace");
  command_execute(cs, "name \"  Grace   Hopper \"");
  EXPECT_EQ(name->text, "Grace Hopper");

  // A refused value leaves both the text and the change counter as they were, and the log line
  // quotes the raw input, the refusal and the kept value.
  const uint32_t changes = name->changes;
  command_execute(cs, "name Bad_Name");
  EXPECT_EQ(name->text, "Grace Hopper");
  EXPECT_EQ(name->changes, changes);
  ASSERT_FALSE(cs.log.empty());
  EXPECT_EQ(cs.log.back(),
            "QM-CFG-02 name \"Bad_Name\" refused: may only have English letters (A-Z), digits and spaces; it stays "
            "\"Grace Hopper\"");
  // Quoted blanks reach the cleaner as blank text, which is refused as empty rather than stored as
  // an empty name.
  command_execute(cs, "name \"   \"");
  EXPECT_EQ(cs.log.back(), "QM-CFG-02 name \"   \" refused: is empty; it stays \"Grace Hopper\"");
}

}  // namespace
}  // namespace qm::nickname_test
