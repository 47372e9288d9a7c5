// The game's Dear ImGui look and the menu pictures: the font with its
// fallback, the style's numbers, and picture files turned into RGBA user
// textures once, with one line for each that can't be; and the screens'
// shared window in real Dear ImGui frames: every screen whole in every
// language in a small window, and reachable in a smaller one.
#include "ui/ui_style.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "core/binds.h"
#include "core/command.h"
#include "core/platform.h"
#include "imgui.h"
#include "imgui_internal.h"
#include "online/apply_update.h"
#include "online/update_view.h"
#include "online/updater.h"
#include "session/map_entry.h"
#include "session/slot_layout.h"
#include "sim/items.h"
#include "tests/log_catch.h"
#include "tests/picture_files.h"
#include "tests/screen_box.h"
#include "tests/ui_context.h"
#include "ui/account_screens.h"
#include "ui/console_window.h"
#include "ui/menus.h"
#include "ui/ranked_lobby.h"
#include "ui/settings_screen.h"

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

// A tick box under the pointer, and held, is tinted in the game's palette:
// its fill is redder than it is blue, never the library's own blue.
TEST(TickBox, HoveredAndHeldItsFillIsTheGamesAccentNotTheLibrarysBlue) {
  ImGuiContext* context = test::ui_context_create(ImVec2(640.0f, 360.0f));
  bool on = false;
  ImRect box;
  const auto frame = [&] {
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0.0f, 0.0f));
    ImGui::Begin("##ticks", nullptr, ImGuiWindowFlags_NoDecoration);
    ImGui::Checkbox("Record every online game automatically", &on);
    box = ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMin());
    box.Max.x += ImGui::GetFrameHeight();
    box.Max.y += ImGui::GetFrameHeight();
    ImGui::End();
    ImGui::Render();
  };
  frame();
  frame();
  ImGuiIO& io = ImGui::GetIO();
  io.AddMousePosEvent(box.GetCenter().x, box.GetCenter().y);
  for (const bool held : {false, true}) {
    if (held) io.AddMouseButtonEvent(0, true);
    frame();
    const ImGuiWindow* window = ImGui::FindWindowByName("##ticks");
    ASSERT_NE(window, nullptr);
    int filled = 0;
    for (const ImDrawVert& v : window->DrawList->VtxBuffer) {
      if (!box.Contains(v.pos)) continue;
      const ImVec4 c = ImGui::ColorConvertU32ToFloat4(v.col);
      ++filled;
      EXPECT_GT(c.x, c.z) << (held ? "held" : "hovered") << ": " << c.x << " " << c.y << " " << c.z;
    }
    EXPECT_GT(filled, 0) << (held ? "held" : "hovered");
  }
  ImGui::DestroyContext(context);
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

// A wrapped text draws every character of it, however many rows it takes:
// more than the drawer keeps at once too.
TEST(UiTextWrapped, DrawsEveryCharacterOfATextOfAnyLength) {
  ImGuiContext* context = test::ui_context_create(ImVec2(300.0f, 8000.0f));
  std::string text;
  for (int i = 0; i < 1200; ++i) text += std::to_string(i) + (i % 9 == 0 ? " (B: " : " ");
  ImGui::NewFrame();
  ui_begin_screen("##long", 1.0f);
  ui_text_wrapped(text);
  const float rows = ImGui::GetItemRectSize().y / ImGui::GetFontSize();
  ImGui::End();
  ImGui::Render();
  int drawn = 0;
  for (const ImDrawList* list : ImGui::GetDrawData()->CmdLists) {
    test::for_each_glyph(*list, [&](const ImDrawCmd&, const ImDrawVert&, const test::ScreenBox&) { ++drawn; });
  }
  ImGui::DestroyContext(context);
  EXPECT_GT(rows, 130.0f) << "more rows than the drawer keeps at once";
  EXPECT_EQ(drawn, static_cast<int>(std::count_if(text.begin(), text.end(), [](char c) { return c != ' '; })));
}

