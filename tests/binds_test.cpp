/*
 * Checks the key table and the bind console commands. Key names and platform codes are turned into
 * key codes and back. bind, unbind, unbindall and bindlist act on a Binds table registered with a
 * CommandSystem, and key events run the bound text. binds_to_config writes lines that the console
 * reads back into the same table. A fixture registers recorders under the command names that binds
 * use, so tests compare the exact words each bound command received.
 */
#include "core/binds.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/command.h"

namespace qm::binds_test {
namespace {

// Names ignore case (w and W, space and SPACE). KEYn is accepted for n from 1 to 521. It is
// refused for 0, 522, a leading zero, a sign, trailing letters or no digits.
TEST(KeyNames, NamesReadAsCodes) {
  struct Case {
    const char* name;
    int code;
  };
  // Backslash, quote and backtick read as single-character names, but ";" must be spelled
  // SEMICOLON. Unknown words, F13, MOUSE6, an empty name and a non-ASCII letter all give -1.
  const Case cases[] = {
      {"w", 26},          {"W", 26},       {"a", 4},         {"z", 29},          {"1", 30},
      {"9", 38},          {"0", 39},       {"SPACE", 44},    {"space", 44},      {"mouse1", 512},
      {"MWheelDown", 518}, {"\\", 49},     {"'", 52},        {"`", 53},          {"SEMICOLON", 51},
      {"f12", 69},        {"ctrl", 519},   {"ALT", 521},     {"KEY300", 300},    {"key300", 300},
      {"KEY1", 1},        {"KEY521", 521}, {"KEY0", -1},     {"KEY522", -1},     {"KEY0300", -1},
      {"KEY", -1},        {"KEY-5", -1},   {"KEY30x", -1},   {"KEY9999", -1},    {"", -1},
      {"F13", -1},        {"ww", -1},      {";", -1},        {"MOUSE6", -1},     {"é", -1},
  };
  // Streaming the name after the check labels the failing case in the test output.
  for (const Case& c : cases) EXPECT_EQ(key_from_name(c.name), c.code) << c.name;
}

// Named keys come back in upper case, letters and digits as one lower-case character, and codes
// with no name as KEYn, code 0 included even though KEY0 does not read back.
TEST(KeyNames, CodesReadAsNames) {
  struct Case {
    int code;
    const char* name;
  };
  const Case cases[] = {{26, "w"},     {4, "a"},      {30, "1"},         {38, "9"},       {39, "0"},
                        {44, "SPACE"}, {49, "\\"},    {51, "SEMICOLON"}, {512, "MOUSE1"}, {518, "MWHEELDOWN"},
                        {519, "CTRL"}, {300, "KEY300"}, {0, "KEY0"},      {89, "KEY89"}};
  for (const Case& c : cases) EXPECT_EQ(key_name(c.code), c.name) << c.code;
}

// Every key the game can produce survives being saved by name and read back,
// the keys without a name included.
TEST(KeyNames, EveryCodeRoundTrips) {
  // Starts at 1 because key_from_name("KEY0") gives -1, so code 0 cannot make the round trip.
  for (int code = 1; code < KEY_CODE_COUNT; ++code) EXPECT_EQ(key_from_name(key_name(code)), code) << code;
}

TEST(KeyCodes, FromPlatformScancodesAndMouseButtons) {
  // The two scancodes of each modifier pair (224 and 228, 225 and 229, 226 and 230) fold into one
  // shared key code, and 227 and 231 give -1. Other codes from 1 to 511 pass through unchanged,
  // while 0, 512 and negatives give -1.
  const int scancodes[][2] = {{224, KEY_CTRL}, {228, KEY_CTRL}, {225, KEY_SHIFT}, {229, KEY_SHIFT},
                              {226, KEY_ALT},  {230, KEY_ALT},  {227, -1},        {231, -1},
                              {4, 4},          {511, 511},      {1, 1},           {0, -1},
                              {512, -1},       {-3, -1}};
  for (const auto& c : scancodes) EXPECT_EQ(key_from_scancode(c[0]), c[1]) << c[0];
  // Buttons 1 to 5 fill codes 512 to 516, with buttons 2 and 3 trading places: 2 gives 514 and 3
  // gives 513. Buttons 0 and 6 give -1.
  const int buttons[][2] = {{1, 512}, {2, 514}, {3, 513}, {4, 515}, {5, 516}, {0, -1}, {6, -1}};
  for (const auto& c : buttons) EXPECT_EQ(key_from_mouse_button(c[0]), c[1]) << c[0];
}

// Fixture with a fresh command system, an empty bind table and a record of every command the binds
// run.
struct BindCommands : ::testing::Test {
  CommandSystem cs;
  Binds binds;
  std::vector<std::string> ran;  // every recorded command, its words joined with "|"

