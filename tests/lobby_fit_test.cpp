// The lobby in the small windows the game is made for, in every language:
// frames drawn through the renderer on the machine's Vulkan driver, and what
// a player reads in them found from the glyphs they drew (a glyph that a
// clip cut, or that lies outside the window, is not read).
#include <gtest/gtest.h>

#include <SDL3/SDL.h>

#include <algorithm>
#include <cfloat>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "core/loc_messages.h"
#include "core/platform.h"
#include "hud_draw/rank_ladder.h"
#include "imgui.h"
#include "imgui_internal.h"
#include "render/renderer.h"
#include "tests/gpu_fixture.h"
#include "tests/screen_box.h"
#include "tests/settings_frames.h"
#include "ui/ranked_lobby.h"

namespace qm::lobby_fit_test {
namespace {

const char* const LANGUAGES[] = {"en", "tr", "ru", "de", "fr", "it", "es-ES", "pt-PT", "es-MX", "pl", "ro", "pt-BR"};

std::string where(const char* language, ImVec2 size) {
  return std::string(language) + " " + std::to_string(static_cast<int>(size.x)) + "x" +
         std::to_string(static_cast<int>(size.y));
}

ImU32 packed(ImVec4 c) { return ImGui::ColorConvertFloat4ToU32(c); }

ApiRankedEntry entry(int place, const char* nickname, int tier, int division) {
  ApiRankedEntry e;
  e.place = place;
  e.nickname = nickname;
  e.qrp = 2450 - place * 100;
  e.peak_qrp = e.qrp + 50;
  e.rated_rounds = 300 - place;
  e.rank = {tier, division};
  return e;
}

BrowserServer server(int32_t id, int humans, int bots) {
  BrowserServer r;
  r.entry.id = id;
  r.entry.name = "Frankfurt " + std::to_string(id);
  r.entry.region = "eu";
  r.entry.address = "127.0.0.1:" + std::to_string(27000 + id);
  r.entry.max_players = 16;
  r.status = BROWSER_ANSWERED;
  r.ping_ms = 40;
  std::snprintf(r.info.name, sizeof r.info.name, "Frankfurt %d", id);
  std::snprintf(r.info.map, sizeof r.info.map, "jungle_village");
  r.info.humans = static_cast<uint8_t>(humans);
  r.info.bots = static_cast<uint8_t>(bots);
  r.info.max_players = 16;
  return r;
}

class LobbyFit : public test::GpuTest {
 protected:
  void SetUp() override {
    GpuTest::SetUp();
    if (HasFatalFailure()) return;
    ImGui::CreateContext();
    ui_apply_style(resource_dir() + "ui/fonts/NotoSansMono-Regular.ttf");
    ImGui::GetIO().AddMousePosEvent(-FLT_MAX, -FLT_MAX);
    account_.screen = ACCOUNT_SIGNED_IN;
    account_.nickname = "Ada";
    lobby_.clock = 1765000000;
    lobby_.directory_state = LOBBY_LOADED;
  }
  void TearDown() override {
    for (auto& [size, texture] : targets_) SDL_ReleaseGPUTexture(renderer_.gpu.device, texture);
    renderer_shutdown(renderer_);
    ImGui::DestroyContext();
    if (window_) SDL_DestroyWindow(window_);
    GpuTest::TearDown();
  }

  bool start() {
    if (!swapchain_ready()) return false;
    const RendererWindowFn window_fn = [&](uint64_t) {
      if (!window_) window_ = SDL_CreateWindow("lobby", 640, 360, 0);
      return window_;
    };
    EXPECT_TRUE(renderer_init(renderer_, RenderBackend::VULKAN, false, window_fn)) << all_lines();
    EXPECT_TRUE(renderer_imgui_init(renderer_)) << all_lines();
    return !HasFailure();
  }

