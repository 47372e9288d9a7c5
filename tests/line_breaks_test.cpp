// Where the game's texts may break into lines: the rule itself on small
// texts, and every text of the catalogue in every language wrapped as the
// game wraps it, at the sizes and widths the help lines are drawn at.
#include "core/line_breaks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cfloat>
#include <initializer_list>
#include <span>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "core/binds.h"
#include "core/catalog.h"
#include "imgui.h"
#include "session/hud_blocks.h"
#include "tests/ui_context.h"

namespace qm::line_breaks_test {
namespace {

// The texts hold "|" where the blank under test is.
TEST(LineBreaks, AKeyStaysWithItsWordAndAQuoteMarkWithItsQuote) {
  struct Case {
    const char* text;
    bool allowed;
  };
  const Case cases[] = {
      {"inventory slot. 0| closes.", false},        // a key's digit
      {"inventory| slot. 0 closes.", true},         // two words
      {"1-4| buy (the rows", false},                // a range of keys
      {"C:| camera", false},                        // a key with its colon
      {"C| : caméra", false},                       // a blank before a closing mark
      {"C :| caméra", false},                       // and the colon closes the key
      {"gauche :| coéquipier", true},               // a colon after a word
      {"(B:| the buy menu)", false},                // a bracket before the key
      {"`| console, ESC menu", false},              // a key that is a mark
      {"console,| ESC menu", true},
      {"ESC| menu", false},                         // a key's name
      {"hold Tab| in game", false},
      {"oyunda Tab'ı| basılı tut", false},          // a key's name with a suffix
      {"E/Q| up/down", false},                      // names joined
      {"Up/Down| speed", false},
      {"Ctrl+click| a slider", true},               // a key and a word are a word
      {"Clavier >| Jeu", false},                    // a menu path's step
      {"Clavier| > Jeu", true},
      {"Jeu > «| Afficher / masquer »", false},    // an opening guillemet
      {"le réticule| ».", false},                   // a closing one
      {"Spiel > „Fadenkreuz| an / aus“.", true},
      {"ползунку| — ввести", false},                // a dash stays with what precedes
      {"ползунку —| ввести", true},
      {"10| s", false},                             // a number with its unit
      {"(WASD,| E/Q up/down, Shift fast)", true},   // keys listed
      {"(WASD, E/Q up/down,| Shift fast)", true},
      {"(WASD, E/Q| up/down, Shift fast)", false},
      {"10 s| Up/Down", true},
      {"the| rows", true},
      {"Bombardiro Crocodilos| ·  Caçadores", true},
  };
  for (const Case& c : cases) {
    std::string text = c.text;
    const size_t bar = text.find('|');
    ASSERT_NE(bar, std::string::npos) << c.text;
    text.erase(bar, 1);
    const size_t to = text.find_first_not_of(' ', bar);
    EXPECT_EQ(line_break_allowed(text, bar, to), c.allowed) << c.text;
  }
}

// The rule read straight from its description, every name compared in
// turn: the game's rule looks names up by their length and first byte and
// must answer as this does.
namespace reference {

// The short forms the help texts write keys by, besides the bind table's
// names.
constexpr std::array<std::string_view, 11> WRITTEN_KEYS = {"ESC",  "UP",   "DOWN", "LEFT", "RIGHT", "CTRL",
                                                           "STRG", "WASD", "PGUP", "PGDN", "SPACE"};

bool blank(char c) { return c == ' ' || c == '\t'; }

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

bool closing(char32_t c) {
  return std::u32string_view(U")]}:;!?.,\u00BB\u203A\u201D\u2019\u2026\u2013\u2014-").find(c) !=
         std::u32string_view::npos;
}

bool opening(char32_t c) {
  return std::u32string_view(U"([{\"'\u00AB\u2039\u201E\u201C\u2018\u201A\u00BF\u00A1").find(c) !=
         std::u32string_view::npos;
}

bool letter_or_digit(char32_t c) {
  if (c < 0x80) return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  return !closing(c) && !opening(c) && c != U'\u00B7' && c != U'\u00D7' && c != U'\u00A0';
}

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
    if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i]))) return false;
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

bool key_part(std::string_view part) {
  if (part.size() == 1 && ((part[0] >= 'A' && part[0] <= 'Z') || (part[0] >= '0' && part[0] <= '9'))) return true;
  const bool number = !part.empty() && part.find_first_not_of("0123456789") == std::string_view::npos;
  return number || named_key(part);
}

