// test labels: threads
// The lobby's Demos tab over a folder of demo files the game's recorder
// wrote, one with a damaged header and one of another format version: the
// list's titles and marks, deleting with two clicks, the selection kept by
// name, and the folder's address as a reader of addresses reads it back; and
// in the started game, demos a player was sent under names written like
// console commands, played with the pointer.
#include <curl/curl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include "app/app.h"
#include "core/game_rule_cvars.h"
#include "core/placeholder_commands.h"
#include "core/platform.h"
#include "core/text.h"
#include "imgui.h"
#include "imgui_internal.h"
#include "net/demo_library.h"
#include "net/demo_recorder.h"
#include "tests/app_pointer.h"
#include "tests/demo_control.h"
#include "tests/settings_frames.h"
#include "tests/test_support.h"
#include "tests/ui_context.h"
#include "tests/x_server.h"

namespace qm::demos_tab_test {
namespace {

namespace fs = std::filesystem;
constexpr float W = 1280.0f;
constexpr float H = 720.0f;

class DemosTab : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = demo_folder(user_dir());
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    app_ = std::make_unique<App>();
    App& app = *app_;
    command_system_init(app.commands);
    app.cvars = register_client_cvars(app.commands);
    register_game_rule_cvars(app.commands.cvars);
    binds_register_commands(app.commands, app.binds);
    register_placeholder_commands(app.commands);
    register_app_commands(app);
    // No service here: the lobby's calls fail at once and the tab is all there is.
    cvar_set(app.commands.cvars, "cl_api_url", "http://example.invalid", CvarSetOptions{});
    context_ = ImGui::CreateContext();
    ui_apply_style(resource_dir() + "ui/fonts/NotoSansMono-Regular.ttf");
    ImGuiIO& io = ImGui::GetIO();
    io.BackendFlags |= ImGuiBackendFlags_RendererHasTextures;
    io.DisplaySize = ImVec2(W, H);
    io.DeltaTime = 1.0f / 60.0f;
  }
  void TearDown() override {
    close_lobby(*app_);
    ui_image_free(app_->menu_background);
    ui_image_free(app_->menu_logo);
    ImGui::DestroyContext(context_);
    fs::remove_all(folder_);
  }

  void record(const std::string& stem, const std::string& map) {
    auto rec = std::make_unique<DemoRecorder>();
    DemoHeader header;
    header.time = 1764620000;
    header.map = map;
    header.title = "Local game";
    header.player = "Ada";
    std::string err;
    ASSERT_TRUE(demo_record_start(*rec, folder_ + stem + ".qmdemo", header, &err)) << err;
    demo_record_stop(*rec);
  }
  void write(const std::string& stem, const std::string& bytes) {
    std::ofstream out(folder_ + stem + ".qmdemo", std::ios::binary);
    out << bytes;
  }
  void frame() {
    ImGui::NewFrame();
    ImGui::LogToBuffer();
    draw_ui(*app_);
    text_ = ImGui::GetCurrentContext()->LogBuffer.c_str();
    ImGui::LogFinish();
    ImGui::Render();
  }
  void click(float x, float y) {
    ImGuiIO& io = ImGui::GetIO();
    io.AddMousePosEvent(x, y);
    frame();
    io.AddMouseButtonEvent(0, true);
    frame();
    io.AddMouseButtonEvent(0, false);
    frame();
  }
  bool shows(const std::string& t) const { return text_.find(t) != std::string::npos; }
  int row_named(const std::string& name) const {
    for (size_t i = 0; i < app_->demos_menu.rows.size(); ++i) {
      if (app_->demos_menu.rows[i].name == name) return static_cast<int>(i);
    }
    return -1;
  }

  std::string folder_;
  std::unique_ptr<App> app_;
  ImGuiContext* context_ = nullptr;
  std::string text_;
};

