// Where the game's texts may break into lines: the rule itself on small
// texts, every text of the catalogue in every language wrapped as the game
// wraps it, at the sizes and widths the help lines are drawn at, and every
// screen's wrapped texts as real frames show them.
#include "core/line_breaks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "core/catalog.h"
#include "core/command.h"
#include "imgui.h"
#include "imgui_internal.h"
#include "online/apply_update.h"
#include "online/update_view.h"
#include "session/hud_blocks.h"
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
// or null: the checks of the catalogue's walk, and a count left alone under
// the label that names it ("wins:" / "0").
const char* wrap_fault(std::string_view above, std::string_view below) {
  const size_t last_blank = above.find_last_of(' ');
  const std::string_view last = above.substr(last_blank == std::string_view::npos ? 0 : last_blank + 1);
  const std::string_view first = below.substr(0, std::min(below.find(' '), below.size()));
  if (names_a_key(last) || one_of(last, {"\xC2\xAB", "\xE2\x80\x9E", "\"", "\xC2\xB7"})) {
    return "ends with a key or an opening mark";
  }
  if (one_of(first, {"\xC2\xBB", "\xC2\xBB.", "\xE2\x80\x9D", ":", ";", "?", "!"})) return "starts with a closing mark";
  if (!last.empty() && last.back() == ':' && below.find_first_not_of("0123456789") == std::string_view::npos) {
    return "leaves a count alone under its label";
  }
  return nullptr;
}

// Every screen with wrapped texts, in every language, in windows from the
// smallest the game opens to full HD: wherever a text wraps (a line followed,
// a line's height lower, by one that starts left of its end), no line ends
// with a key or an opening mark, none starts with a closing mark, and no
// count stands alone under its label. The texts are their longest: the
// update block's result and check, the character cards' statuses, the
// Demos tab's notice, the lobby's status, the account forms', every settings
// page's labels and the console's lines.
TEST(LineBreaks, NoScreenPartsAKeyFromItsWordOrAQuoteMarkFromItsQuote) {
  ImGuiContext* context = test::ui_context_create();
  Updater unpacked;
  unpacked.installed.version = "1.1";
  unpacked.stage = UPDATER_UP_TO_DATE;
  unpacked.message = UPDATE_JOURNAL_UNREADABLE_TEXT;
  unpacked.error = true;
  unpacked.result = std::string(UPDATE_UNPACKED_TEXT) + "1.1";
  Updater unreadable;
  unreadable.installed.version = "1.1";
  unreadable.error = true;
  unreadable.stage = UPDATER_CHECK_FAILED;
  unreadable.message = "QM-UPD-01 the update server answered HTTP 503";
  unreadable.result = UPDATE_JOURNAL_UNREADABLE_TEXT;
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
      {"the main menu's update lines", [&](Localizer loc) {
         draw_main_menu(loc, "1.0", MainMenuArt{}, update_view(unpacked, loc), false);
       }},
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
  const ImVec2 windows[] = {ImVec2(640.0f, 360.0f),  ImVec2(800.0f, 450.0f),   ImVec2(1024.0f, 576.0f),
                            ImVec2(1280.0f, 720.0f), ImVec2(1600.0f, 900.0f), ImVec2(1920.0f, 1080.0f)};
  int wrapped = 0;
  std::string faults;
  for (const ImVec2 window : windows) {
    ImGui::GetIO().DisplaySize = window;
    for (int c = 0; c < CATALOG_LANGUAGES; ++c) {
      const Localizer loc(LANGUAGES_OF[c]);
      for (const Screen& screen : screens) {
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
