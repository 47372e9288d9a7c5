#include "ui/account_screens.h"

#include <algorithm>
#include <string>

#include "core/nickname.h"
#include "imgui.h"

namespace qm {

namespace {

const ImVec4 FORM_LABEL(0.70f, 0.70f, 0.73f, 1.0f);
const ImVec4 FORM_PLAIN(0.70f, 0.70f, 0.73f, 1.0f);
const ImVec4 FORM_EMPHASIS(0.92f, 0.92f, 0.94f, 1.0f);
const ImVec4 FORM_OK(0.55f, 0.85f, 0.62f, 1.0f);
const ImVec4 TERMS_LINK(0.98f, 0.55f, 0.30f, 1.0f);
// The link's fills while hovered and held: the style's are the accent's
// oranges, under which the link's orange words can't be read; these dark
// browns keep them readable (a contrast above 4.5 to 1) and still show
// the pointer on the link.
const ImVec4 TERMS_LINK_HOVERED(0.30f, 0.16f, 0.10f, 1.0f);
const ImVec4 TERMS_LINK_HELD(0.36f, 0.18f, 0.11f, 1.0f);
constexpr float PAIR_H = 46.4f;
constexpr float PAIR_GAP = 8.0f;
constexpr float BIG_W = 340.0f;
constexpr float BIG_H = 58.0f;

constexpr float TITLE_FONT = 44.0f;
constexpr float BODY_FONT = 23.0f;
constexpr float BODY_PADDING_Y = 11.7f;

void gap(float px) { ImGui::SetCursorPosY(ImGui::GetCursorPosY() + px); }

// A form taller than its window even drawn smaller (the create-account form
// in a short window) scrolls, with a bar that says so, rather than hide
// "Back".
bool begin_ranked_window() { return ui_begin_screen("##ranked", 1.0f); }

// The screens' big orange button, centred in the window.
bool main_button(const char* label, float scale) {
  ImGui::PushFont(nullptr, 26.0f * scale);
  ImGui::SetCursorPosX((ImGui::GetWindowWidth() - BIG_W) * 0.5f);
  ImGui::PushStyleColor(ImGuiCol_Button, LOBBY_ACCENT);
  ImGui::PushStyleColor(ImGuiCol_ButtonHovered, LOBBY_ACCENT_HOVER);
  ImGui::PushStyleColor(ImGuiCol_ButtonActive, UI_PICKED);
  const std::string fitted = ui_fit_label(label, BIG_W - 2.0f * ImGui::GetStyle().FramePadding.x);
  const bool clicked = ImGui::Button(fitted.c_str(), ImVec2(BIG_W, BIG_H * scale));
  ImGui::PopStyleColor(3);
  ImGui::PopFont();
  return clicked;
}

// The labels of a button pair as they show in the current font, each
// wrapped inside its button where it is wider ("Password dimenticata?" cut
// to "Password dimentica..." hid what the button does), and the buttons'
// width and height: both as tall as the taller one's rows, and no shorter
// than the pair's own height.
struct PairLabels {
  std::string first;
  std::string second;
  float width = 0.0f;
  float height = 0.0f;
};

PairLabels pair_labels(Localizer loc, const Form& form, const char* first, const char* second) {
  const ImVec2 pad = ImGui::GetStyle().FramePadding;
  PairLabels out;
  out.width = second == nullptr ? form.width : (form.width - PAIR_GAP) * 0.5f;
  out.height = PAIR_H * form.scale;
  const float room = out.width - 2.0f * pad.x;
  const auto fitted = [&](const char* label) {
    const char* text = loc.label(label);
    std::string shown = ImGui::CalcTextSize(text, nullptr, true).x > room ? ui_wrapped_label(text, room) : text;
    out.height = std::max(out.height, ImGui::CalcTextSize(shown.c_str(), nullptr, true).y + 2.0f * pad.y);
    return shown;
  };
  out.first = fitted(first);
  if (second != nullptr) out.second = fitted(second);
  return out;
}

const char* screen_title(int32_t screen) {
  switch (screen) {
    case ACCOUNT_CREATE_SCREEN:
      return "Create account";
    case ACCOUNT_VERIFY_EMAIL:
      return "Verify your e-mail";
    case ACCOUNT_FORGOT_PASSWORD:
      return "Forgot password";
    case ACCOUNT_NEW_PASSWORD:
      return "New password";
    default:
      return "Ranked & PvP";
  }
}

struct Main {
  const char* label = nullptr;  // null: no main button
  AccountAction action = 0;
};

Main screen_main(const AccountState& account) {
  switch (account.screen) {
    case ACCOUNT_CHECKING:
      return account.failed ? Main{"Try again", ACCOUNT_TRY_AGAIN} : Main{};
    case ACCOUNT_LOG_IN_SCREEN:
      return {"Log in", ACCOUNT_LOG_IN};
    case ACCOUNT_CREATE_SCREEN:
      return {"Create account", ACCOUNT_CREATE_ACCOUNT};
    case ACCOUNT_VERIFY_EMAIL:
      return {"Verify", ACCOUNT_VERIFY_CODE};
    case ACCOUNT_FORGOT_PASSWORD:
      return {"Send code", ACCOUNT_SEND_RESET_CODE};
    case ACCOUNT_NEW_PASSWORD:
      return {"Set password", ACCOUNT_SET_NEW_PASSWORD};
    default:
      return {};
  }
}

// Whether the Terms of Service link fits beside the words of its tick box
// in the column, in the body's font and frame padding; else it stands under
// them, whole: a player reads what they agree to.
bool terms_beside(Localizer loc, const Form& form) {
  const ImGuiStyle& style = ImGui::GetStyle();
  const float box = ImGui::GetFrameHeight() + style.ItemInnerSpacing.x +
                    ImGui::CalcTextSize(loc.label("I am 13 or older and accept the"), nullptr, true).x;
  const float link = ImGui::CalcTextSize(loc.label("Terms of Service"), nullptr, true).x + 2.0f * style.FramePadding.x;
  return box + 6.0f + link <= form.width;
}

// The body of a form screen; returns the action of its inline link (the
// Terms of Service), else 0.
AccountAction form_body(Localizer loc, const AccountState& account, AccountForm& f, Form& form) {
  const int hidden = ImGuiInputTextFlags_Password;
  const int no_blank = ImGuiInputTextFlags_CharsNoBlank;
  AccountAction link = 0;
  switch (account.screen) {
    case ACCOUNT_CHECKING:
      form_text(form, loc(account.failed ? "Not signed in yet." : "Signing in..."), FORM_PLAIN);
      break;
    case ACCOUNT_LOG_IN_SCREEN:
      form_field(loc, form, "Nickname or e-mail", "##login", f.login, sizeof f.login, 0, nullptr);
      form_field(loc, form, "Password", "##password", f.password, sizeof f.password, hidden, nullptr);
      break;
    case ACCOUNT_CREATE_SCREEN: {
      form_field(loc, form, "Nickname", "##nickname", f.nickname, sizeof f.nickname, 0, nickname_filter);
      form_field(loc, form, "E-mail", "##email", f.email, sizeof f.email, no_blank, nullptr);
      form_field(loc, form, "Password", "##password", f.password, sizeof f.password, hidden, nullptr);
      form_field(loc, form, "Repeat password", "##password2", f.password2, sizeof f.password2, hidden, nullptr);
      ImGui::SetCursorPosX(form.x);
      const bool beside = terms_beside(loc, form);
      ImGui::Checkbox(loc.label("I am 13 or older and accept the"), &f.accept_tos);
      if (beside) {
        ImGui::SameLine(0.0f, 6.0f);
      } else {
        // Under the words, where they begin.
        ImGui::SetCursorPosX(form.x + ImGui::GetFrameHeight() + ImGui::GetStyle().ItemInnerSpacing.x);
      }
      ImGui::PushStyleColor(ImGuiCol_Text, TERMS_LINK);
      ImGui::PushStyleColor(ImGuiCol_ButtonHovered, TERMS_LINK_HOVERED);
      ImGui::PushStyleColor(ImGuiCol_ButtonActive, TERMS_LINK_HELD);
      if (ImGui::SmallButton(loc.label("Terms of Service"))) link = ACCOUNT_OPEN_TERMS;
      ImGui::PopStyleColor(3);
      ImGui::SetCursorPosX(form.x);
      ImGui::Checkbox(loc.label("E-mail me Quellmar news (optional)"), &f.newsletter);
      break;
    }
    case ACCOUNT_VERIFY_EMAIL:
      form_text(form, loc("We sent a 6-digit code to"), FORM_PLAIN);
      form_text(form, account.email.empty() ? loc("your e-mail") : account.email.c_str(), FORM_EMPHASIS);
      gap(6.0f * form.scale);
      form_field(loc, form, "Code", "##code", f.code, sizeof f.code, 0, digits_filter);
      break;
    case ACCOUNT_FORGOT_PASSWORD:
      form_text(form, loc("We'll e-mail you a code to set a new password."), FORM_PLAIN);
      form_field(loc, form, "E-mail", "##email", f.email, sizeof f.email, no_blank, nullptr);
      break;
    case ACCOUNT_NEW_PASSWORD:
      form_field(loc, form, "Code", "##code", f.code, sizeof f.code, 0, digits_filter);
      form_field(loc, form, "New password", "##password", f.password, sizeof f.password, hidden, nullptr);
      form_field(loc, form, "Repeat new password", "##password2", f.password2, sizeof f.password2, hidden, nullptr);
      break;
    default:
      break;
  }
  return link;
}

// The height the screen's column takes from the title's top to the bottom
// of "Back", row by row as draw_form_screen lays it out at the form's
// scale, so that it can be centred before it is drawn: a wrapped text line
// or a message changes it.
float form_height(Localizer loc, const AccountState& account, const Form& form, const std::string& message) {
  const float s = form.scale;
  const float space = ImGui::GetStyle().ItemSpacing.y * s;
  ImGui::PushFont(nullptr, TITLE_FONT * s);
  float h = ImGui::CalcTextSize(loc(screen_title(account.screen))).y + space + 20.0f * s;
  ImGui::PopFont();
  ImGui::PushFont(nullptr, BODY_FONT * s);
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(12.0f, BODY_PADDING_Y * s));
  const float frame = ImGui::GetFrameHeight();
  const auto text = [&](const char* t) { return ui_text_wrapped_size(t, form.width).y + space; };
  const float field = ImGui::GetTextLineHeight() + space + frame + space + 4.0f * s;
  const auto pair = [&](const char* first, const char* second) {
    return 4.0f * s + pair_labels(loc, form, first, second).height + space;
  };
  switch (account.screen) {
    case ACCOUNT_CHECKING:
      h += text(loc(account.failed ? "Not signed in yet." : "Signing in..."));
      break;
    case ACCOUNT_LOG_IN_SCREEN:
      h += 2.0f * field + pair("Create account", "Forgot password?");
      break;
    case ACCOUNT_CREATE_SCREEN:
      h += 4.0f * field + 2.0f * (frame + space);  // and the two tick boxes
      if (!terms_beside(loc, form)) h += ImGui::GetFontSize() + space;
      break;
    case ACCOUNT_VERIFY_EMAIL:
      h += text(loc("We sent a 6-digit code to")) +
           text(account.email.empty() ? loc("your e-mail") : account.email.c_str()) + 6.0f * s + field + pair("Send a new code", nullptr);
      break;
    case ACCOUNT_FORGOT_PASSWORD:
      h += text(loc("We'll e-mail you a code to set a new password.")) + field;
      break;
    case ACCOUNT_NEW_PASSWORD:
      h += 3.0f * field + pair("Send a new code", nullptr);
      break;
    default:
      break;
  }
  if (!message.empty()) h += 4.0f * s + text(message.c_str());
  ImGui::PopStyleVar();
  ImGui::PopFont();
  h += 14.0f * s;
  if (screen_main(account).label != nullptr) h += BIG_H * s + space;
  return h + (4.0f + BIG_H) * s;
}

int draw_form_screen(Localizer loc, const AccountState& account, AccountForm& f) {
  AccountAction action = 0;
  if (!begin_ranked_window()) {
    ImGui::End();
    return action;
  }
  const float win_w = ImGui::GetWindowWidth();
  const float win_h = ImGui::GetWindowHeight();
  Form form;
  form.width = std::min(win_w - 32.0f, 460.0f);
  form.x = (win_w - form.width) * 0.5f;
  // A disabled field can't take the focus: while a call runs (the Terms
  // version a new create-account screen asks for) the new screen keeps its
  // claim on it until the fields come alive.
  const bool pending = account.pending != CALL_NONE;
  form.focus_first = f.last_screen != account.screen && !pending;
  if (!pending) f.last_screen = account.screen;
  // The line under the form in the frame's language, whatever it was when
  // the line was set.
  const std::string message = account_message_text(account.message, loc);
  // A window too short for the column draws it smaller, as far as that goes.
  form.scale = ui_screen_fit(form_height(loc, account, form, message), win_h);
  const float s = form.scale;
  ImGui::SetCursorPosY(std::max((win_h - form_height(loc, account, form, message)) * 0.5f, 0.0f));
  const ImVec2 spacing = ImGui::GetStyle().ItemSpacing;
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(spacing.x, spacing.y * s));

