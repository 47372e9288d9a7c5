// The account screens' forms in real Dear ImGui frames with the game's style
// and font, read back from the glyphs they drew.
#include "ui/account_screens.h"

#include <gtest/gtest.h>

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
      ImGuiWindow* window = test::window_named("##ranked");
      ASSERT_NE(window, nullptr);
      std::u32string seen;
      bool whole = false;
      for (float y = 0.0f; !whole; y += window->InnerClipRect.GetHeight() * 0.5f) {
        ImGui::SetScrollY(window, y);
        frame(loc, size);
        int unknown = 0;
        std::u32string drawn = test::drawn_text("##ranked", &unknown, &link);
        if (unknown != 0) {
          frame(loc, size);
          drawn = test::drawn_text("##ranked", &unknown, &link);
        }
        std::erase(drawn, U'\0');
        if (!drawn.empty()) seen = drawn;
        whole = drawn == words;
        if (y >= window->ScrollMax.y) break;
      }
      ImGui::SetScrollY(window, 0.0f);
      EXPECT_TRUE(whole) << "the link read " << seen.size() << " of its " << words.size() << " letters";
    }
  }
}

}  // namespace
}  // namespace qm::account_screens_test
