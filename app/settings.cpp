// The settings screen's model as the shell builds it from the live state:
// the cvars' texts the pages show, the sound, crosshair and demo members,
// and the Graphics API list with what runs and what could.
#include <SDL3/SDL_log.h>

#include <cmath>
#include <initializer_list>
#include <span>
#include <cstdio>
#include <string>

#include "app/app.h"
#include "core/nickname.h"
#include "core/number.h"
#include "ui/settings_screen.h"
#include "audio/sound_category.h"
#include "core/platform.h"
#include "net/demo_library.h"
#include "session/hud_blocks.h"
#include "session/slot_layout.h"

namespace qm {

namespace {

// English when the cl_language cvar isn't registered.
Localizer settings_loc(const App& app) {
  return app.cvars.cl_language ? Localizer(app.cvars.cl_language->text) : Localizer("en");
}

const Cvar* find(const App& app, const char* name) { return cvar_find(app.commands.cvars, name); }

// fallback is returned when no cvar has the name, so each model member gets a value even when a
// cvar is missing.
float settings_number(const App& app, const char* name, float fallback) {
  const Cvar* c = find(app, name);
  return c ? c->value : fallback;
}

// Every write in this file goes through default CvarSetOptions.
void set(App& app, const std::string& name, const std::string& value) {
  cvar_set(app.commands.cvars, name, value, CvarSetOptions{});
}

// To the registered default; a name that isn't a cvar is skipped.
bool reset(App& app, const char* name) {
  const Cvar* c = find(app, name);
  if (!c) return false;
  set(app, name, c->default_text);
  return true;
}

void reset_all(App& app, std::initializer_list<const char*> names) {
  for (const char* name : names) reset(app, name);
}

// Sets the pairs in list order, so a later pair for the same name wins.
void set_list(App& app, std::span<const CvarPair> list) {
  for (const CvarPair& p : list) set(app, p.name, p.value);
}

}  // namespace

// Builds options and codes as parallel lists: options[i] is the row shown for the backend in
// codes[i]. Auto comes first, marked available with no detail. The rest are the platform's
// backends: the running one shows its GPU, and each other one is probed.
void settings_backend_list(SettingsMenu& menu, std::vector<uint8_t>& codes, const Renderer& running,
                           const std::string& r_backend, Localizer loc) {
  menu.options.clear();
  codes.clear();
  menu.options.push_back(GraphicsOption{loc(render_backend_display_name(RenderBackend::AUTO)), "", true, false});
  codes.push_back(static_cast<uint8_t>(RenderBackend::AUTO));
  RenderBackend listed[RENDER_BACKENDS_MAX];
  const uint32_t count = render_backends_for_platform(render_platform_current(), listed);
  for (uint32_t i = 0; i < count; ++i) {
    GraphicsOption option;
    option.name = render_backend_display_name(listed[i]);
    option.running = listed[i] == running.backend;
    if (option.running) {
      option.detail = running.gpu_name;
      option.available = true;
    } else {
      std::string gpu;
      // Each backend that isn't running is probed while the list is built. The GPU name the probe
      // reports is shown when the probe succeeds.
      option.available = renderer_probe(listed[i], &gpu);
      option.detail = option.available ? gpu : loc("not supported by this PC's GPU driver");
    }
    menu.options.push_back(std::move(option));
    codes.push_back(static_cast<uint8_t>(listed[i]));
  }
  RenderBackend wanted = RenderBackend::AUTO;
  // An unreadable r_backend counts as Auto.
  if (!render_backend_parse(r_backend, &wanted)) wanted = RenderBackend::AUTO;
  menu.configured_backend = 0;
  // The configured row is the index whose code matches r_backend, or 0 (Auto) with no match. For
  // example, codes {Auto, A, B} with r_backend naming B give row 2.
  for (size_t i = 0; i < codes.size(); ++i) {
    if (codes[i] == static_cast<uint8_t>(wanted)) menu.configured_backend = static_cast<int32_t>(i);
  }
  menu.selected_backend = menu.configured_backend;
  menu.running_line = std::string(loc("Running: ")) + render_backend_display_name(running.backend) + loc(" on ") +
                      running.gpu_name;
  // When r_backend names a backend other than the one running, the line adds that it isn't
  // supported here.
  if (wanted != RenderBackend::AUTO && wanted != running.backend) {
    menu.running_line += std::string("  (") + render_backend_display_name(wanted) + loc(" isn't supported here)");
  }
}

// Copies the text of each cvar the pages show into values. Names with no cvar are skipped, and any
// entry already held for them stays.
void fill_settings_values(App& app) {
  SettingsMenu& menu = app.settings;
  for (const char* name : settings_value_cvars()) {
    if (const Cvar* c = find(app, name)) menu.values[name] = c->text;
  }
  // The Window row shows the window as it is: --windowed opens one whatever
  // r_mode says.
  if (menu.values.count("r_mode")) menu.values["r_mode"] = app.windowed ? "windowed" : "fullscreen";
  // colorblind is truncated to a whole number.
  menu.colorblind = static_cast<int32_t>(settings_number(app, "cl_colorblind", 0.0f));
  // Render scale becomes a rounded percent: 0.75 gives 75.5 and so 75, and 0.666 gives 67.1 and so
  // 67.
  menu.resolution_percent = static_cast<int32_t>(settings_number(app, "r_renderscale", 0.0f) * 100.0f + 0.5f);
}

void settings_follow_language(App& app) {
  // The model holds texts translated when it was built (the Graphics API
  // list, the running line): only a rebuild brings them into the new language.
  open_settings(app);
  // The account screen's message is cleared along with the rebuild.
  app.account.message.clear();
}

void settings_after_console(App& app, Localizer shown) {
  // A console line that changed cl_language needs the full rebuild. Otherwise, refreshing the
  // value texts is enough.
  if (settings_loc(app).language != shown.language) {
    settings_follow_language(app);
  } else {
    fill_settings_values(app);
  }
}

// Rebuilds the whole model from the cvars, keeping only the page on show, so any other state held
// on the screen resets. It reruns the backend probes and ends by marking the screen open.
void open_settings(App& app) {
  const Localizer loc = settings_loc(app);
  const uint32_t page = app.settings.page;
  app.settings = SettingsMenu{};
  SettingsMenu& menu = app.settings;
  menu.page = page;
  const auto layout = [&app](const char* cvar, Team side) {
    const Cvar* c = find(app, cvar);
    // A missing layout cvar parses as an empty text for that team.
    return slot_layout_parse(c ? c->text : std::string_view(), side, nullptr);
  };
  menu.slots_trolls = layout("cl_inventory_trolls", TEAM_TROLLS);
  menu.slots_hunters = layout("cl_inventory_hunters", TEAM_HUNTERS);
  menu.binds = &app.binds;
  menu.master_volume = settings_number(app, "volume", 0.7f);
  for (size_t i = 0; i < menu.volumes.size(); ++i) {
    // Each sound category's volume cvar fills its slot by category index, and a missing one shows
    // 0.
    menu.volumes[i] = settings_number(app, sound_category_info(static_cast<SoundCategory>(i))->cvar_name, 0.0f);
  }
  const char* announcers[] = {"snd_announce_my_jumps", "snd_announce_other_jumps", "snd_announce_kills",
                              "snd_announce_survive"};
  // Announcer toggles are on unless their cvar reads 0, and a missing one counts as on.
  for (size_t i = 0; i < menu.announce.size(); ++i) menu.announce[i] = settings_number(app, announcers[i], 1.0f) != 0.0f;
  menu.crosshair_shown = settings_number(app, "crosshair", 1.0f) != 0.0f;
  menu.crosshair_third_person = settings_number(app, "crosshair_thirdperson", 1.0f) != 0.0f;
  menu.crosshair_size = static_cast<int32_t>(settings_number(app, "crosshair_size", 5.0f));
  menu.crosshair_gap = static_cast<int32_t>(settings_number(app, "crosshair_gap", 2.0f));
  menu.crosshair_thickness = static_cast<int32_t>(settings_number(app, "crosshair_thickness", 2.0f));
  menu.gamma = settings_number(app, "r_gamma", 1.0f);
  menu.brightness = settings_number(app, "r_brightness", 1.0f);
  menu.contrast = settings_number(app, "r_contrast", 1.0f);
  menu.saturation = settings_number(app, "r_saturation", 1.0f);
  const CrosshairStyle style = crosshair_style(app.cvars);
  // Colour bytes are scaled to 0..1: 255 gives 1.0 and 128 gives about 0.5.
  menu.crosshair_rgb = {style.r / 255.0f, style.g / 255.0f, style.b / 255.0f};
  menu.bind_count = KEY_CODE_COUNT;
  menu.demo_autorecord = settings_number(app, "cl_demo_autorecord", 1.0f) != 0.0f;
  menu.demo_keep = static_cast<int32_t>(settings_number(app, "cl_demo_keep", 10.0f));
  menu.demos_path = demo_folder(user_dir());
  // The name is copied into the fixed buffer, cut short if it is longer than the buffer.
  if (const Cvar* name = find(app, "name")) std::snprintf(menu.nickname, sizeof menu.nickname, "%s", name->text.c_str());
  const Cvar* backend = find(app, "r_backend");
  // A missing r_backend passes an empty text, which counts as Auto.
  settings_backend_list(menu, app.settings_backends, app.renderer, backend ? backend->text : "", loc);
  fill_settings_values(app);
  app.settings_open = true;
}

}  // namespace qm

