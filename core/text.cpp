#include "core/text.h"

#include <cstdint>
#include <cstddef>

namespace qm {

namespace {

// The byte count of the well-formed UTF-8 character that starts at `at`, or 0
// when none starts there (a stray continuation byte, a cut or overlong
// sequence, a surrogate, a code point above U+10FFFF).
size_t utf8_length(std::string_view text, size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  size_t length = 0;
  uint32_t point = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    point = lead & 0x1Fu;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    point = lead & 0x0Fu;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    point = lead & 0x07u;
  } else {
    return 0;
  }
  if (at + length > text.size()) return 0;
  for (size_t k = 1; k < length; ++k) {
    const auto b = static_cast<unsigned char>(text[at + k]);
    if ((b & 0xC0u) != 0x80u) return 0;
    point = point << 6 | (b & 0x3Fu);
  }
  const uint32_t smallest = length == 3 ? 0x800u : length == 4 ? 0x10000u : 0x80u;
  if (point < smallest || point > 0x10FFFFu || (point >= 0xD800u && point <= 0xDFFFu)) return 0;
  return length;
}

// The blanks of a scanned number's "%d %d" in the C locale.
bool rgb_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// The text with its unshown bytes as \xNN, up to `limit` characters (an
// escape one of them), then "..." where more follow.
std::string marked(std::string_view text, size_t limit) {
  static constexpr char HEX[] = "0123456789ABCDEF";
  std::string out;
  size_t shown = 0;
  size_t i = 0;
  while (i < text.size()) {
    if (shown == limit) {
      out += "...";
      break;
    }
    const auto b = static_cast<unsigned char>(text[i]);
    const size_t length = b < 0x80 ? 1 : utf8_length(text, i);
    // U+0080..U+009F are control characters too, written 0xC2 0x80..0x9F.
    const bool c1 = length == 2 && b == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0;
    if (length == 0 || b < 0x20 || b == 0x7F || c1) {
      out += "\\x";
      out += HEX[b >> 4];
      out += HEX[b & 0xFu];
      ++i;  // a C1 character's second byte gets its own escape
    } else {
      out.append(text.substr(i, length));
      i += length;
    }
    ++shown;
  }
  return out;
}

}  // namespace

std::string to_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string quoted(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  out += text;
  out += '"';
  return out;
}

std::string one_line(std::string_view text) {
  std::string out(text);
  size_t i = 0;
  while (i < out.size()) {
    const auto b = static_cast<unsigned char>(out[i]);
    if (b < 0x80) {
      if (b < 0x20 || b == 0x7F) out[i] = '?';
      ++i;
      continue;
    }
    // Bytes of no whole UTF-8 character (a binary file's) show as '?' too:
    // the console would draw them as garbage.
    const size_t length = utf8_length(out, i);
    if (length == 0) {
      out[i] = '?';
      ++i;
    } else {
      i += length;
    }
  }
  return out;
}

std::string text_excerpt(std::string_view text) { return marked(text, EXCERPT_CHARS); }

std::string text_marked(std::string_view text) { return marked(text, SIZE_MAX); }

bool rgb_text_parse(std::string_view text, uint8_t rgb[3]) {
  uint8_t read[3] = {};
  size_t at = 0;
  for (int i = 0; i < 3; ++i) {
    // As a scanned "%d %d %d": blanks between are optional, so "1+2+3" is
    // three numbers (a digit can't start one, the one before took it).
    while (at < text.size() && rgb_blank(text[at])) ++at;
    const bool negative = at < text.size() && text[at] == '-';
    if (at < text.size() && (text[at] == '-' || text[at] == '+')) ++at;
    const size_t digits = at;
    // Counted only as far as it stays a byte, so no run of digits overflows
    // into a small number.
    unsigned value = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
      if (value <= 255) value = value * 10 + static_cast<unsigned>(text[at] - '0');
      ++at;
    }
    if (at == digits || value > 255 || (negative && value != 0)) return false;
    read[i] = static_cast<uint8_t>(value);
  }
  while (at < text.size() && rgb_blank(text[at])) ++at;
  if (at != text.size()) return false;
  for (int i = 0; i < 3; ++i) rgb[i] = read[i];
  return true;
}

}  // namespace qm
