/*
 * Reads the translation catalogue source. A line-by-line state machine collects each entry's
 * twelve lines in CATALOG_SOURCE_CODES order. unquote decodes each value and checks its UTF-8, and
 * every non-empty translation is compared with its English key through its printf conversions and
 * placeholders. Once all text is read, the entries are sorted by key and equal keys are refused.
 * Each failure stops at the first fault with one message naming a line.
 */
#include "tools/catalog_gen/catalog_source.h"

#include <algorithm>
#include <cstdint>

namespace qm {

namespace {

std::string line_prefix(int line) { return "line " + std::to_string(line) + ": "; }

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool valid_utf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    uint8_t b = uint8_t(s[i]);
    if (b < 0x80) {
      ++i;
      continue;
    }
    int extra;
    uint32_t cp;
    // Lead bytes start at 0xC2 because 0xC0 and 0xC1 could only give overlong two-byte forms.
    // Those, stray continuation bytes 0x80..0xBF and leads above 0xF4 all reach the final else and
    // fail.
    if (b >= 0xC2 && b <= 0xDF) {
      extra = 1;
      cp = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
      extra = 2;
      cp = b & 0x0F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      extra = 3;
      cp = b & 0x07;
    } else {
      return false;
    }
    // The lead needs `extra` bytes after it. With 2 bytes left and extra 2, 2 <= 2 holds, and the
    // cut-short sequence is refused.
    if (s.size() - i <= size_t(extra)) return false;
    for (int k = 1; k <= extra; ++k) {
      uint8_t c = uint8_t(s[i + k]);
      if ((c & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (c & 0x3F);
    }
    // Three- and four-byte overlong values are caught here, since their lead ranges alone can't
    // exclude them.
    if ((extra == 2 && cp < 0x800) || (extra == 3 && cp < 0x10000) || cp > 0x10FFFF ||
        (cp >= 0xD800 && cp <= 0xDFFF)) {
      return false;
    }
    i += size_t(extra) + 1;
  }
  return true;
}

// Reads one quoted text that makes up the whole of `quoted`.
bool unquote(std::string_view quoted, std::string* out, std::string* why) {
  if (quoted.empty() || quoted[0] != '"') {
    *why = "the text must be in double quotes";
    return false;
  }
  std::string text;
  for (size_t i = 1; i < quoted.size(); ++i) {
    char c = quoted[i];
    if (c == '"') {
      if (i + 1 != quoted.size()) {
        *why = "the line goes on after the closing quote (write a double quote in a text as \\\")";
        return false;
      }
      if (!valid_utf8(text)) {
        *why = "the text is not valid UTF-8";
        return false;
      }
      *out = std::move(text);
      return true;
    }
    // A backslash as the very last character reads as '\0' and is reported as an unknown escape,
    // not as a missing quote.
    if (c == '\\') {
      char next = i + 1 < quoted.size() ? quoted[i + 1] : '\0';
      if (next == 'n') {
        text += '\n';
      } else if (next == '"' || next == '\\') {
        text += next;
      } else {
        *why = "unknown escape (only \\n, \\\" and \\\\ are allowed)";
        return false;
      }
      ++i;
      continue;
    }
    // Tab is refused too. A line break can only come from the \n escape, which is added above,
    // past this check.
    if (uint8_t(c) < 0x20 || c == 0x7F) {
      *why = "control character in the text (write a line break as \\n)";
      return false;
    }
    text += c;
  }
  *why = "the closing quote is missing";
  return false;
}

// The printf conversions of a text in order, "%%" included; *stray is set when
// a "%" begins no valid conversion.
std::vector<std::string> printf_conversions(std::string_view s, bool* stray) {
  std::vector<std::string> found;
  *stray = false;
  size_t i = 0;
  while (i < s.size()) {
    if (s[i] != '%') {
      ++i;
      continue;
    }
    size_t start = i++;
    if (i < s.size() && s[i] == '%') {
      found.emplace_back("%%");
      ++i;
      continue;
    }
    while (i < s.size() && std::string_view("-+ #0").find(s[i]) != std::string_view::npos) ++i;
    if (i < s.size() && s[i] == '*') {
      ++i;
    } else {
      while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
    }
    if (i < s.size() && s[i] == '.') {
      ++i;
      if (i < s.size() && s[i] == '*') {
        ++i;
      } else {
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
      }
    }
    if (s.substr(i, 2) == "hh" || s.substr(i, 2) == "ll") {
      i += 2;
    } else if (i < s.size() && std::string_view("hljztL").find(s[i]) != std::string_view::npos) {
      ++i;
    }
    if (i < s.size() && std::string_view("diouxXeEfFgGaAcspn").find(s[i]) != std::string_view::npos) {
      ++i;
      found.emplace_back(s.substr(start, i - start));
    } else {
      *stray = true;
      // After a bad conversion, scanning resumes just past the '%', so "%q%d" marks a stray and
      // still yields "%d".
      i = start + 1;
    }
  }
  return found;
}

// How often each placeholder {0} {1} {2} occurs; *stray is set when a "{"
// begins no placeholder.
std::array<int, 3> placeholder_counts(std::string_view s, bool* stray) {
  std::array<int, 3> counts = {0, 0, 0};
  *stray = false;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '{') continue;
    // Only {0}, {1} and {2} count. "{3}" or a lone "{" is a stray; a lone "}" is never looked at.
    if (i + 2 < s.size() && s[i + 1] >= '0' && s[i + 1] <= '2' && s[i + 2] == '}') {
      ++counts[size_t(s[i + 1] - '0')];
      i += 2;
    } else {
      *stray = true;
    }
  }
  return counts;
}

}  // namespace