namespace qm {

// Carries out one settings action. Actions that change stored settings set save, so the user
// config is written once at the end. msaa_before is read before the action, so a reset or preset
// that moves r_msaa (say from 4 to 0) asks for a renderer restart.
void settings_do(App& app, const MenuResult& r) {
  const float msaa_before = settings_number(app, "r_msaa", 0.0f);
  bool save = false;
  switch (r.action) {
    case SETTINGS_OPEN_DEMOS:
      open_demo_folder(app);
      break;
    case SETTINGS_BACK:
      app.settings_open = false;
      break;
    case SETTINGS_APPLY_BACKEND: {
      const int32_t i = app.settings.selected_backend;
      // A selected index outside the backend list is ignored.
      if (i < 0 || static_cast<size_t>(i) >= app.settings_backends.size()) break;
      command_execute(app.commands, std::string("r_backend ") +
                                        render_backend_cvar_value(static_cast<RenderBackend>(app.settings_backends[i])));
      // A renderer restart is flagged along with the new r_backend value.
      app.renderer_restart = true;
      break;
    }
    case SETTINGS_RESOLUTION:
      command_execute(app.commands, "r_renderscale " + format_number(r.value));
      break;
    case SETTINGS_NICKNAME: {
      const Localizer loc = settings_loc(app);
      std::string clean;
      // A non-null return is the reason the name was refused. With null, clean holds the accepted
      // name.
      if (const char* why = nickname_clean(r.text, &clean)) {
        app.settings.name_message = std::string(loc("Not saved: the name ")) + loc(why);
        app.settings.name_error = true;
      } else {
        set(app, "name", clean);
        app.settings.name_message = std::string(loc("Saved: you are ")) + clean;
        app.settings.name_error = false;
      }
      const Cvar* name = find(app, "name");
      // The field then shows the stored name, so a refused entry gives way to the name in force.
      // Only with no name cvar does it show the cleaned text.
      std::snprintf(app.settings.nickname, sizeof app.settings.nickname, "%s", name ? name->text.c_str() : clean.c_str());
      break;
    }
    case SETTINGS_SLOTS:
      set(app, r.value != 0.0f ? "cl_inventory_hunters" : "cl_inventory_trolls", r.text);
      break;
    case SETTINGS_BIND:
      bind_assign(app.binds, r.text, r.key2, r.key);
      save = true;
      break;
    case SETTINGS_UNBIND:
      bind_clear(app.binds, r.key);
      save = true;
      break;
    case SETTINGS_RESET_KEYS: {
      std::string text;
      // Nothing is unbound unless client/default.cfg could be read, so a failed read keeps the
      // current keys.
      if (!app.commands.exec_loader || !app.commands.exec_loader("client/default.cfg", &text)) {
        SDL_Log("QM-UI-05 Settings > Keyboard: couldn't read client/default.cfg, the keys stay as they are");
      } else {
        command_execute(app.commands, "unbindall");
        // After unbindall, only the default file's bind lines are run.
        command_execute(app.commands, cfg_bind_lines(text));
      }
      save = true;
      break;
    }
    case SETTINGS_SOUND:
      set(app, r.text, format_number(r.value));
      apply_sound_levels(app);
      if (r.sound >= 0) {
        const Cvar* volume = find(app, "volume");
        // The preview plays at 60% of the master volume. Without a numeric volume it uses 0.42,
        // which is 60% of the 0.7 that open_settings assumes for a missing volume.
        ui_sound_play(app.sounds, r.sound, volume && volume->has_number ? volume->value * 0.6f : 0.42f);
      }
      // The screen's result decides whether a sound change is saved.
      save = r.save;
      break;
    case SETTINGS_RESET_SOUNDS:
      reset(app, "volume");
      for (int i = 0; i < SOUND_CATEGORY_COUNT; ++i) {
        reset(app, sound_category_info(static_cast<SoundCategory>(i))->cvar_name);
      }
      // Announcers are switched on rather than reset to their registered defaults.
      for (const char* name : {"snd_announce_my_jumps", "snd_announce_other_jumps", "snd_announce_kills",
                               "snd_announce_survive"}) {
        set(app, name, "1");
      }
      // Rebuilt through open_settings because volumes and announcer toggles live outside values,
      // which fill_settings_values doesn't refresh.
      open_settings(app);
      apply_sound_levels(app);
      save = true;
      break;
    case SETTINGS_SET:
      set(app, r.text, r.text2);
      // Read back at once, since colorblind is a member of its own rather than an entry in values.
      app.settings.colorblind = static_cast<int32_t>(settings_number(app, "cl_colorblind", 0.0f));
      if (r.text == "cl_language") settings_follow_language(app);
      save = r.save;
      if (r.restart) app.renderer_restart = true;
      break;
    case SETTINGS_RESET_PICTURE:
      reset_all(app, {"r_gamma", "r_brightness", "r_contrast", "r_saturation"});
      save = true;
      break;
    case SETTINGS_RESET_GROUP:
      for (const char* name : r.names) {
        if (!reset(app, name)) {
          SDL_Log("QM-UI-06 Settings > Graphics: \"Reset to defaults\" names %s, which isn't a cvar; it was skipped",
                  name);
        }
      }
      // Names that aren't cvars are logged and skipped, and the rest still reset.
      fill_settings_values(app);
      save = true;
      if (settings_number(app, "r_msaa", 0.0f) != msaa_before) app.renderer_restart = true;
      break;
    case SETTINGS_PRESET: {
      const int n = static_cast<int>(r.value);
      // value is the level or preset number. A text of "wildlife" chooses the wildlife list; any
      // other text chooses a graphics preset.
      set_list(app, r.text == "wildlife" ? wildlife_level(n) : graphics_preset(n));
      fill_settings_values(app);
      save = true;
      if (settings_number(app, "r_msaa", 0.0f) != msaa_before) app.renderer_restart = true;
      break;
    }
    case SETTINGS_RESET_CROSSHAIR:
      reset_all(app, {"crosshair", "crosshair_size", "crosshair_gap", "crosshair_thickness", "crosshair_color",
                      "crosshair_thirdperson"});
      // Crosshair and slot resets rebuild through open_settings, since those members are only
      // filled there.
      open_settings(app);
      save = true;
      break;
    case SETTINGS_RESET_SLOTS:
      reset_all(app, {"cl_inventory_trolls", "cl_inventory_hunters"});
      open_settings(app);
      save = true;
      break;
    case SETTINGS_RESET_MOUSE:
      reset_all(app, {"sensitivity", "m_invert", "m_rawinput"});
      fill_settings_values(app);
      save = true;
      break;
    case SETTINGS_RESET_HUD_SIZES:
      reset_all(app, {"hud_scale", "hud_scoreboard_scale", "hud_inventory_scale", "hud_health_scale", "hud_fps_scale",
                      "hud_jumpstats_scale", "hud_chat_scale"});
      fill_settings_values(app);
      save = true;
      break;
    case SETTINGS_RESET_HAND:
      reset_all(app, {"cl_viewmodel", "cl_righthand", "cl_viewmodel_zoom", "cl_viewmodel_size", "cl_bob"});
      fill_settings_values(app);
      save = true;
      break;
    default:
      break;
  }
  // Written once, after any action that changed stored settings.
  if (save) write_user_config(app);
}

}  // namespace qm
