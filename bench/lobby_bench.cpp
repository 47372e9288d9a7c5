// One frame of the lobby's Servers tab and of its Leaderboard, 200 rows each,
// CPU only (Dear ImGui builds the draw lists; nothing is rendered).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "core/platform.h"
#include "imgui.h"
#include "ui/ranked_lobby.h"

namespace qm::lobby_bench {
namespace {

// Owns one Dear ImGui context and a lobby filled with 200 server rows and 200 leaderboard rows;
// the constructor draws one frame and the destructor destroys the context.
struct LobbyFrame {
  ImGuiContext* context = nullptr;
  qm::RankedLobby lobby;
  qm::DemosMenu demos;
  qm::AccountState account;

  explicit LobbyFrame(uint8_t tab) {
    context = ImGui::CreateContext();
    qm::ui_apply_style(qm::resource_dir() + "ui/fonts/NotoSansMono-Regular.ttf");
    ImGuiIO& io = ImGui::GetIO();
    io.BackendFlags |= ImGuiBackendFlags_RendererHasTextures;
    io.DisplaySize = ImVec2(1920.0f, 1080.0f);
    io.DeltaTime = 1.0f / 60.0f;
    account.nickname = "Player 7";
    account.screen = qm::ACCOUNT_SIGNED_IN;
    lobby.tab = tab;
    lobby.directory_state = qm::LOBBY_LOADED;
    lobby.regions_state = qm::LOBBY_LOADED;
    lobby.board_state = qm::LOBBY_LOADED;
    lobby.region = "eu";
    lobby.regions = {{"eu", "Europe", true}, {"na", "North America", false}};
    for (int i = 0; i < 200; ++i) {
      qm::BrowserServer row;
      row.entry.id = i + 1;
      row.entry.name = "Server " + std::to_string(i + 1);
      // Rows whose index divides by 3 are in "na", the rest in "eu", so both regions appear.
      row.entry.region = i % 3 ? "eu" : "na";
      row.entry.max_players = 20;
      // Status cycles 0 to 3 and only statuses 1 and 2 get a ping: row 1 has status 1 and ping 21,
      // row 3 status 3 and ping -1.
      row.status = static_cast<uint8_t>(i % 4);
      row.ping_ms = row.status == 1 || row.status == 2 ? 20 + i : -1;
      row.info.humans = static_cast<uint8_t>(i % 20);
      row.info.bots = static_cast<uint8_t>(i % 3);
      row.info.max_players = 20;
      std::snprintf(row.info.map, sizeof row.info.map, "jungle_village");
      lobby.browser.rows.push_back(row);
      qm::ApiRankedEntry e;
      e.place = i + 1;
      e.nickname = "Player " + std::to_string(i + 1);
      e.qrp = 2400 - i * 10;
      e.peak_qrp = e.qrp + 40;
      e.rated_rounds = 100 - i / 2;
      // The rank tier is qrp divided by 300, capped at 8: row 0 with 2400 gets 8, row 199 with 410
      // gets 1.
      e.rank = {static_cast<int32_t>((2400 - i * 10) / 300 > 8 ? 8 : (2400 - i * 10) / 300), 2};
      lobby.board_rows.push_back(e);
    }
    lobby.selected_server = 5;
    // This first frame runs before any timing starts, so its one-off work is not counted.
    frame();  // fonts baked, tables created
  }
  ~LobbyFrame() { ImGui::DestroyContext(context); }
  // The results written to asked and menu are dropped each frame, so nothing the lobby asks for is
  // acted on and every frame draws the same state.
  void frame() {
    ImGui::NewFrame();
    qm::LobbyResult asked;
    qm::MenuResult menu;
    qm::draw_ranked_lobby(qm::Localizer("en"), account, lobby, demos, qm::MainMenuArt{}, &asked, &menu);
    ImGui::Render();
  }
};

void BM_LobbyServersFrame(benchmark::State& state) {
  LobbyFrame f(qm::LOBBY_SERVERS);
  // Only frame() is timed; the tab is fixed when the lobby is built.
  for (auto _ : state) f.frame();
}
BENCHMARK(BM_LobbyServersFrame)->Unit(benchmark::kMicrosecond);

void BM_LobbyLeaderboardFrame(benchmark::State& state) {
  LobbyFrame f(qm::LOBBY_LEADERBOARD);
  for (auto _ : state) f.frame();
}
BENCHMARK(BM_LobbyLeaderboardFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace qm::lobby_bench
