/*
 * Draws the settings screen: a sidebar of nine pages beside a scrolling child window that holds
 * the open page. Each page draws Dear ImGui widgets over the SettingsMenu copy and records the
 * player's change in one MenuResult, which draw_settings returns. The pages apply nothing
 * themselves. They set an action code (SETTINGS_SET with a cvar and its text, a preset, a reset, a
 * bind) and update the copy so the widgets show the new value in the same frame. Sliders report
 * each change unsaved and their release saved. Shared layout helpers keep translated labels whole:
 * controls drop under labels, fonts shrink, and buttons wrap.
 */
#include "ui/settings_screen.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <span>
#include <string>
#include <string_view>

#include "audio/sound_category.h"
#include "core/binds.h"
#include "core/nickname.h"
#include "hud_draw/crosshair.h"
#include "imgui.h"
#include "session/hud_blocks.h"
#include "session/slot_layout.h"
#include "ui/account_screens.h"
#include "ui/ranked_lobby.h"
#include "ui/ui_style.h"

namespace qm {

namespace {

// The fill of whatever is currently chosen: the picked choice button, the selected backend, the
// open sidebar page and the key cell waiting for a key.
const ImVec4 PICKED(0.85f, 0.28f, 0.10f, 1.0f);
const ImVec4 NOTE(0.55f, 0.56f, 0.60f, 1.0f);
const ImVec4 REFUSED(1.0f, 0.45f, 0.40f, 1.0f);
const ImVec4 RUNNING_LINE(0.70f, 0.72f, 0.76f, 1.0f);
// The x, in window coordinates, where row_label puts a row's controls; wrap_or_same_line returns
// to it by default when a row of buttons breaks.
constexpr float ROW_X = 200.0f;
// The least height of the pages' buttons and selectables; a label that wraps onto more lines makes
// its button taller than this.
constexpr float SETTINGS_ROW_H = 40.6f;
// cl_demo_keep's range.
constexpr int DEMO_KEEP_MIN = 1;
// The range the clamp in demos_page applies before estimating disk use, independent of the
// slider's own 1 to 50 range.
constexpr int DEMO_KEEP_MAX = 200;

// A label shown through the catalogue and the text it stands for: a cvar value in choice_row, a
// cvar name in HUD_SIZE_ROWS.
struct Choice {
  const char* label;
  const char* value;
};

// The HUD page's size rows: label and cvar.
constexpr Choice HUD_SIZE_ROWS[] = {{"Overall", "hud_scale"},
                                    {"Scoreboard (Tab)", "hud_scoreboard_scale"},
                                    {"Inventory", "hud_inventory_scale"},
                                    {"Health and money", "hud_health_scale"},
                                    {"FPS and ping", "hud_fps_scale"},
                                    {"Jump stats", "hud_jumpstats_scale"},
                                    {"Chat", "hud_chat_scale"}};

// The Graphics page's wildlife buttons, levels 0 to 3.
constexpr const char* WILDLIFE_LEVEL_NAMES[4] = {"Off", "Low", "Normal", "High"};

// The crosshair colours one click away, as red, green, blue.
constexpr uint8_t PRESETS[6][3] = {{60, 250, 60}, {250, 250, 250}, {255, 230, 40},
                                   {0, 230, 255}, {255, 60, 220},  {255, 60, 50}};

// A help line already in the player's language.
void help_text(const char* text) {
  // Help lines are drawn at size 17 in the muted NOTE colour, wrapped at the page's edge; the text
  // is shown as given, so callers translate first.
  ImGui::PushFont(nullptr, 17.0f);
  ImGui::PushStyleColor(ImGuiCol_Text, NOTE);
  ui_text_wrapped(text);
  ImGui::PopStyleColor();
  ImGui::PopFont();
}

void help(Localizer loc, const char* text) { help_text(loc(text)); }

// The least width a table row's control (a slider, a check box, the colour
// swatches) keeps beside its label.
constexpr float CONTROL_LEAST_W = 120.0f;

// A table of labels and their controls. Its label column is as wide as the
// page gives it (`wanted`), and never narrower than the widest word of its
// labels (plus `indent` for the labels drawn indented), so that no label is
// parted between letters; where that leaves the control less than
// CONTROL_LEAST_W, the rows stack instead, each control under its label.
struct LabelTable {
  // The label column's width in pixels; in the stacked layout it is only used to decide stacking.
  float label_w = 0.0f;
  bool stacked = false;
};

LabelTable label_table(Localizer loc, std::span<const char* const> labels, std::span<const char* const> indented,
                       float indent, float wanted) {
  // The room is read where the call is made, so label_table must run at the spot where the table
  // will begin, or the stacking decision is taken for another width.
  const float room = ImGui::GetContentRegionAvail().x;
  const float size = ImGui::GetFontSize();
  float widest = 0.0f;
  for (const char* label : labels) widest = std::max(widest, ui_widest_word(loc(label), size));
  for (const char* label : indented) widest = std::max(widest, indent + ui_widest_word(loc(label), size));
  LabelTable t;
  // A pixel over the word's width: the wrap keeps a word that meets the
  // column's edge exactly.
  t.label_w = std::max(wanted, std::ceil(widest) + 1.0f);
  // Stacks when the label column, the padding on both sides of a cell and the control's least
  // width exceed the room. For example, with a 220 px label column, 4 px cell padding and 340 px
  // of room: 220 + 8 + 120 = 348 > 340, so the table stacks.
  t.stacked = t.label_w + 2.0f * ImGui::GetStyle().CellPadding.x + CONTROL_LEAST_W > room;
  return t;
}

bool label_table_begin(const char* id, const LabelTable& t, ImGuiTableFlags flags) {
  // A stacked table has one stretched column. Its control then follows the label in the same cell,
  // one line below, because label_table_control does not advance the column.
  if (!ImGui::BeginTable(id, t.stacked ? 1 : 2, flags)) return false;
  if (t.stacked) {
    ImGui::TableSetupColumn("label", ImGuiTableColumnFlags_WidthStretch);
  } else {
    ImGui::TableSetupColumn("label", ImGuiTableColumnFlags_WidthFixed, t.label_w);
    ImGui::TableSetupColumn("control", ImGuiTableColumnFlags_WidthStretch);
  }
  return true;
}

// Moves to a row's control: the next column, or under its label where the
// rows stack.
void label_table_control(const LabelTable& t) {
  if (!t.stacked) ImGui::TableNextColumn();
}

// A help line of keys, each entry (a key and what it does) three spaces from
// the next: a row takes the entries that fit whole, so a wrap never parts a
// key from its word. An entry wider than a row is laid out the same way by
// its parts after each ", ".
void help_keys(Localizer loc, const char* text) {
  // The catalogue text separates entries with exactly three spaces; within an entry, ", "
  // separates the parts that may go on different lines.
  constexpr std::string_view GAP = "   ";
  constexpr std::string_view COMMA = ", ";
  const std::string_view all = loc(text);
  // Widths are measured at size 17, the size help_text draws at. The font is popped before
  // help_text pushes it again, so the measured and drawn sizes match.
  ImGui::PushFont(nullptr, 17.0f);
  const float room = ImGui::GetContentRegionAvail().x;
  const auto width = [](std::string_view t) { return ImGui::CalcTextSize(t.data(), t.data() + t.size()).x; };
  std::string rows;
  float row = 0.0f;  // the width of the last row so far
  const auto place = [&](std::string_view piece, std::string_view gap) {
    // Breaks before a piece when the gap and the piece together would overrun the room. The first
    // piece of the text never breaks, so a too-wide lone part is left to the final wrap.
    if (!rows.empty() && row + width(gap) + width(piece) > room) {
      rows += '\n';
      row = 0.0f;
    } else if (!rows.empty()) {
      rows += gap;
      row += width(gap);
    }
    rows += piece;
    row += width(piece);
  };
  // For example, "A Left   D Right" gives the entries "A Left" and "D Right"; if both fit, rows
  // becomes "A Left   D Right", else "A Left\nD Right".
  for (size_t at = 0; at < all.size();) {
    const size_t end = std::min(all.find(GAP, at), all.size());
    const std::string_view entry = all.substr(at, end - at);
    if (width(entry) <= room) {
      place(entry, GAP);
    } else {
      // Each part keeps its comma; the first stands a gap from the entry before.
      for (size_t from = 0; from < entry.size();) {
        const size_t comma = entry.find(COMMA, from);
        // A part ends just after its comma, so "Q, E speed" splits into "Q," and "E speed", and
        // these are rejoined with a single space when they share a line.
        const size_t to = comma == std::string_view::npos ? entry.size() : comma + 1;
        place(entry.substr(from, to - from), from == 0 ? GAP : std::string_view(" "));
        from = comma == std::string_view::npos ? entry.size() : comma + COMMA.size();
      }
    }
    // Skips the gap's spaces, and any extra ones, to the next entry's first letter; a text ending
    // in spaces ends the loop.
    at = std::min(all.find_first_not_of(' ', end), all.size());
  }
  ImGui::PopFont();
  help_text(rows.c_str());
}

// A 26-size section title with a small reset button on the same line at its right edge, or under
// it right-aligned when both don't fit; returns whether the button was clicked this frame.
bool section_with_reset(Localizer loc, const char* title, const char* id) {
  section_gap();
  const ImVec2 start = ImGui::GetCursorPos();
  const float width = ImGui::GetContentRegionAvail().x;
  ImGui::PushFont(nullptr, 26.0f);
  ImGui::TextColored(LOBBY_ACCENT, "%s", loc(title));
  // The title's height is read while its font is still pushed. The width is read from the same
  // item after the pop, since the item's rectangle does not change.
  const float title_h = ImGui::GetItemRectSize().y;
  ImGui::PopFont();
  const float title_w = ImGui::GetItemRectSize().x;
  ImGui::PushFont(nullptr, 17.0f);
  // The label is cut to the width less 20, and the button is that text plus 20 wide, the 10 px
  // frame padding on each side pushed below.
  const std::string label = ui_fit_label(loc.label("Reset to defaults"), width - 20.0f);
  const float button_w = ImGui::CalcTextSize(label.c_str(), nullptr, true).x + 20.0f;
  // Beside the title where both fit, else under it: never over it.
  const bool beside = title_w + ImGui::GetStyle().ItemSpacing.x + button_w <= width;
  if (beside) {
    ImGui::SameLine(start.x + width - button_w);
    // Centres the button on the title's line: the button is the font size plus 6 high (3 px
    // padding above and below). For example, a 35 px title and 17 px font give (35 - 23) / 2 = 6
    // px down.
    ImGui::SetCursorPosY(start.y + std::max((title_h - (ImGui::GetFontSize() + 6.0f)) * 0.5f, 0.0f));
  } else {
    ImGui::SetCursorPosX(start.x + std::max(width - button_w, 0.0f));
  }
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(10.0f, 3.0f));
  // The id keeps the sections' buttons apart, since every one carries the same "Reset to defaults"
  // label.
  ImGui::PushID(id);
  const bool clicked = ImGui::Button(label.c_str());
  ImGui::PopID();
  ImGui::PopStyleVar();
  ImGui::PopFont();
  if (beside) {
    // Moves the cursor back below the title, since the button sits on the title's line and may end
    // higher than the title's bottom, so the rule is never drawn across the title.
    ImGui::SetCursorPosY(std::max(ImGui::GetCursorPosY(), start.y + title_h + ImGui::GetStyle().ItemSpacing.y));
  }
  section_rule();
  return clicked;
}

// A button of its label's natural size, its text cut to fit where the
// page is narrower.
bool page_button(const char* label) {
  // The label may be cut to the room less the frame padding on both sides; the button otherwise
  // keeps the natural width of its text.
  const float pad = ImGui::GetStyle().FramePadding.x;
  return ImGui::Button(ui_fit_label(label, ImGui::GetContentRegionAvail().x - 2.0f * pad).c_str());
}

// Returns the x the row's controls start at: ROW_X, or the page's left edge
// where the widest of them (`widest_control`) is wider than the room right of
// ROW_X; they then stand under the label.
float row_label(Localizer loc, const char* label, float widest_control = 0.0f) {
  // Lines the label's text up with the text inside the buttons and sliders drawn beside it.
  ImGui::AlignTextToFramePadding();
  // Wider than the page, the label wraps at its edge.
  ui_text_wrapped(loc(label));
  const float left = ImGui::GetCursorPosX();
  // The room right of ROW_X is the available width plus the cursor's x, less ROW_X. A control
  // wider than that starts at the page's left edge under its label, and the returned x tells
  // choice_row where wrapped buttons continue.
  if (widest_control > ImGui::GetContentRegionAvail().x + left - ROW_X) return left;
  // A label longer than the room before the controls puts its control on
  // the next line, at the same x, rather than under its own end.
  const float end = ImGui::GetItemRectMax().x - ImGui::GetWindowPos().x + ImGui::GetScrollX();
  // The label's end is its right edge in window coordinates (screen x less window x, plus scroll);
  // when that end comes within the item spacing of ROW_X, the control goes on the next line at
  // ROW_X.
  if (end + ImGui::GetStyle().ItemSpacing.x > ROW_X) {
    ImGui::SetCursorPosX(ROW_X);
  } else {
    ImGui::SameLine(ROW_X);
  }
  return ROW_X;
}

// The next of a row's buttons, `width` wide, follows on the same line, or
// starts the next line at the controls' x (`row_x`) where the page has no
// room left.
void wrap_or_same_line(float width, float spacing, float row_x = ROW_X) {
  // Places the next button on the same line first and then measures what is left of it, breaking
  // to the controls' x only when that is less than the button's width.
  ImGui::SameLine(0.0f, spacing);
  if (ImGui::GetContentRegionAvail().x < width) {
    ImGui::NewLine();
    ImGui::SetCursorPosX(row_x);
  }
}

// Only a leading digit, minus sign or point counts, so "fullscreen" or "en" compare as exact text,
// and "0", "-1" or ".5" compare as numbers.
bool starts_number(const std::string& text) {
  return !text.empty() && ((text[0] >= '0' && text[0] <= '9') || text[0] == '-' || text[0] == '.');
}

void choice_row(Localizer loc, SettingsMenu& menu, const char* label, const char* cvar,
                std::initializer_list<Choice> choices, MenuResult& out, bool restart = false) {
  ImGui::PushID(cvar);
  const float pad = ImGui::GetStyle().FramePadding.x;
  // Each button is as wide as its label at the page's size: where one is
  // wider than the room right of the labels (a translation in a small
  // window), the row's buttons stand under its label from the page's left
  // edge, and a label wider than even that wraps inside its button. Letters
  // shrunk to fit were too small to read.
  float widest = 0.0f;
  // The widest button at its natural size decides, through row_label, whether all the row's
  // buttons stay right of ROW_X or drop under the label together.
  for (const Choice& c : choices) widest = std::max(widest, ImGui::CalcTextSize(loc(c.label)).x + 2.0f * pad);
  const float row_x = row_label(loc, label, widest);
  const auto found = menu.values.find(cvar);
  const bool has = found != menu.values.end();
  // A cvar missing from the copy gives an empty text and leaves every button of the row unpicked.
  const std::string current = has ? found->second : std::string();
  const bool numeric = has && starts_number(current);
  const float room = ImGui::GetContentRegionAvail().x;
  bool first = true;
  for (const Choice& c : choices) {
    const char* label_id = loc.label(c.label);
    const float text_w = ImGui::CalcTextSize(label_id, nullptr, true).x;
    std::string wrapped;
    // A button too wide even for the whole line gets its label wrapped to the room less the
    // padding, instead of shrunk letters.
    if (text_w + 2.0f * pad > room) wrapped = ui_wrapped_label(label_id, room - 2.0f * pad);
    const char* shown = wrapped.empty() ? label_id : wrapped.c_str();
    const ImVec2 size = ImGui::CalcTextSize(shown, nullptr, true);
    if (!first) wrap_or_same_line(size.x + 2.0f * pad, 8.0f, row_x);
    first = false;
    // Numeric texts compare within 0.001, so a stored "1.0" picks the choice "1"; other texts must
    // match exactly.
    const bool picked =
        has && (numeric ? std::fabs(std::strtof(current.c_str(), nullptr) - std::strtof(c.value, nullptr)) < 0.001f
                        : current == c.value);
    if (picked) ImGui::PushStyleColor(ImGuiCol_Button, PICKED);
    const float height = std::max(SETTINGS_ROW_H, size.y + 2.0f * ImGui::GetStyle().FramePadding.y);
    const bool clicked = ImGui::Button(shown, ImVec2(0.0f, height));
    if (clicked) {
      out.action = SETTINGS_SET;
      out.text = cvar;
      out.text2 = c.value;
      out.save = true;
      // Asks for a restart only when the click changes the value: clicking the already picked
      // anti-aliasing level restarts nothing.
      out.restart = restart && !picked;
      // Writes the new value into the copy at once, so the highlight moves to this button in the
      // next frame, before the front end refreshes the copy.
      menu.values[cvar] = c.value;
    }
    if (picked) ImGui::PopStyleColor();
  }
  ImGui::PopID();
}

// NaN when the copy lacks the cvar; a text that does not start with a number reads as 0.
float setting_number(const SettingsMenu& menu, const char* cvar) {
  const auto found = menu.values.find(cvar);
  return found == menu.values.end() ? NAN : std::strtof(found->second.c_str(), nullptr);
}

// Rounds half away from zero to `precision` decimals and prints it so.
std::string rounded_text(float& value, int precision) {
  // For example, 0.456 at precision 2: 45.6 rounds to 46, so the value becomes 0.46 and the text
  // "0.46". The rounded value is written back to the caller's float.
  const double p = std::pow(10.0, precision);
  value = static_cast<float>(std::round(static_cast<double>(value) * p) / p);
  char text[16];
  std::snprintf(text, sizeof text, "%.*f", precision, static_cast<double>(value));
  return text;
}

// A slider over a float the caller keeps; reports every change and the save
// on release after an edit.
void float_slider(float& value, const char* cvar, float min, float max, const char* format, int flags, int precision,
                  MenuResult& out, std::string* text_out) {
  // The slider takes the room left on the line, at most 380 px wide.
  ImGui::SetNextItemWidth(std::min(ImGui::GetContentRegionAvail().x, 380.0f));
  const bool changed =
      ImGui::SliderFloat("##v", &value, min, max, format, flags | ImGuiSliderFlags_AlwaysClamp);
  const bool released = ImGui::IsItemDeactivatedAfterEdit();
  // The text is worked out every frame but reported only on a change or a release, and only the
  // release asks for a save.
  const std::string text = rounded_text(value, precision);
  if (changed || released) {
    out.action = SETTINGS_SET;
    out.text = cvar;
    out.text2 = text;
    out.save = released;
    if (text_out) *text_out = text;
  }
}

void setting_slider(Localizer loc, SettingsMenu& menu, const char* label, const char* cvar, float min, float max,
                    const char* format, MenuResult& out, int flags = 0, int precision = 2) {
  ImGui::PushID(cvar);
  row_label(loc, label);
  // A cvar missing from the copy, or not a number, puts the slider at its minimum.
  float value = setting_number(menu, cvar);
  if (std::isnan(value)) value = min;
  std::string text;
  float_slider(value, cvar, min, max, format, flags, precision, out, &text);
  // The copy is updated only in frames where float_slider reported, since only then is the text
  // filled.
  if (!text.empty()) menu.values[cvar] = text;
  ImGui::PopID();
}

ImVec4 team_colour(Team team, int mode) {
  // The packed colour keeps red in its lowest byte, green in the next and blue in the third; the
  // top byte is ignored and alpha is set to 1.
  const uint32_t rgb = team_rgb(team, mode);
  return ImVec4(static_cast<float>(rgb & 0xFF) / 255.0f, static_cast<float>((rgb >> 8) & 0xFF) / 255.0f,
                static_cast<float>((rgb >> 16) & 0xFF) / 255.0f, 1.0f);
}

void player_page(Localizer loc, SettingsMenu& menu, MenuResult& out) {
  section(loc, "Language");
  // Each value is the code stored in cl_language; a click reports it through choice_row like any
  // other choice row.
  choice_row(loc, menu, "Language", "cl_language",
             {{"English", "en"},
              {"T\xC3\xBCrk\xC3\xA7" "e", "tr"},
              {"\xD0\xA0\xD1\x83\xD1\x81\xD1\x81\xD0\xBA\xD0\xB8\xD0\xB9", "ru"},
              {"Deutsch", "de"},
              {"Fran\xC3\xA7" "ais", "fr"},
              {"Italiano", "it"},
              {"Espa\xC3\xB1ol (Espa\xC3\xB1" "a)", "es-ES"},
              {"Portugu\xC3\xAAs (Portugal)", "pt-PT"},
              {"Espa\xC3\xB1ol (M\xC3\xA9xico)", "es-MX"},
              {"Polski", "pl"},
              {"Rom\xC3\xA2n\xC4\x83", "ro"},
              {"Portugu\xC3\xAAs (Brasil)", "pt-BR"}},
             out);
  section(loc, "Nickname");
  ImGui::SetNextItemWidth(std::min(ImGui::GetContentRegionAvail().x, 374.0f));
  // The buffer holds 25 bytes and the terminating NUL, and nickname_filter screens each typed
  // character.
  ImGui::InputText(loc.label("##nickname"), menu.nickname, sizeof menu.nickname, ImGuiInputTextFlags_CallbackCharFilter,
                   nickname_filter);
  // The nickname is reported once, when the field loses focus after an edit, not on each
  // keystroke.
  if (ImGui::IsItemDeactivatedAfterEdit()) {
    out.action = SETTINGS_NICKNAME;
    out.text = menu.nickname;
  }
  ImGui::PushFont(nullptr, 17.0f);
  // The front end's last message about the name replaces the hint, in REFUSED colour when it
  // reports an error.
  ImGui::PushStyleColor(ImGuiCol_Text, menu.name_error ? REFUSED : NOTE);
  ui_text_wrapped(menu.name_message.empty() ? loc("English letters, digits and spaces, up to 25")
                                                      : menu.name_message.c_str());
  ImGui::PopStyleColor();
  ImGui::PopFont();
}

void reset_group(MenuResult& out, GraphicsGroup group) {
  out.action = SETTINGS_RESET_GROUP;
  // Both calls return a span over the same constant array, so the begin and end belong together;
  // an unknown group copies no names.
  out.names.assign(graphics_group_cvars(group).begin(), graphics_group_cvars(group).end());
}

bool wildlife_matches(const SettingsMenu& menu, int level) {
  // All 14 counts must match within 0.001. A copy missing any wildlife cvar, or holding a custom
  // mix, highlights no level.
  for (const CvarPair& p : wildlife_level(level)) {
    const float have = setting_number(menu, p.name);
    if (std::isnan(have) || std::fabs(have - std::strtof(p.value, nullptr)) >= 0.001f) return false;
  }
  return true;
}

void graphics_page(Localizer loc, SettingsMenu& menu, MenuResult& out) {
  if (section_with_reset(loc, "Picture", "picture")) {
    out.action = SETTINGS_RESET_PICTURE;
    // The sliders read these members directly, so resetting them here shows 1.00 in the same frame
    // the reset is reported.
    menu.gamma = menu.brightness = menu.contrast = menu.saturation = 1.0f;
  }
  help(loc, "Changes the 3D view at once (not the menus or HUD). Gamma lifts dark corners without washing out the sky.");
  struct Picture {
    const char* label;
    const char* cvar;
    float* member;
    float min, max;
  };
  // These four sliders edit the SettingsMenu members through pointers, not the values map.
  const Picture pictures[] = {{"Gamma", "r_gamma", &menu.gamma, 0.5f, 2.5f},
                              {"Brightness", "r_brightness", &menu.brightness, 0.5f, 1.5f},
                              {"Contrast", "r_contrast", &menu.contrast, 0.5f, 1.5f},
                              {"Saturation", "r_saturation", &menu.saturation, 0.0f, 2.0f}};
  for (const Picture& p : pictures) {
    ImGui::PushID(p.cvar);
    row_label(loc, p.label);
    // No text goes back into the values map; the member holds the rounded value.
    float_slider(*p.member, p.cvar, p.min, p.max, "%.2f", 0, 2, out, nullptr);
    ImGui::PopID();
  }

  if (section_with_reset(loc, "Display", "display")) reset_group(out, GRAPHICS_GROUP_DISPLAY);
  choice_row(loc, menu, "Window", "r_mode", {{"Fullscreen", "fullscreen"}, {"Windowed", "windowed"}}, out);
  choice_row(loc, menu, "VSync", "r_vsync", {{"Off", "0"}, {"On", "1"}}, out);
  choice_row(loc, menu, "FPS cap", "fps_max",
             {{"60", "60"}, {"100", "100"}, {"144", "144"}, {"240", "240"}, {"Unlimited", "0"}}, out);
  help(loc, "VSync off and a cap at your screen's rate (or 100) keep mouse delay lowest; Unlimited heats a laptop.");

  if (section_with_reset(loc, "View", "view")) reset_group(out, GRAPHICS_GROUP_VIEW);
  setting_slider(loc, menu, "Field of view", "r_fov", 60.0f, 130.0f, "%.0f", out);
  choice_row(loc, menu, "Team colours", "cl_colorblind",
             {{"Blue / red", "0"}, {"Blue / orange (red-green)", "1"}, {"Teal / pink (blue-yellow)", "2"}}, out);
  // A missing or unreadable mode shows the default colours, mode 0.
  const float mode = setting_number(menu, "cl_colorblind");
  const int colours = std::isnan(mode) ? 0 : static_cast<int>(mode);
  // An empty space that pushes the team names right, under the row's controls.
  ImGui::Dummy(ImVec2(196.0f, 0.0f));
  ImGui::SameLine();
  ImGui::TextColored(team_colour(TEAM_TROLLS, colours), "%s", loc("TROLLS"));
  // HUNTERS goes 24 px after TROLLS, or to the next line at ROW_X when it doesn't fit.
  wrap_or_same_line(ImGui::CalcTextSize(loc("HUNTERS")).x, 24.0f);
  ImGui::TextColored(team_colour(TEAM_HUNTERS, colours), "%s", loc("HUNTERS"));

  if (section_with_reset(loc, "Quality", "quality")) reset_group(out, GRAPHICS_GROUP_QUALITY);
  row_label(loc, "Preset");
  const char* presets[] = {"Low", "Medium", "High", "Ultra"};
  // The presets have no picked state: a click reports SETTINGS_PRESET with the preset's index 0 to
  // 3, and which cvars it writes is looked up by the front end.
  for (int i = 0; i < 4; ++i) {
    if (i > 0) wrap_or_same_line(110.0f, 10.0f);
    if (ImGui::Button(loc.label(presets[i]), ImVec2(110.0f, SETTINGS_ROW_H))) {
      out.action = SETTINGS_PRESET;
      out.text = "graphics";
      out.value = static_cast<float>(i);
    }
  }
  help(loc, "Low suits an old laptop, Ultra a gaming PC. Anti-aliasing changes restart the renderer for a moment.");
  row_label(loc, "3D resolution");
  const int percents[] = {50, 60, 75, 85, 100};
  for (int i = 0; i < 5; ++i) {
    if (i > 0) wrap_or_same_line(92.0f, 10.0f);
    char label[8];
    std::snprintf(label, sizeof label, "%d%%", percents[i]);
    // The highlight follows resolution_percent, set by the front end and by the click below.
    const bool picked = percents[i] == menu.resolution_percent;
    if (picked) ImGui::PushStyleColor(ImGuiCol_Button, PICKED);
    if (ImGui::Button(loc.label(label), ImVec2(92.0f, SETTINGS_ROW_H))) {
      out.action = SETTINGS_RESOLUTION;
      // Reports a fraction: for example, 75% gives 0.75.
      out.value = static_cast<float>(percents[i]) / 100.0f;
      menu.resolution_percent = percents[i];
    }
    if (picked) ImGui::PopStyleColor();
  }
  help(loc, "Lower = more FPS and less mouse delay on a weak GPU. Menus and HUD stay sharp.");
  setting_slider(loc, menu, "Sharpening", "r_sharpen", 0.0f, 1.0f, "%.2f", out);
  help(loc, "Sharpening brings back detail when the 3D resolution is under 100% (no effect at 100%).");
  // The last argument marks a change that restarts the renderer, and so asks for a restart on
  // click.
  choice_row(loc, menu, "Anti-aliasing", "r_msaa", {{"Off", "0"}, {"2x", "2"}, {"4x", "4"}, {"8x", "8"}}, out, true);
  help(loc, "Smooths jagged edges (plank seams, ladder rungs). Costs GPU time; the renderer restarts to apply it.");
  choice_row(loc, menu, "Texture filtering", "r_anisotropy",
             {{"1x", "1"}, {"2x", "2"}, {"4x", "4"}, {"8x", "8"}, {"16x", "16"}}, out);
  choice_row(loc, menu, "Prop textures", "r_prop_texture_size", {{"256", "256"}, {"512", "512"}, {"1024", "1024"}},
             out);
  help(loc, "Texture filtering and prop textures apply when the next map loads.");

  if (section_with_reset(loc, "Detail", "detail")) reset_group(out, GRAPHICS_GROUP_DETAIL);
  setting_slider(loc, menu, "Prop draw distance", "r_prop_distance", 1.0f, 4.0f, "%.2fx", out);
  choice_row(loc, menu, "Smoke", "r_smoke_halfres", {{"Half resolution", "1"}, {"Full resolution", "0"}}, out);
  setting_slider(loc, menu, "Smoke particles", "r_smoke_density", 0.5f, 1.0f, "%.2f", out);
  row_label(loc, "Wildlife");
  for (int level = 0; level < 4; ++level) {
    const char* shown = loc.label(WILDLIFE_LEVEL_NAMES[level]);
    // The button's width with padding decides the wrap before it is drawn.
    const float shown_w = ImGui::CalcTextSize(shown, nullptr, true).x + 2.0f * ImGui::GetStyle().FramePadding.x;
    if (level > 0) wrap_or_same_line(shown_w, 8.0f);
    // Highlighted only when the copy matches a level's 14 counts exactly (see wildlife_matches).
    const bool picked = wildlife_matches(menu, level);
    ImGui::PushID(level);
    if (picked) ImGui::PushStyleColor(ImGuiCol_Button, PICKED);
    if (ImGui::Button(shown, ImVec2(0.0f, SETTINGS_ROW_H))) {
      out.action = SETTINGS_PRESET;
      out.text = "wildlife";
      out.value = static_cast<float>(level);
      // All 14 values go into the copy, so the new level is highlighted in the next frame.
      for (const CvarPair& p : wildlife_level(level)) menu.values[p.name] = p.value;
    }
    if (picked) ImGui::PopStyleColor();
    ImGui::PopID();
  }

  if (section_with_reset(loc, "Weather", "weather")) reset_group(out, GRAPHICS_GROUP_WEATHER);
  setting_slider(loc, menu, "Rain", "r_rain", 0.0f, 1.0f, "%.2f", out);
  help(loc, "Rain drops in a storm. 0 turns them off; the rain still sounds.");
  setting_slider(loc, menu, "Snow", "r_snow", 0.0f, 1.0f, "%.2f", out);
  help(loc, "Snowflakes in a snow round. 0 turns them off; the winter still sounds.");

  if (section_with_reset(loc, "Night", "night")) reset_group(out, GRAPHICS_GROUP_NIGHT);
  setting_slider(loc, menu, "Night light", "r_night_brightness", 0.05f, 1.0f, "%.2f", out);
  setting_slider(loc, menu, "Night blue", "r_night_blue", 0.0f, 1.0f, "%.2f", out);
  setting_slider(loc, menu, "Night sky", "r_night_sky", 0.0f, 1.0f, "%.2f", out);
  help(loc, "Night rounds: how bright the moonlight is, how blue it is, and how dark the sky. Lamps keep their glow.");

  section(loc, "Graphics API");
  for (size_t i = 0; i < menu.options.size(); ++i) {
    const GraphicsOption& o = menu.options[i];
    std::string text = o.name;
    // The name and its detail are joined by a middle dot with three spaces on each side; a running
    // backend gets its tag after the detail.
    if (!o.detail.empty()) text += "   \xC2\xB7   " + o.detail;
    if (o.running) text += loc("   (running)");
    // A detail too long for the line (a reason why a backend can't start)
    // goes on a second line of the entry.
    float height = SETTINGS_ROW_H;
    // When the one-line text is too wide, the name (with its running tag) and the detail each get
    // their own line, each cut to the room, and the row grows to hold both.
    if (ImGui::CalcTextSize(text.c_str()).x > ImGui::GetContentRegionAvail().x) {
      const float room = ImGui::GetContentRegionAvail().x;
      text = ui_fit_text(o.name + (o.running ? std::string(loc("   (running)")) : std::string()), room) + "\n" +
             ui_fit_text(o.detail, room);
      height = std::max(SETTINGS_ROW_H, ImGui::CalcTextSize(text.c_str()).y + ImGui::GetStyle().FramePadding.y);
    }
    // The ### suffix gives every row the same id whatever its text; the PushID of the index keeps
    // the rows apart.
    text += "###graphics_api";
    const bool selected = static_cast<int32_t>(i) == menu.selected_backend;
    ImGui::PushID(static_cast<int>(i));
    // A backend that can't run here is drawn greyed and can't be selected.
    ImGui::BeginDisabled(!o.available);
    if (selected) ImGui::PushStyleColor(ImGuiCol_Header, PICKED);
    if (ImGui::Selectable(text.c_str(), selected, 0, ImVec2(0.0f, height))) menu.selected_backend = static_cast<int32_t>(i);
    if (selected) ImGui::PopStyleColor();
    ImGui::EndDisabled();
    ImGui::PopID();
  }
  ImGui::PushFont(nullptr, 17.0f);
  ImGui::PushStyleColor(ImGuiCol_Text, RUNNING_LINE);
  ui_text_wrapped(menu.running_line);
  ImGui::PopStyleColor();
  ImGui::PopFont();
  help(loc, "Apply restarts the renderer only: the map and your position stay.");
  // Apply stays disabled until the selection differs from the configured backend, so a click
  // always asks for a switch.
  ImGui::BeginDisabled(menu.selected_backend == menu.configured_backend);
  if (ImGui::Button(loc.label("Apply"), ImVec2(170.0f, SETTINGS_ROW_H))) out.action = SETTINGS_APPLY_BACKEND;
  ImGui::EndDisabled();
}

// --- HUD, Inventory and Crosshair ---

void hud_page(Localizer loc, SettingsMenu& menu, MenuResult& out) {
  section(loc, "Show");
  choice_row(loc, menu, "FPS", "cl_showfps", {{"Off", "0"}, {"On", "1"}}, out);
  choice_row(loc, menu, "Ping", "cl_showping", {{"Off", "0"}, {"On", "1"}}, out);
  help(loc, "Online only: your round trip to the server in milliseconds, next to the FPS.");
  setting_slider(loc, menu, "Hex edges", "hud_hex_vignette", 0.0f, 1.0f, "%.2f", out);
  help(loc, "In a Hex round the screen's edges go dark purple while you are outside the circle. 0 turns them off.");

  section(loc, "Sizes");
  help(loc,
       "Overall sizes every part below, the kill feed and the round panel; each part's own size multiplies it. "
       "Changes show at once (hold Tab in game for the scoreboard). Ctrl+click a slider to type a value.");
  // Every HUD size row is a 0.5 to 3.0 multiplier, reported like any other slider.
  for (const Choice& row : HUD_SIZE_ROWS) setting_slider(loc, menu, row.label, row.value, 0.5f, 3.0f, "%.2fx", out);
  ImGui::Dummy(ImVec2(0.0f, 6.0f));
  if (page_button(loc.label("Reset sizes"))) out.action = SETTINGS_RESET_HUD_SIZES;

  section(loc, "Hand");
  help(loc, "Your hand and the item in it in first person.");
  choice_row(loc, menu, "Show hand and item", "cl_viewmodel", {{"Off", "0"}, {"On", "1"}}, out);
  choice_row(loc, menu, "Item hand", "cl_righthand", {{"Right", "1"}, {"Left", "0"}}, out);
  help(loc, "Others see you hold your items in this hand too.");
  setting_slider(loc, menu, "Hand size", "cl_viewmodel_size", 0.7f, 1.0f, "%.2fx", out);
  help(loc, "Smaller tucks the hand and item into the bottom-right corner.");
  setting_slider(loc, menu, "Hand zoom", "cl_viewmodel_zoom", 0.7f, 1.2f, "%.2fx", out);
  help(loc,
       "Less shows more of your arm, more only the hand (like a viewmodel FOV). Neither reaches through a wall.");
  setting_slider(loc, menu, "Hand bob", "cl_bob", 0.0f, 2.0f, "%.2f", out);
  help(loc, "How much the hand moves with your steps (0: still).");
  ImGui::Dummy(ImVec2(0.0f, 6.0f));
  if (page_button(loc.label("Reset hand"))) out.action = SETTINGS_RESET_HAND;
}

const char* slot_item_name(Localizer loc, uint8_t item) {
  // An item value at or past ITEM_TYPE_COUNT is shown as empty.
  return item >= ITEM_TYPE_COUNT ? loc("(empty)") : loc(item_info(static_cast<ItemType>(item)).display_name);
}

// One side's four number keys; `index` 0 the Trolls, 1 the Hunters.
void slot_group(Localizer loc, int index, Team side, SlotLayout& layout, ImVec4 colour, float combo_w,
                MenuResult& out) {
  ImGui::PushID(index);
  ImGui::BeginGroup();
  ImGui::PushFont(nullptr, 26.0f);
  ImGui::TextColored(colour, "%s", loc(side == TEAM_TROLLS ? "Trolls" : "Hunters"));
  ImGui::PopFont();
  for (int slot = 0; slot < SLOT_COUNT; ++slot) {
    ImGui::PushID(slot);
    ImGui::AlignTextToFramePadding();
    ImGui::TextColored(colour, "%d", slot + 1);
    ImGui::SameLine(0.0f, 14.0f);
    ImGui::SetNextItemWidth(combo_w);
    // The current item of this number key; picking it again in the list reports nothing.
    const uint8_t current = layout.items[slot];
    // The name as it fits beside the combo's arrow.
    const std::string shown = ui_fit_text(slot_item_name(loc, current),
                                          combo_w - ImGui::GetFrameHeight() - 2.0f * ImGui::GetStyle().FramePadding.x);
    // The combo's preview is the item name cut to the combo's width less its arrow button and both
    // paddings.
    if (ImGui::BeginCombo(loc.label("##slot"), shown.c_str())) {
      int picked = -1;
      // "(empty)" counts only when the slot held something, so choosing it again reports nothing.
      if (ImGui::Selectable(loc.label("(empty)"), current == ITEM_NONE) && current != ITEM_NONE) picked = ITEM_NONE;
      for (int type = 0; type < ITEM_TYPE_COUNT; ++type) {
        // Only items this side can carry are listed.
        if (!side_carries(side, static_cast<ItemType>(type))) continue;
        const bool here = current == type;
        if (ImGui::Selectable(loc.label(item_info(static_cast<ItemType>(type)).display_name), here) && !here) {
          picked = type;
        }
      }
      ImGui::EndCombo();
      // picked stays -1 unless the player chose a different item; then the layout is changed in
      // place and reported as the side's index with the layout written out as text.
      if (picked >= 0) {
        slot_layout_put(layout, slot, static_cast<ItemType>(picked));
        out.action = SETTINGS_SLOTS;
        out.value = static_cast<float>(index);
        out.text = slot_layout_text(layout);
      }
    }
    ImGui::PopID();
  }
  ImGui::EndGroup();
  ImGui::PopID();
}

void inventory_page(Localizer loc, SettingsMenu& menu, MenuResult& out) {
  help(loc,
       "Which item each number key 1-4 takes in hand; an empty slot's key empties your hands. The buy menu uses the "
       "same keys. Applies at once.");
  ImGui::Dummy(ImVec2(0.0f, 8.0f));
  // Each group gets half the room left after the 32 px gap between them, at most 320 px, less 30
  // px for the key's number. For example, 600 px of room gives (600 - 32) / 2 - 30 = 254 px.
  const float combo_w = std::min((ImGui::GetContentRegionAvail().x - 32.0f) * 0.5f, 320.0f) - 30.0f;
  const float top = ImGui::GetCursorPosY();
  slot_group(loc, 0, TEAM_TROLLS, menu.slots_trolls, team_colour(TEAM_TROLLS, menu.colorblind), combo_w, out);
  // Placed beside the Trolls' group rather than on its line: a line after a
  // group takes the text offset of the group's last row (a combo's frame
  // padding), which would set the Hunters' title and rows that much lower.
  const float right = ImGui::GetItemRectMax().x - ImGui::GetWindowPos().x + ImGui::GetScrollX();
  // The Hunters' group starts 32 px right of the Trolls' group, at the same top.
  ImGui::SetCursorPos(ImVec2(right + 32.0f, top));
  slot_group(loc, 1, TEAM_HUNTERS, menu.slots_hunters, team_colour(TEAM_HUNTERS, menu.colorblind), combo_w, out);
  ImGui::Dummy(ImVec2(0.0f, 12.0f));
  if (page_button(loc.label("Reset to defaults"))) out.action = SETTINGS_RESET_SLOTS;
}

// One row of a label table: an integer the page keeps in its own member.
void crosshair_slider(Localizer loc, const LabelTable& table, const char* label, const char* cvar, int32_t* value,
                      int min, int max, MenuResult& out) {
  // Reports each change unsaved and saves on release, like float_slider; the value lives in the
  // SettingsMenu member, not the values map.
  ImGui::TableNextRow();
  ImGui::TableNextColumn();
  ImGui::AlignTextToFramePadding();
  ui_text_wrapped(loc(label));
  label_table_control(table);
  ImGui::SetNextItemWidth(-FLT_MIN);
  ImGui::PushID(cvar);
  const bool changed = ImGui::SliderInt(loc.label("##v"), value, min, max, "%d", ImGuiSliderFlags_AlwaysClamp);
  const bool released = ImGui::IsItemDeactivatedAfterEdit();
  ImGui::PopID();
  if (changed || released) {
    out.action = SETTINGS_SET;
    out.text = cvar;
    out.text2 = std::to_string(*value);
    out.save = released;
  }
}

// Whether the button's label fits the room left on the line whole.
bool fits_whole(const char* label) {
  // The label's width at its natural size, with the frame padding on both sides, against the room
  // left on the line.
  const float words = ImGui::CalcTextSize(label, nullptr, true).x + 2.0f * ImGui::GetStyle().FramePadding.x;
  return words <= ImGui::GetContentRegionAvail().x;
}

// The controls column; returns whether its reset button was left for under
// the columns, its words being wider than the column.
bool crosshair_controls(Localizer loc, SettingsMenu& menu, MenuResult& out) {
  const float w = ImGui::GetContentRegionAvail().x;
  // The taller frame padding makes the check boxes, sliders and swatches rows of the same height;
  // it is popped before the help line and reset button.
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(8.0f, 11.8f));
  section(loc, "Crosshair");
  if (ImGui::Checkbox(loc.label(menu.crosshair_shown ? "Shown" : "Hidden"), &menu.crosshair_shown)) {
    out.action = SETTINGS_SET;
    out.text = "crosshair";
    out.text2 = menu.crosshair_shown ? "1" : "0";
    out.save = true;
  }
  if (ui_wrapped_checkbox(loc.label("Show in third person (the camera behind you)"), &menu.crosshair_third_person)) {
    out.action = SETTINGS_SET;
    out.text = "crosshair_thirdperson";
    out.text2 = menu.crosshair_third_person ? "1" : "0";
    out.save = true;
  }
  static constexpr const char* LABELS[] = {"Size", "Gap (0: a plus)", "Thickness", "Colour"};
  // The label column asks for 42% of the column, at most 220 px, but no less than the widest word
  // of the four labels.
  const LabelTable table = label_table(loc, LABELS, {}, 0.0f, std::min(w * 0.42f, 220.0f));
  if (label_table_begin("##crosshair", table, 0)) {
    crosshair_slider(loc, table, LABELS[0], "crosshair_size", &menu.crosshair_size, 1, 40, out);
    crosshair_slider(loc, table, LABELS[1], "crosshair_gap", &menu.crosshair_gap, 0, 40, out);
    crosshair_slider(loc, table, LABELS[2], "crosshair_thickness", &menu.crosshair_thickness, 1, 12, out);
    ImGui::TableNextRow();
    ImGui::TableNextColumn();
    ImGui::AlignTextToFramePadding();
    ui_text_wrapped(loc(LABELS[3]));
    label_table_control(table);
    // The picker writes the menu's colour directly; each change is reported and the release saved.
    const bool changed = ImGui::ColorEdit3(
        "##colour", menu.crosshair_rgb.data(), ImGuiColorEditFlags_NoInputs | ImGuiColorEditFlags_PickerHueWheel);
    const bool released = ImGui::IsItemDeactivatedAfterEdit();
    if (changed || released) {
      out.action = SETTINGS_SET;
      out.text = "crosshair_color";
      out.text2 = rgb_text(menu.crosshair_rgb.data());
      out.save = released;
    }
    for (int i = 0; i < 6; ++i) {
      // The swatches go on as many lines as the column needs.
      ImGui::SameLine();
      // A swatch is as wide as a frame is high; when less than that remains on the line, the next
      // swatch starts a new line.
      if (ImGui::GetContentRegionAvail().x < ImGui::GetFrameHeight()) ImGui::NewLine();
      ImGui::PushID(i);
      const ImVec4 preset(PRESETS[i][0] / 255.0f, PRESETS[i][1] / 255.0f, PRESETS[i][2] / 255.0f, 1.0f);
      if (ImGui::ColorButton("##preset", preset, ImGuiColorEditFlags_NoTooltip)) {
        menu.crosshair_rgb = {preset.x, preset.y, preset.z};
        out.action = SETTINGS_SET;
        out.text = "crosshair_color";
        out.text2 = rgb_text(menu.crosshair_rgb.data());
        out.save = true;
      }
      ImGui::PopID();
    }
    ImGui::EndTable();
  }
  ImGui::PopStyleVar();
  ImGui::Dummy(ImVec2(0.0f, 6.0f));
  help(loc, "A key to hide and show it: Keyboard > Game > \"Crosshair on / off\".");
  ImGui::Dummy(ImVec2(0.0f, 6.0f));
  // The reset button is left to crosshair_page when its words would not fit the column whole.
  if (!fits_whole(loc.label("Reset to defaults"))) return true;
  if (page_button(loc.label("Reset to defaults"))) out.action = SETTINGS_RESET_CROSSHAIR;
  return false;
}

