// The account screens' glue: feeds the account state machine the player's
// actions and the service's answers, and carries out what it asks for (the
// one account call, the token file, the Terms page, leaving the menu).
#include <SDL3/SDL_log.h>

#include <string>
#include <utility>

#include "app/app.h"
#include "core/platform.h"
#include "online/api_request.h"
#include "online/token_file.h"

namespace qm {

namespace {

// `answer_depth` is 1 for the effects of an answer made up here: those never
// ask for a request, and are not followed further in any case.
void apply_effects(App& app, const AccountEffects& fx, int answer_depth) {
  if (!fx.log.empty()) SDL_Log("%s", fx.log.c_str());
  if (fx.save_token) {
    std::string err;
    if (!token_save(user_dir(), app.account.token, &err)) {
      SDL_Log("QM-ACC-04 the sign-in couldn't be saved (%s): signed in until the game quits", err.c_str());
    }
  }
  if (fx.forget_token) token_forget(user_dir());
  std::string open_err;
  if (fx.open_terms && !platform_open_url(TERMS_URL, &open_err)) {
    SDL_Log("QM-ACC-06 couldn't open %s in the browser: %s", TERMS_URL, open_err.c_str());
  }
  if (fx.leave) {
    app.account_call.reset();
    app.screen = SCREEN_MAIN_MENU;
    return;
  }
  if (!fx.request) return;
  HttpRequest request;
  std::string err;
  if (api_request(app.cvars, fx.request->method, fx.request->path, fx.request->body, fx.request->bearer, &request,
                  &err)) {
    app.account_call = http_start(std::move(request));
    return;
  }
  if (answer_depth > 0) return;
  apply_effects(app, account_answer(app.account, app.account_form, 0, "", err), answer_depth + 1);
}

}  // namespace

void account_do(App& app, AccountAction action) {
  apply_account_effects(app, account_act(app.account, app.account_form, action, {}));
}

void apply_account_effects(App& app, const AccountEffects& effects) { apply_effects(app, effects, 0); }

void account_poll(App& app) {
  if (app.settings_open || app.screen != SCREEN_RANKED) return;
  HttpResponse answer;
  if (!http_poll(app.account_call, &answer)) return;
  apply_account_effects(app, account_answer(app.account, app.account_form, answer.status, answer.body, answer.error));
}

}  // namespace qm
