// The pause and character menus and the in-game overlay's pieces in real Dear
// ImGui frames with the game's style and font: what they lay out (read back
// from the frame's draw lists and its text log) and what clicks on them
// report.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "core/platform.h"
#include "imgui.h"
#include "imgui_internal.h"
#include "online/apply_update.h"
#include "online/update_view.h"
#include "ui/menus.h"
#include "session/hud_blocks.h"
#include "tests/screen_box.h"
#include "tests/ui_context.h"
#include "ui/overlay.h"
#include "ui/ranked_lobby.h"
#include "ui/ui_style.h"

namespace qm::menus_test {
namespace {

using test::ScreenBox;

class Menus : public ::testing::Test {
 protected:
  void SetUp() override {
    context_ = test::ui_context_create();
  }
  void TearDown() override { ImGui::DestroyContext(context_); }

  // One frame; keeps the text it wrote and what the draw callback returned.
  MenuResult frame(const std::function<MenuResult()>& draw) {
    ImGui::NewFrame();
    ImGui::LogToBuffer();
    const MenuResult r = draw();
    text_ = GImGui->LogBuffer.c_str();
    ImGui::LogFinish();
    ImGui::Render();
    return r;
  }
  // Move, press, release: the release frame's result.
  MenuResult click(ImVec2 at, const std::function<MenuResult()>& draw) {
    ImGuiIO& io = ImGui::GetIO();
    io.AddMousePosEvent(at.x, at.y);
    frame(draw);
    io.AddMouseButtonEvent(0, true);
    frame(draw);
    io.AddMouseButtonEvent(0, false);
    return frame(draw);
  }

  // The shapes of one colour in a window's draw list, in screen pixels: runs
  // of vertices in that colour or its transparent anti-aliasing fringe, each
  // boxed by its vertices of the exact colour.
  static std::vector<ScreenBox> boxes(const char* window, ImU32 colour) {
    std::vector<ScreenBox> out;
    const ImGuiWindow* w = ImGui::FindWindowByName(window);
    if (!w) return out;
    const ImU32 fringe = colour & ~IM_COL32_A_MASK;
    bool in_run = false;
    for (const ImDrawVert& v : w->DrawList->VtxBuffer) {
      if (v.col != colour && v.col != fringe) {
        in_run = false;
        continue;
      }
      if (!in_run) out.emplace_back();
      in_run = true;
      if (v.col == colour) out.back().add(v.pos);
    }
    std::erase_if(out, [](const ScreenBox& b) { return b.count == 0; });
    return out;
  }
  static int occurrences(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  }

