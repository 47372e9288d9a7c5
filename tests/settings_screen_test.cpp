// test labels: threads
// The settings screen in real Dear ImGui frames with the game's style and
// font, driven through Dear ImGui's own mouse and keyboard input: what its
// rows pick and show, what they send, and what the front end then does with
// it. Widgets are found by their Dear ImGui ids; their rectangles come from
// Dear ImGui's navigation, which records the rectangle of the item it rests on.
#include <SDL3/SDL_audio.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/app.h"
#include "audio/ui_sounds.h"
#include "net/demo_library.h"
#include "session/slot_layout.h"
#include "tests/log_catch.h"
#include "core/catalog.h"
#include "core/config_files.h"
#include "core/game_rule_cvars.h"
#include "core/platform.h"
#include "imgui.h"
#include "imgui_internal.h"
#include "render/renderer.h"
#include "tests/gpu_fixture.h"
#include "tests/settings_frames.h"
#include "ui/settings_screen.h"
#include "ui/ui_style.h"

namespace qm::settings_screen_test {
namespace {

const Localizer EN("en");
const char* const LANGUAGES[] = {"en", "tr", "ru", "de", "fr", "it", "es-ES", "pt-PT", "es-MX", "pl", "ro", "pt-BR"};

class SettingsScreen : public ::testing::Test {
 protected:
  void SetUp() override {
    context_ = ImGui::CreateContext();
    ImGui::GetIO().IniFilename = nullptr;
    ImGui::GetIO().BackendFlags |= ImGuiBackendFlags_RendererHasTextures;
    ui_apply_style(resource_dir() + "ui/fonts/NotoSansMono-Regular.ttf");
    app_ = std::make_unique<App>();
    command_system_init(app_->commands);
    app_->cvars = register_client_cvars(app_->commands);
    register_game_rule_cvars(app_->commands.cvars);
    binds_register_commands(app_->commands, app_->binds);
    register_app_commands(*app_);
    app_->config_loaded = true;
    // The screen as open_settings builds it, without probing the GPUs.
    SettingsMenu& m = app_->settings;
    m.binds = &app_->binds;
    m.bind_count = KEY_CODE_COUNT;
    fill_settings_values(*app_);
    app_->settings_open = true;
    std::filesystem::remove(config());
  }
  void TearDown() override {
    app_.reset();
    ImGui::DestroyContext(context_);
  }
  static std::filesystem::path config() { return std::filesystem::path(user_dir()) / "config.cfg"; }

  // One front-end frame; what the screen sent in it is read from the front
  // end's effects, the text it wrote from the frame's log.
  void frame() {
    test::settings_frame([this] { draw_ui(*app_); }, &text_);
  }
  ImGuiWindow* page() { return test::settings_page_window(); }
  // A frame of the screen at `size`, noting in *items each item it logs and
  // whether this frame or one before drew its letters whole. An entry of
  // the page list scrolled partly above the list's top is logged on the
  // title's line, `title`. Frames whose glyphs the atlas didn't have yet
  // are drawn again.
  void note_items(ImVec2 size, const std::string& title, test::ItemsSeen* items) {
    std::string text;
    std::u32string drawn;
    for (int attempt = 0; attempt < 3; ++attempt) {
      test::settings_frame([this] { draw_ui(*app_); }, &text, size);
      int unknown = 0;
      drawn = test::drawn_text("##settings", &unknown);
      if (unknown == 0) break;
    }
    test::note_items_drawn(text, drawn, title, items);
  }
  // Each item of the open page with whether a frame showed it whole, the
  // page and its list scrolled down together half a page at a time (the list
  // scrolls too in a short window) to the end of both, then back to the top;
  // `each` runs after every frame of the scroll.
  template <typename Each>
  test::ItemsSeen scrolled_items(ImVec2 size, const std::string& title, Each each) {
    // Dear ImGui lays a window out in its first frame and shows it from the
    // second: nothing drawn before is read.
    for (int i = 0; i < 2; ++i) test::settings_frame([this] { draw_ui(*app_); }, nullptr, size);
    test::ItemsSeen items;
    ImGuiWindow* area = page();
    ImGuiWindow* list = test::window_named("##settings/##settings_sidebar");
    if (area == nullptr || list == nullptr) {
      ADD_FAILURE() << "the settings page or its list isn't drawn";
      return items;
    }
    for (float y = 0.0f;; y += area->InnerClipRect.GetHeight() * 0.5f) {
      ImGui::SetScrollY(area, y);
      ImGui::SetScrollY(list, y);
      note_items(size, title, &items);
      each();
      if (y >= area->ScrollMax.y && y >= list->ScrollMax.y) break;
    }
    ImGui::SetScrollY(area, 0.0f);
    ImGui::SetScrollY(list, 0.0f);
    return items;
  }
  // The open page's glyphs in each frame as it scrolls down half a page at a
  // time to its end (drawn again while the atlas lacked some), then back to
  // the top.
  template <typename Each>
  void page_glyphs_scrolled(ImVec2 size, Each each) {
    for (int i = 0; i < 2; ++i) test::settings_frame([this] { draw_ui(*app_); }, nullptr, size);
    ImGuiWindow* area = page();
    if (area == nullptr) {
      ADD_FAILURE() << "the settings page isn't drawn";
      return;
    }
    for (float y = 0.0f;; y += area->InnerClipRect.GetHeight() * 0.5f) {
      ImGui::SetScrollY(area, y);
      std::vector<test::DrawnGlyph> glyphs;
      for (int attempt = 0; attempt < 3; ++attempt) {
        test::settings_frame([this] { draw_ui(*app_); }, nullptr, size);
        int unknown = 0;
        glyphs = test::drawn_glyphs(*area->DrawList, &unknown);
        if (unknown == 0) break;
      }
      each(glyphs);
      if (y >= area->ScrollMax.y) break;
    }
    ImGui::SetScrollY(area, 0.0f);
  }
  SettingsMenu& menu() { return app_->settings; }
  std::string cvar(const char* name) { return cvar_find(app_->commands.cvars, name)->text; }
  void run(const std::string& line) { command_execute(app_->commands, line); }
  // A line typed into the console over the screen and entered.
  void console_line(const std::string& line) {
    app_->console.open = true;
    app_->console.focus_input = true;
    frame();
    frame();
    ImGui::GetIO().AddInputCharactersUTF8(line.c_str());
    frame();
    ImGui::GetIO().AddKeyEvent(ImGuiKey_Enter, true);
    frame();
    ImGui::GetIO().AddKeyEvent(ImGuiKey_Enter, false);
    app_->console.open = false;
    frame();
  }

  // Frames from here go through the pointer; `direct` draws the screen alone
  // and keeps what it sent, else the whole front end runs and acts on it.
  test::Pointer mouse() {
    return test::Pointer{[this] { frame(); }};
  }
  void frame_direct() {
    test::settings_frame([this] { sent_.push_back(draw_settings(EN, menu(), false)); }, &text_);
  }
  test::Pointer direct() {
    return test::Pointer{[this] { frame_direct(); }};
  }
  void open_page(uint32_t page) {
    menu().page = page;
    frame();
    frame();
  }
  ImGuiID id(std::initializer_list<test::IdPart> path) { return test::widget_id(page(), path); }
  ImRect rect(std::initializer_list<test::IdPart> path) { return mouse().rect(page(), id(path)); }
  bool picked(std::initializer_list<test::IdPart> path) {
    const ImRect r = rect(path);
    mouse().away();
    return test::filled(page(), r, PICKED_FILL);
  }
  // What the screen sent since the last call, actions other than 0 only.
  std::vector<MenuResult> sent() {
    std::vector<MenuResult> out;
    for (MenuResult& r : sent_) {
      if (r.action != 0) out.push_back(std::move(r));
    }
    sent_.clear();
    return out;
  }

