// The lobby's Servers, Leaderboard, Profile and Matches tabs in real Dear
// ImGui frames over lobby states the decoders filled from fixture answers:
// what each shows, in which colours, and what a click asks for.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/platform.h"
#include "render/renderer.h"
#include "tests/gpu_fixture.h"
#include "tests/ui_context.h"
#include "imgui.h"
#include "imgui_internal.h"
#include "ui/ranked_lobby.h"

namespace qm::lobby_tabs_test {
namespace {

constexpr float W = 1280.0f;
constexpr float H = 720.0f;
const Localizer EN("en");

// ImGui stores each draw vertex's colour as a packed ImU32, so a style colour must be packed the
// same way before `vertices()` can compare it with `==`.
ImU32 packed(ImVec4 c) { return ImGui::ColorConvertFloat4ToU32(c); }

BrowserServer row(int32_t id, uint8_t status, int humans, int ping) {
  BrowserServer r;
  r.entry.id = id;
  r.entry.name = "Server " + std::to_string(id);
  r.entry.region = "eu";
  r.entry.address = "127.0.0.1:" + std::to_string(27000 + id);
  r.entry.max_players = 16;
  r.status = status;
  r.ping_ms = ping;
  r.info.humans = static_cast<uint8_t>(humans);
  r.info.max_players = 20;
  // `snprintf` cuts the name to fit `info.map` and always ends it with a terminator; the tab shows
  // "jungle_village" as "Jungle Village".
  std::snprintf(r.info.map, sizeof r.info.map, "jungle_village");
  return r;
}

// `you` and `qrp` are spliced in as raw JSON, so callers pass "null" or an object from `you_json`
// / `qrp_json`, and never a quoted string.
std::string round_json(int no, const std::string& you, const std::string& qrp = "null") {
  return R"({"round_no":)" + std::to_string(no) +
         R"(,"result":"troll","trolls_team":"b","duration_s":180,"qrp":)" + qrp + R"(,"you":)" + you + "}";
}

// Every flag but `played`, `left` and `survived` is fixed; `survival_seconds` 95 is the "1:35" the
// open match card is expected to show.
std::string you_json(bool played, bool left = false, bool survived = false) {
  return std::string(R"({"side":"troll","played":)") + (played ? "true" : "false") +
         R"(,"survived":)" + (survived ? "true" : "false") + R"(,"won":true,"left":)" + (left ? "true" : "false") +
         R"(,"kills":1,"deaths":1,"assists":0,"hits":3,"survival_seconds":95,"score":120})";
}

// The tab shows the difference: 1600 to 1588 reads "-12", 1588 to 1596 reads "+8", and 1596 to
// 1596 is no change.
std::string qrp_json(int before, int after) {
  return R"({"qrp_before":)" + std::to_string(before) + R"(,"qrp_after":)" + std::to_string(after) +
         R"(,"odds":1.25,"score":1.0,"catch_up":1})";
}

// `rounds` goes between the brackets unchanged, so the caller joins several rounds with commas.
// The teams' wins 2 and 1 give the card's "2 - 1", and "bot_yard" gives "Bot Yard".
std::string match_json(int id, const std::string& rounds, bool late, bool left) {
  return R"({"match_id":)" + std::to_string(id) +
         R"(,"server_name":"Frankfurt 1","map_name":"bot_yard",)"
         R"("started_at":"2026-12-01T20:00:00Z","ended_at":"2026-12-01T20:30:00Z","winner":"a",)"
         R"("teams":[{"name":"Red","wins":2},{"name":"Blue","wins":1}],)"
         R"("you":{"team":"a","result":"win","placement":1,"players":10,"score":900,"kills":5,"deaths":2,)"
         R"("assists":1,"hits":14,"survival_seconds":600,"rounds_played":3,"rounds_won":2,"joined_late":)" +
         (late ? "true" : "false") + R"(,"left_early":)" + (left ? "true" : "false") + R"(},"rounds":[)" + rounds +
         "]}";
}

// Each test builds a fresh ImGui context of W by H with a signed-in player named Ada, so the
// leaderboard and profile can find her row. A test reads what was drawn through `text_` and the
// last frame's draw data.
class LobbyTabs : public ::testing::Test {
 protected:
  void SetUp() override {
    context_ = test::ui_context_create(ImVec2(W, H));
    account_.nickname = "Ada";
    account_.screen = ACCOUNT_SIGNED_IN;
    // The lobby's clock is pinned to one value, so every run draws from the same moment.
    lobby_.clock = 1765000000;
  }
  void TearDown() override { ImGui::DestroyContext(context_); }