  ImGuiContext* context_ = nullptr;
  std::string text_;
};

const ImU32 DARK_CARD = IM_COL32(40, 40, 46, 230);
const ImU32 CHOSEN_OUTLINE = IM_COL32(240, 90, 30, 255);
const ImU32 HOVER_OUTLINE = IM_COL32(255, 255, 255, 200);

MenuResult character(int side, const CharacterMenuLooks& looks) { return draw_character_menu(Localizer("en"), side, looks); }

TEST_F(Menus, CharacterCardsFollowTheWindowHeightAtFiveSixthsWidth) {
  struct Case {
    float height;
    float card_h;
  };
  for (const Case c : {Case{300.0f, 130.0f}, Case{720.0f, 259.2f}, Case{1000.0f, 320.0f}}) {
    SCOPED_TRACE(c.height);
    ImGui::GetIO().DisplaySize = ImVec2(1280.0f, c.height);
    frame([] { return character(1, CharacterMenuLooks{}); });
    const std::vector<ScreenBox> cards = boxes("##character_menu", DARK_CARD);
    ASSERT_EQ(cards.size(), 4u);
    for (const ScreenBox& b : cards) {
      // The fill's solid part stops half a pixel inside the card's edge.
      EXPECT_NEAR(b.h(), c.card_h - 1.0f, 0.6f);
      EXPECT_NEAR(b.w(), c.card_h * 5.0f / 6.0f - 1.0f, 0.6f);
    }
    // Two pairs 14 apart, the pairs 56 apart, centred.
    EXPECT_NEAR(cards[1].x0 - cards[0].x1, 15.0f, 0.6f);
    EXPECT_NEAR(cards[2].x0 - cards[1].x1, 57.0f, 0.6f);
    EXPECT_NEAR(cards[0].x0 + cards[3].x1, 1280.0f, 0.6f);
  }
}

TEST_F(Menus, MissingPortraitsAreDarkCardsWithTheirNames) {
  frame([] { return character(0, CharacterMenuLooks{}); });
  EXPECT_EQ(boxes("##character_menu", DARK_CARD).size(), 4u);
  for (const char* name : CHARACTER_NAMES) {
    EXPECT_EQ(occurrences(text_, name), 2) << name << " on its card and under it\n" << text_;
  }
  EXPECT_NE(text_.find("Your characters"), std::string::npos);
  EXPECT_NE(text_.find("A new pick shows from your next spawn"), std::string::npos);
  CharacterMenuLooks looks;
  looks.in_match = true;
  frame([&] { return character(0, looks); });
  EXPECT_NE(text_.find("A new pick shows from the next round"), std::string::npos);
}

TEST_F(Menus, CaptionsSayWhatIsWornOnTheOwnSideAndWhatComesNext) {
  const std::string wearing = "  \xC2\xB7  wearing";
  const std::string next = "  \xC2\xB7  next round";
  struct Case {
    int side;
    int troll_female, wearing_troll_female, hunter_female, wearing_hunter_female;
    std::vector<std::string> captions;  // in card order
  };
  const Case cases[] = {
      // Trolls: the worn and chosen male troll is worn; the hunters' chosen
      // card matches what that side wears, so it says nothing.
      {1, 0, 0, 1, 1, {"Grimlo" + wearing, "Elka", "Ludwin", "Zetta"}},
      // A new troll pick that isn't worn yet.
      {1, 1, 0, 0, 0, {"Grimlo" + wearing, "Elka" + next, "Ludwin", "Zetta"}},
      // Hunters: the own side's worn card, the trolls' chosen card unworn.
      {2, 1, 0, 0, 0, {"Grimlo", "Elka" + next, "Ludwin" + wearing, "Zetta"}},
      // A spectator sees nothing worn, only picks to come.
      {0, 0, 0, 1, 0, {"Grimlo", "Elka", "Ludwin", "Zetta" + next}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.side);
    CharacterMenuLooks looks;
    looks.troll_female = c.troll_female;
    looks.wearing_troll_female = c.wearing_troll_female;
    looks.hunter_female = c.hunter_female;
    looks.wearing_hunter_female = c.wearing_hunter_female;
    frame([&] { return character(c.side, looks); });
    for (const std::string& caption : c.captions) {
      // A caption is followed by the next one (or the line's end) in the log.
      const bool bare = caption.find("\xC2\xB7") == std::string::npos;
      const size_t at = text_.find(caption + (bare ? " " : ""));
      const size_t at_end = text_.find(caption + "\n");
      EXPECT_TRUE(at != std::string::npos || at_end != std::string::npos) << caption << "\n" << text_;
    }
    EXPECT_EQ(occurrences(text_, wearing), c.side == 0 ? 0 : 1) << text_;
  }
}

TEST_F(Menus, TheChosenCardHasTheThickOrangeOutlineAndAHoveredOneTheThinWhite) {
  CharacterMenuLooks looks;
  looks.hunter_female = 1;  // cards 0 (male troll) and 3 (female hunter) are chosen
  frame([&] { return character(1, looks); });
  const std::vector<ScreenBox> cards = boxes("##character_menu", DARK_CARD);
  ASSERT_EQ(cards.size(), 4u);
  std::vector<ScreenBox> chosen = boxes("##character_menu", CHOSEN_OUTLINE);
  ASSERT_EQ(chosen.size(), 2u);
  EXPECT_TRUE(boxes("##character_menu", HOVER_OUTLINE).empty());
  // The fill's solid part ends half a pixel inside the card; an outline's
  // vertices lie half its thickness and one pixel of fringe around its path,
  // which runs half a pixel inside the card: thickness + 2 wider.
  const auto thickness = [](const ScreenBox& outline, const ScreenBox& card) { return outline.w() - card.w() - 2.0f; };
  for (int i : {0, 1}) {
    const ScreenBox& card = cards[i == 0 ? 0 : 3];
    EXPECT_NEAR(thickness(chosen[i], card), 4.0f, 0.6f);
    EXPECT_NEAR(chosen[i].centre().x, card.centre().x, 0.6f);
  }

  ImGui::GetIO().AddMousePosEvent(cards[1].centre().x, cards[1].centre().y);
  frame([&] { return character(1, looks); });
  frame([&] { return character(1, looks); });
  const std::vector<ScreenBox> hovered = boxes("##character_menu", HOVER_OUTLINE);
  ASSERT_EQ(hovered.size(), 1u);
  EXPECT_NEAR(hovered[0].centre().x, cards[1].centre().x, 0.6f);
  EXPECT_NEAR(thickness(hovered[0], cards[1]), 2.0f, 0.6f);
  EXPECT_EQ(boxes("##character_menu", CHOSEN_OUTLINE).size(), 2u);

  // Hovering the chosen card keeps its own outline only.
  ImGui::GetIO().AddMousePosEvent(cards[0].centre().x, cards[0].centre().y);
  frame([&] { return character(1, looks); });
  frame([&] { return character(1, looks); });
  EXPECT_TRUE(boxes("##character_menu", HOVER_OUTLINE).empty());
}

TEST_F(Menus, CardsReportTheirIndexAndCloseReportsBack) {
  frame([] { return character(1, CharacterMenuLooks{}); });
  const std::vector<ScreenBox> cards = boxes("##character_menu", DARK_CARD);
  ASSERT_EQ(cards.size(), 4u);
  for (int i = 0; i < 4; ++i) {
    const MenuResult r = click(cards[i].centre(), [] { return character(1, CharacterMenuLooks{}); });
    EXPECT_EQ(r.action, MENU_PICK_LOOK);
    EXPECT_EQ(r.value, static_cast<float>(i));
  }
  // Close: centred, 340 x 58, 26 + 22 below the cards.
  const MenuResult r = click(ImVec2(640.0f, cards[0].y1 + 0.5f + 48.0f + 29.0f),
                             [] { return character(1, CharacterMenuLooks{}); });
  EXPECT_EQ(r.action, MENU_BACK);
}

// The character menu in every language at the small window sizes, with the
// captions that run longest: a chosen card not yet worn beside the worn one.
// Each caption's glyphs (told apart by draw order: the card's name on its
// dark fill comes between two captions) stay under their own card and above
// Close; the cards stand whole in the window at 5:6, at their full size
// wherever that fits; nothing scrolls. A caption is whole, a word wider than
// its card (a window narrower than the smallest promised) parted on its rows,
// or, with more rows than it may take, ends in the ellipsis.
TEST_F(Menus, CharacterCaptionsStayUnderTheirCardsAndTheMenuFitsTheWindowInEveryLanguage) {
  const char* const languages[] = {"en", "tr", "ru", "de", "fr", "it", "es-ES", "pt-PT", "es-MX", "pl", "ro", "pt-BR"};
  struct Size {
    ImVec2 display;
    float card_h;  // the cards' height where no caption takes from it, else 0
    bool whole;    // nothing scrolls
  };
  const Size sizes[] = {{ImVec2(1280.0f, 720.0f), 259.2f, true},
                        // The row of four cards and their gaps (84) as wide as the window inside its padding.
                        {ImVec2(800.0f, 600.0f), (800.0f - 16.0f - 84.0f) / 4.0f * 1.2f, true},
                        {ImVec2(800.0f, 450.0f), 0.0f, true},
                        {ImVec2(400.0f, 450.0f), 0.0f, false}};
  CharacterMenuLooks looks;
  looks.troll_female = 0;  // Grimlo chosen, Elka worn
  looks.wearing_troll_female = 1;
  looks.hunter_female = 1;  // Zetta chosen, Ludwin worn (the other side: no mark)
  looks.wearing_hunter_female = 0;
  const ImU32 caption_colours[2] = {IM_COL32(255, 220, 140, 255), IM_COL32(200, 200, 205, 230)};
  const ImU32 button = ImGui::GetColorU32(ImGuiCol_Button);
  int parted = 0;
  for (const Size& size : sizes) {
    ImGui::GetIO().DisplaySize = size.display;
    const float win_w = size.display.x, win_h = size.display.y;
    for (const char* language : languages) {
      SCOPED_TRACE(std::to_string(static_cast<int>(win_w)) + "x" + std::to_string(static_cast<int>(win_h)) + " " +
                   language);
      const Localizer loc(language);
      const auto draw = [&] { return draw_character_menu(loc, 1, looks); };
      for (int i = 0; i < 3; ++i) frame(draw);  // the third has its scroll range settled
      const ImGuiWindow* w = ImGui::FindWindowByName("##character_menu");
      ASSERT_NE(w, nullptr);

      const std::vector<ScreenBox> cards = boxes("##character_menu", DARK_CARD);
      ASSERT_EQ(cards.size(), 4u);
      for (const ScreenBox& c : cards) {
        EXPECT_TRUE(c.inside(ScreenBox{0.0f, 0.0f, win_w, win_h})) << test::show(c);
        EXPECT_NEAR((c.w() + 1.0f) / (c.h() + 1.0f), 5.0f / 6.0f, 0.005f) << test::show(c);
        if (size.card_h > 0.0f) {
          EXPECT_NEAR(c.h() + 1.0f, size.card_h, 0.6f);
        }
      }
      std::vector<ScreenBox> closes = boxes("##character_menu", button);
      ASSERT_EQ(closes.size(), 1u);
      const ScreenBox close = closes[0];
      EXPECT_TRUE(close.inside(ScreenBox{0.0f, 0.0f, win_w, win_h})) << test::show(close);

      // The captions in card order: runs of glyphs in a caption's colour.
      ImFont* font = ImGui::GetIO().Fonts->Fonts[0];
      // The mark every cut label of the screens ends in.
      unsigned int mark = 0;
      ImTextCharFromUtf8(&mark, UI_ELLIPSIS, nullptr);
      const ImFontGlyph* dots = font->GetFontBaked(UI_FONT_SIZE)->FindGlyph(static_cast<ImWchar>(mark));
      const ImFontGlyph* dot = font->GetFontBaked(UI_FONT_SIZE)->FindGlyph(static_cast<ImWchar>(0x00B7));
      struct Caption {
        ScreenBox box;
        int glyphs = 0;
        bool dots = false;
        bool dot = false;  // the status's
      };
      std::vector<Caption> captions;
      bool in_caption = false;
      test::for_each_glyph(*w->DrawList, [&](const ImDrawCmd&, const ImDrawVert& first, const ScreenBox& glyph) {
        const bool caption = first.col == caption_colours[0] || first.col == caption_colours[1];
        if (caption && !in_caption) captions.emplace_back();
        in_caption = caption;
        if (!caption) return;
        captions.back().box.add(ImVec2(glyph.x0, glyph.y0));
        captions.back().box.add(ImVec2(glyph.x1, glyph.y1));
        ++captions.back().glyphs;
        captions.back().dots |= first.uv.x == dots->U0 && first.uv.y == dots->V0;
        captions.back().dot |= first.uv.x == dot->U0 && first.uv.y == dot->V0;
      });
      ASSERT_EQ(captions.size(), 4u);
      const std::string wearing = loc("  \xC2\xB7  wearing");
      const std::string next = loc("  \xC2\xB7  next round");
      const std::string texts[4] = {loc((std::string("Grimlo") + next).c_str()),
                                    loc((std::string("Elka") + wearing).c_str()), "Ludwin",
                                    loc((std::string("Zetta") + next).c_str())};
      for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(texts[i]);
        const ScreenBox& b = captions[i].box;
        // The fill's solid part lies half a pixel inside the card.
        EXPECT_GE(b.x0, cards[i].x0 - 1.5f) << test::show(b) << " leaves its card " << test::show(cards[i]);
        EXPECT_LE(b.x1, cards[i].x1 + 1.5f) << test::show(b) << " leaves its card " << test::show(cards[i]);
        EXPECT_GE(b.y0, cards[i].y1) << test::show(b) << " over its card " << test::show(cards[i]);
        EXPECT_LE(b.y1, close.y0) << test::show(b) << " over Close " << test::show(close);
        for (int j = i + 1; j < 4; ++j) EXPECT_FALSE(b.meets(captions[j].box)) << "over caption " << j;
        int letters = 0;
        for (const char c : texts[i]) letters += c != ' ' && (static_cast<unsigned char>(c) & 0xC0) != 0x80;
        if (captions[i].dots) {
          EXPECT_LT(captions[i].glyphs, letters);
        } else {
          EXPECT_EQ(captions[i].glyphs, letters) << "glyphs left out without the ellipsis";
        }
        // A word wider than its card, parted on its rows, every letter shown.
        bool wider = false;
        for (size_t at = 0; at < texts[i].size();) {
          const size_t end = std::min(texts[i].find(' ', at), texts[i].size());
          wider |= font->CalcTextSizeA(UI_FONT_SIZE, FLT_MAX, 0.0f, texts[i].data() + at, texts[i].data() + end).x >
                   cards[i].w() + 1.0f;
          at = end + 1;
        }
        parted += wider && !captions[i].dots;
      }
      if (size.whole) {
        EXPECT_EQ(w->ScrollMax.x, 0.0f) << "scrolls sideways";
        EXPECT_EQ(w->ScrollMax.y, 0.0f) << "scrolls";
      }
    }
  }
  EXPECT_GT(parted, 0) << "a narrow window parts the longest words";
}

// A caption's status after its name ("  ·  wearing", "  ·  next round")
// stays whole on one line wherever its card is as wide as the status, in
// every language in the small windows: the caption breaks after its dot,
// not inside the status.
TEST_F(Menus, ACaptionsStatusStaysWholeOnALineWhereItsCardHoldsIt) {
  const char* const languages[] = {"en", "tr", "ru", "de", "fr", "it", "es-ES", "pt-PT", "es-MX", "pl", "ro", "pt-BR"};
  CharacterMenuLooks looks;
  looks.troll_female = 0;  // Grimlo chosen, Elka worn: "next round" and "wearing"
  looks.wearing_troll_female = 1;
  const ImU32 caption_colours[2] = {IM_COL32(255, 220, 140, 255), IM_COL32(200, 200, 205, 230)};
  ImFont* font = ImGui::GetIO().Fonts->Fonts[0];
  int held = 0;
  for (const ImVec2 display : {ImVec2(640.0f, 360.0f), ImVec2(800.0f, 450.0f)}) {
    ImGui::GetIO().DisplaySize = display;
    for (const char* language : languages) {
      SCOPED_TRACE(std::to_string(static_cast<int>(display.x)) + "x" + std::to_string(static_cast<int>(display.y)) +
                   " " + language);
      const Localizer loc(language);
      std::vector<test::DrawnGlyph> glyphs;
      for (int attempt = 0; attempt < 3; ++attempt) {
        frame([&] { return draw_character_menu(loc, 1, looks); });
        const ImGuiWindow* w = ImGui::FindWindowByName("##character_menu");
        ASSERT_NE(w, nullptr);
        int unknown = 0;
        glyphs = test::drawn_glyphs(*w->DrawList, &unknown);
        if (unknown == 0) break;
      }
      std::erase_if(glyphs, [&](const test::DrawnGlyph& g) {
        return g.colour != caption_colours[0] && g.colour != caption_colours[1];
      });
      const std::vector<ScreenBox> cards = boxes("##character_menu", DARK_CARD);
      ASSERT_EQ(cards.size(), 4u);
      struct Status {
        int card;
        const char* suffix;
      };
      for (const Status st : {Status{0, "  \xC2\xB7  next round"}, Status{1, "  \xC2\xB7  wearing"}}) {
        // The status: the suffix's words after its dot, as their letters.
        const std::string suffix = loc(st.suffix);
        const size_t dot = suffix.find("\xC2\xB7");
        ASSERT_NE(dot, std::string::npos) << suffix;
        const std::string status = suffix.substr(suffix.find_first_not_of(' ', dot + 2));
        std::u32string letters;
        for (const char* c = status.c_str(); *c;) {
          unsigned int code = 0;
          c += ImTextCharFromUtf8(&code, c, nullptr);
          if (code != ' ') letters += static_cast<char32_t>(code);
        }
        // The card's solid fill lies half a pixel inside its edges.
        const ScreenBox& card = cards[static_cast<size_t>(st.card)];
        const float card_w = card.w() + 1.0f;
        if (font->CalcTextSizeA(UI_FONT_SIZE, FLT_MAX, 0.0f, status.c_str()).x > card_w) continue;
        ++held;
        std::vector<test::DrawnGlyph> caption;
        for (const test::DrawnGlyph& g : glyphs) {
          const float x = (g.box.x0 + g.box.x1) * 0.5f;
          if (x >= card.x0 - 1.0f && x <= card.x1 + 1.0f) caption.push_back(g);
        }
        ASSERT_GE(caption.size(), letters.size()) << status;
        const size_t first = caption.size() - letters.size();
        for (size_t i = 0; i < letters.size(); ++i) {
          ASSERT_EQ(caption[first + i].code, letters[i]) << status << " is not the caption's end";
        }
        for (size_t i = first + 1; i < caption.size(); ++i) {
          const ScreenBox& last = caption[i - 1].box;
          const ScreenBox& next = caption[i].box;
          EXPECT_TRUE(test::on_row_of(last, next)) << "\"" << status << "\" parted on a card " << card_w
                                                   << " wide: " << test::show(last) << " then " << test::show(next);
        }
      }
    }
  }
  EXPECT_GT(held, 0) << "no card held its status";
}

TEST_F(Menus, ThePauseMenuIsTitledWithTheMapAndReportsItsFourButtons) {
  const auto pause = [] { return draw_pause_menu(Localizer("en"), "Jungle Village"); };
  frame(pause);
  EXPECT_NE(text_.find("Jungle Village"), std::string::npos);
  const ImGuiWindow* w = ImGui::FindWindowByName("##pause_menu");
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->Size.x, 1280.0f);
  EXPECT_EQ(w->Size.y, 720.0f);
  // The first button stands under the 44-pixel title and a 12-pixel spacer.
  const float top = (720.0f - 362.0f) * 0.5f;
  const float first = top + 44.0f + 12.0f + 12.0f + 12.0f;
  const int codes[] = {MENU_RESUME, MENU_SETTINGS, MENU_MAIN_MENU, MENU_EXIT};
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(click(ImVec2(640.0f, first + i * 70.0f + 29.0f), pause).action, codes[i]);
  }
  EXPECT_EQ(click(ImVec2(640.0f - 175.0f, first + 29.0f), pause).action, MENU_NONE);  // beside the 340 wide button
}