TEST_F(DemosTab, ListsRealDemosAndGreysTheOnesThatCantBePlayed) {
  record("auto_2026-12-01_20-30_jungle_village", "jungle_village");
  record("2026-11-30_18-05_old_fort_duel", "old_fort");
  record("just a name", "jungle_village");
  write("broken", std::string(300, 'x'));
  {
    // The recorder's header with another format number.
    DemoHeader header;
    header.format = static_cast<uint16_t>(DEMO_FORMAT + 1);
    header.map = "jungle_village";
    uint8_t head[DEMO_HEADER_MAX];
    const size_t n = demo_write_header(head, sizeof head, header);
    ASSERT_GT(n, 0u);
    write("2026-11-29_10-00_jungle_village", std::string(reinterpret_cast<char*>(head), n));
  }
  refresh_demos(*app_);
  const DemosMenu& demos = app_->demos_menu;
  ASSERT_EQ(demos.rows.size(), 5u);
  struct Row {
    const char* name;
    const char* title;
    bool automatic;
    bool playable;
    const char* detail;
  };
  const Row rows[] = {
      // The installed map's own title, as New Game lists it.
      {"auto_2026-12-01_20-30_jungle_village", "1 Dec 2026  20:30   Jungle village", true, true,
       "Local game, Ada's view, 0.0 MB"},
      {"2026-11-30_18-05_old_fort_duel", "30 Nov 2026  18:05   old_fort   duel", false, true,
       "Local game, Ada's view, 0.0 MB"},
      {"broken", "broken", false, false, "Not a demo this game can read, 0.0 MB"},
      {"2026-11-29_10-00_jungle_village", "29 Nov 2026  10:00   Jungle village", false, false,
       "Recorded with another version of Quellmar, 0.0 MB"},
  };
  for (const Row& r : rows) {
    const int i = row_named(r.name);
    ASSERT_GE(i, 0) << r.name;
    EXPECT_EQ(demos.rows[i].title, r.title) << r.name;
    EXPECT_EQ(demos.rows[i].automatic, r.automatic) << r.name;
    EXPECT_EQ(demos.rows[i].playable, r.playable) << r.name;
    EXPECT_EQ(demos.rows[i].detail, r.detail) << r.name;
  }

  app_->screen = SCREEN_RANKED;
  app_->account.screen = ACCOUNT_SIGNED_IN;
  app_->account.nickname = "Ada";
  app_->lobby.tab = LOBBY_DEMOS;
  frame();
  EXPECT_TRUE(shows("1 Dec 2026  20:30   Jungle village"));
  EXPECT_TRUE(shows("auto"));
  EXPECT_TRUE(shows("Recorded with another version of Quellmar"));
  EXPECT_TRUE(shows("Record every online game"));
}

// A file's name may hold any bytes: each row's title is drawn on its one
// line, a byte no line shows written as the console writes it.
TEST_F(DemosTab, ATitleHoldingBytesNoLineShowsIsDrawnWithTheirCodes) {
  struct Row {
    std::string stem;
    const char* title;
  };
  const Row rows[] = {
      {"two\nlines", "two\\x0Alines"},
      {"tab\there", "tab\\x09here"},
      {"bell\x07", "bell\\x07"},
      {"caf\xE9", "caf\\xE9"},
      {"2026-11-28_09-00_jungle_village_a\rb", "28 Nov 2026  09:00   Jungle village   a\\x0Db"},
      {"caf\xC3\xA9", "caf\xC3\xA9"},
  };
  for (const Row& r : rows) record(r.stem, "jungle_village");
  app_->screen = SCREEN_RANKED;
  app_->account.screen = ACCOUNT_SIGNED_IN;
  app_->account.nickname = "Ada";
  app_->lobby.tab = LOBBY_DEMOS;
  frame();
  ASSERT_EQ(app_->demos_menu.rows.size(), std::size(rows));
  for (const Row& r : rows) {
    const int i = row_named(r.stem);
    ASSERT_GE(i, 0) << r.title;
    EXPECT_EQ(app_->demos_menu.rows[i].title, r.title);
    EXPECT_TRUE(shows(r.title)) << r.title << "\n" << text_;
  }
}

