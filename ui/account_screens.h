// The Ranked & PvP screen: the sign-in and sign-up forms in one centred
// column, or the lobby once signed in. The forms edit the AccountForm's
// buffers in place and return the one AccountAction the player asked for.
//
//   LobbyResult asked;
//   const int action = draw_ranked_menu(loc, app.account, app.account_form, app.lobby, art, &asked);
//   if (action != 0) account_do(app, action); else if (asked.code != 0) lobby_do(app, asked);
//
// Main thread only, inside a Dear ImGui frame.
#pragma once

#include "core/localizer.h"
#include "online/account.h"
#include "ui/ranked_lobby.h"
#include "ui/ui_style.h"

struct ImGuiInputTextCallbackData;

namespace qm {

// The column of one frame of a form screen.
struct Form {
  float x = 0.0f;
  float width = 0.0f;
  bool focus_first = false;  // the screen changed since the last frame
  bool submitted = false;    // Enter was pressed in a field
  float scale = 1.0f;        // the heights' factor in a short window
};

// On the signed-in screen the lobby's result; otherwise the form's action
// (1..15) or 0.
int draw_ranked_menu(Localizer loc, const AccountState& account, AccountForm& form, RankedLobby& lobby,
                     DemosMenu& demos, const MainMenuArt& art, LobbyResult* asked, MenuResult* menu);

void form_text(Form& form, const char* text, ImVec4 colour);
// A labelled text input as wide as the column; takes the keyboard focus when
// the screen is new; Enter in it sets form.submitted.
void form_field(Localizer loc, Form& form, const char* label, const char* id, char* buffer, size_t capacity,
                int flags, int (*filter)(ImGuiInputTextCallbackData*));
// Drops every character a nickname may not hold.
int nickname_filter(ImGuiInputTextCallbackData* data);
// Drops everything but the digits 0 to 9.
int digits_filter(ImGuiInputTextCallbackData* data);
// One button as wide as the column, or two side by side: 2 when the second
// was clicked, else 1 when the first was, else 0.
int button_pair(Localizer loc, Form& form, const char* first, const char* second);

}  // namespace qm