// Every screen of the front end in every language, at 1280 x 720, 800 x 450
// and 640 x 360. Whatever a screen lays out (read back from Dear ImGui's own
// record of where each window's items end) stands inside its window down to
// 800 x 450, the create-account form aside, which at 800 x 450 is taller
// than the window even drawn smaller; in the smaller window, and in the lists and pages that have a
// child window of their own, whatever passes an edge is brought into view by
// that window's own scrolling. Nothing starts left of or above the screen,
// and no text lies over another.
TEST(Screens, EveryScreenIsWholeDownTo800x450AndReachableBelowInEveryLanguage) {
  const char* const languages[] = {"en", "tr", "ru", "de", "fr", "it", "es-ES", "pt-PT", "es-MX", "pl", "ro", "pt-BR"};
  ImGuiContext* context = test::ui_context_create();

  const std::vector<MapEntry> maps = {
      {"jungle_village", "Jungle village", ""}, {"harbour_night", "Harbour night", ""}, {"test", "Test", ""}};
  NewGameSetup setup{0, 1, 3, 3};
  Binds binds;
  binds[KEY_CODE_COUNT - 1] = "+forward";
  SettingsMenu settings;
  settings.binds = &binds;
  settings.bind_count = KEY_CODE_COUNT;
  AccountForm form;
  AccountState account;
  account.email = "ada@example.org";
  account.nickname = "Ada";
  RankedLobby lobby;
  lobby.directory_state = LOBBY_LOADED;
  for (int i = 1; i <= 3; ++i) {
    BrowserServer row;
    row.entry.id = i;
    row.entry.name = "Frankfurt " + std::to_string(i);
    row.entry.address = "127.0.0.1:2700" + std::to_string(i);
    row.entry.max_players = 16;
    row.status = BROWSER_ANSWERED;
    lobby.browser.rows.push_back(row);
  }
  DemosMenu demos;
  for (int i = 0; i < 3; ++i) {
    demos.rows.push_back({"auto_" + std::to_string(i), "Jungle village", "12:00", true, true});
  }
  Updater updater;
  updater.release.version = "1.1";
  updater.plan.bytes = 18140365;
  updater.bytes_done = 5000000;

  struct Screen {
    std::string name;
    const char* window;
    std::function<void(Localizer)> draw;
    bool scrolls_when_short = false;  // scrolls below a 720-line window
  };
  std::vector<Screen> screens;
  screens.push_back({"main menu", "##main_menu", [&](Localizer loc) {
                       draw_main_menu(loc, "0.1.0 (Milestone 1)", MainMenuArt{}, UpdateView{}, false);
                     }});
  for (const uint8_t stage : {UPDATER_READY, UPDATER_DOWNLOADING}) {
    screens.push_back({"update " + std::to_string(stage), "##main_menu", [&, stage](Localizer loc) {
                         updater.stage = stage;
                         draw_main_menu(loc, "0.1.0", MainMenuArt{}, update_view(updater, loc), true);
                       }});
  }
  screens.push_back({"new game", "##new_game", [&](Localizer loc) { draw_new_game(loc, maps, setup); }});
  screens.push_back({"pause", "##pause_menu", [&](Localizer loc) { draw_pause_menu(loc, "Jungle village"); }});
  screens.push_back({"character", "##character_menu", [&](Localizer loc) {
                       CharacterMenuLooks looks;
                       looks.in_match = true;
                       draw_character_menu(loc, 1, looks);
                     }});
  for (uint32_t page = 0; page < 9; ++page) {
    screens.push_back({"settings page " + std::to_string(page), "##settings", [&, page](Localizer loc) {
                         settings.page = page;
                         draw_settings(loc, settings, true);
                       }});
  }
  for (const int32_t screen : {ACCOUNT_CHECKING, ACCOUNT_LOG_IN_SCREEN, ACCOUNT_CREATE_SCREEN, ACCOUNT_VERIFY_EMAIL,
                               ACCOUNT_FORGOT_PASSWORD, ACCOUNT_NEW_PASSWORD}) {
    screens.push_back({"account screen " + std::to_string(screen), "##ranked", [&, screen](Localizer loc) {
                         account.screen = screen;
                         account.failed = true;
                         account.message.clear();
                         if (screen == ACCOUNT_LOG_IN_SCREEN) account.message = {{"Wrong nickname, e-mail or password."}};
                         account.message_is_error = true;
                         LobbyResult asked;
                         MenuResult menu;
                         draw_ranked_menu(loc, account, form, lobby, demos, MainMenuArt{}, &asked, &menu);
                       },
                       screen == ACCOUNT_CREATE_SCREEN});
  }
  for (uint8_t tab = LOBBY_SERVERS; tab <= LOBBY_DEMOS; ++tab) {
    screens.push_back({"lobby tab " + std::to_string(tab), "##ranked_lobby", [&, tab](Localizer loc) {
                         account.screen = ACCOUNT_SIGNED_IN;
                         lobby.tab = tab;
                         LobbyResult asked;
                         MenuResult menu;
                         draw_ranked_menu(loc, account, form, lobby, demos, MainMenuArt{}, &asked, &menu);
                       }});
  }

  struct Size {
    ImVec2 display;
    bool whole;  // else reachable
  };
  for (const Size size : {Size{ImVec2(1280.0f, 720.0f), true}, Size{ImVec2(800.0f, 450.0f), true},
                          Size{ImVec2(640.0f, 360.0f), false}}) {
    ImGui::GetIO().DisplaySize = size.display;
    for (const Screen& screen : screens) {
      for (const char* language : languages) {
        SCOPED_TRACE(std::to_string(static_cast<int>(size.display.y)) + " " + screen.name + " " + language);
        // The third frame has the scroll range and the scroll bars settled.
        for (int i = 0; i < 3; ++i) {
          ImGui::NewFrame();
          screen.draw(Localizer(language));
          ImGui::Render();
        }
        const ImGuiWindow* root = ImGui::FindWindowByName(screen.window);
        ASSERT_NE(root, nullptr);
        ASSERT_TRUE(root->Active);
        const std::vector<std::string> meeting = test::texts_meeting(root);
        EXPECT_TRUE(meeting.empty()) << meeting.size() << " glyphs meet, the first: " << meeting[0];
        for (const ImGuiWindow* w : GImGui->Windows) {
          if (!w->Active || w->RootWindow != root) continue;
          // A list or page in a child window of its own scrolls at any size.
          const bool may_scroll =
              !size.whole || w != root || (screen.scrolls_when_short && size.display.y < 720.0f);
          const ImVec2 past(w->DC.CursorMaxPos.x - (w->Pos.x + w->Size.x),
                            w->DC.CursorMaxPos.y - (w->Pos.y + w->Size.y));
          const bool scrolls = (w->Flags & (ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse)) == 0;
          const bool scrolls_x = scrolls && (w->Flags & ImGuiWindowFlags_HorizontalScrollbar) != 0;
          if (past.y > 0.5f) {
            EXPECT_TRUE(may_scroll && scrolls && w->ScrollMax.y >= past.y - 1.0f)
                << w->Name << " ends " << past.y << " below its window, scrolling reaches " << w->ScrollMax.y;
          }
          if (past.x > 0.5f) {
            EXPECT_TRUE(may_scroll && scrolls_x && w->ScrollMax.x >= past.x - 1.0f)
                << w->Name << " ends " << past.x << " right of its window, scrolling reaches " << w->ScrollMax.x;
          }
          // Whole is whole without the scroll bar that items reaching into
          // the window's padding bring.
          if (!may_scroll) {
            EXPECT_EQ(w->ScrollMax.y, 0.0f) << w->Name << " scrolls";
            EXPECT_EQ(w->ScrollMax.x, 0.0f) << w->Name << " scrolls sideways";
          }
          ImVec2 first = w->Pos;
          for (const ImDrawVert& v : w->DrawList->VtxBuffer) first = ImMin(first, v.pos);
          EXPECT_GE(first.x, root->Pos.x - 1.0f) << w->Name << " drawn from " << first.x << ", left of the screen";
          EXPECT_GE(first.y, root->Pos.y - 1.0f) << w->Name << " drawn from " << first.y << ", above the screen";
        }
      }
    }
  }
  ImGui::DestroyContext(context);
}

