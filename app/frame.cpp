#include <SDL3/SDL.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "app/app.h"
#include "core/platform.h"
#include "core/quit_watch.h"
#include "imgui.h"
#include "imgui_impl_sdl3.h"

namespace qm {

namespace {

// The clear colour of a frame without a world.
constexpr float MENU_CLEAR[4] = {0.055f, 0.055f, 0.065f, 1.0f};

// Whole wheel notches of the event, the platform's flipped direction undone.
// This SDL reports the wheel as a float only: a notch is a step of 1.
int wheel_steps(const SDL_MouseWheelEvent& wheel) {
  const int steps = static_cast<int>(wheel.y);
  return wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -steps : steps;
}

float cvar_value(const Cvar* cvar, float fallback) { return cvar ? cvar->value : fallback; }
bool cvar_on(const Cvar* cvar) { return cvar && cvar->value != 0.0f; }
int32_t cvar_int_or(const Cvar* cvar, int32_t fallback) {
  return cvar ? static_cast<int32_t>(cvar->value) : fallback;
}

void clock_steps(App& app) {
  if (game_clock_sample(app.clock, cvar_on(app.cvars.cl_clock_correction))) app_report_clock_correction(app);
  if (!app.clock_check_logged && app.clock.correction.samples > 0) {
    app.clock_check_logged = true;
    SDL_Log("Clock check: this PC's timer runs %.2fx real time (measured against the sound card)",
            1.0 / app.clock.correction.ratio);
  }
}

// Returns false when the renderer could not come back and the loop must end.
bool restart_renderer(App& app) {
  const Localizer loc = app_localizer(app);
  app.renderer_restart = false;
  if (app.session) session_release_render(*app.session);
  renderer_shutdown(app.renderer);
  window_teardown(app);
  if (!start_renderer(app)) {
    const std::string text =
        std::string(loc("Quellmar couldn't restart the renderer. The reason (a QM-REN code) is in\n")) + user_dir() +
        "quellmar.log";
    quit_watch_box_begin(0);
    SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, "Quellmar", text.c_str(), nullptr);
    quit_watch_box_end();
    app.running = false;
    return false;
  }
  if (app.session) {
    std::string err;
    if (!session_restore_render(*app.session, app.renderer, prop_load_options(app), &err)) {
      console_print(app.commands, "QM-MAP-02 couldn't rebuild the map on the new renderer: " + err);
      leave_map(app);
      console_open(app.console);
    }
  }
  console_print(app.commands, std::string("vid_restart: ") + render_backend_display_name(app.renderer.backend) +
                                  " on " + app.renderer.gpu_name);
  if (app.settings_open) open_settings(app);
  return true;
}

// The settings screen waits for a key: takes this event when it is one.
bool settings_capture(App& app, const SDL_Event& e) {
  if (!app.settings_open || app.settings.capture_row < 0 || app.settings.captured_key != -1) return false;
  switch (e.type) {
    case SDL_EVENT_KEY_DOWN:
      if (e.key.repeat) return true;
      if (e.key.scancode == SDL_SCANCODE_ESCAPE) {
        app.settings.captured_key = -2;
      } else if (const int key = key_from_scancode(e.key.scancode); key >= 0) {
        app.settings.captured_key = key;
      }
      return true;
    case SDL_EVENT_MOUSE_BUTTON_DOWN:
      if (const int key = key_from_mouse_button(e.button.button); key >= 0) app.settings.captured_key = key;
      return true;
    case SDL_EVENT_MOUSE_WHEEL: {
      const int steps = wheel_steps(e.wheel);
      if (steps == 0) return false;
      app.settings.captured_key = steps > 0 ? KEY_MWHEELUP : KEY_MWHEELDOWN;
      return true;
    }
    default:
      return false;
  }
}

MouseLookSettings mouse_settings(const App& app) {
  const ClientCvars& c = app.cvars;
  MouseLookSettings s;
  s.sensitivity = cvar_value(c.sensitivity, 3.0f);
  s.yaw_scale = cvar_value(c.m_yaw, 0.022f);
  s.pitch_scale = cvar_value(c.m_pitch, 0.022f);
  s.side_scale = cvar_value(c.m_side, 0.8f);
  s.forward_scale = cvar_value(c.m_forward, 1.0f);
  s.invert = cvar_on(c.m_invert);
  s.pitch_up = cvar_value(c.cl_pitchup, 89.0f);
  s.pitch_down = cvar_value(c.cl_pitchdown, 89.0f);
  return s;
}

void capture_and_grab(App& app) {
  const bool want = app_game_input(app);
  if (want != app.mouse_captured) {
    SDL_SetHint("SDL_MOUSE_RELATIVE_SYSTEM_SCALE", cvar_on(app.cvars.m_rawinput) ? "0" : "1");
    if (app.window) SDL_SetWindowRelativeMouseMode(app.window, want);
    app.mouse_captured = want;
    if (!want) buttons_release_all(app.buttons);
  }
  const bool command_held = (SDL_GetModState() & (SDL_KMOD_LGUI | SDL_KMOD_RGUI)) != 0;
  const bool grab = want && cvar_on(app.cvars.cl_block_system_keys) && !command_held;
  if (grab != app.keyboard_grabbed) {
    if (app.window) SDL_SetWindowKeyboardGrab(app.window, grab);
    app.keyboard_grabbed = grab;
  }
}

void focus_gain(App& app) {
  float gain = 1.0f;
  const SDL_WindowFlags lost = SDL_WINDOW_MINIMIZED | SDL_WINDOW_HIDDEN | SDL_WINDOW_OCCLUDED;
  const bool focused = app.window && (SDL_GetWindowFlags(app.window) & SDL_WINDOW_INPUT_FOCUS) != 0 &&
                       (SDL_GetWindowFlags(app.window) & lost) == 0;
  if (!focused && cvar_on(app.cvars.snd_mute_losefocus)) gain = 0.0f;
  for (SDL_AudioStream* stream : {app.sounds.mixer.stream, app.music.stream}) {
    if (!stream) continue;
    const SDL_AudioDeviceID device = SDL_GetAudioStreamDevice(stream);
    if (device != 0 && SDL_GetAudioDeviceGain(device) != gain) SDL_SetAudioDeviceGain(device, gain);
  }
}

// Every set of r_mode asks for its mode, the text it already held included:
// after a --windowed start r_mode still says fullscreen, and setting it to
// fullscreen (console, Settings or a config) must then go fullscreen.
void window_mode(App& app) {
  const Cvar* r_mode = app.cvars.r_mode;
  if (!app.window || !r_mode || r_mode->sets == app.window_mode_sets) return;
  app.window_mode_sets = r_mode->sets;
  const bool windowed = r_mode->text == "windowed";
  if (windowed == app.windowed) return;
  app.windowed = windowed;
  app.window_mode = windowed ? "windowed" : "fullscreen";
  if (SDL_SetWindowFullscreen(app.window, !windowed)) {
    SDL_SetWindowResizable(app.window, windowed);
    if (windowed) {
      const SDL_Rect place = app_windowed_place(app);
      SDL_SetWindowSize(app.window, place.w, place.h);
      SDL_SetWindowPosition(app.window, place.x, place.y);
    }
    SDL_Log("Window: %s", windowed ? "windowed" : "fullscreen");
  } else {
    SDL_Log("QM-BOOT-08 window mode %s failed: %s", r_mode->text.c_str(), SDL_GetError());
  }
}

// A key that types into a text field: one with a character of its own
// (letters, digits, blank, punctuation) pressed without Ctrl, Alt or
// Command, whose text arrives as its own event.
bool key_types_text(const SDL_KeyboardEvent& key) {
  const bool printable = key.key >= 0x20 && key.key != SDLK_DELETE && (key.key & SDLK_SCANCODE_MASK) == 0;
  return printable && (key.mod & (SDL_KMOD_CTRL | SDL_KMOD_ALT | SDL_KMOD_GUI)) == 0;
}

// Whether this frame's events end after this one. Dear ImGui takes all the
// events it is given in one frame, and a press and a release of one key or
// button within the same frame would be no press at all; so the frame stops
// after a press or release that reached it. Typing does not stop it: a text
// field takes the text events, so a whole line typed at a low frame rate
// arrives at once and in order, and the Enter that ends the line is the
// last event of its frame: what was typed after it waits for the next frame.
bool event_ends_frame_input(const SDL_Event& e, bool imgui_heard) {
  if (!imgui_heard) return false;
  if (e.type == SDL_EVENT_MOUSE_BUTTON_DOWN || e.type == SDL_EVENT_MOUSE_BUTTON_UP) return true;
  return (e.type == SDL_EVENT_KEY_DOWN || e.type == SDL_EVENT_KEY_UP) && !key_types_text(e.key);
}

// A press made before the game had the input (typed into the console while
// the map it started was loading, held down when the console closed) is
// not the player's wish to the game: it never reaches the binds.
bool press_predates_game_input(const App& app, const SDL_Event& e) {
  const bool press = e.type == SDL_EVENT_KEY_DOWN || e.type == SDL_EVENT_MOUSE_BUTTON_DOWN ||
                     e.type == SDL_EVENT_MOUSE_WHEEL;
  return press && e.common.timestamp < app.game_input_since_ns;
}

}  // namespace

