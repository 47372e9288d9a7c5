#include "core/console_args.h"

#include <limits>

namespace qm {

int32_t console_arg_int(std::string_view text) {
  size_t i = 0;
  // Leading blanks are skipped as the C library readers do; a console word
  // never holds them unless it was quoted.
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  // Counted towards the negative end, which holds one more value than the
  // positive one.
  constexpr int64_t limit = static_cast<int64_t>(std::numeric_limits<int32_t>::max()) + 1;
  int64_t magnitude = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    magnitude = magnitude * 10 + (text[i] - '0');
    if (magnitude > limit) magnitude = limit;
  }
  if (negative) return static_cast<int32_t>(-magnitude);
  if (magnitude >= limit) return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(magnitude);
}

bool console_quotable(std::string_view text) { return text.find_first_of("\"\r\n") == std::string_view::npos; }

}  // namespace qm