  static constexpr ImU32 PICKED_FILL = IM_COL32(217, 71, 26, 255);
  ImGuiContext* context_ = nullptr;
  std::unique_ptr<App> app_;
  std::string text_;
  std::vector<MenuResult> sent_;
};

TEST_F(SettingsScreen, ChoiceRowsCompareNumbersOrExactTextsAndSendAClick) {
  open_page(SETTINGS_PAGE_GRAPHICS);
  struct Case {
    const char* cvar;
    const char* text;  // null: no entry in the screen's values
    std::vector<const char*> picked;
    std::vector<const char*> not_picked;
  };
  const Case cases[] = {
      {"fps_max", "100.0", {"100"}, {"60", "144", "Unlimited"}},
      {"fps_max", "0", {"Unlimited"}, {"60", "100"}},
      {"r_mode", "windowed", {"Windowed"}, {"Fullscreen"}},
      {"r_mode", "Windowed", {}, {"Windowed", "Fullscreen"}},
      {"r_msaa", nullptr, {}, {"Off", "2x", "4x", "8x"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.cvar) + " " + (c.text ? c.text : "(none)"));
    if (c.text) {
      menu().values[c.cvar] = c.text;
    } else {
      menu().values.erase(c.cvar);
    }
    for (const char* label : c.picked) EXPECT_TRUE(picked({c.cvar, EN.label(label)})) << label;
    for (const char* label : c.not_picked) EXPECT_FALSE(picked({c.cvar, EN.label(label)})) << label;
  }
  // A row without its cvar's text still sends the change, with the restart
  // its row asks for; the row shows the choice in the same frame.
  ASSERT_TRUE(mouse().click(page(), id({"r_msaa", EN.label("4x")})));
  EXPECT_EQ(cvar("r_msaa"), "4");
  EXPECT_TRUE(app_->renderer_restart);
  EXPECT_TRUE(std::filesystem::exists(config()));
  EXPECT_EQ(menu().values["r_msaa"], "4");
  EXPECT_TRUE(picked({"r_msaa", EN.label("4x")}));
  // The choice already picked asks for no restart.
  app_->renderer_restart = false;
  ASSERT_TRUE(mouse().click(page(), id({"r_msaa", EN.label("4x")})));
  EXPECT_FALSE(app_->renderer_restart);
}

TEST_F(SettingsScreen, AChoiceRowWrapsItsLaterButtonsAtX200) {
  open_page(SETTINGS_PAGE_PLAYER);
  const char* languages[] = {"English",
                             "T\xC3\xBCrk\xC3\xA7" "e",
                             "\xD0\xA0\xD1\x83\xD1\x81\xD1\x81\xD0\xBA\xD0\xB8\xD0\xB9",
                             "Deutsch",
                             "Fran\xC3\xA7" "ais",
                             "Italiano",
                             "Espa\xC3\xB1ol (Espa\xC3\xB1" "a)",
                             "Portugu\xC3\xAAs (Portugal)",
                             "Espa\xC3\xB1ol (M\xC3\xA9xico)",
                             "Polski",
                             "Rom\xC3\xA2n\xC4\x83",
                             "Portugu\xC3\xAAs (Brasil)"};
  const float left = page()->Pos.x;
  const float right = page()->InnerClipRect.Max.x;
  float line_y = -1.0f;
  int lines = 0;
  for (const char* language : languages) {
    const ImRect r = rect({"cl_language", EN.label(language)});
    ASSERT_GT(r.GetWidth(), 0.0f) << language;
    EXPECT_LE(r.Max.x, right + 0.5f) << language;
    if (r.Min.y > line_y + 1.0f) {
      EXPECT_NEAR(r.Min.x - left, 200.0f, 0.5f) << language << " starts a line";
      line_y = r.Min.y;
      ++lines;
    }
  }
  EXPECT_GE(lines, 2) << "twelve languages don't fit on one line";
}

TEST_F(SettingsScreen, SlidersSendEveryDraggedFrameRoundedAndSaveOnceOnRelease) {
  open_page(SETTINGS_PAGE_GRAPHICS);
  run("r_sharpen 0");
  fill_settings_values(*app_);
  test::Pointer m = mouse();
  const ImRect r = m.rect(page(), id({"r_sharpen", EN.label("##v")}));
  ASSERT_GT(r.GetWidth(), 0.0f);
  // Pressing at the left end keeps 0: nothing is sent, also on release.
  m.move(ImVec2(r.Min.x + 2.0f, r.GetCenter().y));
  m.press();
  m.release();
  EXPECT_EQ(cvar("r_sharpen"), "0");
  EXPECT_FALSE(std::filesystem::exists(config()));

  m.press();
  std::vector<std::string> seen;
  for (float f : {0.2f, 0.45f, 0.7f}) {
    m.move(ImVec2(r.Min.x + r.GetWidth() * f, r.GetCenter().y));
    seen.push_back(menu().values["r_sharpen"]);
    EXPECT_FLOAT_EQ(std::stof(cvar("r_sharpen")), std::stof(seen.back())) << "set in the frame it moved";
    EXPECT_FALSE(std::filesystem::exists(config())) << "saved while dragging";
  }
  EXPECT_NE(seen[0], seen[1]);
  EXPECT_NE(seen[1], seen[2]);
  for (const std::string& t : seen) {
    ASSERT_EQ(t.size(), 4u) << t;  // "0.xx": two decimals
    EXPECT_EQ(t.substr(0, 2), "0.");
  }
  m.release();
  EXPECT_TRUE(std::filesystem::exists(config()));
  EXPECT_FLOAT_EQ(std::stof(cvar("r_sharpen")), std::stof(seen[2]));

  // A value typed with Ctrl+click is rounded to the row's precision.
  ImGui::GetIO().AddKeyEvent(ImGuiMod_Ctrl, true);
  m.move(r.GetCenter());
  m.press();
  m.release();
  ImGui::GetIO().AddKeyEvent(ImGuiMod_Ctrl, false);
  // The field starts with its text selected: typing replaces it.
  m.type("0.349");
  m.key(ImGuiKey_Enter);
  EXPECT_EQ(menu().values["r_sharpen"], "0.35");
  EXPECT_EQ(cvar("r_sharpen"), "0.35");
}

TEST_F(SettingsScreen, ThePictureResetShows100AtOnceAndTheWildlifeRowOnlyAWholeLevel) {
  open_page(SETTINGS_PAGE_GRAPHICS);
  menu().gamma = 1.37f;
  menu().brightness = 0.63f;
  menu().contrast = 1.29f;
  menu().saturation = 0.41f;
  frame_direct();
  const char* before[] = {"1.37", "0.63", "1.29", "0.41"};
  for (const char* t : before) EXPECT_NE(text_.find(t), std::string::npos) << t;
  test::Pointer d = direct();
  ASSERT_TRUE(d.click(page(), id({"picture", EN.label("Reset to defaults")})));
  const std::vector<MenuResult> got = sent();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].action, SETTINGS_RESET_PICTURE);
  // The frame that sent the reset already drew the four sliders at 1.00.
  for (const char* t : before) EXPECT_EQ(text_.find(t), std::string::npos) << t;
  EXPECT_EQ(menu().gamma, 1.0f);
  EXPECT_EQ(menu().saturation, 1.0f);

  for (const CvarPair& p : wildlife_level(3)) run(std::string(p.name) + " " + p.value);
  fill_settings_values(*app_);
  EXPECT_TRUE(picked({3, EN.label("High")}));
  EXPECT_FALSE(picked({2, EN.label("Normal")}));
  run("cl_bats 20");  // by hand: no level has 20 bats
  fill_settings_values(*app_);
  for (int level = 0; level < 4; ++level) {
    const char* names[] = {"Off", "Low", "Normal", "High"};
    EXPECT_FALSE(picked({level, EN.label(names[level])})) << names[level];
  }
  // A level's button shows the level at once and sets its cvars.
  ASSERT_TRUE(mouse().click(page(), id({1, EN.label("Low")})));
  EXPECT_EQ(cvar("cl_bats"), "4");
  EXPECT_TRUE(picked({1, EN.label("Low")}));
  EXPECT_FALSE(app_->renderer_restart);
}

TEST_F(SettingsScreen, ApplyIsGreyedForTheConfiguredEntryAndAGreyedEntryCantBePicked) {
  menu().options = {{"Auto (best available)", "", true, false},
                    {"Vulkan", "Test GPU", true, true},
                    {"OpenGL", "not supported by this PC's GPU driver", false, false}};
  app_->settings_backends = {0, 1, 2};
  menu().configured_backend = menu().selected_backend = 1;
  run("r_backend vulkan");
  open_page(SETTINGS_PAGE_GRAPHICS);
  test::Pointer m = mouse();
  const ImGuiID apply = id({EN.label("Apply")});
  ASSERT_TRUE(m.click(page(), apply));
  EXPECT_FALSE(app_->renderer_restart) << "Apply is greyed while the configured entry is selected";
  ASSERT_TRUE(m.click(page(), id({2, "###graphics_api"})));
  EXPECT_EQ(menu().selected_backend, 1) << "a greyed entry can't be selected";
  ASSERT_TRUE(m.click(page(), id({0, "###graphics_api"})));
  EXPECT_EQ(menu().selected_backend, 0);
  ASSERT_TRUE(m.click(page(), apply));
  EXPECT_EQ(cvar("r_backend"), "auto");
  EXPECT_TRUE(app_->renderer_restart);
  EXPECT_FALSE(std::filesystem::exists(config())) << "not saved by Apply";
}

