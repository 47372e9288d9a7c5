// The menus in the windows the game is made for, in every language: real Dear
// ImGui frames in the game's style and font, read back from the glyphs they
// drew. Letters no smaller than a player reads, a table with rows in view,
// and nothing past the window's edges.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <functional>
#include <string>
#include <vector>

#include "imgui.h"
#include "imgui_internal.h"
#include "tests/screen_box.h"
#include "tests/settings_frames.h"
#include "tests/ui_context.h"
#include "ui/menus.h"
#include "ui/ranked_lobby.h"
#include "ui/settings_screen.h"

namespace qm::screen_fit_test {
namespace {

const char* const LANGUAGES[] = {"en", "tr", "ru", "de", "fr", "it", "es-ES", "pt-PT", "es-MX", "pl", "ro", "pt-BR"};
const ImVec2 SIZES[] = {ImVec2(640.0f, 360.0f), ImVec2(800.0f, 450.0f), ImVec2(1280.0f, 720.0f)};

// The least size a screen draws letters at: the keyboard page's cells shrink
// their key names down to it and no further.
constexpr float READABLE = 12.0f;

std::string where(const char* language, ImVec2 size) {
  return std::string(language) + " " + std::to_string(static_cast<int>(size.x)) + "x" +
         std::to_string(static_cast<int>(size.y));
}

// The size a glyph was drawn at: that of the atlas's bake that holds it.
float glyph_size(const ImFontGlyph* glyph) {
  const ImFontAtlas* atlas = ImGui::GetIO().Fonts;
  for (int b = 0; b < atlas->Builder->BakedPool.Size; ++b) {
    const ImFontBaked& baked = atlas->Builder->BakedPool[b];
    if (!baked.Glyphs.empty() && glyph >= baked.Glyphs.begin() && glyph < baked.Glyphs.end()) return baked.Size;
  }
  return 0.0f;
}

// The window's glyphs, drawn again while the atlas lacked some.
std::vector<test::DrawnGlyph> glyphs_of(const ImGuiWindow* window, const std::function<void()>& frame) {
  std::vector<test::DrawnGlyph> glyphs;
  for (int attempt = 0; attempt < 3; ++attempt) {
    int unknown = 0;
    glyphs = test::drawn_glyphs(*window->DrawList, &unknown);
    if (unknown == 0) break;
    frame();
  }
  return glyphs;
}

bool inside(const test::ScreenBox& b, const ImRect& r) {
  return b.x0 >= r.Min.x - 0.5f && b.x1 <= r.Max.x + 0.5f && b.y0 >= r.Min.y - 0.5f && b.y1 <= r.Max.y + 0.5f;
}

// The team colours' three buttons on the Graphics page: every letter of each
// drawn inside its button at a size one reads, the button inside the page.
TEST(ScreenFit, TheTeamColourButtonsKeepReadableLettersInsideThePage) {
  ImGuiContext* context = test::ui_context_create();
  const char* const choices[] = {"Blue / red", "Blue / orange (red-green)", "Teal / pink (blue-yellow)"};
  SettingsMenu menu;
  menu.page = SETTINGS_PAGE_GRAPHICS;
  menu.values["cl_colorblind"] = "1";
  for (const ImVec2 size : SIZES) {
    for (const char* language : LANGUAGES) {
      const Localizer loc(language);
      const auto frame = [&] { test::settings_frame([&] { draw_settings(loc, menu, false); }, nullptr, size); };
      test::Pointer pointer{frame};
      frame();
      frame();
      for (const char* choice : choices) {
        const std::string at = where(language, size) + " \"" + loc(choice) + "\"";
        ImGuiWindow* page = test::settings_page_window();
        ASSERT_NE(page, nullptr) << at;
        const ImRect r = pointer.rect(page, test::widget_id(page, {"cl_colorblind", loc.label(choice)}));
        ASSERT_GT(r.GetWidth(), 0.0f) << at;
        EXPECT_GE(r.Min.x, page->InnerClipRect.Min.x - 0.5f) << at;
        EXPECT_LE(r.Max.x, page->InnerClipRect.Max.x + 0.5f) << at;
        size_t letters = 0;
        float least = FLT_MAX;
        for (const test::DrawnGlyph& g : glyphs_of(page, frame)) {
          if (!inside(g.box, r)) continue;
          ++letters;
          least = std::min(least, glyph_size(g.glyph));
        }
        EXPECT_EQ(letters, test::drawn_form(loc(choice)).size()) << at;
        EXPECT_GE(least, READABLE) << at;
      }
    }
  }
  ImGui::DestroyContext(context);
}

// The lobby's Servers and Leaderboard tabs with a dozen rows each and the
// lines of a failed join under them: the page needs no sideways scroll (at
// 1280x720 none at all), everything on it is in reach of its scroll, and
// scrolled to the table a few of its rows show whole.
TEST(ScreenFit, TheLobbysTablesShowAFewRowsAndNothingPastTheWindow) {
  ImGuiContext* context = test::ui_context_create();
  ImGui::GetStyle().AntiAliasedLinesUseTex = false;
  AccountState account;
  account.screen = ACCOUNT_SIGNED_IN;
  account.nickname = "Ada";
  RankedLobby lobby;
  lobby.clock = 1765000000;
  lobby.directory_state = LOBBY_LOADED;
  for (int i = 1; i <= 12; ++i) {
    BrowserServer row;
    row.entry.id = i;
    row.entry.name = "Server";
    row.entry.region = "eu";
    row.entry.address = "127.0.0.1:" + std::to_string(27000 + i);
    row.entry.max_players = 16;
    row.status = BROWSER_ANSWERED;
    row.ping_ms = 40;
    row.info.humans = 3;
    row.info.max_players = 16;
    std::snprintf(row.info.map, sizeof row.info.map, "jungle_village");
    lobby.browser.rows.push_back(row);
  }
  lobby.regions_state = LOBBY_LOADED;
  lobby.regions = {{"eu", "Europe", true},      {"na", "North America", true}, {"sa", "South America", false},
                   {"oce", "Oceania", false},   {"asia", "Asia", false},       {"me", "Middle East", false}};
  lobby.region = "eu";
  lobby.board_state = LOBBY_LOADED;
  lobby.board_season = "Season 3: the Winter Hunt";
  for (int i = 1; i <= 12; ++i) lobby.board_rows.push_back({i, "Player", 1650, 1700, 12, {5, 2}});
  lobby.status = "connect: couldn't join Wolfsburg Wildwood Warband Weekly Winter Wars Server Number 99: the server "
                 "didn't answer in time (no reply from 255.255.255.255:65535 after 10 seconds)";
  lobby.status_failed = true;
  DemosMenu demos;
  struct Tab {
    uint8_t tab;
    const char* row;  // a text each row shows in a column of its own
  };
  const Tab tabs[] = {{LOBBY_SERVERS, "40 ms"}, {LOBBY_LEADERBOARD, "1650"}};
  for (const ImVec2 size : SIZES) {
    ImGui::GetIO().DisplaySize = size;
    for (const Tab& tab : tabs) {
      lobby.tab = tab.tab;
      for (const char* language : LANGUAGES) {
        const std::string at = where(language, size) + " tab " + std::to_string(tab.tab);
        const Localizer loc(language);
        const auto frame = [&] {
          ImGui::NewFrame();
          LobbyResult asked;
          MenuResult menu;
          draw_ranked_lobby(loc, account, lobby, demos, MainMenuArt{}, &asked, &menu);
          ImGui::Render();
        };
        // The third frame has the table's columns and the page's scroll
        // range settled.
        for (int i = 0; i < 3; ++i) frame();
        ImGuiWindow* root = test::window_named("##ranked_lobby");
        ASSERT_NE(root, nullptr) << at;
        EXPECT_EQ(root->ScrollMax.x, 0.0f) << at << ": the page scrolls sideways";
        if (size.x >= 1280.0f) {
          EXPECT_EQ(root->ScrollMax.y, 0.0f) << at << ": the page scrolls";
        }
        // Scrolled to its end, everything the page holds is in reach.
        ImGui::SetScrollY(root, root->ScrollMax.y);
        frame();
        // The background under the page's scroll bar is no loss.
        std::vector<std::string> cut;
        for (std::string& line : test::cut_off("##ranked_lobby")) {
          if (line.rfind("##ranked_lobby: shape", 0) != 0) cut.push_back(std::move(line));
        }
        EXPECT_TRUE(cut.empty()) << at << ": " << cut.size() << " cut off, the first: " << cut[0];
        // Scrolled to the table, as far as the page goes, a few rows show
        // whole: each row's text inside its clip and the window.
        ImGuiWindow* table = nullptr;
        for (ImGuiWindow* w : GImGui->Windows) {
          const std::string name = w->Name;
          if (w->Active && name.rfind("##ranked_lobby/", 0) == 0 &&
              (name.find("/##servers") != std::string::npos || name.find("/##ranked") != std::string::npos)) {
            table = w;
          }
        }
        ASSERT_NE(table, nullptr) << at << ": no table";
        ImGui::SetScrollY(root, std::min(root->Scroll.y + table->Pos.y, root->ScrollMax.y));
        frame();
        const ImRect window(ImVec2(0.0f, 0.0f), size);
        const std::u32string first = test::drawn_form(tab.row);
        const std::vector<test::DrawnGlyph> glyphs = glyphs_of(table, frame);
        int rows = 0;
        for (size_t i = 0; i < glyphs.size(); ++i) {
          size_t n = 0;
          while (n < first.size() && i + n < glyphs.size() && glyphs[i + n].code == first[n]) {
            const test::DrawnGlyph& g = glyphs[i + n];
            if (!inside(g.box, ImRect(g.clip.x, g.clip.y, g.clip.z, g.clip.w)) || !inside(g.box, window)) break;
            ++n;
          }
          rows += n == first.size() ? 1 : 0;
        }
        EXPECT_GE(rows, LOBBY_ROWS_LEAST) << at << ": rows shown";
        ImGui::SetScrollY(root, 0.0f);
      }
    }
  }
  ImGui::DestroyContext(context);
}

// The character menu over a game in a round: every letter of it below the
// HUD's round panel (70 px high, 8 px from the top at the HUD's size in
// these windows), at a size one reads, and within reach of the window.
TEST(ScreenFit, TheCharacterMenuStandsBelowTheRoundPanel) {
  ImGuiContext* context = test::ui_context_create();
  ImGui::GetStyle().AntiAliasedLinesUseTex = false;
  CharacterMenuLooks looks;
  looks.in_match = true;
  looks.troll_female = 1;
  looks.top = 8.0f + 70.0f;
  for (const ImVec2 size : SIZES) {
    ImGui::GetIO().DisplaySize = size;
    for (const char* language : LANGUAGES) {
      const std::string at = where(language, size);
      const Localizer loc(language);
      const auto frame = [&] {
        ImGui::NewFrame();
        draw_character_menu(loc, 1, looks);
        ImGui::Render();
      };
      frame();
      frame();
      ImGuiWindow* menu = test::window_named("##character_menu");
      ASSERT_NE(menu, nullptr) << at;
      ImGui::SetScrollY(menu, 0.0f);
      frame();
      float highest = FLT_MAX;
      float least = FLT_MAX;
      for (const test::DrawnGlyph& g : glyphs_of(menu, frame)) {
        highest = std::min(highest, g.box.y0);
        least = std::min(least, glyph_size(g.glyph));
      }
      EXPECT_GE(highest, looks.top) << at << ": a letter over the round panel";
      EXPECT_GE(least, READABLE) << at;
      std::vector<std::string> cut;
      for (std::string& line : test::cut_off("##character_menu")) {
        if (line.rfind("##character_menu: shape", 0) != 0) cut.push_back(std::move(line));
      }
      EXPECT_TRUE(cut.empty()) << at << ": " << cut.size() << " cut off, the first: " << cut[0];
    }
  }
  ImGui::DestroyContext(context);
}

}  // namespace
}  // namespace qm::screen_fit_test
