#include "core/line_breaks.h"

#include <array>

#include "core/binds.h"

namespace qm {

namespace {

// How the help texts write keys beyond the bind table's own names: the
// shorter forms players read on their keyboards, compared without case.
constexpr std::array<std::string_view, 11> WRITTEN_KEYS = {"ESC",  "UP",   "DOWN", "LEFT", "RIGHT", "CTRL",
                                                           "STRG", "WASD", "PGUP", "PGDN", "SPACE"};

bool blank(char c) { return c == ' ' || c == '\t'; }

// The code point at text[at] and its length in bytes; a broken sequence
// reads as one byte of its own.
char32_t code_at(std::string_view text, size_t at, size_t* length) {
  const unsigned char c = static_cast<unsigned char>(text[at]);
  size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
  if (at + n > text.size()) n = 1;
  char32_t code = n == 1 ? c : n == 2 ? (c & 0x1Fu) : n == 3 ? (c & 0x0Fu) : (c & 0x07u);
  for (size_t i = 1; i < n; ++i) {
    const unsigned char k = static_cast<unsigned char>(text[at + i]);
    if ((k & 0xC0) != 0x80) {
      *length = 1;
      return c;
    }
    code = (code << 6) | (k & 0x3Fu);
  }
  *length = n;
  return code;
}

// Marks that close what precedes them: they stay on its row.
bool closing(char32_t c) {
  switch (c) {
    case ')': case ']': case '}': case ':': case ';': case '!': case '?': case '.': case ',':
    case U'\u00BB': case U'\u203A': case U'\u201D': case U'\u2019': case U'\u2026': case U'\u2013': case U'\u2014':
    case '-':
      return true;
    default:
      return false;
  }
}

// Marks that open what follows them; the quote marks that open in one
// language and close in another count as opening, since the closing ones
// stand against their word in those languages.
bool opening(char32_t c) {
  switch (c) {
    case '(': case '[': case '{': case '"': case '\'': case U'\u00AB': case U'\u2039': case U'\u201E':
    case U'\u201C': case U'\u2018': case U'\u201A': case U'\u00BF': case U'\u00A1':
      return true;
    default:
      return false;
  }
}

bool letter_or_digit(char32_t c) {
  if (c < 0x80) return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  // Outside ASCII, every code point but the marks and signs a help text uses
  // belongs to a word.
  return !closing(c) && !opening(c) && c != U'\u00B7' && c != U'\u00D7' && c != U'\u00A0';
}

// What a token of marks only does at a break: 1 when it is all closing
// marks (it stays with what precedes), -1 when it is marks but not all
// closing (it goes with what follows), 0 when it holds a letter or digit.
int marks_only(std::string_view token) {
  bool all_closing = true;
  for (size_t i = 0; i < token.size();) {
    size_t n = 1;
    const char32_t c = code_at(token, i, &n);
    if (letter_or_digit(c)) return 0;
    all_closing = all_closing && closing(c);
    i += n;
  }
  return all_closing ? 1 : -1;
}

bool same_without_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
    if (x != y) return false;
  }
  return true;
}

bool number(std::string_view part) {
  if (part.empty()) return false;
  for (char c : part) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

bool named_key(std::string_view part) {
  for (const NamedKey& k : NAMED_KEYS) {
    if (same_without_case(part, k.name)) return true;
  }
  for (std::string_view k : WRITTEN_KEYS) {
    if (same_without_case(part, k)) return true;
  }
  return false;
}

// A key's letter or digit as the texts write it: one upper-case letter or
// digit (a lower-case one is a word: "10 s", "y", "a").
bool key_letter(std::string_view part) {
  return part.size() == 1 && ((part[0] >= 'A' && part[0] <= 'Z') || (part[0] >= '0' && part[0] <= '9'));
}

// A key's name alone, or names joined by "+", "/" or "-".
bool key_core(std::string_view core) {
  if (core.empty()) return false;
  size_t from = 0;
  for (size_t i = 0; i <= core.size(); ++i) {
    if (i < core.size() && core[i] != '+' && core[i] != '/' && core[i] != '-') continue;
    const std::string_view part = core.substr(from, i - from);
    if (!key_letter(part) && !number(part) && !named_key(part)) return false;
    from = i + 1;
  }
  return true;
}

// The token that ends where the blanks at `at` begin, and the one that
// starts where the blanks ending at `to` stop.
std::string_view token_before(std::string_view text, size_t at) {
  size_t from = at;
  while (from > 0 && !blank(text[from - 1])) --from;
  return text.substr(from, at - from);
}

std::string_view token_after(std::string_view text, size_t to) {
  size_t end = to;
  while (end < text.size() && !blank(text[end])) ++end;
  return text.substr(to, end - to);
}

}  // namespace

bool line_break_is_key(std::string_view token) {
  // Brackets and quote marks before the key, its colon after it. A key with
  // a comma, full stop or bracket after it ends its phrase there ("WASD,",
  // "slot 4."): its word isn't the next one.
  size_t from = 0;
  while (from < token.size()) {
    size_t n = 1;
    if (!opening(code_at(token, from, &n))) break;
    from += n;
  }
  size_t end = token.size();
  if (end > from && token[end - 1] == ':') --end;
  const std::string_view core = token.substr(from, end - from);
  if (key_core(core)) return true;
  // A key's name with a suffix after an apostrophe ("Tab'ı", "ESC'ye").
  const size_t apostrophe = core.find_first_of("'");
  return apostrophe != std::string_view::npos && apostrophe > 1 && named_key(core.substr(0, apostrophe));
}

bool line_break_allowed(std::string_view text, size_t at, size_t to) {
  if (at == 0 || to >= text.size() || at >= to) return true;
  const std::string_view before = token_before(text, at);
  const std::string_view after = token_after(text, to);
  if (marks_only(after) == 1) return false;
  const int marks = marks_only(before);
  if (marks == -1) return false;
  if (marks == 0) return !line_break_is_key(before);
  // Closing marks set off from their key by a blank ("C :") close the key.
  size_t key_end = at - before.size();
  while (key_end > 0 && blank(text[key_end - 1])) --key_end;
  return key_end == 0 || !line_break_is_key(token_before(text, key_end));
}

}  // namespace qm