  // One frame of the lobby drawn into a texture of the window's size.
  void frame(Localizer loc, ImVec2 size) {
    renderer_imgui_new_frame(renderer_);
    ImGui::GetIO().DisplaySize = size;
    ImGui::NewFrame();
    LobbyResult asked;
    MenuResult menu;
    draw_ranked_lobby(loc, account_, lobby_, demos_, MainMenuArt{}, &asked, &menu);
    ImGui::Render();
    const auto key = std::make_pair(static_cast<int>(size.x), static_cast<int>(size.y));
    SDL_GPUTexture*& target = targets_[key];
    SDL_GPUDevice* device = renderer_.gpu.device;
    if (!target) target = test::test_texture(device, renderer_.gpu.swapchain_format, key.first, key.second);
    ASSERT_NE(target, nullptr) << SDL_GetError();
    const float clear[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    renderer_.frame_cmd = SDL_AcquireGPUCommandBuffer(device);
    renderer_.frame_target = target;
    renderer_.frame_width = static_cast<uint32_t>(key.first);
    renderer_.frame_height = static_cast<uint32_t>(key.second);
    renderer_draw_ui(renderer_, ImGui::GetDrawData(), clear);
    renderer_end_frame(renderer_);
  }

  // Frames until the layout settled (the panel holds what the tab's table
  // asked for in the frame before) and every glyph drawn is in the atlas;
  // then what the lobby's windows show: each glyph read whole within its
  // clip and the window, in drawing order.
  std::vector<test::DrawnGlyph> settle(Localizer loc, ImVec2 size) {
    std::vector<test::DrawnGlyph> seen;
    std::u32string before;
    for (int n = 0; n < 8; ++n) {
      frame(loc, size);
      if (n < 1) continue;
      seen.clear();
      int unknown = 0;
      const ImGuiWindow* root = test::window_named("##ranked_lobby");
      for (const ImGuiWindow* w : GImGui->Windows) {
        if (!w->Active || w->Hidden || w->RootWindow != root) continue;
        int missing = 0;
        for (const test::DrawnGlyph& g : test::drawn_glyphs(*w->DrawList, &missing)) {
          // Whole within its clip and the window (a pixel of slack for the
          // edges glyphs share with them).
          const ImVec4 in(std::max(g.clip.x, 0.0f) - 1.0f, std::max(g.clip.y, 0.0f) - 1.0f,
                          std::min(g.clip.z, size.x) + 1.0f, std::min(g.clip.w, size.y) + 1.0f);
          if (g.code == U'\x01' || g.box.x0 < in.x || g.box.y0 < in.y || g.box.x1 > in.z || g.box.y1 > in.w) continue;
          seen.push_back(g);
        }
        unknown += missing;
      }
      // A glyph the atlas baked only in this frame may have been left out
      // of it: the same letters two frames running are what stays.
      std::u32string letters;
      for (const test::DrawnGlyph& g : seen) letters += g.code;
      if (unknown == 0 && letters == before) break;
      before = letters;
    }
    return seen;
  }

  AccountState account_;
  RankedLobby lobby_;
  DemosMenu demos_;
  Renderer renderer_;
  SDL_Window* window_ = nullptr;
  std::map<std::pair<int, int>, SDL_GPUTexture*> targets_;
};

// Where the letters of `text` stand one after another among the glyphs read
// (in `colour`, when given): the box around them, none where they don't.
test::ScreenBox find(const std::vector<test::DrawnGlyph>& seen, const std::string& text,
                     const ImU32* colour = nullptr) {
  const std::u32string letters = test::drawn_form(text.c_str());
  std::vector<const test::DrawnGlyph*> run;
  for (const test::DrawnGlyph& g : seen) {
    if (colour == nullptr || g.colour == *colour) run.push_back(&g);
  }
  for (size_t at = 0; !letters.empty() && at + letters.size() <= run.size(); ++at) {
    size_t n = 0;
    while (n < letters.size() && run[at + n]->code == letters[n]) ++n;
    if (n < letters.size()) continue;
    test::ScreenBox box;
    for (size_t k = 0; k < n; ++k) {
      box.add(ImVec2(run[at + k]->box.x0, run[at + k]->box.y0));
      box.add(ImVec2(run[at + k]->box.x1, run[at + k]->box.y1));
    }
    return box;
  }
  return test::ScreenBox{};
}

// The leaderboard in the small windows and a usual one: the player column's
// header and every name read whole, a name longer than the room it keeps at
// least by its first ten letters, cut with the ellipsis.
TEST_F(LobbyFit, TheLeaderboardShowsThePlayersNamesFrom640x360InEveryLanguage) {
  if (!start()) GTEST_SKIP() << "no swapchain on this machine's Vulkan driver";
  lobby_.tab = LOBBY_LEADERBOARD;
  lobby_.regions_state = LOBBY_LOADED;
  lobby_.regions = {{"eu", "Europe", true}, {"na", "North America", true}};
  lobby_.region = "eu";
  lobby_.board_state = LOBBY_LOADED;
  lobby_.board_season = "Winter 26";
  const std::string long_name = "WilhelminaAdaLovelaceKing";
  // Rows the smallest window shows without scrolling its table.
  lobby_.board_rows = {entry(1, "Wilhelmina", RANK_LEGEND, 0), entry(2, long_name.c_str(), 4, 1)};
  const ImU32 text = packed(LOBBY_TEXT);
  for (const char* language : LANGUAGES) {
    const Localizer loc(language);
    for (const ImVec2 size : {ImVec2(640.0f, 360.0f), ImVec2(800.0f, 450.0f), ImVec2(1280.0f, 720.0f)}) {
      const std::vector<test::DrawnGlyph> seen = settle(loc, size);
      const ImU32 faint = packed(LOBBY_FAINT);
      EXPECT_TRUE(find(seen, loc("PLAYER"), &faint).any()) << where(language, size) << ": the header";
      EXPECT_TRUE(find(seen, "Wilhelmina", &text).any()) << where(language, size) << ": Wilhelmina";
      EXPECT_TRUE(find(seen, long_name.substr(0, 10) + UI_ELLIPSIS, &text).any() || find(seen, long_name, &text).any())
          << where(language, size) << ": " << long_name;
    }
  }
}

// After a failed join the status says it at length under the server list
// (the leaderboard doesn't carry it); with seven regions the leaderboard's
// pills and season share their row. At 800x450 the lobby fits whole (no
// scroll bar): the status, Back and the season are read in the window, the
// season on the pills' row. At 640x360 the page scrolls, and scrolled to its
// end shows Back and, under the server list, the status.
TEST_F(LobbyFit, AFailedJoinsStatusAndSevenRegionsKeepBackInTheWindowInEveryLanguage) {
  if (!start()) GTEST_SKIP() << "no swapchain on this machine's Vulkan driver";
  lobby_.browser.rows = {server(1, 3, 2), server(2, 5, 0), server(3, 1, 0)};
  lobby_.regions_state = LOBBY_LOADED;
  for (const char* code : {"eu", "na", "sa", "as", "oce", "af", "me"}) lobby_.regions.push_back({code, code, true});
  lobby_.region = "eu";
  lobby_.board_state = LOBBY_LOADED;
  lobby_.board_season = "Season 4: Winter 2026-27";
  for (int i = 1; i <= 6; ++i) lobby_.board_rows.push_back(entry(i, "Wilhelmina", 4, 2));
  lobby_.status_failed = true;
  // The failures a join can end in, and the longest start of one.
  const std::vector<std::string> statuses = {
      "connect: QM-NET-14 sign in first (Ranked & PvP in the main menu): playing online needs your account",
      "connect: QM-NET-08 \"wolfsburg-wildwood.example.org:27015:1\" isn't an address (a host or IPv4, then an "
      "optional :port)",
      "QM-NET-04 lost the connection: nothing heard from the server for cl_timeout",
      "connect: QM-NET-03 the server runs another version of the game",
      "Joining Wolfsburg Wildwood Warband Weekly Winter Wars Server Number 99 W...",
  };
  const ImU32 error = packed(FORM_ERROR);
  const ImU32 dark = packed(LOBBY_DARK_TEXT);
  for (const char* language : LANGUAGES) {
    const Localizer loc(language);
    std::string longest;
    for (const std::string& s : statuses) {
      const std::string said = localise_connection_message(loc, s);
      if (ImTextCountCharsFromUtf8(said.c_str(), nullptr) > ImTextCountCharsFromUtf8(longest.c_str(), nullptr)) {
        lobby_.status = s;
        longest = said;
      }
    }
    for (const uint8_t tab : {LOBBY_SERVERS, LOBBY_LEADERBOARD}) {
      lobby_.tab = tab;
      const std::string what = tab == LOBBY_SERVERS ? " servers" : " leaderboard";
      for (const ImVec2 size : {ImVec2(800.0f, 450.0f), ImVec2(640.0f, 360.0f)}) {
        std::vector<test::DrawnGlyph> seen = settle(loc, size);
        ImGuiWindow* root = test::window_named("##ranked_lobby");
        ASSERT_NE(root, nullptr);
        if (size.y >= 450.0f) {
          EXPECT_EQ(root->ScrollMax.y, 0.0f) << where(language, size) << what << ": the page scrolls";
        } else {
          ImGui::SetScrollY(root, root->ScrollMax.y);
          seen = settle(loc, size);
        }
        // The line is the server list's: the leaderboard doesn't carry it.
        EXPECT_EQ(find(seen, longest, &error).any(), tab == LOBBY_SERVERS)
            << where(language, size) << what << ": \"" << longest << "\"";
        EXPECT_TRUE(find(seen, loc("Back")).any()) << where(language, size) << what << ": Back";
        if (tab == LOBBY_LEADERBOARD && size.y >= 450.0f) {
          const ImU32 muted = packed(LOBBY_MUTED);
          const test::ScreenBox season = find(seen, lobby_.board_season, &muted);
          const test::ScreenBox pill = find(seen, "EU", &dark);
          ASSERT_TRUE(season.any() && pill.any()) << where(language, size) << ": the season and the chosen pill";
          EXPECT_TRUE(season.y0 < pill.y1 && pill.y0 < season.y1)
              << where(language, size) << ": the season " << test::show(season) << " beside the pills "
              << test::show(pill);
        }
        ImGui::SetScrollY(root, 0.0f);
      }
    }
  }
}

// A server with bots says them in the player's language, the count and the
// bots whole, in a large window and the two small ones.
TEST_F(LobbyFit, ThePlayersCellSaysTheBotsWholeInThePlayersLanguage) {
  if (!start()) GTEST_SKIP() << "no swapchain on this machine's Vulkan driver";
  lobby_.tab = LOBBY_SERVERS;
  lobby_.browser.rows = {server(1, 3, 2)};
  const ImU32 text = packed(LOBBY_TEXT);
  for (const char* language : LANGUAGES) {
    const Localizer loc(language);
    char said[128];
    std::snprintf(said, sizeof said, loc("%d / %d  +%d bots"), 3, 16, 2);
    const char* apart = std::strstr(said, "  ");
    ASSERT_NE(apart, nullptr) << language << ": " << said;
    const std::string count(said, static_cast<size_t>(apart - said));
    const std::string bots(apart + 2);
    for (const ImVec2 size : {ImVec2(1600.0f, 900.0f), ImVec2(800.0f, 450.0f), ImVec2(640.0f, 360.0f)}) {
      const std::vector<test::DrawnGlyph> seen = settle(loc, size);
      EXPECT_TRUE(find(seen, count, &text).any()) << where(language, size) << ": \"" << count << "\"";
      EXPECT_TRUE(find(seen, bots, &text).any()) << where(language, size) << ": \"" << bots << "\"";
    }
  }
}

// The lobby's title reads whole in the small windows in every language.
TEST_F(LobbyFit, TheTitleReadsWholeAt800x450And640x360InEveryLanguage) {
  if (!start()) GTEST_SKIP() << "no swapchain on this machine's Vulkan driver";
  account_.nickname = "WilhelminaAdaLovelaceKing";
  const ImU32 accent = packed(LOBBY_ACCENT);
  for (const char* language : LANGUAGES) {
    const Localizer loc(language);
    for (const ImVec2 size : {ImVec2(800.0f, 450.0f), ImVec2(640.0f, 360.0f)}) {
      const std::vector<test::DrawnGlyph> seen = settle(loc, size);
      EXPECT_TRUE(find(seen, loc("RANKED & PVP"), &accent).any()) << where(language, size);
    }
  }
}

// A match card's score is its point: from 640x360 up, in every language,
// both teams' wins read whole on every card, where the map and the team
// names give way, each shown whole or ending in the ellipsis. So are the
// player's own score and placement on the second line, where the server
// name and the time give way before them.
TEST_F(LobbyFit, AMatchsScoreReadsWholeFrom640x360InEveryLanguage) {
  if (!start()) GTEST_SKIP() << "no swapchain on this machine's Vulkan driver";
  lobby_.tab = LOBBY_MATCHES;
  lobby_.matches_state = LOBBY_LOADED;
  struct Card {
    const char* own;
    const char* rival;
    int own_wins;
    int rival_wins;
    int score;
    int placement;
    int players;
  };
  const Card cards[] = {{"Jungle Wizzards", "Bombardiro Crocodilos", 3, 5, 1234, 2, 8},
                        {"Zyx Quokkas", "Qwerty Yaks", 12, 10, 98765, 12, 16}};
  for (size_t i = 0; i < std::size(cards); ++i) {
    ApiMatch m;
    m.match_id = static_cast<int64_t>(i + 1);
    m.map_name = "jungle_village";
    m.started_at = "2025-12-06T05:00:00Z";
    m.your_team = static_cast<int>(i % 2);  // the player's team is b on the second card
    (i % 2 == 0 ? m.team_a_name : m.team_b_name) = cards[i].own;
    (i % 2 == 0 ? m.team_b_name : m.team_a_name) = cards[i].rival;
    (i % 2 == 0 ? m.team_a_wins : m.team_b_wins) = cards[i].own_wins;
    (i % 2 == 0 ? m.team_b_wins : m.team_a_wins) = cards[i].rival_wins;
    m.result = cards[i].own_wins > cards[i].rival_wins ? 'w' : 'l';
    m.server_name = "Frankfurt Nordwest " + std::to_string(i + 1);
    m.placement = cards[i].placement;
    m.players = cards[i].players;
    m.score = cards[i].score;
    m.kills = 12;
    m.deaths = 3;
    m.assists = 4;
    lobby_.matches.push_back(m);
  }
  const ImU32 text = packed(LOBBY_TEXT);
  const ImU32 accent = packed(LOBBY_ACCENT);
  const ImU32 muted = packed(LOBBY_MUTED);
  const ImU32 faint = packed(LOBBY_FAINT);
  // Gone, or its start and the ellipsis, or whole.
  const auto given_way = [&](const std::vector<test::DrawnGlyph>& seen, const std::string& text, ImU32 colour) {
    std::string shown;
    for (size_t n = 2; n <= text.size(); ++n) {
      if (find(seen, text.substr(0, n), &colour).any()) shown = text.substr(0, n);
    }
    return shown.empty() || shown == text || find(seen, shown + UI_ELLIPSIS, &colour).any();
  };
  // The list at its top and scrolled to its end: a card the small window
  // shows only in part is read where the player scrolls it into view.
  const auto list_scrolled = [&](bool to_end) {
    for (ImGuiWindow* w : GImGui->Windows) {
      if (w->Active && std::strstr(w->Name, "/##matches") != nullptr) ImGui::SetScrollY(w, to_end ? w->ScrollMax.y : 0.0f);
    }
  };
  for (const char* language : LANGUAGES) {
    const Localizer loc(language);
    for (const ImVec2 size : {ImVec2(640.0f, 360.0f), ImVec2(800.0f, 450.0f), ImVec2(1280.0f, 720.0f)}) {
      std::vector<std::vector<test::DrawnGlyph>> views;
      for (const bool to_end : {false, true}) {
        settle(loc, size);
        list_scrolled(to_end);
        views.push_back(settle(loc, size));
      }
      const auto in_a_view = [&](const std::string& what, ImU32 colour) {
        return std::any_of(views.begin(), views.end(), [&](const auto& seen) { return find(seen, what, &colour).any(); });
      };
      for (const Card& c : cards) {
        const std::string score = std::to_string(c.own_wins) + " - " + std::to_string(c.rival_wins);
        EXPECT_TRUE(in_a_view(score, text)) << where(language, size) << ": " << score;
        char standing[96];
        std::snprintf(standing, sizeof standing, loc("Score %d   #%d of %d"), c.score, c.placement, c.players);
        EXPECT_TRUE(in_a_view(standing, muted)) << where(language, size) << ": " << standing;
        const std::string server = lobby_.matches[static_cast<size_t>(&c - cards)].server_name;
        for (const std::vector<test::DrawnGlyph>& seen : views) {
          for (const auto& [name, colour] : {std::pair(std::string(c.own), accent), std::pair(std::string(c.rival), muted),
                                             std::pair(server, faint)}) {
            EXPECT_TRUE(given_way(seen, name, colour)) << where(language, size) << ": " << name << " cut without the ellipsis";
          }
        }
        if (size.x >= 1280.0f) {
          EXPECT_TRUE(in_a_view(c.own, accent) && in_a_view(c.rival, muted) && in_a_view(server, faint))
              << where(language, size) << ": " << c.own << ", " << c.rival << " and " << server << " whole";
        }
      }
    }
  }
}

}  // namespace
}  // namespace qm::lobby_fit_test