TEST_F(SettingsScreen, TheNicknameIsSavedOrRefusedWithItsReasonWhenTheFieldIsLeft) {
  run("name Player");
  open_page(SETTINGS_PAGE_PLAYER);
  test::Pointer m = mouse();
  const ImGuiID field = id({EN.label("##nickname")});
  ASSERT_TRUE(m.click(page(), field));
  m.key(ImGuiKey_End);
  for (int i = 0; i < 6; ++i) m.key(ImGuiKey_Backspace);
  m.type("Ada@ Lov");  // '@' is no nickname character: the field drops it
  EXPECT_EQ(cvar("name"), "Player") << "nothing is sent while typing";
  m.key(ImGuiKey_Enter);
  EXPECT_EQ(cvar("name"), "Ada Lov");
  EXPECT_EQ(menu().name_message, "Saved: you are Ada Lov");
  EXPECT_FALSE(menu().name_error);

  ASSERT_TRUE(m.click(page(), field));
  m.key(ImGuiKey_End);
  for (int i = 0; i < 8; ++i) m.key(ImGuiKey_Backspace);
  m.type("  ");
  m.move(ImVec2(640.0f, 690.0f));  // leaving by a click elsewhere
  m.press();
  m.release();
  EXPECT_EQ(cvar("name"), "Ada Lov");
  EXPECT_TRUE(menu().name_error);
  EXPECT_EQ(menu().name_message.rfind("Not saved: the name ", 0), 0u) << menu().name_message;
  EXPECT_STREQ(menu().nickname, "Ada Lov") << "the field shows the name kept";
}

TEST_F(SettingsScreen, AConsoleLineShowsInThePagesValuesInTheFrameItRuns) {
  open_page(SETTINGS_PAGE_GRAPHICS);
  app_->console.open = true;
  app_->console.focus_input = true;
  test::Pointer m = mouse();
  m.frame();
  m.frame();
  m.type("fps_max 240");
  ASSERT_STREQ(app_->console.input, "fps_max 240");
  EXPECT_NE(menu().values["fps_max"], "240");
  ImGui::GetIO().AddKeyEvent(ImGuiKey_Enter, true);
  frame();
  EXPECT_EQ(cvar("fps_max"), "240");
  EXPECT_EQ(menu().values["fps_max"], "240") << "refreshed in the frame the line ran";
  ImGui::GetIO().AddKeyEvent(ImGuiKey_Enter, false);
  app_->console.open = false;
  frame();
  EXPECT_TRUE(picked({"fps_max", EN.label("240")}));
}

TEST_F(SettingsScreen, EachPageKeepsItsOwnScrollPosition) {
  open_page(SETTINGS_PAGE_GRAPHICS);
  test::Pointer m = mouse();
  // The wheel over the Graphics page down to its end.
  m.move(ImVec2(page()->Pos.x + page()->Size.x * 0.5f, page()->Pos.y + page()->Size.y * 0.5f));
  for (int turn = 0; turn < 80 && page()->Scroll.y < page()->ScrollMax.y; ++turn) {
    ImGui::GetIO().AddMouseWheelEvent(0.0f, -5.0f);
    frame();
  }
  const float bottom = page()->Scroll.y;
  ASSERT_GT(bottom, 0.0f);
  ASSERT_EQ(bottom, page()->ScrollMax.y);
  ImGuiWindow* sidebar = test::window_named("##settings/##settings_sidebar");
  ASSERT_NE(sidebar, nullptr);
  ASSERT_TRUE(m.click(sidebar, test::widget_id(sidebar, {EN.label("HUD")})));
  ASSERT_EQ(menu().page, SETTINGS_PAGE_HUD);
  EXPECT_EQ(page()->Scroll.y, 0.0f) << "the HUD page opens from its top";
  ASSERT_TRUE(m.click(sidebar, test::widget_id(sidebar, {EN.label("Graphics")})));
  EXPECT_EQ(page()->Scroll.y, bottom) << "Graphics where it was left";
}

TEST_F(SettingsScreen, TheHudPageSizesAndItsTwoResets) {
  open_page(SETTINGS_PAGE_HUD);
  test::Pointer m = mouse();
  const ImRect r = m.rect(page(), id({"hud_inventory_scale", EN.label("##v")}));
  ASSERT_GT(r.GetWidth(), 0.0f);
  m.move(ImVec2(r.Min.x + 2.0f, r.GetCenter().y));
  m.press();
  EXPECT_EQ(cvar("hud_inventory_scale"), "0.5") << "the left end";
  m.move(ImVec2(r.Max.x - 2.0f, r.GetCenter().y));
  EXPECT_EQ(cvar("hud_inventory_scale"), "3");
  EXPECT_FALSE(std::filesystem::exists(config()));
  m.release();
  EXPECT_TRUE(std::filesystem::exists(config()));
  run("hud_scale 2; cl_bob 1.7");
  fill_settings_values(*app_);
  ASSERT_TRUE(m.click(page(), id({EN.label("Reset sizes")})));
  EXPECT_EQ(cvar("hud_inventory_scale"), "1");
  EXPECT_EQ(cvar("hud_scale"), "1");
  EXPECT_EQ(menu().values["hud_scale"], "1");
  EXPECT_EQ(cvar("cl_bob"), "1.7") << "the hand is its own reset";
  ASSERT_TRUE(m.click(page(), id({EN.label("Reset hand")})));
  EXPECT_EQ(cvar("cl_bob"), "1");
}

TEST_F(SettingsScreen, InventoryCombosListTheSidesItemsAndAPickMovesThemAsTheLayoutDoes) {
  app_->settings.slots_trolls = slot_layout_parse(cvar("cl_inventory_trolls"), TEAM_TROLLS, nullptr);
  app_->settings.slots_hunters = slot_layout_parse(cvar("cl_inventory_hunters"), TEAM_HUNTERS, nullptr);
  open_page(SETTINGS_PAGE_INVENTORY);
  for (int slot = 0; slot < SLOT_COUNT; ++slot) {
    EXPECT_EQ(rect({1, slot, EN.label("##slot")}).Min.y, rect({0, slot, EN.label("##slot")}).Min.y)
        << "the Hunters' slot " << slot + 1 << " level with the Trolls'";
  }
  struct Case {
    int group;
    std::vector<const char*> listed;
    std::vector<const char*> absent;
  };
  const Case cases[] = {
      {0, {"(empty)", "Medicine", "Smoke bomb"}, {"Wooden stick", "Firework", "Empty hands"}},
      {1, {"(empty)", "Wooden stick", "Firework", "Medicine"}, {"Smoke bomb", "Empty hands"}},
  };
  test::Pointer m = mouse();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.group);
    ASSERT_TRUE(m.click(page(), id({c.group, 1, EN.label("##slot")})));
    ImGuiWindow* popup = test::window_named("##Combo_00");
    ASSERT_NE(popup, nullptr);
    float y = -1.0f;
    for (const char* item : c.listed) {
      const ImRect r = m.rect(popup, test::widget_id(popup, {EN.label(item)}));
      EXPECT_GT(r.Min.y, y) << item << " in its place";
      y = r.Min.y;
    }
    for (const char* item : c.absent) {
      EXPECT_EQ(m.rect(popup, test::widget_id(popup, {EN.label(item)})).GetWidth(), 0.0f) << item;
    }
    m.key(ImGuiKey_Escape);
  }
  // Slot 2 of the Hunters ("firework") takes the stick: the firework moves to
  // the stick's slot 3, and the whole layout is set.
  EXPECT_EQ(cvar("cl_inventory_hunters"), "medicine firework stick -");
  ASSERT_TRUE(m.click(page(), id({1, 1, EN.label("##slot")})));
  ImGuiWindow* popup = test::window_named("##Combo_00");
  ASSERT_NE(popup, nullptr);
  ASSERT_TRUE(m.click(popup, test::widget_id(popup, {EN.label("Wooden stick")})));
  EXPECT_EQ(cvar("cl_inventory_hunters"), "medicine stick firework -");
  EXPECT_EQ(cvar("cl_inventory_trolls"), "medicine - - smoke");
  // The Trolls' slot 1 emptied: medicine goes to the first empty slot.
  ASSERT_TRUE(m.click(page(), id({0, 0, EN.label("##slot")})));
  popup = test::window_named("##Combo_00");
  ASSERT_NE(popup, nullptr);
  ASSERT_TRUE(m.click(popup, test::widget_id(popup, {EN.label("(empty)")})));
  EXPECT_EQ(cvar("cl_inventory_trolls"), "- medicine - smoke");
}