// The crosshair over a light and a dark background, as the game will draw it.
void crosshair_preview(Localizer loc, const SettingsMenu& menu) {
  section(loc, "Preview");
  const float w = ImGui::GetContentRegionAvail().x;
  // Each background band is half the column's width high, at most 150 px; the crosshair is drawn
  // at the centre of each.
  const float h = std::min(w * 0.5f, 150.0f);
  const ImVec2 p = ImGui::GetCursorScreenPos();
  ImDrawList* list = ImGui::GetWindowDrawList();
  list->AddRectFilled(p, ImVec2(p.x + w, p.y + h), IM_COL32(150, 170, 120, 255));
  list->AddRectFilled(ImVec2(p.x, p.y + h), ImVec2(p.x + w, p.y + 2.0f * h), IM_COL32(28, 30, 34, 255));
  if (menu.crosshair_shown) {
    CrosshairStyle style;
    style.size = static_cast<float>(menu.crosshair_size);
    style.gap = static_cast<float>(menu.crosshair_gap);
    style.thickness = static_cast<float>(menu.crosshair_thickness);
    // Components 0 to 1 become bytes rounded to nearest: 60 / 255 gives back 60.
    style.r = static_cast<uint8_t>(menu.crosshair_rgb[0] * 255.0f + 0.5f);
    style.g = static_cast<uint8_t>(menu.crosshair_rgb[1] * 255.0f + 0.5f);
    style.b = static_cast<uint8_t>(menu.crosshair_rgb[2] * 255.0f + 0.5f);
    crosshair_draw(list, ImVec2(p.x + w * 0.5f, p.y + h * 0.5f), style);
    crosshair_draw(list, ImVec2(p.x + w * 0.5f, p.y + h * 1.5f), style);
  }
  // Reserves the two bands' space so the layout continues below the preview.
  ImGui::Dummy(ImVec2(w, 2.0f * h));
}