bool is_key(std::string_view token) {
  size_t from = 0;
  while (from < token.size()) {
    size_t n = 1;
    if (!opening(code_at(token, from, &n))) break;
    from += n;
  }
  size_t end = token.size();
  if (end > from && token[end - 1] == ':') --end;
  const std::string_view core = token.substr(from, end - from);
  bool joined = !core.empty();
  for (size_t at = 0; joined && at <= core.size();) {
    const size_t stop = std::min(core.find_first_of("+/-", at), core.size());
    joined = key_part(core.substr(at, stop - at));
    at = stop + 1;
  }
  if (joined) return true;
  const size_t apostrophe = core.find('\'');
  return apostrophe != std::string_view::npos && apostrophe > 1 && named_key(core.substr(0, apostrophe));
}

std::string_view token_before(std::string_view text, size_t at) {
  size_t from = at;
  while (from > 0 && !blank(text[from - 1])) --from;
  return text.substr(from, at - from);
}

bool allowed(std::string_view text, size_t at, size_t to) {
  if (at == 0 || to >= text.size() || at >= to) return true;
  const std::string_view before = token_before(text, at);
  size_t end = to;
  while (end < text.size() && !blank(text[end])) ++end;
  if (marks_only(text.substr(to, end - to)) == 1) return false;
  const int marks = marks_only(before);
  if (marks == -1) return false;
  if (marks == 0) return !is_key(before);
  size_t key_end = at - before.size();
  while (key_end > 0 && blank(text[key_end - 1])) --key_end;
  return key_end == 0 || !is_key(token_before(text, key_end));
}

}  // namespace reference

// Every break of every text of the catalogue in each language, and of a
// table of each key's name in the forms a text may write it (cases,
// brackets, colons, suffixes, joined, a byte short or long), answered as
// the reference answers; every token of them read as a key or not alike.
TEST(LineBreaks, TheRuleAnswersAsItsPlainReadingEverywhere) {
  std::vector<std::string> texts;
  for (std::size_t r = 0; r < CATALOG_ROWS; ++r) {
    for (int c = 0; c < CATALOG_LANGUAGES; ++c) texts.emplace_back(CATALOG[r][c]);
  }
  std::vector<std::string> names(reference::WRITTEN_KEYS.begin(), reference::WRITTEN_KEYS.end());
  for (const NamedKey& k : NAMED_KEYS) names.emplace_back(k.name);
  for (const std::string& name : names) {
    std::string lower = name;
    for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    std::string mixed = lower;
    mixed[0] = name[0];
    for (const std::string& n : {name, lower, mixed}) {
      const std::string shorter = n.substr(0, n.size() - 1);
      texts.push_back("hold " + n + " to go, (" + n + ": then \u00AB " + n + " \u00BB " + n + " : x " + n + "'ye x " +
                      n + "s x " + shorter + " x " + n + "+" + n + " x " + n + "/Q x 1-" + n + ", x " + n + "\t\tgo");
    }
  }
  int asked = 0;
  std::string faults;
  for (const std::string& text : texts) {
    for (size_t at = 0; at < text.size();) {
      const size_t to = std::min(text.find_first_not_of(" \t", at), text.size());
      if (to > at) {
        ++asked;
        const bool want = reference::allowed(text, at, to);
        if (line_break_allowed(text, at, to) != want && faults.size() < 4000) {
          faults += "\n  " + std::string(want ? "may" : "may not") + " break after \"" +
                    std::string(reference::token_before(text, at)) + "\" in \"" + text + "\"";
        }
      }
      const size_t end = std::min(text.find_first_of(" \t", to), text.size());
      const std::string_view token = std::string_view(text).substr(to, end - to);
      if (!token.empty() && line_break_is_key(token) != reference::is_key(token) && faults.size() < 4000) {
        faults += "\n  \"" + std::string(token) + "\" read as " + (reference::is_key(token) ? "no key" : "a key");
      }
      at = end;
    }
  }
  EXPECT_GT(asked, 30000);
  EXPECT_TRUE(faults.empty()) << faults;
}