TEST_F(SettingsScreen, SoundSlidersMoveTheMixerAndPlayTheirSampleOnceOnRelease) {
  audio_driver_use("dummy");
  ui_sounds_start(app_->sounds, resource_dir() + "ui/sounds/");
  Mixer& mixer = app_->sounds.mixer;
  ASSERT_NE(mixer.stream, nullptr);
  // Paused, the short sample can't end before it is counted on a busy machine.
  ASSERT_TRUE(SDL_PauseAudioStreamDevice(mixer.stream)) << SDL_GetError();
  const int clip = app_->sounds.clip_of[84];  // the footsteps' sample
  ASSERT_GE(clip, 0);
  const auto mixer_state = [&](int* voices) {
    SDL_LockAudioStream(mixer.stream);
    const float gain = mixer.core.clips[static_cast<size_t>(clip)].gain;
    *voices = 0;
    for (const MixerVoice& v : mixer.core.voices) *voices += v.clip == clip;
    SDL_UnlockAudioStream(mixer.stream);
    return gain;
  };
  menu().volumes[3] = 0.5f;
  open_page(SETTINGS_PAGE_SOUND);
  test::Pointer m = mouse();
  const ImRect r = m.rect(page(), id({"##sounds", "snd_vol_footsteps", EN.label("##volume")}));
  ASSERT_GT(r.GetWidth(), 0.0f);
  m.move(ImVec2(r.GetCenter().x, r.GetCenter().y));
  m.press();
  std::vector<std::string> seen;
  for (float f : {0.2f, 0.8f}) {
    m.move(ImVec2(r.Min.x + r.GetWidth() * f, r.GetCenter().y));
    int voices = 0;
    const float gain = mixer_state(&voices);
    seen.push_back(cvar("snd_vol_footsteps"));
    EXPECT_FLOAT_EQ(gain, std::stof(seen.back())) << "the mixer follows in the frame";
    EXPECT_EQ(voices, 0);
    EXPECT_FALSE(std::filesystem::exists(config()));
  }
  EXPECT_NE(seen[0], seen[1]);
  m.release();
  int voices = 0;
  mixer_state(&voices);
  EXPECT_EQ(voices, 1) << "the sample, once";
  EXPECT_TRUE(std::filesystem::exists(config()));

  // An announcer switch saves at once, without a sample.
  std::filesystem::remove(config());
  menu().announce[2] = true;
  ASSERT_TRUE(m.click(page(), id({"##sounds", "snd_announce_kills", EN.label("On")})));
  EXPECT_EQ(cvar("snd_announce_kills"), "0");
  EXPECT_FALSE(menu().announce[2]);
  EXPECT_TRUE(std::filesystem::exists(config()));
  mixer_state(&voices);
  EXPECT_LE(voices, 1);

  // The reset asks twice.
  run("volume 0.2");
  ASSERT_TRUE(m.click(page(), id({EN.label("Reset to defaults")})));
  EXPECT_EQ(cvar("volume"), "0.2");
  EXPECT_TRUE(menu().sounds_reset_armed);
  ASSERT_TRUE(m.click(page(), id({EN.label("Click again to reset every slider")})));
  EXPECT_EQ(cvar("volume"), "0.7");
  EXPECT_EQ(cvar("snd_announce_kills"), "1");
  EXPECT_FALSE(menu().sounds_reset_armed);
  ui_sounds_stop(app_->sounds);
  audio_hints_reset();
}

TEST_F(SettingsScreen, TheMouseTurnLineAndTheDemosPageTexts) {
  open_page(SETTINGS_PAGE_MOUSE);
  EXPECT_NE(text_.find("41.6 cm of mouse at 400 DPI, 20.8 at 800, 10.4 at 1600"), std::string::npos) << text_;
  // The sensitivity and raw input help lines both name the game whose values
  // carry over.
  size_t named = 0;
  for (size_t at = text_.find("Zarn"); at != std::string::npos; at = text_.find("Zarn", at + 1)) ++named;
  EXPECT_EQ(named, 2u) << text_;
  run("m_yaw 0");
  fill_settings_values(*app_);
  frame();
  EXPECT_EQ(text_.find("One full turn"), std::string::npos);
  menu().values.erase("sensitivity");
  run("m_yaw 0.022");
  frame();
  EXPECT_EQ(text_.find("One full turn"), std::string::npos) << "no sensitivity text: no line";

  open_page(SETTINGS_PAGE_DEMOS);
  EXPECT_NE(text_.find("Start / stop a recording: not set"), std::string::npos);
  run("bind F demo_toggle; bind g \"demo_toggle; echo\"");
  menu().demo_keep = 10;
  frame();
  EXPECT_NE(text_.find("Start / stop a recording: f"), std::string::npos) << "as key_name writes it";
  EXPECT_NE(text_.find("about 300 MB at most"), std::string::npos);
  // Ctrl+click types any number in, and it is sent as typed; the cvar keeps
  // 200 of it, and the size is of those 200.
  test::Pointer m = mouse();
  const ImRect keep = rect({"##demo_keep"});
  ASSERT_GT(keep.GetWidth(), 0.0f);
  m.move(keep.GetCenter());
  ImGui::GetIO().AddKeyEvent(ImGuiMod_Ctrl, true);
  m.press();
  m.release();
  ImGui::GetIO().AddKeyEvent(ImGuiMod_Ctrl, false);
  m.key(ImGuiKey_Backspace);
  m.type("2000000000");
  m.key(ImGuiKey_Enter);
  EXPECT_EQ(menu().demo_keep, 2000000000);
  EXPECT_EQ(cvar("cl_demo_keep"), "200");
  frame();
  EXPECT_NE(text_.find("about 6000 MB at most"), std::string::npos) << text_;
  ASSERT_TRUE(mouse().click(page(), id({EN.label("Open the demos folder")})));
  EXPECT_TRUE(std::filesystem::is_directory(demo_folder(user_dir())));
  // The Keyboard page shows the same key upper-cased.
  open_page(SETTINGS_PAGE_KEYBOARD);
  EXPECT_GT(rect({"Game", 27 * 2, EN.label("F")}).GetWidth(), 0.0f);
}

TEST_F(SettingsScreen, TheKeyboardPageShowsEachRowsFirstTwoExactBinds) {
  run("unbindall; bind w +forward; bind UPARROW +forward; bind ALT +forward; bind MOUSE1 +attack; "
      "bind MWHEELUP invnext; bind SPACE \"+jump; echo\"");
  open_page(SETTINGS_PAGE_KEYBOARD);
  struct Cell {
    const char* table;
    int row;
    int column;
    const char* text;
  };
  const Cell cells[] = {
      {"Movement", 0, 0, "W"},      {"Movement", 0, 1, "UPARROW"}, {"Movement", 4, 0, "-"},
      {"Items", 8, 0, "Left mouse"}, {"Items", 9, 0, "Wheel up"},   {"Items", 9, 1, "-"},
  };
  for (const Cell& c : cells) {
    EXPECT_GT(rect({c.table, c.row * 2 + c.column, EN.label(c.text)}).GetWidth(), 0.0f)
        << c.table << " row " << c.row << " column " << c.column << ": " << c.text;
  }
  // A right click clears a bound cell; on "-" it does nothing.
  ASSERT_TRUE(mouse().click(page(), id({"Movement", 1, EN.label("UPARROW")}), 1));
  EXPECT_EQ(app_->binds[key_from_name("UPARROW")], "");
  EXPECT_EQ(app_->binds[key_from_name("ALT")], "+forward") << "now shown in its place";
  ASSERT_TRUE(mouse().click(page(), id({"Movement", 4 * 2, EN.label("-")}), 1));
  EXPECT_EQ(menu().capture_row, -1);
}

// A key's name is shown as it is in every language, even where the catalogue
// translates the same letter (the scoreboard's column letters A, D, H and
// K); the mouse buttons' names are words and are translated.
TEST_F(SettingsScreen, KeyNamesShowAsTheyAreInEveryLanguage) {
  run("unbindall; bind a +moveleft; bind d +moveright; bind h +jump; bind k +duck; bind MOUSE1 +attack");
  for (const char* language : LANGUAGES) {
    run(std::string("cl_language ") + language);
    const Localizer loc(language);
    open_page(SETTINGS_PAGE_KEYBOARD);
    struct Row {
      const char* action;
      const char* key;
    };
    const Row rows[] = {{"Move left", "A"}, {"Move right", "D"}, {"Jump", "H"}, {"Duck", "K"},
                        {"Use item", loc("Left mouse")}};
    for (const Row& r : rows) {
      // The page's text as Dear ImGui logs a table row: "| action | [ key ] | [ other ] |".
      const std::string row = std::string("| ") + loc(r.action) + " | [ " + r.key + " ] |";
      EXPECT_NE(text_.find(row), std::string::npos) << language << ": " << row;
    }
  }
}

