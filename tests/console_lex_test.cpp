#include "core/console_lex.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qm::console_lex_test {
namespace {

// Commands written as "|"-separated lists of "[word]" so that empty words and
// blanks inside words stay visible in the table.
std::string show(const std::vector<TokenList>& commands) {
  std::string out;
  for (size_t c = 0; c < commands.size(); ++c) {
    if (c) out += '|';
    for (const std::string& word : commands[c]) out += "[" + word + "]";
  }
  return out;
}

TEST(TokenizeCommands, QuotingSeparatorsAndComments) {
  struct Case { std::string text; std::string commands; };
  const Case cases[] = {
      {"", ""},
      {"  \t ;;\n\r; // only a comment\n", ""},
      {"echo hello world", "[echo][hello][world]"},
      {"echo  a\t\tb  ", "[echo][a][b]"},
      {"echo a; echo b", "[echo][a]|[echo][b]"},
      {"echo \"a; echo b\"", "[echo][a; echo b]"},
      {"a\nb\rc;d", "[a]|[b]|[c]|[d]"},
      // Quotes join the letters next to them; "" alone is an empty word.
      {"ab\"c d\"e", "[abc de]"},
      {"bind \"\" x", "[bind][][x]"},
      {"\"\"", "[]"},
      {"x \"\"\"\" y", "[x][][y]"},
      // Comments only outside quotes; they end the command, which still runs.
      {"echo hi // rest; echo no\necho yes", "[echo][hi]|[echo][yes]"},
      {"echo a//b", "[echo][a]"},
      {"echo \"a//b\"", "[echo][a//b]"},
      {"echo a/b / c", "[echo][a/b][/][c]"},
      {"echo a/", "[echo][a/]"},
      // A line feed closes an open quote and ends the command; a carriage
      // return inside quotes is text.
      {"echo \"abc\necho d", "[echo][abc]|[echo][d]"},
      {"echo \"a\rb\"", "[echo][a\rb]"},
      {"echo \"unterminated ; text", "[echo][unterminated ; text]"},
      {"echo \"", "[echo][]"},
      // Control bytes and high bytes are word letters.
      {std::string("a\0b c", 5), std::string("[a\0b][c]", 8)},
      {"\x01\x7f \xc3\xa4", "[\x01\x7f][\xc3\xa4]"},
  };
  for (const Case& c : cases) EXPECT_EQ(show(tokenize_commands(c.text)), c.commands) << c.text;
}

}  // namespace
}  // namespace qm::console_lex_test