// What a screen's windows show where a button could lie over a text or
// another button: each glyph and each button's frame as seen (cut to the
// rectangle its draw command clips to, less a pixel on each side for the
// edges neighbours share). A frame is a filled shape in a button's colour:
// the plain one, the picked one, a field's and the accent (there only as
// large as a button, which the sliders' grabs and the check marks of that
// colour are not), each also as a disabled button draws it.
struct SeenShape {
  test::ScreenBox box;
  char32_t code = 0;   // a glyph's; 0 for a frame
  bool field = false;  // a frame of a field's colour, whose text scrolls in it
};

std::vector<SeenShape> seen_shapes(const ImGuiWindow* root) {
  const ImGuiStyle& style = ImGui::GetStyle();
  struct FrameColour {
    ImU32 colour;
    bool large_only;
    bool field = false;
  };
  std::vector<FrameColour> frames;
  for (const float alpha : {1.0f, style.DisabledAlpha}) {
    const auto packed = [alpha](ImVec4 c) {
      c.w *= alpha;
      return ImGui::ColorConvertFloat4ToU32(c);
    };
    frames.push_back({packed(style.Colors[ImGuiCol_Button]), false});
    frames.push_back({packed(style.Colors[ImGuiCol_FrameBg]), false, true});
    frames.push_back({packed(UI_PICKED), false});
    frames.push_back({packed(UI_ACCENT), true});
  }
  const auto frame_of = [&](ImU32 colour) -> const FrameColour* {
    for (const FrameColour& f : frames) {
      if (f.colour == colour) return &f;
    }
    return nullptr;
  };
  const ImFontAtlas* atlas = ImGui::GetIO().Fonts;
  const ImVec2 white = atlas->TexUvWhitePixel;
  std::vector<SeenShape> out;
  const auto seen = [&](const test::ScreenBox& drawn, const ImVec4& clip, char32_t code, bool field = false) {
    const test::ScreenBox b = test::box_seen(drawn, clip);
    if (b.any()) out.push_back({b, code, field});
  };
  for (const ImGuiWindow* w : GImGui->Windows) {
    if (!w->Active || w->Hidden || w->RootWindow != root) continue;
    const ImDrawList& list = *w->DrawList;
    // A shape's triangles share its vertices and no other shape's.
    std::vector<int> parent(static_cast<size_t>(list.VtxBuffer.Size));
    std::iota(parent.begin(), parent.end(), 0);
    const auto find = [&](int v) {
      while (parent[static_cast<size_t>(v)] != v) v = parent[static_cast<size_t>(v)] = parent[parent[static_cast<size_t>(v)]];
      return v;
    };
    std::vector<int> slot(parent.size(), -1);  // each shape's place in `shapes`
    for (const ImDrawCmd& cmd : list.CmdBuffer) {
      if (cmd.UserCallback != nullptr) continue;
      std::vector<std::pair<int, test::ScreenBox>> shapes;  // by a vertex of each
      for (int pass = 0; pass < 2; ++pass) {
        for (unsigned int i = cmd.IdxOffset; i + 2 < cmd.IdxOffset + cmd.ElemCount; i += 3) {
          int v[3];
          bool framed = true;
          for (int k = 0; k < 3; ++k) {
            v[k] = static_cast<int>(cmd.VtxOffset + list.IdxBuffer[static_cast<int>(i) + k]);
            const ImDrawVert& vert = list.VtxBuffer[v[k]];
            framed = framed && vert.uv.x == white.x && vert.uv.y == white.y && frame_of(vert.col) != nullptr;
          }
          if (!framed) continue;
          for (int k = 0; k < 3; ++k) {
            if (pass == 0) {
              parent[static_cast<size_t>(find(v[k]))] = find(v[0]);
            } else {
              const int shape = find(v[0]);
              if (slot[static_cast<size_t>(shape)] < 0) {
                slot[static_cast<size_t>(shape)] = static_cast<int>(shapes.size());
                shapes.push_back({shape, test::ScreenBox{}});
              }
              shapes[static_cast<size_t>(slot[static_cast<size_t>(shape)])].second.add(list.VtxBuffer[v[k]].pos);
            }
          }
        }
      }
      for (const auto& [first, box] : shapes) {
        if (box.w() < 4.0f || box.h() < 4.0f) continue;
        const FrameColour& colour = *frame_of(list.VtxBuffer[first].col);
        if (colour.large_only && (box.w() < 80.0f || box.h() < 30.0f)) continue;
        seen(box, cmd.ClipRect, 0, colour.field);
      }
    }
    int unknown = 0;
    const std::vector<test::DrawnGlyph> glyphs = test::drawn_glyphs(list, &unknown);
    for (const test::DrawnGlyph& glyph : glyphs) seen(glyph.box, glyph.clip, glyph.code);
  }
  return out;
}

