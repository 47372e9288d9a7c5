// Small text helpers shared by the console, binds and file readers.
#pragma once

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

}  // namespace qm