TEST_F(DemosTab, DeletingTakesTwoClicksAndTheSelectionFollowsTheName) {
  record("2026-12-01_20-30_jungle_village", "jungle_village");
  record("2026-11-30_18-05_jungle_village", "jungle_village");
  record("2026-11-29_10-00_jungle_village", "jungle_village");
  app_->screen = SCREEN_RANKED;
  app_->account.screen = ACCOUNT_SIGNED_IN;
  app_->lobby.tab = LOBBY_DEMOS;
  frame();  // the opening on the Demos tab lists them
  ASSERT_EQ(app_->demos_menu.rows.size(), 3u);

  // The selection is kept by name when the list changes under it.
  app_->demos_menu.selection = 2;
  const std::string kept = app_->demos_menu.rows[2].name;
  fs::remove(folder_ + app_->demos_menu.rows[0].name + ".qmdemo");
  refresh_demos(*app_);
  ASSERT_EQ(app_->demos_menu.rows.size(), 2u);
  EXPECT_EQ(app_->demos_menu.rows[app_->demos_menu.selection].name, kept);

  const LobbyColumn col = lobby_column(W);
  const float bar_y = std::max(H - 196.0f, 200.0f) + 124.0f;
  const float delete_x = col.margin + 160.0f + 16.0f + 200.0f + 16.0f + 40.0f;
  click(delete_x, bar_y + 26.0f);
  EXPECT_TRUE(app_->demos_menu.delete_armed);
  EXPECT_TRUE(fs::exists(folder_ + kept + ".qmdemo"));
  frame();
  EXPECT_TRUE(shows("Delete? Click again"));
  click(delete_x, bar_y + 26.0f);
  EXPECT_FALSE(fs::exists(folder_ + kept + ".qmdemo"));
  ASSERT_EQ(app_->demos_menu.rows.size(), 1u);
  EXPECT_EQ(app_->demos_menu.selection, 0);
  EXPECT_FALSE(app_->demos_menu.delete_armed);

  // A name that could leave the folder is never deleted, and says so.
  MenuResult bad;
  bad.action = DEMOS_DELETE;
  bad.text = "../escape";
  demos_do(*app_, bad);
  EXPECT_EQ(app_->commands.log.back(), "QM-DEMO-04 the demo ../escape couldn't be deleted");

  // A file a player was sent under a name like console text goes when asked,
  // as the list shows it.
  const std::string odd = "x\";bind w quit;\"\n$name";
  write(odd, "not a demo");
  refresh_demos(*app_);
  const size_t log_lines = app_->commands.log.size();
  MenuResult gone;
  gone.action = DEMOS_DELETE;
  gone.text = odd;
  demos_do(*app_, gone);
  EXPECT_FALSE(fs::exists(folder_ + odd + ".qmdemo"));
  EXPECT_EQ(row_named(odd), -1);
  EXPECT_EQ(app_->commands.log.size(), log_lines);
}

// Where nothing opens folders, the click on "Open folder" opens the console
// on one line that says so and where the demos are, ready for what the
// player types next.
TEST_F(DemosTab, AFolderThatCantBeOpenedSaysWhereTheDemosAre) {
  app_->screen = SCREEN_RANKED;
  app_->account.screen = ACCOUNT_SIGNED_IN;
  app_->lobby.tab = LOBBY_DEMOS;
  frame();
  ASSERT_FALSE(app_->console.open);
  const size_t before = app_->commands.log.size();
  const LobbyColumn col = lobby_column(W);
  const float bar_y = std::max(H - 196.0f, 200.0f) + 124.0f;
  {
    test::PathOnly nothing(user_dir() + "no_opener");
    click(col.margin + 160.0f + 16.0f + 100.0f, bar_y + 26.0f);
  }
  const std::string line =
      "QM-DEMO-04 the demos folder " + folder_ + " couldn't be opened: there is no xdg-open on this system to open it with";
  ASSERT_EQ(app_->commands.log.size(), before + 1);
  EXPECT_EQ(app_->commands.log.back(), line);
  EXPECT_TRUE(app_->console.open);
  frame();
  EXPECT_TRUE(shows(line));
  ImGui::GetIO().AddInputCharactersUTF8("demos");
  frame();
  EXPECT_STREQ(app_->console.input, "demos");
}

// A demo deleted since the list was read: Play opens the console on why it
// can't play, ready for what the player types next.
TEST_F(DemosTab, ADemoGoneSinceTheListWasReadSaysWhyInTheConsole) {
  record("2026-12-01_20-30_jungle_village", "jungle_village");
  app_->screen = SCREEN_RANKED;
  app_->account.screen = ACCOUNT_SIGNED_IN;
  app_->lobby.tab = LOBBY_DEMOS;
  frame();
  ASSERT_EQ(app_->demos_menu.rows.size(), 1u);
  fs::remove(folder_ + "2026-12-01_20-30_jungle_village.qmdemo");
  const LobbyColumn col = lobby_column(W);
  const float bar_y = std::max(H - 196.0f, 200.0f) + 124.0f;
  click(col.margin + col.width - 110.0f, bar_y + 26.0f);
  ASSERT_TRUE(app_->console.open);
  EXPECT_EQ(app_->commands.log.back().rfind("QM-DEMO-02 playdemo: no demo ", 0), 0u) << app_->commands.log.back();
  frame();
  ImGui::GetIO().AddInputCharactersUTF8("demos");
  frame();
  EXPECT_STREQ(app_->console.input, "demos");
}

