/*
 * Splits console text into commands of words in one pass: a blank or tab ends a word, and a
 * semicolon, CR or LF ends a command. Double quotes keep blanks and semicolons inside a word, and
 * // skips to the line's end outside quotes. Lexer gathers the current word and command and drops
 * empty ones, so ";;" gives no commands.
 */
#include "core/console_lex.h"

namespace qm {

namespace {

struct Lexer {
  std::vector<TokenList> commands;
  TokenList current;
  std::string token;
  // A started word may be empty (two quotes with nothing between them).
  bool started = false;

  void end_token() {
    if (started) current.push_back(std::move(token));
    token.clear();
    started = false;
  }

  void end_command() {
    end_token();
    if (!current.empty()) commands.push_back(std::move(current));
    current.clear();
  }
};

}  // namespace

std::vector<TokenList> tokenize_commands(std::string_view text) {
  Lexer lex;
  bool quoted = false;
  const size_t n = text.size();
  for (size_t i = 0; i < n; ++i) {
    const char c = text[i];
    if (quoted) {
      // A closing quote does not end the word: a"b c"d is one word, ab cd.
      if (c == '"') {
        quoted = false;
      } else if (c == '\n') {
        quoted = false;
        lex.end_command();
      } else {
        lex.token.push_back(c);
      }
      continue;
    }
    switch (c) {
      case ' ':
      case '\t':
        lex.end_token();
        break;
      case ';':
      case '\n':
      case '\r':
        lex.end_command();
        break;
      case '"':
        lex.started = true;
        quoted = true;
        break;
      case '/':
        if (i + 1 < n && text[i + 1] == '/') {
          // Skip to the line feed; it ends the command like any other.
          const size_t eol = text.find('\n', i);
          i = eol == std::string_view::npos ? n : eol;
          lex.end_command();
          break;
        }
        lex.token.push_back(c);
        lex.started = true;
        break;
      default:
        lex.token.push_back(c);
        lex.started = true;
        break;
    }
  }
  lex.end_command();
  return std::move(lex.commands);
}

}  // namespace qm
