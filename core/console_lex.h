// The console language: cutting console text into commands of words.
//
//   tokenize_commands("echo \"a;b\" c; sv_cheats 1 // note")
//     -> {{"echo", "a;b", "c"}, {"sv_cheats", "1"}}
//
// Outside quotes ";", line feed and carriage return end a command, blanks and
// tabs end a word and "//" comments out the rest of the line. A double quote
// never ends a word: quoted text joins the letters beside it, and "" alone is
// an empty word. Inside quotes everything but the closing quote and a line
// feed is text; a line feed also closes the quote and ends the command.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qm {

// Word 0 is the command or cvar name exactly as typed; the rest are its
// arguments.
using TokenList = std::vector<std::string>;

// Every command of the text in order, each with at least one word. Any byte
// string is accepted.
std::vector<TokenList> tokenize_commands(std::string_view text);

}  // namespace qm
