#include "ui/menus.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "imgui.h"
#include "imgui_internal.h"
#include "session/hud_blocks.h"
#include "ui/ranked_lobby.h"

namespace qm {

namespace {

const ImVec4 WARNING_TEXT(1.0f, 0.5f, 0.4f, 1.0f);
const ImVec4 SUCCESS_TEXT(0.55f, 0.85f, 0.62f, 1.0f);
const ImVec4 HINT_TEXT(0.6f, 0.6f, 0.63f, 1.0f);
constexpr float MENU_BUTTON_W = 340.0f;
constexpr float CELL_H = 46.4f;
constexpr float LABEL_W = 180.0f;
// The character cards' row beside its four cards: 14 inside each pair, 56
// between the pairs.
constexpr float CARD_ROW_GAPS = 14.0f + 14.0f + 56.0f;

// Every screen covers the main viewport exactly; the menus over a game let it
// show through their background.
bool begin_screen(const char* id, float background_alpha = 1.0f) { return ui_begin_screen(id, background_alpha); }

void centred_text(const char* text, const ImVec4& colour) {
  const float width = ImGui::CalcTextSize(text).x;
  ImGui::SetCursorPosX((ImGui::GetWindowWidth() - width) * 0.5f);
  ImGui::TextColored(colour, "%s", text);
}

ImU32 packed(int r, int g, int b, int a) { return IM_COL32(r, g, b, a); }

void wallpaper(const MainMenuArt& art, const ImGuiViewport* vp) {
  if (!art.has_background || art.background_size.x <= 0.0f || art.background_size.y <= 0.0f) return;
  const float scale = std::max(vp->Size.x / art.background_size.x, vp->Size.y / art.background_size.y);
  const ImVec2 size(art.background_size.x * scale, art.background_size.y * scale);
  const ImVec2 min(vp->Pos.x, vp->Pos.y + (vp->Size.y - size.y) * 0.5f);
  ImGui::GetWindowDrawList()->AddImage(art.background, min, ImVec2(min.x + size.x, min.y + size.y));
}

// The logo stands between `top` and `bottom`: smaller than it would be
// where the buttons and the update block leave it less room, and left out
// where they leave it none.
void logo_or_title(const MainMenuArt& art, const ImGuiViewport* vp, float top, float bottom) {
  const float room = bottom - top;
  if (art.has_logo && art.logo_size.x > 0.0f && art.logo_size.y > 0.0f) {
    const float aspect = art.logo_size.x / art.logo_size.y;
    const float width = std::min({vp->Size.y * 0.3f * aspect, vp->Size.x * 0.42f, art.logo_size.x, room * aspect});
    const float height = width / aspect;
    if (height < 16.0f) return;
    const ImVec2 min(vp->Pos.x + (vp->Size.x - width) * 0.5f, vp->Pos.y + top);
    ImGui::GetWindowDrawList()->AddImage(art.logo, min, ImVec2(min.x + width, min.y + height));
    return;
  }
  if (room < 16.0f) return;
  ImGui::PushFont(nullptr, std::min(76.0f, room));
  ImGui::SetCursorPosY(top);
  centred_text("QUELLMAR", UI_ACCENT);
  ImGui::PopFont();
}

// Draws the block upwards from `y`, or with `r` null only measures it;
// either way returns the y of its top.
float update_block(Localizer, const UpdateView& view, float x, float w, float y, MenuResult* r) {
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  if (!view.button.empty()) {
    y -= 58.0f;
    if (r != nullptr) {
      // The label carries a version and a size, and a translation may be
      // longer still: the button grows about its centre until the label
      // fits, up to the window's width - 32, and beyond that the label gets
      // smaller.
      const std::string label = view.button + "###update_action";
      const float pad = ImGui::GetStyle().FramePadding.x * 2.0f;
      const float widest = std::max(vp->Size.x - 32.0f, w);
      ImGui::PushFont(nullptr, 26.0f);
      const float label_w = ImGui::CalcTextSize(label.c_str(), nullptr, true).x;
      const float button_w = std::clamp(label_w + pad, w, widest);
      float size = 26.0f;
      if (label_w + pad > widest && label_w > 0.0f) size = std::max(std::floor(26.0f * (widest - pad) / label_w), 1.0f);
      ImGui::PopFont();
      ImGui::SetCursorPos(ImVec2((vp->Size.x - button_w) * 0.5f, y));
      ImGui::PushFont(nullptr, size);
      const bool ready = view.stage == 4;
      if (ready) {
        ImGui::PushStyleColor(ImGuiCol_Button, UI_ACCENT);
        ImGui::PushStyleColor(ImGuiCol_ButtonHovered, UI_ACCENT_HOVER);
        ImGui::PushStyleColor(ImGuiCol_ButtonActive, UI_PICKED);
        ImGui::PushStyleColor(ImGuiCol_Text, LOBBY_DARK_TEXT);
      }
      if (ImGui::Button(label.c_str(), ImVec2(button_w, 58.0f))) {
        r->action = update_button_code(view);
      }
      if (ready) ImGui::PopStyleColor(4);
      ImGui::PopFont();
    }
    y -= 16.0f;
  }
  if (view.progress >= 0.0f) {
    y -= 8.0f;
    if (r != nullptr) {
      const ImVec2 min(vp->Pos.x + x, vp->Pos.y + y - ImGui::GetScrollY());
      ImDrawList* draw = ImGui::GetWindowDrawList();
      draw->AddRectFilled(min, ImVec2(min.x + w, min.y + 8.0f), packed(255, 255, 255, 40), 4.0f);
      const float filled = w * std::clamp(view.progress, 0.0f, 1.0f);
      draw->AddRectFilled(min, ImVec2(min.x + filled, min.y + 8.0f), packed(250, 92, 41, 255), 4.0f);
    }
    y -= 14.0f;
  }
  // The last update's result stands above what the check says, in its own
  // colour: a check that fails after an update doesn't make the update one.
  struct Line {
    const std::string* text;
    ImVec4 colour;
  };
  const Line lines[] = {
      {&view.text, view.error ? WARNING_TEXT : UI_TITLE_TEXT},
      {&view.result, view.result_error ? WARNING_TEXT : view.updated ? SUCCESS_TEXT : UI_TITLE_TEXT},
  };
  // Each line takes the height of the rows it wraps to, so that a long
  // result never lies over the check's line below it.
  ImGui::PushFont(nullptr, 21.0f);
  const float room = vp->Size.x - 64.0f;
  float top = y;
  for (const Line& line : lines) {
    if (line.text->empty() && (line.text != &view.text || !view.result.empty())) continue;
    if (top < y) top -= 6.0f;
    top -= ui_text_wrapped_size(*line.text, room).y;
    if (r == nullptr) continue;
    ImGui::SetCursorPos(ImVec2(32.0f, top));
    ImGui::PushStyleColor(ImGuiCol_Text, line.colour);
    ui_text_wrapped(*line.text, room, true);
    ImGui::PopStyleColor();
  }
  ImGui::PopFont();
  return top;
}

void bot_stepper(Localizer loc, const char* id, int32_t& count, float cell_h) {
  ImGui::PushID(id);
  if (ImGui::Button("-", ImVec2(cell_h, cell_h)) && count > 0) --count;
  ImGui::SameLine(0.0f, 0.0f);
  const std::string number = std::to_string(count);
  const char* shown = loc(number.c_str());
  const float text_w = ImGui::CalcTextSize(shown).x;
  const float start = ImGui::GetCursorPosX();
  ImGui::AlignTextToFramePadding();
  ImGui::SetCursorPosX(start + (64.0f - text_w) * 0.5f);
  ImGui::TextUnformatted(shown);
  ImGui::SameLine(start + 64.0f, 0.0f);
  if (ImGui::Button("+", ImVec2(cell_h, cell_h)) && count < 31) ++count;
  ImGui::PopID();
}

// A button in the picked colour when `picked`.
bool pick_button(const char* label, bool picked, ImVec2 size) {
  if (picked) ImGui::PushStyleColor(ImGuiCol_Button, UI_PICKED);
  const bool clicked = ImGui::Button(label, size);
  if (picked) ImGui::PopStyleColor();
  return clicked;
}

}  // namespace

float main_menu_button_y(float viewport_h, int row) {
  const float e = viewport_h - MAIN_MENU_BUTTON_H - viewport_h * 0.08f;
  return e - 70.0f * static_cast<float>(3 - row);
}

MenuResult draw_main_menu(Localizer loc, const std::string& version, const MainMenuArt& art,
                          const UpdateView& view, bool blocks) {
  MenuResult r;
  const bool shown = begin_screen("##main_menu");
  if (shown) {
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    wallpaper(art, vp);
    struct Row {
      const char* text;
      int32_t code;
    };
    const Row rows[] = {{"New Game", MENU_NEW_GAME}, {"Ranked & PvP", MENU_RANKED}, {"Settings", MENU_SETTINGS},
                        {"Exit", MENU_EXIT}};
    // The buttons stand in one column, 255 wide, or as wide as the widest
    // label and its padding where a language's is wider ("Clasificatorias y
    // PvP" at 26 px is): a label wider than its button is drawn from its
    // left padding and runs into the right edge, off-centre. Beyond the
    // window's width - 32 the labels get smaller instead.
    const float pad = ImGui::GetStyle().FramePadding.x * 2.0f;
    ImGui::PushFont(nullptr, MAIN_MENU_FONT);
    float widest = 0.0f;
    for (const Row& row : rows) widest = std::max(widest, ImGui::CalcTextSize(loc.label(row.text), nullptr, true).x);
    ImGui::PopFont();
    const float w = std::min(vp->Size.x - 32.0f, std::max(255.0f, std::ceil(widest + pad)));
    const float font = widest + pad > w && widest > 0.0f
                           ? std::max(std::floor(MAIN_MENU_FONT * (w - pad) / widest), 1.0f)
                           : MAIN_MENU_FONT;
    const float x = (vp->Size.x - w) * 0.5f;
    // The buttons stand on the window's bottom; in a window too short for
    // them and the update block above them, they move down rather than let
    // the block leave the window's top, and the window scrolls to them.
    const float window_pad = ImGui::GetStyle().WindowPadding.y;
    float stack_top = main_menu_button_y(vp->Size.y, 0);
    if (view.visible) stack_top = update_block(loc, view, x, w, stack_top - 22.0f, nullptr);
    const float lower = std::max(window_pad - stack_top, 0.0f);
    logo_or_title(art, vp, vp->Size.y * 0.04f, stack_top + lower - window_pad);
    ImGui::PushFont(nullptr, font);
    for (int i = 0; i < 4; ++i) {
      ImGui::SetCursorPos(ImVec2(x, main_menu_button_y(vp->Size.y, i) + lower));
      const bool disabled = blocks && i < 2;
      ImGui::BeginDisabled(disabled);
      if (ImGui::Button(loc.label(rows[i].text), ImVec2(w, MAIN_MENU_BUTTON_H))) r.action = rows[i].code;
      ImGui::EndDisabled();
    }
    ImGui::PopFont();
    if (view.visible) update_block(loc, view, x, w, main_menu_button_y(vp->Size.y, 0) + lower - 22.0f, &r);
    // Under the buttons wherever they stand: in a short window, and moved
    // down by the update block, they would lie over it.
    const float under_exit = main_menu_button_y(vp->Size.y, 3) + MAIN_MENU_BUTTON_H;
    ImGui::SetCursorPos(ImVec2(16.0f, std::max(ImGui::GetWindowHeight() - 34.0f, under_exit) + lower));
    ImGui::TextDisabled(loc("Quellmar %s  \xC2\xB7  ` opens the console"), version.c_str());
  }
  ImGui::End();
  return r;
}

MenuResult draw_new_game(Localizer loc, std::span<const MapEntry> maps, NewGameSetup& setup) {
  MenuResult r;
  if (!begin_screen("##new_game")) {
    ImGui::End();
    return r;
  }
  const std::string trolls = loc("Trolls");
  const std::string hunters = loc("Hunters");
  const float win_w = ImGui::GetWindowWidth();
  const float win_h = ImGui::GetWindowHeight();
  const int count = static_cast<int>(maps.size());
  const int rows = (count + 2) / 3;
  const float content_h = static_cast<float>(std::max(rows, 1) + 3) * 60.4f + 80.0f + 30.0f + 140.0f;
  // The column as it is drawn below, row by row, at full size: the title and
  // its spacer, the rows, the spacer and the two big buttons.
  const float space = ImGui::GetStyle().ItemSpacing.y;
  const float drawn_h = 44.0f + space + 24.0f + space + static_cast<float>(std::max(rows, 1) + 3) * (CELL_H + 14.0f) +
                        30.0f + space + 58.0f + space + 58.0f;
  const float s = ui_screen_fit(drawn_h, win_h);
  ImGui::PushFont(nullptr, 23.0f * s);
  float widest = 170.0f;
  for (const MapEntry& m : maps) widest = std::max(widest, ImGui::CalcTextSize(m.title.c_str()).x + 48.0f);
  widest = std::max({widest, ImGui::CalcTextSize(trolls.c_str()).x + 48.0f,
                     ImGui::CalcTextSize(hunters.c_str()).x + 48.0f});
  ImGui::PopFont();
  const float cell = std::max(std::min((win_w - 32.0f - LABEL_W - 16.0f) / 3.0f, widest), 170.0f);
  ImGui::SetCursorPosY(ui_column_top((win_h - content_h * s) * 0.5f, drawn_h * s, win_h));
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, space * s));

  ImGui::PushFont(nullptr, 44.0f * s);
  centred_text(loc("New Game"), UI_TITLE_TEXT);
  ImGui::PopFont();
  ImGui::Dummy(ImVec2(0.0f, 24.0f * s));

  ImGui::PushFont(nullptr, 23.0f * s);
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(12.0f, 11.7f * s));
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(8.0f, 14.0f * s));
  setup.map = count == 0 ? -1 : std::clamp(setup.map, 0, count - 1);
  // A window narrower than the grid scrolls to its right end; the grid never
  // starts left of the window, where no scrolling reaches.
  const float left = std::max((win_w - LABEL_W - (cell * 3.0f + 16.0f)) * 0.5f, ImGui::GetStyle().WindowPadding.x);
  const float column = left + LABEL_W;
  const float cell_h = CELL_H * s;
  auto row_label = [&](const char* text) {
    ImGui::SetCursorPosX(left);
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(loc(text));
    ImGui::SameLine(column);
  };

  row_label("Map");
  if (count == 0) {
    ImGui::AlignTextToFramePadding();
    ImGui::TextColored(WARNING_TEXT, "%s", loc("No maps found (maps/*.map)"));
  }
  for (int i = 0; i < count; ++i) {
    if (i > 0 && i % 3 == 0) {
      ImGui::SetCursorPosX(column);
    } else if (i > 0) {
      ImGui::SameLine(0.0f, 8.0f);
    }
    ImGui::PushID(i);
    // A title longer than its cell ends in the mark rather than cut mid-letter.
    const std::string title =
        ui_fit_label((maps[i].title + "###map").c_str(), cell - 2.0f * ImGui::GetStyle().FramePadding.x);
    if (pick_button(title.c_str(), setup.map == i, ImVec2(cell, cell_h))) setup.map = i;
    ImGui::PopID();
  }

  row_label("Your side");
  if (pick_button(loc.label("Trolls"), setup.side == 1, ImVec2(cell, cell_h))) setup.side = 1;
  ImGui::SameLine(0.0f, 8.0f);
  if (pick_button(loc.label("Hunters"), setup.side == 2, ImVec2(cell, cell_h))) setup.side = 2;

  row_label("Troll bots");
  bot_stepper(loc, "troll_bots", setup.troll_bots, cell_h);
  row_label("Hunter bots");
  bot_stepper(loc, "hunter_bots", setup.hunter_bots, cell_h);

  ImGui::PopStyleVar(2);
  ImGui::PopFont();
  ImGui::Dummy(ImVec2(0.0f, 30.0f * s));

  ImGui::PushFont(nullptr, 26.0f * s);
  const float bx = std::max((win_w - 340.0f) * 0.5f, ImGui::GetStyle().WindowPadding.x);
  ImGui::SetCursorPosX(bx);
  ImGui::BeginDisabled(count == 0);
  ImGui::PushStyleColor(ImGuiCol_Button, UI_ACCENT);
  ImGui::PushStyleColor(ImGuiCol_ButtonHovered, UI_ACCENT_HOVER);
  ImGui::PushStyleColor(ImGuiCol_ButtonActive, UI_PICKED);
  if (ImGui::Button(loc.label("Start"), ImVec2(340.0f, 58.0f * s))) {
    r.action = MENU_START;
    r.index = setup.map;
  }
  ImGui::PopStyleColor(3);
  ImGui::EndDisabled();
  ImGui::SetCursorPosX(bx);
  if (ImGui::Button(loc.label("Back"), ImVec2(340.0f, 58.0f * s))) r.action = MENU_BACK;
  ImGui::PopFont();
  ImGui::PopStyleVar();
  ImGui::End();
  return r;
}

