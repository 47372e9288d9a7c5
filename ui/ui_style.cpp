#include "ui/ui_style.h"

#include <SDL3/SDL_error.h>
#include <SDL3/SDL_iostream.h>
#include <SDL3/SDL_log.h>
#include <SDL3/SDL_stdinc.h>
#include <stb_image.h>

#include <algorithm>
#include <array>
#include <cfloat>
#include <climits>
#include <cstring>
#include <string>

#include "core/font_bytes.h"
#include "core/line_breaks.h"
#include "core/picture_bytes.h"
#include "imgui_internal.h"
#include "session/hud_blocks.h"

namespace qm {

// Dear ImGui's own font holds the Latin-1 letters only, in another face and
// at a larger scale than the game's font. Were it to draw the letters both
// fonts have, a Turkish or Romanian word would mix two faces and a Russian one
// would come out smaller than an English one; so the game's font draws every
// letter. Dear ImGui's keeps the C1 codes, where its ellipsis lives (0x85),
// which cut table headings end with.
constexpr ImWchar LETTERS_BOTH_HAVE[] = {0x0020, 0x007F, 0x00A0, 0x00FF, 0};

void ui_apply_style(const std::string& font_path) {
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;
  io.LogFilename = nullptr;
  if (!ui_load_font(font_path)) io.Fonts->AddFontDefault();
  ImGui::StyleColorsDark();
  ImGuiStyle& style = ImGui::GetStyle();
  style.FontSizeBase = UI_FONT_SIZE;
  style.WindowRounding = 10.0f;
  style.WindowBorderSize = 0.0f;
  style.FramePadding = ImVec2(12.0f, 8.0f);
  style.FrameRounding = 8.0f;
  style.ItemSpacing = ImVec2(10.0f, 12.0f);
  style.GrabRounding = 6.0f;
  ImVec4* c = style.Colors;
  c[ImGuiCol_WindowBg] = ImVec4(0.08f, 0.08f, 0.09f, 0.96f);
  c[ImGuiCol_FrameBg] = ImVec4(0.13f, 0.13f, 0.15f, 1.00f);
  // A hovered or held tick box, slider or field is tinted with the accent,
  // as a hovered button is filled with it (the library's own is a blue).
  c[ImGuiCol_FrameBgHovered] = ImVec4(UI_ACCENT_HOVER.x, UI_ACCENT_HOVER.y, UI_ACCENT_HOVER.z, 0.30f);
  c[ImGuiCol_FrameBgActive] = ImVec4(UI_PICKED.x, UI_PICKED.y, UI_PICKED.z, 0.45f);
  c[ImGuiCol_TitleBgActive] = ImVec4(0.12f, 0.12f, 0.14f, 1.00f);
  c[ImGuiCol_CheckMark] = UI_ACCENT;
  c[ImGuiCol_SliderGrab] = UI_ACCENT;
  c[ImGuiCol_NavCursor] = UI_ACCENT;
  c[ImGuiCol_Button] = ImVec4(0.17f, 0.17f, 0.19f, 1.00f);
  c[ImGuiCol_Header] = c[ImGuiCol_Button];
  c[ImGuiCol_ButtonHovered] = UI_ACCENT_HOVER;
  c[ImGuiCol_HeaderHovered] = UI_ACCENT_HOVER;
  c[ImGuiCol_ButtonActive] = UI_PICKED;
  c[ImGuiCol_HeaderActive] = UI_PICKED;
}

bool ui_begin_screen(const char* id, float background_alpha) {
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(vp->Pos, ImGuiCond_Always, ImVec2(0.0f, 0.0f));
  ImGui::SetNextWindowSize(vp->Size, ImGuiCond_Always);
  ImGui::SetNextWindowBgAlpha(background_alpha);
  return ImGui::Begin(id, nullptr,
                      ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                          ImGuiWindowFlags_HorizontalScrollbar | ImGuiWindowFlags_NoCollapse |
                          ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus);
}

float ui_screen_fit(float content_h, float window_h) {
  const float room = window_h - 2.0f * ImGui::GetStyle().WindowPadding.y;
  if (content_h <= room || content_h <= 0.0f) return 1.0f;
  return std::max(room / content_h, UI_SCREEN_FIT_MIN);
}

float ui_column_top(float wanted, float drawn_h, float window_h) {
  const float lowest = window_h - ImGui::GetStyle().WindowPadding.y - drawn_h;
  return std::clamp(wanted, 0.0f, std::max(lowest, 0.0f));
}

UiFitCut ui_fit_cut(std::string_view text, float width, bool more) {
  ImFont* font = ImGui::GetFont();
  const float size = ImGui::GetFontSize();
  const char* begin = text.data();
  const char* end = begin + text.size();
  if (!more && font->CalcTextSizeA(size, FLT_MAX, 0.0f, begin, end).x <= width) return {text.size(), false};
  const float mark_w = font->CalcTextSizeA(size, FLT_MAX, 0.0f, UI_ELLIPSIS).x;
  const char* stop = begin;
  font->CalcTextSizeA(size, std::max(width - mark_w, 0.0f), 0.0f, begin, end, &stop);
  // A blank before the mark would only widen the gap it stands for.
  while (stop > begin && (stop[-1] == ' ' || stop[-1] == '\n')) --stop;
  return {static_cast<size_t>(stop - begin), true};
}

void ui_text_fitted(ImVec4 colour, std::string_view text, float width) {
  const UiFitCut cut = ui_fit_cut(text, width);
  ImGui::TextColored(colour, "%.*s%s", static_cast<int>(cut.kept), text.data(), cut.marked ? UI_ELLIPSIS : "");
}

std::string ui_fit_text(std::string_view text, float width) {
  const UiFitCut cut = ui_fit_cut(text, width);
  if (!cut.marked) return std::string(text);
  return std::string(text.substr(0, cut.kept)) + UI_ELLIPSIS;
}

std::string ui_fit_label(const char* label, float width) {
  const char* hidden = std::strstr(label, "##");
  const std::string_view shown(label, hidden != nullptr ? static_cast<size_t>(hidden - label) : std::strlen(label));
  std::string fitted = ui_fit_text(shown, width);
  if (fitted == shown) return label;
  const char* id = std::strstr(label, "###");
  fitted += id != nullptr ? std::string(id) : "###" + std::string(label);
  return fitted;
}

std::string ui_wrapped_label(const char* label, float room) {
  const char* id = std::strstr(label, "###");
  const std::string_view shown(label, id != nullptr ? static_cast<size_t>(id - label) : std::strlen(label));
  std::string out;
  ui_text_rows(shown, room, [&](size_t begin, size_t end) {
    if (!out.empty()) out += '\n';
    out.append(shown.substr(begin, end - begin));
  });
  out += id != nullptr ? std::string(id) : "###" + std::string(label);
  return out;
}

namespace {

// Calls row(begin, end) for every row the drawer shows `text` in at `room`
// pixels: the rule's lines, a word wider than the room parted inside as the
// rule parts it (core/line_breaks.h), rather than cut off at the window's
// side, and a row the measure still finds wider parted the same way. A text
// of any length shows every row: where the rule's lines fill their array,
// its last line is wrapped again as the first of the next, from that line's
// start, where no text before it changes where it breaks.
template <typename Row>
void each_drawn_row(ImFont* font, float size, std::string_view text, float room, Row&& row) {
  const auto fitting_end = [&](const char* b, const char* e) {
    return b + hud_fitting_bytes(font, size, std::string_view(b, static_cast<size_t>(e - b)), room);
  };
  std::array<HudTextLine, 96> wrapped;
  const char* from = text.data();
  const char* const end = text.data() + text.size();
  for (;;) {
    const size_t count = hud_wrap_lines(font, size, std::string_view(from, static_cast<size_t>(end - from)), room,
                                        wrapped);
    const bool more = count == wrapped.size() && wrapped[count - 1].begin > from;
    for (size_t i = 0; i < (more ? count - 1 : count); ++i) {
      const char* b = wrapped[i].begin;
      const char* const e = wrapped[i].end;
      for (;;) {
        const char* cut = b < e ? fitting_end(b, e) : e;
        if (cut < e) cut = b + line_break_word_cut(std::string_view(b, static_cast<size_t>(e - b)),
                                                   static_cast<size_t>(cut - b));
        row(b, cut);
        if (cut >= e) break;
        b = cut;
      }
    }
    if (!more) return;
    from = wrapped[count - 1].begin;
  }
}

// The rows the drawer shows a text in, as many as fit; `count` counts them
// all.
struct DrawnLines {
  std::array<HudTextLine, 128> lines;
  size_t count = 0;
  float widest = 0.0f;
};

void drawn_lines(ImFont* font, float size, std::string_view text, float room, DrawnLines& out) {
  out.count = 0;
  out.widest = 0.0f;
  each_drawn_row(font, size, text, room, [&](const char* b, const char* e) {
    if (out.count < out.lines.size()) out.lines[out.count] = HudTextLine{b, e};
    ++out.count;
    out.widest = std::max(out.widest, font->CalcTextSizeA(size, FLT_MAX, 0.0f, b, e).x);
  });
}

}  // namespace

void ui_text_wrapped(std::string_view text) {
  if (ImGui::GetCurrentWindow()->SkipItems) return;
  ui_text_wrapped(text, ImGui::GetContentRegionAvail().x, false);
}

void ui_text_wrapped(std::string_view text, float room, bool centred) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  if (window->SkipItems) return;
  const ImVec2 pos(window->DC.CursorPos.x, window->DC.CursorPos.y + window->DC.CurrLineTextBaseOffset);
  ImFont* font = ImGui::GetFont();
  const float size = ImGui::GetFontSize();
  room = std::max(room, 1.0f);
  if (const auto* watch = static_cast<const UiTextWatch*>(ImGui::GetIO().UserData)) {
    watch->wrapped(watch->user, text, room);
  }
  DrawnLines drawn;
  drawn_lines(font, size, text, room, drawn);
  const size_t n = drawn.count;
  const float left = centred ? pos.x + std::max(room - drawn.widest, 0.0f) * 0.5f : pos.x;
  // An empty text takes a line's height, as Dear ImGui's own does.
  const ImRect bb(ImVec2(left, pos.y),
                  ImVec2(left + drawn.widest, pos.y + size * static_cast<float>(std::max<size_t>(n, 1))));
  ImGui::ItemSize(ImVec2(bb.Max.x - pos.x, bb.GetHeight()), 0.0f);
  if (!ImGui::ItemAdd(bb, 0)) return;
  const ImU32 colour = ImGui::GetColorU32(ImGuiCol_Text);
  size_t i = 0;
  const auto draw = [&](const char* b, const char* e) {
    const float y = pos.y + size * static_cast<float>(i++);
    if (y + size < window->ClipRect.Min.y || y > window->ClipRect.Max.y) return;
    float x = pos.x;
    if (centred) x += (room - font->CalcTextSizeA(size, FLT_MAX, 0.0f, b, e).x) * 0.5f;
    window->DrawList->AddText(font, size, ImVec2(std::max(x, pos.x), y), colour, b, e);
  };
  if (n <= drawn.lines.size()) {
    for (size_t k = 0; k < n; ++k) draw(drawn.lines[k].begin, drawn.lines[k].end);
  } else {
    // Rows past the array's are found again rather than kept.
    each_drawn_row(font, size, text, room, draw);
  }
  if (GImGui->LogEnabled) ImGui::LogRenderedText(&pos, text.data(), text.data() + text.size());
}

