// The line rule wraps whatever text it is given, at any width: the first byte
// is the width in characters, the rest the text. Every wrap must end (the
// run's time limit catches one that doesn't), leave no line wider than the
// width (a word wider than its line parts inside, so a cut is always
// possible), keep every byte but the blanks it breaks at, and never part a
// UTF-8 sequence: it only adds line ends, so each whole sequence of the text
// is still whole in the wrap.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/line_breaks.h"

namespace {

bool continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Whole sequences of two to four bytes: a lead byte and as many
// continuation bytes as it announces.
size_t whole_sequences(std::string_view text) {
  size_t count = 0;
  for (size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    const size_t n = (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
    size_t k = 1;
    while (k < n && i + k < text.size() && continuation(text[i + k])) ++k;
    if (n > 1 && k == n) {
      ++count;
      i += n;
    } else {
      ++i;
    }
  }
  return count;
}

std::string without_breaks(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (c != ' ' && c != '\t' && c != '\n') out.push_back(c);
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t columns = data[0];
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::string wrapped = qm::line_breaks_wrapped(text, columns);
  const size_t widest = columns == 0 ? 1 : columns;
  size_t line = 0;
  for (const char c : wrapped) {
    if (c == '\n') {
      line = 0;
    } else if (!continuation(c) && ++line > widest) {
      std::abort();
    }
  }
  if (without_breaks(wrapped) != without_breaks(text)) std::abort();
  if (whole_sequences(wrapped) != whole_sequences(text)) std::abort();
  return 0;
}
