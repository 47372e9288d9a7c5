#include "online/updater.h"

#include "core/config_files.h"

namespace qm {

void updater_begin(Updater& updater, const UpdaterSetup& setup) {
  updater = Updater{};
  updater.setup = setup;
  // Reading the release and checking for a newer one come with the update
  // service; until then an installed release changes nothing either.
  std::string release;
  (void)read_text_file(setup.release_dir + "release.json", &release);
}

void updater_tick(Updater&) {}

bool updater_blocks_play(const Updater& updater) {
  return updater.stage != UPDATER_OFF && updater.stage != UPDATER_UP_TO_DATE;
}

}  // namespace qm
