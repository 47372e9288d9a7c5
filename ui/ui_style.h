// The look of every Dear ImGui window of the game and the pictures the menus
// show: the font, sizes and colours set once at start-up, and RGBA user
// textures loaded from the resource folder the first time a screen needs them.
//
//   ImGui::CreateContext();
//   ui_apply_style(resource_dir() + "ui/fonts/NotoSansMono-Regular.ttf");
//   portraits_load(app.portraits, resource_dir() + "ui/portraits/");  // once
//   ...
//   portraits_free(app.portraits);       // after the renderer, before
//   ui_image_free(app.menu_background);  // ImGui::DestroyContext
//
// Main thread only; every function needs a current Dear ImGui context except
// ui_image_free on a null texture.
#pragma once

#include <array>
#include <functional>
#include <string>
#include <string_view>

#include "imgui.h"

namespace qm {

// The front-end palette the screens highlight with.
inline constexpr ImVec4 UI_ACCENT(0.98f, 0.36f, 0.16f, 1.0f);
inline constexpr ImVec4 UI_ACCENT_HOVER(1.00f, 0.47f, 0.27f, 1.0f);
inline constexpr ImVec4 UI_PICKED(0.85f, 0.28f, 0.10f, 1.0f);
inline constexpr ImVec4 UI_TITLE_TEXT(0.92f, 0.92f, 0.94f, 1.0f);
inline constexpr float UI_FONT_SIZE = 20.0f;

// A screen taller than its window is drawn at most this much smaller; a
// window shorter still scrolls.
inline constexpr float UI_SCREEN_FIT_MIN = 0.75f;

// The four portraits in card order; the self-test checks the same files.
inline constexpr std::array<const char*, 4> PORTRAIT_NAMES = {"male_troll", "female_troll", "male_hunter",
                                                              "female_hunter"};

struct Portraits {
  std::array<ImTextureData*, 4> textures{};
  bool loaded = false;  // tried, whether or not the files loaded
};

// The wallpaper and logo as a menu screen draws them this frame.
struct MainMenuArt {
  ImTextureRef background;
  ImTextureRef logo;
  ImVec2 background_size;
  ImVec2 logo_size;
  bool has_background = false;
  bool has_logo = false;
};

// Begins a front-end screen: one window over the whole main viewport, without
// a title or frame. Whatever a screen lays out beyond the window's bottom or
// right edge is reached by scrolling the window, with a bar that says so,
// rather than cut off. Returns what ImGui::Begin does; End is always owed.
bool ui_begin_screen(const char* id, float background_alpha);
// The factor a screen's sizes are drawn at so that a column of `content_h`
// pixels fits a window of `window_h`, padding included: 1 when it fits, else
// smaller, down to UI_SCREEN_FIT_MIN.
float ui_screen_fit(float content_h, float window_h);

// Text wrapped at the content region's right edge as Dear ImGui's
// TextWrapped places it, but broken into lines by the game's one rule
// (hud_wrap_lines), which keeps a key with its word and a quote mark with its
// quote. One item, on as many rows as the text takes, however long; the
// whole text goes to the log. Every wrapped text of the screens is drawn by
// these, never by Dear ImGui's own wrap.
void ui_text_wrapped(std::string_view text);
// The same at `room` pixels from the cursor, each line centred in the room
// when `centred`.
void ui_text_wrapped(std::string_view text, float room, bool centred);
// The size the drawer takes for `text` at `room` pixels in the current font:
// its widest line and its lines' height (one line for an empty text).
ImVec2 ui_text_wrapped_size(std::string_view text, float room);
// The width of the widest run of `text` between blanks at `size` in the
// current font: the least room that wraps it without parting a word.
float ui_widest_word(std::string_view text, float size);
// Calls row(begin, end) for every row the drawer shows `text` in at `room`
// pixels in the current font, in order, each as its bytes [begin, end): for
// a window that keeps a text's rows and draws only those it shows.
void ui_text_rows(std::string_view text, float room, const std::function<void(size_t begin, size_t end)>& row);

// What a test hears of the wrapped texts a frame lays out: every text that
// ui_text_wrapped places, drawn or scrolled out of view, with the room it
// wraps at, called inside the frame with the text's font pushed (so
// ui_text_rows gives its rows and the current window is the text's). The
// game sets none; a test sets one on its context with ui_text_watch_set,
// which keeps it in Dear ImGui's IO UserData (the game's for this alone).
struct UiTextWatch {
  void (*wrapped)(void* user, std::string_view text, float room) = nullptr;
  void* user = nullptr;
};
void ui_text_watch_set(UiTextWatch* watch);

// A check box whose label wraps at the window's right edge instead of
// running past it; the label keeps the box's identity (the part after "###"
// when there is one) and toggles it like its own label.
bool ui_wrapped_checkbox(const char* label, bool* on);

// The mark a cut label ends in.
inline constexpr char UI_ELLIPSIS[] = "\xE2\x80\xA6";

// The text as it fits `width` pixels in the current font: whole when it
// does, else its start cut after a letter and ended with an ellipsis, so a
// player sees that there is more. Every label the screens cut goes through
// here (or through ui_fit_cut where the frame must not allocate), so all say
// it alike.
std::string ui_fit_text(std::string_view text, float width);
// Where ui_fit_text cuts: `kept` bytes of the text, followed by UI_ELLIPSIS
// when `marked`. `more` says that text not shown follows this, so the mark
// is owed even where this much fits whole.
struct UiFitCut {
  size_t kept = 0;
  bool marked = false;
};
UiFitCut ui_fit_cut(std::string_view text, float width, bool more = false);
// The text in colour as ui_fit_text fits it to `width`, drawn without
// allocating.
void ui_text_fitted(ImVec4 colour, std::string_view text, float width);
// A widget's label whose shown text (before any "##") fits `width` pixels as
// ui_fit_text fits it. A label that names its id after "###" (as the
// Localizer's labels do) keeps its widget's identity when cut.
std::string ui_fit_label(const char* label, float width);
// A widget's label with its shown text (before any "###") broken into the
// rows ui_text_wrapped shows it in at `room` pixels in the current font,
// keeping its widget's identity: a label wider than its button wraps inside
// it, as a cut one hid what the button does.
std::string ui_wrapped_label(const char* label, float room);

// Where a column of `drawn_h` pixels that would start at `wanted` starts:
// never so low that it ends in the window's bottom padding (where the window
// would scroll), nor above the window's top.
float ui_column_top(float wanted, float drawn_h, float window_h);

// No ini or log file, the game's font (Dear ImGui's own alone when the file
// can't be used), the dark style with the game's sizes and colours.
void ui_apply_style(const std::string& font_path);
// The default vector font with the TTF file merged into it; false and a
// QM-LOC-02 line when the file is missing, empty, too large or damaged.
bool ui_load_font(const std::string& path);
// An RGBA user texture of the picture, whatever its channels; null after one
// "<code> <what> (<path>) didn't load: <reason>" line.
ImTextureData* ui_image_load(const std::string& path, const char* code, const char* what);
// Unregisters and frees; null is left alone; the pointer is null afterwards.
void ui_image_free(ImTextureData*& texture);
// Loads the four portraits from `folder` (ending in "/") on the first call only.
void portraits_load(Portraits& portraits, const std::string& folder);
// False, leaving `out` alone, for an index outside 0..3 or a portrait that
// isn't loaded.
bool portrait_ref(const Portraits& portraits, int index, ImTextureRef* out);
void portraits_free(Portraits& portraits);
// The picture as Dear ImGui draws it: the texture with no backend id.
ImTextureRef ui_texture_ref(ImTextureData* texture);

}  // namespace qm