void crosshair_page(Localizer loc, SettingsMenu& menu, MenuResult& out) {
  help(loc, "Players are particular about their crosshair: set it the way you jump best. Changes apply at once.");
  if (!ImGui::BeginTable("##crosshair_layout", 2)) return;
  // The controls column takes 58% of the page's width and the preview 42%.
  ImGui::TableSetupColumn("controls", ImGuiTableColumnFlags_WidthStretch, 0.58f);
  ImGui::TableSetupColumn("preview", ImGuiTableColumnFlags_WidthStretch, 0.42f);
  ImGui::TableNextRow();
  ImGui::TableNextColumn();
  const bool reset_under = crosshair_controls(loc, menu, out);
  ImGui::TableNextColumn();
  crosshair_preview(loc, menu);
  ImGui::EndTable();
  // The page's width holds what the column could not, as on the other pages.
  if (reset_under && page_button(loc.label("Reset to defaults"))) out.action = SETTINGS_RESET_CROSSHAIR;
}

// --- Keyboard, Mouse, Sound and Demos ---

struct KeyboardAction {
  int group;
  const char* label;
  const char* command;
};

// group indexes the four section names in keyboard_page (Movement, Items, Spectating, Game). A
// row's index in this array is what capture_row stores, and command is what the bind table is
// searched for.
constexpr KeyboardAction KEYBOARD_ACTIONS[] = {
    {0, "Move forward", "+forward"},
    {0, "Move back", "+back"},
    {0, "Move left", "+moveleft"},
    {0, "Move right", "+moveright"},
    {0, "Jump", "+jump"},
    {0, "Duck", "+duck"},
    {0, "Walk (silent)", "+walk"},
    {0, "Mouse strafe (hold)", "+strafe"},
    {1, "Use item", "+attack"},
    {1, "Next item", "invnext"},
    {1, "Previous item", "invprev"},
    {1, "Inventory slot 1", "slot1"},
    {1, "Inventory slot 2", "slot2"},
    {1, "Inventory slot 3", "slot3"},
    {1, "Inventory slot 4", "slot4"},
    {1, "Last item", "lastinv"},
    {1, "Buy menu", "buymenu"},
    {1, "Quick Auto-Buy", "buyall"},
    {1, "Close the buy menu", "slot10"},
    {2, "Next player", "spec_next"},
    {2, "Previous player", "spec_prev"},
    {3, "Scoreboard (hold)", "+showscores"},
    {3, "Chat", "messagemode"},
    {3, "Team chat", "messagemode2"},
    {3, "Character menu", "chooseteam"},
    {3, "First / third person (spectating: the camera)", "thirdperson_toggle"},
    {3, "Dance", "dance"},
    {3, "Start / stop recording a demo", "demo_toggle"},
    {3, "Copy my location (map reports)", "getpos"},
    {3, "Jump stats on / off", "toggle hud_jumpstats 0 1"},
    {3, "Speedometer on / off", "toggle hud_speedometer 0 1"},
    {3, "FPS on / off", "toggle cl_showfps 0 1"},
    {3, "HUD on / off", "toggle hud_draw 0 1"},
    {3, "Crosshair on / off", "toggle crosshair 0 1"},
    {3, "Console", "toggleconsole"},
};

