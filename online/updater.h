// The self-updater as the shell starts and ticks it. This build has no
// update check yet: the updater stays off (stage 0), as it must anyway in a
// build from the repository, which has no installed "release.json".
//
//   UpdaterSetup setup;  ... fill from the cvars and folders ...
//   updater_begin(app.updater, setup);
//   each frame: updater_tick(app.updater);
//   if (updater_blocks_play(app.updater)) refuse to start a game;
#pragma once

#include <cstdint>
#include <string>

namespace qm {

enum UpdaterStage : uint8_t {
  UPDATER_OFF = 0,
  UPDATER_CHECKING = 1,
  UPDATER_COMPARING = 2,
  UPDATER_UP_TO_DATE = 3,
  UPDATER_READY = 4,
  UPDATER_DOWNLOADING = 5,
  UPDATER_HANDED_OVER = 6,  // the updater program took over: the game quits
  UPDATER_CHECK_FAILED = 7,
  UPDATER_FAILED = 8,
};

struct UpdaterSetup {
  std::string update_url;
  std::string app_root;
  std::string release_dir;  // ends in "/"; the installed "release.json" lies there
  std::string work_dir;
  std::string updater_program;
  std::string relaunch_app;
  std::string user_agent;
  int32_t timeout_ms = 15000;
};

struct Updater {
  uint8_t stage = UPDATER_OFF;
  std::string message;
  bool message_error = false;
  std::string version;  // of the installed release
  uint32_t build = 0;
  UpdaterSetup setup;
};

// Keeps the setup; without a readable "release.json" in release_dir the
// updater stays off.
void updater_begin(Updater& updater, const UpdaterSetup& setup);
void updater_tick(Updater& updater);
// True while the stage is neither off nor up to date.
bool updater_blocks_play(const Updater& updater);

}  // namespace qm
