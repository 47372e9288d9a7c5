// test labels: threads
// What the front end does with the settings screen's results: cvars set as a
// player's choice, config.cfg written exactly when asked, renderer restarts
// only when anti-aliasing moves, and the refusals the log names.
#include <SDL3/SDL_audio.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "app/app.h"
#include "core/game_rule_cvars.h"
#include "audio/ui_sounds.h"
#include "core/platform.h"
#include "net/demo_library.h"
#include "session/slot_layout.h"
#include "tests/log_catch.h"
#include "tests/settings_frames.h"
#include "tests/test_support.h"
#include "ui/settings_screen.h"

namespace qm::settings_actions_test {
namespace {

// Builds one App with the command system, the client and game-rule cvars and the app's commands,
// then removes config.cfg so each case starts with no such file in the user folder.
class SettingsActions : public ::testing::Test {
 protected:
  void SetUp() override {
    app_ = std::make_unique<App>();
    // The command system is set up before anything is registered, because each registration below
    // takes app_->commands or its cvar table as its target.
    command_system_init(app_->commands);
    app_->cvars = register_client_cvars(app_->commands);
    register_game_rule_cvars(app_->commands.cvars);
    register_app_commands(*app_);
    // Set before any action runs; with it on, each case expects config.cfg to appear exactly when
    // its result asks to save.
    app_->config_loaded = true;
    std::filesystem::remove(config());
  }
  // config.cfg sits directly in user_dir(); act and SetUp both remove it, and act reports whether
  // it came back.
  static std::filesystem::path config() { return std::filesystem::path(user_dir()) / "config.cfg"; }
  // Carries out one result; whether it wrote config.cfg and asked for a
  // renderer restart.
  std::pair<bool, bool> act(const MenuResult& r) {
    // The file is removed and the restart flag cleared first, so the pair returned reflects only
    // this one settings_do call: exists() is true only if this action wrote the file.
    std::filesystem::remove(config());
    app_->renderer_restart = false;
    settings_do(*app_, r);
    return {std::filesystem::exists(config()), app_->renderer_restart};
  }
  // Expects `name` to be a registered cvar, since cvar_find's result is dereferenced as it is.
  std::string text(const char* name) { return cvar_find(app_->commands.cvars, name)->text; }