  // Runs one whole ImGui frame. LogToBuffer captures every piece of text drawn into the context's
  // LogBuffer, and Render leaves the vertices in GetDrawData for `vertices()`. The result is only
  // what this frame asked for, and `menu_` is reset so no earlier answer lingers.
  LobbyResult frame() {
    ImGui::NewFrame();
    ImGui::LogToBuffer();
    LobbyResult asked;
    menu_ = MenuResult{};
    draw_ranked_lobby(EN, account_, lobby_, demos_, MainMenuArt{}, &asked, &menu_);
    // Copied before LogFinish, because finishing a buffer log clears LogBuffer.
    text_ = ImGui::GetCurrentContext()->LogBuffer.c_str();
    ImGui::LogFinish();
    ImGui::Render();
    return asked;
  }
  bool shows(const std::string& t) const { return text_.find(t) != std::string::npos; }
  // The first frame only moves the mouse, so hover has settled before the button goes down. The
  // press and the release each get their own frame, since ImGui sees a click on the frame where
  // the button changes. With `twice`, the pair repeats for a double-click. The last nonzero
  // request wins; if none comes, the hover frame's result is kept.
  LobbyResult click(float x, float y, bool twice = false) {
    ImGuiIO& io = ImGui::GetIO();
    io.AddMousePosEvent(x, y);
    LobbyResult r = frame();
    for (int i = 0; i < (twice ? 2 : 1); ++i) {
      io.AddMouseButtonEvent(0, true);
      LobbyResult down = frame();
      io.AddMouseButtonEvent(0, false);
      LobbyResult up = frame();
      // A widget may answer on the press frame or the release frame, so both are checked.
      if (down.code) r = down;
      if (up.code) r = up;
    }
    return r;
  }
  // Vertices of that colour between the two heights (screen space).
  int vertices(ImU32 col, float y0 = 0.0f, float y1 = H) const {
    // This counts vertices, not shapes: one filled rectangle adds four. So tests only compare
    // against zero. Both bounds are inclusive.
    int n = 0;
    const ImDrawData* data = ImGui::GetDrawData();
    for (const ImDrawList* list : data->CmdLists) {
      for (const ImDrawVert& v : list->VtxBuffer) n += v.col == col && v.pos.y >= y0 && v.pos.y <= y1 ? 1 : 0;
    }
    return n;
  }
  // The screen height of the first line holding `t`: hovered lines aren't
  // tracked, so the rows are found by the frame's layout: the first row of a
  // table starts below the head line and the 30 px header.
  AccountState account_;
  // Passed by reference to draw_ranked_lobby, so clicks change it (selected_server, region,
  // open_matches), and tests read those changes after a frame.
  RankedLobby lobby_;
  DemosMenu demos_;
  MenuResult menu_;
  // Made in SetUp and destroyed in TearDown, so no ImGui state carries over between tests.
  ImGuiContext* context_ = nullptr;
  // The text logged by the most recent frame; `shows` looks for a substring in it, so a partial
  // phrase also matches.
  std::string text_;
};

TEST_F(LobbyTabs, ServersShowEachRowsStateAndJoinOnlyWhatCanBeJoined) {
  lobby_.directory_state = LOBBY_LOADED;
  // One row of each status. Only row 1 answered, with one human, which gives the summary "1 server
  // online, 1 player playing".
  lobby_.browser.rows = {row(1, BROWSER_ANSWERED, 1, 45), row(2, BROWSER_OTHER_VERSION, 0, 130),
                         row(3, BROWSER_WAITING, 0, -1), row(4, BROWSER_SILENT, 0, -1)};
  frame();
  EXPECT_TRUE(shows("1 server online, 1 player playing"));
  EXPECT_TRUE(shows("Jungle Village"));
  EXPECT_TRUE(shows("1 / 20"));
  EXPECT_TRUE(shows("45 ms"));
  EXPECT_TRUE(shows("130 ms"));  // another version still shows its ping
  EXPECT_TRUE(shows("update needed"));
  EXPECT_TRUE(shows("asking..."));
  EXPECT_TRUE(shows("offline"));
  EXPECT_TRUE(shows("- / 16"));
  // These only prove the colour was drawn somewhere in the frame, not next to which text.
  EXPECT_TRUE(vertices(packed(LOBBY_WIN)) > 0);   // the reachable dot and the good ping
  EXPECT_TRUE(vertices(packed(LOBBY_FAIR)) > 0);  // the amber dot and "update needed"
  EXPECT_TRUE(vertices(packed(LOBBY_LOSS)) > 0);  // 130 ms
  // Row 2 now answers with 2 humans and 3 bots. The summary counts 2 servers and 1 + 2 = 3
  // players, so bots are left out of the count.
  lobby_.browser.rows[1].status = BROWSER_ANSWERED;
  lobby_.browser.rows[1].info.humans = 2;
  lobby_.browser.rows[1].info.bots = 3;
  frame();
  EXPECT_TRUE(shows("2 servers online, 3 players playing"));
  // The players column is narrower than the count with its bots: the bots
  // take a line of their own, both whole.
  EXPECT_TRUE(shows("2 / 20"));
  EXPECT_TRUE(shows("+3 bots"));
  EXPECT_FALSE(shows(UI_ELLIPSIS));
  // Back to another version, so row 2 is selectable but must not be joinable.
  lobby_.browser.rows[1].status = BROWSER_OTHER_VERSION;

  // Rows in the browser's order: the answered one first, then another
  // version. A double-click joins only a row that can be joined.
  float first = -1.0f;
  // Steps down the panel 6 px at a time until a click selects row 1; `selected_server` holds the
  // row's `entry.id`, and 0 means nothing is selected. `first` keeps the y that hit row 1.
  for (float y = 120.0f; y < 400.0f && lobby_.selected_server == 0; y += 6.0f) {
    click(W * 0.5f, y);
    first = y;
  }
  ASSERT_EQ(lobby_.selected_server, 1);
  float second = first;
  // From row 1, steps on 8 px at a time until the selection moves to row 2, the other-version row.
  while (second < 500.0f && lobby_.selected_server == 1) {
    second += 8.0f;
    click(W * 0.5f, second);
  }
  ASSERT_EQ(lobby_.selected_server, 2);
  // A double-click a little lower, still inside row 2, asks nothing; the same gesture on row 1
  // asks to join with that row's address and name.
  const LobbyResult other = click(W * 0.5f, second + 4.0f, true);
  EXPECT_EQ(other.code, LOBBY_NOTHING);
  const LobbyResult join = click(W * 0.5f, first, true);
  EXPECT_EQ(join.code, LOBBY_JOIN);
  EXPECT_EQ(join.address, "127.0.0.1:27001");
  EXPECT_EQ(join.name, "Server 1");
}

TEST_F(LobbyTabs, ServersWithoutRows) {
  struct Case {
    uint8_t state;
    const char* text;
    bool again;
  };
  // `directory_text` is the same in every case, so the table shows that only LOBBY_FAILED prints
  // it with "Try again". NOT_ASKED reads like LOADING, but only LOADING hides Refresh.
  const Case cases[] = {{LOBBY_LOADED, "No servers are up right now.", false},
                        {LOBBY_FAILED, "The answer couldn't be read. Try again in a moment.", true},
                        {LOBBY_LOADING, "Looking for servers...", false},
                        {LOBBY_NOT_ASKED, "Looking for servers...", false}};
  for (const Case& c : cases) {
    lobby_.directory_state = c.state;
    lobby_.directory_text = {AccountWords{"The answer couldn't be read. Try again in a moment."}};
    frame();
    EXPECT_TRUE(shows("Official servers"));
    EXPECT_TRUE(shows(c.text)) << c.text;
    EXPECT_EQ(shows("Try again"), c.again) << c.text;
    EXPECT_EQ(shows("Refresh"), c.state != LOBBY_LOADING) << c.text;  // "..." while asking
  }
}

TEST_F(LobbyTabs, TheLeaderboardMarksThePlayerAndTheMedals) {
  lobby_.tab = LOBBY_LEADERBOARD;
  // Oceania is listed with `live` false, which is what the pill's tooltip reports later.
  lobby_.regions = decode_regions(R"({"regions":[{"code":"eu","name":"Europe","live":true},)"
                                  R"({"code":"oce","name":"Oceania","live":false}]})")
                       .regions;
  lobby_.regions_state = LOBBY_LOADED;
  lobby_.region = "eu";
  // Ada is at place 2, so her row is neither a medal row nor the first. Place 1 carries a peak of
  // 2600, which must be shown.
  const ApiRankedBoard board = decode_ranked_board(
      R"({"region":"eu","season":{"name":"Season 3"},"entries":[)"
      R"({"place":1,"nickname":"Bob","qrp":2500,"peak_qrp":2600,"rated_rounds":90,"rank":{"tier":"Legend"}},)"
      R"({"place":2,"nickname":"Ada","qrp":1650,"peak_qrp":1700,"rated_rounds":12,"rank":{"tier":"Ninja","division":"II"}},)"
      R"({"place":3,"nickname":"Cy","qrp":900,"peak_qrp":900,"rated_rounds":5,"rank":{"tier":"Ninja","division":"III"}},)"
      R"({"place":4,"nickname":"Di","qrp":800,"peak_qrp":850,"rated_rounds":4,"rank":{"tier":"Ninja","division":"III"}}]})");
  ASSERT_TRUE(board.ok);
  lobby_.board_rows = board.entries;
  lobby_.board_season = board.season;
  lobby_.board_state = LOBBY_LOADED;
  frame();
  // The pills show the region codes in upper case.
  EXPECT_TRUE(shows("EU"));
  EXPECT_TRUE(shows("OCE"));
  EXPECT_TRUE(shows("Season 3"));
  EXPECT_TRUE(shows("Legend"));
  EXPECT_TRUE(shows("2600"));
  // Every colour in LOBBY_MEDALS must be drawn at least once.
  for (const ImVec4& medal : LOBBY_MEDALS) EXPECT_GT(vertices(packed(medal)), 0);
  // Ada's row: tinted, her name in the accent colour below the header bar.
  EXPECT_GT(vertices(IM_COL32(250, 92, 41, 41)), 0);
  // The height range leaves out the head and foot of the panel, so accent drawn elsewhere doesn't
  // count as her name.
  EXPECT_GT(vertices(packed(LOBBY_ACCENT), 210.0f, H - 100.0f), 0);
  // With another nickname, both the tint and the accent name disappear, so both marks follow the
  // account's nickname.
  account_.nickname = "Zed";
  frame();
  EXPECT_EQ(vertices(IM_COL32(250, 92, 41, 41)), 0);
  EXPECT_EQ(vertices(packed(LOBBY_ACCENT), 210.0f, H - 100.0f), 0);

  // The region pills: hovering the one without servers says so; picking
  // the chosen one asks nothing, the other asks its board.
  std::string tip;
  LobbyResult picked;
  // Walks the mouse along the pill row at y = 150. Two frames at each spot let the hover settle
  // before the tooltip text is checked. The first spot that shows the Oceania tooltip is then
  // clicked, which asks for that board and switches `region` to "oce".
  for (float x = 100.0f; x < 400.0f && tip.empty(); x += 6.0f) {
    ImGui::GetIO().AddMousePosEvent(x, 150.0f);
    frame();
    frame();
    if (shows("Oceania (no servers yet)")) tip = "Oceania";
    if (!tip.empty()) picked = click(x, 150.0f);
  }
  ASSERT_EQ(tip, "Oceania");
  EXPECT_EQ(picked.code, LOBBY_ASK_BOARD);
  EXPECT_EQ(lobby_.region, "oce");

  // A region list failure: Try again asks the regions.
  lobby_.regions_state = LOBBY_FAILED;
  lobby_.board_state = LOBBY_FAILED;
  lobby_.board_text = {AccountWords{"Can't reach the Quellmar servers. Check your connection and try again."}};
  LobbyResult again;
  for (float y = 150.0f; y < H - 110.0f && again.code == 0; y += 8.0f) again = click(W * 0.5f, y);
  EXPECT_EQ(again.code, LOBBY_ASK_REGIONS);
}

TEST_F(LobbyTabs, TheProfileShowsTheHomeMarkAndTheTopOfTheLadder) {
  lobby_.tab = LOBBY_PROFILE;
  lobby_.mine_state = LOBBY_LOADED;
  // A single region line: with nothing to compare, no "(home)" mark is shown, and Legend is
  // treated as the top of the ladder.
  const char* const one =
      R"({"season":{"name":"S1"},"regions":[{"region":"eu","name":"Europe","qrp":2400,"peak_qrp":2450,)"
      R"("rated_rounds":40,"rank":{"tier":"Legend"}}]})";
  lobby_.mine = decode_my_ranked(one);
  ASSERT_TRUE(lobby_.mine.ok);
  frame();
  EXPECT_FALSE(shows(" (home)"));
  EXPECT_TRUE(shows("The top of the ladder: Legend"));
  EXPECT_TRUE(shows("your home region"));
  EXPECT_TRUE(shows("2400 QRP"));
  // North America has 9 rated rounds against Europe's 4, so it becomes the home line at index 1,
  // even though its QRP is lower.
  lobby_.mine = decode_my_ranked(
      R"({"season":{"name":"S1"},"regions":[{"region":"eu","name":"Europe","qrp":1650,"peak_qrp":1700,)"
      R"("rated_rounds":4,"rank":{"tier":"Ninja","division":"II"}},{"region":"na","name":"North America","qrp":250,)"
      R"("peak_qrp":250,"rated_rounds":9,"rank":{"tier":"Newbie","division":"III"}}]})");
  ASSERT_TRUE(lobby_.mine.ok);
  // An index past the two lines is pulled back to the home line.
  lobby_.profile_region = 5;
  frame();
  EXPECT_EQ(lobby_.profile_region, 1);  // the home line
  EXPECT_TRUE(shows("North America (home)"));
  EXPECT_FALSE(shows("Europe (home)"));
  EXPECT_TRUE(shows("50 QRP to "));
  lobby_.profile_region = 0;
  frame();
  // Europe at 1650 QRP is 50 short of Ninja I.
  EXPECT_TRUE(shows("50 QRP to Ninja I"));
  EXPECT_TRUE(shows("Peak 1700 QRP   4 rated rounds   EU"));
  // On failure the profile prints `mine_text` as given.
  lobby_.mine_state = LOBBY_FAILED;
  lobby_.mine_text = {AccountWords{"Can't reach the Quellmar servers. Check your connection and try again."}};
  frame();
  EXPECT_TRUE(shows("Can't reach the Quellmar servers. Check your connection and try again."));
}

TEST_F(LobbyTabs, MatchCardsFoldAndShowEachRound) {
  lobby_.tab = LOBBY_MATCHES;
  lobby_.matches_state = LOBBY_LOADED;
  // Rounds 1 and 2 have no `you`, round 3 was not played, rounds 4 to 6 carry QRP changes, and
  // round 7 was left. The card's texts "joined in round 3" and "left in round 7" come from these
  // rounds.
  const std::string rounds = round_json(1, "null") + "," + round_json(2, "null") + "," +
                             round_json(3, you_json(false)) + "," +
                             round_json(4, you_json(true, false, true), qrp_json(1600, 1588)) + "," +
                             round_json(5, you_json(true), qrp_json(1588, 1596)) + "," +
                             round_json(6, you_json(true), qrp_json(1596, 1596)) + "," +
                             round_json(7, you_json(true, true));
  // `next_before` is null, so there are no older pages and "More" must stay hidden.
  const ApiMatchHistory page = decode_match_history(R"({"matches":[)" + match_json(11, rounds, true, true) + "," +
                                                    match_json(12, round_json(1, you_json(true)), false, false) +
                                                    R"(],"next_before":null})");
  ASSERT_TRUE(page.ok);
  lobby_.matches = page.matches;
  frame();
  EXPECT_TRUE(shows("Bot Yard"));
  EXPECT_TRUE(shows("2 - 1"));
  EXPECT_TRUE(shows("   joined in round 3"));
  EXPECT_TRUE(shows("   left in round 7"));
  EXPECT_TRUE(shows("K 5   D 2   A 1"));
  EXPECT_TRUE(shows("Score 900   #1 of 10"));
  EXPECT_FALSE(shows("More"));
  // The ROUND column head appears only once a card is open.
  EXPECT_FALSE(shows("ROUND"));

  // The first card's top sits at the panel's inner top.
  const float card = 104.0f + 24.0f + 20.0f;
  click(W * 0.5f, card);
  ASSERT_TRUE(lobby_match_open(lobby_, 11));
  frame();
  EXPECT_TRUE(shows("ROUND"));
  // The last column is narrower than the words: they end in the ellipsis.
  EXPECT_TRUE(shows("waited (joined"));
  EXPECT_TRUE(shows("-12"));
  EXPECT_TRUE(shows("+8"));
  EXPECT_TRUE(shows("survived"));
  EXPECT_TRUE(shows("left"));
  EXPECT_TRUE(shows("1:35"));
  // This only proves the loss colour is drawn somewhere in the frame.
  EXPECT_GT(vertices(packed(LOBBY_LOSS)), 0);
  // A second card opens beside the first; a first-page reload folds all.
  lobby_toggle_match(lobby_, 12);
  frame();
  EXPECT_EQ(lobby_.open_matches.size(), 2u);
  click(W * 0.5f, card);
  EXPECT_FALSE(lobby_match_open(lobby_, 11));
  EXPECT_TRUE(lobby_match_open(lobby_, 12));

  // A nonzero cursor offers "More"; while older pages are loading it is hidden again, so it can't
  // be asked for twice.
  lobby_.next_before = 99;
  frame();
  EXPECT_TRUE(shows("More"));
  lobby_.older_loading = true;
  frame();
  EXPECT_FALSE(shows("More"));
}


// The Servers tab as pixels on the machine's Vulkan driver: the renderer's
// Dear ImGui pass into a texture that is read back.
class LobbyPixels : public test::GpuTest {
 protected:
  void SetUp() override {
    GpuTest::SetUp();
    // If the GPU base setup failed fatally, no ImGui context or style is set up.
    if (HasFatalFailure()) return;
    ImGui::CreateContext();
    ui_apply_style(resource_dir() + "ui/fonts/NotoSansMono-Regular.ttf");
  }
  // The renderer is shut down before the ImGui context is destroyed, and the window only if it was
  // ever made.
  void TearDown() override {
    renderer_shutdown(renderer_);
    ImGui::DestroyContext();
    if (window_) SDL_DestroyWindow(window_);
    GpuTest::TearDown();
  }
  Renderer renderer_;
  SDL_Window* window_ = nullptr;
};

TEST_F(LobbyPixels, ServersTabDotsAndTheSelectedRowsTint) {
  if (!swapchain_ready()) GTEST_SKIP() << "no swapchain on this machine's Vulkan driver";
  const int w = static_cast<int>(W);
  const int h = static_cast<int>(H);
  // The renderer may call this more than once; the window is made on the first call and the same
  // one is returned afterwards.
  const RendererWindowFn window_fn = [&](uint64_t) {
    if (!window_) window_ = SDL_CreateWindow("lobby", w, h, 0);
    return window_;
  };
  ASSERT_TRUE(renderer_init(renderer_, RenderBackend::VULKAN, false, window_fn)) << all_lines();
  ASSERT_TRUE(renderer_imgui_init(renderer_)) << all_lines();
  RankedLobby lobby;
  DemosMenu demos;
  AccountState account;
  account.nickname = "Ada";
  lobby.directory_state = LOBBY_LOADED;
  lobby.browser.rows = {row(1, BROWSER_ANSWERED, 1, 45), row(2, BROWSER_OTHER_VERSION, 0, 80),
                        row(3, BROWSER_SILENT, 0, -1)};
  // Row 1 is selected, so its row should carry the accent tint that row 2 lacks.
  lobby.selected_server = 1;
  SDL_GPUDevice* device = renderer_.gpu.device;
  const SDL_GPUTextureFormat format = renderer_.gpu.swapchain_format;
  std::vector<uint8_t> rgba;
  for (int i = 0; i < 2; ++i) {  // the second frame has the table's columns settled
    renderer_imgui_new_frame(renderer_);
    ImGui::GetIO().DisplaySize = ImVec2(W, H);
    ImGui::NewFrame();
    LobbyResult asked;
    MenuResult menu;
    draw_ranked_lobby(EN, account, lobby, demos, MainMenuArt{}, &asked, &menu);
    ImGui::Render();
    // A new target on each pass, released after reading, so `rgba` holds only the second frame's
    // pixels.
    SDL_GPUTexture* target = test::test_texture(device, format, w, h);
    ASSERT_NE(target, nullptr) << SDL_GetError();
    const float clear[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    renderer_.frame_cmd = SDL_AcquireGPUCommandBuffer(device);
    renderer_.frame_target = target;
    // The command buffer and target are handed to the renderer before drawing;
    // `renderer_end_frame` has to run before the texture is read back.
    renderer_draw_ui(renderer_, ImGui::GetDrawData(), clear);
    renderer_end_frame(renderer_);
    rgba = test::texture_read(device, target, format, w, h);
    SDL_ReleaseGPUTexture(device, target);
  }
  // Four bytes per pixel, one per RGBA channel.
  ASSERT_EQ(rgba.size(), size_t(w * h * 4));
  auto px = [&](int x, int y, int c) { return test::channel_at(rgba, w, x, y, c); };
  // The dots stand in the first column: panel x + padding 28 + cell padding 10 + 9.
  const LobbyColumn col = lobby_column(W);
  // With `col.margin` m, the dots are sampled at x = m + 47.
  const int dot_x = static_cast<int>(col.margin + 28.0f + 10.0f + 9.0f);
  int reachable_y = -1, amber_y = -1, grey_y = -1;
  // Scans the column between the head and the foot and keeps the first y that passes each colour's
  // loose test. The dots must then appear in row order.
  for (int y = 104; y < h - 92; ++y) {
    const int r = px(dot_x, y, 0), g = px(dot_x, y, 1), b = px(dot_x, y, 2);
    if (reachable_y < 0 && g > 190 && r < 130 && b < 150) reachable_y = y;
    if (amber_y < 0 && r > 220 && g > 170 && b < 110) amber_y = y;
    // Grey here means red and green within 10 of each other, red between 86 and 119, and blue no
    // lower than green but below 130.
    if (grey_y < 0 && r > 85 && r < 120 && std::abs(r - g) < 10 && b >= g && b < 130) grey_y = y;
  }
  EXPECT_GT(reachable_y, 0) << "the reachable server's green dot";
  EXPECT_GT(amber_y, reachable_y) << "the other version's amber dot, a row lower";
  EXPECT_GT(grey_y, amber_y) << "the silent server's grey dot, lowest";
  // The selected row is tinted with the accent; the next row is not. Read
  // right of the region's two letters, inside each row.
  const int side_x = static_cast<int>(col.margin + col.width - 28.0f - 14.0f);
  // Sampled 4 px below where each dot was first found, so still inside that dot's row. Over the
  // black clear colour, the accent tint lifts red well above blue.
  const int sel_r = px(side_x, reachable_y + 4, 0), sel_b = px(side_x, reachable_y + 4, 2);
  const int other_r = px(side_x, amber_y + 4, 0), other_b = px(side_x, amber_y + 4, 2);
  EXPECT_GT(sel_r - sel_b, 25) << "the selected row's tint: " << sel_r << " " << sel_b;
  EXPECT_LT(other_r - other_b, 10) << "an unselected row: " << other_r << " " << other_b;
  // Any renderer log line starting with "QM-REN-" fails the test, and all lines are printed.
  EXPECT_EQ(lines_starting("QM-REN-"), 0) << all_lines();
}

}  // namespace
}  // namespace qm::lobby_tabs_test
