// The account screens' forms in real Dear ImGui frames with the game's style
// and font, read back from the glyphs they drew.
#include "ui/account_screens.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <string>

#include "core/platform.h"
#include "imgui.h"
#include "imgui_internal.h"
#include "tests/settings_frames.h"
#include "tests/ui_context.h"
#include "ui/ui_style.h"

namespace qm::account_screens_test {
namespace {

const char* const LANGUAGES[] = {"en", "tr", "ru", "de", "fr", "it", "es-ES", "pt-PT", "es-MX", "pl", "ro", "pt-BR"};

class AccountScreens : public ::testing::Test {
 protected:
  void SetUp() override {
    context_ = test::ui_context_create();
  }
  void TearDown() override { ImGui::DestroyContext(context_); }

  void frame(Localizer loc, ImVec2 size) {
    test::settings_frame(
        [&] {
          LobbyResult asked;
          MenuResult menu;
          (void)draw_ranked_menu(loc, account_, form_, lobby_, demos_, MainMenuArt{}, &asked, &menu);
        },
        nullptr, size);
  }

  ImGuiContext* context_ = nullptr;
  AccountState account_;
  AccountForm form_;
  RankedLobby lobby_;
  DemosMenu demos_;
};

// A player reads what they agree to: on Create account the Terms of Service
// link shows every letter of its words, in every language and in every
// window down to the smallest the game is made for, beside the tick box's
// words where they leave it room and under them where they don't. The form
// scrolls in a short window; the link is looked for all the way down.
TEST_F(AccountScreens, TheTermsOfServiceLinkShowsWholeInEveryLanguageAndWindow) {
  const ImU32 link = ImGui::ColorConvertFloat4ToU32(ImVec4(0.98f, 0.55f, 0.30f, 1.0f));
  account_.screen = ACCOUNT_CREATE_SCREEN;
  account_.tos_version = "2026-11";
  for (const char* language : LANGUAGES) {
    const Localizer loc(language);
    const std::u32string words = test::drawn_form(loc("Terms of Service"));
    ASSERT_FALSE(words.empty());
    for (const ImVec2 size : {ImVec2(1280.0f, 720.0f), ImVec2(800.0f, 450.0f), ImVec2(640.0f, 360.0f)}) {
      SCOPED_TRACE(std::string(language) + " " + std::to_string(static_cast<int>(size.x)) + "x" +
                   std::to_string(static_cast<int>(size.y)));
      for (int i = 0; i < 3; ++i) frame(loc, size);  // the scroll range settled
      ASSERT_NE(test::window_named("##ranked"), nullptr);
      std::u32string seen;
      const bool whole = test::scroll_read(
          "##ranked", [&] { frame(loc, size); },
          [&](std::u32string drawn) {
            std::erase(drawn, U'\0');
            if (!drawn.empty()) seen = drawn;
            return drawn == words;
          },
          &link);
      EXPECT_TRUE(whole) << "the link read " << seen.size() << " of its " << words.size() << " letters";
    }
  }
}

// The log-in screen's two half-width buttons read whole in every language
// and window, from the largest down to the smallest the game is made for: a
// label wider than its button ("Password dimenticata?") wraps inside it
// rather than being cut. The form scrolls in a short window; each label is
// looked for all the way down.
TEST_F(AccountScreens, TheLogInScreensButtonPairReadsWholeInEveryLanguageAndWindow) {
  account_.screen = ACCOUNT_LOG_IN_SCREEN;
  for (const char* language : LANGUAGES) {
    const Localizer loc(language);
    for (const ImVec2 size :
         {ImVec2(1600.0f, 900.0f), ImVec2(1280.0f, 720.0f), ImVec2(800.0f, 450.0f), ImVec2(640.0f, 360.0f)}) {
      SCOPED_TRACE(std::string(language) + " " + std::to_string(static_cast<int>(size.x)) + "x" +
                   std::to_string(static_cast<int>(size.y)));
      for (int i = 0; i < 3; ++i) frame(loc, size);  // the scroll range settled
      ASSERT_NE(test::window_named("##ranked"), nullptr);
      for (const char* label : {"Create account", "Forgot password?"}) {
        const std::u32string words = test::drawn_form(loc(label));
        ASSERT_FALSE(words.empty());
        const bool whole = test::scroll_read("##ranked", [&] { frame(loc, size); },
                                             [&](const std::u32string& drawn) {
                                               return drawn.find(words) != std::u32string::npos;
                                             });
        EXPECT_TRUE(whole) << "\"" << loc(label) << "\" isn't read whole";
      }
    }
  }
}

// The contrast of two opaque colours as a reader sees it: the lighter's
// relative luminance over the darker's, each lifted by 0.05, from 1 (the same)
// to 21 (black on white).
float contrast(ImU32 a, ImU32 b) {
  const auto luminance = [](ImU32 c) {
    const auto linear = [](unsigned int byte) {
      const float v = static_cast<float>(byte) / 255.0f;
      return v <= 0.04045f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f);
    };
    return 0.2126f * linear(c & 0xFF) + 0.7152f * linear((c >> 8) & 0xFF) + 0.0722f * linear((c >> 16) & 0xFF);
  };
  const float la = luminance(a), lb = luminance(b);
  return (std::max(la, lb) + 0.05f) / (std::min(la, lb) + 0.05f);
}

// The colour of the last flat fill the window drew under `at` before the
// first vertex in `colour`: what a text in that colour stands on there.
ImU32 fill_under(const ImGuiWindow* window, ImVec2 at, ImU32 colour) {
  const ImVec2 white = ImGui::GetIO().Fonts->TexUvWhitePixel;
  const ImDrawList* list = window->DrawList;
  ImU32 under = 0;
  for (const ImDrawCmd& cmd : list->CmdBuffer) {
    for (unsigned int i = cmd.IdxOffset; i + 2 < cmd.IdxOffset + cmd.ElemCount; i += 3) {
      const ImDrawVert* v[3];
      for (int k = 0; k < 3; ++k) v[k] = &list->VtxBuffer[cmd.VtxOffset + list->IdxBuffer[i + k]];
      if (v[0]->col == colour) return under;
      const bool flat = v[0]->uv.x == white.x && v[0]->uv.y == white.y && (v[0]->col >> IM_COL32_A_SHIFT) == 0xFF &&
                        v[0]->col == v[1]->col && v[1]->col == v[2]->col;
      if (!flat) continue;
      const auto side = [&](const ImDrawVert* p, const ImDrawVert* q) {
        return (q->pos.x - p->pos.x) * (at.y - p->pos.y) - (q->pos.y - p->pos.y) * (at.x - p->pos.x);
      };
      const float s0 = side(v[0], v[1]), s1 = side(v[1], v[2]), s2 = side(v[2], v[0]);
      if ((s0 >= 0 && s1 >= 0 && s2 >= 0) || (s0 <= 0 && s1 <= 0 && s2 <= 0)) under = v[0]->col;
    }
  }
  return under;
}

// The Terms of Service link reads as a link (its own orange words) and stays
// readable while the pointer rests on it and while it is held: its words
// against the fill under them at a contrast of at least 4.5 to 1, in a fill
// that shows the pointer is there.
TEST_F(AccountScreens, TheTermsOfServiceLinkIsReadableHoveredAndHeld) {
  const ImU32 link = ImGui::ColorConvertFloat4ToU32(ImVec4(0.98f, 0.55f, 0.30f, 1.0f));
  account_.screen = ACCOUNT_CREATE_SCREEN;
  const Localizer loc("es-ES");
  const ImVec2 size(1280.0f, 720.0f);
  for (int i = 0; i < 2; ++i) frame(loc, size);
  ImGuiWindow* window = test::window_named("##ranked");
  ASSERT_NE(window, nullptr);
  ImRect words(FLT_MAX, FLT_MAX, -FLT_MAX, -FLT_MAX);
  for (const ImDrawVert& v : window->DrawList->VtxBuffer) {
    if (v.col == link) words.Add(v.pos);
  }
  ASSERT_LT(words.Min.x, words.Max.x) << "no link drawn";
  const ImVec2 centre = words.GetCenter();
  const ImU32 resting = fill_under(window, centre, link);
  EXPECT_GE(contrast(link, resting), 4.5f) << "resting";
  ImGuiIO& io = ImGui::GetIO();
  io.AddMousePosEvent(centre.x, centre.y);
  frame(loc, size);
  frame(loc, size);
  const ImU32 hovered = fill_under(window, centre, link);
  EXPECT_NE(hovered, resting) << "the fill doesn't show the pointer";
  EXPECT_GE(contrast(link, hovered), 4.5f) << "hovered";
  io.AddMouseButtonEvent(0, true);
  frame(loc, size);
  const ImU32 held = fill_under(window, centre, link);
  EXPECT_GE(contrast(link, held), 4.5f) << "held";
  io.AddMouseButtonEvent(0, false);
  frame(loc, size);
}

}  // namespace
}  // namespace qm::account_screens_test