// In the smallest windows, in every language, the bottom bar's buttons stand
// apart, "Delete" armed or not, each showing its label whole or ending in the
// ellipsis; and a row's title too long for the list ends in it, inside it.
TEST_F(DemosTab, ButtonsStandApartAndALongTitleEndsInTheEllipsisInSmallWindows) {
  record("2026-12-01_20-30_jungle_village_the_long_river_duel_of_the_autumn_cup_final", "jungle_village");
  app_->screen = SCREEN_RANKED;
  app_->account.screen = ACCOUNT_SIGNED_IN;
  app_->account.nickname = "Ada";
  app_->lobby.tab = LOBBY_DEMOS;
  frame();
  ASSERT_EQ(app_->demos_menu.rows.size(), 1u);
  const std::u32string title = test::drawn_form(app_->demos_menu.rows[0].title.c_str());
  const ImU32 title_colour = ImGui::ColorConvertFloat4ToU32(LOBBY_TEXT);
  ImGui::GetIO().AddMousePosEvent(-FLT_MAX, -FLT_MAX);
  test::Pointer pointer{[&] { frame(); }};
  const char* const languages[] = {"en", "tr", "ru", "de", "fr", "it", "es-ES", "pt-PT", "es-MX", "pl", "ro", "pt-BR"};
  for (const char* language : languages) {
    cvar_set(app_->commands.cvars, "cl_language", language, CvarSetOptions{});
    const Localizer loc(language);
    for (const ImVec2 size : {ImVec2(800.0f, 450.0f), ImVec2(640.0f, 360.0f)}) {
      ImGui::GetIO().DisplaySize = size;
      for (const bool armed : {false, true}) {
        const std::string where = std::string(language) + " " + std::to_string(int(size.x)) + (armed ? " armed" : "");
        app_->demos_menu.selection = 0;
        app_->demos_menu.delete_armed = armed;
        frame();
        ImGuiWindow* lobby = test::window_named("##ranked_lobby");
        ASSERT_NE(lobby, nullptr);
        struct Button {
          const char* id;
          const char* label;
          test::ScreenBox box;
        };
        Button buttons[] = {{loc.label("Back"), "Back", {}},
                            {loc.label("Open folder"), "Open folder", {}},
                            {"###delete", armed ? "Delete? Click again" : "Delete", {}},
                            {"###play", "Play", {}}};
        for (Button& b : buttons) {
          const ImRect r = pointer.rect(lobby, test::widget_id(lobby, {b.id}));
          ASSERT_GT(r.GetWidth(), 0.0f) << where << ": " << b.label;
          b.box.add(r.Min);
          b.box.add(r.Max);
        }
        // The navigation's cursor, which found them, would frame one.
        GImGui->NavId = 0;
        GImGui->NavWindow = nullptr;
        frame();
        int unknown = 0;
        const std::vector<test::DrawnGlyph> glyphs = test::drawn_glyphs(*lobby->DrawList, &unknown);
        for (size_t i = 0; i < std::size(buttons); ++i) {
          for (size_t j = i + 1; j < std::size(buttons); ++j) {
            EXPECT_FALSE(buttons[i].box.meets(buttons[j].box))
                << where << ": " << buttons[i].label << " " << test::show(buttons[i].box) << " meets "
                << buttons[j].label << " " << test::show(buttons[j].box);
          }
          std::u32string shown;
          for (const test::DrawnGlyph& g : glyphs) {
            if (g.box.inside(buttons[i].box)) shown += g.code;
          }
          const std::u32string whole = test::drawn_form(loc(buttons[i].label));
          const bool marked = !shown.empty() && shown.back() == U'\u2026' &&
                              whole.compare(0, shown.size() - 1, shown, 0, shown.size() - 1) == 0;
          EXPECT_TRUE(shown == whole || marked) << where << ": " << buttons[i].label;
        }
        // The row's title: its start, whole glyphs, the ellipsis last, all
        // within the list.
        const ImGuiWindow* list = nullptr;
        for (ImGuiWindow* w : GImGui->Windows) {
          if (w->Active && std::strstr(w->Name, "##demo_list") != nullptr) list = w;
        }
        ASSERT_NE(list, nullptr) << where;
        std::u32string row;
        for (const test::DrawnGlyph& g : test::drawn_glyphs(*list->DrawList, &unknown)) {
          if (g.colour != title_colour) continue;
          row += g.code;
          EXPECT_LE(g.box.x1, list->InnerClipRect.Max.x + 0.5f) << where;
        }
        ASSERT_GT(row.size(), 1u) << where;
        EXPECT_EQ(row.back(), U'\u2026') << where;
        EXPECT_EQ(title.compare(0, row.size() - 1, row, 0, row.size() - 1), 0) << where;
      }
    }
  }
}