// A title wider than the window is centred all the same: written whole, from
// left of the window's edge (the glyphs past either edge are clipped away).
TEST_F(Menus, AMapNameWiderThanTheWindowIsDrawnWholeFromANegativeX) {
  ImGui::GetIO().DisplaySize = ImVec2(400.0f, 720.0f);
  const std::string name = "The Very Long Road Down To The Old Harbour";
  frame([&] { return draw_pause_menu(Localizer("en"), name); });
  EXPECT_NE(text_.find(name), std::string::npos) << text_;
  const std::vector<ScreenBox> title =
      boxes("##pause_menu", ImGui::ColorConvertFloat4ToU32(ImVec4(0.92f, 0.92f, 0.94f, 1.0f)));
  ASSERT_FALSE(title.empty());
  ScreenBox all;
  for (const ScreenBox& b : title) {
    all.add(ImVec2(b.x0, b.y0));
    all.add(ImVec2(b.x1, b.y1));
  }
  EXPECT_LT(all.x0, 0.0f);
  EXPECT_GT(all.x1, 400.0f);
  EXPECT_NEAR(all.centre().x, 200.0f, 12.0f);
}

// The update button's label is whole in every language, with the version
// and the size it carries: each of its glyphs is drawn, and drawn inside the
// button's frame padding. A window too narrow for the label gets a smaller
// one rather than a cut one.
TEST_F(Menus, TheUpdateButtonShowsItsWholeLabelInEveryLanguage) {
  const char* const languages[] = {"en", "tr", "ru", "de", "fr", "it", "es-ES", "pt-PT", "es-MX", "pl", "ro", "pt-BR"};
  const uint8_t stages[] = {UPDATER_READY, UPDATER_DOWNLOADING, UPDATER_FAILED};
  Updater u;
  u.release.version = "1.1";
  u.plan.bytes = 18140365;  // 17.3 MB
  u.bytes_done = 5000000;
  u.message = "QM-UPD-02 data/a.bin didn't download: HTTP 500";
  u.cause = UPDATE_CAUSE_DOWNLOAD;
  u.error = true;
  for (const float width : {1280.0f, 400.0f}) {
    ImGui::GetIO().DisplaySize = ImVec2(width, 720.0f);
    for (const char* language : languages) {
      for (const uint8_t stage : stages) {
        u.stage = stage;
        const Localizer loc(language);
        const UpdateView view = update_view(u, loc);
        SCOPED_TRACE(std::to_string(static_cast<int>(width)) + " " + language + " \"" + view.button + "\"");
        ASSERT_FALSE(view.button.empty());
        frame([&] { return draw_main_menu(loc, "1.0", MainMenuArt{}, view, false); });
        const bool ready = stage == UPDATER_READY;
        // The update button stands 22 pixels above New Game (58 high, its
        // fill's solid part half a pixel inside).
        const float top = main_menu_button_y(720.0f, 0) - 22.0f - 58.0f;
        const ImU32 fill_colour =
            ready ? ImGui::ColorConvertFloat4ToU32(UI_ACCENT) : ImGui::GetColorU32(ImGuiCol_Button);
        const std::vector<ScreenBox> fills = boxes("##main_menu", fill_colour);
        const auto fill = std::find_if(fills.begin(), fills.end(), [&](const ScreenBox& b) {
          return std::abs(b.y0 - top) < 2.0f && std::abs(b.h() - 58.0f) < 2.0f;
        });
        ASSERT_NE(fill, fills.end());
        const ScreenBox button = *fill;
        EXPECT_NEAR(button.centre().x, width * 0.5f, 1.0f);
        EXPECT_LE(button.w(), width - 32.0f);
        const ImU32 text_colour =
            ready ? ImGui::ColorConvertFloat4ToU32(LOBBY_DARK_TEXT) : ImGui::GetColorU32(ImGuiCol_Text);
        const std::vector<ScreenBox> texts = boxes("##main_menu", text_colour);
        const auto label = std::find_if(texts.begin(), texts.end(), [&](const ScreenBox& t) {
          return t.centre().x > button.x0 && t.centre().x < button.x1 && t.centre().y > button.y0 &&
                 t.centre().y < button.y1;
        });
        ASSERT_NE(label, texts.end());
        int glyphs = 0;
        for (const char c : view.button) glyphs += c != ' ' && (static_cast<unsigned char>(c) & 0xC0) != 0x80;
        EXPECT_EQ(label->count, glyphs * 4) << "glyphs cut away";
        const float pad = ImGui::GetStyle().FramePadding.x;
        EXPECT_GE(label->x0, button.x0 + pad * 0.5f) << "cut on the left";
        EXPECT_LE(label->x1, button.x1 - pad * 0.5f) << "cut on the right";
      }
    }
  }
}