float ui_widest_word(std::string_view text, float size) {
  ImFont* font = ImGui::GetFont();
  float widest = 0.0f;
  size_t word = 0;
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size() && text[i] != ' ' && text[i] != '\n') continue;
    widest = std::max(widest, font->CalcTextSizeA(size, FLT_MAX, 0.0f, text.data() + word, text.data() + i).x);
    word = i + 1;
  }
  return widest;
}

void ui_text_watch_set(UiTextWatch* watch) { ImGui::GetIO().UserData = watch; }

ImVec2 ui_text_wrapped_size(std::string_view text, float room) {
  const float size = ImGui::GetFontSize();
  DrawnLines drawn;
  drawn_lines(ImGui::GetFont(), size, text, std::max(room, 1.0f), drawn);
  return ImVec2(drawn.widest, size * static_cast<float>(std::max<size_t>(drawn.count, 1)));
}

void ui_text_rows(std::string_view text, float room, const std::function<void(size_t begin, size_t end)>& row) {
  each_drawn_row(ImGui::GetFont(), ImGui::GetFontSize(), text, std::max(room, 1.0f),
                 [&](const char* b, const char* e) {
                   row(static_cast<size_t>(b - text.data()), static_cast<size_t>(e - text.data()));
                 });
}

bool ui_wrapped_checkbox(const char* label, bool* on) {
  const char* id = std::strstr(label, "###");
  const int shown = id != nullptr ? static_cast<int>(id - label) : static_cast<int>(std::strlen(label));
  bool changed = false;
  if (id != nullptr) {
    changed = ImGui::Checkbox(id, on);
  } else {
    ImGui::PushID(label);
    changed = ImGui::Checkbox("##box", on);
    ImGui::PopID();
  }
  ImGui::SameLine(0.0f, ImGui::GetStyle().ItemInnerSpacing.x);
  ImGui::AlignTextToFramePadding();
  ui_text_wrapped(std::string_view(label, static_cast<size_t>(shown)));
  if (ImGui::IsItemClicked()) {
    *on = !*on;
    changed = true;
  }
  return changed;
}

