// test labels: threads
// The scoreboard: the row order that holds while the board stays open, the
// rows each table gathers, and the window over real Dear ImGui frames.
#include "session/scoreboard.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cfloat>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "imgui_internal.h"
#include "session/game_session.h"
#include "sim/rounds.h"
#include "tests/screen_box.h"
#include "tests/session_fixture.h"

namespace qm::scoreboard_test {
namespace {

std::vector<uint32_t> ids_of(const ScoreboardOrder& o) { return {o.ids.begin(), o.ids.begin() + o.count}; }

std::vector<uint32_t> order_ids(ScoreboardOrder& order, const std::vector<ScoreboardEntry>& entries, bool reset) {
  std::array<uint8_t, SCOREBOARD_ROWS> out{};
  scoreboard_order(order, entries, reset, out);
  std::vector<uint32_t> ids;
  for (int k = 0; k < order.count; ++k) ids.push_back(entries[out[static_cast<size_t>(k)]].id);
  EXPECT_EQ(ids, ids_of(order));
  return ids;
}

TEST(ScoreboardOrder, SortedOnOpeningThenKeptWhileOpen) {
  ScoreboardOrder order;
  // Score, then kills, then the id as unsigned.
  std::vector<ScoreboardEntry> e = {{0xFFFFFFF0u, 5, 1}, {7, 5, 1}, {3, 9, 0}, {4, 5, 2}, {9, -1, 0}};
  EXPECT_EQ(order_ids(order, e, true), (std::vector<uint32_t>{3, 4, 7, 0xFFFFFFF0u, 9}));
  // 9 overtakes everyone, 7 left, 12 and 11 came: the shown rows keep their
  // places and the newcomers are sorted below them.
  e = {{9, 50, 0}, {0xFFFFFFF0u, 5, 1}, {3, 9, 0}, {4, 5, 2}, {12, 3, 0}, {11, 3, 0}};
  EXPECT_EQ(order_ids(order, e, false), (std::vector<uint32_t>{3, 4, 0xFFFFFFF0u, 9, 11, 12}));
  // Reopened: all sorted again.
  EXPECT_EQ(order_ids(order, e, true), (std::vector<uint32_t>{9, 3, 4, 0xFFFFFFF0u, 11, 12}));
  // An empty order sorts whatever the flag.
  ScoreboardOrder fresh;
  EXPECT_EQ(order_ids(fresh, e, false), (std::vector<uint32_t>{9, 3, 4, 0xFFFFFFF0u, 11, 12}));

  std::vector<ScoreboardEntry> many;
  for (uint32_t i = 0; i < 70; ++i) many.push_back({i, static_cast<int32_t>(i), 0});
  std::array<uint8_t, SCOREBOARD_ROWS> out{};
  scoreboard_order(order, many, true, out);
  EXPECT_EQ(order.count, 65);
  EXPECT_EQ(order.ids[0], 64u);  // only the first 65 entries count
}

TEST(ScoreboardSurvival, MinutesAndSeconds) {
  EXPECT_EQ(scoreboard_survival(12345), "2:03");
  EXPECT_EQ(scoreboard_survival(0), "0:00");
  EXPECT_EQ(scoreboard_survival(5999), "0:59");
}

class Scoreboard : public test::SessionFixture {
 protected:
  void SetUp() override {
    SessionFixture::SetUp();
    if (!ready()) GTEST_SKIP() << skip_reason();
    // The board reads the server's players, never the models the world
    // renderer draws: the session loads none, whose loading and upload were
    // most of a case's time under the sanitizers.
    props_.props_dir.clear();
    props_.characters_dir.clear();
    ASSERT_TRUE(start(test_map("sound_yard.map")));
    command_execute(commands_, "bot_add_runner 2");
    command_execute(commands_, "bot_add_seeker 1");
    session_->server.player_team = TEAM_TROLLS;
  }
  // Dear ImGui lays a window that sizes itself out in its first frame and
  // shows it from the second: the board's first frame at this size, as the
  // frame before the one a test reads. The cases that read the board's
  // lists and window draw nothing on the GPU (layout_frame).
  void open_board(uint32_t width, uint32_t height) {
    layout_frame(ImVec2(static_cast<float>(width), static_cast<float>(height)),
                 [&] { session_draw_scoreboard(*session_, 1.0f); });
  }
  void draw(float scale = 1.0f) {
    layout_frame(ImVec2(640.0f, 480.0f), [&] {
      session_draw_scoreboard(*session_, scale);
      window_ = ImGui::FindWindowByName("##scoreboard");
      if (window_) {
        size_ = window_->Size;
        pos_ = window_->Pos;
      }
    });
  }
  ImGuiWindow* window_ = nullptr;
  ImVec2 size_;
  ImVec2 pos_;
};

TEST_F(Scoreboard, RowsGatherTheLocalPlayerFirstThenTheBots) {
  LocalServer& sv = session_->server;
  sv.bots[1].vitals.dead = 1;
  sv.bots[0].stats.kills = 3;
  sv.bots[0].rank = 4;
  std::array<ScoreboardRow, SCOREBOARD_ROWS> rows;
  const ScoreVars vars;
  ASSERT_EQ(scoreboard_rows(*session_, TEAM_TROLLS, vars, rows), 3);
  EXPECT_TRUE(rows[0].own);
  EXPECT_EQ(rows[0].id, 0u);
  EXPECT_EQ(rows[0].name, sv.player_name);
  EXPECT_EQ(rows[1].id, sv.bots[0].id);
  EXPECT_EQ(rows[1].score, 3 * vars.kill);
  EXPECT_EQ(rows[1].rank, 4);
  EXPECT_TRUE(rows[2].dead);
  EXPECT_EQ(scoreboard_rows(*session_, TEAM_HUNTERS, vars, rows), 1);
  EXPECT_FALSE(rows[0].own);
}

TEST_F(Scoreboard, TheWindowAndItsOrdersAcrossFrames) {
  LocalServer& sv = session_->server;
  draw();
  draw();  // a window that sizes itself has its size from its second frame
  ASSERT_NE(window_, nullptr);
  EXPECT_FLOAT_EQ(size_.x, 608.0f);  // the viewport less 32
  EXPECT_NEAR(pos_.x + size_.x * 0.5f, 320.0f, 0.5f);
  EXPECT_NEAR(pos_.y + size_.y * 0.5f, 240.0f, 0.5f);
  EXPECT_LE(size_.y, 480.0f - 24.0f);
  const ImGuiWindowFlags wanted = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoMouseInputs |
                                  ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_AlwaysAutoResize;
  EXPECT_EQ(window_->Flags & wanted, wanted);
  draw(0.5f);
  EXPECT_FLOAT_EQ(size_.x, 590.0f);  // 1180 x scale

  // Free play: column 0 is the Trolls' (group 0) with the local player.
  const uint32_t a = sv.bots[0].id;
  const uint32_t b = sv.bots[1].id;
  sv.bots[1].stats.kills = 5;
  draw();  // the board stayed open: no re-sort
  const std::vector<uint32_t> kept = ids_of(session_->scoreboard_orders[0]);
  ASSERT_EQ(kept.size(), 3u);
  EXPECT_EQ(ids_of(session_->scoreboard_orders[1]), (std::vector<uint32_t>{sv.bots[2].id}));
  layout_frame(ImVec2(640.0f, 480.0f), [] {});  // a frame without the board
  draw();
  EXPECT_EQ(ids_of(session_->scoreboard_orders[0]), (std::vector<uint32_t>{b, 0, a}));
  sv.player_stats.kills = 9;
  draw();
  EXPECT_EQ(ids_of(session_->scoreboard_orders[0]), (std::vector<uint32_t>{b, 0, a}));

  // In a match the columns keep their groups: with group 1 hiding, the
  // Trolls are in the second table.
  sv.rounds.phase = ROUND_PHASE_CHASE;
  sv.rounds.trolls_group = 1;
  layout_frame(ImVec2(640.0f, 480.0f), [] {});
  draw();
  EXPECT_EQ(session_->scoreboard_orders[1].count, 3);
  EXPECT_EQ(session_->scoreboard_orders[0].count, 1);
}

TEST_F(Scoreboard, OnlineTheConnectionsOtherPlayersAndTheOwnRank) {
  auto net = std::make_unique<NetPlay>();
  Snapshot& latest = net->client.latest;
  net->client.has_snapshot = true;
  latest.player_id = 40;
  auto row = [&](uint16_t id, const char* name, uint8_t team, bool alive, uint8_t rank) {
    NetScoreRow& r = latest.scores[latest.score_count++];
    r.id = id;
    std::snprintf(r.name, sizeof r.name, "%s", name);
    r.team = team;
    r.alive = alive;
    r.rank = rank;
    r.division = 2;
    r.stats.kills = 1;
  };
  row(40, "me", TEAM_TROLLS, true, 6);
  row(41, "other", TEAM_TROLLS, false, 3);
  row(42, "", TEAM_TROLLS, true, 3);       // a record not in use
  row(43, "hunter", TEAM_HUNTERS, true, 1);
  session_attach_net(*session_, std::move(net));
  session_->server.player_team = TEAM_TROLLS;
  std::array<ScoreboardRow, SCOREBOARD_ROWS> rows;
  const ScoreVars vars;
  ASSERT_EQ(scoreboard_rows(*session_, TEAM_TROLLS, vars, rows), 2);
  EXPECT_TRUE(rows[0].own);
  EXPECT_EQ(rows[0].id, 40u);
  EXPECT_EQ(rows[0].rank, 6);
  EXPECT_EQ(rows[0].division, 2);
  EXPECT_EQ(rows[1].name, "other");
  EXPECT_TRUE(rows[1].dead);
  EXPECT_EQ(rows[1].score, vars.kill);
  EXPECT_EQ(scoreboard_rows(*session_, TEAM_HUNTERS, vars, rows), 1);
}

TEST_F(Scoreboard, HeaderTitlesAndLegendByTheRoundsState) {
  LocalServer& sv = session_->server;
  const Localizer loc;
  std::array<ScoreboardLine, 4> lines;
  ASSERT_EQ(scoreboard_header(*session_, loc, lines), 1);
  EXPECT_EQ(lines[0].text, "Free play: a match starts when both sides have players");
  EXPECT_EQ(scoreboard_title(*session_, loc, 0), "Trolls");
  EXPECT_EQ(scoreboard_title(*session_, loc, 1), "Hunters");

  command_execute(commands_, "mp_maxrounds 9");
  command_execute(commands_, "mp_winlimit 5");
  sv.rounds.phase = ROUND_PHASE_CHASE;
  sv.rounds.round = 3;
  sv.rounds.wins = {2, 0};
  sv.rounds.trolls_group = 1;
  const std::string a = rounds_team_name(sv.rounds, 0);
  const std::string b = rounds_team_name(sv.rounds, 1);
  ASSERT_EQ(scoreboard_header(*session_, loc, lines), 2);
  EXPECT_EQ(lines[0].text, a + "   2 - 0   " + b);
  EXPECT_FLOAT_EQ(lines[0].size, 1.6f);
  EXPECT_EQ(lines[1].text, "Round 3 of 9   \u00b7   best of 9, first to 5 wins");
  EXPECT_TRUE(lines[1].gold);
  EXPECT_EQ(scoreboard_title(*session_, loc, 0), a + "   \u00b7   Hunters   \u00b7   2 wins");
  EXPECT_EQ(scoreboard_title(*session_, loc, 1), b + "   \u00b7   Trolls   \u00b7   0 wins");
  EXPECT_EQ(scoreboard_title(*session_, Localizer("de"), 0), a + "   \u00b7   Jäger   \u00b7   2 Siege");

  sv.rounds.phase = ROUND_PHASE_MATCH_OVER;
  ASSERT_EQ(scoreboard_header(*session_, loc, lines), 4);
  EXPECT_EQ(lines[0].text, "MATCH OVER");
  EXPECT_EQ(lines[1].text, a + " wins the match");
  EXPECT_EQ(lines[3].text.rfind("Next match in ", 0), 0u);
  sv.rounds.wins = {1, 1};
  scoreboard_header(*session_, loc, lines);
  EXPECT_EQ(lines[1].text, "The match is a draw");

  command_execute(commands_, "mp_score_kill 7");
  EXPECT_EQ(scoreboard_legend(loc, score_vars_from_cvars(commands_.cvars)).rfind("K kills (7)", 0), 0u);
}

TEST_F(Scoreboard, DeadRowsAreGreyAndTheOwnRowIsLit) {
  session_->server.bots[1].vitals.dead = 1;
  auto colours = [&] {
    std::vector<ImU32> seen;
    layout_frame(ImVec2(640.0f, 480.0f), [&] {
      session_draw_scoreboard(*session_, 1.0f);
      for (const ImDrawVert& v : ImGui::FindWindowByName("##scoreboard")->DrawList->VtxBuffer) seen.push_back(v.col);
    });
    return seen;
  };
  const auto has = [](const std::vector<ImU32>& seen, ImU32 c) {
    return std::find(seen.begin(), seen.end(), c) != seen.end();
  };
  open_board(640, 480);
  std::vector<ImU32> seen = colours();
  const ImU32 grey = ImGui::ColorConvertFloat4ToU32(ImVec4(0.55f, 0.55f, 0.58f, 1.0f));
  EXPECT_TRUE(has(seen, grey));
  EXPECT_TRUE(has(seen, IM_COL32(255, 255, 255, 46)));
  session_->server.bots[1].vitals.dead = 0;
  session_->server.player_team = TEAM_HUNTERS;
  command_execute(commands_, "bot_kick all");
  seen = colours();
  EXPECT_FALSE(has(seen, grey));
}

// A dead player's mark stays whole beside a name of the default 20
// characters: the name gives way, cut to what its column leaves, and the
// mark is followed at once by the K column. Glyphs are told apart by where
// they sit in the font atlas.
TEST_F(Scoreboard, ADeadMarkStaysWholeBesideALongName) {
  struct Case {
    uint32_t width, height;
    const char* language;
  };
  const Case cases[] = {{1600, 900, "en"}, {640, 480, "en"}, {1280, 720, "pl"}};
  ServerBot& bot = session_->server.bots[0];
  bot.name = "New Morvandel Player";
  bot.vitals.dead = 1;
  bot.stats.kills = 7;
  for (const Case& c : cases) {
    command_execute(commands_, std::string("cl_language ") + c.language);
    struct Glyph {
      ImRect rect;
      ImVec2 uv;
      bool inside;
    };
    std::vector<Glyph> grey;
    std::vector<ImVec2> wanted;
    open_board(c.width, c.height);
    layout_frame(ImVec2(static_cast<float>(c.width), static_cast<float>(c.height)), [&] {
      session_draw_scoreboard(*session_, 1.0f);
      const ImDrawList* list = ImGui::FindWindowByName("##scoreboard")->DrawList;
      const ImU32 dead = ImGui::ColorConvertFloat4ToU32(ImVec4(0.55f, 0.55f, 0.58f, 1.0f));
      const ImVec2 white = ImGui::GetIO().Fonts->TexUvWhitePixel;
      for (const ImDrawCmd& cmd : list->CmdBuffer) {
        for (unsigned int i = cmd.IdxOffset; i + 2 < cmd.IdxOffset + cmd.ElemCount; i += 3) {
          Glyph g{ImRect(FLT_MAX, FLT_MAX, -FLT_MAX, -FLT_MAX), ImVec2(FLT_MAX, FLT_MAX), true};
          bool glyph = true;
          for (unsigned int k = 0; k < 3; ++k) {
            const ImDrawVert& v = list->VtxBuffer[cmd.VtxOffset + list->IdxBuffer[i + k]];
            glyph = glyph && v.col == dead && (v.uv.x != white.x || v.uv.y != white.y);
            g.rect.Add(v.pos);
            g.uv = ImMin(g.uv, v.uv);
          }
          // A glyph is two triangles over the same box.
          const bool again = !grey.empty() && grey.back().rect.Min.x == g.rect.Min.x &&
                             grey.back().rect.Max.y == g.rect.Max.y;
          if (!glyph || again) continue;
          g.inside = g.rect.Min.x >= cmd.ClipRect.x && g.rect.Max.x <= cmd.ClipRect.z;
          grey.push_back(g);
        }
      }
      // The mark's letters and then the kills, as the row's font draws them.
      ImFontBaked* font = ImGui::GetFont()->GetFontBaked(std::clamp(c.height / 48.0f, 13.0f, 17.0f));
      std::string expected = Localizer(c.language)("  DEAD");
      expected += "7";
      for (const char* p = expected.c_str(); *p;) {
        unsigned int code = 0;
        p += ImTextCharFromUtf8(&code, p, nullptr);
        if (code == ' ') continue;
        const ImFontGlyph* g = font->FindGlyph(static_cast<ImWchar>(code));
        wanted.push_back(ImVec2(g->U0, g->V0));
      }
    });
    std::sort(grey.begin(), grey.end(), [](const Glyph& a, const Glyph& b) { return a.rect.Min.x < b.rect.Min.x; });
    for (const Glyph& g : grey) {
      EXPECT_TRUE(g.inside) << c.language << " at " << c.width << " x " << c.height << ": a glyph cut at its side";
    }
    size_t matched = 0;
    for (size_t i = 0; i + wanted.size() <= grey.size() && matched < wanted.size(); ++i) {
      for (matched = 0; matched < wanted.size(); ++matched) {
        const ImVec2 uv = grey[i + matched].uv;
        if (uv.x != wanted[matched].x || uv.y != wanted[matched].y) break;
      }
    }
    EXPECT_EQ(matched, wanted.size()) << c.language << " at " << c.width << " x " << c.height
                                      << ": the mark whole, then the K column";
  }
}

// The two tables' rows stand side by side whatever their titles do: with
// the longest team names, in every language, in the smallest windows the game
// is made for and a large one, row i of the left table is drawn on the line
// of row i of the right one (a title that wraps to more lines than the other
// must not push its table down alone). Each row's name starts with a mark
// that nothing else on the board draws.
TEST_F(Scoreboard, BothTablesRowsStaySideBySide) {
  const char* const languages[] = {"en", "tr", "ru", "de", "fr", "it", "es-ES", "pt-PT", "es-MX", "pl", "ro", "pt-BR"};
  command_execute(commands_, "bot_add_seeker 2");
  LocalServer& sv = session_->server;
  sv.player_name = "\xC2\xA7 me";
  for (ServerBot& bot : sv.bots) bot.name = "\xC2\xA7 bot";
  sv.rounds.phase = ROUND_PHASE_CHASE;
  // The longest name on either side, and beside a short one.
  const std::array<uint8_t, 2> pairs[] = {{3, 8}, {8, 3}, {3, 6}};
  int compared = 0;
  for (const char* language : languages) {
    command_execute(commands_, std::string("cl_language ") + language);
    for (const ImVec2 screen : {ImVec2(640.0f, 360.0f), ImVec2(800.0f, 450.0f), ImVec2(1280.0f, 720.0f)}) {
      for (const std::array<uint8_t, 2>& names : pairs) {
        sv.rounds.team_names = names;
        const std::string where = std::string(language) + " at " + std::to_string(static_cast<int>(screen.x)) + "x" +
                                  std::to_string(static_cast<int>(screen.y)) + ", " +
                                  rounds_team_name(sv.rounds, 0) + " / " + rounds_team_name(sv.rounds, 1);
        std::vector<float> rows[2];
        for (int attempt = 0; attempt < 3; ++attempt) {
          int unknown = 0;
          rows[0].clear();
          rows[1].clear();
          layout_frame(screen, [&] { session_draw_scoreboard(*session_, 1.0f); });
          layout_frame(screen, [&] {
            session_draw_scoreboard(*session_, 1.0f);
            const ImGuiWindow* board = ImGui::FindWindowByName(SCOREBOARD_WINDOW);
            const float middle = board->Pos.x + board->Size.x * 0.5f;
            for (const test::DrawnGlyph& g : test::drawn_glyphs(*board->DrawList, &unknown)) {
              if (g.code == U'\u00A7') rows[g.box.x0 < middle ? 0 : 1].push_back(g.box.y0);
            }
          });
          if (unknown == 0) break;
        }
        ASSERT_EQ(rows[0].size(), 3u) << where;
        ASSERT_EQ(rows[1].size(), 3u) << where;
        for (std::vector<float>& column : rows) std::sort(column.begin(), column.end());
        for (size_t i = 0; i < 3; ++i) {
          EXPECT_NEAR(rows[0][i], rows[1][i], 0.5f) << where << ": row " << i;
          ++compared;
        }
      }
    }
  }
  EXPECT_EQ(compared, 12 * 3 * 3 * 3);
}

// A side's count of wins stays on the row of the word that names it,
// wherever its title wraps: in every language, in the small windows and the
// usual one, beside every side's name.
TEST_F(Scoreboard, ATitlesCountOfWinsStaysWithItsWord) {
  const char* const languages[] = {"en", "tr", "ru", "de", "fr", "it", "es-ES", "pt-PT", "es-MX", "pl", "ro", "pt-BR"};
  command_execute(commands_, "mp_maxrounds 9");
  command_execute(commands_, "mp_winlimit 5");
  LocalServer& sv = session_->server;
  sv.rounds.phase = ROUND_PHASE_CHASE;
  sv.rounds.round = 3;
  sv.rounds.wins = {4, 4};  // a digit no other text of the board shows beside that word
  const auto letters = [](std::string_view text) {
    std::u32string out;
    for (const char* c = text.data(); c < text.data() + text.size();) {
      unsigned int code = 0;
      c += ImTextCharFromUtf8(&code, c, text.data() + text.size());
      if (code != ' ' && code != 0x00A0) out += static_cast<char32_t>(code);
    }
    return out;
  };
  for (const char* language : languages) {
    command_execute(commands_, std::string("cl_language ") + language);
    // The word beside the count in the title's format: before it ("wins:
    // 4") or after it ("4 wins").
    const std::string format = Localizer(language)("%s   \xC2\xB7   %s   \xC2\xB7   %d wins");
    const size_t at = format.find("%d");
    ASSERT_NE(at, std::string::npos) << format;
    const bool word_first = at + 2 == format.size();
    const size_t from = word_first ? format.find_last_of(' ', at - 2) + 1 : at + 3;
    const std::u32string word = letters(word_first ? format.substr(from, at - from) : format.substr(from));
    ASSERT_FALSE(word.empty()) << format;
    // The count and the word's letter beside it, drawn together by the titles
    // alone.
    const std::u32string joined = word_first ? std::u32string{word.back(), U'4'} : std::u32string{U'4', word.front()};
    for (const ImVec2 screen : {ImVec2(640.0f, 360.0f), ImVec2(800.0f, 450.0f), ImVec2(1280.0f, 720.0f)}) {
      for (uint8_t name = 0; name < TEAM_NAME_COUNT; name += 2) {
        sv.rounds.team_names = {name, static_cast<uint8_t>(name + 1)};
        const std::string where = std::string(language) + " at " + std::to_string(static_cast<int>(screen.x)) + "x" +
                                  std::to_string(static_cast<int>(screen.y)) + ", " +
                                  rounds_team_name(sv.rounds, 0) + " / " + rounds_team_name(sv.rounds, 1);
        std::vector<test::DrawnGlyph> glyphs;
        for (int attempt = 0; attempt < 3; ++attempt) {
          int unknown = 0;
          layout_frame(screen, [&] { session_draw_scoreboard(*session_, 1.0f); });
          layout_frame(screen, [&] {
            session_draw_scoreboard(*session_, 1.0f);
            glyphs = test::drawn_glyphs(*ImGui::FindWindowByName(SCOREBOARD_WINDOW)->DrawList, &unknown);
          });
          if (unknown == 0) break;
        }
        int found = 0;
        for (size_t i = 0; i + joined.size() <= glyphs.size(); ++i) {
          bool match = true;
          for (size_t k = 0; k < joined.size() && match; ++k) match = glyphs[i + k].code == joined[k];
          // The score line ("Goofy Gang   4 - 4   Speedy Rats") opens the
          // board in its white.
          if (!match || glyphs[i].colour == glyphs.front().colour) continue;
          ++found;
          // Where the count meets its word.
          EXPECT_TRUE(test::on_row_of(glyphs[i].box, glyphs[i + 1].box))
              << where << ": the count and its word parted, " << test::show(glyphs[i].box) << " then "
              << test::show(glyphs[i + 1].box);
        }
        EXPECT_EQ(found, 2) << where << ": both titles' counts beside their word";
      }
    }
  }
}

TEST_F(Scoreboard, AsPixels) {
  const std::vector<uint8_t> bare = frame(640, 480);
  open_board(640, 480);
  const std::vector<uint8_t> board = frame(640, 480, [&] { session_draw_scoreboard(*session_, 1.0f); });
  ASSERT_EQ(board.size(), bare.size());
  // The window's dark background over the middle of the view, with text on it.
  size_t darker = 0;
  size_t bright = 0;
  for (int y = 200; y < 280; ++y) {
    for (int x = 100; x < 540; ++x) {
      const size_t i = (static_cast<size_t>(y) * 640 + static_cast<size_t>(x)) * 4;
      darker += board[i] + board[i + 1] + board[i + 2] < (bare[i] + bare[i + 1] + bare[i + 2]) / 2;
      bright += board[i] > 200 && board[i + 1] > 200;
    }
  }
  EXPECT_GT(darker, 440u * 80u / 2);
  EXPECT_GT(bright, 20u);
}

}  // namespace
}  // namespace qm::scoreboard_test