// The main menu's four buttons in every language and in windows from the
// smallest the game is made for to full HD: each label, read back from the
// glyphs the frame drew, stands whole inside its button, clear of its edges
// by half the frame padding, and centred in it.
TEST_F(Menus, TheMainMenusLabelsStandCentredInsideTheirButtons) {
  const char* const languages[] = {"en", "tr", "ru", "de", "fr", "it", "es-ES", "pt-PT", "es-MX", "pl", "ro", "pt-BR"};
  const char* const labels[] = {"New Game", "Ranked & PvP", "Settings", "Exit"};
  const ImU32 fill_colour = ImGui::GetColorU32(ImGuiCol_Button);
  const ImU32 text_colour = ImGui::GetColorU32(ImGuiCol_Text);
  const float pad = ImGui::GetStyle().FramePadding.x;
  for (const ImVec2 size : {ImVec2(1024.0f, 768.0f), ImVec2(640.0f, 360.0f), ImVec2(1920.0f, 1080.0f)}) {
    ImGui::GetIO().DisplaySize = size;
    for (const char* language : languages) {
      const Localizer loc(language);
      frame([&] { return draw_main_menu(loc, "1.0", MainMenuArt{}, UpdateView{}, false); });
      const std::vector<ScreenBox> fills = boxes("##main_menu", fill_colour);
      const std::vector<ScreenBox> texts = boxes("##main_menu", text_colour);
      for (int row = 0; row < 4; ++row) {
        SCOPED_TRACE(std::string(language) + " at " + std::to_string(static_cast<int>(size.x)) + "x" +
                     std::to_string(static_cast<int>(size.y)) + ": \"" + loc(labels[row]) + "\"");
        const float top = main_menu_button_y(size.y, row);
        const auto fill = std::find_if(fills.begin(), fills.end(), [&](const ScreenBox& b) {
          return std::abs(b.y0 - top) < 2.0f && std::abs(b.h() - 58.0f) < 2.0f;
        });
        ASSERT_NE(fill, fills.end());
        const ScreenBox button = *fill;
        const auto label = std::find_if(texts.begin(), texts.end(), [&](const ScreenBox& t) {
          return t.centre().y > button.y0 && t.centre().y < button.y1;
        });
        ASSERT_NE(label, texts.end());
        int glyphs = 0;
        for (const char* c = loc(labels[row]); *c != '\0'; ++c) {
          glyphs += *c != ' ' && (static_cast<unsigned char>(*c) & 0xC0) != 0x80;
        }
        EXPECT_EQ(label->count, glyphs * 4) << "glyphs cut away";
        EXPECT_GE(label->x0, button.x0 + pad * 0.5f) << "against the left edge";
        EXPECT_LE(label->x1, button.x1 - pad * 0.5f) << "against the right edge";
        EXPECT_NEAR(label->centre().x, button.centre().x, 2.0f) << "off-centre";
      }
    }
  }
}