bool catalog_translation_fits(std::string_view key, std::string_view translation, std::string* why) {
  bool key_stray = false;
  bool stray = false;
  std::vector<std::string> key_conversions = printf_conversions(key, &key_stray);
  // A key whose only conversions are "%%" is not a format, so its translation's percent signs go
  // unchecked.
  bool is_format = std::any_of(key_conversions.begin(), key_conversions.end(),
                               [](const std::string& c) { return c != "%%"; });
  if (is_format) {
    std::vector<std::string> conversions = printf_conversions(translation, &stray);
    if (stray) {
      *why = "a \"%\" that begins no printf conversion (write a percent sign as %%)";
      return false;
    }
    if (conversions != key_conversions) {
      *why = "its printf conversions differ from the key's (same ones, same order)";
      return false;
    }
  }

  std::array<int, 3> key_counts = placeholder_counts(key, &key_stray);
  std::array<int, 3> counts = placeholder_counts(translation, &stray);
  bool is_template = key_counts[0] + key_counts[1] + key_counts[2] > 0;
  // A stray "{" matters only when the key has placeholders. The counts below are always compared,
  // so a plain key's translation must have none, and a key with {0} twice needs it twice.
  if (is_template && stray) {
    *why = "a \"{\" that begins no placeholder {0}, {1} or {2}";
    return false;
  }
  if (counts != key_counts) {
    *why = "its placeholders differ from the key's (each one of the key once)";
    return false;
  }
  return true;
}

bool catalog_source_parse(std::string_view text, std::vector<CatalogSourceEntry>* out, std::string* err) {
  std::vector<CatalogSourceEntry> entries;
  CatalogSourceEntry entry;
  int column = 0;  // the next language line of the entry being read; 0 between entries
  bool need_gap = false;  // a complete entry was just read

  int line_number = 0;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(at, end - at);
    at = end + 1;
    ++line_number;
    if (line.find('\r') != std::string_view::npos) {
      *err = line_prefix(line_number) + "carriage return (the file must use LF line ends)";
      return false;
    }

    // Blank and # lines are allowed only between entries, and either one counts as the gap after
    // an entry. Inside an entry they fail the code check below.
    if (column == 0) {
      if (line.empty() || line[0] == '#') {
        need_gap = false;
        continue;
      }
      if (need_gap) {
        *err = line_prefix(line_number) + "an entry must be followed by a blank line";
        return false;
      }
    }

    std::string_view code = CATALOG_SOURCE_CODES[size_t(column)];
    // The line must begin with this column's code and a space, with something after it, so lines
    // out of language order are refused.
    if (line.size() <= code.size() || line.substr(0, code.size()) != code || line[code.size()] != ' ') {
      if (column == 0) {
        *err = line_prefix(line_number) + "expected an entry's first line: en \"English text\"";
      } else {
        *err = line_prefix(line_number) + "expected the " + std::string(code) +
               " line of the entry that begins at line " + std::to_string(entry.line);
      }
      return false;
    }

    std::string why;
    std::string value;
    if (!unquote(line.substr(code.size() + 1), &value, &why)) {
      *err = line_prefix(line_number) + why;
      return false;
    }
    // An empty translation means not yet translated and skips the fit check. Only the English key
    // must be non-empty.
    if (column == 0) {
      if (value.empty()) {
        *err = line_prefix(line_number) + "the English key is empty";
        return false;
      }
      // The entry is reset only after its en line passes, so messages about later columns can
      // quote entry.line.
      entry = CatalogSourceEntry{};
      entry.line = line_number;
    } else if (!value.empty() && !catalog_translation_fits(entry.texts[0], value, &why)) {
      *err = line_prefix(line_number) + "the " + std::string(code) + " translation does not fit its key: " + why;
      return false;
    }
    entry.texts[size_t(column)] = std::move(value);

    // After the twelfth column the entry is stored, and a blank or comment line is then required
    // before the next one.
    if (++column == CATALOG_SOURCE_LANGUAGES) {
      entries.push_back(std::move(entry));
      column = 0;
      need_gap = true;
    }
  }
  if (column != 0) {
    *err = line_prefix(entry.line) + "the file ends before this entry's " +
           std::string(CATALOG_SOURCE_CODES[size_t(column)]) + " line";
    return false;
  }

  // Sorting by byte value brings equal keys next to each other, so one pass finds every duplicate.
  std::stable_sort(entries.begin(), entries.end(),
                   [](const CatalogSourceEntry& a, const CatalogSourceEntry& b) { return a.texts[0] < b.texts[0]; });
  for (size_t i = 1; i < entries.size(); ++i) {
    if (entries[i].texts[0] == entries[i - 1].texts[0]) {
      // The message is placed at the later line of the pair and names the earlier one.
      const CatalogSourceEntry& first = entries[i - 1].line < entries[i].line ? entries[i - 1] : entries[i];
      const CatalogSourceEntry& second = entries[i - 1].line < entries[i].line ? entries[i] : entries[i - 1];
      *err = line_prefix(second.line) + "this key is already the key of the entry at line " +
             std::to_string(first.line);
      return false;
    }
  }
  *out = std::move(entries);
  return true;
}

}  // namespace qm