// Where a button's frame lies over another's, or a glyph over a frame's
// edge (a label inside its own frame is the button's).
std::vector<std::string> buttons_meeting(const ImGuiWindow* root) {
  const std::vector<SeenShape> shapes = seen_shapes(root);
  std::vector<std::string> out;
  const auto told = [](const SeenShape& s) {
    if (s.code == 0) return "a frame " + test::show(s.box);
    char utf8[8];
    const int n = ImTextCharToUtf8(utf8, static_cast<unsigned int>(s.code));
    return "\"" + std::string(utf8, static_cast<size_t>(n)) + "\" " + test::show(s.box);
  };
  const auto grown = [](test::ScreenBox b) {
    b.x0 -= 1.0f;
    b.y0 -= 1.0f;
    b.x1 += 1.0f;
    b.y1 += 1.0f;
    return b;
  };
  for (size_t i = 0; i < shapes.size(); ++i) {
    if (shapes[i].code != 0) continue;
    const test::ScreenBox frame = grown(shapes[i].box);
    for (size_t j = 0; j < shapes.size(); ++j) {
      if (j == i || !shapes[i].box.meets(shapes[j].box)) continue;
      if (shapes[j].code == 0) {
        // A frame inside another is a part of its widget: a combo's arrow.
        if (j > i && !shapes[j].box.inside(frame) && !shapes[i].box.inside(grown(shapes[j].box))) {
          out.push_back(told(shapes[j]) + " lies over " + told(shapes[i]));
        }
      } else if (!shapes[j].box.inside(frame)) {
        out.push_back(told(shapes[j]) + " lies over the edge of " + told(shapes[i]));
      } else if (shapes[j].code == U'\x01' && !shapes[i].field) {
        // A glyph that the label's clip cut through: cut without the mark.
        out.push_back("a label cut at the edge of " + told(shapes[i]));
      }
    }
  }
  return out;
}