// After an update, whatever the check says: the main menu shows the
// update's result as a line of its own above the check's, in the colour of
// a success, and the check's failure below it in the colour of a failure.
TEST_F(Menus, TheUpdatesResultIsALineOfItsOwnAboveTheChecks) {
  const ImU32 success = IM_COL32(140, 217, 158, 255);  // the menu's success text
  const ImU32 failure = IM_COL32(255, 128, 102, 255);  // the menu's warning text
  ImGui::GetIO().DisplaySize = ImVec2(1280.0f, 720.0f);
  Updater u;
  u.installed.version = "1.1";
  u.result = "Updated to 1.1";
  u.result_cause = UPDATE_CAUSE_UPDATED;
  struct Case {
    uint8_t stage;
    std::string message;
    bool failed;
  };
  const Case cases[] = {
      {UPDATER_CHECK_FAILED, "QM-UPD-01 the update server answered HTTP 503", true},
      {UPDATER_UP_TO_DATE, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stage);
    u.stage = c.stage;
    u.message = c.message;
    u.cause = c.failed ? UPDATE_CAUSE_CHECK : UPDATE_CAUSE_NONE;
    u.error = c.failed;
    frame([&] { return draw_main_menu(Localizer("en"), "1.1", MainMenuArt{}, update_view(u, Localizer("en")), false); });
    EXPECT_EQ(occurrences(text_, "Updated to 1.1"), 1) << text_;
    EXPECT_EQ(occurrences(text_, "Can't check for updates: " + c.message), c.failed ? 1 : 0) << text_;
    const std::vector<ScreenBox> said = boxes("##main_menu", success);
    const std::vector<ScreenBox> failed = boxes("##main_menu", failure);
    ASSERT_EQ(said.size(), 1u);
    ASSERT_EQ(failed.size(), c.failed ? 1u : 0u);
    if (c.failed) {
      EXPECT_LT(said[0].y1, failed[0].y0) << "the result stands above the check's line";
    }
  }
}