TEST_F(SettingsScreen, TheCrosshairPageSwatchesAndSize) {
  open_page(SETTINGS_PAGE_CROSSHAIR);
  test::Pointer m = mouse();
  ASSERT_TRUE(m.click(page(), id({"##crosshair_layout", "##crosshair", 3, "##preset"})));
  EXPECT_EQ(cvar("crosshair_color"), "0 230 255");
  EXPECT_TRUE(std::filesystem::exists(config()));
  EXPECT_FLOAT_EQ(menu().crosshair_rgb[2], 1.0f);
  std::filesystem::remove(config());
  const ImRect size = m.rect(page(), id({"##crosshair_layout", "##crosshair", "crosshair_size", EN.label("##v")}));
  ASSERT_GT(size.GetWidth(), 0.0f);
  m.move(ImVec2(size.Min.x + 2.0f, size.GetCenter().y));
  m.press();
  EXPECT_EQ(cvar("crosshair_size"), "1");
  EXPECT_EQ(menu().crosshair_size, 1);
  EXPECT_FALSE(std::filesystem::exists(config()));
  m.release();
  EXPECT_TRUE(std::filesystem::exists(config()));
  // The colour picker, dragged: set every frame, saved once on release.
  std::filesystem::remove(config());
  ASSERT_TRUE(m.click(page(), id({"##crosshair_layout", "##crosshair", "##colour", "##ColorButton"})));
  m.frame();  // the popup takes its size in its second frame
  m.frame();
  ImGuiWindow* popup = test::window_named("##Popup_");
  ASSERT_NE(popup, nullptr);
  const ImRect wheel = m.rect_by_hover(popup, test::widget_id(popup, {"##picker", "hsv"}), 24.0f);
  ASSERT_GT(wheel.GetWidth(), 100.0f);
  const std::string before = cvar("crosshair_color");
  m.move(wheel.GetCenter());
  m.press();
  m.move(ImVec2(wheel.GetCenter().x - 6.0f, wheel.GetCenter().y + 8.0f));
  const std::string dragged = cvar("crosshair_color");
  EXPECT_NE(dragged, before);
  EXPECT_FALSE(std::filesystem::exists(config()));
  m.release();
  EXPECT_TRUE(std::filesystem::exists(config())) << "saved when the picker is let go";
  EXPECT_EQ(cvar("crosshair_color"), rgb_text(menu().crosshair_rgb.data()));
  m.key(ImGuiKey_Escape);

  ASSERT_TRUE(m.click(page(), id({"##crosshair_layout", EN.label("Shown")})));
  EXPECT_EQ(cvar("crosshair"), "0");
  EXPECT_GT(rect({"##crosshair_layout", EN.label("Hidden")}).GetWidth(), 0.0f);
}

// The README's promise of every screen whole down to 800x450 holds for the
// Crosshair page in every language: its reset button, whose words the
// Inventory page shows whole at that size, is no more cut than any other
// label there, wherever on the page it stands.
TEST_F(SettingsScreen, TheCrosshairPageShowsEveryLabelWholeAt800x450InEveryLanguage) {
  ImGui::GetStyle().AntiAliasedLinesUseTex = false;
  const ImVec2 size(800.0f, 450.0f);
  for (const char* language : LANGUAGES) {
    run(std::string("cl_language ") + language);
    open_settings(*app_);
    menu().page = SETTINGS_PAGE_CROSSHAIR;
    const Localizer loc(language);
    const std::string title = std::string(loc("Settings")) + " ";
    const test::ItemsSeen items = scrolled_items(size, title, [] {});
    std::string cut;
    for (const auto& [item, whole] : items) {
      if (!whole || item.find("\xE2\x80\xA6") != std::string::npos) cut += "\n  \"" + item + "\"";
    }
    EXPECT_TRUE(cut.empty()) << language << ", not whole:" << cut;
    EXPECT_TRUE(items.count(loc("Reset to defaults"))) << language << ": no whole reset button";
  }
}

// A word is never parted from its closing bracket on the Keyboard page, in
// the smallest window the game is made for, in any language: no row of an
// action's name starts with ")".
TEST_F(SettingsScreen, TheKeyboardPageKeepsAClosingBracketWithItsWordAt640x360) {
  std::string defaults;
  ASSERT_TRUE(read_config_file("client/default.cfg", &defaults));
  run(cfg_bind_lines(defaults));
  const ImVec2 size(640.0f, 360.0f);
  for (const char* language : LANGUAGES) {
    run(std::string("cl_language ") + language);
    open_settings(*app_);
    menu().page = SETTINGS_PAGE_KEYBOARD;
    int brackets = 0;
    std::vector<std::string> alone;
    page_glyphs_scrolled(size, [&](const std::vector<test::DrawnGlyph>& glyphs) {
      for (size_t i = 1; i < glyphs.size(); ++i) {
        if (glyphs[i].code != U')') continue;
        ++brackets;
        const test::ScreenBox& before = glyphs[i - 1].box;
        const test::ScreenBox& bracket = glyphs[i].box;
        const bool same_row = bracket.y0 < before.y1 && before.y0 < bracket.y1 && bracket.x0 >= before.x0;
        if (!same_row) alone.push_back("at " + test::show(bracket) + ", after " + test::show(before));
      }
    });
    EXPECT_GT(brackets, 0) << language;
    std::string lines;
    for (const std::string& a : alone) lines += "\n  " + a;
    EXPECT_TRUE(alone.empty()) << language << ": a \")\" starts a row" << lines;
  }
}

// The wheel's two directions, bound on the Keyboard page, read whole in
// every language in the two smallest windows the game is made for: a name
// too wide for its cell even drawn at the least size that reads well wraps
// inside it, where cut the two once read alike ("Mausrad...").
TEST_F(SettingsScreen, TheWheelsTwoKeysAreToldApartOnTheKeyboardPage) {
  run("unbindall; bind MWHEELUP invprev; bind MWHEELDOWN invnext");
  for (const ImVec2 size : {ImVec2(800.0f, 450.0f), ImVec2(640.0f, 360.0f)}) {
    for (const char* language : LANGUAGES) {
      SCOPED_TRACE(std::string(language) + " " + std::to_string(static_cast<int>(size.x)) + "x" +
                   std::to_string(static_cast<int>(size.y)));
      run(std::string("cl_language ") + language);
      open_settings(*app_);
      menu().page = SETTINGS_PAGE_KEYBOARD;
      const Localizer loc(language);
      const std::u32string up = test::drawn_form(loc("Wheel up"));
      const std::u32string down = test::drawn_form(loc("Wheel down"));
      ASSERT_NE(up, down);
      bool seen_up = false, seen_down = false;
      page_glyphs_scrolled(size, [&](const std::vector<test::DrawnGlyph>& glyphs) {
        std::u32string read;
        for (const test::DrawnGlyph& g : glyphs) read += g.code;
        seen_up = seen_up || read.find(up) != std::u32string::npos;
        seen_down = seen_down || read.find(down) != std::u32string::npos;
      });
      EXPECT_TRUE(seen_up) << "\"" << loc("Wheel up") << "\" isn't read whole";
      EXPECT_TRUE(seen_down) << "\"" << loc("Wheel down") << "\" isn't read whole";
    }
  }
}

// The keys of a demo's playback stand each on the row of what it does on the
// Demos page, in every language, in the two smallest windows the game is made
// for: every entry of the key lines ("Space pause") is drawn whole on one
// row, or where it is wider than a row, each of its parts after a ", " (a
// part wider than a row wraps on its own).
TEST_F(SettingsScreen, TheDemosPageKeepsEachKeyOnTheRowOfItsWord) {
  for (const ImVec2 size : {ImVec2(800.0f, 450.0f), ImVec2(640.0f, 360.0f)}) {
    for (const char* language : LANGUAGES) {
      run(std::string("cl_language ") + language);
      open_settings(*app_);
      menu().page = SETTINGS_PAGE_DEMOS;
      // Every row drawn as the page scrolls, its letters left to right.
      std::vector<std::u32string> rows;
      page_glyphs_scrolled(size, [&](const std::vector<test::DrawnGlyph>& glyphs) {
        for (size_t i = 0; i < glyphs.size(); ++i) {
          const test::ScreenBox& at = glyphs[i].box;
          const test::ScreenBox* before = i > 0 ? &glyphs[i - 1].box : nullptr;
          if (before == nullptr || at.y0 >= before->y1 || before->y0 >= at.y1 || at.x0 < before->x0) rows.emplace_back();
          rows.back() += glyphs[i].code;
        }
      });
      ImGuiWindow* area = page();
      ASSERT_NE(area, nullptr);
      const float room = area->WorkRect.GetWidth();
      ImFont* font = ImGui::GetIO().Fonts->Fonts[0];
      const Localizer loc(language);
      std::string parted;
      for (const char* keys : SETTINGS_DEMO_KEYS) {
        const std::string line = loc(keys);
        for (size_t at = 0; at < line.size();) {
          const size_t end = std::min(line.find("   ", at), line.size());
          const std::string entry = line.substr(at, end - at);
          for (size_t from = 0; from < entry.size();) {
            const size_t comma = std::min(entry.find(", ", from), entry.size());
            const std::string part = entry.substr(from, comma - from);
            if (font->CalcTextSizeA(17.0f, FLT_MAX, 0.0f, part.c_str()).x > room) {
              from = std::min(comma + 2, entry.size());
              continue;
            }
            const std::u32string letters = test::drawn_form(part.c_str());
            const bool whole = std::any_of(rows.begin(), rows.end(), [&](const std::u32string& row) {
              return row.find(letters) != std::u32string::npos;
            });
            if (!whole) parted += "\n  \"" + part + "\" of \"" + entry + "\"";
            from = std::min(comma + 2, entry.size());
          }
          at = std::min(line.find_first_not_of(' ', end), line.size());
        }
      }
      EXPECT_TRUE(parted.empty()) << language << ", " << size.x << "x" << size.y << ", across rows:" << parted;
    }
  }
}

