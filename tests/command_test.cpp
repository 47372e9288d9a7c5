/*
 * Exercises the console: command_execute splits text into statements and runs registered commands
 * or reads and sets cvars. Each reply goes into cs.log, which the helpers read back line by line.
 * fill_console sets up a fixed console with a handful of cvars and one cheat-protected command.
 * That covers clamping, validators, cheat and startup gating, and hidden values. Further tests
 * cover replacing, removing and self-removing handlers, the 512-line log cap, what
 * command_system_init registers, and join_args.
 */
#include "core/command.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qm::command_test {
namespace {

// The log lines added since `from`.
std::vector<std::string> lines_since(const CommandSystem& cs, size_t from) {
  // Needs from <= log.size(); lines dropped by the 512-line cap would shift the indices.
  return std::vector<std::string>(cs.log.begin() + static_cast<std::ptrdiff_t>(from), cs.log.end());
}

std::vector<std::string> run(CommandSystem& cs, const std::string& text) {
  const size_t before = cs.log.size();
  command_execute(cs, text);
  return lines_since(cs, before);
}

// Validator: returns a refusal reason, or nullptr after writing the text to keep.
const char* no_blanks(std::string_view proposed, std::string* keep) {
  if (proposed.find(' ') != std::string_view::npos) return "has a blank";
  keep->assign(proposed);
  return nullptr;
}

// Refuses when first asked and accepts when asked again, breaking the rule that
// validators answer the same twice; the console then reports a generic reason.
int flaky_calls = 0;
const char* flaky(std::string_view, std::string*) { return (flaky_calls++ % 2 == 0) ? "first" : nullptr; }

// A console with a few cvars of every kind and one cheat command.
void fill_console(CommandSystem& cs) {
  command_system_init(cs);
  // Fields are name, default, min, max, flags, help and validator. sensitivity's 0..100 range
  // clamps and needs a number, while the 1..0 entries take any text in the cases below.
  cvar_register(cs.cvars, {"sensitivity", "3", 0.0f, 100.0f, CVAR_SAVE, "mouse speed", nullptr});
  cvar_register(cs.cvars, {"name", "Player", 1.0f, 0.0f, 0x41, "your nickname", nullptr});
  cvar_register(cs.cvars, {"tag", "abc", 1.0f, 0.0f, 0, "", no_blanks});
  cvar_register(cs.cvars, {"r_wireframe", "0", 0.0f, 1.0f, CVAR_CHEAT, "wire", nullptr});
  cvar_register(cs.cvars, {"sv_tickrate", "100", 10.0f, 1000.0f, 0x22, "ticks", nullptr});
  cvar_register(cs.cvars, {"password", "secret", 1.0f, 0.0f, CVAR_HIDDEN, "pw", nullptr});
  cvar_register(cs.cvars, {"flaky", "x", 1.0f, 0.0f, 0, nullptr, flaky});
  // The final true marks noclip as a cheat.
  command_register(cs, "noclip", [](CommandSystem& c, const TokenList&) { console_print(c, "noclip on"); },
                   "flies", true);
}

// Each test gets a freshly filled console.
struct CommandSystemTest : ::testing::Test {
  CommandSystem cs;
  void SetUp() override { fill_console(cs); }
};

TEST(CommandExecute, AnswersToConsoleText) {
  struct Case { const char* text; std::vector<std::string> lines; };
  // Lines show splitting on semicolons outside quotes, // comments, case-insensitive lookup, and
  // bytes outside printable text turned into '?'. A changed value lists its default, and a refused
  // value is left as it was.
  const Case cases[] = {
      {"echo a b; echo c", {"a b", "c"}},
      {"echo \"a b; echo c\"", {"a b; echo c"}},
      {"echo", {""}},
      {" ; ;; // nothing\n\t", {}},
      {"echo x // comment", {"x"}},
      {"ECHO Keeps Case", {"Keeps Case"}},
      {"Nosuch_Thing 1", {"Unknown command: Nosuch_Thing"}},
      {"\"\"", {"Unknown command: "}},
      {"NoClip", {"noclip is cheat protected (needs sv_cheats 1)"}},
      {"sensitivity", {"\"sensitivity\" is \"3\" - mouse speed"}},
      {"SENSITIVITY 2.50", {}},
      {"sensitivity 500", {"QM-CFG-01 sensitivity clamped to 100"}},
      {"sensitivity -1; sensitivity", {"QM-CFG-01 sensitivity clamped to 0",
                                       "\"sensitivity\" is \"0\" (default \"3\") - mouse speed"}},
      {"name My Name; name", {"\"name\" is \"My Name\" (default \"Player\") - your nickname"}},
      {"sensitivity 1 2; sensitivity", {"QM-CFG-02 sensitivity \"1 2\" refused: it takes a number; it stays \"3\"",
                                        "\"sensitivity\" is \"3\" - mouse speed"}},
      {"sensitivity banana", {"QM-CFG-02 sensitivity \"banana\" refused: it takes a number; it stays \"3\""}},
      // A binary file's line: its bytes never reach the console raw.
      {"\x89PNG\x01\xFF 1", {"Unknown command: ?PNG??"}},
      {"sensitivity \"\x01\xC3\"", {"QM-CFG-02 sensitivity \"??\" refused: it takes a number; it stays \"3\""}},
      {"tag \"\x07 \"", {"QM-CFG-02 tag \"? \" refused: has a blank; it stays \"abc\""}},
      {"tag \"a b\"", {"QM-CFG-02 tag \"a b\" refused: has a blank; it stays \"abc\""}},
      {"tag", {"\"tag\" is \"abc\""}},
      {"r_wireframe 1", {"r_wireframe is cheat protected (needs sv_cheats 1)"}},
      {"sv_tickrate 20", {"sv_tickrate can only be set at startup"}},
      {"password", {"\"password\" is \"***\" - pw"}},
      {"password other; password", {"\"password\" is \"***\" - pw"}},
      {"flaky y", {"QM-CFG-02 flaky \"y\" refused: not allowed; it stays \"x\""}},
      {"name \"a\rb\"; name", {"QM-CFG-02 name \"a?b\" refused: a double quote or line break can't be saved in "
                               "config.cfg; it stays \"Player\"",
                               "\"name\" is \"Player\" - your nickname"}},
  };
  // A fresh console per case, and flaky_calls reset, so no case sees another's changes.
  for (const Case& c : cases) {
    CommandSystem cs;
    fill_console(cs);
    flaky_calls = 0;
    EXPECT_EQ(run(cs, c.text), c.lines) << c.text;
  }
}

// With sv_cheats 1 both cheat-gated names run; cs.startup lets the startup-only sv_tickrate
// change.
TEST_F(CommandSystemTest, CheatsAndStartupOpenWithTheirSwitches) {
  EXPECT_EQ(run(cs, "sv_cheats 1; noclip; r_wireframe 1; r_wireframe"),
            (std::vector<std::string>{"noclip on", "\"r_wireframe\" is \"1\" (default \"0\") - wire"}));
  EXPECT_TRUE(cheats_enabled(cs));
  cs.startup = true;
  EXPECT_EQ(run(cs, "sv_tickrate 20"), std::vector<std::string>{});
  EXPECT_EQ(cvar_find(cs.cvars, "sv_tickrate")->text, "20");
  cs.startup = false;
  EXPECT_EQ(run(cs, "sv_cheats 0; noclip"),
            std::vector<std::string>{"noclip is cheat protected (needs sv_cheats 1)"});
}

// Names match without regard to case; a second register replaces the first, and args[0] is the
// name as typed.
TEST_F(CommandSystemTest, RegisterReplacesAndUnregisterRemoves) {
  command_register(cs, "Greet", [](CommandSystem& c, const TokenList&) { console_print(c, "first"); }, "a", false);
  command_register(cs, "greet", [](CommandSystem& c, const TokenList& args) { console_print(c, args[0]); }, "b",
                   false);
  EXPECT_EQ(cs.commands.at("greet").help, "b");
  EXPECT_EQ(run(cs, "GREET"), std::vector<std::string>{"GREET"});
  command_unregister(cs, "GrEeT");
  EXPECT_EQ(run(cs, "greet"), std::vector<std::string>{"Unknown command: greet"});
  command_unregister(cs, "greet");  // absent: nothing happens
}

// A command shadows a cvar of the same name, and the cvar keeps its value.
TEST_F(CommandSystemTest, CommandsWinOverCvarsOfTheSameName) {
  command_register(cs, "sensitivity", [](CommandSystem& c, const TokenList&) { console_print(c, "cmd"); }, "", false);
  EXPECT_EQ(run(cs, "sensitivity 5"), std::vector<std::string>{"cmd"});
  EXPECT_EQ(cvar_find(cs.cvars, "sensitivity")->text, "3");
}

// The second statement finds once gone, so each statement is looked up only when it runs.
TEST_F(CommandSystemTest, HandlerMayUnregisterItselfWhileRunning) {
  command_register(cs, "once",
                   [](CommandSystem& c, const TokenList& args) {
                     command_unregister(c, "once");
                     command_register(c, "other", [](CommandSystem&, const TokenList&) {}, "", false);
                     console_print(c, "ran " + args[0]);
                   },
                   "", false);
  EXPECT_EQ(run(cs, "once; once"), (std::vector<std::string>{"ran once", "Unknown command: once"}));
}

TEST(ConsoleLog, KeepsTheLast512Lines) {
  CommandSystem cs;
  for (int i = 0; i < 600; ++i) console_print(cs, std::to_string(i));
  ASSERT_EQ(cs.log.size(), 512u);
  EXPECT_EQ(cs.log.front(), "88");
  EXPECT_EQ(cs.log.back(), "599");
  console_print(cs, "");
  EXPECT_EQ(cs.log.size(), 512u);
  EXPECT_EQ(cs.log.back(), "");
}

// sv_cheats is cached in cs.sv_cheats, and the built-in commands are not cheat-protected.
TEST(CommandSystemInit, RegistersItsCvarsAndCommands) {
  CommandSystem cs;
  EXPECT_FALSE(cheats_enabled(cs));
  command_system_init(cs);
  ASSERT_NE(cs.sv_cheats, nullptr);
  EXPECT_EQ(cs.sv_cheats, cvar_find(cs.cvars, "sv_cheats"));
  EXPECT_EQ(cs.sv_cheats->flags, 0x2u);
  const Cvar* developer = cvar_find(cs.cvars, "developer");
  ASSERT_NE(developer, nullptr);
  EXPECT_EQ(developer->flags, CVAR_SAVE);
  EXPECT_EQ(developer->max, 2.0f);
  for (const char* name : {"exec", "echo", "toggle", "cvarlist", "find", "help"}) {
    ASSERT_TRUE(cs.commands.count(name)) << name;
    EXPECT_FALSE(cs.commands.at(name).cheat) << name;
  }
}

// Joins with single spaces from the given index, so an empty token makes a double space; an index
// past the end gives "".
TEST(JoinArgs, JoinsFromTheFirstIndex) {
  EXPECT_EQ(join_args({"echo"}, 1), "");
  EXPECT_EQ(join_args({"echo", "a", "", "b"}, 1), "a  b");
  EXPECT_EQ(join_args({"echo"}, 5), "");
}

}  // namespace
}  // namespace qm::command_test