namespace {

// A centred button of the in-game menus: (340, 58) at font size 26.
bool menu_button(Localizer loc, const char* text) {
  ImGui::SetCursorPosX((ImGui::GetWindowWidth() - MENU_BUTTON_W) * 0.5f);
  return ImGui::Button(loc.label(text), ImVec2(MENU_BUTTON_W, MAIN_MENU_BUTTON_H));
}

}  // namespace

MenuResult draw_pause_menu(Localizer loc, const std::string& map_name) {
  MenuResult r;
  if (begin_screen("##pause_menu", 0.72f)) {
    ImGui::SetCursorPosY(std::max((ImGui::GetWindowHeight() - 362.0f) * 0.5f, 0.0f));
    ImGui::PushFont(nullptr, 44.0f);
    centred_text(map_name.c_str(), UI_TITLE_TEXT);  // a map's own name, never translated
    ImGui::PopFont();
    ImGui::Dummy(ImVec2(0.0f, 12.0f));
    ImGui::PushFont(nullptr, 26.0f);
    if (menu_button(loc, "Resume")) r.action = MENU_RESUME;
    if (menu_button(loc, "Settings")) r.action = MENU_SETTINGS;
    if (menu_button(loc, "Main menu")) r.action = MENU_MAIN_MENU;
    if (menu_button(loc, "Exit")) r.action = MENU_EXIT;
    ImGui::PopFont();
  }
  ImGui::End();
  return r;
}

