#include "ui/settings_screen.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>

#include "core/nickname.h"
#include "imgui.h"
#include "session/hud_blocks.h"
#include "ui/ranked_lobby.h"

namespace qm {

namespace {

const ImVec4 PICKED(0.85f, 0.28f, 0.10f, 1.0f);
const ImVec4 NOTE(0.55f, 0.56f, 0.60f, 1.0f);
const ImVec4 REFUSED(1.0f, 0.45f, 0.40f, 1.0f);
const ImVec4 RUNNING_LINE(0.70f, 0.72f, 0.76f, 1.0f);
constexpr float ROW_X = 200.0f;
constexpr float ROW_H = 40.6f;

struct Choice {
  const char* label;
  const char* value;
};

// A help line already in the player's language.
void help_text(const char* text) {
  ImGui::PushFont(nullptr, 17.0f);
  ImGui::PushStyleColor(ImGuiCol_Text, NOTE);
  ImGui::TextWrapped("%s", text);
  ImGui::PopStyleColor();
  ImGui::PopFont();
}

void help(Localizer loc, const char* text) { help_text(loc(text)); }

bool section_with_reset(Localizer loc, const char* title, const char* id) {
  section_gap();
  const ImVec2 start = ImGui::GetCursorPos();
  const float width = ImGui::GetContentRegionAvail().x;
  ImGui::PushFont(nullptr, 26.0f);
  ImGui::TextColored(LOBBY_ACCENT, "%s", loc(title));
  const float title_h = ImGui::GetItemRectSize().y;
  ImGui::PopFont();
  ImGui::PushFont(nullptr, 17.0f);
  const float text_w = ImGui::CalcTextSize(loc("Reset to defaults")).x;
  ImGui::SameLine(start.x + width - (text_w + 20.0f));
  ImGui::SetCursorPosY(start.y + std::max((title_h - (ImGui::GetFontSize() + 6.0f)) * 0.5f, 0.0f));
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(10.0f, 3.0f));
  ImGui::PushID(id);
  const bool clicked = ImGui::Button(loc.label("Reset to defaults"));
  ImGui::PopID();
  ImGui::PopStyleVar();
  ImGui::PopFont();
  ImGui::SetCursorPosY(std::max(ImGui::GetCursorPosY(), start.y + title_h + ImGui::GetStyle().ItemSpacing.y));
  section_rule();
  return clicked;
}

void row_label(Localizer loc, const char* label) {
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted(loc(label));
  ImGui::SameLine(ROW_X);
}

bool starts_number(const std::string& text) {
  return !text.empty() && ((text[0] >= '0' && text[0] <= '9') || text[0] == '-' || text[0] == '.');
}

void choice_row(Localizer loc, SettingsMenu& menu, const char* label, const char* cvar,
                std::initializer_list<Choice> choices, MenuResult& out, bool restart = false) {
  ImGui::PushID(cvar);
  row_label(loc, label);
  const auto found = menu.values.find(cvar);
  const bool has = found != menu.values.end();
  const std::string current = has ? found->second : std::string();
  const bool numeric = has && starts_number(current);
  const float pad = ImGui::GetStyle().FramePadding.x;
  bool first = true;
  for (const Choice& c : choices) {
    const char* shown = loc.label(c.label);
    if (!first) {
      ImGui::SameLine(0.0f, 8.0f);
      const float needed = ImGui::CalcTextSize(shown, nullptr, true).x + 2.0f * pad;
      if (ImGui::GetContentRegionAvail().x < needed) {
        ImGui::NewLine();
        ImGui::SetCursorPosX(ROW_X);
      }
    }
    first = false;
    const bool picked =
        has && (numeric ? std::fabs(std::strtof(current.c_str(), nullptr) - std::strtof(c.value, nullptr)) < 0.001f
                        : current == c.value);
    if (picked) ImGui::PushStyleColor(ImGuiCol_Button, PICKED);
    if (ImGui::Button(shown, ImVec2(0.0f, ROW_H))) {
      out.action = SETTINGS_SET;
      out.text = cvar;
      out.text2 = c.value;
      out.save = true;
      out.restart = restart && !picked;
      menu.values[cvar] = c.value;
    }
    if (picked) ImGui::PopStyleColor();
  }
  ImGui::PopID();
}

float setting_number(const SettingsMenu& menu, const char* cvar) {
  const auto found = menu.values.find(cvar);
  return found == menu.values.end() ? NAN : std::strtof(found->second.c_str(), nullptr);
}

// Rounds half away from zero to `precision` decimals and prints it so.
std::string rounded_text(float& value, int precision) {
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
  ImGui::SetNextItemWidth(380.0f);
  const bool changed =
      ImGui::SliderFloat("##v", &value, min, max, format, flags | ImGuiSliderFlags_AlwaysClamp);
  const bool released = ImGui::IsItemDeactivatedAfterEdit();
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
  float value = setting_number(menu, cvar);
  if (std::isnan(value)) value = min;
  std::string text;
  float_slider(value, cvar, min, max, format, flags, precision, out, &text);
  if (!text.empty()) menu.values[cvar] = text;
  ImGui::PopID();
}

ImVec4 team_colour(Team team, int mode) {
  const uint32_t rgb = team_rgb(team, mode);
  return ImVec4(static_cast<float>(rgb & 0xFF) / 255.0f, static_cast<float>((rgb >> 8) & 0xFF) / 255.0f,
                static_cast<float>((rgb >> 16) & 0xFF) / 255.0f, 1.0f);
}

int nickname_filter(ImGuiInputTextCallbackData* data) { return nickname_char_allowed(data->EventChar) ? 0 : 1; }

void player_page(Localizer loc, SettingsMenu& menu, MenuResult& out) {
  section(loc, "Language");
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
  ImGui::InputText(loc.label("##nickname"), menu.nickname, sizeof menu.nickname, ImGuiInputTextFlags_CallbackCharFilter,
                   nickname_filter);
  if (ImGui::IsItemDeactivatedAfterEdit()) {
    out.action = SETTINGS_NICKNAME;
    out.text = menu.nickname;
  }
  ImGui::PushFont(nullptr, 17.0f);
  ImGui::PushStyleColor(ImGuiCol_Text, menu.name_error ? REFUSED : NOTE);
  ImGui::TextWrapped("%s", menu.name_message.empty() ? loc("English letters, digits and spaces, up to 25")
                                                      : menu.name_message.c_str());
  ImGui::PopStyleColor();
  ImGui::PopFont();
}

void reset_group(MenuResult& out, GraphicsGroup group) {
  out.action = SETTINGS_RESET_GROUP;
  out.names.assign(graphics_group_cvars(group).begin(), graphics_group_cvars(group).end());
}

bool wildlife_matches(const SettingsMenu& menu, int level) {
  for (const CvarPair& p : wildlife_level(level)) {
    const float have = setting_number(menu, p.name);
    if (std::isnan(have) || std::fabs(have - std::strtof(p.value, nullptr)) >= 0.001f) return false;
  }
  return true;
}

void graphics_page(Localizer loc, SettingsMenu& menu, MenuResult& out) {
  if (section_with_reset(loc, "Picture", "picture")) {
    out.action = SETTINGS_RESET_PICTURE;
    menu.gamma = menu.brightness = menu.contrast = menu.saturation = 1.0f;
  }
  help(loc, "Changes the 3D view at once (not the menus or HUD). Gamma lifts dark corners without washing out the sky.");
  struct Picture {
    const char* label;
    const char* cvar;
    float* member;
    float min, max;
  };
  const Picture pictures[] = {{"Gamma", "r_gamma", &menu.gamma, 0.5f, 2.5f},
                              {"Brightness", "r_brightness", &menu.brightness, 0.5f, 1.5f},
                              {"Contrast", "r_contrast", &menu.contrast, 0.5f, 1.5f},
                              {"Saturation", "r_saturation", &menu.saturation, 0.0f, 2.0f}};
  for (const Picture& p : pictures) {
    ImGui::PushID(p.cvar);
    row_label(loc, p.label);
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
  const float mode = setting_number(menu, "cl_colorblind");
  const int colours = std::isnan(mode) ? 0 : static_cast<int>(mode);
  ImGui::Dummy(ImVec2(196.0f, 0.0f));
  ImGui::SameLine();
  ImGui::TextColored(team_colour(TEAM_TROLLS, colours), "%s", loc("TROLLS"));
  ImGui::SameLine(0.0f, 24.0f);
  ImGui::TextColored(team_colour(TEAM_HUNTERS, colours), "%s", loc("HUNTERS"));

  if (section_with_reset(loc, "Quality", "quality")) reset_group(out, GRAPHICS_GROUP_QUALITY);
  row_label(loc, "Preset");
  const char* presets[] = {"Low", "Medium", "High", "Ultra"};
  for (int i = 0; i < 4; ++i) {
    if (i > 0) ImGui::SameLine(0.0f, 10.0f);
    if (ImGui::Button(loc.label(presets[i]), ImVec2(110.0f, ROW_H))) {
      out.action = SETTINGS_PRESET;
      out.text = "graphics";
      out.value = static_cast<float>(i);
    }
  }
  help(loc, "Low suits an old laptop, Ultra a gaming PC. Anti-aliasing changes restart the renderer for a moment.");
  row_label(loc, "3D resolution");
  const int percents[] = {50, 60, 75, 85, 100};
  for (int i = 0; i < 5; ++i) {
    if (i > 0) ImGui::SameLine(0.0f, 10.0f);
    char label[8];
    std::snprintf(label, sizeof label, "%d%%", percents[i]);
    const bool picked = percents[i] == menu.resolution_percent;
    if (picked) ImGui::PushStyleColor(ImGuiCol_Button, PICKED);
    if (ImGui::Button(loc.label(label), ImVec2(92.0f, ROW_H))) {
      out.action = SETTINGS_RESOLUTION;
      out.value = static_cast<float>(percents[i]) / 100.0f;
      menu.resolution_percent = percents[i];
    }
    if (picked) ImGui::PopStyleColor();
  }
  help(loc, "Lower = more FPS and less mouse delay on a weak GPU. Menus and HUD stay sharp.");
  setting_slider(loc, menu, "Sharpening", "r_sharpen", 0.0f, 1.0f, "%.2f", out);
  help(loc, "Sharpening brings back detail when the 3D resolution is under 100% (no effect at 100%).");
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
  const char* levels[] = {"Off", "Low", "Normal", "High"};
  for (int level = 0; level < 4; ++level) {
    if (level > 0) ImGui::SameLine(0.0f, 8.0f);
    const bool picked = wildlife_matches(menu, level);
    ImGui::PushID(level);
    if (picked) ImGui::PushStyleColor(ImGuiCol_Button, PICKED);
    if (ImGui::Button(loc.label(levels[level]), ImVec2(0.0f, ROW_H))) {
      out.action = SETTINGS_PRESET;
      out.text = "wildlife";
      out.value = static_cast<float>(level);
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
    if (!o.detail.empty()) text += "   \xC2\xB7   " + o.detail;
    if (o.running) text += loc("   (running)");
    text += "###graphics_api";
    const bool selected = static_cast<int32_t>(i) == menu.selected_backend;
    ImGui::PushID(static_cast<int>(i));
    ImGui::BeginDisabled(!o.available);
    if (selected) ImGui::PushStyleColor(ImGuiCol_Header, PICKED);
    if (ImGui::Selectable(text.c_str(), selected, 0, ImVec2(0.0f, ROW_H))) menu.selected_backend = static_cast<int32_t>(i);
    if (selected) ImGui::PopStyleColor();
    ImGui::EndDisabled();
    ImGui::PopID();
  }
  ImGui::PushFont(nullptr, 17.0f);
  ImGui::PushStyleColor(ImGuiCol_Text, RUNNING_LINE);
  ImGui::TextWrapped("%s", menu.running_line.c_str());
  ImGui::PopStyleColor();
  ImGui::PopFont();
  help(loc, "Apply restarts the renderer only: the map and your position stay.");
  ImGui::BeginDisabled(menu.selected_backend == menu.configured_backend);
  if (ImGui::Button(loc.label("Apply"), ImVec2(170.0f, ROW_H))) out.action = SETTINGS_APPLY_BACKEND;
  ImGui::EndDisabled();
}


}  // namespace

std::string rgb_text(const float* rgb) {
  char text[32];
  std::snprintf(text, sizeof text, "%d %d %d", static_cast<int>(rgb[0] * 255.0f + 0.5f),
                static_cast<int>(rgb[1] * 255.0f + 0.5f), static_cast<int>(rgb[2] * 255.0f + 0.5f));
  return text;
}

MenuResult draw_settings(Localizer loc, SettingsMenu& menu, bool in_game) {
  MenuResult r;
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(vp->Pos, ImGuiCond_Always, ImVec2(0.0f, 0.0f));
  ImGui::SetNextWindowSize(vp->Size, ImGuiCond_Always);
  ImGui::SetNextWindowBgAlpha(in_game ? 0.72f : 1.0f);
  const bool shown = ImGui::Begin("##settings", nullptr,
                                  ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                                      ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoCollapse |
                                      ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus);
  if (!shown) {
    ImGui::End();
    return r;
  }
  const ImVec2 box(std::min(vp->Size.x - 48.0f, 1040.0f), std::min(vp->Size.y - 48.0f, 640.0f));
  const ImVec2 origin((vp->Size.x - box.x) * 0.5f, (vp->Size.y - box.y) * 0.5f);
  ImGui::SetCursorPos(origin);
  ImGui::PushFont(nullptr, 44.0f);
  ImGui::TextColored(UI_TITLE_TEXT, "%s", loc("Settings"));
  ImGui::PopFont();

  ImGui::SetCursorPosX(origin.x);
  ImGui::BeginChild("##settings_sidebar", ImVec2(220.0f, box.y - 132.0f), ImGuiChildFlags_Borders);
  ImGui::PushFont(nullptr, 23.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_SelectableTextAlign, ImVec2(0.0f, 0.5f));
  const char* pages[] = {"Player", "Graphics", "HUD", "Inventory", "Keyboard", "Mouse", "Sound", "Crosshair", "Demos"};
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
  ImGui::BeginChild("##settings_page", ImVec2(box.x - 232.0f, box.y - 132.0f), ImGuiChildFlags_Borders);
  switch (menu.page) {
    case SETTINGS_PAGE_PLAYER: player_page(loc, menu, r); break;
    case SETTINGS_PAGE_GRAPHICS: graphics_page(loc, menu, r); break;
    default: break;  // the other pages come with their own tables
  }
  ImGui::EndChild();

  ImGui::Dummy(ImVec2(0.0f, 8.0f));
  ImGui::SetCursorPosX(origin.x + box.x - 204.0f);
  ImGui::PushFont(nullptr, 26.0f);
  if (ImGui::Button(loc.label("Back"), ImVec2(204.0f, 58.0f))) r.action = SETTINGS_BACK;
  ImGui::PopFont();
  ImGui::End();
  return r;
}

}  // namespace qm
