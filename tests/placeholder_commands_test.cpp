/*
 * Registers the placeholder commands on a fresh command system and reads back only the console
 * lines each call adds. The plain ones answer with one fixed line that names the command and
 * ignores any arguments. The plus/minus pairs print nothing. Each of the nine gets the same help
 * text and none is marked as a cheat.
 */
#include "core/placeholder_commands.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/command.h"

namespace qm::placeholder_commands_test {
namespace {

using Lines = std::vector<std::string>;

// Returns just the lines this call appended, by slicing the log from its size before the call, so
// earlier output never leaks into a comparison.
Lines run(CommandSystem& cs, const std::string& text) {
  const size_t before = cs.log.size();
  command_execute(cs, text);
  return Lines(cs.log.begin() + static_cast<std::ptrdiff_t>(before), cs.log.end());
}

TEST(PlaceholderCommands, AnswerWithTheirOwnLineWhateverTheArguments) {
  CommandSystem cs;
  command_system_init(cs);
  register_placeholder_commands(cs);
  EXPECT_EQ(run(cs, "screenshot"), Lines{"screenshot is not available yet (Milestone 2)"});
  EXPECT_EQ(run(cs, "savepos"), Lines{"savepos is not available yet (Milestone 2)"});
  EXPECT_EQ(run(cs, "savepos 1 2 \"three four\""), Lines{"savepos is not available yet (Milestone 2)"});
  // Typed in capitals it still runs, and the answer names the command in lower case.
  EXPECT_EQ(run(cs, "LOADPOS slot"), Lines{"loadpos is not available yet (Milestone 2)"});
}

TEST(PlaceholderCommands, PlusMinusPairsDoNothing) {
  CommandSystem cs;
  command_system_init(cs);
  register_placeholder_commands(cs);
  for (const char* word : {"spray", "voicerecord", "emotewheel"}) {
    const std::string w = word;
    // Both halves of a pair run on one line, split by the semicolon; the expected empty list means
    // neither half prints, even with an argument.
    EXPECT_EQ(run(cs, "+" + w + " 42; -" + w + " 42"), Lines{}) << w;
  }
}

TEST(PlaceholderCommands, RegistersNineCommandsWithTheirHelp) {
  CommandSystem cs;
  command_system_init(cs);
  const size_t before = cs.commands.size();
  register_placeholder_commands(cs);
  // Counted as a difference from the size after init, so built-in commands don't enter the nine.
  EXPECT_EQ(cs.commands.size(), before + 9);
  for (const char* name : {"screenshot", "savepos", "loadpos", "+spray", "-spray", "+voicerecord", "-voicerecord",
                           "+emotewheel", "-emotewheel"}) {
    auto found = cs.commands.find(name);
    ASSERT_NE(found, cs.commands.end()) << name;
    EXPECT_EQ(found->second.help, "not available yet") << name;
    EXPECT_FALSE(found->second.cheat) << name;
  }
  // The help command prints the name, a dash and the registered help text.
  EXPECT_EQ(run(cs, "help loadpos"), Lines{"loadpos - not available yet"});
}

}  // namespace
}  // namespace qm::placeholder_commands_test