// A wrap read straight from its description: each token in turn while the
// line fits, the rule asked at every place the line could end. The game's
// wrap asks it only where the answer decides the line, and must cut where
// this cuts.
size_t reference_wrap(ImFont* font, float size, std::string_view text, float wrap, std::span<HudTextLine> out) {
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  const auto breaks_inside = [](std::string_view t, size_t at) {
    const char c = t[at - 1];
    const unsigned char next = static_cast<unsigned char>(t[at]);
    const unsigned char second = at + 1 < t.size() ? static_cast<unsigned char>(t[at + 1]) : 0;
    const bool mark = (next == 0xC2 && second == 0xBB) || (next == 0xE2 && second == 0x80);
    const bool letter = (next >= 'a' && next <= 'z') || (next >= 'A' && next <= 'Z') || (next >= 0x80 && !mark);
    return letter && (c == '.' || c == ',' || c == ';' || c == '!' || c == '?');
  };
  const auto width = [&](std::string_view t, size_t from, size_t to) {
    return font->CalcTextSizeA(size, FLT_MAX, 0.0f, t.data() + from, t.data() + to).x;
  };
  constexpr size_t NONE = std::string_view::npos;
  size_t n = 0;
  for (size_t p = 0; n < out.size();) {
    const size_t part_end = std::min(text.find('\n', p), text.size());
    const std::string_view part = text.substr(p, part_end - p);
    if (part.empty() && part_end != text.size()) out[n++] = HudTextLine{part.data(), part.data()};
    for (size_t s = 0; s < part.size() && n < out.size();) {
      size_t fit_at = NONE, fit_to = NONE, any_at = NONE, any_to = NONE, first_at = NONE, first_to = NONE;
      size_t at = s;
      while (at < part.size() && blank(part[at])) ++at;
      float wide = 0.0f;
      bool whole = false;
      for (size_t from = s; at < part.size();) {
        while (at < part.size() && !blank(part[at]) && !(at > from && breaks_inside(part, at))) ++at;
        size_t to = at;
        while (to < part.size() && blank(part[to])) ++to;
        if (first_at == NONE) first_at = at, first_to = to;
        wide += width(part, from, at);
        if (wide > wrap) break;
        if (to == part.size()) {
          whole = true;
          break;
        }
        if (line_break_allowed(part, at, to)) fit_at = at, fit_to = to;
        any_at = at, any_to = to;
        wide += width(part, at, to);
        from = at = to;
      }
      if (whole || first_at == NONE) {
        out[n++] = HudTextLine{part.data() + s, part.data() + (first_at == NONE ? s : at)};
        break;
      }
      const size_t cut = fit_at != NONE ? fit_at : any_at != NONE ? any_at : first_at;
      out[n++] = HudTextLine{part.data() + s, part.data() + cut};
      s = fit_at != NONE ? fit_to : any_at != NONE ? any_to : first_to;
    }
    if (part_end == text.size()) break;
    p = part_end + 1;
  }
  return n;
}

// Every text of the catalogue in every language, a line of many short
// words and keys and one of keys held together, wrapped by the game over the help lines' widths: the same
// lines as the plain wrap.
TEST(LineBreaks, TheWrapCutsWhereThePlainWrapCuts) {
  ImGuiContext* context = test::ui_context_create();
  ImFont* font = ImGui::GetIO().Fonts->Fonts[0];
  ImGui::NewFrame();
  std::vector<std::string> texts;
  for (std::size_t r = 0; r < CATALOG_ROWS; ++r) {
    for (int c = 0; c < CATALOG_LANGUAGES; ++c) texts.emplace_back(CATALOG[r][c]);
  }
  std::string many;
  for (int i = 0; i < 30; ++i) many += "a 0 b ESC c \u00AB d \u00BB e: ";
  texts.push_back(many);
  // A run of keys no line may end after, longer than one asking holds.
  std::string keys = "x y";
  for (int i = 0; i < 60; ++i) keys += " 0";
  texts.push_back(keys + " z");
  int wraps = 0;
  std::string faults;
  for (const std::string& text : texts) {
    for (float width = 180.0f; width < 1800.0f; width += 45.0f) {
      std::array<HudTextLine, 64> got;
      std::array<HudTextLine, 64> want;
      const size_t n = hud_wrap_lines(font, 18.0f, text, width, got);
      const size_t m = reference_wrap(font, 18.0f, text, width, want);
      ++wraps;
      bool same = n == m;
      for (size_t i = 0; same && i < n; ++i) same = got[i].begin == want[i].begin && got[i].end == want[i].end;
      if (!same && faults.size() < 4000) {
        faults += "\n  " + std::to_string(static_cast<int>(width)) + " wide: \"" + text.substr(0, 80) + "\"";
      }
    }
  }
  ImGui::EndFrame();
  ImGui::DestroyContext(context);
  EXPECT_GT(wraps, 100000);
  EXPECT_TRUE(faults.empty()) << faults;
}

