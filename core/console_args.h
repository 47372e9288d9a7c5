// Small readers and checks for console arguments and console text that other
// modules share.
#pragma once

#include <cstdint>
#include <string_view>

namespace qm {

// An integer argument read the forgiving console way: an optional sign and
// the digits that follow it, ignoring anything after them ("26x" is 26); text
// with no leading digits is 0. Values beyond the int32 range saturate at its
// ends instead of wrapping.
int32_t console_arg_int(std::string_view text);

// True when the text can stand between double quotes in console text and read
// back unchanged: the console language has no escapes, so a double quote,
// carriage return or line feed inside it would cut or split the command.
bool console_quotable(std::string_view text);

// Why a value that is not console_quotable is refused where it would be
// saved: config.cfg holds each value between double quotes on one line.
inline constexpr char CONSOLE_UNQUOTABLE_REASON[] = "a double quote or line break can't be saved in config.cfg";

}  // namespace qm