// The folder as a reader of file addresses takes it back out of the address:
// the path part, percent-decoded; empty when the address doesn't parse.
std::string folder_in(const std::string& url) {
  CURLU* u = curl_url();
  std::string path;
  char* part = nullptr;
  if (curl_url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK &&
      curl_url_get(u, CURLUPART_PATH, &part, CURLU_URLDECODE) == CURLUE_OK) {
    path = part;
  }
  curl_free(part);
  curl_url_cleanup(u);
  return path;
}

TEST_F(DemosTab, TheFolderAddressLeadsToTheFolderWhateverItsName) {
  EXPECT_EQ(demo_folder_url("/home/ada/.local/share/Quellmar/demos/"),
            "file:///home/ada/.local/share/Quellmar/demos/");
  // A "#" starts a fragment and a "?" a query, and a blank is no part of an
  // address: written as they are, the folder opened would be another one.
  const char* const folders[] = {"/home/ada b/demos/", "/home/ada#1/demos/", "/tmp/a b#c%d?e/\xC3\xA9~_-/"};
  for (const char* folder : folders) {
    EXPECT_EQ(folder_in(demo_folder_url(folder)), folder) << demo_folder_url(folder);
    EXPECT_NE(folder_in(std::string("file://") + folder), folder) << "needs no escaping: " << folder;
  }
  EXPECT_EQ(demo_folder_url("/tmp/a b#c%d?e/\xC3\xA9~_-"), "file:///tmp/a%20b%23c%25d%3Fe/%C3%A9~_-");
}


// The started game on a real window, its Demos tab steered by SDL's pointer
// events in the frame loop, over copies of a real recording.
class DemosTabInGame : public test::demo::DemoControlTest {
 protected:
  // The test moves the X server's one pointer and reads it back through the
  // window's focus: on an X server of its own, where no other test's window
  // takes either. Without Xvfb, the display given is used.
  static void SetUpTestSuite() { test::own_display_start(display_); }
  static void TearDownTestSuite() { test::own_display_stop(display_); }
  void SetUp() override {
    DemoControlTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    // The crossing events, as the window appears and moves, would reach
    // the lobby between the pushed ones; the pointer stays where it is put.
    for (SDL_EventType type : {SDL_EVENT_WINDOW_MOUSE_ENTER, SDL_EVENT_WINDOW_MOUSE_LEAVE}) {
      SDL_SetEventEnabled(type, false);
    }
    // A frame of the software GPU may take longer than a hand's double
    // click; the clicks themselves are what is tested.
    ImGui::GetIO().MouseDoubleClickTime = 30.0f;
    // No service here: the lobby's calls fail at once and the tab is all there is.
    cvar_set(app_->commands.cvars, "cl_api_url", "https://example.invalid", CvarSetOptions{});
  }
  void TearDown() override {
    for (SDL_EventType type : {SDL_EVENT_WINDOW_MOUSE_ENTER, SDL_EVENT_WINDOW_MOUSE_LEAVE}) {
      SDL_SetEventEnabled(type, true);
    }
    DemoControlTest::TearDown();
  }