// Every screen of the menus, the settings and the console filled with the
// longest that a player can meet there: the update block's longest results
// and lines at every stage, a download of thousands of megabytes, long map
// names, the most bots, both sides' captions, every key bound to the keys
// of the longest names, the longest nickname and its refusal, a graphics
// backend's long reason, the console's long lines. In every language at
// 640 x 360, 800 x 450, 1024 x 576 and 1280 x 720 no text lies over another
// or over a button, and no button over another, down the whole of every
// page that scrolls.
TEST(Screens, NoTextOrButtonMeetsAnotherWithTheLongestContentsInEveryLanguage) {
  const char* const languages[] = {"en", "tr", "ru", "de", "fr", "it", "es-ES", "pt-PT", "es-MX", "pl", "ro", "pt-BR"};
  ImGuiContext* context = test::ui_context_create();

  // The update block at every stage that shows one, each with the longest
  // result before it.
  std::deque<Updater> updates;
  {
    const std::string installed = "1.10.12";
    const auto with = [&](uint8_t stage, const std::string& message, bool error, const std::string& result,
                          bool result_error) {
      Updater& v = updates.emplace_back();
      v.installed.version = installed;
      v.release.version = "1.11.10";
      v.plan.bytes = 987654321098ull;
      v.bytes_done = 876543210987ull;
      v.stage = stage;
      v.message = message;
      v.error = error;
      v.result = result;
      v.result_error = result_error;
    };
    const std::string unpacked = std::string(UPDATE_UNPACKED_TEXT) + installed;
    const std::string undo = std::string(UPDATE_UNDO_FAILED_TEXT) +
                             "couldn't rename /home/ada/Games/Quellmar/bin/quellmar.update_backup: Permission denied" +
                             UPDATE_UNDO_FAILED_END;
    with(UPDATER_UP_TO_DATE, UPDATE_JOURNAL_UNREADABLE_TEXT, true, unpacked, false);
    with(UPDATER_UP_TO_DATE, unpacked, false, UPDATE_JOURNAL_UNREADABLE_TEXT, true);
    with(UPDATER_CHECKING, "", false, UPDATE_JOURNAL_UNREADABLE_TEXT, true);
    with(UPDATER_CHECK_FAILED, "QM-UPD-01 the update server answered HTTP 503", true, UPDATE_JOURNAL_UNREADABLE_TEXT,
         true);
    with(UPDATER_READY, "", false, undo, true);
    with(UPDATER_READY, UPDATE_JOURNAL_UNREADABLE_TEXT, true, unpacked, false);
    with(UPDATER_DOWNLOADING, "", false, UPDATE_JOURNAL_UNREADABLE_TEXT, true);
    with(UPDATER_HANDED_OVER, "", false, unpacked, false);
    with(UPDATER_FAILED,
         "QM-UPD-02 bin/quellmar didn't download: couldn't write /home/ada/.local/share/quellmar/update/files/"
         "bin/quellmar.part (No space left on device)",
         true, UPDATE_JOURNAL_UNREADABLE_TEXT, true);
    with(UPDATER_FAILED, std::string(UPDATE_RESTART_FAILED_TEXT) + "execv failed: Permission denied", true, undo,
         true);
    // Held for the run: the result said once, as the check's line.
    with(UPDATER_FAILED, undo, true, undo, true);
    // A system's reason with a path deeper than a row is wide.
    const std::string deep = "/home/a-player-with-a-long-name/Games/Quellmar-0.1.0-linux-x86_64/a/b/c/d/e/f/g/h/i/j/k/"
                             "backups-from-an-interrupted-update/bin/quellmar.update_backup";
    with(UPDATER_CHECK_FAILED, "QM-UPD-01 the update server answered HTTP 503", true,
         std::string(UPDATE_UNDO_FAILED_TEXT) + "couldn't rename " + deep + " to " + deep + ": Read-only file system" +
             UPDATE_UNDO_FAILED_END,
         true);
  }

  std::vector<MapEntry> maps;
  for (const char* name : {"the_very_long_road_down_to_the_old_harbour", "jungle_village_at_the_end_of_the_rain",
                           "harbour_night", "frozen_lighthouse_of_the_northern_cliffs", "test",
                           "mountain_monastery_under_the_winter_storm", "old_town"}) {
    maps.push_back({name, map_entry_title(name), ""});
  }
  NewGameSetup setup{3, 2, 31, 31};

  // Every action bound twice, to the keys whose names are the longest, a
  // mouse button's among them; one cell waits for a key.
  std::vector<int> keys;
  for (int code = 0; code < KEY_CODE_COUNT; ++code) keys.push_back(code);
  std::stable_sort(keys.begin(), keys.end(), [](int a, int b) {
    const bool mouse_a = a >= KEY_MOUSE1, mouse_b = b >= KEY_MOUSE1;
    if (mouse_a != mouse_b) return mouse_a;
    return key_name(a).size() > key_name(b).size();
  });
  const char* const commands[] = {
      "+forward", "+back", "+moveleft", "+moveright", "+jump", "+duck", "+walk", "+strafe", "+attack", "invnext",
      "invprev", "slot1", "slot2", "slot3", "slot4", "lastinv", "buymenu", "buyall", "slot10", "spec_next",
      "spec_prev", "+showscores", "messagemode", "messagemode2", "chooseteam", "thirdperson_toggle", "dance",
      "demo_toggle", "getpos", "toggle hud_jumpstats 0 1", "toggle hud_speedometer 0 1", "toggle cl_showfps 0 1",
      "toggle hud_draw 0 1", "toggle crosshair 0 1", "toggleconsole"};
  Binds binds;
  size_t next_key = 0;
  for (int round = 0; round < 2; ++round) {
    for (const char* command : commands) binds[static_cast<size_t>(keys[next_key++])] = command;
  }
  SettingsMenu settings;
  settings.binds = &binds;
  settings.bind_count = KEY_CODE_COUNT;
  settings.capture_row = 26;  // "Start / stop recording a demo" waits for its other key
  settings.capture_column = 1;
  settings.captured_key = -1;
  settings.keys_reset_armed = true;
  settings.sounds_reset_armed = true;
  std::snprintf(settings.nickname, sizeof settings.nickname, "%s", "WWWWWWWWWWWWWWWWWWWWWWWWW");
  settings.name_error = true;
  settings.options = {{"Vulkan", "llvmpipe (LLVM 19.1.7, 256 bits)", true, true},
                      {"Vulkan (integrated GPU)",
                       "QM-REN-03 the driver gave no device: VK_ERROR_INCOMPATIBLE_DRIVER from vkCreateInstance",
                       false, false}};
  settings.selected_backend = 1;
  settings.running_line = "Running: Vulkan 1.3 on llvmpipe (LLVM 19.1.7, 256 bits), driver Mesa 25.0.7-2";
  settings.demos_path = "/home/a-player-with-a-long-name/.local/share/quellmar/demos/automatic-recordings/";
  for (const char* cvar : settings_value_cvars()) settings.values[cvar] = "1";
  settings.values["sensitivity"] = "0.100";
  settings.values["m_yaw"] = "0.022";
  settings.values["r_fov"] = "130";
  settings.values["fps_max"] = "0";
  settings.values["cl_colorblind"] = "1";
  settings.values["r_mode"] = "windowed";
  settings.values["cl_language"] = "pt-BR";
  settings.demo_keep = 50;
  // Each side's items in the order that puts the longest names in slots.
  const ItemType trolls[] = {ITEM_HANDS, ITEM_SMOKE, ITEM_MEDICINE};
  const ItemType hunters[] = {ITEM_STICK, ITEM_HANDS, ITEM_FIREWORK, ITEM_MEDICINE};
  for (int slot = 0; slot < 3; ++slot) slot_layout_put(settings.slots_trolls, slot, trolls[slot]);
  for (int slot = 0; slot < 4; ++slot) slot_layout_put(settings.slots_hunters, slot, hunters[slot]);

  CommandSystem console;
  ConsoleUi console_ui;
  console_ui.open = true;
  std::snprintf(console_ui.input, sizeof console_ui.input, "%s",
                "bind MOUSE5 \"toggle hud_speedometer 0 1; toggle hud_jumpstats 0 1; say I am testing the binds\"");

  struct Screen {
    std::string name;
    const char* window;
    std::function<void(Localizer)> draw;
  };
  std::vector<Screen> screens;
  screens.push_back({"main menu", "##main_menu", [&](Localizer loc) {
                       draw_main_menu(loc, "0.1.0 (Milestone 1)", MainMenuArt{}, UpdateView{}, false);
                     }});
  for (size_t i = 0; i < updates.size(); ++i) {
    screens.push_back({"main menu with update " + std::to_string(i) + " at stage " +
                           std::to_string(updates[i].stage),
                       "##main_menu", [&, i](Localizer loc) {
                         draw_main_menu(loc, "0.1.0 (Milestone 1)", MainMenuArt{},
                                        update_view(updates[i], loc), updater_blocks_play(updates[i]));
                       }});
  }
  screens.push_back({"new game", "##new_game", [&](Localizer loc) { draw_new_game(loc, maps, setup); }});
  screens.push_back({"pause", "##pause_menu", [&](Localizer loc) { draw_pause_menu(loc, maps[0].title); }});
  for (const int side : {0, 1, 2}) {
    screens.push_back({"character menu on side " + std::to_string(side), "##character_menu",
                       [&, side](Localizer loc) {
                         // One card of each side "wearing", another "next round".
                         CharacterMenuLooks looks;
                         looks.in_match = side != 0;
                         looks.troll_female = 1;
                         looks.hunter_female = 1;
                         draw_character_menu(loc, side, looks);
                       }});
  }
  for (uint32_t page = 0; page < 9; ++page) {
    screens.push_back({"settings page " + std::to_string(page), "##settings", [&, page](Localizer loc) {
                         settings.page = page;
                         settings.name_message = std::string(loc("Not saved: the name ")) +
                                                 loc("may only have English letters (A-Z), digits and spaces");
                         draw_settings(loc, settings, page % 2 == 0);
                       }});
  }
  screens.push_back({"console", "##console", [&](Localizer loc) {
                       if (console.log.empty() || console.log.back() != loc("Settings")) {
                         console.log.assign(
                             {"] exec /home/a-player-with-a-long-name/.config/quellmar/autoexec_with_a_long_name.cfg",
                              "QM-CFG-02 /home/a-player-with-a-long-name/.config/quellmar/autoexec_with_a_long_name.cfg"
                              " line 112: unknown command \"toggle_the_very_long_setting_that_does_not_exist\"",
                              std::string(400, 'x'),
                              loc("The record of the interrupted update can't be read. Download Quellmar again and "
                                  "unpack it over its folder."),
                              loc("Settings")});
                       }
                       draw_console(console_ui, console);
                     }});

  const ImVec2 sizes[] = {ImVec2(640.0f, 360.0f), ImVec2(800.0f, 450.0f), ImVec2(1024.0f, 576.0f),
                          ImVec2(1280.0f, 720.0f)};
  std::map<std::string, std::pair<std::vector<std::string>, std::string>> faults;
  const auto frame = [](const Screen& screen, Localizer loc) {
    ImGui::NewFrame();
    screen.draw(loc);
    ImGui::Render();
  };
  for (const ImVec2 size : sizes) {
    ImGui::GetIO().DisplaySize = size;
    for (const Screen& screen : screens) {
      for (const char* language : languages) {
        const Localizer loc(language);
        // The third frame has the scroll range and the scroll bars settled.
        for (int i = 0; i < 3; ++i) frame(screen, loc);
        const ImGuiWindow* root = ImGui::FindWindowByName(screen.window);
        ASSERT_NE(root, nullptr) << screen.name;
        // Each window that scrolls is looked at from its top to its end,
        // three quarters of its height at a time, the others at their top.
        std::vector<std::pair<ImGuiWindow*, float>> scrolled;
        for (ImGuiWindow* w : GImGui->Windows) {
          if (w->Active && w->RootWindow == root && w->ScrollMax.y > 0.0f) scrolled.push_back({w, w->ScrollMax.y});
        }
        std::vector<std::pair<ImGuiWindow*, float>> views = {{nullptr, 0.0f}};
        for (const auto& [w, most] : scrolled) {
          const float step = std::max(w->InnerRect.GetHeight() * 0.75f, 20.0f);
          for (float y = step; y < most + step; y += step) views.push_back({w, std::min(y, most)});
        }
        for (const auto& [w, y] : views) {
          for (const auto& s : scrolled) ImGui::SetScrollY(s.first, s.first == w ? y : 0.0f);
          frame(screen, loc);
          std::vector<std::string> meeting = test::texts_meeting(root);
          const std::vector<std::string> buttons = buttons_meeting(root);
          meeting.insert(meeting.end(), buttons.begin(), buttons.end());
          if (meeting.empty()) continue;
          // Told once for a screen at a size, with the languages it is seen in.
          char where[96];
          std::snprintf(where, sizeof where, "%.0fx%.0f %s", size.x, size.y, screen.name.c_str());
          auto& [seen_in, first] = faults[where];
          if (seen_in.empty() || seen_in.back() != language) seen_in.push_back(language);
          if (first.empty()) {
            first = std::string(language) + (w == nullptr ? "" : " scrolled " + std::to_string(static_cast<int>(y))) +
                    ": " + meeting[0];
          }
        }
        for (const auto& s : scrolled) ImGui::SetScrollY(s.first, 0.0f);
      }
    }
  }
  for (const auto& [where, fault] : faults) {
    std::string languages_seen;
    for (const std::string& l : fault.first) languages_seen += " " + l;
    ADD_FAILURE() << where << " in" << languages_seen << "; " << fault.second;
  }
  ImGui::DestroyContext(context);
}

}  // namespace
}  // namespace qm::ui_style_test
