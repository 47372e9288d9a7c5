/*
 * Registers the game shell's console commands: quitting, the menu and console toggles, chat, maps,
 * connecting, the inventory slots, the marks, getpos and the camera. The binds or the console run
 * each command by name, and its handler calls the helpers above through a raw App pointer. Most
 * handlers only flip App flags. Item choices are turned into "use <name>" or "buy <name>" lines
 * and run again through command_execute. Map, connect and recording work is handed to functions
 * declared in app.h.
 */
#include <SDL3/SDL.h>

#include <array>
#include <string>

#include "app/app.h"
#include "sim/items.h"

namespace qm {

namespace {

// The shop's rows as the buy menu lists them; slot n buys row n - 1.
constexpr std::array<ItemType, 4> SHOP_ROWS = {ITEM_MEDICINE, ITEM_FIREWORK, ITEM_STICK, ITEM_SMOKE};

// Each call closes only the topmost open layer, in the order console, chat, settings, character
// menu, buy menu; the screen is acted on only when none of them is open. For example, ESC with
// both the chat and the buy menu open closes the chat, and a second ESC closes the buy menu.
void togglemenu(App& app) {
  if (app.console.open) {
    app.console.open = false;
  } else if (app.chat_open) {
    app.chat_open = false;
  } else if (app.settings_open) {
    app.settings_open = false;
  } else if (app.character_menu) {
    app.character_menu = false;
  } else if (app.buy_menu) {
    app.buy_menu = false;
  } else if (app.screen == SCREEN_NEW_GAME) {
    // The Ranked screen is not left directly: the account machine's back action decides, and its
    // effects may leave to the main menu.
    app.screen = SCREEN_MAIN_MENU;
  } else if (app.screen == SCREEN_RANKED) {
    account_do(app, ACCOUNT_BACK);
  } else if (app.screen == SCREEN_GAME) {
    app.pause_menu = !app.pause_menu;
  }
}

// Chat opens only in a running game whose input no pause menu, settings, character menu or console
// holds; the text starts empty each time.
void open_chat(App& app, bool team) {
  if (app.screen != SCREEN_GAME || !app.session || app.pause_menu || app.settings_open || app.character_menu ||
      app.console.open) {
    return;
  }
  app.chat_open = true;
  app.chat_team = team;
  app.chat_focus = true;
  app.chat_text[0] = '\0';
  // Releases every held button, so that a key held as the chat opens does not stay down while the
  // chat takes the keys.
  buttons_release_all(app.buttons);
}

// With the buy menu up, any slot closes it and only slots 1 to 4 buy, slot n buying SHOP_ROWS[n -
// 1]: slot 2 runs "buy " plus the firework item's name. With it down, slots 1 to 4 select through
// the session (0-based) and use what it returns.
void slot_command(App& app, int slot) {
  if (!app.session) return;
  if (app.buy_menu) {
    app.buy_menu = false;
    if (slot >= 1 && slot <= 4) {
      command_execute(app.commands, std::string("buy ") + item_info(SHOP_ROWS[slot - 1]).name);
    }
    return;
  }
  if (slot < 1 || slot > 4) return;
  const int item = session_select_slot(*app.session, app.cvars, slot - 1);
  command_execute(app.commands, std::string("use ") + item_info(static_cast<ItemType>(item)).name);
}

void use_answer(App& app, int item) {
  // ITEM_NONE means there is nothing to take in hand, so no command runs.
  if (item == ITEM_NONE) return;
  command_execute(app.commands, std::string("use ") + item_info(static_cast<ItemType>(item)).name);
}

void set_thirdperson(App& app, const char* value) {
  // Does nothing when cl_thirdperson is not registered.
  if (app.cvars.cl_thirdperson) cvar_set(app.commands.cvars, app.cvars.cl_thirdperson->name, value, {});
}

bool thirdperson_refused(App& app) {
  // Only an explicit 0 refuses; a server with no mp_thirdperson cvar (null) allows third person.
  if (app.mp_thirdperson && app.mp_thirdperson->value == 0.0f) {
    console_print(app.commands, "QM-UI-02 third person is off on this server (mp_thirdperson 0)");
    return true;
  }
  return false;
}

}  // namespace

void register_app_commands(App& app) {
  CommandSystem& cs = app.commands;
  // Handlers keep this raw pointer, which stays valid because the App owns the command system they
  // are registered in.
  App* a = &app;
  auto reg = [&cs](const char* name, const char* help, CommandHandler handler) {
    command_register(cs, name, std::move(handler), help, false);
  };
  reg("quit", "exit the game", [a](CommandSystem&, const TokenList&) { a->running = false; });
  reg("exit", "exit the game", [a](CommandSystem&, const TokenList&) { a->running = false; });
  reg("togglemenu", "open/close the menu (ESC)", [a](CommandSystem&, const TokenList&) { togglemenu(*a); });
  reg("toggleconsole", "open/close the console (` key)", [a](CommandSystem&, const TokenList&) {
    if (!a->cvars.con_enable || a->cvars.con_enable->value == 0.0f) return;
    if (a->console.open) {
      a->console.open = false;
      a->console.focus_input = false;
    } else {
      console_open(a->console);
    }
  });
  reg("map", "map <name> starts a map on the local server", [a](CommandSystem& c, const TokenList& args) {
    if (updater_blocks_play(a->updater)) {
      console_print(c, "QM-UPD-06 update Quellmar first: the main menu has it");
      return;
    }
    if (args.size() < 2) {
      console_print(c, "usage: map <name>");
      return;
    }
    for (const MapEntry& entry : a->maps) {
      if (entry.name == args[1]) {
        const MapEntry chosen = entry;  // start_map may list the maps again
        start_map(*a, chosen);
        return;
      }
    }
    console_print(c, "map: no map named " + std::string(args[1]));
  });
  reg("disconnect", "leave the current map (and the server, online)", [a](CommandSystem& cs, const TokenList&) {
    // A connect still in progress, whether the handshake or the token request, is stopped and
    // reported first; the map is left in every case.
    if (a->connecting || a->token_pending) {
      if (a->connecting) {
        net_play_close(*a->connecting);
        a->connecting.reset();
      }
      a->token_call.reset();
      a->token_pending = false;
      console_print(cs, "connect: stopped connecting to " + a->connect_address);
    }
    leave_map(*a);
  });
  reg("connect",
      "connect <address>[:port] plays on a dedicated server with your account (NET-35; a test server on this "
      "machine with sv_open 1 needs none)",
      [a](CommandSystem& cs, const TokenList& t) {
        if (t.size() < 2) {
          console_print(cs, "usage: connect <address>[:port] (port 27100 when left out)");
        } else if (updater_blocks_play(a->updater)) {
          console_print(cs, "QM-UPD-06 update Quellmar first: the main menu has it");
        } else {
          // A console connect clears the lobby flag, so the lobby's status line does not show this
          // flow.
          a->connect_in_lobby = false;
          connect_to(*a, t[1]);
        }
      });
  register_demo_commands(app);
  reg("chooseteam",
      "open/close the character menu (M): your body for each side (the same key closes it again)",
      [a](CommandSystem&, const TokenList&) {
        // Toggles only in a game with neither the pause menu nor the settings open.
        if (a->screen == SCREEN_GAME && !a->pause_menu && !a->settings_open) a->character_menu = !a->character_menu;
      });
  reg("messagemode", "type a chat line (Enter): Enter sends it, ESC drops it",
      [a](CommandSystem&, const TokenList&) { open_chat(*a, false); });
  reg("messagemode2", "type a chat line for your side alone (U): Enter sends it, ESC drops it",
      [a](CommandSystem&, const TokenList&) { open_chat(*a, true); });
  reg("+strafe", "while held (ALT), the mouse moves you instead of the view (sideways strafes, up/down forward/back)",
      [a](CommandSystem&, const TokenList&) { a->strafe_held = true; });
  reg("-strafe", "the mouse turns again", [a](CommandSystem&, const TokenList&) { a->strafe_held = false; });
  reg("+showscores", "the scoreboard while held (TAB)", [a](CommandSystem&, const TokenList&) { a->scores_held = true; });
  reg("-showscores", "hide the scoreboard", [a](CommandSystem&, const TokenList&) { a->scores_held = false; });
  reg("buymenu", "open/close the buy menu (B); then a number key buys", [a](CommandSystem&, const TokenList&) {
    if (a->screen != SCREEN_GAME || !a->session || a->pause_menu || a->settings_open) return;
    a->buy_menu = !a->buy_menu;
    // The sound plays only on opening, at snd_ui_volume, or 0.8 when that cvar is not registered.
    if (a->buy_menu) ui_sound_play(a->sounds, 153, a->cvars.snd_ui_volume ? a->cvars.snd_ui_volume->value : 0.8f);
  });
  // Registers slot1 to slot4, each lambda capturing its own slot number by value.
  for (int slot : {1, 2, 3, 4}) {
    reg(("slot" + std::to_string(slot)).c_str(),
        "inventory slot: take its item in hand, or buy it while the buy menu is up",
        [a, slot](CommandSystem&, const TokenList&) { slot_command(*a, slot); });
  }
  // 10 is outside 1 to 4: it closes the buy menu if it is up and otherwise does nothing.
  reg("slot10", "close the buy menu (0)", [a](CommandSystem&, const TokenList&) { slot_command(*a, 10); });
  reg("lastinv", "back to the inventory slot selected before (Q)", [a](CommandSystem&, const TokenList&) {
    if (a->session) use_answer(*a, session_last_slot(*a->session, a->cvars));
  });
  // Registers invnext with step 1 and invprev with step -1; the session picks the item and
  // use_answer takes it in hand.
  for (int step : {1, -1}) {
    reg(step > 0 ? "invnext" : "invprev",
        step > 0 ? "the next item on your slots (INV-07)" : "the previous item on your slots (INV-07)",
        [a, step](CommandSystem&, const TokenList&) {
          if (a->session) use_answer(*a, session_step_slot(*a->session, a->cvars, step));
        });
  }
  reg("maps", "list installed maps", [a](CommandSystem& c, const TokenList&) {
    for (const MapEntry& entry : a->maps) console_print(c, entry.name);
  });
  reg("mark", "mark <a line from F6> | mark <x y z> [name] | mark clear | mark list: show places on the screen",
      [a](CommandSystem& c, const TokenList& args) {
        if (!a->session) {
          console_print(c, "mark: no map running");
          return;
        }
        console_print(c, session_mark(*a->session, join_args(args, 1)));
      });
  reg("marks", "list the marked places", [a](CommandSystem& c, const TokenList&) {
    if (!a->session) {
      console_print(c, "marks: no map running");
      return;
    }
    console_print(c, session_mark(*a->session, "list"));
  });
  reg("getpos", "where you are and what the crosshair is on; copies the line to the clipboard (F6)",
      [a](CommandSystem& c, const TokenList&) {
        if (!a->session) {
          console_print(c, "getpos: no map running");
          return;
        }
        char line[512];
        // The session writes at most sizeof line bytes, so a long description is bounded by the
        // 512-byte buffer.
        session_describe_location(*a->session, line, sizeof line);
        console_print(c, line);
        // SDL_SetClipboardText returns false on failure; the line is printed to the console either
        // way, and only the toast depends on the copy.
        if (SDL_SetClipboardText(line)) {
          console_print(c, "(copied to the clipboard: paste it into the chat)");
          session_toast(*a->session, std::string("copied: ") + line, game_clock_now_ns(a->clock));
        } else {
          SDL_Log("QM-UI-01 getpos couldn't copy to the clipboard: %s", SDL_GetError());
          console_print(c, "(couldn't copy to the clipboard: QM-UI-01)");
        }
      });
  reg("vid_restart", "restart the renderer with the current r_backend (the map keeps running)",
      [a](CommandSystem&, const TokenList&) { a->renderer_restart = true; });
  reg("thirdperson", "camera behind and above you (the server's mp_thirdperson must allow it)",
      [a](CommandSystem&, const TokenList&) {
        if (!thirdperson_refused(*a)) set_thirdperson(*a, "1");
      });
  reg("firstperson", "camera back at your eyes", [a](CommandSystem&, const TokenList&) { set_thirdperson(*a, "0"); });
  reg("thirdperson_toggle", "switch between first and third person (C); spectating: the next spectator camera",
      [a](CommandSystem&, const TokenList&) {
        // While spectating, C cycles the spectator camera instead: session_spec_next gives the
        // mode after the current cl_spec_mode, which is stored, saved to config.cfg at once and
        // shown as a toast in the player's language.
        if (a->session && session_spectating(*a->session) && a->cvars.cl_spec_mode) {
          const int mode = session_spec_next(*a->session, static_cast<int>(a->cvars.cl_spec_mode->value));
          cvar_set(a->commands.cvars, a->cvars.cl_spec_mode->name, std::to_string(mode), {});
          write_user_config(*a);
          const Localizer loc = app_localizer(*a);
          session_toast(*a->session, std::string(loc("Camera: ")) + loc(spec_mode_name(mode)),
                        game_clock_now_ns(a->clock));
        } else if (!a->cvars.cl_thirdperson || a->cvars.cl_thirdperson->value == 0.0f) {
          if (!thirdperson_refused(*a)) set_thirdperson(*a, "1");
        } else {
          set_thirdperson(*a, "0");
        }
      });
}

}  // namespace qm