  void open_demos_tab() {
    app_->account.screen = ACCOUNT_SIGNED_IN;
    app_->account.nickname = "Ada";
    app_->lobby.tab = LOBBY_DEMOS;
    app_->screen = SCREEN_RANKED;
    frames(2);
  }
  void push(SDL_Event e) { test::app_event_push(e); }
  void mouse_to(ImVec2 at) { at_ = test::app_pointer_move(*app_, at); }
  void click() {
    for (bool down : {true, false}) {
      SDL_Event e = {};
      e.type = down ? SDL_EVENT_MOUSE_BUTTON_DOWN : SDL_EVENT_MOUSE_BUTTON_UP;
      e.button.windowID = SDL_GetWindowID(app_->window);
      e.button.button = SDL_BUTTON_LEFT;
      e.button.down = down;
      e.button.clicks = 1;
      e.button.x = at_.x;
      e.button.y = at_.y;
      push(e);
      frames(1);
    }
  }
  // The widget's middle on screen, scrolled into view; false when the
  // window shows no such widget.
  bool point_at(ImGuiWindow* window, std::initializer_list<test::IdPart> path) {
    if (!window) return false;
    test::Pointer pointer{[this] { frames(1); }};
    const ImRect r = pointer.rect(window, test::widget_id(window, path));
    if (r.GetWidth() <= 0.0f) return false;
    mouse_to(r.GetCenter());
    return true;
  }
  // The pointer on the list's row, scrolled into view; false when the list
  // shows no such row. Found under the pointer: rows are 62 px high, a
  // little farther apart, and the list's style sets how much.
  bool point_at_row(int row) {
    ImGuiWindow* list = list_window();
    if (!list) return false;
    const ImGuiID id = test::widget_id(list, {row, "##row"});
    ImGui::SetScrollY(list, 62.0f * static_cast<float>(row));
    frames(2);
    for (float y = list->InnerRect.Min.y + 10.0f; y < list->InnerRect.Max.y; y += 20.0f) {
      mouse_to(ImVec2(list->InnerRect.GetCenter().x, y));
      if (GImGui->HoveredId == id) return true;
    }
    return false;
  }
  static ImGuiWindow* list_window() {
    for (ImGuiWindow* w : GImGui->Windows) {
      if (w->Active && std::strstr(w->Name, "##demo_list") != nullptr) return w;
    }
    return nullptr;
  }
  int row_named(const std::string& name) const {
    const std::vector<DemoRow>& rows = app_->demos_menu.rows;
    for (size_t i = 0; i < rows.size(); ++i) {
      if (rows[i].name == name) return static_cast<int>(i);
    }
    return -1;
  }
  std::map<std::string, std::string> cvar_texts() const {
    std::map<std::string, std::string> texts;
    for (const auto& c : app_->commands.cvars.list) texts[c->name] = c->text;
    return texts;
  }
  // The cvars whose text differs from `before`, with both texts.
  std::string cvars_changed(const std::map<std::string, std::string>& before) const {
    std::string out;
    for (const auto& [name, text] : cvar_texts()) {
      const auto was = before.find(name);
      if (was == before.end() || was->second != text) out += name + " " + qm::quoted(text) + "; ";
    }
    return out;
  }
  // The keys whose bind differs from `before`, with the bind now.
  std::string binds_changed(const Binds& before) const {
    std::string out;
    for (int key = 0; key < KEY_CODE_COUNT; ++key) {
      if (app_->binds[key] != before[key]) out += key_name(key) + " " + qm::quoted(app_->binds[key]) + "; ";
    }
    return out;
  }

  static test::OwnDisplay display_;
  ImVec2 at_;
};

test::OwnDisplay DemosTabInGame::display_;

// A demo named like console text plays, by Play and by a double click, as
// any other does; and not a word of its name runs: every cvar and every bind
// is as it was.
TEST_F(DemosTabInGame, ANameWrittenLikeCommandsPlaysAndRunsNothing) {
  const std::string names[] = {
      "q\";name Mallory;bind w quit;\"",       // a quote ends the name, a semicolon the command
      "s;sensitivity 9;bind s quit",          // semicolons alone
      "n\nbind d quit\nsensitivity 9\n\"",     // line breaks end a command, quoted or not
      "d$name $(bind a quit) ${cl_api_url}",  // nothing here expands, but a shell would
  };
  for (const std::string& name : names) demo_copy(name);
  open_demos_tab();
  ASSERT_EQ(app_->demos_menu.rows.size(), std::size(names));
  const std::map<std::string, std::string> cvars = cvar_texts();
  const Binds binds = app_->binds;

  for (const std::string& name : names) {
    for (const bool double_click : {false, true}) {
      const std::string what = text_excerpt(name) + (double_click ? " (double click)" : " (Play)");
      open_demos_tab();
      const int row = row_named(name);
      ASSERT_GE(row, 0) << what;
      ASSERT_TRUE(app_->demos_menu.rows[row].playable) << what;
      ASSERT_TRUE(point_at_row(row)) << what;
      click();
      if (double_click) {
        click();
      } else {
        ASSERT_EQ(app_->demos_menu.selection, row) << what;
        ASSERT_TRUE(point_at(test::window_named("##ranked_lobby"), {"###play"})) << what;
        click();
      }
      EXPECT_EQ(cvars_changed(cvars), "") << what;
      EXPECT_EQ(binds_changed(binds), "") << what;
      ASSERT_NE(demo(), nullptr) << what << "\n" << console_text(app_->commands);
      EXPECT_EQ(app_->screen, SCREEN_GAME) << what;
      EXPECT_EQ(demo()->name, name) << what;
      EXPECT_GE(said_at("playing " + demo_console_name(name) + ": open_field on "), 0) << what;
      leave_map(*app_);
      app_->commands.log.clear();
    }
  }
}