// The update's result and the check's line at their longest (an unpacked
// release over a check that can't read the interrupted update's record, and
// that record's failure as the result over a check under way), in every
// language at the small, the smallest-fitting and the usual window: each
// stands clear of the other however many rows it wraps to.
TEST_F(Menus, TheUpdatesResultAndTheChecksLineStandApartAsTallAsTheyWrap) {
  const char* const languages[] = {"en", "tr", "ru", "de", "fr", "it", "es-ES", "pt-PT", "es-MX", "pl", "ro", "pt-BR"};
  const ImU32 plain = ImGui::ColorConvertFloat4ToU32(UI_TITLE_TEXT);
  const ImU32 success = IM_COL32(140, 217, 158, 255);  // the menu's success text
  const ImU32 failure = IM_COL32(255, 128, 102, 255);  // the menu's warning text
  struct Case {
    const char* name;
    uint8_t stage;
    std::string message;  // the check's
    std::string result;
    bool result_error;
    ImU32 result_colour, check_colour;
    UpdateCause result_cause;
  };
  const Case cases[] = {
      {"an unpacked release over an unreadable record", UPDATER_UP_TO_DATE, UPDATE_JOURNAL_UNREADABLE_TEXT,
       std::string(UPDATE_UNPACKED_TEXT) + "1.1", false, plain, failure, UPDATE_CAUSE_UNPACKED},
      {"an update over an unreadable record", UPDATER_UP_TO_DATE, UPDATE_JOURNAL_UNREADABLE_TEXT, "Updated to 1.1",
       false, success, failure, UPDATE_CAUSE_UPDATED},
      {"an unreadable record over a check under way", UPDATER_CHECKING, "", UPDATE_JOURNAL_UNREADABLE_TEXT, true,
       failure, plain, UPDATE_CAUSE_UNREADABLE},
  };
  for (const ImVec2 display : {ImVec2(640.0f, 360.0f), ImVec2(800.0f, 450.0f), ImVec2(1280.0f, 720.0f)}) {
    ImGui::GetIO().DisplaySize = display;
    for (const char* language : languages) {
      for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(static_cast<int>(display.x)) + "x" + std::to_string(static_cast<int>(display.y)) +
                     " " + language + ", " + c.name);
        Updater u;
        u.installed.version = "1.1";
        u.stage = c.stage;
        u.message = c.message;
        u.cause = c.message.empty() ? UPDATE_CAUSE_NONE : UPDATE_CAUSE_UNREADABLE;
        u.error = !c.message.empty();
        u.result = c.result;
        u.result_cause = c.result_cause;
        u.result_error = c.result_error;
        const Localizer loc(language);
        frame([&] { return draw_main_menu(loc, "1.1", MainMenuArt{}, update_view(u, loc), false); });
        const auto all = [](const std::vector<ScreenBox>& runs) {
          ScreenBox out;
          for (const ScreenBox& b : runs) {
            out.add(ImVec2(b.x0, b.y0));
            out.add(ImVec2(b.x1, b.y1));
          }
          return out;
        };
        const ScreenBox result = all(boxes("##main_menu", c.result_colour));
        const ScreenBox check = all(boxes("##main_menu", c.check_colour));
        ASSERT_TRUE(result.any() && check.any());
        EXPECT_LE(result.y1, check.y0) << "the result " << test::show(result) << ", the check's line "
                                       << test::show(check);
        EXPECT_GE(std::min(result.x0, check.x0), 0.0f);
        EXPECT_LE(std::max(result.x1, check.x1), display.x);
      }
    }
  }
}