  ImGui::PushFont(nullptr, TITLE_FONT * s);
  const char* title = loc(screen_title(account.screen));
  ImGui::SetCursorPosX((win_w - ImGui::CalcTextSize(title).x) * 0.5f);
  ImGui::TextColored(UI_TITLE_TEXT, "%s", title);
  ImGui::PopFont();
  gap(20.0f * s);

  ImGui::PushFont(nullptr, BODY_FONT * s);
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(12.0f, BODY_PADDING_Y * s));
  ImGui::BeginDisabled(pending);
  action = form_body(loc, account, f, form);
  if (!message.empty()) {
    gap(4.0f * s);
    form_text(form, message.c_str(), account.message_is_error ? FORM_ERROR : FORM_OK);
  }
  gap(14.0f * s);
  const Main main = screen_main(account);
  if (form.submitted && account.screen >= ACCOUNT_LOG_IN_SCREEN && account.screen <= ACCOUNT_NEW_PASSWORD) {
    action = main.action;
  }
  if (main.label != nullptr) {
    const std::string label = std::string(pending ? "..." : loc(main.label)) + "###ranked_main";
    if (main_button(label.c_str(), s)) action = main.action;
  }
  switch (account.screen) {
    case ACCOUNT_LOG_IN_SCREEN: {
      gap(4.0f * s);
      const int picked = button_pair(loc, form, "Create account", "Forgot password?");
      if (picked == 1) action = ACCOUNT_SHOW_CREATE_ACCOUNT;
      if (picked == 2) action = ACCOUNT_SHOW_FORGOT_PASSWORD;
      break;
    }
    case ACCOUNT_VERIFY_EMAIL:
    case ACCOUNT_NEW_PASSWORD:
      gap(4.0f * s);
      if (button_pair(loc, form, "Send a new code", nullptr) == 1) action = ACCOUNT_SEND_NEW_CODE;
      break;
    default:
      break;
  }
  if (account.screen == ACCOUNT_VERIFY_EMAIL) {
    // In the corner, outside the column's flow.
    const ImVec2 flow = ImGui::GetCursorPos();
    const char* text = loc("Log out");
    const float w = ImGui::CalcTextSize(text).x + 32.0f;
    // Left of the scroll bar when there is one.
    const float right = ImGui::GetCursorPosX() + ImGui::GetContentRegionAvail().x;
    ImGui::SetCursorPos(ImVec2(std::max(std::min(win_w - 24.0f, right) - w, 0.0f), 24.0f));
    if (ImGui::Button(loc.label("Log out"), ImVec2(w, 39.44f))) action = ACCOUNT_LOG_OUT;
    ImGui::SetCursorPos(flow);
  }
  ImGui::EndDisabled();
  ImGui::PopStyleVar();
  ImGui::PopFont();

  gap(4.0f * s);
  ImGui::PushFont(nullptr, 26.0f * s);
  ImGui::SetCursorPosX((win_w - BIG_W) * 0.5f);
  const std::string back = ui_fit_label(loc.label("Back"), BIG_W - 2.0f * ImGui::GetStyle().FramePadding.x);
  if (ImGui::Button(back.c_str(), ImVec2(BIG_W, BIG_H * s))) action = ACCOUNT_BACK;
  ImGui::PopFont();
  ImGui::PopStyleVar();
  ImGui::End();
  return action;
}

}  // namespace

