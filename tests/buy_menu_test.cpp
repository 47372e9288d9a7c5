// test labels: threads
// The buy menu over a running session: each row's reason by side, count,
// limit, money, death and buy time, the missing price and limit cvars, the
// title's seconds, the panel as Dear ImGui draws it and once as pixels.
#include "session/buy_menu.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cfloat>
#include <string>

#include "session/game_session.h"
#include "tests/screen_box.h"
#include "tests/session_fixture.h"

namespace qm::buy_menu_test {
namespace {

class BuyMenu : public test::SessionFixture {
 protected:
  void SetUp() override {
    SessionFixture::SetUp();
    if (!ready()) GTEST_SKIP() << skip_reason();
    ASSERT_TRUE(start(test_map("sound_yard.map")));
    for (const char* line : {"mp_buytime 10", "mp_price_medicine 20", "mp_price_firework 30", "mp_price_stick 0",
                             "mp_price_smoke 40", "mp_limit_medicine 2", "mp_limit_firework 1", "mp_limit_stick 1",
                             "mp_limit_smoke 1"}) {
      command_execute(commands_, line);
    }
    LocalServer& sv = session_->server;
    sv.tick = 5000;
    sv.player_inventory = Inventory{};
  }
  // Buy time left after the spawn: ticks since the spawn of 10 s.
  void spawned_ago(uint32_t ticks) { session_->server.player_spawn_tick = session_->server.tick - ticks; }
};

TEST_F(BuyMenu, EachRowsReasonInItsOrder) {
  using R = BuyReason;
  constexpr R NONE = BUY_REASON_NONE, TROLLS = BUY_REASON_TROLLS_ONLY, HUNTERS = BUY_REASON_HUNTERS_ONLY,
              ALL = BUY_REASON_CARRYING_ALL, MONEY = BUY_REASON_NO_MONEY, DEAD = BUY_REASON_DEAD,
              OVER = BUY_REASON_TIME_OVER;
  struct Case {
    const char* what;
    Team team;
    bool dead;
    int32_t money;
    uint32_t ago;                       // ticks since the spawn; 1000 and more: no buy time
    std::array<uint8_t, 5> counts;      // by ItemType
    std::array<R, 4> reasons;           // medicine, firework, stick, smoke
  };
  const Case cases[] = {
      {"hunter", TEAM_HUNTERS, false, 100, 0, {1, 0, 0, 0, 0}, {NONE, NONE, NONE, TROLLS}},
      {"troll", TEAM_TROLLS, false, 100, 0, {1, 0, 0, 0, 0}, {NONE, HUNTERS, HUNTERS, NONE}},
      {"no side", TEAM_NONE, false, 100, 0, {1, 0, 0, 0, 0}, {TROLLS, HUNTERS, HUNTERS, TROLLS}},
      {"full and poor", TEAM_HUNTERS, false, 25, 0, {1, 1, 0, 2, 0}, {ALL, MONEY, ALL, TROLLS}},
      {"dead with time", TEAM_TROLLS, true, 100, 0, {1, 0, 0, 0, 0}, {DEAD, HUNTERS, HUNTERS, DEAD}},
      {"dead and poor", TEAM_TROLLS, true, 10, 0, {1, 0, 0, 0, 0}, {MONEY, HUNTERS, HUNTERS, MONEY}},
      {"time over", TEAM_HUNTERS, false, 100, 1000, {1, 1, 0, 0, 0}, {OVER, OVER, ALL, TROLLS}},
  };
  LocalServer& sv = session_->server;
  for (const Case& c : cases) {
    sv.player_team = c.team;
    sv.player_vitals.dead = c.dead ? 1 : 0;
    sv.player_inventory.money = c.money;
    sv.player_inventory.count = c.counts;
    spawned_ago(c.ago);
    const BuyMenuState st = buy_menu_state(*session_);
    for (size_t i = 0; i < 4; ++i) {
      EXPECT_EQ(st.rows[i].item, BUY_MENU_ITEMS[i]);
      EXPECT_EQ(st.rows[i].reason, c.reasons[i]) << c.what << " row " << i + 1;
    }
    EXPECT_EQ(st.money, c.money);
  }
  const BuyMenuState st = buy_menu_state(*session_);
  EXPECT_EQ(st.rows[0].price, 20);
  EXPECT_EQ(st.rows[0].limit, 2);
  EXPECT_EQ(st.rows[3].price, 40);
}

TEST_F(BuyMenu, MissingCvarsAndTheTitlesSeconds) {
  LocalServer& sv = session_->server;
  sv.player_team = TEAM_HUNTERS;
  sv.player_inventory.money = 0;
  sv.player_inventory.count = {1, 0, 0, 0, 0};
  session_->item_prices[ITEM_FIREWORK - 1] = nullptr;
  session_->item_limits[ITEM_MEDICINE - 1] = nullptr;
  sv.player_inventory.count[ITEM_MEDICINE] = 1;
  spawned_ago(980);  // 0.2 s of buy time left
  const BuyMenuState st = buy_menu_state(*session_);
  EXPECT_EQ(st.rows[1].price, 0);
  EXPECT_EQ(st.rows[1].reason, BUY_REASON_NONE);  // a price of 0 is never too dear
  EXPECT_EQ(st.rows[0].limit, 1);
  EXPECT_EQ(st.rows[0].reason, BUY_REASON_CARRYING_ALL);
  EXPECT_NEAR(st.buy_left, 0.2f, 1e-4f);
  EXPECT_EQ(st.title_seconds, 1);
  spawned_ago(1200);
  EXPECT_EQ(buy_menu_state(*session_).buy_left, 0.0f);
  EXPECT_EQ(buy_menu_state(*session_).title_seconds, 0);
}

// The panel's background in the foreground draw list: the box of its vertices.
struct Box {
  float x0 = FLT_MAX, y0 = FLT_MAX, x1 = -FLT_MAX, y1 = -FLT_MAX;
};
Box background_box() {
  Box b;
  const ImDrawList* list = ImGui::GetForegroundDrawList();
  for (const ImDrawVert& v : list->VtxBuffer) {
    if (v.col != IM_COL32(0, 0, 0, 165)) continue;
    b.x0 = std::min(b.x0, v.pos.x);
    b.y0 = std::min(b.y0, v.pos.y);
    b.x1 = std::max(b.x1, v.pos.x);
    b.y1 = std::max(b.y1, v.pos.y);
  }
  return b;
}

TEST_F(BuyMenu, ThePanelWithAndWithoutTheAutoBuyLine) {
  session_->server.player_team = TEAM_HUNTERS;
  spawned_ago(0);
  Box with_key;
  Box without;
  std::vector<uint8_t> rgba = frame(640, 480, [&] {
    session_draw_buy_menu(*session_, cvars_, "F3");
    with_key = background_box();
  });
  ASSERT_FALSE(rgba.empty());
  layout_frame(ImVec2(640.0f, 480.0f), [&] {
    session_draw_buy_menu(*session_, cvars_, "");
    without = background_box();
  });
  // Origin (36, 0.3 x 480); the box from (-16, -14) to (W, H), give or take
  // the half pixel of its smoothed edge.
  EXPECT_NEAR(with_key.x0, 20.0f, 0.6f);
  EXPECT_NEAR(with_key.y0, 144.0f - 14.0f, 0.6f);
  // The help line is wider than 640 less the panel's margins: it wraps into
  // a second line 22 lower, and the panel ends as far in from the right edge
  // as from the left.
  EXPECT_NEAR(with_key.y1, 144.0f + 290.0f + 22.0f, 0.6f);
  EXPECT_NEAR(without.y1, 144.0f + 260.0f + 22.0f, 0.6f);
  EXPECT_FLOAT_EQ(with_key.x1, without.x1);
  EXPECT_NEAR(with_key.x1, 640.0f - 20.0f, 0.6f);

  // As pixels: the panel darkens the world behind it, and its title is gold.
  const std::vector<uint8_t> bare = frame(640, 480);
  ASSERT_EQ(bare.size(), rgba.size());
  auto at = [](const std::vector<uint8_t>& p, int x, int y) { return &p[(static_cast<size_t>(y) * 640 + x) * 4]; };
  const uint8_t* dark = at(rgba, 30, 400);
  const uint8_t* sky = at(bare, 30, 400);
  EXPECT_LT(dark[0] + dark[1] + dark[2], (sky[0] + sky[1] + sky[2]) / 2);
  int gold = 0;
  for (int y = 144; y < 170; ++y) {
    for (int x = 36; x < 300; ++x) {
      const uint8_t* p = at(rgba, x, y);
      gold += p[0] > 200 && p[1] > 170 && p[2] < 160;
    }
  }
  EXPECT_GT(gold, 20);
}

// The help line names the keys that buy ("1-4") and close ("0"), each before
// its word: wherever the panel wraps it, in every language and in the windows
// the game is played in, each key's last glyph is followed on its row by its
// word's first letter.
TEST_F(BuyMenu, TheHelpLineKeepsEachKeyOnTheRowOfItsWord) {
  const char* const languages[] = {"en", "tr", "ru", "de", "fr", "it", "es-ES", "pt-PT", "es-MX", "pl", "ro", "pt-BR"};
  const ImU32 help_grey = IM_COL32(200, 200, 200, 200);
  session_->server.player_team = TEAM_HUNTERS;
  spawned_ago(0);
  session_->cl_language = cvars_.cl_language;
  for (const char* language : languages) {
    command_execute(commands_, std::string("cl_language ") + language);
    for (const ImVec2 screen :
         {ImVec2(640.0f, 360.0f), ImVec2(800.0f, 450.0f), ImVec2(1024.0f, 768.0f), ImVec2(1280.0f, 720.0f)}) {
      SCOPED_TRACE(std::string(language) + " at " + std::to_string(static_cast<int>(screen.x)) + "x" +
                   std::to_string(static_cast<int>(screen.y)));
      std::vector<test::DrawnGlyph> help;
      for (int attempt = 0; attempt < 3; ++attempt) {
        int unknown = 0;
        layout_frame(screen, [&] {
          session_draw_buy_menu(*session_, cvars_, "F3");
          help = test::drawn_glyphs(*ImGui::GetForegroundDrawList(), &unknown);
        });
        if (unknown == 0) break;
      }
      std::erase_if(help, [&](const test::DrawnGlyph& g) { return g.colour != help_grey; });
      int keys = 0;
      for (size_t i = 0; i + 1 < help.size(); ++i) {
        if (help[i].code != U'0' && help[i].code != U'4') continue;
        ++keys;
        EXPECT_TRUE(test::on_row_of(help[i].box, help[i + 1].box))
            << "the key's glyph at " << test::show(help[i].box) << ", its word's first at "
            << test::show(help[i + 1].box);
      }
      EXPECT_EQ(keys, 2);
    }
  }
}

}  // namespace
}  // namespace qm::buy_menu_test