TEST_F(Menus, TheDemoBarsFirstLine) {
  struct Case {
    DemoBarState bar;
    const char* line;
  };
  const Case cases[] = {
      {{125.9f, 600.0f, 3, 1.0f, false, false}, "DEMO  2:05 / 10:00   round 3   x1   "},
      {{0.0f, 59.99f, 0, 0.125f, false, false}, "DEMO  0:00 / 0:59   x0.12   "},
      {{61.0f, 3600.0f, 0, 0.5f, true, false}, "DEMO  1:01 / 60:00   x0.5   paused"},
      {{10.0f, 20.0f, 12, 1.5f, true, true}, "DEMO  0:10 / 0:20   round 12   x2   end"},
      {{10.0f, 20.0f, 0, 0.25f, false, false}, "DEMO  0:10 / 0:20   x0.25   "},
  };
  for (const Case& c : cases) {
    char line[200];
    demo_bar_line(Localizer("en"), c.bar, line, sizeof line);
    EXPECT_STREQ(line, c.line);
  }
  char german[200];
  demo_bar_line(Localizer("de"), DemoBarState{5.0f, 6.0f, 2, 1.0f, true, false}, german, sizeof german);
  EXPECT_STREQ(german, "DEMO  0:05 / 0:06   Runde 2   x1   pausiert");
  char short_buffer[8];
  demo_bar_line(Localizer("en"), DemoBarState{}, short_buffer, sizeof short_buffer);
  EXPECT_STREQ(short_buffer, "DEMO  0");
}