void app_note_game_input(App& app, uint64_t now_ns) {
  const bool input = app_game_input(app);
  if (input && !app.game_input_seen) app.game_input_since_ns = now_ns;
  app.game_input_seen = input;
}

void app_report_clock_correction(App& app) {
  const ClockCorrection& c = app.clock.correction;
  char text[200];
  if (c.active) {
    std::snprintf(text, sizeof text,
                  "QM-BOOT-06 this PC's timer runs %.2fx real time (measured against the sound card): the game "
                  "clock is corrected%s",
                  1.0 / c.factor, app.clock.enabled ? "" : " (off: cl_clock_correction 0)");
  } else {
    std::snprintf(text, sizeof text, "QM-BOOT-06 this PC's timer runs at real speed again: no correction");
  }
  // The factor follows every drift of a loaded machine, twice a second; a
  // line that would say what the last one said is left out.
  if (app.clock_line == text) return;
  app.clock_line = text;
  SDL_Log("%s", text);
  console_print(app.commands, text);
}

ViewOptions app_view_options(App& app) {
  const ClientCvars& c = app.cvars;
  ViewOptions o;
  auto f = [](const Cvar* cvar, float& field) { if (cvar) field = cvar->value; };
  auto i = [](const Cvar* cvar, int32_t& field) { if (cvar) field = static_cast<int32_t>(cvar->value); };
  auto b = [](const Cvar* cvar, bool& field) { if (cvar) field = cvar->value != 0.0f; };
  f(c.r_fov, o.r_fov);
  f(c.cl_fp_eye_lift, o.cl_fp_eye_lift);
  i(c.cl_local_render_mode, o.cl_local_render_mode);
  f(c.r_renderscale, o.r_renderscale);
  f(c.r_gamma, o.r_gamma);
  f(c.r_brightness, o.r_brightness);
  f(c.r_contrast, o.r_contrast);
  f(c.r_saturation, o.r_saturation);
  f(c.r_night_brightness, o.r_night_brightness);
  f(c.r_night_blue, o.r_night_blue);
  f(c.r_night_sky, o.r_night_sky);
  i(c.r_lamps, o.r_lamps);
  f(c.r_lamp_brightness, o.r_lamp_brightness);
  f(c.r_lamp_reach, o.r_lamp_reach);
  f(c.r_lamp_fade, o.r_lamp_fade);
  f(c.r_lightning, o.r_lightning);
  f(c.r_firework_light, o.r_firework_light);
  f(c.r_firework_light_reach, o.r_firework_light_reach);
  f(c.r_sharpen, o.r_sharpen);
  b(c.r_props, o.r_props);
  f(c.r_prop_distance, o.r_prop_distance);
  b(c.r_smoke_halfres, o.r_smoke_halfres);
  f(c.r_smoke_density, o.r_smoke_density);
  f(c.cam_idealdist, o.cam_idealdist);
  f(c.cam_height, o.cam_height);
  f(c.cam_ease, o.cam_ease);
  i(c.cl_fish, o.cl_fish);
  i(c.cl_birds, o.cl_birds);
  i(c.cl_rabbits, o.cl_rabbits);
  i(c.cl_turtles, o.cl_turtles);
  i(c.cl_squirrels, o.cl_squirrels);
  i(c.cl_iguanas, o.cl_iguanas);
  i(c.cl_butterflies, o.cl_butterflies);
  i(c.cl_rats, o.cl_rats);
  i(c.cl_spiders, o.cl_spiders);
  i(c.cl_bats, o.cl_bats);
  i(c.cl_drips, o.cl_drips);
  i(c.cl_perched_birds, o.cl_perched_birds);
  i(c.cl_hole_squirrels, o.cl_hole_squirrels);
  i(c.cl_fireflies, o.cl_fireflies);
  i(c.r_firefly_lights, o.r_firefly_lights);
  f(c.cl_anim_blend, o.cl_anim_blend);
  f(c.cl_anim_turn, o.cl_anim_turn);
  f(c.cl_anim_max_rate, o.cl_anim_max_rate);
  f(c.cl_anim_twist, o.cl_anim_twist);
  f(c.cl_anim_ladder_twist, o.cl_anim_ladder_twist);
  f(c.cl_anim_aim, o.cl_anim_aim);
  f(c.cl_anim_head_pitch, o.cl_anim_head_pitch);
  f(c.cl_anim_duck_hold, o.cl_anim_duck_hold);
  f(c.cl_anim_crouch_drop, o.cl_anim_crouch_drop);
  f(c.cl_anim_duck_tap, o.cl_anim_duck_tap);
  f(c.cl_anim_ladder_tuck, o.cl_anim_ladder_tuck);
  f(c.cl_anim_dip_lift, o.cl_anim_dip_lift);
  f(c.cl_anim_dip_twist, o.cl_anim_dip_twist);
  f(c.cl_anim_death_fall, o.cl_anim_death_fall);
  f(c.cl_anim_death_hold, o.cl_anim_death_hold);
  f(c.cl_anim_death_sink, o.cl_anim_death_sink);
  f(c.cl_anim_inspect, o.cl_anim_inspect);
  f(c.cl_anim_limp, o.cl_anim_limp);
  b(c.cl_viewmodel, o.cl_viewmodel);
  f(c.cl_bob, o.cl_bob);
  f(c.cl_viewmodel_zoom, o.cl_viewmodel_zoom);
  f(c.cl_viewmodel_size, o.cl_viewmodel_size);
  b(c.cl_deathcam, o.cl_deathcam);
  f(c.cl_deathcam_dist, o.cl_deathcam_dist);
  f(c.cl_deathcam_pitch, o.cl_deathcam_pitch);
  f(c.cl_deathcam_ease, o.cl_deathcam_ease);
  f(c.cl_spec_delay, o.cl_spec_delay);
  i(c.cl_spec_mode, o.cl_spec_mode);
  o.third_person = cvar_on(c.cl_thirdperson) && (!app.mp_thirdperson || app.mp_thirdperson->value != 0.0f);
  o.left_hand = c.cl_righthand && c.cl_righthand->value == 0.0f;
  o.clock_ns = game_clock_now_ns(app.clock);
  return o;
}