// Both keys are -1 when nothing is bound or there is no bind table. The table is read only up to
// bind_count codes (a negative count reads none) and never past its size.
void keys_of(const SettingsMenu& menu, const char* command, int keys[2]) {
  keys[0] = keys[1] = -1;
  if (!menu.binds) return;
  const size_t count = std::min(static_cast<size_t>(std::max(menu.bind_count, 0)), menu.binds->size());
  bind_keys_for(std::span<const std::string>(menu.binds->data(), count), command, keys);
}

// A Keyboard page cell's button label. Only the page's own words go through
// the catalogue: a key's name is shown as it is, since a letter looked up as a
// phrase comes back as some column letter's translation.
std::string cell_label(Localizer loc, int key, bool capturing) {
  // A cell waiting for a key shows the prompt; an unbound cell shows "-"; a mouse button or wheel
  // gets its translated phrase; any other key's name is shown in upper case.
  if (capturing) return loc.label("Press a key...");
  if (key < 0) return "-";
  if (key_mouse_phrase(key) != nullptr) return loc.label(key_mouse_phrase(key));
  std::string name = key_name(key);
  for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return name;
}

// A text wrapped at the cell's edge that breaks only between words: one whose
// widest word is wider than the cell (in some languages a word in brackets)
// is drawn smaller until that word fits, rather than part a word from its
// closing bracket. A word wider than that even at the least size that reads
// well is parted as Dear ImGui parts it.
void whole_words_wrapped(const char* text) {
  // Steps the font down 1 px at a time from the page's size until the widest word fits or the size
  // reaches 12. For example, at size 20 with a 180 px word in 150 px of room, widths that scale
  // with size fit at 16 (180 × 16 / 20 = 144).
  const float room = ImGui::GetContentRegionAvail().x;
  const float base = ImGui::GetFontSize();
  float size = base;
  while (size > 12.0f && ui_widest_word(text, size) > room) size -= 1.0f;
  if (size != base) ImGui::PushFont(nullptr, size);
  ui_text_wrapped(text);
  if (size != base) ImGui::PopFont();
}