TEST_F(Menus, TheRecMarkBlinksOnceASecondOverEveryWindow) {
  struct Case {
    uint64_t now_ns;
    ImU32 dot;
  };
  const ImU32 lit = IM_COL32(235, 50, 45, 255);
  const ImU32 dim = IM_COL32(120, 30, 28, 255);
  for (const Case c : {Case{0, lit}, Case{499'999'999, lit}, Case{500'000'000, dim}, Case{1'000'000'000, lit},
                       Case{7'700'000'000, dim}}) {
    SCOPED_TRACE(c.now_ns);
    ImGui::NewFrame();
    OverlayPlace mark;
    mark.scale = 1.5f;
    mark.left = mark.top = 18.0f * 1.5f;
    draw_rec_mark(Localizer("en"), mark, c.now_ns);
    ImGui::Render();
    ScreenBox dot;
    bool text = false;
    for (const ImDrawVert& v : ImGui::GetForegroundDrawList()->VtxBuffer) {
      if (v.col == c.dot) dot.add(v.pos);
      EXPECT_NE(v.col, c.dot == lit ? dim : lit);
      text |= v.col == IM_COL32(240, 240, 242, 230);
    }
    ASSERT_GT(dot.count, 0);
    // Radius 6 s around corner + (7 s, 9 s), the corner 18 s in.
    EXPECT_NEAR(dot.centre().x, 25.0f * 1.5f, 0.6f);
    EXPECT_NEAR(dot.centre().y, 27.0f * 1.5f, 0.6f);
    EXPECT_NEAR(dot.w(), 12.0f * 1.5f - 1.0f, 0.6f);
    EXPECT_TRUE(text);
  }
}

}  // namespace
}  // namespace qm::menus_test
