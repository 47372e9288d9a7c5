// Small text helpers shared by the console, binds and file readers.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qm {

// ASCII-only lower case: "A".."Z" become "a".."z", every other byte (UTF-8
// included) is copied unchanged, so names stay byte-comparable.
std::string to_lower(std::string_view text);

// The text between double quotes, as the console shows names and values.
std::string quoted(std::string_view text);

// Outside text (a map value, a file or model name) as it goes into one log or
// console line: control bytes would break the line, so each shows as '?'.
std::string one_line(std::string_view text);

// What a reader of outside bytes met, as its one-line error quotes it. A
// binary file's bytes would break the line or draw as garbage, so a control
// byte (C0, DEL, C1) and each byte of no whole UTF-8 character show as \xNN;
// valid UTF-8 stays readable. Past EXCERPT_CHARS characters (an escape counts
// as one) the rest is cut and "..." says so.
constexpr size_t EXCERPT_CHARS = 32;
std::string text_excerpt(std::string_view text);

// text_excerpt's marks on the whole text, uncut: outside text drawn as one
// line (a file's name in a list), which a line break would split.
std::string text_marked(std::string_view text);

// A colour as text: red, green and blue, each a whole number 0..255 in
// decimal (a sign as a scanned int takes it, so "+7" and "-0" count), read as
// "%d %d %d" reads them, with blanks allowed before and after. True and
// rgb written when the whole text is one; false and rgb untouched otherwise.
// The console's check of a colour setting and every drawer of it read it
// here, so a colour the console keeps is the colour that is drawn.
bool rgb_text_parse(std::string_view text, uint8_t rgb[3]);

}  // namespace qm