  // The bind commands go in first, then six recorders. Any bound text naming +forward, -forward,
  // +duck, -duck, say or b then lands in ran, not in some real action.
  void SetUp() override {
    command_system_init(cs);
    binds_register_commands(cs, binds);
    for (const char* name : {"+forward", "-forward", "+duck", "-duck", "say", "b"}) {
      command_register(
          cs, name,
          [this](CommandSystem&, const TokenList& args) {
            std::string line;
            // Index 0 is the command name itself, so running "say hi" records "say|hi".
            for (size_t i = 0; i < args.size(); ++i) line += (i ? "|" : "") + args[i];
            ran.push_back(line);
          },
          "", false);
    }
  }
  // Gives an empty string when nothing was logged, so tests can compare without checking the log
  // size first.
  std::string last_log() const { return cs.log.empty() ? std::string() : cs.log.back(); }
};

TEST_F(BindCommands, BindCommandAnswers) {
  command_execute(cs, "bind");
  EXPECT_EQ(last_log(), "usage: bind <key> [command]");
  command_execute(cs, "bind Qx +jump");
  EXPECT_EQ(last_log(), "\"Qx\" isn't a valid key");

  const size_t lines = cs.log.size();
  // The console splits the rest of the line into words, dropping the extra spaces and the quotes.
  // The bind stores those words joined by single spaces.
  command_execute(cs, "bind W say   hello \"big world\"");
  EXPECT_EQ(cs.log.size(), lines) << "setting a bind logs nothing";
  EXPECT_EQ(binds[26], "say hello big world");
  command_execute(cs, "bind w");
  EXPECT_EQ(last_log(), "\"w\" = \"say hello big world\"");
  // config.cfg could not hold it: refused, not lost at the next start.
  command_execute(cs, "bind w \"echo a\rb\"");
  EXPECT_EQ(last_log(), "QM-CFG-02 bind \"w\" \"echo a?b\" refused: a double quote or line break can't be saved in "
                        "config.cfg; it stays \"say hello big world\"");
  EXPECT_EQ(binds[26], "say hello big world");

  command_execute(cs, "bind KEY300 +duck");
  EXPECT_EQ(binds[300], "+duck");
  // bindlist prints one line per bound key in code order, w (26) before KEY300, each as the name
  // and then the quoted text.
  command_execute(cs, "bindlist");
  ASSERT_GE(cs.log.size(), 2u);
  EXPECT_EQ(cs.log[cs.log.size() - 2], "w \"say hello big world\"");
  EXPECT_EQ(cs.log.back(), "KEY300 \"+duck\"");
}

TEST_F(BindCommands, UnbindAndUnbindall) {
  binds[26] = "+forward";
  binds[44] = "+jump";
  command_execute(cs, "unbind");
  EXPECT_EQ(last_log(), "usage: unbind <key>");
  const size_t lines = cs.log.size();
  // An unknown key name for unbind logs nothing, unlike bind, which answers with an error.
  command_execute(cs, "unbind nokey");
  EXPECT_EQ(cs.log.size(), lines);
  command_execute(cs, "unbind W");
  EXPECT_EQ(binds[26], "");
  EXPECT_EQ(binds[44], "+jump");
  // Both commands run from one line split at ";". After unbindall, bindlist has nothing to print,
  // so the log stays the same length.
  command_execute(cs, "unbindall; bindlist");
  EXPECT_EQ(cs.log.size(), lines);
  for (const std::string& bind : binds) EXPECT_EQ(bind, "");
}

TEST_F(BindCommands, PlusBindsRunPressAndReleaseWithTheKeyCode) {
  binds[26] = "+forward; +duck extra";
  binds_key_event(cs, binds, 26, true);
  binds_key_event(cs, binds, 26, false);
  // On press, each "+" command gets the key code inserted after its name and before its own words.
  // Release runs the same commands, in the same order, with "-" in place of "+".
  EXPECT_EQ(ran, (std::vector<std::string>{"+forward|26", "+duck|26|extra", "-forward|26", "-duck|26|extra"}));
}

TEST_F(BindCommands, OtherBindsRunOnPressOnlyWithWordsKeptWhole) {
  // Quoted words keep their semicolon and space, so "a;b" does not split the command. The second
  // command b runs on its own.
  binds[4] = "say \"a;b\" \"two words\" c; b";
  binds_key_event(cs, binds, 4, true);
  binds_key_event(cs, binds, 4, false);
  // A bind with no "+" command runs nothing on release.
  EXPECT_EQ(ran, (std::vector<std::string>{"say|a;b|two words|c", "b"}));
}

TEST_F(BindCommands, UnboundAndOutOfRangeKeysDoNothing) {
  binds[KEY_CODE_COUNT - 1] = "say x";
  // Codes below 0 or at KEY_CODE_COUNT and above are ignored before any lookup, and key 5 has no
  // bind. Nothing is run or logged.
  for (int key : {-1, 5, KEY_CODE_COUNT, 100000}) binds_key_event(cs, binds, key, true);
  EXPECT_TRUE(ran.empty());
  EXPECT_TRUE(cs.log.empty());
}

// A bind that rebinds its own key still runs the rest of what it held.
TEST_F(BindCommands, BindThatChangesItselfRunsWhole) {
  // unbindall empties key 4 while its own bind is running. The text was already taken, so "say
  // after" still runs.
  binds[4] = "unbindall; say after";
  binds_key_event(cs, binds, 4, true);
  EXPECT_EQ(ran, (std::vector<std::string>{"say|after"}));
  EXPECT_EQ(binds[4], "");
}

// Only exact matches count, so key 8 with its trailing space is left out and the count is 3. The
// two slots get the lowest matching codes in order. With no match both slots are set to -1.
TEST(BindTable, KeysForCommand) {
  Binds binds;
  binds[44] = "+jump";
  binds[518] = "+jump";
  binds[7] = "+jump";
  binds[8] = "+jump ";
  int keys[2] = {0, 0};
  EXPECT_EQ(bind_keys_for(binds, "+jump", keys), 3);
  EXPECT_EQ(keys[0], 7);
  EXPECT_EQ(keys[1], 44);
  EXPECT_EQ(bind_keys_for(binds, "+duck", keys), 0);
  EXPECT_EQ(keys[0], -1);
  EXPECT_EQ(keys[1], -1);
}

TEST(BindTable, AssignMovesTheActionAndClearChecksRange) {
  Binds binds;
  binds[26] = "+forward";
  binds[82] = "+jump";
  // The arguments are the action, the key it was on, and the new key. The old key is cleared only
  // when it differs from the new one.
  bind_assign(binds, "+forward", 26, 26);  // same key: stays bound
  EXPECT_EQ(binds[26], "+forward");
  bind_assign(binds, "+forward", 26, 82);
  EXPECT_EQ(binds[26], "");
  EXPECT_EQ(binds[82], "+forward");
  // Key 82 holds +forward, not +duck, so it is left alone while key 6 takes +duck.
  bind_assign(binds, "+duck", 82, 6);  // the old key holds something else
  EXPECT_EQ(binds[82], "+forward");
  EXPECT_EQ(binds[6], "+duck");
  // An out-of-range new key changes nothing, so key 6 keeps +duck.
  bind_assign(binds, "+walk", 6, KEY_CODE_COUNT);  // invalid key: nothing
  bind_assign(binds, "+walk", 6, -1);
  EXPECT_EQ(binds[6], "+duck");
  bind_clear(binds, 6);
  // bind_clear ignores codes out of range.
  bind_clear(binds, -1);
  bind_clear(binds, KEY_CODE_COUNT);
  EXPECT_EQ(binds[6], "");
  EXPECT_EQ(binds[82], "+forward");
}

TEST(BindTable, ConfigBindLines) {
  // Only lines whose first word is lower-case bind or unbind with at least one argument are kept.
  // Leading blanks are dropped and a "\r\n" ending is kept. The comment line, bindlist, upper-case
  // BIND, an echo containing bind, and a bare unbind or bind are all left out.
  const std::string text =
      "// bind comment\n"
      "  \tbind \"w\" \"+forward\"\n"
      "bindlist\n"
      "BIND a b\n"
      "unbind x\r\n"
      "echo bind a b\n"
      "unbind\n"
      "bind";
  EXPECT_EQ(cfg_bind_lines(text), "bind \"w\" \"+forward\"\nunbind x\r\n");
  EXPECT_EQ(cfg_bind_lines(""), "");
}

TEST(BindTable, ConfigLinesLeaveOutBindsThatWouldBreakTheFile) {
  Binds binds;
  binds[26] = "+forward";
  binds[4] = "say \"x\"";
  binds[5] = "say a\nquit";
  binds[300] = "+duck";
  std::string left_out;
  // Lines follow key-code order. Keys whose text holds a double quote (a) or a line break (b) are
  // skipped. left_out lists them as "bind NAME" joined by ", ".
  EXPECT_EQ(binds_to_config(binds, &left_out), "bind \"w\" \"+forward\"\nbind \"KEY300\" \"+duck\"\n");
  EXPECT_EQ(left_out, "bind a, bind b");
}

// What binds_to_config writes, read back through the console, gives the same
// table: keys without a name included.
TEST(BindTable, ConfigLinesReadBack) {
  Binds saved;
  saved[26] = "+forward";
  // Two spaces, a ";" and "//" survive only if the quoted text reaches bind as one argument.
  saved[300] = "say two  words; echo x // kept";
  saved[49] = "say back slash";
  saved[KEY_MWHEELDOWN] = "+duck";
  CommandSystem cs;
  command_system_init(cs);
  Binds loaded;
  // The unbindall at the head of the loaded text clears this stale key, so the tables match
  // exactly.
  loaded[7] = "stale";
  binds_register_commands(cs, loaded);
  command_execute(cs, "unbindall\n" + binds_to_config(saved));
  EXPECT_EQ(loaded, saved);
  EXPECT_TRUE(cs.log.empty()) << cs.log.front();
}

}  // namespace
}  // namespace qm::binds_test