void form_text(Form& form, const char* text, ImVec4 colour) {
  ImGui::SetCursorPosX(form.x);
  ImGui::PushStyleColor(ImGuiCol_Text, colour);
  ui_text_wrapped(text, form.width, true);
  ImGui::PopStyleColor();
}

void form_field(Localizer loc, Form& form, const char* label, const char* id, char* buffer, size_t capacity,
                int flags, int (*filter)(ImGuiInputTextCallbackData*)) {
  ImGui::SetCursorPosX(form.x);
  ImGui::TextColored(FORM_LABEL, "%s", loc(label));
  ImGui::SetCursorPosX(form.x);
  ImGui::SetNextItemWidth(form.width);
  if (form.focus_first) {
    ImGui::SetKeyboardFocusHere();
    form.focus_first = false;
  }
  int all = flags | ImGuiInputTextFlags_EnterReturnsTrue;
  if (filter != nullptr) all |= ImGuiInputTextFlags_CallbackCharFilter;
  if (ImGui::InputText(loc.label(id), buffer, capacity, all, filter)) form.submitted = true;
  gap(4.0f * form.scale);
}

int nickname_filter(ImGuiInputTextCallbackData* data) { return nickname_char_allowed(data->EventChar) ? 0 : 1; }

int digits_filter(ImGuiInputTextCallbackData* data) {
  return data->EventChar >= '0' && data->EventChar <= '9' ? 0 : 1;
}

int button_pair(Localizer loc, Form& form, const char* first, const char* second) {
  ImGui::SetCursorPosX(form.x);
  const PairLabels labels = pair_labels(loc, form, first, second);
  int picked = 0;
  if (second == nullptr) {
    if (ImGui::Button(labels.first.c_str(), ImVec2(form.width, labels.height))) picked = 1;
    return picked;
  }
  if (ImGui::Button(labels.first.c_str(), ImVec2(labels.width, labels.height))) picked = 1;
  ImGui::SameLine(0.0f, PAIR_GAP);
  if (ImGui::Button(labels.second.c_str(), ImVec2(labels.width, labels.height))) picked = 2;
  return picked;
}

int draw_ranked_menu(Localizer loc, const AccountState& account, AccountForm& form, RankedLobby& lobby,
                     DemosMenu& demos, const MainMenuArt& art, LobbyResult* asked, MenuResult* menu) {
  if (account.screen == ACCOUNT_SIGNED_IN) {
    form.last_screen = account.screen;
    return draw_ranked_lobby(loc, account, lobby, demos, art, asked, menu);
  }
  return draw_form_screen(loc, account, form);
}

}  // namespace qm