float character_card_height(float row_room, float window_h) {
  const float h = std::clamp(window_h * 0.36f, 130.0f, 320.0f);
  const float widest = (row_room - CARD_ROW_GAPS) * 0.25f;
  return h * 5.0f / 6.0f <= widest ? h : std::max(widest, 1.0f) * 6.0f / 5.0f;
}

namespace {

constexpr size_t CAPTION_LINES_MAX = 8;

// A caption as lines no wider than its card, where Dear ImGui would wrap it.
struct CaptionLines {
  std::array<HudTextLine, CAPTION_LINES_MAX> lines{};
  size_t count = 0;
  bool rest_left_out = false;  // more lines than CAPTION_LINES_MAX
};

// The status after a caption's dot ("wearing", "next round") is one phrase:
// where a wrap would part it but the card holds it whole, the caption breaks
// after its dot instead, and it takes a line of its own.
CaptionLines caption_lines(const char* text, float room) {
  CaptionLines out;
  const std::string_view all(text);
  ImFont* font = ImGui::GetFont();
  const float size = ImGui::GetFontSize();
  out.count = hud_wrap_lines(font, size, all, room, out.lines);
  // The dot stays with the name, as the wrap keeps it: a line starting with
  // it would read as a list's.
  const size_t dot = all.find("\xC2\xB7");
  const size_t status = dot == std::string_view::npos ? dot : all.find_first_not_of(' ', dot + 2);
  if (status != std::string_view::npos) {
    const char* begin = all.data() + status;
    const char* const end = all.data() + all.size();
    size_t k = 0;
    while (k + 1 < out.count && out.lines[k].end < begin) ++k;
    const bool parted = out.lines[k].begin <= begin && out.lines[k].end < end;
    if (parted && font->CalcTextSizeA(size, FLT_MAX, 0.0f, begin, end).x <= room) {
      std::array<HudTextLine, CAPTION_LINES_MAX - 1> head{};
      const size_t n = hud_wrap_lines(font, size, all.substr(0, dot + 2), room, head);
      if (n < head.size()) {
        std::copy_n(head.begin(), n, out.lines.begin());
        out.lines[n] = HudTextLine{begin, end};
        out.count = n + 1;
      }
    }
  }
  if (out.count == CAPTION_LINES_MAX) {
    const char* rest = out.lines[CAPTION_LINES_MAX - 1].end;
    const char* const end = all.data() + all.size();
    while (rest < end && (*rest == ' ' || *rest == '\t' || *rest == '\n')) ++rest;
    out.rest_left_out = rest < end;
  }
  return out;
}

// One line centred in `room` from `left`: a word wider than the room (or a
// line followed by more than fits) keeps what fits and ends in the ellipsis,
// so nothing runs into the neighbouring card's caption.
void caption_line(HudTextLine line, bool more, float left, float room, float y, ImU32 colour) {
  const std::string_view words(line.begin, static_cast<size_t>(line.end - line.begin));
  const UiFitCut fit = ui_fit_cut(words, room, more);
  // Drawn from a buffer of the frame's own: a caption is a few words.
  char cut[96];
  size_t n = fit.kept;
  bool marked = fit.marked;
  if (n > sizeof cut - sizeof UI_ELLIPSIS) {
    n = sizeof cut - sizeof UI_ELLIPSIS;
    while (n > 0 && (static_cast<unsigned char>(words[n]) & 0xC0) == 0x80) --n;
    marked = true;
  }
  std::memcpy(cut, words.data(), n);
  if (marked) {
    std::memcpy(cut + n, UI_ELLIPSIS, sizeof UI_ELLIPSIS - 1);
    n += sizeof UI_ELLIPSIS - 1;
  }
  const float width = ImGui::GetFont()->CalcTextSizeA(ImGui::GetFontSize(), FLT_MAX, 0.0f, cut, cut + n).x;
  ImGui::SetCursorScreenPos(ImVec2(left + (room - width) * 0.5f, y));
  ImGui::PushStyleColor(ImGuiCol_Text, colour);
  ImGui::TextUnformatted(cut, cut + n);
  ImGui::PopStyleColor();
}

}  // namespace

