// The game's Dear ImGui look and the menu pictures: the font with its
// fallback, the style's numbers, and picture files turned into RGBA user
// textures once, with one line for each that can't be.
#include "ui/ui_style.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "core/platform.h"
#include "imgui.h"
#include "imgui_internal.h"
#include "tests/log_catch.h"
#include "tests/picture_files.h"

namespace qm::ui_style_test {
namespace {

class UiStyle : public ::testing::Test {
 protected:
  void SetUp() override {
    context_ = ImGui::CreateContext();
    log_catch_start(log_);
  }
  void TearDown() override {
    log_catch_stop(log_);
    ImGui::DestroyContext(context_);
  }
  int lines_with(const std::string& text) const {
    int n = 0;
    for (const std::string& l : log_.lines) n += l.find(text) != std::string::npos;
    return n;
  }

  ImGuiContext* context_ = nullptr;
  LogCatch log_;
  ScratchFolder dir_{"qm_ui_style"};
};

TEST_F(UiStyle, TheGamesFontMergesIntoTheDefaultAndTheStyleIsTheGames) {
  ui_apply_style(resource_dir() + "ui/fonts/NotoSansMono-Regular.ttf");
  EXPECT_EQ(lines_with("QM-LOC-02"), 0) << "the build copies the font into the resource folder";
  EXPECT_EQ(ImGui::GetIO().Fonts->Fonts.Size, 1);  // one merged font
  EXPECT_EQ(ImGui::GetIO().IniFilename, nullptr);
  const ImGuiStyle& s = ImGui::GetStyle();
  EXPECT_EQ(s.FontSizeBase, 20.0f);
  EXPECT_EQ(s.WindowRounding, 10.0f);
  EXPECT_EQ(s.WindowBorderSize, 0.0f);
  EXPECT_EQ(s.FrameRounding, 8.0f);
  EXPECT_EQ(s.ItemSpacing.y, 12.0f);
  EXPECT_EQ(s.Colors[ImGuiCol_Button].x, 0.17f);
  EXPECT_EQ(s.Colors[ImGuiCol_ButtonHovered].y, UI_ACCENT_HOVER.y);
  EXPECT_EQ(s.Colors[ImGuiCol_CheckMark].x, UI_ACCENT.x);
  EXPECT_EQ(s.Colors[ImGuiCol_WindowBg].w, 0.96f);
}

// The game's font draws every letter, so no word mixes two faces or sizes:
// the language names as the Player page lists them (Cyrillic, Latin-1 and
// Latin Extended letters) and a Turkish label with letters of the last two.
TEST_F(UiStyle, TheGamesFontDrawsEveryLetterOfEveryLanguage) {
  ui_apply_style(resource_dir() + "ui/fonts/NotoSansMono-Regular.ttf");
  ImGuiIO& io = ImGui::GetIO();
  io.BackendFlags |= ImGuiBackendFlags_RendererHasTextures;
  io.DisplaySize = ImVec2(640.0f, 480.0f);
  ImGui::NewFrame();
  ImFont* font = io.Fonts->Fonts[0];
  ASSERT_EQ(font->Sources.Size, 2);
  ImFontBaked* baked = font->GetFontBaked(UI_FONT_SIZE);
  const float advance = baked->FindGlyph('a')->AdvanceX;
  const char* const texts[] = {"English", "T\xC3\xBCrk\xC3\xA7" "e",
                               "\xD0\xA0\xD1\x83\xD1\x81\xD1\x81\xD0\xBA\xD0\xB8\xD0\xB9", "Fran\xC3\xA7" "ais",
                               "Espa\xC3\xB1ol (M\xC3\xA9xico)", "Rom\xC3\xA2n\xC4\x83", "Polski",
                               "\xC3\x96nceki e\xC5\x9Fya"};
  for (const char* text : texts) {
    const char* end = text + std::strlen(text);
    for (const char* at = text; at < end;) {
      unsigned int c = 0;
      at += ImTextCharFromUtf8(&c, at, end);
      const ImFontGlyph* g = baked->FindGlyph(static_cast<ImWchar>(c));
      ASSERT_NE(g, nullptr);
      EXPECT_EQ(g->Codepoint, c) << text;
      EXPECT_EQ(g->SourceIdx, 1) << text << ": U+" << std::hex << c << " from Dear ImGui's own font";
      EXPECT_EQ(g->AdvanceX, advance) << text << ": U+" << std::hex << c << " in another size";
    }
  }
  // What ends a cut table heading is a glyph, not the stand-in for a missing one.
  EXPECT_EQ(baked->FindGlyph(font->EllipsisChar)->Codepoint, font->EllipsisChar);
  ImGui::EndFrame();
}

// A damaged file too, as a broken download or disk leaves it: Dear ImGui's
// loader would stop the game on an assert over it.
TEST_F(UiStyle, AMissingEmptyOrDamagedFontFallsBackToDearImGuisOwn) {
  std::ifstream in(resource_dir() + "ui/fonts/NotoSansMono-Regular.ttf", std::ios::binary);
  const std::vector<uint8_t> font((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_GT(font.size(), 1000u);
  std::mt19937 random(6);
  std::vector<uint8_t> noise(50 * 1024);
  for (uint8_t& b : noise) b = static_cast<uint8_t>(random());
  std::vector<uint8_t> past_the_end = font;
  past_the_end[12 + 8] = 0x7F;  // the first table starts 2 GB in
  dir_.write("empty.ttf", {});
  dir_.write("noise.ttf", noise);
  dir_.write("half.ttf", std::vector<uint8_t>(font.begin(), font.begin() + static_cast<long>(font.size() / 2)));
  dir_.write("past_the_end.ttf", past_the_end);
  for (const char* name : {"empty.ttf", "none.ttf", "noise.ttf", "half.ttf", "past_the_end.ttf"}) {
    const std::string path = dir_.path + name;
    SCOPED_TRACE(path);
    log_.lines.clear();
    EXPECT_FALSE(ui_load_font(path));
    ASSERT_EQ(log_.lines.size(), 1u);
    EXPECT_EQ(log_.lines[0].rfind("QM-LOC-02 font unavailable: " + path + " (", 0), 0u) << log_.lines[0];
    ImGui::GetIO().Fonts->Clear();
  }
  ui_apply_style(dir_.path + "noise.ttf");
  ImGuiIO& io = ImGui::GetIO();
  EXPECT_EQ(io.Fonts->Fonts.Size, 1);  // the default font alone
  // And it draws.
  io.BackendFlags |= ImGuiBackendFlags_RendererHasTextures;
  io.DisplaySize = ImVec2(640.0f, 480.0f);
  ImGui::NewFrame();
  ImGui::Text("Settings");
  ImGui::Render();
  EXPECT_GT(ImGui::GetDrawData()->TotalVtxCount, 0);
}

TEST_F(UiStyle, PicturesArriveAsRgbaWhateverTheirChannels) {
  // A 2 x 1 PNG with alpha and a 2 x 2 greyscale JPEG.
  dir_.write("alpha.png", png_file(2, 1, 4, {255, 0, 0, 128, 0, 255, 0, 0}));
  std::vector<uint8_t> grey_jpeg;
  const std::vector<uint8_t> grey = {200, 200, 200, 200};
  stbi_write_jpg_to_func(picture_append, &grey_jpeg, 2, 2, 1, grey.data(), 95);
  dir_.write("grey.jpg", grey_jpeg);

  ImTextureData* png = ui_image_load(dir_.path + "alpha.png", "QM-UI-04", "the menu logo");
  ASSERT_NE(png, nullptr);
  EXPECT_EQ(png->Format, ImTextureFormat_RGBA32);
  EXPECT_EQ(png->Width, 2);
  const auto* p = static_cast<const uint8_t*>(png->GetPixels());
  EXPECT_EQ(std::vector<uint8_t>(p, p + 8), (std::vector<uint8_t>{255, 0, 0, 128, 0, 255, 0, 0}));

  ImTextureData* jpg = ui_image_load(dir_.path + "grey.jpg", "QM-UI-04", "the menu wallpaper");
  ASSERT_NE(jpg, nullptr);
  EXPECT_EQ(jpg->Format, ImTextureFormat_RGBA32);
  const auto* q = static_cast<const uint8_t*>(jpg->GetPixels());
  EXPECT_NEAR(q[0], 200, 3);
  EXPECT_EQ(q[0], q[1]);
  EXPECT_EQ(q[3], 255);
  EXPECT_TRUE(log_.lines.empty());

  ui_image_free(png);
  ui_image_free(jpg);
  EXPECT_EQ(png, nullptr);
  ImTextureData* none = nullptr;
  ui_image_free(none);  // left alone
  EXPECT_EQ(none, nullptr);
}

TEST_F(UiStyle, BadPicturesGiveOneLineAndNoTexture) {
  dir_.write_text("junk.png", "not a picture");
  const std::string junk = dir_.path + "junk.png";
  EXPECT_EQ(ui_image_load(junk, "QM-UI-04", "the menu logo"), nullptr);
  ASSERT_EQ(log_.lines.size(), 1u);
  EXPECT_EQ(log_.lines[0].rfind("QM-UI-04 the menu logo (" + junk + ") didn't load: ", 0), 0u) << log_.lines[0];
  // A PNM header may say 0 x 0, and the decoder gives a picture of no pixels.
  dir_.write_text("blank.pgm", "P5\n0 0\n255\n");
  const std::string blank = dir_.path + "blank.pgm";
  EXPECT_EQ(ui_image_load(blank, "QM-UI-04", "the menu logo"), nullptr);
  EXPECT_EQ(log_.lines.back(), "QM-UI-04 the menu logo (" + blank + ") didn't load: the picture has no pixels");
  const std::string gone = dir_.path + "gone.png";
  EXPECT_EQ(ui_image_load(gone, "QM-UI-03", "a portrait"), nullptr);
  EXPECT_EQ(log_.lines.back(), "QM-UI-03 a portrait (" + gone + ") didn't load: " + sdl_text_for_missing(gone));
}

TEST_F(UiStyle, PortraitsLoadOnceByTheSharedNames) {
  Portraits portraits;
  portraits_load(portraits, dir_.path);  // none there: four lines, tried once
  EXPECT_EQ(lines_with("QM-UI-03 a portrait"), 4);
  for (const char* name : PORTRAIT_NAMES) {
    dir_.write(std::string(name) + ".png", png_file(5, 6, 4, std::vector<uint8_t>(5 * 6 * 4, 90)));
  }
  portraits_load(portraits, dir_.path);
  EXPECT_EQ(lines_with("QM-UI-03 a portrait"), 4);
  ImTextureRef ref;
  EXPECT_FALSE(portrait_ref(portraits, 0, &ref));
  portraits_free(portraits);
  EXPECT_FALSE(portraits.loaded);

  portraits_load(portraits, dir_.path);
  for (int i = 0; i < 4; ++i) {
    ASSERT_TRUE(portrait_ref(portraits, i, &ref)) << i;
    EXPECT_EQ(ref._TexData, portraits.textures[i]);
  }
  ImTextureRef untouched;
  untouched._TexID = 7;
  EXPECT_FALSE(portrait_ref(portraits, -1, &untouched));
  EXPECT_FALSE(portrait_ref(portraits, 4, &untouched));
  EXPECT_EQ(untouched._TexID, 7u);
  portraits_free(portraits);
  for (ImTextureData* t : portraits.textures) EXPECT_EQ(t, nullptr);
}

}  // namespace
}  // namespace qm::ui_style_test
