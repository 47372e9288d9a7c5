// Where the game's texts may break into lines: the rule itself on small
// texts, every text of the catalogue in every language wrapped as the game
// wraps it, at the sizes and widths the help lines are drawn at, and every
// screen's wrapped texts as real frames show them.
#include "core/line_breaks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/binds.h"
#include "core/catalog.h"
#include "core/command.h"
#include "imgui.h"
#include "imgui_internal.h"
#include "online/apply_update.h"
#include "online/update_view.h"
#include "session/hud_blocks.h"
#include "tests/child_watch.h"
#include "tests/screen_box.h"
#include "tests/ui_context.h"
#include "ui/account_screens.h"
#include "ui/console_window.h"
#include "ui/menus.h"
#include "ui/ranked_lobby.h"
#include "ui/settings_screen.h"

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
      {"10 s| Up/Down faster", true},
      {"Inventory slot| 1", false},                 // a key that ends the text
      {"enregistrement :| F9", false},
      {"Buy now:| B", false},
      {"Cenote (depth| 312)", false},               // one that ends its phrase
      {"inventory slot| 4. Next", false},
      {"press| F9 . Then", false},                  // closing marks set off
      {"slot.| 0 — close", true},                   // a key that a dash follows
      {"camera| C : caméra", true},                 // or a colon
      {"camera| (WASD, Shift fast)", true},         // a bracket opens a list
      {"press| F9 to record", true},                // a key with its word after it
      {"the| rows", true},
      {"Bombardiro Crocodilos| ·  Caçadores", false},  // a dot set off stays with the word before
      {"Bombardiro Crocodilos ·| Caçadores", true},
      {"Grimlo| · aktuell", false},
      {"Grimlo ·| aktuell", true},
      {"Afficher| / masquer le HUD", false},        // so does a slash set off
      {"Afficher /| masquer le HUD", true},
      {"Прицел вкл.| / выкл.", false},
      {"Прицел вкл. /| выкл.", true},
      {"Up| / Down faster", false},
      {"Up /| Down faster", true},
      {"/home/me| /", false},
      {"Afficher| /masquer", true},                 // a slash against its word is that word's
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

std::string_view token_at(std::string_view text, size_t to) {
  size_t end = to;
  while (end < text.size() && !blank(text[end])) ++end;
  return text.substr(to, end - to);
}

// A key that belongs to the words before it: no bracket or quote mark
// before it, and then the text's last token, or one with closing marks (not
// its colon) after it, or one followed by a token of closing marks that
// doesn't start with a colon or a dash.
bool key_ends_phrase(std::string_view text, size_t to) {
  const std::string_view token = token_at(text, to);
  size_t n = 1;
  if (token.empty() || opening(code_at(token, 0, &n))) return false;
  std::u32string codes;
  for (size_t i = 0; i < token.size(); i += n) codes += code_at(token, i, &n);
  size_t keep = codes.size();
  while (keep > 0 && codes[keep - 1] != U':' && closing(codes[keep - 1])) --keep;
  if (keep == 0) return false;
  size_t bytes = 0;
  for (size_t i = 0; i < keep; ++i) {
    code_at(token, bytes, &n);
    bytes += n;
  }
  if (!is_key(token.substr(0, bytes))) return false;
  if (keep < codes.size()) return true;
  const size_t next = text.find_first_not_of(" \t", to + token.size());
  if (next == std::string_view::npos) return true;
  const std::string_view after = token_at(text, next);
  const char32_t c = code_at(after, 0, &n);
  return c != U':' && c != U'-' && c != U'\u2013' && c != U'\u2014' && marks_only(after) == 1;
}

bool separator(std::string_view token) { return token == "/" || token == "\xC2\xB7"; }