// A slash set off by blanks between two words ("Afficher / masquer le HUD",
// "Прицел вкл. / выкл.") stays with the word before it wherever a label or
// the help wraps on the Keyboard and Crosshair pages in the smallest window
// the game is made for: no row starts with it.
TEST_F(SettingsScreen, ASlashBetweenWordsStartsNoRowAt640x360) {
  const ImVec2 size(640.0f, 360.0f);
  for (const char* language : {"fr", "ru"}) {
    run(std::string("cl_language ") + language);
    for (const uint32_t page_shown : {SETTINGS_PAGE_KEYBOARD, SETTINGS_PAGE_CROSSHAIR}) {
      open_settings(*app_);
      menu().page = page_shown;
      int slashes = 0;
      std::set<std::string> starting;
      page_glyphs_scrolled(size, [&](const std::vector<test::DrawnGlyph>& glyphs) {
        for (size_t i = 0; i < glyphs.size(); ++i) {
          if (glyphs[i].code != U'/') continue;
          ++slashes;
          const test::ScreenBox* before = i > 0 ? &glyphs[i - 1].box : nullptr;
          if (before != nullptr && test::on_row_of(*before, glyphs[i].box)) continue;
          std::string row;
          for (size_t k = i; k < glyphs.size() && k < i + 24; ++k) {
            if (k > i && !test::on_row_of(glyphs[k - 1].box, glyphs[k].box)) break;
            char bytes[5];
            row.append(bytes, static_cast<size_t>(ImTextCharToUtf8(bytes, glyphs[k].code)));
          }
          starting.insert(row);
        }
      });
      SCOPED_TRACE(std::string(language) + ", page " + std::to_string(page_shown));
      EXPECT_GT(slashes, 0);
      std::string rows;
      for (const std::string& r : starting) rows += "\n  \"" + r + "\"";
      EXPECT_TRUE(starting.empty()) << "rows start with a slash:" << rows;
    }
  }
}

// The Crosshair page's help names a menu path and a quoted action ("Keyboard
// > Game > \"Crosshair on / off\"", in French between guillemets set off by
// blanks): wherever the page wraps it, in every language and in the windows
// the game is played in, an opening guillemet or low quote mark is followed on
// its row by the quote's first letter and a closing guillemet follows the
// quote's last letter on its row.
TEST_F(SettingsScreen, TheCrosshairHelpKeepsEachQuoteMarkWithItsQuote) {
  const ImU32 note = ImGui::ColorConvertFloat4ToU32(ImVec4(0.55f, 0.56f, 0.60f, 1.0f));
  for (const char* language : LANGUAGES) {
    run(std::string("cl_language ") + language);
    for (const ImVec2 size :
         {ImVec2(640.0f, 360.0f), ImVec2(800.0f, 450.0f), ImVec2(1024.0f, 768.0f), ImVec2(1280.0f, 720.0f)}) {
      open_settings(*app_);
      menu().page = SETTINGS_PAGE_CROSSHAIR;
      int marks = 0;
      std::vector<std::string> parted;
      page_glyphs_scrolled(size, [&](std::vector<test::DrawnGlyph> glyphs) {
        std::erase_if(glyphs, [&](const test::DrawnGlyph& g) { return g.colour != note; });
        for (size_t i = 0; i < glyphs.size(); ++i) {
          const char32_t c = glyphs[i].code;
          const bool opens = c == U'\u00AB' || c == U'\u201E';
          if (!opens && c != U'\u00BB') continue;
          ++marks;
          const size_t other = opens ? i + 1 : i - 1;
          if (i == 0 || other >= glyphs.size()) {
            parted.push_back("a mark at the help's end");
            continue;
          }
          const test::DrawnGlyph& a = glyphs[std::min(i, other)];
          const test::DrawnGlyph& b = glyphs[std::max(i, other)];
          if (!test::on_row_of(a.box, b.box)) parted.push_back(test::show(a.box) + " then " + test::show(b.box));
        }
      });
      const std::string text =
          Localizer(language)("A key to hide and show it: Keyboard > Game > \"Crosshair on / off\".");
      if (text.find("\xC2\xAB") != std::string::npos || text.find("\xE2\x80\x9E") != std::string::npos) {
        EXPECT_GT(marks, 0) << language << " at " << size.x << "x" << size.y;
      }
      std::string lines;
      for (const std::string& p : parted) lines += "\n  " + p;
      EXPECT_TRUE(parted.empty()) << language << " at " << size.x << "x" << size.y << ": a mark parted" << lines;
    }
  }
}

// The Sound page's heading over the master volume says a sound's level in
// every language, not the name of the rank "Master" (Polish "Mistrz",
// Russian "Мастер"); English shows "Master" and nothing of the key's sense.
TEST_F(SettingsScreen, TheSoundPagesHeadingIsTheMasterLevelNotTheRank) {
  for (const char* language : LANGUAGES) {
    run(std::string("cl_language ") + language);
    open_settings(*app_);
    open_page(SETTINGS_PAGE_SOUND);
    int unknown = 0;
    std::u32string drawn;
    for (int attempt = 0; attempt < 3; ++attempt) {
      frame();
      drawn = test::drawn_text("##settings/##settings_page", &unknown);
      if (unknown == 0) break;
    }
    const Localizer loc(language);
    const std::u32string rank = test::drawn_form(loc("Master"));
    const std::string said = loc("Master##volume");
    const std::string heading = said.substr(0, said.find("##"));
    EXPECT_NE(drawn.find(test::drawn_form(heading.c_str())), std::u32string::npos) << language << ": " << heading;
    EXPECT_EQ(drawn.find(U"##"), std::u32string::npos) << language;
    if (std::string(language) != "en") {
      EXPECT_EQ(drawn.find(rank), std::u32string::npos) << language << ": the rank's word " << loc("Master");
    }
  }
}

// Each text of the catalogue with the columns it stands in, as a bit each.
std::map<std::string, uint32_t> catalogue_columns() {
  std::map<std::string, uint32_t> columns;
  for (std::size_t r = 0; r < CATALOG_ROWS; ++r) {
    for (int c = 0; c < CATALOG_LANGUAGES; ++c) columns[CATALOG[r][c]] |= 1u << c;
  }
  return columns;
}

