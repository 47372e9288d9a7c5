// What the front end does with the settings screen's results: cvars set as a
// player's choice, config.cfg written exactly when asked, renderer restarts
// only when anti-aliasing moves, and the refusals the log names.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "app/app.h"
#include "core/game_rule_cvars.h"
#include "core/platform.h"
#include "tests/log_catch.h"
#include "ui/settings_screen.h"

namespace qm {
namespace {

class SettingsActions : public ::testing::Test {
 protected:
  void SetUp() override {
    app_ = std::make_unique<App>();
    command_system_init(app_->commands);
    app_->cvars = register_client_cvars(app_->commands);
    register_game_rule_cvars(app_->commands.cvars);
    register_app_commands(*app_);
    app_->config_loaded = true;
    std::filesystem::remove(config());
  }
  static std::filesystem::path config() { return std::filesystem::path(user_dir()) / "config.cfg"; }
  // Carries out one result; whether it wrote config.cfg and asked for a
  // renderer restart.
  std::pair<bool, bool> act(const MenuResult& r) {
    std::filesystem::remove(config());
    app_->renderer_restart = false;
    settings_do(*app_, r);
    return {std::filesystem::exists(config()), app_->renderer_restart};
  }
  std::string text(const char* name) { return cvar_find(app_->commands.cvars, name)->text; }

  std::unique_ptr<App> app_;
};

MenuResult result(int action, const char* text = "", float value = 0.0f) {
  MenuResult r;
  r.action = action;
  r.text = text;
  r.value = value;
  return r;
}

TEST_F(SettingsActions, PresetsSaveAndRestartOnlyWhenAntiAliasingMoves) {
  command_execute(app_->commands, "r_msaa 0");
  EXPECT_EQ(act(result(SETTINGS_PRESET, "graphics", 3.0f)), std::make_pair(true, true));
  EXPECT_EQ(text("r_msaa"), "4");
  EXPECT_EQ(text("r_anisotropy"), "16");
  EXPECT_EQ(act(result(SETTINGS_PRESET, "graphics", 3.0f)), std::make_pair(true, false)) << "Ultra again";
  EXPECT_EQ(act(result(SETTINGS_PRESET, "wildlife", 0.0f)), std::make_pair(true, false));
  EXPECT_EQ(text("cl_fireflies"), "0");
  EXPECT_EQ(app_->settings.values["cl_fireflies"], "0") << "the page shows the level";

  MenuResult group = result(SETTINGS_RESET_GROUP);
  group.names = {"r_fov", "cl_colorblind"};
  EXPECT_EQ(act(group), std::make_pair(true, false));
  group.names = {"r_msaa", "r_sharpen"};
  EXPECT_EQ(act(group), std::make_pair(true, true)) << "r_msaa went back from 4";
}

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

  MenuResult resolution = result(SETTINGS_RESOLUTION, "", 0.85f);
  EXPECT_EQ(act(resolution), std::make_pair(false, false));
  EXPECT_EQ(text("r_renderscale"), "0.85");

  app_->settings_backends = {0};
  app_->settings.selected_backend = 0;
  command_execute(app_->commands, "r_backend vulkan");
  EXPECT_EQ(act(result(SETTINGS_APPLY_BACKEND)), std::make_pair(false, true));
  EXPECT_EQ(text("r_backend"), "auto");

  app_->settings_open = true;
  EXPECT_EQ(act(result(SETTINGS_BACK)), std::make_pair(false, false));
  EXPECT_FALSE(app_->settings_open);
}

TEST_F(SettingsActions, TheNicknameIsSavedOrRefusedWithItsReason) {
  act(result(SETTINGS_NICKNAME, "  Ada  "));
  EXPECT_EQ(text("name"), "Ada");
  EXPECT_EQ(app_->settings.name_message, "Saved: you are Ada");
  EXPECT_FALSE(app_->settings.name_error);
  EXPECT_STREQ(app_->settings.nickname, "Ada");
  act(result(SETTINGS_NICKNAME, "   "));
  EXPECT_EQ(text("name"), "Ada");
  EXPECT_TRUE(app_->settings.name_error);
  EXPECT_EQ(app_->settings.name_message.rfind("Not saved: the name ", 0), 0u) << app_->settings.name_message;
  EXPECT_STREQ(app_->settings.nickname, "Ada");
}

TEST_F(SettingsActions, TheModelFollowsTheCvars) {
  command_execute(app_->commands, "r_renderscale 0.849; cl_colorblind 2; name " + std::string(30, 'n'));
  std::vector<uint8_t> codes;
  fill_settings_values(*app_);
  EXPECT_EQ(app_->settings.resolution_percent, 85);
  EXPECT_EQ(app_->settings.colorblind, 2);
  EXPECT_EQ(app_->settings.values["r_renderscale"], "") << "not one of the page texts";
  EXPECT_EQ(app_->settings.values["cl_colorblind"], "2");
  command_execute(app_->commands, "r_renderscale 0.5");
  fill_settings_values(*app_);
  EXPECT_EQ(app_->settings.resolution_percent, 50);
}

}  // namespace
}  // namespace qm