Localizer app_localizer(const App& app) {
  return app.cvars.cl_language ? Localizer(app.cvars.cl_language->text) : Localizer("en");
}

uint64_t frame_cap_period_ns(const App& app) {
  const bool playing = app.screen == SCREEN_GAME && !app.pause_menu;
  const float cap = cvar_value(playing ? app.cvars.fps_max : app.cvars.fps_max_menu, 0.0f);
  if (!(cap > 0.0f)) return 0;
  // A cap below one frame a second would hold the game still for minutes or
  // days (0.00001 is a valid value): one frame a second is the slowest.
  return static_cast<uint64_t>(1e9 / std::max(static_cast<double>(cap), 1.0));
}

namespace {

void frame_cap_wait(const App& app, uint64_t system_ns) {
  // In short steps, so that a quit asked for meanwhile (a signal, the window
  // closed) ends the wait.
  constexpr uint64_t STEP_NS = 50'000'000;
  while (system_ns > 0 && app.running && !quit_watch_requested()) {
    const uint64_t step = std::min(system_ns, STEP_NS);
    SDL_DelayPrecise(step);
    system_ns -= step;
    if (system_ns == 0) break;
    SDL_PumpEvents();
    if (SDL_HasEvent(SDL_EVENT_QUIT)) break;
  }
}

// While the GPU still draws the last frame no new one starts: it would wait
// for that one inside the driver, deaf to the window. Meanwhile only a quit
// is heard, between short naps; the rest of the input stays queued for the
// frame that comes when the GPU is done. False when a quit came.
bool frame_wait_gpu(App& app) {
  constexpr uint64_t NAP_NS = 500'000;
  while (!renderer_frame_ready(app.renderer)) {
    SDL_PumpEvents();
    if (SDL_HasEvent(SDL_EVENT_QUIT) || quit_watch_requested()) {
      app.running = false;
      return false;
    }
    renderer_frame_nap(app.renderer, NAP_NS);
  }
  return true;
}

}  // namespace

