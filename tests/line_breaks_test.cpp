// Where the game's texts may break into lines: the rule itself on small
// texts, and every text of the catalogue in every language wrapped as the
// game wraps it, at the sizes and widths the help lines are drawn at.
#include "core/line_breaks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cfloat>
#include <initializer_list>
#include <cstring>
#include <string>
#include <string_view>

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
