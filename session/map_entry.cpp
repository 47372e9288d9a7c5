/*
 * Lists a folder's "*.map" files through SDL's directory glob. Each file becomes an entry holding
 * its name without the last four characters, a menu title made from that name, and the path joined
 * to the folder. The entries are then sorted by name.
 */
#include "session/map_entry.h"

#include <SDL3/SDL.h>

#include <algorithm>

#include "core/platform.h"

namespace qm {

std::string map_entry_title(const std::string& name) {
  std::string title = name;
  std::replace(title.begin(), title.end(), '_', ' ');
  if (!title.empty() && title[0] >= 'a' && title[0] <= 'z') title[0] = static_cast<char>(title[0] - 'a' + 'A');
  return title;
}

std::vector<MapEntry> list_maps_in(const std::string& folder) {
  std::vector<MapEntry> maps;
  int count = 0;
  char** names = SDL_GlobDirectory(folder.c_str(), "*.map", 0, &count);
  if (!names) return maps;
  for (int i = 0; i < count; ++i) {
    const std::string file = names[i];
    MapEntry entry;
    // A file name shorter than four characters is kept whole, so the substr length below can never
    // wrap around.
    entry.name = file.size() < 4 ? file : file.substr(0, file.size() - 4);
    entry.title = map_entry_title(entry.name);
    entry.path = folder + "/" + file;
    maps.push_back(std::move(entry));
  }
  SDL_free(names);
  std::sort(maps.begin(), maps.end(), [](const MapEntry& a, const MapEntry& b) { return a.name < b.name; });
  return maps;
}

std::vector<MapEntry> list_installed_maps() { return list_maps_in(resource_dir() + "maps"); }

}  // namespace qm