bool allowed(std::string_view text, size_t at, size_t to) {
  if (at == 0 || to >= text.size() || at >= to) return true;
  const std::string_view before = token_before(text, at);
  size_t end = to;
  while (end < text.size() && !blank(text[end])) ++end;
  const std::string_view after = text.substr(to, end - to);
  if (separator(after) || marks_only(after) == 1) return false;
  if (key_ends_phrase(text, to)) return false;
  if (separator(before)) return true;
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
    if (!letter || (c != '.' && c != ',' && c != ';' && c != '!' && c != '?')) return false;
    // Never inside a path: a token with a "/".
    const size_t from = t.find_last_of(" \t", at) == std::string_view::npos ? 0 : t.find_last_of(" \t", at) + 1;
    const size_t to = std::min(t.find_first_of(" \t", at), t.size());
    const bool path = t.substr(from, to - from).find('/') != std::string_view::npos;
    return !path;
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
      if (fit_at == NONE && any_at == NONE) {
        // A token wider than the line: its longest start that fits, its
        // first character at least, back to after its last "/" but a first,
        // or to the letter before a closing mark that would start the next.
        size_t fits = s;
        for (size_t c = s; c < first_at;) {
          size_t e = c + 1;
          while (e < first_at && (static_cast<unsigned char>(part[e]) & 0xC0) == 0x80) ++e;
          if (c > s && width(part, s, e) > wrap) break;
          fits = c = e;
        }
        size_t cut = s;
        for (size_t i = fits; cut == s && i > s + 1; --i) {
          if (part[i - 1] == '/') cut = i;
        }
        if (cut == s) {
          // Else all that fits but a closing mark's letter, down with it.
          cut = fits;
          size_t length = 1;
          while (cut > s && cut < first_at && reference::closing(reference::code_at(part, cut, &length))) {
            do --cut;
            while (cut > s && (static_cast<unsigned char>(part[cut]) & 0xC0) == 0x80);
          }
          if (cut == s) cut = fits;
        }
        out[n++] = HudTextLine{part.data() + s, part.data() + cut};
        s = cut;
        continue;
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

// A text for the system's message box, which never wraps, broken into
// lines of so many characters at most, where the rule lets them break: a
// key keeps its word, a path parts after a "/", a word wider than the line
// inside, the text's own newlines stay.
TEST(LineBreaks, ATextForAMessageBoxBreaksWhereTheRuleLetsIt) {
  struct Case {
    const char* text;
    size_t columns;
    const char* wrapped;
  };
  const Case cases[] = {
      {"short enough", 12, "short enough"},
      {"a b c d", 3, "a b\nc d"},
      {"slot. 0 closes the door", 10, "slot.\n0 closes\nthe door"},
      {"see /home/me/.local/share/Quellmar/quellmar.log now", 20,
       "see\n/home/me/.local/\nshare/Quellmar/\nquellmar.log now"},
      {"Überprüfung abgeschlossen", 8, "Überprüf\nung\nabgeschl\nossen"},
      {"one two\nthree four", 9, "one two\nthree\nfour"},
  };
  for (const Case& c : cases) EXPECT_EQ(line_breaks_wrapped(c.text, c.columns), c.wrapped) << c.text;
}

// Blanks with no word before them on the line, and blanks the line can't
// hold at its end, leave no cut of nothing that would wrap for ever: the
// indent stays with the word after it, a cut in the blanks drops the rest
// of them as a break does, and the blanks at the end go. Each wrap runs in
// a child of its own, so that one that never ends fails the test: it ends
// in microseconds, and one that doesn't adds a line end at each turn, so
// its wait is short.
TEST(LineBreaks, BlanksALineCantHoldEndTheWrap) {
  const std::string letters(70, 'a');
  const std::string blanks(70, ' ');
  struct Case {
    std::string text;
    size_t columns;
    std::string wrapped;
  };
  const Case cases[] = {
      {"  " + letters, 60, "  " + letters.substr(0, 58) + "\n" + letters.substr(0, 12)},
      {"\t" + letters, 60, "\t" + letters.substr(0, 59) + "\n" + letters.substr(0, 11)},
      {"abc" + blanks, 60, "abc"},
      {"  abc def" + blanks + "\nnext", 60, "  abc def\nnext"},
      {blanks + "x", 60, blanks.substr(0, 60) + "\nx"},
      {blanks, 60, ""},
      {"  " + letters + " b", 60, "  " + letters.substr(0, 58) + "\n" + letters.substr(0, 12) + " b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.text.size()) + " bytes: \"" + c.text.substr(0, 12) + "...\"");
    ASSERT_NE(test::child_call([&] { return line_breaks_wrapped(c.text, c.columns).empty() ? 0 : 1; }, 3), -1)
        << "the wrap never ended";
    EXPECT_EQ(line_breaks_wrapped(c.text, c.columns), c.wrapped);
  }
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
                       one_of(first, {"\xC2\xBB", "\xC2\xBB.", "\xE2\x80\x9D", ":", ";", "?", "!", "/", "\xC2\xB7"})) {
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

namespace qm::line_breaks_test {
namespace {

// A line of text as a frame shows it: glyphs drawn one after another in one
// colour and size on one line, read back from the atlas, with a blank where
// the pen skipped half a letter or more.
struct ShownLine {
  std::string text;
  ImU32 colour = 0;
  float size = 0.0f;
  float top = 0.0f;  // the line's top, where the font's ascent starts
  float left = 0.0f;
  float right = 0.0f;  // where the pen stands after the last glyph
};

// The lines of every draw list of the last rendered frame, in drawing order.
// A glyph cut by a clip, or a gap of more than four letters, ends a line.
std::vector<ShownLine> shown_lines(int* unknown) {
  const ImFontAtlas* atlas = ImGui::GetIO().Fonts;
  const auto size_of = [&](const ImFontGlyph* g) {
    for (int b = 0; b < atlas->Builder->BakedPool.Size; ++b) {
      const ImFontBaked& baked = atlas->Builder->BakedPool[b];
      if (g >= baked.Glyphs.begin() && g < baked.Glyphs.end()) return baked.Size;
    }
    return 0.0f;
  };
  std::vector<ShownLine> out;
  *unknown = 0;
  const ImDrawData* data = ImGui::GetDrawData();
  for (const ImDrawList* list : data->CmdLists) {
    int missing = 0;
    bool open = false;
    float advance = 0.0f;
    for (const test::DrawnGlyph& d : test::drawn_glyphs(*list, &missing)) {
      if (d.glyph == nullptr) {
        open = false;
        continue;
      }
      const float size = size_of(d.glyph);
      const float pen = d.box.x0 - d.glyph->X0;
      const float top = d.box.y0 - d.glyph->Y0;
      ShownLine* line = open ? &out.back() : nullptr;
      if (line != nullptr && (line->colour != d.colour || line->size != size || std::abs(line->top - top) > 0.5f ||
                              pen < line->right - 0.5f || pen > line->right + 4.0f * advance)) {
        line = nullptr;
      }
      if (line == nullptr) {
        out.push_back(ShownLine{"", d.colour, size, top, pen, pen});
        line = &out.back();
      } else if (pen > line->right + 0.5f * advance) {
        line->text += ' ';
      }
      char utf8[5] = {};
      ImTextCharToUtf8(utf8, static_cast<unsigned int>(d.code));
      line->text += utf8;
      line->right = pen + d.glyph->AdvanceX;
      advance = d.glyph->AdvanceX;
      open = true;
    }
    *unknown += missing;
  }
  return out;
}

// What is wrong where a wrapped text's line `above` is followed by `below`,
// or null: the checks of the catalogue's walk, and a value left alone under
// the label that names it: a count ("wins:" / "0", "tries:" / "3.") or a
// version ("stays:" / "1.1").
const char* wrap_fault(std::string_view above, std::string_view below) {
  const size_t last_blank = above.find_last_of(' ');
  const std::string_view last = above.substr(last_blank == std::string_view::npos ? 0 : last_blank + 1);
  const std::string_view first = below.substr(0, std::min(below.find(' '), below.size()));
  if (names_a_key(last) || one_of(last, {"\xC2\xAB", "\xE2\x80\x9E", "\""})) {
    return "ends with a key or an opening mark";
  }
  if (one_of(first, {"\xC2\xBB", "\xC2\xBB.", "\xE2\x80\x9D", ":", ";", "?", "!"})) return "starts with a closing mark";
  if (one_of(first, {"/", "\xC2\xB7"})) return "starts with a slash or a dot that belongs to the word before";
  if (!last.empty() && last.back() == ':' && below.find_first_not_of("0123456789.") == std::string_view::npos) {
    return "leaves a value alone under its label";
  }
  return nullptr;
}

// Every screen with wrapped texts, in every language, in windows from the
// smallest the game opens to full HD: wherever a text wraps (a line followed,
// a line's height lower, by one that starts left of its end), no line ends
// with a key or an opening mark, none starts with a closing mark, and no
// count or version stands alone under its label. The texts are their
// longest: the update block's result and check, the character cards'
// statuses, the Demos tab's notice, the lobby's status, the account forms',
// every settings page's labels and the console's lines; the update block's
// result with a version at every width of a fine sweep as well.
TEST(LineBreaks, NoScreenPartsAKeyFromItsWordOrAQuoteMarkFromItsQuote) {
  ImGuiContext* context = test::ui_context_create();
  Updater unpacked;
  unpacked.installed.version = "1.1";
  unpacked.stage = UPDATER_UP_TO_DATE;
  unpacked.message = UPDATE_JOURNAL_UNREADABLE_TEXT;
  unpacked.cause = UPDATE_CAUSE_UNREADABLE;
  unpacked.error = true;
  unpacked.result = std::string(UPDATE_UNPACKED_TEXT) + "1.1";
  unpacked.result_cause = UPDATE_CAUSE_UNPACKED;
  Updater unreadable;
  unreadable.installed.version = "1.1";
  unreadable.error = true;
  unreadable.stage = UPDATER_CHECK_FAILED;
  unreadable.message = "QM-UPD-01 the update server answered HTTP 503";
  unreadable.cause = UPDATE_CAUSE_CHECK;
  unreadable.result = UPDATE_JOURNAL_UNREADABLE_TEXT;
  unreadable.result_cause = UPDATE_CAUSE_UNREADABLE;
  unreadable.result_error = true;
  CharacterMenuLooks looks;
  looks.troll_female = 0;  // one card's status "next round", another's "wearing"
  looks.wearing_troll_female = 1;
  AccountState account;
  AccountForm form;
  RankedLobby lobby;
  DemosMenu demos;
  SettingsMenu settings;
  CommandSystem console;
  ConsoleUi console_ui;
  struct Screen {
    const char* name;
    std::function<void(Localizer)> draw;
    // Walked at every width of a fine sweep too: a value stands alone
    // under its label only where a row's end falls between the two.
    bool swept = false;
  };
  const auto ranked = [&](int32_t screen, bool failed) {
    return [&, screen, failed](Localizer loc) {
      account.screen = screen;
      account.failed = failed;
      LobbyResult asked;
      MenuResult menu;
      draw_ranked_menu(loc, account, form, lobby, demos, MainMenuArt{}, &asked, &menu);
    };
  };
  std::vector<Screen> screens = {
      {"the main menu's update lines",
       [&](Localizer loc) { draw_main_menu(loc, "1.0", MainMenuArt{}, update_view(unpacked, loc), false); }, true},
      {"the main menu's failed update", [&](Localizer loc) {
         draw_main_menu(loc, "1.0", MainMenuArt{}, update_view(unreadable, loc), false);
       }},
      {"the character menu", [&](Localizer loc) { draw_character_menu(loc, 1, looks); }},
      {"the Demos tab with no demo", [&](Localizer loc) {
         lobby.tab = LOBBY_DEMOS;
         account.token = "t";
         ranked(ACCOUNT_SIGNED_IN, false)(loc);
         account.token.clear();
       }},
      {"the lobby's status line", [&](Localizer loc) {
         lobby.tab = LOBBY_SERVERS;
         lobby.status = "QM-NET-14 the server refused the token";
         lobby.status_failed = true;
         account.token = "t";
         ranked(ACCOUNT_SIGNED_IN, false)(loc);
         account.token.clear();
       }},
      {"the sign-in check that failed", ranked(ACCOUNT_CHECKING, true)},
      {"the e-mail's code", ranked(ACCOUNT_VERIFY_EMAIL, false)},
      {"the forgotten password", ranked(ACCOUNT_FORGOT_PASSWORD, false)},
      {"the console", [&](Localizer loc) {
         console_ui.open = true;
         console.log.assign({loc("The record of the interrupted update can't be read. Download Quellmar again and "
                                 "unpack it over its folder."),
                             loc("No demos yet. Play online: every game is recorded while \"Record every online "
                                 "game\" is on (or press the record key in a game).")});
         draw_console(console_ui, console);
       }},
  };
  for (uint32_t page = SETTINGS_PAGE_PLAYER; page <= SETTINGS_PAGE_DEMOS; ++page) {
    screens.push_back({"a settings page", [&, page](Localizer loc) {
                         settings.page = page;
                         draw_settings(loc, settings, false);
                       }});
  }
  std::vector<ImVec2> windows = {ImVec2(640.0f, 360.0f),  ImVec2(800.0f, 450.0f),   ImVec2(1024.0f, 576.0f),
                                 ImVec2(1280.0f, 720.0f), ImVec2(1600.0f, 900.0f), ImVec2(1920.0f, 1080.0f)};
  const size_t sized = windows.size();
  // Steps narrower than a version and its blank.
  for (float w = 648.0f; w < 1920.0f; w += 16.0f) windows.push_back(ImVec2(w, std::round(w * 9.0f / 16.0f)));
  int wrapped = 0;
  std::string faults;
  for (size_t k = 0; k < windows.size(); ++k) {
    const ImVec2 window = windows[k];
    ImGui::GetIO().DisplaySize = window;
    for (int c = 0; c < CATALOG_LANGUAGES; ++c) {
      const Localizer loc(LANGUAGES_OF[c]);
      for (const Screen& screen : screens) {
        if (k >= sized && !screen.swept) continue;
        std::vector<ShownLine> lines;
        // Again while the atlas bakes letters the frame drew, and once more
        // for the windows that size themselves on their first frame.
        for (int attempt = 0; attempt < 4; ++attempt) {
          ImGui::NewFrame();
          screen.draw(loc);
          ImGui::Render();
          int unknown = 0;
          lines = shown_lines(&unknown);
          if (attempt > 0 && unknown == 0) break;
        }
        for (size_t i = 0; i + 1 < lines.size(); ++i) {
          const ShownLine& a = lines[i];
          const ShownLine& b = lines[i + 1];
          const bool next_row = a.colour == b.colour && a.size == b.size && std::abs(b.top - a.top - a.size) <= 1.0f &&
                                b.left < a.right;
          if (!next_row) continue;
          ++wrapped;
          const char* fault = wrap_fault(a.text, b.text);
          if (fault != nullptr && faults.size() < 6000) {
            faults += "\n  " + std::string(screen.name) + ", " + LANGUAGES_OF[c] + " at " +
                      std::to_string(static_cast<int>(window.x)) + "x" + std::to_string(static_cast<int>(window.y)) +
                      ": a line " + fault + ": \"" + a.text + "\" / \"" + b.text + "\"";
          }
        }
      }
    }
  }
  ImGui::DestroyContext(context);
  EXPECT_GT(wrapped, 1000) << "too few wrapped lines seen for the walk to mean anything";
  EXPECT_TRUE(faults.empty()) << faults;
}

}  // namespace
}  // namespace qm::line_breaks_test

namespace qm::line_breaks_test {
namespace {

// Whether a row holds one key or number and nothing after it but closing
// marks: parted from the words it belongs to. One with a bracket before it
// opens a list of its own ("(WASD,") and belongs to no word.
bool key_alone(std::string_view row) {
  const size_t from = row.find_first_not_of(' ');
  if (from == std::string_view::npos || std::strchr("([\"'", row[from]) != nullptr) return false;
  const size_t end = std::min(row.find(' ', from), row.size());
  std::string_view key = row.substr(from, end - from);
  while (!key.empty() && std::strchr(".,;:!?)]", key.back()) != nullptr) key.remove_suffix(1);
  const std::string_view rest = row.substr(end);
  return line_break_is_key(key) && rest.find_first_not_of(" .,;:!?)]\xC2\xBB") == std::string_view::npos;
}

// Every wrapped text of the settings pages, the account forms and the lobby,
// in every language, in the smallest window the game is made for, as a real
// frame lays it out: each text is heard where the drawer places it (scrolled
// out of view or not) and broken into the drawer's own rows there. No row
// ends with a key while its text goes on, and none holds a key or number
// alone, parted from the words it belongs to; no word is parted between
// letters where the window would hold it whole (a column could be that
// wide), and a path wider than the window is parted only after a "/". One
// frame per screen and language.
TEST(LineBreaks, NoWrappedTextAt640x360LeavesAKeyAloneOrPartsAWordItCouldHoldWhole) {
  ImGuiContext* context = test::ui_context_create(ImVec2(640.0f, 360.0f));
  struct Walk {
    const char* screen = "";
    const char* language = "";
    int texts = 0;
    std::string faults;
  } walk;
  UiTextWatch watch;
  watch.user = &walk;
  watch.wrapped = [](void* user, std::string_view text, float room) {
    Walk& w = *static_cast<Walk*>(user);
    ++w.texts;
    std::vector<std::pair<size_t, size_t>> rows;
    ui_text_rows(text, room, [&](size_t b, size_t e) { rows.emplace_back(b, e); });
    const float window_room = ImGui::GetCurrentWindow()->ContentRegionRect.GetWidth();
    const auto fault = [&](const char* what, size_t i) {
      if (w.faults.size() > 6000) return;
      w.faults += "\n  " + std::string(w.screen) + ", " + w.language + ", " + std::to_string(static_cast<int>(room)) +
                  " of " + std::to_string(static_cast<int>(window_room)) + " px: " + what + ": \"" +
                  std::string(text.substr(rows[i].first, rows[i].second - rows[i].first)) + "\" / \"" +
                  std::string(text.substr(rows[i + 1].first, rows[i + 1].second - rows[i + 1].first)) + "\"";
    };
    for (size_t i = 0; i + 1 < rows.size(); ++i) {
      const size_t end = rows[i].second;
      const size_t next = rows[i + 1].first;
      if (end < text.size() && text[end] == '\n') continue;
      const std::string_view above = text.substr(rows[i].first, end - rows[i].first);
      const std::string_view below = text.substr(next, rows[i + 1].second - next);
      if (next > end) {
        const size_t last_blank = above.find_last_of(' ');
        if (line_break_is_key(above.substr(last_blank == std::string_view::npos ? 0 : last_blank + 1))) {
          fault("a row ends with a key", i);
        }
        if (key_alone(below)) fault("a key stands alone on its row", i);
        if (key_alone(above) && i > 0 && text[rows[i - 1].second] != '\n') fault("a key stands alone on its row", i);
        continue;
      }
      // Parted inside a token: after ". , ; ! ?" before a letter, as the
      // wrap may outside a path, or between letters.
      size_t from = end, to = end;
      while (from > 0 && text[from - 1] != ' ' && text[from - 1] != '\n') --from;
      while (to < text.size() && text[to] != ' ' && text[to] != '\n') ++to;
      const std::string_view token = text.substr(from, to - from);
      const char before = text[end - 1];
      const bool path = token.find('/') != std::string_view::npos;
      if (!path && std::strchr(".,;!?", before) != nullptr) continue;
      const float wide = ImGui::CalcTextSize(token.data(), token.data() + token.size()).x;
      if (wide <= window_room) {
        fault("a word the window holds whole is parted", i);
      } else if (path && before != '/') {
        fault("a path is parted elsewhere than after a \"/\"", i);
      }
    }
  };
  ui_text_watch_set(&watch);
  Binds binds{};
  const std::pair<const char*, const char*> bound[] = {
      {"W", "+forward"}, {"1", "slot1"},     {"2", "slot2"},       {"3", "slot3"}, {"4", "slot4"},
      {"F9", "demo_toggle"}, {"TAB", "+showscores"}, {"`", "toggleconsole"}, {"SPACE", "+jump"}};
  for (const auto& [key, command] : bound) binds[static_cast<size_t>(key_from_name(key))] = command;
  SettingsMenu settings;
  settings.binds = &binds;
  settings.bind_count = KEY_CODE_COUNT;
  settings.demos_path = "/home/quellmar-player/.local/share/Quellmar/demos/";
  AccountState account;
  AccountForm form;
  RankedLobby lobby;
  DemosMenu demos;
  struct Screen {
    const char* name;
    std::function<void(Localizer)> draw;
  };
  std::vector<Screen> screens;
  for (uint32_t page = SETTINGS_PAGE_PLAYER; page <= SETTINGS_PAGE_DEMOS; ++page) {
    screens.push_back({"a settings page", [&, page](Localizer loc) {
                         settings.page = page;
                         draw_settings(loc, settings, false);
                       }});
  }
  for (int32_t screen = ACCOUNT_CHECKING; screen < ACCOUNT_SIGNED_IN; ++screen) {
    screens.push_back({"an account form", [&, screen](Localizer loc) {
                         account.screen = screen;
                         account.failed = true;
                         account.message = {AccountWords{"We'll e-mail you a code to set a new password."}};
                         LobbyResult asked;
                         MenuResult menu;
                         draw_ranked_menu(loc, account, form, lobby, demos, MainMenuArt{}, &asked, &menu);
                       }});
  }
  for (uint8_t tab = LOBBY_SERVERS; tab <= LOBBY_DEMOS; ++tab) {
    screens.push_back({"the lobby", [&, tab](Localizer loc) {
                         lobby.tab = tab;
                         lobby.status = "QM-NET-14 the server refused the token";
                         lobby.status_failed = true;
                         account.screen = ACCOUNT_SIGNED_IN;
                         account.token = "t";
                         account.nickname = "Wanderer";
                         LobbyResult asked;
                         MenuResult menu;
                         draw_ranked_menu(loc, account, form, lobby, demos, MainMenuArt{}, &asked, &menu);
                         account.token.clear();
                       }});
  }
  for (int c = 0; c < CATALOG_LANGUAGES; ++c) {
    const Localizer loc(LANGUAGES_OF[c]);
    walk.language = LANGUAGES_OF[c];
    for (const Screen& screen : screens) {
      walk.screen = screen.name;
      ImGui::NewFrame();
      screen.draw(loc);
      ImGui::EndFrame();
    }
  }
  ui_text_watch_set(nullptr);
  ImGui::DestroyContext(context);
  EXPECT_GT(walk.texts, 1000) << "too few wrapped texts heard for the walk to mean anything";
  EXPECT_TRUE(walk.faults.empty()) << walk.faults;
}

}  // namespace
}  // namespace qm::line_breaks_test