// In every language, at the sizes the game is played at and down to the
// smallest window it is made for, every page shows each of its labels and
// buttons whole (a label too long for its room in a small window is one that
// ends in "\xE2\x80\xA6" and shows so): nothing is cut at a side or by its own
// box without that mark, out of a scroll's reach, or run into the widget
// beside it. Each page is scrolled through, since Dear ImGui leaves out what
// lies outside the view, and the two-click resets are seen armed too. And no
// text that the catalogue translates shows in English or in the language the
// screen had before: the language is changed as a player changes it while
// the screen is open, with a console line.
TEST_F(SettingsScreen, EveryPageShowsWholeOrMarkedDownTo640x360InEveryLanguage) {
  ImGui::GetStyle().AntiAliasedLinesUseTex = false;
  // The Graphics API list as this machine's game shows it: Vulkan runs, and
  // OpenGL has no driver.
  app_->renderer.backend = RenderBackend::VULKAN;
  app_->renderer.gpu_name = "llvmpipe (LLVM 15.0.6, 256 bits)";
  // The shipped keys, and the recording key's name beside its label.
  std::string defaults;
  ASSERT_TRUE(read_config_file("client/default.cfg", &defaults));
  run(cfg_bind_lines(defaults));
  run("bind f5 demo_toggle");
  run("cl_language ru");
  open_settings(*app_);
  const std::map<std::string, uint32_t> columns = catalogue_columns();
  struct Page {
    uint32_t page;
    bool armed;
  };
  std::vector<Page> pages;
  for (uint32_t p = 0; p < 9; ++p) pages.push_back({p, false});
  pages.push_back({SETTINGS_PAGE_KEYBOARD, true});
  pages.push_back({SETTINGS_PAGE_SOUND, true});
  for (int column = 0; column < CATALOG_LANGUAGES; ++column) {
    const char* language = LANGUAGES[column];
    console_line(std::string("cl_language ") + language);
    ASSERT_EQ(cvar("cl_language"), language);
    const Localizer loc(language);
    const std::string title = std::string(loc("Settings")) + " ";
    // From 1088x688 up the screen's box is its largest, 1040x640, and a
    // larger window only moves it: 1280x720 stands for them all.
    for (const ImVec2 size : {ImVec2(1280.0f, 720.0f), ImVec2(800.0f, 450.0f), ImVec2(640.0f, 360.0f)}) {
      for (const Page& p : pages) {
        menu().page = p.page;
        menu().keys_reset_armed = menu().sounds_reset_armed = p.armed;
        std::vector<std::string> cut;
        const test::ItemsSeen items = scrolled_items(size, title, [&] {
          for (std::string& line : test::cut_off("##settings")) {
            // The picked entry's fill reaches half an item spacing past the
            // entry, a few pixels more than the list scrolls to: no word.
            if (line.find("sidebar") != std::string::npos && line.find("shape out of reach") != std::string::npos) {
              continue;
            }
            cut.push_back(std::move(line));
          }
        });
        for (const auto& [item, whole] : items) {
          if (!whole) cut.push_back("not shown whole: \"" + item + "\"");
          // An item whose text the catalogue translates was left in English.
          // One letter is a key's name, shown as it is whatever the catalogue
          // says of the same letter.
          if (item.size() > 1 && std::strcmp(loc(item.c_str()), item.c_str()) != 0) {
            cut.push_back("in English: \"" + item + "\"");
          }
          // Or it is in another language: the catalogue has it there and not
          // in this one.
          const auto found = columns.find(item);
          const uint32_t others = found == columns.end() ? 0u : found->second & ~1u & ~(1u << column);
          if (item.size() > 1 && others != 0 && (found->second & (1u << column)) == 0) {
            for (int c = 1; c < CATALOG_LANGUAGES; ++c) {
              if (others & (1u << c)) cut.push_back(std::string("in ") + LANGUAGES[c] + ": \"" + item + "\"");
            }
          }
        }
        std::sort(cut.begin(), cut.end());
        cut.erase(std::unique(cut.begin(), cut.end()), cut.end());
        std::string lines;
        for (const std::string& line : cut) lines += "\n  " + line;
        EXPECT_TRUE(cut.empty()) << language << ", " << size.x << " x " << size.y << ", page " << p.page
                                 << (p.armed ? " armed" : "") << ":" << lines;
      }
    }
  }
}

}  // namespace
}  // namespace qm::settings_screen_test

namespace qm::settings_screen_test {
namespace {

// The settings screen as pixels on the machine's Vulkan driver, with the
// Graphics API list the running renderer and its probes give. One renderer
// and window serve the suite: their start and shutdown under the thread
// sanitizer took two thirds of these tests' time. Each test has Dear ImGui
// of its own, and the log lines of the renderer's start with its own.
class SettingsPixels : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    Suite& s = suite();
    s = Suite{};
    // As test::GpuTest starts SDL's video.
    if (!std::getenv("SDL_VIDEO_DRIVER") && !std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) {
      SDL_SetHint(SDL_HINT_VIDEO_DRIVER, "offscreen");
    }
    for (const char* library : {"libvulkan.so.1", "libX11.so.6", "libvulkan_lvp.so"}) {
      dlopen(library, RTLD_NOW | RTLD_NODELETE);
    }
    if (!SDL_Init(SDL_INIT_VIDEO)) {
      s.failure = std::string("SDL_Init: ") + SDL_GetError();
      return;
    }
    if (!test::swapchain_possible()) {
      s.skip = "no swapchain on this machine's Vulkan driver";
      return;
    }
    LogCatch start;
    log_catch_start(start);
    const RendererWindowFn window_fn = [](uint64_t) {
      if (!suite().window) suite().window = SDL_CreateWindow("settings", 1280, 720, 0);
      return suite().window;
    };
    const bool ok = renderer_init(s.renderer, RenderBackend::VULKAN, false, window_fn);
    log_catch_stop(start);
    s.start_lines = std::move(start.lines);
    if (!ok) s.failure = "no renderer";
  }
  static void TearDownTestSuite() {
    Suite& s = suite();
    if (s.target) SDL_ReleaseGPUTexture(s.renderer.gpu.device, s.target);
    renderer_shutdown(s.renderer);
    if (s.window) SDL_DestroyWindow(s.window);
    SDL_Quit();
    s = Suite{};
  }

  void SetUp() override {
    log_.lines = suite().start_lines;
    log_catch_start(log_);
    ASSERT_TRUE(suite().failure.empty()) << suite().failure << "\n" << all_lines();
    if (!suite().skip.empty()) {
      if (std::getenv("CI")) FAIL() << "no display for a swapchain in CI: run the tests under xvfb-run -a";
      GTEST_SKIP() << suite().skip;
    }
    ImGui::CreateContext();
    ImGui::GetIO().IniFilename = nullptr;
    ui_apply_style(resource_dir() + "ui/fonts/NotoSansMono-Regular.ttf");
    ASSERT_TRUE(renderer_imgui_init(renderer_)) << all_lines();
  }
  void TearDown() override {
    renderer_imgui_shutdown(renderer_);
    if (ImGui::GetCurrentContext()) ImGui::DestroyContext();
    log_catch_stop(log_);
  }

  int lines_starting(const std::string& prefix) const {
    int n = 0;
    for (const std::string& line : log_.lines) n += line.rfind(prefix, 0) == 0;
    return n;
  }
  std::string all_lines() const {
    std::string text;
    for (const std::string& line : log_.lines) text += line + "\n";
    return text;
  }