bool app_handle_event(App& app, const SDL_Event& e) {
  if (settings_capture(app, e)) return false;
  if (press_predates_game_input(app, e) && app_game_input(app)) return false;
  const bool input = app_game_input(app);
  // The console key must not type itself into the console's input line.
  const bool swallowed = e.type == SDL_EVENT_TEXT_INPUT && e.text.text &&
                         (std::string_view(e.text.text) == "`" || std::string_view(e.text.text) == "~");
  const bool release_or_quit =
      e.type == SDL_EVENT_KEY_UP || e.type == SDL_EVENT_MOUSE_BUTTON_UP || e.type == SDL_EVENT_QUIT;
  // While playing Dear ImGui only hears releases, so it never holds a key
  // that was pressed before the game took the input.
  const bool imgui_hears =
      !swallowed && (!input || release_or_quit) && ImGui::GetCurrentContext() && app.renderer.imgui_platform_started;
  if (imgui_hears) ImGui_ImplSDL3_ProcessEvent(&e);
  switch (e.type) {
    case SDL_EVENT_QUIT:
      app.running = false;
      break;
    case SDL_EVENT_WINDOW_DESTROYED:
      // The game's own teardowns have let go of their window by the time its
      // event is read: this one went from outside.
      if (app.window && e.window.windowID == SDL_GetWindowID(app.window)) {
        display_loss_note_window_destroyed();
        app.running = false;
      }
      break;
    case SDL_EVENT_WINDOW_FOCUS_LOST:
      buttons_release_all(app.buttons);
      app.strafe_held = false;
      break;
    case SDL_EVENT_KEY_DOWN:
    case SDL_EVENT_KEY_UP:
      if (!e.key.repeat) handle_key(app, key_from_scancode(e.key.scancode), e.type == SDL_EVENT_KEY_DOWN);
      break;
    case SDL_EVENT_MOUSE_BUTTON_DOWN:
    case SDL_EVENT_MOUSE_BUTTON_UP: {
      const bool down = e.type == SDL_EVENT_MOUSE_BUTTON_DOWN;
      if (down && !input && ImGui::GetCurrentContext() && ImGui::IsAnyItemHovered()) {
        ui_sound_play(app.sounds, 0, cvar_value(app.cvars.snd_ui_volume, 0.8f));
      }
      if (input || !down) handle_key(app, key_from_mouse_button(e.button.button), down);
      break;
    }
    case SDL_EVENT_MOUSE_MOTION:
      if (input && app.mouse_captured) {
        mouse_look(app.view, app.buttons, mouse_settings(app), app.strafe_held, e.motion.xrel, e.motion.yrel);
      }
      break;
    case SDL_EVENT_MOUSE_WHEEL: {
      const int steps = wheel_steps(e.wheel);
      if (!input || steps == 0) break;
      const int key = steps > 0 ? KEY_MWHEELUP : KEY_MWHEELDOWN;
      for (int n = steps > 0 ? steps : -steps; n > 0; --n) {
        handle_key(app, key, true);
        handle_key(app, key, false);
      }
      break;
    }
    default:
      break;
  }
  return event_ends_frame_input(e, imgui_hears);
}