MenuResult draw_character_menu(Localizer loc, int side, const CharacterMenuLooks& looks) {
  MenuResult r;
  if (!begin_screen("##character_menu", 0.78f)) {
    ImGui::End();
    return r;
  }
  const float win_w = ImGui::GetWindowWidth();
  const float win_h = ImGui::GetWindowHeight();
  const ImGuiStyle& style = ImGui::GetStyle();

  bool chosen[4] = {};
  char captions[4][64];
  const char* shown[4] = {};
  for (int i = 0; i < 4; ++i) {
    const int card_side = i < 2 ? 1 : 2;
    const int parity = i & 1;
    chosen[i] = (card_side == 1 ? looks.troll_female : looks.hunter_female) == parity;
    const bool worn = (card_side == 1 ? looks.wearing_troll_female : looks.wearing_hunter_female) == parity;
    const char* suffix = "";
    if (worn && card_side == side) {
      suffix = loc("  \xC2\xB7  wearing");
    } else if (chosen[i] && !worn) {
      suffix = loc("  \xC2\xB7  next round");
    }
    std::snprintf(captions[i], sizeof captions[i], "%s%s", CHARACTER_NAMES[i], suffix);
    shown[i] = loc(captions[i]);
  }

  // The cards fit the window's width; the captions wrap within their cards,
  // and the lines they take beyond the first come off the cards' height (down
  // to the least a short window has), so that Close stays in the window. The
  // column stands below the HUD's round panel, which the menu's title lay
  // over in a short window.
  const float space = style.ItemSpacing.y;
  const float line_h = ImGui::GetTextLineHeight();
  const float column_h = 44.0f + space + 18.0f + space + 14.0f + space + 24.0f + 6.0f + 6.0f + 22.0f + 58.0f;
  const float clear = looks.top > 0.0f ? looks.top + style.WindowPadding.y : 0.0f;
  const float room_h = win_h - style.WindowPadding.y - clear;
  float h = character_card_height(win_w - 2.0f * style.WindowPadding.x, win_h);
  const float least_h = std::min(h, 130.0f);
  float w = 0.0f;
  size_t lines = 1;
  for (int pass = 0;; ++pass) {
    w = h * 5.0f / 6.0f;
    lines = 1;
    for (const char* caption : shown) lines = std::max(lines, caption_lines(caption, w).count);
    const float over = column_h + h + static_cast<float>(lines) * line_h - room_h;
    if (over <= 0.0f || h <= least_h || pass == 3) break;
    h = std::max(h - over, least_h);
  }
  const float captions_h = 6.0f + static_cast<float>(lines) * line_h;
  const float drawn_h = column_h + h + static_cast<float>(lines) * line_h;
  const float wanted = clear + (win_h - clear - (h + 106.0f + captions_h + 22.0f + 58.0f)) * 0.5f;
  // A window too short for the column below the panel scrolls to Close.
  ImGui::SetCursorPosY(std::max(ui_column_top(wanted, drawn_h, win_h), clear));
  ImGui::PushFont(nullptr, 44.0f);
  centred_text(loc("Your characters"), UI_TITLE_TEXT);
  ImGui::PopFont();
  ImGui::PushFont(nullptr, 18.0f);
  centred_text(looks.in_match ? loc("A new pick shows from the next round") : loc("A new pick shows from your next spawn"),
               HINT_TEXT);
  ImGui::PopFont();
  ImGui::Dummy(ImVec2(0.0f, 14.0f));
  const float labels_y = ImGui::GetCursorPosY();

  const float group_w = 2.0f * w + 14.0f;
  const float left = (win_w - (4.0f * w + CARD_ROW_GAPS)) * 0.5f;
  const float group_x[2] = {left, left + group_w + 56.0f};
  ImGui::PushFont(nullptr, 24.0f);
  const char* side_names[2] = {loc("Trolls"), loc("Hunters")};
  for (int g = 0; g < 2; ++g) {
    const uint32_t rgb = team_rgb(static_cast<Team>(g + 1), looks.colorblind);
    const ImVec4 colour(static_cast<float>(rgb & 0xFF) / 255.0f, static_cast<float>((rgb >> 8) & 0xFF) / 255.0f,
                        static_cast<float>((rgb >> 16) & 0xFF) / 255.0f, 1.0f);
    ImGui::SetCursorPos(ImVec2(group_x[g] + (group_w - ImGui::CalcTextSize(side_names[g]).x) * 0.5f, labels_y));
    ImGui::TextColored(colour, "%s", side_names[g]);
  }
  ImGui::PopFont();

  const float card_y = labels_y + 24.0f + 6.0f;
  ImDrawList* draw = ImGui::GetWindowDrawList();
  for (int i = 0; i < 4; ++i) {
    ImGui::SetCursorPos(ImVec2(group_x[i / 2] + (i & 1) * (w + 14.0f), card_y));
    const ImVec2 min = ImGui::GetCursorScreenPos();
    const ImVec2 max(min.x + w, min.y + h);
    ImGui::PushID(i);
    if (ImGui::InvisibleButton("card", ImVec2(w, h))) {
      r.action = MENU_PICK_LOOK;
      r.value = static_cast<float>(i);
    }
    const bool hovered = ImGui::IsItemHovered();
    ImGui::PopID();
    if (looks.has_portrait[i]) {
      draw->AddImageRounded(looks.portraits[i], min, max, ImVec2(0.0f, 0.0f), ImVec2(1.0f, 1.0f),
                            chosen[i] || hovered ? packed(255, 255, 255, 255) : packed(255, 255, 255, 170), 8.0f);
    } else {
      draw->AddRectFilled(min, max, packed(40, 40, 46, 230), 8.0f);
      const ImVec2 name = ImGui::CalcTextSize(CHARACTER_NAMES[i]);
      ImGui::SetCursorScreenPos(ImVec2(min.x + (w - name.x) * 0.5f, min.y + (h - name.y) * 0.5f));
      ImGui::TextColored(ImGui::ColorConvertU32ToFloat4(packed(220, 220, 220, 255)), "%s", CHARACTER_NAMES[i]);
    }
    if (chosen[i]) {
      draw->AddRect(min, max, packed(240, 90, 30, 255), 8.0f, 0, 4.0f);
    } else if (hovered) {
      draw->AddRect(min, max, packed(255, 255, 255, 200), 8.0f, 0, 2.0f);
    }
    const CaptionLines caption = caption_lines(shown[i], w);
    const ImU32 colour = chosen[i] ? packed(255, 220, 140, 255) : packed(200, 200, 205, 230);
    for (size_t k = 0; k < caption.count; ++k) {
      const bool more = caption.rest_left_out && k + 1 == caption.count;
      caption_line(caption.lines[k], more, min.x, w, max.y + 6.0f + static_cast<float>(k) * line_h, colour);
    }
  }

  ImGui::SetCursorPos(ImVec2(0.0f, card_y + h + captions_h + 22.0f));
  ImGui::PushFont(nullptr, 26.0f);
  if (menu_button(loc, "Close")) r.action = MENU_BACK;
  ImGui::PopFont();
  ImGui::End();
  return r;
}

}  // namespace qm
