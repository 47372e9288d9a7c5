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

bool api_url_allowed(std::string_view url) {
  if (url.rfind("https://", 0) == 0) return true;
  constexpr std::string_view plain = "http://";
  if (url.rfind(plain, 0) != 0) return false;
  std::string_view host = url.substr(plain.size());
  host = host.substr(0, host.find('/'));
  if (host.rfind("[::1]", 0) == 0) return host.size() == 5 || host[5] == ':';
  host = host.substr(0, host.find(':'));
  return host == "127.0.0.1" || host == "localhost";
}

}  // namespace qm