// The file x.qmdemo.qmdemo beside x.qmdemo, on another map: clicked in the
// tab, Play plays that very file and Delete takes it away, never the file
// its name would name with the extension cut.
TEST_F(DemosTabInGame, ADemoWhoseNameEndsLikeTheExtensionPlaysAndGoesAsItself) {
  demo_copy("x");
  demo_copy("x.qmdemo", "bot_yard");
  open_demos_tab();
  ASSERT_EQ(app_->demos_menu.rows.size(), 2u);
  const int row = row_named("x.qmdemo");
  ASSERT_GE(row, 0);
  ASSERT_TRUE(point_at_row(row));
  click();
  ASSERT_EQ(app_->demos_menu.selection, row);
  ASSERT_TRUE(point_at(test::window_named("##ranked_lobby"), {"###play"}));
  click();
  ASSERT_NE(demo(), nullptr) << console_text(app_->commands);
  EXPECT_EQ(demo()->name, "x.qmdemo");
  EXPECT_EQ(session_map_name(*app_->session), "bot_yard");
  leave_map(*app_);

  open_demos_tab();
  ASSERT_EQ(row_named("x.qmdemo"), row);
  ASSERT_TRUE(point_at_row(row));
  click();
  ASSERT_EQ(app_->demos_menu.selection, row);
  // Armed by the first click, done by the second.
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(point_at(test::window_named("##ranked_lobby"), {"###delete"})) << i;
    click();
  }
  EXPECT_FALSE(fs::exists(demo_folder(user_dir()) + "x.qmdemo.qmdemo"));
  EXPECT_TRUE(fs::exists(demo_folder(user_dir()) + "x.qmdemo"));
  EXPECT_EQ(row_named("x.qmdemo"), -1);
  EXPECT_GE(row_named("x"), 0);
}

// The frames a draw list filled in `fill`, in drawing order: a frame's
// vertices follow one another, its inner edge in the colour, half a pixel
// inside the frame, and its smoothed outer edge in the colour made clear.
std::vector<test::ScreenBox> frames_filled(const ImDrawList& list, ImU32 fill) {
  const ImU32 clear = fill & ~IM_COL32_A_MASK;
  std::vector<test::ScreenBox> out;
  bool in = false;
  for (const ImDrawVert& v : list.VtxBuffer) {
    if (v.col == fill) {
      if (!in) out.emplace_back();
      in = true;
      out.back().add(v.pos);
    } else if (v.col != clear) {
      in = false;
    }
  }
  for (test::ScreenBox& b : out) {
    b.add(ImVec2(b.x0 - 0.5f, b.y0 - 0.5f));
    b.add(ImVec2(b.x1 + 0.5f, b.y1 + 0.5f));
  }
  return out;
}

