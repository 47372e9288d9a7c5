// Numbers as text: the strict reader every setting and map file goes through,
// and its inverse, the shortest writer that reads back to the same float.
//
//   float v;
//   if (parse_number("-.5", &v)) { ... }          // v == -0.5f
//   std::string t = format_number(0.25f);         // "0.25"
//
// The reader accepts only [+-]digits[.digits][(e|E)[+-]digits] with at least
// one digit before the exponent; nothing is skipped, not even blanks. It is
// locale-independent and gives the same bits on every platform.
#pragma once

#include <string>
#include <string_view>

namespace qm {

// True and *out written when the whole text is a number; false and *out
// untouched otherwise. Too large reads as an infinity (still a number), too
// small as zero.
bool parse_number(std::string_view text, float* out);

// The shortest text that parse_number reads back to exactly x. Whole numbers
// below 1e15 are written without a point or exponent ("250", "-0");
// infinities and NaN come out as "inf", "-inf" and "nan".
std::string format_number(float x);

// x cut toward zero to a whole number ("12" for 12.7), held within +-1e15 so
// that any float, infinities included, gives digits.
std::string format_whole(float x);

}  // namespace qm