// A reset that throws away a whole page's choices asks twice: the first click
// arms it and changes its text, the second resets.
void two_click_reset(Localizer loc, const char* again, int32_t action, bool& armed, MenuResult& out) {
  // 306 wide, or wider where the words are: the armed text is longer than
  // that in English already, and "Reset to defaults" in some languages. No
  // wider than the page, where the words are cut to fit.
  const float pad = 2.0f * ImGui::GetStyle().FramePadding.x;
  // For example, with 500 px of room and 250 px of words the button is 306 wide; with 200 px of
  // room and 190 px of cut words it is 200.
  const float room = ImGui::GetContentRegionAvail().x;
  const std::string label = ui_fit_label(loc.label(armed ? again : "Reset to defaults"), room - pad);
  const float words = ImGui::CalcTextSize(label.c_str(), nullptr, true).x + pad;
  if (ImGui::Button(label.c_str(), ImVec2(std::min(std::max(306.0f, words), std::max(room, words)), 35.96f))) {
    // The first click only arms; the second reports the reset and disarms. Clicking a key cell
    // disarms the Keyboard page's reset too.
    if (armed) out.action = action;
    armed = !armed;
  }
}

void keyboard_page(Localizer loc, SettingsMenu& menu, MenuResult& out) {
  // A key, or a cancel, from the event loop ends the capture. A key sends SETTINGS_BIND for the
  // row's command; -2 only clears the capture state.
  if (menu.capture_row >= 0 && menu.captured_key != -1) {
    if (menu.captured_key != -2 && menu.binds && menu.capture_row < static_cast<int32_t>(std::size(KEYBOARD_ACTIONS))) {
      const char* command = KEYBOARD_ACTIONS[menu.capture_row].command;
      int keys[2];
      keys_of(menu, command, keys);
      out.action = SETTINGS_BIND;
      out.text = command;
      out.key = menu.captured_key;
      // key2 is the key now in the clicked column, -1 when that column was empty, so the front end
      // knows which binding the new key replaces.
      out.key2 = keys[menu.capture_column == 1 ? 1 : 0];
    }
    menu.capture_row = menu.capture_column = menu.captured_key = -1;
  }
  help(loc,
       "Click a box, then press a key, a mouse button or turn the wheel. ESC cancels, right-click clears. A key does "
       "one thing: given to another action, it leaves this one. ESC always opens the menu. Saved at once. "
       "Spectating, left and right click also change the player.");
  // Without a bind table the page shows only its help.
  if (!menu.binds) return;
  // Both key columns are 27% of the room less 40 px, at most 200 px. For example, 640 px of room
  // gives 162 px.
  const float c = std::min((ImGui::GetContentRegionAvail().x - 40.0f) * 0.27f, 200.0f);
  const char* const groups[] = {"Movement", "Items", "Spectating", "Game"};
  for (int group = 0; group < 4; ++group) {
    section(loc, groups[group]);
    // A table that isn't drawn this frame skips its group; EndTable is only called for a table
    // that began.
    if (!ImGui::BeginTable(groups[group], 3, ImGuiTableFlags_RowBg | ImGuiTableFlags_PadOuterX)) continue;
    ImGui::TableSetupColumn("action", ImGuiTableColumnFlags_WidthStretch);
    ImGui::TableSetupColumn("key", ImGuiTableColumnFlags_WidthFixed, c);
    ImGui::TableSetupColumn("other", ImGuiTableColumnFlags_WidthFixed, c);
    for (int i = 0; i < static_cast<int>(std::size(KEYBOARD_ACTIONS)); ++i) {
      const KeyboardAction& row = KEYBOARD_ACTIONS[i];
      if (row.group != group) continue;
      ImGui::TableNextRow();
      ImGui::TableNextColumn();
      ImGui::AlignTextToFramePadding();
      whole_words_wrapped(loc(row.label));
      int keys[2];
      keys_of(menu, row.command, keys);
      for (int k = 0; k < 2; ++k) {
        ImGui::TableNextColumn();
        // Two ids per action row, i * 2 for the key column and i * 2 + 1 for the other, so no two
        // cells share an id.
        ImGui::PushID(i * 2 + k);
        const bool capturing = menu.capture_row == i && menu.capture_column == k;
        std::string label = cell_label(loc, keys[k], capturing);
        // Some languages' mouse button names and "Press a key..." are wider
        // than a cell: drawn smaller, they show whole.
        const ImVec2 pad = ImGui::GetStyle().FramePadding;
        // The room for a label is the cell's button width (c less 8) less the frame padding on
        // both sides.
        const float room = c - 8.0f - 2.0f * pad.x;
        const float base = ImGui::GetFontSize();
        const float words = ImGui::CalcTextSize(label.c_str(), nullptr, true).x;
        const bool smaller = words > room;
        // The size that fits the label on one line. For example, base 20, 120 px of room and a 160
        // px label give floor(20 × 120 / 160) = 15.
        float size = std::floor(base * room / words);
        // Still wider at the smallest size that reads well: the name wraps
        // inside its cell, its widest word no smaller than that. Cut, the
        // wheel's two directions read alike in some languages ("Mausrad...").
        const bool wrapped = smaller && size < 12.0f;
        if (wrapped) {
          // Only the part before any "###" is text that shows, so the widest word is measured
          // there.
          const std::string_view shown = std::string_view(label).substr(0, label.find("###"));
          size = std::clamp(std::floor(base * room / ui_widest_word(shown, base)), 12.0f, base);
        }
        if (smaller) ImGui::PushFont(nullptr, size);
        if (wrapped) label = ui_wrapped_label(label.c_str(), room);
        const float height = std::max(35.96f, ImGui::CalcTextSize(label.c_str(), nullptr, true).y + 2.0f * pad.y);
        if (capturing) ImGui::PushStyleColor(ImGuiCol_Button, PICKED);
        // Starts a capture in this cell: the event loop's next key goes into captured_key, and any
        // armed reset is disarmed.
        if (ImGui::Button(label.c_str(), ImVec2(c - 8.0f, height))) {
          menu.capture_row = i;
          menu.capture_column = k;
          menu.captured_key = -1;
          menu.keys_reset_armed = false;
        }
        // A right click on a bound cell, when it isn't capturing, reports its key to be unbound.
        if (!capturing && keys[k] >= 0 && ImGui::IsItemClicked(ImGuiMouseButton_Right)) {
          out.action = SETTINGS_UNBIND;
          out.key = keys[k];
        }
        if (capturing) ImGui::PopStyleColor();
        if (smaller) ImGui::PopFont();
        ImGui::PopID();
      }
    }
    ImGui::EndTable();
  }
  ImGui::Dummy(ImVec2(0.0f, 12.0f));
  two_click_reset(loc, "Click again to reset every key", SETTINGS_RESET_KEYS, menu.keys_reset_armed, out);
}