  // One frame of the screen drawn into a 1280 x 720 texture, cleared first;
  // read back as RGBA when `keep`. The texture is the suite's: under the
  // thread sanitizer a new one for each frame cost more than its drawing.
  void frame(bool keep = false) {
    renderer_imgui_new_frame(renderer_);
    test::settings_frame([this] { draw_settings(EN, menu_, false); }, nullptr);
    SDL_GPUDevice* device = renderer_.gpu.device;
    SDL_GPUTexture*& target = suite().target;
    if (!target) target = test::test_texture(device, renderer_.gpu.swapchain_format, 1280, 720);
    ASSERT_NE(target, nullptr) << SDL_GetError();
    const float clear[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    renderer_.frame_cmd = SDL_AcquireGPUCommandBuffer(device);
    renderer_.frame_target = target;
    renderer_.frame_width = 1280;
    renderer_.frame_height = 720;
    renderer_draw_ui(renderer_, ImGui::GetDrawData(), clear);
    renderer_end_frame(renderer_);
    if (keep) rgba_ = test::texture_read(device, target, renderer_.gpu.swapchain_format, 1280, 720);
  }
  test::Pointer pointer() {
    return test::Pointer{[this] { frame(); }};
  }
  ImRect rect(std::initializer_list<test::IdPart> path) {
    ImGuiWindow* page = test::settings_page_window();
    return page ? pointer().rect(page, test::widget_id(page, path)) : ImRect();
  }
  struct Rgb {
    int r, g, b;
  };
  Rgb at(float x, float y) const {
    const auto c = [&](int i) {
      return test::channel_at(rgba_, 1280, static_cast<uint32_t>(x), static_cast<uint32_t>(y), i);
    };
    return Rgb{c(0), c(1), c(2)};
  }
  static bool near(Rgb a, Rgb b, int tolerance) {
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
  }
  static std::string show(Rgb c) {
    return std::to_string(c.r) + " " + std::to_string(c.g) + " " + std::to_string(c.b);
  }
  // The brightest pixel of a rectangle, by the mean of its channels.
  int brightest(const ImRect& r) const {
    int most = 0;
    for (float y = r.Min.y + 1.0f; y < r.Max.y - 1.0f; y += 1.0f) {
      for (float x = r.Min.x + 1.0f; x < r.Max.x - 1.0f; x += 1.0f) {
        const Rgb c = at(x, y);
        most = std::max(most, (c.r + c.g + c.b) / 3);
      }
    }
    return most;
  }

  struct Suite {
    std::string failure;  // the start failed
    std::string skip;     // no swapchain here
    std::vector<std::string> start_lines;
    SDL_Window* window = nullptr;
    Renderer renderer;
    SDL_GPUTexture* target = nullptr;
  };
  static Suite& suite() {
    static Suite s;
    return s;
  }

  Renderer& renderer_ = suite().renderer;
  LogCatch log_;
  SettingsMenu menu_;
  std::vector<uint8_t> rgba_;
};

TEST_F(SettingsPixels, TheGraphicsApiListNamesTheRunningGpuAndGreysWhatCantStart) {
  std::vector<uint8_t> codes;
  settings_backend_list(menu_, codes, renderer_, "auto", EN);
  ASSERT_EQ(menu_.options.size(), 3u);
  ASSERT_EQ(codes.size(), 3u);
  EXPECT_EQ(menu_.options[0].name, "Auto (best available)");
  EXPECT_TRUE(menu_.options[0].available);
  EXPECT_EQ(menu_.options[0].detail, "");
  EXPECT_EQ(menu_.options[1].name, "Vulkan");
  EXPECT_TRUE(menu_.options[1].running);
  EXPECT_EQ(menu_.options[1].detail, renderer_.gpu_name);
  EXPECT_EQ(codes[1], static_cast<uint8_t>(RenderBackend::VULKAN));
  EXPECT_EQ(menu_.options[2].name, "OpenGL");
  EXPECT_FALSE(menu_.options[2].available);
  EXPECT_FALSE(menu_.options[2].running);
  // One reason for every backend that can't start, whatever the driver said,
  // in the player's language; the page shows it beside the name.
  const char* const why = "not supported by this PC's GPU driver";
  EXPECT_EQ(menu_.options[2].detail, why);
  menu_.page = SETTINGS_PAGE_GRAPHICS;
  for (const char* language : LANGUAGES) {
    const Localizer loc(language);
    settings_backend_list(menu_, codes, renderer_, "auto", loc);
    EXPECT_EQ(menu_.options[2].detail, loc(why)) << language;
    frame();
    ImGuiWindow* page = test::settings_page_window();
    ASSERT_NE(page, nullptr);
    ImGui::SetScrollY(page, page->ScrollMax.y);  // the list ends the page
    std::string shown;
    renderer_imgui_new_frame(renderer_);
    test::settings_frame([&] { draw_settings(loc, menu_, false); }, &shown);
    EXPECT_NE(shown.find(std::string("OpenGL   \xC2\xB7   ") + loc(why)), std::string::npos) << language << shown;
  }
  settings_backend_list(menu_, codes, renderer_, "auto", EN);
  EXPECT_EQ(menu_.configured_backend, 0);
  EXPECT_EQ(menu_.running_line, "Running: Vulkan on " + renderer_.gpu_name);

  settings_backend_list(menu_, codes, renderer_, "metal", EN);
  EXPECT_EQ(menu_.configured_backend, 0) << "not listed here: the automatic entry";
  EXPECT_EQ(menu_.running_line, "Running: Vulkan on " + renderer_.gpu_name + "  (Metal isn't supported here)");
  settings_backend_list(menu_, codes, renderer_, "vulkan", EN);
  EXPECT_EQ(menu_.configured_backend, 1);
  EXPECT_EQ(menu_.selected_backend, 1);
  settings_backend_list(menu_, codes, renderer_, "no such api", EN);
  EXPECT_EQ(menu_.running_line, "Running: Vulkan on " + renderer_.gpu_name);
}

TEST_F(SettingsPixels, PictureTheGraphicsPage) {
  std::vector<uint8_t> codes;
  settings_backend_list(menu_, codes, renderer_, "auto", EN);
  menu_.page = SETTINGS_PAGE_GRAPHICS;
  menu_.resolution_percent = 100;
  frame();
  frame();
  // Each group is found, scrolled into view, then pictured.
  const ImRect picked = rect({EN.label("100%")});
  const ImRect other = rect({EN.label("85%")});
  ASSERT_GT(picked.GetWidth(), 0.0f);
  pointer().away();
  frame(true);
  const Rgb fill = at(picked.Min.x + 5.0f, picked.Min.y + 5.0f);
  EXPECT_TRUE(near(fill, Rgb{217, 71, 26}, 3)) << "picked_resolution_fill " << show(fill);
  const Rgb unpicked = at(other.Min.x + 5.0f, other.Min.y + 5.0f);
  EXPECT_TRUE(near(unpicked, Rgb{43, 43, 48}, 3)) << "other_resolution_fill " << show(unpicked);

  const ImRect reset = rect({"picture", EN.label("Reset to defaults")});
  ASSERT_GT(reset.GetWidth(), 0.0f);
  pointer().away();
  frame(true);
  // The "Picture" title left of its reset button, in the accent colour.
  const ImGuiWindow* page = test::settings_page_window();
  int accent = 0;
  for (float y = reset.Min.y - 12.0f; y < reset.Max.y + 12.0f; y += 1.0f) {
    for (float x = page->Pos.x; x < page->Pos.x + 180.0f; x += 1.0f) accent += near(at(x, y), Rgb{250, 92, 41}, 14);
  }
  EXPECT_GT(accent, 25) << "accent_section_title";

  // At the foot of the page: the list, with OpenGL greyed beside Vulkan.
  const ImRect vulkan = rect({1, "###graphics_api"});
  const ImRect opengl = rect({2, "###graphics_api"});
  ASSERT_GT(opengl.GetWidth(), 0.0f);
  pointer().away();
  frame(true);
  const int lit = brightest(vulkan);
  const int greyed = brightest(opengl);
  EXPECT_GT(lit, 190) << "vulkan_entry_text";
  EXPECT_LT(greyed, lit * 3 / 4) << "greyed_opengl_entry " << greyed << " beside " << lit;
  EXPECT_EQ(lines_starting("QM-REN-"), 0) << all_lines();
}

TEST_F(SettingsPixels, PictureTheCrosshairPreviewOnItsTwoBackgrounds) {
  menu_.page = SETTINGS_PAGE_CROSSHAIR;
  menu_.crosshair_size = 10;
  menu_.crosshair_gap = 3;
  menu_.crosshair_thickness = 2;
  menu_.crosshair_rgb = {1.0f, 60.0f / 255.0f, 220.0f / 255.0f};
  frame();
  frame();
  pointer().away();
  frame(true);
  // The light panel: the box of its exact colour, the dark one right under it.
  int x0 = 1280, y0 = 720, x1 = -1, y1 = -1;
  for (int y = 0; y < 720; ++y) {
    for (int x = 0; x < 1280; ++x) {
      if (!near(at(x, y), Rgb{150, 170, 120}, 1)) continue;
      x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
    }
  }
  ASSERT_GE(x1, 0) << "light_background";
  const float w = static_cast<float>(x1 - x0 + 1);
  const float h = static_cast<float>(y1 - y0 + 1);
  EXPECT_NEAR(h, std::min(w * 0.5f, 150.0f), 1.0f);
  const Rgb dark = at(static_cast<float>(x0) + 2.0f, static_cast<float>(y1) + h - 2.0f);
  EXPECT_TRUE(near(dark, Rgb{28, 30, 34}, 1)) << "dark_background " << show(dark);
  // An arm of each crosshair: thickness 2 on whole pixels, from 3 to 13
  // right of the centre, alpha 235 over its panel.
  for (int panel = 0; panel < 2; ++panel) {
    SCOPED_TRACE(panel);
    const float cx = std::round(static_cast<float>(x0) + w * 0.5f);
    const float cy = std::round(static_cast<float>(y0) + h * (panel == 0 ? 0.5f : 1.5f));
    const Rgb under = panel == 0 ? Rgb{150, 170, 120} : Rgb{28, 30, 34};
    const auto over = [](int c, int u) { return static_cast<int>(c * 235.0f / 255.0f + u * 20.0f / 255.0f + 0.5f); };
    const Rgb arm{over(255, under.r), over(60, under.g), over(220, under.b)};
    for (float dy : {-1.0f, 0.0f}) {
      EXPECT_TRUE(near(at(cx + 8.0f, cy + dy), arm, 4)) << "arm_pixel " << show(at(cx + 8.0f, cy + dy));
    }
    EXPECT_TRUE(near(at(cx + 8.0f, cy + 1.0f), under, 1)) << "below the arm " << show(at(cx + 8.0f, cy + 1.0f));
    EXPECT_TRUE(near(at(cx + 1.0f, cy), under, 1)) << "the gap " << show(at(cx + 1.0f, cy));
  }
}

}  // namespace
}  // namespace qm::settings_screen_test