bool ui_load_font(const std::string& path) {
  size_t size = 0;
  void* bytes = SDL_LoadFile(path.c_str(), &size);
  std::string why;
  bool usable = false;
  if (!bytes) {
    why = SDL_GetError();
  } else if (size < 1 || size > static_cast<size_t>(INT_MAX)) {
    why = "the file is empty or too large";
  } else {
    // Dear ImGui's rasteriser trusts the file's every offset and stops the
    // game on an assert over a damaged one.
    usable = font_bytes_fit(static_cast<const uint8_t*>(bytes), size, &why);
  }
  if (!usable) {
    SDL_Log("QM-LOC-02 font unavailable: %s (%s)", path.c_str(), why.c_str());
    SDL_free(bytes);
    return false;
  }
  // The atlas owns and frees what comes from Dear ImGui's allocator.
  void* owned = IM_ALLOC(size);
  std::memcpy(owned, bytes, size);
  SDL_free(bytes);
  ImGuiIO& io = ImGui::GetIO();
  ImFontConfig base;
  base.GlyphExcludeRanges = LETTERS_BOTH_HAVE;
  ImFont* font = io.Fonts->AddFontDefault(&base);
  ImFontConfig config;
  config.MergeMode = true;
  if (io.Fonts->AddFontFromMemoryTTF(owned, static_cast<int>(size), 0.0f, &config)) return true;
  // Without the game's font that font would draw no letter at all.
  io.Fonts->RemoveFont(font);
  SDL_Log("QM-LOC-02 font unavailable: %s (%s)", path.c_str(), "Dear ImGui's font loader refused it");
  return false;
}