void mouse_page(Localizer loc, SettingsMenu& menu, MenuResult& out) {
  section(loc, "Sensitivity");
  help(loc,
       "How fast you look around in game. Sensitivity values from Zarn work here unchanged. Ctrl+click the slider "
       "to type a value.");
  help(loc,
       "The menu cursor moves at your system's pointer speed (Windows: Settings > Bluetooth & devices > Mouse; "
       "macOS: System Settings > Mouse).");
  // A logarithmic slider gives finer steps at low sensitivities; three decimals are kept.
  setting_slider(loc, menu, "Sensitivity", "sensitivity", 0.1f, 10.0f, "%.3f", out, ImGuiSliderFlags_Logarithmic, 3);
  // The degrees of turn per mouse count. A missing cvar makes it NaN and a zero would divide by
  // zero; in both cases the line is not drawn.
  const float yaw = setting_number(menu, "m_yaw") * setting_number(menu, "sensitivity");
  if (!std::isnan(yaw) && yaw != 0.0f) {
    // The counts for a full turn, then centimetres as counts / DPI × 2.54. For example, m_yaw
    // 0.022 and sensitivity 2.5 give 0.055 degrees per count and about 6545 counts, which is 41.6
    // cm at 400 DPI, 20.8 at 800 and 10.4 at 1600.
    const double counts = 360.0 / std::fabs(static_cast<double>(yaw));
    char line[128];
    std::snprintf(line, sizeof line,
                  loc("One full turn (360\xC2\xB0): %.1f cm of mouse at 400 DPI, %.1f at 800, %.1f at 1600."),
                  counts / 400.0 * 2.54, counts / 800.0 * 2.54, counts / 1600.0 * 2.54);
    ImGui::PushFont(nullptr, 17.0f);
    ImGui::PushStyleColor(ImGuiCol_Text, RUNNING_LINE);
    ui_text_wrapped(line);
    ImGui::PopStyleColor();
    ImGui::PopFont();
  }
  section(loc, "Options");
  choice_row(loc, menu, "Invert vertical", "m_invert", {{"Off", "0"}, {"On", "1"}}, out);
  help(loc, "On: pushing the mouse forward looks down.");
  choice_row(loc, menu, "Raw input", "m_rawinput", {{"On", "1"}, {"Off", "0"}}, out);
  help(loc,
       "On: the game reads the mouse itself, without your system's pointer speed and acceleration, like Raw input in "
       "Zarn's settings. Off: the Windows or macOS pointer speed applies too.");
  ImGui::Dummy(ImVec2(0.0f, 14.0f));
  if (page_button(loc.label("Reset to defaults"))) out.action = SETTINGS_RESET_MOUSE;
  help(loc, "Sensitivity 2.5, not inverted, raw input on.");
}