// In every language, Delete armed and not, at the four sizes the game is
// made for: a label of the bottom bar is cut only where the row can't hold
// the three whole, and then in a button as wide as any other of the row, so
// that a short label isn't squeezed to a letter beside a long one.
TEST(DemosTabButtons, ALabelIsCutOnlyWhenTheRowCantHoldThemAllAndNoneNarrowerThanAnother) {
  ImGuiContext* context = test::ui_context_create();
  ImGui::GetIO().AddMousePosEvent(-FLT_MAX, -FLT_MAX);
  AccountState account;
  account.screen = ACCOUNT_SIGNED_IN;
  account.nickname = "Ada";
  RankedLobby lobby;
  lobby.tab = LOBBY_DEMOS;
  DemosMenu demos;
  demos.rows.push_back({"duel", "duel", "Local game, Ada's view, 1.0 MB", false, true});
  const ImU32 plain = ImGui::ColorConvertFloat4ToU32(ImVec4(1.0f, 1.0f, 1.0f, 0.04f));
  const ImU32 accent = ImGui::ColorConvertFloat4ToU32(LOBBY_ACCENT);
  const float padding = 2.0f * ImGui::GetStyle().FramePadding.x;
  const char* const languages[] = {"en", "tr", "ru", "de", "fr", "it", "es-ES", "pt-PT", "es-MX", "pl", "ro", "pt-BR"};
  int rows_cut = 0;
  for (const char* language : languages) {
    const Localizer loc(language);
    for (const ImVec2 size : {ImVec2(1280.0f, 720.0f), ImVec2(1024.0f, 576.0f), ImVec2(800.0f, 450.0f),
                              ImVec2(640.0f, 360.0f)}) {
      ImGui::GetIO().DisplaySize = size;
      for (const bool armed : {false, true}) {
        const std::string where = std::string(language) + " " + std::to_string(int(size.x)) + (armed ? " armed" : "");
        demos.selection = 0;
        demos.delete_armed = armed;
        std::vector<test::DrawnGlyph> glyphs;
        const ImDrawList* list = nullptr;
        // A frame that baked new glyphs may have moved the ones drawn before
        // them in the atlas: the next one reads back whole.
        for (int tries = 0; tries < 3; ++tries) {
          ImGui::NewFrame();
          LobbyResult asked;
          MenuResult menu;
          draw_ranked_lobby(loc, account, lobby, demos, MainMenuArt{}, &asked, &menu);
          ImGui::Render();
          list = test::window_named("##ranked_lobby")->DrawList;
          int unknown = 0;
          glyphs = test::drawn_glyphs(*list, &unknown);
          if (unknown == 0) break;
        }
        // "Log out", Back, Open folder, Delete; then Play, the last in the accent.
        const std::vector<test::ScreenBox> framed = frames_filled(*list, plain);
        const std::vector<test::ScreenBox> accented = frames_filled(*list, accent);
        ASSERT_EQ(framed.size(), 4u) << where;
        ASSERT_FALSE(accented.empty()) << where;
        struct Button {
          const char* label;
          test::ScreenBox box;
          float need = 0.0f;  // the whole label and the frame's padding
          bool cut = false;
        };
        Button row[] = {{"Open folder", framed[2]},
                        {armed ? "Delete? Click again" : "Delete", framed[3]},
                        {"Play", accented.back()}};
        float needed = 0.0f;
        for (Button& b : row) {
          ASSERT_NEAR(b.box.y0, framed[1].y0, 0.5f) << where << ": " << b.label << " beside Back";
          b.need = std::ceil(ImGui::GetIO().Fonts->Fonts[0]->CalcTextSizeA(24.0f, FLT_MAX, 0.0f, loc(b.label)).x) +
                   padding;
          needed += b.need;
          std::u32string shown;
          for (const test::DrawnGlyph& g : glyphs) {
            if (g.box.inside(b.box)) shown += g.code;
          }
          const std::u32string whole = test::drawn_form(loc(b.label));
          b.cut = shown != whole;
          const bool marked = !shown.empty() && shown.back() == U'\u2026' &&
                              whole.compare(0, shown.size() - 1, shown, 0, shown.size() - 1) == 0;
          EXPECT_TRUE(!b.cut || marked) << where << ": " << b.label;
        }
        const float gaps = row[1].box.x0 - row[0].box.x1 + row[2].box.x0 - row[1].box.x1;
        EXPECT_GE(gaps, 32.0f - 0.01f) << where;
        const float room = row[2].box.x1 - row[0].box.x0;
        rows_cut += row[0].cut || row[1].cut || row[2].cut ? 1 : 0;
        for (const Button& b : row) {
          if (!b.cut) continue;
          EXPECT_GT(needed + 32.0f, room) << where << ": " << b.label << " cut in a row that holds every label whole";
          for (const Button& other : row) {
            EXPECT_LE(other.box.w(), b.box.w() + 1.0f)
                << where << ": " << b.label << " cut at " << b.box.w() << " px beside " << other.label << " at "
                << other.box.w();
          }
        }
      }
    }
  }
  EXPECT_GT(rows_cut, 0) << "the walk reaches no row too narrow for its labels";
  ImGui::DestroyContext(context);
}

}  // namespace
}  // namespace qm::demos_tab_test