const char* const LANGUAGES_OF[] = {"en", "tr", "ru", "de", "fr", "it", "es-ES", "pt-PT", "es-MX", "pl", "ro", "pt-BR"};

// What the test reads as a key's name at a line's end: the keys the help
// texts name, in the forms they write them.
bool names_a_key(std::string_view token) {
  static const char* const NAMES[] = {"0",   "1-4", "`",     "ESC",   "Esc",  "Tab",  "TAB", "Tab'ı",
                                      "E/Q", "Space", "WASD", "Shift", "Ctrl", "Strg", "Up/Down", "Left/Right"};
  while (!token.empty() && std::strchr("(\"'", token.front()) != nullptr) token.remove_prefix(1);
  // A key with a comma or a full stop after it ends its phrase; its colon
  // joins it to its word.
  if (!token.empty() && token.back() == ':') token.remove_suffix(1);
  if (token.size() == 1 && ((token[0] >= 'A' && token[0] <= 'Z') || (token[0] >= '0' && token[0] <= '9'))) return true;
  for (const char* name : NAMES) {
    if (token == name) return true;
  }
  return false;
}

bool one_of(std::string_view token, std::initializer_list<std::string_view> marks) {
  for (std::string_view m : marks) {
    if (token == m) return true;
  }
  return false;
}

// Every text of the catalogue, in every language, wrapped as the game wraps
// its help lines (the settings pages' at 17 px, the buy menu's at 18 px, the
// spectator help and the toast at their sizes) over every width from the
// smallest window's room to the largest's: no line but the last ends with a
// key or a lone opening quote mark, and none starts with a closing mark set
// off by a blank.
TEST(LineBreaks, NoWrapOfTheCataloguePartsAKeyFromItsWordOrAQuoteMarkFromItsQuote) {
  ImGuiContext* context = test::ui_context_create();
  ImFont* font = ImGui::GetIO().Fonts->Fonts[0];
  ImGui::NewFrame();
  int walked = 0;
  std::string faults;
  for (const float size : {17.0f, 18.0f, 22.0f}) {
    for (std::size_t r = 0; r < CATALOG_ROWS; ++r) {
      for (int c = 0; c < CATALOG_LANGUAGES; ++c) {
        const std::string_view text = CATALOG[r][c];
        const float wide = font->CalcTextSizeA(size, FLT_MAX, 0.0f, text.data(), text.data() + text.size()).x;
        // The help lines' rooms: from the smallest window's, less its
        // margins, to the largest's.
        for (float width = 180.0f; width < std::min(wide, 1240.0f); width += 5.0f) {
          std::array<HudTextLine, 64> lines;
          const size_t n = hud_wrap_lines(font, size, text, width, lines);
          ++walked;
          for (size_t i = 0; i < n; ++i) {
            const std::string_view line(lines[i].begin, static_cast<size_t>(lines[i].end - lines[i].begin));
            const size_t last_blank = line.find_last_of(' ');
            const std::string_view last = line.substr(last_blank == std::string_view::npos ? 0 : last_blank + 1);
            const std::string_view first = line.substr(0, std::min(line.find(' '), line.size()));
            const bool text_ends = lines[i].end == text.data() + text.size() || lines[i].end[0] == '\n';
            const char* fault = nullptr;
            if (!text_ends && (names_a_key(last) || one_of(last, {"\xC2\xAB", "\xE2\x80\x9E", "\""}))) {
              fault = "ends with";
            } else if (i > 0 && lines[i - 1].end[0] != '\n' &&
                       one_of(first, {"\xC2\xBB", "\xC2\xBB.", "\xE2\x80\x9D", ":", ";", "?", "!"})) {
              fault = "starts with";
            }
            if (fault != nullptr && faults.size() < 4000) {
              faults += "\n  " + std::string(LANGUAGES_OF[c]) + " at " + std::to_string(static_cast<int>(size)) +
                        " px, " + std::to_string(static_cast<int>(width)) + " wide: a line " + fault + " \"" +
                        std::string(fault[0] == 'e' ? last : first) + "\": \"" + std::string(line) + "\"";
            }
          }
        }
      }
    }
  }
  ImGui::EndFrame();
  ImGui::DestroyContext(context);
  EXPECT_GT(walked, 10000);
  EXPECT_TRUE(faults.empty()) << faults;
}

}  // namespace
}  // namespace qm::line_breaks_test
