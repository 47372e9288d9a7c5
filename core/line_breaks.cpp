#include "core/line_breaks.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "core/binds.h"

namespace qm {

namespace {

// How the help texts write keys beyond the bind table's own names: the
// shorter forms players read on their keyboards, compared without case.
constexpr std::array<std::string_view, 11> WRITTEN_KEYS = {"ESC",  "UP",   "DOWN", "LEFT", "RIGHT", "CTRL",
                                                           "STRG", "WASD", "PGUP", "PGDN", "SPACE"};

// Every token of a wrapped text asks whether it names a key, most of them
// words that don't: the names (all upper case) stand by their length, and
// a word whose length and first byte begin none is turned away without a
// comparison.
constexpr size_t LONGEST_KEY_NAME = 10;
struct KeyNameTable {
  std::array<std::string_view, NAMED_KEYS.size() + WRITTEN_KEYS.size()> names{};
  std::array<uint8_t, LONGEST_KEY_NAME + 2> from{};  // names[from[n], from[n + 1]) are n bytes long
  std::array<std::array<uint64_t, 4>, LONGEST_KEY_NAME + 1> first{};  // the first bytes of each length, a bit each
};

constexpr KeyNameTable key_name_table() {
  KeyNameTable t;
  size_t count = 0;
  for (size_t length = 1; length <= LONGEST_KEY_NAME; ++length) {
    t.from[length] = static_cast<uint8_t>(count);
    const auto take = [&](std::string_view name) {
      if (name.size() != length) return;
      t.names[count++] = name;
      const auto b = static_cast<unsigned char>(name[0]);
      t.first[length][b >> 6] |= uint64_t{1} << (b & 63);
    };
    for (const NamedKey& k : NAMED_KEYS) take(k.name);
    for (std::string_view k : WRITTEN_KEYS) take(k);
  }
  t.from[LONGEST_KEY_NAME + 1] = static_cast<uint8_t>(count);
  return t;
}
constexpr KeyNameTable KEY_NAMES = key_name_table();

// A name longer than the table reckons, or one left out of it, would be a
// key no text could name.
constexpr bool key_names_all_in(const KeyNameTable& t) {
  if (t.from[LONGEST_KEY_NAME + 1] != t.names.size()) return false;
  for (std::string_view name : t.names) {
    if (name.empty() || name.size() > LONGEST_KEY_NAME) return false;
    for (char c : name) {
      if (c >= 'a' && c <= 'z') return false;
    }
  }
  return true;
}
static_assert(key_names_all_in(KEY_NAMES));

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

bool ascii_letter_or_digit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// What a token of marks only does at a break: 1 when it is all closing
// marks (it stays with what precedes), -1 when it is marks but not all
// closing (it goes with what follows), 0 when it holds a letter or digit.
// Most tokens are words, told by one byte: the first of the token after a
// break, the last of the one before.
int marks_only(std::string_view token) {
  if (!token.empty() && (ascii_letter_or_digit(token.front()) || ascii_letter_or_digit(token.back()))) return 0;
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

bool number(std::string_view part) {
  if (part.empty()) return false;
  for (char c : part) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool named_key(std::string_view part) {
  if (part.empty() || part.size() > LONGEST_KEY_NAME) return false;
  const auto b = static_cast<unsigned char>(upper(part[0]));
  if ((KEY_NAMES.first[part.size()][b >> 6] & (uint64_t{1} << (b & 63))) == 0) return false;
  for (size_t i = KEY_NAMES.from[part.size()]; i < KEY_NAMES.from[part.size() + 1]; ++i) {
    const std::string_view name = KEY_NAMES.names[i];
    size_t c = 0;
    while (c < name.size() && upper(part[c]) == name[c]) ++c;
    if (c == name.size()) return true;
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

// Whether the token at text[to] is a key that ends its phrase, so that it
// belongs to the words before it ("slot 1", "recording: F9", "slot 4.",
// "F9 ."): the text's last token, one whose full stop, comma, bracket and
// the like close its phrase, or one that a token of such marks follows. A
// key with its colon ("C:"), one that a colon or a dash follows ("C :",
// "0 — close"), or one with a bracket before it ("(WASD,") opens what
// follows it instead. Keys are written in ASCII, which turns away most
// words by their first byte.
bool key_ends_phrase(std::string_view text, size_t to) {
  const unsigned char first = static_cast<unsigned char>(text[to]);
  if (first >= 0x80 || opening(first)) return false;
  const std::string_view token = token_after(text, to);
  // The closing marks after the key, but its colon.
  size_t end = token.size();
  while (end > 0) {
    size_t from = end - 1;
    while (from > 0 && (static_cast<unsigned char>(token[from]) & 0xC0) == 0x80) --from;
    size_t n = 1;
    const char32_t c = code_at(token, from, &n);
    if (c == ':' || !closing(c) || from + n != end) break;
    end = from;
  }
  if (end == 0) return false;
  if (end == token.size()) {
    size_t next = to + token.size();
    while (next < text.size() && blank(text[next])) ++next;
    if (next < text.size()) {
      size_t n = 1;
      const char32_t c = code_at(text, next, &n);
      if (c == ':' || c == '-' || c == U'\u2013' || c == U'\u2014' || marks_only(token_after(text, next)) != 1) {
        return false;
      }
    }
  }
  return line_break_is_key(token.substr(0, end));
}

// Whether the token at text[to] is a slash or a middle dot alone, set off
// by blanks: a word of its own, that stays with the word before it.
bool separator_at(std::string_view text, size_t to) {
  const size_t n = text[to] == '/' ? 1 : text.substr(to, 2) == "\xC2\xB7" ? 2 : 0;
  return n != 0 && (to + n == text.size() || blank(text[to + n]));
}

}  // namespace

bool line_break_is_key(std::string_view token) {
  // Brackets and quote marks before the key, its colon after it. A key with
  // a comma, full stop or bracket after it ends its phrase there ("WASD,",
  // "slot 4."): its word isn't the next one.
  size_t from = 0;
  while (from < token.size() && !ascii_letter_or_digit(token[from])) {
    size_t n = 1;
    if (!opening(code_at(token, from, &n))) break;
    from += n;
  }
  size_t end = token.size();
  if (end > from && token[end - 1] == ':') --end;
  const std::string_view core = token.substr(from, end - from);
  if (key_core(core)) return true;
  // A key's name with a suffix after an apostrophe ("Tab'ı", "ESC'ye").
  // Its first apostrophe, looked for no further than a name reaches.
  size_t apostrophe = 0;
  while (apostrophe < core.size() && apostrophe <= LONGEST_KEY_NAME && core[apostrophe] != '\'') ++apostrophe;
  return apostrophe > 1 && apostrophe < core.size() && core[apostrophe] == '\'' &&
         named_key(core.substr(0, apostrophe));
}

bool line_break_allowed(std::string_view text, size_t at, size_t to) {
  if (at == 0 || to >= text.size() || at >= to) return true;
  const std::string_view before = token_before(text, at);
  if (!ascii_letter_or_digit(text[to]) && (separator_at(text, to) || marks_only(token_after(text, to)) == 1)) {
    return false;
  }
  if (key_ends_phrase(text, to)) return false;
  if (separator_at(text, at - before.size())) return true;
  const int marks = marks_only(before);
  if (marks == -1) return false;
  if (marks == 0) return !line_break_is_key(before);
  // Closing marks set off from their key by a blank ("C :") close the key.
  size_t key_end = at - before.size();
  while (key_end > 0 && blank(text[key_end - 1])) --key_end;
  return key_end == 0 || !line_break_is_key(token_before(text, key_end));
}

bool line_break_in_path(std::string_view text, size_t at) {
  for (size_t i = at; i > 0 && !blank(text[i - 1]); --i) {
    if (text[i - 1] == '/') return true;
  }
  for (size_t i = at; i < text.size() && !blank(text[i]); ++i) {
    if (text[i] == '/') return true;
  }
  return false;
}

size_t line_break_word_cut(std::string_view word, size_t fits) {
  for (size_t i = std::min(fits, word.size()); i > 1; --i) {
    if (word[i - 1] == '/') return i;
  }
  // A closing mark stays with the letter before it ("aggiornament" /
  // "o:", never a line of ":" alone).
  size_t cut = fits;
  for (;;) {
    if (cut == 0 || cut >= word.size()) return fits;
    size_t n = 1;
    if (!closing(code_at(word, cut, &n))) return cut;
    do --cut;
    while (cut > 0 && (static_cast<unsigned char>(word[cut]) & 0xC0) == 0x80);
  }
}


std::string line_breaks_wrapped(std::string_view text, size_t columns) {
  columns = std::max<size_t>(columns, 1);
  // Characters, however many bytes each takes.
  const auto width = [](std::string_view t) {
    return static_cast<size_t>(std::count_if(t.begin(), t.end(), [](char c) {
      return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
  };
  constexpr size_t NONE = std::string_view::npos;
  std::string out;
  for (size_t p = 0;;) {
    const size_t part_end = std::min(text.find('\n', p), text.size());
    const std::string_view part = text.substr(p, part_end - p);
    for (size_t s = 0; s < part.size();) {
      if (width(part.substr(s)) <= columns) {
        out.append(part.substr(s));
        break;
      }
      // Blanks at the end that would widen the line go, as at a break.
      size_t end = part.size();
      while (end > s && blank(part[end - 1])) --end;
      if (width(part.substr(s, end - s)) <= columns) {
        out.append(part.substr(s, end - s));
        break;
      }
      // The last blanks where the line may end that leave it no wider than
      // the columns; else the last blanks of any kind that do.
      size_t fit_at = NONE, fit_to = NONE, any_at = NONE, any_to = NONE;
      for (size_t at = s; at < part.size();) {
        while (at < part.size() && !blank(part[at])) ++at;
        size_t to = at;
        while (to < part.size() && blank(part[to])) ++to;
        if (at == part.size() || to == part.size() || width(part.substr(s, at - s)) > columns) break;
        if (at > s) {
          any_at = at, any_to = to;
          if (line_break_allowed(part, at, to)) fit_at = at, fit_to = to;
        }
        at = to;
      }
      if (fit_at == NONE) fit_at = any_at, fit_to = any_to;
      if (fit_at != NONE) {
        out.append(part.substr(s, fit_at - s)).push_back('\n');
        s = fit_to;
        continue;
      }
      // A word wider than the line on its own parts inside, the blanks that
      // start the line (its indent, no break before them) with it.
      size_t word_end = s;
      while (word_end < part.size() && blank(part[word_end])) ++word_end;
      while (word_end < part.size() && !blank(part[word_end])) ++word_end;
      const std::string_view word = part.substr(s, word_end - s);
      size_t fits = 0;
      for (size_t chars = 0; fits < word.size() && chars < columns; ++chars) {
        size_t n = 1;
        (void)code_at(word, fits, &n);
        fits += n;
      }
      const size_t cut = line_break_word_cut(word, fits);
      out.append(word.substr(0, cut)).push_back('\n');
      // A cut in an indent wider than the line: the rest of its blanks
      // are at the break.
      for (s += cut; s < part.size() && blank(part[s]);) ++s;
    }
    if (part_end == text.size()) return out;
    out.push_back('\n');
    p = part_end + 1;
  }
}

}  // namespace qm