ImTextureData* ui_image_load(const std::string& path, const char* code, const char* what) {
  size_t size = 0;
  void* bytes = SDL_LoadFile(path.c_str(), &size);
  if (!bytes) {
    SDL_Log("%s %s (%s) didn't load: %s", code, what, path.c_str(), SDL_GetError());
    return nullptr;
  }
  std::string why;
  if (!picture_bytes_fit(static_cast<const uint8_t*>(bytes), size, &why)) {
    SDL_free(bytes);
    SDL_Log("%s %s (%s) didn't load: %s", code, what, path.c_str(), why.c_str());
    return nullptr;
  }
  int w = 0, h = 0, channels = 0;
  stbi_uc* pixels = size > static_cast<size_t>(INT_MAX)
                        ? nullptr
                        : stbi_load_from_memory(static_cast<const stbi_uc*>(bytes), static_cast<int>(size), &w, &h,
                                                &channels, 4);
  SDL_free(bytes);
  if (!pixels) {
    const char* reason = stbi_failure_reason();
    SDL_Log("%s %s (%s) didn't load: %s", code, what, path.c_str(), reason ? reason : "too large");
    return nullptr;
  }
  // The decoder hands back a picture of 0 x 0 for a PNM header that says so.
  if (w <= 0 || h <= 0) {
    stbi_image_free(pixels);
    SDL_Log("%s %s (%s) didn't load: the picture has no pixels", code, what, path.c_str());
    return nullptr;
  }
  ImTextureData* tex = IM_NEW(ImTextureData)();
  tex->Create(ImTextureFormat_RGBA32, w, h);
  std::memcpy(tex->GetPixels(), pixels, static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
  tex->UseColors = true;
  stbi_image_free(pixels);
  ImGui::RegisterUserTexture(tex);
  return tex;
}

void ui_image_free(ImTextureData*& texture) {
  if (!texture) return;
  if (ImGui::GetCurrentContext()) ImGui::UnregisterUserTexture(texture);
  texture->DestroyPixels();
  texture->Updates.clear();
  IM_DELETE(texture);
  texture = nullptr;
}

void portraits_load(Portraits& portraits, const std::string& folder) {
  if (portraits.loaded) return;
  portraits.loaded = true;
  for (size_t i = 0; i < PORTRAIT_NAMES.size(); ++i) {
    portraits.textures[i] = ui_image_load(folder + PORTRAIT_NAMES[i] + ".png", "QM-UI-03", "a portrait");
  }
}

bool portrait_ref(const Portraits& portraits, int index, ImTextureRef* out) {
  if (static_cast<unsigned>(index) >= portraits.textures.size() || !portraits.textures[index]) return false;
  *out = ui_texture_ref(portraits.textures[index]);
  return true;
}

void portraits_free(Portraits& portraits) {
  for (ImTextureData*& tex : portraits.textures) ui_image_free(tex);
  portraits.loaded = false;
}

ImTextureRef ui_texture_ref(ImTextureData* texture) {
  ImTextureRef ref;
  ref._TexData = texture;
  return ref;
}

}  // namespace qm