  std::unique_ptr<App> app_;
};

// Builds a MenuResult with only the action, its text and its value set; the other fields keep
// their defaults, such as save and restart.
MenuResult result(int action, const char* text = "", float value = 0.0f) {
  MenuResult r;
  r.action = action;
  r.text = text;
  r.value = value;
  return r;
}

TEST_F(SettingsActions, PresetsSaveAndRestartOnlyWhenAntiAliasingMoves) {
  // r_msaa is put at 0 so the Ultra graphics preset (value 3) moves it to 4 and a restart is
  // asked; the second Ultra finds it at 4 already and only saves.
  command_execute(app_->commands, "r_msaa 0");
  EXPECT_EQ(act(result(SETTINGS_PRESET, "graphics", 3.0f)), std::make_pair(true, true));
  EXPECT_EQ(text("r_msaa"), "4");
  EXPECT_EQ(text("r_anisotropy"), "16");
  EXPECT_EQ(act(result(SETTINGS_PRESET, "graphics", 3.0f)), std::make_pair(true, false)) << "Ultra again";
  // The wildlife preset at level 0 sets cl_fireflies and also writes the level into the page's
  // values map, so the screen shows it without a rebuild.
  EXPECT_EQ(act(result(SETTINGS_PRESET, "wildlife", 0.0f)), std::make_pair(true, false));
  EXPECT_EQ(text("cl_fireflies"), "0");
  EXPECT_EQ(app_->settings.values["cl_fireflies"], "0") << "the page shows the level";

  // A group reset puts each named cvar back to its default; only the group holding r_msaa, which
  // Ultra had left at 4, asks for a restart.
  MenuResult group = result(SETTINGS_RESET_GROUP);
  group.names = {"r_fov", "cl_colorblind"};
  EXPECT_EQ(act(group), std::make_pair(true, false));
  group.names = {"r_msaa", "r_sharpen"};
  EXPECT_EQ(act(group), std::make_pair(true, true)) << "r_msaa went back from 4";
}

// One name in a group that isn't a cvar leaves exactly one QM-UI-06 line naming it, while r_rain
// from the same group still goes back to its default.
TEST_F(SettingsActions, AGroupNamingNoCvarIsLoggedAndTheOthersReset) {
  command_execute(app_->commands, "r_rain 0.2");
  LogCatch logs;
  log_catch_start(logs);
  MenuResult group = result(SETTINGS_RESET_GROUP);
  group.names = {"r_nothing", "r_rain"};
  act(group);
  log_catch_stop(logs);
  ASSERT_EQ(logs.lines.size(), 1u);
  EXPECT_EQ(logs.lines[0],
            "QM-UI-06 Settings > Graphics: \"Reset to defaults\" names r_nothing, which isn't a cvar; it was skipped");
  EXPECT_EQ(text("r_rain"), cvar_find(app_->commands.cvars, "r_rain")->default_text);
}

// A plain SETTINGS_SET without save, as sent on each frame of a drag, sets the cvar and writes
// nothing; with save and restart flags set, the r_msaa change both writes the file and asks for a
// restart.
TEST_F(SettingsActions, OneCvarIsSetAsAPlayersChoiceAndSavedWhenAsked) {
  MenuResult r = result(SETTINGS_SET, "fps_max");
  r.text2 = "144";
  EXPECT_EQ(act(r), std::make_pair(false, false)) << "a drag frame";
  EXPECT_EQ(text("fps_max"), "144");
  r.save = true;
  r.restart = true;
  r.text = "r_msaa";
  r.text2 = "2";
  EXPECT_EQ(act(r), std::make_pair(true, true));
  EXPECT_EQ(text("r_msaa"), "2");

  // The resolution result carries its scale in value, so 0.85 becomes r_renderscale "0.85" with no
  // save and no restart.
  MenuResult resolution = result(SETTINGS_RESOLUTION, "", 0.85f);
  EXPECT_EQ(act(resolution), std::make_pair(false, false));
  EXPECT_EQ(text("r_renderscale"), "0.85");

  // With one backend listed and index 0 selected, applying moves r_backend from vulkan to "auto"
  // and asks for a restart, but writes no file.
  app_->settings_backends = {0};
  app_->settings.selected_backend = 0;
  command_execute(app_->commands, "r_backend vulkan");
  EXPECT_EQ(act(result(SETTINGS_APPLY_BACKEND)), std::make_pair(false, true));
  EXPECT_EQ(text("r_backend"), "auto");

  // settings_open is set by hand so BACK has an open screen to close; closing neither saves nor
  // restarts.
  app_->settings_open = true;
  EXPECT_EQ(act(result(SETTINGS_BACK)), std::make_pair(false, false));
  EXPECT_FALSE(app_->settings_open);
}

// The nickname is trimmed: "  Ada  " is stored as "Ada" in the cvar, the message and the text
// field.
TEST_F(SettingsActions, TheNicknameIsSavedOrRefusedWithItsReason) {
  act(result(SETTINGS_NICKNAME, "  Ada  "));
  EXPECT_EQ(text("name"), "Ada");
  EXPECT_EQ(app_->settings.name_message, "Saved: you are Ada");
  EXPECT_FALSE(app_->settings.name_error);
  EXPECT_STREQ(app_->settings.nickname, "Ada");
  // A name of blanks alone is refused: the cvar and field keep "Ada", name_error is set and the
  // message starts with "Not saved: the name ".
  act(result(SETTINGS_NICKNAME, "   "));
  EXPECT_EQ(text("name"), "Ada");
  EXPECT_TRUE(app_->settings.name_error);
  EXPECT_EQ(app_->settings.name_message.rfind("Not saved: the name ", 0), 0u) << app_->settings.name_message;
  EXPECT_STREQ(app_->settings.nickname, "Ada");
}

// Each case runs its `before` console lines, carries out its result, then checks the listed cvar
// texts and whether config.cfg was written; no case may ask for a restart.
TEST_F(SettingsActions, EachActionSetsItsCvarsAsAPlayersAndSavesWhenItShould) {
  // Two 0-to-1 cvars flagged cheat and start-up: setting them as a player leaves both at "0", yet
  // the save flag still writes the file.
  cvar_register(app_->commands.cvars, {"test_cheat", "0", 0.0f, 1.0f, CVAR_CHEAT, nullptr, nullptr});
  cvar_register(app_->commands.cvars, {"test_startup", "0", 0.0f, 1.0f, CVAR_STARTUP, nullptr, nullptr});
  struct Case {
    const char* name;
    MenuResult r;
    const char* before;  // console lines run first
    std::vector<std::pair<const char*, const char*>> after;
    bool saved;
  };
  // A SETTINGS_SET result naming the cvar in text and its new value in text2.
  const auto set = [](const char* cvar, const char* text, bool save) {
    MenuResult r = result(SETTINGS_SET, cvar);
    r.text2 = text;
    r.save = save;
    return r;
  };
  // A SETTINGS_SOUND result carries the level in value; save is off while a slider is dragged and
  // on when it is released.
  const auto sound = [](const char* cvar, float value, bool save) {
    MenuResult r = result(SETTINGS_SOUND, cvar, value);
    r.save = save;
    return r;
  };
  const Case cases[] = {
      {"a cheat cvar stays", set("test_cheat", "1", true), "", {{"test_cheat", "0"}}, true},
      {"a start-up cvar stays", set("test_startup", "1", true), "", {{"test_startup", "0"}}, true},
      {"the Trolls' slots", result(SETTINGS_SLOTS, "smoke medicine - -", 0.0f), "",
       {{"cl_inventory_trolls", "smoke medicine - -"}, {"cl_inventory_hunters", "medicine firework stick -"}}, false},
      {"the Hunters' slots", result(SETTINGS_SLOTS, "stick - - firework", 1.0f), "",
       {{"cl_inventory_hunters", "stick - - firework"}}, false},
      {"a volume dragged", sound("snd_vol_footsteps", 0.43f, false), "", {{"snd_vol_footsteps", "0.43"}}, false},
      {"a volume released", sound("snd_vol_footsteps", 0.5f, true), "", {{"snd_vol_footsteps", "0.5"}}, true},
      {"an announcer switch", sound("snd_announce_kills", 0.0f, true), "", {{"snd_announce_kills", "0"}}, true},
      {"the sounds reset", result(SETTINGS_RESET_SOUNDS),
       "volume 0.2; snd_vol_music 0.1; snd_announce_kills 0; snd_announce_survive 0",
       {{"volume", "0.7"}, {"snd_announce_kills", "1"}, {"snd_announce_survive", "1"}}, true},
      {"the picture reset", result(SETTINGS_RESET_PICTURE), "r_gamma 1.4; r_saturation 0.2",
       {{"r_gamma", "1"}, {"r_saturation", "1"}}, true},
      {"the crosshair reset", result(SETTINGS_RESET_CROSSHAIR),
       "crosshair 0; crosshair_size 9; crosshair_color \"1 2 3\"; crosshair_thirdperson 0",
       {{"crosshair", "1"}, {"crosshair_size", "5"}, {"crosshair_color", "60 250 60"}, {"crosshair_thirdperson", "1"}},
       true},
      {"the slots reset", result(SETTINGS_RESET_SLOTS), "cl_inventory_trolls smoke",
       {{"cl_inventory_trolls", "medicine - - smoke"}, {"cl_inventory_hunters", "medicine firework stick -"}}, true},
      {"the mouse reset", result(SETTINGS_RESET_MOUSE), "sensitivity 7; m_invert 1; m_rawinput 0",
       {{"sensitivity", "2.5"}, {"m_invert", "0"}, {"m_rawinput", "1"}}, true},
      {"the HUD sizes reset", result(SETTINGS_RESET_HUD_SIZES), "hud_scale 2; hud_chat_scale 0.5",
       {{"hud_scale", "1"}, {"hud_chat_scale", "1"}}, true},
      {"the hand reset", result(SETTINGS_RESET_HAND), "cl_viewmodel 0; cl_righthand 0; cl_bob 2",
       {{"cl_viewmodel", "1"}, {"cl_righthand", "1"}, {"cl_bob", "1"}}, true},
      {"an unknown action", result(99), "fps_max 77", {{"fps_max", "77"}}, false},
  };
  // Cases run in order on one App, so a cvar one case leaves changed is still changed in the next;
  // the `before` lines put the values to be reset away from their defaults.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // An empty `before` line runs no command.
    command_execute(app_->commands, c.before);
    // The unknown action 99 must neither save nor touch fps_max, which its `before` line set to
    // 77.
    const auto [saved, restart] = act(c.r);
    EXPECT_EQ(saved, c.saved);
    EXPECT_FALSE(restart);
    for (const auto& [name, value] : c.after) EXPECT_EQ(text(name), value) << name;
  }
}

// The crosshair reset rebuilds the settings model from the cvars: the size goes back to 5 while
// the page stays, the sound reset is disarmed and capture_row returns to -1.
TEST_F(SettingsActions, ResetsRebuildTheModelOrRefreshItsTexts) {
  app_->settings.page = SETTINGS_PAGE_SOUND;
  app_->settings.sounds_reset_armed = true;
  app_->settings.capture_row = 3;
  command_execute(app_->commands, "crosshair_size 9; m_invert 1");
  act(result(SETTINGS_RESET_CROSSHAIR));
  EXPECT_EQ(app_->settings.crosshair_size, 5);
  EXPECT_EQ(app_->settings.page, SETTINGS_PAGE_SOUND) << "the page stays";
  EXPECT_FALSE(app_->settings.sounds_reset_armed) << "a rebuild disarms";
  EXPECT_EQ(app_->settings.capture_row, -1) << "and ends a capture";
  // The model's text is set to "1" by hand, so the mouse reset is seen refreshing the page texts,
  // not only the cvar.
  app_->settings.values["m_invert"] = "1";
  act(result(SETTINGS_RESET_MOUSE));
  EXPECT_EQ(app_->settings.values["m_invert"], "0");
  // The Hunters' slots are changed by console so the slot reset has a layout to rebuild; it reads
  // back as the default "medicine firework stick -".
  command_execute(app_->commands, "cl_inventory_hunters \"stick - - -\"");
  act(result(SETTINGS_RESET_SLOTS));
  EXPECT_EQ(slot_layout_text(app_->settings.slots_hunters), "medicine firework stick -");
}

// The bind commands are registered first so the console lines below can bind w, UPARROW and j.
TEST_F(SettingsActions, KeysAreBoundClearedAndResetFromTheShippedDefaults) {
  binds_register_commands(app_->commands, app_->binds);
  command_execute(app_->commands, "bind w +forward; bind UPARROW +forward; bind j +jump");
  MenuResult bind = result(SETTINGS_BIND, "+forward");
  // key is the key pressed and key2 the row's key it replaces: j moves from +jump to +forward, w
  // is cleared, and UPARROW, the row's other key, keeps +forward.
  bind.key = key_from_name("j");
  bind.key2 = key_from_name("w");
  EXPECT_EQ(act(bind), std::make_pair(true, false));
  EXPECT_EQ(app_->binds[key_from_name("j")], "+forward") << "taken from +jump";
  EXPECT_EQ(app_->binds[key_from_name("w")], "");
  EXPECT_EQ(app_->binds[key_from_name("UPARROW")], "+forward") << "the row's other key stays";
  MenuResult unbind = result(SETTINGS_UNBIND);
  unbind.key = key_from_name("UPARROW");
  EXPECT_EQ(act(unbind), std::make_pair(true, false));
  EXPECT_EQ(app_->binds[key_from_name("UPARROW")], "");

  // Unreadable defaults change no key, say so, and still save.
  app_->commands.exec_loader = [](std::string_view, std::string*) { return false; };
  LogCatch logs;
  log_catch_start(logs);
  EXPECT_EQ(act(result(SETTINGS_RESET_KEYS)), std::make_pair(true, false));
  log_catch_stop(logs);
  ASSERT_EQ(logs.lines.size(), 1u);
  EXPECT_EQ(logs.lines[0], "QM-UI-05 Settings > Keyboard: couldn't read client/default.cfg, the keys stay as they are");
  EXPECT_EQ(app_->binds[key_from_name("j")], "+forward");
  // With the loader cleared, the keys reset reads the defaults without a stub, and j still ends
  // bound to +forward.
  app_->commands.exec_loader = nullptr;
  EXPECT_EQ(act(result(SETTINGS_RESET_KEYS)), std::make_pair(true, false));
  EXPECT_EQ(app_->binds[key_from_name("j")], "+forward");

  // Only the bind lines of the file run, after every key was cleared.
  std::vector<std::string> asked;
  // The stub records each file asked for and hands back two bind lines and one cvar line; after
  // the reset only w and SPACE are bound, j is cleared, and sensitivity is not 9.
  app_->commands.exec_loader = [&asked](std::string_view name, std::string* text) {
    asked.emplace_back(name);
    *text = "bind w +forward\nsensitivity 9\nbind SPACE +jump\n";
    return true;
  };
  EXPECT_EQ(act(result(SETTINGS_RESET_KEYS)), std::make_pair(true, false));
  EXPECT_EQ(asked, std::vector<std::string>{"client/default.cfg"});
  EXPECT_EQ(app_->binds[key_from_name("w")], "+forward");
  EXPECT_EQ(app_->binds[key_from_name("SPACE")], "+jump");
  EXPECT_EQ(app_->binds[key_from_name("j")], "");
  EXPECT_NE(text("sensitivity"), "9");
}

// Here with nothing on the PATH to open it: the console opens on the line
// that says so and where the demos are.
TEST_F(SettingsActions, TheDemosFolderIsMadeWhenAskedToOpen) {
  // The demos folder may be there from an earlier test; it is there after.
  const std::filesystem::path folder = demo_folder(user_dir());
  {
    // Inside this block the PATH holds only a folder with no opener in it, so opening the demos
    // folder has nothing to run.
    test::PathOnly nothing(user_dir() + "no_opener");
    EXPECT_EQ(act(result(SETTINGS_OPEN_DEMOS)), std::make_pair(false, false));
  }
  EXPECT_TRUE(std::filesystem::is_directory(folder));
  ASSERT_FALSE(app_->commands.log.empty());
  // The last console line names the demos folder and says no xdg-open was found; the folder exists
  // afterwards whether or not it was there before.
  EXPECT_EQ(app_->commands.log.back(), "QM-DEMO-04 the demos folder " + folder.string() +
                                           " couldn't be opened: there is no xdg-open on this system to open it with");
  EXPECT_TRUE(app_->console.open);
  EXPECT_TRUE(app_->console.focus_input) << "what is typed next goes to the console";
}

// Setting cl_language to "de" with save writes the file, empties the account message and keeps the
// screen open, rebuilt so its first option reads in German.
TEST_F(SettingsActions, GermanRebuildsTheScreenInGermanAndClearsTheAccountMessage) {
  app_->account.message = {{"Signed out."}};
  app_->settings.page = SETTINGS_PAGE_PLAYER;
  MenuResult r = result(SETTINGS_SET, "cl_language");
  r.text2 = "de";
  r.save = true;
  EXPECT_EQ(act(r), std::make_pair(true, false));
  EXPECT_EQ(text("cl_language"), "de");
  EXPECT_TRUE(app_->account.message.empty());
  EXPECT_TRUE(app_->settings_open);
  ASSERT_FALSE(app_->settings.options.empty());
  EXPECT_EQ(app_->settings.options[0].name, Localizer("de")("Auto (best available)"));
  EXPECT_NE(app_->settings.options[0].name, "Auto (best available)") << "the list is rebuilt in German";
}

// The voices of the mixer sounding one clip.
int voices_of(Mixer& mixer, int clip) {
  // The voices are counted under the stream's lock, so the list isn't read while the mixer changes
  // it; the gain lambda below reads a clip the same way.
  SDL_LockAudioStream(mixer.stream);
  int n = 0;
  // Each voice sounding `clip` adds one, because the comparison counts as 1 or 0.
  for (const MixerVoice& v : mixer.core.voices) n += v.clip == clip;
  SDL_UnlockAudioStream(mixer.stream);
  return n;
}

// Runs on SDL's dummy driver; the hints are reset at the end so the driver choice doesn't carry
// into later cases.
TEST_F(SettingsActions, AVolumeMovesTheMixerEveryFrameAndPlaysItsSampleOnceOnRelease) {
  audio_driver_use("dummy");
  ui_sounds_start(app_->sounds, resource_dir() + "ui/sounds/");
  Mixer& mixer = app_->sounds.mixer;
  ASSERT_NE(mixer.stream, nullptr) << "no audio on SDL's dummy driver";
  // The dummy driver plays in real time: on a busy machine under a sanitizer
  // the short sample could end before it is counted. Paused, every voice
  // stays where it started.
  ASSERT_TRUE(SDL_PauseAudioStreamDevice(mixer.stream)) << SDL_GetError();
  const int clip = app_->sounds.clip_of[84];  // the footsteps' sample
  ASSERT_GE(clip, 0);
  const auto gain = [&] {
    SDL_LockAudioStream(mixer.stream);
    const float g = mixer.core.clips[static_cast<size_t>(clip)].gain;
    SDL_UnlockAudioStream(mixer.stream);
    return g;
  };
  // While dragging, each value (0.43, then 0.38) goes straight into the clip's gain with no save
  // and no voice started.
  MenuResult r = result(SETTINGS_SOUND, "snd_vol_footsteps", 0.43f);
  for (float v : {0.43f, 0.38f}) {
    r.value = v;
    EXPECT_EQ(act(r), std::make_pair(false, false));
    EXPECT_FLOAT_EQ(gain(), v) << "the mixer follows the drag";
    EXPECT_EQ(voices_of(mixer, clip), 0) << "no sample while dragging";
  }
  // On release the result names the sample to play and asks to save: the file is written and
  // exactly one voice sounds the clip.
  r.sound = 84;
  r.save = true;
  EXPECT_EQ(act(r), std::make_pair(true, false));
  EXPECT_EQ(voices_of(mixer, clip), 1);
  // An announcer switch saves without a sample.
  MenuResult announce = result(SETTINGS_SOUND, "snd_announce_my_jumps", 0.0f);
  announce.save = true;
  EXPECT_EQ(act(announce), std::make_pair(true, false));
  EXPECT_EQ(voices_of(mixer, clip), 1);
  ui_sounds_stop(app_->sounds);
  audio_hints_reset();
}

// --windowed opens a window whatever r_mode says: the Window row shows the
// window. (Picking the mode r_mode already holds still switches it: the
// real window's test in app_test.cpp.)
TEST_F(SettingsActions, TheWindowRowShowsTheWindowAsItIs) {
  // The Window row follows app_->windowed, not r_mode: windowed with r_mode fullscreen shows
  // "windowed", and not windowed with r_mode windowed shows "fullscreen".
  struct Case {
    bool windowed;
    const char* r_mode;
    const char* shown;
  };
  for (const Case& c : {Case{true, "fullscreen", "windowed"}, Case{false, "fullscreen", "fullscreen"},
                        Case{true, "windowed", "windowed"}, Case{false, "windowed", "fullscreen"}}) {
    command_execute(app_->commands, std::string("r_mode ") + c.r_mode);
    app_->windowed = c.windowed;
    fill_settings_values(*app_);
    EXPECT_EQ(app_->settings.values["r_mode"], c.shown) << c.windowed << " " << c.r_mode;
  }
}

TEST_F(SettingsActions, TheModelFollowsTheCvars) {
  // r_renderscale 0.849 is 84.9 percent, which the model shows rounded to 85; the page's values
  // map holds no text for r_renderscale, while cl_colorblind shows "2".
  command_execute(app_->commands, "r_renderscale 0.849; cl_colorblind 2; name " + std::string(30, 'n'));
  std::vector<uint8_t> codes;
  fill_settings_values(*app_);
  EXPECT_EQ(app_->settings.resolution_percent, 85);
  EXPECT_EQ(app_->settings.colorblind, 2);
  EXPECT_EQ(app_->settings.values["r_renderscale"], "") << "not one of the page texts";
  EXPECT_EQ(app_->settings.values["cl_colorblind"], "2");
  // A second fill after the cvar changes brings the model along: 0.5 becomes 50 percent.
  command_execute(app_->commands, "r_renderscale 0.5");
  fill_settings_values(*app_);
  EXPECT_EQ(app_->settings.resolution_percent, 50);
}

}  // namespace
}  // namespace qm::settings_actions_test