// The announcer's switches stand under it, their labels indented.
constexpr float ANNOUNCER_INDENT = 18.0f;

// One row of a label table: a volume 0..1 shown in percent.
void volume_slider(Localizer loc, const LabelTable& table, const char* label, const char* cvar, int sound,
                   float* volume, MenuResult& out) {
  ImGui::TableNextRow();
  ImGui::TableNextColumn();
  ImGui::AlignTextToFramePadding();
  ui_text_wrapped(loc(label));
  label_table_control(table);
  ImGui::SetNextItemWidth(-FLT_MIN);
  ImGui::PushID(cvar);
  // The volume is shown as a whole percent, rounded: 0.7 shows 70.
  int percent = static_cast<int>(*volume * 100.0f + 0.5f);
  const bool changed =
      ImGui::SliderInt(loc.label("##volume"), &percent, 0, 100, "%d%%", ImGuiSliderFlags_AlwaysClamp);
  const bool released = ImGui::IsItemDeactivatedAfterEdit();
  ImGui::PopID();
  // The volume changes only when the slider moves, so a release alone reports the value it already
  // holds.
  if (changed) *volume = static_cast<float>(percent) / 100.0f;
  if (changed || released) {
    out.action = SETTINGS_SOUND;
    out.text = cvar;
    out.value = *volume;
  }
  // The release also names the sample to play (0 for the master row) and asks for a save.
  if (released) {
    out.sound = sound;
    out.save = true;
  }
}

void announcer_row(Localizer loc, const LabelTable& table, const char* label, const char* cvar, bool& on,
                   MenuResult& out) {
  ImGui::TableNextRow();
  ImGui::TableNextColumn();
  ImGui::AlignTextToFramePadding();
  // The same indent label_table was told of, so the label column's width takes it into account.
  ImGui::SetCursorPosX(ImGui::GetCursorPosX() + ANNOUNCER_INDENT);
  ImGui::PushStyleColor(ImGuiCol_Text, NOTE);
  ui_text_wrapped(loc(label));
  ImGui::PopStyleColor();
  label_table_control(table);
  ImGui::PushID(cvar);
  if (ImGui::Checkbox(loc.label(on ? "On" : "Off"), &on)) {
    out.action = SETTINGS_SOUND;
    out.text = cvar;
    out.value = on ? 1.0f : 0.0f;
    out.save = true;
  }
  ImGui::PopID();
}