void app_frame(App& app) {
  if (!frame_wait_gpu(app)) return;
  clock_steps(app);
  const uint64_t frame_start = game_clock_now_ns(app.clock);
  const double frame_seconds = static_cast<double>(frame_start - app.last_frame_ns) * 1e-9;
  app.last_frame_ns = frame_start;
  frame_stats_add(app.frame_stats, frame_seconds, frame_start);
  apply_sound_levels(app);

  const Cvar* volume_cvar = cvar_find(app.commands.cvars, "volume");
  const float volume = volume_cvar && volume_cvar->has_number ? volume_cvar->value : 0.7f;
  menu_music_update(app.music, app.screen != SCREEN_GAME,
                    volume * cvar_value(app.cvars.snd_vol[SOUND_CATEGORY_MUSIC], 1.0f) *
                        cvar_value(app.cvars.snd_music_volume, 1.0f),
                    cvar_value(app.cvars.snd_music_fade, 1.0f), static_cast<float>(frame_seconds));
  const bool paused = app.screen == SCREEN_GAME && app.pause_menu;
  if (app.screen == SCREEN_GAME && paused != app.pause_sound_state) {
    ui_sound_play(app.sounds, paused ? 1 : 2, cvar_value(app.cvars.snd_ui_volume, 0.8f));
  }
  app.pause_sound_state = paused;
  ui_sounds_end_frame(app.sounds, cvar_value(app.cvars.snd_loop_fade, 0.1f));

  if ((app.renderer_restart || renderer_device_lost(app.renderer)) && !restart_renderer(app)) return;

  // An intake that ended early left the platform's end-of-batch mark behind
  // the events it left: passing the mark once reaches what came after them.
  bool pass_mark = app.events_left;
  app.events_left = false;
  SDL_Event event;
  for (;;) {
    if (!SDL_PollEvent(&event)) {
      if (!pass_mark) break;
      pass_mark = false;
      continue;
    }
    const bool last = app_handle_event(app, event);
    // A key that closes a menu or the console gives the game the input from
    // its own moment on.
    app_note_game_input(app, event.common.timestamp);
    if (last) {
      app.events_left = true;
      break;
    }
  }
  if (quit_watch_requested()) app.running = false;
  // The rest of the frame would talk to the display that is gone.
  if (display_loss_reason()) return;

  capture_and_grab(app);
  focus_gain(app);
  window_mode(app);
  app.renderer.msaa_wanted = cvar_int_or(app.cvars.r_msaa, 0);
  renderer_apply_present_settings(app.renderer, cvar_on(app.cvars.r_vsync), cvar_int_or(app.cvars.r_frames_in_flight, 2));

  connect_poll(app, game_clock_now_ns(app.clock));
  demo_queue_poll(app);

  updater_tick(app.updater);
  if (app.updater.stage == UPDATER_HANDED_OVER) {
    SDL_Log("Updates: quellmar_updater took over; the game quits for it");
    app.running = false;
  }

  if (app.screen == SCREEN_GAME && app.session) {
    session_update(*app.session, app.buttons, app.view, app_game_input(app), game_clock_now_ns(app.clock));
    sound_drain(app, static_cast<float>(frame_seconds), game_clock_now_ns(app.clock));
  }

  renderer_imgui_new_frame(app.renderer);
  ImGui::NewFrame();
  draw_ui(app);
  // A console line (map, playdemo) or a menu that gave the game the input
  // did so after every event already waiting was typed.
  app_note_game_input(app, SDL_GetTicksNS());
  ImGui::Render();
  ImDrawData* draw_data = ImGui::GetDrawData();

  uint32_t width = 0;
  uint32_t height = 0;
  if (renderer_begin_frame(app.renderer, &width, &height)) {
    bool world = false;
    if (app.screen == SCREEN_GAME && app.session) {
      session_render_world(*app.session, width, height, app.view, app_view_options(app));
      world = true;
    }
    renderer_draw_ui(app.renderer, draw_data, world ? nullptr : MENU_CLEAR);
    renderer_end_frame(app.renderer);
  }

  const uint64_t period = frame_cap_period_ns(app);
  if (period > 0) {
    const uint64_t elapsed = game_clock_now_ns(app.clock) - frame_start;
    if (period > elapsed) frame_cap_wait(app, game_clock_sleep_ns(app.clock, period - elapsed));
  }
}

}  // namespace qm
