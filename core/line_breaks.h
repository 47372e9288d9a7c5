// Where a text shown to the player may break into lines: the one rule every
// wrap of the game's texts follows, whatever the language.
//
//   // text = "1-4 buy ... slot. 0 closes.", the blanks at [at, to)
//   if (line_break_allowed(text, at, to)) { /* a line may end at `at` */ }
//
// A help text names keys ("0 closes", "C: camera", "hold Tab in game"), menu
// paths ("Keyboard > Game > ...") and quoted names ("« ... »"). A row that
// ends with a key leaves the reader its word on the next row; one that ends
// with an opening quote mark, or starts with a closing one, leaves the mark
// alone. So a break never falls at the blanks
// - after a key: a key's letter or digit ("B", "0"), a number or a range of
//   them ("10", "1-4"), a key's name ("ESC", "Tab", "F1", "Space"), or such
//   names joined by "+", "/" or "-" ("E/Q", "Up/Down"); with the brackets
//   and quote marks before it and a colon after it ("(B:", "C:"), or a
//   closing mark set off from it by a blank ("C :"). A key with a comma, a
//   full stop or a bracket after it ends its phrase, and a line may break
//   there;
// - before a key that ends its phrase, which belongs to the words before
//   it: the text's last token ("Inventory slot 1", "recording: F9"), or a
//   key with a full stop, comma or bracket after it ("slot 4.") or with a
//   token of such marks after it ("F9 ."). A key with its colon ("C:"),
//   one that a colon or a dash follows ("C :", "0 — close") or one with a
//   bracket before it ("(WASD,") opens what follows it, and a line may
//   start with it;
// - after a token of marks that is not closing: an opening quote mark or
//   bracket ("«", "„"), a menu path's ">" and the like, which belong to what
//   follows;
// - before a token of closing marks only ("»", ":", "?", a dash), which
//   belong to what precedes (French sets some of them off by a blank).
// A slash or a middle dot with blanks on either side ("Show / hide",
// "Grimlo · wearing") is a word of its own that stays with the word before
// it: no line starts with it, and one may end after it.
// A no-break space (U+00A0) is no blank: a name of two words that no rule can
// tell is a key's ("Left click") is written with one.
//
// Inside a word a line breaks only where the word is wider than the line: a
// path ("/home/me/.local/share/...") after the last "/" that fits, where a
// reader looks for its folders' names whole, any other word after its last
// character that fits, but before a closing mark (the mark goes down with
// the letter before it). A path never breaks at its dots.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qm {

// Whether a wrap may end a line at the blanks text[at, to) (spaces or tabs,
// at < to, with a token before and after them) and start the next after them.
bool line_break_allowed(std::string_view text, size_t at, size_t to);

// Whether `token` (no blanks) names a key as the rule above reads it: the
// brackets and quote marks before it and a colon after it stripped.
bool line_break_is_key(std::string_view token);

// Whether the token holding text[at] (no blank) is a path: a word with a "/"
// in it, whose dots and commas belong to its names.
bool line_break_in_path(std::string_view text, size_t at);

// Where a word wider than its line parts, given that its first `fits` bytes
// (at least one whole character, less than the word) fit the line: the bytes
// the line keeps, up to and with its last "/" among them past its first
// byte, else all `fits` less the characters that a closing mark after them
// takes down with it (all `fits` again where that would leave none).
size_t line_break_word_cut(std::string_view word, size_t fits);

// text with its lines ended by '\n' at the blanks that the rule above lets
// a line end at, no line wider than `columns` characters: where a run of
// words the rule keeps together is wider, at the last blanks that fit; a
// word wider on its own parts inside, as line_break_word_cut has it, the
// blanks that start its line counted in with it. The blanks at each break
// go, and those at a line's end that would make it wider; the text's own
// newlines stay. For a text shown where nothing wraps it: the system's
// message box, as wide as its widest line.
std::string line_breaks_wrapped(std::string_view text, size_t columns);

}  // namespace qm