void sound_page(Localizer loc, SettingsMenu& menu, MenuResult& out) {
  help(loc,
       "Drag a slider: it changes at once, sounds already playing too. Let go to hear a sample. Each kind is a share "
       "of the master volume.");
  struct Announcer {
    const char* label;
    const char* cvar;
  };
  static constexpr Announcer ANNOUNCERS[4] = {{"My jumps", "snd_announce_my_jumps"},
                                              {"Other players' jumps", "snd_announce_other_jumps"},
                                              {"Kill streak calls", "snd_announce_kills"},
                                              {"Survival streak calls", "snd_announce_survive"}};
  // Both tables' labels stand in one column.
  std::array<const char*, SOUND_CATEGORY_COUNT + 1> labels{};
  // The master and category labels, with the indented announcer labels, size one shared label
  // column, so both tables' controls start at the same x.
  labels[0] = "Master volume";
  for (int i = 0; i < SOUND_CATEGORY_COUNT; ++i) {
    labels[i + 1] = sound_category_info(static_cast<SoundCategory>(i))->label;
  }
  std::array<const char*, 4> indented{};
  for (int k = 0; k < 4; ++k) indented[k] = ANNOUNCERS[k].label;
  // The label column asks for 42% of the room, at most 300 px.
  const LabelTable table = label_table(loc, labels, indented, ANNOUNCER_INDENT,
                                       std::min(ImGui::GetContentRegionAvail().x * 0.42f, 300.0f));
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(8.0f, 11.8f));
  section(loc, "Master##volume");
  if (label_table_begin("##master", table, 0)) {
    volume_slider(loc, table, "Master volume", "volume", 0, &menu.master_volume, out);
    ImGui::EndTable();
  }
  section(loc, "Sounds");
  if (label_table_begin("##sounds", table, ImGuiTableFlags_RowBg)) {
    for (int i = 0; i < SOUND_CATEGORY_COUNT; ++i) {
      const SoundCategoryInfo* info = sound_category_info(static_cast<SoundCategory>(i));
      volume_slider(loc, table, info->label, info->cvar_name, info->preview_clip, &menu.volumes[i], out);
      // The four announcer switches come right after the category at index 1.
      if (i != 1) continue;
      for (int k = 0; k < 4; ++k) {
        announcer_row(loc, table, ANNOUNCERS[k].label, ANNOUNCERS[k].cvar, menu.announce[k], out);
      }
    }
    ImGui::EndTable();
  }
  ImGui::PopStyleVar();
  ImGui::Dummy(ImVec2(0.0f, 12.0f));
  two_click_reset(loc, "Click again to reset every slider", SETTINGS_RESET_SOUNDS, menu.sounds_reset_armed, out);
}

void demos_page(Localizer loc, SettingsMenu& menu, MenuResult& out) {
  section(loc, "Recording");
  if (ui_wrapped_checkbox(loc.label("Record every online game automatically"), &menu.demo_autorecord)) {
    out.action = SETTINGS_SET;
    out.text = "cl_demo_autorecord";
    out.text2 = menu.demo_autorecord ? "1" : "0";
    out.save = true;
  }
  help(loc, "From joining a server to leaving it. You can't record a great round after it happened, so this is on "
            "by default.");
  ImGui::Dummy(ImVec2(0.0f, 6.0f));
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted(loc("Automatic demos kept"));
  ImGui::SameLine();
  ImGui::SetNextItemWidth(std::min(ImGui::GetContentRegionAvail().x, 260.0f));
  // The slider is reported like float_slider: each change unsaved, the release saved.
  const bool changed = ImGui::SliderInt("##demo_keep", &menu.demo_keep, 1, 50, "%d");
  const bool released = ImGui::IsItemDeactivatedAfterEdit();
  if (changed || released) {
    out.action = SETTINGS_SET;
    out.text = "cl_demo_keep";
    out.text2 = std::to_string(menu.demo_keep);
    out.save = released;
  }
  // The size of what the cvar will keep: it holds 1 to 200 whatever Ctrl+click
  // typed, and a typed number multiplied unclamped overflows.
  const int kept = std::clamp(menu.demo_keep, DEMO_KEEP_MIN, DEMO_KEEP_MAX);
  char size[160];
  // The estimate allows 30 MB for each kept demo: 10 kept demos give about 300 MB.
  std::snprintf(size, sizeof size,
                loc("The oldest go when a new one starts: about %d MB at most for 30-minute matches. Demos you "
                    "record yourself are never deleted."),
                kept * 30);
  help_text(size);
  ImGui::Dummy(ImVec2(0.0f, 6.0f));
  int keys[2];
  keys_of(menu, "demo_toggle", keys);
  // Only the first key bound to demo_toggle is named; with none, "not set" is shown.
  const std::string key = keys[0] >= 0 ? key_name(keys[0]) : std::string(loc("not set"));
  ui_text_wrapped(std::string(loc("Start / stop a recording: ")) + key);
  help(loc, "In a game, press it to record a demo of your own (a red REC shows while it runs), press it again to "
            "save it. Change the key in Keyboard.");

  section(loc, "Watching");
  help(loc, "Ranked & PvP > Demos: pick one and Play. You see the game as you saw it; when you were dead, whom you "
            "were watching.");
  // Each entry of SETTINGS_DEMO_KEYS is a help line of keys, laid out by help_keys so no key is
  // parted from its words.
  for (const char* keys : SETTINGS_DEMO_KEYS) help_keys(loc, keys);
  help(loc, "The console has them too: record [name], stop, demos, playdemo <name>.");

  section(loc, "Where");
  help_text(menu.demos_path.c_str());
  if (page_button(loc.label("Open the demos folder"))) out.action = SETTINGS_OPEN_DEMOS;
  help(loc, "Online games and New Game, on this computer only (nothing is uploaded). Recording costs no server, no "
            "network and almost no processor time: only disk space.");
}

}  // namespace

std::string rgb_text(const float* rgb) {
  char text[32];
  // Three numbers 0 to 255, rounded to nearest and separated by spaces. For example, {1.0, 0.5,
  // 0.0} gives "255 128 0".
  std::snprintf(text, sizeof text, "%d %d %d", static_cast<int>(rgb[0] * 255.0f + 0.5f),
                static_cast<int>(rgb[1] * 255.0f + 0.5f), static_cast<int>(rgb[2] * 255.0f + 0.5f));
  return text;
}

MenuResult draw_settings(Localizer loc, SettingsMenu& menu, bool in_game) {
  MenuResult r;
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  // In game the screen's background is drawn at 0.72 opacity, over the game, instead of fully
  // opaque.
  const bool shown = ui_begin_screen("##settings", in_game ? 0.72f : 1.0f);
  // The window was begun even when it isn't shown, so it must still be ended; nothing is reported
  // then.
  if (!shown) {
    ImGui::End();
    return r;
  }
  // The layout box leaves 24 px on each side of the viewport, at most 1040 by 640, and is centred.
  const ImVec2 box(std::min(vp->Size.x - 48.0f, 1040.0f), std::min(vp->Size.y - 48.0f, 640.0f));
  const ImVec2 origin((vp->Size.x - box.x) * 0.5f, (vp->Size.y - box.y) * 0.5f);
  ImGui::SetCursorPos(origin);
  ImGui::PushFont(nullptr, 44.0f);
  ImGui::TextColored(UI_TITLE_TEXT, "%s", loc("Settings"));
  ImGui::PopFont();

  ImGui::SetCursorPosX(origin.x);
  // The sidebar is 220 px wide and 132 px shorter than the box, leaving room for the title above
  // and Back below.
  ImGui::BeginChild("##settings_sidebar", ImVec2(220.0f, box.y - 132.0f), ImGuiChildFlags_Borders);
  ImGui::PushFont(nullptr, 23.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_SelectableTextAlign, ImVec2(0.0f, 0.5f));
  const char* pages[] = {"Player", "Graphics", "HUD", "Inventory", "Keyboard", "Mouse", "Sound", "Crosshair", "Demos"};
  // The index of each label is its SettingsPage value, so a click stores the page number directly.
  for (uint32_t i = 0; i < 9; ++i) {
    const bool open = menu.page == i;
    if (open) ImGui::PushStyleColor(ImGuiCol_Header, PICKED);
    if (ImGui::Selectable(loc.label(pages[i]), open, 0, ImVec2(0.0f, 43.5f))) menu.page = i;
    if (open) ImGui::PopStyleColor();
  }
  ImGui::PopStyleVar();
  ImGui::PopFont();
  ImGui::EndChild();

  ImGui::SameLine(0.0f, 12.0f);
  // A child window of each page's own, so each keeps its own scroll position:
  // one shared child opened the next page where the last was scrolled to.
  ImGui::PushID(static_cast<int>(menu.page));
  // The page's width is the box less the 220 px sidebar and the 12 px gap.
  ImGui::BeginChild("##settings_page", ImVec2(box.x - 232.0f, box.y - 132.0f), ImGuiChildFlags_Borders);
  switch (menu.page) {
    case SETTINGS_PAGE_PLAYER: player_page(loc, menu, r); break;
    case SETTINGS_PAGE_GRAPHICS: graphics_page(loc, menu, r); break;
    case SETTINGS_PAGE_HUD: hud_page(loc, menu, r); break;
    case SETTINGS_PAGE_INVENTORY: inventory_page(loc, menu, r); break;
    case SETTINGS_PAGE_KEYBOARD: keyboard_page(loc, menu, r); break;
    case SETTINGS_PAGE_MOUSE: mouse_page(loc, menu, r); break;
    case SETTINGS_PAGE_SOUND: sound_page(loc, menu, r); break;
    case SETTINGS_PAGE_CROSSHAIR: crosshair_page(loc, menu, r); break;
    case SETTINGS_PAGE_DEMOS: demos_page(loc, menu, r); break;
    default: break;  // a page number past the list draws an empty area
  }
  ImGui::EndChild();
  ImGui::PopID();

  ImGui::Dummy(ImVec2(0.0f, 8.0f));
  // Back sits at the box's right edge.
  ImGui::SetCursorPosX(origin.x + box.x - 204.0f);
  ImGui::PushFont(nullptr, 26.0f);
  if (ImGui::Button(loc.label("Back"), ImVec2(204.0f, 58.0f))) r.action = SETTINGS_BACK;
  ImGui::PopFont();
  ImGui::End();
  // Each widget that reports overwrites the result's action, so when several report in one frame,
  // the last one drawn decides the action.
  return r;
}

}  // namespace qm
